// Cursor reading: every active stream walks the packets with a cursor of
// its own and rests on its next payload; object bytes are read from the
// file when a decoder or a copy-out asks for them.
#include <climits>

#include "asf/asf_data_common.h"

using namespace asfdata;

namespace {

// Resolves a stream number to its kind and compares; a number the lookup does not know counts as
// no match, so its payloads are passed over rather than reported.
bool SameKind(AsfReader* r, std::uint16_t number, std::uint32_t kind) {
    std::uint32_t found = 0;
    return asf_find_stream_kind(r, number, &found) == ASF_OK && found == kind;
}

// The payload's fields once it is this stream's next object: 0 with the
// cursor ready, the skip state for a payload not taken, or a read status.
AsfStatus TakePayload(AsfReader* r, std::uint32_t kind, AsfStreamCommon& s) {
    AsfStreamData& d = s.data;
    AsfCursor& c = d.cursor;
    const AsfPayloadInfo& pl = c.payload;
    // Read before the state is overwritten below: the state is the only thing that tells a
    // compressed payload from a plain one here.
    const bool compressed = c.state == kAsfCursorCompressed;
    AsfVideoStream* video = kind == kAsfKindVideo ? static_cast<AsfVideoStream*>(&s) : nullptr;
    AsfAudioStream* audio = kind == kAsfKindAudio ? static_cast<AsfAudioStream*>(&s) : nullptr;
    // An unselected or waiting stream still comes to rest on its payload, but none of its object
    // fields are touched, so they keep describing the previous object.
    if (!d.selected || d.waiting) {
        c.state = kAsfCursorReady;
        return ASF_OK;
    }
    // c.current is the packet's place in the file and c.dataOffset is relative to the packet, so
    // the sum is an absolute file offset.
    const std::uint64_t dataFileOffset = c.current + c.dataOffset;
    // A compressed payload begins with a whole small object, while a plain one begins an object
    // only when its offset into the object is 0.
    const bool starts = compressed || pl.offsetIntoMediaObject == 0;
    // Until a first key frame has come, video objects that start here are skipped. Later fragments
    // of such an object pass this test but meet bytesStored == 0 further down and are skipped
    // there.
    if (video && starts && !video->keySeen) {
        if (!pl.keyFrame) {
            c.state = kAsfCursorSkipPayload;
            return ASF_OK;
        }
        video->keySeen = 1;
    }
    if (compressed) {
        std::uint32_t first = 0;
        // The data of a compressed payload opens with one byte that holds the length of its first
        // sub-payload.
        const AsfStatus st = ReadByteAtCursor(r, c, dataFileOffset, &first);
        if (st != ASF_OK) {
            // A read cut short has already set the cursor to ended and must stay so. After any
            // other failure the payload is marked for skipping, so the next advance moves on
            // instead of trying the same byte again.
            if (c.state != kAsfCursorEnded) c.state = kAsfCursorSkipPayload;
            return st;
        }
        // A first sub-payload of 0 bytes or longer than the payload: the
        // payload is passed over.
        if (first == 0 || first > pl.payloadDataLength) {
            c.state = kAsfCursorSkipPayload;
            return ASF_OK;
        }
        // A decode time of 0 stands for a clock not yet started; it is set once from the first
        // payload taken, and later payloads leave it alone.
        if (audio && audio->decodeTime == 0) audio->decodeTime = pl.presentationTime;
        d.objectTime = pl.presentationTime;
        c.dataFileOffset = dataFileOffset;
        d.objectKey = pl.keyFrame;
        d.objectNumber = d.objectCounter;
        d.bytesStored = 0;
        d.objectSize = first;
        d.timeDelta = pl.presentationTimeDelta;
        d.areaLength = pl.payloadDataLength;
        d.bytesLeftPayload = 0;
        d.bytesLeftObject = 0;
        d.newObject = 1;
        // The length byte was only looked at: consumed stays 0, the file offset still points at
        // that byte, and the walk starts in its read-length state.
        c.walk = 1;
        c.consumed = 0;
        c.subState = kAsfWalkReadLength;
        if (audio) {
            audio->newBlock = 1;
            audio->bytesLeftBlock = 0;
        }
        c.state = kAsfCursorReady;
        return ASF_OK;
    }
    // Clears what a compressed payload before this one may have left, so that the bytes are not
    // taken for sub-payloads.
    c.walk = 0;
    c.subState = kAsfWalkIdle;
    // Audio takes each payload on its own, without regard to its offset into the media object, so
    // the fragment checks below apply to video and other streams only.
    if (audio) {
        if (audio->decodeTime == 0) audio->decodeTime = pl.presentationTime;
        d.objectTime = pl.presentationTime;
        c.dataFileOffset = dataFileOffset;
        audio->newBlock = 1;
        // A block align of 0 or beyond the payload takes the whole payload
        // as one block.
        const std::uint32_t block = audio->blockAlign != 0 && audio->blockAlign <= pl.payloadDataLength
                                        ? audio->blockAlign
                                        : pl.payloadDataLength;
        // With a block align of 400 and a payload of 1000 bytes, the first block is 400 and 600
        // bytes stay for later ones; with a block align of 1500, the block is 1000 and 0 stay. The
        // block never exceeds the payload, so the subtraction below cannot wrap.
        audio->bytesLeftBlock = block;
        d.objectSize = pl.mediaObjectSize;
        d.bytesLeftObject = pl.payloadDataLength - block;
        d.newObject = 1;
        c.state = kAsfCursorReady;
        return ASF_OK;
    }
    // bytesStored is the offset the next fragment must have. An object of 3000 bytes in fragments
    // of 1400, 1400 and 200 takes it to 1400, 2800 and 3000. The object number is given, and the
    // counter moved, on the first fragment alone.
    if (pl.offsetIntoMediaObject == 0) {
        d.objectTime = pl.presentationTime;
        c.dataFileOffset = dataFileOffset;
        d.bytesLeftPayload = pl.payloadDataLength;
        d.bytesLeftObject = pl.mediaObjectSize;
        d.objectNumber = d.objectCounter++;
        d.objectSize = pl.mediaObjectSize;
        d.objectKey = pl.keyFrame;
        d.bytesStored = pl.payloadDataLength;
        d.newObject = 1;
    } else {
        // No object is open: its start was never taken, or an earlier fragment was lost. Fragments
        // are passed over until one with offset 0 opens a new object.
        if (d.bytesStored == 0) {
            c.state = kAsfCursorSkipPayload;
            return ASF_OK;
        }
        // If the fragment at 1400 is missing and the one at 2800 comes while bytesStored is 1400,
        // the object is closed. The cursor still reports ready, so that a reader in the middle of
        // the object sees nothing left instead of bytes from the wrong place.
        if (pl.offsetIntoMediaObject != d.bytesStored) {
            // A lost fragment: the object has nothing more to give.
            d.bytesStored = 0;
            d.bytesLeftObject = 0;
            d.bytesLeftPayload = 0;
            c.state = kAsfCursorReady;
            return ASF_OK;
        }
        // A continuing fragment leaves newObject, objectSize and bytesLeftObject as they are,
        // because the object is still the same one; only the time, the file offset and the payload
        // counts move on.
        d.objectTime = pl.presentationTime;
        c.dataFileOffset = dataFileOffset;
        d.bytesLeftPayload = pl.payloadDataLength;
        d.bytesStored += pl.payloadDataLength;
    }
    c.state = kAsfCursorReady;
    return ASF_OK;
}

// Ends a stream's part in the competition.
void EndStream(AsfStreamData& d, AsfActiveStream& e) {
    // The waiting flag makes TakePayload leave the object fields alone, the emptied queue drops
    // buffered bytes, and the finished flag in the active list keeps the stream out of later
    // rounds.
    d.waiting = 1;
    d.queue.used = 0;
    d.queue.readPos = 0;
    d.cursor.state = kAsfCursorEnded;
    e.finished = 1;
}

}  // namespace

