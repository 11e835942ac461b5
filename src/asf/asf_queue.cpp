// Queued reading: one packet loop appends every active stream's payloads
// to its queue (video and other payloads joined into whole objects,
// compressed payloads split), and the earliest queued object is delivered.
#include "asf/asf_data_common.h"
#include "base/int_ops.h"

using namespace asfdata;

namespace {

// Each queued object is a header followed by its bytes, with little-endian numbers. Audio has time
// and length. Video has time at 0, number at 4, size at 8 and the key flag at 12. The third kind
// has time and size. The index is the stream's kind.
constexpr std::uint32_t kHeaderBytes[3] = {8, 13, 8};
// Objects a stream needs queued before delivery: audio, video, other.
constexpr std::uint32_t kReady[3] = {3, 4, 4};

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool HeaderAt(const AsfQueue& q, std::uint32_t kind) {
    return static_cast<std::uint64_t>(q.readPos) + kHeaderBytes[kind] <= q.used;
}

// Takes a stream out of reading: its queue emptied, its decoder reset.
void RemoveStream(AsfReader* r, std::uint32_t kind, AsfStreamCommon& s, AsfActiveStream& e) {
    AsfStreamData& d = s.data;
    d.queue.used = d.queue.readPos = d.queue.objects = 0;
    d.queue.lastObjectStart = -1;
    // With selected clear and waiting set, asf_read_packets passes over the stream's payloads
    // until something sets them back.
    d.selected = 0;
    d.delivered = 0;
    d.highWater = 0;
    d.objectTime = 0;
    d.waiting = 1;
    // Marks the entry but doesn't take it out of r->active: the callers do that by not copying it
    // to their new table.
    e.finished = 1;
    if (kind == kAsfKindAudio) {
        auto& a = static_cast<AsfAudioStream&>(s);
        asf_reset_wma(&a);
        a.bytesLeftBlock = 0;
        d.bytesLeftObject = 0;
        a.decodeTime = 0;
        a.decoderState = 4;
    }
    (void)r;
}

bool KindDelivered(AsfReader* r, std::uint32_t kind) {
    for (const AsfActiveStream& e : r->active) {
        const AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
        // A stream that is itself being deselected doesn't count, so the answer tells whether
        // another of the kind has already taken over.
        if (e.kind == kind && s && s->data.delivered && !s->data.deselect) return true;
    }
    return false;
}

// Rebuilds the table after a queue passed its high-water mark: streams
// with enough queued stay, deselected ones leave, the others wait to join.
void Rebuild(AsfReader* r) {
    const bool audioDelivered = KindDelivered(r, kAsfKindAudio), videoDelivered = KindDelivered(r, kAsfKindVideo);
    std::vector<AsfActiveStream> kept;
    for (AsfActiveStream& e : r->active) {
        AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
        if (!s) continue;
        AsfStreamData& d = s->data;
        if (e.kind == kAsfKindOther) {
            if (d.queue.objects >= 4) kept.push_back(e);
            else d.pendingJoin = 1;
            continue;
        }
        const bool othersDelivered = e.kind == kAsfKindAudio ? audioDelivered : videoDelivered;
        // More than 2 or 3 objects is the same mark as the 3 and 4 of kReady.
        const std::uint32_t limit = e.kind == kAsfKindAudio ? 2 : 3;
        // The order of the tests matters. A deselected stream goes at once when another of its
        // kind has delivered; with enough queued and no successor delivering yet, it stays, so the
        // kind is not cut off.
        if (d.deselect && othersDelivered) {
            RemoveStream(r, e.kind, *s, e);
        } else if (d.queue.objects > limit) {
            kept.push_back(e);
        } else if (d.deselect) {
            RemoveStream(r, e.kind, *s, e);
        } else {
            // The stream leaves the table but keeps its queue and its selection, so its payloads
            // go on being stored.
            d.pendingJoin = 1;
        }
    }
    r->active = std::move(kept);
}

// A stream waiting to join does so with its next stored object; streams
// of its kind that were turned off leave.
void Join(AsfReader* r, std::uint32_t kind, std::uint16_t index, AsfStreamData& d) {
    if (!d.pendingJoin) return;
    d.pendingJoin = 0;
    if (!asf_find_active(r, kind, index) && r->active.size() < kAsfMaxStreams) r->active.push_back({index, kind, 0});
    std::vector<AsfActiveStream> kept;
    // This stream now has an object queued, so deselected ones of the same kind can go. The new
    // table is built aside because erasing from r->active while walking it would invalidate the
    // loop.
    for (AsfActiveStream& e : r->active) {
        AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
        if (s && e.kind == kind && s->data.deselect) {
            RemoveStream(r, e.kind, *s, e);
            continue;
        }
        kept.push_back(e);
    }
    r->active = std::move(kept);
}

// Appends one object's bytes (or a continuation's) read at a file offset.
AsfStatus Store(AsfReader* r, AsfStreamData& d, std::uint32_t kind, std::uint64_t from, std::uint32_t length,
                std::uint32_t time, std::uint32_t number, std::uint32_t size, std::uint8_t key, bool newObject) {
    AsfQueue& q = d.queue;
    const std::uint32_t header = kHeaderBytes[kind];
    // Tested on what was queued before this call: with a capacity of 1000 the mark is raised once
    // used is above 800. asf_read_next_sample_queued clears it and rebuilds the table.
    if (q.used > static_cast<std::uint64_t>(q.capacity) * 8 / 10) d.highWater = 1;
    const std::uint64_t need = static_cast<std::uint64_t>(q.used) + header + length;
    // A queue doubles at most once. With a capacity of 1000, 900 used and a video payload of 200,
    // need is 1113 and the capacity becomes 2000. grown is set before the attempt, so a failed
    // allocation isn't tried again either.
    if (need > q.capacity && !q.grown) {
        q.grown = 1;
        const std::uint64_t twice = std::min<std::uint64_t>(2ull * q.capacity, UINT32_MAX);
        try {
            q.data.resize(static_cast<std::size_t>(twice));
        } catch (const std::bad_alloc&) {
            return ASF_NO_MEMORY;
        }
        q.capacity = static_cast<std::uint32_t>(twice);
        if (kind == kAsfKindVideo) q.lastObjectStart = -1;
    }
    if (need > q.capacity || q.data.size() < need) return ASF_SHORT_READ;
    if (newObject) {
        if (kind == kAsfKindVideo) {
            // The last object never completed: it goes.
            if (q.lastObjectStart >= static_cast<std::int64_t>(q.readPos) &&
                q.lastObjectStart + 13 <= static_cast<std::int64_t>(q.used)) {
                const auto start = static_cast<std::uint32_t>(q.lastObjectStart);
                // Compares the bytes stored with the size in the header: start 100 and used 613
                // make 500 bytes, so an object of 1200 is incomplete and used goes back to 100.
                if (q.used - start - 13 != base::Le32(q.data.data() + start + 8)) {
                    q.used = start;
                    if (q.objects) --q.objects;
                }
            }
            q.lastObjectStart = q.used;
        }
        // Taken only now, as the resize above may have moved the storage and the trim may have
        // lowered used.
        std::uint8_t* h = q.data.data() + q.used;
        PutLe32(h, time);
        if (kind == kAsfKindVideo) {
            PutLe32(h + 4, number);
            PutLe32(h + 8, size);
            h[12] = key;
        } else {
            // Each audio payload is an object of its own, so its length is its size. An object of
            // the third kind may continue in later payloads, so its full size is stored.
            PutLe32(h + 4, kind == kAsfKindAudio ? length : size);
        }
        q.used += header;
        ++q.objects;
    }
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t n = std::min(length - done, kAsfSourceBufferSize);
        const AsfStatus st = ReadInto(r, from + done, n, q.data.data() + q.used);
        if (st != ASF_OK) {
            // What this call appended goes again.
            if (newObject) {
                q.used -= header;
                if (q.objects) --q.objects;
                if (kind == kAsfKindVideo) q.lastObjectStart = -1;
            }
            return st;
        }
        q.used += n;
        done += n;
    }
    return ASF_OK;
}

