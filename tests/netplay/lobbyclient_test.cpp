// The lobby client: its bodies checked by python's json, its readers on hand-made replies, and
// all eight operations against qvlobby and canned python answers on 127.0.0.1.

#include <netplay/httpclient.h>
#include <netplay/lobbyclient.h>
#include <netplay/netplayprotocol.h>

#include "childprocess.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace QVNetplay;
using qvnetplaytest::ChildProcess;

namespace {

// Tests the lobby client in layers. The JSON writers and readers first work on plain strings, with
// python's json module reading the bodies back. LobbyClient then talks to a qvlobby child process
// and to a python server with canned answers. Its calls return a bool and leave the details in
// lastStatus and lastError, which the next call overwrites, so the tests read them straight away.
// The last test uses bare UDP sockets to check that the relay forwards by registered session and
// role, and that the reflector reports a sender's address.
const uint8* Bytes(const std::string& s) { return (const uint8*)s.data(); }

// Runs python over `input` with `script` and returns what it printed.
std::string Python(const std::string& script, const std::string& input) {
    // mkstemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/qvlobbyjsonXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), (ssize_t)input.size());
    close(fd);
    // The script stands between single quotes for the shell, so it must not contain one itself;
    // double quotes are fine. The input travels in a file, so its bytes are not subject to shell
    // quoting.
    const std::string command = std::string(QV_PYTHON3) + " -c '" + script + "' " + path;
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char chunk[512];
    size_t n;
    // If popen failed, the loop is skipped and the empty result makes the caller's comparison
    // fail.
    while (p && (n = fread(chunk, 1, sizeof chunk, p)) > 0)
        out.append(chunk, n);
    if (p)
        pclose(p);
    unlink(path);
    return out;
}

TEST(LobbyBodies, CreateBodyKeyOrderEscapesAndOptionalRelayFlag) {
    LobbyCreateRequest r;
    EXPECT_EQ(r.playerCount, 1);
    EXPECT_EQ(r.maxPlayers, 2);
    EXPECT_EQ(r.visibility, "public");
    r.cartName = "a/b\xC3";
    r.hostHandle = "q\"t\tx\x01\\";
    r.candidates = {"10.0.0.2:26100", "127.0.0.1:26100"};
    r.protocolVersion = -3;
    EXPECT_EQ(LobbyCreateBody(r),
              "{\"cartName\":\"a/b\xC3\",\"hostHandle\":\"q\\\"t\\tx\\u0001\\\\\",\"hostEndpoint\":\"\","
              "\"candidates\":\"10.0.0.2:26100;127.0.0.1:26100\",\"region\":\"\",\"playerCount\":1,"
              "\"maxPlayers\":2,\"protocolVersion\":-3,\"visibility\":\"public\",\"requiresCode\":false,"
              "\"cartArtHash\":\"\",\"kernelCRC32\":\"\",\"basicCRC32\":\"\",\"hardwareMode\":\"\","
              "\"videoStandard\":\"\",\"memoryMode\":\"\"}");
    // The flag is written just when it is true: the body above, with the default, stops after
    // memoryMode.
    r.wssRelayOnly = true;
    r.candidates.clear();
    const std::string body = LobbyCreateBody(r);
    EXPECT_NE(body.find("\"candidates\":\"\","), std::string::npos);
    // Twenty-one is the length of the expected tail, so this also pins the flag to the very end of
    // the body.
    EXPECT_EQ(body.substr(body.size() - 21), ",\"wssRelayOnly\":true}");
    // An empty state leaves the member out altogether instead of sending an empty string.
    EXPECT_EQ(LobbyHeartbeatBody("tk", 2, ""), "{\"token\":\"tk\",\"playerCount\":2}");
    EXPECT_EQ(LobbyHeartbeatBody("tk", 2, "playing"), "{\"token\":\"tk\",\"playerCount\":2,\"state\":\"playing\"}");
    EXPECT_EQ(LobbyPeerHintBody("j", "n", "a;b"), "{\"joinerHandle\":\"j\",\"sessionNonce\":\"n\",\"candidates\":\"a;b\"}");
}

TEST(LobbyBodies, PythonJsonReadsTheBodiesBack) {
    LobbyCreateRequest r;
    r.cartName = "Caf\xC3\xA9 \b\f\n\r\x1F/";
    r.hostHandle = "h\"\\";
    r.candidates = {"1.2.3.4:5"};
    r.requiresCode = true;
    r.wssRelayOnly = true;
    // Python's dict keeps the order in which keys were read, so the first printed line checks the
    // member order too.
    const std::string script =
        "import json,sys; d=json.loads(open(sys.argv[1],\"rb\").read()); "
        "print(\",\".join(d.keys())); print(json.dumps([d[\"cartName\"],d[\"hostHandle\"],d[\"requiresCode\"],"
        "d[\"wssRelayOnly\"],d[\"playerCount\"]]))";
    EXPECT_EQ(Python(script, LobbyCreateBody(r)),
              "cartName,hostHandle,hostEndpoint,candidates,region,playerCount,maxPlayers,protocolVersion,"
              "visibility,requiresCode,cartArtHash,kernelCRC32,basicCRC32,hardwareMode,videoStandard,memoryMode,"
              "wssRelayOnly\n"
              "[\"Caf\\u00e9 \\b\\f\\n\\r\\u001f/\", \"h\\\"\\\\\", true, true, 1]\n");
}

TEST(LobbyReaders, SessionLists) {
    // The count is the list's size after the call. On failure the entries read before the bad one
    // stay in the list, so it may be above 0 even when ok is false.
    struct Case {
        const char* body;
        bool ok;
        const char* error;
        size_t count;
    };
    // A bare null is an empty list, and an entry without members still counts. A known member of
    // the wrong type spoils its entry, while unknown ones are skipped whatever they hold, even a
    // brace inside a string. 4294967296 is 2 to the 32nd and is refused rather than wrapped to 0.
    const Case cases[] = {
        {" null ", true, "", 0},
        {"[]", true, "", 0},
        {"{}", false, "expected JSON array", 0},
        {"", false, "expected JSON array", 0},
        {"[{}]", true, "", 1},
        {"[{\"sessionId\":\"a\"},{\"sessionId\":\"b\"}", false, "unterminated array", 2},
        {"[{\"sessionId\":\"a\"} {\"sessionId\":\"b\"}]", false, "unterminated array", 1},
        {"[{\"sessionId\":\"a\"},{\"cartArtHash\":null}]", false, "malformed session entry", 1},
        {"[{\"sessionId\":\"a\"},7]", false, "malformed session entry", 1},
        {"[{\"playerCount\":4294967296}]", false, "malformed session entry", 0},
        {"[{\"playerCount\":\"2\"}]", false, "malformed session entry", 0},
        {"[{\"requiresCode\":1}]", false, "malformed session entry", 0},
        {"[{\"x\":null,\"y\":{\"z\":[1,\"}\"]},\"w\":[[]],\"v\":-1.5e3,\"sessionId\":\"ok\"}]", true, "", 1},
        {"[{\"sessionId\":\"\\x\"}]", false, "malformed session entry", 0},
        {"[{\"sessionId\":\"\\u00\"}]", false, "malformed session entry", 0},
        {"[{\"nested\":{\"open\":1}", false, "malformed session entry", 0},
    };
    for (const Case& c : cases) {
        // Three stale entries go in, so a count of 0 shows that the reader empties the list first.
        std::vector<LobbySession> out(3);
        std::string error;
        const std::string body = c.body;
        EXPECT_EQ(LobbyReadSessionList(Bytes(body), body.size(), out, error), c.ok) << c.body;
        EXPECT_EQ(error, c.error) << c.body;
        EXPECT_EQ(out.size(), c.count) << c.body;
    }
}

TEST(LobbyReaders, SessionFieldsAndStringEscapes) {
    const std::string body =
        "{ \"sessionId\" : \"id1\", \"cartName\":\"\\u00e9\\ud83d\\/\\\"\\\\\\b\\f\\n\\r\\t\", "
        "\"hostHandle\":\"raw\x01\tbytes\", \"playerCount\": -2, \"maxPlayers\":+4, \"protocolVersion\":7,"
        "\"requiresCode\":true, \"wssRelayOnly\":false, \"state\":\"waiting\", \"lobbySection\":\"x\","
        "\"createdAt\":\"c\",\"lastSeen\":\"l\",\"candidates\":\"a;b\"}";
    LobbySession s;
    std::string error;
    ASSERT_TRUE(LobbyReadSession(Bytes(body), body.size(), s, error)) << error;
    EXPECT_EQ(s.sessionId, "id1");
    EXPECT_EQ(s.cartName, "\xC3\xA9\xEF\xBF\xBD/\"\\\b\f\n\r\t");
    EXPECT_EQ(s.hostHandle, "raw\x01\tbytes");
    EXPECT_EQ(s.playerCount, -2);
    EXPECT_EQ(s.maxPlayers, 4);
    EXPECT_EQ(s.protocolVersion, 7);
    EXPECT_TRUE(s.requiresCode);
    EXPECT_EQ(s.state, "waiting");
    // The reply carries "x" for this member, but the reader leaves the field empty.
    EXPECT_EQ(s.lobbySection, "");
    EXPECT_EQ(s.candidates, "a;b");
}

TEST(LobbyReaders, CreateStatsHintsAndErrorTexts) {
    LobbyCreateResponse c;
    std::string error;
    std::string body = "{\"sessionId\":\"s\",\"token\":\"t\",\"ttlSeconds\":90,\"extra\":[1]}";
    EXPECT_TRUE(LobbyReadCreateReply(Bytes(body), body.size(), c, error));
    EXPECT_EQ(c.sessionId + c.token + std::to_string(c.ttlSeconds), "st90");
    LobbyCreateResponse empty;
    // Missing members are no error here; the fields just keep their defaults.
    body = " {} ";
    EXPECT_TRUE(LobbyReadCreateReply(Bytes(body), body.size(), empty, error));
    EXPECT_EQ(empty.sessionId, "");
    for (const char* bad : {"[]", "{\"token\":null}", "{\"ttlSeconds\":\"9\"}", "{\"sessionId\":\"s\""}) {
        // Without this, the text from the previous round would satisfy the check below.
        error.clear();
        body = bad;
        EXPECT_FALSE(LobbyReadCreateReply(Bytes(body), body.size(), c, error)) << bad;
        EXPECT_EQ(error, "malformed createResp") << bad;
    }

    LobbyStats st;
    body = "{\"sessions\":3,\"waiting\":2,\"playing\":1,\"hosts\":2,\"other\":null}";
    EXPECT_TRUE(LobbyReadStats(Bytes(body), body.size(), st, error));
    // The four counters become the digits of one number, 3212, so two swapped fields with
    // different values would show.
    EXPECT_EQ(st.sessions * 1000 + st.waiting * 100 + st.playing * 10 + st.hosts, 3212);
    body = "{\"sessions\":3,\"hosts\":\"2\"}";
    EXPECT_FALSE(LobbyReadStats(Bytes(body), body.size(), st, error));
    EXPECT_EQ(error, "malformed stats response");
    // The previous read left 2 here, so 0 shows that the stats are reset before a new body is
    // read.
    EXPECT_EQ(st.hosts, 0);
    body = "[]";
    EXPECT_FALSE(LobbyReadStats(Bytes(body), body.size(), st, error));
    // A body that is not an object gets its own text, different from that for a bad member inside
    // an object.
    EXPECT_EQ(error, "expected JSON object");

    std::vector<LobbySessionHint> hints;
    body = "{\"ok\":true,\"hints\":[{\"sessionNonce\":\"n1\",\"joinerHandle\":\"j\",\"candidates\":\"c\",\"ageMs\":5},"
           "{\"sessionNonce\":\"n2\",\"ageMs\":\"bad\",\"joinerHandle\":\"k\"},{\"sessionNonce\":\"n3\"}]}";
    LobbyReadHints(Bytes(body), body.size(), hints);
    ASSERT_EQ(hints.size(), 2u);  // the second stops the reading with what it had
    EXPECT_EQ(hints[0].sessionNonce + hints[0].joinerHandle + hints[0].candidates, "n1jc");
    EXPECT_EQ(hints[0].ageMs, 5);
    EXPECT_EQ(hints[1].sessionNonce, "n2");
    // In the text ageMs comes before joinerHandle, so reading stops before "k" is reached. What a
    // broken hint still holds depends on the order of its members.
    EXPECT_EQ(hints[1].joinerHandle, "");
    // An entry that is not an object also ends the reading, but adds nothing itself: "a" stays,
    // and "b" is not reached.
    body = "{\"hints\":[{\"sessionNonce\":\"a\"},3,{\"sessionNonce\":\"b\"}]}";
    LobbyReadHints(Bytes(body), body.size(), hints);
    EXPECT_EQ(hints.size(), 1u);
    body = "not json";
    // One hint is left from the call before, so an empty list proves that unreadable input clears
    // it as well.
    LobbyReadHints(Bytes(body), body.size(), hints);
    EXPECT_TRUE(hints.empty());

    HttpResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    // The skipped member holds a closing brace inside a string, so the reader must step over the
    // whole value properly to find "error" after it.
    body = "{\"skip\":{\"a\":\"}\"},\"error\":\"db down\"}";
    r.body.assign(body.begin(), body.end());
    EXPECT_EQ(FormatHttpError(r), "HTTP 500 Internal Server Error: db down");
    r.reason.clear();
    // An error member that is not a string is ignored, and with no reason phrase either, just the
    // status remains.
    body = "{\"error\":5}";
    r.body.assign(body.begin(), body.end());
    EXPECT_EQ(FormatHttpError(r), "HTTP 500");
    // An error set by the client itself wins, although status and body are still filled in.
    r.error = "recv hdr timeout";
    EXPECT_EQ(FormatHttpError(r), "recv hdr timeout");
}

TEST(LobbyUrls, HttpOnly) {
    LobbyEndpoint e;
    std::string error;
    EXPECT_TRUE(ParseLobbyUrl("http://127.0.0.1:8080", e, error));
    EXPECT_EQ(e.host + ":" + std::to_string(e.port), "127.0.0.1:8080");
    EXPECT_EQ(e.timeoutMs, 2000u);
    // The scheme is matched without regard to case, the path is not part of the host, and a
    // missing port means 80.
    EXPECT_TRUE(ParseLobbyUrl("HTTP://lobby.example/v1", e, error));
    EXPECT_EQ(e.host + ":" + std::to_string(e.port), "lobby.example:80");
    EXPECT_FALSE(ParseLobbyUrl("https://lobby.example:8443", e, error));
    EXPECT_EQ(error, "https lobbies are not supported");
    // Ports must lie within 1 to 65535 and consist of digits alone, so 0, 65536 and 8a are
    // refused.
    for (const char* bad : {"ftp://x", "http://", "http://x:0", "http://x:65536", "http://x:8a", "http://a b/"})
        EXPECT_FALSE(ParseLobbyUrl(bad, e, error)) << bad;
    // The failed parses left the endpoint alone: the host is still the one from the last good URL
    // and not "x".
    EXPECT_EQ(e.host, "lobby.example");
}

// qvlobby on loopback, for the client and the relay.
class LobbyServerTest : public testing::Test {
protected:
    // Port 0 lets the system choose both ports, so parallel test runs do not collide; the child
    // reports them and ReadLobbyPorts picks them up. The time limit ends a lobby whose test has
    // died. A failed ASSERT in here keeps the test body from running.
    void SetUp() override {
        mLobby = std::make_unique<ChildProcess>(std::vector<std::string>{
            qvnetplaytest::BuildToolPath("qvlobby"), "--http-port", "0", "--udp-port", "0", "--max-seconds", "120"});
        ASSERT_TRUE(mLobby->ReadLobbyPorts(mHttp, mUdp));
        LobbyEndpoint e;
        e.port = mHttp;
        mClient.SetEndpoint(e);
    }

