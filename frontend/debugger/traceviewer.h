// The performance analyzer: a debugger pane that records traces of the machine through the
// simulator, loads and saves trace files and shows one trace collection as a zoomable timeline
// above tabbed panels. The view state the pane shares with the timeline and the panels is
// QVImGuiTraceViewerContext; its arithmetic (zoom, panning, following the cursor, rebuilding the
// rows) lives here without ImGui, so that it can be checked on its own. Everything runs on the
// main thread, except the trace-limit event, which only raises the stop request.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <machine/cputimestamp.h>
#include <machine/simservices.h>
#include <trace/cpuhistorychannel.h>
#include <trace/profilesession.h>
#include <trace/tracecollection.h>

#include <atomic>
#include <string>
#include <vector>

class QVImGuiDebuggerPane;

struct QVImGuiTraceViewerContext {
    // Row kinds of a channel view.
    enum : int32 { kRowKind_Events = 0, kRowKind_Video = 1, kRowKind_Tape = 2, kRowKind_Log = 3 };
    static constexpr int32 kMinZoomStep = -40;
    static constexpr int32 kMaxZoomStep = 0;

    struct ChannelView {
        kqrefptr<IQVTraceChannel> mpChannel;  // may be empty
        KQStringW mName;
        int32 mRowKind = kRowKind_Events;
    };
    struct GroupView {
        KQStringW mName;
        std::vector<ChannelView> mChannels;
    };

    QVImGuiTraceViewerContext();

    // Zooms by steps (positive zooms in) keeping the pivot time at the same pixel; a width of 0
    // leaves the view start alone.
    void ZoomDeltaSteps(double pivot, int steps, float width);
    // Moves the view by a mouse movement of dx pixels: kept at 0 or later, and at the trace's
    // duration or earlier when it has one.
    void PanPixels(float dx);
    // Scrolls the cursor into a timeline of the width when the follow request is raised (and
    // clears the request).
    void FollowCursor(float timelineWidth);
    // Installs the collection (null allowed): the selection, cursor and vertical scroll reset,
    // the generation moves on, the panels reset and the rows are rebuilt. fallback is the
    // machine's decoder, used when the trace has no CPU history.
    void Install(QVTraceCollection* collection, const QVCPUTimestampDecoder& fallback);
    // The rows and the special channels from the collection.
    void RebuildViews(const QVCPUTimestampDecoder& fallback);

    kqrefptr<QVTraceCollection> mpCollection;
    double mViewStart = 0;
    double mSecondsPerPixel = 0.001;
    int32 mZoomStep = -15;
    double mTraceDuration = 0;
    uint8 mInteractionMode = 0;  // 0 Move, 1 Select; also the mouse cursor over the events
    bool mbSelectionValid = false;
    double mSelectionAnchor = 0;
    double mSelectionEnd = 0;
    bool mbTracing = false;
    std::atomic<bool> mbStopRequest{false};
    QVTraceSettings mTraceSettings;
    double mCursorTime = -1;
    bool mbFollowCursorRequest = false;
    QVCPUTimestampDecoder mTimestampDecoder{0, 0, 1};
    std::vector<GroupView> mGroupViews;
    kqrefptr<IQVTraceChannel> mpFrameChannel;
    kqrefptr<QVTraceChannelCPUHistory> mpCPUHistoryChannel;
    kqrefptr<IQVTraceChannel> mpLogChannel;
    float mVerticalScroll = 0;
    float mLabelColumnWidth = 150;
    uint32 mGeneration = 0;
    uint32 mProfileCounterModes[2] = {0, 0};
    bool mbGlobalAddresses = false;
};

// The ruler's tick interval at a zoom step (seconds) and the decimals of its labels.
double QVTraceViewerTickInterval(int32 zoomStep);
int QVTraceViewerTickDecimals(double interval);

// The tape position at time t in a tape span that began at position (samples) at time start,
// the tape moving rate samples a second: rounded, kept in 0 ... 4,294,967,295.
uint32 QVTraceViewerTapeSample(uint32 position, double t, double start, double rate);

// The CPU History panel's window around the instruction at index a of count: [first, end).
struct QVTraceViewerHistoryWindow {
    uint32 mFirst;
    uint32 mEnd;
};
constexpr uint32 kQVTraceViewerHistoryBefore = 200000;
constexpr uint32 kQVTraceViewerHistoryEntries = 400000;
constexpr uint32 kQVTraceViewerHistoryBatch = 256;
QVTraceViewerHistoryWindow QVTraceViewerGetHistoryWindow(uint32 index, uint32 count);
// Copies the window's entries in batches; false when the read came up short of the window.
bool QVTraceViewerReadHistory(QVTraceChannelCPUHistory& channel, const QVTraceViewerHistoryWindow& window,
                              std::vector<QVCPUHistoryEntry>& out);
// The eight flag characters of P ("NV*BDIZC", "-" for a clear bit) and a terminator.
void QVTraceViewerFormatFlags(uint8 p, char out[9]);

// The memory statistics window's lines, one per channel with events.
std::vector<std::string> QVTraceViewerMemoryStatistics(const QVTraceCollection& collection);

// Trace files: a package whose first member named exactly "trace.json" is the root. Reading
// throws KQException on a bad file and "The file holds no trace." without that member; nothing
// is installed by either.
kqrefptr<QVTraceCollection> QVTraceViewerReadFile(const wchar_t* path);
void QVTraceViewerWriteFile(const QVTraceCollection& collection, const wchar_t* path);

