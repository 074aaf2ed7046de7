// The performance analyzer: its view arithmetic (zoom, ruler ticks, panning, following the
// cursor, the CPU History window), the rows it builds from a collection, and the pane on a
// headless machine recording a trace, saving it and loading it back.
#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"

#include <base/exception.h>
#include <base/text.h>
#include <frontend/debugger/traceviewer.h>
#include <frontend/ui/tapeeditorrequest.h>
#include <machine/simeventmanager.h>
#include <machine/simulator.h>
#include <trace/tapetrace.h>
#include <trace/tracefactory.h>

#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string FileText(const std::string& path) {
    const std::vector<uint8> bytes = QVTestReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(TraceViewerZoom, StepsArePowersOfTenAroundThePivotWithinTheirRange) {
    const struct {
        int32 mStep;
        int mDelta;
        int32 mWantStep;
    } kCases[] = {
        {-15, 2, -17}, {-15, -2, -13}, {-40, 2, -40}, {0, -2, 0}, {-39, 3, -40}, {-1, -5, 0}, {-15, 0, -15},
    };
    for (const auto& k : kCases) {
        QVImGuiTraceViewerContext c;
        c.mZoomStep = k.mStep;
        c.mSecondsPerPixel = std::pow(10.0, k.mStep / 5.0);
        c.mViewStart = 1.0;
        const double pivot = 1.5;
        const double pixel = (pivot - c.mViewStart) / c.mSecondsPerPixel;
        c.ZoomDeltaSteps(pivot, k.mDelta, 800);
        EXPECT_EQ(c.mZoomStep, k.mWantStep) << k.mStep << " " << k.mDelta;
        EXPECT_DOUBLE_EQ(c.mSecondsPerPixel, std::pow(10.0, k.mWantStep / 5.0));
        // The pivot stays at its pixel.
        EXPECT_NEAR((pivot - c.mViewStart) / c.mSecondsPerPixel, pixel, 1e-6);
    }
    // Without a width the view start is left alone.
    QVImGuiTraceViewerContext c;
    c.mViewStart = 2;
    c.ZoomDeltaSteps(5, 2, 0);
    EXPECT_EQ(c.mViewStart, 2);
    EXPECT_EQ(c.mZoomStep, -17);
}

TEST(TraceViewerRuler, TickIntervalAndDecimalsFollowTheZoomDecade) {
    const struct {
        int32 mStep;
        double mInterval;
        int mDecimals;
    } kCases[] = {
        {-15, 0.1, 1}, {-11, 0.1, 1}, {-16, 0.01, 2}, {-20, 0.01, 2}, {-21, 0.001, 3},
        {0, 100, 0},   {-1, 10, 0},   {-5, 10, 0},    {-40, 1e-6, 6}, {-36, 1e-6, 6}, {-35, 1e-5, 5},
    };
    for (const auto& k : kCases) {
        const double interval = QVTraceViewerTickInterval(k.mStep);
        EXPECT_NEAR(interval / k.mInterval, 1.0, 1e-12) << k.mStep;
        EXPECT_EQ(QVTraceViewerTickDecimals(interval), k.mDecimals) << k.mStep;
    }
    // At step -15 ticks are 100 pixels apart, at -16 about 15.8.
    EXPECT_NEAR(QVTraceViewerTickInterval(-16) / std::pow(10.0, -16 / 5.0), 15.85, 0.01);
}

TEST(TraceViewerPanning, StopsAtZeroAndAtTheTraceDuration) {
    QVImGuiTraceViewerContext c;
    c.mSecondsPerPixel = 0.001;
    c.mViewStart = 0.05;
    c.PanPixels(100);  // dragging right moves the view left
    EXPECT_EQ(c.mViewStart, 0);
    c.mTraceDuration = 2;
    c.PanPixels(-1500);
    EXPECT_NEAR(c.mViewStart, 1.5, 1e-9);
    c.PanPixels(-1000);
    EXPECT_EQ(c.mViewStart, 2);
    // Without a duration there is no right limit.
    c.mTraceDuration = 0;
    c.PanPixels(-1000);
    EXPECT_NEAR(c.mViewStart, 3, 1e-9);
}

TEST(TraceViewerFollow, ACursorOutsideTheViewIsCentredAndTheRequestCleared) {
    const struct {
        double mCursor;
        double mViewStart;
        double mDuration;
        bool mRequest;
        double mWantStart;
    } kCases[] = {
        {0.2, 0.0, 10, true, 0.0},       // inside: no move
        {5.0, 0.0, 10, true, 4.75},      // after the view: centred (span 0.5 s)
        {0.1, 3.0, 10, true, 0.0},       // before it, near 0: kept at 0
        {9.9, 0.0, 9.5, true, 9.5},      // past the duration: at the duration
        {5.0, 0.0, 10, false, 0.0},      // no request
        {-1.0, 2.0, 10, true, 2.0},      // no cursor
    };
    for (const auto& k : kCases) {
        QVImGuiTraceViewerContext c;
        c.mCursorTime = k.mCursor;
        c.mViewStart = k.mViewStart;
        c.mTraceDuration = k.mDuration;
        c.mbFollowCursorRequest = k.mRequest;
        c.FollowCursor(504);  // 500 usable pixels at 1 ms each
        EXPECT_NEAR(c.mViewStart, k.mWantStart, 1e-9) << k.mCursor;
        EXPECT_FALSE(c.mbFollowCursorRequest);
    }
}

TEST(TraceViewerHistory, TheWindowHoldsUpTo400000EntriesFrom200000Before) {
    const struct {
        uint32 mIndex;
        uint32 mCount;
        uint32 mFirst;
        uint32 mEnd;
    } kCases[] = {
        {150000, 1000000, 0, 400000},       {200000, 1000000, 0, 400000},
        {300000, 1000000, 100000, 500000},  {999999, 1000000, 799999, 1000000},
        {10, 20, 0, 20},                    {0, 0, 0, 0},
    };
    for (const auto& k : kCases) {
        const QVTraceViewerHistoryWindow w = QVTraceViewerGetHistoryWindow(k.mIndex, k.mCount);
        EXPECT_EQ(w.mFirst, k.mFirst) << k.mIndex;
        EXPECT_EQ(w.mEnd, k.mEnd) << k.mIndex;
    }
    const struct {
        uint8 mP;
        const char* mText;
    } kFlags[] = {{0x00, "--*-----"}, {0xFF, "NV*BDIZC"}, {0x30, "--*B----"}, {0x83, "N-*---ZC"}, {0x4C, "-V*-DI--"}};
    for (const auto& f : kFlags) {
        char text[9];
        QVTraceViewerFormatFlags(f.mP, text);
        EXPECT_STREQ(text, f.mText);
    }
}

