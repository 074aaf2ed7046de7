/*
 * Converts between YCbCr and RGB pixmaps, between packed 4:2:2, XVYU and Y8, and between planar
 * formats of different chroma sizes. The chunky converters work on plain buffers row by row, with
 * templates supplying the byte order and the RGB writer. The planar routes take whole pixmaps:
 * decoding brings chroma to the width the output row needs and then runs a span function, while
 * encoding splits each source row into Y, Cb and Cr and then shrinks the chroma. Planar to planar
 * copies the luma and resizes the two chroma planes separately. The state shared between calls is
 * one set of lookup tables, built on first use and constant from then on.
 */
#include <pixmap/bltyuv.h>

#include <pixmap/rgblayout.h>
#include <pixmap/spanutils.h>

#include <base/memory.h>
#include <base/vector.h>

#include <cmath>
#include <cstring>

namespace {
namespace yuvref {

// Lookup tables of the YCbCr to RGB rule. Sums of a luma entry and chroma terms index the clamp
// tables at kClampBias + sum.
constexpr int kClampBias = 277;
// The extremes come from blue. The lowest sum is -19 - 258 = -277, which lands on index 0, and the
// highest is 278 + 256 = 534, which lands on 811, the last entry. Changing a coefficient in
// ColorConv means working out both constants again, because the lookups have no bounds check.
constexpr int kClampSize = 277 + 535;

// Every term is rounded to a whole number on its own, so converting a pixel takes table reads and
// additions without any multiplication. The three tables indexed by sum also do the clamping to
// 0..255.
struct ColorConv {
    sint16 luma[256];
    sint16 rFromCr[256];
    sint16 bFromCb[256];
    sint16 gFromCr[256];
    sint16 gFromCb[256];
    uint8 clamp[kClampSize];
    uint16 grey1555[kClampSize];
    uint16 grey565[kClampSize];

