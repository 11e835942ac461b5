// The byte source of the audio parsers: files through stdio, memory blocks
// through a read-only view. Never throws.
#pragma once

#include <cstdint>
#include <cstdio>

class MediaStream {
public:
    virtual int GetStreamType() = 0;  // 0 file, 1 memory
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    // Callers test only for a negative result.
    virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
    virtual std::int64_t Tell() = 0;
    virtual std::int64_t GetSize() = 0;
    virtual bool IsEof() = 0;
    virtual ~MediaStream() = default;
};

// 64-bit positions throughout (fseeko/ftello); Seek returns 0 on success.
class StdioMediaStream : public MediaStream {
public:
    StdioMediaStream();
    ~StdioMediaStream() override;
    // path as the platform's file calls take it (drive letters, "\" or
    // "/"); mode as fopen's. 0, or -1 when the file cannot be opened.
    int Open(const char* path, const char* mode);
    std::FILE* GetFile() { return file_; }
    int GetStreamType() override { return 0; }
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Tell() override;
    std::int64_t GetSize() override;
    bool IsEof() override;

private:
    std::FILE* file_;
    std::int32_t ownsFile_;
};

class MemoryMediaStream : public MediaStream {
public:
    MemoryMediaStream();
    ~MemoryMediaStream() override = default;
    int Attach(const void* block, std::int64_t size);
    int GetStreamType() override { return 1; }
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Tell() override;
    std::int64_t GetSize() override;
    bool IsEof() override;

private:
    const std::uint8_t* readBlock_;
    std::uint8_t* writeBlock_;
    std::int64_t size_;
    std::int64_t position_;
    std::int32_t mode_;
};
