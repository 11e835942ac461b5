#include "base/media_stream.h"

#include <cstring>

#include "platform/crt_io.h"

// ---------------------------------------------------------------------------
// StdioMediaStream

StdioMediaStream::StdioMediaStream() : file_(nullptr), ownsFile_(1) {}

StdioMediaStream::~StdioMediaStream() {
    if (file_ && ownsFile_) std::fclose(file_);
}

int StdioMediaStream::Open(const char* path, const char* mode) {
    if (!path || !mode) return -1;
    // Opening again replaces the file; the old one must not leak.
    if (file_ && ownsFile_) std::fclose(file_);
    // Through the platform's runtime so drive letters and "\" work here too.
    file_ = platform::OpenStdioFile(path, mode);
    ownsFile_ = 1;
    return file_ ? 0 : -1;
}

int StdioMediaStream::Read(void* buffer, int count) {
    if (!file_ || count < 0 || (!buffer && count > 0)) return -1;
    // The parsers' sync searches read a byte at a time: one byte straight
    // from the stdio buffer, not through fread's call chain. The end and
    // error flags are set as fread sets them.
    if (count == 1) {
        const int c = getc_unlocked(file_);
        if (c == EOF) return 0;
        *static_cast<unsigned char*>(buffer) = static_cast<unsigned char>(c);
        return 1;
    }
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_));
}

int StdioMediaStream::Write(const void* buffer, int count) {
    if (!file_ || count < 0 || (!buffer && count > 0)) return -1;
    return static_cast<int>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), file_));
}

// 0 on success, as the stdio seek answers; the new position comes from Tell.
std::int64_t StdioMediaStream::Seek(std::int64_t offset, int origin) {
    if (!file_) return -1;
    int whence;
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    return fseeko(file_, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

std::int64_t StdioMediaStream::Tell() {
    if (!file_) return -1;
    return static_cast<std::int64_t>(ftello(file_));
}

std::int64_t StdioMediaStream::GetSize() {
    if (!file_) return -1;
    off_t here = ftello(file_);
    if (here < 0) return -1;
    if (fseeko(file_, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(file_);
    if (fseeko(file_, here, SEEK_SET) != 0) return -1;
    return static_cast<std::int64_t>(size);
}

// Asked after every byte of a sync search: the flag without a call.
bool StdioMediaStream::IsEof() { return file_ && feof_unlocked(file_) != 0; }

// ---------------------------------------------------------------------------
// MemoryMediaStream

MemoryMediaStream::MemoryMediaStream()
    : readBlock_(nullptr), writeBlock_(nullptr), size_(0), position_(0), mode_(0) {}

int MemoryMediaStream::Attach(const void* block, std::int64_t size) {
    if (mode_ != 0 || readBlock_ || writeBlock_) return -1;
    if (size < 0 || (!block && size > 0)) return -1;
    readBlock_ = static_cast<const std::uint8_t*>(block);
    size_ = size;
    position_ = 0;
    mode_ = 1;
    return 0;
}

int MemoryMediaStream::Read(void* buffer, int count) {
    if (mode_ != 1 || !readBlock_ || !buffer || count < 1 || position_ < 0 || position_ >= size_) return -1;
    std::int64_t n = size_ - position_;
    if (n > count) n = count;
    std::memcpy(buffer, readBlock_ + position_, static_cast<std::size_t>(n));
    position_ += n;
    return static_cast<int>(n);
}

int MemoryMediaStream::Write(const void* buffer, int count) {
    if (mode_ != 2 || !writeBlock_ || !buffer || count < 1 || position_ < 0 || position_ >= size_) return -1;
    std::int64_t n = size_ - position_;
    if (n > count) n = count;
    std::memcpy(writeBlock_ + position_, buffer, static_cast<std::size_t>(n));
    position_ += n;
    return static_cast<int>(n);
}

// A refused seek still moves the position to the target, so that the next
// read fails; a target that cannot even be represented leaves it alone.
std::int64_t MemoryMediaStream::Seek(std::int64_t offset, int origin) {
    std::int64_t target;
    switch (origin) {
        case 0:
            target = offset;
            break;
        case 1:
            if (__builtin_add_overflow(position_, offset, &target)) return -1;
            break;
        case 2:
            if (__builtin_add_overflow(size_, offset, &target)) return -1;
            position_ = target;
            return offset <= 0 && target >= 0 ? target : -1;
        default:
            return -1;
    }
    position_ = target;
    return target >= 0 && target < size_ ? target : -1;
}

std::int64_t MemoryMediaStream::Tell() { return position_; }
std::int64_t MemoryMediaStream::GetSize() { return size_; }
bool MemoryMediaStream::IsEof() { return position_ >= size_; }
