/*
 * Connects the online play UI to the rest of the program: each poll takes finished lobby requests
 * from the worker, applies them to the shared state, and then moves hosting, joining and toasts
 * one step on. Every lobby answer goes through HandleLobbyResult, which records the lobby's health
 * and picks the handler for its kind. A joiner's received game is written to disk and queued for a
 * deferred boot, which calls back through the boot services object registered at start-up. The
 * functions share the one State from GetState and take no locks, so they belong on the main
 * thread. Initialize has to run before the first poll, and Shutdown withdraws the lobby listings
 * before the worker stops.
 */
#include <frontend/ui/netplay/netplayui.h>

#include <frontend/ui/netplay/emotes.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <frontend/platform/netplaynotify.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/menus/uinetplayboot.h>
#include <frontend/ui/netplay/addgamewindow.h>
#include <frontend/ui/netplay/deeplink.h>
#include <frontend/ui/netplay/hostedgames.h>
#include <frontend/ui/netplay/lobbyrequests.h>
#include <frontend/ui/netplay/lobbyworker.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplaydesktop.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uiconfirm.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimain.h>
#include <media/imageload.h>
#include <netplay/netplayglue.h>
#include <netplay/netplaylog.h>
#include <netplay/netplayprofile.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace QVNetplayUI {

namespace netplayui {

// Set once the received game has been dealt with, so that the polls that follow do not write and
// boot it again. It is cleared when the join phase is neither 5 nor 6.
bool g_handOverQueued = false;

// Milliseconds to wait after a failed listing, doubling from 10 s: 0 earlier failures give 10000,
// 1 gives 20000, 2 gives 40000, and 3 or more give 80000 cut to 60000. Capping the shift at 3 also
// keeps a long run of failures from shifting the bits out.
uint32 Backoff(uint32 failuresBefore) { return std::min<uint32>(10000u << std::min<uint32>(failuresBefore, 3), 60000); }

// Works in one pass over the source, so the ampersand of an entity just written is not escaped a
// second time: "a<b&c" becomes "a&lt;b&amp;c". Null gives an empty string.
std::string MarkupEscaped(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += *p; break;
        }
    }
    return out;
}

}  // namespace netplayui

bool IsBootableGameExtension(const char* ext) {
    // Reads at most eight bytes, so the caller's text may fill an eight-byte field without a
    // terminator. A lone "." has length 1 and is refused.
    const size_t n = strnlen(ext, 8);
    if (n < 2 || n > 8 || ext[0] != '.')
        return false;
    std::wstring wide(L".");
    for (size_t i = 1; i < n; ++i) {
        const char c = ext[i];
        // Only ASCII letters and digits pass. The host's text becomes part of a file name in
        // HandOverJoinerGame, so a slash, a second dot or a space must not get through.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
        wide += (wchar_t)c;
    }
    std::wstring lower = wide;
    for (wchar_t& c : lower)
        c = (c >= L'A' && c <= L'Z') ? (wchar_t)(c - L'A' + L'a') : c;
    // Archives are accepted by name here, ahead of the image type lookup that decides for all
    // other extensions.
    if (lower == L".zip" || lower == L".gz")
        return true;
    return QVGetImageTypeForFileExtension(wide.c_str()) != kQVImageType_None;
}

namespace netplayui {

// Runs on every poll and acts once per received game. Phase 5 leaves the mark as it is, phase 6
// does the hand-over, and any other phase clears the mark so that a later join can hand over its
// own game.
void HandOverJoinerGame() {
    const uint8 phase = QVNetplayGlue::JoinPhase();
    if (phase != 5 && phase != 6) {
        g_handOverQueued = false;
        return;
    }
    if (phase != 6 || g_handOverQueued)
        return;
    const uint8* bytes = nullptr;
    size_t size = 0;
    QVNetplayGlue::GetReceivedSnapshot(&bytes, &size);
    // The mark is still clear at this point, so an empty snapshot is simply tried again on the
    // next poll.
    if (!bytes || size == 0)
        return;
    // Marked before the checks below, so a game that is refused is reported once and not on every
    // poll.
    g_handOverQueued = true;
    const QVNetplay::NetBootConfig boot = QVNetplayGlue::JoinBootConfig();
    // One byte longer than the eight copied and zeroed first, so the text is terminated even when
    // the host's field is full. An empty field falls back to ".bin".
    char ext[9] = {};
    memcpy(ext, boot.fileExtension, 8);
    if (!ext[0])
        strcpy(ext, ".bin");
    if (!IsBootableGameExtension(ext)) {
        QVNetplayUI_JoinerSnapshotFailed("the host sent a game with an extension this program cannot boot");
        return;
    }
    std::string dir = QVGetConfigDir().c_str();
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    // The name is fixed apart from the extension, so a new game overwrites the last one received
    // with the same extension instead of piling up files.
    const std::string path = dir + "netplay_inbound" + ext;
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes, 1, size, f);
        fclose(f);
    }
    // The boot is only queued here. It runs later as a deferred action and reports back through
    // BootServices.
    QVUIPushDeferred(kQVDeferredAction_NetplayJoinerColdBoot, path.c_str(), 0);
}

