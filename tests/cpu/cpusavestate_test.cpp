// Save states of the main CPU: a state taken at any bus cycle, written out through its Exchange
// and read back into a fresh CPU, must reproduce the rest of the run bus cycle for bus cycle.
#include "cputestsystem.h"

#include <base/json.h>
#include <core/legacysavestate.h>
#include <core/serializer.h>
#include <cpu/cpusavestate.h>
#include <cpu/cpustates.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cpusavestate_test {

// ---- a flat member store: "name" = value, referenced records as "member.name" -------------------

using FlatMembers = std::vector<std::pair<std::string, uint64>>;

class FlatOutput final : public IQVSerializationOutput {
public:
    FlatMembers mMembers;

    void CreateMember(const char* name) override { mName = mPrefix + name; }
    void WriteBool(bool v) override { mMembers.emplace_back(mName, v); }
    void WriteInt64(sint64 v) override { mMembers.emplace_back(mName, (uint64)v); }
    void WriteUint64(uint64 v) override { mMembers.emplace_back(mName, v); }
    void WriteObject(IQVSerializable* obj) override {
        if (!obj)
            return;
        mMembers.emplace_back(mName + ":" + obj->GetSerializationType().mpName, 0);
        const std::string prefix = mPrefix;
        mPrefix = mName + ".";
        QVSerializer s(*this);
        obj->Serialize(s);
        mPrefix = prefix;
    }
    void OpenArray(bool) override { ADD_FAILURE(); }
    void CloseArray() override { ADD_FAILURE(); }
    void OpenObject(const char*) override { ADD_FAILURE(); }
    void CloseObject() override { ADD_FAILURE(); }
    void WriteStringA(KQStringSpanA) override { ADD_FAILURE(); }
    void WriteStringW(KQStringSpanW) override { ADD_FAILURE(); }
    void WriteDouble(double) override { ADD_FAILURE(); }
    void WriteNullInlineObject() override { ADD_FAILURE(); }
    void WriteBulkData(const void*, uint32) override { ADD_FAILURE(); }

private:
    std::string mPrefix;
    std::string mName;
};

class FlatInput final : public IQVSerializationInput {
public:
    explicit FlatInput(const FlatMembers& members) : mValues(members.begin(), members.end()) {}

    bool ReadBool(const char* name, bool& v) override {
        uint64 n = 0;
        const bool found = Find(name, n);
        v = n != 0;
        return found;
    }
    bool ReadInt64(const char* name, sint64& v) override {
        uint64 n = 0;
        const bool found = Find(name, n);
        v = (sint64)n;
        return found;
    }
    bool ReadUint64(const char* name, uint64& v) override { return Find(name, v); }
    bool ReadObject(const char* name, const QVSerializationTypeDef*, IQVSerializable*& out) override {
        const std::string key = mPrefix + name + ":";
        const auto it = mValues.lower_bound(key);
        if (it == mValues.end() || it->first.compare(0, key.size(), key))
            return false;
        const QVSerializationTypeDef* def = QVSerializationFindType(it->first.substr(key.size()).c_str());
        if (!def)
            return false;
        kqrefptr<IQVSerializable> obj = QVSerializationCreateObject(*def);
        const std::string prefix = mPrefix;
        mPrefix += std::string(name) + ".";
        QVDeserializer d(*this, 0);
        obj->Deserialize(d);
        mPrefix = prefix;
        out = obj.get();
        mKeep.push_back(std::move(obj));
        return true;
    }
    bool OpenObject(const char*) override { return false; }
    uint32 OpenArray(const char*) override { return 0; }
    void Close() override {}
    bool ReadStringA(const char*, KQStringA&) override { return false; }
    bool ReadStringW(const char*, KQStringW&) override { return false; }
    bool ReadDouble(const char*, double&) override { return false; }
    bool ReadInlineObject(const char*, const QVSerializationTypeDef*, int, IQVSerializable*&) override { return false; }
    bool ReadFixedBulkData(void*, uint32) override { return false; }
    bool ReadVariableBulkData(kqfastvector<uint8>&) override { return false; }

private:
    bool Find(const char* name, uint64& v) {
        const auto it = mValues.find(mPrefix + name);
        v = it != mValues.end() ? it->second : 0;
        return it != mValues.end();
    }

