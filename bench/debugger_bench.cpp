// The debugger's per-frame workloads: formatting recorded 6502 history lines with 2,000 symbols
// loaded and every option on (lines per second), building the history tree of a looping
// program with calls and a timer interrupt (instructions per second), and evaluating a
// breakpoint condition (evaluations per second).
#include <cpu/debugtarget.h>
#include <debugger/breakpointmanager.h>
#include <debugger/debuggercore.h>
#include <debugger/defaulttarget.h>
#include <debugger/disasm.h>
#include <debugger/expression.h>
#include <debugger/historybuilder.h>
#include <debugger/symbollookup.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include "machinebench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Symbols in a sorted array, looked up by binary search as a symbol store does.
class SortedSymbols final : public IQVDebuggerSymbolLookup {
public:
    explicit SortedSymbols(std::mt19937& rng) {
        for (int i = 0; i < 2000; ++i) {
            const uint32 address = rng() % 3 ? rng() % 0x10000 : rng() % 0x100;
            mSymbols.push_back({address, (i % 5 ? "sym" : "module.sym") + std::to_string(i)});
        }
        std::sort(mSymbols.begin(), mSymbols.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // Names are not looked up here.
    uint32 ResolveSymbol(const char*, bool, bool, bool) override { return 0xFFFFFFFF; }
    bool LookupSymbol(uint32 address, uint32, QVSymbol& symbol) override {
        auto it = std::upper_bound(mSymbols.begin(), mSymbols.end(), address,
                                   [](uint32 a, const auto& s) { return a < s.first; });
        if (it == mSymbols.begin())
            return false;
        --it;
        symbol = {};
        symbol.mpName = it->second.c_str();
        symbol.mOffset = it->first;
        return true;
    }

private:
    std::vector<std::pair<uint32, std::string>> mSymbols;
};

class PatternTarget final : public IQVDebugTarget {
public:
    void* AsInterface(uint32) override { return nullptr; }
    const char* GetName() override { return "bench"; }
    QVDebugDisasmMode GetDisasmMode() override { return QVDebugDisasmMode::k6502; }
    float GetDisplayCPUClock() const override { return 1.0f; }
    void GetExecState(QVCPUExecState&) override {}
    void SetExecState(const QVCPUExecState&) override {}
    sint32 GetTimeSkew() override { return 0; }
    uint8 ReadByte(uint32 a) override { return DebugReadByte(a); }
    void ReadMemory(uint32, void*, uint32) override {}
    uint8 DebugReadByte(uint32 a) const override { return (uint8)((a * 2654435761u) >> 13); }
    void DebugReadMemory(uint32, void*, uint32) const override {}
    void WriteByte(uint32, uint8) override {}
    void WriteMemory(uint32, const void*, uint32) override {}
};

constexpr uint32 kLines = 1000000;

void BM_FormatRecorded6502WithSymbols(benchmark::State& state) {
    std::mt19937 rng(1);
    SortedSymbols symbols(rng);
    QVSetDebuggerSymbolLookup(&symbols);
    PatternTarget target;
    std::vector<QVCPUHistoryEntry> entries(kLines);
    for (QVCPUHistoryEntry& e : entries) {
        e = {};
        e.mPC = (uint16)(0x2000 + rng() % 0x4000);
        for (uint8& b : e.mOpcode)
            b = (uint8)rng();
        e.mX = (uint8)rng();
        e.mY = (uint8)rng();
        e.mS = (uint8)rng();
        e.mP = (uint8)rng();
        e.mFlags = QVCPUHistoryEntry::kFlagEmulation;
        e.mEA = rng() % 2 ? (uint32)(rng() & 0xFFFF) : QVCPUHistoryEntry::kNoEffectiveAddress;
    }
    KQStringA line;
    size_t total = 0;
    for (auto _ : state) {
        for (const QVCPUHistoryEntry& e : entries) {
            line.clear();
            QVDisassembleInsn(line, &target, QVDebugDisasmMode::k6502, e, true, true, true, true, true, true, true,
                              true, true, true);
            total += line.size();
        }
    }
    benchmark::DoNotOptimize(total);
    QVSetDebuggerSymbolLookup(nullptr);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_FormatRecorded6502WithSymbols)->Unit(benchmark::kMillisecond);

// A breakpoint condition of a register test and a memory read evaluated against a target, as an
// every-instruction condition is (evaluations per second).
void BM_EvaluateCondition(benchmark::State& state) {
    PatternTarget target;
    QVDebugExpNode* node = QVDebuggerParseExpression("@a = $FF and db $80 = 3", nullptr, QVDebuggerExprParseOpts{false, true},
                                                     nullptr);
    QVDebugExpEvalContext ctx;
    ctx.mpTarget = &target;
    for (auto _ : state) {
        sint32 v;
        benchmark::DoNotOptimize(node->Evaluate(v, ctx));
        benchmark::DoNotOptimize(v);
    }
    delete node;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateCondition);

// A main loop calling a routine that calls a leaf in a counted loop and waits in a busy loop,
// with a timer interrupt every 997 instructions: the instructions as the 6502 classifier makes
// them.
std::vector<QVHistoryTraceInsn> LoopingProgram(uint32 count) {
    std::vector<QVHistoryTraceInsn> insns;
    insns.reserve(count + 64);
    uint32 sinceIRQ = 0;
    const auto add = [&](uint32 pc, uint8 s, uint8 op, uint8 pushes = 0) {
        insns.push_back({pc, 0, s, op, pushes});
        if (++sinceIRQ == 997) {
            sinceIRQ = 0;
            const uint8 e = (uint8)(s - 3);
            insns.push_back({0xE000, QVHistoryTraceInsn::kFlagInterrupt, e, 0x48, 1});
            insns.push_back({0xE001, 0, (uint8)(e - 1), 0xA9, 0});
            insns.push_back({0xE003, 0, (uint8)(e - 1), 0x8D, 0});
            insns.push_back({0xE006, 0, (uint8)(e - 1), 0x68, 0});
            insns.push_back({0xE007, 0, e, 0x40, 0});
        }
    };
    while (insns.size() < count) {
        add(0x2000, 0xFF, 0x20);           // JSR outer
        add(0x3000, 0xFD, 0x48, 1);        // PHA
        add(0x3001, 0xFC, 0xA0);           // LDY #5
        for (int y = 0; y < 5; ++y) {
            add(0x3003, 0xFC, 0x20);       // JSR leaf
            add(0x4000, 0xFA, 0xA5);
            add(0x4002, 0xFA, 0x18);
            add(0x4003, 0xFA, 0x69);
            add(0x4005, 0xFA, 0x85);
            add(0x4007, 0xFA, 0x60);       // RTS
            add(0x3006, 0xFC, 0x88);       // DEY
            add(0x3007, 0xFC, 0xD0);       // BNE
        }
        add(0x3009, 0xFC, 0x68);           // PLA
        add(0x300A, 0xFD, 0x60);           // RTS
        add(0x2003, 0xFF, 0xA2);           // LDX #20
        for (int x = 0; x < 20; ++x) {
            add(0x2005, 0xFF, 0xCA);       // DEX
            add(0x2006, 0xFF, 0xD0);       // BNE
        }
        add(0x2008, 0xFF, 0x4C);           // JMP
    }
    insns.resize(count);
    return insns;
}

constexpr uint32 kInsns = 10000000;

void BM_BuildHistoryTreeOfALoopingProgram(benchmark::State& state) {
    const std::vector<QVHistoryTraceInsn> insns = LoopingProgram(kInsns);
    auto builder = std::make_unique<QVHistoryTreeBuilder>();
    QVHistoryTree tree;
    for (auto _ : state) {
        tree.Clear();
        builder->Init(&tree);
        // Batches of a frame's worth, as the pane hands them over.
        for (uint32 at = 0; at < kInsns; at += 10000) {
            builder->BeginUpdate(true);
            builder->Update(&insns[at], std::min<uint32>(10000, kInsns - at));
            QVHTNode* last = nullptr;
            builder->EndUpdate(last);
            benchmark::DoNotOptimize(last);
        }
    }
    state.SetItemsProcessed(state.iterations() * kInsns);
}
BENCHMARK(BM_BuildHistoryTreeOfALoopingProgram)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Machine frames of the breakpoint tests' looping kernel (reads on page $06, display DMA from
// pages $07 and $08): with no breakpoint (0), with 100 PC breakpoints at addresses it never runs
// (1), and with a read breakpoint on page $06 at an address the loop does not read (2), which
// puts a trap layer under every read the loop makes there.
void BM_MachineFramesWithBreakpoints(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/bpprog.rom");
    if (rom.size() != 0x4000) {
        state.SkipWithError("bpprog.rom missing");
        return;
    }
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    QVSimulator& sim = machine.Sim();
    QVBreakpointManager bpm;
    bpm.Init(&sim.GetCPU(), sim.GetMemoryManager(), &sim);
    bpm.AttachTarget(0, nullptr);
    if (state.range(0) == 1) {
        for (uint32 i = 0; i < 100; ++i)
            bpm.SetAtPC(0, 0x2000 + 3 * i);
    } else if (state.range(0) == 2) {
        bpm.SetAccessBP(0x680, true, false);
    }
    machine.RunFrames(10);
    for (auto _ : state) {
        if (!machine.RunFrames(60))
            state.SkipWithError("the machine stopped");
    }
    state.SetItemsProcessed(state.iterations() * 60);
    bpm.Shutdown();
}
BENCHMARK(BM_MachineFramesWithBreakpoints)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

class DebugTargetFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
};

// One source line of rangeloop.s ($C00D-$C016) whose inner loop runs 10,000 times, run from its
// first byte to the next line: as a range step over the line (1), whose callback runs only when
// the PC leaves the range it is in, as a plain run of the same number of cycles (0), and as that
// run with a PC breakpoint the program never reaches (2), which also keeps the CPU's debugging
// checks on at every instruction.
void BM_RangeStepOverALoopingLine(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/rangeloop.rom");
    if (rom.size() != 0x4000) {
        state.SkipWithError("rangeloop.rom missing");
        return;
    }
    constexpr uint16 kLine = 0xC00D;
    constexpr uint16 kNext = 0xC017;
    DebugTargetFactory factory;
    IQVSimulatorServiceFactory* previous = &QVGetSimulatorServiceFactory();
    QVSetSimulatorServiceFactory(&factory);
    {
        QVHeadlessMachine machine(MachineBenchConfig(rom));
        QVSimulator& sim = machine.Sim();
        QVInitDebugger(sim);
        QVDebugger& dbg = QVGetDebuggerObject();
        dbg.SetEnabled(true);
        machine.RunFrames(2);
        sim.Suspend();

        const QVDebuggerStepRange line{kLine, kNext - kLine};
        const auto runOnce = [&](bool step, uint32 cycles) {
            dbg.SetPC(kLine);
            if (step)
                dbg.StepOver(QVDebugSrcMode::Source, &line, 1);
            else
                dbg.RunCycles(cycles);
            for (int i = 0; i < 100 && machine.RunFrames(1); ++i) {
            }
        };
        const uint32 t0 = sim.GetTimestamp();
        runOnce(true, 0);
        const uint32 cycles = sim.GetTimestamp() - t0;
        if (sim.GetCPU().GetPC() != kNext)
            state.SkipWithError("the step did not end at the next line");

        QVBreakpointManager* bpm = dbg.GetBreakpointManager();
        const uint32 unreached = state.range(0) == 2 ? bpm->SetAtPC(0, 0xC100) : 0;
        for (auto _ : state)
            runOnce(state.range(0) == 1, cycles);
        if (unreached)
            bpm->Clear(unreached);
        // DEX and BNE 10,000 times, DEY, BNE and LDX 40 times, LDY once.
        state.SetItemsProcessed(state.iterations() * (2 * 10000 + 3 * 40 + 1));
        dbg.SetEnabled(false);
        QVShutdownDebugger();
    }
    QVSetSimulatorServiceFactory(previous);
}
BENCHMARK(BM_RangeStepOverALoopingLine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
