// From a block's transform output to PCM: the sine window over each overlap,
// overlap-add with the tail the previous block left, saturation, the ready
// count of each block with the discard after set-up or a lost packet, and
// the hand-out in pieces of any size.
//
// Every shift rounds to nearest. Positions count the block's 2L output samples; the transform output x
// holds them as x[3L/2 - 1 - n] for n in [L/2, 3L/2), the rest by symmetry:
// y[n] = -x[L/2 + n] below L/2 and y[n] = x[n - 3L/2] from 3L/2.
#include <algorithm>
#include <cstring>

#include "asf/wma/wma_core.h"
#include "asf/wma/wma_decoder.h"

namespace {

std::int16_t Saturate16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// A tail sample has 17 bits: the low 16 in tail and the sign in a bit array, highest bit first.
// For example -3 is kept as 65533 with its bit set, and 65533 - 65536 gives -3 back.
std::int32_t ReadTail(const WmaChannel& ch, int t) {
    std::int32_t low = ch.tail[t];
    bool negative = (ch.tailSigns[t / 16] >> (15 - t % 16)) & 1;
    return negative ? low - 65536 : low;
}

// The value must lie in -65536..65535. The sign bit is also cleared for values from 0 up, since
// the words still hold the signs of an earlier tail.
void WriteTail(WmaChannel& ch, int t, std::int32_t v) {
    ch.tail[t] = static_cast<std::uint16_t>(v & 0xFFFF);
    std::uint16_t bit = static_cast<std::uint16_t>(0x8000 >> (t % 16));
    if (v < 0)
        ch.tailSigns[t / 16] |= bit;
    else
        ch.tailSigns[t / 16] &= static_cast<std::uint16_t>(~bit);
}

}  // namespace

void wma_store_tail(WmaCore* core, int channel) {
    WmaChannel& ch = core->ch[channel];
    if (!core->haveBlock) {
        ch.pending = kWmaNothingPending;
        return;
    }
    const int length = core->blockLength;
    const std::int32_t* x = ch.coefs;
    WmaRotation window = wma_window_seed(core->rightEnd - core->rightStart);
    for (int n = core->rightStart; n < core->rightEnd; ++n) {
        // The two index forms mirror about 3L/2: with L = 8, positions 8 to 11 read x[3] down to
        // x[0], and 12 onwards read x[0] upwards.
        int j = n < 3 * length / 2 ? 3 * length / 2 - 1 - n : n - 3 * length / 2;
        // The shift removes the window's 30 fraction bits and the 5 that coefficients carry below
        // a PCM unit, so tails are kept in whole PCM units.
        std::int64_t v = (static_cast<std::int64_t>(x[j]) * window.c30() + (std::int64_t{1} << 34)) >> 35;
        WriteTail(ch, n - core->rightStart, static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -65536, 65535)));
        window.advance();
    }
    ch.pending = static_cast<std::uint16_t>(core->rightEnd);
}

void wma_output_channel(WmaCore* core, int channel, std::uint8_t* destination, std::uint32_t count, int stride) {
    WmaChannel& ch = core->ch[channel];
    if (ch.pending == kWmaNothingPending) return;
    const int length = core->blockLength;
    const std::int32_t* x = ch.coefs;
    int n = ch.pending;
    int end = std::min<int>(n + static_cast<int>(count), core->rightStart);
    for (; n < end; ++n, destination += stride) {
        std::int64_t v;
        if (n < core->leftEnd) {
            // Multiplying by 32 brings the tail back to the coefficients' scale, so the sum is
            // rounded to PCM once, at the end.
            std::int64_t overlap = static_cast<std::int64_t>(ReadTail(ch, n - core->leftStart)) * 32;
            std::int64_t w = ch.window.s30();
            std::int64_t product = n < length / 2 ? -w * x[length / 2 + n] : w * x[3 * length / 2 - 1 - n];
            v = (overlap + ((product + (1 << 29)) >> 30) + 16) >> 5;
            // The window moves only with the samples written, so hand-outs of any size continue at
            // the right angle.
            ch.window.advance();
        } else {
            v = (static_cast<std::int64_t>(x[3 * length / 2 - 1 - n]) + 16) >> 5;
        }
        std::int16_t sample = Saturate16(v);
        // The destination is a byte pointer with no promised alignment, hence the copy.
        std::memcpy(destination, &sample, sizeof sample);
    }
    ch.pending = static_cast<std::uint16_t>(n);
}

void wma_output_channels(WmaCore* core, std::uint8_t* destination, std::uint32_t count) {
    for (int c = 0; c < core->channels; ++c)
        wma_output_channel(core, c, destination + 2 * c, count, 2 * core->channels);
}

// Fixes which samples of the new block may be taken, from leftStart up to rightStart; the part
// beyond is kept for the next block's overlap.
void wma_block_done(WmaCore* core, std::uint16_t* ready) {
    WmaCore& c = *core;
    int count = c.rightStart - c.leftStart;
    int overlap = c.leftEnd - c.leftStart;
    if (c.firstBlock) {
        bool silent = true;
        // The first block counts as silent only if each channel is coded yet has no nonzero level.
        // Two whole frames are then dropped instead of just the overlap.
        for (int i = 0; i < c.channels; ++i) silent = silent && c.ch[i].coded && !c.ch[i].anyLevel;
        c.discard = silent ? 2 * c.frameLength : overlap;
        c.firstBlock = false;
        c.discardNext = false;
    } else if (c.discardNext) {
        c.discard = overlap;
        c.discardNext = false;
    }
    // A discard longer than the block carries over: with 4096 to drop and 2048 samples here, none
    // are ready and 2048 remain for later blocks.
    int skip = static_cast<int>(std::min<std::uint32_t>(c.discard, count));
    c.discard -= skip;
    count -= skip;
    for (int i = 0; i < c.channels; ++i) {
        WmaChannel& ch = c.ch[i];
        ch.pending = static_cast<std::uint16_t>(c.leftStart + skip);
        ch.window = wma_window_seed(overlap);
        // The window has to be turned past the skipped samples, or the first one handed out would
        // get the weight of position leftStart.
        for (int s = 0; s < std::min(skip, overlap); ++s) ch.window.advance();
    }
    c.haveBlock = true;
    c.ready = static_cast<std::uint16_t>(count);
    if (ready) *ready = c.ready;
}

HRESULT wma_output_pcm_core(WmaCore* core, std::uint16_t* count, std::uint8_t* buffer, std::uint32_t bufferBytes) {
    // All counts are samples per channel, so the byte size is divided by two bytes and by the
    // channels.
    std::uint32_t n = std::min<std::uint32_t>({*count, core->ready, bufferBytes / 2 / core->channels, kWmaMaxOut});
    wma_output_channels(core, buffer, n);
    core->ready = static_cast<std::uint16_t>(core->ready - n);
    if (core->state == 3) core->state = 1;
    *count = static_cast<std::uint16_t>(n);
    return S_OK;
}

void wma_clear_overlap(WmaCore* core) {
    std::fill(core->overlap.begin(), core->overlap.end(), 0);
    for (int i = 0; i < core->channels; ++i) core->ch[i].pending = kWmaNothingPending;
    core->ready = 0;
}