TEST(TraceViewerViews, RowsAndSpecialChannelsComeFromTheGroupTypes) {
    kqrefptr<QVTraceCollection> c(new QVTraceCollection);
    const double spt = 1e-6;
    QVTraceChannelSimple* frames = c->AddGroup(L"Frames", kQVTraceGroupType_Frames)->AddSimpleChannel(0, spt, L"Frames");
    frames->AddRawTickEvent(0, 16000, L"Frame", 0xFFFFFF);
    QVTraceGroup* sio = c->AddGroup(L"SIO", kQVTraceGroupType_Normal);
    sio->AddSimpleChannel(0, spt, L"Bus")->AddRawTickEvent(100, 2500000, L"Send", 0xFF);
    sio->AddSimpleChannel(0, spt, L"Empty");
    QVTraceGroup* log = c->AddGroup(L"Log", kQVTraceGroupType_Log);
    log->AddSimpleChannel(0, spt, L"Console")->AddRawTickEvent(5, 5, L"Hello", 0xFF00);
    c->AddGroup(L"Nothing", kQVTraceGroupType_Normal);
    c->AddGroup(L"Quiet", kQVTraceGroupType_Tape)->AddSimpleChannel(0, spt, L"Silent");
    c->AddGroup(L"Tape", kQVTraceGroupType_Tape)->AddSimpleChannel(0, spt, L"Deck")->AddRawTickEvent(0, 10, L"Play", 1);

    QVImGuiTraceViewerContext v;
    v.mZoomStep = -30;
    v.mSecondsPerPixel = 1e-6;
    v.mViewStart = 7;
    v.mCursorTime = 1;
    v.Install(c.get(), QVCPUTimestampDecoder{1, 2, 3});
    EXPECT_EQ(v.mGeneration, 1u);
    EXPECT_EQ(v.mCursorTime, -1);
    // The longest group decides the duration; the view goes back to 1 ms per pixel at 0.
    EXPECT_NEAR(v.mTraceDuration, 2.5, 1e-9);
    EXPECT_EQ(v.mZoomStep, -15);
    EXPECT_EQ(v.mSecondsPerPixel, 0.001);
    EXPECT_EQ(v.mViewStart, 0);
    EXPECT_EQ(v.mpFrameChannel.get(), static_cast<IQVTraceChannel*>(frames));
    EXPECT_EQ(v.mpLogChannel.get(), log->GetChannel(0));
    EXPECT_FALSE(v.mpCPUHistoryChannel);
    EXPECT_EQ(v.mTimestampDecoder.mCyclesPerFrame, 3u);
    // Rows: the frames get none, empty channels and groups are left out.
    ASSERT_EQ(v.mGroupViews.size(), 3u);
    EXPECT_STREQ(v.mGroupViews[0].mName.c_str(), L"SIO");
    ASSERT_EQ(v.mGroupViews[0].mChannels.size(), 1u);
    EXPECT_STREQ(v.mGroupViews[0].mChannels[0].mName.c_str(), L"Bus");
    EXPECT_EQ(v.mGroupViews[0].mChannels[0].mRowKind, QVImGuiTraceViewerContext::kRowKind_Events);
    EXPECT_EQ(v.mGroupViews[1].mChannels[0].mRowKind, QVImGuiTraceViewerContext::kRowKind_Log);
    EXPECT_STREQ(v.mGroupViews[2].mName.c_str(), L"Tape");
    EXPECT_EQ(v.mGroupViews[2].mChannels[0].mRowKind, QVImGuiTraceViewerContext::kRowKind_Tape);

    // A collection whose groups have no channels keeps the zoom and the view.
    kqrefptr<QVTraceCollection> bare(new QVTraceCollection);
    bare->AddGroup(L"CPU", kQVTraceGroupType_Normal);
    v.ZoomDeltaSteps(0, 4, 0);
    v.mViewStart = 0.25;
    v.Install(bare.get(), QVCPUTimestampDecoder{});
    EXPECT_EQ(v.mGeneration, 2u);
    EXPECT_EQ(v.mZoomStep, -19);
    EXPECT_EQ(v.mViewStart, 0.25);
    EXPECT_TRUE(v.mGroupViews.empty());
    EXPECT_FALSE(v.mpFrameChannel);
}

TEST(TraceViewerTape, TheSampleUnderTheMouseIsRoundedAndKeptInRange) {
    const struct {
        uint32 mPosition;
        double mT, mStart, mRate;
        uint32 mWant;
    } kCases[] = {
        {5000, 0.3, 0.1, 44100, 5000 + 8820},          // 0.2 s into the span
        {0, 1.0 / 44100 * 0.49, 0, 44100, 0},          // under half a sample: rounded down
        {0, 1.0 / 44100 * 0.51, 0, 44100, 1},          // over half: up
        {10, 0.05, 0.1, 1000, 0},                      // a span starting after the mouse: kept at 0
        {0xFFFFFF00u, 100, 0, 44100, 0xFFFFFFFFu},     // past the last position
        {7, 1, 0, 1e300, 0xFFFFFFFFu},                 // far past: no overflow
    };
    for (const auto& k : kCases)
        EXPECT_EQ(QVTraceViewerTapeSample(k.mPosition, k.mT, k.mStart, k.mRate), k.mWant)
            << k.mPosition << " " << k.mT << " " << k.mStart << " " << k.mRate;
}

// A log channel of entries at the times (seconds), labelled "e<index>".
kqrefptr<QVTraceCollection> LogCollection(const std::vector<double>& times) {
    kqrefptr<QVTraceCollection> c(new QVTraceCollection);
    static const wchar_t* const kLabels[] = {L"e0", L"e1", L"e2", L"e3"};
    QVTraceChannelSimple* log = c->AddGroup(L"Log", kQVTraceGroupType_Log)->AddSimpleChannel(0, 1e-6, L"Console");
    for (size_t i = 0; i < times.size(); ++i)
        log->AddRawTickEvent((uint64)std::llround(times[i] * 1e6), (uint64)std::llround(times[i] * 1e6),
                             kLabels[i % 4], 0xFF00);
    return c;
}

TEST(TraceViewerLog, EntriesFollowTheCursorToTheNearerOneAndALaterTie) {
    using namespace qv_traceviewer_panels;
    kqrefptr<QVTraceCollection> collection = LogCollection({0.1, 0.2, 0.4});
    QVImGuiTraceViewerContext c;
    c.Install(collection.get(), QVCPUTimestampDecoder{});
    RebuildLogEntries(c);
    ASSERT_TRUE(s_logState.mbBuilt);
    // The last entry too, which starts at the channel's end.
    ASSERT_EQ(s_logState.mEntries.size(), 3u);
    EXPECT_STREQ(s_logState.mEntries[2].mText.c_str(), "e2");
    const struct {
        double mTime;
        int mWant;
    } kCases[] = {{0.0, 0}, {0.1, 0}, {0.14, 0}, {0.15, 1}, {0.16, 1}, {0.3, 2}, {0.29, 1}, {9.0, 2}};
    for (const auto& k : kCases)
        EXPECT_EQ(FindNearestLogEntry(k.mTime), k.mWant) << k.mTime;
    // Installing a trace drops the entries.
    c.Install(nullptr, QVCPUTimestampDecoder{});
    EXPECT_FALSE(s_logState.mbBuilt);
    EXPECT_EQ(FindNearestLogEntry(0.1), -1);
}

