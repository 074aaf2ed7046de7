#include <pixmap/stretchblt.h>

#include <pixmap/pixmap.h>

#include <cstring>
#include <utility>

namespace {

// One axis of a stretch: the destination columns (or rows) drawn and the 32.32 source
// position of the first one's centre, moving on by step per column.
struct Axis {
    sint32 first = 0;
    sint32 count = 0;
    sint64 pos = 0;
    sint64 step = 0;
};

sint64 Clamp64(__int128 v) {
    return v > (__int128)INT64_MAX ? INT64_MAX : v < (__int128)INT64_MIN ? INT64_MIN : (sint64)v;
}

// d1 < d2. Columns whose centres lie in (d1, d2], limited to 0 .. dstSize.
Axis SetUpAxis(sint32 d1, sint32 d2, sint32 s1, sint32 s2, sint32 dstSize) {
    Axis a;
    // 64-bit signed division truncating towards zero; wider intermediates keep it exact.
    a.step = Clamp64(((__int128)((sint64)s2 - s1) << 32) / ((sint64)d2 - d1));

    sint64 first = ((sint64)d1 + 32768) >> 16;
    sint64 end = ((sint64)d2 + 32768) >> 16;
    // From d1 to the first column's centre: (0, 1] pixel. (32768 - d1) mod 65536 is the same
    // except when d1 lies on a centre, where that column is not drawn and the next one is.
    const sint64 centreOffset = (first << 16) + 32768 - d1;
    __int128 pos = ((__int128)s1 << 16) + (((__int128)a.step * centreOffset) >> 16);
    if (first < 0) {
        pos += (__int128)a.step * -first;
        first = 0;
    }
    if (end > dstSize)
        end = dstSize;
    a.first = (sint32)first;
    a.count = end > first ? (sint32)(end - first) : 0;
    a.pos = Clamp64(pos);
    return a;
}

// The common set-up: mirrored destination rectangles become mirrored source rectangles.
// False when nothing is left to draw.
bool SetUp(const KQPixmap& dst, sint32 dx1, sint32 dy1, sint32 dx2, sint32 dy2, sint32 sx1, sint32 sy1, sint32 sx2,
           sint32 sy2, Axis& ax, Axis& ay) {
    if (dx2 < dx1) {
        std::swap(dx1, dx2);
        std::swap(sx1, sx2);
    }
    if (dy2 < dy1) {
        std::swap(dy1, dy2);
        std::swap(sy1, sy2);
    }
    ax = SetUpAxis(dx1, dx2, sx1, sx2, dst.width);
    ay = SetUpAxis(dy1, dy2, sy1, sy2, dst.height);
    return ax.count > 0 && ay.count > 0;
}

// floor(pos) of a 32.32 position clamped to 0 .. size - 1.
sint32 ClampedIndex(sint64 pos, sint32 size) {
    const sint64 i = pos >> 32;
    return i < 0 ? 0 : i >= size ? size - 1 : (sint32)i;
}

template<int kBytes>
void NearestRows(const KQPixmap& dst, const KQPixmap& src, const Axis& ax, const Axis& ay) {
    sint64 ypos = ay.pos;
    for (sint32 row = 0; row < ay.count; ++row, ypos += ay.step) {
        const uint8* s = (const uint8*)src.data + src.pitch * ClampedIndex(ypos, src.height);
        uint8* d = (uint8*)dst.data + dst.pitch * (ay.first + row) + (ptrdiff_t)ax.first * kBytes;
        sint64 xpos = ax.pos;
        for (sint32 col = 0; col < ax.count; ++col, xpos += ax.step, d += kBytes)
            memcpy(d, s + (ptrdiff_t)ClampedIndex(xpos, src.width) * kBytes, kBytes);
    }
}

// Bilinear blend of one pixel, f the 32-bit fraction between a and b: each channel of kBits
// (three of them from bit 0 up) moves by its difference times the top kBits of f, rounded; the
// bits above the channels are 0.
template<int kFormat>
uint32 Blend(uint32 a, uint32 b, uint32 f) {
    constexpr int kBits = kFormat == kKQPixmapFormat_XRGB8888 ? 8 : 5;
    constexpr uint32 kMask = (1u << kBits) - 1;
    const sint32 w = (sint32)(f >> (32 - kBits));
    uint32 r = 0;
    for (int shift = 0; shift < 3 * kBits; shift += kBits) {
        const sint32 c0 = (sint32)(a >> shift & kMask), c1 = (sint32)(b >> shift & kMask);
        r |= (uint32)(c0 + (((c1 - c0) * w + (1 << (kBits - 1))) >> kBits)) << shift;
    }
    return r;
}

template<int kFormat>
struct Pixel {
    static constexpr int kBytes = kFormat == kKQPixmapFormat_XRGB8888 ? 4 : 2;
    static uint32 Load(const uint8* p) {
        uint32 v = 0;
        memcpy(&v, p, kBytes);
        return v;
    }
    static void Store(uint8* p, uint32 v) { memcpy(p, &v, kBytes); }
};

// Horizontal pass of one source row into a scratch row of ax.count pixels. Filter positions
// lie half a pixel before the centres.
template<int kFormat>
void BilinearRow(uint8* out, const uint8* row, sint32 width, const Axis& ax) {
    using P = Pixel<kFormat>;
    const sint64 last = (sint64)(width - 1) << 32;
    sint64 pos = ax.pos - ((sint64)1 << 31);
    for (sint32 col = 0; col < ax.count; ++col, pos += ax.step, out += P::kBytes) {
        if (pos < 0)
            memcpy(out, row, P::kBytes);
        else if (pos >= last)
            memcpy(out, row + (ptrdiff_t)(width - 1) * P::kBytes, P::kBytes);
        else {
            const uint8* s = row + (ptrdiff_t)(pos >> 32) * P::kBytes;
            P::Store(out, Blend<kFormat>(P::Load(s), P::Load(s + P::kBytes), (uint32)pos));
        }
    }
}

template<int kFormat>
void BilinearRows(const KQPixmap& dst, const KQPixmap& src, const Axis& ax, const Axis& ay) {
    using P = Pixel<kFormat>;
    // Two scratch rows hold the current pair of horizontally filtered source rows.
    KQPixmapBuffer scratch;
    scratch.init(ax.count, 2, kFormat);
    uint8* slot[2] = {(uint8*)scratch.data, (uint8*)scratch.data + scratch.pitch};
    sint32 held[2] = {-1, -1};
    auto filtered = [&](sint32 srcRow, sint32 keep) -> const uint8* {
        for (int i = 0; i < 2; ++i)
            if (held[i] == srcRow)
                return slot[i];
        const int i = held[0] == keep ? 1 : 0;
        BilinearRow<kFormat>(slot[i], (const uint8*)src.data + src.pitch * srcRow, src.width, ax);
        held[i] = srcRow;
        return slot[i];
    };

    const size_t rowBytes = (size_t)ax.count * P::kBytes;
    const sint64 last = (sint64)(src.height - 1) << 32;
    sint64 pos = ay.pos - ((sint64)1 << 31);
    for (sint32 row = 0; row < ay.count; ++row, pos += ay.step) {
        uint8* d = (uint8*)dst.data + dst.pitch * (ay.first + row) + (ptrdiff_t)ax.first * P::kBytes;
        if (pos < 0 || pos >= last) {
            memcpy(d, filtered(pos < 0 ? 0 : src.height - 1, -1), rowBytes);
            continue;
        }
        const sint32 top = (sint32)(pos >> 32);
        const uint8* a = filtered(top, top + 1);
        const uint8* b = filtered(top + 1, top);
        for (size_t i = 0; i < rowBytes; i += P::kBytes)
            P::Store(d + i, Blend<kFormat>(P::Load(a + i), P::Load(b + i), (uint32)pos));
    }
}

// Coordinate within 0 .. size pixels, a negative one read as a large unsigned value.
bool InsideSource(sint32 c, sint32 size) { return (uint64)(uint32)c <= (uint64)(uint32)size * 65536; }

// A whole pixmap's extent; sizes past 32,767 pixels have no 16.16 coordinate and stop there.
sint32 Whole(sint32 size) { return (sint32)((uint32)(size < 0 ? 0 : size < 32768 ? size : 32767) << 16); }

}  // namespace

