// The 65C816: table selection as E, M, X and the direct page change, the direct-page and stack
// rules of emulation mode, 16-bit accesses at page and bank edges, block moves, interrupt
// entries and ABORT, cycle counts, 16-bit decimal arithmetic and the accelerated interpreter.
// Memory is 16 MiB with every access logged by its 24-bit address.
#include "cputestsystem.h"

#include <cpu/cpuheatmap.h>
#include <cpu/cpuhistory.h>
#include <cpu/cpuhookmanager.h>
#include <cpu/cpustates.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace cpu65816_test {

using namespace QV6502States;

constexpr uint8 kFlagC = 0x01;
constexpr uint8 kFlagI = 0x04;
constexpr uint8 kFlagD = 0x08;
constexpr uint8 kFlagX = 0x10;
constexpr uint8 kFlagM = 0x20;
constexpr uint8 kFlagV = 0x40;

// A 65C816 with its program at $0200 of bank 0 (or of the given bank) and S at $01F0.
class Rig {
public:
    explicit Rig(uint32 subCycles = 1) : mSys(true, subCycles), mCPU(mSys.mCPU) {
        mCPU.SetS(0xF0);
    }

    // Native mode with P (M and X among its bits).
    void Native(uint8 p) {
        mCPU.SetEmulationFlag(false);
        mCPU.SetP(p);
    }

    // Loads the code, points PC at it, clears the log and runs one instruction; returns its
    // cycles.
    uint32 Run(uint32 address, std::initializer_list<uint8> code) {
        mSys.Load(address, code);
        mCPU.SetK((uint8)(address >> 16));
        mCPU.SetPC((uint16)address);
        mSys.mMem.mLog.clear();
        return mSys.Step();
    }

    // Runs the next instruction from where the last one ended.
    uint32 Next() {
        mSys.mMem.mLog.clear();
        return mSys.Step();
    }

    const CPU65816TestAccess& LastAccess() const { return mSys.mMem.mLog.back(); }
    uint8 Mem(uint32 address) { return mSys.mMem.At(address); }
    void Poke(uint32 address, std::initializer_list<uint8> bytes) { mSys.Load(address, bytes); }
    uint16 A16() const { return (uint16)((mCPU.GetAH() << 8) | mCPU.GetA()); }
    uint16 X16() const { return (uint16)((mCPU.GetXH() << 8) | mCPU.GetX()); }
    uint16 Y16() const { return (uint16)((mCPU.GetYH() << 8) | mCPU.GetY()); }
    uint16 S16() const { return (uint16)((mCPU.GetSH() << 8) | mCPU.GetS()); }

    std::vector<uint32> Addresses() const {
        std::vector<uint32> v;
        for (const CPU65816TestAccess& a : mSys.mMem.mLog)
            v.push_back(a.address);
        return v;
    }

    CPU65816TestSystem mSys;
    QVCPUEmulator& mCPU;
};
// ---- mode, registers and tables --------------------------------------------------------------

TEST(CPU65816, ModeSubCyclesAndReset) {
    CPU65816TestSystem sys(true, 0);
    QVCPUEmulator& cpu = sys.mCPU;
    EXPECT_EQ(cpu.GetSubCycles(), 1u);
    EXPECT_EQ(cpu.GetInterpreterSelector(), 1u);
    EXPECT_TRUE(cpu.GetEmulationFlag());
    EXPECT_EQ(cpu.GetDecodeMode(), 2);
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 0);

    cpu.SetPC(0x1234);
    cpu.SetCPUMode(QVCPUMode::k65C816, 30);
    EXPECT_EQ(cpu.GetSubCycles(), 24u);
    EXPECT_EQ(cpu.GetInterpreterSelector(), 2u);
    EXPECT_EQ(cpu.GetPC(), 0x1234) << "a change of sub-cycles alone is no reset";

    // A reset in native mode with a direct page: emulation, table 0, SH = 1; A, X, Y survive.
    cpu.SetEmulationFlag(false);
    cpu.SetP(0x00);
    cpu.SetA(0x11);
    cpu.SetX(0x22);
    cpu.SetXH(0x33);
    cpu.SetY(0x44);
    cpu.SetSH(0x05);
    cpu.SetD(0x1234);
    cpu.SetK(0x56);
    cpu.SetB(0x78);
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 6);
    cpu.WarmReset();
    EXPECT_TRUE(cpu.GetEmulationFlag());
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 0);
    EXPECT_EQ(cpu.GetP(), 0x34);
    EXPECT_EQ(cpu.GetSH(), 1);
    EXPECT_EQ(cpu.GetD(), 0);
    EXPECT_EQ(cpu.GetK(), 0);
    EXPECT_EQ(cpu.GetB(), 0);
    EXPECT_EQ(cpu.GetXH(), 0);
    EXPECT_EQ(cpu.GetA(), 0x11);
    EXPECT_EQ(cpu.GetX(), 0x22);
    EXPECT_EQ(cpu.GetY(), 0x44);

    cpu.SetCPUMode(QVCPUMode::k6502, 5);
    EXPECT_EQ(cpu.GetSubCycles(), 1u);
    EXPECT_EQ(cpu.GetInterpreterSelector(), 0u);
    EXPECT_EQ(cpu.GetDecodeMode(), 0);
    cpu.SetD(0x0101);
    cpu.SetK(0x12);
    EXPECT_EQ(cpu.GetD(), 0) << "65C816 registers stay zero in 6502 mode";
    EXPECT_EQ(cpu.GetK(), 0);
    cpu.SetP(0x00);
    EXPECT_EQ(cpu.GetP(), 0x30);
}

TEST(CPU65816, HighByteSetters) {
    Rig t;
    QVCPUEmulator& cpu = t.mCPU;

    // The B accumulator keeps its value with an 8-bit A, in emulation mode too; XBA shows it.
    cpu.SetAH(0x5A);
    cpu.SetA(0x00);
    EXPECT_EQ(cpu.GetAH(), 0x5A);
    EXPECT_EQ(t.Run(0x0200, {0xEB}), 3u);
    EXPECT_EQ(cpu.GetA(), 0x5A);
    EXPECT_EQ(cpu.GetAH(), 0x00);

    cpu.SetSH(0x20);
    EXPECT_EQ(cpu.GetSH(), 1) << "the stack stays in page 1 in emulation mode";

    t.Native(0x00);
    cpu.SetXH(0x12);
    cpu.SetSH(0x20);
    EXPECT_EQ(cpu.GetXH(), 0x12);
    EXPECT_EQ(cpu.GetSH(), 0x20);
    cpu.SetP(kFlagX);
    EXPECT_EQ(cpu.GetXH(), 0) << "setting X clears the index high bytes";
    cpu.SetXH(0x34);
    EXPECT_EQ(cpu.GetXH(), 0);
    cpu.SetP(0x00);
    cpu.SetXH(0x34);
    EXPECT_EQ(cpu.GetXH(), 0x34);
}

