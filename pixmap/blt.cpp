/*
 * Copies rectangles between pixmaps and converts their format on the way. A table indexed by
 * source and destination format, built once on first use, holds one function for each pair it can
 * convert directly. KQPixmapBltDirect looks there first, and KQPixmapBltTwoStage goes through an
 * intermediate format row by row when no direct entry exists. Table entries are either thin
 * adapters over row converters, planar converters, or an adapter that builds a pipeline blitter
 * for every call. KQPixmapCachedBlitter bypasses the table and keeps its pipeline blitter between
 * calls.
 */
#include <pixmap/blt.h>

#include <pixmap/bltpalrgb.h>
#include <pixmap/bltyuv.h>
#include <pixmap/createblitter.h>

#include <base/exception.h>
#include <base/memory.h>
#include <base/rect.h>
#include <base/vector.h>

#include <mutex>

// Both pixmaps must have the same format, as only that of dst is looked at. The palette pointer is
// not touched.
void KQPixmapCopyPlanes(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(dst.format);

    if (info.chromaPlanes) {
        // Negating around the shift rounds up, so an odd edge keeps its chroma sample: with w 5
        // and shift 1, -5 >> 1 is -3, which gives 3 samples.
        const size_t cw = (size_t)-(-w >> info.chromaWidthShift);
        const size_t ch = (size_t)-(-h >> info.chromaHeightShift);
        const size_t rowBytes = cw * (size_t)info.bytesPerChromaSample;
        if (info.chromaPlanes >= 2)
            KQMemcpyRect(dst.data3, dst.pitch3, src.data3, src.pitch3, rowBytes, ch);
        KQMemcpyRect(dst.data2, dst.pitch2, src.data2, src.pitch2, rowBytes, ch);
    }

    size_t rowBytes, rows;
    if (info.chunky) {
        rowBytes = (size_t)info.bytesPerBlock * (size_t)((w + info.blockWidth - 1) / info.blockWidth);
        rows = (size_t)-(-h >> info.blockHeightShift);
    } else {
        rowBytes = (size_t)info.bytesPerBlock * (size_t)w;
        rows = (size_t)h;
    }
    KQMemcpyRect(dst.data, dst.pitch, src.data, src.pitch, rowBytes, rows);
}

void KQPixmapBlitterTable::Clear() {
    for (auto& row : table)
        for (KQPixmapBlitFn& fn : row)
            fn = nullptr;
}

// Fills the cross product of both lists and replaces earlier entries. Equal formats are skipped
// because KQPixmapBltDirect copies those without the table.
void KQPixmapBlitterTable::AddBlitter(const KQPixmapFormatSubset& srcSubset, const KQPixmapFormatSubset& dstSubset,
                                      KQPixmapBlitFn fn) {
    for (sint32 i = 0; i < srcSubset.count; ++i)
        for (sint32 j = 0; j < dstSubset.count; ++j)
            if (srcSubset.codes[i] != dstSubset.codes[j])
                table[srcSubset.codes[i]][dstSubset.codes[j]] = fn;
}

namespace {
namespace bltfront {

// The palette is stored as XRGB8888, so for that destination the expander can use it as it is;
// other destinations need it converted first.
template<KQPixmapPaletteExpander kExpand>
void PalettedAdapter(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    if (dst.format == kKQPixmapFormat_XRGB8888)
        kExpand(dst.data, dst.pitch, src.data, src.pitch, (uint32)w, (uint32)h, src.palette);
    else
        KQPixmapBltDirectPalettedConversion(dst, src, w, h, kExpand);
}

template<KQPixmapRowConverter kConvert>
void ChunkyAdapter(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    kConvert(dst.data, dst.pitch, src.data, src.pitch, (uint32)w, (uint32)h);
}

// Whether the pipeline builds a blitter for the pair; a pair without one gets no pipeline entry,
// so that blits and KQPixmapIsBltPossible report it as unroutable.
bool HasPipelineRoute(sint32 srcFormat, sint32 dstFormat) {
    KQPixmapLayout src{}, dst{};
    src.format = srcFormat;
    dst.format = dstFormat;
    src.width = src.height = dst.width = dst.height = 2;
    return KQPixmapCreateBlitter(dst, src) != nullptr;
}

// Static storage starts zeroed, so pairs that the setup leaves alone stay null, which means no
// direct route.
KQPixmapBlitterTable sReferenceTable;
const KQPixmapBlitterTable* spTable;
const KQPixmapBlitterTable* pBltTable;
std::once_flag sReferenceOnce;
std::once_flag sTableOnce;

bool HasChromaPlanes(sint32 format) { return KQPixmapGetInfo(format).chromaPlanes != 0; }

}  // namespace bltfront
}  // namespace

