// Drive and medium queries through SCSI pass-through.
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

// One object serves all tests here and is never deleted. The selected letter is part of its state,
// so a call with another letter also redirects references obtained earlier. A failed selection is
// recorded, but the test goes on.
OpticalDrive& Drive(char letter) {
    static OpticalDrive* drive = new OpticalDrive;
    EXPECT_EQ(drive->SelectDrive(letter), letter);
    return *drive;
}

}  // namespace

// The drive's mask and the medium's value use different scales: a BD-ROM medium gives 0x800, yet
// that bit is absent from 0x1208, the mask of a drive that lists bd-rom.
TEST(Queries, ProfileMasks) {
    InsertMedium(kScratch1, "drive dvd-rom bd-rom hddvd-rom\nmedium dvd-rom\ncapacity 100\n");
    DWORD mask = 0;
    EXPECT_EQ(Drive('Q').GetDriveCapabilities(&mask), 1);
    EXPECT_EQ(mask, 0x1208u);
    InsertMedium(
        kScratch1,
        "drive cd-rom cd-r cd-rw dvd-rom dvd-r dvd-ram dvd-rw-restricted dvd-rw dvd+rw dvd+r bd-rom bd-r "
        "bd-r-random bd-re hddvd-rom hddvd-r hddvd-ram\nmedium cd-rom\ncapacity 100\n");
    EXPECT_EQ(Drive('Q').GetDriveCapabilities(&mask), 1);
    // Fifteen bits for seventeen listed profiles, so a bit cannot always be traced back to a
    // single profile.
    EXPECT_EQ(mask, 0x7FFFu);

    // The value 0x1 is expected for a CD-ROM and for an HD DVD alike, so it does not prove that
    // the medium is a CD.
    const struct {
        const char* description;
        DWORD value;
    } media[] = {
        {"medium dvd-rom\ncapacity 10\n", 0x8},
        {"medium dvd-rw\ncapacity 10\n", 0x20},
        {"medium dvd+r\ncapacity 10\n", 0x100},
        {"medium bd-rom\ncapacity 10\n", 0x800},
        {"medium bd-r\ncapacity 10\n", 0x1000},
        {"medium bd-re\ncapacity 10\n", 0x2000},
        {"medium cd-r\ncapacity 10\n", 0x2},
        // Without a current profile the disc information decides.
        {"medium cd-r\nreported-profile 0\ndisc-status empty\ncapacity 10\n", 0x2},
        {"medium cd-rw\nreported-profile 0\ncapacity 10\n", 0x4},
        {"medium cd-rom\nreported-profile 0\ncapacity 10\n", 0x1},
        {"medium hddvd-rom\ncapacity 10\n", 0x1},  // HD DVD has no value of its own
    };
    for (const auto& m : media) {
        SCOPED_TRACE(m.description);
        InsertMedium(kScratch1, m.description);
        // None of the expected values, so a call that returns 1 without writing its output is
        // noticed.
        DWORD value = 0xDEAD;
        EXPECT_EQ(Drive('Q').GetMediaProfile(&value), 1);
        EXPECT_EQ(value, m.value);
    }
    EXPECT_EQ(Drive('Q').GetMediaProfile(nullptr), 0);
}

