// Gaming Mode's settings screen in headless frames of the whole UI over the recording machine:
// the category summaries, each page's rows against the machine's calls and their order (set,
// reset or not, the settings category saved before the settings file is written), Gaming Mode's
// settings and the program options read back from the store, the save-state buttons, the back
// action's cascade and the firmware and game library pages reached through the list.
#include "gamingtestsupport.h"
#include "../uiscreentoolbackend.h"

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/settingsfirmware.h>
#include <frontend/ui/gaming/settingspages.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <machine/options.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace settingspages_test {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using gamingtest::g_items;

class SettingsPagesTest : public ::testing::Test {
protected:
    QVTestTempDir mDir{"qvsettingspages"};
    std::optional<ScopedTestSettings> mSettings;
    ScopedUIMachine mMachine;
    HeadlessUI mUI{1.0f, 800, 2400};
    QVUIState mState;
    QVMobileUIState& mMobile = g_mobileState;
    std::string mSettingsFile;
    // Each settings save, noted in the machine's log with whether the file was written yet.
    QVSettingsCallback mSaveCallback = [this](uint32, QVSettingsCategory mask, KQRegistryKey&) {
        mMachine->Note("save(%u%s)", mask, fs::exists(mSettingsFile) ? " file" : "");
    };
    QVOptions mOldOptions = g_QVOptions;
    int mOldFilterMode = 1;
    QVFrontEndSettings mOldFrontEnd = QVGetFrontEndSettings();

    void SetUp() override {
        mSettings.emplace(mDir / "config");
        mSettingsFile = mDir / "config/quelvan/settings.ini";
        QVUISetMode(kQVUIMode_Gaming);
        g_mobileState = QVMobileUIState();
        QVMobileUI_ResetForTests();
        QVFileBrowser_ResetForTests();
        QVSettingsFirmware_ResetPicker();
        QVSettingsPages_ResetForTests();
        QVTouchResetKitState();
        QVTouchClearToasts();
        QVEmoteNetplay::SetSendEnabled(true);
        // The filter as a fresh start has it (an earlier test may have chosen another).
        mOldFilterMode = QVUIGetDisplayFilterMode();
        QVUISetDisplayFilterMode(1);
        gamingtest::MarkFirstRunDone();
        QVMobileUI_Init();
        QVSettingsRegisterSaveCallback(&mSaveCallback);
        gamingtest::RecordItems();
        mMobile.screen = kQVMobileScreen_Settings;
    }
    void TearDown() override {
        GameBrowser_Shutdown();
        QVSettingsUnregisterSaveCallback(&mSaveCallback);
        QVUISetRecordItemRecorder(nullptr);
        QVUISetDisplayBackend(nullptr);
        QVTouchSetInfoModalPresenter(nullptr);
        QVTouchClearToasts();
        QVSettingsFirmware_ResetPicker();
        QVFileBrowser_ResetForTests();
        QVMobileUI_ResetForTests();
        g_mobileState = QVMobileUIState();
        QVEmoteNetplay::SetSendEnabled(true);
        QVUISetDisplayFilterMode(mOldFilterMode);
        g_QVOptions = mOldOptions;
        QVGetFrontEndSettings() = mOldFrontEnd;
        QVUISetMode(kQVUIMode_Desktop);
        mSettings.reset();
    }

    void Frame(float padCancel = 0, int key = ImGuiKey_COUNT) {
        gamingtest::FrameWithPadCancel(mUI, mState, padCancel, key);
    }
    // Two frames with a fresh record of the items.
    void Show() {
        g_items.clear();
        Frame();
        Frame();
    }
    static bool Has(const std::string& label) { return gamingtest::Shown(label); }
    void Click(const std::string& label) {
        ASSERT_TRUE(Has(label)) << label;
        ClickInRect(g_items[label], [this] { Frame(); });
        Show();
    }
    void Back() {
        Frame(1);
        Show();
    }
    void Open(sint32 page) {
        QVMobileUI_SettingsReturn().page = page;
        Show();
    }
    // The machine's calls and the settings saves since the last look, then "flushed" when the
    // settings file was written; the file is taken away, so that a save notes whether the file
    // was written before it.
    Strings Take() {
        Strings calls;
        calls.swap(mMachine->mLog);
        if (fs::exists(mSettingsFile))
            calls.push_back("flushed");
        fs::remove(mSettingsFile);
        return calls;
    }
    static int MobileInt(const char* name) { return KQRegistryAppKey("Mobile", false, false).getInt(name, -1); }
};

