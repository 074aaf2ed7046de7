// The lobby worker against qvlobby on a loopback address of the test's own (HTTP on any port,
// relay and reflector on UDP 8081) with a home gateway of python's on loopback, and against a
// python lobby that answers with errors and broken replies; and the wording of lobby failures.
#include "netplaytestsupport.h"
#include "../../../netplay/childprocess.h"

#include <frontend/ui/netplay/lobbyworker.h>
#include <netplay/nattraversal.h>
#include <core/configvar.h>
#include <netplay/udptransport.h>

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace netplayui_test {

using namespace QVNetplayUI;
using qvnetplaytest::ChildProcess;

// The table checks which rule wins when several could apply. A nickname complaint beats status
// 429, and a status such as 401 beats the transport text "recv() failed". With status 0 the error
// text alone decides, and an exact match matters: "recv() failed!" falls through to the generic
// "Lobby error:" wording.
TEST(NetplayFriendlyLobbyError, RulesInOrder) {
    struct Case {
        const char* error;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"HTTP 400 Bad Request: hostHandle too long", 400, "Nickname is required (1-24 characters)."},
        {"joinerHandle required", 429, "Nickname is required (1-24 characters)."},
        {"hostHandle: 1-24 chars", 0, "Nickname is required (1-24 characters)."},
        {"hostHandle", 500, "Lobby server error (HTTP 500) - try again later"},
        {"x: host limit reached", 429,
         "You're already hosting the maximum number of games \xE2\x80\x94 remove one of your hosted games and try "
         "again."},
        {"lobby full", 429, "Lobby is at capacity \xE2\x80\x94 try again in a few minutes."},
        {"", 429, "Lobby is rate-limiting - please wait a moment"},
        {"recv() failed", 401, "Lobby refused the request (auth)"},
        {"", 403, "Lobby refused the request (auth)"},
        {"", 409, "Lobby says this session is already registered"},
        {"", 404, "Lobby endpoint not found (server may have changed)"},
        {"anything", 503, "Lobby server error (HTTP 503) - try again later"},
        {"", 599, "Lobby server error (HTTP 599) - try again later"},
        {"", 418, "Lobby rejected the request (HTTP 418)"},
        {"", 0, "Could not reach lobby server"},
        {"", 302, "Could not reach lobby server"},
        {"recv() failed", 0, "Lobby server closed the connection unexpectedly"},
        {"send() failed", 0, "Lobby server closed the connection unexpectedly"},
        {"recv hdr timeout", 0, "Lobby server timed out"},
        {"recv body timeout", 0, "Lobby server timed out"},
        {"connection closed before headers", 0, "Lobby dropped the connection before replying"},
        {"malformed status line", 0, "Lobby returned data in an unexpected format"},
        {"chunked transfer-encoding not supported", 0, "Lobby returned data in an unexpected format"},
        {"response too large", 0, "Lobby returned data in an unexpected format"},
        {"getaddrinfo failed", 0, "Could not resolve lobby hostname (check DNS)"},
        {"no DNS", 0, "Could not resolve lobby hostname (check DNS)"},
        {"connect() failed", 0, "Could not connect to lobby (server down?)"},
        {"refused", 0, "Could not connect to lobby (server down?)"},
        {"recv() failed!", 0, "Lobby error: recv() failed!"},
        {"expected JSON array", 200, "Lobby error: expected JSON array"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FriendlyLobbyError(c.error, c.status), c.text) << c.error << " " << c.status;
}

// The learned address goes in front of a trailing loopback candidate, or at the end when there is
// none. A list that already holds it stays as it was, so running the step twice adds no duplicate.
TEST(NetplayLobbyWorkerCandidates, ReflexiveCandidateOrder) {
    const std::string s = "203.0.113.5:4000";
    struct Case {
        std::vector<std::string> before, after;
    };
    const Case cases[] = {
        {{}, {s}},
        {{"192.168.1.5:26100", "127.0.0.1:26100"}, {"192.168.1.5:26100", s, "127.0.0.1:26100"}},
        {{"192.168.1.5:26100"}, {"192.168.1.5:26100", s}},
        {{"127.0.0.1:1"}, {s, "127.0.0.1:1"}},
        {{s, "127.0.0.1:1"}, {s, "127.0.0.1:1"}},
    };
    for (const Case& c : cases) {
        // InsertReflexiveCandidate changes the list in place, so each case works on a copy of its
        // const row.
        std::vector<std::string> list = c.before;
        InsertReflexiveCandidate(list, s);
        EXPECT_EQ(list, c.after);
    }
}

// Collects results until `count` arrived or ten seconds passed.
std::vector<LobbyResult> Collect(LobbyWorker& worker, size_t count) {
    std::vector<LobbyResult> out;
    // On a timeout the list comes back shorter than asked, so callers check its size before
    // indexing. One Poll may deliver several results, so it can also be longer.
    for (int i = 0; i < 1000 && out.size() < count; ++i) {
        worker.Poll([&](LobbyResult& r) { out.push_back(std::move(r)); });
        if (out.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
}

// Reads the port a child process announces on its next output line: "port 40123" gives 40123. A
// line without that prefix gives 0, which callers treat as a failed start.
uint16 PortLine(ChildProcess& p) {
    const std::string line = p.ReadLine();
    return line.rfind("port ", 0) == 0 ? (uint16)std::stoi(line.substr(5)) : 0;
}

// Runs a script from the given folder with the test interpreter; the returned pointer owns the
// process.
std::unique_ptr<ChildProcess> Python(const char* dir, const char* script, std::vector<std::string> args) {
    std::vector<std::string> argv{QV_PYTHON3, std::string(dir) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv);
}

TEST(NetplayLobbyWorkerLife, PostsRefusedWhenStoppedAndStopRunsTheQueue) {
    LobbyWorker worker;
    LobbyRequest refused;
    // A worker that was never started takes no request, and the refused one must not be counted as
    // in flight.
    EXPECT_FALSE(worker.Post(refused, "x"));
    EXPECT_EQ(worker.InFlightCount(), 0u);

    // Three scripted replies for three requests. The server exits after the third, so its exit
    // code later shows that the whole queue was run.
    auto server = Python(QVTestSourceDir(__FILE__).c_str(), "lobby_answers.py", {"500:a", "500:b", "500:c"});
    const uint16 port = PortLine(*server);
    ASSERT_NE(port, 0);
    worker.Start();
    for (uint32 i = 0; i < 3; ++i) {
        LobbyRequest r;
        r.endpoint.host = "127.0.0.1";
        r.endpoint.port = port;
        r.tag = i;
        ASSERT_TRUE(worker.Post(r, "s"));
    }
    // The worker is already busy while the posts go in, so only a lower bound can be checked here.
    EXPECT_GE(worker.InFlightCount(), 1u);
    worker.Stop();
    // All three ran (the server ends after its last answer), and their results are gone.
    EXPECT_EQ(server->Wait(), 0);
    EXPECT_EQ(worker.InFlightCount(), 0u);
    // When this passes it takes the full ten seconds, because Collect keeps polling for a result
    // that must not come.
    EXPECT_TRUE(Collect(worker, 1).empty());
    EXPECT_FALSE(worker.Post(refused, "x"));
    EXPECT_EQ(worker.InFlightCount(), 0u);
    worker.Start();  // starts again
    // Only the acceptance of the post matters here; the result of this default request is never
    // collected.
    EXPECT_TRUE(worker.Post(refused, "x"));
    worker.Stop();
}

TEST(NetplayLobbyWorkerLife, ErrorsAndBrokenAnswersBecomeFriendlyTexts) {
    // Each pair holds the reply the server is told to give and the text the user should see for
    // it. Request i has to meet reply i, so the requests must reach the server in the order they
    // were posted.
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"401:no", "Lobby refused the request (auth)"},
        {"403:invalid token", "Lobby refused the request (auth)"},
        {"404:gone", "Lobby endpoint not found (server may have changed)"},
        {"409:dup", "Lobby says this session is already registered"},
        {"429:host limit reached",
         "You're already hosting the maximum number of games \xE2\x80\x94 remove one of your hosted games and try "
         "again."},
        {"429:lobby full", "Lobby is at capacity \xE2\x80\x94 try again in a few minutes."},
        {"429:slow down", "Lobby is rate-limiting - please wait a moment"},
        {"500:boom", "Lobby server error (HTTP 500) - try again later"},
        {"503:later", "Lobby server error (HTTP 503) - try again later"},
        {"400:hostHandle too long", "Nickname is required (1-24 characters)."},
        {"raw-garbage", "Lobby returned data in an unexpected format"},
        {"raw-chunked", "Lobby returned data in an unexpected format"},
        {"raw-close", "Lobby dropped the connection before replying"},
        {"raw-badjson", "Lobby error: expected JSON array"},
    };
    std::vector<std::string> args;
    for (const auto& a : answers)
        args.push_back(a.first);
    auto server = Python(QVTestSourceDir(__FILE__).c_str(), "lobby_answers.py", args);
    const uint16 port = PortLine(*server);
    ASSERT_NE(port, 0);
    LobbyWorker worker;
    worker.Start();
    // The request kinds take turns, so error handling is exercised on each of them and not just on
    // listing.
    const LobbyRequestKind kinds[] = {LobbyRequestKind::List, LobbyRequestKind::Create, LobbyRequestKind::Heartbeat,
                                      LobbyRequestKind::Delete, LobbyRequestKind::Stats, LobbyRequestKind::GetById,
                                      LobbyRequestKind::PeerHint};
    for (size_t i = 0; i < answers.size(); ++i) {
        LobbyRequest r;
        // The last reply is valid HTTP with an unsuitable body, and "expected JSON array" is an
        // error about a list. With 14 answers the rotation would give index 13 the kind 13 % 7 =
        // 6, PeerHint, so List is forced.
        r.kind = i + 1 == answers.size() ? LobbyRequestKind::List : kinds[i % 7];
        r.endpoint.host = "127.0.0.1";
        r.endpoint.port = port;
        r.sessionId = "abc";
        r.token = "tok";
        r.tag = (uint32)i;
        // The offset of 100 keeps the generation different from the tag, so swapping the two
        // fields would be noticed.
        r.generation = 100 + (uint32)i;
        r.create.hostEndpoint = "no-port-here";  // a Create without a port: no mapping, no probe
        ASSERT_TRUE(worker.Post(r, "sect"));
    }
    const std::vector<LobbyResult> results = Collect(worker, answers.size());
    ASSERT_EQ(results.size(), answers.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const LobbyResult& r = results[i];
        // Results must arrive in posting order, since the index is used to find the expected text
        // as well.
        EXPECT_EQ(r.tag, i);
        EXPECT_EQ(r.generation, 100 + i);
        EXPECT_EQ(r.section, "sect");
        EXPECT_FALSE(r.ok) << answers[i].first;
        EXPECT_EQ(FriendlyLobbyError(r.error, r.httpStatus), answers[i].second) << answers[i].first << ": " << r.error;
    }
    EXPECT_EQ(results[0].httpStatus, 401);
    // Index 12 is "raw-close": the connection ends before any status line, so the status stays 0
    // and the wording comes from the error text.
    EXPECT_EQ(results[12].httpStatus, 0);
    EXPECT_EQ(worker.InFlightCount(), 0u);
    worker.Stop();
}

// qvlobby on 127.0.x.y with its reflector on UDP 8081, a gateway that maps by PCP, and local
// addresses reported as loopback only.
class NetplayLobbyWorkerServerTest : public testing::Test {
protected:
    void SetUp() override {
        // A process-wide setting, so TearDown has to put it back for the tests that follow.
        g_QVCVNetplayLoopbackOnly = true;
        const unsigned pid = (unsigned)getpid();
        // The reflector's UDP port is fixed, so test processes running side by side need different
        // addresses. Process id 12345 gives 1 + 95 and 2 + 49, that is 127.0.96.51. The octets
        // stay within 1-250 and 2-251, and addresses repeat only for ids a multiple of 62500
        // apart.
        mAddress = "127.0." + std::to_string(1 + pid % 250) + "." + std::to_string(2 + (pid / 250) % 250);
        // HTTP port 0 lets the system choose a free port, which is read back from the lobby's
        // output below.
        mLobby = std::make_unique<ChildProcess>(std::vector<std::string>{
            qvnetplaytest::BuildToolPath("qvlobby"), "--bind", mAddress, "--http-port", "0", "--udp-port", "8081",
            "--max-seconds", "120"});
        uint16 udp = 0;
        ASSERT_TRUE(mLobby->ReadLobbyPorts(mHttp, udp));
        ASSERT_EQ(udp, 8081);
        mWorker.Start();
    }
    void TearDown() override {
        // The worker stops first, so none of its requests is still running when the gateway and
        // the loopback setting are reset.
        mWorker.Stop();
        QVNetplay::SetNatTestGateway(0, 0);
        g_QVCVNetplayLoopbackOnly = false;
    }
    // Must be called before the request that needs a mapping is posted. A failed assertion here
    // leaves only this helper, not the calling test, and the gateway is then not set.
    void StartGateway(const char* mode) {
        mGateway = Python((QVTestSourceDir(__FILE__) + "/../../../netplay").c_str(), "nat_gateway.py", {mode});
        const uint16 port = PortLine(*mGateway);
        ASSERT_NE(port, 0);
        // The address is passed in network byte order, the port as the plain number that was read.
        QVNetplay::SetNatTestGateway(htonl(INADDR_LOOPBACK), port);
    }
    // Whether the gateway printed a line holding `text` (among its next lines).
    bool GatewaySaw(const std::string& text) {
        // Lines read here are used up, so a later search for the same text needs a new line from
        // the gateway.
        for (int i = 0; i < 12; ++i) {
            const std::string line = mGateway->ReadLine(5000);
            if (line.empty())
                return false;
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    LobbyRequest Request(LobbyRequestKind kind) {
        LobbyRequest r;
        r.kind = kind;
        r.endpoint.host = mAddress;
        r.endpoint.port = mHttp;
        return r;
    }
    // Runs one request to its end. No other result may be outstanding, or that one would be
    // returned instead. A timeout records a failure and yields a default result, as a fatal
    // assertion cannot be used in a function that returns a value.
    LobbyResult RunOne(const LobbyRequest& r) {
        EXPECT_TRUE(mWorker.Post(r, "official"));
        std::vector<LobbyResult> results = Collect(mWorker, 1);
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? LobbyResult() : std::move(results[0]);
    }

    std::string mAddress;
    uint16 mHttp = 0;
    // Declared before the worker and so destroyed after it.
    std::unique_ptr<ChildProcess> mLobby, mGateway;
    LobbyWorker mWorker;
    ScopedNetplaySettings mSettings;
};

// Follows one session from registration to deletion. The steps build on each other: the hint is
// delivered by the heartbeat, the heartbeat's state shows in the statistics, and the refused
// deletion must leave the session there for the real one.
TEST_F(NetplayLobbyWorkerServerTest, EveryRequestKindWithMappingAndReflector) {
    StartGateway("pcp");
    // The reflector's answer is expected to carry this same port, so the probe has to leave from
    // it.
    const uint16 local = qvnetplaytest::FreeUdpPort();
    const std::string port = std::to_string(local);
    LobbyRequest create = Request(LobbyRequestKind::Create);
    create.create.cartName = "Star Raiders";
    create.create.hostHandle = "ann";
    create.create.hostEndpoint = "192.168.1.5:" + port;
    create.create.candidates = {"192.168.1.5:" + port, "127.0.0.2:" + port};
    create.tag = 7;
    const LobbyResult created = RunOne(create);
    ASSERT_TRUE(created.ok) << created.error;
    EXPECT_EQ(created.tag, 7u);
    EXPECT_EQ(created.httpStatus, 201);
    EXPECT_EQ(created.mappingProtocol, "PCP");
    EXPECT_EQ(created.mappingExternalAddress, "198.51.100.9");
    EXPECT_NE(created.mappingExternalPort, 0);
    EXPECT_EQ(created.mappingInternalPort, local);
    EXPECT_EQ(created.create.sessionId.size(), 32u);
    const std::string mapped = "198.51.100.9:" + std::to_string(created.mappingExternalPort);
    // The gateway was asked for 7200 seconds.
    EXPECT_TRUE(GatewaySaw("lifetime=7200 port=" + port));

    // Reading the session back shows the candidates and host endpoint as the lobby stored them.
    LobbyRequest get = Request(LobbyRequestKind::GetById);
    get.sessionId = created.create.sessionId;
    const LobbyResult one = RunOne(get);
    ASSERT_TRUE(one.ok) << one.error;
    ASSERT_EQ(one.sessions.size(), 1u);
    // Mapped first, the reflector's answer before the trailing loopback candidate and made the
    // host endpoint.
    const std::string srflx = "127.0.0.1:" + port;
    EXPECT_EQ(one.sessions[0].candidates, mapped + ";192.168.1.5:" + port + ";" + srflx + ";127.0.0.2:" + port);
    EXPECT_EQ(one.sessions[0].hostEndpoint, srflx);

    // A hint reuses general request fields: stateText carries the joiner's name, token the session
    // nonce, and the first entry of create.candidates the joiner's address. The heartbeat below
    // returns all three.
    LobbyRequest hint = Request(LobbyRequestKind::PeerHint);
    hint.sessionId = created.create.sessionId;
    hint.stateText = "bob";
    hint.token = "nonce-1";
    hint.create.candidates = {"127.0.0.1:27000", "unused"};
    EXPECT_TRUE(RunOne(hint).ok);

    LobbyRequest beat = Request(LobbyRequestKind::Heartbeat);
    beat.sessionId = created.create.sessionId;
    // The token issued at registration is what authorises the host's heartbeat and deletion.
    beat.token = created.create.token;
    beat.playerCount = 2;
    beat.stateText = "playing";
    const LobbyResult beaten = RunOne(beat);
    ASSERT_TRUE(beaten.ok) << beaten.error;
    ASSERT_EQ(beaten.hints.size(), 1u);
    EXPECT_EQ(beaten.hints[0].joinerHandle, "bob");
    EXPECT_EQ(beaten.hints[0].sessionNonce, "nonce-1");
    EXPECT_EQ(beaten.hints[0].candidates, "127.0.0.1:27000");

    const LobbyResult listed = RunOne(Request(LobbyRequestKind::List));
    ASSERT_TRUE(listed.ok) << listed.error;
    ASSERT_EQ(listed.sessions.size(), 1u);
    EXPECT_EQ(listed.sessions[0].cartName, "Star Raiders");
    EXPECT_EQ(listed.section, "official");

    const LobbyResult stats = RunOne(Request(LobbyRequestKind::Stats));
    ASSERT_TRUE(stats.ok) << stats.error;
    EXPECT_EQ(stats.stats.sessions, 1);
    EXPECT_EQ(stats.stats.playing, 1);

    LobbyRequest refresh = Request(LobbyRequestKind::RefreshPortMapping);
    // No lease time is set, and the gateway is still asked for 7200 seconds.
    refresh.mappingPort = local;
    const LobbyResult renewed = RunOne(refresh);
    ASSERT_TRUE(renewed.ok) << renewed.error;
    EXPECT_EQ(renewed.mappingProtocol, "PCP");
    EXPECT_EQ(renewed.mappingInternalPort, local);
    // This value depends on the order of the requests: another one placed before the refresh could
    // change it.
    EXPECT_EQ(renewed.httpStatus, 200);  // left by the statistics request before it
    EXPECT_TRUE(GatewaySaw("lifetime=7200 port=" + port));

    LobbyRequest wrong = Request(LobbyRequestKind::Delete);
    wrong.sessionId = created.create.sessionId;
    wrong.token = "wrong";
    const LobbyResult refused = RunOne(wrong);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.httpStatus, 403);
    EXPECT_EQ(FriendlyLobbyError(refused.error, refused.httpStatus), "Lobby refused the request (auth)");
    LobbyRequest del = Request(LobbyRequestKind::Delete);
    del.sessionId = created.create.sessionId;
    del.token = created.create.token;
    EXPECT_TRUE(RunOne(del).ok);
    // The empty list confirms that the deletion took effect and was not merely acknowledged.
    const LobbyResult empty = RunOne(Request(LobbyRequestKind::List));
    EXPECT_TRUE(empty.ok && empty.sessions.empty());
}

TEST_F(NetplayLobbyWorkerServerTest, WithoutGatewayTheReflectorAnswerAlreadyListedLeadsTheEndpoint) {
    // This gateway never grants a mapping, and registration must succeed all the same.
    StartGateway("silent");
    const uint16 local = qvnetplaytest::FreeUdpPort();
    const std::string port = std::to_string(local);
    LobbyRequest create = Request(LobbyRequestKind::Create);
    create.create.cartName = "Game";
    create.create.hostHandle = "ann";
    create.create.hostEndpoint = "10.0.0.2:" + port;
    // The first candidate already equals the address the reflector will report, so the list keeps
    // its order while the host endpoint still changes to that address.
    create.create.candidates = {"127.0.0.1:" + port, "10.0.0.2:" + port};
    const LobbyResult created = RunOne(create);
    ASSERT_TRUE(created.ok) << created.error;
    EXPECT_EQ(created.mappingProtocol, "");
    LobbyRequest get = Request(LobbyRequestKind::GetById);
    get.sessionId = created.create.sessionId;
    const LobbyResult one = RunOne(get);
    ASSERT_EQ(one.sessions.size(), 1u);
    EXPECT_EQ(one.sessions[0].candidates, "127.0.0.1:" + port + ";10.0.0.2:" + port);  // not added twice
    EXPECT_EQ(one.sessions[0].hostEndpoint, "127.0.0.1:" + port);

    LobbyRequest refresh = Request(LobbyRequestKind::RefreshPortMapping);
    refresh.mappingPort = local;
    refresh.mappingLeaseSeconds = 600;
    const LobbyResult failed = RunOne(refresh);
    // Unlike a registration, a refresh has nothing to offer without a mapping, so it reports
    // failure with an error text.
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.empty());
    // The explicit 600 seconds reach the gateway even though it stays silent; earlier lines that
    // do not match are skipped.
    EXPECT_TRUE(GatewaySaw("lifetime=600 port=" + port));

    // No port in the host endpoint: straight to the registration.
    create.create.hostEndpoint = "hostonly";
    create.create.candidates = {"10.0.0.2:1"};
    const LobbyResult plain = RunOne(create);
    ASSERT_TRUE(plain.ok) << plain.error;
    get.sessionId = plain.create.sessionId;
    const LobbyResult two = RunOne(get);
    ASSERT_EQ(two.sessions.size(), 1u);
    // Neither a mapping nor a reflector address is added, so the endpoint and the candidates come
    // back exactly as given.
    EXPECT_EQ(two.sessions[0].hostEndpoint, "hostonly");
    EXPECT_EQ(two.sessions[0].candidates, "10.0.0.2:1");
}

}  // namespace netplayui_test
