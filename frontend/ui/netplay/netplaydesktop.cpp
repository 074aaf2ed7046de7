/*
 * Draws the window of the current online play screen and turns what the user presses into
 * navigation and join or host calls. DesktopDispatch reads the screen from the shared state and
 * runs one renderer per frame. The join windows gather the click in locals and act on it after the
 * window has ended, so a screen change never falls between Begin and End there. Edit buffers
 * outlive the frame and carry a flag that says whether they were filled for this opening. The join
 * request rules live in free functions without drawing, which take the list and the time as
 * arguments or read them from the session.
 */
#include <frontend/ui/netplay/netplaydesktop.h>

#include <frontend/ui/netplay/addgamewindow.h>
#include <frontend/ui/netplay/deeplink.h>
#include <frontend/ui/netplay/desktopbrowser.h>
#include <frontend/ui/netplay/desktophostedgames.h>
#include <frontend/ui/netplay/hostsetup.h>
#include <frontend/ui/netplay/joinprogress.h>
#include <frontend/ui/netplay/librarypicker.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <netplay/netplayglue.h>
#include <netplay/netplaylog.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QVNetplayUI {

namespace netplaydesktop {

// The countdown and the stale test both use this limit, so a request shows 0 seconds exactly when
// it counts as stale. The desktop preferences name the 20 seconds in their own text, which must be
// changed along with it.
inline constexpr uint64 kJoinRequestTimeoutMs = 20000;

// ImGui edits these buffers in place over many frames. A seeded flag is set on the first frame of
// an opening and cleared by the window's own exits, so the next opening starts afresh.
char g_nickname[32] = {};
bool g_nicknameSeeded = false;
char g_joinCode[32] = {};
bool g_joinCodeSeeded = false;

ImVec4 Red() { return QVUIIsDarkTheme() ? ImVec4(1.0f, 0.55f, 0.45f, 1.0f) : ImVec4(0.8f, 0.1f, 0.1f, 1.0f); }

// Judges the theme by its text colour: the three channels together must reach 1.2, an average of
// 0.4. White text gives 3.0 and counts as bright, dark grey at 0.1 per channel gives 0.3 and does
// not.
bool BrightText() {
    const ImVec4 t = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    return t.x + t.y + t.z >= 1.2f;
}

// Sized and centred whenever the window appears; no collapse button, no saved settings.
bool BeginWindow(const char* title, float w, float h, bool* open) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Appearing);
    // The pivot of 0.5, 0.5 puts the window's middle, not its corner, at the viewport's centre.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // ImGui wants an End for every Begin, even when Begin returns false for a collapsed or clipped
    // window. Callers therefore call End outside their if.
    return ImGui::Begin(title, open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
}

// Cuts by bytes and always terminates: 40 bytes into a buffer of 32 leave 31 and the zero. The
// size must be at least 1, since size - 1 would wrap around at 0.
void CopyBounded(char* buffer, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// The names come from the lobby. TextUnformatted takes no format string, so a percent sign in one
// is drawn as it is.
void HostAndGame(const QVNetplay::LobbySession& s) {
    ImGui::TextUnformatted("Host:");
    ImGui::SameLine();
    ImGui::TextUnformatted(s.hostHandle.c_str());
    ImGui::TextUnformatted("Game:");
    ImGui::SameLine();
    ImGui::TextUnformatted(s.cartName.c_str());
}

void RenderNickname() {
    State& st = GetState();
    bool open = true;
    if (BeginWindow("Choose a Nickname##netplay", 420, 200, &open)) {
        // Filled once per opening; copying the stored nickname in every frame would overwrite what
        // the user types, and asking for focus every frame would hold it on this field.
        if (!g_nicknameSeeded) {
            CopyBounded(g_nickname, sizeof g_nickname, st.nickname);
            g_nicknameSeeded = true;
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::TextWrapped("Other players will see this nickname when you host or join.");
        ImGui::Spacing();
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputText("##name", g_nickname, sizeof g_nickname);
        ImGui::Checkbox("Anonymous (random nickname each session)", &st.anonymous);
        ImGui::Spacing();
        ImGui::Separator();
        // An empty nickname can be saved only while the anonymous option is on.
        ImGui::BeginDisabled(!st.anonymous && !g_nickname[0]);
        if (ImGui::Button("Save", ImVec2(120, 0))) {
            st.nickname = g_nickname;
            SaveToRegistry();
            g_nicknameSeeded = false;
            Navigate(Screen::Browser);
            st.refreshRequested = true;
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120, 0)))
            open = false;
    }
    ImGui::End();
    // Cancel and the title bar's close button both end here with open false. The typed name is
    // dropped with the flag, as only Save copies it to the state.
    if (!open) {
        g_nicknameSeeded = false;
        Navigate(Screen::None);
    }
}

