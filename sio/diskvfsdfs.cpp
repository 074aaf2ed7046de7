// A host folder and its subfolders as a 65,535-sector SpartaDOS disk.
//
// Indices below the reserved count R are the boot and bitmap sectors, index R the root
// directory's first sector map, and the rest a pool of sectors that are bound on demand to a
// key naming what they hold (a map or a data sector of one file record) and recycled least
// recently used. Keys: 1-65535 reserved sectors; otherwise bits 18-28 the file record, bit 17
// map (set) or data, bits 0-16 the position. File records (2,048, record 1 the root) are
// likewise bound to host paths on demand and recycled least recently used.

#include <sio/diskvirtualfolder.h>
#include <sio/diskvirtualfolderutil.h>

#include <base/date.h>
#include <base/directory.h>
#include <base/dirwatcher.h>
#include <base/file.h>
#include <base/hash.h>
#include <base/path.h>
#include <base/text.h>
#include <base/thread.h>
#include <base/timer.h>
#include <core/configvar.h>
#include <core/logchannel.h>
#include <media/disk/diskbootrecords.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

constexpr uint32 kVSDFSSectorCount = 65535;
constexpr uint32 kVSDFSRecordCount = 2048;
constexpr uint32 kVSDFSMapFlag = 1u << 17;
constexpr uint32 kVSDFSPositionMask = kVSDFSMapFlag - 1;
constexpr uint32 kVSDFSRootMapKey = (1u << 18) | kVSDFSMapFlag;
constexpr uint32 kVSDFSMaxFileSize = 0xFFFFFF;

uint32 VSDFSKeyRecord(uint32 key) { return key >> 18; }

uint32 VSDFSKeyBucket(uint32 key) { return (uint32)(((uint64)key * 0x01010101) >> 32) & 0xFF; }

void VSDFSPutWord(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
}

// Upper-cased, keeping A-Z, 0-9 and '_', at most limit characters; the rest stays blank.
void VSDFSMakeNamePart(uint8* dst, uint32 limit, const char* begin, const char* end) {
    uint32 kept = 0;
    for (const char* p = begin; p != end && kept < limit; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c -= 0x20;
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            dst[kept++] = (uint8)c;
    }
}

bool VSDFSIsSeparator(wchar_t c) { return c == L'/' || c == L'\\' || c == L':'; }

}  // namespace

QVVirtualSDFSVolumeIdentity QVComputeVirtualSDFSVolumeIdentity(uint64 dateTicks, uint64 seed, const wchar_t* path) {
    uint64 v = dateTicks + seed + KQHashString32I(path);
    v += v >> 58;

    QVVirtualSDFSVolumeIdentity id;
    id.mSequence = (uint8)v;
    id.mRandom = (uint8)(v >> 8);
    uint64 n = v >> 16;
    for (char& c : id.mName) {
        const uint32 digit = (uint32)(n % 36);
        n /= 36;
        c = (char)(digit < 10 ? '0' + digit : 'A' + digit - 10);
    }
    return id;
}

class QVDiskImageVirtualFolderSDFS final : public QVDiskImageVirtualFolderBase {
public:
    QVDiskImageVirtualFolderSDFS();
    ~QVDiskImageVirtualFolderSDFS() override;

    void Init(const wchar_t* path, uint64 seed, uint32 sectorSize);

    QVDiskGeometryInfo GetGeometry() const override;
    uint32 GetSectorSize() const override { return mSectorSize; }
    uint32 GetSectorSize(uint32 index) const override { return index < mBootCount ? mSectorSize : mNonBootSize; }
    uint32 GetBootSectorCount() const override { return mSectorSize < 512 ? 3 : 0; }
    uint32 GetPhysicalSectorCount() const override { return kVSDFSSectorCount; }
    bool IsValidPhysicalSector(uint32 index) const override { return index < kVSDFSSectorCount; }
    void ReadPhysicalSector(uint32 index, void* dst, uint32 len) override;
    uint32 GetVirtualSectorCount() const override { return kVSDFSSectorCount; }

private:
    struct XDirEnt {
        uint8 mRaw[23];
        KQStringW mPath;
        uint32 mSize;
    };

