// Gaming Mode's setup wizard screen in headless frames over a machine with the program's
// services: the page walk of a computer and of a 5200 with each page's text and header, the
// choices read back from the machine and the settings, taps on the selected rows changing
// nothing, every way out ending the wizard, the library, firmware and joystick pages, and the
// machine choices locked during an online session.
#include "../../tools/setupwizardtest.h"
#include "../uitestsupport.h"

#include <frontend/input/adaptiveinput.h>
#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/mobilesetupwizard.h>
#include <frontend/tools/setupwizardwin.h>

#include <base/text.h>
#include <chips/video/gtia.h>
#include <machine/firmware.h>
#include <machine/options.h>
#include <machine/settings.h>

#include <imgui_internal.h>

#include <filesystem>

#include <string>
#include <vector>

namespace mobilesetupwizard_test {

using uiwindowtest::Items;

class MobileWizardTest : public setupwizardtest::SetupWizardFixture {
protected:
    void SetUp() override {
        g_QVOptions = QVOptions();
        SetupWizardFixture::SetUp();
        QVUISetMode(kQVUIMode_Gaming);
        QVMobileUI_ResetForTests();
        QVFileBrowser_ResetForTests();
        Wiz_Open(mState);
        Settle();
    }
    void TearDown() override {
        mState.showSetupWizard = false;
        QVUISetWindowRenderer(20, [](QVSimulator*, QVUIState& s) { s.showSetupWizard = false; });
        QVFileBrowser_ResetForTests();
        QVMobileUI_ResetForTests();
        SetupWizardFixture::TearDown();
        g_QVOptions = QVOptions();
    }
    int Page() const { return g_setupWiz.currentPage; }
    bool Shows(const std::string& label) { return Items().count(label) != 0; }
    void Next() {
        Click("Next >");
        Settle();
    }
    void Goto(int page) {
        g_setupWiz.currentPage = page;
        Settle();
    }
    // The pad's right face button pressed for one frame.
    void PadB() {
        ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 1;
        Frame();
        ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 0;
        Frame();
    }
    bool Ended() const {
        return !mState.showSetupWizard && g_mobileState.screen == kQVMobileScreen_GameBrowser && Page() == 0;
    }
};

struct PageText {
    int mPage;
    const char* mpHeader;
    const char* mpText;
};
const PageText kComputerWalk[] = {
    {0, "Welcome",
     "Welcome to Quelvan!\n\nThis wizard helps you set up the emulator.  Tap Next to begin, or Close to skip \u2014 "
     "every option here can also be configured later from the hamburger menu."},
    {1, "Interface mode",
     "Choose your preferred interface mode.  You can switch any time from the View menu (Desktop) or the hamburger "
     "menu (Gaming)."},
    {2, "Game Library",
     "Gaming Mode uses a Game Library as your home screen.  Add folders containing your Atari game files (.atr, "
     ".xex, .car, .cas, etc.) to browse and play them."},
    {5, "Appearance",
     "Customize the look of Gaming Mode.  Changes apply immediately and are saved to disk so a process kill won't "
     "lose them."},
    {10, "Firmware",
     "Quelvan ships with built-in replacements (\"QuelvanOS\") for every standard ROM, so emulation works fine "
     "without any original ROM image.\n\nIf you have original ROM images you can scan a folder for them now for "
     "better compatibility with a small number of timing-sensitive titles.  Otherwise just tap Next."},
    {11, "Firmware", "ROM image setup is complete.\n\nYou can add more ROM images later from Settings > Firmware."},
    {20, "System",
     "Pick the type of system to emulate.  This can be changed any time from Settings > Machine.\n\nBoth options "
     "work without original ROMs \u2014 Quelvan includes built-in firmware (\"QuelvanOS\") that covers both XL/XE "
     "and the 5200."},
    {21, "System",
     "Pick the video standard.  NTSC (60Hz) is North American, PAL (50Hz) is European.  Most software is designed "
     "for NTSC."},
    {30, "Experience", "Choose the emulation experience level."},
    {35, "Joystick",
     "Controls are auto-configured.  Keyboard arrows, numpad, any connected gamepad, and the on-screen joypad in "
     "Gaming Mode all drive joystick port 1 at the same time.  Just play."},
    {40, "Finish",
     "Setup is complete.\n\nTap Done to enter Gaming Mode.  The Game Library is your home screen \u2014 browse and "
     "launch your Atari games from there."},
};
const char kFinishNote[] = "You can run this wizard again from Settings > About > Repeat First Time Setup, or from "
                           "Tools > First Time Setup in Desktop Mode.";

// A computer: "Next >" through every Gaming Mode page (the screen-effects page never comes, though
// the display supports it), PAL and Convenient chosen on the way, "Done" on the last page; the
// finish reloads and cold-resets the changed machine, applies the performance preset and shows
// the game browser.
TEST_F(MobileWizardTest, ComputerWalkWithTheChoicesReadBack) {
    ASSERT_EQ(g_mobileState.screen, (uint32)kQVMobileScreen_SetupWizard);
    ASSERT_TRUE(ImGui::FindWindowByName("##MobileSetupWizard"));
    QVAdaptiveInput::SetEnabled(true);
    Sim().SetVideoStandard(kQVVideoStandard_NTSC);
    Sim().GetGTIA().SetArtifactingMode(QVArtifactMode::kAutoHi);
    g_mobileState.fxScanlines = true;
    g_mobileState.fxVignette = false;
    mState.screenEffectsMode = 0;
    for (size_t i = 0; i < std::size(kComputerWalk); ++i) {
        const PageText& p = kComputerWalk[i];
        SCOPED_TRACE(p.mPage);
        ASSERT_EQ(Page(), p.mPage);
        EXPECT_TRUE(Shows("First Time Setup"));
        EXPECT_TRUE(Shows(std::string("Step: ") + p.mpHeader));
        EXPECT_TRUE(Shows(p.mpText));
        const bool last = i + 1 == std::size(kComputerWalk);
        EXPECT_EQ(Shows("Done"), last);
        EXPECT_EQ(Shows("Next >"), !last);
        EXPECT_TRUE(Shows("Close"));
        if (p.mPage == 21)
            Click("PAL (50 Hz)");
        if (p.mPage == 30)
            Click("Convenient");
        if (!last)
            Next();
    }
    EXPECT_TRUE(Shows(kFinishNote));
    // "< Prev" is disabled on the first page only.
    Click("< Prev");
    EXPECT_EQ(Page(), 35);
    Next();
    EXPECT_TRUE(g_setupWiz.machineChanged);
    Click("Done");
    EXPECT_TRUE(Ended());
    EXPECT_EQ(mColdResets, 1);
    EXPECT_EQ(Sim().GetVideoStandard(), kQVVideoStandard_PAL);
    // The performance preset (Balanced) is applied last: it brings the artifacting back and
    // sets its effects.
    EXPECT_EQ(Sim().GetGTIA().GetArtifactingMode(), QVArtifactMode::kAuto);
    EXPECT_TRUE(g_mobileState.fxVignette);
    EXPECT_FALSE(g_mobileState.fxScanlines);
    EXPECT_EQ(mState.screenEffectsMode, 1);
    EXPECT_TRUE(Sim().IsDiskSIOPatchEnabled());
    EXPECT_TRUE(Sim().IsCassetteSIOPatchEnabled());
    EXPECT_FALSE(Sim().IsDiskAccurateTimingEnabled());
    EXPECT_TRUE(Sim().IsPaused());
    Frame();
    EXPECT_FALSE(ImGui::FindWindowByName("##MobileSetupWizard")->Active);
}

// The 5200: page 20 goes straight to 30 and the walk ends on 41 with the cartridge hint; back on
// the computer the walk goes through 21 to 40 again.
TEST_F(MobileWizardTest, FiveThousandTwoHundredWalk) {
    QVLoadDefaultProfiles();
    Goto(20);
    EXPECT_TRUE(Shows("Computer (XL/XE) *"));
    Click("Atari 5200");
    EXPECT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_5200);
    EXPECT_EQ(QVSettingsGetCurrentProfileId(), QVGetDefaultProfileId(kQVDefaultProfile_5200));
    Settle();
    EXPECT_TRUE(Shows("Atari 5200 *"));
    QVAdaptiveInput::SetEnabled(true);
    for (int want : {30, 35, 41}) {
        Next();
        EXPECT_EQ(Page(), want);
        if (want == 35) {
            EXPECT_TRUE(Shows("Controls are auto-configured.  Whatever input source you have connected \u2014 "
                              "keyboard, gamepad \u2014 drives the 5200 controller on port 1.  The on-screen joypad "
                              "in Gaming Mode also drives it."));
        }
    }
    EXPECT_TRUE(Shows("Step: Finish"));
    EXPECT_TRUE(Shows("Setup is complete.\n\nTap Done to enter Gaming Mode.  The 5200 needs a cartridge to run "
                      "\u2014 pick one from the Game Library home screen."));
    EXPECT_TRUE(Shows("Done"));
    for (int want : {35, 30, 20}) {
        Click("< Prev");
        EXPECT_EQ(Page(), want);
    }
    Settle();
    Click("Computer (XL/XE)");
    EXPECT_NE(Sim().GetHardwareMode(), kQVHardwareMode_5200);
    for (int want : {21, 30, 35, 40}) {
        Next();
        EXPECT_EQ(Page(), want);
    }
}

