/*
 * Reads and writes bytes and little-endian numbers over three kinds of storage: a Win32 file
 * handle, a CRT file descriptor and a memory block that grows. The typed calls convert through
 * LoadLe and StoreLe, so the stored byte order does not depend on the machine. CrtFileStream rests
 * on the free Crt functions, where descriptor 0 means "not open". The streams differ when data
 * runs out: the CRT typed reads keep preset bytes of 0xFF (or of -1.0 for a double), while the
 * other two fill with zeros.
 */
#include "base/binary_stream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "base/aligned_memory.h"
#include "platform/crt_io.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// Builds the value from the highest byte down: for the bytes 34 12, v is first 0x12 and then
// 0x1234. A double is carried as its 64-bit pattern, since a cast would convert the number instead
// of its bits.
template <typename T>
T LoadLe(const std::uint8_t* b) {
    std::uint64_t v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) v = (v << 8) | b[i];
    if constexpr (sizeof(T) == 8 && !std::is_integral_v<T>) {
        T out;
        std::memcpy(&out, &v, 8);
        return out;
    } else {
        return static_cast<T>(v);
    }
}

// Writes the lowest byte first, so the word 0x1234 becomes 34 12. A type that is not an integer
// has to be eight bytes wide, because the copy below takes eight bytes from the value.
template <typename T>
void StoreLe(std::uint8_t* b, T value) {
    std::uint64_t v;
    if constexpr (!std::is_integral_v<T>) {
        std::memcpy(&v, &value, 8);
    } else {
        v = static_cast<std::uint64_t>(value);
    }
    for (std::size_t i = 0; i < sizeof(T); ++i, v >>= 8) b[i] = static_cast<std::uint8_t>(v);
}

// Reads up to n bytes over the preset bytes in b (the low bytes first).
void CrtReadOver(int fd, std::uint8_t* b, unsigned n) {
    // With no open file the preset bytes stay as they are and become the caller's result.
    if (fd <= 0) return;
    unsigned done = 0;
    while (done < n) {
        // _read may deliver less than asked, so the loop goes on until n bytes are in or it
        // reports the end (0) or an error (-1). With a single byte 05 left, a dword read ends as
        // 0xFFFFFF05.
        int got = _read(fd, b + done, n - done);
        if (got <= 0) break;
        done += static_cast<unsigned>(got);
    }
}

// Only mode 1 empties an existing file; modes 2 and 3 create a missing one but keep old content.
// Binary mode matters in each, since text mode would translate line ends. The -1 for an unknown
// mode makes both open functions return 0.
int CrtFlags(int mode) {
    switch (mode) {
        case 0:
            return _O_RDONLY | _O_BINARY;
        case 1:
            return _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY;
        case 2:
            return _O_RDWR | _O_CREAT | _O_BINARY;
        case 3:
            return _O_WRONLY | _O_CREAT | _O_BINARY;
        default:
            return -1;
    }
}

// Gives 1 to 3 for the Windows 9x line, 4 to 6 for the NT line and 0 when the system cannot be
// told. Versions 4.0, 5.0 and 5.1 on NT give 4, 5 and 6. CrtOpenWide relies on every NT level
// being 4 or more.
int ComputeOsVersionLevel() {
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    OSVERSIONINFOA* info = reinterpret_cast<OSVERSIONINFOA*>(&ex);
    if (!GetVersionExA(info)) {
        // Older systems refuse the extended structure, so the call is repeated with the size of
        // the basic one, which is the leading part of the same memory.
        ex = OSVERSIONINFOEXA{};
        ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(info)) return 0;
    }
    if (ex.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (ex.dwMajorVersion == 4 && ex.dwMinorVersion == 0) return 1;
        if (ex.dwMajorVersion == 4 && ex.dwMinorVersion == 10) return 2;
        return 3;
    }
    if (ex.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (ex.dwMajorVersion < 5) return 4;
        if (ex.dwMajorVersion == 5 && ex.dwMinorVersion == 0) return 5;
        return 6;
    }
    return 0;
}

// Holds -1 until the level is computed; 0 cannot serve for that, as it is a real answer.
std::atomic<int> g_osVersionLevel{-1};

}  // namespace

// ---------------------------------------------------------------------------
// File functions

