/*
 * Scales pixels along one axis at a time: each node computes output row y from source rows it
 * fetches, running a filter stage over them. Init converts the float offset and step to 16.16,
 * picks a stage by pixel type and filter, and has KQResamplerAxis split the span by how the kernel
 * meets the source edges. Start sizes the scratch buffers from those results, so it must follow
 * Init and precede Compute. The row node handles edges with padded pixel copies, the column node
 * by clamping row indices. The fixed-ratio nodes use no stage and hand their rows straight to the
 * span utilities.
 */
#include <pixmap/resamplenode.h>

#include <pixmap/pixmaptoken.h>
#include <pixmap/spanutils.h>

#include <cmath>
#include <cstring>

namespace {
namespace rsnode {

using RowStage = IKQResamplerSeparableRowStage;
using ColStage = IKQResamplerSeparableColStage;

// Stage factories: (cutoff, param) to a new stage. The plain ones build stages without a
// table; the others build the table from their filter at the cutoff (sharp-linear ignores it).
template<class Base, class T>
Base* PlainFactory(double, float) {
    // The unused parameters stay in the signature so that this factory fits the same function
    // pointer as the table-building ones.
    return new T;
}
template<class Base, class T>
Base* LinearFactory(double cutoff, float) {
    // The filter is a temporary that dies with this statement, so T must take all it needs from it
    // in its constructor. The same holds for the factories below.
    return new T(KQResamplerLinearFilter(cutoff));
}
template<class Base, class T>
Base* CubicFactory(double cutoff, float a) {
    // A cutoff of 0.5, from a 2:1 reduction, gives 2 * ceil(2 / 0.5) = 8 taps instead of 4.
    return new T(KQResamplerCubicFilter(cutoff, a));
}
template<class Base, class T>
Base* Lanczos3Factory(double cutoff, float) {
    return new T(KQResamplerLanczos3Filter(cutoff));
}
template<class Base, class T>
Base* SharpLinearFactory(double, float sharpness) {
    // The kernel stays at two taps for any ratio, so a strong reduction skips source pixels
    // instead of averaging them.
    return new T(KQResamplerSharpLinearFilter(sharpness));
}

template<class Base>
struct FactoryRow {
    uint32 type;
    uint32 mode;
    // Such an entry has a fixed kernel that cannot widen, so it is usable only at a cutoff of 1.
    bool interpolationOnly;
    // Returns a new stage that the caller owns; Init stores it in mpStage.
    Base* (*create)(double cutoff, float param);
};

using nsKQPixmap::kFilterCubic;
using nsKQPixmap::kFilterLanczos3;
using nsKQPixmap::kFilterLinear;
using nsKQPixmap::kFilterPoint;
using nsKQPixmap::kFilterSharpLinear;

// The four table stages of one filter for bytes, XRGB8888, floats and four-float pixels.
#define QV_RS_TABLE_ROWS(Base, factory, mode, s8, s32, s32f, s32fx4)                                     \
    {4, mode, false, factory<Base, s8>}, {9, mode, false, factory<Base, s32>}, {13, mode, false, factory<Base, s32f>}, \
        {14, mode, false, factory<Base, s32fx4>}
// Expanded once for rows and once for columns, so each filter line adds eight entries. The
// literals 4, 9, 13 and 14 are compared with the type that MakeSetup takes from the source token.
#define QV_RS_ALL_FILTERS(Base, s8, s32, s32f, s32fx4)                                          \
    QV_RS_TABLE_ROWS(Base, LinearFactory, kFilterLinear, s8, s32, s32f, s32fx4),                  \
        QV_RS_TABLE_ROWS(Base, CubicFactory, kFilterCubic, s8, s32, s32f, s32fx4),                \
        QV_RS_TABLE_ROWS(Base, Lanczos3Factory, kFilterLanczos3, s8, s32, s32f, s32fx4),          \
        QV_RS_TABLE_ROWS(Base, SharpLinearFactory, kFilterSharpLinear, s8, s32, s32f, s32fx4)

// Searched in order; the interpolation-only rows serve passes that do not prefilter.
const FactoryRow<RowStage> kRowFactories[] = {
    {4, kFilterPoint, false, PlainFactory<RowStage, KQResamplerRowStageSeparablePoint8>},
    {9, kFilterPoint, false, PlainFactory<RowStage, KQResamplerRowStageSeparablePoint32>},
    {4, kFilterLinear, true, PlainFactory<RowStage, KQResamplerRowStageSeparableLinear8>},
    {9, kFilterLinear, true, PlainFactory<RowStage, KQResamplerRowStageSeparableLinear32>},
    QV_RS_ALL_FILTERS(RowStage, KQResamplerRowStageSeparableTable8, KQResamplerRowStageSeparableTable32,
                      KQResamplerRowStageSeparableTable32F, KQResamplerRowStageSeparableTable32Fx4),
};

// No point rows: a column pass without a stage copies the nearest row.
const FactoryRow<ColStage> kColFactories[] = {
    {4, kFilterLinear, true, PlainFactory<ColStage, KQResamplerColStageSeparableLinear8>},
    {9, kFilterLinear, true, PlainFactory<ColStage, KQResamplerColStageSeparableLinear32>},
    QV_RS_ALL_FILTERS(ColStage, KQResamplerColStageSeparableTable8, KQResamplerColStageSeparableTable32,
                      KQResamplerColStageSeparableTable32F, KQResamplerColStageSeparableTable32Fx4),
};

#undef QV_RS_ALL_FILTERS
#undef QV_RS_TABLE_ROWS

// The first match wins, so the interpolation-only entries must stand before the general ones of
// the same type and mode. Linear bytes at step 0.5 have cutoff 1 and take the plain stage; at step
// 2 the cutoff is 0.5, that entry is passed over, and the table stage with 4 taps is built.
template<class Base, size_t N>
Base* CreateStage(const FactoryRow<Base> (&rows)[N], uint32 type, uint32 mode, double cutoff, float param) {
    for (const FactoryRow<Base>& r : rows) {
        if (r.type != type || r.mode != mode || (r.interpolationOnly && cutoff < 1.0))
            continue;
        return r.create(cutoff, param);
    }
    // The row node treats this as failure, whereas the column node falls back to copying the
    // nearest row.
    return nullptr;
}

// What both general nodes derive from their arguments.
struct Setup {
    // Both 16.16 values are truncated towards zero: a step of 0.3 becomes 19660.
    sint32 step16;
    sint32 offset16;
    // Kernel scale in 0..1: 1 for plain interpolation, less when the kernel is widened to
    // prefilter a reduction.
    double cutoff;
    uint32 type;
    // 0 marks a pixel type that these nodes do not handle.
    sint32 bytesPerPixel;
};

// Takes the value already multiplied by 65536 and rejects NaN, infinities and whatever the cast to
// sint32 could not hold. The strict lower bound also keeps -step16 representable, which the
// mirrored row pass relies on.
bool Fits16_16(double v) { return std::isfinite(v) && v > -2147483648.0 && v < 2147483648.0; }

// Positions stay within 32-bit 16.16 arithmetic: sizes up to 32,767, at least one source pixel.
bool MakeSetup(Setup& s, IKQPixmapGen* src, uint32 srcIndex, uint32 dstSize, sint32 srcSize, float offset, float step,
               bool interpolationOnly) {
    // Widening to double first makes the product exact, so the range test sees the true value.
    const double step65536 = (double)step * 65536.0;
    const double offset65536 = (double)offset * 65536.0;
    if (dstSize > 32767 || srcSize < 1 || srcSize > 32767 || !Fits16_16(step65536) || !Fits16_16(offset65536))
        return false;
    s.step16 = (sint32)step65536;
    s.offset16 = (sint32)offset65536;
    // A mirrored pass shrinks like the same pass the right way round.
    const double magnitude = std::fabs((double)step);
    // Step 2 gives 0.5 and step -4 gives 0.25, while 0.5 stays at 1.
    s.cutoff = !interpolationOnly && magnitude > 1.0 ? 1.0 / magnitude : 1.0;
    s.type = nsKQPixmapToken::Type(src->GetType(srcIndex));
    switch (s.type) {
        case nsKQPixmapToken::kType_B8: s.bytesPerPixel = 1; break;
        case nsKQPixmapToken::kType_X8R8G8B8: s.bytesPerPixel = 4; break;
        case nsKQPixmapToken::kType_32F: s.bytesPerPixel = 4; break;
        case nsKQPixmapToken::kType_32Fx4: s.bytesPerPixel = 16; break;
        default: s.bytesPerPixel = 0; break;
    }
    return true;
}

// Tap 0 of destination pixel 0, or false when it leaves 32 bits.
bool FirstTap(sint32& u0, const Setup& s, sint32 kernelWidth) {
    // Moves from the pixel centre back to the first of the taps, in 64 bits so that the range test
    // comes before any overflow. An offset of 0.5 (32768) with 2 taps gives 0, so tap 0 is pixel 0
    // at phase 0; with 4 taps it gives -65536, so tap 0 is pixel -1.
    const sint64 u = (sint64)s.offset16 - (sint64)kernelWidth * 32768 + 32768;
    if (u < INT32_MIN || u > INT32_MAX)
        return false;
    u0 = (sint32)u;
    return true;
}

// count copies of one pixel of bpp bytes; returns the end.
uint8* RepeatPixel(uint8* d, const uint8* pixel, sint32 count, sint32 bpp) {
    for (sint32 i = 0; i < count; ++i, d += bpp)
        memcpy(d, pixel, (size_t)bpp);
    return d;
}

// A count of zero or less copies nothing and returns d unchanged; without the test a negative
// count would turn into a huge size_t.
uint8* CopyPixels(uint8* d, const uint8* s, sint32 count, sint32 bpp) {
    if (count > 0) {
        memcpy(d, s, (size_t)count * (size_t)bpp);
        d += (size_t)count * (size_t)bpp;
    }
    return d;
}

}  // namespace rsnode
}  // namespace

