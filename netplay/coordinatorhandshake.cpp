// How a session starts: the host listens and checks each Hello (refusal, queue for the user's
// decision, or admission with a Welcome); the joiner sprays Hellos at every address it has for
// the host until one answers, and fails with a report of what it tried when none does.
#include <netplay/coordinator.h>
#include <netplay/netplaylog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace QVNetplay {

namespace {

using ULL = unsigned long long;

// An all-zero value stands for "absent" throughout: a Hello without a nonce, or a session without
// an entry code. The array reference makes the compiler refuse anything but exactly 16 bytes.
bool IsZero16(const uint8 (&v)[16]) {
    for (uint8 b : v)
        if (b)
            return false;
    return true;
}

// The handle field as text: all 32 bytes when it holds no zero byte.
void HandleText(const uint8 (&field)[kHandleFieldSize], char (&out)[kHandleFieldSize + 1]) {
    memcpy(out, field, kHandleFieldSize);
    // The extra byte matters when a peer fills the whole field: without it, the %s in the log
    // lines would read on past the end.
    out[kHandleFieldSize] = 0;
}

// Reads all of `size` bytes of the system's randomness; false when it cannot.
bool ReadRandom(uint8* out, size_t size) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop adds
    // up partial results and retries on EINTR. Another error leaves the loop with done short of
    // size.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += (size_t)n;
    }
    if (done == size)
        return true;
    // Reached only when getrandom failed. The fallback starts again from zero and overwrites
    // whatever bytes were already delivered.
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    done = 0;
    while (done < size) {
        const ssize_t n = read(fd, out + done, size - done);
        // End of file (0) counts as failure as well; treating it as progress would loop forever.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        done += (size_t)n;
    }
    close(fd);
    return done == size;
}

}  // namespace

// Shared by the ways of joining. A null code wipes joinCode, so the code of an earlier attempt
// cannot leak into this one, and a code of sixteen zero bytes ends up the same as null: isPrivate
// is false.
void Coordinator::StoreJoinerSettings(const char* handleText, uint64 kernel, uint64 basic, uint8 terms,
                                      const uint8* code) {
    HandleFromString(handleText, handle);
    kernelId = kernel;
    basicId = basic;
    termsAccepted = terms;
    if (code)
        memcpy(joinCode, code, sizeof joinCode);
    else
        memset(joinCode, 0, sizeof joinCode);
    isPrivate = !IsZero16(joinCode);
}

// Makes the 16 bytes by which the host recognises repeated Hellos as one joiner, even when they
// arrive from different addresses. It must run before a Hello is filled.
void Coordinator::GenerateSessionNonce() {
    if (!ReadRandom(sessionNonce, sizeof sessionNonce)) {
        // A failed read may have written part of the nonce. Wiping it makes the host see "no
        // nonce" and fall back to comparing addresses or handles.
        memset(sessionNonce, 0, sizeof sessionNonce);
        g_QVLCNetplay <<= "joiner: no system randomness for the session nonce; joining without one\n";
    }
}

// Builds the Hello from the stored settings, so the first one and its repeats carry the same nonce
// and code. Assigning a fresh struct first keeps whatever the caller had in it off the wire.
void Coordinator::FillHello(NetHello& hello) const {
    hello = NetHello{};
    hello.magic = kMagicHello;
    hello.protocolVersion = kProtocolVersion;
    memcpy(hello.sessionNonce, sessionNonce, sizeof hello.sessionNonce);
    hello.kernelId = kernelId;
    hello.basicId = basicId;
    memcpy(hello.handle, handle, sizeof hello.handle);
    hello.termsAccepted = termsAccepted;
    memcpy(hello.joinCode, joinCode, sizeof hello.joinCode);
}

void Coordinator::GetSessionNonce(uint8 (&out)[16]) const { memcpy(out, sessionNonce, sizeof out); }

// Goes to the current peer only, so peer must be set first. It overwrites txBuffer, the scratch
// buffer shared with the other senders.
void Coordinator::SendHello() {
    NetHello hello;
    FillHello(hello);
    SendToPeer(EncodeHello(hello, txBuffer, sizeof txBuffer));
}

