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

#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace tracers_test {

// Channels see time only through mContext, which points at this object's own collection and
// tracker, so a Recording has to stay where it was built: a copy's context would still point at
// the first one's members. With the defaults, tick 200 reads as (200 - 100) * 0.25 = 25.0 seconds.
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

// Building a std::wstring from a null pointer is undefined, so a missing name becomes a visible
// text and shows up as an ordinary mismatch in the test output.
std::wstring Str(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(L"(null)"); }

// ---- Trace logger -------------------------------------------------------------------------

kqfunction<void(const char*, uint64)> g_installedLogger;
// Counts each call of the hook, including the one that hands over an empty function, so creating
// and releasing one logger gives 2.
int g_installs = 0;

void RecordingHook(kqfunction<void(const char*, uint64)> logger) {
    g_installedLogger = std::move(logger);
    ++g_installs;
}

TEST(TraceLogger, ConsoleLinesBecomeInstantEvents) {
    // The hook has to be in place before the logger is created, because creation is what passes
    // the function to it. The counter is cleared afterwards, so only the logger's own calls are
    // counted.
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
    EXPECT_EQ(log->GetTickOrigin(), 500u);
    EXPECT_EQ(log->GetSecondsPerTick(), 0.5);

    // The escape \xA9 ends at the t, which is no hex digit; a letter from a to f there would be
    // taken into the escape and change the byte.
    g_installedLogger("Boot \xC3\xA9tape\n", 700);  // UTF-8 e-acute, one line feed dropped
    g_installedLogger("two\n\n", 710);               // keeps one of two
    // An empty line still makes an event. Its label is an empty string and not null, which is why
    // the table below expects it as labelled.
    g_installedLogger("", 720);
    logger->Log("direct", 730);

    const struct {
        const wchar_t* mText;
        uint64 mTick;
    } expected[] = {{L"Boot \u00E9tape", 700}, {L"two\n", 710}, {L"", 720}, {L"direct", 730}};
    ASSERT_EQ(log->GetEventCount(), 4u);
    const std::vector<QVTestTraceEvent> events = QVTestReadEvents(*log);
    ASSERT_EQ(events.size(), 4u);
    for (uint32 i = 0; i < 4; ++i) {
        // Start and end are the same time, as the event has no length: tick 710 gives (710 - 500)
        // * 0.5 = 105.0 for both.
        const double t = (double)(expected[i].mTick - 500) * 0.5;
        EXPECT_EQ(events[i], (QVTestTraceEvent{t, t, 0x000000, 0xA0FFC0, true, expected[i].mText})) << i;
    }

    // Released: the console gets an empty function; the channel stays with its group.
    logger->Release();
    // One call from creation and one from Release. The log pointer can still be read below because
    // the collection in r holds the group and its channel.
    EXPECT_EQ(g_installs, 2);
    EXPECT_FALSE((bool)g_installedLogger);
    EXPECT_EQ(log->GetEventCount(), 4u);
    // The hook is global state, so it is cleared to keep loggers created by later tests from
    // reaching RecordingHook.
    QVSetTraceConsoleHook(nullptr);
}

// ---- Native tracer -------------------------------------------------------------------------

const char* NameMessage(uint32 message) { return message == 0x0F ? "WM_PAINT" : nullptr; }

// Sets up the message namer first, then a tracer writing into mRec. Teardown runs the other way
// round: the tracer goes before the namer, and both before mRec, since members are destroyed only
// after the destructor's body.
struct NativeFixture : ::testing::Test {
    NativeFixture() {
        QVSetTraceMessageNamer(NameMessage);
        mpTracer = QVCreateNativeTracer(mRec.mContext, QVNativeTraceSettings{});
        // Group 0 holds the frames, so the thread's rows are in group 1.
        mpThread = mRec.Group(1);
    }
    ~NativeFixture() override {
        // Null when the test has already released the tracer itself.
        if (mpTracer)
            mpTracer->Release();
        QVSetTraceMessageNamer(nullptr);
    }
    // The casts here and below are unchecked and rely on the channel order: string tables at 0 and
    // 1, formatted channels from 2 to 4.
    QVTraceChannelStringTable* Sim() const { return static_cast<QVTraceChannelStringTable*>(mpThread->GetChannel(0)); }
    QVTraceChannelStringTable* Msg() const { return static_cast<QVTraceChannelStringTable*>(mpThread->GetChannel(1)); }
    QVTraceChannelFormatted* Formatted(size_t i) const {
        return static_cast<QVTraceChannelFormatted*>(mpThread->GetChannel(i));
    }

    // The base is read from the host clock before the tracer exists, as member initialisers run
    // ahead of the constructor's body. Regions recorded later therefore start at or after the
    // base.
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
    // The label is in each table before any region has been opened, so the count is 1 while the
    // channel has no events.
    EXPECT_EQ(Sim()->GetStringCount(), 1u);
    EXPECT_EQ(Msg()->GetStringCount(), 1u);

