// Pixel fixtures of the video tests: rendered rows as text (one character per hires pixel, by a
// palette-index legend), and, when QV_TEST_PNG_DIR is set, the rows as a PNG file for looking at
// a fixture before trusting it.
#pragma once

#include "videotestmachine.h"

#include <pixmap/pixmap.h>
#include <pixmap/pngencoder.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace videotest {

// Hires pixels [first, first + count) of row y; indices missing from the legend show as '?'.
inline std::string PixelText(const Machine& m, uint32 y, uint32 first, uint32 count,
                             const std::map<uint8, char>& legend) {
    std::string text;
    const uint8* row = m.Row(y);
    for (uint32 i = 0; i < count; ++i) {
        const auto it = legend.find(row[first + i]);
        text += it == legend.end() ? '?' : it->second;
    }
    return text;
}

inline std::vector<std::string> PixelRows(const Machine& m, uint32 y, uint32 rows, uint32 first, uint32 count,
                                          const std::map<uint8, char>& legend) {
    std::vector<std::string> text;
    for (uint32 i = 0; i < rows; ++i)
        text.push_back(PixelText(m, y + i, first, count, legend));
    return text;
}

// A rough palette for viewing: luma as brightness, hue as a tint.
inline void ViewingPalette(uint32 palette[256]) {
    static const uint8 kTints[16][3] = {
        {128, 128, 128}, {200, 150, 60}, {220, 110, 40}, {230, 80, 60},  {220, 60, 100}, {190, 60, 170},
        {130, 70, 210},  {80, 80, 230},  {60, 110, 230}, {50, 150, 210}, {40, 180, 170}, {50, 190, 110},
        {80, 200, 60},   {130, 200, 40}, {180, 180, 40}, {210, 160, 50},
    };
    for (uint32 i = 0; i < 256; ++i) {
        const uint32 luma = i & 15;
        uint32 rgb = 0;
        for (int c = 0; c < 3; ++c) {
            const uint32 v = (kTints[i >> 4][c] * (luma + 1)) / 16;
            rgb = (rgb << 8) | (v > 255 ? 255 : v);
        }
        palette[i] = rgb;
    }
}

// Writes a pixmap (8-bit with its palette, or 32-bit) as <QV_TEST_PNG_DIR>/<name>.png.
inline void SavePixmapIfRequested(const KQPixmap& src, const uint32* palette, const char* name) {
    const char* dir = std::getenv("QV_TEST_PNG_DIR");
    if (!dir)
        return;
    std::vector<uint32> pixels((size_t)src.width * (size_t)src.height);
    for (sint32 y = 0; y < src.height; ++y) {
        const uint8* row = (const uint8*)src.data + (ptrdiff_t)y * src.pitch;
        for (sint32 x = 0; x < src.width; ++x)
            pixels[(size_t)y * (size_t)src.width + (size_t)x] =
                src.format == kKQPixmapFormat_Pal8 ? palette[row[x]] : ((const uint32*)row)[x] & 0xFFFFFF;
    }
    KQPixmap px{};
    px.data = pixels.data();
    px.width = src.width;
    px.height = src.height;
    px.pitch = (ptrdiff_t)src.width * 4;
    px.format = kKQPixmapFormat_XRGB8888;
    std::unique_ptr<IKQImageEncoderPNG> encoder(KQCreateImageEncoderPNG());
    const void* data;
    uint32 size;
    encoder->Encode(px, data, size, true);
    const std::string path = std::string(dir) + "/" + name + ".png";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// Writes rows [y, y + rows) as <QV_TEST_PNG_DIR>/<name>.png, each pixel doubled vertically.
inline void SaveRowsIfRequested(const Machine& m, const char* name, uint32 y, uint32 rows) {
    const char* dir = std::getenv("QV_TEST_PNG_DIR");
    if (!dir)
        return;
    uint32 palette[256];
    ViewingPalette(palette);
    // The encoder takes truecolour: expand the palette indices.
    std::vector<uint32> pixels(Machine::kRowBytes * rows * 2);
    for (uint32 i = 0; i < rows * 2; ++i) {
        const uint8* row = m.Row(y + i / 2);
        for (uint32 x = 0; x < Machine::kRowBytes; ++x)
            pixels[i * Machine::kRowBytes + x] = palette[row[x]];
    }
    KQPixmap px{};
    px.data = pixels.data();
    px.width = (sint32)Machine::kRowBytes;
    px.height = (sint32)(rows * 2);
    px.pitch = Machine::kRowBytes * 4;
    px.format = kKQPixmapFormat_XRGB8888;
    std::unique_ptr<IKQImageEncoderPNG> encoder(KQCreateImageEncoderPNG());
    const void* data;
    uint32 size;
    encoder->Encode(px, data, size, true);
    const std::string path = std::string(dir) + "/" + name + ".png";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace videotest
