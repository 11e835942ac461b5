// UDF volume recognition: anchor, volume descriptor sequence, partition
// maps (sparable, metadata, virtual), File Set Descriptor and root.
#include <algorithm>
#include <cstring>
#include <vector>

#include "disc/disc_bytes.h"
#include "disc/optical_drive.h"

using disc::Le16;
using disc::Le32;
using disc::Le64;

namespace {

constexpr std::uint16_t kTagAnchor = 2;
constexpr std::uint16_t kTagPartition = 5;
constexpr std::uint16_t kTagLogicalVolume = 6;
constexpr std::uint16_t kTagTerminating = 8;
constexpr std::uint16_t kTagFileSet = 256;
constexpr std::uint16_t kTagFileEntry = 261;
constexpr std::uint16_t kTagExtendedFileEntry = 266;

// Bounds on what a volume may ask us to read.
constexpr std::uint32_t kMaxSequenceSectors = 256;
// The entry count is a 16-bit field, so a full table is 56 + 65535 * 8 = 524336 bytes.
constexpr std::uint32_t kMaxSparingTableBytes = 56 + 65535u * 8;
constexpr std::uint32_t kMaxFileSetSectors = 32;
constexpr std::uint32_t kMaxVatStepBack = 64;

std::uint16_t Tag(const std::uint8_t* s) { return Le16(s); }

}  // namespace

void OpticalDrive::ClearVatTable(VatTable* table) {
    if (!table) return;
    table->header.clear();
    table->headerLength = 0;
    table->implementationUseLength = 0;
    table->implementationUse.clear();
    table->entries.clear();
}

// Splits a VAT of at most one sector into header, implementation use and block numbers. Returns 1
// on success; bad lengths clear the table and return 0, so no old entries survive.
int OpticalDrive::ParseVatTable(VatTable* table, const std::uint8_t* data, std::size_t length) {
    if (!table) return 0;
    // A header needs its two length fields; the implementation use and the
    // entries must lie inside the data.
    if (!data || length > 2048 || length < 4) {
        ClearVatTable(table);
        return 0;
    }
    const std::uint16_t headerLength = Le16(data);
    const std::uint16_t iuLength = Le16(data + 2);
    if (std::size_t{152} + iuLength > length) {
        ClearVatTable(table);
        return 0;
    }
    table->header.assign(data, data + length);
    table->headerLength = headerLength;
    table->implementationUseLength = iuLength;
    table->implementationUse.assign(data + 152, data + 152 + iuLength);
    const std::size_t start = 152 + std::size_t{iuLength};
    // The recorded header length gives the entry count, and the space after the real start caps
    // it. With length 200, header length 100 and no implementation use, 25 entries are cut to the
    // 12 that fit after byte 152.
    std::size_t count = length > headerLength ? (length - headerLength) / 4 : 0;
    count = std::min(count, (length - start) / 4);
    table->entries.resize(count);
    for (std::size_t i = 0; i < count; ++i) table->entries[i] = Le32(data + start + 4 * i);
    return 1;
}

// Maps a virtual block to its place in the partition. With entries 40, 41 and 57, block 2 of
// partition 1 gives 57 and block 3 gives kNoLocation. Partition 0, or a volume without an active
// VAT, gets location back unchanged.
DWORD OpticalDrive::VatLocation(DWORD location, std::uint16_t partition) const {
    if (partition == 0 || !vatFile || !vatFile->Active()) return location;
    const auto& entries = vatFile->table.entries;
    return location < entries.size() ? entries[location] : disc::kNoLocation;
}

// Turns a block of the metadata file into a block of the partition by walking the extents in
// order. With two extents of 65536 bytes at 100 and 500, block 35 is byte 71680, which lies 6144
// bytes into the second one and gives 503. A block past the last extent gives kNoLocation.
DWORD OpticalDrive::MetadataLocation(DWORD block) const {
    if (!metadataMap) return disc::kNoLocation;
    // Counted in 64 bits, because block * 2048 passes 32 bits from block 2097152 on.
    const std::uint64_t offset = std::uint64_t{block} * disc::kSectorSize;
    std::uint64_t start = 0;
    for (const ShortAd& ad : metadataMap->extents) {
        const std::uint64_t length = ad.length & 0x3FFFFFFFu;
        if (start + length > offset)
            return static_cast<DWORD>(ad.position +
                                      (offset - start + disc::kSectorSize - 1) / disc::kSectorSize);
        start += length;
    }
    return disc::kNoLocation;
}

