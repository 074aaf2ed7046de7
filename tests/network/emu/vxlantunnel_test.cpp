// The VXLAN tunnel between a test segment and a peer on 127.0.0.1: the datagram layout as
// scapy reads it, the largest frame sent, the datagrams taken (sizes, flags and network
// identifier, sender) as scapy builds them, their delivery 100 ms later and that nothing the
// tunnel puts on the segment goes back out.
#include "emunettestsupport.h"

#include "../nettestsupport.h"

#include <core/asyncdispatcher.h>
#include <network/emu/vxlantunnel.h>

#include "../../support/testfiles.h"
#include "../../support/testpaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vxlantunnel_test {

using namespace qvemunettest;

constexpr uint32 kLoopback = QVIPv4Address(127, 0, 0, 1);
constexpr QVEthernetAddr kStationMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x65}};
constexpr QVEthernetAddr kPeerMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x77}};

std::vector<uint8> Frame(const QVEthernetAddr& dst, const QVEthernetAddr& src, uint16 etherType, size_t dataLength) {
    std::vector<uint8> wire(dst.mAddr, dst.mAddr + 6);
    wire.insert(wire.end(), src.mAddr, src.mAddr + 6);
    wire.push_back((uint8)(etherType >> 8));
    wire.push_back((uint8)etherType);
    for (size_t i = 2; i < dataLength; ++i)
        wire.push_back((uint8)(i * 5 + 1));
    return wire;
}

TEST(EmuNetVxlanCodec, AcceptsBySizeFlagsAndNetworkIdentifier) {
    struct Case {
        uint32 mLength;
        uint8 mFlags;
        uint32 mWord4;  // bytes 4 to 7: identifier and reserved byte
        bool mbTaken;
    };
    const Case cases[] = {
        {21, 0x08, 0, false},          {22, 0x08, 0, true},           {1510, 0x08, 0, true},
        {1511, 0x08, 0, false},        {60, 0x08, 0x00000500, false}, {60, 0x00, 0x00000500, true},
        {60, 0x08, 0x000000FF, true},  {60, 0x08, 0x00000100, false}, {60, 0xF7, 0xFFFFFF00, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8> d(c.mLength, 0x5A);
        d[0] = c.mFlags;
        QVWriteBE32(&d[4], c.mWord4);
        QVEthernetPacket p;
        EXPECT_EQ(QVVxlanDecodeDatagram(d.data(), c.mLength, p), c.mbTaken) << c.mLength << " " << (int)c.mFlags;
        if (c.mbTaken) {
            EXPECT_EQ(p.mLength, c.mLength - 20);
        }
    }
}

class EmuNetVxlan : public qvnettest::NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        mClockIndex = mBus.AddClock(&mClock);
        mBus.AddEndpoint(&mSeen);
        mpStation = std::make_unique<InjectingEndpoint>(mBus, mClockIndex);
        mPeer = qvnettest::RawUdp(AF_INET, mPeerPort);
        ASSERT_GE(mPeer, 0);
        mTunnelPort = qvnettest::FreePort(AF_INET, SOCK_DGRAM);
        ASSERT_NE(mTunnelPort, 0);
        QVCreateNetSockVxlanTunnel(kLoopback, mTunnelPort, mPeerPort, &mBus, mClockIndex, &mDispatcher, &mpTunnel);
        ASSERT_TRUE(mpTunnel);
    }
    void TearDown() override {
        if (mpTunnel)
            mpTunnel->Release();
        mpStation.reset();
        mBus.RemoveClock(mClockIndex);
        if (mPeer >= 0)
            close(mPeer);
        NetLayerTest::TearDown();
    }

    // The next datagram the peer receives, with its sender's port; empty after ms of waiting
    // (the dispatcher is drained meanwhile).
    std::vector<uint8> PeerReceive(uint16* fromPort = nullptr, int ms = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            mDispatcher.RunCallbacks();
            if (qvnettest::WaitReadable(mPeer, 1)) {
                uint8 buf[4096];
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = recvfrom(mPeer, buf, sizeof buf, 0, (sockaddr*)&from, &len);
                if (fromPort)
                    *fromPort = ntohs(from.sin_port);
                return std::vector<uint8>(buf, buf + (n > 0 ? n : 0));
            }
            if (std::chrono::steady_clock::now() > deadline)
                return {};
        }
    }

    // Puts a frame on the segment and lets it be delivered.
    void Transmit(const std::vector<uint8>& wire) {
        mpStation->SendWire(wire);
        mClock.Advance(kQVEthernetSendDelayMs);
    }

    TestClock mClock;
    QVEthernetBus mBus;
    uint32 mClockIndex = 0;
    QVAsyncDispatcher mDispatcher;
    RecordingEndpoint mSeen;
    std::unique_ptr<InjectingEndpoint> mpStation;
    IQVNetSockVxlanTunnel* mpTunnel = nullptr;
    int mPeer = -1;
    uint16 mPeerPort = 0;
    uint16 mTunnelPort = 0;
};

