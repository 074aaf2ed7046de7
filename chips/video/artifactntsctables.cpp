// High-quality NTSC artifacting tables: per palette index and pixel phase, the response of an
// NTSC decoder to one hires pixel (a luma part and a chroma part, 24 taps at two samples per
// pixel, four samples per colour clock), stored as fixed-point samples with 4 fraction bits.
// Also the two colours of the standard artifacting model.
#include <chips/video/artifacting.h>

#include <base/cpufeatures.h>
#include <base/floatmath.h>
#include <chips/video/gtiapriority.h>
#include <core/consoleoutput.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The FIR (1, 0.973, 0.973, 1) and the one-pole recursion, normalised by their DC gain.
void QVFilterNTSCChromaBurst(const float (&in)[3], float (&out)[11]) {
    static constexpr float kFIR[4] = {1.0f, 0.9732321f, 0.9732321f, 1.0f};
    // 4.5249367 is the FIR sum 3.9464642 divided by (1 - 0.12784104), the gain of both stages
    // together; the 0.25 on top leaves an overall DC gain of a quarter.
    const float norm = 0.25f / 4.5249367f;
    float prev = 0.0f;
    for (int n = 0; n < 11; ++n) {
        float f = 0.0f;
        for (int k = 0; k < 4; ++k) {
            // Samples outside the three inputs count as zero. The FIR reaches as far as n = 5;
            // from n = 6 on f is 0 and the output only decays, by a factor of 0.128 per step.
            if (n - k >= 0 && n - k < 3)
                f += kFIR[k] * in[n - k];
        }
        prev = f + 0.12784104f * prev;
        out[n] = prev;
    }
    for (float& y : out)
        y *= norm;
}

namespace {

constexpr float kNTSCDegToRad = 0.0174532924f;
constexpr float kNTSCFiveQuarterPi = 3.92699099f;
constexpr float kNTSCTwoPi = 6.28318548f;
constexpr float kNTSCHalfPi = 1.57079637f;
constexpr float kNTSCPi = 3.14159274f;
constexpr float kNTSCThreeHalfPi = 4.71238899f;

constexpr int kNTSCTaps = 24;

// [hue or luma][pixel phase][tap][channel red, green, blue]
using NTSCKernelSet = float[16][2][kNTSCTaps][3];

// The subcarrier at the four sample phases of a colour clock, for a signal of phase phi.
struct NTSCSubcarrier {
    float q1, q2, q3, q4;

    // The phases are a quarter turn apart, which gives cos phi, sin phi, -cos phi and -sin phi. So
    // q3 = -q1 and q4 = -q2, which the chroma kernels use when they demodulate by changing signs.
    explicit NTSCSubcarrier(float phi)
        : q1(std::sin(kNTSCHalfPi - phi)), q2(std::sin(kNTSCPi - phi)), q3(std::sin(kNTSCThreeHalfPi - phi)),
          q4(std::sin(-phi)) {}
};

// The decoder's colour-difference axes per channel, turned to the artifacting hue.
struct NTSCDecoderMatrix {
    float mu[3];
    float mv[3];