TEST_F(SettingsPagesTest, CategorySummaries) {
    struct Case {
        const char* what;
        std::function<void(RecordingUIMachine&, QVMobileUIState&)> setup;
        std::string summary;
    };
    const std::string dot = "  \xC2\xB7  ";
    const std::vector<Case> cases = {
        {"defaults", [](RecordingUIMachine&, QVMobileUIState&) {}, "800XL" + dot + "NTSC"},
        {"XEGS", [](RecordingUIMachine& m, QVMobileUIState&) { m.mHardware = kQVHardwareMode_XEGS; }, "?" + dot + "NTSC"},
        {"800 PAL",
         [](RecordingUIMachine& m, QVMobileUIState&) {
             m.mHardware = kQVHardwareMode_800;
             m.mVideo = kQVVideoStandard_PAL;
         },
         "400/800" + dot + "PAL"},
        {"SECAM shows NTSC", [](RecordingUIMachine& m, QVMobileUIState&) { m.mVideo = kQVVideoStandard_SECAM; },
         "800XL" + dot + "NTSC"},
        {"interface", [](RecordingUIMachine&, QVMobileUIState&) {}, "Size: Standard" + dot + "Filter, effects"},
        {"small interface", [](RecordingUIMachine&, QVMobileUIState& s) { s.interfaceScale = 0; },
         "Size: Small" + dot + "Filter, effects"},
        {"audio", [](RecordingUIMachine&, QVMobileUIState&) {}, "Stereo: off" + dot + "Drive sounds: off"},
        {"stereo", [](RecordingUIMachine& m, QVMobileUIState&) { m.mbDualPokeys = true; },
         "Stereo: on" + dot + "Drive sounds: off"},
        {"preset", [](RecordingUIMachine&, QVMobileUIState&) {}, "Preset: Balanced"},
        {"custom", [](RecordingUIMachine&, QVMobileUIState& s) { s.performancePreset = 3; }, "Preset: Custom"},
        {"quality", [](RecordingUIMachine&, QVMobileUIState& s) { s.performancePreset = 2; }, "Preset: Quality"},
        {"out of range", [](RecordingUIMachine&, QVMobileUIState& s) { s.performancePreset = 7; }, "Preset: Balanced"},
        {"touch off", [](RecordingUIMachine&, QVMobileUIState&) {}, "Touch: off" + dot + "Menu: on"},
        {"touch on",
         [](RecordingUIMachine&, QVMobileUIState& s) {
             s.showTouchControls = true;
             s.config.controlSize = 2;
             s.showHamburgerMenu = false;
         },
         "Touch: on" + dot + "Menu: off" + dot + "Size: Large"},
        {"save state", [](RecordingUIMachine&, QVMobileUIState& s) { s.autoRestoreOnStart = false; },
         "Auto-save: on" + dot + "Restore: off"},
        {"firmware built in", [](RecordingUIMachine&, QVMobileUIState&) {},
         "Built-in HLE" + dot + "BASIC: Built-in HLE"},
        {"firmware named and unknown",
         [](RecordingUIMachine& m, QVMobileUIState&) {
             QVFirmwareInfo f;
             f.mId = 11;
             f.mType = kQVFirmwareType_KernelXL;
             f.mName = L"My XL";
             m.mFirmware.push_back(f);
             m.mDefaultFirmware[kQVFirmwareType_KernelXL] = 11;
             m.mDefaultFirmware[kQVFirmwareType_Basic] = 99;
         },
         "My XL" + dot + "BASIC: (unknown)"},
        {"5200 has no BASIC", [](RecordingUIMachine& m, QVMobileUIState&) { m.mHardware = kQVHardwareMode_5200; },
         "Built-in HLE"},
        {"no library", [](RecordingUIMachine&, QVMobileUIState&) {}, "(no sources)"},
        {"online play", [](RecordingUIMachine&, QVMobileUIState&) {}, "Nickname, notifications, input delay"},
    };
    for (const Case& c : cases) {
        RecordingUIMachine saved = *mMachine;
        const QVMobileUIState savedState = mMobile;
        c.setup(*mMachine, mMobile);
        Show();
        EXPECT_TRUE(Has("summary: " + c.summary)) << c.what;
        *mMachine = saved;
        mMobile = savedState;
    }
    EXPECT_TRUE(Has("title: Settings"));
    EXPECT_TRUE(Has("About"));
    // The cards in list order.
    const char* titles[] = {"Machine",  "Display",  "Audio",        "Performance", "Controls",
                            "Save State", "Firmware", "Game Library", "Online Play"};
    for (int i = 1; i < 9; ++i)
        EXPECT_LT(g_items[titles[i - 1]].y, g_items[titles[i]].y) << titles[i];
}

