// From the bits of a block to each coded channel's spectrum: exponents (VLC
// or line spectral pairs), noise substitution syntax, run-level levels, and
// the dequantisation with or without substituted noise. Each bitstream step
// keeps its channel and band index in the front end, so a shortage of input
// resumes exactly where it stopped.
#include <algorithm>
#include <cmath>

#include "asf/wma/wma_decoder.h"
#include "asf/wma/wma_front.h"

namespace {

constexpr std::int32_t kEnvelopeOne = 0x200000;  // Q21
constexpr std::uint32_t kNoiseFactorVlc = 687194767;    // 0.16 x 2^32
constexpr std::uint32_t kNoiseFactorLsp = 1374389535;   // 0.32 x 2^32
constexpr int kNoiseDiffMin = -71;
constexpr int kNoiseDiffMax = 62;

// Adds two values of any scale. Both mantissas are doubled for one extra bit of precision, which
// shift + 1 takes back. For 1.0 (shift 30) plus 0.25 (shift 32), both with mantissa 2^30, the sum
// is 2^31 + 2^29 at shift 31, or 1.25.
WmaFixedFloat Add(WmaFixedFloat a, WmaFixedFloat b) {
    // Zero has shift 0, so without these exits it would pass for the larger operand and push the
    // other one out of range.
    if (a.mantissa == 0) return b;
    if (b.mantissa == 0) return a;
    if (a.shift > b.shift) std::swap(a, b);  // a the larger
    std::int64_t diff = static_cast<std::int64_t>(b.shift) - a.shift;
    std::int64_t sum = static_cast<std::int64_t>(a.mantissa) * 2 + (diff >= 32 ? 0 : (static_cast<std::int64_t>(b.mantissa) * 2 >> diff));
    return wma_ff_normalise(sum, a.shift + 1);
}

// Band of `q` in the table (the last one for a position past the end).
int BandOf(const WmaBandTable& t, int q, int from) {
    // The edges are exclusive upper ends: with edges 4, 8, 16, position 8 falls in band 2. The
    // search only moves forward, so callers that pass the last band back must ask for rising
    // positions.
    int b = std::max(from, 0);
    while (b < t.count - 1 && q >= t.edges[b]) ++b;
    return b;
}

// E(k), the spectral envelope against its peak, for every coefficient of
// the block: from the exponents (VLC, differences clamped to [lowest, 62])
// or the line-spectral envelope (resampled to the block first).
HRESULT RelativeEnvelope(WmaCore& core, WmaChannel& ch, int lowest) {
    const int length = core.blockLength;
    if (ch.exponentSize < 1 || length < 1) return WMA_E_INVALID_DATA;
    if (!core.vlcExponents) {
        // The envelope is resampled in place and its size updated, so a later block of the same
        // length that reuses it doesn't resample it again.
        if (ch.exponentSize != length) {
            wma_resample_envelope(ch.exponents.data(), ch.exponentSize, length);
            ch.exponentSize = length;
        }
        for (int k = 0; k < length; ++k) core.relative[k] = wma_ff_normalise(ch.exponents[k], 21);
        return S_OK;
    }
    int index = wma_size_index(&core, ch.exponentSize);
    if (index < 0) return WMA_E_INVALID_DATA;
    const WmaBandTable& bands = core.bands[index];
    int band = 0;
    for (int k = 0; k < length; ++k) {
        // Exponents may stem from a block of another size, so k is mapped to the position it would
        // have there: with 2048 then and 512 now, k = 100 looks up position 400.
        int q = static_cast<int>(static_cast<std::int64_t>(k) * ch.exponentSize / length);
        band = BandOf(bands, q, band);
        // The difference to the peak counts in sixteenths of a power of ten, so a band 16 below
        // the maximum gets E = 0.1.
        std::int32_t d = std::clamp(ch.exponents[band] - ch.exponentMax, lowest, kNoiseDiffMax);
        core.relative[k] = wma_exp16(d);
    }
    return S_OK;
}

// round(level x coefScale x E(k)) with the level (and noise) in Q15.
std::int32_t Coef(const WmaCore& core, std::int64_t levelQ15, int k) {
    return wma_ff_apply(levelQ15, 15, wma_ff_multiply(core.coefScale, core.relative[k]));
}

// level x step x E(k) over the coded range, zero elsewhere.
HRESULT Dequantise(WmaCore& core, WmaChannel& ch) {
    // Without noise the difference is limited only by the range of the power table.
    HRESULT hr = RelativeEnvelope(core, ch, kWmaExp16Min);
    if (FAILED(hr)) return hr;
    std::int32_t* x = ch.coefs;
    std::fill(x, x + core.blockLength, 0);
    for (int k = core.firstCoded; k < core.highCoded; ++k) {
        // Levels are stored from index 0, so the first one belongs to coefficient firstCoded.
        // Multiplying by 32768 puts a level in the Q15 form Coef expects.
        std::int32_t level = ch.levels[k - core.firstCoded];
        if (level != 0) x[k] = Coef(core, static_cast<std::int64_t>(level) * 32768, k);
    }
    return S_OK;
}

// Whether coefficient k (in the noise range) lies in a noise band.
bool InNoiseBand(const WmaChannel& ch, const WmaBandTable& bands, int k, int* band) {
    *band = BandOf(bands, k, *band);
    return ch.noiseFlags[*band] != 0;
}

// The reconstruction with substituted noise (both exponent modes).
HRESULT ReconstructWithNoise(WmaDecoder* d, int c, std::uint32_t factor) {
    WmaCore& core = *d->core;
    WmaChannel& ch = core.ch[c];
    HRESULT hr = RelativeEnvelope(core, ch, kNoiseDiffMin);
    if (FAILED(hr)) return hr;
    const int length = core.blockLength;
    const WmaBandTable& bands = core.bands[core.sizeIndex];
    std::int32_t* x = ch.coefs;
    auto dither = [&] {
        std::int64_t n = wma_noise_next(&core.noiseGen);
        // The Q31 noise times a factor scaled by 2^32 has 63 fraction bits, and dropping 48 leaves
        // 15. With the 0.16 factor, noise of 0.5 (2^30) becomes 2621, about 0.08 of a level.
        return (n * factor) >> 48;  // Q31 noise x factor, in Q15 level units
    };
    // Per noise band: 10^(power / 20) x coefScale / rms(E) over the band.
    WmaFixedFloat bandFactor[kWmaMaxBands] = {};
    for (int b = 0; b < bands.count; ++b) {
        if (!ch.noiseFlags[b]) continue;
        // The band is cut to the part that can hold noise, so the mean below covers just the
        // coefficients that will use it.
        int from = std::max(bands.start(b), core.noiseStart), to = std::min<int>(bands.edges[b], core.highCoded);
        double energy = 0;
        for (int k = from; k < to; ++k) {
            double e = wma_ff_to_double(core.relative[k]);
            energy += e * e;
        }
        // An empty or zero-energy band keeps a factor of zero, which also avoids dividing by zero.
        if (to <= from || energy <= 0) continue;
        double power = std::pow(10.0, std::clamp(ch.noisePower[b], -200, 400) / 20.0);
        // Dividing by the root mean square makes the band's loudness depend on the sent power and
        // not on the envelope's height. A power of 20 gives 10, and with an rms of 0.5 the factor
        // is 20 times coefScale.
        bandFactor[b] =
            wma_ff_multiply(core.coefScale, wma_ff_from_double(power / std::sqrt(energy / (to - from))));
    }
    // Levels are counted apart from k because coefficients in noise bands have none in the buffer.
    std::uint32_t level = 0;
    int band = 0;
    // Each coefficient draws exactly one noise value, whichever branch it takes. The generator is
    // shared by the channels, so adding or dropping a draw changes all the noise that follows.
    for (int k = 0; k < length; ++k) {
        if (k < core.firstCoded) {
            // Below the coded range, and likewise above it, the dither takes the envelope of the
            // nearest coded coefficient.
            x[k] = wma_ff_apply(dither(), 15, wma_ff_multiply(core.coefScale, core.relative[core.firstCoded]));
        } else if (k >= core.highCoded) {
            x[k] = wma_ff_apply(dither(), 15, wma_ff_multiply(core.coefScale, core.relative[core.highCoded - 1]));
        } else if (k >= core.noiseStart && InNoiseBand(ch, bands, k, &band)) {
            std::int64_t n = wma_noise_next(&core.noiseGen);
            // Here the noise stands in for the level itself, so it enters at its full Q31 scale,
            // and the band factor already contains coefScale.
            x[k] = wma_ff_apply(n, 31, wma_ff_multiply(bandFactor[band], core.relative[k]));
        } else {
            // A coded coefficient gets dither on top of its level, so a level of zero still leaves
            // a little noise.
            std::int64_t l = level < ch.codedCount ? ch.levels[level++] : 0;
            x[k] = Coef(core, l * 32768 + dither(), k);
        }
    }
    return S_OK;
}

}  // namespace

