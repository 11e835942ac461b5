// The header: the Header Object, its parse loop, and the objects that
// structure the file (file properties, streams, bitrates, the header
// extension and the extended stream properties in it).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "asf/asf_object_body.h"
#include "base/int_ops.h"

namespace {

// Sizes that pass the checks against this bound fit in 32 bits, so the casts to std::uint32_t
// before a parser is called lose nothing.
constexpr std::uint64_t kFourGiB = 0x100000000ull;

AsfReader* ReaderOf(AsfReader** handle) { return handle ? *handle : nullptr; }

// Where an object parser's body starts: at the position at top level,
// after the heading at position + offset when embedded.
std::uint64_t BodyStart(const AsfReader* r, std::uint32_t offset) {
    // Offset 0 can stand for top level because an embedded object never starts there: the first
    // one in a header extension sits at offset 22. At top level the heading has already been
    // consumed, while an embedded heading was only peeked at and its 24 bytes still have to be
    // skipped.
    return offset == 0 ? r->currentPacketOffset : r->currentPacketOffset + offset + 24;
}

// The kinds the parse loop dispatches, in the order it compares them.
enum class Kind {
    kFileProperties,
    kStreamProperties,
    kContentEncryption,
    kExtContentEncryption,
    kContentDescription,
    kMarker,
    kExtContentDescription,
    kScriptCommand,
    kTypedBlob,
    kStreamBitrate,
    kCodecList,
    kHeaderExtension,
    // Sizes the seen array of the parse loop, so a new kind must be added above it.
    kCount
};

// One row of the parse table. The parse function gets the full object size, its 24-byte heading
// included, and finds the reader's position at the first body byte.
struct Dispatch {
    const AsfGuid* guid;
    Kind kind;
    bool descriptive;  // skipped when descriptions are not wanted
    AsfStatus (*parse)(std::uint32_t, AsfReader**);
};

// Gives the stream parser the two-argument shape the table needs. The 0 also tells it to move the
// reader's position, which it leaves alone for an embedded object.
AsfStatus ParseTopStreamProperties(std::uint32_t size, AsfReader** handle) {
    return asf_parse_stream_properties(size, handle, 0);
}

const Dispatch kDispatch[] = {
    {&asfguid::kFileProperties, Kind::kFileProperties, false, asf_parse_file_properties},
    {&asfguid::kStreamProperties, Kind::kStreamProperties, false, ParseTopStreamProperties},
    {&asfguid::kContentEncryption, Kind::kContentEncryption, false, asf_parse_content_encryption},
    {&asfguid::kExtContentEncryption, Kind::kExtContentEncryption, false, asf_parse_ext_content_encryption},
    {&asfguid::kContentDescription, Kind::kContentDescription, true, asf_parse_content_description},
    {&asfguid::kMarker, Kind::kMarker, true, asf_parse_marker},
    {&asfguid::kExtContentDescription, Kind::kExtContentDescription, true, asf_parse_ext_content_description},
    {&asfguid::kScriptCommand, Kind::kScriptCommand, true, asf_parse_script_command},
    {&asfguid::kTypedBlob, Kind::kTypedBlob, false, asf_parse_typed_blob},
    {&asfguid::kStreamBitrateProperties, Kind::kStreamBitrate, false, asf_parse_stream_bitrate_properties},
    {&asfguid::kCodecList, Kind::kCodecList, false, asf_parse_codec_list},
    {&asfguid::kHeaderExtension, Kind::kHeaderExtension, false, asf_parse_header_extension},
};

// Once a bitrate table has been read, its entry count is the total and later streams no longer add
// to it. With two streams, then a table of three entries, then one more stream, the total goes 2,
// 3 and stays 3.
void CountStream(AsfReader* r) {
    if (!r->bitrateTableFlag) ++r->totalStreams;
}

// The WAVEFORMATEX of an audio stream and its error-correction data.
AsfStatus ReadAudioStream(AsfReader* r, AsfObjectBody& body, std::uint32_t typeLength, std::uint32_t ecLength,
                          const AsfGuid& ecType, std::uint16_t streamNumber) {
    // A 128th audio stream has no slot.
    if (r->audioCount >= kAsfMaxStreams) return ASF_HEADER_REFUSED;
    auto stream = std::make_unique<AsfAudioStream>();
    AsfAudioStream& s = *stream;
    s.streamNumber = streamNumber;
    // The reader takes ownership before the format is read, so a stream that fails further down
    // still occupies its slot. The reference s stays valid because moving the unique_ptr does not
    // move the record.
    r->audio[r->audioCount++] = std::move(stream);
    CountStream(r);

    // Fields beyond a short part read as 0.
    std::uint8_t w[kAsfSourceBufferSize] = {};
    // The whole part is consumed, even the bytes no field uses, because the error-correction data
    // starts right after it and is read from the same body.
    if (typeLength > 0) {
        if (typeLength > body.Left() || typeLength > kAsfSourceBufferSize) return ASF_SHORT_READ;
        const AsfStatus st = body.Bytes(w, typeLength);
        if (st != ASF_OK) return st;
    }
    s.formatTag = base::Le16(w);
    s.channels = base::Le16(w + 2);
    s.samplesPerSecond = base::Le32(w + 4);
    s.avgBytesPerSecond = base::Le32(w + 8);
    s.blockAlign = base::Le16(w + 12);
    s.bitsPerSample = base::Le16(w + 14);
    // These are the usual speaker bits: 3 is front left plus front right, 4 is front centre. Other
    // channel counts get no mask.
    s.channelMask = s.channels == 2 ? 3 : s.channels == 1 ? 4 : 0;
    s.wmaVersion = s.formatTag == 0x0160 ? 1 : s.formatTag == 0x0161 ? 2 : 0;
    if (s.wmaVersion == 1) {
        // The two version 1 fields end at byte 22, after the 18 bytes of the common WAVEFORMATEX.
        // Without this test a short part would pass its zero filling off as real values.
        if (typeLength < 22) return ASF_READ_FAILED;
        s.samplesPerBlock = base::Le16(w + 18);
        s.encoderOptions = base::Le16(w + 20);
    } else if (s.wmaVersion == 2) {
        if (typeLength < 28) return ASF_READ_FAILED;
        // Version 2 stores this field in 32 bits where version 1 uses 16, which moves the encoder
        // options from byte 20 to byte 22.
        s.samplesPerBlock = base::Le32(w + 18);
        s.encoderOptions = base::Le16(w + 22);
    }

    // Stays 0 when the stream carries no error-correction data, and the output size computed below
    // is then 0 as well.
    std::uint32_t spread = 0;
    if (ecLength > 0) {
        std::uint8_t e[9] = {};
        if (ecType == asfguid::kAudioSpreadWord) {
            const AsfStatus st = body.Bytes(e, 9);
            if (st != ASF_OK) return st;
            spread = base::Le32(e);
        } else if (ecType == asfguid::kAudioSpread) {
            const AsfStatus st = body.Bytes(e, 8);
            if (st != ASF_OK) return st;
            // The first byte is a multiplier and only 0 or 1 is accepted, so the spread ends up as
            // either 0 or the 16-bit length that follows. The product is at most 255 * 65535 and
            // cannot overflow before the test.
            spread = static_cast<std::uint32_t>(e[0]) * base::Le16(e + 1);
            if (e[0] > 1) return ASF_READ_FAILED;
        } else {
            return ASF_READ_FAILED;
        }
    }
    if (s.wmaVersion != 0) {
        // A block align of 0 divides nothing: such a stream is not
        // decodable.
        if (s.blockAlign != 0) {
            // Bytes of PCM that one spread yields: sample bytes times channels times samples per
            // block times whole blocks in the spread. With 16 bits, 2 channels, 2048 samples, a
            // spread of 2230 and a block align of 743, the division gives 3 and the result is 2 *
            // 2 * 2048 * 3 = 24576. The leading cast keeps the product in 64 bits.
            const std::uint64_t unit = static_cast<std::uint64_t>(s.bitsPerSample / 8) * s.channels *
                                       s.samplesPerBlock * (spread / s.blockAlign);
            s.outputBytesPerSpreadUnit = unit > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(unit);
            s.decodable = 1;
        }
        s.decoderState = 4;
    }
    return ASF_OK;
}

AsfStatus ReadVideoStream(AsfReader* r, AsfObjectBody& body, std::uint32_t typeLength, const AsfGuid& ecType,
                          std::uint16_t streamNumber) {
    if (typeLength == 0) return ASF_OK;  // no record
    if (typeLength > body.Left()) return ASF_SHORT_READ;
    // 51 bytes are the 11-byte prefix (width, height, flags, format size) plus the 40-byte bitmap
    // header. This and the next checks run before a slot is taken, so a stream refused here leaves
    // no record, unlike an audio stream.
    if (ecType != asfguid::kNoErrorCorrection || typeLength < 51) return ASF_READ_FAILED;
    std::uint8_t v[51];
    AsfStatus st = body.Bytes(v, sizeof(v));
    if (st != ASF_OK) return st;
    if (v[8] != 2) return ASF_READ_FAILED;
    if (r->videoCount >= kAsfMaxStreams) return ASF_HEADER_REFUSED;
    auto stream = std::make_unique<AsfVideoStream>();
    AsfVideoStream& s = *stream;
    s.streamNumber = streamNumber;
    r->video[r->videoCount++] = std::move(stream);
    CountStream(r);

    s.encodedWidth = base::Le32(v);
    s.encodedHeight = base::Le32(v + 4);
    s.reservedFlags = v[8];
    s.formatDataSize = base::Le16(v + 9);
    AsfBitmapInfoHeader& b = s.bitmap;
    b.biSize = base::Le32(v + 11);
    b.biWidth = static_cast<std::int32_t>(base::Le32(v + 15));
    b.biHeight = static_cast<std::int32_t>(base::Le32(v + 19));
    b.biPlanes = base::Le16(v + 23);
    b.biBitCount = base::Le16(v + 25);
    b.biCompression = base::Le32(v + 27);
    b.biSizeImage = base::Le32(v + 31);
    b.biXPelsPerMeter = static_cast<std::int32_t>(base::Le32(v + 35));
    b.biYPelsPerMeter = static_cast<std::int32_t>(base::Le32(v + 39));
    b.biClrUsed = base::Le32(v + 43);
    b.biClrImportant = base::Le32(v + 47);
    // The format size counts the 40-byte bitmap header too, and only what exceeds it is codec
    // data. The test on typeLength keeps the subtraction of 51 below from giving 0 or wrapping.
    if (s.formatDataSize > 40 && typeLength >= 52) {
        // Cut at the record's room and at the end of the part.
        std::uint32_t keep = s.formatDataSize - 40u;
        // With a format size of 80 and a typeLength of 71, the header claims 40 bytes of codec
        // data but the part has 20 left, so 20 are kept.
        keep = std::min(keep, typeLength - 51);
        keep = std::min(keep, kAsfMaxCodecData);
        st = body.Block(keep, &s.codecData);
        if (st != ASF_OK) return st;
    }
    return ASF_OK;
}

}  // namespace

