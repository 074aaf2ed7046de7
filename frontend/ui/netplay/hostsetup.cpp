#include <frontend/ui/netplay/hostsetup.h>

#include <base/registry.h>
#include <base/text.h>
#include <frontend/ui/menus/uimenubuilders.h>
#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/desktoplines.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace QVNetplayUI {

namespace hostsetup {

char g_code[32] = {};
bool g_codeSeeded = false;

// The style's text is bright (a dark theme): red + green + blue at least 1.2.
bool BrightText() {
    const ImVec4 t = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    return t.x + t.y + t.z >= 1.2f;
}

void ColoredText(const ImVec4& color, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace hostsetup

std::string MostRecentImagePath() {
    KQRegistryAppKey key("MRU List", false, false);
    KQStringW order;
    if (!key.isOpen() || !key.getString("Order", order) || order.empty())
        return std::string();
    const wchar_t first = order[0];
    if (first <= 0 || first >= 0x80)
        return std::string();
    const char name[2] = {(char)first, 0};
    KQStringW path;
    if (!key.getString(name, path) || path.empty())
        return std::string();
    const KQStringA u8 = KQTextWToU8(path.c_str(), (int)path.size());
    return std::string(u8.c_str(), u8.size());
}

std::string PathFileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ResetHostSetupForTests() {
    hostsetup::g_code[0] = 0;
    hostsetup::g_codeSeeded = false;
}

void RenderDesktopHostSetup() {
    using namespace hostsetup;
    State& st = GetState();
    Session& s = st.session;
    const std::string path = MostRecentImagePath();
    const std::string game = PathFileName(path);
    bool open = true;
    bool start = false;
    bool cancel = false;
    if (BeginPlacedWindow("Host a Game##netplay", 480, 320, &open, ImGuiWindowFlags_NoCollapse)) {
        const bool bright = BrightText();
        ImGui::TextUnformatted("Game:");
        ImGui::SameLine();
        if (!game.empty())
            ColoredText(bright ? ImVec4(0.6f, 0.95f, 0.65f, 1.0f) : ImVec4(0.1f, 0.45f, 0.18f, 1.0f), game.c_str());
        else
            ColoredText(bright ? ImVec4(1.0f, 0.7f, 0.6f, 1.0f) : ImVec4(0.7f, 0.15f, 0.1f, 1.0f), "(no game booted)");
        ImGui::SameLine();
        if (ImGui::SmallButton("Boot a Game..."))
            QVUIShowBootImageDialog(QVUIGetMenuWindow());

        ImGui::Spacing();
        ImGui::TextUnformatted("Visibility:");
        if (ImGui::RadioButton("Public", s.setupVisibility == 0))
            s.setupVisibility = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton("Private", s.setupVisibility != 0))
            s.setupVisibility = 1;
        const bool isPrivate = s.setupVisibility != 0;
        if (isPrivate) {
            ImGui::TextUnformatted("Entry code:");
            if (!g_codeSeeded) {
                const size_t n = std::min(st.lastEntryCode.size(), sizeof g_code - 1);
                memcpy(g_code, st.lastEntryCode.data(), n);
                g_code[n] = 0;
                g_codeSeeded = true;
            }
            ImGui::SetNextItemWidth(240);
            ImGui::InputText("##code", g_code, sizeof g_code);
            s.setupCode = g_code;
        }
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(isPrivate ? "Friends-only: joiners must enter the code you share."
                                         : "Anyone on the lobby can see and join this session.");
        ImGui::PopTextWrapPos();

        ImGui::Spacing();
        ImGui::Separator();
        ImGui::BeginDisabled(game.empty() || (isPrivate && s.setupCode.empty()));
        start = ImGui::Button("Start Hosting", ImVec2(160, 0));
        ImGui::EndDisabled();
        ImGui::SameLine();
        cancel = ImGui::Button("Cancel", ImVec2(120, 0));
    }
    ImGui::End();
    if (start) {
        // The hosting action hosts the game of the host form: the image shown above.
        s.setupPath = path;
        s.setupName = game;
        // A public session uses no code: the last code used stays remembered.
        if (s.setupVisibility != 0)
            st.lastEntryCode = s.setupCode;
        SaveToRegistry();
        StartHostingAction();
    } else if (cancel || !open) {
        Back();
    }
}

}  // namespace QVNetplayUI
