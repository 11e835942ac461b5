// Win32 file calls over POSIX descriptors. Paths are bytes (the ANSI code
// page is UTF-8, but any bytes pass); "\" and "/" both separate components;
// a leading "X:" is resolved through the drive map (drives.h).
#pragma once

#include <functional>
#include <string>

#include <vtlqro/vtlbase.h>

#include "platform/errors.h"
#include "platform/kernel_object.h"

typedef void* HANDLE;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

struct SECURITY_ATTRIBUTES;

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* sa, DWORD creation,
                   DWORD flags, HANDLE templ);
BOOL ReadFile(HANDLE h, void* buf, DWORD count, DWORD* done, void* overlapped);
BOOL WriteFile(HANDLE h, const void* buf, DWORD count, DWORD* done, void* overlapped);
// 64-bit position split in two halves, as Win32 does it.
DWORD SetFilePointer(HANDLE h, LONG distLow, LONG* distHigh, DWORD method);
DWORD GetFileSize(HANDLE h, DWORD* sizeHigh);
BOOL CloseHandle(HANDLE h);
BOOL DeviceIoControl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                     void* overlapped);
BOOL DeleteFileA(LPCSTR path);
DWORD GetFileAttributesA(LPCSTR path);
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* sa);

namespace platform {

// The Linux path for a path as the system writes it: separators unified,
// a mapped "X:" prefix replaced by its folder, case-insensitive component
// matching where the drive map asks for it. Returns false when the path
// names a drive letter that is not mapped to a folder.
bool TranslatePath(const char* path, std::string* out);

// Wraps a handle object; the caller's object is owned by the handle.
HANDLE MakeHandle(KernelObject* obj);
// The object behind a handle of the given kind, or null (last error set).
KernelObject* HandleObject(HANDLE h, int kind = 0);

// Hook for "\\.\X:" device opens; the disc layer installs it. Returns a
// new device object, or null with the last error set.
using DeviceOpener = std::function<KernelObject*(char letter, DWORD access)>;
void SetDeviceOpener(DeviceOpener opener);

}  // namespace platform
