// ANTIC's NMI, WSYNC and beam timing through the cycle loop: a CPU write in cycle n reaches
// ANTIC from cycle n + 1, DLIs and the VBI are raised at cycle 8, WSYNC halts from two cycles
// after the write until cycle 105, VCOUNT turns over at cycle 111.
#include "videotestmachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace antic_timing_test {

using namespace videotest;

// Eight blank lines, one blank line with a DLI (line 16), then JVB.
constexpr std::initializer_list<uint8> kDLIList = {0x70, 0x80, 0x41, 0x00, 0x30};

constexpr uint16 kNMIEN = 0xD40E;
constexpr uint16 kNMIRES = 0xD40F;
constexpr uint16 kWSYNC = 0xD40A;
constexpr uint16 kVCOUNT = 0xD40B;

class AnticTiming : public testing::Test {
protected:
    AnticTiming() { m.SetCPU(&cpu); }

    // Runs so that the next scripted cycle executes at (y, x), when the CPU is free there.
    void RunTo(uint32 y, uint32 x) {
        if (x == 0)
            m.RunUntilAfter(cpu, y - 1, 113);
        else
            m.RunUntilAfter(cpu, y, x - 1);
    }

    Machine m;
    ScriptCPU cpu;
};
TEST_F(AnticTiming, NMIENWrittenAroundCycle7OfADLILine) {
    struct Case {
        uint32 mWriteCycle;
        sint32 mDLICycle;  // -1: none
    };
    for (const Case& c : {Case{5, 8}, Case{6, 8}, Case{7, 9}, Case{8, -1}}) {
        SCOPED_TRACE(c.mWriteCycle);
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        StartDisplayList(machine, kDLIList, 0x20);
        machine.RunUntilAfter(script, 10, 0);
        script.Write(kNMIRES, 0);
        machine.RunUntilAfter(script, 16, c.mWriteCycle - 1);
        script.Write(kNMIEN, 0x80);
        machine.RunUntilAfter(script, 16, 19);
        script.Read(kNMIRES);
        machine.RunUntilAfter(script, 17, 0);

        ASSERT_EQ(script.mDone.size(), 3u);
        EXPECT_EQ(script.mDone[1].mX, c.mWriteCycle);
        // NMIST shows the DLI whatever NMIEN held when it was latched.
        EXPECT_EQ(script.mDone[2].mValue, 0x9F);

        const std::vector<Event> dli = machine.EventsOf(Event::kDLI);
        if (c.mDLICycle < 0) {
            EXPECT_TRUE(dli.empty());
        } else {
            ASSERT_EQ(dli.size(), 1u);
            EXPECT_EQ(dli[0].mY, 16u);
            EXPECT_EQ(dli[0].mX, (uint32)c.mDLICycle);
        }
    }
}

TEST_F(AnticTiming, NMIRESInTheLatchingCycleKeepsTheStatusBit) {
    StartDisplayList(m, kDLIList, 0x20);
    m.RunUntilAfter(cpu, 15, 100);
    cpu.Write(kNMIRES, 0);
    RunTo(16, 7);
    cpu.Write(kNMIRES, 0);
    cpu.Read(kNMIRES);
    m.RunUntilAfter(cpu, 16, 20);
    ASSERT_EQ(cpu.mDone[1].mX, 7u);
    EXPECT_EQ(cpu.mDone[2].mValue, 0x9F);

    RunTo(17, 50);
    cpu.Write(kNMIRES, 0);
    cpu.Read(kNMIRES);
    m.RunUntilAfter(cpu, 17, 60);
    EXPECT_EQ(cpu.mDone[4].mValue, 0x1F);
}

TEST_F(AnticTiming, JVBWithDLIBitRaisesADLIOnEveryLineUntilVerticalBlank) {
    // The JVB instruction keeps its DLI bit (AND $B0) and is repeated on every line.
    StartDisplayList(m, {0x70, 0xC1, 0x00, 0x30}, 0x20);
    m.mAntic.WriteByte(0x0E, 0x80);
    m.RunFrames(cpu, 1);
    const std::vector<Event> dli = m.EventsOf(Event::kDLI);
    ASSERT_EQ(dli.size(), 248u - 16u);
    EXPECT_EQ(dli.front().mY, 16u);
    EXPECT_EQ(dli.back().mY, 247u);
    for (const Event& e : dli)
        EXPECT_EQ(e.mX, 8u);
}

