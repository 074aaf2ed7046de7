// NAT traversal on 127.0.0.1: the reflector probe against qvlobby's reflector and a python one
// that answers badly, port mapping against a python gateway built from the PCP and NAT-PMP
// layouts, and the default route read from texts python writes.

#include <netplay/nattraversal.h>
#include <netplay/udptransport.h>

#include "childprocess.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace QVNetplay;
using qvnetplaytest::ChildProcess;

namespace nattraversal_test {

uint16 PortOf(ChildProcess& p) {
    const std::string line = p.ReadLine();
    EXPECT_EQ(line.rfind("port ", 0), 0u) << line;
    return line.size() > 5 ? (uint16)std::stoi(line.substr(5)) : 0;
}

// Lines the helper printed within `ms` of quiet.
std::vector<std::string> Lines(ChildProcess& p, int ms = 300) {
    std::vector<std::string> lines;
    for (;;) {
        std::string l = p.ReadLine(ms);
        if (l.empty())
            return lines;
        lines.push_back(l);
    }
}

std::unique_ptr<ChildProcess> StartHelper(const char* script, const char* mode) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{QV_PYTHON3, QVTestSourceDir(__FILE__) + "/" + script, mode});
}

TEST(ReflectorProbe, AgainstQvlobby) {
    ChildProcess lobby({qvnetplaytest::BuildToolPath("qvlobby"), "--http-port", "0", "--udp-port", "0",
                        "--max-seconds", "60"});
    uint16 http = 0, udp = 0;
    ASSERT_TRUE(lobby.ReadLobbyPorts(http, udp));
    const uint16 local = qvnetplaytest::FreeUdpPort();
    std::string endpoint, error = "stale";
    ASSERT_TRUE(ReflectorProbe().Run("127.0.0.1", udp, local, 1500, endpoint, error)) << error;
    EXPECT_EQ(endpoint, "127.0.0.1:" + std::to_string(local));
    EXPECT_EQ(error, "");
    EXPECT_EQ(DiscoverReflexiveEndpoint("127.0.0.1", udp, local, 1500), endpoint);
}

// A session's port is its own: another transport cannot listen on it (two sockets on one port
// would each get some senders' datagrams), while the reflector probe still sends from it, and
// what other senders send there still reaches the session.
TEST(ReflectorProbe, SharesTheSessionsPortWhichNoOtherTransportGets) {
    ChildProcess lobby({qvnetplaytest::BuildToolPath("qvlobby"), "--http-port", "0", "--udp-port", "0",
                        "--max-seconds", "60"});
    uint16 http = 0, udp = 0;
    ASSERT_TRUE(lobby.ReadLobbyPorts(http, udp));
    UdpTransport session;
    ASSERT_TRUE(session.Listen(0));
    const uint16 port = session.BoundPort();
    UdpTransport other;
    EXPECT_FALSE(other.Listen(port));
    std::string endpoint, error;
    ASSERT_TRUE(ReflectorProbe().Run("127.0.0.1", udp, port, 1500, endpoint, error)) << error;
    EXPECT_EQ(endpoint, "127.0.0.1:" + std::to_string(port));

    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ASSERT_EQ(sendto(sender, "ping", 4, 0, (const sockaddr*)&to, sizeof to), 4);
    close(sender);
    uint8 in[64];
    size_t len = 0;
    Endpoint from;
    int got = kRecvNothing;
    for (int i = 0; i < 100 && got == kRecvNothing; ++i) {
        got = session.RecvFrom(in, sizeof in, len, from);
        if (got == kRecvNothing)
            usleep(10000);
    }
    ASSERT_EQ(got, kRecvDatagram);
    EXPECT_EQ(std::string((const char*)in, len), "ping");
}

TEST(ReflectorProbe, ShortForeignAndWrongMagicRepliesAreIgnored) {
    auto reflector = StartHelper("reflector.py", "tricky");
    const uint16 port = PortOf(*reflector);
    std::string endpoint, error;
    ASSERT_TRUE(ReflectorProbe().Run("127.0.0.1", port, 0, 1500, endpoint, error)) << error;
    EXPECT_EQ(endpoint, "203.0.113.7:40000");
}