// The band at the channel's maximum gets the step itself and the others less; this holds for VLC
// exponents, not for a line-spectral envelope in the same buffer.
WmaFixedFloat wma_band_scale(const WmaCore* /*core*/, const WmaChannel& channel, WmaFixedFloat step, int band) {
    return wma_ff_multiply(step, wma_exp16(channel.exponents[band] - channel.exponentMax));
}

// Reads the exponents of each channel that sends new ones; a channel that doesn't keeps its old
// values and their exponentSize. Channel and band indices live in the decoder, so a failed read
// returns and the next call repeats only that read.
HRESULT wma_decode_exponents_vlc(WmaDecoder* d) {
    WmaCore& core = *d->core;
    const WmaBandTable& bands = core.bands[core.sizeIndex];
    for (; d->channelIndex < core.channels; ++d->channelIndex, d->bandIndex = 0) {
        WmaChannel& ch = core.ch[d->channelIndex];
        if (!ch.exponentsSent) continue;
        std::int32_t* e = ch.exponents.data();
        if (!ch.coded) {
            // Equal exponents and maximum give a flat envelope of 1 should a later block reuse
            // them.
            std::fill(e, e + kWmaMaxBands, 0);
            ch.exponentMax = 0;
            ch.exponentSize = core.blockLength;
            continue;
        }
        if (d->bandIndex == 0 && core.version == 1) {
            std::uint32_t v = 0;
            HRESULT hr = wma_read(&d->reader, 5, &v);
            if (FAILED(hr)) return hr;
            e[0] = static_cast<std::int32_t>(v) + 10;
            // The index moves on only after the read has succeeded, so a shortage can't make the
            // 5-bit start value be read twice. That value gives 10 to 41.
            d->bandIndex = 1;
        }
        for (; d->bandIndex < bands.count; ++d->bandIndex) {
            std::uint32_t code = 0;
            HRESULT hr = wma_vlc_read(core.tables->exponentCodes, &d->reader, &code);
            if (FAILED(hr)) return hr;
            // Exponents are sent as differences offset by 60, the first one against 36: a code of
            // 62 there gives 38, and a following 57 gives 35.
            std::int32_t previous = d->bandIndex == 0 ? 36 : e[d->bandIndex - 1];
            e[d->bandIndex] = previous + static_cast<std::int32_t>(code) - 60;
        }
        ch.exponentMax = *std::max_element(e, e + bands.count);
        ch.exponentSize = core.blockLength;
    }
    // The later bitstream steps use the same two indices and expect them to start at zero.
    d->channelIndex = 0;
    d->bandIndex = 0;
    return S_OK;
}

