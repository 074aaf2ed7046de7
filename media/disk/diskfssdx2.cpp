// The SpartaDOS file system (1.x and X layouts): a volume header in sector 1, an allocation
// bitmap, files described by chains of sector-map sectors, and directories stored as files of
// 23-byte entries with dates. Sectors of 128, 256 and 512 bytes.
//
// File data, maps and directory entries go to the image at once through file handles; only
// the cached bitmap sector and the header wait for Flush.
#include <media/disk/diskfs.h>
#include <media/disk/diskimage.h>

#include <base/hash.h>
#include <base/refcount.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace diskfssdx2 {

constexpr uint32 kEntrySize = 23;

uint32 Read16(const uint8* p) {
    return p[0] + ((uint32)p[1] << 8);
}

uint32 Read24(const uint8* p) {
    return p[0] + ((uint32)p[1] << 8) + ((uint32)p[2] << 16);
}

void Write16(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
}

void Write24(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
    p[2] = (uint8)(v >> 16);
}

bool IsSDXNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsSDXExtChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char UpperSDX(char c) {
    return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
}

// 8 + 3 bytes, space-padded and upper-cased.
void FormatSDXName(uint8* out, const char* name) {
    memset(out, ' ', 11);
    const char* p = name;
    for (uint32 n = 0; *p && *p != '.'; ++p) {
        if (n < 8)
            out[n++] = (uint8)UpperSDX(*p);
    }
    if (*p == '.') {
        ++p;
        for (uint32 n = 0; *p && n < 3; ++p)
            out[8 + n++] = (uint8)UpperSDX(*p);
    }
}

class QVDiskFSSDX2 final : public IQVDiskFS {
public:
    void Init(IQVDiskImage* image, bool readOnly);
    void InitNew(IQVDiskImage* image, const char* volumeName);

    void GetInfo(QVDiskFSInfo& info) override;
    bool IsReadOnly() const override { return mbReadOnly; }
    void SetReadOnly(bool readOnly) override { mbReadOnly = readOnly; }
    void SetAllowExtend(bool allow) override { mbAllowExtend = allow; }
    void SetStrictNameChecking(bool strict) override { mbStrictNames = strict; }
    bool Validate(QVDiskFSValidationReport& report) override;
    bool Validate(QVDiskFSValidationReport& report, bool& lastSectorUsable);
    void Flush() override;

    QVDiskFSFindHandle FindFirst(QVDiskFSKey directory, QVDiskFSEntryInfo& info) override;
    bool FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) override;
    void FindEnd(QVDiskFSFindHandle handle) override;

    void GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) override;
    QVDiskFSKey GetParentDirectory(QVDiskFSKey key) override;
    QVDiskFSKey LookupFile(QVDiskFSKey directory, const char* name) override;

    void DeleteFile(QVDiskFSKey key) override;
    void ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) override;
    QVDiskFSKey WriteFile(QVDiskFSKey directory, const char* name, const void* data, uint32 length) override {
        return WriteEntry(directory, name, data, length, false);
    }
    void RenameFile(QVDiskFSKey key, const char* newName) override;
    void SetFileTimestamp(QVDiskFSKey key, const KQExpandedDate& date) override;
    QVDiskFSKey CreateDir(QVDiskFSKey parent, const char* name) override;

    static bool IsValidFileName(const char* name);

private:
    struct FileHandle {
        uint32 mLoadedSector = 0;
        bool mbDataLoaded = false;
        bool mbDataDirty = false;
        uint32 mMapSector = 0;
        bool mbMapDirty = false;
        uint32 mMapBase = 0;  // index of the first data entry of the loaded map
        uint32 mDataIndex = 0;
        uint32 mDataSector = 0;
        uint32 mOffset = 0;
        bool mbValid = false;
        uint32 mPos = 0;
        uint32 mHighWater = 0;
        bool mbLengthChanged = false;
        uint8 mData[512];
        uint8 mMap[512];
    };

    struct FindState {
        FileHandle mFile;
        uint32 mOffset;
        uint32 mLength;
        uint32 mKeyBase;
        uint32 mDirMap;
    };

    void ReadSector(uint32 sector, uint8* buf);
    void WriteSector(uint32 sector, const uint8* buf);

    void OpenFile(FileHandle& h, uint32 mapSector, QVDiskFSKey key);
    void SeekFile(FileHandle& h, uint32 position, bool allocate);
    void ReadHandle(FileHandle& h, void* buf, uint32 len);
    void WriteHandle(FileHandle& h, const void* buf, uint32 len);
    void FlushFile(FileHandle& h);
    void LoadDataSector(FileHandle& h);

    void ReadEntry(uint32 dirMap, uint32 index, uint8* entry);
    void WriteEntryBytes(uint32 dirMap, uint32 offset, const uint8* bytes, uint32 len);
    uint32 DirectoryMap(QVDiskFSKey directory);
    QVDiskFSKey LookupFileByDirHandle(uint32 dirMap, const char* name, uint32* freeSlot);
    QVDiskFSKey WriteEntry(QVDiskFSKey directory, const char* name, const void* data, uint32 length, bool isDirectory);
    void FillInfo(const uint8* entry, QVDiskFSKey key, QVDiskFSEntryInfo& info) const;

    void LoadBitmapSector(uint32 sector);
    void FlushBitmapSector();
    bool IsSectorAllocated(uint32 sector);
    void SetSectorBit(uint32 sector, bool free);
    uint32 AllocateSector();
    void AllocateSector(uint32 sector);
    void FreeSector(uint32 sector);
    void EnsureFreeSpace(uint32 sectors);
    void MarkVolumeChanged();
    uint32 ComputeBitmapSectorCount(uint32 sectors) const { return (sectors >> mBitmapShift) + 1; }
    void CheckWritable() const;

    kqrefptr<IQVDiskImage> mpImage;
    uint32 mBitmapStart = 0;
    uint32 mBitmapShift = 10;
    uint32 mTotalSectors = 0;
    uint32 mSectorSize = 128;
    uint32 mSectorShift = 7;
    uint32 mMapEntries = 62;
    bool mbDirty = false;
    bool mbHeaderChanged = false;
    bool mbReadOnly = false;
    bool mbAllowExtend = false;
    bool mbStrictNames = true;
    uint32 mFreeCount = 0;
    uint32 mAllocHint = 1;
    uint8 mHeader[512] = {};
    uint32 mBitmapCacheSector = 0;
    bool mbBitmapDirty = false;
    uint8 mBitmapCache[512] = {};
};