// Every change of E, M, X or D's low byte selects its table, whichever instruction or setter
// makes it.
TEST(CPU65816, TableFollowsEMXAndDirectPage) {
    Rig t;
    QVCPUEmulator& cpu = t.mCPU;
    struct Step {
        std::initializer_list<uint8> code;
        uint8 table;
    };
    const Step steps[] = {
        {{0x18}, 0},              // CLC
        {{0xFB}, 4},              // XCE: native, M = X = 1
        {{0xC2, 0x30}, 1},        // REP #$30
        {{0xA9, 0x01, 0x00}, 1},  // LDA #$0001
        {{0x5B}, 6},              // TCD: D = $0001
        {{0xE2, 0x30}, 9},        // SEP #$30
        {{0xC2, 0x20}, 7},        // REP #$20: M = 0, X = 1
        {{0xF4, 0x00, 0x01}, 7},  // PEA $0100
        {{0x2B}, 2},              // PLD: D = $0100
        {{0x08}, 2},              // PHP
        {{0xE2, 0x30}, 4},        // SEP #$30
        {{0x28}, 2},              // PLP
        {{0x38}, 2},              // SEC
        {{0xFB}, 0},              // XCE: emulation
    };
    uint32 pc = 0x0200;
    for (const Step& s : steps) {
        t.Poke(pc, s.code);
        pc += (uint32)s.code.size();
    }
    cpu.SetPC(0x0200);
    for (const Step& s : steps) {
        ASSERT_NE(t.Next(), 0u);
        EXPECT_EQ(cpu.GetDecodeTableIndex(), s.table) << "after the instruction at $" << std::hex << cpu.GetInsnPC();
    }
    EXPECT_EQ(cpu.GetSH(), 1);
    EXPECT_EQ(cpu.GetP() & (kFlagM | kFlagX), kFlagM | kFlagX);

    // RTI in native mode restores P and with it the widths.
    t.Native(kFlagM | kFlagX);
    cpu.SetD(0);
    cpu.SetSH(0x01);
    cpu.SetS(0xEF);
    t.Poke(0x01F0, {0x00, 0x00, 0x03, 0x00});  // P = $00, PC = $0300, K = 0
    t.Run(0x0200, {0x40});
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 1);
    EXPECT_EQ(cpu.GetPC(), 0x0300);

    // The setters: SetP, SetD and SetEmulationFlag each re-select the table.
    cpu.SetP(kFlagX);
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 2);
    cpu.SetD(0x2201);
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 7);
    cpu.SetD(0x2200);
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 2);
    cpu.SetEmulationFlag(true);
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 0);
    EXPECT_EQ(cpu.GetP() & (kFlagM | kFlagX), kFlagM | kFlagX);
    cpu.SetD(0x0001);
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 5);
    cpu.SetEmulationFlag(false);
    EXPECT_EQ(cpu.GetDecodeTableIndex(), 9);
    EXPECT_EQ(cpu.GetDecodeMode(), 6);
}

TEST(CPU65816, DecodeTablesAndAnchors) {
    CPU65816TestSystem sys;
    QVCPUEmulator& cpu = sys.mCPU;

    EXPECT_EQ(cpu.GetAnchorCount(), 2600u);
    const QVCPUEmulator::ExtOpcodeAnchor* anchors = cpu.GetAnchors();
    const uint16 reset = cpu.GetInsnProgramOffset(QVCPUEmulator::kExtOpcodeReset);
    uint32 resetAnchors = 0;
    for (uint32 i = 0; i < cpu.GetAnchorCount(); ++i) {
        if (i > 0) {
            EXPECT_LE(anchors[i - 1].mOffset, anchors[i].mOffset);
        }
        if (anchors[i].mOffset == reset) {
            EXPECT_EQ(anchors[i].mExtOpcode, QVCPUEmulator::kExtOpcodeReset);
            ++resetAnchors;
        }
    }
    EXPECT_EQ(resetAnchors, 10u) << "the ten tables share one reset program";

    // Every opcode of every table has a program of its own that does not halt, and every table
    // has an ABORT sequence.
    const auto checkTables = [&](bool stopOnBRK) {
        for (uint32 table = 0; table < 10; ++table) {
            const bool emulation = table == 0 || table == 5;
            cpu.SetEmulationFlag(emulation);
            if (!emulation)
                cpu.SetP((uint8)(((table % 5) - 1) << 4));
            cpu.SetD(table >= 5 ? 1 : 0);
            ASSERT_EQ(cpu.GetDecodeTableIndex(), table);
            EXPECT_NE(cpu.GetInsnProgramOffset(QVCPUEmulator::kExtOpcodeABORT), 0);
            for (uint32 op = 0; op < 256; ++op) {
                const uint8* p = cpu.GetInsnProgram(op);
                bool halts = false;
                for (; *p != kStateReadOpcode; ++p)
                    halts |= *p == kStateHalt;
                EXPECT_EQ(halts, stopOnBRK && op == 0) << "table " << table << " opcode " << op;
            }
        }
    };
    checkTables(false);

    // With every option compiled in, the ten tables still fit the heap.
    QVCPUHeatMap heatMap;
    class NullVerifier final : public IQVCPUVerifier {
        void OnReset() override {}
        void OnIRQEntry() override {}
        void OnNMIEntry() override {}
        void VerifyInsn(const QVCPUEmulator&, uint8, uint16) override {}
    } verifier;
    const uint32 plain = cpu.GetDecodeHeapUsed();
    cpu.SetPathfindingEnabled(true);
    cpu.SetHeatMap(&heatMap);
    cpu.SetHistoryEnabled(true);
    cpu.SetVerifier(&verifier);
    cpu.SetStopOnBRK(true);
    sys.DetachStep();
    const uint32 withoutStepOver = cpu.GetDecodeHeapUsed();
    sys.mStep.mbWatchReturns = true;  // step-over states
    cpu.AddStepCondition(sys.mStep);
    const uint32 full = cpu.GetDecodeHeapUsed();
    EXPECT_GT(full, withoutStepOver);
    printf("[65C816 decode heap] %u bytes without options, %u with all of them (heap %u)\n", plain, full,
           QVCPUEmulator::kDecodeHeapSize);
    EXPECT_GT(full, 20480u) << "more than the 6502's heap would hold";
    EXPECT_LE(full, QVCPUEmulator::kDecodeHeapSize);
    checkTables(true);
    cpu.SetVerifier(nullptr);
    cpu.SetHeatMap(nullptr);
}

