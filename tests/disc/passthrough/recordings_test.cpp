// Write-once and unfinalized media through SCSI pass-through: the VAT of a
// CD-R, anchors found through the track table, DVD-VR files through the
// VAT of an unfinalized recording, the temporary VMG mark and the RSAT block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/optical_drive.h"
#include "disc/support/disc_fixture.h"
#include "disc/support/disc_media.h"
#include "platform/disc_emulated.h"

using namespace disctest;

namespace {

// The length FindVrFile reports for a folder, together with LBA 0; a file gets its size in bytes
// instead.
constexpr DWORD kFolder = 0xFFFFFFFFu;

std::string Tracks(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// An unfinalized DVD-VR recording: a UDF volume without anchors in track
// 1, the recording in track 2 whose last sector holds the VAT, and an
// empty track 3. VAT entry 3 is VR_MOVIE.VRO's entry, 4 VR_MANGR.IFO's.
struct VrDisc {
    std::string description;
    DWORD partitionStart;
    DWORD movieLba, movieLength, managerLba;
};

// Extends a volume from UdfWriter by hand: Build lays out the volume for track 1, both anchors are
// wiped, and the image then grows to the end of track 2 for the VAT. With managerUnused, VAT entry
// 4 is marked unused, so the movie can be found but the manager file cannot.
VrDisc MakeVrDisc(bool managerUnused = false) {
    UdfWriter::Options o;
    o.metadata = false;
    UdfWriter w(o);
    // Two recorded extents and a third of type 2, which is not allocated. The file entry gives
    // 12288 bytes, the sum of all three, but the lookup is expected to report only the recorded
    // 10240.
    const int movie =
        w.AddFileWithExtents(UdfWriter::kRoot, "M", {{6144, 300, 0}, {4096, 320, 0}, {2048, 0, 2}});
    const int manager = w.AddFile(UdfWriter::kRoot, "I", 2048);
    Bytes image = w.Build();
    // Build puts anchors at sector 256 and in the last sector. With both cleared, the lookup has
    // to go through the VAT.
    std::memset(image.data() + 256 * 2048, 0, 2048);
    std::memset(image.data() + image.size() - 2048, 0, 2048);
    const DWORD volume = w.TotalSectors();
    // The VAT takes the last sector of track 2: with a volume of 1000 sectors, track 2 would start
    // at 1100 and the VAT would lie at 1499.
    const DWORD track2 = volume + 100, size2 = 400, vat = track2 + size2 - 1;
    image.resize(std::size_t{vat + 1} * 2048, 0);
    // Taken only after the resize, which may move the image's storage and would leave an older
    // pointer dangling.
    std::uint8_t* fe = image.data() + std::size_t{vat} * 2048;
    fe[0] = 5;  // tag 261
    fe[1] = 1;
    fe[27] = 248;
    // The position in the table is the virtual block number and the value is the block inside the
    // partition; 0xFFFFFFFF marks an unused entry.
    const std::uint32_t entries[5] = {0, 1, 2, w.Node(movie).entryBlock,
                                      managerUnused ? 0xFFFFFFFFu : w.Node(manager).entryBlock};
    // The embedded data is 172 bytes long: the 152-byte header and five entries of 4 bytes. It
    // starts at offset 176 because the length of the extended attributes stays 0.
    PutLe32(&image, std::size_t{vat} * 2048 + 172, 152 + sizeof entries);
    std::uint8_t* data = fe + 176;
    data[0] = 152;  // header length
    std::memcpy(data + 152, entries, sizeof entries);
    VrDisc d;
    d.partitionStart = o.partitionStart;
    d.movieLba = o.partitionStart + 300;
    d.movieLength = 6144 + 4096;
    d.managerLba = o.partitionStart + w.Node(manager).extents[0].location;
    // The table has to agree with the image: track 2 ends exactly on the VAT sector, and the blank
    // track 3 starts after a gap of 50 sectors.
    const std::string tracks = Tracks({
        "track 1 data start 0 size " + std::to_string(volume),
        "track 2 data start " + std::to_string(track2) + " size " + std::to_string(size2),
        "track 3 data start " + std::to_string(vat + 51) + " size 1000 nwa " + std::to_string(vat + 51) +
            " blank",
        "capacity " + std::to_string(vat + 2000),
    });
    d.description = MediumWithImage("dvd-r", image, managerUnused ? "vr2.img" : "vr.img", tracks);
    return d;
}

}  // namespace

TEST(Recordings, CdRWithAVat) {
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('W'), 'W');
    DWORD start = 0;
    LongAd root = {};
    ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
    EXPECT_EQ(start, 257u);  // udf_cdr.udfinfo.txt: the partition space
    ASSERT_TRUE(drive.vatFile);
    EXPECT_TRUE(drive.vatFile->Active());
    EXPECT_EQ(drive.vatFile->table.entries.size(), 2u);
    // Reference 1 is the virtual partition, so the root's location is a VAT index and not a block.
    EXPECT_EQ(root.partition, 1);
    EXPECT_EQ(drive.VatLocation(1, 1), drive.vatFile->table.entries[1]);
    EXPECT_EQ(drive.VatLocation(2, 1), 0xFFFFFFFFu);  // past the table
    EXPECT_EQ(drive.VatLocation(2, 0), 2u);           // the physical partition is not mapped

