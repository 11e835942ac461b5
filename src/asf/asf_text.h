// ASF text (UTF-16LE) for the callers of the reader: converted to the ANSI
// code page (UTF-8, never through the process locale) and compared with
// names. The file's lengths count a terminator, so both stop at the
// text's end or at its first NUL, whichever comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// At most `units` units of the text; an empty string for a null text.
std::string asf_text_to_ansi(const char16_t* text, std::size_t units);
// The same over stored little-endian bytes (a descriptor's value).
std::string asf_bytes_to_ansi(const std::uint8_t* bytes, std::size_t units);
// True when the text, cut as above, is exactly the ASCII name.
bool asf_text_equals(const char16_t* text, std::size_t units, const char* name);
