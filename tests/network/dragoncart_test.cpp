// The Ethernet cartridge: its settings (defaults, what is saved, forwarding and network
// fallbacks), the device's interfaces and its rebuild on a change of settings, the core with and
// without the gateway, the pcap capture (header, timestamps, records, a second open, a failing
// write) read back by tshark with checksum validation, and the connection table.
#include "dragoncarttestsupport.h"
#include "nettestsupport.h"

#include <base/exception.h>
#include <core/consoleoutput.h>
#include <core/propertyset.h>
#include <network/emu/ethernetsimclock.h>
#include <network/emu/gatewayserver.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

namespace dragoncart_test {

using namespace qvdragoncarttest;

// The log callbacks take no context argument, so both collect into this one global. It lives
// across tests, which is why the fixture that installs the callbacks empties it first.
std::string g_log;
void CaptureLog(QVLogChannel* ch, const char* text) { g_log += std::string(ch->mpName) + ": " + text; }
// The formatted variant cuts a message at 1,023 characters. Both callbacks put the channel name
// and a colon in front, so a test can check which channel spoke as well as what it said.
void CaptureLogV(QVLogChannel* ch, const char* format, va_list args) {
    char buf[1024];
    vsnprintf(buf, sizeof buf, format, args);
    g_log += std::string(ch->mpName) + ": " + buf;
}

// The returned string copies the text before the temporary UTF-8 string dies at the end of the
// statement.
std::string Narrow(const KQStringW& text) { return KQTextWToU8(text).c_str(); }

// Gives the settings as one line of text, so a whole set compares in a single check. The expected
// strings show the form: keys in alphabetical order, numbers in decimal whatever base they were
// typed in.
std::string Saved(const QVDragonCartSettings& s) {
    QVPropertySet props;
    s.SaveToProps(props);
    return Narrow(props.ToCommandLineString());
}

// Goes through the same text form that Saved produces, so the two can be chained into a round
// trip. A number may also be written in hex with a dollar sign: $0A000000 comes back from Saved as
// 167772160.
QVDragonCartSettings Loaded(const char* text) {
    QVPropertySet props;
    props.ParseFromCommandLineString(KQTextU8ToW(text, -1).c_str());
    QVDragonCartSettings s;
    s.mAccess = QVDragonCartAccess::kNone;  // overwritten: loading starts from the defaults
    s.LoadFromProps(props);
    return s;
}

// A file that cannot be opened yields an empty vector, not an error, so callers check the size
// before they index into the result.
std::vector<uint8> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
}

// Does no bounds check: the caller must make sure that four bytes follow the offset. The top byte
// is widened to uint32 first, because a uint8 promotes to int and a value of 0x80 or more shifted
// by 24 would run into the sign bit.
uint32 LE32(const std::vector<uint8>& d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | ((uint32)d[at + 3] << 24);
}

// Stands in for the console. Each line is copied into a string, so it stays valid whatever buffer
// the writer used.
struct CapturedLines final : public QVConsoleOutput {
    void WriteLine(const char* line) override { mLines.push_back(line); }
    std::vector<std::string> mLines;
};

// The columns begin at offsets 2, 9, 32, 55, 68 and 93. The table tests cut rows at these places,
// so a change of column width must be made here and in their substr calls together.
const char* const kTableHeader =
    "  Proto  Local address          Foreign address        State        NAT host address         NAT remote "
    "address";

