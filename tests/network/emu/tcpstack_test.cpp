// The gateway's TCP layer on a test segment, with the test playing the emulated machine: resets
// for unknown segments, the passive and active handshakes with the MSS option, paced sending,
// retransmission and the give-up, what is done with out-of-order, duplicate and late data,
// resets in and out of the window, the close paths, the abandoned-connection sweep, dynamic
// ports and the connection limit. Every frame the gateway sends is decoded (checksum included).
#include "emunettestsupport.h"

#include <network/emu/gatewayserver.h>
#include <network/emu/tcpstack.h>
#include <core/logchannel.h>

#include "../../support/testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tcpstack_test {

using namespace qvemunettest;

constexpr uint32 kGateway = QVIPv4Address(192, 168, 0, 1);
constexpr uint32 kMask = QVIPv4Address(255, 255, 255, 0);
constexpr uint32 kHost = QVIPv4Address(192, 168, 0, 101);
constexpr QVEthernetAddr kHostMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x65}};
// DecodeSent recognises the gateway's frames by this source address. The TcpStation is given it,
// but the complete gateway server in EmuNetGatewayTcp is not, so it has to equal the address that
// server uses; otherwise its replies would be filtered out.
constexpr QVEthernetAddr kGatewayMac{{0x02, 0xE6, 0x27, 0xC1, 0x32, 0x11}};
constexpr uint16 kHostPort = 1234;
constexpr uint16 kServerPort = 80;
// A SYN takes one sequence number, so the host's first data byte is 1001. In the passive opens the
// gateway starts at 1, so its first data byte is 2, and that is why the tests acknowledge 2 to
// finish the handshake.
constexpr uint32 kHostIsn = 1000;

// The values are the bit positions of the flags byte of a TCP header, so HostSegment can store a
// combination as it is.
enum : uint8 { FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10 };

// One segment as the gateway sent it.
struct Segment {
    uint32 mTimestamp;  // when the host saw it
    QVTcpHeaderInfo mTcp;
    std::string mData;
    // Raw option bytes as they stood in the header, any padding included, so a comparison with
    // MssOption also proves that no other option was sent.
    std::vector<uint8> mOptions;
    // Packs the decoded booleans back into one value. Comparing it with EXPECT_EQ fails on an
    // extra flag as well as on a missing one.
    uint8 Flags() const {
        return (uint8)((mTcp.mbFIN ? FIN : 0) | (mTcp.mbSYN ? SYN : 0) | (mTcp.mbRST ? RST : 0) |
                       (mTcp.mbPSH ? PSH : 0) | (mTcp.mbACK ? ACK : 0));
    }
};

// The gateway's IP and TCP layers as one station on the segment.
class TcpStation final : public IQVEthernetEndpoint {
public:
    // The endpoint is registered first because the IP layer needs its id, and TCP comes last
    // because it is set up on the IP layer. The ARP entry gives the host's hardware address in
    // advance, so segments can go out without a lookup exchange on the wire.
    TcpStation(QVEthernetBus& bus, uint32 clockIndex) : mBus(bus) {
        mEndpointId = bus.AddEndpoint(this);
        mIp.Init(kGatewayMac, kGateway, kMask, &bus, clockIndex, mEndpointId);
        mIp.AddArpEntry(kHost, kHostMac, false);
        mTcp.Init(&mIp);
    }
    // Takes things down in the reverse order of the constructor: TCP while the IP layer it uses
    // still works, then IP, and the endpoint last.
    ~TcpStation() {
        mTcp.Shutdown();
        mIp.Shutdown();
        mBus.RemoveEndpoint(mEndpointId);
    }

    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type, const void* info) override {
        if (type != kQVEthernetFrameDecodedType_IPv4 || !(packet.mDstAddr == kGatewayMac))
            return;
        const auto& ip = *static_cast<const QVIPv4HeaderInfo*>(info);
        // The packet data starts at the two-byte EtherType, hence the 2 before the IP header
        // length. The length comes from the IP header and not from the frame, so trailing bytes of
        // the frame would not be taken for TCP data.
        if (ip.mProtocol == kQVIPProtocolTCP)
            mTcp.OnPacket(packet, ip, packet.mpData + 2 + ip.mHeaderLength, ip.mPayloadLength);
    }

    QVNetTcpStack& Tcp() { return mTcp; }

private:
    QVEthernetBus& mBus;
    uint32 mEndpointId = 0;
    // Declared before mTcp, which keeps a pointer to it, so that it is destroyed after mTcp.
    QVNetIpStack mIp;
    QVNetTcpStack mTcp;
};

// Records the callbacks of a connection for the tests to check. It is reference counted because
// the connection holds it as well as the test.
class Handler final : public kqrefcounted<IQVSocketHandler> {
public:
    void OnSocketOpen() override {}
    // The argument is the number of bytes waiting to be read: after "hello" arrives it is 5.
    void OnSocketReadReady(uint32 n) override { mReadReady.push_back(n); }
    // The argument is the free space of the send buffer: 32768 when nothing is waiting or
    // unacknowledged.
    void OnSocketWriteReady(uint32 n) override { mWriteReady.push_back(n); }
    void OnSocketClose() override { ++mCloses; }
    void OnSocketError() override { ++mErrors; }

    std::vector<uint32> mReadReady, mWriteReady;
    int mCloses = 0;
    int mErrors = 0;
};

// Accepts or refuses incoming connections as the test sets it, and holds the sockets it was given.
// Those references keep the connections in use; clearing mSockets is how a test abandons them.
class Listener final : public IQVEmuNetSocketListener {
public:
    bool OnSocketIncomingConnection(uint32 src, uint16 sport, uint32 dst, uint16 dport, IQVStreamSocket* socket,
                                    IQVSocketHandler** handler) override {
        // Recorded before the decision, so a refused connection counts in mSources too.
        // RefusingListenerAndNoListenerReset depends on this when it still finds one entry there.
        mSources.push_back({src, sport, dst, dport});
        if (!mbAccept)
            return false;
        if (mbKeepSocket)
            mSockets.push_back(socket);
        // The handler goes out through a raw pointer that carries its own reference, so one is
        // added here for the receiver; mHandler keeps its own.
        mHandler->AddRef();
        *handler = mHandler.get();
        return true;
    }

    struct Source {
        uint32 mSrc;
        uint16 mSport;
        uint32 mDst;
        uint16 mDport;
    };
    // When false, the callback returns false and the stack answers the SYN with RST and ACK,
    // keeping no connection.
    bool mbAccept = true;
    bool mbKeepSocket = true;
    // One handler serves every connection this listener accepts, so its counters add up over them.
    kqrefptr<Handler> mHandler{new Handler};
    std::vector<kqrefptr<IQVStreamSocket>> mSockets;
    std::vector<Source> mSources;
};

// Option kind 2, length 4, then the value with the high byte first: 1460 is 0x05B4 and gives 2, 4,
// 0x05, 0xB4.
std::vector<uint8> MssOption(uint16 mss) { return {2, 4, (uint8)(mss >> 8), (uint8)mss}; }

