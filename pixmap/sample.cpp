/*
 * Turns pixmap data into single RGB colours by two routes, one for whole pixels and one for
 * positions in 1/256 pixel. The whole-pixel route clamps the coordinates, decodes the simpler
 * formats itself and passes the rest to the filtering route at the pixel's centre. The filtering
 * route builds one Tap per axis, runs Filter8 or Filter16F over the planes and converts YCbCr in
 * floating point; for palette and RGB formats it asks the whole-pixel route for four neighbours
 * and blends those. The conversion tables are indexed by ColourSpace, and nothing is kept between
 * calls.
 */
#include <pixmap/sample.h>

#include <pixmap/pixmap.h>

#include <base/half.h>

#include <algorithm>
#include <cstdint>

namespace {

// Colour spaces: Rec. 601 or 709, limited or full range.
enum ColourSpace { k601, k709, k601Full, k709Full };

ColourSpace SpaceOf(bool use709, bool fullRange) {
    // The result indexes kIntCoef, kToYCbCr and kFloatCoef, so the enum order and the row order of
    // those tables have to change together: 709 adds 1 and full range adds 2, which makes 709 full
    // range row 3.
    return (ColourSpace)((use709 ? 1 : 0) + (fullRange ? 2 : 0));
}

// Integer YCbCr -> RGB, 16 fraction bits: Cr->R, Cb->G, Cr->G, Cb->B.
constexpr sint32 kIntCoef[4][4] = {
    {104597, -25674, -53279, 132201},
    {117489, -13975, -34925, 138438},
    {91881, -22554, -46802, 116130},
    {103206, -12276, -30679, 121609},
};

// RGB -> YCbCr, 16 fraction bits: the R, G, B weights and the offset of Y, Cb and Cr.
constexpr sint32 kToYCbCr[4][3][4] = {
    {{16829, 33039, 6416, 0x108000}, {-9714, -19071, 28784, 0x808000}, {28784, -24103, -4681, 0x808000}},
    {{11966, 40254, 4064, 0x108000}, {-6596, -22189, 28784, 0x808000}, {28784, -26145, -2639, 0x808000}},
    {{19595, 38470, 7471, 0x8000}, {-11058, -21710, 32768, 0x808000}, {32768, -27439, -5329, 0x808000}},
    {{13933, 46871, 4732, 0x8000}, {-7509, -25259, 32768, 0x808000}, {32768, -29763, -3005, 0x808000}},
};

// Single-precision conversion on the 0-1 scale, the range offsets folded into one constant
// per channel.
struct FloatCoef {
    // Each offset is minus the black level times gain, minus 128/255 times the channel's chroma
    // factors. For 601 limited red that is -(16/255) * 1.1643836 - (128/255) * 1.5960268 =
    // -0.8742.
    float gain, crR, cbG, crG, cbB, offR, offG, offB;
};
constexpr FloatCoef kFloatCoef[4] = {
    {1.1643836f, 1.5960268f, -0.3917623f, -0.8129676f, 2.0172322f, -0.87420225f, 0.53166777f, -1.0856308f},
    {1.1643836f, 1.7927411f, -0.2132486f, -0.5329093f, 2.1124016f, -0.97294504f, 0.30148268f, -1.1334022f},
    {1.0f, 1.402f, -0.3441363f, -0.7141363f, 1.772f, -0.703749f, 0.5312113f, -0.8894745f},
    {1.0f, 1.5748f, -0.1873243f, -0.4681243f, 1.8556f, -0.7904878f, 0.3290095f, -0.9314384f},
};

uint32 ToByte(float c) {
    const float v = 255.0f * c + 0.5f;
    // Negated so that NaN takes this branch too; casting NaN or a value of -1 or less to an
    // unsigned integer is undefined.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : (uint32)v;
}

uint32 FloatYCbCrToRGB(float y, float cb, float cr, ColourSpace space) {
    const FloatCoef& k = kFloatCoef[space];
    // The offsets already centre the chroma, so cb and cr come in uncentred, with neutral at
    // 128/255.
    const float luma = k.gain * y;
    const uint32 r = ToByte(luma + k.crR * cr + k.offR);
    const uint32 g = ToByte(luma + k.cbG * cb + k.crG * cr + k.offG);
    const uint32 b = ToByte(luma + k.cbB * cb + k.offB);
    return r << 16 | g << 8 | b;
}

// 8.16 fixed-point inputs.
uint32 FixedYCbCrToRGB(uint32 y, uint32 cb, uint32 cr, ColourSpace space) {
    // A sample of 255 in 8.16 is 16711680, which this maps to 1. That is below 2^24, so the casts
    // to float lose nothing.
    constexpr float kScale = 1.0f / (255.0f * 65536.0f);
    return FloatYCbCrToRGB((float)y * kScale, (float)cb * kScale, (float)cr * kScale, space);
}

// One axis of a bilinear filter: the two samples and the fraction between them.
struct Tap {
    // i0 and i1 are sample indices, not byte offsets. f runs from 0 to 255 and is the weight of
    // i1, so f = 0 gives i0 alone.
    sint32 i0, i1, f;
};

// pos in 1/256 of a sample, already offset; floored at 0 and clamped to the last of size
// samples, whose neighbour is itself.
Tap MakeTap(sint32 pos, uint32 size) {
    // size must be at least 1: with 0, i0 would come out as -1. The 64-bit product keeps a large
    // size from overflowing. For size 4, last is 768: position 600 gives samples 2 and 3 with f =
    // 88, and position 900 is pulled back to 768, sample 3 with f = 0.
    const sint64 last = ((sint64)size - 1) * 256;
    sint64 p = pos < 0 ? 0 : pos;
    if (p > last)
        p = last;
    const sint32 i0 = (sint32)(p >> 8);
    return {i0, (uint32)i0 + 1 < size ? i0 + 1 : i0, (sint32)(p & 255)};
}

// A tap at a pixel-centred position: 128 off first.
Tap CentreTap(int pos, uint32 size) { return MakeTap(pos < 128 ? 0 : pos - 128, size); }

// 8.16 bilinear value of a byte plane whose samples are step bytes apart.
sint32 Filter8(const void* data, ptrdiff_t pitch, ptrdiff_t step, const Tap& tx, const Tap& ty) {
    const uint8* r0 = (const uint8*)data + pitch * ty.i0;
    const uint8* r1 = (const uint8*)data + pitch * ty.i1;
    const sint32 p00 = r0[tx.i0 * step], p01 = r0[tx.i1 * step];
    const sint32 p10 = r1[tx.i0 * step], p11 = r1[tx.i1 * step];
    // Blending along x gives 8 fraction bits: 10 and 20 with tx.f = 128 make 2560 + 1280 = 3840,
    // which is 15 * 256.
    const sint32 top = p00 * 256 + (p01 - p00) * tx.f;
    const sint32 bottom = p10 * 256 + (p11 - p10) * tx.f;
    // The blend along y adds the other 8 bits. As both fractions stay below 256, the result lies
    // between the four samples, from 0 to 255 * 65536, which is why callers can cast it to
    // unsigned.
    return top * 256 + (bottom - top) * ty.f;
}

float Half(const uint8* p) {
    float f;
    KQConvertHalfToFloat((uint16)(p[0] | p[1] << 8), &f);
    return f;
}

// Half-precision plane, weights f / 255.
float Filter16F(const void* data, ptrdiff_t pitch, const Tap& tx, const Tap& ty) {
    const uint8* r0 = (const uint8*)data + pitch * ty.i0;
    const uint8* r1 = (const uint8*)data + pitch * ty.i1;
    const float p00 = Half(r0 + 2 * tx.i0), p01 = Half(r0 + 2 * tx.i1);
    const float p10 = Half(r1 + 2 * tx.i0), p11 = Half(r1 + 2 * tx.i1);
    // With a divisor of 255, f = 255 yields the second sample in full, where Filter8 stops at
    // 255/256 of the way.
    const float fx = (float)tx.f / 255.0f, fy = (float)ty.f / 255.0f;
    const float top = p00 + (p01 - p00) * fx;
    const float bottom = p10 + (p11 - p10) * fx;
    return top + (bottom - top) * fy;
}

uint32 Grey(uint32 v) { return v * 0x010101; }

// Repeating the top three bits at the bottom maps 31 to 248 + 7 = 255, so full scale is reached.
uint32 Widen5(uint32 v) { return (v << 3) | (v >> 2); }

// Byte by byte: a + (((b - a) * f + 128) >> 8), the shift flooring.
uint32 SampleBlend(uint32 a, uint32 b, sint32 f) {
    uint32 r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const sint32 ca = (sint32)((a >> shift) & 255), cb = (sint32)((b >> shift) & 255);
        // For 10 and 5 with f = 128 this gives (-640 + 128) >> 8 = -2 and so 8; halves round up
        // whichever way the values run. The result stays between ca and cb, so it cannot spill
        // into the next byte.
        r |= (uint32)(ca + (((cb - ca) * f + 128) >> 8)) << shift;
    }
    return r;
}

