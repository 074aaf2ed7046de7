// The online-play UDP transport on 127.0.0.1 only, with real sockets and a python sender.

#include <netplay/netplayprotocol.h>
#include <netplay/udptransport.h>

#include <core/configvar.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace QVNetplay;

namespace {

// Checks how the transport turns text into endpoints and back, moves datagrams between real
// loopback sockets, reports those cut short and drops some on request. The loopback-only setting
// is a global, so the fixture switches it on before each test and off again afterwards. Tests
// listen on port 0 to let the system pick a free port, then build the peer's address from
// BoundPort. Receiving does not block, so they either poll with RecvSoon or pause briefly before
// draining the socket.
class UdpTransportTest : public testing::Test {
protected:
    void SetUp() override { g_QVCVNetplayLoopbackOnly = true; }
    void TearDown() override { g_QVCVNetplayLoopbackOnly = false; }
};

// Goes through Resolve instead of filling a sockaddr by hand, so the result has the byte layout
// that the comparisons with a received address rely on.
Endpoint Loopback(uint16 port) {
    Endpoint e;
    EXPECT_TRUE(UdpTransport::Resolve(("127.0.0.1:" + std::to_string(port)).c_str(), e));
    return e;
}

// Format gets size bytes of a buffer filled with Z, and its return value must be the text length
// without the terminator: a size of 5 gives four characters.
std::string Text(const Endpoint& e, size_t size = 64) {
    std::vector<char> buf(size + 1, 'Z');
    const size_t n = e.Format(buf.data(), size);
    EXPECT_EQ(n, strlen(buf.data()));
    return buf.data();
}

// Receives one datagram, polling a bounded number of times.
int RecvSoon(UdpTransport& t, uint8* buf, size_t capacity, size_t& len, Endpoint& from) {
    // Only kRecvNothing is tried again, so an error ends the loop at once. With 500 tries 2 ms
    // apart, the wait lasts at least about a second before kRecvNothing is returned.
    int r = kRecvNothing;
    for (int i = 0; i < 500 && (r = t.RecvFrom(buf, capacity, len, from)) == kRecvNothing; ++i)
        usleep(2000);
    return r;
}

TEST_F(UdpTransportTest, ResolveRefusesBadTextAndLeavesTheOutputAlone) {
    // One character too many: the split test below accepts a host of 255, which fills a 256-byte
    // buffer together with its terminator.
    const std::string longHost = std::string(256, 'h') + ":26100";
    for (const char* text : {"127.0.0.1:0", "127.0.0.1:65536", ":26100", "127.0.0.1", "127.0.0.1:abc", "127.0.0.1:12x",
                             "127.0.0.1:", "127.0.0.1:-5", longHost.c_str()}) {
        // The endpoint is marked before each call, so a resolver that writes part of its result
        // before it finds the fault is caught by the length or the last address byte.
        Endpoint e;
        memset(e.address, 0x77, sizeof e.address);
        e.length = 99;
        EXPECT_FALSE(UdpTransport::Resolve(text, e)) << text;
        EXPECT_EQ(e.length, 99) << text;
        EXPECT_EQ(e.address[31], 0x77) << text;
    }
    Endpoint e;
    EXPECT_FALSE(UdpTransport::Resolve(nullptr, e));

    Endpoint a, b;
    // One endpoint starts full of 0x77 and the other does not. Equal bytes afterwards show that
    // Resolve also settles the part of the array beyond sockaddr_in, without which a whole-array
    // memcmp would be meaningless.
    memset(a.address, 0x77, sizeof a.address);
    ASSERT_TRUE(UdpTransport::Resolve("127.0.0.1:26100", a));
    ASSERT_TRUE(UdpTransport::Resolve("127.0.0.1:26100", b));
    EXPECT_EQ(a.length, sizeof(sockaddr_in));
    EXPECT_EQ(memcmp(a.address, b.address, sizeof a.address), 0);  // all 32 bytes
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(Text(a), "127.0.0.1:26100");
    ASSERT_TRUE(UdpTransport::Resolve("127.0.0.1:65535", b));
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(Endpoint{}.Equals(Endpoint{}));
}

TEST_F(UdpTransportTest, HostAndPortSplitAtTheLastColon) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16 port;
    };
    const std::string h255(255, 'h');
    const std::string host255 = h255 + ":1";
    // Taking the last colon lets the host contain colons itself, so ::1:26100 needs no brackets.
    // The port must lie in 1 to 65535 and its digits must reach the end of the text: 007 and a
    // leading space pass, while a trailing space, 0x50 or a number too large for 64 bits fail.
    for (const Case& c : {Case{"a:b:9000", true, "a:b", 9000}, Case{"::1:26100", true, "::1", 26100},
                          Case{"example.org:65535", true, "example.org", 65535}, Case{"h:1", true, "h", 1},
                          Case{"h:007", true, "h", 7}, Case{host255.c_str(), true, h255.c_str(), 1},
                          Case{"h:0", false, "", 0}, Case{"h:65536", false, "", 0}, Case{"h:99999999999999999999", false, "", 0},
                          Case{"h: 80", true, "h", 80}, Case{"h:80 ", false, "", 0}, Case{"h:0x50", false, "", 0},
                          Case{":80", false, "", 0}, Case{"h", false, "", 0}}) {
        // Both outputs start with known values because a refused text must leave them as they
        // were.
        char host[256] = "untouched";
        uint16 port = 4;
        EXPECT_EQ(SplitHostPort(c.text, host, port), c.ok) << c.text;
        EXPECT_STREQ(host, c.ok ? c.host : "untouched") << c.text;
        EXPECT_EQ(port, c.ok ? c.port : 4) << c.text;
    }
}

