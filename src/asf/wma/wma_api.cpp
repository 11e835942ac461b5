// The handle-based calls the ASF reader makes, and the PCM split it uses
// for planar output.
#include <cstring>
#include <vector>

#include "asf/wma/wma_decoder.h"
#include "asf/wma/wma_front.h"

namespace {

WmaDecoder* DecoderOf(WmaHandle handle) { return handle ? handle->decoder : nullptr; }

}  // namespace

HRESULT wma_create_decoder(WmaHandle* handle, WmaInput* input, std::uint16_t version, std::uint32_t samplesPerBlock,
                           std::uint32_t sampleRate, std::uint16_t channels, std::uint32_t bytesPerSecond,
                           std::uint16_t blockAlign, std::uint16_t encoderOptions, std::uint32_t reserved) {
    return wma_create_with_tables(handle, &wma_builtin_tables(), input, version, samplesPerBlock, sampleRate,
                                  channels, bytesPerSecond, blockAlign, encoderOptions, reserved);
}

// A null handle pointer is an error, while a handle that is already null succeeds. The handle is
// nulled after the delete, so a second call through the same variable does nothing.
HRESULT wma_destroy_decoder(WmaHandle* handle) {
    if (!handle) return E_INVALIDARG;
    if (!*handle) return S_OK;
    // The decoder goes first, because its pointer is read from the handle deleted next.
    wma_free((*handle)->decoder);
    delete *handle;
    *handle = nullptr;
    return S_OK;
}

HRESULT wma_reset_decoder(WmaHandle handle) {
    WmaDecoder* d = DecoderOf(handle);
    if (!d) return E_INVALIDARG;
    wma_reset(d);
    return S_OK;
}

HRESULT wma_begin_packet(WmaHandle handle) {
    WmaDecoder* d = DecoderOf(handle);
    if (!d) return E_INVALIDARG;
    return wma_start_packet(d);
}

HRESULT wma_decode_step(WmaHandle handle, std::uint16_t* samples) {
    WmaDecoder* d = DecoderOf(handle);
    if (!d || !samples) {
        // The count is zeroed even for a bad handle, so a caller that ignores the error sees no
        // samples.
        if (samples) *samples = 0;
        return E_INVALIDARG;
    }
    return wma_decode(d, samples);
}

HRESULT wma_get_pcm(WmaHandle handle, std::uint16_t* samples, std::uint8_t* buffer, std::uint32_t bufferBytes) {
    WmaDecoder* d = DecoderOf(handle);
    if (!d || !samples || !buffer) return E_INVALIDARG;
    return wma_output_pcm(d, samples, buffer, bufferBytes);
}

// Splits 16-bit samples in place: first is both the input, frames * channels * 2 bytes, and the
// first plane; second needs frames * 2 bytes. Two stereo frames L0 R0 L1 R1 become L0 L1 at first
// and R0 R1 at second. Channels after the second are dropped.
bool wma_split_pcm(std::uint8_t* first, std::uint8_t* second, std::uint32_t frames, std::uint32_t channels) {
    // With second at first + 2 the caller wants the samples left interleaved, so nothing moves.
    if (!first || !second || second == first + 2 || channels < 2 || frames == 0) return false;
    // From a copy, so that planes that overlap the interleaved samples still
    // get every sample.
    std::vector<std::uint8_t> copy(first, first + static_cast<std::size_t>(frames) * channels * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint8_t* frame = copy.data() + static_cast<std::size_t>(i) * channels * 2;
        std::memcpy(first + 2 * static_cast<std::size_t>(i), frame, 2);
        std::memcpy(second + 2 * static_cast<std::size_t>(i), frame + 2, 2);
    }
    return true;
}