bool KQPixmapGenResampleRow::Init(IKQPixmapGen* src, uint32 srcIndex, uint32 dstWidth, float offset, float step,
                                  nsKQPixmap::FilterMode mode, float param, bool interpolationOnly) {
    InitSource(src, srcIndex, dstWidth, (uint32)src->GetHeight((int)srcIndex));
    rsnode::Setup s;
    if (!rsnode::MakeSetup(s, src, srcIndex, dstWidth, mSourceWidth, offset, step, interpolationOnly))
        return false;

    // With offset 0 and step 1/2 a two-tap kernel starts at -32768 and advances by 32768, so its
    // phase only alternates between one half and zero. Any other offset, step or type goes through
    // the table search.
    if (mode == nsKQPixmap::kFilterLinear && s.cutoff == 1.0 && s.step16 == 32768 && s.type == nsKQPixmapToken::kType_B8 &&
        s.offset16 == 0)
        mpStage = new KQResamplerRowStageSeparableLinear8_phaseZeroStepHalf;
    else
        mpStage = rsnode::CreateStage(rsnode::kRowFactories, s.type, mode, s.cutoff, param);
    if (!mpStage)
        return false;

    // The first tap depends on the stage's own window size, so the stage has to exist before
    // FirstTap is called.
    mKernelWidth = mpStage->GetWindowSize();
    mBytesPerPixel = s.bytesPerPixel;
    // A horizontal pass reads nothing but source row y.
    src->AddWindowRequest(0, 0);

    sint32 u0;
    if (!rsnode::FirstTap(u0, s, mKernelWidth))
        return false;
    mbMirrored = s.step16 < 0;
    // Regions and stages work on increasing positions only. For 4 pixels at offset 3.5 and step -1
    // with 2 taps, u0 is 3.0 and the last position 0.0, so the axis runs from 0.0 with step +1 and
    // Compute reverses the result.
    if (mbMirrored) {
        // The same taps in increasing order: the last pixel's position, the step turned round.
        const sint64 last = (sint64)u0 + (sint64)((sint32)dstWidth - 1) * s.step16;
        if (last < INT32_MIN)
            return false;
        mAxis.Init(-s.step16);
        // With a width of 0, last lies one step beyond u0 and might not fit the cast, so u0 is
        // passed instead. For any other width last is at most u0.
        mAxis.Compute((sint32)dstWidth, dstWidth ? (sint32)last : u0, mSourceWidth, mKernelWidth);
    } else {
        mAxis.Init(s.step16);
        mAxis.Compute((sint32)dstWidth, u0, mSourceWidth, mKernelWidth);
    }
    return true;
}