    ColorConv() {
        const auto N = [](double v) { return (sint16)std::lround(v); };
        for (int i = 0; i < 256; ++i) {
            const double c = (i - 128) * 255.0 / 224.0;
            // Stretches the nominal luma range 16..235 to 0..255. Codes outside it go past the
            // ends (0 gives -19, 255 gives 278) and are brought back by the clamp tables.
            luma[i] = N((i - 16) * 255.0 / 219.0);
            rFromCr[i] = N(c * 1.402);
            bFromCb[i] = N(c * 1.772);
            gFromCr[i] = N(-c * 1.402 * 0.299 / 0.587);
            gFromCb[i] = N(-c * 1.772 * 0.114 / 0.587);
        }
        for (int i = 0; i < kClampSize; ++i) {
            const int v = i - kClampBias;
            const uint32 c = v < 0 ? 0 : v > 255 ? 255 : (uint32)v;
            clamp[i] = (uint8)c;
            // 0x0421 has bits 0, 5 and 10 set, so the product repeats the 5-bit grey in all three
            // fields: 255 becomes 31 * 0x0421 = 0x7FFF, with bit 15 left at 0.
            grey1555[i] = (uint16)((c >> 3) * 0x0421);
            grey565[i] = (uint16)((c >> 3) * 2048 + (c >> 2) * 32 + (c >> 3));
        }
    }
};

const ColorConv& Tables() {
    // A function-local static is initialised once even when several threads arrive together; later
    // calls just read it.
    static const ColorConv tables;
    return tables;
}

// The chroma terms of one Cb, Cr pair.
struct Terms {
    sint32 r, g, b;
};

// Green depends on both chroma samples, so its two entries are summed here. Neutral chroma (128,
// 128) makes all three terms 0 and the pixel grey.
inline Terms ChromaTerms(const ColorConv& t, uint32 cb, uint32 cr) {
    return {t.rFromCr[cr], t.gFromCb[cb] + t.gFromCr[cr], t.bFromCb[cb]};
}

// floor((a + b + 1) / 2) of each term.
inline Terms Average(Terms a, Terms b) { return {(a.r + b.r + 1) >> 1, (a.g + b.g + 1) >> 1, (a.b + b.b + 1) >> 1}; }

struct RGB8 {
    uint32 r, g, b;
};

// The terms may be one pair's or an average of two, which can't leave the range of its inputs, so
// the index stays in the tables. For Y 81, Cb 90, Cr 240 the luma entry is 76 and the terms are
// 179, -76 and -77, giving sums of 255, 0 and -1 and so the pixel 255, 0, 0.
inline RGB8 ToRGB(const ColorConv& t, uint32 y, Terms c) {
    const sint32 l = t.luma[y] + kClampBias;
    return {t.clamp[l + c.r], t.clamp[l + c.g], t.clamp[l + c.b]};
}

// Pixel writers of the four RGB formats. The packed-source writer of XRGB8888 keeps the top byte.
template<int kFormat, bool kKeepTop = false>
struct RGBOut {
    static constexpr uint32 kBytes = nsKQPixmapRGBLayout::RGBFormat<kFormat>::kBytes;
    // Takes 8-bit channels. The 16-bit formats keep the top bits without rounding: green loses 2
    // bits for RGB565 and 3 for XRGB1555.
    static void Store(uint8* p, RGB8 c) {
        using F = nsKQPixmapRGBLayout::RGBFormat<kFormat>;
        if constexpr (kFormat == 1555 || kFormat == 565)
            F::Store(p, {c.r >> 3, c.g >> (8 - F::kG), c.b >> 3});
        else if constexpr (kFormat == 8888 && kKeepTop) {
            // Three bytes are written, so the fourth byte of the pixel keeps what the destination
            // held before.
            p[0] = (uint8)c.b;
            p[1] = (uint8)c.g;
            p[2] = (uint8)c.r;
        } else
            F::Store(p, {c.r, c.g, c.b});
    }
};

// Byte positions in a 4:2:2 block: Cb, Y0, Cr, Y1.
struct UYVYOrder {
    static constexpr int kCb = 0, kY0 = 1, kCr = 2, kY1 = 3;
};
struct YUYVOrder {
    static constexpr int kCb = 1, kY0 = 0, kCr = 3, kY1 = 2;
};

// A block's chroma belongs to its even pixel. The odd pixel takes the mean of this block's terms
// and the next one's, except in the last block, which has no successor and uses its own. With w =
// 5 there are 3 blocks: pixel 1 mixes blocks 0 and 1, pixel 3 mixes blocks 1 and 2, and pixel 4
// uses block 2 unmixed.
template<class Order, class Out>
void Packed422ToRGB(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, uint32 w, uint32 h) {
    const ColorConv& t = Tables();
    const uint32 blocks = (w + 1) >> 1;
    for (uint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src + (ptrdiff_t)y * srcPitch;
        uint8* d = (uint8*)dst + (ptrdiff_t)y * dstPitch;
        // Loads the first block's chroma before the loop, so w must be at least 1.
        Terms cur = ChromaTerms(t, s[Order::kCb], s[Order::kCr]);
        for (uint32 k = 0; k < blocks; ++k, s += 4) {
            const bool hasNext = k + 1 < blocks;
            // Looking ahead is limited to blocks of this row; without the test the last block
            // would read 4 bytes beyond the row's blocks.
            const Terms next = hasNext ? ChromaTerms(t, s[4 + Order::kCb], s[4 + Order::kCr]) : cur;
            Out::Store(d, ToRGB(t, s[Order::kY0], cur));
            d += Out::kBytes;
            // With an odd width the last block's Y1 has no pixel to go to, and storing it would
            // write past the row.
            if (2 * k + 1 < w) {
                Out::Store(d, ToRGB(t, s[Order::kY1], hasNext ? Average(cur, next) : cur));
                d += Out::kBytes;
            }
            // Carries the terms over, so each block's chroma is looked up once though it serves up
            // to three pixels.
            cur = next;
        }
    }
}

template<int kFormat>
void Y8ToRGB(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, uint32 w, uint32 h) {
    const ColorConv& t = Tables();
    for (uint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src + (ptrdiff_t)y * srcPitch;
        uint8* d = (uint8*)dst + (ptrdiff_t)y * dstPitch;
        for (uint32 x = 0; x < w; ++x) {
            // Luma alone gives an index from 258 to 555, so it fits the clamp and grey tables
            // without chroma terms.
            const sint32 i = t.luma[s[x]] + kClampBias;
            if constexpr (kFormat == 1555 || kFormat == 565) {
                const uint16 v = kFormat == 1555 ? t.grey1555[i] : t.grey565[i];
                // Stored low byte first, whatever the machine's byte order.
                d[2 * x] = (uint8)v;
                d[2 * x + 1] = (uint8)(v >> 8);
            } else {
                const uint8 c = t.clamp[i];
                RGBOut<kFormat>::Store(d + RGBOut<kFormat>::kBytes * x, {c, c, c});
            }
        }
    }
}

// The RGB to YCbCr rule on a source's own channel widths.
struct YCC {
    uint8 y, cb, cr;
};

// Integer form of the conversion. g is the luma scaled by 4096 before the offset of 16 is added,
// and the chroma values come from blue minus g and red minus g, scaled so that the result is in
// the top 8 bits. RGB888 blue (0, 0, 255) gives g = 102255 and then Y 41, Cb 240, Cr 110.
template<int kFormat>
inline YCC RGBToYCC(const uint8* p) {
    const nsKQPixmapRGBLayout::Channels c = nsKQPixmapRGBLayout::RGBFormat<kFormat>::Load(p);
    uint32 g, cbp, crp;
    if constexpr (kFormat == 888 || kFormat == 8888) {
        g = 1052 * c.r + 2065 * c.g + 401 * c.b;
        cbp = 8312025u * c.b;
        crp = 10507932u * c.r;
    } else {
        // The factors absorb the narrower channels, so no widening is needed first. Green has two
        // of them because its maximum is 63 in RGB565 and 31 in XRGB1555: 8358 * 63 and 16986 * 31
        // are nearly equal.
        g = 8652 * c.r + (kFormat == 565 ? 8358 : 16986) * c.g + 3299 * c.b;
        cbp = 68373108u * c.b;
        crp = 86436217u * c.r;
    }
    // 67584 is 16 * 4096 plus one half (2048) for rounding; 0x80800000 is likewise 128 plus one
    // half in units of 2^24. The differences may be negative and wrap in unsigned arithmetic, but
    // adding the offset brings the total back into range, so the top byte is right. Signed types
    // would overflow here.
    return {(uint8)((g + 67584) >> 12), (uint8)((cbp - 2363 * g + 0x80800000u) >> 24),
            (uint8)((crp - 2987 * g + 0x80800000u) >> 24)};
}

// Handles two outputs from the same arithmetic: the luma alone for Y8, or one 4-byte XVYU pixel
// holding Cb, Y, Cr and a zero byte. Chroma stays at full width; XVYUTo422 is what halves it.
template<int kFormat, bool kToY8>
void RGBToPacked(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, uint32 w, uint32 h) {
    constexpr uint32 kBytes = nsKQPixmapRGBLayout::RGBFormat<kFormat>::kBytes;
    for (uint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src + (ptrdiff_t)y * srcPitch;
        uint8* d = (uint8*)dst + (ptrdiff_t)y * dstPitch;
        for (uint32 x = 0; x < w; ++x, s += kBytes) {
            const YCC v = RGBToYCC<kFormat>(s);
            if constexpr (kToY8) {
                d[x] = v.y;
            } else {
                d[4 * x] = v.cb;
                d[4 * x + 1] = v.y;
                d[4 * x + 2] = v.cr;
                d[4 * x + 3] = 0;
            }
        }
    }
}

// Byte-wise (a + b + 1) >> 1 of four bytes at once.
inline uint32 Avg4(uint32 a, uint32 b) { return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7F); }

// memcpy allows any alignment of p. The result has the machine's byte order, which matters where
// XVYUTo422 takes single bytes out of it.
inline uint32 Load32(const uint8* p) {
    uint32 v;
    memcpy(&v, p, 4);
    return v;
}

// Halves the chroma with a 1-2-1 filter centred on the even pixel, so the result sits where
// Packed422ToRGB expects it. Luma is copied unfiltered. Cb values 0, 100, 0 around an even pixel
// average to 0 for the neighbours and then to 50 with the centre.
template<class Order>
void XVYUTo422(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, uint32 w, uint32 h) {
    const uint32 blocks = (w + 1) >> 1;
    for (uint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src + (ptrdiff_t)y * srcPitch;
        uint8* d = (uint8*)dst + (ptrdiff_t)y * dstPitch;
        for (uint32 k = 0; k < blocks; ++k, d += 4) {
            const uint8* p = s + 8 * k;
            // This pixel has no right neighbour, so the filter would read past the row. Its luma
            // fills both Y positions to complete the block.
            if (2 * k + 1 >= w) {
                // The odd width's last pixel, unfiltered.
                d[Order::kCb] = p[0];
                d[Order::kY0] = d[Order::kY1] = p[1];
                d[Order::kCr] = p[2];
                continue;
            }
            // Pixel 0 has no left neighbour and stands in for it, so the first block weighs pixels
            // 0 and 1 as 3 to 1.
            const uint32 prev = Load32(k ? p - 4 : p);
            const uint32 c = Avg4(Load32(p), Avg4(prev, Load32(p + 4)));
            // On a little-endian machine the low byte is Cb and bits 16 to 23 are Cr, matching
            // p[0] and p[2]. The averaged luma in between is dropped.
            d[Order::kCb] = (uint8)c;
            d[Order::kY0] = p[1];
            d[Order::kCr] = (uint8)(c >> 16);
            d[Order::kY1] = p[5];
        }
    }
}

// Drops the chroma and copies luma unchanged, with no range scaling. Pixel 5 is read from the
// block at byte 8, at the Y1 position.
template<class Order>
void PackedToY8(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, uint32 w, uint32 h) {
    for (uint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src + (ptrdiff_t)y * srcPitch;
        uint8* d = (uint8*)dst + (ptrdiff_t)y * dstPitch;
        for (uint32 x = 0; x < w; ++x)
            d[x] = s[4 * (x >> 1) + (x & 1 ? Order::kY1 : Order::kY0)];
    }
}

template<class Order>
void Y8ToPacked(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, uint32 w, uint32 h) {
    for (uint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src + (ptrdiff_t)y * srcPitch;
        uint8* d = (uint8*)dst + (ptrdiff_t)y * dstPitch;
        for (uint32 x = 0; x < w; x += 2, d += 4) {
            // 128 is zero chroma, so the result is grey.
            d[Order::kCb] = d[Order::kCr] = 128;
            d[Order::kY0] = s[x];
            // For an odd width the last luma value is repeated, because a block holds two pixels
            // and s[x + 1] would lie beyond the row.
            d[Order::kY1] = s[x + 1 < w ? x + 1 : x];
        }
    }
}

///////////////////////////////////////////////////////////////////////////////
// Planar formats

inline uint32 RoundUp16(uint32 n) { return (n + 15) & ~15u; }

// Divides by 2^shift rounding up, relying on the right shift of a negative number rounding down:
// for n = 5 and shift 1, -5 >> 1 is -3, giving 3. An odd luma size thus still has chroma for its
// last column or row.
inline uint32 ChromaSize(sint32 n, sint32 shift) { return (uint32)-(-n >> shift); }

// In these two formats a chroma sample lies midway between two pixels; the remaining subsampled
// formats are treated as having it on the even pixel, as packed 4:2:2 does.
bool IsCentred(sint32 format) { return format == kKQPixmapFormat_YUV422C || format == kKQPixmapFormat_YUV420C; }

// Needs one chroma sample per pixel, so subsampled chroma has to be widened before the call. No
// filtering is done here.
template<class Out>
void YCbCrToRGBSpan(void* dst, const uint8* y, const uint8* cb, const uint8* cr, uint32 w) {
    const ColorConv& t = Tables();
    uint8* d = (uint8*)dst;
    for (uint32 x = 0; x < w; ++x, d += Out::kBytes)
        Out::Store(d, ToRGB(t, y[x], ChromaTerms(t, cb[x], cr[x])));
}

// Needs one chroma sample per pixel pair, ceil(w / 2) in all. An odd width repeats the last luma
// in Y1, so whole 4-byte blocks are written.
template<class Order>
void YCbCrTo422Span(void* dst, const uint8* y, const uint8* cb, const uint8* cr, uint32 w) {
    uint8* d = (uint8*)dst;
    for (uint32 i = 0; 2 * i < w; ++i, d += 4) {
        d[Order::kCb] = cb[i];
        d[Order::kCr] = cr[i];
        d[Order::kY0] = y[2 * i];
        d[Order::kY1] = y[2 * i + 1 < w ? 2 * i + 1 : 2 * i];
    }
}

// Leaves chroma at full width: cb and cr must each have room for w bytes, even if the format being
// written keeps half of that.
template<int kFormat>
void RGBToPlanarRow(uint8* y, uint8* cb, uint8* cr, const void* src, uint32 w) {
    const uint8* s = (const uint8*)src;
    for (uint32 x = 0; x < w; ++x, s += nsKQPixmapRGBLayout::RGBFormat<kFormat>::kBytes) {
        const YCC v = RGBToYCC<kFormat>(s);
        y[x] = v.y;
        cb[x] = v.cb;
        cr[x] = v.cr;
    }
}

// Leaves chroma at the packed width of ceil(w / 2) samples.
template<class Order>
void PackedToPlanarRow(uint8* y, uint8* cb, uint8* cr, const void* src, uint32 w) {
    const uint8* s = (const uint8*)src;
    for (uint32 i = 0; 2 * i < w; ++i, s += 4) {
        cb[i] = s[Order::kCb];
        cr[i] = s[Order::kCr];
        y[2 * i] = s[Order::kY0];
        // The planar luma row is w bytes, so the spare Y1 of an odd width is dropped.
        if (2 * i + 1 < w)
            y[2 * i + 1] = s[Order::kY1];
    }
}

using SpanFn = void (*)(void*, const uint8*, const uint8*, const uint8*, uint32);
using SplitFn = void (*)(uint8*, uint8*, uint8*, const void*, uint32);
using HorizFn = void (*)(uint8*, const uint8*, int);

// The horizontal chroma step between a planar format and a chunky one, and the number of
// samples it is given (w, or ceil(w / 2) for the packed 4:2:2 side of a realignment).
struct HorizStep {
    HorizFn fn;
    int count;
};

// steps: 4:4:4 with packed 4:2:2, centred with packed, centred with RGB, co-sited with RGB.
HorizStep ChooseHorizStep(sint32 planarFormat, bool packed, int w, const HorizFn (&steps)[4]) {
    // 4:4:4 has a sample for every pixel, as the RGB side needs, so just the packed side requires
    // a step.
    if (KQPixmapGetInfo(planarFormat).chromaWidthShift == 0)
        return {packed ? steps[0] : nullptr, w};
    // Packed 4:2:2 already has the same number of samples as a centred format and merely needs
    // them shifted, hence a count of pairs; the RGB side changes the number and counts pixels.
    if (IsCentred(planarFormat))
        return packed ? HorizStep{steps[1], (w + 1) >> 1} : HorizStep{steps[2], w};
    // Co-sited planar chroma matches packed 4:2:2 in position and width, so a null fn lets the
    // samples through untouched.
    return {packed ? nullptr : steps[3], w};
}

// A heap block of rows rounded up to 16 bytes; running out of memory throws.
class ScratchRows {
public:
    ScratchRows(uint32 rows, uint32 rowBytes) : mRowBytes(RoundUp16(rowBytes ? rowBytes : 1)) {
        // The multiplication is done in size_t so that large rows don't overflow 32 bits. The
        // block isn't resized after this, so pointers from Row stay valid as long as the object
        // lives.
        mBlock.resize((size_t)rows * mRowBytes + 16);
    }
    uint8* Row(uint32 i) { return mBlock.data() + (size_t)i * mRowBytes; }

private:
    uint32 mRowBytes;
    kqfastvector<uint8> mBlock;
};

}  // namespace yuvref
}  // namespace