TEST_F(AnticTiming, VerticalBlankAtLine248Cycle8) {
    StartDisplayList(m, kDLIList, 0x20);
    m.RunFrames(cpu, 1);
    EXPECT_TRUE(m.EventsOf(Event::kVBI).empty());
    ASSERT_EQ(m.EventsOf(Event::kOnVBlank).size(), 1u);
    EXPECT_EQ(m.EventsOf(Event::kOnVBlank)[0].mY, 248u);
    EXPECT_EQ(m.EventsOf(Event::kOnVBlank)[0].mX, 8u);
    EXPECT_EQ(m.EventsOf(Event::kEndFrame)[0].mY, 248u);
    EXPECT_EQ(m.EventsOf(Event::kEndFrame)[0].mX, 0u);

    // Enabled in cycle 7 of line 248: one cycle late.
    RunTo(248, 7);
    cpu.Write(kNMIEN, 0x40);
    m.RunUntilAfter(cpu, 249, 0);
    const std::vector<Event> vbi = m.EventsOf(Event::kVBI);
    ASSERT_EQ(vbi.size(), 1u);
    EXPECT_EQ(vbi[0].mY, 248u);
    EXPECT_EQ(vbi[0].mX, 9u);
    EXPECT_EQ(m.mAntic.GetNMIST() & 0xC0, 0x40);

    m.RunUntilAfter(cpu, 249, 0);
    ASSERT_EQ(m.EventsOf(Event::kVBI).size(), 2u);
    EXPECT_EQ(m.EventsOf(Event::kVBI)[1].mX, 8u);
}

TEST_F(AnticTiming, ResetNMIArrivesAtLine248Cycle7Once) {
    m.RunUntilAfter(cpu, 10, 50);
    m.mAntic.RequestNMI();
    m.RunUntilAfter(cpu, 100, 0);
    m.mAntic.RequestNMI();
    m.RunFrames(cpu, 2);
    std::vector<Event> reset = m.EventsOf(Event::kResetNMI);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].mFrame, 1u);
    EXPECT_EQ(reset[0].mY, 248u);
    EXPECT_EQ(reset[0].mX, 7u);
    EXPECT_EQ(m.mAntic.GetNMIST() & 0x20, 0x20);

    // Requested in that very cycle, it waits a frame.
    m.RunUntilAfter(cpu, 248, 7);
    const uint32 frame = m.mAntic.mFrame;
    m.mAntic.RequestNMI();
    m.RunFrames(cpu, 2);
    reset = m.EventsOf(Event::kResetNMI);
    ASSERT_EQ(reset.size(), 2u);
    EXPECT_EQ(reset[1].mFrame, frame + 1);
    EXPECT_EQ(reset[1].mY, 248u);
    EXPECT_EQ(reset[1].mX, 7u);
}

TEST_F(AnticTiming, WSYNCHaltsFromTwoCyclesAfterTheWriteUntilCycle105) {
    // After the STA WSYNC (cycle n) the script reads (A), then reads or writes (B), then reads
    // (C). The halt starts when the CPU's next cycle is a read, so a write in B delays it by a
    // cycle. Expected: the line (0 this line, 1 the next) and cycle at which B and C ran.
    struct Case {
        uint32 mWrite;
        bool mBWrites;
        uint32 mBLine, mBCycle;
        uint32 mCLine, mCCycle;
    };
    const Case cases[] = {
        {100, false, 0, 105, 0, 106},
        {100, true, 0, 102, 0, 105},
        {102, false, 0, 105, 0, 106},
        {102, true, 0, 104, 0, 105},
        {103, false, 0, 105, 0, 106},  // released in the cycle it would begin: no cycle lost
        {103, true, 0, 105, 1, 105},
        {104, false, 1, 105, 1, 106},
        {104, true, 0, 106, 1, 105},
        {110, false, 1, 105, 1, 106},
        {110, true, 0, 112, 1, 105},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "WSYNC at " << c.mWrite << (c.mBWrites ? ", write" : ", read"));
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        machine.RunUntilAfter(script, 50, c.mWrite - 1);
        script.Write(kWSYNC, 0);
        script.Read(0x1000);
        if (c.mBWrites)
            script.Write(0x1000, 0x55);
        else
            script.Read(0x1000);
        script.Read(0x1001);
        machine.RunUntilAfter(script, 52, 0);

        ASSERT_EQ(script.mDone.size(), 4u);
        EXPECT_EQ(script.mDone[0].mX, c.mWrite);
        EXPECT_EQ(script.mDone[1].mX, c.mWrite + 1);
        EXPECT_EQ(script.mDone[2].mY, 50 + c.mBLine);
        EXPECT_EQ(script.mDone[2].mX, c.mBCycle);
        EXPECT_EQ(script.mDone[3].mY, 50 + c.mCLine);
        EXPECT_EQ(script.mDone[3].mX, c.mCCycle);
    }
}

