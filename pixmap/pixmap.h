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

// A pixmap planned before its storage exists: the plane fields are byte offsets from the start
// of a storage block. With a negative pitch the offset is that of the top row, at the high end
// of the plane. palette points at entries to copy into the storage, or is null.
struct KQPixmapLayout {
    ptrdiff_t data;
    const uint32* palette;
    sint32 width;
    sint32 height;
    ptrdiff_t pitch;
    sint32 format;
    ptrdiff_t data2;
    ptrdiff_t pitch2;
    ptrdiff_t data3;
    ptrdiff_t pitch3;
};

// Views. None of these checks its arguments: positions and sizes stay inside the image.
//
// The planes begin at pixel (x, y); the size is unchanged. A chunky format's x rounds up to the
// next whole block; chroma positions round down (the layout form rounds them up, so that a
// layout offset never points before the chroma of the pixels it covers).
KQPixmap KQPixmapOffset(const KQPixmap& px, int x, int y);
KQPixmapLayout KQPixmapLayoutOffset(const KQPixmapLayout& layout, int x, int y);

// The view of the w x h rectangle at (x, y): the offset view, its size the smaller of the
// rectangle's and the pixmap's own (not reduced by x and y).
KQPixmap KQPixmapClip(const KQPixmap& px, int x, int y, int w, int h);

// Every plane directly after the previous one, top-down, each row rounded up to alignment (a
// power of two). Returns the total size of the planes; the palette is not part of it.
size_t KQPixmapCreateLinearLayout(KQPixmapLayout& layout, int format, int w, int h, int alignment);

// Upside down in place; twice gives back the first view.
void KQPixmapFlipV(KQPixmap& px);
void KQPixmapLayoutFlipV(KQPixmapLayout& layout);

// The smallest storage that holds every plane of the layout: the largest plane end, offsets
// taken modulo 2^32. A bottom-up plane ends after its top row. No plane may start below 0.
uint32 KQPixmapLayoutGetMinSize(const KQPixmapLayout& layout);

// The even (odd = false) or odd lines: half the height rounded down, all pitches doubled.
// Vertically subsampled chroma stays on the same chroma rows for both fields.
KQPixmap KQPixmapExtractField(const KQPixmap& px, bool odd);

// A pixmap that owns its pixels. Every copy allocates its own storage: copies made by
// construction or assign get the buffer's own top-down layout with rows in 16-byte multiples;
// a palette format's palette follows the planes inside the storage.
class KQPixmapBuffer : public KQPixmap {
public:
    static constexpr uint32 kDefaultAlignment = 16;

    KQPixmapBuffer();
    explicit KQPixmapBuffer(const KQPixmap& src);
    KQPixmapBuffer(const KQPixmapBuffer& src);
    explicit KQPixmapBuffer(const KQPixmapLayout& layout);
    ~KQPixmapBuffer();
    KQPixmapBuffer& operator=(const KQPixmapBuffer&) = delete;

    // Allocates storage for a w x h image of the format with the buffer's own linear layout;
    // the pixels (and palette entries) are left undefined. Storage of the same total size is
    // reused. Throws KQAllocationFailedException for a negative or oversized request (the
    // buffer unchanged) or when memory runs out (the buffer then empty).
    void init(int w, int h, int format);

    // Allocates storage for a layout: its planes, rounded up to 4 bytes, then a palette
    // format's palette (copied from the layout's when it has one), then extraBytes that the
    // pixmap does not describe. The planes start at a multiple of alignment (a power of two,
    // 16 or more). Same reuse and failure rules as the size form.
    void init(const KQPixmapLayout& layout, uint32 extraBytes, uint32 alignment = kDefaultAlignment);

    // Becomes a copy of src in the buffer's own linear layout; a Null source empties it.
    void assign(const KQPixmap& src);

    // Takes other's storage and pixmap, leaving other empty. Moving from itself does nothing.
    void move_from(KQPixmapBuffer& other);
    void swap(KQPixmapBuffer& other);

    // Bytes the storage was allocated for, without the alignment slack; 0 when empty.
    size_t size() const { return mStorageSize; }

private:
    void FreeStorage();
    // Storage of total bytes whose first multiple of alignment is returned; reuses the old
    // storage when its size is the same and its slack suffices.
    uint8* AllocateStorage(size_t total, uint32 alignment);

    uint8* mpStorage = nullptr;
    size_t mStorageSize = 0;
    uint32 mStorageSlack = 0;
};
