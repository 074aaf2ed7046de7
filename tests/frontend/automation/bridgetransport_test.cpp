// The bridge's transport: the address specs and their messages, the Unix socket file, the one
// client slot (a silent client gives way, one that has spoken does not), TCP_NODELAY, and the
// reply queue (in order, capped, no SIGPIPE when the peer goes).
#include "bridgetestsupport.h"

#include <frontend/automation/bridgetransport.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace bridgetransport_test {

using QVBridge::Transport;

uint16 BoundPort(int fd, uint32* address = nullptr) {
    sockaddr_in addr = {};
    socklen_t length = sizeof addr;
    EXPECT_EQ(getsockname(fd, (sockaddr*)&addr, &length), 0);
    if (address)
        *address = ntohl(addr.sin_addr.s_addr);
    return ntohs(addr.sin_port);
}

int ConnectTcp(uint16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(connect(fd, (const sockaddr*)&addr, sizeof addr), 0) << strerror(errno);
    return fd;
}

// Accepts within a bounded number of tries (the connection is queued by the time connect returns).
bool Accept(Transport& t) {
    for (int i = 0; i < 100; ++i) {
        if (t.TryAccept())
            return true;
        usleep(1000);
    }
    return false;
}

bool PeerClosed(int fd) {
    char c;
    for (int i = 0; i < 100; ++i) {
        const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        usleep(1000);
    }
    return false;
}

TEST(BridgeTransport, SpecsListenOnLoopbackOrAreRefusedWithTheirMessage) {
    QVTestTempDir dir;
    std::string path103 = dir / "";
    path103 += std::string(103 - path103.size(), 's');
    const std::string path104 = path103 + "s";
    struct Case {
        std::string mSpec;
        bool mbOk;
        std::string mMessage;  // standard error, exactly
    };
    const Case cases[] = {
        {"", true, ""},
        {"tcp", true, ""},
        {"tcp:", true, ""},
        {"tcp:0", true, ""},
        {"tcp:abc", true, ""},
        {"tcp::0", true, ""},
        {"tcp:localhost:0", true, ""},
        {"tcp:127.0.0.1:0", true, ""},
        {"tcp:0.0.0.0:0", true,
         "[Bridge] address spec asked for host '0.0.0.0'; binding 127.0.0.1 anyway (bridge is loopback-only by design)\n"},
        {"tcp:70000", false, "[Bridge] ERROR: Bad address spec: 'tcp:70000'\n"},
        {"tcp:65536", false, "[Bridge] ERROR: Bad address spec: 'tcp:65536'\n"},
        {"tcp:-1", false, "[Bridge] ERROR: Bad address spec: 'tcp:-1'\n"},
        {"tcp::99999999999999999999", false, "[Bridge] ERROR: Bad address spec: 'tcp::99999999999999999999'\n"},
        {"udp", false, "[Bridge] ERROR: Unsupported address spec: 'udp'\n"},
        {"xyz", false, "[Bridge] ERROR: Unsupported address spec: 'xyz'\n"},
        {"tc", false, "[Bridge] ERROR: Unsupported address spec: 'tc'\n"},
        {"TCP:0", false, "[Bridge] ERROR: Unsupported address spec: 'TCP:0'\n"},
        {"unix:", false, "[Bridge] ERROR: Unsupported address spec: 'unix:'\n"},
        {"unix:" + path104, false, "[Bridge] ERROR: unix path too long: " + path104 + "\n"},
        {"unix:" + path103, true, ""},
    };
    for (const Case& c : cases) {
        Transport t;
        std::string resolved = "untouched";
        testing::internal::CaptureStderr();
        const bool ok = t.Listen(c.mSpec, resolved);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.mMessage) << c.mSpec;
        ASSERT_EQ(ok, c.mbOk) << c.mSpec;
        if (!ok) {
            EXPECT_EQ(t.listenFd, -1) << c.mSpec;
            EXPECT_EQ(resolved, "untouched") << c.mSpec;
        } else if (c.mSpec.compare(0, 5, "unix:") == 0) {
            EXPECT_EQ(resolved, c.mSpec);
        } else {
            uint32 address = 0;
            const uint16 port = BoundPort(t.listenFd, &address);
            EXPECT_EQ(address, (uint32)INADDR_LOOPBACK) << c.mSpec;
            EXPECT_NE(port, 0) << c.mSpec;
            EXPECT_EQ(resolved, "tcp:127.0.0.1:" + std::to_string(port)) << c.mSpec;
        }
    }
}

// A port named in the spec is the one bound, with or without a host part.
TEST(BridgeTransport, NamedPortIsBound) {
    uint16 port;
    {
        Transport probe;
        std::string resolved;
        ASSERT_TRUE(probe.Listen("tcp", resolved));
        port = BoundPort(probe.listenFd);
    }
    for (const std::string& spec : {"tcp:" + std::to_string(port), "tcp::" + std::to_string(port),
                                   "tcp:example.org:" + std::to_string(port)}) {
        Transport t;
        std::string resolved;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(t.Listen(spec, resolved)) << spec;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(resolved, "tcp:127.0.0.1:" + std::to_string(port));
        EXPECT_TRUE(t.isTcp);
    }
}

