#include <base/date.h>
#include <base/string.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace date_test {

constexpr uint64 kEpoch = 116444736000000000ULL;
constexpr uint64 kSecond = 10000000;

KQDate FromUnix(sint64 seconds, uint64 extraTicks = 0) {
    return KQDate { (uint64)(seconds + 11644473600LL) * kSecond + extraTicks };
}

// Runs the tests under a fixed POSIX TZ rule and restores the caller's TZ afterwards.
class KQDateTest : public testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        mHadTZ = tz != nullptr;
        if (tz)
            mSavedTZ = tz;
        SetTZ("UTC0");
    }

    void TearDown() override {
        if (mHadTZ)
            setenv("TZ", mSavedTZ.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    void SetTZ(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool mHadTZ = false;
    std::string mSavedTZ;
};

TEST_F(KQDateTest, CurrentDateAndTimeT) {
    // time() reads the coarse clock, which may lag the precise one by a tick: bracket with the
    // same clock the date is taken from.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t before = ts.tv_sec;
    const KQDate now = KQGetCurrentDate();
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t after = ts.tv_sec;
    EXPECT_GE(KQGetDateAsTimeT(now), (sint64)before);
    EXPECT_LE(KQGetDateAsTimeT(now), (sint64)after);

    EXPECT_EQ(KQGetDateAsTimeT(KQDate { kEpoch }), 0);
    EXPECT_EQ(KQGetDateAsTimeT(KQDate { 125911584000000000ULL }), 946684800);  // 2000-01-01
    EXPECT_EQ(KQGetDateAsTimeT(KQDate { kEpoch + 15000000 }), 1);
    // Truncated toward zero before 1970.
    EXPECT_EQ(KQGetDateAsTimeT(KQDate { kEpoch - 15000000 }), -1);
}

TEST_F(KQDateTest, LocalDateFieldsAndMilliseconds) {
    // 2026-03-05 07:08:09 UTC is a Thursday; 12,345,678 units past the second is 1.234 s.
    const KQExpandedDate ed = KQGetLocalDate(FromUnix(1772694489, 12345678));
    EXPECT_EQ(ed.mYear, 2026u);
    EXPECT_EQ(ed.mMonth, 3);
    EXPECT_EQ(ed.mDayOfWeek, 4);
    EXPECT_EQ(ed.mDay, 5);
    EXPECT_EQ(ed.mHour, 7);
    EXPECT_EQ(ed.mMinute, 8);
    EXPECT_EQ(ed.mSecond, 10);
    EXPECT_EQ(ed.mMilliseconds, 234);

    // Half a second before 1970: the whole seconds round down, not toward zero.
    const KQExpandedDate pre = KQGetLocalDate(KQDate { kEpoch - kSecond / 2 });
    EXPECT_EQ(pre.mYear, 1969u);
    EXPECT_EQ(pre.mSecond, 59);
    EXPECT_EQ(pre.mMilliseconds, 500);
    EXPECT_EQ(KQDateFromLocalDate(pre).mTicks, kEpoch - kSecond / 2);

    // Day of week is ignored and milliseconds come back; 100-ns digits below are lost.
    KQExpandedDate edWrongDay = ed;
    edWrongDay.mDayOfWeek = 0;
    EXPECT_EQ(KQDateFromLocalDate(edWrongDay).mTicks, FromUnix(1772694490, 2340000).mTicks);

    // Dates before 1601 cannot be held and give 0.
    KQExpandedDate tooEarly { 1500, 1, 0, 1, 0, 0, 0, 0 };
    EXPECT_EQ(KQDateFromLocalDate(tooEarly).mTicks, 0u);
}

TEST_F(KQDateTest, AppendStrings) {
    KQStringW s(L">");
    KQAppendLocalDateString(s, KQExpandedDate { 2026, 3, 4, 5, 7, 8, 9, 0 });
    s.append(L" ");
    KQAppendLocalTimeString(s, KQExpandedDate { 2026, 3, 4, 5, 7, 8, 9, 0 });
    s.append(L" ");
    KQAppendLocalDateString(s, KQExpandedDate { 33, 12, 0, 31, 0, 0, 0, 0 });
    s.append(L" ");
    KQAppendLocalTimeString(s, KQExpandedDate { 10000, 1, 0, 1, 23, 59, 0, 0 });
    EXPECT_STREQ(s.c_str(), L">2026-03-05 07:08:09 0033-12-31 23:59:00");
}

// Asks date(1) for the local calendar fields of Unix times under a TZ rule, one run for all.
std::vector<std::array<int, 7>> DateTool(const char* tz, const std::vector<sint64>& times) {
    std::string cmd = "printf '";
    for (sint64 t : times)
        cmd += "@" + std::to_string(t) + "\\n";
    cmd += "' | TZ='" + std::string(tz) + "' date -f - '+%Y %m %w %d %H %M %S'";

    std::vector<std::array<int, 7>> result;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f)
        return result;
    std::array<int, 7> v;
    while (fscanf(f, "%d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) == 7)
        result.push_back(v);
    if (pclose(f) != 0)
        result.clear();
    return result;
}

bool SameWallClock(const KQExpandedDate& a, const KQExpandedDate& b) {
    return a.mYear == b.mYear && a.mMonth == b.mMonth && a.mDay == b.mDay && a.mHour == b.mHour &&
           a.mMinute == b.mMinute && a.mSecond == b.mSecond;
}

TEST_F(KQDateTest, LocalDateMatchesDateToolAcrossDaylightSavingEdges) {
    struct Zone {
        const char* tz;
        sint64 springForward;  // Unix time of the 2026 change to daylight time
        sint64 fallBack;       // and back
    };
    // EST5EDT: 2026-03-08 07:00 UTC and 2026-11-01 06:00 UTC.
    // AEST-10AEDT: 2026-10-03 16:00 UTC and 2026-04-04 16:00 UTC.
    const Zone zones[] = {
        { "EST5EDT,M3.2.0,M11.1.0", 1772953200, 1793512800 },
        { "AEST-10AEDT,M10.1.0,M4.1.0/3", 1791043200, 1775318400 },
    };
    const sint64 offsets[] = { -3601, -3600, -1800, -1, 0, 1, 1800, 3599, 3600 };

    for (const Zone& z : zones) {
        SetTZ(z.tz);
        std::vector<sint64> times;
        for (sint64 edge : { z.springForward, z.fallBack, (sint64)0, (sint64)-86400 * 365 })
            for (sint64 off : offsets)
                times.push_back(edge + off);

        const std::vector<std::array<int, 7>> expected = DateTool(z.tz, times);
        ASSERT_EQ(expected.size(), times.size()) << "date(1) failed for " << z.tz;

        for (size_t i = 0; i < times.size(); ++i) {
            const sint64 t = times[i];
            const KQDate d = FromUnix(t, 1234567);
            const KQExpandedDate ed = KQGetLocalDate(d);
            const std::array<int, 7> got = { (int)ed.mYear, ed.mMonth, ed.mDayOfWeek, ed.mDay,
                                             ed.mHour, ed.mMinute, ed.mSecond };
            EXPECT_EQ(got, expected[i]) << z.tz << " @" << t;
            EXPECT_EQ(ed.mMilliseconds, 123);

            // Round trip: exact for wall times that occur once; a wall time of the repeated
            // hour may come back as either of its two instants.
            const uint64 back = KQDateFromLocalDate(ed).mTicks;
            const uint64 exact = d.mTicks - 4567;
            const bool repeated = SameWallClock(ed, KQGetLocalDate(FromUnix(t - 3600))) ||
                                  SameWallClock(ed, KQGetLocalDate(FromUnix(t + 3600)));
            if (repeated)
                EXPECT_TRUE(back == exact || back == exact - 3600 * kSecond ||
                            back == exact + 3600 * kSecond)
                    << z.tz << " @" << t;
            else
                EXPECT_EQ(back, exact) << z.tz << " @" << t;
        }

        // A wall time inside the skipped hour does not exist. The C library reads it with one of
        // the two offsets, so it lands half an hour after or before the change (glibc: after,
        // i.e. 02:30 becomes 03:30 daylight time); either way it is a valid date near the edge.
        const KQExpandedDate before = KQGetLocalDate(FromUnix(z.springForward - 1800));
        KQExpandedDate skipped = before;
        skipped.mHour = (uint8)(before.mHour + 1);
        skipped.mMilliseconds = 5;
        const KQDate s = KQDateFromLocalDate(skipped);
        EXPECT_TRUE(s.mTicks == FromUnix(z.springForward + 1800, 50000).mTicks ||
                    s.mTicks == FromUnix(z.springForward - 1800, 50000).mTicks)
            << z.tz << " gave " << KQGetDateAsTimeT(s);
    }
}

}  // namespace date_test
