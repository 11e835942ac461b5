/*
 * Turns block descriptions into test bit streams and, apart from that, computes the PCM the same
 * blocks stand for. WriteFrame puts one frame into a StreamWriter; ReservoirStream calls it frame
 * after frame on one writer and cuts the bits into packets, while PlainStream gives each frame its
 * own writer and packet. ReferencePcm never reads the bits: it takes the frame list through
 * coefficients, Imdct and OverlapAdd. Both paths fill in sizes of 0, short exponent lists and
 * missing levels themselves, and must do so alike.
 */
#include "asf/wma/support/wma_frames.h"

#include <algorithm>
#include <cmath>

#include "asf/wma/support/wma_reference.h"

namespace wmatest {

namespace {

// Halvings from the frame length down to `size`, which also index the tables per size: 2048 and
// 512 give 2. A size of 0 matches only once every bit is shifted out, so callers replace it by the
// frame length first.
int SizeIndex(const WmaCore& core, int size) {
    int i = 0;
    while ((core.frameLength >> i) != size) ++i;
    return i;
}

int Field(const WmaCore& core, int size) { return SizeIndex(core, size); }

// One run of blocks over all frames, because overlaps and kept exponents cross frame borders.
// ReferencePcm divides by the sizes, so none may stay 0.
std::vector<BlockSpec> Flatten(const WmaCore& core, const std::vector<FrameSpec>& frames) {
    std::vector<BlockSpec> blocks;
    for (const FrameSpec& f : frames)
        for (BlockSpec b : f) {
            if (b.size == 0) b.size = core.frameLength;
            blocks.push_back(b);
        }
    return blocks;
}

}  // namespace

namespace {

struct NoiseGeometry {
    int start = 0, first = 0, high = 0, firstCoded = 0;
};

NoiseGeometry Noise(const WmaCore& core, int size) {
    NoiseGeometry g;
    g.firstCoded = core.firstCodedFull * size / core.frameLength;
    g.high = core.highCodedFull * size / core.frameLength;
    // `size` coefficients span half the sample rate, hence the factor 2: 4000 Hz at a rate of
    // 16000 is coefficient 256 of 512. The clamp needs firstCoded <= high.
    g.start = std::clamp(static_cast<int>(std::lround(2.0 * size * core.noiseStartHz / core.rate)), g.firstCoded, g.high);
    g.first = core.noiseFirstBand[SizeIndex(core, size)];
    return g;
}

// With `first` = 5 the noise bands are 6, 8, 10 and so on; band 5 and the ones between stay coded.
bool NoiseBand(const NoiseGeometry& g, int band) { return band >= g.first && (band - g.first) % 2 == 1; }

}  // namespace

int CodedCount(const WmaCore& core, int size, bool noise) {
    int all = (core.highCodedFull - core.firstCodedFull) * size / core.frameLength;
    if (!noise || !core.noise) return all;
    NoiseGeometry g = Noise(core, size);
    const WmaBandTable& bands = core.bands[SizeIndex(core, size)];
    int count = g.start - g.firstCoded;
    for (int b = 0; b < bands.count; ++b) {
        // A band across the noise start counts with its upper part only: 90 to 120 with a start of
        // 100 adds 20. The part below is already in `count`.
        int from = std::max(bands.start(b), g.start), to = std::min<int>(bands.edges[b], g.high);
        if (to > from && !NoiseBand(g, b)) count += to - from;
    }
    return count;
}

int BandCount(const WmaCore& core, int size) { return core.bands[SizeIndex(core, size)].count; }

// The block sizes must add up to the frame length, since `end` finds the last block by it.
// previousSize and nextSize must be real sizes: 0 stands for the frame length only inside `frame`.
void WriteFrame(StreamWriter& w, const WmaCore& core, const FrameSpec& frame, bool newFrame, int previousSize,
                int nextSize) {
    const int n = core.frameLength;
    int end = 0;
    for (std::size_t j = 0; j < frame.size(); ++j) {
        const BlockSpec& b = frame[j];
        const int size = b.size ? b.size : n;
        end += size;
        // Ends up as 1 only for a frame of one block. Two blocks of 1024 in 2048 give 2 and 2, the
        // first through the increment below.
        int known = static_cast<int>(j) + 1;
        if (core.variableBlocks) {
            if (newFrame && j == 0) {
                w.put(static_cast<std::uint64_t>(Field(core, previousSize)), core.sizeFieldBits);
                w.put(static_cast<std::uint64_t>(Field(core, size)), core.sizeFieldBits);
            }
            int after = j + 1 < frame.size() ? (frame[j + 1].size ? frame[j + 1].size : n) : nextSize;
            w.put(static_cast<std::uint64_t>(Field(core, after)), core.sizeFieldBits);
            if (end != n) ++known;
        }
        if (core.channels == 2) w.put(b.midSide ? 1 : 0, 1);
        bool any = false;
        for (int c = 0; c < core.channels; ++c) {
            w.put(b.coded[c] ? 1 : 0, 1);
            any = any || b.coded[c];
        }
        // With no channel coded the block ends at its flags, even if exponentsSent is set.
        if (!any) continue;
        w.gain(b.gain);
        if (core.noise) {
            NoiseGeometry g = Noise(core, size);
            const WmaBandTable& bands = core.bands[SizeIndex(core, size)];
            // The flags of all channels come before the first power, hence two loops over the
            // channels.
            for (int c = 0; c < core.channels; ++c) {
                if (!b.coded[c]) continue;
                for (int band = g.first; band < bands.count && std::max(bands.start(band), g.start) < g.high; ++band)
                    w.put(b.noise && NoiseBand(g, band) ? 1 : 0, 1);
            }
            for (int c = 0; c < core.channels; ++c) {
                if (!b.coded[c] || !b.noise) continue;
                int seen = 0;
                for (int band = g.first; band < bands.count && std::max(bands.start(band), g.start) < g.high; ++band) {
                    if (!NoiseBand(g, band)) continue;
                    // The first power goes out plainly as 45. `seen` is already raised when a code
                    // is picked, so the second noise band takes 18 + 2 - 1 = 19, the third 17, the
                    // fourth 18, and so on in turn.
                    if (seen++ == 0)
                        w.put(26 + 19, 7);
                    else
                        w.code(w.tables().noisePowers().code(static_cast<std::uint32_t>(18 + seen % 3 - 1)));
                }
            }
        }
        // A frame of one block has no flag, so its exponentsSent must be true: nothing in the bits
        // could say otherwise.
        if (core.variableBlocks && known >= 2) w.put(b.exponentsSent ? 1 : 0, 1);
        if (b.exponentsSent)
            for (int c = 0; c < core.channels; ++c) {
                if (!b.coded[c]) continue;
                if (!core.vlcExponents) {
                    for (int i = 0; i < kWmaLspCount; ++i) w.put(static_cast<std::uint64_t>(b.lsp[c][i]), kWmaLspBits[i]);
                    continue;
                }
                std::vector<int> e = b.exponents[c];
                e.resize(static_cast<std::size_t>(BandCount(core, size)), e.empty() ? 40 : e.back());
                w.exponents(e);
            }
        for (int c = 0; c < core.channels; ++c) {
            if (!b.coded[c]) continue;
            std::vector<int> levels = b.levels[c];
            // Cuts as well as pads: RandomBlock draws levels for the whole coded range, which is
            // more than is written when noise bands drop out.
            levels.resize(static_cast<std::size_t>(CodedCount(core, size, b.noise)), 0);
            w.levels(c == 1 && b.midSide ? 1 : 0, levels);
            if (core.version == 1) w.bits().align();
        }
    }
}

// Frames form one run of bits, cut every `capacity` bits. With a capacity of 8000 and frames
// starting at 0, 6800 and 13600, packet 0 counts two frames and packet 1 counts one, at offset
// 5600. No frame may be empty, as its first and last blocks are read here.
std::vector<testsupport::Bytes> ReservoirStream(const TestTables& tables, const WmaCore& core,
                                                const std::vector<FrameSpec>& frames, int previousSize,
                                                std::size_t packetBytes, int sequence) {
    const std::size_t capacity = packetBytes * 8 - (4 + 4 + core.offsetWidth + 3);
    StreamWriter w(tables, core);
    std::vector<std::size_t> starts;
    int last = previousSize;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        std::size_t at = w.size();
        bool first = starts.empty() || starts.back() / capacity != at / capacity;
        starts.push_back(at);
        int next = f + 1 < frames.size() ? (frames[f + 1][0].size ? frames[f + 1][0].size : core.frameLength)
                                         : core.frameLength;
        WriteFrame(w, core, frames[f], first, last, next);
        last = frames[f].back().size ? frames[f].back().size : core.frameLength;
    }
    const std::size_t total = w.size();
    // Room behind the last frame for the reader's look-ahead.
    const std::size_t count = (total + 64 + capacity - 1) / capacity;
    std::vector<testsupport::Bytes> packets;
    for (std::size_t p = 0; p < count; ++p) {
        int framesHere = 0;
        std::uint32_t offset = 0;
        // The starts ascend, so the first match sets the offset; a packet in which no frame starts
        // keeps a count and offset of 0.
        for (std::size_t s : starts)
            if (s / capacity == p && framesHere++ == 0) offset = static_cast<std::uint32_t>(s - p * capacity);
        std::size_t from = p * capacity;
        // The look-ahead room can add a packet that begins at or past the last bit. The test gives
        // it 0 bits and keeps the unsigned difference from wrapping.
        std::size_t bits = from < total ? std::min(capacity, total - from) : 0;
        packets.push_back(ReservoirPacket(core, sequence + static_cast<int>(p), framesHere, offset, w.bits(),
                                          std::min(from, total), bits, packetBytes));
    }
    return packets;
}