HRESULT wma_decode_lsp(WmaDecoder* d) {
    WmaCore& core = *d->core;
    for (; d->channelIndex < core.channels; ++d->channelIndex) {
        WmaChannel& ch = core.ch[d->channelIndex];
        if (!ch.exponentsSent) continue;
        std::int32_t* envelope = ch.exponents.data();
        if (!ch.coded) {
            std::fill(envelope, envelope + core.blockLength, kEnvelopeOne);
            ch.exponentMax = kEnvelopeOne;
            ch.exponentSize = core.blockLength;
            continue;
        }
        // The bits for the channel's whole set of indices are gathered first, so the reads below
        // need no check and a shortage repeats the channel with nothing consumed.
        HRESULT hr = wma_fill(&d->reader, 37);
        if (FAILED(hr)) return hr;
        float lsp[kWmaLspCount];
        for (int i = 0; i < kWmaLspCount; ++i) {
            std::uint32_t index = 0;
            wma_read(&d->reader, static_cast<std::uint32_t>(kWmaLspBits[i]), &index);
            lsp[i] = core.tables->lspCodebooks[i][index];
        }
        // The envelope covers either this block or the whole frame; in the second case
        // RelativeEnvelope resamples it to the block's length.
        int length = (core.options & kWmaOptLspOverBlock) ? core.blockLength : core.frameLength;
        wma_lsp_envelope(lsp, length, envelope);
        ch.exponentMax = *std::max_element(envelope, envelope + length);
        ch.exponentSize = length;
    }
    d->channelIndex = 0;
    return S_OK;
}

