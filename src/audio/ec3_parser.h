// E-AC-3 (and AC-3) streams described by the platform's frame-parser kit:
// the first 4096 bytes are handed over once and the kit's description of
// the first frame answers every later call.
#pragma once

#include <cstdint>

#include "audio/audio_parser.h"
#include "platform/eac3_kit.h"

class EC3Parser : public AudioParser {
public:
    EC3Parser();
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;
    // wFormatWord := the kit's tag word.
    bool GetTags(MediaStream* stream, AudioTagInfo* tags) override;

private:
    // Runs the kit once per parser object; true when it found a frame.
    bool Parse(MediaStream* stream);

    FrameParserQueryInfo query_;
    FrameParserOutput output_;
    alignas(16) std::uint8_t instance_[kFrameParserInstanceBytes];
    FrameParserInput input_;
    std::uint8_t buffer_[4096];
    std::uint8_t parsed_;
    std::uint16_t status_;
};