TEST(TraceViewerLog, TimestampsInEachModeAndCopiedText) {
    using namespace qv_traceviewer_panels;
    kqrefptr<QVTraceCollection> collection = LogCollection({0.5, 1.25});
    QVImGuiTraceViewerContext c;
    c.Install(collection.get(), QVCPUTimestampDecoder{});
    RebuildLogEntries(c);
    char text[64];
    // Without CPU history: cycles fall back to seconds, the beam position is empty.
    const struct {
        int mMode;
        double mOrigin;
        const char* mWant;
    } kPlain[] = {{0, 0, ""}, {1, 0, ""}, {2, 0, "( 1.250000) "}, {3, 0, "( 1.250000) "}, {3, 0.5, "( 0.750000) "},
                  {7, 0, ""}};
    for (const auto& k : kPlain) {
        s_logState.mOrigin = k.mOrigin;
        FormatLogTimestamp(text, sizeof text, 1.25, k.mMode, c);
        EXPECT_STREQ(text, k.mWant) << k.mMode;
    }
    // With it, at a microsecond per tick, 114-cycle lines and 1,000-cycle frames from cycle 100.
    c.mpCPUHistoryChannel = new QVTraceChannelCPUHistory(0, 1e-6, L"History", QVDebugDisasmMode::k6502, 1, nullptr, false);
    c.mTimestampDecoder = QVCPUTimestampDecoder{100, 7, 1000};
    const struct {
        int mMode;
        double mTime;
        double mOrigin;
        const char* mWant;
    } kHistory[] = {
        {2, 0.001250, 0, "(T+1250    ) "},  {2, 0.001250, 0.001250, "(T+0       ) "},
        {2, 0.001, 0.001250, "(T-250     ) "}, {1, 0.0023455, 0, "(    9:  2, 17) "},
        {1, 0.000050, 0, "(    6:  8, 38) "},  // before the base: the frame before, counted up
    };
    for (const auto& k : kHistory) {
        s_logState.mOrigin = k.mOrigin;
        FormatLogTimestamp(text, sizeof text, k.mTime, k.mMode, c);
        EXPECT_STREQ(text, k.mWant) << k.mMode << " " << k.mTime;
    }
    s_logState.mOrigin = 0;
    c.mpCPUHistoryChannel = nullptr;
    s_logState.mTimestampMode = 0;
    EXPECT_EQ(FormatLogEntries(c, true, -1), "e0\ne1\n");
    // Nothing selected: nothing to copy, so the clipboard is left alone.
    EXPECT_EQ(FormatLogEntries(c, false, -1), "");
    s_logState.mTimestampMode = 3;
    EXPECT_EQ(FormatLogEntries(c, false, 1), "( 1.250000) e1\n");
    s_logState.mTimestampMode = 2;
}

TEST(TraceViewerProfile, CountersAreAtMostTwoNonZeroFirstAscending) {
    const struct {
        uint32 mBefore[2];
        uint32 mToggle;
        uint32 mAfter[2];
    } kCases[] = {
        {{0, 0}, 1, {1, 0}}, {{1, 0}, 4, {1, 4}}, {{0, 0}, 4, {4, 0}}, {{4, 0}, 2, {2, 4}},
        {{1, 4}, 1, {4, 0}},  // unchecking the first moves the other up
        {{2, 4}, 4, {2, 0}}, {{3, 0}, 3, {0, 0}},
    };
    for (const auto& k : kCases) {
        uint32 modes[2] = {k.mBefore[0], k.mBefore[1]};
        qv_traceviewer_panels::ToggleProfileCounter(modes, k.mToggle);
        EXPECT_EQ(modes[0], k.mAfter[0]) << k.mBefore[0] << "," << k.mBefore[1] << " " << k.mToggle;
        EXPECT_EQ(modes[1], k.mAfter[1]) << k.mBefore[0] << "," << k.mBefore[1] << " " << k.mToggle;
    }
}

TEST(TraceViewerProfile, CsvQuotesFieldsAndEndsLinesWithCrLf) {
    using namespace qv_traceviewer_panels;
    const struct {
        const char* mText;
        const char* mWant;
    } kFields[] = {{"$2000", "$2000,"}, {"Main+3,X", "\"Main+3,X\","}, {"a b", "\"a b\","},
                   {"say \"hi\"", "\"say \"\"hi\"\"\","}, {"", ","}};
    for (const auto& f : kFields) {
        std::string line;
        AppendCsvField(line, f.mText);
        EXPECT_EQ(line, f.mWant);
    }
    ResetCPUProfileState();
    EXPECT_EQ(FormatProfileCsv(), "");
    ProfileState& s = s_profState;
    s.mpMergedFrame = new QVProfileMergedFrame;
    s.mpMergedFrame->mTotalCycles = 400;
    s.mpMergedFrame->mTotalInsns = 100;
    s.mpMergedFrame->mTotalUnhaltedCycles = 300;
    s.mCounterColumns[0] = 1;
    s.mCounterColumns[1] = 4;
    s.mSortedRecords = {{0x2000, 3, 2, 50, 200, 150, 5, 10}, {0x3000, 0, 1, 0, 0, 0, 0, 0}};
    EXPECT_EQ(FormatProfileCsv(),
              "Thread,Address,Calls,Clocks,Insns,Clocks%,Insns%,CPUClocks,CPUClocks%,DMA%,Taken,Taken%,Redundant,"
              "Redundant%\r\n"
              "VBI,$2000,2,200,50,50.00%,50.00%,150,50.00%,25.00%,5,10.00%,10,20.00%\r\n"
              "Main,$3000,1,0,0,0.00%,0.00%,0,0.00%,,0,,0,\r\n");  // only one trailing comma goes
    // Python's csv module reads every line with all 14 fields, the empty ones included.
    QVTestTempDir dir("profilecsv");
    ASSERT_TRUE(dir.ok());
    std::ofstream(dir / "p.csv", std::ios::binary) << FormatProfileCsv();
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) +
                                   " -c \"import csv,sys; print([len(r) for r in csv.reader(open(sys.argv[1], "
                                   "newline=''))])\" " + (dir / "p.csv"),
                               &out),
              0);
    EXPECT_EQ(out, "[14, 14, 14]\n");
    // DMA% compares the halted shares without dividing (1/3 < 101/300, close as floats).
    const ProfileState::SortedRecord a{0, 0, 0, 0, 3, 2, {0, 0}}, b{0, 0, 0, 0, 300, 199, {0, 0}};
    EXPECT_TRUE(ProfileRecordLess(a, b, 9));
    EXPECT_FALSE(ProfileRecordLess(b, a, 9));
    EXPECT_TRUE(ProfileRecordLess(a, b, 5));  // Clocks% sorts by the cycles
    ResetCPUProfileState();
}