// Puts a stream's cursor at the reader's own place in the file. The walk begins by reading the
// packet at cursor.next, so the first packet met is the one at nextPacketOffset. Only the cursor
// and nextObjectTime are reset; the rest of the object's fields stay.
void asf_reset_cursor(AsfReader* r, AsfStreamData* d) {
    d->cursor = AsfCursor{};
    d->cursor.current = r->currentPacketOffset;
    d->cursor.next = r->nextPacketOffset;
    d->cursor.state = kAsfCursorReadPacket;
    d->nextObjectTime = 0;
}

// Runs the cursor's state machine until it rests on a payload of the stream, ends or fails. A
// packet is read, its payloads are tried in turn, and each is either skipped or given to
// TakePayload. A cursor that is already ready returns at once, so a caller that wants the
// following payload must first set the skip state, as AdvanceFromReady does.
AsfStatus asf_advance_stream_cursor(AsfReader* r, std::uint32_t kind, std::uint16_t index) {
    if (!r || kind > kAsfKindOther || !asf_find_active(r, kind, index)) return ASF_BAD_ARGUMENT;
    AsfStreamCommon* s = asf_stream_at(r, kind, index);
    if (!s) return ASF_BAD_ARGUMENT;
    AsfCursor& c = s->data.cursor;
    AsfReader* handle = r;
    for (;;) {
        switch (c.state) {
        case kAsfCursorReadPacket: {
            // Every walk stops at the last packet.
            if (PastLastPacket(r, c.next)) {
                c.state = kAsfCursorEnded;
                return ASF_END_OF_DATA;
            }
            // Both offsets move before the header is read. When that read fails, the state is
            // still "read packet" and next already points beyond the bad packet, so another call
            // goes on with the following one.
            c.current = c.next;
            c.next += r->packetSize;
            const AsfStatus st = asf_read_packet_header_at(&handle, c.current, &c.packet);
            // A packet the file's end cuts short ends the walk like the last.
            if (st == ASF_SHORT_READ) {
                c.state = kAsfCursorEnded;
                return ASF_END_OF_DATA;
            }
            if (st != ASF_OK) return ASF_BAD_PACKET;
            // An opaque packet is not searched for payloads: the state is unchanged, and the loop
            // reads the next packet.
            if (c.packet.opaque) break;
            c.state = kAsfCursorNextPayload;
            c.payloadIndex = 0;
            break;
        }
        case kAsfCursorNextPayload: {
            if (c.payloadIndex >= c.packet.payloadCount) {
                c.state = kAsfCursorReadPacket;
                break;
            }
            // No payload index is passed; the place inside the packet is carried in c.packet, so
            // the headers have to be read one after another, including those of other streams.
            const AsfStatus st = asf_read_payload_header_at(r, c.current, &c.packet, &c.payload);
            if (st == ASF_READ_FAILED) return st;
            if (st != ASF_OK) {
                // Past a payload that leaves its packet no later payload
                // can be found.
                c.state = c.packet.offset > r->packetSize ? kAsfCursorReadPacket : kAsfCursorSkipPayload;
                break;
            }
            if (c.payload.streamNumber == s->streamNumber && SameKind(r, s->streamNumber, kind)) {
                // The data takes up the last payloadDataLength bytes of the payload. With a
                // payload start of 20, a size of 500 and 480 data bytes, it begins at 40 in the
                // packet.
                c.dataOffset = c.payload.payloadStart + c.payload.payloadSize - c.payload.payloadDataLength;
                c.state = c.payload.compressed ? kAsfCursorCompressed : kAsfCursorPayload;
            } else {
                c.state = kAsfCursorSkipPayload;
            }
            break;
        }
        case kAsfCursorSkipPayload:
            // Reached for a payload that was not taken and also, through AdvanceFromReady, for one
            // that has been used up; either way the index moves by exactly one.
            ++c.payloadIndex;
            c.state = kAsfCursorNextPayload;
            break;
        case kAsfCursorPayload:
        case kAsfCursorCompressed: {
            const AsfStatus st = TakePayload(r, kind, *s);
            if (st != ASF_OK) return st;
            // Any other state left by a successful TakePayload is the skip state, so the loop goes
            // on to the next payload.
            if (c.state == kAsfCursorReady) return ASF_OK;
            break;
        }
        case kAsfCursorReady:
            return ASF_OK;
        // The ended state lands here, so further calls on an ended cursor keep giving
        // ASF_END_OF_DATA.
        default:
            c.state = kAsfCursorEnded;
            return ASF_END_OF_DATA;
        }
    }
}

