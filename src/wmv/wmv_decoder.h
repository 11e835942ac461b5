// The WMV video decoder as its one caller, the ASF reader, sees it: one
// decoder per video stream, created from the stream's FOURCC and size, fed
// one compressed frame at a time through a WmvInput, asked for the picture
// due for display. MS-MPEG4 version 3, WMV1, WMV2 and WMV3 share it.
#pragma once

#include <cstdint>

using WmvStatus = std::int32_t;

inline constexpr WmvStatus WMV_OK = 0;
// The sequence header describes a stream the decoder refuses; also a picture
// kind this build does not decode.
inline constexpr WmvStatus WMV_ERR_STREAM = 1;
inline constexpr WmvStatus WMV_ERR_NO_MEMORY = 2;
// A predicted or bidirectional picture before any intra picture.
inline constexpr WmvStatus WMV_ERR_NO_REFERENCE = 3;
// The picture header ran out of input or read a quantiser out of range.
inline constexpr WmvStatus WMV_ERR_HEADER = 4;
inline constexpr WmvStatus WMV_ERR_UNSUPPORTED_OUTPUT = 5;
inline constexpr WmvStatus WMV_ERR_UNSUPPORTED_FOURCC = 6;
// Null decoder, an argument out of range, or a buffer the format cannot use.
inline constexpr WmvStatus WMV_ERR_BAD_ARGUMENT = 7;
inline constexpr WmvStatus WMV_ERR_NOTHING_TO_OUTPUT = 9;
// The input announced more data but delivered an empty or null piece.
inline constexpr WmvStatus WMV_ERR_NO_DATA = 11;
// A syntax error, or output or a skipped frame before any picture.
inline constexpr WmvStatus WMV_ERR_BITSTREAM = -100;

// Statuses an input returns (the decoder never looks at them).
inline constexpr std::int32_t WMV_INPUT_OK = 0;
inline constexpr std::int32_t WMV_INPUT_FRAME_END = 10;
inline constexpr std::int32_t WMV_INPUT_READ_ERROR = 32;
inline constexpr std::int32_t WMV_INPUT_BAD_ARGUMENT = 7;

// A piece holds at most this many new bytes, behind at most this many bytes
// the decoder carries over from the previous piece.
inline constexpr std::uint32_t kWmvMaxPieceBytes = 512;
inline constexpr std::uint32_t kWmvMaxKeptBytes = 6;

// Where every compressed byte comes from: the current frame's payload (or
// the codec private data) in pieces. SupplyVideoData returns in *data a
// buffer whose first `kept` bytes are left free for the decoder's unread
// bytes, followed by at most 512 new bytes; *length counts both; *more is 1
// while further pieces of the same frame follow. When nothing is left it
// returns a null buffer, length 0 and more 1. A kept count above 6 is refused
// with WMV_INPUT_BAD_ARGUMENT and a null buffer. The buffer stays valid
// until the next call.
class WmvInput {
public:
    virtual ~WmvInput() = default;
    virtual std::int32_t SupplyVideoData(std::uint32_t kept, std::uint8_t** data, std::uint32_t* length,
                                         std::uint32_t* more) = 0;
};

// Builds the FOURCC word of four characters ("WMV3"), first character in the
// low byte as the bitmap header stores it.
constexpr std::uint32_t WmvFourcc(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

struct WmvDecoder;

// Width and height 1..4096; the private data (the bytes after the bitmap
// header, may be null) is only looked at for the 4:1:1 bit of WMV3. The
// post-processing level and the flag are kept and have no effect. Writes the
// decoder, or null on failure (2, 6 or 7).
WmvStatus wmv_create_decoder(WmvDecoder** out_decoder, WmvInput* owner, std::uint32_t fourcc, float frame_rate,
                             std::uint32_t bit_rate, std::int32_t width, std::int32_t height,
                             std::int32_t postproc_level, const std::uint8_t* private_data,
                             std::uint32_t private_length, std::int32_t flag);
WmvStatus wmv_destroy_decoder(WmvDecoder* decoder);

// No null checks: the caller holds a decoder.
std::uint32_t wmv_is_sprite_mode(const WmvDecoder* decoder);
std::int32_t wmv_get_width(const WmvDecoder* decoder);
std::int32_t wmv_get_height(const WmvDecoder* decoder);

// Reads the codec private data, delivered through the input like a frame.
WmvStatus wmv_decode_sequence_header(WmvDecoder* decoder);
// Decodes the input's current frame; *ready becomes 1 when a picture waits
// for output. The flags are kept and unused.
WmvStatus wmv_decode_frame(WmvDecoder* decoder, std::uint16_t* ready, std::uint32_t flags);
WmvStatus wmv_decode_sprite_frame(WmvDecoder* decoder, std::int32_t width, std::int32_t height, std::uint32_t flags);
WmvStatus wmv_reset_decoder(WmvDecoder* decoder);
// FOURCC 0 means RGB of `bit_count` bits (3: bit fields); stride 0 means
// the output width; a null buffer completes the frame's output bookkeeping
// without converting. `buffer_size` is the buffer's size in bytes: a buffer
// smaller than the format's rows (|row step| x height, 1.5 times that for
// the planar formats), a stride below the width, or a misaligned buffer
// (outside 8- and 24-bit RGB) is refused with 7.
WmvStatus wmv_get_output_frame(WmvDecoder* decoder, std::uint32_t fourcc, std::uint16_t bit_count,
                               std::int32_t stride, std::int32_t interlace, std::uint8_t* buffer,
                               std::uint64_t buffer_size);
