// Mass storage: 8 MB of sequential PIO reads through the IDE drive's data latch (256-sector
// READ SECTORS commands, one latch read per word), random 4 KB reads and writes on a 64 MB
// dynamic VHD image, and creating a 1 GB fixed VHD image.
#include <base/exception.h>
#include <base/text.h>
#include <core/scheduler.h>
#include <devices/storage/idedrive.h>
#include <devices/storage/vhdimage.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

class StorageBenchDisk final : public kqrefcounted<IQVBlockDevice> {
public:
    explicit StorageBenchDisk(uint32 sectors) : mData((size_t)sectors * 512, 0x5A) {}
    void* AsInterface(uint32 id) override { return id == kTypeID ? static_cast<IQVBlockDevice*>(this) : nullptr; }
    bool IsReadOnly() const override { return false; }
    uint32 GetSectorCount() const override { return (uint32)(mData.size() / 512); }
    QVBlockDeviceGeometry GetGeometry() const override { return {0, 0, 0, true}; }
    uint32 GetSerialNumber() const override { return 1; }
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override {
        memcpy(dst, &mData[(size_t)lba * 512], (size_t)count * 512);
    }
    void WriteSectors(const void* src, uint32 lba, uint32 count) override {
        memcpy(&mData[(size_t)lba * 512], src, (size_t)count * 512);
    }

private:
    std::vector<uint8> mData;
};

class StorageBenchFolder {
public:
    StorageBenchFolder() {
        std::string tmpl = "/tmp/qvstoragebenchXXXXXX";
        if (mkdtemp(tmpl.data()))
            mPath = tmpl;
    }
    ~StorageBenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    KQStringW File(const char* name) const {
        const std::string p = mPath + "/" + name;
        return KQTextU8ToW(p.c_str(), (int)p.size());
    }

private:
    std::string mPath;
};

void StorageBenchTick(QVScheduler& s, uint32 ticks) {
    while (ticks) {
        const uint32 step = std::min<uint32>(ticks, s.GetTicksToNextEvent());
        s.mCountdown += (sint32)step;
        ticks -= step;
        if (s.mCountdown >= 0)
            s.ProcessNextEvent();
    }
}

void BM_IDEPIORead8MB(benchmark::State& state) {
    kqrefptr<StorageBenchDisk> disk(new StorageBenchDisk(16384));
    QVScheduler scheduler;
    QVIDEEmulator ide;
    ide.Init(&scheduler, nullptr, true, false);
    ide.OpenImage(disk.get());
    uint32 sum = 0;
    for (auto _ : state) {
        for (uint32 command = 0; command < 64; ++command) {
            const uint32 lba = command * 256;
            ide.WriteByte(2, 0);
            ide.WriteByte(3, (uint8)lba);
            ide.WriteByte(4, (uint8)(lba >> 8));
            ide.WriteByte(5, 0);
            ide.WriteByte(6, 0x40);
            ide.WriteByte(7, 0x20);
            StorageBenchTick(scheduler, 100);
            ide.ReadByte(7);
            for (uint32 i = 0; i < 65536; ++i)
                sum += ide.ReadDataLatch(true);
        }
    }
    benchmark::DoNotOptimize(sum);
    ide.Shutdown();
    state.SetBytesProcessed((int64_t)state.iterations() * 8 * 1024 * 1024);
}
BENCHMARK(BM_IDEPIORead8MB)->Unit(benchmark::kMillisecond);

void BM_VHDRandom4K(benchmark::State& state) {
    const bool write = state.range(0) != 0;
    StorageBenchFolder folder;
    kqrefptr<QVIDEVHDImage> image(new QVIDEVHDImage);
    const uint32 sectors = 131072;  // 64 MB
    image->InitNew(folder.File("r.vhd").c_str(), 16, 63, sectors, true, nullptr);
    std::vector<uint8> block(4096);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (uint8)(i * 7 + 1);
    for (uint32 lba = 0; lba < sectors; lba += 8)
        image->WriteSectors(block.data(), lba, 8);
    image->Flush();
    std::mt19937 rng(1);
    for (auto _ : state) {
        const uint32 lba = (rng() % (sectors / 8)) * 8;
        if (write) {
            block[0] = (uint8)(lba | 1);
            image->WriteSectors(block.data(), lba, 8);
        } else {
            image->ReadSectors(block.data(), lba, 8);
        }
        benchmark::DoNotOptimize(block.data());
    }
    image->Shutdown();
    state.SetBytesProcessed((int64_t)state.iterations() * 4096);
}
BENCHMARK(BM_VHDRandom4K)->Arg(0)->Arg(1);

void BM_VHDCreateFixed1GB(benchmark::State& state) {
    StorageBenchFolder folder;
    for (auto _ : state) {
        kqrefptr<QVIDEVHDImage> image(new QVIDEVHDImage);
        image->InitNew(folder.File("f.vhd").c_str(), 16, 63, 2097152, false, nullptr);
        image->Shutdown();
    }
}
BENCHMARK(BM_VHDCreateFixed1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