TEST(ReflectorProbe, FamilySixEndsEachAttemptAndSilenceTimesOut) {
    struct Case {
        const char* mode;
        uint32 timeoutMs;
        size_t probes;
    };
    // Family 6 ends each attempt early: three probes well inside 3 s. Silence: 1500 ms is three
    // attempts of 500 ms, 500 ms a single attempt.
    const Case cases[] = {{"family6", 3000, 3}, {"silent", 1500, 3}, {"silent", 500, 1}};
    for (const Case& c : cases) {
        auto reflector = StartHelper("reflector.py", c.mode);
        const uint16 port = PortOf(*reflector);
        std::string endpoint = "stale", error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ReflectorProbe().Run("127.0.0.1", port, 0, c.timeoutMs, endpoint, error)) << c.mode;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(error, "reflector timeout") << c.mode;
        EXPECT_EQ(endpoint, "");
        EXPECT_EQ(Lines(*reflector).size(), c.probes) << c.mode;
        if (c.mode == std::string("family6")) {
            EXPECT_LT(ms, 2500) << "family 6 replies must end the attempts early";
        }
    }
}

TEST(ReflectorProbe, BadArgumentsAndReplyReader) {
    std::string endpoint, error;
    EXPECT_FALSE(ReflectorProbe().Run("", 1, 0, 100, endpoint, error));
    EXPECT_EQ(error, "bad args");
    EXPECT_FALSE(ReflectorProbe().Run("127.0.0.1", 0, 0, 100, endpoint, error));
    EXPECT_EQ(error, "bad args");
    EXPECT_FALSE(ReflectorProbe().Run("127.0.0.1", 9, 0, 0, endpoint, error));
    EXPECT_EQ(error, "bad args");

    uint8 reply[24] = {'Q', 'S', 'D', 'R', 0x78, 0x56, 0x34, 0x12, 4, 0, 0x9C, 0x40, 10, 1, 2, 3};
    EXPECT_EQ(ReadReflectorReply(reply, 24, 0x12345678, endpoint), ReflectorReplyKind::Endpoint);
    EXPECT_EQ(endpoint, "10.1.2.3:40000");
    EXPECT_EQ(ReadReflectorReply(reply, 23, 0x12345678, endpoint), ReflectorReplyKind::Ignored);
    EXPECT_EQ(ReadReflectorReply(reply, 24, 0x12345679, endpoint), ReflectorReplyKind::Ignored);
    reply[8] = 6;
    EXPECT_EQ(ReadReflectorReply(reply, 24, 0x12345678, endpoint), ReflectorReplyKind::OtherFamily);
}

class PortMappingTest : public testing::Test {
protected:
    void Start(const char* mode) {
        mGateway = StartHelper("nat_gateway.py", mode);
        SetNatTestGateway(htonl(INADDR_LOOPBACK), PortOf(*mGateway));
    }
    void TearDown() override { SetNatTestGateway(0, 0); }

    std::unique_ptr<ChildProcess> mGateway;
};

