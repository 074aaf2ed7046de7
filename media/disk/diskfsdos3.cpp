// The Atari DOS 3 file system: 1,024-byte blocks of eight sectors from sector 25, chained
// through a one-sector allocation table at sector 24, and 63 directory entries in sectors
// 16-23 (the first 16 bytes of sector 16 are the volume header).
//
// Data sectors go to the image at once; the directory and the table are written at Flush.
#include <media/disk/diskfs.h>
#include <media/disk/diskfsutil.h>
#include <media/disk/diskimage.h>

#include <base/refcount.h>

#include <cstring>
#include <strings.h>
#include <vector>

namespace diskfsdos3 {

constexpr uint32 kDirEntries = 63;
constexpr uint32 kDirSector = 16;
constexpr uint32 kTableSector = 24;
constexpr uint32 kFirstDataSector = 25;
constexpr uint32 kBlockSize = 1024;
// The size field is two bytes, so 65,535 is the largest length WriteFile can record. Such a file
// takes 64 blocks.
constexpr uint32 kMaxFileSize = 65535;
// Both markers lie above the highest block number, 126, so a table byte can be a link or a marker
// but not both.
constexpr uint8 kChainEnd = 0xFD;
constexpr uint8 kBlockFree = 0xFE;
// Set while the entry names an existing file. DeleteFile clears it but leaves the flag byte
// nonzero, because a zero flag byte marks the end of the directory.
constexpr uint8 kFlagLive = 0x40;

const uint8 kDOS3BootBytes[10] = {0x01, 0x09, 0x00, 0x32, 0x06, 0x32, 0xA2, 0x00, 0x38, 0x60};

bool IsDOS3NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Works on in-memory copies of the directory and the table, loaded by Init or blanked by InitNew,
// one of which must run before anything else. A file's key is its mDir index plus one, which
// leaves 0 for the root directory and for "not found".
class QVDiskFSDOS3 final : public IQVDiskFS {
public:
    void Init(IQVDiskImage* image, bool readOnly);
    void InitNew(IQVDiskImage* image);

    void GetInfo(QVDiskFSInfo& info) override;
    bool IsReadOnly() const override { return mbReadOnly; }
    void SetReadOnly(bool readOnly) override { mbReadOnly = readOnly; }
    void SetAllowExtend(bool) override {}
    void SetStrictNameChecking(bool strict) override { mbStrictNames = strict; }
    bool Validate(QVDiskFSValidationReport& report) override;
    void Flush() override;

    QVDiskFSFindHandle FindFirst(QVDiskFSKey directory, QVDiskFSEntryInfo& info) override;
    bool FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) override;
    void FindEnd(QVDiskFSFindHandle handle) override;

    void GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) override;
    QVDiskFSKey GetParentDirectory(QVDiskFSKey) override { return 0; }
    QVDiskFSKey LookupFile(QVDiskFSKey directory, const char* name) override;

    void DeleteFile(QVDiskFSKey key) override;
    void ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) override;
    QVDiskFSKey WriteFile(QVDiskFSKey directory, const char* name, const void* data, uint32 length) override;
    void RenameFile(QVDiskFSKey key, const char* newName) override;
    void SetFileTimestamp(QVDiskFSKey, const KQExpandedDate&) override {}
    QVDiskFSKey CreateDir(QVDiskFSKey parent, const char* name) override;

