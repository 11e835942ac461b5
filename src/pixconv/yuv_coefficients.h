// Colour matrices of the converter, one row per matrix number.
#pragma once

#include "pixconv/convert_kernels.h"

namespace pixconv {

inline constexpr int kMatrixCount = 2;

// Constants in the order of the lookup tables (CrR, CrG, CbG, CbB, Y, YR,
// YG, YB, UR, UG, UB, VR, VG, VB).
extern const float kYuvMatrices[kMatrixCount][kTableCount];

// The fixed-point form: the constant times 16384, truncated toward zero.
// CbB of either matrix exceeds 2.0, so these are 32-bit, not 16-bit.
std::int32_t FixedCoefficient(float constant);

}  // namespace pixconv
