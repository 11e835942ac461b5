/*
 * Builds small UDF images in memory and patches finished ones. A test adds directories and files
 * to a UdfWriter, which only collects nodes; Build then numbers the blocks of all nodes, writes
 * the volume structures and fills in entries, directories and file data. A node's entry block can
 * therefore be read only after a Build. ReadImage and WriteImage move images from and to disk, and
 * AddVideoTsToMkudffs adds a folder with a file to an existing image, following its VAT or sparing
 * table.
 */
#include "disc/support/udf_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace disctest {

namespace {

constexpr std::uint32_t kBlock = 2048;

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
    Put32(p, static_cast<std::uint32_t>(v));
    Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// A descriptor tag with its checksum (the CRC is left 0).
void Tag(std::uint8_t* d, std::uint16_t id, std::uint32_t location) {
    Put16(d, id);
    Put16(d + 2, 3);
    Put32(d + 12, location);
    std::uint32_t sum = 0;
    // Sums the 16 tag bytes except the checksum itself, modulo 256, so it has to run after the
    // other fields are set. The anchor at sector 256 gets 2 + 3 + 1 = 6.
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum += d[i];
    d[4] = static_cast<std::uint8_t>(sum);
}

void PutLongAd(std::uint8_t* p, std::uint32_t length, std::uint32_t location, std::uint16_t partition) {
    // Writes 10 of the descriptor's 16 bytes; the rest stays as the caller left it. The two top
    // bits of the length are the extent type, 0 for recorded.
    Put32(p, length);
    Put32(p + 4, location);
    Put16(p + 8, partition);
}

// A File Identifier Descriptor: 8-bit name, padded to 4 bytes.
Bytes Fid(const std::string& name, std::uint8_t characteristics, std::uint32_t icbLocation,
          std::uint16_t partition, std::uint32_t tagLocation) {
    const std::size_t idLength = name.empty() ? 0 : name.size() + 1;
    // "VIDEO_TS" has 8 characters and a leading byte for the character width, so 38 + 9 = 47 bytes
    // are padded to 48.
    Bytes f((38 + idLength + 3) & ~std::size_t{3}, 0);
    Tag(f.data(), 257, tagLocation);
    Put16(&f[16], 1);
    f[18] = characteristics;
    f[19] = static_cast<std::uint8_t>(idLength);
    PutLongAd(&f[20], kBlock, icbLocation, partition);
    if (idLength) {
        f[38] = 8;
        std::memcpy(&f[39], name.data(), name.size());
    }
    return f;
}

// Checks in 64 bits that the whole sector lies inside the image, so a wrong block number throws
// instead of touching other memory.
std::uint8_t* Sector(Bytes& img, std::uint32_t lba) {
    if ((std::uint64_t{lba} + 1) * kBlock > img.size()) throw std::runtime_error("sector outside the image");
    return img.data() + std::size_t{lba} * kBlock;
}

// A (extended) file entry; ads: the allocation descriptor area bytes.
void WriteEntry(std::uint8_t* s, bool extended, std::uint32_t tagLocation, std::uint8_t fileType, int adType,
                std::uint64_t informationLength, std::uint64_t blocks, const Bytes& ads) {
    // The descriptors or embedded data follow straight after the fixed part, since the length of
    // the extended attributes is written as 0 below.
    const std::size_t base = extended ? 216 : 176;
    if (base + ads.size() > kBlock) throw std::runtime_error("entry too large");
    std::memset(s, 0, kBlock);
    Tag(s, extended ? 266 : 261, tagLocation);
    Put16(s + 20, 4);  // strategy 4
    Put16(s + 24, 1);
    s[27] = fileType;
    // 0 stands for short descriptors, 1 for long ones and 3 for data kept in the entry itself.
    Put16(s + 34, static_cast<std::uint32_t>(adType));
    Put64(s + 56, informationLength);
    if (extended) {
        Put64(s + 64, informationLength);
        Put64(s + 72, blocks);
    } else {
        Put64(s + 64, blocks);
    }
    Put32(s + (extended ? 208 : 168), 0);
    Put32(s + (extended ? 212 : 172), static_cast<std::uint32_t>(ads.size()));
    std::memcpy(s + base, ads.data(), ads.size());
}

void WriteVolumeStructures(Bytes& img, std::uint32_t partitionStart, std::uint32_t partitionBlocks, bool nsr3,
                           const Bytes& maps, std::uint32_t mapCount, std::uint16_t fsdPartition) {
    auto vrs = [&](std::uint32_t lba, const char* id) {
        std::uint8_t* s = Sector(img, lba);
        s[0] = 0;
        std::memcpy(s + 1, id, 5);
        s[6] = 1;
    };
    vrs(16, "BEA01");
    vrs(17, nsr3 ? "NSR03" : "NSR02");
    vrs(18, "TEA01");
    // Two copies of the descriptor sequence, alike but for their tag locations; the anchors below
    // name both.
    for (std::uint32_t base : {32u, 48u}) {
        Tag(Sector(img, base), 1, base);  // primary volume descriptor
        Tag(Sector(img, base + 1), 4, base + 1);
        std::uint8_t* pd = Sector(img, base + 2);
        Tag(pd, 5, base + 2);
        Put16(pd + 22, 0);
        Put32(pd + 188, partitionStart);
        Put32(pd + 192, partitionBlocks);
        std::uint8_t* lvd = Sector(img, base + 3);
        Tag(lvd, 6, base + 3);
        Put32(lvd + 212, kBlock);
        // The file set descriptor is block 0 of the partition that holds the entries: the metadata
        // partition (1) or the physical one (0).
        PutLongAd(lvd + 248, kBlock, 0, fsdPartition);
        Put32(lvd + 264, static_cast<std::uint32_t>(maps.size()));
        Put32(lvd + 268, mapCount);
        std::memcpy(lvd + 440, maps.data(), maps.size());
        Tag(Sector(img, base + 4), 7, base + 4);
        Tag(Sector(img, base + 5), 8, base + 5);
    }
    const std::uint32_t last = static_cast<std::uint32_t>(img.size() / kBlock) - 1;
    for (std::uint32_t at : {256u, last}) {
        std::uint8_t* a = Sector(img, at);
        Tag(a, 2, at);
        Put32(a + 16, 16 * kBlock);
        Put32(a + 20, 32);
        Put32(a + 24, 16 * kBlock);
        Put32(a + 28, 48);
    }
}

}  // namespace

