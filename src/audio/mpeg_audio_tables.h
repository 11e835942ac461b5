// Rate tables of MPEG audio (ISO/IEC 11172-3 and ISO/IEC 13818-3, with the
// MPEG-2.5 low sampling rates). Indexed by the header's bit fields.
#pragma once

#include <cstdint>

namespace mpega {

// Bit rate in kbit/s by [row][bitrate_index]; rows: MPEG-1 Layer I, II,
// III; lower sampling frequencies Layer I; lower sampling frequencies
// Layers II and III. Indexes 0 (free format) and 15 hold 0.
extern const std::uint16_t kBitRateKbps[5][16];
// Sampling frequency in Hz by [version code - 1][sampling_frequency index];
// index 3 is reserved and holds 0.
extern const std::uint32_t kSampleRate[3][4];

// Row of kBitRateKbps for a version code (1..3) and layer (1..3).
inline int BitRateRow(std::uint32_t versionCode, std::uint32_t layer) {
    if (versionCode == 1) return static_cast<int>(layer) - 1;
    return layer == 1 ? 3 : 4;
}

// Samples in one frame: Layer I 384, Layer II 1152, Layer III 1152 for
// MPEG-1 and 576 for the lower sampling frequencies.
inline std::uint32_t SamplesPerFrame(std::uint32_t versionCode, std::uint32_t layer) {
    if (layer == 1) return 384;
    if (layer == 2) return 1152;
    return versionCode == 1 ? 1152 : 576;
}

}  // namespace mpega
