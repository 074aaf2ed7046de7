// The CP/M 2.2 file system of disks made for CP/M systems attached to the Atari: 256-byte
// sectors stored complemented in the image, 36 reserved sectors, then 1,024-byte blocks of
// four sectors whose first two hold the 64-entry directory. A file is one directory entry
// (extent) per 16 blocks, grouped by name whatever the user number.
//
// Data sectors go to the image at once; the directory is written at Flush.
#include <media/disk/diskfs.h>
#include <media/disk/diskfsutil.h>
#include <media/disk/diskimage.h>

#include <base/refcount.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace diskfscpm {

constexpr uint32 kSectorSize = 256;
constexpr uint32 kReservedSectors = 36;
constexpr uint32 kEntries = 64;
constexpr uint32 kEntrySize = 32;
constexpr uint32 kDirBytes = kEntries * kEntrySize;
constexpr uint32 kDirBlocks = 2;
constexpr uint32 kBlockSize = 1024;
// One extent covers 16 blocks of 1,024 bytes, which is also 128 records of 128 bytes.
constexpr uint32 kExtentBytes = 16384;
// Keys are entry indexes plus 64, so no file gets key 0, the value LookupFile returns when nothing
// matches.
constexpr uint32 kKeyBase = 64;
constexpr uint8 kFreeEntry = 0xE5;
// $1A pads the last record of a text file; stored complemented it reads as $E5.
constexpr uint8 kPadStored = 0xE5;
constexpr uint8 kPad = 0x1A;

bool IsCPMNameChar(char c) {
    static const char kValidChars[] = " \"@!#$%&'()+-/\\^_`{|}~";
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    // strchr also finds the terminating zero of the set, so a zero character has to be turned away
    // before the search.
    return c && strchr(kValidChars, c) != nullptr;
}

// Complementing undoes itself, so the same routine decodes what was read and encodes what is about
// to be written.
void ComplementCPM(uint8* p, uint32 n) {
    for (uint32 i = 0; i < n; ++i)
        p[i] = (uint8)~p[i];
}

// mDir holds the directory in plain, uncomplemented form, and the rest is derived from it: Init
// builds mBlockUsed and mSizes, WriteFile updates all three together, and DeleteFile rebuilds the
// block map. A file is represented by the entry of its last extent, whose index gives the key.
class QVDiskFSCPM final : public IQVDiskFS {
public:
    void Init(IQVDiskImage* image, bool readOnly);

    void GetInfo(QVDiskFSInfo& info) override;
    bool IsReadOnly() const override { return mbReadOnly; }
    void SetReadOnly(bool readOnly) override { mbReadOnly = readOnly; }
    void SetAllowExtend(bool) override {}
    void SetStrictNameChecking(bool) override {}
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
    uint8* Entry(uint32 index) { return mDir + index * kEntrySize; }
    const uint8* Entry(uint32 index) const { return mDir + index * kEntrySize; }
    // Byte 12 supplies the low five bits and byte 14 the next four: 3 in byte 12 and 1 in byte 14
    // mean extent 35. The result stays within 0 to 511, which bounds the table ReadFile builds.
    static uint32 ExtentNumber(const uint8* e) { return (e[14] & 0x0F) * 32u + (e[12] & 0x1Fu); }
    // A full extent has 128 records. Cutting larger values to that keeps the slot computed from
    // the count within the 16 block numbers of an entry.
    static uint32 RecordCount(const uint8* e) { return std::min<uint32>(e[15], 128); }
    // Compares the 11 name and type bytes and leaves out the user number in byte 0. Bit 7 of the
    // characters counts here, unlike in LookupEntry.
    static bool SameName(const uint8* a, const uint8* b) { return !memcmp(a + 1, b + 1, 11); }
    // One-byte block numbers reach blocks 0-255 only.
    uint32 UsableBlocks() const { return std::min<uint32>(mBlockCount, 256); }

    uint32 EntryOfKey(QVDiskFSKey key) const;
    void RecomputeBlockBitmap();
    void ComputeSizes();
    uint32 ReadDataSector(uint32 index, uint8* buf);
    void FillInfo(uint32 index, QVDiskFSEntryInfo& info) const;
    static bool EncodeFileName(const char* name, uint8 encoded[11]);
    int LookupEntry(const uint8 encoded[11]) const;
    void CheckWritable() const;

