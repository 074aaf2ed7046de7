// The coordinator's core: polling and dispatch, the send path with relay wrapping, the Bye
// exchange, local ending, failure and the end-of-session summary.
#include <netplay/coordinator.h>
#include <netplay/netplaylog.h>

#include <cstring>

namespace QVNetplay {

namespace {

using ULL = unsigned long long;

const char* ByeReasonName(uint16 reason) {
    switch (reason) {
        case 200: return "desync";
        case 203: return "ver-mismatch";
        case 303: return "timeout";
        case 401: return "clean";
        default: return "unknown";
    }
}

}  // namespace

std::string FormatEndpoint(const Endpoint& e) {
    char text[64];
    e.Format(text, sizeof text);
    return text;
}

std::vector<std::string> SplitCandidateText(const char* text) {
    std::vector<std::string> tokens;
    std::string current;
    for (const char* p = text ? text : ""; ; ++p) {
        const char c = *p;
        if (c == '\t' || c == ' ')
            continue;
        if (c == ',' || c == ';' || c == 0) {
            if (!current.empty())
                tokens.push_back(std::move(current));
            current.clear();
            if (c == 0)
                break;
            continue;
        }
        current += c;
    }
    return tokens;
}

Coordinator::Coordinator() : transport(std::make_unique<UdpTransport>()) {
    peerHeartbeat.magic = kMagicHeartbeat;
    peerHeartbeat.constantOne = 1;
}

Coordinator::~Coordinator() {
    switch (phase) {
        case Phase::SendingSnapshot:
        case Phase::ReceivingSnapshot:
        case Phase::SnapshotReady:
        case Phase::Lockstepping:
            SendBye(SessionTermination::EndedCleanly);
            break;
        default:
            break;
    }
    // The members go in reverse order of declaration: the transport, declared first, goes last.
}

void Coordinator::SetTransport(std::unique_ptr<INetTransport> newTransport) {
    if (!newTransport)
        return;
    transport = std::move(newTransport);
    if (transport->IsRelayOnly())
        path = WsRelay;
}

void Coordinator::SetEmoteSink(EmoteSink sink, void* context) {
    emoteSink = sink;
    emoteSinkContext = context;
}

const char* Coordinator::RoleName(Role r) {
    switch (r) {
        case Role::Host: return "host";
        case Role::Joiner: return "joiner";
        default: return "idle";
    }
}

const char* Coordinator::PhaseName(Phase p) {
    static const char* const kNames[] = {"Idle",         "WaitingForJoiner", "Handshaking", "SendingSnapshot",
                                         "ReceivingSnapshot", "SnapshotReady", "Lockstepping", "Resyncing",
                                         "Ended",        "Desynced",         "Failed"};
    const size_t i = (size_t)p;
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}

const char* Coordinator::PathName(uint8 p) {
    switch (p) {
        case Direct: return "Direct";
        case Relay: return "Relay";
        case WsRelay: return "WsRelay";
        default: return "?";
    }
}

// ---- Send path ------------------------------------------------------------------------------

bool Coordinator::SendRaw(const uint8* data, size_t length, const Endpoint& to) {
    return transport && length > 0 && transport->SendTo(data, length, to);
}

bool Coordinator::SendFramed(const uint8* packet, size_t length, const Endpoint& to) {
    if (length == 0)
        return false;
    if (path == Relay && relayResolved && relayIdSet) {
        NetRelayDataHeader header;
        header.magic = kMagicRelayFrame;
        memcpy(header.sessionId, relaySessionId, sizeof header.sessionId);
        header.role = RoleByte();
        uint8 frame[kMaxRelayDatagramSize];
        const size_t n = EncodeRelayFrame(header, packet, length, frame, sizeof frame);
        return n && SendRaw(frame, n, relayEndpoint);
    }
    return SendRaw(packet, length, to);
}

void Coordinator::WrapAndSend(const uint8* packet, size_t length, const Endpoint& to) {
    SendFramed(packet, length, to);
}

bool Coordinator::SendToPeer(size_t length) {
    if (!peerKnown || length == 0)
        return false;
    return SendFramed(txBuffer, length, peer);
}

void Coordinator::SetPhaseAndBroadcast(Phase newPhase, uint16 detail0, uint16 detail1) {
    const bool changed = newPhase != phase;
    phase = newPhase;
    if ((changed || detail0 || detail1) && transport && peerKnown) {
        NetPhase p;
        p.phase = (uint8)newPhase;
        p.isJoiner = role == Role::Joiner;
        p.detail0 = detail0;
        p.detail1 = detail1;
        SendToPeer(EncodePhase(p, txBuffer, sizeof txBuffer));
    }
}

void Coordinator::FailWith(const char* text) {
    message = text ? text : "";
    SetPhaseAndBroadcast(Phase::Failed);
    g_QVLCNetplay("%s session failed: %s\n", RoleText(), text ? message.c_str() : "(no reason)");
    EmitSessionSummary(text ? message.c_str() : "failed");
}

void Coordinator::SendBye(uint16 reason) {
    if (!peerKnown)
        return;
    NetBye bye;
    bye.reason = reason;
    SendToPeer(EncodeBye(bye, txBuffer, sizeof txBuffer));
}

void Coordinator::EmitSessionSummary(const char* reason) {
    if (summaryEmitted)
        return;
    summaryEmitted = true;
    g_QVLCNetplay("%s: session-summary path=%s phase=%s chunks_sent=%u acks_recv=%u chunks_recv=%u acks_sent=%u "
                  "decode_fails=%u/%u/%u (short/magic/size) recv_frames=%u recv_bytes=%u recv_truncated=%u "
                  "reason=\"%s\"\n",
                  RoleText(), PathName(path), PhaseName(phase), chunksSent, acksRecv, chunksRecv, acksSent,
                  decodeShort, decodeBadMagic, decodeBadSize, recvFrames, recvBytes, recvTruncated,
                  reason ? reason : "");
}

void Coordinator::End(uint16 reason) {
    if (phase == Phase::Idle || phase == Phase::Ended || phase == Phase::Failed)
        return;
    for (const PendingDecision& p : pending) {
        SendReject(SessionTermination::HostBusy, p.address);
        for (const Endpoint& e : p.extraAddresses)
            SendReject(SessionTermination::HostBusy, e);
    }
    pending.clear();
    SendBye(reason);
    SetPhaseAndBroadcast(Phase::Ended);
    g_QVLCNetplay("%s: session ended locally (reason=%u)\n", RoleText(), (unsigned)reason);
    char text[64];
    snprintf(text, sizeof text, "local-end (reason=%u)", (unsigned)reason);
    EmitSessionSummary(text);
}

void Coordinator::HandleBye(const NetBye& bye, const Endpoint& source, uint64 now) {
    if (role == Role::Host && phase == Phase::WaitingForJoiner) {
        for (size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].address.Equals(source)) {
                char addr[64];
                source.Format(addr, sizeof addr);
                g_QVLCNetplay("host: queued joiner \"%s\" at %s cancelled before decision\n", pending[i].handle, addr);
                pending.erase(pending.begin() + (ptrdiff_t)i);
                break;
            }
        }
        return;
    }
    const char* name = ByeReasonName(bye.reason);
    g_QVLCNetplay("%s: peer said Bye (%s)\n", RoleText(), name);
    EmitEvent(6, 1, bye.reason, now);
    if (bye.reason == SessionTermination::RepeatedDesync &&
        (phase == Phase::Lockstepping || phase == Phase::Resyncing)) {
        SetPhaseAndBroadcast(Phase::Desynced);
        message = "peer reported desync";
    } else {
        SetPhaseAndBroadcast(Phase::Ended);
    }
    char text[64];
    snprintf(text, sizeof text, "peer-bye (%s)", name);
    EmitSessionSummary(text);
}