// Takes an explicit address because a refused sender is usually not the peer, and encodes into its
// own buffer so that txBuffer stays untouched.
void Coordinator::SendReject(uint16 reason, const Endpoint& to) {
    NetReject reject;
    reject.reason = reason;
    uint8 buf[kRejectSize];
    const size_t n = EncodeReject(reject, buf, sizeof buf);
    // A refusal of a Hello the relay forwarded goes back through the relay: sent to the relay's
    // own address unwrapped, it would never reach the joiner.
    if (IsRelaySource(to) && relayIdSet)
        SendWrappedViaLobby(buf, n);
    else
        SendRaw(buf, n, to);
}

// Announces the snapshot as it is now, so it must not run before the data is there; StartUpload
// and the retry branch of HandleHelloFromJoiner both check for that. The joiner sizes its receiver
// from these counts.
void Coordinator::SendWelcome(uint64 now) {
    NetWelcome w;
    w.magic = kMagicWelcome;
    w.inputDelay = inputDelay;
    memcpy(w.gameName, gameName, sizeof w.gameName);
    w.snapshotBytes = (uint32)snapshot.size();
    w.snapshotChunks = SnapshotChunkCount(snapshot.size());
    w.snapshotCrc32 = snapshotCrc32;
    w.hostValue = hostValue;
    w.bootConfig = bootConfig;
    SendToPeer(EncodeWelcome(w, txBuffer, sizeof txBuffer));
    welcomeSentMs = now;
}

// Opens the host side. The transport must already be set. It is bound first, so when Listen fails
// the handle, identities and code are still the old ones; only bootConfig has been replaced, and
// the phase becomes Failed.
bool Coordinator::BeginHost(uint16 port, const char* handleText, const char* gameNameText, uint64 kernel,
                            uint64 basic, uint64 hostValueIn, uint16 delay, const uint8* code,
                            const NetBootConfig& boot) {
    bootConfig = boot;
    if (!transport->Listen(port)) {
        message = "failed to bind UDP socket";
        SetPhaseAndBroadcast(Phase::Failed);
        g_QVLCNetplay("%s session failed: %s\n", RoleText(), message.c_str());
        EmitSessionSummary(message.c_str());
        return false;
    }
    HandleFromString(handleText, handle);
    CartFromString(gameNameText, gameName);
    kernelId = kernel;
    basicId = basic;
    hostValue = hostValueIn;
    inputDelay = delay;
    if (code)
        memcpy(joinCode, code, sizeof joinCode);
    else
        memset(joinCode, 0, sizeof joinCode);
    // Derived from the code's bytes, not from whether the caller passed a pointer: a non-null code
    // of zeros opens a public game, and HandleHelloFromJoiner then skips the code check.
    isPrivate = !IsZero16(joinCode);

    role = Role::Host;
    SetPhaseAndBroadcast(Phase::WaitingForJoiner);
    message.clear();
    punchStartMs = 0;
    punchTargets.clear();
    peerHintSeen = false;
    peerCandidates.clear();
    // WsRelay is a property of the transport and fixed here. Relay is different: a session that
    // starts as Direct switches to it when its peer turns out to be reached through the relay.
    path = transport->IsRelayOnly() ? WsRelay : Direct;
    lastRelayRegisterMs = 0;
    punchProbesReceived = 0;
    const char* cart = gameNameText ? gameNameText : "(none)";
    if (path == WsRelay)
        g_QVLCNetplay("host: listening via WSS relay (cart=\"%s\" private=%s delay=%u)\n", cart,
                      isPrivate ? "yes" : "no", (unsigned)inputDelay);
    else
        g_QVLCNetplay("host: listening on UDP port %u (cart=\"%s\" private=%s delay=%u)\n",
                      (unsigned)transport->BoundPort(), cart, isPrivate ? "yes" : "no", (unsigned)inputDelay);
    return true;
}

