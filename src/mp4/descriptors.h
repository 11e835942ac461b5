// The MPEG-4 Systems descriptors of the esds and iods boxes: the ES
// descriptor with its decoder configuration, decoder-specific info and
// sync-layer configuration, the object descriptors and the IPMP
// descriptor, and the iods box.
//
// Lengths come from the file: every length that sizes an allocation is
// checked first against the bytes left in the box that holds the
// descriptors, and a descriptor walk ends at a descriptor that would reach
// past its parent.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/box_reading.h"

namespace mp4 {

class DecoderConfigDescriptor;
class DecSpecificInfo;
class SLConfigDescriptor;
class CodecInfoBox;
class VisualObjectSequence;

enum DescriptorTag : std::uint32_t {
    kObjectDescrTag = 0x01,
    kInitialObjectDescrTag = 0x02,
    kESDescrTag = 0x03,
    kDecoderConfigDescrTag = 0x04,
    kDecSpecificInfoTag = 0x05,
    kSLConfigDescrTag = 0x06,
    kIPMPDescrTag = 0x0B,
};

class ESDescriptor : public MP4Descriptor {
public:
    ESDescriptor(std::uint32_t length, std::int64_t payload, MP4Descriptor* parentDesc, MP4Box* owner,
                 std::int64_t lim)
        : MP4Descriptor(kESDescrTag, length, payload, parentDesc, owner, lim) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint16_t ES_ID = 1;
    std::uint8_t streamDependenceFlag = 0;
    std::uint8_t URL_Flag = 0;
    std::uint8_t OCRstreamFlag = 0;
    std::uint8_t streamPriority = 16;
    std::uint16_t dependsOn_ES_ID = 0;
    std::uint8_t URLlength = 0;
    std::vector<std::uint8_t> URLstring;
    std::uint16_t OCR_ES_Id = 0;
    DecoderConfigDescriptor* decoderConfig = nullptr;
    SLConfigDescriptor* slConfig = nullptr;
};

class DecoderConfigDescriptor : public MP4Descriptor {
public:
    DecoderConfigDescriptor(std::uint32_t length, std::int64_t payload, MP4Descriptor* parentDesc,
                            std::int64_t lim)
        : MP4Descriptor(kDecoderConfigDescrTag, length, payload, parentDesc, nullptr, lim) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint8_t objectTypeIndication = 0;
    std::uint8_t streamType = 0;
    std::uint8_t upStream = 0;
    std::uint8_t reserved = 0;
    std::uint32_t bufferSizeDB = 0;
    std::uint32_t maxBitrate = 0;
    std::uint32_t avgBitrate = 0;
    DecSpecificInfo* decSpecificInfo = nullptr;
};

class DecSpecificInfo : public MP4Descriptor {
public:
    DecSpecificInfo(std::uint32_t length, std::int64_t payload, MP4Descriptor* parentDesc, std::int64_t lim)
        : MP4Descriptor(kDecSpecificInfoTag, length, payload, parentDesc, nullptr, lim) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    // The payload, all of it, or nothing when it could not be read whole.
    std::vector<std::uint8_t> data;
    VisualObjectSequence* visualObjectSequence = nullptr;
    CodecInfoBox* codecInfo = nullptr;
};

class SLConfigDescriptor : public MP4Descriptor {
public:
    SLConfigDescriptor(std::uint32_t length, std::int64_t payload, MP4Descriptor* parentDesc, std::int64_t lim)
        : MP4Descriptor(kSLConfigDescrTag, length, payload, parentDesc, nullptr, lim) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint8_t predefined = 0;
    std::uint8_t useAccessUnitStartFlag = 0;
    std::uint8_t useAccessUnitEndFlag = 0;
    std::uint8_t useRandomAccessPointFlag = 0;
    std::uint8_t hasRandomAccessUnitsOnlyFlag = 0;
    std::uint8_t usePaddingFlag = 0;
    std::uint8_t useTimeStampsFlag = 0;
    std::uint8_t useIdleFlag = 0;
    std::uint8_t durationFlag = 0;
    std::uint32_t timeStampResolution = 0;
    std::uint32_t OCRResolution = 0;
    std::uint8_t timeStampLength = 0;
    std::uint8_t OCRLength = 0;
    std::uint8_t AU_Length = 0;
    std::uint8_t instantBitrateLength = 0;
    std::uint8_t degradationPriorityLength = 0;
    std::uint8_t AU_seqNumLength = 0;
    std::uint8_t packetSeqNumLength = 0;
    std::uint8_t reserved = 0;
    std::uint32_t timeScale = 0;
    std::uint16_t accessUnitDuration = 0;
    std::uint16_t compositionUnitDuration = 0;
    std::uint64_t startDecodingTimeStamp = 0;
    std::uint64_t startCompositionTimeStamp = 0;
};

// The object descriptor and the initial object descriptor share their
// header and their walk over nested ES and IPMP descriptors.
class ObjectDescriptorBase : public MP4Descriptor {
public:
    using MP4Descriptor::MP4Descriptor;
    int Read(MP4BoxReader& source) override;

