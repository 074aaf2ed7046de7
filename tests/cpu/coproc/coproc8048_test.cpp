// The 8048 core: instruction lengths and timings against Intel's MCS-48 instruction table,
// short programs with known results (multiply, BCD addition, table lookups, bank switching),
// the timer/counter and its prescaler, interrupts, grants and breakpoints, the callbacks and
// the debugger's view.
#include <cpu/coproc/coproc8048.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace coproc8048_test {

// A chip with 4 KB of program memory (two banks) and every callback recorded.
struct Chip {
    Chip() {
        cpu.SetProgramBanks(rom, rom + 2048);
        cpu.SetPortWriteHandler([this](uint8 port, uint8 value) { portWrites.push_back({port, value}); });
        cpu.ColdReset();
        portWrites.clear();
    }

    // Address bit 11 selects the bank.
    void Load(uint16 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            rom[address++ & 0xFFF] = b;
    }

    void RunFor(uint32 cycles) {
        cpu.AddCycles(cycles);
        cpu.Run();
    }

    uint8 R(uint32 r) const { return cpu.ReadByte((uint8)(((cpu.GetPSW() & 0x10) ? 24 : 0) + r)); }

    void JumpTo(uint16 pc) {
        QVCPUExecState s;
        cpu.GetExecState(s);
        s.mPC = pc;
        cpu.SetExecState(s);
    }

