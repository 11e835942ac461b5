// File times: 100-ns intervals since 1601-01-01 UTC, and the calendar form.
#pragma once

#include <vtlqro/vtlbase.h>

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Uses the process's local time zone (TZ), as Windows uses the system's.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
void GetSystemTime(SYSTEMTIME* st);
void GetLocalTime(SYSTEMTIME* st);

namespace platform {
// Seconds and nanoseconds since the Unix epoch to a FILETIME and back.
FILETIME FileTimeFromUnix(std::int64_t sec, std::int64_t nsec);
std::int64_t UnixFromFileTime(const FILETIME& ft);
}  // namespace platform
