// Readable companions of raw record values for the text output: times in
// 100-ns units as seconds, CD track seconds as minutes, file times padded
// and with their zone. The JSON output keeps the raw values only.
#pragma once

#include <string>

#include "probe/probe_value.h"

// Adds the notes to the fields of one printed record of that type.
void AddReadableNotes(const std::string& recordName, ProbeValue* record);

// "3.056 s" below a minute, "2:05.000" and "1:02:05.000" above; whole
// seconds "7 s", "4:21", "1:02:05". Empty for what is no number of seconds.
std::string SecondsText(double seconds, bool wholeSeconds = false);

// "20:14:08 UTC+01:00" for the library's local "2026-12-27" and "20:14:8";
// empty when either does not read as a date or a time.
std::string LocalTimeText(const std::string& date, const std::string& time);
