// The command layer under the storage controls: sector reads in pieces of
// 16, the sparing redirection, raw reads, the readiness test and the TOC.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "disc/optical_drive.h"
#include "disc/support/disc_fixture.h"
#include "disc/support/disc_media.h"
#include "platform/disc_emulated.h"

using namespace disctest;

namespace {

using Reads_ = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The pattern medium puts a sector's own LBA in its first four bytes. memcpy reads them in host
// order and needs no alignment of the byte pointer.
std::uint32_t SectorLba(const std::uint8_t* sector) {
    std::uint32_t v;
    std::memcpy(&v, sector, 4);
    return v;
}

// A data DVD of 100000 sectors whose sectors carry their own LBA.
void InsertPatternDisc(char letter) {
    // Capacity 100000 makes 99999 the last readable LBA, which the end-of-medium checks rely on.
    InsertMedium(letter, "medium dvd-rom\ncapacity 100000\nlba-pattern yes\n");
}

// Fills the drive's sparing table directly, so no UDF volume has to be recognised first. Entry i
// of sparingStarts is the first LBA of a replaced packet, and entry i of sparingTargets is where
// that packet is read instead.
void SetSparing(OpticalDrive& d, const std::vector<std::pair<DWORD, DWORD>>& pairs) {
    d.sparingStarts.ResizeWords(pairs.size());
    d.sparingTargets.ResizeWords(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        d.sparingStarts.Words()[i] = pairs[i].first;
        d.sparingTargets.Words()[i] = pairs[i].second;
    }
    d.sparingCount = static_cast<DWORD>(pairs.size());
}

}  // namespace

TEST(Commands, SectorReadsGoInPiecesOfSixteen) {
    InsertPatternDisc(kScratch1);
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('Q'), 'Q');
    std::vector<std::uint8_t> buffer(64 * 2048);
    // The log is emptied after SelectDrive, so that it holds only what the reads below send.
    platform::ClearEmulatedDriveCommands('Q');
    // A count of zero succeeds without sending a command.
    EXPECT_EQ(drive.ReadSectors(100, buffer.data(), 0), 1);
    EXPECT_TRUE(platform::EmulatedDriveCommands('Q').empty());
    EXPECT_EQ(drive.ReadSectors(100, buffer.data(), 40), 1);
    // 40 sectors split as 16 + 16 + 8, so the pieces start at 100, 116 and 132.
    EXPECT_EQ(Reads('Q'), (Reads_{{100, 16}, {116, 16}, {132, 8}}));
    for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(SectorLba(&buffer[i * 2048]), 100 + i);
    // A read past the medium's end fails, and says so.
    EXPECT_EQ(drive.ReadSectors(99990, buffer.data(), 20), 0);
    // ReadSectors10 sends a single piece and returns bytes, not a flag: 2048 for the last sector,
    // 0 on failure.
    EXPECT_EQ(drive.ReadSectors10(99999, buffer.data(), 1), 2048u);
    EXPECT_EQ(drive.ReadSectors10(100000, buffer.data(), 1), 0u);
    EXPECT_EQ(drive.ReadSectors10(0, buffer.data(), 17), 0u);  // more than a piece
}

TEST(Commands, SparedPacketsAreReadFromTheirTargets) {
    InsertPatternDisc(kScratch1);
    // A packet is 16 sectors, so the first covers 1600 to 1615 and the second 1632 to 1647. In the
    // case across both, 1610 to 1649 becomes 6 sectors at 90010, 16 in place from 1616, 16 at
    // 91000 and 2 from 1648. A piece ends at a packet's edge even when it is shorter than 16.
    const struct {
        const char* what;
        DWORD lba, count;
        Reads_ reads;
    } cases[] = {
        {"the worked example", 1590, 20, {{1590, 10}, {90000, 10}}},
        {"inside the packet", 1604, 4, {{90004, 4}}},
        {"before every packet", 100, 20, {{100, 16}, {116, 4}}},
        {"ending where the packet starts", 1580, 20, {{1580, 16}, {1596, 4}}},
        {"across two packets and a gap", 1610, 40, {{90010, 6}, {1616, 16}, {91000, 16}, {1648, 2}}},
        {"after every packet", 5000, 3, {{5000, 3}}},
    };
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('Q'), 'Q');
    // Selecting the drive comes first, since a switch drops the state of the previous drive.
    SetSparing(drive, {{1600, 90000}, {1632, 91000}});
    std::vector<std::uint8_t> buffer(64 * 2048);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ClearEmulatedDriveCommands('Q');
        ASSERT_EQ(drive.ReadSectors(c.lba, buffer.data(), c.count), 1);
        EXPECT_EQ(Reads('Q'), c.reads);
        // The data lands in the caller's order.
        std::size_t k = 0;
        // k runs on across the pieces while i restarts in each, so a redirected piece must follow
        // directly behind the one before it.
        for (const auto& [lba, count] : c.reads)
            for (std::uint32_t i = 0; i < count; ++i, ++k) EXPECT_EQ(SectorLba(&buffer[k * 2048]), lba + i);
    }
}

