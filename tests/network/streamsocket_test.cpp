#include "nettestsupport.h"

#include <base/sha256.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qvnettest;

namespace {

class StreamSocket : public NetLayerTest {};

std::string Pattern(size_t n, uint32 seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        s[i] = (char)(seed >> 16);
    }
    return s;
}

// Reads from the socket until n bytes came or ms passed.
std::string RecvBytes(IQVStreamSocket& s, EventLog& log, size_t n, int ms = 5000) {
    std::string got;
    log.WaitUntil(
        [&] {
            char buf[1000];
            for (;;) {
                const sint32 r = s.Recv(buf, sizeof buf);
                if (r <= 0)
                    break;
                got.append(buf, (size_t)r);
            }
            return got.size() >= n;
        },
        ms);
    return got;
}

// Sends until the ring stays full: the peer reads nothing and the kernel's buffers have filled.
bool FillSendRing(IQVStreamSocket& s) {
    const std::string chunk(4096, 'f');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto lastProgress = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        if (s.Send(chunk.data(), 4096) > 0)
            lastProgress = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(100))
            return true;
        else
            KQThreadSleep(0);
    }
    return false;
}

// A socket of the layer connected to a plain peer socket on a loopback address, with its events
// in a log. A small peer receive buffer makes a peer that does not read stop the sender soon.
struct Connection {
    int mListen = -1;
    int mPeer = -1;
    kqrefptr<IQVStreamSocket> mSocket;
    std::optional<EventLog> mLog;

