// The built-in help. BM_HelpLoad: a fresh loader over the built-in container, decompressed and
// checked once per iteration; "ms_per_MiB" is the time per MiB of body. BM_HelpLongestTopicFrame:
// whole headless UI frames (no drawing back end) with "Help — Contents" open on the topic with
// the longest body, laid out again every frame.
#include <frontend/ui/help/helpdata.h>
#include <frontend/ui/help/helpwindow.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <tests/frontend/ui/uitestsupport.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace help_bench {

void BM_HelpLoad(benchmark::State& state) {
    uint64 body = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QVHelp::HelpData help(kQVHelpData, kQVHelpDataSize);
        if (!help.EnsureLoaded()) {
            state.SkipWithError("the built-in help does not load");
            return;
        }
        body = (uint64)kQVHelpData[8] | ((uint64)kQVHelpData[9] << 8) | ((uint64)kQVHelpData[10] << 16) |
               ((uint64)kQVHelpData[11] << 24);
        benchmark::DoNotOptimize(help.GetTopics().data());
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["body_KiB"] = (double)body / 1024.0;
    state.counters["ms_per_MiB"] = ms / (double)state.iterations() / ((double)body / (1024.0 * 1024.0));
}
BENCHMARK(BM_HelpLoad)->Unit(benchmark::kMillisecond);

void BM_HelpLongestTopicFrame(benchmark::State& state) {
    HeadlessUI ui(1.0f, 1280, 960);
    QVHelp::HelpData& help = QVHelp::GetHelpData();
    if (!help.EnsureLoaded()) {
        state.SkipWithError("the built-in help does not load");
        return;
    }
    size_t longest = 0;
    for (size_t i = 1; i < help.GetTopics().size(); ++i) {
        const QVHelp::Topic& t = help.GetTopics()[i];
        const QVHelp::Topic& best = help.GetTopics()[longest];
        if (t.mpBodyEnd - t.mpBody > best.mpBodyEnd - best.mpBody)
            longest = i;
    }
    QVUIState uiState;
    uiState.showHelpContents = true;
    ui.Frame(uiState);
    QVUIShowHelpTopic(help.GetString(help.GetTopics()[longest].mFileNameIdx), nullptr);
    for (int i = 0; i < 5; ++i)
        ui.Frame(uiState);
    for (auto _ : state)
        ui.Frame(uiState);
    const QVHelp::Topic& t = help.GetTopics()[longest];
    state.SetLabel(help.GetString(t.mFileNameIdx));
    state.counters["blocks"] = (double)t.mBlockCount;
    QVUIHelpShutdown();
}
BENCHMARK(BM_HelpLongestTopicFrame)->Unit(benchmark::kMicrosecond);

}  // namespace help_bench
