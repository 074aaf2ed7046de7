// The First Time Setup window drawn by the headless UI over a machine with the program's
// services: the text of every page of both machine families (read back through ImGui's text log),
// the buttons, the appearance, screen-effects, firmware, system, video, experience, joystick and
// library pages' effects, and every way out finishing the wizard with the cold-reset rule.
#include "setupwizardtest.h"

#include <frontend/input/adaptiveinput.h>
#include <frontend/tools/setupwizardwin.h>
#include <frontend/ui/uifonts.h>

#include <base/text.h>
#include <chips/video/gtia.h>
#include <machine/firmware.h>
#include <machine/options.h>
#include <machine/settings.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace setupwizardwin_test {

using uiwindowtest::Items;

// The text the frame's windows drew, from ImGui's log.
std::string& FrameText() {
    // The string lives in a function so that it is built on first use. DrawLogged replaces its
    // content at each draw and Shows searches it, so it describes the last logged frame and
    // nothing older.
    static std::string text;
    return text;
}

// The window with its text logged: ImGui's log ends with the window's End and goes to the
// (headless, in-process) clipboard.
void DrawLogged(QVSimulator* sim, QVUIState& state) {
    // Without a machine nothing is drawn, and FrameText keeps the text of the draw before.
    if (!sim)
        return;
    // ImGui's log writes to the clipboard only when it gathered some text. Clearing first makes a
    // frame that logged nothing read back as empty instead of repeating the previous frame's text.
    ImGui::SetClipboardText("");
    ImGui::LogToClipboard();
    QVUIRenderSetupWizard(*sim, state, nullptr);
    // Returns at once if the window's End has already closed the log. Otherwise it stops the log
    // here, so that windows drawn later in the frame are not added to it.
    ImGui::LogFinish();
    const char* text = ImGui::GetClipboardText();
    // The clipboard call may give a null pointer, from which a std::string must not be built. The
    // text is copied because the buffer belongs to ImGui and the next draw overwrites it.
    FrameText() = text ? text : "";
}

// The fixture swaps the wizard's renderer for the logging one, so a test can check both the
// wizard's globals and the words on the screen. Code that writes g_setupWiz or the machine
// directly has to run Settle before it asks Shows, or it searches the text of the state before.
class SetupWizardWindowTest : public setupwizardtest::SetupWizardFixture {
protected:
    void SetUp() override {
        // The options are a global that outlives a test. They are reset before the base fixture
        // starts and again after it ends, so a theme or opacity chosen in one test does not reach
        // the next.
        g_QVOptions = QVOptions();
        SetupWizardFixture::SetUp();
        // In the shell's order, as the program installs it.
        QVUISetWindowRenderer(20, DrawLogged);
        // The logging renderer is already in place when the wizard opens, so the frames Settle
        // runs fill FrameText before the test body starts.
        Wiz_Open(mState);
        Settle();
    }
    void TearDown() override {
        // The wizard is hidden and a frame is run while the fixture's machine still exists. The
        // stub registered next keeps later frames from drawing through DrawLogged: it just turns
        // the request off.
        mState.showSetupWizard = false;
        Frame();
        QVUISetWindowRenderer(20, [](QVSimulator*, QVUIState& s) { s.showSetupWizard = false; });
        SetupWizardFixture::TearDown();
        g_QVOptions = QVOptions();
    }

    // An exact substring search: line breaks, double spaces and punctuation count, which is why
    // the page texts below are spelled with their "\n\n".
    bool Shows(const std::string& text) { return FrameText().find(text) != std::string::npos; }
    int Page() const { return g_setupWiz.currentPage; }
    void Next() {
        Click("Next >");
        Settle();
    }
    // Hides the base fixture's AddMap and fixes its third argument to 0, which leaves the tests to
    // give the name, the type and whether the map starts enabled.
    QVInputMap* AddMap(const wchar_t* name, uint32 type, bool active) {
        return SetupWizardFixture::AddMap(name, type, 0, active);
    }
};

