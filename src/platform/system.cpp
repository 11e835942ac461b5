/*
 * Answers Windows queries about the environment, system version and processors, and supplies a few
 * path, message and formatting helpers. The version is a fixed record unless a test has installed
 * an override or a forced failure, both kept under one mutex. Process queries accept just the
 * pseudo handle that GetCurrentProcess returns. Refused queries generally return zero or FALSE
 * with the reason in the last error.
 */
#include "platform/system.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/cpu.h"

static_assert(sizeof(OSVERSIONINFOA) == 148, "basic version record as Win32 lays it out");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "extended version record as Win32 lays it out");

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* value = std::getenv(name);
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::size_t len = std::strlen(value);
    // Keeps len + 1 within a DWORD for the return below.
    if (len >= 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // For the value "abc", size 3 returns 4 and leaves the buffer alone, while size 4 copies four
    // bytes and returns 3. A result larger than size therefore means nothing was stored.
    if (!buffer || size <= len) return static_cast<DWORD>(len + 1);  // the size needed, terminator included
    std::memcpy(buffer, value, len + 1);
    // An empty value answers 0, told apart from "absent" by the last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(len);
}

namespace {

// Guards the three variables below, so a reader cannot see a half-written override.
std::mutex g_versionMutex;
bool g_versionOverridden = false;
bool g_versionFails = false;
// Meaningful only while g_versionOverridden is true.
OSVERSIONINFOEXA g_versionOverride;

OSVERSIONINFOEXA FixedVersion() {
    OSVERSIONINFOEXA v;
    // Also leaves the service pack string empty and the fields not named below at zero.
    std::memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = sizeof v;
    v.dwMajorVersion = 5;
    v.dwMinorVersion = 1;
    v.dwBuildNumber = 2600;
    v.dwPlatformId = VER_PLATFORM_WIN32_NT;
    v.wProductType = VER_NT_WORKSTATION;
    return v;
}

}  // namespace

namespace platform {
// A null info brings the fixed version back, but fail is applied either way, so (nullptr, false)
// restores normal behaviour.
void SetVersionOverrideForTesting(const OSVERSIONINFOEXA* info, bool fail) {
    std::lock_guard<std::mutex> lock(g_versionMutex);
    g_versionOverridden = info != nullptr;
    if (info) g_versionOverride = *info;
    g_versionFails = fail;
}
}  // namespace platform

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller must fill in the size beforehand: 148 selects the basic record, 156 the extended
    // one.
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    OSVERSIONINFOEXA v;
    {
        std::lock_guard<std::mutex> lock(g_versionMutex);
        // A forced failure wins over an override that is also set.
        if (g_versionFails) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        v = g_versionOverridden ? g_versionOverride : FixedVersion();
    }
    // An override carries its own size field and perhaps an unterminated string, so both are put
    // right before the copy.
    v.dwOSVersionInfoSize = size;
    v.szCSDVersion[sizeof v.szCSDVersion - 1] = 0;
    // The basic record is the extended one's prefix; copy only what the caller has.
    std::memcpy(info, &v, size);
    return TRUE;
}

namespace {
// Not an entry in a handle table, just a marker value that the process calls compare against.
inline HANDLE CurrentProcessPseudoHandle() {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}
}  // namespace

HANDLE GetCurrentProcess() { return CurrentProcessPseudoHandle(); }

BOOL GetProcessAffinityMask(HANDLE process, std::uintptr_t* processMask, std::uintptr_t* systemMask) {
    if (process != CurrentProcessPseudoHandle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!processMask || !systemMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    constexpr int kBits = static_cast<int>(sizeof(std::uintptr_t) * 8);
    std::uintptr_t mine = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        // The one is as wide as the mask; a plain int would make shifts past bit 31 undefined.
        for (int i = 0; i < kBits; ++i)
            if (CPU_ISSET(i, &set)) mine |= std::uintptr_t{1} << i;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::uintptr_t all = 0;
    // Assumes processors numbered from 0, so 4 online gives 0xF. If the process may run only on
    // processor 5 with 2 online, this gives 0x3 and the system mask becomes 0x23. A sysconf
    // failure (-1) adds no bits.
    for (long i = 0; i < online && i < kBits; ++i) all |= std::uintptr_t{1} << i;
    if (mine == 0) mine = 1;  // more than a mask's worth of processors: report at least one
    *processMask = mine;
    *systemMask = all | mine;  // the process's processors are always among the system's
    return TRUE;
}

BOOL SetProcessAffinityMask(HANDLE process, std::uintptr_t mask) {
    (void)process;
    (void)mask;
    // The library is a guest in its host's process and never narrows or
    // widens where it runs.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL IsWow64Process(HANDLE process, BOOL* wow64) {
    if (process != CurrentProcessPseudoHandle() || !wow64) {
        SetLastError(process != CurrentProcessPseudoHandle() ? ERROR_INVALID_HANDLE
                                                             : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = FALSE;
    return TRUE;
}

BOOL IsProcessorFeaturePresent(DWORD feature) {
    DWORD regs[4];
    switch (feature) {
        case PF_XMMI_INSTRUCTIONS_AVAILABLE:
            platform::Cpuid(1, regs);
            return (regs[3] >> 25) & 1;
        case PF_XMMI64_INSTRUCTIONS_AVAILABLE:
            platform::Cpuid(1, regs);
            return (regs[3] >> 26) & 1;
        case PF_3DNOW_INSTRUCTIONS_AVAILABLE:
            // Asks for the highest extended leaf first, because a leaf beyond it does not return
            // meaningful feature bits.
            platform::Cpuid(0x80000000u, regs);
            if (regs[0] < 0x80000001u) return FALSE;
            platform::Cpuid(0x80000001u, regs);
            return (regs[3] >> 31) & 1;
        default:
            return FALSE;
    }
}

// The result points into the caller's string: "a.tar.gz" gives ".gz". With no extension it points
// at the terminator, so it is null only for a null path.
LPSTR PathFindExtensionA(LPCSTR path) {
    if (!path) return nullptr;
    const char* dot = nullptr;
    const char* p = path;
    for (; *p; ++p) {
        // A separator discards a dot seen earlier, so "dir.x/file" has no extension.
        if (*p == '\\' || *p == '/')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return const_cast<LPSTR>(dot ? dot : p);
}

// Shows no window and waits for nobody; the text goes to stderr and the answer is IDOK whatever
// buttons type asks for.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    (void)owner;
    (void)type;
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
    std::fflush(stderr);
    return IDOK;
}

int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args) {
    if (!format) return -1;
    va_list copy;
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the single
    // formatting pass that follows.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return -1;
    const std::size_t len = static_cast<std::size_t>(n);
    if (len < count) {
        std::vsnprintf(buffer, count, format, args);
        return n;
    }
    // The text does not fit with its terminator: the first count bytes are
    // stored and nothing more, as the Windows runtime does.
    if (count > 0) {
        // Formatted aside because vsnprintf would spend the last of the count bytes on a
        // terminator.
        std::string text(len + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        std::memcpy(buffer, text.data(), count);
    }
    // For "hello", count 6 stores it terminated and returns 5, count 5 stores five bytes without a
    // terminator and returns 5, and count 4 stores "hell" and returns -1.
    return len == count ? n : -1;
}

int _snprintf(char* buffer, std::size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = _vsnprintf(buffer, count, format, args);
    va_end(args);
    return n;
}
