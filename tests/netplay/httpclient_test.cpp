// The online-play HTTP client against canned answers of a python http.server on 127.0.0.1.

#include <netplay/httpclient.h>

#include "childprocess.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace QVNetplay;

namespace {

// One server process serves the whole suite, as starting Python for each test would be slow. The
// tests share its port and nothing else, so their order does not matter.
class HttpClientTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        sServer = new qvnetplaytest::ChildProcess(
            {QV_PYTHON3, QVTestSourceDir(__FILE__) + "/http_canned.py"});
        // Reading the line waits until the server has chosen its port, so no test can connect too
        // early. From "port 40123", for example, substr(5) leaves "40123".
        const std::string line = sServer->ReadLine();
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        sPort = (uint16)std::stoi(line.substr(5));
    }
    static void TearDownTestSuite() {
        delete sServer;
        sServer = nullptr;
    }

    // Failures are reported in the `error` field of the response, so callers check that and not a
    // return value.
    static HttpResponse Get(const char* path, uint32 timeoutMs = 3000) {
        HttpRequest r;
        r.method = "GET";
        r.host = "127.0.0.1";
        r.port = sPort;
        r.path = path;
        r.timeoutMs = timeoutMs;
        HttpResponse out;
        HttpRequestSync(r, out);
        return out;
    }
    static std::string Body(const HttpResponse& r) { return std::string(r.body.begin(), r.body.end()); }

    static inline qvnetplaytest::ChildProcess* sServer = nullptr;
    static inline uint16 sPort = 0;
};

TEST(HttpClientHead, LinesInOrderHostPortAndBodyHeadersOnlyWithABody) {
    HttpRequest r;
    r.method = "POST";
    r.host = "lobby.example";
    r.port = 80;
    r.path = "/v1/session";
    r.contentType = "application/json";
    r.extraHeader = "X-Session-Token: t";
    r.body = "{}";
    r.bodyLength = 2;
    // Port 80 is the default for HTTP and is left out of the Host line; 8080 below has to appear
    // there.
    EXPECT_EQ(BuildHttpRequestHead(r),
              "POST /v1/session HTTP/1.1\r\nHost: lobby.example\r\nUser-Agent: QuelvanSDL-netplay/1.0\r\n"
              "Accept: application/json\r\nConnection: close\r\nX-Session-Token: t\r\n"
              "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n");
    r.port = 8080;
    // The content type is still set, but without a body neither Content-Type nor Content-Length is
    // written. The empty extra header must not add a line either, since a blank line would end the
    // head early.
    r.body = nullptr;
    r.extraHeader = "";
    EXPECT_EQ(BuildHttpRequestHead(r),
              "POST /v1/session HTTP/1.1\r\nHost: lobby.example:8080\r\nUser-Agent: QuelvanSDL-netplay/1.0\r\n"
              "Accept: application/json\r\nConnection: close\r\n\r\n");
    r.body = "x";
    r.bodyLength = 0;  // an empty body is no body
    EXPECT_EQ(BuildHttpRequestHead(r).find("Content-"), std::string::npos);
}

TEST(HttpClientHead, StatusLineAndHeaderRules) {
    // An empty `error` means that parsing must succeed, and a length of -1 means that no usable
    // Content-Length was found.
    struct Case {
        const char* head;
        int status;
        const char* reason;
        const char* error;
        sint64 length;
        bool chunked;
        const char* type;
    };
    // Numbers are treated differently by place: an oversized status makes the line malformed,
    // while an oversized Content-Length is held at INT64_MAX and a negative one is passed on as it
    // is. Header names match in any case, but a space before the colon makes the name unknown. The
    // content type is lowercased and cut at the semicolon.
    const Case cases[] = {
        {"HTTP/1.1 204 No Content\r\n\r\n", 204, "No Content", "", -1, false, ""},
        {"HTTP/1.1 200\r\n\r\n", 200, "", "", -1, false, ""},
        {"HTTP/1.0 404 Not  Found\r\n\r\n", 404, "Not  Found", "", -1, false, ""},
        {"ICY 200 OK\r\n\r\n", 0, "", "malformed status line", -1, false, ""},
        {"HTTP/1.1\r\n\r\n", 0, "", "malformed status line", -1, false, ""},
        {"HTTP/", 0, "", "malformed status line", -1, false, ""},
        {"HTTP/1.1 99999999999 Big\r\n\r\n", 0, "", "malformed status line", -1, false, ""},
        {"HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\n", 200, "OK", "", 12, false, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length:\t -3\r\n\r\n", 200, "OK", "", -3, false, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length : 12\r\n\r\n", 200, "OK", "", -1, false, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", 200, "OK", "", INT64_MAX, false,
         ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n", 200, "OK", "", -1, true, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", 200, "OK", "", -1, false, ""},
        {"HTTP/1.1 200 OK\r\nCONTENT-TYPE:  Application/JSON ; charset=utf-8\r\n\r\n", 200, "OK", "", -1, false,
         "application/json"},
        {"HTTP/1.1 200 OK\r\nContent-Type:\r\n\r\n", 200, "OK", "", -1, false, ""},
    };
    for (const Case& c : cases) {
        HttpResponse r;
        HttpHeadInfo info;
        const bool ok = ParseHttpResponseHead(c.head, strlen(c.head), r, info);
        EXPECT_EQ(ok, !*c.error) << c.head;
        EXPECT_EQ(r.status, c.status) << c.head;
        EXPECT_EQ(r.reason, c.reason) << c.head;
        EXPECT_EQ(r.error, c.error) << c.head;
        EXPECT_EQ(info.contentLength, c.length) << c.head;
        EXPECT_EQ(info.chunked, c.chunked) << c.head;
        EXPECT_EQ(r.contentType, c.type) << c.head;
    }
}