// Each page's own text, as the window shows it.
struct PageText {
    // The value g_setupWiz.currentPage has on this page. The numbers have gaps, so they are
    // neither indexes into the tables nor rows of the step list.
    int mPage;
    const char* mpText;
};
// The order is the order "Next >" must follow, since the test compares entry i with the page after
// i clicks. k5200Pages also takes texts from here by index: entry 7 is page 20 and entry 9 is page
// 30. Inserting a page above either of them means changing those indexes too.
const PageText kComputerPages[] = {
    {0,
     "Welcome to Quelvan!\n\nThis wizard will help you configure the emulator for the first time. To begin, click "
     "Next.\n\nIf you would like to skip the setup process, click Close to exit this wizard and start the emulator. "
     "All of the settings here can also be set up manually. You can also repeat the first time setup process via the "
     "Tools menu at any time."},
    {1,
     "Choose your preferred interface mode.\n\nDesktop Mode provides a traditional menu bar with keyboard shortcuts, "
     "suitable for mouse and keyboard, software development and debugging.\n\nGaming Mode provides a simplified, "
     "controller-friendly interface with large buttons and gamepad navigation, suitable for gamepads and touch "
     "screens."},
    {2,
     "Add folders containing your Atari game files (.atr, .xex, .car, .cas, etc.) to populate the Game Library.\n\n"
     "The Game Library is optional in Desktop Mode \u2014 you can also boot individual files via File > Boot "
     "Image.... When populated, the library is browsable from View > Game Library and shared with Gaming Mode."},
    {5,
     "These settings can be changed later from Configure System > Emulator > UI (theme, opacity) and Configure "
     "System > Emulator > Fonts (font size)."},
    {6,
     "Choose whether to apply Quelvan's built-in CRT-style screen effects (scanlines, bloom, distortion, mask, "
     "vignette) to the emulated display.  Changes take effect immediately so you can preview each option."},
    {10,
     "Quelvan ships with built-in replacements (\"QuelvanOS\") for every standard ROM, so the emulator works fine "
     "without any original ROM image. If you do have original ROMs, loading them improves compatibility with a small "
     "number of timing-sensitive titles.\n\nIf you don't have ROM images or don't want to set them up now, just click "
     "Next \u2014 the built-in firmware will be used."},
    {11,
     "ROM image setup is complete.\n\nIf you want to set up more firmware ROM images in the future, this can be done "
     "through the menu option System > Firmware Images."},
    {20,
     "Select the type of system to emulate. This can be changed later from the System menu.\n\nBoth options work "
     "without original ROMs \u2014 Quelvan ships with its own built-in firmware (\"QuelvanOS\") covering both XL/XE "
     "and the 5200."},
    {21,
     "Select the video standard. NTSC (60Hz) is the North American standard. PAL (50Hz) is the European "
     "standard.\n\nThis affects timing and color palette. Most software is designed for NTSC."},
    {30,
     "Select the emulation experience level.\n\nAuthentic mode enables hardware artifacting, accurate disk timing, "
     "and drive sounds for a more realistic experience.\n\nConvenient mode enables SIO patches for fast loading and "
     "disables hardware artifacts for a cleaner experience."},
    {35,
     "Controls are auto-configured.  Keyboard arrows, numpad, any connected gamepad, and the on-screen joypad in "
     "Gaming Mode all drive joystick port 1 at the same time.\n\nYou can change this any time from the Input > Port 1 "
     "menu, and define your own mappings under Input > Input Mappings."},
    {40,
     "Setup is now complete.\n\nClick Finish to exit and power up the emulated computer. You can then use the File > "
     "Boot Image... menu option to boot a disk, cartridge, or cassette tape image, or start a program.\n\nIf you want "
     "to repeat this process in the future, the setup wizard can be restarted via the Tools menu."},
};
// Page 21 is absent because a 5200 has no choice of video standard, so page 20 leads straight to
// 30. The table must stay below kComputerPages, whose entries it reads when it is initialized.
const PageText k5200Pages[] = {
    {20, kComputerPages[7].mpText},
    {30, kComputerPages[9].mpText},
    {35,
     "Controls are auto-configured.  Whatever input source you have connected \u2014 keyboard or gamepad \u2014 "
     "drives the 5200 controller on port 1.\n\nYou can change this any time from the Input > Port 1 menu, and define "
     "your own mappings under Input > Input Mappings."},
    {41,
     "Setup is now complete.\n\nClick Finish to exit and power up the emulated console. The 5200 needs a cartridge to "
     "work, so select File > Boot Image... to attach and start a cartridge image.\n\nYou will probably want to check "
     "your controller settings. The default setup binds F2-F4, the digit key row, arrow keys, and Ctrl/Shift to "
     "joystick 1. Alternate bindings can be selected from the Input menu or new ones can be defined in Input > Input "
     "Mappings.\n\nIf you want to repeat this process in the future, choose Tools > First Time Setup... from the "
     "menu."},
};