TEST_F(AnticTiming, WSYNCHaltCarriesTheHeldByteAcrossTheLineEnd) {
    m.RunUntilAfter(cpu, 50, 109);
    cpu.Write(kWSYNC, 0);
    m.RunUntilAfter(cpu, 51, 0);
    EXPECT_EQ(m.mAntic.mWSyncActive, 1);
    EXPECT_EQ(m.mBusValue, 0xEA);
    EXPECT_EQ(m.EventsOf(Event::kRDYAssert).size(), 1u);
    m.RunUntilAfter(cpu, 51, 105);
    EXPECT_EQ(m.mAntic.mWSyncActive, 0);
    ASSERT_EQ(m.EventsOf(Event::kRDYNegate).size(), 1u);
    EXPECT_EQ(m.EventsOf(Event::kRDYNegate)[0].mX, 105u);
}

// Checks the unhalted-cycle accounting at every cycle the CPU runs: it must grow by exactly one
// per CPU cycle, whatever DMA and WSYNC took in between.
class AccountingCPU final : public TestCPU {
public:
    void Cycle(Machine& m) {
        mScript.Cycle(m);
        ++mCount;
        mOffsets.insert(m.mAntic.GetUnhaltedCycle(m.mScheduler.GetTick()) - mCount);
    }
    bool IsNextCycleWrite() override { return mScript.IsNextCycleWrite(); }
    uint8 GetHeldValue() override { return mScript.GetHeldValue(); }

    ScriptCPU mScript;
    uint32 mCount = 0;
    std::set<uint32> mOffsets;
};
TEST_F(AnticTiming, UnhaltedCyclesCountOnlyTheCPUsCycles) {
    AccountingCPU counting;
    m.SetCPU(&counting);
    StartDisplayList(m, {0x70, 0x42, 0x00, 0x40, 0x02, 0x02, 0x02, 0x41, 0x00, 0x30}, 0x2E);
    for (int i = 0; i < 400; ++i) {
        counting.mScript.Write(kWSYNC, 0);
        for (int j = 0; j < i % 7; ++j)
            counting.mScript.Read(0x1000);
    }
    m.RunFrames(counting, 2);
    EXPECT_TRUE(counting.mScript.mOps.empty());
    EXPECT_EQ(counting.mOffsets.size(), 1u);
}