bool KQPixmapStretchBltNearest_reference(const KQPixmap& dst, sint32 dx1, sint32 dy1, sint32 dx2, sint32 dy2,
                                         const KQPixmap& src, sint32 sx1, sint32 sy1, sint32 sx2, sint32 sy2) {
    if (dx1 == dx2 || dy1 == dy2)
        return true;
    if (src.format != dst.format)
        return false;

    int bytes;
    switch (src.format) {
        case kKQPixmapFormat_Pal8: bytes = 1; break;
        case kKQPixmapFormat_XRGB1555:
        case kKQPixmapFormat_RGB565: bytes = 2; break;
        case kKQPixmapFormat_RGB888: bytes = 3; break;
        case kKQPixmapFormat_XRGB8888: bytes = 4; break;
        default: return false;
    }

    Axis ax, ay;
    if (src.width <= 0 || src.height <= 0 || !SetUp(dst, dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2, ax, ay))
        return true;

    switch (bytes) {
        case 1: NearestRows<1>(dst, src, ax, ay); break;
        case 2: NearestRows<2>(dst, src, ax, ay); break;
        case 3: NearestRows<3>(dst, src, ax, ay); break;
        default: NearestRows<4>(dst, src, ax, ay); break;
    }
    return true;
}

bool KQPixmapStretchBltBilinear_reference(const KQPixmap& dst, sint32 dx1, sint32 dy1, sint32 dx2, sint32 dy2,
                                          const KQPixmap& src, sint32 sx1, sint32 sy1, sint32 sx2, sint32 sy2) {
    if (dx1 == dx2 || dy1 == dy2)
        return true;
    if (!InsideSource(sx1, src.width) || !InsideSource(sx2, src.width) || !InsideSource(sy1, src.height) ||
        !InsideSource(sy2, src.height))
        return false;
    if (src.format != dst.format ||
        (src.format != kKQPixmapFormat_XRGB1555 && src.format != kKQPixmapFormat_XRGB8888))
        return false;

    Axis ax, ay;
    if (src.width <= 0 || src.height <= 0 || !SetUp(dst, dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2, ax, ay))
        return true;

    if (src.format == kKQPixmapFormat_XRGB8888)
        BilinearRows<kKQPixmapFormat_XRGB8888>(dst, src, ax, ay);
    else
        BilinearRows<kKQPixmapFormat_XRGB1555>(dst, src, ax, ay);
    return true;
}

