// The regular files of one host folder as a 720-sector single-density DOS 2 disk.
//
// Sectors 1-3 boot record, 4-67 the first sector of directory slots 0-63, 360 VTOC, 361-368
// directory, 720 unused; the rest (68-359, 369-719) is a pool out of which the chains of the
// files are invented as the emulated DOS follows their links. Pool sectors sit in one circular
// list ordered by recency (front: most recent); map entry 0 is the list's sentinel. A sector
// keeps its owner and its place in its file (sequence) until a directory update or a shortage
// releases it, so a file larger than the pool can still be read front to back.

#include <sio/diskvirtualfolder.h>
#include <sio/diskvirtualfolderutil.h>

#include <base/bits.h>
#include <base/date.h>
#include <base/directory.h>
#include <base/dirwatcher.h>
#include <base/file.h>
#include <base/path.h>
#include <base/text.h>
#include <base/thread.h>
#include <base/timer.h>
#include <core/logchannel.h>
#include <media/disk/diskbootrecords.h>

#include <memory>
#include <mutex>

namespace {

constexpr uint32 kVFDos2SectorCount = 720;
constexpr uint32 kVFDos2SlotCount = 64;
constexpr uint32 kVFDos2SectorsPerTrack = 18;
constexpr uint32 kVFDos2BootFileSize = 384;
constexpr uint8 kVFDos2VTOCSector[3] = {0x02, 0xC3, 0x02};

constexpr QVDiskGeometryInfo kVFDos2Geometry = {128, 3, 720, 40, 18, 1, false, false};

}  // namespace

class QVDiskImageVirtualFolder final : public QVDiskImageVirtualFolderBase {
public:
    QVDiskImageVirtualFolder();
    ~QVDiskImageVirtualFolder() override;

    void Init(const wchar_t* path);

    QVDiskGeometryInfo GetGeometry() const override { return kVFDos2Geometry; }
    uint32 GetSectorSize() const override { return 128; }
    uint32 GetSectorSize(uint32) const override { return 128; }
    uint32 GetBootSectorCount() const override { return 3; }
    uint32 GetPhysicalSectorCount() const override { return kVFDos2SectorCount; }
    bool IsValidPhysicalSector(uint32 physicalSector) const override { return physicalSector < kVFDos2SectorCount; }
    void ReadPhysicalSector(uint32 physicalSector, void* dst, uint32 len) override;
    uint32 GetVirtualSectorCount() const override { return kVFDos2SectorCount; }

private:
    struct XDirEnt {
        KQStringW mPath;
        uint32 mSize = 0;
        uint32 mSectorCount = 0;
        uint32 mCachedLink = 0;
        KQFile mFile;
        bool mbValid = false;
        uint32 mAllocatedCount = 1;
        uint32 mPreallocCursor = 0;
    };

    struct SectorEntry {
        bool mbInPool;
        sint8 mFile;
        uint16 mSequence;
        uint16 mPrev;
        uint16 mNext;
    };

    void UpdateDirectory(bool logNew);
    void BuildDOSName(uint32 slot);
    void ReadDataSector(uint32 index, uint8* dst);
    uint32 ChooseNextSector(uint32 slot, uint32 index, uint32 sequence);
    uint32 FindBestNextDataSector(uint32 slot, uint32 current);
    void PreallocateTrack(uint32 index);
    void CloseHostFiles() override;

    void LinkDataSector(uint32 index);
    void UnlinkDataSector(uint32 index);
    void PromoteDataSector(uint32 index);
    uint32 FindDataSector(sint32 owner, uint32 sequence) const;
    void FreeSector(uint32 index);

    KQStringW mPath;
    uint32 mFreeCount = 0;
    bool mbBootPresent = false;
    KQDate mBootFileDate{};
    sint32 mDosSysSlot = -1;
    std::unique_ptr<QVDirectoryWatcher> mpWatcher;

    uint8 mDirectory[kVFDos2SlotCount * 16] = {};
    XDirEnt mSlots[kVFDos2SlotCount];
    SectorEntry mMap[kVFDos2SectorCount] = {};
    uint8 mBootBuffer[kVFDos2BootFileSize] = {};
};

