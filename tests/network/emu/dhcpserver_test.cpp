// The gateway's DHCP server on a test segment: what a DISCOVER is offered and with which
// options, REQUESTs acknowledged, refused or ignored, RELEASE and DECLINE by the lease holder
// only, a full pool, malformed requests, where each reply is sent, and the pool of networks
// smaller than a /24.
#include "emunettestsupport.h"

#include <network/emu/dhcpserver.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace dhcpserver_test {

using namespace qvemunettest;

constexpr uint32 kGateway = QVIPv4Address(192, 168, 0, 1);
constexpr uint32 kMask = QVIPv4Address(255, 255, 255, 0);

QVEthernetAddr Mac(uint8 last) { return {{0x02, 0x00, 0x00, 0x00, 0x01, last}}; }

struct Message {
    uint8 mType = 1;
    uint8 mClient = 0x10;  // last octet of the client hardware address
    uint32 mTransactionId = 0x12345678;
    uint16 mFlags = 0;
    uint32 mClientAddress = 0;
    uint32 mRelayAddress = 0;
    std::vector<uint8> mOptions;  // after option 53, before the end mark
    bool mbEnd = true;
};

std::vector<uint8> Encode(const Message& m) {
    std::vector<uint8> out(240, 0);
    out[0] = 1;
    out[1] = 1;
    out[2] = 6;
    QVWriteBE32(&out[4], m.mTransactionId);
    QVWriteBE16(&out[10], m.mFlags);
    memcpy(&out[12], &m.mClientAddress, 4);
    memcpy(&out[24], &m.mRelayAddress, 4);
    const QVEthernetAddr mac = Mac(m.mClient);
    memcpy(&out[28], mac.mAddr, 6);
    const uint8 cookie[4] = {0x63, 0x82, 0x53, 0x63};
    memcpy(&out[236], cookie, 4);
    out.insert(out.end(), {53, 1, m.mType});
    out.insert(out.end(), m.mOptions.begin(), m.mOptions.end());
    if (m.mbEnd)
        out.push_back(255);
    return out;
}

std::vector<uint8> AddressOption(uint8 code, uint32 address) {
    const uint8* p = reinterpret_cast<const uint8*>(&address);
    return {code, 4, p[0], p[1], p[2], p[3]};
}

struct Reply {
    QVEthernetAddr mEthDst;
    uint32 mIpSrc, mIpDst;
    uint16 mSrcPort, mDstPort;
    uint32 mLength;  // DHCP message
    uint8 mOp;
    uint32 mTransactionId;
    uint16 mFlags;
    uint32 mClientAddress, mYourAddress, mServerAddress, mRelayAddress;
    QVEthernetAddr mClientHardwareAddress;
    std::vector<uint8> mOptionCodes;  // in order, the end mark included
    std::map<uint8, std::vector<uint8>> mOptions;

    std::vector<uint8> Opt(uint8 code) const {
        auto it = mOptions.find(code);
        return it != mOptions.end() ? it->second : std::vector<uint8>{};
    }
};

uint32 Address(const uint8* p) {
    uint32 a;
    memcpy(&a, p, 4);
    return a;
}

Reply ParseReply(const SeenFrame& f) {
    Reply r{};
    r.mEthDst = f.mDst;
    r.mIpSrc = f.mIPv4.mSrcAddr;
    r.mIpDst = f.mIPv4.mDstAddr;
    const uint8* udp = f.mData.data() + 22;
    r.mSrcPort = QVReadBE16(udp);
    r.mDstPort = QVReadBE16(udp + 2);
    const uint8* d = udp + 8;
    r.mLength = QVReadBE16(udp + 4) - 8;
    r.mOp = d[0];
    r.mTransactionId = QVReadBE32(d + 4);
    r.mFlags = QVReadBE16(d + 10);
    r.mClientAddress = Address(d + 12);
    r.mYourAddress = Address(d + 16);
    r.mServerAddress = Address(d + 20);
    r.mRelayAddress = Address(d + 24);
    memcpy(r.mClientHardwareAddress.mAddr, d + 28, 6);
    for (uint32 pos = 240; pos < r.mLength;) {
        const uint8 code = d[pos++];
        r.mOptionCodes.push_back(code);
        if (code == 255)
            break;
        const uint8 size = d[pos++];
        r.mOptions[code].assign(d + pos, d + pos + size);
        pos += size;
    }
    return r;
}

