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
#include <trace/cputracer.h>
#include <trace/tracecollection.h>
#include <trace/tracefactory.h>
#include <trace/tracelogger.h>
#include <trace/videotrace.h>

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

}  // namespace simulatortracing_test