// Has to run before the handler of the same result, because OnList and OnCreate build their
// messages from the lobbyError set here. Statistics requests are left out, so their outcome
// neither raises nor clears the lobby error the user sees.
void LobbyHealth(const LobbyResult& r, uint64 now) {
    State& st = GetState();
    if (r.kind == LobbyRequestKind::Stats)
        return;
    st.lobbyLastStatus = r.httpStatus;
    if (r.ok) {
        st.lobbyLastOkMs = now;
        st.lobbyError.clear();
    } else {
        st.lobbyLastFailMs = now;
        st.lobbyError = FriendlyLobbyError(r.error, r.httpStatus);
    }
}

const char* Detail(const std::string& error) { return error.empty() ? "(no detail)" : error.c_str(); }

// Recognises the user's own games in a lobby answer, first by the session ids of their
// registrations and then by host handle. ownHandle must already be normalised; an empty one
// matches nothing, so sessions without a handle are not taken for the user's own.
bool OwnListing(const QVNetplay::LobbySession& s, const std::string& ownHandle) {
    for (const HostedGame& g : GetState().hostedGames)
        for (const HostedGame::LobbyRegistration& r : g.registrations)
            if (!r.sessionId.empty() && r.sessionId == s.sessionId)
                return true;
    return !ownHandle.empty() && ownHandle == NormalizeHandle(s.hostHandle);
}

// Applies the answer of one lobby section to the browser's list. Other sections stay untouched,
// since each is answered by its own request.
void OnList(LobbyResult& r, uint64 now) {
    State& st = GetState();
    if (r.elapsedMs > 0) {
        // A moving average with 70% old and 30% new; the first sample is taken as it is. With an
        // average of 100 ms, a 200 ms answer gives (700 + 600) / 10 = 130. Failed requests count
        // as well, provided they measured a time.
        st.lobbyRttMs = st.lobbyRttSamples ? (7 * st.lobbyRttMs + 3 * r.elapsedMs) / 10 : r.elapsedMs;
        st.lobbyLastRttMs = r.elapsedMs;
        ++st.lobbyRttSamples;
    }
    if (!r.ok) {
        st.browserStatus = st.lobbyError + " \xE2\x80\x94 tap Retry to try again.";
        g_QVLCNetplay("lobby List FAILED: status=%d raw=\"%s\"\n", r.httpStatus, Detail(r.error));
        // The count from before this failure goes to Backoff, so the first failure waits 10 s and
        // the second 20 s. The sessions already listed stay on screen meanwhile.
        const uint32 f = st.listFailures++;
        st.lastListMs = now;
        st.listRetryAfterMs = now + Backoff(f);
        return;
    }
    st.listFailures = 0;
    st.listRetryAfterMs = 0;
    std::vector<QVNetplay::LobbySession>& list = st.sessions;
    // Drops the sessions of this section that the answer no longer contains. This must come before
    // the loop below, which moves entries out of r.sessions and would leave their ids unreliable
    // for the comparison.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const QVNetplay::LobbySession& s) {
                                  return s.lobbySection == r.section &&
                                         std::none_of(r.sessions.begin(), r.sessions.end(), [&](const auto& a) {
                                             return a.sessionId == s.sessionId;
                                         });
                              }),
               list.end());
    const std::string own = NormalizeHandle(ResolvedNickname());
    for (QVNetplay::LobbySession& s : r.sessions) {
        if (OwnListing(s, own))
            continue;
        // The section is stamped on the entry because the removal step above relies on it when the
        // next answer arrives.
        s.lobbySection = r.section;
        // A known session is replaced in place, so rows keep their position from one refresh to
        // the next and only new sessions go to the end.
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.sessionId == s.sessionId; });
        if (it != list.end())
            *it = std::move(s);
        else
            list.push_back(std::move(s));
    }
    char status[64];
    // Counts the merged list over all sections, not just the section this answer was for.
    snprintf(status, sizeof status, "%zu sessions", list.size());
    st.browserStatus = status;
    st.lastListMs = now;
}