// "Next >" through every page of a computer: each page's text, "< Prev" only past the first,
// "Finish" on the last; nothing changed, so finishing resets nothing.
TEST_F(SetupWizardWindowTest, EveryPageOfAComputerInOrder) {
    ASSERT_TRUE(mState.showSetupWizard);
    const ImGuiWindow* window = ImGui::FindWindowByName("First Time Setup");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, 620.0f);
    EXPECT_EQ(window->Size.y, 480.0f);
    // No page comes before page 0, so this click must change nothing.
    Click("< Prev");
    EXPECT_EQ(Page(), 0);
    for (size_t i = 0; i < std::size(kComputerPages); ++i) {
        SCOPED_TRACE(kComputerPages[i].mPage);
        // A wrong page ends the test here, because the following entries would then be compared
        // with the wrong pages as well.
        ASSERT_EQ(Page(), kComputerPages[i].mPage);
        EXPECT_TRUE(Shows(kComputerPages[i].mpText)) << FrameText();
        const bool last = i + 1 == std::size(kComputerPages);
        EXPECT_EQ(Items().count("Finish"), last ? 1u : 0u);
        EXPECT_EQ(Items().count("Next >"), last ? 0u : 1u);
        EXPECT_EQ(Items().count("Close"), 1u);
        // The last page has no "Next >", so the loop leaves the wizard open on page 40 for the
        // checks below.
        if (!last)
            Next();
    }
    // The added line break asks for the name at the end of a logged line. Without it "Finish"
    // would also be found in "Click Finish to exit", and the step list could lose that row
    // unnoticed.
    for (const char* step : {"Welcome", "Interface mode", "Game Library", "Appearance", "Screen Effects",
                             "Setup firmware", "Select system", "Experience", "Joystick", "Finish"})
        EXPECT_TRUE(Shows(std::string(step) + "\n")) << step;
    Click("< Prev");
    EXPECT_EQ(Page(), 35);
    Next();
    Click("Finish");
    EXPECT_FALSE(mState.showSetupWizard);
    EXPECT_EQ(Page(), 0);
    // "Next >" was pressed on the way here, but no choice changed the machine, and a reset needs
    // both.
    EXPECT_EQ(mColdResets, 0);
}

TEST_F(SetupWizardWindowTest, EveryPageOfA5200) {
    Sim().SetHardwareMode(kQVHardwareMode_5200);
    // Starts where the two machine families part: a computer goes 20, 21, 30, 35, 40 and a 5200
    // goes 20, 30, 35, 41. The mode was set on the simulator itself, not through the page's radio
    // button.
    g_setupWiz.currentPage = 20;
    Settle();
    for (const PageText& p : k5200Pages) {
        SCOPED_TRACE(p.mPage);
        ASSERT_EQ(Page(), p.mPage);
        EXPECT_TRUE(Shows(p.mpText)) << FrameText();
        if (p.mPage != 41)
            Next();
    }
    EXPECT_EQ(Items().count("Finish"), 1u);
    // Two steps back from 41 pass 35 and reach 30. The third must land on 20, so page 21 is
    // skipped backwards as well as forwards.
    Click("< Prev");
    Click("< Prev");
    EXPECT_EQ(Page(), 30);
    Click("< Prev");
    EXPECT_EQ(Page(), 20);
}

