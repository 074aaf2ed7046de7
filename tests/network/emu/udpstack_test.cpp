// The gateway's UDP layer on a test segment: datagrams routed by destination port whatever the
// address (else to the bridge listener), the decoder's checks on the way in, binding and
// dynamic ports, and the frames it builds: lengths, the checksum (a sum that complements to 0
// goes out as 0), the size limit and broadcast sources.
#include "emunettestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace udpstack_test {

using namespace qvemunettest;

constexpr uint32 kGateway = QVIPv4Address(192, 168, 0, 1);
constexpr uint32 kMask = QVIPv4Address(255, 255, 255, 0);
constexpr uint32 kHost = QVIPv4Address(192, 168, 0, 101);
constexpr QVEthernetAddr kHostMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x65}};

// Field order matters, because Listener fills this with a braced list: hardware address, both
// addresses, both ports, then the data.
struct Datagram {
    QVEthernetAddr mHw;
    uint32 mSrc, mDst;
    uint16 mSrcPort, mDstPort;
    std::string mData;
};

class Listener final : public IQVEmuNetUdpSocketListener {
public:
    void OnUdpDatagram(const QVEthernetAddr& hw, uint32 src, uint16 sport, uint32 dst, uint16 dport, const void* data,
                       uint32 length) override {
        // The callback passes each address with its port, while Datagram keeps the two addresses
        // together, hence the changed order. The string is built from pointer and length, so zero
        // bytes in the data survive and an empty datagram is still recorded as an entry.
        mGot.push_back({hw, src, dst, sport, dport, std::string(static_cast<const char*>(data), length)});
    }
    std::vector<Datagram> mGot;
};

// A UDP/IPv4 frame from the host, as the emulated machine would build it; the UDP length
// field and the checksum can be overridden to make bad ones.
std::vector<uint8> HostDatagram(uint32 dst, uint16 sport, uint16 dport, const std::string& data,
                                int udpLengthField = -1, int checksum = -1) {
    std::vector<uint8> wire(StackStation::kHardwareAddress.mAddr, StackStation::kHardwareAddress.mAddr + 6);
    wire.insert(wire.end(), kHostMac.mAddr, kHostMac.mAddr + 6);
    // After the 12 bytes of hardware addresses come 2 of EtherType, 20 of IPv4 header and 8 of UDP
    // header, 30 in all, then the data. The new bytes are zero, which the checksum below relies
    // on.
    wire.resize(12 + 30 + data.size());
    QVIPv4HeaderInfo ip{};
    ip.mSrcAddr = kHost;
    ip.mDstAddr = dst;
    ip.mProtocol = 17;
    ip.mTTL = 64;
    ip.mId = 77;
    ip.mPayloadLength = (uint32)(8 + data.size());
    // The encoder's 22 bytes take in the EtherType as well as the IPv4 header, so it starts at
    // offset 12 and the UDP header follows at 12 + 22 = 34.
    QVIPv4EncodeHeader(wire.data() + 12, 22, ip);
    uint8* udp = wire.data() + 34;
    QVWriteBE16(udp, sport);
    QVWriteBE16(udp + 2, dport);
    QVWriteBE16(udp + 4, (uint16)(8 + data.size()));
    memcpy(udp + 8, data.data(), data.size());
    // The sum runs over the UDP header while its checksum field is still zero, so it has to come
    // after the ports, length and data and before the field is written. The result is already in
    // wire byte order and is copied without swapping.
    const uint16 sum = QVIPComputeChecksumBytes(QVIPPseudoHeaderSum(kHost, dst, 17, (uint16)(8 + data.size())), udp,
                                                (uint32)(8 + data.size()));
    memcpy(udp + 6, &sum, 2);
    // Overrides go in last, so a changed length does not alter the stored sum. The default -1
    // keeps the computed value; 0 counts as an override, which lets a test send a datagram without
    // a checksum.
    if (udpLengthField >= 0)
        QVWriteBE16(udp + 4, (uint16)udpLengthField);
    if (checksum >= 0)
        QVWriteBE16(udp + 6, (uint16)checksum);
    return wire;
}

class EmuNetUdp : public TsharkCheckedTest<EmuNetUdp> {
protected:
    // The datagrams carry the test's own bytes.
    void TearDown() override { sTshark.Add(mWire.mFrames, StackStation::kHardwareAddress, false); }

