// The temporary write filter's store: 100,000 distinct sector writes over a base disk of zeros,
// then reads of all of them, in host milliseconds per pass. The sector map and the chunked
// slots must keep both linear.
#include <core/deviceblock.h>
#include <devices/storage/tempwritefilter.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr uint32 kSectors = 100000;

void BM_TempWriteFilterWriteRead(benchmark::State& state) {
    std::vector<uint8> sector(512);
    double writeMs = 0, readMs = 0;
    uint64 passes = 0;
    for (auto _ : state) {
        QVBlockDeviceTemporaryWriteFilter filter;
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32 i = 0; i < kSectors; ++i) {
            // Scattered sector numbers, each written once.
            const uint32 lba = (uint32)((i * 2654435761ull) % 4000037);
            memcpy(sector.data(), &lba, sizeof lba);
            filter.WriteSectors(sector.data(), lba, 1);
        }
        const auto t1 = std::chrono::steady_clock::now();
        uint32 check = 0;
        for (uint32 i = 0; i < kSectors; ++i) {
            const uint32 lba = (uint32)((i * 2654435761ull) % 4000037);
            filter.ReadSectors(sector.data(), lba, 1);
            uint32 v;
            memcpy(&v, sector.data(), sizeof v);
            check += v == lba;
        }
        const auto t2 = std::chrono::steady_clock::now();
        if (check != kSectors || filter.GetModifiedCount() != kSectors)
            state.SkipWithError("a sector read back wrong");
        writeMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        readMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++passes;
        benchmark::DoNotOptimize(check);
    }
    state.counters["write_ms"] = writeMs / (double)passes;
    state.counters["read_ms"] = readMs / (double)passes;
    state.counters["chunks"] = (double)((kSectors + 63) / 64);
}

}  // namespace

BENCHMARK(BM_TempWriteFilterWriteRead)->Unit(benchmark::kMillisecond);
