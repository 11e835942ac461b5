// UDF path lookup: file entries, directories of file identifiers (cached
// in a tree of the folders read), and the extent lists of files.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disc/disc_bytes.h"
#include "disc/optical_drive.h"

using disc::Le16;
using disc::Le32;
using disc::Le64;
using disc::UpperAscii;

namespace {

// Tag numbers that open a descriptor; ParseEntry accepts the two file entry tags, and the
// directory walk stops at a descriptor without the identifier tag.
constexpr std::uint16_t kTagFileIdentifier = 257;
constexpr std::uint16_t kTagFileEntry = 261;
constexpr std::uint16_t kTagExtendedFileEntry = 266;
constexpr std::size_t kMaxComponent = 239;
constexpr DWORD kMaxEntrySectors = 8;  // a file entry is one block; allow a few
constexpr std::uint64_t kMaxDirectoryBytes = 16u << 20;
constexpr int kMaxExtentChain = 64;  // allocation extent descriptors followed
// LookupUdfEntry keeps two 32-bit words per extent, so a full list is 8 MiB and its byte count
// fits in 32 bits.
constexpr std::size_t kMaxExtents = 1u << 20;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The fields of a file entry that the lookup needs. ads points into the buffer given to
// ParseEntry, so that buffer must outlive the Entry.
struct Entry {
    bool extended = false;
    std::uint8_t fileType = 0;
    std::uint64_t informationLength = 0;
    std::uint64_t blocksRecorded = 0;
    int adType = 0;
    // Bytes per allocation descriptor; 0 for embedded data, so adType must be checked before
    // dividing by it.
    std::size_t adSize = 0;
    // Offset of the block number in a descriptor: 4 for the 8-byte and 16-byte forms, 12 for the
    // 20-byte form.
    std::size_t locationOffset = 4;
    const std::uint8_t* ads = nullptr;
    std::uint32_t adLength = 0;
};

// Reads the plain and the extended layout, which differ in where the block count, the two lengths
// and the variable area sit. On false, out may already be partly filled.
bool ParseEntry(const std::uint8_t* e, std::size_t bytes, Entry* out) {
    // 216 is the fixed size of the larger, extended layout, so the reads below stay in range for
    // either tag.
    if (bytes < 216) return false;
    const std::uint16_t tag = Le16(e);
    if (tag != kTagFileEntry && tag != kTagExtendedFileEntry) return false;
    out->extended = tag == kTagExtendedFileEntry;
    out->fileType = e[27];
    out->informationLength = Le64(e + 56);
    out->blocksRecorded = Le64(e + (out->extended ? 72 : 64));
    const std::uint32_t eaLength = Le32(e + (out->extended ? 208 : 168));
    out->adLength = Le32(e + (out->extended ? 212 : 172));
    const std::size_t base = out->extended ? 216 : 176;
    // Extended attributes and descriptors must lie inside the entry read.
    if (base + std::uint64_t{eaLength} + out->adLength > bytes) return false;
    out->ads = e + base + eaLength;
    out->adType = Le16(e + 34) & 7;
    switch (out->adType) {
        case 0:
            out->adSize = 8;
            break;
        case 1:
            out->adSize = 16;
            break;
        case 2:
            out->adSize = 20;
            out->locationOffset = 12;
            break;
        case 3:
            out->adSize = 0;
            break;
        default:
            return false;
    }
    return true;
}

}  // namespace

