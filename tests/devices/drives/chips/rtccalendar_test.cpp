// The clocks' calendar against an independent model (rtc_calendar.py, Python's datetime): for
// edge dates (leap days, 1900 and 2100, the ends of years, before 1970) and random instants over
// three centuries, the split and joined time and every time register of the three clocks.
#include "rtctesthelpers.h"

#include <devices/drives/chips/rtcds1305.h>
#include <devices/drives/chips/rtcmcp7951x.h>
#include <devices/drives/chips/rtcv3021.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <sstream>

namespace rtccalendar_test {

// The weekday counts from Sunday = 0, as the register values worked out from it below show; a
// nonzero mLeap marks a leap year.
struct Instant {
    sint64 mMs;
    sint32 mYear;
    uint32 mMonth, mDay, mHour, mMinute, mSecond, mHundredths, mWeekday, mWeek, mLeap;
};

// Each instant is eleven whitespace-separated integers, read in the order the chain names them. A
// record cut short fails the stream before push_back, so it is dropped.
std::vector<Instant> ModelInstants() {
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/rtc_calendar.py 400", &out), 0)
        << out;
    std::vector<Instant> instants;
    std::istringstream in(out);
    Instant i{};
    while (in >> i.mMs >> i.mYear >> i.mMonth >> i.mDay >> i.mHour >> i.mMinute >> i.mSecond >> i.mHundredths >>
           i.mWeekday >> i.mWeek >> i.mLeap)
        instants.push_back(i);
    // If the script fails, the list is empty and the test's loop would pass without checking
    // anything; this count makes that a failure.
    EXPECT_EQ(instants.size(), 412u);
    return instants;
}

// Valid for 0 to 99: 59 gives 5 << 4 | 9 = 0x59. From 100 on the tens no longer fit one digit, so
// the year is reduced first.
uint8 BCD(uint32 v) { return (uint8)((v / 10) << 4 | (v % 10)); }

TEST(RTCCalendar, MatchesTheIndependentModel) {
    for (const Instant& t : ModelInstants()) {
        SCOPED_TRACE(testing::Message() << "ms " << t.mMs);
        const QVRTCCalendar c = QVRTCSplitTime(t.mMs);
        EXPECT_EQ(c.mYear, t.mYear);
        EXPECT_EQ(c.mMonth, t.mMonth);
        EXPECT_EQ(c.mDay, t.mDay);
        EXPECT_EQ(c.mHour * 3600 + c.mMinute * 60 + c.mSecond, t.mHour * 3600 + t.mMinute * 60 + t.mSecond);
        EXPECT_EQ(c.mMillisecond / 10, t.mHundredths);
        // The model's time stops at hundredths, so the milliseconds come from the split; the join
        // must then return the exact count, also when it is negative, before 1970.
        EXPECT_EQ(QVRTCJoinTime(t.mYear, (sint32)t.mMonth, (sint32)t.mDay, (sint32)t.mHour, (sint32)t.mMinute,
                                (sint32)t.mSecond, (sint32)c.mMillisecond),
                  t.mMs);

        RTCTestHostClock clock;
        clock.mNow = t.mMs;
        const uint8 year = BCD((uint32)(t.mYear % 100));

        QVRTCDS1305Emulator ds;
        ds.SetHostTimeFn(clock.Fn());
        ds.Init();
        const uint8 dsExpected[7] = {BCD(t.mSecond), BCD(t.mMinute), BCD(t.mHour), (uint8)(t.mWeekday + 1),
                                     BCD(t.mDay),    BCD(t.mMonth),  year};
        for (uint8 r = 0; r < 7; ++r)
            EXPECT_EQ(ds.DebugReadRegister(r), dsExpected[r]) << "DS1305 register " << int(r);

        QVRTCMCP7951XEmulator mcp;
        mcp.SetHostTimeFn(clock.Fn());
        mcp.Init();
        // 0x13 is the read command and 0x00 the start address; each further transfer brings the
        // next register.
        mcp.Transfer(0x13);
        mcp.Transfer(0x00);
        // Beside the BCD digits stand flags: 0x80 oscillator enabled, 0x20 in the weekday
        // oscillator running, 0x20 in the month leap year. December of a leap year reads 0x20 |
        // 0x12 = 0x32.
        const uint8 mcpExpected[8] = {BCD(t.mHundredths),
                                      (uint8)(0x80 | BCD(t.mSecond)),
                                      BCD(t.mMinute),
                                      BCD(t.mHour),
                                      (uint8)(0x20 | (t.mWeekday + 1)),
                                      BCD(t.mDay),
                                      (uint8)((t.mLeap ? 0x20 : 0) | BCD(t.mMonth)),
                                      year};
        for (uint8 r = 0; r < 8; ++r)
            EXPECT_EQ(mcp.Transfer(0), mcpExpected[r]) << "MCP7951x register " << int(r);
        mcp.Reselect();

        // V3021: weekday counted from Monday = 1.
        QVRTCV3021Emulator v;
        v.SetHostTimeFn(clock.Fn());
        // Four 1 bits form address 15, the command that copies the clock into the chip's RAM,
        // where the image picks it up.
        for (int i = 0; i < 4; ++i)
            v.WriteBit(true);
        uint8 image[QVRTCV3021Emulator::kImageSize];
        v.Save(image, false);
        // Sunday, 0 in the model, becomes (0 + 6) % 7 + 1 = 7, and Monday becomes 1.
        const uint8 vExpected[8] = {BCD(t.mSecond), BCD(t.mMinute), BCD(t.mHour), BCD(t.mDay), BCD(t.mMonth), year,
                                    (uint8)((t.mWeekday + 6) % 7 + 1), BCD(t.mWeek)};
        EXPECT_EQ(std::vector<uint8>(image + 2, image + 10), std::vector<uint8>(vExpected, vExpected + 8));
    }
}

}  // namespace rtccalendar_test
