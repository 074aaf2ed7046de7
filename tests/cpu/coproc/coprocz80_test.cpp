// The Z80 co-processor: the public per-instruction vectors for every page (registers, memory,
// the order of memory and I/O accesses and the T-state count), the T-state loop and its grants,
// interrupts, HALT, breakpoints, history and the decode tables.
#include "cpu/singlestep.h"

#include <cpu/coproc/coprocz80.h>
#include <cpu/coproc/coprocz80decode.h>
#include <cpu/coproc/coprocz80states.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace coprocz80_test {

using namespace QVCoProcZ80States;

// One memory or port access, or a callback: 'r'/'w' memory, 'i'/'o' port in/out, 'a' RETI
// acknowledge, 'v' vector fetch.
struct Access {
    uint16 mAddress;
    uint8 mValue;
    char mKind;

    bool operator==(const Access&) const = default;
};

void PrintTo(const Access& a, std::ostream* os) {
    char buf[32];
    snprintf(buf, sizeof buf, "%04X:%02X%c", a.mAddress, a.mValue, a.mKind);
    *os << buf;
}

std::string Describe(const std::vector<Access>& log) {
    std::ostringstream s;
    for (const Access& a : log) {
        char buf[32];
        snprintf(buf, sizeof buf, " %04X:%02X%c", a.mAddress, a.mValue, a.mKind);
        s << buf;
    }
    return s.str();
}

// A Z80 with 64 KB of RAM. Logged: every page goes through handlers that record each access.
// Every address carries a breakpoint whose handler stops the core, so Step runs exactly one
// instruction (or interrupt entry) and counts its T-states.
class Machine : public IQVCPUBreakpointHandler {
public:
    explicit Machine(bool logged = true) {
        QVCoProcMemoryMapView view = mCore.GetMemoryMapView();
        view.Clear(mRAM, mRAM);
        if (logged) {
            mReadNode.BindLambdas(
                this,
                [](Machine& m, uint32 a) -> uint8 {
                    m.Log({(uint16)a, m.mRAM[a], 'r'});
                    return m.mRAM[a];
                },
                [](Machine& m, uint32 a) -> uint8 { return m.mRAM[a]; });
            mWriteNode.BindLambda(this, [](Machine& m, uint32 a, uint8 v) {
                m.mRAM[a] = v;
                m.Log({(uint16)a, v, 'w'});
            });
            view.SetHandlers(0, 256, mReadNode, mWriteNode);
        } else {
            view.SetMemory(0, 256, mRAM);
        }
        mCore.SetPortReadHandler([this](uint8 port) -> uint8 {
            const uint8 v = mPortIndex < mPortValues.size() ? mPortValues[mPortIndex++] : 0xFF;
            Log({port, v, 'i'});
            return v;
        });
        mCore.SetPortWriteHandler([this](uint8 port, uint8 v) { Log({port, v, 'o'}); });
        mCore.SetIntAckHandler([this] { Log({0, 0, 'a'}); });
        mCore.SetIntVectorHandler([this]() -> uint8 {
            Log({0, mVector, 'v'});
            return mVector;
        });
        mCore.SetHaltChangeHandler([this](bool halted) {
            mHaltChanges.push_back(halted);
            mHaltTimes.push_back(mCore.GetTime());
        });
        for (bool& b : mBreakMap)
            b = true;
        mCore.SetBreakpointMap(mBreakMap, this);
        mCore.ColdReset();
        Spend(4);
    }

    // Each access with the core's time: the T-state it falls in.
    void Log(const Access& a) {
        mLog.push_back(a);
        mTimes.push_back(mCore.GetTime());
    }

    bool CheckBreakpoint(uint32) override {
        ++mBreakChecks;
        return mbStop;
    }

    void Load(uint16 address, const std::vector<uint8>& bytes) {
        for (uint8 b : bytes)
            mRAM[address++] = b;
    }

    QVCPUExecState State() const {
        QVCPUExecState s;
        mCore.GetExecState(s);
        return s;
    }

    // Resumes at pc with an opcode fetch there and no breakpoint test.
    void Jump(uint16 pc) {
        QVCPUExecState s = State();
        s.mPC = (uint16)(pc ^ 1);
        mCore.SetExecState(s);
        s.mPC = pc;
        mCore.SetExecState(s);
    }

    // Grants n T-states and runs; returns the T-states spent.
    uint32 Spend(uint32 n) {
        const sint32 before = mCore.GetCyclesLeft();
        mCore.AddCycles(n);
        mCore.Run();
        return (uint32)(before + (sint32)n - mCore.GetCyclesLeft());
    }

    // Runs to the next instruction start; returns its T-states (limit when it never ends).
    uint32 Step(uint32 limit = 1000) {
        mLog.clear();
        mTimes.clear();
        mCore.AddCycles((uint32)((sint32)limit - mCore.GetCyclesLeft()));
        mCore.Run();
        return (uint32)((sint32)limit - mCore.GetCyclesLeft());
    }

    QVCoProcZ80 mCore;
    QVCoProcReadMemNode mReadNode;
    QVCoProcWriteMemNode mWriteNode;
    std::vector<Access> mLog;
    std::vector<uint32> mTimes;
    std::vector<uint8> mPortValues;
    size_t mPortIndex = 0;
    std::vector<bool> mHaltChanges;
    std::vector<uint32> mHaltTimes;
    uint8 mVector = 0;
    bool mbStop = true;
    uint32 mBreakChecks = 0;
    bool mBreakMap[65536];
    alignas(256) uint8 mRAM[65536] = {};
};

// ---- per-instruction vectors ----------------------------------------------------------------

uint32 Reg(const SingleStepState& s, const char* name) {
    const uint32* v = SingleStepReg(s, name);
    return v ? *v : 0;
}

// HALT differs by design: here PC stays on the opcode while halted (the vectors count it past).
// Its files are not replayed; tests of their own cover it.
bool IsLeftOut(const std::string& file) {
    return file == "76" || file == "dd 76" || file == "fd 76";
}