TEST(DragonCartSettings, DefaultsLoadingAndSaving) {
    const QVDragonCartSettings defaults;
    EXPECT_EQ(defaults.mNetAddr, 0xC0A80000u);
    EXPECT_EQ(defaults.mNetMask, 0xFFFFFF00u);
    EXPECT_EQ(defaults.mAccess, QVDragonCartAccess::kNAT);
    EXPECT_EQ(defaults.mForwardAddr, 0u);
    EXPECT_EQ(defaults.mTunnelAddr, 0u);
    EXPECT_EQ(Saved(defaults), "access=nat,netaddr=3232235520,netmask=4294967040");
    EXPECT_EQ(Loaded(""), defaults);

    struct Case {
        const char* mIn;
        const char* mSaved;
    };
    // Each case pairs an input with the full text expected after loading and saving. Network and
    // mask fall back as a pair: $0A000001 under $FF000000 has a host bit set, so the valid mask is
    // given up too. A mask of 0 counts as contiguous and is kept. An unknown access word becomes
    // nat. Port 70000 disables forwarding, but for the tunnel it is cut to 70000 - 65536 = 4464.
    const Case cases[] = {
        {"access=none", "access=none,netaddr=3232235520,netmask=4294967040"},
        {"access=hostonly", "access=hostonly,netaddr=3232235520,netmask=4294967040"},
        {"access=outside", "access=nat,netaddr=3232235520,netmask=4294967040"},
        {"netaddr=$0A000000,netmask=$FF000000", "access=nat,netaddr=167772160,netmask=4278190080"},
        {"netaddr=0,netmask=0,access=none", "access=none,netaddr=0,netmask=0"},
        // A mask that is not contiguous, or host bits in the network: both fall back.
        {"netaddr=$0A000000,netmask=$FF00FF00", "access=nat,netaddr=3232235520,netmask=4294967040"},
        {"netaddr=$0A000001,netmask=$FF000000", "access=nat,netaddr=3232235520,netmask=4294967040"},
        // Forwarding needs both keys, an address and a port of 1-65535.
        {"fwaddr=$C0A80002,fwport=80",
         "access=nat,fwaddr=3232235522,fwport=80,netaddr=3232235520,netmask=4294967040"},
        {"fwaddr=$C0A80002,fwport=0", "access=nat,netaddr=3232235520,netmask=4294967040"},
        {"fwaddr=$C0A80002,fwport=70000", "access=nat,netaddr=3232235520,netmask=4294967040"},
        {"fwaddr=$C0A80002", "access=nat,netaddr=3232235520,netmask=4294967040"},
        {"fwaddr=0,fwport=80", "access=nat,netaddr=3232235520,netmask=4294967040"},
        {"fwaddr=$C0A80002,fwport=65535,fwbindaddr=$7F000001",
         "access=nat,fwaddr=3232235522,fwbindaddr=2130706433,fwport=65535,netaddr=3232235520,netmask=4294967040"},
        {"fwbindaddr=$7F000001", "access=nat,netaddr=3232235520,netmask=4294967040"},
        // The tunnel's ports are cut to 16 bits; without an address nothing of it is saved.
        {"tunaddr=$0A000001,tunsrcport=70000,tuntgtport=4789",
         "access=nat,netaddr=3232235520,netmask=4294967040,tunaddr=167772161,tunsrcport=4464,tuntgtport=4789"},
        {"tunaddr=$0A000001", "access=nat,netaddr=3232235520,netmask=4294967040,tunaddr=167772161,tunsrcport=0,"
                              "tuntgtport=0"},
        {"tunsrcport=5000,tuntgtport=6000", "access=nat,netaddr=3232235520,netmask=4294967040"},
    };
    for (const Case& c : cases) {
        const QVDragonCartSettings s = Loaded(c.mIn);
        EXPECT_EQ(Saved(s), c.mSaved) << c.mIn;
        // What is saved loads back to the same saved form.
        EXPECT_EQ(Saved(Loaded(c.mSaved)), c.mSaved) << c.mIn;
    }
    // Reads the field itself, since a loading error mirrored by the saving code would not show in
    // the saved text.
    EXPECT_EQ(Loaded("tunaddr=$0A000001,tunsrcport=5000").mTunnelSrcPort, 5000);
    EXPECT_NE(Loaded("access=hostonly"), defaults);
    // Settings keep an address as a number with the first octet on top, so 0xC0A80001 is
    // 192.168.0.1. Frames and the gateway use the wire form, and the two must not be mixed without
    // this conversion.
    EXPECT_EQ(QVDragonCartToWireAddress(0xC0A80001), kGatewayIp);
}

