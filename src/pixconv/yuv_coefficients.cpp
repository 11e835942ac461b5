// Studio-range YCbCr (luma 16..235, chroma 16..240 around 128) and 8-bit
// RGB. Row 0: ITU-R BT.601 (Kr 0.299, Kb 0.114); row 1: ITU-R BT.709
// (Kr 0.2126, Kb 0.0722). The YUV-to-RGB side carries the luma gain
// 255/219 on every term, chroma included (chroma scale 255/224).
#include "pixconv/yuv_coefficients.h"

namespace pixconv {

const float kYuvMatrices[kMatrixCount][kTableCount] = {
    // CrR    CrG     CbG     CbB    Y      YR     YG     YB     UR      UG      UB     VR     VG      VB
    {1.596f, -0.813f, -0.392f, 2.017f, 1.164f, 0.257f, 0.504f, 0.098f, -0.148f, -0.291f, 0.439f, 0.439f,
     -0.368f, -0.071f},
    {1.793f, -0.533f, -0.213f, 2.112f, 1.164f, 0.183f, 0.614f, 0.062f, -0.101f, -0.338f, 0.439f, 0.439f,
     -0.399f, -0.040f},
};

std::int32_t FixedCoefficient(float constant) { return static_cast<std::int32_t>(constant * 16384.0f); }

}  // namespace pixconv