// A tap on the row already selected changes nothing and marks no change; PAL60 counts as 60 Hz.
TEST_F(MobileWizardTest, SelectedRowsChangeNothing) {
    Goto(1);
    Click("Gaming Mode *");
    EXPECT_TRUE(QVUIIsGamingMode());
    Goto(20);
    Click("Computer (XL/XE) *");
    Goto(21);
    Sim().SetVideoStandard(kQVVideoStandard_PAL60);
    Settle();
    Click("NTSC (60 Hz) *");
    EXPECT_EQ(Sim().GetVideoStandard(), kQVVideoStandard_PAL60);
    Goto(30);
    Sim().GetGTIA().SetArtifactingMode(QVArtifactMode::kNone);
    Settle();
    Click("Convenient *");
    EXPECT_EQ(Sim().GetGTIA().GetArtifactingMode(), QVArtifactMode::kNone);
    EXPECT_FALSE(g_setupWiz.machineChanged);

    Click("Authentic");
    EXPECT_TRUE(g_setupWiz.machineChanged);
    EXPECT_EQ(Sim().GetGTIA().GetArtifactingMode(), QVArtifactMode::kAutoHi);
    EXPECT_FALSE(Sim().IsDiskSIOPatchEnabled());
    EXPECT_FALSE(Sim().IsCassetteSIOPatchEnabled());
    EXPECT_TRUE(Sim().IsDiskAccurateTimingEnabled());
    Goto(21);
    Click("PAL (50 Hz)");
    EXPECT_EQ(Sim().GetVideoStandard(), kQVVideoStandard_PAL);
    // Reached without "Next >": the change does not cold-reset the machine at the end.
    Click("Close");
    EXPECT_TRUE(Ended());
    EXPECT_EQ(mColdResets, 0);
}

