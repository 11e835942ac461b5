// Sampling frequencies of MPEG-4 audio by sampling_frequency_index.
#pragma once

#include <cstdint>

namespace aac {

// Hz by index 0..15; the reserved indexes 12 to 15 hold 0.
extern const std::uint32_t kSampleRate[16];

}  // namespace aac
