// The core's set-up from the stream's format and encoder option bits.
#include <algorithm>
#include <cmath>
#include <new>

#include "asf/wma/wma_core.h"
#include "asf/wma/wma_decoder.h"

namespace {

// Fixed version-2 band ends, by rate range and window size, before rounding
// to multiples of 4.
struct FixedBands {
    // Twice the block's length: the 1024 rows belong to blocks of 512 samples, so each row's last
    // edge is half its window.
    int window;
    int count;
    std::uint16_t edges[kWmaMaxBands];
};
constexpr FixedBands kBands44100[] = {
    {1024, 17, {5, 12, 18, 25, 34, 46, 54, 63, 86, 102, 123, 149, 179, 221, 279, 360, 512}},
    {512, 15, {5, 11, 17, 23, 31, 37, 43, 51, 62, 74, 89, 110, 139, 180, 256}},
    {256, 12, {4, 9, 12, 16, 21, 26, 37, 45, 55, 70, 90, 128}},
};
constexpr FixedBands kBands32000[] = {
    {1024, 16, {6, 13, 20, 29, 41, 55, 74, 101, 141, 170, 205, 246, 304, 384, 496, 512}},
    {512, 15, {5, 10, 15, 20, 28, 37, 50, 70, 85, 102, 123, 152, 192, 248, 256}},
    {256, 11, {4, 9, 14, 19, 25, 35, 51, 76, 96, 124, 128}},
};
constexpr FixedBands kBands22050[] = {
    {512, 14, {5, 12, 18, 25, 34, 46, 63, 86, 102, 123, 149, 179, 221, 256}},
    {256, 10, {5, 11, 17, 23, 31, 43, 62, 89, 110, 128}},
};

template <std::size_t n>
const FixedBands* FindFixed(const FixedBands (&list)[n], int window) {
    for (const FixedBands& f : list)
        if (f.window == window) return &f;
    return nullptr;
}

// The rate alone picks the list, and a window absent from it is not looked up in the next one: at
// 44100 a 2048-sample frame has a window of 4096, which no list holds, so its bands are computed.
const FixedBands* FixedFor(int rate, int window) {
    if (rate >= 44100) return FindFixed(kBands44100, window);
    if (rate >= 32000) return FindFixed(kBands32000, window);
    if (rate >= 22050) return FindFixed(kBands22050, window);
    return nullptr;
}

// Rounds each critical frequency's position to the nearest multiple of 4. At 44100 with a window
// of 4096, 100 Hz lies at 9.29 and gives 8, and 200 Hz at 18.58 gives 20.
WmaBandTable ComputedBandsV2(int rate, int window) {
    WmaBandTable t;
    int previous = 0;
    for (int f : kWmaCriticalFrequencies) {
        int edge = static_cast<int>((static_cast<double>(f) * window / rate + 2) * 0.25) * 4;
        // Close frequencies can round to the same edge on short windows and are merged: at 8000
        // with a window of 256, 200 and 300 Hz both give 8.
        if (edge <= previous) continue;
        t.edges[t.count++] = static_cast<std::uint16_t>(std::min(edge, 0xFFFF));
        previous = edge;
        if (edge > window / 2) break;
    }
    // A table without bands gets one band over the block (W / 2, not W, so
    // that the band never runs past the coefficients).
    if (t.count == 0) t.count = 1;
    // Half the window is the block's coefficient count, so the last band is cut or stretched to
    // end there; in the 4096 example 24500 Hz gives 2276, which becomes 2048.
    t.edges[t.count - 1] = static_cast<std::uint16_t>(window / 2);
    return t;
}

// Unlike version 2, equal edges stay, so band b still belongs to kWmaCriticalFrequencies[b]; the
// version-1 noise search in wma_core_init depends on that match.
WmaBandTable BandsV1(int rate, int frameLength) {
    WmaBandTable t;
    for (int f : kWmaCriticalFrequencies) {
        long edge = std::lround(static_cast<double>(f) * 2 * frameLength / rate);
        t.edges[t.count++] = static_cast<std::uint16_t>(std::min<long>(edge, frameLength));
        if (edge > frameLength) break;
    }
    t.edges[t.count - 1] = static_cast<std::uint16_t>(frameLength);
    return t;
}

// Noise substitution's start as a fraction of half the rate; 0 for off.
float NoiseFactor(int version, int rate, float b, float bAdj) {
    // Version 1 needs the exact rate, while version 2 takes it as a lower bound: 32000 uses the
    // 22050 rule in version 2 but the last line in version 1.
    auto from = [&](int r) { return version == 1 ? rate == r : rate >= r; };
    if (from(44100)) return bAdj < 0.61f ? 0.4f : 0;
    if (from(22050)) return bAdj >= 1.16f ? 0 : bAdj >= 0.72f ? 0.7f : 0.6f;
    if (from(16000)) return b <= 0.5f ? 0.3f : 0.5f;
    if (from(11025)) return 0.7f;
    if (from(8000)) return b <= 0.625f ? 0.5f : b <= 0.75f ? 0.65f : 0;
    return b >= 0.8f ? 0.75f : b >= 0.6f ? 0.6f : 0.5f;
}

int Log2(int v) {
    int n = 0;
    while ((1 << (n + 1)) <= v) ++n;
    return n;
}

}  // namespace