// A segment from the host, as the emulated machine would build it.
std::vector<uint8> HostSegment(uint16 sport, uint16 dport, uint32 seq, uint32 ack, uint8 flags,
                               const std::string& data = {}, std::vector<uint8> options = {},
                               uint16 window = 8192, uint32 dst = kGateway) {
    // The header length is counted in four-byte words, so the options are filled up with zeros,
    // the end-of-list option. Six option bytes become eight.
    while (options.size() % 4)
        options.push_back(0);
    const uint32 tcpLength = (uint32)(20 + options.size() + data.size());
    std::vector<uint8> wire(kGatewayMac.mAddr, kGatewayMac.mAddr + 6);
    wire.insert(wire.end(), kHostMac.mAddr, kHostMac.mAddr + 6);
    // 12 bytes of hardware addresses, then 22 for the EtherType and a 20-byte IP header, so TCP
    // starts at offset 34. The new bytes are zero, which leaves the checksum and urgent fields
    // zero until they are written.
    wire.resize(12 + 22 + tcpLength);
    QVIPv4HeaderInfo ip{};
    ip.mSrcAddr = kHost;
    ip.mDstAddr = dst;
    ip.mProtocol = kQVIPProtocolTCP;
    ip.mTTL = 64;
    ip.mId = 9;
    ip.mPayloadLength = tcpLength;
    QVIPv4EncodeHeader(wire.data() + 12, 22, ip);
    uint8* tcp = wire.data() + 34;
    QVWriteBE16(tcp, sport);
    QVWriteBE16(tcp + 2, dport);
    QVWriteBE32(tcp + 4, seq);
    QVWriteBE32(tcp + 8, ack);
    // The upper four bits hold the header length in words: without options 5, giving 0x50, and
    // with a four-byte MSS option 6, giving 0x60.
    tcp[12] = (uint8)((5 + options.size() / 4) << 4);
    tcp[13] = flags;
    QVWriteBE16(tcp + 14, window);
    // With no options data() may be null, which memcpy does not allow even for zero bytes; the
    // data below is guarded for the same reason.
    if (!options.empty())
        memcpy(tcp + 20, options.data(), options.size());
    if (!data.empty())
        memcpy(tcp + 20 + options.size(), data.data(), data.size());
    // Computed last, over the pseudo header, the TCP header and the data, while the checksum field
    // itself is still zero. A change to the segment after this point would make the checksum
    // wrong.
    const uint16 sum =
        QVIPComputeChecksumBytes(QVIPPseudoHeaderSum(kHost, dst, kQVIPProtocolTCP, (uint16)tcpLength), tcp, tcpLength);
    // Copied byte for byte and not through QVWriteBE16, because the computed sum is already in the
    // byte order of the wire.
    memcpy(tcp + 16, &sum, 2);
    return wire;
}

// Every TCP segment the gateway has sent so far, decoded; a frame that fails decoding is a
// failure.
std::vector<Segment> DecodeSent(const RecordingEndpoint& wire) {
    // Decodes the recording from its beginning on every call, so the index of a segment stays the
    // same while more arrive. That lets a test keep a count as a position for SentSince.
    std::vector<Segment> out;
    for (const SeenFrame& f : wire.mFrames) {
        // The recording holds the host's own frames as well; the source address drops those, and
        // the protocol number 6 leaves just TCP.
        if (!(f.mSrc == kGatewayMac) || f.mType != kQVEthernetFrameDecodedType_IPv4 || f.mIPv4.mProtocol != 6)
            continue;
        const uint8* payload = f.mData.data() + 2 + f.mIPv4.mHeaderLength;
        Segment s{};
        s.mTimestamp = f.mTimestamp;
        // The decoder needs the IP header too, since the TCP checksum covers the addresses. A
        // segment that fails is left out of the result, so the ones after it move down by one
        // index.
        if (!QVTcpDecodeHeader(s.mTcp, f.mIPv4, payload, f.mIPv4.mPayloadLength)) {
            ADD_FAILURE() << "undecodable segment at " << f.mTimestamp;
            continue;
        }
        // The fixed header is 20 bytes; what lies between it and the stated header length is
        // options, and the data follows.
        s.mOptions.assign(payload + 20, payload + s.mTcp.mHeaderLength);
        s.mData.assign((const char*)payload + s.mTcp.mHeaderLength, s.mTcp.mDataLength);
        out.push_back(s);
    }
    return out;
}

// A bus with a test clock, a recorder that sees the traffic, the injecting host and the
// TcpStation. Time moves only when a test advances mClock, so the exact millisecond of a segment
// can be checked.
class EmuNetTcp : public TsharkCheckedTest<EmuNetTcp> {
protected:
    // Runs before the destructor, so the frames handed over are those recorded up to the end of
    // the test body, before the station is shut down.
    void TearDown() override { sTshark.Add(mWire.mFrames, kGatewayMac); }

    EmuNetTcp() {
        // The clock is added first because the host and the station are both built with its index.
        mClockIndex = mBus.AddClock(&mClock);
        mBus.AddEndpoint(&mWire);
        mpHost = std::make_unique<InjectingEndpoint>(mBus, mClockIndex);
        mpStation = std::make_unique<TcpStation>(mBus, mClockIndex);
    }
    ~EmuNetTcp() override {
        // The order matters: the test's socket references go while the stack still exists, then
        // the station shuts its layers down, then the host goes, and the clock is removed after
        // its users.
        mListener.mSockets.clear();
        mpStation.reset();
        mpHost.reset();
        mBus.RemoveClock(mClockIndex);
    }

    QVNetTcpStack& Tcp() { return mpStation->Tcp(); }

    // Sends a segment; it arrives 100 ms later, when the call returns.
    void Send(const std::vector<uint8>& wire) {
        mpHost->SendWire(wire);
        // SendWire leaves the frame in flight; advancing by the delay delivers it and also runs
        // the gateway's timers that fall due. A reply needs the same delay again, so tests advance
        // once more before they look for it.
        mClock.Advance(kQVEthernetSendDelayMs);
    }

    std::vector<Segment> Sent() const { return DecodeSent(mWire); }

    std::vector<Segment> SentSince(size_t first) const {
        std::vector<Segment> all = Sent();
        // The start is clamped because some tests pass a count one higher than the present size,
        // to step over an ACK still in flight. If that ACK never came, the result would be empty
        // instead of a range that starts past the end.
        return std::vector<Segment>(all.begin() + (ptrdiff_t)std::min(first, all.size()), all.end());
    }

    // A passive open from host port kHostPort with the given SYN options, completed with the
    // host's ACK; returns the connection.
    QVNetTcpConnection* Open(std::vector<uint8> options = MssOption(1460), uint16 window = 8192) {
        Send(HostSegment(kHostPort, kServerPort, kHostIsn, 0, SYN, {}, options, window));
        // Lets the SYN and ACK reach the recorder, so a test that counts Sent() after Open starts
        // from 1.
        mClock.Advance(kQVEthernetSendDelayMs);
        // Acknowledges 2, one past the gateway's initial sequence number 1, and repeats the window
        // so that the connection goes on with the size the test asked for.
        Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 2, ACK, {}, {}, window));
        // No socket means the port was not bound or the listener refused; tests assert on the null
        // before going on.
        if (mListener.mSockets.empty())
            return nullptr;
        // The pointer is borrowed: mListener.mSockets owns the reference, and clearing that vector
        // can end the connection.
        return static_cast<QVNetTcpConnection*>(mListener.mSockets.back().get());
    }

    int StateOfOnly() const {
        kqfastvector<QVNetTcpConnectionInfo> info;
        mpStation->Tcp().GetConnectionInfo(info);
        // Gives -1 for an empty table as well as for two or more connections, so a check for a
        // state also proves that exactly one connection exists.
        return info.size() == 1 ? info[0].mState : -1;
    }

    TestClock mClock;
    QVEthernetBus mBus;
    uint32 mClockIndex = 0;
    RecordingEndpoint mWire;
    Listener mListener;
    std::unique_ptr<InjectingEndpoint> mpHost;
    std::unique_ptr<TcpStation> mpStation;
};

