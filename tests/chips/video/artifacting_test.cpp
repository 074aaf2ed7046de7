// The artifacting engine's colour tables and colour corrector (against the numpy model and a
// double-precision reference of the correction), and its frame flow: lazy table rebuilds, the
// plain palette conversion, the history spans, suspend/resume and the persistence constants.
#include "artifactingtest.h"
#include "colormodel.h"

#include <base/cpufeatures.h>
#include <chips/video/artifacting.h>
#include <chips/video/displayvars.h>
#include <chips/video/palettegen.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace artifacting_test {

using namespace videotest;

void BeginPlainFrame(QVArtifactingEngine& e, bool blending = false, bool historyValid = false,
                     bool extendedOutput = false) {
    e.BeginFrame(false, false, false, historyValid, blending, false, false, false, false, extendedOutput, false);
}

int Channel(uint32 c, int shift) {
    return (int)((c >> shift) & 0xFF);
}
// ---- colour tables ---------------------------------------------------------------------------------

TEST(ArtifactingColorTest, TablesAgreeWithTheModelWithinOneStep) {
    const std::vector<ModelLine> model = RunColorModel();
    ASSERT_FALSE(model.empty()) << "the numpy model did not run (" << QV_PYTHON3 << ")";
    int presets = 0;
    for (const ModelLine& line : model) {
        if (line.mWords[0] != "tables")
            continue;
        SCOPED_TRACE(line.mWords[1]);
        ASSERT_EQ(line.mWords.size(), 2u + 16 + 48 + 93);
        const auto e = MakeEngine(Preset(line.mWords[1].c_str()));
        auto want = [&](size_t i) { return std::atoi(line.mWords[2 + i].c_str()); };
        for (int m = 0; m < 16; ++m)
            EXPECT_NEAR(e->mLumaTable[m], want(m), 1) << "luma " << m;
        for (int n = 0; n < 16; ++n) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(e->mChromaTable[n][c], want(16 + 3 * n + c), 1) << "chroma " << n;
            EXPECT_EQ(e->mChromaTable[n][3], 0);
        }
        for (int j = 0; j < 31; ++j) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(e->mArtifactTable[j][c], want(64 + 3 * j + c), 1) << "artifact " << j;
            EXPECT_EQ(e->mArtifactTable[j][3], 0);
        }
        ++presets;
    }
    EXPECT_EQ(presets, 12);
}

TEST(ArtifactingColorTest, TheEngineKeepsItsOwnDecoderConstants) {
    const QVColorParams p = Preset("default_ntsc");
    const auto e = MakeEngine(p);
    // Luma -0.04 in x64 units of a byte (16320 = 255 * 64) with the +32 rounding bias.
    EXPECT_EQ(e->mLumaTable[0], -653 + 32);
    EXPECT_EQ(e->mLumaTable[15], 16320 + 32);

    // The generator decodes with slightly different YIQ constants: its uncorrected palette and
    // the engine's are not the same colours.
    QVColorPaletteGenerator g;
    g.Generate(p, QVMonitorMode::kColor);
    int differ = 0;
    for (int i = 0; i < 256; ++i)
        differ += (g.mUncorrectedPalette[i] & 0xFFFFFF) != e->mPaletteUncorrected[i];
    EXPECT_GT(differ, 0);
}

TEST(ArtifactingColorTest, GammaArtifactAndPaletteTableRules) {
    QVColorParams p = Preset("default_pal");
    auto e = MakeEngine(p);
    EXPECT_TRUE(e->mbGammaIsIdentity);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(e->mGammaTable[i], i);
        // No matrix and gamma 1: the corrected palette is the uncorrected one. (The extended forms
        // differ below black: the corrected one is clamped there.)
        EXPECT_EQ(e->mPaletteCorrected[i], e->mPaletteUncorrected[i]);
    }
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(e->mArtifactTable[15][c], 0);
    EXPECT_NE(e->mArtifactTable[0][0], 0);

    p.gamma = 1.00001f;
    e = MakeEngine(p);
    EXPECT_FALSE(e->mbGammaIsIdentity);
    p.gamma = 2.0f;
    e = MakeEngine(p);
    EXPECT_EQ(e->mGammaTable[64], 128);  // 255 * sqrt(64 / 255) = 127.75

    p = Preset("default_pal");
    p.artifacting_saturation = 0;
    e = MakeEngine(p);
    for (int j = 0; j < 31; ++j)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(e->mArtifactTable[j][c], 0);
}