uint32 Log2Size(uint32 size) {
    uint32 shift = 0;
    while ((1u << shift) < size)
        ++shift;
    return shift;
}

void QVDiskFSSDX2::ReadSector(uint32 sector, uint8* buf) {
    if (sector < 1 || sector > mpImage->GetVirtualSectorCount() ||
        mpImage->ReadVirtualSector(sector - 1, buf, mSectorSize) < mSectorSize)
        throw QVDiskFSException(kQVDiskFSError_ReadError);
}

void QVDiskFSSDX2::WriteSector(uint32 sector, const uint8* buf) {
    if (sector < 1 || sector > mpImage->GetVirtualSectorCount() ||
        !mpImage->WriteVirtualSector(sector - 1, buf, mSectorSize))
        throw QVDiskFSException(kQVDiskFSError_WriteError);
}

void QVDiskFSSDX2::Init(IQVDiskImage* image, bool readOnly) {
    if (image->GetVirtualSectorCount() < 3)
        throw QVDiskFSException(kQVDiskFSError_UnsupportedMedia);
    mpImage = image;
    mbReadOnly = readOnly;
    mSectorSize = image->GetSectorSize();
    if (mSectorSize != 128 && mSectorSize != 256 && mSectorSize != 512)
        throw QVDiskFSException(kQVDiskFSError_UnsupportedMedia);
    mSectorShift = Log2Size(mSectorSize);
    mMapEntries = (mSectorSize - 4) / 2;
    mBitmapCacheSector = 0;
    mbBitmapDirty = false;
    mAllocHint = 1;
    memset(mHeader, 0, sizeof mHeader);
    image->ReadVirtualSector(0, mHeader, image->GetSectorSize(0));
    mTotalSectors = Read16(mHeader + 11);
    mFreeCount = Read16(mHeader + 13);
    mBitmapStart = Read16(mHeader + 16);
    mBitmapShift = mSectorShift + 3;
}

void QVDiskFSSDX2::GetInfo(QVDiskFSInfo& info) {
    info.mFSType = mHeader[32] < 0x20 ? "SpartaDOS 1.x" : "SpartaDOS X";
    info.mFreeBlocks = mFreeCount;
    info.mBlockSize = mSectorSize;
}

void QVDiskFSSDX2::CheckWritable() const {
    if (mbReadOnly)
        throw QVDiskFSException(kQVDiskFSError_ReadOnly);
}

// ---- bitmap ----

void QVDiskFSSDX2::FlushBitmapSector() {
    if (mbBitmapDirty && mBitmapCacheSector) {
        WriteSector(mBitmapCacheSector, mBitmapCache);
        mbBitmapDirty = false;
    }
}

void QVDiskFSSDX2::LoadBitmapSector(uint32 sector) {
    if (sector == mBitmapCacheSector)
        return;
    FlushBitmapSector();
    mBitmapCacheSector = 0;
    ReadSector(sector, mBitmapCache);
    mBitmapCacheSector = sector;
}

bool QVDiskFSSDX2::IsSectorAllocated(uint32 sector) {
    LoadBitmapSector(mBitmapStart + (sector >> mBitmapShift));
    return !(mBitmapCache[(sector >> 3) & (mSectorSize - 1)] & (0x80 >> (sector & 7)));
}

void QVDiskFSSDX2::SetSectorBit(uint32 sector, bool free) {
    LoadBitmapSector(mBitmapStart + (sector >> mBitmapShift));
    uint8& b = mBitmapCache[(sector >> 3) & (mSectorSize - 1)];
    const uint8 bit = (uint8)(0x80 >> (sector & 7));
    b = free ? (uint8)(b | bit) : (uint8)(b & ~bit);
    mbBitmapDirty = true;
}

void QVDiskFSSDX2::MarkVolumeChanged() {
    if (!mbHeaderChanged) {
        ++mHeader[38];
        mbHeaderChanged = true;
    }
    mbDirty = true;
}

void QVDiskFSSDX2::FreeSector(uint32 sector) {
    SetSectorBit(sector, true);
    ++mFreeCount;
    MarkVolumeChanged();
}

void QVDiskFSSDX2::AllocateSector(uint32 sector) {
    SetSectorBit(sector, false);
    mAllocHint = sector;
    --mFreeCount;
    MarkVolumeChanged();
}

uint32 QVDiskFSSDX2::AllocateSector() {
    EnsureFreeSpace(1);
    uint32 s = mAllocHint;
    for (uint32 n = 0; n < mTotalSectors; ++n) {
        s = s >= mTotalSectors ? 1 : s + 1;
        if (!IsSectorAllocated(s)) {
            AllocateSector(s);
            return s;
        }
    }
    throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
}

// ---- file handles ----

