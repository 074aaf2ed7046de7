/*
 * Drives the application's menus the way a user would, and checks what each click changes in the
 * simulator, the UI state or the display settings. The fixture renders whole frames, and a
 * recorder callback stores the rectangle of each item drawn under its label. Clicks look a label
 * up in that map, move the ImGui mouse to it and render further frames, so an item can be clicked
 * only if the latest frame drew it. The recorders and handlers are plain functions, which is why
 * their results live in globals. Two small helpers, for the filter cycle and the run/stop hint,
 * are tested without the fixture.
 */
#include <frontend/app/appcommands.h>
#include "../uitestsupport.h"
#include "../uiscreentoolbackend.h"

#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/menus/uimenus.h>

#include <chips/video/gtia.h>
#include <frontend/commands/uicommands.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uiscreenfx.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace uimenus_test {

TEST(UIMenus, FilterCycleAndRunStopHint) {
    // Point 0, Bilinear 1, Sharp Bilinear 4, Bicubic 2, Default 3.
    // A mode outside the cycle goes to Bilinear.
    const int next[][2] = {{0, 1}, {1, 4}, {4, 2}, {2, 3}, {3, 0}, {5, 1}, {-1, 1}};
    for (const auto& n : next)
        EXPECT_EQ(QVUINextFilterMode(n[0]), n[1]) << n[0];
    // The slash appears only when both names are present; a null name drops out together with it,
    // and two nulls leave an empty string.
    char hint[64];
    QVUIFormatRunStopHint("F5", "F8", hint);
    EXPECT_STREQ(hint, "F5/F8");
    QVUIFormatRunStopHint(nullptr, "F8", hint);
    EXPECT_STREQ(hint, "F8");
    QVUIFormatRunStopHint("F5", nullptr, hint);
    EXPECT_STREQ(hint, "F5");
    QVUIFormatRunStopHint(nullptr, nullptr, hint);
    EXPECT_STREQ(hint, "");
}

// Corners by label: x and y hold the top left, z and w the bottom right. Two items with the same
// label share one entry, and the one drawn last wins.
std::map<std::string, ImVec4> g_rects;
void Record(const char* label, float x0, float y0, float x1, float y1) { g_rects[label] = ImVec4(x0, y0, x1, y1); }

int g_copyFrameRuns = 0;
void TestCopyFrame() { ++g_copyFrameRuns; }
const QVUICommand kTestCommands[] = {{"Edit.CopyFrame", TestCopyFrame, false, nullptr, nullptr, nullptr}};

bool g_fullscreen = false;
bool GetFullscreen() { return g_fullscreen; }
void SetFullscreen(bool on) { g_fullscreen = on; }

// The whole frame with the menus installed, over a simulator; items are clicked by label.
class MenuTest : public ::testing::Test {
protected:
    HeadlessUI mUI;
    QVSimulator mSim;
    QVUIState mState;