// The step list marks the step that owns the page: what is drawn in the current-step colour is
// one row, that step's (the list's rows are about a text line apart).
TEST_F(SetupWizardWindowTest, StepListMarksTheStepOwningThePage) {
    // Rows count from 0 in the order of the step names. There are fewer steps than pages: page 11
    // still belongs to "Setup firmware", row 5, and page 21 to "Select system", row 6.
    const struct {
        int mPage;
        int mRow;
    } cases[] = {{0, 0}, {2, 2}, {6, 4}, {11, 5}, {21, 6}, {35, 8}, {40, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mPage);
        g_setupWiz.currentPage = c.mPage;
        Settle();
        const ImGuiWindow* wizard = ImGui::FindWindowByName("First Time Setup");
        ASSERT_NE(wizard, nullptr);
        // ImGui builds a child window's full name from its parent's name, the given name and an
        // id, so the step list is found by a part of its name.
        const ImGuiWindow* steps = nullptr;
        for (const ImGuiWindow* child : wizard->DC.ChildWindows)
            if (strstr(child->Name, "WizSteps"))
                steps = child;
        ASSERT_NE(steps, nullptr);
        const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        // The marking colour depends on the background. The three channels add up to at most 3,
        // and a sum below 1.5 counts as dark and takes the bright yellow, otherwise the darker
        // one. This has to agree with the colour the window draws, or no vertex matches.
        const ImU32 marked = ImGui::ColorConvertFloat4ToU32(bg.x + bg.y + bg.z < 1.5f ? ImVec4(1.0f, 0.85f, 0.2f, 1.0f)
                                                                                       : ImVec4(0.7f, 0.5f, 0.0f, 1.0f));
        // The limits start inverted. If no vertex has the marking colour they stay so, and the
        // ASSERT_LT below fails instead of a row being computed from nothing.
        float top = FLT_MAX, bottom = -FLT_MAX;
        for (const ImDrawVert& v : steps->DrawList->VtxBuffer)
            if (v.col == marked) {
                top = std::min(top, v.pos.y);
                bottom = std::max(bottom, v.pos.y);
            }
        ASSERT_LT(top, bottom);
        const float line = ImGui::GetTextLineHeightWithSpacing();
        // Two marked rows would span more than one line of text, so a smaller span means a single
        // row.
        EXPECT_LT(bottom - top, line);
        EXPECT_EQ((int)(((top + bottom) * 0.5f - steps->ContentRegionRect.Min.y) / line), c.mRow);
    }
}

// The pages that read otherwise in Gaming Mode (the shell draws the window only in Desktop
// Mode; here it is drawn after the windows), and the step list without "Screen Effects".
TEST_F(SetupWizardWindowTest, GamingModeTexts) {
    QVUISetMode(kQVUIMode_Gaming);
    QVUIGetFrameHooks().mpAfterWindows = DrawLogged;
    const PageText pages[] = {
        {2,
         "Gaming Mode uses a Game Library as your home screen. Add folders containing your Atari game files (.atr, "
         ".xex, .car, .cas, etc.) to browse and play them.\n\nYou can also add more folders later from Settings > "
         "Game Library."},
        {40,
         "Setup is now complete.\n\nClick Finish to enter Gaming Mode. The Game Library will be your home screen "
         "\u2014 browse and launch your Atari games from there.\n\nYou can add or remove game folders at any time "
         "from Settings > Game Library.\n\nTo repeat this process, switch to Desktop Mode and choose Tools > First "
         "Time Setup..."},
        {41,
         "Setup is now complete.\n\nClick Finish to enter Gaming Mode. The 5200 needs a cartridge to work \u2014 "
         "use \"Boot Game\" in the Game Library to attach and start a cartridge image.\n\nTo repeat this process, "
         "switch to Desktop Mode and choose Tools > First Time Setup..."},
    };
    for (const PageText& p : pages) {
        SCOPED_TRACE(p.mPage);
        // The page is set directly, so page 41 is checked although the machine was not switched to
        // a 5200: the text follows the page number.
        g_setupWiz.currentPage = p.mPage;
        Settle();
        EXPECT_TRUE(Shows(p.mpText)) << FrameText();
        // Shows that the step list is in the log at all. Without this, the missing "Screen
        // Effects" could just as well come from an empty log.
        EXPECT_TRUE(Shows("Setup firmware\n"));
        EXPECT_FALSE(Shows("Screen Effects"));
    }
}

// A back end without screen effects: the appearance page leads to the firmware and back.
TEST_F(SetupWizardWindowTest, ScreenEffectsStepIsHiddenWithoutItsPage) {
    mBackend.mbScreenFX = false;
    g_setupWiz.currentPage = 5;
    Settle();
    Next();
    // Page 6 is skipped in both directions: forward from 5 to 10 here, and back from 10 to 5
    // below.
    EXPECT_EQ(Page(), 10);
    Click("< Prev");
    EXPECT_EQ(Page(), 5);
}

