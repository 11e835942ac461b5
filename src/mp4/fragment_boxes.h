// Movie fragment boxes: the movie-extends box of the moov with its header
// and track defaults, and the top-level movie fragment with its header and
// track fragments. Read for the dump only: samples that live in fragments
// are not reachable through the track reader. tfhd and trun are read as
// fixed sequences of fields, whatever their flags say.
#pragma once

#include <cstdint>

#include "mp4/box_reading.h"

namespace mp4 {

// mehd and mfhd: one 32-bit field.
class MehdBox : public FullBox {
public:
    MehdBox(std::uint32_t t, std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(t, off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t value = 0;  // fragment_duration (mehd), sequence_number (mfhd)
};
using MfhdBox = MehdBox;

class TrexBox : public FullBox {
public:
    TrexBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("trex"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t track_ID = 0;
    std::uint32_t default_sample_description_index = 0;
    std::uint32_t default_sample_duration = 0;
    std::uint32_t default_sample_size = 0;
    std::uint32_t default_sample_flags = 0;
};

class TfhdBox : public FullBox {
public:
    TfhdBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("tfhd"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t track_ID = 0;
    std::uint64_t base_data_offset = 0;
    std::uint32_t sample_description_index = 0;
    std::uint32_t default_sample_duration = 0;
    std::uint32_t default_sample_size = 0;
    std::uint32_t default_sample_flags = 0;
};

class TrunBox : public FullBox {
public:
    TrunBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("trun"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t sample_count = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t first_sample_flags = 0;
    std::uint32_t sample_duration = 0;
    std::uint32_t sample_size = 0;
    std::uint32_t sample_flags = 0;
    std::uint32_t sample_composition_time_offset = 0;
    std::uint32_t sample_degradation_priority = 0;
};

class MvexBox : public MP4Box {
public:
    MvexBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("mvex"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter&) override {}

    MehdBox* mehd = nullptr;
    TrexBox* trex = nullptr;
};

class TrafBox : public MP4Box {
public:
    TrafBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("traf"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter&) override {}

    TfhdBox* tfhd = nullptr;
    TrunBox* trun = nullptr;  // the last one read
};

class MoofBox : public MP4Box {
public:
    MoofBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("moof"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;

    MfhdBox* mfhd = nullptr;
    TrafBox* traf = nullptr;  // the last one read
};

}  // namespace mp4
