// libFuzzer target for the import of another emulator's monitor trace logs: the input is the
// log, read from memory. Any input must import without a fault and without reading past a line;
// what it gives must read back: every channel's events, and the history, whose records carry
// no effective address and at most one interrupt mark, one per imported line but the last.
//
// Not built by CMake; fuzz/build.sh builds it (clang with -fsanitize=fuzzer,address,undefined
// over the trace sources it needs and the clang-built CPU, core and base libraries) into
// build-fuzz/tracelog_fuzz, seeded with lines of both layouts. Run:
//   build-fuzz/tracelog_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/tracelog_corpus
#include <trace/cpuhistorychannel.h>
#include <trace/tracecollection.h>
#include <trace/tracelogimport.h>

#include <base/stream.h>

#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KQMemoryStream stream(data, (uint32)size);
    QVTraceCollection* collection = QVLoadTraceFromAtari800(stream);
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n' || data[i] == '\r';

    for (size_t g = 0; g < collection->GetGroupCount(); ++g) {
        QVTraceGroup* group = collection->GetGroup(g);
        for (size_t c = 0; c < group->GetChannelCount(); ++c) {
            IQVTraceChannel* channel = group->GetChannel(c);
            channel->StartIteration(-1e300, 1e300, 1e-6);
            QVTraceEvent e;
            uint32 n = 0;
            while (channel->GetNextEvent(e)) {
                Check(e.mStart <= e.mEnd);
                ++n;
            }
            Check(n <= channel->GetEventCount());
        }
    }

    if (QVTraceGroup* group = collection->GetGroupByType(kQVTraceGroupType_CPUHistory)) {
        auto* history = static_cast<QVTraceChannelCPUHistory*>(group->GetChannel(0));
        Check(history->GetEventCount() < lines);
        const QVTraceChannelCPUHistoryCursor start = history->StartHistoryIteration(0, 0);
        uint32 read = 0;
        const QVCPUHistoryEntry* batch[256];
        while (const uint32 n = history->ReadHistoryEvents(start, batch, read, 256)) {
            for (uint32 i = 0; i < n; ++i)
                Check(batch[i]->mEA == QVCPUHistoryEntry::kNoEffectiveAddress && batch[i]->mFlags <= 2);
            read += n;
        }
        Check(read == history->GetEventCount());
        history->FindEvent(start, history->GetDuration() * 0.5);
    }
    collection->Release();
    return 0;
}
