// SIOV and DSKINV of the built-in operating systems against a serial device answering byte by
// byte: frames, data, status codes, retries, the registers on exit.

#include "firmwaretest.h"

#include <numeric>

namespace firmware_sio_test {

using namespace fwtest;
using Model = FirmwareMachine::Model;
using SioReply = FirmwareMachine::SioReply;

struct ExitState {
    uint8 a, x, y, p;
};

ExitState Exit(const FirmwareMachine& m) {
    return {m.Peek(kResult), m.Peek(kResult + 1), m.Peek(kResult + 2), m.Peek(kResult + 3)};
}

std::vector<uint8> Pattern(size_t n, uint8 seed) {
    std::vector<uint8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8)(seed + i * 13);
    return v;
}

SioReply ReadReply(const std::vector<uint8>& data, bool error = false, bool badChecksum = false) {
    SioReply r = {FirmwareMachine::Ack(), error ? FirmwareMachine::Error() : FirmwareMachine::Complete()};
    FirmwareMachine::AppendData(r, data, badChecksum);
    return r;
}

// The system state SIOV leaves whatever happened.
void ExpectSerialPortClosed(const FirmwareMachine& m) {
    EXPECT_EQ(m.mPokey[8], 0x28);   // AUDCTL
    EXPECT_EQ(m.mPokey[4], 0x28);   // AUDF3
    EXPECT_EQ(m.mPokey[6], 0x00);   // AUDF4
    EXPECT_EQ(m.mSKCTL, 0x13);
    EXPECT_EQ(m.Peek(0x232), 0x13);  // SSKCTL
    for (uint32 c = 1; c < 8; c += 2)
        EXPECT_EQ(m.mPokey[c], 0) << "AUDC" << c / 2 + 1;
    EXPECT_EQ(m.Peek(kPOKMSK) & 0x38, 0);
    EXPECT_EQ(m.mIRQEN, m.Peek(kPOKMSK));
    EXPECT_FALSE(m.CommandAsserted());
    EXPECT_EQ(m.Peek(kCRITIC), 0);
}
// A sector read: the command frame names device DDEVIC + DUNIT - 1; the data lands in the
// buffer; the exit registers are Y = STATUS = DSTATS = 1, A = 0, X = $FE, carry set.
TEST(FirmwareSIO, ReadAndExitRegisters) {
    ForEachModel([](FirmwareMachine& m, Model) {
        const std::vector<uint8> data = Pattern(128, 7);
        m.mOnCommand = [&](const std::array<uint8, 4>& f) { return f[0] == 0x32 ? ReadReply(data) : SioReply{}; };
        m.mFrames.clear();
        SetDCB(m, 0x31, 2, 'R', 0x40, 0x3000, 128, 0x0123);
        ASSERT_TRUE(CallSystem(m, kSIOV));
        ASSERT_EQ(m.mFrames.size(), 1u);
        EXPECT_EQ(m.mFrames[0], (std::array<uint8, 4>{0x32, 'R', 0x23, 0x01}));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), m.mRAM + 0x3000));
        EXPECT_EQ(m.Peek(0x3080), m.mRAM[0x3080]);
        const ExitState e = Exit(m);
        EXPECT_EQ(e.a, 0);
        EXPECT_EQ(e.x, 0xFE);
        EXPECT_EQ(e.y, 1);
        EXPECT_EQ(e.p & 0x81, 0x01) << "carry set, N clear";
        EXPECT_EQ(e.p & 0x04, 0) << "interrupts enabled as at the call";
        EXPECT_EQ(m.Peek(kSTATUS), 1);
        EXPECT_EQ(m.Peek(kDSTATS), 1);
        EXPECT_EQ(m.Peek(kCHKSUM), FirmwareMachine::Checksum(data.data(), data.size()));
        EXPECT_EQ(m.Peek(kTIMFLG), 1);
        ExpectSerialPortClosed(m);
    });
}