std::string RunVector(Machine& m, const std::string& file, const SingleStepTest& t) {
    if (IsLeftOut(file))
        return {};

    for (const SingleStepRamByte& b : t.initial.ram)
        m.mRAM[b.address] = b.value;
    m.mPortValues.clear();
    m.mPortIndex = 0;
    for (const SingleStepPort& p : t.ports) {
        if (p.kind == 'r')
            m.mPortValues.push_back(p.value);
    }

    const SingleStepState& in = t.initial;
    QVCPUExecState s = {};
    s.mA = (uint8)Reg(in, "a");
    s.mZ80_F = (uint8)Reg(in, "f");
    s.mZ80_B = (uint8)Reg(in, "b");
    s.mZ80_C = (uint8)Reg(in, "c");
    s.mZ80_D = (uint8)Reg(in, "d");
    s.mZ80_E = (uint8)Reg(in, "e");
    s.mZ80_H = (uint8)Reg(in, "h");
    s.mZ80_L = (uint8)Reg(in, "l");
    s.mZ80_A2 = (uint8)(Reg(in, "af_") >> 8);
    s.mZ80_F2 = (uint8)Reg(in, "af_");
    s.mZ80_B2 = (uint8)(Reg(in, "bc_") >> 8);
    s.mZ80_C2 = (uint8)Reg(in, "bc_");
    s.mZ80_D2 = (uint8)(Reg(in, "de_") >> 8);
    s.mZ80_E2 = (uint8)Reg(in, "de_");
    s.mZ80_H2 = (uint8)(Reg(in, "hl_") >> 8);
    s.mZ80_L2 = (uint8)Reg(in, "hl_");
    s.mZ80_I = (uint8)Reg(in, "i");
    s.mZ80_R = (uint8)Reg(in, "r");
    s.mZ80_IX = (uint16)Reg(in, "ix");
    s.mZ80_IY = (uint16)Reg(in, "iy");
    s.mZ80_SP = (uint16)Reg(in, "sp");
    s.mZ80_IFF1 = (uint8)Reg(in, "iff1");
    s.mZ80_IFF2 = (uint8)Reg(in, "iff2");
    const uint16 pc = (uint16)Reg(in, "pc");
    s.mPC = (uint16)(pc ^ 1);
    m.mCore.SetExecState(s);
    s.mPC = pc;
    m.mCore.SetExecState(s);
    m.mCore.SetWZ((uint16)Reg(in, "wz"));
    m.mCore.SetIM((uint8)Reg(in, "im"));
    m.mCore.SetQ((uint8)Reg(in, "q"));

    const uint32 t0 = m.Step(200);

    std::ostringstream err;
    const SingleStepState& out = t.final;
    QVCPUExecState e;
    m.mCore.GetExecState(e);
    const auto check = [&](const char* name, uint32 got, uint32 want) {
        if (got != want)
            err << " " << name << "=" << std::hex << got << " want " << want << std::dec;
    };
    check("pc", m.mCore.GetPC(), Reg(out, "pc"));
    check("sp", e.mZ80_SP, Reg(out, "sp"));
    check("a", e.mA, Reg(out, "a"));
    check("f", e.mZ80_F, Reg(out, "f"));
    check("b", e.mZ80_B, Reg(out, "b"));
    check("c", e.mZ80_C, Reg(out, "c"));
    check("d", e.mZ80_D, Reg(out, "d"));
    check("e", e.mZ80_E, Reg(out, "e"));
    check("h", e.mZ80_H, Reg(out, "h"));
    check("l", e.mZ80_L, Reg(out, "l"));
    check("i", e.mZ80_I, Reg(out, "i"));
    check("r", e.mZ80_R, Reg(out, "r"));
    check("ix", e.mZ80_IX, Reg(out, "ix"));
    check("iy", e.mZ80_IY, Reg(out, "iy"));
    check("af_", (uint32)(e.mZ80_A2 << 8 | e.mZ80_F2), Reg(out, "af_"));
    check("bc_", (uint32)(e.mZ80_B2 << 8 | e.mZ80_C2), Reg(out, "bc_"));
    check("de_", (uint32)(e.mZ80_D2 << 8 | e.mZ80_E2), Reg(out, "de_"));
    check("hl_", (uint32)(e.mZ80_H2 << 8 | e.mZ80_L2), Reg(out, "hl_"));
    check("iff1", e.mZ80_IFF1, Reg(out, "iff1"));
    check("iff2", e.mZ80_IFF2, Reg(out, "iff2"));
    check("wz", m.mCore.GetWZ(), Reg(out, "wz"));
    check("im", m.mCore.GetIM(), Reg(out, "im"));
    check("q", m.mCore.GetQ(), Reg(out, "q"));
    for (const SingleStepRamByte& b : out.ram)
        check("ram", m.mRAM[b.address], b.value);

    // Memory and port accesses in order; a read's byte is on the bus in the next sample.
    std::vector<Access> want;
    for (size_t i = 0; i < t.cycles.size(); ++i) {
        const SingleStepCycle& c = t.cycles[i];
        if (c.kind != 'r' && c.kind != 'w')
            continue;
        int value = c.value;
        if (value < 0 && i + 1 < t.cycles.size())
            value = t.cycles[i + 1].value;
        const bool io = c.pins[3] == 'i';
        want.push_back({(uint16)(io ? c.address & 0xFF : c.address), (uint8)value,
                        io ? (c.kind == 'r' ? 'i' : 'o') : c.kind});
    }
    std::vector<Access> got;
    for (const Access& a : m.mLog) {
        if (a.mKind != 'a' && a.mKind != 'v')
            got.push_back(a);
    }
    if (got != want)
        err << " accesses" << Describe(got) << " want" << Describe(want);
    check("T", t0, (uint32)t.cycles.size());

    if (err.str().empty())
        return {};
    return t.name + ":" + err.str();
}

// Replays every file whose name starts with the prefix ("" for the base page).
void ReplayFiles(const std::vector<std::string>& files) {
    auto m = std::make_unique<Machine>();
    size_t replayed = 0;
    for (const std::string& file : files) {
        std::vector<SingleStepTest> tests;
        std::string error;
        ASSERT_TRUE(LoadSingleStepTests(SingleStepFilePath("singlestep-z80", (file + ".json.gz").c_str()).c_str(),
                                        tests, error))
            << file << ": " << error;
        uint32 failures = 0;
        std::string first;
        for (const SingleStepTest& t : tests) {
            const std::string r = RunVector(*m, file, t);
            if (!r.empty() && failures++ == 0)
                first = r;
            ++replayed;
        }
        EXPECT_EQ(failures, 0u) << file << ": " << failures << " of " << tests.size() << " fail, first " << first;
    }
    EXPECT_GT(replayed, 0u);
}

