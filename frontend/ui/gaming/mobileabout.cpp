/*
 * Draws the About screen, the first-run screen and the floating "Load Game" card from small shared
 * helpers that place text and buttons and then record them under their label. The render functions
 * run once per frame and keep nothing between frames: a tap writes the next screen into the shared
 * mobile state, sets a flag in the UI state or opens the file browser, and the effect shows
 * afterwards. The two full screens share one window setup inside the safe-area insets; the card
 * sizes its own window from the measured hint text.
 */
#include "mobileabout.h"

#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace mobileabout {

// No background here, because BeginScreen has already filled the whole display, including the
// inset strips that the window leaves uncovered.
constexpr ImGuiWindowFlags kScreenFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;

ImVec4 Colour(QVMobileColor c) { return ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(c)); }

// The palette's background over the whole display, then a window covering the display inside the
// safe-area insets.
bool BeginScreen(const char* id, const QVMobileUIState& state) {
    // The fill goes to the background draw list, so it lies behind the windows and reaches under
    // the insets. With a display of 800 by 600 and insets of 20 left and 30 top, the window starts
    // at (20, 30) and is 780 by 570. Callers must call ImGui::End() whatever this returns, as
    // ImGui requires for Begin.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display,
                                                  QVMobileColorU32(QVMobileGetPalette().background));
    const QVTouchLayoutInsets& in = state.layout.insets;
    ImGui::SetNextWindowPos(ImVec2((float)in.left, (float)in.top));
    ImGui::SetNextWindowSize(ImVec2(display.x - (float)in.left - (float)in.right,
                                    display.y - (float)in.top - (float)in.bottom));
    return ImGui::Begin(id, nullptr, kScreenFlags);
}

// Measures with the window's current font scale, so a caller sets the scale first. Text 100 wide
// in a space of 400 moves right by 150; text wider than the space gets an offset of 0 and starts
// at the left edge instead of running off to the left.
void Centred(const char* text, QVMobileColor colour) {
    const float width = ImGui::CalcTextSize(text).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, Colour(colour));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    QVUIRecordItemRect(text);
}

// Breaks lines only if the caller has pushed a wrap position; otherwise just the text's own
// newlines count.
void Paragraph(const char* text, QVMobileColor colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, Colour(colour));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    QVUIRecordItemRect(text);
}

void Spacer(float h) { ImGui::Dummy(ImVec2(0, h)); }

// The result is held while the rectangle is recorded, so the recording happens on frames without a
// press too and comes right after the button.
bool Button(const char* label, const ImVec2& size, QVTouchButtonStyle style) {
    const bool pressed = QVTouchButton(label, size, style);
    QVUIRecordItemRect(label);
    return pressed;
}

}  // namespace mobileabout

bool QVMobileScreenBackPressed() {
    const ImGuiIO& io = ImGui::GetIO();
    // A down duration of exactly 0 holds only on the first frame of a press, so holding the button
    // does not go back again and again. The key checks below pass false for repeat for the same
    // reason.
    const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
    // Keyboard navigation maps Escape onto the same input: that one counts as a key.
    const bool pad = io.NavInputs[ImGuiNavInput_Cancel] > 0 && io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f &&
                     !ImGui::IsKeyDown(escape);
    if (pad)
        return true;
    // While a widget is active, such as a text field being edited, these keys belong to it, and
    // Backspace must delete a character rather than leave the screen.
    return !ImGui::IsAnyItemActive() &&
           (ImGui::IsKeyPressed(escape, false) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false));
}

// The argument is unsigned, so a negative value passed in turns into a large one and also takes
// the fallback instead of indexing before the array.
const char* QVMobileAbout_PresetName(unsigned preset) {
    static constexpr const char* kNames[] = {"Efficient", "Balanced", "Quality", "Custom"};
    return preset < 4 ? kNames[preset] : "Balanced";
}

