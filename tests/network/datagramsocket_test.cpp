#include "nettestsupport.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qvnettest;

namespace {

class DatagramSocket : public NetLayerTest {};

QVSocketAddress RawAddress(int fd) {
    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    getsockname(fd, (sockaddr*)&sa, &len);
    return QVSocketFromNativeAddress((const sockaddr*)&sa);
}

bool IsOpen(IQVDatagramSocket& s) {
    std::lock_guard lock(QVNetGetSocketWorker()->GetSyncContext().mStateMutex);
    return static_cast<QVNetDatagramSocket&>(s).GetState_Locked() == kQVNetSocketState_Connected;
}

// Receives one datagram on a plain socket, with its sender.
std::string RawRecvFrom(int fd, QVSocketAddress* from = nullptr, int ms = 5000) {
    if (!WaitReadable(fd, ms))
        return "<none>";
    char buf[4096];
    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, (sockaddr*)&sa, &len);
    if (from)
        *from = QVSocketFromNativeAddress((const sockaddr*)&sa);
    return n < 0 ? "<error>" : std::string(buf, (size_t)n);
}

void RawSendTo(int fd, const QVSocketAddress& to, const std::string& data) {
    const QVSocketNativeAddress native(to);
    sendto(fd, data.data(), data.size(), 0, native.GetSockAddr(), native.GetSockAddrLen());
}

// Datagrams of many sizes through a plain echo peer: records start at every offset of both
// rings and their lengths, addresses and payloads are split across the wrap.
TEST_F(DatagramSocket, RecordsSurviveTheWrap) {
    for (int family : {AF_INET, AF_INET6}) {
        uint16 peerPort = 0;
        const int peer = RawUdp(family, peerPort);
        ASSERT_GE(peer, 0);
        bool stop = false;
        std::thread echo([&] {
            while (!__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) {
                if (!WaitReadable(peer, 10))
                    continue;
                char buf[2048];
                sockaddr_storage sa;
                socklen_t len = sizeof sa;
                const ssize_t n = recvfrom(peer, buf, sizeof buf, 0, (sockaddr*)&sa, &len);
                if (n >= 0)
                    sendto(peer, buf, (size_t)n, 0, (sockaddr*)&sa, len);
            }
        });

        kqrefptr<IQVDatagramSocket> s = QVNetBind(Loopback(family, 0), false);
        ASSERT_TRUE(s);
        EventLog log;
        log.Attach(*s);
        const QVSocketAddress to = Loopback(family, peerPort);
        int sent = 0, received = 0;
        ASSERT_TRUE(log.WaitUntil([&] {
            // A few in flight at a time: the sizes keep the records' offsets moving.
            while (sent < 300 && sent - received < 3) {
                const uint32 size = 1 + (uint32)(sent * 37 % 700);
                std::string d(size, 0);
                for (uint32 i = 0; i < size; ++i)
                    d[i] = (char)(sent + i * 7);
                EXPECT_TRUE(s->SendTo(to, d.data(), size));
                ++sent;
            }
            char buf[kQVMaxDatagramSize];
            QVSocketAddress from;
            const sint32 n = s->RecvFrom(from, buf, sizeof buf);
            if (n >= 0) {
                const uint32 size = 1 + (uint32)(received * 37 % 700);
                EXPECT_EQ((uint32)n, size) << received;
                bool same = true;
                for (uint32 i = 0; i < size && i < (uint32)n; ++i)
                    same &= buf[i] == (char)(received + i * 7);
                EXPECT_TRUE(same) << received;
                EXPECT_EQ(from.ToString(), to.ToString());
                ++received;
            }
            return received == 300;
        }, 20000));
        __atomic_store_n(&stop, true, __ATOMIC_RELEASE);
        echo.join();
        close(peer);
    }
}

