// The built-in gateway on a test segment: its identity, ARP answers 100 ms after the request,
// echo replies from its own address whatever the request was sent to (and none past 576
// bytes), the receive filter (which datagrams it takes and whose senders it learns), DHCP on
// its UDP stack, cold reset, and a shutdown that leaves nothing on the segment or the clock.
#include "emunettestsupport.h"

#include <network/emu/gatewayserver.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gatewayserver_test {

using namespace qvemunettest;

constexpr uint32 kNetwork = QVIPv4Address(192, 168, 0, 0);
constexpr uint32 kMask = QVIPv4Address(255, 255, 255, 0);
constexpr uint32 kGateway = QVIPv4Address(192, 168, 0, 1);
// Also the address that the DHCP server is expected to offer in the DHCP test below.
constexpr uint32 kHost = QVIPv4Address(192, 168, 0, 101);
constexpr uint32 kOutside = QVIPv4Address(10, 1, 2, 3);
// Exchange picks out the gateway's frames by this source address, so a gateway that used another
// one would seem to send nothing.
constexpr QVEthernetAddr kGatewayMac{{0x02, 0xE6, 0x27, 0xC1, 0x32, 0x11}};
constexpr QVEthernetAddr kHostMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x65}};

// Only the two addresses, destination first, 12 bytes in all. The EtherType is left to the IPv4
// and ARP encoders, which write it ahead of their own header.
std::vector<uint8> Wire(const QVEthernetAddr& dst, const QVEthernetAddr& src) {
    std::vector<uint8> out(dst.mAddr, dst.mAddr + 6);
    out.insert(out.end(), src.mAddr, src.mAddr + 6);
    return out;
}

// The defaults describe a good UDP datagram from the host to the gateway, so a test changes only
// the field it is about.
struct Ip {
    uint32 mSrc = kHost, mDst = kGateway;
    uint8 mProtocol = kQVIPProtocolUDP;
    uint8 mFlags = 0;
    uint16 mFragmentOffset = 0;
    QVEthernetAddr mEthDst = kGatewayMac, mEthSrc = kHostMac;
};

std::vector<uint8> Datagram(const Ip& ip, const std::vector<uint8>& payload) {
    std::vector<uint8> wire = Wire(ip.mEthDst, ip.mEthSrc);
    // Room for the 12 address bytes and the 22 that the encoder fills: 2 of EtherType and 20 of IP
    // header. The payload then starts at byte 34.
    wire.resize(12 + 22);
    QVIPv4HeaderInfo h{};
    h.mSrcAddr = ip.mSrc;
    h.mDstAddr = ip.mDst;
    h.mProtocol = ip.mProtocol;
    h.mFlags = ip.mFlags;
    h.mFragmentOffset = ip.mFragmentOffset;
    h.mTTL = 64;
    h.mId = 99;
    h.mPayloadLength = (uint32)payload.size();
    QVIPv4EncodeHeader(wire.data() + 12, 22, h);
    wire.insert(wire.end(), payload.begin(), payload.end());
    return wire;
}

// Returns the UDP header and data only. Pass the same Ip to Datagram, because the checksum covers
// its source and destination and a different pair would make the datagram invalid.
std::vector<uint8> Udp(const Ip& ip, uint16 sport, uint16 dport, const std::string& data) {
    std::vector<uint8> udp(8 + data.size());
    QVWriteBE16(&udp[0], sport);
    QVWriteBE16(&udp[2], dport);
    QVWriteBE16(&udp[4], (uint16)udp.size());
    memcpy(udp.data() + 8, data.data(), data.size());
    // Bytes 6 and 7 are still zero here, as the checksum rules require. The result is already in
    // wire order in memory, which is why it is copied with memcpy and not written with
    // QVWriteBE16.
    const uint16 sum = QVIPComputeChecksumBytes(
        QVIPPseudoHeaderSum(ip.mSrc, ip.mDst, kQVIPProtocolUDP, (uint16)udp.size()), udp.data(), (uint32)udp.size());
    memcpy(&udp[6], &sum, 2);
    return udp;
}

