// The gateway and its IP and UDP layers checked by outside tools: tshark reads every frame of
// the exchanges as a pcap file with IP, UDP and ICMP checksum validation on (no malformed frame,
// no bad checksum, the expected lengths), and scapy plays the emulated machine: it builds ARP
// packets, UDP datagrams, DHCP requests and echo requests that go onto the segment and parses
// what the gateway sends back.
#include "emunettestsupport.h"

#include <network/emu/gatewayserver.h>

#include "../../support/testfiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace emunet_tools_test {

using namespace qvemunettest;

constexpr uint32 kGateway = QVIPv4Address(192, 168, 0, 1);
constexpr uint32 kMask = QVIPv4Address(255, 255, 255, 0);
constexpr uint32 kHost = QVIPv4Address(192, 168, 0, 101);
constexpr QVEthernetAddr kHostMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x65}};

bool HaveTshark() { return QVTestRunCommand("command -v tshark >/dev/null 2>&1") == 0; }

bool HaveScapy() { return QVTestRunCommand(std::string(QV_PYTHON3) + " -c 'import scapy.all' >/dev/null 2>&1") == 0; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// tshark's reading of each frame: protocol column, IP and UDP checksum status (1 good, 0 bad,
// 2 unverified, 3 not present, empty without the header), UDP length, whether it found the frame
// malformed, the UDP checksum field and the ICMP checksum status. The ports used have no
// dissector of their own but DHCP's, so a malformed frame is one of ours.
struct TsharkRow {
    std::string mProtocol, mIpStatus, mUdpStatus, mUdpLength, mMalformed, mUdpChecksum, mIcmpStatus;
};

std::vector<TsharkRow> ReadWithTshark(const QVTestTempDir& dir, const std::vector<SeenFrame>& frames) {
    const std::string pcap = dir / "frames.pcap";
    EXPECT_TRUE(WritePcap(pcap, frames));
    std::string out;
    const std::string cmd = "tshark -r '" + pcap +
                            "' -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -T fields -E separator=';'"
                            " -e _ws.col.Protocol -e ip.checksum.status -e udp.checksum.status -e udp.length"
                            " -e _ws.malformed -e udp.checksum -e icmp.checksum.status 2>'" + (dir / "tshark.err") +
                            "'";
    EXPECT_EQ(QVTestRunCommand(cmd, &out), 0) << out;
    std::vector<TsharkRow> rows;
    for (const std::string& line : Lines(out)) {
        const std::vector<std::string> f = Split(line, ';');
        if (f.size() != 7) {
            ADD_FAILURE() << "tshark: " << line;
            continue;
        }
        rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    EXPECT_EQ(rows.size(), frames.size()) << out;
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].mMalformed, "") << "frame " << i + 1;
    return rows;
}

// Echoes every datagram to its sender by address, so that the reply needs ARP.
class EchoListener final : public IQVEmuNetUdpSocketListener {
public:
    explicit EchoListener(QVNetUdpStack& udp) : mUdp(udp) {}
    void OnUdpDatagram(const QVEthernetAddr&, uint32 src, uint16 sport, uint32 dst, uint16 dport, const void* data,
                       uint32 length) override {
        mUdp.SendDatagram(dst, dport, src, sport, data, length);
    }
    QVNetUdpStack& mUdp;
};

class Collector final : public IQVEmuNetUdpSocketListener {
public:
    void OnUdpDatagram(const QVEthernetAddr&, uint32, uint16, uint32 dst, uint16 dport, const void* data,
                       uint32 length) override {
        mGot.push_back(std::to_string(dst == QVIPv4Address(10, 1, 2, 3)) + ":" + std::to_string(dport) + ":" +
                       std::string(static_cast<const char*>(data), length));
    }
    std::vector<std::string> mGot;
};

class EmuNetTools : public ::testing::Test {
protected:
    EmuNetTools() { mBus.AddEndpoint(&mWire); }

    std::vector<SeenFrame> StationFrames() const {
        std::vector<SeenFrame> out;
        for (const SeenFrame& f : mWire.mFrames)
            if (f.mSrc == StackStation::kHardwareAddress)
                out.push_back(f);
        return out;
    }

