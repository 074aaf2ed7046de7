// The emulated segment on a test clock: timed delivery to every endpoint but the sender, frames
// of one delivery time through one clock event in send order, the decoded kinds (and the frames
// that decode to none), frame ids that skip pending ones, endpoints that detach or transmit
// while a frame is delivered, and clocks removed, reused and outlived with no event left behind.
#include "emunettestsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ethernetsegment_test {

using namespace qvemunettest;

// Records the event ids the segment registers, to show which frame id each event carries.
class IdClock final : public IQVEthernetClock {
public:
    // Holds the wrapped clock by reference and forwards each call to it, so the TestClock must
    // outlive this object and the tests still advance time on the TestClock itself.
    explicit IdClock(TestClock& clock) : mClock(clock) {}
    uint32 GetTimestamp(int ms) override { return mClock.GetTimestamp(ms); }
    int SubtractTimestamps(uint32 a, uint32 b) override { return mClock.SubtractTimestamps(a, b); }
    uint32 AddClockEvent(uint32 ts, IQVEthernetClockEventSink* sink, uint32 id) override {
        // One entry per registered event, not per frame. Frames that share a delivery time share
        // an event, so a test that wants to see an id for each send must move the clock between
        // sends.
        mIds.push_back(id);
        return mClock.AddClockEvent(ts, sink, id);
    }
    void RemoveClockEvent(uint32 handle) override { mClock.RemoveClockEvent(handle); }

    std::vector<uint32> mIds;

private:
    TestClock& mClock;
};

