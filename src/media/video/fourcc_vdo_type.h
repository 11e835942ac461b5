// The engine's video type numbers: the row of a video FOURCC in the engine's
// code list. Below 276 a number equals the public VTL_VdoType value; 276
// ("WMVA") has none; from 277 on the public value is one less.
#pragma once

#include <vtlqro/vtlbase.h>

inline constexpr int kVdoFourCCRows = 310;
// The codes in row order, four characters each.
extern const char kVdoFourCCs[kVdoFourCCRows][5];

// Four characters in file order as one 32-bit value (the first in the low byte).
constexpr DWORD MakeFourCC(const char* code) {
    return static_cast<DWORD>(static_cast<unsigned char>(code[0])) |
           static_cast<DWORD>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<DWORD>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<DWORD>(static_cast<unsigned char>(code[3])) << 24;
}

// The row number of a FOURCC, compared case-sensitively from the last row
// down; 0 (the row "XXXX") when no row holds it.
DWORD FourCCToVdoType(DWORD fourcc);
