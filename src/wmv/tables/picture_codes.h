// Code tables of the picture and macroblock layers that the decoder's own
// design writes out, and the small fixed tables of the WMV3 picture header
// (which follow SMPTE 421M, the VC-1 standard, for Simple and Main profile
// pictures).
#pragma once

#include <cstdint>

#include "wmv/tables/code_lists.h"

// Intra coded-block pattern of versions 3 to 6; the symbol is the six coded
// bits before their prediction, bit 5 = luma block 0.
inline constexpr std::uint32_t kWmvIntraCbpCodes[] = {
    64,
    B("1"), B("0101 11"), B("0100 1"), B("0010 1"), B("0011 0"), B("0010 0011 1"),
    B("0100 000"), B("0010 000"), B("0001 0"), B("0011 1110 0"), B("0111 010"), B("0011 101"),
    B("0000 10"), B("0111 0110 0"), B("0111 0111"), B("0000 0000"), B("0001 1"), B("0101 1011 1"),
    B("0101 100"), B("0010 011"), B("0000 01"), B("0101 1010 00"), B("0100 0110"), B("0011 1111"),
    B("0111 10"), B("0011 1000 1001 0"), B("0101 1010 1"), B("0100 0010"), B("0100 010"), B("0011 1000 101"),
    B("0100 0111 10"), B("0100 0011 1"), B("0110"), B("0000 0001 1"), B("0011 110"), B("0111 00"),
    B("0010 010"), B("0011 1000 1000"), B("0010 0010 0"), B("0011 1000 0"), B("0111 11"), B("0100 0111 110"),
    B("0011 1001"), B("0100 0111 0"), B("0000 001"), B("0011 1000 110"), B("0101 1011 0"), B("0010 0010 1"),
    B("0101 00"), B("0100 0111 111"), B("0011 1110 1"), B("0000 1100 0"), B("0000 111"), B("0011 1000 111"),
    B("0100 0011 0"), B("0000 1100 1"), B("0101 01"), B("0111 0110 11"), B("0000 0001 0"), B("0010 0011 0"),
    B("0000 1101"), B("0011 1000 1001 1"), B("0111 0110 10"), B("0101 1010 01"),
};

// WMV3 P-picture coded-block pattern, CBPTAB 0; symbol bit k = block k (0..3
// luma in raster order, 4 U, 5 V).
inline constexpr std::uint32_t kWmvCbpcyCodes0[] = {
    64,
    B("0000 0000 0000 0"), B("0000 01"), B("0000 1"), B("0001 00"), B("0001 01"),
    B("0000 001"), B("0001 100"), B("0010 0"), B("0001 101"), B("0001 110"),
    B("0010 10"), B("0010 11"), B("0011 00"), B("0011 1"), B("0011 01"),
    B("010"), B("0001 111"), B("0000 0001"), B("0110 0000"), B("0000 0000 0000 1"),
    B("0110 001"), B("0110 0001"), B("0000 0000 0001 0"), B("0110 0100"), B("0000 0000 0001 1"),
    B("0000 0000 0010 0"), B("0000 0000 0010 1"), B("0110 0101"), B("0110 0110"), B("0110 100"),
    B("0110 101"), B("100"), B("0000 0000 0011 0"), B("0000 0000 0011 1"), B("0110 110"),
    B("0110 0111"), B("0000 0000 0100 0"), B("0000 0000 0100 1"), B("0000 0000 0101 0"), B("0110 1110"),
    B("0000 0000 0101 1"), B("0000 0000 0110 0"), B("0110 1111"), B("0111 000"), B("0111 0010"),
    B("0111 010"), B("0111 0011"), B("101"), B("0000 0000 0110 1"), B("0000 0000 0111"),
    B("0000 0000 1000"), B("0000 0000 1001"), B("0000 0000 1010"), B("0000 0000 1011"), B("0000 0000 1100"),
    B("0111 10"), B("0000 0000 1101"), B("0000 0000 1110"), B("0000 0000 1111"), B("0111 0110"),
    B("0111 0111"), B("0111 110"), B("0111 111"), B("11"),
};

