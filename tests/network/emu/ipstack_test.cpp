// The gateway's IP layer on a test segment: the header template (identification from 2,
// wrapping), next-hop resolution (three frames queued, sent in order after the reply, requests
// at 0, 1,000 and 2,000 ms and the queue gone at 3,000), broadcasts without ARP, replies that
// were not asked for, the cache's limit and clearing, and shutdown with requests outstanding.
#include "emunettestsupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace ipstack_test {

using namespace qvemunettest;

constexpr uint32 kGateway = QVIPv4Address(192, 168, 0, 1);
constexpr uint32 kMask = QVIPv4Address(255, 255, 255, 0);
constexpr uint32 kHost = QVIPv4Address(192, 168, 0, 101);
constexpr QVEthernetAddr kHostMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x65}};

// The first two bytes stand where the EtherType goes, and DataFrames() looks for that pair. The
// tag at index 2 tells one frame from another when order or loss is checked.
std::vector<uint8> Payload(uint8 tag) { return {0x88, 0xB5, tag, 0, 0, 0}; }

// Builds an ARP reply (operation 2) as raw bytes: destination and source addresses take 12 bytes,
// then the EtherType and the 28-byte ARP body take 30, which makes 42.
std::vector<uint8> ArpReplyWire(uint32 from, const QVEthernetAddr& mac, uint32 to) {
    QVEthernetArpFrameInfo arp{2, mac, StackStation::kHardwareAddress, from, to};
    std::vector<uint8> wire(StackStation::kHardwareAddress.mAddr, StackStation::kHardwareAddress.mAddr + 6);
    wire.insert(wire.end(), mac.mAddr, mac.mAddr + 6);
    // The encoder writes through a raw pointer, so the vector must reach its full 42 bytes before
    // the call.
    wire.resize(42);
    QVEthernetEncodeArpPacket(wire.data() + 12, 30, arp);
    return wire;
}

class EmuNetIp : public TsharkCheckedTest<EmuNetIp> {
protected:
    // The datagrams carry the test's own bytes.
    void TearDown() override { sTshark.Add(mWire.mFrames, StackStation::kHardwareAddress, false); }

    EmuNetIp() {
        mBus.AddEndpoint(&mWire);
    }

    // The frames seen so far that are ARP requests.
    std::vector<SeenFrame> ArpRequests() const {
        // Matching on operation 1 keeps the replies that mHost injects out of the count. The
        // result is a copy, so call again after advancing the clock.
        std::vector<SeenFrame> out;
        for (const SeenFrame& f : mWire.mFrames)
            if (f.mType == kQVEthernetFrameDecodedType_ARP && f.mArp.mOp == 1)
                out.push_back(f);
        return out;
    }
    std::vector<SeenFrame> DataFrames() const {
        std::vector<SeenFrame> out;
        for (const SeenFrame& f : mWire.mFrames)
            if (f.mData.size() >= 2 && f.mData[0] == 0x88 && f.mData[1] == 0xB5)
                out.push_back(f);
        return out;
    }

    // Declaration order matters here: mClockIndex comes from mBus.AddClock(&mClock), and both
    // stations take the bus and that index. Destruction runs in reverse, so the stations go while
    // bus and clock still exist.
    TestClock mClock;
    QVEthernetBus mBus;
    uint32 mClockIndex = mBus.AddClock(&mClock);
    RecordingEndpoint mWire;
    StackStation mStation{mBus, mClockIndex, kGateway, kMask};
    InjectingEndpoint mHost{mBus, mClockIndex};
};

TEST_F(EmuNetIp, HeaderTemplateAndIdentification) {
    QVNetIpStack& ip = mStation.Ip();
    QVIPv4HeaderInfo h{};
    // These fields start out nonzero so that the zeros expected below can come only from
    // InitHeader.
    h.mFlags = 7;
    h.mTOS = 9;
    h.mFragmentOffset = 5;
    ip.InitHeader(h);
    EXPECT_EQ(h.mId, 2);
    EXPECT_EQ(h.mTTL, 127);
    EXPECT_EQ(h.mFlags, 0);
    EXPECT_EQ(h.mTOS, 0);
    EXPECT_EQ(h.mFragmentOffset, 0);
    ip.InitHeader(h);
    EXPECT_EQ(h.mId, 3);
    // The identification stands at 3, and 3 + 65,532 = 65,535, the last 16-bit value. The next
    // call must give 0, not the starting value of 2.
    for (int i = 0; i < 65532; ++i)
        ip.InitHeader(h);
    EXPECT_EQ(h.mId, 65535);
    ip.InitHeader(h);
    EXPECT_EQ(h.mId, 0);
    ip.InitHeader(h);
    EXPECT_EQ(h.mId, 1);
}

