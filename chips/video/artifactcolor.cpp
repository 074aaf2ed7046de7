// The artifacting engine's colour tables and the fixed-point colour corrector.
//
// The engine's decoder differs from the palette generator's on purpose: slightly different YIQ
// constants with the intensity folded into them, x64 fixed point with a +32 rounding bias in the
// luma table, and the artifact factor 5/17. The two are not interchangeable.
#include <chips/video/artifacting.h>

#include <base/cpufeatures.h>
#include <base/floatmath.h>
#include <chips/video/palettegen.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using nsKQVecMath::kqfloat32x3;

namespace {

constexpr float kArtifactDegToRad = 0.017453292f;

// Rounds, then pins to the 16-bit range, so an extreme setting flattens a table entry instead of
// flipping its sign: 2.5 * 16320 = 40800 is stored as 32767 rather than wrapping to -24736.
sint16 RoundSaturate16(float v) {
    return (sint16)std::clamp(KQRoundToInt32(v), -32768, 32767);
}

uint8 ArtifactQuantize(float c) {
    return (uint8)std::clamp(KQRoundToInt(c * 255.0f), 0, 255);
}

// Maps 0 to 64 and 1 to 191, which leaves room in a byte for signals from about -0.5 to 1.5 before
// the clamp acts.
uint8 ArtifactQuantizeExtended(float c) {
    return (uint8)std::clamp(KQRoundToInt(c * 127.0f + 64.0f), 0, 255);
}

uint32 ArtifactPack(uint32 r, uint32 g, uint32 b) {
    return (r << 16) | (g << 8) | b;
}

// The weights add up to 256 and 128 is half the divisor, so greys keep their value: 255 in all
// three channels gives (65280 + 128) >> 8 = 255.
uint32 Luma8(uint32 r, uint32 g, uint32 b) {
    return (54 * r + 183 * g + 19 * b + 128) >> 8;
}

// The scalar form of one channel: the sum of the three products, shifted by 17.
uint8 CorrectChannelScalar(sint32 r, sint32 g, sint32 b, const sint16 matrix[3][3], int k, const uint8* encode) {
    // The first matrix index is the input channel, k the output channel. With the tables built
    // below, full-scale red through a coefficient of 1.0 is 8191 * 16384, and the shift by 17
    // leaves 1023, the last index of the encode table.
    const sint32 s = r * matrix[0][k] + g * matrix[1][k] + b * matrix[2][k];
    // Negative coefficients can push the sum below zero and large ones past the end, so the clamp
    // is what keeps the index inside the table.
    const sint32 t = std::clamp(s >> 17, 0, 1023);
    return encode[t];
}

#if defined(__SSE2__)
// The vector form's arithmetic for a pixel outside a whole group of eight: each product reduced
// to its upper 16 bits (rounding down), a 16-bit sum, an arithmetic shift by 1.
uint8 CorrectChannelVectorRule(sint32 r, sint32 g, sint32 b, const sint16 matrix[3][3], int k,
                               const uint8* encode) {
    // Dropping the low halves before adding can land one step below the scalar form: three
    // products of 65535 sum to 196605, which the scalar shift turns into 1, while here each
    // becomes 0 and so does the result.
    const sint16 sum = (sint16)((r * matrix[0][k]) >> 16) + (sint16)((g * matrix[1][k]) >> 16) +
                       (sint16)((b * matrix[2][k]) >> 16);
    const sint32 t = std::clamp((sint32)(sint16)sum >> 1, 0, 1023);
    return encode[t];
}
#endif

}  // namespace

// Works in place on four-byte pixels stored blue, green, red; the fourth byte is left as it was.
void QVArtifactColorCorrect_Scalar(uint8* pixels, uint32 count, const sint16* linearize, const uint8* encode,
                                   const sint16 matrix[3][3]) {
    for (uint32 i = 0; i < count; ++i, pixels += 4) {
        // Every output channel mixes all three inputs, so they are looked up before the first byte
        // is overwritten.
        const sint32 b = linearize[pixels[0]];
        const sint32 g = linearize[pixels[1]];
        const sint32 r = linearize[pixels[2]];
        pixels[0] = CorrectChannelScalar(r, g, b, matrix, 2, encode);
        pixels[1] = CorrectChannelScalar(r, g, b, matrix, 1, encode);
        pixels[2] = CorrectChannelScalar(r, g, b, matrix, 0, encode);
    }
}

