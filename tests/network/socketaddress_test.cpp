/*
 * Checks how socket addresses are built, printed and converted to and from the system's sockaddr
 * forms. The first tests compare fixed addresses with expected text, flags and bytes. The last one
 * generates many IPv6 addresses, prints them with ToString and compares each line with what
 * Python's ipaddress module prints for the same value. IPv6Groups lets the tests write an address
 * as eight groups, as it reads in text.
 */
#include <network/socket.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

// Groups are given as numbers and stored high byte first, the network order: 0xfe80 becomes the
// bytes fe, 80 on any host.
QVSocketAddress IPv6Groups(const uint16 (&groups)[8], uint16 port = 0, uint32 scope = 0) {
    uint8 bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i * 2] = (uint8)(groups[i] >> 8);
        bytes[i * 2 + 1] = (uint8)groups[i];
    }
    return QVSocketAddress::CreateIPv6(bytes, port, scope);
}

TEST(SocketAddress, TextForms) {
    struct Case {
        QVSocketAddress address;
        bool withPort;
        const char* text;
    };
    // The longest run of zero groups becomes "::", and the first one wins a tie: 1,0,0,2,0,0,0,3
    // shortens the run of three, 1,0,0,2,0,0,3,4 the first run of two. A single zero group is
    // written out. IPv6 text keeps its brackets without a port, the scope follows "%" inside them,
    // and a mapped IPv4 address is printed as hex groups. An address without a type prints as
    // empty text.
    const Case cases[] = {
        {QVSocketAddress::CreateIPv4(0xC0A80001, 80), true, "192.168.0.1:80"},
        {QVSocketAddress::CreateIPv4(0xC0A80001, 80), false, "192.168.0.1"},
        {QVSocketAddress::CreateIPv4(0, 0), true, "0.0.0.0:0"},
        {QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv6, 8080), true, "[::1]:8080"},
        {QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv6, 8080), false, "[::1]"},
        {QVSocketAddress::CreateWildcard(kQVSocketAddressType_IPv6, 0), false, "[::]"},
        {IPv6Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 0, 4), false, "[fe80::1%4]"},
        {IPv6Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 53, 4), true, "[fe80::1%4]:53"},
        {IPv6Groups({1, 0, 0, 2, 0, 0, 0, 3}), false, "[1:0:0:2::3]"},
        {IPv6Groups({1, 2, 3, 0, 5, 6, 7, 8}), false, "[1:2:3:0:5:6:7:8]"},
        {IPv6Groups({1, 0, 0, 2, 0, 0, 3, 4}), false, "[1::2:0:0:3:4]"},
        {IPv6Groups({0, 0, 1, 0, 0, 0, 0, 0}), false, "[0:0:1::]"},
        {IPv6Groups({0xABCD, 0x0012, 0, 0, 0, 0, 0, 0}), true, "[abcd:12::]:0"},
        {QVSocketAddress::CreateIPv4InIPv6(QVSocketAddress::CreateIPv4(0x0A000002, 5000)), true, "[::ffff:a00:2]:5000"},
        {QVSocketAddress(), true, ""},
        {QVSocketAddress(), false, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.address.ToString(c.withPort).c_str(), c.text) << c.text;
}

TEST(SocketAddress, IsNonZeroLooksAtAddressAndPortOnly) {
    QVSocketAddress scopeOnly = QVSocketAddress::CreateWildcard(kQVSocketAddressType_IPv6, 0);
    scopeOnly.mIPv6ScopeId = 7;
    QVSocketAddress none;
    // A port alone does not count when the address has no type, whereas the IPv4 wildcard with
    // port 53 does.
    none.mPort = 5;
    const struct {
        QVSocketAddress address;
        bool nonZero;
    } cases[] = {
        {QVSocketAddress::CreateIPv4(0, 0), false},
        {QVSocketAddress::CreateIPv4(0, 53), true},
        {QVSocketAddress::CreateIPv4(1, 0), true},
        {scopeOnly, false},
        {QVSocketAddress::CreateWildcard(kQVSocketAddressType_IPv6, 1), true},
        {QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv6, 0), true},
        {none, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.address.IsNonZero(), c.nonZero) << c.address.ToString().c_str();
}

