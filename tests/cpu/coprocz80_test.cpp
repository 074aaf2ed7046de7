// The Z80 co-processor: the public per-instruction vectors for every page (registers, memory,
// the order of memory and I/O accesses and the T-state count), the T-state loop and its grants,
// interrupts, HALT, breakpoints, history and the decode tables.
#include "singlestep.h"

#include <base/exception.h>
#include <base/gzip.h>
#include <base/stream.h>
#include <cpu/coprocz80.h>
#include <cpu/coprocz80decode.h>
#include <cpu/coprocz80states.h>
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

namespace {

using namespace QVCoProcZ80States;

// One memory or port access, or a callback: 'r'/'w' memory, 'i'/'o' port in/out, 'a' RETI
// acknowledge, 'v' vector fetch.
struct Access {
    uint16 mAddress;
    uint8 mValue;
    char mKind;

    bool operator==(const Access&) const = default;
};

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
                    m.mLog.push_back({(uint16)a, m.mRAM[a], 'r'});
                    return m.mRAM[a];
                },
                [](Machine& m, uint32 a) -> uint8 { return m.mRAM[a]; });
            mWriteNode.BindLambda(this, [](Machine& m, uint32 a, uint8 v) {
                m.mRAM[a] = v;
                m.mLog.push_back({(uint16)a, v, 'w'});
            });
            view.SetHandlers(0, 256, mReadNode, mWriteNode);
        } else {
            view.SetMemory(0, 256, mRAM);
        }
        mCore.SetPortReadHandler([this](uint8 port) -> uint8 {
            const uint8 v = mPortIndex < mPortValues.size() ? mPortValues[mPortIndex++] : 0xFF;
            mLog.push_back({port, v, 'i'});
            return v;
        });
        mCore.SetPortWriteHandler([this](uint8 port, uint8 v) { mLog.push_back({port, v, 'o'}); });
        mCore.SetIntAckHandler([this] { mLog.push_back({0, 0, 'a'}); });
        mCore.SetIntVectorHandler([this]() -> uint8 {
            mLog.push_back({0, mVector, 'v'});
            return mVector;
        });
        mCore.SetHaltChangeHandler([this](bool halted) { mHaltChanges.push_back(halted); });
        for (bool& b : mBreakMap)
            b = true;
        mCore.SetBreakpointMap(mBreakMap, this);
        mCore.ColdReset();
        Spend(4);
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
        mCore.AddCycles((uint32)((sint32)limit - mCore.GetCyclesLeft()));
        mCore.Run();
        return (uint32)((sint32)limit - mCore.GetCyclesLeft());
    }

    QVCoProcZ80 mCore;
    QVCoProcReadMemNode mReadNode;
    QVCoProcWriteMemNode mWriteNode;
    std::vector<Access> mLog;
    std::vector<uint8> mPortValues;
    size_t mPortIndex = 0;
    std::vector<bool> mHaltChanges;
    uint8 mVector = 0;
    bool mbStop = true;
    uint32 mBreakChecks = 0;
    bool mBreakMap[65536];
    alignas(256) uint8 mRAM[65536] = {};
};

// ---- per-instruction vectors ----------------------------------------------------------------

// Decompressed in the process: starting gzip per file from a large sanitizer process costs more
// than the replay.
bool LoadVectors(const char* path, std::vector<SingleStepTest>& out, std::string& error) {
    std::vector<uint8> gz;
    if (FILE* f = fopen(path, "rb")) {
        uint8 buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            gz.insert(gz.end(), buf, buf + n);
        fclose(f);
    }
    std::string text;
    try {
        KQMemoryStream src(gz.data(), (uint32)gz.size());
        KQGUnzipStream unzip(&src, gz.size());
        char buf[65536];
        for (sint32 n; (n = unzip.ReadData(buf, sizeof buf)) > 0;)
            text.append(buf, (size_t)n);
    } catch (const KQException&) {
        error = std::string(path) + ": not a readable gzip file";
        return false;
    }
    return ParseSingleStepTests(text.data(), text.size(), out, error);
}

uint32 Reg(const SingleStepState& s, const char* name) {
    const uint32* v = SingleStepReg(s, name);
    return v ? *v : 0;
}

// Where this core and the vectors differ by design, and what is compared instead.
struct Deviation {
    bool mbSkip = false;       // not replayed here (covered by tests of their own)
    uint8 mFlagMask = 0xFF;    // F bits compared
    int mExtraT = 0;           // T-states this core spends beyond the vector's
    bool mbCompareIM = false;  // IM is compared only where the instruction sets it
};

constexpr uint8 kXY = 0x28;

