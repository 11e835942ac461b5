// The media information box with its media headers, the data information
// box with its references, and the way down to the sample table. Read so
// that the tree is complete and prints in full.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/box_reading.h"

namespace mp4 {

class StblBox;

class VmhdBox : public FullBox {
public:
    VmhdBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("vmhd"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint16_t graphicsmode = 0;
    std::uint16_t opcolor[3] = {0, 0, 0};
};

class SmhdBox : public FullBox {
public:
    SmhdBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("smhd"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint16_t balance = 0;
    std::uint16_t reserved = 0;
};

// nmhd and "url ": version and flags only (the location of a url entry is
// not read).
class NmhdBox : public FullBox {
public:
    NmhdBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("nmhd"), off, sz, p) {}
};

class UrlBox : public FullBox {
public:
    UrlBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("url "), off, sz, p) {}
};

class DrefBox : public FullBox {
public:
    DrefBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("dref"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::int32_t entry_count = 0;
    std::vector<UrlBox*> entries;  // the url entries among the children
};

class DinfBox : public MP4Box {
public:
    DinfBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("dinf"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter&) override {}

    DrefBox* dref = nullptr;
};

class MinfBox : public MP4Box {
public:
    MinfBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("minf"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter&) override {}

    VmhdBox* vmhd = nullptr;
    SmhdBox* smhd = nullptr;
    NmhdBox* nmhd = nullptr;
    DinfBox* dinf = nullptr;
    StblBox* stbl = nullptr;
};

}  // namespace mp4