std::vector<std::string> Names(const char* prefix, bool (*filter)(unsigned) = nullptr) {
    std::vector<std::string> names;
    for (unsigned op = 0; op < 256; ++op) {
        if (filter && !filter(op))
            continue;
        char name[32];
        snprintf(name, sizeof name, "%s%02x", prefix, op);
        names.push_back(name);
    }
    return names;
}

TEST(CoProcZ80SingleStep, BasePage) {
    ReplayFiles(Names("", [](unsigned op) { return op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD; }));
}

TEST(CoProcZ80SingleStep, CBPage) {
    ReplayFiles(Names("cb "));
}

TEST(CoProcZ80SingleStep, EDPage) {
    ReplayFiles(Names("ed ", [](unsigned op) {
        return (op >= 0x40 && op < 0x80) || (op >= 0xA0 && op < 0xBC && (op & 7) < 4);
    }));
}

TEST(CoProcZ80SingleStep, DDAndFDPages) {
    const auto filter = [](unsigned op) { return op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD; };
    ReplayFiles(Names("dd ", filter));
    ReplayFiles(Names("fd ", filter));
}

TEST(CoProcZ80SingleStep, IndexCBPages) {
    ReplayFiles(Names("dd cb __ "));
    ReplayFiles(Names("fd cb __ "));
}


// ---- T-states, prefixes and the mended behaviours ----------------------------------------------

// A program at $1000 with registers set up; Step runs its first instruction.
struct Regs {
    uint8 mB = 0, mC = 0, mF = 0, mA = 0;
    uint16 mIX = 0x3000;
};

std::unique_ptr<Machine> Prepare(const std::vector<uint8>& program, const Regs& setup = {}) {
    auto m = std::make_unique<Machine>();
    m->Load(0x1000, program);
    QVCPUExecState s = m->State();
    s.mA = setup.mA;
    s.mZ80_F = setup.mF;
    s.mZ80_B = setup.mB;
    s.mZ80_C = setup.mC;
    s.mZ80_IX = setup.mIX;
    s.mZ80_SP = 0x8000;
    m->mCore.SetExecState(s);
    m->Jump(0x1000);
    return m;
}

TEST(CoProcZ80Timing, InstructionTStatesAndPC) {
    struct Case {
        const char* mName;
        std::vector<uint8> mProgram;
        Regs mSetup;
        uint32 mT;
        uint16 mPC;
    };
    const Case cases[] = {
        {"JR NZ not taken", {0x20, 0x10}, {.mF = 0x40}, 7, 0x1002},
        {"JR NZ taken", {0x20, 0x10}, {}, 12, 0x1012},
        {"DJNZ reaching 0", {0x10, 0x10}, {.mB = 1}, 8, 0x1002},
        {"DJNZ taken", {0x10, 0x10}, {.mB = 2}, 13, 0x1012},
        {"LDIR last", {0xED, 0xB0}, {.mB = 0, .mC = 1}, 16, 0x1002},
        {"LDIR repeating", {0xED, 0xB0}, {.mB = 0, .mC = 2}, 21, 0x1000},
        {"CALL nn", {0xCD, 0x00, 0x20}, {}, 17, 0x2000},
        {"CALL NZ not taken", {0xC4, 0x00, 0x20}, {.mF = 0x40}, 10, 0x1003},
        {"RET Z not taken", {0xC8}, {}, 5, 0x1001},
        {"IM 1", {0xED, 0x56}, {}, 8, 0x1002},
        {"ED 4E", {0xED, 0x4E}, {}, 8, 0x1002},
        {"DD NOP", {0xDD, 0x00}, {}, 8, 0x1002},
        {"FD JP nn", {0xFD, 0xC3, 0x00, 0x20}, {}, 14, 0x2000},
        {"DD DD LD IX,nn", {0xDD, 0xDD, 0x21, 0x34, 0x12}, {}, 18, 0x1005},
        {"DD CB d RLC (IX+d),B", {0xDD, 0xCB, 0x05, 0x00}, {}, 23, 0x1004},
        {"DD CB d BIT 0,(IX+d)", {0xDD, 0xCB, 0x05, 0x46}, {}, 20, 0x1004},
        {"DD CB d BIT 0,(IX+d) register form", {0xDD, 0xCB, 0x05, 0x40}, {}, 20, 0x1004},
    };
    for (const Case& c : cases) {
        auto m = Prepare(c.mProgram, c.mSetup);
        EXPECT_EQ(m->Step(), c.mT) << c.mName;
        EXPECT_EQ(m->mCore.GetPC(), c.mPC) << c.mName;
    }
}

// A DD or FD prefix in front of an opcode that does not use the index register costs 4 T-states
// and leaves the opcode to run as usual (it used to park the core); the last of several prefixes
// chooses the register.
TEST(CoProcZ80Prefixes, PrefixWithoutIndexUseRunsTheOpcode) {
    auto m = Prepare({0xDD, 0xEB, 0xFD, 0xDD, 0x21, 0x34, 0x12, 0xDD, 0xED, 0x44});
    QVCPUExecState s = m->State();
    s.mZ80_D = 0x11, s.mZ80_E = 0x22, s.mZ80_H = 0x33, s.mZ80_L = 0x44, s.mA = 0x01, s.mZ80_IY = 0x5555;
    m->mCore.SetExecState(s);

    EXPECT_EQ(m->Step(), 8u);  // EX DE,HL exchanges HL, never IX
    s = m->State();
    EXPECT_EQ(s.mZ80_D << 8 | s.mZ80_E, 0x3344);
    EXPECT_EQ(s.mZ80_H << 8 | s.mZ80_L, 0x1122);
    EXPECT_EQ(s.mZ80_IX, 0x3000);

    EXPECT_EQ(m->Step(), 18u);
    s = m->State();
    EXPECT_EQ(s.mZ80_IX, 0x1234);
    EXPECT_EQ(s.mZ80_IY, 0x5555);

    EXPECT_EQ(m->Step(), 12u);  // DD ED 44: NEG after the DD prefix
    EXPECT_EQ(m->State().mA, 0xFF);
    EXPECT_EQ(m->mCore.GetPC(), 0x100A);
}