// The reply's numbers depend on the segment. A SYN with sequence 5000 is answered with
// acknowledgment 5001, since the SYN counts as one; a segment with ACK set gets a reset whose
// sequence number is the acknowledgment it carried. A reset gets no answer, as two ends could
// otherwise reset each other without end.
TEST_F(EmuNetTcp, SegmentsForUnknownConnectionsAreResetOrDropped) {
    struct Case {
        const char* mName;
        uint8 mFlags;
        uint32 mSeq, mAck;
        bool mAnswered;
        uint8 mReplyFlags;
        uint32 mReplySeq, mReplyAck;
    } cases[] = {
        {"SYN to an unbound port", SYN, 5000, 0, true, RST | ACK, 0, 5001},
        {"SYN with ack field", SYN, 7000, 4444, true, RST | ACK, 4444, 7001},
        {"ACK without connection", ACK, 5000, 777, true, RST, 777, 0},
        {"data without connection", ACK | PSH, 5000, 888, true, RST, 888, 0},
        {"RST without connection", RST | ACK, 5000, 777, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Counted anew in each round, so SentSince returns the answer to this case alone.
        const size_t before = Sent().size();
        Send(HostSegment(kHostPort, 81, c.mSeq, c.mAck, c.mFlags, (c.mFlags & PSH) ? "xy" : ""));
        mClock.Advance(kQVEthernetSendDelayMs);
        const std::vector<Segment> got = SentSince(before);
        if (!c.mAnswered) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Flags(), c.mReplyFlags);
        EXPECT_EQ(got[0].mTcp.mSequenceNo, c.mReplySeq);
        EXPECT_EQ(got[0].mTcp.mAckNo, c.mReplyAck);
        EXPECT_EQ(got[0].mTcp.mSrcPort, 81);
        EXPECT_EQ(got[0].mTcp.mDstPort, kHostPort);
        // Twenty bytes means that the reset carries no options.
        EXPECT_EQ(got[0].mTcp.mHeaderLength, 20u);
    }
    // Answering an unknown segment must not leave an entry in the connection table.
    EXPECT_EQ(Tcp().GetConnectionCount(), 0u);
}

// Follows one connection from the SYN to the first data read, checking the callbacks, the state
// and the wire at each step.
TEST_F(EmuNetTcp, PassiveOpenAnswersWithSynAckAndEstablishes) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    Send(HostSegment(kHostPort, kServerPort, kHostIsn, 0, SYN, {}, MssOption(1460)));
    ASSERT_EQ(mListener.mSources.size(), 1u);
    EXPECT_EQ(mListener.mSources[0].mSrc, kHost);
    EXPECT_EQ(mListener.mSources[0].mSport, kHostPort);
    EXPECT_EQ(mListener.mSources[0].mDst, kGateway);
    EXPECT_EQ(mListener.mSources[0].mDport, kServerPort);
    // The state is checked as soon as the SYN has arrived, while the answer is still on its way
    // and Sent() would be empty.
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_SynRcvd);
    mClock.Advance(kQVEthernetSendDelayMs);

    std::vector<Segment> got = Sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), SYN | ACK);
    EXPECT_EQ(got[0].mTcp.mSequenceNo, 1u);
    EXPECT_EQ(got[0].mTcp.mAckNo, kHostIsn + 1);
    // The whole receive buffer, 32768 bytes, is offered because nothing has been received.
    EXPECT_EQ(got[0].mTcp.mWindow, 32768);
    EXPECT_EQ(got[0].mOptions, MssOption(1460));

    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 2, ACK));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_Established);
    ASSERT_EQ(mListener.mHandler->mWriteReady.size(), 1u);
    // The handler first hears that it may write when the handshake completes, with the full send
    // buffer free.
    EXPECT_EQ(mListener.mHandler->mWriteReady[0], 32768u);
    mClock.Advance(1000);
    EXPECT_EQ(Sent().size(), 1u);  // a bare ACK is not answered

    // Data in order is stored, reported and acknowledged at once.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 2, ACK | PSH, "hello"));
    ASSERT_FALSE(mListener.mHandler->mReadReady.empty());
    EXPECT_EQ(mListener.mHandler->mReadReady.back(), 5u);
    mClock.Advance(kQVEthernetSendDelayMs);
    got = Sent();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].Flags(), ACK);
    // The host's data began at 1001 and was five bytes long, so the next byte expected is 1006.
    EXPECT_EQ(got[1].mTcp.mAckNo, kHostIsn + 6);
    // Received bytes take up window until they are read: 32768 less 5 leaves 32763.
    EXPECT_EQ(got[1].mTcp.mWindow, 32768 - 5);
    // Zero filled, so that the five bytes received end in a terminator and can be compared as a
    // string.
    char buf[16] = {};
    EXPECT_EQ(mListener.mSockets[0]->Recv(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf), "hello");
}

// First a listener that refuses, then a destination that is not the stack's own address.
TEST_F(EmuNetTcp, RefusingListenerAndNoListenerReset) {
    mListener.mbAccept = false;
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    Send(HostSegment(kHostPort, kServerPort, kHostIsn, 0, SYN));
    mClock.Advance(kQVEthernetSendDelayMs);
    std::vector<Segment> got = Sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), RST | ACK);
    EXPECT_EQ(got[0].mTcp.mAckNo, kHostIsn + 1);
    EXPECT_EQ(Tcp().GetConnectionCount(), 0u);

    // A bound port is only the stack's own address's; elsewhere the bridge listener takes it.
    Listener bridge;
    Tcp().SetBridgeListener(&bridge);
    Send(HostSegment(kHostPort, kServerPort, kHostIsn, 0, SYN, {}, {}, 8192, QVIPv4Address(10, 1, 2, 3)));
    EXPECT_EQ(bridge.mSources.size(), 1u);
    EXPECT_EQ(mListener.mSources.size(), 1u);
    EXPECT_EQ(Tcp().GetConnectionCount(), 1u);
    // Delivers the SYN and ACK that is in flight, so it cannot be among the pending events counted
    // at the end.
    mClock.Advance(kQVEthernetSendDelayMs);
    bridge.mSockets.clear();
    Tcp().CloseAllConnections();
    EXPECT_EQ(Tcp().GetConnectionCount(), 0u);
    // Closing the connections must also cancel their timers, or one would later fire for a
    // connection that is gone.
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
}

// Without a usable option the size is 512. Values below 256 are ignored, not raised, and values
// above 1460 are cut to 1460. The walk through the options steps over NOPs and timestamps to the
// 0x0578, which is 1400, but stops at an end-of-list byte, at a length below 2 or at one that runs
// past the options.
TEST_F(EmuNetTcp, PeerMaximumSegmentSize) {
    struct Case {
        const char* mName;
        std::vector<uint8> mOptions;
        uint32 mMss;
    } cases[] = {
        {"none", {}, 512},
        {"200 is ignored", MssOption(200), 512},
        {"256 is the least taken", MssOption(256), 256},
        {"1400", MssOption(1400), 1400},
        {"9000 is capped", MssOption(9000), 1460},
        {"behind NOPs and timestamps", {1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 0, 2, 4, 0x05, 0x78}, 1400},
        {"after end of list", {0, 0, 0, 0, 2, 4, 0x05, 0x78}, 512},
        {"bad length ends the walk", {8, 1, 2, 4, 0x05, 0x78}, 512},
        {"length past the options", {2, 8, 0x05, 0x78}, 512},
    };
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    // Each case uses a new port, because a second SYN from the same port would meet the connection
    // of the case before.
    uint16 port = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Send(HostSegment(port++, kServerPort, kHostIsn, 0, SYN, {}, c.mOptions));
        ASSERT_FALSE(mListener.mSockets.empty());
        // The size is known from the SYN alone, so the handshake need not be completed here.
        EXPECT_EQ(static_cast<QVNetTcpConnection*>(mListener.mSockets.back().get())->GetPeerMss(), c.mMss);
    }
}

