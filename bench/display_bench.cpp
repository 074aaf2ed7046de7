// The display's CPU work: converting a palette frame into the display buffer once per pass, and
// building the slot and dot masks at window resolution when the window or the mask changes.
#include <frontend/display/videodisplaysdl.h>

#include <core/displayfx.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times the processor side of showing a picture, with no window: one benchmark posts a synthetic
// frame to a display object and has it prepared, two fill a screen-sized texture with a mask.
// Inputs and buffers are built before the timed loop and reused, so a pass measures conversion or
// mask drawing, not allocation. The frame is reference counted and borrows its pixels and palette
// from the benchmark's locals, which must outlive it.
class BenchFrame final : public KQVideoDisplayFrame {};

void BM_DisplayPrepareFramePal8(benchmark::State& state) {
    std::vector<uint8> pixels(456 * 262);
    // Neighbours differ by 7, which is odd, so 256 pixels in a row use all 256 palette entries.
    // The pixel below differs by 456 * 7 + 1 = 3193, or 121 as a byte.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (uint8)(i * 7 + i / 456);
    uint32 palette[256];
    for (uint32 i = 0; i < 256; ++i)
        palette[i] = i * 0x010203u;
    BenchFrame* frame = new BenchFrame;
    frame->AddRef();
    frame->mPixmap.data = pixels.data();
    frame->mPixmap.palette = palette;
    frame->mPixmap.width = 456;
    frame->mPixmap.height = 262;
    frame->mPixmap.pitch = 456;
    frame->mPixmap.format = kKQPixmapFormat_Pal8;
    {
        // The inner block destroys the display before this function gives up its own reference to
        // the frame.
        KQVideoDisplaySDL3 display(nullptr, 1024, 768);
        for (auto _ : state) {
            display.PostBuffer(frame);
            benchmark::DoNotOptimize(display.PrepareFrame());
        }
    }
    frame->Release();
}
BENCHMARK(BM_DisplayPrepareFramePal8)->Unit(benchmark::kMillisecond);

KQDScreenMaskParams BenchMask(KQDScreenMaskType type) {
    KQDScreenMaskParams p;
    p.mType = type;
    p.mDotPitch = 1.0f;
    p.mOpenness = 0.6f;
    return p;
}

void BM_DisplaySlotMask1080p(benchmark::State& state) {
    std::vector<uint32> texture(1920 * 1080);
    const KQDisplaySlotMaskParams params(BenchMask(kKQDMaskSlotMask), 1920, 456);
    for (auto _ : state) {
        KQDisplayCreateSlotMaskTexture(texture.data(), 1920 * 4, 1920, 1080, 0, 0, 0, 0, params);
        benchmark::DoNotOptimize(texture.data());
    }
}
BENCHMARK(BM_DisplaySlotMask1080p)->Unit(benchmark::kMillisecond);

void BM_DisplayDotMask1080p(benchmark::State& state) {
    std::vector<uint32> texture(1920 * 1080);
    const KQDisplayTriadDotMaskParams params(BenchMask(kKQDMaskDotTriad), 1920, 456);
    for (auto _ : state) {
        KQDisplayCreateTriadDotMaskTexture(texture.data(), 1920 * 4, 1920, 1080, 0, 0, 0, 0, params);
        benchmark::DoNotOptimize(texture.data());
    }
}
BENCHMARK(BM_DisplayDotMask1080p)->Unit(benchmark::kMillisecond);

}  // namespace