// Turns a 64-bit count of 100 ns units, given as two halves, into milliseconds. One step of the
// high half is 2^32 / 10000 = 429496.7296 ms. Each half is truncated by itself, so the sum can be
// 1 ms short: low 9999 and high 1 give 0 + 429496, while the exact value is 429497.7.
std::uint32_t asf_time_to_ms(std::uint32_t low, std::uint32_t high) {
    const double highMs = std::trunc(static_cast<double>(high) * 429496.7296);
    // The detour through 64 bits matters: converting a double beyond the 32-bit range straight to
    // std::uint32_t is undefined, whereas narrowing the 64-bit integer just keeps its low bits.
    return low / 10000 + static_cast<std::uint32_t>(static_cast<std::uint64_t>(highMs));
}

// Expects the position to be 0, since the parse loop later compares absolute positions with the
// headerSize stored here. On success the position is at the first object inside the header; on
// failure it has not moved.
AsfStatus asf_read_header_object(AsfReader** handle) {
    AsfReader* r = ReaderOf(handle);
    if (!r) return ASF_BAD_ARGUMENT;
    std::uint8_t h[30];
    const AsfStatus st = asf_read_exact(r, r->currentPacketOffset, sizeof(h), h);
    if (st != ASF_OK) return st;
    if (!asf_is_header_object(h, sizeof(h))) return ASF_HEADER_REFUSED;
    // The header and each of its objects end below 4 GiB.
    const std::uint64_t size = base::Le64(h + 16);
    if (size >= kFourGiB) return ASF_HEADER_REFUSED;
    r->headerSize = size;
    // The Data Object follows the header, and its own fixed part of 50 bytes comes before the
    // first packet.
    r->firstPacketOffset = size + 50;
    r->currentPacketOffset += sizeof(h);
    return ASF_OK;
}

