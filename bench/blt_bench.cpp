// Frames per second of the blit front end and the resampler at the sizes the video writer and
// screenshots use: XRGB8888 to YUV420 and YUV420C at 640 x 480 (reference converters through
// the table, and the pipeline through the cached blitter), Pal8 to XRGB8888 at 456 x 262, the
// resampler's bilinear 456 x 262 -> 854 x 480 and sharp-linear 336 x 240 -> 1280 x 720, and a
// scaled frame converted for recording (resample, then YUV420). Vector paths on.
#include <pixmap/blt.h>
#include <pixmap/resampler.h>

#include "benchextensions.h"
#include "benchnoise.h"

#include <benchmark/benchmark.h>

namespace {

void FillNoise(KQPixmapBuffer& px, uint32 seed) {
    for (size_t i = 0; i < px.size(); ++i)
        ((uint8*)px.data)[i] = (uint8)QVBenchHash((uint32)i * 2654435761u + seed);
}

void BM_PixmapBlt_XRGB8888_To_Planar(benchmark::State& state) {
    const BenchExtensions vector(true);
    KQPixmapBuffer src, dst;
    src.init(640, 480, kKQPixmapFormat_XRGB8888);
    FillNoise(src, 1);
    dst.init(640, 480, (int)state.range(0));
    for (auto _ : state) {
        KQPixmapBlt(dst, src);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmapBlt_XRGB8888_To_Planar)
    ->ArgName("yuv420c")
    ->Arg(kKQPixmapFormat_YUV420)
    ->Arg(kKQPixmapFormat_YUV420C)
    ->Unit(benchmark::kMillisecond);

void BM_PixmapCachedBlit_XRGB8888_To_YUV420(benchmark::State& state) {
    const BenchExtensions vector(true);
    KQPixmapBuffer src, dst;
    src.init(640, 480, kKQPixmapFormat_XRGB8888);
    FillNoise(src, 2);
    dst.init(640, 480, kKQPixmapFormat_YUV420);
    KQPixmapCachedBlitter cached;
    for (auto _ : state) {
        cached.Blit(dst, src);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["builds"] = (double)cached.GetBuildCount();
}
BENCHMARK(BM_PixmapCachedBlit_XRGB8888_To_YUV420)->Unit(benchmark::kMillisecond);

void BM_PixmapBlt_Pal8_To_XRGB8888(benchmark::State& state) {
    const BenchExtensions vector(true);
    KQPixmapBuffer src, dst;
    src.init(456, 262, kKQPixmapFormat_Pal8);
    FillNoise(src, 3);
    dst.init(456, 262, kKQPixmapFormat_XRGB8888);
    for (auto _ : state) {
        KQPixmapBlt(dst, src);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmapBlt_Pal8_To_XRGB8888)->Unit(benchmark::kMicrosecond);

// range 0: filter; 1, 2: source size; 3, 4: destination size; 5: then converted to YUV420.
void BM_PixmapResampler(benchmark::State& state) {
    const BenchExtensions vector(true);
    KQPixmapBuffer src, dst, yuv;
    src.init((int)state.range(1), (int)state.range(2), kKQPixmapFormat_XRGB8888);
    FillNoise(src, 4);
    dst.init((int)state.range(3), (int)state.range(4), kKQPixmapFormat_XRGB8888);
    yuv.init(dst.width, dst.height, kKQPixmapFormat_YUV420);
    KQPixmapResampler r;
    const auto mode = (nsKQPixmap::FilterMode)state.range(0);
    r.SetFilters(mode, mode, false);
    // Sharpness as the video writer sets it for its sharp linear mode.
    if (mode == nsKQPixmap::kFilterSharpLinear)
        r.SetSharpnessFactors(2.0f, 2.0f);
    if (!r.Init((uint32)dst.width, (uint32)dst.height, dst.format, (uint32)src.width, (uint32)src.height, src.format)) {
        state.SkipWithError("Init failed");
        return;
    }
    KQPixmapCachedBlitter cached;
    for (auto _ : state) {
        r.Process(dst, src);
        if (state.range(5))
            cached.Blit(yuv, dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmapResampler)
    ->ArgNames({"filter", "sw", "sh", "dw", "dh", "yuv"})
    ->Args({nsKQPixmap::kFilterLinear, 456, 262, 854, 480, 0})
    ->Args({nsKQPixmap::kFilterSharpLinear, 336, 240, 1280, 720, 0})
    ->Args({nsKQPixmap::kFilterLinear, 456, 262, 854, 480, 1})
    ->Args({nsKQPixmap::kFilterSharpLinear, 336, 240, 1280, 720, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