bool IsUYVYFamily(sint32 format) {
    return format == kKQPixmapFormat_UYVY || format == kKQPixmapFormat_UYVY_709 || format == kKQPixmapFormat_UYVY_FR ||
           format == kKQPixmapFormat_UYVY_709_FR;
}

// The colour space of a YCbCr format.
ColourSpace SpaceOfFormat(sint32 format) {
    // The interpolating sampler calls this before it looks at the format, so the default also has
    // to answer for palette and RGB formats, where the result goes unused.
    switch (format) {
        case kKQPixmapFormat_UYVY_709:
        case kKQPixmapFormat_YUYV_709:
        case kKQPixmapFormat_YUV444_709:
        case kKQPixmapFormat_YUV422_709:
        case kKQPixmapFormat_YUV420_709: return k709;
        case kKQPixmapFormat_UYVY_FR:
        case kKQPixmapFormat_YUYV_FR:
        case kKQPixmapFormat_YUV444_FR:
        case kKQPixmapFormat_YUV422_FR:
        case kKQPixmapFormat_YUV420_FR: return k601Full;
        case kKQPixmapFormat_UYVY_709_FR:
        case kKQPixmapFormat_YUYV_709_FR:
        case kKQPixmapFormat_YUV444_709_FR:
        case kKQPixmapFormat_YUV422_709_FR:
        case kKQPixmapFormat_YUV420_709_FR: return k709Full;
        default: return k601;
    }
}