// The port mapping a lobby request made or renewed, as the game now holds it.
void StoreMapping(HostedGame& game, const LobbyResult& r, uint64 now) {
    game.mappingProtocol = r.mappingProtocol;
    game.mappingExternalAddress = r.mappingExternalAddress;
    game.mappingExternalPort = r.mappingExternalPort;
    game.mappingInternalPort = r.mappingInternalPort;
    game.mappingLeaseSeconds = r.mappingLeaseSeconds;
    game.mappingObtainedMs = now;
}

// Records a lobby registration with its hosted game, found by the tag the request carried. One
// game can be listed in several sections and holds one registration for each.
void OnCreate(LobbyResult& r, uint64 now) {
    HostedGame* game = FindHostedGameByKey(r.tag);
    if (!game)
        return;
    const char* section = r.section.empty() ? "?" : r.section.c_str();
    if (!r.ok) {
        game->lastError = std::string("Lobby \"") + section + "\" listing failed: " + GetState().lobbyError;
        g_QVLCNetplay("lobby Create FAILED for \"%s\" (section \"%s\"): status=%d raw=\"%s\"\n", game->name.c_str(),
                      r.section.c_str(), r.httpStatus, Detail(r.error));
        return;
    }
    // The game has moved on to another generation since the request went out, for example from 3
    // to 4. The lobby has still created the session, so it is deleted by the id and token of this
    // answer and is not stored with the game.
    if (r.generation != game->generation) {
        g_QVLCNetplay("lobby Create OK for \"%s\" is STALE (req gen=%u, current gen=%u) \xE2\x80\x94 sessionId=%s "
                      "scheduled for orphan Delete\n",
                      game->name.c_str(), r.generation, game->generation, r.create.sessionId.c_str());
        PostLobbyDeleteForSession(r.section, r.create.sessionId, r.create.token);
        return;
    }
    auto it = std::find_if(game->registrations.begin(), game->registrations.end(),
                           [&](const HostedGame::LobbyRegistration& reg) { return reg.section == r.section; });
    if (it != game->registrations.end()) {
        // Copied before being overwritten, since the delete of the replaced session needs both the
        // old id and the old token.
        const std::string oldId = it->sessionId, oldToken = it->token;
        it->sessionId = r.create.sessionId;
        it->token = r.create.token;
        // Deletes the earlier session of this section, so the game is not listed twice. When the
        // lobby returns the same id there is nothing to withdraw, and a delete would remove the
        // live listing.
        if (!oldId.empty() && oldId != r.create.sessionId)
            PostLobbyDeleteForSession(r.section, oldId, oldToken);
    } else {
        game->registrations.push_back({r.section, r.create.sessionId, r.create.token});
    }
    game->lastHeartbeatMs = now;
    game->lastError.clear();
    // Only the first mapping is kept: when a game is listed in two sections, the second answer
    // finds the protocol already filled in and leaves the mapping alone. Renewals come through
    // OnRefreshMapping.
    if (!r.mappingProtocol.empty() && game->mappingProtocol.empty()) {
        StoreMapping(*game, r, now);
        g_QVLCNetplay("NAT-PMP: stored mapping %s %u\xE2\x86\x92%s:%u lease=%us for later release\n",
                      r.mappingProtocol.c_str(), (unsigned)r.mappingInternalPort, r.mappingExternalAddress.c_str(),
                      (unsigned)r.mappingExternalPort, (unsigned)r.mappingLeaseSeconds);
    }
    OnLobbyCreateSucceeded(*game, r.section, r.create.sessionId, r.create.token);
    g_QVLCNetplay("lobby Create OK for \"%s\" (section \"%s\") sessionId=%s\n", game->name.c_str(), r.section.c_str(),
                  r.create.sessionId.c_str());
}

