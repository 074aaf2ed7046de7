// The performance analyzer. BM_TraceViewerTimelineFrame: whole headless UI frames (no drawing
// back end) with the analyzer showing a channel of 1,000,000 events that fits the timeline, so
// that every event is in view and the channel merges the narrow ones; "ms_per_frame" is the time
// per frame. BM_TraceViewerHistoryRebuild: the CPU History panel's copy of its 400,000 entries
// around an instruction half way into 1,000,000 recorded ones. BM_TraceViewerProfileBuild: the
// CPU Profile tab's build over 1,000,000 instructions. BM_TraceViewerChromeExport: the Chrome
// export of them.
#include <base/text.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/traceviewer.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <tests/frontend/ui/uitestsupport.h>

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace traceviewer_bench {

void BM_TraceViewerTimelineFrame(benchmark::State& state) {
    HeadlessUI ui(1.0f, 1280, 960);
    QVUIState uiState;
    kqrefptr<QVTraceCollection> collection(new QVTraceCollection);
    constexpr double kSecondsPerTick = 1e-6;
    QVTraceChannelSimple* frames =
        collection->AddGroup(L"Frames", kQVTraceGroupType_Frames)->AddSimpleChannel(0, kSecondsPerTick, L"Frames");
    for (uint64 f = 0; f < 300; ++f)
        frames->AddRawTickEvent(f * 16667, (f + 1) * 16667, L"Frame", 0xFFFFFF);
    QVTraceChannelSimple* bus =
        collection->AddGroup(L"CPU", kQVTraceGroupType_Normal)->AddSimpleChannel(0, kSecondsPerTick, L"Main");
    constexpr uint32 kEvents = 1000000;
    for (uint32 i = 0; i < kEvents; ++i)
        bus->AddRawTickEvent((uint64)i * 5, (uint64)i * 5 + 3, i & 1 ? L"Main" : L"Interrupt", i & 2 ? 0xFF8080 : 0x80FF80);

    QVActivateUIPane(kQVPaneId_TraceViewer, true, true, 0, 0);
    QVImGuiDebuggerPane* pane = QVUIDebuggerGetPane(kQVPaneId_TraceViewer);
    QVImGuiTraceViewerContext* context = pane ? QVUITraceViewerGetContext(pane) : nullptr;
    if (!context) {
        state.SkipWithError("no analyzer pane");
        return;
    }
    context->Install(collection.get(), QVCPUTimestampDecoder{});
    // 5 s at 10 ms per pixel: 500 pixels, inside the timeline of the 900-pixel window.
    context->ZoomDeltaSteps(0, -5, 0);
    ui.Frame(uiState);
    ui.Frame(uiState);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        ui.Frame(uiState);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["ms_per_frame"] = ms / (double)state.iterations();
    state.counters["trace_s"] = context->mTraceDuration;
    QVUIDebuggerShutdown();
}
BENCHMARK(BM_TraceViewerTimelineFrame)->Unit(benchmark::kMillisecond);

void BM_TraceViewerHistoryRebuild(benchmark::State& state) {
    kqrefptr<QVTraceChannelCPUHistory> channel(
        new QVTraceChannelCPUHistory(0, 1.0 / 1789772.5, L"History", QVDebugDisasmMode::k6502, 1, nullptr, false));
    constexpr uint32 kInsns = 1000000;
    QVCPUHistoryEntry e{};
    for (uint32 i = 0; i < kInsns; ++i) {
        e.mCycle = i * 3;
        e.mPC = (uint16)(0x2000 + (i % 97) * 2);
        e.mA = (uint8)i;
        e.mP = (uint8)(i >> 3);
        channel->AddEvent(e.mCycle, e);
    }
    channel->EndEvents();
    const double time = channel->GetEventTime(channel->StartHistoryIteration(0, 0), kInsns / 2);
    std::vector<QVCPUHistoryEntry> entries;
    for (auto _ : state) {
        const uint32 at = channel->FindEvent(channel->StartHistoryIteration(0, 0), time);
        const QVTraceViewerHistoryWindow window = QVTraceViewerGetHistoryWindow(at, kInsns);
        if (!QVTraceViewerReadHistory(*channel, window, entries) || entries.size() != kQVTraceViewerHistoryEntries) {
            state.SkipWithError("the window was not read whole");
            return;
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = (double)entries.size();
}
BENCHMARK(BM_TraceViewerHistoryRebuild)->Unit(benchmark::kMillisecond);

// A collection whose CPU history holds 1,000,000 instructions: NOPs over 4 KiB of code with a
// JSR and an RTS every 64, so that the export has calls to rebuild.
kqrefptr<QVTraceCollection> MillionInstructions() {
    kqrefptr<QVTraceCollection> collection(new QVTraceCollection);
    auto* channel = new QVTraceChannelCPUHistory(0, 1.0 / 1789772.5, L"History", QVDebugDisasmMode::k6502, 1, nullptr, false);
    collection->AddGroup(L"CPU History", kQVTraceGroupType_CPUHistory)->AddChannel(channel);
    constexpr uint32 kInsns = 1000000;
    QVCPUHistoryEntry e{};
    e.mS = 0xFF;
    for (uint32 i = 0; i < kInsns; ++i) {
        e.mCycle = e.mUnhaltedCycle = i * 2;
        e.mPC = (uint16)(0x2000 + (i % 4096));
        e.mOpcode[0] = i % 64 == 0 ? 0x20 : i % 64 == 32 ? 0x60 : 0xEA;
        channel->AddEvent(e.mCycle, e);
        if (e.mOpcode[0] == 0x20)
            e.mS -= 2;
        else if (e.mOpcode[0] == 0x60)
            e.mS += 2;
    }
    channel->EndEvents();
    return collection;
}

// The CPU Profile tab's build over the whole of 1,000,000 recorded instructions.
void BM_TraceViewerProfileBuild(benchmark::State& state) {
    kqrefptr<QVTraceCollection> collection = MillionInstructions();
    QVImGuiTraceViewerContext context;
    context.Install(collection.get(), QVCPUTimestampDecoder{});
    for (auto _ : state) {
        qv_traceviewer_panels::BuildProfile(context);
        if (!qv_traceviewer_panels::s_profState.mbHasData) {
            state.SkipWithError("no profile");
            return;
        }
    }
    state.counters["insns"] = qv_traceviewer_panels::s_profState.mpMergedFrame->mTotalInsns;
    qv_traceviewer_panels::ResetCPUProfileState();
}
BENCHMARK(BM_TraceViewerProfileBuild)->Unit(benchmark::kMillisecond);

// The Chrome export of the same 1,000,000 instructions to a file in /tmp.
void BM_TraceViewerChromeExport(benchmark::State& state) {
    kqrefptr<QVTraceCollection> collection = MillionInstructions();
    QVImGuiTraceViewerContext context;
    context.Install(collection.get(), QVCPUTimestampDecoder{});
    char path[] = "/tmp/qvchromebenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    const KQStringW wide = KQTextU8ToW(KQStringSpanA(path, strlen(path)));
    for (auto _ : state)
        if (!QVTraceViewerExportChromeTrace(context, wide.c_str())) {
            state.SkipWithError("nothing exported");
            break;
        }
    struct stat st {};
    stat(path, &st);
    state.counters["MiB"] = (double)st.st_size / 1048576.0;
    unlink(path);
}
BENCHMARK(BM_TraceViewerChromeExport)->Unit(benchmark::kMillisecond);

}  // namespace traceviewer_bench
