/*
 * Draws the menu panel at the right edge over a dimmed picture and carries out its items. Items
 * draws the list and acts on a tap at once, by changing the screen, a setting or the machine;
 * steps that could lose state go through a confirm dialog, whose callback does the work later.
 * Resets are first offered to a replaceable question function, which may take them over.
 * RenderHamburgerMenu draws the panel, then closes the menu on a back press or an outside tap, but
 * only if the menu is still the current screen.
 */
#include "mobilemenu.h"

#include <frontend/tools/setupwizard.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>

#include <base/path.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace mobilemenu {

bool OnlinePlayResetQuestion(const char* title, std::function<void()> command) {
    return QVNetplayUI_TryConfirmResetEndsSession(title, std::move(command));
}

// Never null: the setter puts the default back when given null, so ResetFlow calls it without a
// check.
QVMobileMenuResetQuestion g_resetQuestion = &OnlinePlayResetQuestion;

// Used for the tap on the menu item and again in QuickLoad, once the dialog has been answered.
constexpr const char* kSessionLoadText =
    "A saved state cannot be loaded while an online session is running: the other machine would no "
    "longer match.";

// Runs from the confirm dialog, so the machine is looked up at that moment. Without one it does
// nothing; the success toast appears only if SaveState did not throw.
void QuickSave() {
    IQVUIMachine* m = QVUIGetMachine();
    if (!m)
        return;
    try {
        m->SaveState(QuickSaveStatePath().c_str());
        QVTouchPushFeedback("Saved", "Emulator state saved.", kQVTouchToastSeverity_Success, false, 4000);
    } catch (const std::exception& e) {
        ShowInfoModal("Save Failed", e.what());
    }
}

// Loading one machine's state would leave the other side of an online session behind.
void QuickLoad(QVMobileUIState& state) {
    // The menu has checked this before asking, but a session may have started while the dialog was
    // open.
    if (QVMobileUI_RefuseDuringSession(kSessionLoadText))
        return;
    IQVUIMachine* m = QVUIGetMachine();
    if (!m)
        return;
    try {
        // Only a true result resumes the machine and marks a game as loaded; false leaves both as
        // they were.
        if (m->LoadState(QuickSaveStatePath().c_str())) {
            m->Resume();
            state.gameLoaded = true;
            QVTouchPushFeedback("Loaded", "Emulator state restored.", kQVTouchToastSeverity_Success, false, 4000);
        }
    } catch (const std::exception& e) {
        ShowInfoModal("Load Failed", e.what());
    }
}

// The reset comes before the machine is set running again, so it does not continue from its old
// state. The menu closes even if there is no machine.
void Reset(QVMobileUIState& state, bool cold) {
    IQVUIMachine* m = QVUIGetMachine();
    if (m) {
        if (cold)
            m->ColdReset();
        else
            m->WarmReset();
    }
    QVMobileUI_CloseMenu(state);
    if (m)
        m->Resume();
}

// Online play may take the reset over; otherwise the menu asks.
void ResetFlow(const char* title, const char* text, std::function<void()> command) {
    // The command is passed as a copy here and moved only into the dialog below. Moving it in this
    // call could leave the dialog with an empty function when the question declines.
    if (g_resetQuestion(title, command))
        return;
    ShowConfirmDialog(title, text, std::move(command));
}

ImVec4 Color(QVMobileColor c) { return ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(c)); }

// A full-width item; `label` may carry an id after "##", the recorded name is the shown text.
bool Item(const char* label, QVTouchButtonStyle style = kQVTouchButtonStyle_Plain) {
    const bool tapped = QVTouchButton(label, ImVec2(-1, 56 * QVMobileUI_GetContentScale()), style);
    // Cuts the label at "##", so "Audio: ON##audio" is recorded as "Audio: ON".
    const std::string shown(label, ImGui::FindRenderedTextEnd(label));
    QVUIRecordItemRect(shown.c_str());
    return tapped;
}

