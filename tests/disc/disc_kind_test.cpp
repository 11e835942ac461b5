// Disc-kind detection under the storage controls (the default access
// method): the folders are looked up through the operating system's view
// of each drive, CDs are told apart by a CD-DA read of sector 16.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "disc/optical_drive.h"
#include "disc/support/disc_fixture.h"
#include "platform/files.h"
#include "support/test_support.h"

using namespace disctest;
namespace fs = std::filesystem;

namespace {

std::string Loc(char letter, bool lower = false) {
    return std::string(1, lower ? static_cast<char>(letter - 'A' + 'a') : letter) + ":";
}

std::string DvdVideoMedium() {
    return "medium dvd-rom\nimage \"" + (DiscData() / "dvdvideo.img").string() + "\"\nfolder \"" +
           (DiscData() / "trees/dvdvideo").string() + "\"\n";
}

}  // namespace

TEST(DiscKind, EachEmulatedDiscGivesItsKind) {
    OpticalDrive drive;
    EXPECT_EQ(CurrentAccessMethod(), kAccessStorageControls);
    const struct {
        char letter;
        int kind;
    } cases[] = {
        {kDvdVideo, kDiscDvdVideo},
        {kAudioCd, kDiscAudioCd},
        {kDataCd, kDiscDataCd},
        {kVideoTsOnCd, kDiscDvdVideoOtherMedia},
        {kDvdAudio, kDiscDvdVideo},  // "DVDAUDIO" is 0: the VIDEO_TS beside AUDIO_TS counts
        {kBdmv, kDiscBdmv},
        {kHdDvd, kDiscHdDvd},
        {kAdvObj, kDiscHdDvdAdvanced},
        {kNeverReady, kDiscUndetermined},
        {kVideoCd, kDiscVideoCd},
        {kDvdVr, kDiscDvdVr},
        {kBdav, kDiscBdav},
        {kHardDisk, kDiscDvdVideoFolder},
        {kUnmapped, kDiscNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("drive ") + c.letter);
        EXPECT_EQ(drive.GetDiscKind(Loc(c.letter).c_str(), 0), c.kind);
        EXPECT_EQ(drive.GetDiscKind(Loc(c.letter, true).c_str(), 0), c.kind);
        EXPECT_EQ(drive.GetDiscKind(std::string(1, c.letter).c_str(), 0), c.kind);
        EXPECT_EQ(drive.GetDiscKind(Loc(c.letter).c_str(), 1), c.kind) << "detected again";
    }
}

TEST(DiscKind, LocationsThatNameNoDrive) {
    OpticalDrive drive;
    EXPECT_EQ(drive.GetDiscKind("", 0), kDiscNone);
    EXPECT_EQ(drive.GetDiscKind(nullptr, 0), kDiscNone);
    EXPECT_EQ(drive.GetDiscKind("1:", 0), kDiscNone);
    EXPECT_EQ(drive.GetDiscKind("?", 0), kDiscNone);
    // Three characters are a folder: the drive's root seen as a folder.
    EXPECT_EQ(drive.GetDiscKind("D:\\", 0), kDiscDvdVideoFolder);
    EXPECT_EQ(drive.GetDiscKind("B:\\", 0), kDiscNone);
}

TEST(DiscKind, DvdAudioOnlyWhenTheSettingAsks) {
    OpticalDrive drive;
    EXPECT_EQ(drive.GetDiscKind("H:", 0), kDiscDvdVideo);
    SetSetting("DVDAUDIO", 1);
    // The kind found when the table was built stays until a forced detection.
    EXPECT_EQ(drive.GetDiscKind("H:", 0), kDiscDvdVideo);
    EXPECT_EQ(drive.GetDiscKind("h:", 1), kDiscDvdAudio);
    // DVD-Audio is a DVD medium's: a DVD-Video disc without AUDIO_TS stays 0.
    EXPECT_EQ(drive.GetDiscKind("D:", 1), kDiscDvdVideo);
    SetSetting("DVDAUDIO", 0);
    EXPECT_EQ(drive.GetDiscKind("H:", 1), kDiscDvdVideo);
}

TEST(DiscKind, AChangedMediumIsDetectedAgain) {
    OpticalDrive drive;
    InsertMedium(kScratch1,
                 "medium cd-rom\ntrack 1 audio start 0 size 3000\ntrack 2 audio start 3000 size 3000\n");
    EXPECT_EQ(drive.GetDiscKind("Q:", 0), kDiscAudioCd);
    InsertMedium(kScratch1, DvdVideoMedium());
    EXPECT_EQ(drive.GetDiscKind("Q:", 0), kDiscDvdVideo);
    {
        OpticalDrive other;  // another object of the process sees the same
        EXPECT_EQ(other.GetDiscKind("q:", 0), kDiscDvdVideo);
    }
    InsertMedium(kScratch1, "medium none\n");
    EXPECT_EQ(drive.GetDiscKind("Q:", 0), kDiscUndetermined);
    InsertMedium(kScratch1, "medium cd-rom\nimage \"" + (DiscData() / "mixed.img").string() + "\"\n");
    EXPECT_EQ(drive.GetDiscKind("Q:", 0), kDiscDataCd);
    // A first track that starts late (a hidden pregap) is still an audio CD.
    InsertMedium(kScratch1, "medium cd-rom\ntrack 1 audio start 15220 size 3000\n");
    EXPECT_EQ(drive.GetDiscKind("Q:", 0), kDiscAudioCd);
}

