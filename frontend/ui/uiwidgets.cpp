/*
 * Thin wrappers over Dear ImGui's current window and input state, called while a frame is being
 * built; only the rectangle printer keeps state between calls.
 */
#include <frontend/ui/uiwidgets.h>

#include <cstdio>
#include <map>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

void QVUISeparatorText(const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Leaves out a "##" suffix, as the drawing below does, so the rule starts after the visible
    // text.
    const ImVec2 textSize = ImGui::CalcTextSize(label, nullptr, true);
    const float lineY = pos.y + textSize.y * 0.5f;
    const float right = pos.x + ImGui::GetContentRegionAvail().x;
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
    const float gap = style.ItemSpacing.x;
    ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
    const float textRight = pos.x + textSize.x + gap;
    if (textRight < right)
        draw->AddLine(ImVec2(textRight, lineY), ImVec2(right, lineY), colour);
}

void QVUISetItemTooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

void QVUIPrintItemRectWhenMoved(const char* label, float x0, float y0, float x1, float y1) {
    static std::map<std::string, std::string> seen;
    char rect[64];
    snprintf(rect, sizeof rect, "%d %d %d %d", (int)x0, (int)y0, (int)x1, (int)y1);
    // A new label starts empty, which matches no rectangle, so its first call prints. Items at
    // different places sharing a label would print on every call.
    std::string& last = seen[label];
    if (last != rect) {
        last = rect;
        printf("item: %s %s\n", label, rect);
    }
}

bool QVUIIsScancodePressed(int scancode, bool repeat) {
    // The bound comes from the array that the scancode indexes; anything outside it counts as not
    // pressed.
    constexpr int kKeys = (int)(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]));
    return scancode >= 0 && scancode < kKeys && ImGui::IsKeyPressed(scancode, repeat);
}