    QVCoProc8048 cpu;
    uint8 rom[4096] = {};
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

// Intel's MCS-48 instruction set summary. The opcodes the family leaves undefined are listed as
// 1 byte, 1 cycle: the core parks on them.
const OpInfo kMCS48[] = {
    {0x00, 1, 1, 1, 1, "NOP"},          {0x01, 1, 1, 1, 1, "HALT (runs as NOP)"},
    {0x02, 1, 1, 1, 2, "OUTL BUS,A"},   {0x03, 1, 1, 2, 2, "ADD A,#data"},
    {0x04, 8, 0x20, 2, 2, "JMP addr"},  {0x05, 1, 1, 1, 1, "EN I"},
    {0x07, 1, 1, 1, 1, "DEC A"},        {0x08, 1, 1, 1, 2, "INS A,BUS"},
    {0x09, 2, 1, 1, 2, "IN A,Pp"},      {0x0C, 4, 1, 1, 2, "MOVD A,Pp"},
    {0x10, 2, 1, 1, 1, "INC @Ri"},      {0x12, 8, 0x20, 2, 2, "JBb addr"},
    {0x13, 1, 1, 2, 2, "ADDC A,#data"}, {0x14, 8, 0x20, 2, 2, "CALL addr"},
    {0x15, 1, 1, 1, 1, "DIS I"},        {0x16, 1, 1, 2, 2, "JTF addr"},
    {0x17, 1, 1, 1, 1, "INC A"},        {0x18, 8, 1, 1, 1, "INC Rr"},
    {0x20, 2, 1, 1, 1, "XCH A,@Ri"},    {0x23, 1, 1, 2, 2, "MOV A,#data"},
    {0x25, 1, 1, 1, 1, "EN TCNTI"},     {0x26, 1, 1, 2, 2, "JNT0 addr"},
    {0x27, 1, 1, 1, 1, "CLR A"},        {0x28, 8, 1, 1, 1, "XCH A,Rr"},
    {0x30, 2, 1, 1, 1, "XCHD A,@Ri"},   {0x35, 1, 1, 1, 1, "DIS TCNTI"},
    {0x36, 1, 1, 2, 2, "JT0 addr"},     {0x37, 1, 1, 1, 1, "CPL A"},
    {0x39, 2, 1, 1, 2, "OUTL Pp,A"},    {0x3C, 4, 1, 1, 2, "MOVD Pp,A"},
    {0x40, 2, 1, 1, 1, "ORL A,@Ri"},    {0x42, 1, 1, 1, 1, "MOV A,T"},
    {0x43, 1, 1, 2, 2, "ORL A,#data"},  {0x45, 1, 1, 1, 1, "STRT CNT"},
    {0x46, 1, 1, 2, 2, "JNT1 addr"},    {0x47, 1, 1, 1, 1, "SWAP A"},
    {0x48, 8, 1, 1, 1, "ORL A,Rr"},     {0x50, 2, 1, 1, 1, "ANL A,@Ri"},
    {0x53, 1, 1, 2, 2, "ANL A,#data"},  {0x55, 1, 1, 1, 1, "STRT T"},
    {0x56, 1, 1, 2, 2, "JT1 addr"},     {0x57, 1, 1, 1, 1, "DA A"},
    {0x58, 8, 1, 1, 1, "ANL A,Rr"},     {0x60, 2, 1, 1, 1, "ADD A,@Ri"},
    {0x62, 1, 1, 1, 1, "MOV T,A"},      {0x65, 1, 1, 1, 1, "STOP TCNT"},
    {0x67, 1, 1, 1, 1, "RRC A"},        {0x68, 8, 1, 1, 1, "ADD A,Rr"},
    {0x70, 2, 1, 1, 1, "ADDC A,@Ri"},   {0x75, 1, 1, 1, 1, "ENT0 CLK"},
    {0x76, 1, 1, 2, 2, "JF1 addr"},     {0x77, 1, 1, 1, 1, "RR A"},
    {0x78, 8, 1, 1, 1, "ADDC A,Rr"},    {0x80, 2, 1, 1, 2, "MOVX A,@Ri"},
    {0x83, 1, 1, 1, 2, "RET"},          {0x85, 1, 1, 1, 1, "CLR F0"},
    {0x86, 1, 1, 2, 2, "JNI addr"},     {0x88, 1, 1, 2, 2, "ORL BUS,#data"},
    {0x89, 2, 1, 2, 2, "ORL Pp,#data"}, {0x8C, 4, 1, 1, 2, "ORLD Pp,A"},
    {0x90, 2, 1, 1, 2, "MOVX @Ri,A"},   {0x93, 1, 1, 1, 2, "RETR"},
    {0x95, 1, 1, 1, 1, "CPL F0"},       {0x96, 1, 1, 2, 2, "JNZ addr"},
    {0x97, 1, 1, 1, 1, "CLR C"},        {0x98, 1, 1, 2, 2, "ANL BUS,#data"},
    {0x99, 2, 1, 2, 2, "ANL Pp,#data"}, {0x9C, 4, 1, 1, 2, "ANLD Pp,A"},
    {0xA0, 2, 1, 1, 1, "MOV @Ri,A"},    {0xA3, 1, 1, 1, 2, "MOVP A,@A"},
    {0xA5, 1, 1, 1, 1, "CLR F1"},       {0xA7, 1, 1, 1, 1, "CPL C"},
    {0xA8, 8, 1, 1, 1, "MOV Rr,A"},     {0xB0, 2, 1, 2, 2, "MOV @Ri,#data"},
    {0xB3, 1, 1, 1, 2, "JMPP @A"},      {0xB5, 1, 1, 1, 1, "CPL F1"},
    {0xB6, 1, 1, 2, 2, "JF0 addr"},     {0xB8, 8, 1, 2, 2, "MOV Rr,#data"},
    {0xC5, 1, 1, 1, 1, "SEL RB0"},      {0xC6, 1, 1, 2, 2, "JZ addr"},
    {0xC7, 1, 1, 1, 1, "MOV A,PSW"},    {0xC8, 8, 1, 1, 1, "DEC Rr"},
    {0xD0, 2, 1, 1, 1, "XRL A,@Ri"},    {0xD3, 1, 1, 2, 2, "XRL A,#data"},
    {0xD5, 1, 1, 1, 1, "SEL RB1"},      {0xD7, 1, 1, 1, 1, "MOV PSW,A"},
    {0xD8, 8, 1, 1, 1, "XRL A,Rr"},     {0xE3, 1, 1, 1, 2, "MOVP3 A,@A"},
    {0xE5, 1, 1, 1, 1, "SEL MB0"},      {0xE6, 1, 1, 2, 2, "JNC addr"},
    {0xE7, 1, 1, 1, 1, "RL A"},         {0xE8, 8, 1, 2, 2, "DJNZ Rr,addr"},
    {0xF0, 2, 1, 1, 1, "MOV A,@Ri"},    {0xF5, 1, 1, 1, 1, "SEL MB1"},
    {0xF6, 1, 1, 2, 2, "JC addr"},      {0xF7, 1, 1, 1, 1, "RLC A"},
    {0xF8, 8, 1, 1, 1, "MOV A,Rr"},
};

const uint8 kUndefined[] = {0x06, 0x0B, 0x22, 0x33, 0x38, 0x3B, 0x63, 0x66, 0x73, 0x82, 0x87, 0x8B, 0x9B,
                            0xA2, 0xA6, 0xB7, 0xC0, 0xC1, 0xC2, 0xC3, 0xD6, 0xE0, 0xE1, 0xE2, 0xF3};

struct Expected {
    uint8 bytes = 0;
    uint8 cycles = 0;
    const char* name = nullptr;
};

std::vector<Expected> ExpectedTable() {
    std::vector<Expected> t(256);
    for (const OpInfo& op : kMCS48)
        for (uint32 k = 0; k < op.count; ++k) {
            Expected& e = t[op.first + k * op.stride];
            EXPECT_EQ(e.name, nullptr) << "opcode listed twice: " << op.name;
            e = {op.bytes, op.cycles, op.name};
        }
    for (uint8 op : kUndefined) {
        EXPECT_EQ(t[op].name, nullptr);
        t[op] = {1, 1, "undefined"};
    }
    return t;
}

bool IsUndefined(uint32 op) {
    for (uint8 u : kUndefined)
        if (u == op)
            return true;
    return false;
}

TEST(CoProc8048, InstructionTableMatchesIntelListing) {
    const std::vector<Expected> t = ExpectedTable();
    for (uint32 op = 0; op < 256; ++op) {
        ASSERT_NE(t[op].name, nullptr) << "opcode " << op << " missing from the listing";
        EXPECT_EQ(QVCoProc8048::kInsnBytes[op], t[op].bytes) << t[op].name << " $" << std::hex << op;
        EXPECT_EQ(QVCoProc8048::kInsnCycles[op], t[op].cycles) << t[op].name << " $" << std::hex << op;
    }
    // The timings that once differed from the manual.
    EXPECT_EQ(QVCoProc8048::kInsnCycles[0xA0], 1);  // MOV @R0,A
    EXPECT_EQ(QVCoProc8048::kInsnCycles[0xA1], 1);  // MOV @R1,A
}

// Every defined opcode, run alone with exactly its cycles granted, takes them all and moves PC
// by its length; one cycle fewer runs nothing and carries the cycles over. The operand equals
// the address after the instruction, so conditional jumps land there taken or not.
TEST(CoProc8048, EveryOpcodeTakesItsCyclesAndLength) {
    const std::vector<Expected> t = ExpectedTable();
    for (uint32 op = 0; op < 256; ++op) {
        if (IsUndefined(op))
            continue;
        Chip c;
        c.Load(0x010, {(uint8)op, (uint8)(0x10 + t[op].bytes)});
        c.JumpTo(0x010);

        c.RunFor(t[op].cycles - 1);
        EXPECT_EQ(c.cpu.GetPC(), 0x010) << t[op].name;
        EXPECT_EQ(c.cpu.GetCarriedCycles(), t[op].cycles - 1u) << t[op].name;

        const uint32 before = c.cpu.GetTick() - c.cpu.GetCarriedCycles();
        c.RunFor(1);
        EXPECT_EQ(c.cpu.GetTick() - before, t[op].cycles) << t[op].name;
        const bool transfersControl = (op & 0x1F) == 0x04 || (op & 0x1F) == 0x14 || op == 0x83 || op == 0x93 ||
                                      op == 0xB3;
        if (!transfersControl) {
            EXPECT_EQ(c.cpu.GetPC(), 0x010 + t[op].bytes) << t[op].name;
        }
    }
}

TEST(CoProc8048, UndefinedOpcodeParksTheCore) {
    Chip c;
    c.Load(0, {0x00, 0x00, 0x06, 0x00});
    c.RunFor(100);
    EXPECT_EQ(c.cpu.GetPC(), 2);
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 0);
    c.RunFor(100);
    EXPECT_EQ(c.cpu.GetPC(), 2);
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 0);
}