void KQPixmapGenResampleRow::Start() {
    mpSource->Start();
    StartWindow((size_t)mBytesPerPixel * mWidth, 1);
    // Enough for the largest padded row, the dual clip one, with 2 * kw + w - 2 pixels where the
    // source is narrower than the kernel: 6 taps over 4 pixels need 14 of the 18 provided. The
    // clip regions need 2 * kw - 1. The size is rounded up to a multiple of 16 bytes.
    const size_t edgeBytes = ((size_t)3 * (size_t)mKernelWidth * (size_t)mBytesPerPixel + 15) & ~(size_t)15;
    if (mEdgeBuffer.size() != edgeBytes)
        mEdgeBuffer.resize(edgeBytes);
    if (mbMirrored && mMirrorRow.size() < (size_t)mBytesPerPixel * mWidth)
        mMirrorRow.resize((size_t)mBytesPerPixel * mWidth);
}

// The stage writes from left to right only, so a mirrored row goes to the scratch row first and is
// then copied out pixel by pixel from its end. Whole pixels are moved, which keeps the byte order
// inside each one.
void KQPixmapGenResampleRow::Compute(void* dst, sint32 y) {
    const uint8* s = (const uint8*)SourceRow(y);
    if (!mbMirrored) {
        ComputeForward((uint8*)dst, s);
        return;
    }
    ComputeForward(mMirrorRow.data(), s);
    const size_t bpp = (size_t)mBytesPerPixel;
    uint8* d = (uint8*)dst;
    const uint8* m = mMirrorRow.data() + bpp * mWidth;
    for (uint32 i = 0; i < mWidth; ++i) {
        m -= bpp;
        memcpy(d + bpp * i, m, bpp);
    }
}