// Converts the palette instead of the pixels: it is treated as an image one row high, blitted to
// the destination format and then used for expanding. The nested KQPixmapBltDirect starts from
// XRGB8888, which has its own table entries for the destinations used here.
void KQPixmapBltDirectPalettedConversion(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h,
                                         void (*expand)(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32,
                                                        const void*)) {
    const sint32 entries = KQPixmapGetInfo(src.format).paletteEntries;
    const KQPixmap palette{(void*)src.palette, nullptr, entries, 1, 0, kKQPixmapFormat_XRGB8888,
                           nullptr, 0, nullptr, 0};
    // Room for 256 entries of 3 bytes. Four-byte entries would need 1024, and PalettedAdapter
    // keeps XRGB8888 away from here.
    alignas(16) uint8 scratch[768];
    const KQPixmap converted{scratch, nullptr, entries, 1, 0, dst.format, nullptr, 0, nullptr, 0};
    KQPixmapBltDirect(converted, palette, entries, 1);
    expand(dst.data, dst.pitch, src.data, src.pitch, (uint32)w, (uint32)h, scratch);
}

// Builds and discards a blitter on every call, so repeated blits of one layout are cheaper through
// KQPixmapCachedBlitter. The area is cut to both pixmaps: w 100 with a source 64 and a destination
// 80 wide gives 64.
void KQPixmapBlt_UberblitAdapter(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    kqautoptr<IKQPixmapBlitter> blitter = KQPixmapCreateBlitter(dst, src);
    if (!blitter)
        return;
    const sint32 rw = w < src.width ? (w < dst.width ? w : dst.width) : (src.width < dst.width ? src.width : dst.width);
    const sint32 rh =
        h < src.height ? (h < dst.height ? h : dst.height) : (src.height < dst.height ? src.height : dst.height);
    const KQRect<int> rect(0, 0, rw, rh);
    blitter->Blit(dst, &rect, src);
}

