// The small producers of trace rows: the trace logger (console lines as instantaneous events),
// the native tracer (the host's own regions and frame batches in host ticks), and the rows of
// POKEY's interrupt, the PIA's registers and the serial bus.
#include <base/timer.h>
#include <core/profilerhooks.h>
#include <core/scheduler.h>
#include <machine/simservices.h>
#include <trace/nativetracer.h>
#include <trace/piatrace.h>
#include <trace/pokeytrace.h>
#include <trace/siotrace.h>
#include <trace/tracecollection.h>
#include <trace/tracelogger.h>

#include <gtest/gtest.h>

#include <string>

namespace tracers_test {

struct Recording {
    Recording(uint64 base = 100, double spt = 0.25) {
        mContext.mpCollection = &mCollection;
        mContext.mBaseTick = base;
        mContext.mSecondsPerTick = spt;
        mContext.mpMemTracker = &mTracker;
    }
    QVTraceGroup* Group(size_t i) const { return mCollection.GetGroup(i); }

    QVTraceCollection mCollection;
    QVTraceMemoryTracker mTracker;
    QVTraceContext mContext;
};

std::wstring Str(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(L"(null)"); }

// ---- Trace logger -------------------------------------------------------------------------

kqfunction<void(const char*, uint64)> g_installedLogger;
int g_installs = 0;

void RecordingHook(kqfunction<void(const char*, uint64)> logger) {
    g_installedLogger = std::move(logger);
    ++g_installs;
}

TEST(TraceLogger, ConsoleLinesBecomeInstantEvents) {
    QVSetTraceConsoleHook(RecordingHook);
    g_installs = 0;
    Recording r(500, 0.5);
    QVTraceLogger* logger = QVCreateTraceLogger(r.mContext);
    ASSERT_EQ(g_installs, 1);
    ASSERT_TRUE((bool)g_installedLogger);

    ASSERT_EQ(r.mCollection.GetGroupCount(), 1u);
    QVTraceGroup* group = r.Group(0);
    EXPECT_EQ(Str(group->GetName()), L"Log");
    EXPECT_EQ(group->GetType(), 5u);
    ASSERT_EQ(group->GetChannelCount(), 1u);
    auto* log = static_cast<QVTraceChannelStringTable*>(group->GetChannel(0));
    EXPECT_EQ(log, logger->GetChannel());
    EXPECT_EQ(Str(log->GetName()), L"Log");
    EXPECT_EQ(log->GetBaseTick(), 500u);
    EXPECT_EQ(log->GetSecondsPerTick(), 0.5);

    g_installedLogger("Boot \xC3\xA9tape\n", 700);  // UTF-8 e-acute, one line feed dropped
    g_installedLogger("two\n\n", 710);               // keeps one of two
    g_installedLogger("", 720);
    logger->Log("direct", 730);

    const struct {
        const wchar_t* mText;
        uint64 mTick;
    } expected[] = {{L"Boot \u00E9tape", 700}, {L"two\n", 710}, {L"", 720}, {L"direct", 730}};
    ASSERT_EQ(log->GetEventCount(), 4u);
    for (uint32 i = 0; i < 4; ++i) {
        const auto& e = log->GetEvent(i);
        EXPECT_EQ(e.mStart, expected[i].mTick);
        EXPECT_EQ(e.mEnd, expected[i].mTick);
        EXPECT_EQ(e.mColor, 0xA0FFC0u);
        EXPECT_EQ(Str(log->GetString(e.mStringIndex)), expected[i].mText) << i;
    }

    // Released: the console gets an empty function; the channel stays with its group.
    logger->Release();
    EXPECT_EQ(g_installs, 2);
    EXPECT_FALSE((bool)g_installedLogger);
    EXPECT_EQ(log->GetEventCount(), 4u);
    QVSetTraceConsoleHook(nullptr);
}

// ---- Native tracer -------------------------------------------------------------------------

const char* NameMessage(uint32 message) { return message == 0x0F ? "WM_PAINT" : nullptr; }

struct NativeFixture : ::testing::Test {
    NativeFixture() {
        QVSetTraceMessageNamer(NameMessage);
        mpTracer = QVCreateNativeTracer(mRec.mContext, QVNativeTraceSettings{});
        mpThread = mRec.Group(1);
    }
    ~NativeFixture() override {
        if (mpTracer)
            mpTracer->Release();
        QVSetTraceMessageNamer(nullptr);
    }
    QVTraceChannelStringTable* Sim() const { return static_cast<QVTraceChannelStringTable*>(mpThread->GetChannel(0)); }
    QVTraceChannelStringTable* Msg() const { return static_cast<QVTraceChannelStringTable*>(mpThread->GetChannel(1)); }
    QVTraceChannelFormatted* Formatted(size_t i) const {
        return static_cast<QVTraceChannelFormatted*>(mpThread->GetChannel(i));
    }