// Emits the regions from left to right, with d advancing past each one. Together the region counts
// must cover exactly the row width, or output would be left unwritten or overrun.
void KQPixmapGenResampleRow::ComputeForward(uint8* d, const uint8* s) {
    const sint32 bpp = mBytesPerPixel;
    const sint32 w = mSourceWidth;
    const sint32 kw = mKernelWidth;
    const uint32 step = (uint32)mAxis.dudx;
    const uint8* first = s;
    const uint8* last = s + (size_t)(w - 1) * (size_t)bpp;
    uint8* buffer = mEdgeBuffer.data();
    // Unsigned, so that positions left of the source and the sums below wrap with a defined result
    // instead of overflowing.
    uint32 u = (uint32)mAxis.u;

    d = rsnode::RepeatPixel(d, first, mAxis.leadCopyCount, bpp);

    if (mAxis.dualClipCount > 0) {
        // The whole row between kernels' worth of its edge pixels.
        uint8* e = rsnode::RepeatPixel(buffer, first, kw, bpp);
        // The last of the kw leading copies stands for source pixel 0, so copying resumes at pixel
        // 1 and stops before the last pixel, which the trailing copies supply. A source of one
        // pixel has no such middle and needs just 2 * kw - 1 copies.
        if (w > 1) {
            e = rsnode::CopyPixels(e, s + bpp, w - 2, bpp);
            rsnode::RepeatPixel(e, last, kw, bpp);
        } else {
            rsnode::RepeatPixel(e, first, kw - 1, bpp);
        }
        // Source pixel 0 lies at buffer index kw - 1, hence the shift of the position by that many
        // pixels.
        mpStage->Process(d, buffer, (uint32)mAxis.dualClipCount, u + (uint32)(kw - 1) * 65536u, step);
        d += (size_t)mAxis.dualClipCount * (size_t)bpp;
    } else {
        if (mAxis.leadClipCount > 0) {
            // With 4 taps the buffer holds pixels 0 0 0 0 1 2 3. Tap 0 at source index -2 moves to
            // buffer index 1 and reads 0 0 0 1, just what clamped indices would give.
            uint8* e = rsnode::RepeatPixel(buffer, first, kw, bpp);
            rsnode::CopyPixels(e, s + bpp, kw - 1, bpp);
            mpStage->Process(d, buffer, (uint32)mAxis.leadClipCount, u + (uint32)(kw - 1) * 65536u, step);
            d += (size_t)mAxis.leadClipCount * (size_t)bpp;
            // The next region continues from here, so the position must advance by exactly the
            // pixels written.
            u += (uint32)mAxis.leadClipCount * step;
        }
        if (mAxis.activeCount > 0) {
            // No tap leaves the row here, so the stage reads the source directly without a copy.
            mpStage->Process(d, s, (uint32)mAxis.activeCount, u, step);
            d += (size_t)mAxis.activeCount * (size_t)bpp;
            u += (uint32)mAxis.activeCount * step;
        }
        if (mAxis.trailClipCount > 0) {
            // Buffer index 0 stands for source pixel w - kw + 1, which the position below
            // subtracts. For w = 10 and 4 taps the buffer holds 7 8 9 9 9 9 9; tap 0 at pixel 8
            // moves to index 1 and reads 8 9 9 9.
            uint8* e = rsnode::CopyPixels(buffer, s + (size_t)(w - kw + 1) * (size_t)bpp, kw - 1, bpp);
            rsnode::RepeatPixel(e, last, kw, bpp);
            mpStage->Process(d, buffer, (uint32)mAxis.trailClipCount, u - (uint32)(w - kw + 1) * 65536u, step);
            d += (size_t)mAxis.trailClipCount * (size_t)bpp;
        }
    }

    rsnode::RepeatPixel(d, last, mAxis.trailCopyCount, bpp);
}

