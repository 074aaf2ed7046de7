// Rows per second of the pipeline's hot nodes and resampler stages on 1280-pixel rows, with the
// vector paths off (vector:0, extension mask 0) and on (vector:1, every extension this
// processor has): XRGB8888 to Rec. 601 YCbCr, Rec. 601 YCbCr to XRGB8888, ordered dither to
// RGB565 and XRGB1555, and the XRGB8888 table stages along rows and columns with 4-tap (cubic)
// and 12-tap (Lanczos-3 at half scale) kernels.
#include <pixmap/genconv.h>
#include <pixmap/genycbcr.h>
#include <pixmap/resamplefilter.h>
#include <pixmap/resamplestage.h>

#include <base/cpufeatures.h>

#include "benchextensions.h"
#include "benchnoise.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32 kRowPixels = 1280, kRows = 64;

std::vector<uint8> NoiseBytes(size_t n, uint32 seed) {
    std::vector<uint8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8)QVBenchHash((uint32)i * 2654435761u + seed);
    return v;
}

// Pulls rows out of a started node, one computed row per call.
void PullRows(benchmark::State& state, IKQPixmapGen* node) {
    node->AddWindowRequest(0, 0);
    node->Start();
    sint32 y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(node->GetRow(y, 0));
        if (++y == 1 << 30) {
            node->Start();
            y = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PixmapYCbCr601ToRGB32(benchmark::State& state) {
    BenchExtensions ext(state.range(0) != 0);
    const auto planes = NoiseBytes(3 * kRowPixels * kRows, 2);
    KQPixmapGenSrc src[3];
    for (int k = 0; k < 3; ++k) {
        src[k].Init(kRowPixels, kRows, 0xB044, kRowPixels);
        src[k].SetSource(planes.data() + (size_t)k * kRowPixels * kRows, kRowPixels, nullptr);
    }
    KQPixmapGenYCbCr601ToRGB32 node;
    node.Init(&src[0], 0, &src[1], 0, &src[2], 0);
    PullRows(state, &node);
}
BENCHMARK(BM_PixmapYCbCr601ToRGB32)->ArgName("vector")->Arg(0)->Arg(1);

// A node converting XRGB8888 rows of noise.
template<class Node>
void BM_PixmapFromRGB32(benchmark::State& state) {
    BenchExtensions ext(state.range(0) != 0);
    const auto pixels = NoiseBytes(4 * kRowPixels * kRows, 3);
    KQPixmapGenSrc src;
    src.Init(kRowPixels, kRows, 0x3049, 4 * kRowPixels);
    src.SetSource(pixels.data(), 4 * kRowPixels, nullptr);
    Node node;
    node.Init(&src, 0);
    PullRows(state, &node);
}
BENCHMARK_TEMPLATE(BM_PixmapFromRGB32, KQPixmapGenRGB32ToYCbCr601)->ArgName("vector")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_PixmapFromRGB32, KQPixmapGen_X8R8G8B8_To_R5G6B5_Dithered)->ArgName("vector")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_PixmapFromRGB32, KQPixmapGen_X8R8G8B8_To_X1R5G5B5_Dithered)->ArgName("vector")->Arg(0)->Arg(1);

std::unique_ptr<IKQResamplerFilter> BenchFilter(int taps) {
    if (taps == 4)
        return std::make_unique<KQResamplerCubicFilter>(1.0, -0.6);
    return std::make_unique<KQResamplerLanczos3Filter>(0.5);
}

// Args: vector, taps (4 or 12). A row of 1280 output pixels from a source row enlarged by 4/3.
void BM_PixmapTable32Row(benchmark::State& state) {
    BenchExtensions ext(state.range(0) != 0);
    const auto filter = BenchFilter((int)state.range(1));
    KQResamplerRowStageSeparableTable32 stage(*filter);
    const uint32 srcPixels = kRowPixels * 3 / 4 + (uint32)stage.GetWindowSize() + 2;
    const auto src = NoiseBytes(4 * srcPixels, 4);
    std::vector<uint32> dst(kRowPixels);
    for (auto _ : state) {
        stage.Process(dst.data(), src.data(), kRowPixels, 0x1234, 49152);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmapTable32Row)->ArgNames({"vector", "taps"})->ArgsProduct({{0, 1}, {4, 12}});

void BM_PixmapTable32Col(benchmark::State& state) {
    BenchExtensions ext(state.range(0) != 0);
    const auto filter = BenchFilter((int)state.range(1));
    KQResamplerColStageSeparableTable32 stage(*filter);
    const int w = stage.GetWindowSize();
    const auto rows = NoiseBytes(4 * kRowPixels * (size_t)w, 5);
    std::vector<const void*> ptrs;
    for (int k = 0; k < w; ++k)
        ptrs.push_back(rows.data() + 4 * kRowPixels * (size_t)k);
    std::vector<uint32> dst(kRowPixels);
    sint32 phase = 0;
    for (auto _ : state) {
        stage.Process(dst.data(), ptrs.data(), kRowPixels, phase);
        phase = (phase + 0x4D00) & 0xFFFF;
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmapTable32Col)->ArgNames({"vector", "taps"})->ArgsProduct({{0, 1}, {4, 12}});

}  // namespace