// A successful heartbeat may carry hints about players who want to join. Each is passed to the
// netplay glue under the hosted game's id, together with its nonce and connection candidates. A
// failure is only logged here, as LobbyHealth has already recorded it.
void OnHeartbeat(const LobbyResult& r) {
    if (!r.ok) {
        g_QVLCNetplay("lobby Heartbeat FAILED: status=%d raw=\"%s\"\n", r.httpStatus, Detail(r.error));
        return;
    }
    if (r.hints.empty())
        return;
    HostedGame* game = FindHostedGameByKey(r.tag);
    if (!game)
        return;
    for (const QVNetplay::LobbySessionHint& h : r.hints) {
        g_QVLCNetplay("lobby Heartbeat: peer-hint \"%s\" nonce=%s cands=\"%s\" (age %dms)\n", h.joinerHandle.c_str(),
                      h.sessionNonce.c_str(), h.candidates.c_str(), h.ageMs);
        QVNetplayGlue::HostIngestPeerHint(game->id.c_str(), h.sessionNonce.c_str(), h.candidates.c_str());
    }
}

// Adds up the counts of several lobbies and publishes the total only when the last answer is in,
// so the display does not show a partial sum. With two requests answering 3 and 5 sessions, the
// old figure stays until the second arrives and then becomes 8.
void OnStats(const LobbyResult& r, uint64 now) {
    State& st = GetState();
    if (r.ok) {
        st.statsSum.sessions += r.stats.sessions;
        st.statsSum.waiting += r.stats.waiting;
        st.statsSum.playing += r.stats.playing;
        st.statsSum.hosts += r.stats.hosts;
    }
    // A failed request adds nothing but still counts down; otherwise one unreachable lobby would
    // hold the total back.
    if (st.statsPending > 0)
        --st.statsPending;
    if (st.statsPending == 0) {
        st.stats = st.statsSum;
        st.statsUpdatedMs = now;
    }
}

void OnRefreshMapping(const LobbyResult& r, uint64 now) {
    HostedGame* game = FindHostedGameByKey(r.tag);
    if (!game)
        return;
    // Cleared on success and failure alike, as the flag marks a request that is still out.
    game->mappingRefreshInFlight = false;
    // An answer without a protocol or an internal port counts as failed even when the request
    // itself succeeded, so it cannot overwrite the mapping in hand with blanks.
    if (r.ok && !r.mappingProtocol.empty() && r.mappingInternalPort != 0) {
        // Compared before StoreMapping overwrites the old endpoint; afterwards the two would
        // always be equal.
        const bool changed = r.mappingExternalAddress != game->mappingExternalAddress ||
                             r.mappingExternalPort != game->mappingExternalPort;
        StoreMapping(*game, r, now);
        game->mappingRefreshNotBeforeMs = 0;
        g_QVLCNetplay("NAT-PMP: refreshed mapping for \"%s\" (%s %u\xE2\x86\x92%s:%u lease=%us)%s\n",
                      game->name.c_str(), r.mappingProtocol.c_str(), (unsigned)r.mappingInternalPort,
                      r.mappingExternalAddress.c_str(), (unsigned)r.mappingExternalPort,
                      (unsigned)r.mappingLeaseSeconds, changed ? " \xE2\x80\x94 external endpoint CHANGED" : "");
    } else {
        g_QVLCNetplay("NAT-PMP: refresh FAILED for \"%s\": %s (existing mapping valid until natural expiry)\n",
                      game->name.c_str(), r.error.empty() ? "no detail" : r.error.c_str());
        // Holds the next attempt back for five minutes. The stored mapping is left as it was.
        game->mappingRefreshNotBeforeMs = now + 300000;
    }
}

// Stops both roles, joining and hosting, before the profile session is ended, and then shows the
// hosted games. The end-session command and the confirmed reset share it so that both leave the
// same state.
void EndSessionSteps() {
    QVNetplayGlue::StopJoin();
    DisableAllHostedGames();
    QVNetplayProfile::EndSession();
    Navigate(Screen::MyHostedGames);
}

// The netplay glue calls this when it cleans up a session. It ends the profile session only and
// leaves the hosted games and the current screen alone, unlike EndSessionSteps.
void SessionEndHook() { QVNetplayProfile::EndSession(); }