    std::map<std::string, uint64> mValues;
    std::string mPrefix;
    std::vector<kqrefptr<IQVSerializable>> mKeep;
};

// A load at a boundary resumes with a checked opcode fetch, where the single step stops first.
template<class System>
uint32 StepAfterLoad(System& sys) {
    EXPECT_EQ(sys.Step(), 0u);
    return sys.Step();
}

FlatMembers Save(const QVCPUEmulator& cpu) {
    IQVObjectState* raw = nullptr;
    cpu.SaveState(&raw);
    const kqrefptr<IQVObjectState> state(raw);
    EXPECT_EQ(raw->Release(), 1);
    FlatOutput out;
    QVSerializer s(out);
    state->Serialize(s);
    return out.mMembers;
}

kqrefptr<QVSaveStateCPU> Read(const FlatMembers& members) {
    kqrefptr<QVSaveStateCPU> state(new QVSaveStateCPU);
    FlatInput in(members);
    QVDeserializer d(in, 0);
    state->Deserialize(d);
    return state;
}

uint64 Member(const FlatMembers& members, const std::string& name) {
    for (const auto& [key, value] : members) {
        if (key == name)
            return value;
    }
    ADD_FAILURE() << "no member " << name;
    return 0;
}

// ---- resuming at every cycle ---------------------------------------------------------------------

struct LineEvent {
    enum Kind { kAssertIRQ, kNegateIRQ, kAssertNMI };
    uint32 mCycle;
    Kind mKind;
};

void ApplyEvents(QVCPUEmulator& cpu, uint32 cycle, const std::vector<LineEvent>& events) {
    for (const LineEvent& ev : events) {
        if (ev.mCycle != cycle)
            continue;
        switch (ev.mKind) {
            case LineEvent::kAssertIRQ:
                cpu.AssertIRQ(0);
                break;
            case LineEvent::kNegateIRQ:
                cpu.NegateIRQ();
                break;
            case LineEvent::kAssertNMI:
                cpu.AssertNMI();
                break;
        }
    }
}

void Poke(CPUTestMemory& mem, uint32 address, uint8 v) { mem.mRAM[address & 0xFFFF] = v; }
void Poke(CPU65816TestMemory& mem, uint32 address, uint8 v) { mem.At(address) = v; }
uint8 Peek(CPUTestMemory& mem, uint32 address) { return mem.mRAM[address & 0xFFFF]; }
uint8 Peek(CPU65816TestMemory& mem, uint32 address) { return mem.At(address); }