private:
    // Mirrors a 16-byte directory slot: flags in byte 0, name in 1-8, extension in 9-11, block
    // count in 12, first block in 13 and size in 14-15, low byte first. The slot has no room for a
    // date, so SetFileTimestamp does nothing.
    struct DirEnt {
        uint8 mFlags = 0;
        uint8 mBlockCount = 0;
        uint8 mFirstBlock = 0;
        uint32 mSize = 0;
        // Eight characters, a dot, three more and the terminator.
        char mName[13] = {};
    };

    void CheckGeometry(uint32 sectorSize, uint32 count, bool formatting);
    void ReadSectorChecked(uint32 sector);
    void WriteSectorData(uint32 sector, const uint8* data, uint32 len);
    DirEnt& GetEntry(QVDiskFSKey key);
    uint32 EndOfDirectory() const;
    int FindLive(const char* name) const;
    // The file's blocks in chain order; a bad or repeated block is a damaged file system.
    void CollectChain(const DirEnt& e, std::vector<uint8>& blocks) const;
    void FillInfo(uint32 index, QVDiskFSEntryInfo& info) const;
    static bool IsValidFileName(const char* name);
    static void WriteFileName(DirEnt& e, const char* name);
    void CheckWritable() const;

    kqrefptr<IQVDiskImage> mpImage;
    uint32 mSectorSize = 128;
    uint32 mBlockCount = 0;
    // Set when mDir or mTable differs from what is on the image; Flush does nothing without it.
    bool mbDirty = false;
    bool mbReadOnly = false;
    bool mbStrictNames = true;
    DirEnt mDir[kDirEntries];
    // One byte per block: the number of the next block in the chain, kChainEnd or kBlockFree. At
    // most the first 127 bytes describe real blocks.
    uint8 mTable[128] = {};
    // Scratch for sector reads, large enough for a 256-byte sector. The next read overwrites it,
    // so callers copy out what they need first.
    uint8 mSectorBuf[256] = {};
};

// Must run before any sector access, since it sets the sector size and block count the other
// methods rely on. A 256-byte sector size is accepted for mounting but not for formatting.
void QVDiskFSDOS3::CheckGeometry(uint32 sectorSize, uint32 count, bool formatting) {
    if (sectorSize != 128 && (formatting || sectorSize != 256))
        throw KQException("Unsupported sector size for DOS 3.x image: %d bytes.", (int)sectorSize);
    if (count != 720 && count != 1040)
        throw KQException("Unsupported disk size for DOS 3.x image: %u sectors.", count);
    mSectorSize = sectorSize;
    // The 24 sectors before the data area are not counted: 720 sectors give 87 blocks and 1,040
    // give 127. Both fit the 128-byte table and the 128-element seen arrays.
    mBlockCount = (count - 24) / 8;
}

// Sector numbers here count from 1 and the image's from 0, hence the subtraction. A short read
// counts as a damaged file system.
void QVDiskFSDOS3::ReadSectorChecked(uint32 sector) {
    if (mpImage->ReadVirtualSector(sector - 1, mSectorBuf, mSectorSize) != mSectorSize)
        throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
}

// Pads the data with zeros to a whole sector, so the short tail of a file leaves no stale bytes
// behind it. len must not exceed the sector size; callers pass at most 128.
void QVDiskFSDOS3::WriteSectorData(uint32 sector, const uint8* data, uint32 len) {
    uint8 buf[256] = {};
    memcpy(buf, data, len);
    mpImage->WriteVirtualSector(sector - 1, buf, mSectorSize);
}