// Each frame is written as if between full-length blocks. packetBytes must hold the longest frame,
// because resize pads short ones but would cut long ones.
std::vector<testsupport::Bytes> PlainStream(const TestTables& tables, const WmaCore& core,
                                            const std::vector<FrameSpec>& frames, std::size_t packetBytes) {
    std::vector<testsupport::Bytes> packets;
    for (const FrameSpec& f : frames) {
        StreamWriter w(tables, core);
        WriteFrame(w, core, f, true, core.frameLength, core.frameLength);
        testsupport::Bytes bytes = w.build();
        bytes.resize(packetBytes, 0);
        packets.push_back(bytes);
    }
    return packets;
}

// Levels run without gaps from the first coded coefficient and no noise is added, so the result
// does not cover noise substitution.
std::vector<double> ReferencePcm(const WmaCore& core, const std::vector<FrameSpec>& frames, int previousSize) {
    const int n = core.frameLength;
    std::vector<BlockSpec> blocks = Flatten(core, frames);
    std::vector<BlockShape> shapes;
    std::vector<std::vector<double>> y[2];
    // Exponents (or the envelope) in force per channel, with the block size
    // they belong to.
    std::vector<int> exponents[2];
    std::vector<double> envelope[2];
    // 0 until a channel gets exponents. A channel's first coded block must send them, since the
    // code below divides by this size or looks up its bands.
    int exponentSize[2] = {0, 0};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const BlockSpec& b = blocks[i];
        const int size = b.size;
        // The last block takes its own size as the next one. The full length that ReservoirStream
        // announces gives the same overlap, which is capped at the block's length.
        shapes.push_back({size, i ? blocks[i - 1].size : previousSize, i + 1 < blocks.size() ? blocks[i + 1].size : size});
        std::vector<double> v[2];
        const int first = core.firstCodedFull * size / n, high = core.highCodedFull * size / n;
        for (int c = 0; c < core.channels; ++c) {
            v[c].assign(size, 0.0);
            if (!b.coded[c]) {
                if (!core.vlcExponents && b.exponentsSent) {
                    // A later block that keeps the exponents then reads ones, not the envelope
                    // from before the uncoded block.
                    envelope[c].assign(size, 1.0);
                    exponentSize[c] = size;
                }
                continue;
            }
            auto level = [&](int k) {
                std::size_t at = static_cast<std::size_t>(k - first);
                return at < b.levels[c].size() ? b.levels[c][at] : 0;
            };
            const double step = std::pow(10.0, b.gain / 20.0);
            if (!core.vlcExponents) {
                if (b.exponentsSent) {
                    float lsp[kWmaLspCount];
                    for (int j = 0; j < kWmaLspCount; ++j) lsp[j] = core.tables->lspCodebooks[j][b.lsp[c][j]];
                    exponentSize[c] = (core.options & kWmaOptLspOverBlock) ? size : n;
                    envelope[c] = LspEnvelope(lsp, exponentSize[c]);
                }
                // Resampled to the block: values repeated or every few taken.
                std::vector<double> e(size);
                // From 512 values to a block of 1024, each serves two coefficients; from 2048 to
                // 512, coefficient 3 takes value 12.
                for (int k = 0; k < size; ++k)
                    e[k] = size >= exponentSize[c] ? envelope[c][k / (size / exponentSize[c])]
                                                   : envelope[c][k * (exponentSize[c] / size)];
                // The resampled copy replaces the envelope, so detail lost in a short block stays
                // lost in a longer one that keeps the exponents.
                envelope[c] = e;
                exponentSize[c] = size;
                for (int k = first; k < high; ++k) v[c][k] = level(k) * step * e[k];
                continue;
            }
            if (b.exponentsSent) {
                exponents[c] = b.exponents[c];
                exponents[c].resize(static_cast<std::size_t>(BandCount(core, size)),
                                    exponents[c].empty() ? 40 : exponents[c].back());
                exponentSize[c] = size;
            }
            // Bands of the size the exponents were sent for, not of this block: coefficient 10 of
            // 512 looks up position 20 of 1024.
            const WmaBandTable& bands = core.bands[SizeIndex(core, exponentSize[c])];
            // The largest exponent becomes factor 1 and 16 less divides by 10, so only differences
            // count and the gain sets the level.
            int top = *std::max_element(exponents[c].begin(), exponents[c].end());
            for (int k = first; k < high; ++k) {
                int q = static_cast<int>(static_cast<long>(k) * exponentSize[c] / size);
                int band = 0;
                while (band < bands.count - 1 && q >= bands.edges[band]) ++band;
                v[c][k] = level(k) * step * std::pow(10.0, (exponents[c][band] - top) / 16.0);
            }
        }
        // One coded channel is enough, as the other holds zeros: a lone side comes out with
        // opposite signs left and right.
        if (core.channels == 2 && b.midSide && (b.coded[0] || b.coded[1]))
            for (int k = 0; k < size; ++k) {
                double m = v[0][k], s = v[1][k];
                v[0][k] = m + s;
                v[1][k] = m - s;
            }
        double scale = core.version == 1 ? std::sqrt(2.0 / n) : 2.0 / size;
        for (int c = 0; c < core.channels; ++c) y[c].push_back(Imdct(v[c], scale));
    }
    std::vector<double> out;
    std::vector<double> channel[2];
    for (int c = 0; c < core.channels; ++c) channel[c] = OverlapAdd(shapes, y[c]);
    for (std::size_t t = 0; t < channel[0].size(); ++t)
        for (int c = 0; c < core.channels; ++c) out.push_back(channel[c][t]);
    return out;
}

}  // namespace wmatest
