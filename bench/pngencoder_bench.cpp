// PNG encoding of a 336 x 240 save-state thumbnail (XRGB8888), in both Deflate modes, for four
// pictures: one solid colour, a one-pixel checkerboard, noise, and an emulator-like frame (a
// Pal8 screen of text in 8 x 8 glyphs on a bordered playfield, raster bars and sprites,
// through a 256-entry palette). Reports the PNG size as a counter.
#include <pixmap/blt.h>
#include <pixmap/pixmap.h>
#include <pixmap/pngencoder.h>

#include "benchnoise.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kW = 336, kH = 240;

void Frame(KQPixmapBuffer& out) {
    // A palette of 16 hues by 16 lumas.
    static uint32 palette[256];
    for (int i = 0; i < 256; ++i) {
        const int hue = i >> 4, luma = i & 15;
        const int r = luma * 16 + (hue * 37 % 64), g = luma * 15 + (hue * 53 % 48), b = luma * 14 + (hue * 91 % 80);
        palette[i] = (uint32)(r > 255 ? 255 : r) << 16 | (uint32)(g > 255 ? 255 : g) << 8 | (uint32)(b > 255 ? 255 : b);
    }
    KQPixmapBuffer screen;
    screen.init(kW, kH, kKQPixmapFormat_Pal8);
    screen.palette = palette;
    for (int y = 0; y < kH; ++y) {
        uint8* row = (uint8*)screen.data + screen.pitch * y;
        for (int x = 0; x < kW; ++x) {
            uint8 c = 0x94;  // border
            if (y >= 24 && y < 216 && x >= 8 && x < 328) {
                const int col = (x - 8) / 8, line = (y - 24) / 8;
                const uint32 ch = QVBenchHash((uint32)(line * 40 + col)) % 96;
                // A glyph: a few fixed strokes per character, blank for spaces.
                const uint32 bits = ch < 20 ? 0 : QVBenchHash(ch * 8 + (uint32)((y - 24) & 7)) & 0x7E;
                c = (bits >> (7 - ((x - 8) & 7)) & 1) ? 0x9A : 0x92;
                if (line >= 20)  // raster bars under the text
                    c = (uint8)(((y * 2) & 0xF0) | 0x06);
            }
            // Two sprites.
            if ((x >= 100 && x < 116 && y >= 60 && y < 80) || (x >= 200 && x < 208 && y >= 120 && y < 150))
                c = (QVBenchHash((uint32)(x * 7 + y)) & 1) ? 0x3C : c;
            row[x] = c;
        }
    }
    out.init(kW, kH, kKQPixmapFormat_XRGB8888);
    KQPixmapBlt(out, screen);
}

void Fill(KQPixmapBuffer& px, int picture) {
    if (picture == 3) {
        Frame(px);
        return;
    }
    px.init(kW, kH, kKQPixmapFormat_XRGB8888);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32 c;
            switch (picture) {
                case 0: c = 0x3050A0; break;
                case 1: c = ((x ^ y) & 1) ? 0xFFFFFF : 0x000000; break;
                default: c = QVBenchHash((uint32)(y * kW + x)) & 0xFFFFFF; break;
            }
            ((uint32*)((uint8*)px.data + px.pitch * y))[x] = c;
        }
}

void BM_PNGEncodeThumbnail(benchmark::State& state) {
    KQPixmapBuffer px;
    Fill(px, (int)state.range(0));
    const bool quick = state.range(1) != 0;
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    uint32 size = 0;
    for (auto _ : state) {
        const void* data;
        enc->Encode(px, data, size, quick);
        benchmark::DoNotOptimize(data);
    }
    state.counters["png_bytes"] = size;
    static const char* const names[] = {"solid", "checkerboard", "noise", "frame"};
    state.SetLabel(std::string(names[state.range(0)]) + (quick ? " quick" : " best"));
}

BENCHMARK(BM_PNGEncodeThumbnail)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