TEST(Commands, TableOfContents) {
    OpticalDrive drive;
    // 804 bytes hold the 4-byte header and 100 descriptors of 8 bytes: 99 tracks and the lead-out.
    std::uint8_t toc[804] = {};
    platform::ClearEmulatedDriveCommands('E');
    // No full TOC through these controls: an A0 entry of unknown disc type.
    ASSERT_EQ(drive.ReadToc('E', toc, 2), 1);
    // The first full-TOC entry starts at byte 4. Its point is at offset 3 (byte 7) and its disc
    // type at offset 9 (byte 13).
    EXPECT_EQ(toc[7], 0xA0);
    EXPECT_EQ(toc[13], 0xFF);
    // The empty log shows that this reply is made up without asking the drive.
    EXPECT_TRUE(platform::EmulatedDriveCommands('E').empty());
    // Track descriptors: minute, second and frame become LBAs.
    std::memset(toc, 0, sizeof toc);
    ASSERT_EQ(drive.ReadToc('e', toc, 0), 1);
    EXPECT_EQ(toc[2], 1);
    EXPECT_EQ(toc[3], 3);
    // An address is (minutes * 60 + seconds) * 75 + frames - 150, so 01:00:00 gives 4500 - 150 =
    // 4350.
    const std::uint32_t expected[] = {0, 4350, 20000, 30000};  // 00:02:00, 01:00:00, ..., lead-out
    // Three tracks and the lead-out make four 8-byte descriptors behind the header, each with a
    // big-endian address at offset 4.
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* a = toc + 4 + 8 * i + 4;
        EXPECT_EQ(std::uint32_t{a[0]} << 24 | a[1] << 16 | a[2] << 8 | a[3], expected[i]) << i;
    }
    EXPECT_EQ(toc[4 + 8 * 3 + 2], 0xAA);
    EXPECT_EQ(drive.ReadToc('B', toc, 0), 0);
}

TEST(Commands, RawReadsAskForCdDaOnlyForAnAudioCd) {
    OpticalDrive drive;
    ASSERT_EQ(drive.SelectDrive('E'), 'E');
    EXPECT_EQ(drive.selectedKind, kDiscAudioCd);
    std::vector<std::uint8_t> buffer(33 * 2352);
    platform::ClearEmulatedDriveCommands('E');
    // RawRead returns 0 for success and -1 for failure, unlike ReadSectors with its 1 and 0.
    EXPECT_EQ(drive.RawRead(16, buffer.data(), 2), 0);
    const auto commands = platform::EmulatedDriveCommands('E');
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0][0], 0xBE);
    // Bits 2 to 4 of byte 1 name the expected sector type, and 1 stands for CD-DA.
    EXPECT_EQ(commands[0][1], 1 << 2);  // CD-DA sectors
    // With any other kind the read asks for XA sectors, which audio is not.
    drive.selectedKind = kDiscDataCd;
    EXPECT_EQ(drive.RawRead(16, buffer.data(), 1), -1);
    // The audio kind is put back, so that the next two failures come from the count and the range
    // alone.
    drive.selectedKind = kDiscAudioCd;
    EXPECT_EQ(drive.RawRead(16, buffer.data(), 33), -1);    // more than the buffer holds
    EXPECT_EQ(drive.RawRead(29999, buffer.data(), 2), -1);  // past the lead-out
    // A data CD's sectors are no CD-DA.
    ASSERT_EQ(drive.SelectDrive('F'), 'F');
    // Forcing the audio kind makes the read ask for CD-DA, which the data track refuses.
    drive.selectedKind = kDiscAudioCd;
    EXPECT_EQ(drive.RawRead(16, buffer.data(), 1), -1);
    EXPECT_EQ(drive.ProbeAudioSector(), 0);
    ASSERT_EQ(drive.SelectDrive('E'), 'E');
    EXPECT_EQ(drive.ProbeAudioSector(), 1);
}