    explicit NTSCDecoderMatrix(const QVColorParams& p) {
        static constexpr float kBase[3][2] = {{0.956f, 0.62f}, {-0.272f, -0.647f}, {-1.108f, 1.705f}};
        const float shifts[3] = {p.matrix_red_shift, p.matrix_green_shift, p.matrix_blue_shift};
        const float scales[3] = {p.matrix_red_scale, p.matrix_green_scale, p.matrix_blue_scale};
        // The phase phi in BuildNTSCChromaKernels contains this same angle. In colour output the
        // result depends on phi - h, where artifacting_hue cancels: it turns the false colour made
        // from luma and leaves the palette hues alone. The two expressions must change together.
        const float h = kNTSCFiveQuarterPi - p.artifacting_hue * kNTSCDegToRad;
        for (int x = 0; x < 3; ++x) {
            const float theta = -(shifts[x] * kNTSCDegToRad);
            // The base pair is turned by the channel's shift, keeping its length, and then scaled.
            // A shift of 90 degrees takes red from (0.956, 0.62) to (-0.62, 0.956).
            const float a = scales[x] * (kBase[x][0] * std::cos(theta) + kBase[x][1] * std::sin(theta));
            const float b = scales[x] * (kBase[x][1] * std::cos(theta) - kBase[x][0] * std::sin(theta));
            mu[x] = a * std::cos(h) - b * std::sin(h);
            mv[x] = a * std::sin(h) + b * std::cos(h);
        }
    }
};


void BuildNTSCChromaKernels(const QVColorParams& p, bool mono, const NTSCDecoderMatrix& m, NTSCKernelSet& chroma) {
    // Hue 0 is colourless; skipping it keeps the zeros that the caller has put there.
    for (int h = 1; h < 16; ++h) {
        // Hues step by hue_range / 15 degrees from hue_start. A range of 360 gives 24 degrees per
        // step and puts hue 15 at hue_start + 336.
        const float phi = kNTSCTwoPi * ((float)(h - 1) / 15.0f * p.hue_range / 360.0f + p.hue_start / 360.0f) +
                          kNTSCFiveQuarterPi - p.artifacting_hue * kNTSCDegToRad;
        const NTSCSubcarrier q(phi);
        const float sixth = 1.0f / 6.0f;
        const float fiveSixths = 5.0f / 6.0f;

        // At or below a saturation of 0.1 the scale is held at 2.5, which is 0.25 / 0.1, so the
        // curve has no jump and a saturation of zero does not divide by zero.
        if (mono) {
            // The raw subcarrier, with opposite signs on the two pixels of a colour clock.
            const float k = p.artifacting_saturation > 0.1f ? 0.25f / p.artifacting_saturation : 2.5f;
            const float raw[6] = {q.q3 * sixth, fiveSixths * q.q4, q.q1, q.q2, fiveSixths * q.q3, q.q4 * sixth};
            for (int t = 0; t < 6; ++t) {
                for (int x = 0; x < 3; ++x) {
                    // The odd pixel starts two samples later, half a subcarrier cycle, so the sign
                    // change makes the two carriers add. At sample 8 the even pixel gives -k * q1
                    // and the odd one k * q3 / 6, which is -k * q1 / 6.
                    chroma[h][0][6 + t][x] = raw[t] * -k;
                    chroma[h][1][6 + t][x] = raw[t] * k;
                }
            }
            continue;
        }

        // The six-sample burst of the mono branch, split into alternate samples and demodulated by
        // sign: a equals q1 times (1/6, 1, 5/6) and b equals q2 times (5/6, 1, 1/6).
        const float a[3] = {-q.q3 * sixth, q.q1, -fiveSixths * q.q3};
        const float b[3] = {-fiveSixths * q.q4, q.q2, -q.q4 * sixth};
        float ya[11];
        float yb[11];
        QVFilterNTSCChromaBurst(a, ya);
        QVFilterNTSCChromaBurst(b, yb);

        // Three leading zero pairs, then the filtered bursts.
        float pa[14] = {};
        float pb[14] = {};
        for (int n = 0; n < 11; ++n) {
            pa[3 + n] = ya[n];
            pb[3 + n] = yb[n];
        }
        // Interpolates midway between s[j + 1] and s[j + 2]. The weights sum to 1.25 - 0.25 = 1,
        // so a flat signal keeps its level.
        auto halfband = [](const float* s, int j) {
            return 0.625f * (s[j + 1] + s[j + 2]) - 0.125f * (s[j] + s[j + 3]);
        };

        // u has true samples at odd taps and v at even ones, with interpolated values between. At
        // j = 10 the reads reach index 13, the end of pa and pb, so the tap count cannot grow
        // without longer arrays.
        for (int c = 0; c < 22; ++c) {
            const int j = c >> 1;
            const float u = c & 1 ? pa[j + 2] : halfband(pa, j);
            const float v = c & 1 ? halfband(pb, j) : pb[j + 1];
            for (int x = 0; x < 3; ++x) {
                const float tap = (m.mu[x] * u + m.mv[x] * v) * 2.0f * p.saturation * p.intensity_scale;
                chroma[h][0][c][x] = tap;
                chroma[h][1][c][x] = tap;
            }
        }
    }
}

void BuildNTSCLumaKernels(const QVColorParams& p, bool mono, const NTSCDecoderMatrix& m, NTSCKernelSet& luma) {
    float ramp[16];
    QVComputeLumaRamp(p.luma_ramp, ramp);
    const float s = p.artifacting_sharpness;

    for (int l = 0; l < 16; ++l) {
        const float y = ramp[l] * p.contrast + p.brightness;
        float r[22] = {};
        // Sharpness moves weight from the outer taps to the inner ones, while r[7] + r[9] and r[8]
        // + r[10] both stay y. As pixels are two samples apart, a run of equal pixels keeps the
        // level y at any sharpness.
        r[7] = r[10] = y * (1.0f - s) / 3.0f;
        r[8] = r[9] = y * (2.0f + s) / 3.0f;

        if (mono) {
            for (int c = 0; c < 22; ++c)
                for (int x = 0; x < 3; ++x)
                    luma[l][0][c][x] = luma[l][1][c][x] = r[c];
            continue;
        }

        // The chroma band of the pixel's own luma step: taken out of the luma and decoded as
        // (false) colour.
        float w[24] = {};
        w[12] = w[13] = -y;
        auto wAt = [&](int k) { return k >= 0 && k < 24 ? w[k] : 0.0f; };
        float q[28] = {};
        // A low-pass with gain 0.25. For even k from 8 to 16 it gives -0.025y, -0.0625y, -0.075y,
        // -0.0625y and -0.025y, and the same again for odd k from 9 to 17. Added with signs
        // alternating from pixel to pixel these cancel to zero, so the inside of a run of equal
        // luma gets no false colour.
        for (int k = 4; k <= 19; ++k)
            q[k] = (0.25f * wAt(k - 4) + 0.625f * wAt(k - 2) + 0.75f * wAt(k) + 0.625f * wAt(k + 2) +
                    0.25f * wAt(k + 4)) /
                   10.0f;
        auto qAt = [&](int k) { return k < 28 ? q[k] : 0.0f; };
        float sc[22];
        float tc[22];
        for (int i = 0; i < 22; ++i) {
            // The point wanted is i + 3, estimated from the samples one and three places to either
            // side.
            const float interp = 0.575f * (qAt(i + 2) + qAt(i + 4)) - 0.065f * (qAt(i) + qAt(i + 6));
            sc[i] = i & 1 ? interp : qAt(i + 3);
            tc[i] = i & 1 ? qAt(i + 3) : interp;
        }

        const float g = 2.666666f * s + 1.3333333f;
        for (int i = 0; i < 22; ++i) {
            // The angle is a multiple of 90 degrees, so apart from float rounding one term
            // vanishes: even i uses sc and odd i uses tc, in both cases the uninterpolated q[i +
            // 3]. The factor g runs from 4/3 at sharpness 0 to 4 at sharpness 1.
            const float angle = (float)(i + 2) * kNTSCHalfPi;
            r[i] = r[i] - g * (std::sin(angle) * tc[i] + std::cos(angle) * sc[i]);
        }

        for (int x = 0; x < 3; ++x) {
            for (int c = 0; c < 22; ++c) {
                const float chromaTerm = 2.0f * p.artifacting_saturation * (m.mu[x] * sc[c] + m.mv[x] * tc[c]);
                // Even and odd pixels get opposite false colours but the same luma part r.
                luma[l][0][c][x] = (r[c] + chromaTerm) * p.intensity_scale;
                luma[l][1][c][x] = (r[c] - chromaTerm) * p.intensity_scale;
            }
        }
    }
}

// The kernels' tails folded back onto the taps four samples earlier.
void FoldNTSCKernels(NTSCKernelSet& k, int first, int last) {
    for (auto& value : k)
        for (auto& phase : value)
            for (int t = first; t <= last; ++t)
                for (int x = 0; x < 3; ++x) {
                    // Four samples are one colour clock, so a folded tap keeps its subcarrier
                    // phase and a solid run keeps its level. first must be at least 4.
                    phase[t - 4][x] += phase[t][x];
                    phase[t][x] = 0.0f;
                }
}

void DumpNTSCChromaKernels(QVConsoleOutput& out, const NTSCKernelSet& chroma) {
    static constexpr char kChannels[3] = {'r', 'g', 'b'};
    char line[512];
    for (int x = 0; x < 3; ++x) {
        for (int phase = 0; phase < 3; ++phase) {
            for (int h = 0; h < 16; ++h) {
                // Both label forms are 11 characters long, so the columns line up. With 24 taps of
                // 8 characters a line takes 203 of the 512 bytes; the length arithmetic below
                // needs the buffer never to fill.
                int len = phase < 2 ? snprintf(line, sizeof line, "chroma_%d_%c%X", phase, kChannels[x], h)
                                    : snprintf(line, sizeof line, "chroma_%c%X  ", kChannels[x], h);
                for (int t = 0; t < kNTSCTaps; ++t) {
                    float v;
                    if (phase < 2)
                        v = chroma[h][phase][t][x];
                    else
                        v = chroma[h][0][t][x] + (t + 2 < kNTSCTaps ? chroma[h][1][t + 2][x] : 0.0f);
                    len += snprintf(line + len, sizeof line - (size_t)len, ", %6.3f", v);
                }
                out.WriteLine(line);
            }
        }
    }
}

// Added rather than masked together, so a negative lo borrows from the high half and word sums
// stay exact in both lanes. lo = -1, hi = 2 gives 0x0001FFFF; with the accumulator's bias of
// 0x80008000 that is 0x80027FFF, lanes 2 above and 1 below 0x8000.
uint32 NTSCPortableWord(float lo, float hi) {
    return (uint32)KQRoundToInt32(hi) * 65536u + (uint32)KQRoundToInt32(lo);
}

void BuildNTSCVectorTables(QVNTSCVectorChannelTables (&tables)[3], const NTSCKernelSet& chroma,
                           const NTSCKernelSet& luma, float scale, bool extended) {
    auto tap = [](const NTSCKernelSet& k, int i, int phase, int t, int x) {
        return t >= 0 && t < kNTSCTaps ? k[i][phase][t][x] : 0.0f;
    };

    for (int x = 0; x < 3; ++x) {
        QVNTSCVectorChannelTables& tab = tables[x];
        for (int v = 0; v < 256; ++v) {
            const int h = v >> 4;
            const int l = v & 15;
            // Rounding errors pass from one position to the next at the same sample, and at
            // position 3 also from eight samples earlier: the entries of a run of one value
            // are rounded as a whole.
            float residue[32] = {};
            for (int p = 0; p < 4; ++p) {
                for (int n = 0; n < 32; ++n) {
                    // Position p in a group of four starts 2 * p samples into the row.
                    const int t = n - 2 * p;
                    float sum;
                    // An odd position uses only the luma nibble of its entry; its hue nibble has
                    // no effect in this form.
                    if (p & 1) {
                        sum = tap(luma, l, 1, t, x);
                    } else {
                        // The even pixel of a colour clock carries the chroma of both pixels.
                        const float own = t >= 0 && t < kNTSCTaps ? chroma[h][0][t][x] + luma[l][0][t][x] : 0.0f;
                        sum = own + tap(chroma, h, 1, t - 2, x);
                    }
                    float value = sum * scale + residue[n];
                    if (p == 3 && n >= 8)
                        value += residue[n - 8];
                    // Four ideal entries of 0.4 become 0, 1, 0, 1, a total of 2 for 1.6, where
                    // separate rounding would give 0. n must ascend, as position 3 reads the
                    // residue it has just stored at n - 8.
                    const sint32 q = KQRoundToInt32(value);
                    residue[n] = value - (float)q;
                    tab.mNTSCAccumTable[v][p][n] = (sint16)(uint16)(uint32)q;
                }
            }

            // Half of the 4-bit fraction, and the black level of extended range, once per
            // group of eight samples.
            const uint16 bias = extended ? 1032 : 8;
            // Each output block takes the first vector of exactly one position 0 row, so the bias
            // goes there alone. 1032 is black level 64 times 16, plus 8. This must come before the
            // sums below, which pass it on to the twin and solid rows.
            for (int n = 0; n < 8; ++n)
                tab.mNTSCAccumTable[v][0][n] = (sint16)(uint16)((uint16)tab.mNTSCAccumTable[v][0][n] + bias);

            for (int n = 0; n < 32; ++n) {
                const sint16(&a)[4][32] = tab.mNTSCAccumTable[v];
                // These sums wrap at 16 bits like the kernel's vector additions, so a twin or
                // solid row gives the same result as adding its single rows.
                tab.mNTSCTwinTable[v][0][n] = (sint16)(uint16)((uint16)a[0][n] + (uint16)a[1][n]);
                tab.mNTSCTwinTable[v][1][n] = (sint16)(uint16)((uint16)a[2][n] + (uint16)a[3][n]);
                tab.mNTSCSolidTable[v][n] =
                    (sint16)(uint16)((uint16)tab.mNTSCTwinTable[v][0][n] + (uint16)tab.mNTSCTwinTable[v][1][n]);
            }
        }
    }
}

void BuildNTSCPortableTables(QVNTSCPortableChannelTables (&tables)[3], const NTSCKernelSet& chroma,
                             const NTSCKernelSet& luma, float scale, bool extended) {
    for (int x = 0; x < 3; ++x) {
        QVNTSCPortableChannelTables& tab = tables[x];
        for (int v = 0; v < 256; ++v) {
            const int h = v >> 4;
            const int l = v & 15;
            for (int phase = 0; phase < 2; ++phase) {
                // The odd pixel's kernel starts two samples (one word) later.
                uint32* row = tab.mNTSCPortableTable[v][phase] + phase;
                // Ten words hold taps 0 to 19, the earlier sample in the low half. The row words
                // not written here must already be zero, because the line kernel adds them too.
                for (int j = 0; j < 10; ++j) {
                    const float lo = chroma[h][phase][2 * j][x] + luma[l][phase][2 * j][x];
                    const float hi = chroma[h][phase][2 * j + 1][x] + luma[l][phase][2 * j + 1][x];
                    row[j] = NTSCPortableWord(lo * scale, hi * scale);
                }
            }
            // Pixel pairs advance by two words, so biasing two words of the even row reaches each
            // lane once per pair. 0x0400 is level 64 with 4 fraction bits; the rounding half step
            // is left to the line kernel.
            if (extended) {
                tab.mNTSCPortableTable[v][0][0] += 0x04000400;
                tab.mNTSCPortableTable[v][0][1] += 0x04000400;
            }
            for (int j = 0; j < 12; ++j)
                tab.mNTSCPortableTwinTable[v][j] = tab.mNTSCPortableTable[v][0][j] + tab.mNTSCPortableTable[v][1][j];
        }
    }
}

}  // namespace

