/*
 * Checks conversions between Unix seconds, 64-bit FILETIME ticks of 100 ns counted from 1601, and
 * calendar fields, including local time. Two small helpers join and split the halves of a FILETIME
 * so that tests can compare whole tick counts, and ScopedTz switches the process time zone for a
 * block. Expected values are fixed moments, except in the current-time test, which allows two
 * seconds of drift.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/file_time.h"

namespace {

// The high half must be widened before the shift; shifting a 32-bit value by 32 is undefined.
std::uint64_t Ticks(const FILETIME& ft) {
    return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}
FILETIME FromTicks(std::uint64_t t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

// Sets TZ for one scope and puts the earlier state back, where an unset variable is kept apart
// from an empty one. tzset has to follow each change so that the C library picks up the new zone.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTz() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(FileTimeTest, UnixConversions) {
    EXPECT_EQ(Ticks(platform::FileTimeFromUnix(0, 0)), 116444736000000000ull);
    // One second is 10,000,000 ticks and 999,999,999 ns are 9,999,999 whole ticks, the rest being
    // dropped: 19,999,999 in all.
    EXPECT_EQ(Ticks(platform::FileTimeFromUnix(1, 999999999)), 116444736000000000ull + 19999999);
    EXPECT_EQ(Ticks(platform::FileTimeFromUnix(-11644473600LL, 0)), 0u);
    EXPECT_EQ(Ticks(platform::FileTimeFromUnix(-20000000000LL, 0)), 0u);  // before 1601 clamps
    EXPECT_EQ(platform::UnixFromFileTime(platform::FileTimeFromUnix(1110186303, 123456789)), 1110186303);
    EXPECT_EQ(platform::UnixFromFileTime(FromTicks(0)), -11644473600LL);
}

TEST(FileTimeTest, CalendarFieldsOfKnownMoments) {
    // The rows cover the start of both epochs, a fraction of a second and the century rule: 2000
    // has a February 29, while 2100 ends that month on the 28th.
    const struct {
        std::uint64_t ticks;
        SYSTEMTIME st;  // year, month, weekday, day, h, m, s, ms
    } cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},                      // a Monday
        {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},  // a Thursday
        {Ticks(platform::FileTimeFromUnix(1110186303, 250000000)), {2005, 3, 1, 7, 9, 5, 3, 250}},
        {Ticks(platform::FileTimeFromUnix(1135535445, 0)), {2005, 12, 0, 25, 18, 30, 45, 0}},  // a Sunday
        {Ticks(platform::FileTimeFromUnix(951782400, 0)), {2000, 2, 2, 29, 0, 0, 0, 0}},
        {Ticks(platform::FileTimeFromUnix(4107542399, 0)), {2100, 2, 0, 28, 23, 59, 59, 0}},
    };
    for (const auto& c : cases) {
        SYSTEMTIME st;
        const FILETIME ft = FromTicks(c.ticks);
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(std::make_tuple(st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute,
                                  st.wSecond, st.wMilliseconds),
                  std::make_tuple(c.st.wYear, c.st.wMonth, c.st.wDayOfWeek, c.st.wDay, c.st.wHour,
                                  c.st.wMinute, c.st.wSecond, c.st.wMilliseconds))
            << c.ticks;
        FILETIME back;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &back));
        EXPECT_EQ(Ticks(back), c.ticks - c.ticks % 10000);  // the calendar form keeps milliseconds
    }
}

TEST(FileTimeTest, CalendarRoundTripOverCenturies) {
    // The step is about 81 days and the range about 685 years, up to roughly 2286. Since the step
    // leaves 8 when divided by 10000, the ticks below a millisecond vary, and dropping them is
    // tested too.
    for (std::uint64_t t = 0; t < 0x0300000000000000ull; t += 0x00003FFFFFFFFFFFull + 12345) {
        SYSTEMTIME st;
        FILETIME ft = FromTicks(t), back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
        ASSERT_EQ(Ticks(back), t - t % 10000) << t;
    }
}

TEST(FileTimeTest, InvalidValuesAreRefused) {
    // The top bit is set, so the value would be negative as a signed 64-bit number; both
    // conversions must refuse it.
    const FILETIME top = FromTicks(0x8000000000000000ull);
    SYSTEMTIME st;
    FILETIME ft;
    EXPECT_FALSE(FileTimeToSystemTime(&top, &st));
    EXPECT_FALSE(FileTimeToLocalFileTime(&top, &ft));
    // Each row breaks one rule: a year before 1601, month 0 or 13, a day its month lacks (1900 is
    // no leap year), day 0, or a time field one past its limit.
    const SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2005, 0, 0, 1, 0, 0, 0, 0},    {2005, 13, 0, 1, 0, 0, 0, 0},
        {2005, 2, 0, 29, 0, 0, 0, 0},  {1900, 2, 0, 29, 0, 0, 0, 0},   {2005, 4, 0, 31, 0, 0, 0, 0},
        {2005, 1, 0, 0, 0, 0, 0, 0},   {2005, 1, 0, 1, 24, 0, 0, 0},   {2005, 1, 0, 1, 0, 60, 0, 0},
        {2005, 1, 0, 1, 0, 0, 60, 0},  {2005, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& s : bad) {
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&s, &ft)) << s.wYear << "-" << s.wMonth << "-" << s.wDay;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    const SYSTEMTIME leap = {2004, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
}

// The offset of the moment itself applies: a summer time stamp converted in
// winter still gets the summer offset. POSIX TZ strings need no zone files.
TEST(FileTimeTest, LocalTimeFollowsTzAndDaylightSaving) {
    const std::int64_t winter = 1105790400;  // 2005-01-15 12:00 UTC
    const std::int64_t summer = 1121428800;  // 2005-07-15 12:00 UTC
    // POSIX zones count hours west of UTC, so CET-1 is one hour ahead: noon UTC becomes 13:00 in
    // winter and 14:00 in summer. EST5EDT gives 7:00 and 8:00.
    const struct {
        const char* tz;
        int winterHour, summerHour;
    } cases[] = {
        {"UTC0", 12, 12},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 13, 14},
        {"EST5EDT,M4.1.0,M10.5.0", 7, 8},
        {"<+0530>-5:30", 17, 17},
    };
    for (const auto& c : cases) {
        ScopedTz tz(c.tz);
        for (const auto& [sec, hour] : {std::pair{winter, c.winterHour}, std::pair{summer, c.summerHour}}) {
            const FILETIME utc = platform::FileTimeFromUnix(sec, 0);
            FILETIME local;
            SYSTEMTIME st;
            ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
            ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
            EXPECT_EQ(st.wHour, hour) << c.tz << " " << sec;
            // Only the "<+0530>" zone has '+' as its second character, and it alone is off by a
            // half hour: 12:00 UTC is 17:30 there.
            EXPECT_EQ(st.wMinute, std::string(c.tz)[1] == '+' ? 30 : 0) << c.tz;
        }
    }
}

TEST(FileTimeTest, CurrentTime) {
    SYSTEMTIME st, local;
    GetSystemTime(&st);
    const std::int64_t now = ::time(nullptr);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    EXPECT_LE(std::llabs(platform::UnixFromFileTime(ft) - now), 2);
    {
        ScopedTz tz("<+03>-3");
        GetLocalTime(&local);
    }
    ASSERT_TRUE(SystemTimeToFileTime(&local, &ft));
    // SystemTimeToFileTime applies no zone, so local fields three hours ahead come back as now +
    // 10800 seconds.
    EXPECT_LE(std::llabs(platform::UnixFromFileTime(ft) - (now + 3 * 3600)), 2);
}

}  // namespace