// Shows that a large write leaves as one segment per millisecond, each at most as long as the
// peer's maximum segment size.
TEST_F(EmuNetTcp, SendingIsPacedAndSplitAtTheSegmentSize) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    // The largest window possible without scaling, so that the segment size and the pacing are the
    // limits here and not the window.
    QVNetTcpConnection* conn = Open(MssOption(1460), 65535);
    ASSERT_NE(conn, nullptr);
    const size_t before = Sent().size();
    std::string data(3000, 0);
    // The pattern repeats every 256 bytes and 1460 is not a multiple of that, so segments that
    // were swapped or sent from a wrong offset would show up in the joined data.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 7);
    const uint32 t0 = mClock.Now();
    EXPECT_EQ(conn->Send(data.data(), 3000), 3000);
    // The delivery delay plus 10 ms, room for the three ticks that send the segments.
    mClock.Advance(kQVEthernetSendDelayMs + 10);
    const std::vector<Segment> got = SentSince(before);
    ASSERT_EQ(got.size(), 3u);
    const uint32 sizes[] = {1460, 1460, 80};
    uint32 seq = 2;
    std::string joined;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].mData.size(), sizes[i]);
        EXPECT_EQ(got[i].mTcp.mSequenceNo, seq);
        // The first segment leaves on the tick after the write, not inside Send, and the others
        // follow 1 ms apart: they are seen at t0 plus 101, 102 and 103.
        EXPECT_EQ(got[i].mTimestamp, t0 + (uint32)(i + 1) + kQVEthernetSendDelayMs);
        // PSH marks the segment that empties the send buffer, here the 80 bytes at the end.
        EXPECT_EQ(got[i].mTcp.mbPSH, i == 2);
        EXPECT_TRUE(got[i].mTcp.mbACK);
        EXPECT_EQ(got[i].mTcp.mAckNo, kHostIsn + 1);
        seq += sizes[i];
        joined += got[i].mData;
    }
    EXPECT_EQ(joined, data);

    // The acknowledgment frees the ring; nothing is resent afterwards.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 3002, ACK, {}, {}, 65535));
    // Acknowledging 3002, which is 2 plus the 3000 bytes, makes the whole send buffer free again.
    EXPECT_EQ(mListener.mHandler->mWriteReady.back(), 32768u);
    // Longer than the 15 seconds after which unacknowledged data ends in a reset, so a
    // retransmission timer left running would be noticed.
    mClock.Advance(20000);
    EXPECT_EQ(Sent().size(), before + 3);
}

TEST_F(EmuNetTcp, SmallPeerWindowLimitsWhatIsSent) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open(MssOption(1460), 1000);
    ASSERT_NE(conn, nullptr);
    const size_t before = Sent().size();
    // All 3000 bytes are accepted because they fit the send buffer, whatever the peer's window.
    // The string is gone after this statement while the bytes are sent later, so Send has to copy
    // them.
    EXPECT_EQ(conn->Send(std::string(3000, 'w').data(), 3000), 3000);
    mClock.Advance(kQVEthernetSendDelayMs + 50);
    std::vector<Segment> got = SentSince(before);
    // The segment size would allow 1460 bytes, but the peer has room for 1000, and no more goes
    // out until it acknowledges.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mData.size(), 1000u);
    // Acknowledging it opens the window for the next 1000.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 1002, ACK, {}, {}, 1000));
    mClock.Advance(kQVEthernetSendDelayMs + 50);
    got = SentSince(before);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].mTcp.mSequenceNo, 1002u);
    EXPECT_EQ(got[1].mData.size(), 1000u);
}

// The data is sent five times in all, 3000 ms apart, and when the fifth has waited as long the
// connection is reset.
TEST_F(EmuNetTcp, UnacknowledgedDataIsResentThenTheConnectionReset) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    const size_t before = Sent().size();
    const uint32 t0 = mClock.Now();
    EXPECT_EQ(conn->Send("0123456789", 10), 10);
    // The reset leaves at t0 + 15001 and is seen 100 ms later, so 15200 covers it. It also ends
    // before the 500 ms of TIME_WAIT are over, so the connection can still be found in that state.
    mClock.Advance(15200);
    const std::vector<Segment> got = SentSince(before);
    ASSERT_EQ(got.size(), 6u);
    const uint32 first = t0 + 1 + kQVEthernetSendDelayMs;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].mTimestamp, first + 3000u * (uint32)i);
        EXPECT_EQ(got[i].mData, "0123456789");
        EXPECT_EQ(got[i].mTcp.mSequenceNo, 2u);
    }
    EXPECT_EQ(got[5].mTimestamp, first + 15000);
    EXPECT_EQ(got[5].Flags(), RST);
    // The reset carries the number of the oldest unacknowledged byte, 2, and not 12, the number
    // after the data.
    EXPECT_EQ(got[5].mTcp.mSequenceNo, 2u);
    EXPECT_EQ(got[5].mTcp.mWindow, 0);
    // Giving up is reported to the handler as one error.
    EXPECT_EQ(mListener.mHandler->mErrors, 1);
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_TimeWait);
    mClock.Advance(600);
    EXPECT_EQ(Tcp().GetConnectionCount(), 0u);
}

// A segment is stored only if it starts exactly at the next expected number, 1004 after "abc". The
// overlapping case covers 1002 to 1004 and would bring one new byte, but it is discarded whole.
TEST_F(EmuNetTcp, OutOfOrderAndDuplicateDataAreAcknowledgedNotStored) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 2, ACK, "abc"));
    const size_t before = Sent().size() + 1;  // the ACK of "abc" is still in flight
    struct Case {
        const char* mName;
        uint32 mSeq;
    } cases[] = {{"ahead", kHostIsn + 100}, {"duplicate", kHostIsn + 1}, {"overlapping", kHostIsn + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Send(HostSegment(kHostPort, kServerPort, c.mSeq, 2, ACK, "zzz"));
    }
    mClock.Advance(kQVEthernetSendDelayMs);
    const std::vector<Segment> got = SentSince(before);
    // Each rejected segment is answered with its own ACK, which tells the sender where to resume.
    ASSERT_EQ(got.size(), 3u);
    for (const Segment& s : got) {
        EXPECT_EQ(s.Flags(), ACK);
        EXPECT_EQ(s.mTcp.mAckNo, kHostIsn + 4);
    }
    char buf[16] = {};
    // Three bytes and no "z": nothing of the rejected segments reached the buffer.
    EXPECT_EQ(conn->Recv(buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf), "abc");
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_Established);
}

// With 1001 as the next expected number and 32768 bytes free, a reset counts from 1001 up to and
// including 33768. The test tries 1000, 33769 and then 33768.
TEST_F(EmuNetTcp, ResetsCountOnlyInsideTheWindow) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    const size_t before = Sent().size();
    // Below the receive base and past the free window: ignored.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn, 0, RST));
    // 33769 is the first number past the window, so this checks the upper bound exactly.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1 + 32768, 0, RST));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_Established);
    EXPECT_EQ(mListener.mHandler->mErrors, 0);
    // The last in-window sequence number counts.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 32768, 0, RST));
    EXPECT_EQ(mListener.mHandler->mErrors, 1);
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_TimeWait);
    // After the reset the socket object still exists because the listener holds it, but a write to
    // it fails.
    EXPECT_EQ(conn->Send("x", 1), -1);
    mClock.Advance(kQVEthernetSendDelayMs);
    const std::vector<Segment> got = SentSince(before);
    // The two ignored resets drew no answer; the one segment here belongs to the reset that was
    // accepted.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), RST);
    mClock.Advance(500);
    EXPECT_EQ(Tcp().GetConnectionCount(), 0u);
}