    kqrefptr<IQVDiskImage> mpImage;
    uint32 mBlockCount = 0;
    // Blocks that WriteFile can still hand out; kept equal to the unmarked blocks of mBlockUsed
    // below UsableBlocks.
    uint32 mFreeBlocks = 0;
    bool mbDirty = false;
    bool mbReadOnly = false;
    bool mbCrossLinked = false;
    bool mbBadBlockNumbers = false;
    uint8 mDir[kDirBytes] = {};
    std::vector<uint8> mBlockUsed;
    // The file size of each entry that is the last extent of a file, else -1.
    sint64 mSizes[kEntries] = {};
};

uint32 QVDiskFSCPM::ReadDataSector(uint32 index, uint8* buf) {
    return mpImage->ReadVirtualSector(index, buf, kSectorSize);
}

void QVDiskFSCPM::Init(IQVDiskImage* image, bool readOnly) {
    mpImage = image;
    mbDirty = false;
    mbReadOnly = readOnly;
    if (image->GetSectorSize() != kSectorSize)
        throw KQException("Unsupported sector size for CP/M image: %d bytes.", (int)image->GetSectorSize());
    const uint32 count = image->GetVirtualSectorCount();
    if (count < 64 || count > 1068)
        throw KQException("Unsupported sector count for CP/M image: %u sectors.", count);
    // A 720-sector disk gives (720 - 36) / 4 = 171 blocks. The smallest accepted disk has 7,
    // enough for the two directory blocks that RecomputeBlockBitmap marks without a check; the
    // largest has 258.
    mBlockCount = (count - kReservedSectors) / 4;

    for (uint32 s = 0; s < kDirBytes / kSectorSize; ++s) {
        uint8* p = mDir + s * kSectorSize;
        // Bytes that a short read leaves at zero turn into $FF below. As a first byte that is
        // above user number 15, so no file appears from unread data.
        memset(p, 0, kSectorSize);
        image->ReadVirtualSector(kReservedSectors + s, p, kSectorSize);
        ComplementCPM(p, kSectorSize);
    }
    RecomputeBlockBitmap();
    ComputeSizes();
}

// The disk carries no allocation table, so the map is rebuilt from the block numbers in the
// entries. An entry counts unless its first byte is $E5, even if a user number above 15 hides it
// from listings, so its blocks are not given to new files.
void QVDiskFSCPM::RecomputeBlockBitmap() {
    mBlockUsed.assign(mBlockCount, 0);
    mBlockUsed[0] = mBlockUsed[1] = 1;
    mFreeBlocks = UsableBlocks() - kDirBlocks;
    mbCrossLinked = false;
    mbBadBlockNumbers = false;
    for (uint32 i = 0; i < kEntries; ++i) {
        const uint8* e = Entry(i);
        if (e[0] == kFreeEntry)
            continue;
        for (uint32 slot = 0; slot < 16; ++slot) {
            const uint32 block = e[16 + slot];
            // Block 0 belongs to the directory, so a 0 in a slot stands for no block.
            if (!block)
                continue;
            if (block < kDirBlocks || block >= mBlockCount) {
                mbBadBlockNumbers = true;
            } else if (mBlockUsed[block]) {
                // A second claim on a block raises the flag but leaves mFreeBlocks alone, so a
                // shared block is subtracted once.
                mbCrossLinked = true;
            } else {
                mBlockUsed[block] = 1;
                --mFreeBlocks;
            }
        }
    }
}

// Picks the last extent of each name and works out the file size from its extent number and record
// count, less the padding in its last record. The other entries keep -1, which makes FindNext,
// LookupEntry and EntryOfKey pass over them.
void QVDiskFSCPM::ComputeSizes() {
    for (uint32 i = 0; i < kEntries; ++i) {
        mSizes[i] = -1;
        const uint8* e = Entry(i);
        // This turns away free entries as well, since $E5 is above 15.
        if (e[0] > 15)
            continue;
        // The entry with the highest extent number of its name is the last; on a tie the
        // earlier entry.
        bool last = true;
        for (uint32 j = 0; j < kEntries && last; ++j) {
            const uint8* f = Entry(j);
            if (j == i || f[0] > 15 || !SameName(e, f))
                continue;
            const uint32 ei = ExtentNumber(e);
            const uint32 ej = ExtentNumber(f);
            if (ej > ei || (ej == ei && j < i))
                last = false;
        }
        if (!last)
            continue;

        const uint32 records = RecordCount(e);
        // Earlier extents count as full: extent 1 with 11 records gives 16,384 + 1,408 = 17,792
        // bytes before padding is taken off.
        sint64 size = (sint64)ExtentNumber(e) * kExtentBytes + records * 128;
        if (records) {
            // There are eight records to a block and two to a sector. With 11 records the last has
            // index 10, so it lies in slot 1, sector 1 of that block, and in the first half
            // because the count is odd.
            const uint32 block = e[16 + (records - 1) / 8];
            if (block >= kDirBlocks && block < mBlockCount) {
                uint8 buf[kSectorSize];
                if (ReadDataSector(kReservedSectors + 4 * block + ((records - 1) / 2) % 4, buf) == kSectorSize) {
                    const uint8* record = buf + (records & 1 ? 0 : 128);
                    uint32 pad = 0;
                    // The sector is still complemented, so the padding is matched in its stored
                    // form. If the sector cannot be read, the size stays rounded up to whole
                    // records.
                    while (pad < 128 && record[127 - pad] == kPadStored)
                        ++pad;
                    size -= pad;
                }
            }
        }
        mSizes[i] = size;
    }
}