// The root becomes node 0, which Build relies on. File data starts behind the metadata area; when
// that is split, its second part begins at block 300, so data starts at 300 + metadataBlocks.
// Without metadata it starts at 200, leaving the blocks below for entries.
UdfWriter::UdfWriter(const Options& options) : options_(options) {
    UdfNode root;
    root.directory = true;
    nodes_.push_back(root);
    nextData_ = options_.metadata ? options_.metadataStart + options_.metadataBlocks : 200;
    if (options_.metadata && options_.splitMetadataAt) nextData_ = 300 + options_.metadataBlocks;
}

int UdfWriter::AddDirectory(int parent, const std::string& name, bool embedded) {
    UdfNode n;
    n.name = name;
    n.directory = true;
    n.embedded = embedded;
    nodes_.push_back(n);
    const int id = static_cast<int>(nodes_.size() - 1);
    nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
    return id;
}

int UdfWriter::AddFile(int parent, const std::string& name, std::uint32_t size) {
    const std::uint32_t blocks = (size + kBlock - 1) / kBlock;
    const int id = AddFileWithExtents(parent, name, {{size, nextData_, 0}});
    // An empty file still uses up a block, so no two files added this way share a start. 300 bytes
    // take one block and 12288 take six.
    nextData_ += std::max<std::uint32_t>(blocks, 1);
    return id;
}

// The caller picks the blocks and nextData_ isn't moved on, so the caller also has to keep them
// clear of other files. The size counts each extent, recorded or not.
int UdfWriter::AddFileWithExtents(int parent, const std::string& name,
                                  const std::vector<UdfExtent>& extents) {
    UdfNode n;
    n.name = name;
    for (const UdfExtent& e : extents) n.size += e.length;
    n.extents = extents;
    nodes_.push_back(n);
    const int id = static_cast<int>(nodes_.size() - 1);
    nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
    return id;
}

// Turns an entry block into an image sector. With splitMetadataAt 4, block 5 is the second one of
// the part at 300: 300 + (5 - 4) = 301, plus partitionStart. Without metadata the block is already
// a partition block.
std::uint32_t UdfWriter::EntrySector(std::uint32_t block) const {
    std::uint32_t physical = block;
    if (options_.metadata) {
        if (options_.splitMetadataAt && block >= options_.splitMetadataAt)
            physical = 300 + (block - options_.splitMetadataAt);
        else
            physical = options_.metadataStart + block;
    }
    return options_.partitionStart + physical;
}

