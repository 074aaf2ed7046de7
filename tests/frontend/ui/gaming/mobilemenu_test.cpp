// Gaming Mode's menu in headless frames through the shell's frame and Gaming Mode's dispatch:
// the items, their order, styles and focus, every item's effect on a recording machine, the
// pause rules, the reset flow with online play's question answering both ways, the quick save
// state with its refusals and failures, the panel's width and the taps that close it; and the
// quick load of a damaged file over a real simulator.
#include "gamingtestsupport.h"

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobilemenu.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uisimmachine.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <core/savestatepackage.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <media/machinemedia.h>
#include <support/testfiles.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mobilemenu_test {

std::map<std::string, ImVec4> g_items;
std::vector<std::string> g_order;

// The recording machine with a frame for cover art and saves and loads that may fail.
class MenuMachine final : public RecordingUIMachine {
public:
    std::string mSaveError, mLoadError;
    bool mbLoadSucceeds = true;
    void SaveState(const wchar_t* path) override {
        RecordingUIMachine::SaveState(path);
        if (!mSaveError.empty())
            throw KQException("%s", mSaveError.c_str());
    }
    bool LoadState(const wchar_t* path) override {
        RecordingUIMachine::LoadState(path);
        if (!mLoadError.empty())
            throw KQException("%s", mLoadError.c_str());
        return mbLoadSucceeds;
    }
    bool GetLastFrame(KQPixmapBuffer& buffer, KQPixmap& px) override {
        buffer.init(8, 4, kKQPixmapFormat_XRGB8888);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                ((uint32*)((uint8*)buffer.data + buffer.pitch * y))[x] = 0x00336699u;
        px = buffer;
        return true;
    }
};

// What online play's reset question was asked, and its answer.
struct Question {
    bool mbTakesOver = false;
    std::vector<std::string> mTitles;
    std::function<void()> mCommand;
};
Question g_question;

bool AskQuestion(const char* title, std::function<void()> command) {
    g_question.mTitles.push_back(title);
    if (!g_question.mbTakesOver)
        return false;
    g_question.mCommand = std::move(command);
    return true;
}

class MobileMenuTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    ScopedTestSettings mHome{mDir / ""};
    MenuMachine mMachine;
    std::optional<HeadlessUI> mUI;
    QVUIState mState;
    QVMobileUIState& mMobile = g_mobileState;

    void SetUp() override {
        QVUISetMachine(&mMachine);
        mUI.emplace(1.0f, 800, 1200);
        QVUISetMode(kQVUIMode_Gaming);
        g_mobileState = QVMobileUIState();
        QVMobileUI_ResetForTests();
        QVTouchResetKitState();
        QVTouchClearToasts();
        GameBrowser_ResetForTests();
        gamingtest::MarkFirstRunDone();
        QVMobileUI_Init();
        g_question = Question();
        QVMobileMenu_SetResetQuestion(&AskQuestion);
        g_items.clear();
        g_order.clear();
        QVUISetRecordItemRecorder([](const char* label, float x0, float y0, float x1, float y1) {
            g_items[label] = ImVec4(x0, y0, x1, y1);
            g_order.push_back(label);
        });
        mMobile.gameLoaded = true;
        ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
    }
    void TearDown() override {
        QVUISetRecordItemRecorder(nullptr);
        QVMobileMenu_SetResetQuestion(nullptr);
        QVTouchSetInfoModalPresenter(nullptr);
        GameBrowser_Shutdown();
        GameBrowser_ResetForTests();
        QVTouchClearToasts();
        mUI.reset();
        QVUISetMachine(nullptr);
        QVMobileUI_ResetForTests();
        g_mobileState = QVMobileUIState();
        QVUISetMode(kQVUIMode_Desktop);
    }

    void Frame(int key = ImGuiKey_COUNT) {
        g_order.clear();
        mUI->Frame(mState, key);
    }
    // The menu over a machine that was running (or paused), two frames drawn.
    void Open(bool paused = false) {
        mMachine.mbPaused = paused;
        mMobile.screen = kQVMobileScreen_Game;
        QVMobileUI_OpenMenu(mMobile);
        mMachine.mLog.clear();
        Frame();
        Frame();
    }
    void ClickAt(ImVec2 at) {
        mUI->Click(mState, at);
        g_items.clear();
        Frame();
        Frame();
    }
    void Click(const std::string& label) {
        ASSERT_TRUE(g_items.count(label)) << label;
        const ImVec4 r = g_items[label];
        ClickAt(ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2));
    }
    // The menu's items as drawn in the last frame, in order.
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        for (const std::string& name : g_order)
            if (name != "<##menu")
                items.push_back(name);
        return items;
    }
    std::string Toast() {
        const auto& toasts = QVTouchGetToasts();
        return toasts.empty() ? "" : toasts.back().text;
    }
    static ImGuiWindow* FindWindow(const char* prefix) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (!strncmp(w->Name, prefix, strlen(prefix)) && w->Active)
                return w;
        return nullptr;
    }
    static std::string QuickSavePath() { return std::string(QVGetConfigDir().c_str()) + "/quicksave.qvstate2"; }
};

