// Gaming Mode's effect switches, presets and quick-save file over a real simulator: the video
// chip's parameters, the emulation and audio options read back, the view settings' saves
// counted through the settings' save callback, and the quick-save file in a temporary settings
// folder.
#include <frontend/ui/gaming/effects.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <chips/audio/pokey.h>
#include <core/savestatepackage.h>
#include <chips/video/colorparams.h>
#include <chips/video/gtia.h>
#include <frontend/shell/uistateaccess.h>
#include <machine/settings.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <media/machinemedia.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace effects_test {

namespace fs = std::filesystem;

// Save states are media: the simulator loads them through the media services.
class MediaServices final : public IQVSimulatorServiceFactory {
public:
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
};

// Members are built in declaration order, and the fixture leans on that: the folder exists before
// any path is made, and the factory is installed before mSim is constructed. A member that mSim
// depends on must stay above it.
class MobileEffectsTest : public ::testing::Test {
protected:
    QVTestTempDir mDir{"qvmobilefx"};
    // Empty means the variable was not set at all, so TearDown can tell that case, which needs
    // unsetenv, from a variable set to an empty string.
    std::optional<std::string> mOldConfig;
    std::optional<KQRegistryProviderMemory> mStore;
    MediaServices mServices;
    // The comma expression calls the setter and then yields true. It is a member initializer
    // because SetUp would run too late, after mSim's constructor.
    bool mbFactorySet = (QVSetSimulatorServiceFactory(&mServices), true);
    QVSimulator mSim;
    QVUIState mUI;
    QVMobileUIState mMobile;
    int mViewSaves = 0;
    // Counts a save when the View bit is in the mask, whatever other bits come with it. It is
    // registered by address and captures this, so TearDown has to unregister it before the fixture
    // goes away.
    QVSettingsCallback mSaveCallback = [this](uint32, QVSettingsCategory mask, KQRegistryKey&) {
        if (mask & kQVSettingsCategory_View)
            ++mViewSaves;
    };