// ---- direct page ----------------------------------------------------------------------------

// In emulation mode with D's low byte zero the direct page is the 6502's zero page: indexing and
// the pointer fetch of (dp) wrap inside it. The data of (dp) is still in the data bank.
TEST(CPU65816, EmulationDirectPage) {
    struct Case {
        const char* what;
        uint16 d;
        uint8 x;
        std::initializer_list<uint8> code;
        uint32 cycles;
        std::vector<uint32> addresses;  // after the opcode and operand fetches
    };
    const Case cases[] = {
        {"LDA $12,X, D low 0: wraps in the page", 0x2000, 0xF0, {0xB5, 0x12}, 4, {0x000202, 0x002002}},
        {"LDA $12,X, D low not 0: no wrap, one cycle more", 0x2001, 0xF0, {0xB5, 0x12}, 5,
         {0x000202, 0x000202, 0x002103}},
        {"LDA ($12,X), D low not 0: pointer still in its page", 0x2001, 0xEC, {0xA1, 0x12}, 7,
         {0x000202, 0x000202, 0x0020FF, 0x002000, 0x123456}},
        {"LDA ($FF), D low 0: pointer wraps, data in bank B", 0x2000, 0, {0xB2, 0xFF}, 5,
         {0x0020FF, 0x002000, 0x123456}},
        {"LDA ($FE), D low not 0: no wrap", 0x2001, 0, {0xB2, 0xFE}, 6, {0x000202, 0x0020FF, 0x002100, 0x127856}},
        {"LDA ($FF),Y, D low 0: data bank", 0x2000, 0, {0xB1, 0xFF}, 5, {0x0020FF, 0x002000, 0x123457}},
    };
    for (const Case& c : cases) {
        Rig t;
        t.mCPU.SetD(c.d);
        t.mCPU.SetB(0x12);
        t.mCPU.SetX(c.x);
        t.mCPU.SetY(1);
        t.Poke(0x0020FF, {0x56});
        t.Poke(0x002000, {0x34});
        t.Poke(0x002100, {0x78});
        EXPECT_EQ(t.Run(0x0200, c.code), c.cycles) << c.what;
        std::vector<uint32> addresses = t.Addresses();
        addresses.erase(addresses.begin(), addresses.begin() + 2);
        EXPECT_EQ(addresses, c.addresses) << c.what;
    }
}

// (dp),Y takes its fix-up cycle always with a 16-bit index or for a store, otherwise only when
// the index crosses a page.
TEST(CPU65816, IndirectIndexedFixupCycle) {
    struct Case {
        uint8 p;
        uint8 opcode;
        uint8 y;
        uint8 pointerLow;
        uint32 cycles;
    };
    const Case cases[] = {
        {kFlagM, 0xB1, 0x01, 0x00, 6},           // LDA, 16-bit index
        {kFlagM | kFlagX, 0xB1, 0x01, 0x00, 5},  // LDA, 8-bit index, same page
        {kFlagM | kFlagX, 0xB1, 0xFF, 0xF0, 6},  // LDA, 8-bit index, page crossed
        {kFlagM | kFlagX, 0x91, 0x01, 0x00, 6},  // STA
    };
    for (const Case& c : cases) {
        Rig t;
        t.Native(c.p);
        t.mCPU.SetY(c.y);
        t.Poke(0x10, {c.pointerLow, 0x30});
        EXPECT_EQ(t.Run(0x0200, {c.opcode, 0x10}), c.cycles) << std::hex << (int)c.opcode << " y=" << (int)c.y;
    }
}

// The second byte of a 16-bit direct-page access wraps inside bank 0; an absolute one carries
// into the next bank. Read-modify-write writes the high byte first.
TEST(CPU65816, SixteenBitAccessesAtTheEdges) {
    Rig t;
    t.Native(kFlagX);  // 16-bit A
    t.mCPU.SetD(0xFF00);
    t.Poke(0x00FFFF, {0x34});
    t.Poke(0x000000, {0x12});
    t.Poke(0x010000, {0x99});

    EXPECT_EQ(t.Run(0x0200, {0xA5, 0xFF}), 4u);  // LDA $FF
    EXPECT_EQ(t.A16(), 0x1234);
    EXPECT_EQ(t.Addresses(), (std::vector<uint32>{0x0200, 0x0201, 0x00FFFF, 0x000000}));

    t.mCPU.SetA(0xCD);
    t.mCPU.SetAH(0xAB);
    EXPECT_EQ(t.Run(0x0200, {0x85, 0xFF}), 4u);  // STA $FF
    EXPECT_EQ(t.Mem(0x00FFFF), 0xCD);
    EXPECT_EQ(t.Mem(0x000000), 0xAB);
    EXPECT_EQ(t.Mem(0x010000), 0x99) << "a direct-page store does not leave bank 0";

    EXPECT_EQ(t.Run(0x0200, {0xE6, 0xFF}), 7u);  // INC $FF
    const std::vector<CPU65816TestAccess> expected = {
        {0x000200, 0xE6, false}, {0x000201, 0xFF, false}, {0x00FFFF, 0xCD, false}, {0x000000, 0xAB, false},
        {0x000202, 0x00, false}, {0x000000, 0xAB, true},  {0x00FFFF, 0xCE, true},
    };
    EXPECT_EQ(t.mSys.mMem.mLog, expected);

    t.mCPU.SetB(0x12);
    t.Poke(0x12FFFF, {0x78});
    t.Poke(0x130000, {0x56});
    EXPECT_EQ(t.Run(0x0200, {0xAD, 0xFF, 0xFF}), 5u);  // LDA $FFFF
    EXPECT_EQ(t.A16(), 0x5678);
    EXPECT_EQ(t.LastAccess().address, 0x130000u);
}

// ---- stack ----------------------------------------------------------------------------------