    // Runs a scapy script's command on a file and returns its output; a failed run fails the test.
    std::string Scapy(const std::string& script, const char* command, const std::string& path) {
        std::string out;
        const std::string cmd = std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/" + script + "' " +
                                command + " '" + path + "' 2>&1";
        EXPECT_EQ(QVTestRunCommand(cmd, &out), 0) << out;
        return out;
    }

    // Puts each frame of a file written by a script's make on the segment, a step apart.
    int Feed(InjectingEndpoint& machine, const std::string& path, uint32 stepMs) {
        std::ifstream lines(path);
        std::string line;
        int fed = 0;
        while (std::getline(lines, line)) {
            machine.SendWire(ParseHex(line));
            mClock.Advance(stepMs);
            ++fed;
        }
        return fed;
    }

    // A script's check over the frames, one line each.
    std::vector<std::string> CheckWithScapy(const std::string& script, const std::vector<SeenFrame>& frames) {
        const std::string path = mDir / "gateway.txt";
        {
            std::ofstream f(path);
            for (const SeenFrame& frame : frames)
                f << HexBytes(WireBytes(frame)) << "\n";
        }
        return Lines(Scapy(script, "check", path));
    }

    TestClock mClock;
    QVEthernetBus mBus;
    uint32 mClockIndex = mBus.AddClock(&mClock);
    RecordingEndpoint mWire;
    StackStation mStation{mBus, mClockIndex, kGateway, kMask};
    InjectingEndpoint mHost{mBus, mClockIndex};
    QVTestTempDir mDir{"qvemunet"};
};

TEST_F(EmuNetTools, TsharkFindsEveryFrameWellFormed) {
    if (!HaveTshark())
        GTEST_SKIP() << "tshark (package tshark) is not installed";
    ASSERT_TRUE(mDir.ok());

    // Every data length up to 40 bytes (each tail of the checksum), the largest datagram, a
    // broadcast, and one resolved through ARP.
    std::vector<uint8> data(kQVEmuNetUdpMaxData);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(i * 7 + 3);
    std::vector<uint32> lengths;
    for (uint32 n = 0; n <= 40; ++n)
        lengths.push_back(n);
    lengths.push_back(kQVEmuNetUdpMaxData);
    for (uint32 n : lengths)
        ASSERT_TRUE(mStation.Udp().SendDatagram(kGateway, 40000, kHost, 40001, kHostMac, data.data(), n));
    mStation.Udp().SendDatagram(kGateway, 40002, 0xFFFFFFFF, 40003, "offer", 5);
    mStation.Udp().SendDatagram(kGateway, 40004, QVIPv4Address(192, 168, 0, 102), 40005, "answer", 6);
    mClock.Advance(3000);

    const std::vector<SeenFrame> frames = StationFrames();
    ASSERT_EQ(frames.size(), lengths.size() + 1 + 3);  // and three ARP requests
    const std::vector<TsharkRow> rows = ReadWithTshark(mDir, frames);
    ASSERT_EQ(rows.size(), frames.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_EQ(rows[i].mProtocol, "UDP") << i;
        EXPECT_EQ(rows[i].mIpStatus, "1") << i;
        // A datagram whose sum complements to 0 goes out without a checksum (status 3).
        EXPECT_TRUE(rows[i].mUdpStatus == "1" || (rows[i].mUdpStatus == "3" && rows[i].mUdpChecksum == "0x0000"))
            << i << ": " << rows[i].mUdpStatus;
        EXPECT_EQ(rows[i].mUdpLength, std::to_string(lengths[i] + 8)) << i;
    }
    EXPECT_EQ(rows[lengths.size()].mUdpLength, "13");
    for (size_t i = lengths.size() + 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].mProtocol, "ARP") << i;
}