namespace {

// The first payload of a stream at or after a time (ms, without the
// preroll), from the packet the simple index gives (one earlier) or the
// first: *reached the time of the payload before it, *packetAt the file
// offset of the packet that holds it. The scan stops at the last packet.
AsfStatus FindTime(AsfReader* r, std::uint16_t streamNumber, std::uint64_t time, std::uint64_t* reached,
                   std::uint64_t* packetAt) {
    *reached = 0;
    // Payload times in the file include the preroll, so it is added before comparing: a time of
    // 5000 with a preroll of 3000 looks for 8000.
    const std::uint64_t target = Target(r, time);
    std::uint64_t packet = 0;
    bool indexed = false;
    for (std::uint32_t i = 0; i < r->indexCount; ++i) {
        const AsfSimpleIndex& slot = r->simpleIndex[i];
        // A slot of interval 0 indexes nothing.
        if (slot.streamNumber != streamNumber || slot.interval == 0) continue;
        // With an interval of 1000, a target of 8000 falls on entry 8. A target beyond the entries
        // is refused as a bad argument, not answered as end of data.
        const std::uint64_t entry = target / slot.interval;
        if (entry >= slot.entryCount || entry >= slot.entries.size()) return ASF_BAD_ARGUMENT;
        if (slot.entries[entry].packetNumber > r->packetCount) return ASF_BAD_ARGUMENT;
        // The loop does not stop at a match: if several slots name the stream, the last one gives
        // the packet.
        packet = slot.entries[entry].packetNumber;
        indexed = true;
    }
    // One packet back, so that the scan can still meet the payload before the target, whose time
    // is the one reported. It also turns an entry equal to a nonzero packetCount into the last
    // packet.
    if (indexed && packet != 0) --packet;
    AsfReader* handle = r;
    std::uint64_t previous = 0;
    bool seen = false;
    for (const std::uint64_t end = PacketBound(r); packet < end; ++packet) {
        const std::uint64_t at = r->firstPacketOffset + packet * r->packetSize;
        AsfPacketInfo info;
        AsfStatus st = asf_read_packet_header_at(&handle, at, &info);
        // Stricter than the cursor's walk: a header that cannot be read, even in a packet cut
        // short, ends the search with its status.
        if (st != ASF_OK) return st;
        if (info.opaque) continue;
        for (std::uint32_t k = 0; k < info.payloadCount; ++k) {
            AsfPayloadInfo pl;
            if ((st = asf_read_payload_header_at(r, at, &info, &pl)) != ASF_OK) return st;
            if (pl.streamNumber != streamNumber) continue;
            // The first payload seen serves as its own predecessor, so a target at or before it
            // reports that payload's time and not 0.
            if (!seen) {
                previous = pl.presentationTime;
                seen = true;
            }
            bool found = false;
            if (!pl.compressed) {
                // For payloads at 7900 and 8100 and a target of 8000, the second one is found.
                // With a preroll of 3000, the time reported is 4900, from the first one.
                if (target <= pl.presentationTime) found = true;
                else previous = pl.presentationTime;
            } else {
                // Sub-payload by sub-payload, their lengths read from the file.
                const std::uint64_t dataAt =
                    at + pl.payloadStart + pl.payloadSize - pl.payloadDataLength;
                std::uint32_t consumed = 0;
                std::uint64_t subTime = pl.presentationTime;
                while (consumed < pl.payloadDataLength) {
                    std::uint32_t length = 0;
                    if ((st = ReadByte(r, dataAt + consumed, &length)) != ASF_OK) return st;
                    if (length > pl.payloadDataLength) return ASF_BAD_PACKET;
                    // A length of 0 would end the payload's list; without this stop the walk would
                    // step on byte by byte through data that holds no further object.
                    if (length == 0) break;
                    if (target <= subTime) {
                        found = true;
                        break;
                    }
                    previous = subTime;
                    // Each sub-payload costs its bytes and its length byte: lengths of 39 and 59
                    // in a payload of 100 bring consumed to 40 and then 100. A length equal to the
                    // whole payload already reaches the end without the extra byte.
                    consumed += length == pl.payloadDataLength ? length : length + 1;
                    subTime += pl.presentationTimeDelta;
                }
            }
            if (found) {
                *reached = previous >= r->preroll ? previous - r->preroll : 0;
                *packetAt = at;
                return ASF_OK;
            }
        }
    }
    // No payload of the stream at or after the time.
    return ASF_END_OF_DATA;
}

}  // namespace

