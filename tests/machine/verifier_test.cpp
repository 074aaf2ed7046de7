/*
 * Tests the CPU verifier in two ways. The first tests run a small kernel ROM on a headless
 * machine, where a program number picks what the code does, and compare the console text, the
 * failure events and a marker byte in memory. The later ones run no frames: they set CPU registers
 * by hand and pass single instructions to VerifyInsn, or call the interrupt and reset hooks
 * directly. Both rest on VerifierMachine, which routes the console into a string for as long as it
 * lives. Many messages are compared whole, so their wording and spacing are part of what is
 * tested.
 */
#include "simtesthelpers.h"

#include <machine/verifier.h>

#include <cpu/cpuconsole.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace verifier_test {

// Bits 0 to 10 set. With this many checks on at once, the exact text comparisons also show that no
// other check speaks up.
constexpr uint32 kAllChecks = 0x7FF;

// A machine running the verifier's test kernel, with the console captured and failure events
// counted.
struct VerifierMachine {
    explicit VerifierMachine(uint8 program = 0) : rom(SimTestRom("verifier")), m(SimTestConfig(rom)) {
        // The lambda holds this object's address, so the destructor has to uninstall it before the
        // string goes away.
        QVConsoleSetOutput([this](const char* text) { out += text; });
        // Picks the kernel's program, and must be written before the first frame runs.
        m.Sim().DebugGlobalWriteByte(0x400000A1, program);
        m.Sim().SetVerifierEnabled(true);
        verifier = m.Sim().GetVerifier();
        EXPECT_EQ(verifier->GetFlags(), 0u);  // nothing is checked until flags are set
        EXPECT_EQ(m.Sim().GetCPU().GetVerifier(), verifier);
        verifier->SetFlags(kAllChecks);
        // Events are counted apart from the text, because a message can print without posting one.
        callback = m.Sim().GetEventManager()->AddEventCallback(kQVSimEvent_VerifierFailure, [this] { ++failures; });
    }
    // The body runs while m is still alive, so the callback can be removed from its event manager.
    // The CPU must also have let go of the verifier once it is disabled.
    ~VerifierMachine() {
        m.Sim().GetEventManager()->RemoveEventCallback(callback);
        m.Sim().SetVerifierEnabled(false);
        EXPECT_EQ(m.Sim().GetCPU().GetVerifier(), nullptr);
        QVConsoleSetOutput({});
    }
    // The address of the first occurrence of the bytes in the kernel ($C000-).
    uint16 Find(std::vector<uint8> bytes) const {
        // The ROM image is mapped from $C000, so a match at offset $0123 gives $C123. A missing
        // sequence fails the test but still returns a value.
        const auto it = std::search(rom.begin(), rom.end(), bytes.begin(), bytes.end());
        EXPECT_NE(it, rom.end());
        return (uint16)(0xC000 + (it - rom.begin()));
    }
    // Pads to four uppercase digits as the verifier's messages do: 0x603 becomes "0603".
    std::string Hex4(uint16 v) const {
        char s[8];
        snprintf(s, sizeof s, "%04X", v);
        return s;
    }
    QVCPUEmulator& CPU() { return m.Sim().GetCPU(); }

    // Must stay declared before m: members are built in declaration order, and m's configuration
    // is made from this image.
    std::vector<uint8> rom;
    QVHeadlessMachine m;
    QVCPUVerifier* verifier = nullptr;
    std::string out;
    int failures = 0;
    uint32 callback = 0;
};

TEST(VerifierPrograms, CleanProgramRaisesNothing) {
    VerifierMachine v(0);
    ASSERT_TRUE(v.m.RunFrames(4));
    // Silence alone could also mean that the program never ran; the 0x5A at $A2 shows that it got
    // through.
    EXPECT_EQ(v.m.Peek(0xA2), 0x5A);
    EXPECT_EQ(v.out, "");
    EXPECT_EQ(v.failures, 0);
}

