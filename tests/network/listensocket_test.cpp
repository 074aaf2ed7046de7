#include "nettestsupport.h"

#include <algorithm>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qvnettest;

namespace {

class ListenSocket : public NetLayerTest {};

// One connection waits at a time; Accept hands it out and takes the next one at once.
TEST_F(ListenSocket, AcceptsConnectionsOneAtATime) {
    for (int family : {AF_INET, AF_INET6}) {
        const uint16 port = FreePort(family, SOCK_STREAM);
        kqrefptr<IQVListenSocket> l = QVNetListen(Loopback(family, port), false);
        ASSERT_TRUE(l);
        EventLog log;
        log.Attach(*l);
        EXPECT_FALSE(l->Accept());
        int clients[2] = {-1, -1};
        ASSERT_TRUE(Eventually([&] { return (clients[0] = RawConnect(family, port)) >= 0; }));
        clients[1] = RawConnect(family, port);
        ASSERT_GE(clients[1], 0);
        ASSERT_TRUE(log.WaitUntil([&] { return !log.mEvents.empty() && log.mEvents.back().mbCanAccept; }));

        for (int i = 0; i < 2; ++i) {
            kqrefptr<IQVStreamSocket> s = l->Accept();
            ASSERT_TRUE(s) << i;
            EventLog slog;
            slog.Attach(*s);
            EXPECT_EQ(s->GetRemoteAddress().mType, family == AF_INET ? kQVSocketAddressType_IPv4 : kQVSocketAddressType_IPv6);
            sockaddr_storage sa;
            socklen_t len = sizeof sa;
            getsockname(clients[i], (sockaddr*)&sa, &len);
            // The connections come out in the order they were made.
            EXPECT_EQ(s->GetRemoteAddress().mPort, QVSocketFromNativeAddress((const sockaddr*)&sa).mPort);
            const char msg[2] = {(char)('a' + i), 0};
            RawSendAll(clients[i], msg);
            std::string got;
            ASSERT_TRUE(slog.WaitUntil([&] {
                char c;
                if (s->Recv(&c, 1) == 1)
                    got += c;
                return !got.empty();
            }));
            EXPECT_EQ(got, msg);
            EXPECT_EQ(s->GetLocalAddress().mPort, port);
            EXPECT_EQ(s->Send("ok", 2), 2);
            ASSERT_TRUE(WaitReadable(clients[i], 5000));
            char reply[3] = {};
            EXPECT_EQ(recv(clients[i], reply, 2, 0), 2);
            EXPECT_STREQ(reply, "ok");
            if (i == 0) {
                // The second connection was taken at once.
                EXPECT_TRUE(l->GetSocketStatus().mbCanAccept);
            }
        }
        EXPECT_FALSE(l->Accept());
        EXPECT_FALSE(l->GetSocketStatus().mbCanAccept);
        l->CloseSocket(false);
        EXPECT_TRUE(log.WaitUntil([&] { return log.LastClosed(); }));
        for (int fd : clients)
            close(fd);
    }
}

// A burst of connections from a Python client, all accepted.
TEST_F(ListenSocket, BurstOfConnections) {
    const uint16 port = FreePort(AF_INET, SOCK_STREAM);
    kqrefptr<IQVListenSocket> l = QVNetListen(Loopback(AF_INET, port), false);
    EventLog log;
    log.Attach(*l);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        return static_cast<QVNetListenSocket*>(l.get())->GetState_Locked() == kQVNetSocketState_Listening;
    }));
    const std::string script =
        "import socket,sys,time\n"
        "cs=[socket.create_connection(('127.0.0.1'," + std::to_string(port) + ")) for i in range(20)]\n"
        "for i,c in enumerate(cs): c.sendall(bytes([i]))\n"
        "time.sleep(3)\n";
    PeerProcess py({QV_PYTHON3, "-c", script});
    std::vector<kqrefptr<IQVStreamSocket>> accepted;
    std::vector<int> seen;
    ASSERT_TRUE(log.WaitUntil([&] {
        while (kqrefptr<IQVStreamSocket> s = l->Accept())
            accepted.push_back(s);
        for (auto& s : accepted) {
            uint8 b;
            if (s->Recv(&b, 1) == 1)
                seen.push_back(b);
        }
        return seen.size() >= 20;
    }));
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST_F(ListenSocket, FailuresCloseTheSocket) {
    uint16 port = 0;
    const int taken = RawListen(AF_INET, port);
    ASSERT_GE(taken, 0);
    kqrefptr<IQVListenSocket> inUse = QVNetListen(Loopback(AF_INET, port), false);
    kqrefptr<IQVListenSocket> none = QVNetListen(kQVSocketAddressType_None, 0, false);
    for (IQVListenSocket* l : {inUse.get(), none.get()}) {
        ASSERT_TRUE(l);
        EventLog log;
        log.Attach(*l);
        ASSERT_TRUE(log.WaitUntil([&] { return log.LastClosed(); }));
        EXPECT_EQ(log.mEvents.back().mError, kQVSocketError_Failed);
        EXPECT_FALSE(l->Accept());
    }
    close(taken);
}

// Dual stack concerns IPv6 sockets alone: an IPv4 listening socket and an IPv4 connection asked
// for it work like any other.
TEST_F(ListenSocket, DualStackIsIgnoredByIPv4) {
    const uint16 port = FreePort(AF_INET, SOCK_STREAM);
    kqrefptr<IQVListenSocket> l = QVNetListen(Loopback(AF_INET, port), true);
    ASSERT_TRUE(l);
    EventLog log;
    log.Attach(*l);
    ASSERT_TRUE(log.WaitUntil([&] {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        return static_cast<QVNetListenSocket*>(l.get())->GetState_Locked() == kQVNetSocketState_Listening;
    }));
    kqrefptr<IQVStreamSocket> c = QVNetConnect(Loopback(AF_INET, port), true);
    ASSERT_TRUE(c);
    kqrefptr<IQVStreamSocket> a;
    bool sent = false;
    std::string got;
    ASSERT_TRUE(log.WaitUntil([&] {
        // Taken once the worker has started connecting.
        if (!sent)
            sent = c->Send("v4", 2) == 2;
        if (!a)
            a = l->Accept();
        char buf[4];
        const sint32 n = a ? a->Recv(buf, sizeof buf) : 0;
        if (n > 0)
            got.append(buf, (size_t)n);
        return got.size() >= 2 || l->GetSocketStatus().mbClosed || c->GetSocketStatus().mbClosed;
    }));
    EXPECT_EQ(got, "v4");
    EXPECT_EQ(l->GetSocketStatus().mError, kQVSocketError_None);
    EXPECT_EQ(c->GetSocketStatus().mError, kQVSocketError_None);
    EXPECT_EQ(c->GetRemoteAddress().ToString(true), Loopback(AF_INET, port).ToString(true));
}

}  // namespace
