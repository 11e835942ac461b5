// Every call of the reader's data path on one file, as the fuzz target and
// the damaged-file tests run it: open in a read mode and output format,
// select every stream (video and audio decoded or compressed), seek,
// resynchronise, read a number of samples (or to the end of the data) and
// take each one out.
// Gives the first broken rule it meets, or null.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include "asf/asf_context.h"

namespace asftest {

struct ExerciseOptions {
    std::uint32_t readMode = kAsfReadCursor;
    std::uint32_t format = kAsfOutputYUY2;
    bool decodeVideo = true;
    bool decodeAudio = false;
    std::uint32_t seekMs = 0;  // 0: no seek
    // 0: to the end of the data, which must come within the reader's own
    // bound of deliveries.
    int maxSamples = 400;
};

inline bool KnownStatus(AsfStatus st) {
    for (AsfStatus s : {0, 1, 2, 3, 4, 6, 7, 10, 18, 19, 20, 21, 24, 26, 27, 32, 33, 34, 35, 36, 37, 38, 39, 40})
        if (st == s) return true;
    return false;
}

inline const char* ExerciseReader(std::FILE* file, const ExerciseOptions& o) {
    std::uint8_t buffer[kAsfSourceBufferSize];
    AsfSource source{file, buffer};
    AsfReader* r = asf_create(&source);
    if (!r) return nullptr;
    struct Closer {
        AsfReader** r;
        ~Closer() { asf_close(r); }
    } closer{&r};
    AsfStatus st = asf_open(&r, o.format, 0, -1, o.readMode);
    if (!KnownStatus(st)) return "open status";
    if (st != ASF_OK) return nullptr;
    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    if (asf_get_stream_list(r, &count, &list) != ASF_OK) return "stream list";
    std::vector<AsfStreamEntry> selection(list, list + count);
    for (AsfStreamEntry& e : selection)
        e.kind = e.kind == kAsfKindVideo ? (o.decodeVideo ? kAsfModeDecoded : kAsfModeCompressed)
                 : e.kind == kAsfKindAudio ? (o.decodeAudio ? kAsfModeDecoded : kAsfModeCompressed)
                                           : kAsfModeCompressed;
    st = asf_open_decoders(&r, selection.data());
    if (!KnownStatus(st)) return "selection status";
    if (o.seekMs) {
        std::uint64_t reached = 0;
        st = asf_seek(r, o.seekMs, &reached);
        if (!KnownStatus(st)) return "seek status";
        asf_resync_video(r);
    }
    // The largest frame any video stream asks for.
    std::uint64_t frame = 1 << 16;
    for (std::uint16_t i = 0; i < r->videoCount; ++i)
        frame = std::max<std::uint64_t>(frame, ((static_cast<std::uint64_t>(r->video[i]->outputBitCount) *
                                                     r->video[i]->encodedWidth + 31) & ~31ull) / 8 *
                                                       r->video[i]->encodedHeight + 64);
    if (frame > (64u << 20)) frame = 64u << 20;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frame));
    const std::uint64_t samples = o.maxSamples > 0 ? static_cast<std::uint64_t>(o.maxSamples) : asf_sample_bound(r);
    for (std::uint64_t i = 0;; ++i) {
        if (i == samples) {
            if (o.maxSamples > 0) break;
            return "deliveries past the reader's bound";
        }
        std::uint32_t stream = 0, info = 0;
        st = asf_read_next_sample(r, &stream, &info, 0);
        if (!KnownStatus(st)) return "read status";
        if (st == ASF_END_OF_DATA || (st == ASF_OK && stream == kAsfNoStream)) break;
        if (stream == kAsfNoStream || stream == kAsfStreamWithoutData) continue;
        std::uint32_t kind = 0;
        if (asf_find_stream_kind(r, static_cast<std::uint16_t>(stream), &kind) != ASF_OK)
            return "a delivered stream outside the stream list";
        for (int piece = 0; piece < 1 << 16; ++piece) {
            std::uint32_t size = 0, key = 0;
            std::uint64_t time = 0;
            if (kind == kAsfKindVideo) {
                const std::uint32_t room = piece % 2 ? 512 : static_cast<std::uint32_t>(out.size());
                st = asf_get_video_frame(r, out.data(), room, &size, &time, &key, 0);
                if (size > room) return "a frame larger than its destination";
            } else if (kind == kAsfKindAudio) {
                // As many sample frames as the buffer holds.
                AsfAudioStreamInfo a{};
                asf_get_audio_stream_info(r, static_cast<std::uint16_t>(stream), &a);
                const std::uint64_t frameBytes = std::max<std::uint64_t>(1, std::uint64_t{a.bitsPerSample} * a.channels / 8);
                if (frameBytes > out.size()) break;
                const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(256, out.size() / frameBytes));
                st = asf_get_audio_samples(r, out.data(), nullptr, frames, &size, &time);
                if (size > frames * frameBytes) return "more samples than room";
            } else {
                break;
            }
            if (!KnownStatus(st)) return "hand-out status";
            if (st != ASF_OK || size == 0) break;
            if (piece == (1 << 16) - 1) return "a hand-out that does not end";
        }
    }
    return nullptr;
}

}  // namespace asftest