void QVArtifactColorCorrect_SSE2(uint8* pixels, uint32 count, const sint16* linearize, const uint8* encode,
                                 const sint16 matrix[3][3]) {
#if defined(__SSE2__)
    // Eight pixels at a time: one vector per input channel, nine 16-bit high multiplies.
    __m128i m[3][3];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            m[j][k] = _mm_set1_epi16(matrix[j][k]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(1023);

    uint32 i = 0;
    // Runs while a whole group remains, so 12 pixels make one pass here and leave four for the
    // loop at the end.
    for (; i + 8 <= count; i += 8, pixels += 32) {
        const uint8* p = pixels;
        // The table lookups are done one by one and packed into lanes; p[2], p[6] and so on are
        // the red bytes of successive pixels.
        const __m128i r = _mm_setr_epi16(linearize[p[2]], linearize[p[6]], linearize[p[10]], linearize[p[14]],
                                         linearize[p[18]], linearize[p[22]], linearize[p[26]], linearize[p[30]]);
        const __m128i g = _mm_setr_epi16(linearize[p[1]], linearize[p[5]], linearize[p[9]], linearize[p[13]],
                                         linearize[p[17]], linearize[p[21]], linearize[p[25]], linearize[p[29]]);
        const __m128i b = _mm_setr_epi16(linearize[p[0]], linearize[p[4]], linearize[p[8]], linearize[p[12]],
                                         linearize[p[16]], linearize[p[20]], linearize[p[24]], linearize[p[28]]);
        // _mm_store_si128 needs a 16-byte aligned address, hence the alignment. The lanes go back
        // to memory because the encode step is a table lookup too.
        alignas(16) sint16 t[3][8];
        for (int k = 0; k < 3; ++k) {
            __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(r, m[0][k]), _mm_mulhi_epi16(g, m[1][k])),
                                      _mm_mulhi_epi16(b, m[2][k]));
            // Lanes are signed, so a negative sum becomes 0 here; after both limits each lane is a
            // valid index into the encode table.
            s = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(s, 1), zero), limit);
            _mm_store_si128((__m128i*)t[k], s);
        }
        for (int n = 0; n < 8; ++n) {
            pixels[4 * n + 0] = encode[t[2][n]];
            pixels[4 * n + 1] = encode[t[1][n]];
            pixels[4 * n + 2] = encode[t[0][n]];
        }
    }

    // The remaining pixels follow the vector arithmetic, not the scalar one, so a colour comes out
    // the same wherever it falls in the line.
    for (; i < count; ++i, pixels += 4) {
        const sint32 b = linearize[pixels[0]];
        const sint32 g = linearize[pixels[1]];
        const sint32 r = linearize[pixels[2]];
        pixels[0] = CorrectChannelVectorRule(r, g, b, matrix, 2, encode);
        pixels[1] = CorrectChannelVectorRule(r, g, b, matrix, 1, encode);
        pixels[2] = CorrectChannelVectorRule(r, g, b, matrix, 0, encode);
    }
#else
    QVArtifactColorCorrect_Scalar(pixels, count, linearize, encode, matrix);
#endif
}

// Takes a packed RGB colour, ignores its top byte and returns the result with its luma in bits 24
// to 31. The scalar corrector is used whatever the CPU offers.
uint32 QVPaletteCorrector::CorrectSingleColor(uint32 color, bool correct, bool extended) const {
    uint8 px[4] = {(uint8)color, (uint8)(color >> 8), (uint8)(color >> 16), 0};
    if (correct && mbHasColorMatrix)
        QVArtifactColorCorrect_Scalar(px, 1, mLinearizeTable, mEncodeTable, mColorMatrixFixed);

    uint32 r = px[2];
    uint32 g = px[1];
    uint32 b = px[0];
    if (extended) {
        // Same range as the extended palettes: 0 becomes 64 and 255 becomes 64 + 127 = 191. The
        // luma is taken after this step, so it is in the extended range as well.
        r = 64 + (r >> 1);
        g = 64 + (g >> 1);
        b = 64 + (b >> 1);
    }
    return ArtifactPack(r, g, b) | (Luma8(r, g, b) << 24);
}

