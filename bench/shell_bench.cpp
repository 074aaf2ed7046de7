// The shell's log paths: a million short lines into the Debug Log ring (one formatted line under
// the mutex, the trim amortised over about 64 KB), and console printf with nobody reading, which
// must not format at all.
#include <core/logchannel.h>
#include <cpu/cpuconsole.h>
#include <frontend/shell/consoleoutput.h>
#include <frontend/shell/debuglog.h>

#include <benchmark/benchmark.h>

#include <cstdarg>

static void ShellBenchWriteV(QVLogChannel* channel, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    QVDebugLogCaptureWriteV(channel, format, ap);
    va_end(ap);
}

static void BM_ShellDebugLogMillionLines(benchmark::State& state) {
    QVLogChannel channel(true, 0, "DISK", "");
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i)
            ShellBenchWriteV(&channel, "sector %d read", i);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ShellDebugLogMillionLines)->Unit(benchmark::kMillisecond);

static void BM_ShellConsolePrintfWithoutReader(benchmark::State& state) {
    QVConsoleGetText();  // installs the sink with no pane, log or logger
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            QVConsolePrintfImpl("%s %d %f\n", "value", i, 1.5);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ShellConsolePrintfWithoutReader);

static void BM_ShellConsolePrintfToLogger(benchmark::State& state) {
    size_t bytes = 0;
    QVConsoleSetTraceLogger([&](const char* text, uint64) { bytes += text[0]; });
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            QVConsolePrintfImpl("%s %d %f\n", "value", i, 1.5);
    }
    QVConsoleSetTraceLogger({});
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ShellConsolePrintfToLogger);
