/*
 * Attaches readable notes to fields of a printed record. AddReadableNotes picks the fields by
 * record type; SecondsText words the numeric ones and LocalTimeText the pairs of date and time
 * strings. Fields that are missing or of an unexpected kind are passed over without an error. The
 * zone in a file time comes from the local zone settings of the running process, through mktime.
 */
#include "probe/probe_notes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Fields holding times in 100-ns units, in every public record that has them.
const char* const kHundredNanoseconds[] = {"Duration", "AvgTimePerFrame", "rtTimestamp", "rtTimelength",
                                           "properties_duration"};

bool Number(const ProbeValue& v, double* out) {
    if (v.kind() == ProbeValue::kSigned)
        *out = static_cast<double>(v.asSigned());
    else if (v.kind() == ProbeValue::kUnsigned)
        *out = static_cast<double>(v.asUnsigned());
    else
        return false;
    return true;
}

// Whole numbers within the range, separated as "2026-12-27" or "20:14:8".
bool Fields(const std::string& text, char separator, int out[3], const int low[3], const int high[3]) {
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        // strtol would accept leading blanks and a sign, so a digit is demanded first; an empty
        // part fails here too.
        if (*p < '0' || *p > '9') return false;
        const long v = std::strtol(p, &end, 10);
        // Too many digits make strtol return LONG_MAX, which is above every limit used here, so
        // the cast to int cannot overflow.
        if (v < low[i] || v > high[i]) return false;
        out[i] = static_cast<int>(v);
        p = end;
        if (i < 2 && *p++ != separator) return false;
    }
    return *p == '\0';
}

void NoteTime(ProbeValue* record, const char* dateField, const char* timeField) {
    const ProbeValue* date = record->Find(dateField);
    ProbeValue* time = record->Find(timeField);
    if (!date || !time || date->kind() != ProbeValue::kString || time->kind() != ProbeValue::kString) return;
    const std::string text = LocalTimeText(date->text(), time->text());
    if (!text.empty()) time->SetNote(text);
}

}  // namespace

std::string SecondsText(double seconds, bool wholeSeconds) {
    const double unit = wholeSeconds ? 1 : 1000;
    // 9e15 lies below 2^53, so the scaled count is still exact to the unit in a double and fits a
    // long long.
    if (!std::isfinite(seconds) || std::fabs(seconds) * unit > 9e15) return {};
    // Rounded once, so that 59.9996 s reads 1:00.000 and never 60.000 s.
    const long long count = std::llround(std::fabs(seconds) * unit);
    const long long whole = wholeSeconds ? count : count / 1000;
    const long long millis = wholeSeconds ? 0 : count % 1000;
    // The sign depends on the rounded count: -0.0001 s gives "0.000 s", not "-0.000 s".
    const char* sign = seconds < 0 && count ? "-" : "";
    char fraction[8] = "";
    if (!wholeSeconds) std::snprintf(fraction, sizeof fraction, ".%03lld", millis);
    char out[64];
    if (whole < 60)
        std::snprintf(out, sizeof out, "%s%lld%s s", sign, whole, fraction);
    else if (whole < 3600)
        std::snprintf(out, sizeof out, "%s%lld:%02lld%s", sign, whole / 60, whole % 60, fraction);
    else
        std::snprintf(out, sizeof out, "%s%lld:%02lld:%02lld%s", sign, whole / 3600, whole / 60 % 60,
                      whole % 60, fraction);
    return out;
}

std::string LocalTimeText(const std::string& date, const std::string& time) {
    static const int dateLow[3] = {1601, 1, 1}, dateHigh[3] = {30827, 12, 31};
    static const int timeLow[3] = {0, 0, 0}, timeHigh[3] = {23, 59, 59};
    int d[3], t[3];
    if (!Fields(date, '-', d, dateLow, dateHigh) || !Fields(time, ':', t, timeLow, timeHigh)) return {};
    // The zone of that moment, as the library used it to make local time.
    std::tm tm{};
    // struct tm counts years from 1900 and months from 0, so 2026-12-27 is stored as 126, 11, 27.
    tm.tm_year = d[0] - 1900;
    tm.tm_mon = d[1] - 1;
    tm.tm_mday = d[2];
    tm.tm_hour = t[0];
    tm.tm_min = t[1];
    tm.tm_sec = t[2];
    // A negative value lets mktime work out whether summer time applies on that date.
    tm.tm_isdst = -1;
    char zone[48] = "";
    if (std::mktime(&tm) != static_cast<std::time_t>(-1)) {
        const long offset = tm.tm_gmtoff;
        // An offset of -12600 s gives 210 minutes and so "UTC-03:30".
        const long minutes = std::labs(offset) / 60;
        std::snprintf(zone, sizeof zone, " UTC%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                      minutes % 60);
    }
    char out[96];
    // Printed from the parsed numbers because mktime may have moved tm, for example for an hour
    // that summer time skips.
    std::snprintf(out, sizeof out, "%02d:%02d:%02d%s", t[0], t[1], t[2], zone);
    return out;
}

void AddReadableNotes(const std::string& recordName, ProbeValue* record) {
    if (!record || record->kind() != ProbeValue::kObject) return;
    if (recordName == "VTL_FileInfo") {
        NoteTime(record, "CreationDate", "CreationTime");
        NoteTime(record, "LastWriteDate", "LastWriteTime");
        return;
    }
    double v = 0;
    if (recordName == "VTL_CDDB_TrackInfo") {
        if (ProbeValue* sec = record->Find("Sec"); sec && Number(*sec, &v))
            sec->SetNote(SecondsText(v, true));
        return;
    }
    for (const char* name : kHundredNanoseconds) {
        ProbeValue* field = record->Find(name);
        if (field && Number(*field, &v)) field->SetNote(SecondsText(v * 1e-7));
    }
}