// Runs the emulated cartridge without a machine: the test owns the clock and the dispatcher, and
// nothing on the segment moves until Advance is called.
class DragonCartCore : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        QVLogSetWriteCallbacks(&CaptureLog, &CaptureLogV);
    }
    // Shutdown comes first and the dispatcher is drained after it, so callbacks still queued run
    // while the core exists. The log callbacks go last, which keeps messages from the shutdown
    // itself in g_log.
    void TearDown() override {
        mCore.Shutdown();
        mDispatcher.RunCallbacks();
        QVLogSetWriteCallbacks(nullptr, nullptr);
    }

    // The individual address has to be set after the cold reset, because the reset clears it. A
    // test that resets again must also set it again before it expects replies addressed to the
    // chip.
    void Start(const QVDragonCartSettings& settings = {}) {
        mCore.Init(nullptr, &mScheduler, &mDispatcher, settings);
        mCore.ColdReset();
        mChip.SetIndividualAddress(kChipMac);
    }
    // Time first, then the callbacks that were posted meanwhile, on the test's own thread. A frame
    // needs 1,570 ticks, about 100 ms, to cross the segment, so a request and its answer take two
    // such steps.
    void Advance(uint32 ticks) {
        AdvanceTicks(mScheduler, ticks);
        mDispatcher.RunCallbacks();
    }
    uint32 Now() const { return mScheduler.GetTick(); }

    // The order of these members matters: the core is given pointers to the scheduler and the
    // dispatcher, and the chip driver refers to the core. Members are destroyed in reverse, so
    // each user goes before what it uses.
    QVScheduler mScheduler;
    QVAsyncDispatcher mDispatcher;
    QVDragonCartEmulator mCore;
    ChipDriver mChip{mCore};
};

TEST_F(DragonCartCore, TheWindowIsSixteenBytes) {
    Start();
    // Offsets 10 and 11 hold the low and high byte of the pointer that picks the register seen
    // through the data ports. Pointer 0 shows the product id; further down, pointer 2 shows the
    // two bytes after it.
    mChip.Write(10, 0);
    mChip.Write(11, 0);
    EXPECT_EQ(QVDragonCartEmulator::OnRead(&mCore, 0xD50E), 0x0E);  // product id
    EXPECT_EQ(QVDragonCartEmulator::OnDebugRead(&mCore, 0xD50F), 0x63);
    // The device maps the whole $D5 page, so the handlers do get addresses beyond the sixteen. A
    // result of -1 or false says that the address was not taken.
    for (uint32 a : {0xD510u, 0xD5FFu}) {
        EXPECT_EQ(QVDragonCartEmulator::OnRead(&mCore, a), -1);
        EXPECT_EQ(QVDragonCartEmulator::OnDebugRead(&mCore, a), -1);
        EXPECT_FALSE(QVDragonCartEmulator::OnWrite(&mCore, a, 0));
    }
    // The window repeats nothing of itself above $D50F, and every address in it is the chip's.
    EXPECT_TRUE(QVDragonCartEmulator::OnWrite(&mCore, 0xD50A, 0x02));
    EXPECT_EQ(QVDragonCartEmulator::OnRead(&mCore, 0xD50C), 0x00);
    EXPECT_EQ(QVDragonCartEmulator::OnRead(&mCore, 0xD50D), 0x0A);
}

TEST_F(DragonCartCore, AccessNoneLeavesTheChipAlone) {
    QVDragonCartSettings s;
    s.mAccess = QVDragonCartAccess::kNone;
    Start(s);
    EXPECT_EQ(mCore.GetGateway(), nullptr);
    EXPECT_EQ(mCore.GetBridge(), nullptr);
    EXPECT_EQ(mCore.GetTunnel(), nullptr);
    // A nonzero endpoint id shows that the chip is still attached to the segment; only its
    // partners are absent.
    EXPECT_NE(mCore.GetChip().GetEndpointId(), 0u);
    // An answer would be back after two crossings, 3,140 ticks. Waiting 20,000 makes sure that
    // silence means there is nobody to answer.
    mChip.Transmit(ArpRequestFrame(kGatewayIp));
    Advance(20000);
    EXPECT_FALSE(mChip.HasFrame());
    // No gateway: the table is its header alone.
    CapturedLines out;
    mCore.DumpConnectionInfo(out);
    EXPECT_EQ(out.mLines, std::vector<std::string>{kTableHeader});
}