void RenderMobileAbout(QVUIState& ui, QVMobileUIState& state, SDL_Window*) {
    using namespace mobileabout;
    // Tested before any window is begun, so this early return leaves no Begin without its End.
    if (QVMobileScreenBackPressed()) {
        state.screen = kQVMobileScreen_Menu;
        return;
    }
    const QVMobilePalette& pal = QVMobileGetPalette();
    const float s = QVMobileUI_GetContentScale();
    if (BeginScreen("##MobileAbout", state)) {
        Spacer(24 * s);
        // The scale stays with the window until it is set again, so it goes back to 1 before the
        // smaller lines are measured and drawn.
        ImGui::SetWindowFontScale(2.2f);
        Centred("Quelvan", pal.titleText);
        ImGui::SetWindowFontScale(1.0f);
        Spacer(4 * s);
        Centred("Atari 800/XL/5200 Emulator", pal.text);
        Spacer(6 * s);
        Centred("SDL2 + Dear ImGui cross-platform frontend", pal.textMuted);
        Spacer(24 * s);
        ImGui::Separator();
        Spacer(16 * s);

        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        // Keeps room under the scrolling credits for what follows them: a 48 button, an 8 gap and
        // a 56 button, plus the three item spacings between. With s = 1, spacing 4 and 600 left,
        // the child gets 600 - 140 = 460; the rows below use 124, which leaves 16 spare.
        const float creditsH = ImGui::GetContentRegionAvail().y - (56 * s + 56 * s + 16 * s + 3 * spacing);
        ImGui::BeginChild("AboutCredits", ImVec2(0, creditsH), false);
        QVTouchDragScroll();
        // The wrap position is an x inside the child window and keeps a right margin of 16 units.
        // It is popped, and drag scrolling ended, before EndChild, since both belong to the child.
        ImGui::PushTextWrapPos(ImGui::GetContentRegionAvail().x - 16 * s);
        Paragraph("Quelvan emulates the Atari 800, 800XL and 5200 with cycle-exact timing, and runs them in a "
                  "front end built on SDL2 and Dear ImGui, with a desktop mode and this Gaming Mode for game "
                  "controllers and touch screens.",
                  pal.text);
        Spacer(12 * s);
        Paragraph("The emulation core is cycle-accurate and identical across platforms \xE2\x80\x94 only the UI, "
                  "display, audio and input layers are platform-specific.",
                  pal.text);
        Spacer(12 * s);
        Paragraph("Quelvan is its authors' own work, written from the machines' documentation. It is distributed "
                  "under the terms of the licence that comes with its source code; the components below keep "
                  "their own licences.",
                  pal.text);
        Spacer(8 * s);
        Paragraph("This build: Linux (x86-64), SDL2 window and input, OpenGL 3.3 display.", pal.accent);
        Spacer(4 * s);
        // The longest preset name gives a line of 65 characters, well within the buffer; snprintf
        // would cut a longer one short.
        char preset[128];
        snprintf(preset, sizeof preset, "Performance preset: %s (change in Settings > Performance).",
                 QVMobileAbout_PresetName(state.performancePreset));
        Paragraph(preset, pal.textMuted);
        Spacer(12 * s);
        Paragraph("Open-source components:\n"
                  "  SDL2 (zlib license)\n"
                  "  Dear ImGui (MIT license)\n"
                  "  Roboto font (Apache License 2.0)\n"
                  "  Fira Mono / Fira Code fonts (SIL Open Font License)",
                  pal.text);
        ImGui::PopTextWrapPos();
        QVTouchEndDragScroll();
        ImGui::EndChild();

        if (Button("Debug Log", ImVec2(-1, 48 * s), kQVTouchButtonStyle_Plain))
            ui.showDebugLog = true;
        Spacer(8 * s);
        // Changes only the screen value; this frame still finishes drawing About and reaches End.
        if (Button("Close", ImVec2(-1, 56 * s), kQVTouchButtonStyle_Accent))
            state.screen = kQVMobileScreen_Menu;
    }
    ImGui::End();
}