// Does one of two jobs, chosen by *directory on entry. Nonzero: searches the directory at icb for
// name, writes the match's LongAd to out and sets *directory to tell whether it is a directory.
// Zero: reads the file entry at icb, where mode 0 gives the first extent as a LongAd, mode 1 the
// byte size of the extent list and mode 2 the list itself as length and location pairs.
bool OpticalDrive::LookupUdfEntry(DWORD start, const char* name, const LongAd& icb, void* out, int* directory,
                                  int mode, BYTE* fileType) {
    if (!out || !directory) return false;
    const bool wantDirectory = *directory != 0;
    std::vector<std::uint8_t> dirData;
    const std::uint8_t* data = nullptr;
    std::size_t dataLength = 0;
    // A directory already read is searched from the tree without touching the disc; fileType is
    // then not written.
    if (wantDirectory && currentNode && currentNode->icb == icb && currentNode->hasData) {
        data = currentNode->data.data();
        dataLength = currentNode->data.size();
    } else {
        // The top two bits of an extent length hold its type, so they are masked off before the
        // size is used.
        const DWORD icbLength = icb.length & 0x3FFFFFFFu;
        if (icbLength == 0) return false;
        const DWORD sectors = std::min<DWORD>((icbLength + 2047) / 2048, kMaxEntrySectors);
        std::vector<std::uint8_t> entry(std::size_t{sectors} * disc::kSectorSize);
        // With metadata extents loaded, directories are looked up through them, and so are file
        // entries unless their icb names partition 0, which is read directly.
        const bool viaMetadata =
            metadataMap && !metadataMap->extents.empty() && (wantDirectory || icb.partition != 0);
        if (!viaMetadata) {
            const DWORD location = VatLocation(icb.location, icb.partition);
            if (location == disc::kNoLocation || !ReadSectors(start + location, entry.data(), sectors))
                return false;
        } else if (!ReadExtentCache(icb.location, entry.data(), sectors * disc::kSectorSize)) {
            // The cache could not supply the block, so its metadata block number is turned into a
            // partition block and read from the disc.
            const DWORD location = MetadataLocation(icb.location);
            if (location == disc::kNoLocation || !ReadSectors(start + location, entry.data(), sectors))
                return false;
        }
        Entry e;
        if (!ParseEntry(entry.data(), entry.size(), &e)) return false;
        if (fileType) *fileType = e.fileType;

        if (!wantDirectory) {
            if (!extentCache && metadataMap) BuildExtentCache();
            if (mode == 0) {
                LongAd first = {};
                if (e.adType == 3) {
                    // Data embedded in the entry: its block and its length.
                    first.length =
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(e.informationLength, 0x3FFFFFFFu));
                    first.location = icb.location;
                } else {
                    if (e.adLength < e.adSize) return false;
                    if (e.adType == 1) {
                        std::memcpy(&first, e.ads, sizeof first);
                    } else {
                        // These forms report the size of the recorded blocks, not of the first
                        // extent: 3 blocks give 6144.
                        first.length = static_cast<std::uint32_t>(e.blocksRecorded * disc::kSectorSize);
                        first.location = Le32(e.ads + e.locationOffset);
                    }
                }
                std::memcpy(out, &first, sizeof first);
                return true;
            }
            if (mode != 1 && mode != 2) return false;
            // Recorded and allocated extents, following continuation extents
            // up to a fixed depth (a chain that loops fails).
            std::vector<std::uint32_t> list;
            // Embedded data has no extents, and its adSize of 0 must not reach the division; the
            // list stays empty.
            if (e.adType != 3) {
                std::vector<std::uint8_t> continuation(disc::kSectorSize);
                const std::uint8_t* ads = e.ads;
                std::size_t count = e.adLength / e.adSize;
                int chain = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint8_t* d = ads + i * e.adSize;
                    const std::uint32_t raw = Le32(d);
                    // Kinds 0 and 1 are listed, 2 has no blocks on disc and is skipped, 3 points
                    // to a further block of descriptors. For example 0xC0000800 is kind 3 with
                    // length 2048.
                    const std::uint32_t kind = raw >> 30;
                    const std::uint32_t length = raw & 0x3FFFFFFFu;
                    std::uint32_t location = Le32(d + e.locationOffset);
                    if (kind == 3) {
                        if (++chain > kMaxExtentChain) return false;
                        if (metadataMap) location = MetadataLocation(location);
                        if (location == disc::kNoLocation ||
                            !ReadSectors(start + location, continuation.data(), 1))
                            return false;
                        // The length of the descriptors is at offset 20 and they start at 24. The
                        // most that fits is n = 2024, which is 253 descriptors of 8 bytes or 126
                        // of 16.
                        const std::uint32_t n = Le32(continuation.data() + 20);
                        if (24 + std::uint64_t{n} > disc::kSectorSize) return false;
                        ads = continuation.data() + 24;
                        count = n / e.adSize;
                        // Wraps to 0 on the loop's ++i, so the walk restarts at the first
                        // descriptor of the new block; those left in the old one are dropped.
                        i = static_cast<std::size_t>(-1);
                        continue;
                    }
                    if (kind == 2) continue;
                    if (list.size() / 2 >= kMaxExtents) return false;
                    // The 16-byte form carries a partition number, and blocks outside partition 0
                    // may need the VAT.
                    if (e.adType == 1) {
                        const std::uint16_t partition = Le16(d + 8);
                        if (partition != 0) location = VatLocation(location, partition);
                    }
                    list.push_back(length);
                    list.push_back(location);
                }
            }
            // Each extent takes 8 bytes, so 3 extents give 24. Mode 2 copies without knowing the
            // size of out, which must have the room that mode 1 reports.
            const std::uint32_t bytes = static_cast<std::uint32_t>(list.size() * 4);
            if (mode == 1)
                std::memcpy(out, &bytes, sizeof bytes);
            else if (bytes)
                std::memcpy(out, list.data(), bytes);
            return true;
        }

        // A directory: its identifiers inside the entry or in its first extent.
        const bool embedded = e.adType == 3;
        // Detects identifiers stored in the descriptor area although the type says otherwise: the
        // area has room for at least two descriptors but starts with a file identifier tag.
        const bool inArea = !embedded && e.adSize && e.adLength / e.adSize > 1 && e.informationLength != 0 &&
                            e.adLength >= 2 && Le16(e.ads) == kTagFileIdentifier;
        if (embedded || inArea || e.blocksRecorded == 0) {
            // Taking the smaller length keeps the copy inside the area ParseEntry checked.
            dirData.assign(e.ads, e.ads + std::min<std::uint64_t>(e.informationLength, e.adLength));
        } else {
            if (e.adLength < e.adSize || e.informationLength > kMaxDirectoryBytes) return false;
            std::uint32_t location = Le32(e.ads + e.locationOffset);
            const DWORD sectors = static_cast<DWORD>((e.informationLength + 2047) / 2048);
            dirData.assign(std::size_t{sectors} * disc::kSectorSize, 0);
            if (metadataMap) {
                // The cache is addressed by metadata block, so it is tried before location is
                // translated.
                if (!ReadExtentCache(location, dirData.data(), static_cast<DWORD>(e.informationLength))) {
                    location = MetadataLocation(location);
                    if (location == disc::kNoLocation ||
                        !ReadSectors(start + location, dirData.data(), sectors))
                        return false;
                }
            } else {
                if (e.adType == 1) location = VatLocation(location, Le16(e.ads + 8));
                if (location == disc::kNoLocation || !ReadSectors(start + location, dirData.data(), sectors))
                    return false;
            }
            // Drops the padding of the last sector, which the walk below would take for another
            // identifier: a 100-byte directory reads 2048 and keeps 100.
            dirData.resize(static_cast<std::size_t>(e.informationLength));
        }
        if (!directoryTree) {
            directoryTree = std::make_unique<DiscDirNode>();
            directoryTree->icb = icb;
            currentNode = directoryTree.get();
        }
        // The bytes are stored without comparing icb values, so currentNode must stand for the
        // directory being read, as WalkUdfPath arranges.
        if (currentNode) {
            currentNode->data = dirData;
            currentNode->hasData = true;
        }
        data = dirData.data();
        dataLength = dirData.size();
    }

    // Checked after the read, so a null name still leaves the directory's bytes in currentNode.
    if (!name) return false;
    const std::size_t wanted = std::strlen(name);
    std::size_t offset = 0;
    while (offset < dataLength) {
        if (offset + 38 > dataLength) return false;
        const std::uint8_t* fid = data + offset;
        if (Le16(fid) != kTagFileIdentifier) return false;
        const std::uint8_t characteristics = fid[18];
        const std::uint8_t idLength = fid[19];
        LongAd entryIcb;
        std::memcpy(&entryIcb, fid + 20, sizeof entryIcb);
        const std::uint16_t iuLength = Le16(fid + 36);
        const std::size_t nameAt = offset + 38 + iuLength;
        if (nameAt + idLength > dataLength) return false;
        // The name: 8-bit characters, or the low bytes of 16-bit ones.
        std::size_t chars = 0;
        const std::uint8_t* id = data + nameAt;
        const bool wide = idLength > 1 && id[0] == 16;
        // The first byte gives the character width and is not part of the name: idLength 9 means 4
        // wide or 8 narrow characters.
        if (idLength > 1) chars = wide ? (idLength - 1) / 2 : idLength - 1;
        // Deleted identifiers (bit 0x04) and those with a zero icb length are passed over. One
        // with an empty name matches no component, because WalkUdfPath skips empty ones.
        bool match = !(characteristics & 0x04) && (entryIcb.length & 0x3FFFFFFFu) != 0 && chars == wanted;
        for (std::size_t i = 0; match && i < chars; ++i) {
            const char c = static_cast<char>(wide ? id[1 + 2 * i + 1] : id[1 + i]);
            match = UpperAscii(c) == UpperAscii(name[i]);
        }
        if (match) {
            *directory = (characteristics & 0x02) ? 1 : 0;
            if (*directory && currentNode) {
                // The new folder joins the end of the sibling list, which owns it, and becomes
                // currentNode. It has no name until WalkUdfPath sets one.
                auto node = std::make_unique<DiscDirNode>();
                node->icb = entryIcb;
                DiscDirNode* added = node.get();
                std::unique_ptr<DiscDirNode>* slot = &currentNode->firstChild;
                while (*slot) slot = &(*slot)->nextSibling;
                *slot = std::move(node);
                currentNode = added;
            }
            std::memcpy(out, &entryIcb, sizeof entryIcb);
            return true;
        }
        // Identifiers are padded to 4 bytes: 38 + 0 + 9 = 47 advances by 48. The step is at least
        // 40, so the walk always moves on.
        offset += (38 + std::size_t{iuLength} + idLength + 3) & ~std::size_t{3};
    }
    return false;
}

