/*
 * Checks how the UI shell finds its scale, applies theme and mode to ImGui's style, and orders the
 * work inside one frame. A test builds a HeadlessUI, calls the shell's functions or runs whole
 * frames on a QVUIState, then reads ImGui's style and IO, or the lists g_drawn and g_steps that
 * its own renderers and hooks fill. Options, environment variables, frame hooks and the UI mode
 * live outside the test bodies, so tests that change them put them back by hand before they end.
 */
#include "uitestsupport.h"

#include <frontend/ui/uifonts.h>
#include <machine/options.h>
#include <core/configvar.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <support/testfiles.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


namespace uimain_test {

TEST(UIShell, ContentScaleOutsideOneToFourCountsAsOne) {
    // Out of range gives 1, not the nearest limit: 5 becomes 1, not 4. NAN is in the list because
    // it compares false with everything, so a check written as "below 1 or above 4" would let it
    // through.
    for (float s : {0.5f, 0.99f, 4.01f, 5.0f, NAN, -1.0f, INFINITY})
        EXPECT_EQ(QVUISanitizeContentScale(s), 1.0f) << s;
    for (float s : {1.0f, 1.5f, 4.0f})
        EXPECT_EQ(QVUISanitizeContentScale(s), s);
    // The same rule on the way in through startup: 5 counts as 1, so the inverse font scale is 1
    // and not 0.2.
    HeadlessUI ui(5.0f);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);
}

// The desktop's own scale, never the screen's physical DPI: a window that the platform scales
// by itself first, then GDK_SCALE, then Xft.dpi / 96; 1 when nothing is set.
TEST(UIShell, ContentScaleFollowsTheDesktopScale) {
    struct Case {
        const char* mpXResources;
        const char* mpGdkScale;
        float mPixelRatio;
        float mScale;
    };
    // A pixel ratio of 1 decides nothing and leaves the choice to the other sources: 144 dpi with
    // ratio 1 still gives 144 / 96 = 1.5. The ratio may be a fraction, but a GDK_SCALE of "1.5" is
    // passed over like "0" or "two". The resource name must match in full, with its case, from the
    // start of a line.
    const Case cases[] = {
        {nullptr, nullptr, 1.0f, 1.0f},
        {"", "", 1.0f, 1.0f},
        {"Xft.dpi:\t96\n", nullptr, 1.0f, 1.0f},
        {"Xft.dpi:\t144\n", nullptr, 1.0f, 1.5f},
        {"Xft.antialias:\t1\nXft.hinting:\t1\nXft.dpi:\t192\nXft.rgba:\trgb\n", nullptr, 1.0f, 2.0f},
        {"Xft.dpi:\t120", nullptr, 1.0f, 1.25f},       // the last line without its newline
        {"Xft.dpi: 72\n", nullptr, 1.0f, 0.75f},        // below 1: the 1-4 rule makes it 1
        {"Xcursor.size:\t24\n", nullptr, 1.0f, 1.0f},  // no Xft.dpi
        {"XXft.dpi:\t192\nxft.dpi:\t192\n", nullptr, 1.0f, 1.0f},
        {"Xft.dpi:\t\nXft.dpi:\tlarge\nXft.dpi:\t-96\n", nullptr, 1.0f, 1.0f},
        {"Xft.dpi:\n192\n", nullptr, 1.0f, 1.0f},  // the number on a line of its own is not the value
        {nullptr, "2", 1.0f, 2.0f},
        {"Xft.dpi:\t144\n", "2", 1.0f, 2.0f},  // GDK_SCALE before Xft.dpi
        {"Xft.dpi:\t144\n", "0", 1.0f, 1.5f},  // not a scale: the next source counts
        {nullptr, "1.5", 1.0f, 1.0f},
        {nullptr, "two", 1.0f, 1.0f},
        {"Xft.dpi:\t192\n", "3", 2.0f, 2.0f},  // a window the platform scales itself
        {nullptr, nullptr, 1.5f, 1.5f},
        {"Xft.dpi:\t144\n", nullptr, 0.0f, 1.5f},  // no ratio known
        {"Xft.dpi:\t144\n", nullptr, NAN, 1.5f},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so null inputs are replaced by a
        // word before they are joined.
        SCOPED_TRACE(std::string(c.mpXResources ? c.mpXResources : "(none)") + " / " +
                     (c.mpGdkScale ? c.mpGdkScale : "(none)") + " / " + std::to_string(c.mPixelRatio));
        EXPECT_FLOAT_EQ(QVUIDesktopScale(c.mpXResources, c.mpGdkScale, c.mPixelRatio), c.mScale);
    }
}

