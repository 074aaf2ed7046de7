// The console's machine commands on a whole machine: the OS and CPU vectors of each machine and
// target kind, the banking lines of an extended-memory XE, the device PIAs and the Rapidus
// status of fake devices, the beam position, the chip dumps and the resets.
#include "debuggercmdtest.h"

#include <debugger/commands/cmdmachine.h>

#include <chips/video/antic.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicemanager.h>
#include <core/resources.h>
#include <cpu/cpu.h>
#include <machine/mmu.h>
#include <machine/pia.h>

#include <cstdio>
#include <string>

namespace debuggercmdmachine_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;
using debuggertest::ChipDevice;
using debuggertest::FakeTarget;
using debuggertest::TargetDevice;

// Each test starts the machine it needs.
class DebuggerCmdMachine : public CommandMachine {
protected:
    // The empty body keeps the base class from starting a machine of its own, so a test can pick
    // the ROM, the hardware mode and the memory mode in its first lines.
    void SetUp() override {}
    // A test that returns before its Start call, as a failed kernel load does in the 5200 test,
    // leaves mpMachine null. The base teardown then has no machine to take down and is skipped.
    void TearDown() override {
        if (mpMachine)
            CommandMachine::TearDown();
    }

    // Every even address of page 2 from $200 to $23E holds the word $1000 + its address.
    void FillPage2() {
        uint8 bytes[0x40];
        for (uint32 i = 0; i < sizeof bytes; i += 2) {
            // Low byte first, as the 6502 stores a word: offset $16 gets 16 12. Page 2 starts at a
            // low byte of zero, so the offset is also the low byte of the address, and a vector
            // printed as 1216 must have been read from $0216.
            bytes[i] = (uint8)i;
            bytes[i + 1] = 0x12;
        }
        Dbg().WriteMemoryCPU(0x200, bytes, sizeof bytes);
    }

    // The CPU's own vectors as the kernel image holds them at $FFFA.
    std::string HardwareVectors() const {
        // Counts back from the end of the image, whose last byte sits at $FFFF, so that the size
        // of the image does not matter. For $FFFA the low byte is at size - 6 and the high byte at
        // size - 5. The 256u makes the sum unsigned, as %04X requires.
        const auto word = [&](size_t a) { return mRom[mRom.size() - (0x10000 - a)] + 256u * mRom[mRom.size() - (0xFFFF - a)]; };
        char buf[160];
        std::snprintf(buf, sizeof buf, "NMI            %04X\nReset          %04X\nIRQ            %04X\n", word(0xFFFA),
                      word(0xFFFC), word(0xFFFE));
        return buf;
    }

};

// With FillPage2 in memory each value names the place it was read from: VVBLKI showing 1222 means
// the command read $0222. A wrong address in the command therefore shows up as a wrong number on
// its own line. The text ends with an empty line because the CPU's vectors follow it.
const char kComputerOSVectors[] =
    "NMI vectors:\n"
    "VDSLST  Display list NMI              1200\n"
    "VVBLKI  Vertical blank immediate      1222\n"
    "VVBLKD  Vertical blank deferred       1224\n"
    "\n"
    "IRQ vectors:\n"
    "VIMIRQ  IRQ immediate                 1216\n"
    "VKEYBD  Keyboard                      1208\n"
    "VSERIN  Serial I/O receive ready      120A\n"
    "VSEROR  Serial I/O transmit ready     120C\n"
    "VSEROC  Serial I/O transmit complete  120E\n"
    "VPRCED  Serial I/O proceed            1202\n"
    "VINTER  Serial I/O interrupt          1204\n"
    "VBREAK  Break instruction             1206\n"
    "VTIMR1  POKEY timer 1                 1210\n"
    "VTIMR2  POKEY timer 2                 1212\n"
    "VTIMR4  POKEY timer 4                 1214\n"
    "VPIRQ   PBI device interrupt          1238\n"
    "\n";

TEST_F(DebuggerCmdMachine, ComputerVectorsThenTheCPUs) {
    Start("tests/roms/bpprog.rom", {});
    // Stopped before the fill, so that no running kernel or interrupt code can rewrite page 2
    // between the fill and the command.
    Dbg().Break();
    FillPage2();
    RunTranscript({{".vectors", kComputerOSVectors + HardwareVectors()}, {".vectors x", "Extraneous argument: x\n"}});
}

