// Hosted games through the online play poll against qvlobby on a loopback address of the test's
// own (its request log on standard output): registration, listing, heartbeats at the phase's
// interval, a joiner (tests/netplay/peer/qvnetpeer) waiting for the host's answer and let in,
// the game file read for it, deep links (an unknown session, the
// first-run nickname, a cancel), withdrawal when the game is switched off and the synchronous withdrawal at exit.
#include "netplaytestsupport.h"
#include "../../../netplay/childprocess.h"

#include <frontend/ui/netplay/deeplink.h>
#include <frontend/ui/netplay/hostedgames.h>
#include <frontend/ui/netplay/lobbyworker.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimain.h>

#include <base/crc.h>
#include <base/registry.h>
#include <core/configvar.h>
#include <netplay/lobbyclient.h>
#include <netplay/netplayglue.h>
#include <netplay/udptransport.h>

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace netplayui_server_test {

using namespace QVNetplayUI;
using qvnetplaytest::ChildProcess;

class NetplayHostingServerTest : public testing::Test {
protected:
    void SetUp() override {
        g_QVCVNetplayLoopbackOnly = true;
        const unsigned pid = (unsigned)getpid();
        mAddress = "127.0." + std::to_string(1 + pid % 250) + "." + std::to_string(2 + (pid / 250 + 7) % 250);
        mLobby = std::make_unique<ChildProcess>(std::vector<std::string>{
            qvnetplaytest::BuildToolPath("qvlobby"), "--bind", mAddress, "--http-port", "0", "--udp-port", "8081",
            "--max-seconds", "120", "--log-requests", "1"});
        uint16 udp = 0;
        ASSERT_TRUE(mLobby->ReadLobbyPorts(mHttp, udp));
        mSettings.WriteLobbyIni("[test]\nname = Test\nurl = http://" + mAddress + ":" + std::to_string(mHttp) +
                                "/\n");
        QVNetplayUI_Initialize(nullptr);
        GetState().nickname = "Hoster";
        mGame = mSettings.ConfigDir() + "/game.xex";
        std::ofstream out(mGame, std::ios::binary);
        for (int i = 0; i < 5000; ++i)
            out.put((char)(i * 13));
    }
    void TearDown() override {
        if (!mShutDown)
            QVNetplayUI_Shutdown();
        QVUIPollDeferredActions();
        ResetDeepLinkForTests();
        QVUISetMode(kQVUIMode_Desktop);
        g_QVCVNetplayLoopbackOnly = false;
    }
    // One main-loop pass: the engine, then the online play poll.
    void Pass(uint64 advanceMs = 10) {
        mNow += advanceMs;
        QVNetplayGlue::Poll(mNow);
        QVNetplayUI_Poll(mNow);
    }
    bool PassUntil(const std::function<bool()>& done, int passes = 1000) {
        for (int i = 0; i < passes && !done(); ++i) {
            Pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return done();
    }
    // The lobby's request lines until one holds `part`, kept in mRequests.
    bool LobbySaw(const std::string& part) {
        for (int i = 0; i < 50; ++i) {
            const std::string line = mLobby->ReadLine(5000);
            if (line.empty())
                return false;
            mRequests.push_back(line);
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
    std::vector<QVNetplay::LobbySession> LobbyList() {
        QVNetplay::LobbyEndpoint endpoint;
        endpoint.host = mAddress;
        endpoint.port = mHttp;
        QVNetplay::LobbyClient client(endpoint);
        std::vector<QVNetplay::LobbySession> sessions;
        EXPECT_TRUE(client.List(sessions)) << client.lastError;
        LobbySaw("GET /v1/sessions");
        return sessions;
    }
    // qvnetpeer with these arguments, stepped every 10 ms for at most 20 s by a shell loop that ends
    // with it (its output in a file of the test's folder).
    ChildProcess Peer(const std::vector<std::string>& args) {
        std::string command = "for i in $(seq 1 2000); do echo step $((i * 10)) || exit 0; sleep 0.01; done 2>/dev/null | '" +
                              QVTestBuildPath("tests/qvnetpeer") + "'";
        for (const std::string& a : args)
            command += " '" + a + "'";
        command += " > '" + mSettings.ConfigDir() + "/peer.log' 2>&1";
        return ChildProcess(std::vector<std::string>{"/bin/sh", "-c", command});
    }
    static uint32 CrcOfFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return ~KQCRCTable::CRC32.Process(0xFFFFFFFFu, bytes.data(), bytes.size());
    }
    HostedGame& AddGame(bool isPrivate = false, const std::string& code = "") {
        State& st = GetState();
        st.session.setupPath = mGame;
        st.session.setupName = "Bridge Test";
        st.session.setupVisibility = isPrivate ? 1 : 0;
        st.session.setupCode = code;
        StartHostingAction();
        return st.hostedGames.back();
    }

    netplayui_test::ScopedNetplaySettings mSettings;
    std::string mAddress;
    uint16 mHttp = 0;
    std::unique_ptr<ChildProcess> mLobby;
    std::vector<std::string> mRequests;
    std::string mGame;
    uint64 mNow = 100000;
    bool mShutDown = false;
};

TEST_F(NetplayHostingServerTest, RegistersHeartbeatsLetsAJoinerInAndWithdraws) {
    HostedGame& game = AddGame();
    ASSERT_TRUE(game.enabled);
    const std::string id = game.id;
    ASSERT_TRUE(PassUntil([&] { return !FindHostedGame(id)->registrations.empty(); }));
    HostedGame* g = FindHostedGame(id);
    EXPECT_EQ(g->status, 1);
    ASSERT_TRUE(LobbySaw("POST /v1/session 201"));
    const std::string sid = g->registrations[0].sessionId;
    EXPECT_EQ(g->registrations[0].section, "Test");
    EXPECT_EQ(sid.size(), 32u);

    std::vector<QVNetplay::LobbySession> listed = LobbyList();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].cartName, "Bridge Test");
    EXPECT_EQ(listed[0].hostHandle, "Hoster");
    EXPECT_EQ(listed[0].region, "global");
    EXPECT_EQ(listed[0].protocolVersion, 7);
    EXPECT_EQ(listed[0].hardwareMode, "800XL");
    EXPECT_NE(listed[0].candidates.find("127.0.0.1:" + std::to_string(g->boundPort)), std::string::npos);

    // Waiting for a joiner (phase 2): a heartbeat 3 s after the last, none before.
    const uint64 last = g->lastHeartbeatMs;
    mNow = last + 2990;
    Pass(0);
    EXPECT_EQ(g->lastHeartbeatMs, last);
    Pass(10);
    EXPECT_EQ(g->lastHeartbeatMs, last + 3000);
    EXPECT_TRUE(LobbySaw("POST /v1/session/" + sid + "/heartbeat 200"));

    // The browser does not list the user's own game.
    GetState().screen = Screen::Browser;
    GetState().refreshRequested = true;
    ASSERT_TRUE(PassUntil([] { return GetState().lastListMs != 0; }));
    EXPECT_TRUE(GetState().sessions.empty());
    EXPECT_EQ(GetState().browserStatus, "0 sessions");
    GetState().screen = Screen::None;

    // While the game is hosted, a join shows the running session.
    StartJoiningAction();
    EXPECT_EQ(GetState().screen, Screen::Joining);

    // A joiner of another process asks; the prompt opens, the host lets it in.
    const std::string target = listed[0].candidates;
    ChildProcess joiner = Peer({"--join", target});
    ASSERT_TRUE(PassUntil([] { return !GetState().session.pendingJoinRequests.empty(); }));
    EXPECT_EQ(GetState().screen, Screen::JoinRequests);
    EXPECT_TRUE(GetState().session.promptOpen);
    EXPECT_EQ(GetState().session.pendingJoinRequests[0].handle, "joiner");
    EXPECT_EQ(GetState().session.pendingJoinRequests[0].gameName, "Bridge Test");
    QVNetplayGlue::HostAcceptPending(id.c_str(), 0);
    ASSERT_TRUE(PassUntil([&] { return FindHostedGame(id)->peerConnectingAnnounced; }));
    g = FindHostedGame(id);
    EXPECT_EQ(g->status, 2);
    // The prompt closed back to the screen it covered; the lobby hears "playing" at once.
    ASSERT_TRUE(PassUntil([] { return GetState().session.pendingJoinRequests.empty(); }));
    EXPECT_EQ(GetState().screen, Screen::Joining);
    EXPECT_FALSE(GetState().session.promptOpen);
    EXPECT_TRUE(LobbySaw("/heartbeat 200"));
    EXPECT_EQ(LobbyList()[0].state, "playing");
    SubmitHostGameFileForGame(id);
    EXPECT_EQ(FindHostedGame(id)->lastError, "");
    EXPECT_EQ(FindHostedGame(id)->fileCRC, CrcOfFile(mGame));
    joiner.Stop();

    // Switched off: the registration is withdrawn.
    DisableHostedGame(id);
    EXPECT_EQ(FindHostedGame(id)->status, 0);
    EXPECT_TRUE(FindHostedGame(id)->registrations.empty());
    EXPECT_TRUE(LobbySaw("DELETE /v1/session/" + sid + " 20"));
    EXPECT_TRUE(LobbyList().empty());

    // On again: a new registration, withdrawn at exit on the calling thread.
    EnableHostedGame(id);
    ASSERT_TRUE(PassUntil([&] { return !FindHostedGame(id)->registrations.empty(); }));
    const std::string sid2 = FindHostedGame(id)->registrations[0].sessionId;
    EXPECT_NE(sid2, sid);
    QVNetplayUI_Shutdown();
    mShutDown = true;
    EXPECT_TRUE(LobbySaw("DELETE /v1/session/" + sid2 + " 20"));
    EXPECT_TRUE(LobbyList().empty());
}

// A game whose listing is still under way when the program quits: the answer is waited for and
// the registration it made withdrawn with the others, not left listed.
TEST_F(NetplayHostingServerTest, AListingUnderWayAtExitIsWithdrawnToo) {
    HostedGame& game = AddGame();
    const std::string id = game.id;
    ASSERT_TRUE(PassUntil([] { return GetWorker().InFlightCount() != 0; }, 200));
    ASSERT_TRUE(FindHostedGame(id)->registrations.empty());
    QVNetplayUI_Shutdown();
    mShutDown = true;
    ASSERT_TRUE(LobbySaw("POST /v1/session 201"));
    EXPECT_TRUE(LobbySaw("DELETE /v1/session/"));
    EXPECT_TRUE(LobbyList().empty());
}

// A session that ends is dropped by the engine at its second poll after the end, and the frame
// gate of a match polls the engine too: the reconciliation may never see the ended phase. The
// game's registration is withdrawn all the same, and the game listed again.
TEST_F(NetplayHostingServerTest, ACoordinatorDroppedByTheEngineIsWithdrawnAndListedAgain) {
    HostedGame& game = AddGame();
    const std::string id = game.id;
    ASSERT_TRUE(PassUntil([&] { return !FindHostedGame(id)->registrations.empty(); }));
    ASSERT_TRUE(LobbySaw("POST /v1/session 201"));
    const std::string sid = FindHostedGame(id)->registrations[0].sessionId;
    QVNetplayGlue::DisconnectActive();
    QVNetplayGlue::Poll(mNow);  // the frame gate's poll
    QVNetplayGlue::Poll(mNow);  // the next pass's
    ASSERT_FALSE(QVNetplayGlue::HostExists(id.c_str()));
    QVNetplayUI_Poll(mNow);
    EXPECT_TRUE(LobbySaw("DELETE /v1/session/" + sid + " 20"));
    ASSERT_TRUE(PassUntil([&] { return !FindHostedGame(id)->registrations.empty(); }));
    const std::string sid2 = FindHostedGame(id)->registrations[0].sessionId;
    EXPECT_NE(sid2, sid);
    EXPECT_EQ(FindHostedGame(id)->status, 1);
    const std::vector<QVNetplay::LobbySession> listed = LobbyList();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].sessionId, sid2);
    QVNetplayUI_Shutdown();
    mShutDown = true;
    EXPECT_TRUE(LobbyList().empty());
}