TEST_F(DatagramSocket, ThroughSocatsEcho) {
    const uint16 port = FreePort(AF_INET, SOCK_DGRAM);
    PeerProcess socat({"socat", "UDP4-RECVFROM:" + std::to_string(port) + ",bind=127.0.0.1,fork", "PIPE"});
    ASSERT_TRUE(socat.Started());
    kqrefptr<IQVDatagramSocket> s = QVNetBind(Loopback(AF_INET, 0), false);
    EventLog log;
    log.Attach(*s);
    std::string got;
    // socat may not be listening yet; the datagram goes again until the echo comes.
    ASSERT_TRUE(log.WaitUntil([&] {
        static int tick = 0;
        if (tick++ % 100 == 0)
            s->SendTo(Loopback(AF_INET, port), "ping", 4);
        char buf[16];
        QVSocketAddress from;
        const sint32 n = s->RecvFrom(from, buf, sizeof buf);
        if (n > 0) {
            got.assign(buf, (size_t)n);
            EXPECT_EQ(from.mPort, port);
        }
        return !got.empty();
    }));
    EXPECT_EQ(got, "ping");
}

// The largest datagram goes and comes whole; a longer one is refused on sending and dropped on
// receipt instead of arriving cut short.
TEST_F(DatagramSocket, LargestDatagram) {
    uint16 peerPort = 0;
    const int peer = RawUdp(AF_INET, peerPort);
    kqrefptr<IQVDatagramSocket> s = QVNetBind(Loopback(AF_INET, 0), false);
    EventLog log;
    log.Attach(*s);
    ASSERT_TRUE(Eventually([&] { return IsOpen(*s); }));
    const std::string big(1537, 'b');
    EXPECT_FALSE(s->SendTo(Loopback(AF_INET, peerPort), big.data(), 1537));
    EXPECT_TRUE(s->SendTo(Loopback(AF_INET, peerPort), big.data(), 1536));
    QVSocketAddress from;
    EXPECT_EQ(RawRecvFrom(peer, &from), big.substr(0, 1536));

    // A Python sender: 1,537 bytes, then 1,536, then 10.
    const std::string script = "import socket\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                               "for n in (1537,1536,10): s.sendto(bytes([n%256])*n,('127.0.0.1'," +
                               std::to_string(from.mPort) + "))\n";
    EXPECT_EQ(PeerProcess({QV_PYTHON3, "-c", script}).Wait(), 0);
    std::vector<sint32> lengths;
    ASSERT_TRUE(log.WaitUntil([&] {
        char buf[2048];
        QVSocketAddress sender;
        const sint32 n = s->RecvFrom(sender, buf, sizeof buf);
        if (n >= 0) {
            lengths.push_back(n);
            EXPECT_EQ((uint8)buf[0], (uint8)(n % 256));
        }
        return lengths.size() == 2;
    }));
    EXPECT_EQ(lengths, (std::vector<sint32>{1536, 10}));
    close(peer);
}

TEST_F(DatagramSocket, TooLongForTheBufferIsSkipped) {
    uint16 peerPort = 0;
    const int peer = RawUdp(AF_INET, peerPort);
    uint16 otherPort = 0;
    const int other = RawUdp(AF_INET, otherPort);
    kqrefptr<IQVDatagramSocket> s = QVNetBind(Loopback(AF_INET, FreePort(AF_INET, SOCK_DGRAM)), false);
    EventLog log;
    log.Attach(*s);
    ASSERT_TRUE(Eventually([&] { return IsOpen(*s); }));
    char buf[100];
    QVSocketAddress from;
    EXPECT_EQ(s->RecvFrom(from, buf, sizeof buf), -1);

    QVSocketAddress local;
    {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        local = RawAddress(static_cast<QVNetDatagramSocket&>(*s).GetDescriptor_Locked());
    }
    RawSendTo(peer, local, std::string(200, 'x'));
    RawSendTo(other, local, std::string(50, 'y'));
    // Both records in the ring before the owner looks.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        return static_cast<QVNetDatagramSocket&>(*s).GetRecvLevel_Locked() == 2 * QVNetDatagramSocket::kHeaderSize + 250;
    }));
    EXPECT_EQ(s->RecvFrom(from, buf, sizeof buf), 50);
    EXPECT_EQ(from.mPort, otherPort);
    EXPECT_EQ(buf[0], 'y');
    EXPECT_EQ(s->RecvFrom(from, buf, sizeof buf), -1);
    close(peer);
    close(other);
}

