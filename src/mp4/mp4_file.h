// The parsed form of one MP4, 3GP or M4V file: a box reader over the file
// that owns the tree of its top-level boxes, with the track access that is
// the library's service to its users.
//
// Limits: at most 128 children per node (a later child is dropped at once)
// and 256 trak boxes; one moov, ftyp and moof each (a second is refused);
// 32-bit box sizes (a size below 8, the 64-bit form among them, is
// malformed); positions are 64-bit.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/byte_source.h"
#include "mp4/xml_node.h"

namespace mp4 {

class MoovBox;
class MoofBox;
class TrakBox;
class UuidBox;
class MP4Track;
struct MP4TrackSummary;

inline constexpr std::uint32_t kHandlerVideo = FourCC("vide");
inline constexpr std::uint32_t kHandlerSound = FourCC("soun");

class FtypBox : public MP4Box {
public:
    FtypBox(std::int64_t off, std::int32_t sz, MP4Box* p) : MP4Box(FourCC("ftyp"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    // 0 major_brand, 1 minor_version, 3 the brand count, 2 the compatible
    // brand at `index` (clamped to the list; 0 without brands).
    std::uint32_t GetBrandField(int which, int index) const;

    std::uint32_t major_brand = 0;
    std::uint32_t minor_version = 0;
    std::vector<std::uint32_t> compatible_brands;
    std::int32_t compatible_brand_count = 0;
};

class MP4File : public MP4BoxReader {
public:
    explicit MP4File(const char* path) : MP4BoxReader(path) {}
    ~MP4File() override;

    // 0 success, -1 malformed or a top-level box failed to read, -100
    // refused (a second parse, or a second moov, ftyp or moof). The tree
    // holds what was read either way.
    int Parse();

    // The first box of a type in the subtrees of the top-level boxes.
    MP4Box* FindBox(std::uint32_t type);
    // The track of a handler type: sound is the first 'soun' track, video
    // the first 'vide' track with MPEG-4 visual, MPEG-2 video or H.263.
    TrakBox* FindTrak(std::uint32_t handlerType);
    // A new track (the caller's; it must not outlive the file) with its
    // chunk map built, or null.
    MP4Track* CreateTrack(std::uint32_t handlerType);
    int GetTrackSummary(MP4TrackSummary* out, std::uint32_t handlerType);
    bool HasMPEG4OrH263Video();
    bool HasH263Video();
    bool HasAmrAudio();
    bool HasAlawAudio();
    bool HasUlawAudio();
    // 0 to 255, or -1.
    int GetObjectTypeIndication(std::uint32_t handlerType);

    DocumentRoot root;
    MoovBox* moov = nullptr;
    FtypBox* ftyp = nullptr;
    MoofBox* moof = nullptr;
    UuidBox* mvmlUuid = nullptr;
    UuidBox* enciUuid = nullptr;
    UuidBox* cpgdUuid = nullptr;

private:
    bool TrackHolds(std::uint32_t handlerType, std::uint32_t boxType);
};

}  // namespace mp4