// Runs the program from reset for `cycles` machine cycles, saving before every call of the CPU
// (lines are changed after the save, at the first call of each cycle). Each state goes through the
// member store into a second system whose memory is replayed to that point; it must produce the
// same results and bus log to the end, and saving it right after the load must give the same
// members. The second system is reused: every load lands on a CPU that the previous one left
// elsewhere (other registers, mode, table, program), so a field the load forgets shows up as a
// different bus log.
//
// A call may stop at an instruction boundary (a single step attached) without completing its
// machine cycle. A state saved right after such a stop resumes with a checked opcode fetch, where
// the step stops once more, without a bus access, before the run goes on as the original did.
template<class System>
void CheckResumeAtEveryCycle(const std::function<std::unique_ptr<System>()>& make, const std::vector<LineEvent>& events,
                             uint32 cycles, const std::function<uint8(System&)>& advance = [](System& sys) {
                                 return sys.Cycle();
                             }) {
    struct Call {
        FlatMembers state;
        size_t logLength;
        uint32 cycle;
        bool events;  // the lines were changed before this call
        uint8 result;
    };
    const std::unique_ptr<System> original = make();
    std::vector<Call> calls;
    while (original->mClock.mCycle < cycles) {
        const uint32 cycle = original->mClock.mCycle;
        const bool first = calls.empty() || calls.back().cycle != cycle;
        calls.push_back({Save(original->mCPU), original->mMem.mLog.size(), cycle, first, 0});
        if (first)
            ApplyEvents(original->mCPU, cycle, events);
        calls.back().result = advance(*original);
        ASSERT_TRUE(calls.back().result == kQVCPUStopNone || calls.back().result == kQVCPUStopStepCondition)
            << "cycle " << cycle;
        ASSERT_LT(calls.size(), 4 * (size_t)cycles) << "the run makes no progress";
    }
    const auto& log = original->mMem.mLog;

    const std::unique_ptr<System> resumed = make();
    std::map<uint32, uint8> initial;  // what the run overwrites, as it was before
    for (const auto& access : log) {
        if (access.write)
            initial.emplace(access.address, Peek(resumed->mMem, access.address));
    }

    for (size_t start = calls.size(); start-- > 0;) {
        const Call& from = calls[start];
        SCOPED_TRACE("resumed at call " + std::to_string(start) + ", cycle " + std::to_string(from.cycle));
        for (const auto& [address, value] : initial)
            Poke(resumed->mMem, address, value);
        for (size_t i = 0; i < from.logLength; ++i) {
            if (log[i].write)
                Poke(resumed->mMem, log[i].address, log[i].value);
        }
        resumed->mClock.mCycle = from.cycle;
        resumed->mCPU.LoadState(Read(from.state));
        ASSERT_EQ(Save(resumed->mCPU), from.state);

        resumed->mMem.mLog.clear();
        if (start > 0 && calls[start - 1].result == kQVCPUStopStepCondition) {
            ASSERT_EQ(advance(*resumed), kQVCPUStopStepCondition);
            ASSERT_TRUE(resumed->mMem.mLog.empty());
        }
        for (size_t i = start; i < calls.size(); ++i) {
            if (calls[i].events)
                ApplyEvents(resumed->mCPU, calls[i].cycle, events);
            ASSERT_EQ(advance(*resumed), calls[i].result) << "call " << i;
        }
        ASSERT_EQ(resumed->mMem.mLog.size(), log.size() - from.logLength);
        for (size_t i = 0; i < resumed->mMem.mLog.size(); ++i)
            ASSERT_EQ(resumed->mMem.mLog[i], log[from.logLength + i]) << "access " << i;
    }
}

// A loop with indexed, read-modify-write, stack and subroutine instructions; an IRQ and an NMI
// arrive while it runs, each with a handler that returns with RTI.
void Load6502Program(CPUTestSystem& sys) {
    sys.Load(0xFFFA, {0x60, 0x02, 0x00, 0x02, 0x50, 0x02});
    sys.Load(0x0200, {
        0x58,              // CLI
        0xA2, 0x04,        // LDX #4
        0xB5, 0x10,        // loop: LDA $10,X
        0x9D, 0xFE, 0x02,  // STA $02FE,X (crosses into page 3)
        0xEE, 0x20, 0x00,  // INC $0020
        0x20, 0x40, 0x02,  // JSR $0240
        0xCA,              // DEX
        0xD0, 0xF2,        // BNE loop
        0xB1, 0x30,        // LDA ($30),Y
        0x48, 0x68,        // PHA, PLA
        0x4C, 0x15, 0x02,  // JMP *
    });
    sys.Load(0x0240, {0xE6, 0x21, 0x60});                          // INC $21, RTS
    sys.Load(0x0250, {0x48, 0xA9, 0x00, 0x85, 0x22, 0x68, 0x40});  // PHA, LDA #0, STA $22, PLA, RTI
    sys.Load(0x0260, {0xE6, 0x23, 0x40});                          // INC $23, RTI
    sys.Load(0x0030, {0xFF, 0x12});
}

