// The DOS 1.x / 2.0S / 2.0D / 2.5 / MyDOS file system: a VTOC bitmap at sector 360 (MyDOS
// continues it downwards, DOS 2.5 keeps the upper part in sector 1024), directories of eight
// sectors of eight 16-byte entries, and files as sector chains linked through the last three
// bytes of each sector.
//
// Data sectors go to the image at once; directory entries and the VTOC change in memory and
// are written when another directory is loaded or at Flush.
#include <media/disk/diskfs.h>
#include <media/disk/diskimage.h>

#include <base/refcount.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace diskfsdos2 {

constexpr uint32 kVTOCSector = 360;
constexpr uint32 kRootDirSector = 361;
constexpr uint32 kDOS25VTOC2Sector = 1024;

// A set bit in the VTOC means a free sector, so counting ones counts free sectors.
uint32 CountFreeBits(const uint8* p, uint32 n) {
    uint32 count = 0;
    for (uint32 i = 0; i < n; ++i)
        count += (uint32)__builtin_popcount(p[i]);
    return count;
}

bool IsNameLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameDigit(char c) {
    return c >= '0' && c <= '9';
}

// One directory at a time is held in mDir, and the methods that take a key load the directory it
// belongs to. A key is the directory's first sector times 64 plus the entry index: entry 5 of the
// root is 361 * 64 + 5 = 23,109. References into mDir therefore go stale when another directory is
// loaded.
class QVDiskFSDOS2 final : public IQVDiskFS {
public:
    void Init(IQVDiskImage* image, bool readOnly);
    void InitNew(IQVDiskImage* image, bool myDOS, bool dos1);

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
    QVDiskFSKey GetParentDirectory(QVDiskFSKey key) override;
    QVDiskFSKey LookupFile(QVDiskFSKey directory, const char* name) override;

    void DeleteFile(QVDiskFSKey key) override;
    void ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) override;
    QVDiskFSKey WriteFile(QVDiskFSKey directory, const char* name, const void* data, uint32 length) override;
    void RenameFile(QVDiskFSKey key, const char* newName) override;
    void SetFileTimestamp(QVDiskFSKey, const KQExpandedDate&) override {}
    QVDiskFSKey CreateDir(QVDiskFSKey parent, const char* name) override;

    // mFlags, mFirstSector and mFileName are the working copy of mRaw. A change must reach mRaw as
    // well, through EncodeEntry or directly, because FlushDirectoryCache writes only mRaw.
    struct DirEnt {
        uint16 mSectorCount;
        uint16 mFirstSector;
        uint32 mBytesUsed;
        uint8 mFlags;
        char mFileName[13];
        // The entry as read or last changed; written back as it stands.
        uint8 mRaw[16];
    };

private:
    // Holds the directory's first sector rather than a pointer into mDir, so a search survives
    // other directories being loaded between its steps.
    struct FindState {
        uint32 mDirStart;
        uint32 mIndex;
    };

    uint32 ReadSec(uint32 sector, uint8* buf);
    bool WriteSec(uint32 sector, const uint8* buf, uint32 len);

    bool IsVisible(uint8 flags) const;
    bool IsDirectoryEntry(const DirEnt& e) const { return mbMyDOS && (e.mFlags & 0x10); }
    bool UsesLinks16(uint8 flags) const { return mbMyDOS && (flags & 0x04); }
    uint32 HighestUsableSector() const;

    bool IsSectorFree(uint32 sector) const;
    void AllocateSector(uint32 sector);
    void FreeSector(uint32 sector);
    uint32 CountFreeSectors() const;

    void BeginWalk();
    bool Visit(uint32 sector);

    void LoadDirectoryByStart(uint32 start);
    void LoadDirectoryOfKey(QVDiskFSKey key);
    uint32 ResolveDirectory(QVDiskFSKey directory);
    void FlushDirectoryCache();
    void ClearDirectoryCache();
    void WalkEntrySize(DirEnt& e, uint32 index);
    int FindVisibleByName(const char* name);
    int FindFreeSlot() const;
    void FillInfo(uint32 index, QVDiskFSEntryInfo& info) const;

    // The bytes of a sector's data and whether the chain stops there, by the trailer rules.
    bool DecodeSectorBytes(const uint8* buf, bool dos1File, uint32& bytes, bool& last) const;

    bool IsValidFileName(const char* name) const;
    static void SetEntryName(DirEnt& e, const char* name);
    // Stores flags, the given sector count, first sector and name into the raw entry.
    static void EncodeEntry(DirEnt& e, uint16 sectorCount);

    void CheckWritable() const;
    void CheckNewName(const char* name);

    kqrefptr<IQVDiskImage> mpImage;
    bool mbDirty = false;
    bool mbReadOnly = false;
    bool mbStrictNames = true;
    bool mbDOS1 = false;
    bool mbDOS25 = false;
    bool mbMyDOS = false;
    uint32 mSectorSize = 128;
    uint32 mSectorCount = 0;
    // First sector of the directory in mDir, or 0 when none is loaded.
    uint32 mDirStart = 0;
    uint32 mDirKeyBase = 0;
    bool mbDirDirty = false;
    DirEnt mDir[64];
    // Scratch space that WalkEntrySize overwrites, so nothing in it lasts across a directory load.
    uint8 mSectorBuf[256];
    // The bitmap starts at byte 10, with sector 0 in bit 7 of that byte. For DOS 2.5 the parts
    // from sectors 360 and 1,024 are joined, so one formula serves every sector.
    std::vector<uint8> mVTOC;
    // Sector → stamp of the walk that last visited it.
    std::vector<uint32> mVisited;
    uint32 mVisitStamp = 0;
    // Maps a subdirectory's first sector to the key of its entry. It is filled as parent
    // directories are loaded and by CreateDir, and GetParentDirectory depends on it.
    std::unordered_map<uint32, QVDiskFSKey> mSubdirKeys;
};

// Sectors count from 1 on the disk and from 0 in the image. An invalid number, such as one from a
// damaged link, reads 0 bytes, which callers treat like a failed read.
uint32 QVDiskFSDOS2::ReadSec(uint32 sector, uint8* buf) {
    if (sector < 1 || sector > mSectorCount)
        return 0;
    return mpImage->ReadVirtualSector(sector - 1, buf, mSectorSize);
}

// len may be less than the sector size: the boot sectors and both DOS 2.5 VTOC parts are written
// as 128 bytes.
bool QVDiskFSDOS2::WriteSec(uint32 sector, const uint8* buf, uint32 len) {
    if (sector < 1 || sector > mSectorCount)
        return false;
    return mpImage->WriteVirtualSector(sector - 1, buf, len);
}