bool KQPixmapStretchBltNearest(const KQPixmap& dst, sint32 dx1, sint32 dy1, sint32 dx2, sint32 dy2, const KQPixmap& src,
                               sint32 sx1, sint32 sy1, sint32 sx2, sint32 sy2) {
    return KQPixmapStretchBltNearest_reference(dst, dx1, dy1, dx2, dy2, src, sx1, sy1, sx2, sy2);
}

bool KQPixmapStretchBltBilinear(const KQPixmap& dst, sint32 dx1, sint32 dy1, sint32 dx2, sint32 dy2, const KQPixmap& src,
                                sint32 sx1, sint32 sy1, sint32 sx2, sint32 sy2) {
    return KQPixmapStretchBltBilinear_reference(dst, dx1, dy1, dx2, dy2, src, sx1, sy1, sx2, sy2);
}

bool KQPixmapStretchBltNearest(const KQPixmap& dst, const KQPixmap& src) {
    return KQPixmapStretchBltNearest(dst, 0, 0, Whole(dst.width), Whole(dst.height), src, 0, 0, Whole(src.width),
                                     Whole(src.height));
}

bool KQPixmapStretchBltBilinear(const KQPixmap& dst, const KQPixmap& src) {
    return KQPixmapStretchBltBilinear(dst, 0, 0, Whole(dst.width), Whole(dst.height), src, 0, 0, Whole(src.width),
                                      Whole(src.height));
}