const std::vector<std::string> kItems = {
    "Resume", "Game Library", "Disk Drives", "Keyboard: OFF", "Audio: ON", "Quick Save State", "Quick Load State",
    "Warm Reset", "Cold Reset", "Settings", "About", "First Time Setup", "Online \xE2\x80\x94 Browse",
    "Online \xE2\x80\x94 Host Games", "Switch to Desktop Mode"};

// The items in order (no cover-art item without a current game), each in its style (the colour
// at the top of its gradient), with the pad's focus on "Resume".
TEST_F(MobileMenuTest, ItemsInOrderWithTheirStylesAndFocusOnResume) {
    Open();
    EXPECT_EQ(Items(), kItems);
    ImGuiWindow* items = FindWindow("##MobileMenu/##MobileMenuItems");
    ASSERT_TRUE(items);
    EXPECT_EQ(GImGui->NavId, items->GetID("Resume"));

    const QVMobilePalette& pal = QVMobileGetPalette();
    const ImU32 accent = QVMobileColorU32(pal.accentTop), plain = QVMobileColorU32(pal.surfaceTop);
    const ImU32 danger = QVMobileColorU32(pal.isDark ? QVMobileColor{232, 92, 92, 255} : QVMobileColor{214, 64, 64, 255});
    auto topColours = [&](const std::string& label) {
        const ImVec4 r = g_items[label];
        std::vector<ImU32> found;
        for (const ImDrawVert& v : items->DrawList->VtxBuffer)
            if (v.pos.x >= r.x && v.pos.x <= r.z && v.pos.y >= r.y && v.pos.y <= r.w)
                found.push_back(v.col);
        return found;
    };
    auto has = [](const std::vector<ImU32>& colours, ImU32 c) {
        return std::find(colours.begin(), colours.end(), c) != colours.end();
    };
    for (const std::string& label : kItems) {
        SCOPED_TRACE(label);
        const std::vector<ImU32> colours = topColours(label);
        const bool isAccent = label == "Resume" || label == "Online \xE2\x80\x94 Browse";
        const bool isDanger = label == "Cold Reset";
        EXPECT_EQ(has(colours, accent), isAccent);
        EXPECT_EQ(has(colours, danger), isDanger);
        EXPECT_EQ(has(colours, plain), !isAccent && !isDanger);
    }
}

