#include "audio/mpeg_audio_tables.h"

namespace mpega {

// ISO/IEC 11172-3, 2.4.2.3 (bitrate_index) for MPEG-1; ISO/IEC 13818-3,
// 2.4.2.3 (Table "bitrate_index" for the lower sampling frequencies), also
// used by MPEG-2.5.
const std::uint16_t kBitRateKbps[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // LSF Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // LSF Layers II, III
};

// ISO/IEC 11172-3, 2.4.2.3 (sampling_frequency); ISO/IEC 13818-3, 2.4.2.3;
// MPEG-2.5 halves the MPEG-2 rates.
const std::uint32_t kSampleRate[3][4] = {
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
    {11025, 12000, 8000, 0},
};

}  // namespace mpega
