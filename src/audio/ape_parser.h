// Monkey's Audio: the "MAC " header after an optional ID3v2 tag, in the old
// layout (file versions below 3980) or the descriptor-and-header layout.
// Reports the format and the duration from the frame counts; tags come
// from the tag reader.
#pragma once

#include <cstdint>

#include "audio/audio_parser.h"

class APEParser : public AudioParser {
public:
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;
    // True only when an ID3v2 or an ID3v1 tag was found.
    bool GetTags(MediaStream* stream, AudioTagInfo* tags) override;

    std::int64_t GetDuration() const { return duration_; }

private:
    bool FindSignature(MediaStream* stream, int pass, std::int64_t* offset);
    bool ReadHeader(MediaStream* stream, int pass);

    std::uint32_t probeKind_ = 0;
    std::uint32_t extra_ = 0;
    std::int64_t duration_ = 0;  // milliseconds
    std::uint32_t sampleRate_ = 0;
    std::uint32_t fileVersion_ = 3800;
    std::uint32_t bitsPerSample_ = 16;
    std::uint32_t channels_ = 2;
};
