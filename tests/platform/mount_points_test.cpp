// Mount points of block devices, as the paths on a letter mapped to a real
// drive find the files of its medium.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <string>

#include "drive_map_fixture.h"
#include "platform/files.h"
#include "platform/mount_points.h"

namespace {

// Made up, in the kernel's format: optional fields before "-", escapes in
// the mount point, a bind mount of a sub-folder of the same device before
// its whole mount, and lines a reader must step over.
const char kMountInfo[] =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 25 11:0 /VIDEO_TS /srv/part ro shared:7 - iso9660 /dev/sr0 ro\n"
    "41 25 11:0 / /media/user/My\\040Disc ro,nosuid shared:8 master:2 - iso9660 /dev/sr0 ro\n"
    "42 25 11:0 / /mnt/second ro - iso9660 /dev/sr0 ro\n"
    "43 25 11:x / /mnt/bad-numbers ro - iso9660 /dev/sr1 ro\n"
    "44 25 11:1 / relative ro - iso9660 /dev/sr1 ro\n"
    "45 25 11:1\n"
    "\n"
    "46 25 7:3 / /mnt/tab\\011and\\134slash\\9 ro - udf /dev/loop3 ro";  // no final newline

}  // namespace

TEST(MountPoints, FoundInAMadeUpTable) {
    const struct {
        unsigned major, minor;
        bool found;
        const char* folder;
    } cases[] = {
        {11, 0, true, "/media/user/My Disc"},  // the whole file system, not the bind of a sub-folder
        {8, 1, true, "/"},
        {7, 3, true, "/mnt/tab\tand\\slash\\9"},  // "\9" is no octal escape
        {11, 1, false, ""},                       // only malformed lines
        {11, 2, false, ""},
        {0, 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        std::string folder = "untouched";
        EXPECT_EQ(platform::MountPointIn(kMountInfo, c.major, c.minor, &folder), c.found);
        EXPECT_EQ(folder, c.found ? c.folder : "untouched");
    }
    // Every cut of the table answers without reading past it.
    const std::string text = kMountInfo;
    std::string folder;
    for (std::size_t n = 0; n <= text.size(); ++n) platform::MountPointIn(text.substr(0, n), 11, 0, &folder);
    EXPECT_FALSE(platform::MountPointIn("", 11, 0, &folder));
}

// A letter mapped to a device resolves through the system's own table: the
// block device behind some whole mount of this machine, when there is one.
TEST(MountPoints, DeviceLettersUseTheSystemsMounts) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line, device, mountPoint;
    while (device.empty() && std::getline(in, line)) {
        std::istringstream words(line);
        std::string id, parent, numbers, root, point, word;
        words >> id >> parent >> numbers >> root >> point;
        while (words >> word && word != "-") {
        }
        std::string type, source;
        words >> type >> source;
        struct stat st;
        if (root != "/" || point.find('\\') != std::string::npos || source.rfind("/dev/", 0) != 0 ||
            ::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        std::string first;
        if (platform::MountPointIn(line, major(st.st_rdev), minor(st.st_rdev), &first) &&
            platform::DeviceMountPoint(source, &first)) {
            device = source;
            mountPoint = first;
        }
    }
    // Not a block device, or none at all: no files, as a drive without a disc.
    ScopedDriveMap map{{"N", "device:/dev/null"}, {"M", "device:/dev/no-such-drive"}};
    std::string out;
    for (const char* path : {"N:/x", "M:\\x"}) {
        SetLastError(0);
        EXPECT_FALSE(platform::TranslatePath(path, &out)) << path;
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << path;
    }
    if (device.empty()) GTEST_SKIP() << "no block device is mounted here";
    ScopedDriveMap mounted{{"R", "device:" + device}};
    ASSERT_TRUE(platform::TranslatePath("R:\\", &out));
    EXPECT_EQ(out, mountPoint);
    EXPECT_EQ(GetFileAttributesA("R:\\"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}