TEST_F(EmuNetTools, ScapyPlaysTheMachine) {
    if (!HaveScapy())
        GTEST_SKIP() << "scapy (package python3-scapy) is not installed";
    ASSERT_TRUE(mDir.ok());
    const std::string in = mDir / "machine.txt";
    Scapy("emunet_scapy.py", "make", in);

    EchoListener echo(mStation.Udp());
    Collector bridge;
    ASSERT_TRUE(mStation.Udp().Bind(7, &echo));
    mStation.Udp().SetBridgeListener(&bridge);
    EXPECT_EQ(Feed(mHost, in, 100), 8);
    mClock.Advance(3000);
    EXPECT_EQ(bridge.mGot, (std::vector<std::string>{"1:5000:bridged"}));

    // The segment's decoding of scapy's frames: the bridged datagram's header and the request.
    std::vector<const SeenFrame*> fromMachine;
    for (const SeenFrame& f : mWire.mFrames)
        if (f.mSrc == kHostMac)
            fromMachine.push_back(&f);
    ASSERT_EQ(fromMachine.size(), 7u);  // all but the reply nobody asked for
    const SeenFrame& bridged = *fromMachine[3];
    ASSERT_EQ(bridged.mType, kQVEthernetFrameDecodedType_IPv4);
    EXPECT_EQ(bridged.mIPv4.mId, 0x4242);
    EXPECT_EQ(bridged.mIPv4.mTOS, 0x10);
    EXPECT_EQ(bridged.mIPv4.mFlags, 2);
    EXPECT_EQ(bridged.mIPv4.mTTL, 5);
    EXPECT_EQ(bridged.mIPv4.mProtocol, 17);
    EXPECT_EQ(bridged.mIPv4.mHeaderLength, 20u);
    EXPECT_EQ(bridged.mIPv4.mPayloadLength, 15u);
    EXPECT_EQ(bridged.mIPv4.mSrcAddr, kHost);
    EXPECT_EQ(bridged.mIPv4.mDstAddr, QVIPv4Address(10, 1, 2, 3));
    const SeenFrame& request = *fromMachine[4];
    ASSERT_EQ(request.mType, kQVEthernetFrameDecodedType_ARP);
    EXPECT_EQ(request.mArp.mOp, 1u);
    EXPECT_EQ(request.mArp.mSenderHardwareAddr, kHostMac);
    EXPECT_EQ(request.mArp.mSenderProtocolAddr, kHost);
    EXPECT_EQ(request.mArp.mTargetHardwareAddr, QVEthernetAddr{});
    EXPECT_EQ(request.mArp.mTargetProtocolAddr, kGateway);

    const std::vector<std::string> out = CheckWithScapy("emunet_scapy.py", StationFrames());
    const std::string gw = "02:e6:27:c1:32:11", host = "02:00:00:00:00:65";
    const std::vector<std::string> expected = {
        "ARP op=1 " + gw + ">ff:ff:ff:ff:ff:ff hwsrc=" + gw +
            " psrc=192.168.0.1 hwdst=00:00:00:00:00:00 pdst=192.168.0.101 len=42",
        "UDP " + gw + ">" + host + " 192.168.0.1:7>192.168.0.101:1234 ttl=127 id=2 ipsum=ok udplen=13 sum=ok data=hello",
        "UDP " + gw + ">" + host + " 192.168.0.1:7>192.168.0.101:1235 ttl=127 id=3 ipsum=ok udplen=13 sum=ok data=nosum",
        "UDP " + gw + ">" + host + " 192.168.0.1:7>192.168.0.101:1238 ttl=127 id=4 ipsum=ok udplen=15 sum=ok data=odd len",
    };
    EXPECT_EQ(out, expected);

    // The whole exchange, both directions, as tshark reads it: the gateway's frames all check,
    // and of scapy's only the one it was told to get wrong fails.
    if (HaveTshark()) {
        const std::vector<TsharkRow> rows = ReadWithTshark(mDir, mWire.mFrames);
        ASSERT_EQ(rows.size(), mWire.mFrames.size());
        int badFromMachine = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (mWire.mFrames[i].mSrc == StackStation::kHardwareAddress) {
                EXPECT_NE(rows[i].mIpStatus, "0") << i;
                EXPECT_NE(rows[i].mUdpStatus, "0") << i;
            } else {
                EXPECT_NE(rows[i].mIpStatus, "0") << i;
                badFromMachine += rows[i].mUdpStatus == "0";
            }
        }
        EXPECT_EQ(badFromMachine, 1);
    }
}

