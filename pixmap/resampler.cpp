/*
 * Scales a rectangle of one image into a rectangle of another of the same format. Init maps each
 * axis to a clipped destination span with a source offset and step, then builds one blitter for
 * the luma plane or packed pixels and, for planar formats, a second for chroma. Filter and
 * linear-light settings are read while the blitters are built, so they must be set before Init.
 * Process only runs the finished blitters on the stored rectangles, using the chroma one for both
 * chroma planes.
 */
#include <pixmap/resampler.h>

#include <pixmap/pixmaptoken.h>
#include <pixmap/uberblittergen.h>

#include <cmath>

namespace {
namespace pxresample {

// Planes are scaled independently without colour conversion, so the 709 and FR variants need no
// handling of their own.
bool IsAccepted(int format) {
    switch (format) {
        case kKQPixmapFormat_XRGB8888:
        case kKQPixmapFormat_Y8:
        case kKQPixmapFormat_I8:
        case kKQPixmapFormat_YUV444:
        case kKQPixmapFormat_YUV422:
        case kKQPixmapFormat_YUV420:
        case kKQPixmapFormat_YUV444_709:
        case kKQPixmapFormat_YUV444_FR:
        case kKQPixmapFormat_YUV444_709_FR: return true;
        default: return false;
    }
}

// One axis of the rectangle mapping: the destination span lo .. hi (clipped to 0 .. size) and the
// source positions on the same sides.
struct Axis {
    // srcLo is the source position that belongs to clipLo, and step is in source units per
    // destination pixel, negative when mirrored.
    float clipLo, clipHi, srcLo, step;
};

Axis MapAxis(float dLo, float dHi, float sLo, float sHi, uint32 size) {
    float lo = dLo, hi = dHi, srcLo = sLo, srcHi = sHi;
    if (lo > hi) {
        lo = dHi;
        hi = dLo;
        srcLo = sHi;
        srcHi = sLo;
    }
    const float step = (srcHi - srcLo) / (hi - lo);
    float clipLo = lo;
    if (lo < 0) {
        srcLo = srcLo - lo * step;
        clipLo = 0;
    }
    const float clipHi = hi < (float)size ? hi : (float)size;
    return {clipLo, clipHi, srcLo, step};
}

// Index of the first pixel whose centre is at or beyond v. Used for both edges, it covers the
// pixels with centres inside the span: 0.4..3.6 gives 0 to 4 exclusive, and rectangles that share
// an edge never both claim a pixel.
inline int CeilHalf(float v) { return (int)std::ceil(v - 0.5f); }

// Divides by a power of two and rounds up, because shifting a negative number rounds down: for 5
// and shift 1, -5 >> 1 is -3, giving 3.
uint32 ChromaSize(uint32 n, sint32 shift) { return (uint32)-(-(sint32)n >> shift); }

}  // namespace pxresample
}  // namespace

KQPixmapResampler::KQPixmapResampler() = default;

KQPixmapResampler::~KQPixmapResampler() { Shutdown(); }

void KQPixmapResampler::Shutdown() {
    mpLumaBlitter.reset();
    mpChromaBlitter.reset();
}

bool KQPixmapResampler::Init(uint32 dstWidth, uint32 dstHeight, int format, uint32 srcWidth, uint32 srcHeight,
                             int srcFormat) {
    return Init(KQRect<float>(0, 0, (float)dstWidth, (float)dstHeight), dstWidth, dstHeight, format,
                KQRect<float>(0, 0, (float)srcWidth, (float)srcHeight), srcWidth, srcHeight, srcFormat);
}