// Each case sits in its own block so that one machine is destroyed, and its console hook cleared,
// before the next installs its own.
TEST(VerifierPrograms, EachFaultIsReportedExactly) {
    {
        VerifierMachine v(1);
        ASSERT_TRUE(v.m.RunFrames(2));
        // The bytes are LDX #$20 and LDA $FFF0,X; adding 2 steps over the LDX to the load being
        // reported. $FFF0 + $20 = $10010, which wraps to $0010.
        const uint16 pc = v.Find({0xA2, 0x20, 0xBD, 0xF0, 0xFF}) + 2;
        EXPECT_EQ(v.out, "\nVERIFIER: 64K address space wrap detected on abs,X indexing mode.\n"
                         "          PC=" + v.Hex4(pc) + "  X=20  Target=0010\n");
        EXPECT_EQ(v.failures, 1);
    }
    {
        VerifierMachine v(2);
        ASSERT_TRUE(v.m.RunFrames(2));
        EXPECT_EQ(v.out, "\nVERIFIER: Stack underflow during pop/return operation.\n");
        EXPECT_EQ(v.failures, 1);
    }
    {
        VerifierMachine v(3);
        ASSERT_TRUE(v.m.RunFrames(2));
        // STA $D020; the report names the store itself, so no offset is added.
        const uint16 pc = v.Find({0x8D, 0x20, 0xD0});
        EXPECT_EQ(v.out, "\nVERIFIER: Access to non-canonical hardware address detected.\n"
                         "          PC: " + v.Hex4(pc) + "   Fault address: D020\n\n");
        EXPECT_EQ(v.failures, 1);
    }
    {
        VerifierMachine v(4);
        ASSERT_TRUE(v.m.RunFrames(3));
        uint16 done = 0;  // "done: jmp done" in the ROM
        // Looks for a JMP whose little-endian operand is its own address. The interrupt is
        // expected to arrive while the program idles there, which makes it the entry PC of the
        // report.
        for (size_t i = 0; i + 2 < v.rom.size() && !done; ++i)
            if (v.rom[i] == 0x4C && (size_t)(v.rom[i + 1] + 256 * v.rom[i + 2]) == 0xC000 + i)
                done = (uint16)(0xC000 + i);
        // LDA #1, LDX #2, RTI: the RTI is 4 bytes in. The handler changes A and X but leaves Y,
        // hence Y=77 on both lines of the report.
        const uint16 rti = v.Find({0xA9, 0x01, 0xA2, 0x02, 0x40}) + 4;
        const std::string report = "\nVERIFIER: Register mismatch between interrupt handler entry and exit.\n"
                                   "          Entry: PC=" + v.Hex4(done) + "  A=5A X=66 Y=77\n"
                                   "          Exit:  PC=" + v.Hex4(rti) + "  A=01 X=02 Y=77\n";
        ASSERT_GE(v.failures, 1);
        // The first VBI's report; later VBIs report again (and, since the mismatch stops the
        // check before the NMI is marked finished, as recursive NMIs).
        EXPECT_EQ(v.out.substr(0, report.size()), report);
    }
}

TEST(VerifierPrograms, OSCallsFromRAM) {
    {
        VerifierMachine v(5);
        ASSERT_TRUE(v.m.RunFrames(2));
        EXPECT_EQ(v.m.Peek(0xA2), 0x5A);
        EXPECT_EQ(v.out, "\nVERIFIER: Invalid jump into kernel ROM space detected.\n"
                         "          PC: 0603   Fault address: E500\n\n"
                         "\nVERIFIER: OS calling convention violation -- calling into SIO with I flag set (will hang)\n"
                         "          PC: 0607   Fault address: E459\n\n");
        EXPECT_EQ(v.failures, 2);
    }
    {
        // The display-list message prints but posts no event, and the program runs on.
        VerifierMachine v(6);
        ASSERT_TRUE(v.m.RunFrames(2));
        EXPECT_EQ(v.m.Peek(0xA2), 0x5A);
        const std::string load = "\nVERIFIER: Loading over active display list.\n";
        // The display list at $3F00 lies inside the range read, $3C00-3FFF. Four messages are
        // printed, yet only the two about kernel calls are counted as failures.
        EXPECT_EQ(v.out, load + "          PC: $0600   Read range: $3C00-3FFF  DLIST: $3F00\n\n"
                         "\nVERIFIER: Invalid jump into kernel ROM space detected.\n"
                         "          PC: 0603   Fault address: E500\n\n"
                         "\nVERIFIER: OS calling convention violation -- calling into SIO with I flag set (will hang)\n"
                         "          PC: 0607   Fault address: E459\n\n" +
                         load + "          PC: $0607   Read range: $3C00-3FFF  DLIST: $3F00\n\n");
        EXPECT_EQ(v.failures, 2);
    }
}

