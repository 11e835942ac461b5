// Helpers to write code lists as data: B("0101 11") is the code 010111
// written first bit first (spaces group the bits), C(0x17, 5) a code given
// by value and length. Both give the code-list word of wmv_vlc.h.
#pragma once

#include <cstdint>

#include "wmv/wmv_vlc.h"

consteval std::uint32_t B(const char* bits) {
    std::uint32_t value = 0;
    std::uint32_t length = 0;
    for (const char* p = bits; *p; ++p) {
        if (*p == ' ') continue;
        if (*p != '0' && *p != '1') throw "a code is written in 0 and 1";
        value = value << 1 | static_cast<std::uint32_t>(*p - '0');
        ++length;
    }
    if (length == 0 || length > 26) throw "a code has 1 to 26 bits";
    return WmvCodeWord(length, value);
}

consteval std::uint32_t C(std::uint32_t value, std::uint32_t length) {
    if (length == 0 || length > 26 || (value >> length) != 0) throw "a code has 1 to 26 bits";
    return WmvCodeWord(length, value);
}
