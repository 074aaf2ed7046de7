// The Profiles window.
#include <frontend/ui/sysconfig/profiles.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>
#include <frontend/ui/uiwidgets.h>

#include <base/text.h>
#include <imgui.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstring>

namespace profiles_window {

int g_renamingId = -1;
char g_renameBuffer[128] = {};

const struct {
    const char* mpLabel;
    uint32 mSlot;
} kDefaultRows[] = {
    {"400/800", kQVDefaultProfile_800}, {"1200XL", kQVDefaultProfile_1200XL}, {"XL/XE", kQVDefaultProfile_XL},
    {"XEGS", kQVDefaultProfile_XEGS},   {"5200", kQVDefaultProfile_5200},
};

class SettingsProfilesHost final : public IQVProfilesHost {
public:
    explicit SettingsProfilesHost(QVSimulator& sim) : mSim(sim) {}
    bool IsNetplayEngaged() override {
        IQVUIMachine* machine = QVUIGetMachine();
        return machine && machine->IsNetplaySessionEngaged();
    }
    uint32 GetCurrentProfileId() override { return QVSettingsGetCurrentProfileId(); }
    void EnumProfiles(std::vector<uint32>& ids) override {
        kqfastvector<uint32> all;
        QVSettingsProfileEnum(all);
        ids.assign(all.begin(), all.end());
    }
    std::string GetName(uint32 id) override { return KQTextWToU8(QVSettingsProfileGetName(id).c_str(), -1).c_str(); }
    void SetName(uint32 id, const char* utf8) override {
        QVSettingsProfileSetName(id, KQTextU8ToW(utf8, -1).c_str());
    }
    bool GetTemporaryMode() override { return QVSettingsGetTemporaryProfileMode(); }
    void SetTemporaryMode(bool enable) override { QVSettingsSetTemporaryProfileMode(enable); }
    uint32 GetDefaultProfileId(uint32 slot) override { return QVGetDefaultProfileId((QVDefaultProfile)slot); }
    void SwitchProfile(uint32 id) override { QVSettingsSwitchProfile(id); }
    void Resume() override { mSim.Resume(); }
    bool GetVisible(uint32 id) override { return QVSettingsProfileGetVisible(id); }
    void SetVisible(uint32 id, bool visible) override { QVSettingsProfileSetVisible(id, visible); }
    void Delete(uint32 id) override { QVSettingsProfileDelete(id); }
    uint32 GenerateId() override { return QVSettingsGenerateProfileId(); }
    void SetParent(uint32 id, uint32 parent) override { QVSettingsProfileSetParent(id, parent); }
    void SetCategoryMask(uint32 id, uint32 mask) override { QVSettingsProfileSetCategoryMask(id, mask); }

private:
    QVSimulator& mSim;
};

void ActiveMark() {
    ImGui::SameLine();
    ImGui::TextDisabled("(active)");
}

void RenderDefaultProfiles(IQVProfilesHost& host) {
    if (!ImGui::BeginTable("##DefaultProfiles", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders))
        return;
    ImGui::TableSetupColumn("Hardware", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableSetupColumn("Profile", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Actions", ImGuiTableColumnFlags_WidthFixed, 60);
    ImGui::TableHeadersRow();
    for (const auto& row : kDefaultRows) {
        const uint32 id = host.GetDefaultProfileId(row.mSlot);
        ImGui::PushID((int)row.mSlot);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.mpLabel);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(host.GetName(id).c_str());
        ImGui::TableNextColumn();
        if (ImGui::SmallButton("Switch"))
            QVProfilesSwitchAndResume(host, id);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// The row's right-click menu, on the name or its field.
void RenderProfileMenu(IQVProfilesHost& host, uint32 id, bool isCurrent, bool visible) {
    if (!ImGui::BeginPopupContextItem("##ProfileMenu"))
        return;
    if (ImGui::MenuItem("Switch To"))
        QVProfilesSwitchAndResume(host, id);
    if (ImGui::MenuItem("Rename"))
        QVProfilesBeginRename(id, host.GetName(id));
    if (ImGui::MenuItem("Visible", nullptr, visible))
        host.SetVisible(id, !visible);
    ImGui::Separator();
    if (ImGui::MenuItem("Delete", nullptr, false, !isCurrent))
        host.Delete(id);
    ImGui::EndPopup();
}

void RenderProfileRow(IQVProfilesHost& host, uint32 id, uint32 current) {
    const bool isCurrent = id == current;
    const bool visible = host.GetVisible(id);
    ImGui::PushID((int)id);
    if (!visible)
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
    if (g_renamingId == (int)id) {
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 100);
        if (ImGui::InputText("##rename", g_renameBuffer, sizeof g_renameBuffer, ImGuiInputTextFlags_EnterReturnsTrue))
            QVProfilesCommitRename(host, g_renameBuffer);
        RenderProfileMenu(host, id, isCurrent, visible);
        ImGui::SameLine();
        if (ImGui::SmallButton("Done"))
            QVProfilesEndRename();
        if (isCurrent)
            ActiveMark();
    } else {
        const std::string name = host.GetName(id);
        const bool clicked = ImGui::Selectable(name.c_str(), isCurrent, ImGuiSelectableFlags_AllowDoubleClick);
        RenderProfileMenu(host, id, isCurrent, visible);
        if (clicked) {
            if (ImGui::IsMouseDoubleClicked(0))
                QVProfilesBeginRename(id, name);
            else if (isCurrent)
                ActiveMark();
            else
                QVProfilesSwitchAndResume(host, id);
        } else if (isCurrent) {
            ActiveMark();
        }
    }
    if (!visible)
        ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace profiles_window

void QVProfilesSwitchAndResume(IQVProfilesHost& host, uint32 id) {
    if (id != host.GetCurrentProfileId())
        host.SwitchProfile(id);
    host.Resume();
}

int QVProfilesGetRenamingId() { return profiles_window::g_renamingId; }
const char* QVProfilesGetRenameText() { return profiles_window::g_renameBuffer; }

void QVProfilesBeginRename(uint32 id, const std::string& name) {
    using namespace profiles_window;
    g_renamingId = (int)id;
    memset(g_renameBuffer, 0, sizeof g_renameBuffer);
    // At most 127 bytes, not splitting a UTF-8 sequence.
    size_t n = std::min(name.size(), sizeof g_renameBuffer - 1);
    while (n > 0 && n < name.size() && ((unsigned char)name[n] & 0xC0) == 0x80)
        --n;
    memcpy(g_renameBuffer, name.data(), n);
}

void QVProfilesCommitRename(IQVProfilesHost& host, const char* text) {
    using namespace profiles_window;
    if (g_renamingId >= 0)
        host.SetName((uint32)g_renamingId, text);
    g_renamingId = -1;
}

void QVProfilesEndRename() { profiles_window::g_renamingId = -1; }

uint32 QVProfilesAdd(IQVProfilesHost& host) {
    const uint32 id = host.GenerateId();
    host.SetParent(id, host.GetCurrentProfileId());
    host.SetName(id, "New Profile");
    host.SetCategoryMask(id, 0);
    host.SetVisible(id, true);
    QVProfilesBeginRename(id, "New Profile");
    return id;
}

void QVUIRenderProfiles(IQVProfilesHost& host, QVUIState& state) {
    using namespace profiles_window;
    if (host.IsNetplayEngaged()) {
        state.showProfiles = false;
        return;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin("Profiles", &state.showProfiles, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        state.showProfiles = false;
        ImGui::End();
        return;
    }
    const uint32 current = host.GetCurrentProfileId();
    ImGui::Text("Current profile: %s", host.GetName(current).c_str());
    bool temporary = host.GetTemporaryMode();
    if (ImGui::Checkbox("Temporary Profile (don't save changes)", &temporary))
        host.SetTemporaryMode(temporary);
    QVUISetItemTooltip("When enabled, changes are not saved to the profile on exit.");

    ImGui::Separator();
    QVUISeparatorText("Default Profiles");
    ImGui::TextWrapped("Default profiles are used as presets for different hardware types.");
    RenderDefaultProfiles(host);

    QVUISeparatorText("All Profiles");
    const float listHeight = ImGui::GetContentRegionAvail().y - 2 * ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("##ProfileList", ImVec2(0, listHeight), true);
    if (ImGui::Selectable(host.GetName(0).c_str(), current == 0)) {
        if (current != 0)
            QVProfilesSwitchAndResume(host, 0);
    }
    if (current == 0)
        ActiveMark();
    std::vector<uint32> ids;
    host.EnumProfiles(ids);
    for (uint32 id : ids)
        RenderProfileRow(host, id, current);
    ImGui::EndChild();

    if (ImGui::Button("Add Profile"))
        QVProfilesAdd(host);
    ImGui::SameLine();
    if (ImGui::Button("OK"))
        state.showProfiles = false;
    ImGui::End();
}

void QVUIRenderProfiles(QVSimulator& sim, QVUIState& state) {
    profiles_window::SettingsProfilesHost host(sim);
    QVUIRenderProfiles(host, state);
}

void QVUIRegisterProfilesWindow() {
    QVUISetWindowRenderer(13, [](QVSimulator* sim, QVUIState& state) {
        if (sim)
            QVUIRenderProfiles(*sim, state);
        else
            state.showProfiles = false;
    });
}