// Loads the packet remapping into two parallel arrays sorted by original address. location is an
// absolute sector. start is added to the original addresses, while the mapped ones are stored as
// recorded.
int OpticalDrive::LoadSparingTable(DWORD location, DWORD length, DWORD start) {
    if (length < 56 || length > kMaxSparingTableBytes) return 0;
    const DWORD sectors = (length + disc::kSectorSize - 1) / disc::kSectorSize;
    std::vector<std::uint8_t> table(std::size_t{sectors} * disc::kSectorSize);
    if (!ReadSectors(location, table.data(), sectors)) return 0;
    // The recorded count is held to what length has room for: 120 bytes hold (120 - 56) / 8 = 8
    // entries.
    const DWORD n = std::min<DWORD>(Le16(table.data() + 48), (length - 56) / 8);
    if (n == 0 || std::memcmp(table.data() + 17, "*UDF Sparing Table", 18) != 0) return 0;
    // Both arrays are sized before unused entries are filtered out, so sparingCount, not their
    // size, tells how many are filled.
    if (!sparingStarts.ResizeWords(n) || !sparingTargets.ResizeWords(n)) return 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (DWORD i = 0; i < n; ++i) {
        const std::uint32_t original = Le32(table.data() + 56 + 8 * i);
        const std::uint32_t mapped = Le32(table.data() + 60 + 8 * i);
        // In UDF, values from 0xFFFFFFF0 up mark spare packets that are unused or defective, not
        // addresses of replaced ones.
        if (original < 0xFFFFFFF0u) pairs.emplace_back(original + start, mapped);
    }
    // Sorting pairs keeps each target beside its original, and the stable sort keeps table order
    // between equal originals.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        sparingStarts.Words()[i] = pairs[i].first;
        sparingTargets.Words()[i] = pairs[i].second;
    }
    sparingCount = static_cast<DWORD>(pairs.size());
    return 1;
}

