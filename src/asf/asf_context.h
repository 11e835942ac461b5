// The reader's context and the records it owns, shared by the header parse,
// the descriptive and index objects, the packet readers and the tests.
// Callers outside the reader use asf_reader.h only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asf/asf_guids.h"
#include "asf/asf_reader.h"
#include "asf/wma/wma_decoder.h"
#include "wmv/wmv_decoder.h"

inline constexpr std::uint32_t kAsfMagic = 0xFFEEDDCC;
// Codec-specific data kept per video stream.
inline constexpr std::uint32_t kAsfMaxCodecData = 2576;
// The packet-loop state after every open.
inline constexpr std::uint32_t kAsfLoopReadPacket = 3;

// A decoder the data path attaches to a stream: its handle and the call
// that frees it. The reader frees whatever is present when it closes.
class AsfDecoderSlot {
public:
    AsfDecoderSlot() = default;
    AsfDecoderSlot(const AsfDecoderSlot&) = delete;
    AsfDecoderSlot& operator=(const AsfDecoderSlot&) = delete;
    ~AsfDecoderSlot() { Reset(); }
    void Attach(void* handle, void (*destroy)(void*)) {
        Reset();
        handle_ = handle;
        destroy_ = destroy;
    }
    void Reset() {
        if (handle_ && destroy_) destroy_(handle_);
        handle_ = nullptr;
        destroy_ = nullptr;
    }
    void* Get() const { return handle_; }

private:
    void* handle_ = nullptr;
    void (*destroy_)(void*) = nullptr;
};

struct AsfStreamName {
    std::uint16_t languageIndex = 0;
    std::u16string name;  // the stored characters
};

struct AsfPayloadExtSystem {
    AsfGuid id{};
    std::uint16_t dataSize = 0;  // 0xFFFF: variable size
    std::vector<std::uint8_t> information;
};

struct AsfExtStreamProps {
    std::uint64_t startTime = 0, endTime = 0;
    std::uint32_t dataBitrate = 0, bufferSize = 0, initialBufferFullness = 0;
    std::uint32_t altDataBitrate = 0, altBufferSize = 0, altInitialBufferFullness = 0;
    std::uint32_t maxObjectSize = 0, flags = 0;
    std::uint16_t streamNumber = 0, languageIndex = 0;
    std::uint64_t avgTimePerFrame = 0;
    std::uint16_t nameCount = 0, systemCount = 0;
    std::vector<AsfStreamName> names;
    std::vector<AsfPayloadExtSystem> systems;
};

// The packet being read and its payload; the seek twins fill records of
// their own. Offsets within a packet are 32-bit so that no packet size
// wraps them.
struct AsfPacketInfo {
    std::uint32_t opaque = 0;
    std::uint32_t offset = 0;
    std::uint32_t errorCorrectionPresent = 0;
    std::uint8_t errorCorrectionLength = 0;
    std::uint8_t packetLengthType = 0;
    std::uint32_t lengthTypeFlagsOffset = 0;
    std::uint8_t paddingLengthType = 0;
    std::uint8_t sequenceType = 0;
    std::uint32_t multiplePayloads = 0;
    std::uint8_t offsetFieldSize = 0;  // 1, 2 or 4
    std::uint8_t offsetLengthType = 0;
    std::uint32_t packetLengthOffset = 0, packetLength = 0;
    std::uint32_t sequenceOffset = 0, sequence = 0;
    std::uint32_t paddingLengthOffset = 0, paddingLength = 0;
    std::uint32_t sendTime = 0;
    std::uint16_t duration = 0;
    std::uint8_t payloadLengthType = 0;
    std::uint8_t payloadLengthFieldSize = 0;
    std::uint32_t payloadFlagsOffset = 0;
    std::uint32_t payloadCount = 0;
};

struct AsfPayloadInfo {
    std::uint32_t payloadStart = 0;
    std::uint32_t payloadSize = 0;
    std::uint8_t streamNumber = 0;
    std::uint8_t mediaObjectNumber = 0;
    std::uint32_t offsetIntoMediaObject = 0;
    std::uint32_t mediaObjectSize = 0;
    std::uint32_t presentationTime = 0;  // ms; 0xFFFFFFFF when the payload carries none
    std::uint8_t replicatedDataLength = 0;
    std::uint32_t payloadDataLength = 0;
    std::uint8_t keyFrame = 0;
    std::uint32_t compressedDataLength = 0;
    std::uint32_t presentationTimeDelta = 0;
    std::uint8_t compressed = 0;
};