void QVDiskFSSDX2::OpenFile(FileHandle& h, uint32 mapSector, QVDiskFSKey key) {
    h = FileHandle{};
    if (mapSector || !key) {
        ReadSector(mapSector, h.mMap);
        h.mMapSector = mapSector;
    } else {
        const uint32 map = AllocateSector();
        memset(h.mMap, 0, sizeof h.mMap);
        h.mMapSector = map;
        h.mbMapDirty = true;
        uint8 ref[2];
        Write16(ref, map);
        WriteEntryBytes(key >> 16, (key & 0xFFFF) * kEntrySize + 1, ref, 2);
    }
}

void QVDiskFSSDX2::SeekFile(FileHandle& h, uint32 position, bool allocate) {
    const uint32 index = position >> mSectorShift;
    const uint32 offset = position & (mSectorSize - 1);
    h.mPos = position;
    if (h.mbValid && index == h.mDataIndex && (!allocate || h.mDataSector)) {
        h.mOffset = offset;
        return;
    }

    while (index < h.mMapBase) {
        if (h.mbMapDirty) {
            WriteSector(h.mMapSector, h.mMap);
            h.mbMapDirty = false;
        }
        const uint32 prev = Read16(h.mMap + 2);
        if (!prev)
            throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
        ReadSector(prev, h.mMap);
        h.mMapSector = prev;
        h.mMapBase -= mMapEntries;
    }

    while (index >= h.mMapBase + mMapEntries) {
        if (h.mbMapDirty) {
            WriteSector(h.mMapSector, h.mMap);
            h.mbMapDirty = false;
        }
        const uint32 next = Read16(h.mMap);
        if (next) {
            ReadSector(next, h.mMap);
            h.mMapSector = next;
        } else {
            if (!allocate)
                throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
            const uint32 added = AllocateSector();
            Write16(h.mMap, added);
            WriteSector(h.mMapSector, h.mMap);
            const uint32 old = h.mMapSector;
            memset(h.mMap, 0, sizeof h.mMap);
            Write16(h.mMap + 2, old);
            h.mMapSector = added;
            h.mbMapDirty = true;
        }
        h.mMapBase += mMapEntries;
    }

    uint8* slot = h.mMap + 4 + 2 * (index - h.mMapBase);
    uint32 sector = Read16(slot);
    if (!sector && allocate) {
        if (h.mbDataDirty && h.mbDataLoaded && h.mLoadedSector) {
            WriteSector(h.mLoadedSector, h.mData);
            h.mbDataDirty = false;
        }
        sector = AllocateSector();
        Write16(slot, sector);
        h.mbMapDirty = true;
        memset(h.mData, 0, sizeof h.mData);
        h.mLoadedSector = sector;
        h.mbDataLoaded = true;
        h.mbDataDirty = true;
    }
    h.mDataIndex = index;
    h.mDataSector = sector;
    h.mOffset = offset;
    h.mbValid = true;
}

void QVDiskFSSDX2::LoadDataSector(FileHandle& h) {
    if (h.mbDataLoaded && h.mLoadedSector == h.mDataSector && h.mDataSector)
        return;
    if (h.mbDataDirty && h.mbDataLoaded && h.mLoadedSector) {
        WriteSector(h.mLoadedSector, h.mData);
        h.mbDataDirty = false;
    }
    if (h.mDataSector)
        ReadSector(h.mDataSector, h.mData);
    else
        memset(h.mData, 0, sizeof h.mData);
    h.mLoadedSector = h.mDataSector;
    h.mbDataLoaded = true;
}

void QVDiskFSSDX2::ReadHandle(FileHandle& h, void* buf, uint32 len) {
    uint8* dst = (uint8*)buf;
    while (len) {
        if (!h.mbValid || h.mOffset >= mSectorSize)
            SeekFile(h, h.mPos, false);
        LoadDataSector(h);
        const uint32 n = std::min(len, mSectorSize - h.mOffset);
        memcpy(dst, h.mData + h.mOffset, n);
        dst += n;
        len -= n;
        h.mOffset += n;
        h.mPos += n;
    }
}

void QVDiskFSSDX2::WriteHandle(FileHandle& h, const void* buf, uint32 len) {
    const uint8* src = (const uint8*)buf;
    while (len) {
        if (!h.mbValid || h.mOffset >= mSectorSize || !h.mDataSector)
            SeekFile(h, h.mPos, true);
        LoadDataSector(h);
        const uint32 n = std::min(len, mSectorSize - h.mOffset);
        memcpy(h.mData + h.mOffset, src, n);
        h.mbDataDirty = true;
        src += n;
        len -= n;
        h.mOffset += n;
        h.mPos += n;
        if (h.mPos > h.mHighWater) {
            h.mHighWater = h.mPos;
            h.mbLengthChanged = true;
        }
    }
}

void QVDiskFSSDX2::FlushFile(FileHandle& h) {
    if (h.mbDataDirty && h.mbDataLoaded && h.mLoadedSector) {
        WriteSector(h.mLoadedSector, h.mData);
        h.mbDataDirty = false;
    }
    if (h.mbMapDirty) {
        WriteSector(h.mMapSector, h.mMap);
        h.mbMapDirty = false;
    }
}

// ---- directories ----

uint32 QVDiskFSSDX2::DirectoryMap(QVDiskFSKey directory) {
    if (!directory)
        return Read16(mHeader + 9);
    uint8 entry[kEntrySize];
    ReadEntry(directory >> 16, directory & 0xFFFF, entry);
    return Read16(entry + 1);
}

void QVDiskFSSDX2::ReadEntry(uint32 dirMap, uint32 index, uint8* entry) {
    FileHandle h;
    OpenFile(h, dirMap, 0);
    SeekFile(h, index * kEntrySize, false);
    ReadHandle(h, entry, kEntrySize);
}

