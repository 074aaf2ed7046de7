// File systems inside disk images: formatting and filling a volume (100 files, then Flush)
// on 720 and 65,535 sectors; ReadFile from an in-memory image (bytes per second; the target is
// at least 100 MB/s); and Validate of a full 65,535-sector SpartaDOS volume (target: 50 ms).
#include <media/disk/diskfs.h>
#include <media/disk/diskimage.h>

#include <base/refcount.h>
#include <base/vector.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

kqrefptr<IQVDiskImage> DiskFSBenchImage(uint32 count, uint32 size) {
    IQVDiskImage* image = nullptr;
    QVCreateDiskImage(count, size < 512 ? 3 : 0, size, &image);
    kqrefptr<IQVDiskImage> p(image);
    image->Release();
    return p;
}

IQVDiskFS* DiskFSBenchFormat(IQVDiskImage* image, bool sparta) {
    return sparta ? QVDiskFormatImageSDX2(image, "BENCH") : QVDiskFormatImageMyDOS(image);
}

std::vector<uint8> DiskFSBenchData(uint32 n) {
    std::vector<uint8> v(n);
    uint32 x = 12345;
    for (uint8& b : v) {
        x = x * 1103515245u + 12345u;
        b = (uint8)(x >> 16);
    }
    return v;
}

// Arguments: sector count, 0 = MyDOS / 1 = SpartaDOS. 100 files of 1,000 bytes on 720
// sectors, of 100,000 bytes on 65,535.
void BM_DiskFSFormatFill(benchmark::State& state) {
    const uint32 count = (uint32)state.range(0);
    const bool sparta = state.range(1) != 0;
    const std::vector<uint8> data = DiskFSBenchData(count > 720 ? 100000 : 1000);
    for (auto _ : state) {
        state.PauseTiming();
        const kqrefptr<IQVDiskImage> image = DiskFSBenchImage(count, 256);
        state.ResumeTiming();
        kqautoptr<IQVDiskFS> fs(DiskFSBenchFormat(image, sparta));
        // MyDOS directories hold 64 entries: the files go into two folders.
        QVDiskFSKey dir[2] = {fs->CreateDir(0, "A"), fs->CreateDir(0, "B")};
        for (uint32 i = 0; i < 100; ++i)
            fs->WriteFile(dir[i & 1], ("F" + std::to_string(i)).c_str(), data.data(), (uint32)data.size());
        fs->Flush();
        benchmark::DoNotOptimize(image.get());
    }
}
BENCHMARK(BM_DiskFSFormatFill)->Args({720, 0})->Args({720, 1})->Args({65535, 0})->Args({65535, 1})
    ->Unit(benchmark::kMillisecond);

// One 4 MiB file on a 65,535-sector volume of 256-byte sectors, read whole.
void BM_DiskFSReadFile(benchmark::State& state) {
    const bool sparta = state.range(0) != 0;
    const kqrefptr<IQVDiskImage> image = DiskFSBenchImage(65535, 256);
    kqautoptr<IQVDiskFS> fs(DiskFSBenchFormat(image, sparta));
    const std::vector<uint8> data = DiskFSBenchData(4 << 20);
    const QVDiskFSKey key = fs->WriteFile(0, "BIG", data.data(), (uint32)data.size());
    fs->Flush();
    kqfastvector<uint8> out;
    for (auto _ : state) {
        fs->ReadFile(key, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_DiskFSReadFile)->Arg(0)->Arg(1);

// A 65,535-sector SpartaDOS volume filled to the last sectors by files in two folders.
void BM_DiskFSValidateFullSparta(benchmark::State& state) {
    const kqrefptr<IQVDiskImage> image = DiskFSBenchImage(65535, 256);
    kqautoptr<IQVDiskFS> fs(QVDiskFormatImageSDX2(image, "FULL"));
    QVDiskFSKey dir[2] = {fs->CreateDir(0, "A"), fs->CreateDir(0, "B")};
    const std::vector<uint8> chunk = DiskFSBenchData(256 * 1000);
    uint32 n = 0;
    for (const uint32 sectors : {1000u, 100u, 10u, 1u}) {
        for (;; ++n) {
            try {
                fs->WriteFile(dir[n & 1], ("F" + std::to_string(n)).c_str(), chunk.data(), sectors * 256);
            } catch (const QVDiskFSException&) {
                break;
            }
        }
    }
    QVDiskFSInfo info;
    fs->GetInfo(info);
    state.counters["free"] = info.mFreeBlocks;
    state.counters["files"] = n;
    fs->Flush();
    QVDiskFSValidationReport report;
    if (!fs->Validate(report))
        state.SkipWithError("volume does not validate");
    for (auto _ : state)
        benchmark::DoNotOptimize(fs->Validate(report));
}
BENCHMARK(BM_DiskFSValidateFullSparta)->Unit(benchmark::kMillisecond);

}  // namespace