    // googletest builds a new fixture for each test, so every test gets its own lobby with no
    // sessions left from another.
    std::unique_ptr<ChildProcess> mLobby;
    uint16 mHttp = 0, mUdp = 0;
    LobbyClient mClient;
};

TEST_F(LobbyServerTest, AllEightOperations) {
    LobbyCreateRequest req;
    req.cartName = "Star Raiders";
    // The tab and the quotes must survive the client's writer, the lobby's own storage and answer,
    // and the client's reader.
    req.hostHandle = "ann\t\"x\"";
    req.candidates = {"127.0.0.1:26100", "127.0.0.1:26101"};
    req.kernelCRC32 = "1234ABCD";
    LobbyCreateResponse created;
    ASSERT_TRUE(mClient.Create(req, created)) << mClient.lastError;
    EXPECT_EQ(mClient.lastStatus, 201);
    EXPECT_EQ(mClient.lastError, "");
    EXPECT_EQ(created.sessionId.size(), 32u);
    EXPECT_EQ(created.token.size(), 32u);
    EXPECT_EQ(created.ttlSeconds, 120);

    std::vector<LobbySession> list;
    ASSERT_TRUE(mClient.List(list)) << mClient.lastError;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].sessionId, created.sessionId);
    EXPECT_EQ(list[0].hostHandle, "ann\t\"x\"");
    EXPECT_EQ(list[0].candidates, "127.0.0.1:26100;127.0.0.1:26101");
    EXPECT_EQ(list[0].playerCount, 1);
    EXPECT_EQ(list[0].maxPlayers, 2);
    // The request did not set a version, so this checks its default after a full round trip.
    EXPECT_EQ(list[0].protocolVersion, (int)kProtocolVersion);
    EXPECT_EQ(list[0].visibility, "public");
    // The create body has no state member; the lobby itself starts a session as waiting.
    EXPECT_EQ(list[0].state, "waiting");
    EXPECT_EQ(list[0].kernelCRC32, "1234ABCD");
    EXPECT_FALSE(list[0].createdAt.empty());

    LobbySession one;
    ASSERT_TRUE(mClient.GetById(created.sessionId, one)) << mClient.lastError;
    EXPECT_EQ(one.cartName, "Star Raiders");

    // A joiner needs no token to leave a hint. The host collects it with its next heartbeat, which
    // does carry the token.
    ASSERT_TRUE(mClient.PostPeerHint(created.sessionId, "bob", "nonce-1", "127.0.0.1:27000"));
    std::vector<LobbySessionHint> hints;
    ASSERT_TRUE(mClient.HeartbeatWithHints(created.sessionId, created.token, 2, "playing", hints));
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].joinerHandle, "bob");
    EXPECT_EQ(hints[0].sessionNonce, "nonce-1");
    EXPECT_EQ(hints[0].candidates, "127.0.0.1:27000");
    EXPECT_GE(hints[0].ageMs, 0);
    // Hints are handed over once, so the second heartbeat finds none. The empty state changes
    // nothing in the lobby: the stats below still count the session as playing.
    ASSERT_TRUE(mClient.HeartbeatWithHints(created.sessionId, created.token, 2, "", hints));
    EXPECT_TRUE(hints.empty());
    EXPECT_TRUE(mClient.Heartbeat(created.sessionId, created.token, 2, ""));

    LobbyStats stats;
    ASSERT_TRUE(mClient.Stats(stats)) << mClient.lastError;
    EXPECT_EQ(stats.sessions, 1);
    EXPECT_EQ(stats.playing, 1);
    EXPECT_EQ(stats.waiting, 0);
    EXPECT_EQ(stats.hosts, 1);

    EXPECT_FALSE(mClient.Heartbeat(created.sessionId, "wrong", 2, ""));
    EXPECT_EQ(mClient.lastStatus, 403);
    // The last part comes from the error member of the lobby's JSON answer, joined to the status
    // line.
    EXPECT_EQ(mClient.lastError, "HTTP 403 Forbidden: invalid token");
    EXPECT_FALSE(mClient.Delete(created.sessionId, "wrong"));
    EXPECT_EQ(mClient.lastError, "HTTP 403 Forbidden: invalid token");

    ASSERT_TRUE(mClient.Delete(created.sessionId, created.token)) << mClient.lastError;
    EXPECT_EQ(mClient.lastStatus, 204);
    // Delete treats 404 as success, since the session is gone either way: it returns true with an
    // empty error, and lastStatus alone tells the difference. GetById below reports the same
    // status as a failure.
    EXPECT_TRUE(mClient.Delete(created.sessionId, created.token));
    EXPECT_EQ(mClient.lastStatus, 404);
    EXPECT_EQ(mClient.lastError, "");
    EXPECT_FALSE(mClient.GetById(created.sessionId, one));
    EXPECT_EQ(mClient.lastError, "HTTP 404 Not Found: session not found");
    EXPECT_TRUE(mClient.List(list));
    EXPECT_TRUE(list.empty());
}

