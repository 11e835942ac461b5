// Detection under SCSI pass-through ("IOCTLFIRST" set, the process counted
// as an administrator): folders are looked up with the subsystem's own
// UDF and ISO 9660 readers, and the readiness test needs a good status.
#include <gtest/gtest.h>

#include <string>

#include "disc/optical_drive.h"
#include "disc/support/disc_fixture.h"
#include "platform/disc_emulated.h"

using namespace disctest;

TEST(PassThroughKind, EachEmulatedDiscGivesItsKind) {
    OpticalDrive drive;
    ASSERT_EQ(CurrentAccessMethod(), kAccessPassThrough);
    const struct {
        char letter;
        int kind;
    } cases[] = {
        {kDvdVideo, kDiscDvdVideo},
        {kAudioCd, kDiscAudioCd},
        {kDataCd, kDiscDataCd},
        {kVideoTsOnCd, kDiscDvdVideoOtherMedia},
        {kDvdAudio, kDiscDvdVideo},
        {kBdmv, kDiscBdmv},
        {kHdDvd, kDiscHdDvd},
        {kAdvObj, kDiscHdDvdAdvanced},
        {kNeverReady, kDiscUndetermined},
        {kVideoCd, kDiscVideoCd},
        {kDvdVr, kDiscDvdVr},
        {kBdav, kDiscBdav},
        {kHardDisk, kDiscDvdVideoFolder},
        {kUdf250, kDiscDvdVideo},  // VIDEO_TS on a BD, found by the UDF reader
        {kUdfDvd, kDiscDataCd},    // an empty UDF DVD: nothing recognised, no audio sector
        {kUnmapped, kDiscNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("drive ") + c.letter);
        EXPECT_EQ(drive.GetDiscKind(std::string(1, c.letter).append(":").c_str(), 0), c.kind);
        EXPECT_EQ(drive.GetDiscKind(std::string(1, static_cast<char>(c.letter + 32)).append(":").c_str(), 1),
                  c.kind);
    }
}

TEST(PassThroughKind, DvdAudioIsAskedOfTheOperatingSystem) {
    OpticalDrive drive;
    SetSetting("DVDAUDIO", 1);
    EXPECT_EQ(drive.GetDiscKind("H:", 1), kDiscDvdAudio);
    SetSetting("DVDAUDIO", 0);
    EXPECT_EQ(drive.GetDiscKind("H:", 1), kDiscDvdVideo);
}

TEST(PassThroughKind, AnEmptyDriveIsNotReady) {
    OpticalDrive drive;
    // TEST UNIT READY reaches the drive, which answers CHECK CONDITION.
    platform::ClearEmulatedDriveCommands('L');
    EXPECT_EQ(drive.TestUnitReady('L'), 0);
    EXPECT_EQ(platform::EmulatedDriveCommands('L').size(), 1u);
    EXPECT_EQ(drive.TestUnitReady('D'), 1);
    InsertMedium(kScratch1, "medium none\n");
    EXPECT_EQ(drive.TestUnitReady('Q'), 0);
    EXPECT_EQ(drive.GetDiscKind("Q:", 1), kDiscUndetermined);
}

TEST(PassThroughKind, TheTableKnowsEachDrivesAbilities) {
    OpticalDrive drive;
    EXPECT_EQ(+DriveTableEntry('D').dvdCapable, 1u);  // MODE SENSE page 2A: DVD read bits
    EXPECT_EQ(+DriveTableEntry('D').bdCapable, 0u);
    EXPECT_EQ(+DriveTableEntry('I').bdCapable, 1u);  // the BD drive's profile list
    EXPECT_EQ(+DriveTableEntry('J').hdDvdCapable, 1u);
    // A drive listing profiles 0x10, 0x40 and 0x50 has both flags.
    EXPECT_EQ(+DriveTableEntry('Z').bdCapable, 1u);
    EXPECT_EQ(+DriveTableEntry('Z').hdDvdCapable, 1u);
    EXPECT_EQ(drive.selectedLetter, 'D');
}
