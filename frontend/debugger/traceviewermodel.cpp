/*
 * Does the analyzer's work that needs no drawing: view arithmetic, turning a collection into rows,
 * helpers for the history and statistics displays, and reading and writing trace files. A
 * collection enters the view through Install, which resets the view state and lets RebuildViews
 * sort its groups into rows and special channels. Zooming, panning and following the cursor then
 * all adjust the same view start, in seconds, using the current seconds per pixel. The file
 * functions touch no context, so a trace that was read still has to be installed by the caller.
 */
#include <frontend/debugger/traceviewer.h>

#include <base/exception.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>
#include <core/savestatepackage.h>
#include <trace/savedtrace.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

QVImGuiTraceViewerContext::QVImGuiTraceViewerContext() {
    // The analyzer records the instructions unless told otherwise; a rate of 0 is every frame.
    mTraceSettings.mbTraceCPUHistory = true;
    mTraceSettings.mVideoFrameDivisor = 0;
    mTraceSettings.mVideoFrameHeight = 128;
}

// Five steps are a factor of ten: step -15 is 0.001 s a pixel, -20 is 0.0001. At a limit of the
// range nothing changes, the view start included.
void QVImGuiTraceViewerContext::ZoomDeltaSteps(double pivot, int steps, float width) {
    const int32 step = std::clamp(mZoomStep - steps, kMinZoomStep, kMaxZoomStep);
    if (step == mZoomStep)
        return;
    const double oldSpp = mSecondsPerPixel;
    mZoomStep = step;
    mSecondsPerPixel = std::pow(10.0, step / 5.0);
    // The pivot's distance from the view start in pixels, at the old scale, is kept at the new
    // one. With start 0 and pivot 0.1 at 0.001 s a pixel the pivot is at pixel 100; five steps in,
    // the start becomes 0.1 - 100 * 0.0001 = 0.09.
    if (width > 0)
        mViewStart = pivot - (pivot - mViewStart) / oldSpp * mSecondsPerPixel;
}

void QVImGuiTraceViewerContext::PanPixels(float dx) {
    // Dragging to the right shows earlier times: 50 pixels at 0.001 s a pixel move the start back
    // by 0.05 s.
    mViewStart = std::max(0.0, mViewStart - dx * mSecondsPerPixel);
    if (mTraceDuration > 0)
        mViewStart = std::min(mViewStart, mTraceDuration);
}

void QVImGuiTraceViewerContext::FollowCursor(float timelineWidth) {
    const float w = timelineWidth - 4;
    if (mbFollowCursorRequest && mCursorTime >= 0 && w > 0) {
        const double span = w * mSecondsPerPixel;
        // A cursor already in view leaves the view still; otherwise it is centred. With a span of
        // 1 s a cursor at 5 s gives a start of 4.5 s, and one at 0.2 s gives 0.
        if (mCursorTime < mViewStart || mCursorTime > mViewStart + span) {
            mViewStart = std::max(0.0, mCursorTime - span / 2);
            if (mTraceDuration > 0 && mTraceDuration < mViewStart)
                mViewStart = mTraceDuration;
        }
    }
    // Dropped even when there was no cursor or no room, so an old request cannot move the view
    // later.
    mbFollowCursorRequest = false;
}

void QVImGuiTraceViewerContext::Install(QVTraceCollection* collection, const QVCPUTimestampDecoder& fallback) {
    mpCollection = collection;
    mbSelectionValid = false;
    mCursorTime = -1;
    mbFollowCursorRequest = false;
    mVerticalScroll = 0;
    // Moves on even when the same collection is installed again, so a panel that remembers the
    // number can tell that its data is stale.
    ++mGeneration;
    QVImGuiTraceViewer_ResetPanelState();
    RebuildViews(fallback);
}

