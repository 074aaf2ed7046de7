// The palette generator: turns colour parameters and a monitor type into the machine's 256
// colours. The video signal is modelled as a luma step plus a chroma vector of fixed phase per
// hue, decoded with a YIQ-style matrix whose channels can be rotated and scaled, optionally
// matched from the NTSC 1953 or EBU primaries to sRGB or Adobe RGB, raised to the output gamma
// and quantised to 8 bits per channel. Monochrome monitors get a tinted grey palette, the peritel
// output a palette made from the luma bits alone.
//
// A palette index is hue * 16 + luma; hue 0 is grey. All arithmetic is single precision.
#pragma once

#include <base/types.h>
#include <base/vecmath.h>
#include <chips/video/colorparams.h>

// Per chroma hue 1..15: phase step count and amplitude of the first line of a PAL line pair,
// then of the second line. A PAL hue is the average of the two lines' chroma vectors, which is
// what the delay line of a PAL decoder shows.
extern const float kQVPALPhaseLookup[15][4];

struct QVColorPaletteGenerator {
    // The colours as displayed, 0x00RRGGBB.
    uint32 mPalette[256];
    // The same with each channel stored as 64 + 127 * c (0 -> 64, 1 -> 191).
    uint32 mExtendedPalette[256];
    // The decoded signal before colour matching, gamma and intensity; the top byte holds the
    // luma of the entry's own channels.
    uint32 mUncorrectedPalette[256];
    uint32 mUncorrectedExtendedPalette[256];  // top byte 0
    // Row-vector form: row j holds the output R, G, B contributions of input channel j.
    kqfloat3x3 mColorMatchingMatrix;
    bool mbHasColorMatchingMatrix;
    // 0 for no matching and sRGB, else the pure power of the target curve.
    float mOutputGamma;
    nsKQVecMath::kqfloat32x3 mMonoTint;  // sRGB-encoded
    bool mbHasMonoTint;                  // any monitor but the colour one

    void Generate(const QVColorParams& params, QVMonitorMode mode);

    // The phosphor tint of a monochrome monitor, scaled to unit luminance: sRGB-encoded, or
    // linear. False (and the tint untouched) for colour, peritel and a white phosphor of 0.
    static bool GetMonoColor(QVMonitorMode mode, nsKQVecMath::kqfloat32x3& tint);
    static bool GetMonoColorLinear(QVMonitorMode mode, nsKQVecMath::kqfloat32x3& tint);

    // Desaturates a linear colour toward its luminance as it nears white and encodes it as sRGB;
    // channels above 1 stay above 1.
    static nsKQVecMath::kqfloat32x3 ClipLinearColorToSRGB(nsKQVecMath::kqfloat32x3 linear);

    // Intensity to tinted colour (0x00RRGGBB) for monochrome output: 256 entries, and 1024 for
    // the phosphor-persistence model. Only the monitor mode of the two arguments is used.
    static void GenerateMonoRamp(const QVColorParams& params, QVMonitorMode mode, uint32* out);
    static void GenerateMonoPersistenceRamp(const QVColorParams& params, QVMonitorMode mode, uint32* out);
};

// sRGB transfer curves and the Rec. 709 luminance of a linear colour.
float QVSRGBDecode(float v);
float QVSRGBEncode(float x);
float QVLinearLuminance(const nsKQVecMath::kqfloat32x3& c);