void RenderError() {
    State& st = GetState();
    bool open = true;
    bool ok = false;
    if (BeginWindow("Online Play Error##netplay", 420, 180, &open)) {
        ImGui::TextWrapped("%s", st.session.errorText.empty() ? "Something went wrong." : st.session.errorText.c_str());
        ImGui::Separator();
        ok = ImGui::Button("OK", ImVec2(120, 0));
    }
    ImGui::End();
    if (ok || !open) {
        // The joining window shows the same error text on its lobby line, so it is emptied before
        // the screen changes.
        st.session.errorText.clear();
        // When Back reports that it did not change the screen, the browser is shown instead, so
        // that OK still leads out of the error.
        if (!Back())
            Navigate(Screen::Browser);
    }
}

void RenderJoinPrompt() {
    State& st = GetState();
    bool open = true;
    bool join = false;
    if (BeginWindow("Enter Join Code##netplay", 400, 200, &open)) {
        HostAndGame(st.session.selectedSession);
        ImGui::Spacing();
        // Starts each opening with an empty field, so a code typed for one session is not offered
        // for the next.
        if (!g_joinCodeSeeded) {
            g_joinCode[0] = 0;
            g_joinCodeSeeded = true;
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::TextUnformatted("Entry code:");
        ImGui::SetNextItemWidth(240);
        ImGui::InputText("##code", g_joinCode, sizeof g_joinCode);
        // Copied in each frame the window is drawn, so the state already holds the typed code when
        // the join is started below.
        st.session.joinCode = g_joinCode;
        ImGui::Separator();
        ImGui::BeginDisabled(!g_joinCode[0]);
        join = ImGui::Button("Join", ImVec2(120, 0));
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120, 0)))
            open = false;
    }
    ImGui::End();
    // Both exits clear the flag. It has to happen before the screen changes, because this function
    // does not run again until the prompt is reopened.
    if (join) {
        g_joinCodeSeeded = false;
        StartJoiningAction();
    } else if (!open) {
        g_joinCodeSeeded = false;
        Back();
    }
}

void RenderJoinConfirm() {
    State& st = GetState();
    bool open = true;
    bool join = false;
    if (BeginWindow("Join Session##netplay", 460, 240, &open)) {
        HostAndGame(st.session.selectedSession);
        ImGui::Spacing();
        ImGui::TextWrapped("The host will send their game file and hardware settings. Both sides cold-boot from that so "
                           "the session starts identically. Your current game will be replaced.");
        ImGui::Separator();
        join = ImGui::Button("Join", ImVec2(120, 0));
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120, 0)))
            open = false;
    }
    ImGui::End();
    // A frame without a click and with the window still open does nothing, and the question stays
    // up.
    if (join)
        StartJoiningAction();
    else if (!open)
        Back();
}

