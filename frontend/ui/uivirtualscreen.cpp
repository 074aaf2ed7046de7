/*
 * Draws a text screen in place of the emulated display while the simulator has a virtual screen
 * handler that is not in pass-through. It hooks into the UI's per-frame callback and runs after
 * whatever callback was there before. In each frame it turns a pending bell into a short flash,
 * draws the character cells and cursor in a scrolling child, and offers an input line whose text
 * goes to the handler. The typed line, the end of the flash and whether the window was shown last
 * frame persist between frames.
 */
#include <frontend/ui/uivirtualscreen.h>

#include <frontend/ui/uifonts.h>
#include <frontend/ui/uimain.h>
#include <machine/simulator.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace uivirtualscreen {

constexpr double kBellFlashSeconds = 0.15;

struct ViewState {
    char mLine[256] = {};
    double mBellUntil = 0;
    bool mbWasShown = false;
};

ViewState& State() {
    static ViewState state;
    return state;
}

// The callback that was installed before this one; it stays null if there was none.
void (*g_previousAfterWindows)(QVSimulator*, QVUIState&) = nullptr;

void DrawScreen(IQVVirtualScreenHandler& screen, ImFont* font) {
    uint32 width = 0, height = 0;
    const uint8* data = nullptr;
    screen.GetScreen(width, height, data);
    if (!data)
        return;
    ImGui::PushFont(font);
    // One letter's width serves as the cell width. Rows are drawn as whole strings, so text and
    // cells line up only in a monospaced font.
    const float cw = ImGui::CalcTextSize("M").x;
    const float ch = ImGui::GetTextLineHeight();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 fg = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 bg = ImGui::GetColorU32(ImGuiCol_WindowBg);
    // A row is split into two strings of equal length, with a space wherever the other has the
    // glyph. The bytes 0x41 0xC2 give "A " and " B", so two text calls draw a row in two colours.
    std::string normal(width, ' '), inverse(width, ' ');
    for (uint32 y = 0; y < height; ++y) {
        const uint8* row = data + (size_t)y * width;
        const float top = origin.y + ch * (float)y;
        bool anyInverse = false;
        for (uint32 x = 0; x < width; ++x) {
            const char g = QVUIVirtualScreenGlyph(row[x]);
            if (row[x] & 0x80) {
                normal[x] = ' ';
                inverse[x] = g;
                anyInverse = true;
                // The block goes in before the row's text, so the inverse glyph lands on top of
                // it.
                dl->AddRectFilled(ImVec2(origin.x + cw * (float)x, top), ImVec2(origin.x + cw * (float)(x + 1), top + ch),
                                  fg);
            } else {
                normal[x] = g;
                inverse[x] = ' ';
            }
        }
        dl->AddText(ImVec2(origin.x, top), fg, normal.data(), normal.data() + width);
        if (anyInverse)
            dl->AddText(ImVec2(origin.x, top), bg, inverse.data(), inverse.data() + width);
    }
    uint32 cx = 0, cy = 0;
    // A cursor outside the screen is not drawn. The colour is partly transparent, so the character
    // under it stays readable.
    if (screen.GetCursorInfo(cx, cy) && cx < width && cy < height) {
        const ImVec2 a(origin.x + cw * (float)cx, origin.y + ch * (float)cy);
        dl->AddRectFilled(a, ImVec2(a.x + cw, a.y + ch), ImGui::GetColorU32(ImGuiCol_PlotHistogram, 0.7f));
    }
    // The result is dropped, since the cursor is drawn anew in each frame anyway.
    screen.CheckForCursorChange();
    // Drawing through the draw list takes up no layout space. This item claims the full size,
    // which gives the child window its scroll range.
    ImGui::Dummy(ImVec2(cw * (float)width, ch * (float)height));
    ImGui::PopFont();
}