Bytes UdfWriter::Build() {
    const bool meta = options_.metadata;
    const std::uint16_t entryPartition = meta ? 1 : 0;
    // Numbers go out before anything is written, because a directory names the blocks of children
    // that come later. When the root has its own data block, it takes 2 and 3 and the next node
    // gets 4. A second Build of the same nodes starts again from 2 and gives the same numbers.
    std::uint32_t next = 2;  // 0: File Set Descriptor, 1: terminator
    for (UdfNode& n : nodes_) {
        n.entryBlock = next++;
        if (n.directory && !n.embedded) n.dataBlock = next++;
    }
    if (meta && next > options_.metadataBlocks) throw std::runtime_error("metadata file too small");
    Bytes img(std::size_t{TotalSectors()} * kBlock, 0);

    // Map 0 is the physical partition. The metadata map that may follow becomes partition
    // reference 1, the number entryPartition uses.
    Bytes maps(6, 0);
    maps[0] = 1;
    maps[1] = 6;
    Put16(&maps[2], 1);
    if (meta) {
        Bytes m(64, 0);
        m[0] = 2;
        m[1] = 64;
        std::memcpy(&m[5], "*UDF Metadata Partition", 23);
        Put16(&m[36], 1);
        Put16(&m[38], 0);
        Put32(&m[40], 0);  // metadata file at partition block 0
        Put32(&m[44], 1);  // its mirror at block 1
        Put32(&m[48], 0xFFFFFFFFu);
        Put32(&m[52], options_.allocationUnit);
        Put16(&m[56], 1);
        maps.insert(maps.end(), m.begin(), m.end());
    }
    WriteVolumeStructures(img, options_.partitionStart, options_.partitionBlocks, meta, maps, meta ? 2 : 1,
                          entryPartition);

    if (meta) {
        // The metadata file's extents have to match EntrySector, which places the same blocks
        // without reading them.
        Bytes ads;
        auto shortAd = [&](std::uint32_t length, std::uint32_t position) {
            Bytes a(8, 0);
            Put32(a.data(), length);
            Put32(a.data() + 4, position);
            ads.insert(ads.end(), a.begin(), a.end());
        };
        if (options_.splitMetadataAt) {
            shortAd(options_.splitMetadataAt * kBlock, options_.metadataStart);
            shortAd((options_.metadataBlocks - options_.splitMetadataAt) * kBlock, 300);
        } else {
            shortAd(options_.metadataBlocks * kBlock, options_.metadataStart);
        }
        const std::uint64_t size = std::uint64_t{options_.metadataBlocks} * kBlock;
        // These two entries lie in the physical partition, not in the metadata one, because they
        // are needed to find it. Both list the same extents, so the mirror shares the main file's
        // data.
        WriteEntry(Sector(img, options_.partitionStart), true, 0, 250, 0, size, options_.metadataBlocks, ads);
        WriteEntry(Sector(img, options_.partitionStart + 1), true, 1, 251, 0, size, options_.metadataBlocks,
                   ads);
    }

    std::uint8_t* fsd = Sector(img, EntrySector(0));
    Tag(fsd, 256, 0);
    PutLongAd(fsd + 400, kBlock, nodes_[0].entryBlock, entryPartition);
    Tag(Sector(img, EntrySector(1)), 8, 1);

    for (std::size_t id = 0; id < nodes_.size(); ++id) {
        const UdfNode& n = nodes_[id];
        std::uint8_t* s = Sector(img, EntrySector(n.entryBlock));
        if (n.directory) {
            // The parent of the root is the root itself.
            std::uint32_t parentBlock = n.entryBlock;
            for (const UdfNode& p : nodes_)
                if (std::find(p.children.begin(), p.children.end(), static_cast<int>(id)) != p.children.end())
                    parentBlock = p.entryBlock;
            // 0x0A marks a directory (0x02) that is the parent (0x08). The tag location is the
            // block the identifiers lie in: the entry itself when they are embedded, the data
            // block otherwise.
            Bytes fids = Fid("", 0x0A, parentBlock, entryPartition, n.embedded ? n.entryBlock : n.dataBlock);
            for (int c : n.children) {
                const UdfNode& child = nodes_[static_cast<std::size_t>(c)];
                Bytes f = Fid(child.name, child.directory ? 0x02 : 0x00, child.entryBlock, entryPartition,
                              n.embedded ? n.entryBlock : n.dataBlock);
                fids.insert(fids.end(), f.begin(), f.end());
            }
            // A directory has at most one data block, so its identifiers have to fit in 2048
            // bytes.
            if (fids.size() > kBlock) throw std::runtime_error("directory too large");
            if (n.embedded) {
                WriteEntry(s, options_.extended, n.entryBlock, 4, 3, fids.size(), 0, fids);
            } else {
                Bytes ad(8, 0);
                Put32(ad.data(), static_cast<std::uint32_t>(fids.size()));
                Put32(ad.data() + 4, n.dataBlock);
                WriteEntry(s, options_.extended, n.entryBlock, 4, 0, fids.size(), 1, ad);
                std::memcpy(Sector(img, EntrySector(n.dataBlock)), fids.data(), fids.size());
            }
        } else {
            Bytes ads;
            std::uint64_t blocks = 0;
            for (const UdfExtent& e : n.extents) {
                // With metadata, entries lie in partition 1 and file data in partition 0, so long
                // descriptors are needed; their partition bytes stay 0. Short ones have no
                // partition field.
                Bytes a(meta ? 16 : 8, 0);
                // The type sits in the two top bits: 2048 bytes of type 2 become 0x80000800.
                Put32(a.data(), e.length | (e.type << 30));
                Put32(a.data() + 4, e.location);
                ads.insert(ads.end(), a.begin(), a.end());
                // Only recorded extents count as blocks and get data. The fill letter follows from
                // the node number, so node 1 is filled with B.
                if (e.type == 0) {
                    blocks += (e.length + kBlock - 1) / kBlock;
                    for (std::uint32_t b = 0; b < (e.length + kBlock - 1) / kBlock; ++b)
                        std::memset(Sector(img, options_.partitionStart + e.location + b),
                                    'A' + static_cast<int>(id % 26), kBlock);
                }
            }
            WriteEntry(s, options_.extended, n.entryBlock, 5, meta ? 1 : 0, n.size, blocks, ads);
        }
    }
    return img;
}

