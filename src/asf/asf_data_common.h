// Helpers the data-path files share: the stream records by kind, reads of
// object bytes through the source, and the walk through a compressed
// payload's sub-payloads.
#pragma once

#include <algorithm>
#include <cstring>

#include "asf/asf_object_body.h"

namespace asfdata {

inline bool Usable(const AsfReader* r) { return r && r->magic == kAsfMagic; }
inline bool Parsed(const AsfReader* r) { return Usable(r) && r->headerParsed == 1; }

inline AsfAudioStream* Audio(AsfReader* r, std::uint32_t index) {
    return index < r->audioCount && index < kAsfMaxStreams ? r->audio[index].get() : nullptr;
}
inline AsfVideoStream* Video(AsfReader* r, std::uint32_t index) {
    return index < r->videoCount && index < kAsfMaxStreams ? r->video[index].get() : nullptr;
}
inline AsfOtherStream* Other(AsfReader* r, std::uint32_t index) {
    return index < r->otherCount && index < kAsfMaxStreams ? r->other[index].get() : nullptr;
}

inline AsfStatus ReadInto(AsfReader* r, std::uint64_t offset, std::uint32_t count, std::uint8_t* to) {
    return asf_read_exact(r, offset, count, to);
}

inline AsfStatus ReadByte(AsfReader* r, std::uint64_t offset, std::uint32_t* value) {
    std::uint8_t b = 0;
    const AsfStatus st = ReadInto(r, offset, 1, &b);
    *value = b;
    return st;
}

// A stream's object bytes at its cursor. A read cut short by the end of
// the file ends the cursor: no later read there can give more, and a
// cursor left ready would be delivered again without end.
inline AsfStatus ReadAtCursor(AsfReader* r, AsfCursor& c, std::uint64_t offset, std::uint32_t count,
                              std::uint8_t* to) {
    const AsfStatus st = ReadInto(r, offset, count, to);
    if (st == ASF_SHORT_READ) {
        c.state = kAsfCursorEnded;
        c.walk = 0;
        c.subState = kAsfWalkIdle;
    }
    return st;
}

inline AsfStatus ReadByteAtCursor(AsfReader* r, AsfCursor& c, std::uint64_t offset, std::uint32_t* value) {
    std::uint8_t b = 0;
    const AsfStatus st = ReadAtCursor(r, c, offset, 1, &b);
    *value = b;
    return st;
}

// The time between two sub-payload objects; a delta of 0 counts as 33 ms.
inline std::uint32_t SubPayloadDelta(std::uint32_t delta) { return delta ? delta : 33; }

// The cursor's advance to the stream's next payload, from a ready state.
inline AsfStatus AdvanceFromReady(AsfReader* r, AsfStreamData& d, std::uint32_t kind, std::uint16_t index) {
    if (d.cursor.state == kAsfCursorEnded) return ASF_END_OF_DATA;
    d.cursor.state = kAsfCursorSkipPayload;
    return asf_advance_stream_cursor(r, kind, index);
}

// Moves a handed-out object's cursor to the stream's next payload; the
// object keeps its time until the next delivery takes the new one.
inline void asf_advance_keeping_time(AsfReader* r, AsfStreamData& d, std::uint32_t kind, std::uint16_t index) {
    const std::uint32_t time = d.objectTime;
    if (AdvanceFromReady(r, d, kind, index) == ASF_OK && d.cursor.state == kAsfCursorReady) {
        d.nextObjectTime = d.objectTime;
        d.nextTimeSet = 1;
    }
    d.objectTime = time;
}

// The payload's object times and sizes on a cursor, for the time a seek
// or a start position looks for.
inline std::uint64_t Target(const AsfReader* r, std::uint64_t time) { return time + r->preroll; }

// The delivery's choice across kinds: audio's earliest, then video's when
// strictly earlier, then other's when strictly earlier than both. The
// entry picked, or -1; *time its time.
inline int PickEarliest(const std::uint64_t (&best)[3], const int (&chosen)[3], std::uint64_t* time) {
    int pick = chosen[0];
    *time = best[0];
    for (int k = 1; k < 3; ++k) {
        if (chosen[k] >= 0 && best[k] < *time) {
            pick = chosen[k];
            *time = best[k];
        }
    }
    return pick;
}

// How many packets a walk can meet: the packet count, no more than the
// file holds. Loops over packets are bounded by it.
inline std::uint64_t PacketBound(const AsfReader* r) {
    if (r->packetSize == 0) return 0;
    std::uint64_t n = r->packetCount;
    if (r->fileSize >= 0 && r->packetSize != 0) {
        const std::uint64_t size = static_cast<std::uint64_t>(r->fileSize);
        const std::uint64_t fit = size > r->firstPacketOffset ? (size - r->firstPacketOffset) / r->packetSize + 1 : 1;
        n = std::min(n, fit);
    }
    return n;
}

// How many pieces the decoder input can hand out over the whole data: each
// payload's bytes in pieces of 512, each payload or sub-payload at least
// one. A drain of one object ends within it.
inline std::uint64_t PieceBound(const AsfReader* r) {
    return PacketBound(r) * (r->packetSize / kAsfSourceBufferSize + 65) + 16;
}

// Whether a walk over the packets ends before the packet at an offset: past
// the last the file declares, or wholly past the file's end (a cut file).
inline bool PastLastPacket(const AsfReader* r, std::uint64_t offset) {
    if (offset > r->lastPacketOffset || PacketBound(r) == 0) return true;
    return r->fileSize >= 0 && offset >= static_cast<std::uint64_t>(r->fileSize);
}

// Bytes per sample frame of an audio stream, never 0.
inline std::uint32_t FrameBytes(const AsfAudioStream& s) {
    const std::uint32_t b = s.bitsPerSample * s.channels / 8;
    return b ? b : 1;
}

}  // namespace asfdata