// "Save Screenshot as Game Art" only with a loaded game of the library that has no art; its tap
// stores the frame and says so.
TEST_F(MobileMenuTest, CoverArtItemOnlyForALoadedGameWithoutArt) {
    ASSERT_NO_FATAL_FAILURE(gamingtest::StartEmptyLibrary());
    auto& games = GetGameLibrary()->GetGames();
    GameEntry game;
    game.displayName = L"Quest";
    GameVariant v;
    v.path = L"/games/Quest.xex";
    v.type = kGameVariant_Executable;
    game.variants.push_back(v);
    games.push_back(game);
    GameBrowser_OnBootedGame(L"/games/Quest.xex");

    const std::string art = "Save Screenshot as Game Art";
    struct Case {
        bool loaded;
        const wchar_t* artPath;
        bool shown;
    } cases[] = {{false, L"", false}, {true, L"/art/quest.png", false}, {true, L"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        GetGameLibrary()->GetGames()[0].artPath = c.artPath;
        mMobile.gameLoaded = c.loaded;
        Open();
        const std::vector<std::string> items = Items();
        EXPECT_EQ(std::find(items.begin(), items.end(), art) != items.end(), c.shown);
        if (c.shown) {
            EXPECT_EQ(items[2], art);
        }
    }
    Click(art);
    EXPECT_EQ(Toast(), "Game Art Saved \xE2\x80\x94 The current screenshot is now the cover art for this game.");
    EXPECT_FALSE(GetGameLibrary()->GetGames()[0].artPath.empty());
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    const std::vector<std::string> items = Items();
    EXPECT_EQ(std::find(items.begin(), items.end(), art), items.end());
}

// "Resume" keeps a pause made before the menu; the keyboard toggle and both resets leave the
// machine running; "Game Library" pauses.
TEST_F(MobileMenuTest, PauseRules) {
    for (bool pausedBefore : {false, true}) {
        SCOPED_TRACE(pausedBefore);
        Open(pausedBefore);
        Click("Resume");
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
        EXPECT_EQ(mMachine.mbPaused, pausedBefore);

        Open(pausedBefore);
        Click("Keyboard: OFF");
        EXPECT_TRUE(mState.showVirtualKeyboard);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
        EXPECT_FALSE(mMachine.mbPaused);
        mState.showVirtualKeyboard = false;

        for (const char* reset : {"Warm Reset", "Cold Reset"}) {
            Open(pausedBefore);
            Click(reset);
            ASSERT_TRUE(QVMobileUI_IsConfirmDialogOpen());
            Click("Confirm");
            EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
            EXPECT_FALSE(mMachine.mbPaused);
            // Closing the menu resumes a machine that ran before it, and the reset resumes it anyway.
            ASSERT_FALSE(mMachine.mLog.empty());
            EXPECT_EQ(mMachine.mLog[0], reset[0] == 'W' ? "warmreset" : "coldreset");
            EXPECT_EQ(mMachine.mLog.back(), "resume");
            EXPECT_EQ(mMachine.mLog.size(), pausedBefore ? 2u : 3u);
        }

        Open(pausedBefore);
        Click("Game Library");
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_GameBrowser);
        EXPECT_TRUE(mMachine.mbPaused);
        EXPECT_EQ(mMachine.mLog, std::vector<std::string>{"pause"});
    }
}

// A page opened from the menu and left with the pad's Back comes back to the menu: "Resume"
// still resumes the machine that ran before the menu.
TEST_F(MobileMenuTest, BackToTheMenuFromItsPagesKeepsThePauseMadeBeforeIt) {
    Open(false);
    Click("Disk Drives");
    ASSERT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = SDL_CONTROLLER_BUTTON_BACK;
    EXPECT_TRUE(QVMobileGamepad_HandleEvent(e, mMobile));
    ASSERT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    Frame();
    Frame();
    Click("Resume");
    EXPECT_FALSE(mMachine.mbPaused);
}