void QVDiskFSSDX2::WriteEntryBytes(uint32 dirMap, uint32 offset, const uint8* bytes, uint32 len) {
    FileHandle h;
    OpenFile(h, dirMap, 0);
    SeekFile(h, offset, true);
    WriteHandle(h, bytes, len);
    FlushFile(h);
}

void QVDiskFSSDX2::FillInfo(const uint8* entry, QVDiskFSKey key, QVDiskFSEntryInfo& info) const {
    info.mbIsDirectory = false;
    info.mbDateValid = false;
    info.mDate = KQExpandedDate{};
    const uint8* nameEnd = entry + 14;
    while (nameEnd > entry + 6 && nameEnd[-1] == ' ')
        --nameEnd;
    const uint8* extEnd = entry + 17;
    while (extEnd > entry + 14 && extEnd[-1] == ' ')
        --extEnd;
    info.mFileName.assign((const char*)entry + 6, (size_t)(nameEnd - (entry + 6)));
    if (extEnd > entry + 14) {
        info.mFileName += '.';
        info.mFileName.append((const char*)entry + 14, (size_t)(extEnd - (entry + 14)));
    }
    info.mBytes = Read24(entry + 3);
    info.mSectors = info.mBytes ? ((info.mBytes - 1) >> mSectorShift) + 1 : 0;
    info.mKey = key;
    info.mbIsDirectory = (entry[0] & 0x20) != 0;
    const uint8* d = entry + 17;
    if (d[0] | d[1] | d[2] | d[3] | d[4] | d[5]) {
        info.mbDateValid = true;
        info.mDate.mDay = d[0];
        info.mDate.mMonth = d[1];
        info.mDate.mYear = d[2] + 1900u + (d[2] < 50 ? 100u : 0u);
        info.mDate.mHour = d[3];
        info.mDate.mMinute = d[4];
        info.mDate.mSecond = d[5];
    }
}

QVDiskFSFindHandle QVDiskFSSDX2::FindFirst(QVDiskFSKey directory, QVDiskFSEntryInfo& info) {
    const uint32 dirMap = DirectoryMap(directory);
    FindState* state = new FindState;
    try {
        OpenFile(state->mFile, dirMap, 0);
        uint8 header[kEntrySize];
        ReadHandle(state->mFile, header, kEntrySize);
        state->mOffset = kEntrySize;
        state->mLength = Read24(header + 3);
        state->mKeyBase = dirMap << 16;
        state->mDirMap = dirMap;
        if (FindNext(state, info))
            return state;
    } catch (...) {
        delete state;
        throw;
    }
    delete state;
    return nullptr;
}

bool QVDiskFSSDX2::FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) {
    FindState* state = (FindState*)handle;
    uint8 entry[kEntrySize];
    while (state->mOffset + kEntrySize <= state->mLength) {
        const uint32 offset = state->mOffset;
        state->mOffset += kEntrySize;
        SeekFile(state->mFile, offset, false);
        ReadHandle(state->mFile, entry, kEntrySize);
        if (!entry[0]) {
            state->mOffset = state->mLength;
            break;
        }
        if (entry[0] & 0x08) {
            FillInfo(entry, state->mKeyBase + offset / kEntrySize, info);
            return true;
        }
    }
    return false;
}

void QVDiskFSSDX2::FindEnd(QVDiskFSFindHandle handle) {
    delete (FindState*)handle;
}

void QVDiskFSSDX2::GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) {
    uint8 entry[kEntrySize];
    ReadEntry(key >> 16, key & 0xFFFF, entry);
    FillInfo(entry, key, info);
}

QVDiskFSKey QVDiskFSSDX2::GetParentDirectory(QVDiskFSKey key) {
    const uint32 dirMap = key >> 16;
    uint8 header[kEntrySize];
    ReadEntry(dirMap, 0, header);
    const uint32 parent = Read16(header + 1);
    if (!parent)
        return 0;
    uint8 parentHeader[kEntrySize];
    ReadEntry(parent, 0, parentHeader);
    const uint32 length = Read24(parentHeader + 3);
    FileHandle h;
    OpenFile(h, parent, 0);
    uint8 entry[kEntrySize];
    for (uint32 offset = kEntrySize; offset + kEntrySize <= length; offset += kEntrySize) {
        SeekFile(h, offset, false);
        ReadHandle(h, entry, kEntrySize);
        if (!entry[0])
            break;
        if ((entry[0] & 0x08) && Read16(entry + 1) == dirMap)
            return (parent << 16) + offset / kEntrySize;
    }
    return 0;
}

QVDiskFSKey QVDiskFSSDX2::LookupFileByDirHandle(uint32 dirMap, const char* name, uint32* freeSlot) {
    uint8 wanted[11];
    FormatSDXName(wanted, name);
    if (freeSlot)
        *freeSlot = 0;

    FileHandle h;
    OpenFile(h, dirMap, 0);
    uint8 entry[kEntrySize];
    ReadHandle(h, entry, kEntrySize);
    const uint32 length = Read24(entry + 3);
    for (uint32 offset = kEntrySize; offset + kEntrySize <= length; offset += kEntrySize) {
        SeekFile(h, offset, false);
        ReadHandle(h, entry, kEntrySize);
        if (!(entry[0] & 0x08) && freeSlot && !*freeSlot)
            *freeSlot = offset;
        if (!entry[0])
            break;
        if ((entry[0] & 0x08) && !memcmp(entry + 6, wanted, 11))
            return (dirMap << 16) + offset / kEntrySize;
    }
    return 0;
}