// ---- Receiving ------------------------------------------------------------------------------

bool Coordinator::AcceptsFromPeerOnly(const Arrival& from) const {
    if (!peerKnown || from.viaRelay)
        return true;
    return from.source.Equals(peer) && !IsRelaySource(from.source);
}

bool Coordinator::IsCandidate(const Endpoint& e) const {
    for (const Endpoint& c : candidates)
        if (c.Equals(e))
            return true;
    return false;
}

namespace {

// Decodes one packet, counting a failure; true on success.
template<class R>
bool DecodeCounted(DecodeResult (*decode)(const uint8*, size_t, R&), const uint8* data, size_t length, R& out,
                   uint32& shortCount, uint32& magicCount, uint32& sizeCount) {
    switch (decode(data, length, out)) {
        case DecodeResult::Ok: return true;
        case DecodeResult::Short: ++shortCount; return false;
        case DecodeResult::BadMagic: ++magicCount; return false;
        case DecodeResult::BadSize: ++sizeCount; return false;
    }
    return false;
}

}  // namespace

void Coordinator::Dispatch(uint32 magic, const uint8* data, size_t length, const Arrival& from, uint64 now) {
#define QV_DECODE(fn, rec) DecodeCounted(fn, data, length, rec, decodeShort, decodeBadMagic, decodeBadSize)
    // Packets any address may send: a joiner's Hello, a punch probe (checked by its nonce).
    if (magic == kMagicHello) {
        NetHello hello;
        if (QV_DECODE(DecodeHello, hello))
            HandleHelloFromJoiner(hello, from.source, now);
        return;
    }
    if (magic == kMagicPunch) {
        NetPunch punch;
        if (QV_DECODE(DecodePunch, punch))
            HandlePunch(punch, from, now);
        return;
    }
    if (magic == kMagicSnapSkip)
        return;

    // A joiner's answer from a host: only from a listed candidate, the peer, or the relay.
    if (magic == kMagicReject || magic == kMagicWelcome) {
        const bool trusted = from.viaRelay || IsCandidate(from.source) ||
                             (peerKnown && from.source.Equals(peer) && !IsRelaySource(from.source));
        if (magic == kMagicReject) {
            NetReject reject;
            if (!QV_DECODE(DecodeReject, reject))
                return;
            if (!trusted) {
                ++foreignDropped;
                return;
            }
            HandleRejectPacket(reject, from.source);
        } else {
            NetWelcome welcome;
            if (!QV_DECODE(DecodeWelcome, welcome))
                return;
            if (!trusted) {
                ++foreignDropped;
                return;
            }
            HandleWelcomePacket(welcome, from, now);
        }
        return;
    }

    const bool fromPeer = AcceptsFromPeerOnly(from);
    // A host waiting for a joiner takes a Bye from a queued joiner's address.
    const bool byeToQueue = magic == kMagicBye && role == Role::Host && phase == Phase::WaitingForJoiner;
    switch (magic) {
        case kMagicSnapAck: {
            NetSnapAck ack;
            if (!QV_DECODE(DecodeSnapAck, ack))
                return;
            if (fromPeer)
                HandleSnapAck(ack, now);
            else
                ++foreignDropped;
            return;
        }
        case kMagicBye: {
            NetBye bye;
            if (!QV_DECODE(DecodeBye, bye))
                return;
            if (fromPeer || byeToQueue)
                HandleBye(bye, from.source, now);
            else
                ++foreignDropped;
            return;
        }
        case kMagicSnapChunk: {
            NetSnapChunk chunk;
            if (!QV_DECODE(DecodeSnapChunk, chunk))
                return;
            if (fromPeer)
                HandleSnapChunk(chunk, now);
            else
                ++foreignDropped;
            return;
        }
        case kMagicResyncDone: {
            NetResyncDone done;
            if (!QV_DECODE(DecodeResyncDone, done))
                return;
            if (fromPeer)
                HandleResyncDone(done);
            else
                ++foreignDropped;
            return;
        }
        case kMagicEmote: {
            NetEmote emote;
            if (!QV_DECODE(DecodeEmote, emote))
                return;
            if (fromPeer)
                HandleEmote(emote);
            else
                ++foreignDropped;
            return;
        }
        case kMagicPhase: {
            NetPhase p;
            if (!QV_DECODE(DecodePhase, p))
                return;
            if (!fromPeer) {
                ++foreignDropped;
                return;
            }
            peerPhase = p.phase;
            peerPhaseDetail0 = p.detail0;
            peerPhaseDetail1 = p.detail1;
            peerPhaseRxMs = now;
            return;
        }
        case kMagicSimHashDiag: {
            NetSimHashDiag diag;
            if (!QV_DECODE(DecodeSimHashDiag, diag))
                return;
            if (fromPeer)
                HandleSimHashDiag(diag);
            else
                ++foreignDropped;
            return;
        }
        case kMagicInput: {
            NetInputPacket packet;
            if (!QV_DECODE(DecodeInputPacket, packet))
                return;
            if (fromPeer)
                HandleInputPacket(packet, now);
            else
                ++foreignDropped;
            return;
        }
        case kMagicWelcomeAck: {
            NetWelcomeAck ack;
            if (!QV_DECODE(DecodeWelcomeAck, ack))
                return;
            if (fromPeer)
                HandleWelcomeAckFromJoiner(from.source);
            else
                ++foreignDropped;
            return;
        }
        case kMagicResyncStart: {
            NetResyncStart start;
            if (!QV_DECODE(DecodeResyncStart, start))
                return;
            if (fromPeer)
                HandleResyncStart(start, now);
            else
                ++foreignDropped;
            return;
        }
        case kMagicHeartbeat: {
            NetHeartbeat hb;
            if (!QV_DECODE(DecodeHeartbeat, hb))
                return;
            if (!fromPeer) {
                ++foreignDropped;
                return;
            }
            peerHeartbeat = hb;
            peerHeartbeatRxMs = now;
            return;
        }
        case kMagicEventBatch: {
            NetEventBatch batch;
            if (!QV_DECODE(DecodeEventBatch, batch))
                return;
            if (fromPeer)
                HandleEventBatchFromPeer(batch);
            else
                ++foreignDropped;
            return;
        }
        default:
            ++decodeBadMagic;
            return;
    }
#undef QV_DECODE
}

