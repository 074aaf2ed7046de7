// Interrupt latencies of the main CPU, counted in cycles from the moment a line changes to the
// instruction boundary that enters the handler; RDY, WAI and the stamp cleanup.
#include "cputestsystem.h"

#include <gtest/gtest.h>

namespace cpu_interrupt_test {

constexpr uint8 kNOP = 0xEA;

// A machine whose IRQ and NMI vectors point at handlers full of NOPs, with the program at $0200.
class Rig {
public:
    explicit Rig(QVCPUMode mode = QVCPUMode::k6502) : mSys(true, mode) {
        uint8* ram = mSys.mMem.mRAM;
        for (uint32 a = 0x0200; a < 0x0400; ++a)
            ram[a] = kNOP;
        ram[0xFFFA] = 0x00;  // NMI -> $0500
        ram[0xFFFB] = 0x05;
        ram[0xFFFE] = 0x00;  // IRQ -> $0600
        ram[0xFFFF] = 0x06;
        for (uint32 a = 0x0500; a < 0x0700; ++a)
            ram[a] = kNOP;
        mSys.DetachStep();
        mSys.mCPU.SetS(0xFF);
        mSys.mCPU.SetP(0x00);  // I clear
        mSys.mCPU.SetPC(0x0200);
    }

    // Runs until the CPU pushes PCH for an interrupt, then through the rest of the sequence up
    // to the vector fetch; returns the boundary at which the sequence began (two cycles before
    // that write), or -1.
    sint32 RunToInterrupt(uint32 limit = 100) {
        mSys.mMem.mLog.clear();
        for (uint32 i = 0; i < limit; ++i) {
            const uint32 cycle = mSys.mClock.mCycle;
            if (mSys.Cycle())
                return -1;
            if (!mSys.mMem.mLog.empty() && mSys.mMem.mLog.back().write) {
                RunTo(cycle + 5);
                return (sint32)cycle - 2;
            }
            mSys.mMem.mLog.clear();
        }
        return -1;
    }

    // Runs cycles until the clock reads the given value.
    void RunTo(uint32 cycle) {
        while (mSys.mClock.mCycle < cycle)
            ASSERT_EQ(mSys.Cycle(), 0);
    }

    // The return address an interrupt sequence pushed.
    uint16 PushedPC() const {
        const uint8 s = mSys.mCPU.GetS();
        return (uint16)(mSys.mMem.mRAM[0x100 + (uint8)(s + 2)] | (mSys.mMem.mRAM[0x100 + (uint8)(s + 3)] << 8));
    }

    uint8 PushedP() const { return mSys.mMem.mRAM[0x100 + (uint8)(mSys.mCPU.GetS() + 1)]; }