// Stream states of cursor reading.
enum AsfCursorState : std::uint32_t {
    kAsfCursorReadPacket = 3,
    kAsfCursorNextPayload = 4,
    kAsfCursorPayload = 5,
    kAsfCursorReady = 7,
    kAsfCursorSkipPayload = 8,
    kAsfCursorCompressed = 9,
    kAsfCursorEnded = 10,
};

// Sub-states of the walk through a compressed payload's sub-payloads.
enum AsfWalkState : std::uint8_t {
    kAsfWalkIdle = 0,
    kAsfWalkReadLength = 1,
    kAsfWalkHandOut = 2,
    kAsfWalkNext = 3,
    kAsfWalkDone = 4,
};

// A stream's own place in the file (cursor reading): its packet, its
// payload, and the walk through a compressed payload.
struct AsfCursor {
    std::uint64_t current = 0, next = 0;
    AsfPacketInfo packet;
    AsfPayloadInfo payload;
    std::uint32_t payloadIndex = 0;
    std::uint32_t dataOffset = 0;  // of the payload's data within the packet
    std::uint64_t dataFileOffset = 0;
    std::uint8_t walk = 0;
    std::uint32_t consumed = 0;
    std::uint8_t subState = kAsfWalkIdle;
    std::uint32_t subLength = 0;
    std::uint32_t state = kAsfCursorReadPacket;
};

// A stream's stored objects (queued reading): one contiguous block, each
// object a header and its bytes. It grows at most once.
struct AsfQueue {
    std::vector<std::uint8_t> data;
    std::uint32_t capacity = 0;
    std::uint32_t used = 0;
    std::uint32_t objects = 0;
    std::uint32_t readPos = 0;
    std::uint32_t grown = 0;
    std::int64_t lastObjectStart = -1;  // video: where the last object began
    void Empty() {
        used = objects = readPos = 0;
        lastObjectStart = -1;
    }
};

// The data path's fields every stream kind has.
struct AsfStreamData {
    std::uint32_t selected = 0;
    AsfQueue queue;
    AsfCursor cursor;
    // ms, the preroll included.
    std::uint32_t objectTime = 0;
    std::uint32_t nextObjectTime = 0;
    // The current object: bytes still to hand out of its payload (or its
    // sub-payload) and of the whole object.
    std::uint32_t bytesLeftPayload = 0;
    std::uint32_t bytesLeftObject = 0;
    std::uint32_t copyInProgress = 0;
    std::uint8_t newObject = 0;
    std::uint32_t objectCounter = 0;
    // The object being stored (queued) or walked (cursor).
    std::uint32_t bytesStored = 0;
    std::uint32_t objectSize = 0;
    std::uint32_t objectNumber = 0;
    std::uint8_t objectKey = 0;
    // The walked compressed payload's time delta and sub-payload area.
    std::uint32_t timeDelta = 0;
    std::uint32_t areaLength = 0;
    // Set by the input when it handed out the object's last piece.
    std::uint32_t lastPieceGiven = 0;
    // The next object's time waits for the next delivery.
    std::uint32_t nextTimeSet = 0;
    std::uint32_t done = 0, pending = 0, delivered = 0, waiting = 0, pendingJoin = 0, highWater = 0,
                  deselect = 0;
};

// What the header gives every stream record: its number and the link to
// its extended stream properties with their payload-extension total.
struct AsfStreamCommon {
    std::uint16_t streamNumber = 0;
    const AsfExtStreamProps* ext = nullptr;
    std::uint16_t payloadExtensionTotal = 0;
    AsfStreamData data;
};

struct AsfAudioStream : AsfStreamCommon {
    std::uint16_t wmaVersion = 0;  // 1 for tag 0x0160, 2 for 0x0161, else 0
    std::uint16_t formatTag = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t avgBytesPerSecond = 0;
    std::uint32_t blockAlign = 0;
    std::uint32_t samplesPerBlock = 0;
    std::uint32_t bitsPerSample = 0;
    std::uint16_t channels = 0;
    std::uint16_t encoderOptions = 0;
    std::uint32_t channelMask = 0;
    std::uint16_t outputBitsPerSample = 16;
    std::uint32_t outputBytesPerSpreadUnit = 0;
    std::uint32_t decodable = 0;
    // 4 makes the next delivery begin a packet; afterwards the last decode
    // step's result, a negative one resetting the decoder first.
    std::uint32_t decoderState = 0;
    // Filled by the data path.
    AsfDecoderSlot wmaDecoder;
    std::uint32_t decoded = 0;
    std::uint32_t pcmBoundary = 0, nextObject = 0, firstObject = 0;
    std::uint8_t piece[128] = {};
    std::uint8_t newBlock = 0;
    std::uint32_t bytesLeftBlock = 0;
    double decodeTime = 0;  // ms
};