class EmuNetDhcp : public TsharkCheckedTest<EmuNetDhcp> {
protected:
    void TearDown() override { sTshark.Add(mWire.mFrames, StackStation::kHardwareAddress); }

    EmuNetDhcp() { mBus.AddEndpoint(&mWire); }
    ~EmuNetDhcp() override { mDhcp.Shutdown(); }

    void Start(uint32 address = kGateway, uint32 mask = kMask, bool nat = true) {
        mStation.emplace_back(new StackStation(mBus, mClockIndex, address, mask));
        mDhcp.Init(&mStation.back()->Udp(), nat);
    }

    // The replies sent for one message (its frame from the given hardware address).
    std::vector<Reply> Send(const Message& m, const QVEthernetAddr* frameSource = nullptr) {
        const size_t before = mWire.mFrames.size();
        const std::vector<uint8> data = Encode(m);
        mDhcp.OnUdpDatagram(frameSource ? *frameSource : Mac(m.mClient), 0, 68, 0xFFFFFFFF, 67, data.data(),
                            (uint32)data.size());
        mClock.Advance(100);
        std::vector<Reply> out;
        for (size_t i = before; i < mWire.mFrames.size(); ++i)
            if (mWire.mFrames[i].mType == kQVEthernetFrameDecodedType_IPv4)
                out.push_back(ParseReply(mWire.mFrames[i]));
        return out;
    }

    Reply SendOne(const Message& m, const QVEthernetAddr* frameSource = nullptr) {
        std::vector<Reply> r = Send(m, frameSource);
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? Reply{} : r[0];
    }

    static Message Request(uint8 client, uint32 address) {
        Message m;
        m.mType = 3;
        m.mClient = client;
        m.mOptions = AddressOption(50, address);
        return m;
    }

    static Message Release(uint8 type, uint8 client, uint8 lease) {
        Message m;
        m.mType = type;
        m.mClient = client;
        m.mOptions = {54, 4, lease, 1, 0, 0};
        return m;
    }

    TestClock mClock;
    QVEthernetBus mBus;
    uint32 mClockIndex = mBus.AddClock(&mClock);
    RecordingEndpoint mWire;
    std::vector<std::unique_ptr<StackStation>> mStation;
    QVNetDhcpDaemon mDhcp;
};