    struct File {
        uint16 mPrev = 0;
        uint16 mNext = 0;
        uint16 mHashNext = 0;
        bool mbHashed = false;
        uint32 mHash = 0;
        KQFile mFile;
        KQStringW mPath;
        uint32 mSize = 0;
        bool mbIsDirectory = false;
        bool mbScanned = false;
        // Pool sectors bound to keys of this record.
        uint32 mBoundSectors = 0;
        kqvector<XDirEnt> mEntries;
        // Name and extension of every level from the root's child down to this file.
        kqfastvector<uint8> mNameChain;
    };

    struct Sector {
        uint32 mHashNext;
        uint32 mKey;
        uint16 mPrev;
        uint16 mNext;
    };

    void InitRoot();
    void ReadBootSector(uint8* buf);
    void ReadMapSector(uint32 record, uint32 map, uint32 key, uint8* buf);
    void ReadDirectorySector(uint32 record, uint32 position, uint8* buf);
    void ReadFileSector(uint32 record, uint32 position, uint8* buf);
    uint32 ReserveSector(uint32 key);
    uint32 ReserveFile(const KQStringW& path, bool isDirectory, uint32 size, const uint8* name, const uint8* ext,
                       const uint8* chain, size_t chainLength);
    void UnlinkFile(uint32 index, bool log);
    void UnbindSectors(uint32 index, bool log);
    void UnbindSector(uint32 index);
    void ScanDirectory(uint32 index);
    void InvalidateAll();
    void InvalidatePartial();
    void PromoteSector(uint32 index);
    void PromoteFile(uint32 index);
    void CloseHostFiles() override;

    KQStringW mPath;
    char mVolumeName[8] = {};
    uint8 mVolumeSequence = 0;
    uint8 mVolumeRandom = 0;
    bool mbVolumeChanged = false;
    uint32 mSectorSize = 128;
    uint32 mSectorSizeShift = 7;
    uint32 mBootCount = 3;
    uint32 mNonBootSize = 128;
    uint32 mMapEntries = 62;
    uint32 mFirstPoolIndex = 0;
    std::unique_ptr<QVDirectoryWatcher> mpWatcher;
    kqfastvector<wchar_t> mChangedPaths;

    uint32 mSectorHash[256] = {};
    uint16 mFileHash[256] = {};
    // Record 0 is the sentinel of the record recency list (front: most recent).
    File mFiles[kVSDFSRecordCount];
    // Entry 0 is the sentinel of the sector recency list.
    std::unique_ptr<Sector[]> mpSectors;
};

QVDiskImageVirtualFolderSDFS::QVDiskImageVirtualFolderSDFS() : mpSectors(new Sector[kVSDFSSectorCount]) {}

QVDiskImageVirtualFolderSDFS::~QVDiskImageVirtualFolderSDFS() {
    StopClosingFiles();
    if (mpWatcher)
        mpWatcher->Shutdown();
    for (File& file : mFiles)
        file.mFile.closeNT();
}

