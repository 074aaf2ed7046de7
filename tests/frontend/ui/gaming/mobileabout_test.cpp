// Gaming Mode's About screen, first-run screen and load-game card in headless frames: the About
// texts and preset names, its ways back to the menu and the debug log, the first-run buttons with
// the stored first run and the block's place on short and tall displays, and the card's width,
// wrapping and button.
#include "gamingtestsupport.h"

#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/mobileabout.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/settingsfile.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <string>

namespace mobileabout_test {

using gamingtest::g_items;
using gamingtest::MarkFirstRunDone;
using gamingtest::Shown;

class MobileAboutTest : public gamingtest::GamingTest {
protected:
    static void Forget() {
        QVUIGetFrameHooks() = QVUIFrameHooks();
        QVFileBrowser_ResetForTests();
        QVMobileUI_ResetForTests();
        g_mobileState = QVMobileUIState();
    }
    void SetUp() override {
        GamingTest::SetUp();
        QVGetConfigDir();  // creates the settings folder
        Forget();
        QVTouchResetKitState();
        gamingtest::RecordItems();
    }
    void TearDown() override {
        Forget();
        GamingTest::TearDown();
    }
    void Frame(float padCancel = 0) {
        g_items.clear();
        gamingtest::FrameWithPadCancel(mUI, mState, padCancel);
    }
    void Click(const char* label) {
        ASSERT_TRUE(g_items.count(label)) << label;
        gamingtest::PressInRect(g_items[label], [this] { Frame(); });
    }
    static bool FirstRunStored() { return KQRegistryAppKey("Mobile", false, false).getBool("FirstRunComplete", false); }
};

// The program's own texts: its name, the front end on SDL2 and the components with their
// licences; the preset line names the preset ("Balanced" outside 0-3).
TEST_F(MobileAboutTest, AboutTextsAndPresetNames) {
    MarkFirstRunDone();
    mMobile.screen = kQVMobileScreen_About;
    Frame();
    ASSERT_TRUE(ImGui::FindWindowByName("##MobileAbout"));
    for (const char* text : {"Quelvan", "Atari 800/XL/5200 Emulator", "SDL2 + Dear ImGui cross-platform frontend",
                             "The emulation core is cycle-accurate and identical across platforms \u2014 only the UI, "
                             "display, audio and input layers are platform-specific."})
        EXPECT_TRUE(Shown(text)) << text;
    std::string all;
    for (const auto& [label, rect] : g_items)
        all += label + "\n";
    for (const char* component : {"SDL2 (zlib license)", "Dear ImGui (MIT license)", "Roboto font (Apache License 2.0)",
                                  "Fira Mono / Fira Code fonts (SIL Open Font License)"})
        EXPECT_NE(all.find(component), std::string::npos) << component;
    EXPECT_EQ(all.find("SDL3"), std::string::npos) << all;

    const struct {
        uint32 mPreset;
        const char* mpName;
    } presets[] = {{0, "Efficient"}, {1, "Balanced"}, {2, "Quality"}, {3, "Custom"}, {4, "Balanced"}, {99, "Balanced"}};
    for (const auto& p : presets) {
        mMobile.performancePreset = p.mPreset;
        Frame();
        EXPECT_TRUE(Shown(std::string("Performance preset: ") + p.mpName + " (change in Settings > Performance)."))
            << p.mPreset;
    }
}

// Close, the pad's B, Escape and Backspace return to the menu (also when the settings opened the
// screen); "Debug Log" opens the log over it. A key while a button is held does nothing, the
// pad's B still closes.
TEST_F(MobileAboutTest, AboutWaysBackAndTheDebugLog) {
    MarkFirstRunDone();
    for (int how = 0; how < 4; ++how) {
        SCOPED_TRACE(how);
        mMobile.screen = kQVMobileScreen_Settings;
        mMobile.screen = kQVMobileScreen_About;
        Frame();
        if (how == 0)
            Click("Close");
        else if (how == 1)
            Frame(1);
        else
            mUI.Press(mState, how == 2 ? ImGuiKey_Escape : ImGuiKey_Backspace);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    }
    mMobile.screen = kQVMobileScreen_About;
    Frame();
    Click("Debug Log");
    EXPECT_TRUE(mState.showDebugLog);
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_About);
    mState.showDebugLog = false;

    Frame();
    const ImVec4 r = g_items["Debug Log"];
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2);
    Frame();
    io.MouseDown[0] = true;
    Frame();
    ASSERT_TRUE(ImGui::IsAnyItemActive());
    for (int key : {ImGuiKey_Escape, ImGuiKey_Backspace}) {
        mUI.Frame(mState, key);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_About) << key;
    }
    Frame(1);
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    io.MouseDown[0] = false;
    Frame();
    EXPECT_FALSE(mState.showDebugLog);
}

// The shell shows the first-run screen; either button stores the first run. "Select ROM Folder"
// opens the browser in its firmware-folder mode, the skip goes to the game (the game browser
// without a game).
TEST_F(MobileAboutTest, FirstRunButtonsStoreTheFirstRun) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        KQRegistryAppKey("Mobile", true, false).setBool("FirstRunComplete", false);
        QVFileBrowser_ResetForTests();
        mMobile.screen = kQVMobileScreen_Game;
        Frame();
        ASSERT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FirstRun);
        Frame();
        EXPECT_TRUE(Shown("To get started, select a folder containing Atari ROM firmware,\nor skip and use the "
                          "built-in replacement kernel."));
        EXPECT_FALSE(FirstRunStored());
        if (which == 0) {
            Click("Select ROM Folder");
            EXPECT_TRUE(QVFileBrowser_IsROMFolderMode());
            EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
        } else {
            Click("Skip - Use Built-in Kernel");
            EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
            Frame();
            EXPECT_FALSE(QVFileBrowser_IsROMFolderMode());
            EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_GameBrowser);
        }
        EXPECT_TRUE(FirstRunStored());
    }
}

