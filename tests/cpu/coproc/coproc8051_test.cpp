// The 8051 core: instruction lengths and timings against Intel's MCS-51 instruction table,
// short programs with known results (multiply and divide, BCD addition, table lookups, serial
// transmission and reception), timer 0, interrupt priority levels and the delayed interrupt
// check, resets, port read-modify-write, grants, breakpoints and the debugger's view.
#include <cpu/coproc/coproc8051.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace coproc8051_test {

struct Chip {
    Chip() : rom(65536) {
        cpu.SetProgramROM(rom.data());
        cpu.SetPortWriteHandler([this](uint8 port, uint8 value) { portWrites.push_back({port, value}); });
        cpu.ColdReset();
        portWrites.clear();
    }

    void Load(uint16 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            rom[address++] = b;
    }

    void RunFor(uint32 cycles) {
        cpu.AddCycles(cycles);
        cpu.Run();
    }

    uint8 R(uint32 r) const { return cpu.ReadByte((uint8)((cpu.GetPSW() & 0x18) + r)); }

    QVCoProc8051 cpu;
    std::vector<uint8> rom;
    std::vector<std::pair<uint8, uint8>> portWrites;
};

// ---- instruction table ------------------------------------------------------------------------

struct OpInfo {
    uint8 first;
    uint8 count;
    uint8 stride;
    uint8 bytes;
    uint8 cycles;
    const char* name;
};

// Intel's MCS-51 instruction set summary. 0xA5 is reserved: listed as 1 byte, 1 cycle, the core
// parks on it.
const OpInfo kMCS51[] = {
    {0x00, 1, 1, 1, 1, "NOP"},
    {0x01, 8, 0x20, 2, 2, "AJMP addr11"},
    {0x11, 8, 0x20, 2, 2, "ACALL addr11"},
    {0x02, 1, 1, 3, 2, "LJMP addr16"},
    {0x03, 1, 1, 1, 1, "RR A"},
    {0x04, 1, 1, 1, 1, "INC A"},
    {0x05, 1, 1, 2, 1, "INC direct"},
    {0x06, 2, 1, 1, 1, "INC @Ri"},
    {0x08, 8, 1, 1, 1, "INC Rn"},
    {0x10, 1, 1, 3, 2, "JBC bit,rel"},
    {0x12, 1, 1, 3, 2, "LCALL addr16"},
    {0x13, 1, 1, 1, 1, "RRC A"},
    {0x14, 1, 1, 1, 1, "DEC A"},
    {0x15, 1, 1, 2, 1, "DEC direct"},
    {0x16, 2, 1, 1, 1, "DEC @Ri"},
    {0x18, 8, 1, 1, 1, "DEC Rn"},
    {0x20, 1, 1, 3, 2, "JB bit,rel"},
    {0x22, 1, 1, 1, 2, "RET"},
    {0x23, 1, 1, 1, 1, "RL A"},
    {0x24, 1, 1, 2, 1, "ADD A,#data"},
    {0x25, 1, 1, 2, 1, "ADD A,direct"},
    {0x26, 2, 1, 1, 1, "ADD A,@Ri"},
    {0x28, 8, 1, 1, 1, "ADD A,Rn"},
    {0x30, 1, 1, 3, 2, "JNB bit,rel"},
    {0x32, 1, 1, 1, 2, "RETI"},
    {0x33, 1, 1, 1, 1, "RLC A"},
    {0x34, 1, 1, 2, 1, "ADDC A,#data"},
    {0x35, 1, 1, 2, 1, "ADDC A,direct"},
    {0x36, 2, 1, 1, 1, "ADDC A,@Ri"},
    {0x38, 8, 1, 1, 1, "ADDC A,Rn"},
    {0x40, 1, 1, 2, 2, "JC rel"},
    {0x42, 1, 1, 2, 1, "ORL direct,A"},
    {0x43, 1, 1, 3, 2, "ORL direct,#data"},
    {0x44, 1, 1, 2, 1, "ORL A,#data"},
    {0x45, 1, 1, 2, 1, "ORL A,direct"},
    {0x46, 2, 1, 1, 1, "ORL A,@Ri"},
    {0x48, 8, 1, 1, 1, "ORL A,Rn"},
    {0x50, 1, 1, 2, 2, "JNC rel"},
    {0x52, 1, 1, 2, 1, "ANL direct,A"},
    {0x53, 1, 1, 3, 2, "ANL direct,#data"},
    {0x54, 1, 1, 2, 1, "ANL A,#data"},
    {0x55, 1, 1, 2, 1, "ANL A,direct"},
    {0x56, 2, 1, 1, 1, "ANL A,@Ri"},
    {0x58, 8, 1, 1, 1, "ANL A,Rn"},
    {0x60, 1, 1, 2, 2, "JZ rel"},
    {0x62, 1, 1, 2, 1, "XRL direct,A"},
    {0x63, 1, 1, 3, 2, "XRL direct,#data"},
    {0x64, 1, 1, 2, 1, "XRL A,#data"},
    {0x65, 1, 1, 2, 1, "XRL A,direct"},
    {0x66, 2, 1, 1, 1, "XRL A,@Ri"},
    {0x68, 8, 1, 1, 1, "XRL A,Rn"},
    {0x70, 1, 1, 2, 2, "JNZ rel"},
    {0x72, 1, 1, 2, 2, "ORL C,bit"},
    {0x73, 1, 1, 1, 2, "JMP @A+DPTR"},
    {0x74, 1, 1, 2, 1, "MOV A,#data"},
    {0x75, 1, 1, 3, 2, "MOV direct,#data"},
    {0x76, 2, 1, 2, 1, "MOV @Ri,#data"},
    {0x78, 8, 1, 2, 1, "MOV Rn,#data"},
    {0x80, 1, 1, 2, 2, "SJMP rel"},
    {0x82, 1, 1, 2, 2, "ANL C,bit"},
    {0x83, 1, 1, 1, 2, "MOVC A,@A+PC"},
    {0x84, 1, 1, 1, 4, "DIV AB"},
    {0x85, 1, 1, 3, 2, "MOV direct,direct"},
    {0x86, 2, 1, 2, 2, "MOV direct,@Ri"},
    {0x88, 8, 1, 2, 2, "MOV direct,Rn"},
    {0x90, 1, 1, 3, 2, "MOV DPTR,#data16"},
    {0x92, 1, 1, 2, 2, "MOV bit,C"},
    {0x93, 1, 1, 1, 2, "MOVC A,@A+DPTR"},
    {0x94, 1, 1, 2, 1, "SUBB A,#data"},
    {0x95, 1, 1, 2, 1, "SUBB A,direct"},
    {0x96, 2, 1, 1, 1, "SUBB A,@Ri"},
    {0x98, 8, 1, 1, 1, "SUBB A,Rn"},
    {0xA0, 1, 1, 2, 2, "ORL C,/bit"},
    {0xA2, 1, 1, 2, 1, "MOV C,bit"},
    {0xA3, 1, 1, 1, 2, "INC DPTR"},
    {0xA4, 1, 1, 1, 4, "MUL AB"},
    {0xA5, 1, 1, 1, 1, "reserved"},
    {0xA6, 2, 1, 2, 2, "MOV @Ri,direct"},
    {0xA8, 8, 1, 2, 2, "MOV Rn,direct"},
    {0xB0, 1, 1, 2, 2, "ANL C,/bit"},
    {0xB2, 1, 1, 2, 1, "CPL bit"},
    {0xB3, 1, 1, 1, 1, "CPL C"},
    {0xB4, 1, 1, 3, 2, "CJNE A,#data,rel"},
    {0xB5, 1, 1, 3, 2, "CJNE A,direct,rel"},
    {0xB6, 2, 1, 3, 2, "CJNE @Ri,#data,rel"},
    {0xB8, 8, 1, 3, 2, "CJNE Rn,#data,rel"},
    {0xC0, 1, 1, 2, 2, "PUSH direct"},
    {0xC2, 1, 1, 2, 1, "CLR bit"},
    {0xC3, 1, 1, 1, 1, "CLR C"},
    {0xC4, 1, 1, 1, 1, "SWAP A"},
    {0xC5, 1, 1, 2, 1, "XCH A,direct"},
    {0xC6, 2, 1, 1, 1, "XCH A,@Ri"},
    {0xC8, 8, 1, 1, 1, "XCH A,Rn"},
    {0xD0, 1, 1, 2, 2, "POP direct"},
    {0xD2, 1, 1, 2, 1, "SETB bit"},
    {0xD3, 1, 1, 1, 1, "SETB C"},
    {0xD4, 1, 1, 1, 1, "DA A"},
    {0xD5, 1, 1, 3, 2, "DJNZ direct,rel"},
    {0xD6, 2, 1, 1, 1, "XCHD A,@Ri"},
    {0xD8, 8, 1, 2, 2, "DJNZ Rn,rel"},
    {0xE0, 1, 1, 1, 2, "MOVX A,@DPTR"},
    {0xE2, 2, 1, 1, 2, "MOVX A,@Ri"},
    {0xE4, 1, 1, 1, 1, "CLR A"},
    {0xE5, 1, 1, 2, 1, "MOV A,direct"},
    {0xE6, 2, 1, 1, 1, "MOV A,@Ri"},
    {0xE8, 8, 1, 1, 1, "MOV A,Rn"},
    {0xF0, 1, 1, 1, 2, "MOVX @DPTR,A"},
    {0xF2, 2, 1, 1, 2, "MOVX @Ri,A"},
    {0xF4, 1, 1, 1, 1, "CPL A"},
    {0xF5, 1, 1, 2, 1, "MOV direct,A"},
    {0xF6, 2, 1, 1, 1, "MOV @Ri,A"},
    {0xF8, 8, 1, 1, 1, "MOV Rn,A"},
};