TEST(ArtifactingColorTest, SingleColoursAndTheExtendedForm) {
    const auto e = MakeEngine(Preset("default_pal"));
    EXPECT_EQ(e->CorrectSingleColor(0xFFFFFF, false, true), 0xBFBFBFBFu);
    EXPECT_EQ(e->CorrectSingleColor(0x000000, false, false), 0u);
    EXPECT_EQ(e->CorrectSingleColor(0x12FFFFFF, false, false), 0xFFFFFFFFu);
    // Without a matrix the correction does nothing; the luma byte is (183 * 255 + 128) >> 8.
    EXPECT_EQ(e->CorrectSingleColor(0x00FF00, true, false), 0xB600FF00u);
}

TEST(ArtifactingColorTest, MonochromeRampsAndPersistenceTables) {
    auto e = MakeEngine(Preset("default_ntsc"), QVMonitorMode::kMonoAmber);
    EXPECT_TRUE(e->mbMonoOutput);
    EXPECT_FALSE(e->mbHasColorMatrix);
    EXPECT_EQ(e->mMonoRamp[0], 0u);
    EXPECT_GT(Channel(e->mMonoRamp[200], 16), Channel(e->mMonoRamp[200], 0));
    EXPECT_EQ(e->mMonoPersistenceRamp[0], 0u);

    // Frames with persistence rebuild the colour tables for a white tint and a grey ramp.
    e->BeginFrame(false, false, false, false, true, false, true, false, false, false, false);
    EXPECT_TRUE(e->mbTablesMonoPersistence);
    EXPECT_EQ(e->mMonoRamp[255], 0xFFFFFFu);
    EXPECT_EQ(e->mMonoRamp[128], 0x888888u);
    EXPECT_EQ(e->mEffectiveTint, nsKQVecMath::kqfloat32x3(1.0f, 1.0f, 1.0f));

    // tc1 = 0, tc2 = 0.247 s at 60 frames per second: purely second-order decay.
    const float k2 = 1.0f - std::exp(-(1.0f / 60.0f) / 0.247f);
    EXPECT_EQ(e->mPersistenceK1, 0.0f);
    EXPECT_NEAR(e->mPersistenceK2, k2, 1e-7f);
    EXPECT_NEAR(e->mPersistenceLimit, 1.0f / std::sqrt(k2), 1e-4f);

    g_QVCVDisplayPersistanceTc1 = 0.05f;
    e->RecomputeMonoPersistence(0.02f);
    const float k1 = 1.0f - std::exp(-0.4f);
    const float k2pal = 1.0f - std::exp(-0.02f / 0.247f);
    EXPECT_NEAR(e->mPersistenceK1, k1, 1e-6f);
    // The limit is the stored energy that emits exactly full intensity.
    EXPECT_NEAR(k2pal * e->mPersistenceLimit * e->mPersistenceLimit + k1 * e->mPersistenceLimit, 1.0f, 1e-5f);
    g_QVCVDisplayPersistanceTc2 = 0.0f;
    e->RecomputeMonoPersistence(0.02f);
    EXPECT_NEAR(e->mPersistenceLimit, 1.0f / k1, 1e-5f);
    g_QVCVDisplayPersistanceTc1 = 0.0f;
    e->RecomputeMonoPersistence(0.02f);
    EXPECT_EQ(e->mPersistenceLimit, 0.0f);
    g_QVCVDisplayPersistanceTc1.Unset();
    g_QVCVDisplayPersistanceTc2.Unset();
}