void Coordinator::HandleTransportFailure() {
    const char* reason = transport->FailureReason();
    message = reason && *reason ? reason : "lobby connection lost";
    g_QVLCNetplay("%s: transport failed — %s\n", RoleText(), message.c_str());
    SetPhaseAndBroadcast(Phase::Failed);
    g_QVLCNetplay("%s session failed: %s\n", RoleText(), message.c_str());
    EmitSessionSummary(message.c_str());
}

void Coordinator::LockstepTimeouts(uint64 now) {
    if (phase == Phase::Resyncing && resyncStartMs != 0 && now >= resyncStartMs && now - resyncStartMs >= 15000) {
        g_QVLCNetplay("%s: resync timed out after %llu ms (epoch %u) — terminating\n", RoleText(),
                      (ULL)(now - resyncStartMs), resyncEpoch);
        EmitEvent(4, 2, resyncEpoch, now);
        SendBye(SessionTermination::RepeatedDesync);
        SetPhaseAndBroadcast(Phase::Desynced);
        message = "resync timed out";
        return;
    }
    if (phase == Phase::ReceivingSnapshot && lastChunkRxMs != 0 && now >= lastChunkRxMs &&
        now - lastChunkRxMs >= 30000) {
        g_QVLCNetplay("joiner: snapshot transfer stalled (no chunk in %llu ms) — terminating\n",
                      (ULL)(now - lastChunkRxMs));
        FailWith("snapshot transfer stalled (host unresponsive)");
        return;
    }
    if (phase == Phase::Lockstepping && loop.PeerTimedOut(now, 600000)) {
        const uint64 age = now - loop.lastPeerPacketMs;
        g_QVLCNetplay("%s: peer silent for >%llu ms — timing out (last packet %llu ms ago)\n", RoleText(),
                      (ULL)600000, (ULL)age);
        EmitEvent(5, 0, (uint32)age, now);
        SendBye(SessionTermination::PeerTimeout);
        SetPhaseAndBroadcast(Phase::Ended);
        message = "peer timed out";
        EmitSessionSummary("peer timed out");
    }
}