void QVDiskFSCPM::GetInfo(QVDiskFSInfo& info) {
    info.mFSType = "CP/M 2.2";
    info.mBlockSize = kBlockSize;
    info.mFreeBlocks = mFreeBlocks;
}

// Accepts the key of a last extent and throws for others, including the key of a file that has
// since been deleted, whose size is back at -1.
uint32 QVDiskFSCPM::EntryOfKey(QVDiskFSKey key) const {
    if (key < kKeyBase || key >= kKeyBase + kEntries || mSizes[key - kKeyBase] < 0)
        throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
    return key - kKeyBase;
}

void QVDiskFSCPM::FillInfo(uint32 index, QVDiskFSEntryInfo& info) const {
    const uint8* e = Entry(index);
    // Room for eight characters, a dot, three more and the terminator.
    char name[13];
    QVDiskFSJoinName83(e + 1, e + 9, name);
    info = {};
    info.mFileName = name;
    info.mBytes = (uint32)mSizes[index];
    // mSectors counts 1,024-byte blocks, rounded up: 1,025 bytes give 2.
    info.mSectors = (info.mBytes + kBlockSize - 1) / kBlockSize;
    info.mKey = index + kKeyBase;
}

QVDiskFSFindHandle QVDiskFSCPM::FindFirst(QVDiskFSKey, QVDiskFSEntryInfo& info) {
    uint32* index = new uint32(0);
    // The index wraps to the highest uint32, and the increment in FindNext brings it back to 0, so
    // entry 0 is examined too.
    --*index;
    if (!FindNext(index, info)) {
        delete index;
        return nullptr;
    }
    return index;
}

bool QVDiskFSCPM::FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) {
    uint32& index = *(uint32*)handle;
    while (++index < kEntries) {
        if (mSizes[index] >= 0) {
            FillInfo(index, info);
            return true;
        }
    }
    // Parking the index at the end keeps further calls returning false.
    index = kEntries;
    return false;
}

void QVDiskFSCPM::FindEnd(QVDiskFSFindHandle handle) {
    delete (uint32*)handle;
}

void QVDiskFSCPM::GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) {
    FillInfo(EntryOfKey(key), info);
}

// Fills the 8+3 field with blanks, then upper-cases the name into it. A part that is too long is
// refused, not cut, and so is a second dot, because the dot is not in the accepted set.
bool QVDiskFSCPM::EncodeFileName(const char* name, uint8 encoded[11]) {
    if (!*name)
        return false;
    memset(encoded, ' ', 11);
    uint32 n = 0;
    const char* p = name;
    for (; *p && *p != '.'; ++p) {
        if (n == 8 || (uint8)*p >= 128 || !IsCPMNameChar(*p))
            return false;
        encoded[n++] = (uint8)((*p >= 'a' && *p <= 'z') ? *p - 32 : *p);
    }
    if (*p == '.') {
        n = 0;
        for (++p; *p; ++p) {
            if (n == 3 || (uint8)*p >= 128 || !IsCPMNameChar(*p))
                return false;
            encoded[8 + n++] = (uint8)((*p >= 'a' && *p <= 'z') ? *p - 32 : *p);
        }
    }
    return true;
}

int QVDiskFSCPM::LookupEntry(const uint8 encoded[11]) const {
    for (uint32 i = 0; i < kEntries; ++i) {
        const uint8* e = Entry(i);
        if (mSizes[i] < 0 || e[0] > 15)
            continue;
        bool match = true;
        for (uint32 k = 0; k < 11 && match; ++k) {
            // CP/M keeps file attributes in bit 7 of these characters, so it is masked off;
            // otherwise a file marked read-only would not be found. Lower-case letters on the disk
            // match too.
            uint8 have = e[1 + k] & 0x7F;
            const uint8 want = encoded[k];
            if ((want >= 'A' && want <= 'Z') && have >= 'a' && have <= 'z')
                have = (uint8)(have - 32);
            match = have == want;
        }
        if (match)
            return (int)i;
    }
    return -1;
}

