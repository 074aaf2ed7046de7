// The coordinator's game-data transfer, lockstep traffic, resync, heartbeats, events, emotes and
// state-hash breakdowns, on the in-memory network.

#include "coordinatortestsupport.h"

using namespace QVNetplayTest;
using Phase = Coordinator::Phase;

namespace {

// A joiner in Lockstepping on a host address of its own, fed by hand.
struct LoneJoiner {
    // The Welcome leaves the snapshot fields at their defaults, so the joiner reaches
    // SnapshotReady without receiving a single chunk. Acknowledging it then starts lockstep, which
    // is the state a resync has to start from. The EXPECTs in here pin both steps, so a test built
    // on this helper reports a broken start as well as its own failure.
    LoneJoiner() {
        t = Attach(c, nullptr, 26002);
        EXPECT_TRUE(c.BeginJoinMulti("127.0.0.1:26001", 0, "joe", 0, 0, 1, nullptr));
        NetWelcome w;
        w.inputDelay = 3;
        w.bootConfig = TestBootConfig();
        Feed(Encoded(w, EncodeWelcome));
        EXPECT_EQ(c.GetPhase(), Phase::SnapshotReady);
        c.AcknowledgeSnapshotApplied();
        EXPECT_EQ(c.GetPhase(), Phase::Lockstepping);
    }
    // Each packet gets a poll of its own with the clock 10 ms further on, so the Welcome is
    // handled at 1010. Tests that poll by hand must go on from `now`, or time would run backwards
    // for the coordinator.
    void Feed(const std::vector<uint8>& bytes) {
        t->Inject(bytes, host);
        c.Poll(now += 10);
    }
    // The byte and chunk counts are passed separately so that a test can announce a pair that does
    // not fit together. The resume hash is a fixed filler, since no machine runs behind this
    // joiner.
    std::vector<uint8> Start(uint32 epoch, uint32 bytes, uint32 chunks, uint32 resumeFrame = 0) {
        NetResyncStart s;
        s.epoch = epoch;
        s.payloadBytes = bytes;
        s.payloadChunks = chunks;
        s.resumeFrame = resumeFrame;
        s.resumeHash = 0x1234;
        return Encoded(s, EncodeResyncStart);
    }
    // The packet only points at the local payload, so it has to be encoded before the function
    // returns. The fill byte lets a test tell which chunk ended up at which offset.
    std::vector<uint8> Chunk(uint32 index, uint32 total, uint32 length, uint8 fill) {
        std::vector<uint8> payload(length, fill);
        NetSnapChunk ch;
        ch.index = index;
        ch.totalChunks = total;
        ch.length = length;
        ch.payload = payload.data();
        return Encoded(ch, EncodeSnapChunk);
    }
    Coordinator c;
    FakeTransport* t;
    Endpoint host = Addr(26001);
    // The initializers of `host` and `now` run before the constructor body, which already calls
    // Feed and needs both.
    uint64 now = 1000;
};

TEST(NetplayTransfer, ProgressIsReportedByRisingQuartersOnBothSides) {
    LogCapture log;
    FakePair p(12000);  // ten chunks
    // A quarter is reported at the first chunk that reaches or passes it. With ten chunks, 25% is
    // first passed at 3/10, 50% is met at 5/10 and 75% is passed at 8/10, hence the figures 30, 50
    // and 80 below.
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
    for (const char* side : {"host", "joiner"}) {
        const std::string s = side;
        EXPECT_TRUE(log.Has(s + ": snapshot 30% (3/10 chunks)")) << s;
        EXPECT_TRUE(log.Has(s + ": snapshot 50% (5/10 chunks)")) << s;
        EXPECT_TRUE(log.Has(s + ": snapshot 80% (8/10 chunks)")) << s;
        // All snapshot lines of one side, less the three other kinds that share the prefix, must
        // leave exactly the three progress lines. A new log line beginning with "snapshot " would
        // have to be subtracted here too.
        EXPECT_EQ(log.Count(s + ": snapshot ") - log.Count(s + ": snapshot delivered") -
                      log.Count(s + ": snapshot applied") - log.Count(s + ": snapshot download complete"),
                  3u)
            << s;
        EXPECT_FALSE(log.Has(s + ": snapshot 100%")) << s;
    }
    // The quarters travel as events to the peer.
    ASSERT_TRUE(p.RunUntil([&] { return log.Has("peer-event: kind=2 code=2"); }, 2000));
    // The events carry the quarter itself and not the percentage in the log: 0x19, 0x32 and 0x4b
    // are 25, 50 and 75, where the log says 30, 50 and 80.
    for (const char* e : {"kind=2 code=1 data=0x00000019", "kind=2 code=1 data=0x00000032", "kind=2 code=1 data=0x0000004b",
                          "kind=1 code=1 data=0x00000000", "kind=1 code=3 data=0x0000000a"})
        EXPECT_TRUE(log.Has(std::string("peer-event: ") + e)) << e;
    EXPECT_EQ(p.joiner.GetReceivedBytes(), p.data);
    EXPECT_TRUE(log.Has("host: snapshot delivered, entering Lockstepping (delay=3 frames)"));
    EXPECT_TRUE(log.Has("joiner: snapshot applied, entering Lockstepping (delay=3 frames)"));
}

TEST(NetplayTransfer, FirstUploadWaitsForTheWelcomeAckOr250msAndSendsOneChunkPerPoll) {
    // Forty chunks are far more than the eleven sent here, so the upload cannot finish and change
    // the phase during the test.
    FakePair p(40 * 1200);
    // With every WelcomeAck lost, only the 250 ms wait can start the upload.
    p.net.drop = [](FakeTransport*, const uint8* d, size_t n, const Endpoint&) { return IsMagic(d, n, kMagicWelcomeAck); };
    p.Step(1);  // the joiner's Hello arrives; admission and Welcome
    ASSERT_EQ(p.host.GetPhase(), Phase::SendingSnapshot);
    const uint64 admitted = p.now;
    // The steps are 1 ms long so that the start of the upload can be measured to the millisecond.
    // The 1000 ms bound ends the loop if no chunk is ever sent.
    while (p.ht->CountSent(kMagicSnapChunk) == 0 && p.now < admitted + 1000)
        p.Step(1);
    EXPECT_GE(p.now - admitted, 249u);
    EXPECT_LE(p.now - admitted, 251u);
    // The clock stands still over these ten polls, so each further chunk comes from a poll and not
    // from time passing: one chunk from the loop above plus ten makes 11.
    for (int i = 0; i < 10; ++i)
        p.host.Poll(p.now);
    EXPECT_EQ(p.ht->CountSent(kMagicSnapChunk), 11u);
}

TEST(NetplayTransfer, CorruptedDataFailsWithBothCrcValues) {
    FakePair p(5000);
    // Offset 100 in the packet is payload byte 84, as the chunk header takes 16 bytes. The 5000
    // bytes travel as four chunks of 1200 and one of 200, and the last packet is also longer than
    // 100 bytes, so all five are altered.
    p.net.tamper = [](FakeTransport*, std::vector<uint8>& b, const Endpoint&) {
        if (IsMagic(b.data(), b.size(), kMagicSnapChunk) && b.size() > 100)
            b[100] = 0xFF;  // payload byte 84 of every chunk
    };
    ASSERT_TRUE(p.RunUntil([&] { return p.joiner.GetPhase() == Phase::Failed; }, 10000));
    std::vector<uint8> bad = p.data;
    // Repeats the damage on a copy to learn the CRC the joiner must have computed. The stride of
    // 1200 is the chunk size, so bytes 84, 1284, 2484, 3684 and 4884 change.
    for (size_t i = 84; i < bad.size(); i += 1200)
        bad[i] = 0xFF;
    char expected[160];
    snprintf(expected, sizeof expected,
             "snapshot CRC mismatch (expected 0x%08X, got 0x%08X) — transfer corrupted, refusing to apply",
             Crc32(p.data.data(), p.data.size()), Crc32(bad.data(), bad.size()));
    EXPECT_EQ(p.joiner.GetMessage(), expected);
}

TEST(NetplayTransfer, RepeatedChunksAreAcknowledgedAgainAndKeepTheTransferAlive) {
    LogCapture log;
    Coordinator j;
    FakeTransport* t = Attach(j, nullptr, 26002);
    ASSERT_TRUE(j.BeginJoinMulti("127.0.0.1:26001", 0, "joe", 0, 0, 1, nullptr));
    NetWelcome w;
    // 3000 bytes make two chunks of 1200 and one of 600. Only chunk 0 is ever delivered, so the
    // download stays incomplete.
    w.snapshotBytes = 3000;
    w.snapshotChunks = 3;
    w.bootConfig = TestBootConfig();
    t->Inject(Encoded(w, EncodeWelcome), Addr(26001));
    j.Poll(1000);
    ASSERT_EQ(j.GetPhase(), Phase::ReceivingSnapshot);
    std::vector<uint8> payload(1200, 1);
    NetSnapChunk ch;
    ch.index = 0;
    ch.totalChunks = 3;
    ch.length = 1200;
    ch.payload = payload.data();
    // The same chunk arrives three times. Each arrival is acknowledged, but only the first one
    // counts as received, and 33% is logged once.
    for (uint64 at : {2000, 3000, 29000}) {
        t->Inject(Encoded(ch, EncodeSnapChunk), Addr(26001));
        j.Poll(at);
    }
    EXPECT_EQ(t->CountSent(kMagicSnapAck), 3u);
    EXPECT_EQ(j.GetReceiver().receivedCount, 1u);
    EXPECT_EQ(log.Count("joiner: snapshot 33%"), 1u);
    // The stall limit is 30 s from the last chunk, even a repeated one: 29000 + 30000 = 59000.
    // Counted from the chunk at 3000, the transfer would have failed at 33000 already. The two
    // polls pin the limit to the millisecond.
    j.Poll(58999);
    EXPECT_EQ(j.GetPhase(), Phase::ReceivingSnapshot);
    j.Poll(59000);
    EXPECT_EQ(j.GetPhase(), Phase::Failed);
    EXPECT_EQ(j.GetMessage(), "snapshot transfer stalled (host unresponsive)");
    // A stalled download ends on the joiner's side alone, without a Bye to the host.
    EXPECT_EQ(t->CountSent(kMagicBye), 0u);
}

TEST(NetplayTransfer, LostLastAcknowledgementDoesNotFailTheUpload) {
    FakePair p(6000);
    bool dropped = false;
    // 6000 bytes are five chunks, so index 4 is the last. Only its first acknowledgement is lost;
    // `dropped` lets the later ones through, and it also proves at the end that the loss did
    // happen.
    p.net.drop = [&](FakeTransport*, const uint8* d, size_t n, const Endpoint&) {
        NetSnapAck a;
        if (!dropped && DecodeSnapAck(d, n, a) == DecodeResult::Ok && a.index == 4)
            return dropped = true;
        return false;
    };
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
    // Reaching lockstep is not enough: both sides must also go on playing, so the test waits for
    // more than 100 recorded host frames.
    ASSERT_TRUE(p.RunUntil([&] { return p.hm.record.size() > 100; }, 10000));
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(p.BothLockstepping());
    // More than five sends for five chunks shows that the host repeated the unacknowledged one,
    // and the joiner had to acknowledge it again although it already held all the data.
    EXPECT_GT(p.host.chunksSent, 5u);
}

TEST(NetplayTransfer, HeldChunksAreAcknowledgedAgainOnlyUntilTheHostPlays) {
    Coordinator j;
    FakeTransport* t = Attach(j, nullptr, 26002);
    ASSERT_TRUE(j.BeginJoinMulti("127.0.0.1:26001", 0, "joe", 0, 0, 1, nullptr));
    std::vector<uint8> payload(100, 9);
    NetWelcome w;
    w.snapshotBytes = 100;
    w.snapshotChunks = 1;
    // The CRC has to match the payload, or the joiner would fail the download instead of reaching
    // SnapshotReady.
    w.snapshotCrc32 = Crc32(payload.data(), payload.size());
    w.bootConfig = TestBootConfig();
    t->Inject(Encoded(w, EncodeWelcome), Addr(26001));
    NetSnapChunk ch;
    ch.totalChunks = 1;
    ch.length = 100;
    ch.payload = payload.data();
    const std::vector<uint8> chunk = Encoded(ch, EncodeSnapChunk);
    // Welcome and chunk wait in the transport together, and the single poll at 1000 handles both.
    t->Inject(chunk, Addr(26001));
    j.Poll(1000);
    ASSERT_EQ(j.GetPhase(), Phase::SnapshotReady);
    // The first acknowledgement came with the download. This repeat arrives in SnapshotReady and
    // the next one in Lockstepping, before any input from the host. Both must be answered, since
    // the host may have missed the earlier acknowledgement and still be sending.
    t->Inject(chunk, Addr(26001));
    j.Poll(1010);
    j.AcknowledgeSnapshotApplied();
    t->Inject(chunk, Addr(26001));
    j.Poll(1020);
    EXPECT_EQ(t->CountSent(kMagicSnapAck), 3u);
    // The input packet goes in ahead of the chunk, so the joiner knows that the host plays by the
    // time it sees the chunk. The count of acknowledgements then stays at 3.
    NetInputPacket in;
    in.count = 1;
    t->Inject(Encoded(in, EncodeInputPacket), Addr(26001));
    t->Inject(chunk, Addr(26001));  // the host plays: this can only be a resync's chunk
    j.Poll(1030);
    EXPECT_EQ(t->CountSent(kMagicSnapAck), 3u);
}

TEST(NetplayTransfer, SecondUploadDuringATransferIsRefused) {
    LogCapture log;
    FakePair p(50 * 1200);
    // Waits until some chunks are out, so that the second upload meets a transfer in progress.
    // With 50 chunks there is plenty left to send.
    ASSERT_TRUE(p.RunUntil([&] { return p.host.chunksSent > 3; }, 2000));
    const std::vector<uint8> other(100, 0x77);
    p.host.SubmitSnapshotForUpload(other.data(), other.size());
    EXPECT_TRUE(log.Has("refused — a transfer of 60000 bytes is under way"));
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 20000));
    // The refused buffer must not have replaced or mixed with the first one, so the joiner's bytes
    // are compared in full.
    EXPECT_EQ(p.joiner.GetReceivedBytes(), p.data);
}