TEST_F(AnticTiming, VCOUNTTurnsOverAtCycle111) {
    struct Case {
        bool mPAL;
        uint32 mLine;
        uint8 mValues[4];  // at cycles 110..113
    };
    for (const Case& c : {Case{false, 100, {50, 50, 50, 50}}, Case{false, 101, {50, 51, 51, 51}},
                          Case{false, 261, {130, 131, 0, 0}}, Case{true, 311, {155, 156, 0, 0}}}) {
        SCOPED_TRACE(c.mLine);
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        machine.mAntic.SetPALMode(c.mPAL);
        machine.RunUntilAfter(script, c.mLine, 109);
        for (int i = 0; i < 4; ++i)
            script.Read(kVCOUNT);
        machine.RunUntilAfter(script, c.mLine, 113);
        ASSERT_EQ(script.mDone.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(script.mDone[i].mValue, c.mValues[i]) << "cycle " << 110 + i;
    }
}

TEST_F(AnticTiming, FramesOf262Or312Lines) {
    for (bool pal : {false, true}) {
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        machine.mAntic.SetPALMode(pal);
        const uint32 lines = pal ? 312 : 262;
        const uint32 frame = machine.mAntic.mFrame;
        const uint32 vblanks = machine.mAntic.GetVBlankCounter();
        machine.Run(script, 3ull * lines * 114);
        EXPECT_EQ(machine.mAntic.mFrame, frame + 3);
        EXPECT_EQ(machine.mAntic.GetVBlankCounter(), vblanks + 3);
        EXPECT_EQ(machine.mAntic.mY, 0u);
        EXPECT_EQ(machine.mAntic.mX, 0u);
        EXPECT_EQ(machine.mAntic.mFrameStartTime, machine.mScheduler.GetTick());
        EXPECT_EQ(machine.EventsOf(Event::kEndFrame).size(), 3u);
    }
}

TEST_F(AnticTiming, FieldPolarityFollowsTheCycleOfThePlayfieldSwitchOff) {
    // A hires mode line still running at line 248 arms the detector; switching the playfield
    // off on lines 251-256 records the cycle, which GTIA receives at the frame's end.
    m.mRAM[0x3000] = 0x70;
    m.Load(0x3001, {0x4F, 0x00, 0x40});
    memset(&m.mRAM[0x3004], 0x0F, 240);

    struct Case {
        uint32 mLine;
        uint32 mCycle;
        uint8 mPolarity;
    };
    for (const Case& c : {Case{252, 10, 1}, Case{252, 60, 2}, Case{258, 60, 1}}) {
        // The list has no JVB: start it again for each frame.
        m.mAntic.WriteByte(0x02, 0x00);
        m.mAntic.WriteByte(0x03, 0x30);
        m.mAntic.WriteByte(0x00, 0x22);
        m.RunUntilAfter(cpu, c.mLine, c.mCycle - 1);
        cpu.Write(0xD400, 0x20);
        m.RunFrames(cpu, 1);
        EXPECT_EQ(m.mGTIA.GetNextFieldPolarity(), c.mPolarity) << c.mLine << " " << c.mCycle;
    }
}

TEST_F(AnticTiming, CHBASETakesEffectTwoCyclesAfterTheWriteInWriteOrder) {
    m.RunUntilAfter(cpu, 50, 50);
    cpu.Write(0xD409, 0xE0);
    cpu.Write(0xD409, 0xA0);
    std::vector<sint32> readBack;
    for (uint32 x = 51; x <= 55; ++x) {
        m.RunUntilAfter(cpu, 50, x);
        readBack.push_back(m.mAntic.ReadBackWriteRegister(0x09));
    }
    // Written in cycles 51 and 52, applied from cycles 53 and 54.
    EXPECT_EQ(readBack, (std::vector<sint32>{0x00, 0x00, 0xE0, 0xA0, 0xA0}));
}

TEST_F(AnticTiming, RegistersReadAndMask) {
    for (uint8 reg = 0; reg < 16; ++reg) {
        if (reg != 0x0B && reg != 0x0C && reg != 0x0D && reg != 0x0F) {
            EXPECT_EQ(m.mAntic.ReadByte(reg), 0xFF) << (int)reg;
        }
    }
    m.mAntic.WriteByte(0x00, 0xFF);
    m.mAntic.WriteByte(0x01, 0xFF);
    m.mAntic.WriteByte(0x04, 0xFF);
    m.mAntic.WriteByte(0x05, 0xFF);
    m.mAntic.WriteByte(0x07, 0xFF);
    m.mAntic.WriteByte(0x0E, 0xFF);
    m.mAntic.WriteByte(0x02, 0x34);
    m.mAntic.WriteByte(0x03, 0x12);
    QVAnticRegisterState state;
    m.mAntic.GetRegisterState(state);
    EXPECT_EQ(state.mDMACTL, 0x3F);
    EXPECT_EQ(state.mCHACTL, 0x07);
    EXPECT_EQ(state.mHSCROL, 0x0F);
    EXPECT_EQ(state.mVSCROL, 0x0F);
    EXPECT_EQ(state.mPMBASE, 0xFC);
    EXPECT_EQ(state.mNMIEN, 0xC0);
    EXPECT_EQ(state.mDLIST, 0x1234);
    EXPECT_EQ(m.mAntic.ReadBackWriteRegister(0x0A), -1);
    EXPECT_EQ(m.mAntic.ReadBackWriteRegister(0x03), 0x12);

    // The light pen: PENH counts colour clocks, PENV line pairs.
    m.RunUntilAfter(cpu, 101, 40);
    m.mAntic.SetLightPenPosition(true);
    EXPECT_EQ(m.mAntic.ReadByte(0x0C), 81);
    EXPECT_EQ(m.mAntic.ReadByte(0x0D), 50);
}

TEST_F(AnticTiming, StatusDump) {
    m.mAntic.WriteByte(0x00, 0x2E);
    m.mAntic.WriteByte(0x01, 0x06);
    m.mAntic.WriteByte(0x0E, 0x80);
    const std::string text = CaptureConsole([&] { m.mAntic.DumpStatus(); });
    EXPECT_EQ(text,
              "DMACTL = 2E  : normal missiles players 2-line dlist\n"
              "CHACTL = 06  : reflect invert\n"
              "DLIST  = 0000\n"
              "HSCROL = 00\n"
              "VSCROL = 00\n"
              "PMBASE = 00\n"
              "CHBASE = 00\n"
              "NMIEN  = 80  : dli\n"
              "NMIST  = 7F  : vbi reset\n"
              "PENH/V = 00 FF\n");
}

TEST_F(AnticTiming, FingerprintFollowsTheState) {
    Machine other;
    ScriptCPU otherCPU;
    other.SetCPU(&otherCPU);
    m.RunUntilAfter(cpu, 30, 30);
    other.RunUntilAfter(otherCPU, 30, 30);
    EXPECT_EQ(m.mAntic.GetNetplayDeterminismFingerprint(), other.mAntic.GetNetplayDeterminismFingerprint());
    EXPECT_NE(m.mAntic.GetNetplayDeterminismFingerprint(), 0u);
    other.mAntic.WriteByte(0x05, 3);
    EXPECT_NE(m.mAntic.GetNetplayDeterminismFingerprint(), other.mAntic.GetNetplayDeterminismFingerprint());
}

}  // namespace antic_timing_test
