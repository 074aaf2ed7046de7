/*
 * Keeps each hosted game's coordinator in the engine, its lobby registrations and its port mapping
 * in step with the game's enabled flag and the phase the engine reports. ReconcileHostedGames is
 * the recurring pass: it settles the session mode, then the join requests, then each game,
 * starting, stopping or restarting coordinators and posting heartbeats. Enabling only sets the
 * flag and leaves the start to that pass, while disabling and removing stop the coordinator at
 * once. Lobby requests go through the worker and carry keys to match answers to games; only the
 * shutdown path calls the lobby directly and waits.
 */
#include <frontend/ui/netplay/hostedgames.h>

#include <base/crc.h>
#include <base/exception.h>
#include <base/file.h>
#include <base/refcount.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>
#include <base/vfspath.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/netplay/lobbyrequests.h>
#include <frontend/ui/netplay/lobbyworker.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimachine.h>
#include <media/imageio.h>
#include <netplay/nattraversal.h>
#include <netplay/netplayglue.h>
#include <netplay/netplaylog.h>
#include <netplay/netplayprofile.h>
#include <netplay/udptransport.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QVNetplayUI {

namespace hostedgames {

constexpr uint32 kHeartbeatFastMs = 3000;
constexpr uint32 kHeartbeatSlowMs = 5000;
constexpr uint32 kShutdownDeleteTimeoutMs = 1500;
constexpr char kLimitText[] = "Already running the maximum number of simultaneous hosted games.  Disable one first.";

bool IsConnectedPhase(uint8 p) { return (p >= 3 && p <= 7) || p == 11; }
// Differs from IsConnectedPhase in phase 9 alone: the session mode still counts it as in session,
// while the game itself is no longer treated as connected.
bool IsInSessionPhase(uint8 p) { return (p >= 3 && p <= 7) || p == 9 || p == 11; }
// Deletes and heartbeats send both the session id and the token, so a registration lacking either
// is passed over.
bool Counts(const HostedGame::LobbyRegistration& r) { return !r.sessionId.empty() && !r.token.empty(); }

// The result points into the vector passed in, so it is valid only while that vector lives
// unchanged.
const EnabledHttpLobby* FindLobby(const std::vector<EnabledHttpLobby>& lobbies, const std::string& section) {
    for (const EnabledHttpLobby& l : lobbies)
        if (l.section == section)
            return &l;
    return nullptr;
}

size_t EnabledCount() {
    size_t n = 0;
    for (const HostedGame& g : GetState().hostedGames)
        n += g.enabled ? 1 : 0;
    return n;
}

// Only queues the request. Nothing here waits for the lobby's answer, so callers may forget the
// registration right after.
void PostDelete(const EnabledHttpLobby& lobby, const std::string& sessionId, const std::string& token) {
    LobbyRequest request;
    request.kind = LobbyRequestKind::Delete;
    request.endpoint = lobby.endpoint;
    request.sessionId = sessionId;
    request.token = token;
    GetWorker().Post(std::move(request), lobby.section);
}

// Zero means no checksum and becomes an empty string, not eight zeros; 0xAB becomes "000000AB".
std::string Hex8(uint32 v) {
    if (v == 0)
        return std::string();
    char buf[16];
    snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// The game file's CRC-32, from the cache while the outer file's stamp is unchanged.
uint32 GameFileCRC(HostedGame& game) {
    if (game.path.empty())
        return 0;
    // A stamp of 0 means the file's time could not be read. The cache is then neither used nor
    // filled, and the file is read again on each call.
    const uint64 stamp = OuterFileStamp(game.path);
    if (stamp != 0 && stamp == game.fileStamp && game.fileCRC != 0)
        return game.fileCRC;
    std::vector<uint8> bytes;
    std::string error;
    if (!ReadGameFile(game.path, bytes, error))
        return 0;
    // The start value of all ones and the final inversion are the usual CRC-32 convention; the
    // table's Process does neither by itself here.
    const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFFu, bytes.data(), bytes.size());
    if (stamp != 0) {
        game.fileCRC = crc;
        game.fileStamp = stamp;
    }
    return crc;
}

// Undoes everything a start set up: registrations, port mapping, then the host itself. It may be
// called for a game that is already stopped, because each part is skipped or harmlessly repeated
// once its fields are empty.
void StopCoord(HostedGame& game) {
    // Raised even when nothing is registered yet, so a Create still under way carries an older
    // generation than the game and can be told apart when its answer comes.
    ++game.generation;
    const std::vector<EnabledHttpLobby> lobbies = AllEnabledHttpLobbies();
    for (const HostedGame::LobbyRegistration& r : game.registrations)
        if (Counts(r))
            if (const EnabledHttpLobby* lobby = FindLobby(lobbies, r.section))
                PostDelete(*lobby, r.sessionId, r.token);
    // Cleared also for entries whose lobby is no longer configured; for those no delete is posted.
    game.registrations.clear();
    // The release needs the stored ports and protocol, so the fields are copied out first and
    // zeroed afterwards. Empty fields then stop a second release and also the refresh at the end
    // of ReconcileGame.
    if (!game.mappingProtocol.empty() && game.mappingInternalPort != 0) {
        QVNetplay::PortMapping mapping;
        mapping.protocol = game.mappingProtocol;
        mapping.externalAddress = game.mappingExternalAddress;
        mapping.externalPort = game.mappingExternalPort;
        mapping.internalPort = game.mappingInternalPort;
        QVNetplay::ReleaseUdpPortMapping(mapping);
        g_QVLCNetplay("NAT-PMP: released mapping %u -> %s:%u\n", (unsigned)game.mappingInternalPort,
                      game.mappingExternalAddress.c_str(), (unsigned)game.mappingExternalPort);
        game.mappingProtocol.clear();
        game.mappingExternalAddress.clear();
        game.mappingExternalPort = 0;
        game.mappingInternalPort = 0;
        game.mappingLeaseSeconds = 0;
        game.mappingObtainedMs = 0;
    }
    QVNetplayGlue::StopHost(game.id.c_str());
    // ReconcileGame takes a nonzero port at phase 0 as a coordinator the engine dropped, so the
    // port must be zeroed with every stop.
    game.boundPort = 0;
}

// Starts the host first and announces it to the lobbies second, since the announcement needs the
// port the host was given. A failed start posts nothing.
void StartCoord(HostedGame& game) {
    const char* id = game.id.c_str();
    // Makes a repeated call harmless, but also means a restart must stop the old coordinator
    // first.
    if (QVNetplayGlue::HostExists(id))
        return;
    State& st = GetState();
    uint8 digest[16];
    // digest is filled only when hasDigest holds; otherwise the host is started with a null
    // pointer and the array is not read.
    const bool hasDigest = game.isPrivate && !game.entryCode.empty();
    if (hasDigest)
        EntryCodeDigest(game.entryCode, digest);

    QVNetplayProfile::PerGameOverrides o;
    o.hardwareMode = (uint8)game.config.hardwareMode;
    o.memoryMode = (uint8)game.config.memoryMode;
    o.videoStandard = (uint8)game.config.videoStandard;
    o.basicEnabled = game.config.basicEnabled;
    o.kernelCrc32 = game.config.kernelCRC;
    o.basicCrc32 = game.config.basicCRC;
    // Resolved before the values are copied, so the boot configuration and the lobby entry below
    // name the same firmware.
    QVNetplayProfile::ResolveDefaultFirmwareCRCs(o);
    QVNetplay::NetBootConfig boot;
    boot.profileVersion = 1;
    boot.hardwareMode = o.hardwareMode;
    boot.memoryMode = o.memoryMode;
    boot.videoStandard = o.videoStandard;
    boot.basicEnabled = o.basicEnabled ? 1 : 0;
    boot.kernelCrc32 = o.kernelCrc32;
    boot.basicCrc32 = o.basicCrc32;
    // An unreadable game file gives 0 here and does not stop the start.
    boot.gameFileCrc32 = GameFileCRC(game);
    BootFileExtension(game.path, boot.fileExtension);

    const std::string handle = ResolvedNickname();
    if (!QVNetplayGlue::StartHost(id, 0, handle.c_str(), game.name.c_str(), 0, 0, 0, (uint16)st.inputDelayNet,
                                  hasDigest ? digest : nullptr, boot)) {
        const std::string error = QVNetplayGlue::HostLastError(id);
        game.lastError = error.empty() ? "Failed to start host" : error;
        // The port stays 0 after a failed start, so the following passes find phase 0 and try
        // again for as long as the game is live. Phase 0 keeps this status meanwhile, so the error
        // remains visible.
        game.status = 5;
        return;
    }
    game.boundPort = QVNetplayGlue::HostBoundPort(id);
    game.lastError.clear();
    game.status = 1;
    QVNetplayGlue::HostSetPromptAccept(id, true);

    const std::vector<EnabledHttpLobby> lobbies = AllEnabledHttpLobbies();
    // The host keeps running without a lobby entry; only the announcement is skipped.
    if (lobbies.empty()) {
        g_QVLCNetplay("lobby Create skipped for \"%s\": no HTTP lobbies configured in lobby.ini\n", game.name.c_str());
        return;
    }
    const unsigned port = game.boundPort;
    char buf[64];
    std::vector<std::string> local;
    QVNetplay::UdpTransport::EnumerateLocalIPv4s(local);
    std::vector<std::string> candidates;
    char outbound[32] = {};
    // The first candidate also becomes hostEndpoint, so the best guess goes first: the outbound
    // address, else the first local one, else loopback. With outbound A and locals A and B, the
    // list ends up as A, B, loopback, because duplicates are dropped below.
    if (QVNetplay::UdpTransport::DiscoverLocalIPv4(outbound, sizeof outbound) && outbound[0]) {
        snprintf(buf, sizeof buf, "%s:%u", outbound, port);
    } else if (!local.empty()) {
        snprintf(buf, sizeof buf, "%s:%u", local.front().c_str(), port);
    } else {
        snprintf(buf, sizeof buf, "127.0.0.1:%u", port);
    }
    candidates.push_back(buf);
    for (const std::string& a : local) {
        snprintf(buf, sizeof buf, "%s:%u", a.c_str(), port);
        if (std::find(candidates.begin(), candidates.end(), buf) == candidates.end())
            candidates.push_back(buf);
    }
    // The loopback entry last, once: a joiner sends its hello to every candidate, and two
    // hellos of one joiner to one port are taken as two joiners.
    snprintf(buf, sizeof buf, "127.0.0.1:%u", port);
    if (std::find(candidates.begin(), candidates.end(), buf) == candidates.end())
        candidates.push_back(buf);
    std::string joined;
    for (const std::string& c : candidates)
        joined += (joined.empty() ? "" : ", ") + c;
    g_QVLCNetplay("host candidates (pre-srflx / pre-NAT-PMP): [%s]\n", joined.c_str());

    QVNetplay::LobbyCreateRequest create;
    create.cartName = game.name;
    create.hostHandle = handle;
    create.hostEndpoint = candidates.front();
    create.candidates = candidates;
    create.region = "global";
    create.playerCount = 1;
    create.maxPlayers = 2;
    create.protocolVersion = (int)kLobbyProtocolVersion;
    create.visibility = game.isPrivate ? "private" : "public";
    create.requiresCode = game.isPrivate;
    create.cartArtHash = game.art;
    create.kernelCRC32 = Hex8(o.kernelCrc32);
    create.basicCRC32 = Hex8(o.basicCrc32);
    create.hardwareMode = HardwareModeShort((QVHardwareMode)game.config.hardwareMode);
    create.videoStandard = VideoStandardShort((QVVideoStandard)game.config.videoStandard);
    create.memoryMode = MemoryModeShort((QVMemoryMode)game.config.memoryMode);
    create.wssRelayOnly = false;

    // One generation covers the requests to all lobbies of this start. A later start or stop
    // raises the number again and so marks these requests as old.
    const uint32 g = ++game.generation;
    const uint32 key = HostedGameKey(game.id);
    for (const EnabledHttpLobby& lobby : lobbies) {
        g_QVLCNetplay("lobby Create posting for \"%s\" -> %s:%u (section \"%s\", gen=%u)\n", game.name.c_str(),
                      lobby.endpoint.host.c_str(), (unsigned)lobby.endpoint.port, lobby.section.c_str(), g);
        LobbyRequest request;
        request.kind = LobbyRequestKind::Create;
        request.endpoint = lobby.endpoint;
        request.create = create;
        request.tag = key;
        request.generation = g;
        GetWorker().Post(std::move(request), lobby.section);
    }
    // Zero makes the first heartbeat due as soon as a registration exists. With the list emptied
    // below, heartbeats pause until an answer to one of the Creates has filled it.
    game.lastHeartbeatMs = 0;
    game.registrations.clear();
}

// Whether the engine may hold a coordinator for the game: one is started only for a game that is
// on, and until it is stopped the game keeps its port and the phase it last saw. The others are
// not looked up in the engine on every pass.
bool MayHaveCoordinator(const HostedGame& g) { return g.enabled || g.boundPort != 0 || g.lastHostPhase != 0; }

uint8 PhaseOf(const HostedGame& g) { return MayHaveCoordinator(g) ? QVNetplayGlue::HostPhase(g.id.c_str()) : 0; }

// Sets activity to 2 while the join or a hosted game is in session, and restores the user's
// settings when that ends.
void ReconcileSessionMode() {
    State& st = GetState();
    // Remembered because activity is reset before the end of a session is tested. Only the change
    // away from 2 ends the profile, so the toast appears once.
    const uint8 m0 = st.activity;
    bool inSession = IsInSessionPhase(QVNetplayGlue::JoinPhase());
    for (const HostedGame& g : st.hostedGames)
        inSession = inSession || IsInSessionPhase(PhaseOf(g));
    if (inSession) {
        st.activity = 2;
        return;
    }
    // Only 2 is reset; a value of 1 was set elsewhere and is kept.
    if (st.activity == 2)
        st.activity = 0;
    if (m0 == 2 && QVNetplayProfile::IsActive()) {
        QVNetplayProfile::EndSession();
        PushToast("Session ended \xE2\x80\x94 your normal settings were restored.", kToastInfo, 4000);
    }
}

// Rebuilds the list of waiting joiners from the engine and compares it with the last pass. New
// entries are announced; the prompt opens when the list stops being empty and closes when it
// becomes empty again.
void ReconcileJoinRequests() {
    State& st = GetState();
    Session& s = st.session;
    std::vector<Session::PendingJoinRequest> now;
    for (const HostedGame& g : st.hostedGames) {
        if (!MayHaveCoordinator(g))
            continue;
        const size_t n = QVNetplayGlue::HostPendingCount(g.id.c_str());
        for (size_t i = 0; i < n; ++i) {
            char handle[40] = {};
            uint64 arrival = 0;
            if (QVNetplayGlue::HostPendingAt(g.id.c_str(), i, handle, sizeof handle, &arrival))
                now.push_back({g.id, g.name, std::string(handle, strnlen(handle, sizeof handle)), arrival});
        }
    }
    for (const Session::PendingJoinRequest& r : now) {
        // A request is the same only if game, name and arrival time all match, so a peer that asks
        // again later is announced again. The comparison has to come before the old list is
        // replaced below.
        const bool seen = std::any_of(s.pendingJoinRequests.begin(), s.pendingJoinRequests.end(), [&](const auto& o) {
            return o.gameId == r.gameId && o.handle == r.handle && o.requestedMs == r.requestedMs;
        });
        if (seen)
            continue;
        char text[160];
        snprintf(text, sizeof text, "%s wants to join %s", r.handle.empty() ? "Someone" : r.handle.c_str(),
                 r.gameName.c_str());
        QVNetplayUI_Notify("Join request", text);
    }
    const bool wasEmpty = s.pendingJoinRequests.empty();
    s.pendingJoinRequests = std::move(now);
    IQVUIMachine* m = QVUIGetMachine();
    // Runs only on the step from empty to filled. Doing it for a second request as well would
    // store the prompt itself as the screen to return to and lose the pause flag.
    if (!s.pendingJoinRequests.empty() && wasEmpty) {
        s.promptReturnScreen = (sint32)st.screen;
        s.promptReturnMobileScreen = (sint32)g_mobileState.screen;
        s.promptOpen = true;
        s.pausedForPrompt = false;
        // The flag records that the prompt did the pausing, so a machine the user had paused
        // before stays paused when the prompt closes.
        if (m && !m->IsPaused()) {
            m->Pause();
            s.pausedForPrompt = true;
        }
        Navigate(Screen::JoinRequests);
    } else if (s.pendingJoinRequests.empty() && !wasEmpty) {
        // A user who has already moved to another screen is left there; only the pause is undone.
        if (st.screen == Screen::JoinRequests) {
            if (s.promptOpen) {
                // Both screen values are put back as saved, so the user returns to the place the
                // prompt interrupted.
                st.screen = (Screen)s.promptReturnScreen;
                g_mobileState.screen = (uint32)s.promptReturnMobileScreen;
            } else {
                Navigate(Screen::None);
                g_mobileState.screen = 0;
            }
        }
        if (s.pausedForPrompt && m && m->IsPaused())
            m->Resume();
        s.pausedForPrompt = false;
        s.promptOpen = false;
    }
}

// Brings one game up to date in a fixed order: status from the phase, one-time actions on a phase
// change, start or stop, heartbeat, then the port mapping. The phase is read once at the top, so
// after a restart in this pass p still names the old coordinator's phase.
void ReconcileGame(HostedGame& game, uint64 now, const std::vector<EnabledHttpLobby>& lobbies) {
    const State& st = GetState();
    const char* id = game.id.c_str();
    const uint8 p = PhaseOf(game);
    const uint8 old = game.lastHostPhase;
    switch (p) {
        // An enabled game keeps its status without a coordinator, such as 5 after a failed start;
        // a disabled one falls back to 0.
        case 0: game.status = game.enabled ? game.status : 0; break;
        case 1: game.status = 0; break;
        case 2: game.status = 1; break;
        case 3:
        case 4:
        case 5:
        case 6: game.status = 2; break;
        case 7:
        case 11: game.status = 3; break;
        case 8: game.status = game.enabled ? 1 : 0; break;
        case 9:
        case 10: game.status = 5; break;
        default: break;
    }
    if (p != old) {
        // Phases 3 and 4 both announce a peer, whichever is seen first. The flag holds through the
        // connected phases, so going from 3 to 4 does not boot the game twice; a phase outside
        // them clears it for the next peer.
        if ((p == 3 || p == 4) && !game.peerConnectingAnnounced) {
            game.peerConnectingAnnounced = true;
            // Both actions are queued, not run here, with the boot ahead of the submit. A game
            // without a path skips the boot only.
            if (!game.path.empty())
                QVUIPushDeferred2(kQVDeferredAction_NetplayHostBoot, game.id.c_str(), game.path.c_str());
            QVUIPushDeferred(kQVDeferredAction_NetplayHostSubmitGame, game.id.c_str(), 0);
            char text[192];
            snprintf(text, sizeof text, "A peer is connecting to %s\xE2\x80\xA6", game.name.c_str());
            QVNetplayUI_Notify("Peer connecting", text);
            snprintf(text, sizeof text, "Peer joined \xE2\x80\x94 switching to %s.", game.name.c_str());
            PushToast(text, kToastSuccess, 4000);
        }
        // Runs on entering phase 7 only, so a pause made later in the match is not undone on the
        // next pass.
        if (p == 7 && old != 7)
            if (IQVUIMachine* m = QVUIGetMachine())
                m->Resume();
        if (!IsConnectedPhase(p))
            game.peerConnectingAnnounced = false;
        game.lastHostPhase = p;
    }
    // A connected game stays live whatever the activity, while one still waiting is live only at
    // activity 0. With single-player active (1), an enabled game in phase 2 is therefore stopped
    // and shown with status 4, and it starts again once the activity returns to 0.
    const bool live = game.enabled && (IsConnectedPhase(p) || st.activity == 0);
    if (p != 0) {
        // A finished coordinator is stopped before the new start, because StartCoord returns early
        // while the old one exists. Phase 9 also counts as in session, so a game the session check
        // saw in it has activity 2 here, is not live and takes the stop below; it restarts in a
        // later pass.
        if ((p == 8 || p == 9 || p == 10) && live) {
            StopCoord(game);
            StartCoord(game);
        } else if (!IsConnectedPhase(p) && !live) {
            StopCoord(game);
            game.status = 4;
        }
        QVNetplayGlue::HostSetPromptAccept(id, true);
        // Stopping and starting both empty the list, so a game handled above sends no heartbeat in
        // this pass.
        if (!game.registrations.empty()) {
            for (const HostedGame::LobbyRegistration& r : game.registrations) {
                if (!Counts(r))
                    continue;
                if (const EnabledHttpLobby* lobby = FindLobby(lobbies, r.section)) {
                    char relay[128];
                    snprintf(relay, sizeof relay, "%s:%u", lobby->endpoint.host.c_str(), (unsigned)kLobbyRelayPort);
                    QVNetplayGlue::HostSetRelayContext(id, r.sessionId.c_str(), relay);
                }
            }
            const uint64 interval = (p == 2 || p == 3 || p == 4) ? kHeartbeatFastMs : kHeartbeatSlowMs;
            // A phase change reports at once and other heartbeats wait for the interval: in phase
            // 2 with the last one at 10000, the next is due at 13000; in phase 7 it would be
            // 15000.
            if (p != old || game.lastHeartbeatMs == 0 || now - game.lastHeartbeatMs >= interval) {
                const char* state = IsConnectedPhase(p) ? "playing" : "waiting";
                // Two players are reported only in phase 7, so a peer that is still connecting
                // shows as "playing" with one.
                const sint32 count = p == 7 ? 2 : 1;
                game.playerCount = count;
                game.maxPlayers = 2;
                // Set once and kept across restarts; only switching the game off clears it.
                if (game.listedSinceMs == 0)
                    game.listedSinceMs = now;
                const uint32 key = HostedGameKey(game.id);
                for (const HostedGame::LobbyRegistration& r : game.registrations) {
                    const EnabledHttpLobby* lobby = Counts(r) ? FindLobby(lobbies, r.section) : nullptr;
                    if (!lobby)
                        continue;
                    LobbyRequest request;
                    request.kind = LobbyRequestKind::Heartbeat;
                    request.endpoint = lobby->endpoint;
                    request.sessionId = r.sessionId;
                    request.token = r.token;
                    request.playerCount = count;
                    request.stateText = state;
                    request.tag = key;
                    GetWorker().Post(std::move(request), lobby->section);
                }
                // Counts from the posting, not from an answer, so a slow lobby does not make
                // heartbeats pile up faster.
                game.lastHeartbeatMs = now;
            }
        }
    } else if (game.boundPort != 0) {
        // The engine dropped the coordinator before a pass saw its session end (it drops an ended
        // one at its second poll, and a match's frame gate polls it too): the registrations and
        // the mapping are withdrawn as for a finished session before the game starts again.
        StopCoord(game);
        if (live)
            StartCoord(game);
        else
            game.status = 4;
    } else if (live) {
        StartCoord(game);
    }
    // Refreshes at half the lease: seconds times 500 is half of it in milliseconds, so a lease of
    // 3600 s is renewed after 1800000 ms, or 30 minutes. mappingRefreshNotBeforeMs can only push
    // that later, and the flag set below keeps a second request from being posted while one is
    // under way.
    if (!game.mappingProtocol.empty() && game.mappingInternalPort != 0 && game.mappingLeaseSeconds != 0 &&
        game.mappingObtainedMs != 0 && !game.mappingRefreshInFlight &&
        now >= std::max<uint64>(game.mappingObtainedMs + (uint64)game.mappingLeaseSeconds * 500,
                                game.mappingRefreshNotBeforeMs)) {
        game.mappingRefreshInFlight = true;
        g_QVLCNetplay("NAT-PMP: refreshing mapping for \"%s\" (port %u, %us into %us lease)\n", game.name.c_str(),
                      (unsigned)game.mappingInternalPort, (unsigned)((now - game.mappingObtainedMs) / 1000),
                      (unsigned)game.mappingLeaseSeconds);
        LobbyRequest request;
        request.kind = LobbyRequestKind::RefreshPortMapping;
        request.mappingPort = game.mappingInternalPort;
        request.mappingLeaseSeconds = game.mappingLeaseSeconds;
        request.tag = HostedGameKey(game.id);
        GetWorker().Post(std::move(request), std::string());
    }
}

}  // namespace hostedgames