// The order of the steps matters, since later ones overwrite earlier ones: the pipeline serves as
// fallback, and the dedicated converters then replace it wherever they exist. The table is not
// cleared first, so pairs without any route keep what t held. One converter serves both UYVY to
// YUYV and the reverse, because swapping the bytes of each pair undoes itself.
void KQPixmapInitBlittersReference(KQPixmapBlitterTable& t) {
    using namespace bltfront;
    enum : sint32 {
        Pal1 = kKQPixmapFormat_Pal1, Pal2 = kKQPixmapFormat_Pal2, Pal4 = kKQPixmapFormat_Pal4, Pal8 = kKQPixmapFormat_Pal8,
        RGB15 = kKQPixmapFormat_XRGB1555, RGB16 = kKQPixmapFormat_RGB565, RGB24 = kKQPixmapFormat_RGB888,
        RGB32 = kKQPixmapFormat_XRGB8888, Y8 = kKQPixmapFormat_Y8, UYVY = kKQPixmapFormat_UYVY,
        YUYV = kKQPixmapFormat_YUYV, XVYU = kKQPixmapFormat_XVYU,
    };

    // 1. The pipeline from codes 1-35 to codes 5-35, for every pair that has one.
    KQPixmapFormatSubset srcAll, dstAll;
    for (sint32 c = 1; c <= 35; ++c) {
        srcAll.codes[srcAll.count++] = c;
        if (c >= 5)
            dstAll.codes[dstAll.count++] = c;
    }
    for (sint32 i = 0; i < srcAll.count; ++i)
        for (sint32 j = 0; j < dstAll.count; ++j) {
            const sint32 s = srcAll.codes[i], d = dstAll.codes[j];
            if (s != d && HasPipelineRoute(s, d))
                t.table[s][d] = KQPixmapBlt_UberblitAdapter;
        }

    // 2. The 60 direct entries.
#define QV_PAL_ROW(P)                                                                        \
    t.table[P][Y8] = PalettedAdapter<KQPixmapBlt_##P##_to_Any8_reference>;                         \
    t.table[P][RGB15] = PalettedAdapter<KQPixmapBlt_##P##_to_Any16_reference>;                     \
    t.table[P][RGB16] = PalettedAdapter<KQPixmapBlt_##P##_to_Any16_reference>;                     \
    t.table[P][RGB24] = PalettedAdapter<KQPixmapBlt_##P##_to_Any24_reference>;                     \
    t.table[P][RGB32] = PalettedAdapter<KQPixmapBlt_##P##_to_Any32_reference>;
    // XRGB1555 and RGB565 share one expander, because the palette is already in the destination
    // format and only the entry size matters.
    QV_PAL_ROW(Pal1)
    QV_PAL_ROW(Pal2)
    QV_PAL_ROW(Pal4)
    QV_PAL_ROW(Pal8)
#undef QV_PAL_ROW

#define QV_CHUNKY(S, D, SN, DN) t.table[S][D] = ChunkyAdapter<KQPixmapBlt_##SN##_to_##DN##_reference>;
#define QV_RGB_ROW(S, SN, D1, N1, D2, N2, D3, N3) \
    QV_CHUNKY(S, D1, SN, N1) QV_CHUNKY(S, D2, SN, N2) QV_CHUNKY(S, D3, SN, N3) QV_CHUNKY(S, XVYU, SN, XVYU) QV_CHUNKY(S, Y8, SN, Y8)
    QV_RGB_ROW(RGB15, XRGB1555, RGB16, RGB565, RGB24, RGB888, RGB32, XRGB8888)
    QV_RGB_ROW(RGB16, RGB565, RGB15, XRGB1555, RGB24, RGB888, RGB32, XRGB8888)
    QV_RGB_ROW(RGB24, RGB888, RGB15, XRGB1555, RGB16, RGB565, RGB32, XRGB8888)
    QV_RGB_ROW(RGB32, XRGB8888, RGB15, XRGB1555, RGB16, RGB565, RGB24, RGB888)
#undef QV_RGB_ROW
    QV_CHUNKY(XVYU, UYVY, XVYU, UYVY)
    QV_CHUNKY(XVYU, YUYV, XVYU, YUYV)
    QV_CHUNKY(Y8, UYVY, Y8, UYVY)
    QV_CHUNKY(Y8, YUYV, Y8, YUYV)
    QV_CHUNKY(UYVY, Y8, UYVY, Y8)
    QV_CHUNKY(YUYV, Y8, YUYV, Y8)
#define QV_TO_RGB(S, SN) \
    QV_CHUNKY(S, RGB15, SN, XRGB1555) QV_CHUNKY(S, RGB16, SN, RGB565) QV_CHUNKY(S, RGB24, SN, RGB888) QV_CHUNKY(S, RGB32, SN, XRGB8888)
    QV_TO_RGB(UYVY, UYVY)
    QV_TO_RGB(YUYV, YUYV)
    QV_TO_RGB(Y8, Y8)
#undef QV_TO_RGB
    QV_CHUNKY(UYVY, YUYV, UYVY, YUYV)
    QV_CHUNKY(YUYV, UYVY, UYVY, YUYV)
#undef QV_CHUNKY

    // 3-5. The planar converters.
    const KQPixmapFormatSubset planar{kKQPixmapFormat_YUV444, kKQPixmapFormat_YUV422, kKQPixmapFormat_YUV420,
                                      kKQPixmapFormat_YUV422C, kKQPixmapFormat_YUV420C};
    const KQPixmapFormatSubset chunky{RGB15, RGB16, RGB24, RGB32, UYVY, YUYV};
    t.AddBlitter(planar, chunky, KQPixmapBlt_YUVPlanar_decode_reference);
    t.AddBlitter(chunky, planar, KQPixmapBlt_YUVPlanar_encode_reference);
    const KQPixmapFormatSubset planarY8{kKQPixmapFormat_YUV444, kKQPixmapFormat_YUV422, kKQPixmapFormat_YUV420, Y8,
                                        kKQPixmapFormat_YUV422C, kKQPixmapFormat_YUV420C};
    // Y8 takes part as an image without chroma. The six formats against themselves give 30
    // entries, as AddBlitter leaves out the equal pairs.
    t.AddBlitter(planarY8, planarY8, KQPixmapBlt_YUVPlanar_convert_reference);
}