TEST(TraceViewerExport, NamesAreEscapedForJson) {
    const struct {
        const char* mText;
        const char* mWant;
    } kCases[] = {{"Main", "Main"}, {"say \"hi\"", "say \\\"hi\\\""}, {"a\\b", "a\\\\b"},
                  {"tab\there", "tab\\u0009here"}, {"\x01\x1F\x7F", "\\u0001\\u001F\\u007F"},
                  {"caf\xC3\xA9", "caf\xC3\xA9"}};
    for (const auto& k : kCases)
        EXPECT_EQ(QVTraceViewerJsonEscape(k.mText), k.mWant) << k.mText;
}

// A ca65 kernel with nested calls, POKEY's timer interrupt and both NMIs (roms/histpane.s),
// recorded by the simulator's tracer: the export's calls and stack frames, and the CPU Profile
// tab's profile, against independent models working from the same history.
TEST(TraceViewerKernel, CallsAndProfileMatchTheModelsOfTheRecordedHistory) {
    if (QVTestRunCommand("command -v ca65 >/dev/null && command -v ld65 >/dev/null") != 0)
        GTEST_SKIP() << "cc65 is not installed";
    QVTestTempDir dir("qvchromecalls");
    ASSERT_TRUE(dir.ok());
    std::string log;
    const DebuggerUITestKernel kernel = BuildDebuggerUITestKernel(dir, "histpane", "", &log);
    ASSERT_EQ(kernel.mImage.size(), 0x4000u) << log;
    QVInstallTraceServiceFactory(nullptr, nullptr);
    std::unique_ptr<QVHeadlessMachine> machine = MakeDebuggerUITestMachine(kernel.mImage);
    QVSimulator& sim = machine->Sim();
    QVInitDebugger(sim);
    ASSERT_TRUE(machine->RunFrames(2));
    QVTraceSettings settings;
    settings.mbTraceCPUHistory = true;
    sim.StartTracing(settings);
    ASSERT_TRUE(machine->RunFrames(4));
    kqrefptr<QVTraceCollection> collection(sim.GetTraceCollection());
    sim.StopTracing();
    ASSERT_TRUE(collection);
    {
        QVImGuiTraceViewerContext c;
        c.Install(collection.get(), sim.GetTimestampDecoder());
        ASSERT_TRUE(c.mpCPUHistoryChannel);
        QVTraceChannelCPUHistory& h = *c.mpCPUHistoryChannel;
        const uint32 count = h.GetEventCount();
        ASSERT_GT(count, 20000u);
        {
            std::ofstream out(dir / "history.txt");
            out.precision(17);
            const QVCPUTimestampDecoder& d = c.mTimestampDecoder;
            out << h.GetTickOrigin() << " " << h.GetSecondsPerTick() << " " << d.mFrameTimestampBase << " "
                << d.mCyclesPerFrame << "\n";
            const QVTraceChannelCPUHistoryCursor cursor = h.StartHistoryIteration(0, 0);
            const QVCPUHistoryEntry* batch[64];
            for (uint32 pos = 0; pos < count;) {
                const uint32 n = h.ReadHistoryEvents(cursor, batch, pos, std::min(64u, count - pos));
                ASSERT_GT(n, 0u);
                for (uint32 i = 0; i < n; ++i) {
                    const QVCPUHistoryEntry& e = *batch[i];
                    out << e.mCycle << " " << (int)e.mS << " " << (int)e.mP << " " << (int)e.mFlags << " "
                        << (int)e.mOpcode[0] << " " << (int)e.mK << " " << e.mPC << " " << e.mUnhaltedCycle << "\n";
                }
                pos += n;
            }
            std::ofstream labels(dir / "labels.txt");
            for (const char* name : {"outer", "inner", "leaf", "irq", "nmi", "dlihit", "vbihit"})
                labels << name << " " << std::hex << kernel.mLabels.at(name) << "\n";
        }
        const std::string json = dir / "calls.json";
        ASSERT_TRUE(QVTraceViewerExportChromeTrace(c, KQTextU8ToW(KQStringSpanA(json.c_str(), json.size())).c_str()));
        std::string out;
        const std::string here = QVTestSourceDir(__FILE__);
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + here + "/chrometrace_check.py " + json + " 2>&1", &out),
                  0)
            << out;
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + here + "/chromecalls_model.py " +
                                       (dir / "history.txt") + " " + (dir / "labels.txt") + " " + json + " 2>&1",
                                   &out),
                  0)
            << out;
        printf("%s", out.c_str());

        // The CPU Profile tab's profile of the whole trace, by instruction address.
        using namespace qv_traceviewer_panels;
        BuildProfile(c);
        ASSERT_TRUE(s_profState.mbHasData);
        EXPECT_EQ(s_profState.mpMergedFrame->mTotalInsns, count - 1);
        std::ofstream(dir / "profile.csv", std::ios::binary) << FormatProfileCsv();
        ResetCPUProfileState();
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + here + "/profile_model.py " + (dir / "history.txt") +
                                       " " + (dir / "labels.txt") + " " + (dir / "profile.csv") + " 2>&1",
                                   &out),
                  0)
            << out;
        printf("%s", out.c_str());
    }
    collection.reset();
    QVShutdownDebugger();
    machine.reset();
    QVSetSimulatorTraceFactory(nullptr);
}

// The pane on a machine with the trace recorder, drawn in headless frames.
class TraceViewerPaneTest : public DebuggerUITest {
protected:
    void SetUp() override {
        QVInstallTraceServiceFactory(nullptr, nullptr);
        DebuggerUITest::SetUp();
    }
    void TearDown() override {
        DebuggerUITest::TearDown();
        QVSetSimulatorTraceFactory(nullptr);
    }

    QVImGuiDebuggerPane* OpenPane() {
        QVActivateUIPane(kQVPaneId_TraceViewer, true, true, 0, 0);
        return QVUIDebuggerGetPane(kQVPaneId_TraceViewer);
    }

    // Starts a trace from the pane, runs the frames and stops it.
    void Record(QVImGuiDebuggerPane* pane, uint32 frames) {
        QVUITraceViewerStartStopTracing(pane);
        ASSERT_TRUE(mMachine->Sim().GetTracingEnabled());
        ASSERT_TRUE(mMachine->RunFrames(frames));
        QVUITraceViewerStartStopTracing(pane);
    }
};