QVDiskImageVirtualFolder::QVDiskImageVirtualFolder() = default;

QVDiskImageVirtualFolder::~QVDiskImageVirtualFolder() {
    StopClosingFiles();
    if (mpWatcher)
        mpWatcher->Shutdown();
    for (XDirEnt& slot : mSlots)
        slot.mFile.closeNT();
}

void QVDiskImageVirtualFolder::Init(const wchar_t* path) {
    mPath = path;
    mbBootPresent = false;
    mBootFileDate = KQDate{};
    mDosSysSlot = -1;
    memset(mDirectory, 0, sizeof mDirectory);

    for (uint32 i = 0; i < kVFDos2SectorCount; ++i)
        mMap[i] = SectorEntry{false, -1, 0, (uint16)i, (uint16)i};

    for (uint32 i = 3; i < 3 + kVFDos2SlotCount; ++i)
        mMap[i].mFile = (sint8)(i - 3);

    mFreeCount = 0;
    for (uint32 i = 67; i <= 358; ++i)
        LinkDataSector(i);
    for (uint32 i = 368; i <= 718; ++i)
        LinkDataSector(i);

    mInterleaveFn = QVDiskGetInterleaveFn(kQVDiskInterleave_Default, kVFDos2Geometry);

    // Watching starts first, so that a change made while the folder is listed is noticed.
    try {
        auto watcher = std::make_unique<QVDirectoryWatcher>();
        watcher->Init(path, false);
        mpWatcher = std::move(watcher);
    } catch (const KQException& e) {
        g_QVLCVDisk("Unable to set up file watching: %s\n", e.c_str());
    }

    UpdateDirectory(false);
}





void QVDiskImageVirtualFolder::ReadPhysicalSector(uint32 index, void* dst, uint32 len) {
    memset(dst, 0, len);
    if (index >= kVFDos2SectorCount || len != 128)
        return;

    uint8* buf = (uint8*)dst;
    bool readFile = false;
    {
        std::lock_guard<KQCriticalSection> lock(mFileLock);

        if (mpWatcher && mpWatcher->CheckForChanges())
            UpdateDirectory(true);

        if (index < 3) {
            if (!mbBootPresent) {
                const uint32 offset = index * 128;
                if (offset < g_QVResDOSBootSectorLen)
                    memcpy(buf, g_QVResDOSBootSector + offset, std::min<uint32>(128, g_QVResDOSBootSectorLen - offset));
            } else {
                memcpy(buf, mBootBuffer + index * 128, 128);
                if (index == 0) {
                    if (mDosSysSlot >= 0) {
                        buf[0x0E] = 1;
                        buf[0x0F] = (uint8)(mDosSysSlot + 4);
                        buf[0x10] = 0;
                    } else {
                        buf[0x0E] = 0;
                    }
                }
            }
        } else if (index == 359) {
            memcpy(buf, kVFDos2VTOCSector, sizeof kVFDos2VTOCSector);
        } else if (index >= 360 && index < 368) {
            memcpy(buf, mDirectory + (index - 360) * 128, 128);
        } else {
            ReadDataSector(index, buf);
            readFile = true;
        }
    }

    if (readFile)
        WatchIdleFiles();
}

