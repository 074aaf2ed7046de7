// The session coordinator's core on the in-memory network: the receive loop and its counters,
// the send path, the Bye exchange, local ending, failure, the summary and the source checks.

#include "coordinatortestsupport.h"

using namespace QVNetplayTest;
using Phase = Coordinator::Phase;

namespace {

TEST(NetplayCoordinator, ReceiveLoopCountsWhatItDropsAndReadsAtMost64PerPoll) {
    Coordinator c;
    FakeTransport* t = Attach(c, nullptr, 26001);
    ASSERT_TRUE(c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
    const Endpoint from = Addr(27000);

    t->Inject(Bytes(2, 'Q'), from);  // no magic
    std::vector<uint8> unknown = Bytes(90);
    memcpy(unknown.data(), "ZZZZ", 4);
    t->Inject(unknown, from);
    std::vector<uint8> input = Bytes(41);
    memcpy(input.data(), "QNPI", 4);
    input[8] = 7;  // count 7 > 5
    t->Inject(input, from);
    std::vector<uint8> skip = Bytes(24);
    memcpy(skip.data(), "QNPK", 4);
    t->Inject(skip, from);  // ignored, not counted
    std::vector<uint8> shortHello = Bytes(60);
    memcpy(shortHello.data(), "QNPL", 4);
    t->Inject(shortHello, from);
    c.Poll(1000);
    EXPECT_EQ(c.decodeShort, 2u);
    EXPECT_EQ(c.decodeBadMagic, 1u);
    EXPECT_EQ(c.decodeBadSize, 1u);
    EXPECT_EQ(c.recvFrames, 5u);
    EXPECT_EQ(c.recvBytes, 2u + 90 + 41 + 24 + 60);

    for (int i = 0; i < 65; ++i)
        t->Inject(Bytes(3), from);
    c.Poll(1010);
    EXPECT_EQ(c.recvFrames, 5u + 64);
    EXPECT_EQ(t->inbox.size(), 1u);
    c.Poll(1020);
    EXPECT_EQ(c.recvFrames, 5u + 65);
    EXPECT_EQ(c.decodeShort, 2u + 65);

    LogCapture log;
    t->truncated = true;
    t->Inject(Bytes(3), from);
    t->Inject(Bytes(2000), from);  // the fake cuts it to the buffer and flags it
    c.Poll(1030);
    EXPECT_EQ(c.recvTruncated, 1u);
    EXPECT_EQ(log.Count("kernel truncated a datagram larger than the 1240-byte recv buffer (kMaxRelayDatagramSize=1240)"),
              1u);
}

TEST(NetplayCoordinator, TransportFailureFailsTheSessionWithItsReason) {
    for (const char* reason : {"websocket closed by lobby", ""}) {
        LogCapture log;
        Coordinator c;
        FakeTransport* t = Attach(c, nullptr, 26001);
        ASSERT_TRUE(c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
        t->failed = true;
        t->failureReason = reason;
        t->Inject(ByePacket(401), Addr(27000));
        c.Poll(500);
        const std::string expected = *reason ? reason : "lobby connection lost";
        EXPECT_EQ(c.GetPhase(), Phase::Failed);
        EXPECT_EQ(c.GetMessage(), expected);
        EXPECT_EQ(c.recvFrames, 0u);  // nothing read after the failure
        EXPECT_TRUE(log.Has("host: transport failed — " + expected));
        EXPECT_TRUE(log.Has("reason=\"" + expected + "\""));
        c.Poll(600);
        EXPECT_EQ(log.Count("session-summary"), 1u);
    }
}

TEST(NetplayCoordinator, ByeEndsByReasonAndPhase) {
    struct Case {
        uint16 reason;
        bool inLockstep;
        Phase expected;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {200, true, Phase::Desynced, "desync", "peer reported desync"},
        {200, false, Phase::Ended, "desync", ""},
        {401, true, Phase::Ended, "clean", ""},
        {303, true, Phase::Ended, "timeout", ""},
        {203, false, Phase::Ended, "ver-mismatch", ""},
        {12345, true, Phase::Ended, "unknown", ""},
    };
    for (const Case& k : cases) {
        LogCapture log;
        FakePair p;
        if (k.inLockstep)
            ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
        else
            ASSERT_TRUE(p.RunUntil([&] { return p.host.GetPhase() == Phase::SendingSnapshot; }, 1000));
        // The joiner says Bye.
        p.ht->Inject(ByePacket(k.reason), p.jt->Address());
        p.host.Poll(p.now + 1);
        EXPECT_EQ(p.host.GetPhase(), k.expected) << k.reason;
        EXPECT_EQ(p.host.GetMessage(), k.message) << k.reason;
        EXPECT_TRUE(log.Has(std::string("host: peer said Bye (") + k.name + ")")) << k.reason;
        EXPECT_TRUE(log.Has(std::string("reason=\"peer-bye (") + k.name + ")\"")) << k.reason;
    }
}

TEST(NetplayCoordinator, ByeWhileWaitingOnlyDropsThatQueuedJoiner) {
    LogCapture log;
    Coordinator c;
    FakeTransport* t = Attach(c, nullptr, 26001);
    c.SetPromptAccept(true);
    ASSERT_TRUE(c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
    for (uint16 port : {27001, 27002}) {
        NetHello h;
        h.protocolVersion = 7;
        h.termsAccepted = 1;
        HandleFromString(("j" + std::to_string(port)).c_str(), h.handle);
        t->Inject(Encoded(h, EncodeHello), Addr(port));
    }
    c.Poll(100);
    ASSERT_EQ(c.PendingCount(), 2u);
    t->Inject(ByePacket(401), Addr(27999));  // nobody queued there
    t->Inject(ByePacket(401), Addr(27001));
    c.Poll(200);
    EXPECT_EQ(c.GetPhase(), Phase::WaitingForJoiner);
    ASSERT_EQ(c.PendingCount(), 1u);
    EXPECT_EQ(c.PendingJoinerHandle(0), "j27002");
    EXPECT_TRUE(log.Has("host: queued joiner \"j27001\" at 127.0.0.1:27001 cancelled before decision"));
}

TEST(NetplayCoordinator, EndActsInDesyncedButNotInFailedAndRefusesQueuedJoiners) {
    {
        FakePair p;
        ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
        p.host.phase = Phase::Desynced;
        const size_t byes = p.ht->CountSent(kMagicBye);
        p.host.End(401);
        EXPECT_EQ(p.host.GetPhase(), Phase::Ended);
        EXPECT_EQ(p.ht->CountSent(kMagicBye), byes + 1);
    }
    {
        Coordinator c;
        FakeTransport* t = Attach(c, nullptr, 26001);
        ASSERT_TRUE(c.BeginJoin("127.0.0.1:26005", "j", 0, 0, 1, nullptr));
        c.phase = Phase::Failed;
        const size_t sent = t->sent.size();
        c.End(401);
        EXPECT_EQ(c.GetPhase(), Phase::Failed);
        EXPECT_EQ(t->sent.size(), sent);
    }
    {
        LogCapture log;
        Coordinator c;
        FakeTransport* t = Attach(c, nullptr, 26001);
        c.SetPromptAccept(true);
        ASSERT_TRUE(c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
        NetHello h;
        h.protocolVersion = 7;
        h.termsAccepted = 1;
        h.sessionNonce[0] = 9;
        t->Inject(Encoded(h, EncodeHello), Addr(27001));
        t->Inject(Encoded(h, EncodeHello), Addr(27002));  // the same joiner by a second path
        c.Poll(100);
        ASSERT_EQ(c.PendingCount(), 1u);
        c.End(401);
        EXPECT_EQ(c.GetPhase(), Phase::Ended);
        EXPECT_EQ(c.PendingCount(), 0u);
        EXPECT_EQ(t->CountSentTo(kMagicReject, Addr(27001)), 1u);
        EXPECT_EQ(t->CountSentTo(kMagicReject, Addr(27002)), 1u);
        EXPECT_EQ(t->CountSent(kMagicBye), 0u);  // no peer yet
        EXPECT_TRUE(log.Has("host: session ended locally (reason=401)"));
        EXPECT_TRUE(log.Has("reason=\"local-end (reason=401)\""));
        c.End(401);
        EXPECT_EQ(log.Count("session-summary"), 1u);
    }
}

TEST(NetplayCoordinator, DestructorSaysByeOnlyOnceDataMoves) {
    FakeNet net;
    Coordinator host;
    FakeTransport* ht = Attach(host, &net, 26001);
    ASSERT_TRUE(host.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
    {
        Coordinator j;
        Attach(j, &net, 26002);
        ASSERT_TRUE(j.BeginJoin("127.0.0.1:26001", "j", 0, 0, 1, nullptr));
        j.Poll(10);
    }
    host.Poll(20);
    EXPECT_EQ(host.GetPhase(), Phase::SendingSnapshot);  // admitted, waiting for data
    EXPECT_EQ(ht->inbox.size(), 0u);
    // A joiner in SnapshotReady says Bye 401 on its way out.
    {
        Coordinator j;
        Attach(j, &net, 26003);
        ASSERT_TRUE(j.BeginJoin("127.0.0.1:26001", "j", 0, 0, 1, nullptr));
        j.phase = Phase::SnapshotReady;
    }
    ASSERT_FALSE(ht->inbox.empty());
    EXPECT_EQ(ht->inbox.back().Magic(), kMagicBye);
    NetBye bye;
    ASSERT_EQ(DecodeBye(ht->inbox.back().bytes.data(), ht->inbox.back().bytes.size(), bye), DecodeResult::Ok);
    EXPECT_EQ(bye.reason, 401);
}

TEST(NetplayCoordinator, PacketsFromStrangersAreCountedAndDropped) {
    FakePair p;
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
    ASSERT_TRUE(p.RunUntil([&] { return p.hm.record.size() > 50; }, 10000));
    const Endpoint rogue = Addr(27666);

    NetInputPacket in;
    in.startFrame = p.host.GetLoop().currentFrame;
    in.count = 5;
    for (auto& i : in.inputs)
        i.bits = 0xBAD;
    NetWelcome w;
    w.bootConfig.profileVersion = 1;
    NetReject r;
    r.reason = 8;
    uint8 id[16] = {1, 2, 3};
    const std::vector<std::vector<uint8>> spoofs = {
        ByePacket(200), Encoded(in, EncodeInputPacket), Encoded(r, EncodeReject), Encoded(w, EncodeWelcome),
        RelayFramed(ByePacket(401), id, 0), RelayFramed(ByePacket(401), id, 1)};
    for (const auto& s : spoofs) {
        p.ht->Inject(s, rogue);
        p.jt->Inject(s, rogue);
    }
    p.Step();
    EXPECT_EQ(p.host.foreignDropped, spoofs.size());
    EXPECT_EQ(p.joiner.foreignDropped, spoofs.size());
    ASSERT_TRUE(p.RunUntil([&] { return p.hm.record.size() > 200; }, 20000));
    EXPECT_TRUE(p.BothLockstepping());
    EXPECT_EQ(p.host.GetPath(), Coordinator::Direct);
    EXPECT_GT(ExpectRecordsEqual(p.hm, p.jm), 150u);
}

TEST(NetplayCoordinator, RelayFramesCountOnlyFromTheRelayWithThisSessionAndTheOtherRole) {
    LogCapture log;
    Coordinator c;
    FakeTransport* t = Attach(c, nullptr, 26001);
    ASSERT_TRUE(c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
    const uint8 id[16] = {0xAB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uint8 other[16] = {};
    memcpy(other, id, 16);
    other[15] ^= 1;
    c.SetRelayContext(id, "127.0.0.1:28081");
    const Endpoint relay = Addr(28081);
    NetPhase ph;
    ph.phase = 2;
    const std::vector<uint8> inner = Encoded(ph, EncodePhase);
    t->Inject(RelayFramed(inner, id, 1), Addr(28082));  // not the relay
    t->Inject(RelayFramed(inner, other, 1), relay);     // another session
    t->Inject(RelayFramed(inner, id, 0), relay);        // our own role
    c.Poll(100);
    EXPECT_EQ(c.foreignDropped, 3u);
    EXPECT_EQ(c.relayFramesRecv, 0u);
    EXPECT_EQ(c.GetPath(), Coordinator::Direct);
    t->Inject(RelayFramed(inner, id, 1), relay);
    c.Poll(200);
    EXPECT_EQ(c.relayFramesRecv, 1u);
    EXPECT_EQ(c.GetPath(), Coordinator::Relay);
    EXPECT_TRUE(log.Has("host: peer QSDF detected — flipping to relay"));
    EXPECT_EQ(c.GetPeerPhase(), 2);
}

TEST(NetplayCoordinator, SendPathWrapsForTheRelayAndSummaryNamesThePath) {
    LogCapture log;
    FakePair p;
    ASSERT_TRUE(p.RunUntil([&] { return p.BothLockstepping(); }, 10000));
    const uint8 id[16] = {7};
    p.host.SetRelayContext(id, "127.0.0.1:28081");
    p.host.path = Coordinator::Relay;
    const size_t before = p.ht->sent.size();
    p.host.SendEmote(5);
    ASSERT_EQ(p.ht->sent.size(), before + 1);
    const Datagram& d = p.ht->sent.back();
    EXPECT_TRUE(d.peer.Equals(Addr(28081)));
    ASSERT_EQ(d.Magic(), kMagicRelayFrame);
    NetRelayDataHeader h;
    const uint8* payload = nullptr;
    size_t len = 0;
    ASSERT_EQ(DecodeRelayFrame(d.bytes.data(), d.bytes.size(), h, payload, len), DecodeResult::Ok);
    EXPECT_EQ(h.role, 0);
    EXPECT_EQ(memcmp(h.sessionId, id, 16), 0);
    EXPECT_EQ(len, kEmoteSize);
    p.host.End(401);
    EXPECT_TRUE(log.Has("host: session-summary path=Relay phase=Ended chunks_sent=3 acks_recv=3"));
}

}  // namespace
