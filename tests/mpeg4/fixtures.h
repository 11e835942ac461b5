// The committed streams of tests/data/mpeg4 and their reference pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mpeg4test {

std::vector<std::uint8_t> Fixture(const std::string& name);
// NAME.yuv.gz inflated: ffmpeg's pictures in display order.
std::vector<std::uint8_t> Reference(const std::string& stream_name);

}  // namespace mpeg4test