void Gap() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void Items(QVUIState& ui, QVMobileUIState& state) {
    IQVUIMachine* m = QVUIGetMachine();
    // Focus goes to the next item, Resume, so keys and controller have a starting point. Doing
    // this on later frames would pull the focus back all the time.
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    if (Item("Resume", kQVTouchButtonStyle_Accent))
        QVMobileUI_CloseMenu(state);
    if (Item("Game Library")) {
        // The library pauses the machine; Disk Drives below only changes the screen.
        if (m)
            m->Pause();
        state.screen = kQVMobileScreen_GameBrowser;
    }
    // Item must stay last: it draws the button, so the two conditions before it decide whether the
    // entry appears at all.
    if (state.gameLoaded && GameBrowser_CurrentEntryNeedsArt() && Item("Save Screenshot as Game Art")) {
        GameBrowser_SetCurrentFrameAsArtAndReport();
    }
    if (Item("Disk Drives"))
        state.screen = kQVMobileScreen_DiskManager;
    // The label shows the state before the tap; the flip is visible when the menu is drawn again.
    if (Item(ui.showVirtualKeyboard ? "Keyboard: ON##keyboard" : "Keyboard: OFF##keyboard")) {
        ui.showVirtualKeyboard = !ui.showVirtualKeyboard;
        QVMobileUI_CloseMenu(state);
        if (m)
            m->Resume();
    }
    if (Item(state.audioMuted ? "Audio: OFF##audio" : "Audio: ON##audio")) {
        // The flag changes even without a machine; the machine is told only if there is one.
        state.audioMuted = !state.audioMuted;
        if (m)
            m->SetAudioMute(state.audioMuted);
    }
    Gap();
    if (Item("Quick Save State"))
        ShowConfirmDialog("Quick Save State", "Overwrite the current quick save with the emulator's state right now?",
                          [] { QuickSave(); });
    // Refused before the file is looked for, so during a session the answer is the same whether or
    // not a quick save exists.
    if (Item("Quick Load State") && !QVMobileUI_RefuseDuringSession(kSessionLoadText)) {
        if (!KQDoesPathExist(QuickSaveStatePath().c_str()))
            ShowInfoModal("No Quick Save", "There is no quick save available to load.");
        else
            ShowConfirmDialog("Quick Load State",
                              "Replace the current emulator state with the quick save?  Any unsaved progress will "
                              "be lost.",
                              [&state] { QuickLoad(state); });
    }
    Gap();
    if (Item("Warm Reset"))
        ResetFlow("Warm Reset", "Reset the emulator without clearing memory?", [&state] { Reset(state, false); });
    if (Item("Cold Reset", kQVTouchButtonStyle_Danger))
        ResetFlow("Cold Reset",
                  "Power-cycle the emulator?  This clears RAM and reboots, just like unplugging the machine.",
                  [&state] { Reset(state, true); });
    Gap();
    if (Item("Settings")) {
        // The return target is filled in before the switch, because Settings can be reached from
        // other places and an old target would lead back to the wrong one.
        QVMobileSettingsReturn& settings = QVMobileUI_SettingsReturn();
        settings.page = 0;
        settings.returnScreen = kQVMobileScreen_Menu;
        settings.returnToNetplayHub = false;
        state.screen = kQVMobileScreen_Settings;
    }
    Gap();
    if (Item("About"))
        state.screen = kQVMobileScreen_About;
    if (Item("First Time Setup"))
        Wiz_Open(ui);
    Gap();
    if (Item("Online \xE2\x80\x94 Browse", kQVTouchButtonStyle_Accent)) {
        QVNetplayUI_OpenBrowser();
        QVMobileUI_CloseMenu(state);
    }
    if (Item("Online \xE2\x80\x94 Host Games")) {
        QVNetplayUI_OpenMyHostedGames();
        QVMobileUI_CloseMenu(state);
    }
    Gap();
    if (Item("Switch to Desktop Mode")) {
        // The mode is set before it is saved and before the style is applied, since neither later
        // call is given the mode. The scale is held to 1 to 4: 0.5 becomes 1 and 5 becomes 4.
        QVUISetMode(kQVUIMode_Desktop);
        QVUISaveMode();
        QVMobileUI_CloseMenu(state);
        QVUIApplyModeStyle(std::clamp(QVUIGetContentScale(), 1.0f, 4.0f));
    }
}

}  // namespace mobilemenu

