// The Ethernet controller through its register window, on a segment with a test clock: reset
// values, the write rules of the control registers, the receive filter, the record layout and
// the order in which the receive port hands out its words, discarding frames, transmit lengths
// and Rdy4TxNOW, the bounds on frame sizes either way, auto-increment, and the log lines.
#include "emunettestsupport.h"

#include <core/logchannel.h>
#include <network/emu/cs8900a.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace cs8900a_test {

using namespace qvemunettest;

std::string g_log;
void CaptureLog(QVLogChannel* ch, const char* text) { g_log += std::string(ch->mpName) + ": " + text; }
void CaptureLogV(QVLogChannel* ch, const char* format, va_list args) {
    char buf[1024];
    vsnprintf(buf, sizeof buf, format, args);
    g_log += std::string(ch->mpName) + ": " + buf;
}

constexpr QVEthernetAddr kChipMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x42}};
constexpr QVEthernetAddr kPeerMac{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};

class CS8900ATest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        QVLogSetWriteCallbacks(&CaptureLog, &CaptureLogV);
        mClockIndex = mBus.AddClock(&mClock);
        mChip.Init(&mBus, mClockIndex);
        mPeerId = mBus.AddEndpoint(&mPeer);
    }
    void TearDown() override {
        mChip.Shutdown();
        g_QVLCCS8900AData.mbEnabled = false;
        g_QVLCCS8900AWrite.mbEnabled = false;
        g_QVLCCS8900ARead.mbEnabled = false;
        g_QVLCCS8900ANet.mbEnabled = true;
        QVLogSetWriteCallbacks(nullptr, nullptr);
    }

    void SetPointer(uint32 pp, bool autoIncrement = false) {
        mChip.WriteByte(10, (uint8)pp);
        mChip.WriteByte(11, (uint8)((pp >> 8) | (autoIncrement ? 0x80 : 0)));
    }
    uint8 ReadPP(uint32 pp) {
        SetPointer(pp);
        return mChip.ReadByte(12);
    }
    uint16 ReadPPWord(uint32 pp) {
        SetPointer(pp);
        const uint8 lo = mChip.ReadByte(12);
        return (uint16)(lo | (mChip.ReadByte(13) << 8));
    }
    void WritePP(uint32 pp, uint8 value) {
        SetPointer(pp);
        mChip.WriteByte(12, value);
    }
    void SetIndividualAddress(const QVEthernetAddr& a) {
        for (uint32 i = 0; i < 6; ++i)
            WritePP(0x0158 + i, a.mAddr[i]);
    }

    // A frame from the peer, delivered at once (the segment's 100 ms).
    void Deliver(const QVEthernetAddr& dst, const std::vector<uint8>& data) {
        QVEthernetPacket p;
        p.mClockIndex = mClockIndex;
        p.mTimestamp = 100;
        p.mSrcAddr = kPeerMac;
        p.mDstAddr = dst;
        p.mpData = data.data();
        p.mLength = (uint32)data.size();
        mBus.TransmitFrame(mPeerId, p);
        mClock.Advance(100);
    }

    // The loaded record as the receive port gives it: the two header words high byte first,
    // then the data low byte first (the RxLength word's bytes, rounded up to words).
    std::vector<uint8> ReadRecord() {
        std::vector<uint8> out;
        for (int i = 0; i < 2; ++i) {
            const uint8 hi = mChip.ReadByte(1);
            const uint8 lo = mChip.ReadByte(0);
            out.push_back(lo);
            out.push_back(hi);
        }
        const uint32 length = out[2] | (out[3] << 8);
        for (uint32 i = 0; i < (length + 1) / 2; ++i) {
            out.push_back(mChip.ReadByte(2));
            out.push_back(mChip.ReadByte(3));
        }
        return out;
    }

    void StartTransmit(uint16 length) {
        mChip.WriteByte(4, 0xC0);
        mChip.WriteByte(5, 0x00);
        mChip.WriteByte(6, (uint8)length);
        mChip.WriteByte(7, (uint8)(length >> 8));
    }
    bool Rdy4TxNOW() { return (ReadPP(0x0139) & 1) != 0; }

    TestClock mClock;
    QVEthernetBus mBus;
    QVCS8900AEmulator mChip;
    RecordingEndpoint mPeer;
    uint32 mClockIndex = 0;
    uint32 mPeerId = 0;
};

