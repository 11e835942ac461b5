// The front end: set-up from the stream's format, the packet start, the
// frame state machine that runs one block per decode step, the PCM
// hand-out and the reset after a seek.
#include "asf/wma/wma_front.h"

#include <algorithm>
#include <new>

namespace {

// Bridges the reader's plain callback to the WmaInput object; the context must be that object,
// which is how wma_create_with_tables passes it.
HRESULT FromInput(const std::uint8_t** data, std::uint32_t* length, void* context) {
    return static_cast<WmaInput*>(context)->SupplyAudioData(data, length);
}

// Refuses a stream whose code tables are absent before any block is read. tableClass indexes from
// 1, so the caller must have checked the range 1 to 3 first; a second run-level table is needed
// only for two channels.
bool TablesFor(const WmaCore& c, const WmaTables& t) {
    const WmaRunLevelTable* sets = t.runLevel[c.tableClass - 1];
    if (sets[0].empty() || (c.channels == 2 && sets[1].empty())) return false;
    if (c.vlcExponents && t.exponentCodes.empty()) return false;
    if (c.noise && t.noisePowerCodes.empty()) return false;
    if (!c.vlcExponents)
        for (const float* codebook : t.lspCodebooks)
            if (codebook == nullptr) return false;
    return true;
}

}  // namespace

WmaDecoder* wma_alloc() { return new (std::nothrow) WmaDecoder(); }

void wma_free(WmaDecoder* d) {
    if (!d) return;
    wma_core_free(d->core);
    delete d;
}

HRESULT wma_init(WmaDecoder* d, const WmaTables* tables, WmaInputCallback callback, void* context,
                 std::uint16_t version, std::uint32_t /*samplesPerBlock*/, std::uint32_t rate, std::uint16_t channels,
                 std::uint32_t bytesPerSecond, std::uint16_t blockAlign, std::uint16_t options,
                 std::uint32_t reserved) {
    if (!d || !tables || (version != 1 && version != 2) || rate < 1 || rate > 48000 || (channels != 1 && channels != 2) ||
        bytesPerSecond == 0)
        return E_INVALIDARG;
    if (!d->core) {
        d->core = wma_core_alloc();
        if (!d->core) return E_OUTOFMEMORY;
    }
    WmaCore& c = *d->core;
    // State 3 means set up but no PCM asked for yet, so a repeated call changes nothing.
    // wma_output_pcm_core moves the state to 1, after which a call here sets the core up again.
    if (c.state == 3) return S_OK;
    // The rate is widened before the multiplication because bytesPerSecond times 8 can pass 32
    // bits.
    int n = wma_frame_length(rate, static_cast<std::uint64_t>(bytesPerSecond) * 8, channels, version);
    HRESULT hr = wma_core_init(&c, version, n, rate, channels, bytesPerSecond, blockAlign, options, reserved);
    if (FAILED(hr)) return hr;
    hr = wma_setup_channels(&c);
    if (FAILED(hr)) return hr;
    // wma_builtin_input casts its context to the decoder, so the caller's context has to be
    // replaced together with the callback.
    if (!callback) {
        callback = wma_builtin_input;
        context = d;
    }
    // The header width is 4 bits of sequence, 4 of frame count and offsetWidth + 3 of bit offset,
    // the fields wma_start_packet takes apart. An offsetWidth of 8 gives 19 bits.
    wma_reader_init(&d->reader, c.reservoir, 4 + 4 + c.offsetWidth + 3, callback, context);
    // The code tables of the stream's class, exponent mode and noise.
    if (c.tableClass < 1 || c.tableClass > 3) return E_INVALIDARG;
    if (!TablesFor(c, *tables)) return WMA_E_UNSUPPORTED;
    c.tables = tables;
    c.state = 3;
    // A negative value can't be a sequence number, so the first packet of a reservoir stream
    // counts as a discontinuity.
    c.lastSequence = -2;
    // The line-spectral mode is tested first because its one function serves streams with and
    // without noise and looks at the noise flag itself.
    d->reconstruct = !c.vlcExponents ? wma_reconstruct_lsp : c.noise ? wma_reconstruct_vlc_noise : wma_decode_coefs_vlc;
    return S_OK;
}