TEST(NetplayLockstep, WaitingSidesResendTheirInputsSoLostPacketsDoNotFreezeTheGame) {
    FakePair p;
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping() && p.hm.record.size() > 60; }, 10000));
    // Every input packet of both sides is lost for 300 ms: both stall with nothing new to send.
    const uint64 until = p.now + 300;
    // The filter reads the clock on each packet, so the loss ends by itself at `until`. Other
    // packet kinds still pass.
    p.net.drop = [&](FakeTransport*, const uint8* d, size_t n, const Endpoint&) {
        return p.now < until && IsMagic(d, n, kMagicInput);
    };
    const size_t sentBefore = p.ht->CountSent(kMagicInput);
    const size_t framesBefore = p.hm.record.size();
    while (p.now < until)
        p.Step(1);
    // CountSent includes packets that the network drops, so it shows what the stalled host tries
    // to send. 300 / 16 is 18, which allows between 16 and 26 sends.
    const size_t stalledSends = p.ht->CountSent(kMagicInput) - sentBefore;
    EXPECT_LE(stalledSends, 300u / 16 + 8);  // at most one per 16 ms while stalled
    EXPECT_GE(stalledSends, 300u / 16 - 2);
    ASSERT_TRUE(p.RunUntil([&] { return p.hm.record.size() > framesBefore + 100; }, 5000));
    EXPECT_GT(ExpectRecordsEqual(p.hm, p.jm), framesBefore);
}

