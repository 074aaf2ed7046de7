// Tracing a whole machine: the program's trace recorder registered, the built-in OS booting with
// the serial bus, the disk drives and the cassette deck of the real services. Starting a trace
// gives every traced component its rows in a fixed order, a short run fills them, and stopping
// takes the trace away again while the collection lives on with whoever holds it.
#include <support/osmachine.h>

#include <chips/audio/pokey.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>
#include <sio/cassette/cassette.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/siomanager.h>
#include <trace/cpuhistorychannel.h>
#include <trace/cputracer.h>
#include <trace/savedtrace.h>
#include <trace/tracecollection.h>
#include <trace/tracefactory.h>
#include <trace/tracelogger.h>
#include <trace/videotrace.h>

#include "savedtracetesthelpers.h"
#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace simulatortracing_test {

class TracedMachineFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVCassette* CreateCassette() override { return QVCreateCassetteEmulator(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

kqfunction<void(const char*, uint64)> g_consoleLogger;
void ConsoleHook(kqfunction<void(const char*, uint64)> logger) { g_consoleLogger = std::move(logger); }

struct TracingMachine : ::testing::Test {
    void SetUp() override {
        QVInstallTraceServiceFactory(ConsoleHook, nullptr);
        mpMachine = QVTestMakeBuiltInOSMachine(mServices);
        ASSERT_TRUE(mpMachine);
    }
    void TearDown() override {
        mpMachine.reset();
        QVSetSimulatorTraceFactory(nullptr);
        QVSetTraceConsoleHook(nullptr);
        g_consoleLogger = nullptr;
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }

    std::vector<std::wstring> GroupNames() {
        std::vector<std::wstring> names;
        QVTraceCollection* c = Sim().GetTraceCollection();
        for (size_t i = 0; c && i < c->GetGroupCount(); ++i)
            names.emplace_back(c->GetGroup(i)->GetName());
        return names;
    }

    QVTraceGroup* Group(const wchar_t* name) {
        QVTraceCollection* c = Sim().GetTraceCollection();
        for (size_t i = 0; c && i < c->GetGroupCount(); ++i) {
            if (std::wstring(c->GetGroup(i)->GetName()) == name)
                return c->GetGroup(i);
        }
        return nullptr;
    }

    size_t Events(const wchar_t* group, size_t channel) {
        QVTraceGroup* g = Group(group);
        return g && channel < g->GetChannelCount() ? g->GetChannel(channel)->GetEventCount() : 0;
    }

    TracedMachineFactory mServices;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
};

std::vector<std::wstring> ExpectedGroups(bool history, bool video) {
    std::vector<std::wstring> names{L"CPU"};
    if (history)
        names.emplace_back(L"CPU History");
    if (video)
        names.emplace_back(L"Video");
    for (const wchar_t* name : {L"Log", L"POKEY", L"PIA", L"Frames", L"ANTIC"})
        names.emplace_back(name);
    for (int unit = 1; unit <= 15; ++unit)
        names.emplace_back(L"Disk " + std::to_wstring(unit));
    names.emplace_back(L"Tape");
    names.emplace_back(L"SIO Bus");
    return names;
}

TEST_F(TracingMachine, StartingCreatesTheGroupsInOrder) {
    QVSimulator& sim = Sim();
    EXPECT_FALSE(sim.GetTracingEnabled());
    EXPECT_EQ(sim.GetTraceCollection(), nullptr);

    QVTraceSettings settings;
    settings.mbTraceCPUHistory = true;
    settings.mbTraceVideo = true;
    settings.mVideoFrameHeight = 64;
    settings.mbAutoLimitTraceMemory = true;
    sim.StartTracing(settings);
    ASSERT_TRUE(sim.GetTracingEnabled());
    EXPECT_EQ(GroupNames(), ExpectedGroups(true, true));
    EXPECT_EQ(sim.GetTraceSizeLimit(), (uint64)1 << 32);
    EXPECT_EQ(Group(L"Video")->GetType(), 2u);
    EXPECT_EQ(Group(L"CPU History")->GetType(), 3u);

    // Without video and history, and with no limit.
    sim.StartTracing(QVTraceSettings{});
    EXPECT_EQ(GroupNames(), ExpectedGroups(false, false));
    EXPECT_EQ(sim.GetTraceSizeLimit(), ~(uint64)0);
}

TEST_F(TracingMachine, ARunFillsTheChannelsAndStoppingDetachesThem) {
    QVSimulator& sim = Sim();
    ASSERT_TRUE(mpMachine->RunFrames(2));

    QVTraceSettings settings;
    settings.mbTraceCPUHistory = true;
    settings.mbTraceVideo = true;
    settings.mVideoFrameDivisor = 2;
    settings.mVideoFrameHeight = 100;
    sim.StartTracing(settings);
    kqrefptr<QVTraceCollection> collection(sim.GetTraceCollection());
    ASSERT_TRUE(collection);

    // The OS probes the disk drive: bus traffic, POKEY's serial interrupts, the PIA's control
    // lines. A console line goes to the log.
    ASSERT_TRUE((bool)g_consoleLogger);
    g_consoleLogger("Traced line\n", 1234);
    ASSERT_TRUE(mpMachine->RunFrames(120));

    EXPECT_GT(Events(L"CPU", 1), 0u);  // "Main"
    EXPECT_GT(Events(L"CPU", 5), 0u);  // "VBI"
    EXPECT_GE(Events(L"Frames", 0), 119u);
    EXPECT_GT(Events(L"ANTIC", 0), 0u);
    EXPECT_GT(Events(L"SIO Bus", 0), 0u);  // command frames
    EXPECT_GE(Events(L"SIO Bus", 1), 5u);  // their bytes
    EXPECT_GT(Events(L"POKEY", 0), 0u);    // serial output interrupts
    EXPECT_GT(Events(L"PIA", 1), 0u);      // CRB: the command line
    ASSERT_EQ(Events(L"Log", 0), 1u);
    EXPECT_EQ(QVTestReadEvents(*Group(L"Log")->GetChannel(0)).at(0).mLabel, L"Traced line");

    // One picture in two frames, 100 lines high, timed from the start of the trace.
    auto* video = static_cast<QVTraceChannelVideo*>(Group(L"Video")->GetChannel(0));
    EXPECT_GE(video->GetEventCount(), 59u);
    EXPECT_LE(video->GetEventCount(), 60u);
    uint32 w = 0, h = 0;
    video->GetFrameSizeByIndex(0, w, h);
    EXPECT_EQ(h, 100u);
    EXPECT_GT(w, 100u);
    EXPECT_GT(video->GetTimeForFrame(0), 0.0);
    EXPECT_LT(video->GetDuration(), 120 * 0.0168);

    // The CPU channels count ticks of the trace's start on the machine clock.
    auto* main = static_cast<QVTraceChannelSimple*>(Group(L"CPU")->GetChannel(1));
    EXPECT_DOUBLE_EQ(main->GetSecondsPerTick(), 2.0 / 3579545.0);

    sim.StopTracing();
    EXPECT_FALSE(sim.GetTracingEnabled());
    EXPECT_EQ(sim.GetTraceCollection(), nullptr);
    EXPECT_FALSE((bool)g_consoleLogger);
    // The history of about 120 frames, packed but for its last chunk when the CPU tracer shut down.
    IQVTraceChannel* history = collection->GetGroup(1)->GetChannel(0);
    EXPECT_GT(history->GetEventCount(), 120u * 1000u);
    EXPECT_GT(history->GetTraceSize(), 0u);

    // Nothing records any more; the collection lives on with the reference taken above.
    std::vector<size_t> counts;
    for (size_t i = 0; i < collection->GetGroupCount(); ++i) {
        QVTraceGroup* g = collection->GetGroup(i);
        for (size_t j = 0; j < g->GetChannelCount(); ++j)
            counts.push_back(g->GetChannel(j)->GetEventCount());
    }
    ASSERT_TRUE(mpMachine->RunFrames(60));
    size_t k = 0;
    for (size_t i = 0; i < collection->GetGroupCount(); ++i) {
        QVTraceGroup* g = collection->GetGroup(i);
        for (size_t j = 0; j < g->GetChannelCount(); ++j, ++k)
            EXPECT_EQ(g->GetChannel(j)->GetEventCount(), counts[k]) << i << "/" << j;
    }
}

TEST_F(TracingMachine, ASecondStartReplacesTheFirst) {
    QVSimulator& sim = Sim();
    QVTraceSettings settings;
    settings.mbTraceVideo = true;
    sim.StartTracing(settings);
    kqrefptr<QVTraceCollection> first(sim.GetTraceCollection());
    ASSERT_TRUE(mpMachine->RunFrames(5));
    const size_t firstFrames = first->GetGroup(1)->GetChannel(0)->GetEventCount();  // "Video"

    sim.StartTracing(settings);
    QVTraceCollection* second = sim.GetTraceCollection();
    ASSERT_NE(second, first.get());
    ASSERT_TRUE(mpMachine->RunFrames(5));
    EXPECT_EQ(first->GetGroup(1)->GetChannel(0)->GetEventCount(), firstFrames);
    EXPECT_GE(firstFrames, 4u);
    EXPECT_EQ(std::wstring(second->GetGroup(1)->GetName()), L"Video");
    EXPECT_GE(second->GetGroup(1)->GetChannel(0)->GetEventCount(), 4u);
    sim.StopTracing();
}

TEST_F(TracingMachine, NativeTraceAndTheGlobalProfiler) {
    QVSimulator& sim = Sim();
    sim.StartTracing(QVTraceSettings{});
    sim.StartNativeTracing(QVNativeTraceSettings{});
    // Without the flag, the limit of the trace before stays.
    EXPECT_EQ(sim.GetTraceSizeLimit(), ~(uint64)0);
    ASSERT_TRUE(sim.GetTracingEnabled());
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"Frames", L"CPU main thread"}));
    ASSERT_NE(g_pQVProfiler, nullptr);

    sim.StartNativeTracing(QVNativeTraceSettings{true});
    EXPECT_EQ(sim.GetTraceSizeLimit(), (uint64)1 << 32);
    sim.StopTracing();
    EXPECT_EQ(g_pQVProfiler, nullptr);
}