// The type argument makes other ICMP messages of the same shape, with a correct checksum, so that
// they can be refused for their type alone.
std::vector<uint8> EchoRequest(uint16 id, uint16 seq, size_t dataLength, uint8 type = 8) {
    std::vector<uint8> m(8 + dataLength);
    m[0] = type;
    QVWriteBE16(&m[4], id);
    QVWriteBE16(&m[6], seq);
    // A pattern of 1, 14, 27 and so on, so that shifted or lost bytes in a reply are noticed.
    for (size_t i = 0; i < dataLength; ++i)
        m[8 + i] = (uint8)(i * 13 + 1);
    // ICMP has no pseudo header, so the sum starts from 0.
    const uint16 sum = QVIPComputeChecksumBytes(0, m.data(), (uint32)m.size());
    memcpy(&m[2], &sum, 2);
    return m;
}

std::vector<uint8> Arp(uint32 op, uint32 sender, uint32 target, const QVEthernetAddr& ethDst) {
    std::vector<uint8> wire = Wire(ethDst, kHostMac);
    wire.resize(42);
    // Only a reply (op 2) names the target's hardware address. In a request it is zero, since that
    // is what is being asked for. The sender's hardware address is kHostMac in both.
    QVEthernetArpFrameInfo arp{op, kHostMac, op == 2 ? kGatewayMac : QVEthernetAddr{}, sender, target};
    QVEthernetEncodeArpPacket(wire.data() + 12, 30, arp);
    return wire;
}

class Collector final : public IQVEmuNetUdpSocketListener {
public:
    void OnUdpDatagram(const QVEthernetAddr&, uint32 src, uint16, uint32 dst, uint16, const void* data,
                       uint32 length) override {
        // Copies the bytes into a string, so a test can compare them after the callback has
        // returned.
        mGot.push_back({src, dst, std::string(static_cast<const char*>(data), length)});
    }
    struct Got {
        uint32 mSrc, mDst;
        std::string mData;
    };
    std::vector<Got> mGot;
};

class EmuNetGateway : public TsharkCheckedTest<EmuNetGateway> {
protected:
    // Hands the frames recorded by this test to the shared tshark check. TearDown runs before the
    // destructor, so mWire is still complete at this point.
    void TearDown() override { sTshark.Add(mWire.mFrames, kGatewayMac); }

    EmuNetGateway() {
        mBus.AddEndpoint(&mWire);
        QVCreateEthernetGatewayServer(&mpGateway);
        mpGateway->Init(&mBus, mClockIndex, kNetwork, kMask, true);
        // mBridge collects the UDP datagrams that no port of the gateway itself takes, which is
        // how the filter test sees what was accepted.
        mpGateway->SetBridgeListener(nullptr, &mBridge);
    }
    // A test that releases the gateway itself sets the pointer to null. This body runs before the
    // members are destroyed, so the bus and the clock still exist when the gateway detaches from
    // them.
    ~EmuNetGateway() override {
        if (mpGateway)
            mpGateway->Release();
    }

    // Gives access to the concrete class for state that the interface does not show, such as the
    // ARP cache. Not usable after a test has released the gateway.
    QVEthernetGatewayServer& Gw() { return *static_cast<QVEthernetGatewayServer*>(mpGateway); }

    // The gateway's frames in answer to one frame (given 3 s for anything ARP may hold up).
    std::vector<SeenFrame> Exchange(const std::vector<uint8>& wire, uint32 waitMs = 200) {
        // Frames recorded before this call are left out, so each exchange sees only its own
        // answers.
        const size_t before = mWire.mFrames.size();
        mHost.SendWire(wire);
        // The default of 200 ms covers 100 ms for the frame to reach the gateway and 100 ms for
        // its answer to reach the wire. An answer that needs a further step would require a longer
        // wait.
        mClock.Advance(waitMs);
        std::vector<SeenFrame> out;
        for (size_t i = before; i < mWire.mFrames.size(); ++i)
            if (mWire.mFrames[i].mSrc == kGatewayMac)
                out.push_back(mWire.mFrames[i]);
        return out;
    }

    // The order matters: the bus needs the clock to get an index, mHost needs both, and the clock
    // has to outlive the bus.
    TestClock mClock;
    QVEthernetBus mBus;
    uint32 mClockIndex = mBus.AddClock(&mClock);
    RecordingEndpoint mWire;
    InjectingEndpoint mHost{mBus, mClockIndex};
    Collector mBridge;
    IQVEthernetGatewayServer* mpGateway = nullptr;
};