// ---- programs ---------------------------------------------------------------------------------

// Shift-and-add multiply of R2 by R3 into R5:R3, called from a main program that then loops.
// The cycle count is 80 plus the number of one bits in the multiplier.
TEST(CoProc8048, MultiplyRoutine) {
    for (auto [a, b] : {std::pair<uint8, uint8>{13, 11}, {255, 255}, {200, 3}, {0, 77}, {128, 128}}) {
        Chip c;
        c.Load(0x000, {0xBA, a, 0xBB, b, 0x14, 0x10, 0x04, 0x06});  // MOV R2,#a; MOV R3,#b; CALL mul; JMP $
        c.Load(0x010, {
                          0x97,        // CLR C
                          0x27,        // CLR A
                          0xBC, 0x08,  // MOV R4,#8
                          0x2B,        // XCH A,R3
                          0x67,        // RRC A
                          0x2B,        // XCH A,R3
                          0xE6, 0x1A,  // loop: JNC noadd
                          0x6A,        // ADD A,R2
                          0x67,        // noadd: RRC A
                          0x2B,        // XCH A,R3
                          0x67,        // RRC A
                          0x2B,        // XCH A,R3
                          0xEC, 0x17,  // DJNZ R4,loop
                          0xAD,        // MOV R5,A
                          0x83,        // RET
                      });
        int ones = 0;
        for (uint32 v = b; v; v >>= 1)
            ones += v & 1;
        c.RunFor(80 + ones);
        EXPECT_EQ(c.cpu.GetPC(), 0x006) << (int)a << "*" << (int)b;
        EXPECT_EQ(c.R(5) * 256 + c.R(3), a * b) << (int)a << "*" << (int)b;
        EXPECT_EQ(c.cpu.GetPSW() & 7, 0);
    }
}

// Packed BCD addition with ADDC and DA A. A carry out of the binary addition stays set through
// DA A (99 + 99 = 198).
TEST(CoProc8048, DecimalAdjust) {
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
        // CLR C; [CPL C]; MOV A,#a; ADDC A,#b; DA A; MOV R0,A; MOV A,PSW; MOV R1,A; JMP $
        c.Load(0, {0x97, (uint8)(k.carryIn ? 0xA7 : 0x00), 0x23, k.a, 0x13, k.b, 0x57, 0xA8, 0xC7, 0xA9, 0x04,
                   0x0A});
        c.RunFor(20);
        EXPECT_EQ(c.R(0), k.result) << std::hex << (int)k.a << "+" << (int)k.b;
        EXPECT_EQ((c.R(1) & 0x80) != 0, k.carryOut) << std::hex << (int)k.a << "+" << (int)k.b;
    }
}

// MOVP reads the current page of the current bank, MOVP3 page 3 of bank 0, JMPP jumps through a
// table in the current page.
TEST(CoProc8048, TableLookups) {
    Chip c;
    c.Load(0x000, {0x24, 0x00});  // JMP $100
    c.Load(0x100, {
                      0x23, 0xF2,  // MOV A,#$F2
                      0xA3,        // MOVP A,@A
                      0xA8,        // MOV R0,A
                      0x23, 0x05,  // MOV A,#5
                      0xE3,        // MOVP3 A,@A
                      0xA9,        // MOV R1,A
                      0x23, 0xE0,  // MOV A,#$E0
                      0xB3,        // JMPP @A
                  });
    c.Load(0x1F2, {0x5C});
    c.Load(0x0F2, {0x77});  // page 0 at the same offset: must not be read
    c.Load(0x305, {0xC3});
    c.Load(0x1E0, {0x40});
    c.Load(0x140, {0x23, 0x77, 0xAA, 0x24, 0x43});  // MOV A,#$77; MOV R2,A; JMP $143
    c.RunFor(40);
    EXPECT_EQ(c.R(0), 0x5C);
    EXPECT_EQ(c.R(1), 0xC3);
    EXPECT_EQ(c.R(2), 0x77);
    EXPECT_EQ(c.cpu.GetPC(), 0x143);
}

