/*
 * Builds the 256-entry palettes by simulating how a monitor decodes the composite signal. Generate
 * computes a luma ramp and a chroma vector for each hue, combines them into an RGB signal,
 * optionally matches it to another set of primaries, then applies gamma and intensity and packs
 * the result. Monochrome and peritel monitors branch off inside Generate and skip the colour
 * matching. The mono tint comes from GetMonoColor, which shares GetMonoColorLinear with the ramp
 * functions, so both use the same unit-luminance phosphor. The small helpers at the top carry the
 * clamping and curve rules that the later stages depend on.
 */
#include <chips/video/palettegen.h>

#include <base/floatmath.h>
#include <chips/video/displayvars.h>

#include <algorithm>
#include <cmath>

using nsKQVecMath::kqfloat32x3;

// An amplitude of -1 turns the vector by 180 degrees. Hue 3, for example, averages the inverted
// phase at -6 steps with the plain phase at +2 steps. Hues 1 and 15 have equal rows and so give
// the same colours.
const float kQVPALPhaseLookup[15][4] = {
    {0, 1, 0, 1},   {1, 1, 1, 1},   {-6, -1, 2, 1},  {-5, -1, -5, -1}, {-4, -1, -4, -1},
    {-3, -1, -3, -1}, {-1, -1, -1, -1}, {0, -1, 0, -1}, {1, -1, 1, -1},  {-6, 1, 2, -1},
    {-4, 1, -4, 1}, {-3, 1, -3, 1}, {-2, 1, -2, 1},  {-1, 1, -1, 1},   {0, 1, 0, 1},
};