// Reads a heading at a distance from the current position without moving it, which lets embedded
// objects be walked from a fixed base. The size is handed back as stored, so the caller has to
// check it. On failure neither output is written.
AsfStatus asf_peek_object_heading(AsfReader** handle, AsfGuid* guid, std::uint64_t* size,
                                  std::uint64_t offset) {
    AsfReader* r = ReaderOf(handle);
    if (!r || !guid || !size) return ASF_BAD_ARGUMENT;
    std::uint8_t h[24];
    const AsfStatus st = asf_read_exact(r, r->currentPacketOffset + offset, sizeof(h), h);
    if (st != ASF_OK) return st;
    std::memcpy(guid->data(), h, 16);
    *size = base::Le64(h + 16);
    return ASF_OK;
}

AsfStatus asf_read_object_heading(AsfReader** handle, AsfGuid* guid, std::uint64_t* size) {
    const AsfStatus st = asf_peek_object_heading(handle, guid, size, 0);
    // Dereferencing the handle is fine here because the peek has already turned a null handle or
    // reader into an error.
    if (st == ASF_OK) (*handle)->currentPacketOffset += 24;
    return st;
}

// Uses currentPacketOffset as its cursor from the start of the file to the end of the header.
// Objects are parsed in file order, and extended records are tied to streams only after the loop,
// because either may come first.
AsfStatus asf_parse_header_objects(AsfReader** handle, std::uint32_t wantDescriptions) {
    AsfReader* r = ReaderOf(handle);
    if (!r) return ASF_BAD_ARGUMENT;
    r->currentPacketOffset = 0;
    AsfStatus st = asf_read_header_object(handle);
    if (st != ASF_OK) return st;

    bool seen[static_cast<int>(Kind::kCount)] = {};
    while (r->currentPacketOffset < r->headerSize) {
        AsfGuid guid;
        std::uint64_t size = 0;
        st = asf_read_object_heading(handle, &guid, &size);
        if (st != ASF_OK) return st;
        // This is the start of the body, 24 bytes past the start of the object, which is why the
        // end below takes 24 off again.
        const std::uint64_t at = r->currentPacketOffset;
        // Checked before the end is formed, so the sum cannot wrap.
        if (size < 24 || size > kFourGiB || at + size > kFourGiB || at + size > r->firstPacketOffset)
            return ASF_HEADER_REFUSED;
        const std::uint64_t end = at + size - 24;
        for (const Dispatch& d : kDispatch) {
            if (guid != *d.guid) continue;
            bool& once = seen[static_cast<int>(d.kind)];
            // Stream properties may repeat, one object per stream. A second object of another
            // listed kind refuses the file, and since the mark is set before the description test,
            // this holds for skipped descriptions too.
            if (once && d.kind != Kind::kStreamProperties) return ASF_HEADER_REFUSED;
            once = true;
            if (d.descriptive && !wantDescriptions) break;
            st = d.parse(static_cast<std::uint32_t>(size), handle);
            if (st != ASF_OK) return st;
            break;
        }
        // Sets the position from the object's own size however far its parser went. This is also
        // what steps over unknown objects and skipped descriptions.
        r->currentPacketOffset = end;
    }
    // The objects must fill the header exactly, and both file properties and a header extension
    // must have appeared. A file without streams is not refused at this point.
    if (r->currentPacketOffset != r->headerSize || !seen[static_cast<int>(Kind::kFileProperties)] ||
        !seen[static_cast<int>(Kind::kHeaderExtension)])
        return ASF_HEADER_REFUSED;

    // Each extended stream properties record to the first stream of each
    // kind with its number.
    for (std::uint16_t i = 0; i < r->extStreamPropsCount; ++i) {
        const AsfExtStreamProps* e = r->extStreamProps[i].get();
        if (!e) continue;
        std::uint16_t total = 0;
        for (const AsfPayloadExtSystem& sys : e->systems)
            total = static_cast<std::uint16_t>(total + sys.dataSize);
        AsfStreamCommon* streams[] = {asf_find_audio_stream(r, e->streamNumber),
                                      asf_find_video_stream(r, e->streamNumber),
                                      asf_find_other_stream(r, e->streamNumber)};
        for (AsfStreamCommon* s : streams) {
            if (!s) continue;
            // A borrowed pointer: the record stays owned by the reader's extStreamProps and must
            // live as long as the stream uses it. If two records carry the same number, the later
            // one is kept here while the byte totals of both add up.
            s->ext = e;
            s->payloadExtensionTotal = static_cast<std::uint16_t>(s->payloadExtensionTotal + total);
        }
    }
    return ASF_OK;
}

