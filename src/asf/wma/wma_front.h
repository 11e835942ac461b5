// The decoder's front end: the record behind a handle, its packet and frame
// state machine, and the resumable bitstream steps that read through its
// bit reader. A shortage of input (WMA_E_MORE_INPUT) returns with every
// state kept, so the same call continues once more input is there.
#pragma once

#include <cstdint>

#include "asf/wma/wma_bit_reader.h"
#include "asf/wma/wma_core.h"
#include "asf/wma/wma_decoder.h"

struct WmaDecoder;
using WmaReconstruct = HRESULT (*)(WmaDecoder* d, int channel);

struct WmaDecoder {
    WmaCore* core = nullptr;
    bool discontinuity = false;
    std::uint16_t framesLeft = 0;
    // The built-in input's buffer, handed out once.
    const std::uint8_t* storedData = nullptr;
    std::uint16_t storedLength = 0;
    int decodeState = 0;  // 0..5
    int frameStep = 0;    // 0 header, 1 levels, 2 done
    int headerState = 0;  // 0..6
    std::uint16_t channelIndex = 0;
    std::uint16_t bandIndex = 0;
    std::int32_t gainSum = 0;  // the gain's 7-bit fields read so far
    bool frameComplete = true;
    WmaBitReader reader;
    // Without bit reservoir: the counter of the packet last started.
    std::uint32_t packetCounter = 0;
    // The coefficients of a coded channel: line-spectral envelope, VLC
    // exponents with noise, or VLC exponents alone.
    WmaReconstruct reconstruct = nullptr;
};

struct WmaHandleCell {
    WmaDecoder* decoder = nullptr;
};

WmaDecoder* wma_alloc();
void wma_free(WmaDecoder* d);
// Checks the format, sets the core up and takes the code tables; a null
// callback selects the built-in input over the stored buffer.
HRESULT wma_init(WmaDecoder* d, const WmaTables* tables, WmaInputCallback callback, void* context,
                 std::uint16_t version, std::uint32_t samplesPerBlock, std::uint32_t rate, std::uint16_t channels,
                 std::uint32_t bytesPerSecond, std::uint16_t blockAlign, std::uint16_t options,
                 std::uint32_t reserved);
// wma_create_decoder with a table set of the caller's.
HRESULT wma_create_with_tables(WmaHandle* handle, const WmaTables* tables, WmaInput* input, std::uint16_t version,
                               std::uint32_t samplesPerBlock, std::uint32_t rate, std::uint16_t channels,
                               std::uint32_t bytesPerSecond, std::uint16_t blockAlign, std::uint16_t options,
                               std::uint32_t reserved);
// The buffer the built-in input hands out next (as one packet).
void wma_store_input(WmaDecoder* d, const std::uint8_t* data, std::uint16_t length);
HRESULT wma_builtin_input(const std::uint8_t** data, std::uint32_t* length, void* context);

HRESULT wma_start_packet(WmaDecoder* d);
HRESULT wma_decode(WmaDecoder* d, std::uint16_t* ready);
HRESULT wma_output_pcm(WmaDecoder* d, std::uint16_t* count, std::uint8_t* buffer, std::uint32_t bufferBytes);
void wma_reset(WmaDecoder* d);

// Bitstream steps.
HRESULT wma_decode_block_header(WmaDecoder* d);
// One block of the current frame, resumable: the block header, the levels
// of every coded channel, then the reconstruction operation of the exponent
// mode, mid/side and the inverse transform.
HRESULT wma_decode_frame(WmaDecoder* d);
HRESULT wma_vlc_decode(const WmaCodeTable& table, WmaBitReader* r, std::uint32_t* length, std::uint32_t* value,
                       std::uint32_t* rest);
// wma_vlc_decode, then consumes the code (once its bits are all there).
HRESULT wma_vlc_read(const WmaCodeTable& table, WmaBitReader* r, std::uint32_t* value);
HRESULT wma_decode_exponents_vlc(WmaDecoder* d);
HRESULT wma_decode_lsp(WmaDecoder* d);
HRESULT wma_decode_noise_bands(WmaDecoder* d, int state);
// Run-level levels of channel c into its level buffer, from the core's index.
HRESULT wma_runlevel_channel(WmaDecoder* d, int c);
// Every coded channel from the front end's channel index.
HRESULT wma_runlevel_stereo(WmaDecoder* d);
HRESULT wma_decode_coefs_vlc(WmaDecoder* d, int c);
HRESULT wma_reconstruct_lsp(WmaDecoder* d, int c);
HRESULT wma_reconstruct_vlc_noise(WmaDecoder* d, int c);
// The envelope of the ten line spectral pairs over `length` coefficients.
void wma_lsp_envelope(const float* lsp, int length, std::int32_t* envelope);
void wma_resample_envelope(std::int32_t* envelope, int from, int to);
// step x 10^(-(max - exponent) / 16) for the band of channel c.
WmaFixedFloat wma_band_scale(const WmaCore* core, const WmaChannel& channel, WmaFixedFloat step, int band);
