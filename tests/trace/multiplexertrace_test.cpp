// The multiplexer cartridge's trace rows: the group "Multiplexer" and its four channels, the
// computer's byte on "Data Out" while PB3 is low, REQ while CA2 is low, and the open events
// closed when tracing stops; every tick counts one second here.
#include "tracetesthelpers.h"

#include <core/scheduler.h>
#include <network/multiplexer.h>
#include <trace/multiplexertrace.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace multiplexertrace_test {

std::string Describe(IQVTraceChannel& channel) {
    std::string s;
    for (const QVTestTraceEvent& e : QVTestReadEvents(channel)) {
        char text[64];
        snprintf(text, sizeof text, "%g-%g %06X %ls;", e.mStart, e.mEnd, e.mEventColor, e.mLabel.c_str());
        s += text;
    }
    return s;
}

TEST(MultiplexerTrace, GroupChannelsAndEvents) {
    QVScheduler scheduler;
    auto Run = [&](uint32 n) {
        while (n--)
            if (++scheduler.mCountdown == 0)
                scheduler.ProcessNextEvent();
    };
    QVDeviceMultiplexer device;
    device.InitScheduling(&scheduler, nullptr);

    kqrefptr<QVTraceCollection> collection(new QVTraceCollection);
    QVTraceContext context;
    context.mpCollection = collection.get();
    context.mBaseTick = scheduler.GetTick64();
    context.mSecondsPerTick = 1.0;
    QVInstallMultiplexerTrace();
    device.SetTraceContext(&context);

    QVTraceGroup* group = QVTestFindGroup(*collection, L"Multiplexer");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChannelCount(), 4u);
    const wchar_t* names[] = {L"Data Out", L"Data In", L"REQ", L"ACK"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(group->GetChannel(i)->GetName(), names[i]);

    QVVIA6522Emulator& via = device.GetVIA();
    Run(10);
    via.WriteByte(3, 0xFF);  // DDRA: port A driven, ORA = 0, while PB3 reads high: not traced
    Run(10);
    via.WriteByte(1, 0x5A);
    Run(5);
    via.WriteByte(12, 0x0C);  // CA2 low
    Run(5);
    via.WriteByte(12, 0x0E);
    Run(10);
    via.WriteByte(2, 0x08);  // PB3 driven low: the byte shows
    Run(10);
    via.WriteByte(0, 0x08);  // PB3 high: the computer stopped driving
    Run(10);
    via.WriteByte(0, 0x00);
    Run(10);
    via.WriteByte(12, 0x0C);
    Run(7);
    device.SetTraceContext(nullptr);

    // Open events end where tracing stops.
    EXPECT_EQ(Describe(*group->GetChannel(0)), "40-50 FF9050 5A;60-77 FF9050 5A;");
    EXPECT_EQ(Describe(*group->GetChannel(2)), "25-30 A0FFC0 REQ;70-77 A0FFC0 REQ;");
    EXPECT_EQ(Describe(*group->GetChannel(1)), "");
}

}  // namespace multiplexertrace_test
