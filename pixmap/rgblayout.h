// The four RGB pixel layouts of the reference converters (XRGB1555, RGB565, RGB888, XRGB8888):
// channel loads and stores at each layout's own channel widths, and channel resizing. Internal
// to the pixmap library's converters.
#pragma once

#include <base/types.h>

namespace nsKQPixmapRGBLayout {

// The four RGB layouts: bytes per pixel and the width of each channel.
struct Channels {
    uint32 r, g, b;
};

// 16-bit words: blue in bits 4-0, green above it, red at kRedShift; the bits above red unused.
template<uint32 kRedShift, uint32 kGreenBits>
struct Packed16 {
    static constexpr uint32 kBytes = 2, kR = 5, kG = kGreenBits, kB = 5;
    static Channels Load(const uint8* p) {
        const uint32 v = p[0] | (uint32)p[1] << 8;
        return {(v >> kRedShift) & 31, (v >> 5) & ((1u << kGreenBits) - 1), v & 31};
    }
    static void Store(uint8* p, Channels c) {
        const uint32 v = c.r << kRedShift | c.g << 5 | c.b;
        p[0] = (uint8)v;
        p[1] = (uint8)(v >> 8);
    }
};

// Bytes blue, green, red, and for 4 bytes an unused one written as 0.
template<uint32 kBytesPerPixel>
struct Bytes8 {
    static constexpr uint32 kBytes = kBytesPerPixel, kR = 8, kG = 8, kB = 8;
    static Channels Load(const uint8* p) { return {p[2], p[1], p[0]}; }
    static void Store(uint8* p, Channels c) {
        p[0] = (uint8)c.b;
        p[1] = (uint8)c.g;
        p[2] = (uint8)c.r;
        if constexpr (kBytesPerPixel == 4)
            p[3] = 0;
    }
};

template<int kFormat>
struct RGBFormat;
template<>
struct RGBFormat<1555> : Packed16<10, 5> {};
template<>
struct RGBFormat<565> : Packed16<11, 6> {};
template<>
struct RGBFormat<888> : Bytes8<3> {};
template<>
struct RGBFormat<8888> : Bytes8<4> {};

// Narrowing keeps the top bits; widening repeats the top bits below them.
template<uint32 kFrom, uint32 kTo>
constexpr uint32 Resize(uint32 v) {
    if constexpr (kTo <= kFrom)
        return v >> (kFrom - kTo);
    else
        return (v << (kTo - kFrom)) | (v >> (2 * kFrom - kTo));
}

}  // namespace nsKQPixmapRGBLayout
