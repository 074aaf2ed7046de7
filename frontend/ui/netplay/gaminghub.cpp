/*
 * Draws the entry sheet of online play, with rows leading to hosting, browsing and preferences.
 * Two helpers work from the State they are given and draw nothing: one decides whether the session
 * list is old enough to fetch again, the other writes the row subtitles. The sheet only raises
 * refreshRequested or queues a refresh and navigates; it does not wait for an answer.
 */
#include <frontend/ui/netplay/gamingbrowse.h>

#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/lobbyrequests.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <imgui.h>

#include <cstdio>

namespace QVNetplayUI {

namespace gaminghub {

void Close() { Navigate(Screen::None); }
}  // namespace gaminghub

// A running request or a pending retry time blocks a refresh; otherwise a list that was never
// fetched (lastListMs 0) asks for one. The test now > lastListMs guards the unsigned subtraction:
// with a last fetch at 10000 and a clock at 9000 the age would wrap to a huge value, and the
// answer is false instead.
bool HubWantsRefresh(const State& st, uint64 now) {
    if (st.lobbyBusy || st.listRetryAfterMs != 0)
        return false;
    return st.lastListMs == 0 || (now > st.lastListMs && now - st.lastListMs > kHubListMaxAgeMs);
}

// Open games win over the total: three games with two enabled give "2 open on the lobby.", while
// one disabled game gives "1 game off" with the singular form.
HubSubtitles HubRowSubtitles(const State& st) {
    HubSubtitles out;
    size_t enabled = 0;
    for (const HostedGame& g : st.hostedGames)
        enabled += g.enabled ? 1 : 0;
    const size_t games = st.hostedGames.size();
    if (games == 0)
        snprintf(out.host, sizeof out.host, "Pick games to share with friends.");
    else if (enabled > 0)
        snprintf(out.host, sizeof out.host, "%d open on the lobby.", (int)enabled);
    else
        snprintf(out.host, sizeof out.host, "%zu game%s off \xE2\x80\x94 none open.", games, games == 1 ? "" : "s");
    const size_t sessions = st.sessions.size();
    if (sessions == 0)
        snprintf(out.browse, sizeof out.browse, "See who's hosting right now.");
    else
        snprintf(out.browse, sizeof out.browse, "%zu session%s available.", sessions, sessions == 1 ? "" : "s");
    return out;
}

void RenderHubSheet() {
    using namespace gaminghub;
    State& st = GetState();
    const char* title = "Online Play";
    bool open = true;
    if (!BeginGamingSheet(title, &open, SheetBack))
        return;
    const bool appearing = ImGui::IsWindowAppearing();
    // Checked only on the frame the window appears, so a hub left open does not ask again by
    // itself.
    if (appearing && HubWantsRefresh(st, NetplayNowMs()))
        st.refreshRequested = true;
    BeginScreenBody(0);
    LobbyStatusBanner(true);
    if (st.activity == 2)
        QVTouchMutedText("Playing \xE2\x80\x94 other hosted games suspended.");
    else if (st.activity == 1)
        QVTouchMutedText("Single-player active \xE2\x80\x94 hosted games suspended.");
    ImGui::Spacing();
    const HubSubtitles sub = HubRowSubtitles(st);
    if (appearing)
        ImGui::SetKeyboardFocusHere();
    if (QVTouchListItem("Host Games", sub.host, false, true))
        Navigate(Screen::MyHostedGames);
    ImGui::Spacing();
    if (QVTouchListItem("Browse Hosted Games", sub.browse, false, true)) {
        QVNetplayUI_EnqueueBrowserRefresh();
        Navigate(Screen::Browser);
    }
    ImGui::Spacing();
    if (QVTouchListItem("Preferences", "Nickname, notifications, input delay, art.", false, true)) {
        SaveToRegistry();
        // Online play is closed before the settings open, because the dispatch draws a sheet for
        // as long as a screen is set.
        Navigate(Screen::None);
        QVMobileUI_OpenOnlinePlaySettings();
    }
    EndScreenBody();
    // A closed window leaves online play altogether, whereas the header's back action goes back
    // one screen.
    EndGamingSheet(open, Close);
}

}  // namespace QVNetplayUI