void QVDiskFSDOS3::Init(IQVDiskImage* image, bool readOnly) {
    mpImage = image;
    mbDirty = false;
    mbReadOnly = readOnly;
    CheckGeometry(image->GetSectorSize(), image->GetVirtualSectorCount(), false);

    memset(mSectorBuf, 0, sizeof mSectorBuf);
    image->ReadVirtualSector(kTableSector - 1, mSectorBuf, mSectorSize);
    memcpy(mTable, mSectorBuf, 128);

    // Reads each directory sector once, when its first needed slot comes up: i = 0 is slot 1 of
    // sector 16, i = 7 is slot 0 of sector 17, and i = 62 is slot 7 of sector 23.
    for (uint32 i = 0; i < kDirEntries; ++i) {
        const uint32 slot = i + 1;  // the volume header takes the first slot
        if (slot % 8 == 0 || i == 0) {
            memset(mSectorBuf, 0, sizeof mSectorBuf);
            image->ReadVirtualSector(kDirSector - 1 + slot / 8, mSectorBuf, mSectorSize);
        }
        const uint8* raw = mSectorBuf + (slot % 8) * 16;
        // A zero flag byte ends the directory, and the remaining entries keep their defaults.
        if (!raw[0])
            break;
        DirEnt& e = mDir[i];
        e.mFlags = raw[0];
        e.mBlockCount = raw[12];
        e.mFirstBlock = raw[13];
        QVDiskFSJoinName83(raw + 1, raw + 9, e.mName);

        // The size field holds the low 16 bits; byte 12 is the block count, whose bits 6-7
        // older writers also used as size bits 16-17. The block count decides where it can.
        const uint32 low = raw[14] | (raw[15] << 8);
        const uint32 blocks = raw[12];
        // Fallback for when no candidate below fits the block count. An empty file ends up here:
        // one block and low = 0 give size 0.
        e.mSize = low + ((uint32)(raw[12] >> 6) << 16);
        // Tries each value of bits 16-17 and takes the size that needs exactly this many blocks.
        // With 64 blocks and low = 65,000, k = 0 fits between 64,513 and 65,536, whereas the
        // fallback would give 130,536. Candidates lie 65,536 apart and the window is 1,024 wide,
        // so no more than one can match.
        for (uint32 k = 0; k < 4; ++k) {
            const uint32 size = low + (k << 16);
            if (blocks && size > (blocks - 1) * kBlockSize && size <= blocks * kBlockSize) {
                e.mSize = size;
                break;
            }
        }
    }
}

void QVDiskFSDOS3::InitNew(IQVDiskImage* image) {
    mpImage = image;
    CheckGeometry(image->GetSectorSize(), image->GetVirtualSectorCount(), true);

    for (DirEnt& e : mDir)
        e = DirEnt();
    memset(mTable, 0, sizeof mTable);
    // Bytes past the last real block stay zero; the rest become free.
    memset(mTable, kBlockFree, mBlockCount);

    uint8 boot[128] = {};
    memcpy(boot, kDOS3BootBytes, sizeof kDOS3BootBytes);
    WriteSectorData(1, boot, 128);
    memset(boot, 0, sizeof boot);
    for (uint32 sector = 2; sector <= 9; ++sector)
        WriteSectorData(sector, boot, 128);

    // The empty directory and table exist only in memory until Flush writes them.
    mbDirty = true;
    mbReadOnly = false;
}

// Counts from the in-memory table, so writes and deletions that are not yet flushed are included.
void QVDiskFSDOS3::GetInfo(QVDiskFSInfo& info) {
    info.mFSType = "Atari DOS 3";
    info.mBlockSize = kBlockSize;
    info.mFreeBlocks = 0;
    for (uint32 i = 0; i < mBlockCount; ++i)
        info.mFreeBlocks += mTable[i] == kBlockFree;
}

// Returns the index of the first never-used entry. Deleted entries have nonzero flags and are
// stepped over; WriteFile fills the lowest slot that is not live, so new files leave no gap.
uint32 QVDiskFSDOS3::EndOfDirectory() const {
    uint32 i = 0;
    while (i < kDirEntries && mDir[i].mFlags)
        ++i;
    return i;
}

// Checks the range of the key, not whether the entry is live. Key 0, the root, throws.
QVDiskFSDOS3::DirEnt& QVDiskFSDOS3::GetEntry(QVDiskFSKey key) {
    if (key < 1 || key > kDirEntries)
        throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
    return mDir[key - 1];
}

void QVDiskFSDOS3::FillInfo(uint32 index, QVDiskFSEntryInfo& info) const {
    const DirEnt& e = mDir[index];
    info = {};
    info.mFileName = e.mName;
    // Taken from the stored block count, not the length, so an empty file still shows eight
    // sectors.
    info.mSectors = e.mBlockCount * 8u;
    info.mBytes = e.mSize;
    info.mKey = index + 1;
}

QVDiskFSFindHandle QVDiskFSDOS3::FindFirst(QVDiskFSKey directory, QVDiskFSEntryInfo& info) {
    if (directory != 0)
        return nullptr;
    uint32* index = new uint32(0);
    // Wraps to the largest uint32, so that the first increment in FindNext lands on entry 0.
    --*index;
    if (!FindNext(index, info)) {
        delete index;
        return nullptr;
    }
    // The handle is a heap-allocated index that the caller must release through FindEnd. When
    // nothing is found it is already freed and null is returned.
    return index;
}

