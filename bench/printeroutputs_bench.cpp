// A graphical print-out of 100,000 printed lines (1025 geometry, 20 columns a line): PreCull of a
// screen-sized rectangle in the middle (a bisection, independent of the page length), and
// ExtractNextLineDots over rectangles covering 8 to 512 lines (time in proportion to the lines).
#include <core/printeroutputs.h>

#include <benchmark/benchmark.h>

namespace {

constexpr uint32 kLines = 100000;
constexpr float kLinePitch = 7 * 0.44704f;

struct Page {
    Page() {
        manager = QVCreatePrinterOutputManager();
        // The kqrefptr holds its own reference, so the one from creation is given back.
        manager->Release();
        out = manager->CreateGraphicalOutput(L"bench", QVPrinterGraphicsSpec::k1025);
        for (uint32 i = 0; i < kLines; ++i) {
            // Double keeps the spacing even: near the last line, at about 312,900, neighbouring
            // floats are 1/32 apart.
            out->SetVerticalPos(8.0 + i * (double)kLinePitch);
            for (uint32 c = 0; c < 20; ++c)
                out->AddColumn(10.0f + (float)c * 10.0f, (i * 31 + c * 7) & 0x7F);
        }
    }
    // out is a raw pointer, released by hand before the manager member drops its reference.
    ~Page() { out->Release(); }

    kqrefptr<QVPrinterOutputManager> manager;
    QVPrinterGraphicalOutput* out;
};

// Built on the first call and shared; both benchmarks fetch it before timing, so adding two
// million columns is not measured.
Page& ThePage() {
    static Page page;
    return page;
}

void BM_PrinterPreCullScreen(benchmark::State& state) {
    Page& page = ThePage();
    const float top = 8.0f + kLines / 2 * kLinePitch;
    // At about 3.13 a line, 160 spans some 51 lines.
    const KQRect<float> screen{0, top, 215.9f, top + 160.0f};
    QVPrinterGraphicalOutput::CullInfo cull;
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.out->PreCull(cull, screen));
        benchmark::DoNotOptimize(cull);
    }
}
BENCHMARK(BM_PrinterPreCullScreen);

void BM_PrinterExtractDots(benchmark::State& state) {
    Page& page = ThePage();
    const float top = 8.0f + kLines / 2 * kLinePitch;
    const KQRect<float> rect{0, top, 215.9f, top + (float)state.range(0) * kLinePitch};
    QVPrinterGraphicalOutput::CullInfo cull;
    // Culled once ahead of the loop, so the passes do not time the search.
    page.out->PreCull(cull, rect);
    kqfastvector<QVPrinterGraphicalOutput::RenderDot> dots;
    for (auto _ : state) {
        dots.clear();
        page.out->ExtractNextLineDots(dots, cull, rect);
        benchmark::DoNotOptimize(dots.data());
    }
    state.counters["lines"] = (double)(cull.mLineEnd - cull.mLine);
    state.SetComplexityN(state.range(0));
}
// Gives 8, 16, 64, 256 and 512: both ends plus the powers of 4 between.
BENCHMARK(BM_PrinterExtractDots)->RangeMultiplier(4)->Range(8, 512)->Complexity(benchmark::oN);

}  // namespace
