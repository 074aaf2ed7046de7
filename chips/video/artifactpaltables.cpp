// High-quality PAL artifacting tables: a PAL encoder and decoder modelled with the filter-kernel
// algebra on a fine grid of five positions per hires pixel (eight per subcarrier cycle, so the
// pattern repeats every eight pixels). Every pixel contributes a luma response and the two
// decoded colour-difference responses; they are stored per line parity, pixel phase and palette
// index as samples with 6 fraction bits, two samples per hires pixel.
#include <chips/video/artifacting.h>

#include <base/cpufeatures.h>
#include <base/floatmath.h>
#include <chips/video/filterkernel.h>
#include <chips/video/gtiapriority.h>
#include <chips/video/palettegen.h>
#include <core/consoleoutput.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr float kPALDegToRad = 0.0174532924f;
constexpr float kPALResampleA = -0.75f;
// Colour-difference gains of the decoder: blue = Y + U and red = Y + V after them.
constexpr float kPALGainU = 2.03252029f;
constexpr float kPALGainV = 1.14025092f;

// The responses of one pixel phase.
struct PALPhaseKernels {
    QVFilterKernel mY, mU, mV;           // into the luma output
    QVFilterKernel mAYc, mAU0, mAV0;     // into the decoded U output
    QVFilterKernel mAYs, mAU2, mAV2;     // into the decoded V output
};

// The fixed kernels of the encoder and the decoder.
struct PALFilters {
    QVFilterKernel mBinomial, mCosine, mSine, mLumaSmoothing, mComb, mDemodulator;

    explicit PALFilters(const QVColorParams& p) {
        static constexpr float kBinomial[11] = {1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1};
        mBinomial.mOffset = -5;
        for (float c : kBinomial)
            mBinomial.mCoefficients.push_back(c / 1024.0f);

        const float r = 0.70710677f;
        const float as = p.artifacting_saturation >= 0.001f ? p.artifacting_saturation : 0.001f;
        const float g = p.saturation / as;
        mCosine = QVFilterKernel(0, {1 * g, r * g, 0 * g, -r * g, -1 * g, -r * g, 0 * g, r * g});
        mSine = QVFilterKernel(0, {0 * g, r * g, 1 * g, r * g, 0 * g, -r * g, -1 * g, -r * g});

        mLumaSmoothing.mOffset = -4;
        mLumaSmoothing.mCoefficients.push_back(1.0f / 16.0f);
        for (int i = 0; i < 7; ++i)
            mLumaSmoothing.mCoefficients.push_back(1.0f / 8.0f);
        mLumaSmoothing.mCoefficients.push_back(1.0f / 16.0f);

        // The comb: taps every half cycle, so that chroma adds and luma cancels.
        static constexpr float kComb[9] = {1, -2, 2, -2, 2, -2, 2, -2, 1};
        mComb.mOffset = -16;
        mComb.mCoefficients.resize(33, 0.0f);
        for (int m = 0; m < 9; ++m)
            mComb.mCoefficients[(size_t)(4 * m)] = kComb[m] / 16.0f;

        const float d = p.artifacting_saturation * 0.5f;
        mDemodulator = QVFilterKernel(0, {-1 * d, -1 * d, 1 * d, 1 * d, 1 * d, 1 * d, -1 * d, -1 * d});
    }

    // The decoded chroma of a source kernel at decimation phase q (0 or 2).
    QVFilterKernel Decode(const QVFilterKernel& x, int q) const {
        const QVFilterKernel demodulated = (x * mComb) ^ mDemodulator;
        return QVFilterKernelSampleBicubic(QVFilterKernelSamplePoint(demodulated, q, 4), q ? -0.5f : 0.0f, 0.625f,
                                           kPALResampleA);
    }
};

void BuildPALPhaseKernels(PALPhaseKernels (&k)[8], const QVColorParams& p, bool mono) {
    const PALFilters f(p);
    const float angle = (p.artifacting_hue + 90.0f) * kPALDegToRad;
    const float cA = std::cos(angle);
    const float sA = std::sin(angle);
    const float is = p.intensity_scale;

    for (int i = 0; i < 8; ++i) {
        PALPhaseKernels& pk = k[i];
        const QVFilterKernel box(5 * i, {is, is, is, is, is});
        const QVFilterKernel lc = box * f.mBinomial;
        const QVFilterKernel uc = lc ^ f.mCosine;
        const QVFilterKernel vc = lc ^ f.mSine;

        pk.mY = QVFilterKernelSampleBicubic(box * f.mLumaSmoothing, 0.0f, 2.5f, kPALResampleA);
        pk.mU = QVFilterKernelSampleBicubic(uc * f.mLumaSmoothing, 0.0f, 2.5f, kPALResampleA);
        pk.mV = QVFilterKernelSampleBicubic(vc * f.mLumaSmoothing, 0.0f, 2.5f, kPALResampleA);

        const QVFilterKernel a0 = f.Decode(box, 0);
        const QVFilterKernel a2 = f.Decode(box, 2);
        pk.mAU0 = f.Decode(uc, 0);
        pk.mAV0 = f.Decode(vc, 0);
        pk.mAU2 = f.Decode(uc, 2);
        pk.mAV2 = f.Decode(vc, 2);
        pk.mAYc = a0 * cA - a2 * sA;
        pk.mAYs = a0 * sA + a2 * cA;

        if (mono) {
            // A monochrome monitor shows the chroma waveform as luma and decodes no colour.
            pk.mU = QVFilterKernelSampleBicubic(uc * cA - vc * sA, 0.0f, 2.5f, kPALResampleA) * 0.5f;
            pk.mV = QVFilterKernelSampleBicubic(uc * sA + vc * cA, 0.0f, 2.5f, kPALResampleA) * 0.5f;
            for (QVFilterKernel* x : {&pk.mAYc, &pk.mAU0, &pk.mAV0, &pk.mAYs, &pk.mAU2, &pk.mAV2})
                *x *= 0.0f;
        }
    }
}