// Takes an object being stored off the end of the queue.
void DropPartial(AsfStreamData& d, std::uint32_t header) {
    AsfQueue& q = d.queue;
    // Right only while the partial object is the last in the queue. A header of 13 and 400 bytes
    // stored take used from 1000 to 587. If part of the object lies before readPos, nothing is
    // cut.
    const std::uint64_t bytes = static_cast<std::uint64_t>(header) + d.bytesStored;
    if (bytes <= q.used && q.used - bytes >= q.readPos) {
        q.used -= static_cast<std::uint32_t>(bytes);
        if (q.objects) --q.objects;
    }
    q.lastObjectStart = -1;
    d.bytesStored = 0;
}

// Decides whether r->payload starts an object, continues one or belongs to none, and hands it to
// asf_store_payload. bytesStored carries the joining from call to call: it is how much of the
// current object is queued, and while it is 0 continuations are dropped.
void StorePayload(AsfReader* r, std::uint32_t kind, std::uint16_t index, AsfStreamCommon& s, bool compressed) {
    AsfStreamData& d = s.data;
    const AsfPayloadInfo& pl = r->payload;
    const std::uint32_t length = pl.payloadDataLength;
    bool started = false;
    if (kind == kAsfKindAudio) {
        auto& a = static_cast<AsfAudioStream&>(s);
        if (a.decodeTime == 0) a.decodeTime = pl.presentationTime;
        started = asf_store_payload(r, length, kind, pl.presentationTime, 0, index, 1, compressed) == ASF_OK;
    } else if (kind == kAsfKindVideo) {
        auto& v = static_cast<AsfVideoStream&>(s);
        const bool starts = compressed || pl.offsetIntoMediaObject == 0;
        // Video can only be decoded from a key frame on, so objects are dropped until the first
        // one starts. Continuations of a dropped object fall away because bytesStored was not set
        // for it.
        if (starts && !v.keySeen) {
            if (!pl.keyFrame) return;
            v.keySeen = 1;
            d.objectTime = pl.presentationTime;
        }
        if (d.objectTime == 0) d.objectTime = pl.presentationTime;
        if (compressed) {
            d.bytesStored = 0;
            d.objectKey = pl.keyFrame;
            started = asf_store_payload(r, length, kind, pl.presentationTime, 0, index, 1, 1) == ASF_OK;
        } else if (pl.offsetIntoMediaObject == 0) {
            d.bytesStored = length;
            d.objectNumber = d.objectCounter++;
            // objectSize and objectKey must be set before the call, since asf_store_payload takes
            // them from the stream's data and not as arguments.
            d.objectSize = pl.mediaObjectSize;
            d.objectKey = pl.keyFrame;
            started = asf_store_payload(r, length, kind, pl.presentationTime, d.objectNumber, index, 1, 0) == ASF_OK;
            // An object whose start found no room has no continuation.
            if (!started) d.bytesStored = 0;
        } else if (d.bytesStored != 0) {
            // Fragments must meet exactly: after 1000 bytes only offset 1000 fits. Offset 2000
            // means one was lost; bytesStored becomes 0, and the later fragments of that object
            // are dropped as well.
            if (pl.offsetIntoMediaObject == d.bytesStored) {
                if (asf_store_payload(r, length, kind, pl.presentationTime, d.objectNumber, index, 0, 0) == ASF_OK)
                    d.bytesStored += length;
                else
                    DropPartial(d, 13);
            } else {
                // A lost fragment: the next object's check removes the rest.
                d.bytesStored = 0;
            }
        }
    } else {
        if (d.objectTime == 0) d.objectTime = pl.presentationTime;
        if (compressed) {
            d.bytesStored = 0;
            asf_store_payload(r, length, kind, pl.presentationTime, 0, index, 1, 1);
        } else if (pl.offsetIntoMediaObject == 0) {
            // Store looks for an incomplete last object only for video, so this kind does it here,
            // while objectSize still describes the old object. With 300 of 500 bytes stored, 308
            // come off the queue.
            if (d.bytesStored != 0 && d.bytesStored != d.objectSize) DropPartial(d, 8);
            d.bytesStored = length;
            d.objectNumber = d.objectCounter++;
            d.objectSize = pl.mediaObjectSize;
            if (asf_store_payload(r, length, kind, pl.presentationTime, d.objectNumber, index, 1, 0) != ASF_OK)
                d.bytesStored = 0;
        } else if (d.bytesStored != 0) {
            if (pl.offsetIntoMediaObject == d.bytesStored) {
                if (asf_store_payload(r, length, kind, pl.presentationTime, d.objectNumber, index, 0, 0) == ASF_OK)
                    d.bytesStored += length;
                else
                    DropPartial(d, 8);
            } else {
                d.bytesStored = 0;
            }
        }
    }
    // A continuation leaves started false, so a stream joins only with an object whose start it
    // has just stored.
    if (started && kind != kAsfKindOther) Join(r, kind, index, d);
}

}  // namespace

