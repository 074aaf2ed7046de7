/*
 * Converts between a millisecond count and calendar fields, and keeps a clock that needs no
 * ticking. QVRTCSplitTime and QVRTCJoinTime go through day numbers, with floor division so that
 * times before 1970 work. QVRTCTime stores an offset from the host while running and a fixed time
 * while stopped; mRunning says which of the two counts.
 */
#include "rtctime.h"

#include <ctime>

namespace rtctime_impl {

// Days from 1970-01-01 to a civil date and back (the era-based algorithms, exact for any year).
sint64 DaysFromCivil(sint64 y, uint32 m, uint32 d) {
    // Years are counted from March here, which puts the leap day last; January and February belong
    // to the year before.
    y -= m <= 2;
    const sint64 era = (y >= 0 ? y : y - 399) / 400;
    const uint32 yoe = (uint32)(y - era * 400);
    const uint32 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const uint32 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (sint64)doe - 719468;
}

void CivilFromDays(sint64 z, sint32& y, uint32& m, uint32& d) {
    z += 719468;
    const sint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32 doe = (uint32)(z - era * 146097);
    const uint32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32 mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = (sint32)(yoe + era * 400 + (m <= 2));
}

sint64 FloorDiv(sint64 a, sint64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace rtctime_impl

QVRTCCalendar QVRTCSplitTime(sint64 ms) {
    using namespace rtctime_impl;
    QVRTCCalendar c;
    // Rounding down keeps inDay non-negative: -1 ms is day -1 at 23:59:59.999.
    c.mDays = FloorDiv(ms, 86400000);
    const sint64 inDay = ms - c.mDays * 86400000;
    c.mMillisecond = (uint32)(inDay % 1000);
    c.mSecond = (uint32)(inDay / 1000 % 60);
    c.mMinute = (uint32)(inDay / 60000 % 60);
    c.mHour = (uint32)(inDay / 3600000);
    CivilFromDays(c.mDays, c.mYear, c.mMonth, c.mDay);
    return c;
}

sint64 QVRTCJoinTime(sint32 year, sint32 month, sint32 day, sint32 hour, sint32 minute, sint32 second,
                     sint32 millisecond) {
    using namespace rtctime_impl;
    // Counting in months carries the year: month 13 of 2023 is 24288, which gives 2024 and month
    // 1. Days and smaller units carry through the plain sum below.
    const sint64 months = (sint64)year * 12 + (month - 1);
    const sint64 y = FloorDiv(months, 12);
    const uint32 m = (uint32)(months - y * 12) + 1;
    const sint64 days = DaysFromCivil(y, m, 1) + (day - 1);
    return ((days * 24 + hour) * 60 + minute) * 60000 + (sint64)second * 1000 + millisecond;
}

bool QVRTCIsLeapYear(sint32 year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

sint64 QVRTCTime::HostTime() const {
    if (mHostTime)
        return mHostTime();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    // tm_gmtoff is the local zone's offset east of UTC in seconds, daylight saving included.
    return ((sint64)ts.tv_sec + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
}

void QVRTCTime::SetTime(sint64 ms) {
    if (mRunning)
        mOffset = ms - HostTime();
    else
        mStoppedTime = ms;
}

void QVRTCTime::SetRunning(bool running) {
    if (running == mRunning)
        return;
    // Must be read before mRunning changes, since GetTime picks its source by it; SetTime then
    // stores the same moment in the other form.
    const sint64 now = GetTime();
    mRunning = running;
    SetTime(now);
}

void QVRTCTime::Reset() {
    mOffset = 0;
    mStoppedTime = 0;
    mRunning = true;
}
