// What the emulated-network tests share: a segment clock on a scheduler of its own (one tick
// per millisecond) that the test advances, an endpoint that records every frame it sees, a
// writer of those frames as a pcap file for tshark, the suites' tshark check of everything their
// stacks sent, and a station that puts the gateway's IP and UDP layers on the segment with the
// receive side they need (ARP replies, UDP datagrams).
#pragma once

#include "../../support/testfiles.h"

#include <core/scheduler.h>
#include <network/emu/ethernetsegment.h>
#include <network/emu/ipstack.h>
#include <network/emu/udpstack.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qvemunettest {

class TestClock final : public IQVEthernetClock, private IQVSchedulerCallback {
public:
    uint32 GetTimestamp(int milliseconds) override { return mScheduler.GetTick() + (uint32)milliseconds; }
    int SubtractTimestamps(uint32 a, uint32 b) override { return (int)(sint32)(a - b); }

    uint32 AddClockEvent(uint32 timestamp, IQVEthernetClockEventSink* sink, uint32 eventId) override {
        while (!mNextHandle || mEvents.count(mNextHandle))
            ++mNextHandle;
        const uint32 handle = mNextHandle++;
        const sint32 delay = (sint32)(timestamp - mScheduler.GetTick());
        QVEvent* ev = mScheduler.AddEvent(delay > 0 ? (uint32)delay : 1, this, handle);
        mEvents[handle] = Event{ev, sink, eventId};
        return handle;
    }

    void RemoveClockEvent(uint32 handle) override {
        auto it = mEvents.find(handle);
        if (it == mEvents.end()) {
            ++mUnknownRemovals;
            return;
        }
        mScheduler.RemoveEvent(it->second.mpEvent);
        mEvents.erase(it);
    }

    uint32 Now() const { return mScheduler.GetTick(); }

    void Advance(uint32 milliseconds) {
        for (uint32 i = 0; i < milliseconds; ++i) {
            if (++mScheduler.mCountdown == 0)
                mScheduler.ProcessNextEvent();
        }
    }

    size_t GetPendingEventCount() const { return mEvents.size(); }
    uint32 GetUnknownRemovalCount() const { return mUnknownRemovals; }

private:
    struct Event {
        QVEvent* mpEvent;
        IQVEthernetClockEventSink* mpSink;
        uint32 mEventId;
    };

    void OnScheduledEvent(uint32 handle) override {
        auto it = mEvents.find(handle);
        if (it == mEvents.end())
            return;
        const Event ev = it->second;
        mEvents.erase(it);
        ev.mpSink->OnClockEvent(handle, ev.mEventId);
    }

    QVScheduler mScheduler;
    std::map<uint32, Event> mEvents;
    uint32 mNextHandle = 1;
    uint32 mUnknownRemovals = 0;
};

// One frame as an endpoint saw it, with copies of the decoded record.
struct SeenFrame {
    uint32 mTimestamp;
    QVEthernetAddr mSrc;
    QVEthernetAddr mDst;
    std::vector<uint8> mData;  // from the EtherType on
    QVEthernetFrameDecodedType mType;
    bool mbInfoNull;
    QVEthernetArpFrameInfo mArp;
    QVIPv4HeaderInfo mIPv4;
};

class RecordingEndpoint final : public IQVEthernetEndpoint {
public:
    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type, const void* info) override {
        SeenFrame f{};
        f.mTimestamp = packet.mTimestamp;
        f.mSrc = packet.mSrcAddr;
        f.mDst = packet.mDstAddr;
        f.mData.assign(packet.mpData, packet.mpData + packet.mLength);
        f.mType = type;
        f.mbInfoNull = info == nullptr;
        if (type == kQVEthernetFrameDecodedType_ARP)
            f.mArp = *static_cast<const QVEthernetArpFrameInfo*>(info);
        else if (type == kQVEthernetFrameDecodedType_IPv4)
            f.mIPv4 = *static_cast<const QVIPv4HeaderInfo*>(info);
        mFrames.push_back(std::move(f));
    }

    std::vector<SeenFrame> mFrames;
};