    bool Open(int family, bool smallPeerBuffer = false) {
        uint16 port = 0;
        mListen = RawListen(family, port);
        if (smallPeerBuffer) {
            const int small = 4096;
            setsockopt(mListen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        mSocket = QVNetConnect(Loopback(family, port), false);
        mPeer = RawAccept(mListen);
        if (!mSocket || mPeer < 0)
            return false;
        mLog.emplace();
        mLog->Attach(*mSocket);
        return mLog->WaitUntil([&] { return !mSocket->GetSocketStatus().mbConnecting; });
    }

    ~Connection() {
        mLog.reset();
        for (int fd : {mPeer, mListen})
            if (fd >= 0)
                close(fd);
    }
};

// socat's echo over both loopback addresses: a transfer larger than the rings each way, and the
// addresses of both ends.
TEST_F(StreamSocket, EchoThroughSocat) {
    for (int family : {AF_INET, AF_INET6}) {
        const uint16 port = FreePort(family, SOCK_STREAM);
        const std::string listen = std::string(family == AF_INET ? "TCP4-LISTEN:" : "TCP6-LISTEN:") +
                                   std::to_string(port) + (family == AF_INET ? ",bind=127.0.0.1" : ",bind=[::1]") +
                                   ",reuseaddr,fork";
        PeerProcess socat({"socat", listen, "PIPE"});
        ASSERT_TRUE(socat.Started());
        ASSERT_TRUE(Eventually([&] {
            const int fd = RawConnect(family, port);
            if (fd >= 0)
                close(fd);
            return fd >= 0;
        }));

        kqrefptr<IQVStreamSocket> s = QVNetConnect(Loopback(family, port), false);
        ASSERT_TRUE(s);
        EventLog log;
        log.Attach(*s);
        ASSERT_TRUE(log.WaitUntil([&] { return !s->GetSocketStatus().mbConnecting; }));
        EXPECT_EQ(s->GetSocketStatus().mError, kQVSocketError_None);
        EXPECT_EQ(s->GetRemoteAddress().ToString(), Loopback(family, port).ToString());
        const QVSocketAddress local = s->GetLocalAddress();
        EXPECT_EQ(local.mType, family == AF_INET ? kQVSocketAddressType_IPv4 : kQVSocketAddressType_IPv6);
        EXPECT_NE(local.mPort, 0);

        const std::string data = Pattern(20000, (uint32)family);
        std::string echoed;
        size_t sent = 0;
        ASSERT_TRUE(log.WaitUntil([&] {
            if (sent < data.size()) {
                const sint32 n = s->Send(data.data() + sent, (uint32)(data.size() - sent));
                EXPECT_GE(n, 0);
                sent += (size_t)std::max(n, 0);
            }
            char buf[3000];
            const sint32 r = s->Recv(buf, sizeof buf);
            if (r > 0)
                echoed.append(buf, (size_t)r);
            return echoed.size() >= data.size();
        }));
        EXPECT_TRUE(echoed == data);

        s->CloseSocket(false);
        EXPECT_TRUE(log.WaitUntil([&] { return log.LastClosed(); }));
        EXPECT_EQ(s->Recv(echoed.data(), 1), -1);
        EXPECT_EQ(s->Send(data.data(), 1), -1);
    }
}

TEST_F(StreamSocket, RequestsBeforeTheConnectionStarts) {
    uint16 port = 0;
    const int lfd = RawListen(AF_INET, port);
    ASSERT_GE(lfd, 0);

    kqrefptr<QVNetStreamSocket> s = Worker().CreateStreamSocket();
    ASSERT_TRUE(s);
    EventLog log;
    log.Attach(static_cast<IQVStreamSocket&>(*s));
    ASSERT_EQ(log.mEvents.size(), 1u);  // a new socket reports at once, on this thread
    EXPECT_TRUE(log.mEvents[0].mbConnecting);
    EXPECT_FALSE(log.mEvents[0].mbClosed);
    char c = 'x';
    EXPECT_EQ(s->Send(&c, 1), -1);  // idle
    EXPECT_EQ(s->Recv(&c, 1), -1);
    EXPECT_EQ(s->Send(&c, 0), 0);
    EXPECT_TRUE(s->GetSocketStatus().mbConnecting);
    {
        // Held, the state lock keeps the worker from starting the connection.
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        s->Connect(Loopback(AF_INET, port), false);
        EXPECT_EQ(s->Send(&c, 1), -1);
        EXPECT_EQ(s->Recv(&c, 1), 0);
        EXPECT_TRUE(s->GetSocketStatus().mbConnecting);
    }
    const int peer = RawAccept(lfd);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(log.WaitUntil([&] { return !s->GetSocketStatus().mbConnecting; }));
    EXPECT_EQ(s->Send("hello", 5), 5);
    char buf[8] = {};
    ASSERT_TRUE(WaitReadable(peer, 5000));
    EXPECT_EQ(recv(peer, buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "hello");
    close(peer);
    close(lfd);
}

// A listener whose backlog is full drops the connection's first SYN, so the socket stays in the
// connecting state for the second or so until the retransmission.
TEST_F(StreamSocket, SendWhileConnectingIsQueued) {
    uint16 port = 0;
    const int lfd = RawListen(AF_INET, port, 0);
    ASSERT_GE(lfd, 0);
    const int filler = RawConnect(AF_INET, port);
    ASSERT_GE(filler, 0);

    kqrefptr<IQVStreamSocket> s = QVNetConnect(Loopback(AF_INET, port), false);
    ASSERT_TRUE(s);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        return static_cast<QVNetStreamSocket*>(s.get())->GetState_Locked() == kQVNetSocketState_Connecting;
    }));
    EXPECT_TRUE(s->GetSocketStatus().mbConnecting);
    EXPECT_EQ(s->Send("queued", 6), 6);

    const int first = RawAccept(lfd);
    ASSERT_GE(first, 0);
    const int second = RawAccept(lfd, 10000);
    ASSERT_GE(second, 0);
    char buf[8] = {};
    ASSERT_TRUE(WaitReadable(second, 5000));
    EXPECT_EQ(recv(second, buf, sizeof buf, 0), 6);
    EXPECT_STREQ(buf, "queued");
    for (int fd : {first, second, filler, lfd})
        close(fd);
}

// Events are raised once per change: after the owner empties the receive ring, the next data
// raises exactly one event; data arriving while the ring holds some raises none.
TEST_F(StreamSocket, OneEventWhenDataArrivesInAnEmptyRing) {
    Connection c;
    ASSERT_TRUE(c.Open(AF_INET));
    kqrefptr<IQVStreamSocket>& s = c.mSocket;
    const int peer = c.mPeer;
    EventLog& log = *c.mLog;
    log.Drain(100);

    for (int round = 0; round < 3; ++round) {
        log.mEvents.clear();
        RawSendAll(peer, "abc");
        ASSERT_TRUE(log.WaitUntil([&] { return !log.mEvents.empty(); }));
        log.Drain(100);
        ASSERT_EQ(log.mEvents.size(), 1u);
        EXPECT_TRUE(log.mEvents[0].mbCanRead);

        RawSendAll(peer, "def");
        log.Drain(150);
        EXPECT_EQ(log.mEvents.size(), 1u);
        EXPECT_EQ(RecvBytes(*s, log, 6), "abcdef");
        char c;
        EXPECT_EQ(s->Recv(&c, 1), 0);
    }
}

