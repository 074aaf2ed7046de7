/*
 * Checks how slider positions turn into stored values, which controls are live, and what the
 * window remembers. Values go in through SetParams or SetScreenMaskParams, Open shows a tab,
 * clicks run through ScreenToolFrames, and the result is read with Params or from the front end
 * settings. SetUp resets the remembered distortion but not the front end settings, so tests that
 * look at switches or counters there set or read them first.
 */
#include "uiscreentoolsupport.h"

#include <frontend/ui/uiscreenfx.h>

#include <chips/video/colorparams.h>
#include <chips/video/gtia.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <cmath>

namespace uiscreenfx_test {

// Adjust Screen Effects over a real simulator: each test sets the video chip's values, drives
// the window with clicks and reads the chip (and the front end's mask settings) back.
class ScreenEffectsTest : public ::testing::Test {
protected:
    HeadlessUI mUI;
    QVSimulator mSim;
    ScreenToolBackend mBackend;
    // Built after the simulator's Init and destroyed before its Shutdown, because it holds a
    // pointer to the simulator. A plain member would outlive the Shutdown in TearDown.
    std::unique_ptr<ScreenToolFrames> mpFrames;

    void SetUp() override {
        mSim.Init();
        // The remembered angle and ratio outlast a window and a test. Without the reset, switching
        // distortion on would bring back values from an earlier test.
        QVUIResetSavedDistortion();
        mpFrames = std::make_unique<ScreenToolFrames>(&mSim, &mBackend);
    }
    void TearDown() override {
        mpFrames.reset();
        mSim.Shutdown();
    }
    QVGTIAEmulator& Gtia() { return mSim.GetGTIA(); }
    QVArtifactingParams Params() { return Gtia().GetArtifactingParams(); }
    // Reads the whole set, edits it and writes it back, so the fields a test does not name keep
    // their values.
    void SetParams(void (*edit)(QVArtifactingParams&)) {
        QVArtifactingParams a = Params();
        edit(a);
        Gtia().SetArtifactingParams(a);
    }
    void Open(const char* tab) {
        mpFrames->mState.showScreenEffects = true;
        // Two frames lay the window out, so the tab can be found by its label and clicked.
        mpFrames->Frames(2);
        mpFrames->Click(tab);
    }
};

TEST_F(ScreenEffectsTest, ScanlinesSwitchAtOnceAndTheSliderHasEightSteps) {
    Gtia().SetScanlinesEnabled(false);
    SetParams([](QVArtifactingParams& a) { a.mScanlineIntensity = 0.75f; });
    Open("Main");
    // Disabled while scanlines are off: a click on the slider changes nothing.
    mpFrames->ClickAt("##ScanlineInt", 0.0f);
    EXPECT_FLOAT_EQ(Params().mScanlineIntensity, 0.75f);

    // A running count, so the test compares it with its earlier value. Switching scanlines asks
    // for one new display size.
    const uint32 resizes = QVGetFrontEndSettings().mDisplayResizes;
    mpFrames->Click("Enable Scanlines");
    EXPECT_TRUE(Gtia().AreScanlinesEnabled());
    EXPECT_EQ(QVGetFrontEndSettings().mDisplayResizes, resizes + 1);

    mpFrames->ClickAt("##ScanlineInt", 1.0f);
    // The second argument of ClickAt is a place along the track, from 0 at the left end to 1 at
    // the right.
    EXPECT_FLOAT_EQ(Params().mScanlineIntensity, 1.0f);
    mpFrames->ClickAt("##ScanlineInt", 0.0f);
    EXPECT_FLOAT_EQ(Params().mScanlineIntensity, 0.0f);
    // Position 3 of 0..8 lies at 3/8 of the track: 0.375, a multiple of 1/8.
    mpFrames->ClickAt("##ScanlineInt", 0.39f);
    EXPECT_FLOAT_EQ(std::fmod(Params().mScanlineIntensity * 8.0f, 1.0f), 0.0f);
    // Both ends are multiples of 1/8 as well, so these two checks make sure the click landed
    // between them.
    EXPECT_GT(Params().mScanlineIntensity, 0.0f);
    EXPECT_LT(Params().mScanlineIntensity, 1.0f);
}

TEST_F(ScreenEffectsTest, DistortionRemembersItsAngleAndRatio) {
    // Off from the start of the run: switching on gives 35 and 0.9.
    SetParams([](QVArtifactingParams& a) { a.mDistortionViewAngleX = 0.0f; a.mDistortionYRatio = 0.0f; });
    Open("Main");
    mpFrames->Click("Enable Distortion");
    EXPECT_FLOAT_EQ(Params().mDistortionViewAngleX, 35.0f);
    EXPECT_FLOAT_EQ(Params().mDistortionYRatio, 0.9f);

    SetParams([](QVArtifactingParams& a) { a.mDistortionViewAngleX = 50.0f; a.mDistortionYRatio = 0.8f; });
    // The values were set behind the window's back. This frame lets it see that distortion is on,
    // so the next click unticks the box, saving 50 and 0.8 before both fields go to 0.
    mpFrames->Frame();
    mpFrames->Click("Enable Distortion");
    EXPECT_EQ(Params().mDistortionViewAngleX, 0.0f);
    EXPECT_EQ(Params().mDistortionYRatio, 0.0f);
    float x, y;
    QVUIGetSavedDistortion(x, y);
    EXPECT_FLOAT_EQ(x, 50.0f);
    EXPECT_FLOAT_EQ(y, 0.8f);
    mpFrames->Click("Enable Distortion");
    EXPECT_FLOAT_EQ(Params().mDistortionViewAngleX, 50.0f);
    EXPECT_FLOAT_EQ(Params().mDistortionYRatio, 0.8f);

    // The X slider at 0 switches distortion off but keeps the remembered angle; the ratio
    // slider stores its value / 100 and remembers it.
    mpFrames->ClickAt("##DistortionY", 1.0f);
    // The right end is 200, stored as 200 / 100 = 2. The ratio is remembered with it, so it
    // returns below with the older angle of 50.
    EXPECT_FLOAT_EQ(Params().mDistortionYRatio, 2.0f);
    mpFrames->ClickAt("##DistortionX", 0.0f);
    EXPECT_EQ(Params().mDistortionViewAngleX, 0.0f);
    QVUIGetSavedDistortion(x, y);
    EXPECT_FLOAT_EQ(x, 50.0f);
    EXPECT_FLOAT_EQ(y, 2.0f);
    mpFrames->Click("Enable Distortion");  // unticked now: switches on again
    EXPECT_FLOAT_EQ(Params().mDistortionViewAngleX, 50.0f);
    EXPECT_FLOAT_EQ(Params().mDistortionYRatio, 2.0f);
    mpFrames->ClickAt("##DistortionX", 1.0f);
    EXPECT_FLOAT_EQ(Params().mDistortionViewAngleX, 120.0f);
    QVUIGetSavedDistortion(x, y);
    // An angle other than 0 is remembered as soon as the slider sets it, replacing the 50.
    EXPECT_FLOAT_EQ(x, 120.0f);
}

TEST_F(ScreenEffectsTest, BloomRadiusIsLogarithmicAndIntensitiesArePercentages) {
    SetParams([](QVArtifactingParams& a) { a.mbEnableBloom = true; a.mBloomRadius = 0.2f; a.mbBloomScanlineCompensation = true; });
    Open("Bloom");
    // The slider runs over ln 0.1 .. ln 10 and keeps the two decimals it shows.
    mpFrames->ClickAt("##BloomRadius", 1.0f);
    // ln 10 is 2.3026 but is kept as 2.30, so the top of the slider stores 9.974 and not 10. The
    // bottom stores 0.1003 for the same reason.
    EXPECT_FLOAT_EQ(Params().mBloomRadius, std::exp(2.30f));
    mpFrames->ClickAt("##BloomRadius", 0.0f);
    EXPECT_FLOAT_EQ(Params().mBloomRadius, std::exp(-2.30f));
    mpFrames->ClickAt("##BloomDirect", 1.0f);
    // The right end means 200 percent, stored as 2.
    EXPECT_FLOAT_EQ(Params().mBloomDirectIntensity, 2.0f);
    mpFrames->ClickAt("##BloomIndirect", 0.0f);
    EXPECT_FLOAT_EQ(Params().mBloomIndirectIntensity, 0.0f);
    mpFrames->Click("Scanline Compensation");
    EXPECT_FALSE(Params().mbBloomScanlineCompensation);
    mpFrames->Click("Enable Bloom");
    EXPECT_FALSE(Params().mbEnableBloom);
    // Off: the radius slider does nothing.
    mpFrames->ClickAt("##BloomRadius", 1.0f);
    EXPECT_FLOAT_EQ(Params().mBloomRadius, std::exp(-2.30f));
}

TEST_F(ScreenEffectsTest, TheHDRPageChangesNothing) {
    const QVArtifactingParams before = Params();
    Open("HDR");
    for (const char* label : {"Enable HDR", "Use System SDR Brightness", "Use System HDR Brightness"})
        mpFrames->Click(label);
    mpFrames->ClickAt("##SDRBright", 1.0f);
    mpFrames->ClickAt("##HDRBright", 0.0f);
    // Compared with the set read before the clicks, so the test does not depend on what the
    // defaults are.
    const QVArtifactingParams after = Params();
    EXPECT_EQ(after.mbEnableHDR, before.mbEnableHDR);
    EXPECT_EQ(after.mbUseSystemSDR, before.mbUseSystemSDR);
    EXPECT_EQ(after.mbUseSystemHDR, before.mbUseSystemHDR);
    EXPECT_EQ(after.mSDRIntensity, before.mSDRIntensity);
    EXPECT_EQ(after.mHDRIntensity, before.mHDRIntensity);
}

TEST_F(ScreenEffectsTest, MaskDefaultsComeOnlyFromNoneWithoutAPitch) {
    const KQDScreenMaskParams defaults = QVGTIAEmulator::GetDefaultScreenMaskParams();
    struct Case {
        float pitch;
        float openness;
        float expectPitch;
        float expectOpenness;
    } cases[] = {
        {0.0f, 0.9f, defaults.mDotPitch, defaults.mOpenness},  // no pitch: the defaults
        {0.3f, 0.9f, 0.3f, 0.9f},  // a pitch set: kept
    };
    for (const Case& c : cases) {
        KQDScreenMaskParams m;
        m.mType = kKQDMaskNone;
        m.mDotPitch = c.pitch;
        m.mOpenness = c.openness;
        Gtia().SetScreenMaskParams(m);
        // Starts as the opposite of its default, so the check below can tell whether the defaults
        // were applied.
        QVGetFrontEndSettings().mbScreenMaskIntensityCompensation = false;
        Open("Mask");
        // The first click opens the list and the second picks from it; the entry does not exist
        // before that.
        mpFrames->Click("Mask Type");
        mpFrames->Click("Dot mask");
        const KQDScreenMaskParams now = Gtia().GetScreenMaskParams();
        EXPECT_EQ(now.mType, kKQDMaskDotTriad);
        EXPECT_TRUE(now.mbEnabled);
        EXPECT_FLOAT_EQ(now.mDotPitch, c.expectPitch);
        EXPECT_FLOAT_EQ(now.mOpenness, c.expectOpenness);
        // Defaults bring the compensation's default (on); a kept pitch keeps it off.
        EXPECT_EQ(QVGetFrontEndSettings().mbScreenMaskIntensityCompensation, c.pitch <= 0.0f);
        // The front end keeps what the settings store.
        EXPECT_EQ(QVGetFrontEndSettings().mScreenMaskType, (uint8)kKQDMaskDotTriad);
        EXPECT_FLOAT_EQ(QVGetFrontEndSettings().mScreenMaskColorClocksPerDot, c.expectPitch);
        // Closed for one frame, so the next case opens the window afresh with the new pitch.
        mpFrames->mState.showScreenEffects = false;
        mpFrames->Frame();
    }
}

TEST_F(ScreenEffectsTest, DotPitchBelowTheMinimumShowsAnEighthAndStoresAtLeastOneHundredth) {
    KQDScreenMaskParams m;
    m.mType = kKQDMaskSlotMask;
    // Below 0.125, the lowest pitch the slider can show.
    m.mDotPitch = 0.005f;
    m.mOpenness = 0.5f;
    Gtia().SetScreenMaskParams(m);
    Open("Mask");
    // ln 0.125 kept to the two decimals shown.
    mpFrames->ClickAt("##DotPitch", 0.0f);
    // ln 0.125 is -2.0794, kept as -2.08, so the left end stores about 0.1249. The right end is ln
    // 1 = 0, which gives exactly 1.
    EXPECT_FLOAT_EQ(Gtia().GetScreenMaskParams().mDotPitch, std::exp(-2.08f));
    mpFrames->ClickAt("##DotPitch", 1.0f);
    EXPECT_FLOAT_EQ(Gtia().GetScreenMaskParams().mDotPitch, 1.0f);
    mpFrames->ClickAt("##Openness", 0.0f);
    // Openness starts at 0.25, not at 0, and goes to the chip and the front end settings together.
    EXPECT_FLOAT_EQ(Gtia().GetScreenMaskParams().mOpenness, 0.25f);
    EXPECT_FLOAT_EQ(QVGetFrontEndSettings().mScreenMaskOpenness, 0.25f);
    const bool compensation = QVGetFrontEndSettings().mbScreenMaskIntensityCompensation;
    mpFrames->Click("Intensity Compensation");
    EXPECT_EQ(QVGetFrontEndSettings().mbScreenMaskIntensityCompensation, !compensation);
    // Choosing None switches the mask off in the chip.
    mpFrames->Click("Mask Type");
    mpFrames->Click("None");
    EXPECT_EQ(Gtia().GetScreenMaskParams().mType, kKQDMaskNone);
    EXPECT_FALSE(Gtia().GetScreenMaskParams().mbEnabled);
}

TEST_F(ScreenEffectsTest, VignetteAndResetToDefaults) {
    SetParams([](QVArtifactingParams& a) { a.mbEnableVignette = true; a.mVignetteIntensity = 0.18f; });
    Open("Vignette");
    mpFrames->ClickAt("##VignetteIntensity", 1.0f);
    EXPECT_FLOAT_EQ(Params().mVignetteIntensity, 1.0f);
    KQDScreenMaskParams m;
    m.mType = kKQDMaskSlotMask;
    m.mDotPitch = 0.4f;
    Gtia().SetScreenMaskParams(m);
    // These belong to other tabs than the open one, as does the mask: the button resets all of
    // them, not just the page in view.
    SetParams([](QVArtifactingParams& a) { a.mBloomRadius = 5.0f; a.mDistortionViewAngleX = 80.0f; });
    mpFrames->Click("Reset to Defaults");
    const QVArtifactingParams d = QVArtifactingParams::GetDefault();
    // Compared exactly, as defaults are taken over as they are and do not pass through a slider's
    // rounding.
    EXPECT_EQ(Params().mVignetteIntensity, d.mVignetteIntensity);
    EXPECT_EQ(Params().mBloomRadius, d.mBloomRadius);
    EXPECT_EQ(Params().mDistortionViewAngleX, d.mDistortionViewAngleX);
    const KQDScreenMaskParams dm = QVGTIAEmulator::GetDefaultScreenMaskParams();
    EXPECT_EQ(Gtia().GetScreenMaskParams().mType, dm.mType);
    EXPECT_EQ(Gtia().GetScreenMaskParams().mDotPitch, dm.mDotPitch);
}

TEST_F(ScreenEffectsTest, WithoutScreenEffectSupportEverythingIsDisabled) {
    // Support can be missing in two ways: there is no display backend, or there is one that
    // reports no screen effects. Both must give the same disabled window.
    for (bool withBackend : {false, true}) {
        mBackend.mbScreenFX = false;
        QVUISetDisplayBackend(withBackend ? &mBackend : nullptr);
        Gtia().SetScanlinesEnabled(false);
        // From 0, a live checkbox would set the angle to 35, so a value that stays 0 proves the
        // click had no effect.
        SetParams([](QVArtifactingParams& a) { a.mDistortionViewAngleX = 0.0f; });
        Open("Main");
        mpFrames->Click("Enable Scanlines");
        mpFrames->Click("Enable Distortion");
        EXPECT_FALSE(Gtia().AreScanlinesEnabled());
        EXPECT_EQ(Params().mDistortionViewAngleX, 0.0f);
        EXPECT_FALSE(mpFrames->Has("Reset to Defaults"));
        // The tabs still show their controls.
        EXPECT_TRUE(mpFrames->Has("##ScanlineInt"));
        mpFrames->mState.showScreenEffects = false;
        mpFrames->Frame();
    }
}

TEST_F(ScreenEffectsTest, EscapeCloses) {
    Open("Main");
    EXPECT_TRUE(mpFrames->mState.showScreenEffects);
    mpFrames->Press(ImGuiKey_Escape);
    EXPECT_FALSE(mpFrames->mState.showScreenEffects);
    // The flag alone would not show that drawing stopped, so the test also looks for an item of
    // the window.
    EXPECT_FALSE(mpFrames->Has("Enable Scanlines"));
}

}  // namespace uiscreenfx_test
