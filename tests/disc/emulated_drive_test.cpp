// The disc platform layer: description files, the emulated drive's MMC
// target, the device controls on "\\.\X:" handles, the CD audio track files
// of an emulated audio CD, token groups and anonymous mappings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/support/disc_fixture.h"
#include "platform/disc_description.h"
#include "platform/disc_device.h"
#include "platform/disc_emulated.h"
#include "platform/disc_file_mapping.h"
#include "platform/disc_ioctl.h"
#include "platform/disc_security.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/test_support.h"

using namespace disctest;
using platform::DiscDescription;
using platform::ScsiDirection;
using platform::ScsiResult;

namespace {

// Outcome of one command; data holds just the bytes that were transferred.
struct Command {
    ScsiResult result;
    std::vector<std::uint8_t> data;
};

// Writes the description to a file, builds a drive over it and sends it one command. Callers can
// give a short CDB, since missing trailing bytes count as zero.
Command RunCommand(const std::string& description, std::vector<std::uint8_t> cdb,
                   std::uint32_t length = 4096) {
    // The counter gives each call a file name of its own: d0.desc, d1.desc and so on.
    static int n = 0;
    const auto path = testsupport::TempDir() / ("d" + std::to_string(n++) + ".desc");
    testsupport::WriteFile(path, description);
    auto drive = platform::EmulatedDrive::ForDescription(path.string());
    Command c;
    // The 0xEE filling makes bytes the drive did not write stand out from zeros it did write.
    c.data.assign(length, 0xEE);
    cdb.resize(12, 0);
    // A length of 0 means a command without data, so the direction must be None as well.
    drive->Execute(cdb.data(), cdb.size(), length ? ScsiDirection::In : ScsiDirection::None, c.data.data(),
                   length, &c.result);
    // After this cut, data.size() is the length of the reply, and a failed command leaves no data.
    c.data.resize(c.result.transferred);
    return c;
}

// Packs fixed-format sense into one number: key from byte 2, ASC from byte 12, ASCQ from byte 13.
// Not ready with no medium, 02/3A/00, becomes 0x023A00. Any status other than 2, CHECK CONDITION,
// gives 0.
std::uint32_t SenseOf(const ScsiResult& r) {
    return r.status == 2 ? (std::uint32_t{r.sense[2]} << 16 | std::uint32_t{r.sense[12]} << 8 | r.sense[13])
                         : 0;
}

// Opens "\\.\X:" for the letter. Read and write access is the default because pass-through
// commands are refused on a read-only handle.
HANDLE OpenDevice(char letter, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    const char name[] = {'\\', '\\', '.', '\\', letter, ':', 0};
    return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The top byte is widened before the shift, so that a value of 0x80 or more does not run into the
// sign bit of an int.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

TEST(DiscDescription, ParsesAndFillsDefaults) {
    DiscDescription d;
    std::string error;
    ASSERT_TRUE(platform::ParseDiscDescription(
        "# a CD-R with two sessions\n"
        "medium cd-r   # current profile\n"
        "disc-type 0x20\nserial 0x1234\n"
        "track 1 data start 0 size 1000\n"
        "track 2 data start 12000 size 500 session 2 nwa 12500 free 300 fixed 32\n"
        "mark 16 offset 1 text \"CD001\"\n"
        "mark 17 hex 00ff10\n",
        "/base", &d, &error))
        << error;
    EXPECT_EQ(d.mediumProfile, platform::kProfileCdR);
    EXPECT_EQ(d.driveProfiles.size(), 10u);  // a DVD writer by default
    EXPECT_EQ(d.discType, 0x20);
    EXPECT_EQ(d.serial, 0x1234u);
    ASSERT_EQ(d.tracks.size(), 2u);
    EXPECT_TRUE(d.tracks[1].nwaValid);
    // One word, "fixed 32", sets both packet flags and the packet size.
    EXPECT_TRUE(d.tracks[1].packet && d.tracks[1].fixedPacket);
    EXPECT_EQ(d.tracks[1].packetSize, 32u);
    // The count runs to the end of the last track, 12000 + 500, so the gap between the tracks is
    // included.
    EXPECT_EQ(d.Sectors(), 12500u);
    ASSERT_EQ(d.marks.size(), 2u);
    EXPECT_EQ(d.marks[0].offset, 1u);
    EXPECT_EQ(d.marks[1].bytes, (std::vector<std::uint8_t>{0x00, 0xFF, 0x10}));
    // A medium without tracks holds one data track over all of it.
    ASSERT_TRUE(platform::ParseDiscDescription("medium bd-rom\ncapacity 5000\n", "", &d, &error));
    // d still held two tracks from the first text, so a count of one also shows that parsing
    // starts afresh.
    ASSERT_EQ(d.tracks.size(), 1u);
    EXPECT_EQ(d.tracks[0].size, 5000u);
    // Without a drive line the drive still gets the family of its medium; the DVD writer seen
    // above would not read a BD.
    EXPECT_TRUE(d.DriveHasFamily(platform::MediumFamily::Bd));
}

TEST(DiscDescription, RejectsBrokenText) {
    // Errors found while reading a line name that line, and errors about the description as a
    // whole do not. The limits are just crossed: 4294967000 + 1000 goes beyond 32 bits, and offset
    // 2040 plus 9 characters ends at 2049 in a sector of 2048.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"medium cd-rom\nfrobnicate 1\n", "line 2: unknown keyword 'frobnicate'"},
        {"capacity -5\n", "line 1: bad number for 'capacity'"},
        {"capacity 99999999999\n", "line 1: bad number for 'capacity'"},
        {"track 1 audio start 0 size 10\ntrack 1 data start 10 size 10\n", "line 2: track 1 given twice"},
        {"track 1 video\n", "line 1: track kind must be 'audio' or 'data'"},
        {"track 1 data start 4294967000 size 1000\n", "line 1: track ends beyond the address range"},
        {"mark 5 offset 2040 text 123456789\n", "line 1: mark runs past the end of its sector"},
        {"mark 5 hex 0g\n", "line 1: bad mark contents"},
        {"folder \"/no/end\n", "line 1: unterminated quoted text"},
        {"medium cd-rom\nimage /nonexistent/disc.img\n", "image not found: /nonexistent/disc.img"},
        {"drive cd-rom\nmedium dvd-rom\n", "the drive does not list the medium's profile"},
        {"medium 0x77\n", "medium profile is not an optical medium"},
        {"ready maybe\n", "line 1: 'ready' takes yes or no"},
    };
    for (const auto& c : cases) {
        DiscDescription d;
        std::string error;
        EXPECT_FALSE(platform::ParseDiscDescription(c.text, "", &d, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// Description files that cannot be used (tests/data/disc/bad-entries and
// what the test makes): each load fails with its reason and no exception,
// and the drive over it is a drive with no medium.
TEST(DiscDescription, UnusableFilesMakeADriveWithNoMedium) {
    const auto bad = DiscData() / "bad-entries";
    const auto dir = testsupport::TempDir();
    const auto unreadable = dir / "unreadable.desc";
    // The copy is a description that loads elsewhere, so its file mode is the only reason left for
    // it to fail.
    std::filesystem::copy_file(DiscData() / "results" / "audio_cd.desc", unreadable);
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {bad.string(), "a folder, not a file"},
        {(dir / "missing.desc").string(), "No such file or directory"},
        {(bad / "garbage.desc").string(), "not a text file"},
        {(bad / "image-is-folder.desc").string(), "image " + bad.string() + "/.: a folder, not a file"},
        {(bad / "absurd-numbers.desc").string(), "line 4: track ends beyond the address range"},
        {unreadable.string(), "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Root can read a file of mode 000, so this case would load and the expected error would
        // not come.
        if (c.path == unreadable.string() && ::geteuid() == 0) {
            std::printf(
                "skipped the unreadable description: root reads a file of mode 000 (the public "
                "test runs it without root's file-permission overrides)\n");
            continue;
        }
        DiscDescription d;
        std::string error;
        EXPECT_FALSE(platform::LoadDiscDescription(c.path, &d, &error));
        EXPECT_EQ(error, c.reason);
        // ForDescription hands out a drive even for an unusable file. The reason is kept in
        // LoadError, while commands just see an empty drive.
        auto drive = platform::EmulatedDrive::ForDescription(c.path);
        std::uint32_t changes = 0;
        EXPECT_FALSE(drive->Ready(&changes));
        EXPECT_EQ(drive->LoadError(), c.reason);
        ScsiResult r;
        // Six zero bytes are the TEST UNIT READY command.
        const std::uint8_t testUnitReady[6] = {};
        drive->Execute(testUnitReady, sizeof testUnitReady, ScsiDirection::None, nullptr, 0, &r);
        EXPECT_EQ(SenseOf(r), 0x023A00u) << "not ready, medium not present";
    }
}

TEST(DiscDescription, PackedImagesAreChecked) {
    const auto dir = testsupport::TempDir();
    // Builds a packed image and returns a description that uses it. The header has 16 bytes of
    // signature, the sector count at 16, the run count at 20 and from 24 on one (first LBA,
    // length) pair of 8 bytes per run. Stored sectors follow from byte 2048.
    auto packed = [&](std::uint32_t sectors, std::vector<std::pair<std::uint32_t, std::uint32_t>> runs,
                      std::size_t dataSectors) {
        // The larger size wins, so a run table longer than the first 2048 bytes still fits: 300
        // runs need 24 + 2400 = 2424 bytes.
        std::vector<std::uint8_t> f(std::max<std::size_t>(2048 * (1 + dataSectors), 24 + 8 * runs.size()), 0);
        std::memcpy(f.data(), "VTLQRO-SPARSE-01", 16);
        auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); };
        put(16, sectors);
        put(20, static_cast<std::uint32_t>(runs.size()));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            put(24 + 8 * i, runs[i].first);
            put(28 + 8 * i, runs[i].second);
        }
        for (std::size_t s = 0; s < dataSectors; ++s) f[2048 * (1 + s)] = static_cast<std::uint8_t>(s + 1);
        // Calls with the same sector and run counts share a file name. That works because each
        // image is parsed before the next one is written.
        const auto p = dir / ("p" + std::to_string(sectors) + "_" + std::to_string(runs.size()) + ".img");
        testsupport::WriteFile(p, f);
        return "medium dvd-rom\nimage " + p.string() + "\n";
    };
    DiscDescription d;
    std::string error;
    ASSERT_TRUE(platform::ParseDiscDescription(packed(100, {{10, 2}, {50, 1}}, 3), "", &d, &error)) << error;
    EXPECT_EQ(d.imageSectors, 100u);
    // Stored sectors lie in run order without gaps: LBA 10 and 11 at 2048 and 4096, then LBA 50 at
    // 3 * 2048 = 6144. An LBA outside the runs, or past the image, gives -1.
    EXPECT_EQ(platform::ImageOffset(d, 10), 2048);
    EXPECT_EQ(platform::ImageOffset(d, 11), 4096);
    EXPECT_EQ(platform::ImageOffset(d, 50), 6144);
    EXPECT_EQ(platform::ImageOffset(d, 12), -1);
    EXPECT_EQ(platform::ImageOffset(d, 100), -1);
    // The run from 10 covers 10 and 11, so a second run starting at 11 overlaps it.
    EXPECT_FALSE(platform::ParseDiscDescription(packed(100, {{10, 2}, {11, 1}}, 3), "", &d, &error));
    EXPECT_EQ(error, "packed image runs overlap or leave the image");
    // A run of 2 from LBA 99 would end at 101 in an image of 100 sectors.
    EXPECT_FALSE(platform::ParseDiscDescription(packed(100, {{99, 2}}, 2), "", &d, &error));
    // The run claims 5 sectors but only 2 are stored.
    EXPECT_FALSE(platform::ParseDiscDescription(packed(100, {{1, 5}}, 2), "", &d, &error));
    EXPECT_EQ(error, "packed image is shorter than its runs");
    // The table of 300 runs would reach past byte 2048, where the data starts. These runs also
    // overlap, so only the failure is checked and not its reason.
    EXPECT_FALSE(platform::ParseDiscDescription(
        packed(100, std::vector<std::pair<std::uint32_t, std::uint32_t>>(300, {1, 1}), 0), "", &d, &error));
}

TEST(EmulatedDrive, AnswersWithRealisticErrors) {
    // LBA 0 to 99 is data and 100 to 199 is audio, so the reads at 99, 100 and 199 sit on the
    // edges of the tracks and the disc.
    const std::string cd = "medium cd-rom\ntrack 1 data start 0 size 100\ntrack 2 audio start 100 size 100\n";
    // READ(10), 0x28, has its LBA in bytes 2 to 5 and its count in bytes 7 and 8. For READ CD,
    // 0xBE, byte 1 is 0x04 to ask for CD-DA and 0 to take any type, which is why LBA 16 fails one
    // way and passes the other. The RPC state belongs to the drive, so it is answered without a
    // medium but not by a CD-only drive.
    const struct {
        const char* what;
        std::string description;
        std::vector<std::uint8_t> cdb;
        std::uint32_t sense;  // key, ASC, ASCQ; 0 for GOOD
    } cases[] = {
        {"ready", cd, {0x00}, 0},
        {"not ready", "medium dvd-rom\nready no\n", {0x00}, 0x023A00},
        {"no medium", "medium none\n", {0x28, 0, 0, 0, 0, 0, 0, 0, 1}, 0x023A00},
        {"read in range", cd, {0x28, 0, 0, 0, 0, 99, 0, 0, 1}, 0},
        {"read of an audio sector", cd, {0x28, 0, 0, 0, 0, 100, 0, 0, 1}, 0x056400},
        {"read past capacity", cd, {0x28, 0, 0, 0, 0, 199, 0, 0, 2}, 0x052100},
        {"CD-DA read of a data sector", cd, {0xBE, 0x04, 0, 0, 0, 16, 0, 0, 1, 0x10}, 0x056400},
        {"CD-DA read of an audio sector", cd, {0xBE, 0x04, 0, 0, 0, 150, 0, 0, 1, 0x10}, 0},
        {"any-type read of a data sector", cd, {0xBE, 0x00, 0, 0, 0, 16, 0, 0, 1, 0xF8}, 0},
        {"CD-DA read in the first track's pregap",
         "medium cd-rom\ntrack 1 audio start 200 size 100\n",
         {0xBE, 0x04, 0, 0, 0, 16, 0, 0, 1, 0x10},
         0},
        {"READ CD on a DVD",
         "medium dvd-rom\ncapacity 100\n",
         {0xBE, 0, 0, 0, 0, 16, 0, 0, 1, 0x10},
         0x053002},
        {"full TOC of a DVD", "medium dvd-rom\ncapacity 100\n", {0x43, 0, 2, 0, 0, 0, 0, 3, 0x24}, 0x052400},
        {"DVD structure of a CD", cd, {0xAD, 0, 0, 0, 0, 0, 0, 0, 8, 4}, 0x053002},
        {"BD structure of a DVD",
         "medium dvd-rom\ncapacity 100\n",
         {0xAD, 1, 0, 0, 0, 0, 0, 0, 8, 4},
         0x053002},
        {"unknown track", cd, {0x52, 1, 0, 0, 0, 9, 0, 0, 48}, 0x052400},
        {"RPC state of a CD drive",
         "drive cd-rom\nmedium cd-rom\ncapacity 10\n",
         {0xA4, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8},
         0x052000},
        {"RPC state without a medium", "medium none\n", {0xA4, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8}, 0},
        {"an unknown command", cd, {0xFF}, 0x052000},
        {"a broken description", "medium cd-rom\nbogus\n", {0x00}, 0x023A00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Command r = RunCommand(c.description, c.cdb);
        EXPECT_EQ(SenseOf(r.result), c.sense);
        // A command that ends with sense data must not hand over any bytes.
        if (c.sense) {
            EXPECT_EQ(r.result.transferred, 0u);
        }
    }
}

TEST(EmulatedDrive, RepliesOfTheQueries) {
    const std::string bd = "drive cd-rom dvd-rom bd-rom\nmedium bd-rom\ncapacity 2000\n";
    // GET CONFIGURATION of one feature: the BD Read feature, current.
    Command r = RunCommand(bd, {0x46, 2, 0x00, 0x40, 0, 0, 0, 0x04, 0});
    // The reply is an 8-byte header, whose last two bytes are the current profile, and then the
    // feature: its code in bytes 8 and 9, its current flag in bit 0 of byte 10.
    ASSERT_GE(r.data.size(), 12u);
    EXPECT_EQ(r.data[7], 0x40);  // current profile
    EXPECT_EQ(r.data[8] << 8 | r.data[9], 0x40);
    EXPECT_EQ(r.data[10] & 1, 1);
    // The profile list, with the current one flagged.
    r = RunCommand(bd, {0x46, 2, 0, 0, 0, 0, 0, 0x08, 0});
    // Byte 11 is the length of the profile list: three profiles of 4 bytes. The list starts at
    // byte 12, so the third entry, BD-ROM, has its low byte at 12 + 9 and its current flag at 12 +
    // 10.
    ASSERT_EQ(r.data[11], 12);
    EXPECT_EQ(r.data[12 + 9], 0x40);
    EXPECT_EQ(r.data[12 + 10] & 1, 1);
    // An empty drive has no current profile.
    r = RunCommand("medium none\n", {0x46, 2, 0, 0, 0, 0, 0, 0x08, 0});
    EXPECT_EQ(r.data[6] << 8 | r.data[7], 0);
    // DVD and BD structures: 2048 and 4096 bytes behind their headers.
    r = RunCommand("medium dvd-r\ncapacity 100\n", {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04}, 0x804);
    // The length field does not count its own two bytes: 2048 + 4 - 2 = 0x0802.
    EXPECT_EQ(r.data[0] << 8 | r.data[1], 0x0802);
    EXPECT_EQ(r.data[4] >> 4, 2);  // book type DVD-R
    r = RunCommand(bd, {0xAD, 1, 0, 0, 0, 0, 0, 0, 0x08, 0x04}, 0x804);
    // 0x10 is the high byte of 4096 + 2 = 0x1002. The field gives the full length although the
    // reply is cut to the 0x804 bytes asked for.
    EXPECT_EQ(r.data[0], 0x10);
    EXPECT_EQ(r.data.size(), 0x804u);
    // MODE SENSE page 2A of a DVD writer: DVD-ROM, DVD-R and DVD-RAM read bits.
    r = RunCommand("medium cd-rom\ncapacity 10\n", {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0x40}, 64);
    // The mode page starts behind the 8-byte header, as 0x08 in the CDB asks for no block
    // descriptors. Byte 2 of the page, with the read bits, is therefore byte 10.
    EXPECT_EQ(r.data[8], 0x2A);
    EXPECT_EQ(r.data[10] & 0x38, 0x38);
    // The full TOC of a two-session CD: A0 first, with the disc type.
    r = RunCommand(
        "medium cd-r\ndisc-type 0x20\ntrack 1 data start 0 size 1000\ntrack 2 data start 12000 size 500 "
        "session 2\n",
        {0x43, 0, 2, 0, 0, 0, 0, 3, 0x24}, 804);
    EXPECT_EQ(r.data[3], 2);  // last session
    EXPECT_EQ(r.data[7], 0xA0);
    EXPECT_EQ(r.data[13], 0x20);
    // A 4-byte header, then for each of the two sessions the entries A0, A1, A2 and one track, 11
    // bytes each: 92 bytes in all.
    EXPECT_EQ(r.data.size(), 4u + 2 * 4 * 11);
    // Track information: start, next writable address and packet bits.
    r = RunCommand(
        "medium dvd+r\ntrack 1 data start 0 size 500\ntrack 2 data start 600 size 900 nwa 700 fixed 16\n",
        {0x52, 1, 0, 0, 0, 2, 0, 0, 48}, 48);
    // Mask 0x30 covers the packet and fixed-packet bits, and bit 0 of byte 7 marks the next
    // writable address as valid. The track start ends at byte 11 and the writable address at byte
    // 15.
    EXPECT_EQ(r.data[6] & 0x30, 0x30);
    EXPECT_EQ(r.data[7] & 1, 1);
    EXPECT_EQ(r.data[11], 600 & 0xFF);
    EXPECT_EQ(r.data[14] << 8 | r.data[15], 700);
    // Disc information of that open disc.
    r = RunCommand("medium dvd+r\ntrack 1 data start 0 size 500\ntrack 2 data start 600 size 900 nwa 700\n",
                   {0x51, 0, 0, 0, 0, 0, 0, 0, 34}, 34);
    // The low two bits of byte 2 are the disc status. Byte 3 is the first track on the disc and
    // byte 6 the last track of the last session.
    EXPECT_EQ(r.data[2] & 3, 1);  // incomplete
    EXPECT_EQ(r.data[3], 1);
    EXPECT_EQ(r.data[6], 2);
    // Allocation lengths cut replies.
    r = RunCommand("medium dvd-rom\ncapacity 100\n", {0x25}, 4);
    // The full reply has 8 bytes; the first 4 hold the last LBA, 100 - 1 = 99.
    EXPECT_EQ(r.data.size(), 4u);
    EXPECT_EQ(r.data[3], 99);
}

TEST(EmulatedDrive, DeviceControls) {
    platform::InstallDiscDeviceOpener();  // what the first OpticalDrive does
    HANDLE h = OpenDevice('L');
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD returned = 0, count = 0;
    // Cleared first, so that the error read below can only come from the failing call.
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_CDROM_CHECK_VERIFY, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    // Pass-through: a not-ready drive answers CHECK CONDITION with its sense.
    alignas(8) std::uint8_t area[160] = {};
    // The request, its sense data and its transfer data share one area: the structure at 0, 18
    // sense bytes at 44 and data from 96. The CDB stays zero, which is TEST UNIT READY.
    SCSI_PASS_THROUGH spt = {};
    spt.Length = sizeof spt;
    spt.CdbLength = 6;
    spt.SenseInfoLength = 18;
    spt.DataIn = SCSI_IOCTL_DATA_IN;
    spt.DataBufferOffset = 96;
    spt.SenseInfoOffset = 44;
    std::memcpy(area, &spt, sizeof spt);
    // The control itself succeeds even though the command failed, so the caller has to look at
    // ScsiStatus and the sense bytes.
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH, area, 96, area, 96, &returned, nullptr));
    std::memcpy(&spt, area, sizeof spt);
    EXPECT_EQ(spt.ScsiStatus, 2);
    EXPECT_EQ(area[44 + 2], 0x02);
    EXPECT_EQ(area[44 + 12], 0x3A);
    // Data that would not fit the output is refused before anything is sent.
    spt.DataTransferLength = 100;
    std::memcpy(area, &spt, sizeof spt);
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH, area, 96, area, 160, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The length goes back to 0, so that the CDB length is the only thing wrong: 17 is one more
    // than the 16 bytes a CDB can have.
    spt.DataTransferLength = 0;
    spt.CdbLength = 17;
    std::memcpy(area, &spt, sizeof spt);
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH, area, 96, area, 160, &returned, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, 0x12345678, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    CloseHandle(h);

    // A read-only handle may not send commands.
    h = OpenDevice('D', GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // With a valid CDB length again, the handle's access is what makes the call fail.
    spt.CdbLength = 6;
    std::memcpy(area, &spt, sizeof spt);
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH, area, 96, area, 96, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Checks and queries still work on the read-only handle; only the pass-through command is
    // refused.
    EXPECT_TRUE(
        DeviceIoControl(h, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, &count, sizeof count, &returned, nullptr));
    EXPECT_EQ(returned, 4u);
    SCSI_ADDRESS address = {};
    EXPECT_TRUE(
        DeviceIoControl(h, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address, &returned, nullptr));
    EXPECT_EQ(address.Length, 8u);
    EXPECT_NE(address.PortNumber, 0);
    DVD_READ_STRUCTURE request = {};
    std::uint8_t reply[64] = {};
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_DVD_READ_STRUCTURE, &request, sizeof request, reply, sizeof reply,
                                &returned, nullptr));
    // The same length field as in the READ DVD STRUCTURE reply, though only 64 bytes are taken
    // here.
    EXPECT_EQ(reply[0] << 8 | reply[1], 0x0802);
    RAW_READ_INFO raw = {};
    raw.SectorCount = 1;
    std::vector<std::uint8_t> sector(2352);
    // One raw sector needs 2352 bytes, and the call offers 100.
    EXPECT_FALSE(
        DeviceIoControl(h, IOCTL_CDROM_RAW_READ, &raw, sizeof raw, sector.data(), 100, &returned, nullptr));
    CloseHandle(h);