// Every way out is a finish: the cold reset only after "Next >" on a changed machine.
TEST_F(SetupWizardWindowTest, EscapeCloseAndTheCloseBoxFinishAlike) {
    // A reset is expected only where both flags are true. The fourth case has a changed machine
    // but no "Next >", the fifth has "Next >" but no change, and both expect 0.
    const struct {
        const char* mpWay;
        bool mbNext;
        bool mbChanged;
        int mResets;
    } cases[] = {
        {"Escape", true, true, 1}, {"Close", true, true, 1}, {"box", true, true, 1},
        {"Close", false, true, 0}, {"Escape", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mpWay << c.mbNext << c.mbChanged);
        // The counter adds up over the cases and the previous case closed the window, so each
        // round clears the one and opens the other.
        mColdResets = 0;
        Wiz_Open(mState);
        // The case's state is written straight into the wizard's globals after opening, which
        // saves clicking through the pages and lets the two flags be combined freely.
        g_setupWiz.currentPage = 10;
        g_setupWiz.nextPressed = c.mbNext;
        g_setupWiz.machineChanged = c.mbChanged;
        Settle();
        const std::string way = c.mpWay;
        if (way == "Escape") {
            // The window gets the focus first, so that the key is meant for it. The key is down
            // for one frame and then released, because a key still held would not be a new press
            // for the next Escape case.
            ImGui::FocusWindow(ImGui::FindWindowByName("First Time Setup"));
            ImGui::GetIO().KeysDown[ImGuiKey_Escape] = true;
            Frame();
            ImGui::GetIO().KeysDown[ImGuiKey_Escape] = false;
            Frame();
        } else if (way == "Close") {
            Click("Close");
        } else {
            const ImGuiWindow* window = ImGui::FindWindowByName("First Time Setup");
            ASSERT_NE(window, nullptr);
            const ImRect box = window->TitleBarRect();
            // The close box sits at the right end of the title bar. The point is half a font size
            // plus 4 pixels from the edge, so 10.5 pixels for a 13 pixel font. The mouse rests
            // there for a frame before the press, so that the box is hovered, and ImGui's button
            // acts when the mouse is released.
            ImGui::GetIO().MousePos = ImVec2(box.Max.x - ImGui::GetFontSize() * 0.5f - 4.0f, box.GetCenter().y);
            Frame();
            Frame(true);
            Frame();
        }
        EXPECT_FALSE(mState.showSetupWizard);
        EXPECT_EQ(Page(), 0);
        EXPECT_FALSE(g_setupWiz.machineChanged);
        EXPECT_EQ(mColdResets, c.mResets);
    }
}

TEST_F(SetupWizardWindowTest, AppearanceAppliesThemeOpacityAndFontSize) {
    g_setupWiz.currentPage = 5;
    Settle();
    // The first click opens the theme list, and "Dark" can be clicked only once that list is open.
    Click("Theme");
    Click("Dark");
    EXPECT_EQ(g_QVOptions.mThemeMode, 2);
    EXPECT_TRUE(QVUIIsDarkTheme());
    // The second argument is the place across the slider. 0 is its left end and gives the lowest
    // opacity, 20 percent, which the options hold as 0.2 and the settings as the whole number 20.
    Click("Window opacity (%)", 0.0f);
    EXPECT_FLOAT_EQ(g_QVOptions.mWindowOpacity, 0.2f);
    Settle();
    EXPECT_TRUE(Shows("20")) << FrameText();
    // Both went to the settings as every options page writes them.
    KQRegistryAppKey settings("Settings", false, false);
    // The default of -1 is no valid value, so a setting that was never written fails the check.
    EXPECT_EQ(settings.getInt("UI: Theme mode", -1), 2);
    EXPECT_EQ(settings.getInt("UI: Window alpha percent", -1), 20);
    // Just short of the right end, because ImGui does not count the right edge itself as inside an
    // item. It is still close enough to give the largest size, 32.
    Click("UI font size (pt)", 0.999f);
    EXPECT_EQ(QVUIFontsGetUISize(), 32);
    EXPECT_TRUE(Shows("  Affects menus, dialogs, and all UI text."));
    // TearDown here replaces g_QVOptions, while the font size is kept by the font code, so it is
    // set back by hand for the tests that follow.
    QVUIFontsSetUISize(11);
}

