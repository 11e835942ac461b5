/*
 * Turns environment variables or, failing them, the user's password entry into one absolute data
 * folder, and hands it out through a Win32-style call. A source counts only if it starts with a
 * slash, so a relative value falls through to the next one. The Win32 call creates the folder on
 * demand, while the plain query merely names it.
 */
#include "platform/windows_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"

namespace platform {

namespace {

std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// mkdir -p; folders made here are private to the user.
void MakeFolders(const std::string& path) {
    // Makes each ancestor in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the root.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

}  // namespace

std::string DataDirectory() {
    std::string dir;
    if (const char* d = std::getenv("VTLQRO_DATA_DIR"); d && d[0] == '/') {
        dir = d;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
        dir = std::string(x) + "/vtlqro";
    } else {
        std::string home = HomeFolder();
        if (home.empty()) return {};
        dir = home + "/.local/share/vtlqro";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace platform

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    std::string dir = platform::DataDirectory();
    if (dir.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    struct stat st;
    // Done before the size check, so even a call that only asks for the length creates the folder.
    if (::stat(dir.c_str(), &st) != 0) platform::MakeFolders(dir);
    if (!buffer || dir.size() + 1 > size) return static_cast<UINT>(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<UINT>(dir.size());
}
