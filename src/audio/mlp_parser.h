// MLP and Dolby TrueHD streams, recognised by the major sync of their first
// access unit.
#pragma once

#include "audio/audio_parser.h"

class MLPParser : public AudioParser {
public:
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    // No properties are read.
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;
};
