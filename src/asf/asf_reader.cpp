// The reader's context, its source, the open and the information getters.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "asf/asf_context.h"

// Offsets are cast to long before fseek, so on a platform with a 32-bit long the build stops here
// instead of cutting large offsets short.
static_assert(sizeof(long) >= 8, "the source seeks with 64-bit offsets through fseek");

namespace {

// The magic is read through the pointer, so null is ruled out first.
bool Usable(const AsfReader* reader) { return reader && reader->magic == kAsfMagic; }
// headerParsed is set as the last step of asf_parse_header, so the getters that test this refuse a
// reader whose open stopped halfway.
bool Parsed(const AsfReader* reader) { return Usable(reader) && reader->headerParsed == 1; }

// Leaves the file position at the end; asf_read_source seeks to an absolute offset before each
// read, so nothing depends on it. An unknown size is -1, which by itself does not stop the open.
std::int64_t SourceSize(AsfSource* source) {
    if (!source || !source->file) return -1;
    if (std::fseek(source->file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(source->file);
    return size < 0 ? -1 : static_cast<std::int64_t>(size);
}

// The bitrate table's entry of a stream, searched over as many entries as
// the stream count it set.
bool TableBitrate(const AsfReader* reader, std::uint16_t streamNumber, std::uint32_t* rate) {
    // The smaller count wins: with 3 streams and 2 table entries, only 2 are searched.
    const int entries = std::min<int>(reader->totalStreams, reader->bitrateEntries);
    for (int i = 0; i < entries; ++i) {
        // The whole field is compared, so an entry with bits set beyond the stream number does not
        // match.
        if (reader->bitrateTable[static_cast<std::size_t>(i)].flags == streamNumber) {
            *rate = reader->bitrateTable[static_cast<std::size_t>(i)].averageBitrate;
            return true;
        }
    }
    // *rate is left alone on a miss, so each caller chooses its own fallback.
    return false;
}

std::uint32_t BytesToBits(std::uint32_t bytesPerSecond) {
    // Widened before the multiplication so that the overflow can be seen: 536,870,912 bytes/s
    // makes 4,294,967,296 bits, one more than 32 bits hold, and is returned as 4,294,967,295.
    const std::uint64_t bits = static_cast<std::uint64_t>(bytesPerSecond) * 8;
    return bits > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(bits);
}

std::uint32_t AudioBitrate(const AsfReader* reader, const AsfAudioStream& s) {
    std::uint32_t rate = 0;
    // A stream absent from the table falls through to its own byte rate, whereas VideoBitrate
    // answers 0 in that case.
    if (reader->bitrateTableFlag && TableBitrate(reader, s.streamNumber, &rate)) return rate;
    return BytesToBits(s.avgBytesPerSecond);
}

// Without a bitrate table, what the file's maximum leaves after the first
// audio stream, less a tenth for overhead. A maximum below the audio rate
// gives 0 rather than a wrapped figure.
std::uint32_t VideoBitrate(const AsfReader* reader, const AsfVideoStream& s) {
    if (reader->bitrateTableFlag) {
        std::uint32_t rate = 0;
        return TableBitrate(reader, s.streamNumber, &rate) ? rate : 0;
    }
    std::uint64_t rest = reader->maxBitrate;
    if (reader->audioCount > 0 && reader->audio[0]) {
        const std::uint64_t audio = static_cast<std::uint64_t>(reader->audio[0]->avgBytesPerSecond) * 8;
        // With a maximum of 1,000,000 bit/s and audio at 16,000 bytes/s (128,000 bit/s), 872,000
        // remains and the result is 784,800.
        rest = rest > audio ? rest - audio : 0;
    }
    return static_cast<std::uint32_t>(rest * 9 / 10);
}

bool PaletteFourcc(std::uint32_t fourcc) {
    for (const char* name : {"WMV1", "WMV2", "WMV3", "MP4S", "MP43", "MP42"}) {
        std::uint32_t code = 0;
        // Copies the four characters without the terminator, in memory order, so on a
        // little-endian machine "WMV3" becomes 0x33564D57. The match is case-sensitive.
        std::memcpy(&code, name, 4);
        if (code == fourcc) return true;
    }
    return false;
}

template <class Stream>
Stream* FindIn(const std::array<std::unique_ptr<Stream>, kAsfMaxStreams>& table, std::uint16_t count,
               std::uint16_t streamNumber) {
    // Bounded by the table as well as the count; empty slots are skipped, and the first of two
    // streams with the same number wins.
    for (std::uint16_t i = 0; i < count && i < kAsfMaxStreams; ++i)
        if (table[i] && table[i]->streamNumber == streamNumber) return table[i].get();
    return nullptr;
}

}  // namespace

// None of the three lookups checks the reader for null; the getters do so through Parsed before
// calling them.
AsfAudioStream* asf_find_audio_stream(AsfReader* reader, std::uint16_t streamNumber) {
    return FindIn(reader->audio, reader->audioCount, streamNumber);
}
AsfVideoStream* asf_find_video_stream(AsfReader* reader, std::uint16_t streamNumber) {
    return FindIn(reader->video, reader->videoCount, streamNumber);
}
AsfOtherStream* asf_find_other_stream(AsfReader* reader, std::uint16_t streamNumber) {
    return FindIn(reader->other, reader->otherCount, streamNumber);
}

std::uint32_t asf_read_source(AsfReader*, std::uint64_t offset, std::uint32_t count,
                              const std::uint8_t** data, AsfSource* source) {
    // A request over the buffer size is refused whole, not trimmed, because fread below writes
    // count bytes into the caller's buffer.
    if (!data || !source || !source->file || !source->buffer || count > kAsfSourceBufferSize) return 0;
    // A larger value would turn negative in the cast to long.
    if (offset > static_cast<std::uint64_t>(LONG_MAX)) return 0;
    if (std::fseek(source->file, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    // Fewer bytes may arrive near the end of the file, and 0 at the end itself with *data already
    // set, so callers compare the result with what they asked for. Each read overwrites the bytes
    // of the one before.
    const std::size_t got = std::fread(source->buffer, 1, count, source->file);
    *data = source->buffer;
    return static_cast<std::uint32_t>(got);
}

bool asf_is_header_object(const std::uint8_t* bytes, std::size_t size) {
    // The size test comes first because bytes 28 and 29 follow the 16-byte GUID, the 8-byte object
    // size and the 4-byte object count.
    return bytes && size >= 30 && AsfGuidAt(bytes, asfguid::kHeader) && bytes[28] == 1 && bytes[29] == 2;
}

AsfReader* asf_create(AsfSource* source) {
    AsfReader* reader = new (std::nothrow) AsfReader();
    if (!reader) return nullptr;
    reader->magic = kAsfMagic;
    // Only the pointer is kept, and asf_open takes it from here again on each call, so the source
    // must stay alive as long as the reader is used.
    reader->source = source;
    return reader;
}

AsfStatus asf_open(AsfReader** handle, std::uint32_t outputFormat, std::uint32_t skipIndex,
                   std::int32_t postProcessing, std::uint32_t readMode) {
    if (!handle || !*handle) return ASF_BAD_ARGUMENT;
    if (postProcessing < -1 || postProcessing > 4) return ASF_BAD_ARGUMENT;
    // Must precede the next line, which trusts the reader's source field.
    if ((*handle)->magic != kAsfMagic) return ASF_BAD_ARGUMENT;
    // The source travels as an argument because asf_parse_header clears the context that holds it.
    return asf_parse_header(handle, outputFormat, skipIndex, (*handle)->source, postProcessing, readMode);
}

AsfStatus asf_parse_header(AsfReader** handle, std::uint32_t outputFormat, std::uint32_t skipIndex,
                           AsfSource* source, std::int32_t postProcessing, std::uint32_t readMode) {
    if (!handle || !*handle) return ASF_BAD_ARGUMENT;
    // The context is reset in place, so the handle keeps its value, but lists and records handed
    // out by the getters before a second open are no longer valid.
    AsfReader* r = *handle;
    try {
        // A second open starts from an empty context; what the first one
        // held is freed, not dropped.
        *r = AsfReader{};
        r->source = source;
        r->postProcessing = postProcessing;
        r->readMode = readMode;
        // Restored before the parsing starts, so that a refused open leaves a reader asf_open
        // still accepts.
        r->magic = kAsfMagic;
        r->fileSize = SourceSize(source);

        AsfStatus st = asf_parse_header_objects(handle, 1);
        if (st != ASF_OK) return st;
        // Packets are of equal size: first offset 5,000, 10 packets of 3,200 bytes put the last at
        // 33,800. A count of 0 is split off because count - 1 would wrap; the cast keeps the
        // product in 64 bits.
        r->lastPacketOffset =
            r->packetCount == 0
                ? r->firstPacketOffset
                : r->firstPacketOffset + static_cast<std::uint64_t>(r->packetCount - 1) * r->packetSize;
        r->currentPacketOffset = r->firstPacketOffset;
        r->nextPacketOffset = r->firstPacketOffset;
        r->packetLoopState = kAsfLoopReadPacket;

        // Comes after the header parse, which supplies the video streams the format is applied to.
        // Whatever the setter's failure, the caller sees ASF_BAD_OUTPUT_FORMAT.
        if (asf_set_video_output_format(r, outputFormat) != ASF_OK) return ASF_BAD_OUTPUT_FORMAT;
        if (!skipIndex) {
            // A failed index read fails the whole open; a caller that can do without indexes
            // passes a nonzero skipIndex.
            st = asf_read_indexes(handle);
            if (st != ASF_OK) return st;
        }

        // One entry per stream record, whatever count the bitrate table gave.
        r->streamList.clear();
        r->streamList.reserve(static_cast<std::size_t>(r->audioCount) + r->videoCount + r->otherCount);
        // These loops dereference each slot below its count without a check, unlike FindIn, so the
        // parser must leave no gaps. The order of the three loops is the order the list promises.
        for (std::uint16_t i = 0; i < r->audioCount; ++i)
            r->streamList.push_back({r->audio[i]->streamNumber, kAsfKindAudio});
        for (std::uint16_t i = 0; i < r->videoCount; ++i)
            r->streamList.push_back({r->video[i]->streamNumber, kAsfKindVideo});
        for (std::uint16_t i = 0; i < r->otherCount; ++i)
            r->streamList.push_back({r->other[i]->streamNumber, kAsfKindOther});
        // Stays last: from here on the getters answer.
        r->headerParsed = 1;
        return ASF_OK;
    } catch (const std::bad_alloc&) {
        // The reader stays allocated, so the caller still has to close it.
        return ASF_NO_MEMORY;
    }
}

AsfStatus asf_close(AsfReader** handle) {
    if (!handle || !*handle) return ASF_BAD_ARGUMENT;
    // Destroys the context and what it owns. Clearing the handle afterwards makes a second close
    // return ASF_BAD_ARGUMENT instead of deleting twice.
    delete *handle;
    *handle = nullptr;
    return ASF_OK;
}

AsfStatus asf_get_stream_list(AsfReader* reader, std::uint32_t* count, const AsfStreamEntry** list) {
    // Both outputs are cleared before the checks, so a refused call leaves a count of 0 and a null
    // list.
    if (count) *count = 0;
    if (list) *list = nullptr;
    if (!count || !list || !Parsed(reader)) return ASF_BAD_ARGUMENT;
    *count = static_cast<std::uint32_t>(reader->streamList.size());
    *list = reader->streamList.data();
    return ASF_OK;
}

AsfStatus asf_get_file_properties(AsfReader* reader, AsfFileProperties* out) {
    if (!out || !Parsed(reader)) return ASF_BAD_ARGUMENT;
    std::memset(out, 0, sizeof(*out));
    out->playDuration = reader->playDuration;
    out->preroll = reader->preroll;
    out->sendDuration = reader->sendDuration;
    out->maxBitrate = reader->maxBitrate;
    out->protectedContent = reader->protectedContent;
    out->packetSize = reader->packetSize;
    out->firstPacketOffset = reader->firstPacketOffset;
    return ASF_OK;
}

AsfStatus asf_get_audio_stream_info(AsfReader* reader, std::uint16_t streamNumber, AsfAudioStreamInfo* out) {
    if (!out || !Parsed(reader)) return ASF_BAD_ARGUMENT;
    std::memset(out, 0, sizeof(*out));
    const AsfAudioStream* s = asf_find_audio_stream(reader, streamNumber);
    // The record has been cleared by now, so an unknown number leaves zeros and not the caller's
    // old values.
    if (!s) return ASF_NO_SUCH_STREAM;
    out->formatTag = s->formatTag;
    out->bitRate = AudioBitrate(reader, *s);
    out->bitsPerSample = static_cast<std::uint16_t>(s->bitsPerSample);
    out->samplesPerSecond = s->samplesPerSecond;
    out->channels = s->channels;
    out->blockAlign = s->blockAlign;
    out->outputBitsPerSample = s->outputBitsPerSample;
    out->channelMask = s->channelMask;
    out->streamNumber = s->streamNumber;
    return ASF_OK;
}

AsfStatus asf_get_video_stream_info(AsfReader* reader, std::uint16_t streamNumber, AsfVideoStreamInfo* out) {
    if (!out || !Parsed(reader)) return ASF_BAD_ARGUMENT;
    std::memset(out, 0, sizeof(*out));
    const AsfVideoStream* s = asf_find_video_stream(reader, streamNumber);
    if (!s) return ASF_NO_SUCH_STREAM;
    out->fourcc = s->bitmap.biCompression;
    out->bitRate = VideoBitrate(reader, *s);
    out->width = s->encodedWidth;
    out->height = s->encodedHeight;
    // In other cases the palette keeps the zeros of the memset.
    if (s->outputBitCount == 8 && PaletteFourcc(s->bitmap.biCompression))
        std::memcpy(out->palette, asf_default_palette(), sizeof(out->palette));
    out->streamNumber = s->streamNumber;
    out->outputBitCount = s->outputBitCount;
    out->outputCompression = s->outputCompression;
    return ASF_OK;
}

AsfStatus asf_get_codec_entry(AsfReader* reader, std::uint16_t index, AsfCodecEntry* out) {
    // Asks only for the magic, not for a completed open, so a codec list already read can be
    // queried even when a later step of the open failed.
    if (!out || !Usable(reader)) return ASF_BAD_ARGUMENT;
    std::memset(out, 0, sizeof(*out));
    if (!reader->codecs) return ASF_READ_FAILED;
    // Tested against the stated count and the entries really held, whichever is smaller.
    if (index >= reader->codecCount || index >= reader->codecs->size()) return ASF_BAD_CODEC_INDEX;
    const AsfCodecEntryStore& e = (*reader->codecs)[index];
    out->kind = e.kind;
    out->nameLength = e.nameLength;
    // An empty text gives a null pointer whatever its stored length says, so callers test the
    // pointer before using the length.
    out->name = e.name.empty() ? nullptr : e.name.data();
    out->descriptionLength = e.descriptionLength;
    out->description = e.description.empty() ? nullptr : e.description.data();
    out->informationLength = e.informationLength;
    out->information = e.information.empty() ? nullptr : e.information.data();
    return ASF_OK;
}

AsfStatus asf_get_content_description(AsfReader* reader, const AsfContentDescription** out) {
    if (out) *out = nullptr;
    if (!out || !Parsed(reader)) return ASF_BAD_ARGUMENT;
    // A file without the object still returns ASF_OK with a null record, so callers must test the
    // pointer too. The record lives inside the context and ends with a close or a second open.
    if (reader->contentDescription) *out = &reader->contentDescription->record;
    return ASF_OK;
}

AsfStatus asf_get_extended_content_description(AsfReader* reader, const AsfExtContentDescription** out) {
    if (out) *out = nullptr;
    if (!out || !Parsed(reader)) return ASF_BAD_ARGUMENT;
    if (reader->extContentDescription) *out = &reader->extContentDescription->record;
    return ASF_OK;
}

AsfStatus asf_find_stream_kind(AsfReader* reader, std::uint16_t streamNumber, std::uint32_t* kind) {
    // A file with no streams at all gives ASF_BAD_ARGUMENT, not ASF_UNKNOWN_STREAM.
    if (!kind || !Parsed(reader) || reader->streamList.empty()) return ASF_BAD_ARGUMENT;
    // Audio entries come first, so a number used by both an audio and a video stream is reported
    // as audio.
    for (const AsfStreamEntry& e : reader->streamList) {
        if (e.streamNumber == streamNumber) {
            *kind = e.kind;
            return ASF_OK;
        }
    }
    return ASF_UNKNOWN_STREAM;
}