// The console keeps its vectors in another order and starts them at $0200, so VIMIRQ is expected
// as 1200 here and as 1216 on the computers. There is no PBI line. The kernel comes from the
// program's resources, and its own last six bytes supply the expected hardware vectors.
TEST_F(DebuggerCmdMachine, ConsoleVectorsOfThe5200) {
    kqfastvector<uint8> os;
    ASSERT_TRUE(QVLoadKernelResource(136, os));
    QVHeadlessMachine::Config c;
    c.mHardwareMode = kQVHardwareMode_5200;
    c.mMemoryMode = kQVMemoryMode_16K;
    StartKernel(std::vector<uint8>(os.begin(), os.end()), c);
    Dbg().Break();
    FillPage2();
    const std::string expected =
        "NMI vectors:\n"
        "VDSLST  Display list NMI              1206\n"
        "VVBLKI  Vertical blank immediate      1202\n"
        "VVBLKD  Vertical blank deferred       1204\n"
        "\n"
        "IRQ vectors:\n"
        "VIMIRQ  IRQ immediate                 1200\n"
        "VKYBDI  Keyboard immediate            1208\n"
        "VKYBDF  Keyboard deferred             120A\n"
        "VTRIGR  Controller trigger            120C\n"
        "VBRKOP  Break instruction             120E\n"
        "VSERIN  Serial I/O receive ready      1210\n"
        "VSEROR  Serial I/O transmit ready     1212\n"
        "VSEROC  Serial I/O transmit complete  1214\n"
        "VTIMR1  POKEY timer 1                 1216\n"
        "VTIMR2  POKEY timer 2                 1218\n"
        "VTIMR4  POKEY timer 4                 121A\n"
        "\n";
    RunTranscript({{".vectors", expected + HardwareVectors()}});
}

TEST_F(DebuggerCmdMachine, A65C816MainCPUAddsItsNativeVectors) {
    Start("tests/roms/bpprog.rom", {});
    Sim().SetCPUMode(QVCPUMode::k65C816, 1);
    // The cold reset brings the machine up under the new CPU mode. It also clears RAM, so page 2
    // has to be filled after it and not before.
    Sim().ColdReset();
    Dbg().Break();
    FillPage2();
    // Indexes from the start of the image, which works for one that begins at $C000: $FFE4 is byte
    // $3FE4. The native vectors are expected between the computer's table and the three hardware
    // vectors.
    const auto word = [&](uint32 a) { return mRom[a - 0xC000] + 256u * mRom[a - 0xC000 + 1]; };
    char native[512];
    std::snprintf(native, sizeof native,
                  "Native COP     %04X\nNative BRK     %04X\nNative ABORT   %04X\nNative NMI     %04X\n"
                  "Native IRQ     %04X\nCOP            %04X\n",
                  word(0xFFE4), word(0xFFE6), word(0xFFE8), word(0xFFEA), word(0xFFEE), word(0xFFF4));
    RunTranscript({{".vectors", kComputerOSVectors + std::string(native) + HardwareVectors()}});
}