bool QVDiskFSDOS2::IsVisible(uint8 flags) const {
    if (!flags)
        return false;
    if (mbMyDOS && (flags & 0x10))
        return true;
    // Bit 7 marks a deleted entry.
    if (flags & 0x80)
        return false;
    // A normal file has bit 6 set and bit 0, open for writing, clear. DOS 2.5 files that reach
    // sector 720 or beyond carry $03 instead, which older DOS versions do not list.
    return (flags & 0x41) == 0x40 || (mbDOS25 && (flags & 0x43) == 0x03);
}

// The highest sector WriteFile may use for data, which depends on both the bitmap and the width of
// the links.
uint32 QVDiskFSDOS2::HighestUsableSector() const {
    if (mbMyDOS) {
        // Ten-bit links reach sector 1,023 only.
        const bool links16 = !mVTOC.empty() && mVTOC[0] > 2;
        return std::min<uint32>(mSectorCount, links16 ? 65535 : 1023);
    }
    return mbDOS25 ? 1023 : 719;
}

bool QVDiskFSDOS2::IsSectorFree(uint32 sector) const {
    const size_t index = 10 + sector / 8;
    // Sector 360 is bit 7 of byte 10 + 45 = 55. A sector beyond the bitmap counts as in use, so it
    // is not handed out.
    return index < mVTOC.size() && (mVTOC[index] & (0x80 >> (sector & 7)));
}

void QVDiskFSDOS2::AllocateSector(uint32 sector) {
    const size_t index = 10 + sector / 8;
    if (index < mVTOC.size())
        mVTOC[index] &= (uint8)~(0x80 >> (sector & 7));
}

void QVDiskFSDOS2::FreeSector(uint32 sector) {
    const size_t index = 10 + sector / 8;
    if (index < mVTOC.size())
        mVTOC[index] |= (uint8)(0x80 >> (sector & 7));
}

uint32 QVDiskFSDOS2::CountFreeSectors() const {
    // The MyDOS bitmap includes a bit for the last sector of the disk, hence the extra step.
    // Otherwise the count ends one sector earlier, since sector 0 has a bit too.
    const uint32 n = mSectorCount + (mbMyDOS ? 1 : 0);
    uint32 count = 0;
    for (uint32 s = 0; s < n; ++s)
        count += IsSectorFree(s) ? 1 : 0;
    return count;
}

// Starts a chain walk without clearing mVisited: a new stamp makes all older marks count as
// unvisited. When the counter wraps to 0 the table is cleared once, so very old marks cannot match
// again. It has to run before the first Visit of each walk.
void QVDiskFSDOS2::BeginWalk() {
    if (++mVisitStamp == 0) {
        std::fill(mVisited.begin(), mVisited.end(), 0);
        mVisitStamp = 1;
    }
}

// False when the sector lies outside the disk or the walk has been there.
bool QVDiskFSDOS2::Visit(uint32 sector) {
    if (sector < 1 || sector > mSectorCount || mVisited[sector - 1] == mVisitStamp)
        return false;
    mVisited[sector - 1] = mVisitStamp;
    return true;
}

// In a DOS 1 file bit 7 of the last byte marks the final sector and the other bits give its
// length; earlier sectors are full. So $85 means stop after 5 bytes, while $05 means 125 bytes and
// go on. In other files the byte is a length, and the chain ends at link 0. The result is false
// when the length exceeds the sector size less 3.
bool QVDiskFSDOS2::DecodeSectorBytes(const uint8* buf, bool dos1File, uint32& bytes, bool& last) const {
    const uint32 s = mSectorSize;
    const uint8 count = buf[s - 1];
    if (dos1File) {
        if (count >= 0xFE)
            return false;
        last = (count & 0x80) != 0;
        bytes = last ? (uint32)(count & 0x7F) : s - 3;
        return bytes <= s - 3;
    }
    last = false;
    // With 128-byte sectors bit 7 is not part of the length; with 256-byte sectors all eight bits
    // are needed, for up to 253 bytes.
    bytes = s == 128 ? (uint32)(count & 0x7F) : (uint32)count;
    return bytes <= s - 3;
}

void QVDiskFSDOS2::Init(IQVDiskImage* image, bool readOnly) {
    mpImage = image;
    mbDirty = false;
    mbReadOnly = readOnly;
    mbDOS1 = mbDOS25 = mbMyDOS = false;

    mSectorSize = image->GetSectorSize();
    if (mSectorSize != 128 && mSectorSize != 256)
        throw KQException("Unsupported sector size for DOS 2.x image: %d bytes.", (int)mSectorSize);
    // Size and count must be set before the first ReadSec, which checks sector numbers against
    // mSectorCount and reads mSectorSize bytes.
    mSectorCount = image->GetVirtualSectorCount();

    // A failed read leaves a zero signature, which the check below refuses.
    memset(mSectorBuf, 0, sizeof mSectorBuf);
    ReadSec(kVTOCSector, mSectorBuf);
    const uint8 code = mSectorBuf[0];
    if (code < 1 || code > 35)
        throw KQException("Invalid DOS 1.x/2.x/MyDOS disk (unrecognized VTOC signature).");

    mbDOS1 = code == 1;
    // Codes above 2 give the bitmap size in 256-byte units: code 3 means 256 bytes, which is two
    // sectors of 128 bytes or one of 256.
    const uint32 vtocSize = code <= 2 ? mSectorSize : (code - 2) * 256;
    mVTOC.assign(vtocSize, 0);
    memcpy(mVTOC.data(), mSectorBuf, std::min(vtocSize, mSectorSize));
    for (uint32 piece = 1; piece < vtocSize / mSectorSize; ++piece) {
        memset(mSectorBuf, 0, sizeof mSectorBuf);
        // The pieces run downwards from sector 360. A piece that cannot be read stays zero, so its
        // sectors count as used.
        if (kVTOCSector > piece)
            ReadSec(kVTOCSector - piece, mSectorBuf);
        memcpy(mVTOC.data() + piece * mSectorSize, mSectorBuf, mSectorSize);
    }

    if (mSectorCount == 1040 && mSectorSize == 128 && code == 2) {
        mbDOS25 = true;
        mVTOC.resize(256, 0);
        memset(mSectorBuf, 0, sizeof mSectorBuf);
        ReadSec(kDOS25VTOC2Sector, mSectorBuf);
        // Sector 1024 holds the bitmap from sector 48 on, so its byte 84 stands for sector 48 + 84
        // * 8 = 720. The 38 bytes cover sectors 720 to 1,023 and belong at offset 100 of mVTOC,
        // right after the 90 bytes for the lower sectors.
        memcpy(mVTOC.data() + 100, mSectorBuf + 84, 38);
    }

    const uint32 total = mVTOC[1] + ((uint32)mVTOC[2] << 8);
    // DOS 2 and MyDOS share code 2 on a 720-sector disk. The stored total tells them apart: 708
    // for MyDOS, 707 for DOS 2, which keeps sector 720 out of use.
    if (!mbDOS25 && !mbDOS1 && (code >= 3 || mSectorCount >= 721 || (mSectorCount == 720 && total == 708)))
        mbMyDOS = true;

    if (mbMyDOS) {
        // Ten header bytes plus one bit per sector and one for sector 0, rounded up to 256 bytes:
        // 1,040 sectors need 141 bytes, hence 256.
        const uint32 needed = mSectorCount < 945 ? 128 : (((mSectorCount + 8) / 8 + 265) & ~255u);
        if (mVTOC.size() < needed) {
            // The added zeros mark the uncovered sectors as used. The disk is mounted read-only,
            // because the grown bitmap has no place reserved on it.
            mVTOC.resize(needed, 0);
            mbReadOnly = true;
        }
    }

    ClearDirectoryCache();
    mVisited.assign(mSectorCount, 0);
    mVisitStamp = 0;
}

