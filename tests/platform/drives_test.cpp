/*
 * Checks how drive letters get their type, their target and their bit in the drive mask from the
 * registration store. Each test builds a ScopedDriveMap, which writes the values to a private
 * store and reloads the map, then compares the Windows-style queries and LookupDrive with it. The
 * map is cached, so a store changed afterwards counts only after ReloadDriveMap.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "drive_map_fixture.h"
#include "platform/drives.h"

namespace {

TEST(DrivesTest, DriveTypesFollowTheMap) {
    const std::string folder = testsupport::TempDir().string();
    // The lower-case name "e" must still define E:. G has an unknown kind and H a folder without a
    // path, so both count as unmapped.
    ScopedDriveMap map({{"D", "device:/dev/sr0"},
                        {"e", "emulated:/data/disc.desc"},
                        {"F", "folder:" + folder},
                        {"G", "bogus:/x"},
                        {"H", "folder:"}});
    const struct {
        const char* root;
        UINT type;
    } cases[] = {
        {"D:", DRIVE_CDROM},
        {"d:\\", DRIVE_CDROM},
        {"D:/", DRIVE_CDROM},
        {"E:", DRIVE_CDROM},
        {"F:\\", DRIVE_FIXED},
        {"f:", DRIVE_FIXED},
        {"G:", DRIVE_NO_ROOT_DIR},  // unusable value
        {"H:", DRIVE_NO_ROOT_DIR},
        {"C:", DRIVE_NO_ROOT_DIR},
        {"Z:\\", DRIVE_NO_ROOT_DIR},
        // Not a drive root at all.
        {"D", DRIVE_NO_ROOT_DIR},
        {"D:\\x", DRIVE_NO_ROOT_DIR},
        {"D:\\\\", DRIVE_NO_ROOT_DIR},
        {"", DRIVE_NO_ROOT_DIR},
        {"1:", DRIVE_NO_ROOT_DIR},
        {"::", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
    EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_NO_ROOT_DIR);
    // Bit 0 stands for A:, so D, E and F are bits 3, 4 and 5, together 0x38. G and H have values
    // but get no bit.
    EXPECT_EQ(GetLogicalDrives(), (1u << 3) | (1u << 4) | (1u << 5));

    const platform::DriveMapping d = platform::LookupDrive('d');
    EXPECT_EQ(d.kind, platform::DriveKind::Device);
    EXPECT_EQ(d.target, "/dev/sr0");
    EXPECT_EQ(platform::LookupDrive('E').target, "/data/disc.desc");
    EXPECT_EQ(platform::LookupDrive('F').target, folder);
    EXPECT_EQ(platform::LookupDrive('?').kind, platform::DriveKind::None);
}

TEST(DrivesTest, ReloadSeesAChangedStore) {
    ScopedDriveMap map{{"K", "folder:/"}};
    EXPECT_EQ(GetDriveTypeA("K:"), DRIVE_FIXED);
    HKEY key = nullptr;
    // The fixture's environment variable still points to its private store, so this edits the
    // test's own map.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\VTLQRO\\Drives", 0, KEY_ALL_ACCESS, &key),
              static_cast<LONG>(ERROR_SUCCESS));
    // As an array, sizeof counts the closing zero that a REG_SZ value carries: 20 characters give
    // 21 bytes.
    const char value[] = "emulated:/tmp/k.desc";
    ASSERT_EQ(RegSetValueExA(key, "K", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
              static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(key);
    EXPECT_EQ(GetDriveTypeA("K:"), DRIVE_FIXED);  // cached until reloaded
    platform::ReloadDriveMap();
    EXPECT_EQ(GetDriveTypeA("K:"), DRIVE_CDROM);
}

// With no drive values, the machine's CD-ROM devices are lettered from D:;
// a store that names any drive turns that off.
TEST(DrivesTest, OpticalDevicesAreLetteredWhenTheMapIsEmpty) {
    std::vector<int> found;
    std::error_code ec;
    // With the error code overload an unreadable /dev gives an empty range instead of an
    // exception, and the test then expects no letters.
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 2 && n.rfind("sr", 0) == 0 &&
            n.find_first_not_of("0123456789", 2) == std::string::npos && e.is_block_file())
            found.push_back(std::stoi(n.substr(2)));
    }
    // Sorting as numbers puts sr2 before sr10; sorting the names as text would swap them and shift
    // the letters.
    std::sort(found.begin(), found.end());
    {
        ScopedDriveMap map;
        DWORD expected = 0;
        // D to Z are 23 letters, so further devices get none.
        for (std::size_t i = 0; i < found.size() && i < 23; ++i) {
            expected |= 1u << (3 + i);
            const platform::DriveMapping m = platform::LookupDrive(static_cast<char>('D' + i));
            EXPECT_EQ(m.kind, platform::DriveKind::Device);
            EXPECT_EQ(m.target, "/dev/sr" + std::to_string(found[i]));
        }
        EXPECT_EQ(GetLogicalDrives(), expected);
        EXPECT_EQ(GetDriveTypeA("C:"), DRIVE_NO_ROOT_DIR);
    }
    {
        // Even an unusable value counts as a named drive, so the mask is 0 on a machine with
        // optical devices too.
        ScopedDriveMap map{{"Q", "unusable"}};
        EXPECT_EQ(GetLogicalDrives(), 0u);
    }
}

}  // namespace