TEST(UIShell, ScaledStartDrawsFontsAtTheInverseScale) {
    // A stored font size would change the pixel size checked below, so the settings go before the
    // UI starts.
    ClearFontSettings();
    HeadlessUI ui(2.0f);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
    // 11 points are 11 * 96 / 72 = 14.67 pixels, doubled to 29.33 for scale 2. Drawn at the global
    // scale of 0.5 the text is back at 14.67 units, but with the finer glyphs.
    EXPECT_FLOAT_EQ(qvuifonts::GetUIPixels(), 11.0f * 2.0f * 96.0f / 72.0f);
}

ImVec4 Colour(ImGuiCol c) { return ImGui::GetStyle().Colors[c]; }

TEST(UIShell, Theme) {
    HeadlessUI ui;
    QVOptions& o = g_QVOptions;
    // A full copy, because o refers to the global options and every change below goes straight
    // into them.
    const QVOptions saved = o;

    o.mThemeMode = 2;
    o.mWindowOpacity = 1.0f;
    QVUIApplyTheme();
    EXPECT_TRUE(QVUIIsDarkTheme());
    EXPECT_EQ(Colour(ImGuiCol_WindowBg).w, 1.0f);
    EXPECT_EQ(Colour(ImGuiCol_PopupBg).w, 1.0f);
    EXPECT_EQ(ImGui::GetStyle().Alpha, 1.0f);
    EXPECT_EQ(ImGui::GetStyle().WindowRounding, 4.0f);
    EXPECT_FLOAT_EQ(Colour(ImGuiCol_NavHighlight).x * 255, 102);
    EXPECT_FLOAT_EQ(Colour(ImGuiCol_NavHighlight).z * 255, 255);

    o.mWindowOpacity = 0.5f;
    QVUIApplyTheme();
    EXPECT_EQ(ImGui::GetStyle().Alpha, 0.5f);
    // Opacity goes into the style's global Alpha and has a floor of 0.2, so 0.05 does not make the
    // UI all but invisible.
    o.mWindowOpacity = 0.05f;
    QVUIApplyTheme();
    EXPECT_EQ(ImGui::GetStyle().Alpha, 0.2f);

    o.mThemeMode = 1;
    o.mWindowOpacity = 0.5f;
    QVUIApplyTheme();
    EXPECT_FALSE(QVUIIsDarkTheme());
    // The background keeps its own alpha of 0.94 at opacity 0.5: the opacity is not multiplied
    // into the colour.
    EXPECT_FLOAT_EQ(Colour(ImGuiCol_WindowBg).w, 0.94f);
    EXPECT_FLOAT_EQ(Colour(ImGuiCol_MenuBarBg).x, 0.86f);
    EXPECT_FLOAT_EQ(Colour(ImGuiCol_NavHighlight).y * 255, 98);

    // System: dark when GTK_THEME names a dark variant, in any case.
    o.mThemeMode = 0;
    const char* old = getenv("GTK_THEME");
    // Copied before the first setenv, which may invalidate the pointer from getenv. After that,
    // old serves just to tell "was set" from "was not set".
    const std::string kept = old ? old : "";
    setenv("GTK_THEME", "Adwaita:DARK", 1);
    // In the system mode this call alone brings the new variable into effect; no QVUIApplyTheme
    // follows it here.
    QVUIUpdateSystemTheme();
    EXPECT_TRUE(QVUIIsDarkTheme());
    setenv("GTK_THEME", "Adwaita", 1);
    QVUIUpdateSystemTheme();
    EXPECT_FALSE(QVUIIsDarkTheme());
    if (old)
        setenv("GTK_THEME", kept.c_str(), 1);
    else
        unsetenv("GTK_THEME");
    o = saved;
}

