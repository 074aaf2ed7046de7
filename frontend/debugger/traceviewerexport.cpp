// The analyzer's export in the Chrome Trace Event Format: the frame counter, the event channels
// as begin/end pairs, and the CPU history rebuilt into calls on four threads (main code, IRQ,
// VBI, DLI) with a shared stack-frame tree. Names are escaped, so every file is JSON.
#include <frontend/debugger/traceviewer.h>

#include <base/exception.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/textstream.h>
#include <debugger/debuggercore.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace traceviewerexport {

// 248 scan lines of 114 cycles: an NMI taken from there on is the vertical blank's.
constexpr uint32 kVBlankCycle = 28272;
// Bounds mFrames, and keeps a depth small enough for the uint8 marks. Past 32 open frames a call
// is left out of the output without disturbing the frames below it.
constexpr uint32 kMaxDepth = 32;

std::string Number(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

class Writer {
public:
    Writer(const QVImGuiTraceViewerContext& c, KQTextOutputStream& out) : mContext(c), mOut(out) {}

    void Run();

private:
    struct OpenFrame {
        uint32 mId;
        int mSavedThread;
    };

    void Line(const std::string& line) { mOut.PutLine(line.c_str(), (int)line.size()); }
    std::string Name(uint32 key) { return QVTraceViewerJsonEscape(QVGetDebuggerObject().GetAddressText(key, false, true).c_str()); }
    // The subtraction is done in 32 bits, so a cycle counter that wrapped since the origin still
    // gives the right distance: cycle 10 with origin 0xFFFFFFF0 is 26 ticks. An entry earlier than
    // the origin would come out as a huge time instead.
    double Micros(const QVCPUHistoryEntry& e) const {
        return (double)(uint32)(e.mCycle - mTickOrigin) * mSecondsPerTick * 1e6;
    }
    void WriteFrames();
    void WriteGroups();
    void WriteCalls();
    void Entry(const QVCPUHistoryEntry& e);
    void WriteStackFrames();

    const QVImGuiTraceViewerContext& mContext;
    KQTextOutputStream& mOut;
    uint32 mTickOrigin = 0;
    double mSecondsPerTick = 0;

    // Indexed by stack pointer: the depth, counted from 1, of the frame that was opened with S at
    // that value, or 0 for none. Entry finds the frames to close by the marks that S moves back
    // over.
    uint8 mStackMarks[256] = {};
    OpenFrame mFrames[kMaxDepth] = {};
    uint32 mDepth = 0;
    // The thread of the innermost open frame, and the one the next opened frame goes to. A frame
    // saves the former when it opens and gives it back when it closes.
    int mThread = 0;
    int mNextThread = 0;
    uint8 mLastS = 0;
    bool mbPendingCall = false;
    bool mbPreroll = true;
    std::vector<std::pair<uint32, uint32>> mNodes;  // (parent, key), id = index + 1
    std::map<std::pair<uint32, uint32>, uint32> mNodeIds;
};

// Needs a collection and a CPU history channel, which QVTraceViewerExportChromeTrace checks. The
// tick origin and scale are set first because Micros uses them. Only the first record lacks a
// leading comma, so the later writers can add any number of records, or none, and the array stays
// valid. The stack frames come last, since WriteCalls collects them.
void Writer::Run() {
    const QVTraceChannelCPUHistory& history = *mContext.mpCPUHistoryChannel;
    mTickOrigin = (uint32)history.GetTickOrigin();
    mSecondsPerTick = history.GetSecondsPerTick();
    Line("{");
    Line("\"traceEvents\": [");
    Line("{\"pid\":1,\"tid\":0,\"ph\":\"M\",\"name\":\"process_name\",\"args\":{\"name\":\"CPU (calls)\"}}");
    Line(",{\"pid\":1,\"tid\":0,\"ph\":\"M\",\"name\":\"process_sort_index\",\"args\":{\"sort_index\":1}}");
    static constexpr struct {
        int mTid;
        const char* mpName;
        int mSort;
    } kThreads[] = {{0, "Main", 0}, {2, "IRQ", 1}, {3, "VBI", 2}, {4, "DLI", 3}};
    char text[256];
    for (const auto& t : kThreads) {
        snprintf(text, sizeof text,
                 ",{\"pid\":1,\"tid\":%d,\"ph\":\"M\",\"name\":\"thread_name\",\"args\":{\"name\":\"%s\"}}", t.mTid,
                 t.mpName);
        Line(text);
        snprintf(text, sizeof text,
                 ",{\"pid\":1,\"tid\":%d,\"ph\":\"M\",\"name\":\"thread_sort_index\",\"args\":{\"sort_index\":%d}}",
                 t.mTid, t.mSort);
        Line(text);
    }
    WriteFrames();
    WriteGroups();
    WriteCalls();
    Line("],");
    Line("\"stackFrames\": {");
    WriteStackFrames();
    Line("}");
    Line("}");
}

// Draws the frames as a counter that flips between 0 and 1 at the end of each frame: it starts at
// 0, a first frame ending at 0.02 s sets it to 1 at ts 20000.00, and the next end sets it back to
// 0.
void Writer::WriteFrames() {
    IQVTraceChannel* frames = mContext.mpFrameChannel.get();
    if (!frames)
        return;
    Line(",{\"pid\":0,\"tid\":10,\"ph\":\"C\",\"name\":\"Frames\",\"ts\":0,\"args\":{\"value\":0}}");
    Line(",{\"pid\":0,\"tid\":0,\"ph\":\"M\",\"name\":\"process_sort_index\",\"args\":{\"sort_index\":0}}");
    frames->StartIteration(0, frames->GetDuration(), 0);
    QVTraceEvent ev;
    int value = 1;
    char text[160];
    while (frames->GetNextEvent(ev)) {
        snprintf(text, sizeof text, ",{\"pid\":0,\"tid\":10,\"ph\":\"C\",\"name\":\"Frames\",\"ts\":%.2f,\"args\":{\"value\":%d}}",
                 ev.mEnd * 1e6, value);
        Line(text);
        value ^= 1;
    }
}

void Writer::WriteGroups() {
    const QVTraceCollection& collection = *mContext.mpCollection;
    // Process ids 0 and 1 belong to the frame counter and the calls.
    int pid = 2;
    char text[160];
    for (size_t g = 0; g < collection.GetGroupCount(); ++g) {
        const QVTraceGroup& group = *collection.GetGroup(g);
        if (group.GetType() != kQVTraceGroupType_Normal)
            continue;
        int tid = 0;
        for (size_t ch = 0; ch < group.GetChannelCount(); ++ch) {
            IQVTraceChannel& channel = *group.GetChannel(ch);
            channel.StartIteration(0, channel.GetDuration(), 0);
            QVTraceEvent ev;
            // The first event is fetched before anything is written, so a channel without events
            // takes no thread id and gets no name records. The loop below therefore tests at its
            // end.
            if (!channel.GetNextEvent(ev))
                continue;
            snprintf(text, sizeof text, ",{\"pid\":%d,\"tid\":%d,", pid, tid);
            // Copied out of the buffer, because the process records below reuse it while the
            // prefix is needed for the rest of the channel.
            const std::string prefix = text;
            if (tid == 0) {
                Line(",{\"pid\":" + std::to_string(pid) +
                     ",\"tid\":0,\"ph\":\"M\",\"name\":\"process_name\",\"args\":{\"name\":\"" +
                     QVTraceViewerJsonEscape(KQTextWToU8(group.GetName(), -1).c_str()) + "\"}}");
                snprintf(text, sizeof text,
                         ",{\"pid\":%d,\"tid\":0,\"ph\":\"M\",\"name\":\"process_sort_index\",\"args\":{\"sort_index\":%d}}",
                         pid, pid);
                Line(text);
            }
            Line(prefix + "\"ph\":\"M\",\"name\":\"thread_name\",\"args\":{\"name\":\"" +
                 QVTraceViewerJsonEscape(KQTextWToU8(channel.GetName(), -1).c_str()) + "\"}}");
            Line(prefix + "\"ph\":\"M\",\"name\":\"thread_sort_index\",\"args\":{\"sort_index\":" + std::to_string(tid) +
                 "}}");
            do {
                const std::string label = ev.mpLabel ? KQTextWToU8(ev.mpLabel, -1).c_str() : "";
                Line(prefix + "\"ph\":\"B\",\"ts\":" + Number("%.2f", ev.mStart * 1e6) + ",\"name\":\"" +
                     QVTraceViewerJsonEscape(label.c_str()) + "\"}");
                Line(prefix + "\"ph\":\"E\",\"ts\":" + Number("%.2f", ev.mEnd * 1e6) + "}");
            } while (channel.GetNextEvent(ev));
            ++tid;
        }
        // A group that wrote nothing leaves its process id to the next one.
        if (tid)
            ++pid;
    }
}

void Writer::WriteCalls() {
    QVTraceChannelCPUHistory& history = *mContext.mpCPUHistoryChannel;
    const uint32 count = history.GetEventCount();
    const QVTraceChannelCPUHistoryCursor cursor = history.StartHistoryIteration(0, 0);
    const QVCPUHistoryEntry* batch[kQVTraceViewerHistoryBatch];
    bool first = true;
    for (uint32 pos = 0; pos < count;) {
        const uint32 n = history.ReadHistoryEvents(cursor, batch, pos, std::min(kQVTraceViewerHistoryBatch, count - pos));
        if (!n)
            break;
        for (uint32 i = 0; i < n; ++i) {
            // The first entry has no predecessor; starting from its own S makes its stack movement
            // 0 instead of a false call or return.
            if (first) {
                mLastS = batch[i]->mS;
                first = false;
            }
            Entry(*batch[i]);
        }
        pos += n;
    }
}

// Rebuilds calls from stack movement. After a call or return opcode, or on an interrupt entry, S
// is compared with its value at the last such step: lower opens a frame, higher closes the frames
// whose marks it passed. A JSR at S 0xFF gives 0xFD, opening depth 1 marked at 0xFD; after the RTS
// S is 0xFF again, the mark is passed and the frame ends. Other entries leave mLastS alone, so
// data pushed in between counts in the next step.
void Writer::Entry(const QVCPUHistoryEntry& e) {
    const bool irq = e.mFlags & QVCPUHistoryEntry::kFlagIRQ;
    const bool nmi = e.mFlags & QVCPUHistoryEntry::kFlagNMI;
    bool stackStep = mbPendingCall;
    // With both flags set, or neither, the entry is not taken as an interrupt.
    if (irq != nmi) {
        if (irq) {
            mNextThread = 2;
        } else {
            const QVCPUTimestampDecoder& d = mContext.mTimestampDecoder;
            const sint64 perFrame = d.mCyclesPerFrame ? d.mCyclesPerFrame : 1;
            // The position within the frame decides the kind of NMI: 28271 is still a DLI, 28272 a
            // VBI. The remainder is negative for an entry before the frame base, hence the
            // correction below.
            sint64 p = ((sint64)e.mCycle - (sint64)d.mFrameTimestampBase) % perFrame;
            if (p < 0)
                p += perFrame;
            mNextThread = p < kVBlankCycle ? 4 : 3;
        }
        stackStep = true;
    }
    char text[200];
    if (stackStep) {
        // The signed 8-bit difference survives S wrapping around the stack page: from 0x01 to 0xFF
        // is -2, a push of two bytes.
        const sint8 d = (sint8)(uint8)(e.mS - mLastS);
        uint32 target = mDepth;
        bool open;
        if (d < 0) {
            // Marks in the newly pushed range are left over from earlier use of those stack slots
            // and would close the wrong frame later.
            for (uint8 s = e.mS; s != mLastS; ++s)
                mStackMarks[s] = 0;
            open = true;
        } else {
            if (d > 0) {
                for (uint8 s = mLastS; s != e.mS; ++s) {
                    if (const uint8 m = mStackMarks[s]) {
                        mStackMarks[s] = 0;
                        // The outermost frame passed decides: passing marks 3 and 2 leaves a depth
                        // of 1.
                        if (target >= m)
                            target = m - 1u;
                    }
                }
            }
            // Without a net push a frame opens only on a change of thread, such as an interrupt
            // taken right after another handler's return, with S back at the same value. The frame
            // marked at that S is then replaced, not nested.
            open = mNextThread != mThread;
            if (open && target > 0 && mStackMarks[e.mS]) {
                mStackMarks[e.mS] = 0;
                --target;
            }
        }
        mLastS = e.mS;
        const double ts = Micros(e);
        // Closes from the innermost outwards, writing each end on the frame's own thread before
        // the saved thread is restored.
        while (mDepth > target) {
            snprintf(text, sizeof text, ",{\"pid\":1,\"tid\": %d,\"ph\":\"E\",\"ts\":%.2f}", mThread, ts);
            Line(text);
            mThread = mFrames[--mDepth].mSavedThread;
        }
        mbPendingCall = false;
        if (open && mDepth < kMaxDepth) {
            const uint32 parent = mDepth ? mFrames[mDepth - 1].mId : 0;
            const uint32 key = ((uint32)e.mK << 16) | e.mPC;
            // The parent is part of the key, so a routine called from two places gets two nodes,
            // while repeated calls along the same path share one. Ids start at 1, as 0 means no
            // parent.
            auto [it, added] = mNodeIds.try_emplace({parent, key}, (uint32)mNodes.size() + 1);
            if (added)
                mNodes.emplace_back(parent, key);
            mFrames[mDepth] = {it->second, mThread};
            ++mDepth;
            mStackMarks[e.mS] = (uint8)mDepth;
            // Once only, a slice from time 0 up to the first opened frame; at time 0 it would have
            // no length and is skipped.
            if (mbPreroll) {
                mbPreroll = false;
                if (ts > 0) {
                    snprintf(text, sizeof text, ",{\"pid\":1,\"tid\": %d,\"ph\":\"B\",\"name\":\"preroll\",\"ts\":0}",
                             mNextThread);
                    Line(text);
                    snprintf(text, sizeof text, ",{\"pid\":1,\"tid\": %d,\"ph\":\"E\",\"name\":\"preroll\",\"ts\":%.2f}",
                             mNextThread, ts);
                    Line(text);
                }
            }
            snprintf(text, sizeof text, ",{\"pid\":1,\"tid\":%d,\"ph\":\"B\",\"name\":\"", mNextThread);
            std::string line = text;
            line += Name(key);
            snprintf(text, sizeof text, "\",\"sf\":%u,\"ts\": %.2f}", it->second, ts);
            line += text;
            Line(line);
            mThread = mNextThread;
        }
    }
    const uint8 op = e.mOpcode[0];
    if (op == 0x20 || op == 0x40 || op == 0x60 || op == 0x6B) {
        mNextThread = (e.mP & 0x04) ? mThread : 0;
        mbPendingCall = true;
    }
}

// Must run after WriteCalls. The ids are the index plus 1, matching the "sf" values of the begin
// records; JSON allows no comma after the last member.
void Writer::WriteStackFrames() {
    for (size_t i = 0; i < mNodes.size(); ++i) {
        const auto [parent, key] = mNodes[i];
        std::string line = "\"" + std::to_string(i + 1) + "\":{\"category\":\"pc\",\"name\":\"" + Name(key) + "\"";
        if (parent)
            line += ",\"parent\":" + std::to_string(parent);
        line += "}";
        if (i + 1 < mNodes.size())
            line += ",";
        Line(line);
    }
}

}  // namespace traceviewerexport

std::string QVTraceViewerJsonEscape(const char* text) {
    std::string out;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += (char)*p;
        } else if (*p < 0x20 || *p == 0x7F) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04X", *p);
            out += esc;
        } else {
            out += (char)*p;
        }
    }
    return out;
}

bool QVTraceViewerExportChromeTrace(const QVImGuiTraceViewerContext& c, const wchar_t* path) {
    // Tested before the file is opened, since opening replaces an existing file. The debugger is
    // needed for the address names.
    if (!c.mpCollection || !c.mpCPUHistoryChannel || !QVGetDebugger())
        return false;
    KQFileStream file(path, nsKQFile::kWrite | nsKQFile::kDenyAll | nsKQFile::kCreateAlways);
    KQTextOutputStream out(&file);
    traceviewerexport::Writer(c, out).Run();
    out.Flush();
    file.close();
    return true;
}
