// The decoders' inputs: the current stream's object (or, while the WMV
// decoder reads its set-up, the codec-private data) in pieces, pulled from
// inside the decoder calls the reader makes.
#include "asf/asf_data_common.h"
#include "base/int_ops.h"

using namespace asfdata;

namespace {

struct Piece {
    AsfVideoStream& s;
    std::uint32_t kept;
    std::uint8_t** data;
    std::uint32_t* length;
    std::uint32_t* more;

    // Places n new bytes (already in `bytes`, or read from the file) after
    // the kept ones.
    void Deliver(const std::uint8_t* bytes, std::uint32_t n) {
        if (bytes && n) std::memcpy(s.piece + kept, bytes, n);
        *data = s.piece;
        *length = kept + n;
    }
    AsfStatus Nothing() {
        *data = nullptr;
        *length = 0;
        *more = 1;
        return ASF_LAST_PIECE;
    }
    AsfStatus Last() {
        *more = 0;
        return ASF_LAST_PIECE;
    }
    // Up to 512 bytes of the payload at the cursor after the kept ones: 0
    // when delivered, 32 for a failed read, 10 with nothing for a short one
    // (the cursor then ended).
    AsfStatus ReadPiece(AsfReader* r, AsfStreamData& d) {
        const std::uint32_t n = std::min(d.bytesLeftPayload, kAsfSourceBufferSize);
        const AsfStatus st = ReadAtCursor(r, d.cursor, d.cursor.dataFileOffset, n, s.piece + kept);
        if (st == ASF_READ_FAILED) return st;
        if (st != ASF_OK) return Nothing();
        Deliver(nullptr, n);
        d.cursor.dataFileOffset += n;
        d.bytesLeftPayload -= n;
        d.newObject = 0;
        d.bytesLeftObject -= std::min(n, d.bytesLeftObject);
        return ASF_OK;
    }
};

std::uint32_t CodecPrivateLength(const AsfVideoStream& s) {
    const std::uint32_t stated = s.bitmap.biSize > 40 ? s.bitmap.biSize - 40 : 0;
    return std::min<std::uint32_t>(stated, static_cast<std::uint32_t>(s.codecData.size()));
}

AsfStatus CodecPrivate(AsfReader* r, Piece& p) {
    AsfStreamData& d = p.s.data;
    if (d.bytesLeftPayload == 0 && p.s.codecPrivateRead == 0) {
        d.bytesLeftPayload = CodecPrivateLength(p.s);
        d.newObject = 1;
    }
    // A piece that takes the rest, even a whole 512 bytes, is the last.
    const std::uint32_t n = std::min(d.bytesLeftPayload, kAsfSourceBufferSize);
    const bool last = n == d.bytesLeftPayload;
    const std::uint8_t* from = nullptr;
    if (r->readMode == kAsfReadQueued) {
        if (static_cast<std::uint64_t>(d.queue.readPos) + n > d.queue.used) return p.Nothing();
        from = d.queue.data.data() + d.queue.readPos;
        d.queue.readPos += n;
    } else {
        if (static_cast<std::uint64_t>(p.s.codecPrivateRead) + n > p.s.codecData.size()) return p.Nothing();
        from = p.s.codecData.data() + p.s.codecPrivateRead;
    }
    p.Deliver(from, n);
    d.bytesLeftPayload -= n;
    p.s.codecPrivateRead += n;
    return last ? p.Last() : ASF_OK;
}

AsfStatus Queued(Piece& p) {
    AsfStreamData& d = p.s.data;
    AsfQueue& q = d.queue;
    if (d.bytesLeftObject == 0) {
        asf_compact_queue(&q);
        if (q.used < 13) return p.Nothing();
        d.objectTime = base::Le32(q.data.data());
        d.bytesLeftObject = base::Le32(q.data.data() + 8);
        d.objectKey = q.data[12];
        q.readPos = 13;
        d.newObject = 1;
    }
    const std::uint32_t n = std::min(d.bytesLeftObject, kAsfSourceBufferSize);
    if (static_cast<std::uint64_t>(q.readPos) + n > q.used) return p.Nothing();
    p.Deliver(q.data.data() + q.readPos, n);
    q.readPos += n;
    d.bytesLeftObject -= n;
    d.lastPieceGiven = d.bytesLeftObject == 0;
    return d.bytesLeftObject == 0 ? p.Last() : ASF_OK;
}

// The cursor moves to the stream's next payload once an object is handed
// out; the object keeps its time, the next one's is noted.
void NextObject(AsfReader* r, AsfStreamData& d, std::uint16_t index) {
    asf_advance_keeping_time(r, d, kAsfKindVideo, index);
}

AsfStatus Cursor(AsfReader* r, Piece& p, std::uint16_t index) {
    AsfStreamData& d = p.s.data;
    AsfCursor& c = d.cursor;
    if (c.state == kAsfCursorEnded) return p.Nothing();
    // Each round hands out bytes or moves the cursor one payload on.
    for (std::uint64_t round = 0; round <= 64 * PacketBound(r) + 8; ++round) {
        if (c.walk) {
            switch (c.subState) {
            case kAsfWalkReadLength: {
                std::uint32_t length = 0;
                const AsfStatus st = ReadByteAtCursor(r, c, c.dataFileOffset, &length);
                if (st == ASF_READ_FAILED) return st;
                if (st != ASF_OK) return p.Nothing();
                if (length == 0 || length > d.areaLength) {
                    c.subState = kAsfWalkDone;
                    break;
                }
                ++c.dataFileOffset;
                d.bytesLeftPayload = length;
                d.objectSize = length;
                c.consumed += length == d.areaLength ? length : length + 1;
                c.subState = kAsfWalkHandOut;
                break;
            }
            case kAsfWalkHandOut: {
                if (d.bytesLeftPayload == 0) {
                    c.subState = kAsfWalkNext;
                    break;
                }
                if (const AsfStatus st = p.ReadPiece(r, d)) return st;
                if (d.bytesLeftPayload > 0) return ASF_OK;
                // The sub-payload is one media object.
                d.nextObjectTime = d.objectTime + SubPayloadDelta(d.timeDelta);
                d.nextTimeSet = 1;
                d.lastPieceGiven = 1;
                if (c.consumed >= d.areaLength) {
                    c.subState = kAsfWalkIdle;
                    c.walk = 0;
                    asf_advance_keeping_time(r, d, kAsfKindVideo, index);
                } else {
                    c.subState = kAsfWalkNext;
                }
                return p.Last();
            }
            case kAsfWalkNext: {
                std::uint32_t length = 0;
                if (c.consumed < d.areaLength) {
                    const AsfStatus st = ReadByteAtCursor(r, c, c.dataFileOffset, &length);
                    if (st == ASF_READ_FAILED) return st;
                    if (st != ASF_OK) return p.Nothing();
                }
                if (c.consumed >= d.areaLength || length == 0 || length > d.areaLength - c.consumed - 1) {
                    c.subState = kAsfWalkDone;
                    break;
                }
                ++c.dataFileOffset;
                d.bytesLeftPayload = length;
                d.objectSize = length;
                c.consumed += length + 1;
                c.subState = kAsfWalkHandOut;
                break;
            }
            default: {
                c.subState = kAsfWalkIdle;
                c.walk = 0;
                const AsfStatus st = AdvanceFromReady(r, d, kAsfKindVideo, index);
                if (st != ASF_OK) return p.Nothing();
                break;
            }
            }
            continue;
        }
        if (d.bytesLeftPayload == 0) {
            // A lost fragment's object has nothing; the cursor moves on.
            if (d.bytesLeftObject == 0) {
                NextObject(r, d, index);
                return p.Nothing();
            }
            const AsfStatus st = AdvanceFromReady(r, d, kAsfKindVideo, index);
            if (st != ASF_OK) return p.Nothing();
            // An object that claims more bytes than its fragments hold ends
            // where the next object begins.
            if (d.newObject || c.walk) return p.Nothing();
            continue;
        }
        if (const AsfStatus st = p.ReadPiece(r, d)) return st;
        if (d.bytesLeftObject > 0) return ASF_OK;
        d.lastPieceGiven = 1;
        NextObject(r, d, index);
        return p.Last();
    }
    return p.Nothing();
}

}  // namespace

AsfStatus asf_supply_video_data(AsfReader* r, std::uint32_t kept, std::uint8_t** data, std::uint32_t,
                                std::uint32_t* length, std::uint32_t* more) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (more) *more = 0;
    if (!r || !data || !length || !more) return ASF_NOTHING_SELECTED;
    *more = 1;
    // The decoder keeps at most 6 bytes; more would not fit before a piece.
    if (kept > kWmvMaxKeptBytes) return ASF_NOTHING_SELECTED;
    AsfVideoStream* s = Video(r, r->currentVideo);
    if (!s) return ASF_LAST_PIECE;
    Piece p{*s, kept, data, length, more};
    if (s->codecPrivateMode) return CodecPrivate(r, p);
    if (r->readMode == kAsfReadQueued) return Queued(p);
    return Cursor(r, p, static_cast<std::uint16_t>(r->currentVideo));
}

std::int32_t AsfVideoInput::SupplyVideoData(std::uint32_t kept, std::uint8_t** data, std::uint32_t* length,
                                            std::uint32_t* more) {
    return asf_supply_video_data(reader_, kept, data, 4, length, more);
}