// Every event of a channel in ticks of the trace, with its colour (the top byte is not saved) and
// label.
std::vector<std::string> TickEvents(IQVTraceChannel& channel) {
    std::vector<std::string> out;
    for (const QVTestTraceEvent& e : QVTestReadEvents(channel, -1e10, 1e10)) {
        char b[96];
        snprintf(b, sizeof b, "%lld %lld %06X ", (long long)(e.mStart * 1789772.5 + 0.5),
                 (long long)(e.mEnd * 1789772.5 + 0.5), e.mEventColor & 0xFFFFFF);
        out.push_back(b + std::string(e.mLabel.begin(), e.mLabel.end()));
    }
    return out;
}

std::vector<QVCPUHistoryEntry> HistoryOf(QVTraceChannelCPUHistory& h) {
    std::vector<QVCPUHistoryEntry> out;
    const QVTraceChannelCPUHistoryCursor cur = h.StartHistoryIteration(0, 0);
    for (uint32 at = 0; at < h.GetEventCount(); at += 256) {
        const QVCPUHistoryEntry* e[256];
        const uint32 got = h.ReadHistoryEvents(cur, e, at, std::min<uint32>(256, h.GetEventCount() - at));
        for (uint32 i = 0; i < got; ++i)
            out.push_back(*e[i]);
    }
    return out;
}

