/*
 * Draws a filterable two-column table of configuration variables and edits one of them inside its
 * value cell. BuildList gathers the variables and the unclaimed stored values afresh for each
 * drawn frame, the filter drops rows by name, and a remaining row goes to RenderValue, or to
 * RenderEditor when its variable is the one being edited. StartEdit and EndEdit switch a single
 * shared edit state, so starting a second edit replaces the first. The editors keep their working
 * copy in that state between frames. Closing with Escape or the Close button also ends the edit,
 * while the filter text stays.
 */
#include <frontend/ui/devices/advancedconfig.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <core/configvar.h>

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace advancedconfig {

// A table row for one frame. The name is borrowed from the variable or from the list of undefined
// names, so an entry must not be kept beyond the frame that built it.
struct VarEntry {
    const char* mpName;
    QVConfigVar* mpVar;  // null: a stored value that no variable claims
};

char filterBuf[128] = {};
// mpVar counts only while mbActive is set: EndEdit clears the flag and leaves the pointer behind.
QVUIAdvancedEditState g_advEditState;
// True from StartEdit until the editor has been drawn once, so the text field takes the keyboard
// focus a single time and not in every frame.
bool g_editJustStarted = false;

// Whether the name contains the filter, ignoring letter case.
bool MatchesFilter(const char* name, const char* filter) {
    if (!*filter)
        return true;
    const size_t n = strlen(filter);
    // Tries the filter at each start position. For the name "ui.Scale" and the filter "sca", the
    // match begins at the 'S' and i reaches 3, which is n. The test of p[i] stops the comparison
    // at the end of the name, and the unsigned char casts are needed because tolower is undefined
    // for negative values other than EOF.
    for (const char* p = name; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && tolower((unsigned char)p[i]) == tolower((unsigned char)filter[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

// Loads the variable's current value into the shared state. The text is cut to the 255 bytes that
// fit; a bool is also copied to mbBool, because the checkbox needs an address to work on.
void StartEdit(QVConfigVar* var) {
    g_advEditState.mpVar = var;
    g_advEditState.mbActive = true;
    DevCopyText(g_advEditState.mText, sizeof g_advEditState.mText, var->ToString().c_str());
    if (var->GetVarType() == kQVConfigVarType_Bool)
        g_advEditState.mbBool = static_cast<QVConfigVarBool*>(var)->mValue;
    g_editJustStarted = true;
}

void EndEdit() { g_advEditState.mbActive = false; }

bool EscapePressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)); }

// Reads RRGGBB in hexadecimal with or without a leading '#'. "#12ABCD" gives 0x12ABCD, longer
// input keeps its low 24 bits, and text that is not hexadecimal gives 0, which is black.
uint32 ParseColour(const char* text) {
    if (*text == '#')
        ++text;
    return (uint32)strtoul(text, nullptr, 16) & 0xFFFFFF;
}

// Draws the editor that suits the variable's type. Colour and float changes reach the variable at
// once, so ending such an edit does not bring the old value back; the text field assigns only on
// Enter.
void RenderEditor(QVConfigVar* var, bool windowAppearing) {
    QVUIAdvancedEditState& e = g_advEditState;
    switch (var->GetVarType()) {
        case kQVConfigVarType_RGBColor: {
            const uint32 c = ParseColour(e.mText);
            float rgb[3] = {(float)((c >> 16) & 0xFF) / 255.0f, (float)((c >> 8) & 0xFF) / 255.0f,
                            (float)(c & 0xFF) / 255.0f};
            if (ImGui::ColorEdit3("##editcolor", rgb, ImGuiColorEditFlags_NoInputs)) {
                // Adding 0.5 rounds to the nearest step. Without it a channel that comes back from
                // the float as 127.99 would be cut to 127 instead of staying 128.
                const uint32 value = ((uint32)(rgb[0] * 255.0f + 0.5f) << 16) | ((uint32)(rgb[1] * 255.0f + 0.5f) << 8) |
                                     (uint32)(rgb[2] * 255.0f + 0.5f);
                // The next frame parses the colour from this text again, so it has to follow the
                // picker.
                snprintf(e.mText, sizeof e.mText, "%06X", value);
                *static_cast<QVConfigVarRGBColor*>(var) = value;
            }
            QVUIDevRecordItem("##editcolor");
            if (EscapePressed())
                EndEdit();
            break;
        }
        case kQVConfigVarType_Float: {
            float value = (float)atof(e.mText);
            // Equal minimum and maximum (0 and 0) mean no limits to ImGui; dragging changes the
            // value by 0.001 per pixel.
            if (ImGui::DragFloat("##editfloat", &value, 0.001f, 0.0f, 0.0f, "%.4f")) {
                snprintf(e.mText, sizeof e.mText, "%.4f", value);
                *static_cast<QVConfigVarFloat*>(var) = value;
            }
            QVUIDevRecordItem("##editfloat");
            if (EscapePressed() || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)))
                EndEdit();
            break;
        }
        case kQVConfigVarType_Bool:
            if (ImGui::Checkbox("##editbool", &e.mbBool)) {
                *static_cast<QVConfigVarBool*>(var) = e.mbBool;
                // One click settles a bool, so the edit ends with it.
                EndEdit();
            }
            QVUIDevRecordItem("##editbool");
            if (EscapePressed())
                EndEdit();
            break;
        default: {
            // The focus request applies to the next widget, so it has to come before InputText.
            if (windowAppearing || g_editJustStarted)
                ImGui::SetKeyboardFocusHere();
            ImGui::SetNextItemWidth(-1);
            if (ImGui::InputText("##editval", e.mText, sizeof e.mText,
                                 ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue)) {
                // A rejected text keeps the edit open.
                if (var->FromString(e.mText))
                    EndEdit();
            }
            QVUIDevRecordItem("##editval");
            if (!ImGui::IsItemActive() && EscapePressed())
                EndEdit();
            break;
        }
    }
    // Cleared for every type, including those that never read it, so it cannot leak into a later
    // text edit.
    g_editJustStarted = false;
}