const KQPixmapBlitterTable* KQGetPixBltTableReferenceInternal() {
    KQPixmapInitBlittersReference(bltfront::sReferenceTable);
    return &bltfront::sReferenceTable;
}

// The first caller builds the table while concurrent callers wait. Nothing here changes it
// afterwards, so blits read it without a lock.
const KQPixmapBlitterTable* KQGetPixBltTableReference() {
    std::call_once(bltfront::sReferenceOnce, [] { bltfront::spTable = KQGetPixBltTableReferenceInternal(); });
    return bltfront::spTable;
}

const KQPixmapBlitterTable* KQPixmapGetBlitterTable() {
    // This needs a flag of its own: the call inside uses sReferenceOnce, and entering call_once
    // again on the same flag would deadlock.
    std::call_once(bltfront::sTableOnce, [] { bltfront::pBltTable = KQGetPixBltTableReference(); });
    return bltfront::pBltTable;
}

// Returns false with nothing written when there is no direct route. The unsigned casts also reject
// negative codes, and this test has to come before the formats index anything. Sizes must be
// positive, which KQPixmapBltFast ensures.
bool KQPixmapBltDirect(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    if ((uint32)src.format >= (uint32)kKQPixmapFormatCount || (uint32)dst.format >= (uint32)kKQPixmapFormatCount)
        return false;
    if (src.format == dst.format) {
        KQPixmapCopyPlanes(dst, src, w, h);
        return true;
    }
    // A palette image without its palette has nothing to expand.
    if (KQPixmapGetInfo(src.format).paletteEntries && !src.palette)
        return false;
    const KQPixmapBlitFn fn = KQPixmapGetBlitterTable()->table[src.format][dst.format];
    if (!fn)
        return false;
    fn(dst, src, w, h);
    return true;
}

// Converts one row at a time through XVYU or, failing that, XRGB8888. Formats with chroma planes
// are refused because only the main data pointer is advanced, and sources with blocks of several
// rows because a single row can't be decoded alone.
bool KQPixmapBltTwoStage(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    using bltfront::HasChromaPlanes;
    const sint32 sf = (uint32)src.format < (uint32)kKQPixmapFormatCount ? src.format : kKQPixmapFormat_Null;
    const sint32 df = (uint32)dst.format < (uint32)kKQPixmapFormatCount ? dst.format : kKQPixmapFormat_Null;
    const KQPixmapFormatInfo& si = KQPixmapGetInfo(sf);
    if (HasChromaPlanes(sf) || HasChromaPlanes(df) || si.blockHeight > 1 || si.paletteEntries)
        return false;

    const KQPixmapBlitterTable& t = *KQPixmapGetBlitterTable();
    sint32 mid;
    if (t.table[sf][kKQPixmapFormat_XVYU] && t.table[kKQPixmapFormat_XVYU][df])
        mid = kKQPixmapFormat_XVYU;
    else if (t.table[sf][kKQPixmapFormat_XRGB8888] && t.table[kKQPixmapFormat_XRGB8888][df])
        mid = kKQPixmapFormat_XRGB8888;
    else
        return false;
    const KQPixmapBlitFn first = t.table[sf][mid];
    const KQPixmapBlitFn second = t.table[mid][df];

    alignas(16) uint8 stackRow[1024 * 4];
    kqfastvector<uint8> heapRow;
    uint8* row = stackRow;
    // Both buffers hold at least one pixel more than w: 1023 pixels still fit the 1024 on the
    // stack, while 1024 pixels get 1025 on the heap.
    if (w > 1023) {
        heapRow.resize(((size_t)w + 1) * 4);
        row = heapRow.data();
    }
    const KQPixmap scratch{row, nullptr, w, 1, 0, mid, nullptr, 0, nullptr, 0};
    KQPixmap srcRow = src, dstRow = dst;
    // The pipeline adapter builds its blitter from the pixmap sizes, so the height has to match
    // the single row passed at a time.
    srcRow.height = dstRow.height = 1;
    for (sint32 y = 0; y < h; ++y) {
        first(scratch, srcRow, w, 1);
        second(dstRow, scratch, w, 1);
        srcRow.data = (uint8*)srcRow.data + srcRow.pitch;
        dstRow.data = (uint8*)dstRow.data + dstRow.pitch;
    }
    return true;
}

