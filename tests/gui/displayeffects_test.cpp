#include "glbackendfixture.h"
#include "guitestsupport.h"

#include <core/displayfx.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace displayeffects_test {

using guitest::Image;

class DisplayEffectsTest : public guitest::GLBackendFixture {
protected:
    // Draws the card with the record at (x, y, w, h) and lets the python model judge the result.
    int Judge(const std::string& mode, const KQVideoDisplayScreenFXInfo& fx, int filter, const Image& card, int x, int y,
              int w, int h, const std::string& args) {
        mBackend->SetFilterMode(filter);
        mBackend->UpdateScreenFX(fx);
        Upload(card);
        const Image shown = Draw(card, x, y, w, h);
        const std::string cardPath = guitest::TempPath("card.raw"), outPath = guitest::TempPath("out.raw");
        guitest::WriteRaw(cardPath, card);
        guitest::WriteRaw(outPath, shown);
        const int status = guitest::RunModel("effects_model.py", mode + " '" + cardPath + "' '" + outPath + "' " + args);
        remove(cardPath.c_str());
        remove(outPath.c_str());
        return status;
    }
};

TEST_F(DisplayEffectsTest, GammaScanlinesAndVignetteMatchTheModelAtOneToOne) {
    const Image card = guitest::LoadCard(336, 240);
    KQVideoDisplayScreenFXInfo gamma;
    gamma.mGamma = 1.8f;
    EXPECT_EQ(Judge("gamma", gamma, 0, card, 30, 40, 336, 240, "1.8"), 0);
    EXPECT_EQ(mBackend->GetLastFeatureMask(), 0x04);

    KQVideoDisplayScreenFXInfo scan;
    scan.mScanlineIntensity = 0.3f;
    EXPECT_EQ(Judge("scanlines", scan, 0, card, 0, 100, 336, 240, "768 100 0.3"), 0);
    EXPECT_EQ(mBackend->GetLastFeatureMask(), 0x02);

    const Image big = guitest::LoadCard(456, 262);
    KQVideoDisplayScreenFXInfo vignette;
    vignette.mVignetteIntensity = 0.8f;
    EXPECT_EQ(Judge("vignette", vignette, 0, big, 500, 300, 456, 262, "0.8"), 0);
}

TEST_F(DisplayEffectsTest, DistortionShowsTheMappedTexelOrBlack) {
    const Image card = guitest::LoadCard(336, 240);
    KQVideoDisplayScreenFXInfo fx;
    fx.mDistortionViewAngleX = 70;
    fx.mDistortionYRatio = 0.6f;
    EXPECT_EQ(Judge("distortion", fx, 0, card, 0, 0, 336, 240, "70 0.6"), 0);
    // With the vignette the corners outside the image stay opaque black.
    fx.mVignetteIntensity = 0.5f;
    mBackend->UpdateScreenFX(fx);
    const Image shown = Draw(card, 0, 0, 336, 240);
    EXPECT_EQ(shown.at(0, 0), 0u);
    EXPECT_EQ(shown.at(335, 239), 0u);
    EXPECT_EQ(mBackend->GetLastFeatureMask(), 0xC0);
}

TEST_F(DisplayEffectsTest, BicubicMatchesTheModelAndStaysUpright) {
    const Image card = guitest::LoadCard(336, 240);
    // At 1:1 every weight is that of the plain sample: the card itself.
    mBackend->SetFilterMode(2);
    Upload(card);
    EXPECT_EQ(guitest::MaxChannelDifference(Draw(card, 0, 0, 336, 240), card), 0);
    EXPECT_EQ(Judge("bicubic", {}, 2, card, 10, 20, 672, 480, ""), 0);
    EXPECT_EQ(mBackend->GetLastFeatureMask(), 0);
    // Width only: 320-wide sources drawn 1280 wide keep their rows in order.
    const Image wide = guitest::LoadCard(456, 262);
    EXPECT_EQ(Judge("bicubic", {}, 2, wide, 0, 0, 912, 262, ""), 0);
}

TEST_F(DisplayEffectsTest, MaskAndColourCorrectionDarkenByTheMaskAndCompensate) {
    const Image card = guitest::LoadCard(336, 240);
    KQVideoDisplayScreenFXInfo fx;
    fx.mScreenMask.mType = kKQDMaskApertureGrille;
    fx.mScreenMask.mDotPitch = 1.0f;
    fx.mScreenMask.mOpenness = 0.75f;
    fx.mColorCorrectionGamma = 2.2f;
    mBackend->SetFilterMode(0);
    mBackend->UpdateScreenFX(fx);
    Upload(card);
    const Image plain = Draw(card, 0, 0, 672, 480);
    EXPECT_EQ(mBackend->GetLastFeatureMask(), 0x2C);
    fx.mbMaskIntensityCompensation = true;
    mBackend->UpdateScreenFX(fx);
    const Image compensated = Draw(card, 0, 0, 672, 480);
    // The white stripe: the grille's stripes pass one channel each, so a row averages to about
    // a third of white in linear light; compensation divides by the transmission (0.25).
    double sumPlain = 0, sumComp = 0;
    for (int x = 0; x < 80; ++x) {
        const uint32 p = plain.at(x, 10), q = compensated.at(x, 10);
        for (int s = 0; s < 24; s += 8) {
            sumPlain += (double)((p >> s) & 255);
            sumComp += (double)((q >> s) & 255);
        }
    }
    EXPECT_GT(sumPlain, 0.0);
    EXPECT_GT(sumComp, sumPlain * 1.5);

    // Openness 0 lets nothing through: compensation is skipped rather than dividing by 0.
    fx.mScreenMask.mOpenness = 0.0f;
    mBackend->UpdateScreenFX(fx);
    const Image closed = Draw(card, 0, 0, 672, 480);
    for (int x = 0; x < 80; ++x)
        ASSERT_EQ(closed.at(x, 10), 0u) << x;
}