UdfWriter Udf250SampleWriter() {
    UdfWriter w(UdfWriter::Options{});
    // A file whose name begins with the folder's name comes first.
    w.AddFile(UdfWriter::kRoot, "VIDEO_TS_OLD", 1000);
    const int video = w.AddDirectory(UdfWriter::kRoot, "VIDEO_TS");
    w.AddFile(video, "VIDEO_TS.IFO", 12288);
    // Three recorded extents and one that is not allocated.
    w.AddFileWithExtents(video, "VTS_01_1.VOB",
                         {{4096, 400, 0}, {2048, 410, 0}, {8192, 0, 2}, {6144, 420, 0}});
    const int bdmv = w.AddDirectory(UdfWriter::kRoot, "BDMV", true);
    w.AddFile(bdmv, "index.bdmv", 300);
    w.Build();  // lays the blocks out, so that callers can read them from the nodes
    return w;
}

void WriteUdf250Sample(const std::filesystem::path& path) {
    UdfWriter w = Udf250SampleWriter();
    WriteImage(path, w.Build());
}

Bytes ReadImage(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), {});
    if (file.size() < 2048 || std::memcmp(file.data(), "VTLQRO-SPARSE-01", 16) != 0) return file;
    const std::uint32_t sectors = Get32(&file[16]), runs = Get32(&file[20]);
    Bytes raw(std::size_t{sectors} * kBlock, 0);
    std::size_t from = kBlock;
    for (std::uint32_t i = 0; i < runs; ++i) {
        // Pairs of start sector and count sit in the first sector from offset 24, and the runs'
        // data follows from offset 2048 in the same order. Sectors in no run stay zero. The header
        // has room for (2048 - 24) / 8 = 253 pairs.
        const std::uint32_t lba = Get32(&file[24 + 8 * i]), count = Get32(&file[28 + 8 * i]);
        std::memcpy(&raw[std::size_t{lba} * kBlock], &file[from], std::size_t{count} * kBlock);
        from += std::size_t{count} * kBlock;
    }
    return raw;
}