TEST(NetplayLockstep, SilentPeerTimesOutAfterTenMinutes) {
    LogCapture log;
    FakePair p;
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping() && p.hm.record.size() > 20; }, 10000));
    // From here on nothing arrives on either side, yet the transport still records what was sent.
    // That is how the host's Bye can be inspected below.
    p.net.drop = [](FakeTransport*, const uint8*, size_t, const Endpoint&) { return true; };
    const uint64 lastInput = p.host.GetLoop().lastPeerPacketMs;
    // Steps of a whole second keep ten minutes cheap to simulate. The limit is passed only when
    // the silence exceeds 600000 ms, so with this step size the end falls in the range from 600001
    // to 601000. The 700000 bound stops the loop if the host never times out.
    while (p.host.GetPhase() == Phase::Lockstepping && p.now < lastInput + 700000)
        p.Step(1000);
    EXPECT_EQ(p.host.GetPhase(), Phase::Ended);
    EXPECT_EQ(p.host.GetMessage(), "peer timed out");
    EXPECT_GT(p.now - lastInput, 600000u);
    EXPECT_LE(p.now - lastInput, 601000u);
    // The last Bye is the one that matters here; it carries the reason code 303 for the timeout.
    const auto byes = p.ht->SentWith(kMagicBye);
    ASSERT_FALSE(byes.empty());
    NetBye b;
    ASSERT_EQ(DecodeBye(byes.back().bytes.data(), byes.back().bytes.size(), b), DecodeResult::Ok);
    EXPECT_EQ(b.reason, 303);
    EXPECT_TRUE(log.Has("host: peer silent for >600000 ms — timing out"));
}