// A trace of the booting machine (the OS probing the disk, a log line, pictures) saved as a file
// and loaded back: the frames, every event group, the pictures and every history entry but the
// last come back, the history in two row groups.
TEST_F(TracingMachine, ASavedTraceLoadsBackAsRecorded) {
    QVSimulator& sim = Sim();
    ASSERT_TRUE(mpMachine->RunFrames(2));
    QVTraceSettings settings;
    settings.mbTraceCPUHistory = true;
    settings.mbTraceVideo = true;
    settings.mVideoFrameDivisor = 2;
    settings.mVideoFrameHeight = 48;
    sim.StartTracing(settings);
    kqrefptr<QVTraceCollection> recorded(sim.GetTraceCollection());
    ASSERT_TRUE(recorded);
    g_consoleLogger("Saved line\n", sim.GetScheduler().GetTick64() + 1000);
    auto* history = static_cast<QVTraceChannelCPUHistory*>(
        QVTestFindGroup(*recorded, L"CPU History")->GetChannel(0)->AsInterface(QVTraceChannelCPUHistory::kInterfaceID));
    ASSERT_NE(history, nullptr);
    for (int i = 0; i < 1000 && history->GetEventCount() <= 524288; ++i)
        ASSERT_TRUE(mpMachine->RunFrames(10));
    sim.StopTracing();
    ASSERT_GT(history->GetEventCount(), 524288u);
    ASSERT_LE(history->GetEventCount(), 2u * 524288u);

    std::vector<std::pair<int, int>> saveProgress, loadProgress;
    KQMemoryBufferStream out;
    {
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
        std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSavedTraceSerializer());
        s->BeginSerialize(*zip);
        kqrefptr<QVSavedTraceRoot> root =
            QVSaveTrace(*recorded, *s, [&](int a, int b) { saveProgress.emplace_back(a, b); });
        s->EndSerialize(*root);
        zip->Finalize();
    }
    EXPECT_EQ(saveProgress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));
    kqrefptr<QVSavedTraceRoot> root = LoadRoot(std::vector<uint8>(out.GetData(), out.GetData() + out.Length()));
    ASSERT_TRUE(root);
    kqrefptr<QVTraceCollection> loaded = QVLoadTrace(*root, [&](int a, int b) { loadProgress.emplace_back(a, b); });
    EXPECT_EQ(loadProgress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));

    // Event groups: everything but the CPU's (rebuilt), the history, the video and the tape.
    size_t compared = 0;
    for (size_t i = 0; i < recorded->GetGroupCount(); ++i) {
        const QVTraceGroup* g = recorded->GetGroup(i);
        const QVTraceGroupType t = g->GetType();
        if (t == kQVTraceGroupType_Video || t == kQVTraceGroupType_CPUHistory || t == kQVTraceGroupType_Tape ||
            std::wstring(g->GetName()) == L"CPU")
            continue;
        SCOPED_TRACE(testing::Message() << "group " << i);
        const QVTraceGroup* l = QVTestFindGroup(*loaded, g->GetName());
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->GetType(), t);
        ASSERT_EQ(l->GetChannelCount(), g->GetChannelCount());
        for (size_t c = 0; c < g->GetChannelCount(); ++c) {
            EXPECT_STREQ(l->GetChannel(c)->GetName(), g->GetChannel(c)->GetName());
            EXPECT_EQ(TickEvents(*l->GetChannel(c)), TickEvents(*g->GetChannel(c))) << c;
            compared += g->GetChannel(c)->GetEventCount();
        }
    }
    EXPECT_GT(compared, 500u);
    EXPECT_EQ(QVTestReadEvents(*QVTestFindGroup(*loaded, L"Log")->GetChannel(0)).at(0).mLabel, L"Saved line");

    auto* video = static_cast<IQVTraceChannelVideo*>(
        QVTestFindGroup(*recorded, L"Video")->GetChannel(0)->AsInterface(kQVTraceChannelIID_Video));
    const QVTraceGroup* lv = loaded->GetGroupByType(kQVTraceGroupType_Video);
    ASSERT_NE(lv, nullptr);
    auto* back = static_cast<IQVTraceChannelVideo*>(lv->GetChannel(0)->AsInterface(kQVTraceChannelIID_Video));
    ASSERT_EQ(back->GetFrameBufferCount(), video->GetFrameBufferCount());
    ASSERT_GE(video->GetFrameBufferCount(), 2u);  // the screen before and after the boot
    ASSERT_GT(video->AsTraceChannel()->GetEventCount(), 20u);
    for (uint32 i = 0; i < video->GetFrameBufferCount(); ++i) {
        const KQPixmap& a = video->GetFrameBufferByIndex(i);
        const KQPixmap& b = back->GetFrameBufferByIndex(i);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        for (uint32 y = 0; y < (uint32)a.height; ++y)
            ASSERT_EQ(memcmp((const uint8*)a.data + a.pitch * y, (const uint8*)b.data + b.pitch * y, (size_t)a.width),
                      0)
                << i << " " << y;
        for (uint32 y = 0; y < (uint32)a.height / 2; ++y) {
            ASSERT_EQ(memcmp((const uint8*)a.data2 + a.pitch2 * y, (const uint8*)b.data2 + b.pitch2 * y,
                             (size_t)a.width / 2),
                      0);
            ASSERT_EQ(memcmp((const uint8*)a.data3 + a.pitch3 * y, (const uint8*)b.data3 + b.pitch3 * y,
                             (size_t)a.width / 2),
                      0);
        }
    }
    ASSERT_EQ(back->AsTraceChannel()->GetEventCount(), video->AsTraceChannel()->GetEventCount());
    for (uint32 i = 0; i < video->AsTraceChannel()->GetEventCount(); ++i) {
        EXPECT_NEAR(back->GetTimeForFrame(i), video->GetTimeForFrame(i), 1.0 / 1789772.5);
        EXPECT_EQ(back->GetFrameBufferIndexForFrame((int)i), video->GetFrameBufferIndexForFrame((int)i));
    }

    // The history: cycles against the trace's start and the first entry's unhalted cycle, the
    // interrupt flags, every field the rows hold.
    const std::vector<QVCPUHistoryEntry> want = HistoryOf(*history);
    const QVTraceGroup* lh = loaded->GetGroupByType(kQVTraceGroupType_CPUHistory);
    ASSERT_NE(lh, nullptr);
    const std::vector<QVCPUHistoryEntry> got = HistoryOf(
        *static_cast<QVTraceChannelCPUHistory*>(lh->GetChannel(0)->AsInterface(QVTraceChannelCPUHistory::kInterfaceID)));
    ASSERT_EQ(got.size(), want.size() - 1);
    const uint32 cycleBase = (uint32)history->GetTickOrigin();
    for (size_t i = 0; i < got.size(); ++i) {
        QVCPUHistoryEntry x = want[i];
        x.mCycle -= cycleBase;
        x.mUnhaltedCycle -= want[0].mUnhaltedCycle;
        x.mFlags &= QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI;
        QVCPUHistoryEntry y = got[i];
        y.mFlags &= QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI;
        ASSERT_EQ(memcmp(&x, &y, sizeof x), 0) << "entry " << i;
    }
    // The CPU group is made again from the history.
    const QVTraceGroup* cpu = QVTestFindGroup(*loaded, L"CPU");
    ASSERT_NE(cpu, nullptr);
    EXPECT_GT(cpu->GetChannel(1)->GetEventCount(), 0u);
}

}  // namespace simulatortracing_test