Deviation GetDeviation(const std::string& file, const SingleStepTest& t) {
    Deviation d;
    // HALT: here PC stays on the opcode while halted (the vectors count it past).
    if (file == "76" || file == "dd 76" || file == "fd 76")
        d.mbSkip = true;
    if (file == "ed 77" || file == "ed 7f")
        d.mbSkip = true;  // undefined ED opcodes park the core
    // SCF and CCF: the chip ORs A with flag bits the previous instruction left ("q" in the
    // vectors); here bits 5 and 3 come from A alone, which agrees when q equals F.
    if (file == "37" || file == "3f" || file == "dd 37" || file == "dd 3f" || file == "fd 37" || file == "fd 3f") {
        if (Reg(t.initial, "q") != Reg(t.initial, "f"))
            d.mFlagMask = (uint8)~kXY;
    }
    if (file.size() == 5 && file.compare(0, 3, "ed ") == 0) {
        const unsigned op = std::stoul(file.substr(3), nullptr, 16);
        if (op >= 0x40 && op < 0x80 && (op & 7) == 6) {
            // IM n takes 12 T-states here; ED $4E and $6E do nothing for 12.
            d.mExtraT = 4;
            d.mbCompareIM = op != 0x4E && op != 0x6E;
        }
    }
    return d;
}

std::string RunVector(Machine& m, const std::string& file, const SingleStepTest& t) {
    const Deviation dev = GetDeviation(file, t);
    if (dev.mbSkip)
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
    const uint8 imBefore = m.mCore.GetIM();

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
    check("f", e.mZ80_F & dev.mFlagMask, Reg(out, "f") & dev.mFlagMask);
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
    if (dev.mbCompareIM)
        check("im", m.mCore.GetIM(), Reg(out, "im"));
    else
        check("im(unchanged)", m.mCore.GetIM(), imBefore);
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
    check("T", t0, (uint32)((int)t.cycles.size() + dev.mExtraT));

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
        ASSERT_TRUE(LoadVectors(SingleStepFilePath("singlestep-z80", (file + ".json.gz").c_str()).c_str(),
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
        {"IM 1", {0xED, 0x56}, {}, 12, 0x1002},
        {"ED 4E", {0xED, 0x4E}, {}, 12, 0x1002},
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

TEST(CoProcZ80Core, UndefinedEDOpcodesParkTheCoreUntilANewPC) {
    for (const uint8 op : {0x00, 0x77, 0x7F, 0xFF}) {
        auto m = Prepare({0xED, op});
        m->Load(0x2000, {0x3E, 0x42});
        EXPECT_EQ(m->Step(100), 100u);
        EXPECT_EQ(m->Step(7), 7u);  // one T-state per step, for good
        EXPECT_EQ(m->mCore.GetPC(), 0x1002);
        EXPECT_EQ(m->mLog.size(), 0u);
        EXPECT_FALSE(m->State().mbAtInsnStep);

        m->Jump(0x2000);
        EXPECT_EQ(m->Step(), 7u);
        EXPECT_EQ(m->State().mA, 0x42);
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

    EXPECT_EQ(m->Step(), 6u);  // entry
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
    EXPECT_EQ(m->Step(), 6u);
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

// IM 2 reads the handler address at I * 256 + the vector byte; IM 0 enters at $0038 as IM 1
// does and asks for no vector.
TEST(CoProcZ80Interrupts, InterruptModes) {
    for (const uint8 mode : {0x46, 0x5E}) {
        auto m = Prepare({0x3E, 0x12, 0xED, 0x47, 0xED, mode, 0xFB, 0x00, 0x00});
        m->Load(0x1234, {0x78, 0x56});
        m->mVector = 0x34;
        for (int i = 0; i < 5; ++i)
            m->Step();
        m->mCore.AssertIrq();
        EXPECT_EQ(m->Step(), 6u);
        if (mode == 0x5E) {
            EXPECT_EQ(m->mCore.GetPC(), 0x5678);
            EXPECT_EQ(m->mLog[2], (Access{0, 0x34, 'v'}));
            EXPECT_EQ(m->mLog[3], (Access{0x1234, 0x78, 'r'}));
        } else {
            EXPECT_EQ(m->mCore.GetPC(), 0x0038);
            EXPECT_EQ(m->mLog.size(), 2u) << Describe(m->mLog);  // the two pushes only
        }
    }
}

// HALT waits 4 T-states per step until an interrupt it can take; the owner hears of its start
// and end once each, and the interrupt returns past the HALT.
TEST(CoProcZ80Interrupts, Halt) {
    auto m = Prepare({0xF3, 0x76, 0x00});
    m->Step();
    const uint8 r = m->State().mZ80_R;
    EXPECT_EQ(m->Step(400), 400u);
    EXPECT_TRUE(m->mCore.IsHalted());
    EXPECT_EQ(m->mCore.GetPC(), 0x1001);
    EXPECT_EQ(m->mHaltChanges, std::vector<bool>{true});
    EXPECT_EQ(m->State().mZ80_R, (uint8)(r + 1 + 400 / 4));  // one M1 per waiting step

    m->mCore.AssertIrq();  // interrupts are off: still halted
    EXPECT_EQ(m->Step(40), 40u);
    EXPECT_TRUE(m->mCore.IsHalted());

    m->mCore.AssertNmi();
    const uint32 t = m->Step();
    EXPECT_GE(t, 4u);
    EXPECT_LE(t, 8u);
    EXPECT_FALSE(m->mCore.IsHalted());
    EXPECT_EQ(m->mHaltChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(m->Step(), 6u);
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

    m->Spend(7 + 14 + 12 + 4 + 4);
    m->mCore.AssertIrq();
    m->Spend(6 + 4 + 1);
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

}  // namespace