// What the deferred boots of hosting and joining need of online play.
class BootServices final : public IQVNetplayBootServices {
public:
    void SubmitHostGameFile(const std::string& game) override { SubmitHostGameFileForGame(game); }
    void AttachInputEventLogger() override {}
    bool IsJoinBootConfigValid() override {
        // The joiner can only follow the host when both use the same profile version; a mismatch
        // is reported as an invalid configuration.
        return QVNetplayGlue::JoinBootConfig().profileVersion == QVNetplayProfile::kCanonicalProfileVersion;
    }
    // Builds the joiner's profile from the host's boot configuration and not from local settings,
    // so that both machines start with the same hardware, memory and firmware choices.
    bool BeginJoinerSession() override {
        const QVNetplay::NetBootConfig boot = QVNetplayGlue::JoinBootConfig();
        QVNetplayProfile::PerGameOverrides o;
        o.hardwareMode = boot.hardwareMode;
        o.memoryMode = boot.memoryMode;
        o.videoStandard = boot.videoStandard;
        o.basicEnabled = boot.basicEnabled != 0;
        o.kernelCrc32 = boot.kernelCrc32;
        o.basicCrc32 = boot.basicCrc32;
        return QVNetplayProfile::BeginSession(o);
    }
    bool IsHostedGamePresent(const std::string& game) override { return FindHostedGame(game) != nullptr; }
    bool BeginHostSession(const std::string& id) override {
        const HostedGame* game = FindHostedGame(id);
        // The boot was deferred, so the game may have been removed from the list in the meantime.
        if (!game)
            return false;
        QVNetplayProfile::PerGameOverrides o;
        o.hardwareMode = (uint8)game->config.hardwareMode;
        o.memoryMode = (uint8)game->config.memoryMode;
        o.videoStandard = (uint8)game->config.videoStandard;
        o.basicEnabled = game->config.basicEnabled;
        o.kernelCrc32 = game->config.kernelCRC;
        o.basicCrc32 = game->config.basicCRC;
        // The host resolves its firmware checksums before the session begins. The joiner has no
        // such step and uses the numbers it received.
        QVNetplayProfile::ResolveDefaultFirmwareCRCs(o);
        return QVNetplayProfile::BeginSession(o);
    }
    void EndSession() override { QVNetplayProfile::EndSession(); }
    void RegisterSessionImage(const std::wstring& path) override {
        QVNetplayProfile::RegisterSessionImage(path.c_str());
    }
    void JoinerSnapshotFailed(const std::string& error) override { QVNetplayUI_JoinerSnapshotFailed(error.c_str()); }
    void JoinerSnapshotApplied() override { QVNetplayUI_JoinerSnapshotApplied(); }
    void HostBootFailed(const std::string& game, const std::string& error) override {
        QVNetplayUI_HostBootFailed(game.c_str(), error.c_str());
    }
    void ShowGameInGamingMode() override {
        if (!QVUIIsGamingMode())
            return;
        g_mobileState.screen = 0;
        g_mobileState.gameLoaded = true;
    }
};

// Registered by address, so it has to outlive every deferred boot. Shutdown takes the registration
// back first of all.
BootServices g_bootServices;

}  // namespace netplayui

// Writes severity and lifetimeMs only when it returns a text. Going to relay warns for 5 s, with
// wording that depends on whether a direct path existed before, and relay to direct reports
// success for 3 s. Other changes, such as 0 to 1 or any to 0, stay silent.
const char* PathChangeToast(uint8 from, uint8 to, int* severity, uint64* lifetimeMs) {
    if (to == 2 && (from == 0 || from == 1)) {
        *severity = kToastWarning;
        *lifetimeMs = 5000;
        return from == 0 ? "Connected via relay \xE2\x80\x94 extra latency expected."
                         : "Direct connection lost \xE2\x80\x94 switched to relay.";
    }
    if (from == 2 && to == 1) {
        *severity = kToastSuccess;
        *lifetimeMs = 3000;
        return "Direct connection restored.";
    }
    return nullptr;
}

// The time of the last poll: the shutdown handles the answers it waits for at that time.
uint64 g_lastPollMs = 0;