TEST_F(TraceViewerPaneTest, RecordingInstallsTheCaptureWithTheInstructionsAndPauses) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVImGuiDebuggerPane* pane = OpenPane();
    ASSERT_TRUE(pane);
    EXPECT_STREQ(pane->GetTitle(), "Performance Analyzer");
    QVImGuiTraceViewerContext& c = *QVUITraceViewerGetContext(pane);
    EXPECT_TRUE(c.mTraceSettings.mbTraceCPUHistory);
    ui.Frame(state);
    EXPECT_NE(ImGui::FindWindowByName("Performance Analyzer###PerfAnalyzer"), nullptr);

    Record(pane, 10);
    EXPECT_FALSE(mMachine->Sim().GetTracingEnabled());
    EXPECT_FALSE(mMachine->Sim().IsRunning());
    EXPECT_STREQ(QVUITraceViewerGetTitleSuffix(pane), "Captured Trace 1");
    ASSERT_TRUE(c.mpCollection);
    ASSERT_TRUE(c.mpCPUHistoryChannel);
    ASSERT_TRUE(c.mpFrameChannel);
    EXPECT_EQ(c.mGeneration, 2u);  // cleared at the start, installed at the stop
    // Ten frames of about 1/60 s each.
    EXPECT_GT(c.mTraceDuration, 0.15);
    EXPECT_LT(c.mTraceDuration, 0.21);
    const uint32 insns = c.mpCPUHistoryChannel->GetEventCount();
    EXPECT_GT(insns, 10000u);

    // The history around a cursor half way: the selected instruction is the one at that time.
    c.mCursorTime = c.mTraceDuration / 2;
    c.mbFollowCursorRequest = true;
    QVTraceChannelCPUHistory& h = *c.mpCPUHistoryChannel;
    const QVTraceChannelCPUHistoryCursor cursor = h.StartHistoryIteration(0, 0);
    const uint32 at = h.FindEvent(cursor, c.mCursorTime);
    const QVTraceViewerHistoryWindow window = QVTraceViewerGetHistoryWindow(at, insns);
    std::vector<QVCPUHistoryEntry> entries;
    ASSERT_TRUE(QVTraceViewerReadHistory(h, window, entries));
    ASSERT_EQ(entries.size(), (size_t)(window.mEnd - window.mFirst));
    const QVCPUHistoryEntry* direct = nullptr;
    ASSERT_EQ(h.ReadHistoryEvents(cursor, &direct, at, 1), 1u);
    EXPECT_EQ(entries[at - window.mFirst].mCycle, direct->mCycle);
    EXPECT_EQ(entries[at - window.mFirst].mPC, direct->mPC);
    EXPECT_LE(h.GetEventTime(cursor, at), c.mCursorTime);
    ui.Frame(state);
    EXPECT_FALSE(c.mbFollowCursorRequest);

    // The statistics name the history with its instruction count.
    const std::vector<std::string> stats = QVTraceViewerMemoryStatistics(*c.mpCollection);
    const std::string want = " (" + std::to_string(insns) + " insns @ ";
    bool found = false;
    for (const std::string& line : stats)
        found = found || (line.rfind("CPU History:", 0) == 0 && line.find(want) != std::string::npos);
    EXPECT_TRUE(found);

    // The Chrome export of the capture, with a group and an event named with a quote and a
    // backslash: strict JSON with balanced calls, checked by jq and by the format checker.
    {
        QVTestTempDir dir("chrometrace");
        ASSERT_TRUE(dir.ok());
        QVTraceChannelSimple* odd =
            c.mpCollection->AddGroup(L"Odd \"group\"", kQVTraceGroupType_Normal)->AddSimpleChannel(0, 1e-6, L"a\\b");
        odd->AddRawTickEvent(10, 20, L"tab\tquote\"", 0xFF);
        const std::string json = dir / "trace.json";
        const KQStringW wide = KQTextU8ToW(KQStringSpanA(json.c_str(), json.size()));
        ASSERT_TRUE(QVTraceViewerExportChromeTrace(c, wide.c_str()));
        std::string out;
        EXPECT_EQ(QVTestRunCommand("jq -e '.traceEvents | length' " + json + " 2>&1 >/dev/null", &out), 0) << out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/chrometrace_check.py " +
                                       json + " 2>&1",
                                   &out),
                  0)
            << out;
        // Calls were rebuilt: begins, and as many ends as were closed.
        unsigned events = 0, begins = 0, ends = 0, open = 0, frames = 0;
        ASSERT_EQ(sscanf(out.c_str(), "events=%u B=%u E=%u open=%u frames=%u", &events, &begins, &ends, &open, &frames),
                  5)
            << out;
        EXPECT_GT(begins, 100u) << out;
        EXPECT_GT(frames, 10u) << out;
        EXPECT_LE(open, 1u + 4 * 32) << out;
        const std::string text = FileText(json);
        EXPECT_NE(text.find("\"name\":\"Odd \\\"group\\\"\""), std::string::npos);
        EXPECT_NE(text.find("\"name\":\"tab\\u0009quote\\\"\""), std::string::npos);
        EXPECT_NE(text.find(",{\"pid\":0,\"tid\":10,\"ph\":\"C\",\"name\":\"Frames\",\"ts\":0,"), std::string::npos);
        // The odd event's end in microseconds, as every time is.
        EXPECT_NE(text.find("\"ph\":\"E\",\"ts\":20.00}"), std::string::npos);
        // Without CPU history there is nothing to export, and no file.
        QVImGuiTraceViewerContext empty;
        EXPECT_FALSE(QVTraceViewerExportChromeTrace(empty, (wide + L".none").c_str()));
        EXPECT_FALSE(std::ifstream(json + ".none").good());
        c.RebuildViews(QVCPUTimestampDecoder{});
    }

    // The profile of the whole trace counts every instruction that has a successor; a
    // selection counts the instructions from its start to its end, and one whose end is at
    // its start's instruction runs to the end of the trace.
    using qv_traceviewer_panels::s_profState;
    qv_traceviewer_panels::UpdateProfileInputs(c);
    ASSERT_TRUE(s_profState.mbHasData);
    EXPECT_EQ(s_profState.mpMergedFrame->mTotalInsns, insns - 1);
    for (size_t i = 1; i < s_profState.mSortedRecords.size(); ++i)
        EXPECT_GE(s_profState.mSortedRecords[i - 1].mCycles, s_profState.mSortedRecords[i].mCycles);
    const double t0 = c.mTraceDuration * 0.25, t1 = c.mTraceDuration * 0.5;
    const struct {
        double mAnchor, mEnd;
        uint32 mWant;
    } kRanges[] = {{t1, t0, h.FindEvent(cursor, t1) - h.FindEvent(cursor, t0)},
                   {t0, t0, insns - 1 - h.FindEvent(cursor, t0)}};
    for (const auto& r : kRanges) {
        c.mbSelectionValid = true;
        c.mSelectionAnchor = r.mAnchor;
        c.mSelectionEnd = r.mEnd;
        qv_traceviewer_panels::UpdateProfileInputs(c);
        ASSERT_TRUE(s_profState.mbHasData);
        EXPECT_EQ(s_profState.mpMergedFrame->mTotalInsns, r.mWant) << r.mAnchor << " " << r.mEnd;
    }
    // Clearing the selection profiles the whole trace again.
    c.mbSelectionValid = false;
    qv_traceviewer_panels::UpdateProfileInputs(c);
    EXPECT_EQ(s_profState.mpMergedFrame->mTotalInsns, insns - 1);

    Record(pane, 2);
    EXPECT_STREQ(QVUITraceViewerGetTitleSuffix(pane), "Captured Trace 2");
    // A new trace drops the profile until it is built for it.
    EXPECT_FALSE(s_profState.mbHasData);
}