using namespace yuvref;

void KQPixmapBlt_XVYU_to_UYVY_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w, uint32 h) {
    XVYUTo422<UYVYOrder>(d, dp, s, sp, w, h);
}
void KQPixmapBlt_XVYU_to_YUYV_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w, uint32 h) {
    XVYUTo422<YUYVOrder>(d, dp, s, sp, w, h);
}

// Swaps the two bytes of each 16-bit half, turning Cb Y0 Cr Y1 into Y0 Cb Y1 Cr. The same swap
// undoes itself, so it converts equally well in the other direction. Whole blocks are copied,
// including the spare luma of an odd width.
void KQPixmapBlt_UYVY_to_YUYV_reference(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, uint32 w,
                                        uint32 h) {
    const uint32 blocks = (w + 1) >> 1;
    for (uint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src + (ptrdiff_t)y * srcPitch;
        uint8* d = (uint8*)dst + (ptrdiff_t)y * dstPitch;
        for (uint32 k = 0; k < blocks; ++k) {
            const uint32 v = Load32(s + 4 * k);
            const uint32 swapped = ((v & 0x00FF00FF) << 8) | ((v >> 8) & 0x00FF00FF);
            memcpy(d + 4 * k, &swapped, 4);
        }
    }
}

void KQPixmapBlt_UYVY_to_Y8_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w, uint32 h) {
    PackedToY8<UYVYOrder>(d, dp, s, sp, w, h);
}
void KQPixmapBlt_YUYV_to_Y8_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w, uint32 h) {
    PackedToY8<YUYVOrder>(d, dp, s, sp, w, h);
}
void KQPixmapBlt_Y8_to_UYVY_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w, uint32 h) {
    Y8ToPacked<UYVYOrder>(d, dp, s, sp, w, h);
}
void KQPixmapBlt_Y8_to_YUYV_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w, uint32 h) {
    Y8ToPacked<YUYVOrder>(d, dp, s, sp, w, h);
}

