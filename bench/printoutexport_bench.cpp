// The printer output pane's page work on a dense 1025 page (80 characters of six 7-pin columns
// on each of 66 lines at 6 lines per inch, 279 mm): an 800 x 600 view at 96 DPI, the 300 DPI PNG
// export (render and file) and the SVG export.
#include <core/printeroutputs.h>
#include <frontend/debugger/printout/printoutexport.h>
#include <frontend/debugger/printout/printoutrender.h>
#include <frontend/debugger/printout/printoutsvg.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct DensePage {
    DensePage() {
        manager = QVCreatePrinterOutputManager();
        manager->Release();
        out = manager->CreateGraphicalOutput(L"bench", QVPrinterGraphicsSpec::k1025);
        uint32 state = 1;
        for (uint32 line = 0; line < 66; ++line) {
            out->SetVerticalPos(8.0 + line * 25.4 / 6);
            for (uint32 c = 0; c < 80 * 6; ++c) {
                // The state wraps modulo 2^32 and its low bits repeat with short periods, so the
                // mask is taken from bit 16 up. The first step from 1 gives 1103527590, hence mask
                // 0x46. Gap columns step it too.
                state = state * 1103515245u + 12345u;
                // Six columns share 2.54 mm, so the last of the 480 lands near 208.8 mm, inside
                // the 215.9 mm width used below.
                out->AddColumn(6.0f + (float)c * (2.54f / 6), c % 6 == 5 ? 0 : (state >> 16) & 0x7F);
            }
        }
        char name[] = "/tmp/qvbenchprintoutXXXXXX";
        // mkstemp fills in the X's and creates the file; only the name is kept, as the exporters
        // take a path.
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~DensePage() {
        out->Release();
        unlink(path.c_str());
    }

    kqrefptr<QVPrinterOutputManager> manager;
    QVPrinterGraphicalOutput* out;
    std::string path;
};

// Both exporters share this page and its one file, which is removed when the static is destroyed
// at exit.
DensePage& ThePage() {
    static DensePage page;
    return page;
}

void BM_PrinterRenderView(benchmark::State& state) {
    DensePage& page = ThePage();
    PrinterViewTransform t;
    t.mOriginX = -2.0f;
    t.mOriginY = 0.0f;
    // About 3.78 pixels per mm, so the view spans some 212 x 159 mm: the full text width but only
    // about 36 of the 66 lines.
    t.mPixelsPerMM = 96 * kPrinterInchesPerMM;
    t.mMMPerPixel = 1.0f / t.mPixelsPerMM;
    std::vector<uint32> pixels(800 * 600);
    for (auto _ : state) {
        RenderPrinterOutput(*page.out, t, pixels.data(), 800, 600, 0.28f, 215.9f);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PrinterRenderView)->Unit(benchmark::kMillisecond);

void BM_PrinterExportPng300(benchmark::State& state) {
    DensePage& page = ThePage();
    std::vector<uint32> pixels;
    for (auto _ : state) {
        int w = 0, h = 0;
        RenderPrinterPage(*page.out, 300.0f, 0.28f, 215.9f, pixels, w, h);
        if (!SaveFramebufferAsPNG(pixels.data(), w, h, page.path.c_str()))
            state.SkipWithError("save failed");
        // The cast comes first, so the product is formed in double, not int.
        state.counters["pixels"] = (double)w * h;
    }
}
// Fixed at three passes instead of a count chosen by the library.
BENCHMARK(BM_PrinterExportPng300)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrinterExportSvg(benchmark::State& state) {
    DensePage& page = ThePage();
    for (auto _ : state) {
        if (!SavePrinterOutputAsSVG(*page.out, page.path.c_str()))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_PrinterExportSvg)->Unit(benchmark::kMillisecond);

}  // namespace
