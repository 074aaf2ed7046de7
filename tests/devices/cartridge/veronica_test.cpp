// The Veronica cartridge on a whole 800XL: the machine's control register and windows, the
// co-processor's programs (65C816 machine code put into its RAM) running at eight sub-cycles a
// machine cycle, the mailbox both ways, the co-processor's banking window, stepping, and the
// first version's corrupted access after a half swap.
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/logchannel.h>
#include <core/propertyset.h>
#include <cpu/cpu.h>
#include <cpu/cpuexecstate.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/veronica.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

extern QVLogChannel g_QVLCVeronicaError;

namespace veronica_test {

std::string gLog;

void CaptureLog(QVLogChannel* channel, const char* text) {
    if (channel == &g_QVLCVeronicaError)
        gLog += text;
}

void CaptureLogV(QVLogChannel* channel, const char* format, va_list args) {
    char buf[512];
    vsnprintf(buf, sizeof buf, format, args);
    CaptureLog(channel, buf);
}

class VeronicaTest : public ::testing::Test {
protected:
    void TearDown() override {
        mpMachine.reset();
        QVBindDeviceFactory("veronica", nullptr);
        g_QVLCVeronicaError.mbEnabled = false;
        QVLogSetWriteCallbacks(nullptr, nullptr);
    }