// The true argument affects XRGB8888 alone; the other writers ignore it.
#define QV_PACKED_TO_RGB(src, order, dstName, fmt)                                                                   \
    void KQPixmapBlt_##src##_to_##dstName##_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w, \
                                                       uint32 h) {                                                   \
        Packed422ToRGB<order, RGBOut<fmt, true>>(d, dp, s, sp, w, h);                                                \
    }
QV_PACKED_TO_RGB(UYVY, UYVYOrder, XRGB1555, 1555)
QV_PACKED_TO_RGB(UYVY, UYVYOrder, RGB565, 565)
QV_PACKED_TO_RGB(UYVY, UYVYOrder, RGB888, 888)
QV_PACKED_TO_RGB(UYVY, UYVYOrder, XRGB8888, 8888)
QV_PACKED_TO_RGB(YUYV, YUYVOrder, XRGB1555, 1555)
QV_PACKED_TO_RGB(YUYV, YUYVOrder, RGB565, 565)
QV_PACKED_TO_RGB(YUYV, YUYVOrder, RGB888, 888)
QV_PACKED_TO_RGB(YUYV, YUYVOrder, XRGB8888, 8888)
#undef QV_PACKED_TO_RGB

#define QV_Y8_TO_RGB(dstName, fmt)                                                                                 \
    void KQPixmapBlt_Y8_to_##dstName##_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w,     \
                                                  uint32 h) {                                                      \
        Y8ToRGB<fmt>(d, dp, s, sp, w, h);                                                                          \
    }
