// The byte readers of the box library: the file class, the byte-source
// interface with its typed big-endian reads and bit reader, the buffered
// reader over a file and the reader over a block of memory.
//
// Result codes: reads give the failure values listed with each operation;
// `error` holds 0, kWindowFault (-99) or kNoMoreData (-100) after a failing
// refill. Positions and sizes are 64-bit.
#pragma once

#include <cstdint>

class StdioMediaStream;

namespace mp4 {

inline constexpr std::int32_t kWindowFault = -99;
inline constexpr std::int32_t kNoMoreData = -100;
inline constexpr std::int32_t kWindowSize = 4096;

// The abstract file under the buffered reader.
class MP4FileBase {
public:
    virtual int Open(const char* path, int mode) = 0;
    virtual int Close() = 0;
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    virtual int Seek(std::int64_t offset) = 0;
    virtual std::int64_t Tell() = 0;
    virtual std::int64_t GetSize() = 0;
    virtual ~MP4FileBase() = default;
};

// A file through the C runtime, on the toolkit's stdio stream.
class MP4StdioFile : public MP4FileBase {
public:
    MP4StdioFile() = default;
    ~MP4StdioFile() override;
    MP4StdioFile(const MP4StdioFile&) = delete;
    MP4StdioFile& operator=(const MP4StdioFile&) = delete;

    // Mode bit 0 opens for reading ("rb"), otherwise bit 1 for writing
    // ("wb"). Always 0: a failed open leaves no file.
    int Open(const char* path, int mode) override;
    int Close() override;
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    int Seek(std::int64_t offset) override;
    std::int64_t Tell() override;
    std::int64_t GetSize() override;

    bool IsOpen() const { return stream_ != nullptr; }

private:
    StdioMediaStream* stream_ = nullptr;
};

// A file object with no file open.
MP4FileBase* CreateStdioFile();

// The byte-source interface. The typed reads work on the window fields
// through the four virtual operations.
class MP4ByteSource {
public:
    virtual ~MP4ByteSource() = default;
    virtual std::int64_t Tell() = 0;
    virtual int Seek(std::int64_t position) = 0;
    virtual std::int64_t GetSize() = 0;
    virtual int Refill() = 0;

    // Short reads: ReadU8 0 (with `error` set), ReadU16 0xFFFF, the others
    // all bits set.
    std::uint8_t ReadU8();
    std::uint16_t ReadU16();
    std::uint32_t ReadU24();
    std::uint32_t ReadU32();
    std::uint64_t ReadU64();
    // Up to n bytes, never past the size; the count copied, 0 when a refill
    // failed on the way, -1 for a window fault.
    std::int32_t ReadBytes(void* out, std::int32_t n);
    // n from 1 to 32 bits, first bit most significant; -1 on a short read.
    std::int32_t ReadBits(int n);
    std::int32_t PeekBits(int n);
    // The byte after the next 00 00 01, the source standing after it; -1
    // when none is found.
    std::int32_t NextStartCode();
    std::int32_t AlignedNextStartCode();

    std::uint8_t* buffer = nullptr;  // window start
    std::uint8_t* cur = nullptr;     // next byte
    std::uint8_t* end = nullptr;     // one past the last valid byte
    std::int64_t size = 0;           // total size of the data
    std::int64_t fetched = 0;        // data position of the byte at `end`
    MP4FileBase* file = nullptr;
    std::int8_t bitsLeft = 0;  // bits of curByte not yet taken
    std::uint8_t curByte = 0;  // next bit at the top
    std::int32_t error = 0;
    bool ownsFile = false;

protected:
    MP4ByteSource() = default;
    MP4ByteSource(const MP4ByteSource&) = delete;
    MP4ByteSource& operator=(const MP4ByteSource&) = delete;

private:
    bool NextByte(std::uint8_t* out);
    bool TakeBits(int n, std::uint32_t* out);
    bool ReadFixed(std::uint8_t* out, int n);
};

// The buffered reader over a file, 4096 bytes at a time.
class BufferedFileReader : public MP4ByteSource {
public:
    // Opens the file (read-only) and buffers its first window; a null path
    // only clears the fields.
    explicit BufferedFileReader(const char* path);
    ~BufferedFileReader() override;

    std::int64_t Tell() override { return fetched - (end - cur); }
    int Seek(std::int64_t position) override;
    std::int64_t GetSize() override { return size; }
    int Refill() override;

protected:
    void Reset();
    void Init();
};

// The buffered reader as the boxes see it: with the Mobile MP4 mark that
// a udta sets for the boxes read after it.
class MP4BoxReader : public BufferedFileReader {
public:
    explicit MP4BoxReader(const char* path) : BufferedFileReader(path) {}
    bool mobileMp4Mark = false;
};

// A reader over a caller's block (not owned), all of it in the window from
// the start.
class MemoryReader : public MP4BoxReader {
public:
    // The read pointer starts at `start` (clamped to the block).
    MemoryReader(const std::uint8_t* block, std::int32_t length, std::int32_t start = 0);
    ~MemoryReader() override;

    std::int64_t Tell() override { return cur - buffer; }
    int Seek(std::int64_t position) override;
    std::int64_t GetSize() override { return size; }
    int Refill() override;
};

// The expandable length of a descriptor: 7 bits a byte, at most four bytes.
// `count` (may be null) receives the bytes taken.
std::uint32_t ReadDescriptorLength(MP4ByteSource& source, int* count);

}  // namespace mp4
