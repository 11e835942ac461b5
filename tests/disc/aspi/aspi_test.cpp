// Systems whose only drive access was ASPI: there is no ASPI layer here,
// so the first drive object says so once and the drive table stays empty.
#include <gtest/gtest.h>

#include <string>

#include "disc/optical_drive.h"
#include "disc/support/disc_fixture.h"
#include "support/test_support.h"

#include <filesystem>

using namespace disctest;

TEST(Aspi, NoAspiLayerMeansNoDrives) {
    testing::internal::CaptureStderr();
    DWORD count = 99;
    OpticalDrive first(&count);
    OpticalDrive second;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CurrentAccessMethod(), kAccessAspi);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DriveEnumerationCount(), 0u);
    // The message comes once, from the first object of the process.
    const std::string message = "Can't find wnaspi32.dll!";
    ASSERT_NE(said.find(message), std::string::npos) << said;
    EXPECT_EQ(said.find(message, said.find(message) + 1), std::string::npos);
    EXPECT_NE(said.find("Dromvi"), std::string::npos);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string location = std::string(1, letter) + ":";
        EXPECT_EQ(first.GetDiscKind(location.c_str(), 0), kDiscNone) << letter;
        EXPECT_EQ(+DriveTableEntry(letter).letter, 0) << letter;
    }
    EXPECT_EQ(first.selectedLetter, 0);
    DWORD lba = 0, length = 0;
    EXPECT_EQ(first.FindFile("D:/VIDEO_TS", &lba, &length), 0);
    EXPECT_EQ(first.TestUnitReady('D'), 0);
    // Folder locations need no drive.
    const auto dir = testsupport::TempDir();
    std::filesystem::create_directories(dir / "VIDEO_TS");
    EXPECT_EQ(first.GetDiscKind(dir.string().c_str(), 0), kDiscDvdVideoFolder);
}