// Three-plane YCbCr: luma at (x, y), chroma at (cx, cy) over a cw x ch plane.
uint32 InterpPlanarYCC888(const KQPixmap& px, int x, int y, int cx, int cy, uint32 cw, uint32 ch, ColourSpace space) {
    const uint32 w = (uint32)px.width, h = (uint32)px.height;
    // The chroma position arrives already scaled to the chroma plane, so the siting is the
    // caller's choice. Cb and Cr share their taps and must have the same size.
    const Tap tx = CentreTap(x, w), ty = CentreTap(y, h);
    const Tap tcx = CentreTap(cx, cw), tcy = CentreTap(cy, ch);
    const uint32 lum = (uint32)Filter8(px.data, px.pitch, 1, tx, ty);
    const uint32 cb = (uint32)Filter8(px.data2, px.pitch2, 1, tcx, tcy);
    const uint32 cr = (uint32)Filter8(px.data3, px.pitch3, 1, tcx, tcy);
    return FixedYCbCrToRGB(lum, cb, cr, space);
}

// Chroma of packed 4:2:2, NV12 and half-precision planes: at x / 2 with no half-sample shift.
Tap HalfColumnTap(int x, uint32 w) { return MakeTap((x < 0 ? 0 : x) / 2, (w + 1) / 2); }