// A reader that does not read: Send takes what fits, and once the peer drains, one event with
// can-write comes when the ring is down to half.
TEST_F(StreamSocket, FullSendRingReportsRoomAgain) {
    Connection c;
    ASSERT_TRUE(c.Open(AF_INET, true));
    kqrefptr<IQVStreamSocket>& s = c.mSocket;
    const int peer = c.mPeer;
    EventLog& log = *c.mLog;

    ASSERT_TRUE(FillSendRing(*s));
    EXPECT_FALSE(s->GetSocketStatus().mbCanWrite);
    log.Drain(50);
    log.mEvents.clear();

    std::string got;
    ASSERT_TRUE(Eventually([&] {
        char buf[65536];
        if (WaitReadable(peer, 1)) {
            const ssize_t n = recv(peer, buf, sizeof buf, 0);
            if (n > 0)
                got.append(buf, (size_t)n);
        }
        log.Drain(0);
        return !log.mEvents.empty();
    }));
    EXPECT_TRUE(log.mEvents.front().mbCanWrite);
    EXPECT_TRUE(s->GetSocketStatus().mbCanWrite);
}


// The connection is reset: by a forced close, by a forced close after a graceful one, and when
// the owner lets go of a socket whose graceful close still holds data.
TEST_F(StreamSocket, ForcedClosesReset) {
    for (int way = 0; way < 3; ++way) {
        Connection c;
        ASSERT_TRUE(c.Open(AF_INET, true));
        kqrefptr<IQVStreamSocket>& s = c.mSocket;
        const int peer = c.mPeer;
        std::optional<EventLog>& log = c.mLog;
        if (way > 0) {
            ASSERT_TRUE(FillSendRing(*s));
        }
        if (way == 0) {
            s->CloseSocket(true);
        } else {
            s->CloseSocket(false);
            if (way == 1) {
                s->CloseSocket(true);
            } else {  // the owner lets go before the close completes
                log.reset();
                s.reset();
            }
        }
        if (s) {
            ASSERT_TRUE(log->WaitUntil([&] { return log->LastClosed(); })) << way;
            EXPECT_EQ(log->mEvents.back().mError, kQVSocketError_None);
        }
        int err = 0;
        RawReadToEnd(peer, 5000, &err);
        EXPECT_EQ(err, ECONNRESET) << way;
    }
}

