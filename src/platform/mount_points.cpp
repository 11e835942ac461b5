/*
 * Finds the folder where a block device is mounted. DeviceMountPoint takes the device numbers from
 * the device node, reads the kernel's mount table into one string and hands both to MountPointIn,
 * which goes through the text line by line and opens no files itself. The search ends at the first
 * line that mounts the whole file system of that device.
 */
#include "platform/mount_points.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// A mount table far beyond any real one is not read further.
constexpr std::size_t kMaxMountInfo = 16u << 20;

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3, so the value fits in a byte: \040 gives 0 * 64 + 4 * 8 + 0 =
        // 32, a space. A backslash without three such digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool ParseNumber(std::string_view s, unsigned* out) {
    // Nine digits reach at most 999999999, so the sum below cannot overflow a 32-bit unsigned.
    if (s.empty() || s.size() > 9) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    *out = v;
    return true;
}

bool ReadMountInfo(std::string* text) {
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text->append(chunk, static_cast<std::size_t>(n));
        // Tested after each append, so the text can pass the limit by up to one chunk. What was
        // read by then still counts as a success.
        if (text->size() > kMaxMountInfo) break;
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool MountPointIn(std::string_view mountinfo, unsigned major, unsigned minor, std::string* folder) {
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos) end = mountinfo.size();
        const std::vector<std::string_view> f = Fields(mountinfo.substr(pos, end - pos));
        pos = end + 1;
        // id, parent, major:minor, root, mount point, options, then optional
        // fields up to "-", file system type, source, super options.
        if (f.size() < 7) continue;
        const std::size_t colon = f[2].find(':');
        unsigned ma = 0, mi = 0;
        if (colon == std::string_view::npos || !ParseNumber(f[2].substr(0, colon), &ma) ||
            !ParseNumber(f[2].substr(colon + 1), &mi))
            continue;
        // A root other than "/" means that only a subfolder of the device is mounted there, so
        // paths from the top of the medium would not resolve below it.
        if (ma != major || mi != minor || f[3] != "/" || f[4].empty() || f[4][0] != '/') continue;
        *folder = Unescape(f[4]);
        return true;
    }
    return false;
}

bool DeviceMountPoint(const std::string& device, std::string* folder) {
    struct stat st;
    if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
    std::string text;
    if (!ReadMountInfo(&text)) return false;
    // st_rdev holds the numbers of the device the node stands for; st_dev would be the file system
    // that holds the node.
    return MountPointIn(text, major(st.st_rdev), minor(st.st_rdev), folder);
}

}  // namespace platform