TEST_F(DebuggerCmdMachine, OtherTargetsShowOnlyTheirCPUsVectors) {
    Start("tests/roms/bpprog.rom", {});
    Dbg().Break();
    // Targets are numbered in the order their devices are added, after the main CPU at 0: the Z80
    // becomes 1 and the 65C816 becomes 2. Neither shows the computer's page 2 tables.
    FakeTarget z80(QVDebugDisasmMode::kZ80), c816(QVDebugDisasmMode::k65C816);
    z80.Poke(0xFFFA, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    // Nine words numbered A001 to A009 fill $FFE4 to $FFF5, so the output tells which were read.
    // $FFEC, $FFF0 and $FFF2 hold A005, A007 and A008, which belong to no listed vector and must
    // not appear; IRQ at $FFEE is A006 and COP at $FFF4 is A009.
    c816.Poke(0xFFE4, {0x01, 0xA0, 0x02, 0xA0, 0x03, 0xA0, 0x04, 0xA0, 0x05, 0xA0, 0x06, 0xA0, 0x07, 0xA0, 0x08,
                       0xA0, 0x09, 0xA0});
    c816.Poke(0xFFFA, {0x0A, 0xB0, 0x0B, 0xB0, 0x0C, 0xB0});
    AddDevice(new TargetDevice(&z80));
    AddDevice(new TargetDevice(&c816));
    ASSERT_TRUE(Dbg().SetTarget(1));
    RunTranscript({{".vectors", "NMI            2211\nReset          4433\nIRQ            6655\n"}});
    ASSERT_TRUE(Dbg().SetTarget(2));
    RunTranscript({{".vectors",
                    "Native COP     A001\nNative BRK     A002\nNative ABORT   A003\nNative NMI     A004\n"
                    "Native IRQ     A006\nCOP            A009\n"
                    "NMI            B00A\nReset          B00B\nIRQ            B00C\n"}});
    // The fake targets are locals of this test. Going back to the main CPU keeps the debugger's
    // current target from being an object that ends with the function.
    Dbg().SetTarget(0);
}

TEST_F(DebuggerCmdMachine, BankingOfAnExtendedXE) {
    Start("tests/roms/bpprog.rom", {kQVHardwareMode_130XE, kQVMemoryMode_128K});
    Dbg().Break();
    QVPIAEmulator& pia = Sim().GetPIA();
    // Port B as outputs, then CPU and ANTIC in bank 2 with the kernel and self test mapped.
    pia.WriteByte(3, 0x30);
    // With bit 2 of the control register clear, register 1 is the direction register, so this
    // makes all eight lines outputs. The $34 that follows sets bit 2, and from then on writes to
    // register 1 reach the port's data.
    pia.WriteByte(1, 0xFF);
    pia.WriteByte(3, 0x34);
    // $4B is 0100 1011. Bit 0 set maps the kernel, bit 1 set leaves BASIC out, bits 2 and 3 give
    // bank 2, bits 4 and 5 clear open the window for the CPU and ANTIC, and bit 7 clear maps the
    // self test.
    pia.WriteByte(1, 0x4B);
    QVMMUEmulator& mmu = *Sim().GetMMU();
    char banks[96];
    std::snprintf(banks, sizeof banks, "Antic bank: $%06X\nCPU bank:   $%06X\n", mmu.mAnticBankOffset,
                  mmu.mCPUBankOffset);
    // The expected offsets are taken from the MMU itself, so these two checks make sure they mean
    // something: an offset of zero would look the same as no bank at all, and both chips share the
    // bank bits.
    EXPECT_NE(mmu.mCPUBankOffset, 0u);
    EXPECT_EQ(mmu.mAnticBankOffset, mmu.mCPUBankOffset);
    RunTranscript({{".bank",
                    "Bank state: 4B\n"
                    "  Kernel ROM:    enabled\n"
                    "  BASIC ROM:     disabled\n"
                    "  CPU bank:      enabled\n"
                    "  Antic bank:    enabled\n"
                    "  Self test ROM: enabled\n" +
                        std::string(banks) +
                        "Cartridge 1 bank: disabled\n"
                        "Cartridge 2 bank: disabled\n"},
                   {".bank 1", "Extraneous argument: 1\n"}});
    // Port B $FD: the kernel and BASIC, no bank in the window.
    pia.WriteByte(1, 0xFD);
    RunTranscript({{".bank",
                    "Bank state: FD\n"
                    "  Kernel ROM:    enabled\n"
                    "  BASIC ROM:     enabled\n"
                    "  CPU bank:      disabled\n"
                    "  Antic bank:    disabled\n"
                    "  Self test ROM: disabled\n"
                    "Antic bank: $000000\n"
                    "CPU bank:   $000000\n"
                    "Cartridge 1 bank: disabled\n"
                    "Cartridge 2 bank: disabled\n"}});
}

TEST_F(DebuggerCmdMachine, AxlonBankAndCartridgeLines) {
    Start("tests/roms/bpprog.rom", {});
    Sim().SetAxlonMemoryMode(3);
    Sim().ColdReset();
    Dbg().Break();
    // Selected after the cold reset, so that the reset has no chance to change it. Banks are 16K
    // apart, so bank 5 starts at 5 * $4000 = $14000, the number expected in brackets.
    Sim().GetMMU()->SetAxlonBank(5);
    const std::string out = RunLine(".bank");
    EXPECT_NE(out.find("CPU bank:   $000000\nAxlon bank: $05 ($14000)\nCartridge 1 bank: disabled\n"
                       "Cartridge 2 bank: disabled\n"),
              std::string::npos)
        << out;
}

// The wide name is the one .pia prints as a heading, here "Port Board:".
const QVDeviceDefinition kPIADevice{"piadev", nullptr, L"Port Board", nullptr, 0};
const QVDeviceDefinition kRapidus{"rapidus", nullptr, L"Rapidus", nullptr, 0};

class FakeDiagnostics final : public IQVDeviceDiagnostics {
public:
    // Neither string ends in a newline, yet the transcript expects one after each: every call to
    // the output makes a line of its own.
    void DumpStatus(QVConsoleOutput& output) override {
        output("Rapidus status line 1");
        output("line 2");
    }
};

TEST_F(DebuggerCmdMachine, DevicePIAsFollowTheMachinesUnderTheirNames) {
    Start("tests/roms/bpprog.rom", {});
    Dbg().Break();
    // Throws away what starting and breaking printed, so that the next TakeOut returns the PIA
    // dump alone.
    TakeOut();
    Sim().GetPIA().DumpState();
    const std::string machinePIA = TakeOut();
    ASSERT_NE(machinePIA.find("Port A control"), std::string::npos);
    RunTranscript({{".pia", machinePIA}, {".pia -x", "Extraneous argument: -x\n"}});

    QVPIAEmulator devicePIA;
    // Gives this PIA a control value that makes its dump differ from the machine's. Without a
    // difference, the test could not tell a command that dumps the machine's PIA twice from a
    // correct one.
    devicePIA.WriteByte(2, 0x3C);
    devicePIA.DumpState();
    const std::string devicePIAText = TakeOut();
    ASSERT_NE(devicePIAText, machinePIA);
    ChipDevice* d = AddDevice(new ChipDevice(&kPIADevice));
    d->mChips[kQVDeviceIID_DevicePIA] = &devicePIA;
    RunTranscript({{".pia", machinePIA + "\nPort Board:\n" + devicePIAText}});
}

TEST_F(DebuggerCmdMachine, RapidusStatusOnlyWhenTheDeviceIsThere) {
    Start("tests/roms/bpprog.rom", {});
    RunTranscript({{".rapidus", "Rapidus is not active.\n"}, {".rapidus on", "Extraneous argument: on\n"}});
    ChipDevice* d = AddDevice(new ChipDevice(&kRapidus));
    // The device is present but offers no diagnostics interface yet, so the command prints
    // nothing, not even the "not active" line.
    RunTranscript({{".rapidus", ""}});
    FakeDiagnostics diag;
    // The map holds pointers to unrelated types, so the cast settles which address is stored: that
    // of the interface a lookup by kTypeID expects.
    d->mChips[IQVDeviceDiagnostics::kTypeID] = static_cast<IQVDeviceDiagnostics*>(&diag);
    RunTranscript({{".rapidus", "Rapidus status line 1\nline 2\n"}});
}

TEST_F(DebuggerCmdMachine, BeamChipsAndResets) {
    Start("tests/roms/bpprog.rom", {});
    ASSERT_TRUE(mpMachine->RunFrames(2));
    // 40 lines and 20 cycles into the frame: the horizontal position differs from the line.
    const QVAnticEmulator& antic = Sim().GetAntic();
    while (antic.GetBeamY() != 40)
        ASSERT_TRUE(mpMachine->RunCycles(1));
    ASSERT_TRUE(mpMachine->RunCycles(20));
    Dbg().Break();
    char beam[64];
    std::snprintf(beam, sizeof beam, "Antic position: %u,40\n", antic.GetBeamX());
    // If both coordinates were 40, a command that swapped them would still pass.
    EXPECT_NE(antic.GetBeamX(), 40u);
    RunTranscript({{".beam", beam}, {".beam 1", "Extraneous argument: 1\n"}});

    // The kernel turned on display list DMA over a normal playfield.
    EXPECT_EQ(RunLine(".antic").rfind("DMACTL = 22  : normal 2-line dlist\n", 0), 0u);
    const std::string afx = RunLine(".afx_highfilt");
    EXPECT_FALSE(afx.empty());
    // .afx_highfilt ignores extra words and prints the same text again, while the others refuse
    // them. The refused .restart and .warmreset must also leave the machine running on as it was.
    const Line lines[] = {
        {".afx_highfilt extra words", afx},
        {".antic x", "Extraneous argument: x\n"},
        {".gtia x", "Extraneous argument: x\n"},
        {".pokey x", "Extraneous argument: x\n"},
        {".restart x", "Extraneous argument: x\n"},
        {".warmreset x", "Extraneous argument: x\n"},
    };
    RunTranscript(lines);
    EXPECT_NE(RunLine(".gtia"), "");
    EXPECT_NE(RunLine(".pokey"), "");

    // A warm reset keeps memory and the time since the cold reset; a cold one clears both.
    const uint8 marker = 0x5A;
    Dbg().WriteMemoryCPU(0x3F00, &marker, 1);
    const uint64 ticks = Sim().TicksSinceColdReset();
    // The count must be well above zero for the later drop to show. It also proves that the
    // refused ".restart x" did not reset the machine.
    ASSERT_GT(ticks, 1000u);
    RunTranscript({{".warmreset", ""}});
    EXPECT_EQ(mpMachine->Peek(0x3F00), 0x5A);
    EXPECT_GE(Sim().TicksSinceColdReset(), ticks);
    RunTranscript({{".restart", ""}});
    EXPECT_EQ(mpMachine->Peek(0x3F00), 0);
    // The count starts again from zero, so it falls below the value noted before both resets.
    EXPECT_LT(Sim().TicksSinceColdReset(), ticks);
}

}  // namespace debuggercmdmachine_test
