// Turns a view of a graphical print-out into a 32-bit image. Every output pixel is sampled at
// 8 x 8 points, so dot and stroke edges come out anti-aliased; coverage goes through the sRGB
// curve. Printed dots are black; pen strokes ink each colour channel through an ordered dither
// of the 64 samples, so overlapping pens darken each other as inks do. The working buffers stay
// between calls, so re-rendering a scrolling view allocates nothing once they have grown.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <core/printeroutputs.h>
#include <pixmap/pixmap.h>

#include <cstddef>
#include <optional>

class QVPrinterRasterizer {
public:
    struct ViewTransform {
        float mX;               // page point at the view's pixel (0, 0) corner
        float mY;
        float mPixelsPerUnit;   // the two scales are reciprocals
        float mUnitsPerPixel;
    };

    QVPrinterRasterizer();
    ~QVPrinterRasterizer();
    QVPrinterRasterizer(const QVPrinterRasterizer&) = delete;
    QVPrinterRasterizer& operator=(const QVPrinterRasterizer&) = delete;

    // Gives back the pixel buffer and the mask row; the next render allocates them again.
    void TrimBuffers();

    // Pixels x .. x + w - 1 by y .. y + h - 1 of the view, as "XRGB8888" rows top to bottom with
    // a pitch of -4w (bottom row first in the buffer). None when the view shows nothing and
    // force is false; a null output gives a white image. The pixels stay valid until the next
    // Render or TrimBuffers.
    std::optional<KQPixmap> Render(QVPrinterGraphicalOutput* output, const ViewTransform& view, int x, int y, uint32 w,
                                   uint32 h, bool force);

    // Sample masks of one output row: 8 bytes per pixel (byte k = sample row k, bit 7 the
    // leftmost column), or 24 with colour: red, green and blue masks of light absorbed.
    //
    // ORs one span per sample row into the mask row: bounds[0][k] is the first and bounds[1][k]
    // one past the last covered sample column of row k, within 0 .. 8w.
    void RenderTrapezoid(const int bounds[2][8], uint32 colour, bool rgb);
    void Downsample8x8(uint32* dst, const uint8* mask, size_t count, bool rgb) const;

    // The variants behind the two calls above, chosen per call from the processor flags; each
    // pair gives identical results.
    void RenderTrapezoid_Scalar(const int bounds[2][8]);
    void RenderTrapezoidRGB_Scalar(const int bounds[2][8], uint32 colour);
    template<bool T_RGB>
    void RenderTrapezoid_SSE2(const int bounds[2][8], uint32 colour);
    void Downsample8x8_Scalar(uint32* dst, const uint8* mask, size_t count) const;
    void Downsample8x8_POPCNT64(uint32* dst, const uint8* mask, size_t count) const;
    void DownsampleRGB8x8_Scalar(uint32* dst, const uint8* mask, size_t count) const;
    void DownsampleRGB8x8_POPCNT64(uint32* dst, const uint8* mask, size_t count) const;

    // Bytes held by the four working buffers; they only ever grow by reallocating.
    size_t GetBufferBytes() const;

    // Sets the width of the mask row (8 or 24 bytes per pixel) and clears it.
    void ResetMaskRow(uint32 w, bool rgb);
    const uint8* GetMaskRow() const { return mMaskRow.data(); }

    uint32 GetIntensity(uint32 n) const { return mIntensity[n]; }
    uint64 GetDitherMask(uint32 level, uint32 channel) const { return mDither[level][channel]; }

    // The order in which the 64 sample bits (bit 8k + 7 - c for row k, column c) take ink.
    static const uint8 kDitherOrder[64];
    // Sample row k's vertical offset from the row centre (pixels) and horizontal shift (samples).
    static const float kRowOffsets[8];
    static const float kRowShifts[8];

private:
    void DrawDot(const QVPrinterGraphicalOutput::RenderDot& dot, float cy, float r, float x0, float z, float a);
    void DrawVector(const QVPrinterGraphicalOutput::RenderVector& v, float cy, float r, float x0, float z, float a);

    kqfastvector<QVPrinterGraphicalOutput::RenderDot> mDots;
    kqfastvector<QVPrinterGraphicalOutput::RenderVector> mVectors;
    kqfastvector<uint8> mMaskRow;
    kqfastvector<uint32> mPixels;
    uint32 mMaskWidth = 0;  // pixels in the mask row
    bool mbRGB = false;
    uint8 mPopCount[256];
    uint32 mIntensity[65];
    uint64 mDither[65][3];
};