AsfStatus asf_parse_file_properties(std::uint32_t size, AsfReader** handle) {
    AsfReader* r = ReaderOf(handle);
    if (!r) return ASF_BAD_ARGUMENT;
    // 104 is the 24-byte heading plus the 80 bytes read below.
    if (size < 104) return ASF_SHORT_READ;
    const std::uint64_t start = r->currentPacketOffset;
    std::uint8_t b[80];
    const AsfStatus st = asf_read_exact(r, start, sizeof(b), b);
    if (st == ASF_OK) {
        r->packetCount = base::Le32(b + 32);
        r->playDuration = asf_time_to_ms(base::Le32(b + 40), base::Le32(b + 44));
        r->sendDuration = asf_time_to_ms(base::Le32(b + 48), base::Le32(b + 52));
        r->preroll = base::Le32(b + 56);
        r->packetSize = base::Le32(b + 72);
        r->maxBitrate = base::Le32(b + 76);
    }
    // The position goes to the end of the object even when the read failed; the status alone
    // reports the failure.
    r->currentPacketOffset = start + size - 24;
    return st;
}

AsfStatus asf_parse_stream_properties(std::uint32_t size, AsfReader** handle, std::uint32_t offset) {
    AsfReader* r = ReaderOf(handle);
    if (!r) return ASF_BAD_ARGUMENT;
    // 78 is the 24-byte heading plus the 54 fixed bytes. The type-specific part and the
    // error-correction data follow those in the body.
    if (size < 78) return ASF_SHORT_READ;
    const std::uint64_t start = BodyStart(r, offset);
    AsfObjectBody body(r, start, size - 24);
    std::uint8_t f[54];
    AsfStatus st = body.Bytes(f, sizeof(f));
    if (st == ASF_OK) {
        AsfGuid type, ecType;
        std::memcpy(type.data(), f, 16);
        std::memcpy(ecType.data(), f + 16, 16);
        const std::uint32_t typeLength = base::Le32(f + 40);
        const std::uint32_t ecLength = base::Le32(f + 44);
        // The stream number is the low 7 bits of the flags word, so 0x8002 gives stream 2.
        const auto streamNumber = static_cast<std::uint16_t>(base::Le16(f + 48) & 0x7F);
        if (type == asfguid::kAudioMedia) {
            st = ReadAudioStream(r, body, typeLength, ecLength, ecType, streamNumber);
        } else if (type == asfguid::kVideoMedia) {
            st = ReadVideoStream(r, body, typeLength, ecType, streamNumber);
        } else if (r->otherCount >= kAsfMaxStreams) {
            st = ASF_HEADER_REFUSED;
        } else {
            auto stream = std::make_unique<AsfOtherStream>();
            stream->streamNumber = streamNumber;
            r->other[r->otherCount++] = std::move(stream);
            CountStream(r);
        }
    }
    // For an embedded object the position must stay put, because the header extension walk
    // measures its offsets from it.
    if (offset == 0) r->currentPacketOffset = start + size - 24;
    return st;
}

