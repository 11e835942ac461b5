/*
 * Reads the descriptor trees of esds and iods boxes and prints their fields. A parent takes its
 * fixed fields, finds each child by tag and length, and creates it with an absolute payload
 * position. Children move the shared source, so each descriptor's Read seeks to its own payload
 * first, and parents compute the next position from offsets, not from where a child stopped. The
 * limit passes unchanged from descriptor to descriptor, so nested room checks measure against the
 * same end. Decoder-specific info differs: it copies its payload and gives its children a reader
 * over that copy.
 */
#include "mp4/descriptors.h"

#include <algorithm>

#include "mp4/codec_info_chunk.h"
#include "mp4/visual_headers.h"

namespace mp4 {

namespace {

// Reads `count` bytes at the source's position into `out`, when the box
// that holds the descriptor has that many left; false (and `out` empty)
// otherwise.
bool ReadHeld(MP4ByteSource& source, const MP4Descriptor& d, std::int64_t count, std::vector<std::uint8_t>* out) {
    out->clear();
    if (count > d.RoomFrom(source.Tell())) return false;
    out->resize(static_cast<std::size_t>(count));
    // Room in the box doesn't prove that the bytes exist, since a truncated file can end earlier;
    // a partial read is discarded whole. A count of 0 succeeds with an empty `out`.
    if (count > 0 && source.ReadBytes(out->data(), static_cast<std::int32_t>(count)) < count) {
        out->clear();
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// ES descriptor

int ESDescriptor::Read(MP4BoxReader& source) {
    source.Seek(payloadOffset);
    ES_ID = source.ReadU16();
    const std::uint8_t b = source.ReadU8();
    streamDependenceFlag = (b >> 7) & 1;
    URL_Flag = (b >> 6) & 1;
    OCRstreamFlag = (b >> 5) & 1;
    streamPriority = b & 0x1F;
    // With the mark set, the flags count as 0 whatever the byte holds, so no optional field is
    // consumed and the fourth payload byte is taken as the child's tag. This must stand before the
    // flag tests below.
    if (source.mobileMp4Mark) streamDependenceFlag = URL_Flag = OCRstreamFlag = 0;
    if (streamDependenceFlag) dependsOn_ES_ID = source.ReadU16();
    URLstring.clear();
    URLlength = 0;
    if (URL_Flag) {
        URLlength = source.ReadU8();
        if (!ReadHeld(source, *this, URLlength, &URLstring)) return -1;
    }
    if (OCRstreamFlag) OCR_ES_Id = source.ReadU16();

    const std::int64_t p = source.Tell();
    // A read past the end gives 0, which is no match either, so a descriptor that stops here
    // succeeds without children.
    if (source.ReadU8() != kDecoderConfigDescrTag) return 0;
    int n = 0;
    const std::uint32_t length = ReadDescriptorLength(source, &n);
    decoderConfig = AddAndRead(*this, new DecoderConfigDescriptor(length, p + 1 + n, this, limit), source);
    if (slConfig) return kRefused;

    // `p` is the position of the tag byte. With p = 103, one length byte and a length of 17, the
    // payload starts at 105 and the next tag is expected at 122.
    const std::int64_t q = p + 1 + n + length;
    source.Seek(q);
    // Unlike a missing decoder configuration, a missing sync-layer configuration refuses the
    // descriptor.
    if (source.ReadU8() != kSLConfigDescrTag) return kRefused;
    int m = 0;
    const std::uint32_t length2 = ReadDescriptorLength(source, &m);
    slConfig = AddAndRead(*this, new SLConfigDescriptor(length2, q + 1 + m, this, limit), source);
    return 0;
}

void ESDescriptor::PrintBody(XmlWriter& w) {
    w.WriteU16("<ES_ID>%d</ES_ID>\n", ES_ID);
    w.Printf("<streamDependenceFlag>%d</streamDependenceFlag>\n", streamDependenceFlag);
    w.Printf("<URL_Flag>%d</URL_Flag>\n", URL_Flag);
    w.Printf("<OCRstreamFlag>%d</OCRstreamFlag>\n", OCRstreamFlag);
    w.Printf("<streamPriority>%d</streamPriority>\n", streamPriority);
    w.Printf("<char>\n");
    // Packs the flags and the priority back into the single byte that Read split: the defaults 0,
    // 0, 0 and 16 give 0x10.
    w.WriteU8(nullptr, static_cast<std::uint8_t>(streamDependenceFlag << 7 | URL_Flag << 6 | OCRstreamFlag << 5 |
                                                 (streamPriority & 0x1F)));
    w.Printf("</char>\n");
    if (streamDependenceFlag) w.WriteU16("<dependsOn_ES_ID>%d</dependsOn_ES_ID>\n", dependsOn_ES_ID);
    if (URL_Flag) {
        w.WriteU8("<URLlength>%d</URLlength>\n", URLlength);
        for (std::uint8_t c : URLstring) w.WriteU8(nullptr, c);
    }
    if (OCRstreamFlag) w.WriteU16("<OCR_ES_Id>%d</OCR_ES_Id>\n", OCR_ES_Id);
}

// ---------------------------------------------------------------------------
// Decoder configuration

int DecoderConfigDescriptor::Read(MP4BoxReader& source) {
    source.Seek(payloadOffset);
    objectTypeIndication = source.ReadU8();
    const std::uint8_t b = source.ReadU8();
    streamType = b >> 2;
    upStream = (b >> 1) & 1;
    reserved = b & 1;
    bufferSizeDB = source.ReadU24();
    maxBitrate = source.ReadU32();
    avgBitrate = source.ReadU32();
    // The decoder-specific info follows the 13 fixed bytes directly.
    if (source.ReadU8() == kDecSpecificInfoTag) {
        int n = 0;
        const std::uint32_t length = ReadDescriptorLength(source, &n);
        // The tag is at payloadOffset + 13 and n length bytes follow it, hence 14 + n.
        decSpecificInfo = AddAndRead(*this, new DecSpecificInfo(length, payloadOffset + 14 + n, this, limit), source);
    }
    return 0;
}

void DecoderConfigDescriptor::PrintBody(XmlWriter& w) {
    w.WriteU8("<objectTypeIndication val=\"0x%x\"/>\n", objectTypeIndication);
    w.Printf("<streamType val=\"0x%x\"/>\n", streamType);
    w.Printf("<upStream val=\"0x%x\"/>\n", upStream);
    w.Printf("<reserved val=\"0x%x\"/>\n", reserved);
    w.Printf("<char>\n");
    w.WriteU8(nullptr, static_cast<std::uint8_t>(streamType << 2 | upStream << 1 | reserved));
    w.Printf("</char>\n");
    if (w.IsText())
        w.Printf("<buffersizeDB val=\"%d\"/>\n", static_cast<int>(bufferSizeDB));
    else
        w.WriteU24(nullptr, bufferSizeDB);
    w.WriteU32("<maxBitrate val=\"0x%x\"/>\n", maxBitrate);
    w.WriteU32("<avgBitrate val=\"0x%x\"/>\n", avgBitrate);
}

// ---------------------------------------------------------------------------
// Decoder-specific info

int DecSpecificInfo::Read(MP4BoxReader& source) {
    source.Seek(payloadOffset);
    if (!ReadHeld(source, *this, payloadSize, &data)) return -1;
    // The payload doesn't name its own format. The decoder configuration above it does, and sets
    // objectTypeIndication before it creates this descriptor.
    auto* config = static_cast<DecoderConfigDescriptor*>(FindSelfOrAncestor(kDecoderConfigDescrTag));
    // Twelve bytes leave the codec chunk, which starts at 4, a size of 8 and so a payload of 0;
    // with fewer, that payload size would be negative. Shorter data is still kept as raw bytes.
    if (!config || data.size() < 12) return 0;
    const auto length = static_cast<std::int32_t>(data.size());
    if (config->objectTypeIndication == 0xE1) {
        // The reader doesn't own the bytes and ends with this block, so the child must take what
        // it needs during its Read. The chunk's offset counts from the start of `data`, not of the
        // file.
        MemoryReader chunk(data.data(), length, 4);
        codecInfo = AddAndRead(*this, new CodecInfoBox(FourCC("fmt "), 4, length - 4), chunk);
    } else if (config->objectTypeIndication == 0x20) {
        MemoryReader headers(data.data(), length, 0);
        visualObjectSequence = AddAndRead(*this, new VisualObjectSequence(source.Tell(), this), headers);
    }
    return 0;
}

void DecSpecificInfo::PrintBody(XmlWriter& w) {
    w.Printf("<data len=\"%d\">", static_cast<int>(payloadSize));
    for (std::uint8_t b : data) w.WriteU8("0x%02x ", b);
    w.PrintTag("</data>\n");
}

// ---------------------------------------------------------------------------
// Sync-layer configuration

int SLConfigDescriptor::Read(MP4BoxReader& source) {
    source.Seek(payloadOffset);
    predefined = source.ReadU8();
    // With a nonzero value no further field is read, and PrintBody stops at the same test.
    if (predefined != 0) return 0;
    std::uint8_t* const flagFields[] = {&useAccessUnitStartFlag, &useAccessUnitEndFlag, &useRandomAccessPointFlag,
                                        &hasRandomAccessUnitsOnlyFlag, &usePaddingFlag, &useTimeStampsFlag,
                                        &useIdleFlag, &durationFlag};
    // Eight single bits use up exactly one byte, so the next read starts on a byte boundary. The
    // first bit goes to the first entry: 0x04 sets only the sixth, useTimeStampsFlag.
    for (std::uint8_t* f : flagFields) *f = static_cast<std::uint8_t>(source.ReadBits(1));
    timeStampResolution = source.ReadU32();
    OCRResolution = source.ReadU32();
    timeStampLength = source.ReadU8();
    OCRLength = source.ReadU8();
    AU_Length = source.ReadU8();
    instantBitrateLength = source.ReadU8();
    // The four bit fields take 4 + 5 + 5 + 2 = 16 bits, which leaves no partial byte before
    // timeScale.
    degradationPriorityLength = static_cast<std::uint8_t>(source.ReadBits(4));
    AU_seqNumLength = static_cast<std::uint8_t>(source.ReadBits(5));
    packetSeqNumLength = static_cast<std::uint8_t>(source.ReadBits(5));
    reserved = static_cast<std::uint8_t>(source.ReadBits(2));
    if (durationFlag) {
        timeScale = source.ReadU32();
        accessUnitDuration = source.ReadU16();
        compositionUnitDuration = source.ReadU16();
    }
    if (!useTimeStampsFlag) startDecodingTimeStamp = startCompositionTimeStamp = 0;
    return 0;
}

void SLConfigDescriptor::PrintBody(XmlWriter& w) {
    w.WriteU8("<PREDEFINED>%d</PREDEFINED>\n", predefined);
    if (predefined != 0) return;
    w.Printf("<USEACCESSUNITSTARTFLAG>%d</USEACCESSUNITSTARTFLAG>\n", useAccessUnitStartFlag);
    w.Printf("<USE_ACCESSUNITENDFLAG>%d</USE_ACCESSUNITENDFLAG>\n", useAccessUnitEndFlag);
    w.Printf("<USERANDOMACCESSPOINTFLAG>%d</USERANDOMACCESSPOINTFLAG>\n", useRandomAccessPointFlag);
    w.Printf("<hasRandomAccessUnitsOnlyFlag>%d</hasRandomAccessUnitsOnlyFlag>\n", hasRandomAccessUnitsOnlyFlag);
    w.Printf("<usePaddingFlag>%d</usePaddingFlag>\n", usePaddingFlag);
    w.Printf("<useTimeStampsFlag>%d</useTimeStampsFlag>\n", useTimeStampsFlag);
    w.Printf("<useIdleFlag>%d</useIdleFlag>\n", useIdleFlag);
    w.Printf("<durationFlag>%d</durationFlag>\n", durationFlag);
    if (!w.IsText()) {
        // A short ReadBits gives -1, which is stored as 255; the masks keep such a field from
        // spilling into its neighbours.
        const std::uint8_t packed =
            static_cast<std::uint8_t>((useAccessUnitStartFlag & 1) << 7 | (useAccessUnitEndFlag & 1) << 6 |
                                      (useRandomAccessPointFlag & 1) << 5 | (hasRandomAccessUnitsOnlyFlag & 1) << 4 |
                                      (usePaddingFlag & 1) << 3 | (useTimeStampsFlag & 1) << 2 |
                                      (useIdleFlag & 1) << 1 | (durationFlag & 1));
        w.WriteU8(nullptr, packed);
    }
    w.WriteU32("<timeStampResolution>%d</timeStampResolution>\n", timeStampResolution);
    w.WriteU32("<OCRResolution>%d</OCRResolution>\n", OCRResolution);
    w.WriteU8("<timeStampLength>%d</timeStampLength>\n", timeStampLength);
    w.WriteU8("<OCRLength>%d</OCRLength>\n", OCRLength);
    w.WriteU8("<AU_Length>%d</AU_Length>\n", AU_Length);
    w.WriteU8("<instantBitrateLength>%d</instantBitrateLength>\n", instantBitrateLength);
    w.Printf("<degradationPriorityLength>%d</degradationPriorityLength>\n", degradationPriorityLength);
    w.Printf("<AU_seqNumLength>%d</AU_seqNumLength>\n", AU_seqNumLength);
    w.Printf("<apcketSeqNumLegnth>%d</apcketSeqNumLegnth>\n", packetSeqNumLength);
    w.Printf("<reserved>%d</reserved>\n", reserved);
    if (!w.IsText()) {
        // Packed in the order Read takes the bits: lengths 2, 5 and 5 with reserved 3 give 0x2297.
        const std::uint16_t packed =
            static_cast<std::uint16_t>((degradationPriorityLength & 0xF) << 12 | (AU_seqNumLength & 0x1F) << 7 |
                                       (packetSeqNumLength & 0x1F) << 2 | (reserved & 3));
        w.WriteU16(nullptr, packed);
    }
    w.WriteU32("<timeScale>%d</timeScale>\n", timeScale);
    w.WriteU16("<accessUnitDuration>%d</accessUnitDuration>\n", accessUnitDuration);
    w.WriteU16("<compositionUnitDuration>%d</compositionUnitDuration>\n", compositionUnitDuration);
    w.WriteU64("<startDecodingTimeStamp>%d</startDecodingTimeStamp>\n", startDecodingTimeStamp);
    w.WriteU64("<startCompositionTimeStamp>%d</startCompositionTimeStamp>\n", startCompositionTimeStamp);
}

// ---------------------------------------------------------------------------
// Object descriptors

int ObjectDescriptorBase::Read(MP4BoxReader& source) {
    source.Seek(payloadOffset);
    std::uint8_t b[2];
    if (source.ReadBytes(b, 2) < 2) return -1;
    // Bytes 00 5F give ID 1 and no URL, and leave five one bits for TakeHeaderBits.
    ObjectDescriptorID = static_cast<std::uint16_t>((b[0] << 2) | (b[1] >> 6));
    URL_Flag = (b[1] >> 5) & 1;
    // The derived class judges the rest of the byte, because the two kinds split it differently. A
    // refusal comes before any child is created.
    if (!TakeHeaderBits(b[1])) return kRefused;
    // The walk stops at the end of this descriptor's payload even when the box goes on, and at the
    // limit when the declared length passes it.
    const std::int64_t end = std::min(payloadOffset + payloadSize, limit);
    URLstring.clear();
    if (URL_Flag) {
        URLlength = source.ReadU8();
        std::vector<std::uint8_t> url;
        if (!ReadHeld(source, *this, URLlength, &url)) return -1;
        URLstring.assign(url.begin(), url.end());
        // PrintHeader gives the characters to a %s format, which needs the closing zero: a
        // URLlength of 5 makes 6 chars.
        URLstring.push_back('\0');
        // Only descriptors of the user-private range may follow a URL; none
        // of them is read.
        WalkDescriptors(source, source.Tell(), end, 3,
                        [](const DescriptorHeader& h) { return h.tag >= 0x60 && h.tag <= 0xFE; });
        return 0;
    }
    // Moves the source past the profile bytes, if the class has them, and so sets the start of the
    // walk: for a payload at 200, 202 in an object descriptor and 207 in an initial one.
    ReadProfiles(source);
    // Room of 3 lets a header start only where at least four bytes remain: with an end of 120, at
    // 116 but not at 117. Other tags are passed over by their length, and the result of reading a
    // child doesn't stop the walk.
    WalkDescriptors(source, source.Tell(), end, 3, [&](const DescriptorHeader& h) {
        if (h.tag == kESDescrTag)
            AddAndRead(*this, new ESDescriptor(h.length, h.payload, this, nullptr, limit), source);
        else if (h.tag == kIPMPDescrTag)
            AddAndRead(*this, new IPMPDescriptor(h.length, h.payload, this, limit), source);
        return true;
    });
    return 0;
}

bool ObjectDescriptor::TakeHeaderBits(std::uint8_t b1) {
    reserved = b1 & 0x1F;
    return reserved == 0x1F;
}

bool InitialObjectDescriptor::TakeHeaderBits(std::uint8_t b1) {
    // Bit 4 is a flag here and only four bits are reserved, so 0x4F passes with the flag at 0,
    // while ObjectDescriptor refuses it.
    includeInlineProfileLevelFlag = (b1 >> 4) & 1;
    reserved = b1 & 0x0F;
    return reserved == 0x0F;
}

void InitialObjectDescriptor::ReadProfiles(MP4ByteSource& source) {
    ODProfileLevelIndication = source.ReadU8();
    sceneProfileLevelIndication = source.ReadU8();
    audioProfileLevelIndication = source.ReadU8();
    visualProfileLevelIndication = source.ReadU8();
    graphicsProfileLevelIndication = source.ReadU8();
}

bool ObjectDescriptorBase::PrintHeader(XmlWriter& w, const std::uint8_t* inlineFlag) {
    w.WriteU16("<ObjectDescriptorID val=\"0x%x\"/>\n", ObjectDescriptorID);
    w.WriteU8("<URL_Flag val=\"0x%x\"/>\n", URL_Flag);
    if (inlineFlag) w.WriteU8("<includeInlineProfileLevelFlag val=\"0x%x\"/>\n", *inlineFlag);
    w.WriteU8("<reserved val=\"0x%x\"/>\n", reserved);
    if (!URL_Flag) return false;
    w.WriteU8("<URLlength val=\"%d\"/>\n", URLlength);
    // After a failed URL read the flag is set but the vector is empty, and data() may then be
    // null.
    w.WriteString("<URLstring val=\"%s\"/>\n", URLstring.empty() ? "" : URLstring.data());
    return true;
}

void ObjectDescriptor::PrintBody(XmlWriter& w) { PrintHeader(w, nullptr); }

void InitialObjectDescriptor::PrintBody(XmlWriter& w) {
    // With a URL, Read doesn't take the profile bytes, so there are none to print.
    if (PrintHeader(w, &includeInlineProfileLevelFlag)) return;
    w.WriteU8("<ODProfileLevelIndication val=\"0x%x\"/>\n", ODProfileLevelIndication);
    w.WriteU8("<sceneProfileLevelIndication val=\"0x%x\"/>\n", sceneProfileLevelIndication);
    w.WriteU8("<audioProfileLevelIndication val=\"0x%x\"/>\n", audioProfileLevelIndication);
    w.WriteU8("<visualProfileLevelIndication val=\"0x%x\"/>\n", visualProfileLevelIndication);
    w.WriteU8("<graphicsProfileLevelIndication val=\"0x%x\"/>\n", graphicsProfileLevelIndication);
}

// ---------------------------------------------------------------------------
// IPMP descriptor

int IPMPDescriptor::Read(MP4BoxReader& source) {
    source.Seek(payloadOffset);
    IPMP_DescriptorID = source.ReadU8();
    IPMPS_Type = source.ReadU16();
    URLString.clear();
    IPMP_data.clear();
    // Three fixed bytes come before the data. In signed 64 bits a payload of 2 gives -1 instead of
    // a huge count, and the read then succeeds with both vectors empty.
    const std::int64_t k = static_cast<std::int64_t>(payloadSize) - 3;
    if (k < 1) return 0;
    // The type picks the vector to fill, and PrintBody must use the same test to show the right
    // one.
    return ReadHeld(source, *this, k, IPMPS_Type == 0 ? &URLString : &IPMP_data) ? 0 : kRefused;
}

void IPMPDescriptor::PrintBody(XmlWriter& w) {
    w.WriteU8("<IPMP_DescriptorID val=\"0x%x\"/>\n", IPMP_DescriptorID);
    w.WriteU16("<IPMPS_Type val=\"0x%x\"/>\n", IPMPS_Type);
    const bool url = IPMPS_Type == 0;
    w.PrintTag(url ? "<URLString>" : "<IPMP_data>");
    for (std::uint8_t b : url ? URLString : IPMP_data) w.WriteU8("0x%x ", b);
    w.PrintTag(url ? "</URLString>\n" : "</IPMP_data>\n");
}

// ---------------------------------------------------------------------------
// iods

int IodsBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    // This end becomes the limit of the descriptors created below and, through them, of their
    // nested ones.
    const std::int64_t end = DataEnd(*this, source);
    // Starts after the 8-byte box header and the 4 bytes of version and flags. Room of 0 lets a
    // header start anywhere before the end.
    WalkDescriptors(source, offset + 12, end, 0, [&](const DescriptorHeader& h) {
        if (h.tag == kObjectDescrTag)
            AddAndRead(*this, new ObjectDescriptor(h.length, h.payload, this, end), source);
        else if (h.tag == kInitialObjectDescrTag)
            AddAndRead(*this, new InitialObjectDescriptor(h.length, h.payload, this, end), source);
        return true;
    });
    return 0;
}

}  // namespace mp4