struct Expected {
    uint8 bytes = 0;
    uint8 cycles = 0;
    const char* name = nullptr;
};

std::vector<Expected> ExpectedTable() {
    std::vector<Expected> t(256);
    for (const OpInfo& op : kMCS51)
        for (uint32 k = 0; k < op.count; ++k) {
            Expected& e = t[op.first + k * op.stride];
            EXPECT_EQ(e.name, nullptr) << "opcode listed twice: " << op.name;
            e = {op.bytes, op.cycles, op.name};
        }
    return t;
}

TEST(CoProc8051, InstructionTableMatchesIntelListing) {
    const std::vector<Expected> t = ExpectedTable();
    for (uint32 op = 0; op < 256; ++op) {
        ASSERT_NE(t[op].name, nullptr) << "opcode " << op << " missing from the listing";
        EXPECT_EQ(QVCoProc8051::kInsnBytes[op], t[op].bytes) << t[op].name << " $" << std::hex << op;
        EXPECT_EQ(QVCoProc8051::kInsnCycles[op], t[op].cycles) << t[op].name << " $" << std::hex << op;
    }
    // The entries that once differed from the manual.
    EXPECT_EQ(QVCoProc8051::kInsnBytes[0x33], 1);   // RLC A
    EXPECT_EQ(QVCoProc8051::kInsnBytes[0x35], 2);   // ADDC A,direct
    EXPECT_EQ(QVCoProc8051::kInsnCycles[0x84], 4);  // DIV AB
}