// Has no check for a back press, so within this function the two buttons are the ways on.
void RenderFirstRunWizard(QVUIState&, QVMobileUIState& state, SDL_Window*) {
    using namespace mobileabout;
    const QVMobilePalette& pal = QVMobileGetPalette();
    const float s = QVMobileUI_GetContentScale();
    if (BeginScreen("##FirstRun", state)) {
        // Centres a block counted as 360 units high, but never starts less than 40 units down.
        // With s = 1, 800 of free height gives 220; 400 would give 20, so 40 is used.
        Spacer(std::max(40 * s, (ImGui::GetContentRegionAvail().y - 360 * s) * 0.5f));
        ImGui::SetWindowFontScale(2.0f);
        Centred("Quelvan", pal.titleText);
        ImGui::SetWindowFontScale(1.0f);
        ImGui::Spacing();
        Centred("Atari 800/XL/5200 Emulator", pal.textMuted);
        Spacer(24 * s);

        static constexpr char kText[] = "To get started, select a folder containing Atari ROM firmware,\nor skip and "
                                        "use the built-in replacement kernel.";
        const float width = ImGui::GetContentRegionAvail().x;
        // The text column takes 85% of the width: for 400 it is 340 wide and starts 30 in. The
        // wrap position is measured from the window's edge, like the cursor, hence x + column and
        // not column alone.
        const float column = width * 0.85f;
        const float x = ImGui::GetCursorPosX() + (width - column) * 0.5f;
        ImGui::SetCursorPosX(x);
        ImGui::PushTextWrapPos(x + column);
        Paragraph(kText, pal.text);
        ImGui::PopTextWrapPos();

        // Read after the paragraph, when the cursor is back at the left margin and no longer at
        // the column's x. ImGui returns there after each item, so the same value is set again for
        // the second button.
        const float buttonX = ImGui::GetCursorPosX() + std::max(0.0f, (width - 260 * s) * 0.5f);
        Spacer(32 * s);
        ImGui::SetCursorPosX(buttonX);
        if (Button("Select ROM Folder", ImVec2(260 * s, 56 * s), kQVTouchButtonStyle_Accent)) {
            QVFileBrowser_OpenROMFolder(state);
            // Runs as soon as the browser has been asked to open, without waiting to learn whether
            // a folder was picked.
            SetFirstRunComplete();
        }
        Spacer(12 * s);
        ImGui::SetCursorPosX(buttonX);
        if (Button("Skip - Use Built-in Kernel", ImVec2(260 * s, 56 * s), kQVTouchButtonStyle_Plain)) {
            state.screen = kQVMobileScreen_Game;
            SetFirstRunComplete();
        }
    }
    ImGui::End();
}

void RenderLoadGamePrompt(QVUIState&, QVMobileUIState& state) {
    using namespace mobileabout;
    const QVMobilePalette& pal = QVMobileGetPalette();
    const float s = QVMobileUI_GetContentScale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const char* hint =
        state.showHamburgerMenu ? "or tap the menu icon for more options" : "press ESC or click Menu for more options";
    const float pad = 18 * s;
    // The card is never narrower than its 220 button plus padding, even if that exceeds the
    // display.
    const float least = 220 * s + 2 * pad;
    const float tw = ImGui::CalcTextSize(hint).x;
    // Fits the hint if the display allows it. With s = 1 and a display of 400, a hint of 300 gives
    // 336; one of 450 is held to 368 and wraps at 332. On a display of 200 the minimum of 256
    // wins.
    const float w = std::max(least, std::min(display.x - 32 * s, std::max(tw + 2 * pad, least)));
    const float wrap = std::max(40 * s, w - 2 * pad);
    // The height is measured before the window exists because the window's fixed size depends on
    // it.
    const float th = ImGui::CalcTextSize(hint, nullptr, false, wrap).y;

    ImGui::SetNextWindowPos(ImVec2((display.x - w) * 0.5f, (float)state.layout.insets.top + 56 * s + 16 * s));
    ImGui::SetNextWindowSize(ImVec2(w, 28 * s + 52 * s + 6 * s + th + 4 * s));
    ImGuiStyle& style = ImGui::GetStyle();
    // The style is changed in place, not pushed, so the old values are kept and put back after
    // End. A return added in between would leave the rounding and border changed for later
    // windows.
    const float savedRounding = style.WindowRounding, savedBorder = style.WindowBorderSize;
    style.WindowRounding = 16 * s;
    style.WindowBorderSize = 2 * s;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, Colour(pal.sheetBottom));
    ImGui::PushStyleColor(ImGuiCol_Border, Colour(pal.sheetBorder));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##LoadPrompt", nullptr, kFlags)) {
        ImGui::SetCursorPos(ImVec2((w - 220 * s) * 0.5f, 14 * s));
        if (Button("Load Game", ImVec2(220 * s, 52 * s), kQVTouchButtonStyle_Accent)) {
            QVFileBrowser_OpenForGame(state);
        }
        Spacer(6 * s);
        ImGui::PushStyleColor(ImGuiCol_Text, Colour(pal.textMuted));
        // One line, with a unit of tolerance for rounding, is centred by its measured width. A
        // longer hint wraps at the same width used to measure th, so it fills the height reserved
        // for it.
        if (th <= ImGui::GetTextLineHeight() + 1) {
            ImGui::SetCursorPosX((w - tw) * 0.5f);
            ImGui::TextUnformatted(hint);
        } else {
            ImGui::SetCursorPosX(pad);
            ImGui::PushTextWrapPos(pad + wrap);
            ImGui::TextUnformatted(hint);
            ImGui::PopTextWrapPos();
        }
        QVUIRecordItemRect(hint);
        ImGui::PopStyleColor();
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    style.WindowRounding = savedRounding;
    style.WindowBorderSize = savedBorder;
}
