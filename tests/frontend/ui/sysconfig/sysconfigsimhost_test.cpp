// The System Configuration pages over the program's own host: a machine made with the program's
// services, the UI's machine and state host installed as the program installs them. Every switch and list a page offers reads back what it was set to, the keyboard
// layout copy fills the custom map, the Input switches reach the chips and survive a restart
// through the settings file, and drawing any page leaves the machine as it was.
#include "../uitestsupport.h"

#include <frontend/app/appservices.h>
#include <frontend/app/appstatehost.h>
#include <frontend/input/keymap.h>
#include <frontend/input/lightpen.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/sysconfig/sysconfighost.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uisimmachine.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <chips/audio/pokey.h>
#include <machine/options.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <support/osmachine.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sysconfigsimhost_test {

// A settings store of its own, then the program's machine with everything the pages reach
// through the host.
class ProgramMachine {
public:
    ProgramMachine() {
        mpMachine = QVTestMakeBuiltInOSMachine(QVAppGetServiceFactory());
        if (!mpMachine)
            return;
        // The simulator asks for some services later (an upgrade board switched on), as long as
        // the program runs.
        QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
        QVSettingsSetSimulator(&Sim());
        mpUIMachine = std::make_unique<QVUISimulatorMachine>(Sim());
        QVUISetMachine(mpUIMachine.get());
        mpStateHost = QVAppCreateUIStateHost(Sim());
        mpHost = QVSysConfigCreateHost(Sim());
    }
    ~ProgramMachine() {
        if (!mpMachine)
            return;
        mpHost.reset();
        QVAppDestroyUIStateHost(mpStateHost);
        QVUISetMachine(nullptr);
        QVSettingsSetSimulator(nullptr);
        mpMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
    }
    bool ok() const { return mpMachine != nullptr; }
    QVSimulator& Sim() { return mpMachine->Sim(); }
    IQVSysConfigHost& Host() { return *mpHost; }
    QVLightPenPort& Pen() { return *dynamic_cast<QVLightPenPort*>(Sim().GetLightPenPort()); }

private:
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    std::unique_ptr<QVUISimulatorMachine> mpUIMachine;
    IQVUIStateHost* mpStateHost = nullptr;
    std::unique_ptr<IQVSysConfigHost> mpHost;
};

class SysConfigProgramHostTest : public ::testing::Test {
protected:
    HeadlessUI mUI{1.0f, 1280, 1080};  // the theme list re-applies the theme to the UI
    std::optional<KQRegistryProviderMemory> mStore;
    std::optional<ProgramMachine> mMachine;
    QVFrontEndSettings mSavedSettings = QVGetFrontEndSettings();
    QVOptions mSavedOptions = g_QVOptions;  // the lists of program options change them

    void SetUp() override {
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        QVUIAttachKeyboardSettings();
        mMachine.emplace();
        ASSERT_TRUE(mMachine->ok());
    }
    void TearDown() override {
        mMachine.reset();
        g_QVOptions = mSavedOptions;
        QVGetFrontEndSettings() = mSavedSettings;
        QVUIApplyKeyboardSettings(mSavedSettings.mKeyboard);
        KQSetRegistryProvider(nullptr);
    }
    QVSimulator& Sim() { return mMachine->Sim(); }
    IQVSysConfigHost& Host() { return mMachine->Host(); }
};

// A switch whose box shows the old state after a click is a dead control.
TEST_F(SysConfigProgramHostTest, EverySwitchReadsBackWhatItWasSet) {
    for (int i = 0; i < (int)QVSysConfigFlag::Count; ++i) {
        const QVSysConfigFlag flag = (QVSysConfigFlag)i;
        // The audio output's mute exists only with an output, the debugger's switches only
        // with a debugger: the pages do not show them otherwise.
        if (flag == QVSysConfigFlag::AudioMute && !Host().HasAudioOutput())
            continue;
        if ((flag == QVSysConfigFlag::AutoLoadSystemSymbols || flag == QVSysConfigFlag::DebugLink) &&
            !Host().HasDebugger())
            continue;
        const bool before = Host().GetFlag(flag);
        for (bool value : {!before, before}) {
            QVSysConfigSetFlag(Host(), flag, value);
            EXPECT_EQ(Host().GetFlag(flag), value) << "flag " << i;
        }
    }
}

// Every position of every list shows itself once chosen (the debugger's lists only with a
// debugger).
TEST_F(SysConfigProgramHostTest, EveryListShowsWhatWasChosen) {
    for (int l = 0; l < (int)QVSysConfigListId::Count; ++l) {
        const QVSysConfigListId id = (QVSysConfigListId)l;
        if ((id == QVSysConfigListId::PreSymbols || id == QVSysConfigListId::PostSymbols ||
             id == QVSysConfigListId::ScriptLoad) &&
            !Host().HasDebugger())
            continue;
        // An 800 takes every memory size (the hardware list has just left a 5200 behind).
        QVUISwitchHardwareMode(nullptr, kQVHardwareMode_800, false);
        const QVSysConfigList& list = QVSysConfigGetList(id);
        for (int pos = 0; pos < list.mCount; ++pos) {
            QVSysConfigChoose(Host(), id, pos);
            EXPECT_EQ(list.PositionOf(QVSysConfigCurrentValue(Host(), id)), pos) << "list " << l << " " << list.mpLabels[pos];
        }
    }
}

