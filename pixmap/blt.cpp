#include <pixmap/blt.h>

#include <pixmap/bltpalrgb.h>

#include <base/memory.h>

void KQPixmapCopyPlanes(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(dst.format);

    if (info.chromaPlanes) {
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

namespace {

// Index of XRGB1555, RGB565, RGB888 and XRGB8888 in the converter table, or -1.
int RGBIndex(sint32 format) {
    switch (format) {
        case kKQPixmapFormat_XRGB1555: return 0;
        case kKQPixmapFormat_RGB565: return 1;
        case kKQPixmapFormat_RGB888: return 2;
        case kKQPixmapFormat_XRGB8888: return 3;
        default: return -1;
    }
}

// [source][destination]; the diagonal is the plain copy.
constexpr KQPixmapRowConverter kRGBConverters[4][4] = {
    {nullptr, KQPixmapBlt_XRGB1555_to_RGB565_reference, KQPixmapBlt_XRGB1555_to_RGB888_reference,
     KQPixmapBlt_XRGB1555_to_XRGB8888_reference},
    {KQPixmapBlt_RGB565_to_XRGB1555_reference, nullptr, KQPixmapBlt_RGB565_to_RGB888_reference,
     KQPixmapBlt_RGB565_to_XRGB8888_reference},
    {KQPixmapBlt_RGB888_to_XRGB1555_reference, KQPixmapBlt_RGB888_to_RGB565_reference, nullptr,
     KQPixmapBlt_RGB888_to_XRGB8888_reference},
    {KQPixmapBlt_XRGB8888_to_XRGB1555_reference, KQPixmapBlt_XRGB8888_to_RGB565_reference,
     KQPixmapBlt_XRGB8888_to_RGB888_reference, nullptr},
};

// [palette format - Pal1][bytes per output element - 1, for 2, 3 and 4]
constexpr KQPixmapPaletteExpander kExpanders[4][3] = {
    {KQPixmapBlt_Pal1_to_Any16_reference, KQPixmapBlt_Pal1_to_Any24_reference, KQPixmapBlt_Pal1_to_Any32_reference},
    {KQPixmapBlt_Pal2_to_Any16_reference, KQPixmapBlt_Pal2_to_Any24_reference, KQPixmapBlt_Pal2_to_Any32_reference},
    {KQPixmapBlt_Pal4_to_Any16_reference, KQPixmapBlt_Pal4_to_Any24_reference, KQPixmapBlt_Pal4_to_Any32_reference},
    {KQPixmapBlt_Pal8_to_Any16_reference, KQPixmapBlt_Pal8_to_Any24_reference, KQPixmapBlt_Pal8_to_Any32_reference},
};

// A palette image into an RGB format: an XRGB8888 destination takes the palette's entries as
// they are; the others take them converted to their own format first.
void ExpandPalette(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h, int dstIndex) {
    const KQPixmapFormatInfo& srcInfo = KQPixmapGetInfo(src.format);
    const uint32 bytes = (uint32)KQPixmapGetInfo(dst.format).bytesPerBlock;
    const KQPixmapPaletteExpander expand = kExpanders[src.format - kKQPixmapFormat_Pal1][bytes - 2];

    const void* palette = src.palette;
    uint8 converted[256 * 3];
    if (dst.format != kKQPixmapFormat_XRGB8888) {
        kRGBConverters[3][dstIndex](converted, 0, src.palette, 0, (uint32)srcInfo.paletteEntries, 1);
        palette = converted;
    }
    expand(dst.data, dst.pitch, src.data, src.pitch, (uint32)w, (uint32)h, palette);
}

}  // namespace

bool KQPixmapBlt(const KQPixmap& dst, const KQPixmap& src) {
    const sint32 w = dst.width < src.width ? dst.width : src.width;
    const sint32 h = dst.height < src.height ? dst.height : src.height;
    if (w <= 0 || h <= 0)
        return true;

    if ((uint32)src.format >= (uint32)kKQPixmapFormatCount || (uint32)dst.format >= (uint32)kKQPixmapFormatCount)
        return false;

    if (src.format == dst.format) {
        KQPixmapCopyPlanes(dst, src, w, h);
        return true;
    }

    const int dstIndex = RGBIndex(dst.format);
    if (dstIndex < 0)
        return false;

    const int srcIndex = RGBIndex(src.format);
    if (srcIndex >= 0) {
        kRGBConverters[srcIndex][dstIndex](dst.data, dst.pitch, src.data, src.pitch, (uint32)w, (uint32)h);
        return true;
    }
    if (src.format >= kKQPixmapFormat_Pal1 && src.format <= kKQPixmapFormat_Pal8 && src.palette) {
        ExpandPalette(dst, src, w, h, dstIndex);
        return true;
    }
    return false;
}