TEST_F(EmuNetDhcp, DiscoverIsOfferedTheNextFreeAddressWithTheCommonOptions) {
    for (const bool nat : {true, false}) {
        SCOPED_TRACE(nat);
        mStation.clear();
        Start(kGateway, kMask, nat);
        Message m;
        m.mTransactionId = 0xCAFEF00D;
        const Reply r = SendOne(m);
        EXPECT_EQ(r.mOp, 2);
        EXPECT_EQ(r.mTransactionId, 0xCAFEF00Du);
        EXPECT_EQ(r.mYourAddress, QVIPv4Address(192, 168, 0, 101));
        EXPECT_EQ(r.mServerAddress, kGateway);
        EXPECT_EQ(r.mClientHardwareAddress, Mac(0x10));
        EXPECT_EQ(r.Opt(53), std::vector<uint8>{2});
        EXPECT_EQ(r.Opt(54), (std::vector<uint8>{1, 1, 0, 0}));
        EXPECT_EQ(r.Opt(51), (std::vector<uint8>{0x00, 0x01, 0x51, 0x80}));  // 86,400 s
        EXPECT_EQ(r.Opt(1), (std::vector<uint8>{255, 255, 255, 0}));
        const std::vector<uint8> codes =
            nat ? std::vector<uint8>{53, 54, 51, 1, 3, 6, 255} : std::vector<uint8>{53, 54, 51, 1, 255};
        EXPECT_EQ(r.mOptionCodes, codes);
        if (nat) {
            EXPECT_EQ(r.Opt(3), (std::vector<uint8>{192, 168, 0, 1}));
            EXPECT_EQ(r.Opt(6), (std::vector<uint8>{192, 168, 0, 1}));
        }
        EXPECT_EQ(r.mLength, nat ? 240u + 34u : 240u + 22u);
        // No address yet and no broadcast flag: to the offered address at the client's
        // hardware address, from port 67 to 68.
        EXPECT_EQ(r.mEthDst, Mac(0x10));
        EXPECT_EQ(r.mIpSrc, kGateway);
        EXPECT_EQ(r.mIpDst, QVIPv4Address(192, 168, 0, 101));
        EXPECT_EQ(r.mSrcPort, 67);
        EXPECT_EQ(r.mDstPort, 68);
        EXPECT_TRUE(mDhcp.IsLeaseInUse(1));

        // The same client again gets the same address; INFORM is offered like DISCOVER.
        EXPECT_EQ(SendOne(m).mYourAddress, QVIPv4Address(192, 168, 0, 101));
        m.mClient = 0x11;
        EXPECT_EQ(SendOne(m).mYourAddress, QVIPv4Address(192, 168, 0, 102));
        m.mClient = 0x12;
        m.mType = 8;
        const Reply inform = SendOne(m);
        EXPECT_EQ(inform.mYourAddress, QVIPv4Address(192, 168, 0, 103));
        EXPECT_EQ(inform.Opt(53), std::vector<uint8>{2});
        mDhcp.Shutdown();
    }
}

TEST_F(EmuNetDhcp, RequestsAreAckedRefusedOrIgnored) {
    Start();
    const Reply ack = SendOne(Request(0x20, QVIPv4Address(192, 168, 0, 150)));
    EXPECT_EQ(ack.Opt(53), std::vector<uint8>{5});
    EXPECT_EQ(ack.Opt(54), (std::vector<uint8>{50, 1, 0, 0}));
    EXPECT_EQ(ack.mYourAddress, QVIPv4Address(192, 168, 0, 150));
    EXPECT_EQ(ack.mServerAddress, kGateway);
    EXPECT_EQ(ack.mOptionCodes, (std::vector<uint8>{53, 54, 51, 1, 3, 6, 255}));
    EXPECT_TRUE(mDhcp.IsLeaseInUse(50));

    // The holder again is acknowledged; another client is refused.
    EXPECT_EQ(SendOne(Request(0x20, QVIPv4Address(192, 168, 0, 150))).Opt(53), std::vector<uint8>{5});
    const Reply nak = SendOne(Request(0x21, QVIPv4Address(192, 168, 0, 150)));
    EXPECT_EQ(nak.mOptionCodes, (std::vector<uint8>{53, 255}));
    EXPECT_EQ(nak.Opt(53), std::vector<uint8>{6});
    EXPECT_EQ(nak.mServerAddress, 0u);
    EXPECT_EQ(nak.mYourAddress, 0u);
    EXPECT_EQ(nak.mLength, 244u);

    // Outside the pool or the network: no reply at all.
    for (const uint32 a : {QVIPv4Address(192, 168, 0, 50), QVIPv4Address(192, 168, 0, 220),
                           QVIPv4Address(192, 168, 0, 99), QVIPv4Address(192, 168, 0, 200),
                           QVIPv4Address(10, 0, 0, 150)})
        EXPECT_TRUE(Send(Request(0x22, a)).empty()) << std::hex << a;

    // Without option 50 the client address is the wanted one (and the reply goes to it).
    Message renew;
    renew.mType = 3;
    renew.mClient = 0x23;
    renew.mClientAddress = QVIPv4Address(192, 168, 0, 160);
    mStation.back()->Ip().AddArpEntry(renew.mClientAddress, Mac(0x23), false);
    const Reply r = SendOne(renew);
    EXPECT_EQ(r.Opt(53), std::vector<uint8>{5});
    EXPECT_EQ(r.mYourAddress, QVIPv4Address(192, 168, 0, 160));
    EXPECT_TRUE(mDhcp.IsLeaseInUse(60));
}