// Finds the anchor, reads the descriptor sequence it points to, prepares the partition maps and
// ends with a new directoryTree holding the root. Returns 0 at the first step that fails;
// partitionStart, anchorLba and the maps may have changed by then.
int OpticalDrive::RecogniseUdfVolume(DWORD* partitionStartOut, LongAd* rootIcb) {
    std::vector<std::uint8_t> buffer(disc::kSectorSize);
    std::uint8_t* sector = buffer.data();

    // The anchor: at the anchor LBA, else at the end of the recorded area.
    std::vector<TrackEntry> tracks(kTrackTableRoom);
    DWORD trackCount = 0, firstTrackLastSession = 0;
    bool haveTracks = false;
    bool anchor = ReadSectors(anchorLba, sector, 1) && Tag(sector) == kTagAnchor;
    if (!anchor) {
        // The first retry depends on where the anchor was sought: from 256 it moves to the last
        // recorded sector of the last track, from anywhere else it returns to 256. The new value
        // stays in anchorLba for later calls.
        if (anchorLba == 256) {
            if (ReadTrackTable(&trackCount, tracks.data(), &firstTrackLastSession)) {
                haveTracks = true;
                if (trackCount > 0 && trackCount < kTrackTableRoom)
                    anchorLba = tracks[trackCount - 1].lastRecorded;
            }
        } else {
            anchorLba = 256;
        }
        anchor = ReadSectors(anchorLba, sector, 1) && Tag(sector) == kTagAnchor;
    }
    DWORD sequenceStart = 0, sequenceSectors = 0;
    if (!anchor) {
        // No anchor: the volume structures of the last session, if any.
        DWORD start = 0;
        // Track numbers start at 1 and the array at 0. Without a usable track table start stays 0,
        // the beginning of the disc.
        if (haveTracks && firstTrackLastSession >= 1 && firstTrackLastSession <= trackCount)
            start = tracks[firstTrackLastSession - 1].startLba;
        // Sector 16 of the session must open the volume recognition area; the sequence is then
        // taken to be the 16 sectors from sector 32 on.
        if (!ReadSectors(start + 16, sector, 1) || std::memcmp(sector + 1, "BEA01", 5) != 0) return 0;
        sequenceStart = start + 32;
        sequenceSectors = 16;
    } else {
        // The anchor holds length and location of the main sequence at 16 and 20, of the reserve
        // at 24 and 28. 32768 bytes are 16 sectors; a main sequence shorter than that gives way to
        // the reserve.
        const std::uint64_t mainSectors = (std::uint64_t{Le32(sector + 16)} + 2047) / 2048;
        const std::uint64_t reserveSectors = (std::uint64_t{Le32(sector + 24)} + 2047) / 2048;
        if (mainSectors >= 16) {
            sequenceStart = Le32(sector + 20);
            sequenceSectors = static_cast<DWORD>(std::min<std::uint64_t>(mainSectors, kMaxSequenceSectors));
        } else if (reserveSectors >= 16) {
            sequenceStart = Le32(sector + 28);
            sequenceSectors =
                static_cast<DWORD>(std::min<std::uint64_t>(reserveSectors, kMaxSequenceSectors));
        } else {
            return 0;
        }
    }

    // The volume descriptor sequence.
    if (vatFile) vatFile->ClearEntry();
    bool haveVolume = false;
    bool haveSparingTable = false;
    DWORD sparingTableLocation = 0, sparingTableLength = 0;
    LongAd fileSet = {};
    // One unreadable sector fails the whole volume. A later partition or logical volume descriptor
    // overrides the values of an earlier one.
    for (DWORD i = 0; i < sequenceSectors; ++i) {
        if (!ReadSectors(sequenceStart + i, sector, 1)) return 0;
        const std::uint16_t tag = Tag(sector);
        if (tag == kTagTerminating) break;
        if (tag == kTagPartition) {
            partitionStart = Le32(sector + 188);
        } else if (tag == kTagLogicalVolume) {
            haveVolume = true;
            // These fields locate the File Set Descriptor. It is read after the loop, because its
            // address needs partitionStart and the maps.
            fileSet.length = Le32(sector + 248);
            fileSet.location = Le32(sector + 252);
            fileSet.partition = Le16(sector + 256);
            const DWORD maps = Le32(sector + 268);
            // Maps lie inside the descriptor's sector; a map of length 0
            // ends the walk rather than repeating forever.
            std::size_t at = 440;
            // at + 2 keeps the type and length bytes of the map inside the sector.
            for (DWORD m = 0; m < maps && at + 2 <= disc::kSectorSize; ++m) {
                const std::uint8_t* map = sector + at;
                const std::size_t mapLength = map[1];
                if (mapLength == 0 || at + mapLength > disc::kSectorSize) break;
                if (map[0] == 2 && mapLength == 64) {
                    const char* id = reinterpret_cast<const char*>(map + 5);
                    if (std::memcmp(id, "*UDF Sparable Partition", 23) == 0) {
                        // A sparing table loaded before is kept, and the first of the listed
                        // copies is the one used.
                        if (sparingCount == 0 && map[42] >= 1) {
                            sparingTableLocation = Le32(map + 48);
                            sparingTableLength = Le32(map + 44);
                            haveSparingTable = true;
                        }
                    } else if (std::memcmp(id, "*UDF Metadata Partition", 23) == 0) {
                        // A fresh map drops the extents of an earlier call; new ones are read
                        // after the sequence, when partitionStart is known.
                        metadataMap = std::make_unique<MetadataMap>();
                        metadataMap->fileLocation = Le32(map + 40);
                        metadataMap->mirrorLocation = Le32(map + 44);
                        metadataMap->allocationUnit = Le32(map + 52);
                    } else if (std::memcmp(id, "*UDF Virtual Partition", 22) == 0) {
                        // FindVat reads into its own buffer, so sector still holds the descriptor
                        // being walked.
                        FindVat();
                    }
                }
                at += mapLength;
            }
        }
    }

    // The sparing table is loaded once the whole sequence is read: the
    // Partition Descriptor that its packets are relative to may come after
    // the Logical Volume Descriptor.
    if (haveSparingTable) LoadSparingTable(sparingTableLocation, sparingTableLength, partitionStart);

    // The metadata file's allocation descriptors.
    if (metadataMap &&
        !(metadataMap->fileLocation == 0xFFFFFFFFu && metadataMap->mirrorLocation == 0xFFFFFFFFu)) {
        // The mirror is tried only if the main copy cannot be read; a main copy that reads but has
        // another tag fails the volume.
        if (!ReadSectors(partitionStart + metadataMap->fileLocation, sector, 1) &&
            !ReadSectors(partitionStart + metadataMap->mirrorLocation, sector, 1))
            return 0;
        const std::uint16_t tag = Tag(sector);
        if (tag != kTagFileEntry && tag != kTagExtendedFileEntry) return 0;
        const bool extended = tag == kTagExtendedFileEntry;
        const std::uint32_t eaLength = Le32(sector + (extended ? 208 : 168));
        const std::uint32_t adLength = Le32(sector + (extended ? 212 : 172));
        const std::size_t base = extended ? 216 : 176;
        // Other lengths leave the extents as they are; while those are empty, LookupUdfEntry reads
        // entries by their partition block instead.
        if (adLength > 0 && adLength < 2048) {
            if (base + std::uint64_t{eaLength} + adLength > disc::kSectorSize) return 0;
            const std::uint8_t* ads = sector + base + eaLength;
            metadataMap->extents.clear();
            // Takes whole 8-byte descriptors: 20 bytes give 2, and the last 4 are ignored.
            for (std::uint32_t a = 0; a + 8 <= adLength; a += 8)
                metadataMap->extents.push_back({Le32(ads + a), Le32(ads + a + 4)});
            metadataMap->arrayBytes = adLength;
            metadataMap->fileSize = Le64(sector + 56);
        }
    }

    // The File Set Descriptor and the root directory.
    if (!haveVolume) return 0;
    DWORD location = fileSet.location;
    // Metadata blocks are translated first; VatLocation then returns the block unchanged unless a
    // VAT is active. The check between them keeps kNoLocation from being used as a block number.
    if (fileSet.partition != 0 && metadataMap) location = MetadataLocation(location);
    if (location != disc::kNoLocation) location = VatLocation(location, fileSet.partition);
    if (location == disc::kNoLocation) return 0;
    const DWORD setSectors = static_cast<DWORD>(std::min<std::uint64_t>(
        (std::uint64_t{fileSet.length & 0x3FFFFFFFu} + 2047) / 2048, kMaxFileSetSectors));
    bool found = false;
    for (DWORD i = 0; i < setSectors; ++i) {
        if (!ReadSectors(partitionStart + location + i, sector, 1)) return 0;
        const std::uint16_t tag = Tag(sector);
        if (tag == kTagTerminating) break;
        if (tag == kTagFileSet) {
            auto root = std::make_unique<DiscDirNode>();
            std::memcpy(&root->icb, sector + 400, sizeof(LongAd));
            if (rootIcb) *rootIcb = root->icb;
            // Replacing the tree frees the old nodes, so currentNode has to move to the new root
            // at once.
            directoryTree = std::move(root);
            currentNode = directoryTree.get();
            found = true;
            break;
        }
    }
    if (!found) return 0;
    if (partitionStartOut) *partitionStartOut = partitionStart;

    // Small metadata files are cached right away: rounding down to sectors lets sizes up to 131071
    // bytes pass. For larger ones LookupUdfEntry builds the cache at the first file lookup.
    if (metadataMap && (metadataMap->fileSize >> 32) == 0 &&
        (metadataMap->fileSize & ~std::uint64_t{0x7FF}) < 0x20000)
        BuildExtentCache();
    return 1;
}