TEST_F(EmuNetGateway, TakesTheNetworksFirstAddress) {
    EXPECT_EQ(Gw().GetIpAddress(), kGateway);
    EXPECT_EQ(Gw().GetIpStack().GetHardwareAddress(), kGatewayMac);
    EXPECT_EQ(Gw().GetIpStack().GetIpNetMask(), kMask);
    EXPECT_EQ(Gw().GetIpStack().GetDirectedBroadcast(), QVIPv4Address(192, 168, 0, 255));
    EXPECT_EQ(mpGateway->GetUdpStack()->GetIpStack()->GetIpAddress(), kGateway);
    EXPECT_NE(mpGateway->GetTcpStack(), nullptr);

    QVEthernetBus bus;
    const uint32 clock = bus.AddClock(&mClock);
    IQVEthernetGatewayServer* other = nullptr;
    QVCreateEthernetGatewayServer(&other);
    other->Init(&bus, clock, QVIPv4Address(10, 0, 2, 0), QVIPv4Address(255, 255, 255, 0), false);
    EXPECT_EQ(static_cast<QVEthernetGatewayServer*>(other)->GetIpAddress(), QVIPv4Address(10, 0, 2, 1));
    // A result of 0 means that this was the last reference. The gateway goes before the local bus
    // to which it is attached.
    EXPECT_EQ(other->Release(), 0);
}

TEST_F(EmuNetGateway, AnswersArpForItsOwnAddressOnly) {
    const uint32 start = mClock.Now();
    std::vector<SeenFrame> got = Exchange(Arp(1, kHost, kGateway, QVEthernetAddr::Broadcast()));
    ASSERT_EQ(got.size(), 1u);
    const SeenFrame& r = got[0];
    EXPECT_EQ(r.mTimestamp - start, 200u);  // the request arrived at 100 ms
    EXPECT_EQ(r.mDst, kHostMac);
    ASSERT_EQ(r.mType, kQVEthernetFrameDecodedType_ARP);
    EXPECT_EQ(r.mArp.mOp, 2u);
    EXPECT_EQ(r.mArp.mSenderHardwareAddr, kGatewayMac);
    EXPECT_EQ(r.mArp.mSenderProtocolAddr, kGateway);
    EXPECT_EQ(r.mArp.mTargetHardwareAddr, kHostMac);
    EXPECT_EQ(r.mArp.mTargetProtocolAddr, kHost);
    // 2 bytes of EtherType and 28 of ARP. A recorded frame's data starts at the EtherType, without
    // the two hardware addresses.
    EXPECT_EQ(r.mData.size(), 30u);
    // Answering a request learns nothing, and neither does a reply nobody asked for.
    EXPECT_EQ(Gw().GetIpStack().GetArpCacheSize(), 0u);
    EXPECT_TRUE(Exchange(Arp(2, kHost, kGateway, kGatewayMac)).empty());
    EXPECT_EQ(Gw().GetIpStack().GetArpCacheSize(), 0u);

    EXPECT_TRUE(Exchange(Arp(1, kHost, QVIPv4Address(192, 168, 0, 5), QVEthernetAddr::Broadcast())).empty());
    // Addressed to another station's hardware address: not the gateway's frame.
    EXPECT_TRUE(Exchange(Arp(1, kHost, kGateway, kHostMac)).empty());

    // A reply to the gateway's own request is learned and releases what waited for it.
    ASSERT_TRUE(mpGateway->GetUdpStack()->SendDatagram(kGateway, 7, QVIPv4Address(192, 168, 0, 102), 7, "x", 1));
    // Lets the gateway's ARP request reach the wire before the answer is sent. The datagram stays
    // queued behind the open resolution.
    mClock.Advance(100);
    ASSERT_EQ(Gw().GetIpStack().GetPendingArpCount(), 1u);
    std::vector<uint8> reply = Arp(2, QVIPv4Address(192, 168, 0, 102), kGateway, kGatewayMac);
    got = Exchange(reply);
    // The reply arrives after 100 ms and the datagram it releases after another 100, so the
    // default wait just covers both. The one frame seen is the datagram that was held back.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mIPv4.mDstAddr, QVIPv4Address(192, 168, 0, 102));
    EXPECT_EQ(Gw().GetIpStack().GetArpCacheSize(), 1u);
}

