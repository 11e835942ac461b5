// Scan orders: in coding order, the position of each coefficient in the
// stored block (row x width + column). The transposed forms, which the
// integer transforms read (their blocks are stored transposed), are derived
// from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// zigzag scan of ISO/IEC 14496-2 (8x8)
inline constexpr std::uint8_t kWmvScanZigzag[64] = {
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// alternate-horizontal scan of ISO/IEC 14496-2 (8x8)
inline constexpr std::uint8_t kWmvScanAltHorizontal[64] = {
    0, 1, 2, 3, 8, 9, 16, 17, 10, 11, 4, 5, 6, 7, 15, 14,
    13, 12, 19, 18, 24, 25, 32, 33, 26, 27, 20, 21, 22, 23, 28, 29,
    30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37, 38, 39, 44, 45,
    46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63,
};

// alternate-vertical scan of ISO/IEC 14496-2 (8x8), the transpose of the alternate-horizontal one
inline constexpr std::uint8_t kWmvScanAltVertical[64] = {
    0, 8, 16, 24, 1, 9, 2, 10, 17, 25, 32, 40, 48, 56, 57, 49,
    41, 33, 26, 18, 3, 11, 4, 12, 19, 27, 34, 42, 50, 58, 35, 43,
    51, 59, 20, 28, 5, 13, 6, 14, 21, 29, 36, 44, 52, 60, 37, 45,
    53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// intra, no AC prediction (8x8)
inline constexpr std::uint8_t kWmvScanIntraNormal[64] = {
    0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40,
    33, 48, 26, 19, 12, 5, 6, 13, 20, 27, 34, 41, 56, 49, 57, 42,
    35, 28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 58, 51, 59, 44, 37,
    30, 23, 31, 38, 45, 52, 60, 53, 61, 46, 39, 47, 54, 62, 55, 63,
};

// intra, prediction from the top (8x8)
inline constexpr std::uint8_t kWmvScanIntraHorizontal[64] = {
    0, 1, 8, 2, 3, 9, 16, 24, 17, 10, 4, 5, 11, 18, 25, 32,
    40, 48, 33, 26, 19, 12, 6, 7, 13, 20, 27, 34, 41, 56, 49, 57,
    42, 35, 28, 21, 14, 15, 22, 29, 36, 43, 50, 58, 51, 44, 37, 30,
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// intra, prediction from the left (8x8)
inline constexpr std::uint8_t kWmvScanIntraVertical[64] = {
    0, 8, 16, 1, 24, 32, 40, 9, 2, 3, 10, 17, 25, 48, 56, 41,
    33, 26, 18, 11, 4, 5, 12, 19, 27, 34, 49, 57, 50, 42, 35, 28,
    20, 13, 6, 7, 14, 21, 29, 36, 43, 51, 58, 59, 52, 44, 37, 30,
    22, 15, 23, 31, 38, 45, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// inter (8x8)
inline constexpr std::uint8_t kWmvScanInter8x8[64] = {
    0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40,
    48, 56, 41, 33, 26, 19, 12, 5, 6, 13, 20, 27, 34, 49, 57, 58,
    50, 42, 35, 28, 21, 14, 7, 15, 22, 29, 36, 43, 51, 59, 60, 52,
    44, 37, 30, 23, 31, 38, 45, 53, 61, 62, 54, 46, 39, 47, 55, 63,
};

// 8x4 sub-block, stored as 4 rows of 8
inline constexpr std::uint8_t kWmvScan8x4[32] = {
    0, 1, 2, 8, 3, 9, 10, 16, 4, 11, 17, 24, 18, 12, 5, 19,
    25, 13, 20, 26, 27, 6, 21, 28, 14, 22, 29, 7, 30, 15, 23, 31,
};

// 4x8 sub-block, stored as 8 rows of 4
inline constexpr std::uint8_t kWmvScan4x8[32] = {
    0, 4, 1, 8, 5, 12, 9, 2, 16, 6, 13, 20, 10, 24, 17, 14,
    28, 21, 18, 3, 25, 29, 7, 22, 11, 26, 15, 30, 19, 23, 27, 31,
};

// 4x4 sub-block, stored as 4 rows of 4
inline constexpr std::uint8_t kWmvScan4x4[16] = {
    0, 4, 8, 1, 5, 12, 9, 2, 6, 10, 13, 3, 7, 14, 11, 15,
};

// Entry p = r x width + c of a block `height` rows high becomes c x height + r.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> WmvTransposeScan(const std::uint8_t (&scan)[N], int width, int height) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<std::uint8_t>(scan[i] % width * height + scan[i] / width);
    return out;
}

inline constexpr auto kWmvScanZigzagT = WmvTransposeScan(kWmvScanZigzag, 8, 8);
inline constexpr auto kWmvScanAltHorizontalT = WmvTransposeScan(kWmvScanAltHorizontal, 8, 8);
inline constexpr auto kWmvScanAltVerticalT = WmvTransposeScan(kWmvScanAltVertical, 8, 8);
inline constexpr auto kWmvScanIntraNormalT = WmvTransposeScan(kWmvScanIntraNormal, 8, 8);
inline constexpr auto kWmvScanIntraHorizontalT = WmvTransposeScan(kWmvScanIntraHorizontal, 8, 8);
inline constexpr auto kWmvScanIntraVerticalT = WmvTransposeScan(kWmvScanIntraVertical, 8, 8);
inline constexpr auto kWmvScanInter8x8T = WmvTransposeScan(kWmvScanInter8x8, 8, 8);
// 8x4 into 8 stored rows of 4, 4x8 into 4 stored rows of 8.
inline constexpr auto kWmvScan8x4T = WmvTransposeScan(kWmvScan8x4, 8, 4);
inline constexpr auto kWmvScan4x8T = WmvTransposeScan(kWmvScan4x8, 4, 8);
inline constexpr auto kWmvScan4x4T = WmvTransposeScan(kWmvScan4x4, 4, 4);
