// UDF recognition and lookup: the genisoimage bridge, mkudffs volumes with
// files added by the test, the shared UDF 1.02 sample, and the generated
// UDF 2.50 volume with a metadata partition.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "disc/optical_drive.h"
#include "disc/support/disc_fixture.h"
#include "disc/support/disc_media.h"
#include "platform/disc_emulated.h"

using namespace disctest;

namespace {

// FindUdfFile reports a folder by writing this value to both the sector and the length, while its
// result stays 1 as for a file. A caller must therefore compare with it before using either number
// as a position or a size.
constexpr DWORD kFolder = 0xFFFFFFFFu;

struct Found {
    int result;
    DWORD lba, length;
};

// Selects the drive named by the path's first letter, then runs the lookup on it, so one
// OpticalDrive can be asked about paths without separate setup. The letter is passed on as
// written, which lets the tests use "g:" as well as "G:".
Found FindUdf(OpticalDrive& d, const char* path) {
    // Both outputs start at 1, which differs from kFolder, so a lookup that reports success
    // without writing them can't pass for a folder.
    Found f{0, 1, 1};
    d.SelectDrive(path[0]);
    f.result = d.FindUdfFile(path, &f.lba, &f.length);
    return f;
}

}  // namespace

TEST(UdfReader, BridgeImageGivesWhatIsoinfoLists) {
    OpticalDrive drive;
    DWORD lba = 0, size = 0;
    // The expected sector and size come from isoinfo's listing of the ISO 9660 side of the bridge.
    // The UDF side must lead to the same data, so the reader is checked against another tool and
    // not against itself.
    ASSERT_TRUE(IsoinfoEntry("dvdvideo_udf.isoinfo.txt", "/VIDEO_TS/", "VIDEO_TS.IFO;1", &lba, &size));
    Found f = FindUdf(drive, "G:/VIDEO_TS/VIDEO_TS.IFO");
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.lba, lba);
    EXPECT_EQ(f.length, size);
    f = FindUdf(drive, "g:/video_ts");
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.lba, kFolder);
    EXPECT_EQ(f.length, kFolder);
    // Three ways to miss: a name that is just a prefix of a real one, a path that goes on below a
    // file, and a drive letter with no path. They must give 0, not the nearest match.
    EXPECT_EQ(FindUdf(drive, "G:/VIDEO_T").result, 0);
    EXPECT_EQ(FindUdf(drive, "G:/VIDEO_TS/VIDEO_TS.IFO/X").result, 0);
    EXPECT_EQ(FindUdf(drive, "G:").result, 0);
    // Folders read once are cached: the second lookup sends no command.
    platform::ClearEmulatedDriveCommands('G');
    f = FindUdf(drive, "G:/VIDEO_TS");
    EXPECT_EQ(f.result, 1);
    EXPECT_TRUE(platform::EmulatedDriveCommands('G').empty());
}