// Palette and RGB formats: the four pixels around the position blended byte by byte.
uint32 InterpolateRGB(const KQPixmap& px, int x, int y) {
    // Widened first because x - 128 could overflow near the lowest int. The shifts floor, so x = 0
    // gives x0 = -1 and fx = 128; KQPixmapSample clamps column -1 to 0 and the edge pixel is
    // blended with itself.
    const sint64 xs = (sint64)x - 128, ys = (sint64)y - 128;
    const int x0 = (int)(xs >> 8), y0 = (int)(ys >> 8);
    const sint32 fx = (sint32)(xs & 255), fy = (sint32)(ys & 255);
    // This does not recurse further: KQPixmapSample decodes the formats that lead here directly.
    const uint32 top = SampleBlend(KQPixmapSample(px, x0, y0), KQPixmapSample(px, x0 + 1, y0), fx);
    const uint32 bottom = SampleBlend(KQPixmapSample(px, x0, y0 + 1), KQPixmapSample(px, x0 + 1, y0 + 1), fx);
    return SampleBlend(top, bottom, fy);
}

// Point sample of YUV422 or YUV420 with integer 601 limited conversion; the chroma positions
// of this rule are its own, not those of the interpolating sampler.
uint32 SamplePlanarSubsampled(const KQPixmap& px, int x, int y, bool is420) {
    // x and y must already lie inside the image, since luma is read without a clamp.
    const uint32 w = (uint32)px.width, h = (uint32)px.height;
    const uint8 lum = ((const uint8*)px.data + px.pitch * y)[x];

    const sint64 cxp = 128 * (sint64)x;
    // At half height, row 2 gives 128, halfway between chroma rows 0 and 1, and row 3 gives 256,
    // exactly row 1. The floor covers row 0, where the subtraction goes negative.
    const sint64 cyp = std::max<sint64>((is420 ? 128 : 256) * (sint64)y - 128, 0);
    // A second sample is used only while the position is short of this limit, which keeps i1
    // inside the plane. With w = 8 the limit is 768: x = 5 (640) blends samples 2 and 3, while x =
    // 7 (896) takes sample 3 for both ends.
    const bool xNext = cxp < (sint64)(w & ~1u) * 128 - 256;
    const bool yNext = is420 ? cyp < (sint64)(h & ~1u) * 128 - 256 : cyp < (sint64)h * 256 - 256;
    const Tap tx{(sint32)(cxp >> 8), (sint32)(cxp >> 8) + (xNext ? 1 : 0), (sint32)(cxp & 255)};
    const Tap ty{(sint32)(cyp >> 8), (sint32)(cyp >> 8) + (yNext ? 1 : 0), (sint32)(cyp & 255)};
    // The integer conversion takes bytes, so chroma is rounded here, 0x8000 being one half in
    // 8.16; the interpolating sampler keeps the fraction instead.
    const uint32 cb = (uint32)(Filter8(px.data2, px.pitch2, 1, tx, ty) + 0x8000) >> 16;
    const uint32 cr = (uint32)(Filter8(px.data3, px.pitch3, 1, tx, ty) + 0x8000) >> 16;
    return KQConvertYCbCrToRGB(lum, (uint8)cb, (uint8)cr, false, false);
}

}  // namespace

uint32 KQConvertYCbCrToRGB(uint8 y, uint8 cb, uint8 cr, bool use709, bool fullRange) {
    const sint32* k = kIntCoef[SpaceOf(use709, fullRange)];
    // Luma plus the rounding half, shared by the three channels. In limited range 16 comes out as
    // 0, and 235 gives 219 * 76309 + 32768 = 16744439, which is 255 after the shift by 16.
    const sint32 base = fullRange ? (sint32)y * 65536 + 32768 : ((sint32)y - 16) * 76309 + 32768;
    const sint32 cbs = (sint32)cb - 128, crs = (sint32)cr - 128;
    auto clamp = [](sint32 v) { return v < 0 ? 0 : v > 0xFFFFFF ? 0xFFFFFF : v; };
    const sint32 r = clamp(base + k[0] * crs);
    const sint32 g = clamp(base + k[1] * cbs + k[2] * crs);
    const sint32 b = clamp(base + k[3] * cbs);
    // The clamp left each sum within 24 bits, so its top byte is the finished channel: red is
    // already in place, green moves down 8 bits and blue 16.
    return (uint32)((r & 0xFF0000) | ((g >> 8) & 0xFF00) | (b >> 16));
}

