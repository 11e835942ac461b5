// ISO 9660 and Joliet lookups over the genisoimage images; expected sectors
// and lengths come from the isoinfo listings made with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "disc/optical_drive.h"
#include "disc/support/disc_fixture.h"
#include "disc/support/disc_media.h"

using namespace disctest;

namespace {

// Expected in both outputs when the path names a folder, which is reported by this value instead
// of a sector and a length.
constexpr DWORD kFolder = 0xFFFFFFFFu;

struct Found {
    int result;
    DWORD lba, length;
};

// Seeds both outputs with 1, so a lookup that returns 1 for a folder without writing them cannot
// pass for kFolder.
Found Find(OpticalDrive& d, const char* path) {
    Found f{0, 1, 1};
    f.result = d.FindFile(path, &f.lba, &f.length);
    return f;
}

}  // namespace

// The path goes to the reader, the other three fields to the listing. Listing names end in the
// version suffix ";1", which the paths leave out, and the paths mix letter case and both kinds of
// slash, so the lookup has to bridge all of these differences.
TEST(IsoReader, FilesAtTheSectorsIsoinfoLists) {
    const struct {
        const char* path;
        const char* listing;
        const char* dir;
        const char* name;
    } cases[] = {
        {"D:/VIDEO_TS/VIDEO_TS.IFO", "dvdvideo.isoinfo.txt", "/VIDEO_TS/", "VIDEO_TS.IFO;1"},
        {"d:\\video_ts\\vts_01_0.ifo", "dvdvideo.isoinfo.txt", "/VIDEO_TS/", "VTS_01_0.IFO;1"},
        {"D:/Video_Ts/Vts_01_1.Vob", "dvdvideo.isoinfo.txt", "/VIDEO_TS/", "VTS_01_1.VOB;1"},
        {"D:/EXTRAS/NOTE.TXT", "dvdvideo.isoinfo.txt", "/EXTRAS/", "NOTE.TXT;1"},
        {"G:/VIDEO_TS/VIDEO_TS.IFO", "dvdvideo_udf.isoinfo.txt", "/VIDEO_TS/", "VIDEO_TS.IFO;1"},
        {"F:/MOVIE/CLIP.TXT", "mixed.isoinfo.txt", "/MOVIE/", "CLIP.TXT;1"},
    };
    OpticalDrive drive;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DWORD lba = 0, size = 0;
        // Stops the test if the listing has no such entry, since lba and size would stay 0 and the
        // comparisons below would mean nothing.
        ASSERT_TRUE(IsoinfoEntry(c.listing, c.dir, c.name, &lba, &size));
        const Found f = Find(drive, c.path);
        EXPECT_EQ(f.result, 1);
        EXPECT_EQ(f.lba, lba);
        EXPECT_EQ(f.length, size);
    }
}

TEST(IsoReader, FoldersAndNamesThatAreNotThere) {
    OpticalDrive drive;
    const struct {
        const char* path;
        int result;
        bool folder;
    } cases[] = {
        {"D:/video_ts", 1, true},   // found in the root's directory
        {"D:/video_ts/", 1, true},  // found in the path table
        {"D:\\EXTRAS\\", 1, true},
        {"D:", 0, false},
        {"D:/", 0, false},
        {"D:/EXTR", 0, false},  // EXTRAS is two longer, but not by a version suffix
        {"D:/VIDEO_TS/VIDEO_TS.IF", 0, false},
        {"D:/VIDEO_TS/VIDEO_TS.IFO/", 0, false},  // a file is no folder in the path table
        {"D:/NOPE/VIDEO_TS.IFO", 0, false},
        {"D:/VIDEO_TS/NOPE.IFO", 0, false},
        {"B:/VIDEO_TS", 0, false},     // not a drive
        {"E:/TRACK01.CDA", 0, false},  // an audio CD has no sector 16 to read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Found f = Find(drive, c.path);
        EXPECT_EQ(f.result, c.result);
        // A folder must set both outputs. After a result of 0 they are not compared, so nothing
        // here fixes what a failed lookup leaves in them.
        if (c.folder) {
            EXPECT_EQ(f.lba, kFolder);
            EXPECT_EQ(f.length, kFolder);
        }
    }
}