// Online play's question first; the menu's own confirmation only when it does not take over.
TEST_F(MobileMenuTest, ResetsAskOnlinePlayFirst) {
    struct Case {
        const char* item;
        const char* text;
        const char* command;
    } cases[] = {
        {"Warm Reset", "Reset the emulator without clearing memory?", "warmreset"},
        {"Cold Reset", "Power-cycle the emulator?  This clears RAM and reboots, just like unplugging the machine.",
         "coldreset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        for (bool takesOver : {false, true}) {
            g_question = Question();
            g_question.mbTakesOver = takesOver;
            Open(true);
            Click(c.item);
            EXPECT_EQ(g_question.mTitles, std::vector<std::string>{c.item});
            EXPECT_EQ(QVMobileUI_IsConfirmDialogOpen(), !takesOver);
            EXPECT_TRUE(mMachine.mLog.empty());
            if (takesOver) {
                ASSERT_TRUE(g_question.mCommand);
                g_question.mCommand();
            } else {
                EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "");
                Click("Cancel");
                EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
                EXPECT_TRUE(mMachine.mLog.empty());
                Click(c.item);
                ASSERT_TRUE(QVMobileUI_IsConfirmDialogOpen());
                EXPECT_EQ(QVMobileUI_GetConfirmDialogTitle(), c.item);
                EXPECT_EQ(QVMobileUI_GetConfirmDialogText(), c.text);
                Click("Confirm");
            }
            EXPECT_EQ(mMachine.mLog, (std::vector<std::string>{c.command, "resume"}));
            EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
        }
    }
}

// The confirmation texts as shown; the quick save file's path.
TEST_F(MobileMenuTest, QuickSaveAndLoadKeepTheMenuOpen) {
    const std::string path = QuickSavePath();
    // No quick save yet: said before anything is asked.
    Open();
    Click("Quick Load State");
    EXPECT_FALSE(QVMobileUI_IsConfirmDialogOpen());
    ASSERT_TRUE(QVMobileUI_IsInfoModalOpen());
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "No Quick Save");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "There is no quick save available to load.");
    Click("OK");

    Click("Quick Save State");
    ASSERT_TRUE(QVMobileUI_IsConfirmDialogOpen());
    EXPECT_EQ(QVMobileUI_GetConfirmDialogTitle(), "Quick Save State");
    EXPECT_EQ(QVMobileUI_GetConfirmDialogText(), "Overwrite the current quick save with the emulator's state right now?");
    Click("Confirm");
    EXPECT_EQ(mMachine.mLog, std::vector<std::string>{"savestate(" + path + ")"});
    EXPECT_EQ(Toast(), "Saved \xE2\x80\x94 Emulator state saved.");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);

    mMachine.mLog.clear();
    mMachine.mSaveError = "Disk full.";
    Click("Quick Save State");
    Click("Confirm");
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Save Failed");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "Disk full.");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    Click("OK");

    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "state";
    mMachine.mLog.clear();
    mMobile.gameLoaded = false;
    Click("Quick Load State");
    ASSERT_TRUE(QVMobileUI_IsConfirmDialogOpen());
    EXPECT_EQ(QVMobileUI_GetConfirmDialogTitle(), "Quick Load State");
    EXPECT_EQ(QVMobileUI_GetConfirmDialogText(),
              "Replace the current emulator state with the quick save?  Any unsaved progress will be lost.");
    Click("Confirm");
    EXPECT_EQ(mMachine.mLog, (std::vector<std::string>{"loadstate(" + path + ")", "resume"}));
    EXPECT_TRUE(mMobile.gameLoaded);
    EXPECT_EQ(Toast(), "Loaded \xE2\x80\x94 Emulator state restored.");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);

    mMachine.mLog.clear();
    mMachine.mLoadError = "The saved state is damaged.";
    Click("Quick Load State");
    Click("Confirm");
    EXPECT_EQ(mMachine.mLog, std::vector<std::string>{"loadstate(" + path + ")"});
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Load Failed");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "The saved state is damaged.");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    Click("OK");

    // In an online session the quick load would change one machine of the two: refused.
    mMachine.mLog.clear();
    mMachine.mLoadError.clear();
    mMachine.mbNetplay = true;
    Click("Quick Load State");
    EXPECT_FALSE(QVMobileUI_IsConfirmDialogOpen());
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Online Session");
    EXPECT_TRUE(mMachine.mLog.empty());
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
}

