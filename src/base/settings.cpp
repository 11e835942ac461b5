/*
 * Reads DWORD settings from the registry and classifies the running Windows version.
 * ReadRegistrySetting gets the key path through FillKeyPath, which caches it in g_keyPath, then
 * tries the user's hive and the machine's hive through QueryDword. The path comes from an
 * environment variable or else from the default key. The version code decides whether the user's
 * hive is consulted at all.
 */
#include "base/settings.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/registry.h"
#include "platform/system.h"

namespace {

constexpr int kKeyPathIndex = 4;
constexpr int kKeyPathBytes = 63;
constexpr DWORD kEnvValueBytes = 64;

// Filled once, under the lock; a failed fill is tried again on the next read.
std::mutex g_keyPathLock;
std::atomic<bool> g_keyPathSet{false};
char g_keyPath[kKeyPathBytes + 1];

// 0 copied, else the text's length (the buffer then stays empty).
int CopyPath(const char* text, char* buffer, int size) {
    std::size_t length = std::strlen(text);
    if (!buffer || size <= 0 || length + 1 > static_cast<std::size_t>(size)) return static_cast<int>(length);
    std::memcpy(buffer, text, length + 1);
    return 0;
}

bool FillKeyPath() {
    if (g_keyPathSet.load(std::memory_order_acquire)) return true;
    // The flag is checked again under the lock, since another thread may have filled the path
    // while this one waited. The release store comes after the text is written, so a reader that
    // sees true can use g_keyPath without the lock.
    std::lock_guard<std::mutex> lock(g_keyPathLock);
    if (g_keyPathSet.load(std::memory_order_relaxed)) return true;
    if (GetRegistryKeyPath(kKeyPathIndex, g_keyPath, kKeyPathBytes, 1) != 0) return false;
    g_keyPathSet.store(true, std::memory_order_release);
    return true;
}

bool QueryDword(HKEY root, const char* name, DWORD* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, g_keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // Starts at zero so that a value shorter than four bytes reads as if padded: the single byte 5
    // gives 5. A longer value fails the query, and *value stays untouched.
    BYTE data[4] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return false;
    *value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
             static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
    return true;
}

}  // namespace

// Returns 0 when the path is stored, -1 for a bad index or when nothing is set and no default is
// wanted, and otherwise the text's length, so a null buffer asks for the length.
int GetRegistryKeyPath(int index, char* buffer, int size, int useDefault) {
    if (index < 0 || index > 4) return -1;
    if (buffer && size > 0) std::memset(buffer, 0, static_cast<std::size_t>(size));
    char name[64];
    std::snprintf(name, sizeof name, "__@@0C025CFF_37A9_4908_9323_15FA0E0D5E06_%d", index);
    char value[kEnvValueBytes];
    DWORD got = GetEnvironmentVariableA(name, value, kEnvValueBytes);
    // A value too long for its buffer is ignored rather than cut to a key
    // that was never asked for.
    if (got > 0 && got < kEnvValueBytes) {
        value[got] = 0;
        return CopyPath(value, buffer, size);
    }
    if (!useDefault) return -1;
    return CopyPath(kDefaultSettingsKey, buffer, size);
}

DWORD ReadRegistrySetting(const char* name, DWORD defaultValue, int machineOnly) {
    int code = GetOsVersionCode();
    if (!name || !FillKeyPath()) return defaultValue;
    // Other codes, such as 5 or the 5.2 server's 13, go straight to the machine's hive.
    bool userFirst = code == 6 || code == 10 || code == 12 || code == 14 || code == 15;
    DWORD value = 0;
    if (userFirst && !machineOnly && QueryDword(HKEY_CURRENT_USER, name, &value)) return value;
    if (QueryDword(HKEY_LOCAL_MACHINE, name, &value)) return value;
    return defaultValue;
}

bool IsWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// ReadRegistrySetting and CheckOsSupport compare these codes as literals, so a changed mapping
// alters both. Version 5.2 gives 13 on a server and 12 otherwise; 10.0 shares code 10 with 5.1.
int GetOsVersionCode() {
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) return 0;
    switch (ex.dwPlatformId) {
        case VER_PLATFORM_WIN32s:
            return 1;
        case VER_PLATFORM_WIN32_WINDOWS:
            if (ex.dwMinorVersion == 0) return 2;
            return ex.dwMinorVersion < 11 ? 3 : 9;
        case VER_PLATFORM_WIN32_NT:
            switch (ex.dwMajorVersion) {
                case 3:
                    return 4;
                case 4:
                    return 5;
                case 5:
                    if (ex.dwMinorVersion == 0) return 6;
                    if (ex.dwMinorVersion == 1) return 10;
                    if (ex.dwMinorVersion == 2) return ex.wProductType == VER_NT_SERVER ? 13 : 12;
                    return 0;
                case 6:
                    return IsWow64() ? 15 : 14;
                default:
                    return ex.dwMajorVersion > 6 ? 10 : 0;
            }
        default:
            return 0;
    }
}

namespace base_testing {
// Call only while no other thread reads settings: QueryDword uses g_keyPath without the lock.
void ResetSettingsKeyPath() {
    std::lock_guard<std::mutex> lock(g_keyPathLock);
    g_keyPathSet.store(false, std::memory_order_release);
    std::memset(g_keyPath, 0, sizeof g_keyPath);
}
}  // namespace base_testing