// Moves a stream's cursor to the packet FindTime gives and reports the time reached. On failure
// the cursor is untouched, though *reached may already have been set to 0.
AsfStatus asf_position_stream_cursor(AsfReader* r, std::uint16_t streamNumber, std::uint64_t time,
                                     std::uint64_t* reached) {
    if (!r || !reached) return ASF_BAD_ARGUMENT;
    std::uint32_t kind = 0;
    if (asf_find_stream_kind(r, streamNumber, &kind) != ASF_OK) return ASF_BAD_ARGUMENT;
    const int index = asf_stream_index(r, kind, streamNumber);
    if (index < 0) return ASF_BAD_ARGUMENT;
    std::uint64_t packet = 0;
    const AsfStatus st = FindTime(r, streamNumber, time, reached, &packet);
    if (st != ASF_OK) return st;
    AsfCursor& c = asf_stream_at(r, kind, static_cast<std::uint16_t>(index))->data.cursor;
    // Both offsets name the found packet, and it is read again from its first payload. The cursor
    // may therefore first come to rest on payloads of that packet which lie before the requested
    // time.
    c.current = packet;
    c.next = packet;
    c.state = kAsfCursorReadPacket;
    return ASF_OK;
}

// The same search as for positioning, but the packet is dropped and no cursor moves, so it can be
// asked while reading is under way.
AsfStatus asf_find_reached_time(AsfReader* r, std::uint16_t streamNumber, std::uint64_t time,
                                std::uint64_t* reached) {
    if (!Usable(r) || !reached) return ASF_BAD_ARGUMENT;
    std::uint64_t packet = 0;
    return FindTime(r, streamNumber, time, reached, &packet);
}