TEST(UdfReader, MkudffsVolumesWithAFileAdded) {
    const struct {
        const char* image;
        const char* medium;
        bool spare;
    } cases[] = {
        {"udf_dvd.img", "dvd-rom", false},
        {"udf_dvdrw.img", "dvd-rw-restricted", false},
        {"udf_cdrw.img", "cd-rw", false},
        {"udf_cdrw.img", "cd-rw", true},  // the folder's entry sits in a spared packet
        {"udf_dvdrw.img", "dvd-rw-restricted", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + (c.spare ? " spared" : ""));
        Bytes image = CommittedImage(c.image);
        // 5000 bytes is deliberately not a multiple of 2048: the data needs three blocks, or 6144
        // bytes, so a length counted in blocks can be told from the file's size in bytes.
        const AddedFile added = AddVideoTsToMkudffs(&image, 5000, c.spare);
        InsertMedium(kScratch2, MediumWithImage(c.medium, image, "mkudffs.img"));
        // A new drive object for each case keeps the partition start, sparing table and cached
        // folders of the previous image out of this one, although all the images go into the same
        // scratch drive.
        OpticalDrive drive;
        ASSERT_EQ(drive.SelectDrive('R'), 'R');
        DWORD start = 0;
        LongAd root = {};
        ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
        EXPECT_EQ(start, added.partitionStart);
        // Just the entries in use are counted. The patcher adds one when it spares the folder's
        // entry; without it the table holds free slots, or the volume has no table at all.
        EXPECT_EQ(drive.sparingCount, c.spare ? 1u : 0u);
        // The log is emptied after recognition, so the reads examined below are those of the
        // lookup alone.
        platform::ClearEmulatedDriveCommands('R');
        Found f = FindUdf(drive, "R:/video_ts/video_ts.ifo");
        EXPECT_EQ(f.result, 1);
        EXPECT_EQ(f.lba, added.fileLba);
        EXPECT_EQ(f.length, added.fileLength);  // logical blocks recorded x 2048
        // A read covers sectors lba to lba + count - 1. It touches the 16 sectors checked here
        // when it ends after their start and begins before their end. Such a read would mean that
        // the folder's entry was fetched from its original place and not through the sparing
        // table.
        if (c.spare) {
            // Nothing was read inside the spared packet itself.
            for (const auto& [lba, count] : Reads('R'))
                EXPECT_FALSE(lba + count > added.sparedPacket && lba < added.sparedPacket + 16) << lba;
            // A readiness test reopens the device and drops the sparing
            // table with the rest of the volume's state; the next lookup
            // loads it again.
            EXPECT_EQ(drive.TestUnitReady('R'), 1);
            EXPECT_EQ(drive.sparingCount, 0u);
            EXPECT_FALSE(drive.directoryTree);
            f = FindUdf(drive, "R:/VIDEO_TS/VIDEO_TS.IFO");
            EXPECT_EQ(f.result, 1);
            EXPECT_EQ(f.lba, added.fileLba);
            EXPECT_EQ(drive.sparingCount, 1u);
        }
        // FindFile is given the same folder and must also answer 1 with kFolder as the length, so
        // callers can tell folders apart through either function.
        DWORD at = 0, length = 0;
        EXPECT_EQ(drive.FindFile("R:/VIDEO_TS", &at, &length), 1);
        EXPECT_EQ(length, kFolder);
    }
}

TEST(UdfReader, EmptyMkudffsVolumesResolveTheirRoot) {
    const struct {
        char letter;
        DWORD tableWords;  // entries of the sparing table (mkudffs: one per spare packet)
    } cases[] = {{kUdfDvd, 0}, {kUdfDvdRw, 64}, {kUdfCdRw, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        OpticalDrive drive;
        ASSERT_EQ(drive.SelectDrive(c.letter), c.letter);
        DWORD start = 0;
        LongAd root = {};
        ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
        EXPECT_NE(start, 0u);
        // The root's descriptor covers one 2048-byte block, the one that holds the root's file
        // entry.
        EXPECT_EQ(root.length, 2048u);
        EXPECT_EQ(drive.sparingCount, 0u);  // every entry of a new table is free
        // Size() is in bytes and an entry's start takes 4, so 64 entries make 256 bytes. The
        // buffer is sized for the whole table even though no entry is in use; a volume without a
        // table leaves it at 0.
        EXPECT_EQ(drive.sparingStarts.Size(), c.tableWords * 4);
        EXPECT_EQ(FindUdf(drive, (std::string(1, c.letter) + ":/VIDEO_TS").c_str()).result, 0);
    }
}

TEST(UdfReader, SharedUdf102Sample) {
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('X'), 'X');
    DWORD start = 0;
    LongAd root = {};
    ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
    EXPECT_EQ(start, 593u);  // udf102.udfinfo.txt: the partition space
    // Locations in descriptors count from the start of the partition, so block 2 is sector 595 of
    // the disc. The file below is checked the same way: block 5 of the partition is sector 598.
    EXPECT_EQ(root.location, 2u);
    // The one file's name is in 16-bit characters; lookups compare their low bytes.
    const Found f = FindUdf(drive, "X:/F\xE9\x36\x98vrier");
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.lba, 593u + 5);
    EXPECT_EQ(f.length, 2048u);
}