// How the status comes out of each kind of answer, how often the command frame goes out, and
// the carry (set for 1 and for $8A and above).
TEST(FirmwareSIO, StatusCodesAndRetries) {
    const std::vector<uint8> data = Pattern(128, 3);
    struct Case {
        const char* name;
        std::function<SioReply(size_t frame)> reply;
        uint8 status;
        size_t frames;
        uint8 timeout;
    };
    const Case cases[] = {
        {"complete", [&](size_t) { return ReadReply(data); }, 0x01, 1, 2},
        {"NAK", [](size_t) { return SioReply{FirmwareMachine::Nak()}; }, 0x8B, 26, 2},
        {"not an acknowledge", [](size_t) { return SioReply{FirmwareMachine::Send('X', 1000)}; }, 0x8B, 26, 2},
        {"silence", [](size_t) { return SioReply{}; }, 0x8A, 26, 2},
        {"error", [&](size_t) { return ReadReply(data, true); }, 0x90, 2, 2},
        {"checksum", [&](size_t) { return ReadReply(data, false, true); }, 0x8F, 2, 2},
        {"NAK, then complete", [&](size_t n) { return n == 0 ? SioReply{FirmwareMachine::Nak()} : ReadReply(data); },
         0x01, 2, 2},
        {"short data frame", [&](size_t) { return ReadReply(std::vector<uint8>(data.begin(), data.begin() + 100)); },
         0x8A, 2, 1},
        {"NAK instead of complete", [](size_t) { return SioReply{FirmwareMachine::Ack(), FirmwareMachine::Nak()}; },
         0x8B, 2, 2},
    };
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.mFrames.clear();
        m.mOnCommand = [&](const std::array<uint8, 4>&) { return c.reply(m.mFrames.size() - 1); };
        SetDCB(m, 0x31, 1, 'R', 0x40, 0x3000, 128, 1, c.timeout);
        ASSERT_TRUE(CallSystem(m, kSIOV));
        const ExitState e = Exit(m);
        EXPECT_EQ(e.y, c.status);
        EXPECT_EQ(m.Peek(kDSTATS), c.status);
        EXPECT_EQ(m.Peek(kSTATUS), c.status);
        EXPECT_EQ(e.p & 0x80, c.status >= 0x80 ? 0x80 : 0);
        EXPECT_EQ(e.p & 0x01, 1);
        EXPECT_EQ(e.a, 0);
        EXPECT_EQ(e.x, 0xFE);
        EXPECT_EQ(m.mFrames.size(), c.frames);
        EXPECT_EQ(m.Peek(kTIMFLG), c.status == 0x8A ? 0 : 1);
        ExpectSerialPortClosed(m);
    }
}

// A framing error on the acknowledge fails that try; the next one succeeds.
TEST(FirmwareSIO, FramingErrorIsRetried) {
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    const std::vector<uint8> data = Pattern(128, 9);
    m.mOnCommand = [&](const std::array<uint8, 4>&) { return ReadReply(data); };
    m.mSerialFramingError = true;
    m.mFrames.clear();
    SetDCB(m, 0x31, 1, 'R', 0x40, 0x3000, 128, 1);
    ASSERT_TRUE(CallSystem(m, kSIOV));
    EXPECT_EQ(Exit(m).y, 1);
    EXPECT_EQ(m.mFrames.size(), 2u);
}

// BREAK ends a transfer with $80 (carry clear) and is used up; pressed before the call, the
// call returns $80 at once.
TEST(FirmwareSIO, BreakAborts) {
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    m.mFrames.clear();
    m.mOnCommand = [&](const std::array<uint8, 4>&) {
        if (m.mFrames.size() == 3)
            m.PressBreak();
        return SioReply{};
    };
    SetDCB(m, 0x31, 1, 'R', 0x40, 0x3000, 128, 1);
    ASSERT_TRUE(CallSystem(m, kSIOV));
    ExitState e = Exit(m);
    EXPECT_EQ(e.y, 0x80);
    EXPECT_EQ(e.p & 0x81, 0x80) << "N set, carry clear";
    EXPECT_EQ(m.mFrames.size(), 3u);
    EXPECT_NE(m.Peek(kBRKKEY), 0);
    EXPECT_EQ(m.mIRQLatch & 0x80, 0x80);
    ExpectSerialPortClosed(m);

    m.mFrames.clear();
    m.Poke(kBRKKEY, 0);
    ASSERT_TRUE(CallSystem(m, kSIOV));
    e = Exit(m);
    EXPECT_EQ(e.y, 0x80);
    EXPECT_EQ(e.p & 0x01, 0);
    EXPECT_TRUE(m.mFrames.empty());
}