TEST(SocketAddress, NativeFormsRoundTrip) {
    const QVSocketAddress v6 = IPv6Groups({0xfe80, 0, 0, 0, 0x1234, 0, 0, 0x9}, 4321, 3);
    const QVSocketNativeAddress n6(v6);
    ASSERT_NE(n6.GetSockAddr(), nullptr);
    ASSERT_EQ(n6.GetSockAddrLen(), sizeof(sockaddr_in6));
    sockaddr_in6 sa6;
    // Copying into a typed struct reads the fields without relying on the alignment or real type
    // behind the sockaddr pointer.
    memcpy(&sa6, n6.GetSockAddr(), sizeof sa6);
    EXPECT_EQ(sa6.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(sa6.sin6_port), 4321);
    EXPECT_EQ(sa6.sin6_flowinfo, 0u);
    EXPECT_EQ(sa6.sin6_scope_id, 3u);
    const QVSocketAddress back6 = QVSocketFromNativeAddress(n6.GetSockAddr());
    // Compares the whole object, so the scope and any bytes between fields must survive the round
    // trip too, not just the address and port.
    EXPECT_EQ(memcmp(&back6, &v6, sizeof v6), 0);

    const QVSocketAddress v4 = QVSocketAddress::CreateIPv4(0x7F000001, 8080);
    const QVSocketNativeAddress n4(v4);
    ASSERT_EQ(n4.GetSockAddrLen(), sizeof(sockaddr_in));
    char text[32];
    sockaddr_in sa4;
    memcpy(&sa4, n4.GetSockAddr(), sizeof sa4);
    EXPECT_EQ(sa4.sin_family, AF_INET);
    EXPECT_EQ(ntohs(sa4.sin_port), 8080);
    EXPECT_STREQ(inet_ntop(AF_INET, &sa4.sin_addr, text, sizeof text), "127.0.0.1");
    const QVSocketAddress back4 = QVSocketFromNativeAddress(n4.GetSockAddr());
    EXPECT_EQ(back4.mType, kQVSocketAddressType_IPv4);
    EXPECT_EQ(back4.mIPv4Address, 0x7F000001u);
    EXPECT_EQ(back4.mPort, 8080);

    // With parentheses in place of the braces this line would declare a function.
    const QVSocketNativeAddress none{QVSocketAddress()};
    EXPECT_EQ(none.GetSockAddr(), nullptr);
    EXPECT_EQ(none.GetSockAddrLen(), 0u);

    // A mapped address stays IPv6; null and other families give no address.
    const QVSocketAddress mapped = QVSocketAddress::CreateIPv4InIPv6(v4);
    // The temporary native address lives until the end of the full expression, so the pointer into
    // it is still valid during the conversion.
    EXPECT_EQ(QVSocketFromNativeAddress(QVSocketNativeAddress(mapped).GetSockAddr()).mType, kQVSocketAddressType_IPv6);
    EXPECT_EQ(QVSocketFromNativeAddress(nullptr).mType, kQVSocketAddressType_None);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    const QVSocketAddress unix = QVSocketFromNativeAddress((const sockaddr*)&un);
    EXPECT_EQ(unix.mType, kQVSocketAddressType_None);
    EXPECT_EQ(unix.mPort, 0);
}

TEST(SocketAddress, IPv4InIPv6) {
    const QVSocketAddress m = QVSocketAddress::CreateIPv4InIPv6(QVSocketAddress::CreateIPv4(0x0A000002, 5000));
    // Ten zero bytes, two of 0xFF, then the IPv4 address high byte first: 0x0A000002 gives 10, 0,
    // 0, 2.
    const uint8 expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 2};
    EXPECT_EQ(m.mType, kQVSocketAddressType_IPv6);
    EXPECT_EQ(m.mPort, 5000);
    EXPECT_EQ(m.mIPv6ScopeId, 0u);
    EXPECT_EQ(memcmp(m.mIPv6Address, expected, 16), 0);
}

// Python's ipaddress module writes the compressed form by the same rules (RFC 5952 with the
// mapped addresses as plain groups in Python 3.11).
TEST(SocketAddress, IPv6TextMatchesPythonsIpaddress) {
    // The fixed seed produces the same addresses on each run, so a mismatch can be reproduced.
    std::mt19937 rng(121);
    std::string input;
    std::vector<std::string> ours;
    for (int i = 0; i < 400; ++i) {
        uint16 groups[8];
        for (uint16& g : groups) {
            // Mostly zero groups, so that runs of every length and position come up.
            const uint32 r = rng();
            // Three draws in four give zero. The others take their value from bit 8 upwards, clear
            // of the two low bits just tested, which are always zero on this branch.
            g = (r & 3) ? 0 : (uint16)(r >> 8);
        }
        // Eight of the 400 inputs are forced into the mapped IPv4 form, which random groups would
        // hardly ever produce; the last two groups stay random.
        if (i % 50 == 0) {
            groups[0] = groups[1] = groups[2] = groups[3] = groups[4] = 0;
            groups[5] = 0xFFFF;
        }
        const QVSocketAddress a = IPv6Groups(groups);
        char hex[64];
        // Every group is padded to four digits, so the line is one 32-digit number that Python
        // reads with int(l, 16).
        snprintf(hex, sizeof hex, "%04x%04x%04x%04x%04x%04x%04x%04x\n", groups[0], groups[1], groups[2], groups[3],
                 groups[4], groups[5], groups[6], groups[7]);
        input += hex;
        ours.push_back(a.ToString(false).c_str());
    }

    // mkstemp replaces the X characters in place, so this has to be a writable array.
    char path[] = "/tmp/qvaddrXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, input.data(), input.size()), (ssize_t)input.size());
    close(fd);
    // The shell sees the script inside double quotes, so the Python code uses only single quotes.
    // The path after it arrives as sys.argv[1].
    const std::string cmd = std::string(QV_PYTHON3) +
                            " -c \"import ipaddress,sys\nfor l in open(sys.argv[1]):\n"
                            " print('[' + ipaddress.IPv6Address(int(l, 16)).compressed + ']')\" " +
                            path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128];
    size_t i = 0;
    while (fgets(line, sizeof line, p)) {
        line[strcspn(line, "\n")] = 0;
        // Stops before ours is read past its end if Python prints more lines than were sent.
        ASSERT_LT(i, ours.size());
        EXPECT_EQ(ours[i], line);
        ++i;
    }
    // A nonzero status means that the interpreter did not start or the script failed.
    EXPECT_EQ(pclose(p), 0);
    unlink(path);
    // Catches output that ends early; with no lines at all the loop above would have compared
    // nothing.
    EXPECT_EQ(i, ours.size());
}

}  // namespace