TEST_F(EmuNetTcp, DataAfterReceiveShutdownResets) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    // The first argument shuts down sending and the second receiving. Ending just the receive side
    // puts nothing on the wire and leaves the state as it was.
    conn->ShutdownSocket(false, true);
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_Established);
    const size_t before = Sent().size();
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 2, ACK, "late"));
    // Data that can no longer be delivered resets the connection instead of being acknowledged and
    // lost.
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_TimeWait);
    mClock.Advance(kQVEthernetSendDelayMs);
    const std::vector<Segment> got = SentSince(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), RST);
    EXPECT_EQ(got[0].mTcp.mSequenceNo, 2u);
}

// Our side closes first and the connection passes through FIN_WAIT_1, FIN_WAIT_2 and TIME_WAIT.
TEST_F(EmuNetTcp, GracefulCloseSendsDataWithFinThenTimeWait) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    const size_t before = Sent().size();
    EXPECT_EQ(conn->Send(std::string(100, 'q').data(), 100), 100);
    // Called before the next tick, so the data has not left yet and the FIN travels in the same
    // segment.
    conn->CloseSocket(false);
    mClock.Advance(kQVEthernetSendDelayMs + 10);
    std::vector<Segment> got = SentSince(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), ACK | FIN);
    EXPECT_EQ(got[0].mData, std::string(100, 'q'));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_FinWait1);

    // 103 covers the 100 bytes from 2 to 101 and the FIN, which takes number 102. An
    // acknowledgment of 102 would leave the FIN open.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 103, ACK));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_FinWait2);
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 103, ACK | FIN));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_TimeWait);
    mClock.Advance(kQVEthernetSendDelayMs);
    got = SentSince(before);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].Flags(), ACK);
    EXPECT_EQ(got[1].mTcp.mAckNo, kHostIsn + 2);
    // The handler was let go with the close: it hears nothing of the peer's FIN.
    EXPECT_EQ(mListener.mHandler->mCloses, 0);
    // TIME_WAIT began when the FIN arrived, and 100 ms have passed since. 399 more make 499, so
    // the connection is still there; the next 2 ms cross the limit of 500.
    mClock.Advance(399);
    EXPECT_EQ(Tcp().GetConnectionCount(), 1u);
    mClock.Advance(2);
    EXPECT_EQ(Tcp().GetConnectionCount(), 0u);
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
}

// A send-only shutdown is a half-close: the FIN goes out, and the handler still hears the
// peer's data and its FIN, after which the close of the receive side lets the handler go.
TEST_F(EmuNetTcp, HalfClosedConnectionStillReportsThePeer) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    const size_t before = Sent().size();
    // Sending ends with nothing queued, so the FIN goes out alone and takes number 2; the host
    // acknowledges it with 3.
    conn->ShutdownSocket(true, false);
    mClock.Advance(kQVEthernetSendDelayMs + 10);
    std::vector<Segment> got = SentSince(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), ACK | FIN);
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 3, ACK, "late"));
    ASSERT_EQ(mListener.mHandler->mReadReady.size(), 1u);
    EXPECT_EQ(mListener.mHandler->mReadReady[0], 4u);
    // The four bytes of "late" filled 1001 to 1004, so the FIN has number 1005.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 5, 3, ACK | FIN));
    EXPECT_EQ(mListener.mHandler->mCloses, 1);
    char buf[8];
    EXPECT_EQ(conn->Recv(buf, sizeof buf), 4);
    // Shut both ways, the connection lets its handler go: a reset is not reported to it.
    conn->ShutdownSocket(false, true);
    // 1006 is the next number expected after the data and the FIN, so the sequence number alone
    // would not have this reset turned away.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 6, 3, RST));
    EXPECT_EQ(mListener.mHandler->mErrors, 0);
}

// The peer closes first, so the connection goes through CLOSE_WAIT and LAST_ACK and needs no
// TIME_WAIT.
TEST_F(EmuNetTcp, PeerClosesFirstThenLastAck) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    // Data and FIN share one segment, so both have to be taken from it: three bytes for the reader
    // and the close for the handler.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 2, ACK | FIN, "end"));
    EXPECT_EQ(mListener.mHandler->mCloses, 1);
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_CloseWait);
    char buf[8];
    // Data that came before the FIN stays readable. Reading it here also matters for the close
    // below, because a close with unread data resets the connection.
    EXPECT_EQ(conn->Recv(buf, sizeof buf), 3);
    // No time has passed since the segment arrived, so the ACK for it is still in flight; the
    // extra one steps over it.
    const size_t before = Sent().size() + 1;
    conn->CloseSocket(false);
    mClock.Advance(kQVEthernetSendDelayMs + 10);
    const std::vector<Segment> got = SentSince(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), ACK | FIN);
    // Three data bytes from 1001 and the FIN at 1004 make the next expected number 1005.
    EXPECT_EQ(got[0].mTcp.mAckNo, kHostIsn + 5);
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_LastAck);
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 5, 3, ACK));
    // The acknowledgment of our FIN removes the connection at once, without a timer.
    EXPECT_EQ(Tcp().GetConnectionCount(), 0u);
}

TEST_F(EmuNetTcp, ClosingWithUnreadDataResets) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 2, ACK, "unread"));
    const size_t before = Sent().size() + 1;
    // Six received bytes are still unread, so the close becomes a reset, which tells the peer that
    // its data was not taken.
    conn->CloseSocket(false);
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_TimeWait);
    mClock.Advance(kQVEthernetSendDelayMs);
    const std::vector<Segment> got = SentSince(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), RST);
}

// Both ends send a FIN before seeing the other's, which is the way into the CLOSING state.
TEST_F(EmuNetTcp, SimultaneousCloseGoesThroughClosing) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    conn->CloseSocket(false);
    // Enough for the tick that sends our FIN, but far less than the 100 ms it needs to arrive, so
    // the peer's FIN can still cross it.
    mClock.Advance(5);
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_FinWait1);
    // The peer's FIN crosses ours: it does not yet acknowledge it.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 1, 2, ACK | FIN));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_Closing);
    // Acknowledging 3 covers our FIN at number 2, the last thing CLOSING waits for.
    Send(HostSegment(kHostPort, kServerPort, kHostIsn + 2, 3, ACK));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_TimeWait);
    mClock.Advance(500);
    EXPECT_EQ(Tcp().GetConnectionCount(), 0u);
}

// Once nobody outside the stack holds the socket, nobody can close it, so the stack resets the
// connection by itself.
TEST_F(EmuNetTcp, AbandonedConnectionIsResetAtTheNextTick) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    ASSERT_NE(Open(), nullptr);
    const size_t before = Sent().size();
    mListener.mSockets.clear();
    // Dropping the last reference changes nothing at that moment; the sweep on the next tick finds
    // the connection.
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_Established);
    mClock.Advance(1);
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_TimeWait);
    mClock.Advance(kQVEthernetSendDelayMs);
    const std::vector<Segment> got = SentSince(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), RST);
    mClock.Advance(500);
    EXPECT_EQ(Tcp().GetConnectionCount(), 0u);
}