// The first NMI arrives during the IRQ entry; with NMI blocking on (NMOS run) it takes over the
// IRQ's vector.
TEST(CPUSaveState, ResumesAtEveryCycle6502) {
    for (QVCPUMode mode : {QVCPUMode::k6502, QVCPUMode::k65C02}) {
        SCOPED_TRACE((int)mode);
        CheckResumeAtEveryCycle<CPUTestSystem>(
            [mode] {
                auto sys = std::make_unique<CPUTestSystem>(true, mode);
                sys->DetachStep();
                Load6502Program(*sys);
                sys->mCPU.SetNMIBlockingEnabled(mode == QVCPUMode::k6502);
                return sys;
            },
            {{40, LineEvent::kAssertIRQ},
             {47, LineEvent::kAssertNMI},
             {62, LineEvent::kNegateIRQ},
             {111, LineEvent::kAssertNMI}},
            200);
    }
}

// Native mode with 16-bit registers, a direct page whose low byte is not zero, long addressing,
// width changes, a block move, a long subroutine call and a native-mode IRQ.
TEST(CPUSaveState, ResumesAtEveryCycle65C816Native) {
    CheckResumeAtEveryCycle<CPU65816TestSystem>(
        [] {
            auto sys = std::make_unique<CPU65816TestSystem>(true);
            sys->DetachStep();
            sys->Load(0xFFFC, {0x00, 0x02});
            sys->Load(0xFFEE, {0x80, 0x02});  // native IRQ vector
            sys->Load(0x0200, {
                0x18, 0xFB,              // CLC, XCE
                0xC2, 0x30,              // REP #$30
                0xA9, 0x34, 0x12,        // LDA #$1234
                0xA2, 0x00, 0x10,        // LDX #$1000
                0xA0, 0x00, 0x20,        // LDY #$2000
                0x8F, 0x00, 0x30, 0x01,  // STA $013000
                0x58,                    // CLI
                0x5B,                    // TCD (D = $1234)
                0xB5, 0x10,              // LDA $10,X
                0xE2, 0x20,              // SEP #$20
                0xA9, 0x00,              // LDA #0
                0xEB,                    // XBA
                0xA9, 0x02,              // LDA #2 (C = $0002: move 3 bytes)
                0x54, 0x00, 0x01,        // MVN $01,$00
                0x22, 0x60, 0x02, 0x00,  // JSL $000260
                0x80, 0xFE,              // BRA *
            });
            sys->Load(0x0260, {0x0B, 0xE6, 0x05, 0x2B, 0x6B});  // PHD, INC $05, PLD, RTL
            sys->Load(0x0280, {0xC2, 0x20, 0x48, 0x68, 0x40});  // REP #$20, PHA, PLA, RTI
            return sys;
        },
        {{58, LineEvent::kAssertIRQ}, {70, LineEvent::kNegateIRQ}}, 175);
}

