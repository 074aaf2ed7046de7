#include <frontend/ui/netplay/desktopbrowser.h>

#include <frontend/ui/netplay/desktoplines.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uimain.h>
#include <netplay/netplayglue.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

namespace QVNetplayUI {

namespace desktopbrowser {

sint32 g_selected = -1;

bool InPlay(const QVNetplay::LobbySession& s) { return s.state == "playing"; }

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The row's compatibility with this machine's firmware; crc gets the missing firmware's CRC.
JoinCompat RowCompat(const QVNetplay::LobbySession& s, char (&crc)[9]) {
    return CheckJoinCompat(s.kernelCRC32.c_str(), s.basicCRC32.c_str(), crc);
}

void ChooseSession(const QVNetplay::LobbySession& s) {
    State& st = GetState();
    st.session.selectedSession = s;
    Navigate(s.requiresCode ? Screen::JoinPrompt : Screen::JoinConfirm);
}

ImVec4 Amber() {
    const ImVec4 t = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    return t.x + t.y + t.z >= 1.2f ? ImVec4(1.0f, 0.85f, 0.4f, 1.0f) : ImVec4(0.65f, 0.45f, 0.05f, 1.0f);
}

void Toolbar(State& st) {
    if (st.activity == 2) {
        ImGui::TextColored(Amber(), "%s",
                           "You're currently playing online.  Open Host Games to see the match details or stop "
                           "hosting.");
        if (ImGui::Button("Open Host Games", ImVec2(160, 0)))
            Navigate(Screen::MyHostedGames);
        ImGui::SameLine();
    }
    if (ImGui::Button("Refresh"))
        st.refreshRequested = true;
    ImGui::SameLine();
    if (ImGui::Button("Host Games..."))
        Navigate(Screen::MyHostedGames);
    ImGui::SameLine();
    if (ImGui::Button("Preferences..."))
        Navigate(Screen::Prefs);
    ImGui::SameLine();
    std::string summary;
    if (BrowserLobbySummary(summary) == 0)
        ImGui::TextColored(ImVec4(1.0f, 0.55f, 0.45f, 1.0f), " %s", summary.c_str());
    else
        ImGui::TextDisabled(" %s", summary.c_str());
}

// One row; true when the session is chosen (a double click on the title, or its Join).
bool Row(const QVNetplay::LobbySession& s, sint32 i, bool active, const ImVec4& red, const ImVec4& grey,
         const ImVec4& specGrey) {
    char crc[9];
    const JoinCompat compat = RowCompat(s, crc);
    const bool inPlay = InPlay(s);
    const bool blocked = BrowserRowBlocked(compat, inPlay);
    const bool missing = compat == JoinCompat::MissingOS || compat == JoinCompat::MissingBasic ||
                         compat == JoinCompat::MissingBoth;
    bool chosen = false;
    ImGui::PushID(i);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The title is text over an unlabelled selectable: a lobby's text never becomes an id; the
    // test mode still learns it as the row's label.
    if (ImGui::Selectable("##row", g_selected == i,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowItemOverlap)) {
        g_selected = i;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !blocked)
            chosen = true;
    }
    {
        ImGuiContext& g = *GImGui;
        IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), s.cartName.c_str(), 0);
    }
    if (ImGui::IsItemHovered()) {
        if (const char* tip = BrowserRowTooltip(compat, inPlay))
            ImGui::SetTooltip(tip, crc);
    }
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, inPlay ? grey : missing ? red : ImGui::GetStyleColorVec4(ImGuiCol_Text));
    ImGui::TextUnformatted(s.cartName.c_str(), s.cartName.c_str() + s.cartName.size());
    ImGui::PopStyleColor();
    RenderSpecLine(BuildSpecLineFromSession(s, compat), specGrey);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(s.requiresCode ? "Private" : "Public");
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(s.hostHandle.empty() ? "Anonymous" : s.hostHandle.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(s.region.c_str(), s.region.c_str() + s.region.size());
    ImGui::TableNextColumn();
    ImGui::BeginDisabled(blocked || active);
    if (ImGui::SmallButton(inPlay ? "in play" : "Join")) {
        g_selected = i;
        chosen = true;
    }
    ImGui::EndDisabled();
    ImGui::PopID();
    return chosen;
}