TEST_F(SetupWizardWindowTest, ScreenEffectsWithAPresetLoaded) {
    g_setupWiz.currentPage = 6;
    // The preset is given to the back end alone. Drawing the page is what brings the state's mode
    // to 2, before anything is clicked.
    mBackend.mPreset = "/presets/crt.slangp";
    Settle();
    EXPECT_EQ(mState.screenEffectsMode, 2);
    EXPECT_TRUE(Shows("Note: a librashader preset is currently active. Choosing None or Basic Shaders here will "
                      "unload it."));
    Click("None");
    EXPECT_EQ(mState.screenEffectsMode, 0);
    EXPECT_FALSE(mBackend.HasShaderPreset());
    EXPECT_FALSE(Shows("Note: a librashader preset"));
    Click("Basic Shaders");
    EXPECT_EQ(mState.screenEffectsMode, 1);
    // One entry for each click: "Basic Shaders" clears too, although "None" had already unloaded
    // the preset. Drawing the page with the preset loaded must not clear it, or there would be a
    // third.
    EXPECT_EQ(mBackend.mLog, (std::vector<std::string>{"clear", "clear"}));
}

TEST_F(SetupWizardWindowTest, FirmwareRowsShowBuiltInOrOriginal) {
    g_setupWiz.currentPage = 10;
    Settle();
    for (const char* row : {"800 OS (OS-B)", "XL/XE OS", "BASIC", "5200 OS"})
        EXPECT_TRUE(Shows(row)) << row;
    // Counts the label by searching again from one character past the last match. Four matches
    // mean that the four rows above all start with the built-in firmware.
    size_t builtIn = 0;
    for (size_t at = FrameText().find("Built-in (Quelvan)"); at != std::string::npos;
         at = FrameText().find("Built-in (Quelvan)", at + 1))
        ++builtIn;
    EXPECT_EQ(builtIn, 4u);
    EXPECT_FALSE(Shows("Original ROM"));

    QVFirmwareManager& manager = *Sim().GetFirmwareManager();
    QVFirmwareInfo info;
    info.mPath = KQTextU8ToW((mDir / "xl.rom").c_str(), -1);
    // The id is derived from the path, and the same id is then named as the default for the XL
    // type, which ties the table row to this image.
    info.mId = QVGetFirmwareIdFromPath(info.mPath.c_str());
    info.mName = L"Mine";
    info.mType = kQVFirmwareType_KernelXL;
    manager.AddFirmware(info);
    manager.SetDefaultFirmware(kQVFirmwareType_KernelXL, info.mId);
    Settle();
    // ImGui's log separates table cells with bars, so this matches the name and the status within
    // one row and not just somewhere on the page.
    EXPECT_TRUE(Shows("| XL/XE OS | Original ROM |")) << FrameText();

    // The chooser's folder is scanned by the next frame; its line follows the button.
    Click("Scan for firmware...");
    // The click leaves a pending request for a folder, and Answer completes it with a path.
    // Without a request there is nothing to answer, so the test stops here.
    ASSERT_FALSE(mCompletions.empty());
    Answer((mDir / "empty").c_str());
    Settle();
    EXPECT_TRUE(Shows("Firmware images recognized: 0 (0 already present)")) << FrameText();
}

