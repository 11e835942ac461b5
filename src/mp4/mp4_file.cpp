/*
 * Parses the top level of a file into a tree under one root and offers lookups on it. Parse steps
 * from box to box by their sizes, reads each through AddAndRead and keeps shortcuts to the ones
 * that matter later. A second movie, file type or fragment box is refused, and a failed child read
 * ends the parse. The root's child list keeps the nodes, so the shortcuts are valid just as long
 * as that list. FindBox searches the finished tree, not the file.
 */
#include "mp4/mp4_file.h"

#include "mp4/box_reading.h"
#include "mp4/fragment_boxes.h"
#include "mp4/movie_boxes.h"
#include "mp4/user_data_boxes.h"

namespace mp4 {

namespace {

void WriteCode(XmlWriter& w, std::uint32_t code) {
    // Highest byte first, so 0x69736F6D is written as isom whatever the host's byte order.
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
                               static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    w.WriteBytes(b, 4);
}

}  // namespace

// ---------------------------------------------------------------------------
// ftyp

int FtypBox::Read(MP4BoxReader& source) {
    source.Seek(offset + 8);
    major_brand = source.ReadU32();
    minor_version = source.ReadU32();
    // The first 16 bytes are the header and two fixed fields. A size of 28 gives 3 brands, a size
    // of 30 also 3, and a size below 16 gives none.
    const std::int64_t count = (static_cast<std::int64_t>(size) - 16) / 4;
    const std::int64_t present = RowsPresent(*this, source, offset + 16, 4);
    compatible_brands.clear();
    // Both limits apply: the declared size may promise more rows than the file holds.
    for (std::int64_t i = 0; i < count && i < present; ++i) compatible_brands.push_back(source.ReadU32());
    // Counts the brands actually read, not those the size declares.
    compatible_brand_count = static_cast<std::int32_t>(compatible_brands.size());
    return 0;
}

void FtypBox::PrintBody(XmlWriter& w) {
    if (w.IsText()) {
        w.Printf("<major_brand>\n");
        WriteCode(w, major_brand);
        w.Printf("</major_brand>\n");
    } else {
        w.WriteU32("<major_brand val=\"0x%x\"/>\n", major_brand);
    }
    w.WriteU32("<minor_version val=\"0x%x\"/>\n", minor_version);
    for (std::uint32_t brand : compatible_brands) {
        w.Printf("<compatible_brands>");
        if (w.IsText())
            WriteCode(w, brand);
        else
            w.WriteU32(nullptr, brand);
        w.Printf("</compatible_brands>\n");
    }
}

std::uint32_t FtypBox::GetBrandField(int which, int index) const {
    switch (which) {
        case 0: return major_brand;
        case 1: return minor_version;
        case 3: return static_cast<std::uint32_t>(compatible_brand_count);
        case 2: {
            if (compatible_brands.empty()) return 0;
            // Indexes outside the list are clamped to its ends: with three brands, -1 gives the
            // first and 7 the third.
            if (index < 0) return compatible_brands.front();
            if (static_cast<std::size_t>(index) >= compatible_brands.size()) return compatible_brands.back();
            return compatible_brands[static_cast<std::size_t>(index)];
        }
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// MP4File

MP4File::~MP4File() {
    // These point to nodes under root, so they are cleared before the nodes are deleted and never
    // dangle.
    moov = nullptr;
    ftyp = nullptr;
    moof = nullptr;
    mvmlUuid = enciUuid = cpgdUuid = nullptr;
    root.DeleteChildren();
}

int MP4File::Parse() {
    if (moov || ftyp) return kRefused;
    const std::int64_t fileSize = GetSize();
    if (fileSize < 9) return 0;
    for (std::int64_t offset = 0;;) {
        // The position is set anew for each box, because the previous child may have stopped
        // anywhere inside or beyond its own bytes.
        Seek(offset);
        std::int32_t size = 0;
        const std::uint32_t type = ReadBoxHeader(*this, &size);
        if (type == kInvalidType) return 0;
        // A size smaller than the header is an error. Without this test a size of 0 would keep the
        // loop at the same offset forever.
        if (size < kBoxHeaderSize) return -1;

        int result = 0;
        switch (type) {
            case FourCC("moov"): {
                if (moov) return kRefused;
                // Every file that has a movie gets a copy guard, read or not.
                if (!cpgdUuid) {
                    // Added ahead of the movie, so it comes before it in the child list. A cpgd
                    // box found later takes over the pointer, while this node stays in the tree.
                    auto* guard = new UuidBox(kUuidCpgd, 0, 10);
                    guard->notLoaded = true;
                    if (root.AddChild(guard)) cpgdUuid = guard;
                }
                moov = AddAndRead(root, new MoovBox(offset, size, nullptr), *this, &result);
                break;
            }
            case FourCC("ftyp"):
                if (ftyp) return kRefused;
                ftyp = AddAndRead(root, new FtypBox(offset, size, nullptr), *this, &result);
                break;
            case FourCC("moof"):
                if (moof) return kRefused;
                moof = AddAndRead(root, new MoofBox(offset, size, nullptr), *this, &result);
                break;
            case FourCC("udta"):
                AddAndRead(root, new UdtaBox(offset, size, nullptr), *this, &result);
                break;
            case FourCC("uuid"):
                if (UuidBox* uuid = AddAndRead(root, new UuidBox(offset, size, nullptr), *this, &result)) {
                    // Repeated uuid boxes are allowed, and the last one of each kind wins.
                    if (uuid->kind == kUuidCpgd) cpgdUuid = uuid;
                    if (uuid->kind == kUuidMvml) mvmlUuid = uuid;
                    if (uuid->kind == kUuidEnci) enciUuid = uuid;
                }
                break;
            default:  // free, skip and the rest: not read
                AddAndRead(root, new MP4Box(type, offset, size, nullptr), *this, &result);
                break;
        }
        // Any nonzero result is returned as -1. Boxes added so far stay under root until the file
        // object is destroyed.
        if (result != 0) return -1;
        offset += size;
        // A further box needs more than 8 bytes left, the same limit as the size test at the
        // start. In a file of 100 bytes, offset 91 goes on and 92 ends the parse.
        if (offset + 8 >= fileSize) return 0;
    }
}

MP4Box* MP4File::FindBox(std::uint32_t type) {
    BoxFindVisitor finder;
    for (auto& c : root.children) {
        // Children of other kinds are passed over before the cast-free search; the first match in
        // child order is returned, or null when there is none.
        if (c->kind != kBoxNode) continue;
        if (MP4Box* found = finder.Find(type, c.get())) return found;
    }
    return nullptr;
}

}  // namespace mp4