// Rebuilds the whole table set from the current settings. Clearing mKernelTables also wipes the
// PAL tables, hence their flag is dropped. ArtifactNTSCHi chooses its tables by SSE2_enabled, so
// the form built here must match that setting when a line is drawn.
void QVArtifactingEngine::RecomputeNTSCTables(QVConsoleOutput* output) {
    mbNTSCTablesValid = true;
    mbPALTablesValid = false;
    mbTablesExtendedRange = mbExtendedRangeOutput;
    mbTablesVectorForm = SSE2_enabled;

    NTSCKernelSet chroma;
    NTSCKernelSet luma;
    // The builders leave hue 0 and the last taps unwritten, and mono chroma fills just taps 6 to
    // 11.
    memset(chroma, 0, sizeof chroma);
    memset(luma, 0, sizeof luma);

    const QVColorParams& p = mColorParams;
    const NTSCDecoderMatrix matrix(p);
    BuildNTSCChromaKernels(p, mbMonoOutput, matrix, chroma);
    FoldNTSCKernels(chroma, 18, 19);
    if (output)
        DumpNTSCChromaKernels(*output, chroma);
    BuildNTSCLumaKernels(p, mbMonoOutput, matrix, luma);
    // Luma now ends at tap 17. At position 3 that is sample 17 + 6 = 23, the last one in the three
    // vectors the SSE2 kernel adds per row.
    FoldNTSCKernels(luma, 18, 21);

    memset(&mKernelTables, 0, sizeof mKernelTables);
    const bool extended = mbExtendedRangeOutput;
    // 4080 is 255 * 16, full level with 4 fraction bits. 2040 is half of that, so with black at 64
    // full level comes out near 191.
    const float scale = extended ? 2040.0f : 4080.0f;
    if (SSE2_enabled)
        BuildNTSCVectorTables(mKernelTables.mNTSC, chroma, luma, scale, extended);
    else
        BuildNTSCPortableTables(mKernelTables.mNTSCPortable, chroma, luma, scale, extended);
}

