// Raw AAC: ADIF (one header in front of the raw data) and ADTS (a header in
// front of every frame). ADTS is walked frame by frame; in scan mode 9 the
// walk goes on over the file for the average bit rate.
#pragma once

#include <cstdint>

#include "audio/audio_parser.h"
#include "audio/bit_reader.h"

// program_config_element of ISO/IEC 14496-3: the sampling-frequency index,
// the element's channel count and its object type.
struct ProgramConfig {
    std::uint32_t objectType = 0;
    std::uint32_t samplingFrequencyIndex = 0;
    std::uint32_t channels = 0;
};
void ReadProgramConfigElement(BitReader& bits, ProgramConfig* pce);

class AACParser : public AudioParser {
public:
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;

    std::uint32_t GetBitRate() const { return bitRate_; }  // bit/s

private:
    bool Scan(MediaStream* stream, int frameCount, int mode);
    bool ScanAdif(MediaStream* stream, int mode);
    bool ScanAdts(MediaStream* stream, int frameCount, int mode);

    std::uint32_t kind_ = 0;
    std::uint32_t channels_ = 0;
    std::uint32_t bitRate_ = 0;  // bit/s
    std::uint32_t sampleRate_ = 0;
    std::uint32_t idWord_ = 1;  // 1 MPEG-2, 0 MPEG-4
    std::uint32_t profile_ = 0;
    std::uint32_t duration_ = 0;  // milliseconds
};