// The table of sessions; the index of the one chosen, else -1.
sint32 SessionTable(const State& st, bool active) {
    const bool dark = QVUIIsDarkTheme();
    const ImVec4 red = DesktopRed();
    const ImVec4 grey = dark ? ImVec4(0.7f, 0.7f, 0.7f, 1.0f) : ImVec4(0.45f, 0.45f, 0.45f, 1.0f);
    const ImVec4 specGrey = dark ? ImVec4(0.65f, 0.65f, 0.65f, 1.0f) : ImVec4(0.4f, 0.4f, 0.4f, 1.0f);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
    sint32 chosen = -1;
    if (!ImGui::BeginTable("##lobby", 5, flags, ImVec2(0.0f, ImGui::GetContentRegionAvail().y - 50.0f)))
        return chosen;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Game", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn("Open", ImGuiTableColumnFlags_WidthFixed, 90.0f);
    ImGui::TableSetupColumn("Host", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn("Region", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 90.0f);
    ImGui::TableHeadersRow();
    // Every row is two lines high, so only the rows in view are drawn.
    ImGuiListClipper clipper;
    clipper.Begin((int)st.sessions.size());
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            if (Row(st.sessions[(size_t)i], i, active, red, grey, specGrey))
                chosen = i;
    ImGui::EndTable();
    return chosen;
}

void Footer(const State& st, bool active, bool& close, sint32& chosen) {
    const bool valid = g_selected >= 0 && (size_t)g_selected < st.sessions.size();
    JoinCompat compat = JoinCompat::Unknown;
    bool inPlay = false;
    if (valid) {
        char crc[9];
        compat = RowCompat(st.sessions[(size_t)g_selected], crc);
        inPlay = InPlay(st.sessions[(size_t)g_selected]);
    }
    const bool enabled = valid && !BrowserRowBlocked(compat, inPlay) && !active;
    ImGui::Separator();
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button("Join", ImVec2(140, 0)))
        chosen = g_selected;
    ImGui::EndDisabled();
    bool red = false;
    const char* reason = valid && !enabled && !active ? BrowserJoinDisabledReason(compat, inPlay, &red) : nullptr;
    if (reason) {
        ImGui::SameLine();
        if (red)
            ImGui::TextColored(DesktopRed(), "%s", reason);
        else
            ImGui::TextDisabled("%s", reason);
    }
    ImGui::SameLine();
    close = ImGui::Button("Close", ImVec2(120, 0));
}

}  // namespace desktopbrowser

int BrowserLobbySummary(std::string& text) {
    using desktopbrowser::Contains;
    const State& st = GetState();
    const std::string& status = st.browserStatus;
    if (Contains(status, "fail") || Contains(status, "unreachable") || Contains(status, "HTTP ")) {
        text = status;
        return 0;
    }
    if (st.statsUpdatedMs != 0) {
        char line[128];
        snprintf(line, sizeof line, "%d sessions  \xC2\xB7  %d in play  \xC2\xB7  %d hosts", st.stats.sessions,
                 st.stats.playing, st.stats.hosts);
        text = line;
        return 1;
    }
    if (!status.empty()) {
        text = status;
        return 2;
    }
    text = st.lobbyBusy ? "Refreshing..." : "";
    return 3;
}

bool BrowserRowBlocked(JoinCompat compat, bool inPlay) {
    return inPlay || compat == JoinCompat::MissingOS || compat == JoinCompat::MissingBasic ||
           compat == JoinCompat::MissingBoth;
}

const char* BrowserRowTooltip(JoinCompat compat, bool inPlay) {
    switch (compat) {
        case JoinCompat::MissingOS:
            return "Missing OS firmware [%s] \xE2\x80\x94 install it in System \xE2\x86\x92 Firmware to join.";
        case JoinCompat::MissingBasic:
            return "Missing BASIC firmware [%s] \xE2\x80\x94 install it in System \xE2\x86\x92 Firmware to join.";
        case JoinCompat::MissingBoth:
            return "Missing OS and BASIC firmware \xE2\x80\x94 install both in System \xE2\x86\x92 Firmware to join.";
        default:
            return inPlay ? "This session is in play \xE2\x80\x94 wait for it to end or pick another." : nullptr;
    }
}

const char* BrowserJoinDisabledReason(JoinCompat compat, bool inPlay, bool* red) {
    *red = !inPlay;
    if (inPlay)
        return "(in play)";
    switch (compat) {
        case JoinCompat::MissingOS: return "(missing OS firmware)";
        case JoinCompat::MissingBasic: return "(missing BASIC firmware)";
        case JoinCompat::MissingBoth: return "(missing OS and BASIC firmware)";
        default: *red = false; return nullptr;
    }
}

sint32 BrowserSelectedRow() { return desktopbrowser::g_selected; }

void SetBrowserSelectedRow(sint32 row) { desktopbrowser::g_selected = row < 0 ? -1 : row; }

void DesktopBrowser() {
    using namespace desktopbrowser;
    State& st = GetState();
    const bool active = QVNetplayGlue::IsActive();
    bool open = true;
    bool close = false;
    sint32 chosen = -1;
    if (BeginPlacedWindow("Online Play \xE2\x80\x94 Browse Hosted Games##netplay", 760, 500, &open)) {
        LobbyStatusIndicator(NetplayNowMs());
        ImGui::Separator();
        Toolbar(st);
        ImGui::Separator();
        chosen = SessionTable(st, active);
        Footer(st, active, close, chosen);
    }
    ImGui::End();
    if (chosen >= 0 && (size_t)chosen < st.sessions.size() && GetState().screen == Screen::Browser)
        ChooseSession(st.sessions[(size_t)chosen]);
    else if (close || !open)
        Navigate(Screen::None);
}

}  // namespace QVNetplayUI