// The chip asks for the gateway and pings it; the capture holds all four frames, the chip reads
// the replies through its receive port, and tshark reads the capture with checksums checked.
TEST_F(DragonCartCore, CaptureOfTheSegment) {
    Start();
    ASSERT_NE(mCore.GetGateway(), nullptr);
    QVTestTempDir dir{"qvdragoncart"};
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "seg.pcap";
    mCore.OpenPacketTrace(KQTextU8ToW(path.c_str(), -1).c_str());
    // A fixed start time makes the timestamps repeatable. Each record is stamped with this time
    // plus the emulated time since the capture was opened, so the host's clock plays no part in
    // the expected values.
    constexpr sint64 kStart = 1700000000;
    mCore.SetCaptureStartTime(kStart);
    ASSERT_TRUE(mCore.IsCapturing());

    // Sent 14,130 ticks after the open, on the segment 1,570 later: 15,700 ticks in.
    Advance(14130);
    const std::vector<uint8> request = ArpRequestFrame(kGatewayIp);
    mChip.Transmit(request);
    Advance(1570);
    // The request has only now reached the gateway; its reply still has a crossing of its own to
    // make.
    EXPECT_FALSE(mChip.HasFrame());
    Advance(1570);  // the gateway's reply, 100 ms on
    ASSERT_TRUE(mChip.HasFrame());
    const std::vector<uint8> reply = mChip.Receive();
    ASSERT_EQ(reply.size(), 60u);  // padded by the chip
    EXPECT_EQ(std::vector<uint8>(reply.begin(), reply.begin() + 12), Addresses(kChipMac, kGatewayMac));
    EXPECT_EQ(QVReadBE16(&reply[12]), kQVEtherTypeARP);
    // Offset 20 is the ARP operation: 14 bytes of Ethernet header, then 6 bytes into the ARP
    // packet.
    EXPECT_EQ(QVReadBE16(&reply[20]), 2);  // reply

    const std::vector<uint8> ping = PingFrame(1, 32);
    mChip.Transmit(ping);
    Advance(2 * 1570);
    ASSERT_TRUE(mChip.HasFrame());
    const std::vector<uint8> pong = mChip.Receive();
    ASSERT_EQ(pong.size(), ping.size());
    // The ICMP type follows the 14-byte Ethernet header and a 20-byte IPv4 header, at offset 34.
    EXPECT_EQ(pong[12 + 2 + 20], 0);  // echo reply
    // A 14-byte frame goes into the capture whole, not padded.
    const std::vector<uint8> tiny = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0xC8, 0, 0x64, 0x88, 0xB5};
    mChip.Transmit(tiny);
    Advance(1570);
    mCore.ClosePacketTrace();
    EXPECT_FALSE(mCore.IsCapturing());
    mCore.ClosePacketTrace();  // nothing open: nothing happens

    const std::vector<uint8> file = ReadFile(path);
    ASSERT_GE(file.size(), 24u);
    EXPECT_EQ(std::vector<uint8>(file.begin(), file.begin() + 24),
              (std::vector<uint8>{0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0,
                                  0, 0}));
    struct Record {
        uint32 mSeconds, mMicros;
        std::vector<uint8> mBytes;
    };
    std::vector<Record> records;
    // Walks the records behind the 24-byte file header: a 16-byte record header, then the frame.
    // The loop condition keeps the header reads inside the file, and the length check keeps a
    // damaged length from building a range past its end.
    for (size_t at = 24; at + 16 <= file.size();) {
        const uint32 caught = LE32(file, at + 8);
        // Captured and original length agree when the frame was stored uncut.
        EXPECT_EQ(LE32(file, at + 12), caught);
        ASSERT_LE(at + 16 + caught, file.size());
        records.push_back({LE32(file, at), LE32(file, at + 4),
                           std::vector<uint8>(file.begin() + at + 16, file.begin() + at + 16 + caught)});
        at += 16 + caught;
    }
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].mSeconds, kStart + 1);
    // The clock runs slightly below 15,700 ticks a second, so 15,700 ticks make 1.000015 s and
    // 17,270 make 1.100017 s. These microseconds would catch a rate rounded to a whole number.
    EXPECT_EQ(records[0].mMicros, 15u);
    EXPECT_EQ(records[0].mBytes, request);
    EXPECT_EQ(records[1].mSeconds, kStart + 1);
    EXPECT_EQ(records[1].mMicros, 100017u);  // 17,270 ticks
    EXPECT_EQ(records[1].mBytes.size(), 42u);
    EXPECT_EQ(records[2].mBytes, ping);
    EXPECT_EQ(std::vector<uint8>(records[3].mBytes.begin() + 14, records[3].mBytes.end()),
              std::vector<uint8>(pong.begin() + 14, pong.end()));
    EXPECT_EQ(records[4].mBytes, tiny);

    // The skip stands behind the byte checks, so those run on a host without tshark too.
    if (QVTestRunCommand("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark (package tshark) is not installed";
    std::string out;
    // Checksum validation for IPv4 is switched on explicitly, as tshark may leave it off. In the
    // output a checksum status of 1 means good, a field that a frame lacks is empty, and the last
    // column would be filled for a malformed packet.
    const std::string cmd = "tshark -r '" + path +
                            "' -o ip.check_checksum:TRUE -T fields -E separator=';' -e frame.time_epoch -e frame.len"
                            " -e eth.src -e arp.opcode -e arp.dst.proto_ipv4 -e icmp.type -e icmp.checksum.status"
                            " -e ip.checksum.status -e _ws.malformed 2>/dev/null";
    ASSERT_EQ(QVTestRunCommand(cmd, &out), 0) << out;
    // On the segment at 15,700, 17,270, 18,840, 20,410 and 21,980 ticks after the open.
    EXPECT_EQ(out,
              "1700000001.000015000;42;02:00:00:c8:00:64;1;192.168.0.1;;;;\n"
              "1700000001.100017000;42;02:e6:27:c1:32:11;2;192.168.0.100;;;;\n"
              "1700000001.200018000;74;02:00:00:c8:00:64;;;8;1;1;\n"
              "1700000001.300020000;74;02:e6:27:c1:32:11;;;0;1;1;\n"
              "1700000001.400022000;14;02:00:00:c8:00:64;;;;;;\n");
}

TEST_F(DragonCartCore, ASecondCaptureClosesTheFirst) {
    Start();
    QVTestTempDir dir{"qvdragoncart"};
    ASSERT_TRUE(dir.ok());
    const std::string first = dir / "a.pcap", second = dir / "b.pcap";
    mCore.OpenPacketTrace(KQTextU8ToW(first.c_str(), -1).c_str());
    mChip.Transmit(ArpRequestFrame(kGatewayIp));
    Advance(1570);
    mCore.OpenPacketTrace(KQTextU8ToW(second.c_str(), -1).c_str());
    // The first is complete on disk: the header and the one frame.
    EXPECT_EQ(ReadFile(first).size(), 24u + 16 + 42);
    // The reply to the request in the first file was still in flight when the second was opened,
    // so it lands in the second. Each file therefore holds one 42-byte frame.
    Advance(1570);
    mCore.ClosePacketTrace();
    EXPECT_EQ(ReadFile(second).size(), 24u + 16 + 42);
    EXPECT_EQ(ReadFile(first).size(), 24u + 16 + 42);

    // A file that cannot be made throws and leaves no capture, the previous one closed.
    mCore.OpenPacketTrace(KQTextU8ToW(first.c_str(), -1).c_str());
    EXPECT_THROW(mCore.OpenPacketTrace((KQTextU8ToW((dir / "no/such/x.pcap").c_str(), -1)).c_str()), KQException);
    EXPECT_FALSE(mCore.IsCapturing());
    // Opening the first path again replaced its contents, and no frame passed before the failed
    // open closed it, so the header alone is left.
    EXPECT_EQ(ReadFile(first).size(), 24u);
}

// A capture whose writes fail (a full disk) ends itself and says so; the emulation goes on.
TEST_F(DragonCartCore, AFailingCaptureWriteClosesTheCapture) {
    Start();
    // This Linux device opens normally but refuses every write as if the disk were full. With
    // buffered output the error need not appear at once, so the loop below sends up to eight large
    // pings and stops as soon as the capture has ended.
    mCore.OpenPacketTrace(L"/dev/full");
    ASSERT_TRUE(mCore.IsCapturing());
    for (int i = 0; i < 8 && mCore.IsCapturing(); ++i) {
        mChip.Transmit(PingFrame((uint16)i, 1000));
        Advance(1570);
    }
    EXPECT_FALSE(mCore.IsCapturing());
    // Only the fixed part of the message is checked, because the reason after it may differ
    // between hosts.
    EXPECT_NE(g_log.find("CS8900AN: Packet capture stopped: "), std::string::npos) << g_log;
    // The network still works.
    while (mChip.HasFrame())
        mChip.Receive();
    mChip.Transmit(PingFrame(99, 8));
    Advance(2 * 1570);
    EXPECT_TRUE(mChip.HasFrame());
}

TEST_F(DragonCartCore, ConnectionTable) {
    Start();
    // Neither handshake is completed, so both connections stay in SYN_RCVD. They end at the
    // gateway itself, which leaves the two NAT columns empty.
    mChip.Transmit(TcpSynFrame(1234, 80, 1000));
    mChip.Transmit(TcpSynFrame(40001, 80, 5000));
    Advance(1570);
    CapturedLines out;
    mCore.DumpConnectionInfo(out);
    ASSERT_EQ(out.mLines.size(), 3u);
    EXPECT_EQ(out.mLines[0], kTableHeader);
    EXPECT_EQ(out.mLines[1], "  TCP    192.168.0.100:1234     192.168.0.1:80         SYN_RCVD");
    EXPECT_EQ(out.mLines[2], "  TCP    192.168.0.100:40001    192.168.0.1:80         SYN_RCVD");
    // A cold reset ends every connection.
    mCore.ColdReset();
    out.mLines.clear();
    mCore.DumpConnectionInfo(out);
    EXPECT_EQ(out.mLines.size(), 1u);
}

// In hostonly mode a connection to the gateway's address goes to 127.0.0.1 at the same port
// through the bridge; the table then shows the bridge's host socket and its peer.
TEST_F(DragonCartCore, ConnectionTableWithTheBridgesHostSockets) {
    uint16 port = 0;
    const int listener = qvnettest::RawListen(AF_INET, port);
    ASSERT_GE(listener, 0);
    QVDragonCartSettings s;
    s.mAccess = QVDragonCartAccess::kHostOnly;
    Start(s);
    ASSERT_NE(mCore.GetBridge(), nullptr);
    mChip.Transmit(TcpSynFrame(1234, port, 1000));
    Advance(1570);
    const int accepted = qvnettest::RawAccept(listener);
    EXPECT_GE(accepted, 0);
    CapturedLines out;
    // The host connection proceeds in real time, not in ticks, so the table is polled. Each try
    // advances 16 ticks, about a millisecond, and runs the callbacks, until the row is long enough
    // to reach the host column at 68.
    ASSERT_TRUE(qvnettest::Eventually([&] {
        Advance(16);
        out.mLines.clear();
        mCore.DumpConnectionInfo(out);
        return out.mLines.size() == 2 && out.mLines[1].size() > 67;
    }));
    const std::string& row = out.mLines[1];
    SCOPED_TRACE(row);
    const std::string gateway = "192.168.0.1:" + std::to_string(port);
    EXPECT_EQ(row.substr(0, 32), "  TCP    192.168.0.100:1234     ");
    // The port is whatever the host handed out, so the text is compared over its own length and
    // not up to a fixed column.
    EXPECT_EQ(row.substr(32, gateway.size()), gateway);
    // The host end at 68, its peer (the listener) at 93.
    EXPECT_EQ(row.substr(66, 12), "  127.0.0.1:");
    // The bridge's own port cannot be predicted, so the check before this one stops at the colon.
    // The peer must be the listener's port, and reading to the end of the row also rules out
    // trailing text.
    EXPECT_EQ(row.substr(92), " 127.0.0.1:" + std::to_string(port)) << row;
    if (accepted >= 0)
        close(accepted);
    close(listener);
}

TEST_F(DragonCartCore, ColdResetDropsFramesInFlight) {
    Start();
    mChip.Transmit(ArpRequestFrame(kGatewayIp));
    Advance(1570);
    EXPECT_EQ(mCore.GetSegment()->GetPendingFrameCount(), 1u);  // the reply
    mCore.ColdReset();
    EXPECT_EQ(mCore.GetSegment()->GetPendingFrameCount(), 0u);
    // Without this the chip could miss a late reply merely for lack of an address, and the final
    // check would pass without proving that the frame was dropped.
    mChip.SetIndividualAddress(kChipMac);
    Advance(3000);
    EXPECT_FALSE(mChip.HasFrame());
}

class DragonCartDevice : public ::testing::Test {
protected:
    void SetUp() override {
        IQVDevice* raw = nullptr;
        ASSERT_TRUE(QVCreateDeviceDragonCart(QVPropertySet(), &raw));
        mpDevice = dynamic_cast<QVDeviceDragonCart*>(raw);
        ASSERT_NE(mpDevice, nullptr);
        mpDevice->SetManager(&mManager);
        // Creation handed over a reference and mpDevice took its own, so the first is given back
        // here. From then on mpDevice alone keeps the device alive.
        raw->Release();
    }
    // The pointer is null if SetUp failed early. A test may have shut the device down already, so
    // Shutdown has to tolerate a second call.
    void TearDown() override {
        if (mpDevice)
            mpDevice->Shutdown();
        mManager.mDispatcher.RunCallbacks();
    }
    void Set(const char* text) {
        QVPropertySet props;
        props.ParseFromCommandLineString(KQTextU8ToW(text, -1).c_str());
        EXPECT_TRUE(mpDevice->SetSettings(props));
    }
    std::string Get() {
        QVPropertySet props;
        mpDevice->GetSettings(props);
        return Narrow(props.ToCommandLineString());
    }

    // Declared ahead of the device, so the manager and both schedulers outlive it.
    qvnettest::FakeDeviceManager mManager;
    QVScheduler mFast, mSlow;
    kqrefptr<QVDeviceDragonCart> mpDevice;
};

TEST_F(DragonCartDevice, InterfacesAndMapping) {
    QVDeviceInfo info;
    mpDevice->GetDeviceInfo(info);
    ASSERT_NE(info.mpDef, nullptr);
    EXPECT_STREQ(info.mpDef->mpTag, "dragoncart");
    EXPECT_STREQ(info.mpDef->mpConfigTag, "dragoncart");
    // The casts matter: each interface base can sit at a different address within the object, and
    // the untyped result must be the pointer adjusted for exactly that interface. Packet tracing
    // is provided by the core, so its pointer leads there and not to the device.
    EXPECT_EQ(mpDevice->AsInterface(IQVDeviceMemMap::kTypeID), static_cast<IQVDeviceMemMap*>(mpDevice.get()));
    EXPECT_EQ(mpDevice->AsInterface(IQVDeviceScheduling::kTypeID), static_cast<IQVDeviceScheduling*>(mpDevice.get()));
    EXPECT_EQ(mpDevice->AsInterface(IQVDeviceDiagnostics::kTypeID),
              static_cast<IQVDeviceDiagnostics*>(mpDevice.get()));
    EXPECT_EQ(mpDevice->AsInterface(IQVDevicePacketTrace::kTypeID),
              static_cast<IQVDevicePacketTrace*>(&mpDevice->GetCore()));
    EXPECT_EQ(mpDevice->AsInterface(QVDeviceInterfaceId("none")), nullptr);
    uint32 first = 0, second = 0;
    EXPECT_TRUE(mpDevice->GetMappedRange(0, first, second));
    EXPECT_EQ(first, 0xD500u);
    EXPECT_EQ(second, 0xD600u);
    EXPECT_FALSE(mpDevice->GetMappedRange(1, first, second));
    EXPECT_EQ(Get(), "access=nat,netaddr=3232235520,netmask=4294967040");
}

// Before Init settings are only kept; afterwards a change rebuilds the whole network and the
// same settings again change nothing.
TEST_F(DragonCartDevice, AChangedSettingRebuildsTheNetwork) {
    Set("access=none");
    EXPECT_EQ(mpDevice->GetCore().GetSegment(), nullptr);
    mpDevice->InitScheduling(&mFast, &mSlow);
    mpDevice->InitMemMap(nullptr);
    mpDevice->Init();
    mpDevice->ColdReset();
    QVDragonCartEmulator& core = mpDevice->GetCore();
    EXPECT_EQ(core.GetGateway(), nullptr);
    QVEthernetBus* const before = core.GetSegment();
    ASSERT_NE(before, nullptr);
    ChipDriver chip(core);
    chip.SetIndividualAddress(kChipMac);
    QVTestTempDir dir{"qvdragoncart"};
    ASSERT_TRUE(dir.ok());
    core.OpenPacketTrace(KQTextU8ToW((dir / "c.pcap").c_str(), -1).c_str());

    // The segment pointer alone could mislead, since a rebuilt segment might be allocated at the
    // same address. The open capture is the second witness, because a rebuild closes it.
    Set("access=none");
    EXPECT_EQ(core.GetSegment(), before);
    EXPECT_TRUE(core.IsCapturing());

    Set("access=hostonly,netaddr=$0A000000,netmask=$FFFF0000");
    EXPECT_EQ(Get(), "access=hostonly,netaddr=167772160,netmask=4294901760");
    EXPECT_NE(core.GetGateway(), nullptr);
    EXPECT_FALSE(core.IsCapturing());
    EXPECT_EQ(core.GetSettings().mAccess, QVDragonCartAccess::kHostOnly);
    // The chip starts afresh on the new segment; the gateway is 10.0.0.1 now.
    chip.SetIndividualAddress(kChipMac);
    std::vector<uint8> request = ArpRequestFrame(QVIPv4Address(10, 0, 0, 1));
    memcpy(&request[12 + 2 + 14], "\x0A\x00\x00\x64", 4);  // sender 10.0.0.100
    chip.Transmit(request);
    // The device runs its segment on the slow one of the two schedulers, so advancing the fast one
    // would deliver nothing.
    AdvanceTicks(mSlow, 2 * 1570);
    ASSERT_TRUE(chip.HasFrame());
    const std::vector<uint8> reply = chip.Receive();
    EXPECT_EQ(std::vector<uint8>(reply.begin() + 28, reply.begin() + 32), (std::vector<uint8>{10, 0, 0, 1}));

    // .netstat's status dump is the connection table.
    CapturedLines out;
    mpDevice->DumpStatus(out);
    EXPECT_EQ(out.mLines, std::vector<std::string>{kTableHeader});

    mpDevice->Shutdown();
    EXPECT_EQ(core.GetSegment(), nullptr);
    // Shut down, settings are kept for the next Init.
    Set("access=nat");
    EXPECT_EQ(core.GetSegment(), nullptr);
    EXPECT_EQ(Get(), "access=nat,netaddr=3232235520,netmask=4294967040");
}

}  // namespace dragoncart_test