HRESULT wma_create_with_tables(WmaHandle* handle, const WmaTables* tables, WmaInput* input, std::uint16_t version,
                               std::uint32_t samplesPerBlock, std::uint32_t rate, std::uint16_t channels,
                               std::uint32_t bytesPerSecond, std::uint16_t blockAlign, std::uint16_t options,
                               std::uint32_t reserved) {
    if (!handle) return E_INVALIDARG;
    auto* cell = new (std::nothrow) WmaHandleCell();
    WmaDecoder* d = cell ? wma_alloc() : nullptr;
    if (!d) {
        delete cell;
        return E_OUTOFMEMORY;
    }
    // Without an input object the callback is null, which makes wma_init select the built-in input
    // and ignore the context given here.
    HRESULT hr = wma_init(d, tables, input ? FromInput : nullptr, input, version, samplesPerBlock, rate, channels,
                          bytesPerSecond, blockAlign, options, reserved);
    if (FAILED(hr)) {
        wma_free(d);
        delete cell;
        // The refusals that say why pass up; anything else is a failure.
        return hr == E_OUTOFMEMORY || hr == WMA_E_UNSUPPORTED || hr == E_INVALIDARG ? hr : E_FAIL;
    }
    // The cell takes ownership of the decoder, and the handle is written only now, so a failed
    // call leaves the caller's handle untouched.
    cell->decoder = d;
    *handle = cell;
    return S_OK;
}

// Keeps the pointer, not a copy: the bytes must stay valid while the decoder reads them. A buffer
// not yet handed out is replaced.
void wma_store_input(WmaDecoder* d, const std::uint8_t* data, std::uint16_t length) {
    d->storedData = data;
    d->storedLength = length;
}

HRESULT wma_builtin_input(const std::uint8_t** data, std::uint32_t* length, void* context) {
    if (!data || !length) return E_INVALIDARG;
    auto* d = static_cast<WmaDecoder*>(context);
    *data = nullptr;
    *length = 0;
    if (!d || !d->storedData || d->storedLength == 0) return S_OK;
    *data = d->storedData;
    *length = d->storedLength;
    // Forgetting the buffer makes it count as one packet; until the next wma_store_input, further
    // calls succeed with length 0.
    d->storedData = nullptr;
    d->storedLength = 0;
    return WMA_S_NEW_PACKET;
}

