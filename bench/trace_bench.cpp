// Tracing: recording CPU history records on the emulation thread while the chunks left behind
// are packed on worker threads, iterating a million events with the merging of those narrower
// than a pixel of a trace viewer's row, and importing monitor trace logs of both layouts.
#include <trace/cpuhistorychannel.h>
#include <trace/tracechannel.h>
#include <trace/tracecollection.h>
#include <trace/tracelogimport.h>

#include <base/stream.h>

#include "benchhistory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<QVCPUHistoryEntry> MakeEntries(size_t count) {
    std::vector<QVCPUHistoryEntry> entries(count);
    BenchHistoryEntries source(109);
    for (QVCPUHistoryEntry& e : entries)
        e = source.Next();
    return entries;
}

// Per record on the writer's side, with the packing on workers (waited for outside the timing)
// or, for comparison, done by the writer when it comes back to a chunk.
void BM_TraceCPUHistoryAddEvent(benchmark::State& state) {
    constexpr size_t kCount = 1 << 20;
    const std::vector<QVCPUHistoryEntry> entries = MakeEntries(kCount);
    for (auto _ : state) {
        state.PauseTiming();
        QVTraceMemoryTracker tracker;
        kqrefptr<QVTraceChannelCPUHistory> channel(new QVTraceChannelCPUHistory(
            0, 1.0 / 1789772.5, L"CPU History", QVDebugDisasmMode::k6502, 1, &tracker, state.range(0) != 0));
        channel->BeginEvents();
        state.ResumeTiming();
        for (const QVCPUHistoryEntry& e : entries)
            channel->AddEvent(e.mCycle, e);
        state.PauseTiming();
        channel->EndEvents();
        benchmark::DoNotOptimize(tracker.GetBytes());
        channel.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kCount);
    state.SetLabel(state.range(0) ? "async" : "deferred");
}
BENCHMARK(BM_TraceCPUHistoryAddEvent)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A million events of 0.5 to 20 microseconds with gaps, the whole trace on a row of 1,920
// pixels: nearly all of them are merged into summaries.
void BM_TraceChannelIterateMerged(benchmark::State& state) {
    constexpr uint32 kCount = 1000000;
    kqrefptr<QVTraceChannelSimple> channel(new QVTraceChannelSimple(0, 1e-6, L"Events"));
    std::mt19937 rng(1000000);
    uint64 tick = 0;
    for (uint32 i = 0; i < kCount; ++i) {
        const uint64 start = tick + rng() % 4;
        const uint64 end = start + 1 + rng() % 20;
        channel->AddRawTickEvent(start, end, L"E", 0x808080 + (i & 0x7F));
        tick = end;
    }
    const double minWidth = channel->GetDuration() / (double)state.range(0);
    uint64 shown = 0;
    for (auto _ : state) {
        channel->StartIteration(0, channel->GetDuration(), minWidth);
        QVTraceEvent e;
        while (channel->GetNextEvent(e))
            ++shown;
    }
    benchmark::DoNotOptimize(shown);
    state.SetItemsProcessed(state.iterations() * (int64_t)kCount);
}
BENCHMARK(BM_TraceChannelIterateMerged)->Arg(1920)->Unit(benchmark::kMillisecond);

// 400,000 lines in one layout, framed like an NTSC machine's.
std::string MakeLog(bool registers) {
    std::string log;
    const std::vector<QVCPUHistoryEntry> entries = MakeEntries(400000);
    static const char* const kInsns[] = {"LDA #$12", "STA $D20D", "LDX $80,Y", "BNE $2004", "JSR $E456", "INX",
                                         "LDA ($80),Y", "JMP ($0200)"};
    char line[128];
    uint32 cycle = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QVCPUHistoryEntry& e = entries[i];
        cycle = (cycle + 2 + (uint32)(i % 5)) % 29868;
        const uint32 scanLine = cycle / 114;
        const uint32 beam = cycle % 114;
        if (registers) {
            snprintf(line, sizeof line, "%3u %3u A=%02X X=%02X Y=%02X S=%02X P=N-*-D-ZC PC=%04X: %02X %02X %02X\n",
                     scanLine, beam, e.mA, e.mX, e.mY, e.mS, e.mPC, e.mOpcode[0], e.mOpcode[1], e.mOpcode[2]);
        } else {
            const char* insn = kInsns[i % 8];
            const char* space = insn + 3;
            snprintf(line, sizeof line, "%3u %3u %04X %.3s %-18s; 4cyc ; A=%02X S=%02X X=%02X Y=%02X P=-V*B-I--\n",
                     scanLine, beam, e.mPC, insn, *space ? space + 1 : "", e.mA, e.mS, e.mX, e.mY);
        }
        log += line;
    }
    return log;
}

void BM_TraceLogImport(benchmark::State& state) {
    const std::string log = MakeLog(state.range(0) == 0);
    const int64_t lines = 400000;
    for (auto _ : state) {
        KQMemoryStream stream(log.data(), (uint32)log.size());
        QVTraceCollection* collection = QVLoadTraceFromAtari800(stream);
        benchmark::DoNotOptimize(collection->GetGroupCount());
        collection->Release();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetLabel(state.range(0) == 0 ? "registers" : "disassembly");
}
BENCHMARK(BM_TraceLogImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