TEST(NetplayCoordResync, AlteredStateIsRepairedFromTheHost) {
    LogCapture log;
    FakePair p;
    p.jm.corruptFrames = {150};
    ASSERT_TRUE(p.RunUntil([&] { return p.host.resyncEpoch == 1 && p.BothLockstepping(); }, 20000));
    // The frame is chosen by the host and must lie after the altered one, otherwise the altered
    // frame would not be replaced by the host's state.
    const uint32 resume = p.host.resumeFrame;
    EXPECT_GT(resume, 150u);
    EXPECT_EQ(p.host.resumeHash, p.hm.record[resume - 1][2]);  // the host's hash of the frame before
    EXPECT_EQ(p.joiner.resumeHash, p.host.resumeHash);
    ASSERT_TRUE(p.RunUntil([&] { return p.hm.record.size() > resume + 300; }, 20000));
    EXPECT_TRUE(p.BothLockstepping());
    // Between frame 150 and the resume frame the joiner's records may differ, so they are left
    // out. With a resume frame of 160, for example, frames 150 to 159 would be skipped, while
    // everything before and after must match exactly.
    const size_t n = ExpectRecordsEqual(p.hm, p.jm, [&](uint32 f) { return f < 150 || f >= resume; });
    EXPECT_GT(n, resume + 250);
    EXPECT_TRUE(log.Has("host: initiating resync epoch=1 resumeFrame=" + std::to_string(resume)));
    EXPECT_TRUE(log.Has("joiner: resync applied, resumed at frame " + std::to_string(resume) + " (epoch 1)"));
    EXPECT_TRUE(log.Has("DESYNC detected at frame 150"));
}