QV_Y8_TO_RGB(XRGB1555, 1555)
QV_Y8_TO_RGB(RGB565, 565)
QV_Y8_TO_RGB(RGB888, 888)
QV_Y8_TO_RGB(XRGB8888, 8888)
#undef QV_Y8_TO_RGB

#define QV_RGB_TO_YCC(srcName, fmt)                                                                                 \
    void KQPixmapBlt_##srcName##_to_XVYU_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w,    \
                                                    uint32 h) {                                                     \
        RGBToPacked<fmt, false>(d, dp, s, sp, w, h);                                                                \
    }                                                                                                               \
    void KQPixmapBlt_##srcName##_to_Y8_reference(void* d, ptrdiff_t dp, const void* s, ptrdiff_t sp, uint32 w,      \
                                                  uint32 h) {                                                       \
        RGBToPacked<fmt, true>(d, dp, s, sp, w, h);                                                                 \
    }
QV_RGB_TO_YCC(XRGB1555, 1555)
QV_RGB_TO_YCC(RGB565, 565)
QV_RGB_TO_YCC(RGB888, 888)
QV_RGB_TO_YCC(XRGB8888, 8888)
#undef QV_RGB_TO_YCC

void KQYCbCrToXRGB1555Span(void* d, const uint8* y, const uint8* cb, const uint8* cr, uint32 w) {
    YCbCrToRGBSpan<RGBOut<1555>>(d, y, cb, cr, w);
}
void KQYCbCrToRGB565Span(void* d, const uint8* y, const uint8* cb, const uint8* cr, uint32 w) {
    YCbCrToRGBSpan<RGBOut<565>>(d, y, cb, cr, w);
}
void KQYCbCrToRGB888Span(void* d, const uint8* y, const uint8* cb, const uint8* cr, uint32 w) {
    YCbCrToRGBSpan<RGBOut<888>>(d, y, cb, cr, w);
}
// Uses the writer with kKeepTop false, so pixels go through the format's own Store and not the
// three-byte write of the packed 4:2:2 converters.
void KQYCbCrToXRGB8888Span(void* d, const uint8* y, const uint8* cb, const uint8* cr, uint32 w) {
    YCbCrToRGBSpan<RGBOut<8888>>(d, y, cb, cr, w);
}
void KQYCbCrToUYVYSpan(void* d, const uint8* y, const uint8* cb, const uint8* cr, uint32 w) {
    YCbCrTo422Span<UYVYOrder>(d, y, cb, cr, w);
}
void KQYCbCrToYUYVSpan(void* d, const uint8* y, const uint8* cb, const uint8* cr, uint32 w) {
    YCbCrTo422Span<YUYVOrder>(d, y, cb, cr, w);
}