HRESULT wma_start_packet(WmaDecoder* d) {
    WmaCore& c = *d->core;
    WmaBitReader& r = d->reader;
    d->decodeState = 0;
    d->discontinuity = false;
    // Without a reservoir a packet counts as one frame; with one, the header's count replaces this
    // value below.
    d->framesLeft = 1;
    if (!c.reservoir) {
        if (r.firstPacket) {
            r.firstPacket = false;
            d->packetCounter = r.packetHeader;
        }
        if (r.packetHeader != d->packetCounter) {
            // Finishing the last frame already took the first bits of this packet.
            wma_reader_restart(&r);
        } else {
            // Without a reservoir packetHeader acts as a packet counter, so loading goes on until
            // it differs from that of the packet last started. For the first packet the two were
            // just made equal, which forces a load.
            while (r.packetHeader == d->packetCounter) {
                wma_reader_reset_cache(&r);
                HRESULT hr = wma_reader_load(&r);
                if (FAILED(hr)) return hr;
            }
        }
        d->packetCounter = r.packetHeader;
        return r.inputExhausted ? E_FAIL : S_OK;
    }
    // If the previous frame ran on into this packet, its header is already there and nothing is
    // loaded. The flag is cleared below once the fields are used.
    while (!r.headerTaken) {
        wma_reader_reset_cache(&r);
        HRESULT hr = wma_reader_load(&r);
        // A packet out of sequence is still this packet's start: a discontinuity.
        if (FAILED(hr) && hr != WMA_E_SEQUENCE) return hr;
    }
    std::uint32_t header = r.packetHeader;
    // The fields sit at the top of the word. With offsetWidth 5, 0x32050000 gives sequence 3, 2
    // frames and, from the next 8 bits, offset 5. Sequence numbers wrap, so 0 is expected after
    // 15.
    std::uint32_t sequence = header >> 28;
    d->discontinuity = c.lastSequence < 0 || sequence != ((static_cast<std::uint32_t>(c.lastSequence) + 1) & 15);
    c.lastSequence = static_cast<std::int32_t>(sequence);
    d->framesLeft = static_cast<std::uint16_t>((header >> 24) & 15);
    std::uint32_t width = c.offsetWidth + 3;
    std::uint32_t offset = (header >> (24 - width)) & ((1u << width) - 1);
    r.headerTaken = false;
    r.packetHeader = 0;
    if (offset == 0 && r.atPacketStart) wma_reader_restart(&r);
    if (d->discontinuity) {
        // The frame that ends here began in a packet we do not have.
        HRESULT hr = wma_skip_bits(&r, offset);
        wma_clear_overlap(&c);
        c.discardNext = true;
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Runs the states until one block is finished or a step fails. A failure in state 3 leaves the
// state and its indices as they are, so the next call re-enters wma_decode_frame where it stopped.
HRESULT wma_decode(WmaDecoder* d, std::uint16_t* ready) {
    WmaCore& c = *d->core;
    *ready = 0;
    if (d->reader.inputExhausted && d->reader.bytesLeft == 0) {
        HRESULT hr = wma_reader_load(&d->reader);
        // A shortage isn't reported yet: decoding goes on with the bits the reader holds, and a
        // step that runs short reports it.
        if (FAILED(hr) && hr != WMA_E_MORE_INPUT) return hr;
    }
    for (;;) {
        switch (d->decodeState) {
        case 0:
            c.newFrame = true;
            d->decodeState = 1;
            break;
        case 1:
            if (d->framesLeft == 0) return WMA_S_PACKET_DONE;
            ++c.frameCounter;
            c.blockIndex = 0;
            d->frameComplete = false;
            d->decodeState = 2;
            break;
        case 2:
            if (d->frameComplete) {
                d->decodeState = 5;
                break;
            }
            // The previous block's samples must all have been taken.
            for (int i = 0; i < c.channels; ++i) {
                std::uint16_t p = c.ch[i].pending;
                if (p != kWmaNothingPending && c.haveBlock && p != c.rightStart) return WMA_E_INVALID_DATA;
            }
            // The tail is computed from the coefficients and window edges of the previous block,
            // so it must be saved before state 3 replaces them.
            for (int i = 0; i < c.channels; ++i) {
                wma_store_tail(&c, i);
                c.ch[i].pending = kWmaNothingPending;
            }
            // The resume indices are cleared only here, once per block; clearing them in state 3
            // would restart a block after each shortage.
            d->headerState = 0;
            d->frameStep = 0;
            d->channelIndex = 0;
            d->bandIndex = 0;
            d->gainSum = 0;
            d->decodeState = 3;
            break;
        case 3: {
            HRESULT hr = wma_decode_frame(d);
            if (FAILED(hr)) return hr;
            d->decodeState = 4;
            break;
        }
        case 4:
            wma_block_done(&c, ready);
            ++c.blockIndex;
            if (!d->frameComplete) {
                d->decodeState = 2;
                return S_OK;
            }
            if (c.reservoir) {
                c.slots[0] = c.slots[1];
                c.slots[1] = c.slots[2];
            }
            --d->framesLeft;
            d->decodeState = 1;
            // The last block of a packet returns WMA_S_PACKET_DONE with its samples still to be
            // taken, so ready counts with either success code.
            return d->framesLeft == 0 ? WMA_S_PACKET_DONE : S_OK;
        default:  // 5: the frame is done
            d->decodeState = 1;
            break;
        }
    }
}

HRESULT wma_output_pcm(WmaDecoder* d, std::uint16_t* count, std::uint8_t* buffer, std::uint32_t bufferBytes) {
    // Samples can be taken only between blocks. wma_start_packet sets state 0, so the last block
    // must be drained before the next packet is started.
    if (d->decodeState != 1 && d->decodeState != 2) {
        *count = 0;
        return S_OK;
    }
    std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint32_t>(*count, kWmaMaxOut));
    HRESULT hr = wma_output_pcm_core(d->core, &n, buffer, bufferBytes);
    *count = n;
    return hr;
}

void wma_reset(WmaDecoder* d) {
    WmaBitReader& r = d->reader;
    wma_reader_reset_cache(&r);
    r.packetHeader = 0;
    r.headerTaken = false;
    r.firstPacket = true;
    r.inputExhausted = false;
    // The next wma_start_packet then begins afresh: a reservoir stream sees a discontinuity and
    // drops the broken overlap, and for the others firstPacket makes the counter start over.
    d->core->lastSequence = -2;
    // Whatever the last block left is not wanted after a seek, and must not
    // hold up the next block.
    for (int i = 0; i < d->core->channels; ++i) d->core->ch[i].pending = kWmaNothingPending;
    d->core->ready = 0;
}
