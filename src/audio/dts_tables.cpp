#include "audio/dts_tables.h"

namespace dts {

// ETSI TS 102 114, core frame header, table of SFREQ (core audio sampling
// frequency).
const std::uint32_t kSampleRate[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                       44100, 0,    0,     12000, 24000, 48000, 0,     0};

// ETSI TS 102 114, core frame header, table of RATE (transmission bit rate);
// codes 29 open, 30 variable and 31 lossless have no fixed rate.
const std::uint32_t kBitRate[32] = {
    32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,  256000,  320000,  384000,
    448000,  512000,  576000,  640000,  768000,  960000,  1024000, 1152000, 1280000, 1344000, 1408000,
    1411200, 1472000, 1536000, 1920000, 2048000, 3072000, 3840000, 0,       0,       0,
};

// ETSI TS 102 114, core frame header, table of AMODE (audio channel
// arrangement): channels of the 16 defined arrangements.
const std::uint8_t kChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};

// ETSI TS 102 114, core frame header, table of PCMR (source PCM resolution),
// by PCMR / 2 (the low bit flags extended-surround mastering).
const std::uint8_t kBitsPerSample[4] = {16, 20, 24, 24};

// ETSI TS 102 114, lossless extension (XLL) channel set header, table of
// the sampling frequency index.
const std::uint32_t kLosslessSampleRate[16] = {8000,   16000,  32000, 64000, 128000, 22050, 44100,  88200,
                                               176400, 352800, 12000, 24000, 48000,  96000, 192000, 384000};

}  // namespace dts