// Returns 1 for a file, -1 for a directory and 0 when nothing matches. Text before the first
// separator, such as a drive letter, is skipped; a path with no separator, or with no component
// after it, returns 0.
int OpticalDrive::WalkUdfPath(const char* path, DWORD start, const LongAd& from, LongAd* found) {
    if (!path || !found) return 0;
    // Each walk restarts at the root node, so from has to be the root's icb for the cached
    // children to fit.
    currentNode = directoryTree.get();
    const char* p = path;
    while (*p && !IsSeparator(*p)) ++p;
    if (!*p) return 0;
    LongAd icb = from;
    int isDirectory = 1;
    int result = 0;
    std::string comp;
    // The terminating null closes the last component just as a separator does; doubled separators
    // give empty components, which are ignored.
    for (const char* q = p + 1;; ++q) {
        if (*q && !IsSeparator(*q)) {
            comp.push_back(*q);
            continue;
        }
        if (!comp.empty()) {
            // A component after a file names nothing.
            if (result == 1 || comp.size() > kMaxComponent) return 0;
            // Folders found before are matched byte for byte. A name in different case misses here
            // and goes to LookupUdfEntry, which ignores case and adds another node.
            DiscDirNode* child = currentNode ? currentNode->firstChild.get() : nullptr;
            while (child && (child->name.size() != comp.size() ||
                             std::memcmp(child->name.data(), comp.data(), comp.size()) != 0))
                child = child->nextSibling.get();
            if (child) {
                currentNode = child;
                icb = child->icb;
                isDirectory = 1;
                result = -1;
            } else {
                LongAd next = {};
                if (!LookupUdfEntry(start, comp.c_str(), icb, &next, &isDirectory, 0, nullptr)) return 0;
                icb = next;
                if (isDirectory) {
                    // LookupUdfEntry has just moved currentNode to the node it added, so this
                    // names the new folder and lets later walks find it.
                    if (currentNode) currentNode->name.assign(comp.begin(), comp.end());
                    result = -1;
                } else {
                    result = 1;
                }
            }
            comp.clear();
        }
        if (!*q) break;
    }
    *found = icb;
    return result;
}

// Gives the absolute first sector and the length of a file. A directory also returns 1, but with
// both outputs set to kNoLocation, so callers must test for that.
int OpticalDrive::FindUdfFile(const char* path, DWORD* lba, DWORD* length) {
    if (!path || !lba || !length) return 0;
    if (partitionStart == 0 || !directoryTree) {
        // Both outputs are dropped, because recognition leaves the same values in partitionStart
        // and directoryTree.
        DWORD start = 0;
        LongAd root = {};
        if (!RecogniseUdfVolume(&start, &root)) return 0;
    }
    LongAd found = {};
    const int r = WalkUdfPath(path, partitionStart, directoryTree->icb, &found);
    if (r == -1) {
        *lba = *length = disc::kNoLocation;
        return 1;
    }
    if (r != 1) return 0;
    LongAd first = {};
    int directory = 0;
    // The walk gave the icb of the file's entry, not of its data; a second lookup with directory 0
    // reads that entry for the first extent.
    if (!LookupUdfEntry(partitionStart, nullptr, found, &first, &directory, 0, nullptr)) return 0;
    *lba = partitionStart + first.location;
    *length = first.length;
    return 1;
}