// A session that starts while the load's question waits still refuses the load.
TEST_F(MobileMenuTest, QuickLoadConfirmedDuringASessionIsRefused) {
    std::filesystem::create_directories(std::filesystem::path(QuickSavePath()).parent_path());
    std::ofstream(QuickSavePath()) << "state";
    Open();
    Click("Quick Load State");
    ASSERT_TRUE(QVMobileUI_IsConfirmDialogOpen());
    mMachine.mbNetplay = true;
    Click("Confirm");
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Online Session");
    EXPECT_TRUE(mMachine.mLog.empty());
}

TEST_F(MobileMenuTest, AudioAndThePagesTheMenuOpens) {
    Open();
    Click("Audio: ON");
    EXPECT_TRUE(mMobile.audioMuted);
    EXPECT_EQ(mMachine.mLog, std::vector<std::string>{"mute(1)"});
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    Click("Audio: OFF");
    EXPECT_FALSE(mMobile.audioMuted);

    struct Case {
        const char* item;
        uint32 screen;
    } cases[] = {{"Disk Drives", kQVMobileScreen_DiskManager},
                 {"Settings", kQVMobileScreen_Settings},
                 {"About", kQVMobileScreen_About},
                 {"First Time Setup", kQVMobileScreen_SetupWizard},
                 {"Online \xE2\x80\x94 Browse", kQVMobileScreen_Game},
                 {"Online \xE2\x80\x94 Host Games", kQVMobileScreen_Game}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QVMobileUI_SettingsReturn() = QVMobileSettingsReturn{5, kQVMobileScreen_Game, true};
        Open();
        Click(c.item);
        EXPECT_EQ(mMobile.screen, c.screen);
        if (c.screen == kQVMobileScreen_Settings) {
            EXPECT_EQ(QVMobileUI_SettingsReturn().page, 0);
            EXPECT_EQ(QVMobileUI_SettingsReturn().returnScreen, (uint32)kQVMobileScreen_Menu);
            EXPECT_FALSE(QVMobileUI_SettingsReturn().returnToNetplayHub);
        }
        if (c.screen == kQVMobileScreen_SetupWizard) {
            EXPECT_TRUE(mState.showSetupWizard);
            mState.showSetupWizard = false;
        }
        // The online items open an online play sheet over the game; it is closed again.
        const bool online = !strncmp(c.item, "Online", 6);
        EXPECT_EQ(QVNetplayUI_IsActive(), online);
        QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
    }
}

TEST_F(MobileMenuTest, SwitchToDesktopModeIsSaved) {
    Open();
    Click("Switch to Desktop Mode");
    EXPECT_EQ(QVUIGetMode(), kQVUIMode_Desktop);
    EXPECT_EQ(QVUIGetStyleScale(), 1.0f);
    EXPECT_EQ(KQRegistryAppKey("UI", false, false).getInt("Mode", -1), (int)kQVUIMode_Desktop);
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
    EXPECT_FALSE(mMachine.mbPaused);
}

// min(400, max(280, 0.65 x width)) at the right edge, full height; a tap on the dimmed picture
// closes the menu, one on the panel or on a dialog over the picture does not.
TEST_F(MobileMenuTest, PanelWidthAndTapsBesideIt) {
    for (auto [display, width] : {std::pair<float, float>{300, 280}, {500, 325}, {1000, 400}}) {
        SCOPED_TRACE(display);
        EXPECT_FLOAT_EQ(QVMobileMenu_PanelWidth(display, 1.0f), width);
        ImGui::GetIO().DisplaySize = ImVec2(display, 1200);
        Open();
        ImGuiWindow* panel = ImGui::FindWindowByName("##MobileMenu");
        ASSERT_TRUE(panel);
        EXPECT_FLOAT_EQ(panel->Size.x, width);
        EXPECT_FLOAT_EQ(panel->Pos.x, display - width);
        EXPECT_FLOAT_EQ(panel->Size.y, 1200);
    }
    EXPECT_FLOAT_EQ(QVMobileMenu_PanelWidth(1000, 2.0f), 650);
    EXPECT_FLOAT_EQ(QVMobileMenu_PanelWidth(2000, 2.0f), 800);
    EXPECT_FLOAT_EQ(QVMobileMenu_PanelWidth(300, 2.0f), 560);

    ImGui::GetIO().DisplaySize = ImVec2(800, 1200);
    Open();
    ClickAt(ImVec2(500, 1190));  // on the panel, below its items
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    Click("Quick Save State");
    ASSERT_TRUE(QVMobileUI_IsConfirmDialogOpen());
    Click("Cancel");  // the dialog's button lies over the picture
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    ClickAt(ImVec2(100, 300));
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
    EXPECT_FALSE(mMachine.mbPaused);
}