// Tries several addresses for one host at once. Whichever answers with a Welcome becomes the peer,
// so the peer set here is provisional. With a relay-only transport the candidate text is ignored
// and one placeholder address is used instead.
bool Coordinator::BeginJoinMulti(const char* candidatesText, uint16 port, const char* handleText, uint64 kernel,
                                 uint64 basic, uint8 terms, const uint8* code) {
    if (!transport->Listen(port)) {
        message = transport->IsRelayOnly() ? "failed to open WSS to lobby" : "failed to bind UDP socket";
        SetPhaseAndBroadcast(Phase::Failed);
        g_QVLCNetplay("%s session failed: %s\n", RoleText(), message.c_str());
        EmitSessionSummary(message.c_str());
        return false;
    }
    // Common start for both transports, run only once the peer is set and before the first Hello,
    // because it creates the nonce which that Hello carries.
    auto startJoiner = [&](uint8 newPath) {
        StoreJoinerSettings(handleText, kernel, basic, terms, code);
        role = Role::Joiner;
        SetPhaseAndBroadcast(Phase::Handshaking);
        message.clear();
        lastRejectReason = 0;
        rejectSeen = false;
        helloStopped = false;
        punchStartMs = 0;
        // Zero means "not started" for this stamp and the next. No clock is passed in here, so
        // JoinerHandshakeStep fills both from its own time.
        lastHelloMs = 0;
        handshakeStartMs = 0;
        path = newPath;
        lastRelayRegisterMs = 0;
        punchProbesReceived = 0;
        GenerateSessionNonce();
    };
    if (transport->IsRelayOnly()) {
        // A placeholder, not a resolved address. Keeping it in candidates lets JoinerHandshakeStep
        // get past its empty-list check and go on repeating the Hello.
        Endpoint bridge;
        bridge.address[0] = 255;
        bridge.length = 1;
        candidates.assign(1, bridge);
        candidateStats.assign(1, CandidateStat{bridge, "wss-relay", 0, 0});
        peerCandidates.clear();
        peer = bridge;
        peerKnown = true;
        startJoiner(WsRelay);
        g_QVLCNetplay <<= "joiner: WSS relay path, sending Hello via lobby bridge\n";
        SendHello();
        return true;
    }

    candidates.clear();
    candidateStats.clear();
    for (const std::string& token : SplitCandidateText(candidatesText)) {
        Endpoint e;
        if (!UdpTransport::Resolve(token.c_str(), e)) {
            g_QVLCNetplay("joiner candidate unresolved: \"%s\"\n", token.c_str());
            // A name that does not resolve is only skipped; the join fails when no candidate at
            // all is left.
            continue;
        }
        // Two names may resolve to one address. Listed twice, that host would get double Hellos,
        // and a Reject, which removes a single entry, would leave the second one waiting for an
        // answer.
        if (IsCandidate(e))
            continue;
        candidates.push_back(e);
        candidateStats.push_back(CandidateStat{e, token, 0, 0});
        g_QVLCNetplay("joiner candidate: %s -> %s\n", token.c_str(), FormatEndpoint(e).c_str());
    }
    if (candidates.empty()) {
        FailWith("no reachable host candidates");
        // The transport has been listening since the top of the method, so this failure has to
        // close it.
        transport->Close();
        return false;
    }
    // A full copy is kept because candidates shrinks with each Reject and is emptied by the
    // Welcome.
    peerCandidates = candidates;
    peer = candidates.front();
    peerKnown = true;
    startJoiner(Direct);
    g_QVLCNetplay("joiner: multi-candidate (%u), spraying Hello\n", (unsigned)candidates.size());
    NetHello hello;
    FillHello(hello);
    // Encoded once, since the bytes are the same for each address; the sends bypass SendToPeer,
    // which would reach only the provisional peer.
    const size_t n = EncodeHello(hello, txBuffer, sizeof txBuffer);
    for (const Endpoint& c : candidates)
        SendRaw(txBuffer, n, c);
    return true;
}

