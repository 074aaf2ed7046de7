// A host and a joiner whose whole session runs through qvlobby's UDP relay on 127.0.0.1: the
// host registers the game with qvlobby's HTTP API, both use the lobby's session id for the
// relay, and the joiner starts on the relay from its first packet.

#include "coordinatortestsupport.h"

#include "childprocess.h"

#include <core/configvar.h>
#include <netplay/lobbyclient.h>

#include <chrono>
#include <thread>

using namespace QVNetplayTest;

namespace {

struct LobbyRelayPair {
    LobbyRelayPair() {
        g_QVCVNetplayLoopbackOnly = true;
        data.resize(30000);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (uint8)(i * 29 + (i >> 9));
        EXPECT_TRUE(host.BeginHost(0, "hoster", "Lobby Game", 0, 0, 7, 4, nullptr, TestBootConfig()));
        host.SubmitSnapshotForUpload(data.data(), data.size());
    }
    ~LobbyRelayPair() { g_QVCVNetplayLoopbackOnly = false; }

    // One step of the test clock. The relay is another process: a short pause lets what the
    // two sent reach it and come back before the next step (the clock is the test's, so a slow
    // relay only stretches the session in steps, never fails it).
    void Step() {
        now += 4;
        host.Poll(now);
        joiner.Poll(now);
        GlueStep(host, hm);
        GlueStep(joiner, jm);
        hm.Step(now);
        jm.Step(now);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    bool RunUntil(const std::function<bool()>& done, uint64 maxMs) {
        for (const uint64 end = now + maxMs; now < end; Step())
            if (done())
                return true;
        return done();
    }

    Coordinator host;
    Coordinator joiner;
    ModelMachine hm{host, 0xA11CE};
    ModelMachine jm{joiner, 0xB0B};
    std::vector<uint8> data;
    uint64 now = 10000;
};

TEST(NetplayLobbyRelay, ASessionRunsThroughQvlobbysRelay) {
    qvnetplaytest::ChildProcess lobby({qvnetplaytest::BuildToolPath("qvlobby"), "--http-port", "0", "--udp-port",
                                       "0", "--max-seconds", "300"});
    uint16 http = 0, udp = 0;
    ASSERT_TRUE(lobby.ReadLobbyPorts(http, udp));
    LobbyEndpoint endpoint;
    endpoint.port = http;
    LobbyClient client(endpoint);
    LobbyCreateRequest request;
    request.cartName = "Lobby Game";
    request.hostHandle = "hoster";
    request.wssRelayOnly = true;
    LobbyCreateResponse created;
    ASSERT_TRUE(client.Create(request, created)) << client.lastError;
    uint8 id[16];
    ASSERT_TRUE(UuidHexToBytes16(created.sessionId.c_str(), id));

    LobbyRelayPair p;
    const std::string relay = "127.0.0.1:" + std::to_string(udp);
    p.host.SetRelayContext(id, relay.c_str());
    p.Step();  // the host registers with the relay first
    ASSERT_TRUE(p.joiner.BeginJoinRelay(relay.c_str(), id, 0, "joiner", 0, 0, 1, nullptr));
    ASSERT_TRUE(p.RunUntil([&] { return p.hm.record.size() >= 600 && p.jm.record.size() >= 600; }, 300000))
        << "host phase " << (int)p.host.GetPhase() << ", joiner phase " << (int)p.joiner.GetPhase();
    EXPECT_EQ(p.host.GetPhase(), Coordinator::Phase::Lockstepping);
    EXPECT_EQ(p.joiner.GetPhase(), Coordinator::Phase::Lockstepping);
    EXPECT_EQ(p.host.GetPath(), Coordinator::Relay);
    EXPECT_EQ(p.joiner.GetPath(), Coordinator::Relay);
    EXPECT_EQ(p.joiner.GetReceivedBytes(), p.data);
    EXPECT_GE(ExpectRecordsEqual(p.hm, p.jm), 600u);
    EXPECT_GT(p.host.relayFramesRecv, 500u);
    EXPECT_GT(p.joiner.relayFramesRecv, 500u);

    // Withdrawn from the lobby, the session's relay path goes quiet: the joiner hears nothing more.
    ASSERT_TRUE(client.Delete(created.sessionId, created.token));
    for (int i = 0; i < 50; ++i)
        p.Step();
    const uint32 before = p.joiner.relayFramesRecv;
    for (int i = 0; i < 200; ++i)
        p.Step();
    EXPECT_EQ(p.joiner.relayFramesRecv, before);
}

}  // namespace