TEST_F(EmuNetGateway, EchoRequestsAreAnsweredFromTheGateway) {
    struct Case {
        uint32 mDst;
        size_t mDataLength;
        uint8 mType;
        bool mbBadSum;
        bool mbAnswered;
    };
    // The size limit applies to the ICMP message, its 8-byte header included: 8 + 568 = 576 is
    // answered and 8 + 569 = 577 is not. The second row is sent to an outside host and still has
    // to be answered with the gateway's own address as source.
    const Case cases[] = {
        {kGateway, 56, 8, false, true},
        {kOutside, 32, 8, false, true},
        {kGateway, 0, 8, false, true},
        {kGateway, 567, 8, false, true},    // 575 bytes: an odd length
        {kGateway, 568, 8, false, true},    // 576
        {kGateway, 569, 8, false, false},   // 577
        {kGateway, 600, 8, false, false},
        {kGateway, 56, 8, true, false},
        {kGateway, 56, 0, false, false},    // a reply
        {kGateway, 56, 13, false, false},   // timestamp request
    };
    // Each request has its own sequence number, so a late reply to an earlier case would fail the
    // byte comparison.
    uint16 seq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mDataLength << " to " << std::hex << c.mDst);
        Ip ip;
        ip.mDst = c.mDst;
        ip.mProtocol = kQVIPProtocolICMP;
        std::vector<uint8> request = EchoRequest(0x4321, seq++, c.mDataLength, c.mType);
        // Byte 2 is the high byte of the ICMP checksum, so only the sum is wrong and the IP header
        // stays valid.
        if (c.mbBadSum)
            request[2] ^= 1;
        const std::vector<SeenFrame> got = Exchange(Datagram(ip, request));
        if (!c.mbAnswered) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        const SeenFrame& r = got[0];
        EXPECT_EQ(r.mDst, kHostMac);
        EXPECT_EQ(r.mIPv4.mSrcAddr, kGateway);
        EXPECT_EQ(r.mIPv4.mDstAddr, kHost);
        EXPECT_EQ(r.mIPv4.mProtocol, kQVIPProtocolICMP);
        EXPECT_EQ(r.mIPv4.mTTL, 127);
        ASSERT_EQ(r.mIPv4.mPayloadLength, request.size());
        // Skips 2 bytes of EtherType and 20 of IP header.
        const uint8* icmp = r.mData.data() + 22;
        EXPECT_EQ(icmp[0], 0);
        EXPECT_EQ(icmp[1], 0);
        // A sum taken over a message that contains its own correct checksum comes out as 0.
        EXPECT_EQ(QVIPComputeChecksumBytes(0, icmp, (uint32)request.size()), 0);
        // From byte 4 on, the id, sequence number and data must come back unchanged. Before that
        // the type goes from 8 to 0, and the checksum changes with it.
        EXPECT_TRUE(std::equal(request.begin() + 4, request.end(), icmp + 4));
    }

    // Shorter than an ICMP header.
    Ip ip;
    ip.mProtocol = kQVIPProtocolICMP;
    std::vector<uint8> runt = {8, 0, 0, 0, 0, 0, 0};
    // The checksum of the 7 bytes is correct, so the length is the only reason left to drop the
    // message.
    const uint16 sum = QVIPComputeChecksumBytes(0, runt.data(), 7);
    memcpy(&runt[2], &sum, 2);
    EXPECT_TRUE(Exchange(Datagram(ip, runt)).empty());
}