// Every defined opcode, run alone with exactly its cycles granted, takes them all and moves PC
// by its length; one cycle fewer runs nothing. Operand bytes are 0, so relative jumps land on
// the next instruction whether taken or not.
TEST(CoProc8051, EveryOpcodeTakesItsCyclesAndLength) {
    const std::vector<Expected> t = ExpectedTable();
    for (uint32 op = 0; op < 256; ++op) {
        if (op == 0xA5)
            continue;
        Chip c;
        c.Load(0x0000, {0x02, 0x01, 0x10});  // LJMP $0110
        c.rom[0x0110] = (uint8)op;
        c.RunFor(2);

        c.RunFor(t[op].cycles - 1);
        EXPECT_EQ(c.cpu.GetPC(), 0x0110) << t[op].name;
        c.RunFor(1);
        EXPECT_EQ(c.cpu.GetTick(), 2u + t[op].cycles) << t[op].name;
        EXPECT_EQ(c.cpu.GetCyclesLeft(), 0) << t[op].name;
        const uint32 low = op & 0x1F;
        const bool transfersControl =
            low == 0x01 || low == 0x11 || op == 0x02 || op == 0x12 || op == 0x22 || op == 0x32 || op == 0x73;
        if (!transfersControl) {
            EXPECT_EQ(c.cpu.GetPC(), 0x0110 + t[op].bytes) << t[op].name;
        }
    }
}

TEST(CoProc8051, ReservedOpcodeParksTheCore) {
    Chip c;
    c.Load(0, {0x00, 0xA5, 0x00});
    c.RunFor(50);
    EXPECT_EQ(c.cpu.GetPC(), 1);
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 0);
    c.RunFor(50);
    EXPECT_EQ(c.cpu.GetPC(), 1);
}

// ---- programs ---------------------------------------------------------------------------------

// MUL AB, then a byte split into decimal digits with DIV AB, then a division by zero. The run
// takes 38 cycles, of which the three divisions take four each.
TEST(CoProc8051, MultiplyAndDivide) {
    Chip c;
    c.Load(0, {
                  0x74, 0xC8,        // MOV A,#200
                  0x75, 0xF0, 0x7B,  // MOV B,#123
                  0xA4,              // MUL AB
                  0xF8,              // MOV R0,A
                  0xA9, 0xF0,        // MOV R1,B
                  0xAA, 0xD0,        // MOV R2,PSW
                  0x74, 0xFB,        // MOV A,#251
                  0x75, 0xF0, 0x64,  // MOV B,#100
                  0x84,              // DIV AB
                  0xFB,              // MOV R3,A
                  0xE5, 0xF0,        // MOV A,B
                  0x75, 0xF0, 0x0A,  // MOV B,#10
                  0x84,              // DIV AB
                  0xFC,              // MOV R4,A
                  0xAD, 0xF0,        // MOV R5,B
                  0x75, 0xF0, 0x00,  // MOV B,#0
                  0x84,              // DIV AB
                  0xAE, 0xD0,        // MOV R6,PSW
                  0x80, 0xFE,        // SJMP $
              });
    c.RunFor(37);
    EXPECT_NE(c.cpu.GetPC(), 0x21);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetPC(), 0x21);
    EXPECT_EQ(c.R(1) * 256 + c.R(0), 200 * 123);
    EXPECT_EQ(c.R(2) & 0x84, 0x04);  // OV set, C clear
    EXPECT_EQ(c.R(3), 2);
    EXPECT_EQ(c.R(4), 5);
    EXPECT_EQ(c.R(5), 1);
    EXPECT_EQ(c.R(6) & 0x84, 0x04);  // division by zero
}

// Packed BCD addition with ADDC and DA A; each adjustment step may set C, none clears it.
TEST(CoProc8051, DecimalAdjust) {
    struct Case {
        uint8 a, b;
        bool carryIn;
        uint8 result;
        bool carryOut;
    };
    const Case cases[] = {
        {0x38, 0x45, false, 0x83, false}, {0x99, 0x99, false, 0x98, true}, {0x99, 0x01, false, 0x00, true},
        {0x50, 0x50, false, 0x00, true},  {0x19, 0x28, false, 0x47, false}, {0x99, 0x00, true, 0x00, true},
        {0x58, 0x46, true, 0x05, true},   {0x09, 0x01, false, 0x10, false},
    };
    for (const Case& k : cases) {
        Chip c;
        // CLR C; [SETB C]; MOV A,#a; ADDC A,#b; DA A; MOV R0,A; MOV R1,PSW; SJMP $
        c.Load(0, {0xC3, (uint8)(k.carryIn ? 0xD3 : 0x00), 0x74, k.a, 0x34, k.b, 0xD4, 0xF8, 0xA9, 0xD0, 0x80,
                   0xFE});
        c.RunFor(20);
        EXPECT_EQ(c.R(0), k.result) << std::hex << (int)k.a << "+" << (int)k.b;
        EXPECT_EQ((c.R(1) & 0x80) != 0, k.carryOut) << std::hex << (int)k.a << "+" << (int)k.b;
    }
}

