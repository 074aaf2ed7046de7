// The printer output rasterizer over a Letter page at 300 DPI (2,550 x 3,300 pixels): 60 printed
// lines of 1025 text (about 100,000 dots) and 500 pen strokes, with the SSE2 and POPCNT variants
// and with the portable ones; the goal is under 150 ms a page with the former. The "grown"
// counter is the bytes the working buffers grew by during the timed renders (0: no allocation).
#include <base/cpufeatures.h>
#include <core/printeroutputs.h>
#include <devices/printer/printerrasterizer.h>

#include <benchmark/benchmark.h>

#include <random>

namespace {

struct LetterPage {
    LetterPage() {
        manager = QVCreatePrinterOutputManager();
        manager->Release();
        out = manager->CreateGraphicalOutput(L"bench", QVPrinterGraphicsSpec::k1025);
        std::mt19937 rng(3);
        for (uint32 line = 0; line < 60; ++line) {
            out->SetVerticalPos(12.0 + line * 4.2);
            for (uint32 c = 0; c < 480; ++c) {
                // About four of the seven pins of a text column fire; every sixth column is the gap.
                const uint32 mask = c % 6 == 5 ? 0 : (uint32)(rng() & 0x7F) | (1u << (rng() % 7));
                out->AddColumn(8.0f + (float)c * 0.42f, mask);
                dots += (uint32)__builtin_popcount(mask);
            }
        }
        for (uint32 i = 0; i < 500; ++i) {
            const float x = 10.0f + (float)(rng() % 1900) / 10.0f, y = 10.0f + (float)(rng() % 2500) / 10.0f;
            const float dx = (float)((int)(rng() % 600) - 300) / 10.0f, dy = (float)((int)(rng() % 600) - 300) / 10.0f;
            const uint32 colour = (rng() % 65) << 16 | (rng() % 65) << 8 | (rng() % 65);
            out->AddVector(colour, x, y, x + dx, y + dy);
        }
    }
    ~LetterPage() { out->Release(); }

    kqrefptr<QVPrinterOutputManager> manager;
    QVPrinterGraphicalOutput* out;
    uint32 dots = 0;
};

void RenderLetterPage(benchmark::State& state, bool simd) {
    static LetterPage page;
    const long saved = g_lCPUExtensionsEnabled;
    g_lCPUExtensionsEnabled = simd ? CPUCheckForExtensions() & (kKQCPUExtSSE2 | kKQCPUExtPOPCNT) : 0;
    if (simd && g_lCPUExtensionsEnabled != (kKQCPUExtSSE2 | kKQCPUExtPOPCNT)) {
        g_lCPUExtensionsEnabled = saved;
        state.SkipWithError("this processor lacks SSE2 or POPCNT");
        return;
    }
    const float dpmm = 300.0f / 25.4f;
    const QVPrinterRasterizer::ViewTransform view{0.0f, 0.0f, dpmm, 1.0f / dpmm};
    QVPrinterRasterizer r;
    benchmark::DoNotOptimize(r.Render(page.out, view, 0, 0, 2550, 3300, true));
    const size_t grownFrom = r.GetBufferBytes();
    for (auto _ : state) {
        auto px = r.Render(page.out, view, 0, 0, 2550, 3300, true);
        benchmark::DoNotOptimize(px);
    }
    state.counters["grown"] = (double)(r.GetBufferBytes() - grownFrom);
    state.counters["dots"] = (double)page.dots;
    g_lCPUExtensionsEnabled = saved;
}

void BM_PrinterRasterizeLetterSIMD(benchmark::State& state) { RenderLetterPage(state, true); }
BENCHMARK(BM_PrinterRasterizeLetterSIMD)->Unit(benchmark::kMillisecond);

void BM_PrinterRasterizeLetterPortable(benchmark::State& state) { RenderLetterPage(state, false); }
BENCHMARK(BM_PrinterRasterizeLetterPortable)->Unit(benchmark::kMillisecond);

}  // namespace