// SEL MB1 takes effect at the next CALL; RET returns to bank 0; MOVP reads the bank it runs in.
TEST(CoProc8048, ProgramBanks) {
    Chip c;
    // SEL MB1; CALL 0 (bank 1); SEL MB0; MOV R0,A; JMP $
    c.Load(0x000, {0xF5, 0x14, 0x00, 0xE5, 0xA8, 0x04, 0x05});
    c.Load(0x800, {0x23, 0xF0, 0xA3, 0x83});  // MOV A,#$F0; MOVP A,@A; RET
    c.Load(0x8F0, {0x5A});
    c.Load(0x0F0, {0xA5});
    c.RunFor(30);
    EXPECT_EQ(c.R(0), 0x5A);
    EXPECT_EQ(c.cpu.GetPC(), 0x005);
}

// Register bank 1 lies at RAM 24-31; an interrupt routine's SEL RB1 is undone by RETR.
TEST(CoProc8048, RegisterBanksAndRetr) {
    Chip c;
    c.Load(0x000, {0x04, 0x10});
    c.Load(0x003, {0xD5, 0xB8, 0x11, 0x93});  // SEL RB1; MOV R0,#$11; RETR
    // MOV R0,#$22; EN I; MOV R1,#$33; JMP $
    c.Load(0x010, {0xB8, 0x22, 0x05, 0xB9, 0x33, 0x04, 0x15});
    c.RunFor(6);
    c.cpu.AssertIrq();
    c.RunFor(3);  // into the routine, RETR not yet run
    c.cpu.NegateIrq();
    c.RunFor(10);
    EXPECT_EQ(c.cpu.ReadByte(0), 0x22);
    EXPECT_EQ(c.cpu.ReadByte(24), 0x11);
    EXPECT_EQ(c.cpu.ReadByte(1), 0x33);  // back in bank 0 after RETR
    EXPECT_EQ(c.cpu.GetPSW(), 0x08);
}

// ---- stack, ports and callbacks -------------------------------------------------------------

TEST(CoProc8048, CallWrapsTheStackPointer) {
    Chip c;
    // MOV A,#$0F; MOV PSW,A (SP = 7); CALL $020; ... $020: RET
    c.Load(0x000, {0x23, 0x0F, 0xD7, 0x14, 0x20, 0x04, 0x05});
    c.Load(0x020, {0x83});
    c.RunFor(5);
    EXPECT_EQ(c.cpu.GetPC(), 0x020);
    EXPECT_EQ(c.cpu.GetPSW() & 7, 0);
    EXPECT_EQ(c.cpu.ReadByte(22), 0x05);  // entry 7 holds the return address
    c.RunFor(2);
    EXPECT_EQ(c.cpu.GetPC(), 0x005);
    EXPECT_EQ(c.cpu.GetPSW() & 7, 7);
}

TEST(CoProc8048, PortWritesOnlyWhenTheLatchChanges) {
    Chip c;
    // MOV A,#$55; OUTL P1,A; OUTL P1,A; ORL P1,#$55; ANL P1,#$0F; ORL P2,#$FF; IN A,P2; MOV R0,A
    c.Load(0, {0x23, 0x55, 0x39, 0x39, 0x89, 0x55, 0x99, 0x0F, 0x8A, 0xFF, 0x0A, 0xA8, 0x04, 0x0C});
    c.cpu.SetPortReadHandler([](uint8 port, uint8 latch) { return (uint8)(port == 1 ? latch & 0x3C : 0); });
    c.RunFor(20);
    const std::vector<std::pair<uint8, uint8>> expected = {{0, 0x55}, {0, 0x05}};
    EXPECT_EQ(c.portWrites, expected);
    EXPECT_EQ(c.cpu.GetP1(), 0x05);
    EXPECT_EQ(c.R(0), 0x3C);
}

// The bus, the 8243 expander and the T0 clock output are reached through their callbacks.
TEST(CoProc8048, BusExpanderAndClockOutput) {
    Chip c;
    std::vector<uint8> bus;
    std::vector<std::tuple<uint8, uint8, uint8>> expander;
    c.cpu.SetBusWriteHandler([&](uint8 v) { bus.push_back(v); });
    c.cpu.SetBusReadHandler([] { return (uint8)0x42; });
    c.cpu.SetExpanderWriteHandler([&](uint8 port, uint8 op, uint8 v) { expander.push_back({port, op, v}); });
    c.cpu.SetExpanderReadHandler([](uint8 port) { return (uint8)(port == 4 ? 0x3B : 0); });
    c.Load(0, {
                  0x23, 0xA5,  // MOV A,#$A5
                  0x02,        // OUTL BUS,A
                  0x88, 0x0F,  // ORL BUS,#$0F
                  0x98, 0x3C,  // ANL BUS,#$3C
                  0x08,        // INS A,BUS
                  0xA8,        // MOV R0,A
                  0x23, 0x09,  // MOV A,#9
                  0x3D,        // MOVD P5,A
                  0x8E,        // ORLD P6,A
                  0x9F,        // ANLD P7,A
                  0x0C,        // MOVD A,P4
                  0xA9,        // MOV R1,A
                  0x75,        // ENT0 CLK
              });
    EXPECT_FALSE(c.cpu.IsT0ClockEnabled());
    c.RunFor(23);
    EXPECT_EQ(c.cpu.GetPC(), 17);
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 0);
    EXPECT_EQ(bus, (std::vector<uint8>{0xA5, 0xAF, 0x2C}));
    EXPECT_EQ(c.cpu.GetBusLatch(), 0x2C);
    EXPECT_EQ(expander, (std::vector<std::tuple<uint8, uint8, uint8>>{{5, 1, 9}, {6, 2, 9}, {7, 3, 9}}));
    EXPECT_EQ(c.R(0), 0x42);
    EXPECT_EQ(c.R(1), 0x0B);
    EXPECT_TRUE(c.cpu.IsT0ClockEnabled());
    c.cpu.WarmReset();
    EXPECT_FALSE(c.cpu.IsT0ClockEnabled());
}

