// Tape images: sequential bit reads over 30 minutes of raw FSK tape (one query per sample, as the
// deck reads), bit sums over windows of it, the sliding-window filter over a 600-baud tape,
// reading a 1 MB CAS file, and the peak columns of a one-hour tape after an edit.
#include <media/cassetteimage.h>

#include <base/refcount.h>
#include <base/stream.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Tape positions count samples, here 31,960 to the second, so a minute is 1,917,600 of them; even
// the 60-minute tape, about 115 million, fits a uint32.
constexpr uint32 kTapeBenchMinute = 31960 * 60;

// 30 minutes of FSK pulses of 4 to 60 samples.
QVCassetteImage& RawTape() {
    // Built on the first call and held until the program ends, so both bit benchmarks read the
    // same tape and the returned reference stays valid.
    static kqrefptr<QVCassetteImage> sImage = [] {
        kqrefptr<QVCassetteImage> image(new QVCassetteImage);
        std::mt19937 rng(30);
        QVCassetteWriteCursor cursor;
        while (cursor.mPosition < 30 * kTapeBenchMinute)
            image->WritePulse(cursor, rng() & 1, 4 + rng() % 57, false, true);
        return image;
    }();
    return *sImage;
}

// Standard blocks of 132 bytes at 600 baud with short leaders, for minutes of tape.
kqrefptr<QVCassetteImage> StdTape(uint32 minutes) {
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    std::mt19937 rng(600);
    QVCassetteWriteCursor cursor;
    // The length is tested before each block, so the last one can run past the requested end. With
    // ten bits to a byte a block is 8,000 + about 70,300 samples, so 5 minutes take 123 blocks.
    while (cursor.mPosition < minutes * kTapeBenchMinute) {
        image->WriteBlankData(cursor, 8000, false);
        for (int i = 0; i < 132; ++i)
            image->WriteStdData(cursor, (uint8)rng(), 600, false);
    }
    return image;
}

void BM_TapeSequentialGetBit(benchmark::State& state) {
    QVCassetteImage& image = RawTape();
    const uint32 len = image.GetDataLength();
    uint32 pos = 0;
    uint32 ones = 0;
    for (auto _ : state) {
        for (int i = 0; i < 65536; ++i) {
            ones += image.GetBit(pos, false);
            // The position carries over between iterations, so the batches walk on through the
            // whole tape, about 878 to a pass, instead of rereading its first 65,536 samples.
            if (++pos >= len)
                pos = 0;
        }
    }
    benchmark::DoNotOptimize(ones);
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_TapeSequentialGetBit);

void BM_TapeSequentialGetBitSum(benchmark::State& state) {
    QVCassetteImage& image = RawTape();
    const uint32 len = image.GetDataLength();
    const uint32 window = (uint32)state.range(0);
    uint32 pos = 0;
    uint32 ones = 0;
    for (auto _ : state) {
        for (int i = 0; i < 4096; ++i) {
            ones += image.GetBitSum(pos, window, false);
            pos += window;
            // Only the window's start is checked, so the last window before the wrap can reach up
            // to window - 1 samples past len.
            if (pos >= len)
                pos = 0;
        }
    }
    benchmark::DoNotOptimize(ones);
    // Counts samples, not calls, so the rates for both window sizes compare directly with the
    // single-bit benchmark.
    state.SetItemsProcessed(state.iterations() * 4096 * window);
}
BENCHMARK(BM_TapeSequentialGetBitSum)->Arg(16)->Arg(1024);

void BM_TapeSlidingWindowCursor(benchmark::State& state) {
    // The library may call this function several times to settle the iteration count; the static
    // keeps the tape from being rebuilt each time.
    static kqrefptr<QVCassetteImage> sImage = StdTape(5);
    const uint32 len = sImage->GetDataLength();
    uint64 samples = 0;
    for (auto _ : state) {
        QVTapeSlidingWindowCursor cursor{};
        cursor.mWindowLen = 20;
        cursor.mWindowLag = 10;
        cursor.mLowThreshold = 6;
        cursor.mHighThreshold = 14;
        const auto result = cursor.GetBitSumAndNext(*sImage, 0, len);
        benchmark::DoNotOptimize(result);
        samples += len;
    }
    state.SetItemsProcessed((int64_t)samples);
}
BENCHMARK(BM_TapeSlidingWindowCursor)->Unit(benchmark::kMillisecond);

void BM_TapeParseCAS(benchmark::State& state) {
    // About 1 MB: boot-style records and FSK chunks.
    std::vector<uint8> file;
    // Appends a four-character type, the payload size and aux as 16-bit little-endian values, then
    // the payload, which must stay under 65,536 bytes. A 132-byte record with aux 250 gets 84 00
    // FA 00 after its type.
    const auto chunk = [&](const char* type, const std::vector<uint8>& payload, uint32 aux) {
        file.insert(file.end(), type, type + 4);
        const uint32 n = (uint32)payload.size();
        const uint8 h[4] = {(uint8)n, (uint8)(n >> 8), (uint8)aux, (uint8)(aux >> 8)};
        file.insert(file.end(), h, h + 4);
        file.insert(file.end(), payload.begin(), payload.end());
    };
    std::mt19937 rng(1);
    chunk("FUJI", {}, 0);
    // Each pass adds 140 + 520 bytes to the 8 of the first chunk, so 1,589 passes end at 1,048,748
    // bytes.
    while (file.size() < (1u << 20)) {
        std::vector<uint8> rec(132);
        for (uint8& b : rec)
            b = (uint8)rng();
        chunk("data", rec, 250);
        std::vector<uint8> fsk(512);
        // Only the low byte of each pair is set, giving little-endian values of 2 to 21.
        for (size_t i = 0; i < fsk.size(); i += 2)
            fsk[i] = (uint8)(2 + rng() % 20);
        chunk("fsk ", fsk, 10);
    }
    for (auto _ : state) {
        kqrefptr<QVCassetteImage> image(new QVCassetteImage);
        KQMemoryStream stream(file.data(), (uint32)file.size());
        image->ParseCAS(stream);
        benchmark::DoNotOptimize(image->GetDataLength());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_TapeParseCAS)->Unit(benchmark::kMillisecond);

void BM_TapeReadPeakMapAfterEdit(benchmark::State& state) {
    static kqrefptr<QVCassetteImage> sImage = StdTape(60);
    float data[4000], audio[4000];
    const float seconds = sImage->GetDataLength() / 31960.223f;
    // A first read outside the timing, so that work needed only once is not charged to the loop. A
    // column spans about 57,500 samples, far more than the 5,000 overwritten below.
    sImage->ReadPeakMap(0.0f, seconds / 2000, 2000, data, audio);
    for (auto _ : state) {
        // An overwrite in the middle, then the whole tape in 2,000 columns.
        QVCassetteWriteCursor cursor{sImage->GetDataLength() / 2, 0};
        sImage->WriteBlankData(cursor, 5000, false);
        sImage->ReadPeakMap(0.0f, seconds / 2000, 2000, data, audio);
        benchmark::DoNotOptimize(data[0]);
    }
}
BENCHMARK(BM_TapeReadPeakMapAfterEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