bool Coordinator::BeginJoin(const char* hostAddress, const char* handleText, uint64 kernel, uint64 basic,
                            uint8 terms, const uint8* code) {
    // Port 0 lets the system choose a free port. The host needs no advance notice of it, because
    // it answers to the source address of the Hello.
    if (!transport->Listen(0)) {
        message = transport->IsRelayOnly() ? "failed to open WSS to lobby" : "failed to bind UDP socket";
        SetPhaseAndBroadcast(Phase::Failed);
        g_QVLCNetplay("%s session failed: %s\n", RoleText(), message.c_str());
        EmitSessionSummary(message.c_str());
        return false;
    }
    Endpoint e;
    if (!UdpTransport::Resolve(hostAddress, e)) {
        FailWith("failed to resolve host address");
        transport->Close();
        return false;
    }
    // Must precede SendHello below, which addresses the peer.
    peer = e;
    peerKnown = true;
    StoreJoinerSettings(handleText, kernel, basic, terms, code);
    role = Role::Joiner;
    SetPhaseAndBroadcast(Phase::Handshaking);
    message.clear();
    lastRejectReason = 0;
    rejectSeen = false;
    punchStartMs = 0;
    path = transport->IsRelayOnly() ? WsRelay : Direct;
    lastRelayRegisterMs = 0;
    candidateStats.assign(1, CandidateStat{peer, hostAddress, 0, 0});
    punchProbesReceived = 0;
    GenerateSessionNonce();
    g_QVLCNetplay("joiner: resolved \"%s\", sending Hello\n", hostAddress);
    SendHello();
    return true;
}

// The joiner's handshake timer, meant to be called repeatedly. The first call starts the clock;
// later ones repeat the Hello until an answer changes the phase or the limit passes.
void Coordinator::JoinerHandshakeStep(uint64 now) {
    if (phase != Phase::Handshaking)
        return;
    // With no candidate left there is nobody to send to, unless the session runs over a relay
    // whose address is known.
    if (candidates.empty() && !(path == Relay && relayResolved))
        return;
    // A clock reading of 0 is stored as 1, because 0 would look like "not started" again on the
    // next call.
    if (handshakeStartMs == 0)
        handshakeStartMs = now ? now : 1;
    // The limit is chosen anew on each call while the start stays put: a session that moves to the
    // relay after 14000 ms gets 11000 ms more, not a fresh 25000.
    const uint64 limit = path == Relay || path == WsRelay ? 25000 : 15000;
    // If now lies before the start, elapsed is 0; the plain unsigned subtraction would wrap to a
    // huge value and time out at once.
    const uint64 elapsed = now > handshakeStartMs ? now - handshakeStartMs : 0;
    if (elapsed >= limit) {
        g_QVLCNetplay("joiner: handshake timeout after %ums, no host responded (candidates tried: %u, last-seen "
                      "reject reason: %s)\n",
                      (unsigned)elapsed, (unsigned)candidates.size(), rejectSeen ? "yes" : "none");
        candidates.clear();
        // A refusal tells the user more than silence does. If one address refused for a bad code
        // and another never answered, the message is the refusal, not "could not reach host".
        if (rejectSeen) {
            HandleRejectFromHost(lastRejectReason);
            return;
        }
        std::string text = "Could not reach host — please check the host is online and try again.";
        // snprintf bounds each piece to 511 characters plus the terminator, so an overlong label
        // is cut short.
        char piece[512];
        if (!candidateStats.empty()) {
            text += "\nCandidates tried:";
            for (const CandidateStat& s : candidateStats) {
                snprintf(piece, sizeof piece, "\n  %s — %s%s", s.label.c_str(), s.rxCount ? "some reply" : "no reply",
                         s.rejectCount ? " (rejected)" : "");
                text += piece;
            }
        }
        const char* relayState = path == Relay ? (relayFramesRecv ? "reachable" : "registered, no traffic")
                                               : "not tried";
        snprintf(piece, sizeof piece, "\nPunch probes received: %d\nLobby relay: %s", (int)punchProbesReceived,
                 relayState);
        text += piece;
        FailWith(text.c_str());
        return;
    }
    // At most one round per 250 ms: with the last at 1000, a call at 1249 waits and one at 1250
    // sends. A clock that has stepped back sends straight away, so it cannot block the repeats.
    if (helloStopped || (lastHelloMs != 0 && now >= lastHelloMs && now - lastHelloMs < 250))
        return;
    lastHelloMs = now ? now : 1;
    NetHello hello;
    FillHello(hello);
    uint8 buf[kHelloSize];
    const size_t n = EncodeHello(hello, buf, sizeof buf);
    // Addresses that sent a Reject have already left the list, so only undecided ones are asked
    // again.
    for (const Endpoint& c : candidates)
        SendRaw(buf, n, c);
    // The lobby copy goes out in addition to the direct ones, so whichever path works first gets
    // the answer.
    if (relayResolved && lastRelayRegisterMs != 0)
        SendWrappedViaLobby(buf, n);
}