TEST(HttpClientHead, PercentEncoding) {
    std::string out = "q=";
    // The escape \xC3 ends at the hyphen because that is no hex digit. The explicit \x00 is part
    // of the input, and sizeof - 1 drops only the terminator the compiler adds, so the result must
    // end in %00.
    const char text[] = "a b/\xC3-._~Z9\x00";
    UrlPercentEncode(text, sizeof text - 1, out);
    // The encoder appends, so the "q=" already in the string stays. A space becomes %20 and not a
    // plus sign.
    EXPECT_EQ(out, "q=a%20b%2F%C3-._~Z9%00");
}

TEST_F(HttpClientTest, TheServerSeesTheHeadAndBodyAsSent) {
    HttpRequest r;
    r.method = "POST";
    r.host = "127.0.0.1";
    r.port = sPort;
    r.path = "/echo";
    r.contentType = "application/json";
    r.extraHeader = "X-Session-Token: abc";
    // The request keeps only a pointer to the body, so this string has to live until the call
    // returns.
    const std::string body = "{\"k\":1}";
    r.body = body.data();
    r.bodyLength = body.size();
    HttpResponse out;
    HttpRequestSync(r, out);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.reason, "OK");
    EXPECT_EQ(out.contentType, "text/plain");
    // The server answers with the bytes it received, so this compares what went over the wire with
    // the head builder's output plus the body.
    EXPECT_EQ(Body(out), BuildHttpRequestHead(r) + body);
}

TEST_F(HttpClientTest, CannedAnswers) {
    struct Case {
        const char* path;
        uint32 timeoutMs;
        int status;
        const char* reason;
        const char* error;
        std::string body;
    };
    // An error does not wipe what was already read: "/capslength" times out but keeps its status
    // and "abc". When no valid head arrives, the status stays 0. The short timeouts belong to
    // answers that are expected to run into them or come close, which keeps the test quick.
    const Case cases[] = {
        {"/204", 3000, 204, "No Content", "", ""},
        {"/noreason", 3000, 200, "", "", "ok"},
        {"/emptyreason", 3000, 201, "", "", ""},
        {"/icy", 3000, 0, "", "malformed status line", ""},
        {"/chunked", 3000, 200, "OK", "chunked transfer-encoding not supported", ""},
        {"/capslength", 400, 200, "OK", "recv body timeout", "abc"},
        {"/spacedlength", 400, 200, "OK", "", "abc"},
        {"/justunder", 5000, 200, "OK", "", std::string(262143, 'y')},
        {"/hugehead", 5000, 0, "", "response too large", ""},
        {"/nolength", 3000, 200, "OK", "", "[1,2]"},
        {"/headonly", 3000, 200, "OK", "", ""},
        {"/close", 3000, 0, "", "connection closed before headers", ""},
        {"/silent", 300, 0, "", "recv hdr timeout", ""},
        // A byte every 200 ms: the five body bytes fit a 3 s deadline but not a 700 ms one,
        // although each byte comes well within 700 ms of the one before.
        {"/trickle", 3000, 200, "OK", "", "abcde"},
        {"/trickle", 700, 200, "OK", "recv body timeout", ""},
    };
    for (const Case& c : cases) {
        const HttpResponse r = Get(c.path, c.timeoutMs);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.reason, c.reason) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
        // How many bytes trickle in before the deadline depends on timing, so the body is not
        // compared in that one case. The path is compared as a std::string because == on two char
        // pointers would compare addresses.
        if (!(c.path == std::string("/trickle") && *c.error)) {
            EXPECT_EQ(Body(r), c.body) << c.path;
        }
    }
}

TEST_F(HttpClientTest, ExactlyTheLimitIsTooLarge) {
    const HttpResponse r = Get("/exact", 5000);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, "response too large");
    // The body read so far is kept, filled up to the limit. The limit itself is already too much;
    // one byte less, as in "/justunder", passes.
    EXPECT_EQ(r.body.size(), kHttpMaxBodyBytes);
}

TEST(HttpClientErrors, BadRequestAndRefusedConnection) {
    HttpRequest r;
    r.method = "GET";
    r.host = "127.0.0.1";
    // The path lacks its leading slash. The status is preset to 7 to show that a refused request
    // also clears what an earlier response left behind.
    r.path = "v1/sessions";
    HttpResponse out;
    out.status = 7;
    HttpRequestSync(r, out);
    EXPECT_EQ(out.error, "bad request");
    EXPECT_EQ(out.status, 0);
    r.path = "/";
    r.host = nullptr;
    HttpRequestSync(r, out);
    EXPECT_EQ(out.error, "bad request");

    // A port nobody listens on: loopback refuses at once, or the pending connect fails.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address asks for port 0, so bind picks a free port and getsockname tells which
    // one. Since the socket is bound but never listens, connections to it are refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, (sockaddr*)&a, sizeof a), 0);
    ASSERT_EQ(getsockname(s, (sockaddr*)&a, &len), 0);
    r.host = "127.0.0.1";
    r.port = ntohs(a.sin_port);
    r.timeoutMs = 1000;
    // The socket stays open during the request so that no other program can take the port and
    // start to listen on it.
    HttpRequestSync(r, out);
    close(s);
    EXPECT_TRUE(out.error == "connect() failed" || out.error == "connect failed (SO_ERROR)") << out.error;
}

}  // namespace