// The Ethernet frame as it would be on a wire: destination, source, then the data.
inline std::vector<uint8> WireBytes(const SeenFrame& f) {
    std::vector<uint8> out(f.mDst.mAddr, f.mDst.mAddr + 6);
    out.insert(out.end(), f.mSrc.mAddr, f.mSrc.mAddr + 6);
    out.insert(out.end(), f.mData.begin(), f.mData.end());
    return out;
}

// Writes frames as a pcap file of Ethernet frames, the clock's milliseconds as timestamps.
inline bool WritePcap(const std::string& path, const std::vector<SeenFrame>& frames) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32 header[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1};
    fwrite(header, 1, 24, f);
    for (const SeenFrame& frame : frames) {
        const std::vector<uint8> bytes = WireBytes(frame);
        const uint32 rec[4] = {frame.mTimestamp / 1000, (frame.mTimestamp % 1000) * 1000, (uint32)bytes.size(),
                               (uint32)bytes.size()};
        fwrite(rec, 1, 16, f);
        fwrite(bytes.data(), 1, bytes.size(), f);
    }
    return fclose(f) == 0;
}

// The frames one station (by its source address) sent during a suite's tests, read by tshark
// once at the end of the suite with checksum validation on for IP, ICMP, UDP and TCP: none may
// be malformed or carry a checksum that is not good, but for a UDP datagram sent without one.
// Where the data a stack carries is the test's own (payloadsOurs false), only a malformed
// Ethernet, ARP, IP, ICMP, UDP or TCP layer counts, not what an application dissector makes of
// the data. Each test adds its frames from TearDown; the suite's TearDownTestSuite checks.
// Without tshark nothing is checked.
class TsharkSuiteCheck {
public:
    void Add(const std::vector<SeenFrame>& frames, const QVEthernetAddr& sender, bool payloadsOurs = true) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        for (const SeenFrame& f : frames) {
            if (f.mSrc == sender) {
                mFrames.push_back(f);
                mTests.push_back(info ? info->name() : "");
                mPayloadsOurs.push_back(payloadsOurs);
            }
        }
    }
    void Check() {
        std::vector<SeenFrame> frames;
        std::vector<std::string> tests;
        std::vector<bool> payloadsOurs;
        frames.swap(mFrames);
        tests.swap(mTests);
        payloadsOurs.swap(mPayloadsOurs);
        if (frames.empty() || QVTestRunCommand("command -v tshark >/dev/null 2>&1") != 0)
            return;
        QVTestTempDir dir("qvemunet");
        ASSERT_TRUE(dir.ok());
        const std::string pcap = dir / "sent.pcap";
        ASSERT_TRUE(WritePcap(pcap, frames));
        std::string out;
        ASSERT_EQ(QVTestRunCommand("tshark -r '" + pcap +
                                       "' -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE"
                                       " -o tcp.check_checksum:TRUE -T fields -E separator=';' -e _ws.malformed"
                                       " -e ip.checksum.status -e icmp.checksum.status -e udp.checksum.status"
                                       " -e tcp.checksum.status 2>/dev/null",
                                   &out),
                  0);
        std::istringstream lines(out);
        std::string line;
        size_t row = 0;
        for (; std::getline(lines, line); ++row) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, ';');)
                f.push_back(field);
            f.resize(5);
            const std::string where =
                row < tests.size() ? tests[row] + ", frame " + std::to_string(row + 1) + ": " + line : line;
            if (!f[0].empty() && row < payloadsOurs.size() && !payloadsOurs[row]) {
                // "[Malformed Packet: DNS],_ws.malformed": the layer tshark found malformed.
                const size_t at = f[0].find(": ");
                const size_t begin = at == std::string::npos ? 0 : at + 2;
                const size_t end = f[0].find(']', begin);
                const std::string layer = f[0].substr(begin, end == std::string::npos ? end : end - begin);
                if (layer != "ETH" && layer != "ARP" && layer != "IPv4" && layer != "ICMP" && layer != "UDP" &&
                    layer != "TCP")
                    f[0].clear();
            }
            EXPECT_EQ(f[0], "") << "malformed in " << where;
            for (size_t i = 1; i < 5; ++i) {
                std::istringstream values(f[i]);
                for (std::string v; std::getline(values, v, ',');)
                    EXPECT_TRUE(v == "1" || (i == 3 && v == "3")) << "checksum status " << v << " in " << where;
            }
        }
        EXPECT_EQ(row, frames.size()) << out;
    }

