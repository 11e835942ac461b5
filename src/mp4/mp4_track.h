// Track access: a track read as one continuous elementary stream across
// its chunks, its summary, and the visitors that find a track and copy out
// its decoder-specific info.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/mp4_file.h"
#include "mp4/xml_node.h"

namespace mp4 {

class StcoBox;
class StscBox;
class StszBox;
class SttsBox;
class DecoderInfoVisitor;

struct ChunkMapEntry {
    std::int64_t fileOffset;   // the chunk's offset from stco
    std::int64_t endOffset;    // one past its last sample byte
    std::uint32_t firstSample;  // 1-based; lastSample + 1 for a chunk without samples
    std::uint32_t lastSample;
    std::int64_t streamStart;  // stream position of its first byte
};
static_assert(sizeof(ChunkMapEntry) == 32, "a map entry per chunk: kept small");

// Durations in seconds; quotients that are not finite are 0.
struct MP4TrackSummary {
    float duration;          // mdhd duration / timescale
    float samplesPerSecond;  // stsz sample_count / duration
    float avgBitRate;        // stsz total size x 8 / duration
    std::int32_t sampleCount;
    std::int32_t totalSize;  // saturated at the largest 32-bit value
    std::int32_t width;      // mp4v, else 0
    std::int32_t height;
    std::int32_t timescale;
    std::int32_t mediaDuration;
    std::int32_t channelCount;  // mp4a, else samr, else 0
    std::int32_t sampleSize;
    std::int32_t timescaleCopy;
    std::int32_t amrBitRate;  // bit/s from a one-bit damr mode_set, else 0
};
static_assert(sizeof(MP4TrackSummary) == 52, "thirteen 32-bit fields");

// The AMR bit rate of a damr mode_set: one bit set picks a mode, anything
// else gives 0.
std::int32_t AmrBitRate(std::uint16_t modeSet);

class MP4Track : public BoxVisitor {
public:
    MP4Track(TrakBox* t, MP4BoxReader* s) : trak(t), source(s) {}

    // 0, or -1 when the tables are missing or do not describe the chunks
    // (the track then has no chunks).
    int BuildChunkMap();
    // The position, or -1 when no chunk holds it.
    std::int64_t Seek(std::int64_t streamPosition);
    // Bytes read (cut at the end of the stream), -1 at the end, or the
    // failing chunk read's result.
    std::int32_t Read(void* buffer, std::int32_t count);
    // 1-based chunk of a stream position; -1 at or past the end, 0 before
    // the start.
    std::int32_t FindChunk(std::int64_t streamPosition) const;
    std::int32_t ReadFromChunk(std::int32_t chunk, void* buffer, std::int64_t streamPosition, std::int32_t count);
    // A new visitor holding the track's decoder-specific info (length 0 when
    // none), or null when the track has no handler.
    DecoderInfoVisitor* GetDecoderSpecificInfo();

    TrakBox* trak;
    MP4BoxReader* source;
    std::vector<ChunkMapEntry> chunkMap;
    std::int32_t chunkCount = 0;
    StcoBox* stco = nullptr;
    StscBox* stsc = nullptr;
    StszBox* stsz = nullptr;
    SttsBox* stts = nullptr;
    std::int64_t position = 0;
    std::int64_t totalSize = 0;
    std::int64_t durationMs = 0;
    std::uint32_t timescale = 1;
    std::uint32_t maxSampleSize = 0;

private:
    int Refuse();
};

class DecoderInfoVisitor : public BoxVisitor {
public:
    explicit DecoderInfoVisitor(std::uint32_t handler) : handlerType(handler) {}
    bool VisitDescriptor(MP4Descriptor& d) override;

    std::int32_t length = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t handlerType;
};

class TrackFinder : public BoxVisitor {
public:
    explicit TrackFinder(std::uint32_t handler) : handlerType(handler) {}
    bool VisitBox(MP4Box& box) override;

    TrakBox* found = nullptr;
    std::uint32_t handlerType;
};

}  // namespace mp4