// In emulation mode the 6502's stack operations stay in page 1; the 65C816's own run the whole
// 16-bit pointer and put SH back to 1 at their end.
TEST(CPU65816, EmulationModeStack) {
    Rig t;
    QVCPUEmulator& cpu = t.mCPU;

    cpu.SetS(0x00);
    cpu.SetA(0x42);
    EXPECT_EQ(t.Run(0x0200, {0x48}), 3u);  // PHA
    EXPECT_EQ(t.LastAccess(), (CPU65816TestAccess{0x000100, 0x42, true}));
    EXPECT_EQ(t.S16(), 0x01FF);

    cpu.SetS(0x00);
    EXPECT_EQ(t.Run(0x0200, {0xF4, 0x34, 0x12}), 5u);  // PEA $1234
    EXPECT_EQ(t.Mem(0x000100), 0x12);
    EXPECT_EQ(t.Mem(0x0000FF), 0x34);
    EXPECT_EQ(t.S16(), 0x01FE);

    cpu.SetS(0xFF);
    EXPECT_EQ(t.Run(0x0200, {0xAB}), 4u);  // PLB pulls from $0200: the PLB itself
    EXPECT_EQ(t.LastAccess().address, 0x000200u);
    EXPECT_EQ(cpu.GetB(), 0xAB);
    EXPECT_EQ(t.S16(), 0x0100);

    // PLA pulls after two internal cycles.
    cpu.SetS(0xF0);
    t.Poke(0x01F1, {0x80});
    EXPECT_EQ(t.Run(0x0200, {0x68}), 4u);
    EXPECT_EQ(t.Addresses(), (std::vector<uint32>{0x0200, 0x0201, 0x0201, 0x01F1}));
    EXPECT_EQ(cpu.GetA(), 0x80);
}

// ---- block moves ----------------------------------------------------------------------------

TEST(CPU65816, BlockMoves) {
    for (const bool up : {true, false}) {
        Rig t;
        t.Native(0x00);  // 16-bit A and index
        t.Poke(0x121000, {0x11, 0x22, 0x33});
        t.mCPU.SetA(0x02);  // three bytes
        t.mCPU.SetAH(0x00);
        t.mCPU.SetX(up ? 0x00 : 0x02);
        t.mCPU.SetXH(0x10);
        t.mCPU.SetY(up ? 0x00 : 0x02);
        t.mCPU.SetYH(0x20);
        // MVN $7E,$12 / MVP $7E,$12: destination bank first. Each byte is one run of the
        // instruction, seven cycles long.
        t.Poke(0x0200, {(uint8)(up ? 0x54 : 0x44), 0x7E, 0x12});
        t.mCPU.SetPC(0x0200);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t.Next(), 7u) << (up ? "MVN" : "MVP") << " byte " << i;
        EXPECT_EQ(t.mCPU.GetPC(), 0x0203);
        EXPECT_EQ(t.A16(), 0xFFFF);
        EXPECT_EQ(t.X16(), up ? 0x1003 : 0x0FFF);
        EXPECT_EQ(t.Y16(), up ? 0x2003 : 0x1FFF);
        EXPECT_EQ(t.mCPU.GetB(), 0x7E);
        EXPECT_EQ(t.Mem(0x7E2000), 0x11);
        EXPECT_EQ(t.Mem(0x7E2001), 0x22);
        EXPECT_EQ(t.Mem(0x7E2002), 0x33);
    }
}

// ---- interrupts ------------------------------------------------------------------------------

// BRK and COP take 7 cycles in emulation mode and 8 in native mode, which also pushes K. All of
// them clear D and K and fetch the vector from bank 0.
TEST(CPU65816, BreakAndCoprocessorEntries) {
    struct Case {
        bool emulation;
        uint8 opcode;
        uint16 vector;
        uint32 cycles;
    };
    const Case cases[] = {
        {true, 0x00, 0xFFFE, 7},
        {false, 0x00, 0xFFE6, 8},
        {true, 0x02, 0xFFF4, 7},
        {false, 0x02, 0xFFE4, 8},
    };
    for (const Case& c : cases) {
        Rig t;
        if (!c.emulation)
            t.Native(kFlagM | kFlagX);
        t.mCPU.SetP((uint8)(t.mCPU.GetP() | kFlagD));
        t.Poke(c.vector, {0x00, 0x03});
        t.Poke(0x120000u + c.vector, {0x00, 0x04});
        const uint8 p = t.mCPU.GetP();
        EXPECT_EQ(t.Run(0x120200, {c.opcode, 0xEA}), c.cycles) << std::hex << (int)c.opcode;
        EXPECT_EQ(t.mCPU.GetPC(), 0x0300);
        EXPECT_EQ(t.mCPU.GetK(), 0);
        EXPECT_EQ(t.mCPU.GetP() & (kFlagI | kFlagD), kFlagI);
        std::vector<uint8> pushed;
        for (uint32 a = 0x01F0; a > t.S16(); --a)
            pushed.push_back(t.Mem(a));
        const uint8 pushedP = c.emulation && c.opcode == 0x00 ? (uint8)(p | 0x10) : p;
        const std::vector<uint8> want =
            c.emulation ? std::vector<uint8>{0x02, 0x02, pushedP} : std::vector<uint8>{0x12, 0x02, 0x02, pushedP};
        EXPECT_EQ(pushed, want);
    }
}

TEST(CPU65816, HardwareInterruptEntries) {
    struct Case {
        bool emulation;
        bool nmi;
        uint16 vector;
    };
    for (const Case c : {Case{true, false, 0xFFFE}, Case{true, true, 0xFFFA}, Case{false, false, 0xFFEE},
                         Case{false, true, 0xFFEA}}) {
        Rig t;
        if (!c.emulation)
            t.Native(kFlagM | kFlagX);
        t.mCPU.SetP((uint8)(t.mCPU.GetP() & ~kFlagI));
        t.Poke(c.vector, {0x00, 0x03});
        t.Poke(0x120200, {0xEA, 0xEA});
        t.mCPU.SetK(0x12);
        t.mCPU.SetPC(0x0200);
        if (c.nmi) {
            t.mCPU.AssertNMI();
            t.mSys.mClock.mCycle += 2;  // due at the next boundary
        } else
            t.mCPU.AssertIRQ(-4);
        const uint8 p = t.mCPU.GetP();
        EXPECT_EQ(t.Next(), c.emulation ? 7u : 8u);
        EXPECT_EQ(t.mCPU.GetPC(), 0x0300);
        EXPECT_EQ(t.mCPU.GetK(), 0) << "vectors are fetched from bank 0";
        EXPECT_EQ(t.mSys.mMem.mLog[t.mSys.mMem.mLog.size() - 2].address, c.vector);
        std::vector<uint8> pushed;
        for (uint32 a = 0x01F0; a > t.S16(); --a)
            pushed.push_back(t.Mem(a));
        const uint8 pushedP = c.emulation ? (uint8)(p & ~0x10) : p;
        const std::vector<uint8> want =
            c.emulation ? std::vector<uint8>{0x02, 0x00, pushedP} : std::vector<uint8>{0x12, 0x02, 0x00, pushedP};
        EXPECT_EQ(pushed, want);
    }
}

