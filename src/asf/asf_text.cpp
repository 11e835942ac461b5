/*
 * Both conversions end in the same call: stored bytes are first assembled into units, then the
 * text is cut at its first NUL and converted. The comparison makes the same cut but works on the
 * units directly.
 */
#include "asf/asf_text.h"

#include <climits>
#include <cstring>
#include <vector>

#include "platform/codepage.h"

namespace {

std::size_t UnitsBeforeNul(const char16_t* text, std::size_t units) {
    std::size_t n = 0;
    while (n < units && text[n] != u'\0') ++n;
    return n;
}

}  // namespace

std::string asf_text_to_ansi(const char16_t* text, std::size_t units) {
    if (!text) return {};
    const std::size_t n = UnitsBeforeNul(text, units);
    // The limit keeps n * 3 within int, the type the conversion takes for its sizes; longer text
    // gives an empty string.
    if (n == 0 || n > INT_MAX / 3) return {};
    // Three bytes per unit hold any UTF-8 a unit (or half a pair) becomes.
    std::string out(n * 3, '\0');
    const int written = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), out.data(),
                                            static_cast<int>(out.size()), nullptr, nullptr);
    // A failed conversion returns 0, which leaves an empty string rather than a run of NULs.
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

std::string asf_bytes_to_ansi(const std::uint8_t* bytes, std::size_t units) {
    if (!bytes) return {};
    std::vector<char16_t> text(units);
    for (std::size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return asf_text_to_ansi(text.data(), units);
}

bool asf_text_equals(const char16_t* text, std::size_t units, const char* name) {
    if (!text || !name) return false;
    const std::size_t n = UnitsBeforeNul(text, units);
    if (n != std::strlen(name)) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] != static_cast<unsigned char>(name[i])) return false;
    return true;
}
