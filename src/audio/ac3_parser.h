// AC-3 (ATSC A/52) elementary streams: recognised by walking consecutive
// sync frames; the nominal bit rate of the frame-size code gives the
// average rate and, over the stream size, the duration.
#pragma once

#include <cstdint>

#include <vtlqro/vtl_records.h>

#include "audio/audio_parser.h"

class AC3Parser : public AudioParser {
public:
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;
    // GetInfo in the public record's layout: duration in milliseconds,
    // bit rate in kbit/s, the mode index is acmod.
    bool GetAC3Record(MediaStream* stream, VTL_AC3Info* record, int mode);

private:
    bool ScanFrames(MediaStream* stream, int frameTarget, int mode);

    std::uint32_t kind_ = 0;
    std::uint32_t extra_ = 0;
    std::uint32_t sampleRate_ = 0;
    std::uint32_t bitRate_ = 0;
    std::uint32_t duration_ = 0;
    std::uint32_t codingMode_ = 0;
};