bool QVDiskFSDOS3::FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) {
    uint32& index = *(uint32*)handle;
    const uint32 end = EndOfDirectory();
    while (++index < end) {
        if (mDir[index].mFlags & kFlagLive) {
            FillInfo(index, info);
            return true;
        }
    }
    // Parks the index at the end, so calling again after the last file returns false again.
    index = end;
    return false;
}

void QVDiskFSDOS3::FindEnd(QVDiskFSFindHandle handle) {
    delete (uint32*)handle;
}

void QVDiskFSDOS3::GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) {
    // Called for its range check alone; it throws before FillInfo can index outside mDir.
    GetEntry(key);
    FillInfo(key - 1, info);
}

int QVDiskFSDOS3::FindLive(const char* name) const {
    // "NAME." is stored as "NAME".
    size_t length = strlen(name);
    if (length && name[length - 1] == '.')
        --length;
    // Lengths are compared first because strncasecmp alone would let "GAME" match "GAMES". Case is
    // ignored.
    for (uint32 i = 0; i < kDirEntries; ++i) {
        if ((mDir[i].mFlags & kFlagLive) && strlen(mDir[i].mName) == length && !strncasecmp(mDir[i].mName, name, length))
            return (int)i;
    }
    return -1;
}

QVDiskFSKey QVDiskFSDOS3::LookupFile(QVDiskFSKey directory, const char* name) {
    if (directory != 0)
        return 0;
    // A miss is -1, which becomes key 0.
    return (QVDiskFSKey)(FindLive(name) + 1);
}

// Follows the table from the first block. With mFirstBlock = 5, mTable[5] = 9 and mTable[9] =
// kChainEnd, the result is 5, 9.
void QVDiskFSDOS3::CollectChain(const DirEnt& e, std::vector<uint8>& blocks) const {
    blocks.clear();
    bool seen[128] = {};
    uint32 block = e.mFirstBlock;
    for (;;) {
        // The range test comes first because it guards the index into seen. It also catches a
        // chain that runs into a free block, as 0xFE is beyond any block count, and the seen test
        // stops a loop.
        if (block >= mBlockCount || seen[block])
            throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
        seen[block] = true;
        blocks.push_back((uint8)block);
        const uint8 next = mTable[block];
        if (next == kChainEnd)
            return;
        block = next;
    }
}

void QVDiskFSDOS3::ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) {
    const DirEnt& e = GetEntry(key);
    std::vector<uint8> blocks;
    // Runs before data is cleared, so a damaged chain throws with the caller's buffer untouched.
    CollectChain(e, blocks);

    data.clear();
    uint32 remaining = e.mSize;
    for (uint8 block : blocks) {
        for (uint32 s = 0; s < 8 && remaining; ++s) {
            // Block 0 starts at sector 25 and block 86 at sector 713, ending at 720, the last
            // sector of the smaller disk.
            ReadSectorChecked(kFirstDataSector + block * 8 + s);
            // A sector carries 128 bytes of file data even when the image's sectors are 256 bytes
            // long.
            const uint32 n = std::min<uint32>(remaining, 128);
            data.insert(data.end(), mSectorBuf, mSectorBuf + n);
            remaining -= n;
        }
    }
}

// Accepts a letter followed by up to seven letters or digits, then optionally a dot and up to
// three more. A ninth character fails because the loop stops at eight and what follows is neither
// a dot nor the terminator. "NAME." passes.
bool QVDiskFSDOS3::IsValidFileName(const char* name) {
    const char* p = name;
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')))
        return false;
    uint32 n = 0;
    while (IsDOS3NameChar(*p) && n < 8) {
        ++p;
        ++n;
    }
    if (*p == '.') {
        ++p;
        n = 0;
        while (IsDOS3NameChar(*p) && n < 3) {
            ++p;
            ++n;
        }
    }
    return *p == 0;
}