// Looks for the VAT near the end of the recorded area. On success vatFile holds the entry and its
// parsed table. If no candidate fits, vatFile is released and VatLocation passes blocks through;
// if the end of the disc is unknown, vatFile is left as it was.
void OpticalDrive::FindVat() {
    // The last recorded sector and how far to step back from it.
    DWORD last = 0, stepBack = 0;
    bool known = false;
    std::vector<TrackEntry> tracks(kTrackTableRoom);
    DWORD count = 0;
    if (ReadTrackTable(&count, tracks.data(), nullptr)) {
        if (count > 0) {
            // Steps back over tracks with nothing written yet, whose next writable sector is still
            // their start.
            DWORD i = count - 1;
            while (i > 0 && tracks[i].startLba == tracks[i].nextWritable) --i;
            last = tracks[i].lastRecorded;
            stepBack = std::min(tracks[i].fixedPacketSize, kMaxVatStepBack);
            known = true;
        }
    } else if (ReadCapacity(&last)) {
        // The capacity gives no packet size, so stepBack stays 0 and two sectors at most are
        // tried.
        known = true;
    }
    if (!known) return;
    if (!vatFile) vatFile = std::make_unique<VatFile>();
    std::vector<std::uint8_t> sector(disc::kSectorSize);
    std::vector<std::uint64_t> candidates;
    // The order decides which VAT wins. With last = 1000 and stepBack = 2 the sectors tried are
    // 984, 1000, 999 and 998.
    if (last >= 16) candidates.push_back(last - 16);
    for (DWORD k = 0; k <= stepBack && k <= last; ++k) candidates.push_back(last - k);
    for (std::uint64_t c : candidates) {
        if (!ReadSectors(static_cast<DWORD>(c), sector.data(), 1)) continue;
        std::memcpy(vatFile->entry, sector.data(), disc::kSectorSize);
        const std::uint8_t* e = vatFile->entry;
        const std::uint32_t eaLength = Le32(e + 168), adLength = Le32(e + 172);
        // File type 248 marks a VAT in UDF. Extended entries fail the tag test, so the offsets of
        // the plain layout are enough here.
        if (Tag(e) == kTagFileEntry && e[27] == 248 && adLength != 0 &&
            176 + std::uint64_t{eaLength} + adLength <= disc::kSectorSize) {
            vatFile->extendedAttributes.assign(e + 176, e + 176 + eaLength);
            vatFile->descriptors.assign(e + 176 + eaLength, e + 176 + eaLength + adLength);
            if (ParseVatTable(&vatFile->table, vatFile->descriptors.data(), adLength)) {
                vatFile->descriptorLength = adLength;
                return;
            }
        }
        // Removes the rejected sector, which was copied in before it was checked.
        vatFile->ClearEntry();
    }
    vatFile.reset();
}
