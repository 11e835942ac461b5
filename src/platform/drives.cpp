/*
 * Keeps a cached table of the 26 drive letters and answers the Windows drive queries from it. The
 * first lookup fills the table from the registration store, or from the optical devices in /dev
 * when the store has no drive values; later lookups use the cache until ReloadDriveMap drops it.
 * GetDriveTypeA and GetLogicalDrives go through LookupDrive, which holds g_mutex while the table
 * is filled and read, so the helpers below it must not lock that mutex again.
 */
#include "platform/drives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/registry.h"

namespace platform {
namespace {

constexpr const char* kDrivesKey = "Software\\VTLQRO\\Drives";

struct DriveMap {
    bool loaded = false;
    std::array<DriveMapping, 26> letters;
};

std::mutex g_mutex;
DriveMap& Map() {
    // Allocated once and never deleted, so no destructor takes the table away while the process
    // exits.
    static auto* map = new DriveMap();
    return *map;
}

// Only s is folded, so prefix must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// Splits a value into kind and target. "Folder:/media/disc//" gives Folder with "/media/disc"; an
// unknown prefix or an empty target leaves kind None.
DriveMapping ParseValue(const std::string& value) {
    static const struct {
        const char* prefix;
        DriveKind kind;
    } kKinds[] = {
        {"device:", DriveKind::Device}, {"emulated:", DriveKind::Emulated}, {"folder:", DriveKind::Folder}};
    DriveMapping m;
    for (const auto& k : kKinds) {
        if (!StartsWithNoCase(value, k.prefix)) continue;
        std::string target = value.substr(std::strlen(k.prefix));
        if (target.empty()) break;
        // Trailing slashes go, but the size test keeps a bare "/" so the root folder stays a valid
        // target.
        if (k.kind == DriveKind::Folder)
            while (target.size() > 1 && target.back() == '/') target.pop_back();
        m.kind = k.kind;
        m.target = std::move(target);
        break;
    }
    return m;
}

// A value that makes no drive is said once per process, not on every reload.
void ReportUnusable(const char* letter, const std::string& value) {
    // Needs no lock of its own, since it is reached only through Loaded with g_mutex held. The key
    // includes the value, so a changed but still unusable value is reported again.
    static auto* reported = new std::set<std::string>();
    if (!reported->insert(std::string(letter) + "=" + value).second) return;
    std::fprintf(stderr,
                 "vtlqro: drive map value %s=\"%s\" is not device:, emulated: or folder: with a target; %s: "
                 "is no drive\n",
                 letter, value.c_str(), letter);
}

// Reads the letters from the store; false when the store names no drive.
bool ReadStore(std::array<DriveMapping, 26>* letters) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDrivesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    bool any = false;
    for (int i = 0; i < 26; ++i) {
        const char name[2] = {static_cast<char>('A' + i), 0};
        DWORD type = 0, size = 0;
        // The first query fetches only type and size, so the buffer can be sized before the second
        // one reads the text.
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
        any = true;  // a value we cannot use still means the map is configured
        if (type != REG_SZ || size == 0 || size > 65536) continue;
        // The extra zero byte ends the string even when the stored value has no terminator.
        std::vector<char> buf(size + 1, 0);
        DWORD got = size;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) !=
            ERROR_SUCCESS)
            continue;
        const std::string value(buf.data());
        (*letters)[static_cast<std::size_t>(i)] = ParseValue(value);
        if ((*letters)[static_cast<std::size_t>(i)].kind == DriveKind::None) ReportUnusable(name, value);
    }
    RegCloseKey(key);
    return any;
}

// /dev/srN block devices in numeric order, lettered from D:.
void DetectOpticalDrives(std::array<DriveMapping, 26>* letters) {
    std::vector<int> numbers;
    if (DIR* d = ::opendir("/dev")) {
        while (const dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            // Accepts "sr" followed by one to four characters, which keeps the number well within
            // the range of atoi.
            if (std::strncmp(n, "sr", 2) != 0 || !n[2] || std::strlen(n) > 6) continue;
            bool digits = true;
            for (const char* p = n + 2; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
            if (digits) numbers.push_back(std::atoi(n + 2));
        }
        ::closedir(d);
    }
    // readdir gives no useful order; sorting as numbers puts sr2 before sr10, which sorting by
    // name would not.
    std::sort(numbers.begin(), numbers.end());
    std::size_t letter = 'D' - 'A';
    for (int n : numbers) {
        if (letter >= 26) break;
        const std::string path = "/dev/sr" + std::to_string(n);
        struct stat st;
        // A skipped entry uses up no letter: if only sr0 and sr2 are block devices, they become D:
        // and E:.
        if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
        (*letters)[letter++] = DriveMapping{DriveKind::Device, path};
    }
}

// Call with g_mutex held; both the loaded flag and the letters are changed here.
const DriveMap& Loaded() {
    DriveMap& map = Map();
    if (!map.loaded) {
        // Clears what an earlier load left, so a letter removed from the store does not survive a
        // reload.
        map.letters.fill(DriveMapping{});
        if (!ReadStore(&map.letters)) DetectOpticalDrives(&map.letters);
        map.loaded = true;
    }
    return map;
}

int LetterIndex(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

}  // namespace

DriveMapping LookupDrive(char letter) {
    const int i = LetterIndex(letter);
    if (i < 0) return DriveMapping{};
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns a copy made under the lock, so a later reload cannot change what the caller holds.
    return Loaded().letters[static_cast<std::size_t>(i)];
}

void ReloadDriveMap() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Map().loaded = false;
}

}  // namespace platform

UINT GetDriveTypeA(LPCSTR root) {
    // The tests run left to right and stop at the terminator, so a short string is not read past
    // its end. "D:" and "D:\" pass, "D:\x" does not.
    if (!root || !root[0] || root[1] != ':' || (root[2] && ((root[2] != '\\' && root[2] != '/') || root[3])))
        return DRIVE_NO_ROOT_DIR;
    switch (platform::LookupDrive(root[0]).kind) {
        case platform::DriveKind::Device:
        case platform::DriveKind::Emulated:
            return DRIVE_CDROM;
        case platform::DriveKind::Folder:
            return DRIVE_FIXED;
        case platform::DriveKind::None:
            break;
    }
    return DRIVE_NO_ROOT_DIR;
}

DWORD GetLogicalDrives() {
    DWORD mask = 0;
    // Drives at D: and E: set bits 3 and 4, a mask of 0x18.
    for (int i = 0; i < 26; ++i)
        if (platform::LookupDrive(static_cast<char>('A' + i)).kind != platform::DriveKind::None)
            mask |= 1u << i;
    return mask;
}
