/*
 * Expands palette indices into pixels and converts between the four RGB formats, row by row,
 * keeping no state between calls. Two templates do the work, and macros turn them into the
 * exported functions by fixing the template arguments. Palette entries are copied as raw bytes, so
 * the palette must already be in the destination's format, while RGB pixels are loaded, resized
 * channel by channel and stored.
 */
#include <pixmap/bltpalrgb.h>

#include <pixmap/rgblayout.h>

#include <cstring>

namespace {

// Palette expansion: kBits per index, kBytes per output element.
template<uint32 kBits, uint32 kBytes>
void Expand(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, uint32 w, uint32 h,
            const void* palette) {
    const uint8* pal = (const uint8*)palette;
    for (uint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src + srcPitch * (ptrdiff_t)y;
        uint8* d = (uint8*)dst + dstPitch * (ptrdiff_t)y;
        // Runs forward, so with entries wider than one byte an in-place row would overwrite
        // indices not yet read.
        if constexpr (kBits == 8) {
            for (uint32 x = 0; x < w; ++x)
                memcpy(d + x * kBytes, pal + s[x] * kBytes, kBytes);
        } else {
            // From the last pixel back: its byte, shifted so that the pixel is in the low bits
            // (the bits of pixels beyond the width drop out).
            constexpr uint32 kPerByte = 8 / kBits;
            constexpr uint32 kMask = (1u << kBits) - 1;
            // With 1-bit indices and w = 10, at is 1 and the shift is 6, which brings pixel 9 to
            // bit 0. A width of 0 would wrap w - 1.
            uint32 at = (w - 1) / kPerByte;
            uint32 v = (uint32)s[at] >> (kBits * (kPerByte - 1 - (w - 1) % kPerByte));
            for (uint32 x = w; x-- > 0;) {
                memcpy(d + x * kBytes, pal + (v & kMask) * kBytes, kBytes);
                v >>= kBits;
                // Pixel x was the first of its byte, so the byte before it is next; testing x
                // prevents a read in front of the row after pixel 0.
                if (x % kPerByte == 0 && x)
                    v = s[--at];
            }
        }
    }
}

template<int kSrc, int kDst>
void Convert(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, uint32 w, uint32 h) {
    using namespace nsKQPixmapRGBLayout;
    using S = RGBFormat<kSrc>;
    using D = RGBFormat<kDst>;
    for (uint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src + srcPitch * (ptrdiff_t)y;
        uint8* d = (uint8*)dst + dstPitch * (ptrdiff_t)y;
        for (uint32 x = 0; x < w; ++x, s += S::kBytes, d += D::kBytes) {
            const Channels c = S::Load(s);
            // From RGB565 to RGB888, for instance, red 17 becomes 17*8 + 17/4 = 140.
            D::Store(d, {Resize<S::kR, D::kR>(c.r), Resize<S::kG, D::kG>(c.g), Resize<S::kB, D::kB>(c.b)});
        }
    }
}

}  // namespace

// The second argument is the element size in bits, hence the division by 8: Any24 copies 3 bytes.
#define QV_EXPANDER(bits, bytes)                                                                              \
    void KQPixmapBlt_Pal##bits##_to_Any##bytes##_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, \
                                                           uint32 w, uint32 h, const void* pal) {             \
        Expand<bits, bytes / 8>(d, dp, s, sp, w, h, pal);                                                     \
    }
QV_EXPANDER(1, 8)
QV_EXPANDER(1, 16)
QV_EXPANDER(1, 24)
QV_EXPANDER(1, 32)
QV_EXPANDER(2, 8)
QV_EXPANDER(2, 16)
QV_EXPANDER(2, 24)
QV_EXPANDER(2, 32)
QV_EXPANDER(4, 8)
QV_EXPANDER(4, 16)
QV_EXPANDER(4, 24)
QV_EXPANDER(4, 32)
QV_EXPANDER(8, 8)
QV_EXPANDER(8, 16)
QV_EXPANDER(8, 24)
QV_EXPANDER(8, 32)
#undef QV_EXPANDER

#define QV_CONVERTER(src, dst, srcName, dstName)                                                          \
    void KQPixmapBlt_##srcName##_to_##dstName##_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, \
                                                          uint32 w, uint32 h) {                         \
        Convert<src, dst>(d, dp, s, sp, w, h);                                                            \
    }
QV_CONVERTER(1555, 565, XRGB1555, RGB565)
QV_CONVERTER(1555, 888, XRGB1555, RGB888)
QV_CONVERTER(1555, 8888, XRGB1555, XRGB8888)
QV_CONVERTER(565, 1555, RGB565, XRGB1555)
QV_CONVERTER(565, 888, RGB565, RGB888)
QV_CONVERTER(565, 8888, RGB565, XRGB8888)
QV_CONVERTER(888, 1555, RGB888, XRGB1555)
QV_CONVERTER(888, 565, RGB888, RGB565)
QV_CONVERTER(888, 8888, RGB888, XRGB8888)
QV_CONVERTER(8888, 1555, XRGB8888, XRGB1555)
QV_CONVERTER(8888, 565, XRGB8888, RGB565)
QV_CONVERTER(8888, 888, XRGB8888, RGB888)
#undef QV_CONVERTER