namespace {

// Whether a stream is read as stored bytes (its copy-out drains it).
bool ReadCompressed(AsfReader* r, std::uint32_t kind, std::uint16_t index) {
    if (kind == kAsfKindAudio) {
        AsfAudioStream* a = Audio(r, index);
        // A stream counts as decoded only when it is both flagged so and has a decoder; a flagged
        // stream without one is still read as stored bytes.
        return a && !(a->decoded && a->wmaDecoder.Get());
    }
    if (kind == kAsfKindVideo) {
        AsfVideoStream* v = Video(r, index);
        return v && !(v->decoded && v->wmvDecoder.Get());
    }
    return true;
}

using CopyOut = AsfStatus (*)(std::uint8_t*, std::uint32_t*, AsfReader*, std::uint32_t);

// Copies the rest of a stream's pending object into scratch.
AsfStatus Drain(AsfReader* r, std::uint32_t kind, std::uint16_t index) {
    // The copy-out functions take no index and work on the reader's current stream of the kind.
    // That selection is swapped for the drain and put back afterwards, on failure too.
    std::uint32_t* current = kind == kAsfKindAudio ? &r->currentAudio
                             : kind == kAsfKindVideo ? &r->currentVideo
                                                     : &r->currentOther;
    const std::uint32_t saved = *current;
    *current = index;
    const CopyOut copy = kind == kAsfKindAudio   ? asf_copy_audio_object
                         : kind == kAsfKindVideo ? asf_copy_video_object
                                                 : asf_copy_other_object;
    std::uint8_t scratch[1024];
    AsfStatus st = ASF_OK;
    // Each round takes at least one byte of a finite object or ends it.
    for (std::uint32_t got = 1; got != 0;) {
        got = 0;
        st = copy(scratch, &got, r, sizeof(scratch));
        if (st != ASF_OK) break;
    }
    *current = saved;
    // Cleared even when the copy failed, so that the same object is not drained again on the next
    // call.
    if (AsfStreamCommon* s = asf_stream_at(r, kind, index)) s->data.pending = 0;
    return st;
}

}  // namespace

// Gives other files access to the local drain. The kind and index are not checked first, so they
// must name an existing stream.
AsfStatus asf_drain_pending(AsfReader* r, std::uint32_t kind, std::uint16_t index) {
    return Drain(r, kind, index);
}