// Receiving pauses while the ring lacks room for the largest record and resumes once the owner
// has read it down; nothing is lost or reordered on the way.
TEST_F(DatagramSocket, ReceivingPausesAndResumes) {
    uint16 peerPort = 0;
    const int peer = RawUdp(AF_INET, peerPort);
    const int big = 1 << 20;
    kqrefptr<IQVDatagramSocket> s = QVNetBind(Loopback(AF_INET, FreePort(AF_INET, SOCK_DGRAM)), false);
    EventLog log;
    log.Attach(*s);
    ASSERT_TRUE(Eventually([&] { return IsOpen(*s); }));
    QVSocketAddress local;
    {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        const int fd = static_cast<QVNetDatagramSocket&>(*s).GetDescriptor_Locked();
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        local = RawAddress(fd);
    }
    for (int i = 0; i < 12; ++i)
        RawSendTo(peer, local, std::string(1000, (char)i));

    // Three records of 1,026 bytes leave less than 1,562 bytes free; the rest wait in the host.
    ASSERT_TRUE(log.WaitUntil([&] { return s->GetSocketStatus().mbCanRead; }));
    KQThreadSleep(50);
    {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        EXPECT_TRUE(WaitReadable(static_cast<QVNetDatagramSocket&>(*s).GetDescriptor_Locked(), 0));
    }
    int next = 0;
    ASSERT_TRUE(log.WaitUntil([&] {
        char buf[1500];
        QVSocketAddress from;
        const sint32 n = s->RecvFrom(from, buf, sizeof buf);
        if (n >= 0) {
            EXPECT_EQ(n, 1000);
            EXPECT_EQ(buf[999], (char)next);
            ++next;
        }
        return next == 12;
    }));
    close(peer);
}

// Before the worker opens the socket, datagrams queue: as many of the largest as the send ring
// holds, in order; with the ring full the next one is dropped (still true), and once the ring
// has drained an event says there is room.
TEST_F(DatagramSocket, QueuedBeforeOpenUpToTheBound) {
    constexpr int kFit = (int)(QVNetDatagramSocket::kSendCapacity / QVNetDatagramSocket::kMaxRecordSize);
    static_assert(kFit >= 16, "room for a burst of the largest datagrams");
    uint16 peerPort = 0;
    const int peer = RawUdp(AF_INET, peerPort);
    const int big = 1 << 20;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    kqrefptr<IQVDatagramSocket> s;
    EventLog log;
    {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        s = QVNetBind(Loopback(AF_INET, 0), false);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->GetSocketStatus().mbConnecting);
        char buf[16];
        QVSocketAddress from;
        EXPECT_EQ(s->RecvFrom(from, buf, sizeof buf), -1);
        for (int i = 0; i <= kFit; ++i) {
            std::string x(1536, 'q');
            x[0] = (char)i;
            EXPECT_TRUE(s->SendTo(Loopback(AF_INET, peerPort), x.data(), 1536)) << i;
            EXPECT_EQ(s->GetSocketStatus().mbCanWrite, i < kFit - 1) << i;
        }
        log.Attach(*s, false);
    }
    for (int i = 0; i < kFit; ++i) {
        const std::string got = RawRecvFrom(peer);
        ASSERT_EQ(got.size(), 1536u) << i;
        EXPECT_EQ(got[0], (char)i);
    }
    EXPECT_EQ(RawRecvFrom(peer, nullptr, 200), "<none>");
    ASSERT_TRUE(log.WaitUntil([&] { return !log.mEvents.empty() && log.mEvents.back().mbCanWrite; }));
    EXPECT_FALSE(log.mEvents.back().mbConnecting);
    close(peer);
}