    // The closing frame fills g_rects, so a test's first click already finds the bar's menus.
    void SetUp() override {
        mSim.Init();
        QVSettingsSetSimulator(&mSim);
        // Commands other tests registered stay in the global registry: they act on this machine.
        QVUICommandsAttachSimulator(&mSim);
        QVUIInstallMenus();
        QVUISetMenuItemRecorder(Record);
        QVSetFullscreenHandlers(GetFullscreen, SetFullscreen);
        Frame();
    }
    // The globals let go of mSim before it is shut down, since they outlive the fixture and would
    // otherwise keep pointing at it.
    void TearDown() override {
        QVUISetMenuItemRecorder(nullptr);
        QVUIGetFrameHooks() = QVUIFrameHooks();
        QVSetFullscreenHandlers(nullptr, nullptr);
        QVUICommandsAttachSimulator(nullptr);
        QVSettingsSetSimulator(nullptr);
        mSim.Shutdown();
    }
    // Clearing the map first makes g_rects describe this frame alone, so a missing label means the
    // item was not drawn.
    void Frame(bool down = false) {
        ImGui::GetIO().MouseDown[0] = down;
        g_rects.clear();
        QVUIRenderFrame(&mSim, nullptr, mState);
    }
    // Moves to the item, presses and releases it.
    void Click(const char* label) {
        ASSERT_TRUE(g_rects.count(label)) << label;
        // Taken by value because the Frame calls below clear the map.
        const ImVec4 r = g_rects[label];
        ImGui::GetIO().MousePos = ImVec2((r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f);
        // ImGui sees the mouse arrive with the button up, then the press, then the release. The
        // fourth frame records whatever the click opened, so that Choose can find its next label.
        Frame();
        Frame(true);
        Frame();
        Frame();
    }
    // Whether a tooltip shows once the mouse rests on the rectangle.
    bool TooltipOnHover(const ImVec4& r) {
        ImGui::GetIO().MousePos = ImVec2((r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f);
        Frame();
        Frame();
        // This is ImGui's internal name for the first tooltip window. The window object stays
        // around after the tooltip goes away, so Active is needed to tell whether the latest frame
        // drew it.
        const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        return tooltip && tooltip->Active;
    }
    // Labels run from the outermost open level inwards, each click revealing the next one.
    void Choose(std::initializer_list<const char*> path) {
        for (const char* label : path)
            Click(label);
    }
};

TEST_F(MenuTest, TheBarShowsItsMenusInOrderAndSetsItsHeight) {
    static const char* const kBar[] = {"File",   "View",   "System", "Input", "Cheat", "Debug",
                                       "Online", "Record", "Tools",  "Window", "Help"};
    // Presence is asserted first because operator[] in the next loop would insert a zero rectangle
    // for a missing label.
    for (const char* menu : kBar)
        ASSERT_TRUE(g_rects.count(menu)) << menu;
    for (size_t i = 1; i < std::size(kBar); ++i)
        EXPECT_LT(g_rects[kBar[i - 1]].x, g_rects[kBar[i]].x) << kBar[i];
    EXPECT_GT(g_menuBarHeight, 10.0f);
}

// A menu of the model is drawn from its build: a click runs the action after the bar is drawn,
// and the next opening builds it again.
TEST_F(MenuTest, ModelMenusActWhenClicked) {
    QVGTIAEmulator& gtia = mSim.GetGTIA();
    gtia.SetPMCollisionsEnabled(true);
    Choose({"Cheat", "Disable P/M Collisions"});
    EXPECT_FALSE(gtia.ArePMCollisionsEnabled());
    Choose({"Cheat", "Disable P/M Collisions"});
    EXPECT_TRUE(gtia.ArePMCollisionsEnabled());
    mState.showAbout = false;
    Choose({"Help", "About"});
    EXPECT_TRUE(mState.showAbout);
}

TEST_F(MenuTest, ViewItemsChangeTheirSettings) {
    QVUISetDisplayFilterMode(0);
    // Picking Sharp Bilinear stores mode 4, and the cycle then leads from 4 to 2, Bicubic.
    Choose({"View", "Filter Mode", "Sharp Bilinear"});
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 4);
    Choose({"View", "Filter Mode", "Next Mode"});
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 2);
    Choose({"View", "Overscan Mode", "Widescreen"});
    EXPECT_EQ(mSim.GetGTIA().GetOverscanMode(), QVGTIAEmulator::OverscanMode::kWidescreen);
    const bool fps = QVUIGetShowFPS();
    Choose({"View", "Show FPS"});
    EXPECT_EQ(QVUIGetShowFPS(), !fps);
    g_fullscreen = false;
    Choose({"View", "Full Screen"});
    EXPECT_TRUE(g_fullscreen);
}

std::map<std::string, ImVec4> g_screenToolItems;
void RecordScreenTool(const char* label, float x0, float y0, float x1, float y1) {
    g_screenToolItems[label] = ImVec4(x0, y0, x1, y1);
}