// "Desktop Mode" on page 1 hands the same run to the desktop window at the same page; its end
// takes Gaming Mode's wizard screen back to the game screen.
TEST_F(MobileWizardTest, DesktopModeContinuesInTheDesktopWindow) {
    QVUISetWindowRenderer(20, [](QVSimulator* sim, QVUIState& state) {
        if (sim)
            QVUIRenderSetupWizard(*sim, state, nullptr);
    });
    Goto(1);
    Click("Desktop Mode");
    EXPECT_EQ(QVUIGetMode(), kQVUIMode_Desktop);
    EXPECT_TRUE(mState.showSetupWizard);
    EXPECT_EQ(Page(), 1);
    Settle();
    const ImGuiWindow* window = ImGui::FindWindowByName("First Time Setup");
    ASSERT_TRUE(window && window->Active);
    EXPECT_FALSE(ImGui::FindWindowByName("##MobileSetupWizard")->Active);
    Click("Close");
    EXPECT_FALSE(mState.showSetupWizard);
    EXPECT_EQ(g_mobileState.screen, (uint32)kQVMobileScreen_Game);
}

// Close, the pad's B, Escape and Backspace all end the wizard; a key while a widget is held does
// not, the pad's B does.
TEST_F(MobileWizardTest, EveryWayOutEndsTheWizard) {
    for (int how = 0; how < 5; ++how) {
        SCOPED_TRACE(how);
        Wiz_Open(mState);
        Goto(how == 4 ? 3 : 10);
        ASSERT_FALSE(Ended());
        if (how == 0)
            Click("Close");
        else if (how == 1)
            PadB();
        else if (how == 2)
            PressEscape();
        else if (how == 3) {
            mUI.Press(mState, ImGuiKey_Backspace);
            Frame();
        } else {
            // Page 3 has a header but no body.
            EXPECT_TRUE(Shows("Step: Game Library"));
            EXPECT_TRUE(Shows("(Unknown wizard page.)"));
            Click("Done");
        }
        EXPECT_TRUE(Ended());
    }
    Wiz_Open(mState);
    Goto(7);
    EXPECT_TRUE(Shows("(Unknown wizard page.)"));
    EXPECT_EQ(QVMobileWizard_HeaderName(7), nullptr);
    // "< Prev" held (active) with Escape: the wizard stays; the pad's B ends it.
    const ImVec4 r = Items()["< Prev"];
    ImGui::GetIO().MousePos = ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2);
    Frame();
    Frame(true);
    ASSERT_TRUE(ImGui::IsAnyItemActive());
    ImGui::GetIO().MouseDown[0] = true;
    mUI.Frame(mState, ImGuiKey_Escape);
    EXPECT_FALSE(Ended());
    ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 1;
    mUI.Frame(mState);
    ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 0;
    EXPECT_TRUE(Ended());
    ImGui::GetIO().MouseDown[0] = false;
    Frame();
    // Without the wizard's flag the screen is the game browser.
    g_mobileState.screen = kQVMobileScreen_SetupWizard;
    Frame();
    EXPECT_EQ(g_mobileState.screen, (uint32)kQVMobileScreen_GameBrowser);
}