// A frame of 60 data bytes leaves as an 80-byte datagram from the tunnel's port: the VXLAN
// header 08 00 00 00 00 00 00 00, both hardware addresses and the data, as scapy decodes it.
// 1,516 data bytes make the largest datagram (1,536 bytes); from 1,517 on nothing is sent.
TEST_F(EmuNetVxlan, FramesLeaveAsDatagramsToThePeer) {
    const std::vector<uint8> wire = Frame(kPeerMac, kStationMac, 0x0800, 60);
    Transmit(wire);
    uint16 from = 0;
    const std::vector<uint8> d = PeerReceive(&from);
    ASSERT_EQ(d.size(), 80u);
    EXPECT_EQ(from, mTunnelPort);
    EXPECT_EQ(HexBytes(std::vector<uint8>(d.begin(), d.begin() + 8)), "0800000000000000");
    EXPECT_TRUE(std::equal(d.begin() + 8, d.end(), wire.begin()));
    const std::string cmd = std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                            "/bridge_peers.py vxlan-check " + HexBytes(d) +
                            " 02:00:00:00:00:77 02:00:00:00:00:65 0800 80";
    std::string out;
    EXPECT_EQ(QVTestRunCommand(cmd, &out), 0) << out;

    Transmit(Frame(kPeerMac, kStationMac, 0x88B5, 1517));
    Transmit(Frame(kPeerMac, kStationMac, 0x88B5, 1516));
    EXPECT_EQ(PeerReceive().size(), 1536u);
    Transmit(Frame(kPeerMac, kStationMac, 0x88B6, 60));
    EXPECT_EQ(PeerReceive().size(), 80u);
}

// scapy's datagrams, in order: one from 127.0.0.2 (another host), then from the peer 21 and
// 1,511 bytes, 22 bytes, flags 08 with identifier 5, flags 00 with identifier 5, 1,510 bytes and
// a marker. Only the peer's well-formed ones become frames, each delivered 100 ms after it
// arrived, and none of them is sent back to the peer.
TEST_F(EmuNetVxlan, TakesWellFormedDatagramsFromThePeerOnly) {
    // The tunnel's socket is open once its first datagram has left.
    Transmit(Frame(kPeerMac, kStationMac, 0x0800, 60));
    ASSERT_EQ(PeerReceive().size(), 80u);
    const size_t before = mSeen.mFrames.size();

    qvnettest::PeerProcess sender({QV_PYTHON3, QVTestSourceDir(__FILE__) + "/bridge_peers.py", "vxlan-send",
                                   std::to_string(mTunnelPort)});
    ASSERT_EQ(sender.Wait(), 0);
    // The segment's time stands still while the datagrams are taken.
    const uint32 start = mClock.Now();
    ASSERT_TRUE(qvnettest::Eventually(
        [&] {
            mDispatcher.RunCallbacks();
            return mBus.GetPendingFrameCount() >= 4;
        },
        10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mDispatcher.RunCallbacks();
    EXPECT_EQ(mBus.GetPendingFrameCount(), 4u);
    EXPECT_EQ(mClock.Now(), start);

    mClock.Advance(kQVEthernetSendDelayMs - 1);
    EXPECT_EQ(mSeen.mFrames.size(), before);
    mClock.Advance(1);
    ASSERT_EQ(mSeen.mFrames.size(), before + 4);
    const std::vector<SeenFrame> got(mSeen.mFrames.begin() + (ptrdiff_t)before, mSeen.mFrames.end());
    const size_t lengths[] = {2, 2 + 15, 2 + 1488, 2 + 4};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].mTimestamp, start + kQVEthernetSendDelayMs);
        EXPECT_EQ(got[i].mData.size(), lengths[i]) << i;
        EXPECT_TRUE(got[i].mSrc == kPeerMac);
        EXPECT_TRUE(got[i].mDst == kStationMac);
    }
    EXPECT_EQ(HexBytes(got[0].mData), "88b5");
    EXPECT_EQ(std::string(got[1].mData.begin() + 2, got[1].mData.end()), "no flag, any id");
    EXPECT_EQ(HexBytes(got[3].mData), "88b66c617374");

    // Nothing went back to the peer.
    EXPECT_TRUE(PeerReceive(nullptr, 200).empty());
}

}  // namespace vxlantunnel_test