void QVDiskImageVirtualFolderSDFS::Init(const wchar_t* path, uint64 seed, uint32 sectorSize) {
    mPath = path;
    mSectorSize = sectorSize;
    mSectorSizeShift = 0;
    while ((1u << mSectorSizeShift) < sectorSize)
        ++mSectorSizeShift;
    mBootCount = sectorSize < 512 ? 3 : 1;
    mNonBootSize = sectorSize < 512 ? 128 : 512;
    // Every map lists as many data sectors as the boot sector announces.
    mMapEntries = (mNonBootSize - 4) / 2;
    const uint32 reserved = 8191 / sectorSize + mBootCount + 1;
    mFirstPoolIndex = reserved + 1;

    const QVVirtualSDFSVolumeIdentity id = QVComputeVirtualSDFSVolumeIdentity(KQGetCurrentDate().mTicks, seed, path);
    memcpy(mVolumeName, id.mName, 8);
    mVolumeSequence = id.mSequence;
    mVolumeRandom = id.mRandom;
    mbVolumeChanged = false;

    memset(mSectorHash, 0, sizeof mSectorHash);
    Sector* sectors = mpSectors.get();
    for (uint32 i = 0; i < kVSDFSSectorCount; ++i)
        sectors[i] = Sector{0, i < reserved ? i + 1 : 0, 0, 0};
    sectors[reserved].mKey = kVSDFSRootMapKey;
    const uint32 rootBucket = VSDFSKeyBucket(kVSDFSRootMapKey);
    sectors[reserved].mHashNext = mSectorHash[rootBucket];
    mSectorHash[rootBucket] = reserved;

    // Least recent first: the back of the list is the lowest pool index.
    uint32 prev = 0;
    for (uint32 i = mFirstPoolIndex; i < kVSDFSSectorCount; ++i) {
        sectors[prev].mPrev = (uint16)i;
        sectors[i].mNext = (uint16)prev;
        prev = i;
    }
    sectors[prev].mPrev = 0;
    sectors[0].mNext = (uint16)prev;

    InitRoot();

    memset(mFileHash, 0, sizeof mFileHash);
    mFiles[0].mPrev = mFiles[0].mNext = 0;
    // Each goes to the front, so 2047 ends most recent and 2 least recent.
    for (uint32 i = 2; i < kVSDFSRecordCount; ++i)
        QVVirtualFolderListPushFront(mFiles, i);

    mInterleaveFn = QVDiskGetInterleaveFn(kQVDiskInterleave_Default, GetGeometry());

    try {
        auto watcher = std::make_unique<QVDirectoryWatcher>();
        watcher->Init(path, true);
        mpWatcher = std::move(watcher);
    } catch (const KQException& e) {
        g_QVLCVDisk("Unable to set up file watching: %s\n", e.c_str());
    }
}

void QVDiskImageVirtualFolderSDFS::InitRoot() {
    File& root = mFiles[1];
    root.mbIsDirectory = true;
    root.mbScanned = false;
    root.mSize = 23;
    root.mPath.clear();
    root.mNameChain.clear();
    root.mEntries.clear();
    XDirEnt header{};
    memset(header.mRaw + 6, ' ', 11);
    memcpy(header.mRaw + 6, "MAIN", 4);
    root.mEntries.push_back(std::move(header));
}

QVDiskGeometryInfo QVDiskImageVirtualFolderSDFS::GetGeometry() const {
    return QVDiskGeometryInfo{(uint16)mSectorSize, (uint8)GetBootSectorCount(), kVSDFSSectorCount, 1,
                              kVSDFSSectorCount, 1, false, false};
}





void QVDiskImageVirtualFolderSDFS::ReadPhysicalSector(uint32 index, void* dst, uint32 len) {
    memset(dst, 0, len);
    if (index >= kVSDFSSectorCount || len != GetSectorSize(index))
        return;

    uint8* buf = (uint8*)dst;
    bool readFile = false;
    {
        std::lock_guard<KQCriticalSection> lock(mFileLock);

        const uint32 key = mpSectors[index].mKey;
        if (key < 0x10000) {
            if (index == 0)
                ReadBootSector(buf);
            else if (index == 1 && index < mBootCount)
                memcpy(buf, kQVSDFSBootSector1, 128);
            else if (index >= mFirstPoolIndex && !key)
                g_QVLCVDisk("Warning: Returning empty data for unallocated sector %u.\n", index + 1);
        } else {
            if (index >= mFirstPoolIndex)
                PromoteSector(index);

            const uint32 record = VSDFSKeyRecord(key);
            if (record >= 2)
                PromoteFile(record);

            const uint32 position = key & kVSDFSPositionMask;
            if (key & kVSDFSMapFlag) {
                ReadMapSector(record, position, key, buf);
            } else if (mFiles[record].mbIsDirectory) {
                ReadDirectorySector(record, position, buf);
            } else {
                ReadFileSector(record, position, buf);
                readFile = true;
            }
        }
    }

    if (readFile)
        WatchIdleFiles();
}

void QVDiskImageVirtualFolderSDFS::ReadBootSector(uint8* buf) {
    if (mpWatcher) {
        if (mpWatcher->CheckForChanges(mChangedPaths))
            InvalidateAll();
        else if (!mChangedPaths.empty())
            InvalidatePartial();
    }

    memcpy(buf, mSectorSize >= 512 ? kQVSDFSBootSector0_512b : kQVSDFSBootSector0, 128);
    if (mbVolumeChanged) {
        mbVolumeChanged = false;
        ++mVolumeSequence;
    }
    memcpy(buf + 0x16, mVolumeName, 8);
    buf[0x26] = mVolumeSequence;
    buf[0x27] = mVolumeRandom;
}