// Builds the list anew on each call, leaving out lobbies that take no requests or have no host.
// The configured name becomes the section by which registrations find their lobby again.
std::vector<EnabledHttpLobby> AllEnabledHttpLobbies() {
    std::vector<EnabledHttpLobby> out;
    for (const QVNetplay::LobbyEntry& lobby : GetConfiguredLobbies()) {
        if (!LobbyTakesRequests(lobby))
            continue;
        QVNetplay::LobbyEndpoint endpoint = EndpointForLobby(lobby);
        if (endpoint.host.empty())
            continue;
        out.push_back({lobby.name, std::move(endpoint)});
    }
    return out;
}

// Multiplies by 31 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105. A
// result of 0 becomes 1, since FindHostedGameByKey reads 0 as no game.
uint32 HostedGameKey(const std::string& id) {
    uint32 h = 0;
    for (const char c : id)
        h = h * 31u + (uint8)c;
    return h ? h : 1;
}

HostedGame* FindHostedGameByKey(uint32 key) {
    if (key == 0)
        return nullptr;
    for (HostedGame& g : GetState().hostedGames)
        if (HostedGameKey(g.id) == key)
            return &g;
    return nullptr;
}

// Runs two separate 64-bit hashes over the code, the first being FNV-1a, and joins them into 16
// bytes. The shifts write the lowest byte first, so the result does not depend on the machine's
// byte order.
void EntryCodeDigest(const std::string& code, uint8 (&out)[16]) {
    uint64 fnv = 0xCBF29CE484222325ull;
    uint64 poly = 0x9E3779B97F4A7C15ull;
    for (const char c : code) {
        fnv = (fnv ^ (uint8)c) * 0x100000001B3ull;
        poly = poly * 1000003ull + (uint8)c;
    }
    for (int i = 0; i < 8; ++i) {
        out[i] = (uint8)(fnv >> (8 * i));
        out[8 + i] = (uint8)(poly >> (8 * i));
    }
}