TEST_F(PortMappingTest, PcpMapsAndTheReleaseCarriesTheSameNonce) {
    Start("pcp");
    PortMapping m;
    std::string error = "stale";
    ASSERT_TRUE(RequestUdpPortMapping(26100, 3600, m, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(m.protocol, "PCP");
    EXPECT_EQ(m.externalAddress, "198.51.100.9");
    EXPECT_EQ(m.externalPort, 40000);
    EXPECT_EQ(m.lifetimeSeconds, 7200u);
    EXPECT_EQ(m.internalPort, 26100);
    ReleaseUdpPortMapping(m);
    const std::vector<std::string> lines = Lines(*mGateway);
    ASSERT_EQ(lines.size(), 2u);
    const std::string map = "pcp map lifetime=3600 port=26100 suggested=26100 nonce=";
    ASSERT_EQ(lines[0].rfind(map, 0), 0u) << lines[0];
    const std::string nonce = lines[0].substr(map.size());
    EXPECT_EQ(lines[1], "pcp map lifetime=0 port=26100 suggested=40000 nonce=" + nonce);
}

TEST_F(PortMappingTest, PcpWithoutAMappedAddressStillSucceeds) {
    Start("pcp-unmapped");
    PortMapping m;
    std::string error;
    ASSERT_TRUE(RequestUdpPortMapping(26100, 60, m, error)) << error;
    EXPECT_EQ(m.protocol, "PCP");
    EXPECT_EQ(m.externalAddress, "");
    EXPECT_EQ(m.externalPort, 40000);
}

TEST_F(PortMappingTest, NatPmpOnlyGatewayAfterShortPcpReplies) {
    Start("natpmp");
    PortMapping m;
    std::string error;
    ASSERT_TRUE(RequestUdpPortMapping(26100, 3600, m, error)) << error;
    EXPECT_EQ(m.protocol, "NAT-PMP");
    EXPECT_EQ(m.externalAddress, "198.51.100.9");
    EXPECT_EQ(m.externalPort, 40001);
    EXPECT_EQ(m.lifetimeSeconds, 3600u);
    EXPECT_EQ(m.internalPort, 26100);
    ReleaseUdpPortMapping(m);
    const std::vector<std::string> lines = Lines(*mGateway);
    // Three PCP sends, each answered short and so uncounted, then the address and the mapping.
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i].rfind("pcp map lifetime=3600 port=26100 suggested=26100", 0), 0u) << lines[i];
    EXPECT_EQ(lines[3], "natpmp addr");
    EXPECT_EQ(lines[4], "natpmp map lifetime=3600 port=26100 suggested=26100");
    EXPECT_EQ(lines[5], "natpmp map lifetime=0 port=26100 suggested=40001");
}

TEST_F(PortMappingTest, FailuresAndTheMessageChosen) {
    struct Case {
        const char* mode;
        const char* error;
        size_t pcpSends;
        size_t natPmpSends;
    };
    const Case cases[] = {
        {"pcp-refuse2", "PCP MAP refused (result code 2)", 1, 3},
        {"pcp-v0", "NAT-PMP mapping timeout", 1, 4},
        {"natpmp-refuse-map", "NAT-PMP refused mapping", 1, 2},
        {"pcp-wrong-nonce", "PCP gateway did not respond", 3, 3},
        {"silent", "PCP gateway did not respond", 3, 3},
    };
    for (const Case& c : cases) {
        Start(c.mode);
        PortMapping m;
        m.protocol = "stale";
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(RequestUdpPortMapping(26100, 60, m, error)) << c.mode;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(error, c.error) << c.mode;
        EXPECT_EQ(m.protocol, "") << c.mode;
        size_t pcp = 0, natpmp = 0;
        for (const std::string& l : Lines(*mGateway)) {
            pcp += l.rfind("pcp map", 0) == 0;
            natpmp += l.rfind("natpmp", 0) == 0;
            EXPECT_EQ(l.rfind("bad", 0), std::string::npos) << l;
        }
        EXPECT_EQ(pcp, c.pcpSends) << c.mode;
        EXPECT_EQ(natpmp, c.natPmpSends) << c.mode;
        if (c.mode == std::string("silent")) {
            EXPECT_GE(ms, 2900) << "a silent gateway costs about 3 s";
        }
    }
}

TEST_F(PortMappingTest, InternalPortZeroSendsNothing) {
    Start("pcp");
    PortMapping m;
    std::string error;
    EXPECT_FALSE(RequestUdpPortMapping(0, 60, m, error));
    EXPECT_EQ(error, "internal port is 0");
    ReleaseUdpPortMapping(m);  // no protocol, no port: nothing
    EXPECT_TRUE(Lines(*mGateway).empty());
}

