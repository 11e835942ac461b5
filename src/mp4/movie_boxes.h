// The movie box with its header, and the track box with its header: the
// upper levels of the tree that track access searches.
#pragma once

#include <array>
#include <cstdint>

#include "mp4/box_reading.h"

namespace mp4 {

class MdiaBox;
class UdtaBox;
class MvexBox;
class DrmBox;

inline constexpr int kMaxTraks = 256;

class MvhdBox : public FullBox {
public:
    MvhdBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("mvhd"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    // Times and durations keep their low 32 bits in version 1.
    std::uint32_t creation_time = 0;
    std::uint32_t modification_time = 0;
    std::uint32_t timescale = 0;
    std::uint32_t duration = 0;
    std::uint32_t rate = 0;  // 16.16
    std::uint16_t volume = 0;  // 8.8
    std::uint16_t reserved1 = 0;
    std::uint32_t reserved2[2] = {0, 0};
    std::uint32_t matrix[9] = {};
    std::uint32_t pre_defined[6] = {};
    std::uint32_t next_track_ID = 0;
};

class TkhdBox : public FullBox {
public:
    TkhdBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("tkhd"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t creation_time = 0;
    std::uint32_t modification_time = 0;
    std::uint32_t track_ID = 0;
    std::uint32_t reserved1 = 0;
    std::uint32_t duration = 0;
    std::uint32_t reserved2[2] = {0, 0};
    std::uint32_t pre_defined = 0;  // layer and alternate_group
    std::uint16_t volume = 0;
    std::uint16_t reserved3 = 0;
    std::uint32_t matrix[9] = {};
    std::uint32_t width = 0;  // 16.16
    std::uint32_t height = 0;
};

class TrakBox : public MP4Box {
public:
    TrakBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("trak"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter&) override {}

    TkhdBox* tkhd = nullptr;
    MdiaBox* mdia = nullptr;
    UdtaBox* udta = nullptr;
    MP4BoxReader* source = nullptr;  // the reader of the track's samples
};

class MoovBox : public MP4Box {
public:
    MoovBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("moov"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter&) override {}

    MvhdBox* mvhd = nullptr;
    // Held tracks in file order; a trak past the child limit counts toward
    // the 256 but is not held.
    std::array<TrakBox*, kMaxTraks> traks{};
    MvexBox* mvex = nullptr;
    DrmBox* drm = nullptr;
    std::uint32_t trakCount = 0;
};

}  // namespace mp4