AsfStatus asf_store_payload(AsfReader* r, std::uint32_t length, std::uint32_t kind, std::uint32_t time,
                            std::uint32_t objectNumber, std::uint16_t index, std::uint32_t newObject,
                            std::uint32_t compressed) {
    if (!r || kind > kAsfKindOther) return ASF_BAD_ARGUMENT;
    AsfStreamCommon* s = asf_stream_at(r, kind, index);
    if (!s) return ASF_BAD_ARGUMENT;
    AsfStreamData& d = s->data;
    const std::uint64_t at = r->payloadFileOffset;
    if (!compressed)
        return Store(r, d, kind, at, length, time, objectNumber, d.objectSize, d.objectKey, newObject != 0);
    // A compressed payload is a run of sub-payloads, each one length byte and that many data
    // bytes. In a payload of 12 bytes with two lengths of 5, the objects' data lies at 1 and 7,
    // their times are time and time + delta, and consumed goes to 6 and then 12.
    std::uint32_t first = 0;
    AsfStatus st = ReadByte(r, at, &first);
    if (st != ASF_OK) return st;
    if (first == 0 || first > length) return ASF_BAD_PACKET;
    std::uint32_t consumed = 0;
    std::uint32_t sub = first;
    std::uint32_t subTime = time;
    const std::uint32_t delta = r->payload.presentationTimeDelta;
    for (;;) {
        // A first length that takes the whole payload is its only object.
        const std::uint32_t step = (consumed == 0 && sub == length) ? sub : sub + 1;
        // Each sub-payload is a whole object, so sub is passed as both length and size, and they
        // all share the payload's one key flag.
        const std::uint32_t number = kind == kAsfKindVideo ? ++d.objectCounter : 0;
        st = Store(r, d, kind, at + consumed + 1, sub, subTime, number, sub, d.objectKey, true);
        if (st != ASF_OK) return st;
        consumed += step;
        subTime += delta;
        if (consumed >= length) return ASF_OK;
        if ((st = ReadByte(r, at + consumed, &sub)) != ASF_OK) return st;
        if (sub == 0 || sub > length) return ASF_BAD_PACKET;
        // A further length that reaches past the payload ends it without an error, keeping the
        // objects already stored.
        if (static_cast<std::uint64_t>(consumed) + sub + 1 > length) return ASF_OK;
    }
}

