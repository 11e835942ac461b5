// Code tables the decoder needs but does not have: they are given by no
// public standard and by the design only through telling rows. Their lists
// are empty: the table builds, and every lookup in it fails with the
// reader's error status, so a picture that needs one stops there.
//   - the motion-vector tables of MS-MPEG4 v3, WMV1 and WMV2 (1100 codes
//     each, with their x and y value tables);
//   - their inter macroblock pattern tables (128 codes each).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kWmvMvCodes0[] = {0};
inline constexpr std::uint32_t kWmvMvCodes1[] = {0};
inline constexpr std::uint32_t kWmvInterMbCodes[4][1] = {{0}, {0}, {0}, {0}};