// The accelerated interpreter, three CPU cycles per machine cycle: loads and stores in a slow
// bank (refused outside the first CPU cycle of a machine cycle, then each ends its machine
// cycle), DMA taking a CPU cycle now and then, an IRQ, and a single step attached, so that runs
// stop at every instruction boundary inside a machine cycle and states are saved there too. The
// first machine cycles after the mode change hold one CPU cycle each.
TEST(CPUSaveState, ResumesAtEveryCycle65C816Accelerated) {
    CheckResumeAtEveryCycle<CPU65816TestSystem>(
        [] {
            auto sys = std::make_unique<CPU65816TestSystem>(true, 3);
            sys->mMem.mSlowBank[1] = true;
            sys->Load(0xFFEE, {0x40, 0x02});  // native IRQ vector
            sys->Load(0x0200, {
                0x18, 0xFB,              // CLC, XCE
                0xC2, 0x30,              // REP #$30
                0xA2, 0x00, 0x00,        // LDX #0
                0x58,                    // CLI
                0xBF, 0x00, 0x00, 0x01,  // loop: LDA $010000,X (slow bank)
                0x1A,                    // INC A
                0x9F, 0x00, 0x10, 0x01,  // STA $011000,X (slow bank)
                0xE8, 0xE8,              // INX, INX
                0x80, 0xF3,              // BRA loop
            });
            sys->Load(0x0240, {0xC2, 0x20, 0x48, 0x68, 0x40});  // REP #$20, PHA, PLA, RTI
            sys->Load(0x010000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
            return sys;
        },
        {{50, LineEvent::kAssertIRQ}, {60, LineEvent::kNegateIRQ}}, 110,
        [](CPU65816TestSystem& sys) {
            // As the simulator does: a stopped run resumes with one call that finishes the machine
            // cycle, with the bus free.
            if (sys.mCPU.IsStoppedMidInstruction()) {
                sys.mCPU.ClearStoppedMidInstruction();
                return sys.Cycle(false);
            }
            return sys.Cycle(sys.mClock.mCycle % 7 == 3);
        });
}

// ---- faults of the earlier loader ----------------------------------------------------------------

// A state saved at an instruction boundary in native mode must bring its decode table along: a
// CPU fresh from reset runs the emulation table.
TEST(CPUSaveState, BoundaryStateSelectsNativeTable) {
    CPU65816TestSystem src;
    src.Load(0x0000, {0x18, 0xFB, 0xC2, 0x20});  // CLC, XCE, REP #$20
    src.mCPU.SetPC(0);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(src.Step(), 0u);
    const FlatMembers members = Save(src.mCPU);
    EXPECT_EQ(Member(members, "current_ext_opcode_phase"), 0u);

    CPU65816TestSystem dst;
    dst.Load(0x0004, {0xA9, 0x34, 0x12});  // LDA #$1234
    dst.mCPU.LoadState(Read(members));
    EXPECT_EQ(dst.mCPU.GetDecodeTableIndex(), 2);  // native, M X = 01
    EXPECT_EQ(StepAfterLoad(dst), 3u);
    EXPECT_EQ(dst.mCPU.GetA(), 0x34);
    EXPECT_EQ(dst.mCPU.GetAH(), 0x12);
    EXPECT_EQ(dst.mCPU.GetPC(), 0x0007);
}

// IRQ line and pending NMI travel with the state, also through a file.
TEST(CPUSaveState, PendingInterruptsSurviveTheFile) {
    const auto load = [](CPUTestSystem& sys) {
        sys.Load(0x0000, {0x58, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA});  // CLI, NOPs
        sys.Load(0xFFFA, {0x00, 0x30, 0x00, 0x00, 0x00, 0x40});
    };
    CPUTestSystem src;
    load(src);
    src.mCPU.SetPC(0);
    ASSERT_NE(src.Step(), 0u);
    src.mCPU.AssertIRQ(0);
    src.mCPU.AssertNMI();
    const FlatMembers members = Save(src.mCPU);

    CPUTestSystem dst;
    load(dst);
    dst.mClock.mCycle = 1000;
    dst.mCPU.LoadState(Read(members));
    // The NMI is due first (2 cycles), the IRQ (held 3 cycles) waits behind the handler's I.
    ASSERT_NE(StepAfterLoad(dst), 0u);  // NOP while the lines settle
    ASSERT_NE(dst.Step(), 0u);  // NMI entry
    EXPECT_EQ(dst.mCPU.GetPC(), 0x3000);
    dst.mCPU.SetP(dst.mCPU.GetP() & ~0x04);
    ASSERT_NE(dst.Step(), 0u);  // IRQ entry (the line is still asserted)
    EXPECT_EQ(dst.mCPU.GetPC(), 0x4000);
}

// The same state loaded into a CPU that has been running on untagged memory with no interrupt or
// debugging flag set, so that its opcode fetches took the fast path: the loaded NMI must still be
// taken at the next boundary.
TEST(CPUSaveState, PendingInterruptsSurviveALoadIntoARunningCPU) {
    CPUTestSystem src;
    src.Load(0x0000, {0x58, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA});  // CLI, NOPs
    src.Load(0xFFFA, {0x00, 0x30, 0x00, 0x00, 0x00, 0x40});
    src.mCPU.SetPC(0);
    ASSERT_NE(src.Step(), 0u);
    src.mCPU.AssertNMI();
    const FlatMembers members = Save(src.mCPU);

    CPUTestSystem dst(false);
    dst.DetachStep();
    dst.Load(0x0000, {0x58, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA});
    dst.Load(0xFFFA, {0x00, 0x30, 0x00, 0x00, 0x00, 0x40});
    for (uint16 a = 0x3000; a < 0x3010; ++a)
        dst.Load(a, {0xEA});
    dst.mCPU.SetPC(0);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(dst.Cycle(), 0u);
    ASSERT_LT(dst.mCPU.GetPC(), 0x0010);

    dst.mCPU.LoadState(Read(members));
    bool inHandler = false;
    for (int i = 0; i < 20 && !inHandler; ++i) {
        ASSERT_EQ(dst.Cycle(), 0u);
        inHandler = dst.mCPU.GetPC() >= 0x3000 && dst.mCPU.GetPC() < 0x3010;
    }
    EXPECT_TRUE(inHandler) << "PC $" << std::hex << dst.mCPU.GetPC();
}

// ---- the record ------------------------------------------------------------------------------------

TEST(CPUSaveState, MidInstructionPositions) {
    CPUTestSystem sys;
    sys.Load(0x0000, {0xAD, 0x34, 0x12});  // LDA $1234
    sys.mMem.mRAM[0x1234] = 0x5A;
    sys.mCPU.SetPC(0);
    sys.DetachStep();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sys.Cycle(), 0);  // opcode and both operand bytes
    const FlatMembers members = Save(sys.mCPU);
    EXPECT_EQ(Member(members, "current_ext_opcode"), 0xADu);
    EXPECT_EQ(Member(members, "current_ext_opcode_phase"), 3u);
    EXPECT_EQ(Member(members, "insn_pc"), 0u);
    EXPECT_EQ(Member(members, "int_addr"), 0x1234u);

    CPUTestSystem dst;
    dst.mMem.mRAM[0x1234] = 0x5A;
    dst.mCPU.LoadState(Read(members));
    dst.mMem.mLog.clear();
    ASSERT_EQ(dst.Cycle(), 0);
    EXPECT_EQ(dst.mMem.mLog, (std::vector<CPUTestAccess>{{0x1234, 0x5A, false}}));

    // A rebuild in mid-instruction finishes it from a copy: the record still names LDA abs.
    sys.Load(0x0000, {0xAD, 0x34, 0x12});
    sys.mCPU.SetPC(0);
    ASSERT_EQ(sys.Cycle(), 0);
    ASSERT_EQ(sys.Cycle(), 0);
    sys.mCPU.SetHistoryEnabled(true);
    const FlatMembers inFlight = Save(sys.mCPU);
    EXPECT_EQ(Member(inFlight, "current_ext_opcode"), 0xADu);
    EXPECT_EQ(Member(inFlight, "current_ext_opcode_phase"), 2u);
}