void QVDiskImageVirtualFolder::ReadDataSector(uint32 index, uint8* buf) {
    SectorEntry& e = mMap[index];
    if (e.mFile < 0) {
        if (!e.mbInPool)
            return;
        PreallocateTrack(index);
        if (e.mFile < 0) {
            g_QVLCVDisk("Blacklisting sector %u\n", index + 1);
            PromoteDataSector(index);
            return;
        }
    }

    const uint32 f = (uint32)e.mFile;
    XDirEnt& slot = mSlots[f];
    if (!slot.mbValid)
        return;

    if (e.mbInPool)
        PromoteDataSector(index);

    const uint32 k = e.mSequence;
    g_QVLCVDisk("Reading sector %u [%2u:%2u] (sector %u/%u of file %d / %ls)\n", index + 1,
                index / kVFDos2SectorsPerTrack, index % kVFDos2SectorsPerTrack + 1, k, slot.mSectorCount, (int)f,
                KQFileSplitPath(slot.mPath.c_str()));

    uint32 count = 0;
    uint32 link = 0;
    if (k < slot.mSectorCount) {
        if (!slot.mFile.isOpen()) {
            g_QVLCVDisk("Opening file: %ls\n", slot.mPath.c_str());
            slot.mFile.open(slot.mPath.c_str(), nsKQFile::kRead | nsKQFile::kDenyNone | nsKQFile::kOpenExisting);
        }

        const uint32 remaining = slot.mSize - 125 * k;
        count = std::min<uint32>(125, remaining);
        if (count > 0) {
            // Sequential reads are already there.
            if (slot.mFile.tell() != (sint64)125 * k)
                slot.mFile.seek((sint64)125 * k);
            slot.mFile.read(buf, (sint32)count);
            NoteFileRead();
        }

        if (remaining > 125)
            link = ChooseNextSector(f, index, k) + 1;
    }

    buf[125] = (uint8)(f * 4 + (link >> 8));
    buf[126] = (uint8)link;
    buf[127] = (uint8)count;
}

uint32 QVDiskImageVirtualFolder::ChooseNextSector(uint32 f, uint32 index, uint32 k) {
    XDirEnt& slot = mSlots[f];
    const uint32 cached = slot.mCachedLink;
    if (cached && mMap[cached].mFile == (sint8)f && mMap[cached].mSequence == k + 1) {
        g_QVLCVDisk("Using cached link at sector %u\n", cached + 1);
        return cached;
    }

    // The old link goes back to the pool, where anything may take it again.
    if (cached && !mMap[cached].mbInPool)
        LinkDataSector(cached);

    uint32 n = FindDataSector((sint32)f, k + 1);
    if (n) {
        if (mMap[n].mbInPool)
            UnlinkDataSector(n);
    } else {
        n = FindBestNextDataSector(f, index);
        SectorEntry& e = mMap[n];
        const bool wasFree = e.mFile < 0;
        if (e.mbInPool)
            UnlinkDataSector(n);
        g_QVLCVDisk("%s sector %u [%2u:%2u] as sector %u of file %ls\n", wasFree ? "Allocating" : "Reassigning", n + 1,
                    n / kVFDos2SectorsPerTrack, n % kVFDos2SectorsPerTrack + 1, k + 1,
                    KQFileSplitPath(slot.mPath.c_str()));
        if (!wasFree)
            --mSlots[e.mFile].mAllocatedCount;
        e.mFile = (sint8)f;
        e.mSequence = (uint16)(k + 1);
        ++slot.mAllocatedCount;
    }

    // Out of the pool until it stops being the cached link, so nothing else takes it.
    slot.mCachedLink = n;
    return n;
}

uint32 QVDiskImageVirtualFolder::FindBestNextDataSector(uint32 f, uint32 current) {
    if (mFreeCount == 0 && mMap[0].mPrev != 0) {
        uint32 released = 0;
        for (uint32 i = mMap[0].mPrev; i != 0 && released < 54; i = mMap[i].mPrev) {
            SectorEntry& e = mMap[i];
            if (e.mFile >= 0) {
                --mSlots[e.mFile].mAllocatedCount;
                e.mFile = -1;
                e.mSequence = 0;
                ++mFreeCount;
                ++released;
            }
        }
    }

    const uint32 t0 = current - current % kVFDos2SectorsPerTrack;
    for (uint32 j = 0; j < kVFDos2SectorsPerTrack; ++j) {
        const uint32 i = t0 + (current % kVFDos2SectorsPerTrack + j) % kVFDos2SectorsPerTrack;
        if (mMap[i].mbInPool && mMap[i].mFile < 0)
            return i;
    }

    sint32 bestScore = 0;
    uint32 bestSector = 0;
    for (uint32 track = 4; track < 40; ++track) {
        if (track == 20)
            continue;

        uint32 free = 0;
        uint32 firstFree = 0;
        uint64 others = 0;
        for (uint32 i = track * kVFDos2SectorsPerTrack, end = i + kVFDos2SectorsPerTrack; i < end; ++i) {
            const SectorEntry& e = mMap[i];
            if (e.mbInPool && e.mFile < 0) {
                if (!free++)
                    firstFree = i;
            }
            if (e.mFile >= 0 && (uint32)e.mFile != f)
                others |= (uint64)1 << e.mFile;
        }

        if (!free)
            continue;
        const sint32 score =
            (sint32)free + 4608 - 256 * (KQCountBits((uint32)others) + KQCountBits((uint32)(others >> 32)));
        if (!bestSector || score > bestScore) {
            bestScore = score;
            bestSector = firstFree;
        }
    }

    return bestSector ? bestSector : mMap[0].mPrev;
}