// Shows one join attempt from first contact to its end. The phase is read once per frame, so the
// title, the body and the meaning of the close button agree with each other. A running attempt
// offers ending or minimising, an ended one offers a retry, the browser or closing.
void RenderJoining() {
    State& st = GetState();
    // Once both sides run in lockstep there is nothing left to wait for. Returning here is fine
    // for ImGui, as no window has been begun yet.
    if (QVNetplayGlue::IsLockstepping()) {
        Navigate(Screen::None);
        return;
    }
    const QVNetplay::LobbySession& sel = st.session.selectedSession;
    const uint8 phase = QVNetplayGlue::JoinPhase();
    const bool ended = JoinAttemptEnded(phase);
    const std::string error = ended ? QVNetplayGlue::JoinLastError() : std::string();
    // The cause is recognised by words inside the error text. If the wording changes where the
    // error is made, the headline falls back to the general "Could not join the game."
    const bool declined = error.find("declined") != std::string::npos;
    const bool otherChosen = error.find("chose another") != std::string::npos;
    // ImGui derives a window's identity from the whole label, the part before ## included. A new
    // title therefore makes a new window, which is sized and centred again.
    const std::string title = std::string(JoinProgressTitle(ended, error)) + "##netplay";
    bool open = true;
    int action = 0;  // 1 try again, 2 back to the browser, 3 close, 4 minimise
    if (BeginWindow(title.c_str(), 440, 240, &open)) {
        if (ended) {
            ImGui::TextColored(Red(), "%s",
                               declined      ? "The host declined your request to join."
                               : otherChosen ? "The host picked a different player for this game."
                                             : "Could not join the game.");
            ImGui::Spacing();
            ImGui::TextWrapped("%s", error.empty() ? "Connection failed." : error.c_str());
            if (!sel.hostHandle.empty() || !sel.cartName.empty()) {
                ImGui::Spacing();
                ImGui::TextDisabled("Host: %s   Game: %s", sel.hostHandle.c_str(), sel.cartName.c_str());
            }
            ImGui::Spacing();
            ImGui::Separator();
            if (ImGui::Button("Try Again", ImVec2(120, 0)))
                action = 1;
            ImGui::SameLine();
            if (ImGui::Button("Back to Browse", ImVec2(150, 0)))
                action = 2;
            ImGui::SameLine();
            if (ImGui::Button("Close", ImVec2(120, 0)))
                action = 3;
        } else {
            // Phases 3, 5 and 6 have their own texts, and any other phase that has not ended reads
            // as contacting the host. Phase 3 depends on the session: with a code the host checks
            // it, without one the host is asked.
            const char* status = phase == 3   ? (sel.requiresCode ? "Verifying join code with host\xE2\x80\xA6"
                                                                  : "Waiting for host to allow you in\xE2\x80\xA6")
                                 : phase == 5 ? "Downloading game from host\xE2\x80\xA6"
                                 : phase == 6 ? "Starting game\xE2\x80\xA6"
                                              : "Contacting host\xE2\x80\xA6";
            ImGui::TextUnformatted(status);
            // A start time of 0 means no timer is shown. The comparison keeps the unsigned
            // difference from wrapping if the clock reads earlier than the start; a start at 10000
            // and a now of 12900 show 2s.
            if (st.session.joinStartMs) {
                const uint64 now = NetplayNowMs();
                ImGui::SameLine();
                ImGui::TextDisabled("(%llus)",
                                    (unsigned long long)(now > st.session.joinStartMs ? (now - st.session.joinStartMs) / 1000 : 0));
            }
            if (QVNetplayGlue::JoinerPeerPath() == 2) {
                ImGui::TextColored(ImVec4(1.0f, 0.78f, 0.3f, 1.0f), "\xE2\x97\x8F");
                ImGui::SameLine(0, 6);
                ImGui::TextDisabled("Direct connection unavailable \xE2\x80\x94 using relay.");
            }
            ImGui::Spacing();
            // The selected session may lack names; the user's own resolved nickname and the game
            // name of the setup then stand in.
            const std::string host = sel.hostHandle.empty() ? ResolvedNickname() : sel.hostHandle;
            ImGui::Text("Host: %s", host.c_str());
            ImGui::Text("Game: %s", sel.cartName.empty() ? st.session.setupName.c_str() : sel.cartName.c_str());
            // An error text while the session is active does not end the attempt; it is shown as
            // lobby trouble beside the running status.
            if (QVNetplayGlue::IsActive() && !st.session.errorText.empty()) {
                ImGui::TextColored(ImVec4(1.0f, 0.55f, 0.45f, 1.0f), "Lobby: %s", st.session.errorText.c_str());
                ImGui::TextDisabled("Session is up P2P \xE2\x80\x94 peers on the same machine can still join at 127.0.0.1:%u",
                                    (unsigned)QVNetplayGlue::JoinerBoundPort());
            }
            ImGui::Separator();
            if (ImGui::Button("End Session", ImVec2(140, 0)))
                action = 2;
            ImGui::SameLine();
            if (ImGui::Button("Minimise", ImVec2(120, 0)))
                action = 4;
        }
    }
    ImGui::End();
    // Closing by the title bar must not abort a running attempt, so it counts as minimising. After
    // the end it counts as Close.
    if (!open)
        action = ended ? 3 : 4;
    switch (action) {
        case 1:
            // The ended attempt is stopped before the new one starts, so the two do not overlap.
            QVNetplayGlue::StopJoin();
            StartJoiningAction();
            break;
        case 2:
            QVNetplayGlue::StopJoin();
            PopTo(Screen::Browser);
            break;
        case 3:
            QVNetplayGlue::StopJoin();
            Navigate(Screen::None);
            break;
        // Only hides the window: without StopJoin the attempt goes on.
        case 4: Navigate(Screen::None); break;
        default: break;
    }
}