TEST_F(EmuNetDhcp, OnlyTheHolderReleasesOrDeclinesALease) {
    Start();
    for (const uint8 type : {7, 4}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(SendOne(Request(0x30, QVIPv4Address(192, 168, 0, 150))).Opt(53), std::vector<uint8>{5});
        EXPECT_TRUE(Send(Release(type, 0x31, 50)).empty());
        EXPECT_TRUE(mDhcp.IsLeaseInUse(50));
        EXPECT_TRUE(Send(Release(type, 0x30, 49)).empty());
        EXPECT_TRUE(mDhcp.IsLeaseInUse(50));
        EXPECT_TRUE(Send(Release(type, 0x30, 50)).empty());
        EXPECT_FALSE(mDhcp.IsLeaseInUse(50));
        // Freed, the address can go to another client.
        EXPECT_EQ(SendOne(Request(0x31, QVIPv4Address(192, 168, 0, 150))).Opt(53), std::vector<uint8>{5});
        EXPECT_TRUE(Send(Release(type, 0x31, 50)).empty());
        EXPECT_FALSE(mDhcp.IsLeaseInUse(50));
    }

    // A REQUEST records the frame's source; a RELEASE from there frees the lease too. Lease
    // numbers past the pool and a missing server identifier change nothing.
    const QVEthernetAddr relay = Mac(0x99);
    ASSERT_EQ(SendOne(Request(0x32, QVIPv4Address(192, 168, 0, 151)), &relay).Opt(53), std::vector<uint8>{5});
    EXPECT_TRUE(Send(Release(7, 0x33, 100)).empty());
    Message bare;
    bare.mType = 7;
    bare.mClient = 0x32;
    EXPECT_TRUE(Send(bare).empty());
    EXPECT_TRUE(mDhcp.IsLeaseInUse(51));
    EXPECT_TRUE(Send(Release(7, 0x33, 51), &relay).empty());
    EXPECT_FALSE(mDhcp.IsLeaseInUse(51));
}

TEST_F(EmuNetDhcp, AFullPoolIsRefused) {
    Start();
    std::vector<uint32> offered;
    for (uint32 i = 0; i < 100; ++i) {
        Message m;
        m.mClient = (uint8)i;
        offered.push_back(SendOne(m).mYourAddress);
    }
    EXPECT_EQ(offered.front(), QVIPv4Address(192, 168, 0, 101));
    EXPECT_EQ(offered[98], QVIPv4Address(192, 168, 0, 199));
    EXPECT_EQ(offered.back(), QVIPv4Address(192, 168, 0, 100));  // wrapped
    for (uint32 i = 0; i < 100; ++i)
        EXPECT_TRUE(mDhcp.IsLeaseInUse(i)) << i;
    Message late;
    late.mClient = 200;
    const Reply nak = SendOne(late);
    EXPECT_EQ(nak.Opt(53), std::vector<uint8>{6});
    EXPECT_EQ(nak.mOptionCodes, (std::vector<uint8>{53, 255}));

    // A known client still gets its address; one freed lease goes to the next newcomer.
    Message known;
    known.mClient = 5;
    EXPECT_EQ(SendOne(known).mYourAddress, QVIPv4Address(192, 168, 0, 106));
    EXPECT_TRUE(Send(Release(7, 40, 41)).empty());
    EXPECT_EQ(SendOne(late).mYourAddress, QVIPv4Address(192, 168, 0, 141));

    mDhcp.Reset();
    for (uint32 i = 0; i < 100; ++i)
        EXPECT_FALSE(mDhcp.IsLeaseInUse(i)) << i;
    EXPECT_EQ(SendOne(late).mYourAddress, QVIPv4Address(192, 168, 0, 101));
}