TEST_F(SettingsPagesTest, CardsOpenTheirPagesAndBackCascades) {
    mMobile.screen = kQVMobileScreen_GameBrowser;
    Show();
    // As the game browser's Settings button opens it.
    QVMobileUI_SettingsReturn().page = 0;
    QVMobileUI_SettingsReturn().returnScreen = kQVMobileScreen_Menu;
    mMobile.screen = kQVMobileScreen_Settings;
    Show();
    const char* titles[] = {"Machine",  "Display",  "Audio",    "Performance", "Controls",
                            "Save State", "Firmware", "Online Play"};
    for (const char* title : titles) {
        Click(title);
        EXPECT_TRUE(Has(std::string("title: ") + title)) << title;
        EXPECT_FALSE(Has("About")) << title;
        Back();
        EXPECT_EQ(QVMobileUI_SettingsReturn().page, 0) << title;
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings) << title;
    }
    // A page number out of range reads "Settings" and goes back to the list.
    Open(12);
    EXPECT_TRUE(Has("title: Settings"));
    Back();
    EXPECT_EQ(QVMobileUI_SettingsReturn().page, 0);
    // Escape and Backspace are back keys too; from the list, back to the screen that opened it.
    Open(3);
    Frame(0, ImGuiKey_Escape);
    Show();
    EXPECT_EQ(QVMobileUI_SettingsReturn().page, 0);
    Frame(0, ImGuiKey_Backspace);
    Frame();
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);

    // The page number survives leaving the screen.
    QVMobileUI_SettingsReturn().page = 5;
    QVMobileUI_OpenSettings(mMobile);
    Show();
    EXPECT_TRUE(Has("title: Controls"));

    // While the information modal is open the pad's B closes only the modal.
    ShowInfoModal("Title", "Text");
    Frame(1);
    Frame();
    EXPECT_FALSE(QVMobileUI_IsInfoModalOpen());
    EXPECT_EQ(QVMobileUI_SettingsReturn().page, 5);

    // The "<" button; About from the list.
    Show();
    Click("<");
    EXPECT_EQ(QVMobileUI_SettingsReturn().page, 0);
    Click("About");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_About);
}

// The online-play preferences are saved when the page is left, not in every frame it is shown;
// opened from the online-play hub, the list's back returns there.
TEST_F(SettingsPagesTest, OpenedFromOnlinePlayReturnsThere) {
    QVNetplayUI::State& prefs = QVNetplayUI::GetState();
    const auto savedDelay = [] { return KQRegistryAppKey("Netplay", false, false).getInt("InputDelayLan", -1); };
    QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
    prefs.inputDelayLan = 7;
    mMobile.screen = kQVMobileScreen_GameBrowser;
    QVMobileUI_OpenOnlinePlaySettings();
    Show();
    EXPECT_TRUE(Has("title: Online Play"));
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_NE(savedDelay(), 7);
    prefs.inputDelayLan = 6;
    Back();
    EXPECT_EQ(savedDelay(), 6);  // and when the page is left
    EXPECT_EQ(QVMobileUI_SettingsReturn().page, 0);
    EXPECT_TRUE(QVMobileUI_SettingsReturn().returnToNetplayHub);
    EXPECT_EQ(prefs.screen, QVNetplayUI::Screen::None);
    prefs.inputDelayLan = 8;
    Back();
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_GameBrowser);
    EXPECT_FALSE(QVMobileUI_SettingsReturn().returnToNetplayHub);
    EXPECT_EQ(savedDelay(), 8);
    EXPECT_EQ(prefs.screen, QVNetplayUI::Screen::Hub);
    // Opened from elsewhere: the list's back goes to that screen only, saving nothing.
    QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
    prefs.inputDelayLan = 9;
    QVMobileUI_SettingsReturn().returnScreen = kQVMobileScreen_Menu;
    mMobile.screen = kQVMobileScreen_Settings;
    Back();
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    EXPECT_EQ(prefs.screen, QVNetplayUI::Screen::None);
    EXPECT_EQ(savedDelay(), 8);
    prefs.inputDelayLan = 3;
}