void QVDiskImageVirtualFolderSDFS::ReadMapSector(uint32 record, uint32 map, uint32 key, uint8* buf) {
    File& file = mFiles[record];
    if (file.mbIsDirectory && !file.mbScanned)
        ScanDirectory(record);

    const uint64 dataSectors = ((uint64)file.mSize + mNonBootSize - 1) >> (mNonBootSize == 512 ? 9 : 7);
    const uint64 first = (uint64)mMapEntries * map;
    if (first + mMapEntries < dataSectors)
        VSDFSPutWord(buf, ReserveSector(key + 1) + 1);
    if (map)
        VSDFSPutWord(buf + 2, ReserveSector(key - 1) + 1);

    const uint32 dataKeyBase = record << 18;
    for (uint32 i = 0; i < mMapEntries && first + i < dataSectors; ++i)
        VSDFSPutWord(buf + 4 + 2 * i, ReserveSector(dataKeyBase + (uint32)(first + i)) + 1);
}

void QVDiskImageVirtualFolderSDFS::ReadDirectorySector(uint32 record, uint32 position, uint8* buf) {
    if (!mFiles[record].mbScanned)
        ScanDirectory(record);

    const uint64 start = (uint64)position * mNonBootSize;
    const uint64 end = start + mNonBootSize;
    const size_t count = mFiles[record].mEntries.size();
    for (size_t e = (size_t)(start / 23); e < count && e * 23 < end; ++e) {
        // ReserveFile below may recycle records, never this most recent one; re-fetch anyway.
        File& dir = mFiles[record];
        XDirEnt& entry = dir.mEntries[e];
        uint32 mapSector = 0;

        if (e == 0) {
            if (record != 1) {
                uint32 parent = 1;
                if (!entry.mPath.empty()) {
                    const size_t n = dir.mNameChain.size();
                    const uint8* chain = dir.mNameChain.data();
                    parent = ReserveFile(entry.mPath, true, 23, chain + n - 22, chain + n - 14, chain, n - 22);
                }
                mapSector = ReserveSector((parent << 18) | kVSDFSMapFlag) + 1;
            }
        } else if ((entry.mRaw[0] & 0x20) || entry.mSize) {
            const File& d = mFiles[record];
            const uint32 g = ReserveFile(entry.mPath, (entry.mRaw[0] & 0x20) != 0, entry.mSize, entry.mRaw + 6,
                                         entry.mRaw + 14, d.mNameChain.data(), d.mNameChain.size());
            mapSector = ReserveSector((g << 18) | kVSDFSMapFlag) + 1;
        }

        XDirEnt& current = mFiles[record].mEntries[e];
        VSDFSPutWord(current.mRaw + 1, mapSector);

        const uint64 entryStart = (uint64)e * 23;
        const uint64 from = std::max(entryStart, start);
        const uint64 to = std::min(entryStart + 23, end);
        memcpy(buf + (from - start), current.mRaw + (from - entryStart), (size_t)(to - from));
    }
}

void QVDiskImageVirtualFolderSDFS::ReadFileSector(uint32 record, uint32 position, uint8* buf) {
    File& file = mFiles[record];
    if (!file.mFile.isOpen()) {
        g_QVLCVDisk("Opening file: %ls\n", file.mPath.c_str());
        file.mFile.open(KQMakePath(mPath.c_str(), file.mPath.c_str()).c_str(),
                        nsKQFile::kRead | nsKQFile::kDenyNone | nsKQFile::kOpenExisting);
    }

    const uint64 pos = (uint64)position * mNonBootSize;
    const uint32 count = file.mSize > pos ? (uint32)std::min<uint64>(mNonBootSize, file.mSize - pos) : 0;
    if (count) {
        // Sequential reads are already there.
        if (file.mFile.tell() != (sint64)pos)
            file.mFile.seek((sint64)pos);
        file.mFile.read(buf, (sint32)count);
    }
    NoteFileRead();
}