struct AsfBitmapInfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0, biHeight = 0;
    std::uint16_t biPlanes = 0, biBitCount = 0;
    std::uint32_t biCompression = 0, biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0, biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0, biClrImportant = 0;
};

struct AsfVideoStream : AsfStreamCommon {
    std::uint32_t encodedWidth = 0;
    std::uint32_t encodedHeight = 0;
    std::uint8_t reservedFlags = 0;
    std::uint16_t formatDataSize = 0;
    AsfBitmapInfoHeader bitmap;
    std::vector<std::uint8_t> codecData;  // at most kAsfMaxCodecData bytes
    // The output format (asf_set_video_output_format).
    std::uint16_t outputBitCount = 0;
    std::uint16_t outputSignificantBits = 0;
    std::uint32_t outputCompression = 0;
    std::uint64_t outputFrameSize = 0;
    std::uint32_t outputFormatCode = 0;
    std::uint32_t decodable = 0;
    // Filled by the data path.
    AsfDecoderSlot wmvDecoder;
    std::uint32_t decoded = 0;
    std::uint32_t keySeen = 0;
    std::uint32_t waitForKey = 0;
    // 1 while the decoder reads the codec-private data through the input.
    std::uint32_t codecPrivateMode = 0;
    std::uint32_t codecPrivateRead = 0;
    // The object the decoder was last given: its key flag and the
    // decoder's status (the seek's skip-forward reads them).
    std::uint8_t decodingKey = 0;
    std::int32_t lastDecoderStatus = 0;
    // The bytes the decoder keeps (at most 6) and one piece after them.
    std::uint8_t piece[6 + kAsfSourceBufferSize] = {};
};

struct AsfOtherStream : AsfStreamCommon {};

struct AsfBitrateEntry {
    std::uint16_t flags = 0;  // the stream number in the low 7 bits
    std::uint32_t averageBitrate = 0;
};

struct AsfMarker {
    std::uint64_t offset = 0;
    std::uint64_t presentationTime = 0;
    std::uint16_t entryLength = 0;
    std::uint32_t sendTime = 0;
    std::uint32_t flags = 0;
    std::uint32_t descriptionLength = 0;  // characters
    std::u16string description;
};

struct AsfScriptCommand {
    std::uint32_t presentationTime = 0;
    std::uint16_t typeIndex = 0;
    std::u16string name;
};

struct AsfScriptCommands {
    std::uint16_t commandCount = 0;
    std::uint16_t typeCount = 0;
    std::vector<std::u16string> typeNames;
    std::vector<AsfScriptCommand> commands;
};

struct AsfMetadataRecord {
    std::uint16_t reserved = 0;
    std::uint16_t streamNumber = 0;
    std::uint16_t nameLength = 0;  // bytes
    std::uint16_t dataType = 0;
    std::uint32_t dataLength = 0;  // as stored; its low 16 bits are read
    std::vector<std::uint8_t> name;
    std::vector<std::uint8_t> data;
};

struct AsfSimpleIndexEntry {
    std::uint32_t packetNumber = 0;
    std::uint16_t packetCount = 0;
};

struct AsfSimpleIndex {
    std::uint16_t streamNumber = 0;
    std::uint32_t interval = 0;  // ms
    std::uint32_t maxPacketCount = 0;
    std::uint32_t entryCount = 0;
    std::vector<AsfSimpleIndexEntry> entries;
};

struct AsfIndexSpecifier {
    std::uint16_t streamNumber = 0;
    std::uint16_t indexType = 0;
};

struct AsfIndexBlock {
    std::uint32_t entryCount = 0;
    std::vector<std::uint64_t> positions;  // one per indexed stream
    std::vector<std::uint32_t> offsets;    // entry-major
};

struct AsfIndex {
    std::uint32_t interval = 0;  // ms as stored
    std::uint16_t specifierCount = 0;
    std::uint32_t blockCount = 0;
    std::vector<AsfIndexSpecifier> specifiers;
    std::vector<AsfIndexBlock> blocks;
};