TEST_F(SettingsPagesTest, MachinePage) {
    mMachine->mHardware = kQVHardwareMode_XEGS;
    mMachine->mMemory = kQVMemoryMode_576K;
    Open(kQVSettingsPage_Machine);
    EXPECT_TRUE(Has("Hardware: 600/800XL *"));
    EXPECT_TRUE(Has("Memory Size: 320K *"));
    EXPECT_TRUE(Has("Video Standard: NTSC *"));
    Take();

    // The hardware cold-resets; the category is saved, then the file written.
    Click("Hardware: 130XE");
    EXPECT_EQ(Take(), (Strings{"hardware(5)", "coldreset", "save(1)", "flushed"}));
    EXPECT_TRUE(Has("Hardware: 130XE *"));
    Click("Hardware: 5200");
    EXPECT_EQ(Take(), (Strings{"hardware(2)", "coldreset", "save(1)", "flushed"}));
    // Memory does not reset.
    Click("Memory Size: 128K");
    EXPECT_EQ(Take(), (Strings{"memory(3)", "save(1)", "flushed"}));
    Click("Video Standard: PAL");
    EXPECT_EQ(Take(), (Strings{"video(1)", "save(1)", "flushed"}));
    Click("BASIC Enabled");
    EXPECT_EQ(Take(), (Strings{"basic(1)", "save(32)", "flushed"}));
    Click("SIO Patch");
    EXPECT_EQ(Take(), (Strings{"sio(0)", "save(4)", "flushed"}));
    Click("Randomize launch delay");
    EXPECT_FALSE(QVGetFrontEndSettings().mbRandomizeLaunchDelay);
    EXPECT_EQ(Take(), (Strings{"save(32768)", "flushed"}));
    Click("Randomize memory on EXE load");
    EXPECT_EQ(Take(), (Strings{"randomfill(1)", "save(32768)", "flushed"}));

    // During an online session the machine's rows change nothing and say why.
    mMachine->mbNetplay = true;
    Show();
    EXPECT_TRUE(Has("Machine settings cannot be changed during an online session."));
    for (const char* row : {"Hardware: 400/800", "Memory Size: 1088K", "Video Standard: PAL", "BASIC Enabled", "SIO Patch"})
        Click(row);
    EXPECT_EQ(Take(), Strings{});
    // The randomization rows stay.
    Click("Randomize memory on EXE load");
    EXPECT_EQ(Take(), (Strings{"randomfill(0)", "save(32768)", "flushed"}));
}

TEST_F(SettingsPagesTest, ArtifactingRemembersTheMode) {
    mMachine->mArtifact = QVArtifactMode::kNone;
    Open(kQVSettingsPage_Display);
    Take();
    // Switched on for the first time: Auto High.
    Click("PAL/NTSC Artifacting");
    EXPECT_EQ(Take(), (Strings{"artifact(6)", "save(256)", "flushed"}));
    // NTSC High off and on again comes back.
    mMachine->mArtifact = QVArtifactMode::kNTSCHi;
    Show();
    Click("PAL/NTSC Artifacting");
    EXPECT_EQ(Take(), (Strings{"artifact(0)", "save(256)", "flushed"}));
    EXPECT_EQ(QVSettingsPages_GetSavedArtifactMode(), (uint8)QVArtifactMode::kNTSCHi);
    Click("PAL/NTSC Artifacting");
    EXPECT_EQ(Take(), (Strings{"artifact(3)", "save(256)", "flushed"}));
    // A mode set elsewhere is taken up in a frame without a change.
    mMachine->mArtifact = QVArtifactMode::kPAL;
    Show();
    mMachine->mArtifact = QVArtifactMode::kNone;
    Show();
    Click("PAL/NTSC Artifacting");
    EXPECT_EQ(Take(), (Strings{"artifact(2)", "save(256)", "flushed"}));
}

