// Kernels of the frame scaler: one family per filter mode, one member per
// element layout. Each writes only the fitted rectangle of its plane.
#pragma once

#include "pixconv/frame_scaler.h"

namespace pixconv {

// Element layouts.
enum ScaleElement : int {
    kElemPlane8 = 0,  // one byte: a Y sample or a YV12/IYUV chroma sample
    kElemPairs,       // an NV12/NV21 chroma pair, both bytes blended alike
    kElemRGB555,
    kElemRGB565,
    kElemRGB24,
    kElemRGB32,
    kElemYUY2,  // macropixels of two pixels
    kElemUYVY,
};

template <int Elem>
void NearestKernel(const ScalePassTables&, std::uint8_t*, const std::uint8_t*, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
template <int Elem>
void RepeatBlendKernel(const ScalePassTables&, std::uint8_t*, const std::uint8_t*, std::int32_t, std::int32_t,
                       std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
template <int Elem>
void BilinearKernel(const ScalePassTables&, std::uint8_t*, const std::uint8_t*, std::int32_t, std::int32_t,
                    std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
void ScaleNothing(const ScalePassTables&, std::uint8_t*, const std::uint8_t*, std::int32_t, std::int32_t,
                  std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t);

// Nearest copies whole elements, so RGB555, RGB565 and chroma pairs share
// the 2-byte member.
inline constexpr ScaleKernel NearestPlane8 = &NearestKernel<kElemPlane8>;
inline constexpr ScaleKernel NearestPixel16 = &NearestKernel<kElemPairs>;
inline constexpr ScaleKernel NearestRGB24 = &NearestKernel<kElemRGB24>;
inline constexpr ScaleKernel NearestRGB32 = &NearestKernel<kElemRGB32>;
inline constexpr ScaleKernel NearestYUY2 = &NearestKernel<kElemYUY2>;
inline constexpr ScaleKernel NearestUYVY = &NearestKernel<kElemUYVY>;

inline constexpr ScaleKernel RepeatBlendPlane8 = &RepeatBlendKernel<kElemPlane8>;
inline constexpr ScaleKernel RepeatBlendPairs = &RepeatBlendKernel<kElemPairs>;
inline constexpr ScaleKernel RepeatBlendRGB555 = &RepeatBlendKernel<kElemRGB555>;
inline constexpr ScaleKernel RepeatBlendRGB565 = &RepeatBlendKernel<kElemRGB565>;
inline constexpr ScaleKernel RepeatBlendRGB24 = &RepeatBlendKernel<kElemRGB24>;
inline constexpr ScaleKernel RepeatBlendRGB32 = &RepeatBlendKernel<kElemRGB32>;
inline constexpr ScaleKernel RepeatBlendYUY2 = &RepeatBlendKernel<kElemYUY2>;
inline constexpr ScaleKernel RepeatBlendUYVY = &RepeatBlendKernel<kElemUYVY>;

inline constexpr ScaleKernel BilinearPlane8 = &BilinearKernel<kElemPlane8>;
inline constexpr ScaleKernel BilinearPairs = &BilinearKernel<kElemPairs>;
inline constexpr ScaleKernel BilinearRGB555 = &BilinearKernel<kElemRGB555>;
inline constexpr ScaleKernel BilinearRGB565 = &BilinearKernel<kElemRGB565>;
inline constexpr ScaleKernel BilinearRGB24 = &BilinearKernel<kElemRGB24>;
inline constexpr ScaleKernel BilinearRGB32 = &BilinearKernel<kElemRGB32>;
inline constexpr ScaleKernel BilinearYUY2 = &BilinearKernel<kElemYUY2>;
inline constexpr ScaleKernel BilinearUYVY = &BilinearKernel<kElemUYVY>;

// The main kernel of a mode and subtype (0..3, 0..9), and the chroma-pair
// kernel of a mode for NV12 and NV21.
ScaleKernel SelectScaleKernel(std::int32_t mode, std::int32_t format);
ScaleKernel SelectPairKernel(std::int32_t mode);

}  // namespace pixconv