TEST(CPUSaveState, StampsAreRelativeToNow) {
    CPUTestSystem src;
    src.mClock.mCycle = 100;
    src.mCPU.AssertIRQ(-5);
    const FlatMembers members = Save(src.mCPU);
    EXPECT_EQ(Member(members, "irq_assert_time"), 0xFFFFFFFBu);

    CPUTestSystem dst;
    dst.mClock.mCycle = 7000;
    dst.mCPU.LoadState(Read(members));
    dst.mClock.mCycle = 7001;
    EXPECT_EQ(Save(dst.mCPU), [&] {
        FlatMembers shifted = members;
        for (auto& [key, value] : shifted) {
            if (key.ends_with("_time") || key == "branch_stamp")
                value = (uint32)(value - 1);
        }
        return shifted;
    }());
}

TEST(CPUSaveState, RecordChecks) {
    CPUTestSystem sys;

    FlatMembers members = Save(sys.mCPU);
    for (auto& [key, value] : members) {
        if (key == "current_ext_opcode")
            value = 260;
    }
    EXPECT_THROW(Read(members), QVInvalidSaveStateException);

    const kqrefptr<QVSaveStateCPU816> wrongType(new QVSaveStateCPU816);
    EXPECT_THROW(sys.mCPU.LoadState(wrongType.get()), QVSerializationCastException);

    // An ABORT program exists only on the 65C816.
    const kqrefptr<QVSaveStateCPU> abort(new QVSaveStateCPU);
    abort->current_ext_opcode = QVCPUEmulator::kExtOpcodeABORT;
    abort->current_ext_opcode_phase = 2;
    EXPECT_THROW(sys.mCPU.LoadState(abort.get()), QVInvalidSaveStateException);

    // Null: the defaults, an opcode fetch at $0000.
    sys.mCPU.SetA(0x55);
    sys.mCPU.LoadState(nullptr);
    EXPECT_EQ(sys.mCPU.GetA(), 0);
    EXPECT_EQ(sys.mCPU.GetP(), 0x30);
    sys.Load(0x0000, {0xA9, 0x77});
    EXPECT_EQ(StepAfterLoad(sys), 2u);
    EXPECT_EQ(sys.mCPU.GetA(), 0x77);
}