// Frames and CPU history groups get no rows, only their special channels; the log gets both. Where
// a type occurs more than once, the last group wins. Without a collection everything ends up empty
// and the decoder is the fallback.
void QVImGuiTraceViewerContext::RebuildViews(const QVCPUTimestampDecoder& fallback) {
    mGroupViews.clear();
    mTraceDuration = 0;
    kqrefptr<IQVTraceChannel> frames, log;
    kqrefptr<QVTraceChannelCPUHistory> history;
    const size_t groups = mpCollection ? mpCollection->GetGroupCount() : 0;
    for (size_t g = 0; g < groups; ++g) {
        const QVTraceGroup& group = *mpCollection->GetGroup(g);
        if (!group.GetChannelCount())
            continue;
        // Taken before the types are told apart, so groups without rows count towards the duration
        // too.
        mTraceDuration = std::max(mTraceDuration, group.GetDuration());
        const QVTraceGroupType type = group.GetType();
        if (type == kQVTraceGroupType_CPUHistory) {
            history = (QVTraceChannelCPUHistory*)group.GetChannel(0)->AsInterface(QVTraceChannelCPUHistory::kInterfaceID);
            continue;
        }
        if (type == kQVTraceGroupType_Frames) {
            frames = group.GetChannel(0);
            continue;
        }
        if (type == kQVTraceGroupType_Log)
            log = group.GetChannel(0);
        const int32 kind = type == kQVTraceGroupType_Video ? kRowKind_Video
                           : type == kQVTraceGroupType_Tape ? kRowKind_Tape
                           : type == kQVTraceGroupType_Log  ? kRowKind_Log
                                                            : kRowKind_Events;
        GroupView view;
        view.mName = group.GetName();
        for (size_t c = 0; c < group.GetChannelCount(); ++c) {
            IQVTraceChannel* channel = group.GetChannel(c);
            // Empty channels get no row, and a group left without rows is dropped below.
            if (!channel->IsEmpty())
                view.mChannels.push_back(ChannelView{kqrefptr<IQVTraceChannel>(channel), channel->GetName(), kind});
        }
        if (!view.mChannels.empty())
            mGroupViews.push_back(std::move(view));
    }
    mpFrameChannel = std::move(frames);
    mpCPUHistoryChannel = std::move(history);
    mpLogChannel = std::move(log);
    mTimestampDecoder = mpCPUHistoryChannel ? mpCPUHistoryChannel->GetTimestampDecoder() : fallback;
    // A trace without a duration keeps the current zoom and position. The step and the scale must
    // agree, as ZoomDeltaSteps derives one from the other: 10 to the power -15 / 5 is 0.001.
    if (mTraceDuration > 0) {
        mZoomStep = -15;
        mSecondsPerPixel = 0.001;
        mViewStart = 0;
    }
}

double QVTraceViewerTickInterval(int32 zoomStep) {
    // Floor division: step -16 is in the decade below step -15.
    const int32 decade = zoomStep >= 0 ? zoomStep / 5 : -((-zoomStep + 4) / 5);
    // Keeps ticks about 16 to 100 pixels apart: step -15 gives 0.1 s, 100 pixels at 0.001 s each,
    // and step -16 gives 0.01 s, about 16 pixels.
    return std::pow(10.0, decade + 2);
}

int QVTraceViewerTickDecimals(double interval) {
    // The limits are twice a power of ten, so rounding in the computed interval cannot pick the
    // wrong row: 0.1 gives 1 decimal, 0.01 gives 2, and 1 or more gives none.
    static constexpr double kLimits[] = {0.000002, 0.00002, 0.0002, 0.002, 0.02, 0.2};
    for (int i = 0; i < 6; ++i)
        if (interval < kLimits[i])
            return 6 - i;
    return 0;
}

QVTraceViewerHistoryWindow QVTraceViewerGetHistoryWindow(uint32 index, uint32 count) {
    const uint32 first = index < kQVTraceViewerHistoryBefore ? 0 : index - kQVTraceViewerHistoryBefore;
    // Added in 64 bits, as the sum could pass the 32-bit range. Index 500,000 of 1,000,000 gives
    // 300,000 to 700,000; near the start or end of the trace the window is not centred on the
    // index.
    const uint64 end = std::min<uint64>(count, (uint64)first + kQVTraceViewerHistoryEntries);
    return {first, (uint32)end};
}