void QVDiskImageVirtualFolder::PreallocateTrack(uint32 index) {
    const uint32 t0 = index - index % kVFDos2SectorsPerTrack;

    uint8 order[kVFDos2SlotCount];
    bool listed[kVFDos2SlotCount] = {};
    uint32 n = 0;
    for (uint32 i = t0; i < t0 + kVFDos2SectorsPerTrack; ++i) {
        const sint32 owner = mMap[i].mFile;
        if (owner >= 0 && !listed[owner]) {
            listed[owner] = true;
            order[n++] = (uint8)owner;
            mSlots[owner].mPreallocCursor = mMap[i].mSequence + 1u;
        }
    }
    for (uint32 s = 0; s < kVFDos2SlotCount; ++s) {
        if (!listed[s])
            order[n++] = (uint8)s;
    }

    uint32 pos = 0;
    for (uint32 j = 0; j < kVFDos2SectorsPerTrack; ++j) {
        const uint32 i = t0 + (index % kVFDos2SectorsPerTrack + j) % kVFDos2SectorsPerTrack;
        SectorEntry& e = mMap[i];
        if (!e.mbInPool || e.mFile >= 0)
            continue;

        while (pos < kVFDos2SlotCount && mSlots[order[pos]].mAllocatedCount >= mSlots[order[pos]].mSectorCount)
            ++pos;
        if (pos >= kVFDos2SlotCount)
            return;

        const uint32 s = order[pos];
        XDirEnt& slot = mSlots[s];
        // The slot lacks at least one sequence number, so one pass round finds it.
        if (slot.mPreallocCursor >= slot.mSectorCount)
            slot.mPreallocCursor = 1;
        for (uint32 tries = slot.mSectorCount; tries && FindDataSector((sint32)s, slot.mPreallocCursor); --tries) {
            if (++slot.mPreallocCursor >= slot.mSectorCount)
                slot.mPreallocCursor = 1;
        }

        UnlinkDataSector(i);
        e.mFile = (sint8)s;
        e.mSequence = (uint16)slot.mPreallocCursor;
        ++slot.mAllocatedCount;
        g_QVLCVDisk("Preallocating sector %u [%2u:%2u] as sector %u/%u of file %d / %ls\n", i + 1,
                    i / kVFDos2SectorsPerTrack, i % kVFDos2SectorsPerTrack + 1, slot.mPreallocCursor,
                    slot.mSectorCount, (int)s, KQFileSplitPath(slot.mPath.c_str()));
        LinkDataSector(i);
    }
}

