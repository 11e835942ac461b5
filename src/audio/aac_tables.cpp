#include "audio/aac_tables.h"

namespace aac {

// ISO/IEC 14496-3, subpart 1, table "Sampling Frequency Index"
// (samplingFrequencyIndex of AudioSpecificConfig, ADTS and ADIF).
const std::uint32_t kSampleRate[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000,  0,     0,     0,     0};

}  // namespace aac
