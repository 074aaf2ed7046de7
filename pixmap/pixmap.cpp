/*
 * Describes pixel images as plane pointers or offsets with a pitch for each plane, and gives them
 * memory. The format table decides which planes exist and how wide a row is, and both the view
 * functions and the owning buffer read it. The view functions move, flip, clip or split such a
 * description without touching pixels. The buffer turns a size or a layout into one heap block
 * holding the planes and then the palette, and its fields point into that block. Sizes are checked
 * before allocation, and a refused or failed request throws.
 */
#include <pixmap/pixmap.h>

#include <base/exception.h>
#include <base/memory.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

// name, chunky, blockWidth, blockHeight, blockHeightShift, bytesPerBlock, chromaPlanes,
// chromaWidthShift, chromaHeightShift, bytesPerChromaSample, paletteEntries
const KQPixmapFormatInfo g_kqPixmapFormats[kKQPixmapFormatCount] = {
    {"null", false, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {"Pal1", true, 8, 1, 0, 1, 0, 0, 0, 0, 2},
    {"Pal2", true, 4, 1, 0, 1, 0, 0, 0, 0, 4},
    {"Pal4", true, 2, 1, 0, 1, 0, 0, 0, 0, 16},
    {"Pal8", false, 1, 1, 0, 1, 0, 0, 0, 0, 256},
    {"XRGB1555", false, 1, 1, 0, 2, 0, 0, 0, 0, 0},
    {"RGB565", false, 1, 1, 0, 2, 0, 0, 0, 0, 0},
    {"RGB888", false, 1, 1, 0, 3, 0, 0, 0, 0, 0},
    {"XRGB8888", false, 1, 1, 0, 4, 0, 0, 0, 0, 0},
    {"Y8", false, 1, 1, 0, 1, 0, 0, 0, 0, 0},
    {"UYVY", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUYV", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"XVYU", false, 1, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUV444", false, 1, 1, 0, 1, 2, 0, 0, 1, 0},
    {"YUV422", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"YUV422C", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420C", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"YUV422_16F", false, 1, 1, 0, 2, 2, 1, 0, 2, 0},
    {"UYVY-709", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"NV12", false, 1, 1, 0, 1, 1, 1, 1, 2, 0},
    {"I8", false, 1, 1, 0, 1, 0, 0, 0, 0, 0},
    {"YUYV-709", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUV444-709", false, 1, 1, 0, 1, 2, 0, 0, 1, 0},
    {"YUV422-709", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420-709", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"UYVY-FR", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUYV-FR", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUV444-FR", false, 1, 1, 0, 1, 2, 0, 0, 1, 0},
    {"YUV422-FR", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420-FR", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"UYVY-709-FR", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUYV-709-FR", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUV444-709-FR", false, 1, 1, 0, 1, 2, 0, 0, 1, 0},
    {"YUV422-709-FR", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420-709-FR", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"ARGB8888", false, 1, 1, 0, 4, 0, 0, 0, 0, 0},
};

// The unsigned cast turns a negative format into a large number, so one comparison sends both
// negative and too large values to entry 0, the null format. Callers can therefore use the
// returned reference without a check.
const KQPixmapFormatInfo& KQPixmapGetInfo(sint32 format) {
    return g_kqPixmapFormats[(uint32)format < (uint32)kKQPixmapFormatCount ? format : 0];
}

namespace {

// Counts a partly used last block as a whole one: 9 pixels of Pal1 need (9 + 7) / 8 = 2 bytes.
sint64 BlocksPerRow(const KQPixmapFormatInfo& info, sint64 w) { return (w + info.blockWidth - 1) / info.blockWidth; }

// Rounded up, also for odd sizes: the negation of the negated size shifted right.
sint64 ChromaSize(sint64 v, sint32 shift) { return -(-v >> shift); }

// A chunky format counts horizontal positions in blocks; a position inside a block rounds up.
int BlockColumn(const KQPixmapFormatInfo& info, int x) {
    return info.chunky ? (x + info.blockWidth - 1) / info.blockWidth : x;
}

// Pointer arithmetic on plane pointers, which may be null for planes a format lacks.
void* Advance(void* p, ptrdiff_t bytes) { return (void*)((uintptr_t)p + (uintptr_t)bytes); }

// Planes are moved only where the format has them; the other plane fields mean nothing.
template<class T, class Step>
void MovePlanes(T& px, const KQPixmapFormatInfo& info, Step step) {
    // The first plane is stepped even for the null format. The chroma row count is rounded up, so
    // 5 luma rows at shift 1 give the step 3 chroma rows. The last argument tells the step whether
    // it has a chroma plane.
    step(px.data, px.pitch, px.height, false);
    if (info.chromaPlanes >= 1)
        step(px.data2, px.pitch2, (int)ChromaSize(px.height, info.chromaHeightShift), true);
    if (info.chromaPlanes >= 2)
        step(px.data3, px.pitch3, (int)ChromaSize(px.height, info.chromaHeightShift), true);
}

// Serves both pixmaps, whose planes are pointers, and layouts, whose planes are byte offsets.
// Flipping twice restores the start: pitch 100 with 4 rows moves data by +300 and makes the pitch
// -100, and the second flip moves it by -300.
template<class T>
void FlipV(T& px) {
    MovePlanes(px, KQPixmapGetInfo(px.format), [](auto& data, ptrdiff_t& pitch, int rows, bool) {
        if constexpr (std::is_pointer_v<std::remove_reference_t<decltype(data)>>)
            data = Advance(data, pitch * (rows - 1));
        else
            data += pitch * (rows - 1);
        // Negated last, because the move to the final row above needs the old sign.
        pitch = -pitch;
    });
}

[[noreturn]] void ThrowBadSize() { throw KQAllocationFailedException(); }

// a * b + c in 64 bits; a request whose arithmetic overflows is refused like a negative one.
sint64 MulAdd(sint64 a, sint64 b, sint64 c) {
    sint64 r;
    // The builtins return true when the exact result does not fit in r, so no signed overflow
    // takes place before the test.
    if (__builtin_mul_overflow(a, b, &r) || __builtin_add_overflow(r, c, &r))
        ThrowBadSize();
    return r;
}

// Storage sizes are 32-bit quantities.
constexpr sint64 kMaxStorage = 0xFFFFFFFFll;

}  // namespace

// Returns a view of the same pixels starting at (x, y). Width and height are copied unchanged, so
// a caller that needs a smaller area sets them itself, as KQPixmapClip does.
KQPixmap KQPixmapOffset(const KQPixmap& px, int x, int y) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(px.format);
    KQPixmap r = px;
    x = BlockColumn(info, x);
    // The chroma shifts round down here: x = 3 in a YUV420 pixmap starts at chroma column 1.
    // Chunky formats have no chroma planes, so the change of x to blocks does not disturb this.
    const ptrdiff_t chromaX = (ptrdiff_t)(x >> info.chromaWidthShift) * info.bytesPerChromaSample;
    const ptrdiff_t chromaY = y >> info.chromaHeightShift;
    if (info.chromaPlanes >= 1)
        r.data2 = Advance(r.data2, chromaX + chromaY * r.pitch2);
    if (info.chromaPlanes >= 2)
        r.data3 = Advance(r.data3, chromaX + chromaY * r.pitch3);
    r.data = Advance(r.data, (ptrdiff_t)x * info.bytesPerBlock + (ptrdiff_t)y * r.pitch);
    return r;
}

KQPixmapLayout KQPixmapLayoutOffset(const KQPixmapLayout& layout, int x, int y) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(layout.format);
    KQPixmapLayout r = layout;
    x = BlockColumn(info, x);
    // Chroma positions round up here, so x = 3 at shift 1 gives chroma column 2.
    const ptrdiff_t chromaX = (ptrdiff_t)ChromaSize(x, info.chromaWidthShift) * info.bytesPerChromaSample;
    const ptrdiff_t chromaY = (ptrdiff_t)ChromaSize(y, info.chromaHeightShift);
    if (info.chromaPlanes >= 1)
        r.data2 += chromaX + chromaY * r.pitch2;
    if (info.chromaPlanes >= 2)
        r.data3 += chromaX + chromaY * r.pitch3;
    r.data += (ptrdiff_t)x * info.bytesPerBlock + (ptrdiff_t)y * r.pitch;
    return r;
}

KQPixmap KQPixmapClip(const KQPixmap& px, int x, int y, int w, int h) {
    KQPixmap r = KQPixmapOffset(px, x, y);
    // The cap is the full source size and does not take x and y into account, so keeping x + w and
    // y + h inside the source is up to the caller.
    r.width = w < px.width ? w : px.width;
    r.height = h < px.height ? h : px.height;
    return r;
}

// Places the planes one after another from offset 0 and returns their total size without the
// palette. The alignment must be a power of two, since rows are rounded with a bit mask. YUV420 at
// 5 x 3 with alignment 16 has pitch 16 and 48 luma bytes; each chroma plane has 2 rows of 16, so
// data2 is 48, data3 is 80 and the result is 112.
size_t KQPixmapCreateLinearLayout(KQPixmapLayout& layout, int format, int w, int h, int alignment) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(format);
    const sint64 mask = (sint64)alignment - 1;

    layout = KQPixmapLayout{};
    layout.width = w;
    layout.height = h;
    layout.format = format;
    layout.pitch = (ptrdiff_t)((BlocksPerRow(info, w) * info.bytesPerBlock + mask) & ~mask);
    sint64 total = (sint64)layout.pitch * h;

    if (info.chromaPlanes) {
        const sint64 chromaPitch = (ChromaSize(w, info.chromaWidthShift) * info.bytesPerChromaSample + mask) & ~mask;
        const sint64 planeSize = chromaPitch * ChromaSize(h, info.chromaHeightShift);
        layout.data2 = (ptrdiff_t)total;
        layout.pitch2 = (ptrdiff_t)chromaPitch;
        total += planeSize;
        if (info.chromaPlanes >= 2) {
            layout.data3 = (ptrdiff_t)total;
            layout.pitch3 = (ptrdiff_t)chromaPitch;
            total += planeSize;
        }
    }
    return (size_t)total;
}

void KQPixmapFlipV(KQPixmap& px) { FlipV(px); }

void KQPixmapLayoutFlipV(KQPixmapLayout& layout) { FlipV(layout); }

// Gives the end of the furthest plane, counted from offset 0; the palette is not included.
uint32 KQPixmapLayoutGetMinSize(const KQPixmapLayout& layout) {
    uint32 size = 0;
    MovePlanes(layout, KQPixmapGetInfo(layout.format), [&](ptrdiff_t offset, ptrdiff_t pitch, int rows, bool) {
        // With a negative pitch the first row is the highest in memory, so the plane ends one
        // pitch past its offset. For 4 rows of 100 bytes, offset 300 with pitch -100 ends at 400,
        // the same as offset 0 with pitch 100.
        const uint32 end = pitch < 0 ? (uint32)(offset - pitch) : (uint32)(offset + pitch * rows);
        if (end > size)
            size = end;
    });
    return size;
}

// Views every second row by doubling the pitches; no pixels are copied.
KQPixmap KQPixmapExtractField(const KQPixmap& px, bool odd) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(px.format);
    KQPixmap r = px;
    // A null data pointer is left null instead of becoming a small invalid address.
    if (odd && r.data) {
        r.data = Advance(r.data, r.pitch);
        // Chroma moves down a row only when it has as many rows as luma. With vertically
        // subsampled chroma both fields start at the same chroma row.
        if (info.chromaHeightShift == 0) {
            if (info.chromaPlanes >= 1)
                r.data2 = Advance(r.data2, r.pitch2);
            if (info.chromaPlanes >= 2)
                r.data3 = Advance(r.data3, r.pitch3);
        }
    }
    // Rounds down, so 5 rows give two fields of 2 rows.
    r.height = px.height >> 1;
    r.pitch *= 2;
    r.pitch2 *= 2;
    r.pitch3 *= 2;
    return r;
}

///////////////////////////////////////////////////////////////////////////////////////////////

KQPixmapBuffer::KQPixmapBuffer() : KQPixmap{} {}

KQPixmapBuffer::KQPixmapBuffer(const KQPixmap& src) : KQPixmap{} { assign(src); }

KQPixmapBuffer::KQPixmapBuffer(const KQPixmapBuffer& src) : KQPixmap{} { assign(src); }

KQPixmapBuffer::KQPixmapBuffer(const KQPixmapLayout& layout) : KQPixmap{} { init(layout, 0); }

KQPixmapBuffer::~KQPixmapBuffer() { FreeStorage(); }

// Leaves the pixmap fields as they are, so they dangle until the caller resets or overwrites them.
void KQPixmapBuffer::FreeStorage() {
    free(mpStorage);
    mpStorage = nullptr;
    mStorageSize = 0;
    mStorageSlack = 0;
}

// Returns an aligned address in a block of at least total bytes. The current block is kept only if
// its size matches exactly and its slack covers the alignment, in which case its old contents
// stay. The alignment must be a power of two.
uint8* KQPixmapBuffer::AllocateStorage(size_t total, uint32 alignment) {
    if (total != mStorageSize || !mpStorage || mStorageSlack < alignment - 1) {
        FreeStorage();
        // Set before malloc, so that if it fails the buffer describes a null pixmap instead of
        // freed memory.
        format = kKQPixmapFormat_Null;
        data = nullptr;
        // Rounding the address up skips at most alignment - 1 bytes, so with that many extra the
        // total still fits.
        const size_t request = total + alignment - 1;
        mpStorage = (uint8*)malloc(request);
        if (!mpStorage)
            throw KQAllocationFailedException(request);
        mStorageSize = total;
        mStorageSlack = alignment - 1;
    }
    return (uint8*)(((uintptr_t)mpStorage + alignment - 1) & ~(uintptr_t)(alignment - 1));
}

// Sets up uninitialised pixels, and an uninitialised palette if the format has one, in the default
// linear layout.
void KQPixmapBuffer::init(int w, int h, int fmt) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(fmt);
    // Plane 1 is the largest plane of every format; checked first, no product below overflows.
    if (w < 0 || h < 0 || (h && BlocksPerRow(info, w) * info.bytesPerBlock > kMaxStorage / h))
        ThrowBadSize();

    KQPixmapLayout layout;
    const size_t planes = KQPixmapCreateLinearLayout(layout, fmt, w, h, (int)kDefaultAlignment);
    const size_t total = planes + (size_t)info.paletteEntries * 4;
    // Checked again because row padding, chroma planes and palette come on top of the plane tested
    // above.
    if (total > (size_t)kMaxStorage)
        ThrowBadSize();

    uint8* base = AllocateStorage(total, kDefaultAlignment);
    *static_cast<KQPixmap*>(this) = KQPixmap{};
    data = base;
    pitch = layout.pitch;
    width = w;
    height = h;
    format = fmt;
    if (info.chromaPlanes >= 1) {
        data2 = base + layout.data2;
        pitch2 = layout.pitch2;
    }
    if (info.chromaPlanes >= 2) {
        data3 = base + layout.data3;
        pitch3 = layout.pitch3;
    }
    // Each plane's size is a multiple of the default alignment, so the palette behind them starts
    // aligned too.
    if (info.paletteEntries)
        palette = (const uint32*)(base + planes);
}

// Keeps the pitches and relative plane positions of the given layout, including negative pitches.
// The extra bytes lie behind the palette, and no field points to them.
void KQPixmapBuffer::init(const KQPixmapLayout& layout, uint32 extraBytes, uint32 alignment) {
    if (layout.width < 0 || layout.height < 0)
        ThrowBadSize();
    // Rounded up to a power of two, which the masking in AllocateStorage needs: 24 becomes 32 if
    // the default is not larger.
    alignment = std::bit_ceil(alignment < kDefaultAlignment ? kDefaultAlignment : alignment);

    // The byte range [lo, hi) that the planes cover, offset 0 included.
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(layout.format);
    sint64 lo = 0, hi = 0;
    MovePlanes(layout, info, [&](ptrdiff_t offset, ptrdiff_t pitch, int rows, bool) {
        // Offset 0 with pitch -100 and 4 rows covers -300 to 100. That makes lo -300 and the span
        // 400, and data is later placed at base + 300, so the lowest row falls on base.
        const sint64 start = pitch < 0 ? MulAdd(pitch, (sint64)rows - 1, offset) : offset;
        const sint64 end = pitch < 0 ? MulAdd(pitch, -1, offset) : MulAdd(pitch, rows, offset);
        lo = start < lo ? start : lo;
        hi = end > hi ? end : hi;
    });

    // The subtraction is unsigned because hi - lo may not fit in a signed value; such a difference
    // shows up as a negative span and is refused. Rounding up to 4 keeps the palette entries
    // aligned: 10 becomes 12.
    const sint64 span = ((sint64)((uint64)hi - (uint64)lo) + 3) & ~(sint64)3;
    if (span < 0 || span > kMaxStorage)
        ThrowBadSize();
    const sint64 total = span + (sint64)info.paletteEntries * 4 + extraBytes;
    if (total > kMaxStorage)
        ThrowBadSize();

    uint8* base = AllocateStorage((size_t)total, alignment);
    *static_cast<KQPixmap*>(this) = KQPixmap{};
    data = base + (layout.data - lo);
    pitch = layout.pitch;
    width = layout.width;
    height = layout.height;
    format = layout.format;
    if (info.chromaPlanes >= 1) {
        data2 = base + (layout.data2 - lo);
        pitch2 = layout.pitch2;
    }
    if (info.chromaPlanes >= 2) {
        data3 = base + (layout.data3 - lo);
        pitch3 = layout.pitch3;
    }
    // Without a source palette the entries stay uninitialised. A palette passed in must not lie in
    // this buffer's own storage, which may have been freed by now.
    if (info.paletteEntries) {
        palette = (const uint32*)(base + span);
        if (layout.palette)
            memcpy(base + span, layout.palette, (size_t)info.paletteEntries * 4);
    }
}

// Makes a deep copy in the default layout, so the source's pitch and padding are not carried over.
void KQPixmapBuffer::assign(const KQPixmap& src) {
    if (&src == static_cast<const KQPixmap*>(this))
        return;

    const KQPixmapFormatInfo& info = KQPixmapGetInfo(src.format);
    // Only the null entry has no bytes per block, so this also catches format numbers outside the
    // table.
    if (info.bytesPerBlock == 0) {
        FreeStorage();
        data = nullptr;
        format = kKQPixmapFormat_Null;
        return;
    }

    // A view into this buffer's own storage is copied through a fresh buffer, so that
    // reallocating cannot free the pixels being read.
    const uintptr_t lo = (uintptr_t)mpStorage, hi = lo + mStorageSize + mStorageSlack;
    auto inside = [&](const void* p) { return mpStorage && (uintptr_t)p >= lo && (uintptr_t)p < hi; };
    if (inside(src.data) || inside(src.data2) || inside(src.data3) || inside(src.palette)) {
        KQPixmapBuffer copy(src);
        // The old storage goes to the temporary, whose destructor frees it on return, after the
        // pixels have been read.
        swap(copy);
        return;
    }

    init(src.width, src.height, src.format);

    // A source without a palette gives zeroed entries, so the copy never exposes uninitialised
    // ones.
    if (info.paletteEntries) {
        if (src.palette)
            memcpy((void*)palette, src.palette, (size_t)info.paletteEntries * 4);
        else
            memset((void*)palette, 0, (size_t)info.paletteEntries * 4);
    }

    if (info.chromaPlanes) {
        // Counts sample bytes and leaves out row padding. NV12 at 5 x 3 copies 2 rows of 3 pairs,
        // 6 bytes each.
        const size_t rowBytes = (size_t)ChromaSize(width, info.chromaWidthShift) * (size_t)info.bytesPerChromaSample;
        const size_t rows = (size_t)ChromaSize(height, info.chromaHeightShift);
        if (info.chromaPlanes >= 2)
            KQMemcpyRect(data3, pitch3, src.data3, src.pitch3, rowBytes, rows);
        KQMemcpyRect(data2, pitch2, src.data2, src.pitch2, rowBytes, rows);
    }
    KQMemcpyRect(data, pitch, src.data, src.pitch, (size_t)(BlocksPerRow(info, width) * info.bytesPerBlock),
                 (size_t)height);
}

// Takes over the other buffer's block without copying pixels. The other is left empty, because
// this buffer is cleared before the swap.
void KQPixmapBuffer::move_from(KQPixmapBuffer& other) {
    // Without this test, moving a buffer onto itself would free its own pixels.
    if (&other == this)
        return;
    FreeStorage();
    *static_cast<KQPixmap*>(this) = KQPixmap{};
    swap(other);
}

// The plane pointers refer to the heap block and not to the object, so they stay valid as long as
// they change hands together with the storage fields.
void KQPixmapBuffer::swap(KQPixmapBuffer& other) {
    std::swap(*static_cast<KQPixmap*>(this), *static_cast<KQPixmap*>(&other));
    std::swap(mpStorage, other.mpStorage);
    std::swap(mStorageSize, other.mStorageSize);
    std::swap(mStorageSlack, other.mStorageSlack);
}