// Lists the waiting requests and collects at most one answer per frame. Stale requests are
// declined after End whether or not the body was drawn, so a collapsed window does not hold up the
// time limit.
void RenderJoinRequests() {
    Session& s = GetState().session;
    if (s.pendingJoinRequests.empty()) {
        Navigate(Screen::MyHostedGames);
        return;
    }
    const uint64 now = NetplayNowMs();
    // A copy, because answering a request may change the session's own list while the answers are
    // still being worked through.
    const std::vector<Session::PendingJoinRequest> list = s.pendingJoinRequests;
    const std::vector<std::string> stale = StaleJoinRequestIds(list, now);
    JoinRequestChoice choice;
    bool denyAll = false;
    bool open = true;
    if (BeginWindow("Join requests##netplay", 520, 380, &open)) {
        const ImVec4 green = BrightText() ? ImVec4(0.6f, 0.95f, 0.65f, 1.0f) : ImVec4(0.1f, 0.45f, 0.18f, 1.0f);
        for (size_t i = 0; i < list.size(); ++i) {
            const Session::PendingJoinRequest& r = list[i];
            // Counted on the session's list, which still matches the copy here, as no answer is
            // applied before the window has ended.
            const size_t ordinal = JoinRequestOrdinal(s, i);
            const uint64 age = now > r.requestedMs ? now - r.requestedMs : 0;
            // The rows have buttons with the same labels; the index keeps their ImGui ids apart.
            ImGui::PushID((int)i);
            ImGui::TextWrapped("%s wants to join your game:", r.handle.empty() ? "Someone" : r.handle.c_str());
            ImGui::TextColored(green, "  %s", r.gameName.c_str());
            ImGui::TextDisabled("Requested %llus ago \xC2\xB7 auto-decline in %llus", (unsigned long long)(age / 1000),
                                (unsigned long long)JoinRequestSecondsLeft(age));
            if (ImGui::Button("Allow", ImVec2(140, 0)))
                choice = {JoinRequestChoice::kAllow, r.gameId, ordinal};
            ImGui::SameLine();
            if (ImGui::Button("Deny", ImVec2(140, 0)))
                choice = {JoinRequestChoice::kDeny, r.gameId, ordinal};
            ImGui::Separator();
            ImGui::PopID();
        }
        if (list.size() >= 2)
            denyAll = ImGui::Button("Deny all", ImVec2(-1.0f, 0));
        ImGui::Spacing();
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("Accepting replaces your current emulator game with the hosted one for the online session.  "
                            "Your game is saved automatically and restored when the session ends.");
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    // Closing the window is an answer too: it declines all shown requests and overrides a button
    // pressed in the same frame.
    if (!open || denyAll)
        choice.kind = JoinRequestChoice::kDenyAll;
    ApplyJoinRequestChoice(list, stale, choice);
}

}  // namespace netplaydesktop

// The limit is tested before subtracting, so an older request gives 0 instead of wrapping. Adding
// 999 rounds up: at 500 ms there are 19500 left, shown as 20; at 19001 there are 999 left, shown
// as 1.
uint64 JoinRequestSecondsLeft(uint64 ageMs) {
    const uint64 left = ageMs >= netplaydesktop::kJoinRequestTimeoutMs ? 0 : netplaydesktop::kJoinRequestTimeoutMs - ageMs;
    return (left + 999) / 1000;
}

