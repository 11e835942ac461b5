// Tables of DTS Coherent Acoustics (ETSI TS 102 114).
#pragma once

#include <cstdint>

namespace dts {

// Core sampling frequency in Hz by SFREQ (0 for invalid codes).
extern const std::uint32_t kSampleRate[16];
// Transmission bit rate in bit/s by RATE (0 for open, variable, lossless).
extern const std::uint32_t kBitRate[32];
// Channels by AMODE 0..15; the user-defined modes 16..63 have 0.
extern const std::uint8_t kChannels[16];
// Source PCM resolution by PCMR / 2.
extern const std::uint8_t kBitsPerSample[4];
// Lossless (XLL) sampling frequency in Hz by its 4-bit index.
extern const std::uint32_t kLosslessSampleRate[16];

}  // namespace dts
