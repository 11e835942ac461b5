/*
 * Reads and prints the media information box and the boxes beneath it, down to the sample table.
 * Containers build a node for each child by type and keep typed pointers to the known ones, while
 * other types become plain nodes. The 16-bit fields of the two media headers go through one helper
 * that reports short input, so a truncated header fails its read. The data reference box walks a
 * counted list of entries instead of all the bytes of its box.
 */
#include "mp4/media_info_boxes.h"

#include "mp4/sample_description.h"

namespace mp4 {

namespace {

bool ReadBe16(MP4ByteSource& source, std::uint16_t* out, int count) {
    // The buffer holds three values, so count must not exceed 3.
    std::uint8_t b[6];
    // A short read returns before out is touched, so the values are stored together or not at all.
    if (source.ReadBytes(b, 2 * count) < 2 * count) return false;
    // High byte first: 0x01 0x02 gives 258.
    for (int i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
    return true;
}

}  // namespace

int VmhdBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    if (!ReadBe16(source, &graphicsmode, 1)) return -1;
    // When the colour is cut short the read fails, though graphicsmode has already been stored.
    return ReadBe16(source, opcolor, 3) ? 0 : -1;
}

void VmhdBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    w.WriteU16("<graphicsmode val=\"%d\"/>\n", graphicsmode);
    w.PrintTag("<opcolor>");
    for (std::uint16_t v : opcolor) w.WriteU16("%d,", v);
    w.PrintTag("</opcolor>\n");
}

int SmhdBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    if (!ReadBe16(source, &balance, 1)) return -1;
    return ReadBe16(source, &reserved, 1) ? 0 : -1;
}

void SmhdBox::PrintBody(XmlWriter& w) {
    // Hands FullBoxPrint its own format for the version, as tkhd does.
    FullBoxPrint(w, version, flags, "<version val=\"%d\"/>\n");
    w.WriteU16("<balance val=\"%d\"/>\n", balance);
    w.WriteU16("<reserved val=\"%d\"/>\n", reserved);
}

int DrefBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    entry_count = static_cast<std::int32_t>(source.ReadU32());
    // Drops pointers from an earlier read, so the list matches this walk alone.
    entries.clear();
    // Entries begin at 16: 8 bytes of header, 4 of version and flags, 4 of count. The callback
    // returns nothing, so unlike a WalkChildren callback it cannot end the walk.
    return WalkEntries(source, *this, offset + 16, entry_count,
                       [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
                           // The code has a trailing space to fill four characters. Other entry
                           // types stay as plain children, so entries can be shorter than
                           // entry_count: a count of 2 with one url entry leaves one pointer.
                           if (type == FourCC("url ")) {
                               if (UrlBox* url = AddAndRead(*this, new UrlBox(pos, sz, this), source))
                                   entries.push_back(url);
                           } else {
                               AddPlainBox(*this, type, pos, sz, source);
                           }
                       });
}

void DrefBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    // Prints the count as read from the box, not the length of entries.
    w.WriteU32("<entry_count val=\"%d\"/>\n", static_cast<std::uint32_t>(entry_count));
}

int DinfBox::Read(MP4BoxReader& source) {
    return WalkChildren(source, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        if (type == FourCC("dref"))
            ReplaceChild(*this, dref, new DrefBox(pos, sz, this), source);
        else
            AddPlainBox(*this, type, pos, sz, source);
        return 0;
    });
}

int MinfBox::Read(MP4BoxReader& source) {
    // The callback returns 0 in every case, so neither a repeated child nor an unknown one stops
    // the walk.
    return WalkChildren(source, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        switch (type) {
            case FourCC("vmhd"): ReplaceChild(*this, vmhd, new VmhdBox(pos, sz, this), source); break;
            case FourCC("smhd"): ReplaceChild(*this, smhd, new SmhdBox(pos, sz, this), source); break;
            case FourCC("nmhd"): ReplaceChild(*this, nmhd, new NmhdBox(pos, sz, this), source); break;
            case FourCC("dinf"): ReplaceChild(*this, dinf, new DinfBox(pos, sz, this), source); break;
            case FourCC("stbl"): ReplaceChild(*this, stbl, new StblBox(pos, sz, this), source); break;
            default: AddPlainBox(*this, type, pos, sz, source); break;
        }
        return 0;
    });
}

}  // namespace mp4