void Coordinator::Poll(uint64 now) {
    if (phase == Phase::Idle || phase == Phase::Ended || phase == Phase::Desynced || phase == Phase::Failed)
        return;
    lastPollMs = now;
    if (transport->HasFailed()) {
        HandleTransportFailure();
        return;
    }
    if (punchStartMs == 0)
        punchStartMs = now;

    uint8 buffer[kMaxRelayDatagramSize];
    for (uint32 n = 0; n < kMaxDatagramsPerPoll; ++n) {
        size_t length = 0;
        Arrival from;
        if (transport->RecvFrom(buffer, sizeof buffer, length, from.source) != kRecvDatagram)
            break;
        if (transport->ConsumeTruncationFlag()) {
            ++recvTruncated;
            if (!truncationLogged) {
                truncationLogged = true;
                g_QVLCNetplay("%s: kernel truncated a datagram larger than the %zu-byte recv buffer "
                              "(kMaxRelayDatagramSize=%zu) — should never happen with current packet sizes; check "
                              "for protocol drift or oversize garbage from a peer\n",
                              RoleText(), sizeof buffer, kMaxRelayDatagramSize);
            }
        }
        ++recvFrames;
        recvBytes += (uint32)length;
        const uint8* data = buffer;
        uint32 magic;
        if (!PeekMagic(data, length, magic)) {
            ++decodeShort;
            continue;
        }
        if (magic == kMagicRelayFrame) {
            NetRelayDataHeader header;
            const uint8* payload = nullptr;
            size_t payloadLength = 0;
            switch (DecodeRelayFrame(data, length, header, payload, payloadLength)) {
                case DecodeResult::Ok: break;
                case DecodeResult::Short: ++decodeShort; continue;
                case DecodeResult::BadMagic: ++decodeBadMagic; continue;
                case DecodeResult::BadSize: ++decodeBadSize; continue;
            }
            // Only the relay forwards frames, and only the other side's of this session.
            if (!relayIdSet || !IsRelaySource(from.source) ||
                memcmp(header.sessionId, relaySessionId, sizeof relaySessionId) != 0 ||
                header.role != PeerRoleByte()) {
                ++foreignDropped;
                continue;
            }
            ++relayFramesRecv;
            from.viaRelay = true;
            data = payload;
            length = payloadLength;
            if (!PeekMagic(data, length, magic)) {
                ++decodeShort;
                continue;
            }
            if (path != Relay && (lastDirectRestoreMs == 0 || now < lastDirectRestoreMs ||
                                  now - lastDirectRestoreMs >= 2000)) {
                g_QVLCNetplay("%s: peer QSDF detected — flipping to relay\n", RoleText());
                path = Relay;
                OnPeerPathFlippedToRelay(now);
                SendRelayRegister(now, false);
            }
        }
        for (CandidateStat& s : candidateStats) {
            if (s.address.Equals(from.source)) {
                ++s.rxCount;
                if (magic == kMagicReject && !from.viaRelay)
                    ++s.rejectCount;
                break;
            }
        }
        if (!from.viaRelay && magic != kMagicPunch)
            CheckDirectTraffic(from, now);
        Dispatch(magic, data, length, from, now);
        if (phase == Phase::Ended || phase == Phase::Desynced || phase == Phase::Failed)
            return;
    }

    MaybePrearmRelay(now);
    if (role == Role::Joiner)
        JoinerHandshakeStep(now);
    if (phase == Phase::Failed)
        return;
    PumpPunchProbes(now);
    MaybePrearmRelay(now);
    MaybeEngageRelay(now);
    MaybeRescueRelayMidSession(now);
    MaybeProbeDirectFromRelay(now);

    if (phase == Phase::SendingSnapshot || phase == Phase::Resyncing)
        PumpSnapshotSender(now);
    if (phase == Phase::Failed || phase == Phase::Desynced)
        return;

    if (phase == Phase::Lockstepping && loop.desyncFrame >= 0) {
        if (!desyncLogged) {
            g_QVLCNetplay("DESYNC detected at frame %lld (role=%s, delay=%u)\n", (long long)loop.desyncFrame,
                          RoleText(), loop.inputDelay);
            desyncLogged = true;
            EmitEvent(3, 0, (uint32)loop.desyncFrame, now);
        }
        if (role == Role::Host)
            BeginHostResync(now);
        if (phase == Phase::Desynced)
            return;
    }
    // A waiting loop sends its input packet again: the packets of the frames the peer lacks may
    // all have been lost, and new ones go out only after a frame advances.
    if (phase == Phase::Lockstepping && peerKnown && !loop.CanAdvance() &&
        (lastInputTxMs == 0 || now < lastInputTxMs || now - lastInputTxMs >= kStalledInputResendMs))
        PumpLockstepSend();

    ResyncResends(now);
    LockstepTimeouts(now);

    if (transport && peerKnown && phase != Phase::Idle && phase != Phase::Ended && phase != Phase::Failed &&
        phase != Phase::Desynced) {
        if (sessionStartMs == 0)
            sessionStartMs = now ? now : 1;
        if (now / 1000 != heartbeatSecond) {
            heartbeatSecond = now / 1000;
            BuildAndSendHeartbeat(now);
        }
        if (!events.empty() &&
            (events.size() > 27 || lastEventFlushMs == 0 || now < lastEventFlushMs || now - lastEventFlushMs >= 100))
            FlushEventBatch(now);
    }
}

}  // namespace QVNetplay