bool KQPixmapResampler::Init(const KQRect<float>& dstRect, uint32 dstWidth, uint32 dstHeight, int format,
                             const KQRect<float>& srcRect, uint32 srcWidth, uint32 srcHeight, int srcFormat) {
    using namespace pxresample;
    // Done before any check, so a failed Init leaves no blitter from an earlier setup and Process
    // does nothing.
    Shutdown();
    if (format != srcFormat || !IsAccepted(format))
        return false;

    const Axis ax = MapAxis(dstRect.left, dstRect.right, srcRect.left, srcRect.right, dstWidth);
    const Axis ay = MapAxis(dstRect.top, dstRect.bottom, srcRect.top, srcRect.bottom, dstHeight);
    mLumaRect = KQRect<int>(CeilHalf(ax.clipLo), CeilHalf(ay.clipLo), CeilHalf(ax.clipHi), CeilHalf(ay.clipHi));
    // Source position of the centre of the first covered pixel, not of the span's edge: a
    // full-frame 2:1 reduction gives 0.5 * 2 = 1.
    const float xOffset = ((float)mLumaRect.left + 0.5f - ax.clipLo) * ax.step + ax.srcLo;
    const float yOffset = ((float)mLumaRect.top + 0.5f - ay.clipLo) * ay.step + ay.srcLo;
    // A span clipped away entirely can end before it starts; the test keeps the difference from
    // wrapping to a huge unsigned size.
    const uint32 lumaW = mLumaRect.right > mLumaRect.left ? (uint32)(mLumaRect.right - mLumaRect.left) : 0;
    const uint32 lumaH = mLumaRect.bottom > mLumaRect.top ? (uint32)(mLumaRect.bottom - mLumaRect.top) : 0;

    const KQPixmapFormatInfo& info = KQPixmapGetInfo(format);
    const uint32 planeToken = nsKQPixmapToken::kType_B8;
    if (info.chromaPlanes) {
        const sint32 sx = info.chromaWidthShift, sy = info.chromaHeightShift;
        const float dx = (float)(1 << sx), dy = (float)(1 << sy);
        // 4:2:2 and 4:2:0 chroma sits on the even luma columns.
        const float bias = sx ? 0.25f : 0.0f;
        // Destination and source are divided by the same factor, so the luma step holds for chroma
        // too. With horizontal subsampling and a 2:1 reduction from 0, both starts are 0.25 and
        // the offset is (0.5 - 0.25) * 2 + 0.25 = 0.75; without the bias it would be 1.
        const float cLoX = ax.clipLo / dx + bias, cHiX = ax.clipHi / dx + bias, cSrcX = ax.srcLo / dx + bias;
        const float cLoY = ay.clipLo / dy, cHiY = ay.clipHi / dy, cSrcY = ay.srcLo / dy;
        mChromaRect = KQRect<int>(CeilHalf(cLoX), CeilHalf(cLoY), CeilHalf(cHiX), CeilHalf(cHiY));
        const float cxOffset = ((float)mChromaRect.left + 0.5f - cLoX) * ax.step + cSrcX;
        const float cyOffset = ((float)mChromaRect.top + 0.5f - cLoY) * ay.step + cSrcY;
        const uint32 cw = ChromaSize(srcWidth, sx), ch = ChromaSize(srcHeight, sy);

        KQPixmapUberBlitterGenerator chroma;
        chroma.ldsrc(0, 0, 0, 0, cw, ch, planeToken, cw);
        ApplyFilters(chroma, mChromaRect.right > mChromaRect.left ? (uint32)(mChromaRect.right - mChromaRect.left) : 0,
                     mChromaRect.bottom > mChromaRect.top ? (uint32)(mChromaRect.bottom - mChromaRect.top) : 0,
                     cxOffset, cyOffset, ax.step, ay.step);
        mpChromaBlitter = chroma.create();
        if (!mpChromaBlitter)
            return false;
    }

    KQPixmapUberBlitterGenerator luma;
    if (format == kKQPixmapFormat_XRGB8888) {
        luma.ldsrc(0, 0, 0, 0, srcWidth, srcHeight, KQPixmapGetFormatTokenFromFormat(format), srcWidth * 4);
        // Filtering happens between the two conversions, so weights apply to linear values. Planar
        // formats ignore the setting.
        if (mbLinearLight)
            luma.conv_8888_to_X32F_linear();
        ApplyFilters(luma, lumaW, lumaH, xOffset, yOffset, ax.step, ay.step);
        if (mbLinearLight)
            luma.conv_X32F_linear_to_8888();
    } else {
        luma.ldsrc(0, 0, 0, 0, srcWidth, srcHeight, planeToken, srcWidth);
        ApplyFilters(luma, lumaW, lumaH, xOffset, yOffset, ax.step, ay.step);
    }
    mpLumaBlitter = luma.create();
    if (!mpLumaBlitter) {
        // Keeps the two blitters together: after a failure neither exists.
        mpChromaBlitter.reset();
        return false;
    }
    return true;
}

