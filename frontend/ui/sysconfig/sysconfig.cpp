// The System Configuration window: the category tree on the left, the selected page on the
// right and "OK" below. Every page changes the live machine at once; closing keeps nothing.
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/devices/devicespage.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uistate.h>

#include <imgui.h>

namespace sysconfig_window {

// Rows are drawn in this order. The number is the category that a click stores and RenderPage
// receives; -1 marks a group header, which has no page. Each label is also the ImGui ID of its
// selectable, so two pages in the tree can't share one.
const QVSysConfigTreeRow kTreeEntries[] = {
    {"Overview", 0},        {"Recommendations", 1}, {"Computer", -1},      {"System", 2},
    {"CPU", 3},             {"Firmware", 4},        {"Memory", 5},         {"Acceleration", 6},
    {"Speed", 7},           {"Boot", 8},            {"Outputs", -1},       {"Video", 9},
    {"Enhanced Text", 10},  {"Audio", 11},          {"Peripherals", -1},   {"Devices", 12},
    {"Keyboard", 13},       {"Media", -1},          {"Defaults", 14},      {"Disk", 15},
    {"Cassette", 16},       {"Flash", 17},          {"Emulator", -1},      {"Compat DB", 18},
    {"Display", 19},        {"Ease of Use", 20},    {"Error Handling", 21}, {"Input", 22},
    {"Window Caption", 23}, {"Workarounds", 24},    {"Accessibility", 25}, {"Debugger", 26},
    {"UI", 27},             {"Fonts", 28},          {"Display Effects", 29}, {"Settings", 30},
    {"Online Play", 31},
};
constexpr int kTreeCount = (int)(sizeof kTreeEntries / sizeof kTreeEntries[0]);
// The header mask below names rows by position, so a row added or removed in the middle moves the
// headers after it. This assertion stops the build until the count, and with it the mask, has been
// looked at again.
static_assert(kTreeCount == 37);
// Rows 2, 10, 14, 17 and 22.
constexpr uint64 kHeaderMask = (1ull << 2) | (1ull << 10) | (1ull << 14) | (1ull << 17) | (1ull << 22);

// Each case draws its page and returns, so the code after the switch runs only for a category
// without a case.
void RenderPage(IQVSysConfigHost& host, QVUIState& state, sint32 category) {
    switch (category) {
        case kQVSysConfig_Overview:
            QVSysConfigRenderOverviewPage(host);
            return;
        case kQVSysConfig_Recommendations:
            QVSysConfigRenderRecommendationsPage(host);
            return;
        case kQVSysConfig_System:
            QVSysConfigRenderSystemPage(host);
            return;
        case kQVSysConfig_CPU:
            QVSysConfigRenderCPUPage(host);
            return;
        case kQVSysConfig_Firmware:
            QVSysConfigRenderFirmwarePage(host);
            return;
        case kQVSysConfig_Memory:
            QVSysConfigRenderMemoryPage(host);
            return;
        case kQVSysConfig_Acceleration:
            QVSysConfigRenderAccelerationPage(host);
            return;
        case kQVSysConfig_Speed:
            QVSysConfigRenderSpeedPage(host);
            return;
        case kQVSysConfig_Boot:
            QVSysConfigRenderBootPage(host);
            return;
        case kQVSysConfig_Video:
            QVSysConfigRenderVideoPage(host);
            return;
        case kQVSysConfig_EnhancedText:
            QVSysConfigRenderEnhancedTextPage(host);
            return;
        case kQVSysConfig_Audio:
            QVSysConfigRenderAudioPage(host, state);
            return;
        case kQVSysConfig_Devices:
            // This page works on the device manager directly and also draws the device
            // configuration window, which is why QVUIRenderSystemConfig leaves that window out for
            // this category.
            QVUIRenderDevicesPage(host.GetDeviceManager());
            return;
        case kQVSysConfig_Keyboard:
            QVSysConfigRenderKeyboardPage(host, state);
            return;
        case kQVSysConfig_EaseOfUse:
            QVSysConfigRenderEaseOfUsePage(host);
            return;
        case kQVSysConfig_Input:
            QVSysConfigRenderInputPage(host);
            return;
        case kQVSysConfig_MediaDefaults:
            QVSysConfigRenderMediaDefaultsPage(host);
            return;
        case kQVSysConfig_Disk:
            QVSysConfigRenderDiskPage(host);
            return;
        case kQVSysConfig_Cassette:
            QVSysConfigRenderCassettePage(host);
            return;
        case kQVSysConfig_Flash:
            QVSysConfigRenderFlashPage(host);
            return;
        case kQVSysConfig_Display:
            QVSysConfigRenderDisplayPage(host);
            return;
        case kQVSysConfig_DisplayEffects:
            QVSysConfigRenderDisplayEffectsPage(host);
            return;
        case kQVSysConfig_Caption:
            QVSysConfigRenderCaptionPage(host);
            return;
        case kQVSysConfig_CompatDB:
            QVSysConfigRenderCompatDBPage(host);
            return;
        case kQVSysConfig_ErrorHandling:
            QVSysConfigRenderErrorHandlingPage(host);
            return;
        case kQVSysConfig_Workarounds:
            QVSysConfigRenderWorkaroundsPage(host);
            return;
        case kQVSysConfig_Accessibility:
            QVSysConfigRenderAccessibilityPage(host);
            return;
        case kQVSysConfig_Debugger:
            QVSysConfigRenderDebuggerPage(host);
            return;
        case kQVSysConfig_UI:
            QVSysConfigRenderUIPage(host);
            return;
        case kQVSysConfig_Fonts:
            host.RenderFontsPage();
            return;
        case kQVSysConfig_Settings:
            QVSysConfigRenderSettingsPage(host);
            return;
        case kQVSysConfig_Last:
            RenderOnlinePlayCategory();
            return;
        default:
            break;
    }
    // The range check must come before the lookup: -1 would otherwise match the first header row
    // and print a line about a "Computer" page.
    if (category < 0 || category > kQVSysConfig_Last)
        return;
    // Pages that this build does not offer yet: one line in their place.
    for (const QVSysConfigTreeRow& row : kTreeEntries) {
        if (row.mCategory == category) {
            ImGui::TextDisabled("The %s page is not available in this version.", row.mpLabel);
            return;
        }
    }
}

}  // namespace sysconfig_window

