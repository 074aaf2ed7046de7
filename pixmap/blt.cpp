#include <pixmap/blt.h>

#include <base/memory.h>

namespace {

void CopySameFormat(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(src.format);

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

void RGB888ToXRGB8888(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    for (sint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src.data + src.pitch * y;
        uint8* d = (uint8*)dst.data + dst.pitch * y;
        for (sint32 x = 0; x < w; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0;
        }
    }
}

void XRGB8888ToRGB888(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h) {
    for (sint32 y = 0; y < h; ++y) {
        const uint8* s = (const uint8*)src.data + src.pitch * y;
        uint8* d = (uint8*)dst.data + dst.pitch * y;
        for (sint32 x = 0; x < w; ++x, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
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
        CopySameFormat(dst, src, w, h);
        return true;
    }

    if (src.format == kKQPixmapFormat_RGB888 && dst.format == kKQPixmapFormat_XRGB8888) {
        RGB888ToXRGB8888(dst, src, w, h);
        return true;
    }
    if (src.format == kKQPixmapFormat_XRGB8888 && dst.format == kKQPixmapFormat_RGB888) {
        XRGB8888ToRGB888(dst, src, w, h);
        return true;
    }
    return false;
}