void QVDiskFSDOS2::InitNew(IQVDiskImage* image, bool myDOS, bool dos1) {
    const uint32 sectorSize = image->GetSectorSize();
    const uint32 count = image->GetVirtualSectorCount();
    if (dos1) {
        if (sectorSize != 128)
            throw KQException("Unsupported sector size for DOS 1.x image: %d bytes.", (int)sectorSize);
        if (count != 720)
            throw KQException("Unsupported sector count for DOS 1.x image: %u sectors.", count);
    } else {
        if (sectorSize != 128 && sectorSize != 256)
            throw KQException("Unsupported sector size for DOS 2.x/MyDOS image: %d bytes.", (int)sectorSize);
        if (myDOS) {
            if (count < 720 || count > 65535)
                throw KQException("Unsupported sector count for MyDOS image: %u sectors.", count);
        } else if (count != 720 && !(count == 1040 && sectorSize == 128)) {
            throw KQException("Unsupported sector count for DOS 2.x image: %u sectors.", count);
        }
    }

    // Nothing has been changed up to here, so a refused geometry leaves the image untouched.
    mpImage = image;
    mbDirty = true;
    mbReadOnly = false;
    mbDOS1 = dos1;
    mbMyDOS = myDOS;
    mbDOS25 = !myDOS && !dos1 && count == 1040;
    mSectorSize = sectorSize;
    mSectorCount = count;

    // The eight root directory sectors are cleared first; a zero flag byte ends a directory, so
    // the root starts out empty.
    memset(mSectorBuf, 0, sizeof mSectorBuf);
    for (uint32 s = kRootDirSector; s < kRootDirSector + 8; ++s)
        WriteSec(s, mSectorBuf, mSectorSize);
    ClearDirectoryCache();

    uint32 vtocSectors = 1;
    uint8 code = dos1 ? 1 : 2;
    if (myDOS) {
        // Number of 256-byte VTOC units: 80 header bits plus a bit for each sector and sector 0,
        // rounded up to 2,048 bits. For 1,040 sectors that is 1, and for 4,016 it is 3.
        const uint32 step = (count + 2128) / 2048;
        if (sectorSize == 128 && count >= 944) {
            vtocSectors = 2 * step;
            code = (uint8)(step + 2);
        } else if (sectorSize == 256 && count >= 1024) {
            vtocSectors = step;
            code = (uint8)(step + 2);
        }
    } else if (mbDOS25) {
        vtocSectors = 2;
    }

    mVTOC.assign(vtocSectors * sectorSize, 0);
    mVTOC[0] = code;
    // Sectors above 1,023 lie outside the DOS 2.5 bitmap.
    const uint32 lastFree = mbDOS25 ? 1023 : count;
    // The bitmap starts out all used; every sector is freed and the system areas are then taken
    // back. The order matters, since freeing afterwards would release them.
    for (uint32 s = 0; s <= lastFree; ++s)
        FreeSector(s);
    for (uint32 s = 0; s < (dos1 ? 2u : 4u); ++s)
        AllocateSector(s);
    for (uint32 s = kRootDirSector; s < kRootDirSector + 8; ++s)
        AllocateSector(s);
    // The second DOS 2.5 VTOC is in sector 1024, outside the bitmap, so only sector 360 needs
    // marking.
    if (mbDOS25) {
        AllocateSector(kVTOCSector);
    } else {
        for (uint32 k = 0; k < vtocSectors; ++k)
            AllocateSector(kVTOCSector - k);
    }
    if (!myDOS)
        AllocateSector(720);

    const uint32 total = mbDOS25 ? 707 : count - vtocSectors - (myDOS ? 11 : 12);
    mVTOC[1] = (uint8)total;
    mVTOC[2] = (uint8)(total >> 8);

    // The boot code fills three sectors of 128 bytes, even on a 256-byte disk. What the code does
    // not cover is written as zeros. The VTOC itself stays in memory until Flush.
    uint8 boot[128];
    for (uint32 k = 0; k < 3; ++k) {
        memset(boot, 0, sizeof boot);
        const uint32 offset = k * 128;
        if (offset < g_QVResDOSBootSectorLen)
            memcpy(boot, g_QVResDOSBootSector + offset, std::min<uint32>(128, g_QVResDOSBootSectorLen - offset));
        WriteSec(k + 1, boot, 128);
    }

    mVisited.assign(mSectorCount, 0);
    mVisitStamp = 0;
}

void QVDiskFSDOS2::GetInfo(QVDiskFSInfo& info) {
    if (mbMyDOS)
        info.mFSType = "MyDOS";
    else if (mbDOS25)
        info.mFSType = "Atari DOS 2.5";
    else if (mbDOS1)
        info.mFSType = "Atari DOS 1.x";
    else if (mSectorSize == 256)
        info.mFSType = "Atari DOS 2.0D";
    else
        info.mFSType = "Atari DOS 2.0S";
    info.mFreeBlocks = CountFreeSectors();
    info.mBlockSize = mSectorSize;
}

void QVDiskFSDOS2::ClearDirectoryCache() {
    mDirStart = 0;
    mDirKeyBase = 0;
    mbDirDirty = false;
    memset(mDir, 0, sizeof mDir);
}