// A record without the 65C816 extension puts a 65C816 into emulation mode with bank 0.
TEST(CPUSaveState, Record6502Into65C816) {
    CPUTestSystem src;
    src.mCPU.SetPC(0x1234);
    const FlatMembers members = Save(src.mCPU);

    CPU65816TestSystem dst;
    dst.mCPU.SetEmulationFlag(false);
    dst.mCPU.SetSH(0x05);
    dst.mCPU.SetK(0x02);
    dst.mCPU.SetB(0x03);
    dst.mCPU.LoadState(Read(members));
    EXPECT_TRUE(dst.mCPU.GetEmulationFlag());
    EXPECT_EQ(dst.mCPU.GetK(), 0);
    EXPECT_EQ(dst.mCPU.GetB(), 0);
    EXPECT_EQ(dst.mCPU.GetSH(), 1);
    EXPECT_EQ(dst.mCPU.GetDecodeTableIndex(), 0);
    EXPECT_EQ(dst.mCPU.GetPC(), 0x1234);
}

// ---- the older chunked format --------------------------------------------------------------------

class ChunkWriter {
public:
    void U8(uint8 v) { mData.push_back(v); }
    void U16(uint16 v) {
        U8((uint8)v);
        U8((uint8)(v >> 8));
    }
    void U32(uint32 v) {
        U16((uint16)v);
        U16((uint16)(v >> 16));
    }
    void Id(const char (&id)[5]) { U32(QVSaveStateChunkId(id)); }
    void Bytes(const std::vector<uint8>& bytes) { mData.insert(mData.end(), bytes.begin(), bytes.end()); }
    void Chunk(const char (&id)[5], const std::vector<uint8>& payload) {
        Id(id);
        U32((uint32)payload.size());
        Bytes(payload);
    }

    std::vector<uint8> mData;
};

std::vector<uint8> Text(const char* s) { return std::vector<uint8>(s, s + strlen(s)); }

class CPUOnlyHost final : public IQVLegacySaveStateHost {
public:
    explicit CPUOnlyHost(QVCPUEmulator& cpu) : mCPU(cpu) {}
    void LoadMachineDescription(QVSaveStateReader& reader) override { mCPU.BeginLoadState(reader); }
    void LoadReferences(QVSaveStateReader&) override {}

private:
    QVCPUEmulator& mCPU;
};