uint32 QVDiskImageVirtualFolderSDFS::ReserveSector(uint32 key) {
    Sector* sectors = mpSectors.get();
    const uint32 bucket = VSDFSKeyBucket(key);
    for (uint32 i = mSectorHash[bucket]; i; i = sectors[i].mHashNext) {
        if (sectors[i].mKey == key) {
            // A sector just handed out counts as used: left where it was it could be the least
            // recent one and be taken for another key before the DOS reads it, so that a map
            // read a moment ago would lead to foreign data.
            if (i >= mFirstPoolIndex)
                PromoteSector(i);
            return i;
        }
    }

    const uint32 index = sectors[0].mPrev;
    UnbindSector(index);
    PromoteSector(index);
    Sector& s = sectors[index];
    s.mKey = key;
    s.mHashNext = mSectorHash[bucket];
    mSectorHash[bucket] = index;
    ++mFiles[VSDFSKeyRecord(key)].mBoundSectors;
    g_QVLCVDisk("Allocating sector %u to %s sector %u of file: %ls\n", index + 1,
                (key & kVSDFSMapFlag) ? "map" : "data", key & kVSDFSPositionMask,
                mFiles[VSDFSKeyRecord(key)].mPath.c_str());
    return index;
}

void QVDiskImageVirtualFolderSDFS::UnbindSector(uint32 index) {
    Sector* sectors = mpSectors.get();
    const uint32 key = sectors[index].mKey;
    if (!key)
        return;

    uint32* link = &mSectorHash[VSDFSKeyBucket(key)];
    while (*link && *link != index)
        link = &sectors[*link].mHashNext;
    if (*link)
        *link = sectors[index].mHashNext;
    sectors[index].mHashNext = 0;
    sectors[index].mKey = 0;
    --mFiles[VSDFSKeyRecord(key)].mBoundSectors;
}

uint32 QVDiskImageVirtualFolderSDFS::ReserveFile(const KQStringW& path, bool isDirectory, uint32 size,
                                                 const uint8* name, const uint8* ext, const uint8* chain,
                                                 size_t chainLength) {
    if (path.empty())
        return 1;

    const uint32 hash = KQHashString32I(path.c_str());
    for (uint32 i = mFileHash[hash & 255]; i; i = mFiles[i].mHashNext) {
        if (mFiles[i].mHash == hash && mFiles[i].mPath == path)
            return i;
    }

    // The names may point into another record: copy them before any record changes.
    kqfastvector<uint8> newChain;
    newChain.resize(chainLength + 11);
    if (chainLength)
        memcpy(newChain.data(), chain, chainLength);
    memcpy(newChain.data() + chainLength, name, 8);
    memcpy(newChain.data() + chainLength + 8, ext, 3);
    uint8 headerName[11];
    memcpy(headerName, name, 8);
    memcpy(headerName + 8, ext, 3);

    const uint32 index = mFiles[0].mPrev;
    g_QVLCVDisk("Allocating index %u to file %ls\n", index, path.c_str());
    UnlinkFile(index, true);
    PromoteFile(index);

    File& file = mFiles[index];
    file.mHash = hash;
    file.mHashNext = mFileHash[hash & 255];
    file.mbHashed = true;
    mFileHash[hash & 255] = (uint16)index;
    file.mFile.closeNT();
    file.mPath = path;
    file.mSize = size;
    file.mbIsDirectory = isDirectory;
    file.mbScanned = false;
    file.mEntries.clear();
    file.mNameChain = std::move(newChain);

    if (isDirectory) {
        XDirEnt header{};
        header.mRaw[0] = 0x28;
        memcpy(header.mRaw + 6, headerName, 11);
        header.mPath = KQFileSplitPathLeft(path);
        while (!header.mPath.empty() && VSDFSIsSeparator(header.mPath.back()))
            header.mPath.pop_back();
        file.mEntries.push_back(std::move(header));
    }
    return index;
}

void QVDiskImageVirtualFolderSDFS::UnbindSectors(uint32 index, bool log) {
    const uint32 bound = mFiles[index].mBoundSectors;
    if (!bound)
        return;
    if (log)
        g_QVLCVDisk("Invalidating %u sectors for file: %ls\n", bound, mFiles[index].mPath.c_str());
    for (uint32 i = mFirstPoolIndex; i < kVSDFSSectorCount && mFiles[index].mBoundSectors; ++i) {
        const uint32 key = mpSectors[i].mKey;
        if (key >= 0x10000 && VSDFSKeyRecord(key) == index)
            UnbindSector(i);
    }
}