// A private game: a joiner without its entry code is turned away by the engine (reason 7, a bad
// code) before the host is asked.
TEST_F(NetplayHostingServerTest, PrivateGameRefusesAJoinerWithoutItsCode) {
    HostedGame& game = AddGame(true, "1234");
    const std::string id = game.id;
    ASSERT_TRUE(PassUntil([&] { return !FindHostedGame(id)->registrations.empty(); }));
    EXPECT_TRUE(LobbyList().empty());  // not listed, found by its id
    QVNetplay::LobbyEndpoint endpoint;
    endpoint.host = mAddress;
    endpoint.port = mHttp;
    QVNetplay::LobbyClient client(endpoint);
    QVNetplay::LobbySession session;
    ASSERT_TRUE(client.GetById(FindHostedGame(id)->registrations[0].sessionId, session)) << client.lastError;
    EXPECT_EQ(session.visibility, "private");
    EXPECT_TRUE(session.requiresCode);
    ChildProcess joiner = Peer({"--join", session.candidates});
    std::string refused;
    for (int i = 0; i < 600 && refused.empty(); ++i) {
        Pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream log(mSettings.ConfigDir() + "/peer.log");
        for (std::string line; std::getline(log, line);)
            if (line.find("(reason code 7)") != std::string::npos)
                refused = line;
    }
    std::ifstream log(mSettings.ConfigDir() + "/peer.log");
    EXPECT_FALSE(refused.empty()) << std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(GetState().session.pendingJoinRequests.empty());
    EXPECT_NE(GetState().screen, Screen::JoinRequests);
    joiner.Stop();
}