TEST(UIShell, ModeSwitchesDoNotAccumulateScaling) {
    HeadlessUI ui;
    const float padding = ImGui::GetStyle().WindowPadding.x;
    // Scaling must start from the unscaled style each time. If it multiplied what is already
    // there, 2 followed by 3 would give 6 times the padding, and later rounds would grow further.
    for (int i = 0; i < 3; ++i) {
        QVUISetMode(kQVUIMode_Gaming);
        QVUIApplyModeStyle(2.0f);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, padding * 2);
        EXPECT_EQ(ImGui::GetIO().MouseDragThreshold, 16.0f);
        QVUIApplyModeStyle(3.0f);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, padding * 3);
        QVUISetMode(kQVUIMode_Desktop);
        // Desktop Mode ignores the scale passed in: 3 leaves the padding at its base value and the
        // style scale at 1.
        QVUIApplyModeStyle(3.0f);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, padding);
    }
    EXPECT_EQ(QVUIGetStyleScale(), 1.0f);
}

// On the desktop a focused window without a text field leaves the keyboard to the machine and
// the controller to the joystick; Gaming Mode drives its screens by keyboard and gamepad.
TEST(UIShell, NavigationOnlyInGamingMode) {
    HeadlessUI ui;
    QVUIState state;
    constexpr ImGuiConfigFlags kNavigation = ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator*, QVUIState&) {
        ImGui::Begin("Plain window");
        ImGui::Button("Button");
        ImGui::End();
    };
    // The second round checks that a visit to Gaming Mode leaves no navigation flags behind on the
    // desktop.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ImGui::GetIO().ConfigFlags & kNavigation, 0) << i;
        ui.Frame(state);
        // Focus is given by window name, so one frame must have created the window first. The
        // frames after it let ImGui work out its capture flags with the new focus.
        ImGui::SetWindowFocus("Plain window");
        ui.Frame(state);
        ui.Frame(state);
        EXPECT_FALSE(QVUIWantCaptureKeyboard()) << i;

        QVUISetMode(kQVUIMode_Gaming);
        QVUIApplyModeStyle(1.0f);
        EXPECT_EQ(ImGui::GetIO().ConfigFlags & kNavigation, kNavigation) << i;
        QVUISetMode(kQVUIMode_Desktop);
        QVUIApplyModeStyle(1.0f);
    }
    QVUIGetFrameHooks() = QVUIFrameHooks();
}

TEST(UIShell, ModeSettings) {
    // Saving the mode writes the settings file at once: into a folder of the test's own.
    QVTestTempDir dir;
    const char* old = getenv("XDG_CONFIG_HOME");
    const std::string kept = old ? old : "";
    setenv("XDG_CONFIG_HOME", (dir / "").c_str(), 1);
    // The config folder is cached, so the cache is dropped after each change of the variable.
    // Without this the test would write to the folder found earlier.
    QVResetConfigDirCache();
    {
        KQRegistryAppKey key("UI", true, false);
        key.setInt("Mode", 2);
    }
    QVUILoadMode();
    EXPECT_EQ(QVUIGetMode(), kQVUIMode_Desktop);
    QVUISetMode(kQVUIMode_Gaming);
    QVUISaveMode();
    // Leaving Gaming Mode without saving proves that the mode found next comes from the store and
    // not from memory.
    QVUISetMode(kQVUIMode_Desktop);
    // A stored Gaming Mode starts in Gaming Mode.
    QVUILoadMode();
    EXPECT_TRUE(QVUIIsGamingMode());
    QVUISetMode(kQVUIMode_Desktop);
    EXPECT_TRUE(std::filesystem::exists(dir / "quelvan/settings.ini"));
    if (old)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    QVResetConfigDirCache();
}

// Numbers of the windows in the order they were drawn. Tests clear it before the frames they look
// at.
std::vector<int> g_drawn;

// Makes a renderer that records window N. The number is a template argument because a renderer
// receives just the simulator and the state and has no other place to carry it.
template<int N, bool QVUIState::*Opens = nullptr>
void Window(QVSimulator*, QVUIState& state) {
    g_drawn.push_back(N);
    if (Opens)
        state.*Opens = true;
}

