// UTF-16 (BSTR) and UTF-8 text for the probe's output and arguments.
#pragma once

#include <string>

#include <vtlqro/vtlbase.h>

// The text of a BSTR (null is empty) as UTF-8; unpaired surrogates become
// U+FFFD.
std::string BstrToUtf8(BSTR text);
// A new BSTR of UTF-8 text (invalid bytes become U+FFFD); the caller frees
// it.
BSTR Utf8ToBstr(const std::string& text);
// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string SanitizeUtf8(const std::string& text);