TEST(BridgeTransport, UnixSocketIsPrivateReplacesOnlyItsOwnStaleSocketAndGoesAtShutdown) {
    QVTestTempDir dir;
    const std::string path = dir / "b.sock";
    std::string resolved;

    // A socket file left by an earlier run of this user.
    {
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(stale, (const sockaddr*)&addr, sizeof addr), 0);
        close(stale);
    }
    {
        Transport t;
        ASSERT_TRUE(t.Listen("unix:" + path, resolved));
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(t.unixPath, path);
        t.Shutdown();
        EXPECT_NE(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(t.listenFd, -1);
        EXPECT_TRUE(t.unixPath.empty());
    }

    // Anything else at the path stays, and nothing listens.
    const std::string file = dir / "data.txt";
    std::ofstream(file) << "keep";
    ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
    for (const std::string& target : {file, path}) {
        Transport t;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(t.Listen("unix:" + target, resolved)) << target;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[Bridge] ERROR: refusing to replace " + target + ": not a socket of this user\n");
    }
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST(BridgeTransport, SilentClientGivesWayAndOneThatSpokeKeepsTheSlot) {
    Transport t;
    std::string resolved;
    ASSERT_TRUE(t.Listen("tcp", resolved));
    const uint16 port = BoundPort(t.listenFd);
    testing::internal::CaptureStderr();

    const int first = ConnectTcp(port);
    ASSERT_TRUE(Accept(t));
    int nodelay = 0;
    socklen_t length = sizeof nodelay;
    ASSERT_EQ(getsockopt(t.clientFd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &length), 0);
    EXPECT_NE(nodelay, 0);

    const int second = ConnectTcp(port);
    ASSERT_TRUE(Accept(t));
    EXPECT_TRUE(PeerClosed(first));

    ASSERT_EQ(send(second, "x", 1, 0), 1);
    char buffer[16];
    size_t got = 0;
    int result = Transport::kWouldBlock;
    for (int i = 0; i < 100 && result == Transport::kWouldBlock; ++i, usleep(1000))
        result = t.Recv(buffer, sizeof buffer, got);
    EXPECT_EQ(result, Transport::kDone);
    EXPECT_EQ(got, 1u);
    EXPECT_TRUE(t.clientHasSpoken);

    const int third = ConnectTcp(port);
    bool taken = false;
    for (int i = 0; i < 20; ++i, usleep(1000))
        taken |= t.TryAccept();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(PeerClosed(third));
    EXPECT_FALSE(PeerClosed(second));

    close(second);
    for (int i = 0; i < 100 && result != Transport::kClosed; ++i, usleep(1000))
        result = t.Recv(buffer, sizeof buffer, got);
    EXPECT_EQ(result, Transport::kClosed);
    t.DropClient();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Bridge] Client connected\n"
              "[Bridge] Evicting silent client, taking new connection\n"
              "[Bridge] Client disconnected\n"
              "[Bridge] Client connected\n"
              "[Bridge] Rejecting second client (single-client mode)\n"
              "[Bridge] Client disconnected\n");
    close(first);
    close(third);
}

// Only a client of this user is taken on a Unix socket, even when the file lets others connect.
TEST(BridgeTransport, UnixSocketRefusesPeersOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    QVTestTempDir dir;
    chmod((dir / "").c_str(), 0755);
    const std::string path = dir / "b.sock";
    Transport t;
    std::string resolved;
    ASSERT_TRUE(t.Listen("unix:" + path, resolved));
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const pid_t child = bridgetest::ConnectAsNobodyInChild(path);
    testing::internal::CaptureStderr();
    bool taken = false;
    int status = -1;
    for (int i = 0; i < 2000; ++i, usleep(1000)) {
        taken |= t.TryAccept();
        if (waitpid(child, &status, WNOHANG) == child)
            break;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(log, "[Bridge] Rejecting client of another user (uid 65534)\n");
}

// Replies the socket does not take stay queued, in order, until they can go; a client that never
// reads is cut off at 16 MiB; a peer that has gone costs a failed send, never a signal.
TEST(BridgeTransport, RepliesQueueInOrderAreCappedAndAFailedPeerRaisesNoSignal) {
    QVTestTempDir dir;
    Transport t;
    std::string resolved;
    ASSERT_TRUE(t.Listen("unix:" + (dir / "b.sock"), resolved));
    int client = bridgetest::ConnectUnix(dir / "b.sock");
    ASSERT_TRUE(Accept(t));

    std::string expected;
    int result = Transport::kDone;
    for (uint32 i = 0; result == Transport::kDone && i < 100000; ++i) {
        std::string chunk(1000, (char)('a' + i % 26));
        expected += chunk;
        result = t.SendAll(chunk.data(), chunk.size());
    }
    ASSERT_EQ(result, Transport::kWouldBlock);
    EXPECT_FALSE(t.pendingOut.empty());
    std::string received;
    char buffer[65536];
    for (int i = 0; i < 10000 && received.size() < expected.size(); ++i) {
        const ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            received.append(buffer, (size_t)n);
        t.Flush();
    }
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size();
    EXPECT_EQ(t.Flush(), Transport::kDone);

    testing::internal::CaptureStderr();
    const std::string big(Transport::kMaxPendingOut + (4u << 20), 'z');
    EXPECT_EQ(t.SendAll(big.data(), big.size()), Transport::kFailed);
    EXPECT_TRUE(t.pendingOut.empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bytes of replies unread"), std::string::npos);

    close(client);
    const std::string reply(100000, 'r');
    EXPECT_EQ(t.SendAll(reply.data(), reply.size()), Transport::kFailed);
    EXPECT_TRUE(t.pendingOut.empty());
}

}  // namespace bridgetransport_test
