// Relay fallback and hole punching: early registration with the lobby's UDP relay, the switch to
// it when the direct path does not come up within 6 s or falls silent for 5 s in play, probes of
// the direct path while on the relay, and the host's punch probes toward the addresses the lobby
// names for a joiner.
#include <netplay/coordinator.h>
#include <netplay/netplaylog.h>

#include <cstring>

namespace QVNetplay {

namespace {

using ULL = unsigned long long;

}  // namespace

void Coordinator::SetRelayContext(const uint8* sessionId, const char* lobbyName) {
    if (!sessionId || !lobbyName || !*lobbyName) {
        relayIdSet = false;
        relayResolved = false;
        return;
    }
    if (relayResolved && relayIdSet && memcmp(sessionId, relaySessionId, sizeof relaySessionId) == 0 &&
        relayLobbyName == lobbyName)
        return;
    memcpy(relaySessionId, sessionId, sizeof relaySessionId);
    relayIdSet = true;
    Endpoint e;
    if (UdpTransport::Resolve(lobbyName, e)) {
        relayEndpoint = e;
        relayResolved = true;
        relayLobbyName = lobbyName;
        g_QVLCNetplay("relay context set: lobby=%s (auto-fallback armed)\n", FormatEndpoint(e).c_str());
    } else {
        relayResolved = false;
        relayLobbyName.clear();
        g_QVLCNetplay("relay context: failed to resolve \"%s\"\n", lobbyName);
    }
}

void Coordinator::SendRelayRegister(uint64 now, bool force) {
    if (path == WsRelay || !relayResolved || !relayIdSet)
        return;
    if (!force && lastRelayRegisterMs != 0 && now >= lastRelayRegisterMs && now - lastRelayRegisterMs <= 9999)
        return;
    NetRelayRegister reg;
    memcpy(reg.sessionId, relaySessionId, sizeof reg.sessionId);
    reg.role = RoleByte();
    uint8 buf[kRelayRegisterSize];
    const size_t n = EncodeRelayRegister(reg, buf, sizeof buf);
    if (!SendRaw(buf, n, relayEndpoint))
        return;
    const bool first = lastRelayRegisterMs == 0;
    lastRelayRegisterMs = now ? now : 1;
    if (first)
        g_QVLCNetplay("%s: auto-relay engaged (lobby=%s, role=%s)\n", RoleText(), FormatEndpoint(relayEndpoint).c_str(),
                      RoleText());
}

void Coordinator::OnPeerPathFlippedToRelay(uint64 now) {
    relaySinceMs = now;
    lastDirectProbeMs = now;
    directProbeCount = 0;
    ++relayEngageCount;
    if (relayEngageCount > 2 && !stayOnRelay) {
        stayOnRelay = true;
        g_QVLCNetplay("%s: direct path unstable (engaged relay %u times) — staying on relay for the rest of the "
                      "session\n",
                      RoleText(), relayEngageCount);
    }
}

void Coordinator::SendWrappedViaLobby(const uint8* packet, size_t length) {
    if (!relayResolved || !relayIdSet || length == 0)
        return;
    NetRelayDataHeader header;
    header.magic = kMagicRelayFrame;
    memcpy(header.sessionId, relaySessionId, sizeof header.sessionId);
    header.role = RoleByte();
    uint8 frame[kMaxRelayDatagramSize];
    const size_t n = EncodeRelayFrame(header, packet, length, frame, sizeof frame);
    SendRaw(frame, n, relayEndpoint);
}

void Coordinator::MaybePrearmRelay(uint64 now) {
    if (path != Direct || !relayIdSet || !relayResolved)
        return;
    const bool hostEarly =
        role == Role::Host && (phase == Phase::WaitingForJoiner || phase == Phase::SendingSnapshot);
    const bool joinerEarly = role == Role::Joiner && phase == Phase::Handshaking;
    if (!hostEarly && !joinerEarly)
        return;
    const bool first = lastRelayRegisterMs == 0;
    SendRelayRegister(now, false);
    if (first && lastRelayRegisterMs != 0)
        g_QVLCNetplay <<= role == Role::Host
                              ? "host: relay-first registration sent (awaiting joiners; direct punching ready)\n"
                              : "joiner: relay-first registration sent (direct punching continues in parallel)\n";
}

void Coordinator::IngestPeerHint(const uint8* nonce, const char* candidatesText) {
    if (role != Role::Host || !candidatesText || !*candidatesText)
        return;
    uint8 hintNonce[16] = {};
    if (nonce)
        memcpy(hintNonce, nonce, sizeof hintNonce);
    bool added = false;
    size_t addresses = 0;
    for (const std::string& token : SplitCandidateText(candidatesText)) {
        // A hint names a joiner's few addresses; the host probes no more than these bounds allow.
        if (addresses >= kMaxHintAddresses)
            break;
        Endpoint e;
        if (!UdpTransport::Resolve(token.c_str(), e)) {
            g_QVLCNetplay("host: hint candidate unresolved: \"%s\"\n", token.c_str());
            continue;
        }
        ++addresses;
        bool known = false;
        for (const Endpoint& c : peerCandidates)
            known = known || c.Equals(e);
        if (!known && peerCandidates.size() < kMaxPeerCandidates)
            peerCandidates.push_back(e);
        if (phase != Phase::WaitingForJoiner) {
            if (!known)
                g_QVLCNetplay("host: rescue candidate %s (%s) — queued for direct-rescue probes\n", token.c_str(),
                              FormatEndpoint(e).c_str());
            continue;
        }
        bool exists = false;
        for (const PunchTarget& t : punchTargets)
            exists = exists || (memcmp(t.nonce, hintNonce, 16) == 0 && t.address.Equals(e));
        if (exists || punchTargets.size() >= kMaxPunchTargets)
            continue;
        PunchTarget t;
        memcpy(t.nonce, hintNonce, sizeof t.nonce);
        t.address = e;
        punchTargets.push_back(t);
        g_QVLCNetplay("host: peer-hint endpoint %s (%s) — will probe\n", token.c_str(), FormatEndpoint(e).c_str());
        added = true;
    }
    if (added)
        peerHintSeen = true;
}

void Coordinator::SendPunch(const uint8 (&nonce)[16], const Endpoint& to) {
    NetPunch p;
    memcpy(p.nonce, nonce, sizeof p.nonce);
    uint8 buf[kPunchSize];
    SendRaw(buf, EncodePunch(p, buf, sizeof buf), to);
}

void Coordinator::PunchNonce(uint8 (&out)[16]) const {
    memcpy(out, role == Role::Joiner ? sessionNonce : acceptedNonce, sizeof out);
}

void Coordinator::PumpPunchProbes(uint64 now) {
    if (path == WsRelay)
        return;
    for (size_t i = 0; i < punchTargets.size();) {
        const PunchTarget& t = punchTargets[i];
        if (t.firstSentMs != 0 && now > t.firstSentMs && now - t.firstSentMs > 4000)
            punchTargets.erase(punchTargets.begin() + (ptrdiff_t)i);
        else
            ++i;
    }
    for (PunchTarget& t : punchTargets) {
        if (t.sentCount == 0) {
            for (int k = 0; k < 5; ++k)
                SendPunch(t.nonce, t.address);
            t.sentCount = 5;
            t.firstSentMs = t.lastSentMs = now ? now : 1;
        } else if (now >= t.lastSentMs && now - t.lastSentMs >= 500) {
            SendPunch(t.nonce, t.address);
            t.lastSentMs = now ? now : 1;
            ++t.sentCount;
        }
    }
}

void Coordinator::HandlePunch(const NetPunch& punch, const Arrival& from, uint64 now) {
    if (role == Role::Joiner && phase == Phase::Handshaking) {
        if (memcmp(punch.nonce, sessionNonce, 16) == 0) {
            if (punchProbesReceived++ == 0)
                g_QVLCNetplay("joiner: punch-assisted — host probe arrived from %s\n",
                              FormatEndpoint(from.source).c_str());
        }
        return;
    }
    if (phase != Phase::Lockstepping || from.viaRelay || path != Relay || stayOnRelay || IsRelaySource(from.source))
        return;
    uint8 expected[16];
    PunchNonce(expected);
    if (memcmp(punch.nonce, expected, 16) != 0)
        return;
    path = Direct;
    lastRelayRegisterMs = 0;
    lastDirectRestoreMs = now ? now : 1;
    peer = from.source;
    peerKnown = true;
    SendPunch(expected, from.source);
    const uint64 onRelay = relaySinceMs != 0 && relaySinceMs <= now ? now - relaySinceMs : 0;
    g_QVLCNetplay("%s: direct connection restored at frame %lld (was on relay %llu ms, peer=%s)\n", RoleText(),
                  (long long)loop.currentFrame, (ULL)onRelay, FormatEndpoint(peer).c_str());
}

void Coordinator::CheckDirectTraffic(const Arrival& from, uint64 now) {
    if (phase != Phase::Lockstepping || path != Relay || !relayResolved || stayOnRelay || !peerKnown ||
        peer.Equals(relayEndpoint) || !from.source.Equals(peer))
        return;
    const uint64 onRelay = relaySinceMs != 0 && relaySinceMs <= now ? now - relaySinceMs : 0;
    g_QVLCNetplay("%s: peer direct traffic detected — flipping back to direct (was on relay %llu ms, peer=%s)\n",
                  RoleText(), (ULL)onRelay, FormatEndpoint(peer).c_str());
    path = Direct;
    lastRelayRegisterMs = 0;
    lastDirectRestoreMs = now ? now : 1;
}

void Coordinator::MaybeEngageRelay(uint64 now) {
    if (path != Direct || !relayIdSet || !relayResolved || punchStartMs == 0 || now < punchStartMs ||
        now - punchStartMs <= 5999)
        return;
    const uint64 elapsed = now - punchStartMs;
    if (role == Role::Host && (phase == Phase::WaitingForJoiner || phase == Phase::SendingSnapshot) && peerHintSeen) {
        SendRelayRegister(now, false);
        path = Relay;
        OnPeerPathFlippedToRelay(now);
        g_QVLCNetplay("host: punch failed, switching to relay at T+%llu ms\n", (ULL)elapsed);
    } else if (role == Role::Joiner && phase == Phase::Handshaking) {
        SendRelayRegister(now, false);
        path = Relay;
        OnPeerPathFlippedToRelay(now);
        g_QVLCNetplay("joiner: punch failed, switching to relay at T+%llu ms\n", (ULL)elapsed);
        NetHello hello;
        FillHello(hello);
        uint8 buf[kHelloSize];
        WrapAndSend(buf, EncodeHello(hello, buf, sizeof buf), relayEndpoint);
    }
}

void Coordinator::MaybeRescueRelayMidSession(uint64 now) {
    if (path != Direct || phase != Phase::Lockstepping || !relayIdSet || !relayResolved ||
        !loop.PeerTimedOut(now, 5000))
        return;
    SendRelayRegister(now, false);
    path = Relay;
    OnPeerPathFlippedToRelay(now);
    g_QVLCNetplay("%s: peer silent %llu ms in Lockstepping — re-arming relay\n", RoleText(), (ULL)5000);
}

void Coordinator::MaybeProbeDirectFromRelay(uint64 now) {
    if (path != Relay || phase != Phase::Lockstepping || !peerKnown || stayOnRelay)
        return;
    const bool relayOnly = relayResolved && peer.Equals(relayEndpoint);
    if (relayOnly && peerCandidates.empty())
        return;
    const uint64 interval = directProbeCount < 10 ? 1000 : 5000;
    if (now >= lastDirectProbeMs && now - lastDirectProbeMs < interval)
        return;
    uint8 nonce[16];
    PunchNonce(nonce);
    if (relayOnly) {
        for (const Endpoint& c : peerCandidates)
            if (!c.Equals(relayEndpoint))
                SendPunch(nonce, c);
    } else {
        SendPunch(nonce, peer);
    }
    lastDirectProbeMs = now;
    if (directProbeCount++ == 0) {
        if (relayOnly)
            g_QVLCNetplay("%s: probing direct from relay (relay-only session, %zu candidate%s)\n", RoleText(),
                          peerCandidates.size(), peerCandidates.size() == 1 ? "" : "s");
        else
            g_QVLCNetplay("%s: probing direct from relay (peer=%s)\n", RoleText(), FormatEndpoint(peer).c_str());
    }
}

bool Coordinator::BeginJoinRelay(const char* lobbyName, const uint8* sessionId, uint16 port, const char* handleText,
                                 uint64 kernel, uint64 basic, uint8 terms, const uint8* code) {
    if (!lobbyName || !*lobbyName || !sessionId)
        return false;
    if (!transport->Listen(port)) {
        FailWith("failed to bind UDP socket");
        return false;
    }
    SetRelayContext(sessionId, lobbyName);
    if (!relayResolved) {
        FailWith("failed to resolve lobby relay endpoint");
        transport->Close();
        return false;
    }
    StoreJoinerSettings(handleText, kernel, basic, terms, code);
    candidates.clear();
    peerCandidates.clear();
    candidateStats.clear();
    peer = relayEndpoint;
    peerKnown = true;
    candidateStats.push_back(CandidateStat{relayEndpoint, "wss-relay-host", 0, 0});
    role = Role::Joiner;
    path = Relay;
    SetPhaseAndBroadcast(Phase::Handshaking);
    message.clear();
    lastRejectReason = 0;
    rejectSeen = false;
    helloStopped = false;
    punchStartMs = 0;
    lastHelloMs = 0;
    handshakeStartMs = 0;
    punchProbesReceived = 0;
    lastRelayRegisterMs = 0;
    relaySinceMs = 0;
    lastDirectProbeMs = 0;
    directProbeCount = 0;
    OnPeerPathFlippedToRelay(0);
    GenerateSessionNonce();
    g_QVLCNetplay("joiner: WSS-only host — relay-from-T=0 via lobby %s\n", lobbyName);
    SendRelayRegister(0, false);
    NetHello hello;
    FillHello(hello);
    uint8 buf[kHelloSize];
    SendWrappedViaLobby(buf, EncodeHello(hello, buf, sizeof buf));
    return true;
}

}  // namespace QVNetplay
