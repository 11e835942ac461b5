// The sample entries other than the MPEG-4 visual one and their child
// boxes: MPEG-4 audio (mp4a with its esds), the 3GPP entries s263 (d263,
// bitr) and samr (damr), and timed text (tx3g with ftab). The alaw and ulaw
// entries are plain boxes found by their type.
#pragma once

#include <cstdint>
#include <string>

#include "mp4/box_reading.h"
#include "mp4/sample_description.h"

namespace mp4 {

// The fields that mp4a and samr share.
class AudioSampleEntry : public MP4Box {
public:
    using MP4Box::MP4Box;

    std::uint8_t reserved0[6] = {};
    std::uint16_t data_reference_index = 0;
    std::uint32_t reserved1[2] = {0, 0};
    std::uint16_t channelcount = 0;
    std::uint16_t samplesize = 0;
    std::uint16_t pre_defined = 0;
    std::uint16_t reserved2 = 0;
    std::uint16_t sampleratehi = 0;  // integer part of the 16.16 rate
    std::uint16_t sampleratelo = 0;

protected:
    // -1 when the reserved bytes are short; the source then stands at the
    // first child (offset + 36).
    int ReadAudioFields(MP4BoxReader& source);
    void PrintAudioFields(XmlWriter& w, bool samrReserved);
};

class Mp4aBox : public AudioSampleEntry {
public:
    Mp4aBox(std::int64_t off, std::int32_t sz, MP4Box* p);
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override { PrintAudioFields(w, false); }

    EsdsBox* esds = nullptr;
};

class DamrBox : public MP4Box {
public:
    DamrBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("damr"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t vendor = 0;
    std::uint8_t decoder_version = 0;
    std::uint16_t mode_set = 0;
    std::uint8_t mode_change_period = 0;
    std::uint8_t frames_per_sample = 0;
};

class SamrBox : public AudioSampleEntry {
public:
    SamrBox(std::int64_t off, std::int32_t sz, MP4Box* p) : AudioSampleEntry(FourCC("samr"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override { PrintAudioFields(w, true); }

    DamrBox* damr = nullptr;
};

class BitrBox : public MP4Box {
public:
    BitrBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("bitr"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t avg_bitrate = 0;
    std::uint32_t max_bitrate = 0;
};

class D263Box : public MP4Box {
public:
    D263Box(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("d263"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint32_t vendor = 0;
    std::uint8_t decoder_version = 0;
    std::uint8_t h263_level = 0;
    std::uint8_t h263_profile = 0;
    BitrBox* bitr = nullptr;
};

class S263Box : public VisualSampleEntry {
public:
    S263Box(std::int64_t off, std::int32_t sz, MP4Box* p) : VisualSampleEntry(FourCC("s263"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    D263Box* d263 = nullptr;
};

class FtabBox : public MP4Box {
public:
    FtabBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("ftab"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    // Only the first font record is read.
    std::uint16_t entry_count = 0;
    std::uint16_t font_id = 0;
    std::uint8_t font_name_length = 0;
    std::string font_name;
};

class Tx3gBox : public MP4Box {
public:
    Tx3gBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("tx3g"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint8_t reserved0[6] = {};
    std::uint16_t data_reference_index = 0;
    std::uint32_t displayFlags = 0;
    std::uint8_t horizontal_justification = 0;
    std::uint8_t vertical_justification = 0;
    std::uint8_t background_color_rgba[4] = {};
    std::uint16_t top = 0, left = 0, bottom = 0, right = 0;
    std::uint16_t startChar = 0, endChar = 0, font_ID = 0;
    std::uint8_t face_style_flags = 0;
    std::uint8_t font_size = 0;
    std::uint8_t text_color_rgba[4] = {};
    FtabBox* ftab = nullptr;
};

}  // namespace mp4