// "<", Escape, Backspace and the pad's right face button close the menu; not while a dialog is
// open (the key closes the dialog) nor while a text field is active.
TEST_F(MobileMenuTest, BackKeys) {
    Open();
    Click("<##menu");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
    for (int key : {(int)ImGuiKey_Escape, (int)ImGuiKey_Backspace}) {
        Open();
        Click("Quick Save State");
        ASSERT_TRUE(QVMobileUI_IsConfirmDialogOpen());
        mUI->Press(mState, key);
        EXPECT_FALSE(QVMobileUI_IsConfirmDialogOpen());
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
        mUI->Press(mState, key);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
    }
    Open();
    ImGuiIO& io = ImGui::GetIO();
    io.NavInputs[ImGuiNavInput_Cancel] = 1.0f;
    Frame();
    io.NavInputs[ImGuiNavInput_Cancel] = 0.0f;
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
}

// Save states are media: the simulator loads them through the media services.
class MediaServices final : public IQVSimulatorServiceFactory {
public:
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
};

// The quick save and load over a real simulator: the state saved loads again; a save state cut
// short, and a file that is no save state, fail with the loader's text and the menu stays open.
TEST_F(MobileMenuTest, DamagedQuickSavesOverARealSimulator) {
    MediaServices services;
    QVSetSimulatorServiceFactory(&services);
    QVInitSaveStateDeserializer();
    QVSimulator sim;
    sim.Init();
    QVUISimulatorMachine machine(sim);
    QVUISetMachine(&machine);
    const std::string path = QuickSavePath();

    Open();
    Click("Quick Save State");
    Click("Confirm");
    ASSERT_FALSE(QVMobileUI_IsInfoModalOpen()) << QVMobileUI_GetInfoModalText();
    const auto size = std::filesystem::file_size(path);
    ASSERT_GT(size, 100u);
    Click("Quick Load State");
    Click("Confirm");
    ASSERT_FALSE(QVMobileUI_IsInfoModalOpen()) << QVMobileUI_GetInfoModalText();
    EXPECT_EQ(Toast(), "Loaded \xE2\x80\x94 Emulator state restored.");
    EXPECT_TRUE(sim.IsRunning());

    std::filesystem::resize_file(path, size / 2);
    std::ofstream(mDir / "text.bin") << "This is not a saved state at all.";
    std::vector<std::string> texts;
    for (const char* damage : {"cut", "text"}) {
        SCOPED_TRACE(damage);
        if (std::string(damage) == "text")
            std::filesystem::copy_file(mDir / "text.bin", path, std::filesystem::copy_options::overwrite_existing);
        Click("Quick Load State");
        ASSERT_TRUE(QVMobileUI_IsConfirmDialogOpen());
        Click("Confirm");
        ASSERT_TRUE(QVMobileUI_IsInfoModalOpen());
        EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Load Failed");
        texts.push_back(QVMobileUI_GetInfoModalText());
        EXPECT_FALSE(texts.back().empty());
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
        Click("OK");
    }
    QVUISetMachine(&mMachine);
    sim.Shutdown();
    QVSetSimulatorServiceFactory(nullptr);
}

}  // namespace mobilemenu_test