    EmuNetUdp() { mBus.AddEndpoint(&mWire); }

    // The segment delivers by mClock, not by real time, so a frame reaches the gateway only once
    // the clock has moved on.
    void Deliver(const std::vector<uint8>& wire) {
        mHost.SendWire(wire);
        mClock.Advance(100);
    }

    // Returns what the gateway has sent since the test began, not since the last call. The source
    // check leaves out the host's own datagrams, which are on the same segment.
    std::vector<SeenFrame> UdpFrames() const {
        std::vector<SeenFrame> out;
        for (const SeenFrame& f : mWire.mFrames)
            if (f.mType == kQVEthernetFrameDecodedType_IPv4 && f.mIPv4.mProtocol == 17 &&
                f.mSrc == StackStation::kHardwareAddress)
                out.push_back(f);
        return out;
    }

    TestClock mClock;
    QVEthernetBus mBus;
    // Members are initialised in declaration order: the clock and the bus must stand above this
    // line, and the station and host, which take the index, below it.
    uint32 mClockIndex = mBus.AddClock(&mClock);
    RecordingEndpoint mWire;
    StackStation mStation{mBus, mClockIndex, kGateway, kMask};
    InjectingEndpoint mHost{mBus, mClockIndex};
    Listener mDhcp, mBridge;
};

TEST_F(EmuNetUdp, BoundPortWinsWhateverTheAddress) {
    ASSERT_TRUE(mStation.Udp().Bind(67, &mDhcp));
    mStation.Udp().SetBridgeListener(&mBridge);
    Deliver(HostDatagram(0xFFFFFFFF, 68, 67, "discover"));
    Deliver(HostDatagram(QVIPv4Address(10, 1, 2, 3), 68, 67, "outside"));
    Deliver(HostDatagram(QVIPv4Address(10, 1, 2, 3), 1234, 5000, "bridged"));
    // No data at all: the UDP length is just the 8 header bytes, and the listener is still called,
    // with length 0.
    Deliver(HostDatagram(kGateway, 1234, 53, ""));

    ASSERT_EQ(mDhcp.mGot.size(), 2u);
    EXPECT_EQ(mDhcp.mGot[0].mData, "discover");
    EXPECT_EQ(mDhcp.mGot[0].mDst, 0xFFFFFFFFu);
    EXPECT_EQ(mDhcp.mGot[0].mSrc, kHost);
    EXPECT_EQ(mDhcp.mGot[0].mSrcPort, 68);
    EXPECT_EQ(mDhcp.mGot[0].mDstPort, 67);
    EXPECT_EQ(mDhcp.mGot[0].mHw, kHostMac);
    EXPECT_EQ(mDhcp.mGot[1].mData, "outside");
    ASSERT_EQ(mBridge.mGot.size(), 2u);
    EXPECT_EQ(mBridge.mGot[0].mData, "bridged");
    EXPECT_EQ(mBridge.mGot[0].mDst, QVIPv4Address(10, 1, 2, 3));
    EXPECT_EQ(mBridge.mGot[0].mDstPort, 5000);
    EXPECT_EQ(mBridge.mGot[1].mData, "");

    // Without a bridge listener an unbound port's datagram is dropped.
    mStation.Udp().SetBridgeListener(nullptr);
    Deliver(HostDatagram(QVIPv4Address(10, 1, 2, 3), 1234, 5000, "lost"));
    EXPECT_EQ(mBridge.mGot.size(), 2u);
    EXPECT_EQ(mDhcp.mGot.size(), 2u);
}

TEST_F(EmuNetUdp, MalformedDatagramsAreDropped) {
    ASSERT_TRUE(mStation.Udp().Bind(67, &mDhcp));
    // A checksum field of 0 means that the sender computed none, so this is the one datagram of
    // the four that gets through.
    Deliver(HostDatagram(kGateway, 68, 67, "no sum", -1, 0));
    Deliver(HostDatagram(kGateway, 68, 67, "bad sum", -1, 0x1234));
    // A length of 7 is less than the UDP header's own 8 bytes.
    Deliver(HostDatagram(kGateway, 68, 67, "short", 7));
    // The four characters make 12 bytes of UDP, but the field claims 13, one more than the IPv4
    // payload holds.
    Deliver(HostDatagram(kGateway, 68, 67, "long", 8 + 5));
    ASSERT_EQ(mDhcp.mGot.size(), 1u);
    EXPECT_EQ(mDhcp.mGot[0].mData, "no sum");
}

