#include <frontend/ui/netplay/desktophostedgames.h>

#include <frontend/ui/netplay/desktoplines.h>
#include <frontend/ui/netplay/hostedgames.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uimain.h>

#include <imgui.h>

#include <string>
#include <vector>

namespace QVNetplayUI {

namespace desktophostedgames {

inline constexpr uint64 kRefreshAfterMs = 60000;

// The clicks of one frame: the last of each kind wins.
struct Clicks {
    std::string toggle;
    std::string remove;
};

void Header(const State& st, size_t enabled) {
    ImGui::Separator();
    const HostedGamesSentence sentence = HostedGamesSentenceFor(st.activity, st.hostedGames.size(), enabled);
    ImGui::TextColored(sentence.color, "%s", sentence.text);
    ImGui::Separator();
    ImGui::Text("Hosted Games: %zu (%zu/%zu enabled)", st.hostedGames.size(), enabled, kMaxEnabledHostedGames);
    const bool full = st.hostedGames.size() >= kMaxSavedHostedGames;
    ImGui::BeginDisabled(full);
    if (ImGui::Button("Add Game...", ImVec2(140, 0)))
        Navigate(Screen::AddOffer);
    ImGui::EndDisabled();
    if (full && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", "Saved hosted-games list is full \xE2\x80\x94 remove some unused entries before adding "
                                "new ones.");
    ImGui::SameLine();
    if (ImGui::Button("Browse Hosted Games...", ImVec2(200, 0)))
        Navigate(Screen::Browser);
    ImGui::SameLine();
    if (ImGui::Button("Preferences...", ImVec2(140, 0)))
        Navigate(Screen::Prefs);
}

void Row(const HostedGame& game, bool dark, Clicks& clicks) {
    ImGui::PushID(game.id.c_str());
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    bool on = game.enabled;
    if (ImGui::Checkbox("##en", &on))
        clicks.toggle = game.id;
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(game.name.c_str(), game.name.c_str() + game.name.size());
    RenderSpecLine(BuildSpecLineFromConfig(game.config), ImVec4(0.65f, 0.65f, 0.7f, 1.0f));
    if (!game.lastError.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.55f, 0.45f, 1.0f), "  %s", game.lastError.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(game.isPrivate ? "Private" : "Public");
    ImGui::TableNextColumn();
    ImGui::TextColored(HostedGameStateColor(game.status, dark), "%s", HostedGameStateLabel(game.status));
    ImGui::TableNextColumn();
    if (game.boundPort != 0)
        ImGui::Text("%u", (unsigned)game.boundPort);
    else
        ImGui::TextDisabled("\xE2\x80\x94");
    ImGui::TableNextColumn();
    if (ImGui::SmallButton("Remove"))
        clicks.remove = game.id;
    ImGui::PopID();
}

void Table(const State& st) {
    const bool dark = QVUIIsDarkTheme();
    const ImGuiTableFlags flags =
        ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
    ImGui::Separator();
    if (!ImGui::BeginTable("##hostedGames", 6, flags, ImVec2(0.0f, ImGui::GetContentRegionAvail().y - 50.0f)))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("On", ImGuiTableColumnFlags_WidthFixed, 36.0f);
    ImGui::TableSetupColumn("Game", ImGuiTableColumnFlags_WidthStretch, 2.5f);
    ImGui::TableSetupColumn("Open", ImGuiTableColumnFlags_WidthFixed, 90.0f);
    ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 110.0f);
    ImGui::TableSetupColumn("Port", ImGuiTableColumnFlags_WidthFixed, 70.0f);
    ImGui::TableSetupColumn("Actions", ImGuiTableColumnFlags_WidthFixed, 130.0f);
    ImGui::TableHeadersRow();
    Clicks clicks;
    for (const HostedGame& game : st.hostedGames)
        Row(game, dark, clicks);
    if (!clicks.toggle.empty()) {
        if (const HostedGame* game = FindHostedGame(clicks.toggle)) {
            if (game->enabled)
                DisableHostedGame(clicks.toggle);
            else
                EnableHostedGame(clicks.toggle);
        }
    }
    if (!clicks.remove.empty())
        RemoveHostedGame(clicks.remove);
    ImGui::EndTable();
}

// "Host all" (when any game is saved) and Close; true when Close was clicked.
bool Footer(const State& st) {
    ImGui::Separator();
    if (!st.hostedGames.empty()) {
        size_t on = 0;
        for (const HostedGame& game : st.hostedGames)
            on += game.enabled ? 1 : 0;
        bool all = on == st.hostedGames.size();
        const bool mixed = on != 0 && !all;
        if (mixed)
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.6f);
        const bool clicked = ImGui::Checkbox("Host all", &all);
        if (mixed)
            ImGui::PopStyleVar();
        if (clicked) {
            // The ids first: switching a game on or off may touch the list.
            std::vector<std::string> ids;
            const bool switchOff = on == st.hostedGames.size();
            for (const HostedGame& game : st.hostedGames)
                if (game.enabled == switchOff)
                    ids.push_back(game.id);
            for (const std::string& id : ids) {
                if (switchOff)
                    DisableHostedGame(id);
                else
                    EnableHostedGame(id);
            }
        }
        ImGui::SameLine();
    }
    return ImGui::Button("Close", ImVec2(120, 0));
}