// Bursts sent while the worker is held, as a loaded host may keep it, go out whole once it
// runs: every datagram, in order, with its bytes, burst after burst around the send ring.
TEST_F(DatagramSocket, BurstsWhileTheWorkerWaitsGoOutWhole) {
    auto payload = [](int i) {
        std::string d(1 + (size_t)(i * 397 % 1536), 0);
        for (size_t k = 0; k < d.size(); ++k)
            d[k] = (char)(i + k * 13);
        return d;
    };
    uint16 peerPort = 0;
    const int peer = RawUdp(AF_INET, peerPort);
    const int big = 1 << 20;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    kqrefptr<IQVDatagramSocket> s = QVNetBind(Loopback(AF_INET, 0), false);
    ASSERT_TRUE(s);
    EventLog log;
    log.Attach(*s);
    ASSERT_TRUE(Eventually([&] { return IsOpen(*s); }));
    int next = 0;
    for (int burst = 0; burst < 6; ++burst) {
        const int first = next;
        {
            std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
            for (uint32 queued = 0; queued + QVNetDatagramSocket::kMaxRecordSize <= 40000; ++next) {
                const std::string d = payload(next);
                ASSERT_TRUE(s->SendTo(Loopback(AF_INET, peerPort), d.data(), (uint32)d.size()));
                queued += QVNetDatagramSocket::kHeaderSize + (uint32)d.size();
            }
            EXPECT_TRUE(s->GetSocketStatus().mbCanWrite);
        }
        for (int i = first; i < next; ++i)
            ASSERT_EQ(RawRecvFrom(peer), payload(i)) << "datagram " << i << " of burst " << burst;
    }
    EXPECT_GT(next, 200);
    EXPECT_EQ(s->GetSocketStatus().mError, kQVSocketError_None);
    close(peer);
}

// Dual stack concerns IPv6 sockets alone: an IPv4 socket asked for it opens, sends and
// receives like any other.
TEST_F(DatagramSocket, DualStackIsIgnoredByIPv4) {
    uint16 peerPort = 0;
    const int peer = RawUdp(AF_INET, peerPort);
    kqrefptr<IQVDatagramSocket> s = QVNetBind(Loopback(AF_INET, FreePort(AF_INET, SOCK_DGRAM)), true);
    ASSERT_TRUE(s);
    EventLog log;
    log.Attach(*s);
    EXPECT_TRUE(s->SendTo(Loopback(AF_INET, peerPort), "v4", 2));
    QVSocketAddress from;
    EXPECT_EQ(RawRecvFrom(peer, &from), "v4");
    EXPECT_EQ(from.mType, kQVSocketAddressType_IPv4);
    RawSendTo(peer, from, "ok");
    std::string got;
    QVSocketAddress sender;
    ASSERT_TRUE(log.WaitUntil([&] {
        char buf[8];
        const sint32 n = s->RecvFrom(sender, buf, sizeof buf);
        if (n > 0)
            got.assign(buf, (size_t)n);
        return !got.empty() || s->GetSocketStatus().mbClosed;
    }));
    EXPECT_EQ(got, "ok");
    EXPECT_EQ(std::string(sender.ToString().c_str()), "127.0.0.1:" + std::to_string(peerPort));
    EXPECT_EQ(s->GetSocketStatus().mError, kQVSocketError_None);
    close(peer);
}

// A dual-stack socket on the IPv6 wildcard reaches an IPv4 peer through the mapped form, and
// hears the answer from that form.
TEST_F(DatagramSocket, DualStackReachesIPv4) {
    uint16 peerPort = 0;
    const int peer = RawUdp(AF_INET, peerPort);
    kqrefptr<IQVDatagramSocket> s = QVNetBind(QVSocketAddress::CreateWildcard(kQVSocketAddressType_IPv6, 0), true);
    EventLog log;
    log.Attach(*s);
    EXPECT_TRUE(s->SendTo(Loopback(AF_INET, peerPort), "v4?", 3));
    QVSocketAddress from;
    EXPECT_EQ(RawRecvFrom(peer, &from), "v4?");
    RawSendTo(peer, from, "yes");
    std::string got;
    QVSocketAddress sender;
    ASSERT_TRUE(log.WaitUntil([&] {
        char buf[8];
        const sint32 n = s->RecvFrom(sender, buf, sizeof buf);
        if (n > 0)
            got.assign(buf, (size_t)n);
        return !got.empty();
    }));
    EXPECT_EQ(got, "yes");
    EXPECT_EQ(std::string(sender.ToString().c_str()), "[::ffff:7f00:1]:" + std::to_string(peerPort));
    EXPECT_EQ(s->GetSocketStatus().mError, kQVSocketError_None);

    close(peer);
}

}  // namespace