TEST_F(MobileWizardTest, HeaderNamesByRange) {
    const struct {
        int mPage;
        const char* mpName;
    } cases[] = {{0, "Welcome"},   {1, "Interface mode"}, {2, "Game Library"}, {4, "Game Library"},
                 {5, "Appearance"}, {6, "Screen Effects"}, {10, "Firmware"},    {19, "Firmware"},
                 {20, "System"},    {29, "System"},        {30, "Experience"},  {35, "Joystick"},
                 {41, "Finish"},    {49, "Finish"},        {7, nullptr},        {31, nullptr},
                 {50, nullptr},     {-1, nullptr}};
    for (const auto& c : cases) {
        const char* name = QVMobileWizard_HeaderName(c.mPage);
        EXPECT_EQ(name ? std::string(name) : "", c.mpName ? std::string(c.mpName) : "") << c.mPage;
    }
}

// Theme and preset: the option and the "Mobile" setting saved, the custom preset's warning.
TEST_F(MobileWizardTest, AppearanceStoresThemeAndPreset) {
    Goto(5);
    Click("Theme", 5.0f / 6);
    EXPECT_EQ(g_QVOptions.mThemeMode, 2);
    EXPECT_EQ(KQRegistryAppKey("Settings", false, false).getInt("UI: Theme mode", -1), 2);
    Click("Preset", 5.0f / 6);
    EXPECT_EQ(g_mobileState.performancePreset, 2u);
    EXPECT_EQ(KQRegistryAppKey("Mobile", false, false).getInt("PerformancePreset", -1), 2);
    EXPECT_FALSE(Shows("Custom \u2014 pick a preset above to revert to bundled defaults."));
    g_mobileState.performancePreset = 3;
    Settle();
    EXPECT_TRUE(Shows("Custom \u2014 pick a preset above to revert to bundled defaults."));
    EXPECT_TRUE(Shows("System follows your device's dark/light preference."));
}

