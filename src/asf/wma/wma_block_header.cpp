// The block header as a resumable state machine (block sizes and channel
// flags, gain, noise syntax, exponents-sent flag, exponents) and the frame
// decode operation built on it. Every state makes its bits available before
// it changes anything, so a shortage of input repeats only that state.
#include <algorithm>
#include <cmath>

#include "asf/wma/wma_decoder.h"
#include "asf/wma/wma_front.h"

namespace {

constexpr float kTransformGain = 1.0f / 256;  // with coefficients at 2^14, output at 2^5

// State 0: the block sizes of the frame so far, the block's geometry and
// the channel flags.
HRESULT BlockSizes(WmaDecoder* d) {
    WmaCore& c = *d->core;
    WmaBitReader* r = &d->reader;
    const std::uint32_t channelBits = c.channels == 2 ? 3 : 1;
    const std::uint32_t fields = c.variableBlocks ? (c.newFrame ? 3 : 1) : 0;
    // All the bits of this state are requested at once, so the unchecked reads below cannot run
    // short and a retry starts with nothing changed. A new stereo frame with 3-bit size fields
    // needs 3 * 3 + 3 = 12 bits.
    HRESULT hr = wma_fill(r, fields * static_cast<std::uint32_t>(c.sizeFieldBits) + channelBits);
    if (FAILED(hr)) return hr;
    WmaFrameSlot& previous = c.slots[0];
    WmaFrameSlot& current = c.slots[1];
    WmaFrameSlot& next = c.slots[2];
    const int n = c.frameLength;
    int size, before, after;
    if (c.variableBlocks) {
        // A field is a shift of the frame length: with n = 2048, a field of 3 gives 256. Sizes
        // below minBlock fail.
        auto field = [&](int* out) {
            std::uint32_t f = 0;
            wma_read(r, static_cast<std::uint32_t>(c.sizeFieldBits), &f);
            *out = f < 16 ? n >> f : 0;
            return *out >= c.minBlock && *out <= n;
        };
        int last = 0, first = 0, following = 0;
        bool ok = true;
        // Only a new frame carries all three sizes; later blocks already know their own size and
        // their predecessor's from the slots. The previous slot gets one block that ends at the
        // frame's end, enough to supply the size before the first block.
        if (c.newFrame) {
            ok = field(&last) && field(&first);
            if (ok) {
                previous.single(last);
                previous.starts[0] = static_cast<std::uint16_t>(n - last);
                current.single(first);
                c.newFrame = false;
            }
        }
        ok = ok && field(&following);
        if (!ok || c.blockIndex >= current.blocks) return WMA_E_INVALID_DATA;
        size = current.sizes[c.blockIndex];
        // The following size belongs to this frame or the next, depending on where the block ends.
        // With n = 2048, a 512 block at 1024 ends at 1536, so a following 512 is appended there.
        // When that block is read it ends at 2048, the frame is complete and the size it brings
        // opens the next slot.
        int end = current.starts[c.blockIndex] + size;
        if (end == n) {
            d->frameComplete = true;
            next.single(following);
        } else if (end > n || end + following > n || current.blocks >= kWmaMaxBlocks) {
            return WMA_E_INVALID_DATA;
        } else {
            current.sizes[current.blocks] = static_cast<std::uint16_t>(following);
            current.starts[current.blocks] = static_cast<std::uint16_t>(end);
            ++current.blocks;
        }
        before = c.blockIndex > 0 ? current.sizes[c.blockIndex - 1] : previous.sizes[previous.blocks - 1];
        after = following;
    } else {
        // Without variable blocks each frame is a single block of full length, with equal
        // neighbours.
        for (WmaFrameSlot& s : c.slots) s.single(n);
        d->frameComplete = true;
        size = before = after = n;
    }
    hr = wma_setup_block(&c, size, before, after);
    if (FAILED(hr)) return hr;

    std::uint32_t bit = 0;
    c.midSide = false;
    if (c.channels == 2) {
        wma_read(r, 1, &bit);
        c.midSide = bit != 0;
    }
    bool any = false;
    for (int i = 0; i < c.channels; ++i) {
        wma_read(r, 1, &bit);
        c.ch[i].coded = bit != 0;
        c.ch[i].codedCount = static_cast<std::uint32_t>(c.highCoded - c.firstCoded);
        any = any || c.ch[i].coded;
    }
    // tableClass counts from 1. The second channel takes the second set only under mid-side
    // coding; otherwise both channels share the first.
    const WmaRunLevelTable* sets = c.tables->runLevel[c.tableClass - 1];
    c.ch[0].runLevel = &sets[0];
    if (c.channels == 2) c.ch[1].runLevel = &sets[c.midSide ? 1 : 0];
    if (any) {
        d->headerState = 1;
        return S_OK;
    }
    // A silent block: a line-spectral channel starts again from a flat
    // envelope (no bits are read for channels that are not coded).
    if (!c.vlcExponents) {
        for (int i = 0; i < c.channels; ++i) c.ch[i].exponentsSent = true;
        d->channelIndex = 0;
        wma_decode_lsp(d);
    }
    // State 6 ends the header, so a silent block has no gain, noise or exponent fields.
    d->headerState = 6;
    return S_OK;
}

// The gain is a sum of 7-bit fields in which 127 means that another follows: 127, 127, 10 gives
// 264 and a gain of 265. The sum lives in the decoder, so fields read before a shortage are kept
// for the retry, and it is cleared once the gain is known.
HRESULT Gain(WmaDecoder* d) {
    WmaCore& c = *d->core;
    for (;;) {
        std::uint32_t field = 0;
        HRESULT hr = wma_read(&d->reader, 7, &field);
        if (FAILED(hr)) return hr;
        // The cap keeps an endless run of 127s from overflowing the sum.
        d->gainSum = std::min<std::int32_t>(d->gainSum + static_cast<std::int32_t>(field), 1 << 20);
        if (field != 127) break;
    }
    c.gain = 1 + d->gainSum;
    d->gainSum = 0;
    // Larger gains get narrower escapes: a gain of 14 gives 13 bits, 15 gives 12 and 45 gives 9.
    c.escapeWidth = c.gain < 15 ? 13 : c.gain < 32 ? 12 : c.gain < 40 ? 11 : c.gain < 45 ? 10 : 9;
    d->headerState = c.noise ? 2 : 4;
    return S_OK;
}

HRESULT ExponentsSent(WmaDecoder* d) {
    WmaCore& c = *d->core;
    WmaFrameSlot& current = c.slots[1];
    std::uint32_t sent = 1;
    // The block count already includes the following block added by BlockSizes, so the first block
    // of a divided frame reads the flag too. A frame's only block has no flag and counts as sent.
    if (c.variableBlocks && current.blocks >= 2) {
        HRESULT hr = wma_read(&d->reader, 1, &sent);
        if (FAILED(hr)) return hr;
    }
    for (int i = 0; i < c.channels; ++i) {
        std::fill(c.ch[i].levels.begin(), c.ch[i].levels.end(), 0);
        c.ch[i].exponentsSent = sent != 0;
    }
    current.exponentsSent[c.blockIndex] = static_cast<std::uint8_t>(sent);
    d->headerState = 5;
    return S_OK;
}

// Turns mid and side into left and right in place: 100 and 30 become 130 and 70. The sums are made
// in 64 bits and then clamped. Both channels end up coded, since one coded input gives two
// non-zero outputs and the inverse transform skips channels that are not coded.
void MidSide(WmaCore& c) {
    std::int32_t* m = c.ch[0].coefs;
    std::int32_t* s = c.ch[1].coefs;
    for (int k = 0; k < c.blockLength; ++k) {
        std::int64_t a = m[k], b = s[k];
        m[k] = static_cast<std::int32_t>(std::clamp<std::int64_t>(a + b, -kWmaCoefLimit, kWmaCoefLimit));
        s[k] = static_cast<std::int32_t>(std::clamp<std::int64_t>(a - b, -kWmaCoefLimit, kWmaCoefLimit));
    }
    c.ch[0].coded = c.ch[1].coded = true;
}

}  // namespace