TEST(DiscKind, TheProcessEnumeratesOnce) {
    DWORD first = 0, second = 0;
    { OpticalDrive a(&first); }
    OpticalDrive b(&second);
    EXPECT_EQ(DriveEnumerationCount(), 1u);
    EXPECT_EQ(first, second);
    // Every emulated or real drive letter, D: to Z: less the folder drive.
    EXPECT_EQ(first, 22u + (RealDrivePath().empty() ? 0u : 1u));
    EXPECT_EQ(+DriveTableEntry('D').letter, 'D');
    EXPECT_EQ(+DriveTableEntry('D').driveType, 5);
    EXPECT_EQ(+DriveTableEntry('D').dvdCapable, 1u);
    EXPECT_EQ(+DriveTableEntry('P').driveType, 3);  // the folder drive joins as a fixed disk
    EXPECT_EQ(+DriveTableEntry('P').cachedKind, kDiscNone);
    EXPECT_EQ(+DriveTableEntry('B').letter, 0);
    // The DVD drive holding DVD-Video is the default drive.
    EXPECT_EQ(b.selectedLetter, 'D');
}

TEST(DiscKind, FolderLocations) {
    const struct {
        std::vector<const char*> entries;  // made under the folder; a trailing '/' makes a folder
        int kind;
    } cases[] = {
        {{"VIDEO_TS/"}, kDiscDvdVideoFolder},
        {{"DVD_RTAV/"}, kDiscDvdVrFolder},
        {{"MPEGAV/"}, kDiscVideoCdFolder},
        {{"SEGMENT/"}, kDiscVideoCdFolder},
        {{"ADV_OBJ/", "ADV_OBJ/VPLST000.XPL"}, kDiscAdvObjFolder},
        {{"ADV_OBJ/", "ADV_OBJ/VPLST999.XPL"}, kDiscAdvObjFolder},
        {{"ADV_OBJ/"}, kDiscNone},
        {{"HVDVD_TS/"}, kDiscHdDvdFolder},
        {{"BDAV/"}, kDiscBdavFolder},
        {{"BDMV/"}, kDiscBdmvFolder},
        {{"VTS_01_0.IFO"}, kDiscDvdVideoFolder},
        {{"vts_42_0.ifo"}, kDiscDvdVideoFolder},
        {{"BDMV/", "VIDEO_TS/"}, kDiscDvdVideoFolder},  // VIDEO_TS is tested first
        {{"AUDIO_TS/"}, kDiscNone},
        {{}, kDiscNone},
    };
    OpticalDrive drive;
    for (const auto& c : cases) {
        const fs::path dir = testsupport::TempDir();
        for (const char* e : c.entries) {
            const std::string s = e;
            if (s.back() == '/')
                fs::create_directories(dir / s);
            else
                testsupport::WriteFile(dir / s, std::string("x"));
        }
        SCOPED_TRACE(dir.string());
        EXPECT_EQ(drive.GetDiscKind(dir.string().c_str(), 0), c.kind);
    }
    EXPECT_EQ(drive.GetDiscKind((testsupport::TempDir() / "missing").string().c_str(), 0), kDiscNone);
    // A location too long for the probes' path buffer.
    const std::string longName(250, 'a');
    EXPECT_EQ(drive.GetDiscKind((testsupport::TempDir() / longName).string().c_str(), 0), kDiscNone);
}

TEST(DiscKind, ANeverReadyDriveCostsThreeTests) {
    OpticalDrive drive;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(drive.GetDiscKind("L:", 1), kDiscUndetermined);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(ms.count(), 140);
    EXPECT_LT(ms.count(), 2000);
}

TEST(DiscKind, RealDriveWhenPresent) {
    if (RealDrivePath().empty()) GTEST_SKIP() << "no optical drive on this machine (set VTLQRO_TEST_DRIVE)";
    OpticalDrive drive;
    const int kind = drive.GetDiscKind("C:", 1);
    const int valid[] = {0,  1,  2,  4,  6,  7,  8,  9,  10,  11,  12, 13,
                         14, 15, 16, 17, 18, 19, 32, 33, 252, 254, 255};
    EXPECT_NE(std::find(std::begin(valid), std::end(valid), kind), std::end(valid)) << kind;
    if (const char* expected = std::getenv("VTLQRO_TEST_DRIVE_KIND")) {
        EXPECT_EQ(kind, std::atoi(expected));
    }
}