// The block starts max(40, (height - 360) / 2) below the window's top: 40 on a short display,
// centred on a tall one; both buttons 260 x 56 at one centred x.
TEST_F(MobileAboutTest, FirstRunBlockPlace) {
    for (float height : {300.0f, 600.0f, 1200.0f}) {
        SCOPED_TRACE(height);
        ImGui::GetIO().DisplaySize = ImVec2(800, height);
        mMobile.screen = kQVMobileScreen_FirstRun;
        Frame();
        Frame();
        const ImGuiWindow* window = ImGui::FindWindowByName("##FirstRun");
        ASSERT_TRUE(window);
        const float top = window->Pos.y + ImGui::GetStyle().WindowPadding.y;
        const float avail = height - 2 * ImGui::GetStyle().WindowPadding.y;
        const float spacer = std::max(40.0f, (avail - 360.0f) / 2);
        ASSERT_TRUE(Shown("Quelvan"));
        EXPECT_NEAR(g_items["Quelvan"].y, top + spacer + ImGui::GetStyle().ItemSpacing.y, 0.5f);
        const ImVec4 select = g_items["Select ROM Folder"], skip = g_items["Skip - Use Built-in Kernel"];
        EXPECT_FLOAT_EQ(select.z - select.x, 260);
        EXPECT_FLOAT_EQ(select.w - select.y, 56);
        EXPECT_FLOAT_EQ(skip.x, select.x);
        // Centred in the window's work area (a short display's block scrolls, with a scroll bar).
        EXPECT_NEAR((select.x + select.z) / 2, (window->WorkRect.Min.x + window->WorkRect.Max.x) / 2, 0.5f);
    }
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
}

// The card: width max(256, min(display - 32, max(hint + 36, 256))), height 94 + the hint's
// wrapped height; a hint too wide for the card wraps and grows it. "Load Game" opens the browser
// for a game, out of the firmware-folder mode.
TEST_F(MobileAboutTest, LoadGamePromptSizesAndButton) {
    MarkFirstRunDone();
    mMobile.gameLoaded = true;
    QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator*, QVUIState& ui) { RenderLoadGamePrompt(ui, g_mobileState); };
    Frame();
    const float rounding = ImGui::GetStyle().WindowRounding, border = ImGui::GetStyle().WindowBorderSize;
    const char* kMenuHint = "or tap the menu icon for more options";
    const char* kEscHint = "press ESC or click Menu for more options";
    for (const bool hamburger : {true, false}) {
        for (const float width : {800.0f, 240.0f}) {
            SCOPED_TRACE(std::to_string(hamburger) + " " + std::to_string(width));
            mMobile.showHamburgerMenu = hamburger;
            ImGui::GetIO().DisplaySize = ImVec2(width, 600);
            Frame();
            Frame();
            const char* hint = hamburger ? kMenuHint : kEscHint;
            ASSERT_TRUE(Shown(hint));
            const float tw = ImGui::CalcTextSize(hint).x;
            const float want = std::max(256.0f, std::min(width - 32, std::max(tw + 36, 256.0f)));
            const float th = ImGui::CalcTextSize(hint, nullptr, false, want - 36).y;
            const ImGuiWindow* card = ImGui::FindWindowByName("##LoadPrompt");
            ASSERT_TRUE(card);
            // Window places and sizes are whole pixels.
            EXPECT_NEAR(card->Size.x, want, 1);
            EXPECT_NEAR(card->Pos.x, (width - want) / 2, 1);
            EXPECT_FLOAT_EQ(card->Pos.y, 72);
            EXPECT_NEAR(card->Size.y, 90 + th, 1);
            const ImVec4 r = g_items[hint];
            const bool oneLine = th <= ImGui::GetTextLineHeight() + 1;
            if (oneLine) {
                EXPECT_NEAR((r.x + r.z) / 2, width / 2, 0.5f);
            } else {
                EXPECT_NEAR(r.x, card->Pos.x + 18, 1);
            }
            // The narrow display's card keeps its least width and wraps the longer hint.
            if (width == 240.0f && !hamburger) {
                EXPECT_FALSE(oneLine);
            }
            const ImVec4 button = g_items["Load Game"];
            EXPECT_FLOAT_EQ(button.z - button.x, 220);
            EXPECT_NEAR(button.x, card->Pos.x + (want - 220) / 2, 1);
            EXPECT_FLOAT_EQ(button.y, card->Pos.y + 14);
        }
    }
    // The card's rounding and border are the style's again afterwards.
    EXPECT_EQ(ImGui::GetStyle().WindowRounding, rounding);
    EXPECT_EQ(ImGui::GetStyle().WindowBorderSize, border);
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    QVFileBrowser_OpenROMFolder(mMobile);
    mMobile.screen = kQVMobileScreen_Game;
    (void)QVMobileUI_TakeFileBrowserRefresh();
    Frame();
    Click("Load Game");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
    EXPECT_FALSE(QVFileBrowser_IsROMFolderMode());
}

}  // namespace mobileabout_test