TEST(UdfReader, MetadataPartitionVolume) {
    const UdfWriter w = Udf250SampleWriter();
    const DWORD p = w.options().partitionStart;
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('Y'), 'Y');
    DWORD start = 0;
    LongAd root = {};
    ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
    EXPECT_EQ(start, p);
    ASSERT_TRUE(drive.metadataMap);
    ASSERT_EQ(drive.metadataMap->extents.size(), 1u);
    // 48 blocks of 2048 bytes make 98304, the default metadataBlocks of the writer's options.
    EXPECT_EQ(drive.metadataMap->fileSize, 96u * 1024);
    EXPECT_EQ(drive.metadataMap->allocationUnit, 32u);
    // Partition reference 1 is the metadata partition, the second map; 0 is the physical one. A
    // block in partition 1 is a position in the metadata file and must go through that file's
    // extents before it is a place on the disc.
    EXPECT_EQ(root.partition, 1);
    EXPECT_TRUE(drive.extentCache);  // under 128 KiB: copied at recognition

    const struct {
        const char* path;
        int node;  // writer node id, -1 for a folder
    } cases[] = {
        {"Y:/VIDEO_TS/VIDEO_TS.IFO", 3},
        {"Y:/video_ts/VIDEO_TS.ifo", 3},
        {"Y:/VIDEO_TS_OLD", 1},
        {"Y:/VIDEO_TS", -1},
        {"Y:/BDMV", -1},
        {"Y:/BDMV/INDEX.BDMV", 6},
    };
    // Two rows differ just in letter case and must find the same node, as names are compared
    // without regard to case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Found f = FindUdf(drive, c.path);
        ASSERT_EQ(f.result, 1);
        if (c.node < 0) {
            EXPECT_EQ(f.lba, kFolder);
        } else {
            const UdfNode& n = w.Node(c.node);
            // File data lies in the physical partition, so its location is added straight to the
            // partition start. Mapping it through the metadata file, as is done for entries, would
            // give a wrong sector.
            EXPECT_EQ(f.lba, p + n.extents[0].location);
            EXPECT_EQ(f.length, n.extents[0].length);  // a long descriptor, as recorded
        }
    }
    // VIDEO_TS_OLD comes first in the root but is not VIDEO_TS.
    EXPECT_EQ(FindUdf(drive, "Y:/VIDEO_TS_OLD/VIDEO_TS.IFO").result, 0);
    // The whole name has to match: a shortened folder name and a file name without its extension
    // both fail.
    EXPECT_EQ(FindUdf(drive, "Y:/VIDEO_T").result, 0);
    EXPECT_EQ(FindUdf(drive, "Y:/BDMV/index").result, 0);
}

TEST(UdfReader, ExtentListsSkipExtentsNotAllocated) {
    const UdfWriter w = Udf250SampleWriter();
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('Y'), 'Y');
    // This lookup comes first because it makes the drive recognise the volume. The direct calls
    // below pass drive.partitionStart and use a partition 1 address, which mean nothing until that
    // has happened.
    ASSERT_EQ(FindUdf(drive, "Y:/VIDEO_TS/VTS_01_1.VOB").result, 1);
    LongAd icb = {};
    icb.length = 2048;
    icb.location = w.Node(4).entryBlock;
    icb.partition = 1;
    DWORD bytes = 0;
    int directory = 0;
    BYTE type = 0;
    // The last number but one selects what is returned through the output pointer. Mode 1 gives
    // the size in bytes of the extent list, so a caller can provide a buffer; mode 2 then fills
    // that buffer. The pointer for the type may be null, as in the second call.
    ASSERT_TRUE(drive.LookupUdfEntry(drive.partitionStart, nullptr, icb, &bytes, &directory, 1, &type));
    // An extent takes 8 bytes in the list, 4 for its length and 4 for its location, so three
    // extents make 24. That is also the size of the array filled next.
    EXPECT_EQ(bytes, 24u);
    EXPECT_EQ(type, 5);
    std::uint32_t list[6] = {};
    ASSERT_TRUE(drive.LookupUdfEntry(drive.partitionStart, nullptr, icb, list, &directory, 2, nullptr));
    // Pairs of length in bytes and location, in file order. Locations are still partition blocks:
    // 400 has not had the partition start added.
    const std::uint32_t expected[6] = {4096, 400, 2048, 410, 6144, 420};
    EXPECT_EQ(std::memcmp(list, expected, sizeof list), 0);
}