TEST_F(UdpTransportTest, FormatCutsToTheBuffer) {
    Endpoint empty;
    EXPECT_EQ(Text(empty), "<invalid>");
    EXPECT_EQ(Text(empty, 5), "<inv");
    // A size of 0 leaves no room even for a terminator, so nothing at all may be written.
    char one = 'Z';
    EXPECT_EQ(empty.Format(&one, 0), 0u);
    EXPECT_EQ(one, 'Z');

    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(26100);
    inet_pton(AF_INET, "10.0.0.2", &sin.sin_addr);
    Endpoint e;
    memcpy(e.address, &sin, sizeof sin);
    e.length = sizeof sin;
    EXPECT_EQ(Text(e), "10.0.0.2:26100");
    EXPECT_EQ(Text(e, 8), "10.0.0.");
    // One byte less than sockaddr_in, so the length must be checked before the address bytes are
    // read as one.
    e.length = 15;
    EXPECT_EQ(Text(e), "<invalid>");
}

TEST_F(UdpTransportTest, SendAndReceiveOnLoopback) {
    UdpTransport a, b;
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(a.BoundPort(), 0);
    uint8 buf[kMaxRelayDatagramSize];
    size_t len = 7;
    Endpoint from;
    // A closed transport reports an error, not an empty queue, and still resets len from 7 to 0.
    EXPECT_EQ(a.RecvFrom(buf, sizeof buf, len, from), kRecvError);  // closed
    EXPECT_EQ(len, 0u);
    EXPECT_FALSE(a.SendTo(buf, 4, Loopback(9)));

    ASSERT_TRUE(a.Listen(0));
    ASSERT_TRUE(b.Listen(0));
    EXPECT_TRUE(a.IsOpen());
    EXPECT_NE(a.BoundPort(), 0);
    EXPECT_NE(a.BoundPort(), b.BoundPort());
    // An empty queue is a normal result, unlike a null or zero-sized buffer; polling loops depend
    // on that difference.
    EXPECT_EQ(b.RecvFrom(buf, sizeof buf, len, from), kRecvNothing);
    EXPECT_EQ(b.RecvFrom(nullptr, sizeof buf, len, from), kRecvError);
    EXPECT_EQ(b.RecvFrom(buf, 0, len, from), kRecvError);

    const Endpoint toB = Loopback(b.BoundPort());
    // Had one of these reached b, it would arrive ahead of the message sent next, and the length
    // check there would fail.
    EXPECT_FALSE(a.SendTo(nullptr, 4, toB));
    EXPECT_FALSE(a.SendTo(buf, 0, toB));
    EXPECT_FALSE(a.SendTo(buf, 4, Endpoint{}));

    NetBye bye{};
    bye.reason = 401;
    const size_t n = EncodeBye(bye, buf, sizeof buf);
    ASSERT_TRUE(a.SendTo(buf, n, toB));
    uint8 in[kMaxRelayDatagramSize];
    ASSERT_EQ(RecvSoon(b, in, sizeof in, len, from), kRecvDatagram);
    ASSERT_EQ(len, n);
    NetBye got;
    ASSERT_EQ(DecodeBye(in, len, got), DecodeResult::Ok);
    EXPECT_EQ(got.reason, 401);
    // The sender's address as the system reports it equals the resolved one, byte for byte.
    const Endpoint fromA = Loopback(a.BoundPort());
    EXPECT_TRUE(from.Equals(fromA));
    EXPECT_EQ(memcmp(from.address, fromA.address, sizeof from.address), 0);
    EXPECT_FALSE(b.ConsumeTruncationFlag());

    // Re-listening and closing.
    const uint16 old = a.BoundPort();
    // Listen works on a transport that is already open, even when asked for the port it holds
    // itself.
    ASSERT_TRUE(a.Listen(old));
    EXPECT_EQ(a.BoundPort(), old);
    a.Close();
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(a.BoundPort(), 0);
    // Closing twice is allowed, and a transport closed on purpose does not count as failed.
    a.Close();
    EXPECT_FALSE(a.IsRelayOnly());
    EXPECT_FALSE(a.HasFailed());
    EXPECT_STREQ(a.FailureReason(), "");
}

