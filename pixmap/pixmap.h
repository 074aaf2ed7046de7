// Pixmaps: the plain description of an image in memory (KQPixmap), the format codes and their
// table of block and plane geometry, and KQPixmapBuffer, a pixmap that owns its storage.
//
// A pixmap owns nothing; it is copied by value and stays valid only while the storage it
// points into lives. Nothing here converts pixels (see pixmap/blt.h).
#pragma once

#include <base/types.h>

#include <cstddef>

// Format codes. A value outside 0..36 reads as Null wherever a format is looked up.
enum KQPixmapFormat : sint32 {
    kKQPixmapFormat_Null = 0,
    kKQPixmapFormat_Pal1 = 1,
    kKQPixmapFormat_Pal2 = 2,
    kKQPixmapFormat_Pal4 = 3,
    kKQPixmapFormat_Pal8 = 4,
    kKQPixmapFormat_XRGB1555 = 5,
    kKQPixmapFormat_RGB565 = 6,
    kKQPixmapFormat_RGB888 = 7,    // bytes blue, green, red
    kKQPixmapFormat_XRGB8888 = 8,  // little-endian 0xXXRRGGBB: bytes blue, green, red, unused
    kKQPixmapFormat_Y8 = 9,
    kKQPixmapFormat_UYVY = 10,
    kKQPixmapFormat_YUYV = 11,
    kKQPixmapFormat_XVYU = 12,
    kKQPixmapFormat_YUV444 = 13,
    kKQPixmapFormat_YUV422 = 14,
    kKQPixmapFormat_YUV420 = 15,
    kKQPixmapFormat_YUV422C = 16,
    kKQPixmapFormat_YUV420C = 17,
    kKQPixmapFormat_YUV422_16F = 18,
    kKQPixmapFormat_UYVY_709 = 19,
    kKQPixmapFormat_NV12 = 20,
    kKQPixmapFormat_I8 = 21,
    kKQPixmapFormat_YUYV_709 = 22,
    kKQPixmapFormat_YUV444_709 = 23,
    kKQPixmapFormat_YUV422_709 = 24,
    kKQPixmapFormat_YUV420_709 = 25,
    kKQPixmapFormat_UYVY_FR = 26,
    kKQPixmapFormat_YUYV_FR = 27,
    kKQPixmapFormat_YUV444_FR = 28,
    kKQPixmapFormat_YUV422_FR = 29,
    kKQPixmapFormat_YUV420_FR = 30,
    kKQPixmapFormat_UYVY_709_FR = 31,
    kKQPixmapFormat_YUYV_709_FR = 32,
    kKQPixmapFormat_YUV444_709_FR = 33,
    kKQPixmapFormat_YUV422_709_FR = 34,
    kKQPixmapFormat_YUV420_709_FR = 35,
    kKQPixmapFormat_ARGB8888 = 36,
    kKQPixmapFormatCount = 37,
};

// Geometry of one format. Chunky formats pack several pixels into one block, so horizontal
// positions count in blocks; chroma planes are subsampled by right shifts of the luma size.
struct KQPixmapFormatInfo {
    const char* name;
    bool chunky;
    sint32 blockWidth;
    sint32 blockHeight;
    sint32 blockHeightShift;
    sint32 bytesPerBlock;
    sint32 chromaPlanes;
    sint32 chromaWidthShift;
    sint32 chromaHeightShift;
    sint32 bytesPerChromaSample;
    sint32 paletteEntries;
};

extern const KQPixmapFormatInfo g_kqPixmapFormats[kKQPixmapFormatCount];

// The format's row; out-of-range values (negative ones included) give the Null row.
const KQPixmapFormatInfo& KQPixmapGetInfo(sint32 format);

struct KQPixmap {
    void* data;             // top row of plane 1
    const uint32* palette;  // 0x00RRGGBB entries, palette formats only
    sint32 width;
    sint32 height;
    ptrdiff_t pitch;        // negative for an image stored bottom row first
    sint32 format;
    void* data2;            // plane 2 (Cb, or Cb/Cr pairs), unused by single-plane formats
    ptrdiff_t pitch2;
    void* data3;            // plane 3 (Cr)
    ptrdiff_t pitch3;
};

// A pixmap that owns its pixels: rows are 16-byte multiples starting 16-byte aligned, the
// chroma planes follow plane 1, and a palette format's palette follows the planes. Copies
// are not shared, so the buffer is neither copied nor assigned implicitly.
class KQPixmapBuffer : public KQPixmap {
public:
    KQPixmapBuffer();
    ~KQPixmapBuffer();
    KQPixmapBuffer(const KQPixmapBuffer&) = delete;
    KQPixmapBuffer& operator=(const KQPixmapBuffer&) = delete;

    // Allocates storage for a w x h image of the format with the buffer's own linear layout;
    // the pixels (and palette entries) are left undefined. Storage of the same total size is
    // reused. Throws KQAllocationFailedException for a negative or oversized request (the
    // buffer unchanged) or when memory runs out (the buffer then empty).
    void init(int w, int h, int format);

    // Bytes the storage was allocated for, without the alignment slack; 0 when empty.
    size_t size() const { return mStorageSize; }

private:
    void FreeStorage();

    uint8* mpStorage = nullptr;
    size_t mStorageSize = 0;
};