// Printing goes through a full rebuild, so the tables in use are replaced as well.
void QVArtifactingEngine::DumpHighArtifactingFilters(QVConsoleOutput& output) {
    if (mbPALTablesValid)
        RecomputePALTables(&output);
    else if (mbNTSCTablesValid)
        RecomputeNTSCTables(&output);
    else
        output.WriteLine("High artifacting tables not initialized.");
}

void QVArtifactingEngine::GetNTSCArtifactColors(uint32* colors) const {
    // Indices are strength + 15, as in the standard kernel. +15 is a luma 15 pixel between zeros
    // at an even position, or a luma 0 pixel between fifteens at an odd one.
    static constexpr int kStrengthIndex[2] = {30, 0};  // +15, -15
    for (int i = 0; i < 2; ++i) {
        uint32 c = 0;
        // Lanes blue, green, red.
        for (int lane = 0; lane < 3; ++lane) {
            const sint32 x = (sint32)mLumaTable[7] + mArtifactTable[kStrengthIndex[i]][lane];
            uint32 byte = x < 0 ? 0 : (uint32)std::min(x >> 6, 255);
            // With a colour matrix the byte stays as it is here and ColorCorrect handles both
            // colours at the end.
            if (!mbGammaIsIdentity && !mbHasColorMatrix)
                byte = mGammaTable[byte];
            c |= byte << (8 * lane);
        }
        colors[i] = c;
    }

    if (mbHasColorMatrix)
        ColorCorrect((uint8*)colors, 2);
}
