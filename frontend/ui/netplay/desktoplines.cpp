#include <frontend/ui/netplay/desktoplines.h>

#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uimain.h>

#include <cstdio>

namespace QVNetplayUI {

ImVec4 DesktopRed() { return QVUIIsDarkTheme() ? ImVec4(1.0f, 0.55f, 0.45f, 1.0f) : ImVec4(0.8f, 0.1f, 0.1f, 1.0f); }

bool BeginPlacedWindow(const char* title, float w, float h, bool* open, ImGuiWindowFlags flags) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return ImGui::Begin(title, open, flags | ImGuiWindowFlags_NoSavedSettings);
}

LobbyStatusLook LobbyStatusLookAt(uint64 now) {
    const State& st = GetState();
    const uint64 ok = st.lobbyLastOkMs, fail = st.lobbyLastFailMs;
    LobbyStatusLook look;
    if (ok != 0 && ok >= fail) {
        look.kind = 0;
        look.dot = ImVec4(0.4f, 0.85f, 0.4f, 1.0f);
        look.textColor = ImGui::GetStyleColorVec4(ImGuiCol_Text);
        snprintf(look.text, sizeof look.text, "Lobby reachable  (checked %llus ago)",
                 (unsigned long long)(now > ok ? (now - ok) / 1000 : 0));
    } else if (ok == 0 && fail == 0) {
        look.kind = 1;
        look.dot = ImVec4(0.55f, 0.55f, 0.55f, 1.0f);
        look.textColor = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
        snprintf(look.text, sizeof look.text, "%s", "Connecting to the lobby...");
    } else {
        look.kind = 2;
        look.dot = ImVec4(0.95f, 0.45f, 0.45f, 1.0f);
        look.textColor = ImVec4(1.0f, 0.55f, 0.45f, 1.0f);
        snprintf(look.text, sizeof look.text, "Lobby: %s",
                 st.lobbyError.empty() ? "unreachable" : st.lobbyError.c_str());
    }
    return look;
}

void LobbyStatusIndicator(uint64 now) {
    const LobbyStatusLook look = LobbyStatusLookAt(now);
    ImGui::TextColored(look.dot, "\xE2\x80\xA2");
    ImGui::SameLine(0.0f, 6.0f);
    if (look.kind == 1)
        ImGui::TextDisabled("%s", look.text);
    else
        ImGui::TextColored(look.textColor, "%s", look.text);
}

void RenderSpecLine(const SpecLine& line, const ImVec4& color) {
    const ImVec4 red = DesktopRed();
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted("  ");
    for (size_t i = 0; i < line.tokens.size(); ++i) {
        if (i != 0) {
            ImGui::SameLine(0.0f, 0.0f);
            ImGui::TextUnformatted(" | ");
        }
        const SpecLineToken& t = line.tokens[i];
        ImGui::SameLine(0.0f, 0.0f);
        if (t.missing)
            ImGui::PushStyleColor(ImGuiCol_Text, red);
        ImGui::TextUnformatted(t.text.c_str(), t.text.c_str() + t.text.size());
        if (t.missing)
            ImGui::PopStyleColor();
    }
    ImGui::PopStyleColor();
}

}  // namespace QVNetplayUI
