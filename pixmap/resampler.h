// The pixmap resampler: scales a rectangle of one pixmap into a rectangle of another of the same
// format, with a filter chosen for each axis. Init maps the rectangles onto each other, clips the
// destination and builds one pipeline blitter per plane kind (a horizontal then a vertical
// resampling node); Process runs them on pixmaps of the sizes given to Init.
//
// Formats: XRGB8888, Y8, I8, YUV444, YUV422, YUV420, YUV444_709, YUV444_FR and YUV444_709_FR. A
// destination rectangle given right to left (or bottom to top) mirrors the image.
#pragma once

#include <pixmap/pixmap.h>
#include <pixmap/resamplenode.h>

#include <base/rect.h>
#include <base/refcount.h>

class IKQPixmapBlitter;
class KQPixmapUberBlitterGenerator;

class IKQPixmapResampler {
public:
    using FilterMode = nsKQPixmap::FilterMode;
    static constexpr FilterMode kFilterPoint = nsKQPixmap::kFilterPoint;
    static constexpr FilterMode kFilterLinear = nsKQPixmap::kFilterLinear;
    static constexpr FilterMode kFilterCubic = nsKQPixmap::kFilterCubic;
    static constexpr FilterMode kFilterLanczos3 = nsKQPixmap::kFilterLanczos3;
    static constexpr FilterMode kFilterSharpLinear = nsKQPixmap::kFilterSharpLinear;

    virtual ~IKQPixmapResampler() = default;

    // The setters take effect at the next Init.
    virtual void SetSplineFactor(double A) = 0;
    virtual void SetSharpnessFactors(float sharpnessX, float sharpnessY) = 0;
    // interpolationOnly keeps linear and cubic kernels at full sharpness when shrinking.
    virtual void SetFilters(FilterMode horizontal, FilterMode vertical, bool interpolationOnly) = 0;
    // Filters XRGB8888 in linear light.
    virtual void SetLinear(bool linearLight) = 0;

    // Whole images. False, with no blitter left, for unsupported or different formats or when a
    // filter cannot serve the pixels (point filtering in linear light).
    virtual bool Init(uint32 dstWidth, uint32 dstHeight, int format, uint32 srcWidth, uint32 srcHeight,
                      int srcFormat) = 0;
    virtual bool Init(const KQRect<float>& dstRect, uint32 dstWidth, uint32 dstHeight, int format,
                      const KQRect<float>& srcRect, uint32 srcWidth, uint32 srcHeight, int srcFormat) = 0;
    virtual void Shutdown() = 0;
    // Pixels of dst outside the destination rectangle are left as they were.
    virtual void Process(const KQPixmap& dst, const KQPixmap& src) = 0;
};

class KQPixmapResampler final : public IKQPixmapResampler {
public:
    KQPixmapResampler();
    ~KQPixmapResampler() override;

    void SetSplineFactor(double A) override { mSplineFactor = A; }
    void SetSharpnessFactors(float sharpnessX, float sharpnessY) override {
        mSharpnessX = sharpnessX;
        mSharpnessY = sharpnessY;
    }
    void SetFilters(FilterMode horizontal, FilterMode vertical, bool interpolationOnly) override {
        mFilterH = horizontal;
        mFilterV = vertical;
        mbInterpolationOnly = interpolationOnly;
    }
    void SetLinear(bool linearLight) override { mbLinearLight = linearLight; }

    bool Init(uint32 dstWidth, uint32 dstHeight, int format, uint32 srcWidth, uint32 srcHeight, int srcFormat) override;
    bool Init(const KQRect<float>& dstRect, uint32 dstWidth, uint32 dstHeight, int format, const KQRect<float>& srcRect,
              uint32 srcWidth, uint32 srcHeight, int srcFormat) override;
    void Shutdown() override;
    void Process(const KQPixmap& dst, const KQPixmap& src) override;

    // Appends the horizontal and then the vertical resampling operation of the filters set.
    void ApplyFilters(KQPixmapUberBlitterGenerator& gen, uint32 w, uint32 h, float xOffset, float yOffset, float xStep,
                      float yStep);

    const KQRect<int>& GetLumaRect() const { return mLumaRect; }
    const KQRect<int>& GetChromaRect() const { return mChromaRect; }

private:
    kqautoptr<IKQPixmapBlitter> mpLumaBlitter;
    kqautoptr<IKQPixmapBlitter> mpChromaBlitter;
    double mSplineFactor = -0.6;
    float mSharpnessX = 1.0f;
    float mSharpnessY = 1.0f;
    FilterMode mFilterH = kFilterCubic;
    FilterMode mFilterV = kFilterCubic;
    bool mbInterpolationOnly = false;
    bool mbLinearLight = false;
    KQRect<int> mLumaRect;
    KQRect<int> mChromaRect;
};

// A new resampler with the defaults: cubic on both axes with A = -0.6, sharpness 1.
IKQPixmapResampler* KQCreatePixmapResampler();

// One-shot scaling of the whole of src onto the whole of dst with one filter on both axes;
// returns what Init returned (false for different or unsupported formats, nothing written).
bool KQPixmapResample(const KQPixmap& dst, const KQPixmap& src, nsKQPixmap::FilterMode mode);