// The tape editor's view as the tape row's menu reaches it.
struct FakeTapeEditorView final : IQVUITapeEditorView {
    void GoToSample(uint32 sample, float pixelsPerSample) override {
        ++mCalls;
        mSample = sample;
        mPixelsPerSample = pixelsPerSample;
    }
    int mCalls = 0;
    uint32 mSample = 0;
    float mPixelsPerSample = 0;
};

// The tape editor's window: counts its frames and closes, as a window not built yet does.
int g_tapeEditorFrames = 0;
void FakeTapeEditorWindow(QVSimulator*, QVUIState& state) {
    ++g_tapeEditorFrames;
    state.showTapeEditor = false;
}
constexpr int kTapeEditorWindowOrder = 28;

ImGuiWindow* ChildWindow(const char* name) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (strstr(w->Name, name))
            return w;
    return nullptr;
}

// A right click on a tape row opens its menu, whose item opens the tape editor at the tape
// position under the click; a right drag, or a click on another row, opens nothing.
TEST_F(TraceViewerPaneTest, TheTapeRowsMenuOpensTheTapeEditorAtTheClickedSample) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    ImGuiItemFinder finder;
    QVImGuiDebuggerPane* pane = OpenPane();
    QVImGuiTraceViewerContext& c = *QVUITraceViewerGetContext(pane);
    constexpr double kRate = 44100;
    kqrefptr<QVTraceCollection> collection(new QVTraceCollection);
    kqrefptr<QVTraceChannelTape> tape(new QVTraceChannelTape(0, 1e-6, L"FSK", false, kRate));
    tape->AddEvent(100000, QVTraceChannelTape::kEventType_Play, 5000);  // from 0.1 s at sample 5000
    tape->TruncateLastEvent(900000);
    collection->AddGroup(L"Tape", kQVTraceGroupType_Tape)->AddChannel(tape.get());
    collection->AddGroup(L"SIO", kQVTraceGroupType_Normal)->AddSimpleChannel(0, 1e-6, L"Bus")->AddRawTickEvent(
        0, 900000, L"Send", 0xFF);
    c.Install(collection.get(), QVCPUTimestampDecoder{});
    FakeTapeEditorView view;
    QVUISetTapeEditorView(&view);
    QVUISetWindowRenderer(kTapeEditorWindowOrder, FakeTapeEditorWindow);
    g_tapeEditorFrames = 0;
    g_tapeEditorRequest = QVUITapeEditorRequest();
    ui.Frame(state);
    ui.Frame(state);
    ImGuiWindow* events = ChildWindow("/##TVEvents_");
    ASSERT_TRUE(events);
    ImGuiIO& io = ImGui::GetIO();
    const float header = ImGui::GetTextLineHeightWithSpacing() + 2;
    const float tapeY = events->Pos.y + header + 11, busY = tapeY + header + 22;
    auto menuOpen = [] { return ImGui::IsPopupOpen("##TapeContextMenu", ImGuiPopupFlags_AnyPopupId); };
    // A right press at from, released at to.
    auto rightClick = [&](ImVec2 from, ImVec2 to) {
        io.MousePos = from;
        ui.Frame(state);
        io.MouseDown[1] = true;
        ui.Frame(state);
        io.MousePos = to;
        ui.Frame(state);
        io.MouseDown[1] = false;
        ui.Frame(state);
    };
    const float x = events->Pos.x + 300;
    rightClick(ImVec2(x, busY), ImVec2(x, busY));
    EXPECT_FALSE(menuOpen()) << "a bar row";
    rightClick(ImVec2(x, tapeY), ImVec2(x + 3, tapeY));
    EXPECT_FALSE(menuOpen()) << "a drag of 3 pixels";
    const double viewStart = c.mViewStart;
    rightClick(ImVec2(x, tapeY), ImVec2(x + 2, tapeY + 2));
    ASSERT_TRUE(menuOpen());
    EXPECT_FALSE(g_tapeEditorRequest.mbOpen);
    EXPECT_EQ(g_tapeEditorFrames, 0);

    ui.Frame(state);
    ImVec2 item;
    ASSERT_TRUE(finder.Centre("Go To Tape Editor...", item));
    io.MousePos = item;
    ui.Frame(state);
    io.MouseDown[0] = true;
    ui.Frame(state);
    io.MouseDown[0] = false;
    ui.Frame(state);
    // Released at x + 2: that time, 0.2 s and a bit into the span.
    const double t = viewStart + (x + 2 - events->Pos.x) * c.mSecondsPerPixel;
    EXPECT_EQ(g_tapeEditorFrames, 1);
    EXPECT_EQ(view.mCalls, 1);
    EXPECT_EQ(view.mSample, 5000u + (uint32)((t - 0.1) * kRate + 0.5));
    EXPECT_NEAR(view.mPixelsPerSample, 1.0 / (kRate * 0.001), 1e-6);
    EXPECT_FALSE(g_tapeEditorRequest.mbOpen);
    EXPECT_FALSE(g_tapeEditorRequest.mbGoTo);

    // Without a view the position waits for one.
    QVUISetTapeEditorView(nullptr);
    g_tapeEditorRequest.mbGoTo = true;
    ui.Frame(state);
    EXPECT_TRUE(g_tapeEditorRequest.mbGoTo);
    QVUISetTapeEditorView(&view);
    ui.Frame(state);
    EXPECT_EQ(view.mCalls, 2);
    QVUISetTapeEditorView(nullptr);
}

// The timeline's child holds the ruler, the rows and the scroll bar of a trace longer than the
// view without scrolling itself: the scroll bar is inside its bottom edge.
TEST_F(TraceViewerPaneTest, TheScrollBarFitsInTheTimeline) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVImGuiDebuggerPane* pane = OpenPane();
    QVImGuiTraceViewerContext& c = *QVUITraceViewerGetContext(pane);
    kqrefptr<QVTraceCollection> collection(new QVTraceCollection);
    collection->AddGroup(L"SIO", kQVTraceGroupType_Normal)->AddSimpleChannel(0, 1e-6, L"Bus")->AddRawTickEvent(
        0, 3000000, L"Send", 0xFF);  // 3 s: longer than the view at 1 ms a pixel
    c.Install(collection.get(), QVCPUTimestampDecoder{});
    ui.Frame(state);
    ui.Frame(state);
    ImGuiWindow* timeline = ChildWindow("/##TVTimeline_");
    ImGuiWindow* events = ChildWindow("/##TVEvents_");
    ASSERT_TRUE(timeline && events);
    EXPECT_EQ(timeline->ScrollMax.y, 0.0f);
    // The track (its colour) lies whole between the event area and the child's bottom edge.
    ImDrawList* draw = timeline->DrawList;
    float top = FLT_MAX, bottom = -FLT_MAX;
    for (const ImDrawVert& v : draw->VtxBuffer)
        if (v.col == IM_COL32(30, 30, 30, 255)) {
            top = std::min(top, v.pos.y);
            bottom = std::max(bottom, v.pos.y);
        }
    EXPECT_GT(top, events->Pos.y + events->Size.y);
    EXPECT_LE(bottom, timeline->InnerClipRect.Max.y);
    EXPECT_NEAR(bottom - top, 12, 1);
}

