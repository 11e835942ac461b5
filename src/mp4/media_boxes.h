// The media box of a track with its media header and handler reference.
// The handler type tells the tracks apart; the media header gives their
// time scale and duration.
#pragma once

#include <cstdint>
#include <string>

#include "mp4/box_reading.h"

namespace mp4 {

class MinfBox;

class MdhdBox : public FullBox {
public:
    MdhdBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("mdhd"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t creation_time = 0;
    std::uint32_t modification_time = 0;
    std::uint32_t timescale = 0;
    std::uint32_t duration = 0;  // low 32 bits in version 1
    std::int8_t pad = 0;         // -1 when the pad bit is set
    std::uint8_t language[2] = {0, 0};
    std::uint16_t pre_defined = 0;
};

class HdlrBox : public FullBox {
public:
    static constexpr std::size_t kMaxName = 2047;

    HdlrBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("hdlr"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t pre_defined = 0;
    std::uint32_t handler_type = 0;
    std::uint8_t reserved[12] = {};
    std::string name;  // up to its zero, the box's end or 2047 characters
};

class MdiaBox : public MP4Box {
public:
    MdiaBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("mdia"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    // The dump's check of the media header against the time-to-sample box.
    void PrintBody(XmlWriter& w) override;

    MdhdBox* mdhd = nullptr;
    HdlrBox* hdlr = nullptr;
    MinfBox* minf = nullptr;
};

}  // namespace mp4