// The whole gateway against scapy's machine: ARP, DHCP from DISCOVER to RELEASE, and pings.
TEST_F(EmuNetTools, ScapyTalksToTheGateway) {
    if (!HaveScapy())
        GTEST_SKIP() << "scapy (package python3-scapy) is not installed";
    ASSERT_TRUE(mDir.ok());
    const std::string in = mDir / "machine.txt";
    Scapy("gateway_scapy.py", "make", in);

    QVEthernetBus bus;
    RecordingEndpoint wire;
    bus.AddEndpoint(&wire);
    const uint32 clockIndex = bus.AddClock(&mClock);
    InjectingEndpoint machine(bus, clockIndex);
    IQVEthernetGatewayServer* gateway = nullptr;
    QVCreateEthernetGatewayServer(&gateway);
    gateway->Init(&bus, clockIndex, QVIPv4Address(192, 168, 0, 0), kMask, true);
    QVEthernetGatewayServer& gw = *static_cast<QVEthernetGatewayServer*>(gateway);

    EXPECT_EQ(Feed(machine, in, 300), 9);
    EXPECT_FALSE(gw.GetDhcpServer().IsLeaseInUse(1));  // released
    EXPECT_TRUE(gw.GetDhcpServer().IsLeaseInUse(50));

    std::vector<SeenFrame> frames;
    for (const SeenFrame& f : wire.mFrames)
        if (f.mSrc == QVEthernetGatewayServer::kHardwareAddress)
            frames.push_back(f);
    const std::vector<std::string> out = CheckWithScapy("gateway_scapy.py", frames);
    const std::string gwMac = "02:e6:27:c1:32:11", client = "02:00:00:00:00:65", other = "02:00:00:00:00:66";
    const std::string common = " lease_time=86400 subnet_mask=255.255.255.0 router=192.168.0.1 name_server=192.168.0.1";
    const std::string offer = "DHCP " + gwMac + ">ff:ff:ff:ff:ff:ff 192.168.0.1:67>255.255.255.255:68 ipsum=ok udpsum=ok";
    const std::vector<std::string> expected = {
        "ARP op=2 " + gwMac + ">" + client + " hwsrc=" + gwMac + " psrc=192.168.0.1 hwdst=" + client +
            " pdst=192.168.0.101",
        offer + " op=2 xid=0x1001 yiaddr=192.168.0.101 siaddr=192.168.0.1 message-type=2 server_id=1.1.0.0" + common,
        offer + " op=2 xid=0x1002 yiaddr=192.168.0.101 siaddr=192.168.0.1 message-type=5 server_id=1.1.0.0" + common,
        "DHCP " + gwMac + ">" + other +
            " 192.168.0.1:67>192.168.0.150:68 ipsum=ok udpsum=ok op=2 xid=0x2001 yiaddr=192.168.0.150"
            " siaddr=192.168.0.1 message-type=5 server_id=50.1.0.0" + common,
        offer + " op=2 xid=0x1003 yiaddr=0.0.0.0 siaddr=0.0.0.0 message-type=6",
        "ICMP " + gwMac + ">" + client +
            " 192.168.0.1>192.168.0.101 ttl=127 ipsum=ok type=0 code=0 id=0x77 seq=1 sum=ok data=ping the gateway",
        "ICMP " + gwMac + ">" + client +
            " 192.168.0.1>192.168.0.101 ttl=127 ipsum=ok type=0 code=0 id=0x77 seq=2 sum=ok data=odd",
    };
    EXPECT_EQ(out, expected);

    // Both directions as tshark reads them: every checksum good, DHCP and ICMP well formed.
    if (HaveTshark()) {
        const std::vector<TsharkRow> rows = ReadWithTshark(mDir, wire.mFrames);
        ASSERT_EQ(rows.size(), wire.mFrames.size());
        int dhcp = 0, icmp = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_NE(rows[i].mIpStatus, "0") << i;
            EXPECT_NE(rows[i].mUdpStatus, "0") << i;
            EXPECT_NE(rows[i].mIcmpStatus, "0") << i;
            dhcp += rows[i].mProtocol == "DHCP";
            if (rows[i].mProtocol == "ICMP") {
                ++icmp;
                EXPECT_EQ(rows[i].mIcmpStatus, "1") << i;
            }
        }
        EXPECT_EQ(dhcp, 5 + 4);
        EXPECT_EQ(icmp, 3 + 2);
    }
    EXPECT_EQ(gateway->Release(), 0);
}

}  // namespace emunet_tools_test