void QVDiskImageVirtualFolder::UpdateDirectory(bool logNew) {
    bool wasValid[kVFDos2SlotCount];
    for (uint32 i = 0; i < kVFDos2SlotCount; ++i) {
        wasValid[i] = mSlots[i].mbValid;
        mSlots[i].mbValid = false;
    }

    struct NewFile {
        KQStringW mPath;
        uint32 mSize;
    };
    kqvector<NewFile> newFiles;

    bool bootPresent = false;
    uint32 taken = 0;
    KQDirectoryIterator it(KQMakePath(mPath.c_str(), L"*").c_str());
    while (it.Next()) {
        if (it.IsDirectory() || (it.GetAttributes() & 4) || !QVVirtualFolderAcceptLink(it))
            continue;

        const sint64 size64 = it.GetSize();
        const uint32 size = size64 >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : (uint32)size64;

        if (it.GetName().comparei(L"$dosboot.bin") == 0) {
            if (size != kVFDos2BootFileSize)
                continue;
            bootPresent = true;
            const KQDate date = it.GetLastWriteDate();
            if (date != mBootFileDate) {
                mBootFileDate = date;
                try {
                    KQFile file(it.GetFullPath().c_str(),
                                nsKQFile::kRead | nsKQFile::kDenyNone | nsKQFile::kOpenExisting);
                    file.read(mBootBuffer, kVFDos2BootFileSize);
                } catch (const KQException& e) {
                    g_QVLCVDisk("Unable to read boot file: %ls\n", e.wc_str());
                    bootPresent = false;
                }
            }
            continue;
        }

        if (taken >= kVFDos2SlotCount)
            continue;
        ++taken;

        KQStringW fullPath = it.GetFullPath();
        const uint32 sectorCount = (uint32)std::min<uint64>(((uint64)size + 124) / 125, 65535);
        bool found = false;
        for (uint32 i = 0; i < kVFDos2SlotCount; ++i) {
            XDirEnt& slot = mSlots[i];
            if (wasValid[i] && !slot.mbValid && slot.mPath == fullPath) {
                slot.mbValid = true;
                slot.mSize = size;
                slot.mSectorCount = sectorCount;
                found = true;
                break;
            }
        }
        if (!found) {
            if (logNew)
                g_QVLCVDisk("Adding new file: %ls\n", it.GetName().c_str());
            newFiles.push_back(NewFile{std::move(fullPath), size});
        }
    }
    mbBootPresent = bootPresent;

    for (uint32 i = 0; i < kVFDos2SlotCount; ++i) {
        XDirEnt& slot = mSlots[i];
        if (slot.mbValid)
            continue;
        memset(mDirectory + i * 16, 0, 16);
        slot.mFile.closeNT();
        slot.mCachedLink = 0;
        slot.mSize = 0;
        slot.mSectorCount = 0;
    }

    uint32 nextSlot = 0;
    for (NewFile& file : newFiles) {
        while (mSlots[nextSlot].mbValid)
            ++nextSlot;
        XDirEnt& slot = mSlots[nextSlot];
        slot.mPath = std::move(file.mPath);
        slot.mSize = file.mSize;
        slot.mSectorCount = (uint32)std::min<uint64>(((uint64)file.mSize + 124) / 125, 65535);
        slot.mCachedLink = 0;
        slot.mbValid = true;
        BuildDOSName(nextSlot);
    }

    sint32 lastValid = -1;
    for (uint32 i = 0; i < kVFDos2SlotCount; ++i) {
        if (mSlots[i].mbValid)
            lastValid = (sint32)i;
    }
    for (sint32 i = 0; i < lastValid; ++i) {
        if (!mSlots[i].mbValid)
            mDirectory[i * 16] = 0x80;
    }

    for (uint32 i = 718; i >= 67; --i) {
        if (i >= 359 && i < 368)
            continue;
        const SectorEntry& e = mMap[i];
        if (e.mFile >= 0 && (!mSlots[e.mFile].mbValid || mSlots[e.mFile].mSectorCount <= e.mSequence))
            FreeSector(i);
    }

    mDosSysSlot = -1;
    for (uint32 i = 0; i < kVFDos2SlotCount; ++i) {
        const XDirEnt& slot = mSlots[i];
        if (!slot.mbValid)
            continue;
        uint8* entry = mDirectory + i * 16;
        if (!memcmp(entry + 5, "DOS     SYS", 11))
            mDosSysSlot = (sint32)i;
        const uint32 shown = std::max<uint32>(1, std::min<uint32>(slot.mSectorCount, 999));
        entry[0] = 0x42;
        entry[1] = (uint8)shown;
        entry[2] = (uint8)(shown >> 8);
        entry[3] = (uint8)(i + 4);
        entry[4] = 0;
    }
}