// Look-ups through MOVC (both forms) and a jump table through JMP @A+DPTR.
TEST(CoProc8051, TableLookups) {
    Chip c;
    c.Load(0, {
                  0x90, 0x01, 0x00,  // MOV DPTR,#$0100
                  0x74, 0x03,        // MOV A,#3
                  0x93,              // MOVC A,@A+DPTR
                  0xF8,              // MOV R0,A
                  0x74, 0x20,        // MOV A,#$20
                  0x83,              // MOVC A,@A+PC  ($0A + $20)
                  0xF9,              // MOV R1,A
                  0x90, 0x02, 0x00,  // MOV DPTR,#$0200
                  0x74, 0x04,        // MOV A,#4
                  0x73,              // JMP @A+DPTR
              });
    c.Load(0x0103, {0x3C});
    c.Load(0x002A, {0xA7});
    c.Load(0x0204, {0x7A, 0x77, 0x80, 0xFE});  // MOV R2,#$77; SJMP $
    c.RunFor(30);
    EXPECT_EQ(c.R(0), 0x3C);
    EXPECT_EQ(c.R(1), 0xA7);
    EXPECT_EQ(c.R(2), 0x77);
    EXPECT_EQ(c.cpu.GetPC(), 0x0206);
}

// ---- serial port and interrupts -----------------------------------------------------------

// An interrupt-driven serial routine: it stores a received byte and counts finished
// transmissions, clearing RI and TI, which withdraws the request.
TEST(CoProc8051, SerialTransmitAndReceive) {
    Chip c;
    std::vector<uint8> sent;
    c.cpu.SetSerialXmitHandler([&](uint8 v) { sent.push_back(v); });
    c.Load(0x0000, {0x02, 0x00, 0x40});  // LJMP $0040
    c.Load(0x0023, {
                       0x30, 0x98, 0x05,  // JNB RI,+5
                       0xC2, 0x98,        // CLR RI
                       0x85, 0x99, 0x30,  // MOV $30,SBUF
                       0x30, 0x99, 0x03,  // JNB TI,+3
                       0xC2, 0x99,        // CLR TI
                       0x0F,              // INC R7
                       0x32,              // RETI
                   });
    c.Load(0x0040, {
                       0x75, 0xA8, 0x90,  // MOV IE,#$90 (EA, ES)
                       0x75, 0x99, 0x41,  // MOV SBUF,#'A'
                       0x80, 0xFE,        // SJMP $
                   });
    c.RunFor(20);
    EXPECT_EQ(sent, std::vector<uint8>{0x41});
    EXPECT_EQ(c.R(7), 0);

    c.cpu.SendSerialByteDone();
    c.RunFor(20);
    EXPECT_EQ(c.R(7), 1);
    EXPECT_EQ(c.cpu.GetSCON() & 3, 0);
    EXPECT_EQ(c.cpu.GetInterruptRequests(), 0);

    c.cpu.ReceiveSerialByte(0x5A);
    c.RunFor(20);
    EXPECT_EQ(c.cpu.ReadByte(0x30), 0x5A);
    EXPECT_EQ(c.R(7), 1);
    EXPECT_EQ(c.cpu.GetSP(), 7);
    EXPECT_EQ(c.cpu.GetPC(), 0x0046);
}

// SETB EA writes IE: the instruction after it runs before the waiting request is served.
TEST(CoProc8051, EnablingInterruptsTakesEffectOneInstructionLater) {
    Chip c;
    c.Load(0, {
                  0x75, 0xA8, 0x10,  // MOV IE,#$10 (ES only)
                  0x00,              // NOP
                  0xD2, 0xAF,        // SETB EA
                  0x0F,              // INC R7
                  0x0F,              // INC R7
                  0x80, 0xFE,        // SJMP $
              });
    c.Load(0x0023, {0x80, 0xFE});
    c.RunFor(3);
    c.cpu.SendSerialByteDone();  // no check while EA is clear
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetPC(), 6);
    c.RunFor(10);
    EXPECT_EQ(c.R(7), 1);
    EXPECT_EQ(c.cpu.GetPC(), 0x0023);
    EXPECT_EQ(c.cpu.GetSP(), 9);
    EXPECT_EQ(c.cpu.ReadByte(8), 0x07);  // returns to the second INC
    EXPECT_EQ(c.cpu.ReadByte(9), 0x00);
}

// RETI lets one more instruction run, then serves a request that still stands: here TI, which
// the routine leaves set, so the main loop gets one instruction between entries.
TEST(CoProc8051, RetiServesAStandingRequestAfterOneInstruction) {
    Chip c;
    std::vector<QVCPUHistoryEntry> ring(QVCoProc8051::kHistoryLength);
    c.Load(0, {0x75, 0xA8, 0x90, 0x0E, 0x80, 0xFD});  // MOV IE,#$90; loop: INC R6; SJMP loop
    c.Load(0x0023, {0x0F, 0x32});                     // INC R7; RETI
    c.RunFor(10);
    c.cpu.SetHistoryBuffer(ring.data());
    c.cpu.SendSerialByteDone();
    c.RunFor(40);
    std::vector<uint32> pcs;
    for (uint32 i = 0; i < 10; ++i)
        pcs.push_back(ring[i].mPC | (ring[i].mFlags ? 0x10000 : 0));
    const uint32 kIrq = 0x10000;
    EXPECT_EQ(pcs, (std::vector<uint32>{kIrq | 0x23, 0x24, 0x04, kIrq | 0x23, 0x24, 0x03, kIrq | 0x23, 0x24, 0x04,
                                        kIrq | 0x23}));
    EXPECT_EQ(c.cpu.GetSP(), 9);
}

// AssertIrq asks for a check of the standing requests; NegateIrq withdraws a check not yet made.
TEST(CoProc8051, AssertIrqAndNegateIrqRequestAndWithdrawTheCheck) {
    Chip c;
    c.Load(0, {0x75, 0xA8, 0x90, 0x80, 0xFE});  // MOV IE,#$90; SJMP $
    c.Load(0x0023, {0x0F, 0x80, 0xFE});         // INC R7; SJMP $
    c.RunFor(10);
    c.cpu.SendSerialByteDone();
    c.cpu.NegateIrq();
    c.RunFor(10);
    EXPECT_EQ(c.R(7), 0);
    c.cpu.AssertIrq();
    c.RunFor(10);
    EXPECT_EQ(c.R(7), 1);
}