void BootFileExtension(const std::string& path, char (&out)[8]) {
    memset(out, 0, sizeof out);
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return;
    // At most 7 bytes, dot included, are copied into the zeroed array, so the last byte stays a
    // terminator: "game.d64" gives ".d64" and ".longextension" gives ".longex". A path without a
    // dot leaves it empty.
    memcpy(out, path.data() + dot, std::min<size_t>(7, path.size() - dot));
}

// For a file inside an archive this is the write time of the archive itself, so replacing the
// archive makes a cached checksum stale. Every failure gives 0, including a file that cannot be
// opened.
uint64 OuterFileStamp(const std::string& path) {
    if (path.empty())
        return 0;
    try {
        const KQStringW wide = KQTextU8ToW(path.c_str(), (int)path.size());
        KQStringW outer, inner;
        const QVVFSProtocol protocol = QVParseVFSPath(wide.c_str(), outer, inner);
        const KQStringW target = protocol == kQVVFSProtocol_File ? wide : outer;
        if (target.empty())
            return 0;
        KQFile file(target.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
        return file.getLastWriteTime().mTicks;
    } catch (...) {
        return 0;
    }
}

bool ReadGameFile(const std::string& path, std::vector<uint8>& bytes, std::string& error) {
    bytes.clear();
    try {
        const KQStringW wide = KQTextU8ToW(path.c_str(), (int)path.size());
        const kqrefptr<QVVFSFileView> view = QVOpenImageFileView(wide.c_str(), false);
        if (!view) {
            error = "cannot open game file";
            return false;
        }
        IKQRandomAccessStream& stream = view->GetStream();
        const sint64 size = stream.Length();
        // Checked before the resize, so a wrong length is reported instead of being allocated.
        if (size <= 0 || (uint64)size > kMaxGameFileBytes) {
            error = "game file is empty or too large";
            return false;
        }
        bytes.resize((size_t)size);
        stream.Seek(0);
        stream.Read(bytes.data(), (sint32)size);
        return true;
    } catch (const KQException& e) {
        error = std::string("read game file failed: ") + e.c_str();
    } catch (...) {
        error = "read game file failed (unknown)";
    }
    // A read that throws can leave the vector sized and partly filled; clearing it means a false
    // result comes with no bytes.
    bytes.clear();
    return false;
}

void EnableHostedGame(const std::string& id) {
    HostedGame* game = FindHostedGame(id);
    if (!game || game->enabled)
        return;
    // The game is still off here and not part of the count, so reaching the limit already refuses
    // it. The refusal leaves a text in lastError and saves nothing.
    if (hostedgames::EnabledCount() >= kMaxEnabledHostedGames) {
        game->lastError = hostedgames::kLimitText;
        return;
    }
    game->enabled = true;
    SaveToRegistry();
}

// Turns one game off and stops it at once, without waiting for the next pass. Saving is left to
// the callers.
void SwitchOffHostedGame(HostedGame& game) {
    game.enabled = false;
    hostedgames::StopCoord(game);
    game.status = 0;
    game.playerCount = 0;
    game.listedSinceMs = 0;
}

void DisableHostedGame(const std::string& id) {
    HostedGame* game = FindHostedGame(id);
    if (!game)
        return;
    SwitchOffHostedGame(*game);
    SaveToRegistry();
}

void DisableAllHostedGames() {
    for (HostedGame& g : GetState().hostedGames) {
        SwitchOffHostedGame(g);
        SaveToRegistry();
    }
}

void RemoveHostedGame(const std::string& id) {
    HostedGame* game = FindHostedGame(id);
    if (!game)
        return;
    // Stopped while the entry still exists, because its registrations and mapping are needed to
    // withdraw them. The pointer must not be used after the erase below.
    hostedgames::StopCoord(*game);
    std::vector<HostedGame>& list = GetState().hostedGames;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const HostedGame& g) { return g.id == id; }), list.end());
    SaveToRegistry();
}

