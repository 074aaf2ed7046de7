// Interrupts of the built-in operating systems: registers kept, the IRQ dispatch by source,
// the keyboard handler, the vertical blank work and SETVBV.

#include "firmwaretest.h"

namespace firmware_interrupt_test {

using namespace fwtest;
using Model = FirmwareMachine::Model;

constexpr uint16 kLoopFail = 0x202A;

// Enables every POKEY interrupt but "transmission complete", both PIA lines and display-list
// interrupts, then loops checking that A, X and Y keep the values it set; any change ends at
// kLoopFail.
void StartRegisterLoop(FirmwareMachine& m) {
    m.Load(0x2000, {
        0xA9, 0xF7, 0x85, 0x10, 0x8D, 0x0E, 0xD2,  // POKMSK, IRQEN := $F7
        0xA9, 0x3D, 0x8D, 0x02, 0xD3, 0x8D, 0x03, 0xD3,  // PACTL, PBCTL := $3D (CA1, CB1 on)
        0xA9, 0xC0, 0x8D, 0x0E, 0xD4,              // NMIEN := $C0
        0x58,                                      // CLI
        0xA9, 0xA5, 0xA2, 0x5A, 0xA0, 0xC3,        // A, X, Y
        0xC9, 0xA5, 0xD0, 0x0B, 0xE0, 0x5A, 0xD0, 0x07, 0xC0, 0xC3, 0xD0, 0x03,  // $201B: compare
        0x4C, 0x1B, 0x20,                          // JMP $201B
        0x4C, 0x2A, 0x20,                          // $202A: JMP $202A
    });
    m.CPU().SetPC(0x2000);
    m.RunCycles(1000);
}

bool LoopFailed(FirmwareMachine& m, uint64 cycles) {
    return m.RunUntil([&] { return m.PC() == kLoopFail; }, cycles);
}

// Counting handlers at $0700 + 8i: INC $0680+i, then PLA (unless bare) and RTI.
void InstallCounter(FirmwareMachine& m, uint16 vector, uint32 i, bool pullA = true) {
    const uint16 at = (uint16)(0x0700 + 8 * i);
    std::vector<uint8> code = {0xEE, (uint8)(0x80 + i), 0x06};
    if (pullA)
        code.push_back(0x68);
    code.push_back(0x40);
    m.Load(at, code);
    SetWord(m, vector, at);
}
// Every interrupt the system handles itself, with its default handlers, leaves the
// interrupted program's registers alone; the handlers acknowledge their sources.
TEST(FirmwareInterrupts, DefaultHandlersKeepRegisters) {
    ForEachModel([](FirmwareMachine& m, Model) {
        StartRegisterLoop(m);
        m.PressKey(0x3F);
        EXPECT_FALSE(LoopFailed(m, kFrame));
        EXPECT_EQ(m.Peek(kCH), 0x3F);
        m.ReleaseKey();
        m.PressBreak();
        EXPECT_FALSE(LoopFailed(m, kFrame));
        EXPECT_EQ(m.Peek(kBRKKEY), 0);
        for (uint8 bit : {0x01, 0x02, 0x04, 0x10, 0x20}) {
            m.RaisePokeyIRQ(bit);
            EXPECT_FALSE(LoopFailed(m, 2000)) << (int)bit;
        }
        EXPECT_EQ(m.mIRQLatch, 0xFF) << "every POKEY interrupt acknowledged";
        m.RaisePIA(false);
        m.RaisePIA(true);
        EXPECT_FALSE(LoopFailed(m, 2000));
        EXPECT_EQ(m.mPACTL & 0x80, 0);
        EXPECT_EQ(m.mPBCTL & 0x80, 0);
        m.RaiseDLI();
        EXPECT_FALSE(LoopFailed(m, 3 * kFrame));  // and three vertical blanks
        // "Transmission complete" is a level while the port is idle: the default handler masks it.
        m.Poke(kPOKMSK, 0xFF);
        m.WriteIO(0xD20E, 0xFF);
        EXPECT_FALSE(LoopFailed(m, 2000));
        EXPECT_EQ(m.mIRQEN & 0x08, 0);
        EXPECT_EQ(m.Peek(kPOKMSK) & 0x08, 0);
    });
}

// Each source reaches its RAM vector.
TEST(FirmwareInterrupts, DispatchBySource) {
    FirmwareMachine m(Model::kXL, 0x10000);
    BootToCartridge(m);
    StartRegisterLoop(m);
    struct Source {
        uint16 vector;
        std::function<void()> raise;
        bool pullA;
    };
    const Source sources[] = {
        {0x0208, [&] { m.PressKey(0x21); }, true},        // VKEYBD
        {0x020A, [&] { m.RaisePokeyIRQ(0x20); }, true},   // VSERIN
        {0x020C, [&] { m.RaisePokeyIRQ(0x10); }, true},   // VSEROR
        {0x0210, [&] { m.RaisePokeyIRQ(0x01); }, true},   // VTIMR1
        {0x0212, [&] { m.RaisePokeyIRQ(0x02); }, true},   // VTIMR2
        {0x0214, [&] { m.RaisePokeyIRQ(0x04); }, true},   // VTIMR4
        {0x0202, [&] { m.RaisePIA(false); }, true},       // VPRCED
        {0x0204, [&] { m.RaisePIA(true); }, true},        // VINTER
        {0x0236, [&] { m.PressBreak(); }, true},          // BRKKY (XL)
        {0x0200, [&] { m.RaiseDLI(); }, false},           // VDSLST
    };
    for (uint32 i = 0; i < std::size(sources); ++i)
        InstallCounter(m, sources[i].vector, i, sources[i].pullA);
    for (uint32 i = 0; i < std::size(sources); ++i) {
        SCOPED_TRACE(testing::Message() << "vector $" << std::hex << sources[i].vector);
        sources[i].raise();
        EXPECT_FALSE(LoopFailed(m, 3000));
        for (uint32 j = 0; j < std::size(sources); ++j)
            EXPECT_EQ(m.Peek((uint16)(0x0680 + j)), j <= i ? 1 : 0) << j;
        EXPECT_EQ(m.mIRQLatch, 0xFF);
        m.ReleaseKey();
    }
    // "Transmission complete" goes to VSEROC; BRK to VBREAK.
    m.Load(0x0760, {0xEE, 0x8A, 0x06, 0xA5, 0x10, 0x29, 0xF7, 0x85, 0x10, 0x8D, 0x0E, 0xD2, 0x68, 0x40});
    SetWord(m, 0x020E, 0x0760);
    m.Poke(kPOKMSK, 0xFF);
    m.WriteIO(0xD20E, 0xFF);
    EXPECT_FALSE(LoopFailed(m, 3000));
    EXPECT_EQ(m.Peek(0x068A), 1);
    InstallCounter(m, 0x0206, 11);
    m.Load(0x2100, {0xA9, 0x11, 0x00, 0xEA, 0xC9, 0x11, 0xD0, 0xFE, 0x4C, 0x08, 0x21});
    m.CPU().SetPC(0x2100);
    ASSERT_TRUE(m.RunToPC(0x2108, 3000));  // BRK, its handler, back behind the padding byte
    EXPECT_EQ(m.Peek(0x068B), 1);
}

// The keyboard handler puts a new code into CH and CH1 and ignores the same code again while
// KEYDEL (3, counted down by the vertical blank) runs; a held key repeats after a delay.
TEST(FirmwareInterrupts, KeyboardDebounceAndRepeat) {
    ForEachModel([](FirmwareMachine& m, Model model) {
        // To line 16 of a frame, far from the vertical blank, whatever time the start took.
        m.RunCycles(kFrame - m.Cycle() % kFrame + 16 * FirmwareMachine::kCyclesPerLine);
        m.PressKey(0x3F);
        m.RunCycles(200);
        EXPECT_EQ(m.Peek(kCH), 0x3F);
        EXPECT_EQ(m.Peek(kCH1), 0x3F);
        EXPECT_EQ(m.Peek(kKEYDEL), 3);
        m.ReleaseKey();
        m.Poke(kCH, 0xFF);
        m.PressKey(0x3F);  // bounce
        m.RunCycles(200);
        EXPECT_EQ(m.Peek(kCH), 0xFF);
        m.ReleaseKey();
        m.PressKey(0x15);  // another key is taken at once
        m.RunCycles(200);
        EXPECT_EQ(m.Peek(kCH), 0x15);
        m.ReleaseKey();
        m.RunCycles(3 * kFrame);
        EXPECT_EQ(m.Peek(kKEYDEL), 0);
        m.Poke(kCH, 0xFF);
        m.PressKey(0x15);  // the same key once the delay has run out
        m.RunCycles(200);
        EXPECT_EQ(m.Peek(kCH), 0x15);

        // Held: repeats after 48 frames, then every 6 (XL NTSC: 5).
        const uint64 pressed = m.Cycle();
        m.Poke(kCH, 0xFF);
        ASSERT_TRUE(m.RunUntil([&] { return m.Peek(kCH) != 0xFF; }, 60 * kFrame));
        EXPECT_NEAR((double)(m.Cycle() - pressed) / kFrame, 48, 1);
        const uint64 first = m.Cycle();
        m.Poke(kCH, 0xFF);
        ASSERT_TRUE(m.RunUntil([&] { return m.Peek(kCH) != 0xFF; }, 10 * kFrame));
        EXPECT_NEAR((double)(m.Cycle() - first) / kFrame, model == Model::kXL ? 5 : 6, 0.5);
        m.ReleaseKey();
        m.Poke(kCH, 0xFF);
        m.RunCycles(20 * kFrame);
        EXPECT_EQ(m.Peek(kCH), 0xFF);
    });
}

// The vertical blank: the clock and timer 1 always; shadows, colours, timers 2-5 and the
// controllers unless a critical section runs.
TEST(FirmwareInterrupts, VerticalBlankWork) {
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    const auto clock = [&] { return (m.Peek(0x12) << 16) | (m.Peek(0x13) << 8) | m.Peek(0x14); };
    const int start = clock();
    m.RunCycles(10 * kFrame);
    EXPECT_EQ(clock() - start, 10);

    m.Poke(0x2C6, 0x44);  // COLOR2
    m.Poke(0x2C0, 0x12);  // PCOLR0
    m.Poke(0x26F, 0x11);  // GPRIOR
    SetWord(m, 0x230, 0x1234);
    m.Poke(0x2F4, 0xCC);  // CHBAS
    m.mPortAInput = 0xE7;
    m.mPortBInput = 0xF5;
    m.mTrig[0] = 0;
    m.mPot[1] = 100;
    m.RunCycles(3 * kFrame);
    EXPECT_EQ(m.mGTIA[0x18], 0x44);
    EXPECT_EQ(m.mGTIA[0x12], 0x12);
    EXPECT_EQ(m.mGTIA[0x1B], 0x11);
    EXPECT_EQ(m.mDList, 0x1234);
    EXPECT_EQ(m.mCHBASE, 0xCC);
    const uint8 sticks[] = {0x07, 0x0E, 0x05, 0x0F};
    for (uint32 i = 0; i < 4; ++i)
        EXPECT_EQ(m.Peek((uint16)(0x278 + i)), sticks[i]) << i;
    const uint8 ptrig[] = {1, 0, 1, 1, 1, 0, 1, 1};  // PORTA bits 2, 3, 6, 7, then PORTB's
    for (uint32 i = 0; i < 8; ++i)
        EXPECT_EQ(m.Peek((uint16)(0x27C + i)), ptrig[i]) << i;
    EXPECT_EQ(m.Peek(0x284), 0);  // STRIG0
    EXPECT_EQ(m.Peek(0x285), 1);
    EXPECT_EQ(m.Peek(0x271), 100);  // PADDL1
    EXPECT_EQ(m.Peek(0x270), 228);

    // Timers through SETVBV: timer 1 calls CDTMA1 after exactly n frames, timer 3 clears CDTMF3.
    m.Load(0x0700, {0xEE, 0x90, 0x06, 0x60});
    SetWord(m, 0x226, 0x0700);
    ASSERT_TRUE(CallSystem(m, kSETVBV, 1, 0, 5));
    m.Poke(0x22A, 0xFF);
    ASSERT_TRUE(CallSystem(m, kSETVBV, 3, 0, 3));
    const uint64 set = m.Cycle();
    m.RunUntil([&] { return m.Peek(0x0690) != 0; }, 6 * kFrame);
    EXPECT_EQ((m.Cycle() - set + kFrame - 1) / kFrame, 5u);
    EXPECT_EQ(m.Peek(0x22A), 0);

    // A critical section: the clock and timer 1 run, the shadows do not.
    m.Poke(kCRITIC, 1);
    m.Poke(0x2C6, 0x66);
    ASSERT_TRUE(CallSystem(m, kSETVBV, 1, 0, 2));
    m.Poke(kCRITIC, 1);
    const int before = clock();
    m.RunCycles(3 * kFrame);
    EXPECT_EQ(clock() - before, 3);
    EXPECT_EQ(m.Peek(0x0690), 2);
    EXPECT_EQ(m.mGTIA[0x18], 0x44);
    m.Poke(kCRITIC, 0);
    m.RunCycles(kFrame);
    EXPECT_EQ(m.mGTIA[0x18], 0x66);

    // Attract mode: ATRACT counts every 256 frames; from $80 on the colours are darkened and
    // shifted.
    m.Poke(0x4D, 0x7F);
    m.Poke(0x14, 0xFF);
    m.RunCycles(kFrame);
    EXPECT_EQ(m.Peek(0x4D), 0x80);
    m.RunCycles(kFrame);
    EXPECT_EQ(m.mGTIA[0x18], (uint8)((0x66 ^ m.Peek(0x13)) & 0xF6));
    m.PressKey(0x21);
    m.RunCycles(kFrame);
    EXPECT_EQ(m.Peek(0x4D), 0);
    EXPECT_EQ(m.mGTIA[0x18], 0x66);
}

// SETVBV stores X (high) and Y (low) into the timer or vector numbered by A, synchronised to a
// scan line; other values of A change nothing.
TEST(FirmwareInterrupts, SetVBV) {
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    for (uint8 a = 1; a <= 5; ++a) {
        const uint32 wsync = m.mWSYNCCount;
        ASSERT_TRUE(CallSystem(m, kSETVBV, a, 0x12, (uint8)(0x30 + a)));
        EXPECT_EQ(m.PeekWord((uint16)(0x216 + 2 * a)), 0x1230 + a) << (int)a;
        EXPECT_GT(m.mWSYNCCount, wsync);
        ASSERT_TRUE(CallSystem(m, kSETVBV, a, 0, 0));
    }
    std::vector<uint8> before;
    for (uint16 a = 0x200; a < 0x22A; ++a)
        before.push_back(m.Peek(a));
    for (uint8 a : {0, 8, 0x81}) {
        ASSERT_TRUE(CallSystem(m, kSETVBV, a, 0x55, 0x66));
        for (uint16 i = 0; i < before.size(); ++i)
            EXPECT_EQ(m.Peek((uint16)(0x200 + i)), before[i]) << (int)a << " " << i;
    }
    // 6 and 7: the immediate and deferred vertical blank vectors; routines chained to the
    // system's run every frame.
    m.Load(0x0700, {0xEE, 0x95, 0x06, 0x4C, 0x5F, 0xE4});  // INC $0695; JMP SYSVBV
    m.Load(0x0710, {0xEE, 0x96, 0x06, 0x4C, 0x62, 0xE4});  // INC $0696; JMP XITVBV
    ASSERT_TRUE(CallSystem(m, kSETVBV, 6, 0x07, 0x00));
    ASSERT_TRUE(CallSystem(m, kSETVBV, 7, 0x07, 0x10));
    EXPECT_EQ(m.PeekWord(0x222), 0x0700);
    EXPECT_EQ(m.PeekWord(0x224), 0x0710);
    m.Poke(0x0695, 0);
    m.Poke(0x0696, 0);
    m.RunCycles(4 * kFrame);
    EXPECT_EQ(m.Peek(0x0695), 4);
    EXPECT_EQ(m.Peek(0x0696), 4);
}

}  // namespace firmware_interrupt_test
