// The ASF reader as its callers see it: one context per file (WMV, WMA and
// dvr-ms files are ASF files), opened over a caller's FILE and 512-byte
// buffer, answering the header's file properties, streams, codec list and
// descriptions. Every operation returns an AsfStatus.
//
//   std::uint8_t buffer[kAsfSourceBufferSize];
//   AsfSource source{file, buffer};
//   AsfReader* reader = asf_create(&source);
//   if (reader && asf_open(&reader, kAsfOutputCompressed, 0, -1, 1) == ASF_OK) { ...getters... }
//   asf_close(&reader);
//
// Offsets are 64-bit throughout: files beyond 2 GiB read like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

using AsfStatus = std::int32_t;

inline constexpr AsfStatus ASF_OK = 0;
inline constexpr AsfStatus ASF_HEADER_REFUSED = 1;
// A data packet's header failed while reading samples; a compressed
// payload's sub-payload length is 0 or longer than the payload.
inline constexpr AsfStatus ASF_BAD_PACKET = 2;
inline constexpr AsfStatus ASF_NO_MEMORY = 3;
// Null or wrong handle, null argument, header not parsed, stream or kind
// not found where a selected one was required, level outside -1..4, seek
// time outside the file, index entry out of range.
inline constexpr AsfStatus ASF_BAD_ARGUMENT = 4;
inline constexpr AsfStatus ASF_NO_DECODER_AT_ALL = 6;
inline constexpr AsfStatus ASF_NOTHING_SELECTED = 7;
inline constexpr AsfStatus ASF_LAST_PIECE = 10;
inline constexpr AsfStatus ASF_VIDEO_DECODER_FAILED = 18;
inline constexpr AsfStatus ASF_FRAME_NO_MEMORY = 19;
inline constexpr AsfStatus ASF_NO_VIDEO_DECODER = 20;
inline constexpr AsfStatus ASF_BAD_OUTPUT_FORMAT = 21;
inline constexpr AsfStatus ASF_FRAME_NO_DATA = 24;
inline constexpr AsfStatus ASF_FRAME_NO_REFERENCE = 26;
inline constexpr AsfStatus ASF_FRAME_BAD_HEADER = 27;
// The source gave no data (no file or buffer, failed seek, request over
// 512 bytes); also refused packet flags.
inline constexpr AsfStatus ASF_READ_FAILED = 32;
// Fewer bytes than asked; an object too small or a field outside it.
inline constexpr AsfStatus ASF_SHORT_READ = 33;
inline constexpr AsfStatus ASF_PAYLOAD_OVERRUN = 34;
inline constexpr AsfStatus ASF_UNKNOWN_STREAM = 35;
inline constexpr AsfStatus ASF_END_OF_DATA = 36;
inline constexpr AsfStatus ASF_BAD_CODEC_INDEX = 37;
inline constexpr AsfStatus ASF_NO_SUCH_STREAM = 38;
inline constexpr AsfStatus ASF_AUDIO_SETUP_FAILED = 39;
inline constexpr AsfStatus ASF_VIDEO_SETUP_FAILED = 40;

// Every request to the source is at most this many bytes.
inline constexpr std::uint32_t kAsfSourceBufferSize = 512;
// Stream numbers have 7 bits: each stream table holds this many.
inline constexpr int kAsfMaxStreams = 127;

// The read source: an open file (binary, for reading) and the caller's
// 512-byte buffer. The reader never opens, closes or frees either.
struct AsfSource {
    std::FILE* file;
    std::uint8_t* buffer;
};

// Output format codes of asf_set_video_output_format: 0 YUY2, 1 UYVY,
// 2 YVYU, 3 RGB24, 4 RGB16, 5 RGB16 with masks, 6 RGB32, 7 8-bit palette,
// 8 IYUV, 9 I420, 10 YV12, 11 RGB16 with 12 significant bits, 14 the
// compressed data.
inline constexpr std::uint32_t kAsfOutputYUY2 = 0;
inline constexpr std::uint32_t kAsfOutputPalette8 = 7;
inline constexpr std::uint32_t kAsfOutputI420 = 9;
inline constexpr std::uint32_t kAsfOutputCompressed = 14;

enum AsfStreamKind : std::uint32_t { kAsfKindAudio = 0, kAsfKindVideo = 1, kAsfKindOther = 2 };

// A stream list entry: audio streams first, then video, then other.
struct AsfStreamEntry {
    std::uint16_t streamNumber;
    std::uint32_t kind;
};
static_assert(sizeof(AsfStreamEntry) == 8);

