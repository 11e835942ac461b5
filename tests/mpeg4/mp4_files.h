// MP4 files built for the MPEG-4 sources and the MP4 result: a video track
// (mp4v or s263) and an optional sound track, each one chunk of its
// samples in one mdat, under a chosen brand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mpeg4test {

using Bytes = std::vector<std::uint8_t>;

struct Mp4Spec {
    std::string brand = "isom";  // empty: no ftyp box
    bool h263 = false;           // an s263 entry (with d263) instead of mp4v
    std::uint8_t videoObjectType = 0x20;
    Bytes videoInfo;  // the DecSpecificInfo of the video esds (none when empty)
    std::vector<Bytes> videoSamples;
    std::uint16_t width = 32, height = 32;
    std::uint32_t videoTimescale = 25;
    std::uint32_t videoDuration = 0xFFFFFFFF;  // default: one tick per sample
    bool sound = false;
    std::string soundEntry = "mp4a";  // or "samr"
    std::uint8_t soundObjectType = 0x40;
    Bytes soundInfo;
    std::uint32_t soundRate = 44100;  // the entry's rate
    std::uint32_t soundTimescale = 44100;
    std::uint32_t soundDuration = 44100;
    std::vector<Bytes> soundSamples = {Bytes(100, 0x21)};
};

Bytes BuildMp4(const Mp4Spec& spec);

// The whole elementary stream of the video samples.
Bytes VideoTrackBytes(const Mp4Spec& spec);

}  // namespace mpeg4test