void HandleLobbyResult(LobbyResult& r, uint64 now) {
    // The deep link code sees each result first. One it claims goes no further, so it affects
    // neither the lobby health nor the lists.
    if (OnDeepLinkLobbyResult(r))
        return;
    netplayui::LobbyHealth(r, now);
    switch (r.kind) {
        case LobbyRequestKind::List: netplayui::OnList(r, now); break;
        case LobbyRequestKind::Create: netplayui::OnCreate(r, now); break;
        case LobbyRequestKind::Heartbeat: netplayui::OnHeartbeat(r); break;
        case LobbyRequestKind::Delete:
            if (!r.ok)
                g_QVLCNetplay("lobby Delete FAILED: status=%d raw=\"%s\"\n", r.httpStatus, netplayui::Detail(r.error));
            break;
        case LobbyRequestKind::Stats: netplayui::OnStats(r, now); break;
        case LobbyRequestKind::RefreshPortMapping: netplayui::OnRefreshMapping(r, now); break;
        // These two kinds need nothing beyond the health record made above.
        case LobbyRequestKind::GetById:
        case LobbyRequestKind::PeerHint: break;
    }
}

void ResetJoinerHandOverForTests() { netplayui::g_handOverQueued = false; }

}  // namespace QVNetplayUI

using namespace QVNetplayUI;

// The unqualified Initialize is the one in QVNetplayUI, which loads the saved settings;
// QVNetplay::Initialize is a separate function. The hooks and boot services are registered last,
// when the state and the worker they depend on are ready.
void QVNetplayUI_Initialize(SDL_Window* window) {
    Initialize();
    QVNetplay::SetWindow(window);
    QVNetplay::Initialize("QuelvanSDL");
    GetWorker().Start();
    Activity_Hook();
    QVNetplayGlue::SetSessionEndCleanupHook(netplayui::SessionEndHook);
    QVUISetNetplayBootServices(&netplayui::g_bootServices);
}