void WriteImage(const std::filesystem::path& path, const Bytes& raw) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Works on the image in place: it finds the partition, the root and free blocks, enters the new
// blocks in the VAT if there is one, then writes the file's data, its entry, the folder's entry
// and the identifier in the root. The root's identifiers must be embedded in its entry, since they
// are extended there.
AddedFile AddVideoTsToMkudffs(Bytes* image, std::uint32_t size, bool spareFolderEntry) {
    Bytes& img = *image;
    const std::uint8_t* anchor = Sector(img, 256);
    if (Get16(anchor) != 2) throw std::runtime_error("no anchor at 256");
    const std::uint32_t vdsLocation = Get32(anchor + 20), vdsSectors = Get32(anchor + 16) / kBlock;
    std::uint32_t start = 0, blocks = 0;
    std::uint32_t fsdLocation = 0;
    std::uint16_t fsdPartition = 0;
    int virtualRef = -1;
    std::uint32_t sparingTable = 0;
    for (std::uint32_t i = 0; i < vdsSectors; ++i) {
        const std::uint8_t* s = Sector(img, vdsLocation + i);
        const std::uint16_t tag = Get16(s);
        if (tag == 8) break;
        if (tag == 5) {
            start = Get32(s + 188);
            blocks = Get32(s + 192);
        }
        if (tag == 6) {
            fsdLocation = Get32(s + 252);
            fsdPartition = Get16(s + 256);
            std::size_t at = 440;
            for (std::uint32_t m = 0; m < Get32(s + 268); ++m) {
                const std::uint8_t* map = s + at;
                // The position of a map is its partition reference number, so m is what addresses
                // in the virtual partition carry.
                if (map[0] == 2 && std::memcmp(map + 5, "*UDF Virtual Partition", 22) == 0)
                    virtualRef = static_cast<int>(m);
                if (map[0] == 2 && std::memcmp(map + 5, "*UDF Sparable Partition", 23) == 0)
                    sparingTable = Get32(map + 48);
                at += map[1];
            }
        }
    }
    if (!start) throw std::runtime_error("no partition descriptor");
    // The VAT: the last file entry of type 248.
    std::uint32_t vatLba = 0;
    if (virtualRef >= 0) {
        for (std::uint32_t lba = static_cast<std::uint32_t>(img.size() / kBlock); lba-- > start;) {
            const std::uint8_t* s = Sector(img, lba);
            if ((Get16(s) == 261 || Get16(s) == 266) && s[27] == 248) {
                vatLba = lba;
                break;
            }
        }
        if (!vatLba) throw std::runtime_error("no VAT");
    }
    auto vatData = [&]() -> std::uint8_t* {
        std::uint8_t* s = Sector(img, vatLba);
        const bool ext = Get16(s) == 266;
        return s + (ext ? 216 : 176) + Get32(s + (ext ? 208 : 168));
    };
    auto physical = [&](std::uint32_t loc, std::uint16_t partition) {
        if (virtualRef >= 0 && partition == virtualRef) {
            // Entry loc comes after the 152-byte header and the implementation use, whose length
            // is at offset 2. With none, block 1 is looked up at 152 + 4 = 156.
            const std::uint8_t* v = vatData();
            return Get32(v + 152 + Get16(v + 2) + 4 * loc);
        }
        return loc;
    };
    const std::uint8_t* fsd = Sector(img, start + physical(fsdLocation, fsdPartition));
    if (Get16(fsd) != 256) throw std::runtime_error("no file set descriptor");
    const std::uint32_t rootLocation = Get32(fsd + 404);
    const std::uint16_t rootPartition = Get16(fsd + 408);
    std::uint8_t* root = Sector(img, start + physical(rootLocation, rootPartition));
    const bool extended = Get16(root) == 266;
    if ((Get16(root) != 261 && !extended) || (Get16(root + 34) & 7) != 3)
        throw std::runtime_error("root entry not understood");

    // Free blocks: zero sectors of the partition (before the VAT on write-once media).
    std::vector<std::uint32_t> free;
    const std::uint32_t dataBlocks = std::max<std::uint32_t>((size + kBlock - 1) / kBlock, 1);
    auto zero = [&](std::uint32_t b) {
        const std::uint8_t* s = Sector(img, start + b);
        return std::all_of(s, s + kBlock, [](std::uint8_t c) { return c == 0; });
    };
    // The first two zero blocks found take the folder's and the file's entry, and the rest have to
    // be one run. If 5, 9 and 10 are free, 11 is in use and two data blocks are needed, 10 is
    // dropped again and the run starts after 11.
    for (std::uint32_t b = 0; b < blocks && free.size() < 2 + dataBlocks; ++b) {
        if (vatLba && start + b >= vatLba) break;
        if (spareFolderEntry && free.empty() && b % 16 != 3) continue;  // folder entry inside a packet
        if (zero(b))
            free.push_back(b);
        else if (free.size() >= 2)
            free.resize(2);  // data blocks must be contiguous
    }
    if (free.size() < 2 + dataBlocks) throw std::runtime_error("no free blocks");
    const std::uint32_t folderBlock = free[0], fileBlock = free[1], dataBlock = free[2];

    std::uint32_t folderRef = folderBlock, fileRef = fileBlock;
    const std::uint16_t entryPartition = rootPartition;
    if (vatLba) {
        std::uint8_t* s = Sector(img, vatLba);
        const std::size_t lad = extended ? 212 : 172, info = 56;
        std::uint8_t* v = vatData();
        const std::uint32_t adLength = Get32(s + lad);
        // The number of entries is also the index of the first new one: with 160 bytes of data and
        // a header of 152 it is (160 - 152) / 4 = 2. The folder gets index 2 and the file index 3.
        const std::uint32_t count = (adLength - Get16(v)) / 4;
        folderRef = count;
        fileRef = count + 1;
        if ((v - s) + adLength + 8 > kBlock) throw std::runtime_error("VAT full");
        Put32(v + adLength, folderBlock);
        Put32(v + adLength + 4, fileBlock);
        Put32(s + lad, adLength + 8);
        Put64(s + info, adLength + 8);
    }

    for (std::uint32_t b = 0; b < dataBlocks; ++b)
        std::memset(Sector(img, start + dataBlock + b), 'V', kBlock);
    Bytes fileAd(8, 0);
    Put32(fileAd.data(), size);
    Put32(fileAd.data() + 4, dataBlock);
    // The tag location is the address used to reach the entry, on a VAT disc the index and not the
    // block.
    WriteEntry(Sector(img, start + fileBlock), extended, fileRef, 5, 0, size, dataBlocks, fileAd);

    Bytes fids = Fid("", 0x0A, rootLocation, rootPartition, folderRef);
    const Bytes child = Fid("VIDEO_TS.IFO", 0, fileRef, entryPartition, folderRef);
    fids.insert(fids.end(), child.begin(), child.end());
    // The length is rounded up to whole blocks: 3000 bytes are reported as 4096.
    AddedFile result{start + dataBlock, dataBlocks * kBlock, start};
    WriteEntry(Sector(img, start + folderBlock), extended, folderRef, 4, 3, fids.size(), 0, fids);

    // The root's identifiers grow by the folder's.
    const std::size_t lad = extended ? 212 : 172;
    const std::size_t base = (extended ? 216 : 176) + Get32(root + (extended ? 208 : 168));
    const std::uint32_t adLength = Get32(root + lad);
    const Bytes folderFid = Fid("VIDEO_TS", 0x02, folderRef, entryPartition, rootLocation);
    if (base + adLength + folderFid.size() > kBlock) throw std::runtime_error("root full");
    std::memcpy(root + base + adLength, folderFid.data(), folderFid.size());
    Put32(root + lad, adLength + static_cast<std::uint32_t>(folderFid.size()));
    Put64(root + 56, adLength + folderFid.size());

    if (spareFolderEntry) {
        // The 16-block packet holding the folder's entry moves to a spare
        // packet, as a drive relocates a failing packet; the original is wiped.
        if (!sparingTable) throw std::runtime_error("no sparing table");
        std::uint8_t* table = Sector(img, sparingTable);
        // Entries are pairs of 4-byte numbers from offset 56, the original packet and its spare;
        // 0xFFFFFFFF in the first marks a free spare.
        const std::uint32_t entries = Get16(table + 48);
        std::uint32_t i = 0;
        while (i < entries && Get32(table + 56 + 8 * i) != 0xFFFFFFFFu) ++i;
        if (i == entries) throw std::runtime_error("sparing table full");
        // Rounds down to the packet: folder block 35 belongs to the packet at 32.
        const std::uint32_t packet = folderBlock - folderBlock % 16;
        const std::uint32_t spare = Get32(table + 60 + 8 * i);
        Put32(table + 56 + 8 * i, packet);
        // Comes after the other writes, because the file's entry may lie in the same packet and
        // has to move with the folder's. The spare is already an image sector, so start is added
        // only to the packet.
        for (std::uint32_t k = 0; k < 16; ++k) {
            std::memcpy(Sector(img, spare + k), Sector(img, start + packet + k), kBlock);
            std::memset(Sector(img, start + packet + k), 0, kBlock);
        }
        result.sparedPacket = start + packet;
    }
    return result;
}

}  // namespace disctest