TEST_F(EmuNetGateway, FiltersWhatItTakesAndLearnsItsSenders) {
    const QVEthernetAddr other{{0x02, 0x00, 0x00, 0x00, 0x00, 0x77}};
    struct Case {
        const char* mName;
        Ip mIp;
        bool mbTaken;
        bool mbLearned;
    };
    auto ip = [](uint32 src, uint32 dst) {
        Ip i;
        i.mSrc = src;
        i.mDst = dst;
        return i;
    };
    // In the flags, 1 marks a datagram with more fragments to come and 2 forbids fragmenting. The
    // first is refused; the second describes a whole datagram and is accepted.
    Ip moreFragments = ip(kHost, kGateway);
    moreFragments.mFlags = 1;
    Ip laterFragment = ip(kHost, kOutside);
    // The more-fragments flag stays clear, as in the last piece of a datagram, so a filter that
    // looked only at the flag would let this one through.
    laterFragment.mFragmentOffset = 5;
    Ip dontFragment = ip(kHost, kOutside);
    dontFragment.mFlags = 2;
    Ip otherStation = ip(kHost, kGateway);
    // The IP destination is still the gateway. Only the hardware address is wrong, so the frame
    // has to be refused before its IP addresses count.
    otherStation.mEthDst = other;
    Ip broadcastFrame = ip(kHost, kOutside);
    broadcastFrame.mEthDst = QVEthernetAddr::Broadcast();
    const Case cases[] = {
        {"to the gateway", ip(kHost, kGateway), true, true},
        {"to an outside host", ip(kHost, kOutside), true, true},
        {"don't fragment", dontFragment, true, true},
        {"on a broadcast frame", broadcastFrame, true, true},
        {"between two stations", ip(kHost, QVIPv4Address(192, 168, 0, 9)), false, false},
        {"from outside", ip(QVIPv4Address(10, 0, 0, 1), kGateway), false, false},
        {"from the gateway's address", ip(kGateway, kOutside), false, false},
        {"to 0.0.0.0", ip(kHost, 0), false, false},
        {"to 224.0.0.1", ip(kHost, QVIPv4Address(224, 0, 0, 1)), false, false},
        {"to 239.255.255.250", ip(kHost, QVIPv4Address(239, 255, 255, 250)), false, false},
        {"more fragments", moreFragments, false, false},
        {"a later fragment", laterFragment, false, false},
        {"to another hardware address", otherStation, false, false},
        {"to the directed broadcast", ip(kHost, QVIPv4Address(192, 168, 0, 255)), true, true},
        {"to the limited broadcast from 0.0.0.0", ip(0, 0xFFFFFFFF), true, true},
        {"a broadcast from outside", ip(QVIPv4Address(10, 0, 0, 1), 0xFFFFFFFF), true, true},
    };
    for (const Case& c : cases) {
        mBridge.mGot.clear();
        // Empties the ARP cache. Most rows use the same source, and an entry from an earlier row
        // would make a refused sender look learned. The bridge listener has to survive the reset,
        // or the later rows would receive nothing.
        mpGateway->ColdReset();
        // No server of the gateway uses port 5000, so an accepted datagram goes on to the bridge
        // listener. The row's name is the payload and shows which datagram arrived.
        Exchange(Datagram(c.mIp, Udp(c.mIp, 1234, 5000, c.mName)));
        EXPECT_EQ(mBridge.mGot.size(), c.mbTaken ? 1u : 0u) << c.mName;
        // The check above does not stop the test, so the list may still be empty here and must not
        // be indexed.
        if (c.mbTaken && !mBridge.mGot.empty()) {
            EXPECT_EQ(mBridge.mGot[0].mData, c.mName);
        }
        EXPECT_EQ(Gw().GetIpStack().FindArpEntry(c.mIp.mSrc) != nullptr, c.mbLearned) << c.mName;
        if (const QVEthernetAddr* hw = Gw().GetIpStack().FindArpEntry(c.mIp.mSrc)) {
            EXPECT_EQ(*hw, kHostMac) << c.mName;
        }
    }

    // A TCP segment to the gateway is accepted far enough to learn its sender (a bad one is
    // then dropped by the TCP layer); one to a broadcast address is dropped before that.
    mpGateway->ColdReset();
    // The UDP row above with this same destination was taken and learned. For TCP a broadcast
    // destination is refused before anything is learned.
    Ip tcp = ip(kHost, QVIPv4Address(192, 168, 0, 255));
    tcp.mProtocol = kQVIPProtocolTCP;
    Exchange(Datagram(tcp, std::vector<uint8>(20, 0)));
    EXPECT_EQ(Gw().GetIpStack().GetArpCacheSize(), 0u);
    // The same segment with only the destination changed, so the entry that now appears is due to
    // the unicast address alone.
    tcp.mDst = kGateway;
    Exchange(Datagram(tcp, std::vector<uint8>(20, 0)));
    EXPECT_NE(Gw().GetIpStack().FindArpEntry(kHost), nullptr);
}