// The host's extension field decides the received file's name: one without its dot (as this
// peer sends it) names no image this program boots, and the join ends with the reason.
TEST_F(NetplayHostingServerTest, JoinerRefusesAReceivedGameItCannotBoot) {
    ChildProcess host = Peer({"--host", "--game", QVTestBuildPath("tests/roms/lockgame.rom")});
    std::string port;
    for (int i = 0; i < 200 && port.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream log(mSettings.ConfigDir() + "/peer.log");
        for (std::string line; std::getline(log, line);)
            if (line.rfind("port ", 0) == 0)
                port = line.substr(5);
    }
    ASSERT_FALSE(port.empty());
    GetState().session.selectedSession.hostEndpoint = "127.0.0.1:" + port;
    GetState().session.selectedSession.hostHandle = "host";
    StartJoiningAction();
    EXPECT_EQ(GetState().screen, Screen::Joining);
    ASSERT_TRUE(PassUntil([] { return GetState().screen == Screen::Error; }, 3000));
    EXPECT_EQ(GetState().session.errorText, "Could not load the received game state: the host sent a game with an "
                                            "extension this program cannot boot");
    EXPECT_FALSE(QVNetplayGlue::JoinExists() && QVNetplayGlue::JoinPhase() == 6);
    std::ifstream written(mSettings.ConfigDir() + "/netplay_inboundrom");
    EXPECT_FALSE(written.good());
    host.Stop();
}