TEST_F(EmuNetUdp, BindingAndDynamicPorts) {
    QVNetUdpStack& udp = mStation.Udp();
    EXPECT_TRUE(udp.Bind(67, &mDhcp));
    EXPECT_FALSE(udp.Bind(67, &mBridge));
    udp.Unbind(67, &mBridge);  // not its binding
    Deliver(HostDatagram(kGateway, 68, 67, "a"));
    EXPECT_EQ(mDhcp.mGot.size(), 1u);
    EXPECT_TRUE(mBridge.mGot.empty());

    EXPECT_TRUE(udp.Bind(3, &mBridge));
    // Without a port argument Bind picks one and returns it. The search starts at 1 and steps over
    // ports in use, so 3, bound just above, is missing from 1, 2, 4.
    EXPECT_EQ(udp.Bind(&mBridge), 1);
    EXPECT_EQ(udp.Bind(&mBridge), 2);
    EXPECT_EQ(udp.Bind(&mBridge), 4);
    udp.Unbind(1, &mBridge);
    EXPECT_EQ(udp.Bind(&mBridge), 5);  // goes on from the last one handed out

    // The owner's Unbind does take effect: "b" reaches nobody, as no bridge listener is set, and
    // another listener can then have the port.
    udp.Unbind(67, &mDhcp);
    Deliver(HostDatagram(kGateway, 68, 67, "b"));
    EXPECT_EQ(mDhcp.mGot.size(), 1u);
    EXPECT_TRUE(udp.Bind(67, &mBridge));
    EXPECT_EQ(udp.GetIpStack(), static_cast<IQVEmuNetIpStack*>(&mStation.Ip()));
    EXPECT_EQ(udp.GetIpAddress(), kGateway);
    EXPECT_EQ(udp.GetIpNetMask(), kMask);
}

TEST_F(EmuNetUdp, DynamicPortsWrapPastTheTopAndSkipZero) {
    QVNetUdpStack& udp = mStation.Udp();
    // Leaves 65535 as the only free port, so the next dynamic bind must find it at the very top.
    for (uint32 p = 1; p <= 65534; ++p)
        ASSERT_TRUE(udp.Bind((uint16)p, &mBridge));
    EXPECT_EQ(udp.Bind(&mBridge), 65535);
    EXPECT_EQ(udp.Bind(&mBridge), 0);  // all 65,535 taken
    // The last port handed out was 65535, so finding 40000 means that the search went round past
    // the top. Port 0 is never a candidate, as it is the return value for failure.
    udp.Unbind(40000, &mBridge);
    EXPECT_EQ(udp.Bind(&mBridge), 40000);
}

TEST_F(EmuNetUdp, OneDataByteMakesAThirtyOneByteFrame) {
    const uint8 byte = 0x5A;
    EXPECT_TRUE(mStation.Udp().SendDatagram(kGateway, 67, kHost, 68, kHostMac, &byte, 1));
    mClock.Advance(100);
    const std::vector<SeenFrame> frames = UdpFrames();
    ASSERT_EQ(frames.size(), 1u);
    const SeenFrame& f = frames[0];
    EXPECT_EQ(f.mDst, kHostMac);
    // 2 bytes of EtherType, 20 of IPv4 header, 8 of UDP header and 1 of data; the frame is not
    // padded. The UDP header therefore starts at offset 22.
    ASSERT_EQ(f.mData.size(), 31u);
    EXPECT_EQ(f.mIPv4.mSrcAddr, kGateway);
    EXPECT_EQ(f.mIPv4.mDstAddr, kHost);
    EXPECT_EQ(f.mIPv4.mTTL, 127);
    EXPECT_EQ(f.mIPv4.mId, 2);
    EXPECT_EQ(f.mIPv4.mPayloadLength, 9u);
    const uint8* udp = f.mData.data() + 22;
    EXPECT_EQ(QVReadBE16(udp), 67);
    EXPECT_EQ(QVReadBE16(udp + 2), 68);
    EXPECT_EQ(QVReadBE16(udp + 4), 9);
    EXPECT_EQ(udp[8], 0x5A);
    QVUdpHeaderInfo info{};
    EXPECT_TRUE(QVUdpDecodeHeader(info, f.mIPv4, udp, 9));
    // Decoding alone would not prove that a checksum was sent, since a field of 0 is accepted too.
    EXPECT_NE(QVReadBE16(udp + 6), 0);
}