TEST(Commands, ReadinessAndDvdControls) {
    OpticalDrive drive;
    EXPECT_EQ(drive.TestUnitReady('D'), 1);
    // L: is mapped but never ready and B: is not mapped; both give 0.
    EXPECT_EQ(drive.TestUnitReady('L'), 0);
    EXPECT_EQ(drive.TestUnitReady('B'), 0);
    ASSERT_EQ(drive.SelectDrive('D'), 'D');
    EXPECT_EQ(drive.IsDvdMedia(), 1);
    EXPECT_EQ(drive.IsDvdDrive(0, 0), 1);
    ASSERT_EQ(drive.SelectDrive('E'), 'E');
    EXPECT_EQ(drive.IsDvdMedia(), 0);
    // A CD-only drive has no DVD key to report.
    InsertMedium(kScratch1, "drive cd-rom cd-r\nmedium cd-rom\ncapacity 100\n");
    ASSERT_EQ(drive.SelectDrive('Q'), 'Q');
    EXPECT_EQ(drive.IsDvdDrive(0, 0), 0);
    // The queries that have no storage control fail.
    std::uint8_t buffer[2048];
    // 7 is a marker: a failing ReadCapacity must leave the caller's value alone.
    DWORD value = 7;
    EXPECT_EQ(drive.GetConfiguration(0, sizeof buffer, buffer), 0);
    EXPECT_EQ(drive.ReadDiscInformation(sizeof buffer, buffer), 0);
    EXPECT_EQ(drive.ReadTrackInformation(1, sizeof buffer, buffer), 0);
    EXPECT_EQ(drive.ReadCapacity(&value), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(drive.ReadDiscStructure(0, buffer, sizeof buffer, 0, 0), 0);
    EXPECT_EQ(drive.StartStopUnit(7, 1), 0);
    // These two succeed but report 0, so a result of 1 does not mean that a capability or profile
    // was found.
    EXPECT_EQ(drive.GetDriveCapabilities(&value), 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(drive.GetMediaProfile(&value), 1);
    EXPECT_EQ(value, 0u);
    DWORD count = 5;
    std::vector<TrackEntry> tracks(99);
    EXPECT_EQ(drive.ReadTrackTable(&count, tracks.data(), nullptr), 0);
    EXPECT_EQ(drive.GetDriveCapabilities(nullptr), 0);
}

TEST(Commands, TheDriveTableLockIsReentrant) {
    EXPECT_EQ(DriveTableLockOwner(), 0u);
    std::atomic<bool> entered{false};
    // Declared outside the block so that it can be joined after the outer guard is gone. Joining
    // while the guard is held would deadlock, as the thread waits for that lock.
    std::thread other;
    {
        DriveTableLockGuard outer;
        const DWORD owner = DriveTableLockOwner();
        EXPECT_NE(owner, 0u);
        {
            DriveTableLockGuard inner;
            EXPECT_EQ(DriveTableLockOwner(), owner);
        }
        EXPECT_EQ(DriveTableLockOwner(), owner);  // the inner release keeps it held
        other = std::thread([&] {
            DriveTableLockGuard g;
            entered = true;
        });
        // The pause gives the thread time to reach the lock. A thread that starts late can only
        // make the check weaker, never make it fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered.load());
        EXPECT_EQ(DriveTableLockOwner(), owner);  // a waiting thread does not take the word
    }
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(DriveTableLockOwner(), 0u);
}

TEST(Commands, BuffersAndSelection) {
    OpticalDrive drive;
    EXPECT_EQ(drive.commandBuffer.Size(), 4096u);
    EXPECT_EQ(drive.transferBuffer.Size(), 75520u);
    EXPECT_EQ(drive.anchorLba, 256u);
    // A letter with no drive and a character just below 'A' both give 0, while a lower-case letter
    // of a real drive is accepted and returned in upper case.
    EXPECT_EQ(drive.SelectDrive('b'), 0);
    EXPECT_EQ(drive.SelectDrive('@'), 0);
    EXPECT_EQ(drive.SelectDrive('f'), 'F');
    EXPECT_EQ(drive.selectedKind, kDiscDataCd);
    // Switching drives drops the file-system state of the previous one.
    ASSERT_EQ(drive.SelectDrive('Y'), 'Y');
    DWORD start = 0;
    LongAd root = {};
    // Recognising the volume is what creates directoryTree, the state followed through the next
    // two selections.
    ASSERT_EQ(drive.RecogniseUdfVolume(&start, &root), 1);
    ASSERT_TRUE(drive.directoryTree);
    // Selecting the same drive again keeps the tree; only a change of letter drops it.
    EXPECT_EQ(drive.SelectDrive('Y'), 'Y');
    EXPECT_TRUE(drive.directoryTree);
    EXPECT_EQ(drive.SelectDrive('D'), 'D');
    EXPECT_FALSE(drive.directoryTree);
    EXPECT_FALSE(drive.metadataMap);
    EXPECT_EQ(drive.partitionStart, 0u);
}