// Measures a file by following its chain and adds to the counts that ClearDirectoryCache has
// zeroed. It stops without an error at damage, a loop or link 0, so a broken file is still listed
// with the part that could be reached. ReadFile and DeleteFile throw in such cases.
void QVDiskFSDOS2::WalkEntrySize(DirEnt& e, uint32 index) {
    const bool dos1File = !(e.mFlags & 0x02);
    const bool links16 = UsesLinks16(e.mFlags);
    uint8* buf = mSectorBuf;
    BeginWalk();
    uint32 sector = e.mFirstSector;
    while (Visit(sector)) {
        if (ReadSec(sector, buf) < mSectorSize)
            break;
        uint32 bytes = 0;
        bool last = false;
        if (!DecodeSectorBytes(buf, dos1File, bytes, last))
            break;
        const uint8 linkHigh = buf[mSectorSize - 3];
        // With 10-bit links the upper six bits of this byte repeat the file's entry index. A
        // mismatch means the chain has run into another file.
        if (!links16 && (linkHigh >> 2) != index)
            break;
        ++e.mSectorCount;
        e.mBytesUsed += bytes;
        if (last)
            break;
        // For a short link, bytes $16 and $2C mean entry 5 and sector 2 * 256 + 44 = 556. With
        // 16-bit links the first byte is the whole upper half.
        sector = (links16 ? (uint32)linkHigh << 8 : (uint32)(linkHigh & 3) << 8) + buf[mSectorSize - 2];
    }
}

// The cache keeps its contents when the same directory is asked for again; otherwise pending
// entries are written before they are replaced. A start of 0 matches the cleared cache and so
// reads as an empty directory.
void QVDiskFSDOS2::LoadDirectoryByStart(uint32 start) {
    if (start == mDirStart)
        return;
    FlushDirectoryCache();
    ClearDirectoryCache();

    // A separate buffer is needed because WalkEntrySize reads file sectors into mSectorBuf while
    // entries here are still being parsed.
    uint8 sec[256];
    bool ended = false;
    for (uint32 k = 0; k < 8 && !ended; ++k) {
        if (ReadSec(start + k, sec) < mSectorSize)
            continue;
        for (uint32 j = 0; j < 8; ++j) {
            const uint8* raw = sec + j * 16;
            // The first zero flag byte ends the directory, so whatever follows it on the disk is
            // not loaded.
            if (!raw[0]) {
                ended = true;
                break;
            }
            const uint32 index = k * 8 + j;
            DirEnt& e = mDir[index];
            memcpy(e.mRaw, raw, 16);
            e.mFlags = raw[0];
            e.mFirstSector = (uint16)(raw[3] + (raw[4] << 8));

            char* p = e.mFileName;
            const uint8* nameEnd = raw + 13;
            // Blanks are stripped from the end, so ones inside a name remain. The dot is added
            // only if the extension has something left.
            while (nameEnd > raw + 5 && nameEnd[-1] == ' ')
                --nameEnd;
            for (const uint8* q = raw + 5; q < nameEnd; ++q)
                *p++ = (char)*q;
            const uint8* extEnd = raw + 16;
            while (extEnd > raw + 13 && extEnd[-1] == ' ')
                --extEnd;
            if (extEnd > raw + 13) {
                *p++ = '.';
                for (const uint8* q = raw + 13; q < extEnd; ++q)
                    *p++ = (char)*q;
            }
            *p = 0;

            const QVDiskFSKey key = start * 64 + index;
            if (IsDirectoryEntry(e)) {
                mSubdirKeys[e.mFirstSector] = key;
                e.mSectorCount = 8;
                e.mBytesUsed = 8 * mSectorSize;
            } else if (IsVisible(e.mFlags)) {
                WalkEntrySize(e, index);
            }
        }
    }

    mDirStart = start;
    mDirKeyBase = start * 64;
}

void QVDiskFSDOS2::LoadDirectoryOfKey(QVDiskFSKey key) {
    LoadDirectoryByStart(key / 64);
}

// Turns a directory key into its first sector: 0 is the root, and another key is looked up in its
// parent. This replaces the cached directory, so callers must load the result before using mDir.
uint32 QVDiskFSDOS2::ResolveDirectory(QVDiskFSKey directory) {
    if (!directory)
        return kRootDirSector;
    LoadDirectoryOfKey(directory);
    return mDir[directory % 64].mFirstSector;
}

void QVDiskFSDOS2::EncodeEntry(DirEnt& e, uint16 sectorCount) {
    uint8* raw = e.mRaw;
    raw[0] = e.mFlags;
    raw[1] = (uint8)sectorCount;
    raw[2] = (uint8)(sectorCount >> 8);
    raw[3] = (uint8)e.mFirstSector;
    raw[4] = (uint8)(e.mFirstSector >> 8);
    // The name field is 8 + 3 characters padded with blanks and without a dot, and the dot in
    // mFileName decides where each part goes.
    memset(raw + 5, ' ', 11);
    const char* dot = strchr(e.mFileName, '.');
    const size_t nameLen = dot ? (size_t)(dot - e.mFileName) : strlen(e.mFileName);
    memcpy(raw + 5, e.mFileName, std::min<size_t>(nameLen, 8));
    if (dot)
        memcpy(raw + 13, dot + 1, std::min<size_t>(strlen(dot + 1), 3));
}

// Every entry is written back as it stands up to the last non-empty one, deleted and
// open-for-write ones included, so that undeleting and validation still see them.
void QVDiskFSDOS2::FlushDirectoryCache() {
    if (!mbDirDirty)
        return;

    // n is one past the last non-empty entry; everything after it is written as zeros.
    uint32 n = 0;
    for (uint32 i = 0; i < 64; ++i) {
        if (mDir[i].mFlags)
            n = i + 1;
    }

    // One sector beyond the last full one is included, so a zero flag byte follows the entries: 8
    // entries write 2 sectors, 64 write all 8.
    const uint32 sectors = std::min<uint32>(8, n / 8 + 1);
    uint8 sec[256];
    for (uint32 k = 0; k < sectors; ++k) {
        memset(sec, 0, sizeof sec);
        for (uint32 j = 0; j < 8; ++j) {
            const uint32 index = k * 8 + j;
            if (index < n)
                memcpy(sec + j * 16, mDir[index].mRaw, 16);
        }
        WriteSec(mDirStart + k, sec, mSectorSize);
    }
    mbDirDirty = false;
}