TEST(NetplayCoordResync, FourthDesyncWithinAMinuteEndsBothSides) {
    LogCapture log;
    FakePair p;
    // The first three desyncs are repaired and raise the epoch to 3. The fourth starts no resync,
    // so the epoch stays there while the session ends.
    p.jm.corruptFrames = {100, 400, 700, 1000};
    ASSERT_TRUE(p.RunUntil([&] { return p.host.GetPhase() == Phase::Desynced && p.joiner.GetPhase() == Phase::Desynced; },
                           60000));
    EXPECT_EQ(p.host.resyncEpoch, 3u);
    // The two sides end with different messages: the host applies the limit itself, and the joiner
    // only learns of it from the Bye.
    EXPECT_EQ(p.host.GetMessage(), "repeated desync — session unrecoverable");
    EXPECT_EQ(p.joiner.GetMessage(), "peer reported desync");
    EXPECT_TRUE(log.Has("host: resync flap limit reached (4 in "));
    EXPECT_TRUE(log.Has("joiner: peer said Bye (desync)"));
}

TEST(NetplayCoordResync, ADesyncAfterTheMinuteStartsANewWindow) {
    FakePair p;
    // At 20 ms a frame, frames 100 and 3700 lie 3600 * 20 ms = 72 s apart, which puts the fourth
    // desync outside the minute. Both sides need the same pace.
    p.jm.frameMs = p.hm.frameMs = 20;
    p.jm.corruptFrames = {100, 400, 700, 3700};  // the fourth more than 60 s after the first resync
    ASSERT_TRUE(p.RunUntil([&] { return p.host.resyncEpoch == 4 && p.BothLockstepping(); }, 120000));
    // The epoch goes on counting over the whole session and reaches 4, while resyncCount starts
    // again at 1 with the new window.
    EXPECT_EQ(p.host.resyncCount, 1u);
    EXPECT_TRUE(p.BothLockstepping());
}