// SEI with an IRQ pending lets one more IRQ in; once inside, the handler is not entered again
// before its first instruction although the line is still asserted.
TEST(CPU65816, IRQAfterSEIIsTakenOnce) {
    for (const bool emulation : {true, false}) {
        Rig t;
        if (!emulation)
            t.Native(kFlagM | kFlagX | kFlagI);
        t.mCPU.SetP((uint8)(t.mCPU.GetP() | kFlagI));
        t.Poke(emulation ? 0xFFFE : 0xFFEE, {0x00, 0x03});
        t.Poke(0x0300, {0xEA});
        t.Poke(0x0200, {0x58, 0x78, 0xEA});  // CLI, SEI, NOP
        t.mCPU.SetPC(0x0200);
        t.mCPU.AssertIRQ(-10);
        t.Next();  // CLI: the next instruction runs first
        t.Next();  // SEI
        t.Next();  // the IRQ
        EXPECT_EQ(t.mCPU.GetPC(), 0x0300);
        const uint16 s = t.S16();
        t.Next();
        EXPECT_EQ(t.mCPU.GetPC(), 0x0301) << (emulation ? "emulation" : "native");
        EXPECT_EQ(t.S16(), s);
    }
}

// ABORT abandons the instruction and pushes its address; native mode pushes its program bank.
TEST(CPU65816, Abort) {
    for (const bool emulation : {true, false}) {
        Rig t;
        if (!emulation)
            t.Native(kFlagM | kFlagX);
        const uint16 vector = emulation ? 0xFFF8 : 0xFFE8;
        t.Poke(vector, {0x00, 0x03});
        t.Poke(0x120200, {0xAD, 0x00, 0x40});  // LDA $4000
        t.mCPU.SetK(0x12);
        t.mCPU.SetPC(0x0200);
        t.mSys.DetachStep();
        ASSERT_EQ(t.mSys.Cycle(), 0);  // opcode fetch
        ASSERT_EQ(t.mSys.Cycle(), 0);  // low operand byte
        t.mCPU.AssertABORT();
        t.mSys.AttachStep();
        EXPECT_EQ(t.Next(), emulation ? 7u : 8u);
        EXPECT_EQ(t.mCPU.GetPC(), 0x0300);
        EXPECT_EQ(t.mCPU.GetK(), 0);
        std::vector<uint8> pushed;
        for (uint32 a = 0x01F0; a > t.S16(); --a)
            pushed.push_back(t.Mem(a));
        pushed.pop_back();  // P
        const std::vector<uint8> want =
            emulation ? std::vector<uint8>{0x02, 0x00} : std::vector<uint8>{0x12, 0x02, 0x00};
        EXPECT_EQ(pushed, want);
    }
}

TEST(CPU65816, WaitAndStop) {
    Rig t;
    t.mSys.DetachStep();
    t.Poke(0x0200, {0xCB, 0xE8, 0xEA, 0xEA, 0xEA});  // WAI, INX, NOPs
    t.mCPU.SetP((uint8)(t.mCPU.GetP() | kFlagI));
    t.mCPU.SetPC(0x0200);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(t.mSys.Cycle(), 0);
    EXPECT_EQ(t.mCPU.GetPC(), 0x0201);
    t.mCPU.AssertIRQ(0);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(t.mSys.Cycle(), 0);
    EXPECT_EQ(t.mCPU.GetX(), 1) << "an IRQ ends WAI; with I set the next instruction runs";

    t.Poke(0x0300, {0xDB});
    t.mCPU.SetPC(0x0300);
    t.mCPU.NegateIRQ();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(t.mSys.Cycle(), 0);
    t.mCPU.SetP(0x00);
    t.mCPU.AssertNMI();
    t.mCPU.AssertIRQ(0);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(t.mSys.Cycle(), 0);
    EXPECT_EQ(t.mCPU.GetPC(), 0x0301) << "only a reset leaves STP";
}

// ---- timing -----------------------------------------------------------------------------------

// Cycle counts from the chip's timing tables, with D = 0, no page crossings and 8-bit registers
// unless noted.
TEST(CPU65816, CycleCounts) {
    struct Case {
        const char* what;
        bool emulation;
        uint8 p;
        std::initializer_list<uint8> code;
        uint32 cycles;
    };
    constexpr uint8 k8 = kFlagM | kFlagX;
    const Case cases[] = {
        {"PHK", false, k8, {0x4B}, 3},
        {"PHB", false, k8, {0x8B}, 3},
        {"PHK", true, k8, {0x4B}, 3},
        {"PLB", false, k8, {0xAB}, 4},
        {"PHD", false, k8, {0x0B}, 4},
        {"PLD", false, k8, {0x2B}, 5},
        {"PEI", false, k8, {0xD4, 0x10}, 6},
        {"PER", false, k8, {0x62, 0x00, 0x00}, 6},
        {"PHA 16", false, 0x00, {0x48}, 4},
        {"PLA 16", false, 0x00, {0x68}, 5},
        {"JSR abs", false, k8, {0x20, 0x00, 0x03}, 6},
        {"JSR abs", true, k8, {0x20, 0x00, 0x03}, 6},
        {"JSL", false, k8, {0x22, 0x00, 0x03, 0x00}, 8},
        {"JSR (abs,X)", false, k8, {0xFC, 0x00, 0x03}, 8},
        {"RTS", false, k8, {0x60}, 6},
        {"RTL", false, k8, {0x6B}, 6},
        {"RTI native", false, k8, {0x40}, 7},
        {"RTI emulation", true, k8, {0x40}, 6},
        {"JMP abs", false, k8, {0x4C, 0x00, 0x03}, 3},
        {"JML", false, k8, {0x5C, 0x00, 0x03, 0x00}, 4},
        {"JMP (abs)", false, k8, {0x6C, 0x00, 0x03}, 5},
        {"JMP (abs,X)", false, k8, {0x7C, 0x00, 0x03}, 6},
        {"JML [abs]", false, k8, {0xDC, 0x00, 0x03}, 6},
        {"BRL", false, k8, {0x82, 0x00, 0x01}, 4},
        {"XBA", false, k8, {0xEB}, 3},
        {"XCE", false, k8, {0xFB}, 2},
        {"REP", false, k8, {0xC2, 0x00}, 3},
        {"TCS", false, k8, {0x1B}, 2},
        {"LDA long", false, k8, {0xAF, 0x00, 0x03, 0x00}, 5},
        {"LDA long,X", false, k8, {0xBF, 0x00, 0x03, 0x00}, 5},
        {"LDA sr,S", false, k8, {0xA3, 0x01}, 4},
        {"LDA (sr,S),Y", false, k8, {0xB3, 0x01}, 7},
        {"LDA [dp]", false, k8, {0xA7, 0x10}, 6},
        {"LDA [dp],Y", false, k8, {0xB7, 0x10}, 6},
        {"LDA [dp] 16", false, 0x00, {0xA7, 0x10}, 7},
        {"LDA abs,X 16-bit index", false, 0x00, {0xBD, 0x00, 0x03}, 6},
        {"STA abs,X", false, k8, {0x9D, 0x00, 0x03}, 5},
        {"STZ abs", false, k8, {0x9C, 0x00, 0x03}, 4},
        {"INC dp", false, k8, {0xE6, 0x10}, 5},
        {"INC dp", true, k8, {0xE6, 0x10}, 5},
        {"INC dp 16", false, 0x00, {0xE6, 0x10}, 7},
        {"ASL abs,X", false, k8, {0x1E, 0x00, 0x03}, 7},
        {"TSB dp", false, k8, {0x04, 0x10}, 5},
        {"ADC #imm decimal", false, k8 | kFlagD, {0x69, 0x01}, 2},
        {"ADC #imm 16 decimal", false, kFlagD, {0x69, 0x01, 0x00}, 3},
        {"WDM", false, k8, {0x42, 0x00}, 2},
        {"MVN", false, k8, {0x54, 0x00, 0x00}, 7},
    };
    for (const Case& c : cases) {
        Rig t;
        if (!c.emulation)
            t.Native(c.p);
        EXPECT_EQ(t.Run(0x0200, c.code), c.cycles) << c.what << (c.emulation ? " (emulation)" : " (native)");
    }
}

