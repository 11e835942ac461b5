// Page-file-backed file mappings: anonymous memory of the mapping's size,
// at most 0x0FFFFFFF bytes (the largest the disc layer's metadata cache
// asks for), with views that are windows into it. Mappings of files are not
// supported.
#pragma once

#include <cstddef>

#include <vtlqro/vtlbase.h>

#include "platform/files.h"

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001Fu;

inline constexpr std::uint64_t kMaxAnonymousMapping = 0x0FFFFFFFu;

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* sa, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name);
// offset: a multiple of the allocation granularity; bytes 0 maps to the end.
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, std::size_t bytes);
BOOL UnmapViewOfFile(const void* view);

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    std::uintptr_t dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
void GetSystemInfo(SYSTEM_INFO* info);