QVDiskFSFindHandle QVDiskFSDOS2::FindFirst(QVDiskFSKey directory, QVDiskFSEntryInfo& info) {
    uint32 start = kRootDirSector;
    if (directory) {
        LoadDirectoryOfKey(directory);
        const DirEnt& e = mDir[directory % 64];
        if (!(e.mFlags & 0x10))
            return nullptr;
        start = e.mFirstSector;
    }

    // When the directory has nothing to list, the state is freed here and null is returned, so the
    // caller then has no handle to pass to FindEnd.
    FindState* state = new FindState{start, 0};
    if (!FindNext(state, info)) {
        delete state;
        return nullptr;
    }
    return state;
}

bool QVDiskFSDOS2::FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) {
    FindState* state = (FindState*)handle;
    // Reloads the directory if another one was loaded since the last step.
    LoadDirectoryByStart(state->mDirStart);
    while (state->mIndex < 64) {
        const uint32 index = state->mIndex++;
        const DirEnt& e = mDir[index];
        if (!e.mFlags) {
            state->mIndex = 64;
            break;
        }
        if (IsVisible(e.mFlags)) {
            FillInfo(index, info);
            return true;
        }
    }
    return false;
}

void QVDiskFSDOS2::FindEnd(QVDiskFSFindHandle handle) {
    delete (FindState*)handle;
}

void QVDiskFSDOS2::FillInfo(uint32 index, QVDiskFSEntryInfo& info) const {
    const DirEnt& e = mDir[index];
    info.mbIsDirectory = false;
    info.mbDateValid = false;
    info.mDate = KQExpandedDate{};
    info.mFileName = e.mFileName;
    info.mSectors = e.mSectorCount;
    info.mBytes = e.mBytesUsed;
    info.mKey = mDirKeyBase + index;
    if (IsDirectoryEntry(e)) {
        info.mbIsDirectory = true;
        info.mSectors = 8;
        info.mBytes = 8 * mSectorSize;
    }
}

void QVDiskFSDOS2::GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) {
    LoadDirectoryOfKey(key);
    FillInfo(key % 64, info);
}

// Relies on the parent having been loaded, which is when mSubdirKeys learns of a subdirectory. If
// the start sector is not known there, the answer is 0, the same as for the root.
QVDiskFSKey QVDiskFSDOS2::GetParentDirectory(QVDiskFSKey key) {
    const uint32 start = key / 64;
    if (start == kRootDirSector)
        return 0;
    const auto it = mSubdirKeys.find(start);
    return it != mSubdirKeys.end() ? it->second : 0;
}

// Ignores case and looks at visible entries up to the first empty one, so a deleted file does not
// block its name from being used again.
int QVDiskFSDOS2::FindVisibleByName(const char* name) {
    for (uint32 i = 0; i < 64; ++i) {
        const DirEnt& e = mDir[i];
        if (!e.mFlags)
            break;
        if (IsVisible(e.mFlags) && !strcasecmp(e.mFileName, name))
            return (int)i;
    }
    return -1;
}

QVDiskFSKey QVDiskFSDOS2::LookupFile(QVDiskFSKey directory, const char* name) {
    LoadDirectoryByStart(ResolveDirectory(directory));
    const int index = FindVisibleByName(name);
    return index < 0 ? 0 : mDirKeyBase + (uint32)index;
}

void QVDiskFSDOS2::ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) {
    LoadDirectoryOfKey(key);
    const uint32 index = key % 64;
    const DirEnt& e = mDir[index];
    if (IsDirectoryEntry(e))
        throw QVDiskFSException(kQVDiskFSError_IsDirectory);

    data.clear();
    const bool dos1File = !(e.mFlags & 0x02);
    const bool links16 = UsesLinks16(e.mFlags);
    uint8 buf[256];
    BeginWalk();
    uint32 sector = e.mFirstSector;
    while (sector) {
        // A repeated sector means a loop, and one marked free does not belong to a file. Either is
        // reported as corruption, so partial data is not passed off as a complete file.
        if (!Visit(sector) || IsSectorFree(sector) || ReadSec(sector, buf) < mSectorSize)
            throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
        uint32 bytes = 0;
        bool last = false;
        if (!DecodeSectorBytes(buf, dos1File, bytes, last))
            throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
        if (bytes) {
            const size_t old = data.size();
            data.resize(old + bytes);
            memcpy(data.data() + old, buf, bytes);
        }
        // A DOS 1 file ends at its marked sector, so the link bytes there are not examined.
        if (last)
            break;
        const uint8 linkHigh = buf[mSectorSize - 3];
        if (!links16 && (linkHigh >> 2) != index)
            throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
        sector = (links16 ? (uint32)linkHigh << 8 : (uint32)(linkHigh & 3) << 8) + buf[mSectorSize - 2];
    }
}