// A taken branch that crosses a page costs one more cycle in emulation mode only.
TEST(CPU65816, BranchPageCrossing) {
    for (const bool emulation : {true, false}) {
        Rig t;
        if (!emulation)
            t.Native(kFlagM | kFlagX);
        t.mCPU.SetP((uint8)(t.mCPU.GetP() & ~0x02));  // Z clear: BNE taken
        EXPECT_EQ(t.Run(0x02F0, {0xD0, 0x1E}), emulation ? 4u : 3u);
        EXPECT_EQ(t.mCPU.GetPC(), 0x0310);
        EXPECT_EQ(t.Run(0x0200, {0xD0, 0x10}), 3u);
        EXPECT_EQ(t.Run(0x0200, {0xF0, 0x10}), 2u);
    }
}

// abs,X and abs,Y reads with an 8-bit index take the fix-up cycle only when the index carries
// into the next page; a 16-bit index always takes it.
TEST(CPU65816, IndexedReadFixupCycle) {
    struct Case {
        uint8 opcode;  // LDA abs,X or LDA abs,Y
        uint8 p;       // native mode's M and X (emulation mode: 8 bits)
        uint8 index;
        uint32 cycles;
    };
    constexpr uint8 k8 = kFlagM | kFlagX;
    const Case cases[] = {
        {0xBD, k8, 0x10, 4}, {0xBD, k8, 0xF0, 5}, {0xB9, k8, 0x10, 4}, {0xB9, k8, 0xF0, 5},
        {0xBD, kFlagM, 0x10, 5}, {0xB9, kFlagM, 0x10, 5},
    };
    for (const bool emulation : {true, false}) {
        for (const Case& c : cases) {
            if (emulation && c.p != k8)
                continue;
            Rig t;
            if (!emulation)
                t.Native(c.p);
            t.mCPU.SetX(c.index);
            t.mCPU.SetY(c.index);
            EXPECT_EQ(t.Run(0x0200, {c.opcode, 0x20, 0x03}), c.cycles)
                << std::hex << (int)c.opcode << " index " << (int)c.index << (emulation ? " (emulation)" : " (native)");
        }
    }
}

// JSR: the internal cycle comes before the pushes, as in the chip's timing table.
TEST(CPU65816, SubroutineBusOrder) {
    Rig t;
    t.Native(kFlagM | kFlagX);
    EXPECT_EQ(t.Run(0x0200, {0x20, 0x34, 0x12}), 6u);
    const std::vector<CPU65816TestAccess>& log = t.mSys.mMem.mLog;
    ASSERT_EQ(log.size(), 6u);
    EXPECT_FALSE(log[3].write);
    EXPECT_EQ(log[4], (CPU65816TestAccess{0x0001F0, 0x02, true}));
    EXPECT_EQ(log[5], (CPU65816TestAccess{0x0001EF, 0x02, true}));
    EXPECT_EQ(t.mCPU.GetPC(), 0x1234);

    EXPECT_EQ(t.Run(0x1234, {0x60}), 6u);  // RTS: pulls in cycles 4 and 5
    EXPECT_EQ(t.mSys.mMem.mLog[3].address, 0x0001EFu);
    EXPECT_EQ(t.mSys.mMem.mLog[4].address, 0x0001F0u);
    EXPECT_EQ(t.mCPU.GetPC(), 0x0203);
}

// ---- arithmetic -------------------------------------------------------------------------------

TEST(CPU65816, SixteenBitDecimalEdgeCases) {
    struct Case {
        uint8 opcode;
        uint16 a;
        uint16 operand;
        bool carry;
        uint16 result;
        uint8 flags;  // N V Z C
    };
    const Case cases[] = {
        {0x69, 0x9999, 0x0001, false, 0x0000, 0x03},  // C and Z set, V clear
        {0xE9, 0x1000, 0x0001, true, 0x0999, 0x01},
        {0x69, 0x7999, 0x0001, false, 0x8000, 0xC0},  // V as the 8-bit form: $79 + $00 + 1 crosses $7F
        {0xE9, 0x0000, 0x0001, true, 0x9999, 0x80},
    };
    for (const Case& c : cases) {
        Rig t;
        t.Native(kFlagX | kFlagD | (c.carry ? kFlagC : 0));
        t.mCPU.SetA((uint8)c.a);
        t.mCPU.SetAH((uint8)(c.a >> 8));
        EXPECT_EQ(t.Run(0x0200, {c.opcode, (uint8)c.operand, (uint8)(c.operand >> 8)}), 3u);
        EXPECT_EQ(t.A16(), c.result) << std::hex << c.a << (c.opcode == 0x69 ? " + " : " - ") << c.operand;
        EXPECT_EQ(t.mCPU.GetP() & 0xC3, c.flags) << std::hex << c.a << (c.opcode == 0x69 ? " + " : " - ") << c.operand;
    }
}

