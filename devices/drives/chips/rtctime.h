// The running time of the battery-backed clock chips. The chips do not count on their own: their
// time is the host's local time plus the offset the emulated program set, so an idle clock costs
// nothing and a running emulator keeps the host's time. The host time source is a seam that tests
// pin. Calendar arithmetic is proleptic Gregorian on a millisecond count from 1970-01-01.
#pragma once

#include <base/function.h>
#include <base/types.h>

// Host local time in milliseconds since 1970-01-01 00:00 local time.
using QVRTCHostTimeFn = kqfunction<sint64()>;

struct QVRTCCalendar {
    sint32 mYear = 1970;
    uint32 mMonth = 1;   // 1-12
    uint32 mDay = 1;     // 1-31
    uint32 mHour = 0;
    uint32 mMinute = 0;
    uint32 mSecond = 0;
    uint32 mMillisecond = 0;
    sint64 mDays = 0;     // days since 1970-01-01 (a Thursday)
};

QVRTCCalendar QVRTCSplitTime(sint64 ms);

// Out-of-range fields carry over (month 13 is January of the next year, day 0 the last day of
// the month before), as the chips' counters would roll on from them.
sint64 QVRTCJoinTime(sint32 year, sint32 month, sint32 day, sint32 hour, sint32 minute, sint32 second,
                     sint32 millisecond);

bool QVRTCIsLeapYear(sint32 year);

// a mod b in 0 to b - 1 for any sign of a.
inline sint32 QVRTCMod(sint64 a, sint32 b) { return (sint32)(((a % b) + b) % b); }

inline uint8 QVRTCToBCD(uint32 v) { return (uint8)(((v / 10) % 10) << 4 | (v % 10)); }
inline uint32 QVRTCFromBCD(uint8 v) { return (v >> 4) * 10 + (v & 15); }

class QVRTCTime {
public:
    // Null restores the host's clock.
    void SetHostTimeFn(QVRTCHostTimeFn fn) { mHostTime = std::move(fn); }

    sint64 GetTime() const { return mRunning ? HostTime() + mOffset : mStoppedTime; }
    void SetTime(sint64 ms);

    // A stopped oscillator freezes the time; starting it again counts on from there.
    bool IsRunning() const { return mRunning; }
    void SetRunning(bool running);

    // Back to the host's time, running.
    void Reset();

private:
    sint64 HostTime() const;

    QVRTCHostTimeFn mHostTime;
    sint64 mOffset = 0;
    sint64 mStoppedTime = 0;
    bool mRunning = true;
};