bool QVDiskFSDOS2::Validate(QVDiskFSValidationReport& report) {
    report = QVDiskFSValidationReport{};
    // Builds in copy the VTOC that the directories and chains call for, then compares it with
    // mVTOC. Starting from the real one means that bytes not recomputed here compare equal.
    std::vector<uint8> copy = mVTOC;
    const auto setFree = [&](uint32 s) {
        if (10 + s / 8 < copy.size())
            copy[10 + s / 8] |= (uint8)(0x80 >> (s & 7));
    };
    const auto isFree = [&](uint32 s) {
        return 10 + s / 8 < copy.size() && (copy[10 + s / 8] & (0x80 >> (s & 7)));
    };
    const auto setUsed = [&](uint32 s) {
        if (10 + s / 8 < copy.size())
            copy[10 + s / 8] &= (uint8)~(0x80 >> (s & 7));
    };

    sint64 free;
    if (mbDOS25) {
        memset(copy.data() + 10, 0xFF, 128);
        free = 1018;
    } else if (mbMyDOS) {
        // Sector 0 has a bit too, so there are count + 1 bits. Taking off sectors 0 to 3 and 360
        // leaves count - 4; the root directory's eight come off in the loop below.
        for (uint32 s = 0; s <= mSectorCount; ++s)
            setFree(s);
        free = (sint64)mSectorCount - 4;
    } else {
        memset(copy.data() + 10, 0xFF, 90);
        free = mbDOS1 ? 717 : 715;
    }
    // Bit 7 is the lowest sector, so $0F marks sectors 0 to 3 as used and $3F just 0 and 1. The
    // $7F in byte 55 marks sector 360.
    copy[10] = mbDOS1 ? 0x3F : 0x0F;
    copy[55] = 0x7F;
    copy[0] = mbDOS1 ? 1 : 2;

    // On larger disks the VTOC continues below sector 360, and those sectors count as used. Two
    // 128-byte pieces take one more sector and give code 3.
    if (mbMyDOS && mSectorCount > (mSectorSize == 128 ? 943u : 1023u)) {
        const uint32 k = (uint32)copy.size() / mSectorSize;
        for (uint32 i = 1; i < k; ++i)
            setUsed(kVTOCSector - i);
        copy[0] = (uint8)(copy.size() / 256 + 2);
        free -= k - 1;
    }
    if (mbDOS25)
        copy[100] = 0x7F;

    // Directories are visited from a stack rather than by recursion. One that is reached again
    // finds its own sectors used, so a loop between directories is reported and ends.
    std::vector<uint32> stack{kRootDirSector};
    uint8 dirBuf[8 * 128];
    uint8 buf[256];
    while (!stack.empty()) {
        const uint32 dir = stack.back();
        stack.pop_back();

        bool clash = false;
        for (uint32 s = dir; s < dir + 8; ++s) {
            if (!isFree(s))
                clash = true;
            setUsed(s);
        }
        free -= 8;
        if (clash) {
            report.mbBrokenFiles = true;
            continue;
        }

        memset(dirBuf, 0, sizeof dirBuf);
        for (uint32 k = 0; k < 8; ++k) {
            if (ReadSec(dir + k, buf) < mSectorSize)
                report.mbBrokenFiles = true;
            else
                memcpy(dirBuf + k * 128, buf, 128);
        }

        for (uint32 index = 0; index < 64; ++index) {
            const uint8* raw = dirBuf + index * 16;
            const uint8 flags = raw[0];
            if (!flags)
                break;
            const uint32 first = raw[3] + ((uint32)raw[4] << 8);
            if (flags & 0x10) {
                if (first < 4 || first + 7 >= mSectorCount)
                    report.mbBrokenFiles = true;
                else
                    stack.push_back(first);
                continue;
            }
            if (!IsVisible(flags)) {
                if (flags & 0x01) {
                    report.mbOpenWriteFiles = true;
                    break;
                }
                continue;
            }
            const bool dos1File = !(flags & 0x02);
            const bool links16 = UsesLinks16(flags);
            uint32 sector = first;
            while (sector) {
                // Each sector is marked used as it is passed, so this test catches loops, files
                // that share sectors and files running into system areas. No visit stamps are
                // needed here.
                if (sector > mSectorCount || !isFree(sector)) {
                    report.mbBrokenFiles = true;
                    break;
                }
                setUsed(sector);
                --free;
                if (ReadSec(sector, buf) < mSectorSize) {
                    report.mbBrokenFiles = true;
                    break;
                }
                const uint8 count = buf[mSectorSize - 1];
                const uint8 linkHigh = buf[mSectorSize - 3];
                if (dos1File) {
                    if (count > 0xFD) {
                        report.mbBrokenFiles = true;
                        break;
                    }
                } else if ((mSectorSize == 128 ? (count & 0x7F) : count) > mSectorSize - 3) {
                    report.mbBrokenFiles = true;
                    break;
                }
                if (!links16 && (linkHigh >> 2) != index) {
                    report.mbBrokenFiles = true;
                    break;
                }
                if (dos1File && (count & 0x80))
                    break;
                sector = (links16 ? (uint32)linkHigh << 8 : (uint32)(linkHigh & 3) << 8) + buf[mSectorSize - 2];
            }
        }
    }

    if (mbDOS25) {
        const uint32 lowFree = CountFreeBits(copy.data() + 10, 90);
        copy[3] = (uint8)lowFree;
        copy[4] = (uint8)(lowFree >> 8);
        uint8 vtoc2[256];
        if (ReadSec(kDOS25VTOC2Sector, vtoc2) < 128) {
            report.mbBitmapIncorrect = true;
        } else {
            // DOS 2.5 keeps a separate free count for sectors 720 and up in bytes 122 and 123 of
            // sector 1024, so both the bits and that count are checked there.
            const uint32 highFree = CountFreeBits(copy.data() + 100, 38);
            if (memcmp(copy.data() + 100, vtoc2 + 84, 38) != 0 || vtoc2[122] + ((uint32)vtoc2[123] << 8) != highFree)
                report.mbBitmapIncorrect = true;
        }
    } else {
        copy[3] = (uint8)free;
        copy[4] = (uint8)(free >> 8);
    }

    if (copy != mVTOC)
        report.mbBitmapIncorrect = true;

    return !(report.mbBitmapIncorrect || report.mbBitmapIncorrectLostSectorsOnly || report.mbBrokenFiles ||
             report.mbOpenWriteFiles || report.mbMetadataCorrupted);
}

// Accepts up to eight characters and an optional extension of up to three. MyDOS, or switching
// strict checking off, also admits underscore and at sign; a leading digit needs strict checking
// off, even on MyDOS.
bool QVDiskFSDOS2::IsValidFileName(const char* name) const {
    if (!name || !*name)
        return false;
    const bool extras = mbMyDOS || !mbStrictNames;
    const auto isLater = [&](char c) { return IsNameLetter(c) || IsNameDigit(c) || (extras && (c == '_' || c == '@')); };
    const auto isFirst = [&](char c) {
        return IsNameLetter(c) || (extras && (c == '_' || c == '@')) || (!mbStrictNames && IsNameDigit(c));
    };

    const char* p = name;
    if (!isFirst(*p))
        return false;
    ++p;
    uint32 len = 1;
    while (isLater(*p)) {
        if (++len > 8)
            return false;
        ++p;
    }
    if (!*p)
        return true;
    if (*p != '.')
        return false;
    ++p;
    // A fourth extension character or a second dot is left unread here and fails the test for the
    // end of the string.
    for (uint32 n = 0; n < 3 && isLater(*p); ++n)
        ++p;
    return *p == 0;
}

// Stores the name upper-cased; an empty extension ("NAME.") is the same name as "NAME".
void QVDiskFSDOS2::SetEntryName(DirEnt& e, const char* name) {
    size_t n = 0;
    for (; name[n] && n < 12; ++n) {
        const char c = name[n];
        e.mFileName[n] = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
    }
    if (n && e.mFileName[n - 1] == '.')
        --n;
    e.mFileName[n] = 0;
}

void QVDiskFSDOS2::CheckWritable() const {
    if (mbReadOnly)
        throw QVDiskFSException(kQVDiskFSError_ReadOnly);
}

void QVDiskFSDOS2::CheckNewName(const char* name) {
    if (!IsValidFileName(name))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    // The name is normalized in a scratch entry first, so that name. is recognized as the existing
    // NAME.
    DirEnt probe{};
    SetEntryName(probe, name);
    if (FindVisibleByName(probe.mFileName) >= 0)
        throw QVDiskFSException(kQVDiskFSError_FileExists);
}

