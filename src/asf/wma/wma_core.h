// The decoder core: what the stream's format and option bits make of the
// decoding (frame and block sizes, bands, noise substitution, table class),
// the per-frame block lists, the current block's geometry and the channel
// records that carry a block from its exponents to its PCM.
#pragma once

#include <cstdint>
#include <vector>

#include <vtlqro/vtlbase.h>

#include "asf/wma/wma_fixed_float.h"
#include "asf/wma/wma_tables.h"

inline constexpr int kWmaMaxBands = 25;
inline constexpr int kWmaMaxBlocks = 16;       // per frame, and the largest B
inline constexpr int kWmaMaxSizes = 5;         // block sizes N .. N / 16
inline constexpr std::uint16_t kWmaNothingPending = 32767;
inline constexpr std::uint32_t kWmaMaxOut = 32767;

// Encoder option bits.
inline constexpr std::uint16_t kWmaOptVlcExponents = 0x0001;
inline constexpr std::uint16_t kWmaOptBitReservoir = 0x0002;
inline constexpr std::uint16_t kWmaOptVariableBlocks = 0x0004;
inline constexpr std::uint16_t kWmaOptLspOverBlock = 0x0020;

// The 25 critical-band frequencies the band tables are made from.
inline constexpr int kWmaCriticalFrequencies[kWmaMaxBands] = {
    100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270,  1480,  1720,  2000,
    2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500, 24500};

// Band ends in coefficients of one block size.
struct WmaBandTable {
    int count = 0;
    std::uint16_t edges[kWmaMaxBands] = {};
    int start(int band) const { return band == 0 ? 0 : edges[band - 1]; }
};

// The blocks of one frame as far as they are known.
struct WmaFrameSlot {
    int blocks = 0;
    std::uint16_t sizes[kWmaMaxBlocks] = {};
    std::uint16_t starts[kWmaMaxBlocks] = {};
    std::uint8_t exponentsSent[kWmaMaxBlocks] = {};
    void single(int size) {
        *this = WmaFrameSlot{};
        blocks = 1;
        sizes[0] = static_cast<std::uint16_t>(size);
    }
};

struct WmaChannel {
    bool coded = false;
    bool exponentsSent = false;
    // VLC mode: one exponent per band of exponentSize's table; LSP mode: the
    // envelope, one Q21 value (0x200000 is 1) per coefficient of exponentSize.
    std::vector<std::int32_t> exponents;
    int exponentSize = 0;
    std::int32_t exponentMax = 0;
    std::int32_t* coefs = nullptr;  // N values: the spectrum, then the transform output
    std::vector<std::int16_t> levels;
    std::uint32_t codedCount = 0;
    const WmaRunLevelTable* runLevel = nullptr;
    std::uint8_t noiseBandCount = 0;
    std::uint8_t noiseFlags[kWmaMaxBands] = {};
    std::int32_t noisePower[kWmaMaxBands] = {};
    // The overlap tail, 17-bit: low 16 bits here, signs in the bit plane.
    std::uint16_t* tail = nullptr;
    std::uint16_t* tailSigns = nullptr;
    std::uint16_t pending = kWmaNothingPending;  // next position to hand out
    WmaRotation window;                          // the rising window at `pending`
    bool anyLevel = false;                       // a non-zero level in the first frame
};