// Remembers a declined address and nonce. The nonce pointer must lead to 16 readable bytes even
// when hasNonce is false, since they are copied either way.
void Coordinator::AddRejected(const Endpoint& address, const uint8* nonce, bool hasNonce) {
    RejectedPeer r;
    r.address = address;
    memcpy(r.nonce, nonce, sizeof r.nonce);
    r.hasNonce = hasNonce;
    rejected.push_back(r);
    // The newest 32 entries stay: the 33rd pushes out the oldest, whose sender may then be queued
    // again.
    if (rejected.size() > kMaxRejected)
        rejected.erase(rejected.begin(), rejected.begin() + (ptrdiff_t)(rejected.size() - kMaxRejected));
}

// Begins the game-data phase for the joiner just made peer. Both branches enter SendingSnapshot,
// which also makes the host answer other joiners with HostBusy.
void Coordinator::StartUpload(uint64 now) {
    welcomeAcked = false;
    if (snapshot.empty()) {
        // The joiner may be admitted before the game data has been supplied. This flag holds back
        // the Welcome and makes repeated Hellos go unanswered meanwhile.
        joinerWaitingForData = true;
        SetPhaseAndBroadcast(Phase::SendingSnapshot);
        return;
    }
    SetPhaseAndBroadcast(Phase::SendingSnapshot);
    // The Welcome goes ahead of the chunks because the joiner sets up its receiver from it.
    SendWelcome(now);
    sender.Begin(snapshot.data(), snapshot.size());
    progressQuartile = 0;
}