// ---- single checks, driven through VerifyInsn with a prepared CPU state ------------------------

struct Probe {
    VerifierMachine v;
    explicit Probe(uint32 flags) {
        // Replaces the full set of flags from VerifierMachine, so that a test hears only the
        // checks it names.
        v.verifier->SetFlags(flags);
        v.out.clear();
    }
    // Runs the check of one instruction at pc; the console text.
    std::string Run(uint16 pc, uint8 opcode, uint16 address) {
        // Only the text starts afresh. The failure count and all registers except PC carry over
        // from one call to the next.
        v.out.clear();
        v.CPU().SetPC(pc);
        // The address passed is the final one, with any index already added.
        v.verifier->VerifyInsn(v.CPU(), opcode, address);
        return v.out;
    }
};

TEST(VerifierChecks, IndexWrapAndHardwareMirrors) {
    Probe p(kQVVerifierFlag_64KWrap | kQVVerifierFlag_NonCanonicalHardwareAddress | kQVVerifierFlag_AddressZero);
    p.v.CPU().SetX(0x0F);
    EXPECT_EQ(p.Run(0x2000, 0xBD, 0xFFFF), "");
    p.v.CPU().SetX(0x20);
    EXPECT_NE(p.Run(0x2000, 0xBD, 0x0010), "");
    EXPECT_EQ(p.Run(0x2000, 0xB5, 0x0010), "");  // zp,X is not checked
    p.v.CPU().SetY(0x30);
    EXPECT_EQ(p.Run(0x2000, 0xB1, 0x0020),
              "\nVERIFIER: 64K address space wrap detected on (zp),Y indexing mode.\n"
              "          PC=2000  Y=30  Target=0020\n");
    // A wrap shows as a target lower than the index. With Y=30, target 0030 comes from base 0000
    // and is fine; 002F could only come from FFFF.
    EXPECT_EQ(p.Run(0x2000, 0xB9, 0x0030), "");
    EXPECT_EQ(p.Run(0x2000, 0x99, 0x002F),
              "\nVERIFIER: 64K address space wrap detected on abs,Y indexing mode.\n"
              "          PC=2000  Y=30  Target=002F\n");

    struct Case {
        uint16 address;
        bool reported;
    };
    // Pairs of neighbours pin down where reporting begins: D01F/D020, D21F/D220, D303/D304 and
    // D40F/D410. The samples from pages D1, D5 and D7, and those just outside at CFFF and D800,
    // stay quiet.
    const Case cases[] = {{0xD01F, false}, {0xD020, true}, {0xD0FF, true}, {0xD100, false}, {0xD1FF, false},
                          {0xD21F, false}, {0xD220, true}, {0xD303, false}, {0xD304, true}, {0xD40F, false},
                          {0xD410, true},  {0xD5FF, false}, {0xD7FF, false}, {0xCFFF, false}, {0xD800, false}};
    for (const Case& c : cases)
        for (uint8 op : {0x8C, 0x8D, 0x8E, 0xAC, 0xAD, 0xAE})
            EXPECT_EQ(!p.Run(0x3000, op, c.address).empty(), c.reported) << std::hex << c.address << " " << (int)op;
    // A6 is LDX from zero page, which is what LDX #0 turns into when the # is left out.
    EXPECT_EQ(p.Run(0x3000, 0xA6, 0x0000),
              "\nVERIFIER: Possibly incorrect direct load of absolute address zero instead of immediate zero.\n"
              "          PC: 3000   Fault address: 0000\n\n");
    EXPECT_EQ(p.Run(0x3000, 0xA9, 0x0000), "");  // LDA #0 is not checked
    EXPECT_EQ(p.Run(0x3000, 0xA5, 0x0001), "");
}