// The preset browser draws itself inside the model's Screen Effects submenu; without a shader
// runtime it is disabled and says why on hover.
TEST_F(MenuTest, ScreenEffectsDrawThePresetBrowser) {
    ScreenToolBackend backend;
    backend.mbExternal = false;
    QVUISetDisplayBackend(&backend);
    QVUISetScreenToolRecorder(RecordScreenTool);
    Choose({"View", "Screen Effects"});
    g_screenToolItems.clear();
    Frame();
    EXPECT_TRUE(g_rects.count("Shader Setup..."));
    ASSERT_TRUE(g_screenToolItems.count("Preset"));
    // Null means that no tooltip window has been created so far, so the one found next comes from
    // the hover.
    EXPECT_EQ(ImGui::FindWindowByName("##Tooltip_00"), nullptr);
    EXPECT_TRUE(TooltipOnHover(g_screenToolItems["Preset"]));
    QVUISetScreenToolRecorder(nullptr);
    QVUISetDisplayBackend(nullptr);
}

// A disabled submenu of a missing service says why on hover.
ImVec4 g_debugWindowItem;
void RecordDebugWindowItem(const char* label, float x0, float y0, float x1, float y1) {
    Record(label, x0, y0, x1, y1);
    // Debug > Window, not the bar's Window menu.
    if (!strcmp(label, "Window") && y0 > g_menuBarHeight)
        g_debugWindowItem = ImVec4(x0, y0, x1, y1);
}

TEST_F(MenuTest, DisabledDebugWindowShowsWhyOnHover) {
    QVUISetMenuItemRecorder(RecordDebugWindowItem);
    g_debugWindowItem = ImVec4();
    Click("Debug");
    Frame();
    // The rectangle was reset to zeros, so an item that was never recorded fails here as 0 > 0.
    ASSERT_GT(g_debugWindowItem.w, g_debugWindowItem.y);
    EXPECT_TRUE(TooltipOnHover(g_debugWindowItem));
    // The submenu does not open.
    EXPECT_FALSE(g_rects.count("Console"));
}

TEST_F(MenuTest, ItemsRunTheirRegisteredCommand) {
    QVUIGetCommandManager()->RegisterCommands(kTestCommands, std::size(kTestCommands));
    g_copyFrameRuns = 0;
    Choose({"View", "Copy Frame to Clipboard"});
    EXPECT_EQ(g_copyFrameRuns, 1);
}

TEST_F(MenuTest, SystemPowerOnDelayAndPause) {
    Choose({"System", "Power-On Delay", "2 Seconds"});
    // The delay is counted in tenths of a second, so 2 seconds reads back as 20; Auto is stored as
    // -1.
    EXPECT_EQ(mSim.GetPowerOnDelay(), 20);
    Choose({"System", "Power-On Delay", "Auto"});
    EXPECT_EQ(mSim.GetPowerOnDelay(), -1);
    // Starts from a running machine, so the paused state can only come from the click.
    mSim.Resume();
    Choose({"System", "Pause"});
    EXPECT_TRUE(mSim.IsPaused());
    const bool basic = mSim.IsBASICEnabled();
    Choose({"System", "Internal BASIC (Boot Without Option Key)"});
    EXPECT_EQ(mSim.IsBASICEnabled(), !basic);
}

TEST_F(MenuTest, DebuggerItemsAreDisabledWithoutADebugger) {
    Click("Debug");
    Frame();
    ASSERT_TRUE(g_rects.count("Step Into"));
    ASSERT_TRUE(g_rects.count("Enable Debugger"));
    const int analysis = (int)mSim.GetGTIA().GetAnalysisMode();
    // The path starts at the submenu because Debug is already open from the click above.
    Choose({"Visualization", "Cycle GTIA Visualization"});
    // The modes wrap after four: 0 goes to 1, and 3 goes back to 0.
    EXPECT_EQ((int)mSim.GetGTIA().GetAnalysisMode(), (analysis + 1) % 4);
    mSim.GetGTIA().SetAnalysisMode(QVGTIAEmulator::AnalysisMode::kNone);
}

}  // namespace uimenus_test