TEST_F(SettingsPagesTest, EffectsAndFilterMakeThePresetCustom) {
    // Without screen effects only two effect rows.
    Open(kQVSettingsPage_Display);
    EXPECT_TRUE(Has("PAL/NTSC Artifacting"));
    EXPECT_TRUE(Has("Scanlines"));
    for (const char* row : {"Bloom", "CRT Distortion", "Aperture Grille", "Vignette"})
        EXPECT_FALSE(Has(row)) << row;
    ScreenToolBackend backend;
    QVUISetDisplayBackend(&backend);
    Show();
    for (const char* row : {"Bloom", "CRT Distortion", "Aperture Grille", "Vignette"})
        EXPECT_TRUE(Has(row)) << row;

    for (const char* row : {"Scanlines", "Bloom", "CRT Distortion", "Aperture Grille", "Vignette"}) {
        mMobile.performancePreset = 1;
        Click(row);
        EXPECT_EQ(mMobile.performancePreset, 3u) << row;
        EXPECT_EQ(MobileInt("PerformancePreset"), 3) << row;
    }
    EXPECT_TRUE(mMobile.fxScanlines && mMobile.fxBloom && mMobile.fxDistortion && mMobile.fxApertureGrille);
    EXPECT_FALSE(mMobile.fxVignette);
    EXPECT_EQ(MobileInt("FxScanlines"), 1);
    EXPECT_EQ(MobileInt("FxVignette"), 0);

    // The filter: point, bilinear and sharp bilinear.
    mMobile.performancePreset = 1;
    Show();
    Take();
    Click("Filter Mode: Sharp Bi");
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 4);
    EXPECT_EQ(mMobile.performancePreset, 3u);
    // Gaming Mode's settings were written first (the preset).
    EXPECT_EQ(Take(), (Strings{"save(256 file)", "flushed"}));
    EXPECT_EQ(MobileInt("PerformancePreset"), 3);
    QVUISetDisplayFilterMode(2);
    Show();
    EXPECT_TRUE(Has("Filter Mode: Bilinear *"));

    // The performance page names the custom mix; a preset again ends it.
    Open(0);
    EXPECT_TRUE(Has("summary: Preset: Custom"));
    Open(kQVSettingsPage_Performance);
    const std::string note =
        "Preset: Custom (you've manually changed a visual setting \xE2\x80\x94 pick a preset above to revert).";
    EXPECT_TRUE(Has(note));
    for (const char* item : {"Preset: Efficient", "Preset: Balanced", "Preset: Quality"})
        EXPECT_TRUE(Has(item)) << item;
    Click("Preset: Quality");
    EXPECT_EQ(mMobile.performancePreset, 2u);
    EXPECT_EQ(MobileInt("PerformancePreset"), 2);
    EXPECT_FALSE(Has(note));
    EXPECT_TRUE(Has("Preset: Quality *"));
}

TEST_F(SettingsPagesTest, InterfaceSizeAndTheme) {
    Open(kQVSettingsPage_Display);
    Click("Interface Size: Large");
    EXPECT_EQ(mMobile.interfaceScale, 2u);
    EXPECT_EQ(MobileInt("InterfaceScale"), 2);
    Open(kQVSettingsPage_Display);
    g_QVOptions.mThemeMode = 0;
    Show();
    Take();
    Click("Theme: Dark");
    EXPECT_EQ(g_QVOptions.mThemeMode, 2);
    EXPECT_FALSE(g_QVOptions.mbDirty);  // written
    EXPECT_EQ(Take(), Strings{"flushed"});
    // Read back from the store.
    QVOptions stored = g_QVOptions;
    stored.mThemeMode = 0;
    KQRegistryAppKey key("Settings", false, false);
    QVOptionsExchange(key, false, stored);
    EXPECT_EQ(stored.mThemeMode, 2);
    EXPECT_TRUE(Has("Theme: Dark *"));
}