// A 16-bit decimal ADC or SBC gives what two 8-bit ones give, low byte first with the carry
// between them: result, C and V (from the high byte), for valid and invalid BCD alike.
TEST(CPU65816, SixteenBitDecimalIsTwoEightBitSteps) {
    Rig t;
    uint32 seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (uint8)(seed >> 16);
    };
    for (int i = 0; i < 3000; ++i) {
        const uint8 opcode = (i & 1) ? 0xE9 : 0x69;
        const uint16 a = (uint16)(next() | (next() << 8));
        const uint16 b = (uint16)(next() | (next() << 8));
        const uint8 carry = (i >> 1) & 1;

        // Two 8-bit steps.
        t.Native(kFlagM | kFlagX | kFlagD | carry);
        t.mCPU.SetA((uint8)a);
        t.Run(0x0200, {opcode, (uint8)b});
        const uint8 lo = t.mCPU.GetA();
        t.mCPU.SetA((uint8)(a >> 8));
        t.Run(0x0200, {opcode, (uint8)(b >> 8)});
        const uint16 expected = (uint16)((t.mCPU.GetA() << 8) | lo);
        const uint8 expectedFlags = t.mCPU.GetP() & (kFlagV | kFlagC);

        t.Native(kFlagX | kFlagD | carry);
        t.mCPU.SetA((uint8)a);
        t.mCPU.SetAH((uint8)(a >> 8));
        t.Run(0x0200, {opcode, (uint8)b, (uint8)(b >> 8)});
        ASSERT_EQ(t.A16(), expected) << std::hex << a << (opcode == 0x69 ? " + " : " - ") << b << " c" << (int)carry;
        ASSERT_EQ(t.mCPU.GetP() & (kFlagV | kFlagC), expectedFlags) << std::hex << a << " " << b;
        ASSERT_EQ((t.mCPU.GetP() >> 7) & 1, expected >> 15);
        ASSERT_EQ((t.mCPU.GetP() >> 1) & 1, expected == 0 ? 1 : 0);
    }
}

// ---- bus control --------------------------------------------------------------------------------

TEST(CPU65816, HeldValueAndNextCycleDirection) {
    Rig t;
    t.Native(kFlagM | kFlagX);
    t.Poke(0x120200, {0x8F, 0x00, 0x40, 0x7E});  // STA $7E4000
    t.mCPU.SetK(0x12);
    t.mCPU.SetPC(0x0200);
    EXPECT_EQ(t.mCPU.GetHeldCycleValue(), 0x8F) << "the byte at K:PC";
    t.mSys.DetachStep();
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(t.mCPU.IsNextCycleWrite());
        ASSERT_EQ(t.mSys.Cycle(), 0);
    }
    EXPECT_TRUE(t.mCPU.IsNextCycleWrite());
    ASSERT_EQ(t.mSys.Cycle(), 0);
    EXPECT_EQ(t.LastAccess(), (CPU65816TestAccess{0x7E4000, 0x00, true}));

    // STA ($12,X) in emulation mode: the pointer's high byte, fetched inside its page, is a read.
    Rig e;
    e.mSys.DetachStep();
    e.Poke(0x0200, {0x81, 0x12});
    e.mCPU.SetPC(0x0200);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(e.mCPU.IsNextCycleWrite()) << "cycle " << i;
        ASSERT_EQ(e.mSys.Cycle(), 0);
    }
    EXPECT_TRUE(e.mCPU.IsNextCycleWrite());

    // STA [$10],Y: adding Y takes no cycle, the store follows the pointer's bank byte.
    e.Poke(0x0300, {0x97, 0x10});
    e.mCPU.SetPC(0x0300);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(e.mSys.Cycle(), 0);
    EXPECT_TRUE(e.mCPU.IsNextCycleWrite());
}

// ---- debugging aids -----------------------------------------------------------------------------

// PC hooks serve 6502 code: they apply in emulation mode with D, K and B all zero, and nowhere
// else.
TEST(CPU65816, HooksOnlyWhereTheChipRuns6502Code) {
    struct Case {
        bool emulation;
        uint16 d;
        uint8 b;
        bool hooked;
    };
    for (const Case c : {Case{true, 0, 0, true}, Case{false, 0, 0, false}, Case{true, 0x0100, 0, false},
                         Case{true, 0, 0x12, false}}) {
        Rig t;
        QVCPUHookManager hooks;
        t.mCPU.Init(&t.mSys.mMem, &hooks, &t.mSys.mClock);
        hooks.Init(&t.mCPU, nullptr, nullptr);
        t.mSys.DetachStep();  // Init dropped the step condition's debug flag
        t.mSys.AttachStep();
        uint32 hits = 0;
        hooks.AddHook(kQVCPUHookMode_Always, 0x0200, 0, [&hits](uint16) {
            ++hits;
            return (uint8)0xEA;  // a NOP instead of the BRK at $0200
        });
        if (!c.emulation)
            t.Native(kFlagM | kFlagX);
        t.mCPU.SetD(c.d);
        t.mCPU.SetB(c.b);
        t.mCPU.SetS(0xF0);
        t.Poke(0xFFE6, {0x00, 0x03});
        t.Poke(0xFFFE, {0x00, 0x03});
        t.Run(0x0200, {0x00, 0xEA});
        EXPECT_EQ(hits, c.hooked ? 1u : 0u);
        EXPECT_EQ(t.mCPU.GetPC(), c.hooked ? 0x0201 : 0x0300);
        hooks.Shutdown();
    }
}

TEST(CPU65816, HistoryRecordsBanksAndLongAddresses) {
    Rig t;
    QVCPUEmulator& cpu = t.mCPU;
    t.Native(kFlagM | kFlagX);
    cpu.SetHistoryEnabled(true);
    cpu.SetB(0x34);
    cpu.SetD(0x0100);
    cpu.SetY(0x01);
    t.Poke(0x000110, {0x56, 0x34, 0x12});  // [$10] -> $123456
    EXPECT_EQ(t.Run(0x050200, {0xB7, 0x10}), 6u);  // LDA [$10],Y
    ASSERT_EQ(cpu.GetHistoryCounter(), 1u);
    const QVCPUHistoryEntry& e = cpu.GetHistory()[0];
    EXPECT_EQ(e.mPC, 0x0200);
    EXPECT_EQ(e.mK, 0x05);
    EXPECT_EQ(e.mB, 0x34);
    EXPECT_EQ(e.mD, 0x0100);
    EXPECT_EQ(e.mOpcode[0], 0xB7);
    EXPECT_EQ(e.mOpcode[1], 0x10);
    EXPECT_EQ(e.mEA, 0x123457u);
    EXPECT_EQ(e.mFlags & QVCPUHistoryEntry::kFlagEmulation, 0);

    // The accelerated CPU records the sub-cycle of each fetch: after the two single-sub-cycle
    // machine cycles that follow the mode change, two NOPs fetch in sub-cycles 0 and 2.
    Rig fast(4);
    fast.mSys.DetachStep();
    fast.mCPU.SetHistoryEnabled(true);
    fast.Poke(0x0200, {0xEA, 0xEA, 0xEA, 0xEA});
    fast.mCPU.SetPC(0x0200);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(fast.mSys.Cycle(), 0);
    ASSERT_EQ(fast.mCPU.GetHistoryCounter(), 3u);
    EXPECT_EQ(fast.mCPU.GetHistory()[1].mFlags >> QVCPUHistoryEntry::kSubCycleShift, 0);
    EXPECT_EQ(fast.mCPU.GetHistory()[2].mFlags >> QVCPUHistoryEntry::kSubCycleShift, 2);
}

