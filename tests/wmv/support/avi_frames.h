// The video frames of an AVI file, cut by a small chunk reader of the tests:
// the first video stream's size and FOURCC from its format chunk, and every
// "##dc" / "##db" chunk of the movie list in file order (key flags from the
// index when there is one).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/builders.h"

namespace wmvtest {

struct AviVideo {
    std::uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    testsupport::Bytes private_data;  // bytes after the 40-byte bitmap header
    std::vector<testsupport::Bytes> frames;
    std::vector<bool> keys;
};

// nullopt when the bytes are not an AVI file with a video stream.
std::optional<AviVideo> ReadAviVideo(const testsupport::Bytes& file);

}  // namespace wmvtest
