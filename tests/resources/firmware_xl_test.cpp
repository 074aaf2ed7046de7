// XL/XE only: the handler poll with relocation and the handler chain, parallel-bus devices
// (scan, serial requests, interrupts, the generic handler), PHENTV/PHUNLV and the self-test.

#include "firmwaretest.h"

namespace firmware_xl_test {

using namespace fwtest;
using Model = FirmwareMachine::Model;
using SioReply = FirmwareMachine::SioReply;

// A handler in the relocatable format: its vectors, an initialisation that enters it as 'T'
// through PHENTV, and word, low-byte and high-byte relocations.
const std::vector<uint8> kPollHandler = {
    0x00, 0x2C, 0x00, 0x00, 0x26, 0x00, 0x26, 0x00, 0x24, 0x00, 0x26, 0x00, 0x26, 0x00, 0x28, 0x00,
    0x4C, 0x16, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA2, 0x54, 0xA9, 0x00, 0xA0, 0x00,
    0x20, 0x86, 0xE4, 0x30, 0x02, 0x18, 0x60, 0x38, 0x60, 0xA9, 0x00, 0xA0, 0x01, 0x60, 0x06, 0x07,
    0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0D, 0x02, 0x01, 0x1B, 0x08, 0x02, 0x19, 0x00, 0x0B, 0x00,
};

// Answers the poll after a poll reset only when exactly ten polls came right before, once, and
// serves its handler as device $FE.
struct PollDevice {
    bool armed = true;
    uint32 polls = 0;
    std::vector<uint8> handler = kPollHandler;
    uint8 answerAfter = 10;
    std::array<uint8, 4> reply = {0x42, 0x00, 0xFE, 0x00};