///////////////////////////////////////////////////////////////////////////////

bool KQPixmapGenResampleCol::Init(IKQPixmapGen* src, uint32 srcIndex, uint32 dstHeight, float offset, float step,
                                  nsKQPixmap::FilterMode mode, float param, bool interpolationOnly) {
    InitSource(src, srcIndex, (uint32)src->GetWidth((int)srcIndex), dstHeight);
    rsnode::Setup s;
    // The pixel size is tested explicitly because a missing stage is no error here, and row copies
    // need a valid size.
    if (!rsnode::MakeSetup(s, src, srcIndex, dstHeight, mSourceHeight, offset, step, interpolationOnly) ||
        !s.bytesPerPixel)
        return false;

    mpStage = rsnode::CreateStage(rsnode::kColFactories, s.type, mode, s.cutoff, param);
    // With a width of 1, FirstTap returns the offset itself, so the integer part of a position is
    // the row that contains the centre: offset 0.5 and step 2 select rows 0, 2, 4.
    mKernelWidth = mpStage ? mpStage->GetWindowSize() : 1;
    mBytesPerPixel = s.bytesPerPixel;
    mRowPointers.resize((size_t)mKernelWidth);
    // Half the kernel, rounded up, on both sides: 1 for a single row, 2 for 4 taps, 3 for 6.
    const int reach = (mKernelWidth + 1) / 2;
    src->AddWindowRequest(-reach, reach);

    if (!rsnode::FirstTap(mU0, s, mKernelWidth))
        return false;
    mbMirrored = s.step16 < 0;
    // A mirrored pass sets only the step; its regions are not computed, and Compute works from mU0
    // instead.
    mAxis.Init(s.step16);
    if (!mbMirrored)
        mAxis.Compute((sint32)dstHeight, mU0, mSourceHeight, mKernelWidth);
    return true;
}

void KQPixmapGenResampleCol::Start() {
    // Needed by StartWindow below and by each row copy.
    mRowBytes = mBytesPerPixel * (sint32)mWidth;
    mpSource->Start();
    StartWindow((size_t)mRowBytes, 1);
}

void KQPixmapGenResampleCol::CopySourceRow(void* dst, sint32 row) {
    // Point passes reach this with unclamped positions, so rows outside the source repeat the
    // nearest edge row.
    row = row < 0 ? 0 : row >= mSourceHeight ? mSourceHeight - 1 : row;
    memcpy(dst, SourceRow(row), (size_t)mRowBytes);
}

void KQPixmapGenResampleCol::Filter(void* dst, sint32 pos) {
    // The arithmetic shift rounds down, so -32768 belongs to row -1 and not to row 0.
    const sint32 top = pos >> 16;
    if (!mpStage) {
        CopySourceRow(dst, top);
        return;
    }
    for (sint32 i = 0; i < mKernelWidth; ++i) {
        const sint32 row = top + i;
        // Taps beyond an edge share the pointer of the edge row. All the pointers are used
        // together by one Process call, so the source window must keep these rows available at the
        // same time.
        mRowPointers[(size_t)i] = SourceRow(row < 0 ? 0 : row >= mSourceHeight ? mSourceHeight - 1 : row);
    }
    mpStage->Process(dst, mRowPointers.data(), mWidth, pos);
}

