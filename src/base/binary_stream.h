// The byte stream of the image library and the MPEG glue: typed
// little-endian reads and writes with 64-bit positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vtlqro/vtlbase.h>

class BinaryStream {
public:
    virtual int Read(void* buffer, int count) = 0;
    virtual std::intptr_t GetHandle() = 0;
    virtual std::uint16_t ReadWord() = 0;
    virtual std::uint32_t ReadDword() = 0;
    virtual std::uint8_t ReadByte() = 0;
    virtual double ReadDouble() = 0;
    virtual int Write(const void* buffer, int count) = 0;
    virtual int WriteByte(std::uint8_t value) = 0;
    virtual int WriteWord(std::uint16_t value) = 0;
    virtual int WriteDword(std::uint32_t value) = 0;
    virtual int WriteDouble(double value) = 0;
    // origin 0 start, 1 current, 2 end; new position or -1.
    virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
    virtual std::int64_t Tell() = 0;
    virtual std::int64_t GetSize() = 0;
    virtual ~BinaryStream() = default;
};

// Over a Win32 file handle: mode 0 reads an existing file, mode 1 creates
// one for writing. GetHandle gives INVALID_HANDLE_VALUE when the open failed.
class Win32FileStream : public BinaryStream {
public:
    Win32FileStream(const char* path, int mode);
    ~Win32FileStream() override;
    int Read(void* buffer, int count) override;
    std::intptr_t GetHandle() override;
    std::uint16_t ReadWord() override;
    std::uint32_t ReadDword() override;
    std::uint8_t ReadByte() override;
    double ReadDouble() override;
    int Write(const void* buffer, int count) override;
    int WriteByte(std::uint8_t value) override;
    int WriteWord(std::uint16_t value) override;
    int WriteDword(std::uint32_t value) override;
    int WriteDouble(double value) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Tell() override;
    std::int64_t GetSize() override;

private:
    void* handle_;
};

// Over a C runtime descriptor; 0 or below means not open. Modes 0..3 as
// CrtOpenWide.
class CrtFileStream : public BinaryStream {
public:
    CrtFileStream(const OLECHAR* path, int mode);
    CrtFileStream(const char* path, int mode);
    ~CrtFileStream() override;
    int Read(void* buffer, int count) override;
    std::intptr_t GetHandle() override;
    std::uint16_t ReadWord() override;
    std::uint32_t ReadDword() override;
    std::uint8_t ReadByte() override;
    double ReadDouble() override;
    int Write(const void* buffer, int count) override;
    int WriteByte(std::uint8_t value) override;
    int WriteWord(std::uint16_t value) override;
    int WriteDword(std::uint32_t value) override;
    int WriteDouble(double value) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Tell() override;
    std::int64_t GetSize() override;

private:
    int fd_;
};

// Over a growable memory block. A caller's block is copied into an owned
// one before it would have to grow; reads never pass the data.
class MemoryBinaryStream : public BinaryStream {
public:
    MemoryBinaryStream(void* block, std::uint32_t size);
    ~MemoryBinaryStream() override;
    // The position (bytes written for a write-only stream); stores the block.
    std::uint32_t GetBuffer(void** block);
    int Read(void* buffer, int count) override;
    std::intptr_t GetHandle() override;
    std::uint16_t ReadWord() override;
    std::uint32_t ReadDword() override;
    std::uint8_t ReadByte() override;
    double ReadDouble() override;
    int Write(const void* buffer, int count) override;
    int WriteByte(std::uint8_t value) override;
    int WriteWord(std::uint16_t value) override;
    int WriteDword(std::uint32_t value) override;
    int WriteDouble(double value) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Tell() override;
    std::int64_t GetSize() override;

private:
    bool Grow(std::uint64_t needed);
    std::int32_t owns_;
    std::uint32_t capacity_;
    std::uint32_t position_;
    std::uint32_t growth_;
    std::uint8_t* block_;
};

// File functions of the streams. Descriptors: 0 means the open failed.
int CrtOpenWide(const OLECHAR* path, int mode);
int CrtOpenAnsi(const char* path, int mode);
std::uint16_t CrtReadWord(int fd);
std::uint32_t CrtReadDword(int fd);
std::uint8_t CrtReadByte(int fd);
double CrtReadDouble(int fd);
void CrtClose(int fd);
std::int64_t CrtSeek64(int fd, std::int64_t offset, int origin);
int GetOsVersionLevel();
const char* GetFileExtension(const char* path);

namespace base_testing {
// Test-only: drop the cached OS class so the next call reads the version
// again (after platform::SetVersionOverrideForTesting).
void RecomputeOsVersionLevel();
}  // namespace base_testing
