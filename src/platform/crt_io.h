// The C runtime's low-level file calls as the Windows runtime names them.
// A descriptor handed out is never 0, 1 or 2: callers treat 0 as failure.
#pragma once

#include <cstdint>
#include <cstdio>

#include <vtlqro/vtlbase.h>

inline constexpr int _O_RDONLY = 0x0000;
inline constexpr int _O_WRONLY = 0x0001;
inline constexpr int _O_RDWR = 0x0002;
inline constexpr int _O_APPEND = 0x0008;
inline constexpr int _O_CREAT = 0x0100;
inline constexpr int _O_TRUNC = 0x0200;
inline constexpr int _O_EXCL = 0x0400;
inline constexpr int _O_TEXT = 0x4000;
inline constexpr int _O_BINARY = 0x8000;
inline constexpr int _S_IREAD = 0x0100;
inline constexpr int _S_IWRITE = 0x0080;

// Flags are the Windows _O_ values above; paths as in files.h.
int _open(const char* path, int flags, int pmode = 0);
// Wide path: UTF-16, converted to the ANSI code page (UTF-8) for the open.
int _wopen(const OLECHAR* path, int flags, int pmode = 0);
int _read(int fd, void* buf, unsigned int count);
int _write(int fd, const void* buf, unsigned int count);
int _close(int fd);
std::int64_t _lseeki64(int fd, std::int64_t offset, int origin);
std::int64_t _telli64(int fd);
std::int64_t _filelengthi64(int fd);

namespace platform {

// The runtime's fopen: a stdio stream over _open, so the path goes through
// the same translation (drive letters, either separator) and a folder is
// refused. mode is "r", "w" or "a", with "+", "b", "t" or "x"; null with
// errno set on failure.
std::FILE* OpenStdioFile(const char* path, const char* mode);

}  // namespace platform