    // With a folder and a file added (and entered in the VAT).
    Bytes image = CommittedImage("udf_cdr.img");
    const AddedFile added = AddVideoTsToMkudffs(&image, 3000, false);
    InsertMedium(kScratch2, MediumWithImage("cd-r", image, "cdr.img",
                                            "track 1 data start 0 size 400 nwa 300 free 100 packet\n"));
    DWORD lba = 0, length = 0;
    ASSERT_EQ(drive.FindFile("R:/VIDEO_TS/VIDEO_TS.IFO", &lba, &length), 1);
    EXPECT_EQ(lba, added.fileLba);
    // 3000 bytes take two blocks, and the expected length is the recorded 4096 bytes, not the size
    // in the file entry.
    EXPECT_EQ(length, added.fileLength);
    ASSERT_TRUE(drive.vatFile);
    EXPECT_EQ(drive.vatFile->table.entries.size(), 4u);
    EXPECT_EQ(drive.GetDiscKind("R:", 0), kDiscDvdVideoOtherMedia);

    // A VAT whose implementation use runs out of its data is not used.
    Bytes broken = CommittedImage("udf_cdr.img");
    // The VAT's file entry is sector 299, its data starts at 176, and the length of the
    // implementation use is at offset 2. With 65535 there, the table would begin 152 + 65535 =
    // 65687 bytes into the data, far past the sector.
    PutLe16(&broken, 299 * 2048 + 176 + 2, 0xFFFF);
    InsertMedium(kScratch2, MediumWithImage("cd-r", broken, "cdr-broken.img",
                                            "track 1 data start 0 size 400 nwa 300 free 100 packet\n"));
    OpticalDrive other;
    ASSERT_EQ(other.SelectDrive('R'), 'R');
    other.RecogniseUdfVolume(&start, &root);
    EXPECT_FALSE(other.vatFile);
}

TEST(Recordings, AnchorAtTheEndOfTheRecordedArea) {
    UdfWriter::Options o;
    o.metadata = false;
    UdfWriter w(o);
    const int dir = w.AddDirectory(UdfWriter::kRoot, "VIDEO_TS");
    w.AddFile(dir, "VIDEO_TS.IFO", 2048);
    Bytes image = w.Build();
    std::memset(image.data() + 256 * 2048, 0, 2048);  // only the anchor at the end is left
    // The writer puts its second anchor in the last sector. The track claims 5000 sectors but its
    // next writable address is last + 1, so it is the end of the recording, not of the track, that
    // leads to the anchor.
    const DWORD last = w.TotalSectors() - 1;
    InsertMedium(kScratch2,
                 MediumWithImage("cd-r", image, "open.img",
                                 "track 1 data start 0 size 5000 nwa " + std::to_string(last + 1) + "\n"));
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('R'), 'R');
    DWORD start = 0;
    LongAd root = {};
    ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
    EXPECT_EQ(drive.anchorLba, last);
    // The next recognition of this object starts where the anchor was.
    platform::ClearEmulatedDriveCommands('R');
    ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
    ASSERT_FALSE(Reads('R').empty());
    EXPECT_EQ(Reads('R')[0].first, last);
    // 0x52 is READ TRACK INFORMATION: with the remembered anchor the drive is not asked for its
    // tracks again.
    EXPECT_EQ(CommandCount('R', 0x52), 0u);

    // A rewritable DVD with its anchor at 256 needs one anchor read.
    Bytes dvd = w.Build();
    InsertMedium(kScratch2, MediumWithImage("dvd+rw", dvd, "dvdrw.img"));
    OpticalDrive fresh;
    ASSERT_EQ(fresh.SelectDrive('R'), 'R');
    platform::ClearEmulatedDriveCommands('R');
    ASSERT_EQ(fresh.RecogniseUdfVolume(&start, &root), 1);
    EXPECT_EQ(Reads('R')[0].first, 256u);
    EXPECT_EQ(CommandCount('R', 0x51), 0u);  // no track table needed
}