TEST_F(CS8900ATest, ResetValuesAsTheProgramReadsThem) {
    struct Reg {
        uint32 mAddress;
        uint16 mValue;
    };
    const Reg regs[] = {
        {0x0000, 0x630E}, {0x0002, 0x0A00}, {0x0020, 0x0300}, {0x0022, 0x0004}, {0x0024, 0x0003},
        {0x0102, 0x0003}, {0x0104, 0x0005}, {0x0106, 0x0007}, {0x0108, 0x0009}, {0x010A, 0x000B},
        {0x0112, 0x0015}, {0x0114, 0x0000}, {0x0116, 0x0016}, {0x0118, 0x0019}, {0x0120, 0x0000},
        {0x0124, 0x0000}, {0x0128, 0x0008}, {0x012C, 0x000C}, {0x0130, 0x0020}, {0x0132, 0x0022},
        {0x0134, 0x0024}, {0x0136, 0x0016}, {0x0138, 0x0018}, {0x013C, 0x001C}, {0x0144, 0x0009},
        {0x0146, 0x0000},
    };
    // Scribble first: a cold reset puts everything back.
    WritePP(0x0020, 0x55);
    WritePP(0x0104, 0xFF);
    WritePP(0x0158, 0x12);
    mChip.ColdReset();
    for (const Reg& r : regs)
        EXPECT_EQ(ReadPPWord(r.mAddress), r.mValue) << std::hex << r.mAddress;
    // Every other byte of the PacketPage is 0.
    std::vector<bool> listed(0x1000);
    for (const Reg& r : regs)
        listed[r.mAddress] = listed[r.mAddress + 1] = true;
    for (uint32 a = 0; a < 0x1000; ++a)
        if (!listed[a]) {
            ASSERT_EQ(mChip.PeekPacketPage(a), 0) << std::hex << a;
        }

    // The product id byte by byte through the data port, and the empty interrupt status queue.
    SetPointer(0x0000);
    EXPECT_EQ(mChip.ReadByte(12), 0x0E);
    EXPECT_EQ(mChip.ReadByte(13), 0x63);
    SetPointer(0x0002);
    EXPECT_EQ(mChip.ReadByte(14), 0x00);
    EXPECT_EQ(mChip.ReadByte(15), 0x0A);
    EXPECT_EQ(mChip.ReadByte(8), 0);
    EXPECT_EQ(mChip.ReadByte(9), 0);
    // The pointer register reads back with $60 and the auto-increment bit on top.
    SetPointer(0x0134, true);
    EXPECT_EQ(mChip.ReadByte(10), 0x34);
    EXPECT_EQ(mChip.ReadByte(11), 0x61 + 0x80);
    for (uint8 r = 4; r < 8; ++r)
        EXPECT_EQ(mChip.ReadByte(r), 0);
    EXPECT_EQ(mChip.DebugReadByte(11), 0xE1);
}

TEST_F(CS8900ATest, WriteRulesOfThePacketPage) {
    struct Case {
        uint32 mAddress;
        uint8 mWrite;
        uint8 mRead;
    };
    const Case cases[] = {
        {0x0104, 0xFF, 0xC5},  // even control byte: only bits 6-7 change
        {0x0105, 0xFF, 0xFF},  // odd: the whole byte
        {0x0102, 0x40, 0x03},  // Skip_1 discards and reads back 0
        {0x0102, 0x80, 0x83},
        {0x010A, 0xFF, 0x8B},  // bit 6 reads back 0
        {0x0114, 0x40, 0x00},
        {0x0116, 0xC0, 0x96},
        {0x0115, 0x40, 0x40},  // only the even bytes lose bit 6
        {0x0108, 0xFF, 0x09},  // transmit command status is read-only
        {0x0109, 0xFF, 0x00},
        {0x0000, 0xFF, 0x0E},  // product id
        {0x0020, 0x12, 0x12},  {0x0025, 0x34, 0x34}, {0x002C, 0x56, 0x56}, {0x0037, 0x78, 0x78},
        {0x0040, 0x9A, 0x9A},  {0x0043, 0xBC, 0xBC},
        {0x0026, 0x11, 0x00},  // between the writable ranges
        {0x0120, 0xFF, 0x00},  // interrupt status queue
        {0x0130, 0xFF, 0x20},  // RxMISS
        {0x0138, 0xFF, 0x18},  // BusST
        {0x0150, 0xDE, 0xDE},  {0x015D, 0xAD, 0xAD},
        {0x015E, 0x01, 0x00},
        {0x0144, 0x55, 0x55},  // TxCMD
        {0x0A00, 0x77, 0x77},  // transmit area
        {0x0FFF, 0x66, 0x66},
        {0x0404, 0x99, 0x00},  // the receive area belongs to the chip
    };
    for (const Case& c : cases) {
        WritePP(c.mAddress, c.mWrite);
        EXPECT_EQ(ReadPP(c.mAddress), c.mRead) << std::hex << c.mAddress << " <- " << (int)c.mWrite;
    }
    // The pointer keeps 12 bits: a write of the high byte clears bits 12-15.
    mChip.WriteByte(11, 0xFF);
    EXPECT_EQ(mChip.GetPacketPagePointer() >> 8, 0x0F);
}