void PrintPALArray(QVConsoleOutput& out, const char* label, const float* values, int n) {
    char line[512];
    int len = snprintf(line, sizeof line, "%s", label);
    for (int i = 0; i < n; ++i)
        len += snprintf(line + len, sizeof line - (size_t)len, ", %6.3f", values[i]);
    out.WriteLine(line);
}

// Rounds value + residue, keeping the new residue.
sint32 PALQuantize(float value, float& residue) {
    const float v = value + residue;
    const sint32 q = KQRoundToInt32(v);
    residue = v - (float)q;
    return q;
}

sint16 PALWrap16(sint32 v) {
    return (sint16)(uint16)(uint32)v;
}

}  // namespace

void QVArtifactingEngine::RecomputePALTables(QVConsoleOutput* output) {
    mbNTSCTablesValid = false;
    mbPALTablesValid = true;
    mbTablesExtendedRange = mbExtendedRangeOutput;
    mbTablesVectorForm = SSE2_enabled;

    const QVColorParams& p = mColorParams;
    const bool vector = SSE2_enabled;
    const bool extended = mbExtendedRangeOutput;
    if (!vector)
        output = nullptr;

    // Per-value colour inputs: luma, and the colour-difference pair of each line of a pair.
    float y[16];
    QVComputeLumaRamp(p.luma_ramp, y);
    for (float& v : y)
        v = v * p.contrast + p.brightness;
    float u[2][16] = {};
    float w[2][16] = {};
    const int phase = mPALPhase & 1;
    const float step = -0.00116355286f * p.hue_range;
    const float base = (123.0f - p.hue_start) * kPALDegToRad;
    for (int h = 1; h < 16; ++h) {
        const float* row = kQVPALPhaseLookup[h - 1];
        const float theta1 = row[0] * step + base;
        const float theta2 = row[2] * step + base;
        u[phase][h] = -std::cos(theta1) * row[1];
        w[phase][h] = std::sin(theta1) * row[1];
        u[1 - phase][h] = -std::cos(theta2) * row[3];
        w[1 - phase][h] = -std::sin(theta2) * row[3];
    }

    PALPhaseKernels kernels[8];
    BuildPALPhaseKernels(kernels, p, mbMonoOutput);

    memset(&mKernelTables, 0, sizeof mKernelTables);
    QVPALVectorTables& vt = mKernelTables.mPAL;
    QVPALPortableTables& pt = mKernelTables.mPALPortable;

    const float scale = extended ? 8160.0f : 16320.0f;
    const int nY = vector ? 16 : 8;
    const int nC = vector ? 32 : 24;

    for (int k = 0; k < 2; ++k) {
        const float sign = k == phase ? 1.0f : -1.0f;
        for (int v = 0; v < 256; ++v) {
            const int h = v >> 4;
            const float yv = y[v & 15];
            const float uv = u[k][h];
            const float wv = w[k][h];
            const float fu[3] = {yv * kPALGainU, uv * kPALGainU, wv * kPALGainU};
            const float fv[3] = {yv * kPALGainV * sign, uv * kPALGainV * sign, wv * kPALGainV * sign};

            // Rounding errors carry from phase to phase, so that a run of one value is
            // rounded as a whole.
            float residueY[16] = {};
            float residueU[16] = {};
            float residueV[16] = {};

            for (int i = 0; i < 8; ++i) {
                const PALPhaseKernels& pk = kernels[i];
                int posY;
                int posC;
                if (vector) {
                    posY = i < 4 ? 4 : -4;
                    posC = i < 4 ? 13 : 5;
                } else {
                    posY = 4 - 2 * i;
                    posC = 13 - 2 * i;
                }

                float ay[16] = {};
                float au[32] = {};
                float av[32] = {};
                QVFilterKernelAccumulateWindow(pk.mY, ay, posY, nY, yv);
                QVFilterKernelAccumulateWindow(pk.mU, ay, posY, nY, uv);
                QVFilterKernelAccumulateWindow(pk.mV, ay, posY, nY, wv);
                QVFilterKernelAccumulateWindow(pk.mAYc, au, posC, nC, fu[0]);
                QVFilterKernelAccumulateWindow(pk.mAU0, au, posC, nC, fu[1]);
                QVFilterKernelAccumulateWindow(pk.mAV0, au, posC, nC, fu[2]);
                QVFilterKernelAccumulateWindow(pk.mAYs, av, posC, nC, fv[0]);
                QVFilterKernelAccumulateWindow(pk.mAU2, av, posC, nC, fv[1]);
                QVFilterKernelAccumulateWindow(pk.mAV2, av, posC, nC, fv[2]);

                if (output) {
                    char label[32];
                    if (v <= 15) {
                        snprintf(label, sizeof label, "y_%d_%d_%X  ", k, i, v);
                        PrintPALArray(*output, label, ay, 16);
                    }
                    if ((v & 15) == 15) {
                        snprintf(label, sizeof label, "u_%d_%d_%X  ", k, i, h);
                        PrintPALArray(*output, label, au, 32);
                        snprintf(label, sizeof label, "v_%d_%d_%X  ", k, i, h);
                        PrintPALArray(*output, label, av, 32);
                    }
                }

                if (vector) {
                    sint16* ly = vt.mPALLumaTable[k][v][i];
                    for (int n = 0; n < 16; ++n)
                        ly[n] = PALWrap16(PALQuantize(ay[n] * scale, residueY[n]));
                    // Half of the 6-bit fraction (and the black level of extended range),
                    // once per output sample over the four phases of a block.
                    const sint32 bias = extended ? 4128 : 32;
                    ly[2 * (i & 3)] = PALWrap16(ly[2 * (i & 3)] + bias);
                    ly[2 * (i & 3) + 1] = PALWrap16(ly[2 * (i & 3) + 1] + bias);

                    sint16* lu = vt.mPALChromaUTable[k][v][i];
                    sint16* lv = vt.mPALChromaVTable[k][v][i];
                    for (int n = 0; n < 32; ++n) {
                        lu[n] = PALWrap16(PALQuantize(au[n] * scale, residueU[n & 15]));
                        lv[n] = PALWrap16(PALQuantize(av[n] * scale, residueV[n & 15]));
                    }
                    // Phases 4..7 are placed one block later.
                    if (i == 3) {
                        for (int n = 0; n < 8; ++n) {
                            std::swap(residueY[n], residueY[n + 8]);
                            std::swap(residueU[n], residueU[n + 8]);
                            std::swap(residueV[n], residueV[n + 8]);
                        }
                    }
                } else {
                    // One residue pair per word position of the line (mod 8).
                    auto word = [&](const float* a, int j, float* residues) {
                        float* r = residues + 2 * ((i + j) & 7);
                        const sint32 lo = PALQuantize(a[2 * j] * scale, r[0]);
                        const sint32 hi = PALQuantize(a[2 * j + 1] * scale, r[1]);
                        return (uint32)hi * 65536u + (uint32)lo;
                    };
                    uint32* ly = pt.mPALLumaPortableTable[k][v][i];
                    for (int j = 0; j < 4; ++j)
                        ly[j] = word(ay, j, residueY);
                    // Every accumulator word receives one word 3: the lane bias, with the
                    // black level of extended range.
                    ly[3] += extended ? 0x50005000u : 0x40004000u;
                    uint32* lu = pt.mPALChromaUPortableTable[k][v][i];
                    uint32* lv = pt.mPALChromaVPortableTable[k][v][i];
                    for (int j = 0; j < 12; ++j) {
                        lu[j] = word(au, j, residueU);
                        lv[j] = word(av, j, residueV);
                    }
                }
            }
        }
    }

    if (!vector)
        return;
    for (int k = 0; k < 2; ++k) {
        for (int v = 0; v < 256; ++v) {
            for (int pair = 0; pair < 4; ++pair) {
                for (int n = 0; n < 16; ++n)
                    vt.mPALLumaTwinTable[k][v][pair][n] =
                        PALWrap16(vt.mPALLumaTable[k][v][2 * pair][n] + vt.mPALLumaTable[k][v][2 * pair + 1][n]);
                for (int n = 0; n < 32; ++n) {
                    vt.mPALChromaUTwinTable[k][v][pair][n] = PALWrap16(vt.mPALChromaUTable[k][v][2 * pair][n] +
                                                                       vt.mPALChromaUTable[k][v][2 * pair + 1][n]);
                    vt.mPALChromaVTwinTable[k][v][pair][n] = PALWrap16(vt.mPALChromaVTable[k][v][2 * pair][n] +
                                                                       vt.mPALChromaVTable[k][v][2 * pair + 1][n]);
                }
            }
        }
    }
}