TEST(NetplayCoordResync, EmptyCaptureEndsBothSidesDesynced) {
    FakePair p;
    p.jm.corruptFrames = {80};
    // Nobody answers the capture request now, so the host stays in the waiting state until the
    // test submits a capture by hand.
    p.glueCaptures = false;
    LogCapture log;
    ASSERT_TRUE(p.RunUntil([&] { return p.host.IsCaptureRequested(); }, 10000, 1));
    // A late acknowledgement of the game data while the capture is awaited changes nothing.
    NetSnapAck late;
    late.index = 1;
    // Only the host is polled, so the joiner does not move on. If the host took this
    // acknowledgement for one of the resync's chunks, it could believe a payload was delivered
    // that does not exist yet.
    p.ht->Inject(Encoded(late, EncodeSnapAck), p.jt->Address());
    p.host.Poll(p.now);
    EXPECT_FALSE(log.Has("resync payload delivered"));
    EXPECT_EQ(p.host.GetPhase(), Phase::Resyncing);
    // A capture without bytes ends the session within this call, with no poll in between. The
    // joiner finds out a little later through the network.
    p.host.SubmitResyncCapture(nullptr, 0);
    EXPECT_EQ(p.host.GetPhase(), Phase::Desynced);
    EXPECT_EQ(p.host.GetMessage(), "host failed to capture savestate");
    ASSERT_TRUE(p.RunUntil([&] { return p.joiner.GetPhase() == Phase::Desynced; }, 1000));
}

TEST(NetplayCoordResync, HostResendsResyncStartUntilAChunkIsAcked) {
    LogCapture log;
    FakePair p;
    p.jm.corruptFrames = {80};
    uint64 blockUntil = 0;
    // The blackout starts with the first packet seen while the host is resyncing and lasts 1200
    // ms. `blockUntil` is set only once, so the repair can finish afterwards. Only the host's
    // ResyncStart and chunks are lost.
    p.net.drop = [&](FakeTransport* from, const uint8* d, size_t n, const Endpoint&) {
        if (p.host.GetPhase() == Phase::Resyncing && blockUntil == 0)
            blockUntil = p.now + 1200;
        return from == p.ht && p.now < blockUntil && (IsMagic(d, n, kMagicResyncStart) || IsMagic(d, n, kMagicSnapChunk));
    };
    ASSERT_TRUE(p.RunUntil([&] { return p.host.resyncEpoch == 1 && p.BothLockstepping(); }, 20000));
    const size_t starts = p.ht->CountSent(kMagicResyncStart);
    // The count includes the first ResyncStart, so two to four of them are repeats.
    EXPECT_GE(starts, 3u);
    EXPECT_LE(starts, 5u);
    EXPECT_TRUE(log.Has("host: re-sent ResyncStart (epoch 1, no chunks acked yet)"));
}

