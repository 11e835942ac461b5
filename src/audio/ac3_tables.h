// Tables of ATSC A/52 (AC-3) shared by the AC-3 and E-AC-3 parsers.
#pragma once

#include <cstdint>

namespace ac3 {

// Sample rate in Hz by fscod (3 is reserved: 0).
extern const std::uint32_t kSampleRate[4];
// Words (16-bit) per sync frame by [frmsizecod 0..37][fscod 0..2].
extern const std::uint16_t kFrameSizeWords[38][3];
// Nominal bit rate in kbit/s by frmsizecod / 2.
extern const std::uint16_t kBitRateKbps[19];
// Full-bandwidth channels (nfchans) by acmod.
extern const std::uint8_t kChannels[8];

}  // namespace ac3
