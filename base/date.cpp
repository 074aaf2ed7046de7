#include <base/date.h>

#include <base/string.h>
#include <ctime>

namespace {

constexpr sint64 kUnixEpochSeconds = (sint64)(KQDate::kUnixEpochTicks / KQDate::kTicksPerSecond);

// Writes v in decimal, zero-padded to at least minDigits, and returns the end.
wchar_t* PutDecimal(wchar_t* p, uint32 v, int minDigits) {
    wchar_t tmp[10];
    int n = 0;
    do {
        tmp[n++] = (wchar_t)(L'0' + v % 10);
        v /= 10;
    } while (v);
    while (n < minDigits) {
        *p++ = L'0';
        --minDigits;
    }
    while (n)
        *p++ = tmp[--n];
    return p;
}

void AppendTriple(KQStringW& s, uint32 a, int aDigits, uint32 b, uint32 c, wchar_t sep) {
    wchar_t buf[40];
    wchar_t* p = PutDecimal(buf, a, aDigits);
    *p++ = sep;
    p = PutDecimal(p, b, 2);
    *p++ = sep;
    p = PutDecimal(p, c, 2);
    *p = 0;
    s.append(buf);
}

}  // namespace

KQDate KQGetCurrentDate() {
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);

    return KQDate { (uint64)ts.tv_sec * KQDate::kTicksPerSecond + (uint64)ts.tv_nsec / 100 +
                    KQDate::kUnixEpochTicks };
}

sint64 KQGetDateAsTimeT(const KQDate& date) {
    return (sint64)(date.mTicks - KQDate::kUnixEpochTicks) / (sint64)KQDate::kTicksPerSecond;
}

KQExpandedDate KQGetLocalDate(const KQDate& date) {
    // Whole seconds are counted from 1601 and so round down, also before 1970; the fraction
    // goes to the milliseconds.
    const time_t t = (time_t)((sint64)(date.mTicks / KQDate::kTicksPerSecond) - kUnixEpochSeconds);

    KQExpandedDate ed;
    tm lt {};
    if (!localtime_r(&t, &lt))
        return ed;

    ed.mYear = (uint32)(lt.tm_year + 1900);
    ed.mMonth = (uint8)(lt.tm_mon + 1);
    ed.mDayOfWeek = (uint8)lt.tm_wday;
    ed.mDay = (uint8)lt.tm_mday;
    ed.mHour = (uint8)lt.tm_hour;
    ed.mMinute = (uint8)lt.tm_min;
    ed.mSecond = (uint8)lt.tm_sec;
    ed.mMilliseconds = (uint16)((date.mTicks / 10000) % 1000);
    return ed;
}

KQDate KQDateFromLocalDate(const KQExpandedDate& date) {
    tm lt {};
    lt.tm_year = (int)date.mYear - 1900;
    lt.tm_mon = date.mMonth - 1;
    lt.tm_mday = date.mDay;
    lt.tm_hour = date.mHour;
    lt.tm_min = date.mMinute;
    lt.tm_sec = date.mSecond;
    lt.tm_isdst = -1;

    // -1 is also the valid result for one second before 1970; mktime fills in the day of the
    // week only on success, so that tells the two apart.
    lt.tm_wday = -1;
    const time_t t = mktime(&lt);
    if ((t == (time_t)-1 && lt.tm_wday < 0) || (sint64)t < -kUnixEpochSeconds)
        return KQDate {};

    return KQDate { (uint64)((sint64)t + kUnixEpochSeconds) * KQDate::kTicksPerSecond +
                    (uint64)date.mMilliseconds * 10000 };
}

void KQAppendLocalDateString(KQStringW& s, const KQExpandedDate& date) {
    AppendTriple(s, date.mYear, 4, date.mMonth, date.mDay, L'-');
}

void KQAppendLocalTimeString(KQStringW& s, const KQExpandedDate& date) {
    AppendTriple(s, date.mHour, 2, date.mMinute, date.mSecond, L':');
}