// The last argument of FindIsoFile picks the volume descriptor by its type: 1 is the primary one,
// 2 the supplementary one that holds the Joliet names. FindFile takes no such argument and has to
// reach names of either kind by itself.
TEST(IsoReader, JolietNames) {
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('F'), 'F');
    DWORD lba = 0, size = 0, at = 0, length = 0;
    // "Movie" on the disc matches "MOVIE", compared by the low bytes.
    ASSERT_TRUE(IsoinfoEntry("mixed.joliet.txt", "/Movie/", "Clip.txt", &lba, &size));
    EXPECT_EQ(drive.FindIsoFile("F:/MOVIE/CLIP.TXT", &at, &length, 2), 1);
    EXPECT_EQ(at, lba);
    EXPECT_EQ(length, size);
    // Names the primary descriptor cut short are found through Joliet.
    EXPECT_EQ(drive.FindIsoFile("F:/longname_file.txt", &at, &length, 1), 0);
    // The expected entry is read anew for each file, because at and length may still hold the
    // sector and size found for Clip.txt.
    ASSERT_TRUE(IsoinfoEntry("mixed.joliet.txt", "/", "longname_file.txt", &lba, &size));
    EXPECT_EQ(drive.FindFile("F:/LONGNAME_FILE.TXT", &at, &length), 1);
    EXPECT_EQ(at, lba);
    EXPECT_EQ(length, size);
    ASSERT_TRUE(IsoinfoEntry("mixed.joliet.txt", "/Movie/Notes/", "Read Me.txt", &lba, &size));
    EXPECT_EQ(drive.FindFile("F:/movie/notes/read me.txt", &at, &length), 1);
    EXPECT_EQ(at, lba);
    EXPECT_EQ(length, size);
}

// Volume descriptors start at sector 16 and are read in order up to the terminator. The exchange
// turns primary, supplementary, terminator into primary, terminator, supplementary, so a search
// that honours the terminator stops at sector 17 and never sees the Joliet tree in 18.
TEST(IsoReader, TerminatorBeforeTheJolietDescriptorEndsThatSearch) {
    Bytes image = CommittedImage("mixed.img");
    // The first byte of a descriptor is its type. If the image were remade with another layout,
    // the exchange below would move the wrong sectors and the test would prove nothing.
    ASSERT_EQ(image[17 * 2048], 2);
    // Exchange the supplementary descriptor (17) and the terminator (18).
    std::swap_ranges(image.begin() + 17 * 2048, image.begin() + 18 * 2048, image.begin() + 18 * 2048);
    InsertMedium(kScratch2, MediumWithImage("cd-rom", image, "no-joliet.img"));
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('R'), 'R');
    DWORD at = 0, length = 0;
    EXPECT_EQ(drive.FindIsoFile("R:/Movie/Clip.txt", &at, &length, 2), 0);
    EXPECT_EQ(drive.FindFile("R:/Movie/Clip.txt", &at, &length), 1);  // the primary descriptor serves
    // The primary tree has only the shortened form of this name, so the full one cannot be found
    // without Joliet.
    EXPECT_EQ(drive.FindFile("R:/longname_file.txt", &at, &length), 0);
}