TEST_F(DisplayEffectsTest, PALBlendAveragesChromaWithTheLineAbove) {
    // Lines of two colours with the same green: blending leaves each line grey at its own
    // luminance; the top line has no line above and keeps its colour.
    Image card;
    card.w = 64;
    card.h = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            card.px.push_back(y & 1 ? 0x406080u : 0x806040u);
    KQVideoDisplayScreenFXInfo fx;
    fx.mPALBlendingOffset = 1.0f;
    mBackend->SetFilterMode(0);
    mBackend->UpdateScreenFX(fx);
    Upload(card);
    const Image shown = Draw(card, 0, 0, 64, 32);
    EXPECT_EQ(mBackend->GetLastFeatureMask(), 0);
    EXPECT_EQ(shown.at(32, 0), 0x806040u);
    for (int y = 1; y < 32; ++y) {
        const uint32 p = shown.at(32, y);
        const int r = (int)(p >> 16) & 255, g = (int)(p >> 8) & 255, b = (int)p & 255;
        EXPECT_NEAR(r, b, 2) << y;
        EXPECT_NEAR(r, g, 2) << y;
        const double own = y & 1 ? 0.30 * 0x40 + 0.59 * 0x60 + 0.11 * 0x80 : 0.30 * 0x80 + 0.59 * 0x60 + 0.11 * 0x40;
        EXPECT_NEAR(0.30 * r + 0.59 * g + 0.11 * b, own, 2.0) << y;
    }
}

TEST_F(DisplayEffectsTest, BloomGlowsAroundBrightAreasAndKeepsTheImageUpright) {
    // A white square in the top-left quarter of a black frame.
    Image card;
    card.w = 160;
    card.h = 120;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            card.px.push_back(x >= 20 && x < 60 && y >= 20 && y < 50 ? 0xFFFFFFu : 0u);
    KQVideoDisplayScreenFXInfo fx;
    fx.mbBloomEnabled = true;
    fx.mBloomRadius = 6.0f;
    fx.mBloomDirectIntensity = 1.0f;
    fx.mBloomIndirectIntensity = 1.0f;
    mBackend->SetFilterMode(1);
    mBackend->UpdateScreenFX(fx);
    Upload(card);
    mBackend->BeginFrame();
    mBackend->RenderFrame(0, 0, 640, 480, 160, 120);
    const Image shown = Read(0, 0, guitest::kWindowW, guitest::kWindowH);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // The square stays where it was, bright; glow reaches past its edge; the far corner is dark.
    EXPECT_GT(shown.at(160, 140) & 255, 200u);
    EXPECT_GT(shown.at(250, 140) & 255, 8u);
    EXPECT_LT(shown.at(600, 440) & 255, 8u);
    EXPECT_LT(shown.at(160, 440) & 255, shown.at(160, 250) & 255);

    // Without indirect light the pyramid adds nothing: only the direct, tone-mapped image.
    fx.mBloomIndirectIntensity = 0.0f;
    mBackend->UpdateScreenFX(fx);
    mBackend->BeginFrame();
    mBackend->RenderFrame(0, 0, 640, 480, 160, 120);
    const Image direct = Read(0, 0, 640, 480);
    EXPECT_LT(direct.at(260, 140) & 255, 4u);
    EXPECT_GT(direct.at(160, 140) & 255, 150u);
}

TEST_F(DisplayEffectsTest, SharpBilinearSnapsTowardsTexelCentres) {
    const Image card = guitest::LoadCard(336, 240);
    mBackend->SetFilterSharpness(2.0f);
    mBackend->SetFilterMode(4);
    Upload(card);
    // At three window pixels per texel the middle pixel of each texel is the texel itself.
    const Image shown = Draw(card, 0, 0, 1008, 720);
    EXPECT_EQ(mBackend->GetLastFeatureMask(), 0x01);
    for (int tx = 5; tx < 330; tx += 37)
        for (int ty = 5; ty < 235; ty += 29)
            ASSERT_EQ(shown.at(tx * 3 + 1, ty * 3 + 1), card.at(tx, ty)) << tx << "," << ty;
}

}  // namespace displayeffects_test
