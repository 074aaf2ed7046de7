// The artifacting engine on a whole frame: 262 lines of 456 32-bit pixels through Artifact32 with
// colour correction on (the default NTSC colours, matched to sRGB), portable (0) and SSE2 (1).
#include <base/cpufeatures.h>
#include <chips/video/artifacting.h>
#include <chips/video/palettegen.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32 kLines = 262;
constexpr uint32 kWidth = 456;

__attribute__((noinline)) void RunArtifact32Frame(QVArtifactingEngine& e, uint32* pixels) {
    e.BeginFrame(false, false, false, false, false, false, false, false, false, false, false);
    for (uint32 y = 0; y < kLines; ++y)
        e.Artifact32(y, pixels + (size_t)y * kWidth, kWidth, false, false);
}

void BM_Artifact32Frame(benchmark::State& state) {
    CPUEnableExtensions(state.range(0) ? CPUCheckForExtensions() : 0);

    const QVColorParams params = QVGetColorPresetByIndex(QVGetColorPresetIndexByTag("default_ntsc"));
    QVColorPaletteGenerator gen;
    gen.Generate(params, QVMonitorMode::kColor);
    auto engine = std::make_unique<QVArtifactingEngine>();
    engine->SetColorParams(params, &gen.mColorMatchingMatrix, nullptr, QVMonitorMode::kColor, 0);

    // A frame of palette colours; correcting in place changes the values but not the work.
    std::vector<uint32> pixels((size_t)kLines * kWidth);
    std::mt19937 rng(1);
    for (uint32& p : pixels)
        p = gen.mPalette[rng() & 255];

    for (auto _ : state)
        RunArtifact32Frame(*engine, pixels.data());
    state.counters["pixels/s"] =
        benchmark::Counter((double)kLines * kWidth * (double)state.iterations(), benchmark::Counter::kIsRate);
    CPUEnableExtensions(0);
}
BENCHMARK(BM_Artifact32Frame)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMicrosecond);

}  // namespace