    mpTracer->Release();
    // Keeps the fixture's destructor from releasing the tracer a second time.
    mpTracer = nullptr;
    EXPECT_EQ(g_pQVProfiler, nullptr);
}

TEST_F(NativeFixture, RegionsInHostTicks) {
    // The tracer reads the host clock itself, so exact times can't be expected. The two readings
    // bracket the regions and only the order is checked, with "less or equal" because neighbouring
    // readings may fall on the same tick.
    const uint64 before = KQGetPreciseTick();
    g_pQVProfiler->BeginRegion(kQVProfileRegion_Simulation);
    g_pQVProfiler->EndRegion(kQVProfileRegion_NativeMessage);  // not current: nothing, 2 stays open
    g_pQVProfiler->EndRegion(kQVProfileRegion_Simulation);
    g_pQVProfiler->EndRegion(kQVProfileRegion_Simulation);  // closed already: nothing
    // The argument 77 leaves no mark on the event: its label is still the plain "Msg".
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_NativeMessage, 77);
    g_pQVProfiler->EndRegion(kQVProfileRegion_NativeMessage);
    const uint64 after = KQGetPreciseTick();

    const std::vector<QVTestTraceEvent> sims = QVTestReadEvents(*Sim());
    const std::vector<QVTestTraceEvent> msgs = QVTestReadEvents(*Msg());
    ASSERT_EQ(sims.size(), 1u);
    ASSERT_EQ(msgs.size(), 1u);
    const QVTestTraceEvent& sim = sims[0];
    const QVTestTraceEvent& msg = msgs[0];
    EXPECT_EQ(sim.mEventColor, 0xAAFF66u);
    EXPECT_EQ(msg.mEventColor, 0xE02000u);
    EXPECT_EQ(sim.mLabel, L"Sim");
    EXPECT_EQ(msg.mLabel, L"Msg");
    EXPECT_LE(Sim()->TickToTime(before), sim.mStart);
    EXPECT_LE(sim.mStart, sim.mEnd);
    EXPECT_LE(sim.mEnd, msg.mStart);
    EXPECT_LE(msg.mEnd, Sim()->TickToTime(after));
}

TEST_F(NativeFixture, WindowMessagesAndDisplayRegions) {
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_WindowMessage, 0);
    g_pQVProfiler->EndRegion(kQVProfileRegion_WindowMessage);  // number 0: nothing
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_WindowMessage, 0x0F);
    g_pQVProfiler->EndRegion(kQVProfileRegion_WindowMessage);
    // NameMessage returns null for this number, so the label falls back to the number in hex; 0x0F
    // above has a name and shows that instead.
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_WindowMessage, 0x1234);
    g_pQVProfiler->EndRegion(kQVProfileRegion_WindowMessage);
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_DisplayPost, 41);
    g_pQVProfiler->EndRegion(kQVProfileRegion_DisplayPost);
    g_pQVProfiler->BeginRegionWithArg(kQVProfileRegion_DisplayPresent, 42);
    g_pQVProfiler->EndRegion(kQVProfileRegion_DisplayPresent);
    g_pQVProfiler->BeginRegionWithArg((QVProfileRegion)6, 1);  // ignored kinds
    g_pQVProfiler->EndRegion((QVProfileRegion)6);

    const std::vector<QVTestTraceEvent> window = QVTestReadEvents(*Formatted(2));
    // Three messages were begun, but the one with number 0 leaves no event.
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(window[0].mLabel, L"WM_PAINT");
    EXPECT_EQ(window[1].mLabel, L"0x1234");
    EXPECT_EQ(window[0].mEventColor, 0xE02000u);
    const std::vector<QVTestTraceEvent> post = QVTestReadEvents(*Formatted(3));
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(post[0].mLabel, L"Post 41");
    EXPECT_EQ(post[0].mEventColor, 0x0040FFu);
    const std::vector<QVTestTraceEvent> present = QVTestReadEvents(*Formatted(4));
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].mLabel, L"Present 42");
    EXPECT_EQ(present[0].mEventColor, 0x0040FFu);
    EXPECT_LE(post[0].mStart, post[0].mEnd);
    EXPECT_LE(post[0].mEnd, present[0].mStart);
    // The counts are unsigned, so a sum of 0 means both rows are empty: neither the window and
    // display regions nor kind 6 spilled into them.
    EXPECT_EQ(Sim()->GetEventCount() + Msg()->GetEventCount(), 0u);
}