void ConvertRGB15ToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* s, uint32 w) { RGBToPlanarRow<1555>(y, cb, cr, s, w); }
void ConvertRGB16ToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* s, uint32 w) { RGBToPlanarRow<565>(y, cb, cr, s, w); }
void ConvertRGB24ToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* s, uint32 w) { RGBToPlanarRow<888>(y, cb, cr, s, w); }
void ConvertRGB32ToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* s, uint32 w) { RGBToPlanarRow<8888>(y, cb, cr, s, w); }
void ConvertUYVYToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* s, uint32 w) { PackedToPlanarRow<UYVYOrder>(y, cb, cr, s, w); }
void ConvertYUYVToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* s, uint32 w) { PackedToPlanarRow<YUYVOrder>(y, cb, cr, s, w); }

// For each output row, chroma is first interpolated vertically if the format has fewer chroma
// rows, then adjusted horizontally, then joined with the source luma by the span function. A
// destination outside the six formats in the switch is left unwritten.
void KQPixmapBlt_YUVPlanar_decode_reference(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    const KQPixmapFormatInfo& si = KQPixmapGetInfo(src.format);
    const bool packedOut = dst.format == kKQPixmapFormat_UYVY || dst.format == kKQPixmapFormat_YUYV;
    SpanFn span = nullptr;
    switch (dst.format) {
        case kKQPixmapFormat_XRGB1555: span = KQYCbCrToXRGB1555Span; break;
        case kKQPixmapFormat_RGB565: span = KQYCbCrToRGB565Span; break;
        case kKQPixmapFormat_RGB888: span = KQYCbCrToRGB888Span; break;
        case kKQPixmapFormat_XRGB8888: span = KQYCbCrToXRGB8888Span; break;
        case kKQPixmapFormat_UYVY: span = KQYCbCrToUYVYSpan; break;
        case kKQPixmapFormat_YUYV: span = KQYCbCrToYUYVSpan; break;
        default: return;
    }

    // Horizontal chroma step: 4:4:4 to packed, centred to packed, centred to RGB, co-sited to RGB.
    const HorizStep horiz = ChooseHorizStep(
        src.format, packedOut, w,
        {nsKQPixmapSpanUtils::horiz_compress2x_coaligned, nsKQPixmapSpanUtils::horiz_realign_to_coaligned,
         nsKQPixmapSpanUtils::horiz_expand2x_centered, nsKQPixmapSpanUtils::horiz_expand2x_coaligned});
    const bool vertical = si.chromaHeightShift != 0;
    const uint32 chromaRows = ChromaSize(h, si.chromaHeightShift);

    // Rows: vertical Cb, vertical Cr, horizontal Cb, horizontal Cr.
    ScratchRows scratch(4, (uint32)w);
    // K counts eighths of a chroma row, and each luma row advances it by 4, half a chroma row. The
    // phases passed on alternate between 192 and 64: row 0 uses chroma rows 0 and 0, row 1 uses 0
    // and 1 at phase 64, row 2 uses 0 and 1 at phase 192, and row 3 uses 1 and 2 at phase 64.
    for (sint32 y = 0, older = 0, newer = 0, K = 6; y < h; ++y) {
        const uint8* cb;
        const uint8* cr;
        if (vertical) {
            const uint8* cbRows[2] = {(const uint8*)src.data2 + older * src.pitch2,
                                      (const uint8*)src.data2 + newer * src.pitch2};
            const uint8* crRows[2] = {(const uint8*)src.data3 + older * src.pitch3,
                                      (const uint8*)src.data3 + newer * src.pitch3};
            // The vertical step runs at the stored chroma width, before any widening, so it
            // handles fewer samples.
            const int cw = (int)ChromaSize(w, si.chromaWidthShift);
            nsKQPixmapSpanUtils::vert_expand2x_centered(scratch.Row(0), cbRows, cw, (uint8)(K * 32));
            nsKQPixmapSpanUtils::vert_expand2x_centered(scratch.Row(1), crRows, cw, (uint8)(K * 32));
            cb = scratch.Row(0);
            cr = scratch.Row(1);
            K += 4;
            if (K >= 8) {
                K -= 8;
                // At the bottom both pointers settle on the last chroma row, which repeats it
                // instead of reading beyond the plane.
                if ((uint32)newer + 1 >= chromaRows)
                    older = newer;
                else
                    older = newer++;
            }
        } else {
            cb = (const uint8*)src.data2 + y * src.pitch2;
            cr = (const uint8*)src.data3 + y * src.pitch3;
        }
        // Output goes to rows 2 and 3, because rows 0 and 1 may be the input of this step.
        if (horiz.fn) {
            horiz.fn(scratch.Row(2), cb, horiz.count);
            horiz.fn(scratch.Row(3), cr, horiz.count);
            cb = scratch.Row(2);
            cr = scratch.Row(3);
        }
        span((uint8*)dst.data + y * dst.pitch, (const uint8*)src.data + y * src.pitch, cb, cr, (uint32)w);
    }
}