// Decides on one Hello. Repeats from the accepted joiner come first, then refusals from the
// general to the particular, and last the queue or immediate admission. The order fixes which
// reason is reported: a joiner with both a wrong version and a wrong code is told
// ProtocolMismatch.
void Coordinator::HandleHelloFromJoiner(const NetHello& hello, const Endpoint& source, uint64 now) {
    if (role != Role::Host)
        return;
    const bool helloHasNonce = !IsZero16(hello.sessionNonce);
    if (phase == Phase::SendingSnapshot) {
        // With a nonce, the accepted joiner is recognised from whatever address it uses; without
        // one, only from the peer address. The repeated Welcome still goes to the peer, not to the
        // source of this Hello.
        if (peerKnown && ((!helloHasNonce && source.Equals(peer)) ||
                          (helloHasNonce && memcmp(hello.sessionNonce, acceptedNonce, 16) == 0))) {
            // Before the game data is there no Welcome has gone out: one now would announce an
            // empty game, which the joiner would take; the Welcome follows with the data.
            if (joinerWaitingForData)
                return;
            g_QVLCNetplay <<= "host: retry-Hello from accepted joiner — re-sending Welcome (Welcome lost on the wire)\n";
            SendWelcome(now);
        } else {
            SendReject(SessionTermination::HostBusy, source);
        }
        return;
    }
    if (phase != Phase::WaitingForJoiner) {
        // This may also hit a late copy of the accepted joiner's own Hello. That does no harm,
        // because a joiner past Handshaking ignores the Reject.
        SendReject(SessionTermination::HostBusy, source);
        return;
    }
    // Two nonces are compared when both sides have one; otherwise the address decides. A new join
    // attempt brings a new nonce, so it counts as a new request even from the same address.
    for (const RejectedPeer& r : rejected) {
        const bool match = helloHasNonce ? (r.hasNonce ? memcmp(r.nonce, hello.sessionNonce, 16) == 0
                                                       : r.address.Equals(source))
                                         : r.address.Equals(source);
        if (match) {
            SendReject(SessionTermination::Declined, source);
            return;
        }
    }
    if (hello.protocolVersion != kProtocolVersion) {
        SendReject(SessionTermination::ProtocolMismatch, source);
        return;
    }
    if (hello.kernelId != kernelId) {
        SendReject(SessionTermination::KernelMismatch, source);
        return;
    }
    if (hello.basicId != basicId) {
        SendReject(SessionTermination::BasicMismatch, source);
        return;
    }
    // Only the lowest bit counts: 3 passes, 2 is refused.
    if (!(hello.termsAccepted & 1)) {
        SendReject(SessionTermination::TermsRequired, source);
        return;
    }
    if (isPrivate && memcmp(hello.joinCode, joinCode, sizeof joinCode) != 0) {
        SendReject(SessionTermination::BadJoinCode, source);
        return;
    }
    char name[kHandleFieldSize + 1];
    HandleText(hello.handle, name);
    if (promptAccept) {
        // Looks for this joiner among those already waiting, by nonce, or by the 32 handle bytes
        // if either side lacks one. Hellos repeat several times a second, and without this the
        // queue would fill with one person's copies.
        for (PendingDecision& p : pending) {
            const bool same = p.hasNonce && helloHasNonce ? memcmp(p.nonce, hello.sessionNonce, 16) == 0
                                                          : memcmp(p.handle, hello.handle, kHandleFieldSize) == 0;
            if (!same)
                continue;
            // A repeat over a known path gets no answer; the joiner goes on waiting until the user
            // decides.
            if (p.address.Equals(source))
                return;
            for (const Endpoint& e : p.extraAddresses)
                if (e.Equals(source))
                    return;
            // A joiner's Hellos may come by a few paths (LAN, public address, relay); more than a
            // handful is a sender walking through addresses, and those are not kept.
            if (p.extraAddresses.size() >= kMaxExtraAddresses)
                return;
            p.extraAddresses.push_back(source);
            g_QVLCNetplay("host: additional path for \"%s\" at %s (now %zu path(s); queue depth unchanged)\n", p.handle,
                          FormatEndpoint(source).c_str(), 1 + p.extraAddresses.size());
            return;
        }
        // Checked after the search above, so a full queue still recognises its own members; a
        // ninth joiner is told HostBusy.
        if (pending.size() >= kMaxPending) {
            SendReject(SessionTermination::HostBusy, source);
            return;
        }
        PendingDecision p;
        // The first path to arrive becomes the peer address if this joiner is accepted; later ones
        // serve only for sending refusals.
        p.address = source;
        memcpy(p.nonce, hello.sessionNonce, sizeof p.nonce);
        p.hasNonce = helloHasNonce;
        memcpy(p.handle, name, sizeof p.handle);
        p.arrivedMs = now;
        pending.push_back(std::move(p));
        g_QVLCNetplay("host: incoming join from \"%s\" at %s — awaiting host decision (queue depth %zu)\n", name,
                      FormatEndpoint(source).c_str(), pending.size());
        return;
    }
    peer = source;
    peerKnown = true;
    // Kept so that a repeated Hello during the upload gets the Welcome again instead of HostBusy.
    memcpy(acceptedNonce, hello.sessionNonce, sizeof acceptedNonce);
    const bool viaRelay = IsRelaySource(source);
    // The path has to be switched before StartUpload, which may send the Welcome at once.
    if (viaRelay && path != Relay) {
        path = Relay;
        OnPeerPathFlippedToRelay(now);
    }
    g_QVLCNetplay("host: accepted joiner \"%s\" from %s%s\n", name, FormatEndpoint(source).c_str(),
                  viaRelay ? " (via relay)" : " (direct)");
    EmitEvent(1, 1, 0, now);
    StartUpload(now);
}

void Coordinator::HandleWelcomeAckFromJoiner(const Endpoint& source) {
    // An acknowledgement counts only from the peer and only during the upload; StartUpload clears
    // the flag for a new joiner.
    if (role == Role::Host && phase == Phase::SendingSnapshot && peerKnown && source.Equals(peer))
        welcomeAcked = true;
}