// The three tables it passes on are filled only when a colour matrix is set, so callers have to
// check mbHasColorMatrix first.
void QVArtifactingEngine::ColorCorrect(uint8* pixels, uint32 count) const {
    if (SSE2_enabled)
        QVArtifactColorCorrect_SSE2(pixels, count, mLinearizeTable, mEncodeTable, mColorMatrixFixed);
    else
        QVArtifactColorCorrect_Scalar(pixels, count, mLinearizeTable, mEncodeTable, mColorMatrixFixed);
}

// Rebuilds everything derived from the colour parameters. The order matters: the decoder
// coefficients feed the artifact and chroma tables, those levels feed the palettes, and the
// palettes must exist before the matrix stage corrects them in place.
void QVArtifactingEngine::RecomputeColorTables() {
    const QVColorParams& p = mColorParams;

    // With persistence the palette carries an untinted signal, so the tint is replaced by white.
    mEffectiveTint = mbMonoPersistence ? kqfloat32x3(1.0f, 1.0f, 1.0f) : mMonoTint;

    float luma[16];
    QVComputeLumaRamp(p.luma_ramp, luma);

    // Decoder coefficients per channel (red, green, blue) with the intensity folded in.
    static constexpr float kBaseI[3] = {0.9563f, -0.2721f, -1.107f};
    static constexpr float kBaseQ[3] = {0.621f, -0.6474f, 1.7046f};
    const float shifts[3] = {p.matrix_red_shift, p.matrix_green_shift, p.matrix_blue_shift};
    const float scales[3] = {p.matrix_red_scale, p.matrix_green_scale, p.matrix_blue_scale};
    float ci[3];
    float cq[3];
    for (int ch = 0; ch < 3; ++ch) {
        // Rotates the channel's I/Q pair by its shift, then scales it. At 90 degrees red's 0.9563,
        // 0.621 becomes -0.621, 0.9563 before scaling.
        const float phi = shifts[ch] * kArtifactDegToRad;
        const float cs = std::cos(phi);
        const float sn = std::sin(phi);
        ci[ch] = (kBaseI[ch] * cs - kBaseQ[ch] * sn) * scales[ch] * p.intensity_scale;
        cq[ch] = (kBaseI[ch] * sn + kBaseQ[ch] * cs) * scales[ch] * p.intensity_scale;
    }

    // Artifact colours: the decoded chroma at the artifacting hue, per signed strength.
    const float a = p.artifacting_hue * kArtifactDegToRad;
    float art[3];
    for (int ch = 0; ch < 3; ++ch)
        art[ch] = (ci[ch] * std::cos(a) + cq[ch] * std::sin(a)) * 16320.0f * 0.29411766f / 15.0f *
                  p.artifacting_saturation;
    // Strength runs from -15 to 15 with entry 15 as zero, so a signed strength s is found at s +
    // 15. The columns are blue, green, red, matching the pixel bytes.
    for (int j = 0; j < 31; ++j) {
        const float strength = (float)(j - 15);
        mArtifactTable[j][0] = RoundSaturate16(art[2] * strength);
        mArtifactTable[j][1] = RoundSaturate16(art[1] * strength);
        mArtifactTable[j][2] = RoundSaturate16(art[0] * strength);
        mArtifactTable[j][3] = 0;
    }

    // Row 0 is never written below and stays zero, which makes hue 0 grey.
    float chroma[16][3] = {};
    const float step = p.hue_range * 0.0011635529f;
    const float h0 = p.hue_start * 0.017453292f;
    for (int n = 1; n < 16; ++n) {
        float i;
        float q;
        if (p.use_pal_quirks) {
            const float* row = kQVPALPhaseLookup[n - 1];
            // Averages two phase and amplitude pairs from the row. The step is a fifteenth of the
            // hue range in radians, so the phases count in the same units as n - 1 in the other
            // branch.
            i = 0.5f * (row[1] * std::cos(h0 + row[0] * step) + row[3] * std::cos(h0 + row[2] * step));
            q = 0.5f * (row[1] * std::sin(h0 + row[0] * step) + row[3] * std::sin(h0 + row[2] * step));
        } else {
            // Works in turns: a hue range of 360 advances 360 / 5400 = 1/15 turn, or 24 degrees,
            // per hue.
            const float h = (p.hue_start / 360.0f + p.hue_range / 5400.0f * (float)(n - 1)) * 6.2831855f;
            i = std::cos(h);
            q = std::sin(h);
        }
        for (int ch = 0; ch < 3; ++ch)
            chroma[n][ch] = (i * ci[ch] + q * cq[ch]) * p.saturation;
    }
    for (int n = 0; n < 16; ++n) {
        mChromaTable[n][0] = RoundSaturate16(chroma[n][2] * 16320.0f);
        mChromaTable[n][1] = RoundSaturate16(chroma[n][1] * 16320.0f);
        mChromaTable[n][2] = RoundSaturate16(chroma[n][0] * 16320.0f);
        mChromaTable[n][3] = 0;
    }

    const float contrast = p.contrast * p.intensity_scale;
    const float brightness = p.brightness * p.intensity_scale;
    // 32 is half of one x64 unit, so dropping six bits later rounds to nearest: a level of 0.5
    // gives 8160 + 32 = 8192, and 8192 >> 6 = 128 for 127.5.
    for (int m = 0; m < 16; ++m)
        mLumaTable[m] = (sint16)(uint16)(KQRoundToInt32((luma[m] * contrast + brightness) * 16320.0f) + 32);

    // The flag lets CorrectKernelOutput skip the lookup altogether. For a gamma of 2, entry 64
    // becomes 255 * sqrt(64 / 255), rounded to 128.
    mbGammaIsIdentity = std::fabs(p.gamma - 1.0f) < 1e-5f;
    const float invGamma = 1.0f / p.gamma;
    for (int i = 0; i < 256; ++i)
        mGammaTable[i] = mbGammaIsIdentity ? (uint8)i
                                           : (uint8)KQRoundToInt32(255.0f * std::pow((float)i / 255.0f, invGamma));

    // The high nibble selects the hue and the low nibble the luma, so 0x3A is hue 3 at luma 10.
    for (int index = 0; index < 256; ++index) {
        const int n = index >> 4;
        const float y = luma[index & 15] * contrast + brightness;
        kqfloat32x3 signal;
        if (!mbMonoOutput) {
            signal = {y + chroma[n][0], y + chroma[n][1], y + chroma[n][2]};
        } else {
            float v = y;
            // A hue swings the signal around its luma, so two levels 0.125 either side are
            // averaged in linear light. At y = 0.5 this gives about 0.521, slightly brighter than
            // the grey. The floor at zero keeps pow from returning NaN for dark entries.
            if (n) {
                const float lo = std::pow(std::max(0.0f, y - 0.125f), 2.4f);
                const float hi = std::pow(std::max(0.0f, y + 0.125f), 2.4f);
                v = std::pow((lo + hi) * 0.5f, 0.41666666f);
            }
            const kqfloat32x3 t = mEffectiveTint * v;
            const kqfloat32x3 x(QVSRGBDecode(t.x), QVSRGBDecode(t.y), QVSRGBDecode(t.z));
            // Persistence stores the square root of linear light instead of an sRGB value;
            // squaring a palette value recovers the light.
            signal = mbMonoPersistence ? kqfloat32x3(std::sqrt(x.x), std::sqrt(x.y), std::sqrt(x.z))
                                       : QVColorPaletteGenerator::ClipLinearColorToSRGB(x);
        }

        mPaletteUncorrected[index] = ArtifactPack(ArtifactQuantize(signal.x), ArtifactQuantize(signal.y), ArtifactQuantize(signal.z));
        mPaletteUncorrectedExtended[index] =
            ArtifactPack(ArtifactQuantizeExtended(signal.x), ArtifactQuantizeExtended(signal.y), ArtifactQuantizeExtended(signal.z));

        // With a matrix these are just copies for now, since gamma is folded into the encode table
        // and applying it here would count it twice. Without one, gamma is the whole correction.
        if (mbHasColorMatrix) {
            mPaletteCorrected[index] = mPaletteUncorrected[index];
            mPaletteCorrectedExtended[index] = mPaletteUncorrectedExtended[index];
        } else {
            const kqfloat32x3 g(std::pow(std::max(signal.x, 0.0f), invGamma),
                                std::pow(std::max(signal.y, 0.0f), invGamma),
                                std::pow(std::max(signal.z, 0.0f), invGamma));
            mPaletteCorrected[index] = ArtifactPack(ArtifactQuantize(g.x), ArtifactQuantize(g.y), ArtifactQuantize(g.z));
            mPaletteCorrectedExtended[index] = ArtifactPack(ArtifactQuantizeExtended(g.x), ArtifactQuantizeExtended(g.y), ArtifactQuantizeExtended(g.z));
        }
    }

    if (mbMonoOutput)
        QVColorPaletteGenerator::GenerateMonoPersistenceRamp(mColorParams, mMonitorMode, mMonoPersistenceRamp);

    if (mbHasColorMatrix) {
        // 1.0 becomes 16384. The cast does not saturate, so coefficients have to lie from -2 to
        // just under 2.
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                mColorMatrixFixed[j][k] = (sint16)(uint16)KQRoundToInt32(mColorMatrix.m[j][k] * 16384.0f);

        for (int i = 0; i < 256; ++i)
            mLinearizeTable[i] = (sint16)std::floor(std::pow((float)i / 255.0f, 2.2f) * 8191.0f + 0.5f);

        for (int i = 0; i < 1024; ++i) {
            const float x = (float)i / 1023.0f;
            float e;
            if (p.color_correction == QVColorMatchingMode::kSRGB)
                e = QVSRGBEncode(x);
            else if (p.color_correction == QVColorMatchingMode::kGamma24)
                e = std::pow(x, 0.41666666f);
            else
                e = std::pow(x, 0.45454544f);
            // The user gamma goes on top of the output curve, so one lookup does both.
            e = std::pow(e, invGamma);
            mEncodeTable[i] = (uint8)std::clamp((int)(e * 255.0f + 0.5f), 0, 255);
        }

        // Has to follow the matrix and both tables above, which it reads.
        ColorCorrect((uint8*)mPaletteCorrected, 256);

        // The extended-range entries are corrected in floating point, always with 2.2.
        for (uint32& c : mPaletteCorrectedExtended) {
            // Removes the offset of 64; anything below it counts as black. No division by 127 is
            // needed, because the scale passes through the matrix and the inverse power unchanged:
            // 191 with an identity matrix is 127 to the 2.2 and back, plus 64.
            const float in[3] = {std::pow((float)std::max(0, (int)((c >> 16) & 0xFF) - 64), 2.2f),
                                 std::pow((float)std::max(0, (int)((c >> 8) & 0xFF) - 64), 2.2f),
                                 std::pow((float)std::max(0, (int)(c & 0xFF) - 64), 2.2f)};
            uint32 out[3];
            for (int k = 0; k < 3; ++k) {
                const float v = in[0] * mColorMatrix.m[0][k] + in[1] * mColorMatrix.m[1][k] + in[2] * mColorMatrix.m[2][k];
                const float e = std::pow(std::max(0.0f, v), 0.45454544f) + 64.0f;
                out[k] = e > 255.0f ? 255 : (uint32)(e + 0.5f);
            }
            c = ArtifactPack(out[0], out[1], out[2]);
        }
    }

    if (mbMonoOutput) {
        if (mbMonoPersistence) {
            for (int i = 0; i < 256; ++i) {
                // The exponent is twice 0.45454544, so squaring and encoding with 1/2.2 happen in
                // one power. Entry 128 gives 136, and the multiplication copies it to all three
                // channels as 0x888888.
                const uint32 v = (uint32)(255.0f * std::pow((float)i / 255.0f, 0.9090909f) + 0.5f);
                mMonoRamp[i] = v * 0x010101;
            }
        } else {
            QVColorPaletteGenerator::GenerateMonoRamp(mColorParams, mMonitorMode, mMonoRamp);
        }
    }

    // Dependent tables are only marked stale here; BeginFrame rebuilds those the frame needs.
    mbNTSCTablesValid = false;
    mbPALTablesValid = false;
    mbActiveTablesValid = false;
    // Remembers the mode these tables were built for, so that BeginFrame notices a switch.
    mbTablesMonoPersistence = mbMonoPersistence;
}