// Each source row is split once, which writes its luma straight to the destination and yields its
// chroma. Without vertical subsampling that chroma goes directly to the planes; otherwise the last
// four rows wait in a ring until a chroma row can be filtered from them. Source formats outside
// the switch leave dst unwritten.
void KQPixmapBlt_YUVPlanar_encode_reference(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    const KQPixmapFormatInfo& di = KQPixmapGetInfo(dst.format);
    const bool packedIn = src.format == kKQPixmapFormat_UYVY || src.format == kKQPixmapFormat_YUYV;
    SplitFn split = nullptr;
    switch (src.format) {
        case kKQPixmapFormat_XRGB1555: split = ConvertRGB15ToYUVPlanar; break;
        case kKQPixmapFormat_RGB565: split = ConvertRGB16ToYUVPlanar; break;
        case kKQPixmapFormat_RGB888: split = ConvertRGB24ToYUVPlanar; break;
        case kKQPixmapFormat_XRGB8888: split = ConvertRGB32ToYUVPlanar; break;
        case kKQPixmapFormat_UYVY: split = ConvertUYVYToYUVPlanar; break;
        case kKQPixmapFormat_YUYV: split = ConvertYUYVToYUVPlanar; break;
        default: return;
    }

    // Packed to 4:4:4, packed to centred, RGB to centred, RGB to co-sited.
    const HorizStep horiz = ChooseHorizStep(
        dst.format, packedIn, w,
        {nsKQPixmapSpanUtils::horiz_expand2x_coaligned, nsKQPixmapSpanUtils::horiz_realign_to_centered,
         nsKQPixmapSpanUtils::horiz_compress2x_centered, nsKQPixmapSpanUtils::horiz_compress2x_coaligned});
    const bool vertical = di.chromaHeightShift != 0;
    const int cw = (int)ChromaSize(w, di.chromaWidthShift);

    // Rows: split Cb, split Cr, then a ring of four (Cb, Cr) pairs for the vertical step.
    ScratchRows scratch(2 + (vertical ? 8 : 0), (uint32)w);
    // Splits source row y (clamped) and leaves its final-width chroma in cb, cr.
    const auto splitRow = [&](sint32 y, uint8* cbOut, uint8* crOut) {
        // Writing the luma plane is a side effect of splitting, so both paths below must visit
        // every source row.
        uint8* yRow = (uint8*)dst.data + y * dst.pitch;
        // Full-size chroma goes through scratch when a horizontal step follows; otherwise the
        // split writes straight to the caller's rows.
        uint8* cb = horiz.fn ? scratch.Row(0) : cbOut;
        uint8* cr = horiz.fn ? scratch.Row(1) : crOut;
        split(yRow, cb, cr, (const uint8*)src.data + y * src.pitch, (uint32)w);
        if (horiz.fn) {
            horiz.fn(cbOut, cb, horiz.count);
            horiz.fn(crOut, cr, horiz.count);
        }
    };

    if (!vertical) {
        for (sint32 y = 0; y < h; ++y)
            splitRow(y, (uint8*)dst.data2 + y * dst.pitch2, (uint8*)dst.data3 + y * dst.pitch3);
        return;
    }

    // The slot is the row number modulo 4. The filter covers four consecutive rows, so they can't
    // collide, and a new row replaces one that is no longer needed.
    const auto ringCb = [&](sint32 row) { return scratch.Row(2 + 2 * (uint32)(row & 3)); };
    const auto ringCr = [&](sint32 row) { return scratch.Row(3 + 2 * (uint32)(row & 3)); };
    const auto clampRow = [h](sint32 r) { return r < 0 ? 0 : r >= h ? h - 1 : r; };
    sint32 splitUpTo = -1;
    const sint32 chromaRows = (sint32)ChromaSize(h, di.chromaHeightShift);
    // Chroma row k is filtered from source rows 2k - 1 to 2k + 2. For k = 0 these clamp to 0, 0,
    // 1, 2; for k = 1 they are 1 to 4, so rows 3 and 4 are split and row 4 takes the slot of row
    // 0.
    for (sint32 k = 0; k < chromaRows; ++k) {
        // The clamp stops splitting at the last source row. With h = 5 the final k is 2 and newest
        // is 4 rather than 6, so all the luma is still written.
        const sint32 newest = clampRow(2 * k + 2);
        while (splitUpTo < newest) {
            ++splitUpTo;
            splitRow(splitUpTo, ringCb(splitUpTo), ringCr(splitUpTo));
        }
        const uint8* cbRows[4];
        const uint8* crRows[4];
        for (int i = 0; i < 4; ++i) {
            // Rows are clamped before the slot is looked up, so edge rows are repeated by pointing
            // at the same slot more than once.
            const sint32 r = clampRow(2 * k - 1 + i);
            cbRows[i] = ringCb(r);
            crRows[i] = ringCr(r);
        }
        nsKQPixmapSpanUtils::vert_compress2x_centered((uint8*)dst.data2 + k * dst.pitch2, cbRows, cw, 0);
        nsKQPixmapSpanUtils::vert_compress2x_centered((uint8*)dst.data3 + k * dst.pitch3, crRows, cw, 0);
    }
}