// An index past the end gives an empty string. Indexes are positions in the queue, so they shift
// when an earlier entry is declined.
std::string Coordinator::PendingJoinerHandle(size_t index) const {
    return index < pending.size() ? std::string(pending[index].handle) : std::string();
}

uint64 Coordinator::PendingArrivedMs(size_t index) const {
    return index < pending.size() ? pending[index].arrivedMs : 0;
}

// Admits one queued joiner and turns the rest away. The choice holds only while the host is still
// waiting; after that the whole queue is dropped without a reply.
void Coordinator::AcceptPendingJoiner(size_t index) {
    if (index >= pending.size())
        return;
    if (phase != Phase::WaitingForJoiner) {
        pending.clear();
        return;
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        if (i == index)
            continue;
        // The others are refused on every path they used but not put on the rejected list, so the
        // host does not hold this against a later attempt.
        SendReject(SessionTermination::HostBusy, pending[i].address);
        for (const Endpoint& e : pending[i].extraAddresses)
            SendReject(SessionTermination::HostBusy, e);
    }
    // Must be a copy: the clear on the next line destroys the queue entry.
    const PendingDecision chosen = pending[index];
    pending.clear();
    peer = chosen.address;
    peerKnown = true;
    // Without a nonce the old value is wiped. Zeros match no Hello that has a nonce, so this
    // joiner's repeats are then recognised by address alone.
    if (chosen.hasNonce)
        memcpy(acceptedNonce, chosen.nonce, sizeof acceptedNonce);
    else
        memset(acceptedNonce, 0, sizeof acceptedNonce);
    const char* label = "direct";
    if (IsRelaySource(peer)) {
        label = "via relay";
        if (path != Relay) {
            path = Relay;
            OnPeerPathFlippedToRelay(0);
        }
    }
    g_QVLCNetplay("host: accepted joiner \"%s\" from %s (manual approval, %s)\n", chosen.handle,
                  FormatEndpoint(peer).c_str(), label);
    StartUpload(0);
}

// Declines one joiner and remembers the decision, so its further Hellos are refused without asking
// the user again.
void Coordinator::RejectPendingJoiner(size_t index) {
    if (index >= pending.size())
        return;
    const PendingDecision p = pending[index];
    g_QVLCNetplay("host: rejected joiner \"%s\" (manual decline)\n", p.handle);
    SendReject(SessionTermination::Declined, p.address);
    for (const Endpoint& e : p.extraAddresses)
        SendReject(SessionTermination::Declined, e);
    AddRejected(p.address, p.nonce, p.hasNonce);
    // Each path is stored separately, because a Hello without a nonce can be matched only by its
    // address. One joiner can take up to nine of the 32 places: its first address and eight extra
    // ones.
    for (const Endpoint& e : p.extraAddresses)
        AddRejected(e, p.nonce, p.hasNonce);
    pending.erase(pending.begin() + (ptrdiff_t)index);
}

// During the search one Reject does not end the join: it strikes that address off, and the attempt
// fails only when none is left. With three candidates, two refusals leave the third still being
// asked.
void Coordinator::HandleRejectPacket(const NetReject& reject, const Endpoint& source) {
    if (role != Role::Joiner)
        return;
    if (!candidates.empty() && phase == Phase::Handshaking) {
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].Equals(source)) {
                candidates.erase(candidates.begin() + (ptrdiff_t)i);
                break;
            }
        }
        // Recorded even when the source is not in the list, as with a Reject through the relay;
        // JoinerHandshakeStep reports it if time runs out.
        lastRejectReason = reject.reason;
        rejectSeen = true;
        if (!candidates.empty()) {
            g_QVLCNetplay("joiner: Reject from %s (reason %u); %u candidate(s) still pending\n",
                          FormatEndpoint(source).c_str(), (unsigned)reject.reason, (unsigned)candidates.size());
            return;
        }
        peer = source;
        peerKnown = true;
    }
    HandleRejectFromHost(reject.reason);
}