// The choices that change the machine, and choosing the selected radio again.
TEST_F(SetupWizardWindowTest, SystemVideoAndExperienceChoices) {
    g_setupWiz.currentPage = 21;
    // PAL60 runs at 60 Hz and is shown under the NTSC button. Choosing that button again must keep
    // PAL60 instead of turning it into plain NTSC.
    Sim().SetVideoStandard(kQVVideoStandard_PAL60);
    Settle();
    Click("NTSC (60 Hz)");
    EXPECT_FALSE(g_setupWiz.machineChanged);
    EXPECT_EQ(Sim().GetVideoStandard(), kQVVideoStandard_PAL60);
    Click("PAL (50 Hz)");
    EXPECT_TRUE(g_setupWiz.machineChanged);
    EXPECT_EQ(Sim().GetVideoStandard(), kQVVideoStandard_PAL);
    // The page raises the flag and does not lower it, so it is cleared by hand before each
    // following choice. SECAM is then treated as PAL, in the way PAL60 was treated as NTSC.
    g_setupWiz.machineChanged = false;
    Sim().SetVideoStandard(kQVVideoStandard_SECAM);
    Settle();
    Click("PAL (50 Hz)");
    EXPECT_FALSE(g_setupWiz.machineChanged);
    Click("NTSC (60 Hz)");
    EXPECT_EQ(Sim().GetVideoStandard(), kQVVideoStandard_NTSC);
    EXPECT_TRUE(g_setupWiz.machineChanged);

    g_setupWiz.machineChanged = false;
    g_setupWiz.currentPage = 30;
    // No artifacting together with the disk SIO patch is what the page takes for "Convenient", so
    // the first click below selects what is already selected and must leave the machine unmarked.
    Sim().GetGTIA().SetArtifactingMode(QVArtifactMode::kNone);
    Sim().SetDiskSIOPatchEnabled(true);
    Settle();
    Click("Convenient");
    EXPECT_FALSE(g_setupWiz.machineChanged);
    Click("Authentic");
    EXPECT_TRUE(g_setupWiz.machineChanged);
    EXPECT_EQ(Sim().GetGTIA().GetArtifactingMode(), QVArtifactMode::kAutoHi);
    EXPECT_FALSE(Sim().IsDiskSIOPatchEnabled());
    EXPECT_TRUE(Sim().IsDiskAccurateTimingEnabled());
    g_setupWiz.machineChanged = false;
    Click("Convenient");
    EXPECT_TRUE(g_setupWiz.machineChanged);
    EXPECT_EQ(Sim().GetGTIA().GetArtifactingMode(), QVArtifactMode::kNone);
    EXPECT_TRUE(Sim().IsDiskSIOPatchEnabled());
    EXPECT_TRUE(Sim().IsCassetteSIOPatchEnabled());
    EXPECT_FALSE(Sim().IsDiskAccurateTimingEnabled());

    g_setupWiz.machineChanged = false;
    g_setupWiz.currentPage = 20;
    Settle();
    Click("Computer (XL/XE)");
    EXPECT_FALSE(g_setupWiz.machineChanged);
    EXPECT_NE(Sim().GetHardwareMode(), kQVHardwareMode_5200);
    // The 5200's default profile replaces the computer's.
    QVLoadDefaultProfiles();
    Click("Atari 5200");
    EXPECT_TRUE(g_setupWiz.machineChanged);
    EXPECT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_5200);
    EXPECT_EQ(QVSettingsGetCurrentProfileId(), QVGetDefaultProfileId(kQVDefaultProfile_5200));
    g_setupWiz.machineChanged = false;
    Click("Atari 5200");
    EXPECT_FALSE(g_setupWiz.machineChanged);
    Click("Computer (XL/XE)");
    EXPECT_TRUE(g_setupWiz.machineChanged);
    EXPECT_NE(Sim().GetHardwareMode(), kQVHardwareMode_5200);
}

