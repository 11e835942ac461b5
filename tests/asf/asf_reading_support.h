// Reading a whole file through the reader's sample interface: every
// delivered object taken out with the copy-out calls, as its callers do.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "asf_builder.h"
#include "asf_probe_list.h"

namespace asftest {

struct Sample {
    std::uint32_t stream = 0;
    std::uint32_t info = 0;  // what the delivery said: the object size
    MediaObject object{};
    std::vector<std::uint8_t> bytes;
};

inline std::ostream& operator<<(std::ostream& os, const Sample& s) {
    return os << "#" << s.stream << s.object;
}

// Selects each listed stream in the mode given, every other stream off.
inline AsfStatus Select(AsfReader* r, const std::vector<std::pair<std::uint16_t, std::uint32_t>>& modes) {
    std::vector<AsfStreamEntry> selection;
    for (const AsfStreamEntry& e : r->streamList) {
        std::uint32_t mode = kAsfModeOff;
        for (const auto& [number, m] : modes)
            if (number == e.streamNumber) mode = m;
        selection.push_back({e.streamNumber, mode});
    }
    AsfReader* handle = r;
    return asf_open_decoders(&handle, selection.data());
}

// Takes the current object of a delivered compressed sample in pieces of
// at most `piece` bytes (audio: sample frames of the stream's size).
inline Sample Take(AsfReader* r, std::uint32_t stream, std::uint32_t info, std::uint32_t piece = 700) {
    Sample s;
    s.stream = stream;
    s.info = info;
    std::uint32_t kind = 0;
    EXPECT_EQ(asf_find_stream_kind(r, static_cast<std::uint16_t>(stream), &kind), ASF_OK);
    std::vector<std::uint8_t> buffer(piece * 8);
    for (int call = 0; call < 100000; ++call) {
        std::uint32_t size = 0, key = 0;
        std::uint64_t time = 0;
        AsfStatus st = ASF_OK;
        if (kind == kAsfKindVideo) {
            st = asf_get_video_frame(r, buffer.data(), piece, &size, &time, &key, 0);
        } else {
            const AsfAudioStream& a = *r->audio[r->currentAudio];
            const std::uint32_t frameBytes = std::max(1u, a.bitsPerSample * a.channels / 8);
            st = asf_get_audio_samples(r, buffer.data(), nullptr, std::max(1u, piece / frameBytes), &size, &time);
            key = 1;
        }
        EXPECT_EQ(st, ASF_OK);
        if (call == 0) s.object = {0, static_cast<std::int64_t>(time), key != 0};
        if (st != ASF_OK || size == 0) break;
        s.bytes.insert(s.bytes.end(), buffer.begin(), buffer.begin() + size);
    }
    s.object.size = static_cast<std::uint32_t>(s.bytes.size());
    return s;
}

// Reads until the end of the data (36, or stream 255 in cursor reading).
inline std::vector<Sample> ReadAll(AsfReader* r, AsfStatus* end = nullptr, std::uint32_t piece = 700) {
    std::vector<Sample> all;
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t stream = 0, info = 0;
        const AsfStatus st = asf_read_next_sample(r, &stream, &info, 0);
        if (st != ASF_OK || stream == kAsfNoStream) {
            if (end) *end = st;
            break;
        }
        all.push_back(Take(r, stream, info, piece));
    }
    return all;
}

inline std::map<std::uint32_t, std::vector<MediaObject>> ByStream(const std::vector<Sample>& samples) {
    std::map<std::uint32_t, std::vector<MediaObject>> out;
    for (const Sample& s : samples) out[s.stream].push_back(s.object);
    return out;
}

}  // namespace asftest
