#include <frontend/ui/netplay/addgamewindow.h>

#include <frontend/ui/netplay/desktoplines.h>
#include <frontend/ui/netplay/hostedgames.h>
#include <frontend/ui/netplay/machineconfigsection.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayactions.h>

#include <imgui.h>

#include <mutex>
#include <optional>

namespace QVNetplayUI {

const QVUIDialogFileFilter kAddOfferFilters[kAddOfferFilterCount] = {
    {"Game images", "atr;xex;bin;car;rom;a52;a8s;exe;com;ucf;pro;xfd;atx;dcm;zip;cas"},
    {"Disk images", "atr;xfd;atx;dcm;pro"},
    {"Executables", "xex;exe;com;ucf;a8s"},
    {"Cartridges", "bin;car;rom;a52"},
    {"Cassette", "cas"},
    {"All files", "*"},
};

namespace addgamewindow {

AddOfferForm g_form;

// The path a dialog chose, waiting for the main thread.
std::mutex g_handOverMutex;
std::optional<std::string> g_handedOver;

void HandOver(const char* const* fileList) {
    if (!fileList || !fileList[0])
        return;
    std::string path = fileList[0];
    std::lock_guard<std::mutex> lock(g_handOverMutex);
    g_handedOver = std::move(path);
}

void ResetForm() {
    g_form.isPrivate = false;
    g_form.entryCode[0] = 0;
}

}  // namespace addgamewindow

std::string PickedFileTitle(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void StoreFilePick(const std::string& path) {
    State& st = GetState();
    st.pickPath = path;
    st.pickName = PickedFileTitle(path);
    st.pickSource = 2;
    st.pickVariantLabel.clear();
    st.pickLibraryEntry = -1;
    st.pickLibraryVariant = -1;
}

void ClearPick() {
    State& st = GetState();
    st.pickPath.clear();
    st.pickName.clear();
    st.pickVariantLabel.clear();
    st.pickSource = 0;
    st.pickLibraryEntry = -1;
    st.pickLibraryVariant = -1;
}

std::string PickSourceLine(const State& st) {
    if (st.pickSource != 1)
        return "Source: File \xC2\xB7 " + st.pickPath;
    std::string line = "Source: Game Library";
    if (!st.pickVariantLabel.empty())
        line += " \xC2\xB7 variant \"" + st.pickVariantLabel + "\"";
    return line;
}

void AddOfferFileCallback(void*, const char* const* fileList, int) { addgamewindow::HandOver(fileList); }
void MobileAddOfferFileCallback(void*, const char* const* fileList, int) { addgamewindow::HandOver(fileList); }

bool ApplyHandedOverFilePick() {
    std::optional<std::string> path;
    {
        std::lock_guard<std::mutex> lock(addgamewindow::g_handOverMutex);
        path.swap(addgamewindow::g_handedOver);
    }
    if (!path)
        return false;
    StoreFilePick(*path);
    return true;
}

AddGameResult AddPickedGameToHosting(const MachineConfig& config, bool isPrivate, const std::string& entryCode) {
    State& st = GetState();
    if (st.hostedGames.size() >= kMaxSavedHostedGames) {
        st.session.errorText = "Too many games hosted \xE2\x80\x94 remove one first.";
        return AddGameResult::TooMany;
    }
    const std::string signature = HostedGameSignature(st.pickPath, config);
    for (const HostedGame& g : st.hostedGames) {
        if (HostedGameSignature(g.path, g.config) == signature) {
            st.session.errorText = "This game is already added to hosting with this configuration \xE2\x80\x94 change "
                                   "the machine config or remove the existing entry first.";
            return AddGameResult::Duplicate;
        }
    }
    HostedGame game;
    game.id = GenerateHostedGameId();
    game.path = st.pickPath;
    game.name = st.pickName;
    game.isPrivate = isPrivate;
    game.entryCode = entryCode;
    game.config = config;
    game.enabled = false;
    game.status = 0;
    const std::string id = game.id;
    st.hostedGames.push_back(std::move(game));
    st.lastAddConfig = config;
    SaveToRegistry();
    EnableHostedGame(id);
    ClearPick();
    return AddGameResult::Added;
}

void RenderAddOfferWindow() {
    using namespace addgamewindow;
    ApplyHandedOverFilePick();
    State& st = GetState();
    if (!g_form.seeded) {
        g_form.config = CaptureCurrentMachineConfig();
        PrefillHostMachineConfigDefaults(g_form.config);
        g_form.seeded = true;
    }
    EnsureMachineConfigFirmwareList();

    bool open = true;
    bool add = false;
    if (BeginPlacedWindow("Add Game to Host##netplay", 720, 540, &open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::BeginChild("##addoffer_body", ImVec2(0, -(ImGui::GetFrameHeightWithSpacing() + 12)));
        ImGui::TextUnformatted("Game:");
        ImGui::SameLine();
        if (st.pickName.empty())
            ImGui::TextDisabled("(none selected)");
        else
            ImGui::TextUnformatted(st.pickName.c_str());
        if (ImGui::Button("Library\xE2\x80\xA6##addoffer", ImVec2(120, 0)))
            Navigate(Screen::LibraryPicker);
        ImGui::SameLine();
        if (ImGui::Button("File\xE2\x80\xA6##addoffer", ImVec2(90, 0)))
            QVUIShowOpenFileDialog(QVUIDialogKey("npad"), AddOfferFileCallback, nullptr, nullptr, kAddOfferFilters,
                                   kAddOfferFilterCount, false, nullptr);
        if (!st.pickName.empty())
            ImGui::TextDisabled("%s", PickSourceLine(st).c_str());
        ImGui::Separator();
        if (ImGui::CollapsingHeader("Machine configuration", ImGuiTreeNodeFlags_DefaultOpen))
            RenderMachineConfigSection(g_form.config);
        ImGui::Separator();
        ImGui::Checkbox("Private (require entry code)", &g_form.isPrivate);
        if (g_form.isPrivate) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(200);
            ImGui::InputText("Code", g_form.entryCode, sizeof g_form.entryCode);
        }
        ImGui::EndChild();
        ImGui::Separator();
        const bool ready =
            !st.pickPath.empty() && !st.pickName.empty() && (!g_form.isPrivate || g_form.entryCode[0] != 0);
        ImGui::BeginDisabled(!ready);
        add = ImGui::Button("Add Game", ImVec2(160, 0));
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120, 0)))
            open = false;
    }
    ImGui::End();
    if (add) {
        if (AddPickedGameToHosting(g_form.config, g_form.isPrivate, g_form.entryCode) == AddGameResult::Added) {
            ResetForm();
            PopTo(Screen::MyHostedGames);
        } else {
            Navigate(Screen::Error);
        }
    } else if (!open) {
        Back();
    }
}

AddOfferForm& GetAddOfferForm() { return addgamewindow::g_form; }

void ResetAddOfferForTests() {
    addgamewindow::g_form = AddOfferForm();
    std::lock_guard<std::mutex> lock(addgamewindow::g_handOverMutex);
    addgamewindow::g_handedOver.reset();
}

}  // namespace QVNetplayUI