TEST_F(EmuNetDhcp, MalformedRequestsAreDropped) {
    Start();
    struct Case {
        const char* mName;
        std::vector<uint8> mOptions;
        bool mbEnd;
        int mPatchOffset;
        uint8 mPatchValue;
        int mTruncate;  // bytes to keep, or -1
    };
    const Case cases[] = {
        {"no end mark", {}, false, -1, 0, -1},
        {"option past the end", {12, 9, 'a'}, false, -1, 0, -1},
        {"no length byte", {12}, false, -1, 0, -1},
        {"requested address of 3 bytes", {50, 3, 1, 2, 3}, true, -1, 0, -1},
        {"lease time of 2 bytes", {51, 2, 0, 0}, true, -1, 0, -1},
        {"server identifier of 5 bytes", {54, 5, 1, 1, 0, 0, 0}, true, -1, 0, -1},
        {"message type of 2 bytes", {53, 2, 1, 1}, true, -1, 0, -1},
        {"operation 2", {}, true, 0, 2, -1},
        {"hardware type 6", {}, true, 1, 6, -1},
        {"hardware length 16", {}, true, 2, 16, -1},
        {"bad magic cookie", {}, true, 239, 0x64, -1},
        {"no message type", {}, true, -1, 0, -1},
        {"fixed part only", {}, true, -1, 0, 240},
    };
    for (const Case& c : cases) {
        Message m;
        m.mOptions = c.mOptions;
        m.mbEnd = c.mbEnd;
        std::vector<uint8> data = Encode(m);
        if (c.mPatchOffset >= 0)
            data[(size_t)c.mPatchOffset] = c.mPatchValue;
        if (c.mName == std::string("no message type")) {
            // Option 53 turned into padding and a host name whose one byte is the type.
            data[240] = 0;
            data[241] = 12;
        }
        if (c.mTruncate >= 0)
            data.resize((size_t)c.mTruncate);
        const size_t before = mWire.mFrames.size();
        mDhcp.OnUdpDatagram(Mac(0x10), 0, 68, 0xFFFFFFFF, 67, data.data(), (uint32)data.size());
        mClock.Advance(100);
        EXPECT_EQ(mWire.mFrames.size(), before) << c.mName;
    }
    EXPECT_FALSE(mDhcp.IsLeaseInUse(1));

    // Padding, unknown options and a lease time are skipped on the way to the end mark.
    Message good;
    good.mOptions = {0, 0, 12, 3, 'a', 't', 'r', 51, 4, 0, 0, 0, 9, 0};
    EXPECT_EQ(SendOne(good).mYourAddress, QVIPv4Address(192, 168, 0, 101));
}

TEST_F(EmuNetDhcp, RepliesGoToRelayClientAddressBroadcastOrClientHardware) {
    Start();
    const uint32 relay = QVIPv4Address(192, 168, 0, 2), client = QVIPv4Address(192, 168, 0, 101);
    StackStation& st = *mStation.back();
    st.Ip().AddArpEntry(relay, Mac(0xA0), false);
    st.Ip().AddArpEntry(client, Mac(0xA1), false);
    struct Case {
        uint32 mRelay, mClientAddress;
        uint16 mFlags;
        QVEthernetAddr mEthDst;
        uint32 mIpDst;
        uint16 mPort;
    };
    const Case cases[] = {
        {relay, client, 0x8000, Mac(0xA0), relay, 67},
        {0, client, 0x8000, Mac(0xA1), client, 68},
        {0, 0, 0x8000, QVEthernetAddr::Broadcast(), 0xFFFFFFFF, 68},
        {0, 0, 0x0000, Mac(0x10), client, 68},
    };
    for (const Case& c : cases) {
        Message m;
        m.mRelayAddress = c.mRelay;
        m.mClientAddress = c.mClientAddress;
        m.mFlags = c.mFlags;
        const Reply r = SendOne(m);
        EXPECT_EQ(r.mEthDst, c.mEthDst);
        EXPECT_EQ(r.mIpDst, c.mIpDst);
        EXPECT_EQ(r.mDstPort, c.mPort);
        EXPECT_EQ(r.mSrcPort, 67);
        EXPECT_EQ(r.mIpSrc, kGateway);
        EXPECT_EQ(r.mFlags, c.mFlags);
        EXPECT_EQ(r.mRelayAddress, c.mRelay);
        EXPECT_EQ(r.mClientAddress, c.mClientAddress);
    }

    // An unresolved relay is asked for through ARP first.
    Message m;
    m.mRelayAddress = QVIPv4Address(192, 168, 0, 3);
    EXPECT_TRUE(Send(m).empty());
    ASSERT_FALSE(mWire.mFrames.empty());
    EXPECT_EQ(mWire.mFrames.back().mType, kQVEthernetFrameDecodedType_ARP);
    EXPECT_EQ(mWire.mFrames.back().mArp.mTargetProtocolAddr, QVIPv4Address(192, 168, 0, 3));
}

