// Every settings category through the settings file and a fresh process: values set away from
// their defaults are saved, written to a file, loaded by a new process of this test program
// into a new machine and saved again, and the two files must be equal byte for byte. A python
// script checks the value names against the categories' lists and recomputes the stock ids.
#include "simtesthelpers.h"

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <chips/audio/pokey.h>
#include <chips/video/colorparams.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/simservices.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace settingsfile_test {

KQStringW FileW(const std::string& path) { return KQTextU8ToW(path.c_str(), -1); }

// A store of its own and a machine bound to the settings for the test's life.
struct SettingsFileScope {
    SettingsFileScope() {
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        QVGetFrontEndSettings() = QVFrontEndSettings();
        QVSettingsLoadProfile(0, 0);
        mRom = SimTestRom("display");
        mpMachine = std::make_unique<QVHeadlessMachine>(SimTestConfig(mRom));
        QVSettingsSetSimulator(&mpMachine->Sim());
    }
    ~SettingsFileScope() {
        QVSettingsSetSimulator(nullptr);
        mpMachine.reset();
        KQSetRegistryProvider(nullptr);
    }

    std::optional<KQRegistryProviderMemory> mStore;
    std::vector<uint8> mRom;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
};

void SetAwayFromDefaults(QVSimulator& sim) {
    sim.SetHardwareMode(kQVHardwareMode_130XE);
    sim.SetKernel(3);  // a built-in image, known by its "internal:" reference in both processes
    sim.SetVideoStandard(kQVVideoStandard_PAL);
    sim.SetMemoryMode(kQVMemoryMode_576K);
    sim.SetMapRAMEnabled(true);
    sim.SetMemoryClearMode(kQVMemoryClearMode_DRAM3);
    sim.GetCPU().SetNMIBlockingEnabled(true);
    sim.SetCPUMode(QVCPUMode::k65C816, 4);
    sim.SetShadowROMEnabled(false);
    sim.GetGTIA().SetCTIAMode(true);
    sim.GetGTIA().SetDefectMode(QVGTIADefectMode::kType2);
    sim.SetDualPokeysEnabled(true);
    sim.SetFPPatchEnabled(true);
    sim.SetVirtualScreenSize(80, 30);
    sim.SetCIOPatchEnabled('R', true);
    sim.GetCPU().SetStopOnBRK(true);
    sim.SetBASICEnabled(true);
    sim.SetPowerOnDelay(7);
    sim.SetHLEProgramLoadMode(kQVHLEProgramLoadMode_Deferred);
    sim.GetGTIA().SetScanlinesEnabled(true);
    sim.GetGTIA().SetOverscanMode(QVGTIAEmulator::OverscanMode::kFull);
    sim.GetGTIA().SetMonitorMode(QVMonitorMode::kMonoAmber);
    sim.GetPokey().SetSerialNoiseEnabled(false);
    sim.SetPotNoiseEnabled(true);
    sim.GetPokey().SetImmediatePotUpdateEnabled(true);
    sim.GetLightPenPort()->SetImmediateUpdateEnabled(true);

    QVColorSettings colors = QVGetDefaultColorSettings();
    colors.mPALParams.mPresetTag.clear();
    colors.mPALParams.use_pal_quirks = true;
    colors.mPALParams.hue_start = -30.5f;
    colors.mPALParams.hue_range = 18.0f;
    colors.mPALParams.saturation = 0.31f;
    colors.mbUsePALParams = true;
    sim.GetGTIA().SetColorSettings(colors);
    QVArtifactingParams fx = QVArtifactingParams::GetDefault();
    fx.mScanlineIntensity = 0.5f;
    fx.mbEnableHDR = true;
    fx.mSDRIntensity = 180.5f;
    sim.GetGTIA().SetArtifactingParams(fx);

    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    fe.mbPauseWhenInactive = true;
    fe.mResetFlags = 6;
    fe.mWindowCaptionTemplate = "Quelvan \xE2\x80\x93 \xC3\xA9t\xC3\xA9";
    fe.mDisplayFilterMode = 3;
    fe.mDisplayZoom = 1.5f;
    fe.mDisplayPanX = -0.25f;
    fe.mCustomEffectPath = L"/fx/crt.fx";
    fe.mAltOutputName = "vbxe";
    fe.mScreenMaskType = 1;
    fe.mScreenMaskOpenness = 0.75f;
    fe.mCustomKeyMap.push_back(0x00010203);
    fe.mCustomKeyMap.push_back(0x7F000041);
    fe.mKeyboard.mArrowKeyMode = 2;
    fe.mKeyboard.mbRawKeys = false;
    fe.mJoystickTransforms[4] = 1234;
    fe.mLightPenNoiseMode = 2;
    fe.mSpeedModifier = 0.5f;
    fe.mbTurbo = true;
    fe.mbFullScreen = true;
    fe.mVolume = 0.3f;
    fe.mLatency = 40;
    fe.mMixLevels[1] = 0.6f;
    fe.mbDriveSounds[0] = true;
    fe.mCassetteTurboMode = 5;
    fe.mCassetteDirectSenseMode = 2;
    fe.mBootUnloadMask = 3;
    fe.mbRandomizeLaunchDelay = false;
    fe.mEnhancedTextMode = 2;
    fe.mDiskEmulationMode[0] = 3;
    fe.mbDebuggerPresent = true;
    fe.mSymbolLoadMode[1] = 2;
    fe.mScriptAutoLoadMode = 2;
}