    Recording mRec{KQGetPreciseTick(), 1e-9};
    QVNativeTracer* mpTracer = nullptr;
    QVTraceGroup* mpThread = nullptr;
};

TEST_F(NativeFixture, GroupsChannelsAndTheGlobalProfiler) {
    EXPECT_EQ(g_pQVProfiler, static_cast<IQVProfiler*>(mpTracer));
    ASSERT_EQ(mRec.mCollection.GetGroupCount(), 2u);
    EXPECT_EQ(Str(mRec.Group(0)->GetName()), L"Frames");
    EXPECT_EQ(mRec.Group(0)->GetType(), 1u);
    ASSERT_EQ(mRec.Group(0)->GetChannelCount(), 1u);
    EXPECT_EQ(Str(mRec.Group(0)->GetChannel(0)->GetName()), L"Frames");
    EXPECT_EQ(Str(mpThread->GetName()), L"CPU main thread");
    EXPECT_EQ(mpThread->GetType(), 0u);
    const wchar_t* names[] = {L"Sim", L"Native Msg", L"Window Msg", L"Display Post", L"Display Present"};
    ASSERT_EQ(mpThread->GetChannelCount(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Str(mpThread->GetChannel(i)->GetName()), names[i]);
    EXPECT_EQ(Str(Sim()->GetString(0)), L"Sim");
    EXPECT_EQ(Str(Msg()->GetString(0)), L"Msg");

    mpTracer->Release();
    mpTracer = nullptr;
    EXPECT_EQ(g_pQVProfiler, nullptr);
}

TEST_F(NativeFixture, RegionsInHostTicks) {
    const uint64 before = KQGetPreciseTick();
    g_pQVProfiler->BeginRegion(kQVProfileRegion_Simulation);
    g_pQVProfiler->EndRegion(kQVProfileRegion_NativeMessage);  // not current: nothing, 2 stays open
    g_pQVProfiler->EndRegion(kQVProfileRegion_Simulation);
    g_pQVProfiler->EndRegion(kQVProfileRegion_Simulation);  // closed already: nothing
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_NativeMessage, 77);
    g_pQVProfiler->EndRegion(kQVProfileRegion_NativeMessage);
    const uint64 after = KQGetPreciseTick();

    ASSERT_EQ(Sim()->GetEventCount(), 1u);
    ASSERT_EQ(Msg()->GetEventCount(), 1u);
    const auto& sim = Sim()->GetEvent(0);
    const auto& msg = Msg()->GetEvent(0);
    EXPECT_EQ(sim.mColor, 0xAAFF66u);
    EXPECT_EQ(msg.mColor, 0xE02000u);
    EXPECT_EQ(sim.mStringIndex, 0u);
    EXPECT_EQ(msg.mStringIndex, 0u);
    EXPECT_LE(before, sim.mStart);
    EXPECT_LE(sim.mStart, sim.mEnd);
    EXPECT_LE(sim.mEnd, msg.mStart);
    EXPECT_LE(msg.mEnd, after);
}

TEST_F(NativeFixture, WindowMessagesAndDisplayRegions) {
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_WindowMessage, 0);
    g_pQVProfiler->EndRegion(kQVProfileRegion_WindowMessage);  // number 0: nothing
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_WindowMessage, 0x0F);
    g_pQVProfiler->EndRegion(kQVProfileRegion_WindowMessage);
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_WindowMessage, 0x1234);
    g_pQVProfiler->EndRegion(kQVProfileRegion_WindowMessage);
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_DisplayPost, 41);
    g_pQVProfiler->EndRegion(kQVProfileRegion_DisplayPost);
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_DisplayPresent, 42);
    g_pQVProfiler->EndRegion(kQVProfileRegion_DisplayPresent);
    g_pQVProfiler->BeginRegionWithArg((QVProfileRegion)6, 1);  // ignored kinds
    g_pQVProfiler->EndRegion((QVProfileRegion)6);

    QVTraceChannelFormatted* window = Formatted(2);
    ASSERT_EQ(window->GetEventCount(), 2u);
    EXPECT_EQ(Str(window->GetEventLabel(0).c_str()), L"WM_PAINT");
    EXPECT_EQ(Str(window->GetEventLabel(1).c_str()), L"0x1234");
    EXPECT_EQ(window->GetEventColor(0), 0xE02000u);
    ASSERT_EQ(Formatted(3)->GetEventCount(), 1u);
    EXPECT_EQ(Str(Formatted(3)->GetEventLabel(0).c_str()), L"Post 41");
    EXPECT_EQ(Formatted(3)->GetEventColor(0), 0x0040FFu);
    ASSERT_EQ(Formatted(4)->GetEventCount(), 1u);
    EXPECT_EQ(Str(Formatted(4)->GetEventLabel(0).c_str()), L"Present 42");
    EXPECT_EQ(Formatted(4)->GetEventColor(0), 0x0040FFu);
    EXPECT_LE(Formatted(3)->GetEventStart(0), Formatted(3)->GetEventEnd(0));
    EXPECT_LE(Formatted(3)->GetEventEnd(0), Formatted(4)->GetEventStart(0));
    EXPECT_EQ(Sim()->GetEventCount() + Msg()->GetEventCount(), 0u);
}