TEST_F(SettingsPagesTest, AudioPage) {
    // The latency's slider position, and no slider without an output.
    for (auto [ms, position] : {std::pair{25, 3}, {34, 3}, {30, 3}, {4, 1}, {5, 1}, {504, 50}, {505, 50}, {80, 8}}) {
        mMachine->mAudioLatency = ms;
        Open(kQVSettingsPage_Audio);
        EXPECT_TRUE(Has("Latency: " + std::to_string(position))) << ms;
    }
    const std::string note = "Audio buffer length.  Lower values reduce delay between emulator events and sound but "
                             "may cause crackling on slower devices.  Default: 30 ms.";
    EXPECT_TRUE(Has(note));
    mMachine->mAudioLatency = -1;
    Show();
    EXPECT_FALSE(Has("Latency: 8"));
    EXPECT_TRUE(Has(note));

    Take();
    Click("Stereo (Dual POKEY)");
    EXPECT_EQ(Take(), (Strings{"dualpokey(1)", "save(1)", "flushed"}));
    Click("Downmix stereo to mono");
    EXPECT_EQ(Take(), (Strings{"stereoasmono(1)", "save(16384)", "flushed"}));
    // (No front end behind the drive sounds here: the switch is saved and reads off again.)
    Click("Drive Sounds");
    EXPECT_EQ(Take(), (Strings{"save(16384)", "flushed"}));
    Open(0);
    EXPECT_TRUE(Has("summary: Stereo: on  \xC2\xB7  Drive sounds: off"));

    // A slider drag sets the latency in tens of milliseconds.
    mMachine->mAudioLatency = 30;
    Open(kQVSettingsPage_Audio);
    Take();
    const ImVec4 r = g_items["Latency: 3"];
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(r.z - 2, r.w - 8);
    Frame();
    io.MouseDown[0] = true;
    Frame();
    Frame();
    io.MouseDown[0] = false;
    Frame();
    io.MousePos = ImVec2(-1000, -1000);
    // Past the track's right end: position 50.
    EXPECT_EQ(Take(), (Strings{"latency(500)", "save(16384)", "flushed"}));
    EXPECT_EQ(mMachine->mAudioLatency, 500);

    // During an online session the second POKEY stays as it is.
    mMachine->mbNetplay = true;
    Show();
    Click("Stereo (Dual POKEY)");
    EXPECT_EQ(Take(), Strings{});
    EXPECT_TRUE(mMachine->mbDualPokeys);
}

TEST_F(SettingsPagesTest, ControlsPage) {
    Open(kQVSettingsPage_Controls);
    const std::string note = "On-screen emoticon button needs \"Show Touch Controls\" enabled to appear.  F1 / R3 "
                             "still open the picker when this option is on.";
    EXPECT_TRUE(Has(note));
    // Hidden controls: their rows are disabled.
    Click("Joystick Style: D-Pad 8");
    EXPECT_EQ(mMobile.config.joystickStyle, 0);
    Click("Show Touch Controls");
    EXPECT_TRUE(mMobile.showTouchControls);
    EXPECT_EQ(MobileInt("ShowTouchControls"), 1);
    EXPECT_FALSE(Has(note));
    Click("Joystick Style: D-Pad 8");
    EXPECT_EQ(mMobile.config.joystickStyle, 1);
    EXPECT_EQ(MobileInt("JoystickStyle"), 1);
    Click("Control Size: Large");
    EXPECT_EQ(MobileInt("ControlSize"), 2);
    Click("Show Menu Button");
    EXPECT_EQ(MobileInt("ShowHamburgerMenu"), 0);
    Click("Haptic Feedback");
    EXPECT_FALSE(mMobile.config.hapticEnabled);
    EXPECT_EQ(MobileInt("HapticEnabled"), 0);
    // Opacity 0.5 stands at 50.
    EXPECT_TRUE(Has("Opacity: 50"));
    Take();
    Click("Show Emoticons");
    EXPECT_FALSE(QVEmoteNetplay::GetSendEnabled());
    EXPECT_EQ(Take(), (Strings{"save(64)", "flushed"}));
    Open(0);
    EXPECT_TRUE(Has("summary: Touch: on  \xC2\xB7  Menu: off  \xC2\xB7  Size: Large"));
}