TEST(VerifierChecks, StackOnlyInEmulationMode) {
    Probe p(kQVVerifierFlag_StackWrap);
    QVCPUEmulator& cpu = p.v.CPU();
    cpu.SetS(0);
    EXPECT_EQ(p.Run(0x2000, 0x48, 0), "\nVERIFIER: Stack overflow during push/call operation.\n");
    EXPECT_EQ(p.Run(0x2000, 0x5A, 0), "");  // PHY: not a 6502 instruction
    // JSR pushes two bytes, so it needs more room than PHA: S=2 is reported and S=3 is not.
    cpu.SetS(2);
    EXPECT_NE(p.Run(0x2000, 0x20, 0x3000), "");
    cpu.SetS(3);
    EXPECT_EQ(p.Run(0x2000, 0x20, 0x3000), "");
    // Pulls increment S first. From FE, RTS reads FF and then wraps to 00, while PLA needs only
    // FF. RTI pulls three bytes, so it already wraps from FD.
    cpu.SetS(0xFE);
    EXPECT_NE(p.Run(0x2000, 0x60, 0), "");
    EXPECT_EQ(p.Run(0x2000, 0x68, 0), "");
    cpu.SetS(0xFD);
    EXPECT_EQ(p.Run(0x2000, 0x40, 0), "\nVERIFIER: Stack underflow during pop/return operation.\n");

    cpu.SetCPUMode(QVCPUMode::k65C816, 1);
    cpu.SetS(0);
    EXPECT_NE(p.Run(0x2000, 0x48, 0), "");
    EXPECT_NE(p.Run(0x2000, 0x8B, 0), "");
    // A native-mode stack pointer has 16 bits, so a push at $0100 moves on to $00FF instead of
    // wrapping within page one.
    cpu.SetEmulationFlag(false);
    cpu.SetSH(0x01);
    cpu.SetS(0);
    EXPECT_EQ(p.Run(0x2000, 0x48, 0), "");  // native mode: not checked

    // Building z points the console at its own string, so p is not used from here on.
    Probe z(kQVVerifierFlag_StackInZP816);
    QVCPUEmulator& c2 = z.v.CPU();
    c2.SetCPUMode(QVCPUMode::k65C816, 1);
    c2.SetEmulationFlag(false);
    c2.SetK(0x12);
    c2.SetSH(0x00);
    c2.SetS(0x80);
    // VerifyInsn does not execute the TCS; the stack pointer it would have produced, $0080, is set
    // beforehand. K supplies the 12 in PC=12:2000.
    EXPECT_EQ(z.Run(0x2000, 0x1B, 0), "\nVERIFIER: Stack pointer changed to point to page zero.\n"
                                      "          PC=12:2000  S=0080\n");
    c2.SetSH(0x01);
    EXPECT_EQ(z.Run(0x2000, 0x9A, 0), "");
}