TEST(PortMappingWire, RequestLayoutsAndAnswerReaders) {
    uint8 nonce[12];
    MakePcpNonce(0x0000000500000003ull, 0x1234, nonce);
    const uint32 mixed = 0x1234u ^ (uint32)(3u * 0x9E3779B1u);
    const uint8 expectedNonce[12] = {0, 0, 0, 3, 0, 0, 0, 5, (uint8)(mixed >> 24), (uint8)(mixed >> 16),
                                     (uint8)(mixed >> 8), (uint8)mixed};
    EXPECT_EQ(memcmp(nonce, expectedNonce, 12), 0);

    uint8 map[kPcpMapSize];
    BuildPcpMapRequest(7200, htonl(0x0A000002), nonce, 26100, 26101, map);
    uint8 expected[kPcpMapSize] = {2, 1, 0, 0, 0, 0, 0x1C, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 2};
    memcpy(expected + 24, nonce, 12);
    expected[36] = 17;
    expected[40] = 0x65;
    expected[41] = 0xF4;
    expected[42] = 0x65;
    expected[43] = 0xF5;
    EXPECT_EQ(memcmp(map, expected, kPcpMapSize), 0);

    uint8 answer[kPcpMapSize] = {};
    answer[0] = 2;
    answer[1] = 0x81;
    memcpy(answer + 24, nonce, 12);
    answer[43] = 7;
    answer[54] = answer[55] = 0xFF;
    PortMapping m;
    uint8 code = 9;
    EXPECT_EQ(ReadPcpMapAnswer(answer, 60, nonce, code, m), PcpAnswerKind::Mapped);
    EXPECT_EQ(m.externalAddress, "");  // 0.0.0.0 mapped is no address
    EXPECT_EQ(m.externalPort, 7);
    EXPECT_EQ(ReadPcpMapAnswer(answer, 59, nonce, code, m), PcpAnswerKind::Ignored);
    answer[3] = 1;
    EXPECT_EQ(ReadPcpMapAnswer(answer, 60, nonce, code, m), PcpAnswerKind::OtherVersion);
    answer[3] = 5;
    EXPECT_EQ(ReadPcpMapAnswer(answer, 60, nonce, code, m), PcpAnswerKind::Refused);
    EXPECT_EQ(code, 5);
    answer[1] = 0x82;
    EXPECT_EQ(ReadPcpMapAnswer(answer, 60, nonce, code, m), PcpAnswerKind::Ignored);

    uint8 pmp[12];
    BuildNatPmpMapRequest(26100, 40001, 0, pmp);
    const uint8 pmpExpected[12] = {0, 1, 0, 0, 0x65, 0xF4, 0x9C, 0x41, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(pmp, pmpExpected, 12), 0);
}

TEST(DefaultGateway, RouteTextsWrittenByPython) {
    // python writes each address as /proc/net/route does: the 32-bit word as held in memory.
    const std::string script =
        "import socket,struct\n"
        "def h(a): return \"%08X\" % struct.unpack(\"<I\", socket.inet_aton(a))[0]\n"
        "print(\"Iface\\tDestination\\tGateway \\tFlags\\tRefCnt\\tUse\\tMetric\\tMask\\t\\tMTU\\tWindow\\tIRTT\")\n"
        "rows=[(\"eth0\",\"10.0.0.0\",\"0.0.0.0\",1),(\"eth1\",\"0.0.0.0\",\"192.168.7.1\",2),"
        "(\"eth2\",\"0.0.0.0\",\"0.0.0.0\",3),(\"eth3\",\"0.0.0.0\",\"172.16.4.254\",3),"
        "(\"eth4\",\"0.0.0.0\",\"10.9.9.9\",3)]\n"
        "for r in rows: print(\"%s\\t%s\\t%s\\t%04X\\t0\\t0\\t0\\t00000000\\t0\\t0\\t0\" % (r[0],h(r[1]),h(r[2]),r[3]))\n";
    char path[] = "/tmp/qvrouteXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, script.data(), script.size()), (ssize_t)script.size());
    close(fd);
    FILE* p = popen((std::string(QV_PYTHON3) + " " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        text.append(chunk, n);
    pclose(p);
    unlink(path);
    // eth1 is not up, eth2 has no gateway address: eth3 is the first that counts.
    const uint32 gw = ParseDefaultGatewayRoute(text.data(), text.size());
    char dotted[INET_ADDRSTRLEN];
    in_addr a;
    a.s_addr = gw;
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    EXPECT_STREQ(dotted, "172.16.4.254");
    const size_t firstRow = text.find('\n') + 1;
    EXPECT_EQ(ParseDefaultGatewayRoute(text.data(), firstRow), 0u);  // the header alone
    EXPECT_EQ(ParseDefaultGatewayRoute("", 0), 0u);
    const char broken[] = "Iface\tDestination\tGateway\tFlags\nx\t00000000\tZZZZ\t0003\n";
    EXPECT_EQ(ParseDefaultGatewayRoute(broken, sizeof broken - 1), 0u);
}

}  // namespace nattraversal_test