TEST(IsoReader, CraftedImagesFailCleanly) {
    // The ISO/UDF image has no Joliet tree that could answer instead.
    const Bytes base = CommittedImage("dvdvideo_udf.img");
    DWORD rootLba = 0, videoLba = 0, size = 0;
    ASSERT_TRUE(IsoinfoEntry("dvdvideo_udf.isoinfo.txt", "/", ".", &rootLba, &size));
    ASSERT_TRUE(IsoinfoEntry("dvdvideo_udf.isoinfo.txt", "/VIDEO_TS/", ".", &videoLba, &size));
    // Bytes 140 to 143 of the primary descriptor give the sector of the little-endian path table.
    // Only the low two are read, enough for tables below sector 65536.
    const DWORD pathTable = base[16 * 2048 + 140] | base[16 * 2048 + 141] << 8;
    // Offsets follow ISO 9660. In the descriptor, 132 is the path table's size. In the table, the
    // root's record takes 8 + 1 + 1 bytes, so byte 10 is the name length of the second record. In
    // a directory, "." takes 33 + 1 bytes, so the second record starts at 34; within a record, 10
    // is the data length and 32 the name length.
    const struct {
        const char* what;
        std::function<void(Bytes*)> craft;
        const char* path;
        // Only the unchanged image overrides this. It shows that the path can be found before any
        // damage is done.
        int result = 0;
    } cases[] = {
        {"unchanged", [](Bytes*) {}, "S:/VIDEO_TS/VIDEO_TS.IFO", 1},
        {"path table of 2^31 bytes", [](Bytes* b) { PutLe32(b, 16 * 2048 + 132, 0x80000000u); },
         "S:/VIDEO_TS/VIDEO_TS.IFO"},
        {"path table of 0 bytes", [](Bytes* b) { PutLe32(b, 16 * 2048 + 132, 0); },
         "S:/VIDEO_TS/VIDEO_TS.IFO"},
        {"path table beyond the volume", [](Bytes* b) { PutLe32(b, 16 * 2048 + 140, 0x7FFFFFF0u); },
         "S:/VIDEO_TS/VIDEO_TS.IFO"},
        {"path table record longer than the table",
         [pathTable](Bytes* b) { (*b)[std::size_t{pathTable} * 2048 + 10] = 0xFF; }, "S:/VIDEO_TS/NOPE/"},
        {"directory without an end",
         [videoLba](Bytes* b) {
             // "." claims 2 GiB and every sector after it is a valid record.
             PutLe32(b, std::size_t{videoLba} * 2048 + 10, 0x7FFFF800u);
         },
         "S:/VIDEO_TS/NOPE.IFO"},
        {"directory of records that fill every sector",
         [videoLba](Bytes* b) {
             // The directory now claims 64 sectors. The first keeps its real records and the other
             // 63 are filled with 32 records of 64 bytes each, leaving no gap that could end the
             // search early.
             PutLe32(b, std::size_t{videoLba} * 2048 + 10, 64 * 2048);
             for (std::size_t s = 1; s < 64; ++s)
                 for (std::size_t r = 0; r < 2048; r += 64) {
                     std::uint8_t* rec = b->data() + (videoLba + s) * 2048 + r;
                     // Stops at the last whole sector of the image, before anything is written
                     // past its end.
                     if ((videoLba + s + 1) * 2048 > b->size()) return;
                     // 64 bytes leave room for the 33 fixed bytes and the name of 5, so these
                     // records are well formed and only their number is unusual.
                     rec[0] = 64;
                     rec[32] = 5;
                     std::memcpy(rec + 33, "ZZZZZ", 5);
                 }
         },
         "S:/VIDEO_TS/NOPE.IFO"},
        {"record shorter than its identifier",
         [rootLba](Bytes* b) { (*b)[std::size_t{rootLba} * 2048 + 34 + 32] = 200; }, "S:/VIDEO_TS"},
        {"record running past its sector",
         [rootLba](Bytes* b) {
             // Records of 255 bytes from the second on: the eighth crosses the sector's end.
             for (std::size_t at = 34; at < 2048; at += 255) {
                 std::uint8_t* rec = b->data() + std::size_t{rootLba} * 2048 + at;
                 // The eighth record starts at 34 + 7 x 255 = 1819 and would end at 2074. Clearing
                 // just the 229 bytes left keeps the next sector intact.
                 std::memset(rec, 0, std::min<std::size_t>(255, 2048 - at));
                 rec[0] = 255;
                 if (at + 33 < 2048) rec[32] = 1;
             }
         },
         "S:/EXTRAS"},
    };
    OpticalDrive drive;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so damage does not add up from one case to the next.
        Bytes image = base;
        // Makes room for the long directory built above; an image already larger than 200 sectors
        // keeps its size.
        image.resize(std::max<std::size_t>(image.size(), 200 * 2048));
        c.craft(&image);
        InsertMedium(kScratch3, MediumWithImage("dvd-rom", image, "crafted.iso"));
        ASSERT_EQ(drive.GetDiscKind("S:", 0), kDiscDataCd);  // the new medium is seen
        // Started after the medium is detected, so the limit covers the lookup alone. The 2 GiB
        // directory would mean reading 1048575 sectors if its claim were believed. The limit is
        // checked once the call returns, so an endless loop hangs the test instead of failing it.
        const auto start = std::chrono::steady_clock::now();
        DWORD at = 0, length = 0;
        EXPECT_EQ(drive.FindFile(c.path, &at, &length), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}