TEST(UIShellFrame, WindowsDrawInTheFixedOrder) {
    HeadlessUI ui;
    QVUIState state;
    g_drawn.clear();
    // Window 2 opens 1 (earlier: next frame) and 25 (later: this frame).
    QVUISetWindowRenderer(1, Window<1>);
    QVUISetWindowRenderer(2, [](QVSimulator* sim, QVUIState& s) {
        Window<2>(sim, s);
        s.showSystemConfig = true;
        s.showCheater = true;
    });
    QVUISetWindowRenderer(25, Window<25>);
    // Sets the flag of window 2 alone. No renderer here clears a flag, so by the second frame all
    // three are set and draw in number order.
    state.showDiskManager = true;
    ui.Frame(state);
    EXPECT_EQ(g_drawn, (std::vector<int>{2, 25}));
    g_drawn.clear();
    ui.Frame(state);
    EXPECT_EQ(g_drawn, (std::vector<int>{1, 2, 25}));
}

TEST(UIShellFrame, StandInsCloseAndGamingModeSkipsHelpAndWizard) {
    HeadlessUI ui;
    QVUIState state;
    g_drawn.clear();
    QVUISetWindowRenderer(17, Window<17>);
    QVUISetWindowRenderer(20, Window<20>);
    state.showHelpContents = true;
    state.showSetupWizard = true;
    state.showRewind = true;  // a stand-in: closes itself
    QVUISetMode(kQVUIMode_Gaming);
    ui.Frame(state);
    QVUISetMode(kQVUIMode_Desktop);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_FALSE(state.showRewind);
    // Gaming Mode skipped the two windows without clearing their flags, so they draw on the
    // desktop without being opened again.
    ui.Frame(state);
    EXPECT_EQ(g_drawn, (std::vector<int>{17, 20}));
}

std::vector<std::string> g_steps;

TEST(UIShellFrame, CopyFirstFontsBeforeNewFrameSaveAfterRender) {
    HeadlessUI ui;
    QVUIState state;
    g_steps.clear();
    QVUIFrameHooks& hooks = QVUIGetFrameHooks();
    hooks.mpCopyFramePending = [] { g_steps.push_back("copy"); };
    // ImGui's frame count stays 0 until the first NewFrame, so it tells whether the rebuild ran
    // before the frame began, when the font atlas may still change.
    hooks.mpRebuildFonts = [] { g_steps.push_back(ImGui::GetFrameCount() == 0 ? "fonts" : "fonts-late"); };
    hooks.mpMainMenu = [](QVSimulator*, QVUIState&) { g_steps.push_back("menu"); };
    hooks.mpPostRender = [](QVSimulator*, QVUIState&) {
        // Draw data is valid from Render until the next NewFrame, which places this hook after
        // rendering.
        g_steps.push_back(ImGui::GetDrawData() && ImGui::GetDrawData()->Valid ? "rendered" : "not rendered");
    };
    hooks.mpSaveFrame = [] { g_steps.push_back("save"); };
    // A new size marks the fonts dirty, which makes the rebuild hook due in the next frame.
    QVUIFontsSetUISize(QVUIFontsGetUISize() + 1);
    // Must be 0 before the frame, or the "fonts" step could not be told from a late one.
    const int frame = ImGui::GetFrameCount();
    ui.Frame(state);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"copy", "fonts", "menu", "rendered", "save"}));
    EXPECT_FALSE(QVUIFontsIsDirty());
    hooks = QVUIFrameHooks();
    ClearFontSettings();
}

TEST(UIShellFrame, OneShotRequestsOpenTheirWindows) {
    HeadlessUI ui;
    QVUIState state;
    g_drawn.clear();
    QVUISetWindowRenderer(7, Window<7>);
    QVUISetWindowRenderer(28, Window<28>);
    QVUIOpenCartridgeMapperDialog();
    QVUIRequestTapeEditor();
    ui.Frame(state);
    EXPECT_EQ(g_drawn, (std::vector<int>{7, 28}));
    EXPECT_TRUE(state.showCartridgeMapper);
    g_drawn.clear();
    // A fresh state drops the flags the requests set. A request that was still pending would open
    // its window again in the next frame.
    state = QVUIState();
    ui.Frame(state);
    EXPECT_TRUE(g_drawn.empty());
}

}  // namespace uimain_test