// Only empty slots and deleted ones (bit 7 set, not open for writing) are taken.
int QVDiskFSDOS2::FindFreeSlot() const {
    for (uint32 i = 0; i < 64; ++i) {
        const uint8 flags = mDir[i].mFlags;
        if (!flags || ((flags & 0x80) && !(flags & 0x01) && !IsVisible(flags)))
            return (int)i;
    }
    return -1;
}

QVDiskFSKey QVDiskFSDOS2::WriteFile(QVDiskFSKey directory, const char* name, const void* data, uint32 length) {
    CheckWritable();
    if (!IsValidFileName(name))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    LoadDirectoryByStart(ResolveDirectory(directory));
    CheckNewName(name);

    const int slot = FindFreeSlot();
    if (slot < 0)
        throw QVDiskFSException(kQVDiskFSError_DirectoryFull);

    const uint32 highest = HighestUsableSector();
    const uint32 perSector = mSectorSize - 3;
    // An empty file still takes one sector, which holds a length of 0. With 128-byte sectors 125
    // bytes fit in one and 126 need two.
    const uint32 needed = std::max<uint32>(1, (uint32)(((uint64)length + perSector - 1) / perSector));
    std::vector<uint32> sectors;
    sectors.reserve(needed);
    // All sectors are chosen before the first is written, because each one stores the number of
    // the next. A full disk is also detected before anything changes.
    for (uint32 s = 1; s <= highest && sectors.size() < needed; ++s) {
        if (IsSectorFree(s))
            sectors.push_back(s);
    }
    if (sectors.size() < needed)
        throw QVDiskFSException(kQVDiskFSError_DiskFull);

    // This must agree with HighestUsableSector: 10-bit links share their byte with the entry
    // index, which works only while sector numbers stay at or below 1,023.
    const bool links16 = mbMyDOS && mVTOC[0] > 2;
    const uint8* src = (const uint8*)data;
    uint8 buf[256];
    bool high = false;
    for (uint32 i = 0; i < needed; ++i) {
        const uint32 offset = i * perSector;
        // The inner minimum keeps the subtraction from going below zero when the file is empty.
        const uint32 bytes = std::min(perSector, length - std::min(length, offset));
        const uint32 next = i + 1 < needed ? sectors[i + 1] : 0;
        memset(buf, 0, sizeof buf);
        if (bytes)
            memcpy(buf, src + offset, bytes);
        // Slot 5 linking to sector 556 gives 5 * 4 + 2 = $16 here and $2C in the next byte. With
        // 16-bit links there is no room for the slot.
        buf[mSectorSize - 3] = (uint8)((links16 ? 0 : (uint32)slot * 4) + (next >> 8));
        buf[mSectorSize - 2] = (uint8)next;
        buf[mSectorSize - 1] = (uint8)bytes;
        // DOS 1 keeps a running sector number here, cut to seven bits so that bit 7 stays clear
        // until the final sector: that one gets its length plus $80.
        if (mbDOS1)
            buf[127] = i + 1 < needed ? (uint8)(i & 0x7F) : (uint8)(bytes | 0x80);
        if (!WriteSec(sectors[i], buf, mSectorSize))
            throw QVDiskFSException(kQVDiskFSError_WriteError);
        AllocateSector(sectors[i]);
        high |= sectors[i] >= 720;
    }

    DirEnt& e = mDir[slot];
    e.mFlags = mbDOS1 ? 0x40 : 0x42;
    // One sector at 720 or above is enough to give the whole file the DOS 2.5 flag.
    if (mbDOS25 && high)
        e.mFlags = 0x03;
    if (links16)
        e.mFlags = mbDOS1 ? 0x44 : 0x46;
    e.mBytesUsed = length;
    e.mSectorCount = (uint16)needed;
    e.mFirstSector = (uint16)sectors[0];
    SetEntryName(e, name);
    EncodeEntry(e, e.mSectorCount);
    mbDirty = true;
    mbDirDirty = true;
    return mDirKeyBase + (uint32)slot;
}

void QVDiskFSDOS2::DeleteFile(QVDiskFSKey key) {
    CheckWritable();
    if (!key)
        return;
    LoadDirectoryOfKey(key);
    const uint32 index = key % 64;
    DirEnt& e = mDir[index];
    if (!IsVisible(e.mFlags))
        return;

    // The sectors are collected first and freed at the end, so a damaged chain throws before the
    // bitmap has changed.
    std::vector<uint32> sectors;
    if (IsDirectoryEntry(e)) {
        const uint32 first = e.mFirstSector;
        // This replaces the contents of mDir, so e no longer refers to the entry being deleted.
        // That is why first was copied, the parent is loaded again and entry is taken afresh
        // below.
        LoadDirectoryByStart(first);
        for (uint32 i = 0; i < 64; ++i) {
            // Deleted entries do not keep a directory from being removed; visible ones do.
            if (!mDir[i].mFlags)
                break;
            if (IsVisible(mDir[i].mFlags))
                throw QVDiskFSException(kQVDiskFSError_DirectoryNotEmpty);
        }
        LoadDirectoryOfKey(key);
        if (first < 1 || first + 8 > mSectorCount)
            throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
        for (uint32 s = first; s < first + 8; ++s) {
            if (IsSectorFree(s))
                throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
            sectors.push_back(s);
        }
        mSubdirKeys.erase(first);
    } else {
        const bool dos1File = !(e.mFlags & 0x02);
        const bool links16 = UsesLinks16(e.mFlags);
        uint8 buf[256];
        BeginWalk();
        uint32 sector = e.mFirstSector;
        while (sector) {
            if (!Visit(sector) || IsSectorFree(sector) || ReadSec(sector, buf) < mSectorSize)
                throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
            uint32 bytes = 0;
            bool last = false;
            const uint8 linkHigh = buf[mSectorSize - 3];
            if (!DecodeSectorBytes(buf, dos1File, bytes, last) || (!links16 && (linkHigh >> 2) != index))
                throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
            sectors.push_back(sector);
            if (last)
                break;
            sector = (links16 ? (uint32)linkHigh << 8 : (uint32)(linkHigh & 3) << 8) + buf[mSectorSize - 2];
        }
    }

    for (uint32 s : sectors)
        FreeSector(s);
    DirEnt& entry = mDir[index];
    // Clears the in-use, directory and open-for-write bits and sets the deleted bit: $42 becomes
    // $82 and $03 becomes $82. The other 15 raw bytes stay, so the name and first sector can still
    // be read from the disk.
    entry.mFlags = (uint8)((entry.mFlags & 0x2E) | 0x80);
    entry.mRaw[0] = entry.mFlags;
    mbDirty = true;
    mbDirDirty = true;
}