// The trace as Chrome trace-event JSON; false (and no file) without a collection with CPU
// history or without a debugger. Write failures throw KQException.
bool QVTraceViewerExportChromeTrace(const QVImGuiTraceViewerContext& context, const wchar_t* path);
// Text for inside a JSON string: quotes, backslashes and control characters escaped.
std::string QVTraceViewerJsonEscape(const char* text);

// The pane (id 9). Its machine is the one the debugger's console services were installed with.
QVImGuiDebuggerPane* QVUIDebuggerCreateTraceViewerPane();

// What the pane offers the tests and the panels.
QVImGuiTraceViewerContext* QVUITraceViewerGetContext(QVImGuiDebuggerPane* pane);
void QVUITraceViewerStartStopTracing(QVImGuiDebuggerPane* pane);
// The file operations as the dialogs queue them: run at the pane's next frame.
enum class QVTraceViewerFileOp : uint8 { None, Load, Save, Import, Export };
void QVUITraceViewerQueueFileOp(QVTraceViewerFileOp op, const char* utf8Path);
const char* QVUITraceViewerGetTitleSuffix(QVImGuiDebuggerPane* pane);

// Drawing, inside the pane's window.
void QVImGuiTraceViewer_RenderTimeline(QVImGuiTraceViewerContext& context);
void QVImGuiTraceViewer_RenderPanels(QVImGuiTraceViewerContext& context);
void QVImGuiTraceViewer_ResetPanelState();
void QVImGuiTraceViewer_SetEnableCPUHistoryCallback(void (*fn)());

namespace qv_traceviewer_panels {
// The Log tab's entries, read from the log channel when the tab is first drawn for a trace.
struct LogState {
    struct LogEntry {
        double mTime;
        KQStringA mText;  // UTF-8
    };
    std::vector<LogEntry> mEntries;
    bool mbBuilt = false;
    int mTimestampMode = 2;  // 0 none, 1 beam position, 2 cycle, 3 microseconds
    const IQVTraceChannel* mpSourceChannel = nullptr;
    double mOrigin = 0;  // subtracted in the cycle and microseconds modes
    int mSelected = -1;
    bool mbScrollPending = false;
};
extern LogState s_logState;
void ResetLogState();
void RebuildLogEntries(QVImGuiTraceViewerContext& context);
// The time column's text, ending in a space (empty in mode 0, and in mode 1 without history).
void FormatLogTimestamp(char* buffer, size_t size, double time, int mode, const QVImGuiTraceViewerContext& context);
// The entry nearest the time (a tie: the later one); -1 without entries.
int FindNearestLogEntry(double time);
// What Copy puts on the clipboard: the entry at index, or all; a line each.
std::string FormatLogEntries(const QVImGuiTraceViewerContext& context, bool all, int index);
// Leaves the clipboard alone when there is nothing to copy.
void CopyLogEntries(const QVImGuiTraceViewerContext& context, bool all, int index);
void RenderLog(QVImGuiTraceViewerContext& context);

// The CPU Profile tab's last profile and its table.
struct ProfileState {
    struct SortedRecord {
        uint32 mAddress;
        uint32 mThread;  // 0 main, 1 interrupt, 2 IRQ, 3 VBI, 4 DLI
        uint32 mCalls;
        uint32 mInsns;
        uint32 mCycles;          // with the cycles the CPU was halted for DMA
        uint32 mUnhaltedCycles;  // the cycles the CPU ran
        uint32 mCounters[2];
    };
    QVProfileSession mSession;
    kqrefptr<QVProfileMergedFrame> mpMergedFrame;
    int mMode = 0;
    bool mbDirty = true;
    bool mbHasData = false;
    double mLastRange[2] = {-1, -1};
    uint32 mLastGeneration = 0;
    int mFrameTrigger = 0;  // kept and edited only: the profile is one frame
    char mStartAddressText[256] = {};
    char mEndAddressText[256] = {};
    bool mbEndAtReturn = false;
    bool mbDialogOpen = false;
    std::vector<SortedRecord> mSortedRecords;
    uint32 mCounterColumns[2] = {0, 0};
};
extern ProfileState s_profState;
void ResetCPUProfileState();
// Builds the profile of the selection, or of the whole trace (also when the selection's end
// is at or before the instruction of its start).
void BuildProfile(QVImGuiTraceViewerContext& context);
// The generation, selection and dirty checks of a frame, building when they ask for it.
void UpdateProfileInputs(QVImGuiTraceViewerContext& context);
// Checks an unchecked counter mode into the second place or unchecks a checked one, then
// orders the two: non-zero first, ascending.
void ToggleProfileCounter(uint32 modes[2], uint32 mode);
bool ProfileRecordLess(const ProfileState::SortedRecord& a, const ProfileState::SortedRecord& b, int column);
// A CSV field and its comma: quoted (quotes doubled) when it holds a space, comma or quote.
void AppendCsvField(std::string& line, const char* text);
// The table as CSV lines ending in CR LF; empty without rows.
std::string FormatProfileCsv();
void CopyProfileAsCsv();
void RenderCPUProfile(QVImGuiTraceViewerContext& context);
// Inside a scrolling table: scrolls the row of that index to the middle.
void ScrollRowToCentre(int row);
// What the CPU History and CPU Profile tabs show for a trace without instructions.
void RenderNoCPUHistory(QVImGuiTraceViewerContext& context);
void ResetCPUHistoryState();
void SetEnableCPUHistoryCallback(void (*fn)());
void (*GetEnableCPUHistoryCallback())();
void RenderCPUHistory(QVImGuiTraceViewerContext& context);
}  // namespace qv_traceviewer_panels
