// Seeking: a restart packet from the simple index or from an estimate and
// a backward scan, every stream reset, then samples read and discarded up
// to the asked time.
#include "asf/asf_data_common.h"

using namespace asfdata;

namespace {

// What Note learns from the active streams for choosing a restart. A number of -1 means that no
// such stream is active. With several streams of one kind the one latest in the active table wins,
// and decodedVideo can differ from lastVideo when the later video stream is read as stored bytes.
struct Noted {
    bool audioDecoded = false, videoDecoded = false;
    std::int32_t lastAudio = -1, lastVideo = -1, decodedVideo = -1;
};

Noted Note(AsfReader* r) {
    Noted n;
    for (const AsfActiveStream& e : r->active) {
        if (e.kind == kAsfKindAudio) {
            if (AsfAudioStream* a = Audio(r, e.index)) {
                n.lastAudio = a->streamNumber;
                // The decoded flag alone is not enough: without a decoder object the stream is
                // handed out as stored bytes and must not count as decoded.
                if (a->decoded && a->wmaDecoder.Get()) n.audioDecoded = true;
            }
        } else if (e.kind == kAsfKindVideo) {
            if (AsfVideoStream* v = Video(r, e.index)) {
                n.lastVideo = v->streamNumber;
                if (v->decoded && v->wmvDecoder.Get()) {
                    n.videoDecoded = true;
                    n.decodedVideo = v->streamNumber;
                }
            }
        }
    }
    return n;
}

// Sets both offsets to the start of a packet counted from 0. With a first packet at 5000 and a
// packet size of 1000, packet 3 gives 8000. Streams are not touched, so ResetStreams has to follow
// before anything is read.
void Restart(AsfReader* r, std::uint64_t packet) {
    r->currentPacketOffset = r->nextPacketOffset = r->firstPacketOffset + packet * r->packetSize;
}

// Only these payloads have a presentation time that ScanBack may compare with the target; others
// are passed over there.
bool CarriesTime(const AsfPayloadInfo& pl) { return pl.replicatedDataLength == 8 || pl.compressed; }

// The scan path: back from the estimated packet to one whose first
// payload of the stream that decides is not after the target.
AsfStatus ScanBack(AsfReader* r, const Noted& n, std::uint64_t target, std::uint64_t* restart, std::int32_t* remembered) {
    std::uint64_t offset = 0;
    // The target includes the preroll while the estimate works on the time without it, hence the
    // subtraction. When no estimate can be made the outputs stay as the caller set them, which in
    // asf_seek means packet 0 and no remembered stream.
    if (asf_estimate_packet_offset(r, target - r->preroll, &offset) != ASF_OK || PacketBound(r) == 0) return ASF_OK;
    // Turns the byte offset back into a packet number, so that the scan can step by whole packets
    // and stop at 0.
    std::uint64_t p = (offset - r->firstPacketOffset) / (r->packetSize ? r->packetSize : 1);
    // The estimate stays within the packets the file holds.
    if (p >= PacketBound(r)) p = PacketBound(r) - 1;
    AsfReader* handle = r;
    // Ends in all cases, since p drops by one each round and packet 0 leaves the loop whether
    // accepted or not.
    for (;;) {
        const std::uint64_t at = r->firstPacketOffset + p * r->packetSize;
        AsfPacketInfo info;
        AsfStatus st = asf_read_packet_header_at(&handle, at, &info);
        if (st != ASF_OK) return st;
        bool accepted = false;
        // An opaque packet has no payloads walked here, so it is never accepted and the scan moves
        // on to the packet before it.
        for (std::uint32_t k = 0; !info.opaque && k < info.payloadCount; ++k) {
            AsfPayloadInfo pl;
            if ((st = asf_read_payload_header_at(r, at, &info, &pl)) != ASF_OK) return st;
            // A restart has to begin with a whole object. A compressed payload counts as a
            // beginning whatever its offset field holds.
            const bool starts = pl.compressed || pl.offsetIntoMediaObject == 0;
            if (!n.videoDecoded) {
                // Without decoded video, the last video stream decides only where an object
                // begins, while the last audio stream decides with any payload that has a time.
                const bool decides = CarriesTime(pl) && ((pl.streamNumber == n.lastVideo && starts) ||
                                                         pl.streamNumber == n.lastAudio);
                if (!decides) continue;
                // The first deciding payload settles the packet, and later ones are not looked at.
                // With a target of 8000, a packet whose deciding payload has time 8200 is rejected
                // and the one before it, at 7950, is taken.
                accepted = pl.presentationTime <= target || p == 0;
                *remembered = pl.streamNumber;
                break;
            }
            // Decoded video can only start from a key frame, so every payload of the packet is
            // tried until one begins a key frame strictly before the target. If none is found down
            // to packet 0, the restart is packet 0 and nothing is remembered.
            if (pl.streamNumber == n.decodedVideo && pl.keyFrame && starts && CarriesTime(pl) &&
                pl.presentationTime < target) {
                accepted = true;
                *remembered = pl.streamNumber;
                break;
            }
        }
        if (accepted || p == 0) break;
        --p;
    }
    *restart = p;
    return ASF_OK;
}

// The time of the payload before the first one at or after the target,
// scanned forward from one packet before the restart packet.
AsfStatus RefineReached(AsfReader* r, std::uint64_t restart, std::int32_t number, std::uint64_t target,
                        std::uint64_t* reached) {
    AsfReader* handle = r;
    bool seen = false;
    std::uint64_t previous = 0;
    // Starting one packet early gives previous a chance to hold a time from before the restart
    // packet. Packet 0 has none before it.
    for (std::uint64_t p = restart ? restart - 1 : 0, end = PacketBound(r); p < end; ++p) {
        const std::uint64_t at = r->firstPacketOffset + p * r->packetSize;
        if (PastLastPacket(r, at)) break;
        AsfPacketInfo info;
        AsfStatus st = asf_read_packet_header_at(&handle, at, &info);
        if (st != ASF_OK) return st;
        for (std::uint32_t k = 0; !info.opaque && k < info.payloadCount; ++k) {
            AsfPayloadInfo pl;
            if ((st = asf_read_payload_header_at(r, at, &info, &pl)) != ASF_OK) return st;
            if (pl.streamNumber != number) continue;
            // The first payload met stands in for its own predecessor, so if it is already at or
            // after the target its own time is reported.
            if (!seen) {
                previous = pl.presentationTime;
                seen = true;
            }
            // With a preroll of 3000, a target of 8000 and payload times 7900, 7960 and 8040, the
            // scan stops at 8040 and reports 7960 - 3000 = 4960.
            if (pl.presentationTime >= target) {
                *reached = previous >= r->preroll ? previous - r->preroll : 0;
                return ASF_OK;
            }
            previous = pl.presentationTime;
        }
    }
    // No payload at or after the target was found, so reached keeps the value the caller gave it.
    return ASF_OK;
}

// Drops every partly read object and queued byte, for unselected streams as well, so that nothing
// from the old position is joined to data from the new one. Restart must have run before, because
// the cursors copy the reader's packet offsets here.
void ResetStreams(AsfReader* r) {
    for (std::uint16_t i = 0; i < r->audioCount; ++i) {
        AsfAudioStream* a = Audio(r, i);
        if (!a) continue;
        if (a->data.selected && a->decoded && a->wmaVersion >= 1 && a->wmaVersion <= 4) asf_reset_wma(a);
        AsfStreamData& d = a->data;
        d.queue.Empty();
        d.objectTime = 0;
        d.bytesLeftObject = d.bytesLeftPayload = 0;
        d.copyInProgress = d.done = d.pending = d.highWater = 0;
        a->bytesLeftBlock = 0;
        a->newBlock = 0;
        a->decodeTime = 0;
        a->firstObject = a->nextObject = a->pcmBoundary = 0;
        // The same state StartAudio gives a newly selected stream.
        a->decoderState = 4;
    }
    for (std::uint16_t i = 0; i < r->videoCount; ++i) {
        AsfVideoStream* v = Video(r, i);
        if (!v) continue;
        AsfStreamData& d = v->data;
        d.queue.Empty();
        d.objectTime = d.nextObjectTime = 0;
        d.nextTimeSet = 0;
        d.bytesLeftObject = d.bytesLeftPayload = 0;
        d.bytesStored = d.objectSize = 0;
        d.copyInProgress = d.done = d.pending = d.highWater = d.lastPieceGiven = 0;
        // Set as SelectVideo sets it for a new decoder: the next payload is taken as the start of
        // an object.
        d.newObject = 1;
        v->keySeen = 0;
        asf_reset_wmv(v);
    }
    for (std::uint16_t i = 0; i < r->otherCount; ++i) {
        AsfOtherStream* o = Other(r, i);
        if (!o) continue;
        AsfStreamData& d = o->data;
        d.queue.Empty();
        d.objectTime = d.nextObjectTime = 0;
        d.bytesLeftObject = d.bytesLeftPayload = d.bytesStored = 0;
        d.copyInProgress = d.done = d.pending = d.highWater = 0;
    }
    // With cursors each stream reads at its own position, so moving the reader's offsets alone
    // would not move them. All active cursors get the same restart packet, written after the reset
    // so that these values stand.
    if (r->readMode == kAsfReadCursor) {
        for (const AsfActiveStream& e : r->active)
            if (AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index)) {
                asf_reset_cursor(r, &s->data);
                s->data.cursor.current = r->currentPacketOffset;
                s->data.cursor.next = r->nextPacketOffset;
            }
    }
    r->packetLoopState = kAsfLoopReadPacket;
}

