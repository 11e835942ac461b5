// FindFirstFileA / FindNextFileA over directory listings, with "*" and "?"
// wildcards in the last component (case-insensitive, ASCII folding).
#pragma once

#include <vtlqro/vtlbase.h>

#include "platform/file_time.h"
#include "platform/files.h"

inline constexpr int MAX_PATH = 260;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;  // exactly 0x10 for a folder; 0x20 or 0x80 based for files
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE h, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE h);
