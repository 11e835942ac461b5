/*
 * Converts between UTF-16 BSTRs and UTF-8 strings one code point at a time, and cleans UTF-8 by
 * decoding it and encoding it again. Both directions replace what is malformed with U+FFFD instead
 * of failing, and each loop step consumes at least one unit of input, so damaged text cannot stall
 * it.
 */
#include "probe/probe_text.h"

#include <vector>

namespace {

// Does no checking of its own: c must not be a surrogate or lie above 0x10FFFF, which both callers
// ensure beforehand. U+20AC, for example, takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[i]; advances i. Invalid, overlong and
// surrogate sequences give U+FFFD and advance by one byte.
char32_t DecodeUtf8(const std::string& text, std::size_t& i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80, so
    // it is rejected as overlong.
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + static_cast<std::size_t>(len) > text.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const unsigned char n = b(i + static_cast<std::size_t>(k));
        if ((n & 0xC0) != 0x80) {
            // Only the lead byte is given up, so the byte that broke the sequence is decoded
            // afresh: E2 41 gives U+FFFD and then "A".
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (n & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

}  // namespace

std::string BstrToUtf8(BSTR text) {
    std::string out;
    // The length comes from the BSTR itself and not from a terminator, so embedded NULs are kept.
    const UINT n = SysStringLen(text);
    for (UINT i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

BSTR Utf8ToBstr(const std::string& text) {
    std::vector<OLECHAR> units;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = DecodeUtf8(text, i);
        if (c >= 0x10000) {
            // The reverse of the pairing in BstrToUtf8: 0x1F600 less 0x10000 is 0xF600, whose
            // upper ten bits give D83D and lower ten DE00.
            units.push_back(static_cast<OLECHAR>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<OLECHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<OLECHAR>(c));
        }
    }
    // Passing the length keeps NULs inside the text. The result is null if the allocation fails.
    return SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

std::string SanitizeUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) AppendUtf8(out, DecodeUtf8(text, i));
    return out;
}