TEST_F(EmuNetTcp, ActiveOpenUsesDynamicPortsAndCompletesTheHandshake) {
    kqrefptr<Handler> handler(new Handler);
    IQVStreamSocket* socket = nullptr;
    ASSERT_TRUE(Tcp().Connect(kHost, 8080, *handler, &socket));
    kqrefptr<IQVStreamSocket> held(socket);
    // Connect hands over a reference with the pointer. The smart pointer took one of its own, so
    // the first is given back; the raw pointer stays usable for as long as held exists.
    socket->Release();
    mClock.Advance(kQVEthernetSendDelayMs);
    std::vector<Segment> got = Sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), SYN);
    // Dynamic ports run from 49152 to 65535, and on a new stack the first one handed out is 49153.
    EXPECT_EQ(got[0].mTcp.mSrcPort, 49153);
    EXPECT_EQ(got[0].mTcp.mDstPort, 8080);
    EXPECT_EQ(got[0].mOptions, MssOption(1460));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_SynSent);
    // Read from the wire, so the replies below do not depend on which initial number an active
    // open uses.
    const uint32 isn = got[0].mTcp.mSequenceNo;

    // A RST that does not acknowledge our SYN is ignored.
    Send(HostSegment(8080, 49153, 0, isn + 5, RST | ACK));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_SynSent);
    Send(HostSegment(8080, 49153, 3000, isn + 1, SYN | ACK, {}, MssOption(1000)));
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_Established);
    // The peer's limit is taken from its SYN and ACK in the same way as from the SYN of a passive
    // open.
    EXPECT_EQ(static_cast<QVNetTcpConnection*>(socket)->GetPeerMss(), 1000u);
    mClock.Advance(kQVEthernetSendDelayMs);
    got = Sent();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].Flags(), ACK);
    EXPECT_EQ(got[1].mTcp.mSequenceNo, isn + 1);
    EXPECT_EQ(got[1].mTcp.mAckNo, 3001u);

    // The next port follows the last one handed out; the local address is the stack's own.
    IQVStreamSocket* second = nullptr;
    ASSERT_TRUE(Tcp().Connect(kHost, 8080, *handler, &second));
    EXPECT_EQ(second->GetLocalAddress().mPort, 49154);
    EXPECT_EQ(second->GetLocalAddress().mIPv4Address, kGateway);
    second->CloseSocket(true);
    second->Release();
}

// The acknowledgment is the right one for our SYN, but the peer sent no SYN of its own, so there
// is no sequence number to start from. The attempt ends with an error to the handler.
TEST_F(EmuNetTcp, ActiveOpenAnsweredWithoutSynIsAborted) {
    kqrefptr<Handler> handler(new Handler);
    IQVStreamSocket* socket = nullptr;
    ASSERT_TRUE(Tcp().Connect(kHost, 8080, *handler, &socket));
    kqrefptr<IQVStreamSocket> held(socket);
    socket->Release();
    mClock.Advance(kQVEthernetSendDelayMs);
    const uint32 isn = Sent()[0].mTcp.mSequenceNo;
    Send(HostSegment(8080, 49153, 0, isn + 1, ACK));
    EXPECT_EQ(handler->mErrors, 1);
    EXPECT_EQ(StateOfOnly(), kQVNetTcpState_TimeWait);
}

TEST_F(EmuNetTcp, ConnectFailsWhenNoDynamicPortIsFree) {
    Listener dummy;
    // The counter is wider than a port number because a uint16 would wrap from 65535 to 0 and the
    // loop would not end.
    for (uint32 port = 49152; port <= 65535; ++port)
        ASSERT_TRUE(Tcp().Bind((uint16)port, &dummy));
    kqrefptr<Handler> handler(new Handler);
    IQVStreamSocket* socket = nullptr;
    EXPECT_FALSE(Tcp().Connect(kHost, 8080, *handler, &socket));
    // A failed Connect leaves the pointer null, so there is no reference to give back.
    EXPECT_EQ(socket, nullptr);
    mClock.Advance(1000);
    EXPECT_TRUE(Sent().empty());
    // Freeing one makes it the next.
    Tcp().Unbind(60000, &mListener);  // not the holder: stays bound
    // Still fails, which proves that unbinding with a different listener left port 60000 taken.
    EXPECT_FALSE(Tcp().Connect(kHost, 8080, *handler, &socket));
    Tcp().Unbind(60000, &dummy);
    ASSERT_TRUE(Tcp().Connect(kHost, 8080, *handler, &socket));
    // The search covers the complete range, so it finds the one free port however far it lies from
    // the last one handed out.
    EXPECT_EQ(socket->GetLocalAddress().mPort, 60000);
    socket->Release();
}

TEST_F(EmuNetTcp, ConnectionTableIsLimited) {
    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    // Queued together and delivered by the single advance below, so the connections are set up at
    // the same moment and no timer runs in between.
    for (uint32 i = 0; i < QVNetTcpStack::kMaxConnections; ++i)
        mpHost->SendWire(HostSegment((uint16)(3000 + i), kServerPort, kHostIsn, 0, SYN));
    mClock.Advance(kQVEthernetSendDelayMs);
    EXPECT_EQ(Tcp().GetConnectionCount(), QVNetTcpStack::kMaxConnections);
    const size_t before = Sent().size();
    Send(HostSegment(5000, kServerPort, kHostIsn, 0, SYN));
    mClock.Advance(kQVEthernetSendDelayMs);
    EXPECT_EQ(Tcp().GetConnectionCount(), QVNetTcpStack::kMaxConnections);
    // The SYN and ACK answers to the first connections were still in flight when the count was
    // taken, so they come first in this list; the reset for port 5000 is the last segment.
    const std::vector<Segment> got = SentSince(before);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().Flags(), RST | ACK);
    EXPECT_EQ(got.back().mTcp.mDstPort, 5000);
    // The limit is checked before the listener is asked, so it never hears of the connection too
    // many.
    EXPECT_EQ(mListener.mSources.size(), QVNetTcpStack::kMaxConnections);
}

// The whole gateway: TCP dispatched from its receive filter, the test page on port 80, the
// bridge listener for other destinations, the connection listing and the cold reset.
class EmuNetGatewayTcp : public TsharkCheckedTest<EmuNetGatewayTcp> {
protected:
    void TearDown() override { sTshark.Add(mWire.mFrames, kGatewayMac); }

    EmuNetGatewayTcp() {
        mClockIndex = mBus.AddClock(&mClock);
        mBus.AddEndpoint(&mWire);
        mpHost = std::make_unique<InjectingEndpoint>(mBus, mClockIndex);
        QVCreateEthernetGatewayServer(&mpGateway);
        mpGateway->Init(&mBus, mClockIndex, QVIPv4Address(192, 168, 0, 0), kMask, true);
    }
    ~EmuNetGatewayTcp() override {
        // The bridge's socket references go before the gateway that made the connections, and the
        // clock goes after everything that has timers on it.
        mBridge.mSockets.clear();
        mpGateway->Release();
        mpHost.reset();
        mBus.RemoveClock(mClockIndex);
    }

    void Send(const std::vector<uint8>& wire) {
        mpHost->SendWire(wire);
        mClock.Advance(kQVEthernetSendDelayMs);
    }