void DrawInput(IQVVirtualScreenHandler& screen, bool justShown) {
    ViewState& st = State();
    bool shift = screen.GetShiftLockState();
    bool control = screen.GetControlLockState();
    const bool ready = screen.IsReadyForInput();
    ImGui::TextUnformatted("Input:");
    ImGui::SameLine();
    ImGui::BeginDisabled(!ready);
    // A negative width leaves that much room at the right edge, here for the two lock boxes.
    ImGui::SetNextItemWidth(-ImGui::GetFontSize() * 16.0f);
    // Focus returns to the line when the window appears and whenever input is wanted and nothing
    // else is active, so the user can type line after line without clicking.
    if (justShown || (ready && !ImGui::IsAnyItemActive()))
        ImGui::SetKeyboardFocusHere();
    if (ImGui::InputText("##line", st.mLine, sizeof st.mLine, ImGuiInputTextFlags_EnterReturnsTrue) && ready) {
        screen.PushLine(QVUIVirtualScreenLine(st.mLine, shift, control).c_str());
        st.mLine[0] = 0;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    bool changed = ImGui::Checkbox("Shift lock", &shift);
    ImGui::SameLine();
    changed |= ImGui::Checkbox("Control lock", &control);
    // Control wins over shift, so the two are never set together: with shift on, ticking control
    // sends false, true.
    if (changed)
        screen.SetShiftControlLockState(shift && !control, control);
}

void AfterWindows(QVSimulator* sim, QVUIState& state) {
    if (g_previousAfterWindows)
        g_previousAfterWindows(sim, state);
    ViewState& st = State();
    IQVVirtualScreenHandler* screen = sim ? sim->GetVirtualScreenHandler() : nullptr;
    // Pass-through: the emulated display is what the user should see.
    if (!screen || screen->IsPassThroughEnabled()) {
        // Forgetting the shown state makes the next appearance take the keyboard focus again.
        st.mbWasShown = false;
        return;
    }
    const double now = ImGui::GetTime();
    if (screen->CheckForBell())
        st.mBellUntil = now + kBellFlashSeconds;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    // Kept in a variable so that the push and the pop of the colour agree. A new bell during a
    // flash moves its end to 0.15 seconds from then.
    const bool flash = now < st.mBellUntil;
    if (flash)
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.55f, 0.15f, 0.15f, 1.0f));
    const bool justShown = !st.mbWasShown;
    st.mbWasShown = true;
    if (ImGui::Begin("Virtual Text Screen", nullptr,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus)) {
        // It stands in for the display: the shell's other windows stay in front of it.
        ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
        // Height kept free below the screen for the input row.
        const float inputHeight = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
        if (ImGui::BeginChild("##screen", ImVec2(0, -inputHeight), false, ImGuiWindowFlags_HorizontalScrollbar))
            DrawScreen(*screen, QVUIGetFontMono() ? QVUIGetFontMono() : ImGui::GetFont());
        ImGui::EndChild();
        DrawInput(*screen, justShown);
    }
    ImGui::End();
    if (flash)
        ImGui::PopStyleColor();
}

}  // namespace uivirtualscreen

// Characters outside printable ASCII are dropped, including the bytes of a UTF-8 letter. The locks
// touch lower-case letters only: "a" (0x61) becomes 0x01 with control and "A" (0x41) with shift.
// Control codes run from 1 to 26, so no null can cut the line short.
std::string QVUIVirtualScreenLine(const char* typed, bool shiftLock, bool controlLock) {
    std::string line;
    for (const char* p = typed; *p; ++p) {
        uint8 c = (uint8)*p;
        if (c < 0x20 || c > 0x7E)
            continue;
        if (c >= 'a' && c <= 'z') {
            if (controlLock)
                c &= 0x1F;
            else if (shiftLock)
                c &= 0xDF;
        }
        line += (char)c;
    }
    return line;
}

// The top bit marks inverse video and is removed first: 0xC1 gives "A", while 0x9B becomes 0x1B
// and shows as a dot.
char QVUIVirtualScreenGlyph(uint8 c) {
    c &= 0x7F;
    return c >= 0x20 && c <= 0x7E ? (char)c : '.';
}

void QVUIInstallVirtualScreenWindow() {
    QVUIFrameHooks& hooks = QVUIGetFrameHooks();
    // A second call must not store this callback as its own predecessor, or it would call itself
    // without end.
    if (hooks.mpAfterWindows != uivirtualscreen::AfterWindows) {
        uivirtualscreen::g_previousAfterWindows = hooks.mpAfterWindows;
        hooks.mpAfterWindows = uivirtualscreen::AfterWindows;
    }
}