TEST_F(SysConfigProgramHostTest, CopyDefaultLayoutMakesTheDefaultMapTheCustomOne) {
    QVFrontEndKeyboardOptions& keyboard = QVGetFrontEndSettings().mKeyboard;
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        keyboard.mLayoutMode = layout;
        keyboard.mArrowKeyMode = 1;
        keyboard.mbEnableFunctionKeys = layout == 1;
        QVGetFrontEndSettings().mCustomKeyMap.clear();
        QVUIInitVirtualKeyMap(keyboard);
        kqfastvector<uint32> expected;
        QVUIGetDefaultKeyMap(QVUIKeyboardOptionsFrom(keyboard), expected);
        ASSERT_FALSE(expected.empty());

        QVSysConfigCopyDefaultLayout(Host());
        EXPECT_EQ(keyboard.mLayoutMode, 2);
        const kqfastvector<uint32>& custom = QVGetFrontEndSettings().mCustomKeyMap;
        EXPECT_EQ(std::vector<uint32>(custom.begin(), custom.end()), std::vector<uint32>(expected.begin(), expected.end()));
        // The keys now go through the custom map, which holds the copy.
        const kqfastvector<uint32>& active = QVUIGetCurrentKeyMap();
        EXPECT_EQ(&active, &QVUIGetCustomKeyMapRef());
        EXPECT_EQ(std::vector<uint32>(active.begin(), active.end()), std::vector<uint32>(expected.begin(), expected.end()));
    }
}

// The two immediate-update switches of the Input page act on POKEY and the light pen port, and
// what the settings save of them a new process's machine gets back, either way.
TEST_F(SysConfigProgramHostTest, InputSwitchesReachTheChipsAndSurviveARestart) {
    struct Case {
        QVSysConfigFlag mFlag;
        const char* mpName;
        bool (*mChip)(ProgramMachine&);
        void (*mSetChip)(ProgramMachine&, bool);
    };
    const Case cases[] = {
        {QVSysConfigFlag::ImmediatePot, "Input: Allow immediate pot updates",
         [](ProgramMachine& m) { return m.Sim().GetPokey().IsImmediatePotUpdateEnabled(); },
         [](ProgramMachine& m, bool v) { m.Sim().GetPokey().SetImmediatePotUpdateEnabled(v); }},
        {QVSysConfigFlag::ImmediateLightPen, "Input: Allow immediate light pen updates",
         [](ProgramMachine& m) { return m.Pen().GetImmediateUpdateEnabled(); },
         [](ProgramMachine& m, bool v) { m.Pen().SetImmediateUpdateEnabled(v); }},
        {QVSysConfigFlag::PotNoise, "Input: Pot noise enabled",
         [](ProgramMachine& m) { return m.Sim().GetPotNoiseEnabled(); },
         [](ProgramMachine& m, bool v) { m.Sim().SetPotNoiseEnabled(v); }},
    };
    QVTestTempDir dir("qvsysconfighost");
    const std::string file = dir / "settings.ini";
    const KQStringW path = KQTextU8ToW(file.c_str(), -1);
    for (const Case& c : cases) {
        for (bool value : {true, false}) {
            SCOPED_TRACE(std::string(c.mpName) + (value ? " on" : " off"));
            // Set on the page; the chip has it.
            c.mSetChip(*mMachine, !value);
            QVSysConfigSetFlag(Host(), c.mFlag, value);
            EXPECT_EQ(c.mChip(*mMachine), value);
            QVExchangeSettings(true, kQVSettingsCategory_Input);
            QVUISaveRegistry(path.c_str());
            std::ifstream in(file);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(text.find("\"" + std::string(c.mpName) + "\" = " + (value ? "1" : "0")), std::string::npos)
                << text;

            // A new settings store and a new machine, the other way round, read the file back.
            mMachine.reset();
            mStore.emplace();
            KQSetRegistryProvider(&*mStore);
            mMachine.emplace();
            ASSERT_TRUE(mMachine->ok());
            c.mSetChip(*mMachine, !value);
            QVUILoadRegistry(path.c_str());
            QVSettingsLoadProfile(0, kQVSettingsCategory_Input);
            EXPECT_EQ(c.mChip(*mMachine), value);
            EXPECT_EQ(Host().GetFlag(c.mFlag), value);
        }
    }
}

// Every page drawn over the program's host for a few frames changes nothing that the settings
// keep.
TEST_F(SysConfigProgramHostTest, EveryPageDrawsWithoutChangingTheMachine) {
    QVUIRegisterSystemConfigWindow();
    QVUIState state;
    QVTestTempDir dir("qvsysconfigpages");
    const std::string before = dir / "before.ini";
    const std::string after = dir / "after.ini";
    auto saved = [&](const std::string& file) {
        QVExchangeSettings(true, kQVSettingsCategory_All);
        QVUISaveRegistry(KQTextU8ToW(file.c_str(), -1).c_str());
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string start = saved(before);
    ASSERT_NE(start.find("Input: Allow immediate pot updates"), std::string::npos);
    int count = 0;
    const QVSysConfigTreeRow* rows = QVSysConfigGetTree(count);
    for (int i = 0; i < count; ++i) {
        if (rows[i].mCategory < 0)
            continue;
        state.showSystemConfig = true;
        state.systemConfigCategory = rows[i].mCategory;
        for (int frame = 0; frame < 3; ++frame)
            QVUIRenderFrame(&Sim(), nullptr, state);
        EXPECT_TRUE(state.showSystemConfig) << rows[i].mpLabel;
    }
    EXPECT_EQ(saved(after), start);
    QVUISetWindowRenderer(1, [](QVSimulator*, QVUIState& s) { s.showSystemConfig = false; });
}

}  // namespace sysconfigsimhost_test