TEST_F(CS8900ATest, OnlyBroadcastUntilTheIndividualAddressIsSet) {
    const std::vector<uint8> arp = {0x08, 0x06, 1, 2, 3, 4};
    Deliver(kChipMac, arp);
    EXPECT_FALSE(mChip.IsFrameLoaded());
    EXPECT_EQ(mChip.GetQueuedBytes(), 0u);
    Deliver(QVEthernetAddr::Broadcast(), arp);
    ASSERT_TRUE(mChip.IsFrameLoaded());
    EXPECT_EQ(ReadPPWord(0x0400), 0x0904);
    EXPECT_EQ(ReadPP(0x0125), 0x09);
    EXPECT_EQ(ReadPP(0x0124), 0x04);  // consumes the frame
    EXPECT_FALSE(mChip.IsFrameLoaded());
    EXPECT_EQ(ReadPPWord(0x0124), 0x0004);

    SetIndividualAddress(kChipMac);
    Deliver(kChipMac, arp);
    ASSERT_TRUE(mChip.IsFrameLoaded());
    EXPECT_EQ(ReadPPWord(0x0400), 0x0504);
    // Another station's frames stay out.
    const QVEthernetAddr other{{0x02, 0, 0, 0, 0, 0x43}};
    Deliver(other, arp);
    EXPECT_EQ(mChip.GetQueuedBytes(), 0u);
}

TEST_F(CS8900ATest, ARecordIsPaddedAndReadInWordOrder) {
    // EtherType and 12 bytes: the frame is 26 bytes, padded to 60.
    std::vector<uint8> data = {0x88, 0xB5};
    for (uint8 i = 0; i < 12; ++i)
        data.push_back((uint8)(0xA0 + i));
    Deliver(QVEthernetAddr::Broadcast(), data);
    ASSERT_TRUE(mChip.IsFrameLoaded());
    EXPECT_EQ(mChip.GetReceiveWordsRemaining(), 32);
    EXPECT_EQ(ReadPPWord(0x0402), 60);

    std::vector<uint8> expected = {0x04, 0x09, 60, 0};
    expected.insert(expected.end(), 6, 0xFF);
    expected.insert(expected.end(), kPeerMac.mAddr, kPeerMac.mAddr + 6);
    expected.insert(expected.end(), data.begin(), data.end());
    expected.resize(4 + 60, 0);
    EXPECT_EQ(ReadRecord(), expected);
    // Read whole, the frame is gone and the port reads 0.
    EXPECT_FALSE(mChip.IsFrameLoaded());
    EXPECT_EQ(mChip.GetReceiveWordsRemaining(), 0);
    EXPECT_EQ(mChip.ReadByte(0), 0);
    EXPECT_EQ(mChip.ReadByte(1), 0);

    // The byte that completes a word moves the port on, whichever came before: a header word
    // read low byte first loses its high byte, a data word read high byte first its low byte.
    Deliver(QVEthernetAddr::Broadcast(), data);
    EXPECT_EQ(mChip.ReadByte(0), 0x04);
    EXPECT_EQ(mChip.GetReceiveWordsRemaining(), 31);
    EXPECT_EQ(mChip.ReadByte(1), 0);
    EXPECT_EQ(mChip.ReadByte(0), 60);
    EXPECT_EQ(mChip.GetReceiveWordsRemaining(), 30);
    EXPECT_EQ(mChip.ReadByte(3), 0xFF);
    EXPECT_EQ(mChip.GetReceiveWordsRemaining(), 29);
    EXPECT_EQ(mChip.DebugReadByte(2), 0xFF);
    EXPECT_EQ(mChip.GetReceiveWordsRemaining(), 29);
}