TEST_F(LobbyServerTest, UnsafeIdsAndTokensSendNothing) {
    LobbySession s;
    // A stale name goes in to show that the output is cleared even when the id is refused.
    s.cartName = "stale";
    EXPECT_FALSE(mClient.GetById("", s));
    EXPECT_EQ(mClient.lastError, "empty sessionId");
    EXPECT_EQ(mClient.lastStatus, 0);
    EXPECT_EQ(s.cartName, "");
    // An impossible status, so the 0 checked below must have been written by the refused call
    // itself.
    mClient.lastStatus = 99;
    // The id becomes part of the request path, where a slash, a question mark, a percent escape or
    // a line break would change the request's meaning. The last one has harmless digits but is too
    // long.
    for (const char* id : {"../stats", "a b", "a\r\nX: y", "abc?x=1", "%2e%2e",
                           "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
        EXPECT_FALSE(mClient.GetById(id, s)) << id;
        EXPECT_EQ(mClient.lastError, "malformed sessionId") << id;
        EXPECT_EQ(mClient.lastStatus, 0) << id;
        EXPECT_FALSE(mClient.PostPeerHint(id, "j", "n", "c")) << id;
        EXPECT_FALSE(mClient.Delete(id, "t")) << id;
        EXPECT_EQ(mClient.lastError, "malformed sessionId") << id;
    }
    // The id abc_-1 is well formed, so these refusals are due to the token. Empty tokens, spaces,
    // control bytes, 0x7F and bytes beyond ASCII are rejected before anything is sent.
    for (const char* token : {"", "a b", "t\r\nX-Evil: 1", "t\x7F", "caf\xC3\xA9"}) {
        EXPECT_FALSE(mClient.Delete("abc_-1", token)) << token;
        EXPECT_EQ(mClient.lastError, "malformed token");
        EXPECT_FALSE(mClient.Heartbeat("abc_-1", token, 1, ""));
        EXPECT_EQ(mClient.lastError, "malformed token");
    }
    // The lobby saw none of it.
    LobbyStats stats;
    // An empty lobby and a working call also show that the refusals did not leave the client in a
    // broken state.
    ASSERT_TRUE(mClient.Stats(stats));
    EXPECT_EQ(stats.sessions, 0);
}

TEST(LobbyCanned, ServerErrorsAndUnreadableHeartbeats) {
    ChildProcess server({QV_PYTHON3, QVTestSourceDir(__FILE__) + "/http_canned.py"});
    const std::string line = server.ReadLine();
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    LobbyClient client;
    // The number starts after the five characters of "port ". The client keeps its default host.
    client.port = (uint16)std::stoi(line.substr(5));
    LobbySession s;
    EXPECT_FALSE(client.GetById("fail500", s));
    EXPECT_EQ(client.lastError, "HTTP 500 Internal Server Error: db down");
    EXPECT_EQ(client.lastStatus, 500);
    // Two stale hints go in, so the empty list below shows that they were cleared.
    std::vector<LobbySessionHint> hints(2);
    // For a heartbeat the status decides: a body that cannot be read costs the hints but not the
    // success, and leaves no error text.
    EXPECT_TRUE(client.HeartbeatWithHints("garbage", "tok", 1, "", hints)) << client.lastError;
    EXPECT_TRUE(hints.empty());
    EXPECT_EQ(client.lastError, "");
    std::vector<LobbySession> list(1);
    EXPECT_TRUE(client.List(list)) << client.lastError;
    EXPECT_TRUE(list.empty());
    LobbyStats stats;
    EXPECT_FALSE(client.Stats(stats));
    // This answer gives no usable error text, so the message ends after the reason phrase.
    EXPECT_EQ(client.lastError, "HTTP 404 Not Found");
}

// UDP helpers for the relay and reflector checks.
int LoopbackUdp(uint16& port) {
    // The port field stays 0, so bind picks a free port and getsockname tells which. The caller
    // owns the returned socket and has to close it.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, (sockaddr*)&a, &len);
    port = ntohs(a.sin_port);
    return s;
}

void SendTo(int s, uint16 port, const uint8* data, size_t length) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(s, data, length, 0, (sockaddr*)&a, sizeof a);
}