AsfStatus asf_read_packets(AsfReader* r) {
    if (!r) return ASF_BAD_ARGUMENT;
    // Each round moves one state on; a packet has at most 63 payloads.
    for (std::uint64_t rounds = 0; rounds < 256 * (PacketBound(r) + 2); ++rounds) {
        // The state lives in the reader, so a call picks up where the last one stopped. A stored
        // payload takes three rounds, so 63 of them with one round before and one after make 191,
        // under the 256 allowed for a packet.
        switch (r->packetLoopState) {
        case kAsfCursorReadPacket:
            if (PastLastPacket(r, r->nextPacketOffset)) return ASF_END_OF_DATA;
            r->currentPacketOffset = r->nextPacketOffset;
            // Moved on before the header is read, so after ASF_BAD_PACKET the next call continues
            // with the following packet.
            r->nextPacketOffset += r->packetSize;
            if (asf_read_packet_header(r) != ASF_OK) return ASF_BAD_PACKET;
            if (r->packet.errorCorrectionPresent && r->packet.opaque) break;
            r->packetLoopState = kAsfCursorNextPayload;
            r->payloadIndex = 0;
            break;
        case kAsfCursorNextPayload:
            if (r->payloadIndex >= r->packet.payloadCount) {
                r->packetLoopState = kAsfCursorReadPacket;
                return ASF_OK;
            }
            if (asf_read_payload_header(r) != ASF_OK) {
                // Past a payload that leaves its packet nothing can be found.
                r->packetLoopState = r->packet.offset > r->packetSize ? kAsfCursorReadPacket : kAsfCursorSkipPayload;
                if (r->packetLoopState == kAsfCursorReadPacket) return ASF_OK;
                break;
            }
            r->packetLoopState = r->payload.compressed ? kAsfCursorCompressed : kAsfCursorPayload;
            break;
        case kAsfCursorSkipPayload:
            ++r->payloadIndex;
            r->packetLoopState = kAsfCursorNextPayload;
            break;
        case kAsfCursorPayload:
        case kAsfCursorCompressed: {
            const bool compressed = r->packetLoopState == kAsfCursorCompressed;
            // Set first, so each way out of this case goes on to the next payload.
            r->packetLoopState = kAsfCursorSkipPayload;
            std::uint32_t kind = 0;
            if (asf_find_stream_kind(r, r->payload.streamNumber, &kind) != ASF_OK) break;
            const int index = asf_stream_index(r, kind, r->payload.streamNumber);
            AsfStreamCommon* s = index < 0 ? nullptr : asf_stream_at(r, kind, static_cast<std::uint16_t>(index));
            // The active table isn't consulted here: a stream waiting to join is stored too, which
            // is how its queue fills again.
            if (!s || !s->data.selected || s->data.waiting) break;
            StorePayload(r, kind, static_cast<std::uint16_t>(index), *s, compressed);
            break;
        }
        default:
            r->packetLoopState = kAsfCursorReadPacket;
            break;
        }
    }
    return ASF_OK;
}

