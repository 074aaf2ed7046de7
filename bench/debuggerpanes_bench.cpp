// The debugger window's code views, without drawing: a History pane update of 100,000 new
// records, the line texts of 60 visible lines in each timestamp mode (what a frame of the pane
// formats), a search over 500,000 stored records, and a rebuild of the disassembly listing with
// source lines interleaved.
#include "../tests/debugger/debuggertestsupport.h"
#include "../tests/frontend/debugger/fakedebugtarget.h"
#include "../tests/support/osmachine.h"

#include <base/text.h>
#include <core/devicemanager.h>
#include <debugger/debuggercore.h>
#include <debugger/settings.h>
#include <frontend/app/appservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/disassemblypane.h>
#include <frontend/debugger/historypane.h>
#include <frontend/debugger/sourcepane.h>
#include <machine/simulator.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The built-in OS machine with the debugger over it and a second target whose history holds a
// looping program with calls: a counted loop of 4 instructions, then a call of 3.
class PaneBench {
public:
    // The order matters: the debugger must exist before SetTarget, and the device must be
    // registered before target index 1 is selected. The history is filled last, so every pane
    // built later finds all records waiting.
    explicit PaneBench(uint32 records) {
        mMachine = QVTestMakeBuiltInOSMachine(QVAppGetServiceFactory());
        QVInitDebugger(mMachine->Sim());
        mTarget.mbHasHistory = true;
        mTarget.mState.mbAtInsnStep = true;
        mTarget.mCapacity = records;
        mTarget.mRecords.reserve(records);
        mpDevice = new debuggertest::TargetDevice(&mTarget);
        // This reference is the class's own, so mpDevice stays valid after RemoveDevice until the
        // destructor calls Release.
        mpDevice->AddRef();
        mMachine->Sim().GetDeviceManager()->AddDevice(mpDevice, false);
        mMachine->Sim().GetCPU().SetHistoryEnabled(true);
        QVGetDebugger()->SetTarget(1);
        Record(records);
    }
    // Takes things down while all members still exist. The device was given the address of
    // mTarget, so it has to leave the machine's device manager here, before the members are
    // destroyed.
    ~PaneBench() {
        QVUIDebuggerShutdown();
        mMachine->Sim().GetDeviceManager()->RemoveDevice(mpDevice);
        mpDevice->Release();
        QVShutdownDebugger();
    }
    // Appends n records to the target. The program starts again at its first row on each call, but
    // mCycle carries on, so cycle stamps keep rising across calls.
    void Record(uint32 n) {
        // The rows at $2000 to $2004 have mS two lower than the others, as on a 6502 after a call
        // has pushed its two-byte return address. Unlisted opcode bytes are zero.
        static const struct {
            uint16 mPC;
            uint8 mBytes[3];
            uint8 mS;
        } kProgram[] = {
            {0x1000, {0xA2, 0x10}, 0xFF}, {0x1002, {0xB5, 0x80}, 0xFF}, {0x1004, {0x9D, 0x00, 0x06}, 0xFF},
            {0x1007, {0xCA}, 0xFF},       {0x1008, {0xD0, 0xF8}, 0xFF}, {0x100A, {0x20, 0x00, 0x20}, 0xFF},
            {0x2000, {0xA9, 0x01}, 0xFD}, {0x2002, {0x85, 0x82}, 0xFD}, {0x2004, {0x60}, 0xFD},
            {0x100D, {0x4C, 0x00, 0x10}, 0xFF},
        };
        for (uint32 i = 0; i < n; ++i) {
            // The loop body runs 16 times per pass.
            const uint32 pass = i % 70;
            // One pass is 70 records: row 0 once, rows 1 to 4 sixteen times, then rows 5 to 9
            // once. Record 64 gives 1 + 63 % 4 = 4, the last row of the loop, and record 65 gives
            // 65 - 60 = 5.
            const uint32 step = pass == 0 ? 0 : pass <= 64 ? 1 + (pass - 1) % 4 : pass - 60;
            const auto& p = kProgram[step];
            QVCPUHistoryEntry e{};
            e.mPC = p.mPC;
            e.mS = p.mS;
            e.mCycle = mCycle;
            e.mUnhaltedCycle = mCycle;
            // Every instruction counts as 3 cycles, whatever its opcode, and none of them as
            // halted, since both counters get the same value.
            mCycle += 3;
            e.mFlags = 4;
            e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
            for (int k = 0; k < 3; ++k)
                e.mOpcode[k] = p.mBytes[k];
            // Counts the loop down: records 1 to 4 of a pass get 16, and records 61 to 64 get 16 -
            // 15 = 1.
            e.mX = (uint8)(16 - (pass - 1) / 4);
            mTarget.Record(e);
        }
    }

    // Declared first and so destroyed last, after mTarget.
    std::unique_ptr<QVHeadlessMachine> mMachine;
    FakeDebugTarget mTarget{QVDebugDisasmMode::k6502};
    debuggertest::TargetDevice* mpDevice = nullptr;
    uint32 mCycle = 1000;
};

void BM_HistoryPaneUpdate100kRecords(benchmark::State& state) {
    PaneBench bench(100000);
    for (auto _ : state) {
        // A new pane per iteration makes UpdateOpcodes take in the whole history again. Creating
        // and destroying the pane is therefore part of the measured time.
        kqrefptr<QVImGuiHistoryPaneImpl> pane(new QVImGuiHistoryPaneImpl);
        pane->UpdateOpcodes();
        benchmark::DoNotOptimize(pane->GetStoredRecordCount());
    }
}
BENCHMARK(BM_HistoryPaneUpdate100kRecords)->Unit(benchmark::kMillisecond);