// R counts every M1 cycle: prefix bytes too, but not the displacement or the fourth byte of
// DD CB d op. Bit 7 stays as loaded.
TEST(CoProcZ80Prefixes, RCountsEveryOpcodeFetch) {
    auto m = Prepare({0x3E, 0x80, 0xED, 0x4F, 0x00, 0xDD, 0x00, 0xDD, 0xCB, 0x01, 0x06, 0xCB, 0x00, 0xED, 0x5F});
    m->Step();
    m->Step();
    EXPECT_EQ(m->State().mZ80_R, 0x80);  // LD R,A
    m->Step();
    EXPECT_EQ(m->State().mZ80_R, 0x81);  // NOP
    m->Step();
    EXPECT_EQ(m->State().mZ80_R, 0x83);  // DD NOP
    m->Step();
    EXPECT_EQ(m->State().mZ80_R, 0x85);  // DD CB d op
    m->Step();
    EXPECT_EQ(m->State().mZ80_R, 0x87);  // CB op
    m->Step();
    EXPECT_EQ(m->State().mA, 0x89);  // LD A,R sees its own two fetches
}

// The register forms of DD CB d op change (IX+d) and copy the result to the register.
TEST(CoProcZ80Prefixes, IndexedCBRegisterFormsWriteMemoryAndRegister) {
    auto m = Prepare({0xDD, 0xCB, 0x05, 0x00, 0xDD, 0xCB, 0x05, 0xFF, 0xDD, 0xCB, 0x05, 0x8E});
    m->mRAM[0x3005] = 0x81;
    EXPECT_EQ(m->Step(), 23u);
    EXPECT_EQ(m->mRAM[0x3005], 0x03);
    EXPECT_EQ(m->State().mZ80_B, 0x03);
    EXPECT_EQ(m->mLog.back(), (Access{0x3005, 0x03, 'w'}));

    EXPECT_EQ(m->Step(), 23u);  // SET 7,(IX+5),A
    EXPECT_EQ(m->mRAM[0x3005], 0x83);
    EXPECT_EQ(m->State().mA, 0x83);

    EXPECT_EQ(m->Step(), 23u);  // RES 1,(IX+5): the memory form, no register
    EXPECT_EQ(m->mRAM[0x3005], 0x81);
    EXPECT_EQ(m->State().mA, 0x83);
}

// CALL reads its operand before pushing: with the stack just above the operand, the pushes
// overwrite it and the call still goes where the operand said.
TEST(CoProcZ80Prefixes, CallReadsTheOperandBeforePushing) {
    auto m = Prepare({0xCD, 0x00, 0x20});
    QVCPUExecState s = m->State();
    s.mZ80_SP = 0x1003;
    m->mCore.SetExecState(s);
    EXPECT_EQ(m->Step(), 17u);
    EXPECT_EQ(m->mCore.GetPC(), 0x2000);
    EXPECT_EQ(m->mRAM[0x1002], 0x10);
    EXPECT_EQ(m->mRAM[0x1001], 0x03);
}

// ---- undefined opcodes ------------------------------------------------------------------------

// The ED codes the chip leaves undefined (all but $40-$7F less $77 and $7F, and the block
// instructions $A0-$A3, $A8-$AB, $B0-$B3, $B8-$BB) do nothing: the prefix and opcode fetches
// (two M1 cycles, R + 2), 8 T-states, and on with the next instruction.
TEST(CoProcZ80Core, UndefinedEDOpcodesAreEightTStateNops) {
    const auto defined = [](uint32 op) {
        if (op >= 0x40 && op < 0x80)
            return op != 0x77 && op != 0x7F;
        return op >= 0xA0 && op < 0xC0 && (op & 4) == 0;
    };
    uint32 count = 0;
    for (uint32 op = 0; op < 256; ++op) {
        if (defined(op))
            continue;
        ++count;
        auto m = Prepare({0xED, (uint8)op, 0x3E, 0x42}, {.mB = 0x12, .mC = 0x34, .mF = 0xD7, .mA = 0x99});
        QVCPUExecState before = m->State();
        before.mZ80_R = 0x7F;
        m->mCore.SetExecState(before);
        EXPECT_EQ(m->Step(), 8u) << std::hex << op;
        EXPECT_EQ(m->mLog, (std::vector<Access>{{0x1000, 0xED, 'r'}, {0x1001, (uint8)op, 'r'}})) << std::hex << op;
        QVCPUExecState after = m->State();
        EXPECT_EQ(m->mCore.GetPC(), 0x1002) << std::hex << op;
        EXPECT_EQ(after.mZ80_R, 0x01) << std::hex << op;  // bit 7 kept, the low seven bits wrap
        EXPECT_TRUE(after.mbAtInsnStep);
        after.mPC = before.mPC;
        after.mZ80_R = before.mZ80_R;
        EXPECT_EQ(memcmp(&after, &before, sizeof after), 0) << std::hex << op;
        EXPECT_EQ(m->Step(), 7u);
        EXPECT_EQ(m->State().mA, 0x42);
    }
    EXPECT_EQ(count, 178u);
}

// SCF and CCF take flag bits 5 and 3 from (Q XOR F) OR A. After an instruction that computed
// the flags Q equals F and only A counts; after one that did not (LD B,n, POP AF and EX AF,AF',
// which load F without computing it) Q is 0 and bits 5 and 3 standing in F show through. Here
// A = 0 and F = $28 on entry, and PUSH BC / POP AF and F' load $28 again.
TEST(CoProcZ80Core, ScfAndCcfSeeTheQLatch) {
    struct Case {
        const char* mName;
        std::vector<uint8> mProgram;
        uint8 mWantF;
    };
    const Case cases[] = {
        {"SCF after LD B,n", {0x06, 0x00, 0x37}, 0x29},
        {"SCF after OR A", {0xB7, 0x37}, 0x45},  // OR A leaves Z and P/V
        {"SCF after POP AF", {0xC5, 0xF1, 0x37}, 0x29},
        {"SCF after EX AF,AF'", {0x08, 0x37}, 0x29},
        {"SCF after SCF", {0x37, 0x37}, 0x01},
        {"CCF after LD B,n", {0x06, 0x00, 0x3F}, 0x29},
        {"CCF after XOR A", {0xAF, 0x3F}, 0x45},
    };
    for (const Case& c : cases) {
        auto m = Prepare(c.mProgram, {.mB = 0x00, .mC = 0x28, .mF = 0x28, .mA = 0x00});
        QVCPUExecState s = m->State();
        s.mZ80_F2 = 0x28;
        m->mCore.SetExecState(s);
        while (m->mCore.GetPC() < 0x1000 + c.mProgram.size())
            m->Step();
        EXPECT_EQ(m->State().mZ80_F, c.mWantF) << c.mName;
        EXPECT_EQ(m->mCore.GetQ(), c.mWantF) << c.mName;
    }
}