TEST(NetplayCoordResync, JoinerIgnoresRepeatedAndOldEpochsAndResendsResyncDone) {
    LogCapture log;
    LoneJoiner j;
    j.Feed(j.Start(1, 2400, 2, 50));
    ASSERT_EQ(j.c.GetPhase(), Phase::Resyncing);
    j.Feed(j.Chunk(0, 2, 1200, 0xA1));
    EXPECT_EQ(j.c.GetReceiver().receivedCount, 1u);
    // A repeated ResyncStart of the running epoch must not reset the receiver, because the host
    // sends it again until a chunk is acknowledged. A reset would throw away chunk 0.
    j.Feed(j.Start(1, 2400, 2, 50));  // a repeat
    EXPECT_EQ(j.c.GetReceiver().receivedCount, 1u);
    // 1300 bytes are one chunk of 1200 and one of 100. The 0xA1 chunk of epoch 1 no longer counts.
    j.Feed(j.Start(2, 1300, 2, 60));  // a new epoch restarts the download
    EXPECT_EQ(j.c.GetReceiver().receivedCount, 0u);
    EXPECT_EQ(j.c.resyncEpoch, 2u);
    j.Feed(j.Start(1, 2400, 2, 50));  // an old one
    EXPECT_EQ(j.c.resyncEpoch, 2u);
    j.Feed(j.Chunk(0, 2, 1200, 0xB2));
    j.Feed(j.Chunk(1, 2, 100, 0xB3));
    ASSERT_TRUE(j.c.IsResyncPayloadComplete());
    EXPECT_EQ(j.c.GetReceivedBytes().size(), 1300u);
    // Offset 1250 is byte 50 of the second chunk, so 0xB3 shows that the chunk was placed at 1200.
    EXPECT_EQ(j.c.GetReceivedBytes()[1250], 0xB3);
    j.c.AcknowledgeResyncApplied();
    ASSERT_EQ(j.c.GetPhase(), Phase::Lockstepping);
    EXPECT_EQ(j.c.GetLoop().currentFrame, 60u);
    EXPECT_EQ(j.t->CountSent(kMagicResyncDone), 1u);

    // The total of 4 to 6 includes the ResyncDone sent at once, so three to five repeats fall in
    // this second.
    for (int i = 0; i < 100; ++i)  // one second
        j.c.Poll(j.now += 10);
    const size_t dones = j.t->CountSent(kMagicResyncDone);
    EXPECT_GE(dones, 4u);
    EXPECT_LE(dones, 6u);
    NetInputPacket in;
    // One input at frame 58 ends before the resume frame 60. It may be a leftover from before the
    // resync and so does not prove that the host has resumed; the repeats must continue.
    in.startFrame = 58;  // before the resume frame: still waiting
    in.count = 1;
    j.Feed(Encoded(in, EncodeInputPacket));
    for (int i = 0; i < 30; ++i)
        j.c.Poll(j.now += 10);
    EXPECT_GT(j.t->CountSent(kMagicResyncDone), dones);
    // Input for the resume frame itself shows that the host plays on, and it ends the repeats for
    // good.
    in.startFrame = 60;
    j.Feed(Encoded(in, EncodeInputPacket));
    const size_t settled = j.t->CountSent(kMagicResyncDone);
    for (int i = 0; i < 100; ++i)
        j.c.Poll(j.now += 10);
    EXPECT_EQ(j.t->CountSent(kMagicResyncDone), settled);
    EXPECT_TRUE(log.Has("joiner: re-sent ResyncDone (epoch 2, awaiting host input)"));
}

TEST(NetplayCoordResync, RefusedResyncStartEndsTheSessionWithoutAllocating) {
    // The first pair is one byte over the size limit. In the second the numbers disagree: 2400
    // bytes fill two chunks, not seven.
    for (const auto& [bytes, chunks] : {std::pair<uint32, uint32>{kMaxResyncStateBytes + 1, 13982},
                                        std::pair<uint32, uint32>{2400, 7}}) {
        LoneJoiner j;
        j.Feed(j.Start(1, bytes, chunks));
        EXPECT_EQ(j.c.GetPhase(), Phase::Desynced);
        // The text shown to the player comes from code 103, while the Bye sent to the host carries
        // 200. Exactly one Bye goes out.
        EXPECT_EQ(j.c.GetMessage(), SessionTerminationToLocalizedString(103));
        // The announced size must be checked before the receive buffer is sized from it.
        EXPECT_TRUE(j.c.GetReceivedBytes().empty());
        const auto byes = j.t->SentWith(kMagicBye);
        ASSERT_EQ(byes.size(), 1u);
        NetBye b;
        ASSERT_EQ(DecodeBye(byes[0].bytes.data(), byes[0].bytes.size(), b), DecodeResult::Ok);
        EXPECT_EQ(b.reason, 200);
    }
}