    SioReply Answer(const std::array<uint8, 4>& f) {
        const uint32 before = polls;
        polls = (f == std::array<uint8, 4>{0x4F, 0x40, 0, 0}) ? polls + 1 : 0;
        if (f[0] == 0x4F && f[1] == 0x40 && f[2] == 0x4F && f[3] == 0x4F)
            armed = true;
        if (f[0] == 0x4F && f[1] == 0x40 && f[2] == 0 && f[3] == 0 && armed && before == answerAfter) {
            armed = false;
            SioReply r = {FirmwareMachine::Ack(), FirmwareMachine::Complete()};
            FirmwareMachine::AppendData(r, std::vector<uint8>(reply.begin(), reply.end()));
            return r;
        }
        if (f[0] == reply[2] && f[1] == '&' && f[2] == 0) {
            SioReply r = {FirmwareMachine::Ack(), FirmwareMachine::Complete()};
            std::vector<uint8> block = handler;
            block.resize(128, 0);
            FirmwareMachine::AppendData(r, block);
            return r;
        }
        if (f[0] == reply[2])
            return SioReply{FirmwareMachine::Nak()};
        return SioReply{};
    }
};

bool HasHandler(const FirmwareMachine& m, uint8 name, uint16 table) {
    for (uint16 e = kHATABS; e < kHATABS + 33; e += 3) {
        if (m.Peek(e) == name)
            return m.PeekWord((uint16)(e + 1)) == table;
    }
    return false;
}

bool AtOwnJump(const FirmwareMachine& m) {
    const uint16 pc = m.PC();
    return m.Peek(pc) == 0x4C && m.PeekWord((uint16)(pc + 1)) == pc;
}
// At a cold start the handler poll loads the answering device's handler with '&', relocates it
// at MEMLO, links it and runs its initialisation, which enters it into the handler table. A warm
// start runs the initialisation of an intact handler again; a damaged one is dropped.
TEST(FirmwareXL, HandlerPollAndChain) {
    FirmwareMachine m(Model::kXL, 0x10000);
    m.mLeftCart = MakeCartridge(0x04);
    PollDevice device;
    m.mOnCommand = [&](const std::array<uint8, 4>& f) { return device.Answer(f); };
    m.PowerOn();
    ASSERT_TRUE(m.RunToPC(0xA010, 200 * kFrame));

    ASSERT_FALSE(m.mFrames.empty());
    EXPECT_EQ(m.mFrames[0], (std::array<uint8, 4>{0x4F, 0x40, 0x4F, 0x4F}));
    EXPECT_EQ(std::count(m.mFrames.begin(), m.mFrames.end(), std::array<uint8, 4>{0xFE, '&', 0, 0}), 1);
    const uint8 relocated[] = {0x26, 0x07, 0x26, 0x07, 0x24, 0x07, 0x26, 0x07, 0x26, 0x07, 0x28, 0x07,
                               0x4C, 0x16, 0x07, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0xA2, 0x54, 0xA9, 0x07, 0xA0, 0x00, 0x20, 0x86, 0xE4};
    for (uint32 i = 0; i < sizeof relocated; ++i)
        EXPECT_EQ(m.Peek((uint16)(0x0700 + i)), relocated[i]) << i;
    EXPECT_TRUE(HasHandler(m, 'T', 0x0700));
    EXPECT_EQ(m.PeekWord(0x3FB), 0x072A);  // CHLINK
    EXPECT_EQ(m.PeekWord(0x072A), 0);      // the only link
    EXPECT_EQ(m.PeekWord(0x072C), 0x0700);
    EXPECT_EQ(m.PeekWord(kMEMLO), 0x072F);
    // The poll goes on until nobody answers: 13 more poll frames (one pass, no second try).
    const auto lastLoad = std::find(m.mFrames.begin(), m.mFrames.end(), std::array<uint8, 4>{0xFE, '&', 0, 0});
    EXPECT_EQ(m.mFrames.end() - lastLoad - 1, 13);

    m.PressReset();
    ASSERT_TRUE(m.RunToPC(0xA010, 30 * kFrame));
    EXPECT_EQ(m.Peek(kWARMST), 0xFF);
    EXPECT_TRUE(HasHandler(m, 'T', 0x0700));
    EXPECT_EQ(m.PeekWord(kMEMLO), 0x072F);

    m.Poke(0x0701, 0x99);  // a damaged vector
    m.PressReset();
    ASSERT_TRUE(m.RunToPC(0xA010, 30 * kFrame));
    EXPECT_FALSE(HasHandler(m, 'T', 0x0700));
    EXPECT_EQ(m.PeekWord(kMEMLO), 0x0700);
}

// A handler whose initialisation does not come back (a loader's JMP $01FF) gets control.
TEST(FirmwareXL, HandlerTakingOver) {
    FirmwareMachine m(Model::kXL, 0x10000);
    PollDevice device;
    device.answerAfter = 1;
    device.reply = {0x17, 0x00, 0x7D, 0x00};
    device.handler = {0x00, 0x11};
    device.handler.resize(16, 0x00);
    device.handler.insert(device.handler.end(), {0x4C, 0xFF, 0x01, 0x0B, 0x00});
    m.mOnCommand = [&](const std::array<uint8, 4>& f) { return device.Answer(f); };
    m.Poke(0x01FF, 0x4C);
    ASSERT_TRUE(m.RunToPC(0x01FF, 100 * kFrame));
    EXPECT_EQ(m.PeekWord(0x070D), 0x01FF);
    EXPECT_EQ(m.PeekWord(kMEMLO), 0x070F + 5);
}

// Malformed handler files are refused: nothing is linked or started, MEMLO stays.
TEST(FirmwareXL, HandlerRefused) {
    struct Case {
        const char* name;
        std::vector<uint8> file;
    };
    const Case cases[] = {
        {"unknown record", {0x00, 0x04, 0x00, 0x00, 0x60, 0x60, 0x05, 0x00, 0x0B, 0x00}},
        {"odd high-byte record", {0x00, 0x04, 0x00, 0x00, 0x60, 0x60, 0x08, 0x01, 0x00, 0x0B, 0x00}},
        {"no end record", {0x00, 0x04, 0x00, 0x00, 0x60, 0x60}},
        {"record past the end", {0x00, 0x7F, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareMachine m(Model::kXL, 0x10000);
        m.mLeftCart = MakeCartridge(0x04);
        PollDevice device;
        device.answerAfter = 0;
        device.reply = {(uint8)c.file.size(), 0x00, 0xFE, 0x00};
        device.handler = c.file;
        m.mOnCommand = [&](const std::array<uint8, 4>& f) { return device.Answer(f); };
        m.PowerOn();
        ASSERT_TRUE(m.RunToPC(0xA010, 200 * kFrame));
        EXPECT_EQ(m.PeekWord(0x3FB), 0);
        EXPECT_EQ(m.PeekWord(kMEMLO), 0x0700);
    }
}

// Parallel-bus devices: each with the two identification bytes is initialised while selected;
// serial requests go to those in PDVMSK first; their interrupts reach the device through
// VPIRQ; the generic handler passes CIO calls to them.
TEST(FirmwareXL, ParallelBus) {
    FirmwareMachine m(Model::kXL, 0x10000);
    FirmwareMachine::PBIDevice dev, impostor;
    const auto put = [](FirmwareMachine::PBIDevice& d, uint16 addr, std::vector<uint8> bytes) {
        std::copy(bytes.begin(), bytes.end(), d.mROM.begin() + (addr - 0xD800));
    };
    dev.mROM.fill(0xFF);
    put(dev, 0xD803, {0x80});
    put(dev, 0xD80B, {0x91});
    put(dev, 0xD805, {0x4C, 0x40, 0xD8});  // serial
    put(dev, 0xD808, {0x4C, 0x60, 0xD8});  // interrupt
    put(dev, 0xD819, {0x4C, 0x20, 0xD8});  // initialisation
    put(dev, 0xD80D, {0x7F, 0xD8, 0x7F, 0xD8, 0x7F, 0xD8, 0x7F, 0xD8, 0x8F, 0xD8, 0x7F, 0xD8});  // CIO
    // init: PDVMSK |= SHPDVS, PDIMSK |= SHPDVS, record SHPDVS
    put(dev, 0xD820, {0xAD, 0x48, 0x02, 0x0D, 0x47, 0x02, 0x8D, 0x47, 0x02, 0xAD, 0x48, 0x02, 0x0D, 0x49,
                      0x02, 0x8D, 0x49, 0x02, 0xAD, 0x48, 0x02, 0x8D, 0x80, 0x06, 0x60});
    // serial: takes device $31: a byte into the buffer, DSTATS := 1, carry set
    put(dev, 0xD840, {0xAD, 0x00, 0x03, 0xC9, 0x31, 0xD0, 0x0C, 0xA9, 0xAB, 0x8D, 0x00, 0x30, 0xA9, 0x01,
                      0x8D, 0x03, 0x03, 0x38, 0x60, 0x18, 0x60});
    // interrupt: acknowledge by a write, count
    put(dev, 0xD860, {0x8D, 0xF0, 0xD8, 0xEE, 0x81, 0x06, 0x60});
    put(dev, 0xD880, {0x18, 0x60});                            // CIO: not mine
    put(dev, 0xD890, {0xAD, 0x48, 0x02, 0x8D, 0x83, 0x06, 0xA0, 0x45, 0x38, 0x60});  // status
    dev.mOnWrite = [&](uint16 addr, uint8) {
        if (addr == 0xD8F0)
            dev.mIRQ = false;
    };
    impostor.mROM = dev.mROM;
    impostor.mROM[0x0B] = 0x90;
    m.AttachPBI(0x02, &dev);
    m.AttachPBI(0x08, &impostor);
    BootToCartridge(m);
    EXPECT_EQ(m.Peek(0x0680), 0x02) << "initialised while selected";
    EXPECT_EQ(m.Peek(0x247), 0x02);  // PDVMSK: only the real device
    EXPECT_EQ(m.Peek(0x249), 0x02);  // PDIMSK
    EXPECT_EQ(m.mPBISelect, 0);

    // Serial request taken by the device: no frame on the bus.
    m.mFrames.clear();
    SetDCB(m, 0x31, 1, 'R', 0x40, 0x3000, 128, 1);
    ASSERT_TRUE(CallSystem(m, kSIOV));
    EXPECT_EQ(m.Peek(kResult + 2), 1);
    EXPECT_EQ(m.Peek(kResult + 3) & 0x01, 1);
    EXPECT_EQ(m.Peek(0x3000), 0xAB);
    EXPECT_TRUE(m.mFrames.empty());
    EXPECT_EQ(m.mPBISelect, 0);
    // ... and one it declines goes out on the serial bus.
    m.mOnCommand = [](const std::array<uint8, 4>&) { return SioReply{FirmwareMachine::Nak()}; };
    SetDCB(m, 0x40, 1, 'S', 0x40, 0x3000, 4, 0);
    ASSERT_TRUE(CallSystem(m, kSIOV));
    EXPECT_EQ(m.Peek(kResult + 2), 0x8B);
    EXPECT_EQ(m.mFrames.size(), 26u);

    // Interrupt.
    dev.mIRQ = true;
    m.PBIInterruptChanged();
    m.RunCycles(2000);
    EXPECT_FALSE(dev.mIRQ);
    EXPECT_EQ(m.Peek(0x0681), 1);
    EXPECT_EQ(m.mPBISelect, 0);

    // Generic handler: status is the device's, open nobody's.
    const uint16 status = (uint16)(m.PeekWord(0xE48F + 8) + 1), open = (uint16)(m.PeekWord(0xE48F) + 1);
    ASSERT_TRUE(CallSystem(m, status, 0, 0x10, 0));
    EXPECT_EQ(m.Peek(kResult + 2), 0x45);
    EXPECT_EQ(m.Peek(kResult + 1), 0x10);
    EXPECT_EQ(m.Peek(0x0683), 0x02);
    EXPECT_EQ(m.mPBISelect, 0);
    ASSERT_TRUE(CallSystem(m, open, 0, 0x10, 0));
    EXPECT_EQ(m.Peek(kResult + 2), 0x82);
    EXPECT_EQ(m.Peek(kResult + 3) & 0x80, 0x80);
}

// PHENTV enters or replaces a handler; N set when the 11 entries are taken, the power-up
// signature behind them intact. PHUNLV removes one.
TEST(FirmwareXL, HandlerTableServices) {
    FirmwareMachine m(Model::kXL, 0x10000);
    BootToCartridge(m);
    ASSERT_TRUE(CallSystem(m, kPHENTV, 0x12, 'Z', 0x34));
    EXPECT_EQ(m.Peek(kHATABS + 15), 'Z');
    EXPECT_EQ(m.PeekWord(kHATABS + 16), 0x1234);
    EXPECT_EQ(m.Peek(kResult + 3) & 0x81, 0x00) << "new entry: C and N clear";
    ASSERT_TRUE(CallSystem(m, kPHENTV, 0x56, 'Z', 0x78));
    EXPECT_EQ(m.PeekWord(kHATABS + 16), 0x5678);
    EXPECT_EQ(m.Peek(kHATABS + 18), 0);
    EXPECT_EQ(m.Peek(kResult + 3) & 0x81, 0x01) << "replaced: C set";
    const uint8 signature[3] = {m.Peek(0x33D), m.Peek(0x33E), m.Peek(0x33F)};
    for (uint8 name : {'G', 'H', 'I', 'J', 'L'}) {
        ASSERT_TRUE(CallSystem(m, kPHENTV, 0x40, name, 0));
        EXPECT_EQ(m.Peek(kResult + 3) & 0x80, 0) << name;
    }
    ASSERT_TRUE(CallSystem(m, kPHENTV, 0x40, 'M', 0));
    EXPECT_EQ(m.Peek(kResult + 3) & 0x80, 0x80) << "full";
    EXPECT_EQ(m.Peek(0x33D), signature[0]);
    EXPECT_EQ(m.Peek(0x33E), signature[1]);
    EXPECT_EQ(m.Peek(0x33F), signature[2]);

    ASSERT_TRUE(CallSystem(m, kPHUNLV, 0, 'Z'));
    EXPECT_EQ(m.Peek(kResult + 3) & 0x01, 0);
    EXPECT_EQ(m.Peek(kHATABS + 15), 0);
    ASSERT_TRUE(CallSystem(m, kPHUNLV, 0, 'Q'));
    EXPECT_EQ(m.Peek(kResult + 3) & 0x01, 1);
}

// The self-test: forced at power-up by the pot line, it shows the version and the memory test's
// verdict (a byte that keeps no value is found); RESET leaves it with a cold start.
TEST(FirmwareXL, SelfTest) {
    FirmwareMachine m(Model::kXL, 0x10000);
    m.mBasic = MakeCartridge(0x04);
    m.mPot[4] = 1;
    m.mOnCommand = [](const std::array<uint8, 4>& f) {
        return f[0] == 0x4F ? SioReply{FirmwareMachine::Nak()} : SioReply{};
    };
    m.PowerOn();
    ASSERT_TRUE(m.RunToPC(0x5000, 60 * kFrame));
    EXPECT_EQ(m.PortB() & 0x83, 0x03) << "self-test mapped, OS on, BASIC off";
    ASSERT_TRUE(m.RunUntil([&] { return AtOwnJump(m) && m.PC() >= 0x5000 && m.PC() < 0x5800; }, 200 * kFrame));
    m.RunCycles(2 * kFrame);
    EXPECT_EQ(ScreenRow(m, 0), "QuelvanOS 1.0");
    EXPECT_EQ(ScreenRow(m, 1), "SELF-TEST");
    EXPECT_EQ(ScreenRow(m, 2), "MEMORY $0C00-$BFFF OK");
    EXPECT_EQ(ScreenRow(m, 3), "PRESS RESET TO LEAVE");
    EXPECT_EQ(m.mDList, 0x0820);

    m.mPot[4] = 228;
    m.PressReset();
    ASSERT_TRUE(m.RunToPC(0xA010, 60 * kFrame));
    EXPECT_EQ(m.Peek(kWARMST), 0);

    m.mStuckAddress = 0x3456;
    m.mPot[4] = 1;
    m.PowerOn();
    ASSERT_TRUE(m.RunToPC(0x5000, 60 * kFrame));
    ASSERT_TRUE(m.RunUntil([&] { return AtOwnJump(m) && m.PC() >= 0x5000 && m.PC() < 0x5800; }, 200 * kFrame));
    m.RunCycles(2 * kFrame);
    EXPECT_EQ(ScreenRow(m, 2), "MEMORY ERROR AT $3456");
}

}  // namespace firmware_xl_test