// Writes the EtherType high byte first, so 0x88CC becomes 0x88, 0xCC and the payload starts at
// index 2. That is why the tests read mData[2] to tell frames apart.
std::vector<uint8> Frame(uint16 etherType, std::vector<uint8> payload) {
    std::vector<uint8> f = {(uint8)(etherType >> 8), (uint8)etherType};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// The number in from serves twice: as the endpoint id that is left out of delivery and as the last
// byte of the source address. It need not belong to a registered endpoint; the tests use 5, 7, 9
// and 99 for a sender that is not on the segment.
void Send(QVEthernetBus& bus, uint32 from, uint32 clockIndex, const std::vector<uint8>& data, uint32 delay = 100) {
    QVEthernetPacket p;
    p.mClockIndex = clockIndex;
    // On the way in, mTimestamp is a delay in milliseconds. The frame an endpoint receives carries
    // the absolute delivery time instead, for example sent + 100.
    p.mTimestamp = delay;
    p.mSrcAddr = {{2, 0, 0, 0, 0, (uint8)from}};
    p.mDstAddr = QVEthernetAddr::Broadcast();
    // Callers pass temporaries that are gone once the send statement ends, long before delivery.
    // The tests therefore also depend on the bus keeping its own copy of the bytes.
    p.mpData = data.data();
    p.mLength = (uint32)data.size();
    bus.TransmitFrame(from, p);
}

// Builds 26 bytes: 2 of EtherType, 20 of header and 4 of payload. The encoder is given the first
// 22, as it writes the EtherType together with the header. The checksum is computed with the given
// ttl already in place, so a frame with ttl 0 is refused for its ttl and not for a bad sum.
std::vector<uint8> Ipv4(uint8 ttl, bool breakChecksum) {
    QVIPv4HeaderInfo ip{};
    ip.mSrcAddr = QVIPv4Address(192, 168, 0, 2);
    ip.mDstAddr = QVIPv4Address(192, 168, 0, 1);
    ip.mProtocol = 17;
    ip.mTTL = ttl;
    ip.mPayloadLength = 4;
    std::vector<uint8> f(26, 0);
    QVIPv4EncodeHeader(f.data(), 22, ip);
    // Byte 12 of the frame is byte 10 of the IP header, the high byte of the checksum. Flipping
    // one bit there leaves every other field valid.
    if (breakChecksum)
        f[12] ^= 0x40;
    return f;
}

// The length argument counts the ARP packet without its EtherType. A value of 28 keeps all 30
// bytes, while 27 cuts the frame to 29 and loses the last byte of the target address.
std::vector<uint8> Arp(uint8 op, uint32 length) {
    QVEthernetArpFrameInfo arp{op, {{2, 0, 0, 0, 0, 2}}, {}, QVIPv4Address(192, 168, 0, 2), QVIPv4Address(192, 168, 0, 1)};
    std::vector<uint8> f(30);
    QVEthernetEncodeArpPacket(f.data(), 30, arp);
    f[9] = op;  // the encoder would write any operation; the decoder must refuse 3
    f.resize(length + 2);
    return f;
}

// Members are built in order and destroyed in reverse. The clock comes first because the bus, when
// destroyed, still removes its events from it, and mClockIndex comes last because its initializer
// calls into the bus.
class EmuNetSegment : public ::testing::Test {
protected:
    TestClock mClock;
    // Held by pointer so that a test can destroy the bus while the clock lives on and then look
    // for events left behind.
    std::unique_ptr<QVEthernetBus> mpBus = std::make_unique<QVEthernetBus>();
    uint32 mClockIndex = mpBus->AddClock(&mClock);
};

TEST_F(EmuNetSegment, DeliversAfterTheDelayToEveryoneButTheSender) {
    RecordingEndpoint a, b, c;
    const uint32 ida = mpBus->AddEndpoint(&a);
    const uint32 idb = mpBus->AddEndpoint(&b);
    const uint32 idc = mpBus->AddEndpoint(&c);
    EXPECT_EQ(ida, 1u);
    EXPECT_EQ(idb, 2u);
    EXPECT_EQ(idc, 3u);

    const uint32 sent = mClock.Now();
    // Both frames are sent at the same tick and fall due together. Endpoint a gets only the frame
    // marked 2, b only the one marked 1, and c both in send order.
    Send(*mpBus, ida, mClockIndex, Frame(0x88CC, {1}));
    Send(*mpBus, idb, mClockIndex, Frame(0x88CC, {2}));
    // Stops one millisecond short of the delay, so that a frame delivered early is caught as well
    // as one delivered late.
    mClock.Advance(99);
    EXPECT_TRUE(a.mFrames.empty() && b.mFrames.empty() && c.mFrames.empty());
    mClock.Advance(1);

    ASSERT_EQ(a.mFrames.size(), 1u);
    EXPECT_EQ(a.mFrames[0].mData[2], 2);
    ASSERT_EQ(b.mFrames.size(), 1u);
    EXPECT_EQ(b.mFrames[0].mData[2], 1);
    ASSERT_EQ(c.mFrames.size(), 2u);
    EXPECT_EQ(c.mFrames[0].mData[2], 1);
    EXPECT_EQ(c.mFrames[1].mData[2], 2);
    EXPECT_EQ(c.mFrames[0].mTimestamp, sent + 100);
    EXPECT_EQ(c.mFrames[0].mSrc.mAddr[5], 1);
    EXPECT_EQ(mpBus->GetPendingFrameCount(), 0u);

    // A detached endpoint sees nothing more; the others keep their order.
    mpBus->RemoveEndpoint(idb);
    // No endpoint has id 99. Removing an unknown id must leave the others attached, which the
    // counts below confirm.
    mpBus->RemoveEndpoint(99);
    Send(*mpBus, idc, mClockIndex, Frame(0x88CC, {3}));
    mClock.Advance(100);
    // The frame from c raises a from 1 to 2. The count of b stays at 1 because it is detached, and
    // that of c stays at 2 because it is the sender.
    EXPECT_EQ(a.mFrames.size(), 2u);
    EXPECT_EQ(b.mFrames.size(), 1u);
    EXPECT_EQ(c.mFrames.size(), 2u);
}

TEST_F(EmuNetSegment, FramesOfOneTimestampShareOneEventInSendOrder) {
    RecordingEndpoint rx;
    mpBus->AddEndpoint(&rx);
    for (uint8 i = 0; i < 3; ++i)
        Send(*mpBus, 7, mClockIndex, Frame(0x88CC, {i}));
    EXPECT_EQ(mClock.GetPendingEventCount(), 1u);
    mClock.Advance(1);
    Send(*mpBus, 7, mClockIndex, Frame(0x88CC, {3}));  // one tick later: an event of its own
    EXPECT_EQ(mClock.GetPendingEventCount(), 2u);

    // With the 1 ms above this makes 100, so the first three frames are due and the fourth, sent 1
    // ms later, still has 1 ms to go.
    mClock.Advance(99);
    ASSERT_EQ(rx.mFrames.size(), 3u);
    for (uint8 i = 0; i < 3; ++i)
        EXPECT_EQ(rx.mFrames[i].mData[2], i);
    mClock.Advance(1);
    ASSERT_EQ(rx.mFrames.size(), 4u);
    EXPECT_EQ(rx.mFrames[3].mData[2], 3);
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
}

TEST_F(EmuNetSegment, DecodedKinds) {
    RecordingEndpoint rx;
    mpBus->AddEndpoint(&rx);
    // 42 bytes are the EtherType plus the fixed 40-byte IPv6 header. In the header only the
    // version nibble is set, which is the 6 in 0x60.
    std::vector<uint8> ipv6(42, 0);
    ipv6[0] = 0x86;
    ipv6[1] = 0xDD;
    ipv6[2] = 0x60;
    struct Case {
        const char* what;
        std::vector<uint8> data;
        QVEthernetFrameDecodedType type;
    };
    const Case cases[] = {
        {"1 byte", {0x08}, kQVEthernetFrameDecodedType_None},
        {"empty", {}, kQVEthernetFrameDecodedType_None},
        {"EtherType 88CC", Frame(0x88CC, std::vector<uint8>(40, 0)), kQVEthernetFrameDecodedType_None},
        {"IPv4", Ipv4(64, false), kQVEthernetFrameDecodedType_IPv4},
        {"IPv4 bad checksum", Ipv4(64, true), kQVEthernetFrameDecodedType_None},
        {"IPv4 time to live 0", Ipv4(0, false), kQVEthernetFrameDecodedType_None},
        {"ARP", Arp(1, 28), kQVEthernetFrameDecodedType_ARP},
        {"ARP 27 bytes", Arp(1, 27), kQVEthernetFrameDecodedType_None},
        {"ARP operation 3", Arp(3, 28), kQVEthernetFrameDecodedType_None},
        {"IPv6", ipv6, kQVEthernetFrameDecodedType_IPv6},
    };
    // All cases are sent at one tick, so they arrive in send order and received frame i belongs to
    // case i. Frames that decode to none are delivered too, so the two counts must match.
    for (const Case& c : cases)
        Send(*mpBus, 9, mClockIndex, c.data);
    mClock.Advance(100);
    ASSERT_EQ(rx.mFrames.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rx.mFrames[i].mType, cases[i].type) << cases[i].what;
        EXPECT_EQ(rx.mFrames[i].mbInfoNull, cases[i].type == kQVEthernetFrameDecodedType_None) << cases[i].what;
        EXPECT_EQ(rx.mFrames[i].mData, cases[i].data) << cases[i].what;
    }
    // 3 and 6 are the positions of the good IPv4 and ARP rows in the table. Adding a row above
    // them means changing these indexes.
    EXPECT_EQ(rx.mFrames[3].mIPv4.mSrcAddr, QVIPv4Address(192, 168, 0, 2));
    EXPECT_EQ(rx.mFrames[6].mArp.mOp, 1u);
}