    // Letters that are not optical drives have no device.
    EXPECT_EQ(OpenDevice('B'), INVALID_HANDLE_VALUE);
    // P: is the folder drive, which joins as a fixed disk, so it has files but no optical device.
    EXPECT_EQ(OpenDevice('P'), INVALID_HANDLE_VALUE);
}

TEST(EmulatedDrive, AudioCdShowsItsTrackFiles) {
    HANDLE h =
        CreateFileA("E:\\Track02.cda", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint8_t rec[64] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, rec, sizeof rec, &got, nullptr));
    CloseHandle(h);
    // A track file is a RIFF file of 44 bytes, made from the track list and not stored on the
    // disc.
    ASSERT_EQ(got, 44u);
    EXPECT_EQ(std::memcmp(rec, "RIFF", 4), 0);
    // Two fields in a row: the form type "CDDA" at byte 8 and the chunk name "fmt " at byte 12.
    EXPECT_EQ(std::memcmp(rec + 8, "CDDAfmt ", 8), 0);
    EXPECT_EQ(rec[22], 2);                   // track number
    EXPECT_EQ(Le32(rec + 24), 0x2A05BC03u);  // the serial number the description gives
    // Lower case and a forward slash find the same file.
    EXPECT_NE(GetFileAttributesA("e:/track01.cda"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA("E:\\Track03.cda"), INVALID_FILE_ATTRIBUTES);
    // The disc has three tracks, so the lead-out must not show up as a fourth file.
    EXPECT_EQ(GetFileAttributesA("E:\\Track04.cda"), INVALID_FILE_ATTRIBUTES);
    // A drive that is not ready shows no files; a data CD shows its folder.
    EXPECT_EQ(GetFileAttributesA("L:\\VIDEO_TS"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA("F:\\movie\\clip.txt"), INVALID_FILE_ATTRIBUTES);
    // Exchanging the medium exchanges the files.
    InsertMedium(kScratch4,
                 "medium cd-rom\ntrack 1 audio start 0 size 1000\ntrack 2 audio start 1000 size 500\n");
    EXPECT_NE(GetFileAttributesA("Z:\\Track02.cda"), INVALID_FILE_ATTRIBUTES);
    InsertMedium(kScratch4, "medium cd-rom\ntrack 1 audio start 0 size 1000\n");
    EXPECT_EQ(GetFileAttributesA("Z:\\Track02.cda"), INVALID_FILE_ATTRIBUTES);
    InsertMedium(kScratch4, "medium dvd-rom\nready no\n");
    EXPECT_EQ(GetFileAttributesA("Z:\\Track01.cda"), INVALID_FILE_ATTRIBUTES);
}

TEST(PlatformServices, AdministratorsGroup) {
    // Looks for the Administrators SID among the groups of the process token. Each call opens a
    // new token, so it sees the override set just before it.
    auto isAdmin = [] {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        // The bytes are read as TOKEN_GROUPS, which holds pointers, so the buffer needs their
        // alignment.
        alignas(8) BYTE buffer[1024];
        DWORD length = 0;
        EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &length));
        PSID admins = nullptr;
        // Two sub-authorities under the NT authority give S-1-5-32-544, the built-in
        // Administrators group.
        EXPECT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                             DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
        bool found = false;
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
        for (DWORD i = 0; i < groups->GroupCount; ++i)
            found = found || EqualSid(groups->Groups[i].Sid, admins);
        FreeSid(admins);
        // Too small a buffer asks for the size.
        DWORD need = 0;
        EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buffer, 8, &need));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // The failing call must report the very size that the successful call used.
        EXPECT_EQ(need, length);
        CloseHandle(token);
        return found;
    };
    platform::SetAdministratorOverrideForTesting(1);
    EXPECT_TRUE(isAdmin());
    platform::SetAdministratorOverrideForTesting(0);
    EXPECT_FALSE(isAdmin());
    // -1 removes the override and the real user decides. Only root has a known answer, so nothing
    // is checked for other users.
    platform::SetAdministratorOverrideForTesting(-1);
    if (::geteuid() == 0) {
        EXPECT_TRUE(isAdmin());
    }
}