QVDiskFSKey QVDiskFSCPM::LookupFile(QVDiskFSKey, const char* name) {
    uint8 encoded[11];
    if (!EncodeFileName(name, encoded))
        return 0;
    const int index = LookupEntry(encoded);
    return index < 0 ? 0 : (QVDiskFSKey)index + kKeyBase;
}

void QVDiskFSCPM::ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) {
    const uint8* file = Entry(EntryOfKey(key));

    // Extent number -> entry; entries of a deleted file are not part of it.
    std::vector<int> extents;
    for (uint32 i = 0; i < kEntries; ++i) {
        const uint8* e = Entry(i);
        if (e[0] == kFreeEntry || !SameName(e, file))
            continue;
        const uint32 x = ExtentNumber(e);
        if (x >= extents.size())
            extents.resize(x + 1, -1);
        // The first entry with a given extent number wins, the same tie rule as in ComputeSizes.
        if (extents[x] < 0)
            extents[x] = (int)i;
    }

    data.clear();
    uint32 start = 0;
    for (int index : extents) {
        // A gap in the extent numbers means part of the file is lost, so the read fails instead of
        // joining the pieces on either side.
        if (index < 0)
            throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
        const uint8* e = Entry((uint32)index);
        const uint32 records = RecordCount(e);
        if (!records)
            continue;
        const uint32 slots = (records + 7) / 8;
        // The fill is in stored form like the sectors around it, so a slot without a block comes
        // out as $1A bytes after the final complement.
        data.resize(start + slots * kBlockSize, kPadStored);
        for (uint32 slot = 0; slot < slots; ++slot) {
            const uint32 block = e[16 + slot];
            if (!block)
                continue;
            for (uint32 s = 0; s < 4; ++s) {
                uint8* dst = data.data() + start + slot * kBlockSize + s * kSectorSize;
                if (ReadDataSector(kReservedSectors + 4 * block + s, dst) != kSectorSize)
                    throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
            }
        }
        // Blocks are read whole, then cut to the record count: 11 records need two blocks but keep
        // 1,408 of their 2,048 bytes.
        data.resize(start + records * 128);
        start += kExtentBytes;
    }

    uint32 pad = 0;
    // At most one record of padding is removed, and it has to be matched before the complement
    // below changes $E5 into $1A.
    while (pad < 128 && pad < data.size() && data[data.size() - 1 - pad] == kPadStored)
        ++pad;
    data.resize(data.size() - pad);
    ComplementCPM(data.data(), (uint32)data.size());
}

void QVDiskFSCPM::CheckWritable() const {
    if (mbReadOnly)
        throw QVDiskFSException(kQVDiskFSError_ReadOnly);
}

// Name, free blocks and free entries are all checked before the first sector is written, so these
// failures leave the image and the directory as they were.
QVDiskFSKey QVDiskFSCPM::WriteFile(QVDiskFSKey, const char* name, const void* data, uint32 length) {
    CheckWritable();
    uint8 encoded[11];
    if (!EncodeFileName(name, encoded))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    if (LookupEntry(encoded) >= 0)
        throw QVDiskFSException(kQVDiskFSError_FileExists);

    // An empty file still gets one record of padding, and so a block and an entry. For 20,000
    // bytes there are 157 records, 20 blocks and 2 extents.
    const uint32 records = length ? (uint32)(((uint64)length + 127) / 128) : 1;
    const uint32 blockCount = (records + 7) / 8;
    const uint32 extentCount = (blockCount + 15) / 16;

    std::vector<uint8> blocks;
    for (uint32 b = kDirBlocks; b < UsableBlocks() && blocks.size() < blockCount; ++b) {
        if (!mBlockUsed[b])
            blocks.push_back((uint8)b);
    }
    if (blocks.size() < blockCount)
        throw QVDiskFSException(kQVDiskFSError_DiskFull);

    std::vector<uint32> slots;
    for (uint32 i = 0; slots.size() < extentCount; ++i) {
        if (i >= kEntries)
            throw QVDiskFSException(kQVDiskFSError_DirectoryFull);
        if (Entry(i)[0] == kFreeEntry)
            slots.push_back(i);
    }

    const uint8* src = (const uint8*)data;
    for (size_t k = 0; k < blocks.size(); ++k) {
        for (uint32 s = 0; s < 4; ++s) {
            uint8 buf[kSectorSize];
            const uint64 offset = (uint64)k * kBlockSize + s * kSectorSize;
            // Past the end of the data n is 0, and the rest of the block is written as padding.
            const uint32 n = offset < length ? (uint32)std::min<uint64>(length - offset, kSectorSize) : 0;
            if (n)
                memcpy(buf, src + offset, n);
            memset(buf + n, kPad, kSectorSize - n);
            ComplementCPM(buf, kSectorSize);
            mpImage->WriteVirtualSector(kReservedSectors + 4 * blocks[k] + s, buf, kSectorSize);
        }
    }

    for (uint32 l = 0; l < extentCount; ++l) {
        uint8* e = Entry(slots[l]);
        // Clearing the entry sets user number 0 and leaves the unused slots at 0, which readers
        // take as no block.
        memset(e, 0, kEntrySize);
        memcpy(e + 1, encoded, 11);
        e[12] = (uint8)(l & 0x1F);
        e[14] = (uint8)(l / 32);
        // The 157 records of a 20,000-byte file are split into 128 and 29. extentCount comes from
        // the same record count, so the subtraction cannot go below zero.
        e[15] = (uint8)std::min<uint32>(records - l * 128, 128);
        for (uint32 slot = 0; slot < 16 && l * 16 + slot < blocks.size(); ++slot)
            e[16 + slot] = blocks[l * 16 + slot];
    }
    for (uint8 b : blocks)
        mBlockUsed[b] = 1;
    mFreeBlocks -= (uint32)blocks.size();

    // The key must be that of the highest extent, the entry ComputeSizes would choose on the next
    // mount.
    const uint32 last = slots.back();
    for (uint32 l = 0; l < extentCount; ++l)
        mSizes[slots[l]] = -1;
    mSizes[last] = length;
    mbDirty = true;
    return last + kKeyBase;
}