TEST_F(EmuNetDhcp, OtherMessageTypesGetABareReply) {
    Start();
    for (const uint8 type : {2, 5, 6, 9, 200}) {
        Message m;
        m.mType = type;
        m.mFlags = 0x8000;
        const Reply r = SendOne(m);
        EXPECT_EQ(r.mOptionCodes, std::vector<uint8>{255}) << (int)type;
        EXPECT_EQ(r.mLength, 241u);
        EXPECT_EQ(r.mYourAddress, 0u);
        EXPECT_EQ(r.mServerAddress, kGateway);
    }
    EXPECT_FALSE(mDhcp.IsLeaseInUse(1));
}

TEST_F(EmuNetDhcp, SmallerNetworksHaveAPoolBeforeTheirBroadcast) {
    struct Case {
        uint32 mGateway, mMask, mPool;
        uint32 mFirstOffer;
        uint32 mAcked, mIgnored;
    };
    const Case cases[] = {
        {QVIPv4Address(192, 168, 0, 129), QVIPv4Address(255, 255, 255, 128), 27, QVIPv4Address(192, 168, 0, 229),
         QVIPv4Address(192, 168, 0, 254), QVIPv4Address(192, 168, 0, 255)},
        {QVIPv4Address(10, 0, 0, 1), QVIPv4Address(255, 255, 0, 0), 100, QVIPv4Address(10, 0, 0, 101),
         QVIPv4Address(10, 0, 0, 150), QVIPv4Address(10, 0, 1, 150)},
        {QVIPv4Address(192, 168, 0, 65), QVIPv4Address(255, 255, 255, 192), 0, 0, 0, QVIPv4Address(192, 168, 0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mPool);
        mDhcp.Shutdown();
        mStation.clear();
        Start(c.mGateway, c.mMask);
        EXPECT_EQ(mDhcp.GetPoolSize(), c.mPool);
        const Reply offer = SendOne(Message{});
        if (c.mPool) {
            EXPECT_EQ(offer.mYourAddress, c.mFirstOffer);
            const Reply ack = SendOne(Request(0x40, c.mAcked));
            EXPECT_EQ(ack.Opt(53), std::vector<uint8>{5});
            EXPECT_EQ(ack.mYourAddress, c.mAcked);
        } else {
            EXPECT_EQ(offer.Opt(53), std::vector<uint8>{6});
        }
        EXPECT_TRUE(Send(Request(0x41, c.mIgnored)).empty());
    }
}

TEST_F(EmuNetDhcp, ShutdownUnbindsThePort) {
    Start();
    IQVEmuNetUdpSocketListener* other = &mDhcp;
    QVNetUdpStack& udp = mStation.back()->Udp();
    EXPECT_FALSE(udp.Bind(67, other));
    mDhcp.Shutdown();
    mDhcp.Shutdown();
    EXPECT_TRUE(udp.Bind(67, other));
    udp.Unbind(67, other);
}

}  // namespace dhcpserver_test
