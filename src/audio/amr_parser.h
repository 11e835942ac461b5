// AMR storage files (RFC 4867): "#!AMR\n" single channel, "#!AMR_MC1.0\n"
// with a channel description. Narrowband only: the wideband magic is not
// this format.
#pragma once

#include <cstdint>

#include "audio/audio_parser.h"

class AMRParser : public AudioParser {
public:
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    // Reads nothing: reports the channel count of the last successful probe.
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;

private:
    std::uint32_t channels_ = 0;
};