// The session mode is settled first because each game's live test reads the activity it sets.
void ReconcileHostedGames(uint64 now) {
    State& st = GetState();
    hostedgames::ReconcileSessionMode();
    // Keeps the start time for the waiting text of the join sheet: the first pass at phase 2 or
    // above stamps it, later ones leave it, and falling below 2 clears it for the next attempt.
    if (QVNetplayGlue::JoinPhase() < 2)
        st.session.joinStartMs = 0;
    else if (st.session.joinStartMs == 0)
        st.session.joinStartMs = now;
    // Comes before the return on an empty list, so requests of a game that was just removed are
    // still dropped and their prompt closes.
    hostedgames::ReconcileJoinRequests();
    if (st.hostedGames.empty())
        return;
    const std::vector<EnabledHttpLobby> lobbies = AllEnabledHttpLobbies();
    // The games are walked by reference, so nothing called from ReconcileGame may add or remove
    // entries of this list.
    for (HostedGame& game : st.hostedGames)
        hostedgames::ReconcileGame(game, now, lobbies);
}

// Withdraws a session given only by its identifiers, for when no game's registration list holds
// it. If its lobby is no longer configured there is no endpoint to ask, and only a log line is
// written.
void PostLobbyDeleteForSession(const std::string& section, const std::string& sessionId, const std::string& token) {
    if (section.empty() || sessionId.empty() || token.empty())
        return;
    const std::vector<EnabledHttpLobby> lobbies = AllEnabledHttpLobbies();
    if (const EnabledHttpLobby* lobby = hostedgames::FindLobby(lobbies, section)) {
        hostedgames::PostDelete(*lobby, sessionId, token);
        g_QVLCNetplay("lobby: posted Delete for orphan session %s (section \"%s\")\n", sessionId.c_str(),
                      section.c_str());
    } else {
        g_QVLCNetplay("lobby: cannot Delete orphan session %s \xE2\x80\x94 section \"%s\" no longer in lobby.ini\n",
                      sessionId.c_str(), section.c_str());
    }
}

