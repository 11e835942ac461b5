// ISO 9660 and Joliet lookups over 2048-byte sectors: the path table walks
// the folders, the last folder's directory records give the entry.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disc/disc_bytes.h"
#include "disc/optical_drive.h"

using disc::EqualNoCase;
using disc::Le16;
using disc::Le32;
using disc::UpperAscii;

namespace {

// Path tables and directories larger than this are not believed.
constexpr std::uint32_t kMaxPathTable = 16u << 20;
constexpr std::uint32_t kMaxDirectory = 16u << 20;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Character i of an identifier of the given width (the low byte of a
// UCS-2 character for Joliet).
char IdChar(const std::uint8_t* id, std::size_t i, int width) {
    // Joliet stores characters big-endian, so the low byte is the second of each pair; the high
    // byte is ignored.
    return static_cast<char>(width == 2 ? id[2 * i + 1] : id[i]);
}

// Compares only as many characters as the name has. The caller must first make sure that the
// identifier is at least that long.
bool NameEquals(const std::uint8_t* id, const std::string& name, int width) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if (UpperAscii(IdChar(id, i, width)) != UpperAscii(name[i])) return false;
    return true;
}

}  // namespace

// Looks a path up in the volume described by the descriptor of the given type, 1 for primary or 2
// for supplementary. Folders are followed through the path table, which takes one read, and only
// the last folder's directory is scanned. A folder as the result sets both outputs to kNoLocation;
// DetectDisc recognises folders by that.
int OpticalDrive::FindIsoFile(const char* path, DWORD* lba, DWORD* length, int descriptorType) {
    if (!path || !lba || !length) return 0;
    std::vector<std::uint8_t> sector(disc::kSectorSize);
    bool found = false;
    for (DWORD s = 16; s < 32; ++s) {
        if (!ReadSectors(s, sector.data(), 1)) return 0;
        const std::uint8_t type = sector[0];
        if (type == descriptorType) {
            found = true;
            break;
        }
        if (type == 0 || type == 255) return 0;
    }
    if (!found) return 0;
    // The escape sequences "%/@", "%/C" and "%/E" mark a Joliet descriptor, whose names use two
    // bytes per character.
    const std::uint8_t* esc = sector.data() + 88;
    const int width =
        esc[0] == 0x25 && esc[1] == 0x2F && (esc[2] == 0x40 || esc[2] == 0x43 || esc[2] == 0x45) ? 2 : 1;
    const std::uint32_t volumeSectors = Le32(sector.data() + 80);
    const std::uint32_t tableSize = Le32(sector.data() + 132);
    const std::uint32_t tableLocation = Le32(sector.data() + 140);

    // The path: the part before the first separator (the drive) is skipped.
    const char* p = path;
    while (*p && !IsSeparator(*p)) ++p;
    if (!*p || !p[1]) return 0;
    std::vector<std::string> parts;
    std::string comp;
    for (const char* q = p + 1;; ++q) {
        if (!*q || IsSeparator(*q)) {
            // Empty components are dropped, so doubled separators do no harm.
            if (!comp.empty()) parts.push_back(comp);
            comp.clear();
            if (!*q) break;
        } else {
            comp.push_back(*q);
        }
    }
    const bool wantFolder = IsSeparator(path[std::strlen(path) - 1]);
    if (parts.empty()) return 0;
    // Components walked through the path table; the final one (unless a
    // folder is asked for) is looked up in its folder's directory.
    const std::size_t walk = wantFolder ? parts.size() : parts.size() - 1;

    if (tableSize == 0 || tableSize > kMaxPathTable) return 0;
    // Rounds up to whole sectors: 2048 bytes take one, 2049 take two. The zero size was refused
    // above because the subtraction would wrap.
    const std::uint32_t tableSectors = ((tableSize - 1) >> 11) + 1;
    if (volumeSectors && std::uint64_t{tableLocation} + tableSectors > volumeSectors) return 0;
    std::vector<std::uint8_t> table(std::size_t{tableSectors} * disc::kSectorSize);
    if (!ReadSectors(tableLocation, table.data(), tableSectors)) return 0;

    if (tableSize < 8) return 0;
    std::uint32_t rootExtent = Le32(table.data() + 2);
    std::uint32_t folderExtent = rootExtent;
    std::uint32_t current = 1;
    std::size_t index = 0;
    std::uint32_t offset = 0;
    // One forward pass is enough because the path table lists parents before their children.
    // Records are numbered from 1, the root. For D:\a\b\file, "a" must have parent 1; if it is
    // record 3, "b" must then have parent 3.
    for (std::uint32_t record = 1; index < walk; ++record) {
        if (std::uint64_t{offset} + 8 > tableSize) return 0;
        const std::uint8_t* r = table.data() + offset;
        const std::uint32_t idLength = r[0];
        // Records are padded to an even length: a 3-byte name makes 8 + 3 + 1 = 12 bytes.
        const std::uint32_t size = 8 + idLength + (idLength & 1);
        if (std::uint64_t{offset} + size > tableSize) return 0;
        const std::string& want = parts[index];
        if (Le16(r + 6) == current && idLength / width == want.size() && NameEquals(r + 8, want, width)) {
            current = record;
            folderExtent = Le32(r + 2);
            ++index;
        }
        offset += size;
    }
    if (wantFolder) {
        *lba = *length = disc::kNoLocation;
        return 1;
    }

    const std::string& name = parts.back();
    const std::uint32_t extent = walk == 0 ? rootExtent : folderExtent;
    if (!ReadSectors(extent, sector.data(), 1)) return 0;
    // The directory's own "." record gives its size; the scan stops there.
    if (sector[0] < 33) return 0;
    const std::uint32_t dirSize = Le32(sector.data() + 10);
    if (dirSize == 0 || dirSize > kMaxDirectory) return 0;
    const std::uint32_t dirSectors = (dirSize + disc::kSectorSize - 1) / disc::kSectorSize;
    std::uint32_t sectorIndex = 0;
    std::uint32_t at = 0;
    bool first = true;
    std::uint16_t previousSequence = 0;
    const std::uint8_t* match = nullptr;
    while (!match) {
        const std::uint8_t* r = sector.data() + at;
        const std::uint32_t recordLength = r[0];
        // The fixed part of a directory record is 33 bytes. This also ends the search at a zero
        // length, which would otherwise keep the loop in place.
        if (recordLength < 33 || at + recordLength > disc::kSectorSize) return 0;
        const std::uint32_t idLength = r[32];
        if (33 + idLength > recordLength) return 0;
        const std::uint16_t sequence = Le16(r + 28);
        if (!first && (sequence & ~previousSequence)) return 0;
        first = false;
        previousSequence = sequence;
        const std::size_t chars = idLength / width;
        bool hit = false;
        if (chars == name.size())
            hit = NameEquals(r + 33, name, width);
        else if (chars == name.size() + 2)  // a version suffix, ";1"
            hit = NameEquals(r + 33, name, width) && IdChar(r + 33, name.size(), width) == ';' &&
                  IdChar(r + 33, name.size() + 1, width) >= '0' &&
                  IdChar(r + 33, name.size() + 1, width) <= '9';
        if (hit) {
            // Points into the sector buffer, so no further read may reuse that buffer before the
            // fields are taken below.
            match = r;
            break;
        }
        at += recordLength;
        // Records do not cross sectors, and a zero length byte means the rest is unused, so the
        // scan goes on in the next sector. The test of at comes first because sector[2048] would
        // be out of range.
        if (at >= disc::kSectorSize || sector[at] == 0) {
            if (++sectorIndex >= dirSectors) return 0;
            if (!ReadSectors(extent + sectorIndex, sector.data(), 1)) return 0;
            at = 0;
        }
    }
    // Bit 0x02 of the file flags marks a directory.
    if (match[25] & 0x02) {
        *lba = *length = disc::kNoLocation;
    } else {
        *lba = Le32(match + 2);
        *length = Le32(match + 10);
    }
    return 1;
}