TEST(VerifierChecks, KernelEntriesAndTheAllowedList) {
    Probe p(kQVVerifierFlag_UndocumentedKernelEntry);
    EXPECT_EQ(p.Run(0x2000, 0x20, 0xE459), "");
    EXPECT_EQ(p.Run(0x2000, 0x20, 0xE45A), "\nVERIFIER: Invalid jump into kernel ROM space detected.\n"
                                           "          PC: 2000   Fault address: E45A\n\n");
    EXPECT_EQ(p.Run(0xE000, 0x20, 0xE45A), "");  // from inside the ROM
    EXPECT_NE(p.Run(0x2000, 0x4C, 0xC123), "");
    EXPECT_EQ(p.Run(0x2000, 0x6C, 0xC123), "");  // JMP (abs) is not checked

    // One vector serves every call below; the expected sizes hold only if GetAllowedTargets
    // replaces its contents.
    kqfastvector<uint16> targets;
    p.v.verifier->GetAllowedTargets(targets);
    ASSERT_EQ(targets.size(), 54u);
    EXPECT_TRUE(std::is_sorted(targets.begin(), targets.end()));
    p.v.verifier->AddAllowedTarget(0x1E45A);  // 16 bits kept
    // A duplicate, since the line above already added E45A: the list grows from 54 to 55, not 56.
    p.v.verifier->AddAllowedTarget(0xE45A);
    EXPECT_EQ(p.Run(0x2000, 0x20, 0xE45A), "");
    p.v.verifier->GetAllowedTargets(targets);
    EXPECT_EQ(targets.size(), 55u);
    p.v.verifier->RemoveAllowedTarget(0xE459);
    EXPECT_NE(p.Run(0x2000, 0x20, 0xE459), "");
    // Turning the check off and on restores the defaults.
    p.v.verifier->SetFlags(0);
    p.v.verifier->SetFlags(kQVVerifierFlag_UndocumentedKernelEntry);
    p.v.verifier->GetAllowedTargets(targets);
    EXPECT_EQ(targets.size(), 54u);
    // The count of 54 proves little, as adding one and removing one gives the same. That E45A is
    // reported again shows the defaults are back.
    EXPECT_NE(p.Run(0x2000, 0x20, 0xE45A), "");
    p.v.verifier->RemoveAllowedTargets();
    p.v.verifier->GetAllowedTargets(targets);
    EXPECT_TRUE(targets.empty());
    p.v.verifier->ResetAllowedTargets();
    p.v.verifier->GetAllowedTargets(targets);
    EXPECT_EQ(targets.size(), 54u);
}

TEST(VerifierChecks, InterruptsAndDMA) {
    Probe p(kQVVerifierFlag_RecursiveNMI | kQVVerifierFlag_InterruptRegs | kQVVerifierFlag_AbnormalDMA);
    QVCPUEmulator& cpu = p.v.CPU();
    cpu.SetS(0xF0);
    cpu.SetPC(0x2345);
    p.v.verifier->OnNMIEntry();
    EXPECT_EQ(p.v.out, "");
    cpu.SetS(0xE0);
    // The first NMI, entered at S=F0, has seen no RTI yet, so this entry counts as recursive.
    p.v.verifier->OnNMIEntry();
    EXPECT_EQ(p.v.out, "\nVERIFIER: Recursive NMI handler execution detected.\n          PC: 2345\n\n");
    // An RTI far below the first NMI's level does not end it; one within 7 does.
    cpu.SetS(0xE0);
    EXPECT_EQ(p.Run(0x3000, 0x40, 0), "");
    p.v.verifier->OnNMIEntry();
    EXPECT_NE(p.v.out, "");
    // F5 is 5 away from the F0 of the first entry, so this RTI closes it and the next entry is
    // quiet; E0 was 16 away.
    cpu.SetS(0xF5);
    EXPECT_EQ(p.Run(0x3000, 0x40, 0), "");
    p.v.out.clear();
    p.v.verifier->OnNMIEntry();
    EXPECT_EQ(p.v.out, "");

    // A reset forgets the records.
    cpu.SetS(0x80);
    cpu.SetA(1);
    p.v.verifier->OnIRQEntry();
    p.v.verifier->OnReset();
    // Had the IRQ record survived the reset, an RTI at the same S with A changed from 1 to 2 would
    // be a register mismatch.
    cpu.SetA(2);
    EXPECT_EQ(p.Run(0x3000, 0x40, 0), "");

    // Earlier reports in this test have already raised the count, so only the difference is
    // checked.
    const int before = p.v.failures;
    p.v.m.Sim().GetEventManager()->NotifyEvent(kQVSimEvent_AbnormalDMA);
    EXPECT_EQ(p.v.out, "\nVERIFIER: Abnormal playfield DMA detected.\n");
    EXPECT_EQ(p.v.failures, before + 1);
    p.v.verifier->SetFlags(0);
    p.v.out.clear();
    p.v.m.Sim().GetEventManager()->NotifyEvent(kQVSimEvent_AbnormalDMA);
    EXPECT_EQ(p.v.out, "");
}

}  // namespace verifier_test