TEST(SettingsFile, EveryCategorySurvivesAFreshProcess) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string first = dir / "first.ini";
    const std::string second = dir / "second.ini";
    {
        SettingsFileScope scope;
        ASSERT_TRUE(QVLoadDefaultProfiles());
        SetAwayFromDefaults(scope.mpMachine->Sim());
        QVExchangeSettings(true, kQVSettingsCategory_All);
        QVUISaveRegistry(FileW(first).c_str());
    }

    std::string out;
    // The child runs its one test whatever shard of the test program this process is.
    const std::string child = "env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_STATUS_FILE "
                              "-u GTEST_OUTPUT QV_SETTINGS_FILE_IN=" + first + " QV_SETTINGS_FILE_OUT=" + second +
                              " " + std::filesystem::read_symlink("/proc/self/exe").string() + " --gtest_filter=SettingsFileChild.* 2>&1";
    ASSERT_EQ(QVTestRunCommand(child, &out), 0) << out;
    ASSERT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;

    const std::vector<uint8> a = QVTestReadFile(first);
    const std::vector<uint8> b = QVTestReadFile(second);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << std::string(a.begin(), a.end()) << "\n-----\n" << std::string(b.begin(), b.end());

    out.clear();
    const std::string check = QVTestSourceDir(__FILE__) + "/settings_check.py";
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + check + " " + first + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "ok\n");
}

// The fresh process: loads the file, applies every category, drops the global profile's values
// and saves them again.
TEST(SettingsFileChild, LoadAndSaveAgain) {
    const char* in = getenv("QV_SETTINGS_FILE_IN");
    const char* out = getenv("QV_SETTINGS_FILE_OUT");
    if (!in || !out)
        GTEST_SKIP() << "run by SettingsFile.EveryCategorySurvivesAFreshProcess";
    SettingsFileScope scope;
    QVUILoadRegistry(FileW(in).c_str());
    QVGetFrontEndSettings().mbDebuggerPresent = true;
    QVSettingsLoadProfile(0, kQVSettingsCategory_All);
    QVSimulator& sim = scope.mpMachine->Sim();
    EXPECT_EQ(sim.GetHardwareMode(), kQVHardwareMode_130XE);
    // The Input switches that live in the chips reach them.
    EXPECT_TRUE(sim.GetPotNoiseEnabled());
    EXPECT_TRUE(sim.GetPokey().IsImmediatePotUpdateEnabled());
    EXPECT_TRUE(sim.GetLightPenPort()->GetImmediateUpdateEnabled());
    KQRegistryAppKey("Profiles", true, false).removeKeyRecursive("00000000");
    QVExchangeSettings(true, kQVSettingsCategory_All);
    QVUISaveRegistry(FileW(out).c_str());
}

}  // namespace settingsfile_test
