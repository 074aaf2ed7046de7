// Resampling nodes of the conversion pipeline: a row node scales along x and a column node along
// y, for any ratio, offset and filter, on byte samples, XRGB8888 pixels, floats and four-float
// pixels; eight fixed-ratio nodes do the exact 2:1, 4:1, 1:2 and 1:4 linear cases of byte planes
// with the span utilities (pixmap/spanutils.h).
//
// Positions are continuous: source pixel i covers i .. i + 1. An operation is given offset, the
// source position of the centre of destination pixel 0, and step, source units per destination
// pixel; a negative step mirrors. Every output pixel equals the filter applied with its tap
// indices clamped to the source.
#pragma once

#include <pixmap/pixmapgen.h>
#include <pixmap/resamplefilter.h>
#include <pixmap/resamplestage.h>

#include <base/refcount.h>

namespace nsKQPixmap {

enum FilterMode : uint32 {
    kFilterPoint = 0,
    kFilterLinear = 1,
    kFilterCubic = 2,
    kFilterLanczos3 = 3,
    kFilterSharpLinear = 4,
};

}  // namespace nsKQPixmap

// Width becomes the destination width; the height stays the source's.
class KQPixmapGenResampleRow final : public KQPixmapGenWindowBasedOneSource {
public:
    // param: the spline parameter A of the cubic, the sharpness of sharp-linear, else unused. A
    // pass that shrinks widens its kernel by the ratio unless interpolationOnly is set. False
    // when no stage serves the mode and pixel type (point filtering of floats, pixel types other
    // than bytes, XRGB8888 and floats), or when a size, offset or step is out of range (sizes up
    // to 32,767, offsets and steps below 32,768 in magnitude).
    bool Init(IKQPixmapGen* src, uint32 srcIndex, uint32 dstWidth, float offset, float step,
              nsKQPixmap::FilterMode mode, float param, bool interpolationOnly);
    void Start() override;
    void Compute(void* dst, sint32 y) override;

    const IKQResamplerSeparableRowStage* GetStage() const { return mpStage.get(); }
    sint32 GetKernelWidth() const { return mKernelWidth; }
    const KQResamplerAxis& GetAxis() const { return mAxis; }

private:
    // The span in increasing source order into dst.
    void ComputeForward(uint8* dst, const uint8* src);

    kqautoptr<IKQResamplerSeparableRowStage> mpStage;
    sint32 mKernelWidth = 0;
    sint32 mBytesPerPixel = 0;
    KQResamplerAxis mAxis;
    kqfastvector<uint8, kqaligned_alloc> mEdgeBuffer;
    // A mirrored pass computes its span forwards here and writes it reversed.
    bool mbMirrored = false;
    kqfastvector<uint8, kqaligned_alloc> mMirrorRow;
};

// The width stays the source's; height becomes the destination height. Without a stage (point
// mode, or a mode above the known ones) the nearest source row is copied.
class KQPixmapGenResampleCol final : public KQPixmapGenWindowBasedOneSource {
public:
    // As the row node; false only for an unknown pixel type or values out of range.
    bool Init(IKQPixmapGen* src, uint32 srcIndex, uint32 dstHeight, float offset, float step,
              nsKQPixmap::FilterMode mode, float param, bool interpolationOnly);
    void Start() override;
    void Compute(void* dst, sint32 y) override;

    const IKQResamplerSeparableColStage* GetStage() const { return mpStage.get(); }
    sint32 GetKernelWidth() const { return mKernelWidth; }
    const KQResamplerAxis& GetAxis() const { return mAxis; }

private:
    void CopySourceRow(void* dst, sint32 row);
    // The filter at the 16.16 position of tap 0, row indices clamped.
    void Filter(void* dst, sint32 pos);

    kqautoptr<IKQResamplerSeparableColStage> mpStage;
    sint32 mKernelWidth = 1;
    sint32 mBytesPerPixel = 0;
    sint32 mRowBytes = 0;
    KQResamplerAxis mAxis;
    kqfastvector<const void*> mRowPointers;
    // Mirrored passes filter every row at u0 + y * step.
    bool mbMirrored = false;
    sint32 mU0 = 0;
};

// Fixed-ratio linear nodes on byte planes; each sizes itself from its source and asks the
// source for the rows it reads.
class KQPixmapGenResampleFixed : public KQPixmapGenWindowBasedOneSource {
public:
    void Start() override;

protected:
    void InitFixed(IKQPixmapGen* src, uint32 srcIndex, uint32 w, uint32 h, int minDY, int maxDY);
};

#define QV_PIXMAP_GEN_RESAMPLE_FIXED(name)                                 \
    class name final : public KQPixmapGenResampleFixed {                   \
    public:                                                                \
        void Init(IKQPixmapGen* src, uint32 srcIndex);                     \
        void Compute(void* dst, sint32 y) override;                        \
    }

// Offset 0.5 and step 2 across: width (w + 1) / 2.
QV_PIXMAP_GEN_RESAMPLE_FIXED(KQPixmapGenResampleRow_d2_p0_lin_u8);
// Offset 0.5 and step 4 across: width (w + 3) / 4.
QV_PIXMAP_GEN_RESAMPLE_FIXED(KQPixmapGenResampleRow_d4_p0_lin_u8);
// Offset 0.5 and step 1/2 across: width 2w.
QV_PIXMAP_GEN_RESAMPLE_FIXED(KQPixmapGenResampleRow_x2_p0_lin_u8);
// Offset 0.5 and step 1/4 across: width 4w.
QV_PIXMAP_GEN_RESAMPLE_FIXED(KQPixmapGenResampleRow_x4_p0_lin_u8);
// Offset 1 and step 2 down: height (h + 1) / 2.
QV_PIXMAP_GEN_RESAMPLE_FIXED(KQPixmapGenResampleCol_x2_phalf_lin_u8);
// Offset 2 and step 4 down: height (h + 2) / 4.
QV_PIXMAP_GEN_RESAMPLE_FIXED(KQPixmapGenResampleCol_x4_p1half_lin_u8);
// Offset 1/4 and step 1/2 down: height 2h.
QV_PIXMAP_GEN_RESAMPLE_FIXED(KQPixmapGenResampleCol_d2_pnqrtr_lin_u8);
// Offset 1/8 and step 1/4 down: height 4h.
QV_PIXMAP_GEN_RESAMPLE_FIXED(KQPixmapGenResampleCol_d4_pn38_lin_u8);

#undef QV_PIXMAP_GEN_RESAMPLE_FIXED