TEST_F(SetupWizardWindowTest, JoystickPageSeedsPortOneOnlyWithoutAdaptiveInput) {
    RemoveAllMaps();
    // The numpad map is added first and both start disabled. If the arrow keys are enabled later,
    // that cannot come from taking the first map or from one that was already on.
    QVInputMap* numpad = AddMap(L"Numpad -> Joystick (port 1)", kQVInputControllerType_Joystick, false);
    QVInputMap* arrows = AddMap(L"Arrow Keys -> Joystick (port 1)", kQVInputControllerType_Joystick, false);
    QVAdaptiveInput::Attach(&Input(), [] { return false; });
    QVAdaptiveInput::SetEnabled(true);
    // Adaptive input keeps its own choice of maps; the page leaves them as they are.
    const bool arrowsOn = Input().IsInputMapEnabled(arrows);
    const bool numpadOn = Input().IsInputMapEnabled(numpad);
    g_setupWiz.currentPage = 35;
    Settle();
    EXPECT_TRUE(Shows("(?)"));
    EXPECT_EQ(Items().count("None"), 0u);
    EXPECT_EQ(Input().IsInputMapEnabled(arrows), arrowsOn);
    EXPECT_EQ(Input().IsInputMapEnabled(numpad), numpadOn);
    EXPECT_FALSE(g_setupWiz.port1MapSeeded);

    Click("Adaptive input (recommended)");
    EXPECT_FALSE(QVAdaptiveInput::IsEnabled());
    // Seeding happens while the page is drawn without adaptive input, so frames have to run
    // between the click and the checks.
    Settle();
    EXPECT_TRUE(Shows("Pick the input mapping for joystick port 1. \"Arrow Keys -> Joystick (port 1)\" is preselected "
                      "as a sensible default \u2014 most Atari games use port 1"))
        << FrameText();
    EXPECT_TRUE(g_setupWiz.port1MapSeeded);
    EXPECT_TRUE(Input().IsInputMapEnabled(arrows));
    EXPECT_FALSE(Input().IsInputMapEnabled(numpad));
    Click("None");
    EXPECT_FALSE(Input().IsInputMapEnabled(arrows));
    Settle();
    // Seeded once per run: "None" stays.
    EXPECT_FALSE(Input().IsInputMapEnabled(arrows));
    // The choice is exclusive: picking one map for the port enables it and leaves the other
    // disabled.
    Click("Numpad -> Joystick (port 1)");
    EXPECT_TRUE(Input().IsInputMapEnabled(numpad));
    EXPECT_FALSE(Input().IsInputMapEnabled(arrows));
    QVAdaptiveInput::SetEnabled(true);
    // Attach was given the address of the fixture's input manager. It is let go here, before
    // TearDown ends the fixture.
    QVAdaptiveInput::Attach(nullptr, nullptr);
}

using ShownLibrary = setupwizardtest::WizTestLibrary;
// The hook is a lambda without captures and cannot see a test's local library, so it reaches it
// through this pointer. The test owns the library; null stands for having none.
ShownLibrary* g_shown = nullptr;

TEST_F(SetupWizardWindowTest, LibraryPageWithAndWithoutALibrary) {
    g_setupWiz.currentPage = 2;
    Settle();
    EXPECT_TRUE(Shows("If you don't have game files yet, skip this step."));
    EXPECT_EQ(Items().count("Add Folder..."), 1u);
    EXPECT_FALSE(Shows("| Folder |"));
    EXPECT_FALSE(Shows("in your library."));

    ShownLibrary library;
    g_shown = &library;
    QVWizSetGameLibraryHooks({nullptr, [] { return (IQVWizGameLibrary*)g_shown; }});
    // Two folders, so that removing the first can be told from removing the last.
    library.mSources = {{L"/games/a", false, false}, {L"/games/b", false, false}};
    library.mbFinished = true;
    for (const auto& [games, line] : {std::pair<uint32, const char*>{0, "0 games in your library."},
                                      {1, "1 game in your library."},
                                      {2, "2 games in your library."}}) {
        library.mGames = games;
        Settle();
        EXPECT_TRUE(Shows(line)) << FrameText();
    }
    // The finished scan was reported before the three rounds of drawing and must be taken once,
    // not again on later frames.
    EXPECT_EQ(library.mConsumed, 1);
    EXPECT_TRUE(Shows("| /games/a | [ Remove ] |\n| /games/b |")) << FrameText();
    // mGames is still 2 here, so the 3 in the line is not the library's count but comes from the
    // running scan.
    library.mbScanning = true;
    Settle();
    EXPECT_TRUE(Shows("Scanning... 3 games found"));
    // ImGui does not display what follows "##"; it only tells the rows' equal buttons apart. This
    // one belongs to row 0, so "/games/b" must move up to index 0 and the change be saved once.
    Click("Remove##ls0");
    ASSERT_EQ(library.mSources.size(), 1u);
    EXPECT_EQ(library.mSources[0].mPath, KQStringW(L"/games/b"));
    EXPECT_EQ(library.mSaves, 1);

    Click("Add Folder...");
    ASSERT_FALSE(mCompletions.empty());
    Answer("/games/c");
    Settle();
    ASSERT_EQ(library.mSources.size(), 2u);
    EXPECT_EQ(library.mSources[1].mPath, KQStringW(L"/games/c"));
    // The hook stays installed after this test. With null it reports no library instead of
    // pointing at the local one, which ends here.
    g_shown = nullptr;
}

}  // namespace setupwizardwin_test