TEST(UdfReader, MetadataCacheServesBlocksWithoutTheDisc) {
    const UdfWriter w = Udf250SampleWriter();
    const DWORD p = w.options().partitionStart;
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('Y'), 'Y');
    DWORD start = 0;
    LongAd root = {};
    ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
    // The cache is filled in allocation units of 32 sectors: 32 and 16.
    platform::ClearEmulatedDriveCommands('Y');
    // Recognition has already built the cache. Building it again with an empty log shows its reads
    // by themselves: 48 blocks from partition block 32 arrive as three reads of 16 sectors, the
    // first unit of 32 being split in two.
    drive.BuildExtentCache();
    const auto reads = Reads('Y');
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {p + 32, 16}, {p + 48, 16}, {p + 64, 16}};
    EXPECT_EQ(reads, expected);
    platform::ClearEmulatedDriveCommands('Y');
    std::uint8_t fromCache[2048], fromDisc[2048];
    // The cache is addressed by block of the metadata file, the same number an entry's address
    // holds, while ReadSectors needs the disc sector that EntrySector works out. Both routes must
    // give the same bytes.
    ASSERT_EQ(drive.ReadExtentCache(w.Node(3).entryBlock, fromCache, 2048), 1);
    EXPECT_TRUE(platform::EmulatedDriveCommands('Y').empty());
    ASSERT_EQ(drive.ReadSectors(w.EntrySector(w.Node(3).entryBlock), fromDisc, 1), 1);
    EXPECT_EQ(std::memcmp(fromCache, fromDisc, 2048), 0);
    // Block 47 is the file's last: offset 96256.
    EXPECT_EQ(drive.ReadExtentCache(47, fromCache, 2048), 1);
    // Block 47 starts at 96256 and 2048 bytes more reach 98304, exactly the end of the file. One
    // byte further is refused, and so is block 48, which starts at the end.
    EXPECT_EQ(drive.ReadExtentCache(47, fromCache, 2049), 0);
    EXPECT_EQ(drive.ReadExtentCache(48, fromCache, 1), 0);
    // This block times 2048 does not fit in 32 bits, so it checks that a huge block number is
    // refused and not turned into an offset inside the cache.
    EXPECT_EQ(drive.ReadExtentCache(0xFFFFFFFFu, fromCache, 1), 0);
    // A metadata file of 0 bytes makes no cache.
    drive.metadataMap->fileSize = 0;
    drive.BuildExtentCache();
    EXPECT_TRUE(drive.extentCache);  // the old one stays until rebuilt with a size
    drive.extentCache.reset();
    drive.BuildExtentCache();
    EXPECT_FALSE(drive.extentCache);
}

