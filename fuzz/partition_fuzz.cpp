// libFuzzer target for the partition table decoder and partition views.
//
// Not part of the CMake build: fuzz/build.sh compiles it with the media sources against the
// clang-built libraries into build-fuzz/partition_fuzz, seeded in build-fuzz/partition_corpus.
// Run:
//   build-fuzz/partition_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 -max_len=8192 build-fuzz/partition_corpus
//
// The first four input bytes give the device's sector count (so that tables may name sectors
// far beyond the data); the rest are its first sectors, the others read as zero. Every
// partition found is opened as a view and its first, last and a middle sector read and
// written back.
#include <media/disk/diskpartition.h>

#include <base/exception.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class FuzzBlockDevice final : public kqrefcounted<IQVBlockDevice> {
public:
    FuzzBlockDevice(const uint8_t* data, size_t size, uint32 count) : mData(data, data + size), mCount(count) {}

    void* AsInterface(uint32 id) override { return id == kTypeID ? this : nullptr; }
    bool IsReadOnly() const override { return false; }
    uint32 GetSectorCount() const override { return mCount; }
    QVBlockDeviceGeometry GetGeometry() const override { return {}; }
    uint32 GetSerialNumber() const override { return 0; }
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override {
        if ((uint64)lba + count > mCount)
            abort();
        for (uint32 i = 0; i < count; ++i) {
            uint8* out = (uint8*)dst + 512 * i;
            const uint64 at = (uint64)(lba + i) * 512;
            memset(out, 0, 512);
            if (at < mData.size())
                memcpy(out, mData.data() + at, std::min<uint64>(512, mData.size() - at));
        }
    }
    void WriteSectors(const void* src, uint32 lba, uint32 count) override {
        if ((uint64)lba + count > mCount)
            abort();
        const uint64 at = (uint64)lba * 512;
        if (at < mData.size())
            memcpy(mData.data() + at, src, std::min<uint64>((uint64)count * 512, mData.size() - at));
    }

private:
    std::vector<uint8> mData;
    uint32 mCount;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const uint32 count = data[0] | (uint32)data[1] << 8 | (uint32)data[2] << 16 | (uint32)data[3] << 24;
    kqrefptr<FuzzBlockDevice> device(new FuzzBlockDevice(data + 4, size - 4, count));
    kqvector<QVPartitionInfo> parts;
    QVDecodePartitionTable(*device, parts);

    uint8 sector[512];
    for (const QVPartitionInfo& p : parts) {
        if (p.mSectorCount == 0 || (uint64)p.mStart + p.mBlockCount > count)
            abort();
        kqrefptr<QVPartitionDiskView> view(new QVPartitionDiskView(*device, p));
        for (const uint32 k : {0u, p.mSectorCount / 2, p.mSectorCount - 1}) {
            if (view->ReadVirtualSector(k, sector, sizeof sector) != view->GetSectorSize(k))
                abort();
            try {
                view->WriteVirtualSector(k, sector, sizeof sector);
            } catch (const KQException&) {
                if (!p.mbReadOnly)
                    abort();
            }
        }
    }
    return 0;
}