// Arg: the timestamp mode.
void BM_HistoryPaneSixtyLineTexts(benchmark::State& state) {
    PaneBench bench(20000);
    // Declared after bench, so the pane is released before the debugger is shut down.
    kqrefptr<QVImGuiHistoryPaneImpl> pane(new QVImGuiHistoryPaneImpl);
    pane->UpdateOpcodes();
    pane->SetTimestampMode((uint8)state.range(0));
    QVHistoryTree& tree = pane->GetTree();
    // Everything expanded, so that 60 lines from the middle are instruction lines.
    std::vector<QVHTNode*> pending{tree.GetRootNode()};
    // Walks the tree with an explicit stack instead of recursion. Each node is expanded before its
    // children are queued.
    while (!pending.empty()) {
        QVHTNode* node = pending.back();
        pending.pop_back();
        tree.ExpandNode(node);
        for (QVHTNode* c = node->mpFirstChild; c; c = c->mpNextSibling)
            pending.push_back(c);
    }
    // Read only after the expansion above, so that the middle is that of the opened tree.
    const uint32 first = tree.GetRootNode()->mHeight / 2;
    size_t bytes = 0;
    for (auto _ : state) {
        QVHTLineIterator it = tree.GetLineFromPos(first);
        // Each text is measured before the next GetLineText call, so the returned pointer need not
        // outlive one step. The walk ends early if the tree runs out of lines.
        for (int i = 0; i < 60 && it.mpNode; ++i, it = tree.GetNextVisibleLine(it))
            bytes += strlen(pane->GetLineText(it));
    }
    benchmark::DoNotOptimize(bytes);
}
// DenseRange includes both ends, so this gives six runs, one for each mode from 0 to 5.
BENCHMARK(BM_HistoryPaneSixtyLineTexts)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_HistoryPaneSearch500kRecords(benchmark::State& state) {
    PaneBench bench(500000);
    kqrefptr<QVImGuiHistoryPaneImpl> pane(new QVImGuiHistoryPaneImpl);
    pane->UpdateOpcodes();
    for (auto _ : state) {
        pane->Search("sta $82");
        // Clearing is kept out of the measured time, yet it must happen so that each search starts
        // from the unfiltered view.
        state.PauseTiming();
        pane->ClearSearch();
        state.ResumeTiming();
    }
    state.counters["records"] = (double)pane->GetStoredRecordCount();
}
BENCHMARK(BM_HistoryPaneSearch500kRecords)->Unit(benchmark::kMillisecond);

// Source lines for every other instruction of the listing, from a source pane's file.
class EveryOtherLine final : public IQVDebuggerSymbolLookup {
public:
    explicit EveryOtherLine(const std::string& path) : mPath(KQTextU8ToW(path.c_str(), -1)) {}
    bool LookupSymbol(uint32, uint32, QVSymbol&) override { return false; }
    uint32 ResolveSymbol(const char*, bool, bool, bool) override { return 0xFFFFFFFF; }
    bool LookupLine(uint32 address, bool, uint32& moduleId, QVSourceLineInfo& line) override {
        moduleId = 99;
        line = {address & ~3u, (uint16)(1 + (address & 0x3FF) / 4), 1};
        return true;
    }
    // Ignores the module and file ids, so the 99 handed out by LookupLine needs no table behind
    // it.
    bool GetSourceFilePath(uint32, uint16, QVDebuggerSourceFileInfo& info) override {
        info.mSourcePath = mPath;
        return true;
    }
    KQStringW mPath;
};

void BM_DisassemblyRebuildWithMixedSource(benchmark::State& state) {
    PaneBench bench(16);
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/qvdisbenchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(dir) + "/prog.s";
    if (FILE* f = fopen(path.c_str(), "w")) {
        for (int i = 1; i <= 300; ++i)
            fprintf(f, "        lda #%d     ; line %d of the program\n", i & 255, i);
        fclose(f);
    }
    // The file has to be written and closed before this call opens it.
    QVImGuiOpenSourceWindow(KQTextU8ToW(path.c_str(), -1).c_str());
    EveryOtherLine lines(path);
    IQVDebuggerSymbolLookup* previous = QVGetDebuggerSymbolLookup();
    QVSetDebuggerSymbolLookup(&lines);
    const bool mixed = g_QVDbgSettingShowSourceInDisasm;
    g_QVDbgSettingShowSourceInDisasm = true;
    // Fills all 64K with two-byte instructions at even addresses, so two of them share each 4-byte
    // source group.
    for (uint32 a = 0; a < 0x10000; a += 2) {
        bench.mTarget.mMemory[a] = 0xA9;  // LDA #
        bench.mTarget.mMemory[a + 1] = (uint8)a;
    }
    QVDebuggerSystemState s{};
    s.mpDebugTarget = &bench.mTarget;
    s.mFramePC = 0x2000;
    kqrefptr<QVImGuiDisassemblyPaneImpl> pane(new QVImGuiDisassemblyPaneImpl);
    pane->OnDebuggerSystemStateUpdate(s);
    for (auto _ : state) {
        pane->RebuildView();
        benchmark::DoNotOptimize(pane->GetLines().size());
    }
    state.counters["lines"] = (double)pane->GetLines().size();
    // The setting and the lookup are global. The lookup must be put back before lines goes out of
    // scope, or the debugger would keep a dangling pointer.
    g_QVDbgSettingShowSourceInDisasm = mixed;
    QVSetDebuggerSymbolLookup(previous);
    // The file goes first, since rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir);
}
BENCHMARK(BM_DisassemblyRebuildWithMixedSource)->Unit(benchmark::kMicrosecond);

}  // namespace
