/*
 * Carries out what the netplay screens ask for: hosting a game, stopping, sending a game file to
 * the netplay layer, joining a lobby session, and checking whether the firmware for a join is
 * installed. The actions take their input from the shared State, mainly its session, and report
 * back by navigating to a screen, with a message in errorText or in a game's lastError. Joining
 * starts the connection first and only then posts a peer hint to the lobby worker, so the main
 * thread does not wait for the lobby. Local play and the game library are tracked here too.
 */
#include <frontend/ui/netplay/netplayactions.h>

#include <base/crc.h>
#include <base/settingsfile.h>
#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/netplay/hostedgames.h>
#include <frontend/ui/netplay/lobbyworker.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/simulator.h>
#include <machine/settings.h>
#include <netplay/netplayglue.h>
#include <netplay/netplaylog.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace QVNetplayUI {

namespace netplayactions {

// The text is stored before navigating, so the error screen has it from its first drawing.
void RouteToError(const char* text) {
    GetState().session.errorText = text;
    Navigate(Screen::Error);
}

// The lobby of the session's section, else the first; null when none is enabled.
const EnabledHttpLobby* LobbyFor(const std::vector<EnabledHttpLobby>& lobbies, const std::string& section) {
    for (const EnabledHttpLobby& l : lobbies)
        if (l.section == section)
            return &l;
    // The pointer refers into the vector passed in, which must therefore outlive it;
    // StartJoiningAction keeps its list in a local for that reason.
    return lobbies.empty() ? nullptr : &lobbies.front();
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Exactly 8 hexadecimal digits.
bool ParseCrcText(const char* text, uint32& value) {
    // Eight digits fill a uint32 exactly, so the sum below cannot overflow. On failure value may
    // hold a partial result and must not be used.
    if (!text || strlen(text) != 8)
        return false;
    value = 0;
    for (int i = 0; i < 8; ++i) {
        if (!IsHex(text[i]))
            return false;
        const char c = text[i];
        // Setting bit 0x20 turns upper-case letters into lower case, so 'F' and 'f' both give 15.
        // "000000FF" ends as 15 * 16 + 15 = 255.
        value = value * 16 + (uint32)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return true;
}

bool FirmwarePresent(QVFirmwareManager& fw, uint32 crc, bool kernel) {
    // ComputeFirmwareCRC32 returns 0 for an image that does not load, so a search for 0 would
    // match a broken entry.
    if (crc == 0)
        return false;
    kqvector<QVFirmwareInfo> list;
    fw.GetFirmwareList(list);
    for (const QVFirmwareInfo& info : list) {
        if (!info.mbVisible)
            continue;
        const bool typeOk = kernel ? QVIsKernelFirmwareType(info.mType) : info.mType == (QVFirmwareType)7;
        // The type is tested first, so images of other types are not loaded just to compute their
        // CRC.
        if (typeOk && ComputeFirmwareCRC32(info.mId) == crc)
            return true;
    }
    return false;
}

}  // namespace netplayactions

// Turns the host form into a hosted game: reuses a saved entry or adds one, saves, enables it if
// the limit allows, and shows the list of hosted games.
void StartHostingAction() {
    State& st = GetState();
    Session& s = st.session;
    if (s.setupName.empty()) {
        netplayactions::RouteToError("No game selected.  Open Host Games to add one.");
        return;
    }
    const bool isPrivate = s.setupVisibility != 0;
    std::string id;
    // Path, privacy and entry code must all agree for an entry to be reused. The same file with
    // another code becomes an entry of its own.
    for (const HostedGame& g : st.hostedGames)
        if (g.path == s.setupPath && g.isPrivate == isPrivate && g.entryCode == s.setupCode) {
            id = g.id;
            break;
        }
    if (id.empty()) {
        if (st.hostedGames.size() >= kMaxSavedHostedGames) {
            netplayactions::RouteToError(
                "Saved hosted-games list is full \xE2\x80\x94 remove some unused entries before adding new ones.");
            return;
        }
        HostedGame game;
        game.id = GenerateHostedGameId();
        game.path = s.setupPath;
        game.name = s.setupName;
        game.art = s.setupArt;
        game.isPrivate = isPrivate;
        game.entryCode = s.setupCode;
        // The id is copied before the entry is moved into the list, since it is needed for the
        // look-up below.
        id = game.id;
        st.hostedGames.push_back(std::move(game));
    }
    // Saved before enabling, so a new entry is kept even when the limit below refuses to start it.
    SaveToRegistry();
    // Looked up by id after the push_back, which may have moved the vector's elements. An entry
    // that is already enabled is left as it is.
    if (HostedGame* game = FindHostedGame(id); game && !game->enabled) {
        size_t on = 0;
        for (const HostedGame& g : st.hostedGames)
            on += g.enabled ? 1 : 0;
        if (on < kMaxEnabledHostedGames) {
            game->enabled = true;
            SaveToRegistry();
        } else {
            // The refusal does not go to the error screen: the entry stays disabled and its row in
            // the hosted games list shows this text.
            game->lastError = "Already running the maximum number of simultaneous hosted games.  Disable one first.";
        }
    }
    PopTo(Screen::MyHostedGames);
}

void StopHostingAction() {
    // Ends a join as well as the hosted games, so one action covers both roles.
    QVNetplayGlue::StopJoin();
    DisableAllHostedGames();
}

// Reads the game's file anew and passes its bytes to the netplay host of the same id. An empty id,
// an unknown game or a missing host is ignored silently; a read failure is left in the game's
// lastError and nothing is submitted.
void SubmitHostGameFileForGame(const std::string& id) {
    if (id.empty())
        return;
    HostedGame* game = FindHostedGame(id);
    if (!game || !QVNetplayGlue::HostExists(id.c_str()))
        return;
    std::vector<uint8> bytes;
    std::string error;
    if (!ReadGameFile(game->path, bytes, error)) {
        game->lastError = error;
        return;
    }
    // The usual CRC-32 form: start with all bits set and invert the result.
    const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFFu, bytes.data(), bytes.size());
    // CRC and stamp are stored as a pair, so the CRC can be tied to a state of the file. With a
    // stamp of 0 both keep their old values, though the file is still submitted.
    if (const uint64 stamp = OuterFileStamp(game->path)) {
        game->fileCRC = crc;
        game->fileStamp = stamp;
    }
    g_QVLCNetplay("host: shipping game file \"%s\" (%zu bytes, CRC32=%08X) for \"%s\"\n", game->path.c_str(),
                  bytes.size(), crc, id.c_str());
    QVNetplayGlue::SubmitHostSnapshot(id.c_str(), bytes.data(), bytes.size());
}

std::string PrependCandidate(const std::string& candidates, const std::string& address) {
    // Semicolons around both sides make only whole entries match. "a:80" is not found in
    // "a:8000;b:90", as ";a:80;" does not occur there, so the result is "a:80;a:8000;b:90".
    if ((";" + candidates + ";").find(";" + address + ";") != std::string::npos)
        return candidates;
    std::string out = candidates.empty() ? address : address + ";" + candidates;
    // Cutting at the end keeps the address just put in front.
    if (out.size() > kMaxJoinerCandidateBytes)
        out.resize(kMaxJoinerCandidateBytes);
    return out;
}

bool IsOwnLobbySession(const QVNetplay::LobbySession& s) {
    // An empty session id is not compared, because it would match a registration that has no id
    // yet.
    if (!s.sessionId.empty())
        for (const HostedGame& g : GetState().hostedGames)
            for (const HostedGame::LobbyRegistration& r : g.registrations)
                if (r.sessionId == s.sessionId)
                    return true;
    // Without a matching registration, an equal handle after normalizing both sides still counts
    // as one's own session. An empty host handle never does.
    return !s.hostHandle.empty() && NormalizeHandle(s.hostHandle) == NormalizeHandle(ResolvedNickname());
}

// Starts joining the selected session, through the lobby's relay for hosts marked relay-only and
// directly otherwise. The checks that can refuse come before the connection is started, so those
// exits leave nothing running.
void StartJoiningAction() {
    State& st = GetState();
    Session& s = st.session;
    // A connection that is already active is shown, not started a second time.
    if (QVNetplayGlue::IsActive()) {
        Navigate(Screen::Joining);
        return;
    }
    const QVNetplay::LobbySession& session = s.selectedSession;
    if (IsOwnLobbySession(session)) {
        netplayactions::RouteToError("That session is the one you're hosting \xE2\x80\x94 you can't join your own "
                                     "game.  Open My Hosted Games to manage it.");
        return;
    }
    uint8 digest[16];
    // The digest is filled only when a code was entered; otherwise the calls below get null and
    // the array is not read.
    const bool hasDigest = !s.joinCode.empty();
    if (hasDigest)
        EntryCodeDigest(s.joinCode, digest);
    const std::string handle = ResolvedNickname();
    const std::vector<EnabledHttpLobby> lobbies = AllEnabledHttpLobbies();
    const EnabledHttpLobby* lobby = netplayactions::LobbyFor(lobbies, session.lobbySection);
    char relay[128];
    // Written only when a lobby was found, so each use of relay below has to come after a check of
    // lobby.
    if (lobby)
        snprintf(relay, sizeof relay, "%s:%u", lobby->endpoint.host.c_str(), (unsigned)kLobbyRelayPort);
    bool started;
    if (session.wssRelayOnly) {
        if (session.sessionId.empty()) {
            netplayactions::RouteToError("This browser-only host has no session id \xE2\x80\x94 cannot relay-join.");
            return;
        }
        if (!lobby) {
            netplayactions::RouteToError("No HTTP lobby is configured for this browser host.");
            return;
        }
        g_QVLCNetplay("joiner: WSS-only host \xE2\x80\x94 StartJoinRelay sid=%s lobby=%s\n", session.sessionId.c_str(),
                      relay);
        started = QVNetplayGlue::StartJoinRelay(relay, session.sessionId.c_str(), handle.c_str(), 0, 0, true,
                                                hasDigest ? digest : nullptr);
    } else {
        const bool v3 = !session.candidates.empty();
        // Candidates win over the single endpoint, which serves only when the session lists none.
        const std::string& target = v3 ? session.candidates : session.hostEndpoint;
        g_QVLCNetplay("joiner: StartJoin target = \"%s\" (%s)\n", target.c_str(),
                      v3 ? "v3 candidates" : "legacy hostEndpoint");
        started = QVNetplayGlue::StartJoin(target.c_str(), handle.c_str(), 0, 0, true, hasDigest ? digest : nullptr);
    }
    if (!started) {
        // The netplay layer's own message is preferred; the general sentence stands in when it is
        // empty.
        const std::string error = QVNetplayGlue::JoinLastError();
        s.errorText = error.empty() ? "Failed to join the session." : error;
        Navigate(Screen::Error);
        return;
    }
    // Set only after the start succeeded, so a failed attempt leaves the earlier value.
    s.joinStartMs = SDL_GetTicks64();
    // Applies to direct joins only: the relay path already passed the lobby and session id to
    // StartJoinRelay. Without a session id or a lobby the join simply goes on without a hint.
    if (!session.wssRelayOnly && !session.sessionId.empty() && lobby) {
        char local[512] = {};
        QVNetplayGlue::JoinerBuildLocalCandidates(local, sizeof local);
        QVNetplayGlue::JoinerSetRelayContext(session.sessionId.c_str(), relay);
        char nonce[64] = {};
        QVNetplayGlue::JoinerGetSessionNonceHex(nonce);
        // Takes the text up to its terminator, but no more than kMaxJoinerCandidateBytes. If it is
        // empty, no hint is posted, yet the relay context set above remains.
        const std::string candidates(local, strnlen(local, kMaxJoinerCandidateBytes));
        if (!candidates.empty()) {
            // The worker asks the lobby's reflector for the public address first (the main
            // thread never waits for it) and puts it before these candidates.
            LobbyRequest request;
            request.kind = LobbyRequestKind::PeerHint;
            request.endpoint = lobby->endpoint;
            request.sessionId = session.sessionId;
            request.token = nonce;
            request.stateText = handle;
            // The whole text goes in as one list element and is not split here.
            request.create.candidates.assign(1, candidates);
            request.mappingPort = QVNetplayGlue::JoinerBoundPort();
            g_QVLCNetplay("joiner: posting peer-hint to %s:%u (nonce=%s cands=\"%s\")\n", lobby->endpoint.host.c_str(),
                          (unsigned)lobby->endpoint.port, nonce, candidates.c_str());
            GetWorker().Post(std::move(request), lobby->section);
        }
    }
    Navigate(Screen::Joining);
}

// Compares the CRC texts of a session with the installed firmware. A text that is not a valid CRC
// is not held against the joiner, so only firmware that can be named is reported missing.
JoinCompat CheckJoinCompat(const char* os, const char* basic, char* missingCrc) {
    if (missingCrc)
        missingCrc[0] = 0;
    uint32 osCrc = 0, basicCrc = 0;
    const bool osValid = netplayactions::ParseCrcText(os, osCrc);
    const bool basicValid = netplayactions::ParseCrcText(basic, basicCrc);
    QVSimulator* sim = QVSettingsGetSimulator();
    QVFirmwareManager* fw = sim ? sim->GetFirmwareManager() : nullptr;
    // Without a valid OS text the BASIC text decides: empty gives Unknown, present but unreadable
    // gives Ok if there is a firmware manager, and a valid one is looked up below on its own.
    if (!osValid) {
        if (!basic || !*basic || !fw)
            return JoinCompat::Unknown;
        if (!basicValid)
            return JoinCompat::Ok;
    }
    if (!fw)
        return JoinCompat::Unknown;
    // An invalid text counts as present. With no OS text and a valid BASIC that is not installed,
    // the result is MissingBasic.
    const bool osPresent = !osValid || netplayactions::FirmwarePresent(*fw, osCrc, true);
    const bool basicPresent = !basicValid || netplayactions::FirmwarePresent(*fw, basicCrc, false);
    JoinCompat result = JoinCompat::Ok;
    if (!osPresent && !basicPresent)
        result = JoinCompat::MissingBoth;
    else if (!osPresent)
        result = JoinCompat::MissingOS;
    else if (!basicPresent)
        result = JoinCompat::MissingBasic;
    // The caller's buffer needs 9 bytes: eight digits and the terminator. When both are missing,
    // the OS one is reported.
    if (missingCrc && result != JoinCompat::Ok)
        snprintf(missingCrc, 9, "%08X", result == JoinCompat::MissingBasic ? basicCrc : osCrc);
    return result;
}

void ActivityTrack_OnLocalPlayStart() {
    State& st = GetState();
    // An activity of 2, which the hosted games sheet shows as an online game being played,
    // outranks local play and is not lowered to 1.
    if (st.activity != 2)
        st.activity = 1;
}

void ActivityTrack_OnLocalPlayStop() {
    State& st = GetState();
    // Clears only what the start above set, so the end of local play does not end an activity of
    // 2.
    if (st.activity == 1)
        st.activity = 0;
}

// Prefers the shared library, asks the game browser to create it if needed, and falls back to a
// private one. The shared one is asked for on each call, so a later call can return a different
// object than an earlier fallback.
QVGameLibrary& LibrarySingleton() {
    if (QVGameLibrary* library = GetGameLibrary())
        return *library;
    GameBrowser_Init();
    if (QVGameLibrary* library = GetGameLibrary())
        return *library;
    // Built once, on the first call that gets this far. The inner static outlives the lambda, so
    // the pointer stays valid; the configuration directory is set before the settings and the
    // cache are loaded.
    static QVGameLibrary* fallback = [] {
        static QVGameLibrary own;
        own.SetConfigDir(QVGetConfigDir());
        own.LoadSettingsFromRegistry();
        own.LoadCache();
        return &own;
    }();
    return *fallback;
}

// The listener is left unattached: the online play UI starts before the machine's event manager
// exists, and a single-player mode that nothing ends would keep hosted games paused.
void Activity_Hook() {}
// Nothing to undo, as Activity_Hook attaches nothing.
void Activity_Unhook() {}

}  // namespace QVNetplayUI