TEST_F(NativeFixture, FrameBatchesAreSplitEvenly) {
    auto* frames = static_cast<QVTraceChannelTickBased*>(mRec.Group(0)->GetChannel(0));
    QVProfileFrameRecord three{5000, 6000, 10, 13};
    g_pQVProfiler->OnEventWithArg(kQVProfileEvent_Frames, (uintptr_t)&three);
    QVProfileFrameRecord none{7000, 8000, 4, 4};
    g_pQVProfiler->OnEventWithArg(kQVProfileEvent_Frames, (uintptr_t)&none);
    g_pQVProfiler->OnEventWithArg((QVProfileEvent)0, (uintptr_t)&three);  // other events: nothing
    g_pQVProfiler->OnEvent(kQVProfileEvent_Frames);

    const uint64 bounds[][2] = {{5000, 5333}, {5333, 5667}, {5667, 6000}};
    ASSERT_EQ(frames->GetEventCount(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const auto& e = frames->GetEvent(k);
        EXPECT_EQ(e.mStart, bounds[k][0]) << k;
        EXPECT_EQ(e.mEnd, bounds[k][1]) << k;
        EXPECT_EQ(Str(e.mLabel.c_str()), L"Frame");
        EXPECT_EQ(e.mColor, 0x808080u);
    }
}

// ---- POKEY, PIA and the serial bus ---------------------------------------------------------

TEST(PokeyTracer, IRQSpans) {
    Recording r(40, 0.125);
    QVPokeyTracer tracer(r.mContext);
    tracer.AddIRQ(50, 90);
    tracer.AddIRQ(120, 121);
    ASSERT_EQ(r.mCollection.GetGroupCount(), 1u);
    EXPECT_EQ(Str(r.Group(0)->GetName()), L"POKEY");
    EXPECT_EQ(r.Group(0)->GetType(), 0u);
    ASSERT_EQ(r.Group(0)->GetChannelCount(), 1u);
    auto* irq = static_cast<QVTraceChannelTickBased*>(r.Group(0)->GetChannel(0));
    EXPECT_EQ(irq, tracer.GetChannel());
    EXPECT_EQ(Str(irq->GetName()), L"IRQ");
    EXPECT_EQ(irq->GetBaseTick(), 40u);
    EXPECT_EQ(irq->GetSecondsPerTick(), 0.125);
    ASSERT_EQ(irq->GetEventCount(), 2u);
    EXPECT_EQ(irq->GetEvent(0).mStart, 50u);
    EXPECT_EQ(irq->GetEvent(0).mEnd, 90u);
    EXPECT_EQ(irq->GetEvent(1).mStart, 120u);
    EXPECT_EQ(Str(irq->GetEvent(1).mLabel.c_str()), L"IRQ");
    EXPECT_EQ(irq->GetEvent(1).mColor, 0xA0FFC0u);
}

TEST(PIATrace, EachValueOpensASpanThatTheNextEnds) {
    Recording r;
    QVPIATraceChannels rows(r.mContext);
    ASSERT_EQ(r.mCollection.GetGroupCount(), 1u);
    EXPECT_EQ(Str(r.Group(0)->GetName()), L"PIA");
    const wchar_t* names[] = {L"CRA", L"CRB", L"Input A"};
    ASSERT_EQ(r.Group(0)->GetChannelCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Str(r.Group(0)->GetChannel(i)->GetName()), names[i]);

    rows.OnValueChanged(IQVPIATraceOutput::kChannelCRA, 200, 0x3C);
    rows.OnValueChanged(IQVPIATraceOutput::kChannelInputA, 210, 0xFF);
    rows.OnValueChanged(IQVPIATraceOutput::kChannelCRA, 260, 0x34);
    rows.OnTraceEnd(300);

    QVTraceChannelFormatted* cra = rows.GetChannel(IQVPIATraceOutput::kChannelCRA);
    ASSERT_EQ(cra->GetEventCount(), 2u);
    EXPECT_EQ(cra->GetEventStart(0), 200u);
    EXPECT_EQ(cra->GetEventEnd(0), 260u);
    EXPECT_EQ(Str(cra->GetEventLabel(0).c_str()), L"3C");
    EXPECT_EQ(cra->GetEventEnd(1), 300u);
    EXPECT_EQ(Str(cra->GetEventLabel(1).c_str()), L"34");
    EXPECT_EQ(cra->GetEventColor(1), 0xA0FFC0u);
    QVTraceChannelFormatted* input = rows.GetChannel(IQVPIATraceOutput::kChannelInputA);
    ASSERT_EQ(input->GetEventCount(), 1u);
    EXPECT_EQ(input->GetEventEnd(0), 300u);
    EXPECT_EQ(rows.GetChannel(IQVPIATraceOutput::kChannelCRB)->GetEventCount(), 0u);
}

TEST(SIOTrace, CommandSendAndReceiveRows) {
    Recording r(0, 99.0);  // the bus uses the scheduler's rate, not the context's period
    QVScheduler scheduler;
    scheduler.SetRate(3579545, 2);
    QVSIOTraceChannels rows(r.mContext, scheduler);
    ASSERT_EQ(r.mCollection.GetGroupCount(), 1u);
    EXPECT_EQ(Str(r.Group(0)->GetName()), L"SIO Bus");
    ASSERT_EQ(r.Group(0)->GetChannelCount(), 3u);
    EXPECT_EQ(Str(r.Group(0)->GetChannel(0)->GetName()), L"Command");
    EXPECT_EQ(Str(r.Group(0)->GetChannel(1)->GetName()), L"Send");
    EXPECT_EQ(Str(r.Group(0)->GetChannel(2)->GetName()), L"Receive");
    EXPECT_DOUBLE_EQ(rows.GetCommandChannel()->GetSecondsPerTick(), 2.0 / 3579545.0);

    rows.AddCommand(1000, 5000);
    rows.AddSend(1100, 1900, 0x31);
    rows.AddSend(1800, 2600, 0x52);  // cuts the previous byte at its start
    rows.AddReceive(6000, 6900, 0x41);
    ASSERT_EQ(rows.GetCommandChannel()->GetEventCount(), 1u);
    EXPECT_EQ(rows.GetCommandChannel()->GetEvent(0).mEnd, 5000u);
    EXPECT_EQ(rows.GetCommandChannel()->GetEvent(0).mColor, 0xC02020u);
    QVTraceChannelFormatted* send = rows.GetSendChannel();
    ASSERT_EQ(send->GetEventCount(), 2u);
    EXPECT_EQ(send->GetEventEnd(0), 1800u);
    EXPECT_EQ(Str(send->GetEventLabel(0).c_str()), L"31");
    EXPECT_EQ(Str(send->GetEventLabel(1).c_str()), L"52");
    EXPECT_EQ(send->GetEventColor(0), 0xFF9050u);
    ASSERT_EQ(rows.GetReceiveChannel()->GetEventCount(), 1u);
    EXPECT_EQ(Str(rows.GetReceiveChannel()->GetEventLabel(0).c_str()), L"41");
    EXPECT_EQ(rows.GetReceiveChannel()->GetEventColor(0), 0xA0FFC0u);
}

}  // namespace tracers_test