// Adds the horizontal pass before the vertical one. Lanczos and sharp-linear are not passed the
// interpolation-only flag, and a mode outside the five adds nothing for its axis.
void KQPixmapResampler::ApplyFilters(KQPixmapUberBlitterGenerator& gen, uint32 w, uint32 h, float xOffset,
                                     float yOffset, float xStep, float yStep) {
    switch (mFilterH) {
        case kFilterPoint: gen.pointh(xOffset, xStep, w); break;
        case kFilterLinear: gen.linearh(xOffset, xStep, w, mbInterpolationOnly); break;
        case kFilterCubic: gen.cubich(xOffset, xStep, w, (float)mSplineFactor, mbInterpolationOnly); break;
        case kFilterLanczos3: gen.lanczos3h(xOffset, xStep, w); break;
        case kFilterSharpLinear: gen.sharplinearh(xOffset, xStep, w, mSharpnessX); break;
    }
    switch (mFilterV) {
        case kFilterPoint: gen.pointv(yOffset, yStep, h); break;
        case kFilterLinear: gen.linearv(yOffset, yStep, h, mbInterpolationOnly); break;
        case kFilterCubic: gen.cubicv(yOffset, yStep, h, (float)mSplineFactor, mbInterpolationOnly); break;
        case kFilterLanczos3: gen.lanczos3v(yOffset, yStep, h); break;
        case kFilterSharpLinear: gen.sharplinearv(yOffset, yStep, h, mSharpnessY); break;
    }
}

void KQPixmapResampler::Process(const KQPixmap& dst, const KQPixmap& src) {
    if (!mpLumaBlitter || !pxresample::IsAccepted(dst.format))
        return;
    mpLumaBlitter->Blit(dst, &mLumaRect, src);
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(dst.format);
    if (!info.chromaPlanes || !mpChromaBlitter)
        return;
    // Presents one chroma plane as a Y8 image of its own. The size is rounded up by the same
    // ChromaSize that Init used for the source planes, so the two agree for odd widths and
    // heights.
    const auto view = [&info](const KQPixmap& px, void* data, ptrdiff_t pitch) {
        return KQPixmap{data,
                        nullptr,
                        (sint32)pxresample::ChromaSize((uint32)px.width, info.chromaWidthShift),
                        (sint32)pxresample::ChromaSize((uint32)px.height, info.chromaHeightShift),
                        pitch,
                        kKQPixmapFormat_Y8,
                        nullptr,
                        0,
                        nullptr,
                        0};
    };
    mpChromaBlitter->Blit(view(dst, dst.data2, dst.pitch2), &mChromaRect, view(src, src.data2, src.pitch2));
    mpChromaBlitter->Blit(view(dst, dst.data3, dst.pitch3), &mChromaRect, view(src, src.data3, src.pitch3));
}

// The caller owns the returned object.
IKQPixmapResampler* KQCreatePixmapResampler() { return new KQPixmapResampler; }

bool KQPixmapResample(const KQPixmap& dst, const KQPixmap& src, nsKQPixmap::FilterMode mode) {
    KQPixmapResampler r;
    // Has to come before Init, which builds the chosen filters into the blitters.
    r.SetFilters(mode, mode, false);
    if (!r.Init((uint32)dst.width, (uint32)dst.height, dst.format, (uint32)src.width, (uint32)src.height, src.format))
        return false;
    r.Process(dst, src);
    return true;
}
