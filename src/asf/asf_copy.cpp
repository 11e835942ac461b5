// Copy-out of the current stream's object: from its queue in queued
// reading, straight from the file at its cursor in cursor reading.
#include "asf/asf_data_common.h"
#include "base/int_ops.h"

using namespace asfdata;

namespace {

// Bytes of record header in front of each queued object, indexed by stream kind. The header starts
// with the object's time at 0. An 8-byte header has the object's size at 4; the 13-byte video
// header has it at 8 and the key flag at 12.
constexpr std::uint32_t kHeaderBytes[3] = {8, 13, 8};

// Does no bounds check: the caller first compares q.used with the header size.
std::uint32_t Le32At(const AsfQueue& q, std::uint32_t at) { return base::Le32(q.data.data() + at); }

// Queued reading: the next bytes of the object at the queue's front.
AsfStatus CopyQueued(AsfReader* r, std::uint32_t kind, AsfStreamCommon& s, std::uint8_t* to,
                     std::uint32_t* count, std::uint32_t maximum) {
    AsfStreamData& d = s.data;
    AsfQueue& q = d.queue;
    // The call that hands out the last bytes does not end the object; the following one does, with
    // a count of 0. A 10-byte object read with a maximum of 4 gives 4, 4, 2, then 0 with done set.
    if (d.done || (d.copyInProgress && d.bytesLeftObject == 0)) {
        d.done = 1;
        d.copyInProgress = 0;
        d.pending = 0;
        return ASF_OK;
    }
    if (!d.copyInProgress) {
        // Drops the object read before, so the next header lies at offset 0, where the reads below
        // expect it.
        asf_compact_queue(&q);
        // No complete header is queued: the count stays 0 and copyInProgress stays clear, so a
        // later call tries again.
        if (q.used < kHeaderBytes[kind]) return ASF_OK;
        d.objectTime = Le32At(q, 0);
        if (kind == kAsfKindVideo) {
            d.bytesLeftObject = Le32At(q, 8);
            d.objectKey = q.data[12];
        } else {
            d.bytesLeftObject = Le32At(q, 4);
            if (kind == kAsfKindAudio) static_cast<AsfAudioStream&>(s).decodeTime = d.objectTime;
        }
        q.readPos = kHeaderBytes[kind];
        d.copyInProgress = 1;
    }
    const std::uint32_t n = std::min(d.bytesLeftObject, maximum);
    // The sum is taken in 64 bits so that a huge stored size cannot wrap past the check. On
    // failure nothing has been consumed.
    if (static_cast<std::uint64_t>(q.readPos) + n > q.used) return ASF_READ_FAILED;
    if (to && n) std::memcpy(to, q.data.data() + q.readPos, n);
    q.readPos += n;
    d.bytesLeftObject -= n;
    *count = n;
    (void)r;
    return ASF_OK;
}

// While done stays set, further copy calls return ASF_OK with no bytes.
void ObjectDone(AsfStreamData& d) {
    d.done = 1;
    d.pending = 0;
}

// Cursor reading, video and other streams: the payload's bytes, the
// object's later fragments, or one sub-payload of a compressed payload.
AsfStatus CopyCursor(AsfReader* r, std::uint32_t kind, std::uint16_t index, AsfStreamCommon& s,
                     std::uint8_t* to, std::uint32_t* count, std::uint32_t maximum) {
    AsfStreamData& d = s.data;
    AsfCursor& c = d.cursor;
    if (d.done || !d.delivered || c.state == kAsfCursorEnded) {
        d.pending = 0;
        return ASF_OK;
    }
    // One call gives at most kAsfSourceBufferSize bytes, however large the maximum, so a large
    // object takes several calls.
    const std::uint32_t most = std::min(maximum, kAsfSourceBufferSize);
    if (c.walk) {
        if (c.subState == kAsfWalkReadLength) {
            std::uint32_t length = 0;
            const AsfStatus st = ReadByteAtCursor(r, c, c.dataFileOffset, &length);
            if (st != ASF_OK) return st;
            // A zero length, or one larger than the whole area, ends the walk: the object closes
            // with a count of 0 and the cursor leaves the payload.
            if (length == 0 || length > d.areaLength) {
                c.walk = 0;
                c.subState = kAsfWalkIdle;
                ObjectDone(d);
                AdvanceFromReady(r, d, kind, index);
                return ASF_OK;
            }
            ++c.dataFileOffset;
            d.bytesLeftPayload = length;
            d.objectSize = length;
            // consumed covers the length byte as well as the data: a length of 7 adds 8. A length
            // equal to the area adds only itself, so consumed lands exactly on areaLength and the
            // walk ends after it.
            c.consumed += length == d.areaLength ? length : length + 1;
            c.subState = kAsfWalkHandOut;
        }
        const std::uint32_t n = std::min(d.bytesLeftPayload, most);
        if (n) {
            const AsfStatus st = ReadAtCursor(r, c, c.dataFileOffset, n, to);
            if (st != ASF_OK) return st;
        }
        c.dataFileOffset += n;
        d.bytesLeftPayload -= n;
        *count = n;
        // The sub-payload is not finished; subState stays at kAsfWalkHandOut, so the next call
        // continues without reading a length again.
        if (d.bytesLeftPayload > 0) return ASF_OK;
        ObjectDone(d);
        // The next sub-payload is the next object, or the cursor moves on.
        std::uint32_t length = 0;
        // Looks ahead one length byte. With an area of 20 and 8 consumed, a length of 11 still
        // fits (8 + 11 + 1 = 20) and 12 does not. A failed read here just ends the walk, since
        // this call's bytes are already handed out.
        if (c.consumed < d.areaLength && ReadByte(r, c.dataFileOffset, &length) == ASF_OK && length != 0 &&
            c.consumed + length + 1 <= d.areaLength) {
            ++c.dataFileOffset;
            c.consumed += length + 1;
            d.bytesLeftPayload = length;
            d.objectSize = length;
            // The fields now describe the next sub-payload, one time delta later and with its own
            // object number, while done still belongs to the finished one. Nothing is copied from
            // it until done is cleared.
            d.objectTime += d.timeDelta;
            ++d.objectCounter;
            d.objectNumber = d.objectCounter;
            c.subState = kAsfWalkHandOut;
            return ASF_OK;
        }
        c.walk = 0;
        c.subState = kAsfWalkIdle;
        asf_advance_keeping_time(r, d, kind, index);
        return ASF_OK;
    }
    if (d.bytesLeftPayload == 0) {
        if (d.bytesLeftObject == 0) {
            // Nothing to give (a lost fragment's object): the cursor moves on.
            ObjectDone(d);
            asf_advance_keeping_time(r, d, kind, index);
            return ASF_OK;
        }
        // The object's next fragment. An object that claims more bytes than
        // its fragments hold ends where the next object begins.
        AdvanceFromReady(r, d, kind, index);
        // No payload ready, a new object or an empty payload all mean the current object has no
        // more bytes; it ends with ASF_OK and a count of 0.
        if (c.state != kAsfCursorReady || d.newObject || d.bytesLeftPayload == 0) {
            ObjectDone(d);
            return ASF_OK;
        }
    }
    const std::uint32_t n = std::min(d.bytesLeftPayload, most);
    // Bytes are left here, so n is 0 only for a maximum of 0; the state stays as it is.
    if (n == 0) return ASF_OK;
    const AsfStatus st = ReadAtCursor(r, c, c.dataFileOffset, n, to);
    if (st != ASF_OK) return st;
    c.dataFileOffset += n;
    d.bytesLeftPayload -= n;
    // Clamped because a payload may hold more than the object has left: with 6 left and 10 copied
    // the result is 0 instead of a wrapped value.
    d.bytesLeftObject -= std::min(n, d.bytesLeftObject);
    // Cleared once bytes are out, so that finding it set after the next advance marks the start of
    // another object.
    d.newObject = 0;
    *count = n;
    if (d.bytesLeftObject == 0) {
        ObjectDone(d);
        asf_advance_keeping_time(r, d, kind, index);
    }
    return ASF_OK;
}

// Cursor reading, audio: the payload block by block, or one sub-payload
// of a compressed payload as one object.
AsfStatus CopyCursorAudio(AsfReader* r, std::uint16_t index, AsfAudioStream& a, std::uint8_t* to,
                          std::uint32_t* count, std::uint32_t maximum) {
    AsfStreamData& d = a.data;
    AsfCursor& c = d.cursor;
    if (d.done || !d.delivered || c.state == kAsfCursorEnded) {
        d.pending = 0;
        return ASF_OK;
    }
    // Ends the object and moves the cursor on. decodeTime takes the new object's time only when
    // the advance succeeds; otherwise it keeps its value.
    const auto finish = [&] {
        c.walk = 0;
        ObjectDone(d);
        if (AdvanceFromReady(r, d, kAsfKindAudio, index) == ASF_OK) a.decodeTime = d.objectTime;
    };
    // The sub-payload that starts at the walk's offset, when it fits.
    const auto nextSub = [&]() -> bool {
        std::uint32_t length = 0;
        // The first test guarantees consumed is below areaLength, so the subtraction cannot wrap.
        // A failed read counts as the end of the walk.
        if (c.consumed >= d.areaLength || ReadByte(r, c.dataFileOffset, &length) != ASF_OK || length == 0 ||
            length > d.areaLength - c.consumed)
            return false;
        ++c.dataFileOffset;
        // The first sub-payload takes the object's time and later ones add the delta: 1000 with a
        // delta of 20 gives 1000, 1020, 1040.
        if (c.consumed == 0) a.decodeTime = d.objectTime;
        else a.decodeTime += d.timeDelta;
        c.consumed += length == d.areaLength ? length : length + 1;
        a.bytesLeftBlock = length;
        d.objectSize = length;
        return true;
    };
    const std::uint32_t most = std::min(maximum, kAsfSourceBufferSize);
    if (c.walk) {
        // Only the first sub-payload is fetched here. Later ones were set up when their
        // predecessor ran out, so an empty block after the start means the walk is over.
        if (a.bytesLeftBlock == 0 && (c.consumed != 0 || !nextSub())) {
            finish();
            return ASF_OK;
        }
    } else if (a.bytesLeftBlock == 0) {
        if (d.bytesLeftObject == 0) {
            finish();
            return ASF_OK;
        }
        // A call never crosses a block boundary. 1000 bytes with a blockAlign of 372 go out as
        // blocks of 372, 372 and 256; a blockAlign of 0 makes the whole rest one block.
        const std::uint32_t block =
            a.blockAlign != 0 ? std::min(a.blockAlign, d.bytesLeftObject) : d.bytesLeftObject;
        a.bytesLeftBlock = block;
        // The whole block is deducted when it begins, so bytesLeftObject can be 0 while the last
        // block is still being handed out. That is why bytesLeftBlock is tested first below.
        d.bytesLeftObject -= block;
    }
    const std::uint32_t n = std::min(a.bytesLeftBlock, most);
    if (n == 0) return ASF_OK;
    const AsfStatus st = ReadAtCursor(r, c, c.dataFileOffset, n, to);
    if (st != ASF_OK) return st;
    c.dataFileOffset += n;
    a.bytesLeftBlock -= n;
    *count = n;
    if (a.bytesLeftBlock != 0) return ASF_OK;
    if (c.walk) {
        // One sub-payload is one object; the next one waits for its delivery.
        if (nextSub()) ObjectDone(d);
        else finish();
    } else if (d.bytesLeftObject == 0) {
        finish();
    }
    return ASF_OK;
}

template <class Stream>
AsfStatus Copy(std::uint32_t kind, std::uint8_t* to, std::uint32_t* count, AsfReader* r, std::uint32_t maximum,
               Stream* (*find)(AsfReader*, std::uint32_t), std::uint32_t current) {
    // The count is zeroed before the other checks, so each later early return leaves 0 in it.
    // Having no current stream is not an error.
    if (!count) return ASF_BAD_ARGUMENT;
    *count = 0;
    if (!Usable(r)) return ASF_BAD_ARGUMENT;
    Stream* s = find(r, current);
    if (!s) return ASF_OK;
    if (r->readMode == kAsfReadQueued) return CopyQueued(r, kind, *s, to, count, maximum);
    const auto index = static_cast<std::uint16_t>(current);
    // Chosen at compile time, because CopyCursorAudio accepts only an AsfAudioStream.
    if constexpr (std::is_same_v<Stream, AsfAudioStream>)
        return CopyCursorAudio(r, index, *s, to, count, maximum);
    else
        return CopyCursor(r, kind, index, *s, to, count, maximum);
}

}  // namespace