WmaCore* wma_core_alloc() { return new (std::nothrow) WmaCore(); }

void wma_core_free(WmaCore* core) { delete core; }

int wma_frame_length(std::uint32_t rate, std::uint64_t bitRate, std::uint32_t /*channels*/,
                     std::uint32_t version) {
    if (bitRate == 0 || version > 2 || rate == 0) return 0;
    int n;
    if (rate <= 16000)
        n = 512;
    else if (rate <= 22050)
        n = 1024;
    else if (rate <= 32000)
        n = version == 1 ? 1024 : 2048;
    else if (rate <= 48000)
        n = 2048;
    else
        return 0;
    // A frame carries at least one byte.
    while (((static_cast<std::uint64_t>(n) * bitRate + rate / 2) / rate + 7) / 8 == 0 && n < (1 << 16)) n *= 2;
    // At very low bit rates the doubling goes beyond what wma_core_init accepts: 1 bit a second at
    // 44100 ends at 32768, over its limit of 4096.
    return n;
}

// Block sizes come first, then the rates, the band tables and the noise start, which is searched
// for in those tables. A failure can leave the core partly filled. After success
// wma_setup_channels still has to point the channels into the new buffers.
HRESULT wma_core_init(WmaCore* core, int version, int frameLength, std::uint32_t rate, std::uint32_t channels,
                      std::uint32_t bytesPerSecond, std::uint32_t blockAlign, std::uint16_t options,
                      std::uint32_t reserved) {
    if (channels > 2 || channels == 0 || reserved != 0) return WMA_E_UNSUPPORTED;
    // Frames longer than a 4096-sample frame need bit rates below a byte a second.
    if (frameLength < 512 || frameLength > 4096 || (frameLength & (frameLength - 1)) != 0 || rate == 0 ||
        bytesPerSecond == 0)
        return WMA_E_UNSUPPORTED;
    WmaCore& c = *core;
    c.version = version;
    c.rate = static_cast<int>(rate);
    c.channels = static_cast<int>(channels);
    c.frameLength = frameLength;
    c.log2Frame = Log2(frameLength);
    c.bytesPerSecond = bytesPerSecond;
    c.blockAlign = static_cast<int>(blockAlign);
    c.options = options;
    c.vlcExponents = (options & kWmaOptVlcExponents) != 0;
    c.reservoir = (options & kWmaOptBitReservoir) != 0;
    // Block switching counts only with the bit reservoir; without it the option bit is ignored and
    // each frame is one block.
    c.variableBlocks = c.reservoir && (options & kWmaOptVariableBlocks) != 0;

    c.maxBlocks = 1;
    if (c.variableBlocks) {
        int k = (options >> 3) & 3;
        c.maxBlocks = bytesPerSecond / channels < 4000 ? 2 << k : 8 << k;
        c.maxBlocks = std::min(c.maxBlocks, frameLength / 128);
    }
    c.sizeCount = Log2(c.maxBlocks) + 1;
    c.minBlock = frameLength / c.maxBlocks;
    // Wide enough for a size index from 0 to log2 B: 16 blocks have indices 0 to 4 and need 3
    // bits, 2 blocks need 1.
    c.sizeFieldBits = c.maxBlocks > 1 ? Log2(Log2(c.maxBlocks)) + 1 : 0;

    // Bits per sample of one channel: 16000 bytes a second in stereo at 44100 make 128000 / 88200,
    // about 1.45, and the next line raises that to 2.32.
    c.bitsPerSample = static_cast<float>(static_cast<double>(bytesPerSecond) * 8 / (channels * rate));
    c.bitsPerSampleAdj = channels == 2 ? 1.6f * c.bitsPerSample : c.bitsPerSample;
    c.firstCodedFull = version == 1 ? 3 : 0;
    c.highCodedFull = frameLength - frameLength * 9 / 100;
    if (c.bitsPerSampleAdj < 0.72f && rate >= 32000)
        c.tableClass = 1;
    else if (c.bitsPerSampleAdj < 1.16f && rate >= 32000)
        c.tableClass = 2;
    else
        c.tableClass = 3;

    for (int i = 0; i < c.sizeCount; ++i) {
        int window = 2 * frameLength >> i;
        WmaBandTable& t = c.bands[i];
        if (version == 1) {
            // One table for the frame, scaled to the shorter blocks.
            if (i == 0) {
                t = BandsV1(c.rate, frameLength);
            } else {
                t = c.bands[0];
                for (int b = 0; b < t.count; ++b) t.edges[b] = static_cast<std::uint16_t>(t.edges[b] >> i);
            }
        } else if (const FixedBands* f = FixedFor(c.rate, window)) {
            t.count = f->count;
            for (int b = 0; b < f->count; ++b) t.edges[b] = static_cast<std::uint16_t>((f->edges[b] + 2) / 4 * 4);
        } else {
            t = ComputedBandsV2(c.rate, window);
        }
    }

    float factor = NoiseFactor(version, c.rate, c.bitsPerSample, c.bitsPerSampleAdj);
    c.noise = factor > 0;
    c.noiseStartHz = c.rate / 2.0f * factor;
    if (c.noise) {
        // Finds the first band whose critical frequency lies above the start: 8820 Hz gives band
        // 21, at 9500 Hz. All sizes share it because their tables differ only in scale.
        if (version == 1) {
            int band = 0;
            while (band < c.bands[0].count && kWmaCriticalFrequencies[band] <= c.noiseStartHz) ++band;
            if (band >= c.bands[0].count) c.noise = false;
            for (int i = 0; i < c.sizeCount; ++i) c.noiseFirstBand[i] = band;
        } else {
            for (int i = 0; i < c.sizeCount; ++i) {
                int window = 2 * frameLength >> i;
                // Each size has its own table here and needs its own search. At 44100 with a start
                // of 8820 Hz, the window of 1024 gives coefficient 205, between the edges 180 and
                // 220, so band 13 is the first.
                int coef = static_cast<int>(static_cast<double>(window) * c.noiseStartHz / c.rate + 0.5);
                const WmaBandTable& t = c.bands[i];
                int band = 0;
                while (band < t.count - 1 && coef >= t.edges[band]) ++band;
                c.noiseFirstBand[i] = band;
            }
        }
    }
    c.transformScaleV1 = std::sqrt(2.0 / frameLength);

    // The first-frame offset's width in the packet header.
    long frameBytes = std::lround(static_cast<float>(frameLength) * c.bitsPerSample / 8);
    c.offsetWidth = frameBytes > 0 ? static_cast<std::uint32_t>(std::floor(std::log2(static_cast<double>(frameBytes)))) + 2
                                   : 1;
    // The header must fit its 32-bit word.
    if (c.reservoir && 4 + 4 + c.offsetWidth + 3 > 32) return WMA_E_UNSUPPORTED;

    // Every slot starts as one block of N.
    for (WmaFrameSlot& s : c.slots) s.single(frameLength);
    try {
        c.coefBuffer.assign(static_cast<std::size_t>(channels) * frameLength, 0);
        c.relative.assign(frameLength, WmaFixedFloat{});
        // After the N samples of every channel come the sign planes, one bit a sample: 128 words
        // for a channel with 2048.
        c.overlap.assign(static_cast<std::size_t>(channels) * frameLength + channels * frameLength / 16, 0);
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            c.ch[ch].levels.assign(frameLength, 0);
            c.ch[ch].exponents.assign(c.vlcExponents ? kWmaMaxBands : frameLength, 0);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    c.firstBlock = true;
    c.state = 0;
    return S_OK;
}

// Call it after each wma_core_init, since assigning the vectors there can move the memory these
// pointers refer to.
HRESULT wma_setup_channels(WmaCore* core) {
    WmaCore& c = *core;
    std::uint16_t* signs = c.overlap.data() + static_cast<std::size_t>(c.channels) * c.frameLength;
    for (int ch = 0; ch < c.channels; ++ch) {
        WmaChannel& x = c.ch[ch];
        x.coefs = c.coefBuffer.data() + static_cast<std::size_t>(ch) * c.frameLength;
        x.tail = c.overlap.data() + static_cast<std::size_t>(ch) * c.frameLength;
        x.tailSigns = signs + static_cast<std::size_t>(ch) * c.frameLength / 16;
        x.pending = kWmaNothingPending;
    }
    return S_OK;
}

int wma_size_index(const WmaCore* core, int size) {
    for (int i = 0; i < core->sizeCount; ++i)
        if (core->frameLength >> i == size) return i;
    return -1;
}

// The checks come before the first write, so a refused size leaves the current geometry as it was.
HRESULT wma_setup_block(WmaCore* core, int size, int previous, int next) {
    WmaCore& c = *core;
    int index = wma_size_index(core, size);
    if (index < 0 || size < 1 || size > c.frameLength || previous < 1 || next < 1) return WMA_E_INVALID_DATA;
    c.blockLength = size;
    c.sizeIndex = index;
    // The full-frame limits shrink with the block and round down: in a half-length block version
    // 1's 3 becomes 1, and 1864 becomes 932.
    c.firstCoded = c.firstCodedFull * size / c.frameLength;
    c.highCoded = c.highCodedFull * size / c.frameLength;
    if (c.noise) {
        int start = static_cast<int>(std::lround(2.0 * size * c.noiseStartHz / c.rate));
        c.noiseStart = std::clamp(start, c.firstCoded, c.highCoded);
        c.noiseFirst = c.noiseFirstBand[index];
    }
    c.previousLength = previous;
    c.nextLength = next;
    // Neighbouring blocks overlap over the shorter of the two, centred in each half of the window.
    // A block of 512 between 2048 and 256 rises over 0 to 512 and falls over 640 to 896, leaving
    // 512 to 640 without a slope.
    int left = std::min(previous, size);
    int right = std::min(next, size);
    c.leftStart = (size - left) / 2;
    c.leftEnd = (size + left) / 2;
    c.rightStart = (size - right) / 2 + size;
    c.rightEnd = (size + right) / 2 + size;
    return S_OK;
}

double wma_transform_scale(const WmaCore* core, int blockLength) {
    return core->version == 1 ? core->transformScaleV1 : 2.0 / blockLength;
}