TEST_F(SettingsPagesTest, SaveStateButtons) {
    Open(kQVSettingsPage_SaveState);
    Click("Auto-save on exit / background");
    EXPECT_FALSE(mMobile.autoSaveOnSuspend);
    EXPECT_EQ(MobileInt("AutoSaveOnSuspend"), 0);
    Click("Restore on startup");
    EXPECT_EQ(MobileInt("AutoRestoreOnStart"), 0);

    const std::string path = KQTextWToU8(QuickSaveStatePath()).c_str();
    Take();
    // No file: nothing asked of the machine.
    Click("Load State Now");
    EXPECT_TRUE(QVMobileUI_IsInfoModalOpen());
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "No State");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "No saved state available to load.");
    EXPECT_EQ(Take(), Strings{});
    Frame(1);

    Click("Save State Now");
    EXPECT_EQ(Take(), Strings{"savestate(" + path + ")"});  // nothing written to the settings
    ASSERT_FALSE(QVTouchGetToasts().empty());
    EXPECT_EQ(QVTouchGetToasts().back().text, "Saved \xE2\x80\x94 Emulator state saved.");
    mMachine->mSaveStateError = "disk full";
    Click("Save State Now");
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Save Failed");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "disk full");
    Frame(1);
    Take();

    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "state";
    Click("Load State Now");
    EXPECT_EQ(Take(), (Strings{"loadstate(" + path + ")", "resume"}));
    EXPECT_TRUE(mMobile.gameLoaded);
    EXPECT_EQ(QVTouchGetToasts().back().text, "Loaded \xE2\x80\x94 Emulator state restored.");
    // A load that reports failure says nothing; one that throws shows its text.
    mMobile.gameLoaded = false;
    mMachine->mbLoadStateSucceeds = false;
    Click("Load State Now");
    EXPECT_EQ(Take(), Strings{"loadstate(" + path + ")"});
    EXPECT_FALSE(mMobile.gameLoaded);
    EXPECT_FALSE(QVMobileUI_IsInfoModalOpen());
    mMachine->mLoadStateError = "bad state";
    Click("Load State Now");
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Load Failed");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "bad state");
    Frame(1);
    Take();
    // Refused during an online session.
    mMachine->mbNetplay = true;
    mMachine->mLoadStateError.clear();
    Click("Load State Now");
    EXPECT_EQ(Take(), Strings{});
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Online Session");
}

TEST_F(SettingsPagesTest, FirmwarePageThroughTheList) {
    QVFirmwareInfo f;
    f.mId = 0x200000001ull;
    f.mType = kQVFirmwareType_KernelXL;
    f.mName = L"Custom XL";
    f.mPath = L"/roms/custom.rom";
    f.mbVisible = true;
    mMachine->mFirmware.push_back(f);
    Show();
    Click("Firmware");
    EXPECT_TRUE(Has("title: Firmware"));
    Click("XL/XE Kernel | (internal)");
    EXPECT_EQ(QVSettingsFirmware_GetPicker(), 3);
    // Back closes the picker first and stays on the page.
    Back();
    EXPECT_EQ(QVSettingsFirmware_GetPicker(), 0);
    EXPECT_EQ(QVMobileUI_SettingsReturn().page, kQVSettingsPage_Firmware);
    Click("XL/XE Kernel | (internal)");
    Take();
    Click("Custom XL");
    EXPECT_EQ(Take(), (Strings{"setdefault(3,8589934593)", "loadroms", "coldreset", "flushed"}));
    Back();
    EXPECT_EQ(QVMobileUI_SettingsReturn().page, 0);
    EXPECT_TRUE(Has("summary: Custom XL  \xC2\xB7  BASIC: Built-in HLE"));

    // The firmware folder's import comes back to the page.
    Click("Firmware");
    Click("Select Firmware Folder");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
    EXPECT_TRUE(QVFileBrowser_IsROMFolderMode());
    Frame(1);
    Show();
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);
    EXPECT_TRUE(Has("title: Firmware"));
}

TEST_F(SettingsPagesTest, GameLibraryPageThroughTheList) {
    const std::string games = mDir / "games";
    fs::create_directories(games);
    std::ofstream(games + "/Blaster.xex") << "x";
    Show();
    Click("Game Library");
    EXPECT_TRUE(Has("title: Game Library"));
    QVGameLibrary* lib = GetGameLibrary();
    ASSERT_TRUE(lib);
    Click("+ Add Folder");
    ASSERT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
    JumpToDirectory(games.c_str());
    Show();
    Click("Select This Folder");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);
    EXPECT_TRUE(Has("title: Game Library"));
    ASSERT_EQ(lib->GetSources().size(), 1u);
    for (int i = 0; i < 2000 && (lib->IsScanning() || lib->HasScanResults()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lib->ConsumeScanResults();
    }
    Back();
    EXPECT_TRUE(Has("summary: " + std::to_string(lib->GetGames().size()) + " games  \xC2\xB7  1 source"));
}

}  // namespace settingspages_test
