/*
 * Converts GUIDs to and from their braced registry text, both as wide strings and as std::string.
 * All parsing runs through the ParseGuid template, which sees the text only through an accessor,
 * so one set of rules serves a terminated wide string and a sized byte string. All formatting runs
 * through FormatGuid, whose ASCII output is widened or wrapped as needed. The parsing entry points
 * fill a local GUID and copy it out only on success, so refused text leaves the caller's value
 * untouched.
 */
#include "platform/guid_text.h"

#include <cstddef>

namespace {

constexpr int kGuidChars = 38;  // "{8-4-4-4-12}"

int HexValue(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Parses exactly 38 units and requires the terminator after them; the
// accessor returns 0 past the end so a short text stops at its terminator.
template <typename At>
bool ParseGuid(At at, GUID* out) {
    // Dash indexes counted with the opening brace at 0: eight digits put the first at 9, and each
    // group of four puts the next five further on.
    static constexpr int kDashes[] = {9, 14, 19, 24};
    if (at(0) != '{' || at(kGuidChars - 1) != '}' || at(kGuidChars) != 0) return false;
    for (int d : kDashes)
        if (at(d) != '-') return false;
    std::uint8_t bytes[16];
    int n = 0;
    for (int i = 1; i < kGuidChars - 1;) {
        if (at(i) == '-') {
            ++i;
            continue;
        }
        // A dash as second digit of a pair gives -1 here and is refused.
        const int hi = HexValue(at(i)), lo = HexValue(at(i + 1));
        if (hi < 0 || lo < 0) return false;
        bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    // The four fixed dashes leave 32 places, so at most 16 bytes are stored. Extra dashes lower
    // the count: two in place of one digit pair give 15.
    if (n != 16) return false;
    // The text has the most significant byte first. Shifts build the value regardless of host byte
    // order, so "{01020304-" yields 0x01020304.
    out->Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                 static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    out->Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    out->Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) out->Data4[i] = bytes[8 + i];
    return true;
}

// The output buffer must hold 39 characters, terminator included.
void FormatGuid(REFGUID g, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    std::uint8_t bytes[16] = {
        static_cast<std::uint8_t>(g.Data1 >> 24), static_cast<std::uint8_t>(g.Data1 >> 16),
        static_cast<std::uint8_t>(g.Data1 >> 8),  static_cast<std::uint8_t>(g.Data1),
        static_cast<std::uint8_t>(g.Data2 >> 8),  static_cast<std::uint8_t>(g.Data2),
        static_cast<std::uint8_t>(g.Data3 >> 8),  static_cast<std::uint8_t>(g.Data3)};
    for (int i = 0; i < 8; ++i) bytes[8 + i] = g.Data4[i];
    int pos = 0, n = 0;
    out[pos++] = '{';
    // Group sizes are in bytes, two digits each: 32 digits, four dashes and two braces make 38.
    for (int group : {4, 2, 2, 2, 6}) {
        if (n) out[pos++] = '-';
        for (int i = 0; i < group; ++i, ++n) {
            out[pos++] = kHex[bytes[n] >> 4];
            out[pos++] = kHex[bytes[n] & 15];
        }
    }
    out[pos++] = '}';
    out[pos] = 0;
}

// Reads one unit at a time so a text shorter than a GUID is never read
// past its terminator.
struct WideAt {
    LPCOLESTR text;
    mutable int valid;  // units known to precede the terminator
    unsigned operator()(int i) const {
        // The count of known units survives between calls, so each unit is tested for the
        // terminator once, whatever order ParseGuid asks in.
        while (valid <= i) {
            if (text[valid] == 0) return 0;
            ++valid;
        }
        return text[i];
    }
};

// The two public callers differ only in the code they pass for malformed or null text.
HRESULT ParseWide(LPCOLESTR text, GUID* guid, HRESULT bad) {
    if (!guid) return E_INVALIDARG;
    if (!text) return bad;
    GUID parsed;
    if (!ParseGuid(WideAt{text, 0}, &parsed)) return bad;
    *guid = parsed;
    return S_OK;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) { return ParseWide(text, clsid, CO_E_CLASSSTRING); }

HRESULT IIDFromString(LPCOLESTR text, IID* iid) { return ParseWide(text, iid, E_INVALIDARG); }

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
    if (!buffer || size < kGuidChars + 1) return 0;
    char text[kGuidChars + 1];
    FormatGuid(guid, text);
    // Runs through index 38, so the terminator is copied too.
    for (int i = 0; i <= kGuidChars; ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
    return kGuidChars + 1;
}

namespace platform {

std::string GuidToString(REFGUID guid) {
    char text[kGuidChars + 1];
    FormatGuid(guid, text);
    return std::string(text, kGuidChars);
}

bool GuidFromString(const std::string& text, GUID* guid) {
    if (!guid) return false;
    // An embedded NUL makes the text longer than the GUID: refused.
    const auto at = [&text](int i) -> unsigned {
        return static_cast<std::size_t>(i) < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    // Past this check, index 38 is beyond the text and reads as the terminator ParseGuid demands.
    if (text.size() != static_cast<std::size_t>(kGuidChars)) return false;
    GUID parsed;
    if (!ParseGuid(at, &parsed)) return false;
    *guid = parsed;
    return true;
}

}  // namespace platform
