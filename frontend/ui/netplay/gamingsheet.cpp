/*
 * Supplies the frame the online play sheets are built in: begin with header, footer row, end with
 * close action. A caller draws and calls EndGamingSheet only after BeginGamingSheet returned true;
 * on false there is nothing left to end.
 */
#include <frontend/ui/netplay/gamingsheet.h>

#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <imgui.h>

namespace QVNetplayUI {

// With a width of 320, a gap of 10 and three buttons, each gets (320 - 20) / 3 = 100. The early
// return also keeps a count of 0 from dividing by zero.
float SheetButtonWidth(float width, int count, float gap) {
    if (count <= 1)
        return width;
    return (width - (float)(count - 1) * gap) / (float)count;
}

bool BeginGamingSheet(const char* title, bool* open, void (*back)(), const char* headerTitle) {
    *open = true;
    if (!BeginSheet(title, open, ImVec2(Dp(480), Dp(520)), ImVec2(0, 0)))
        return false;
    // A true result means back was taken. The action then runs while the sheet is still begun, and
    // the sheet is ended here because the caller will not do it.
    if (!ScreenHeader(headerTitle ? headerTitle : title))
        return true;
    if (back)
        back();
    EndSheet();
    return false;
}

void EndGamingSheet(bool open, void (*onClose)()) {
    if (!open && onClose)
        onClose();
    EndSheet();
}

int SheetFooter(const SheetButton* buttons, int count) {
    ImGui::Separator();
    ImGui::Spacing();
    const float gap = Dp(kSheetButtonGapDp);
    const float width = SheetButtonWidth(ImGui::GetContentRegionAvail().x, count, gap);
    int pressed = -1;
    for (int i = 0; i < count; ++i) {
        if (i)
            ImGui::SameLine(0, gap);
        ImGui::BeginDisabled(buttons[i].disabled);
        if (QVTouchButton(buttons[i].label, ImVec2(width, Dp(kSheetButtonDp)), buttons[i].style))
            pressed = i;
        ImGui::EndDisabled();
    }
    return pressed;
}

void SheetDot(const ImVec4& color) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + h * 0.5f, at.y + h * 0.5f), h * 0.3f,
                                                ImGui::ColorConvertFloat4ToU32(color));
    // Drawing into the draw list does not move the cursor; this empty item reserves the square, so
    // a following SameLine lands beside the dot.
    ImGui::Dummy(ImVec2(h, h));
}

void SheetBack() { Back(); }

}  // namespace QVNetplayUI
