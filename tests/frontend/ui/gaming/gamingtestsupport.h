// What the headless Gaming Mode tests share: the drawn items recorded by label, clicks on them,
// and a fixture that runs a test in Gaming Mode over settings of its own.
#pragma once

#include "../uitestsupport.h"

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <optional>
#include <string>

namespace gamingtest {

// The rectangle (x0, y0, x1, y1) of each item drawn since the record was cleared, by label.
inline std::map<std::string, ImVec4> g_items;

// Clears the record and has every drawn item noted in it.
inline void RecordItems() {
    g_items.clear();
    QVUISetRecordItemRecorder([](const char* label, float x0, float y0, float x1, float y1) {
        g_items[label] = ImVec4(x0, y0, x1, y1);
    });
}

inline bool Shown(const std::string& label) { return g_items.count(label) != 0; }

// A press in the middle of the rectangle over three frames drawn by frame(): the pointer moves
// there, the button goes down, then up; the pointer stays where it is.
template <class DrawFrame>
void PressInRect(const ImVec4& r, DrawFrame&& frame) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2);
    frame();
    for (bool down : {true, false}) {
        io.MouseDown[0] = down;
        frame();
    }
}

// A frame of the whole shell with the pad's Cancel (B) held as given, let go after.
inline void FrameWithPadCancel(HeadlessUI& ui, QVUIState& state, float padCancel, int key = ImGuiKey_COUNT) {
    ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = padCancel;
    ui.Frame(state, key);
    ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 0;
}

// A frame of one settings page while the settings screen is shown (that screen draws the page in
// a frame of its own): here the page draws in a window over the display, then over() draws what
// goes above it. On any other screen, a frame of the whole shell.
template <class Page, class Over>
void SettingsPageFrame(HeadlessUI& ui, QVUIState& state, const QVMobileUIState& mobile, Page&& page, Over&& over) {
    if (mobile.screen != kQVMobileScreen_Settings) {
        ui.Frame(state);
        return;
    }
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##SettingsHost", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    page();
    ImGui::End();
    over();
    ImGui::EndFrame();
}

// The game library started with no games: its start-up scan (of no sources) ends and a result it
// left is taken over now, so that no later call replaces the games a test puts in.
inline void StartEmptyLibrary() {
    GameBrowser_Init();
    ASSERT_NE(GetGameLibrary(), nullptr);
    GetGameLibrary()->CancelScan();
    if (GetGameLibrary()->HasScanResults())
        GetGameLibrary()->ConsumeScanResults();
    GetGameLibrary()->GetGames().clear();
}

// The setup wizard counts as offered before, so the first-run gate passes.
inline void MarkFirstRunDone() { KQRegistryAppKey("Mobile", true, false).setBool("FirstRunComplete", true); }

// A test in Gaming Mode: XDG_CONFIG_HOME at a folder below the test's temporary one, settings in
// memory, a recording machine, a headless UI 800 wide, a fresh mobile state and UI, and the
// drawn items recorded. TearDown puts all of it back; a fixture with more to reset does that
// before calling it.
class GamingTest : public ::testing::Test {
protected:
    explicit GamingTest(float height = 600, const char* dirPrefix = "qvtest", const char* configFolder = "")
        : mDir(dirPrefix), mConfigFolder(configFolder), mUI(1.0f, 800, height) {}

    QVTestTempDir mDir;
    std::string mConfigFolder;
    std::optional<ScopedTestSettings> mSettings;
    ScopedUIMachine mMachine;
    HeadlessUI mUI;
    QVUIState mState;
    QVMobileUIState& mMobile = g_mobileState;

    // XDG_CONFIG_HOME and the settings store, then Gaming Mode with a fresh mobile state.
    void SetUp() override {
        mSettings.emplace(mDir / mConfigFolder);
        QVUISetMode(kQVUIMode_Gaming);
        g_mobileState = QVMobileUIState();
        QVMobileUI_ResetForTests();
    }
    void TearDown() override {
        QVUISetRecordItemRecorder(nullptr);
        QVMobileUI_ResetForTests();
        g_mobileState = QVMobileUIState();
        QVUISetMode(kQVUIMode_Desktop);
        mSettings.reset();
    }
};

}  // namespace gamingtest