// An empty window succeeds with no entries. On a short read the entries copied so far stay in the
// output.
bool QVTraceViewerReadHistory(QVTraceChannelCPUHistory& channel, const QVTraceViewerHistoryWindow& window,
                              std::vector<QVCPUHistoryEntry>& out) {
    out.clear();
    if (window.mEnd <= window.mFirst)
        return true;
    out.reserve(window.mEnd - window.mFirst);
    const QVTraceChannelCPUHistoryCursor cursor = channel.StartHistoryIteration(0, 0);
    uint32 pos = window.mFirst;
    while (pos < window.mEnd) {
        const QVCPUHistoryEntry* entries[kQVTraceViewerHistoryBatch];
        const uint32 n =
            channel.ReadHistoryEvents(cursor, entries, pos, std::min(kQVTraceViewerHistoryBatch, window.mEnd - pos));
        if (!n)
            return false;
        for (uint32 i = 0; i < n; ++i)
            out.push_back(*entries[i]);
        pos += n;
    }
    return true;
}

void QVTraceViewerFormatFlags(uint8 p, char out[9]) {
    static constexpr char kNames[] = "NV*BDIZC";
    for (int i = 0; i < 8; ++i)
        out[i] = i == 2 ? '*' : (p & (0x80 >> i)) ? kNames[i] : '-';
    out[8] = 0;
}

std::vector<std::string> QVTraceViewerMemoryStatistics(const QVTraceCollection& collection) {
    std::vector<std::string> lines;
    for (size_t g = 0; g < collection.GetGroupCount(); ++g) {
        const QVTraceGroup& group = *collection.GetGroup(g);
        const KQStringA groupName = KQTextWToU8(group.GetName(), -1);
        for (size_t c = 0; c < group.GetChannelCount(); ++c) {
            IQVTraceChannel* channel = group.GetChannel(c);
            if (channel->IsEmpty())
                continue;
            const KQStringA name = KQTextWToU8(channel->GetName(), -1);
            const uint64 size = channel->GetTraceSize();
            char line[512];
            int len = snprintf(line, sizeof line, "%s:%s: %.1fMB", groupName.c_str(), name.c_str(),
                               (double)size / 1048576.0);
            auto* history = (QVTraceChannelCPUHistory*)channel->AsInterface(QVTraceChannelCPUHistory::kInterfaceID);
            // snprintf returns the length the full text would have had, so a truncated line must
            // not be appended to. The event count is also the divisor: 3,145,728 bytes for 262,144
            // instructions add 12.00 bytes/insn.
            if (history && history->GetEventCount() && len >= 0 && (size_t)len < sizeof line) {
                const uint32 insns = history->GetEventCount();
                snprintf(line + len, sizeof line - (size_t)len, " (%u insns @ %.2f bytes/insn)", insns,
                         (double)size / insns);
            }
            lines.emplace_back(line);
        }
    }
    return lines;
}

kqrefptr<QVTraceCollection> QVTraceViewerReadFile(const wchar_t* path) {
    KQFileStream file(path, nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
    KQZipArchive zip;
    zip.Init(&file);
    // The first member whose stored name is exactly the root's; names differing in case only
    // are other files.
    if (zip.FindFile("trace.json") < 0)
        throw KQException("The file holds no trace.");
    std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSavedTraceDeserializer());
    IQVSerializable* root = nullptr;
    reader->Deserialize(zip, &root, nullptr);
    // The reader hands over a reference of its own; once hold has taken one, that reference is
    // released and hold alone keeps the root alive through QVLoadTrace.
    kqrefptr<IQVSerializable> hold(root);
    if (root)
        root->Release();
    else
        throw KQException("The file holds no trace.");
    return QVLoadTrace(*root, [](int, int) {});
}

void QVTraceViewerWriteFile(const QVTraceCollection& collection, const wchar_t* path) {
    KQFileStream file(path, nsKQFile::kWrite | nsKQFile::kDenyAll | nsKQFile::kCreateAlways);
    KQBufferedWriteStream out(&file, 65536);
    std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
    std::unique_ptr<IQVSaveStateSerializer> writer(QVCreateSavedTraceSerializer());
    writer->SetCompressionLevel(kKQDeflateLevel_Quick);  // level 0, for the bulk members
    writer->BeginSerialize(*zip);
    // Saving the trace writes through the serializer, so it has to fall between BeginSerialize and
    // EndSerialize, which takes the finished root.
    kqrefptr<QVSavedTraceRoot> root = QVSaveTrace(collection, *writer, [](int, int) {});
    writer->EndSerialize(*root);
    root.reset();
    // The serializer works on the archive and goes before it is finalized. Finalize still writes
    // to the buffered stream, so the flush follows it and the file closes last.
    writer.reset();
    zip->Finalize();
    out.Flush();
    file.close();
}