size_t EnabledCount(const State& st) {
    size_t n = 0;
    for (const HostedGame& game : st.hostedGames)
        n += game.enabled ? 1 : 0;
    return n;
}

}  // namespace desktophostedgames

HostedGamesSentence HostedGamesSentenceFor(uint8 activity, size_t games, size_t enabled) {
    const ImVec4 amber(0.95f, 0.75f, 0.4f, 1.0f), plain(0.85f, 0.85f, 0.85f, 1.0f), green(0.55f, 0.85f, 0.55f, 1.0f);
    if (activity == 1)
        return {"You're playing single-player \xE2\x80\x94 hosted games are paused until you stop.", amber};
    if (activity == 2)
        return {"An online match is in progress \xE2\x80\x94 your other hosted games are paused while you play.",
                amber};
    if (games == 0)
        return {"Add a game to start hosting.", plain};
    if (enabled == 0)
        return {"All your games are off \xE2\x80\x94 toggle Host to open one on the lobby.", plain};
    if (enabled == 1)
        return {"1 game open on the lobby.", green};
    return {"Open on the lobby \xE2\x80\x94 peers can see and join.", green};
}

const char* HostedGameStateLabel(uint8 state) {
    static const char* const kLabels[] = {"Off", "Open", "Connecting", "Playing", "Paused", "Failed"};
    return state < 6 ? kLabels[state] : "?";
}

ImVec4 HostedGameStateColor(uint8 state, bool dark) {
    static const ImVec4 kDark[] = {{0.7f, 0.7f, 0.7f, 1.0f},  {0.55f, 0.85f, 0.55f, 1.0f}, {0.95f, 0.85f, 0.4f, 1.0f},
                                   {0.4f, 0.85f, 1.0f, 1.0f}, {0.85f, 0.7f, 0.4f, 1.0f},   {1.0f, 0.55f, 0.45f, 1.0f}};
    static const ImVec4 kLight[] = {{0.45f, 0.45f, 0.45f, 1.0f}, {0.1f, 0.55f, 0.15f, 1.0f}, {0.7f, 0.5f, 0.05f, 1.0f},
                                    {0.1f, 0.4f, 0.7f, 1.0f},    {0.6f, 0.4f, 0.1f, 1.0f},   {0.8f, 0.1f, 0.1f, 1.0f}};
    if (state >= 6)
        return dark ? ImVec4(1.0f, 1.0f, 1.0f, 1.0f) : ImVec4(0.0f, 0.0f, 0.0f, 1.0f);
    return dark ? kDark[state] : kLight[state];
}

bool HostedGamesRefreshDue(const State& st, uint64 now) {
    const uint64 last = st.lobbyLastOkMs > st.lobbyLastFailMs ? st.lobbyLastOkMs : st.lobbyLastFailMs;
    const bool stale = last == 0 || (now >= last && now - last >= desktophostedgames::kRefreshAfterMs);
    return stale && now >= st.listRetryAfterMs && !st.lobbyBusy;
}

void DesktopMyHostedGames() {
    using namespace desktophostedgames;
    State& st = GetState();
    const uint64 now = NetplayNowMs();
    bool open = true;
    bool close = false;
    if (BeginPlacedWindow("Online Play \xE2\x80\x94 Host Games##netplay", 820, 520, &open)) {
        LobbyStatusIndicator(now);
        if (HostedGamesRefreshDue(st, now))
            st.refreshRequested = true;
        Header(st, EnabledCount(st));
        Table(st);
        close = Footer(st);
    }
    ImGui::End();
    if (close || !open)
        Navigate(Screen::None);
}

}  // namespace QVNetplayUI