AsfStatus asf_copy_audio_object(std::uint8_t* destination, std::uint32_t* count, AsfReader* reader,
                                std::uint32_t maximum) {
    // Audio needs a destination, unlike video and other streams. The reader is tested for null in
    // the call because currentAudio is read before Copy makes its own checks.
    if (!destination) return ASF_BAD_ARGUMENT;
    return Copy<AsfAudioStream>(kAsfKindAudio, destination, count, reader, maximum, Audio,
                                reader ? reader->currentAudio : 0);
}

AsfStatus asf_copy_video_object(std::uint8_t* destination, std::uint32_t* count, AsfReader* reader,
                                std::uint32_t maximum) {
    return Copy<AsfVideoStream>(kAsfKindVideo, destination, count, reader, maximum, Video,
                                reader ? reader->currentVideo : 0);
}

AsfStatus asf_copy_other_object(std::uint8_t* destination, std::uint32_t* count, AsfReader* reader,
                                std::uint32_t maximum) {
    return Copy<AsfOtherStream>(kAsfKindOther, destination, count, reader, maximum, Other,
                                reader ? reader->currentOther : 0);
}

void asf_compact_queue(AsfQueue* q) {
    // Nothing has been read yet, or the position lies beyond the stored bytes, where the
    // subtraction below would wrap.
    if (q->readPos == 0 || q->readPos > q->used) return;
    // Each call counts off one object, however many bytes go, so it must run once per object read.
    if (q->objects > 0) --q->objects;
    const std::uint32_t rest = q->used - q->readPos;
    // The two ranges can overlap, which memcpy does not allow.
    std::memmove(q->data.data(), q->data.data() + q->readPos, rest);
    q->used = rest;
    if (q->lastObjectStart >= 0) {
        // Follows the bytes to their new place: with readPos 113, a start of 113 becomes 0, while
        // a start of 0 was removed and becomes -1.
        q->lastObjectStart -= q->readPos;
        if (q->lastObjectStart < 0) q->lastObjectStart = -1;
    }
    q->readPos = 0;
}