void wma_lsp_envelope(const float* lsp, int length, std::int32_t* envelope) {
    // A(e^iw) = 2^5 e^(-i 11w/2) (cos(w/2) P(w) + i sin(w/2) Q(w)) for the
    // monic order-10 predictor, P and Q the products of (cos w - lsp) over
    // the even- and odd-numbered pairs; the envelope is |A|^(-1/2).
    std::int32_t pairs[kWmaLspCount];
    for (int i = 0; i < kWmaLspCount; ++i) pairs[i] = wma_fixed(std::clamp(lsp[i], -1.0f, 1.0f), 29);
    double step = 3.14159265358979323846 / length;
    WmaRotation w = WmaRotation::make(step / 2, step);      // w = pi (k + 1/2) / length
    WmaRotation h = WmaRotation::make(step / 4, step / 2);  // w / 2
    for (int k = 0; k < length; ++k) {
        // The running products start with the cos(w/2) and sin(w/2) terms. They are kept as
        // mantissa and shift because ten factors near zero would vanish in fixed point.
        WmaFixedFloat p = wma_ff_normalise(h.c30(), 30), q = wma_ff_normalise(h.s30(), 30);
        std::int32_t cw = w.c30() >> 1;  // Q29
        for (int i = 0; i < kWmaLspCount; ++i) {
            WmaFixedFloat f = wma_ff_normalise(static_cast<std::int64_t>(cw) - pairs[i], 29);
            if (i % 2 == 0)
                p = wma_ff_multiply(p, f);
            else
                q = wma_ff_multiply(q, f);
        }
        WmaFixedFloat magnitude = Add(wma_ff_multiply(p, p), wma_ff_multiply(q, q));
        // Lowering the shift by 10 multiplies by 2^10, the square of the 2^5 in the formula, so
        // magnitude is |A| squared and its power -1/4 is |A|^(-1/2). For |A| = 4 that is 0.5,
        // written as 1048576 in Q21.
        magnitude.shift -= 10;  // x 2^10
        envelope[k] = wma_ff_apply(std::int64_t{1} << 21, 0, wma_inverse_quarter_power(magnitude));
        w.advance();
        h.advance();
    }
}

// Changes the length in place by a whole ratio, so one length must be a multiple of the other.
void wma_resample_envelope(std::int32_t* envelope, int from, int to) {
    if (from <= 0 || to <= 0 || from == to) return;
    if (to > from) {
        int repeat = to / from;
        // Widening runs from the end because each source lies at or before its target; going
        // forward would overwrite values still needed.
        for (int i = to - 1; i >= 0; --i) envelope[i] = envelope[i / repeat];
    } else {
        int every = from / to;
        // Narrowing can go forward, as sources are never before their targets: from 2048 to 512 it
        // keeps every fourth value.
        for (int i = 0; i < to; ++i) envelope[i] = envelope[i * every];
    }
}