    CPUTestSystem mSys;
};
// NOPs put a boundary on every even cycle. An IRQ asserted at T is recognised at T + 3 and
// taken from T + 4 on.
TEST(CPUInterrupt, IRQIsTakenFourCyclesAfterAssertion) {
    struct Case {
        uint32 assertAt;
        sint32 boundary;
    };
    for (const Case c : {Case{1, 6}, Case{2, 6}, Case{3, 8}, Case{4, 8}}) {
        Rig t;
        t.RunTo(c.assertAt);
        t.mSys.mCPU.AssertIRQ(0);
        EXPECT_EQ(t.RunToInterrupt(), c.boundary) << "asserted at " << c.assertAt;
        t.RunTo(t.mSys.mClock.mCycle + 1);
        EXPECT_EQ(t.mSys.mCPU.GetPC(), 0x0601);
        EXPECT_EQ(t.PushedP() & 0x14, 0x00) << "B and I are clear in the copy an IRQ pushes";
        EXPECT_EQ(t.mSys.mCPU.GetP() & 0x04, 0x04);
    }
}

// LDA abs puts boundaries every 4 cycles. A pulse held 4 cycles is recognised; it is taken at a
// boundary within 2 cycles of its acknowledge time and forgotten after that.
TEST(CPUInterrupt, IRQPulseIsTakenOnlyNearItsAcknowledgeTime) {
    const auto program = [](Rig& t) {
        for (uint32 a = 0x0200; a < 0x0240; a += 3) {
            t.mSys.mMem.mRAM[a] = 0xAD;
            t.mSys.mMem.mRAM[a + 1] = 0x00;
            t.mSys.mMem.mRAM[a + 2] = 0x10;
        }
    };

    // Asserted at 4, negated at 8 just before the boundary at 8: acknowledged at 7, taken at 8.
    Rig t;
    program(t);
    t.RunTo(4);
    t.mSys.mCPU.AssertIRQ(0);
    t.RunTo(8);
    t.mSys.mCPU.NegateIRQ();
    EXPECT_EQ(t.RunToInterrupt(), 8);

    // Asserted at 3, negated at 7: acknowledged at 6, gone by the boundary at 8.
    Rig late;
    program(late);
    late.RunTo(3);
    late.mSys.mCPU.AssertIRQ(0);
    late.RunTo(7);
    late.mSys.mCPU.NegateIRQ();
    EXPECT_EQ(late.RunToInterrupt(40), -1);
}

TEST(CPUInterrupt, NMINeedsTwoCyclesBeforeTheBoundary) {
    Rig t;
    t.RunTo(3);  // one cycle before the boundary at 4
    t.mSys.mCPU.AssertNMI();
    EXPECT_EQ(t.RunToInterrupt(), 6);
    t.RunTo(t.mSys.mClock.mCycle + 1);
    EXPECT_EQ(t.mSys.mCPU.GetPC(), 0x0501);

    Rig early;
    early.RunTo(2);  // two cycles before the boundary at 4
    early.mSys.mCPU.AssertNMI();
    EXPECT_EQ(early.RunToInterrupt(), 4);
}

// CLI and PLP clearing I let one more instruction run; SEI still lets a due IRQ in.
TEST(CPUInterrupt, ChangesOfIAreSeenOneInstructionLate) {
    Rig cli;
    cli.mSys.mMem.mRAM[0x0200] = 0x58;  // CLI
    cli.mSys.mCPU.SetP(0x04);
    cli.mSys.mCPU.AssertIRQ(-10);
    EXPECT_EQ(cli.RunToInterrupt(), 4);
    EXPECT_EQ(cli.PushedPC(), 0x0202) << "the NOP after CLI ran";

    Rig plp;
    plp.mSys.mMem.mRAM[0x0200] = 0x28;  // PLP of $00
    plp.mSys.mMem.mRAM[0x01FF] = 0x00;
    plp.mSys.mCPU.SetS(0xFE);
    plp.mSys.mCPU.SetP(0x04);
    plp.mSys.mCPU.AssertIRQ(-10);
    EXPECT_EQ(plp.RunToInterrupt(), 6);
    EXPECT_EQ(plp.PushedPC(), 0x0202);

    Rig sei;
    sei.mSys.mMem.mRAM[0x0202] = 0x78;  // SEI after two NOPs
    sei.RunTo(4);
    sei.mSys.mCPU.AssertIRQ(-2);  // recognised at the boundary right after SEI
    EXPECT_EQ(sei.RunToInterrupt(), 6);
    EXPECT_EQ(sei.PushedPC(), 0x0203);
    EXPECT_EQ(sei.PushedP() & 0x04, 0x04);
}

// The last cycle of a taken branch that stays in its page does not poll: an IRQ asserted in it
// counts from the next cycle, and an NMI checked at the next fetch needs 3 cycles.
TEST(CPUInterrupt, TakenBranchWithinPageDelaysInterrupts) {
    const auto program = [](Rig& t) {
        uint8* r = t.mSys.mMem.mRAM;
        r[0x0200] = 0xD0;  // BNE +0, taken: cycles 0-2, next fetch at 3
        r[0x0201] = 0x00;
        r[0x0202] = 0xA5;  // LDA zp: cycles 3-5
        r[0x0203] = 0x10;
        r[0x0204] = 0xA9;  // LDA #imm: cycles 6-7
        r[0x0205] = 0x00;
    };

    Rig irq;
    program(irq);
    irq.RunTo(2);  // the branch's last cycle
    irq.mSys.mCPU.AssertIRQ(0);
    EXPECT_EQ(irq.RunToInterrupt(), 8) << "without the delay the boundary at 6 would take it";

    Rig nmi;
    program(nmi);
    nmi.RunTo(1);
    nmi.mSys.mCPU.AssertNMI();
    EXPECT_EQ(nmi.RunToInterrupt(), 6) << "the fetch at 3 is 2 cycles after the edge but on the stamp";
}

// An NMI that arrives during BRK takes over its vector fetch; the pushed B flag still tells the
// handler that a BRK was interrupted. BRK: fetch 0, padding 1, pushes 2-4, vector 5-6.
TEST(CPUInterrupt, NMIHijacksBRK) {
    for (bool blocking : {false, true}) {
        Rig t;
        t.mSys.mCPU.SetNMIBlockingEnabled(blocking);
        t.mSys.mMem.mRAM[0x0200] = 0x00;
        t.RunTo(3);
        t.mSys.mCPU.AssertNMI();
        t.RunTo(8);
        EXPECT_EQ(t.mSys.mCPU.GetPC(), 0x0501) << "blocking " << blocking;
        EXPECT_EQ(t.PushedP() & 0x10, 0x10);
        EXPECT_EQ(t.PushedPC(), 0x0202);
        EXPECT_EQ(t.RunToInterrupt(40), -1) << "the NMI was consumed by the hijack";
    }

    // Without the blocking option the vector fetch itself samples the NMI.
    Rig late;
    late.mSys.mMem.mRAM[0x0200] = 0x00;
    late.RunTo(5);
    late.mSys.mCPU.AssertNMI();
    late.RunTo(8);
    EXPECT_EQ(late.mSys.mCPU.GetPC(), 0x0501);

    // With it, an NMI raised in the very cycle that samples it is too late for the BRK's
    // vector, but stays pending: the BRK handler's first instruction runs, then the NMI is taken.
    Rig blocked;
    blocked.mSys.mCPU.SetNMIBlockingEnabled(true);
    blocked.mSys.mMem.mRAM[0x0200] = 0x00;
    blocked.RunTo(4);
    blocked.mSys.mCPU.AssertNMI();
    blocked.RunTo(8);
    EXPECT_EQ(blocked.mSys.mCPU.GetPC(), 0x0601);
    EXPECT_EQ(blocked.RunToInterrupt(40), 9);
    EXPECT_EQ(blocked.PushedPC(), 0x0601);
    blocked.RunTo(blocked.mSys.mClock.mCycle + 1);
    EXPECT_EQ(blocked.mSys.mCPU.GetPC(), 0x0501);
}

TEST(CPUInterrupt, IRQSequenceCanBeHijackedByNMI) {
    Rig t;
    t.mSys.mCPU.AssertIRQ(-10);  // taken at 0; the vector is fetched at 5-6
    t.RunTo(3);
    t.mSys.mCPU.AssertNMI();
    t.RunTo(8);
    EXPECT_EQ(t.mSys.mCPU.GetPC(), 0x0501);
    EXPECT_EQ(t.PushedP() & 0x10, 0);
}

TEST(CPUInterrupt, WAIWaitsForAnInterruptLine) {
    Rig t(QVCPUMode::k65C02);
    t.mSys.mMem.mRAM[0x0200] = 0xCB;  // WAI
    t.mSys.mCPU.SetP(0x04);            // I set: the IRQ ends the wait but is not taken
    t.RunTo(20);
    EXPECT_EQ(t.mSys.mCPU.GetPC(), 0x0201);
    t.mSys.mCPU.AssertIRQ(0);
    t.RunTo(30);
    EXPECT_GT(t.mSys.mCPU.GetPC(), 0x0201) << "the NOPs after WAI ran";
    EXPECT_LT(t.mSys.mCPU.GetPC(), 0x0300);

    Rig nmi(QVCPUMode::k65C02);
    nmi.mSys.mMem.mRAM[0x0200] = 0xCB;
    nmi.RunTo(10);
    nmi.mSys.mCPU.AssertNMI();
    EXPECT_EQ(nmi.RunToInterrupt(), 11) << "the NMI is taken at the boundary right after the wait";
    EXPECT_EQ(nmi.PushedPC(), 0x0201);
}

TEST(CPUInterrupt, STPStopsUntilReset) {
    Rig t(QVCPUMode::k65C02);
    t.mSys.mMem.mRAM[0x0200] = 0xDB;
    t.mSys.mMem.mRAM[0xFFFC] = 0x00;
    t.mSys.mMem.mRAM[0xFFFD] = 0x03;
    t.RunTo(10);
    t.mSys.mCPU.AssertNMI();
    t.RunTo(30);
    EXPECT_EQ(t.mSys.mCPU.GetPC(), 0x0201);

    t.mSys.mCPU.WarmReset();
    t.RunTo(40);
    EXPECT_GE(t.mSys.mCPU.GetPC(), 0x0300);
}

// The 65C02 clears D when it enters an interrupt.
TEST(CPUInterrupt, C02InterruptEntryClearsDecimal) {
    Rig t(QVCPUMode::k65C02);
    t.mSys.mCPU.SetP(0x08);
    t.mSys.mCPU.AssertNMI();
    EXPECT_EQ(t.RunToInterrupt(), 2);
    t.RunTo(10);
    EXPECT_EQ(t.mSys.mCPU.GetP() & 0x08, 0);
    EXPECT_EQ(t.PushedP() & 0x08, 0x08);
}

TEST(CPUInterrupt, RDYAtABoundaryEntersADueInterruptFirst) {
    Rig t;
    t.mSys.mCPU.AssertNMI();
    t.RunTo(2);  // at the boundary, NMI asserted 2 cycles ago
    EXPECT_FALSE(t.mSys.mCPU.IsInstructionInProgress());
    t.mSys.mCPU.AssertRDY();
    EXPECT_TRUE(t.mSys.mCPU.IsInstructionInProgress()) << "the NMI sequence was selected before the halt";

    // Mid-instruction RDY changes nothing.
    Rig mid;
    mid.RunTo(1);
    mid.mSys.mCPU.AssertNMI();
    mid.mSys.mCPU.AssertRDY();
    EXPECT_EQ(mid.RunToInterrupt(), 4);
}

// An NMI raised while RDY held the CPU counts from the cycle before the release.
TEST(CPUInterrupt, NegateRDYRestartsAPendingNMI) {
    Rig t;
    t.RunTo(2);
    t.mSys.mCPU.AssertNMI();
    t.mSys.mClock.mCycle += 20;  // halted: the CPU is not called
    t.mSys.mCPU.NegateRDY();
    EXPECT_EQ(t.RunToInterrupt(), 24) << "one cycle old at the boundary of the release";
}

// ABORT exists only on the 65C816; the 6502 and 65C02 ignore it.
TEST(CPUInterrupt, ABORTIsIgnoredWithoutASequence) {
    Rig t;
    t.RunTo(1);
    t.mSys.mCPU.AssertABORT();
    t.RunTo(3);
    EXPECT_EQ(t.mSys.mCPU.GetPC(), 0x0202);
}

// Stamps are 32-bit: an NMI left pending across half the counter range would look new again
// without the end-of-frame cleanup.
TEST(CPUInterrupt, PeriodicCleanupKeepsOldStampsOld) {
    for (bool cleanup : {false, true}) {
        Rig t;
        t.mSys.mCPU.AssertNMI();  // at cycle 0, with the CPU halted from here on
        t.mSys.mClock.mCycle = 0x80000000u + 0x20000000u;
        if (cleanup)
            t.mSys.mCPU.PeriodicCleanup();
        t.mSys.mClock.mCycle = 1;  // the counter wrapped
        EXPECT_EQ(t.RunToInterrupt(), cleanup ? 1 : 3) << "cleanup " << cleanup;
    }
}

TEST(CPUInterrupt, IsNextCycleWriteSeesTheStoreCycle) {
    Rig t;
    t.mSys.mMem.mRAM[0x0200] = 0x9D;  // STA $1000,X: fetch, lo, hi, fix-up read, write
    t.mSys.mMem.mRAM[0x0201] = 0x00;
    t.mSys.mMem.mRAM[0x0202] = 0x10;
    for (bool write : {false, false, false, false, true, false}) {
        EXPECT_EQ(t.mSys.mCPU.IsNextCycleWrite(), write) << "cycle " << t.mSys.mClock.mCycle;
        t.mSys.Cycle();
    }
}

TEST(CPUInterrupt, HeldCycleValueIsTheByteAtPC) {
    Rig t;
    t.mSys.mMem.mRAM[0x0200] = 0x5A;
    t.mSys.mMem.mBusValue = 0x11;
    EXPECT_EQ(t.mSys.mCPU.GetHeldCycleValue(), 0x5A);
    EXPECT_EQ(t.mSys.mMem.mBusValue, 0x11);
    t.mSys.mMem.SetTagged(false);
    EXPECT_EQ(t.mSys.mCPU.GetHeldCycleValue(), 0x5A);
}

}  // namespace cpu_interrupt_test