TEST_F(CS8900ATest, DiscardingTheLoadedFrame) {
    for (uint8 n = 1; n <= 3; ++n)
        Deliver(QVEthernetAddr::Broadcast(), {0x88, 0xB5, n});
    ASSERT_TRUE(mChip.IsFrameLoaded());
    EXPECT_EQ(ReadPP(0x0412), 1);
    // RxEvent's high byte: no effect.
    EXPECT_EQ(ReadPP(0x0125), 0x09);
    EXPECT_EQ(ReadPP(0x0412), 1);
    // Its low byte: the next frame.
    EXPECT_EQ(ReadPP(0x0124), 0x04);
    EXPECT_EQ(ReadPP(0x0412), 2);
    // Skip_1 in RxCFG: the third.
    WritePP(0x0102, 0x40);
    EXPECT_EQ(ReadPP(0x0102), 0x03);
    EXPECT_EQ(ReadPP(0x0412), 3);
    // A frame skipped half read leaves nothing for the receive port.
    EXPECT_EQ(mChip.ReadByte(1), 0x09);
    WritePP(0x0102, 0x40);
    EXPECT_FALSE(mChip.IsFrameLoaded());
    EXPECT_EQ(mChip.ReadByte(0), 0);
    EXPECT_EQ(ReadPPWord(0x0124), 0x0004);
    EXPECT_EQ(mChip.GetQueuedBytes(), 0u);
}

TEST_F(CS8900ATest, TheQueueHoldsWhatFitsAndDropsTheRest) {
    // 1,000 bytes of data: 1,016-byte records; the first is loaded at once, four fit behind it.
    std::vector<uint8> data(1000, 0x5A);
    data[0] = 0x88;
    data[1] = 0xB5;
    for (int i = 0; i < 6; ++i)
        Deliver(QVEthernetAddr::Broadcast(), data);
    EXPECT_EQ(mChip.GetQueuedBytes(), 4u * 1016);
    EXPECT_NE(g_log.find("CS8900AN: Dropping packet due to lack of space!\n"), std::string::npos) << g_log;
    // Each queued one reads back whole, across the ring's wrap.
    for (int i = 0; i < 5; ++i) {
        const std::vector<uint8> record = ReadRecord();
        ASSERT_EQ(record.size(), 4u + 1012);
        EXPECT_EQ(std::vector<uint8>(record.begin() + 16, record.end()), data) << i;
    }
    EXPECT_FALSE(mChip.IsFrameLoaded());
}

TEST_F(CS8900ATest, FrameSizeLimits) {
    // A received frame longer than 1,518 bytes would run past the receive area: dropped.
    std::vector<uint8> big(1507, 0x33);
    big[0] = 0x88;
    big[1] = 0xB5;
    Deliver(QVEthernetAddr::Broadcast(), big);
    EXPECT_FALSE(mChip.IsFrameLoaded());
    EXPECT_EQ(mChip.GetQueuedBytes(), 0u);
    EXPECT_NE(g_log.find("Dropping oversized packet (1519 bytes)!"), std::string::npos) << g_log;
    big.pop_back();
    Deliver(QVEthernetAddr::Broadcast(), big);
    ASSERT_TRUE(mChip.IsFrameLoaded());
    const std::vector<uint8> record = ReadRecord();
    EXPECT_EQ(std::vector<uint8>(record.begin() + 16, record.end()), big);
    EXPECT_EQ(record[2] | (record[3] << 8), 1518);

    // A transmit length past the 1,536-byte transmit area sends nothing.
    for (uint16 length : {1537, 1536}) {
        mPeer.mFrames.clear();
        StartTransmit(length);
        for (uint32 i = 0; i < length; ++i)
            mChip.WriteByte(0, (uint8)(i < 6 ? 0xFF : i));
        EXPECT_EQ(mChip.GetTransmitState(), QVCS8900AEmulator::TransmitState::kNone);
        mClock.Advance(100);
        EXPECT_EQ(mPeer.mFrames.size(), length == 1536 ? 1u : 0u) << length;
    }
    ASSERT_EQ(mPeer.mFrames.size(), 1u);
    EXPECT_EQ(mPeer.mFrames[0].mData.size(), 1524u);
}

