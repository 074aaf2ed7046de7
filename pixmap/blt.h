// Copying pixels between pixmaps, converting between formats on the way.
//
// Each request takes the first route that applies: a plain copy between pixmaps of the same
// format; the blit function of a 37 x 37 table indexed by source and destination format (a
// reference row converter, a planar YUV converter, or a pipeline blitter built for the one
// call); a conversion in two steps through a one-row XVYU or XRGB8888 intermediate.
//
// No route exists into Null, the palette formats or ARGB8888, out of Null or ARGB8888, and out
// of XVYU except into UYVY and YUYV, unless both formats are the same.
#pragma once

#include <pixmap/pixmap.h>

#include <base/refcount.h>

#include <initializer_list>

class IKQPixmapBlitter;

// Converts the top-left w x h pixels of src into the top-left of dst; both are at least that
// large.
using KQPixmapBlitFn = void (*)(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);

// Up to 37 format codes in the order added.
struct KQPixmapFormatSubset {
    sint32 count = 0;
    sint32 codes[kKQPixmapFormatCount] = {};

    KQPixmapFormatSubset() = default;
    KQPixmapFormatSubset(std::initializer_list<sint32> list) {
        for (sint32 c : list)
            codes[count++] = c;
    }
};

// [source format][destination format]; null where no direct route exists.
struct KQPixmapBlitterTable {
    KQPixmapBlitFn table[kKQPixmapFormatCount][kKQPixmapFormatCount];

    void Clear();
    // Every pair of a source code and a different destination code gets fn.
    void AddBlitter(const KQPixmapFormatSubset& srcSubset, const KQPixmapFormatSubset& dstSubset, KQPixmapBlitFn fn);
};

// Converts the common area of src (the smaller width by the smaller height) into dst. True when
// done, also when the common area is empty; false, writing nothing, when no route exists for the
// two formats (or a palette source has no palette).
bool KQPixmapBlt(const KQPixmap& dst, const KQPixmap& src);
// The w x h rectangle at (x2, y2) of src to (x1, y1) of dst, clipped first to the destination,
// then to the source.
bool KQPixmapBlt(const KQPixmap& dst, int x1, int y1, const KQPixmap& src, int x2, int y2, int w, int h);
// As the common-area form with a size that fits both pixmaps; true at once when it is empty.
bool KQPixmapBltFast(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);
// The same-format copy and the table only.
bool KQPixmapBltDirect(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);
// The two-step route only; w and h at least 1.
bool KQPixmapBltTwoStage(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);
// A palette expander run with the source palette converted to the destination's format.
void KQPixmapBltDirectPalettedConversion(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h,
                                         void (*expand)(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32,
                                                        const void*));
// Whether KQPixmapBlt has a route from srcFormat to dstFormat (codes 0-36).
bool KQPixmapIsBltPossible(int dstFormat, int srcFormat);

// The table in use, filled on the first call (thread-safe); never changes afterwards.
const KQPixmapBlitterTable* KQPixmapGetBlitterTable();
const KQPixmapBlitterTable* KQGetPixBltTableReference();
const KQPixmapBlitterTable* KQGetPixBltTableReferenceInternal();
// Writes the reference routes over what the table holds.
void KQPixmapInitBlittersReference(KQPixmapBlitterTable& table);

// Runs a pipeline blitter built for the one call; writes nothing when the pair has no pipeline.
void KQPixmapBlt_UberblitAdapter(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);

// Copies the top-left w x h pixels (w, h at least 1) of every plane between two pixmaps of the
// destination's format: a chunky format's row in whole blocks, chroma planes rounded up.
void KQPixmapCopyPlanes(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);

// Keeps one pipeline blitter for a stream of frames, rebuilt when a size or format changes
// (pitches, plane pointers and palettes are not compared). One thread at a time.
class KQPixmapCachedBlitter {
public:
    KQPixmapCachedBlitter();
    ~KQPixmapCachedBlitter();
    KQPixmapCachedBlitter(const KQPixmapCachedBlitter&) = delete;
    KQPixmapCachedBlitter& operator=(const KQPixmapCachedBlitter&) = delete;

    // Writes nothing when no blitter can be built for the pair; the next call tries again.
    void Blit(const KQPixmap& dst, const KQPixmap& src);
    void Invalidate();

    // Blitters built so far.
    uint32 GetBuildCount() const { return mBuildCount; }

private:
    sint32 mSrcWidth = 0;
    sint32 mSrcHeight = 0;
    sint32 mSrcFormat = 0;
    sint32 mDstWidth = 0;
    sint32 mDstHeight = 0;
    sint32 mDstFormat = 0;
    kqautoptr<IKQPixmapBlitter> mpBlitter;
    uint32 mBuildCount = 0;
};
