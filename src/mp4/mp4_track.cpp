/*
 * Finds a track by its handler type and presents its samples, which the file stores in scattered
 * chunks, as one continuous byte stream. FindTrak walks the moov tree with a TrackFinder, and
 * CreateTrack wraps the result in an MP4Track and builds its chunk map from the stco, stsc and
 * stsz tables. Seek and Read work in stream positions: FindChunk picks the chunk by streamStart
 * and ReadFromChunk turns the position into a file offset. They share position and the map, so
 * BuildChunkMap has to run first. The summary and the decoder-specific info come straight from the
 * boxes and need no map.
 */
#include "mp4/mp4_track.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mp4/descriptors.h"
#include "mp4/media_boxes.h"
#include "mp4/movie_boxes.h"
#include "mp4/sample_description.h"
#include "mp4/sample_entries.h"
#include "mp4/sample_tables.h"

namespace mp4 {

namespace {

// Turns the infinity or NaN of a division by zero into 0, so the summary can divide without
// checking first.
float Finite(double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; }

// A stored 0xFFFF comes out as -1, not 65535.
std::int32_t SignExtend16(std::uint16_t v) { return static_cast<std::int16_t>(v); }

}  // namespace

std::int32_t AmrBitRate(std::uint16_t modeSet) {
    // The bit rates of the AMR modes 0 to 7.
    static const std::int32_t kRates[8] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
    // The whole mask is compared, not a single bit: 0x80 gives mode 7 and 12200, while 0x81 equals
    // no single mode and gives 0.
    for (int mode = 0; mode < 8; ++mode)
        if (modeSet == (1u << mode)) return kRates[mode];
    return 0;
}

// ---------------------------------------------------------------------------
// Finding tracks

bool TrackFinder::VisitBox(MP4Box& box) {
    // Keeps the first match if further boxes are still visited.
    if (found) return false;
    auto* hdlr = dynamic_cast<HdlrBox*>(&box);
    if (!hdlr || hdlr->handler_type != handlerType) return true;
    found = hdlr->parent ? dynamic_cast<TrakBox*>(hdlr->parent->FindAncestor(FourCC("trak"))) : nullptr;
    if (!found || handlerType != kHandlerVideo) return false;
    // An mp4v entry is judged by its object type alone; d263 is looked for only in a track without
    // mp4v.
    if (const Mp4vBox* mp4v = FindBoxOf<Mp4vBox>(FourCC("mp4v"), found)) {
        const int oti = GetMp4vObjectType(mp4v);
        if (oti == 0x20 || oti == 0x60 || oti == 0x61 || oti == 0xC2) return false;
    } else if (FindBoxOf<D263Box>(FourCC("d263"), found)) {
        return false;
    }
    // A video track of another codec is given up here. Left set, found would make the next visit
    // return at once and hide a suitable later track.
    found = nullptr;
    return true;
}

TrakBox* MP4File::FindTrak(std::uint32_t handlerType) {
    if (!moov) return nullptr;
    TrackFinder finder(handlerType);
    moov->Walk(finder);
    return finder.found;
}

MP4Track* MP4File::CreateTrack(std::uint32_t handlerType) {
    TrakBox* trak = FindTrak(handlerType);
    if (!trak) return nullptr;
    auto* track = new MP4Track(trak, trak->source ? trak->source : this);
    // The result is not passed on: a track whose tables are refused is still returned, with no
    // chunks, and its Seek and Read then give -1.
    track->BuildChunkMap();
    return track;
}

bool MP4File::TrackHolds(std::uint32_t handlerType, std::uint32_t boxType) {
    // Only the track FindTrak picks is searched, so a codec in a second track of the same handler
    // does not count.
    TrakBox* trak = FindTrak(handlerType);
    BoxFindVisitor finder;
    return trak && finder.Find(boxType, trak);
}

bool MP4File::HasMPEG4OrH263Video() {
    return TrackHolds(kHandlerVideo, FourCC("mp4v")) || TrackHolds(kHandlerVideo, FourCC("s263"));
}
bool MP4File::HasH263Video() { return TrackHolds(kHandlerVideo, FourCC("s263")); }
bool MP4File::HasAmrAudio() { return TrackHolds(kHandlerSound, FourCC("samr")); }
bool MP4File::HasAlawAudio() { return TrackHolds(kHandlerSound, FourCC("alaw")); }
bool MP4File::HasUlawAudio() { return TrackHolds(kHandlerSound, FourCC("ulaw")); }

int MP4File::GetObjectTypeIndication(std::uint32_t handlerType) {
    TrakBox* trak = FindTrak(handlerType);
    return trak ? GetEsdsObjectType(FindBoxOf<EsdsBox>(FourCC("esds"), trak)) : -1;
}

int MP4File::GetTrackSummary(MP4TrackSummary* out, std::uint32_t handlerType) {
    TrakBox* trak = FindTrak(handlerType);
    if (!out || !trak) return -1;
    const StszBox* stsz = FindBoxOf<StszBox>(FourCC("stsz"), trak);
    const MdhdBox* mdhd = FindBoxOf<MdhdBox>(FourCC("mdhd"), trak);
    if (!stsz || !mdhd) return -1;

    MP4TrackSummary s{};
    // Divided as double, so a zero timescale gives a non-finite value and no trap. With duration
    // 90000, timescale 30000, 150 samples and 375000 bytes, the results are 3 s, 50 samples per
    // second and 1000000 bit/s.
    const double duration = static_cast<double>(mdhd->duration) / mdhd->timescale;
    s.duration = Finite(duration);
    s.samplesPerSecond = Finite(stsz->sample_count / duration);
    s.avgBitRate = Finite(static_cast<double>(stsz->totalSize) * 8.0 / duration);
    s.sampleCount = stsz->sample_count;
    s.totalSize = static_cast<std::int32_t>(
        std::min<std::uint64_t>(stsz->totalSize, std::numeric_limits<std::int32_t>::max()));
    if (const Mp4vBox* mp4v = FindBoxOf<Mp4vBox>(FourCC("mp4v"), trak)) {
        s.width = SignExtend16(mp4v->width);
        s.height = SignExtend16(mp4v->height);
    }
    s.timescale = static_cast<std::int32_t>(mdhd->timescale);
    s.mediaDuration = static_cast<std::int32_t>(mdhd->duration);
    const AudioSampleEntry* audio = FindBoxOf<Mp4aBox>(FourCC("mp4a"), trak);
    const SamrBox* samr = FindBoxOf<SamrBox>(FourCC("samr"), trak);
    // samr stays a separate pointer because the AMR rate below needs it even when mp4a supplies
    // the channel fields.
    if (!audio) audio = samr;
    if (audio) {
        s.channelCount = SignExtend16(audio->channelcount);
        s.sampleSize = SignExtend16(audio->samplesize);
    }
    s.timescaleCopy = s.timescale;
    if (samr && samr->damr) s.amrBitRate = AmrBitRate(samr->damr->mode_set);
    *out = s;
    return 0;
}

// ---------------------------------------------------------------------------
// The chunk map

int MP4Track::Refuse() {
    chunkMap.clear();
    chunkCount = 0;
    totalSize = 0;
    return -1;
}

int MP4Track::BuildChunkMap() {
    position = 0;
    // Called for its reset only, so an early return leaves no chunks from an earlier build.
    Refuse();
    if (!trak) return -1;
    stco = FindBoxOf<StcoBox>(FourCC("stco"), trak);
    stsc = FindBoxOf<StscBox>(FourCC("stsc"), trak);
    stsz = FindBoxOf<StszBox>(FourCC("stsz"), trak);
    stts = FindBoxOf<SttsBox>(FourCC("stts"), trak);
    const MdhdBox* mdhd = FindBoxOf<MdhdBox>(FourCC("mdhd"), trak);
    if (!stco || !stsc || !stsz || !stts || !mdhd || stco->rows.empty()) return -1;
    timescale = mdhd->timescale;
    durationMs = timescale ? static_cast<std::int64_t>(mdhd->duration * 1000.0 / timescale) : 0;

    // The first chunk needs a sample-to-chunk entry in force.
    if (stsc->first_chunk.empty()) return -1;
    // A first chunk below 1 counts as 1; the correction is written into the stsc box itself.
    if (stsc->first_chunk[0] < 1) stsc->first_chunk[0] = 1;
    if (stsc->first_chunk[0] > 1) return -1;

    // Samples the size table can describe.
    const bool constant = stsz->sample_size != 0;
    // With a constant size there is no per-sample table, so the stated count is the limit;
    // otherwise it is the number of sizes held.
    const std::int64_t described = constant ? std::max<std::int32_t>(stsz->sample_count, 0)
                                            : static_cast<std::int64_t>(stsz->entry_size.size());

    const std::size_t chunks = stco->rows.size();
    const std::size_t entries = stsc->first_chunk.size();
    chunkMap.resize(chunks);
    // s is the next sample number, from 1. k counts the stsc entries already in force, so k - 1
    // indexes the current one; the first pass makes k 1, since first_chunk[0] is 1 by now.
    std::int64_t s = 1;
    std::size_t k = 0;
    std::int64_t total = 0;
    for (std::size_t c = 1; c <= chunks; ++c) {
        // An entry holds until the next one's first chunk. With first_chunk {1, 3} and
        // samples_per_chunk {2, 1}, chunks 1 to 3 hold samples 1-2, 3-4 and 5.
        if (k < entries) {
            if (stsc->first_chunk[k] < 1) stsc->first_chunk[k] = 1;
            if (static_cast<std::size_t>(stsc->first_chunk[k]) <= c) ++k;
        }
        ChunkMapEntry& e = chunkMap[c - 1];
        const std::int64_t first = s;
        s += static_cast<std::uint32_t>(stsc->samples_per_chunk[k - 1]);
        const std::int64_t last = s - 1;
        // Sample numbers then fit in 32 bits: the size table holds fewer.
        if (last > described) return Refuse();
        e.streamStart = total;
        e.fileOffset = stco->chunk_offset(c - 1);
        e.firstSample = static_cast<std::uint32_t>(first);
        e.lastSample = static_cast<std::uint32_t>(last);

        std::int64_t length = 0;
        if (constant) {
            const auto size = static_cast<std::uint32_t>(stsz->sample_size);
            if (__builtin_mul_overflow(last - first + 1, static_cast<std::int64_t>(size), &length)) return Refuse();
            // A chunk without samples has last = first - 1 and leaves the maximum alone.
            if (last >= first) maxSampleSize = std::max(maxSampleSize, size);
        } else {
            for (std::int64_t n = first; n <= last; ++n) {
                const auto size = static_cast<std::uint32_t>(stsz->entry_size[static_cast<std::size_t>(n - 1)]);
                length += size;
                maxSampleSize = std::max(maxSampleSize, size);
            }
        }
        e.endOffset = e.fileOffset + length;
        // total becomes the next chunk's streamStart: chunks of 100 and 50 bytes start at 0 and
        // 100, and totalSize is 150.
        if (__builtin_add_overflow(total, length, &total)) return Refuse();
    }
    chunkCount = static_cast<std::int32_t>(chunks);
    totalSize = total;
    return 0;
}

std::int32_t MP4Track::FindChunk(std::int64_t pos) const {
    if (pos >= totalSize) return -1;
    if (pos < 0) return 0;
    // The search stops at the first chunk starting after pos, and its 0-based index equals the
    // 1-based number of the chunk before it. With starts 0, 100, 100, 180, position 100 gives
    // chunk 3 and passes over the empty chunk 2.
    auto it = std::upper_bound(chunkMap.begin(), chunkMap.end(), pos,
                               [](std::int64_t p, const ChunkMapEntry& e) { return p < e.streamStart; });
    return static_cast<std::int32_t>(it - chunkMap.begin());
}

std::int32_t MP4Track::ReadFromChunk(std::int32_t chunk, void* buffer, std::int64_t pos, std::int32_t count) {
    if (chunk < 1 || chunk > chunkCount || count < 1) return 0;
    const ChunkMapEntry& e = chunkMap[static_cast<std::size_t>(chunk - 1)];
    // With fileOffset 5000 and streamStart 100, position 130 lies at 5030.
    const std::int64_t at = e.fileOffset - e.streamStart + pos;
    // A read stops at the end of its chunk, because the bytes behind it may belong to another
    // track; Read goes on in the next chunk.
    if (at + count > e.endOffset) count = static_cast<std::int32_t>(std::max<std::int64_t>(e.endOffset - at, 0));
    if (count < 1 || source->Seek(at) != 0) return 0;
    return source->ReadBytes(buffer, count);
}

std::int64_t MP4Track::Seek(std::int64_t pos) {
    const std::int32_t chunk = FindChunk(pos);
    if (chunk < 1) return -1;
    const ChunkMapEntry& e = chunkMap[static_cast<std::size_t>(chunk - 1)];
    if (source->Seek(e.fileOffset - e.streamStart + pos) != 0) return -1;
    // Set only after the source has moved, so a failed seek keeps the old position.
    position = pos;
    return pos;
}

std::int32_t MP4Track::Read(void* buffer, std::int32_t count) {
    if (position >= totalSize || count < 0 || (!buffer && count > 0)) return -1;
    // With 150 bytes in total, a read of 50 at position 130 is cut to 20.
    if (position + count >= totalSize) count = static_cast<std::int32_t>(totalSize - position);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::int32_t left = count; left > 0;) {
        const std::int32_t chunk = FindChunk(position);
        if (chunk < 1) return -1;
        const std::int32_t got = ReadFromChunk(chunk, out, position, left);
        // position keeps the progress of the rounds that succeeded, though the result reports only
        // the failing one.
        if (got < 1) return got;
        left -= got;
        out += got;
        position += got;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Decoder-specific info

bool DecoderInfoVisitor::VisitDescriptor(MP4Descriptor& d) {
    auto* info = dynamic_cast<DecSpecificInfo*>(&d);
    if (!info) return true;
    MP4Box* mdia = d.owningBox ? d.owningBox->FindAncestor(FourCC("mdia")) : d.FindAncestorBox(FourCC("mdia"));
    if (!mdia) return true;
    const HdlrBox* hdlr = FindBoxOf<HdlrBox>(FourCC("hdlr"), mdia);
    // Skips the info of a descriptor that sits under media of another handler type.
    if (!hdlr || hdlr->handler_type != handlerType) return true;
    // Only bytes the descriptor holds: none when its payload could not be read.
    bytes = info->data;
    length = static_cast<std::int32_t>(bytes.size());
    return false;
}

DecoderInfoVisitor* MP4Track::GetDecoderSpecificInfo() {
    if (!trak) return nullptr;
    const HdlrBox* hdlr = FindBoxOf<HdlrBox>(FourCC("hdlr"), trak);
    if (!hdlr) return nullptr;
    // The visitor belongs to the caller. It is returned even if the walk finds nothing, so length
    // has to be checked.
    auto* visitor = new DecoderInfoVisitor(hdlr->handler_type);
    trak->Walk(*visitor);
    return visitor;
}

}  // namespace mp4