QVDiskFSKey QVDiskFSSDX2::LookupFile(QVDiskFSKey directory, const char* name) {
    if (!IsValidFileName(name))
        return 0;
    return LookupFileByDirHandle(DirectoryMap(directory), name, nullptr);
}

void QVDiskFSSDX2::ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) {
    uint8 entry[kEntrySize];
    ReadEntry(key >> 16, key & 0xFFFF, entry);
    const uint32 length = Read24(entry + 3);
    data.resize(length);
    FileHandle h;
    OpenFile(h, Read16(entry + 1), 0);
    ReadHandle(h, data.data(), length);
}

// ---- names ----

bool QVDiskFSSDX2::IsValidFileName(const char* name) {
    const char* p = name;
    uint32 n = 0;
    while (IsSDXNameChar(*p)) {
        if (++n > 8)
            return false;
        ++p;
    }
    if (!*p)
        return true;
    if (*p != '.')
        return false;
    ++p;
    for (uint32 k = 0; k < 3; ++k) {
        if (!IsSDXExtChar(*p))
            return true;
        ++p;
    }
    return !IsSDXExtChar(*p);
}

// ---- changes ----

QVDiskFSKey QVDiskFSSDX2::WriteEntry(QVDiskFSKey directory, const char* name, const void* data, uint32 length,
                                     bool isDirectory) {
    CheckWritable();
    if (!IsValidFileName(name))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    if (length >= 16777216)
        throw QVDiskFSException(kQVDiskFSError_FileTooLarge);

    const uint32 dirMap = DirectoryMap(directory);
    uint8 dirHeader[kEntrySize];
    if (isDirectory) {
        memcpy(dirHeader, data, kEntrySize);
        Write16(dirHeader + 1, dirMap);
        data = dirHeader;
    }

    uint8 header[kEntrySize];
    ReadEntry(dirMap, 0, header);
    const uint32 dirLength = Read24(header + 3);
    uint32 slot = 0;
    if (LookupFileByDirHandle(dirMap, name, &slot))
        throw QVDiskFSException(kQVDiskFSError_FileExists);

    const uint32 dataSectors = (uint32)(((uint64)length + mSectorSize - 1) >> mSectorShift);
    const uint32 mapSectors = std::max<uint32>(1, (dataSectors + mMapEntries - 1) / mMapEntries);
    uint32 growth = 0;
    if (!slot && (dirLength & (mSectorSize - 1)) + kEntrySize > mSectorSize)
        growth = ((dirLength >> mSectorShift) + 1) % mMapEntries == 0 ? 2 : 1;
    EnsureFreeSpace(dataSectors + mapSectors + growth);

    if (!slot) {
        const uint8 zero[kEntrySize] = {};
        WriteEntryBytes(dirMap, dirLength, zero, kEntrySize);
        Write24(header + 3, dirLength + kEntrySize);
        WriteEntryBytes(dirMap, 0, header, kEntrySize);
        slot = dirLength;
    }

    const QVDiskFSKey key = (dirMap << 16) + slot / kEntrySize;
    FileHandle h;
    OpenFile(h, 0, key);
    const uint32 firstMap = h.mMapSector;
    WriteHandle(h, data, length);
    FlushFile(h);

    uint8 entry[kEntrySize] = {};
    entry[0] = isDirectory ? 0x28 : 0x08;
    Write16(entry + 1, firstMap);
    Write24(entry + 3, length);
    FormatSDXName(entry + 6, name);
    const KQExpandedDate now = KQGetLocalDate(KQGetCurrentDate());
    if (now.mYear) {
        entry[17] = now.mDay;
        entry[18] = now.mMonth;
        entry[19] = (uint8)(now.mYear % 100);
        entry[20] = now.mHour;
        entry[21] = now.mMinute;
        entry[22] = now.mSecond;
    }
    WriteEntryBytes(dirMap, slot, entry, kEntrySize);
    MarkVolumeChanged();
    return key;
}

QVDiskFSKey QVDiskFSSDX2::CreateDir(QVDiskFSKey parent, const char* name) {
    CheckWritable();
    if (!IsValidFileName(name))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    uint8 header[kEntrySize] = {};
    header[0] = 0x28;
    Write24(header + 3, kEntrySize);
    FormatSDXName(header + 6, name);
    return WriteEntry(parent, name, header, kEntrySize, true);
}

void QVDiskFSSDX2::DeleteFile(QVDiskFSKey key) {
    CheckWritable();
    const uint32 dirMap = key >> 16;
    const uint32 index = key & 0xFFFF;
    uint8 entry[kEntrySize];
    ReadEntry(dirMap, index, entry);

    uint32 remaining = (uint32)(((uint64)Read24(entry + 3) + mSectorSize - 1) >> mSectorShift);
    std::vector<uint32> sectors;
    uint8 map[512];
    uint32 mapSector = Read16(entry + 1);
    const uint32 maxMaps = mpImage->GetVirtualSectorCount();
    for (uint32 guard = 0; mapSector && guard < maxMaps; ++guard) {
        ReadSector(mapSector, map);
        sectors.push_back(mapSector);
        for (uint32 i = 0; i < mMapEntries && remaining; ++i, --remaining) {
            const uint32 s = Read16(map + 4 + 2 * i);
            if (s)
                sectors.push_back(s);
        }
        if (!remaining)
            break;
        mapSector = Read16(map);
    }

    std::sort(sectors.begin(), sectors.end());
    if (!sectors.empty() && sectors.front() == 0)
        throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);

    entry[0] = (uint8)((entry[0] & 0xE7) | 0x10);
    Write16(entry + 1, 0);
    WriteEntryBytes(dirMap, index * kEntrySize, entry, kEntrySize);

    for (uint32 s : sectors) {
        if (s > mTotalSectors || !IsSectorAllocated(s))
            throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
        FreeSector(s);
    }
    MarkVolumeChanged();
}

