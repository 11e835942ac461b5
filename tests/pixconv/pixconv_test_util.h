// Picture layouts, test pictures and a reference model of the conversion
// formulas, written per pixel and independently of the kernels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixtest {

using Bytes = std::vector<std::uint8_t>;

// Formats by media subtype value.
enum : int { RGB555, RGB565, RGB24, RGB32, YUY2, UYVY, YV12, IYUV, NV12, NV21, IMC1, IMC2, IMC3, IMC4 };

const char* FormatName(int format);

// Bytes of a whole picture in the format (halves rounded down; packed
// 4:2:2 rows 2w bytes; NV chroma rows w bytes). IMC formats have no layout;
// the tests give them w x h bytes.
std::size_t FrameBytes(int format, int w, int h);

// A test picture: eight colour bars whose order shifts every six rows, a
// brightness ramp down the picture and a little noise, in the format. Every
// byte of the buffer is set (spare bytes too).
Bytes ColourBars(int format, int w, int h, std::uint32_t seed = 1);

// Deterministic bytes.
Bytes Noise(std::size_t n, std::uint32_t seed);

// What the converter must produce: dst starts as the caller's buffer and
// only the bytes the rules write are changed.
void ModelConvert(int matrix, bool mmxSet, int srcFormat, int dstFormat, int w, int h, const Bytes& src,
                  Bytes& dst);

// The standard's constants the model uses, CrR..VB as the converter orders
// them, and their 14-bit fixed-point form.
int FixedCoef(int matrix, int index);

// First differing byte as text, or empty when equal.
std::string FirstDifference(const Bytes& got, const Bytes& want);

}  // namespace pixtest