TEST_F(EmuNetSegment, FrameIdsSkipPendingOnesAndZero) {
    IdClock ids(mClock);
    QVEthernetBus bus;
    const uint32 index = bus.AddClock(&ids);
    Send(bus, 1, index, Frame(0x88CC, {}));  // id 1
    // Without this step the next frame would share the first one's event, and the clock would be
    // given no second id to record.
    mClock.Advance(1);
    bus.SetNextFrameId(0xFFFFFFFF);
    Send(bus, 1, index, Frame(0x88CC, {}));  // 0xFFFFFFFF
    mClock.Advance(1);
    Send(bus, 1, index, Frame(0x88CC, {}));  // 0 and the pending 1 are skipped: 2
    mClock.Advance(1);
    Send(bus, 1, index, Frame(0x88CC, {}));
    EXPECT_EQ(ids.mIds, (std::vector<uint32>{1, 0xFFFFFFFF, 2, 3}));
    // The last frame was sent at the current tick, so 100 ms is just enough to deliver all four
    // and release their ids.
    mClock.Advance(100);
    EXPECT_EQ(bus.GetPendingFrameCount(), 0u);
    bus.SetNextFrameId(1);
    Send(bus, 1, index, Frame(0x88CC, {}));  // nothing pending any more: 1 again
    EXPECT_EQ(ids.mIds.back(), 1u);
}

