/*
 * Reads and prints the media box of a track, its header and its handler. MdiaBox walks its
 * children and passes repeated ones to ReplaceChild instead of refusing them. Its print step then
 * compares the header's duration with the time-to-sample total, so the whole subtree must have
 * been read by then. Printing outside text mode can also change the boxes: depending on the
 * writer's variant, the language or the name is cleared in the node itself.
 */
#include "mp4/media_boxes.h"

#include "mp4/media_info_boxes.h"
#include "mp4/sample_tables.h"

namespace mp4 {

int MdhdBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    // Version must be known before this point, because version 1 stores the times and the duration
    // in 64 bits instead of 32.
    creation_time = ReadTime(source);
    modification_time = ReadTime(source);
    timescale = source.ReadU32();
    duration = ReadTime(source);
    std::uint8_t lang[2];
    if (source.ReadBytes(lang, 2) < 2) return -1;
    // The top bit of the first byte is split off as the pad. Bytes 0xD5 0xC4 give pad -1 and
    // language 0x55 0xC4.
    pad = (lang[0] & 0x80) ? -1 : 0;
    language[0] = static_cast<std::uint8_t>(lang[0] & 0x7F);
    language[1] = lang[1];
    pre_defined = source.ReadU16();
    return 0;
}

void MdhdBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    w.WriteU32("<creation_time val=\"0x%x\"/>\n", creation_time);
    w.WriteU32("<modification_time val=\"0x%x\"/>\n", modification_time);
    w.WriteU32("<timescale val=\"%d\"/>\n", timescale);
    w.WriteU32("<duration val=\"%d\"/>\n", duration);
    w.Printf("<pad val=\"%d\"/>\n", pad);
    // This clears the stored language, not just the output, so later prints of the same box show
    // zeros too. The pad is kept.
    if (!w.IsText() && (w.variant == 1 || w.variant == 2)) language[0] = language[1] = 0;
    w.PrintTag("<language>\n");
    // Puts the pad bit back on top: 0x55 with pad -1 becomes 0xD5 again.
    w.WriteU8(nullptr, static_cast<std::uint8_t>(language[0] | (pad != 0 ? 0x80 : 0)));
    w.WriteU8(nullptr, language[1]);
    w.PrintTag("</language>\n");
    w.WriteU16("<pre_defined val=\"%d\"/>\n", pre_defined);
}

int HdlrBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    pre_defined = source.ReadU32();
    handler_type = source.ReadU32();
    if (source.ReadBytes(reserved, 12) < 12) return -1;
    name.clear();
    // The fixed part takes 32 bytes: 8 of header, 4 of version and flags, 4 + 4 + 12 of fields. A
    // box of exactly 32 has no name, and one of 33 has room for a single byte.
    if (size > 32) {
        const std::int64_t stop = DataEnd(*this, source);
        while (name.size() < kMaxName && source.Tell() < stop) {
            const std::uint8_t c = source.ReadU8();
            // The zero is consumed but not stored; PrintBody writes its own.
            if (c == 0) break;
            name.push_back(static_cast<char>(c));
        }
    }
    return 0;
}

void HdlrBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    w.WriteU32("<pre_defined val=\"0x%x\"/>\n", pre_defined);
    w.PrintTag("<handler_type>");
    if (w.IsText()) {
        // Splits the code from the highest byte down, so 0x76696465 comes out as the characters
        // vide on any host.
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(handler_type >> 24),
                                   static_cast<std::uint8_t>(handler_type >> 16),
                                   static_cast<std::uint8_t>(handler_type >> 8),
                                   static_cast<std::uint8_t>(handler_type)};
        w.WriteBytes(b, 4);
    } else {
        w.WriteU32(nullptr, handler_type);
    }
    w.PrintTag("</handler_type>\n");
    w.PrintTag("<reserved>");
    for (std::uint8_t b : reserved) w.WriteU8("%d,", b);
    w.PrintTag("</reserved>\n");
    // For these variants the name is dropped from the box as well, leaving just the terminating
    // zero to write.
    if (!w.IsText() && w.variant >= 0 && w.variant <= 3) name.clear();
    w.PrintTag("<name>\n");
    // The characters and their terminating zero.
    for (char c : name) w.WriteU8(nullptr, static_cast<std::uint8_t>(c));
    w.WriteU8(nullptr, 0);
    w.PrintTag("</name>\n");
}

int MdiaBox::Read(MP4BoxReader& source) {
    return WalkChildren(source, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        switch (type) {
            case FourCC("mdhd"): ReplaceChild(*this, mdhd, new MdhdBox(pos, sz, this), source); break;
            case FourCC("hdlr"): ReplaceChild(*this, hdlr, new HdlrBox(pos, sz, this), source); break;
            case FourCC("minf"): ReplaceChild(*this, minf, new MinfBox(pos, sz, this), source); break;
            default: AddPlainBox(*this, type, pos, sz, source); break;
        }
        return 0;
    });
}

void MdiaBox::PrintBody(XmlWriter& w) {
    // Both boxes are looked up in the tree below this one. If either is missing the check is
    // skipped, and a mismatch adds an error line without failing the print.
    MdhdBox* header = FindBoxOf<MdhdBox>(FourCC("mdhd"), this);
    SttsBox* stts = FindBoxOf<SttsBox>(FourCC("stts"), this);
    if (header && stts && header->duration != stts->totalDelta)
        w.Printf("<error>Mdhd's duration %d!= Stts's Total Delta %d</error>", static_cast<int>(header->duration),
                 static_cast<int>(static_cast<std::uint32_t>(stts->totalDelta)));
}

}  // namespace mp4