std::vector<uint8> LegacyFile(bool withPrivate) {
    ChunkWriter arch;
    arch.Id("ARCH");
    arch.Chunk("6502", {0x00, 0x04, 0x11, 0x22, 0x33, 0xF0, 0xC0});  // PC $0400, A X Y S, P (M X clear)
    arch.Chunk("C816", {0x00, 0x12, 0x44, 0x55, 0x66, 0x01, 0x00, 0x07, 0x00});  // D, AH XH YH SH, E=0, B, K

    ChunkWriter file;
    file.Bytes(std::vector<uint8>(kQVSaveStateHeader, kQVSaveStateHeader + 12));
    file.Chunk("MACH", {});
    file.Chunk("ISVR", Text("Quelvan save state V1"));
    file.Chunk("LIST", arch.mData);
    if (withPrivate) {
        ChunkWriter priv;
        priv.Id("QLVN");
        priv.Chunk("6502", {0x01, 0x14, 0xFB, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF});
        file.Chunk("LIST", priv.mData);
    }
    return file.mData;
}

TEST(CPUSaveState, LegacyChunks) {
    for (const bool withPrivate : {true, false}) {
        SCOPED_TRACE(withPrivate);
        CPU65816TestSystem sys;
        sys.mClock.mCycle = 500;
        sys.mCPU.SetPC(0x0100);
        sys.Load(0x0400, {0xA9, 0x34, 0x12});  // LDA #$1234 with a 16-bit accumulator
        const std::vector<uint8> data = LegacyFile(withPrivate);
        QVSaveStateReader reader(data.data(), (uint32)data.size());
        CPUOnlyHost host(sys.mCPU);
        QVLoadLegacySaveState(reader, host);

        EXPECT_FALSE(sys.mCPU.GetEmulationFlag());
        EXPECT_EQ(sys.mCPU.GetD(), 0x1200);
        EXPECT_EQ(sys.mCPU.GetXH(), 0x55);
        EXPECT_EQ(sys.mCPU.GetYH(), 0x66);
        EXPECT_EQ(sys.mCPU.GetSH(), 0x01);
        EXPECT_EQ(sys.mCPU.GetK(), 0);
        EXPECT_EQ(sys.mCPU.GetB(), 0x07);
        EXPECT_EQ(sys.mCPU.GetDecodeTableIndex(), 1);

        const FlatMembers members = Save(sys.mCPU);
        if (withPrivate) {
            EXPECT_EQ(Member(members, "int_flags"), 0x14u);
            EXPECT_EQ(Member(members, "irq_assert_time"), 0xFFFFFFFBu);
            EXPECT_EQ(Member(members, "nmi_assert_time"), 0xFFFFFFFEu);
            EXPECT_TRUE(sys.mCPU.IsStoppedMidInstruction());
        } else {
            EXPECT_EQ(Member(members, "irq_assert_time"), (uint32)-10);
            EXPECT_EQ(Member(members, "irq_acknowledge_time"), (uint32)-10);
            EXPECT_FALSE(sys.mCPU.IsStoppedMidInstruction());
            EXPECT_EQ(sys.Step(), 3u);
            EXPECT_EQ(sys.mCPU.GetAH(), 0x12);
        }
    }
}

TEST(CPUSaveState, LegacyChunkTooShortThrows) {
    ChunkWriter arch;
    arch.Id("ARCH");
    arch.Chunk("6502", {0x00, 0x04, 0x11});
    ChunkWriter file;
    file.Bytes(std::vector<uint8>(kQVSaveStateHeader, kQVSaveStateHeader + 12));
    file.Chunk("MACH", {});
    file.Chunk("LIST", arch.mData);

    CPUTestSystem sys;
    QVSaveStateReader reader(file.mData.data(), (uint32)file.mData.size());
    CPUOnlyHost host(sys.mCPU);
    EXPECT_THROW(QVLoadLegacySaveState(reader, host), QVInvalidSaveStateException);
}

}  // namespace cpusavestate_test