    void Start(bool version1 = false) {
        QVBindCartridgeDeviceFactories();
        mpMachine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        QVPropertySet settings;
        if (version1)
            settings.SetBool("version1", true);
        IQVDevice* dev = dm.AddDevice("veronica", settings, false);
        ASSERT_NE(dev, nullptr);
        mpCart = dynamic_cast<QVVeronicaEmulator*>(dev);
        ASSERT_NE(mpCart, nullptr);
        Sim().ColdReset();
        ASSERT_TRUE(mpMachine->RunCycles(100));
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVMemoryManager& Mem() { return *Sim().GetMemoryManager(); }
    uint8* RAM() { return mpCart->GetRAM(); }

    // Machine code at a co-processor address in bank 0, and the reset vector at `start`.
    void Load(uint32 address, std::initializer_list<uint8> code) {
        for (uint8 b : code)
            RAM()[address++] = b;
    }
    void SetResetVector(uint16 start) {
        RAM()[0xFFFC] = (uint8)start;
        RAM()[0xFFFD] = (uint8)(start >> 8);
    }
    uint16 CoprocPC() {
        QVCPUExecState s;
        mpCart->GetCore().GetExecState(s);
        return s.mPC;
    }

    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVVeronicaEmulator* mpCart = nullptr;
};

TEST_F(VeronicaTest, StartsAtItsResetVectorAndRunsEightSubCyclesAMachineCycle) {
    Start();
    EXPECT_EQ(Mem().CPUDebugReadByte(0xD5C0), 0xCC);
    // INC $0300 (6 cycles), BRA back (3).
    Load(0x1000, {0xEE, 0x00, 0x03, 0x80, 0xFB});
    SetResetVector(0x1000);
    // Time while stopped is dropped.
    ASSERT_TRUE(mpMachine->RunCycles(20000));

    Mem().CPUWriteByte(0xD5C0, 0x31);
    EXPECT_EQ(mpCart->GetCTL(), 0x75);
    ASSERT_TRUE(mpMachine->RunCycles(9000));
    EXPECT_EQ(RAM()[0x0300], 0);  // not caught up until asked
    EXPECT_EQ(Mem().CPUReadByte(0xD5C0), 0x75);
    // 72,000 sub-cycles: an INC completes at sub-cycle 6, 15, 24 ...: 8,000 of them.
    EXPECT_EQ(RAM()[0x0300], (uint8)8000);

    // The machine's windows: $8000 on RAM $10000, $A000 on $12000.
    Mem().CPUWriteByte(0x8000, 0x12);
    Mem().CPUWriteByte(0xBFFF, 0x34);
    EXPECT_EQ(RAM()[0x10000], 0x12);
    EXPECT_EQ(RAM()[0x13FFF], 0x34);
    // Bit 3 moves them up 16 KB, bit 1 to the other half.
    Mem().CPUWriteByte(0xD5C0, 0x39);
    Mem().CPUWriteByte(0x8000, 0x56);
    EXPECT_EQ(RAM()[0x14000], 0x56);
    Mem().CPUWriteByte(0xD5C0, 0x3B);
    Mem().CPUWriteByte(0xA001, 0x78);
    EXPECT_EQ(RAM()[0x1E001], 0x78);
    // Windows off: the machine's own memory again.
    Mem().CPUWriteByte(0xD5C0, 0x01);
    Mem().CPUWriteByte(0x8000, 0x9A);
    EXPECT_EQ(RAM()[0x1C000], 0x00);
    // Bits 2 and 6 always read 1.
    EXPECT_EQ(Mem().CPUReadByte(0xD5C0) & 0x7F, 0x45);
    // Periodic catch-up every 100 scan lines while running.
    const uint8 before = RAM()[0x0300];
    ASSERT_TRUE(mpMachine->RunCycles(114 * 101));
    EXPECT_NE(RAM()[0x0300], before);
}

TEST_F(VeronicaTest, MailboxBothWaysAndTheBankingWindow) {
    Start();
    // LDA #$5A, STA $8000 (window at $8000: RAM $1C000); VCTL := $40 (window to $4000, offset 0:
    // RAM $18000) with mailbox bit 7 clear; STA $4001; STA $8002 (plain RAM again); then raise
    // the mailbox (VCTL bit 7) and stop.
    Load(0x1000, {0xA9, 0x5A, 0x8D, 0x00, 0x80, 0xA9, 0x40, 0x8D, 0x00, 0x02, 0xA9, 0xA5, 0x8D, 0x01, 0x40,
                  0x8D, 0x02, 0x80, 0xA9, 0xC0, 0x8D, 0x00, 0x02, 0xDB});
    SetResetVector(0x1000);
    // The machine's mailbox bit 7 set: the co-processor's copy reads it clear.
    Mem().CPUWriteByte(0xD5C0, 0xB1);
    EXPECT_EQ(RAM()[0x0200] & 0x80, 0x00);
    EXPECT_EQ(RAM()[0x020F], mpCart->GetVCTL());
    ASSERT_TRUE(mpMachine->RunCycles(200));
    const uint8 ctl = Mem().CPUReadByte(0xD5C0);
    EXPECT_EQ(RAM()[0x1C000], 0x5A);
    EXPECT_EQ(RAM()[0x18001], 0xA5);
    EXPECT_EQ(RAM()[0x8002], 0xA5);
    EXPECT_EQ(mpCart->GetVCTL(), 0xDF);
    // The co-processor's bit 7 reaches the machine inverted.
    EXPECT_EQ(ctl & 0x80, 0x00);
}

// A program on each side (roms/veronicahost.s on the 6502, roms/veronicacoproc.s on the 65802)
// hand sixteen bytes over through the shared RAM and the mailbox and get their sum back.
TEST_F(VeronicaTest, AProgramPairTradesMailboxBitsAndWindowData) {
    const std::vector<uint8> host = QVTestReadFile(QVTestBuildPath("tests/roms/veronicahost.rom"));
    const std::vector<uint8> coproc = QVTestReadFile(QVTestBuildPath("tests/roms/veronicacoproc.rom"));
    ASSERT_FALSE(host.empty());
    ASSERT_FALSE(coproc.empty());
    Start();
    for (size_t i = 0; i < coproc.size(); ++i)
        RAM()[0x1000 + i] = coproc[i];
    SetResetVector(0x1000);
    for (size_t i = 0; i < host.size(); ++i)
        Mem().CPUWriteByte((uint16)(0x0600 + i), host[i]);
    Sim().GetCPU().SetPC(0x0600);
    for (int frame = 0; frame < 10 && mpMachine->Peek(0x0F02) != 0xA5; ++frame)
        ASSERT_TRUE(mpMachine->RunFrames(1));
    ASSERT_EQ(mpMachine->Peek(0x0F02), 0xA5);

    // The co-processor's ADC loop, carries included, from the last byte down.
    uint32 sum = 0, carry = 0;
    for (int x = 15; x >= 0; --x) {
        const uint32 r = sum + (uint32)(0x11 + 2 * x) + carry;
        sum = r & 0xFF;
        carry = r >> 8;
    }
    EXPECT_EQ(mpMachine->Peek(0x0F00), sum);
    EXPECT_EQ(mpMachine->Peek(0x0F01), sum ^ 0xFF);
    EXPECT_EQ(RAM()[0x10010], sum);
    EXPECT_EQ(mpCart->GetVCTL(), 0x9F);
}

TEST_F(VeronicaTest, SteppingOverIntoAndOut) {
    Start();
    // $1000 JSR $2000; $1003 BRA $1003.  $2000 INC $0300; RTS.
    Load(0x1000, {0x20, 0x00, 0x20, 0x80, 0xFE});
    Load(0x2000, {0xEE, 0x00, 0x03, 0x60});
    SetResetVector(0x1000);

    // Stopped: requests are ignored.
    int calls = 0;
    bool result = false;
    auto done = [&](bool completed) {
        ++calls;
        result = completed;
    };
    mpCart->StepInto(done);
    ASSERT_TRUE(mpMachine->RunCycles(50));
    mpCart->StepUpdate();
    EXPECT_EQ(calls, 0);

    Mem().CPUWriteByte(0xD5C0, 0x01);
    ASSERT_EQ(CoprocPC(), 0x1000);
    mpCart->StepOver(done);
    ASSERT_TRUE(mpMachine->RunCycles(50));
    mpCart->StepUpdate();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(result);
    EXPECT_EQ(CoprocPC(), 0x1003);
    EXPECT_EQ(RAM()[0x0300], 1);

    // Into the subroutine and out of it; a breakpoint ends a step early.
    mpCart->RunUntilSynced();
    Mem().CPUWriteByte(0xD5C0, 0x00);
    Mem().CPUWriteByte(0xD5C0, 0x01);
    mpCart->StepInto(done);
    ASSERT_TRUE(mpMachine->RunCycles(50));
    mpCart->StepUpdate();
    EXPECT_EQ(CoprocPC(), 0x2000);
    mpCart->StepOut(done);
    ASSERT_TRUE(mpMachine->RunCycles(50));
    mpCart->StepUpdate();
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(result);
    EXPECT_EQ(CoprocPC(), 0x1003);

    Mem().CPUWriteByte(0xD5C0, 0x00);
    Mem().CPUWriteByte(0xD5C0, 0x01);
    mpCart->SetBreakpoint(0x2000, true);
    mpCart->StepOver(done);
    ASSERT_TRUE(mpMachine->RunCycles(50));
    mpCart->StepUpdate();
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(result);
    EXPECT_EQ(CoprocPC(), 0x2000);

    // Break cancels a step in progress.
    mpCart->SetBreakpoint(0x2000, false);
    mpCart->StepInto(done);
    mpCart->Break();
    EXPECT_EQ(calls, 5);
    EXPECT_FALSE(result);
}

TEST_F(VeronicaTest, HistoryRecordsTheCoprocessorsInstructions) {
    Start();
    Load(0x1000, {0xEE, 0x00, 0x03, 0x80, 0xFB});
    SetResetVector(0x1000);
    mpCart->SetHistoryEnabled(true);
    Mem().CPUWriteByte(0xD5C0, 0x01);
    ASSERT_TRUE(mpMachine->RunCycles(90));
    mpCart->RunUntilSynced();
    uint32 first = 0, end = 0;
    mpCart->GetHistoryRange(first, end);
    EXPECT_EQ(end - first, QVVeronicaEmulator::kHistoryLength);
    // 720 more sub-cycles: 80 more INC/BRA pairs.
    const uint32 before = end;
    ASSERT_TRUE(mpMachine->RunCycles(90));
    mpCart->RunUntilSynced();
    mpCart->GetHistoryRange(first, end);
    EXPECT_EQ(end - before, 160u);
    const QVCPUHistoryEntry* last[2];
    ASSERT_EQ(mpCart->ExtractHistory(last, end - 2, 2), 2u);
    EXPECT_EQ(last[0]->mPC, 0x1000);
    EXPECT_EQ(last[1]->mPC, 0x1003);
    mpCart->SetHistoryEnabled(false);
    EXPECT_FALSE(mpCart->GetHistoryEnabled());
}

// A 16 KB run of LDA $8000 (every cycle an access to the window) in both halves the window can
// show, ending in JMP $8000.
void FillWindowSled(uint8* ram) {
    for (uint32 base : {0x14000u, 0x1C000u}) {
        for (uint32 i = 0; i + 3 <= 0x3FFD; i += 3) {
            ram[base + i] = 0xAD;
            ram[base + i + 1] = 0x00;
            ram[base + i + 2] = 0x80;
        }
        ram[base + 0x3FFD] = 0x4C;
        ram[base + 0x3FFE] = 0x00;
        ram[base + 0x3FFF] = 0x80;
    }
}

uint32 NextRandom(uint32 old) { return ((old & 0xFFFF) << 15) ^ (old >> 16) ^ ((old & 0xFFFF) << 12); }

TEST_F(VeronicaTest, FirstVersionCorruptsOneWindowAccessAfterAHalfSwap) {
    struct Case {
        bool version1;
        uint32 seed;
        bool glitch;
        bool corrupts;
    };
    const Case cases[] = {
        {true, 0x00012300, true, true},
        {true, 0x00012301, true, false},
        {false, 0x00012300, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version1 ? c.seed : 0);
        Start(c.version1);
        g_QVLCVeronicaError.mbEnabled = true;
        QVLogSetWriteCallbacks(CaptureLog, CaptureLogV);
        gLog.clear();
        Load(0x1000, {0x4C, 0x00, 0x80});
        SetResetVector(0x1000);
        FillWindowSled(RAM());
        Mem().CPUWriteByte(0xD5C0, 0x01);
        ASSERT_TRUE(mpMachine->RunCycles(300));
        Mem().CPUWriteByte(0xD5C0, 0x03);  // halves swapped while running
        EXPECT_EQ(mpCart->IsGlitchPending(), c.glitch);
        mpCart->SetRandomState(c.seed);
        ASSERT_TRUE(mpMachine->RunCycles(300));
        Mem().CPUReadByte(0xD5C0);
        EXPECT_FALSE(mpCart->IsGlitchPending());
        // One access went through the glitch handlers, and only then.
        EXPECT_EQ(mpCart->GetRandomState(), c.glitch ? NextRandom(c.seed) : c.seed);
        EXPECT_EQ(gLog.find("Corrupting read from '816 banking window at $") != std::string::npos, c.corrupts)
            << gLog;
        TearDown();
    }
}

}  // namespace veronica_test