void QVDiskImageVirtualFolderSDFS::UnlinkFile(uint32 index, bool log) {
    UnbindSectors(index, log);

    File& file = mFiles[index];
    if (file.mbHashed) {
        uint16* link = &mFileHash[file.mHash & 255];
        while (*link && *link != index)
            link = &mFiles[*link].mHashNext;
        if (*link)
            *link = file.mHashNext;
        file.mbHashed = false;
        file.mHashNext = 0;
    }
    file.mFile.closeNT();
    file.mPath.clear();
    file.mSize = 0;
    file.mbIsDirectory = false;
    file.mbScanned = false;
    file.mEntries.clear();
    file.mNameChain.clear();
}

void QVDiskImageVirtualFolderSDFS::ScanDirectory(uint32 index) {
    File& dir = mFiles[index];
    dir.mbScanned = true;
    dir.mEntries.resize(1);

    const uint32 limit = (uint32)std::clamp<sint32>(g_QVCVDiskVSDFSMaxFilesInDir, 1, (sint32)kVSDFSRecordCount);
    KQDirectoryIterator it(KQMakePath(KQMakePath(mPath.c_str(), dir.mPath.c_str()).c_str(), L"*").c_str());
    while (dir.mEntries.size() < limit && it.Next()) {
        const uint32 attributes = it.GetAttributes();
        if ((attributes & 6) == 6 || !QVVirtualFolderAcceptLink(it))
            continue;
        const bool isDirectory = it.IsDirectory();
        if (!isDirectory && it.GetSize() > (sint64)kVSDFSMaxFileSize)
            continue;

        XDirEnt entry{};
        entry.mPath = KQMakePath(dir.mPath.c_str(), it.GetName().c_str());
        entry.mSize = isDirectory ? 23 : (uint32)it.GetSize();
        uint8 flags = isDirectory ? 0x28 : (attributes & 1) ? 0x09 : 0x08;
        if (attributes & 4)
            flags |= 0x02;
        if (attributes & 8)
            flags |= 0x04;
        entry.mRaw[0] = flags;
        entry.mRaw[3] = (uint8)entry.mSize;
        entry.mRaw[4] = (uint8)(entry.mSize >> 8);
        entry.mRaw[5] = (uint8)(entry.mSize >> 16);

        const KQStringA name = KQTextWToA(it.GetName().c_str(), -1);
        const char* begin = name.c_str();
        const char* end = begin + name.size();
        const char* firstDot = strchr(begin, '.');
        const char* lastDot = strrchr(begin, '.');
        memset(entry.mRaw + 6, ' ', 11);
        VSDFSMakeNamePart(entry.mRaw + 6, 8, begin, firstDot ? firstDot : end);
        if (lastDot)
            VSDFSMakeNamePart(entry.mRaw + 14, 3, lastDot + 1, end);

        const KQExpandedDate date = KQGetLocalDate(isDirectory ? it.GetCreationDate() : it.GetLastWriteDate());
        entry.mRaw[17] = date.mDay;
        entry.mRaw[18] = date.mMonth;
        entry.mRaw[19] = (uint8)(date.mYear % 100);
        entry.mRaw[20] = date.mHour;
        entry.mRaw[21] = date.mMinute;
        entry.mRaw[22] = date.mSecond;
        dir.mEntries.push_back(std::move(entry));
    }

    // Unique names: settled in case-insensitive path order, kept in listing order.
    kqvector<uint32> order;
    for (uint32 i = 1; i < dir.mEntries.size(); ++i)
        order.push_back(i);
    std::sort(order.begin(), order.end(), [&dir](uint32 a, uint32 b) {
        return KQStringSpanW(dir.mEntries[a].mPath).comparei(dir.mEntries[b].mPath.c_str()) < 0;
    });

    std::unordered_set<std::string> taken;
    kqfastvector<uint8> dropped;
    dropped.resize(dir.mEntries.size(), 0);
    for (uint32 i : order) {
        uint8* raw = dir.mEntries[i].mRaw;
        for (;;) {
            if (taken.insert(std::string((const char*)raw + 6, 11)).second)
                break;
            if (!QVBumpSpartaDOSName(raw + 6)) {
                dropped[i] = 1;
                break;
            }
        }
    }

    if (std::find(dropped.begin(), dropped.end(), (uint8)1) != dropped.end()) {
        kqvector<XDirEnt> kept;
        for (uint32 i = 0; i < dir.mEntries.size(); ++i) {
            if (!dropped[i])
                kept.push_back(std::move(dir.mEntries[i]));
        }
        dir.mEntries = std::move(kept);
    }

    dir.mSize = 23 * (uint32)dir.mEntries.size();
    uint8* header = dir.mEntries[0].mRaw;
    header[3] = (uint8)dir.mSize;
    header[4] = (uint8)(dir.mSize >> 8);
    header[5] = (uint8)(dir.mSize >> 16);
}