namespace emunet_tools_test {

// scapy plays the machine's TCP against the test page: MSS behind other options, data ahead of
// the expected sequence and a duplicate only acknowledged, a RST outside the window ignored and
// one inside it honoured, and a SYN for an unbound port reset.
TEST_F(EmuNetTools, ScapyTalksTcpToTheTestPage) {
    if (!HaveScapy())
        GTEST_SKIP() << "scapy (package python3-scapy) is not installed";
    ASSERT_TRUE(mDir.ok());
    const std::string in = mDir / "machine.txt";
    Scapy("tcp_scapy.py", "make", in);

    QVEthernetBus bus;
    RecordingEndpoint wire;
    bus.AddEndpoint(&wire);
    const uint32 clockIndex = bus.AddClock(&mClock);
    InjectingEndpoint machine(bus, clockIndex);
    IQVEthernetGatewayServer* gateway = nullptr;
    QVCreateEthernetGatewayServer(&gateway);
    gateway->Init(&bus, clockIndex, QVIPv4Address(192, 168, 0, 0), kMask, true);
    EXPECT_EQ(Feed(machine, in, 300), 10);

    std::vector<SeenFrame> frames;
    for (const SeenFrame& f : wire.mFrames)
        if (f.mSrc == QVEthernetGatewayServer::kHardwareAddress)
            frames.push_back(f);
    const std::vector<std::string> out = CheckWithScapy("tcp_scapy.py", frames);
    auto line = [](uint16 sport, uint16 dport, const char* flags, uint32 seq, uint32 ack, uint32 len, uint32 win,
                   const char* mss) {
        return "TCP " + std::to_string(sport) + ">" + std::to_string(dport) + " flags=" + flags +
               " seq=" + std::to_string(seq) + " ack=" + std::to_string(ack) + " len=" + std::to_string(len) +
               " win=" + std::to_string(win) + " mss=" + mss + " ipsum=ok tcpsum=ok";
    };
    std::vector<std::string> expected = {line(80, 40000, "SA", 1, 1001, 0, 32768, "1460"),
                                         line(80, 40000, "A", 2, 1001, 0, 32768, "-")};
    // The page in 1400-byte segments (the peer's MSS), the last one with the FIN and no PSH.
    const uint32 pageEnd = 2 + 122 + 8103;
    for (uint32 seq = 2; seq < pageEnd; seq += 1400) {
        const uint32 len = std::min<uint32>(1400, pageEnd - seq);
        expected.push_back(line(80, 40000, seq + len == pageEnd ? "FA" : "A", seq, 1019, len, 32768, "-"));
    }
    expected.push_back(line(80, 40000, "A", pageEnd + 1, 1019, 0, 32768, "-"));  // the duplicate (the request was read)
    expected.push_back(line(80, 40000, "A", pageEnd + 1, 1020, 0, 32768, "-"));  // the machine's FIN
    expected.push_back(line(80, 40001, "SA", 1, 5001, 0, 32768, "1460"));
    expected.push_back(line(80, 40001, "R", 1, 0, 0, 0, "-"));
    expected.push_back(line(81, 40002, "RA", 0, 7001, 0, 0, "-"));
    EXPECT_EQ(out, expected);

    kqfastvector<QVNetConnectionInfo> info;
    gateway->GetConnectionInfo(info);
    EXPECT_EQ(info.size(), 0u);  // both past TIME_WAIT
    EXPECT_EQ(gateway->Release(), 0);
}

}  // namespace emunet_tools_test