// ---- interrupts -------------------------------------------------------------------------------

// With the IRQ line held while interrupts are off, EI takes effect one instruction late; the
// entry clears IFF1 and IFF2, so the held level is not taken again until the handler's EI and
// the instruction after it.
TEST(CoProcZ80Interrupts, EIDelayAndLevelTriggeredIRQ) {
    auto m = Prepare({0xED, 0x56, 0xFB, 0x00, 0x00});
    m->Load(0x0038, {0x00, 0xFB, 0x00, 0xED, 0x4D});
    m->mCore.AssertIrq();
    m->Step();  // IM 1
    m->Step();  // EI
    EXPECT_EQ(m->mCore.GetPC(), 0x1003);
    m->Step();  // the instruction after EI still runs
    EXPECT_EQ(m->mCore.GetPC(), 0x1004);

    EXPECT_EQ(m->Step(), 13u);  // entry
    EXPECT_EQ(m->mCore.GetPC(), 0x0038);
    QVCPUExecState s = m->State();
    EXPECT_EQ(s.mZ80_IFF1, 0);
    EXPECT_EQ(s.mZ80_IFF2, 0);
    EXPECT_EQ(s.mZ80_SP, 0x7FFE);
    EXPECT_EQ(m->mRAM[0x7FFF], 0x10);
    EXPECT_EQ(m->mRAM[0x7FFE], 0x04);

    m->Step();  // NOP: the held level is not taken
    m->Step();  // EI
    m->Step();  // NOP after EI
    EXPECT_EQ(m->mCore.GetPC(), 0x003B);
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x0038);  // taken again

    // Once the line drops, the handler runs through.
    m->mCore.NegateIrq();
    for (int i = 0; i < 4; ++i)
        m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x003B);
}

// NMI wins over a pending IRQ; RETN restores IFF1 from IFF2, and the IRQ follows.
TEST(CoProcZ80Interrupts, NMIFirstAndRETN) {
    auto m = Prepare({0xED, 0x56, 0xFB, 0x00, 0x00, 0x00});
    m->Load(0x0066, {0xED, 0x45});
    m->Step();
    m->Step();
    m->Step();
    m->mCore.AssertIrq();
    m->mCore.AssertNmi();
    EXPECT_EQ(m->Step(), 11u);
    EXPECT_EQ(m->mCore.GetPC(), 0x0066);
    QVCPUExecState s = m->State();
    EXPECT_EQ(s.mZ80_IFF1, 0);
    EXPECT_EQ(s.mZ80_IFF2, 1);
    EXPECT_EQ(m->Step(), 14u);  // RETN
    EXPECT_EQ(m->mCore.GetPC(), 0x1004);
    EXPECT_EQ(m->State().mZ80_IFF1, 1);
    m->Step();
    EXPECT_EQ(m->mCore.GetPC(), 0x0038);
}

// RETI tells the owner before popping, and restores IFF1 from IFF2 as RETN does (it used to
// leave IFF1 clear after an NMI handler ending in RETI).
TEST(CoProcZ80Interrupts, RETINotifiesFirstAndRestoresIFF1) {
    auto m = Prepare({0x00, 0x00});
    m->Load(0x0066, {0xED, 0x4D});
    QVCPUExecState s = m->State();
    s.mZ80_IFF1 = 1;
    s.mZ80_IFF2 = 1;
    m->mCore.SetExecState(s);
    m->mCore.AssertNmi();
    m->Step();
    EXPECT_EQ(m->State().mZ80_IFF1, 0);
    EXPECT_EQ(m->Step(), 14u);
    const std::vector<Access> want = {{0x0066, 0xED, 'r'}, {0x0067, 0x4D, 'r'}, {0, 0, 'a'},
                                      {0x7FFE, 0x00, 'r'}, {0x7FFF, 0x10, 'r'}};
    EXPECT_EQ(m->mLog, want) << Describe(m->mLog);
    EXPECT_EQ(m->State().mZ80_IFF1, 1);
    EXPECT_EQ(m->mCore.GetPC(), 0x1000);
}