TEST_F(EmuNetUdp, ASumThatComplementsToZeroGoesOutAsZero) {
    // Find two data bytes whose datagram sums to 0xFFFF, by the byte-level checksum.
    uint8 data[2] = {0, 0};
    bool found = false;
    // The data is a single 16-bit word, so trying all its values is sure to find one that
    // completes the sum. Here the other words fold to 0x8263, and 0x7D9C brings them to 0xFFFF.
    for (uint32 v = 0; v < 65536 && !found; ++v) {
        uint8 udp[10] = {0, 67, 0, 68, 0, 10, 0, 0, (uint8)(v >> 8), (uint8)v};
        if (QVIPComputeChecksumBytes(QVIPPseudoHeaderSum(kGateway, kHost, 17, 10), udp, 10) == 0) {
            data[0] = udp[8];
            data[1] = udp[9];
            found = true;
        }
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(mStation.Udp().SendDatagram(kGateway, 67, kHost, 68, kHostMac, data, 2));
    mClock.Advance(100);
    const std::vector<SeenFrame> frames = UdpFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(QVReadBE16(frames[0].mData.data() + 28), 0);
}

TEST_F(EmuNetUdp, SizeLimitAndResolution) {
    // 1472 data bytes with 8 of UDP and 20 of IPv4 header fill a 1500-byte packet, 1502 with the
    // EtherType; 1473 is one too many for either form of SendDatagram.
    std::vector<uint8> big(1473, 0x33);
    EXPECT_FALSE(mStation.Udp().SendDatagram(kGateway, 1, kHost, 2, kHostMac, big.data(), 1473));
    EXPECT_FALSE(mStation.Udp().SendDatagram(kGateway, 1, kHost, 2, big.data(), 1473));
    EXPECT_TRUE(mStation.Udp().SendDatagram(kGateway, 1, kHost, 2, kHostMac, big.data(), 1472));
    mClock.Advance(100);
    std::vector<SeenFrame> frames = UdpFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].mData.size(), 1502u);

    // By address: the host is resolved first (learned here as the gateway learns sources).
    mStation.mbLearnSources = true;
    mStation.Udp().SetBridgeListener(&mBridge);
    // Sent only so that the gateway learns the host's hardware address from it; the reply below
    // names no hardware address.
    Deliver(HostDatagram(kGateway, 1234, 9, "hi"));
    EXPECT_TRUE(mStation.Udp().SendDatagram(kGateway, 9, kHost, 1234, "ok", 2));
    mClock.Advance(100);
    frames = UdpFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].mDst, kHostMac);
}

TEST_F(EmuNetUdp, BroadcastSourcesAreReplacedByTheStacksAddress) {
    // The limited broadcast, the broadcast address of the gateway's own /24 network, and an
    // ordinary address outside that network, which must be kept as given.
    const uint32 sources[] = {0xFFFFFFFF, QVIPv4Address(192, 168, 0, 255), QVIPv4Address(10, 1, 2, 3)};
    for (uint32 s : sources)
        mStation.Udp().SendDatagram(s, 53, 0xFFFFFFFF, 1234, "x", 1);
    mClock.Advance(100);
    const std::vector<SeenFrame> frames = UdpFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].mIPv4.mSrcAddr, kGateway);
    EXPECT_EQ(frames[1].mIPv4.mSrcAddr, kGateway);
    EXPECT_EQ(frames[2].mIPv4.mSrcAddr, QVIPv4Address(10, 1, 2, 3));
    for (const SeenFrame& f : frames) {
        EXPECT_TRUE(f.mDst.IsBroadcast());
        QVUdpHeaderInfo info{};
        // The decoder works from the addresses in the frame itself, so a checksum computed with
        // the source before its replacement would not match.
        EXPECT_TRUE(QVUdpDecodeHeader(info, f.mIPv4, f.mData.data() + 22, 9));
    }
}

}  // namespace udpstack_test