// Interrupt routines against the two in-service flags. Main: MOV IP,#ip; MOV IE,#$90; SJMP $;
// the serial routine at $0023; RI (and TI) raised once the main loop runs.
TEST(CoProc8051, InterruptPriorityLevelsInService) {
    struct Case {
        const char* mName;
        uint8 mIP;
        bool mbTI;
        std::vector<uint8> mRoutine;
        uint8 mR6, mR7, mSP, mInService;
    };
    const Case cases[] = {
        // Toggling ES inside the routine asks for a check, but the routine's own level is in
        // service: one entry, and the stack is back where it was.
        {"CLR ES / SETB ES in the routine", 0x00, false,
         {0xC2, 0xAC, 0xD2, 0xAC, 0x00, 0x0F, 0xC2, 0x98, 0x32},  // CLR ES; SETB ES; NOP; INC R7; CLR RI; RETI
         0, 1, 7, 0},
        // RI and TI both set: the routine serves one per entry and RETI brings it back for the other.
        {"RI and TI one per entry", 0x00, true,
         // JNB RI,tx; CLR RI; INC R6; RETI; tx: CLR TI; INC R7; RETI
         {0x30, 0x98, 0x04, 0xC2, 0x98, 0x0E, 0x32, 0xC2, 0x99, 0x0F, 0x32},
         1, 1, 7, 0},
        // A low-priority routine raises the serial source's priority: the request, still standing,
        // interrupts the routine; the nested entry at the high level is not interrupted again.
        {"high interrupts low", 0x00, false,
         {0x0F, 0x75, 0xB8, 0x10, 0x00, 0x00, 0x80, 0xFE},  // INC R7; MOV IP,#$10; NOP; NOP; SJMP $
         0, 2, 11, 3},
        // The reverse: a high-priority routine lowers the priority; the low-priority request
        // waits.
        {"low does not interrupt high", 0x10, false,
         {0x0F, 0x75, 0xB8, 0x00, 0x00, 0x00, 0x80, 0xFE},  // INC R7; MOV IP,#0; NOP; NOP; SJMP $
         0, 1, 9, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mName);
        Chip c;
        c.Load(0, {0x75, 0xB8, k.mIP, 0x75, 0xA8, 0x90, 0x80, 0xFE});
        for (size_t i = 0; i < k.mRoutine.size(); ++i)
            c.rom[0x23 + i] = k.mRoutine[i];
        c.RunFor(10);
        c.cpu.ReceiveSerialByte(0x55);
        if (k.mbTI)
            c.cpu.SendSerialByteDone();
        c.RunFor(200);
        EXPECT_EQ(c.R(6), k.mR6);
        EXPECT_EQ(c.R(7), k.mR7);
        EXPECT_EQ(c.cpu.GetSP(), k.mSP);
        EXPECT_EQ(c.cpu.GetInterruptsInService(), k.mInService);
    }
}

// Interrupt entry is a two-cycle LCALL: it waits for a grant that holds both cycles, and the
// routine's first history record is stamped after them.
TEST(CoProc8051, InterruptEntryTakesTwoCycles) {
    Chip c;
    std::vector<QVCPUHistoryEntry> ring(QVCoProc8051::kHistoryLength);
    c.cpu.SetHistoryBuffer(ring.data());
    c.Load(0, {0x75, 0xA8, 0x90, 0x00, 0x80, 0xFE});  // MOV IE,#$90 (ticks 0-1); NOP (2); SJMP $
    c.Load(0x0023, {0x0F, 0x80, 0xFE});               // INC R7; SJMP $
    c.cpu.SendSerialByteDone();
    c.RunFor(4);
    EXPECT_EQ(c.cpu.GetPC(), 4);
    EXPECT_EQ(c.cpu.GetCarriedCycles(), 1u);
    EXPECT_EQ(c.cpu.GetNextInsnCycles(), 2u);
    EXPECT_EQ(c.cpu.GetSP(), 7);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetPC(), 0x23);
    EXPECT_EQ(c.cpu.GetSP(), 9);
    EXPECT_EQ(c.cpu.GetTick(), 5u);
    c.RunFor(1);
    ASSERT_EQ(c.cpu.GetHistoryCounter(), 3u);
    EXPECT_EQ(ring[2].mPC, 0x23);
    EXPECT_EQ(ring[2].mCycle, 5u);
    EXPECT_EQ(ring[2].mFlags, QVCPUHistoryEntry::kFlagIRQ);
    EXPECT_EQ(ring[1].mCycle, 2u);
}

// A byte received while RI is set is lost (SBUF keeps the one RI announces) and raises nothing
// new; clearing RI alone keeps the request while TI stands, clearing both withdraws it, and
// setting TI from the firmware raises it again.
TEST(CoProc8051, SerialFlagsAndTheRequest) {
    Chip c;
    // MOV A,SBUF; CLR RI; CLR TI; SETB TI; SJMP $
    c.Load(0, {0xE5, 0x99, 0xC2, 0x98, 0xC2, 0x99, 0xD2, 0x99, 0x80, 0xFE});
    c.cpu.SendSerialByteDone();
    c.cpu.ReceiveSerialByte(1);
    c.cpu.ReceiveSerialByte(2);
    EXPECT_EQ(c.cpu.GetSCON() & 3, 3);
    EXPECT_EQ(c.cpu.GetInterruptRequests(), 0x10);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetA(), 1);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetSCON() & 3, 2);
    EXPECT_EQ(c.cpu.GetInterruptRequests(), 0x10);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetSCON() & 3, 0);
    EXPECT_EQ(c.cpu.GetInterruptRequests(), 0);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetSCON() & 3, 2);
    EXPECT_EQ(c.cpu.GetInterruptRequests(), 0x10);
}