// Hands out the very table the window draws, headers included. It is static data, so the pointer
// stays valid and the caller frees nothing.
const QVSysConfigTreeRow* QVSysConfigGetTree(int& count) {
    count = sysconfig_window::kTreeCount;
    return sysconfig_window::kTreeEntries;
}

// Draws one frame of the window. The selected category and the open flag live in the UI state, so
// both survive between frames; the page is drawn after the tree and thus follows a click within
// the same frame.
void QVUIRenderSystemConfig(IQVSysConfigHost& host, QVUIState& state) {
    using namespace sysconfig_window;
    // Tested before Begin, so nothing has to be closed on this path. Clearing the flag means the
    // window does not come back by itself when netplay ends.
    if (host.IsNetplayEngaged()) {
        state.showSystemConfig = false;
        return;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Size and position apply when the window first appears; after that the user's own placement
    // holds for the session. The pivot of 0.5 puts the window's centre, not its corner, on the
    // middle of the viewport.
    ImGui::SetNextWindowSize(ImVec2(640, 480), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    // Begin returns false when the window is collapsed or fully clipped, and ImGui still requires
    // End then. The title bar's close button clears showSystemConfig through the pointer.
    if (!ImGui::Begin("Configure System", &state.showSystemConfig, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    // The tree and the page are child windows, so the flag is needed for Escape to work while
    // either of them has the focus.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        state.showSystemConfig = false;
        ImGui::End();
        return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // A negative child height means "leave this much free at the bottom": one row of widgets for
    // the OK button plus the spacing around the separator.
    const float paneHeight = -(ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y);

    ImGui::BeginChild("##SysCfgTree", ImVec2(150, paneHeight), true);
    for (int i = 0; i < kTreeCount; ++i) {
        const QVSysConfigTreeRow& row = kTreeEntries[i];
        // The shift needs a 64-bit one, because the table has 37 rows and a 32-bit shift would be
        // undefined from row 32 on.
        if (kHeaderMask & (1ull << i)) {
            ImGui::Spacing();
            ImGui::TextDisabled("%s", row.mpLabel);
            continue;
        }
        ImGui::Indent(8);
        if (ImGui::Selectable(row.mpLabel, row.mCategory == state.systemConfigCategory))
            state.systemConfigCategory = row.mCategory;
        QVUIDevRecordItem(row.mpLabel);
        ImGui::Unindent(8);
    }
    ImGui::EndChild();

    ImGui::SameLine();
    // A width of 0 takes all the space the 150-pixel tree leaves. As with the tree, EndChild is
    // called whatever BeginChild returned.
    ImGui::BeginChild("##SysCfgContent", ImVec2(0, paneHeight), false);
    RenderPage(host, state, state.systemConfigCategory);
    ImGui::EndChild();
    // The Devices page draws the device configuration window itself; other pages open it too
    // ("Configure H:..."), so it is drawn for them here.
    if (state.systemConfigCategory != kQVSysConfig_Devices)
        QVUIRenderDeviceConfig(host.GetDeviceManager());

    ImGui::Separator();
    // Right-aligns the 80-pixel button: in a window 640 wide with a padding of 8 it starts at 640
    // - 80 - 8 = 552.
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 80 - style.WindowPadding.x);
    if (ImGui::Button("OK", ImVec2(80, 0)))
        state.showSystemConfig = false;
    ImGui::End();
}