// A peer that closes at once, one that sends and then closes, and one that resets.
TEST_F(StreamSocket, PeerHangUpsAreReported) {
    const struct {
        const char* sends;
        bool reset;
    } peers[] = {{"", false}, {"bye", false}, {"bye", true}};
    for (const auto& p : peers) {
        Connection c;
        ASSERT_TRUE(c.Open(AF_INET6));
        kqrefptr<IQVStreamSocket>& s = c.mSocket;
        EventLog& log = *c.mLog;
        RawSendAll(c.mPeer, p.sends);
        if (p.reset) {
            const linger l{1, 0};
            setsockopt(c.mPeer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        close(c.mPeer);
        c.mPeer = -1;
        ASSERT_TRUE(log.WaitUntil([&] {
            const QVSocketStatus st = s->GetSocketStatus();
            return p.reset ? st.mbClosed : st.mbRemoteClosed;
        })) << p.reset;
        const QVSocketStatus st = s->GetSocketStatus();
        if (p.reset) {
            EXPECT_EQ(st.mError, kQVSocketError_Failed);
        } else {
            EXPECT_EQ(st.mError, kQVSocketError_None);
            EXPECT_FALSE(st.mbClosed);
            EXPECT_EQ(RecvBytes(*s, log, strlen(p.sends), 200), p.sends);
            ASSERT_TRUE(log.WaitUntil([&] { return !log.mEvents.empty() && log.mEvents.back().mbRemoteClosed; }));
            s->CloseSocket(false);
            EXPECT_TRUE(log.WaitUntil([&] { return log.LastClosed(); }));
        }
    }
}

// A graceful close and a shutdown of the sending direction send the queued data, then the end
// of the stream; after the shutdown the socket still receives, the close reports closed.
TEST_F(StreamSocket, QueuedDataGoesBeforeTheEnd) {
    for (bool close : {true, false}) {
        Connection c;
        ASSERT_TRUE(c.Open(AF_INET));
        kqrefptr<IQVStreamSocket>& s = c.mSocket;
        EventLog& log = *c.mLog;
        const std::string data = Pattern(4096, close);
        ASSERT_EQ(s->Send(data.data(), 4096), 4096);
        for (int twice = 0; twice < 2; ++twice) {
            if (close)
                s->CloseSocket(false);
            else
                s->ShutdownSocket(true, false);
        }
        int err = -1;
        EXPECT_TRUE(RawReadToEnd(c.mPeer, 5000, &err) == data) << close;
        EXPECT_EQ(err, 0);
        if (close) {
            ASSERT_TRUE(log.WaitUntil([&] { return log.LastClosed(); }));
            EXPECT_EQ(log.mEvents.back().mError, kQVSocketError_None);
        } else {
            RawSendAll(c.mPeer, "still");
            EXPECT_EQ(RecvBytes(*s, log, 5), "still");
            EXPECT_FALSE(s->GetSocketStatus().mbClosed);
        }
    }
}


// Deliveries wait in the dispatcher under the socket's token: a newer one replaces one still
// waiting, and a new event function withdraws what waits for the old one.
TEST_F(StreamSocket, NewestStatusWins) {
    kqrefptr<QVNetStreamSocket> s = Worker().CreateStreamSocket();
    IQVStreamSocket& socket = *s;
    EventLog log;
    log.Attach(socket, false);
    log.Drain(20);
    log.mEvents.clear();
    for (int i = 0; i < 3; ++i)
        socket.PollSocket();
    socket.CloseSocket(true);
    ASSERT_TRUE(Eventually([&] { return socket.GetSocketStatus().mbClosed; }));
    socket.PollSocket();
    log.Dispatcher().RunCallbacks();
    ASSERT_EQ(log.mEvents.size(), 1u);
    EXPECT_TRUE(log.mEvents[0].mbClosed);

    socket.PollSocket();
    EventLog other;
    other.Attach(socket, false);
    log.Dispatcher().RunCallbacks();
    EXPECT_EQ(log.mEvents.size(), 1u);
    EXPECT_TRUE(other.mEvents.empty());
}

// A Python server that reads slowly through a small buffer: the rings fill and drain over and
// over, and what it received (length and SHA-256) is what was sent, the graceful close last.
TEST_F(StreamSocket, SlowPythonReaderGetsEverything) {
    const std::string script =
        "import socket,time,hashlib\n"
        "s=socket.socket(socket.AF_INET6)\n"
        "s.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,4096)\n"
        "s.bind(('::1',0)); s.listen(1); s.settimeout(20)\n"
        "print(s.getsockname()[1],flush=True)\n"
        "c,_=s.accept(); c.settimeout(20); time.sleep(0.2)\n"
        "h=hashlib.sha256(); n=0\n"
        "while True:\n"
        " d=c.recv(3000)\n"
        " if not d: break\n"
        " h.update(d); n+=len(d)\n"
        " if n%65536<3000: time.sleep(0.01)\n"
        "print(n,h.hexdigest(),flush=True)\n";
    char path[] = "/tmp/qvslowXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, script.data(), script.size()), (ssize_t)script.size());
    close(fd);
    FILE* py = popen((std::string(QV_PYTHON3) + " " + path).c_str(), "r");
    ASSERT_NE(py, nullptr);
    char line[200] = {};
    ASSERT_NE(fgets(line, sizeof line, py), nullptr);
    const uint16 port = (uint16)atoi(line);

    kqrefptr<IQVStreamSocket> s = QVNetConnect(Loopback(AF_INET6, port), false);
    EventLog log;
    log.Attach(*s);
    const std::string data = Pattern(4 << 20, 77);
    size_t sent = 0;
    int fullTimes = 0;
    ASSERT_TRUE(log.WaitUntil([&] {
        while (sent < data.size()) {
            const sint32 n = s->Send(data.data() + sent, (uint32)std::min<size_t>(data.size() - sent, 5000));
            if (n <= 0) {
                fullTimes += n == 0;
                break;
            }
            sent += (size_t)n;
        }
        return sent == data.size();
    }, 30000));
    EXPECT_GT(fullTimes, 0);
    s->CloseSocket(false);
    ASSERT_TRUE(log.WaitUntil([&] { return log.LastClosed(); }, 30000));
    EXPECT_EQ(log.mEvents.back().mError, kQVSocketError_None);

    ASSERT_NE(fgets(line, sizeof line, py), nullptr);
    EXPECT_EQ(pclose(py), 0);
    unlink(path);
    const QVChecksumSHA256 sum = QVComputeChecksumSHA256(data.data(), data.size());
    char expected[100];
    int at = snprintf(expected, sizeof expected, "%zu ", data.size());
    for (uint8 b : sum.mDigest)
        at += snprintf(expected + at, sizeof expected - (size_t)at, "%02x", b);
    line[strcspn(line, "\n")] = 0;
    EXPECT_STREQ(line, expected);
}

TEST_F(StreamSocket, RefusedConnectionFails) {
    for (int family : {AF_INET, AF_INET6}) {
        kqrefptr<IQVStreamSocket> s = QVNetConnect(Loopback(family, FreePort(family, SOCK_STREAM)), false);
        ASSERT_TRUE(s);
        EventLog log;
        log.Attach(*s);
        ASSERT_TRUE(log.WaitUntil([&] { return log.LastClosed(); }));
        EXPECT_EQ(log.mEvents.back().mError, kQVSocketError_Failed);
        bool sawError = false;
        for (const QVSocketStatus& e : log.mEvents)
            sawError |= e.mError == kQVSocketError_Failed;
        EXPECT_TRUE(sawError);
        char c;
        EXPECT_EQ(s->Recv(&c, 1), -1);
    }
}

// Connected sockets with nothing to send, and one whose peer has gone, leave the worker asleep.
TEST_F(StreamSocket, IdleSocketsLeaveTheWorkerAsleep) {
    uint16 port = 0;
    const int lfd = RawListen(AF_INET, port);
    std::vector<kqrefptr<IQVStreamSocket>> sockets;
    std::vector<int> peers;
    EventLog log;
    for (int i = 0; i < 5; ++i) {
        sockets.push_back(QVNetConnect(Loopback(AF_INET, port), false));
        peers.push_back(RawAccept(lfd));
        ASSERT_GE(peers.back(), 0);
        log.Attach(*sockets.back());
    }
    ASSERT_TRUE(log.WaitUntil([&] {
        for (auto& s : sockets)
            if (s->GetSocketStatus().mbConnecting)
                return false;
        return true;
    }));
    close(peers[0]);
    ASSERT_TRUE(log.WaitUntil([&] { return sockets[0]->GetSocketStatus().mbRemoteClosed; }));
    log.Drain(50);

    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    KQThreadSleep(300);
    getrusage(RUSAGE_SELF, &after);
    const double us = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1e6 + (after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
                      (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1e6 + (after.ru_stime.tv_usec - before.ru_stime.tv_usec);
    EXPECT_LT(us, 30000.0);
    for (size_t i = 1; i < peers.size(); ++i)
        close(peers[i]);
    close(lfd);
}

// The owner may let go of the socket inside its own event function; the worker removes it.
TEST_F(StreamSocket, ReleasedFromItsOwnEventFunction) {
    kqrefptr<IQVStreamSocket> s = QVNetConnect(Loopback(AF_INET, FreePort(AF_INET, SOCK_STREAM)), false);
    ASSERT_TRUE(s);
    QVAsyncDispatcher* dispatcher = QVCreateAsyncDispatcher();
    bool released = false;
    s->SetOnEvent(dispatcher,
                  [&](const QVSocketStatus& st) {
                      if (st.mbClosed && s) {
                          s.reset();
                          released = true;
                      }
                  },
                  false);
    EXPECT_TRUE(Eventually([&] {
        dispatcher->RunCallbacks();
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        return released && Worker().GetSocketCount_Locked() == 0;
    }));
    delete dispatcher;
}

}  // namespace