TEST_F(EmuNetIp, LocalAndBroadcastAddresses) {
    const struct {
        uint32 address;
        bool local;
    } cases[] = {{kGateway, true},
                 {QVIPv4Address(192, 168, 0, 255), true},
                 {0xFFFFFFFF, true},
                 {kHost, false},
                 {QVIPv4Address(192, 168, 1, 255), false},
                 {QVIPv4Address(10, 1, 2, 3), false}};
    for (const auto& c : cases)
        EXPECT_EQ(mStation.Ip().IsLocalOrBroadcastAddress(c.address), c.local) << std::hex << c.address;
    EXPECT_EQ(mStation.Ip().GetIpAddress(), kGateway);
    EXPECT_EQ(mStation.Ip().GetIpNetMask(), kMask);
    EXPECT_EQ(mStation.Ip().GetClock(), &mClock);
}

TEST_F(EmuNetIp, FramesWaitForTheReplyAndGoOutInOrder) {
    // One more frame than the queue holds: tags 0, 1 and 2 wait and tag 3 is dropped. The four
    // sends share a single resolution. Each Payload vector is gone once its SendFrame call
    // returns.
    for (uint8 i = 0; i < 4; ++i)
        mStation.Ip().SendFrame(kHost, Payload(i).data(), 6);
    EXPECT_EQ(mStation.Ip().GetPendingArpCount(), 1u);
    mClock.Advance(100);
    const std::vector<SeenFrame> requests = ArpRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].mDst.IsBroadcast());
    EXPECT_EQ(requests[0].mSrc, StackStation::kHardwareAddress);
    EXPECT_EQ(requests[0].mData.size(), 30u);
    EXPECT_EQ(requests[0].mArp.mSenderHardwareAddr, StackStation::kHardwareAddress);
    EXPECT_EQ(requests[0].mArp.mSenderProtocolAddr, kGateway);
    EXPECT_EQ(requests[0].mArp.mTargetHardwareAddr, QVEthernetAddr{});
    EXPECT_EQ(requests[0].mArp.mTargetProtocolAddr, kHost);
    EXPECT_TRUE(DataFrames().empty());

    mHost.SendWire(ArpReplyWire(kHost, kHostMac, kGateway));
    mClock.Advance(100);  // the reply arrives and releases the queue
    EXPECT_EQ(mStation.Ip().GetPendingArpCount(), 0u);
    // The released frames need a delivery time of their own before the recorder sees them.
    mClock.Advance(100);
    const std::vector<SeenFrame> data = DataFrames();
    ASSERT_EQ(data.size(), 3u);
    for (uint8 i = 0; i < 3; ++i) {
        EXPECT_EQ(data[i].mData[2], i);
        EXPECT_EQ(data[i].mDst, kHostMac);
        EXPECT_EQ(data[i].mSrc, StackStation::kHardwareAddress);
    }

    // Now cached: straight out, no request.
    mStation.Ip().SendFrame(kHost, Payload(7).data(), 6);
    mClock.Advance(100);
    EXPECT_EQ(DataFrames().size(), 4u);
    EXPECT_EQ(ArpRequests().size(), 1u);
    // Runs well past the 3,000 ms a resolution may last, so a retry timer left over after the
    // reply would show up.
    mClock.Advance(5000);
    EXPECT_EQ(DataFrames().size(), 4u);
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);
}

TEST_F(EmuNetIp, UnansweredRequestsAtOneSecondIntervalsThenTheQueueIsGone) {
    const uint32 start = mClock.Now();
    mStation.Ip().SendFrame(kHost, Payload(1).data(), 6);
    // Stopping one millisecond short pins the expiry to exactly 3,000 ms: still pending at 2,999,
    // gone at the next step.
    mClock.Advance(2999);
    EXPECT_EQ(mStation.Ip().GetPendingArpCount(), 1u);
    mClock.Advance(1);
    EXPECT_EQ(mStation.Ip().GetPendingArpCount(), 0u);
    const std::vector<SeenFrame> requests = ArpRequests();
    ASSERT_EQ(requests.size(), 3u);
    for (uint32 i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i].mTimestamp - start, 100 + 1000 * i);
    EXPECT_EQ(mClock.GetPendingEventCount(), 0u);

    // A reply now is too late; the frame never goes out.
    mHost.SendWire(ArpReplyWire(kHost, kHostMac, kGateway));
    // Long enough for the late reply to arrive and for a frame it wrongly released to be seen.
    mClock.Advance(300);
    EXPECT_TRUE(DataFrames().empty());
    EXPECT_EQ(mStation.Ip().GetArpCacheSize(), 0u);

    // A later send starts again.
    mStation.Ip().SendFrame(kHost, Payload(2).data(), 6);
    mClock.Advance(100);
    EXPECT_EQ(ArpRequests().size(), 4u);
}

TEST_F(EmuNetIp, AnUnsolicitedReplyIsIgnored) {
    mHost.SendWire(ArpReplyWire(kHost, kHostMac, kGateway));
    mClock.Advance(100);
    EXPECT_EQ(mStation.Ip().GetArpCacheSize(), 0u);
    // Had the earlier reply been cached, this frame would go straight out. A request with no data
    // frame shows that it was not.
    mStation.Ip().SendFrame(kHost, Payload(1).data(), 6);
    mClock.Advance(100);
    EXPECT_EQ(ArpRequests().size(), 1u);
    EXPECT_TRUE(DataFrames().empty());
}