// Ends the join with the host's reason. The phase check makes a Reject that arrives after the
// Welcome harmless to the running session.
void Coordinator::HandleRejectFromHost(uint16 reason) {
    if (phase != Phase::Handshaking)
        return;
    lastRejectReason = reason;
    helloStopped = true;
    message = SessionTerminationToLocalizedString(reason);
    SetPhaseAndBroadcast(Phase::Failed);
    g_QVLCNetplay("joiner: %s (reason code %u)\n", message.c_str(), (unsigned)reason);
    EmitSessionSummary(message.c_str());
}

// The first Welcome during the search decides which address is the host. Clearing the candidates
// makes that final: a later Welcome over another path cannot move the peer, and the phase check
// stops it further down.
void Coordinator::HandleWelcomePacket(const NetWelcome& welcome, const Arrival& from, uint64 now) {
    if (role != Role::Joiner)
        return;
    if (!candidates.empty() && phase == Phase::Handshaking) {
        peer = from.source;
        peerKnown = true;
        const char* label = "direct";
        if (IsRelaySource(from.source)) {
            label = "via relay";
            if (path != Relay) {
                // Switched before the Welcome is processed, because the relay registration and the
                // acknowledgement that follow depend on the path.
                path = Relay;
                OnPeerPathFlippedToRelay(now);
            }
        }
        g_QVLCNetplay("joiner: locked onto responding host %s (had %u candidates, %s)\n",
                      FormatEndpoint(peer).c_str(), (unsigned)candidates.size(), label);
        candidates.clear();
    }
    HandleWelcomeFromHost(welcome, now);
}

void Coordinator::HandleWelcomeFromHost(const NetWelcome& welcome, uint64 now) {
    if (phase != Phase::Handshaking)
        return;
    // Checked first, before the receiver or a session setting is touched.
    if (welcome.bootConfig.profileVersion != kBootProfileVersion) {
        message = SessionTerminationToLocalizedString(SessionTermination::ProfileMismatch);
        SetPhaseAndBroadcast(Phase::Failed);
        g_QVLCNetplay("joiner: canonical profile mismatch (host=v%u, local=v%u)\n",
                      (unsigned)welcome.bootConfig.profileVersion, (unsigned)kBootProfileVersion);
        EmitSessionSummary(message.c_str());
        return;
    }
    // The announced size is the host's word: refused before anything is allocated.
    if (!receiver.Begin(welcome.snapshotChunks, welcome.snapshotBytes, kMaxGameDataBytes)) {
        g_QVLCNetplay("joiner: Welcome announces %u bytes in %u chunks — refused\n", welcome.snapshotBytes,
                      welcome.snapshotChunks);
        FailWith(SessionTerminationToLocalizedString(SessionTermination::SnapshotTooLarge));
        return;
    }
    // The host's settings are taken over only after both checks have passed, so a refused Welcome
    // leaves the joiner's own values as they were.
    inputDelay = welcome.inputDelay;
    memcpy(gameName, welcome.gameName, sizeof gameName);
    hostValue = welcome.hostValue;
    bootConfig = welcome.bootConfig;
    progressQuartile = 0;
    expectedCrc32 = welcome.snapshotCrc32;
    SetPhaseAndBroadcast(Phase::ReceivingSnapshot);
    if (path == Relay)
        SendRelayRegister(now, true);
    lastChunkRxMs = now ? now : 1;
    g_QVLCNetplay("joiner: Welcome accepted (snapshot=%u bytes / %u chunks, delay=%u, crc=0x%08X)\n",
                  welcome.snapshotBytes, welcome.snapshotChunks, (unsigned)welcome.inputDelay, welcome.snapshotCrc32);
    EmitEvent(1, 3, welcome.snapshotChunks, now);
    if (peerKnown) {
        // Tells the host that the Welcome arrived; there it sets welcomeAcked, provided it comes
        // from the address the host holds as peer.
        NetWelcomeAck ack;
        SendToPeer(EncodeWelcomeAck(ack, txBuffer, sizeof txBuffer));
    }
    // An empty game brings no chunk that could complete the transfer, so the joiner moves on at
    // once instead of waiting in ReceivingSnapshot.
    if (welcome.snapshotChunks == 0)
        SetPhaseAndBroadcast(Phase::SnapshotReady);
}

}  // namespace QVNetplay