struct AsfFileProperties {
    std::uint32_t playDuration;  // ms, the preroll included
    std::uint32_t preroll;       // ms
    std::uint32_t sendDuration;  // ms
    std::uint32_t maxBitrate;    // bit/s
    std::uint8_t protectedContent;
    std::uint32_t packetSize;
    std::uint64_t firstPacketOffset;
};
static_assert(sizeof(AsfFileProperties) == 32 && offsetof(AsfFileProperties, protectedContent) == 16 &&
              offsetof(AsfFileProperties, firstPacketOffset) == 24);

struct AsfAudioStreamInfo {
    std::uint16_t formatTag;
    std::uint32_t bitRate;  // bit/s
    std::uint16_t bitsPerSample;
    std::uint32_t samplesPerSecond;
    std::uint16_t channels;
    std::uint32_t blockAlign;
    std::uint16_t outputBitsPerSample;  // always 16
    std::uint32_t channelMask;          // 3 two channels, 4 one, else 0
    std::uint16_t streamNumber;
};
static_assert(sizeof(AsfAudioStreamInfo) == 36 && offsetof(AsfAudioStreamInfo, outputBitsPerSample) == 24);

struct AsfVideoStreamInfo {
    std::uint32_t fourcc;  // WMVP reads as WMV3 once an output format is set
    std::uint32_t bitRate;
    std::uint32_t reserved;
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t palette[256][3];  // blue, green, red; 8-bit output of the WMV family only
    std::uint16_t streamNumber;
    std::uint16_t outputBitCount;
    std::uint32_t outputCompression;
};
static_assert(sizeof(AsfVideoStreamInfo) == 796 && offsetof(AsfVideoStreamInfo, streamNumber) == 788);

// A codec list entry: kind 0 audio, 1 video, 2 any other type; lengths of
// the texts in UTF-16 units and of the information in bytes, as stored (the
// texts' lengths count their terminator). The pointers stay the reader's.
struct AsfCodecEntry {
    std::uint32_t kind;
    std::uint32_t nameLength;
    const char16_t* name;
    std::uint32_t descriptionLength;
    const char16_t* description;
    std::uint32_t informationLength;
    const std::uint8_t* information;
};

// The Content Description Object: counts in UTF-16 units (the byte
// lengths halved), texts as stored with whatever terminator the file
// holds; a text of length 0 has no pointer.
struct AsfContentDescription {
    std::uint16_t titleLength;
    std::uint16_t authorLength;
    std::uint16_t rightsLength;
    std::uint16_t descriptionLength;
    std::uint16_t ratingLength;
    const char16_t* title;
    const char16_t* author;
    const char16_t* rights;
    const char16_t* description;
    const char16_t* rating;
};

// Value types of a content descriptor.
enum AsfDescriptorType : std::uint16_t {
    kAsfValueString = 0,
    kAsfValueBytes = 1,
    kAsfValueBool = 2,
    kAsfValueDword = 3,
    kAsfValueQword = 4,
    kAsfValueWord = 5,
};

// One extended content descriptor: lengths in bytes as stored; the value
// kept raw (a string value is UTF-16LE).
struct AsfContentDescriptor {
    std::uint16_t nameLength;
    const char16_t* name;
    std::uint16_t valueType;
    std::uint16_t valueLength;
    const std::uint8_t* value;
};

struct AsfExtContentDescription {
    std::uint16_t count;
    const AsfContentDescriptor* descriptors;
};

struct AsfReader;

// A reader over the source, every field cleared; null when out of memory.
AsfReader* asf_create(AsfSource* source);
// Checks the handle, the level (-1..4) and the magic, then parses the
// header, applies the output format, reads the indexes unless told to skip
// them and builds the stream list. May be called again on the same reader.
AsfStatus asf_open(AsfReader** handle, std::uint32_t outputFormat, std::uint32_t skipIndex,
                   std::int32_t postProcessing, std::uint32_t readMode);
// The open sequence itself (asf_open without its checks of the level).
AsfStatus asf_parse_header(AsfReader** handle, std::uint32_t outputFormat, std::uint32_t skipIndex,
                           AsfSource* source, std::int32_t postProcessing, std::uint32_t readMode);
// Frees everything the reader holds and the reader; clears *handle.
AsfStatus asf_close(AsfReader** handle);

