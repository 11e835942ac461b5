// UTF-8 <-> UTF-16 for the ANSI code page. Ill-formed UTF-8 is replaced one
// maximal subpart at a time (the Unicode recommendation): a truncated
// sequence gives one U+FFFD, a stray byte gives one U+FFFD. Overlong forms,
// encoded surrogates and values above U+10FFFF are ill-formed.
#include "platform/codepage.h"

#include <cstring>
#include <limits>

#include "platform/errors.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// All three accepted values run the same UTF-8 code. The page number matters again only in
// WideCharToMultiByte, where CP_UTF8 refuses the default-character arguments.
bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_UTF8; }

// Decodes the sequence at s[0..n). Returns the bytes consumed (at least 1)
// and sets *cp, or *valid false for an ill-formed subpart.
int DecodeUtf8(const unsigned char* s, std::size_t n, char32_t* cp, bool* valid) {
    // Reads s[0] unchecked, so n must be at least 1. *cp is written only for a well-formed
    // sequence; for the rest the caller supplies the replacement.
    const unsigned char c = s[0];
    *valid = true;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int need;
    // These bounds apply to the second byte alone, because a few lead bytes allow just part of
    // 80..BF there. A bad form is thus rejected before its trailing bytes are consumed.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        value = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;  // overlong below U+0800
        if (c == 0xED) hi = 0x9F;  // surrogates U+D800..U+DFFF
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        value = c & 0x07;
        if (c == 0xF0) lo = 0x90;  // overlong below U+10000
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        *valid = false;
        // Bytes 80..C1 and F5..FF cannot start a sequence, so each is consumed alone.
        return 1;
    }
    for (int k = 1; k <= need; ++k) {
        if (static_cast<std::size_t>(k) >= n) {
            *valid = false;
            // E2 82 at the end of the input stops at k = 2 and consumes both bytes as one subpart.
            return k;
        }
        const unsigned char b = s[k];
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            *valid = false;
            // The offending byte is not consumed, since it may start the next character. E2 82 41
            // returns 2 here and 41 is then decoded as A; ED A0 80 fails at its second byte and
            // ends up as three replacements, one per byte.
            return k;
        }
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    *cp = value;
    return need + 1;
}

// Picks the shortest form and checks nothing: surrogates must be replaced before the call, and cp
// must not exceed 10FFFF.
int EncodeUtf8(char32_t cp, unsigned char out[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

int Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPOLESTR dst, int dstChars) {
    if (!KnownCodePage(codePage) || !src || srcBytes == 0 || srcBytes < -1 || dstChars < 0 ||
        (!dst && dstChars != 0))
        return Fail(ERROR_INVALID_PARAMETER);
    // An explicit length may cover zero bytes, which convert like any other character and do not
    // end the input.
    const std::size_t len = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcBytes);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < len;) {
        char32_t cp = 0;
        bool valid;
        i += static_cast<std::size_t>(DecodeUtf8(s + i, len - i, &cp, &valid));
        if (!valid) {
            if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
            cp = kReplacement;
        }
        const std::size_t units = cp >= 0x10000 ? 2 : 1;
        if (dstChars != 0) {
            // The whole character must fit, so a surrogate pair is never cut in half. Units stored
            // before the failure stay in dst, though the return value is 0.
            if (written + units > static_cast<std::size_t>(dstChars)) return Fail(ERROR_INSUFFICIENT_BUFFER);
            if (units == 2) {
                // U+1F600 leaves v = 0xF600: the upper ten bits, 0x3D, give D83D and the lower
                // ten, 0x200, give DE00.
                const char32_t v = cp - 0x10000;
                dst[written] = static_cast<OLECHAR>(0xD800 + (v >> 10));
                dst[written + 1] = static_cast<OLECHAR>(0xDC00 + (v & 0x3FF));
            } else {
                dst[written] = static_cast<OLECHAR>(cp);
            }
        }
        written += units;
    }
    return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCOLESTR src, int srcChars, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, BOOL* usedDefault) {
    if (!KnownCodePage(codePage) || !src || srcChars == 0 || srcChars < -1 || dstBytes < 0 ||
        (!dst && dstBytes != 0))
        return Fail(ERROR_INVALID_PARAMETER);
    // UTF-8 has no default character; the ANSI code page accepts the
    // arguments (a replaced lone surrogate is reported as a default use).
    if (codePage == CP_UTF8 && (defaultChar || usedDefault)) return Fail(ERROR_INVALID_PARAMETER);
    // Cleared before any conversion, so the flag is also defined when a later step fails.
    if (usedDefault) *usedDefault = FALSE;
    std::size_t len;
    if (srcChars == -1) {
        len = 0;
        while (src[len]) ++len;
        ++len;
    } else {
        len = static_cast<std::size_t>(srcChars);
    }
    const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < len;) {
        char32_t cp = src[i++];
        // The i < len test must come before src[i] is read: a high surrogate in the last position
        // counts as a lone one.
        if (cp >= 0xD800 && cp <= 0xDBFF && i < len && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i++] - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
            // Only the lone unit has been consumed, so the unit after it is examined afresh. The
            // replacement is U+FFFD whatever defaultChar holds.
            cp = kReplacement;
            if (usedDefault) *usedDefault = TRUE;
        }
        unsigned char bytes[4];
        const int n = EncodeUtf8(cp, bytes);
        // Up to 3 bytes per unit: a huge source may not have a countable result.
        if (written + static_cast<std::size_t>(n) > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            return Fail(ERROR_INVALID_PARAMETER);
        if (dstBytes != 0) {
            if (written + static_cast<std::size_t>(n) > static_cast<std::size_t>(dstBytes))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(dst + written, bytes, static_cast<std::size_t>(n));
        }
        written += static_cast<std::size_t>(n);
    }
    return static_cast<int>(written);
}
