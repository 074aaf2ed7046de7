// Two coordinators on real UDP sockets on 127.0.0.1, driven by one test clock, with the lobby
// relay and an impairing proxy played by tests/netplay/impair_relay.py (seeded loss, bursts,
// delay, jitter, reordering and duplication, on the test's clock), and a python rogue sender.
// Every wait on a socket is bounded; nothing depends on how fast real time passes.

#include "coordinatortestsupport.h"
#include "impairednet.h"

#include <core/configvar.h>
#include <support/testfiles.h>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace QVNetplayTest;
using Phase = Coordinator::Phase;

namespace {

// The session id both sides give to the relay. The rogue sender test also writes it into its
// forged frames, so that a wrong id cannot be the reason they are dropped.
const uint8 kLoopSessionId[16] = {0xC0, 0x0D, 0x1E, 0x55, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xAB, 0xCD};

// A host and a joiner on real sockets with model machines; each step tells the script the time,
// then polls both sides and runs the glue and the machines. Without the script the two talk
// over plain loopback, where a datagram is waiting at the receiver once sendto returns.
struct LoopbackPair {
    // The host starts and gets its game data before there is a joiner, so a Welcome can go out as
    // soon as one is admitted. The loopback-only switch is a global that the destructor turns off
    // again, so two pairs should not be alive at once.
    LoopbackPair(size_t dataSize = 20000, uint16 delay = 4) : inputDelay(delay) {
        g_QVCVNetplayLoopbackOnly = true;
        data.resize(dataSize);
        // i * 13 alone repeats every 256 bytes; adding i >> 8 makes the blocks differ. Byte 0 is 0
        // and byte 256 is 1, so data put together in the wrong order does not compare equal.
        for (size_t i = 0; i < dataSize; ++i)
            data[i] = (uint8)(i * 13 + (i >> 8));
        EXPECT_TRUE(host.BeginHost(0, "hoster", "Loop Game", 0, 0, 7, delay, nullptr, TestBootConfig()));
        host.SubmitSnapshotForUpload(data.data(), data.size());
        // Read back from the bound socket, because the proxy's command line and the joiner's
        // address need the real port.
        hostPort = host.BoundPort();
        EXPECT_NE(hostPort, 0);
    }
    ~LoopbackPair() { g_QVCVNetplayLoopbackOnly = false; }

    // The order matters: the script hears the new time first, so that datagrams due by then are at
    // the sockets before the two sides poll. The glue and the machines then work with what this
    // step brought in. False means that the script did not answer the tick.
    bool Step(uint64 dt = 4) {
        now += dt;
        if (net && !net->Tick(now))
            return false;
        host.Poll(now);
        joiner.Poll(now);
        GlueStep(host, hm);
        GlueStep(joiner, jm);
        hm.Step(now);
        jm.Step(now);
        return true;
    }
    // maxMs is test time, not real time: with steps of 4 ms, 100 allows 25 steps. The condition is
    // tested before each step and once more at the end, so success on the last step still counts.
    // A false result means either the time ran out or the script failed.
    bool RunUntil(const std::function<bool()>& done, uint64 maxMs, uint64 dt = 4) {
        for (uint64 end = now + maxMs; now < end;) {
            if (done())
                return true;
            if (!Step(dt))
                return false;
        }
        return done();
    }
    // Counts frames from the start of the session and needs both sides to have them. Tests that
    // want more frames from some point on add the current record size first.
    bool Frames(size_t n) const { return hm.record.size() >= n && jm.record.size() >= n; }
    bool BothIn(Phase p) const { return host.GetPhase() == p && joiner.GetPhase() == p; }

