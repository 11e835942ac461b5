// A long WMV3 writer stream as an encoder would lay it out: a key frame
// every 12 pictures and, between them, P pictures each followed by a B
// picture (coded order I P B P B P B P B P B P), every picture of
// random macroblocks kept small (mostly skipped or lightly coded), so that
// minutes of pictures stay at a few hundred kilobits a second.
#pragma once

#include <cstdint>

#include "wmv/support/wmv3_writer.h"

namespace wmvtest {

inline constexpr int kGopLength = 12;

// The RCV stream of `pictures` pictures at 25 fps.
Bytes WriteGopStream(int width, int height, int pictures, std::uint32_t seed);

}  // namespace wmvtest