TEST(NetplayStatus, HeartbeatsEachSecondAndEventBatching) {
    LogCapture log;
    FakePair p;
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
    const size_t hb = p.ht->CountSent(kMagicHeartbeat);
    const uint64 start = p.now;
    while (p.now < start + 5000)
        p.Step(10);
    EXPECT_NEAR((double)(p.ht->CountSent(kMagicHeartbeat) - hb), 5.0, 1.0);
    EXPECT_GT(p.joiner.GetPeerHeartbeatRxMs(), start + 3000);
    EXPECT_EQ(p.joiner.GetPeerHeartbeat().constantOne, 1);

    // Events: a burst above 27 goes out at once, smaller ones wait 100 ms after the last flush.
    p.host.FlushEventBatch(p.now);
    const size_t batches = p.ht->CountSent(kMagicEventBatch);
    // The queue holds 28 events. The 29th pushes out the one with code 0, so code 1 is at the
    // front. 28 is above 27, so the next poll sends the batch without waiting.
    for (int i = 0; i < 29; ++i)
        p.host.EmitEvent(9, (uint8)i, (uint32)i, p.now);
    EXPECT_EQ(p.host.events.size(), 28u);
    EXPECT_EQ(p.host.events.front().code, 1);  // the oldest was dropped
    p.host.Poll(p.now + 1);
    EXPECT_EQ(p.ht->CountSent(kMagicEventBatch), batches + 1);
    // The last flush was at now + 1. The poll at + 50 is 49 ms later and sends nothing; the one at
    // + 101 is exactly 100 ms later and sends.
    p.host.EmitEvent(9, 50, 0, p.now + 1);
    p.host.Poll(p.now + 50);
    EXPECT_EQ(p.ht->CountSent(kMagicEventBatch), batches + 1);
    p.host.Poll(p.now + 101);
    EXPECT_EQ(p.ht->CountSent(kMagicEventBatch), batches + 2);
    p.joiner.Poll(p.now + 102);
    EXPECT_TRUE(log.Has("peer-event: kind=9 code=28 data=0x0000001c"));
    EXPECT_FALSE(log.Has("peer-event: kind=9 code=0 "));

    Coordinator lone;
    Attach(lone, nullptr, 26009);
    ASSERT_TRUE(lone.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
    lone.EmitEvent(1, 1, 0, 10);
    lone.FlushEventBatch(20);
    EXPECT_TRUE(lone.events.empty());  // no peer: discarded
}

// The sink is a plain function with a context pointer, so the test passes its vector through
// `context` and collects the ids there.
void CountEmote(void* context, uint8 id) { static_cast<std::vector<uint8>*>(context)->push_back(id); }

TEST(NetplayStatus, EmotesReachTheSinkOnlyInLockstep) {
    FakePair p;
    std::vector<uint8> received;
    p.joiner.SetEmoteSink(CountEmote, &received);
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
    p.host.SendEmote(7);
    p.Step();
    EXPECT_EQ(received, std::vector<uint8>{7});
    NetEmote e;
    e.emoteId = 9;
    // Sets the phase directly and injects the packet, which goes round the sender's own check.
    // This way the receiver's check is tested by itself, and emote 9 must not reach the sink.
    p.joiner.phase = Phase::Resyncing;
    p.jt->Inject(Encoded(e, EncodeEmote), p.ht->Address());
    p.joiner.Poll(p.now + 1);
    EXPECT_EQ(received, std::vector<uint8>{7});
    p.host.phase = Phase::SendingSnapshot;
    p.host.SendEmote(3);  // not sent outside lockstep
    // Only emote 7 was sent by the host; the injected one does not count as sent.
    EXPECT_EQ(p.ht->CountSent(kMagicEmote), 1u);
}

TEST(NetplayStatus, HashBreakdownsOfOneFrameAreComparedOnce) {
    LogCapture log;
    FakePair p;
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
    NetSimHashDiag d;
    d.frame = 10;
    d.total = 0x11;
    d.ram2 = 0x22;
    p.host.SubmitLocalSimHashDiag(d);
    NetSimHashDiag other = d;
    // The breakdowns are for frames 11 and 10 here, so there is no pair to compare yet.
    other.frame = 11;
    p.joiner.SubmitLocalSimHashDiag(other);
    p.Step();
    EXPECT_FALSE(log.Has("simhash diff"));
    other.frame = 10;
    // One field differs while the totals stay equal, which shows that each line is compared on its
    // own. Fields the test leaves unset appear as zero and match.
    other.ram2 = 0x23;
    p.joiner.SubmitLocalSimHashDiag(other);
    p.Step();
    EXPECT_TRUE(log.Has("simhash diff @frame 10 (host vs peer):\n  total     MATCH  ours=00000011  theirs=00000011\n"
                        "  cpu       MATCH"));
    EXPECT_TRUE(log.Has("  ram2      DIFF   ours=00000022  theirs=00000023\n"));
    EXPECT_TRUE(log.Has("  schedTick MATCH  ours=00000000  theirs=00000000\n"));
    // Submitting the same frame again must not print the table a second time. The search text
    // includes "(host", so a table printed by the joiner is not counted.
    p.joiner.SubmitLocalSimHashDiag(other);
    p.Step();
    EXPECT_EQ(log.Count("simhash diff @frame 10 (host"), 1u);
}

}  // namespace