// Detaches itself on the first frame; echoes each frame it sees once when echo is set.
class ActiveEndpoint final : public IQVEthernetEndpoint {
public:
    // Attaches itself to the bus here, so the order in which these objects are constructed is
    // their order among the endpoints.
    ActiveEndpoint(QVEthernetBus& bus, bool detach, bool echo) : mBus(bus), mbDetach(detach), mbEcho(echo) {
        mId = bus.AddEndpoint(this);
    }
    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType, const void*) override {
        ++mSeen;
        // Calls back into the bus while it is still handing this frame to its endpoints, so the
        // bus must cope with its endpoint list changing in the middle of a delivery.
        if (mbDetach)
            mBus.RemoveEndpoint(mId);
        // Only a frame marked 0 is echoed, and the reply is marked 1. Two echoing endpoints would
        // therefore not answer each other without end. The length test keeps index 2 in range.
        if (mbEcho && packet.mLength >= 3 && packet.mpData[2] == 0) {
            const std::vector<uint8> reply = Frame(0x88CC, {1});
            Send(mBus, mId, packet.mClockIndex, reply);
        }
    }
    QVEthernetBus& mBus;
    bool mbDetach, mbEcho;
    uint32 mId = 0;
    int mSeen = 0;
};

TEST_F(EmuNetSegment, EndpointsMayDetachOrTransmitWhileReceiving) {
    RecordingEndpoint first;
    // The leaving and echoing endpoints sit between two recorders, so a delivery loop that skips
    // or repeats an entry after a removal shows up in the counts of first or last.
    mpBus->AddEndpoint(&first);
    ActiveEndpoint leaver(*mpBus, true, false);
    ActiveEndpoint echo(*mpBus, false, true);
    RecordingEndpoint last;
    mpBus->AddEndpoint(&last);

    // Both frames are due at the same time. The leaver detaches on the first and must not be
    // handed the second, even though both come from one clock event.
    Send(*mpBus, 99, mClockIndex, Frame(0x88CC, {0}));
    Send(*mpBus, 99, mClockIndex, Frame(0x88CC, {2}));
    mClock.Advance(100);
    EXPECT_EQ(leaver.mSeen, 1);
    ASSERT_EQ(last.mFrames.size(), 2u);  // the endpoint after the one that left still got both
    EXPECT_EQ(first.mFrames.size(), 2u);
    EXPECT_EQ(echo.mSeen, 2);

    // The reply's delay runs from the moment of delivery, so it arrives 200 ms after the original
    // frames were sent.
    mClock.Advance(100);  // the echo sent during delivery
    ASSERT_EQ(last.mFrames.size(), 3u);
    EXPECT_EQ(last.mFrames[2].mData[2], 1);
    EXPECT_EQ(echo.mSeen, 2);  // not back to its sender
    EXPECT_EQ(leaver.mSeen, 1);
}