void QVDiskImageVirtualFolder::BuildDOSName(uint32 slotIndex) {
    const KQStringA name = KQTextWToA(KQFileSplitPath(mSlots[slotIndex].mPath.c_str()), -1);
    uint8* entry = mDirectory + slotIndex * 16;
    uint8* dosName = entry + 5;
    memset(dosName, ' ', 11);

    const char* s = name.c_str();
    const auto take = [&s](uint8* dst, uint32 limit) {
        uint32 kept = 0;
        while (*s && *s != '.' && kept < limit) {
            char c = *s++;
            if (c >= 'a' && c <= 'z')
                c -= 0x20;
            if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                dst[kept++] = (uint8)c;
        }
    };
    take(dosName, 8);
    s = strchr(name.c_str(), '.');
    if (s) {
        ++s;
        // Later dots are dropped like any other character.
        uint32 kept = 0;
        while (*s && kept < 3) {
            char c = *s++;
            if (c >= 'a' && c <= 'z')
                c -= 0x20;
            if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                dosName[8 + kept++] = (uint8)c;
        }
    }

    const auto clashes = [this, slotIndex, dosName] {
        for (uint32 i = 0; i < kVFDos2SlotCount; ++i) {
            if (i != slotIndex && mSlots[i].mbValid && !memcmp(mDirectory + i * 16 + 5, dosName, 11))
                return true;
        }
        return false;
    };

    // At most 63 other names exist, and the last two characters alone give 100 values.
    while (clashes()) {
        for (int pos = 7; pos >= 0; --pos) {
            uint8& c = dosName[pos];
            if (c < '0' || c > '9') {
                c = '1';
                break;
            }
            if (c != '9') {
                ++c;
                break;
            }
            c = '0';
        }
    }
}

void QVDiskImageVirtualFolder::CloseHostFiles() {
    for (XDirEnt& slot : mSlots) {
        if (slot.mFile.isOpen()) {
            g_QVLCVDisk("Closing file: %ls\n", slot.mPath.c_str());
            slot.mFile.closeNT();
        }
    }
}

void QVDiskImageVirtualFolder::LinkDataSector(uint32 index) {
    QVVirtualFolderListPushFront(mMap, index);
    mMap[index].mbInPool = true;
    if (mMap[index].mFile < 0)
        ++mFreeCount;
}

void QVDiskImageVirtualFolder::UnlinkDataSector(uint32 index) {
    SectorEntry& e = mMap[index];
    QVVirtualFolderListRemove(mMap, index);
    e.mPrev = e.mNext = (uint16)index;
    e.mbInPool = false;
    if (e.mFile < 0)
        --mFreeCount;
}

void QVDiskImageVirtualFolder::PromoteDataSector(uint32 index) {
    QVVirtualFolderListRemove(mMap, index);
    QVVirtualFolderListPushFront(mMap, index);
}

uint32 QVDiskImageVirtualFolder::FindDataSector(sint32 owner, uint32 sequence) const {
    for (uint32 i = 1; i < kVFDos2SectorCount; ++i) {
        if (mMap[i].mFile == owner && mMap[i].mSequence == sequence)
            return i;
    }
    return 0;
}

void QVDiskImageVirtualFolder::FreeSector(uint32 index) {
    SectorEntry& e = mMap[index];
    --mSlots[e.mFile].mAllocatedCount;
    e.mFile = -1;
    e.mSequence = 0;
    if (e.mbInPool)
        ++mFreeCount;
    else
        LinkDataSector(index);
}

void QVMountDiskImageVirtualFolder(const wchar_t* path, uint32, IQVDiskImage** out) {
    kqrefptr<QVDiskImageVirtualFolder> image(new QVDiskImageVirtualFolder);
    image->Init(path);
    *out = image.release();
}