// State 2 reads which bands are noise and derives the number of levels to expect; any other state
// reads the powers of those bands. The flags must therefore be complete first.
HRESULT wma_decode_noise_bands(WmaDecoder* d, int state) {
    WmaCore& core = *d->core;
    const WmaBandTable& bands = core.bands[core.sizeIndex];
    if (state == 2) {
        for (; d->channelIndex < core.channels; ++d->channelIndex) {
            WmaChannel& ch = core.ch[d->channelIndex];
            if (!ch.coded) {
                std::fill(std::begin(ch.noiseFlags), std::end(ch.noiseFlags), 0);
                ch.noiseBandCount = 0;
                ch.codedCount = 0;
                continue;
            }
            // Room for the largest possible number of flags is ensured before any is read, so the
            // single-bit reads can't run short and a shortage repeats the channel from its first
            // flag.
            HRESULT hr = wma_fill(&d->reader, static_cast<std::uint32_t>(std::max(bands.count - core.noiseFirst, 0)));
            if (FAILED(hr)) return hr;
            std::fill(std::begin(ch.noiseFlags), std::end(ch.noiseFlags), 0);
            ch.noiseBandCount = 0;
            for (int b = core.noiseFirst; b < bands.count; ++b) {
                // A band with no part below highCoded has no flag in the stream, and neither do
                // those after it.
                if (std::max(bands.start(b), core.noiseStart) >= core.highCoded) break;
                std::uint32_t bit = 0;
                wma_read(&d->reader, 1, &bit);
                if (bit) {
                    ch.noiseFlags[b] = 1;
                    ++ch.noiseBandCount;
                }
            }
            // Every position of the coded range outside a noise band carries a level.
            std::uint32_t count = static_cast<std::uint32_t>(core.noiseStart - core.firstCoded);
            for (int b = 0; b < bands.count; ++b) {
                int from = std::max(bands.start(b), core.noiseStart), to = std::min<int>(bands.edges[b], core.highCoded);
                if (to > from && !ch.noiseFlags[b]) count += static_cast<std::uint32_t>(to - from);
            }
            ch.codedCount = count;
        }
        d->channelIndex = 0;
        return S_OK;
    }
    for (; d->channelIndex < core.channels; ++d->channelIndex, d->bandIndex = 0) {
        WmaChannel& ch = core.ch[d->channelIndex];
        if (!ch.coded || ch.noiseBandCount == 0) continue;
        for (; d->bandIndex < bands.count; ++d->bandIndex) {
            int b = d->bandIndex;
            if (!ch.noiseFlags[b]) continue;
            int previous = -1;
            // The previous noise band is searched for each time, not carried in a variable,
            // because a call may resume in the middle of a channel.
            for (int p = b - 1; p >= 0 && previous < 0; --p)
                if (ch.noiseFlags[p]) previous = p;
            std::uint32_t v = 0;
            if (previous < 0) {
                HRESULT hr = wma_read(&d->reader, 7, &v);
                if (FAILED(hr)) return hr;
                // The first noise band carries an absolute power of -19 to 108, the others a
                // difference offset by 18: 30 gives 11, and a code of 20 then gives 13.
                ch.noisePower[b] = static_cast<std::int32_t>(v) - 19;
            } else {
                HRESULT hr = wma_vlc_read(core.tables->noisePowerCodes, &d->reader, &v);
                if (FAILED(hr)) return hr;
                ch.noisePower[b] = ch.noisePower[previous] + static_cast<std::int32_t>(v) - 18;
            }
        }
    }
    d->channelIndex = 0;
    d->bandIndex = 0;
    return S_OK;
}

