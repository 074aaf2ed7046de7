// Wall-clock dates: KQDate counts 100-ns units since 1 January 1601 UTC; KQExpandedDate holds
// local calendar fields.
#pragma once

#include <base/types.h>

#include <compare>

class KQStringW;

struct KQDate {
    uint64 mTicks = 0;  // 0 = no date

    // Units between 1 January 1601 and 1 January 1970.
    static constexpr uint64 kUnixEpochTicks = 116444736000000000ULL;
    static constexpr uint64 kTicksPerSecond = 10000000;

    bool IsValid() const { return mTicks != 0; }

    friend bool operator==(const KQDate&, const KQDate&) = default;
    friend auto operator<=>(const KQDate&, const KQDate&) = default;
};

struct KQExpandedDate {
    uint32 mYear = 0;
    uint8 mMonth = 0;      // 1-12
    uint8 mDayOfWeek = 0;  // 0 = Sunday
    uint8 mDay = 0;        // 1-31
    uint8 mHour = 0;
    uint8 mMinute = 0;
    uint8 mSecond = 0;
    uint16 mMilliseconds = 0;

    friend bool operator==(const KQExpandedDate&, const KQExpandedDate&) = default;
};

KQDate KQGetCurrentDate();

// Whole seconds since 1970, truncated toward zero.
sint64 KQGetDateAsTimeT(const KQDate& date);

// Local calendar time of the date; all fields 0 when the conversion fails.
KQExpandedDate KQGetLocalDate(const KQDate& date);

// Converts local calendar fields back (day of week ignored, daylight saving chosen by the C
// library); 0 when the fields cannot be converted.
KQDate KQDateFromLocalDate(const KQExpandedDate& date);

// Append "YYYY-MM-DD" and "HH:MM:SS".
void KQAppendLocalDateString(KQStringW& s, const KQExpandedDate& date);
void KQAppendLocalTimeString(KQStringW& s, const KQExpandedDate& date);