void QVDiskFSSDX2::RenameFile(QVDiskFSKey key, const char* newName) {
    CheckWritable();
    if (!IsValidFileName(newName))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    const uint32 dirMap = key >> 16;
    const QVDiskFSKey existing = LookupFileByDirHandle(dirMap, newName, nullptr);
    if (existing == key)
        return;
    if (existing)
        throw QVDiskFSException(kQVDiskFSError_FileExists);

    uint8 name[11];
    FormatSDXName(name, newName);
    uint8 entry[kEntrySize];
    ReadEntry(dirMap, key & 0xFFFF, entry);
    WriteEntryBytes(dirMap, (key & 0xFFFF) * kEntrySize + 6, name, 11);
    if (entry[0] & 0x20)
        WriteEntryBytes(Read16(entry + 1), 6, name, 11);
    MarkVolumeChanged();
}

void QVDiskFSSDX2::SetFileTimestamp(QVDiskFSKey key, const KQExpandedDate& date) {
    CheckWritable();
    const uint8 stamp[6] = {date.mDay, date.mMonth, (uint8)(date.mYear % 100), date.mHour, date.mMinute, date.mSecond};
    uint8 entry[kEntrySize];
    ReadEntry(key >> 16, key & 0xFFFF, entry);
    if (!memcmp(entry + 17, stamp, 6))
        return;
    WriteEntryBytes(key >> 16, (key & 0xFFFF) * kEntrySize + 17, stamp, 6);
    MarkVolumeChanged();
}

void QVDiskFSSDX2::Flush() {
    if (!mbDirty || mbReadOnly)
        return;
    FlushBitmapSector();
    if (mbHeaderChanged) {
        Write16(mHeader + 13, mFreeCount);
        if (!mpImage->WriteVirtualSector(0, mHeader, mpImage->GetSectorSize(0)))
            throw QVDiskFSException(kQVDiskFSError_WriteError);
    }
    mbDirty = false;
    mbHeaderChanged = false;
}

// ---- validation ----

bool QVDiskFSSDX2::Validate(QVDiskFSValidationReport& report) {
    bool lastSectorUsable = false;
    return Validate(report, lastSectorUsable);
}

bool QVDiskFSSDX2::Validate(QVDiskFSValidationReport& report, bool& lastSectorUsable) {
    report = QVDiskFSValidationReport{};
    lastSectorUsable = false;

    const uint32 bootSectors = mSectorSize <= 256 ? 3 : 1;
    const uint32 bitmapCount = mHeader[15];
    if (mBitmapStart <= bootSectors || mTotalSectors < mBitmapStart ||
        mTotalSectors - mBitmapStart + 1 < bitmapCount || mpImage->GetVirtualSectorCount() < mTotalSectors) {
        report.mbMetadataCorrupted = true;
        return false;
    }

    for (uint32 k = 0; k < bitmapCount; ++k) {
        if (!IsSectorAllocated(mBitmapStart + k)) {
            report.mbBitmapIncorrect = true;
            break;
        }
    }
    if (!report.mbBitmapIncorrect) {
        uint32 free = 0;
        for (uint32 s = 1; s <= mTotalSectors; ++s)
            free += IsSectorAllocated(s) ? 0 : 1;
        if (free != mFreeCount)
            report.mbBitmapIncorrect = true;
    }

    std::vector<uint8> used(mTotalSectors + 1, 0);
    used[0] = 1;
    for (uint32 s = 1; s <= bootSectors; ++s)
        used[s] = 1;
    for (uint32 k = 0; k < bitmapCount; ++k)
        used[mBitmapStart + k] = 1;

    struct WorkItem {
        uint32 mMap;
        uint32 mParent;
        bool mbDirectory;
    };
    std::vector<WorkItem> work{{Read16(mHeader + 9), 0, true}};
    std::vector<uint32> dataSectors;
    std::vector<uint8> dirBytes;
    uint8 map[512];
    const auto broken = [&report] {
        report.mbBrokenFiles = true;
        return false;
    };
    const auto claim = [&used, this](uint32 s) {
        if (!s || s > mTotalSectors || used[s])
            return false;
        used[s] = 1;
        return true;
    };

    while (!work.empty()) {
        const WorkItem item = work.back();
        work.pop_back();
        if (!item.mMap) {
            if (item.mbDirectory)
                return broken();
            continue;
        }
        if (item.mMap > mTotalSectors)
            return broken();

        // The map chain and its data sector numbers, in file order.
        dataSectors.clear();
        std::vector<uint32> maps;
        uint32 prev = 0;
        for (uint32 m = item.mMap; m;) {
            if (!claim(m))
                return broken();
            ReadSector(m, map);
            if (Read16(map + 2) != prev)
                return broken();
            maps.push_back(m);
            for (uint32 i = 0; i < mMapEntries; ++i)
                dataSectors.push_back(Read16(map + 4 + 2 * i));
            prev = m;
            m = Read16(map);
            if (m > mTotalSectors)
                return broken();
        }

        if (!item.mbDirectory) {
            for (uint32 s : dataSectors) {
                if (s && !claim(s))
                    return broken();
            }
            continue;
        }

        // A directory: its length comes from the header in the first data sector.
        if (dataSectors.empty() || !dataSectors[0] || dataSectors[0] > mTotalSectors)
            return broken();
        uint8 first[512];
        ReadSector(dataSectors[0], first);
        const uint32 length = Read24(first + 3);
        const uint32 needed = (uint32)(((uint64)length + mSectorSize - 1) >> mSectorShift);
        if (needed > dataSectors.size() || (needed + mMapEntries - 1) / mMapEntries < maps.size())
            return broken();
        dirBytes.resize((size_t)needed * mSectorSize);
        for (uint32 i = 0; i < needed; ++i) {
            if (!claim(dataSectors[i]))
                return broken();
            ReadSector(dataSectors[i], dirBytes.data() + (size_t)i * mSectorSize);
        }
        dirBytes.resize(length);

        if (length < kEntrySize || length % kEntrySize || Read16(dirBytes.data() + 1) != item.mParent)
            return broken();
        for (uint32 offset = kEntrySize; offset + kEntrySize <= length; offset += kEntrySize) {
            const uint8* e = dirBytes.data() + offset;
            const uint8 flags = e[0];
            if (!flags)
                break;
            if (flags & 0x08) {
                if (flags & 0x10)
                    return broken();
                if (flags & 0x80)
                    report.mbOpenWriteFiles = true;
                const uint32 entryMap = Read16(e + 1);
                if (entryMap > mTotalSectors)
                    return broken();
                work.push_back({entryMap, item.mMap, (flags & 0x20) != 0});
            } else if (!(flags & 0x10)) {
                return broken();
            }
        }
    }

    if (mHeader[32] == 0x11) {
        const uint32 reserved = mHeader[37];
        if (mTotalSectors < bootSectors + reserved) {
            report.mbMetadataCorrupted = true;
            return false;
        }
        for (uint32 s = bootSectors + 1; s <= bootSectors + reserved; ++s) {
            if (!claim(s))
                return broken();
        }
    }

    uint32 unused = 0;
    for (uint32 s = 1; s <= mTotalSectors; ++s)
        unused += used[s] ? 0 : 1;
    lastSectorUsable = true;
    if (unused != mFreeCount && !used[mTotalSectors] && IsSectorAllocated(mTotalSectors)) {
        used[mTotalSectors] = 1;
        --unused;
        lastSectorUsable = false;
    }
    if (unused != mFreeCount) {
        if (unused > mFreeCount)
            report.mbBitmapIncorrectLostSectorsOnly = true;
        else
            report.mbBitmapIncorrect = true;
    }

    for (uint32 s = 1; s <= mTotalSectors; ++s) {
        const bool allocated = IsSectorAllocated(s);
        if (allocated != (used[s] != 0)) {
            if (used[s])
                report.mbBitmapIncorrect = true;
            else
                report.mbBitmapIncorrectLostSectorsOnly = true;
            break;
        }
    }

    return !(report.mbBitmapIncorrect || report.mbBitmapIncorrectLostSectorsOnly || report.mbBrokenFiles ||
             report.mbOpenWriteFiles || report.mbMetadataCorrupted);
}