// A game id is listed once for each of its stale requests, so two stale requests for one game lead
// to two rejections. A request stamped later than now counts as age 0.
std::vector<std::string> StaleJoinRequestIds(const std::vector<Session::PendingJoinRequest>& list, uint64 now) {
    std::vector<std::string> stale;
    for (const Session::PendingJoinRequest& r : list)
        if ((now > r.requestedMs ? now - r.requestedMs : 0) >= netplaydesktop::kJoinRequestTimeoutMs)
            stale.push_back(r.gameId);
    return stale;
}

void ApplyJoinRequestChoice(const std::vector<Session::PendingJoinRequest>& shown,
                            const std::vector<std::string>& stale, const JoinRequestChoice& choice) {
    for (const std::string& id : stale)
        QVNetplayGlue::HostRejectPending(id.c_str(), 0);
    Session& s = GetState().session;
    switch (choice.kind) {
        case JoinRequestChoice::kDenyAll:
            // One call per shown request, so a game with three requests gets three calls, each
            // with ordinal 0.
            for (const Session::PendingJoinRequest& r : shown)
                QVNetplayGlue::HostRejectPending(r.gameId.c_str(), 0);
            break;
        case JoinRequestChoice::kAllow: {
            g_QVLCNetplay("join requests: allowed a joiner of \"%s\" (#%zu)\n", choice.gameId.c_str(), choice.ordinal);
            QVNetplayGlue::HostAcceptPending(choice.gameId.c_str(), choice.ordinal);
            s.promptOpen = false;
            IQVUIMachine* m = QVUIGetMachine();
            // Resumes only a machine that this question paused and that is still paused; one the
            // user had paused before stays so. The machine pointer may be null.
            if (s.pausedForPrompt && m && m->IsPaused())
                m->Resume();
            s.pausedForPrompt = false;
            break;
        }
        // Leaves the prompt and pause marks alone; in this function only Allow clears them.
        case JoinRequestChoice::kDeny: QVNetplayGlue::HostRejectPending(choice.gameId.c_str(), choice.ordinal); break;
        case JoinRequestChoice::kNone: break;
    }
}

// Requests are numbered per game, not per list: for the games A, B, A the ordinals are 0, 0, 1. An
// index past the end gives 0, the same as a game's first request.
size_t JoinRequestOrdinal(const Session& s, size_t i) {
    if (i >= s.pendingJoinRequests.size())
        return 0;
    size_t ordinal = 0;
    for (size_t j = 0; j < i; ++j)
        ordinal += s.pendingJoinRequests[j].gameId == s.pendingJoinRequests[i].gameId ? 1 : 0;
    return ordinal;
}

// The result tells whether a screen is up, not whether something was drawn: the deep-link case
// only cancels and still returns true.
bool DesktopDispatch() {
    using namespace netplaydesktop;
    switch (GetState().screen) {
        case Screen::None: return false;
        case Screen::DeepLinkPrep:
            g_QVLCNetplay <<= "desktop dispatch: Screen::DeepLinkPrep reached without Gaming Mode \xE2\x80\x94 cancelling "
                              "deep-link to recover (this is a bug)\n";
            CancelDeepLink();
            return true;
        case Screen::Nickname: RenderNickname(); return true;
        case Screen::Error: RenderError(); return true;
        case Screen::JoinPrompt: RenderJoinPrompt(); return true;
        case Screen::JoinConfirm: RenderJoinConfirm(); return true;
        case Screen::Joining: RenderJoining(); return true;
        case Screen::JoinRequests: RenderJoinRequests(); return true;
        case Screen::Browser: DesktopBrowser(); return true;
        // The hub has no window of its own here. The hosted games are drawn in the same frame, so
        // the switch leaves no empty frame.
        case Screen::Hub:
            Navigate(Screen::MyHostedGames);
            DesktopMyHostedGames();
            return true;
        case Screen::MyHostedGames: DesktopMyHostedGames(); return true;
        case Screen::AddOffer: RenderAddOfferWindow(); return true;
        case Screen::HostSetup: RenderDesktopHostSetup(); return true;
        case Screen::LibraryPicker: RenderLibraryPicker(); return true;
        // The preferences window is drawn with the session layer of the frame.
        default: return true;
    }
}

}  // namespace QVNetplayUI