// Expects a name that IsValidFileName has accepted, which is at most 12 characters long. Letters
// are stored in upper case.
void QVDiskFSDOS3::WriteFileName(DirEnt& e, const char* name) {
    size_t i = 0;
    for (; name[i] && i < 12; ++i)
        e.mName[i] = (name[i] >= 'a' && name[i] <= 'z') ? (char)(name[i] - 32) : name[i];
    e.mName[i] = 0;
    // "NAME." keeps no dot: the listing shows a blank extension without one.
    if (i && e.mName[i - 1] == '.')
        e.mName[i - 1] = 0;
}

void QVDiskFSDOS3::CheckWritable() const {
    if (mbReadOnly)
        throw QVDiskFSException(kQVDiskFSError_ReadOnly);
}

// Each refusal below comes before the first change to the table, so a rejected file leaves
// directory, table and image as they were.
QVDiskFSKey QVDiskFSDOS3::WriteFile(QVDiskFSKey, const char* name, const void* data, uint32 length) {
    CheckWritable();
    if (length > kMaxFileSize)
        throw QVDiskFSException(kQVDiskFSError_FileTooLarge);
    if (!IsValidFileName(name))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    if (FindLive(name) >= 0)
        throw QVDiskFSException(kQVDiskFSError_FileExists);

    // Takes the first slot that is not live, which may be a deleted entry or the end of the
    // directory.
    uint32 slot = 0;
    while (slot < kDirEntries && (mDir[slot].mFlags & kFlagLive))
        ++slot;
    if (slot == kDirEntries)
        throw QVDiskFSException(kQVDiskFSError_DirectoryFull);

    // Rounds up: 1,024 bytes take one block and 1,025 take two. An empty file still gets one,
    // since an entry needs a first block to start its chain.
    const uint32 needed = length ? (length + kBlockSize - 1) / kBlockSize : 1;
    std::vector<uint8> blocks;
    for (uint32 b = 0; b < mBlockCount && blocks.size() < needed; ++b) {
        if (mTable[b] == kBlockFree)
            blocks.push_back((uint8)b);
    }
    if (blocks.size() < needed)
        throw QVDiskFSException(kQVDiskFSError_DiskFull);

    // Links each block to the next one picked: blocks 3, 4 and 8 give mTable[3] = 4, mTable[4] = 8
    // and mTable[8] = kChainEnd.
    for (size_t i = 0; i < blocks.size(); ++i)
        mTable[blocks[i]] = i + 1 < blocks.size() ? blocks[i + 1] : kChainEnd;

    const uint8* src = (const uint8*)data;
    uint32 offset = 0;
    for (uint8 block : blocks) {
        // Stops at the end of the data, so unused sectors in the last block keep their old
        // contents. An empty file writes no sectors.
        for (uint32 s = 0; s < 8 && offset < length; ++s) {
            const uint32 n = std::min<uint32>(length - offset, 128);
            WriteSectorData(kFirstDataSector + block * 8 + s, src + offset, n);
            offset += n;
        }
    }

    DirEnt& e = mDir[slot];
    // Clears what a deleted file left in the slot.
    e = DirEnt();
    e.mFlags = 0xC0;
    e.mSize = length;
    e.mFirstBlock = blocks[0];
    e.mBlockCount = (uint8)blocks.size();
    WriteFileName(e, name);
    mbDirty = true;
    return slot + 1;
}

void QVDiskFSDOS3::DeleteFile(QVDiskFSKey key) {
    CheckWritable();
    DirEnt& e = GetEntry(key);
    // A second delete must not follow the old chain, whose blocks may belong to another file by
    // now.
    if (!(e.mFlags & kFlagLive))
        return;
    std::vector<uint8> blocks;
    // The whole chain is collected before any block is freed, so a damaged one throws with the
    // table unchanged.
    CollectChain(e, blocks);
    for (uint8 b : blocks)
        mTable[b] = kBlockFree;
    // Turns 0xC0 into 0x82: no longer live, yet nonzero, so directory scans continue past it.
    e.mFlags = (uint8)((e.mFlags & ~kFlagLive) | 0x02);
    mbDirty = true;
}