TEST_F(UdpTransportTest, PythonSenderTruncationAndQueuedDatagrams) {
    UdpTransport t;
    ASSERT_TRUE(t.Listen(0));
    const std::string port = std::to_string(t.BoundPort());
    // Sends one datagram of 250 * 8 = 2000 bytes, then 70 of 1 to 70 bytes, each filled with its
    // own index, so that both length and content tell its place in the order.
    const std::string script = "import socket\n"
                               "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                               "s.sendto(bytes(range(250))*8,(\"127.0.0.1\"," + port + "))\n"
                               "for i in range(70): s.sendto(bytes([i])*(i+1),(\"127.0.0.1\"," + port + "))\n";
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c '" + script + "'"), 0);

    std::vector<uint8> buf(kMaxRelayDatagramSize);
    size_t len = 0;
    Endpoint from;
    ASSERT_EQ(RecvSoon(t, buf.data(), buf.size(), len, from), kRecvDatagram);
    // The 2000 bytes are cut to the buffer's size. The other 760 are gone: the next receive starts
    // with the next datagram.
    EXPECT_EQ(len, 1240u);
    EXPECT_EQ(buf[1239], 1239 % 250);
    // Reading the flag clears it, so the second call has to return false.
    EXPECT_TRUE(t.ConsumeTruncationFlag());
    EXPECT_FALSE(t.ConsumeTruncationFlag());
    // The system chose the script's port, so only the start of the text can be compared.
    EXPECT_EQ(Text(from).rfind("127.0.0.1:", 0), 0u);

    // The 70 datagrams wait in the socket and drain in order, whole.
    int count = 0;
    for (int r; (r = t.RecvFrom(buf.data(), buf.size(), len, from)) == kRecvDatagram;) {
        EXPECT_EQ(len, (size_t)count + 1);
        EXPECT_EQ(buf[0], count);
        ++count;
    }
    EXPECT_EQ(count, 70);
    EXPECT_FALSE(t.ConsumeTruncationFlag());

    // A datagram larger than any the sessions send arrives whole in a buffer large enough for it,
    // and cut short (flagged) in one that is not, in the order sent.
    const std::string large = "import socket\n"
                              "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                              "s.sendto(bytes(range(200))*20,(\"127.0.0.1\"," + port + "))\n"
                              "s.sendto(bytes(range(200))*15,(\"127.0.0.1\"," + port + "))\n";
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c '" + large + "'"), 0);
    std::vector<uint8> big(8192);
    ASSERT_EQ(RecvSoon(t, big.data(), big.size(), len, from), kRecvDatagram);
    EXPECT_EQ(len, 4000u);
    EXPECT_EQ(big[3999], 3999 % 200);
    EXPECT_FALSE(t.ConsumeTruncationFlag());
    // This buffer holds 1240 bytes, so the 3000-byte datagram is cut, although the 4000-byte one
    // before it arrived whole in 8192. The flag depends on the buffer passed in, not on a fixed
    // size.
    ASSERT_EQ(RecvSoon(t, buf.data(), buf.size(), len, from), kRecvDatagram);
    EXPECT_EQ(len, buf.size());
    EXPECT_EQ(buf[len - 1], (len - 1) % 200);
    EXPECT_TRUE(t.ConsumeTruncationFlag());
    EXPECT_EQ(t.RecvFrom(buf.data(), buf.size(), len, from), kRecvNothing);
}

// The drop decision of the test hook, as a model: xorshift32, dropped when the rate exceeds the
// low 24 bits as a fraction.
std::vector<bool> ModelDrops(float rate, uint32 seed, int n, uint32& state) {
    std::vector<bool> drops;
    // Zero would stay zero through every shift and xor, so a seed of 0 is replaced by 1.
    uint32 x = seed ? seed : 1;
    // Set before the early return, so that at rate 0 the expected state is simply the seed, such
    // as 9 in the cases below.
    state = x;
    if (rate <= 0.0f)
        return std::vector<bool>(n, false);  // the generator stands still
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The fraction is at least 0 and below 1, so a rate of 1 drops everything. Seed 1 first
        // gives x = 270369, a fraction of about 0.016, which a rate of 0.5 drops.
        drops.push_back(rate > (float)(x & 0xFFFFFF) / 16777216.0f);
    }
    state = x;
    return drops;
}

TEST_F(UdpTransportTest, TestDropRate) {
    UdpTransport a, b;
    ASSERT_TRUE(a.Listen(0));
    ASSERT_TRUE(b.Listen(0));
    const Endpoint toB = Loopback(b.BoundPort());
    uint8 buf[64] = {};
    size_t len;
    Endpoint from;

    struct Case {
        float rate;
        uint32 seed;
    };
    for (const Case& c : {Case{1.0f, 5}, Case{2.0f, 0}, Case{0.5f, 0}, Case{0.3f, 12345}, Case{0.0f, 9}, Case{-1.0f, 9}}) {
        SCOPED_TRACE(c.rate);
        a.SetTestDropRate(c.rate, c.seed);
        const float clamped = c.rate < 0 ? 0.0f : c.rate > 1 ? 1.0f : c.rate;
        uint32 state = 0;
        const std::vector<bool> drops = ModelDrops(clamped, c.seed, 40, state);
        for (int i = 0; i < 40; ++i) {
            buf[0] = (uint8)i;
            // A dropped datagram still counts as sent, so the caller cannot tell the loss from one
            // on the network.
            ASSERT_TRUE(a.SendTo(buf, 1, toB));
        }
        // Equal states show that the generator steps once for each send, whether dropped or not,
        // and not at all at rate 0.
        EXPECT_EQ(a.TestDropState(), state);
        // Every slot starts as dropped and is cleared when its index arrives in the first byte.
        // Draining b until it is empty also keeps this round's datagrams out of the next.
        std::vector<bool> got(40, true);
        usleep(20000);
        for (int r; (r = b.RecvFrom(buf, sizeof buf, len, from)) == kRecvDatagram;)
            got[buf[0]] = false;
        EXPECT_EQ(got, drops);
        if (clamped == 1.0f) {
            EXPECT_EQ(got, std::vector<bool>(40, true));
        }
    }
    // The setting survives Close and Listen.
    a.SetTestDropRate(1.0f, 3);
    a.Close();
    ASSERT_TRUE(a.Listen(0));
    ASSERT_TRUE(a.SendTo(buf, 1, toB));
    usleep(20000);
    EXPECT_EQ(b.RecvFrom(buf, sizeof buf, len, from), kRecvNothing);
}

TEST_F(UdpTransportTest, LocalAddresses) {
    char buf[32];
    memset(buf, 'Z', sizeof buf);
    EXPECT_FALSE(UdpTransport::DiscoverLocalIPv4(buf, 15));
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_FALSE(UdpTransport::DiscoverLocalIPv4(nullptr, 32));

    // The test setting: loopback only, so that nothing else is offered or probed.
    ASSERT_TRUE(UdpTransport::DiscoverLocalIPv4(buf, 16));
    EXPECT_STREQ(buf, "127.0.0.1");
    // The old entry must vanish: the look-up replaces the list's contents, while
    // AppendOfferableIPv4 below adds to them.
    std::vector<std::string> list = {"stale"};
    ASSERT_TRUE(UdpTransport::EnumerateLocalIPv4s(list));
    EXPECT_EQ(list, std::vector<std::string>{"127.0.0.1"});

    // What the look-ups keep of the system's addresses.
    std::vector<std::string> kept;
    for (const char* dotted : {"0.0.0.0", "127.0.0.1", "127.255.3.4", "169.254.10.1", "192.168.1.20", "10.0.0.2",
                               "192.168.1.20", "169.253.0.1", "128.0.0.1", "169.255.0.1", "10.0.0.2", "1.2.3.4"}) {
        in_addr a;
        ASSERT_EQ(inet_pton(AF_INET, dotted, &a), 1);
        AppendOfferableIPv4(kept, a.s_addr);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"192.168.1.20", "10.0.0.2", "169.253.0.1", "128.0.0.1", "169.255.0.1",
                                              "1.2.3.4"}));
}

}  // namespace