float QVMobileMenu_PanelWidth(float displayWidth, float scale) {
    // About 65% of the display, within limits that grow with the scale. At scale 1, a display of
    // 360 gives 234, raised to 280; 500 gives 325; 800 gives 520, cut to 400.
    return std::min(400 * scale, std::max(280 * scale, 0.65f * displayWidth));
}

void QVMobileMenu_SetResetQuestion(QVMobileMenuResetQuestion question) {
    mobilemenu::g_resetQuestion = question ? question : &mobilemenu::OnlinePlayResetQuestion;
}

void RenderHamburgerMenu(QVUIState& ui, QVMobileUIState& state, SDL_Window*) {
    using namespace mobilemenu;
    // Read before the items run but acted on only after the panel is finished, when it is known
    // whether an item has changed the screen.
    const bool back = QVMobileUI_BackPressed();
    const float c = QVMobileUI_GetContentScale();
    const QVMobilePalette& pal = QVMobileGetPalette();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, QVMobileColorU32(pal.scrim));

    const QVTouchLayoutInsets& in = state.layout.insets;
    const float width = QVMobileMenu_PanelWidth(display.x, c);
    // The panel ends at the right inset: a display of 800 with an inset of 20 and a width of 400
    // puts its left edge at 380. The outside-tap test below uses the same edge.
    const float left = display.x - (float)in.right - width;
    ImGui::SetNextWindowPos(ImVec2(left, (float)in.top));
    ImGui::SetNextWindowSize(ImVec2(width, display.y - (float)in.top - (float)in.bottom));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                        ImGuiWindowFlags_NoSavedSettings;
    // Declared outside the block because the tap is handled after End.
    bool header = false;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, Color(pal.background));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    if (ImGui::Begin("##MobileMenu", nullptr, kFlags)) {
        const float top = ImGui::GetCursorPosY();
        header = QVTouchButton("<##menuback", ImVec2(56 * c, 56 * c), kQVTouchButtonStyle_TextOnly);
        QVUIRecordItemRect("<##menu");
        ImGui::SameLine();
        ImGui::SetCursorPosY(top + (56 * c - ImGui::GetTextLineHeight()) / 2);
        ImGui::PushStyleColor(ImGuiCol_Text, Color(pal.titleText));
        ImGui::TextUnformatted("Quelvan");
        ImGui::PopStyleColor();
        ImGui::SetCursorPosY(top + 56 * c);
        ImGui::Separator();
        ImGui::Spacing();
        // A clear child background lets the panel's own colour show through. The items sit in a
        // child of their own so that they scroll while the header stays put.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        if (ImGui::BeginChild("##MobileMenuItems", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar)) {
            QVTouchDragScroll();
            Items(ui, state);
            QVTouchEndDragScroll();
        }
        // EndChild is called whatever BeginChild returned, as ImGui requires; the same goes for
        // End below.
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();

    // An item has already led elsewhere in this frame, so a back press or tap must not close the
    // menu on top of that.
    if (state.screen != kQVMobileScreen_Menu)
        return;
    if (header || back) {
        QVMobileUI_CloseMenu(state);
        return;
    }
    // A tap on the dimmed picture; not while a dialog (drawn over the picture) takes the taps.
    const ImGuiIO& io = ImGui::GetIO();
    // Counts only taps left of the panel: with the edge at 380, x = 379 closes the menu and x =
    // 380 does not.
    if (io.MouseClicked[ImGuiMouseButton_Left] && io.MousePos.x < left && !QVMobileUI_IsInfoModalOpen() &&
        !QVMobileUI_IsConfirmDialogOpen())
        QVMobileUI_CloseMenu(state);
}