TEST(CoProc8048, ExternalRamAndTestInputs) {
    Chip c;
    std::vector<std::pair<uint8, uint8>> writes;
    bool t0 = false;
    c.cpu.SetXRAMWriteHandler([&](uint8 a, uint8 v) { writes.push_back({a, v}); });
    c.cpu.SetXRAMReadHandler([](uint8 a) { return (uint8)(a ^ 0xFF); });
    c.cpu.SetT0ReadHandler([&] { return t0; });
    c.cpu.SetT1ReadHandler([] { return true; });
    c.Load(0, {
                  0xB9, 0x81,  // MOV R1,#$81
                  0x23, 0x66,  // MOV A,#$66
                  0x91,        // MOVX @R1,A
                  0x81,        // MOVX A,@R1
                  0xAA,        // MOV R2,A
                  0x36, 0x0D,  // JT0 $0D
                  0x56, 0x10,  // JT1 $10
                  0x04, 0x0B,  // JMP $
                  0xBB, 0x01,  // $0D: MOV R3,#1
                  0x00,
                  0xBC, 0x02,  // $10: MOV R4,#2
                  0x04, 0x12,  // JMP $
              });
    c.RunFor(40);
    EXPECT_EQ(writes, (std::vector<std::pair<uint8, uint8>>{{0x81, 0x66}}));
    EXPECT_EQ(c.R(2), 0x7E);
    EXPECT_EQ(c.R(3), 0);
    EXPECT_EQ(c.R(4), 2);
}

// ---- timer and counter ----------------------------------------------------------------------

// An endless run of NOPs (the program counter wraps inside the bank) with STRT T at 20: the
// prescaler stays in step with absolute time, so T counts at multiples of 32 cycles.
TEST(CoProc8048, TimerPrescalerFollowsAbsoluteTime) {
    Chip c;
    c.Load(20, {0x55});  // STRT T
    c.RunFor(31);
    EXPECT_EQ(c.cpu.GetT(), 0);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetT(), 1);
    c.RunFor(32 * 100);
    EXPECT_EQ(c.cpu.GetT(), 101);
    c.RunFor(8192 - 32 * 101 - 1);
    EXPECT_EQ(c.cpu.GetT(), 255);
    EXPECT_FALSE(c.cpu.GetTimerFlag());
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetT(), 0);

    // Loading T at 41, nine cycles into a prescaler period, does not move the prescaler: T
    // counts on at 64, not 32 cycles after the load.
    Chip d;
    d.Load(0, {0x55});
    d.Load(38, {0x23, 0xF0, 0x62});  // MOV A,#$F0; MOV T,A
    d.RunFor(63);
    EXPECT_EQ(d.cpu.GetT(), 0xF0);
    d.RunFor(1);
    EXPECT_EQ(d.cpu.GetT(), 0xF1);
}

// The timer interrupt counts overflows every 8,192 cycles, taken within one instruction: the
// overflow at 8,192 is seen at the instruction boundary there, the forced CALL takes cycles
// 8,192-8,193 and the routine's INC R7 cycle 8,194.
TEST(CoProc8048, TimerInterruptCount) {
    Chip c;
    c.Load(0x000, {0x04, 0x10});
    c.Load(0x007, {0x1F, 0x93});              // INC R7; RETR
    c.Load(0x010, {0x25, 0x55, 0x04, 0x12});  // EN TCNTI; STRT T (at 3); JMP $
    c.RunFor(8194);
    EXPECT_EQ(c.R(7), 0);
    c.RunFor(1);
    EXPECT_EQ(c.R(7), 1);
    c.RunFor(4 * 8192 - 22);
    EXPECT_EQ(c.R(7), 4);
    c.RunFor(40);
    EXPECT_EQ(c.R(7), 5);
    EXPECT_EQ(c.cpu.GetPSW() & 7, 0);
}

// Several overflows without a look at the timer leave one flag: JTF takes it once.
TEST(CoProc8048, TimerFlagAfterSeveralOverflows) {
    Chip c;
    c.Load(0x000, {0x55, 0x04, 0x01});              // STRT T; JMP $
    c.Load(0x010, {0x16, 0x20, 0xB8, 0xEE, 0x04, 0x14});  // JTF $20; MOV R0,#$EE; JMP $
    c.Load(0x020, {0x16, 0x30, 0xB9, 0x01, 0x04, 0x24});  // JTF $30; MOV R1,#1; JMP $
    c.Load(0x030, {0xB9, 0x02, 0x04, 0x32});              // MOV R1,#2; JMP $
    c.RunFor(3 * 8192 + 101);
    c.JumpTo(0x010);
    c.RunFor(10);
    EXPECT_EQ(c.R(0), 0);
    EXPECT_EQ(c.R(1), 1);
}

