// Modules over the dynamic loader. Symbols of a loaded module stay local
// to it (RTLD_LOCAL), as each Windows DLL has its own namespace.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/system.h"

namespace {

thread_local std::string tLastModuleError;

void NoteDlError(DWORD code) {
    const char* e = dlerror();
    tLastModuleError = e ? e : "";
    SetLastError(code);
}

std::string ExecutablePath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// A relative path is made absolute (not resolved through links), so the
// name the module was loaded under stays a full path for later queries.
std::string Absolute(const char* path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? std::string(path) : p.lexically_normal().string();
}

// Copies with truncation as GetModuleFileNameA does: the result is always
// terminated; a cut name returns the buffer size and the last error says so.
DWORD CopyName(const std::string& name, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() + 1 > size) {
        std::memcpy(buffer, name.data(), size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<DWORD>(name.size());
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR path) {
    if (!path || !*path) {
        tLastModuleError = "no module name";
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A bare name is searched for as the loader does; a path is used as given.
    const std::string name = std::strchr(path, '/') ? Absolute(path) : std::string(path);
    dlerror();
    void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        NoteDlError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    tLastModuleError.clear();
    return h;
}

// No reference is taken, as with Windows: the handle is valid while the
// module stays loaded by someone else.
HMODULE GetModuleHandleA(LPCSTR name) {
    dlerror();
    if (!name) return dlopen(nullptr, RTLD_NOW);
    const std::string n = std::strchr(name, '/') ? Absolute(name) : std::string(name);
    void* h = dlopen(n.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) {
        NoteDlError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(h);
    return h;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Ordinals (small integers in place of a name) do not exist here.
    if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* sym = dlsym(module, name);
    if (!sym) {
        NoteDlError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dlerror();
    if (dlclose(module) != 0) {
        NoteDlError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string name;
    if (module) {
        struct link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) {
            NoteDlError(ERROR_INVALID_HANDLE);
            return 0;
        }
        name = map->l_name && *map->l_name ? Absolute(map->l_name) : ExecutablePath();
    } else {
        name = ExecutablePath();
    }
    if (name.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return CopyName(name, buffer, size);
}

namespace platform {

bool ModulePathOfAddress(const void* address, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return false;
    Dl_info info{};
    struct link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return false;
    // The executable's own entry has an empty name.
    const std::string name = map && map->l_name && *map->l_name ? Absolute(map->l_name) : ExecutablePath();
    if (name.empty() || name.size() + 1 > size) return false;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return true;
}

const char* LastModuleError() { return tLastModuleError.c_str(); }

}  // namespace platform