AsfStatus asf_parse_stream_bitrate_properties(std::uint32_t size, AsfReader** handle) {
    AsfReader* r = ReaderOf(handle);
    if (!r) return ASF_BAD_ARGUMENT;
    if (size < 26) return ASF_SHORT_READ;
    const std::uint64_t start = r->currentPacketOffset;
    AsfObjectBody body(r, start, size - 24);
    std::uint16_t count = 0;
    AsfStatus st = body.U16(&count);
    // Six bytes per entry after the two of the count. An object of 38 bytes has a body of 14,
    // which fits 2 entries; a count of 3 would need 20 and is refused before any entry is stored.
    if (st == ASF_OK && (count > kAsfMaxStreams || static_cast<std::uint64_t>(count) * 6 + 2 > size - 24))
        st = ASF_SHORT_READ;
    std::uint16_t read = 0;
    while (st == ASF_OK && read < count) {
        std::uint8_t e[6];
        st = body.Bytes(e, sizeof(e));
        if (st != ASF_OK) break;
        r->bitrateTable[read].flags = base::Le16(e);
        r->bitrateTable[read].averageBitrate = base::Le32(e + 2);
        ++read;
    }
    // The count and the flag are set only after every entry was read, so a failed read leaves the
    // stream total and the counting of later streams as they were.
    if (st == ASF_OK) {
        r->bitrateEntries = count;
        r->totalStreams = count;
        r->bitrateTableFlag = 1;
    }
    r->currentPacketOffset = start + size - 24;
    return st;
}

