// RIFF/WAVE: the format from the "fmt " chunk and the play time from the
// "data" chunk's size. WAV files carrying AC-3 as S/PDIF data (format tag
// 0x0092) are left to the other parsers, and a "fmt " chunk with no
// channels or no sample rate describes no stream: such a file is not taken.
#pragma once

#include "audio/audio_parser.h"

class WAVParser : public AudioParser {
public:
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    // True when both a "fmt " and a "data" chunk were found and the format
    // names channels and a sample rate. PCM (format tag 1) plays for the data
    // size over channels x bits x rate / 8; any other payload over the
    // stored average byte rate, which then also gives the bit rate (bit/s).
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;

private:
    enum class Walk { Incomplete, Complete, NoStream };
    Walk WalkChunks(MediaStream* stream, AudioStreamInfo* info);
};