// Firmware rows: "Original ROM" only for a user's image; the scan button opens the folder dialog
// and its message follows.
TEST_F(MobileWizardTest, FirmwareRowsAndScan) {
    Goto(10);
    for (const char* row : {"800 OS (OS-B): Built-in", "XL/XE OS: Built-in", "BASIC: Built-in", "5200 OS: Built-in"})
        EXPECT_TRUE(Shows(row)) << row;
    QVFirmwareManager& manager = *Sim().GetFirmwareManager();
    QVFirmwareInfo info;
    info.mPath = KQTextU8ToW((mDir / "xl.rom").c_str(), -1);
    info.mId = QVGetFirmwareIdFromPath(info.mPath.c_str());
    ASSERT_GE(info.mId, kWizFirstUserFirmwareId);
    info.mName = L"Mine";
    info.mType = kQVFirmwareType_KernelXL;
    manager.AddFirmware(info);
    manager.SetDefaultFirmware(kQVFirmwareType_KernelXL, info.mId);
    Settle();
    EXPECT_TRUE(Shows("XL/XE OS: Original ROM"));
    EXPECT_TRUE(Shows("BASIC: Built-in"));
    Click("Scan for Firmware...");
    ASSERT_EQ(mCompletions.size(), 1u);
    Answer((mDir / "").c_str());
    Settle();
    EXPECT_TRUE(Shows("Firmware images recognized: 0 (0 already present)"));
}

// During an online session the machine rows and the scan do nothing and say why.
TEST_F(MobileWizardTest, MachineChoicesLockedDuringAnOnlineSession) {
    RecordingUIMachine online;
    online.mbNetplay = true;
    QVUISetMachine(&online);
    const char* note = "Machine choices are locked while an online session is running.";
    Goto(20);
    EXPECT_TRUE(Shows(note));
    Click("Atari 5200");
    Goto(21);
    Click("PAL (50 Hz)");
    Goto(30);
    const QVArtifactMode mode = Sim().GetGTIA().GetArtifactingMode();
    Click(mode == QVArtifactMode::kNone ? "Authentic" : "Convenient");
    Goto(10);
    EXPECT_TRUE(Shows(note));
    Click("Scan for Firmware...");
    EXPECT_TRUE(mCompletions.empty());
    EXPECT_NE(Sim().GetHardwareMode(), kQVHardwareMode_5200);
    EXPECT_NE(Sim().GetVideoStandard(), kQVVideoStandard_PAL);
    EXPECT_EQ(Sim().GetGTIA().GetArtifactingMode(), mode);
    EXPECT_FALSE(g_setupWiz.machineChanged);
    // Pages that do not change the machine say nothing.
    Goto(5);
    EXPECT_FALSE(Shows(note));
    QVUISetMachine(mUIMachine.get());
    Goto(20);
    EXPECT_FALSE(Shows(note));
}

// Adaptive input off: port 1's default map is chosen once per run; "None" stays on a return.
TEST_F(MobileWizardTest, JoystickSeedsPortOneOnce) {
    RemoveAllMaps();
    QVInputMap* numpad = AddMap(L"Numpad -> Joystick (port 1)", kQVInputControllerType_Joystick, 0);
    QVInputMap* arrows = AddMap(L"Arrow Keys -> Joystick (port 1)", kQVInputControllerType_Joystick, 0);
    QVAdaptiveInput::Attach(&Input(), [] { return false; });
    QVAdaptiveInput::SetEnabled(true);
    Goto(35);
    EXPECT_FALSE(Shows("None"));
    EXPECT_FALSE(g_setupWiz.port1MapSeeded);
    Click("Adaptive input (recommended)");
    EXPECT_FALSE(QVAdaptiveInput::IsEnabled());
    Settle();
    EXPECT_TRUE(Shows("Pick the input mapping for joystick port 1.  \"Arrow Keys -> Joystick (port 1)\" is "
                      "preselected as a sensible default.\n\nTurn Adaptive Input back on to let every connected "
                      "source (keyboard, gamepad, on-screen joypad) drive port 1 simultaneously."));
    EXPECT_TRUE(Input().IsInputMapEnabled(arrows));
    EXPECT_TRUE(Shows("Arrow Keys -> Joystick (port 1) *"));
    Click("None");
    EXPECT_FALSE(Input().IsInputMapEnabled(arrows));
    Goto(30);
    Goto(35);
    EXPECT_FALSE(Input().IsInputMapEnabled(arrows));
    EXPECT_FALSE(Input().IsInputMapEnabled(numpad));
    Click("Numpad -> Joystick (port 1)");
    EXPECT_TRUE(Input().IsInputMapEnabled(numpad));
    EXPECT_FALSE(Input().IsInputMapEnabled(arrows));
    QVAdaptiveInput::SetEnabled(true);
    QVAdaptiveInput::Attach(nullptr, nullptr);
}