// ---- the corrector ----------------------------------------------------------------------------------

TEST(ArtifactingColorTest, CorrectorTablesAndBounds) {
    const auto e = MakeEngine(Preset("default_ntsc"));
    ASSERT_TRUE(e->mbHasColorMatrix);
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(e->mLinearizeTable[i], std::floor(std::pow(i / 255.0, 2.2) * 8191.0 + 0.5), 1) << i;
    for (int i = 0; i < 1024; ++i) {
        const double x = i / 1023.0;
        const double srgb = x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
        EXPECT_NEAR(e->mEncodeTable[i], std::trunc(srgb * 255.0 + 0.5), 1) << i;
    }

    // Scalar form: a sum of products below 131072 takes the first entry, one of 1023 * 131072 or
    // more the last. Red alone through a matrix entry of 1.0 (16384).
    sint16 matrix[3][3] = {{16384, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    sint16 linearize[256];
    for (int i = 0; i < 256; ++i)
        linearize[i] = (sint16)i;
    uint8 encode[1024];
    for (int i = 0; i < 1024; ++i)
        encode[i] = (uint8)(100 + (i & 63));
    encode[0] = 7;
    encode[1023] = 250;
    uint8 px[8] = {0, 0, 7, 0, 0, 0, 8, 0};  // sums 7 * 16384 < 131072 and 8 * 16384 = 131072
    QVArtifactColorCorrect_Scalar(px, 2, linearize, encode, matrix);
    EXPECT_EQ(px[2], 7);
    EXPECT_EQ(px[6], encode[1]);

    linearize[255] = 8191;
    matrix[0][0] = 16383;  // 8191 * 16383 = 1023.8 * 131072: t = 1023
    uint8 top[4] = {0, 0, 255, 0};
    QVArtifactColorCorrect_Scalar(top, 1, linearize, encode, matrix);
    EXPECT_EQ(top[2], 250);
    matrix[0][0] = 16367;  // 8191 * 16367 < 1023 * 131072: t = 1022
    top[2] = 255;
    QVArtifactColorCorrect_Scalar(top, 1, linearize, encode, matrix);
    EXPECT_EQ(top[2], encode[1022]);
    matrix[0][0] = 32767;  // far above: clamped to the last entry
    top[2] = 255;
    QVArtifactColorCorrect_Scalar(top, 1, linearize, encode, matrix);
    EXPECT_EQ(top[2], 250);
}

// The correction in double precision with the unrounded matrix, giving the range of 10-bit
// linear values the fixed-point forms may land on: the matrix's rounding to 14 fraction bits
// moves a sum by at most 3 * 8191 * 0.5 / 131072 < 0.1.
struct CorrectionReference {
    double mT;  // exact linear value in units of the encoding table

    CorrectionReference(const QVArtifactingEngine& e, const uint8* px, int k) {
        const double lin[3] = {(double)e.mLinearizeTable[px[2]], (double)e.mLinearizeTable[px[1]],
                               (double)e.mLinearizeTable[px[0]]};
        mT = 0;
        for (int j = 0; j < 3; ++j)
            mT += lin[j] * (double)e.mColorMatrix.m[j][k] * 16384.0 / 131072.0;
    }

    // True when the byte is the encoding of a value within slack of the reference.
    bool Accepts(const QVArtifactingEngine& e, uint8 out, double slack) const {
        const int lo = std::clamp((int)std::floor(mT - slack), 0, 1023);
        const int hi = std::clamp((int)std::floor(mT + slack), 0, 1023);
        for (int t = lo; t <= hi; ++t) {
            if (e.mEncodeTable[t] == out)
                return true;
        }
        return false;
    }
};

void CheckCorrector(const QVColorParams& p) {
    const auto e = MakeEngine(p);
    ASSERT_TRUE(e->mbHasColorMatrix);

    // Every 8th level of each channel plus the top, and random colours; a count not divisible by
    // 8 so that the vector form's tail is exercised too.
    std::vector<uint8> pixels;
    for (int r = 0; r <= 256; r += 8)
        for (int g = 0; g <= 256; g += 8)
            for (int b = 0; b <= 256; b += 8)
                pixels.insert(pixels.end(), {(uint8)std::min(b, 255), (uint8)std::min(g, 255), (uint8)std::min(r, 255),
                                             0x5A});
    std::mt19937 rng(7);
    for (int i = 0; i < 4099; ++i)
        pixels.insert(pixels.end(), {(uint8)rng(), (uint8)rng(), (uint8)rng(), 0xA5});
    const uint32 count = (uint32)pixels.size() / 4;

    std::vector<uint8> scalar = pixels;
    std::vector<uint8> vector = pixels;
    QVArtifactColorCorrect_Scalar(scalar.data(), count, e->mLinearizeTable, e->mEncodeTable, e->mColorMatrixFixed);
    QVArtifactColorCorrect_SSE2(vector.data(), count, e->mLinearizeTable, e->mEncodeTable, e->mColorMatrixFixed);

    int scalarMisses = 0;
    int vectorMisses = 0;
    int differ = 0;
    for (uint32 i = 0; i < count; ++i) {
        const uint8* in = &pixels[4 * i];
        EXPECT_EQ(scalar[4 * i + 3], in[3]);
        EXPECT_EQ(vector[4 * i + 3], in[3]);
        for (int k = 0; k < 3; ++k) {
            const CorrectionReference ref(*e, in, k);
            const uint8 s = scalar[4 * i + 2 - k];
            const uint8 v = vector[4 * i + 2 - k];
            scalarMisses += !ref.Accepts(*e, s, 0.1);
            // The vector form rounds each product down: up to one step below.
            vectorMisses += !ref.Accepts(*e, v, 1.1);
            differ += s != v;
        }
    }
    EXPECT_EQ(scalarMisses, 0);
    EXPECT_EQ(vectorMisses, 0);
    // Identical forms would mean the vector rounding was not exercised.
    EXPECT_GT(differ, 0);
}
TEST(ArtifactingColorTest, CorrectorAgreesWithADoublePrecisionReference) {
    for (const char* tag : {"default_ntsc", "default_pal"}) {
        SCOPED_TRACE(tag);
        QVColorParams p = Preset(tag);
        for (QVColorMatchingMode mode : {QVColorMatchingMode::kSRGB, QVColorMatchingMode::kAdobeRGB,
                                         QVColorMatchingMode::kGamma24}) {
            SCOPED_TRACE((int)mode);
            p.color_correction = mode;
            CheckCorrector(p);
        }
    }
}

TEST(ArtifactingColorTest, CorrectedPaletteIsTheUncorrectedOneRunThroughTheCorrector) {
    ExtensionScope scope(0);
    const auto e = MakeEngine(Preset("default_ntsc"));
    uint32 expected[256];
    memcpy(expected, e->mPaletteUncorrected, sizeof expected);
    e->ColorCorrect((uint8*)expected, 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(e->mPaletteCorrected[i], expected[i]) << i;
    EXPECT_EQ(e->mPaletteCorrectedExtended[0], 0x404040u);
}

// ---- frame flow ----------------------------------------------------------------------------------------

TEST(ArtifactingFrameTest, ActiveTablesFollowTheOutputRangeAtTheNextFrame) {
    auto e = MakeEngine(Preset("default_ntsc"));
    EXPECT_FALSE(e->mbActiveTablesValid);
    BeginPlainFrame(*e);
    EXPECT_TRUE(e->mbActiveTablesValid);
    EXPECT_FALSE(e->mbActiveTablesExtendedRange);
    EXPECT_EQ(e->mActiveLumaTable[5], e->mLumaTable[5]);
    EXPECT_EQ(0, memcmp(e->mActivePalette, e->mPaletteUncorrected, sizeof e->mActivePalette));

    // Extended range: half the swing around 64.
    BeginPlainFrame(*e, false, false, true);
    EXPECT_TRUE(e->mbActiveTablesExtendedRange);
    for (int m = 0; m < 16; ++m)
        EXPECT_EQ(e->mActiveLumaTable[m], (sint16)((e->mLumaTable[m] >> 1) + 4096));
    for (int n = 0; n < 16; ++n)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(e->mActiveChromaTable[n][c], (e->mChromaTable[n][c] + 1) >> 1);
    EXPECT_EQ(e->mActiveArtifactTable[0][0], (e->mArtifactTable[0][0] + 1) >> 1);
    EXPECT_EQ(0, memcmp(e->mActivePalette, e->mPaletteUncorrectedExtended, sizeof e->mActivePalette));

    // New colours mark them stale; they are rebuilt by the next frame start, not before.
    QVColorParams p = Preset("default_ntsc");
    p.brightness = 0.1f;
    e->SetColorParams(p, nullptr, nullptr, QVMonitorMode::kColor, 0);
    EXPECT_FALSE(e->mbActiveTablesValid);
    BeginPlainFrame(*e);
    EXPECT_TRUE(e->mbActiveTablesValid);
}

TEST(ArtifactingFrameTest, KernelTablesAreBuiltOnlyForTheModeAFrameUses) {
    auto e = MakeEngine(Preset("default_pal"));
    // A normal-quality frame builds no kernel tables.
    e->BeginFrame(true, true, false, false, false, false, false, false, false, false, false);
    EXPECT_FALSE(e->mbNTSCTablesValid);
    EXPECT_FALSE(e->mbPALTablesValid);
    // High-quality NTSC, then PAL: the two sets share storage.
    e->BeginFrame(false, true, true, false, false, false, false, false, false, false, false);
    EXPECT_TRUE(e->mbNTSCTablesValid);
    e->SetArtifactingParams(QVArtifactingParams::GetDefault());
    EXPECT_FALSE(e->mbNTSCTablesValid);
    e->BeginFrame(true, true, true, false, false, false, false, false, false, false, false);
    EXPECT_TRUE(e->mbPALTablesValid);
    EXPECT_FALSE(e->mbNTSCTablesValid);
    EXPECT_FALSE(e->mbTablesExtendedRange);
    e->BeginFrame(true, true, true, false, false, false, false, false, false, true, false);
    EXPECT_TRUE(e->mbTablesExtendedRange);
}

TEST(ArtifactingFrameTest, LoresLinesShowTheEvenEntriesInPairs) {
    auto e = MakeEngine(Preset("default_ntsc"));
    BeginPlainFrame(*e);
    uint8 src[456];
    for (int i = 0; i < 456; ++i)
        src[i] = (uint8)(i & 1 ? 0x0F : i);
    uint32 dst[456];
    e->BlitNoArtifacts(dst, src, false);
    for (int i = 0; i < 456; i += 2) {
        EXPECT_EQ(dst[i], e->mPaletteCorrected[(uint8)i]);
        EXPECT_EQ(dst[i + 1], dst[i]);
    }
    e->BlitNoArtifacts(dst, src, true);
    EXPECT_EQ(dst[1], e->mPaletteCorrected[0x0F]);

    // The palette: corrected, corrected extended, or the active (uncorrected) one when bypassed.
    e->BeginFrame(false, false, false, false, false, false, false, false, false, true, false);
    e->Artifact8(0, dst, src, true, false, false);
    EXPECT_EQ(dst[2], e->mPaletteCorrectedExtended[2]);
    e->BeginFrame(false, false, false, false, false, false, false, true, false, false, false);
    e->Artifact8(0, dst, src, true, false, false);
    EXPECT_EQ(dst[2], e->mPaletteUncorrected[2]);
}

TEST(ArtifactingFrameTest, BlendingFramesRecordTheVisibleSpanIntoTheHistory) {
    auto e = MakeEngine(Preset("default_ntsc"));
    uint8 src[456];
    memset(src, 0x46, sizeof src);
    uint32 dst[912];
    for (uint32& h : e->mHistory[7])
        h = 0xDEADBEEF;

    // Temporary lines of a recording frame leave the history alone.
    BeginPlainFrame(*e, true, false);
    EXPECT_TRUE(e->mbRecordOnly);
    e->Artifact8(7, dst, src, false, true, false);
    EXPECT_EQ(e->mHistory[7][100], 0xDEADBEEFu);

    // A final line records colour clocks 34-221 only.
    e->Artifact8(7, dst, src, false, false, false);
    EXPECT_EQ(e->mHistory[7][67], 0xDEADBEEFu);
    EXPECT_EQ(e->mHistory[7][68], e->mPaletteCorrected[0x46]);
    EXPECT_EQ(e->mHistory[7][443], e->mPaletteCorrected[0x46]);
    EXPECT_EQ(e->mHistory[7][444], 0xDEADBEEFu);

    // Full width, and lines beyond 311 bypass the history.
    e->Artifact8(7, dst, src, false, false, true);
    EXPECT_EQ(e->mHistory[7][0], e->mPaletteCorrected[0x46]);
    e->Artifact8(400, dst, src, false, false, true);
    EXPECT_EQ(dst[0], e->mPaletteCorrected[0x46]);

    // The next frame with a valid history blends instead of recording.
    BeginPlainFrame(*e, true, true);
    EXPECT_FALSE(e->mbRecordOnly);
}

TEST(ArtifactingFrameTest, Artifact32CorrectsAfterBlendingUnlessBypassed) {
    uint32 line[8];
    auto fill = [&] {
        for (int i = 0; i < 8; ++i)
            line[i] = 0x7F406080u + (uint32)i;
    };

    // Colour matching.
    auto e = MakeEngine(Preset("default_ntsc"));
    BeginPlainFrame(*e);
    fill();
    e->Artifact32(0, line, 8, false, false);
    uint32 expected[8];
    for (int i = 0; i < 8; ++i)
        expected[i] = 0x7F406080u + (uint32)i;
    e->ColorCorrect((uint8*)expected, 8);
    EXPECT_EQ(0, memcmp(line, expected, sizeof line));
    EXPECT_EQ(line[0] >> 24, 0x7Fu);

    // Gamma only.
    QVColorParams p = Preset("default_pal");
    p.gamma = 2.0f;
    e = MakeEngine(p);
    BeginPlainFrame(*e);
    fill();
    e->Artifact32(0, line, 8, false, false);
    EXPECT_EQ(line[0], 0x7F000000u | ((uint32)e->mGammaTable[0x40] << 16) | ((uint32)e->mGammaTable[0x60] << 8) |
                           e->mGammaTable[0x80]);

    // Bypassed.
    e->BeginFrame(false, false, false, false, false, false, false, true, false, false, false);
    fill();
    e->Artifact32(0, line, 8, false, false);
    EXPECT_EQ(line[3], 0x7F406083u);
}

TEST(ArtifactingFrameTest, SuspendAndResumeKeepTheFrameMode) {
    auto e = MakeEngine(Preset("default_pal"));
    e->BeginFrame(true, true, true, true, true, true, false, false, true, true, false);
    e->SuspendFrame();
    e->BeginFrame(false, false, false, false, false, false, false, true, false, false, false);
    EXPECT_FALSE(e->mbPALMode);
    e->ResumeFrame();
    EXPECT_TRUE(e->mbPALMode);
    EXPECT_TRUE(e->mbChromaArtifacts);
    EXPECT_TRUE(e->mbHighArtifacting);
    EXPECT_TRUE(e->mbFrameBlending);
    EXPECT_FALSE(e->mbRecordOnly);
    EXPECT_TRUE(e->mbLinearBlending);
    EXPECT_FALSE(e->mbBypassColorCorrection);
    EXPECT_TRUE(e->mbExtendedRangeInput);
    EXPECT_TRUE(e->mbExtendedRangeOutput);
}

}  // namespace artifacting_test
