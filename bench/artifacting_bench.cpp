// The artifacting engine on a whole frame: 262 lines of 456 32-bit pixels through Artifact32 with
// colour correction on (the default NTSC colours, matched to sRGB), portable (0) and SSE2 (1);
// 262 hires lines of 456 palette indices through the high-quality NTSC and PAL kernels (912
// pixels each, correction bypassed so that the kernels are measured on their own); and the
// frame blending of 262 lines of 456 pixels with the previous frame in byte space, squared
// space and under phosphor persistence.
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

__attribute__((noinline)) void RunHighArtifactFrame(QVArtifactingEngine& e, bool pal, const uint8* lines,
                                                    uint32* out) {
    e.BeginFrame(pal, true, true, false, false, false, false, true, false, false, false);
    for (uint32 y = 0; y < kLines; ++y)
        e.Artifact8(y, out, lines + (size_t)y * 456, true, false, true);
}

// Arguments: PAL (else NTSC), vector form (else portable). Sets the form; the default colours
// of the standard without a colour matrix.
std::unique_ptr<QVArtifactingEngine> MakeHighArtifactEngine(const benchmark::State& state) {
    const bool pal = state.range(0) != 0;
    CPUEnableExtensions(state.range(1) ? CPUCheckForExtensions() : 0);
    const QVColorParams params =
        QVGetColorPresetByIndex(QVGetColorPresetIndexByTag(pal ? "default_pal" : "default_ntsc"));
    auto engine = std::make_unique<QVArtifactingEngine>();
    engine->SetColorParams(params, nullptr, nullptr, QVMonitorMode::kColor, 0);
    return engine;
}

void BM_HighArtifactFrame(benchmark::State& state) {
    const bool pal = state.range(0) != 0;
    auto engine = MakeHighArtifactEngine(state);

    // Screen-like lines: runs of one colour between random pixels sharing the hue of their
    // colour clock, as hires playfield pixels do.
    std::vector<uint8> lines((size_t)kLines * 456);
    std::mt19937 rng(2);
    for (size_t i = 0; i < lines.size();) {
        const uint8 v = (uint8)rng();
        for (size_t run = rng() % 2 ? 1 + rng() % 16 : 1; run > 0 && i < lines.size(); --run)
            lines[i++] = v;
    }
    for (size_t i = 0; i < lines.size(); i += 2)
        lines[i + 1] = (uint8)((lines[i] & 0xF0) | (lines[i + 1] & 0x0F));
    std::vector<uint32> out(912);

    RunHighArtifactFrame(*engine, pal, lines.data(), out.data());  // builds the tables
    for (auto _ : state)
        RunHighArtifactFrame(*engine, pal, lines.data(), out.data());
    state.counters["pixels/s"] =
        benchmark::Counter((double)kLines * 912 * (double)state.iterations(), benchmark::Counter::kIsRate);
    CPUEnableExtensions(0);
}
BENCHMARK(BM_HighArtifactFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"pal", "vector"})
    ->Unit(benchmark::kMicrosecond);

// Blending a frame with the previous one, as BlendExchange does for every line of a blended
// frame. Arguments: 0 byte space, 1 squared space, 2 persistence; vector form.
void BM_BlendFrame(benchmark::State& state) {
    const int mode = (int)state.range(0);
    CPUEnableExtensions(state.range(1) ? CPUCheckForExtensions() : 0);
    const QVColorParams params = QVGetColorPresetByIndex(QVGetColorPresetIndexByTag("default_ntsc"));
    const QVMonitorMode monitor = mode == 2 ? QVMonitorMode::kMonoGreen : QVMonitorMode::kColor;
    QVColorPaletteGenerator gen;
    gen.Generate(params, monitor);
    auto engine = std::make_unique<QVArtifactingEngine>();
    engine->SetColorParams(params, nullptr, gen.mbHasMonoTint ? &gen.mMonoTint : nullptr, monitor, 0);
    engine->BeginFrame(false, false, false, true, true, mode == 1, mode == 2, true, false, false, false);

    // Frames of palette colours; the line buffer keeps its blended pixels from one pass to
    // the next, which costs the same.
    std::vector<uint32> line((size_t)kLines * kWidth);
    std::mt19937 rng(3);
    for (uint32& p : line)
        p = gen.mPalette[rng() & 255];
    for (uint32 y = 0; y < kLines; ++y)
        engine->BlendCopy(line.data() + (size_t)y * kWidth, engine->mHistory[y], kWidth);
    for (uint32& p : line)
        p = gen.mPalette[rng() & 255];

    for (auto _ : state) {
        for (uint32 y = 0; y < kLines; ++y)
            engine->BlendExchange(line.data() + (size_t)y * kWidth, engine->mHistory[y], kWidth);
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter((double)kLines * kWidth * (double)state.iterations(), benchmark::Counter::kIsRate);
    CPUEnableExtensions(0);
}
BENCHMARK(BM_BlendFrame)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"mode", "vector"})
    ->Unit(benchmark::kMicrosecond);

// Building the kernel tables, once per parameter change at a frame start.
void BM_HighArtifactTables(benchmark::State& state) {
    const bool pal = state.range(0) != 0;
    auto engine = MakeHighArtifactEngine(state);
    for (auto _ : state) {
        if (pal)
            engine->RecomputePALTables(nullptr);
        else
            engine->RecomputeNTSCTables(nullptr);
    }
    CPUEnableExtensions(0);
}
BENCHMARK(BM_HighArtifactTables)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"pal", "vector"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