// An empty area counts as success, whatever the formats. Two stages are tried only after the
// direct route has failed.
bool KQPixmapBltFast(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    if (w < 1 || h < 1)
        return true;
    return KQPixmapBltDirect(dst, src, w, h) || KQPixmapBltTwoStage(dst, src, w, h);
}

bool KQPixmapBlt(const KQPixmap& dst, const KQPixmap& src) {
    const sint32 w = dst.width < src.width ? dst.width : src.width;
    const sint32 h = dst.height < src.height ? dst.height : src.height;
    return KQPixmapBltFast(dst, src, w, h);
}

bool KQPixmapBlt(const KQPixmap& dst, int x1, int y1, const KQPixmap& src, int x2, int y2, int w, int h) {
    // One axis: destination first, then source, then both extents.
    const auto clip = [](int& d, int& s, int& n, int dstSize, int srcSize) {
        // With d -3, s 0 and n 10 this gives d 0, s 3 and n 7. The source step can only raise d,
        // so both starts are at least 0 before the extents are cut; n may end up zero or negative,
        // which the caller tests.
        if (d < 0) {
            s -= d;
            n += d;
            d = 0;
        }
        if (s < 0) {
            d -= s;
            n += s;
            s = 0;
        }
        if (n > dstSize - d)
            n = dstSize - d;
        if (n > srcSize - s)
            n = srcSize - s;
    };
    clip(x1, x2, w, dst.width, src.width);
    clip(y1, y2, h, dst.height, src.height);
    if (w <= 0 || h <= 0)
        return true;
    const KQPixmap d = KQPixmapOffset(dst, x1, y1);
    const KQPixmap s = KQPixmapOffset(src, x2, y2);
    return KQPixmapBltDirect(d, s, w, h) || KQPixmapBltTwoStage(d, s, w, h);
}

// Looks at formats alone, so a blit from a palette format can still fail when its pixmap carries
// no palette.
bool KQPixmapIsBltPossible(int dstFormat, int srcFormat) {
    if (dstFormat == srcFormat)
        return true;
    const auto norm = [](int f) { return (uint32)f < (uint32)kKQPixmapFormatCount ? f : (int)kKQPixmapFormat_Null; };
    const int s = norm(srcFormat), d = norm(dstFormat);
    const KQPixmapBlitterTable& t = *KQPixmapGetBlitterTable();
    if (s == d)
        return false;
    if (t.table[s][d])
        return true;
    if (bltfront::HasChromaPlanes(s) || bltfront::HasChromaPlanes(d))
        return false;
    if (t.table[s][kKQPixmapFormat_XVYU] && t.table[kKQPixmapFormat_XVYU][d])
        return true;
    return t.table[s][kKQPixmapFormat_XRGB8888] && t.table[kKQPixmapFormat_XRGB8888][d];
}

///////////////////////////////////////////////////////////////////////////////

KQPixmapCachedBlitter::KQPixmapCachedBlitter() = default;
KQPixmapCachedBlitter::~KQPixmapCachedBlitter() = default;

void KQPixmapCachedBlitter::Invalidate() { mpBlitter.reset(); }

// Rebuilds only when a size or format differs; a changed data pointer, pitch or palette does not
// count, since both pixmaps are handed to the blitter on every call.
void KQPixmapCachedBlitter::Blit(const KQPixmap& dst, const KQPixmap& src) {
    if (!mpBlitter || dst.width != mDstWidth || dst.height != mDstHeight || dst.format != mDstFormat ||
        src.width != mSrcWidth || src.height != mSrcHeight || src.format != mSrcFormat) {
        mpBlitter.reset();
        mpBlitter = KQPixmapCreateBlitter(dst, src);
        // Counts attempts, including those that give no blitter. After such a failure mpBlitter is
        // null, so the next call tries again.
        ++mBuildCount;
        if (!mpBlitter)
            return;
        mSrcWidth = src.width;
        mSrcHeight = src.height;
        mSrcFormat = src.format;
        mDstWidth = dst.width;
        mDstHeight = dst.height;
        mDstFormat = dst.format;
    }
    mpBlitter->Blit(dst, src);
}
