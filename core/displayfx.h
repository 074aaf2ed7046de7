// CPU generators of the display's screen-effect lookup textures: the gamma ramp, the scanline
// column, the phosphor masks (aperture grille, slot mask, dot triad) at window resolution, the
// barrel-distortion mapping, the bloom weights and tone curve, and the bicubic filter weights.
// Every texture is written as 32-bit words 0x00RRGGBB; nothing here calls the graphics API.
#pragma once

#include <core/videodisplay.h>

#include <base/types.h>

#include <cstddef>

// Channel byte masks of the mask generators.
constexpr uint32 kKQDisplayChannelRed = 0x00FF0000;
constexpr uint32 kKQDisplayChannelGreen = 0x0000FF00;
constexpr uint32 kKQDisplayChannelBlue = 0x000000FF;

// n entries of x = i/n raised to 1/gamma; with colourCorrected the input is first encoded with
// the sRGB curve (correctionGamma <= 0) or the exponent divided by correctionGamma. Each entry
// holds its byte in all four bytes.
void KQDisplayCreateGammaRamp(uint32* dst, uint32 n, bool colourCorrected, float correctionGamma, float gamma);

// One word per window row: the darkening between source lines (a cosine of the source line
// frequency), blended towards 1 by intensity^2.2 and, unless linear, encoded with 1/2.2. Rows
// n..textureRows-1 repeat row n-1. The pitch is not used (rows are consecutive).
void KQDisplayCreateScanlineMaskTexture(uint32* dst, ptrdiff_t pitch, uint32 srcH, uint32 n, float offset,
                                        uint32 dstH, uint32 textureRows, float intensity, bool linear);
void KQDisplayCreateScanlineMaskTexture(uint32* dst, ptrdiff_t pitch, uint32 srcH, uint32 n, uint32 textureRows,
                                        float intensity, bool linear);

// Stripe geometry: pitch in window pixels; centres and half-widths as fractions of the pitch.
struct KQDisplayApertureGrilleParams {
    float mPitch;
    float mRedCenter, mRedHalfWidth;
    float mGreenCenter, mGreenHalfWidth;
    float mBlueCenter, mBlueHalfWidth;

    KQDisplayApertureGrilleParams(const KQDScreenMaskParams& mask, float dstW, float srcW);
};

// ORs one channel of a row of stripes into dst: stripe coverage filtered by a triangular kernel
// four pixels wide (full coverage 8 -> 255).
void KQDisplayRenderApertureGrilleChannel(uint32* dst, uint32 n, uint32 channelMask, float pitch, float center,
                                          float halfWidth, float offset);
void KQDisplayCreateApertureGrilleTexture(uint32* dst, uint32 n, float xOffset,
                                          const KQDisplayApertureGrilleParams& params);

// Slot geometry in window pixels: pitches, and per channel centre x, half-width, half-height.
struct KQDisplaySlotMaskParams {
    float mPitchX, mPitchY;
    float mRedCenterX, mRedHalfWidth, mRedHalfHeight;
    float mGreenCenterX, mGreenHalfWidth, mGreenHalfHeight;
    float mBlueCenterX, mBlueHalfWidth, mBlueHalfHeight;

    KQDisplaySlotMaskParams(const KQDScreenMaskParams& mask, float dstW, float srcW);
};

void KQDisplayCreateSlotMaskTexture(uint32* dst, ptrdiff_t pitch, uint32 w, uint32 h, float xOffset, float yOffset,
                                    float unused1, float unused2, const KQDisplaySlotMaskParams& params);

// dst[i] = per channel (a*A[i] + b*B[i]) with the weights in fixed point; the dispatcher picks
// the SSSE3 form when the processor features allow it.
void KQDisplayBlendMasks(uint32* dst, const uint32* a, const uint32* b, uint32 n, float weightA, float weightB);
// 8.8 fixed point, rounding, top byte 0.
void KQDisplayBlendMasks_Scalar(uint32* dst, const uint32* a, const uint32* b, uint32 n, float weightA,
                                float weightB);
// 1.7 fixed point, rounding, saturated, all four bytes.
void KQDisplayBlendMasks_SSSE3(uint32* dst, const uint32* a, const uint32* b, uint32 n, float weightA,
                               float weightB);

// Dot geometry in window pixels: periods, then per channel two dot centres and a radius.
struct KQDisplayTriadDotMaskParams {
    float mPeriodX, mPeriodY;
    float mRedX1, mRedY1, mRedX2, mRedY2, mRedRadius;
    float mGreenX1, mGreenY1, mGreenX2, mGreenY2, mGreenRadius;
    float mBlueX1, mBlueY1, mBlueX2, mBlueY2, mBlueRadius;

    KQDisplayTriadDotMaskParams(const KQDScreenMaskParams& mask, float dstW, float srcW);
};

void KQDisplayRenderDotMaskChannel(uint32* dst, uint32 n, uint32 channelMask, float periodX, float periodY,
                                   float x1, float y1, float x2, float y2, float radius, float xOffset, float rowPos);
void KQDisplayCreateTriadDotMaskTexture(uint32* dst, ptrdiff_t pitch, uint32 w, uint32 h, float xOffset,
                                        float yOffset, float unused1, float unused2,
                                        const KQDisplayTriadDotMaskParams& params);

// Barrel distortion as seen through a sphere of the given horizontal view angle.
struct KQDisplayDistortionMapping {
    float mScaleX = 0;
    float mScaleY = 0;
    float mSqRadius = 1;

    void Init(float viewAngleX, float yRatio, float aspect);
    // Screen coordinate (0..1) to image coordinate; false (the point moved onto the image
    // border) when the screen point shows no image.
    bool MapScreenToImage(kqfloat2& pt) const;
    // Image coordinate to screen coordinate; false when the point lay outside 0..1.
    bool MapImageToScreen(kqfloat2& pt) const;
};

struct KQDBloomV2ControlParams {
    bool mbReserved = false;
    bool mbShoulderEnabled = true;
    float mScale = 1;  // window pixels per source pixel
    float mRadius = 0;
    float mDirectIntensity = 0;
    float mIndirectIntensity = 0;
};

struct KQDBloomV2Params {
    kqfloat2 mBlendFactors[5];  // upsample blend (coarser level, destination), coarsest first
    float mTotalScale;
    float mPad0;
    float mShoulder[4];  // a, b, c, d of a*x^3 + b*x^2 + c*x + d
    float mMidSlope;
    float mShoulderX;
    float mLimitX;
    float mPad1;
    float mBaseTapDistance;  // texels
    float mCornerWeight;
    float mSideWeight;
    float mCenterWeight;
    float mPad2;
};

KQDBloomV2Params KQDComputeBloomV2Parameters(const KQDBloomV2ControlParams& control);

// n words of separable bicubic weights for resampling srcSize texels to dstSize: red 4*outer,
// green 16*centre bias, blue the bilinear lerp factor; 0 near the edges (plain bilinear).
void KQDisplayCreateBicubicTexture(uint32* dst, uint32 n, uint32 srcSize, float offset, uint32 dstSize);
void KQDisplayCreateBicubicTexture(uint32* dst, uint32 n, uint32 srcSize);