// Draws the value cell of a row that is not being edited. Both kinds of row have a context menu:
// "Unset" for an unclaimed value, "Edit" and "Reset to Default" for a variable.
void RenderValue(const VarEntry& entry) {
    if (!entry.mpVar) {
        ImGui::TextDisabled("<unknown cvar>");
        QVUIDevRecordItem(entry.mpName);
        if (ImGui::BeginPopupContextItem("UndefinedCtx")) {
            const bool unset = ImGui::MenuItem("Unset");
            QVUIDevRecordItem("Unset");
            if (unset)
                QVUnsetUndefinedConfigVar(entry.mpName);
            ImGui::EndPopup();
        }
        return;
    }
    QVConfigVar* var = entry.mpVar;
    if (var->GetVarType() == kQVConfigVarType_RGBColor) {
        const uint32 c = static_cast<QVConfigVarRGBColor*>(var)->mValue;
        ImGui::ColorButton("##swatch",
                           ImVec4((float)((c >> 16) & 0xFF) / 255.0f, (float)((c >> 8) & 0xFF) / 255.0f,
                                  (float)(c & 0xFF) / 255.0f, 1.0f),
                           ImGuiColorEditFlags_NoPicker | ImGuiColorEditFlags_NoTooltip, ImVec2(16, 16));
        ImGui::SameLine();
    }
    ImGui::TextUnformatted(var->ToString().c_str());
    QVUIDevRecordItem(entry.mpName);
    // The caller has already chosen this view for the row, so the editor first shows in the next
    // frame.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0))
        StartEdit(var);
    if (ImGui::BeginPopupContextItem("VarCtx")) {
        const bool edit = ImGui::MenuItem("Edit");
        QVUIDevRecordItem("Edit");
        const bool reset = ImGui::MenuItem("Reset to Default");
        QVUIDevRecordItem("Reset to Default");
        if (edit)
            StartEdit(var);
        if (reset)
            var->Unset();
        ImGui::EndPopup();
    }
}