void QVDiskImageVirtualFolderSDFS::InvalidateAll() {
    mbVolumeChanged = true;
    for (uint32 i = 2; i < kVSDFSRecordCount; ++i) {
        if (mFiles[i].mbHashed)
            UnlinkFile(i, false);
    }
    for (uint32 i = mFirstPoolIndex; i < kVSDFSSectorCount; ++i)
        UnbindSector(i);
    InitRoot();
    mChangedPaths.clear();
}

void QVDiskImageVirtualFolderSDFS::InvalidatePartial() {
    for (const wchar_t* p = mChangedPaths.data(), *end = p + mChangedPaths.size(); p < end; p += wcslen(p) + 1) {
        const size_t n = wcslen(p);
        for (uint32 i = 1; i < kVSDFSRecordCount; ++i) {
            const KQStringW& path = mFiles[i].mPath;
            const bool match = n == 0 || (path.size() >= n && KQStringSpanW(path.c_str(), n).comparei(p) == 0 &&
                                          (path.size() == n || VSDFSIsSeparator(path[n])));
            if (!match || (i != 1 && !mFiles[i].mbHashed))
                continue;
            if (i == 1) {
                UnbindSectors(1, true);
                InitRoot();
            } else {
                UnlinkFile(i, true);
            }
            mbVolumeChanged = true;
        }
    }
    mChangedPaths.clear();
}

void QVDiskImageVirtualFolderSDFS::PromoteSector(uint32 index) {
    QVVirtualFolderListRemove(mpSectors.get(), index);
    QVVirtualFolderListPushFront(mpSectors.get(), index);
}

void QVDiskImageVirtualFolderSDFS::PromoteFile(uint32 index) {
    QVVirtualFolderListRemove(mFiles, index);
    QVVirtualFolderListPushFront(mFiles, index);
}

void QVDiskImageVirtualFolderSDFS::CloseHostFiles() {
    for (File& file : mFiles) {
        if (file.mFile.isOpen()) {
            g_QVLCVDisk("Closing file: %ls\n", file.mPath.c_str());
            file.mFile.closeNT();
        }
    }
}

bool QVBumpSpartaDOSName(uint8* name) {
    uint32 len = 8;
    while (len && name[len - 1] == ' ')
        --len;
    if (!len) {
        name[0] = '0';
        len = 1;
    }

    for (sint32 p = (sint32)len - 1;; --p) {
        if (p < 0) {
            // The carry left the first character: a longer name, or none left.
            if (len >= 8)
                return false;
            memmove(name + 1, name, len);
            name[0] = '1';
            return true;
        }

        uint8& c = name[p];
        if (c >= '0' && c <= '8') {
            ++c;
            return true;
        }
        if (c == '9') {
            c = '0';
            continue;
        }

        if (len < 8) {
            memmove(name + p + 2, name + p + 1, len - (uint32)p - 1);
            name[p + 1] = '1';
        } else {
            c = '1';
        }
        return true;
    }
}

void QVMountDiskImageVirtualFolderSDFS(const wchar_t* path, uint32 sectorSize, uint64 seed, IQVDiskImage** out) {
    kqrefptr<QVDiskImageVirtualFolderSDFS> image(new QVDiskImageVirtualFolderSDFS);
    image->Init(path, seed, sectorSize);
    *out = image.release();
}