int GetOsVersionLevel() {
    // Two threads may both find -1 and compute the level; they store the same answer, so no lock
    // is needed.
    int level = g_osVersionLevel.load(std::memory_order_acquire);
    if (level < 0) {
        level = ComputeOsVersionLevel();
        g_osVersionLevel.store(level, std::memory_order_release);
    }
    return level;
}

namespace base_testing {
// Only forgets the stored level; the next GetOsVersionLevel call works it out again.
void RecomputeOsVersionLevel() { g_osVersionLevel.store(-1, std::memory_order_release); }
}  // namespace base_testing

// Returns a descriptor of 1 or more, or 0 for a null path, an unknown mode or a failed open.
int CrtOpenAnsi(const char* path, int mode) {
    int flags = CrtFlags(mode);
    if (!path || flags < 0) return 0;
    int fd = _open(path, flags, _S_IREAD | _S_IWRITE);
    return fd < 1 ? 0 : fd;
}

int CrtOpenWide(const OLECHAR* path, int mode) {
    int flags = CrtFlags(mode);
    if (!path || flags < 0) return 0;
    // The wide open is used on the NT line only; on other levels the path goes through the ANSI
    // code page.
    if (GetOsVersionLevel() >= 4) {
        int fd = _wopen(path, flags, _S_IREAD | _S_IWRITE);
        return fd < 1 ? 0 : fd;
    }
    // Up to three bytes per UTF-16 unit in the ANSI code page.
    char ansi[3 * 260 + 1];
    // A path that does not convert or fit fails here, so a cut path is never opened.
    if (WideToAnsi(path, ansi, static_cast<int>(sizeof ansi)) == 0) return 0;
    return CrtOpenAnsi(ansi, mode);
}

std::uint16_t CrtReadWord(int fd) {
    std::uint8_t b[2] = {0xFF, 0xFF};
    CrtReadOver(fd, b, 2);
    return LoadLe<std::uint16_t>(b);
}

// The all-ones result of a failed read can also be real data, so a caller that must tell them
// apart needs another check, such as the position.
std::uint32_t CrtReadDword(int fd) {
    std::uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    CrtReadOver(fd, b, 4);
    return LoadLe<std::uint32_t>(b);
}

std::uint8_t CrtReadByte(int fd) {
    std::uint8_t b[1] = {0xFF};
    CrtReadOver(fd, b, 1);
    return b[0];
}

double CrtReadDouble(int fd) {
    std::uint8_t b[8];
    // Without any data the result is -1.0. A short read replaces the low bytes first, so after six
    // bytes the top two, with sign and exponent, are still those of -1.0.
    StoreLe(b, -1.0);
    CrtReadOver(fd, b, 8);
    return LoadLe<double>(b);
}

void CrtClose(int fd) {
    if (fd >= 1) _close(fd);
}

std::int64_t CrtSeek64(int fd, std::int64_t offset, int origin) {
    if (fd <= 0) return -1;
    return _lseeki64(fd, offset, origin);
}

// The result points into the caller's path, at the dot or, without an extension, at the
// terminator; it lives no longer than the path.
const char* GetFileExtension(const char* path) { return path ? PathFindExtensionA(path) : nullptr; }

// ---------------------------------------------------------------------------
// Win32FileStream