TEST_F(CS8900ATest, TransmitLengthAndRdy4TxNOW) {
    EXPECT_FALSE(Rdy4TxNOW());  // BusST after reset: $0018
    StartTransmit(2049);
    EXPECT_FALSE(Rdy4TxNOW());
    StartTransmit(2048);
    EXPECT_TRUE(Rdy4TxNOW());
    StartTransmit(2049);
    EXPECT_FALSE(Rdy4TxNOW());
    StartTransmit(64);
    EXPECT_TRUE(Rdy4TxNOW());
    EXPECT_EQ(mChip.GetTransmitState(), QVCS8900AEmulator::TransmitState::kLengthWritten);

    // TxLength 60: the 60th write sends a 48-byte payload, the 61st is ignored.
    StartTransmit(60);
    std::vector<uint8> frame;
    frame.insert(frame.end(), kPeerMac.mAddr, kPeerMac.mAddr + 6);
    frame.insert(frame.end(), kChipMac.mAddr, kChipMac.mAddr + 6);
    for (uint32 i = 12; i < 60; ++i)
        frame.push_back((uint8)(i * 3));
    for (uint32 i = 0; i < 59; ++i)
        mChip.WriteByte((uint8)(i & 3), frame[i]);
    EXPECT_EQ(mChip.GetTransmitState(), QVCS8900AEmulator::TransmitState::kLengthWritten);
    mChip.WriteByte(2, frame[59]);
    EXPECT_EQ(mChip.GetTransmitState(), QVCS8900AEmulator::TransmitState::kNone);
    EXPECT_TRUE(Rdy4TxNOW());
    mChip.WriteByte(0, 0xEE);
    EXPECT_EQ(ReadPP(0x0A00), frame[0]);
    mClock.Advance(99);
    EXPECT_TRUE(mPeer.mFrames.empty());
    mClock.Advance(1);
    ASSERT_EQ(mPeer.mFrames.size(), 1u);
    EXPECT_EQ(WireBytes(mPeer.mFrames[0]), frame);
    EXPECT_EQ(mPeer.mFrames[0].mData.size(), 48u);

    // A length below 12 sends nothing; writing the length restarts the frame at $0A00.
    StartTransmit(11);
    for (uint32 i = 0; i < 11; ++i)
        mChip.WriteByte(0, 0x11);
    StartTransmit(20);
    mChip.WriteByte(0, 0x22);
    EXPECT_EQ(ReadPP(0x0A00), 0x22);
    mClock.Advance(100);
    EXPECT_EQ(mPeer.mFrames.size(), 1u);
    // Writes straight into the transmit area count too.
    for (uint32 i = 1; i < 20; ++i)
        WritePP(0x0A00 + i, 0x22);
    mClock.Advance(100);
    EXPECT_EQ(mPeer.mFrames.size(), 2u);
}

TEST_F(CS8900ATest, AutoIncrementMovesByAWordAfterItsHighByte) {
    SetPointer(0x0000, true);
    std::vector<uint8> got;
    for (int i = 0; i < 2; ++i) {
        got.push_back(mChip.ReadByte(12));
        got.push_back(mChip.ReadByte(13));
    }
    EXPECT_EQ(got, (std::vector<uint8>{0x0E, 0x63, 0x00, 0x0A}));
    SetPointer(0x0158, true);
    for (uint32 i = 0; i < 6; i += 2) {
        mChip.WriteByte(14, kChipMac.mAddr[i]);
        mChip.WriteByte(15, kChipMac.mAddr[i + 1]);
    }
    EXPECT_EQ(mChip.GetPacketPagePointer(), 0x015E);
    for (uint32 i = 0; i < 6; ++i)
        EXPECT_EQ(mChip.PeekPacketPage(0x0158 + i), kChipMac.mAddr[i]);
}