TEST_F(EmuNetGateway, ServesDhcpAndColdResetForgetsEverything) {
    // A DISCOVER from a client with no address yet, asking for a broadcast reply.
    std::vector<uint8> discover(240, 0);
    discover[0] = 1;
    discover[1] = 1;
    discover[2] = 6;
    discover[10] = 0x80;
    memcpy(&discover[28], kHostMac.mAddr, 6);
    const uint8 tail[] = {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 255};
    // The first four bytes of tail complete the fixed 240-byte part at offset 236, and the other
    // four are appended as options, 244 bytes in all.
    memcpy(&discover[236], tail, 4);
    discover.insert(discover.end(), tail + 4, tail + 8);
    Ip ip;
    ip.mSrc = 0;
    ip.mDst = 0xFFFFFFFF;
    ip.mEthDst = QVEthernetAddr::Broadcast();
    std::vector<SeenFrame> got =
        Exchange(Datagram(ip, Udp(ip, 68, 67, std::string(discover.begin(), discover.end()))));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].mDst.IsBroadcast());
    EXPECT_EQ(got[0].mIPv4.mSrcAddr, kGateway);
    EXPECT_EQ(got[0].mIPv4.mDstAddr, 0xFFFFFFFFu);
    uint32 yours;
    // The UDP payload starts at 30, after 2 bytes of EtherType, 20 of IP header and 8 of UDP
    // header. The offered address is 16 bytes into the DHCP message. It is copied raw because
    // address constants such as kHost are already in wire order in memory.
    memcpy(&yours, got[0].mData.data() + 30 + 16, 4);
    EXPECT_EQ(yours, kHost);
    // The DHCP server has bound port 67, so the datagram must not go to the bridge as well.
    EXPECT_TRUE(mBridge.mGot.empty());
    // The DISCOVER alone already marks the lease as used, with no REQUEST following it.
    EXPECT_TRUE(Gw().GetDhcpServer().IsLeaseInUse(1));

    Exchange(Datagram(Ip{}, Udp(Ip{}, 1, 2, "learn me")));
    EXPECT_NE(Gw().GetIpStack().FindArpEntry(kHost), nullptr);

    kqfastvector<QVNetConnectionInfo> info;
    // Starts with three entries to show that the call replaces the contents and does not append to
    // them.
    info.resize(3);
    mpGateway->GetConnectionInfo(info);
    EXPECT_EQ(info.size(), 0u);

    mpGateway->ColdReset();
    EXPECT_EQ(Gw().GetIpStack().GetArpCacheSize(), 0u);
    for (uint32 i = 0; i < QVNetDhcpDaemon::kLeaseCount; ++i)
        EXPECT_FALSE(Gw().GetDhcpServer().IsLeaseInUse(i)) << i;
    // The server still answers after the reset.
    EXPECT_EQ(Exchange(Datagram(ip, Udp(ip, 68, 67, std::string(discover.begin(), discover.end())))).size(), 1u);
}

TEST_F(EmuNetGateway, ShutdownAndReleaseLeaveNothingBehind) {
    // A resolution in progress holds a clock event.
    ASSERT_TRUE(mpGateway->GetUdpStack()->SendDatagram(kGateway, 7, QVIPv4Address(192, 168, 0, 102), 7, "x", 1));
    mClock.Advance(100);
    ASSERT_EQ(Gw().GetIpStack().GetPendingArpCount(), 1u);
    // Makes sure that there is something to clean up. Without a pending event the zero check after
    // the shutdown would prove nothing.
    ASSERT_GT(mClock.GetPendingEventCount(), 0u);

    mpGateway->Shutdown();
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
    // Endpoint ids start at 1, so 0 stands for a gateway that is not attached.
    EXPECT_EQ(Gw().GetEndpointId(), 0u);
    // Detached: nothing reaches it or comes from it.
    EXPECT_TRUE(Exchange(Arp(1, kHost, kGateway, QVEthernetAddr::Broadcast())).empty());
    // Port 67 is free again; the UDP stack keeps its other bindings and bridge listener.
    Collector c;
    EXPECT_TRUE(mpGateway->GetUdpStack()->Bind(67, &c));
    // A second shutdown has nothing left to undo and must do no harm. Release follows the same
    // path right after it.
    mpGateway->Shutdown();

    EXPECT_EQ(mpGateway->Release(), 0);
    // Keeps the fixture's destructor from releasing the gateway a second time.
    mpGateway = nullptr;
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
    // Counts removals of handles that the clock did not know. Zero after two shutdowns and a
    // release means that no event was removed twice.
    EXPECT_EQ(mClock.GetUnknownRemovalCount(), 0u);

    // Released without a shutdown first.
    QVCreateEthernetGatewayServer(&mpGateway);
    mpGateway->Init(&mBus, mClockIndex, kNetwork, kMask, false);
    ASSERT_TRUE(mpGateway->GetUdpStack()->SendDatagram(kGateway, 7, QVIPv4Address(192, 168, 0, 103), 7, "x", 1));
    mClock.Advance(100);
    // Release has to do the whole shutdown by itself, with an ARP resolution still open. Otherwise
    // the clock would keep an event pointing at a destroyed gateway.
    EXPECT_EQ(mpGateway->Release(), 0);
    mpGateway = nullptr;
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
    EXPECT_TRUE(Exchange(Arp(1, kHost, kGateway, QVEthernetAddr::Broadcast())).empty());
}

}  // namespace gatewayserver_test
