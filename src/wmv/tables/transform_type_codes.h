// Transform-type code tables of WMV3 P and B pictures: SMPTE 421M (VC-1),
// the TTBLK and TTMB tables, one per quantiser class (below 5, 5 to 12, 13
// and above). Their rows are mapped onto the decoder's symbol numbering by
// what they mean, not by the standard's row order:
//   TTBLK symbol s and TTMB symbol s mod 8: 0 8x8, 1 8x4 second (bottom) half
//   coded, 2 8x4 first (top) half, 3 8x4 both halves, 4 4x8 second (right)
//   half, 5 4x8 first (left) half, 6 4x8 both, 7 4x4; TTMB symbols 0..7 signal
//   the transform type again per block, 8..15 once for the macroblock.
//
// The two upper TTMB classes and the three SUBBLKPAT tables could not be
// written with certainty and are empty: a picture that reads one stops with
// the reader's error status.
#pragma once

#include <cstdint>

#include "wmv/tables/code_lists.h"

// SMPTE 421M, TTBLK, PQUANT below 5.
inline constexpr std::uint32_t kWmvTtblkCodes0[] = {
    8, B("11"), B("10001"), B("10000"), B("00"), B("10010"), B("10011"), B("01"), B("101"),
};
// SMPTE 421M, TTBLK, PQUANT 5 to 12.
inline constexpr std::uint32_t kWmvTtblkCodes1[] = {
    8, B("11"), B("011"), B("101"), B("1000"), B("000"), B("001"), B("1001"), B("010"),
};
// SMPTE 421M, TTBLK, PQUANT 13 and above.
inline constexpr std::uint32_t kWmvTtblkCodes2[] = {
    8, B("01"), B("100"), B("1011"), B("1010"), B("110"), B("111"), B("000"), B("001"),
};

// SMPTE 421M, TTMB, PQUANT below 5.
inline constexpr std::uint32_t kWmvTtmbCodes0[] = {
    16,
    B("11"),     B("1011 10"),  B("1011 111"), B("00"),        B("1011 0"),         B("1010 1"),
    B("01"),     B("100"),      B("1010 0"),   B("1011 1100 01"), B("1011 1100 1"),   B("1011 1101 1"),
    B("1011 1100 0000"), B("1011 1100 0001"), B("1011 1100 001"), B("1011 1101 0"),
};
// SMPTE 421M, TTMB, PQUANT 5 to 12 and 13 and above: missing.
inline constexpr std::uint32_t kWmvTtmbCodes1[] = {0};
inline constexpr std::uint32_t kWmvTtmbCodes2[] = {0};

// SMPTE 421M, SUBBLKPAT (4x4 sub-block pattern - 1): missing.
inline constexpr std::uint32_t kWmvSubblkpatCodes0[] = {0};
inline constexpr std::uint32_t kWmvSubblkpatCodes1[] = {0};
inline constexpr std::uint32_t kWmvSubblkpatCodes2[] = {0};