uint32 KQConvertRGBToYCbCr(uint8 r, uint8 g, uint8 b, bool use709, bool fullRange) {
    const sint32(*k)[4] = kToYCbCr[SpaceOf(use709, fullRange)];
    // Full-range Cb of pure blue and Cr of pure red come to 256: they stay at 255.
    uint32 c[3];
    // No lower clamp is needed: the lowest chroma sum, such as Cb of full-range yellow, is -32768
    // * 255 + 0x808000 = 65536, which still gives 1.
    for (int i = 0; i < 3; ++i)
        c[i] = (uint32)std::min((k[i][0] * r + k[i][1] * g + k[i][2] * b + k[i][3]) >> 16, 255);
    return c[2] << 16 | c[0] << 8 | c[1];
}

uint32 KQConvertRGBToYCbCr(uint32 rgb) {
    return KQConvertRGBToYCbCr((uint8)(rgb >> 16), (uint8)(rgb >> 8), (uint8)rgb, false, false);
}

uint32 KQPixmapSample(const KQPixmap& px, int x, int y) {
    // Without this the clamp below would produce column or row -1.
    if (px.width <= 0 || px.height <= 0)
        return 0;
    x = x < 0 ? 0 : x >= px.width ? px.width - 1 : x;
    y = y < 0 ? 0 : y >= px.height ? px.height - 1 : y;
    const uint8* row = (const uint8*)px.data + px.pitch * y;

    switch (px.format) {
        case kKQPixmapFormat_Pal1:
        case kKQPixmapFormat_Pal2:
        case kKQPixmapFormat_Pal4:
        case kKQPixmapFormat_Pal8: {
            if (!px.palette)
                return 0;
            // Depends on the four palette formats having consecutive values, which makes this 1,
            // 2, 4 or 8.
            const uint32 bits = 1u << (px.format - kKQPixmapFormat_Pal1);
            const uint32 bitPos = (uint32)x * bits;
            // The leftmost pixel is in the highest bits of a byte. At 4 bits, x = 3 has bitPos 12:
            // byte 1, shift 8 - 4 - 4 = 0, the low nibble.
            return px.palette[(row[bitPos >> 3] >> (8 - bits - (bitPos & 7))) & ((1u << bits) - 1)];
        }
        case kKQPixmapFormat_XRGB1555: {
            const uint32 v = row[2 * x] | (uint32)row[2 * x + 1] << 8;
            return Widen5((v >> 10) & 31) << 16 | Widen5((v >> 5) & 31) << 8 | Widen5(v & 31);
        }
        case kKQPixmapFormat_RGB565: {
            const uint32 v = row[2 * x] | (uint32)row[2 * x + 1] << 8;
            const uint32 g = (v >> 5) & 63;
            return Widen5(v >> 11) << 16 | ((g << 2) | (g >> 4)) << 8 | Widen5(v & 31);
        }
        case kKQPixmapFormat_RGB888: return (uint32)row[3 * x + 2] << 16 | (uint32)row[3 * x + 1] << 8 | row[3 * x];
        case kKQPixmapFormat_XRGB8888:
        case kKQPixmapFormat_ARGB8888:
            return (uint32)row[4 * x] | (uint32)row[4 * x + 1] << 8 | (uint32)row[4 * x + 2] << 16 |
                   (uint32)row[4 * x + 3] << 24;
        case kKQPixmapFormat_Y8: {
            // The division truncates where the filtering route rounds to nearest, so a byte of 20
            // gives 1020 / 219 = 4 here and 5 there.
            const sint32 v = ((sint32)row[x] - 16) * 255 / 219;
            return Grey((uint32)(v < 0 ? 0 : v > 255 ? 255 : v));
        }
        case kKQPixmapFormat_I8: return Grey(row[x]);
        case kKQPixmapFormat_YUV444:
            return KQConvertYCbCrToRGB(row[x], ((const uint8*)px.data2 + px.pitch2 * y)[x],
                                       ((const uint8*)px.data3 + px.pitch3 * y)[x], false, false);
        case kKQPixmapFormat_YUV422: return SamplePlanarSubsampled(px, x, y, false);
        case kKQPixmapFormat_YUV420: return SamplePlanarSubsampled(px, x, y, true);
        case kKQPixmapFormat_Null: return 0;
        default: {
            // Centres of columns beyond 2^23 have no 1/256 position; they take the last one.
            auto centre = [](int v) { return (int)std::min<sint64>(256 * (sint64)v + 128, INT32_MAX); };
            // Column 3 gives 896, which CentreTap takes back to 768, sample 3 with no fraction:
            // luma is the stored sample, while subsampled chroma may still be blended. The call
            // does not come back here for these formats, and yields 0 for one it has no case for.
            return KQPixmapInterpolateSampleRGB24(px, centre(x), centre(y));
        }
    }
}