    std::uint16_t ObjectDescriptorID = 0;  // 10 bits
    std::uint8_t URL_Flag = 0;
    std::uint8_t reserved = 0;
    std::uint8_t URLlength = 0;
    std::vector<char> URLstring;  // URLlength bytes and a zero; empty without URL

protected:
    // The bits of the second header byte after the URL flag; false when the
    // reserved bits are not all ones.
    virtual bool TakeHeaderBits(std::uint8_t b1) = 0;
    virtual void ReadProfiles(MP4ByteSource&) {}
    // The lines both print; true when the descriptor has a URL.
    bool PrintHeader(XmlWriter& w, const std::uint8_t* inlineFlag);
};

class ObjectDescriptor : public ObjectDescriptorBase {
public:
    ObjectDescriptor(std::uint32_t length, std::int64_t payload, MP4Box* owner, std::int64_t lim)
        : ObjectDescriptorBase(kObjectDescrTag, length, payload, nullptr, owner, lim) {}
    void PrintBody(XmlWriter& w) override;

protected:
    bool TakeHeaderBits(std::uint8_t b1) override;
};

class InitialObjectDescriptor : public ObjectDescriptorBase {
public:
    InitialObjectDescriptor(std::uint32_t length, std::int64_t payload, MP4Box* owner, std::int64_t lim)
        : ObjectDescriptorBase(kInitialObjectDescrTag, length, payload, nullptr, owner, lim) {}
    void PrintBody(XmlWriter& w) override;

    std::uint8_t includeInlineProfileLevelFlag = 0;
    std::uint8_t ODProfileLevelIndication = 0;
    std::uint8_t sceneProfileLevelIndication = 0;
    std::uint8_t audioProfileLevelIndication = 0;
    std::uint8_t visualProfileLevelIndication = 0;
    std::uint8_t graphicsProfileLevelIndication = 0;

protected:
    bool TakeHeaderBits(std::uint8_t b1) override;
    void ReadProfiles(MP4ByteSource& source) override;
};

class IPMPDescriptor : public MP4Descriptor {
public:
    IPMPDescriptor(std::uint32_t length, std::int64_t payload, MP4Descriptor* parentDesc, std::int64_t lim)
        : MP4Descriptor(kIPMPDescrTag, length, payload, parentDesc, nullptr, lim) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint8_t IPMP_DescriptorID = 0;
    std::uint16_t IPMPS_Type = 0;
    std::vector<std::uint8_t> URLString;  // IPMPS_Type 0
    std::vector<std::uint8_t> IPMP_data;  // other types
};

class IodsBox : public FullBox {
public:
    IodsBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("iods"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
};

// One descriptor header of a walk: tag, payload length and where the
// payload starts.
struct DescriptorHeader {
    std::uint32_t tag;
    std::uint32_t length;
    std::int64_t payload;
};

// Reads descriptor headers from `from` while a header can start (`from` +
// `headerRoom` below `end`); onDescriptor(header) returns false to end the
// walk. A descriptor whose payload would pass `end` ends it too.
template <class F>
void WalkDescriptors(MP4ByteSource& source, std::int64_t from, std::int64_t end, int headerRoom,
                     F&& onDescriptor) {
    for (std::int64_t p = from; p + headerRoom < end;) {
        source.Seek(p);
        const std::uint32_t tag = source.ReadU8();
        int n = 0;
        const std::uint32_t length = ReadDescriptorLength(source, &n);
        const std::int64_t payload = p + 1 + n;
        if (payload + length > end) return;
        if (!onDescriptor(DescriptorHeader{tag, length, payload})) return;
        p = payload + length;
    }
}

}  // namespace mp4