// Delivers the next sample in time order across the active streams. Objects left uncopied are
// drained first, then each round brings every unfinished cursor to rest, picks the earliest time
// and delivers that stream. *stream is written only once a delivery is made, so a caller that
// wants to recognize ASF_OK without a sample must set it beforehand.
AsfStatus asf_read_next_sample_cursors(AsfReader* r, std::uint32_t* stream, std::uint32_t* info) {
    if (!stream || !info || !Parsed(r)) return ASF_BAD_ARGUMENT;
    if (r->active.empty()) return ASF_END_OF_DATA;
    bool videoDelivered = false, otherDelivered = false;
    for (const AsfActiveStream& e : r->active) {
        AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
        if (!s) continue;
        // This has to come before the times are compared: a stream whose object was not fully
        // copied still rests on that object. Only a failed read stops the call.
        if (s->data.pending && ReadCompressed(r, e.kind, e.index)) {
            const AsfStatus st = Drain(r, e.kind, e.index);
            if (st == ASF_READ_FAILED) return st;
        }
        // Notes which kinds have a delivered stream that is going to stay; streams marked for
        // deselection wait for this below.
        if (s->data.delivered && !s->data.deselect) {
            if (e.kind == kAsfKindVideo) videoDelivered = true;
            if (e.kind == kAsfKindOther) otherDelivered = true;
        }
    }
    // Each round delivers or ends at least one stream.
    for (std::size_t round = 0; round <= r->active.size(); ++round) {
        // One slot for each kind: audio uses slot 0, the others are indexed by their kind value. A
        // chosen entry of -1 means the kind has no candidate.
        std::uint64_t best[3] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
        int chosen[3] = {-1, -1, -1};
        bool allFinished = true;
        for (std::size_t i = 0; i < r->active.size(); ++i) {
            AsfActiveStream& e = r->active[i];
            AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
            if (!s) {
                e.finished = 1;
                continue;
            }
            AsfStreamData& d = s->data;
            if (d.cursor.state == kAsfCursorEnded) e.finished = 1;
            if (!e.finished) {
                // asf_advance_keeping_time stores the new payload's time aside while the
                // handed-out object keeps its own; it becomes the object time here. Audio competes
                // by decodeTime and needs no such step.
                if (e.kind != kAsfKindAudio && d.nextTimeSet) {
                    d.objectTime = d.nextObjectTime;
                    d.nextTimeSet = 0;
                }
                // A bad packet is reported once, the cursor already past it;
                // an unreadable sub-payload length passes its payload over.
                for (std::uint64_t tries = 0; d.cursor.state != kAsfCursorReady && tries <= PacketBound(r) + 1;
                     ++tries) {
                    const AsfStatus st = asf_advance_stream_cursor(r, e.kind, e.index);
                    if (st == ASF_READ_FAILED || st == ASF_BAD_PACKET) return st;
                    if (st == ASF_END_OF_DATA) break;
                }
                if (d.cursor.state != kAsfCursorReady) e.finished = 1;
            }
            if (e.finished) {
                // Audio is closed without setting the waiting flag, which EndStream sets for the
                // other kinds.
                if (e.kind == kAsfKindAudio) {
                    d.queue.used = 0;
                    d.queue.readPos = 0;
                    d.cursor.state = kAsfCursorEnded;
                } else {
                    EndStream(d, e);
                }
                continue;
            }
            const bool othersDelivered = e.kind == kAsfKindVideo ? videoDelivered : otherDelivered;
            // A stream marked for deselection goes on competing until a staying stream of its kind
            // has delivered, so the kind does not fall silent during a switch.
            if (e.kind != kAsfKindAudio && d.deselect && othersDelivered) {
                EndStream(d, e);
                continue;
            }
            allFinished = false;
            std::uint64_t t = 0;
            if (e.kind == kAsfKindAudio) {
                const double decode = static_cast<AsfAudioStream*>(s)->decodeTime;
                // Clamped before the conversion, because casting a negative or too large double to
                // an integer is undefined. Ended audio carries 4294967295.0 and so becomes
                // 0xFFFFFFFF.
                t = decode <= 0 ? 0 : decode >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint64_t>(decode);
                if (t < best[0]) {
                    best[0] = t;
                    chosen[0] = static_cast<int>(i);
                }
            } else {
                t = d.objectTime;
                const std::uint32_t k = e.kind;
                // On equal times a staying stream displaces one marked for deselection; between
                // two staying streams, the later in the list wins. For audio above, the earlier
                // one keeps its place.
                if (t < best[k] || (t == best[k] && !d.deselect)) {
                    best[k] = t;
                    chosen[k] = static_cast<int>(i);
                }
            }
        }
        if (allFinished) return ASF_OK;
        std::uint64_t time = 0;
        const int pick = PickEarliest(best, chosen, &time);
        // 0xFFFFFFFF is the time given to ended streams, so reaching it means that nothing is left
        // to deliver.
        if (pick < 0 || time >= 0xFFFFFFFFu) return ASF_OK;
        const AsfActiveStream e = r->active[static_cast<std::size_t>(pick)];
        std::uint16_t number = kAsfNoStream;
        const AsfStatus st = asf_deliver_cursor_sample(r, &number, info, e.kind, e.index);
        *stream = number;
        if (st != ASF_OK) return st;
        // kAsfNoStream with ASF_OK says that the chosen stream ended during delivery; the next
        // round chooses among the rest.
        if (number != kAsfNoStream) return ASF_OK;
    }
    return ASF_OK;
}