TEST_F(EmuNetSegment, RemovingAClockDropsItsFramesAndFreesTheSlot) {
    TestClock other;
    const uint32 otherIndex = mpBus->AddClock(&other);
    EXPECT_EQ(otherIndex, 1u);
    EXPECT_EQ(mpBus->GetClock(otherIndex), &other);
    // Clocks occupy slots 0 and 1. Index 2 is the first one past them and 0xFFFFFFFF the largest
    // possible, and both must give null and not read past the slots.
    EXPECT_EQ(mpBus->GetClock(2), nullptr);
    EXPECT_EQ(mpBus->GetClock(0xFFFFFFFF), nullptr);

    RecordingEndpoint rx;
    mpBus->AddEndpoint(&rx);
    Send(*mpBus, 5, mClockIndex, Frame(0x88CC, {0}));
    Send(*mpBus, 5, otherIndex, Frame(0x88CC, {1}));
    Send(*mpBus, 5, otherIndex, Frame(0x88CC, {2}));
    Send(*mpBus, 5, otherIndex, Frame(0x88CC, {3}), 200);
    // Three frames but two events: the frames marked 1 and 2 are due together at 100 ms, the third
    // at 200 ms.
    EXPECT_EQ(other.GetPendingEventCount(), 2u);

    mpBus->RemoveClock(otherIndex);
    EXPECT_EQ(other.GetPendingEventCount(), 0u);
    // Stays zero only if each event is removed once. The two frames that share an event must not
    // lead to a second removal of the same handle.
    EXPECT_EQ(other.GetUnknownRemovalCount(), 0u);
    EXPECT_EQ(mpBus->GetClock(otherIndex), nullptr);
    EXPECT_EQ(mpBus->GetPendingFrameCount(), 1u);
    // A frame naming the empty slot cannot be timed.
    Send(*mpBus, 5, otherIndex, Frame(0x88CC, {4}));
    EXPECT_EQ(mpBus->GetPendingFrameCount(), 1u);

    TestClock third;
    EXPECT_EQ(mpBus->AddClock(&third), otherIndex);
    // Runs both clocks past the 100 and 200 ms delays of the dropped frames. They must not appear
    // through the old clock, nor through the new one that now has the same index.
    other.Advance(300);
    third.Advance(300);
    mClock.Advance(100);
    ASSERT_EQ(rx.mFrames.size(), 1u);
    EXPECT_EQ(rx.mFrames[0].mData[2], 0);
}

TEST_F(EmuNetSegment, ClearingAndDestroyingLeaveNoClockEvent) {
    RecordingEndpoint rx;
    mpBus->AddEndpoint(&rx);
    // The delays are 100, 101, 100 and 101 ms, which gives two events with two frames each.
    for (uint8 i = 0; i < 4; ++i)
        Send(*mpBus, 5, mClockIndex, Frame(0x88CC, {i}), 100 + i % 2);
    EXPECT_EQ(mClock.GetPendingEventCount(), 2u);
    mpBus->ClearPendingFrames();
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
    EXPECT_EQ(mpBus->GetPendingFrameCount(), 0u);
    mClock.Advance(200);
    EXPECT_TRUE(rx.mFrames.empty());

    Send(*mpBus, 5, mClockIndex, Frame(0x88CC, {9}));
    Send(*mpBus, 5, mClockIndex, Frame(0x88CC, {9}), 50);
    EXPECT_EQ(mClock.GetPendingEventCount(), 2u);
    // The clock outlives the bus here. An event left in it would call into a destroyed object
    // during the Advance below.
    mpBus.reset();
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
    EXPECT_EQ(mClock.GetUnknownRemovalCount(), 0u);
    mClock.Advance(200);
    EXPECT_TRUE(rx.mFrames.empty());
}

}  // namespace ethernetsegment_test
