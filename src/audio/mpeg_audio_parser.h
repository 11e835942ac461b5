// MPEG-1, MPEG-2 and MPEG-2.5 audio, Layers I to III: recognised by a short
// walk of frame headers after an optional ID3v2 tag; duration and bit rate
// from a Xing or VBRI header in the first frame, else estimated from the
// file size. Tags come from the tag reader.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_parser.h"

struct XingHeader {
    bool mpeg1 = false;
    std::uint32_t sampleRate = 0;
    std::uint32_t flags = 0;
    std::uint32_t frames = 0;
    std::uint32_t bytes = 0;
    std::int32_t vbrScale = 0;
    std::uint8_t toc[100] = {};
    // buffer starts at the first frame's header.
    bool Read(const std::uint8_t* buffer, std::size_t length);
};

struct VbriHeader {
    std::uint16_t version = 0;
    std::uint16_t delay = 0;
    std::uint16_t quality = 0;
    std::uint32_t bytes = 0;
    std::uint32_t frames = 0;
    std::uint16_t entryCount = 0;
    std::uint16_t tableScale = 0;
    std::uint16_t entrySize = 0;
    std::uint16_t framesPerEntry = 0;
    std::vector<std::uint8_t> table;
    bool Read(const std::uint8_t* buffer, std::size_t length);
};

class MPEGAdoParser : public AudioParser {
public:
    MPEGAdoParser() = default;
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;
    bool GetTags(MediaStream* stream, AudioTagInfo* tags) override;
    // 0 when the stream starts with an ID3v2 tag, else the offset of the
    // first header that passed the header test; -1 before a scan.
    std::int32_t GetDataOffset() const { return dataOffset_; }

    std::uint32_t GetVersionCode() const { return versionCode_; }
    std::uint32_t GetLayer() const { return layer_; }

private:
    bool Scan(MediaStream* stream, int frameLimit, int mode);

    std::uint32_t versionCode_ = 0;
    std::uint32_t layer_ = 0;
    std::uint32_t sampleRate_ = 0;
    std::uint32_t duration_ = 0;
    std::uint32_t tagDuration_ = 0;
    std::uint8_t variableBitRate_ = 0;
    std::int32_t dataOffset_ = -1;
    std::uint32_t bitRate_ = 0;
    std::uint32_t channels_ = 0;
    std::uint32_t lastMode_ = 0;
};