// An ARP request, the gateway's reply and a TCP SYN with options, as the network channel
// describes them; the data channel's dump of a short frame.
TEST_F(CS8900ATest, LogLines) {
    g_QVLCCS8900AData.mbEnabled = true;
    g_QVLCCS8900AWrite.mbEnabled = true;
    g_QVLCCS8900ARead.mbEnabled = true;
    SetIndividualAddress(kChipMac);
    EXPECT_EQ(ReadPP(0x0158), 0x02);
    EXPECT_NE(g_log.find("CS8900AW: Write PP[$15D] = $42\n"), std::string::npos) << g_log;
    EXPECT_NE(g_log.find("CS8900AR: Read PP[$158] = $02\n"), std::string::npos) << g_log;
    Deliver(QVEthernetAddr::Broadcast(), {0x88, 0xB5});
    mChip.ReadByte(1);
    EXPECT_NE(g_log.find("CS8900AR: Read receive port PP[$401] = $09\n"), std::string::npos) << g_log;
    WritePP(0x0102, 0x40);
    g_QVLCCS8900AWrite.mbEnabled = false;
    g_QVLCCS8900ARead.mbEnabled = false;
    QVEthernetArpFrameInfo arp{};
    arp.mOp = 1;
    arp.mSenderHardwareAddr = kChipMac;
    arp.mSenderProtocolAddr = QVIPv4Address(192, 168, 0, 100);
    arp.mTargetProtocolAddr = QVIPv4Address(192, 168, 0, 1);
    uint8 arpFrame[30];
    ASSERT_EQ(QVEthernetEncodeArpPacket(arpFrame, 30, arp), 30u);
    g_QVLCCS8900AWrite.mbEnabled = true;
    StartTransmit(42);
    g_QVLCCS8900AWrite.mbEnabled = false;
    for (uint32 i = 0; i < 6; ++i)
        mChip.WriteByte(0, 0xFF);
    for (uint32 i = 0; i < 6; ++i)
        mChip.WriteByte(0, kChipMac.mAddr[i]);
    for (uint8 b : arpFrame)
        mChip.WriteByte(0, b);
    EXPECT_NE(g_log.find("CS8900AW: Transmit length lo = $2A\n"), std::string::npos) << g_log;
    EXPECT_NE(g_log.find("CS8900AN: Sending     42 byte frame: 02:00:00:00:00:42 > FF:FF:FF:FF:FF:FF | arp where "
                         "is 192.168.0.1\n"),
              std::string::npos)
        << g_log;
    EXPECT_NE(g_log.find("CS8900AD: 0000: 08 06 00 01 08 00 06 04-00 01 02 00 00 00 00 42 |...............B|\n"
                         "CS8900AD: 0010: C0 A8 00 64 00 00 00 00-00 00 C0 A8 00 01       |...d..........  |\n"),
              std::string::npos)
        << g_log;

    g_log.clear();
    arp.mOp = 2;
    arp.mSenderHardwareAddr = kPeerMac;
    arp.mSenderProtocolAddr = QVIPv4Address(192, 168, 0, 1);
    QVEthernetEncodeArpPacket(arpFrame, 30, arp);
    Deliver(kChipMac, std::vector<uint8>(arpFrame, arpFrame + 30));
    EXPECT_NE(g_log.find("CS8900AN: Receiving   30 byte frame: 02:11:22:33:44:55 > 02:00:00:00:00:42 | arp "
                         "192.168.0.1 is at 02:11:22:33:44:55\n"),
              std::string::npos)
        << g_log;

    // TCP SYN 10.0.0.2:1234 > 10.0.0.1:80, seq 1000, MSS 1460, a NOP and window scale.
    std::vector<uint8> tcp = {0x04, 0xD2, 0x00, 0x50, 0, 0, 0x03, 0xE8, 0, 0, 0, 0, 0x70, 0x02, 0x20, 0x00,
                              0,    0,    0,    0,    2, 4, 0x05, 0xB4, 1, 3, 3, 7};
    QVIPv4HeaderInfo ip{};
    ip.mSrcAddr = QVIPv4Address(10, 0, 0, 2);
    ip.mDstAddr = QVIPv4Address(10, 0, 0, 1);
    ip.mProtocol = kQVIPProtocolTCP;
    ip.mTTL = 64;
    ip.mPayloadLength = (uint32)tcp.size();
    const uint16 sum = QVIPComputeChecksumBytes(
        QVIPPseudoHeaderSum(ip.mSrcAddr, ip.mDstAddr, kQVIPProtocolTCP, (uint16)tcp.size()), tcp.data(),
        (uint32)tcp.size());
    memcpy(&tcp[16], &sum, 2);
    std::vector<uint8> frame(22);
    QVIPv4EncodeHeader(frame.data(), 22, ip);
    frame.insert(frame.end(), tcp.begin(), tcp.end());
    g_log.clear();
    g_QVLCCS8900AData.mbEnabled = false;
    Deliver(kChipMac, frame);
    EXPECT_NE(g_log.find("| ipv4 10.0.0.2:1234 > 10.0.0.1:80 tcp S 1000:1000(0) win 8192, options[mss 1460, "
                         "opt3?]\n"),
              std::string::npos)
        << g_log;
    // A broken checksum shows as such.
    frame[22 + 16] ^= 1;
    g_log.clear();
    Deliver(kChipMac, frame);
    EXPECT_NE(g_log.find("> 10.0.0.1:80 tcp?!\n"), std::string::npos) << g_log;

    // Off, the network channel writes nothing.
    g_QVLCCS8900ANet.mbEnabled = false;
    g_log.clear();
    Deliver(kChipMac, frame);
    EXPECT_EQ(g_log, "");
}

}  // namespace cs8900a_test