// ---- timer 0 ----------------------------------------------------------------------------------

// TH0:TL0 counts machine cycles from SETB TR0; TF0 reads 1 after 8,192 of them; clearing TF0
// lets the count run on.
TEST(CoProc8051, Timer0CountsAndOverflows) {
    Chip c;
    c.Load(0, {
                  0xD2, 0x8C,        // SETB TR0 (at tick 1)
                  0xE5, 0x8A,        // MOV A,TL0
                  0xF8,              // MOV R0,A
                  0xE5, 0x8A,        // MOV A,TL0
                  0xF9,              // MOV R1,A
                  0x30, 0x8D, 0xFD,  // JNB TF0,$
                  0xE5, 0x8C,        // MOV A,TH0
                  0xFA,              // MOV R2,A
                  0xE5, 0x8A,        // MOV A,TL0
                  0xFB,              // MOV R3,A
                  0xC2, 0x8D,        // CLR TF0
                  0xE5, 0x88,        // MOV A,TCON
                  0xFC,              // MOV R4,A
                  0x80, 0xFE,        // SJMP $
              });
    c.RunFor(8192);
    EXPECT_EQ(c.R(0), 1);
    EXPECT_EQ(c.R(1), 3);
    EXPECT_EQ(c.cpu.GetPC(), 0x08);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetPC(), 0x0B);  // the poll at tick 8,193 saw TF0
    c.RunFor(20);
    EXPECT_EQ(c.R(2), 0);
    EXPECT_EQ(c.R(3), 3);
    EXPECT_EQ(c.R(4), 0x10);
}

// Writing TH0 and TL0 while the timer runs restarts the count from the written value.
TEST(CoProc8051, Timer0Reload) {
    Chip c;
    c.Load(0, {
                  0xD2, 0x8C,        // SETB TR0
                  0x75, 0x8C, 0xFF,  // MOV TH0,#$FF (at tick 3)
                  0x75, 0x8A, 0x1E,  // MOV TL0,#$1E (at tick 5)
                  0xE5, 0x88,        // MOV A,TCON (at tick 6)
                  0xF8,              // MOV R0,A
                  0xE5, 0x88,        // MOV A,TCON (at tick 8)
                  0xF9,              // MOV R1,A
                  0x80, 0xFE,
              });
    c.RunFor(20);
    EXPECT_EQ(c.R(0), 0x10);  // count $1FFF at tick 6
    EXPECT_EQ(c.R(1), 0x30);  // wrapped at tick 7
}

// ---- memory, ports and flags --------------------------------------------------------------

// MOVX through DPTR passes all 16 bits, MOVX through R0/R1 takes the high byte from the P2 latch;
// indirect addresses from $80 up and the stack beyond $7F reach no SFR.
TEST(CoProc8051, ExternalRamIndirectLimitsAndStack) {
    Chip c;
    std::vector<std::pair<uint16, uint8>> writes;
    c.cpu.SetXRAMWriteHandler([&](uint16 a, uint8 v) { writes.push_back({a, v}); });
    c.cpu.SetXRAMReadHandler([](uint16 a) { return (uint8)((a >> 8) ^ a); });
    c.Load(0, {
                  0x90, 0x12, 0x34,  // MOV DPTR,#$1234
                  0x74, 0x56,        // MOV A,#$56
                  0xF0,              // MOVX @DPTR,A
                  0xE0,              // MOVX A,@DPTR
                  0xFA,              // MOV R2,A
                  0x78, 0x90,        // MOV R0,#$90
                  0x76, 0x12,        // MOV @R0,#$12
                  0xE6,              // MOV A,@R0
                  0xFB,              // MOV R3,A
                  0xE2,              // MOVX A,@R0 (P2 is $FF after reset)
                  0xFC,              // MOV R4,A
                  0x75, 0xA0, 0x12,  // MOV P2,#$12
                  0xE2,              // MOVX A,@R0
                  0xFD,              // MOV R5,A
                  0xF2,              // MOVX @R0,A
                  0x63, 0xA0, 0x03,  // XRL P2,#$03 (the latch: $11)
                  0xE5, 0xA0,        // MOV A,P2
                  0xFE,              // MOV R6,A
                  0x75, 0x81, 0x7F,  // MOV SP,#$7F
                  0xC0, 0xE0,        // PUSH ACC
                  0xD0, 0xF0,        // POP B
                  0x80, 0xFE,
              });
    c.RunFor(40);
    EXPECT_EQ(writes, (std::vector<std::pair<uint16, uint8>>{{0x1234, 0x56}, {0x1290, 0x82}}));
    EXPECT_EQ(c.R(2), 0x26);
    EXPECT_EQ(c.R(3), 0);
    EXPECT_EQ(c.cpu.GetP1(), 0xFF);
    EXPECT_TRUE(c.portWrites.empty());
    EXPECT_EQ(c.R(4), 0x6F);
    EXPECT_EQ(c.R(5), 0x82);
    EXPECT_EQ(c.R(6), 0x11);
    EXPECT_EQ(c.cpu.GetP2(), 0x11);
    EXPECT_EQ(c.cpu.GetB(), 0);
    EXPECT_EQ(c.cpu.GetSP(), 0x7F);
}

