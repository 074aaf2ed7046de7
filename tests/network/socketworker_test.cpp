#include "nettestsupport.h"

#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qvnettest;

namespace {

class SocketWorker : public NetLayerTest {};

int SocketCount() {
    std::lock_guard lock(QVNetGetSocketWorker()->GetSyncContext().mStateMutex);
    return QVNetGetSocketWorker()->GetSocketCount_Locked();
}

// 63 sockets of all kinds fill the table; the 64th of any kind is refused.
TEST_F(SocketWorker, TableHoldsSixtyThreeSockets) {
    std::vector<kqrefptr<IQVSocket>> sockets;
    for (int i = 0; i < QVNetSocketWorker::kMaxSockets; ++i) {
        IQVSocket* s;
        switch (i % 3) {
            case 0:
                s = QVNetConnect(Loopback(AF_INET, FreePort(AF_INET, SOCK_STREAM)), false).release();
                break;
            case 1:
                s = QVNetListen(Loopback(AF_INET, 0), false).release();
                break;
            default:
                s = QVNetBind(Loopback(AF_INET, 0), false).release();
                break;
        }
        ASSERT_NE(s, nullptr) << i;
        sockets.push_back(s);
        s->Release();
    }
    EXPECT_EQ(SocketCount(), 63);
    EXPECT_FALSE(QVNetConnect(Loopback(AF_INET, 1), false));
    EXPECT_FALSE(QVNetListen(Loopback(AF_INET, 0), false));
    EXPECT_FALSE(QVNetBind(Loopback(AF_INET, 0), false));
    EXPECT_FALSE(QVNetConnect(L"localhost", L"1", false));
    EXPECT_FALSE(Worker().CreateStreamSocket());

    // Let go of one: the worker removes it and the table takes a new socket.
    sockets.erase(sockets.begin() + 10);
    ASSERT_TRUE(Eventually([] { return SocketCount() == 62; }));
    EXPECT_TRUE(QVNetBind(Loopback(AF_INET, 0), false));
}

// Removing a socket moves the last one into its slot together with a pending update, which
// still runs: here a datagram queued on the moved socket is still sent.
TEST_F(SocketWorker, CompactionKeepsTheMovedSocketsUpdate) {
    uint16 peerPort = 0;
    const int peer = RawUdp(AF_INET, peerPort);
    std::vector<kqrefptr<QVNetDatagramSocket>> sockets;
    for (int i = 0; i < 8; ++i)
        sockets.push_back(Worker().CreateDatagramSocket(Loopback(AF_INET, 0), false));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        for (auto& s : sockets)
            if (s->GetState_Locked() != kQVNetSocketState_Connected)
                return false;
        return true;
    }));
    kqrefptr<QVNetDatagramSocket> last = sockets.back();
    {
        std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
        EXPECT_EQ(last->GetSlot_Locked(), 7);
        // Both the release (slot 2) and the send (slot 7) wait for the same wake-up.
        sockets.erase(sockets.begin() + 2);
        EXPECT_TRUE(static_cast<IQVDatagramSocket&>(*last).SendTo(Loopback(AF_INET, peerPort), "moved", 5));
        EXPECT_EQ(Worker().GetUpdateMask_Locked(), (uint64)0x84);
    }
    ASSERT_TRUE(WaitReadable(peer, 5000));
    char buf[8] = {};
    EXPECT_EQ(recv(peer, buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "moved");
    std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
    EXPECT_EQ(last->GetSlot_Locked(), 2);
    EXPECT_EQ(Worker().GetSocketCount_Locked(), 7);
    close(peer);
}

// Updates are coalesced: one pipe byte until the worker wakes, one bit per socket.
TEST_F(SocketWorker, UpdatesAreCoalesced) {
    std::vector<kqrefptr<QVNetStreamSocket>> sockets;
    for (int i = 0; i < 10; ++i)
        sockets.push_back(Worker().CreateStreamSocket());
    ASSERT_TRUE(Eventually([] {
        std::lock_guard lock(QVNetGetSocketWorker()->GetSyncContext().mStateMutex);
        return !QVNetGetSocketWorker()->GetUpdateMask_Locked();
    }));
    std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
    const uint64 before = Worker().GetWakeWriteCount_Locked();
    for (int pass = 0; pass < 3; ++pass)
        for (auto& s : sockets)
            s->RequestSocketUpdate_Locked();
    EXPECT_LE(Worker().GetWakeWriteCount_Locked() - before, 1u);
    EXPECT_EQ(Worker().GetUpdateMask_Locked(), (uint64)0x3FF);
}

}  // namespace