// Joins both sources into one list. It is rebuilt rather than cached, so a value that was unset or
// newly defined shows up correctly on the next frame.
std::vector<VarEntry> BuildList() {
    std::vector<VarEntry> list;
    QVConfigVar** vars = nullptr;
    size_t count = 0;
    QVGetConfigVars(vars, count);
    for (size_t i = 0; i < count; ++i)
        list.push_back({vars[i]->mpName, vars[i]});
    const KQStringA* names = nullptr;
    QVGetUndefinedConfigVars(names, count);
    for (size_t i = 0; i < count; ++i)
        list.push_back({names[i].c_str(), nullptr});
    // strcmp orders by byte value, so upper-case names come before lower-case ones: "Zoom" sorts
    // ahead of "audio".
    std::sort(list.begin(), list.end(), [](const VarEntry& a, const VarEntry& b) { return strcmp(a.mpName, b.mpName) < 0; });
    return list;
}

}  // namespace advancedconfig

QVUIAdvancedEditState& QVUIGetAdvancedEditState() { return advancedconfig::g_advEditState; }

char* QVUIGetAdvancedFilter() { return advancedconfig::filterBuf; }

void QVUIRenderAdvancedConfig(QVUIState& state) {
    using namespace advancedconfig;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(650, 500), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin("Advanced Configuration", &state.showAdvancedConfig, ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui wants End after Begin even when Begin returns false for a collapsed window.
        ImGui::End();
        return;
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && EscapePressed()) {
        state.showAdvancedConfig = false;
        EndEdit();
        ImGui::End();
        return;
    }
    // Asked here because the scrolling table opens a child window of its own, and the question
    // would then be about that child.
    const bool appearing = ImGui::IsWindowAppearing();

    const std::vector<VarEntry> list = BuildList();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##filter", "Filter variables...", filterBuf, sizeof filterBuf);
    QVUIDevRecordItem("##filter");
    ImGui::Separator();

    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInner |
                                  ImGuiTableFlags_BordersOuter | ImGuiTableFlags_SizingStretchProp |
                                  ImGuiTableFlags_ScrollY;
    // The 40 pixels held back leave room below the table for the Close button.
    if (ImGui::BeginTable("ConfigVars", 2, flags, ImVec2(-1, ImGui::GetContentRegionAvail().y - 40))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 0.55f);
        ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 0.45f);
        ImGui::TableHeadersRow();
        for (const VarEntry& entry : list) {
            if (!MatchesFilter(entry.mpName, filterBuf))
                continue;
            // The rows reuse the same widget and popup labels, such as "VarCtx"; the name on the
            // ID stack keeps them apart.
            ImGui::PushID(entry.mpName);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            // Variables with mbSet show in yellow, so they stand out from those without it.
            if (entry.mpVar && entry.mpVar->mbSet)
                ImGui::TextColored(ImVec4(1.0f, 1.0f, 0.4f, 1.0f), "%s", entry.mpName);
            else
                ImGui::TextUnformatted(entry.mpName);
            ImGui::TableSetColumnIndex(1);
            if (entry.mpVar && g_advEditState.mbActive && g_advEditState.mpVar == entry.mpVar)
                RenderEditor(entry.mpVar, appearing);
            else
                RenderValue(entry);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    ImGui::Spacing();
    const bool close = ImGui::Button("Close", ImVec2(80, 0));
    QVUIDevRecordItem("Close");
    if (close) {
        state.showAdvancedConfig = false;
        EndEdit();
    }
    ImGui::End();
}

void QVUIRegisterAdvancedConfigWindow() {
    QVUISetWindowRenderer(24, [](QVSimulator*, QVUIState& state) { QVUIRenderAdvancedConfig(state); });
}