// Deletes the registrations one after another and waits for each, as requests handed to the worker
// might not be sent before the program ends.
void SyncDeleteAllRegistrationsForShutdown() {
    const std::vector<EnabledHttpLobby> lobbies = AllEnabledHttpLobbies();
    if (lobbies.empty())
        return;
    for (HostedGame& game : GetState().hostedGames) {
        for (const HostedGame::LobbyRegistration& r : game.registrations) {
            const EnabledHttpLobby* lobby = hostedgames::Counts(r) ? hostedgames::FindLobby(lobbies, r.section) : nullptr;
            if (!lobby)
                continue;
            // A copy, so the short timeout applies to this call only; it limits how long an
            // unreachable lobby can hold up the exit.
            QVNetplay::LobbyEndpoint endpoint = lobby->endpoint;
            endpoint.timeoutMs = hostedgames::kShutdownDeleteTimeoutMs;
            QVNetplay::LobbyClient client(endpoint);
            const bool ok = client.Delete(r.sessionId, r.token);
            g_QVLCNetplay("shutdown: sync DELETE session %s @ %s \xE2\x80\x94 %s (status=%d)\n", r.sessionId.c_str(),
                          r.section.c_str(), ok ? "ok" : "failed", client.lastStatus);
        }
        // Emptied whether or not the deletes succeeded, so a later StopCoord does not post them
        // again.
        game.registrations.clear();
    }
}

void OnLobbyCreateSucceeded(HostedGame&, const std::string&, const std::string&, const std::string&) {}

}  // namespace QVNetplayUI