TEST(Recordings, DvdVrFilesThroughTheVat) {
    const VrDisc disc = MakeVrDisc();
    InsertMedium(kScratch1, disc.description);
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('Q'), 'Q');
    const struct {
        const char* path;
        int result;
        DWORD lba, length;
    } cases[] = {
        {"Q:/DVD_RTAV", 1, 0, kFolder},
        {"Q:/DVD_RTAV/", 1, 0, kFolder},
        {"Q:/DVD_RTAV/VR_MOVIE.VRO", 1, disc.movieLba, disc.movieLength},
        {"q:/dvd_rtav/vr_movie.vro", 1, disc.movieLba, disc.movieLength},
        {"Q:/DVD_RTAV/VR_MANGR.IFO", 1, disc.managerLba, 2048},
        {"Q:/DVD_RTAV/VR_MOVIE.BUP", 0, 0, 0},
        {"Q:/DVD_RTAV/VR_MANGR.BUP", 0, 0, 0},
        {"Q:/VIDEO_TS", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        DWORD lba = 7, length = 7;
        EXPECT_EQ(drive.FindVrFile(path.data(), &lba, &length, nullptr, nullptr), c.result);
        EXPECT_EQ(path, c.path);  // the caller's text is left as it was
        if (c.result) {
            EXPECT_EQ(lba, c.lba);
            EXPECT_EQ(length, c.length);
        }
    }
    // The extent list, when the caller gives room for it.
    std::uint32_t extents[4] = {};
    // Capacity goes in as the number of extents there is room for and comes back as the number the
    // file has. One slot is too few, so the first call serves to learn the 2, which the second
    // call then passes in.
    DWORD capacity = 1, lba = 0, length = 0;
    ASSERT_EQ(drive.FindVrFile("Q:/DVD_RTAV/VR_MOVIE.VRO", &lba, &length, extents, &capacity), 1);
    EXPECT_EQ(capacity, 2u);
    ASSERT_EQ(drive.FindVrFile("Q:/DVD_RTAV/VR_MOVIE.VRO", &lba, &length, extents, &capacity), 1);
    // Pairs of length and block, with blocks counted from the start of the partition: the extent
    // at 300 is the one reported as movieLba, which is partitionStart + 300.
    EXPECT_EQ(extents[0], 6144u);
    EXPECT_EQ(extents[1], 300u);
    EXPECT_EQ(extents[3], 320u);
    // FindFile falls back to it, and detection calls the disc DVD-VR.
    EXPECT_EQ(drive.FindFile("Q:/DVD_RTAV/VR_MOVIE.VRO", &lba, &length), 1);
    EXPECT_EQ(lba, disc.movieLba);
    EXPECT_EQ(drive.GetDiscKind("Q:", 0), kDiscDvdVr);

    InsertMedium(kScratch1, MakeVrDisc(true).description);
    OpticalDrive other;
    ASSERT_EQ(other.SelectDrive('Q'), 'Q');
    EXPECT_EQ(other.FindVrFile("Q:/DVD_RTAV/VR_MANGR.IFO", &lba, &length, nullptr, nullptr),
              0);  // entry unused
    EXPECT_EQ(other.FindVrFile("Q:/DVD_RTAV/VR_MOVIE.VRO", &lba, &length, nullptr, nullptr), 1);
}