namespace {

constexpr float kDegToRad = 0.017453292f;       // pi / 180
// Dividing by 15 makes hue_range span fifteen steps, so hue 1 lies at hue_start and hue 15 at
// hue_start plus 14/15 of the range.
constexpr float kDegToRadPerHue = 0.0011635529f;  // (pi / 180) / 15

// XYZ to RGB for the D65 white point, m[output][X, Y, Z].
constexpr kqfloat3x3 kToSRGB = {{{3.2404542f, -1.5371385f, -0.4985314f},
                                 {-0.969266f, 1.8760108f, 0.041556f},
                                 {0.0556434f, -0.2040259f, 1.0572252f}}};
constexpr kqfloat3x3 kToAdobeRGB = {{{2.041369f, -0.5649464f, -0.3446944f},
                                     {-0.969266f, 1.8760108f, 0.041556f},
                                     {0.0134474f, -0.1183897f, 1.0154096f}}};

// RGB to XYZ, m[X, Y, Z][R, G, B]: EBU primaries with D65, and the NTSC 1953 primaries with
// illuminant C.
constexpr kqfloat3x3 kFromEBU = {{{0.430619f, 0.3415419f, 0.1783091f},
                                  {0.2220379f, 0.7066384f, 0.0713236f},
                                  {0.0201853f, 0.1295504f, 0.9390944f}}};
// The middle row of each source matrix sums to 1, so RGB (1, 1, 1) has luminance 1.
constexpr kqfloat3x3 kFromNTSC1953 = {{{0.6068909f, 0.1735011f, 0.200348f},
                                       {0.2989164f, 0.586599f, 0.1144845f},
                                       {0.0f, 0.0660957f, 1.1162243f}}};

// Only the ratio between the channels matters, because GetMonoColorLinear scales the colour to
// unit luminance.
constexpr uint32 kMonoGreen = 0x00FF20;
constexpr uint32 kMonoAmber = 0xFCCA03;
constexpr uint32 kMonoBluishWhite = 0x8AC2FF;

// Per output channel, the weights of the two chroma components: the channel is luma + ci * mI + cq
// * mQ.
struct DecoderCoeffs {
    float mI[3];  // red, green, blue
    float mQ[3];
};

uint8 Quantize(float c) {
    return (uint8)std::clamp(KQRoundToInt(c * 255.0f), 0, 255);
}

// The offset leaves headroom on both sides: about -0.5 to 1.5 survives before clipping, where
// Quantize keeps only 0 to 1.
uint8 QuantizeExtended(float c) {
    return (uint8)std::clamp(KQRoundToInt(c * 127.0f + 64.0f), 0, 255);
}

uint32 Pack(uint8 r, uint8 g, uint8 b) {
    return ((uint32)r << 16) | ((uint32)g << 8) | b;
}

uint32 PackColor(const kqfloat32x3& c) {
    return Pack(Quantize(c.x), Quantize(c.y), Quantize(c.z));
}

uint32 PackColorExtended(const kqfloat32x3& c) {
    return Pack(QuantizeExtended(c.x), QuantizeExtended(c.y), QuantizeExtended(c.z));
}

// A negative base with a fractional exponent would give NaN, so negative signals, which strong
// chroma at low luma produces, count as 0.
float Pow0(float v, float e) {
    return std::pow(std::max(v, 0.0f), e);
}

// Pulls a linear colour toward its luminance as the luminance nears white.
kqfloat32x3 Desaturate(const kqfloat32x3& c) {
    // The factor k is 1 up to luminance 0.5 and falls to 0 at 1. At 0.75 it is 0.5, so the colour
    // moves halfway to grey. The luminance itself is kept, since the three weights sum to 1.
    const float y = QVLinearLuminance(c);
    const float k = std::clamp(2.0f * (1.0f - y), 0.0f, 1.0f);
    return {y + k * (c.x - y), y + k * (c.y - y), y + k * (c.z - y)};
}

kqfloat32x3 Encode(const kqfloat32x3& c) {
    return {QVSRGBEncode(c.x), QVSRGBEncode(c.y), QVSRGBEncode(c.z)};
}

kqfloat32x3 Decode(const kqfloat32x3& c) {
    return {QVSRGBDecode(c.x), QVSRGBDecode(c.y), QVSRGBDecode(c.z)};
}

// On false the value of rgb must not be used. A configured white of 0 counts as no phosphor,
// because scaling black to unit luminance would divide by zero.
bool GetPhosphorColor(QVMonitorMode mode, uint32& rgb) {
    switch (mode) {
        case QVMonitorMode::kMonoGreen: rgb = kMonoGreen; return true;
        case QVMonitorMode::kMonoAmber: rgb = kMonoAmber; return true;
        case QVMonitorMode::kMonoBluishWhite: rgb = kMonoBluishWhite; return true;
        case QVMonitorMode::kMonoWhite:
            rgb = g_QVCVDisplayMonoColorWhite;
            return rgb != 0;
        default: return false;
    }
}

// Sum of the three products of a 3-term dot product, left to right.
float Dot(float a0, float b0, float a1, float b1, float a2, float b2) {
    return a0 * b0 + a1 * b1 + a2 * b2;
}

// The tint has unit luminance, so t is the luminance of entry i. Above t = 0.5 Desaturate starts
// to act, and the last entry, with t = 1, comes out practically white whatever the phosphor. count
// must be at least 2, as the scale divides by count - 1.
void GenerateRamp(QVMonitorMode mode, uint32* out, uint32 count, float exponent) {
    kqfloat32x3 tint;
    if (!QVColorPaletteGenerator::GetMonoColorLinear(mode, tint))
        tint = kqfloat32x3();

    const float scale = 1.0f / (float)(count - 1);
    for (uint32 i = 0; i < count; ++i) {
        const float t = std::pow((float)i * scale, exponent);
        out[i] = PackColor(Encode(Desaturate(tint * t)));
    }
}

}  // namespace

// Negative input takes the linear branch here and in QVSRGBEncode, so neither raises a negative
// number to a fractional power.
float QVSRGBDecode(float v) {
    return v < 0.04045f ? v / 12.92f : std::pow((v + 0.055f) * 0.94786733f, 2.4f);
}