// WMV3 P-picture coded-block pattern, CBPTAB 1; symbol bit k = block k (0..3
// luma in raster order, 4 U, 5 V).
inline constexpr std::uint32_t kWmvCbpcyCodes1[] = {
    64,
    B("0000 0000 0000 00"), B("001"), B("010"), B("0000 1"), B("011"),
    B("0001"), B("1000 0"), B("1000 1"), B("101"), B("1001 0"),
    B("1100"), B("1001 1"), B("1101"), B("0000 01"), B("1110 0"),
    B("1110 10"), B("0000 0001"), B("0000 0000 0000 01"), B("0000 0000 0000 1"), B("0000 0010"),
    B("0000 0011"), B("0000 0000 0001 0"), B("0000 0000 0001 1"), B("1110 1100"), B("1110 1101"),
    B("0000 0000 0010 0"), B("0000 0000 0010 1"), B("1110 1110"), B("0000 0000 0011 0"), B("0000 0000 0011 1"),
    B("1110 1111"), B("0000 0000 0100 0"), B("0000 0000 0100 1"), B("1111 0000"), B("0000 0000 0101 0"),
    B("0000 0000 0101 1"), B("1111 001"), B("1111 010"), B("0000 0000 0110 0"), B("0000 0000 0110 1"),
    B("0000 0000 0111 0"), B("0000 0000 0111 1"), B("1111 0001"), B("1111 0110"), B("0000 0000 1000 0"),
    B("0000 0000 1000 1"), B("1111 100"), B("1111 11"), B("0000 0000 1001 0"), B("0000 0000 1001 1"),
    B("0000 0000 1010 0"), B("0000 0000 1010 1"), B("0000 0000 1011 0"), B("0000 0000 1011 1"), B("0000 0000 1100 0"),
    B("0000 0000 1100 1"), B("0000 0000 1101 0"), B("0000 0000 1101 1"), B("0000 0000 1110 0"), B("0000 0000 1110 1"),
    B("0000 0000 1111 0"), B("0000 0000 1111 1"), B("1111 0111"), B("1111 101"),
};

// WMV3 P-picture coded-block pattern, CBPTAB 2; symbol bit k = block k (0..3
// luma in raster order, 4 U, 5 V).
inline constexpr std::uint32_t kWmvCbpcyCodes2[] = {
    64,
    B("0000 0000 0000 0"), B("0000 1"), B("0001 0"), B("0001 1"), B("0010"),
    B("0011"), B("0000 01"), B("0100"), B("0101"), B("0110 00"),
    B("0111"), B("0110 1"), B("1000 0"), B("1000 1"), B("1001"),
    B("101"), B("0110 01"), B("0000 0001"), B("0000 0000 01"), B("0000 0000 1"),
    B("0000 0010"), B("0000 0011"), B("1100 000"), B("1100 0010"), B("0000 0000 0000 1"),
    B("0000 0000 0001 0"), B("1100 010"), B("1100 011"), B("1100 0011"), B("1100 1000"),
    B("1100 101"), B("1101 0"), B("1100 1001"), B("1100 110"), B("1100 1110 0"),
    B("1100 1110 1"), B("1100 1111 0"), B("1101 10"), B("1101 1100"), B("1101 111"),
    B("1101 1101"), B("0000 0000 0001 1"), B("1110 0000"), B("1110 001"), B("1110 0001"),
    B("1110 010"), B("1110 0110"), B("1110 1"), B("1110 0111"), B("1100 1111 1"),
    B("1111 0000"), B("0000 0000 0010 0"), B("1111 0001"), B("1111 0010 0"), B("0000 0000 0010 1"),
    B("1111 0011"), B("0000 0000 0011"), B("1111 0100"), B("1111 0101"), B("1111 0010 1"),
    B("1111 0110 0"), B("1111 0110 1"), B("1111 0111"), B("1111 1"),
};

// WMV3 P-picture coded-block pattern, CBPTAB 3; symbol bit k = block k (0..3
// luma in raster order, 4 U, 5 V).
inline constexpr std::uint32_t kWmvCbpcyCodes3[] = {
    64,
    B("0000 0000 0"), B("01"), B("001"), B("0000 0000 1"), B("10"),
    B("0000 0001 0"), B("0000 0001 1"), B("0000 0010 0"), B("11"), B("0000 0010 1"),
    B("0000 0011 0"), B("0000 0011 1"), B("0000 0100 0"), B("0000 0100 1"), B("0000 0101 0"),
    B("0000 0101 1"), B("0000 0110 0"), B("0000 0110 1"), B("0000 0111 0"), B("0000 0111 1"),
    B("0000 1000 0"), B("0000 1000 1"), B("0000 1001 0"), B("0000 1001 1"), B("0000 1010 0"),
    B("0000 1010 1"), B("0000 1011 0"), B("0000 1011 1"), B("0000 1100 0"), B("0000 1100 1"),
    B("0000 1101 0"), B("0000 1101 1"), B("0000 1110 0"), B("0000 1110 1"), B("0000 1111 0"),
    B("0000 1111 1"), B("0001 0000 0"), B("0001 0000 1"), B("0001 0001 0"), B("0001 0001 1"),
    B("0001 0010 0"), B("0001 0010 1"), B("0001 0011 0"), B("0001 0011 1"), B("0001 0100 0"),
    B("0001 0100 1"), B("0001 0101 0"), B("0001 0101 1"), B("0001 0110 0"), B("0001 0110 1"),
    B("0001 0111 0"), B("0001 0111 1"), B("0001 1000 0"), B("0001 1000 1"), B("0001 1001 0"),
    B("0001 1001 1"), B("0001 1010 0"), B("0001 1010 1"), B("0001 1011 0"), B("0001 1011 1"),
    B("0001 1100"), B("0001 1101"), B("0001 1110"), B("0001 1111"),
};