AsfStatus asf_parse_header_extension(std::uint32_t size, AsfReader** handle) {
    AsfReader* r = ReaderOf(handle);
    if (!r) return ASF_BAD_ARGUMENT;
    if (size < 42) return ASF_SHORT_READ;
    const std::uint64_t start = r->currentPacketOffset;
    const std::uint64_t bodySize = size - 24;
    // Every exit after the size check goes through here, so the position ends up behind the object
    // on success and failure alike.
    auto finish = [&](AsfStatus st) {
        r->currentPacketOffset = start + bodySize;
        return st;
    };
    AsfObjectBody body(r, start, bodySize);
    AsfGuid reserved1;
    std::uint16_t reserved2 = 0;
    AsfStatus st = body.Guid(&reserved1);
    if (st == ASF_OK) st = body.U16(&reserved2);
    if (st != ASF_OK) return finish(st);
    if (reserved1 != asfguid::kReserved1 || reserved2 != 6) return finish(ASF_HEADER_REFUSED);
    if (bodySize < 22) return finish(ASF_OK);
    std::uint32_t dataSize = 0;
    st = body.U32(&dataSize);
    if (st != ASF_OK) return finish(st);
    // dataSize only decides whether there is anything to walk. The walk itself is bounded by the
    // object's size.
    if (dataSize < 24 || bodySize < 23) return finish(ASF_OK);

    // Offsets are relative to the body, whose first 22 bytes are the GUID, the 16-bit field and
    // the data size. The peek adds them to the reader's position, so that position must remain at
    // the body start until the walk ends.
    for (std::uint64_t off = 22; off < bodySize;) {
        // An embedded object needs room for its heading and at least its
        // heading's size, or the walk would not move on.
        if (bodySize - off < 24) return finish(ASF_HEADER_REFUSED);
        AsfGuid guid;
        std::uint64_t objectSize = 0;
        st = asf_peek_object_heading(handle, &guid, &objectSize, off);
        if (st != ASF_OK) return finish(st);
        if (objectSize < 24) return finish(ASF_HEADER_REFUSED);
        // The narrowed size is passed to a parser only when this holds. The body is smaller than 4
        // GiB, so an object inside it fits in 32 bits.
        const bool inside = objectSize <= bodySize - off;
        const auto offset32 = static_cast<std::uint32_t>(off);
        const auto size32 = static_cast<std::uint32_t>(objectSize);
        if (guid == asfguid::kMetadata) {
            if (r->metadataSeen || !inside) return finish(ASF_HEADER_REFUSED);
            r->metadataSeen = true;
            st = asf_parse_metadata(size32, handle, offset32);
        } else if (guid == asfguid::kExtStreamProperties) {
            if (!inside) return finish(ASF_HEADER_REFUSED);
            st = asf_parse_ext_stream_properties(size32, handle, offset32);
        } else if (guid == asfguid::kProtectionBlob) {
            if (!inside) return finish(ASF_HEADER_REFUSED);
            st = asf_parse_protection_blob(size32, handle, offset32);
        }
        if (st != ASF_OK) return finish(st);
        off += objectSize;
    }
    return finish(ASF_OK);
}