// Hands out the object the stream's cursor rests on. A stream with a decoder is decoded at once;
// otherwise the object is marked pending for the copy-out and *info gets its size. An ended stream
// gives ASF_OK with *stream set to kAsfNoStream.
AsfStatus asf_deliver_cursor_sample(AsfReader* r, std::uint16_t* stream, std::uint32_t* info,
                                    std::uint32_t kind, std::uint16_t index) {
    if (!r || !stream || !info) return ASF_BAD_ARGUMENT;
    *info = 0;
    if (!asf_find_active(r, kind, index)) return ASF_BAD_ARGUMENT;
    AsfStreamCommon* s = asf_stream_at(r, kind, index);
    if (!s) return ASF_BAD_ARGUMENT;
    AsfStreamData& d = s->data;
    *stream = kAsfNoStream;
    if (d.cursor.state == kAsfCursorEnded) {
        // The largest time keeps the ended stream from being chosen again, and the delivered flag
        // still lets a stream it replaces be retired.
        d.objectTime = 0xFFFFFFFF;
        d.nextObjectTime = 0xFFFFFFFF;
        if (kind == kAsfKindAudio) static_cast<AsfAudioStream*>(s)->decodeTime = 4294967295.0;
        d.delivered = 1;
        return ASF_OK;
    }
    if (kind == kAsfKindVideo) {
        auto* v = static_cast<AsfVideoStream*>(s);
        r->currentVideo = index;
        if (v->decoded && v->wmvDecoder.Get()) {
            // Decoding resumes only on a key frame, and the decoder is reset first so that nothing
            // from before the gap is used as reference.
            if (v->waitForKey && d.cursor.payload.keyFrame) {
                v->waitForKey = 0;
                asf_reset_wmv(v);
            }
            if (!v->waitForKey) {
                const AsfStatus st = asf_decode_video_object(r, v, info);
                d.delivered = 1;
                // When the data ran out during decoding, the failure is treated as the stream's
                // end: *stream stays kAsfNoStream and the caller can pick another stream.
                if (st != ASF_OK && d.cursor.state == kAsfCursorEnded) {
                    d.objectTime = d.nextObjectTime = 0xFFFFFFFF;
                    return ASF_OK;
                }
                *stream = s->streamNumber;
                return st;
            }
            // Consumed unseen up to its key frame.
            for (std::uint64_t rounds = 0, bound = PieceBound(r); rounds < bound; ++rounds) {
                std::uint8_t* piece = nullptr;
                std::uint32_t length = 0, more = 0;
                const AsfStatus st = asf_supply_video_data(r, 0, &piece, 4, &length, &more);
                if (!piece || more == 0 || st != ASF_OK) break;
                // Stops with the key frame's object just begun. waitForKey is still set, so the
                // next delivery finds the key frame, resets the decoder and decodes from there.
                if (d.newObject && d.cursor.payload.keyFrame) break;
            }
            *info = 0;
            d.delivered = 1;
            if (d.cursor.state != kAsfCursorEnded) *stream = s->streamNumber;
            return ASF_OK;
        }
        // The previous object was announced but not fully copied; its rest is removed before a new
        // one is announced. Any failure is returned here, whereas audio below returns only a
        // failed read.
        if (d.pending) {
            const AsfStatus st = Drain(r, kind, index);
            if (st != ASF_OK) return st;
        }
    } else if (kind == kAsfKindAudio) {
        auto* a = static_cast<AsfAudioStream*>(s);
        r->currentAudio = index;
        if (a->decoded && a->wmaDecoder.Get()) {
            *stream = s->streamNumber;
            d.delivered = 1;
            return asf_decode_audio_step(r, a, info, false);
        }
        if (d.pending) {
            const AsfStatus st = Drain(r, kind, index);
            if (st == ASF_READ_FAILED) return st;
        }
    } else {
        r->currentOther = index;
        if (d.pending) {
            const AsfStatus st = Drain(r, kind, index);
            if (st != ASF_OK) return st;
        }
    }
    // From here the copy-out owns the progress: pending stays set until the object's bytes have
    // been taken or drained.
    d.done = 0;
    d.pending = 1;
    *info = d.objectSize;
    *stream = s->streamNumber;
    d.delivered = 1;
    return ASF_OK;
}