void QVDiskFSDOS2::RenameFile(QVDiskFSKey key, const char* newName) {
    CheckWritable();
    if (!IsValidFileName(newName))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    LoadDirectoryOfKey(key);
    DirEnt probe{};
    SetEntryName(probe, newName);
    const int found = FindVisibleByName(probe.mFileName);
    if (found >= 0) {
        // Giving a file its own name, perhaps in other letter case, is accepted and changes
        // nothing.
        if (mDirKeyBase + (uint32)found == key)
            return;
        throw QVDiskFSException(kQVDiskFSError_FileExists);
    }
    DirEnt& e = mDir[key % 64];
    SetEntryName(e, newName);
    // The sector count is taken from the raw entry, not from mSectorCount, which was measured by
    // walking the chain and may be shorter for a damaged file.
    EncodeEntry(e, (uint16)(e.mRaw[1] + (e.mRaw[2] << 8)));
    mbDirty = true;
    mbDirDirty = true;
}

QVDiskFSKey QVDiskFSDOS2::CreateDir(QVDiskFSKey parent, const char* name) {
    if (!mbMyDOS)
        throw QVDiskFSException(kQVDiskFSError_NotSupported);
    CheckWritable();
    if (!IsValidFileName(name))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    LoadDirectoryByStart(ResolveDirectory(parent));
    CheckNewName(name);
    const int slot = FindFreeSlot();
    if (slot < 0)
        throw QVDiskFSException(kQVDiskFSError_DirectoryFull);

    // The directory's last sector stays below the last sector of the disk, where validation
    // and deletion expect it (the bitmap has bits beyond that sector too).
    uint32 found = 0;
    // Looks for the lowest run of eight free sectors, because a directory is addressed by its
    // first sector alone.
    for (uint32 b = 1; b + 8 <= mSectorCount && !found; ++b) {
        uint32 s = b;
        while (s < b + 8 && IsSectorFree(s))
            ++s;
        if (s == b + 8)
            found = b;
    }
    // Eight or more free sectors without such a run are reported as fragmentation instead of a
    // full disk.
    if (!found)
        throw QVDiskFSException(CountFreeSectors() < 8 ? kQVDiskFSError_DiskFull : kQVDiskFSError_DiskFullFragmented);

    for (uint32 s = found; s < found + 8; ++s)
        AllocateSector(s);
    DirEnt& e = mDir[slot];
    SetEntryName(e, name);
    e.mFlags = 0x10;
    e.mFirstSector = (uint16)found;
    e.mSectorCount = 8;
    e.mBytesUsed = 8 * mSectorSize;
    EncodeEntry(e, 8);
    const QVDiskFSKey key = mDirKeyBase + (uint32)slot;
    mSubdirKeys[found] = key;
    mbDirty = true;
    mbDirDirty = true;

    // The new sectors may hold old file data, which would be read as entries, so they are zeroed
    // to make the directory empty.
    uint8 zero[256] = {};
    for (uint32 s = found; s < found + 8; ++s)
        WriteSec(s, zero, mSectorSize);
    return key;
}

void QVDiskFSDOS2::Flush() {
    if (!mbDirty || mbReadOnly)
        return;
    // Writes the directory that is loaded now; others that changed were written when they were
    // replaced in the cache.
    FlushDirectoryCache();

    uint8 buf[256];
    if (mbDOS25) {
        // DOS 2.5 keeps two free counts: sectors 0 to 719 are counted in sector 360 and 720 to
        // 1,023 in sector 1024.
        const uint32 lowFree = CountFreeBits(mVTOC.data() + 10, 90);
        mVTOC[3] = (uint8)lowFree;
        mVTOC[4] = (uint8)(lowFree >> 8);
        memset(buf, 0, sizeof buf);
        memcpy(buf, mVTOC.data(), 100);
        WriteSec(kVTOCSector, buf, 128);

        memset(buf, 0, sizeof buf);
        // The second VTOC repeats the bitmap from sector 48 on, so copying starts at byte 10 + 48
        // / 8 = 16. Its 122 bytes end with sector 1,023, and the count follows them.
        memcpy(buf, mVTOC.data() + 16, 122);
        const uint32 highFree = CountFreeBits(mVTOC.data() + 100, 38);
        buf[122] = (uint8)highFree;
        buf[123] = (uint8)(highFree >> 8);
        WriteSec(kDOS25VTOC2Sector, buf, 128);
    } else {
        const uint32 free = CountFreeSectors();
        mVTOC[3] = (uint8)free;
        mVTOC[4] = (uint8)(free >> 8);
        const uint32 pieces = (uint32)mVTOC.size() / mSectorSize;
        // Piece 0 goes to sector 360 and each further piece one sector lower, matching the order
        // in which Init reads them.
        for (uint32 k = 0; k < pieces && k < kVTOCSector; ++k)
            WriteSec(kVTOCSector - k, mVTOC.data() + k * mSectorSize, mSectorSize);
    }
    mbDirty = false;
}

// InitNew throws for an unsupported geometry, and the new object is then freed before the
// exception goes on to the caller.
IQVDiskFS* FormatDOS2(IQVDiskImage* image, bool myDOS, bool dos1) {
    QVDiskFSDOS2* fs = new QVDiskFSDOS2;
    try {
        fs->InitNew(image, myDOS, dos1);
    } catch (...) {
        delete fs;
        throw;
    }
    return fs;
}

}  // namespace diskfsdos2

IQVDiskFS* QVDiskMountImageDOS2(IQVDiskImage* image, bool readOnly) {
    // Init throws on an unknown sector size or VTOC signature; the object is deleted in that case,
    // so the caller gets either a mounted file system or the exception.
    diskfsdos2::QVDiskFSDOS2* fs = new diskfsdos2::QVDiskFSDOS2;
    try {
        fs->Init(image, readOnly);
    } catch (...) {
        delete fs;
        throw;
    }
    return fs;
}

IQVDiskFS* QVDiskFormatImageDOS1(IQVDiskImage* image) {
    return diskfsdos2::FormatDOS2(image, false, true);
}

IQVDiskFS* QVDiskFormatImageDOS2(IQVDiskImage* image) {
    return diskfsdos2::FormatDOS2(image, false, false);
}

IQVDiskFS* QVDiskFormatImageMyDOS(IQVDiskImage* image) {
    return diskfsdos2::FormatDOS2(image, true, false);
}
