// Decoded audio: the WMA decoder's creation, its decode steps in the
// deliveries, its input over the current audio stream, and the PCM
// hand-out.
#include "asf/asf_data_common.h"
#include "base/int_ops.h"

using namespace asfdata;

namespace {

// Has two uses: with data it marks the first piece of a block, and with a length of 0 it says that
// no input is ready.
constexpr std::int32_t kInputNewBlock = WMA_S_NEW_PACKET;
constexpr std::int32_t kInputReadFailed = 0x20;
constexpr std::int32_t kInputShortRead = static_cast<std::int32_t>(0x8004000Au);
constexpr std::int32_t kInputBadArgument = static_cast<std::int32_t>(0x80070057u);

WmaHandle Handle(AsfAudioStream* a) { return static_cast<WmaHandle>(a->wmaDecoder.Get()); }

// A new block of the object: at most the block align (the whole rest when
// the block align is 0).
void OpenBlock(AsfAudioStream& a) {
    AsfStreamData& d = a.data;
    // With a block align of 1000 and 2500 bytes left in the object, successive calls open blocks
    // of 1000, 1000 and 500.
    const std::uint32_t block = a.blockAlign != 0 ? std::min(a.blockAlign, d.bytesLeftObject) : d.bytesLeftObject;
    a.newBlock = 1;
    a.bytesLeftBlock = block;
    d.bytesLeftObject -= block;
}

// The data pointer leads into the stream's own piece buffer, so the next supplied piece overwrites
// it. Only the first piece of a block returns kInputNewBlock; the rest return 0.
std::int32_t Hand(AsfAudioStream& a, const std::uint8_t** data, std::uint32_t* length, std::uint32_t n) {
    *data = a.piece;
    *length = n;
    a.bytesLeftBlock -= n;
    if (a.newBlock) {
        a.newBlock = 0;
        return kInputNewBlock;
    }
    return 0;
}

std::int32_t Queued(AsfAudioStream& a, const std::uint8_t** data, std::uint32_t* length) {
    AsfStreamData& d = a.data;
    AsfQueue& q = d.queue;
    // The previous object is used up, so the queue must next hold an 8-byte header: time, then
    // length, both little-endian. Compacting first brings that header to the front of the data.
    if (d.bytesLeftObject == 0 && a.bytesLeftBlock == 0) {
        asf_compact_queue(&q);
        if (q.used < 8) return kInputNewBlock;
        d.objectTime = base::Le32(q.data.data());
        d.bytesLeftObject = base::Le32(q.data.data() + 4);
        q.readPos = 8;
        // The first object only sets firstObject. Later ones raise nextObject, which lets
        // asf_get_pcm move its clock to the new object's time.
        if (a.firstObject) a.nextObject = 1;
        else a.firstObject = 1;
    }
    if (a.bytesLeftBlock == 0) OpenBlock(a);
    const std::uint32_t n = std::min<std::uint32_t>(a.bytesLeftBlock, sizeof(a.piece));
    // The sum is 64-bit so that it cannot wrap. Nothing is consumed on this path and newBlock
    // stays set, so a later call retries the same piece and still announces the block.
    if (static_cast<std::uint64_t>(q.readPos) + n > q.used) return kInputNewBlock;
    std::memcpy(a.piece, q.data.data() + q.readPos, n);
    q.readPos += n;
    return Hand(a, data, length, n);
}

std::int32_t Cursor(AsfReader* r, AsfAudioStream& a, const std::uint8_t** data, std::uint32_t* length) {
    AsfStreamData& d = a.data;
    AsfCursor& c = d.cursor;
    const auto index = static_cast<std::uint16_t>(r->currentAudio);
    if (c.state == kAsfCursorEnded) return 0;
    if (c.walk) {
        if (a.bytesLeftBlock == 0) {
            // Each sub-payload is a block of its own.
            std::uint32_t sub = 0;
            const AsfStatus st = c.consumed < d.areaLength ? ReadByteAtCursor(r, c, c.dataFileOffset, &sub) : ASF_OK;
            if (st == ASF_SHORT_READ) return kInputShortRead;
            // The end of the area, a failed read, a zero length or a length beyond the area all
            // end the walk and go on to the next payload.
            if (c.consumed >= d.areaLength || st != ASF_OK || sub == 0 || sub > d.areaLength - c.consumed) {
                c.walk = 0;
                if (AdvanceFromReady(r, d, kAsfKindAudio, index) != ASF_OK) return 0;
                a.nextObject = 1;
                return Cursor(r, a, data, length);
            }
            ++c.dataFileOffset;
            // The first sub-payload takes the object's time, and each later one adds timeDelta.
            if (c.consumed == 0) a.decodeTime = d.objectTime;
            else a.decodeTime += d.timeDelta;
            // The length byte counts too: in an area of 21 bytes, sub-payloads of 9 and 10 bring
            // consumed to 10 and then 21, which ends the walk.
            c.consumed += sub == d.areaLength ? sub : sub + 1;
            a.bytesLeftBlock = sub;
            a.newBlock = 1;
            a.nextObject = 1;
        }
    } else {
        if (a.bytesLeftBlock == 0 && d.bytesLeftObject == 0) {
            if (AdvanceFromReady(r, d, kAsfKindAudio, index) != ASF_OK) return 0;
            a.nextObject = 1;
            if (c.walk) return Cursor(r, a, data, length);
        }
        if (a.bytesLeftBlock == 0) {
            if (d.bytesLeftObject == 0) return kInputNewBlock;
            OpenBlock(a);
        }
    }
    const std::uint32_t n = std::min<std::uint32_t>(a.bytesLeftBlock, sizeof(a.piece));
    const AsfStatus st = ReadAtCursor(r, c, c.dataFileOffset, n, a.piece);
    if (st == ASF_READ_FAILED) return kInputReadFailed;
    if (st != ASF_OK) return kInputShortRead;
    c.dataFileOffset += n;
    return Hand(a, data, length, n);
}

}  // namespace