// Works in three steps: settle what the previous delivery left, find the earliest head object of
// each kind, then decode or offer the earliest of those. ASF_OK with kAsfNoStream means that no
// stream had an object to give.
AsfStatus asf_deliver_queued_sample(AsfReader* r, std::uint16_t* stream, std::uint32_t* info) {
    if (!r || !stream || !info) return ASF_BAD_ARGUMENT;
    *stream = kAsfNoStream;
    *info = 0;
    for (const AsfActiveStream& e : r->active) {
        AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
        if (!s) continue;
        AsfStreamData& d = s->data;
        const bool compressedAudio = e.kind == kAsfKindAudio && !static_cast<AsfAudioStream*>(s)->decoded;
        const bool decodedVideo = e.kind == kAsfKindVideo && static_cast<AsfVideoStream*>(s)->decoded;
        AsfQueue& q = d.queue;
        const auto skip = [&q](std::uint64_t bytes) {
            q.readPos = static_cast<std::uint32_t>(std::min<std::uint64_t>(q.readPos + bytes, q.used));
            asf_compact_queue(&q);
        };
        if (decodedVideo) {
            // What the decoder left of its object is passed over.
            if (d.bytesLeftObject) skip(d.bytesLeftObject);
            d.bytesLeftObject = 0;
        } else if (compressedAudio || e.kind != kAsfKindAudio) {
            // What the caller left of the last object it was given, or the
            // whole object when it took none of it, is passed over.
            if (d.copyInProgress) {
                skip(d.bytesLeftObject);
            } else if (d.pending && HeaderAt(q, e.kind)) {
                // The size field is at 8 in a 13-byte header and at 4 in the others. A video
                // object of 500 bytes that the caller never touched is passed over as 513 bytes.
                const std::uint32_t h = kHeaderBytes[e.kind];
                skip(static_cast<std::uint64_t>(h) + base::Le32(q.data.data() + q.readPos + (h == 13 ? 8 : 4)));
            }
            d.bytesLeftObject = 0;
            d.copyInProgress = 0;
            d.pending = 0;
        }
        if (compressedAudio && HeaderAt(d.queue, kAsfKindAudio))
            static_cast<AsfAudioStream*>(s)->decodeTime = base::Le32(d.queue.data.data() + d.queue.readPos);
    }
    const bool videoDelivered = KindDelivered(r, kAsfKindVideo), otherDelivered = KindDelivered(r, kAsfKindOther);
    std::uint64_t best[3] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    int chosen[3] = {-1, -1, -1};
    for (std::size_t i = 0; i < r->active.size(); ++i) {
        AsfActiveStream& e = r->active[i];
        AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
        if (!s) continue;
        AsfStreamData& d = s->data;
        if (!HeaderAt(d.queue, e.kind) || (e.kind != kAsfKindAudio && e.finished)) continue;
        // Once another of the kind delivers, a deselected stream is emptied rather than chosen.
        // Its entry stays in the table, marked finished, because r->active is being walked.
        if (e.kind != kAsfKindAudio && d.deselect && (e.kind == kAsfKindVideo ? videoDelivered : otherDelivered)) {
            d.waiting = 1;
            e.finished = 1;
            d.queue.used = d.queue.readPos = 0;
            d.queue.objects = 0;
            d.queue.lastObjectStart = -1;
            continue;
        }
        std::uint64_t t = base::Le32(d.queue.data.data() + d.queue.readPos);
        if (e.kind == kAsfKindAudio && static_cast<AsfAudioStream*>(s)->decoded) {
            // Decoded audio competes with its decoding clock, not with the head object's time. The
            // clamp comes before the cast, as converting a double outside the integer's range is
            // undefined.
            const double decode = static_cast<AsfAudioStream*>(s)->decodeTime;
            t = decode <= 0 ? 0 : decode >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint64_t>(decode);
        }
        // On equal times the later entry wins, unless it is being deselected.
        if (t < best[e.kind] || (t == best[e.kind] && !d.deselect)) {
            best[e.kind] = t;
            chosen[e.kind] = static_cast<int>(i);
        }
    }
    std::uint64_t time = 0;
    const int pick = PickEarliest(best, chosen, &time);
    if (pick < 0) return ASF_OK;
    // A copy, so it stays valid whatever the calls below do to the table.
    const AsfActiveStream e = r->active[static_cast<std::size_t>(pick)];
    AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
    AsfStreamData& d = s->data;
    AsfStatus st = ASF_OK;
    if (e.kind == kAsfKindVideo) {
        auto* v = static_cast<AsfVideoStream*>(s);
        r->currentVideo = e.index;
        if (v->decoded && v->wmvDecoder.Get()) {
            // Byte 12 of the header is the key flag. After a wait, decoding starts again only at
            // such an object, with the decoder reset first.
            if (v->waitForKey && d.queue.data[d.queue.readPos + 12]) {
                v->waitForKey = 0;
                asf_reset_wmv(v);
            }
            if (!v->waitForKey) {
                st = asf_decode_video_object(r, v, info);
            } else {
                // The object is drawn through asf_supply_video_data without being decoded, and the
                // caller gets the stream's number with a size of 0.
                for (std::uint64_t rounds = 0, bound = PieceBound(r); rounds < bound; ++rounds) {
                    std::uint8_t* piece = nullptr;
                    std::uint32_t length = 0, more = 0;
                    asf_supply_video_data(r, 0, &piece, 4, &length, &more);
                    if (!piece || more == 0) break;
                }
                *info = 0;
            }
        } else {
            d.done = 0;
            // The object stays queued for the caller to take; pending tells the next delivery to
            // pass over it if it was left.
            d.pending = 1;
            *info = HeaderAt(d.queue, kAsfKindVideo) ? base::Le32(d.queue.data.data() + d.queue.readPos + 8) : 0;
        }
        d.objectTime = static_cast<std::uint32_t>(time);
    } else if (e.kind == kAsfKindAudio) {
        auto* a = static_cast<AsfAudioStream*>(s);
        r->currentAudio = e.index;
        if (a->decoded && a->wmaDecoder.Get()) {
            st = asf_decode_audio_step(r, a, info, true);
        } else {
            d.done = 0;
            d.pending = 1;
            *info = HeaderAt(d.queue, kAsfKindAudio) ? base::Le32(d.queue.data.data() + d.queue.readPos + 4) : 0;
        }
    } else {
        r->currentOther = e.index;
        d.done = 0;
        d.pending = 1;
        *info = HeaderAt(d.queue, kAsfKindOther) ? base::Le32(d.queue.data.data() + d.queue.readPos + 4) : 0;
    }
    // Set even when decoding failed. KindDelivered reads it, and that is what lets deselected
    // streams of the kind go.
    d.delivered = 1;
    *stream = s->streamNumber;
    return st;
}

