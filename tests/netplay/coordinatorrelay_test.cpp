// The coordinator's relay fallback and hole punching on the in-memory network with a relay of
// its own: registration pacing, peer hints and punch probes, engagement, mid-session rescue,
// direct probes from the relay, restores and the instability rule, and the relay-only transport.

#include "coordinatortestsupport.h"

using namespace QVNetplayTest;
using Phase = Coordinator::Phase;

namespace {

// The tests drive real coordinators through fake transports and hand each Poll its time as a plain
// number, so pacing limits can be hit to the millisecond. Tests that attach no network look only
// at what one side sends and logs; the others join a host and a joiner through the in-memory
// network, with or without its relay. They then read the coordinator's path, its public state, the
// transport's record of sent datagrams and the captured log. Later steps in a test build on the
// time and state left by earlier ones, so their order matters.
const uint8 kSessionId[16] = {0x5E, 0x55, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// The port must match the one inside kRelayName: the coordinator resolves the name, while the
// tests look for datagrams sent to Addr(kRelayPort).
constexpr uint16 kRelayPort = 28081;
const char* const kRelayName = "127.0.0.1:28081";

// Builds the bytes of a punch as they travel on the wire. Taking the nonce as a reference to an
// array makes the compiler reject any length but 16.
std::vector<uint8> PunchPacket(const uint8 (&nonce)[16]) {
    NetPunch p;
    memcpy(p.nonce, nonce, 16);
    return Encoded(p, EncodePunch);
}

// No network is attached, so nothing answers and the transport's sent list is the whole evidence
// for the pacing.
TEST(NetplayRelay, ContextIsResolvedOnceAndRegistrationsAreRefreshedEveryTenSeconds) {
    LogCapture log;
    Coordinator c;
    FakeTransport* t = Attach(c, nullptr, 26001);
    ASSERT_TRUE(c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
    c.SetRelayContext(kSessionId, kRelayName);
    // Setting the same session and name again must not log a second time.
    c.SetRelayContext(kSessionId, kRelayName);
    EXPECT_EQ(log.Count("relay context set: lobby=127.0.0.1:28081 (auto-fallback armed)"), 1u);
    uint8 other[16] = {9};
    // A different session id counts as a new context. The shorter search text matches both log
    // lines so far, hence a count of two.
    c.SetRelayContext(other, kRelayName);
    EXPECT_EQ(log.Count("relay context set"), 2u);
    // A name that fails to resolve also discards the address resolved earlier, so the good context
    // has to be set again before the polls below.
    c.SetRelayContext(kSessionId, "no-such-lobby.invalid:8081");
    EXPECT_TRUE(log.Has("relay context: failed to resolve \"no-such-lobby.invalid:8081\""));
    EXPECT_FALSE(c.relayResolved);
    c.SetRelayContext(kSessionId, kRelayName);
    ASSERT_TRUE(c.relayResolved);

    const Endpoint relay = Addr(kRelayPort);
    c.Poll(1000);
    EXPECT_EQ(t->CountSentTo(kMagicRelayRegister, relay), 1u);
    EXPECT_TRUE(log.Has("host: auto-relay engaged (lobby=127.0.0.1:28081, role=host)"));
    EXPECT_TRUE(log.Has("host: relay-first registration sent (awaiting joiners; direct punching ready)"));
    c.Poll(10000);  // 9 s later
    c.Poll(10999);  // 9,999 ms later
    EXPECT_EQ(t->CountSentTo(kMagicRelayRegister, relay), 1u);
    // The first registration went out at 1000, so the second is due at exactly 11000.
    c.Poll(11000);
    EXPECT_EQ(t->CountSentTo(kMagicRelayRegister, relay), 2u);
    NetRelayRegister reg;
    const auto regs = t->SentWith(kMagicRelayRegister);
    ASSERT_EQ(DecodeRelayRegister(regs[0].bytes.data(), regs[0].bytes.size(), reg), DecodeResult::Ok);
    EXPECT_EQ(memcmp(reg.sessionId, kSessionId, 16), 0);
    EXPECT_EQ(reg.role, 0);
    // A registration the transport does not take is tried again on the next poll.
    t->refuseSends = true;
    // The interval has long passed, so a registration is due here, but a refused send is not
    // recorded in the sent list. The poll one millisecond later succeeds and brings the count to
    // three, which shows that a refusal does not use up the ten-second interval.
    c.Poll(30000);
    t->refuseSends = false;
    c.Poll(30001);
    EXPECT_EQ(t->CountSentTo(kMagicRelayRegister, relay), 3u);

    // A null session id disarms the relay. The poll at 50000 is almost 20 s after the last
    // registration, so one would be due if the context were still set.
    c.SetRelayContext(nullptr, kRelayName);
    EXPECT_FALSE(c.relayIdSet);
    c.Poll(50000);
    EXPECT_EQ(t->CountSentTo(kMagicRelayRegister, relay), 3u);
}

TEST(NetplayRelay, PeerHintsBecomeBoundedPunchTargetsProbedInBursts) {
    LogCapture log;
    Coordinator c;
    FakeTransport* t = Attach(c, nullptr, 26001);
    ASSERT_TRUE(c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
    const uint8 nonce[16] = {0xAA, 0xBB};
    // Commas, spaces and semicolons all separate candidates. The one that does not resolve is
    // logged and skipped without losing those after it, leaving two targets.
    c.IngestPeerHint(nonce, "127.0.0.1:27001, nowhere.invalid:5;127.0.0.1:27002");
    EXPECT_EQ(c.punchTargets.size(), 2u);
    EXPECT_TRUE(c.peerHintSeen);
    EXPECT_TRUE(log.Has("host: hint candidate unresolved: \"nowhere.invalid:5\""));
    EXPECT_TRUE(log.Has("host: peer-hint endpoint 127.0.0.1:27001 (127.0.0.1:27001) — will probe"));
    c.IngestPeerHint(nonce, "127.0.0.1:27001");  // already a target
    EXPECT_EQ(c.punchTargets.size(), 2u);

    // The first poll after a hint sends five punches to each target at once; after that each
    // target gets one every 500 ms.
    c.Poll(1000);
    EXPECT_EQ(t->CountSentTo(kMagicPunch, Addr(27001)), 5u);
    EXPECT_EQ(t->CountSentTo(kMagicPunch, Addr(27002)), 5u);
    NetPunch punch;
    const auto sent = t->SentWith(kMagicPunch);
    ASSERT_EQ(DecodePunch(sent[0].bytes.data(), sent[0].bytes.size(), punch), DecodeResult::Ok);
    EXPECT_EQ(memcmp(punch.nonce, nonce, 16), 0);
    c.Poll(1499);
    EXPECT_EQ(t->CountSentTo(kMagicPunch, Addr(27001)), 5u);
    // Probes fall due at 1500, 2000 and so on up to 5000, which makes eight on top of the burst of
    // five. The poll at 5000 is exactly 4,000 ms after the burst and still sends.
    for (uint64 now = 1500; now <= 5000; now += 100)
        c.Poll(now);
    EXPECT_EQ(t->CountSentTo(kMagicPunch, Addr(27001)), 5u + 8);
    c.Poll(5001);  // 4,001 ms after the burst: dropped
    EXPECT_TRUE(c.punchTargets.empty());
    c.Poll(6000);
    EXPECT_EQ(t->CountSentTo(kMagicPunch, Addr(27001)), 13u);

    // Bounds: eight addresses of one hint, sixteen targets at once.
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "127.0.0.1:" + std::to_string(27100 + i) + ",";
    // The list is empty again here. With at most eight addresses taken per hint, three hints could
    // bring 24 targets, so the third one tests the overall cap. Distinct nonces make each hint a
    // new one.
    const uint8 n1[16] = {1}, n2[16] = {2}, n3[16] = {3};
    c.IngestPeerHint(n1, many.c_str());
    EXPECT_EQ(c.punchTargets.size(), 8u);
    c.IngestPeerHint(n2, many.c_str());
    c.IngestPeerHint(n3, many.c_str());
    EXPECT_EQ(c.punchTargets.size(), Coordinator::kMaxPunchTargets);
    EXPECT_LE(c.peerCandidates.size(), Coordinator::kMaxPeerCandidates);
}

// Checks both conditions for engagement apart: a host needs a peer hint as well as the elapsed
// time, a joiner needs the time alone.
TEST(NetplayRelay, HostEngagesOnlyWithAHintAndJoinerAfterSixSeconds) {
    {
        Coordinator c;
        Attach(c, nullptr, 26001);
        ASSERT_TRUE(c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
        c.SetRelayContext(kSessionId, kRelayName);
        for (uint64 now = 1000; now < 20000; now += 100)
            c.Poll(now);
        // Nineteen seconds of polling with the relay armed do not move a host that has no hint.
        EXPECT_EQ(c.GetPath(), Coordinator::Direct);
        const uint8 nonce[16] = {1};
        // The hint comes when the six seconds have already run out, so the next poll engages at
        // once; the wait is not counted anew from the hint.
        c.IngestPeerHint(nonce, "127.0.0.1:27001");
        c.Poll(20100);
        EXPECT_EQ(c.GetPath(), Coordinator::Relay);
        EXPECT_EQ(c.relayEngageCount, 1u);
    }
    {
        Coordinator c;
        Attach(c, nullptr, 26001);
        ASSERT_TRUE(c.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
        c.SetRelayContext(kSessionId, kRelayName);
        const uint8 nonce[16] = {1};
        c.IngestPeerHint(nonce, "127.0.0.1:27001");
        // The first poll starts the clock: 6999 is 5,999 ms later and still direct, 7000 is
        // exactly 6,000 ms and engages.
        c.Poll(1000);
        c.Poll(6999);
        EXPECT_EQ(c.GetPath(), Coordinator::Direct);
        c.Poll(7000);
        EXPECT_EQ(c.GetPath(), Coordinator::Relay);
    }
    LogCapture log;
    Coordinator j;
    FakeTransport* t = Attach(j, nullptr, 26002);
    ASSERT_TRUE(j.BeginJoinMulti("127.0.0.1:26001", 0, "joe", 0, 0, 1, nullptr));
    j.SetRelayContext(kSessionId, kRelayName);
    j.Poll(1000);
    EXPECT_TRUE(log.Has("joiner: relay-first registration sent (direct punching continues in parallel)"));
    // CountSentTo looks inside relay frames, so a wrapped Hello counts here by its inner magic.
    const size_t wrapped = t->CountSentTo(kMagicHello, Addr(kRelayPort));
    EXPECT_EQ(wrapped, 1u);  // the Hello repeats go to the relay as well, wrapped
    j.Poll(1300);
    EXPECT_EQ(t->CountSentTo(kMagicHello, Addr(kRelayPort)), 2u);
    j.Poll(6999);
    EXPECT_EQ(j.GetPath(), Coordinator::Direct);
    // Counted after the poll at 6999, which may itself repeat the Hello, so that the increase
    // below belongs to the engaging poll.
    const size_t beforeEngage = t->CountSentTo(kMagicHello, Addr(kRelayPort));
    j.Poll(7000);
    EXPECT_EQ(j.GetPath(), Coordinator::Relay);
    EXPECT_TRUE(log.Has("joiner: punch failed, switching to relay at T+6000 ms"));
    EXPECT_GT(t->CountSentTo(kMagicHello, Addr(kRelayPort)), beforeEngage);
    // Magic() reads the outer header, unlike the count above, and so proves that no Hello reached
    // the relay bare.
    for (const Datagram& d : t->SentWith(kMagicHello)) {
        if (d.peer.Equals(Addr(kRelayPort))) {
            EXPECT_EQ(d.Magic(), kMagicRelayFrame);
        }
    }
}

// A pair in lockstep whose direct path the test can cut, with the relay armed on both.
struct RelayPair : FakePair {
    RelayPair() {
        net.EnableRelay(kRelayPort);
        // The filter applies to both directions and spares only datagrams addressed to the relay.
        // Dropped datagrams still appear in the sender's sent list, since the transport records
        // them before delivery.
        net.drop = [this](FakeTransport*, const uint8*, size_t, const Endpoint& to) {
            return directCut && !to.Equals(net.relayAddress);
        };
        EXPECT_TRUE(RunUntil([&] { return BothLockstepping() && hm.record.size() > 30; }, 10000));
        host.SetRelayContext(kSessionId, kRelayName);
        joiner.SetRelayContext(kSessionId, kRelayName);
    }
    bool directCut = false;
};

// Takes a running game from the direct path to the relay and back, and checks that frames keep
// advancing after each move.
TEST(NetplayRelay, SilentDirectPathMovesBothToTheRelayAndProbesBringThemBack) {
    LogCapture log;
    RelayPair p;
    p.directCut = true;
    const uint64 cut = p.now;
    const size_t frames = p.hm.record.size();
    ASSERT_TRUE(p.RunUntil([&] { return p.host.GetPath() == Coordinator::Relay && p.joiner.GetPath() == Coordinator::Relay; },
                           10000));
    // The move must come from the 5,000 ms silence rule, not sooner.
    EXPECT_GT(p.now - cut, 5000u);
    EXPECT_TRUE(log.Has("host: peer silent 5000 ms in Lockstepping — re-arming relay"));
    ASSERT_TRUE(p.RunUntil([&] { return p.hm.record.size() > frames + 100; }, 10000));
    EXPECT_GT(p.net.relayForwarded, 50u);
    EXPECT_TRUE(log.Has("host: probing direct from relay (peer=127.0.0.1:26002)"));

    // Probes every second for ten, then every five.
    const size_t before = p.ht->CountSentTo(kMagicPunch, p.jt->Address());
    const uint64 t0 = p.now;
    ASSERT_TRUE(p.RunUntil([&] { return p.host.directProbeCount >= 10; }, 20000));
    // The tenth probe is expected about 10 s after relaySinceMs, and part of that time had passed
    // before t0. If 1,700 ms had gone by, about 8,300 would remain. The tolerance is a little over
    // one probe interval.
    EXPECT_NEAR((double)(p.now - t0), 10000.0 - (double)(t0 - p.host.relaySinceMs), 1100.0);
    const uint32 at10 = p.host.directProbeCount;
    // The condition is never true, so this just runs 9 s. At five-second spacing one probe fits,
    // and the next would come after about 10 s.
    p.RunUntil([] { return false; }, 9000);
    EXPECT_EQ(p.host.directProbeCount, at10 + 1);
    EXPECT_GT(p.ht->CountSentTo(kMagicPunch, p.jt->Address()), before);

    // The 6 s limit is longer than the five-second probe spacing, so at least one probe falls due
    // after the path is healed.
    p.directCut = false;
    ASSERT_TRUE(p.RunUntil([&] { return p.host.GetPath() == Coordinator::Direct && p.joiner.GetPath() == Coordinator::Direct; },
                           6000));
    EXPECT_TRUE(log.Has("direct connection restored at frame"));
    const size_t now = p.hm.record.size();
    ASSERT_TRUE(p.RunUntil([&] { return p.hm.record.size() > now + 100; }, 10000));
    EXPECT_EQ(p.host.GetPath(), Coordinator::Direct);
    // Compares inputs and hashes of the frames both sides ran. A lost or altered input during
    // either move would show up as a difference and stop the count early.
    EXPECT_GT(ExpectRecordsEqual(p.hm, p.jm), now);
}

// Injected datagrams go straight into the host's inbox, so the cut does not stop them. From the
// first injection on only the host is polled, which keeps the real joiner from influencing the
// result.
TEST(NetplayRelay, PunchesRestoreOnlyFromThePeerSideWithTheRightNonce) {
    LogCapture log;
    RelayPair p;
    p.directCut = true;
    ASSERT_TRUE(p.RunUntil([&] { return p.host.GetPath() == Coordinator::Relay && p.joiner.GetPath() == Coordinator::Relay; },
                           10000));
    const size_t frames = p.hm.record.size();
    ASSERT_TRUE(p.RunUntil([&] { return p.hm.record.size() > frames + 20; }, 5000));  // inputs flow by the relay
    uint8 nonce[16];
    p.joiner.GetSessionNonce(nonce);
    uint8 wrong[16];
    memcpy(wrong, nonce, 16);
    // One flipped bit is enough to make the nonce foreign.
    wrong[3] ^= 0x40;
    // Wrong nonce; the relay's own address; inside a relay frame: nothing.
    p.ht->Inject(PunchPacket(wrong), Addr(27500));
    // A valid nonce does not help when the punch comes by way of the relay, bare or framed,
    // because it then says nothing about a direct path.
    p.ht->Inject(PunchPacket(nonce), Addr(kRelayPort));
    p.ht->Inject(RelayFramed(PunchPacket(nonce), kSessionId, 1), Addr(kRelayPort));
    p.host.Poll(p.now + 1);
    EXPECT_EQ(p.host.GetPath(), Coordinator::Relay);
    // The right nonce from a new address: the peer moves there and is answered.
    const size_t answers = p.ht->CountSentTo(kMagicPunch, Addr(27500));
    p.ht->Inject(PunchPacket(nonce), Addr(27500));
    p.host.Poll(p.now + 2);
    EXPECT_EQ(p.host.GetPath(), Coordinator::Direct);
    EXPECT_TRUE(p.host.peer.Equals(Addr(27500)));
    EXPECT_EQ(p.ht->CountSentTo(kMagicPunch, Addr(27500)), answers + 1);

    // A relay frame 1.5 s after the restore leaves the path alone; one 2 s after flips it.
    const uint64 restore = p.host.lastDirectRestoreMs;
    NetPhase ph;
    p.ht->Inject(RelayFramed(Encoded(ph, EncodePhase), kSessionId, 1), Addr(kRelayPort));
    p.host.Poll(restore + 1500);
    EXPECT_EQ(p.host.GetPath(), Coordinator::Direct);
    p.ht->Inject(RelayFramed(Encoded(ph, EncodePhase), kSessionId, 1), Addr(kRelayPort));
    p.host.Poll(restore + 2000);
    EXPECT_EQ(p.host.GetPath(), Coordinator::Relay);
}

// Two cuts may each be followed by a return to direct; the third engagement is final although the
// path is healed again.
TEST(NetplayRelay, ThirdEngagementStaysOnTheRelay) {
    LogCapture log;
    RelayPair p;
    for (int round = 0; round < 3; ++round) {
        p.directCut = true;
        ASSERT_TRUE(p.RunUntil([&] { return p.host.GetPath() == Coordinator::Relay; }, 10000)) << round;
        p.directCut = false;
        // The last round must not wait for the direct path, which is not coming back.
        if (round < 2) {
            ASSERT_TRUE(p.RunUntil([&] { return p.host.GetPath() == Coordinator::Direct; }, 6000)) << round;
        }
    }
    EXPECT_TRUE(p.host.stayOnRelay);
    // Twenty seconds on a healthy direct path would give the usual probes ample time to restore
    // it. The message must also appear once, not again on later polls.
    p.RunUntil([] { return false; }, 20000);
    EXPECT_EQ(p.host.GetPath(), Coordinator::Relay);
    EXPECT_EQ(log.Count("host: direct path unstable (engaged relay 3 times) — staying on relay for the rest of the session"),
              1u);
    EXPECT_TRUE(p.BothLockstepping());
    // Direct traffic from the peer no longer brings it back.
    NetPhase ph;
    p.ht->Inject(Encoded(ph, EncodePhase), p.jt->Address());
    p.host.Poll(p.now + 1);
    EXPECT_EQ(p.host.GetPath(), Coordinator::Relay);
}

// The joiner knows only the relay, so neither side learns the other's direct address until a hint
// arrives during play.
TEST(NetplayRelay, RelayOnlySessionsProbeOnlyKnownCandidatesAndHintsInPlayAreRescueCandidates) {
    LogCapture log;
    FakeNet net;
    net.EnableRelay(kRelayPort);
    Coordinator host, joiner;
    FakeTransport* ht = Attach(host, &net, 26001);
    Attach(joiner, &net, 26002);
    ASSERT_TRUE(host.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
    host.SetRelayContext(kSessionId, kRelayName);
    const std::vector<uint8> data(3000, 1);
    host.SubmitSnapshotForUpload(data.data(), data.size());
    ModelMachine hm(host, 1), jm(joiner, 2);
    uint64 now = 1000;
    // The host has to register before the joiner's first frame, because the fake relay discards a
    // frame whose opposite role has no recorded address.
    host.Poll(now);  // registers
    ASSERT_TRUE(joiner.BeginJoinRelay(kRelayName, kSessionId, 0, "joe", 0, 0, 1, nullptr));
    // A pass runs at most one frame of each machine, so the loop stops at exactly 50 host frames.
    for (; now < 20000 && hm.record.size() < 50; now += 4) {
        host.Poll(now);
        joiner.Poll(now);
        GlueStep(host, hm);
        GlueStep(joiner, jm);
        hm.Step(now);
        jm.Step(now);
    }
    ASSERT_EQ(hm.record.size(), 50u);
    EXPECT_EQ(host.GetPath(), Coordinator::Relay);
    // The peer's address is the relay's own, which is why there is nothing to punch yet.
    EXPECT_TRUE(host.peer.Equals(Addr(kRelayPort)));
    EXPECT_TRUE(log.Has("host: accepted joiner \"joe\" from 127.0.0.1:28081 (via relay)"));
    EXPECT_TRUE(log.Has("host: relay-only session — mid-session direct rescue will probe 0 peer candidates"));
    EXPECT_EQ(ht->CountSent(kMagicPunch), 0u);

    // The same address comes three times, within one hint and across two, and is queued once.
    // During play it becomes a rescue candidate rather than a punch target, so it gets no opening
    // burst.
    host.IngestPeerHint(nullptr, "127.0.0.1:27001,127.0.0.1:27001");
    host.IngestPeerHint(nullptr, "127.0.0.1:27001");
    EXPECT_EQ(log.Count("host: rescue candidate 127.0.0.1:27001 (127.0.0.1:27001) — queued for direct-rescue probes"), 1u);
    EXPECT_TRUE(host.punchTargets.empty());
    // The machines are not stepped here; polling alone sends the probes, and 1,500 ms covers the
    // one-second interval.
    for (uint64 end = now + 1500; now < end; now += 4) {
        host.Poll(now);
        joiner.Poll(now);
    }
    EXPECT_GE(ht->CountSentTo(kMagicPunch, Addr(27001)), 1u);
    EXPECT_TRUE(log.Has("host: probing direct from relay (relay-only session, 1 candidate)"));
}

// Here the transport itself is the relay, so the path is WsRelay from the start and the fallback
// has to stay out of the way.
TEST(NetplayRelay, RelayOnlyTransportCarriesTheSessionUnwrapped) {
    LogCapture log;
    FakeNet net;
    Coordinator host, joiner;
    FakeTransport* ht = Attach(host, &net, 26001, true);
    FakeTransport* jt = Attach(joiner, &net, 26002, true);
    // Datagrams the joiner sends to the bridge address are delivered to the host, and whatever
    // reaches the joiner appears to come from the bridge.
    jt->bridgeTarget = ht->Address();
    ASSERT_TRUE(host.BeginHost(0, "h", "g", 0, 0, 0, 3, nullptr, TestBootConfig()));
    EXPECT_EQ(host.GetPath(), Coordinator::WsRelay);
    host.SetRelayContext(kSessionId, kRelayName);  // no effect on this path
    const std::vector<uint8> data(4000, 3);
    host.SubmitSnapshotForUpload(data.data(), data.size());
    // The address text plays no part on this path; the peer turns out to be the bridge address at
    // the end.
    ASSERT_TRUE(joiner.BeginJoinMulti("ignored:1", 0, "joe", 0, 0, 1, nullptr));
    EXPECT_EQ(joiner.GetPath(), Coordinator::WsRelay);
    EXPECT_TRUE(log.Has("host: listening via WSS relay (cart=\"g\" private=no delay=3)"));
    EXPECT_TRUE(log.Has("joiner: WSS relay path, sending Hello via lobby bridge"));
    ModelMachine hm(host, 1), jm(joiner, 2);
    uint64 now = 1000;
    for (; now < 30000 && hm.record.size() < 300; now += 4) {
        host.Poll(now);
        joiner.Poll(now);
        GlueStep(host, hm);
        GlueStep(joiner, jm);
        hm.Step(now);
        jm.Step(now);
    }
    ASSERT_EQ(hm.record.size(), 300u);
    // The loop stops on the host's count alone, so the joiner may be a few frames behind and the
    // common frames may number slightly under 300.
    EXPECT_GT(ExpectRecordsEqual(hm, jm), 290u);
    for (FakeTransport* t : {ht, jt}) {
        EXPECT_EQ(t->CountSent(kMagicRelayFrame), 0u);
        EXPECT_EQ(t->CountSent(kMagicRelayRegister), 0u);
        EXPECT_EQ(t->CountSent(kMagicPunch), 0u);
    }
    EXPECT_TRUE(joiner.peer.Equals(BridgeAddress()));
    EXPECT_EQ(host.GetPath(), Coordinator::WsRelay);
    EXPECT_EQ(joiner.GetPath(), Coordinator::WsRelay);
}

}  // namespace