// T1 edges count in counter mode; the overflow interrupt is taken at the next instruction.
TEST(CoProc8048, CounterModeAndItsInterrupt) {
    Chip c;
    std::vector<bool> enables;
    c.cpu.SetT1CountEnableHandler([&](bool on) { enables.push_back(on); });
    c.Load(0x000, {0x04, 0x10});
    c.Load(0x007, {0x1F, 0x93});  // INC R7; RETR
    // MOV A,#$FE; MOV T,A; EN TCNTI; STRT CNT; JMP $
    c.Load(0x010, {0x23, 0xFE, 0x62, 0x25, 0x45, 0x04, 0x15});
    c.RunFor(10);
    EXPECT_EQ(enables, std::vector<bool>{true});
    c.RunFor(100);
    EXPECT_EQ(c.cpu.GetT(), 0xFE);  // no time counting in counter mode
    c.cpu.AssertHighToLowT1();
    c.RunFor(4);
    EXPECT_EQ(c.cpu.GetT(), 0xFF);
    EXPECT_EQ(c.R(7), 0);
    c.cpu.AssertHighToLowT1();
    EXPECT_TRUE(c.cpu.GetTimerFlag());
    c.RunFor(2);
    EXPECT_EQ(c.R(7), 1);
    c.cpu.WarmReset();
    EXPECT_EQ(enables, (std::vector<bool>{true, false}));
}

// ---- interrupts -------------------------------------------------------------------------------

// While the line stays asserted RETR re-enters the routine at once; every entry is a forced
// CALL of two cycles. The IRQ mark reaches the history record of the routine's first
// instruction, stamped after the CALL.
TEST(CoProc8048, ExternalInterruptReentersWhileAsserted) {
    Chip c;
    std::vector<QVCPUHistoryEntry> ring(QVCoProc8048::kHistoryLength);
    c.cpu.SetHistoryBuffer(ring.data());
    c.Load(0x000, {0x04, 0x10});
    c.Load(0x003, {0x1E, 0x93});        // INC R6; RETR
    c.Load(0x010, {0x05, 0x04, 0x11});  // EN I; JMP $
    c.RunFor(9);
    EXPECT_EQ(c.R(6), 0);
    c.cpu.AssertIrq();
    c.RunFor(30);  // entries at 9, 14, ... 34 (5 cycles a round), the one at 39 still to come
    EXPECT_EQ(c.R(6), 6);
    EXPECT_EQ(c.cpu.GetPC(), 0x011);
    EXPECT_EQ(c.cpu.GetNextInsnCycles(), 2u);
    c.RunFor(2);
    EXPECT_EQ(c.cpu.GetPC(), 0x003);
    EXPECT_EQ(c.cpu.GetPSW() & 7, 1);
    c.cpu.NegateIrq();
    c.RunFor(30);
    EXPECT_EQ(c.R(6), 7);
    EXPECT_EQ(c.cpu.GetPSW() & 7, 0);

    // Records: JMP, EN I, 3 × JMP $, then INC R6 marked as the first of the routine.
    const QVCPUHistoryEntry& entry = ring[5];
    EXPECT_EQ(entry.mPC, 0x003);
    EXPECT_EQ(entry.mFlags & QVCPUHistoryEntry::kFlagIRQ, QVCPUHistoryEntry::kFlagIRQ);
    EXPECT_EQ(entry.mCycle, 11u);
    EXPECT_EQ(ring[6].mFlags, 0);  // RETR
    EXPECT_EQ(ring[7].mFlags & QVCPUHistoryEntry::kFlagIRQ, QVCPUHistoryEntry::kFlagIRQ);  // re-entry
}

// DIS I masks the input; JNI follows the line itself.
TEST(CoProc8048, DisabledInterruptAndJni) {
    Chip c;
    c.Load(0x003, {0xBF, 0x99, 0x93});  // MOV R7,#$99; RETR
    // JMP $10 ... $10: DIS I; JNI $16; JMP $12; $16: MOV R0,#1; JMP $18
    c.Load(0x000, {0x04, 0x10});
    c.Load(0x010, {0x15, 0x86, 0x16, 0x04, 0x11, 0x00, 0xB8, 0x01, 0x04, 0x18});
    c.RunFor(20);
    EXPECT_EQ(c.R(0), 0);
    c.cpu.AssertIrq();
    c.RunFor(20);
    EXPECT_EQ(c.R(0), 1);
    EXPECT_EQ(c.R(7), 0);
}

// While an interrupt routine runs the chip holds A11 at 0: a JMP or CALL in the routine stays in
// bank 0 though DBF selects bank 1, and RETR returns to the main program in bank 1. The routine
// at $003 jumps or calls into code present in both banks, which stores its bank in R6.
TEST(CoProc8048, InterruptRoutineStaysInBankZero) {
    struct Case {
        const char* mName;
        std::vector<uint8> mRoutine;
    };
    const Case cases[] = {
        {"CALL", {0x34, 0x00, 0x93}},  // CALL $100; RETR
        {"JMP", {0x24, 0x00}},         // JMP $100 (which ends with RETR)
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mName);
        Chip c;
        c.Load(0x000, {0x04, 0x10});
        for (size_t i = 0; i < k.mRoutine.size(); ++i)
            c.rom[3 + i] = k.mRoutine[i];
        c.Load(0x010, {0x05, 0xF5, 0x04, 0x20});  // EN I; SEL MB1; JMP $020 (bank 1)
        c.Load(0x820, {0x1F, 0x04, 0x20});        // INC R7; JMP $020 (bank 1)
        const bool isCall = k.mRoutine[0] == 0x34;
        const uint8 ret = isCall ? 0x83 : 0x93;      // RET or RETR
        c.Load(0x100, {0xBE, 0x00, ret});            // MOV R6,#0
        c.Load(0x900, {0xBE, 0x01, ret});            // MOV R6,#1
        c.RunFor(20);
        ASSERT_EQ(c.cpu.GetPC() & 0x800, 0x800);
        c.cpu.AssertIrq();
        c.RunFor(2 + 2);  // the forced CALL and the JMP or CALL in the routine
        EXPECT_EQ(c.cpu.GetPC(), 0x100);
        c.cpu.NegateIrq();
        c.RunFor(20);
        EXPECT_EQ(c.R(6), 0);
        EXPECT_EQ(c.cpu.GetPC() & 0x800, 0x800);
        EXPECT_EQ(c.cpu.GetPSW() & 7, 0);
    }
}