// A counted block of bytes kept as read.
struct AsfBlob {
    std::uint32_t length = 0;
    std::vector<std::uint8_t> data;
};

// The stored content description with the texts its record points at.
struct AsfContentDescriptionStore {
    AsfContentDescription record{};
    std::u16string texts[5];  // title, author, rights, description, rating
};

struct AsfExtContentDescriptionStore {
    AsfExtContentDescription record{};
    std::vector<AsfContentDescriptor> descriptors;
    std::vector<std::u16string> names;
    std::vector<std::vector<std::uint8_t>> values;
};

struct AsfCodecEntryStore {
    std::uint32_t kind = 0;
    std::uint16_t nameLength = 0;
    std::u16string name;
    std::uint16_t descriptionLength = 0;
    std::u16string description;
    std::uint16_t informationLength = 0;
    std::vector<std::uint8_t> information;
};

// An entry of the active-stream table: the streams that take part in
// reading, in the order they joined.
struct AsfActiveStream {
    std::uint16_t index = 0;
    std::uint32_t kind = 0;
    std::uint32_t finished = 0;
};

// The WMV decoder's input: the reader's current video stream.
class AsfVideoInput : public WmvInput {
public:
    explicit AsfVideoInput(AsfReader* reader) : reader_(reader) {}
    AsfVideoInput(const AsfVideoInput&) = delete;
    // A context assigned afresh keeps serving its own reader.
    AsfVideoInput& operator=(const AsfVideoInput&) { return *this; }
    std::int32_t SupplyVideoData(std::uint32_t kept, std::uint8_t** data, std::uint32_t* length,
                                 std::uint32_t* more) override;

private:
    AsfReader* reader_;
};

// The WMA decoder's input: the reader's current audio stream.
class AsfAudioInput : public WmaInput {
public:
    explicit AsfAudioInput(AsfReader* reader) : reader_(reader) {}
    AsfAudioInput(const AsfAudioInput&) = delete;
    AsfAudioInput& operator=(const AsfAudioInput&) { return *this; }
    HRESULT SupplyAudioData(const std::uint8_t** data, std::uint32_t* length) override;

private:
    AsfReader* reader_;
};

// The context. Everything it holds is freed with it; an open starts from a
// fresh one.
struct AsfReader {
    std::uint32_t magic = 0;
    std::uint64_t lastPacketOffset = 0;
    // The offset of the packet being read; while the header is read, the
    // header read position.
    std::uint64_t currentPacketOffset = 0;
    std::uint64_t firstPacketOffset = 0;
    std::uint64_t nextPacketOffset = 0;
    std::uint64_t headerSize = 0;
    std::uint32_t packetSize = 0, packetCount = 0, playDuration = 0, preroll = 0, sendDuration = 0,
                  maxBitrate = 0;
    std::uint16_t totalStreams = 0, audioCount = 0, videoCount = 0, otherCount = 0;
    std::array<AsfBitrateEntry, kAsfMaxStreams> bitrateTable{};
    std::uint16_t bitrateEntries = 0;
    // 1 when a Stream Bitrate Properties Object was read: the bit rates of
    // the getters come from its table, and it fixed the stream count.
    std::uint32_t bitrateTableFlag = 0;

    AsfPacketInfo packet;
    AsfPayloadInfo payload;
    std::uint32_t payloadIndex = 0;
    std::uint32_t payloadDataOffset = 0;
    std::uint64_t payloadFileOffset = 0;

    std::array<std::unique_ptr<AsfAudioStream>, kAsfMaxStreams> audio;
    std::array<std::unique_ptr<AsfVideoStream>, kAsfMaxStreams> video;
    std::array<std::unique_ptr<AsfOtherStream>, kAsfMaxStreams> other;
    std::array<std::unique_ptr<AsfExtStreamProps>, kAsfMaxStreams> extStreamProps;
    std::uint16_t extStreamPropsCount = 0;

    // Encryption objects, kept as read.
    AsfBlob secretData;
    std::unique_ptr<AsfBlob> protectionType;
    std::unique_ptr<AsfBlob> keyId;
    std::unique_ptr<AsfBlob> extEncryption;
    std::unique_ptr<AsfBlob> typedBlob;  // 8FA7857B-...
    std::uint32_t protectionWord = 0;    // FF889EF1-...'s leading word
    std::unique_ptr<AsfBlob> protectionBlob;
    std::uint8_t protectedContent = 0;

    std::uint32_t packetLoopState = 0;

