/*
 * Reads the CDDB client's settings from the registry, falling back to the given default when a
 * value cannot be used. Text goes through QueryText, one attempt per root key, while numbers go to
 * ReadRegistrySetting. No value is kept between calls, so a registry change shows at the next
 * call.
 */
#include "cddb/cddb_settings.h"

#include "base/settings.h"
#include "platform/registry.h"

namespace {

bool QueryText(HKEY root, const char* keyPath, const char* name, std::string* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || size == 0) return false;
    // The stored size may count the terminator, so the text is cut at its first NUL.
    out->assign(data, size);
    out->resize(out->find('\0') == std::string::npos ? out->size() : out->find('\0'));
    return true;
}

}  // namespace

std::string CddbSettingText(const char* name, const char* defaultValue) {
    char keyPath[64];
    if (name && GetRegistryKeyPath(4, keyPath, sizeof keyPath, 1) == 0) {
        const int code = GetOsVersionCode();
        // Other version codes skip the current user's key and read the local machine's only.
        const bool userFirst = code == 6 || code == 10 || code == 12 || code == 14 || code == 15;
        std::string value;
        if (userFirst && QueryText(HKEY_CURRENT_USER, keyPath, name, &value)) return value;
        if (QueryText(HKEY_LOCAL_MACHINE, keyPath, name, &value)) return value;
    }
    return defaultValue ? defaultValue : "";
}

DWORD CddbSettingNumber(const char* name, DWORD defaultValue) {
    return ReadRegistrySetting(name, defaultValue, 0);
}

std::string CddbDefaultServer() { return CddbSettingText("CDDBServer", kCddbDefaultServer); }

std::int32_t CddbDefaultPort() {
    DWORD port = CddbSettingNumber("CDDBPort", kCddbDefaultPort);
    // A stored 0 or 70000 yields 80.
    return port >= 1 && port <= 65535 ? static_cast<std::int32_t>(port)
                                      : static_cast<std::int32_t>(kCddbDefaultPort);
}
