// Data packet headers and payload headers. The packet's bytes come through
// the source at the packet's file offset plus an offset within it; payload
// data itself is not touched here.
#include <cstring>

#include "asf/asf_object_body.h"

namespace {

// Sizes of a field by its length type: absent, byte, word, double word.
constexpr std::uint8_t kFieldSize[4] = {0, 1, 2, 4};

// A packet's bytes, read through the source a window at a time.
class PacketBytes {
public:
    PacketBytes(AsfReader* reader, std::uint64_t packetOffset) : reader_(reader), packet_(packetOffset) {}

    // The little-endian value of `size` bytes (0, 1, 2 or 4) at `at`.
    AsfStatus Get(std::uint64_t at, std::uint32_t size, std::uint32_t* value) {
        *value = 0;
        // An absent field reads as 0 without touching the source, which lets callers pass a size
        // of 0 from kFieldSize.
        if (size == 0) return ASF_OK;
        // The new window starts at the wanted field, so a field crossing the old window's end
        // comes in whole: 4 bytes at 62, with bytes 0 to 63 loaded, reload from 62.
        if (!loaded_ || at < start_ || at + size > start_ + length_) {
            const std::uint8_t* data = nullptr;
            const std::uint32_t got =
                asf_read_source(reader_, packet_ + at, sizeof(window_), &data, reader_->source);
            if (!data) return ASF_READ_FAILED;
            std::memcpy(window_, data, got);
            start_ = at;
            length_ = got;
            loaded_ = true;
            // Fewer than 64 bytes near the file's end is normal; it is an error only when the
            // field itself is not covered.
            if (at + size > start_ + length_) return ASF_SHORT_READ;
        }
        const std::uint8_t* b = window_ + (at - start_);
        for (std::uint32_t i = size; i-- > 0;) *value = *value << 8 | b[i];
        return ASF_OK;
    }

private:
    AsfReader* reader_;
    std::uint64_t packet_;
    std::uint8_t window_[64] = {};
    std::uint64_t start_ = 0;
    std::uint32_t length_ = 0;
    bool loaded_ = false;
};

// Walks the header with a running offset o and leaves p->offset at the first payload. A packet
// starting 82 00 00 09 in hex has its flags at 3, the property byte at 4, a one-byte padding
// length at 5, the send time at 6, the duration at 10, the payload flags at 12 and its first
// payload at 13. On failure and for an opaque packet p->offset stays 0.
AsfStatus ReadPacketHeader(AsfReader* r, std::uint64_t fileOffset, AsfPacketInfo* p) {
    p->opaque = 0;
    p->offset = 0;
    p->errorCorrectionLength = 0;
    PacketBytes bytes(r, fileOffset);
    std::uint32_t v = 0;
    AsfStatus st = bytes.Get(0, 1, &v);
    if (st != ASF_OK) return st;
    std::uint32_t o = 0;
    p->errorCorrectionPresent = v >> 7;
    if (p->errorCorrectionPresent) {
        if (v & 0x10) {
            // This counts as success, but the fields below keep what an earlier packet left in
            // them, so callers must look at opaque first.
            p->opaque = 1;
            return ASF_OK;
        }
        // With bits 5 and 6 clear and a low half of 2, 0x82 is the one first byte that gets past
        // here with bit 7 set.
        if ((v & 0x60) != 0 || (v & 0x0F) != 2) return ASF_READ_FAILED;
        p->errorCorrectionLength = 2;
        o = 3;
    }
    // Without error correction the first byte is itself the flags byte, so o is still 0 and the
    // byte is read again.
    p->lengthTypeFlagsOffset = o;
    std::uint32_t flags = 0, property = 0;
    if ((st = bytes.Get(o++, 1, &flags)) != ASF_OK) return st;
    p->multiplePayloads = flags & 1;
    p->sequenceType = static_cast<std::uint8_t>(flags >> 1 & 3);
    p->paddingLengthType = static_cast<std::uint8_t>(flags >> 3 & 3);
    p->packetLengthType = static_cast<std::uint8_t>(flags >> 5 & 3);
    // Only an absent or a 16-bit packet length is taken.
    if (p->packetLengthType == 1 || p->packetLengthType == 3 || p->paddingLengthType == 3)
        return ASF_READ_FAILED;
    if ((st = bytes.Get(o++, 1, &property)) != ASF_OK) return st;
    // One-byte stream number, media object number and replicated data
    // length; the offset into the media object of 1, 2 or 4 bytes.
    if (property != 0x5D &&
        ((property >> 6) != 1 || (property >> 4 & 3) != 1 || (property & 3) != 1 || (property >> 2 & 3) == 0))
        return ASF_READ_FAILED;
    p->offsetLengthType = static_cast<std::uint8_t>(property >> 2 & 3);
    p->offsetFieldSize = kFieldSize[p->offsetLengthType];

    struct Field {
        std::uint8_t type;
        std::uint32_t* offset;
        std::uint32_t* value;
    };
    // The rows follow the order of the fields in the packet. o moves on through them, so they
    // can't be rearranged.
    const Field fields[] = {{p->packetLengthType, &p->packetLengthOffset, &p->packetLength},
                            {p->sequenceType, &p->sequenceOffset, &p->sequence},
                            {p->paddingLengthType, &p->paddingLengthOffset, &p->paddingLength}};
    for (const Field& f : fields) {
        *f.offset = o;
        // An absent field gives 0 and does not move o, so its recorded offset is that of the field
        // after it.
        if ((st = bytes.Get(o, kFieldSize[f.type], f.value)) != ASF_OK) return st;
        o += kFieldSize[f.type];
    }
    std::uint32_t duration = 0;
    if ((st = bytes.Get(o, 4, &p->sendTime)) != ASF_OK || (st = bytes.Get(o + 4, 2, &duration)) != ASF_OK)
        return st;
    p->duration = static_cast<std::uint16_t>(duration);
    o += 6;
    if (p->multiplePayloads) {
        std::uint32_t payloadFlags = 0;
        p->payloadFlagsOffset = o;
        if ((st = bytes.Get(o++, 1, &payloadFlags)) != ASF_OK) return st;
        // The top two bits give the length type and the low six the count: 0x83 is three payloads
        // with two-byte lengths. For types 1 and 2 the type is also the field's size in bytes.
        const std::uint32_t lengthType = payloadFlags >> 6;
        if (lengthType != 1 && lengthType != 2) return ASF_READ_FAILED;
        p->payloadCount = payloadFlags & 0x3F;
        if (p->payloadCount == 0) return ASF_READ_FAILED;
        p->payloadLengthType = static_cast<std::uint8_t>(lengthType);
        p->payloadLengthFieldSize = static_cast<std::uint8_t>(lengthType);
    } else {
        p->payloadCount = 1;
        p->payloadLengthType = 0;
        p->payloadLengthFieldSize = 0;
    }
    p->offset = o;
    return ASF_OK;
}

// The payload at the packet record's offset. The seek twin takes the
// stream's payload-extension total out of the replicated data length and
// skips the last-payload test.
AsfStatus ReadPayloadHeader(AsfReader* r, std::uint64_t packetOffset, AsfPacketInfo* p, AsfPayloadInfo* pl,
                            bool twin, std::uint32_t payloadIndex) {
    PacketBytes bytes(r, packetOffset);
    // p->offset moves only near the end of this function, so after a failed read it still points
    // at this payload.
    const std::uint64_t o = p->offset;
    const std::uint32_t offsetSize = p->offsetFieldSize;
    std::uint32_t streamByte = 0, objectNumber = 0, offsetValue = 0, replicated = 0;
    AsfStatus st = ASF_OK;
    if ((st = bytes.Get(o, 1, &streamByte)) != ASF_OK ||
        (st = bytes.Get(o + 1, 1, &objectNumber)) != ASF_OK ||
        (st = bytes.Get(o + 2, offsetSize, &offsetValue)) != ASF_OK ||
        (st = bytes.Get(o + 2 + offsetSize, 1, &replicated)) != ASF_OK)
        return st;
    *pl = AsfPayloadInfo{};
    pl->payloadStart = static_cast<std::uint32_t>(o);
    pl->streamNumber = static_cast<std::uint8_t>(streamByte & 0x7F);
    pl->keyFrame = static_cast<std::uint8_t>(streamByte >> 7);
    pl->mediaObjectNumber = static_cast<std::uint8_t>(objectNumber);
    pl->presentationTime = 0xFFFFFFFF;

    std::uint32_t extensionTotal = 0;
    if (twin) {
        std::uint32_t kind = 0;
        if (asf_find_stream_kind(r, pl->streamNumber, &kind) == ASF_OK) {
            const AsfStreamCommon* s = nullptr;
            if (kind == kAsfKindAudio) s = asf_find_audio_stream(r, pl->streamNumber);
            if (kind == kAsfKindVideo) s = asf_find_video_stream(r, pl->streamNumber);
            if (kind == kAsfKindOther) s = asf_find_other_stream(r, pl->streamNumber);
            if (s) extensionTotal = s->payloadExtensionTotal;
        }
    }
    // Outside the seek twin the total is 0 and stored equals replicated. In the twin, 12
    // replicated bytes with 4 of extensions count as 8.
    const auto stored = static_cast<std::uint8_t>(replicated - extensionTotal);
    pl->replicatedDataLength = twin ? stored : static_cast<std::uint8_t>(replicated);
    const std::uint64_t replicatedAt = o + 3 + offsetSize;
    bool carriesSize = false;
    // One replicated byte marks a compressed payload: the offset field then holds the presentation
    // time, and the byte is the time step between its sub-payloads.
    if (stored == 1) {
        pl->compressed = 1;
        pl->presentationTime = offsetValue;
        std::uint32_t delta = 0;
        if ((st = bytes.Get(replicatedAt, 1, &delta)) != ASF_OK) return st;
        pl->presentationTimeDelta = delta;
    } else if (stored >= 8) {
        pl->offsetIntoMediaObject = offsetValue;
        if ((st = bytes.Get(replicatedAt, 4, &pl->mediaObjectSize)) != ASF_OK ||
            (st = bytes.Get(replicatedAt + 4, 4, &pl->presentationTime)) != ASF_OK)
            return st;
        carriesSize = true;
    } else {
        pl->offsetIntoMediaObject = offsetValue;
    }
    // The 3 stands for the stream, object number and replicated length bytes. With a four-byte
    // offset and 8 replicated bytes the header is 15 bytes.
    const std::uint64_t headerSize = 3 + offsetSize + (twin ? stored + extensionTotal : replicated);

    std::uint64_t dataLength = 0;
    if (p->multiplePayloads) {
        std::uint32_t length = 0;
        if ((st = bytes.Get(o + headerSize, p->payloadLengthFieldSize, &length)) != ASF_OK) return st;
        dataLength = length;
    } else {
        // A packet length of 0 means the reader's packet size. With a size of 1000, the payload at
        // 12, a 15-byte header and 10 bytes of padding, 963 bytes are data.
        const std::uint64_t packetLength = p->packetLength != 0 ? p->packetLength : r->packetSize;
        const std::uint64_t used = static_cast<std::uint64_t>(p->paddingLength) + headerSize + o;
        // A payload that would have a negative length runs past its packet.
        if (used > packetLength) return ASF_PAYLOAD_OVERRUN;
        dataLength = packetLength - used;
    }
    pl->payloadDataLength = static_cast<std::uint32_t>(dataLength);
    pl->compressedDataLength = pl->payloadDataLength;
    // A payload that carries no object size is its whole object.
    if (!carriesSize && !pl->compressed) pl->mediaObjectSize = pl->payloadDataLength;
    const std::uint64_t payloadSize = headerSize + p->payloadLengthFieldSize + dataLength;
    pl->payloadSize = static_cast<std::uint32_t>(payloadSize);
    const std::uint64_t next = o + payloadSize;
    // Set before the range tests below, because asf_read_packets looks at this offset after a
    // failure to tell whether the packet can still be followed. Clamping keeps a huge sum from
    // wrapping round to a small offset.
    p->offset = next > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(next);
    if (next > r->packetSize) return ASF_PAYLOAD_OVERRUN;
    // The packet is full yet declares more payloads: index 1 of 3 ending exactly at packetSize
    // fails.
    if (!twin && next == r->packetSize && payloadIndex + 1 < p->payloadCount) return ASF_PAYLOAD_OVERRUN;
    return ASF_OK;
}

}  // namespace