void QVNetplayUI_Shutdown() {
    // Callbacks are detached first, so nothing calls into the online play UI while it is being
    // taken apart.
    QVUISetNetplayBootServices(nullptr);
    QVNetplayGlue::SetSessionEndCleanupHook(nullptr);
    Activity_Unhook();
    // A lobby request still under way (a game listed again after a match) would reach the lobby
    // after the deletes below and leave the game listed: its answer is waited for (at most the
    // length of one request) and handled, so that the registration it made is withdrawn too.
    for (int waited = 0; GetWorker().InFlightCount() != 0 && waited < 7000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Handles the answers just waited for, so a registration made at the last moment is stored
    // with its game and the deletes on the next line cover it.
    GetWorker().Poll([](LobbyResult& r) { HandleLobbyResult(r, g_lastPollMs); });
    SyncDeleteAllRegistrationsForShutdown();
    DisableAllHostedGames();
    QVNetplayGlue::Shutdown();
    GetWorker().Stop();
    QVNetplay::SetWindow(nullptr);
    QVNetplay::Shutdown();
    // Saves the settings and then empties the state, so it comes after every step that still reads
    // the hosted games.
    Shutdown();
}

void QVNetplayUI_Poll(uint64 nowMs) {
    g_lastPollMs = nowMs;
    State& st = GetState();
    // Taken before the results are handled, so the refresh decision below goes by the requests
    // that were out when this poll began.
    st.lobbyBusy = GetWorker().InFlightCount() != 0;
    GetWorker().Poll([nowMs](LobbyResult& r) { HandleLobbyResult(r, nowMs); });
    // An automatic refresh needs the browser on screen, 5 s since the last answer and the end of
    // any back-off. After a first failure at 100000 ms, the 5 s are over at 105000, but the list
    // is not asked for again until 110000.
    const bool due = st.screen == Screen::Browser && (st.lastListMs == 0 || nowMs - st.lastListMs >= 5000) &&
                     (st.listRetryAfterMs == 0 || st.listRetryAfterMs <= nowMs);
    // A requested refresh skips the screen, interval and back-off conditions but still waits for
    // requests under way. The request stays set until then, so it is delayed and not lost.
    if ((st.refreshRequested || due) && !st.lobbyBusy) {
        QVNetplayUI_EnqueueBrowserRefresh();
        QVNetplayUI_EnqueueStatsRefresh();
        st.refreshRequested = false;
    }
    ApplyHandedOverFilePick();
    ReconcileHostedGames(nowMs);
    const uint8 path = QVNetplayGlue::ActivePeerPath();
    if (path != st.session.peerPath) {
        int severity = 0;
        uint64 lifetime = 0;
        if (const char* text = PathChangeToast(st.session.peerPath, path, &severity, &lifetime))
            PushToast(text, severity, lifetime);
        // Stored even when the change has no toast, so each change is judged once and the next one
        // is compared with the right starting point.
        st.session.peerPath = path;
    }
    netplayui::HandOverJoinerGame();
    // Updated after the hand-over and before the deep link and auto-host steps, which therefore
    // run with this poll's value.
    st.sessionActive = QVNetplayGlue::IsActive();
    DriveDeepLinkJoin();
    DriveAutoHost();
}

void QVNetplayUI_RenderDesktop(QVSimulator*, QVUIState&, SDL_Window*) {
    if (QVUIIsGamingMode())
        return;
    DesktopDispatch();
    // The emote button appears only during lockstep play with sending switched on, and makes way
    // for the picker while that is open.
    if (!QVNetplayGlue::IsLockstepping() || !QVEmoteNetplay::GetSendEnabled() || QVEmotePicker::IsOpen())
        return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // 68 is the button's 52 pixels plus a margin of 16 from the right and bottom edges of the
    // viewport.
    const ImVec2 corner(vp->Pos.x + vp->Size.x - 68.0f, vp->Pos.y + vp->Size.y - 68.0f);
    ImGui::SetNextWindowPos(corner);
    ImGui::SetNextWindowSize(ImVec2(52, 52));
    // Padding and border size are read when the window begins, so they are pushed before Begin and
    // popped only after End.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##netplay_emote_btn", nullptr, flags)) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.08f, 0.09f, 0.12f, 0.82f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.16f, 0.20f, 0.28f, 0.95f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.24f, 0.32f, 0.44f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 1.0f, 1.0f, 0.18f));
        // Read before the button is drawn, since the button moves the cursor on and the bubble has
        // to be placed over it.
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        if (ImGui::Button("##netplay_emote_btn_inner", ImVec2(52, 52)))
            QVEmotePicker::Open();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Send emoticon (F1 / R3)");
        // The counts must match the four colours and two variables pushed inside this block; the
        // two pushed before Begin are popped separately at the end.
        ImGui::PopStyleColor(4);
        ImGui::PopStyleVar(2);
        // A speech bubble: an outlined box, its tail below and three dots inside.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The top byte is the alpha: 0xE6 is 230 of 255, so the bubble is slightly see-through.
        const ImU32 col = 0xE6F4F0F0u;
        // Centred across the 52 pixel button, but 2 pixels above its middle to leave room for the
        // tail below.
        const ImVec2 c(pos.x + 26.0f, pos.y + 24.0f);
        dl->AddRect(ImVec2(c.x - 13, c.y - 9), ImVec2(c.x + 13, c.y + 9), col, 4.0f, 0, 2.0f);
        dl->AddTriangleFilled(ImVec2(c.x - 6, c.y + 9), ImVec2(c.x + 2, c.y + 9), ImVec2(c.x - 7, c.y + 16), col);
        for (int i = -1; i <= 1; ++i)
            dl->AddCircleFilled(ImVec2(c.x + 7.0f * (float)i, c.y), 1.8f, col);
    }
    // ImGui requires End for every Begin, even when Begin returned false, so it stands outside the
    // block.
    ImGui::End();
    ImGui::PopStyleVar(2);
}

void QVNetplayUI_OpenBrowser() {
    State& st = GetState();
    // The browser needs either a nickname or the choice to stay anonymous; without both, the
    // nickname screen comes first. The refresh is requested in either case and the next free poll
    // carries it out.
    Navigate(!st.nickname.empty() || st.anonymous ? Screen::Browser : Screen::Nickname);
    st.refreshRequested = true;
}

void QVNetplayUI_OpenPrefs() {
    Navigate(Screen::Prefs);
    FocusOnceNextFrame(5001);
}

void QVNetplayUI_OpenMyHostedGames() {
    const State& st = GetState();
    if (st.nickname.empty() && !st.anonymous)
        Navigate(Screen::Nickname);
    else
        Navigate(QVUIIsGamingMode() ? Screen::Hub : Screen::MyHostedGames);
}