// ---- the accelerated interpreter ----------------------------------------------------------------

// Four CPU cycles per machine cycle. A slow access in a later sub-cycle gives way and is made as
// the first sub-cycle of the next machine cycle, which then ends.
TEST(CPU65816, AcceleratedSlowAccessRetries) {
    Rig t(4);
    t.mSys.DetachStep();
    t.mSys.mMem.mSlowBank[0x12] = true;
    t.Poke(0x0200, {0xEA, 0xEA, 0xAF, 0x56, 0x34, 0x12, 0xEA, 0xEA, 0xEA});  // NOP, NOP, LDA $123456, NOPs
    t.Poke(0x123456, {0x99});
    t.mCPU.SetPC(0x0200);
    CPU65816TestMemory& mem = t.mSys.mMem;

    // After the mode change the first two machine cycles hold one sub-cycle each.
    ASSERT_EQ(t.mSys.Cycle(), 0);
    ASSERT_EQ(t.mSys.Cycle(), 0);
    EXPECT_EQ(mem.mLog.size(), 2u);

    mem.mLog.clear();
    ASSERT_EQ(t.mSys.Cycle(), 0);  // NOP (2), LDA fetch, low byte
    EXPECT_EQ(mem.mLog.size(), 4u);

    mem.mLog.clear();
    ASSERT_EQ(t.mSys.Cycle(), 0);  // high byte, bank; the read in sub-cycle 3 gives way
    EXPECT_EQ(mem.mLog.size(), 2u);
    EXPECT_EQ(mem.mRefused, 1u);
    EXPECT_TRUE(t.mCPU.IsInstructionInProgress());

    mem.mLog.clear();
    ASSERT_EQ(t.mSys.Cycle(), 0);  // the slow read alone
    EXPECT_EQ(mem.mLog, (std::vector<CPU65816TestAccess>{{0x123456, 0x99, false}}));
    EXPECT_EQ(mem.mRefused, 1u);

    mem.mLog.clear();
    ASSERT_EQ(t.mSys.Cycle(), 0);  // a full machine cycle again
    EXPECT_EQ(mem.mLog.size(), 4u);
    EXPECT_EQ(t.mCPU.GetA(), 0x99);
}

TEST(CPU65816, AcceleratedBusyCycles) {
    Rig t(4);
    t.mSys.DetachStep();
    for (uint32 a = 0x0200; a < 0x0240; ++a)
        t.Poke(a, {0xEA});
    t.mCPU.SetPC(0x0200);
    CPU65816TestMemory& mem = t.mSys.mMem;

    // A countdown of 1 (just after the mode change): DMA takes the only sub-cycle.
    ASSERT_EQ(t.mSys.Cycle(true), 0);
    EXPECT_TRUE(mem.mLog.empty());

    // The machine cycle after the first full one still holds one sub-cycle (the mode change
    // resynchronises), then they are full.
    const uint32 expected[] = {4, 1, 4};
    for (const uint32 n : expected) {
        mem.mLog.clear();
        ASSERT_EQ(t.mSys.Cycle(false), 0);
        EXPECT_EQ(mem.mLog.size(), n);
    }
    mem.mLog.clear();
    ASSERT_EQ(t.mSys.Cycle(true), 0);
    EXPECT_EQ(mem.mLog.size(), 3u) << "DMA takes one sub-cycle of four";
}

// The accelerated CPU's boundaries fall between machine cycles: it takes a pending NMI at the
// next one, where the one-cycle CPU waits for the edge to be two cycles old.
TEST(CPU65816, AcceleratedNMIIsTakenAtOnce) {
    for (const uint32 subCycles : {1u, 4u}) {
        Rig t(subCycles);
        t.Poke(0xFFFA, {0x00, 0x03});
        t.Poke(0x0200, {0xEA, 0xEA});
        t.mCPU.SetPC(0x0200);
        t.mCPU.AssertNMI();
        t.Next();
        EXPECT_EQ(t.mCPU.GetPC(), subCycles > 1 ? 0x0300 : 0x0201) << subCycles << " sub-cycles";
    }
}

// The one-cycle interpreter and the accelerated one with untagged memory run a program alike.
TEST(CPU65816, AcceleratedRunsLikeOneCycle) {
    const std::initializer_list<uint8> program = {
        0x18, 0xFB,              // CLC, XCE
        0xC2, 0x30,              // REP #$30
        0xA2, 0x00, 0x00,        // LDX #0
        0xBD, 0x00, 0x10,        // loop: LDA $1000,X
        0x69, 0x11, 0x11,        // ADC #$1111
        0x9F, 0x00, 0x20, 0x7E,  // STA $7E2000,X
        0xE8, 0xE8,              // INX, INX
        0xE0, 0x40, 0x00,        // CPX #$0040
        0xD0, 0xEF,              // BNE loop
        0xDB,                    // STP
    };
    std::vector<uint8> results[2];
    for (const uint32 subCycles : {1u, 3u}) {
        CPU65816TestSystem sys(false, subCycles);
        sys.DetachStep();
        sys.Load(0x0200, program);
        for (uint32 i = 0; i < 0x40; ++i)
            sys.mMem.At(0x1000 + i) = (uint8)(i * 7);
        sys.mCPU.SetPC(0x0200);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(sys.Cycle(), 0);
        EXPECT_EQ(sys.mCPU.GetPC(), 0x0219);
        results[subCycles > 1] = std::vector<uint8>(&sys.mMem.At(0x7E2000), &sys.mMem.At(0x7E2040));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0][0], 0x12) << "$0700 + $1111 + C (XCE left the old E in C)";
    EXPECT_EQ(results[0][1], 0x18);
}

}  // namespace cpu65816_test