// Bit writes, ORL and CPL on a port modify the latch; MOV reads the pins. Here the pins of the
// low nibble of P1 are held low from outside.
TEST(CoProc8051, PortReadModifyWriteUsesTheLatch) {
    Chip c;
    c.cpu.SetPortReadHandler([](uint8 port, uint8 latch) { return (uint8)(port == 1 ? latch & 0xF0 : latch); });
    c.Load(0, {
                  0xD2, 0x97,        // SETB P1.7
                  0xC2, 0x90,        // CLR P1.0
                  0xE5, 0x90,        // MOV A,P1
                  0xF8,              // MOV R0,A
                  0x85, 0x90, 0x30,  // MOV $30,P1
                  0x43, 0x90, 0x01,  // ORL P1,#1
                  0xB2, 0x94,        // CPL P1.4
                  0x80, 0xFE,
              });
    c.RunFor(20);
    EXPECT_EQ(c.portWrites, (std::vector<std::pair<uint8, uint8>>{{1, 0xFE}, {1, 0xFF}, {1, 0xEF}}));
    EXPECT_EQ(c.R(0), 0xF0);
    EXPECT_EQ(c.cpu.ReadByte(0x30), 0xF0);
}

TEST(CoProc8051, ParityFlagFollowsA) {
    Chip c;
    // MOV A,#7; MOV C,P; MOV $20.0,C; MOV A,#3; MOV C,P; MOV $20.1,C; SJMP $
    c.Load(0, {0x74, 0x07, 0xA2, 0xD0, 0x92, 0x00, 0x74, 0x03, 0xA2, 0xD0, 0x92, 0x01, 0x80, 0xFE});
    c.cpu.WriteByte(0x20, 0x02);
    c.RunFor(20);
    EXPECT_EQ(c.cpu.ReadByte(0x20), 0x01);
}

// After reset SP is 7 (the first push lands at 8); RLC A is one byte, ADDC A,direct two, DIV AB
// four cycles.
TEST(CoProc8051, ResetStateAndEncodings) {
    Chip c;
    EXPECT_EQ(c.cpu.GetSP(), 7);
    c.cpu.WriteByte(0x20, 0x10);
    c.Load(0, {
                  0x74, 0x81,        // MOV A,#$81
                  0x33,              // RLC A: $02, C = 1
                  0x35, 0x20,        // ADDC A,$20: $13
                  0x75, 0xF0, 0x04,  // MOV B,#4
                  0x84,              // DIV AB: 4 remainder 3
                  0xC0, 0xE0,        // PUSH ACC
              });
    c.RunFor(10);
    EXPECT_EQ(c.cpu.GetPC(), 9);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetPC(), 11);
    EXPECT_EQ(c.cpu.ReadByte(8), 4);
    EXPECT_EQ(c.cpu.GetB(), 3);
    EXPECT_EQ(c.cpu.GetSP(), 8);

    c.portWrites.clear();
    c.cpu.WarmReset();
    EXPECT_EQ(c.cpu.GetSP(), 7);
    EXPECT_EQ(c.cpu.GetPC(), 0);
    EXPECT_EQ(c.cpu.GetA(), 0);
    EXPECT_EQ(c.cpu.GetB(), 0);
    EXPECT_EQ(c.cpu.ReadByte(8), 4);  // internal RAM survives
    EXPECT_EQ(c.portWrites, (std::vector<std::pair<uint8, uint8>>{{0, 0xFF}, {1, 0xFF}}));
    EXPECT_EQ(c.cpu.GetNextInsnCycles(), 4u);
}

// The reset clears what the MCS-51 reset table lists; a serial request standing, with its check
// pending, before the reset is not taken after it, not even once the firmware enables the
// interrupt again. SBUF keeps its byte.
TEST(CoProc8051, ResetForgetsPendingInterrupts) {
    Chip c;
    c.Load(0, {
                  0x75, 0xB8, 0x10,  // MOV IP,#$10
                  0x75, 0xA8, 0x90,  // MOV IE,#$90
                  0x90, 0x12, 0x34,  // MOV DPTR,#$1234
                  0x75, 0xF0, 0x77,  // MOV B,#$77
                  0x75, 0xA0, 0x00,  // MOV P2,#0
                  0x74, 0x99,        // MOV A,#$99
                  0x80, 0xFE,        // SJMP $ (at $11)
              });
    c.Load(0x0023, {0x0F, 0x80, 0xFE});  // INC R7; SJMP $
    c.RunFor(13);
    ASSERT_EQ(c.cpu.GetPC(), 0x11);
    c.cpu.ReceiveSerialByte(0x42);
    c.cpu.SendSerialByteDone();
    c.cpu.WarmReset();
    EXPECT_EQ(c.cpu.GetA(), 0);
    EXPECT_EQ(c.cpu.GetB(), 0);
    EXPECT_EQ(c.cpu.GetDPTR(), 0);
    EXPECT_EQ(c.cpu.GetIE(), 0);
    EXPECT_EQ(c.cpu.GetIP(), 0);
    EXPECT_EQ(c.cpu.GetSCON(), 0);
    EXPECT_EQ(c.cpu.GetP2(), 0xFF);
    EXPECT_EQ(c.cpu.GetInterruptRequests(), 0);
    c.RunFor(40);
    EXPECT_EQ(c.R(7), 0);
    EXPECT_EQ(c.cpu.GetPC(), 0x11);
    EXPECT_EQ(c.cpu.GetSP(), 7);
    c.Load(0x11, {0xE5, 0x99, 0x80, 0xFE});  // MOV A,SBUF; SJMP $
    c.cpu.WarmReset();
    c.RunFor(40);
    EXPECT_EQ(c.cpu.GetA(), 0x42);
}