HRESULT wma_runlevel_channel(WmaDecoder* d, int c) {
    WmaCore& core = *d->core;
    WmaChannel& ch = core.ch[c];
    const WmaRunLevelTable& table = *ch.runLevel;
    const std::uint32_t count = ch.codedCount;
    const std::uint32_t runBits = static_cast<std::uint32_t>(core.log2Frame);
    while (core.runLevelIndex < count) {
        std::uint32_t length = 0, value = 0;
        // This only looks at the code. It is consumed below once all the bits that belong to it
        // are there too, so after a shortage the same code is decoded again from its start.
        HRESULT hr = wma_vlc_decode(table.codes, &d->reader, &length, &value, nullptr);
        if (FAILED(hr)) return hr;
        std::uint32_t run, level, positive;
        if (value == 0) {
            // From the top, the escape field holds the level, the run and a sign bit that is 1 for
            // positive. With 11 run bits, 20487 is level 5, run 3, positive.
            std::uint32_t escape = runBits + static_cast<std::uint32_t>(core.escapeWidth) + 1;
            hr = wma_fill(&d->reader, length + escape);
            if (FAILED(hr)) return hr;
            wma_skip_cached(&d->reader, length);
            std::uint32_t field = 0;
            wma_read(&d->reader, escape, &field);
            positive = field & 1;
            run = (field >> 1) & ((1u << runBits) - 1);
            level = field >> (1 + runBits);
        } else if (value == 1) {
            hr = wma_fill(&d->reader, length);
            if (FAILED(hr)) return hr;
            wma_skip_cached(&d->reader, length);
            // Value 1 ends the channel: the run leads to the last position, where a zero is
            // written, and the loop stops.
            run = count - core.runLevelIndex - 1;
            level = 0;
            positive = 1;
        } else {
            // Values 0 and 1 are taken by the escape and the end, so the run and level tables
            // start at 2.
            if (value - 2 >= table.symbols) return WMA_E_INVALID_DATA;
            hr = wma_fill(&d->reader, length + 1);
            if (FAILED(hr)) return hr;
            wma_skip_cached(&d->reader, length);
            wma_read(&d->reader, 1, &positive);
            run = table.runs[value - 2];
            level = table.levels[value - 2];
        }
        // The sum is formed in 64 bits so that a long run can't wrap round and pass the range
        // check.
        std::uint64_t at = static_cast<std::uint64_t>(core.runLevelIndex) + run;
        if (at >= count) return WMA_E_INVALID_DATA;
        std::int32_t signedLevel = static_cast<std::int32_t>(std::min<std::uint32_t>(level, 32767));
        // Positions skipped by a run aren't written, so the buffer must hold zeros before a
        // channel's first code.
        ch.levels[at] = static_cast<std::int16_t>(positive ? signedLevel : -signedLevel);
        // Only the first frame matters here, as wma_block_done uses the flag to choose the discard
        // after set-up.
        if (level != 0 && core.frameCounter == 1) ch.anyLevel = true;
        core.runLevelIndex = static_cast<std::uint32_t>(at + 1);
    }
    return S_OK;
}

HRESULT wma_runlevel_stereo(WmaDecoder* d) {
    WmaCore& core = *d->core;
    for (; d->channelIndex < core.channels; ++d->channelIndex) {
        if (!core.ch[d->channelIndex].coded) continue;
        HRESULT hr = wma_runlevel_channel(d, d->channelIndex);
        if (FAILED(hr)) return hr;
        if (core.version == 1) {
            // Version 1 starts each channel's levels on a byte boundary. If the skip runs short,
            // the level index still equals the count, so the next call reads no level and comes
            // straight back here.
            hr = wma_skip_bits(&d->reader, wma_bits_to_byte_boundary(&d->reader));
            if (FAILED(hr)) return hr;
        }
        core.runLevelIndex = 0;
    }
    d->channelIndex = 0;
    return S_OK;
}

HRESULT wma_decode_coefs_vlc(WmaDecoder* d, int c) { return Dequantise(*d->core, d->core->ch[c]); }

HRESULT wma_reconstruct_vlc_noise(WmaDecoder* d, int c) { return ReconstructWithNoise(d, c, kNoiseFactorVlc); }

// Both line-spectral cases meet here because wma_init installs one function for this mode; its
// dither is twice as strong as with VLC exponents.
HRESULT wma_reconstruct_lsp(WmaDecoder* d, int c) {
    if (d->core->noise) return ReconstructWithNoise(d, c, kNoiseFactorLsp);
    return Dequantise(*d->core, d->core->ch[c]);
}
