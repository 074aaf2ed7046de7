// Game data to a new joiner, the lockstep traffic, resynchronisation after a desync, and the
// status traffic around them: heartbeats, diagnostic events, emotes and state-hash breakdowns.
#include <netplay/coordinator.h>
#include <netplay/netplaylog.h>

#include <cstring>

namespace QVNetplay {

namespace {
using ULL = unsigned long long;
}

// ---- Game data, host side -------------------------------------------------------------------

void Coordinator::SubmitSnapshotForUpload(const uint8* data, size_t length) {
    if (role != Role::Host)
        return;
    // The sender's chunks point into `snapshot`: replacing it mid-transfer would leave them
    // pointing at freed memory.
    if (sender.state == SnapshotSender::kSending && sender.data == snapshot.data() && !snapshot.empty()) {
        g_QVLCNetplay("host: game data (%zu bytes) refused — a transfer of %zu bytes is under way\n", length,
                      snapshot.size());
        return;
    }
    snapshot.assign(data, data + (data ? length : 0));
    snapshotCrc32 = Crc32(snapshot.data(), snapshot.size());
    if (joinerWaitingForData) {
        joinerWaitingForData = false;
        SetPhaseAndBroadcast(Phase::SendingSnapshot);
        welcomeAcked = false;
        SendWelcome(0);
        sender.Begin(snapshot.data(), snapshot.size());
        progressQuartile = 0;
    }
}

void Coordinator::ReportProgress(uint32 done, uint32 total, uint64 now) {
    if (total == 0 || done >= total)
        return;
    const uint32 percent = (uint32)((uint64)done * 100 / total);
    const uint8 quarter = percent >= 75 ? 3 : percent >= 50 ? 2 : percent >= 25 ? 1 : 0;
    if (quarter <= progressQuartile)
        return;
    progressQuartile = quarter;
    g_QVLCNetplay("%s: snapshot %u%% (%u/%u chunks)\n", RoleText(), percent, done, total);
    EmitEvent(2, 1, quarter * 25u, now);
}

void Coordinator::PumpSnapshotSender(uint64 now) {
    if (!peerKnown)
        return;
    NetSnapChunk chunk;
    if (phase == Phase::Resyncing) {
        if (role == Role::Host && !captureRequested && !resyncPayload.empty()) {
            while (sender.NextOutgoing(chunk, now)) {
                SendToPeer(EncodeSnapChunk(chunk, txBuffer, sizeof txBuffer));
                ++chunksSent;
            }
        }
    } else if (phase == Phase::SendingSnapshot) {
        const bool waitForAck = !welcomeAcked && welcomeSentMs != 0 && now >= welcomeSentMs && now - welcomeSentMs < 250;
        if (!waitForAck && sender.NextOutgoing(chunk, now)) {
            SendToPeer(EncodeSnapChunk(chunk, txBuffer, sizeof txBuffer));
            ++chunksSent;
        }
    }
    if (sender.state != SnapshotSender::kFailed)
        return;
    if (phase == Phase::Resyncing && role == Role::Host) {
        SendBye(SessionTermination::RepeatedDesync);
        SetPhaseAndBroadcast(Phase::Desynced);
        message = "resync payload upload failed (no acks)";
        g_QVLCNetplay <<= "host: resync transfer failed (no acks) — terminating session\n";
    } else if (phase == Phase::SendingSnapshot) {
        FailWith("snapshot upload failed (no chunk acks received)");
    }
}

void Coordinator::HandleSnapAck(const NetSnapAck& ack, uint64 now) {
    if (!(phase == Phase::SendingSnapshot || (phase == Phase::Resyncing && role == Role::Host)))
        return;
    ++acksRecv;
    // Late acknowledgements of a finished transfer, or of the game data while a resync waits for
    // its capture, change nothing.
    if (sender.state != SnapshotSender::kSending)
        return;
    sender.OnAckReceived(ack.index);
    ReportProgress(sender.ackedCount, sender.chunkCount, now);
    if (sender.state == SnapshotSender::kFailed) {
        if (phase == Phase::SendingSnapshot) {
            FailWith("snapshot upload failed (retry budget exhausted)");
        } else {
            SendBye(SessionTermination::RepeatedDesync);
            SetPhaseAndBroadcast(Phase::Desynced);
            message = "resync payload upload failed";
            g_QVLCNetplay <<= "host: resync transfer failed — terminating session\n";
        }
    } else if (sender.state == SnapshotSender::kDone) {
        if (phase == Phase::Resyncing) {
            g_QVLCNetplay("host: resync payload delivered (epoch %u), awaiting ResyncDone\n", resyncEpoch);
        } else {
            loop.Begin(Slot::Host, inputDelay);
            lastInputTxMs = 0;
            SetPhaseAndBroadcast(Phase::Lockstepping);
            g_QVLCNetplay("host: snapshot delivered, entering Lockstepping (delay=%u frames)\n", (unsigned)inputDelay);
            EmitEvent(2, 2, 0, now);
            if (IsRelayOnlySession())
                g_QVLCNetplay("host: relay-only session — mid-session direct rescue will probe %zu peer candidate%s "
                              "from the lobby heartbeat\n",
                              peerCandidates.size(), peerCandidates.size() == 1 ? "" : "s");
        }
    }
}

// ---- Game data, joiner side -----------------------------------------------------------------

void Coordinator::HandleSnapChunk(const NetSnapChunk& chunk, uint64 now) {
    if (role != Role::Joiner)
        return;
    if (phase == Phase::SnapshotReady || phase == Phase::Lockstepping) {
        // The acknowledgement of a last chunk may have been lost after this side had everything:
        // a repeat of a chunk already held is acknowledged again, or the host would run out of
        // sends and fail a transfer that succeeded. Only while the host can still be sending the
        // game data (no input of its lockstep has come): a chunk after that belongs to a resync
        // whose start is still on the way, and acknowledging it would tell the host it arrived.
        const bool hostMaySendGameData = resyncEpoch == 0 && (phase == Phase::SnapshotReady || !loop.peerPacketSeen);
        if (hostMaySendGameData && receiver.IsComplete() && receiver.OnChunk(chunk)) {
            NetSnapAck ack;
            ack.index = chunk.index;
            if (SendToPeer(EncodeSnapAck(ack, txBuffer, sizeof txBuffer)))
                ++acksSent;
        }
        return;
    }
    if (phase != Phase::ReceivingSnapshot && phase != Phase::Resyncing)
        return;
    ++chunksRecv;
    if (!receiver.OnChunk(chunk))
        return;
    if (phase == Phase::ReceivingSnapshot)
        lastChunkRxMs = now ? now : 1;
    NetSnapAck ack;
    ack.index = chunk.index;
    if (SendToPeer(EncodeSnapAck(ack, txBuffer, sizeof txBuffer)))
        ++acksSent;
    ReportProgress(receiver.receivedCount, receiver.chunkCount, now);
    if (!receiver.IsComplete())
        return;
    if (phase == Phase::ReceivingSnapshot) {
        const uint32 crc = Crc32(receiver.bytes.data(), receiver.bytes.size());
        if (crc != expectedCrc32) {
            char text[128];
            snprintf(text, sizeof text,
                     "snapshot CRC mismatch (expected 0x%08X, got 0x%08X) — transfer corrupted, refusing to apply",
                     expectedCrc32, crc);
            FailWith(text);
            return;
        }
        SetPhaseAndBroadcast(Phase::SnapshotReady);
        g_QVLCNetplay("joiner: snapshot download complete (crc=0x%08X), applying…\n", crc);
    } else if (!resyncPayloadComplete) {
        resyncPayloadComplete = true;
        g_QVLCNetplay("joiner: resync payload complete (epoch %u), awaiting apply\n", resyncEpoch);
    }
}

void Coordinator::AcknowledgeSnapshotApplied() {
    if (phase != Phase::SnapshotReady)
        return;
    loop.Begin(Slot::Joiner, inputDelay);
    lastInputTxMs = 0;
    SetPhaseAndBroadcast(Phase::Lockstepping);
    g_QVLCNetplay("joiner: snapshot applied, entering Lockstepping (delay=%u frames)\n", (unsigned)inputDelay);
    if (IsRelayOnlySession())
        g_QVLCNetplay("joiner: relay-only session — mid-session direct rescue will probe %zu host candidate%s\n",
                      peerCandidates.size(), peerCandidates.size() == 1 ? "" : "s");
}

// ---- Lockstep traffic -----------------------------------------------------------------------

void Coordinator::SubmitLocalInput(const NetInput& input) {
    NetInput in = input;
    in.aux = loop.slot == Slot::Host ? LockstepLoop::RttClassFromMs(rttMs) : 0;
    loop.SubmitLocalInput(in);
}

void Coordinator::OnFrameAdvanced(uint32 stateHash) {
    if (phase != Phase::Lockstepping)
        return;
    loop.OnFrameAdvanced(stateHash);
    PumpLockstepSend();
}

void Coordinator::PumpLockstepSend() {
    if (!peerKnown)
        return;
    NetInputPacket packet;
    loop.BuildOutgoingInputPacket(packet);
    SendToPeer(EncodeInputPacket(packet, txBuffer, sizeof txBuffer));
    lastInputTxMs = lastPollMs ? lastPollMs : 1;
}

void Coordinator::HandleInputPacket(const NetInputPacket& packet, uint64 now) {
    if (phase != Phase::Lockstepping)
        return;
    if (awaitingResumeInput && packet.startFrame >= resumeFrame)
        awaitingResumeInput = false;
    loop.OnPeerInputPacket(packet, now);
}

// ---- Resync, host side ----------------------------------------------------------------------

void Coordinator::BeginHostResync(uint64 now) {
    if (role != Role::Host || phase != Phase::Lockstepping)
        return;
    if (resyncCount > 0 && now >= resyncWindowStartMs && now - resyncWindowStartMs <= 60000) {
        const uint32 before = resyncCount++;
        if (before >= 3) {
            g_QVLCNetplay("host: resync flap limit reached (%d in %llu ms) — declaring unrecoverable desync\n",
                          (int)resyncCount, (ULL)(now - resyncWindowStartMs));
            EmitEvent(3, 1, resyncCount, now);
            SendBye(SessionTermination::RepeatedDesync);
            SetPhaseAndBroadcast(Phase::Desynced);
            message = "repeated desync — session unrecoverable";
            EmitSessionSummary(message.c_str());
            return;
        }
    } else {
        resyncWindowStartMs = now;
        resyncCount = 1;
    }
    ++resyncEpoch;
    resumeFrame = loop.currentFrame;
    resumeHash = 0;
    if (resumeFrame > 0 && !loop.GetLocalHash(resumeFrame - 1, resumeHash))
        resumeHash = 0;
    loop.desyncFrame = -1;
    // The sender may still point into the game data of the first transfer; it is restarted on
    // the resync state before it runs again.
    sender.Begin(nullptr, 0);
    snapshot.clear();
    resyncPayload.clear();
    captureRequested = true;
    resyncStartMs = now ? now : 1;
    SetPhaseAndBroadcast(Phase::Resyncing);
    g_QVLCNetplay("host: initiating resync epoch=%u resumeFrame=%u\n", resyncEpoch, resumeFrame);
    EmitEvent(4, 1, resyncEpoch, now);
}

void Coordinator::SubmitResyncCapture(const uint8* data, size_t length) {
    if (role != Role::Host || phase != Phase::Resyncing || !captureRequested)
        return;
    captureRequested = false;
    if (!data || length == 0) {
        SendBye(SessionTermination::RepeatedDesync);
        SetPhaseAndBroadcast(Phase::Desynced);
        message = "host failed to capture savestate";
        g_QVLCNetplay <<= "host: SubmitResyncCapture got empty payload\n";
        EmitSessionSummary(message.c_str());
        return;
    }
    resyncPayload.assign(data, data + length);
    NetResyncStart start;
    start.epoch = resyncEpoch;
    start.payloadBytes = (uint32)resyncPayload.size();
    start.payloadChunks = SnapshotChunkCount(resyncPayload.size());
    start.resumeFrame = resumeFrame;
    start.resumeHash = resumeHash;
    SendToPeer(EncodeResyncStart(start, txBuffer, sizeof txBuffer));
    lastResyncStartTxMs = lastPollMs;
    sender.Begin(resyncPayload.data(), resyncPayload.size());
    progressQuartile = 0;
    g_QVLCNetplay("host: resync upload starting (%u bytes / %u chunks, epoch=%u)\n", start.payloadBytes,
                  start.payloadChunks, resyncEpoch);
}

void Coordinator::HandleResyncDone(const NetResyncDone& done) {
    if (role != Role::Host || phase != Phase::Resyncing || done.epoch != resyncEpoch || captureRequested ||
        resyncPayload.empty())
        return;
    loop.ResumeAt(resumeFrame, resumeHash);
    lastInputTxMs = 0;
    desyncLogged = false;
    SetPhaseAndBroadcast(Phase::Lockstepping);
    // The sender pointed into the payload being freed.
    sender.Begin(nullptr, 0);
    resyncPayload.clear();
    g_QVLCNetplay("host: resync complete, resumed at frame %u (epoch %u)\n", resumeFrame, resyncEpoch);
}

void Coordinator::ResyncResends(uint64 now) {
    if (!peerKnown)
        return;
    if (role == Role::Host && phase == Phase::Resyncing && !captureRequested && !resyncPayload.empty() &&
        sender.ackedCount == 0 && (now < lastResyncStartTxMs || now - lastResyncStartTxMs >= 500)) {
        NetResyncStart start;
        start.epoch = resyncEpoch;
        start.payloadBytes = (uint32)resyncPayload.size();
        start.payloadChunks = sender.chunkCount;
        start.resumeFrame = resumeFrame;
        start.resumeHash = resumeHash;
        const size_t n = EncodeResyncStart(start, txBuffer, sizeof txBuffer);
        WrapAndSend(txBuffer, n, peer);
        lastResyncStartTxMs = now;
        g_QVLCNetplay("host: re-sent ResyncStart (epoch %u, no chunks acked yet)\n", resyncEpoch);
    }
    if (role == Role::Joiner && phase == Phase::Lockstepping && awaitingResumeInput &&
        (now < lastResyncDoneTxMs || now - lastResyncDoneTxMs >= 250)) {
        NetResyncDone done;
        done.epoch = resyncEpoch;
        done.resumeFrame = resumeFrame;
        const size_t n = EncodeResyncDone(done, txBuffer, sizeof txBuffer);
        WrapAndSend(txBuffer, n, peer);
        lastResyncDoneTxMs = now;
        g_QVLCNetplay("joiner: re-sent ResyncDone (epoch %u, awaiting host input)\n", resyncEpoch);
    }
}

// ---- Resync, joiner side --------------------------------------------------------------------

void Coordinator::HandleResyncStart(const NetResyncStart& start, uint64 now) {
    if (role != Role::Joiner || (phase != Phase::Lockstepping && phase != Phase::Resyncing))
        return;
    // Epochs only rise: a repeat of the current one or a late copy of an older one changes nothing.
    if (start.epoch <= resyncEpoch)
        return;
    BeginJoinerResync(start, now);
}

void Coordinator::BeginJoinerResync(const NetResyncStart& start, uint64 now) {
    // The announced size is the host's word: refused before anything is allocated.
    SnapshotReceiver fresh;
    if (!fresh.Begin(start.payloadChunks, start.payloadBytes, kMaxResyncStateBytes)) {
        g_QVLCNetplay("joiner: ResyncStart announces %u bytes in %u chunks — refused\n", start.payloadBytes,
                      start.payloadChunks);
        SendBye(SessionTermination::RepeatedDesync);
        SetPhaseAndBroadcast(Phase::Desynced);
        message = SessionTerminationToLocalizedString(SessionTermination::SnapshotTooLarge);
        EmitSessionSummary(message.c_str());
        return;
    }
    receiver = std::move(fresh);
    resyncEpoch = start.epoch;
    resumeFrame = start.resumeFrame;
    resumeHash = start.resumeHash;
    loop.desyncFrame = -1;
    progressQuartile = 0;
    resyncPayloadComplete = false;
    awaitingResumeInput = false;
    resyncStartMs = now ? now : 1;
    SetPhaseAndBroadcast(Phase::Resyncing);
    g_QVLCNetplay("joiner: resync incoming (epoch=%u, %u bytes / %u chunks, resumeFrame=%u)\n", resyncEpoch,
                  start.payloadBytes, start.payloadChunks, resumeFrame);
    if (start.payloadChunks == 0)
        resyncPayloadComplete = true;
}

void Coordinator::AcknowledgeResyncApplied() {
    if (role != Role::Joiner || phase != Phase::Resyncing || !resyncPayloadComplete)
        return;
    resyncPayloadComplete = false;
    loop.ResumeAt(resumeFrame, resumeHash);
    lastInputTxMs = 0;
    desyncLogged = false;
    NetResyncDone done;
    done.epoch = resyncEpoch;
    done.resumeFrame = resumeFrame;
    SendToPeer(EncodeResyncDone(done, txBuffer, sizeof txBuffer));
    awaitingResumeInput = true;
    lastResyncDoneTxMs = 0;
    SetPhaseAndBroadcast(Phase::Lockstepping);
    g_QVLCNetplay("joiner: resync applied, resumed at frame %u (epoch %u)\n", resumeFrame, resyncEpoch);
}

// ---- Heartbeats, events, emotes, breakdowns -------------------------------------------------

void Coordinator::BuildAndSendHeartbeat(uint64 now) {
    if (!transport || !peerKnown)
        return;
    NetHeartbeat hb;
    hb.rttMs = rttMs;
    hb.seq = heartbeatSeq++;
    hb.sendTimeMs = (uint16)now;
    SendToPeer(EncodeHeartbeat(hb, txBuffer, sizeof txBuffer));
}

void Coordinator::EmitEvent(uint8 kind, uint8 code, uint32 data, uint64 now) {
    if (sessionStartMs == 0)
        sessionStartMs = now ? now : 1;
    if (events.size() >= kMaxEvents)
        events.erase(events.begin());
    NetEvent e;
    e.ts = (uint16)((now >= sessionStartMs ? now - sessionStartMs : 0) & 0xFFFF);
    e.kind = kind;
    e.code = code;
    e.data = data;
    events.push_back(e);
}

void Coordinator::FlushEventBatch(uint64 now) {
    if (events.empty())
        return;
    if (transport && peerKnown) {
        NetEventBatch batch;
        batch.magic = kMagicEventBatch;
        const size_t n = std::min<size_t>(events.size(), kMaxEventsPerBatch);
        batch.count = (uint8)n;
        for (size_t i = 0; i < n; ++i)
            batch.events[i] = events[i];
        SendToPeer(EncodeEventBatch(batch, txBuffer, sizeof txBuffer));
        events.erase(events.begin(), events.begin() + (ptrdiff_t)n);
    } else {
        events.clear();
    }
    lastEventFlushMs = now ? now : 1;
}

void Coordinator::HandleEventBatchFromPeer(const NetEventBatch& batch) {
    const uint32 n = std::min<uint32>(batch.count, kMaxEventsPerBatch);
    for (uint32 i = 0; i < n; ++i) {
        const NetEvent& e = batch.events[i];
        g_QVLCNetplay("peer-event: kind=%u code=%u data=0x%08x ts=%u\n", (unsigned)e.kind, (unsigned)e.code, e.data,
                      (unsigned)e.ts);
    }
}

void Coordinator::SendEmote(uint8 emoteId) {
    if (phase != Phase::Lockstepping || !peerKnown)
        return;
    NetEmote e;
    e.emoteId = emoteId;
    SendToPeer(EncodeEmote(e, txBuffer, sizeof txBuffer));
}

void Coordinator::HandleEmote(const NetEmote& emote) {
    if (phase == Phase::Lockstepping && emoteSink)
        emoteSink(emoteSinkContext, emote.emoteId);
}

void Coordinator::SubmitLocalSimHashDiag(const NetSimHashDiag& diag) {
    localDiag = diag;
    localDiagValid = true;
    if (peerKnown)
        SendToPeer(EncodeSimHashDiag(diag, txBuffer, sizeof txBuffer));
    MaybeLogSimHashDiff();
}

void Coordinator::HandleSimHashDiag(const NetSimHashDiag& diag) {
    peerDiag = diag;
    peerDiagValid = true;
    MaybeLogSimHashDiff();
}

void Coordinator::MaybeLogSimHashDiff() {
    if (!localDiagValid || !peerDiagValid || localDiag.frame != peerDiag.frame ||
        (sint64)localDiag.frame == lastDiffLoggedFrame)
        return;
    lastDiffLoggedFrame = localDiag.frame;
    g_QVLCNetplay("simhash diff @frame %u (%s vs peer):\n", localDiag.frame, RoleText());
    const struct {
        const char* name;
        uint32 NetSimHashDiag::*field;
    } kComponents[] = {{"total", &NetSimHashDiag::total}, {"cpu", &NetSimHashDiag::cpu},
                       {"ram0", &NetSimHashDiag::ram0},   {"ram1", &NetSimHashDiag::ram1},
                       {"ram2", &NetSimHashDiag::ram2},   {"ram3", &NetSimHashDiag::ram3},
                       {"gtia", &NetSimHashDiag::gtia},   {"antic", &NetSimHashDiag::antic},
                       {"pokey", &NetSimHashDiag::pokey}, {"schedTick", &NetSimHashDiag::schedTick}};
    for (const auto& c : kComponents) {
        const uint32 ours = localDiag.*c.field;
        const uint32 theirs = peerDiag.*c.field;
        g_QVLCNetplay("  %-9s %s  ours=%08x  theirs=%08x\n", c.name, ours == theirs ? "MATCH" : "DIFF ", ours, theirs);
    }
}

}  // namespace QVNetplay