// Register banks follow PSW bits 3-4; ACALL pushes and RET pops within the 2 KB block.
TEST(CoProc8051, RegisterBanksAndCalls) {
    Chip c;
    c.Load(0x0000, {
                       0x75, 0xD0, 0x10,  // MOV PSW,#$10 (bank 2)
                       0x78, 0x5A,        // MOV R0,#$5A
                       0x71, 0x20,        // ACALL $0320
                       0x80, 0xFE,
                   });
    c.Load(0x0320, {0xC2, 0xD4, 0x79, 0xA5, 0x22});  // CLR RS1; MOV R1,#$A5; RET
    c.RunFor(20);
    EXPECT_EQ(c.cpu.ReadByte(16), 0x5A);
    EXPECT_EQ(c.cpu.ReadByte(1), 0xA5);
    EXPECT_EQ(c.cpu.GetPC(), 0x0007);
    EXPECT_EQ(c.cpu.GetSP(), 7);
}

// ---- grants, breakpoints, history and the debugger --------------------------------------------

TEST(CoProc8051, InstructionNeverStraddlesTwoGrants) {
    Chip c;
    c.Load(0, {0x00, 0x02, 0x12, 0x34});  // NOP; LJMP $1234
    c.RunFor(2);
    EXPECT_EQ(c.cpu.GetPC(), 1);
    EXPECT_EQ(c.cpu.GetCarriedCycles(), 1u);
    EXPECT_EQ(c.cpu.GetNextInsnCycles(), 2u);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetPC(), 0x1234);
    EXPECT_EQ(c.cpu.GetTick(), 3u);
}

class Breakpoints : public IQVCPUBreakpointHandler {
public:
    bool CheckBreakpoint(uint32 pc) override {
        hits.push_back(pc);
        return stop;
    }
    std::vector<uint32> hits;
    bool stop = true;
};

// A stop right after SETB EA does not use up the delay: the instruction at the breakpoint
// still runs before the interrupt when resumed.
TEST(CoProc8051, BreakpointKeepsTheInterruptDelay) {
    Chip c;
    c.Load(0, {0x75, 0xA8, 0x10, 0x00, 0xD2, 0xAF, 0x0F, 0x0F, 0x80, 0xFE});
    c.Load(0x0023, {0x80, 0xFE});
    auto map = std::make_unique<bool[]>(65536);
    map[6] = true;
    Breakpoints bp;
    c.cpu.SetBreakpointMap(map.get(), &bp);
    c.RunFor(3);
    c.cpu.SendSerialByteDone();
    c.RunFor(10);
    EXPECT_EQ(c.cpu.GetPC(), 6);
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 9);
    c.cpu.Run();
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 9);
    bp.stop = false;
    c.cpu.Run();
    EXPECT_EQ(bp.hits, (std::vector<uint32>{6, 6, 6}));
    EXPECT_EQ(c.R(7), 1);
    EXPECT_EQ(c.cpu.GetPC(), 0x0023);
}

TEST(CoProc8051, HistoryRecordsRegisters) {
    Chip c;
    std::vector<QVCPUHistoryEntry> ring(QVCoProc8051::kHistoryLength);
    c.cpu.SetHistoryBuffer(ring.data());
    c.Load(0, {
                  0x90, 0xBE, 0xEF,  // MOV DPTR,#$BEEF
                  0x7A, 0x22,        // MOV R2,#$22
                  0x7B, 0x33,        // MOV R3,#$33
                  0x74, 0x44,        // MOV A,#$44
                  0xB4, 0x44, 0x00,  // CJNE A,#$44,+0
              });
    c.RunFor(7);
    ASSERT_EQ(c.cpu.GetHistoryCounter(), 5u);
    const QVCPUHistoryEntry& e = ring[4];
    EXPECT_EQ(e.mCycle, 5u);
    EXPECT_EQ(e.mEA, QVCPUHistoryEntry::kNoEffectiveAddress);
    EXPECT_EQ(e.mPC, 9);
    EXPECT_EQ(e.mA, 0x44);
    EXPECT_EQ(e.mS, 7);
    EXPECT_EQ(e.mX, 0xFF);
    EXPECT_EQ(e.mY, 0xFF);
    EXPECT_EQ(e.mFlags, 0);
    EXPECT_EQ(e.mOpcode[0], 0xB4);
    EXPECT_EQ(e.mOpcode[1], 0x44);
    EXPECT_EQ(e.mOpcode[2], 0x00);
    EXPECT_EQ(e.mExt[2], 0x22);
    EXPECT_EQ(e.mExt[3], 0x33);
    EXPECT_EQ(e.mD, 0xBEEF);
}

TEST(CoProc8051, ExecStateRoundTrip) {
    Chip c;
    QVCPUExecState s;
    c.cpu.GetExecState(s);
    EXPECT_EQ(s.m8048_P1, 0xFF);
    EXPECT_EQ(s.m8048_P2, 0xFF);
    EXPECT_TRUE(s.mbAtInsnStep);
    s.mPC = 0x4000;
    s.mA = 0x21;
    s.mP = 0x18;  // bank 3
    s.m8048_Regs[1][0] = 0x99;
    c.cpu.SetExecState(s);
    c.Load(0x4000, {0xF8});  // MOV R0,A
    c.RunFor(1);
    EXPECT_EQ(c.cpu.ReadByte(24), 0x21);
    EXPECT_EQ(c.cpu.ReadByte(16), 0x99);
    QVCPUExecState t;
    c.cpu.GetExecState(t);
    EXPECT_EQ(t.mPC, 0x4001);
    EXPECT_EQ(t.mP, 0x18);
}

}  // namespace coproc8051_test
