// Multibyte helpers for UTF-8 as the ANSI code page. A match must begin on
// a character boundary (a byte that is not a UTF-8 continuation byte), so a
// search for an ASCII byte never lands inside a multibyte character.
#include "platform/mbstring.h"

#include <cstring>

namespace {

inline unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the character starting at p (1 for invalid or ASCII bytes).
std::size_t CharLength(const unsigned char* p) {
    const unsigned char c = *p;
    std::size_t n = 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    for (std::size_t i = 1; i < n; ++i)
        if (!IsContinuation(p[i])) return 1;
    return n;
}

}  // namespace

int _mbsicmp(const unsigned char* a, const unsigned char* b) {
    for (;; ++a, ++b) {
        const unsigned char ca = Fold(*a), cb = Fold(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

int _mbsnbicmp(const unsigned char* a, const unsigned char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = Fold(a[i]), cb = Fold(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
    return 0;
}

unsigned char* _mbsstr(const unsigned char* text, const unsigned char* part) {
    const std::size_t n = std::strlen(reinterpret_cast<const char*>(part));
    for (const unsigned char* p = text; *p; p += CharLength(p)) {
        if (std::strncmp(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(part), n) == 0)
            return const_cast<unsigned char*>(p);
    }
    return n == 0 ? const_cast<unsigned char*>(text) : nullptr;
}

unsigned char* _mbspbrk(const unsigned char* text, const unsigned char* set) {
    for (const unsigned char* p = text; *p; p += CharLength(p)) {
        const std::size_t len = CharLength(p);
        for (const unsigned char* s = set; *s; s += CharLength(s)) {
            const std::size_t slen = CharLength(s);
            if (slen == len && std::memcmp(p, s, len) == 0) return const_cast<unsigned char*>(p);
        }
    }
    return nullptr;
}

namespace {
// Encodes a character code the way _mbsrchr receives it: single bytes as
// themselves, lead bytes in the higher positions.
std::size_t CodeBytes(unsigned int ch, unsigned char out[4]) {
    std::size_t n = 0;
    unsigned char tmp[4];
    do {
        tmp[n++] = static_cast<unsigned char>(ch & 0xFF);
        ch >>= 8;
    } while (ch && n < 4);
    for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}
}  // namespace

unsigned char* _mbsrchr(const unsigned char* text, unsigned int ch) {
    unsigned char code[4];
    const std::size_t n = CodeBytes(ch, code);
    const unsigned char* last = nullptr;
    const unsigned char* p = text;
    for (; *p; p += CharLength(p)) {
        if (CharLength(p) == n && std::memcmp(p, code, n) == 0) last = p;
    }
    if (ch == 0) return const_cast<unsigned char*>(p);
    return const_cast<unsigned char*>(last);
}

unsigned char* _mbschr(const unsigned char* text, unsigned int ch) {
    unsigned char code[4];
    const std::size_t n = CodeBytes(ch, code);
    const unsigned char* p = text;
    for (; *p; p += CharLength(p)) {
        if (CharLength(p) == n && std::memcmp(p, code, n) == 0) return const_cast<unsigned char*>(p);
    }
    return ch == 0 ? const_cast<unsigned char*>(p) : nullptr;
}

unsigned char* _mbsupr(unsigned char* text) {
    for (unsigned char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<unsigned char>(*p - 32);
    return text;
}

unsigned char* _mbslwr(unsigned char* text) {
    for (unsigned char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<unsigned char>(*p + 32);
    return text;
}

int _stricmp(const char* a, const char* b) {
    return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

int _strnicmp(const char* a, const char* b, std::size_t n) {
    return _mbsnbicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b), n);
}

std::size_t CharacterPrefixLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    // The character holding the first byte that goes starts at most 3 bytes back.
    std::size_t start = maxBytes;
    for (int back = 0; back < 3 && start > 0 && IsContinuation(p[start]); ++back) --start;
    if (start == maxBytes || IsContinuation(p[start])) return maxBytes;
    // CharLength reads only inside text: the sequence ends at or before p[maxBytes].
    return start + CharLength(p + start) > maxBytes ? start : maxBytes;
}