TEST(Recordings, TemporaryVideoManagerMark) {
    const std::string mark = "\"DVDV-TMPVMGI\"";
    // Kind is 32 where the mark is found and 252 where it is not. On two tracks the next writable
    // address 12288 settles it without a read. Four tracks need a look 16 sectors before the end
    // of the second track (200 - 16 = 184) and at the start of the third. The DVD+R has a mark at
    // 704, but is not searched.
    const struct {
        const char* what;
        std::string description;
        int kind;
        bool reads;
    } cases[] = {
        {"DVD-R, two tracks, second writable at 12288",
         "medium dvd-r\ntrack 1 data start 0 size 1000\ntrack 2 data start 1000 size 20000 nwa 12288\n", 32,
         false},
        {"DVD-R, two tracks, other address",
         "medium dvd-r\ntrack 1 data start 0 size 1000\ntrack 2 data start 1000 size 20000 nwa 12000\n", 252,
         false},
        {"DVD-RW, mark at 704", "medium dvd-rw\ncapacity 5000\nmark 704 text " + mark + "\n", 32, true},
        {"DVD-RW, mark at 768", "medium dvd-rw\ncapacity 5000\nmark 768 text " + mark + "\n", 32, true},
        {"DVD-RW, no mark", "medium dvd-rw\ncapacity 5000\n", 252, true},
        {"DVD-R, four tracks, mark at the end of the second",
         "medium dvd-r\ntrack 1 data start 0 size 100\ntrack 2 data start 100 size 100\ntrack 3 data start "
         "200 size "
         "100\ntrack 4 data start 300 size 100\nmark 184 text " +
             mark + "\n",
         32, true},
        {"DVD-R, four tracks, mark at the start of the third",
         "medium dvd-r\ntrack 1 data start 0 size 100\ntrack 2 data start 100 size 100\ntrack 3 data start "
         "200 size "
         "100\ntrack 4 data start 300 size 100\nmark 200 text " +
             mark + "\n",
         32, true},
        {"DVD+R", "medium dvd+r\ncapacity 5000\nmark 704 text " + mark + "\n", 252, false},
    };
    OpticalDrive drive;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InsertMedium(kScratch3, c.description);
        ASSERT_EQ(drive.SelectDrive('S'), 'S');
        platform::ClearEmulatedDriveCommands('S');
        EXPECT_EQ(drive.FindTempVmgi('S'), c.kind);
        EXPECT_EQ(CommandCount('S', 0x28) != 0, c.reads);
    }
    InsertMedium(kScratch3, cases[2].description);
    EXPECT_EQ(drive.GetDiscKind("S:", 0), kDiscDataCd);  // the search is off by default
    SetSetting("DVDUNFINALIZE", 1);
    EXPECT_EQ(drive.GetDiscKind("S:", 1), kDiscUnfinalizedDvdVideo);
    // The setting is stored for the whole process and would change detection in later tests. The
    // checks above use EXPECT, so a failure still reaches this line.
    SetSetting("DVDUNFINALIZE", 0);
}

TEST(Recordings, RsatBlockOfDvdPlusR) {
    // The block is expected whole blocking factors before the next writable address: 3000 - 16 =
    // 2984, or with blocking 32 two steps back, 3000 - 64 = 2936. For address 110 one step back is
    // 94, before the track's start at 100, so nothing is read even though a mark lies there. A
    // DVD+R with one track counts as found without a read.
    const struct {
        const char* what;
        std::string description;
        int found;
        bool reads;
    } cases[] = {
        {"one track", "medium dvd+r\ntrack 1 data start 0 size 1000\n", 1, false},
        {"two tracks, block one blocking factor back",
         "medium dvd+r\ntrack 1 data start 0 size 100\ntrack 2 data start 100 size 5000 nwa 3000\nmark 2984 "
         "text RSAT\n",
         1, true},
        {"two tracks, blocking 32, block two back",
         "medium dvd+r\nblocking 32\ntrack 1 data start 0 size 100\ntrack 2 data start 100 size 5000 nwa "
         "3000\nmark 2936 text RSAT\n",
         1, true},
        {"two tracks, no block",
         "medium dvd+r\ntrack 1 data start 0 size 100\ntrack 2 data start 100 size 5000 nwa 3000\n", 0, true},
        {"two tracks, the addresses fall before the track",
         "medium dvd+r\ntrack 1 data start 0 size 100\ntrack 2 data start 100 size 5000 nwa 110\nmark 94 "
         "text RSAT\n",
         0, false},
        {"DVD-R", "medium dvd-r\ntrack 1 data start 0 size 1000\n", 0, false},
    };
    OpticalDrive drive;
    std::vector<std::uint8_t> block(32768);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InsertMedium(kScratch3, c.description);
        ASSERT_EQ(drive.SelectDrive('S'), 'S');
        platform::ClearEmulatedDriveCommands('S');
        // Wipes what the case before left, which could otherwise pass for a block read in this
        // one.
        std::fill(block.begin(), block.end(), 0);
        EXPECT_EQ(drive.FindRsatBlock('S', block.data()), c.found);
        EXPECT_EQ(CommandCount('S', 0x28) != 0, c.reads);
        if (c.found && c.reads) {
            EXPECT_EQ(std::memcmp(block.data(), "RSAT", 4), 0);
        }
    }
    InsertMedium(kScratch3, cases[1].description);
    // The search for this block is tested with the value 2, where the temporary mark's test uses
    // 1.
    SetSetting("DVDUNFINALIZE", 2);
    EXPECT_EQ(drive.GetDiscKind("S:", 0), kDiscUnfinalizedDvdPlusR);
    SetSetting("DVDUNFINALIZE", 0);
}