// The last recorded address comes from the drive's own report if there is one (700, though the
// size would give 999), else from the next writable address less one (500 gives 499), else from
// start + size - 1 (2000 + 10 - 1 = 2009).
TEST(Queries, TrackTables) {
    const std::string open = "medium dvd-r\n";
    const struct {
        const char* what;
        std::string description;
        int result;
        DWORD count;
        // 1 for a single session starting at track 1, 2 where track 2 opens the second session, 5
        // where the first track is 5.
        DWORD firstLastSession;
        // Entries are placed by track number less the first track. With tracks 0 to 99, the
        // unknown track 0 takes index 0 as zeros, track 1 lands at index 1, and track 99 no longer
        // fits.
        std::vector<std::pair<DWORD, DWORD>> startAndLast;  // of the first entries
    } cases[] = {
        {"last recorded from the next writable address",
         open + "track 1 data start 0 size 1000 nwa 500\n",
         1,
         1,
         1,
         {{0, 499}}},
        {"last recorded from the size",
         open + "track 1 data start 0 size 1000\ntrack 2 data start 2000 size 10\n",
         1,
         2,
         1,
         {{0, 999}, {2000, 2009}}},
        {"last recorded as reported", open + "track 1 data start 0 size 1000 lra 700\n", 1, 1, 1, {{0, 700}}},
        {"two sessions",
         open + "track 1 data start 0 size 100\ntrack 2 data start 500 size 100 session 2\n",
         1,
         2,
         2,
         {{0, 99}, {500, 599}}},
        {"last track 120: at most 99 entries",
         open + "track 1 data start 0 size 10\nlast-track 120\n",
         1,
         99,
         1,
         {{0, 9}, {0, 0}}},  // tracks the drive does not know stay zero
        {"first track after the last: no entries",
         open + "track 5 data start 0 size 10\nfirst-track 5\nlast-track 3\n",
         1,
         0,
         5,
         {}},
        {"tracks 0 to 99 in room for 99",
         open + "track 1 data start 0 size 10\nfirst-track 0\nlast-track 99\n",
         1,
         99,
         1,
         {{0, 0}, {0, 9}}},
        {"the only track unreadable",
         open + "track 5 data start 0 size 10\nfirst-track 1\nlast-track 1\n",
         0,
         0,
         1,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InsertMedium(kScratch1, c.description);
        // One entry more than the room given, to see that it stays untouched.
        std::vector<TrackEntry> entries(100);
        // A fill that is neither zero nor a likely address separates entries the call cleared from
        // those it never touched.
        std::memset(entries.data(), 0xAB, entries.size() * sizeof(TrackEntry));
        DWORD count = 0, firstLast = 0;
        EXPECT_EQ(Drive('Q').ReadTrackTable(&count, entries.data(), &firstLast, 99), c.result);
        // After a failed read the outputs are not compared, so the count and session in that row
        // have no effect.
        if (!c.result) continue;
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(firstLast, c.firstLastSession);
        for (std::size_t i = 0; i < c.startAndLast.size(); ++i) {
            EXPECT_EQ(entries[i].startLba, c.startAndLast[i].first) << i;
            EXPECT_EQ(entries[i].lastRecorded, c.startAndLast[i].second) << i;
        }
        // The call was told of room for 99 entries, so the hundredth must still hold the fill.
        EXPECT_EQ(entries[99].trackNumber, 0xABABABABu);
    }
    DWORD count = 0;
    EXPECT_EQ(Drive('Q').ReadTrackTable(&count, nullptr, nullptr), 0);
}

TEST(Queries, RepliesAreCopiedAsFarAsTheyCame) {
    InsertMedium(kScratch1, "drive cd-rom dvd-rom\nmedium dvd-rom\ncapacity 100\n");
    std::vector<std::uint8_t> buffer(2048, 0xEE);
    // The drive has no BD Read feature: only the 8-byte header arrives.
    ASSERT_EQ(Drive('Q').GetConfiguration(0x40, 2048, buffer.data()), 1);
    // The length field does not count its own 4 bytes: 4 + 4 makes the 8-byte header. The loop
    // then expects zeros where 0xEE was, so the caller's buffer is cleared over the full size
    // asked for, not just as far as the reply reaches.
    EXPECT_EQ(buffer[3], 4);
    for (std::size_t i = 8; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;
    // Filled again, or the zeros left by the first call would satisfy the second check.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    ASSERT_EQ(Drive('Q').ReadDiscInformation(2048, buffer.data()), 1);
    // Here the length field has 2 bytes, which it does not count, so the reply ends at 32 + 2 =
    // 34.
    EXPECT_EQ(buffer[1], 32);
    for (std::size_t i = 34; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;
    DWORD last = 0;
    ASSERT_EQ(Drive('Q').ReadCapacity(&last), 1);
    // READ CAPACITY reports the address of the last sector, one less than the number of sectors.
    EXPECT_EQ(last, 99u);
    EXPECT_EQ(Drive('Q').IsDvdMedia(), 1);
    EXPECT_EQ(Drive('Q').IsDvdDrive(0, 0), 1);
    InsertMedium(kScratch1, "drive cd-rom cd-r cd-rw\nmedium cd-rom\ncapacity 100\n");
    EXPECT_EQ(Drive('Q').IsDvdDrive(0, 0), 0);
    EXPECT_EQ(Drive('Q').IsDvdMedia(), 0);
    // A BD in a BD drive: the structure of BD media.
    EXPECT_EQ(Drive('I').IsDvdMedia(), 1);
}

TEST(Queries, FormatLayers) {
    InsertMedium(kScratch1, "medium dvd-rom\ncapacity 100\n");
    OpticalDrive& drive = Drive('Q');
    // Cleared after the selection, so that only commands sent by the query itself are counted.
    platform::ClearEmulatedDriveCommands('Q');
    DWORD count = 0, online = 0, fallback = 0;
    std::uint16_t* types = nullptr;
    EXPECT_EQ(drive.QueryFormatLayers('Q', &count, &online, &fallback, &types), 0);
    EXPECT_EQ(CommandCount('Q', 0xAD), 0u);  // no structure asked for without the Hybrid Disc feature
    InsertMedium(kScratch1, "medium dvd-rom\ncapacity 100\nhybrid default 0 online 1 types 0x0008,0x0010\n");
    // The letter is accepted in lower case too. On success the call hands over an array that the
    // caller must release with delete[]; fallback receives the layer described as default.
    ASSERT_EQ(Drive('Q').QueryFormatLayers('q', &count, &online, &fallback, &types), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(online, 1u);
    EXPECT_EQ(fallback, 0u);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], 0x0008);
    EXPECT_EQ(types[1], 0x0010);
    delete[] types;
    platform::ClearEmulatedDriveCommands('Q');
    // The first argument ends up in byte 4 of the command and the second in byte 3. The value 7
    // sets the start, load and format-layer bits, which asks the drive to switch to layer 1. As
    // exactly one command is expected, selecting the already selected drive again must send none.
    EXPECT_EQ(Drive('Q').StartStopUnit(7, 1), 1);
    const auto commands = platform::EmulatedDriveCommands('Q');
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0][0], 0x1B);
    EXPECT_EQ(commands[0][3], 1);
    EXPECT_EQ(commands[0][4], 7);
    std::uint8_t data[8];
    // Returns a byte count, not 1 as the other queries do. The reply's 4-byte header is left out,
    // so data starts with the number of layers.
    EXPECT_EQ(Drive('Q').ReadDiscStructure(0x90, data, sizeof data, 0, 0), 6);  // 2 + 2 x 2 bytes
    EXPECT_EQ(data[0], 2);
}