    std::unique_ptr<AsfContentDescriptionStore> contentDescription;
    std::vector<AsfMarker> markers;
    std::uint32_t markerCount = 0;
    std::unique_ptr<AsfExtContentDescriptionStore> extContentDescription;
    std::unique_ptr<AsfScriptCommands> scriptCommands;

    std::uint8_t indexCount = 0;
    std::array<AsfSimpleIndex, kAsfMaxStreams> simpleIndex;
    std::unique_ptr<AsfIndex> index;

    std::uint32_t headerParsed = 0;

    // The streams whose sample was delivered last.
    std::uint32_t currentAudio = 0, currentVideo = 0, currentOther = 0;
    std::vector<AsfActiveStream> active;
    AsfVideoInput videoInput{this};
    AsfAudioInput audioInput{this};

    std::vector<AsfStreamEntry> streamList;
    AsfSource* source = nullptr;
    // The file's size when the source could tell it, else -1: no array is
    // sized beyond the bytes the file holds.
    std::int64_t fileSize = -1;

    std::uint32_t codecCount = 0;
    std::unique_ptr<std::vector<AsfCodecEntryStore>> codecs;

    std::int32_t postProcessing = 0;
    std::uint32_t decodeParameter = 0;
    std::uint32_t readMode = 0;

    std::vector<AsfMetadataRecord> metadata;
    std::uint16_t metadataCount = 0;
    bool metadataSeen = false;
};

// ---------------------------------------------------------------------------
// Header objects. Parsers take the object's size and the handle; those
// embedded in the header extension also the offset of their heading from
// the position (0 at top level, where the body starts at the position).
// Each leaves the position at the object's end when it reads at top level.

AsfStatus asf_parse_header_objects(AsfReader** handle, std::uint32_t wantDescriptions);
AsfStatus asf_read_header_object(AsfReader** handle);
AsfStatus asf_read_object_heading(AsfReader** handle, AsfGuid* guid, std::uint64_t* size);
AsfStatus asf_peek_object_heading(AsfReader** handle, AsfGuid* guid, std::uint64_t* size,
                                  std::uint64_t offset);