// ---- format and growth ----

void QVDiskFSSDX2::InitNew(IQVDiskImage* image, const char* volumeName) {
    mpImage = image;
    mbDirty = true;
    mbReadOnly = false;
    mbHeaderChanged = true;
    mBitmapCacheSector = 0;
    mbBitmapDirty = false;
    mAllocHint = 1;

    const QVDiskGeometryInfo geometry = image->GetGeometry();
    mSectorSize = image->GetSectorSize();
    if (mSectorSize != 128 && mSectorSize != 256 && mSectorSize != 512)
        throw QVDiskFSException(kQVDiskFSError_UnsupportedMedia);
    mTotalSectors = image->GetVirtualSectorCount();
    // The header's sector counts are 16-bit.
    if (mTotalSectors > 65535 || mTotalSectors < 8)
        throw QVDiskFSException(kQVDiskFSError_UnsupportedMedia);
    mSectorShift = Log2Size(mSectorSize);
    mMapEntries = (mSectorSize - 4) / 2;
    mBitmapShift = mSectorShift + 3;
    const uint32 bitmapCount = ComputeBitmapSectorCount(mTotalSectors);
    mBitmapStart = mSectorSize < 512 ? 4 : 2;
    const uint32 root = mBitmapStart + bitmapCount;
    if (root + 1 > mTotalSectors)
        throw QVDiskFSException(kQVDiskFSError_UnsupportedMedia);

    memset(mHeader, 0, sizeof mHeader);
    memcpy(mHeader, kQVSDFSBootSector0, 128);
    mHeader[1] = mSectorSize < 512 ? 3 : 1;
    Write16(mHeader + 9, root);
    Write16(mHeader + 11, mTotalSectors);
    Write16(mHeader + 13, 0);
    mHeader[15] = (uint8)bitmapCount;
    Write16(mHeader + 16, mBitmapStart);
    mHeader[30] = geometry.mTrackCount;
    mHeader[31] = mSectorSize < 512 ? (uint8)mSectorSize : 1;
    Write16(mHeader + 33, mSectorSize);
    Write16(mHeader + 35, mMapEntries);
    if (mSectorSize == 512) {
        static const uint8 kBoot512[7] = {0x00, 0x04, 0xE0, 0x07, 0x4C, 0x40, 0x04};
        memcpy(mHeader + 2, kBoot512, 7);
    }

    memset(mHeader + 22, ' ', 8);
    uint32 kept = 0;
    if (volumeName) {
        for (const char* p = volumeName; *p && *p != '.' && kept < 8; ++p) {
            const char c = UpperSDX(*p);
            if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                mHeader[22 + kept++] = (uint8)c;
        }
    }
    if (!kept)
        memcpy(mHeader + 22, "NEWDISK ", 8);

    uint64 x = KQGetCurrentDate().mTicks;
    if (volumeName)
        x += KQHashString32(volumeName);
    const uint32 sum = (uint32)(x & 0xFFFF) + (uint32)((x >> 16) & 0xFFFF) + (uint32)((x >> 32) & 0xFFFF) +
                       (uint32)(x >> 48);
    mHeader[38] = (uint8)(sum >> 8);
    mHeader[39] = 0;

    uint8 buf[512] = {};
    memcpy(buf, kQVSDFSBootSector1, 128);
    image->WriteVirtualSector(1, buf, image->GetSectorSize(1));
    memset(buf, 0, sizeof buf);
    for (uint32 k = 0; k < bitmapCount; ++k)
        WriteSector(mBitmapStart + k, buf);

    mFreeCount = 0;
    for (uint32 s = root + 2; s <= mTotalSectors; ++s)
        FreeSector(s);
    mbHeaderChanged = true;

    memset(buf, 0, sizeof buf);
    Write16(buf + 4, root + 1);
    WriteSector(root, buf);
    memset(buf, 0, sizeof buf);
    buf[0] = 0x28;
    Write24(buf + 3, kEntrySize);
    memcpy(buf + 6, "MAIN       ", 11);
    WriteSector(root + 1, buf);
}