AsfStatus asf_read_packet_header(AsfReader* reader) {
    if (!reader) return ASF_BAD_ARGUMENT;
    // Must run before asf_read_payload_header, which takes its offsets and field sizes from
    // reader->packet.
    return ReadPacketHeader(reader, reader->currentPacketOffset, &reader->packet);
}

AsfStatus asf_read_packet_header_at(AsfReader** handle, std::uint64_t fileOffset, AsfPacketInfo* packet) {
    if (!handle || !*handle || !packet) return ASF_BAD_ARGUMENT;
    return ReadPacketHeader(*handle, fileOffset, packet);
}

AsfStatus asf_read_payload_header(AsfReader* reader) {
    if (!reader) return ASF_BAD_ARGUMENT;
    const AsfStatus st = ReadPayloadHeader(reader, reader->currentPacketOffset, &reader->packet,
                                           &reader->payload, false, reader->payloadIndex);
    if (st == ASF_OK) {
        const AsfPayloadInfo& pl = reader->payload;
        // Taking the data off the total leaves the header and the length field: a payload at 13
        // with a 15-byte header and a two-byte length has its data at 30. asf_store_payload reads
        // from payloadFileOffset, so it is updated only after a good header.
        reader->payloadDataOffset = pl.payloadStart + pl.payloadSize - pl.payloadDataLength;
        reader->payloadFileOffset = reader->currentPacketOffset + reader->payloadDataOffset;
    }
    return st;
}

AsfStatus asf_read_payload_header_at(AsfReader* reader, std::uint64_t packetOffset, AsfPacketInfo* packet,
                                     AsfPayloadInfo* payload) {
    if (!reader || !packet || !payload) return ASF_BAD_ARGUMENT;
    return ReadPayloadHeader(reader, packetOffset, packet, payload, true, 0);
}