private:
    std::vector<SeenFrame> mFrames;
    std::vector<std::string> mTests;
    std::vector<bool> mPayloadsOurs;
};

// A fixture whose tests each hand what their stack sent to sTshark (from TearDown); the suite
// checks it all once at its end. One check per fixture class.
template<class Fixture>
class TsharkCheckedTest : public ::testing::Test {
public:
    static void TearDownTestSuite() { sTshark.Check(); }

protected:
    static inline TsharkSuiteCheck sTshark;
};

inline std::string HexBytes(const std::vector<uint8>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8 b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

inline std::vector<uint8> ParseHex(const std::string& text) {
    std::vector<uint8> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back((uint8)std::stoul(text.substr(i, 2), nullptr, 16));
    return out;
}

// The gateway's IP and UDP layers as one station on the segment. Receiving does what the
// gateway's filter needs here: ARP replies to the station are learned when asked for, UDP
// datagrams go to the UDP layer, and learnSources also learns the source of each.
class StackStation final : public IQVEthernetEndpoint {
public:
    static constexpr QVEthernetAddr kHardwareAddress{{0x02, 0xE6, 0x27, 0xC1, 0x32, 0x11}};

    StackStation(QVEthernetBus& bus, uint32 clockIndex, uint32 address, uint32 netmask) : mBus(bus) {
        mEndpointId = bus.AddEndpoint(this);
        mIp.Init(kHardwareAddress, address, netmask, &bus, clockIndex, mEndpointId);
        mUdp.Init(&mIp);
    }
    ~StackStation() {
        mUdp.Shutdown();
        mIp.Shutdown();
        mBus.RemoveEndpoint(mEndpointId);
    }

    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type, const void* info) override {
        if (type == kQVEthernetFrameDecodedType_ARP) {
            const auto& arp = *static_cast<const QVEthernetArpFrameInfo*>(info);
            if (arp.mOp == 2 && arp.mTargetProtocolAddr == mIp.GetIpAddress())
                mIp.AddArpEntry(arp.mSenderProtocolAddr, arp.mSenderHardwareAddr, true);
        } else if (type == kQVEthernetFrameDecodedType_IPv4) {
            const auto& ip = *static_cast<const QVIPv4HeaderInfo*>(info);
            if (ip.mProtocol != kQVIPProtocolUDP)
                return;
            if (mbLearnSources)
                mIp.AddArpEntry(ip.mSrcAddr, packet.mSrcAddr, false);
            mUdp.OnPacket(packet, ip, packet.mpData + 2 + ip.mHeaderLength, ip.mPayloadLength);
        }
    }

    QVNetIpStack& Ip() { return mIp; }
    QVNetUdpStack& Udp() { return mUdp; }
    uint32 EndpointId() const { return mEndpointId; }
    bool mbLearnSources = false;

private:
    QVEthernetBus& mBus;
    uint32 mEndpointId = 0;
    QVNetIpStack mIp;
    QVNetUdpStack mUdp;
};

// A station that only transmits what the test gives it.
class InjectingEndpoint final : public IQVEthernetEndpoint {
public:
    InjectingEndpoint(QVEthernetBus& bus, uint32 clockIndex) : mBus(bus), mClockIndex(clockIndex) {
        mId = bus.AddEndpoint(this);
    }
    ~InjectingEndpoint() { mBus.RemoveEndpoint(mId); }

    void ReceiveFrame(const QVEthernetPacket&, QVEthernetFrameDecodedType, const void*) override {}

    // A whole Ethernet frame: destination, source, EtherType and payload.
    void SendWire(const std::vector<uint8>& wire, uint32 delayMs = kQVEthernetSendDelayMs) {
        QVEthernetPacket p;
        p.mClockIndex = mClockIndex;
        p.mTimestamp = delayMs;
        memcpy(p.mDstAddr.mAddr, wire.data(), 6);
        memcpy(p.mSrcAddr.mAddr, wire.data() + 6, 6);
        p.mpData = wire.data() + 12;
        p.mLength = (uint32)wire.size() - 12;
        mBus.TransmitFrame(mId, p);
    }

    uint32 Id() const { return mId; }

private:
    QVEthernetBus& mBus;
    uint32 mClockIndex;
    uint32 mId = 0;
};

}  // namespace qvemunettest