void QVDiskFSSDX2::EnsureFreeSpace(uint32 sectors) {
    if (mFreeCount >= sectors)
        return;
    IQVEditableDiskImage* editable = (IQVEditableDiskImage*)mpImage->AsInterface(IQVEditableDiskImage::kTypeID);
    if (!mbAllowExtend || !editable || mpImage->IsDynamic())
        throw QVDiskFSException(kQVDiskFSError_DiskFull);

    // The header's counts are 16-bit: growth stops at 65,535 sectors.
    const uint32 oldTotal = mTotalSectors;
    const uint64 needed = (uint64)oldTotal - mFreeCount + sectors;
    uint64 total = std::max<uint64>(std::min<uint64>(oldTotal + oldTotal / 5, 65535), needed);
    const uint32 oldBitmapCount = mHeader[15];
    uint64 bitmapCount = (total >> mBitmapShift) + 1;
    const bool moveBitmap = bitmapCount > oldBitmapCount;
    if (moveBitmap) {
        while (total < oldTotal + (total >> mBitmapShift) + 1)
            ++total;
        bitmapCount = (total >> mBitmapShift) + 1;
    }
    if (total > 65535)
        throw QVDiskFSException(kQVDiskFSError_DiskFull);

    Flush();
    QVDiskFSValidationReport report;
    bool lastSectorUsable = false;
    if (!Validate(report, lastSectorUsable))
        throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);

    editable->Resize((uint32)total);
    mTotalSectors = (uint32)total;

    if (moveBitmap) {
        for (uint32 k = 0; k < oldBitmapCount; ++k) {
            LoadBitmapSector(mBitmapStart + k);
            mBitmapCacheSector = oldTotal + 1 + k;
            mbBitmapDirty = true;
        }
        FlushBitmapSector();
        const uint32 oldStart = mBitmapStart;
        mBitmapStart = oldTotal + 1;
        Write16(mHeader + 16, mBitmapStart);
        // Fresh bitmap sectors beyond the copied ones start all "in use".
        uint8 zero[512] = {};
        for (uint32 k = oldBitmapCount; k < bitmapCount; ++k)
            WriteSector(mBitmapStart + k, zero);
        for (uint32 k = 0; k < oldBitmapCount; ++k)
            FreeSector(oldStart + k);
        for (uint32 k = 0; k < bitmapCount; ++k) {
            if (!IsSectorAllocated(mBitmapStart + k))
                AllocateSector(mBitmapStart + k);
        }
    }
    const uint32 firstNew = moveBitmap ? oldTotal + 1 + (uint32)bitmapCount : oldTotal + 1;
    for (uint32 s = firstNew; s <= mTotalSectors; ++s) {
        if (IsSectorAllocated(s))
            FreeSector(s);
    }
    if (!lastSectorUsable && IsSectorAllocated(oldTotal))
        FreeSector(oldTotal);

    if (mHeader[32] <= 0x20) {
        mHeader[32] = 0x21;
        mHeader[37] = 1;
    }
    const QVDiskGeometryInfo geometry = mpImage->GetGeometry();
    Write16(mHeader + 11, mTotalSectors);
    mHeader[15] = (uint8)bitmapCount;
    mHeader[30] = geometry.mTrackCount;
    mHeader[31] = mSectorSize < 512 ? (uint8)mSectorSize : 1;
    Write16(mHeader + 33, mSectorSize);
    Write16(mHeader + 35, mMapEntries);
    MarkVolumeChanged();

    Flush();
    if (!Validate(report, lastSectorUsable))
        throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
}

template<class Fn>
IQVDiskFS* CreateSDX2(Fn&& init) {
    QVDiskFSSDX2* fs = new QVDiskFSSDX2;
    try {
        init(*fs);
    } catch (...) {
        delete fs;
        throw;
    }
    return fs;
}

}  // namespace diskfssdx2

IQVDiskFS* QVDiskMountImageSDX2(IQVDiskImage* image, bool readOnly) {
    return diskfssdx2::CreateSDX2([&](diskfssdx2::QVDiskFSSDX2& fs) { fs.Init(image, readOnly); });
}

IQVDiskFS* QVDiskFormatImageSDX2(IQVDiskImage* image, const char* volumeName) {
    return diskfssdx2::CreateSDX2([&](diskfssdx2::QVDiskFSSDX2& fs) { fs.InitNew(image, volumeName); });
}