// A stream taken out by the rebuild that joins again with its next object.
bool SomeoneWaitsToJoin(AsfReader* r) {
    for (std::uint32_t kind = kAsfKindAudio; kind <= kAsfKindOther; ++kind)
        for (std::uint16_t i = 0; i < kAsfMaxStreams; ++i) {
            const AsfStreamCommon* s = asf_stream_at(r, kind, i);
            if (!s) break;
            if (s->data.pendingJoin && s->data.selected && !s->data.waiting) return true;
        }
    return false;
}

// Each round empties the queues if the last packet is behind, otherwise delivers if every active
// stream has enough queued, otherwise reads on by a packet. Waiting for all of them means the
// earliest time is picked with each stream's next objects known.
AsfStatus asf_read_next_sample_queued(AsfReader* r, std::uint32_t* stream, std::uint32_t* info) {
    // Each round reads a packet or returns.
    for (std::uint64_t rounds = 0; rounds <= PacketBound(r) + 2; ++rounds) {
        // A table the rebuild emptied fills again as its streams' next
        // objects are stored: the packets are read on.
        if (r->active.empty() && !SomeoneWaitsToJoin(r)) return ASF_END_OF_DATA;
        // Every packet read: the queues are emptied one object at a time;
        // streams waiting to join have nothing more to wait for.
        if (PastLastPacket(r, r->nextPacketOffset)) {
            for (std::uint32_t kind = kAsfKindAudio; kind <= kAsfKindOther; ++kind)
                for (std::uint16_t i = 0; i < kAsfMaxStreams; ++i) {
                    AsfStreamCommon* s = asf_stream_at(r, kind, i);
                    if (!s) break;
                    AsfStreamData& d = s->data;
                    if (d.pendingJoin && d.selected && !d.waiting && !asf_find_active(r, kind, i)) {
                        d.pendingJoin = 0;
                        r->active.push_back({i, kind, 0});
                    }
                }
            std::uint16_t number = kAsfNoStream;
            const AsfStatus st = asf_deliver_queued_sample(r, &number, info);
            *stream = number;
            if (st == ASF_OK && number == kAsfNoStream) return ASF_END_OF_DATA;
            return st;
        }
        for (AsfActiveStream& e : r->active) {
            AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
            if (s && s->data.highWater) {
                s->data.highWater = 0;
                Rebuild(r);
                // Rebuild has replaced r->active, so the loop must not go on over it. Other marked
                // streams get their turn in a later round.
                break;
            }
        }
        bool ready = !r->active.empty();
        for (const AsfActiveStream& e : r->active) {
            const AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
            if (!s || s->data.queue.objects < kReady[e.kind]) ready = false;
        }
        if (ready) {
            std::uint16_t number = kAsfNoStream;
            const AsfStatus st = asf_deliver_queued_sample(r, &number, info);
            if (number != kAsfNoStream) {
                *stream = number;
                return st;
            }
        }
        const AsfStatus st = asf_read_packets(r);
        // The end of data isn't returned here: the next round finds the last packet passed and
        // empties the queues first.
        if (st != ASF_OK && st != ASF_END_OF_DATA) return st;
    }
    return ASF_END_OF_DATA;
}
