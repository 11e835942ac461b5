/*
 * Converts between Unix times, FILETIME tick counts and calendar fields. The two halves of a
 * FILETIME are joined into one 64-bit count, and calendar work splits that count into whole days
 * since 1601 and a remainder within the day. The current-time calls read the realtime clock and
 * pass through the same conversions. Those that return BOOL check their input first, so a failure
 * sets ERROR_INVALID_PARAMETER and leaves the output untouched.
 */
#include "platform/file_time.h"

#include <time.h>

#include "platform/errors.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;

std::uint64_t Ticks(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FromTicks(std::uint64_t t) {
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

// Days from 1601-01-01 to the given civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last. For 1601-01-01 this gives y 1600, era 4, yoe 0 and doy 306, and the result
    // is day 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t daysFrom1970 = era * 146097 + static_cast<std::int64_t>(doe) - 719468;
    return daysFrom1970 + kEpochDelta / 86400;
}

void CivilFromDays(std::int64_t days1601, std::int64_t* y, unsigned* m, unsigned* d) {
    const std::int64_t z = days1601 - kEpochDelta / 86400 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096, this
    // is 145999 / 365 = 399; without the last term it would be 400, a year too many.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

BOOL Fail() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace

namespace platform {

FILETIME FileTimeFromUnix(std::int64_t sec, std::int64_t nsec) {
    // Times before 1601 clamp to 0, times past the FILETIME range to its end.
    std::int64_t ticks;
    // Each step reports overflow instead of wrapping, and the sign of sec then picks the end to
    // clamp to. The upper end is the largest count the conversions below still accept.
    if (__builtin_add_overflow(sec, kEpochDelta, &ticks) ||
        __builtin_mul_overflow(ticks, kTicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, nsec / 100, &ticks))
        return FromTicks(sec < 0 ? 0 : 0x7FFFFFFFFFFFFFFFull);
    return FromTicks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

// The division happens before the epoch is subtracted, so fractions round towards the past: one
// tick before 1970 gives -1, not 0.
std::int64_t UnixFromFileTime(const FILETIME& ft) {
    return static_cast<std::int64_t>(Ticks(ft) / kTicksPerSecond) - kEpochDelta;
}

}  // namespace platform

// The offset that applies at the given moment (so a summer date gets the
// summer offset even in winter), read from TZ as it stands now.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (!utc || !local) return Fail();
    const std::uint64_t t = Ticks(*utc);
    // From here up the count would turn negative in the signed arithmetic below.
    if (t >= 0x8000000000000000ull) return Fail();
    const time_t sec = static_cast<time_t>(platform::UnixFromFileTime(*utc));
    ::tzset();
    struct tm tm;
    if (!::localtime_r(&sec, &tm)) return Fail();
    // tm_gmtoff is in seconds east of UTC, so an offset of one hour adds 3600 * 10000000 ticks.
    const std::int64_t shifted =
        static_cast<std::int64_t>(t) + static_cast<std::int64_t>(tm.tm_gmtoff) * kTicksPerSecond;
    if (shifted < 0) return Fail();
    *local = FromTicks(static_cast<std::uint64_t>(shifted));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st) return Fail();
    const std::uint64_t t = Ticks(*ft);
    if (t >= 0x8000000000000000ull) return Fail();
    const std::uint64_t totalMs = t / 10000;
    const std::uint64_t days = totalMs / 86400000;
    const std::uint64_t msOfDay = totalMs % 86400000;
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(static_cast<std::int64_t>(days), &y, &m, &d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(msOfDay / 3600000);
    st->wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
    st->wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
    st->wMilliseconds = static_cast<WORD>(msOfDay % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (!st || !ft) return Fail();
    static constexpr unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes kMonthDays. 30827 is the last year that fits
    // entirely below the signed 64-bit limit. wDayOfWeek is not looked at.
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
        return Fail();
    // February 29 passes for 2000 but not for 1900.
    const unsigned dim = kMonthDays[st->wMonth - 1] + (st->wMonth == 2 && IsLeap(st->wYear) ? 1 : 0);
    if (st->wDay > dim) return Fail();
    const std::int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay);
    const std::int64_t ms =
        ((days * 24 + st->wHour) * 60 + st->wMinute) * 60000 + st->wSecond * 1000 + st->wMilliseconds;
    *ft = FromTicks(static_cast<std::uint64_t>(ms) * 10000);
    return TRUE;
}

void GetSystemTime(SYSTEMTIME* st) {
    if (!st) return;
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const FILETIME ft = platform::FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
    FileTimeToSystemTime(&ft, st);
}

void GetLocalTime(SYSTEMTIME* st) {
    if (!st) return;
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const FILETIME utc = platform::FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
    FILETIME local;
    // Falls back to UTC so that st is still filled in.
    if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
    FileTimeToSystemTime(&local, st);
}