    // Connects from host port sport to the page, sends the request and plays a receiver that
    // acknowledges each in-order segment and answers the FIN with its own; returns the bytes
    // received in order.
    std::string FetchPage(uint16 sport, const std::string& request, bool* closed) {
        Send(HostSegment(sport, 80, kHostIsn, 0, SYN, {}, MssOption(1460), 65535));
        mClock.Advance(kQVEthernetSendDelayMs);
        Send(HostSegment(sport, 80, kHostIsn + 1, 2, ACK, {}, {}, 65535));
        uint32 seq = kHostIsn + 1;
        // Long requests are split into pieces of 1000 bytes, below the 1460 the gateway accepts in
        // one segment. A 5004-byte request goes out as five full pieces and one of 4 bytes.
        for (size_t pos = 0; pos < request.size(); pos += 1000) {
            const std::string part = request.substr(pos, 1000);
            Send(HostSegment(sport, 80, seq, 2, ACK, part, {}, 65535));
            seq += (uint32)part.size();
        }
        std::string received;
        // The gateway's SYN took number 1. That segment is therefore skipped below, and the page
        // starts at 2.
        uint32 expected = 2;
        size_t seen = 0;
        *closed = false;
        // 200 rounds of 5 ms are one second at most. A request that gets no page ends here with
        // closed still false, well before a retransmission would be due at 3 seconds.
        for (int round = 0; round < 200 && !*closed; ++round) {
            mClock.Advance(5);
            const std::vector<Segment> got = DecodeSent(mWire);
            for (; seen < got.size(); ++seen) {
                const Segment& s = got[seen];
                // Passes over segments for other ports, bare ACKs, and anything that is not
                // exactly the next in order. A segment passed over is not looked at again, so it
                // would have to be sent anew.
                if (s.mTcp.mDstPort != sport || s.mTcp.mSequenceNo != expected || (s.mData.empty() && !s.mTcp.mbFIN))
                    continue;
                received += s.mData;
                // The FIN takes one sequence number after the data, and the acknowledgment has to
                // include it.
                expected += (uint32)s.mData.size() + (s.mTcp.mbFIN ? 1 : 0);
                // Goes straight to the host endpoint, because Send would advance the clock by 100
                // ms for each acknowledgment. The gateway's FIN is answered with ACK and our own
                // FIN in one segment.
                mpHost->SendWire(HostSegment(sport, 80, seq, expected, ACK | (s.mTcp.mbFIN ? FIN : 0), {}, {}, 65535));
                if (s.mTcp.mbFIN)
                    *closed = true;
            }
        }
        // Delivers the last answer, so the gateway has seen the peer's FIN when the caller looks
        // at its state.
        mClock.Advance(kQVEthernetSendDelayMs);
        return received;
    }

    TestClock mClock;
    QVEthernetBus mBus;
    uint32 mClockIndex = 0;
    RecordingEndpoint mWire;
    Listener mBridge;
    std::unique_ptr<InjectingEndpoint> mpHost;
    IQVEthernetGatewayServer* mpGateway = nullptr;
};

TEST_F(EmuNetGatewayTcp, TestPageAnswersARequestAndCloses) {
    bool closed = false;
    const std::string got = FetchPage(4000, "GET / HTTP/1.0\r\nHost: x\r\n\r\n", &closed);
    EXPECT_TRUE(closed);
    // The first blank line ends the response header; the four characters of the separator still
    // belong to it.
    const size_t bodyStart = got.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos);
    EXPECT_EQ(got.substr(0, bodyStart + 4),
              "HTTP/1.0 200 OK\r\nServer: Quelvan/2.50\r\nConnection: close\r\nContent-Length: 8103\r\n"
              "Content-Type: text/html; charset=utf-8\r\n\r\n");
    const std::string body = got.substr(bodyStart + 4);
    // 66 bytes of opening, 113 paragraphs of 71 bytes, which is 8023, and 14 bytes of closing tags
    // add up to 8103, the length stated in the header.
    EXPECT_EQ(body.size(), 8103u);
    std::string page = "<html><head><title>Test</title></head><body><h1>Hello, world!</h1>";
    for (int i = 0; i < 113; ++i)
        page += "<p>This is a test of TCP/IP and HTTP communications over emulation.</p>";
    page += "</body></html>";
    EXPECT_EQ(body, page);

    // Our FIN acknowledged and the peer's taken: TIME_WAIT, then gone.
    kqfastvector<QVNetConnectionInfo> info;
    mpGateway->GetConnectionInfo(info);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_STREQ(info[0].mpState, "TIME_WAIT");
    mClock.Advance(500);
    mpGateway->GetConnectionInfo(info);
    EXPECT_EQ(info.size(), 0u);

    // tshark reads every segment of the exchange with checksum validation on, with the same
    // sequence and acknowledgment numbers.
    if (QVTestRunCommand("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark (package tshark) is not installed";
    QVTestTempDir dir("qvtcp");
    ASSERT_TRUE(dir.ok());
    std::vector<SeenFrame> tcpFrames;
    // Both directions are written in recorded order, so line n of the tshark output describes
    // tcpFrames[n].
    for (const SeenFrame& f : mWire.mFrames)
        if (f.mType == kQVEthernetFrameDecodedType_IPv4 && f.mIPv4.mProtocol == 6)
            tcpFrames.push_back(f);
    ASSERT_TRUE(WritePcap(dir / "tcp.pcap", tcpFrames));
    std::string out;
    ASSERT_EQ(QVTestRunCommand("tshark -r '" + dir / "tcp.pcap" +
                                   "' -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -T fields -E separator=';'"
                                   " -e ip.checksum.status -e tcp.checksum.status -e tcp.seq_raw -e tcp.ack_raw"
                                   " -e tcp.len -e _ws.malformed 2>/dev/null",
                               &out),
              0);
    const std::vector<Segment> ours = DecodeSent(mWire);
    // row counts the frames of both sides, ourIndex just the gateway's, because ours holds no
    // segments of the host.
    size_t row = 0, ourIndex = 0;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        // If the last line has no newline, find returns npos; going to the end of the text then
        // stops the loop instead of wrapping round to 0.
        start = end == std::string::npos ? out.size() : end + 1;
        SCOPED_TRACE(line);
        std::vector<std::string> f;
        size_t p = 0;
        // Keeps empty fields, which matter because the last one is empty for a well-formed packet.
        // The piece after the final separator is added below the loop.
        for (size_t q; (q = line.find(';', p)) != std::string::npos; p = q + 1)
            f.push_back(line.substr(p, q - p));
        f.push_back(line.substr(p));
        ASSERT_EQ(f.size(), 6u);
        // In tshark's status fields 1 means that the checksum was verified as good.
        EXPECT_EQ(f[0], "1");
        EXPECT_EQ(f[1], "1");
        EXPECT_EQ(f[5], "");
        if (tcpFrames[row].mSrc == kGatewayMac) {
            const Segment& s = ours[ourIndex++];
            EXPECT_EQ(f[2], std::to_string(s.mTcp.mSequenceNo));
            // The acknowledgment number means something only when ACK is set; otherwise the field
            // is compared with itself and passes.
            EXPECT_EQ(f[3], s.mTcp.mbACK ? std::to_string(s.mTcp.mAckNo) : f[3]);
            EXPECT_EQ(f[4], std::to_string(s.mData.size()));
        }
        ++row;
    }
    EXPECT_EQ(row, tcpFrames.size());
    EXPECT_EQ(ourIndex, ours.size());
}

TEST_F(EmuNetGatewayTcp, RequestLinesWithoutBlankLineGetNothing) {
    struct Case {
        const char* mName;
        std::string mRequest;
    } cases[] = {
        {"request line only", "GET / HTTP/1.0\r\n"},
        {"header lines, no blank one", "GET / HTTP/1.0\r\nHost: x\r\nAccept: */*\r\n"},
        {"a blank line inside an overlong line", std::string(3000, 'a') + "\r\n" + std::string(2100, 'b')},
    };
    // A new host port for each case, so a connection left open by one, since no page closed it,
    // cannot receive the next request.
    uint16 port = 4100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        bool closed = false;
        // An empty result means that no data segment came within the second FetchPage waits; bare
        // ACKs of the request do not count as received bytes.
        EXPECT_EQ(FetchPage(port++, c.mRequest, &closed), "");
        EXPECT_FALSE(closed);
    }
    // An overlong line is dropped whole, and the request after it still gets the page.
    bool closed = false;
    // After the long line is dropped, the empty line behind it is enough to bring the page.
    const std::string got = FetchPage(port, std::string(5000, 'x') + "\r\n\r\n", &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got.substr(0, 17), "HTTP/1.0 200 OK\r\n");
}