float QVSRGBEncode(float x) {
    return x < 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

float QVLinearLuminance(const kqfloat32x3& c) {
    return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
}

bool QVColorPaletteGenerator::GetMonoColorLinear(QVMonitorMode mode, kqfloat32x3& tint) {
    uint32 rgb;
    if (!GetPhosphorColor(mode, rgb))
        return false;

    const kqfloat32x3 c((float)((rgb >> 16) & 0xFF) * 0.003921569f, (float)((rgb >> 8) & 0xFF) * 0.003921569f,
                        (float)(rgb & 0xFF) * 0.003921569f);
    const kqfloat32x3 linear = Decode(c);
    // Bright channels can end up above 1: for the green phosphor the luminance is about 0.72,
    // which puts green near 1.4.
    tint = linear / QVLinearLuminance(linear);
    return true;
}

bool QVColorPaletteGenerator::GetMonoColor(QVMonitorMode mode, kqfloat32x3& tint) {
    kqfloat32x3 linear;
    if (!GetMonoColorLinear(mode, linear))
        return false;
    tint = Encode(linear);
    return true;
}

kqfloat32x3 QVColorPaletteGenerator::ClipLinearColorToSRGB(kqfloat32x3 linear) {
    return Encode(Desaturate(linear));
}

void QVColorPaletteGenerator::GenerateMonoRamp(const QVColorParams&, QVMonitorMode mode, uint32* out) {
    GenerateRamp(mode, out, 256, 2.2f);
}

void QVColorPaletteGenerator::GenerateMonoPersistenceRamp(const QVColorParams&, QVMonitorMode mode, uint32* out) {
    // Entry i stands for the linear intensity (i / 1023) squared, so entry 512 is about a quarter
    // of full light.
    GenerateRamp(mode, out, 1024, 2.0f);
}

// Fills all four tables and the matching fields from scratch, with no dependence on an earlier
// call. params.gamma must not be 0, since its reciprocal is the exponent applied to the output.
void QVColorPaletteGenerator::Generate(const QVColorParams& params, QVMonitorMode mode) {
    float luma[16];
    QVComputeLumaRamp(params.luma_ramp, luma);
    const float h0 = params.hue_start * kDegToRad;
    const float step = params.hue_range * kDegToRadPerHue;
    const float invGamma = 1.0f / params.gamma;

    // Colour-difference decoders: the YIQ coefficients, rotated and scaled per channel.
    static constexpr float kBaseI[3] = {0.956f, -0.272f, -1.107f};
    static constexpr float kBaseQ[3] = {0.621f, -0.647f, 1.704f};
    const float shifts[3] = {params.matrix_red_shift, params.matrix_green_shift, params.matrix_blue_shift};
    const float scales[3] = {params.matrix_red_scale, params.matrix_green_scale, params.matrix_blue_scale};
    DecoderCoeffs dec;
    // Rotating the coefficient pair by phi has the same effect as lowering the hue angle by phi
    // for this channel alone. With shift 0 and scale 1 the base coefficients pass through
    // unchanged.
    for (int ch = 0; ch < 3; ++ch) {
        const float phi = shifts[ch] * kDegToRad;
        const float cs = std::cos(phi);
        const float sn = std::sin(phi);
        dec.mI[ch] = (kBaseI[ch] * cs - kBaseQ[ch] * sn) * scales[ch];
        dec.mQ[ch] = (kBaseI[ch] * sn + kBaseQ[ch] * cs) * scales[ch];
    }

    // Colour matching: target XYZ->RGB times source RGB->XYZ, in row-vector form.
    mOutputGamma = 0.0f;
    // A null target means no matching; the signal then goes straight to gamma and intensity.
    const kqfloat3x3* target = nullptr;
    switch (params.color_correction) {
        case QVColorMatchingMode::kSRGB: target = &kToSRGB; break;
        case QVColorMatchingMode::kAdobeRGB: target = &kToAdobeRGB; mOutputGamma = 2.2f; break;
        case QVColorMatchingMode::kGamma22: target = &kToSRGB; mOutputGamma = 2.2f; break;
        case QVColorMatchingMode::kGamma24: target = &kToSRGB; mOutputGamma = 2.4f; break;
        default: break;
    }
    bool hasMatrix = target != nullptr;
    kqfloat3x3 matrix{};
    if (target) {
        const kqfloat3x3& t = *target;
        const kqfloat3x3& s = params.use_pal_quirks ? kFromEBU : kFromNTSC1953;
        // The indices are transposed against the usual column form because the colour is
        // multiplied from the left, as lin * matrix. m[0][2], for instance, is what red input adds
        // to blue output.
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                matrix.m[j][k] = Dot(t.m[k][0], s.m[0][j], t.m[k][1], s.m[1][j], t.m[k][2], s.m[2][j]);
    }

    kqfloat32x3 tint;
    const bool mono = QVIsMonochromeMonitor(mode);
    // Monochrome and peritel output has no source primaries to match, so the matrix is dropped
    // even if a matching mode is selected.
    if (mode != QVMonitorMode::kColor) {
        hasMatrix = false;
        matrix = kqfloat3x3{};
        if (!GetMonoColor(mode, tint))
            tint = kqfloat32x3();
    }

    if (mode == QVMonitorMode::kPeritel) {
        // j is the luma without its lowest bit, so lumas 2j and 2j + 1 share a colour. With
        // neutral parameters j = 1 is pure red, j = 2 gives (0.11, 0.47, 0.99), a blue, and j = 7
        // exceeds 1 in every channel and clips to white.
        for (uint32 j = 0; j < 8; ++j) {
            const float b0 = (float)(j & 1);
            const float b1 = (float)((j >> 1) & 1);
            const float b2 = (float)((j >> 2) & 1);
            const float rgb[3] = {b0 + 0.11f * b1 + 0.11f * b2, 0.47f * b1 + 0.91f * b2, 0.99f * b1 + 0.34f * b2};
            uint8 normal[3];
            uint8 extended[3];
            for (int ch = 0; ch < 3; ++ch) {
                float x = rgb[ch] * params.contrast + params.brightness;
                if (x > 0.0f)
                    x = std::pow(x, invGamma);
                x *= params.intensity_scale;
                normal[ch] = (uint8)std::clamp((int)(x * 255.0f + 0.5f), 0, 255);
                // This is 64 + 127 * x written with 1/255 and 64/255: x = 0 gives 64 and x = 1
                // gives 191. Negative x is still visible here as a value below 64.
                extended[ch] = (uint8)std::clamp((int)((x * 127.0f * 0.003921569f + 0.2509804f) * 255.0f + 0.5f), 0, 255);
            }
            const uint32 n = Pack(normal[0], normal[1], normal[2]);
            const uint32 e = Pack(extended[0], extended[1], extended[2]);
            for (uint32 hue = 0; hue < 16; ++hue) {
                for (uint32 k = 0; k < 2; ++k) {
                    const uint32 index = hue * 16 + 2 * j + k;
                    mPalette[index] = n;
                    mExtendedPalette[index] = e;
                    // There is no separate signal stage for this monitor, so the uncorrected
                    // tables also contain contrast, gamma and intensity.
                    mUncorrectedPalette[index] = n;
                    mUncorrectedExtendedPalette[index] = e;
                }
            }
        }
    } else {
        // Chroma vector per hue.
        float chroma[16][3] = {};
        // Row 0 of chroma stays zero, which makes hue 0 grey. The running angle serves the non-PAL
        // branch; the PAL branch takes its angles from the table relative to h0.
        float h = h0;
        for (int n = 1; n < 16; ++n) {
            float ci;
            float cq;
            if (params.use_pal_quirks) {
                const float* row = kQVPALPhaseLookup[n - 1];
                const float h1 = h0 + row[0] * step;
                const float h2 = h0 + row[2] * step;
                ci = 0.5f * params.saturation * (row[1] * std::cos(h1) + row[3] * std::cos(h2));
                cq = 0.5f * params.saturation * (row[1] * std::sin(h1) + row[3] * std::sin(h2));
            } else {
                ci = params.saturation * std::cos(h);
                cq = params.saturation * std::sin(h);
                h += step;
            }
            for (int ch = 0; ch < 3; ++ch)
                chroma[n][ch] = ci * dec.mI[ch] + cq * dec.mQ[ch];
        }

        // Two rows are enough for a monochrome monitor, one without chroma and one with it; the
        // second is copied to the other hues below.
        const uint32 hues = mono ? 2 : 16;
        for (uint32 n = 0; n < hues; ++n) {
            for (uint32 m = 0; m < 16; ++m) {
                const float y = luma[m] * params.contrast + params.brightness;
                kqfloat32x3 signal;
                kqfloat32x3 out;
                if (mono) {
                    // The swing is averaged as light, not as signal, so a coloured entry is
                    // brighter than the grey of equal luma. At y = 0 the low half clips to 0, the
                    // high half is 0.125, and the result is about 0.094.
                    float v = y;
                    if (n) {
                        // The chroma subcarrier swings the beam by +-0.125 around the luma.
                        const float lo = std::pow(std::max(0.0f, y - 0.125f), 2.4f);
                        const float hi = std::pow(std::max(0.0f, y + 0.125f), 2.4f);
                        v = std::pow((lo + hi) * 0.5f, 0.41666666f);
                    }
                    signal = tint * v;
                    out = {Pow0(signal.x, invGamma) * params.intensity_scale,
                           Pow0(signal.y, invGamma) * params.intensity_scale,
                           Pow0(signal.z, invGamma) * params.intensity_scale};
                    // Desaturation needs linear light, hence the decode before it and the encode
                    // after it. It lets bright entries fade to white instead of clipping channel
                    // by channel.
                    out = Encode(Desaturate(Decode(out)));
                } else {
                    signal = {y + chroma[n][0], y + chroma[n][1], y + chroma[n][2]};
                    out = signal;
                    if (hasMatrix) {
                        // The matrix holds for linear light only, so the signal is first decoded
                        // with a plain 2.2 power.
                        const kqfloat32x3 lin(Pow0(signal.x, 2.2f), Pow0(signal.y, 2.2f), Pow0(signal.z, 2.2f));
                        // Colours outside the target gamut come out with negative channels; the
                        // Pow0 calls that follow turn these into 0.
                        const kqfloat32x3 matched = lin * matrix;
                        switch (params.color_correction) {
                            case QVColorMatchingMode::kSRGB: out = Encode(matched); break;
                            case QVColorMatchingMode::kGamma24:
                                out = {Pow0(matched.x, 0.41666666f), Pow0(matched.y, 0.41666666f),
                                       Pow0(matched.z, 0.41666666f)};
                                break;
                            // Adobe RGB and the 2.2 mode both encode with 1/2.2.
                            default:
                                out = {Pow0(matched.x, 0.45454544f), Pow0(matched.y, 0.45454544f),
                                       Pow0(matched.z, 0.45454544f)};
                                break;
                        }
                    }
                    // The user's gamma and intensity act on top of the matched curve and so also
                    // apply when no matching is active.
                    out = {Pow0(out.x, invGamma) * params.intensity_scale,
                           Pow0(out.y, invGamma) * params.intensity_scale,
                           Pow0(out.z, invGamma) * params.intensity_scale};
                }

                const uint32 index = n * 16 + m;
                mPalette[index] = PackColor(out);
                mExtendedPalette[index] = PackColorExtended(out);
                mUncorrectedPalette[index] = PackColor(signal);
                mUncorrectedExtendedPalette[index] = PackColorExtended(signal);
            }
        }

        // On a monochrome monitor the hue only sets the swing, the same for every hue.
        if (mono) {
            for (uint32 n = 2; n < 16; ++n) {
                std::copy_n(mPalette + 16, 16, mPalette + n * 16);
                std::copy_n(mExtendedPalette + 16, 16, mExtendedPalette + n * 16);
                std::copy_n(mUncorrectedPalette + 16, 16, mUncorrectedPalette + n * 16);
                std::copy_n(mUncorrectedExtendedPalette + 16, 16, mUncorrectedExtendedPalette + n * 16);
            }
        }
    }

    // Runs after both branches, when every entry is final. The weights sum to 256, so white gives
    // exactly 255 and the luma cannot overflow the top byte; pure green gives 182.
    for (uint32& c : mUncorrectedPalette) {
        const uint32 r = (c >> 16) & 0xFF;
        const uint32 g = (c >> 8) & 0xFF;
        const uint32 b = c & 0xFF;
        c = (c & 0xFFFFFF) | (((54 * r + 183 * g + 19 * b + 128) >> 8) << 24);
    }

    // Without matching the matrix is all zero, so mbHasColorMatchingMatrix has to be tested before
    // it is used.
    mColorMatchingMatrix = matrix;
    mbHasColorMatchingMatrix = hasMatrix;
    mMonoTint = tint;
    mbHasMonoTint = mode != QVMonitorMode::kColor;
}