TEST(PlatformServices, AnonymousMappings) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 200000, nullptr);
    ASSERT_NE(m, nullptr);
    // The view starts at 65536, an exact multiple of the granularity, and covers 1000 bytes.
    auto* w = static_cast<std::uint8_t*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 65536, 1000));
    ASSERT_NE(w, nullptr);
    std::memset(w, 0x5A, 1000);
    // A length of 0 maps everything from the offset to the end of the mapping.
    auto* r = static_cast<const std::uint8_t*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(r, nullptr);
    // Both views show the same memory: 65536 + 999 is the last byte written through w, and the
    // next one is still zero.
    EXPECT_EQ(r[65536 + 999], 0x5A);
    EXPECT_EQ(r[65536 + 1000], 0);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 1000, 10), nullptr);       // not on the granularity
    // 196608 is 3 * 65536 and so a valid offset, but 10000 bytes from there end at 206608, beyond
    // the 200000 of the mapping.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 196608, 10000), nullptr);  // past the end
    CloseHandle(m);
    EXPECT_EQ(r[65536], 0x5A);  // views outlive the handle
    EXPECT_TRUE(UnmapViewOfFile(w));
    EXPECT_TRUE(UnmapViewOfFile(r));
    // A view can be released once; the second call finds nothing at that address.
    EXPECT_FALSE(UnmapViewOfFile(r));
    // Very large sizes are refused with a null handle: 256 MiB here, and 4 GiB below, where the
    // high half of the size is 1.
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x10000000u, nullptr),
              nullptr);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 1, 0, nullptr), nullptr);
    HANDLE ro = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
    ASSERT_NE(ro, nullptr);
    // A mapping made read-only gives no writable view.
    EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    CloseHandle(ro);
}