// Two connections to an outside address go to the bridge listener and are listed; the cold reset
// then removes them together with their timers.
TEST_F(EmuNetGatewayTcp, BridgeListingAndColdReset) {
    mpGateway->SetBridgeListener(&mBridge, nullptr);
    const uint32 outside = QVIPv4Address(10, 1, 2, 3);
    Send(HostSegment(5555, 5000, kHostIsn, 0, SYN, {}, {}, 8192, outside));
    ASSERT_EQ(mBridge.mSources.size(), 1u);
    EXPECT_EQ(mBridge.mSources[0].mDst, outside);
    EXPECT_EQ(mBridge.mSources[0].mDport, 5000);
    // Port 80 of another address is the bridge's too, and TCP to the broadcast is dropped.
    Send(HostSegment(5556, 80, kHostIsn, 0, SYN, {}, {}, 8192, outside));
    Send(HostSegment(5557, 80, kHostIsn, 0, SYN, {}, {}, 8192, QVIPv4Address(192, 168, 0, 255)));
    EXPECT_EQ(mBridge.mSources.size(), 2u);

    kqfastvector<QVNetConnectionInfo> info;
    mpGateway->GetConnectionInfo(info);
    ASSERT_EQ(info.size(), 2u);
    for (const QVNetConnectionInfo& line : info) {
        // The listing is seen from the emulated machine: the host is the local side and the
        // address it connected to is the remote one.
        EXPECT_EQ(line.mLocalAddress, kHost);
        EXPECT_EQ(line.mRemoteAddress, outside);
        EXPECT_TRUE(line.mLocalPort == 5555 || line.mLocalPort == 5556);
        // Tied to the local port, so the check does not depend on the order in which the
        // connections are listed.
        EXPECT_EQ(line.mRemotePort, line.mLocalPort == 5555 ? 5000 : 80);
        EXPECT_STREQ(line.mpState, "SYN_RCVD");
        EXPECT_STREQ(line.mpProtocol, "TCP");
    }

    // Lets the two SYN and ACK frames arrive, so they cannot be counted as pending events after
    // the reset.
    mClock.Advance(kQVEthernetSendDelayMs);
    mBridge.mSockets.clear();
    mpGateway->ColdReset();
    mpGateway->GetConnectionInfo(info);
    EXPECT_EQ(info.size(), 0u);
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
    // The page is still served after the reset.
    bool closed = false;
    // A request line without a version gets the page too, and the port is served without the
    // gateway being initialised again.
    EXPECT_NE(FetchPage(4200, "GET /\r\n\r\n", &closed), "");
    EXPECT_TRUE(closed);
}

// Shared by both log callbacks, which are plain functions without a context argument; the test
// clears it before it installs them.
std::string g_log;
void CaptureLog(QVLogChannel* channel, const char* text) {
    if (channel == &g_QVLCTcp)
        g_log += text;
}
// The counterpart of CaptureLog for formatted messages. A message longer than 511 characters is
// cut to fit the buffer; the texts looked for are much shorter.
void CaptureLogV(QVLogChannel* channel, const char* format, va_list args) {
    char buf[512];
    vsnprintf(buf, sizeof buf, format, args);
    if (channel == &g_QVLCTcp)
        g_log += buf;
}

// The anomalies are told on the "TCP" channel.
TEST_F(EmuNetTcp, LogsOnItsChannel) {
    EXPECT_STREQ(g_QVLCTcp.mpName, "TCP");
    EXPECT_STREQ(g_QVLCTcp.mpDescription, "TCP/IP stack emulation");
    // Off by default, so the test turns the channel on itself and off again at the end.
    EXPECT_FALSE(g_QVLCTcp.mbEnabled);
    g_log.clear();
    QVLogSetWriteCallbacks(&CaptureLog, &CaptureLogV);
    g_QVLCTcp.mbEnabled = true;

    ASSERT_TRUE(Tcp().Bind(kServerPort, &mListener));
    QVNetTcpConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    Send(HostSegment(kHostPort, kServerPort, kHostIsn, 0, RST));
    // Three bytes from number 2 that are never acknowledged, which gives the range [2,5) in the
    // retransmission message.
    EXPECT_EQ(conn->Send("abc", 3), 3);
    // The reset comes 15001 ms after the write and TIME_WAIT ends 500 ms later, at 15501, so the
    // closing message is in the log by then.
    mClock.Advance(15700);

    g_QVLCTcp.mbEnabled = false;
    // The callbacks are global to the process, so they are taken out before other tests run.
    QVLogSetWriteCallbacks(nullptr, nullptr);
    const char* expected[] = {
        "Received packet: seq=1001, ack=2, xmitbuf=1:2(1)\n",
        "Rejecting invalid RST due to bad sequence number: 1000 not in [1001, 33769)\n",
        "Retransmitting at 2 due to lost or unacknowledged packet: [2,5)\n",
        "Dropping connection due to max retransmit limit being reached.\n",
        "Closing connection after TIME_WAIT.\n",
    };
    size_t pos = 0;
    for (const char* text : expected) {
        // Each text is searched for from where the one before it was found, so the order is
        // checked too, while other messages may stand between them. A missing text leaves pos
        // alone, so the later ones are still looked for.
        const size_t at = g_log.find(text, pos);
        EXPECT_NE(at, std::string::npos) << text << "\n" << g_log;
        if (at != std::string::npos)
            pos = at;
    }
}

TEST(EmuNetTcpNames, StateTexts) {
    const char* expected[] = {"SYN_SENT",  "SYN_RCVD",   "ESTABLISHED", "FIN_WAIT_1", "CLOSING", "FIN_WAIT_2",
                              "TIME_WAIT", "CLOSE_WAIT", "LAST_ACK",    "CLOSED",     "???",     "???"};
    const int states[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(QVNetTcpStateName(states[i]), expected[i]);
}

TEST(EmuNetTcpRing, WrapsAroundAndTracksTheBase) {
    // The ring works in memory that the caller provides and that has to outlive it.
    uint8 storage[8];
    QVNetTcpRingBuffer ring;
    ring.Init(storage, 8);
    ring.Reset(100);
    EXPECT_EQ(ring.Write("abcdef", 6), 6u);
    // Takes a count of bytes, not a sequence number: four bytes are released and the base moves
    // from 100 to 104, leaving "ef".
    ring.Ack(4);
    EXPECT_EQ(ring.mBaseSequence, 104u);
    // Two of the eight bytes are in use, so six of the eight offered are taken. They run past the
    // end of the storage and continue at its start.
    EXPECT_EQ(ring.Write("ghijklmn", 8), 6u);  // only the free space
    char out[9] = {};
    ring.Read(0, out, 8);
    // The result is in order although the bytes lie in two pieces, "efgh" at the end of the
    // storage and "ijkl" at its start.
    EXPECT_STREQ(out, "efghijkl");
    // The offset counts from the base, so 3 is the "h". Reading removes nothing: the same bytes
    // came out of the read before.
    ring.Read(3, out, 2);
    EXPECT_EQ(std::string(out, 2), "hi");
}

}  // namespace tcpstack_test