struct WmaCore {
    int state = 0;  // 0 allocated, 3 initialised, 1 handing out
    // Format.
    int version = 0;
    int rate = 0;
    int channels = 0;
    int frameLength = 0;  // N
    int log2Frame = 0;
    std::uint32_t bytesPerSecond = 0;
    int blockAlign = 0;
    // Options.
    std::uint16_t options = 0;
    bool vlcExponents = false;
    bool reservoir = false;
    bool variableBlocks = false;
    int maxBlocks = 1;  // B
    int minBlock = 0;   // N / B
    int sizeCount = 1;  // log2 B + 1
    int sizeFieldBits = 0;
    // Rates and limits.
    float bitsPerSample = 0;  // b
    float bitsPerSampleAdj = 0;  // b'
    int tableClass = 3;
    int firstCodedFull = 0;
    int highCodedFull = 0;
    WmaBandTable bands[kWmaMaxSizes];
    bool noise = false;
    float noiseStartHz = 0;
    int noiseFirstBand[kWmaMaxSizes] = {};
    double transformScaleV1 = 0;
    std::uint32_t offsetWidth = 0;
    // Frames: previous, current, next.
    WmaFrameSlot slots[3];
    int blockIndex = 0;
    std::uint32_t frameCounter = 0;
    bool newFrame = false;
    // The current block.
    bool haveBlock = false;  // a block was decoded since set-up
    int blockLength = 0;
    int sizeIndex = 0;
    int previousLength = 0;
    int nextLength = 0;
    int firstCoded = 0;
    int highCoded = 0;
    int noiseStart = 0;
    int noiseFirst = 0;
    int leftStart = 0, leftEnd = 0, rightStart = 0, rightEnd = 0;
    std::int32_t gain = 0;
    WmaFixedFloat step;
    // The step times the inverse-transform scale and 2^14: coefficients
    // leave the dequantisation in the transform's input scale.
    WmaFixedFloat coefScale;
    int escapeWidth = 9;
    bool midSide = false;
    // Run-level decoding, resumable.
    std::uint32_t runLevelIndex = 0;
    WmaChannel ch[2];
    std::vector<std::int32_t> coefBuffer;
    std::vector<WmaFixedFloat> relative;  // per coefficient: the envelope against its peak
    std::vector<std::uint16_t> overlap;  // samples, then sign bits
    WmaNoise noiseGen;
    // Output.
    std::uint32_t discard = 0;
    std::uint16_t ready = 0;       // samples per channel still to hand out
    bool firstBlock = true;        // the discard rule of the first block after set-up
    bool discardNext = false;      // a discontinuity: drop the next block's head
    std::int32_t lastSequence = -2;
    const WmaTables* tables = nullptr;
};

// Set-up.
WmaCore* wma_core_alloc();
void wma_core_free(WmaCore* core);
int wma_frame_length(std::uint32_t rate, std::uint64_t bitRate, std::uint32_t channels, std::uint32_t version);
HRESULT wma_core_init(WmaCore* core, int version, int frameLength, std::uint32_t rate, std::uint32_t channels,
                      std::uint32_t bytesPerSecond, std::uint32_t blockAlign, std::uint16_t options,
                      std::uint32_t reserved);
HRESULT wma_setup_channels(WmaCore* core);
// Geometry and limits of a block of `size` (state 0 of the block header).
HRESULT wma_setup_block(WmaCore* core, int size, int previous, int next);
int wma_size_index(const WmaCore* core, int size);

// The inverse-transform input is the spectrum times this and 2^14 (PCM
// units), the output PCM times 32.
double wma_transform_scale(const WmaCore* core, int blockLength);

// Reconstruction (transform, windows, output).
HRESULT wma_imdct(const WmaCore* core, std::int32_t* coefs, int length, float scale, std::uint32_t* peak);
HRESULT wma_fft(std::int32_t* data, int log2Size, int direction);
// The sine window over an overlap of `overlap` samples: s rises, c falls,
// both at the first sample's centre.
WmaRotation wma_window_seed(int overlap);
void wma_store_tail(WmaCore* core, int channel);
// 16-bit samples in host order, `stride` bytes apart.
void wma_output_channel(WmaCore* core, int channel, std::uint8_t* destination, std::uint32_t count, int stride);
void wma_output_channels(WmaCore* core, std::uint8_t* destination, std::uint32_t count);
void wma_block_done(WmaCore* core, std::uint16_t* ready);
HRESULT wma_output_pcm_core(WmaCore* core, std::uint16_t* count, std::uint8_t* buffer, std::uint32_t bufferBytes);
// Every channel's tail cleared and nothing pending (after a discontinuity).
void wma_clear_overlap(WmaCore* core);
