#include <frontend/ui/uiwidgets.h>

#include <imgui.h>
#include <imgui_internal.h>

void QVUISeparatorText(const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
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