TEST_F(NetplayHostingServerTest, DeepLinkToAnUnknownSession) {
    QVUISetMode(kQVUIMode_Gaming);
    KQRegistryAppKey("Mobile", true, false).setBool("FirstRunComplete", true);
    SetPendingDeepLinkSessionId("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(GetDeepLinkUiState(), 0);
    Pass();
    EXPECT_EQ(GetDeepLinkUiState(), 4);
    EXPECT_EQ(GetState().screen, Screen::DeepLinkPrep);
    ASSERT_TRUE(PassUntil([] { return !HasPendingDeepLink(); }));
    EXPECT_EQ(GetState().screen, Screen::Error);
    EXPECT_EQ(GetState().session.errorText,
              "That game is no longer being hosted.  The host may have ended the session or restarted.");
    EXPECT_EQ(GetDeepLinkUiState(), 0);
    // Finished: a new id is not acted on.
    SetPendingDeepLinkSessionId("0123456789abcdef0123456789abcdef");
    Pass();
    EXPECT_EQ(GetDeepLinkUiState(), 0);
}

TEST_F(NetplayHostingServerTest, DeepLinkWaitsForTheFirstRunNickname) {
    QVUISetMode(kQVUIMode_Gaming);
    SetPendingDeepLinkSessionId("0123456789abcdef0123456789abcdef");
    Pass();
    Pass();
    EXPECT_EQ(GetDeepLinkUiState(), 1);
    EXPECT_EQ(GetState().screen, Screen::DeepLinkPrep);
    SubmitDeepLinkNickname("  Newcomer ");
    EXPECT_EQ(GetState().nickname, "Newcomer");
    Pass();
    EXPECT_EQ(GetDeepLinkUiState(), 4);
    CancelDeepLink();
    EXPECT_EQ(GetState().screen, Screen::None);
    EXPECT_FALSE(HasPendingDeepLink());
    // The look-up's answer is then an ordinary result: nothing shows an error.
    for (int i = 0; i < 100; ++i) {
        Pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_EQ(GetState().screen, Screen::None);
}

}  // namespace netplayui_server_test