// A native trace of the running machine times each frame's posting to the display: its capture
// shows a "Display Post" row with a "Post <frame>" event a frame.
TEST_F(TraceViewerPaneTest, ANativeTraceShowsTheFramePostings) {
    QVSimulator& sim = mMachine->Sim();
    sim.StartNativeTracing(QVNativeTraceSettings{});
    ASSERT_TRUE(mMachine->RunFrames(5));
    kqrefptr<QVTraceCollection> collection(sim.GetTraceCollection());
    sim.StopTracing();
    ASSERT_TRUE(collection);
    QVImGuiTraceViewerContext c;
    c.Install(collection.get(), QVCPUTimestampDecoder{});
    const QVImGuiTraceViewerContext::ChannelView* post = nullptr;
    for (const auto& g : c.mGroupViews)
        for (const auto& ch : g.mChannels)
            if (ch.mName == L"Display Post" && g.mName == L"CPU main thread")
                post = &ch;
    ASSERT_TRUE(post);
    IQVTraceChannel& channel = *post->mpChannel;
    EXPECT_GE(channel.GetEventCount(), 4u);
    channel.StartIteration(0, channel.GetDuration() + 1, 0);
    QVTraceEvent ev;
    ASSERT_TRUE(channel.GetNextEvent(ev));
    ASSERT_TRUE(ev.mpLabel);
    EXPECT_EQ(std::wstring(ev.mpLabel).rfind(L"Post ", 0), 0u) << KQTextWToU8(ev.mpLabel, -1).c_str();
    EXPECT_LE(ev.mStart, ev.mEnd);
    EXPECT_FALSE(c.mpCPUHistoryChannel);
}

TEST_F(TraceViewerPaneTest, TheTraceLimitEventStopsAtTheNextFrame) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVImGuiDebuggerPane* pane = OpenPane();
    QVImGuiTraceViewerContext& c = *QVUITraceViewerGetContext(pane);
    QVUITraceViewerStartStopTracing(pane);
    ASSERT_TRUE(mMachine->RunFrames(3));
    mMachine->Sim().GetEventManager()->NotifyEvent(kQVSimEvent_TracingLimitReached);
    // The event only raises the request.
    EXPECT_TRUE(c.mbTracing);
    EXPECT_FALSE(c.mpCollection);
    ui.Frame(state);
    EXPECT_FALSE(c.mbTracing);
    EXPECT_TRUE(c.mpCollection);
    EXPECT_FALSE(mMachine->Sim().IsRunning());
    EXPECT_STREQ(QVUITraceViewerGetTitleSuffix(pane), "Captured Trace 1");
}

TEST_F(TraceViewerPaneTest, SaveAndLoadRoundTripAtTheNextFrameAndABadFileKeepsTheTrace) {
    QVTestTempDir dir("traceviewer");
    ASSERT_TRUE(dir.ok());
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVImGuiDebuggerPane* pane = OpenPane();
    QVImGuiTraceViewerContext& c = *QVUITraceViewerGetContext(pane);
    Record(pane, 4);
    ASSERT_TRUE(c.mpCollection);
    std::vector<std::wstring> groups;
    for (const auto& g : c.mGroupViews)
        groups.emplace_back(g.mName.c_str());
    ASSERT_FALSE(groups.empty());
    const uint32 insns = c.mpCPUHistoryChannel->GetEventCount();
    const double duration = c.mTraceDuration;

    const std::string path = dir / "capture.qv2trace";
    QVUITraceViewerQueueFileOp(QVTraceViewerFileOp::Save, path.c_str());
    EXPECT_FALSE(std::ifstream(path).good());  // not before the frame
    ui.Frame(state);
    // The root member is there once, beside the history's bulk members.
    std::string names;
    ASSERT_EQ(QVTestRunCommand("unzip -Z1 " + path + " 2>&1", &names), 0) << names;
    size_t count = 0;
    for (size_t pos = 0; (pos = names.find("trace.json\n", pos)) != std::string::npos; ++pos)
        count += pos == 0 || names[pos - 1] == '\n';
    EXPECT_EQ(count, 1u) << names;
    EXPECT_NE(names.find('\n'), names.size() - 1) << names;

    // Loading replaces the shown trace with the file's at the next frame.
    const kqrefptr<QVTraceCollection> before = c.mpCollection;
    QVUITraceViewerQueueFileOp(QVTraceViewerFileOp::Load, path.c_str());
    ui.Frame(state);
    ASSERT_TRUE(c.mpCollection);
    EXPECT_NE(c.mpCollection.get(), before.get());
    std::vector<std::wstring> loaded;
    for (const auto& g : c.mGroupViews)
        loaded.emplace_back(g.mName.c_str());
    EXPECT_EQ(loaded, groups);
    ASSERT_TRUE(c.mpCPUHistoryChannel);
    // The loader rebuilds the history from the records after the first one.
    EXPECT_NEAR((double)c.mpCPUHistoryChannel->GetEventCount(), (double)insns, 1.0);
    EXPECT_NEAR(c.mTraceDuration, duration, 1e-6);
    EXPECT_EQ(QVUITraceViewerGetTitleSuffix(pane), path);

    // A file that is no trace, and an archive without the root member (a name differing in
    // case only): an error line, and the shown trace stays.
    const kqrefptr<QVTraceCollection> shown = c.mpCollection;
    const std::string junk = dir / "junk.qv2trace";
    std::ofstream(junk) << "not a zip";
    const std::string other = dir / "other.qv2trace";
    ASSERT_EQ(QVTestRunCommand("cd " + (dir / ".") + " && echo {} > TRACE.JSON && zip -q " + other + " TRACE.JSON"), 0);
    const struct {
        std::string mPath;
        const char* mWant;
    } kBad[] = {{junk, "[TraceViewer] ERROR: Load failed: "},
                {other, "[TraceViewer] ERROR: Load failed: The file holds no trace.\n"},
                {dir / "missing.qv2trace", "[TraceViewer] ERROR: Load failed: "}};
    for (const auto& b : kBad) {
        testing::internal::CaptureStderr();
        QVUITraceViewerQueueFileOp(QVTraceViewerFileOp::Load, b.mPath.c_str());
        ui.Frame(state);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(b.mWant), std::string::npos) << b.mPath << ": " << err;
        EXPECT_EQ(c.mpCollection.get(), shown.get()) << b.mPath;
    }

    // A monitor trace is imported at the next frame; a missing one reports and keeps the trace.
    const std::string log = dir / "monitor.txt";
    std::ofstream(log) << " 10  20 A=01 X=11 Y=22 S=F0 P=N-*-D-ZC PC=2000: A9 01   \n"
                          " 10  22 A=01 X=11 Y=22 S=F0 P=N-*-D-ZC PC=2002: EA      \n"
                          " 10  24 A=01 X=11 Y=22 S=F0 P=N-*-D-ZC PC=2003: EA      \n";
    testing::internal::CaptureStderr();
    QVUITraceViewerQueueFileOp(QVTraceViewerFileOp::Import, (dir / "absent.txt").c_str());
    ui.Frame(state);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[TraceViewer] ERROR: Import failed: "), std::string::npos);
    EXPECT_EQ(c.mpCollection.get(), shown.get());
    QVUITraceViewerQueueFileOp(QVTraceViewerFileOp::Import, log.c_str());
    ui.Frame(state);
    EXPECT_NE(c.mpCollection.get(), shown.get());
    ASSERT_TRUE(c.mpCPUHistoryChannel);
    // The importer's history holds the lines that have a next one to end them.
    EXPECT_EQ(c.mpCPUHistoryChannel->GetEventCount(), 2u);
    EXPECT_EQ(QVUITraceViewerGetTitleSuffix(pane), log);
}