void QVNetplayUI_EndSession() { netplayui::EndSessionSteps(); }

// Returns true when the question has been shown. The caller must then leave its action undone,
// because onConfirmed carries it out later.
bool QVNetplayUI_TryConfirmResetEndsSession(const char* action, std::function<void()> onConfirmed) {
    if (!QVNetplayGlue::IsActive())
        return false;
    const char* n = (action && *action) ? action : "Reset";
    // snprintf cuts a long action name to fit. A null or empty action reads as "Reset".
    char title[64];
    char message[256];
    snprintf(title, sizeof title, "%s \xE2\x80\x94 End online session?", n);
    snprintf(message, sizeof message,
             "You are currently playing or hosting online.  %s will end the session and disconnect any "
             "joiner.\n\nContinue?",
             n);
    QVUIConfirmOptions options;
    options.title = title;
    options.message = message;
    options.confirmLabel = "End and Reset";
    options.cancelLabel = "Stay Online";
    // The callback is moved into the closure because the dialog is answered after this function
    // has returned. An empty std::function is skipped, as calling one would throw.
    options.onConfirm = [onConfirmed = std::move(onConfirmed)]() {
        netplayui::EndSessionSteps();
        if (onConfirmed)
            onConfirmed();
    };
    QVUIShowConfirm(std::move(options));
    return true;
}

void QVNetplayUI_Notify(const char* title, const char* body) {
    const std::string escaped = netplayui::MarkupEscaped(body);
    QVNetplay::Notify(title ? title : "", escaped.c_str(), GetState().notify);
}

// An empty name is ignored, so this call cannot clear a nickname. Saving rewrites the whole
// settings key, so it happens only when the name really changed.
void QVNetplayUI_ApplyPlayerNickname(const char* nickname) {
    if (!nickname || !*nickname)
        return;
    State& st = GetState();
    if (st.nickname != nickname) {
        st.nickname = nickname;
        SaveToRegistry();
    }
}

void QVNetplayUI_JoinerSnapshotApplied() {
    QVNetplayGlue::AcknowledgeSnapshotApplied();
    QVNetplayUI_Notify("Playing Online", "Snapshot applied \xE2\x80\x94 you are now in the session.");
}

// Ends the join, notifies the user and shows the error screen. Null and empty reasons both give
// the general text.
void QVNetplayUI_JoinerSnapshotFailed(const char* reason) {
    const bool has = reason && *reason;
    g_QVLCNetplay("joiner snapshot apply failed: %s\n", has ? reason : "(no reason)");
    QVNetplayGlue::StopJoin();
    const std::string text = has ? std::string("Could not load the received game state: ") + reason
                                 : std::string("Could not load the received game state.");
    QVNetplayUI_Notify("Join failed", text.c_str());
    State& st = GetState();
    st.session.errorText = text;
    // Navigate then pushes the screen that was showing, unless it is None or the nickname screen,
    // so going back from the error leads there and no further.
    st.backStack.clear();
    Navigate(Screen::Error);
}

void QVNetplayUI_HostBootFailed(const char* gameId, const char* reason) {
    if (!gameId || !*gameId)
        return;
    const bool has = reason && *reason;
    g_QVLCNetplay("host boot failed for \"%s\": %s\n", gameId, has ? reason : "(no reason)");
    HostedGame* game = FindHostedGame(gameId);
    std::string name = "(offer)";
    if (game) {
        game->lastError = has ? reason : "Host boot failed";
        game->peerConnectingAnnounced = false;
        // Copied for the message before the game is disabled, so the text does not depend on the
        // pointer after that call. "(offer)" stands in when the game is no longer listed.
        name = game->name;
    }
    DisableHostedGame(gameId);
    char text[256];
    snprintf(text, sizeof text, "%s: %s", name.c_str(), has ? reason : "boot failed");
    QVNetplayUI_Notify("Host error", text);
    // The error is kept in the state without changing screens, unlike a failed join.
    GetState().session.errorText = text;
    SaveToRegistry();
}

void QVNetplayUI_SubmitHostGameFileForGame(const char* gameId) { SubmitHostGameFileForGame(gameId ? gameId : ""); }
