// The Windows Media Audio decoder (versions 1 and 2) as its one caller, the
// ASF reader, sees it: one decoder per audio stream, created from the
// stream's WAVEFORMATEX values, fed WMA packets (block-align bytes each)
// through a WmaInput, run one block per decode step and emptied as
// interleaved 16-bit PCM. Every call returns an HRESULT.
#pragma once

#include <cstdint>

#include <vtlqro/vtlbase.h>

// The decoder's own failures.
inline constexpr HRESULT WMA_E_UNSUPPORTED = MakeHresult(0x80040000u);    // a format it cannot decode
inline constexpr HRESULT WMA_E_SEQUENCE = MakeHresult(0x80040001u);       // packet sequence broken
inline constexpr HRESULT WMA_E_INVALID_DATA = MakeHresult(0x80040002u);   // the bitstream is damaged
inline constexpr HRESULT WMA_E_MORE_INPUT = MakeHresult(0x80040004u);     // the input ran dry; call again
// wma_decode_step: the current packet's frames are used up.
inline constexpr HRESULT WMA_S_PACKET_DONE = 4;
// WmaInput::SupplyAudioData: the piece starts a new WMA packet.
inline constexpr HRESULT WMA_S_NEW_PACKET = 3;

// Where the compressed bytes come from. SupplyAudioData sets *data and
// *length to the next piece and returns WMA_S_NEW_PACKET when the piece is
// the first of a packet, 0 inside one; a length of 0 means nothing now, a
// negative result is an error the decoder passes up. The piece stays valid
// until the next call.
class WmaInput {
public:
    virtual ~WmaInput() = default;
    virtual HRESULT SupplyAudioData(const std::uint8_t** data, std::uint32_t* length) = 0;
};

struct WmaHandleCell;
using WmaHandle = WmaHandleCell*;

// Creates a decoder reading from `input` (null: the decoder's built-in
// input, which has nothing to give). S_OK with *handle set; E_INVALIDARG for
// a version other than 1 or 2, a rate outside 1..48000, a channel count other
// than 1 or 2, zero bytes per second or a null handle address;
// WMA_E_UNSUPPORTED for a format it cannot decode (which is every format
// while its code tables are missing); E_OUTOFMEMORY; else E_FAIL. On failure
// *handle is not written.
HRESULT wma_create_decoder(WmaHandle* handle, WmaInput* input, std::uint16_t version,
                           std::uint32_t samplesPerBlock, std::uint32_t sampleRate, std::uint16_t channels,
                           std::uint32_t bytesPerSecond, std::uint16_t blockAlign,
                           std::uint16_t encoderOptions, std::uint32_t reserved);
// Frees the decoder and clears *handle; a null *handle is S_OK.
HRESULT wma_destroy_decoder(WmaHandle* handle);
// After a seek: forgets the input and the packet sequence.
HRESULT wma_reset_decoder(WmaHandle handle);
// Before the decode steps of each packet.
HRESULT wma_begin_packet(WmaHandle handle);
// Decodes one block; *samples gets the PCM samples per channel it made
// ready. WMA_S_PACKET_DONE when the packet has no frame left.
HRESULT wma_decode_step(WmaHandle handle, std::uint16_t* samples);
// Hands out at most *samples ready samples per channel, interleaved, into
// `buffer` of `bufferBytes`; *samples gets the count written. The ready
// samples of a block must all be taken before the next decode step.
HRESULT wma_get_pcm(WmaHandle handle, std::uint16_t* samples, std::uint8_t* buffer, std::uint32_t bufferBytes);

// Splits `frames` interleaved 16-bit sample frames of `first` into two
// planes: each frame's first sample to first[i], its second to second[i].
// Does nothing and returns false when `second` is null, is `first` + 2
// bytes (the caller wants them interleaved), or there is one channel.
bool wma_split_pcm(std::uint8_t* first, std::uint8_t* second, std::uint32_t frames, std::uint32_t channels);