using FakeLibrary = setupwizardtest::WizTestLibrary;
FakeLibrary* g_library = nullptr;

// Folder rows only, the status line, removal with a new scan, and "+ Add Folder" through the file
// browser's folder picker back to the wizard (a folder added twice is listed twice).
TEST_F(MobileWizardTest, LibraryPage) {
    QVWizSetGameLibraryHooks({nullptr, [] { return (IQVWizGameLibrary*)nullptr; }});
    Goto(2);
    EXPECT_TRUE(Shows("+ Add Folder"));
    EXPECT_FALSE(Shows("0 games in your library."));

    FakeLibrary library;
    g_library = &library;
    QVWizSetGameLibraryHooks({nullptr, [] { return (IQVWizGameLibrary*)g_library; }});
    Settle();
    EXPECT_FALSE(Shows("0 games in your library."));
    const std::string folder = mDir / "games";
    std::filesystem::create_directories(folder);
    library.mSources = {{L"/games/a", false, false}, {L"/games/z.zip", true, false}, {L"/games/b", false, false},
                        {L"/games/one.atr", false, true}};
    library.mbFinished = true;
    for (const auto& [games, line] : {std::pair<uint32, const char*>{0, "0 games in your library."},
                                      {1, "1 game in your library."},
                                      {2, "2 games in your library."}}) {
        library.mGames = games;
        Settle();
        EXPECT_TRUE(Shows(line)) << line;
    }
    EXPECT_EQ(library.mConsumed, 1);
    EXPECT_TRUE(Shows("/games/a"));
    EXPECT_TRUE(Shows("/games/b"));
    EXPECT_FALSE(Shows("/games/z.zip"));
    EXPECT_FALSE(Shows("/games/one.atr"));
    library.mbScanning = true;
    Settle();
    EXPECT_TRUE(Shows("Scanning... 3 games found"));
    EXPECT_FALSE(Shows("2 games in your library."));
    library.mbScanning = false;
    Settle();
    Click("X /games/b");
    ASSERT_EQ(library.mSources.size(), 3u);
    EXPECT_EQ(library.mSources[1].mPath, KQStringW(L"/games/z.zip"));
    EXPECT_EQ(library.mSaves, 1);
    EXPECT_EQ(library.mScans, 1);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Click("+ Add Folder");
        ASSERT_EQ(g_mobileState.screen, (uint32)kQVMobileScreen_FileBrowser);
        ASSERT_TRUE(QVFileBrowser_IsFolderPickerMode());
        JumpToDirectory(folder.c_str());
        Settle();
        Click("Select This Folder");
        Settle();
        EXPECT_EQ(g_mobileState.screen, (uint32)kQVMobileScreen_SetupWizard);
    }
    ASSERT_EQ(library.mSources.size(), 5u);
    EXPECT_EQ(library.mSources[3].mPath, KQTextU8ToW(folder.c_str(), -1));
    EXPECT_EQ(library.mSources[4].mPath, KQTextU8ToW(folder.c_str(), -1));
    EXPECT_EQ(library.mScans, 3);
    g_library = nullptr;
}

}  // namespace mobilesetupwizard_test