std::vector<uint8> Receive(int s, int ms) {
    // Waits at most ms milliseconds, so a check for silence takes that long, and 0 looks just at
    // what is already queued. The empty result stands for a timeout, an error and an empty
    // datagram alike.
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, ms) != 1)
        return {};
    uint8 buf[2048];
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    return n > 0 ? std::vector<uint8>(buf, buf + n) : std::vector<uint8>{};
}

TEST_F(LobbyServerTest, RelayForwardsOnlyBetweenTheTwoRegisteredAddressesAndTheReflectorAnswers) {
    LobbyCreateRequest req;
    req.hostHandle = "host";
    LobbyCreateResponse created;
    ASSERT_TRUE(mClient.Create(req, created));
    uint16 hostPort, joinerPort, strangerPort;
    const int host = LoopbackUdp(hostPort), joiner = LoopbackUdp(joinerPort), stranger = LoopbackUdp(strangerPort);

    NetRelayRegister reg;
    // The 32 hex digits the lobby gave out become the 16 raw bytes used in relay packets.
    ASSERT_TRUE(UuidHexToBytes16(created.sessionId.c_str(), reg.sessionId));
    uint8 packet[64];
    // Role 0 is the host and role 1 the joiner. The relay learns each one's address from the
    // datagram that registers it.
    reg.role = 0;
    size_t n = EncodeRelayRegister(reg, packet, sizeof packet);
    SendTo(host, mUdp, packet, n);
    reg.role = 1;
    n = EncodeRelayRegister(reg, packet, sizeof packet);
    SendTo(joiner, mUdp, packet, n);
    // A third sender cannot take over a role that was just registered.
    SendTo(stranger, mUdp, packet, n);

    NetRelayDataHeader header;
    memcpy(header.sessionId, reg.sessionId, 16);
    const uint8 inner[5] = {'Q', 'N', 'P', 'I', 9};
    uint8 frame[64];
    // The frames go out after the registrations on the same socket order, so they arrive after
    // them; resend a few times in case the first went out before the lobby read a registration.
    header.role = 1;
    size_t frameLength = EncodeRelayFrame(header, inner, sizeof inner, frame, sizeof frame);
    std::vector<uint8> got;
    // Stops at the first frame received, and after 20 tries of 100 ms, about two seconds, at the
    // latest.
    for (int attempt = 0; attempt < 20 && got.empty(); ++attempt) {
        SendTo(joiner, mUdp, frame, frameLength);
        got = Receive(host, 100);
    }
    // The relay passes the whole frame on, header included, so the receiver sees the sender's role
    // and not its own.
    EXPECT_EQ(got, std::vector<uint8>(frame, frame + frameLength));
    header.role = 0;
    frameLength = EncodeRelayFrame(header, inner, sizeof inner, frame, sizeof frame);
    // No resending here: the frame that got through above shows that both registrations have been
    // read.
    SendTo(host, mUdp, frame, frameLength);
    EXPECT_EQ(Receive(joiner, 2000), std::vector<uint8>(frame, frame + frameLength));
    // No waiting is needed: had the relay sent the stranger copies, they would be queued by now.
    EXPECT_TRUE(Receive(stranger, 0).empty());

    // Role 0 claimed by the stranger, a frame for an unknown session: nothing is forwarded.
    SendTo(stranger, mUdp, frame, frameLength);
    NetRelayDataHeader unknown = header;
    // Flipping one bit gives an id of the right form that no session has. The encoding below
    // overwrites the frame buffer, so the stranger's frame had to go out first.
    unknown.sessionId[0] ^= 1;
    const size_t unknownLength = EncodeRelayFrame(unknown, inner, sizeof inner, frame, sizeof frame);
    SendTo(host, mUdp, frame, unknownLength);
    // One wait covers both frames, since either of them would have ended up at the joiner.
    EXPECT_TRUE(Receive(joiner, 300).empty());

    // The reflector: the probe's nonce back with the sender's address.
    const uint8 probe[8] = {'Q', 'S', 'D', 'R', 1, 2, 3, 4};
    SendTo(stranger, mUdp, probe, sizeof probe);
    got = Receive(stranger, 2000);
    ASSERT_EQ(got.size(), 24u);
    EXPECT_EQ(std::vector<uint8>(got.begin(), got.begin() + 8), std::vector<uint8>(probe, probe + 8));
    EXPECT_EQ(got[8], 4);
    // The port comes high byte first: 27000 would be the bytes 105 and 120, as 105 * 256 + 120.
    EXPECT_EQ(got[10] * 256 + got[11], strangerPort);
    EXPECT_EQ(std::vector<uint8>(got.begin() + 12, got.begin() + 16), (std::vector<uint8>{127, 0, 0, 1}));

    // Once the session is withdrawn its relay forwards nothing.
    ASSERT_TRUE(mClient.Delete(created.sessionId, created.token));
    header.role = 1;
    frameLength = EncodeRelayFrame(header, inner, sizeof inner, frame, sizeof frame);
    // The joiner's frames did get through before, so silence at the host now comes from the
    // deleted session.
    SendTo(joiner, mUdp, frame, frameLength);
    EXPECT_TRUE(Receive(host, 300).empty());
    close(host);
    close(joiner);
    close(stranger);
}

}  // namespace