// Interrupt entry is a forced CALL of two cycles: it waits for a grant that holds both.
TEST(CoProc8048, InterruptEntryTakesTwoCycles) {
    Chip c;
    std::vector<QVCPUHistoryEntry> ring(QVCoProc8048::kHistoryLength);
    c.cpu.SetHistoryBuffer(ring.data());
    c.Load(0x000, {0x04, 0x10});        // JMP $010 (0-1)
    c.Load(0x003, {0x1E, 0x93});        // INC R6; RETR
    c.Load(0x010, {0x05, 0x04, 0x11});  // EN I (2); JMP $
    c.cpu.AssertIrq();
    c.RunFor(4);
    EXPECT_EQ(c.cpu.GetPC(), 0x011);
    EXPECT_EQ(c.cpu.GetCarriedCycles(), 1u);
    EXPECT_EQ(c.cpu.GetNextInsnCycles(), 2u);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetPC(), 0x003);
    EXPECT_EQ(c.cpu.GetTick(), 5u);
    c.cpu.NegateIrq();
    c.RunFor(1);
    ASSERT_EQ(c.cpu.GetHistoryCounter(), 3u);
    EXPECT_EQ(ring[2].mPC, 0x003);
    EXPECT_EQ(ring[2].mCycle, 5u);
    EXPECT_EQ(ring[2].mFlags, QVCPUHistoryEntry::kFlagIRQ);
}

// ---- grants, breakpoints, history and the debugger --------------------------------------------

TEST(CoProc8048, InstructionNeverStraddlesTwoGrants) {
    Chip c;
    c.Load(0, {0x00, 0x03, 0x01});  // NOP; ADD A,#1
    c.RunFor(2);
    EXPECT_EQ(c.cpu.GetPC(), 1);
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 0);
    EXPECT_EQ(c.cpu.GetCarriedCycles(), 1u);
    EXPECT_EQ(c.cpu.GetNextInsnCycles(), 2u);
    EXPECT_EQ(c.cpu.GetA(), 0);
    c.RunFor(1);
    EXPECT_EQ(c.cpu.GetPC(), 3);
    EXPECT_EQ(c.cpu.GetA(), 1);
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

TEST(CoProc8048, BreakpointStopsUntilTheHandlerLetsGo) {
    Chip c;
    auto map = std::make_unique<bool[]>(4096);
    map[0x803] = true;
    Breakpoints bp;
    c.cpu.SetBreakpointMap(map.get(), &bp);
    c.Load(0x000, {0xF5, 0x04, 0x00});  // SEL MB1; JMP $800
    c.RunFor(12);
    EXPECT_EQ(c.cpu.GetPC(), 0x803);
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 6);
    c.cpu.Run();
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 6);
    EXPECT_EQ(bp.hits, (std::vector<uint32>{0x803, 0x803}));
    bp.stop = false;
    c.cpu.Run();
    EXPECT_EQ(c.cpu.GetCyclesLeft(), 0);
    EXPECT_EQ(c.cpu.GetPC(), 0x809);
}

TEST(CoProc8048, HistoryRecordsRegisters) {
    Chip c;
    std::vector<QVCPUHistoryEntry> ring(QVCoProc8048::kHistoryLength);
    c.cpu.SetHistoryBuffer(ring.data());
    c.Load(0, {0x23, 0x12, 0xB8, 0x34, 0xB9, 0x56, 0xD5, 0x00});  // MOV A,#; MOV R0,#; MOV R1,#; SEL RB1
    c.RunFor(8);
    ASSERT_EQ(c.cpu.GetHistoryCounter(), 5u);
    const QVCPUHistoryEntry& e = ring[3];
    EXPECT_EQ(e.mCycle, 6u);
    EXPECT_EQ(e.mUnhaltedCycle, 6u);
    EXPECT_EQ(e.mEA, QVCPUHistoryEntry::kNoEffectiveAddress);
    EXPECT_EQ(e.mPC, 6);
    EXPECT_EQ(e.mA, 0x12);
    EXPECT_EQ(e.mP, 0x08);
    EXPECT_EQ(e.mX, 0xFF);
    EXPECT_EQ(e.mY, 0xFF);
    EXPECT_EQ(e.mS, 7);
    EXPECT_EQ(e.mOpcode[0], 0xD5);
    EXPECT_EQ(e.mOpcode[1], 0x00);
    EXPECT_EQ(e.mExt[0], 0x34);
    EXPECT_EQ(e.mExt[1], 0x56);
    EXPECT_EQ(ring[4].mP, 0x18);
    EXPECT_EQ(ring[4].mExt[0], 0);  // bank 1's R0
    EXPECT_EQ(ring[1].mCycle, 2u);
}