// The older WMV versions, whose coded P pictures meet the decoder's missing
// tables.
bool OlderVersion(const AsfVideoStream& v) {
    const std::uint32_t f = v.bitmap.biCompression;
    return f == WmvFourcc("MP43") || f == WmvFourcc("WMV1") || f == WmvFourcc("WMV2");
}

}  // namespace

// Assumes packets are spread evenly over the play duration. With 1000 packets, a duration of 60000
// and a time of 15000 the result is packet 250. The product is formed in 64 bits before the
// division to keep precision. A time equal to the duration gives the packet count itself, one past
// the last packet, which ScanBack pulls back.
AsfStatus asf_estimate_packet_offset(AsfReader* r, std::uint64_t time, std::uint64_t* offset) {
    if (!r || !offset || time > r->playDuration) return ASF_BAD_ARGUMENT;
    const std::uint64_t packet = r->playDuration ? static_cast<std::uint64_t>(r->packetCount) * time / r->playDuration : 0;
    *offset = packet * r->packetSize + r->firstPacketOffset;
    return ASF_OK;
}

// Works in three steps: pick a restart packet and a time to stop at, reset all streams, then read
// and discard samples until one has that time or a later one. On success reached holds the time of
// the sample that ended the skip, or 0 for a seek to the start.
AsfStatus asf_seek(AsfReader* r, std::uint64_t time, std::uint64_t* reached) {
    if (!Parsed(r) || !reached || r->active.empty()) return ASF_BAD_ARGUMENT;
    if (time > UINT32_MAX) return ASF_BAD_ARGUMENT;
    // Payload times include the preroll, and so does the play duration it is checked against. With
    // a preroll of 3000 and a duration of 63000 the latest time accepted is 60000.
    const std::uint64_t target = time + r->preroll;
    if (target > UINT32_MAX || target > r->playDuration) return ASF_BAD_ARGUMENT;
    const Noted n = Note(r);
    *reached = 0;
    bool handled = false, videoRepositioned = false;
    // The smallest restart over all indexed streams is kept, so that no stream starts after the
    // packet its index names.
    std::uint64_t lowest = UINT64_MAX;
    for (std::uint32_t i = 0; i < r->indexCount; ++i) {
        const AsfSimpleIndex& slot = r->simpleIndex[i];
        // A slot of interval 0 indexes nothing.
        if (slot.interval == 0) continue;
        for (const AsfActiveStream& e : r->active) {
            AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
            if (!s || s->streamNumber != slot.streamNumber || !s->data.selected) continue;
            // One entry covers one interval: a target of 8000 with an interval of 1000 uses entry
            // 8. An index too short for the target fails the seek instead of falling back to the
            // scan.
            const std::uint64_t entry = target / slot.interval;
            if (entry >= slot.entryCount || entry >= slot.entries.size()) return ASF_BAD_ARGUMENT;
            const std::uint64_t packet = slot.entries[entry].packetNumber;
            if (packet > r->packetCount) return ASF_BAD_ARGUMENT;
            if (e.kind == kAsfKindVideo) {
                asf_find_reached_time(r, s->streamNumber, time, reached);
                // Reading starts one packet before the indexed one.
                if (packet < lowest) {
                    lowest = packet ? packet - 1 : 0;
                    Restart(r, lowest);
                }
                // From here on only video may end the skip; audio samples are still read and
                // dropped.
                videoRepositioned = true;
            } else if (packet < lowest) {
                lowest = packet;
                Restart(r, lowest);
            }
            s->data.queue.Empty();
            s->data.objectTime = 0;
            handled = true;
        }
    }
    // No selected active stream has a usable index, so the restart comes from the estimate and the
    // backward scan.
    if (!handled) {
        std::uint64_t restart = 0;
        std::int32_t remembered = -1;
        std::uint64_t offset = 0;
        if (asf_estimate_packet_offset(r, time, &offset) == ASF_OK) {
            AsfStatus st = ScanBack(r, n, target, &restart, &remembered);
            // Passed up before Restart has moved the packet offsets.
            if (st != ASF_OK) return st;
            Restart(r, restart);
            if (n.videoDecoded) {
                // As the index path finds it: the skip then stops just
                // before the key frame at or after the time, not at the
                // key frame the scan restarts from.
                if ((st = RefineReached(r, restart, n.decodedVideo, target, reached)) != ASF_OK) return st;
                videoRepositioned = true;
            } else if (!n.audioDecoded) {
                // Refines on the stream that decided the scan, or failing that the last video,
                // then the last audio stream. When audio is decoded and video is not, this is left
                // out: reached stays 0 and the skip ends at the first audio or video sample
                // delivered.
                const std::int32_t number = remembered >= 0 ? remembered : n.lastVideo >= 0 ? n.lastVideo : n.lastAudio;
                if ((st = RefineReached(r, restart, number, target, reached)) != ASF_OK) return st;
            }
        }
    }
    ResetStreams(r);
    // A time of 0 needs no skip.
    if (target == r->preroll) {
        *reached = 0;
        return ASF_OK;
    }
    // Kept apart because reached is overwritten by the sample that ends the skip.
    const std::uint64_t wanted = *reached;
    // Each round consumes one sample of a finite file.
    for (std::uint64_t rounds = 0, bound = asf_sample_bound(r); rounds < bound; ++rounds) {
        std::uint32_t stream = kAsfNoStream, info = 0;
        AsfStatus st = asf_read_next_sample(r, &stream, &info, 0xFFFFFFFF);
        if (st == ASF_FRAME_BAD_HEADER && stream != kAsfNoStream) {
            // A picture of an older version that meets one of the decoder's
            // missing tables still moves the skip on by its time.
            AsfVideoStream* v = Video(r, r->currentVideo);
            if (v && v->streamNumber == stream && OlderVersion(*v)) {
                const std::uint64_t t = static_cast<std::uint32_t>(v->data.objectTime - r->preroll);
                if (t >= wanted) {
                    *reached = t;
                    return ASF_OK;
                }
                continue;
            }
        }
        if (st != ASF_OK) return st;
        // Every stream ended before the time.
        if (stream == kAsfNoStream) return ASF_END_OF_DATA;
        // No picture or samples came out of this round, though it still counts towards the bound.
        if (info == 0) continue;
        std::uint32_t kind = 0;
        if (asf_find_stream_kind(r, static_cast<std::uint16_t>(stream), &kind) != ASF_OK) continue;
        bool hit = false;
        AsfStatus last = ASF_OK;
        if (kind == kAsfKindAudio) {
            std::uint8_t scratch[256 * 2 * 8];
            AsfAudioStream* a = Audio(r, r->currentAudio);
            // Keeps one call within scratch, which is 4096 bytes. Frames of 4 bytes are limited to
            // 256, frames of 32 bytes to 128.
            const std::uint32_t frames = std::max<std::uint32_t>(1, std::min<std::uint32_t>(256, sizeof(scratch) / (a ? FrameBytes(*a) : 1)));
            // Reads until the count comes back 0, even after a hit, so that the sample is used up
            // whole and reading resumes with the next one. The guard ends the loop if the count
            // never reaches 0.
            for (std::uint32_t count = 1, guard = 0; count && guard < (1u << 20); ++guard) {
                std::uint64_t t = 0;
                last = asf_get_audio_samples(r, scratch, nullptr, frames, &count, &t);
                if (last != ASF_OK) return last;
                // Only the first piece is compared, since its time is that of the sample.
                if (guard == 0 && !videoRepositioned && t >= wanted) {
                    *reached = t;
                    hit = true;
                }
            }
        } else if (kind == kAsfKindVideo) {
            for (std::uint32_t size = 1, guard = 0; size && guard < (1u << 20); ++guard) {
                std::uint64_t t = 0;
                // A null destination drops the picture. The size comes back 0 once no picture is
                // waiting, which ends the loop.
                last = asf_get_video_frame(r, nullptr, UINT32_MAX, &size, &t, nullptr, 0);
                if (last != ASF_OK) return last;
                if (guard == 0 && t >= wanted) {
                    *reached = t;
                    hit = true;
                }
            }
        }
        if (hit) return last;
    }
    return ASF_END_OF_DATA;
}
