/*
 * Builds the upper levels of the tree, from the movie box through its tracks to their headers, and
 * prints the two headers. MoovBox and TrakBox walk their children, and the single-instance ones
 * are refused when they come twice, except mvhd, which goes through ReplaceChild. A track also
 * remembers the reader it came from for later sample access. Writing a track header outside text
 * mode renumbers the track in the node itself.
 */
#include "mp4/movie_boxes.h"

#include "mp4/descriptors.h"
#include "mp4/fragment_boxes.h"
#include "mp4/media_boxes.h"
#include "mp4/user_data_boxes.h"

namespace mp4 {

namespace {

// Taking the array by reference fixes its length at nine, so another size does not compile. The
// values print raw: a 16.16 scale of 1.0 shows as 0x10000.
void PrintMatrix(XmlWriter& w, const std::uint32_t (&matrix)[9]) {
    w.PrintTag("<matrix>");
    for (std::uint32_t v : matrix) w.WriteU32("0x%x ", v);
    w.PrintTag("</matrix>\n");
}

}  // namespace

int MvhdBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    // The reads follow the file layout and each one moves the source, so none may be reordered or
    // left out. Version 0 adds up to 108 bytes with the box header; version 1 widens two times and
    // the duration by 4 bytes each, giving 120.
    creation_time = ReadTime(source);
    modification_time = ReadTime(source);
    timescale = source.ReadU32();
    duration = ReadTime(source);
    rate = source.ReadU32();
    volume = source.ReadU16();
    reserved1 = source.ReadU16();
    for (auto& v : reserved2) v = source.ReadU32();
    for (auto& v : matrix) v = source.ReadU32();
    for (auto& v : pre_defined) v = source.ReadU32();
    next_track_ID = source.ReadU32();
    return 0;
}

void MvhdBox::PrintBody(XmlWriter& w) {
    // Version and flags are written here instead of through FullBoxPrint, the flags one byte at a
    // time in stored order.
    w.WriteU8("<version val=\"%d\" />\n", version);
    w.Printf("<flags>\n");
    for (std::uint8_t f : flags) w.WriteU8(nullptr, f);
    w.Printf("</flags>\n");
    w.WriteU32("<creation_time val=\"0x%x\" />\n", creation_time);
    w.WriteU32("<modification_time val=\"0x%x\" />\n", modification_time);
    w.WriteU32("<timescale val=\"%d\" />\n", timescale);
    w.WriteU32("<duration val=\"%d\" />\n", duration);
    // Printed as the raw fixed-point number: normal speed, 1.0, shows as 0x10000, and a volume of
    // 1.0 as 0x100.
    w.WriteU32("<rate val=\"0x%x\" />\n", rate);
    w.WriteU16("<volume val=\"0x%x\" />\n", volume);
    w.WriteU16("<reserved1 val=\"%d\" />\n", reserved1);
    w.Printf("<reserved2>\n");
    for (std::uint32_t v : reserved2) w.WriteU32(nullptr, v);
    w.Printf("</reserved2>\n");
    PrintMatrix(w, matrix);
    w.PrintTag("<pre_defined>");
    for (std::uint32_t v : pre_defined) w.WriteU32("%d ", v);
    w.PrintTag("</pre_defined>\n");
    w.WriteU32("<next_track_ID val=\"%d\" />\n", next_track_ID);
}

int TkhdBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    // Same rule as in mvhd: the line order is the layout. Version 0 comes to 92 bytes with the box
    // header, version 1 to 104.
    creation_time = ReadTime(source);
    modification_time = ReadTime(source);
    track_ID = source.ReadU32();
    reserved1 = source.ReadU32();
    duration = ReadTime(source);
    for (auto& v : reserved2) v = source.ReadU32();
    pre_defined = source.ReadU32();
    volume = source.ReadU16();
    reserved3 = source.ReadU16();
    for (auto& v : matrix) v = source.ReadU32();
    width = source.ReadU32();
    height = source.ReadU32();
    return 0;
}

void TkhdBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags, "<version val=\"%d\"/>\n");
    w.WriteU32("<creation_time val=\"0x%x\"/>\n", creation_time);
    w.WriteU32("<modification_time val=\"0x%x\"/>\n", modification_time);
    // The new number replaces the one from the file in this box, so code that looks at track_ID
    // after such a write sees the writer's numbering.
    if (!w.IsText()) track_ID = w.NextTrackId();
    w.WriteU32("<track_ID val=\"%d\"/>\n", track_ID);
    w.WriteU32("<reserved1 val=\"%d\"/>\n", reserved1);
    w.WriteU32("<duration val=\"%d\"/>\n", duration);
    w.PrintTag("<reserved2>\n");
    for (std::uint32_t v : reserved2) w.WriteU32(nullptr, v);
    w.PrintTag("</reserved2>\n");
    w.WriteU32("<pre_defined val=\"%d\"/>\n", pre_defined);
    w.WriteU16("<volume val=\"%d\"/>\n", volume);
    w.WriteU16("<reserved3 val=\"%d\"/>\n", reserved3);
    PrintMatrix(w, matrix);
    // Eight hex digits keep both halves of the 16.16 value readable: a width of 320 prints as
    // 0x01400000.
    w.WriteU32("<width val=\"0x%08x\"/>\n", width);
    w.WriteU32("<height val=\"0x%08x\"/>\n", height);
}

int TrakBox::Read(MP4BoxReader& reader) {
    // Set before the walk, so it is there even if the walk ends early. The pointer is not owned,
    // so the reader must live as long as the track is used.
    source = &reader;
    return WalkChildren(reader, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        switch (type) {
            case FourCC("tkhd"):
                // Tested before anything is allocated, so a refused duplicate leaves nothing to
                // free. If the first one could not be added the pointer is null and the next one
                // is taken.
                if (tkhd) return kRefused;
                tkhd = AddAndRead(*this, new TkhdBox(pos, sz, this), reader);
                return 0;
            case FourCC("mdia"):
                if (mdia) return kRefused;
                mdia = AddAndRead(*this, new MdiaBox(pos, sz, this), reader);
                return 0;
            case FourCC("udta"):
                if (udta) return kRefused;
                udta = AddAndRead(*this, new UdtaBox(pos, sz, this), reader);
                return 0;
            default:
                AddPlainBox(*this, type, pos, sz, reader);
                return 0;
        }
    });
}

int MoovBox::Read(MP4BoxReader& source) {
    return WalkChildren(source, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        switch (type) {
            case FourCC("mvhd"):
                ReplaceChild(*this, mvhd, new MvhdBox(pos, sz, this), source);
                return 0;
            case FourCC("trak"):
                // Keeps the index inside the array: the 256th track goes to slot 255, and one more
                // ends the walk.
                if (trakCount >= static_cast<std::uint32_t>(kMaxTraks)) return kRefused;
                // The count moves on even when the result is null, so code that goes through traks
                // must expect empty slots below trakCount.
                traks[trakCount++] = AddAndRead(*this, new TrakBox(pos, sz, this), source);
                return 0;
            case FourCC("udta"):
                // No pointer is kept and repeats are allowed, so these boxes are reached through
                // the child list.
                AddAndRead(*this, new UdtaBox(pos, sz, this), source);
                return 0;
            case FourCC("mvex"):
                if (mvex) return kRefused;
                mvex = AddAndRead(*this, new MvexBox(pos, sz, this), source);
                return 0;
            case FourCC("drm "):
                if (drm) return kRefused;
                drm = AddAndRead(*this, new DrmBox(pos, sz, this), source);
                return 0;
            case FourCC("iods"):
                AddAndRead(*this, new IodsBox(pos, sz, this), source);
                return 0;
            default:
                AddPlainBox(*this, type, pos, sz, source);
                return 0;
        }
    });
}

}  // namespace mp4