TEST_F(EmuNetIp, BroadcastsGoToEveryStationWithoutArp) {
    const uint32 targets[] = {QVIPv4Address(192, 168, 0, 255), 0xFFFFFFFF};
    for (uint32 t : targets)
        mStation.Ip().SendFrame(t, Payload(1).data(), 6);
    mClock.Advance(100);
    EXPECT_TRUE(ArpRequests().empty());
    const std::vector<SeenFrame> data = DataFrames();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_TRUE(data[0].mDst.IsBroadcast());
    EXPECT_TRUE(data[1].mDst.IsBroadcast());
    EXPECT_EQ(mStation.Ip().GetPendingArpCount(), 0u);
}

TEST_F(EmuNetIp, TheCacheKeepsTheLatestEntriesAndClears) {
    QVNetIpStack& ip = mStation.Ip();
    auto addr = [](uint32 i) { return QVIPv4Address(10, 0, (uint8)(i >> 8), (uint8)i); };
    auto mac = [](uint32 i) { return QVEthernetAddr{{2, 0, 0, 0, (uint8)(i >> 8), (uint8)i}}; };
    for (uint32 i = 0; i < QVNetIpStack::kMaxArpCacheEntries; ++i)
        ip.AddArpEntry(addr(i), mac(i), false);
    EXPECT_EQ(ip.GetArpCacheSize(), 256u);
    ip.AddArpEntry(addr(0), mac(0), false);  // heard again: now the newest
    // The cache is full, so this addition pushes out the oldest entry. Entry 0 was just renewed,
    // which leaves entry 1 to go.
    ip.AddArpEntry(addr(1000), mac(1000), false);
    EXPECT_EQ(ip.GetArpCacheSize(), 256u);
    EXPECT_NE(ip.FindArpEntry(addr(0)), nullptr);
    EXPECT_EQ(ip.FindArpEntry(addr(1)), nullptr);
    ASSERT_NE(ip.FindArpEntry(addr(1000)), nullptr);
    EXPECT_EQ(*ip.FindArpEntry(addr(1000)), mac(1000));
    // Adds 300 entries, more than the cache holds. The last 256 remain: 2300 - 256 = 2044 is the
    // oldest survivor, and 2043 is gone.
    for (uint32 i = 2000; i < 2300; ++i)
        ip.AddArpEntry(addr(i), mac(i), false);
    EXPECT_EQ(ip.GetArpCacheSize(), 256u);
    EXPECT_EQ(ip.FindArpEntry(addr(2043)), nullptr);
    EXPECT_NE(ip.FindArpEntry(addr(2044)), nullptr);

    // Cleared (a cold reset): a known host is asked for again.
    ip.AddArpEntry(kHost, kHostMac, false);
    // This frame gets its hardware address from the cache before the clearing and is still
    // delivered. The one sent afterwards has to wait behind a new request.
    ip.SendFrame(kHost, Payload(1).data(), 6);
    ip.ClearArpCache();
    EXPECT_EQ(ip.GetArpCacheSize(), 0u);
    ip.SendFrame(kHost, Payload(2).data(), 6);
    mClock.Advance(100);
    EXPECT_EQ(DataFrames().size(), 1u);
    EXPECT_EQ(ArpRequests().size(), 1u);
}

TEST_F(EmuNetIp, ShutdownCancelsResolutionsAndSendsNothingMore) {
    mStation.Ip().SendFrame(kHost, Payload(1).data(), 6);
    mStation.Ip().SendFrame(QVIPv4Address(192, 168, 0, 102), Payload(1).data(), 6);
    EXPECT_EQ(mClock.GetPendingEventCount(), 3u);  // two retry timers, one delivery
    mStation.Ip().Shutdown();
    // Shutdown takes back its two retry timers. The delivery already under way stays, which is why
    // both requests are still seen below.
    EXPECT_EQ(mClock.GetPendingEventCount(), 1u);
    // Shutdown must not ask the clock to remove an event it does not hold.
    EXPECT_EQ(mClock.GetUnknownRemovalCount(), 0u);
    EXPECT_EQ(mStation.Ip().GetPendingArpCount(), 0u);
    EXPECT_EQ(mStation.Ip().GetClock(), nullptr);
    // A send by hardware address needs no resolution, so its absence below is due to the shutdown
    // and not to a missing ARP entry.
    mStation.Ip().SendFrame(QVEthernetAddr::Broadcast(), Payload(3).data(), 6);
    mClock.Advance(4000);
    EXPECT_EQ(ArpRequests().size(), 2u);
    EXPECT_TRUE(DataFrames().empty());
}

}  // namespace ipstack_test