uint32 KQPixmapInterpolateSampleRGB24(const KQPixmap& px, int x, int y) {
    if (px.width <= 0 || px.height <= 0)
        return 0;
    const uint32 w = (uint32)px.width, h = (uint32)px.height;
    const ColourSpace space = SpaceOfFormat(px.format);

    switch (px.format) {
        case kKQPixmapFormat_Pal1:
        case kKQPixmapFormat_Pal2:
        case kKQPixmapFormat_Pal4:
        case kKQPixmapFormat_Pal8:
        case kKQPixmapFormat_XRGB1555:
        case kKQPixmapFormat_RGB565:
        case kKQPixmapFormat_RGB888:
        case kKQPixmapFormat_XRGB8888:
        case kKQPixmapFormat_ARGB8888: return InterpolateRGB(px, x, y);

        case kKQPixmapFormat_Y8: {
            const sint32 v = Filter8(px.data, px.pitch, 1, CentreTap(x, w), CentreTap(y, h));
            constexpr float k = 1.1643836f / (255.0f * 65536.0f);
            const float g = (float)(v - 16 * 65536) * k * 255.0f + 0.5f;
            return Grey(!(g > 0.0f) ? 0 : g >= 255.0f ? 255 : (uint32)g);
        }
        case kKQPixmapFormat_I8:
            return Grey((uint32)(Filter8(px.data, px.pitch, 1, CentreTap(x, w), CentreTap(y, h)) + 0x8000) >> 16);

        case kKQPixmapFormat_YUV444:
        case kKQPixmapFormat_YUV444_709:
        case kKQPixmapFormat_YUV444_FR:
        case kKQPixmapFormat_YUV444_709_FR: return InterpPlanarYCC888(px, x, y, x, y, w, h, space);
        // +64: the chroma sample sits on the even luma column.
        case kKQPixmapFormat_YUV422:
        case kKQPixmapFormat_YUV422_709:
        case kKQPixmapFormat_YUV422_FR:
        case kKQPixmapFormat_YUV422_709_FR:
            // The centre of pixel 0, x = 128, becomes 64 + 64 = 128, exactly chroma sample 0;
            // pixel 1, x = 384, becomes 256, halfway to sample 1. Rounding the width up counts the
            // last chroma sample of an odd row.
            return InterpPlanarYCC888(px, x, y, (x >> 1) + 64, y, (w + 1) >> 1, h, space);
        case kKQPixmapFormat_YUV420:
        case kKQPixmapFormat_YUV420_709:
        case kKQPixmapFormat_YUV420_FR:
        case kKQPixmapFormat_YUV420_709_FR:
            // Vertically there is no +64, as chroma sits midway between two luma rows: y = 256,
            // the edge between rows 0 and 1, becomes 128, the centre of chroma row 0.
            return InterpPlanarYCC888(px, x, y, (x >> 1) + 64, y >> 1, (w + 1) >> 1, (h + 1) >> 1, space);
        case kKQPixmapFormat_YUV422C: return InterpPlanarYCC888(px, x, y, x >> 1, y, (w + 1) >> 1, h, space);
        case kKQPixmapFormat_YUV420C:
            return InterpPlanarYCC888(px, x, y, x >> 1, y >> 1, (w + 1) >> 1, (h + 1) >> 1, space);

        case kKQPixmapFormat_UYVY:
        case kKQPixmapFormat_YUYV:
        case kKQPixmapFormat_UYVY_709:
        case kKQPixmapFormat_YUYV_709:
        case kKQPixmapFormat_UYVY_FR:
        case kKQPixmapFormat_YUYV_FR:
        case kKQPixmapFormat_UYVY_709_FR:
        case kKQPixmapFormat_YUYV_709_FR: {
            const uint8* base = (const uint8*)px.data;
            // Two pixels share four bytes, so luma steps by 2 and chroma by 4; the family decides
            // whether luma or chroma comes first.
            const bool uyvy = IsUYVYFamily(px.format);
            const Tap ty = CentreTap(y, h);
            const sint32 lum = Filter8(base + (uyvy ? 1 : 0), px.pitch, 2, CentreTap(x, w), ty);
            const Tap tc = HalfColumnTap(x, w);
            const sint32 cb = Filter8(base + (uyvy ? 0 : 1), px.pitch, 4, tc, ty);
            const sint32 cr = Filter8(base + (uyvy ? 2 : 3), px.pitch, 4, tc, ty);
            return FixedYCbCrToRGB((uint32)lum, (uint32)cb, (uint32)cr, space);
        }
        case kKQPixmapFormat_XVYU: {
            const uint8* base = (const uint8*)px.data;
            const Tap tx = CentreTap(x, w), ty = CentreTap(y, h);
            return FixedYCbCrToRGB((uint32)Filter8(base + 1, px.pitch, 4, tx, ty), (uint32)Filter8(base, px.pitch, 4, tx, ty),
                                   (uint32)Filter8(base + 2, px.pitch, 4, tx, ty), k601);
        }
        case kKQPixmapFormat_NV12: {
            const sint32 lum = Filter8(px.data, px.pitch, 1, CentreTap(x, w), CentreTap(y, h));
            const Tap tcx = HalfColumnTap(x, w);
            // Same vertical siting as planar 4:2:0: y = 256 gives 0, exactly chroma row 0. MakeTap
            // is called directly because the 128 is already taken off.
            const Tap tcy = MakeTap(y / 2 - 128, (h + 1) / 2);
            const uint8* chroma = (const uint8*)px.data2;
            const sint32 cb = Filter8(chroma, px.pitch2, 2, tcx, tcy);
            const sint32 cr = Filter8(chroma + 1, px.pitch2, 2, tcx, tcy);
            return FixedYCbCrToRGB((uint32)lum, (uint32)cb, (uint32)cr, k601);
        }
        case kKQPixmapFormat_YUV422_16F: {
            const Tap ty = CentreTap(y, h);
            // The samples go into the conversion unscaled, so luma and chroma are taken to be on
            // the 0-1 scale.
            const float lum = Filter16F(px.data, px.pitch, CentreTap(x, w), ty);
            const Tap tc = HalfColumnTap(x, w);
            return FloatYCbCrToRGB(lum, Filter16F(px.data2, px.pitch2, tc, ty), Filter16F(px.data3, px.pitch3, tc, ty), k601);
        }
        default: return 0;
    }
}

uint8 KQPixmapInterpolateSample8(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y) {
    // An empty plane would otherwise yield a tap at sample -1.
    if (!w || !h)
        return 0;
    return (uint8)((uint32)(Filter8(data, pitch, 1, CentreTap(x, w), CentreTap(y, h)) + 0x8000) >> 16);
}

uint32 KQPixmapInterpolateSample8To24(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y) {
    return w && h ? (uint32)Filter8(data, pitch, 1, CentreTap(x, w), CentreTap(y, h)) : 0;
}

uint32 KQPixmapInterpolateSample8x2To24(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y) {
    // w counts samples of one component, not bytes, and data points at the first of them; starting
    // one byte later selects the other component.
    return w && h ? (uint32)Filter8(data, pitch, 2, CentreTap(x, w), CentreTap(y, h)) : 0;
}

uint32 KQPixmapInterpolateSample8x4To24(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y) {
    return w && h ? (uint32)Filter8(data, pitch, 4, CentreTap(x, w), CentreTap(y, h)) : 0;
}

float KQPixmapInterpolateSample16F(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y) {
    return w && h ? Filter16F(data, pitch, CentreTap(x, w), CentreTap(y, h)) : 0.0f;
}
