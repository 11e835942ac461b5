// User data and operator extensions of mobile MP4 and 3GP files: the
// user-data box with its copyright notice and the Mobile MP4 info boxes,
// the uuid box with the extensions it knows, and the DRM box, held as raw
// bytes. Only the Mobile MP4 mark a udta can set is used outside the dump.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mp4/box_reading.h"

namespace mp4 {

class CprtBox : public FullBox {
public:
    CprtBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("cprt"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::int32_t language = 0;  // the 16-bit field, sign-extended
    std::string notice;         // up to its zero or the box's end; empty when none
};

class UdtaBox : public MP4Box {
public:
    UdtaBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("udta"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;

    CprtBox* cprt = nullptr;
};

// auth, titl and dscp: not read; their dump names the extension.
class MobileInfoBox : public MP4Box {
public:
    using MP4Box::MP4Box;
    void PrintBody(XmlWriter& w) override;
};

enum UuidKind : std::int32_t { kUuidOther = 0, kUuidCpgd = 1, kUuidMvml = 2, kUuidEnci = 3, kUuidProp = 4 };

class UuidBox : public MP4Box {
public:
    // A box read from the file: kind 0 until read.
    UuidBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("uuid"), off, sz, p) {}
    // A box of a known kind, with its usertype.
    UuidBox(UuidKind k, std::int64_t off, std::int32_t sz);
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint8_t usertype[16] = {};
    std::uint8_t version = 0;
    std::uint32_t flags = 0;  // 24 bits
    UuidKind kind = kUuidOther;
    // cpgd
    std::uint32_t copy_guard_attribute = 0;
    std::uint32_t limit_date = 0;
    std::uint32_t limit_period = 0;
    std::uint32_t limit_count = 0;
    // mvml
    std::uint32_t permission = 0;  // 24 bits
    std::uint8_t rec_mode = 0;
    std::uint32_t rec_date = 0;
    // enci: 8 bytes each and a zero
    char device[9] = {};
    char model[9] = {};
    char encoder[9] = {};
    char multiplexer[9] = {};
};

class DrmBox : public MP4Box {
public:
    DrmBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("drm "), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::vector<std::uint8_t> payload;
    std::int32_t payloadLength = 0;
};

}  // namespace mp4