TEST(UdfReader, MetadataFileInTwoExtents) {
    UdfWriter::Options o;
    o.splitMetadataAt = 5;  // blocks from 5 on live elsewhere on the disc
    // 80 blocks are 160 KiB.
    o.metadataBlocks = 80;  // over 128 KiB: the cache is built at the first file entry read
    UdfWriter w(o);
    const int dir = w.AddDirectory(UdfWriter::kRoot, "VIDEO_TS");
    w.AddFile(dir, "VIDEO_TS.IFO", 4096);
    InsertMedium(kScratch2, MediumWithImage("bd-rom", w.Build(), "split.img"));
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('R'), 'R');
    DWORD start = 0;
    LongAd root = {};
    ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
    EXPECT_FALSE(drive.extentCache);
    // The first five blocks, 0 to 4, follow metadataStart, so block 4 is partition block 36. Block
    // 5 opens the second extent at 300, and block 79 is 300 + (79 - 5) = 374. Results are
    // partition blocks, not disc sectors.
    EXPECT_EQ(drive.MetadataLocation(4), o.metadataStart + 4);
    EXPECT_EQ(drive.MetadataLocation(5), 300u);
    EXPECT_EQ(drive.MetadataLocation(79), 374u);
    // One past the last block has no location, which is reported as 0xFFFFFFFF. Callers must check
    // for it before adding the partition start, or the sum would wrap to a low sector.
    EXPECT_EQ(drive.MetadataLocation(80), 0xFFFFFFFFu);
    const Found f = FindUdf(drive, "R:/VIDEO_TS/VIDEO_TS.IFO");
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.lba, o.partitionStart + w.Node(2).extents[0].location);
    EXPECT_TRUE(drive.extentCache);
}