// Writes: after the acknowledge the data frame goes out with its checksum; the device
// acknowledges it and completes. A NAK of the data fails the try.
TEST(FirmwareSIO, Write) {
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    const std::vector<uint8> data = Pattern(128, 5);
    m.Load(0x3000, data);
    bool nakData = false;
    m.mOnCommand = [&](const std::array<uint8, 4>&) {
        if (nakData)
            return SioReply{FirmwareMachine::Ack(), FirmwareMachine::Receive(129), FirmwareMachine::Nak()};
        return SioReply{FirmwareMachine::Ack(), FirmwareMachine::Receive(129), FirmwareMachine::Ack(),
                        FirmwareMachine::Complete()};
    };
    SetDCB(m, 0x31, 1, 'W', 0x80, 0x3000, 128, 0x02D0);
    m.mFrames.clear();
    m.mDataIn.clear();
    ASSERT_TRUE(CallSystem(m, kSIOV));
    EXPECT_EQ(Exit(m).y, 1);
    ASSERT_EQ(m.mDataIn.size(), 129u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), m.mDataIn.begin()));
    EXPECT_EQ(m.mDataIn[128], FirmwareMachine::Checksum(data.data(), 128));
    EXPECT_EQ(m.mFrames[0], (std::array<uint8, 4>{0x31, 'W', 0xD0, 0x02}));
    EXPECT_EQ(m.Peek(0x3B), 0xFF);  // CHKSNT

    nakData = true;
    SetDCB(m, 0x31, 1, 'W', 0x80, 0x3000, 128, 0x02D0);  // DSTATS holds the last status
    m.mFrames.clear();
    m.mDataIn.clear();
    ASSERT_TRUE(CallSystem(m, kSIOV));
    EXPECT_EQ(Exit(m).y, 0x8B);
    EXPECT_EQ(m.mFrames.size(), 2u);
    EXPECT_EQ(m.mDataIn.size(), 2 * 129u);

    // No data either way: acknowledge and Complete only.
    m.mOnCommand = [&](const std::array<uint8, 4>&) {
        return SioReply{FirmwareMachine::Ack(), FirmwareMachine::Complete()};
    };
    SetDCB(m, 0x40, 1, 'X', 0x00, 0x3000, 0, 0);
    ASSERT_TRUE(CallSystem(m, kSIOV));
    EXPECT_EQ(Exit(m).y, 1);
}

// DSKINV fills in the drive, direction, length and timeout by command and goes through SIOV.
TEST(FirmwareSIO, DiskInterface) {
    ForEachModel([](FirmwareMachine& m, Model model) {
        TestDisk disk;
        disk.sectors = Pattern(720 * 128, 1);
        disk.status[2] = 0x37;
        uint32 siovCalls = 0;
        m.mOnCommand = [&](const std::array<uint8, 4>& f) {
            if (f[1] == 'W' || f[1] == 'P')
                return SioReply{FirmwareMachine::Ack(), FirmwareMachine::Receive(129), FirmwareMachine::Ack(),
                                FirmwareMachine::Complete()};
            if (f[1] == '!') {
                SioReply r = {FirmwareMachine::Ack(), FirmwareMachine::Complete()};
                FirmwareMachine::AppendData(r, std::vector<uint8>(128, 0xFF));
                return r;
            }
            return disk.Answer(f);
        };
        const auto call = [&](uint8 command, uint16 sector) {
            m.Poke(kDDEVIC, 0);
            m.Poke(kDUNIT, 1);
            m.Poke(kDCOMND, command);
            SetWord(m, kDBUFLO, 0x3000);
            SetWord(m, kDAUX1, sector);
            ++siovCalls;
            return CallSystem(m, kDSKINV);
        };

        ASSERT_TRUE(call('S', 0));
        EXPECT_EQ(Exit(m).y, 1);
        EXPECT_EQ(m.Peek(kDDEVIC), 0x31);
        EXPECT_EQ(m.PeekWord(kDBUFLO), kDVSTAT);
        EXPECT_EQ(m.PeekWord(kDBYTLO), 4);
        EXPECT_EQ(m.Peek(kDVSTAT + 2), 0x37);
        EXPECT_EQ(m.Peek(0x246), 0x37);  // DSKTIM

        ASSERT_TRUE(call('R', 5));
        EXPECT_EQ(Exit(m).y, 1);
        EXPECT_EQ(m.PeekWord(kDBYTLO), 128);
        EXPECT_EQ(m.Peek(kDTIMLO), 7);
        EXPECT_TRUE(std::equal(disk.sectors.begin() + 4 * 128, disk.sectors.begin() + 5 * 128, m.mRAM + 0x3000));

        for (uint8 command : {'W', 'P'}) {
            m.mDataIn.clear();
            ASSERT_TRUE(call(command, 9));
            EXPECT_EQ(Exit(m).y, 1);
            EXPECT_EQ(m.mDataIn.size(), 129u);
        }
        ASSERT_TRUE(call('!', 0));
        EXPECT_EQ(m.Peek(kDTIMLO), 0x37);  // the drive's format timeout

        ASSERT_TRUE(call('R', 800));  // the drive refuses
        EXPECT_EQ(Exit(m).y, 0x8B);
        EXPECT_EQ(Exit(m).p & 0x80, 0x80);

        if (model == Model::kXL) {
            SetWord(m, 0x2D5, 256);  // DSCTLN
            m.mOnCommand = [&](const std::array<uint8, 4>&) { return ReadReply(Pattern(256, 2)); };
            ASSERT_TRUE(call('R', 10));
            EXPECT_EQ(Exit(m).y, 1);
            EXPECT_EQ(m.PeekWord(kDBYTLO), 256);
            EXPECT_EQ(m.mRAM[0x30FF], Pattern(256, 2)[255]);
        }
    });
}

}  // namespace firmware_sio_test
