// Environment, version, modules, process queries and user messages.
#pragma once

#include <cstdarg>
#include <cstddef>

#include <vtlqro/vtlbase.h>

#include "platform/files.h"

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr BYTE VER_NT_SERVER = 3;

// Answers a fixed system: NT 5.1 workstation, which the system's version
// classifiers map to code 10 (current-user settings first, storage I/O
// controls for drives, wide-path opens). The size field selects the basic or
// the extended record.
BOOL GetVersionExA(OSVERSIONINFOA* info);

namespace platform {
// Test-only: make GetVersionExA answer another system (null restores).
void SetVersionOverrideForTesting(const OSVERSIONINFOEXA* info, bool fail = false);
}  // namespace platform

// Modules (dlopen). HMODULE of the module that holds an address: see
// platform::ModuleOfAddress.
typedef void* HMODULE;
typedef void (*FARPROC)();
HMODULE LoadLibraryA(LPCSTR path);
HMODULE GetModuleHandleA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// Full path of the module's file; null module means the executable.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

namespace platform {
// Path of the shared object (or executable) that contains the address.
bool ModulePathOfAddress(const void* address, char* buffer, std::size_t size);
// The last dlerror text, for callers that report why a module did not load.
const char* LastModuleError();
}  // namespace platform

// Process queries: read-only; nothing in the system changes the host
// process's affinity, so SetProcessAffinityMask refuses.
HANDLE GetCurrentProcess();
BOOL GetProcessAffinityMask(HANDLE process, std::uintptr_t* processMask, std::uintptr_t* systemMask);
BOOL SetProcessAffinityMask(HANDLE process, std::uintptr_t mask);
BOOL IsWow64Process(HANDLE process, BOOL* wow64);
inline constexpr DWORD PF_XMMI_INSTRUCTIONS_AVAILABLE = 6;
inline constexpr DWORD PF_3DNOW_INSTRUCTIONS_AVAILABLE = 7;
inline constexpr DWORD PF_XMMI64_INSTRUCTIONS_AVAILABLE = 10;
BOOL IsProcessorFeaturePresent(DWORD feature);

// Shell path helper: pointer to the last component's extension (from its
// last dot), or to the terminator when there is none.
LPSTR PathFindExtensionA(LPCSTR path);

// Message boxes write "caption: text" to standard error and answer IDOK.
typedef void* HWND;
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr int IDOK = 1;
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Bounded formatting as the Windows C runtime does it: at most count bytes
// are written; returns the length, or -1 when the text did not fit (then no
// terminator is guaranteed, as on Windows).
int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args);
int _snprintf(char* buffer, std::size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));