void QVDiskFSCPM::DeleteFile(QVDiskFSKey key) {
    CheckWritable();
    const uint32 index = EntryOfKey(key);
    uint8 name[11];
    // The name is copied first because the loop overwrites the entry it comes from, and later
    // extents still have to be compared with it.
    memcpy(name, Entry(index) + 1, 11);
    for (uint32 i = 0; i < kEntries; ++i) {
        uint8* e = Entry(i);
        if (!memcmp(e + 1, name, 11))
            memset(e, kFreeEntry, kEntrySize);
    }
    mSizes[index] = -1;
    mbDirty = true;
    // Rebuilding, rather than clearing the file's own blocks, keeps a block marked when another
    // entry also claims it.
    RecomputeBlockBitmap();
}

void QVDiskFSCPM::RenameFile(QVDiskFSKey key, const char* newName) {
    CheckWritable();
    const uint32 index = EntryOfKey(key);
    uint8 encoded[11];
    if (!EncodeFileName(newName, encoded))
        throw QVDiskFSException(kQVDiskFSError_InvalidFileName);
    uint8 name[11];
    // A copy is needed here because the loop replaces the name in this entry, too. Entries stay in
    // place, so the key remains valid.
    memcpy(name, Entry(index) + 1, 11);
    for (uint32 i = 0; i < kEntries; ++i) {
        uint8* e = Entry(i);
        if (e[0] != kFreeEntry && !memcmp(e + 1, name, 11))
            memcpy(e + 1, encoded, 11);
    }
    mbDirty = true;
}

QVDiskFSKey QVDiskFSCPM::CreateDir(QVDiskFSKey, const char*) {
    throw QVDiskFSException(kQVDiskFSError_NotSupported);
}

bool QVDiskFSCPM::Validate(QVDiskFSValidationReport& report) {
    report = {};
    // The flags come from the last RecomputeBlockBitmap, so no sector is read here.
    if (mbCrossLinked || mbBadBlockNumbers) {
        report.mbBrokenFiles = true;
        return false;
    }
    return true;
}

void QVDiskFSCPM::Flush() {
    if (!mbDirty)
        return;
    for (uint32 s = 0; s < kDirBytes / kSectorSize; ++s) {
        uint8 buf[kSectorSize];
        // The complement is applied to a copy, because mDir has to stay in plain form for later
        // calls.
        memcpy(buf, mDir + s * kSectorSize, kSectorSize);
        ComplementCPM(buf, kSectorSize);
        mpImage->WriteVirtualSector(kReservedSectors + s, buf, kSectorSize);
    }
    mbDirty = false;
}

}  // namespace diskfscpm

IQVDiskFS* QVDiskMountImageCPM(IQVDiskImage* image, bool readOnly) {
    return QVDiskFSCreate<diskfscpm::QVDiskFSCPM>([&](diskfscpm::QVDiskFSCPM& fs) { fs.Init(image, readOnly); });
}