    void SetUp() override {
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            mOldConfig = old;
        // The variable is changed first and the cached folder dropped after it, so that the next
        // lookup sees the temporary folder. TearDown keeps the same order when it puts the old
        // value back.
        setenv("XDG_CONFIG_HOME", (mDir / "").c_str(), 1);
        QVResetConfigDirCache();
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        QVInitSaveStateDeserializer();
        mSim.Init();
        QVSettingsSetSimulator(&mSim);
        QVSettingsRegisterSaveCallback(&mSaveCallback);
        // The kept angle and ratio live outside the fixture. Without this reset, values kept by
        // another test would come back where the distortion test expects the defaults.
        QVMobileUI_ResetSavedDistortion();
    }
    void TearDown() override {
        // Whatever points into the fixture is detached while its target still exists: the
        // callback, then the simulator before its shutdown, and the registry provider before
        // mStore is destroyed with the fixture.
        QVSettingsUnregisterSaveCallback(&mSaveCallback);
        QVSettingsSetSimulator(nullptr);
        mSim.Shutdown();
        QVSetSimulatorServiceFactory(nullptr);
        KQSetRegistryProvider(nullptr);
        if (mOldConfig)
            setenv("XDG_CONFIG_HOME", mOldConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }
    QVGTIAEmulator& Gtia() { return mSim.GetGTIA(); }
    QVArtifactingParams Params() { return Gtia().GetArtifactingParams(); }
    template <class F>
    void Edit(F edit) {
        // Params() returns a copy, so a field set on it directly would never reach the chip. The
        // edit is made on a local copy that is written back whole, which leaves the other fields
        // as they were.
        QVArtifactingParams p = Params();
        edit(p);
        Gtia().SetArtifactingParams(p);
    }
    std::string QuickSave() const { return KQTextWToU8(QuickSaveStatePath().c_str(), -1).c_str(); }
};

// Follows one pair of values through the switch. From 0 and 0 with nothing kept, on gives 35 and
// 0.9; the user's 20 and 0.6 become 0 and 0 when off and return when on; an angle of 50 set while
// on is left alone.
TEST_F(MobileEffectsTest, DistortionOffAndOnRestoresTheUsersAngleAndRatio) {
    const QVArtifactingParams d = QVArtifactingParams::GetDefault();
    // Asserted first because the literals 35 and 0.9 below rest on these defaults. If a default
    // changes, the test stops here rather than at a later line that looks like a restore error.
    ASSERT_FLOAT_EQ(d.mDistortionViewAngleX, 35.0f);
    ASSERT_FLOAT_EQ(d.mDistortionYRatio, 0.9f);

    // Never on before: the default angle and the saved (default) ratio.
    Edit([](QVArtifactingParams& p) {
        // Zero angle and zero ratio are how the chip's parameters look with distortion off, so the
        // next apply sees a change from off to on.
        p.mDistortionViewAngleX = 0;
        p.mDistortionYRatio = 0;
    });
    mMobile.fxDistortion = true;
    QVMobileUI_ApplyVisualEffects(mSim, mMobile);
    EXPECT_FLOAT_EQ(Params().mDistortionViewAngleX, 35.0f);
    EXPECT_FLOAT_EQ(Params().mDistortionYRatio, 0.9f);

    // The user's own values survive off and on.
    Edit([](QVArtifactingParams& p) {
        p.mDistortionViewAngleX = 20;
        p.mDistortionYRatio = 0.6f;
    });
    mMobile.fxDistortion = false;
    QVMobileUI_ApplyVisualEffects(mSim, mMobile);
    EXPECT_FLOAT_EQ(Params().mDistortionViewAngleX, 0);
    EXPECT_FLOAT_EQ(Params().mDistortionYRatio, 0);
    // Off again does not overwrite what was kept.
    QVMobileUI_ApplyVisualEffects(mSim, mMobile);
    // The second off call above met 0 and 0 in the parameters. Had it kept those, this switch back
    // on could not bring back 20 and 0.6.
    mMobile.fxDistortion = true;
    QVMobileUI_ApplyVisualEffects(mSim, mMobile);
    EXPECT_FLOAT_EQ(Params().mDistortionViewAngleX, 20);
    EXPECT_FLOAT_EQ(Params().mDistortionYRatio, 0.6f);
    // On while already on keeps what is set.
    Edit([](QVArtifactingParams& p) { p.mDistortionViewAngleX = 50; });
    QVMobileUI_ApplyVisualEffects(mSim, mMobile);
    EXPECT_FLOAT_EQ(Params().mDistortionViewAngleX, 50);
}

// Starts from zeroed values to show which ones the switches fill in, then from stored ones to show
// which they leave. Zero counts as not set: an intensity, radius or dot pitch of 0 is replaced, a
// nonzero one is kept.
TEST_F(MobileEffectsTest, VignetteBloomScanlinesAndTheMask) {
    const QVArtifactingParams d = QVArtifactingParams::GetDefault();
    Edit([](QVArtifactingParams& p) {
        p.mVignetteIntensity = 0;
        p.mBloomRadius = 0;
        p.mBloomDirectIntensity = 0;
        p.mBloomIndirectIntensity = 0;
    });
    KQDScreenMaskParams m;
    // The pitch of 0 has to be filled from the default mask, while the openness of 0.7 is a marker
    // that shows the rest of the mask's parameters are carried over and not reset.
    m.mDotPitch = 0;
    m.mOpenness = 0.7f;
    Gtia().SetScreenMaskParams(m);
    mMobile.fxVignette = mMobile.fxBloom = mMobile.fxScanlines = mMobile.fxApertureGrille = true;
    QVMobileUI_ApplyVisualEffects(mSim, mMobile);
    EXPECT_TRUE(Params().mbEnableVignette);
    // The vignette's fallback is 0.18 and not the value from GetDefault(), unlike the three bloom
    // values below, which are compared with the defaults.
    EXPECT_FLOAT_EQ(Params().mVignetteIntensity, 0.18f);
    EXPECT_TRUE(Params().mbEnableBloom);
    EXPECT_FLOAT_EQ(Params().mBloomRadius, d.mBloomRadius);
    EXPECT_FLOAT_EQ(Params().mBloomDirectIntensity, d.mBloomDirectIntensity);
    EXPECT_FLOAT_EQ(Params().mBloomIndirectIntensity, d.mBloomIndirectIntensity);
    EXPECT_TRUE(Gtia().AreScanlinesEnabled());
    const KQDScreenMaskParams dm = QVGTIAEmulator::GetDefaultScreenMaskParams();
    EXPECT_EQ(Gtia().GetScreenMaskParams().mType, kKQDMaskApertureGrille);
    EXPECT_TRUE(Gtia().GetScreenMaskParams().mbEnabled);
    EXPECT_FLOAT_EQ(Gtia().GetScreenMaskParams().mDotPitch, dm.mDotPitch);
    EXPECT_FLOAT_EQ(Gtia().GetScreenMaskParams().mOpenness, 0.7f);

    // A stored intensity is kept; off switches only the flags and the mask type.
    Edit([](QVArtifactingParams& p) { p.mVignetteIntensity = 0.4f; });
    QVMobileUI_ApplyVisualEffects(mSim, mMobile);
    // With 0.4 stored, a repeated apply does not go back to 0.18. The value also survives the
    // switch off below, so a later switch on would find it again.
    EXPECT_FLOAT_EQ(Params().mVignetteIntensity, 0.4f);
    mMobile.fxVignette = mMobile.fxBloom = mMobile.fxScanlines = mMobile.fxApertureGrille = false;
    QVMobileUI_ApplyVisualEffects(mSim, mMobile);
    EXPECT_FALSE(Params().mbEnableVignette);
    EXPECT_FLOAT_EQ(Params().mVignetteIntensity, 0.4f);
    EXPECT_FALSE(Params().mbEnableBloom);
    EXPECT_FALSE(Gtia().AreScanlinesEnabled());
    EXPECT_EQ(Gtia().GetScreenMaskParams().mType, kKQDMaskNone);
    EXPECT_FALSE(Gtia().GetScreenMaskParams().mbEnabled);
    EXPECT_FLOAT_EQ(Gtia().GetScreenMaskParams().mOpenness, 0.7f);
}

// Each row sets the options to something other than the preset's result where it can, applies the
// preset, and checks both the switches in mMobile and what reached the simulator.
TEST_F(MobileEffectsTest, PresetsSetTheirOptionsAndSaveOnlyAChangedArtifactingMode) {
    struct Case {
        uint32 preset;
        // The artifacting mode set before the preset and the one expected after it. Presets 1 and
        // 2 turn kNone into kAuto, and preset 1 keeps a mode that is already on; preset 0 gives
        // kNone.
        QVArtifactMode before, after;
        int filter;
        // Here fx is the common expected value of scanlines, bloom, distortion and the aperture
        // grille. The vignette has its own column because preset 1 turns it on while the other
        // four stay off.
        bool fx, vignette, fastBoot, interlace, nonlinear;
        int effectsMode;
        // View saves expected from the preset: 1 when before and after differ, else 0. In the row
        // from kNTSCHi to kNTSCHi nothing changes, so 0; from kPALHi to kNone it is 1.
        int saves;
    };
    for (const Case& c : {Case{1, QVArtifactMode::kNone, QVArtifactMode::kAuto, 1, false, true, true, false, true, 1, 1},
                          {1, QVArtifactMode::kAuto, QVArtifactMode::kAuto, 1, false, true, true, false, true, 1, 0},
                          {1, QVArtifactMode::kNTSCHi, QVArtifactMode::kNTSCHi, 1, false, true, true, false, true, 1, 0},
                          {2, QVArtifactMode::kNone, QVArtifactMode::kAuto, 4, true, true, false, true, true, 1, 1},
                          {0, QVArtifactMode::kPALHi, QVArtifactMode::kNone, 0, false, false, true, false, false, 0, 1},
                          {0, QVArtifactMode::kNone, QVArtifactMode::kNone, 0, false, false, true, false, false, 0, 0}}) {
        Gtia().SetArtifactingMode(c.before);
        mSim.SetAudioMonitorEnabled(true);
        // Seeds the opposite mode, 0 when 1 is expected and 1 when 0 is, so that a preset which
        // leaves the mode alone cannot pass. The vignette and scanline switches below are inverted
        // for the same reason.
        mUI.screenEffectsMode = 1 - c.effectsMode;
        // Cleared after the artifacting mode is set up, so a save caused by the set-up itself
        // would not be counted as the preset's.
        mViewSaves = 0;
        mMobile.performancePreset = c.preset;
        mMobile.fxVignette = !c.vignette;
        mMobile.fxScanlines = !c.fx;
        QVMobileUI_ApplyPerformancePreset(mSim, mUI, mMobile);
        const std::string what = std::to_string(c.preset) + "/" + std::to_string((int)c.before);
        EXPECT_EQ(Gtia().GetArtifactingMode(), c.after) << what;
        EXPECT_EQ(mViewSaves, c.saves) << what;
        EXPECT_EQ(QVUIGetDisplayFilterMode(), c.filter) << what;
        EXPECT_EQ(mMobile.fxScanlines, c.fx) << what;
        EXPECT_EQ(mMobile.fxBloom, c.fx) << what;
        EXPECT_EQ(mMobile.fxDistortion, c.fx) << what;
        EXPECT_EQ(mMobile.fxApertureGrille, c.fx) << what;
        EXPECT_EQ(mMobile.fxVignette, c.vignette) << what;
        EXPECT_EQ(Gtia().AreScanlinesEnabled(), c.fx) << what;
        EXPECT_EQ(Params().mbEnableVignette, c.vignette) << what;
        EXPECT_EQ(mSim.IsFastBootEnabled(), c.fastBoot) << what;
        EXPECT_EQ(Gtia().IsInterlaceEnabled(), c.interlace) << what;
        EXPECT_EQ(mSim.GetPokey().IsNonlinearMixingEnabled(), c.nonlinear) << what;
        EXPECT_FALSE(mSim.IsAudioMonitorEnabled()) << what;
        EXPECT_EQ(mUI.screenEffectsMode, c.effectsMode) << what;
    }
    // A shader preset keeps its mode.
    mUI.screenEffectsMode = 2;
    // Preset 0 turned mode 1 into 0 in the table above, but mode 2 has to stay. The modes 0 and 1
    // are thus the ones a preset may replace.
    mMobile.performancePreset = 0;
    QVMobileUI_ApplyPerformancePreset(mSim, mUI, mMobile);
    EXPECT_EQ(mUI.screenEffectsMode, 2);

    // Custom and beyond change nothing.
    for (uint32 preset : {3u, 4u}) {
        Gtia().SetArtifactingMode(QVArtifactMode::kNone);
        // Filter 3 is a value none of the presets 0 to 2 choose; they give 0, 1 and 4. Finding it
        // again shows that no preset was applied in place of the custom one.
        QVUISetDisplayFilterMode(3);
        mSim.SetFastBootEnabled(false);
        mMobile.performancePreset = preset;
        // Scanlines on with the vignette off is a pair that no row of the table produces, so a
        // preset applied by mistake would show in at least one of the two switches.
        mMobile.fxScanlines = true;
        mMobile.fxVignette = false;
        mViewSaves = 0;
        QVMobileUI_ApplyPerformancePreset(mSim, mUI, mMobile);
        EXPECT_EQ(QVUIGetDisplayFilterMode(), 3);
        EXPECT_FALSE(mSim.IsFastBootEnabled());
        EXPECT_EQ(Gtia().GetArtifactingMode(), QVArtifactMode::kNone);
        EXPECT_TRUE(mMobile.fxScanlines);
        EXPECT_FALSE(mMobile.fxVignette);
        EXPECT_EQ(mViewSaves, 0);
    }
}

// The steps share one file and build on each other: each leaves the file and the switches in the
// state the next one starts from, so they cannot be reordered freely.
TEST_F(MobileEffectsTest, QuickSaveAcrossASuspend) {
    // An ofstream does not create missing folders. Without this the writes below would fail
    // unnoticed, and the check that an old file was deleted would pass with no file ever there.
    fs::create_directories(fs::path(QuickSave()).parent_path());
    // No game: an old file is deleted.
    std::ofstream(QuickSave()) << "old";
    mMobile.gameLoaded = false;
    QVMobileUI_SaveSuspendState(mSim, mMobile);
    EXPECT_FALSE(fs::exists(QuickSave()));

    // Switched off: nothing happens either way.
    std::ofstream(QuickSave()) << "old";
    mMobile.autoSaveOnSuspend = false;
    // No game is loaded here, and the call above deleted the file in that state. That the file now
    // survives shows the switch is looked at before the game flag.
    QVMobileUI_SaveSuspendState(mSim, mMobile);
    EXPECT_TRUE(fs::exists(QuickSave()));
    mMobile.autoSaveOnSuspend = true;

    // With a game: a state that loads back and resumes the machine.
    mMobile.gameLoaded = true;
    QVMobileUI_SaveSuspendState(mSim, mMobile);
    ASSERT_TRUE(fs::exists(QuickSave()));
    // The file still held "old", three bytes, from the step before. A size above 3 shows that the
    // state really replaced it.
    EXPECT_GT(fs::file_size(QuickSave()), 3u);
    mMobile.gameLoaded = false;
    mMobile.autoRestoreOnStart = false;
    EXPECT_FALSE(QVMobileUI_RestoreSuspendState(mSim, mMobile));
    mMobile.autoRestoreOnStart = true;
    // Paused first, and with gameLoaded cleared above, so that both effects of a successful
    // restore, a running machine and a loaded game, are visible as changes.
    mSim.Pause();
    EXPECT_TRUE(QVMobileUI_RestoreSuspendState(mSim, mMobile));
    EXPECT_TRUE(mMobile.gameLoaded);
    EXPECT_FALSE(mSim.IsPaused());
    // A restore that works leaves the file in place; a failed one, as below, deletes it.
    EXPECT_TRUE(fs::exists(QuickSave()));

    // A corrupt file is deleted and gives false.
    std::ofstream(QuickSave(), std::ios::trunc) << "PK\x03\x04 not a state";
    mMobile.gameLoaded = false;
    // The text begins with the signature of a zip entry, so it gets past a check of the first four
    // bytes and fails further in.
    EXPECT_FALSE(QVMobileUI_RestoreSuspendState(mSim, mMobile));
    EXPECT_FALSE(mMobile.gameLoaded);
    EXPECT_FALSE(fs::exists(QuickSave()));
    // The file is gone by now, so this covers the restore with no file at all, which gives false
    // as well.
    EXPECT_FALSE(QVMobileUI_RestoreSuspendState(mSim, mMobile));

    // Clear deletes; a failing save is reported, not thrown.
    std::ofstream(QuickSave()) << "old";
    QVMobileUI_ClearSuspendState();
    EXPECT_FALSE(fs::exists(QuickSave()));
    // Creates a folder under the quick-save file's own name with another folder inside. A file
    // cannot be written there, and a plain remove fails because the folder is not empty.
    fs::create_directories(QuickSave() + "/blocked");
    mMobile.gameLoaded = true;
    testing::internal::CaptureStderr();
    QVMobileUI_SaveSuspendState(mSim, mMobile);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[mobile] SaveState(" + QuickSave() + ") failed: "), std::string::npos) << err;
}

}  // namespace effects_test
