// Code tables the decoder needs but does not have. Their lists are empty: the
// table builds, and every lookup in it fails with the reader's error status,
// so a picture that needs one stops there.
//
// Given by no public standard (only telling rows are known):
//   the motion-vector tables of MS-MPEG4 v3, WMV1 and WMV2 (1100 codes each,
//   with their x and y value tables) and their inter macroblock pattern
//   tables (128 codes each).
// Tables of SMPTE 421M (VC-1) that could not be written with certainty:
//   the four DC differential tables (low and high motion, luma and chroma),
//   the four motion-vector differential tables.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kWmvMvCodes0[] = {0};
inline constexpr std::uint32_t kWmvMvCodes1[] = {0};
inline constexpr std::uint32_t kWmvInterMbCodes[4][1] = {{0}, {0}, {0}, {0}};
// SMPTE 421M, DC differential: low-motion luma, low-motion chroma,
// high-motion luma, high-motion chroma (120 codes each, the last the escape).
inline constexpr std::uint32_t kWmvDcCodes[4][1] = {{0}, {0}, {0}, {0}};
// SMPTE 421M, motion-vector differential, MVTAB 0..3 (73 codes each).
inline constexpr std::uint32_t kWmvMvDiffCodes[4][1] = {{0}, {0}, {0}, {0}};