// The record joins the reader before it is filled, so one that fails midway stays counted with the
// fields read so far. The reader's position is not moved.
AsfStatus asf_parse_ext_stream_properties(std::uint32_t size, AsfReader** handle, std::uint32_t offset) {
    AsfReader* r = ReaderOf(handle);
    if (!r) return ASF_BAD_ARGUMENT;
    // A 128th record has no slot.
    if (r->extStreamPropsCount >= kAsfMaxStreams) return ASF_HEADER_REFUSED;
    auto record = std::make_unique<AsfExtStreamProps>();
    AsfExtStreamProps& e = *record;
    r->extStreamProps[r->extStreamPropsCount++] = std::move(record);

    const std::uint64_t start = BodyStart(r, offset);
    if (size < 76) return ASF_SHORT_READ;
    AsfObjectBody body(r, start, size - 24);
    std::uint8_t f[52];
    AsfStatus st = body.Bytes(f, sizeof(f));
    if (st != ASF_OK) return st;
    e.startTime = base::Le64(f);
    e.endTime = base::Le64(f + 8);
    e.dataBitrate = base::Le32(f + 16);
    e.bufferSize = base::Le32(f + 20);
    e.initialBufferFullness = base::Le32(f + 24);
    e.altDataBitrate = base::Le32(f + 28);
    e.altBufferSize = base::Le32(f + 32);
    e.altInitialBufferFullness = base::Le32(f + 36);
    e.maxObjectSize = base::Le32(f + 40);
    e.flags = base::Le32(f + 44);
    e.streamNumber = base::Le16(f + 48);
    e.languageIndex = base::Le16(f + 50);
    // From here the size decides how much follows: 84 ends after the frame time, 85 cuts the name
    // count in half, 86 and 87 have only the name count, and 88 has both counts but no entries.
    if (size < 84) return ASF_SHORT_READ;
    if ((st = body.U64(&e.avgTimePerFrame)) != ASF_OK) return st;
    if (size == 84) return ASF_OK;
    if (size == 85) return ASF_SHORT_READ;
    std::uint16_t nameCount = 0, systemCount = 0;
    if ((st = body.U16(&nameCount)) != ASF_OK) return st;
    if (size < 88) return ASF_OK;
    if ((st = body.U16(&systemCount)) != ASF_OK) return st;
    if (size == 88) return ASF_OK;

    // A name takes at least 4 bytes, its language and its length, so a count the body cannot hold
    // is rejected before memory is reserved for it.
    if (!body.Holds(nameCount, 4)) return ASF_SHORT_READ;
    e.names.reserve(nameCount);
    for (std::uint16_t i = 0; i < nameCount; ++i) {
        AsfStreamName name;
        std::uint16_t length = 0;
        if ((st = body.U16(&name.languageIndex)) != ASF_OK || (st = body.U16(&length)) != ASF_OK ||
            (st = body.Text(length, &name.name)) != ASF_OK)
            return st;
        e.names.push_back(std::move(name));
        // Follows the entries actually stored, not the count in the file, so the two agree even if
        // a later name fails.
        e.nameCount = static_cast<std::uint16_t>(e.names.size());
    }
    // 22 is the least an entry can take: a 16-byte GUID, a 2-byte data size and a 4-byte
    // information length.
    if (!body.Holds(systemCount, 22)) return ASF_SHORT_READ;
    e.systems.reserve(systemCount);
    for (std::uint16_t i = 0; i < systemCount; ++i) {
        AsfPayloadExtSystem sys;
        std::uint32_t infoLength = 0;
        if ((st = body.Guid(&sys.id)) != ASF_OK || (st = body.U16(&sys.dataSize)) != ASF_OK ||
            (st = body.U32(&infoLength)) != ASF_OK ||
            (st = body.Block(infoLength, &sys.information)) != ASF_OK)
            return st;
        e.systems.push_back(std::move(sys));
        e.systemCount = static_cast<std::uint16_t>(e.systems.size());
    }
    // A Stream Properties Object may follow inside the record.
    if (body.Left() >= 24) {
        // Turns an absolute place back into a distance from the reader's position, which both
        // calls below add again. With the position at 1000 and this record at offset 22, the body
        // starts at 1046; after 64 bytes read, the result is 110. It is never 0, so the stream
        // parser treats the object as embedded.
        const std::uint64_t headingOffset = start + body.Offset() - r->currentPacketOffset;
        AsfGuid guid;
        std::uint64_t embeddedSize = 0;
        st = asf_peek_object_heading(handle, &guid, &embeddedSize, headingOffset);
        if (st != ASF_OK) return st;
        if (guid == asfguid::kStreamProperties) {
            // Keeps the embedded object inside this record and makes the cast to 32 bits lossless.
            if (embeddedSize > body.Left()) return ASF_SHORT_READ;
            st = asf_parse_stream_properties(static_cast<std::uint32_t>(embeddedSize), handle,
                                             static_cast<std::uint32_t>(headingOffset));
        }
    }
    return st;
}