// In the copy regions every tap would land on the same edge row, so that row is copied without
// filtering. With 2 leading copies and 7 filtered rows, y = 0 and 1 copy the first row, 2 to 8 are
// filtered and 9 onwards copy the last.
void KQPixmapGenResampleCol::Compute(void* dst, sint32 y) {
    if (mbMirrored) {
        Filter(dst, (sint32)((uint32)mU0 + (uint32)y * (uint32)mAxis.dudx));
        return;
    }
    const sint32 i = y - mAxis.leadCopyCount;
    if (i < 0)
        CopySourceRow(dst, 0);
    else if (i >= mAxis.leadClipCount + mAxis.activeCount + mAxis.trailClipCount + mAxis.dualClipCount)
        CopySourceRow(dst, mSourceHeight - 1);
    else
        Filter(dst, (sint32)((uint32)i * (uint32)mAxis.dudx + (uint32)mAxis.u));
}

///////////////////////////////////////////////////////////////////////////////

void KQPixmapGenResampleFixed::InitFixed(IKQPixmapGen* src, uint32 srcIndex, uint32 w, uint32 h, int minDY, int maxDY) {
    // Sizes are fixed by the derived class, and minDY..maxDY is the range of source rows it asks
    // for around the current one.
    InitSource(src, srcIndex, w, h);
    src->AddWindowRequest(minDY, maxDY);
}

void KQPixmapGenResampleFixed::Start() {
    mpSource->Start();
    // One byte per pixel, so the width is also the row size in bytes.
    StartWindow(mWidth, 1);
}

void KQPixmapGenResampleRow_d2_p0_lin_u8::Init(IKQPixmapGen* src, uint32 srcIndex) {
    const uint32 w = (uint32)src->GetWidth((int)srcIndex);
    // Rounding up keeps an odd last pixel: 5 source pixels give 3.
    InitFixed(src, srcIndex, (w + 1) / 2, (uint32)src->GetHeight((int)srcIndex), 0, 0);
}

void KQPixmapGenResampleRow_d2_p0_lin_u8::Compute(void* dst, sint32 y) {
    // The compressing utilities take the source width as their count, whereas the expanding ones
    // below take the destination width.
    nsKQPixmapSpanUtils::horiz_compress2x_coaligned((uint8*)dst, (const uint8*)SourceRow(y), mSourceWidth);
}

void KQPixmapGenResampleRow_d4_p0_lin_u8::Init(IKQPixmapGen* src, uint32 srcIndex) {
    const uint32 w = (uint32)src->GetWidth((int)srcIndex);
    InitFixed(src, srcIndex, (w + 3) / 4, (uint32)src->GetHeight((int)srcIndex), 0, 0);
}

void KQPixmapGenResampleRow_d4_p0_lin_u8::Compute(void* dst, sint32 y) {
    nsKQPixmapSpanUtils::horiz_compress4x_coaligned((uint8*)dst, (const uint8*)SourceRow(y), mSourceWidth);
}

void KQPixmapGenResampleRow_x2_p0_lin_u8::Init(IKQPixmapGen* src, uint32 srcIndex) {
    const uint32 w = (uint32)src->GetWidth((int)srcIndex);
    // In the row classes x enlarges and d reduces; in the column classes further down it is the
    // other way round.
    InitFixed(src, srcIndex, 2 * w, (uint32)src->GetHeight((int)srcIndex), 0, 0);
}

void KQPixmapGenResampleRow_x2_p0_lin_u8::Compute(void* dst, sint32 y) {
    nsKQPixmapSpanUtils::horiz_expand2x_coaligned((uint8*)dst, (const uint8*)SourceRow(y), (int)mWidth);
}

void KQPixmapGenResampleRow_x4_p0_lin_u8::Init(IKQPixmapGen* src, uint32 srcIndex) {
    const uint32 w = (uint32)src->GetWidth((int)srcIndex);
    InitFixed(src, srcIndex, 4 * w, (uint32)src->GetHeight((int)srcIndex), 0, 0);
}

void KQPixmapGenResampleRow_x4_p0_lin_u8::Compute(void* dst, sint32 y) {
    nsKQPixmapSpanUtils::horiz_expand4x_coaligned((uint8*)dst, (const uint8*)SourceRow(y), (int)mWidth);
}