std::int32_t asf_supply_audio_data(const std::uint8_t** data, std::uint32_t* length, AsfReader* reader) {
    // Cleared before any check, so every return without data leaves a null pointer and a length of
    // 0.
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (!data || !length || !reader) return kInputBadArgument;
    AsfAudioStream* a = Audio(reader, reader->currentAudio);
    if (!a) return kInputNewBlock;
    return reader->readMode == kAsfReadQueued ? Queued(*a, data, length) : Cursor(reader, *a, data, length);
}

HRESULT AsfAudioInput::SupplyAudioData(const std::uint8_t** data, std::uint32_t* length) {
    return asf_supply_audio_data(data, length, reader_);
}

bool asf_create_wma(AsfReader* r, AsfAudioStream* a) {
    WmaHandle h = nullptr;
    // The decoder pulls its input through r->audioInput, whose address it receives here, so the
    // reader must stay in place while the decoder is in use.
    const HRESULT hr = wma_create_decoder(&h, &r->audioInput, a->wmaVersion, a->samplesPerBlock, a->samplesPerSecond,
                                          a->channels, a->avgBytesPerSecond, static_cast<std::uint16_t>(a->blockAlign),
                                          a->encoderOptions, 0);
    if (hr != S_OK || !h) return false;
    a->wmaDecoder.Attach(h, [](void* p) {
        WmaHandle handle = static_cast<WmaHandle>(p);
        wma_destroy_decoder(&handle);
    });
    return true;
}

void asf_reset_wma(AsfAudioStream* a) {
    if (WmaHandle h = Handle(a)) wma_reset_decoder(h);
}

AsfStatus asf_decode_audio_step(AsfReader*, AsfAudioStream* a, std::uint32_t* info, bool queued) {
    WmaHandle h = Handle(a);
    *info = 0;
    if (!h || a->wmaVersion < 1 || a->wmaVersion > 4) return ASF_OK;
    AsfQueue& q = a->data.queue;
    // Forgets the rest of the current block.
    const auto skipBlock = [&] {
        if (queued) q.readPos = static_cast<std::uint32_t>(std::min<std::uint64_t>(q.readPos + a->bytesLeftBlock, q.used));
        a->bytesLeftBlock = 0;
    };
    const auto state = static_cast<HRESULT>(a->decoderState);
    // The last step failed: reset the decoder and drop the damaged block before starting a new
    // packet.
    if (state < 0) {
        wma_reset_decoder(h);
        skipBlock();
        wma_begin_packet(h);
    } else if (state == WMA_S_PACKET_DONE) {
        wma_begin_packet(h);
    }
    std::uint16_t samples = 8000;
    HRESULT hr = wma_decode_step(h, &samples);
    if (hr == WMA_S_PACKET_DONE && queued) a->pcmBoundary = 1;
    // Bad data is handled at once and stored as S_OK, so the next step does not repeat the reset
    // above.
    if (hr == WMA_E_INVALID_DATA) {
        wma_reset_decoder(h);
        skipBlock();
        wma_begin_packet(h);
        hr = S_OK;
    } else if (hr == WMA_E_MORE_INPUT) {
        hr = S_OK;
    } else if (hr == WMA_E_SEQUENCE) {
        if (queued) wma_begin_packet(h);
        hr = S_OK;
    }
    a->decoderState = static_cast<std::uint32_t>(hr);
    *info = samples;
    return ASF_OK;
}

AsfStatus asf_get_pcm(AsfReader*, AsfAudioStream* a, std::uint8_t* first, std::uint8_t* second, std::uint32_t maxFrames,
                      std::uint32_t* count) {
    WmaHandle h = Handle(a);
    if (!h) return ASF_OK;
    const std::uint64_t bytes = static_cast<std::uint64_t>(FrameBytes(*a)) * maxFrames;
    // The cap of 4096 also keeps the count within 16 bits.
    std::uint16_t frames = static_cast<std::uint16_t>(std::min<std::uint32_t>(4096, maxFrames));
    if (wma_get_pcm(h, &frames, first, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX))) != S_OK)
        return ASF_LAST_PIECE;
    *count = frames;
    // The clock moves to the new object's time only once the decoder has no frames left from
    // before the boundary. Otherwise it advances by the frames handed out: 441 at 44100 per second
    // add 10 ms.
    if (a->pcmBoundary && a->nextObject && frames == 0) {
        a->decodeTime = a->data.objectTime;
        a->pcmBoundary = a->nextObject = 0;
    } else if (a->samplesPerSecond) {
        a->decodeTime += static_cast<double>(frames) * 1000.0 / a->samplesPerSecond;
    }
    // A second pointer two bytes after the first describes interleaved output, which needs no
    // split.
    if (second && second != first + 2 && a->channels >= 2) wma_split_pcm(first, second, frames, a->channels);
    return ASF_OK;
}