// Resizes one chroma plane between two planar formats, horizontally first and then vertically. w
// and h are luma sizes, from which both chroma sizes are derived. The steps are picked by
// comparing the formats' chroma shifts.
void uvplaneblt(uint8* dst, ptrdiff_t dstPitch, int dstFormat, const uint8* src, ptrdiff_t srcPitch, int srcFormat,
                uint32 w, uint32 h) {
    const KQPixmapFormatInfo& di = KQPixmapGetInfo(dstFormat);
    const KQPixmapFormatInfo& si = KQPixmapGetInfo(srcFormat);
    const sint32 dstW = (sint32)ChromaSize((sint32)w, di.chromaWidthShift);
    const sint32 srcW = (sint32)ChromaSize((sint32)w, si.chromaWidthShift);
    const sint32 dstRows = (sint32)ChromaSize((sint32)h, di.chromaHeightShift);
    const sint32 srcRows = (sint32)ChromaSize((sint32)h, si.chromaHeightShift);

    HorizFn horiz = nullptr;
    int horizCount = 0;
    if (si.chromaWidthShift + 1 == di.chromaWidthShift) {
        horiz = nsKQPixmapSpanUtils::horiz_compress2x_coaligned;
        // The count is the wider side in both cases: the input samples when halving, the output
        // samples when doubling.
        horizCount = srcW;
    } else if (si.chromaWidthShift == di.chromaWidthShift + 1) {
        horiz = nsKQPixmapSpanUtils::horiz_expand2x_coaligned;
        horizCount = dstW;
    }

    enum { kEqual, kHalve, kDouble } relation = kEqual;
    if (di.chromaHeightShift > si.chromaHeightShift)
        relation = kHalve;
    else if (di.chromaHeightShift < si.chromaHeightShift)
        relation = kDouble;

    // Rows above or below the plane repeat its edge row, so the filter windows can run past both
    // ends.
    const auto srcRow = [&](sint32 r) { return src + (r < 0 ? 0 : r >= srcRows ? srcRows - 1 : r) * srcPitch; };

    if (relation == kEqual) {
        for (sint32 y = 0; y < dstRows; ++y) {
            if (horiz)
                horiz(dst + y * dstPitch, srcRow(y), horizCount);
            else
                memcpy(dst + y * dstPitch, srcRow(y), (size_t)dstW);
        }
        return;
    }

    const int window = relation == kHalve ? 4 : 2;
    // pos is a source row position in 256ths, and its whole part is the newest row of the window.
    // Halving starts at 2 with rows -1 to 2 and moves on by 2. Doubling starts at 0.75 with rows
    // -1 and 0 and moves on by half a row, which gives phases 192, 64, 192 as in the decoder.
    sint32 pos = relation == kHalve ? 512 : 192;
    const sint32 advance = relation == kHalve ? 512 : 128;

    // Horizontally stepped rows in a ring, slot = row index mod window.
    kqfastvector<uint8> ringBlock;
    uint32 ringPitch = 0;
    if (horiz) {
        ringPitch = RoundUp16(w);
        ringBlock.resize((size_t)window * ringPitch);
    }
    // Starts just before the first window, so the first pass fills every slot: from -2, halving
    // fetches rows -1 to 2 and doubling rows -1 and 0.
    sint32 fetched = (pos >> 8) - window;
    for (sint32 y = 0; y < dstRows; ++y, pos += advance) {
        const sint32 last = pos >> 8;
        const uint8* rows[4];
        if (horiz) {
            while (fetched < last) {
                ++fetched;
                // The slot comes from the unclamped row number, so repeated edge rows get slots of
                // their own. The mask works for row -1 too, giving slot 3 of 4 or 1 of 2.
                horiz(ringBlock.data() + (size_t)(fetched & (window - 1)) * ringPitch, srcRow(fetched), horizCount);
            }
            for (int i = 0; i < window; ++i)
                rows[i] = ringBlock.data() + (size_t)((last - window + 1 + i) & (window - 1)) * ringPitch;
        } else {
            // Without a horizontal step the source rows are used where they are, and no ring is
            // allocated.
            for (int i = 0; i < window; ++i)
                rows[i] = srcRow(last - window + 1 + i);
        }
        if (relation == kHalve)
            nsKQPixmapSpanUtils::vert_compress2x_centered(dst + y * dstPitch, rows, dstW, 0);
        else
            nsKQPixmapSpanUtils::vert_expand2x_centered(dst + y * dstPitch, rows, dstW, (uint8)(pos & 255));
    }
}

void KQPixmapBlt_YUVPlanar_convert_reference(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    // Luma has full size in all these formats, Y8 included, so it is copied before the formats are
    // told apart.
    KQMemcpyRect(dst.data, dst.pitch, src.data, src.pitch, (size_t)w, (size_t)h);
    const KQPixmapFormatInfo& di = KQPixmapGetInfo(dst.format);
    if (src.format == kKQPixmapFormat_Y8) {
        // A Y8 source has no chroma planes to read, so the destination's are filled with neutral
        // 128 at their own rounded-up size.
        const size_t cw = ChromaSize(w, di.chromaWidthShift), ch = ChromaSize(h, di.chromaHeightShift);
        KQMemset8Rect(dst.data2, dst.pitch2, 128, cw, ch);
        KQMemset8Rect(dst.data3, dst.pitch3, 128, cw, ch);
        return;
    }
    if (dst.format == kKQPixmapFormat_Y8)
        return;
    uvplaneblt((uint8*)dst.data2, dst.pitch2, dst.format, (const uint8*)src.data2, src.pitch2, src.format, (uint32)w,
               (uint32)h);
    uvplaneblt((uint8*)dst.data3, dst.pitch3, dst.format, (const uint8*)src.data3, src.pitch3, src.format, (uint32)w,
               (uint32)h);
}