TEST(CoProc8048, ExecStateRoundTrip) {
    Chip c;
    QVCPUExecState s;
    c.cpu.GetExecState(s);
    EXPECT_EQ(s.mPC, 0);
    EXPECT_EQ(s.mP, 0x08);
    EXPECT_EQ(s.m8048_P1, 0xFF);
    EXPECT_TRUE(s.mbAtInsnStep);
    s.mPC = 0x805;
    s.mA = 0x44;
    s.mP = 0x12;  // BS set, SP 2
    s.m8048_Regs[0][3] = 0x33;
    s.m8048_Regs[1][7] = 0x77;
    c.cpu.SetExecState(s);
    EXPECT_EQ(c.cpu.GetPC(), 0x805);
    EXPECT_EQ(c.cpu.GetPSW(), 0x1A);
    EXPECT_EQ(c.cpu.ReadByte(3), 0x33);
    EXPECT_EQ(c.cpu.ReadByte(23), 0x77);
    c.Load(0x805, {0xA8});  // MOV R0,A lands in bank 1
    c.RunFor(1);
    EXPECT_EQ(c.cpu.ReadByte(24), 0x44);
    QVCPUExecState t;
    c.cpu.GetExecState(t);
    EXPECT_EQ(t.mPC, 0x806);
    EXPECT_EQ(t.m8048_Regs[1][7], 0x77);
}

TEST(CoProc8048, WarmResetRestoresPortsAndKeepsRam) {
    Chip c;
    c.Load(0, {0x23, 0x12, 0x39, 0xB8, 0x99, 0xD5});  // MOV A,#$12; OUTL P1,A; MOV R0,#$99; SEL RB1
    c.RunFor(6);
    c.portWrites.clear();
    c.cpu.WarmReset();
    EXPECT_EQ(c.portWrites, (std::vector<std::pair<uint8, uint8>>{{0, 0xFF}, {1, 0xFF}}));
    EXPECT_EQ(c.cpu.GetPC(), 0);
    EXPECT_EQ(c.cpu.GetPSW(), 0x08);
    EXPECT_EQ(c.cpu.GetNextInsnCycles(), 4u);
    EXPECT_EQ(c.cpu.ReadByte(0), 0x99);
    EXPECT_EQ(c.cpu.GetA(), 0x12);
    c.cpu.ColdReset();
    EXPECT_EQ(c.cpu.ReadByte(0), 0);
    EXPECT_EQ(c.cpu.GetA(), 0);
}

}  // namespace coproc8048_test

namespace coproc8048_test {

// Idle time passes without instructions only when nothing could happen in it: a running timer
// keeps its absolute time; an enabled interrupt, the timer interrupt, history, a grant in
// progress and a carried part of an instruction refuse.
TEST(CoProc8048, SkipIdleCyclesOnlyWhenNothingCanHappen) {
    {
        Chip c;
        c.Load(0x000, {0x55, 0x36, 0x01});  // STRT T; JT0 $ (T0 reads 1)
        c.RunFor(3);
        ASSERT_EQ(c.cpu.GetPC(), 1);
        const uint32 tick = c.cpu.GetTick();
        ASSERT_TRUE(c.cpu.SkipIdleCycles(8192 * 2));
        EXPECT_EQ(c.cpu.GetTick(), tick + 8192 * 2);
        EXPECT_EQ(c.cpu.GetPC(), 1);
        // The timer counted through the skipped time as it would have through the loop.
        EXPECT_EQ(c.cpu.GetT(), (uint8)((tick + 8192 * 2 - 1) / 32));
        c.RunFor(1);  // a carried half of JT0
        EXPECT_FALSE(c.cpu.SkipIdleCycles(2));
        c.RunFor(1);
        EXPECT_TRUE(c.cpu.SkipIdleCycles(2));
    }
    const struct {
        std::vector<uint8> program;  // ends in JT0 $ at 2
        bool irq, history, skips;
    } cases[] = {
        {{0x00, 0x00, 0x36, 0x02}, false, false, true},
        {{0x05, 0x00, 0x36, 0x02}, false, false, true},   // EN I, no request
        {{0x05, 0x00, 0x36, 0x02}, true, false, false},   // EN I with the line asserted
        {{0x25, 0x00, 0x36, 0x02}, false, false, false},  // EN TCNTI
        {{0x00, 0x00, 0x36, 0x02}, false, true, false},   // history
    };
    for (const auto& k : cases) {
        Chip c;
        std::vector<QVCPUHistoryEntry> ring(k.history ? QVCoProc8048::kHistoryLength : 0);
        if (k.history)
            c.cpu.SetHistoryBuffer(ring.data());
        for (size_t i = 0; i < k.program.size(); ++i)
            c.rom[i] = k.program[i];
        c.RunFor(2);
        ASSERT_EQ(c.cpu.GetPC(), 2);
        if (k.irq)
            c.cpu.AssertIrq();
        const uint32 tick = c.cpu.GetTick();
        EXPECT_EQ(c.cpu.SkipIdleCycles(100), k.skips) << (int)k.program[0] << k.irq << k.history;
        EXPECT_EQ(c.cpu.GetTick(), tick + (k.skips ? 100 : 0));
    }
}

}  // namespace coproc8048_test