// A hand-made history: a call and its return, the same call again, a DLI and a VBI taken inside
// it, then calls nested past the depth limit.
TEST_F(TraceViewerPaneTest, TheExportRebuildsCallsThreadsAndStackFrames) {
    kqrefptr<QVTraceCollection> collection(new QVTraceCollection);
    auto* history = new QVTraceChannelCPUHistory(0, 1e-6, L"History", QVDebugDisasmMode::k6502, 1, nullptr, false);
    history->SetTimestampDecoder(QVCPUTimestampDecoder{0, 0, 29868});
    collection->AddGroup(L"CPU History", kQVTraceGroupType_CPUHistory)->AddChannel(history);
    uint32 cycle = 100;
    auto add = [&](uint16 pc, uint8 s, uint8 opcode, uint8 flags = 0, uint32 at = 0) {
        QVCPUHistoryEntry e{};
        e.mCycle = e.mUnhaltedCycle = at ? at : cycle;
        cycle = e.mCycle + 6;
        e.mPC = pc;
        e.mS = s;
        e.mOpcode[0] = opcode;
        e.mFlags = flags;
        history->AddEvent(e.mCycle, e);
    };
    add(0x2000, 0xFF, 0x20);  // JSR $3000
    add(0x3000, 0xFD, 0x60);  // RTS
    add(0x2003, 0xFF, 0x20);  // JSR $3000 again
    add(0x3000, 0xFD, 0xEA);
    add(0x4000, 0xFA, 0x40, QVCPUHistoryEntry::kFlagNMI, 28271);  // DLI, RTI
    add(0x3001, 0xFD, 0xEA);
    add(0x5000, 0xFA, 0x40, QVCPUHistoryEntry::kFlagNMI, 29868 + 28272);  // VBI of the next frame, RTI
    add(0x3001, 0xFD, 0x60);  // RTS
    add(0x2006, 0xFF, 0xEA);
    for (int depth = 0; depth < 34; ++depth) {  // JSR $6000 + depth, 34 deep
        add((uint16)(0x6000 + depth), (uint8)(0xFF - 2 * depth), 0x20);
    }
    add(0x7000, (uint8)(0xFF - 2 * 34), 0xEA);
    history->EndEvents();

    QVImGuiTraceViewerContext c;
    c.Install(collection.get(), QVCPUTimestampDecoder{});
    QVTestTempDir dir("chromecalls");
    ASSERT_TRUE(dir.ok());
    const std::string json = dir / "calls.json";
    ASSERT_TRUE(QVTraceViewerExportChromeTrace(c, KQTextU8ToW(KQStringSpanA(json.c_str(), json.size())).c_str()));
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/chrometrace_check.py " +
                                   json + " 2>&1",
                               &out),
              0)
        << out;
    std::ifstream in(json);
    if (getenv("QV_DUMP_CALLS"))
        QVTestRunCommand("cat " + json + " >&2");
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"pid\":1,") != std::string::npos && line.find("\"ph\":\"M\"") == std::string::npos) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            calls.push_back(line);
        }
    }
    const std::vector<std::string> want = {
        // Before the first call.
        ",{\"pid\":1,\"tid\": 0,\"ph\":\"B\",\"name\":\"preroll\",\"ts\":0}",
        ",{\"pid\":1,\"tid\": 0,\"ph\":\"E\",\"name\":\"preroll\",\"ts\":106.00}",
        ",{\"pid\":1,\"tid\":0,\"ph\":\"B\",\"name\":\"3000\",\"sf\":1,\"ts\": 106.00}",
        ",{\"pid\":1,\"tid\": 0,\"ph\":\"E\",\"ts\":112.00}",
        // The same call from the same caller: the same node.
        ",{\"pid\":1,\"tid\":0,\"ph\":\"B\",\"name\":\"3000\",\"sf\":1,\"ts\": 118.00}",
        // Frame cycle 28,271: a DLI, under the call. Its return closes the frame of the slot it
        // returns to as well, which opens again at the return address.
        ",{\"pid\":1,\"tid\":4,\"ph\":\"B\",\"name\":\"4000\",\"sf\":2,\"ts\": 28271.00}",
        ",{\"pid\":1,\"tid\": 4,\"ph\":\"E\",\"ts\":28277.00}",
        ",{\"pid\":1,\"tid\": 0,\"ph\":\"E\",\"ts\":28277.00}",
        ",{\"pid\":1,\"tid\":0,\"ph\":\"B\",\"name\":\"3001\",\"sf\":3,\"ts\": 28277.00}",
        // Frame cycle 28,272: a VBI.
        ",{\"pid\":1,\"tid\":3,\"ph\":\"B\",\"name\":\"5000\",\"sf\":4,\"ts\": 58140.00}",
        ",{\"pid\":1,\"tid\": 3,\"ph\":\"E\",\"ts\":58146.00}",
        ",{\"pid\":1,\"tid\": 0,\"ph\":\"E\",\"ts\":58146.00}",
        ",{\"pid\":1,\"tid\":0,\"ph\":\"B\",\"name\":\"3001\",\"sf\":3,\"ts\": 58146.00}",
        ",{\"pid\":1,\"tid\": 0,\"ph\":\"E\",\"ts\":58152.00}",
    };
    ASSERT_GE(calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(calls[i], want[i]) << i;
    // 34 nested calls open 32 frames, none closed.
    EXPECT_EQ(calls.size(), want.size() + 32);
    for (size_t i = want.size(); i < calls.size(); ++i)
        EXPECT_NE(calls[i].find("\"ph\":\"B\""), std::string::npos) << calls[i];
    const std::string text = FileText(json);
    EXPECT_EQ(text.find("\"pid\":0,"), std::string::npos);
    // No frame channel: no pid 0 lines. The nodes name their parents.
    EXPECT_NE(text.find("\"2\":{\"category\":\"pc\",\"name\":\"4000\",\"parent\":1},"), std::string::npos);
    EXPECT_NE(text.find("\"4\":{\"category\":\"pc\",\"name\":\"5000\",\"parent\":3},"), std::string::npos);
    EXPECT_NE(text.find("\"36\":{\"category\":\"pc\",\"name\":\"6020\",\"parent\":35}\r\n}"), std::string::npos);
}

}  // namespace