Win32FileStream::Win32FileStream(const char* path, int mode) : handle_(INVALID_HANDLE_VALUE) {
    // A null path, or a mode other than 0 and 1, leaves the handle invalid. Mode 0 lets others
    // read the file meanwhile; mode 1 empties it and shares it with nobody.
    if (!path) return;
    if (mode == 0)
        handle_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    else if (mode == 1)
        handle_ = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

Win32FileStream::~Win32FileStream() {
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
}

std::intptr_t Win32FileStream::GetHandle() { return reinterpret_cast<std::intptr_t>(handle_); }

int Win32FileStream::Read(void* buffer, int count) {
    // End of file, an error and a bad argument all give 0 here, while CrtFileStream reports the
    // last two as -1.
    if (count <= 0 || !buffer) return 0;
    DWORD done = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
    return static_cast<int>(done);
}

int Win32FileStream::Write(const void* buffer, int count) {
    if (count <= 0 || !buffer) return 0;
    DWORD done = 0;
    if (!WriteFile(handle_, buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
    return static_cast<int>(done);
}

// A short read leaves the missing high bytes 0.
std::uint16_t Win32FileStream::ReadWord() {
    std::uint8_t b[2] = {};
    Read(b, 2);
    return LoadLe<std::uint16_t>(b);
}

// Bytes 01 02 03 at the end of a file give 0x00030201.
std::uint32_t Win32FileStream::ReadDword() {
    std::uint8_t b[4] = {};
    Read(b, 4);
    return LoadLe<std::uint32_t>(b);
}

std::uint8_t Win32FileStream::ReadByte() {
    std::uint8_t b[1] = {};
    Read(b, 1);
    return b[0];
}

double Win32FileStream::ReadDouble() {
    std::uint8_t b[8] = {};
    // Part of a double's bits would be a meaningless number, so a short read gives 0.0; the bytes
    // it did read are still consumed.
    if (Read(b, 8) != 8) return 0.0;
    return LoadLe<double>(b);
}

// The typed writes return the bytes written, so any result below the value's width means failure.
int Win32FileStream::WriteByte(std::uint8_t value) { return Write(&value, 1); }

int Win32FileStream::WriteWord(std::uint16_t value) {
    std::uint8_t b[2];
    StoreLe(b, value);
    return Write(b, 2);
}

int Win32FileStream::WriteDword(std::uint32_t value) {
    std::uint8_t b[4];
    StoreLe(b, value);
    return Write(b, 4);
}

int Win32FileStream::WriteDouble(double value) {
    std::uint8_t b[8];
    StoreLe(b, value);
    return Write(b, 8);
}

std::int64_t Win32FileStream::Seek(std::int64_t offset, int origin) {
    DWORD method;
    switch (origin) {
        case 0:
            method = FILE_BEGIN;
            break;
        case 1:
            method = FILE_CURRENT;
            break;
        case 2:
            method = FILE_END;
            break;
        default:
            return -1;
    }
    // The offset travels as two 32-bit halves: 0x100000010 is high 1 and low 0x10, and -1 is all
    // ones in both. SetFilePointer also returns the high half of the new position through this
    // variable.
    LONG high = static_cast<LONG>(static_cast<std::uint64_t>(offset) >> 32);
    // All ones is also a valid low half: only the last error tells a
    // failure, so it must not hold an earlier call's code.
    SetLastError(ERROR_SUCCESS);
    DWORD low = SetFilePointer(handle_, static_cast<LONG>(static_cast<std::uint32_t>(offset)), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
    // The high half passes through an unsigned type before it is widened, so no sign bits spread
    // into the result.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
                                     low);
}

// A move by 0 from the current position changes nothing and returns where the file stands.
std::int64_t Win32FileStream::Tell() { return Seek(0, 1); }

std::int64_t Win32FileStream::GetSize() {
    DWORD high = 0;
    // As in Seek, a low half of all ones is possible: a file of 4294967295 bytes has it, and only
    // the last error tells it from a failure.
    SetLastError(ERROR_SUCCESS);
    DWORD low = GetFileSize(handle_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return -1;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// ---------------------------------------------------------------------------
// CrtFileStream

CrtFileStream::CrtFileStream(const OLECHAR* path, int mode) : fd_(CrtOpenWide(path, mode)) {}
// A failed open leaves fd_ at 0, which the other methods check for, directly or in the Crt
// functions.
CrtFileStream::CrtFileStream(const char* path, int mode) : fd_(CrtOpenAnsi(path, mode)) {}

CrtFileStream::~CrtFileStream() { CrtClose(fd_); }

std::intptr_t CrtFileStream::GetHandle() { return fd_; }

int CrtFileStream::Read(void* buffer, int count) {
    if (fd_ <= 0 || count < 0 || (!buffer && count > 0)) return -1;
    return _read(fd_, buffer, static_cast<unsigned>(count));
}

int CrtFileStream::Write(const void* buffer, int count) {
    if (fd_ <= 0 || count < 0 || (!buffer && count > 0)) return -1;
    return _write(fd_, buffer, static_cast<unsigned>(count));
}

std::uint16_t CrtFileStream::ReadWord() { return CrtReadWord(fd_); }
std::uint32_t CrtFileStream::ReadDword() { return CrtReadDword(fd_); }
std::uint8_t CrtFileStream::ReadByte() { return CrtReadByte(fd_); }
double CrtFileStream::ReadDouble() { return CrtReadDouble(fd_); }

int CrtFileStream::WriteByte(std::uint8_t value) { return Write(&value, 1); }

int CrtFileStream::WriteWord(std::uint16_t value) {
    std::uint8_t b[2];
    StoreLe(b, value);
    return Write(b, 2);
}

int CrtFileStream::WriteDword(std::uint32_t value) {
    std::uint8_t b[4];
    StoreLe(b, value);
    return Write(b, 4);
}

int CrtFileStream::WriteDouble(double value) {
    std::uint8_t b[8];
    StoreLe(b, value);
    return Write(b, 8);
}

std::int64_t CrtFileStream::Seek(std::int64_t offset, int origin) { return CrtSeek64(fd_, offset, origin); }

std::int64_t CrtFileStream::Tell() { return fd_ <= 0 ? -1 : _telli64(fd_); }

std::int64_t CrtFileStream::GetSize() { return fd_ <= 0 ? -1 : _filelengthi64(fd_); }

// ---------------------------------------------------------------------------
// MemoryBinaryStream

MemoryBinaryStream::MemoryBinaryStream(void* block, std::uint32_t size)
    : owns_(0), capacity_(size), position_(0), growth_(0), block_(static_cast<std::uint8_t*>(block)) {
    // The step is three quarters of the size but at most 8: a size of 4 gives 3, a size of 100
    // gives 8. The product is taken in 64 bits because size * 3 can pass 32.
    std::uint64_t threeQuarters = static_cast<std::uint64_t>(size) * 3 / 4;
    growth_ = static_cast<std::uint32_t>(threeQuarters < 8 ? threeQuarters : 8);
    if (!block_) {
        // Zeroed, so every byte up to the capacity reads as defined data.
        block_ = static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1));
        owns_ = 1;
        // With capacity 0 reads return nothing, yet a later write can still succeed, since realloc
        // of a null block acts as malloc.
        if (!block_) capacity_ = 0;
    }
}

MemoryBinaryStream::~MemoryBinaryStream() {
    // A block passed in by the caller is left to the caller, also after Grow has moved the data
    // elsewhere.
    if (owns_) std::free(block_);
}

// Returns the position, not the capacity, so after a backward Seek it is less than what was
// written. The pointer holds only until a write makes the block grow.
std::uint32_t MemoryBinaryStream::GetBuffer(void** block) {
    if (block) *block = block_;
    return position_;
}

// Grows to `needed` bytes. A caller's block is never reallocated: its bytes
// move into a block of our own first.
bool MemoryBinaryStream::Grow(std::uint64_t needed) {
    if (needed <= capacity_) return true;
    // Position and capacity are 32-bit fields, so a larger block could not be addressed.
    if (needed > UINT32_MAX) return false;
    std::uint8_t* fresh;
    if (owns_) {
        // Kept apart from block_ until it is known to be good: when realloc fails, the old block
        // and its data are still in use.
        fresh = static_cast<std::uint8_t*>(std::realloc(block_, static_cast<std::size_t>(needed)));
        if (!fresh) return false;
    } else {
        fresh = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(needed)));
        if (!fresh) return false;
        // The whole capacity is copied and not just up to the position, as a Seek may have gone
        // back before valid data.
        if (capacity_) std::memcpy(fresh, block_, capacity_);
        owns_ = 1;
    }
    // Reads may go up to the capacity, so the new tail must not hold leftover heap bytes.
    std::memset(fresh + capacity_, 0, static_cast<std::size_t>(needed - capacity_));
    block_ = fresh;
    capacity_ = static_cast<std::uint32_t>(needed);
    return true;
}

int MemoryBinaryStream::Read(void* buffer, int count) {
    // The limit is the capacity and not the last byte written, so reading on past written data
    // yields whatever the block holds there.
    if (count <= 0 || !buffer || !block_ || position_ >= capacity_) return 0;
    std::uint32_t n = capacity_ - position_;
    if (n > static_cast<std::uint32_t>(count)) n = static_cast<std::uint32_t>(count);
    std::memcpy(buffer, block_ + position_, n);
    position_ += n;
    return static_cast<int>(n);
}

int MemoryBinaryStream::Write(const void* buffer, int count) {
    if (count <= 0 || !buffer) return 0;
    // Room runs out at position + count >= capacity; grow by the step too,
    // so that a run of small writes does not reallocate on every call.
    if (static_cast<std::uint64_t>(position_) + static_cast<std::uint64_t>(count) >= capacity_) {
        if (!Grow(static_cast<std::uint64_t>(capacity_) + growth_ + static_cast<std::uint64_t>(count)))
            return 0;
    }
    std::memcpy(block_ + position_, buffer, static_cast<std::size_t>(count));
    position_ += static_cast<std::uint32_t>(count);
    return count;
}

// Typed reads take what is left; missing high bytes read as 0.
std::uint16_t MemoryBinaryStream::ReadWord() {
    std::uint8_t b[2] = {};
    Read(b, 2);
    return LoadLe<std::uint16_t>(b);
}

std::uint32_t MemoryBinaryStream::ReadDword() {
    std::uint8_t b[4] = {};
    Read(b, 4);
    return LoadLe<std::uint32_t>(b);
}

std::uint8_t MemoryBinaryStream::ReadByte() {
    std::uint8_t b[1] = {};
    Read(b, 1);
    return b[0];
}

double MemoryBinaryStream::ReadDouble() {
    std::uint8_t b[8] = {};
    if (Read(b, 8) != 8) return 0.0;
    return LoadLe<double>(b);
}

namespace {
// Stores at the position; the caller has made room for eight bytes.
template <typename T>
int PutTyped(std::uint8_t* block, std::uint32_t& position, T value) {
    // The position is a reference to the stream's own field, so the store and the advance happen
    // together.
    StoreLe(block + position, value);
    position += static_cast<std::uint32_t>(sizeof(T));
    return static_cast<int>(sizeof(T));
}
}  // namespace

// The typed writes make room for a double, whatever their width.
int MemoryBinaryStream::WriteByte(std::uint8_t value) {
    // With capacity 16, step 8 and position 8, even one byte grows the block to 32. When the test
    // is false, more than eight bytes are left.
    if (static_cast<std::uint64_t>(position_) + 8 >= capacity_ &&
        !Grow(std::uint64_t{capacity_} + growth_ + 8))
        return 0;
    // block_ is read only after Grow, which may have moved the block.
    return PutTyped(block_, position_, value);
}

int MemoryBinaryStream::WriteWord(std::uint16_t value) {
    if (static_cast<std::uint64_t>(position_) + 8 >= capacity_ &&
        !Grow(std::uint64_t{capacity_} + growth_ + 8))
        return 0;
    return PutTyped(block_, position_, value);
}

int MemoryBinaryStream::WriteDword(std::uint32_t value) {
    if (static_cast<std::uint64_t>(position_) + 8 >= capacity_ &&
        !Grow(std::uint64_t{capacity_} + growth_ + 8))
        return 0;
    return PutTyped(block_, position_, value);
}

// The only typed write that uses all eight bytes the check provides.
int MemoryBinaryStream::WriteDouble(double value) {
    if (static_cast<std::uint64_t>(position_) + 8 >= capacity_ &&
        !Grow(std::uint64_t{capacity_} + growth_ + 8))
        return 0;
    return PutTyped(block_, position_, value);
}

// Origin 2 counts the offset backwards from the end. A target outside
// 0..capacity is refused: -1, position unchanged.
std::int64_t MemoryBinaryStream::Seek(std::int64_t offset, int origin) {
    // With capacity 100, offset 10 from origin 2 lands on 90, while -10 would be 110 and is
    // refused. The capacity itself is allowed: reads there return 0 and a write grows the block.
    std::int64_t target;
    switch (origin) {
        case 0:
            target = offset;
            break;
        case 1:
            // A huge offset could wrap round into the valid range, so overflow is caught before
            // the range check.
            if (__builtin_add_overflow(static_cast<std::int64_t>(position_), offset, &target)) return -1;
            break;
        case 2:
            if (__builtin_sub_overflow(static_cast<std::int64_t>(capacity_), offset, &target)) return -1;
            break;
        default:
            return -1;
    }
    if (target < 0 || target > static_cast<std::int64_t>(capacity_)) return -1;
    position_ = static_cast<std::uint32_t>(target);
    return target;
}

std::int64_t MemoryBinaryStream::Tell() { return position_; }
// Counts the whole block, including room added by growth that nothing has been written to yet.
std::int64_t MemoryBinaryStream::GetSize() { return capacity_; }
// No system handle stands behind a memory block.
std::intptr_t MemoryBinaryStream::GetHandle() { return 0; }