// Resumes at the state that last failed. Once at 6 a call returns without reading anything, so a
// new block has to begin with headerState at 0.
HRESULT wma_decode_block_header(WmaDecoder* d) {
    WmaCore& c = *d->core;
    while (d->headerState != 6) {
        HRESULT hr = S_OK;
        switch (d->headerState) {
        case 0:
            hr = BlockSizes(d);
            break;
        case 1:
            hr = Gain(d);
            break;
        case 2:
            hr = wma_decode_noise_bands(d, 2);
            if (SUCCEEDED(hr)) d->headerState = 3;
            break;
        case 3:
            hr = wma_decode_noise_bands(d, 3);
            if (SUCCEEDED(hr)) d->headerState = 4;
            break;
        case 4:
            hr = ExponentsSent(d);
            break;
        case 5:
            hr = c.vlcExponents ? wma_decode_exponents_vlc(d) : wma_decode_lsp(d);
            if (SUCCEEDED(hr)) d->headerState = 6;
            break;
        default:
            return E_FAIL;
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Decodes one block. frameStep records which of the two parsing steps are done, so a call repeated
// after a failure does not parse the header again.
HRESULT wma_decode_frame(WmaDecoder* d) {
    WmaCore& c = *d->core;
    HRESULT hr;
    if (d->frameStep == 0) {
        hr = wma_decode_block_header(d);
        if (FAILED(hr)) return hr;
        d->frameStep = 1;
        // These are reset once, on leaving the header, so a repeated run-level step keeps its
        // place.
        d->channelIndex = 0;
        c.runLevelIndex = 0;
    }
    if (d->frameStep == 1) {
        hr = wma_runlevel_stereo(d);
        if (FAILED(hr)) return hr;
        d->frameStep = 2;
    }
    c.step = wma_gain_to_step(c.gain);
    // The factor 16384 is 2^14, the coefficient scale that kTransformGain expects.
    c.coefScale = wma_ff_multiply(c.step, wma_ff_from_double(wma_transform_scale(&c, c.blockLength) * 16384));
    bool any = false;
    for (int i = 0; i < c.channels; ++i) {
        WmaChannel& ch = c.ch[i];
        if (ch.coded) {
            hr = d->reconstruct(d, i);
            if (FAILED(hr)) return hr;
            any = true;
        } else {
            // The zeros matter even for a silent channel, because MidSide reads both channels and
            // would otherwise mix in an earlier block's values.
            std::fill(ch.coefs, ch.coefs + c.blockLength, 0);
        }
    }
    // This has to come before the transform loop, which works in place on the same arrays and
    // tests the coded flags that MidSide sets.
    if (c.channels == 2 && c.midSide && any) MidSide(c);
    for (int i = 0; i < c.channels; ++i)
        if (c.ch[i].coded) wma_imdct(&c, c.ch[i].coefs, c.blockLength, kTransformGain, nullptr);
    return S_OK;
}
