// The sample table box, the sample description with its entries, the
// MPEG-4 visual sample entry and the elementary stream descriptor box: the
// boxes through which a track's chunk tables, codec and decoder-specific
// info are found.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/box_reading.h"

namespace mp4 {

class ESDescriptor;
class StsdBox;
class SttsBox;
class StscBox;
class StszBox;
class StcoBox;
class StssBox;

class StblBox : public MP4Box {
public:
    StblBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("stbl"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter&) override {}

    StsdBox* stsd = nullptr;
    SttsBox* stts = nullptr;
    StscBox* stsc = nullptr;
    StszBox* stsz = nullptr;
    StcoBox* stco = nullptr;
    StssBox* stss = nullptr;
};

class StsdBox : public FullBox {
public:
    StsdBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("stsd"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::int32_t entry_count = 0;
    std::vector<MP4Box*> entries;  // the sample entries among the children
};

class EsdsBox : public FullBox {
public:
    EsdsBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("esds"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;

    ESDescriptor* es = nullptr;
};

// The fields that the MPEG-4 visual and the H.263 sample entries share.
class VisualSampleEntry : public MP4Box {
public:
    using MP4Box::MP4Box;

    std::uint8_t reserved0[6] = {};
    std::uint16_t data_reference_index = 0;
    std::uint16_t pre_defined1 = 0;
    std::uint16_t reserved1 = 0;
    std::uint32_t pre_defined2[3] = {0, 0, 0};
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t horizresolution = 0;
    std::uint32_t vertresolution = 0;
    std::uint32_t reserved2 = 0;
    std::uint16_t frame_count = 0;
    char compressorname[33] = {};  // the 32 bytes of the file and a zero
    std::uint16_t depth = 0;
    std::uint16_t pre_defined3 = 0;

protected:
    // The fields up to pre_defined3; -1 when the reserved bytes or the name
    // are short. The source then stands at the first child (offset + 86).
    int ReadVisualFields(MP4ByteSource& source);
};

class Mp4vBox : public VisualSampleEntry {
public:
    Mp4vBox(std::int64_t off, std::int32_t sz, MP4Box* p);
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    EsdsBox* esds = nullptr;
};

// The objectTypeIndication of an mp4v entry's decoder configuration, or -1.
int GetMp4vObjectType(const Mp4vBox* mp4v);
// The same from an esds box.
int GetEsdsObjectType(const EsdsBox* esds);

}  // namespace mp4