// Each row builds a small good volume, damages it in one place and states the result expected of
// FindFile. Node 0 is the root, node 1 the VIDEO_TS folder and node 2 the file. The first row is
// left whole, so the other failures can be put down to their damage and not to the setup.
TEST(UdfReader, CraftedVolumesFailCleanly) {
    UdfWriter::Options plain;
    plain.metadata = false;
    const struct {
        const char* what;
        bool metadata;
        std::function<void(UdfWriter*, Bytes*)> craft;
        const char* path;
        int result;
    } cases[] = {
        {"unchanged", true, [](UdfWriter*, Bytes*) {}, "R:/VIDEO_TS/VIDEO_TS.IFO", 1},
        {"partition map of length 0 and 2^32-1 maps", true,
         [](UdfWriter*, Bytes* b) {
             // The volume descriptor sequence is written twice, 16 sectors apart. Both copies are
             // changed, since the reader could otherwise find a good one.
             for (std::uint32_t lvd : {UdfWriter::kLvdSector, UdfWriter::kLvdSector + 16}) {
                 // Offset 268 holds the number of partition maps. A map of length 0 doesn't move
                 // the walk forward, so trusting this count would mean about four billion steps on
                 // the same bytes.
                 PutLe32(b, lvd * 2048 + 268, 0xFFFFFFFFu);
                 (*b)[lvd * 2048 + 440 + 6 + 1] = 0;  // the metadata map's length
             }
         },
         "R:/VIDEO_TS/VIDEO_TS.IFO", 0},
        {"partition maps running past the descriptor", true,
         [](UdfWriter*, Bytes* b) {
             for (std::uint32_t lvd : {UdfWriter::kLvdSector, UdfWriter::kLvdSector + 16}) {
                 PutLe32(b, lvd * 2048 + 268, 1000);
                 // The real maps take 6 + 64 bytes, so the invented ones start at 440 + 70 = 510
                 // and follow every 64 bytes. The last starts at 2046 and has its length in the
                 // sector's final byte, though 1000 maps are claimed. The walk must stop at the
                 // descriptor's end and still use the two good maps, hence the result 1.
                 for (std::size_t at = 440 + 70; at + 1 < 2048; at += 64) (*b)[lvd * 2048 + at + 1] = 64;
             }
         },
         "R:/VIDEO_TS/VIDEO_TS.IFO", 1},
        {"directory of 2^40 bytes", true,
         [](UdfWriter* w, Bytes* b) {
             // Offset 56 of the entry is the 64-bit information length, low half first. A high
             // half of 0x100 gives 0x100 x 2^32 = 2^40. Code that kept just the low half would see
             // an empty directory.
             const std::size_t fe = std::size_t{w->EntrySector(w->Node(1).entryBlock)} * 2048;
             PutLe32(b, fe + 56, 0);
             PutLe32(b, fe + 60, 0x100);
         },
         "R:/VIDEO_TS/VIDEO_TS.IFO", 0},
        {"identifier running past the directory", true,
         [](UdfWriter* w, Bytes* b) {
             // The first identifier, for the parent, takes 40 bytes: 38 fixed ones padded to a
             // multiple of 4. The second starts at 40, and its name length is the byte at offset
             // 19.
             const std::size_t data = std::size_t{w->EntrySector(w->Node(1).dataBlock)} * 2048;
             (*b)[data + 40 + 19] = 250;  // the second identifier's length
         },
         "R:/VIDEO_TS/VIDEO_TS.IFO", 0},
        {"descriptors longer than the entry", true,
         [](UdfWriter* w, Bytes* b) {
             const std::size_t fe = std::size_t{w->EntrySector(w->Node(0).entryBlock)} * 2048;
             // In an extended file entry, offset 212 holds the length of the allocation
             // descriptors. This value is far beyond the 2048-byte block that contains them.
             PutLe32(b, fe + 212, 0x7FFFFFFFu);
         },
         "R:/VIDEO_TS", 0},
        {"metadata file descriptors beyond its entry", true,
         [](UdfWriter* w, Bytes* b) {
             const std::size_t fe = std::size_t{w->options().partitionStart} * 2048;
             // The metadata file's own entry is in the partition's first block. Descriptors follow
             // the 216 fixed bytes and the extended attributes, so 2000 bytes of attributes move
             // them to 2216, past the end of the sector.
             PutLe32(b, fe + 208, 2000);  // extended attributes push the descriptors out
         },
         "R:/VIDEO_TS", 0},
        {"no anchor, no volume structures", false,
         [](UdfWriter*, Bytes* b) {
             // Anchors are at sector 256 and at the last sector, and the volume structures start
             // at sector 16. All three are cleared, so nothing is left to recognise the volume by.
             std::memset(b->data() + 256 * 2048, 0, 2048);
             std::memset(b->data() + b->size() - 2048, 0, 2048);
             std::memset(b->data() + 16 * 2048, 0, 2048);
         },
         "R:/VIDEO_TS", 0},
        {"sequence extents of 8 sectors", false,
         [](UdfWriter*, Bytes* b) {
             for (std::size_t a : {std::size_t{256}, b->size() / 2048 - 1}) {
                 // In an anchor, the length of the main descriptor sequence is at offset 16 and
                 // that of the reserve at 24. Both are shortened in both anchors, so no
                 // full-length sequence remains to fall back on.
                 PutLe32(b, a * 2048 + 16, 8 * 2048);
                 PutLe32(b, a * 2048 + 24, 8 * 2048);
             }
         },
         "R:/VIDEO_TS", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UdfWriter::Options o;
        o.metadata = c.metadata;
        UdfWriter w(o);
        const int dir = w.AddDirectory(UdfWriter::kRoot, "VIDEO_TS");
        w.AddFile(dir, "VIDEO_TS.IFO", 4096);
        Bytes image = w.Build();
        // The damage is done to the finished image because it needs the positions of the entries.
        // No checksum has to be redone, as the reader doesn't verify them.
        c.craft(&w, &image);
        InsertMedium(kScratch2, MediumWithImage("dvd-rom", image, "crafted.udf"));
        OpticalDrive drive;
        const auto started = std::chrono::steady_clock::now();
        DWORD at = 0, length = 0;
        EXPECT_EQ(drive.FindFile(c.path, &at, &length), c.result);
        // The limit makes a walk that trusts a damaged count or size fail the test, even if it
        // would end with the right result.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
}

TEST(UdfReader, LoopingAllocationExtentChainFails) {
    UdfWriter::Options o;
    o.metadata = false;
    UdfWriter w(o);
    // The file's second descriptor continues in block 500, whose descriptor
    // continues in block 500 again.
    const int file = w.AddFileWithExtents(UdfWriter::kRoot, "LOOP.VOB", {{2048, 300, 0}, {8, 500, 3}});
    Bytes image = w.Build();
    std::uint8_t* aed = image.data() + std::size_t{o.partitionStart + 500} * 2048;
    aed[0] = 2;  // tag 258, an allocation extent descriptor
    aed[1] = 1;
    // Offset 20 of the allocation extent descriptor is the length of the descriptors that start at
    // 24: one, of 8 bytes. The type sits in the top two bits of its length, so 3 << 30 with 8 is
    // 0xC0000008, and the location 500 leads back to this same block.
    PutLe32(&image, std::size_t{o.partitionStart + 500} * 2048 + 20, 8);
    PutLe32(&image, std::size_t{o.partitionStart + 500} * 2048 + 24, 8u | (3u << 30));
    PutLe32(&image, std::size_t{o.partitionStart + 500} * 2048 + 28, 500);
    InsertMedium(kScratch2, MediumWithImage("dvd-rom", image, "loop.udf"));
    OpticalDrive drive;
    ASSERT_EQ(FindUdf(drive, "R:/LOOP.VOB").result, 1);  // the first extent is enough for mode 0
    LongAd icb = {};
    icb.length = 2048;
    icb.location = w.Node(file).entryBlock;
    DWORD bytes = 0;
    int directory = 0;
    const auto started = std::chrono::steady_clock::now();
    // Mode 1 has to follow the chain to its end to know the size of the list, so it must notice
    // the loop and fail. The partition in icb is left 0, the physical one, as this volume has no
    // metadata partition.
    EXPECT_FALSE(drive.LookupUdfEntry(drive.partitionStart, nullptr, icb, &bytes, &directory, 1, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(UdfReader, VatTables) {
    std::uint8_t data[2048] = {};
    VatTable t;
    // A UDF 2 VAT header: L_HD 152, no implementation use, then entries.
    data[0] = 152;
    for (int i = 0; i < 5; ++i) data[152 + 4 * i] = static_cast<std::uint8_t>(10 + i);
    EXPECT_EQ(OpticalDrive::ParseVatTable(&t, data, 152 + 20), 1);
    ASSERT_EQ(t.entries.size(), 5u);
    EXPECT_EQ(t.entries[4], 14u);
    // Data no longer than its header: no entries.
    EXPECT_EQ(OpticalDrive::ParseVatTable(&t, data, 152), 1);
    // The same table object still held five entries, so a parse has to replace the old contents
    // and not add to them.
    EXPECT_TRUE(t.entries.empty());
    // Entries are (length - 152 - implementation use) / 4: 48 / 4 = 12 and 8 / 4 = 2. In the first
    // row, 152 + 65535 would wrap to 151 in 16 bits and look as if it fitted in 200, so the sum
    // needs a wider type. Rows that fail must also leave the table empty, even after a row that
    // filled it.
    const struct {
        std::uint16_t headerLength, iuLength;
        std::size_t length;
        int result;
        std::size_t entries;
    } cases[] = {
        {152, 0xFFFF, 200, 0, 0},  // implementation use beyond the data
        {0, 0, 200, 1, 12},        // a header length of 0 counts no entries before byte 152
        {152, 40, 200, 1, 2},      // entries start after the implementation use: 8 bytes left
        {0, 0, 2049, 0, 0},        // longer than a sector
        {0, 0, 3, 0, 0},           // too short for the two lengths
    };
    for (const auto& c : cases) {
        // Larger than a sector, so the row with 2049 bytes describes memory that is really there
        // and is refused for its length alone.
        std::uint8_t d[2100] = {};
        d[0] = static_cast<std::uint8_t>(c.headerLength);
        d[1] = static_cast<std::uint8_t>(c.headerLength >> 8);
        d[2] = static_cast<std::uint8_t>(c.iuLength);
        d[3] = static_cast<std::uint8_t>(c.iuLength >> 8);
        const int r = OpticalDrive::ParseVatTable(&t, d, c.length);
        EXPECT_EQ(r, c.result) << c.headerLength << " " << c.iuLength << " " << c.length;
        EXPECT_EQ(t.entries.size(), c.entries);
    }
    EXPECT_EQ(OpticalDrive::ParseVatTable(&t, nullptr, 10), 0);
}

TEST(UdfReader, SparingTableEntries) {
    // A sparing table sector: identifier, reallocation table length 4,
    // two free slots and two spared packets out of order.
    Bytes image(400 * 2048, 0);
    std::uint8_t* t = image.data() + 300 * 2048;
    std::memcpy(t + 17, "*UDF Sparing Table", 18);
    // The number of entries is a 16-bit value at offset 48, and the entries start at 56 as pairs
    // of original and replacement location.
    PutLe16(&image, 300 * 2048 + 48, 4);
    const std::uint32_t entries[8] = {0xFFFFFFF0u, 1000, 320, 2000, 0xFFFFFFF1u, 3000, 160, 4000};
    std::memcpy(t + 56, entries, sizeof entries);
    InsertMedium(kScratch2, MediumWithImage("dvd-rw", image, "sparing.img"));
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('R'), 'R');
    // The arguments are the table's sector, its length in bytes and the partition start. 56 + 4 *
    // 8 = 88 bytes is just enough for all four entries.
    ASSERT_EQ(drive.LoadSparingTable(300, 56 + 4 * 8, 272), 1);
    ASSERT_EQ(drive.sparingCount, 2u);
    // Originals count from the partition start and are stored as disc sectors: 160 + 272 = 432 and
    // 320 + 272 = 592. Replacements are kept as they stand. The result is in ascending order of
    // start with the targets moved along, so a pair stays together.
    EXPECT_EQ(drive.sparingStarts.Words()[0], 432u);
    EXPECT_EQ(drive.sparingTargets.Words()[0], 4000u);
    EXPECT_EQ(drive.sparingStarts.Words()[1], 592u);
    EXPECT_EQ(drive.sparingTargets.Words()[1], 2000u);
    // The table length bounds the entries read; too short a table is none.
    ASSERT_EQ(drive.LoadSparingTable(300, 56 + 2 * 8, 272), 1);
    EXPECT_EQ(drive.sparingCount, 1u);
    // 55 bytes is one short of the header before the entries, and 0xFFFFFFFF checks that an absurd
    // length is refused as well.
    EXPECT_EQ(drive.LoadSparingTable(300, 55, 272), 0);
    EXPECT_EQ(drive.LoadSparingTable(300, 0xFFFFFFFFu, 272), 0);
    // A misspelt identifier must make the sector unusable even with good entries. The changed
    // image goes in as a new medium and is read by a new drive object, so nothing loaded before
    // can answer for it.
    std::memcpy(t + 17, "*UDF Sparing Tabel", 18);
    InsertMedium(kScratch2, MediumWithImage("dvd-rw", image, "sparing2.img"));
    OpticalDrive other;
    ASSERT_EQ(other.SelectDrive('R'), 'R');
    EXPECT_EQ(other.LoadSparingTable(300, 56 + 4 * 8, 272), 0);
}

TEST(UdfReader, EmbeddedDirectoryNeedsNoFurtherRead) {
    UdfWriter::Options o;
    o.metadata = false;
    UdfWriter w(o);
    const int dir = w.AddDirectory(UdfWriter::kRoot, "BDMV", true);
    const int file = w.AddFile(dir, "index.bdmv", 100);
    InsertMedium(kScratch2, MediumWithImage("bd-rom", w.Build(), "embedded.img"));
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('R'), 'R');
    DWORD start = 0;
    LongAd root = {};
    ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
    // Cleared after recognition, so the comparison at the end covers the lookup alone. It is exact
    // in order and number: a repeated read, or one for the folder's identifiers, would fail it.
    platform::ClearEmulatedDriveCommands('R');
    const Found f = FindUdf(drive, "R:/BDMV/INDEX.BDMV");
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.lba, o.partitionStart + w.Node(file).extents[0].location);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {w.EntrySector(w.Node(0).entryBlock), 1},    // the root's entry
        {w.EntrySector(w.Node(0).dataBlock), 1},     // and its identifiers
        {w.EntrySector(w.Node(dir).entryBlock), 1},  // the folder's entry holds its identifiers
        {w.EntrySector(w.Node(file).entryBlock), 1},
    };
    EXPECT_EQ(Reads('R'), expected);
}