    uint16 inputDelay;
    std::unique_ptr<ImpairedNet> net;
    Coordinator host;
    Coordinator joiner;
    // The machines are built from the coordinators, so they have to stay declared after them:
    // members are constructed in the order of declaration.
    ModelMachine hm{host, 0xA11CE};
    ModelMachine jm{joiner, 0xB0B};
    std::vector<uint8> data;
    uint16 hostPort = 0;
    uint64 now = 10000;
};

std::string LoopText(uint16 port) { return "127.0.0.1:" + std::to_string(port); }

// The whole session, from the first Hello on, goes through an impaired relay. Neither side has a
// direct path to fall back on.
TEST(NetplayLoopback, FiveThousandFramesThroughTheRelay) {
    LoopbackPair p;
    p.net = std::make_unique<ImpairedNet>("--relay " + ImpairedNet::Impair(0.03, 25, 10, 0.02, 0.01), 7);
    ASSERT_TRUE(p.net->ready);
    const std::string relay = LoopText(p.net->relayPort);
    p.host.SetRelayContext(kLoopSessionId, relay.c_str());
    ASSERT_TRUE(p.Step());  // the host registers first
    ASSERT_TRUE(p.joiner.BeginJoinRelay(relay.c_str(), kLoopSessionId, 0, "joiner", 0, 0, 1, nullptr));
    ASSERT_TRUE(p.RunUntil([&] { return p.Frames(5000); }, 400000));
    EXPECT_TRUE(p.BothIn(Phase::Lockstepping));
    EXPECT_EQ(p.host.GetPath(), Coordinator::Relay);
    EXPECT_EQ(p.joiner.GetPath(), Coordinator::Relay);
    EXPECT_EQ(p.joiner.GetReceivedBytes(), p.data);
    // Besides comparing the two records, this checks that the comparison reached frame 5000; equal
    // but short records would not pass.
    EXPECT_GE(ExpectRecordsEqual(p.hm, p.jm), 5000u);
    EXPECT_GT(p.host.relayFramesRecv, 4000u);
}

// No relay context is set, so the session has to survive on resends alone, over a proxy that
// loses, delays, repeats and reorders packets in both directions.
TEST(NetplayLoopback, FiveThousandFramesThroughALossyReorderingProxy) {
    LoopbackPair p;
    p.net = std::make_unique<ImpairedNet>("--proxy " + LoopText(p.hostPort) + " " +
                                              ImpairedNet::Impair(0.10, 40, 30, 0.05, 0.01, 0.01, 4),
                                          11);
    ASSERT_TRUE(p.net->ready);
    ASSERT_TRUE(p.joiner.BeginJoinMulti(LoopText(p.net->proxyPort).c_str(), 0, "joiner", 0, 0, 1, nullptr));
    ASSERT_TRUE(p.RunUntil([&] { return p.Frames(5000); }, 600000));
    EXPECT_TRUE(p.BothIn(Phase::Lockstepping));
    EXPECT_EQ(p.joiner.GetReceivedBytes(), p.data);
    EXPECT_GE(ExpectRecordsEqual(p.hm, p.jm), 5000u);
    const std::string stats = p.net->Command("stats");
    unsigned long forwarded = 0, hjPassed = 0, hjDropped = 0, jhPassed = 0, jhDropped = 0;
    // Fatal unless all five numbers are read, since the ratios below would otherwise divide zero
    // by zero. Checking them proves that the proxy did interfere; without that, the test could
    // pass over a perfect connection.
    ASSERT_EQ(sscanf(stats.c_str(), "stats forwarded=%lu hj_passed=%lu hj_dropped=%lu jh_passed=%lu jh_dropped=%lu",
                     &forwarded, &hjPassed, &hjDropped, &jhPassed, &jhDropped),
              5);
    // The proxy really lost about a tenth (plus bursts) of each direction.
    EXPECT_NEAR((double)hjDropped / (double)(hjPassed + hjDropped), 0.13, 0.04);
    EXPECT_NEAR((double)jhDropped / (double)(jhPassed + jhDropped), 0.13, 0.04);
}

// The proxy is silenced before the joiner sends anything, so its Hellos never reach the host. The
// joiner has to change to the relay by itself, long before its handshake limit.
TEST(NetplayLoopback, JoinerWithASilentDirectPathMovesToTheRelayAfterSixSeconds) {
    LogCapture log;
    LoopbackPair p;
    p.net = std::make_unique<ImpairedNet>("--relay --proxy " + LoopText(p.hostPort), 3);
    ASSERT_TRUE(p.net->ready);
    p.net->Silence("proxy", true);
    const std::string relay = LoopText(p.net->relayPort);
    ASSERT_TRUE(p.joiner.BeginJoinMulti(LoopText(p.net->proxyPort).c_str(), 0, "joiner", 0, 0, 1, nullptr));
    p.joiner.SetRelayContext(kLoopSessionId, relay.c_str());
    ASSERT_TRUE(p.Step());
    const uint64 start = p.now;  // the joiner's first poll
    // The host learns the lobby session (and so the relay) a little later.
    ASSERT_TRUE(p.RunUntil([&] { return p.now >= start + 5996; }, 7000));
    // 5996 is one 4 ms step before the six seconds are up: the joiner must still be trying
    // directly, and the host must have heard nothing.
    EXPECT_EQ(p.joiner.GetPath(), Coordinator::Direct);
    EXPECT_EQ(p.host.GetPhase(), Phase::WaitingForJoiner);
    ASSERT_TRUE(p.RunUntil([&] { return p.joiner.GetPath() == Coordinator::Relay; }, 100));
    // The change has to come at the first step at or after 6000 ms, which leaves a window of one
    // step.
    EXPECT_GT(p.now - start, 5999u);
    EXPECT_LE(p.now - start, 6004u);
    EXPECT_TRUE(log.Has("joiner: punch failed, switching to relay at T+"));
    // Only now does the host learn of the relay, so the joiner's first Hellos there had nobody to
    // reach. Its retries must carry the join through.
    p.host.SetRelayContext(kLoopSessionId, relay.c_str());
    ASSERT_TRUE(p.RunUntil([&] { return p.Frames(300); }, 30000));
    EXPECT_EQ(p.host.GetPath(), Coordinator::Relay);
    EXPECT_EQ(p.joiner.GetPath(), Coordinator::Relay);
    EXPECT_TRUE(log.Has("host: accepted joiner \"joiner\" from " + relay + " (via relay)"));
    EXPECT_GE(ExpectRecordsEqual(p.hm, p.jm), 300u);
}

// Moves a running session from direct to relay and back. The frame counts after each change show
// that play goes on, and the final comparison that no frame was lost or altered on the way.
TEST(NetplayLoopback, SilentProxyMovesBothToTheRelayAndDirectProbesBringThemBack) {
    LogCapture log;
    LoopbackPair p;
    p.net = std::make_unique<ImpairedNet>("--relay --proxy " + LoopText(p.hostPort) + " " +
                                              ImpairedNet::Impair(0.02, 15, 5, 0.0),
                                          5);
    ASSERT_TRUE(p.net->ready);
    ASSERT_TRUE(p.joiner.BeginJoinMulti(LoopText(p.net->proxyPort).c_str(), 0, "joiner", 0, 0, 1, nullptr));
    ASSERT_TRUE(p.RunUntil([&] { return p.Frames(300); }, 60000));
    const std::string relay = LoopText(p.net->relayPort);
    // Set after 300 frames of play, so those frames must have come over the direct path.
    p.host.SetRelayContext(kLoopSessionId, relay.c_str());
    p.joiner.SetRelayContext(kLoopSessionId, relay.c_str());

    p.net->Silence("proxy", true);
    const uint64 silenced = p.now;
    ASSERT_TRUE(p.RunUntil([&] { return p.host.GetPath() == Coordinator::Relay && p.joiner.GetPath() == Coordinator::Relay; },
                           8000));
    // Measured when the later of the two sides has moved, since the wait needs both. Over 5
    // seconds shows that a short silence does not trigger the move; under 5.6 keeps the pause in
    // play bounded.
    EXPECT_GT(p.now - silenced, 5000u);
    EXPECT_LT(p.now - silenced, 5600u);
    // Taken after the move, so the next 300 frames must have been played over the relay. The same
    // is done with "back" after the return.
    const size_t onRelay = p.hm.record.size();
    ASSERT_TRUE(p.RunUntil([&] { return p.Frames(onRelay + 300); }, 30000));
    EXPECT_EQ(p.host.GetPath(), Coordinator::Relay);

    p.net->Silence("proxy", false);
    const uint64 recovered = p.now;
    ASSERT_TRUE(p.RunUntil([&] { return p.host.GetPath() == Coordinator::Direct && p.joiner.GetPath() == Coordinator::Direct; },
                           8000));
    // The direct path has to be probed while the relay carries the game, or its recovery would go
    // unnoticed. stayOnRelay, checked below, must not have been set by a single round trip.
    EXPECT_LT(p.now - recovered, 6000u);
    EXPECT_TRUE(log.Has("direct connection restored at frame"));
    const size_t back = p.hm.record.size();
    ASSERT_TRUE(p.RunUntil([&] { return p.Frames(back + 300); }, 30000));
    EXPECT_EQ(p.host.GetPath(), Coordinator::Direct);
    EXPECT_EQ(p.joiner.GetPath(), Coordinator::Direct);
    EXPECT_FALSE(p.host.stayOnRelay);
    EXPECT_GE(ExpectRecordsEqual(p.hm, p.jm), back + 300);
}

TEST(NetplayLoopback, AlteredStateIsResyncedThroughALossyProxy) {
    LogCapture log;
    LoopbackPair p;
    p.net = std::make_unique<ImpairedNet>("--proxy " + LoopText(p.hostPort) + " " +
                                              ImpairedNet::Impair(0.05, 20, 10, 0.02),
                                          17);
    ASSERT_TRUE(p.net->ready);
    // The joiner's machine alters its own state at frame 400, so the two sides differ although the
    // network delivered everything correctly.
    p.jm.corruptFrames = {400};
    ASSERT_TRUE(p.joiner.BeginJoinMulti(LoopText(p.net->proxyPort).c_str(), 0, "joiner", 0, 0, 1, nullptr));
    // Both conditions are needed: the epoch alone could already be 1 while the new state is still
    // on its way to the joiner.
    ASSERT_TRUE(p.RunUntil([&] { return p.host.resyncEpoch == 1 && p.BothIn(Phase::Lockstepping); }, 120000));
    const uint32 resume = p.host.resumeFrame;
    ASSERT_TRUE(p.RunUntil([&] { return p.Frames(resume + 1000); }, 120000));
    EXPECT_TRUE(p.BothIn(Phase::Lockstepping));
    EXPECT_EQ(p.host.resyncEpoch, 1u);
    // Frames from 400 up to the resume frame are left out, since the joiner played them with the
    // altered state. Those before and after must match. The epoch is still 1 after 1000 more
    // frames, so the one resync really cured the difference.
    EXPECT_GE(ExpectRecordsEqual(p.hm, p.jm, [&](uint32 f) { return f < 400 || f >= resume; }), resume + 1000);
    EXPECT_TRUE(log.Has("joiner: resync applied, resumed at frame " + std::to_string(resume)));
}

// Resyncing is limited, so a pair that keeps drifting apart does not stop for repairs forever. The
// first three alterations are repaired, which brings the epoch to 3, and the fourth ends the
// session.
TEST(NetplayLoopback, FourAlterationsWithinAMinuteEndBothSidesDesynced) {
    LoopbackPair p;
    p.net = std::make_unique<ImpairedNet>("--proxy " + LoopText(p.hostPort) + " " +
                                              ImpairedNet::Impair(0.05, 20, 10, 0.02),
                                          19);
    ASSERT_TRUE(p.net->ready);
    p.jm.corruptFrames = {200, 500, 800, 1100};
    ASSERT_TRUE(p.joiner.BeginJoinMulti(LoopText(p.net->proxyPort).c_str(), 0, "joiner", 0, 0, 1, nullptr));
    ASSERT_TRUE(p.RunUntil([&] { return p.BothIn(Phase::Desynced); }, 120000));
    EXPECT_EQ(p.host.GetMessage(), "repeated desync — session unrecoverable");
    // The two messages differ because the host makes the decision and the joiner learns of it from
    // the host.
    EXPECT_EQ(p.joiner.GetMessage(), "peer reported desync");
    EXPECT_EQ(p.host.resyncEpoch, 3u);
}

TEST(NetplayLoopback, SpoofedPacketsFromARogueSenderChangeNothing) {
    LoopbackPair p;
    // The relay context names a port nothing listens on; the rogue knows the session id.
    const std::string relay = "127.0.0.1:9";
    // The context gives both sides the right session id, so the forged relay frames can be told
    // apart only by their source address, which is not the relay's.
    p.host.SetRelayContext(kLoopSessionId, relay.c_str());
    ASSERT_TRUE(p.joiner.BeginJoinMulti(LoopText(p.hostPort).c_str(), 0, "joiner", 0, 0, 1, nullptr));
    p.joiner.SetRelayContext(kLoopSessionId, relay.c_str());
    ASSERT_TRUE(p.RunUntil([&] { return p.Frames(200); }, 30000));

    char sid[33];
    // Each call writes two hex digits and a terminator, and the next call overwrites that
    // terminator. 16 bytes give 32 digits, plus one final zero: 33 characters.
    for (int i = 0; i < 16; ++i)
        snprintf(sid + 2 * i, 3, "%02x", kLoopSessionId[i]);
    // Four plain packets and two relay frames, which differ in the byte after the session id, go
    // to each port. The input packet names the host's current frame, so it cannot be dropped
    // merely for being too old. The script must not contain single quotes, because the shell
    // command below puts it between them.
    const std::string script =
        "import socket, struct\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.bind((\"127.0.0.1\", 0))\n"
        "sid = bytes.fromhex(\"" + std::string(sid) + "\")\n"
        "bye = b\"QNPB\" + struct.pack(\"<H\", 200)\n"
        "inp = b\"QNPI\" + struct.pack(\"<IHHI\", " + std::to_string(p.host.GetLoop().currentFrame) +
        ", 5, 0, 0) + b\"\\x99\" * 25\n"
        "rej = b\"QNPR\" + struct.pack(\"<H\", 8)\n"
        "wel = b\"QNPW\" + bytes(88) + struct.pack(\"<H\", 1) + bytes(34)\n"
        "frames = [b\"QSDF\" + sid + bytes([r, 0, 0, 0]) + bye for r in (0, 1)]\n"
        "for port in (" + std::to_string(p.hostPort) + ", " + std::to_string(p.joiner.BoundPort()) + "):\n"
        "    for d in [bye, inp, rej, wel] + frames:\n"
        "        s.sendto(d, (\"127.0.0.1\", port))\n";
    // Waits for the script to finish, so its datagrams are already at both sockets and a single
    // Step reads them.
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c '" + script + "'"), 0);
    ASSERT_TRUE(p.Step());
    // 4 plain packets and 2 relay frames make 6 on each side. An exact count shows that every one
    // arrived and was dropped for its source, not lost on the way.
    EXPECT_EQ(p.host.foreignDropped, 6u);
    EXPECT_EQ(p.joiner.foreignDropped, 6u);
    const size_t frames = p.hm.record.size();
    // Dropping them is not enough: the session must play on for 300 frames, on the direct path,
    // with equal records. The forged input in particular must not have entered either side's game.
    ASSERT_TRUE(p.RunUntil([&] { return p.Frames(frames + 300); }, 30000));
    EXPECT_TRUE(p.BothIn(Phase::Lockstepping));
    EXPECT_EQ(p.host.GetPath(), Coordinator::Direct);
    EXPECT_EQ(p.joiner.GetPath(), Coordinator::Direct);
    EXPECT_EQ(p.host.relayFramesRecv, 0u);
    EXPECT_GE(ExpectRecordsEqual(p.hm, p.jm), frames + 300);
}

}  // namespace