TEST_F(NativeFixture, FrameBatchesAreSplitEvenly) {
    auto* frames = static_cast<QVTraceChannelSimple*>(mRec.Group(0)->GetChannel(0));
    // Ticks 5000 to 6000 and frame numbers 10 to 13, so 13 - 10 = 3 frames share 1000 ticks.
    QVProfileFrameRecord three{5000, 6000, 10, 13};
    g_pQVProfiler->OnEventWithArg(kQVProfileEvent_Frames, (uintptr_t)&three);
    // Equal frame numbers make a batch of 0 frames, which adds no event although its tick range
    // isn't empty.
    QVProfileFrameRecord none{7000, 8000, 4, 4};
    g_pQVProfiler->OnEventWithArg(kQVProfileEvent_Frames, (uintptr_t)&none);
    g_pQVProfiler->OnEventWithArg((QVProfileEvent)0, (uintptr_t)&three);  // other events: nothing
    g_pQVProfiler->OnEvent(kQVProfileEvent_Frames);

    // Inner bounds are rounded to the nearest tick: 5000 + 666.67 gives 5667, where cutting off
    // would give 5666. Each frame starts at the tick where the previous one ends, so there are no
    // gaps.
    const uint64 bounds[][2] = {{5000, 5333}, {5333, 5667}, {5667, 6000}};
    const std::vector<QVTestTraceEvent> events = QVTestReadEvents(*frames);
    ASSERT_EQ(events.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(events[k], (QVTestTraceEvent{frames->TickToTime(bounds[k][0]), frames->TickToTime(bounds[k][1]),
                                               0x000000, 0x808080, true, L"Frame"}))
            << k;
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
    auto* irq = static_cast<QVTraceChannelSimple*>(r.Group(0)->GetChannel(0));
    EXPECT_EQ(irq, tracer.GetChannel());
    EXPECT_EQ(Str(irq->GetName()), L"IRQ");
    EXPECT_EQ(irq->GetTickOrigin(), 40u);
    EXPECT_EQ(irq->GetSecondsPerTick(), 0.125);
    // From base 40 at 0.125 seconds a tick, 50 gives 10 * 0.125 = 1.25 and 90 gives 6.25. An
    // eighth is exact in binary, so the doubles can be compared with ==.
    EXPECT_EQ(QVTestReadEvents(*irq), (std::vector<QVTestTraceEvent>{{1.25, 6.25, 0, 0xA0FFC0, true, L"IRQ"},
                                                                     {10.0, 10.125, 0, 0xA0FFC0, true, L"IRQ"}}));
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
    // A channel's last value has no successor to end it, so this call closes the open spans: CRA's
    // 0x34 and Input A's 0xFF both end at (300 - 100) * 0.25 = 50.0. CRB never had a value and
    // stays without events.
    rows.OnTraceEnd(300);

    // Ticks from 100 at a quarter second each.
    EXPECT_EQ(QVTestReadEvents(*rows.GetChannel(IQVPIATraceOutput::kChannelCRA)),
              (std::vector<QVTestTraceEvent>{{25.0, 40.0, 0, 0xA0FFC0, true, L"3C"},
                                             {40.0, 50.0, 0, 0xA0FFC0, true, L"34"}}));
    EXPECT_EQ(QVTestReadEvents(*rows.GetChannel(IQVPIATraceOutput::kChannelInputA)),
              (std::vector<QVTestTraceEvent>{{27.5, 50.0, 0, 0xA0FFC0, true, L"FF"}}));
    EXPECT_EQ(rows.GetChannel(IQVPIATraceOutput::kChannelCRB)->GetEventCount(), 0u);
}

TEST(SIOTrace, CommandSendAndReceiveRows) {
    Recording r(0, 99.0);  // the bus uses the scheduler's rate, not the context's period
    QVScheduler scheduler;
    // The arguments are a numerator and a denominator in ticks per second, so one tick lasts 2 /
    // 3579545 seconds, about 0.56 microseconds.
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
    // This period has no exact double, so expected times go through the channel's own conversion
    // and can still be compared with ==. One lambda serves all three rows, which holds only while
    // they share origin and period.
    const auto t = [&](uint64 tick) { return rows.GetCommandChannel()->TickToTime(tick); };
    // The command's label is empty but not null, so the event still counts as labelled.
    EXPECT_EQ(QVTestReadEvents(*rows.GetCommandChannel()),
              (std::vector<QVTestTraceEvent>{{t(1000), t(5000), 0xFFFFFF, 0xC02020, true, L""}}));
    EXPECT_EQ(QVTestReadEvents(*rows.GetSendChannel()),
              (std::vector<QVTestTraceEvent>{{t(1100), t(1800), 0, 0xFF9050, true, L"31"},
                                             {t(1800), t(2600), 0, 0xFF9050, true, L"52"}}));
    EXPECT_EQ(QVTestReadEvents(*rows.GetReceiveChannel()),
              (std::vector<QVTestTraceEvent>{{t(6000), t(6900), 0, 0xA0FFC0, true, L"41"}}));
}

}  // namespace tracers_test