AsfStatus asf_parse_file_properties(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_stream_properties(std::uint32_t size, AsfReader** handle, std::uint32_t offset);
AsfStatus asf_parse_stream_bitrate_properties(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_header_extension(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_ext_stream_properties(std::uint32_t size, AsfReader** handle, std::uint32_t offset);
// A 64-bit time in 100 ns to milliseconds, kept in 32 bits.
std::uint32_t asf_time_to_ms(std::uint32_t low, std::uint32_t high);

// Descriptive, encryption and index objects.
AsfStatus asf_parse_content_description(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_ext_content_description(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_marker(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_script_command(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_codec_list(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_content_encryption(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_ext_content_encryption(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_typed_blob(std::uint32_t size, AsfReader** handle);
AsfStatus asf_parse_metadata(std::uint32_t size, AsfReader** handle, std::uint32_t offset);
AsfStatus asf_parse_protection_blob(std::uint32_t size, AsfReader** handle, std::uint32_t offset);
// Read at the given file offset; the position does not move.
AsfStatus asf_parse_simple_index(AsfReader** handle, std::uint64_t fileOffset, std::uint64_t size,
                                 std::uint16_t streamNumber, AsfSimpleIndex* out);
AsfStatus asf_parse_index(AsfReader** handle, std::uint64_t fileOffset, std::uint64_t size);
// The open's index step: the objects after the last data packet.
AsfStatus asf_read_indexes(AsfReader** handle);

// ---------------------------------------------------------------------------
// Data packets and payloads. The reader's own records are read at its
// current packet offset; the twins read at an explicit file offset into
// the caller's records.

AsfStatus asf_read_packet_header(AsfReader* reader);
AsfStatus asf_read_packet_header_at(AsfReader** handle, std::uint64_t fileOffset, AsfPacketInfo* packet);
AsfStatus asf_read_payload_header(AsfReader* reader);
AsfStatus asf_read_payload_header_at(AsfReader* reader, std::uint64_t packetOffset, AsfPacketInfo* packet,
                                     AsfPayloadInfo* payload);

// The default palette of 8-bit output (blue, green, red per entry).
const std::uint8_t (&asf_default_palette())[256][3];

// Stream records by number (first match), or null.
AsfAudioStream* asf_find_audio_stream(AsfReader* reader, std::uint16_t streamNumber);
AsfVideoStream* asf_find_video_stream(AsfReader* reader, std::uint16_t streamNumber);
AsfOtherStream* asf_find_other_stream(AsfReader* reader, std::uint16_t streamNumber);

// ---------------------------------------------------------------------------
// The data path.

// A stream's record by kind and index in its table, or null.
AsfStreamCommon* asf_stream_at(AsfReader* reader, std::uint32_t kind, std::uint16_t index);
// The entry of the active-stream table for a stream, or null.
AsfActiveStream* asf_find_active(AsfReader* reader, std::uint32_t kind, std::uint16_t index);
// The index in its kind's table of a stream number, or -1.
int asf_stream_index(AsfReader* reader, std::uint32_t kind, std::uint16_t streamNumber);

// Queued reading.
AsfStatus asf_read_packets(AsfReader* reader);
AsfStatus asf_store_payload(AsfReader* reader, std::uint32_t length, std::uint32_t kind, std::uint32_t time,
                            std::uint32_t objectNumber, std::uint16_t index, std::uint32_t newObject,
                            std::uint32_t compressed);
AsfStatus asf_deliver_queued_sample(AsfReader* reader, std::uint16_t* stream, std::uint32_t* info);
AsfStatus asf_read_next_sample_queued(AsfReader* reader, std::uint32_t* stream, std::uint32_t* info);
// The queued capacity of a stream (kind, read decoded or not).
std::uint32_t asf_queue_capacity(const AsfReader* reader, std::uint32_t kind, bool decodedVideo);
// Takes the consumed bytes off the front of a queue.
void asf_compact_queue(AsfQueue* queue);

// Copy-out of the current stream's object, both read modes; a null
// destination (video and other) consumes without copying.
AsfStatus asf_copy_audio_object(std::uint8_t* destination, std::uint32_t* count, AsfReader* reader,
                                std::uint32_t maximum);
AsfStatus asf_copy_video_object(std::uint8_t* destination, std::uint32_t* count, AsfReader* reader,
                                std::uint32_t maximum);
AsfStatus asf_copy_other_object(std::uint8_t* destination, std::uint32_t* count, AsfReader* reader,
                                std::uint32_t maximum);

// Cursor reading.
AsfStatus asf_read_next_sample_cursors(AsfReader* reader, std::uint32_t* stream, std::uint32_t* info);
AsfStatus asf_advance_stream_cursor(AsfReader* reader, std::uint32_t kind, std::uint16_t index);
AsfStatus asf_deliver_cursor_sample(AsfReader* reader, std::uint16_t* stream, std::uint32_t* info,
                                    std::uint32_t kind, std::uint16_t index);
AsfStatus asf_position_stream_cursor(AsfReader* reader, std::uint16_t streamNumber, std::uint64_t time,
                                     std::uint64_t* reached);
// Copies the reader's packet offsets into a stream's cursor, state 3.
void asf_reset_cursor(AsfReader* reader, AsfStreamData* data);

// Seeking.
AsfStatus asf_estimate_packet_offset(AsfReader* reader, std::uint64_t time, std::uint64_t* offset);
AsfStatus asf_find_reached_time(AsfReader* reader, std::uint16_t streamNumber, std::uint64_t time,
                                std::uint64_t* reached);

// The decoded video delivery shared by both read modes: runs the decoder
// on the current object. *info 1 when a picture is ready.
AsfStatus asf_decode_video_object(AsfReader* reader, AsfVideoStream* stream, std::uint32_t* info);
// Resets a WMV3 decoder (the older versions keep their state).
void asf_reset_wmv(AsfVideoStream* stream);
// The decoded audio delivery: one decode step of the WMA decoder; queued
// reading also begins a packet after a sequence refusal.
AsfStatus asf_decode_audio_step(AsfReader* reader, AsfAudioStream* stream, std::uint32_t* info, bool queued);
// Creates a WMA stream's decoder; false when it cannot be made.
bool asf_create_wma(AsfReader* reader, AsfAudioStream* stream);
// Resets a stream's WMA decoder when it has one.
void asf_reset_wma(AsfAudioStream* stream);
// PCM of a decoded audio stream into the caller's buffers.
AsfStatus asf_get_pcm(AsfReader* reader, AsfAudioStream* stream, std::uint8_t* first, std::uint8_t* second,
                      std::uint32_t maxFrames, std::uint32_t* count);
// Copies the rest of a stream's pending object into scratch.
AsfStatus asf_drain_pending(AsfReader* reader, std::uint32_t kind, std::uint16_t index);