void KQPixmapGenResampleCol_x2_phalf_lin_u8::Init(IKQPixmapGen* src, uint32 srcIndex) {
    const uint32 h = (uint32)src->GetHeight((int)srcIndex);
    InitFixed(src, srcIndex, (uint32)src->GetWidth((int)srcIndex), (h + 1) / 2, -2, 2);
}

void KQPixmapGenResampleCol_x2_phalf_lin_u8::Compute(void* dst, sint32 y) {
    const uint8* rows[4];
    // The four rows are 2y - 1 to 2y + 2, centred on the boundary between rows 2y and 2y + 1. For
    // y = 0 the first would be -1, so row 0 is used twice: 0 0 1 2.
    rows[0] = (const uint8*)SourceRow(y > 0 ? 2 * y - 1 : 0);
    for (int i = 1; i < 4; ++i)
        rows[i] = (const uint8*)SourceRow(2 * y + i - 1);
    nsKQPixmapSpanUtils::vert_compress2x_centered((uint8*)dst, rows, (int)mWidth, 0);
}

void KQPixmapGenResampleCol_x4_p1half_lin_u8::Init(IKQPixmapGen* src, uint32 srcIndex) {
    const uint32 h = (uint32)src->GetHeight((int)srcIndex);
    // An output row exists only if its centre, 4y + 2, lies inside the source or on its lower
    // edge: height 5 gives 1 row and height 6 gives 2.
    InitFixed(src, srcIndex, (uint32)src->GetWidth((int)srcIndex), (h + 2) / 4, -4, 4);
}

void KQPixmapGenResampleCol_x4_p1half_lin_u8::Compute(void* dst, sint32 y) {
    const uint8* rows[8];
    // Eight rows from 4y - 2 to 4y + 5: y = 1 reads 2 to 9, and y = 0 reads 0 0 0 1 2 3 4 5
    // because the first two indices would be negative.
    rows[0] = (const uint8*)SourceRow(y < 1 ? 0 : 4 * y - 2);
    rows[1] = (const uint8*)SourceRow(y < 1 ? 0 : 4 * y - 1);
    for (int i = 2; i < 8; ++i)
        rows[i] = (const uint8*)SourceRow(4 * y + i - 2);
    nsKQPixmapSpanUtils::vert_compress4x_centered((uint8*)dst, rows, (int)mWidth, 0);
}

void KQPixmapGenResampleCol_d2_pnqrtr_lin_u8::Init(IKQPixmapGen* src, uint32 srcIndex) {
    const uint32 h = (uint32)src->GetHeight((int)srcIndex);
    InitFixed(src, srcIndex, (uint32)src->GetWidth((int)srcIndex), 2 * h, -1, 1);
}

void KQPixmapGenResampleCol_d2_pnqrtr_lin_u8::Compute(void* dst, sint32 y) {
    // Rows 1 and 2 both lie between source rows 0 and 1. The last argument tells them apart: 0 for
    // odd y and 128 for even y.
    const sint32 b = (y - 1) >> 1;
    const uint8* rows[2] = {(const uint8*)SourceRow(b), (const uint8*)SourceRow(b + 1)};
    nsKQPixmapSpanUtils::vert_expand2x_centered((uint8*)dst, rows, (int)mWidth, (uint8)(~(uint32)y << 7));
}

void KQPixmapGenResampleCol_d4_pn38_lin_u8::Init(IKQPixmapGen* src, uint32 srcIndex) {
    const uint32 h = (uint32)src->GetHeight((int)srcIndex);
    InitFixed(src, srcIndex, (uint32)src->GetWidth((int)srcIndex), 4 * h, -1, 1);
}

void KQPixmapGenResampleCol_d4_pn38_lin_u8::Compute(void* dst, sint32 y) {
    // Output rows 2 to 5 share source rows 0 and 1, with last arguments 0, 64, 128 and 192; row 6
    // moves on to rows 1 and 2 and starts at 0 again. The cast to unsigned keeps the shift defined
    // for y below 2.
    const sint32 b = (y - 2) >> 2;
    const uint8* rows[2] = {(const uint8*)SourceRow(b), (const uint8*)SourceRow(b + 1)};
    nsKQPixmapSpanUtils::vert_expand4x_centered((uint8*)dst, rows, (int)mWidth, (uint8)((uint32)(y - 2) << 6));
}