void QVDiskFSDOS3::RenameFile(QVDiskFSKey key, const char* newName) {
    CheckWritable();
    DirEnt& e = GetEntry(key);
    if (!IsValidFileName(newName))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    const int other = FindLive(newName);
    if (other >= 0 && (uint32)other != key - 1)
        throw QVDiskFSException(kQVDiskFSError_FileExists);
    // The new name already matches this entry, apart from case or a trailing dot, so nothing is
    // marked dirty. A miss of -1 converts to the largest uint32 and cannot equal key - 1.
    if ((uint32)other == key - 1)
        return;
    WriteFileName(e, newName);
    mbDirty = true;
}

QVDiskFSKey QVDiskFSDOS3::CreateDir(QVDiskFSKey, const char*) {
    throw QVDiskFSException(kQVDiskFSError_NotSupported);
}

bool QVDiskFSDOS3::Validate(QVDiskFSValidationReport& report) {
    report = {};
    // Shared by all the files walked, unlike the array in CollectChain, so a block that two files
    // both claim is caught as well as a loop within one file.
    bool seen[128] = {};
    const uint32 end = EndOfDirectory();
    for (uint32 i = 0; i < end; ++i) {
        const DirEnt& e = mDir[i];
        if (e.mFlags < 0xC0)
            continue;
        uint32 block = e.mFirstBlock;
        for (;;) {
            if (block >= mBlockCount || seen[block]) {
                report.mbBitmapIncorrect = true;
                return false;
            }
            seen[block] = true;
            if (mTable[block] == kChainEnd)
                break;
            block = mTable[block];
        }
    }
    return true;
}

void QVDiskFSDOS3::Flush() {
    // Changes pending when the object is set read-only stay in memory with mbDirty set, and a
    // Flush after it is made writable again writes them.
    if (!mbDirty || mbReadOnly)
        return;

    uint8 sector[128];
    for (uint32 s = 0; s < 8; ++s) {
        memset(sector, 0, sizeof sector);
        if (s == 0) {
            sector[14] = (uint8)mBlockCount;
            sector[15] = 0xA5;
        }
        // Slot 0 of the first sector belongs to the volume header, which shifts entries by one:
        // sector 0 slot 1 is mDir[0], sector 1 slot 0 is mDir[7], and sector 7 slot 7 is mDir[62].
        for (uint32 slot = s ? 0 : 1; slot < 8; ++slot) {
            const DirEnt& e = mDir[s * 8 + slot - 1];
            if (e.mFlags < kFlagLive)
                continue;
            uint8* raw = sector + slot * 16;
            raw[0] = e.mFlags;
            QVDiskFSSplitName83(e.mName, raw + 1, raw + 9);
            raw[12] = e.mBlockCount;
            raw[13] = e.mFirstBlock;
            // Bits above 15 are not stored here; Init works them out again from the block count in
            // byte 12.
            raw[14] = (uint8)e.mSize;
            raw[15] = (uint8)(e.mSize >> 8);
        }
        WriteSectorData(kDirSector + s, sector, 128);
    }
    WriteSectorData(kTableSector, mTable, 128);
    // Cleared last, so if a sector write throws, the next Flush writes everything again.
    mbDirty = false;
}

}  // namespace diskfsdos3

// Loads the directory and table at once, so later listings and lookups do not read the image.
// Throws if the sector size or count is unsupported.
IQVDiskFS* QVDiskMountImageDOS3(IQVDiskImage* image, bool readOnly) {
    return QVDiskFSCreate<diskfsdos3::QVDiskFSDOS3>([&](diskfsdos3::QVDiskFSDOS3& fs) { fs.Init(image, readOnly); });
}

// Writes sectors 1-9 immediately; the image has no directory or table until the returned file
// system is flushed.
IQVDiskFS* QVDiskFormatImageDOS3(IQVDiskImage* image) {
    return QVDiskFSCreate<diskfsdos3::QVDiskFSDOS3>([&](diskfsdos3::QVDiskFSDOS3& fs) { fs.InitNew(image); });
}