// Every bus access of the interrupt entries at its T-state, counted from the program's first
// fetch. As in the instructions, an M1's read falls on its first T-state and every other access
// at the end of its machine cycle less the M1's four T-states, which come last. IM 0 and IM 1:
// a 7-T-state acknowledge M1, pushes at +6 and +9, 13 T-states; IM 2: the data-bus vector in
// the M1, pushes at +6 and +9, table reads at +12 and +15, 19; NMI: a 5-T-state M1, pushes at +4
// and +7, 11. A halted core takes the interrupt at the end of the HALT's M1 or of the halted M1
// that sees it; EI holds a maskable one (not an NMI) back for one instruction.
TEST(CoProcZ80Interrupts, EntryBusTiming) {
    enum Kind { kIM0, kIM1, kIM2, kNMI };
    struct Case {
        const char* mName;
        std::vector<uint8> mProgram;
        Kind mKind;
        bool mbIFF;         // IFF1 and IFF2 before the program
        uint32 mAssertAt;   // T-state at which the line goes active
        uint32 mEntry;      // T-state at which the entry starts
        uint16 mReturn;     // the pushed PC
        uint32 mRCount;     // M1 cycles up to and including the handler's first fetch
        std::vector<std::pair<uint32, uint16>> mFetches;  // reads before the entry
        bool mbHalt;
    };
    const Case cases[] = {
        {"IM 0 at an instruction start", {0x00}, kIM0, true, 0, 0, 0x1000, 2, {}, false},
        {"IM 1 at an instruction start", {0x00}, kIM1, true, 0, 0, 0x1000, 2, {}, false},
        {"IM 2 at an instruction start", {0x00}, kIM2, true, 0, 0, 0x1000, 2, {}, false},
        {"NMI at an instruction start", {0x00}, kNMI, false, 0, 0, 0x1000, 2, {}, false},
        {"IM 1 raised inside LD A,n", {0x3E, 0x55}, kIM1, true, 3, 7, 0x1002, 3, {{0, 0x1000}, {3, 0x1001}},
         false},
        {"IM 2 after EI and one more instruction", {0xFB, 0x00, 0x00}, kIM2, false, 0, 8, 0x1002, 4,
         {{0, 0x1000}, {4, 0x1001}}, false},
        {"NMI right after EI", {0xFB, 0x00}, kNMI, false, 2, 4, 0x1001, 3, {{0, 0x1000}}, false},
        {"IM 1 while halted", {0x76}, kIM1, true, 14, 16, 0x1001, 6, {{0, 0x1000}}, true},
        {"IM 2 at a halted M1 boundary", {0x76}, kIM2, true, 12, 12, 0x1001, 5, {{0, 0x1000}}, true},
        {"IM 0 held through EI and HALT", {0xFB, 0x76}, kIM0, false, 0, 8, 0x1002, 4, {{0, 0x1000}, {4, 0x1001}},
         true},
        {"NMI while halted with interrupts off", {0x76}, kNMI, false, 9, 12, 0x1001, 5, {{0, 0x1000}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        auto m = Prepare(c.mProgram);
        m->mCore.SetBreakpointMap(nullptr, nullptr);
        m->Load(0x0038, {0x00});
        m->Load(0x0066, {0x00});
        m->Load(0x12F0, {0x00, 0x50});
        m->mVector = 0xF0;
        QVCPUExecState s = m->State();
        s.mZ80_I = 0x12;
        s.mZ80_R = 0;
        s.mZ80_IFF1 = s.mZ80_IFF2 = c.mbIFF;
        m->mCore.SetExecState(s);
        m->mCore.SetIM(c.mKind == kIM2 ? 2 : c.mKind == kIM1 ? 1 : 0);
        const uint32 t0 = m->mCore.GetTime();

        const uint32 length = c.mKind == kIM2 ? 19 : c.mKind == kNMI ? 11 : 13;
        m->Spend(c.mAssertAt);
        if (c.mKind == kNMI)
            m->mCore.AssertNmi();
        else
            m->mCore.AssertIrq();
        m->Spend(c.mEntry + length + 4 - c.mAssertAt);

        std::vector<std::pair<uint32, Access>> want;
        for (const auto& [t, address] : c.mFetches)
            want.push_back({t, {address, m->mRAM[address], 'r'}});
        const uint32 e = c.mEntry;
        if (c.mKind == kIM2)
            want.push_back({e, {0, 0xF0, 'v'}});
        want.push_back({e + (c.mKind == kNMI ? 4 : 6), {0x7FFF, (uint8)(c.mReturn >> 8), 'w'}});
        want.push_back({e + (c.mKind == kNMI ? 7 : 9), {0x7FFE, (uint8)c.mReturn, 'w'}});
        if (c.mKind == kIM2) {
            want.push_back({e + 12, {0x12F0, 0x00, 'r'}});
            want.push_back({e + 15, {0x12F1, 0x50, 'r'}});
        }
        const uint16 handler = c.mKind == kIM2 ? 0x5000 : c.mKind == kNMI ? 0x0066 : 0x0038;
        want.push_back({e + length, {handler, 0x00, 'r'}});

        std::vector<std::pair<uint32, Access>> got;
        for (size_t i = 0; i < m->mLog.size(); ++i)
            got.push_back({m->mTimes[i] - t0, m->mLog[i]});
        EXPECT_EQ(got, want) << Describe(m->mLog);

        EXPECT_EQ(m->mCore.GetPC(), handler + 1);
        const QVCPUExecState after = m->State();
        EXPECT_EQ(after.mZ80_SP, 0x7FFE);
        EXPECT_EQ(after.mZ80_IFF1, 0);
        const bool ei = c.mProgram[0] == 0xFB;
        EXPECT_EQ(after.mZ80_IFF2, c.mKind == kNMI && (c.mbIFF || ei) ? 1 : 0);  // an NMI keeps IFF2
        EXPECT_EQ(after.mZ80_R, c.mRCount);  // the acknowledge counts as an M1
        if (c.mbHalt) {
            EXPECT_EQ(m->mHaltChanges, (std::vector<bool>{true, false}));
            EXPECT_EQ(m->mHaltTimes, (std::vector<uint32>{t0 + c.mFetches.back().first, t0 + e}));
        } else {
            EXPECT_TRUE(m->mHaltChanges.empty());
        }
    }
}

// HALT runs its own 4-T-state M1, then one halted M1 of 4 T-states per step (counted in R)
// until an interrupt it can take; the owner hears of its start and end once each, and the
// interrupt returns past the HALT.
TEST(CoProcZ80Interrupts, Halt) {
    auto m = Prepare({0xF3, 0x76, 0x00});
    m->Step();
    const uint8 r = m->State().mZ80_R;
    EXPECT_EQ(m->Step(400), 400u);
    EXPECT_TRUE(m->mCore.IsHalted());
    EXPECT_EQ(m->mCore.GetPC(), 0x1001);
    EXPECT_EQ(m->mHaltChanges, std::vector<bool>{true});
    EXPECT_EQ(m->State().mZ80_R, (uint8)(r + 400 / 4));  // the HALT's M1, then one per halted step

    m->mCore.AssertIrq();  // interrupts are off: still halted
    EXPECT_EQ(m->Step(40), 40u);
    EXPECT_TRUE(m->mCore.IsHalted());

    m->mCore.AssertNmi();  // at a halted M1 boundary: taken at once
    EXPECT_EQ(m->Step(), 0u);
    EXPECT_FALSE(m->mCore.IsHalted());
    EXPECT_EQ(m->mHaltChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(m->Step(), 11u);
    EXPECT_EQ(m->mCore.GetPC(), 0x0066);
    EXPECT_EQ(m->mRAM[0x7FFE], 0x02);  // returns to the byte after HALT
}

// ---- the T-state loop, breakpoints and the execution state ----------------------------------

const std::vector<uint8> kLoopProgram = {
    0x21, 0x00, 0x30,        // LD HL,$3000
    0x06, 0x05,              // LD B,5
    0x7E,                    // loop: LD A,(HL)
    0xC6, 0x11,              // ADD A,$11
    0x77,                    // LD (HL),A
    0xDD, 0x34, 0x02,        // INC (IX+2)
    0xCB, 0x16,              // RL (HL)
    0xD3, 0x20,              // OUT ($20),A
    0xE5, 0xE1,              // PUSH HL / POP HL
    0x23,                    // INC HL
    0x10, 0xF0,              // DJNZ loop
    0x18, 0xFE,              // JR $
};

TEST(CoProcZ80Core, GrantsOfAnySizeGiveTheSameRun) {
    const auto run = [](uint32 grant) {
        auto m = Prepare(kLoopProgram);
        m->mCore.SetBreakpointMap(nullptr, nullptr);
        for (uint32 spent = 0; spent < 600; spent += grant)
            m->Spend(grant);
        return m;
    };
    auto whole = run(600);
    for (const uint32 grant : {1u, 3u, 5u}) {
        auto m = run(grant);
        EXPECT_EQ(m->mLog, whole->mLog) << grant;
        EXPECT_EQ(memcmp(m->mRAM, whole->mRAM, sizeof m->mRAM), 0) << grant;
        EXPECT_EQ(m->mCore.GetPC(), whole->mCore.GetPC()) << grant;
        EXPECT_EQ(m->State().mZ80_IX, whole->State().mZ80_IX) << grant;
        EXPECT_EQ(m->mCore.GetTime(), whole->mCore.GetTime()) << grant;
    }
    EXPECT_EQ(whole->mCore.GetInsnPC(), 0x1015);
    EXPECT_EQ(whole->State().mZ80_B, 0);
    EXPECT_EQ(whole->mCore.GetCyclesLeft(), 0);
}

TEST(CoProcZ80Core, RunWithoutCyclesReturnsAtOnce) {
    auto m = Prepare({0x00});
    m->mCore.SetBreakpointMap(nullptr, nullptr);
    m->mCore.Run();
    EXPECT_TRUE(m->mLog.empty());
    m->mCore.AddCycles((uint32)-5);  // a debt of 5
    m->mCore.Run();
    EXPECT_EQ(m->mCore.GetCyclesLeft(), -5);
    EXPECT_TRUE(m->mLog.empty());
    m->mCore.AddCycles(6);
    m->mCore.Run();
    EXPECT_EQ(m->mLog.size(), 1u);  // the fetch at the first T-state
}

// A breakpoint stops before the instruction with the grant unspent; the next Run starts that
// instruction without asking again. GetExecState reports a boundary only when parked there.
TEST(CoProcZ80Core, BreakpointsAndTheExecState) {
    auto m = Prepare({0x00, 0x3E, 0x42, 0x00});
    m->mbStop = false;
    std::fill(std::begin(m->mBreakMap), std::end(m->mBreakMap), false);
    m->mBreakMap[0x1001] = true;
    m->mbStop = true;

    m->mCore.AddCycles(100);
    m->mCore.Run();
    EXPECT_EQ(m->mCore.GetCyclesLeft(), 96);
    EXPECT_EQ(m->mBreakChecks, 1u);
    QVCPUExecState s = m->State();
    EXPECT_EQ(s.mPC, 0x1001);
    EXPECT_TRUE(s.mbAtInsnStep);

    m->mCore.AddCycles((uint32)(2 - 96));  // stop in the middle of LD A,n
    m->mCore.Run();
    EXPECT_EQ(m->mBreakChecks, 1u);
    EXPECT_EQ(m->mCore.GetCyclesLeft(), 0);
    EXPECT_FALSE(m->State().mbAtInsnStep);
    EXPECT_EQ(m->State().mA, 0x00);

    m->mCore.AddCycles(20);
    m->mCore.Run();
    EXPECT_EQ(m->State().mA, 0x42);
    EXPECT_EQ(m->mCore.GetCyclesLeft(), 0);
    EXPECT_EQ(m->mBreakChecks, 1u);

    // Detached, the core runs past the flagged address.
    m->Jump(0x1000);
    m->mCore.SetBreakpointMap(nullptr, nullptr);
    EXPECT_EQ(m->Spend(15), 15u);
    EXPECT_EQ(m->mBreakChecks, 1u);
}

TEST(CoProcZ80Core, ExecStateRoundTripAndResets) {
    auto m = Prepare({0x00});
    QVCPUExecState s = {};
    s.mPC = 0x1234;
    s.mA = 1, s.mZ80_F = 2, s.mZ80_B = 3, s.mZ80_C = 4, s.mZ80_D = 5, s.mZ80_E = 6, s.mZ80_H = 7, s.mZ80_L = 8;
    s.mZ80_A2 = 9, s.mZ80_F2 = 10, s.mZ80_B2 = 11, s.mZ80_C2 = 12, s.mZ80_D2 = 13, s.mZ80_E2 = 14;
    s.mZ80_H2 = 15, s.mZ80_L2 = 16, s.mZ80_I = 17, s.mZ80_R = 18, s.mZ80_IX = 0x1920, s.mZ80_IY = 0x2122;
    s.mZ80_SP = 0x2324, s.mZ80_IFF1 = 1, s.mZ80_IFF2 = 1;
    m->mCore.SetExecState(s);
    QVCPUExecState t = m->State();
    t.mbAtInsnStep = false;
    EXPECT_EQ(memcmp(&s, &t, sizeof s), 0);
    EXPECT_EQ(m->mCore.GetPC(), 0x1234);

    m->mCore.SetBreakpointMap(nullptr, nullptr);
    m->mCore.WarmReset();
    t = m->State();
    EXPECT_EQ(t.mPC, 0);
    EXPECT_EQ(t.mZ80_IFF1, 0);
    EXPECT_EQ(t.mZ80_R, 0);
    EXPECT_EQ(t.mZ80_I, 0);
    EXPECT_EQ(t.mA, 1);  // kept
    EXPECT_EQ(t.mZ80_IX, 0x1920);

    m->mLog.clear();
    m->Spend(4);
    EXPECT_TRUE(m->mLog.empty());  // four T-states before the first fetch
    m->Spend(1);
    EXPECT_EQ(m->mLog.size(), 1u);

    m->mCore.ColdReset();
    t = m->State();
    EXPECT_EQ(t.mA, 0);
    EXPECT_EQ(t.mZ80_IX, 0);
    EXPECT_EQ(t.mZ80_SP, 0);
    EXPECT_EQ(t.mZ80_H2, 0);
}

// ---- history ----------------------------------------------------------------------------------

TEST(CoProcZ80History, RecordsAndMarks) {
    auto m = Prepare({0x3E, 0x55, 0xDD, 0x21, 0x34, 0x12, 0xED, 0x56, 0xFB, 0x00, 0x00});
    m->Load(0x0038, {0x00});
    m->mCore.SetBreakpointMap(nullptr, nullptr);
    auto ring = std::make_unique<QVCPUHistoryEntry[]>(QVCoProcZ80::kHistoryLength);
    m->mCore.SetHistoryBuffer(ring.get());

    m->Spend(7 + 14 + 8 + 4 + 4);
    m->mCore.AssertIrq();
    m->Spend(13 + 4 + 1);
    ASSERT_EQ(m->mCore.GetHistoryCounter(), 7u);

    const QVCPUHistoryEntry& ld = ring[0];
    EXPECT_EQ(ld.mPC, 0x1000);
    EXPECT_EQ(ld.mOpcode[0], 0x3E);
    EXPECT_EQ(ld.mOpcode[1], 0x55);
    EXPECT_EQ(ld.mFlags, QVCPUHistoryEntry::kFlagEmulation);
    EXPECT_EQ(ld.mEA, QVCPUHistoryEntry::kNoEffectiveAddress);
    EXPECT_EQ(ld.mD, 0x8000);  // SP

    const QVCPUHistoryEntry& ldix = ring[1];
    EXPECT_EQ(ldix.mPC, 0x1002);
    EXPECT_EQ(ldix.mA, 0x55);
    EXPECT_EQ(ldix.mOpcode[0], 0xDD);
    EXPECT_EQ(ldix.mOpcode[3], 0x12);
    EXPECT_EQ(ldix.mCycle, ld.mCycle + 7);

    EXPECT_EQ(ring[4].mPC, 0x1009);
    const QVCPUHistoryEntry& handler = ring[5];
    EXPECT_EQ(handler.mPC, 0x0038);
    EXPECT_EQ(handler.mFlags, QVCPUHistoryEntry::kFlagEmulation | QVCPUHistoryEntry::kFlagIRQ);
    EXPECT_EQ(ring[6].mPC, 0x0039);
    EXPECT_EQ(ring[6].mFlags, QVCPUHistoryEntry::kFlagEmulation);
}

// Switching history in the middle of an instruction lets it finish as compiled; the tables are
// rebuilt at the next instruction start.
TEST(CoProcZ80History, AttachAndDetachMidInstruction) {
    auto m = Prepare({0x21, 0x00, 0x30, 0x00, 0x00, 0x00});
    m->mCore.SetBreakpointMap(nullptr, nullptr);
    auto ring = std::make_unique<QVCPUHistoryEntry[]>(QVCoProcZ80::kHistoryLength);
    m->Spend(3);
    m->mCore.SetHistoryBuffer(ring.get());
    m->Spend(7 + 4);
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 1u);
    EXPECT_EQ(ring[0].mPC, 0x1003);
    EXPECT_EQ(m->State().mZ80_H, 0x30);

    m->Spend(2);
    m->mCore.SetHistoryBuffer(nullptr);
    m->Spend(2 + 4);
    EXPECT_EQ(m->mCore.GetHistoryCounter(), 2u);
    EXPECT_EQ(m->mCore.GetPC(), 0x1006);
    for (uint32 i = 0; i < m->mCore.GetDecoderTables().mInsnHeapLength; ++i)
        ASSERT_NE(m->mCore.GetDecoderTables().mInsnHeap[i], kStateAddHistory);
}

// History switched on while halted starts with the handler's first instruction, which carries
// the IRQ mark.
TEST(CoProcZ80History, AttachWhileHalted) {
    auto m = Prepare({0x76});
    m->Load(0x0038, {0x00, 0x00});
    m->mCore.SetBreakpointMap(nullptr, nullptr);
    QVCPUExecState s = m->State();
    s.mZ80_IFF1 = s.mZ80_IFF2 = 1;
    m->mCore.SetExecState(s);
    m->mCore.SetIM(1);
    m->Spend(10);
    ASSERT_TRUE(m->mCore.IsHalted());
    auto ring = std::make_unique<QVCPUHistoryEntry[]>(QVCoProcZ80::kHistoryLength);
    m->mCore.SetHistoryBuffer(ring.get());
    m->mCore.AssertIrq();
    m->Spend(2 + 13 + 4 + 1);  // wake at 12, the entry, the first NOP, the second's fetch
    ASSERT_EQ(m->mCore.GetHistoryCounter(), 2u);
    EXPECT_EQ(ring[0].mPC, 0x0038);
    EXPECT_EQ(ring[0].mFlags, QVCPUHistoryEntry::kFlagEmulation | QVCPUHistoryEntry::kFlagIRQ);
    EXPECT_EQ(ring[1].mPC, 0x0039);
}

// ---- decode tables ----------------------------------------------------------------------------

TEST(CoProcZ80Decode, SwitchesAreCompiledIn) {
    auto tables = std::make_unique<QVCPUDecoderTablesZ80>();
    QVCPUDecoderGeneratorZ80 gen;
    for (const bool history : {false, true}) {
        for (const bool breakpoints : {false, true}) {
            gen.RebuildTables(*tables, false, history, breakpoints);
            EXPECT_LT(tables->mInsnHeapLength, QVCPUDecoderTablesZ80::kHeapSize);
            uint32 starts = 0, other = 0;
            for (uint32 i = 0; i < tables->mInsnHeapLength; ++i) {
                const uint8 op = tables->mInsnHeap[i];
                ASSERT_LT(op, kStateCount);
                starts += op == (breakpoints ? kStateStartInsnCheckBreak : kStateStartInsn);
                other += op == (breakpoints ? kStateStartInsn : kStateStartInsnCheckBreak);
                other += !history && op == kStateAddHistory;
            }
            EXPECT_EQ(starts, 1282u);  // every program ends with the end byte
            EXPECT_EQ(other, 0u);
            for (uint32 op = 0; op < 256; ++op)
                EXPECT_EQ(*tables->GetProgram(op) == kStateAddHistory, history) << op;
            for (uint32 e = 0; e < 1282; ++e)
                ASSERT_LT(tables->mInsnOffsets[e], tables->mInsnHeapLength);
        }
    }
}

}  // namespace coprocz80_test
