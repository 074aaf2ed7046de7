// An in-memory block device and the APT table entries the partition tests write into it.
#pragma once

#include <base/refcount.h>
#include <core/deviceblock.h>

#include <cstring>
#include <map>
#include <vector>

namespace partitiontest {

// A block device of 512-byte sectors kept in a map: sectors never written read as zero, so a
// device may claim billions of sectors.
class MemoryBlockDevice final : public kqrefcounted<IQVBlockDevice> {
public:
    explicit MemoryBlockDevice(uint32 count, bool readOnly = false) : mCount(count), mbReadOnly(readOnly) {}

    void* AsInterface(uint32 id) override { return id == kTypeID ? this : nullptr; }
    bool IsReadOnly() const override { return mbReadOnly; }
    uint32 GetSectorCount() const override { return mCount; }
    QVBlockDeviceGeometry GetGeometry() const override { return {}; }
    uint32 GetSerialNumber() const override { return 0; }
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override {
        for (uint32 i = 0; i < count; ++i) {
            auto it = mSectors.find(lba + i);
            uint8* out = (uint8*)dst + 512 * i;
            if (it == mSectors.end())
                memset(out, 0, 512);
            else
                memcpy(out, it->second.data(), 512);
        }
    }
    void WriteSectors(const void* src, uint32 lba, uint32 count) override {
        for (uint32 i = 0; i < count; ++i)
            mSectors[lba + i].assign((const uint8*)src + 512 * i, (const uint8*)src + 512 * (i + 1));
    }

    std::vector<uint8>& Sector(uint32 lba) {
        std::vector<uint8>& s = mSectors[lba];
        s.resize(512, 0);
        return s;
    }

private:
    uint32 mCount;
    bool mbReadOnly;
    std::map<uint32, std::vector<uint8>> mSectors;
};

inline void Put32(std::vector<uint8>& s, size_t at, uint32 v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = (uint8)(v >> (8 * i));
}

// An APT table header at entry index h of a table sector (layout of the public APT
// description): extra drives, entry count, next/previous header index and table LBA.
inline void Header(std::vector<uint8>& s, uint32 h, uint8 extraDrives, uint8 entries, uint8 nextIndex, uint8 prevIndex,
            uint32 next, uint32 prev) {
    uint8* e = s.data() + 16 * h;
    e[0] = extraDrives;
    memcpy(e + 1, "APT", 3);
    e[5] = entries;
    e[6] = nextIndex;
    e[7] = prevIndex;
    Put32(s, 16 * h + 8, next);
    Put32(s, 16 * h + 12, prev);
}

inline void Entry(std::vector<uint8>& s, uint32 i, uint8 flags, uint32 start, uint32 length, uint16 id, bool readOnly = false,
           uint8 type = 0) {
    uint8* e = s.data() + 16 * i;
    e[0] = flags;
    e[1] = type;
    Put32(s, 16 * i + 2, start);
    Put32(s, 16 * i + 6, length);
    e[10] = (uint8)id;
    e[11] = (uint8)(id >> 8);
    e[12] = readOnly ? 0x80 : 0;
}

}  // namespace partitiontest