// The information getters: 4 before a completed open (the codec entry
// excepted) and for a null or wrong reader.
AsfStatus asf_get_stream_list(AsfReader* reader, std::uint32_t* count, const AsfStreamEntry** list);
AsfStatus asf_get_file_properties(AsfReader* reader, AsfFileProperties* out);
// 38 when no stream of the kind has the number; the record is cleared first.
AsfStatus asf_get_audio_stream_info(AsfReader* reader, std::uint16_t streamNumber, AsfAudioStreamInfo* out);
AsfStatus asf_get_video_stream_info(AsfReader* reader, std::uint16_t streamNumber, AsfVideoStreamInfo* out);
// 37 for an index not below the codec count, 32 without a codec list; the
// entry is cleared first.
AsfStatus asf_get_codec_entry(AsfReader* reader, std::uint16_t index, AsfCodecEntry* out);
// Null records when the file has none; the records stay the reader's.
AsfStatus asf_get_content_description(AsfReader* reader, const AsfContentDescription** out);
AsfStatus asf_get_extended_content_description(AsfReader* reader, const AsfExtContentDescription** out);
// 35 when the stream list has no such number.
AsfStatus asf_find_stream_kind(AsfReader* reader, std::uint16_t streamNumber, std::uint32_t* kind);
// Applies an output format code to every video stream; 21 for a code
// outside 0..11 and 14, which changes nothing.
AsfStatus asf_set_video_output_format(AsfReader* reader, std::uint32_t code);

// ---------------------------------------------------------------------------
// Reading samples.

// A selection entry's mode.
enum AsfStreamMode : std::uint32_t { kAsfModeOff = 0, kAsfModeCompressed = 1, kAsfModeDecoded = 2 };
// Read modes of asf_open.
inline constexpr std::uint32_t kAsfReadQueued = 0;
inline constexpr std::uint32_t kAsfReadCursor = 1;
// The stream output of asf_read_next_sample when nothing was delivered, and
// at the end of the data when the last attempts found nothing.
inline constexpr std::uint32_t kAsfNoStream = 255;
inline constexpr std::uint32_t kAsfStreamWithoutData = 254;

// Applies a selection: one {stream number, mode} per stream (the stream
// list's count of entries). Creates the decoders, sizes the queues or
// places the cursors, fills the active-stream table. 0, or the result of
// the failures recorded: 39 an audio selection failed, 40 a video one, 6
// or 32 both, 7 nothing selected.
AsfStatus asf_open_decoders(AsfReader** handle, const AsfStreamEntry* selection);
// Decoded video waits for its next key frame.
AsfStatus asf_resync_video(AsfReader* reader);
// Delivers the next sample: *stream its stream number (255 none), *info the
// object size of a compressed object, 1 a decoded picture is ready, 0 an
// object consumed while waiting for a key frame, the decode step's state
// for decoded audio. 36 at the end of the data.
AsfStatus asf_read_next_sample(AsfReader* reader, std::uint32_t* stream, std::uint32_t* info,
                               std::uint32_t decodeParameter);
// The current video stream's sample: the decoded picture in its output
// format, or the next bytes of the compressed object (call again until the
// size is 0). Time in ms, the preroll removed.
AsfStatus asf_get_video_frame(AsfReader* reader, std::uint8_t* destination, std::uint32_t destinationSize,
                              std::uint32_t* size, std::uint64_t* time, std::uint32_t* keyFrame,
                              std::uint32_t frameParameter);
// The current audio stream's sample: PCM frames when decoded (split into
// two planes when a second buffer is given), else the compressed bytes.
AsfStatus asf_get_audio_samples(AsfReader* reader, std::uint8_t* first, std::uint8_t* second,
                                std::uint32_t maxFrames, std::uint32_t* count, std::uint64_t* time);
// How many deliveries a walk through the whole data can take at most: 64
// payloads a packet, and a few more. A loop over deliveries that reaches it
// meets a fault, not the end of a file.
std::uint64_t asf_sample_bound(const AsfReader* reader);
// Moves reading to a time (ms, without the preroll); *reached gets the time
// of the first sample at or after it.
AsfStatus asf_seek(AsfReader* reader, std::uint64_t time, std::uint64_t* reached);

// The decoders' inputs: the current video or audio stream's object in
// pieces behind the bytes the decoder keeps (video) or in pieces of a
// block (audio).
AsfStatus asf_supply_video_data(AsfReader* reader, std::uint32_t kept, std::uint8_t** data,
                                std::uint32_t ignored, std::uint32_t* length, std::uint32_t* more);
std::int32_t asf_supply_audio_data(const std::uint8_t** data, std::uint32_t* length, AsfReader* reader);

// The source itself: reads count bytes (at most 512) at the absolute file
// offset into the source's buffer, points *data at it and returns the
// bytes read; 0 with *data untouched when the file or buffer is missing,
// the seek fails or more than 512 bytes are asked.
std::uint32_t asf_read_source(AsfReader* reader, std::uint64_t offset, std::uint32_t count,
                              const std::uint8_t** data, AsfSource* source);

// True when the 30 bytes are an ASF Header Object (its GUID and reserved
// bytes 1 and 2): what a caller checks before it creates a reader.
bool asf_is_header_object(const std::uint8_t* bytes, std::size_t size);