// Bitplane coding mode (IMODE), symbols in the order of the BITPLANE_ modes:
// raw, Norm-2, Diff-2, Norm-6, Diff-6, row-skip, column-skip.
inline constexpr std::uint32_t kWmvImodeCodes[] = {
    7, B("0000"), B("10"), B("001"), B("11"), B("0001"), B("010"), B("011"),
};

// Norm-2 pairs: symbol = first bit + 2 x second bit.
inline constexpr std::uint32_t kWmvNorm2Codes[] = {4, B("0"), B("100"), B("101"), B("11")};

// Norm-6 tiles whose code is 0000 followed by a 4-bit index: the tile values
// with two bits set, index 15 giving 0.
inline constexpr std::uint8_t kWmvNorm6TileTable[16] = {3, 5, 6, 9, 10, 12, 17, 18, 20, 24, 33, 34, 36, 40, 48, 0};

// MVRANGE: 0, 10, 110, 111.
inline constexpr std::uint32_t kWmvMvRangeCodes[] = {4, B("0"), B("10"), B("110"), B("111")};

// MVMODE by its unary code 1, 01, 001, 0001, 0000 (index = leading zeros);
// -1 is intensity compensation. Row 0 for quantisers up to 12, row 1 above.
inline constexpr std::int32_t kWmvMvModeTable[2][5] = {
    {1 /* 1MV */, 0 /* mixed */, 2 /* 1MV half-pel */, -1, 3 /* 1MV half-pel bilinear */},
    {3, 1, 2, -1, 0},
};
// MVMODE2 after intensity compensation: 1, 01, 001, 000.
inline constexpr std::int32_t kWmvMvMode2Table[2][4] = {{1, 0, 2, 3}, {3, 1, 2, 0}};

// BFRACTION: the 3-bit codes 0..6 and the 7-bit codes 112..125 (1111110 is
// invalid, 1111111 a BI picture), as numerator and denominator.
struct WmvFraction {
    std::int32_t num;
    std::int32_t den;
};
inline constexpr WmvFraction kWmvBFractionShort[7] = {{1, 2}, {1, 3}, {2, 3}, {1, 4}, {3, 4}, {1, 5}, {2, 5}};
inline constexpr WmvFraction kWmvBFractionLong[14] = {{3, 5}, {4, 5}, {1, 6}, {5, 6}, {1, 7}, {2, 7}, {3, 7},
                                                      {4, 7}, {5, 7}, {6, 7}, {1, 8}, {3, 8}, {5, 8}, {7, 8}};

// 256 / n rounded, for n = 1..8 (the B-fraction denominator, or the B-frame
// count + 1).
inline constexpr std::int32_t kWmvBFractionInverse[9] = {0, 256, 128, 85, 64, 51, 43, 37, 32};

// The picture quantiser of PQINDEX 0..31 in the implicit quantiser mode.
inline constexpr std::int32_t kWmvImplicitQuantizer[32] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  6,  7,  8,  9,  10, 11, 12,
    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 29, 31,
};

// TTFRM to the transform type: 8x8, 8x4, 4x8, 4x4.
inline constexpr std::int32_t kWmvTtfrmTransform[4] = {0, 1, 2, 4};

// MVDATA: field sizes and offsets of the six magnitude classes.
inline constexpr std::int32_t kWmvMvDataSize[6] = {0, 2, 3, 4, 5, 8};
inline constexpr std::int32_t kWmvMvDataOffset[6] = {0, 1, 3, 7, 15, 31};

// Motion-vector range index 0..3: escape field widths (x, y).
inline constexpr std::int32_t kWmvMvRangeBits[4][2] = {{9, 8}, {10, 9}, {12, 10}, {13, 11}};
