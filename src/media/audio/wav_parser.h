// RIFF/WAVE: the format from the "fmt " chunk and the play time from the
// "data" chunk's size. WAV files carrying AC-3 as S/PDIF data (format tag
// 0x0092) are left to the other parsers.
#pragma once

#include "media/audio/audio_parser.h"

class WAVParser : public AudioParser {
public:
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    // True when both a "fmt " and a "data" chunk were found.
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;
};
