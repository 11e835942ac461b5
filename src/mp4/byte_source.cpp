/*
 * Reads big-endian numbers, bit fields and byte runs through a window, the bytes from cur to end,
 * that Refill extends when it runs dry. The typed reads know only this window; BufferedFileReader
 * fills it from a file in pieces, while MemoryReader makes the whole block the window and has
 * nothing to refill. For the file reader, fetched is the file offset of the byte at end, so cur,
 * end and fetched must change together. Bit reads keep the rest of a begun byte in curByte and
 * bitsLeft, which byte reads leave alone.
 */
#include "mp4/byte_source.h"

#include <cstring>

#include "base/media_stream.h"

namespace mp4 {

// ---------------------------------------------------------------------------
// MP4StdioFile

MP4StdioFile::~MP4StdioFile() { Close(); }

// Answers 0 in every case. A failed open shows only in the null stream_, which makes Read, Tell
// and GetSize answer -1. The old stream is closed before the arguments are checked, and bit 1 of
// the mode goes before bit 2, so mode 3 reads.
int MP4StdioFile::Open(const char* path, int mode) {
    Close();
    const char* how = (mode & 1) ? "rb" : (mode & 2) ? "wb" : nullptr;
    if (!path || !how) return 0;
    auto* stream = new StdioMediaStream();
    if (stream->Open(path, how) != 0) {
        delete stream;
        return 0;
    }
    stream_ = stream;
    return 0;
}

int MP4StdioFile::Close() {
    delete stream_;
    stream_ = nullptr;
    return 0;
}

int MP4StdioFile::Read(void* buffer, int count) {
    if (!stream_ || !buffer || count < 1) return -1;
    return stream_->Read(buffer, count);
}

int MP4StdioFile::Write(const void* buffer, int count) {
    if (!stream_ || !buffer || count < 1) return -1;
    return stream_->Write(buffer, count);
}

int MP4StdioFile::Seek(std::int64_t offset) {
    if (!stream_ || offset < 0) return -1;
    return stream_->Seek(offset, 0) == 0 ? 0 : -1;
}

std::int64_t MP4StdioFile::Tell() { return stream_ ? stream_->Tell() : -1; }

std::int64_t MP4StdioFile::GetSize() { return stream_ ? stream_->GetSize() : -1; }

MP4FileBase* CreateStdioFile() { return new MP4StdioFile(); }

// ---------------------------------------------------------------------------
// Typed reads

bool MP4ByteSource::NextByte(std::uint8_t* out) {
    // A refill is tried only when the window is exactly empty; a cur beyond end is recorded as a
    // window fault instead.
    if (cur == end && Refill() < 1) return false;
    if (cur >= end) {
        error = kWindowFault;
        return false;
    }
    *out = *cur++;
    return true;
}

// A missing byte reads as 0, while the wider reads answer all ones.
std::uint8_t MP4ByteSource::ReadU8() {
    std::uint8_t b = 0;
    return NextByte(&b) ? b : 0;
}

bool MP4ByteSource::ReadFixed(std::uint8_t* out, int n) {
    // Copies straight from the window when it holds enough; otherwise ReadBytes goes across the
    // refill. A failed read still uses up what was there: with 3 bytes left, ReadU32 consumes them
    // and answers 0xFFFFFFFF.
    if (end - cur >= n) {
        std::memcpy(out, cur, static_cast<std::size_t>(n));
        cur += n;
        return true;
    }
    return ReadBytes(out, n) == n;
}

std::uint16_t MP4ByteSource::ReadU16() {
    std::uint8_t b[2];
    if (!ReadFixed(b, 2)) return 0xFFFF;
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::uint32_t MP4ByteSource::ReadU24() {
    std::uint8_t b[3];
    // This failure value has 32 bits set, so no real 24-bit number can equal it.
    if (!ReadFixed(b, 3)) return 0xFFFFFFFFu;
    return (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
}

std::uint32_t MP4ByteSource::ReadU32() {
    std::uint8_t b[4];
    if (!ReadFixed(b, 4)) return 0xFFFFFFFFu;
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::uint64_t MP4ByteSource::ReadU64() {
    std::uint8_t b[8];
    if (!ReadFixed(b, 8)) return ~std::uint64_t{0};
    std::uint64_t v = 0;
    for (std::uint8_t x : b) v = (v << 8) | x;
    return v;
}

std::int32_t MP4ByteSource::ReadBytes(void* out, std::int32_t n) {
    const std::int64_t left = GetSize() - Tell();
    // Cut to the rest of the source, so a short count tells the caller that the data ended.
    if (n > left) n = static_cast<std::int32_t>(left);
    if (n <= 0) return 0;
    auto* dst = static_cast<std::uint8_t*>(out);
    std::int32_t wanted = n;
    while (wanted > 0) {
        std::int64_t have = end - cur;
        if (have <= 0) {
            // A refill that fails midway answers 0, although the bytes copied so far are in the
            // output and consumed.
            if (Refill() < 1) return 0;
            have = end - cur;
        }
        // A run may span several windows: 10 bytes wanted with 4 in the window are copied as 4,
        // then the rest after a refill.
        const std::int32_t take = have < wanted ? static_cast<std::int32_t>(have) : wanted;
        std::memcpy(dst, cur, static_cast<std::size_t>(take));
        dst += take;
        cur += take;
        wanted -= take;
    }
    return cur > end ? -1 : n;
}

std::int32_t MP4ByteSource::ReadBits(int n) {
    std::uint32_t v = 0;
    return TakeBits(n, &v) ? static_cast<std::int32_t>(v) : -1;
}

// The unread bits of curByte sit at its top and bitsLeft counts them. With 3 bits left (101) and 5
// wanted, r becomes 5 and n 2; if the next byte is 0xC0, its top two bits give (5 << 2) | 3 = 23,
// and 6 bits stay for the next call.
bool MP4ByteSource::TakeBits(int n, std::uint32_t* out) {
    if (n < 1 || n > 32) return false;
    std::uint32_t r = 0;
    for (;;) {
        if (n <= bitsLeft) {
            const std::uint32_t taken = static_cast<std::uint32_t>(curByte) >> (8 - n);
            curByte = static_cast<std::uint8_t>(curByte << n);
            bitsLeft = static_cast<std::int8_t>(bitsLeft - n);
            *out = (r << n) | taken;
            return true;
        }
        if (bitsLeft > 0) {
            r = (r << bitsLeft) | (static_cast<std::uint32_t>(curByte) >> (8 - bitsLeft));
            n -= bitsLeft;
            bitsLeft = 0;
        }
        std::uint8_t b;
        if (!NextByte(&b)) return false;
        curByte = b;
        bitsLeft = 8;
    }
}

std::int32_t MP4ByteSource::PeekBits(int n) {
    const std::int64_t at = Tell();
    const std::uint8_t byte = curByte;
    const std::int8_t left = bitsLeft;
    std::uint32_t v = 0;
    if (!TakeBits(n, &v)) return -1;
    // The position goes back first and the bit state after it, because a Seek may clear the bit
    // state, as MemoryReader's does.
    Seek(at);
    curByte = byte;
    bitsLeft = left;
    return static_cast<std::int32_t>(v);
}

std::int32_t MP4ByteSource::NextStartCode() {
    std::uint32_t window = 0;
    for (int i = 0; i < 4; ++i) {
        const std::int32_t b = ReadBits(8);
        if (b < 0) return -1;
        window = (window << 8) | static_cast<std::uint32_t>(b);
    }
    // The upper three bytes of the window must be 00 00 01, and the lowest is the code. For 00 00
    // 00 01 B6 the first window fails; one more byte makes it 000001B6 and the result 0xB6.
    while ((window >> 8) != 1) {
        if (Tell() >= GetSize()) return -1;
        const std::int32_t b = ReadBits(8);
        if (b < 0) return -1;
        window = (window << 8) | static_cast<std::uint32_t>(b);
    }
    return static_cast<std::int32_t>(window & 0xFF);
}

std::int32_t MP4ByteSource::AlignedNextStartCode() {
    // Drops the rest of a begun byte, so that the search takes whole bytes.
    if (bitsLeft < 8) bitsLeft = 0;
    return NextStartCode();
}

// Seven bits a byte, high part first, while the top bit is set and for four bytes at the most:
// 0x81 0x02 gives (1 << 7) | 2 = 130 with a count of 2. At the end of the data ReadU8's 0 ends the
// loop.
std::uint32_t ReadDescriptorLength(MP4ByteSource& source, int* count) {
    std::uint32_t value = 0;
    int n = 0;
    std::uint8_t b;
    do {
        b = source.ReadU8();
        ++n;
        value = (value << 7) | (b & 0x7F);
    } while ((b & 0x80) && n < 4);
    if (count) *count = n;
    return value;
}

// ---------------------------------------------------------------------------
// BufferedFileReader

BufferedFileReader::BufferedFileReader(const char* path) {
    Reset();
    if (!path) return;
    file = CreateStdioFile();
    ownsFile = true;
    // The result is not needed: a file that did not open reports size -1, and the Refill in Init
    // then records kWindowFault.
    file->Open(path, 1);
    Init();
}

BufferedFileReader::~BufferedFileReader() {
    delete[] buffer;
    if (ownsFile) delete file;
    Reset();
}

void BufferedFileReader::Reset() {
    buffer = cur = end = nullptr;
    size = 0;
    fetched = 0;
    file = nullptr;
    bitsLeft = 0;
    curByte = 0;
    error = 0;
    ownsFile = false;
}

void BufferedFileReader::Init() {
    if (!file) return;
    buffer = new std::uint8_t[kWindowSize];
    cur = end = buffer;
    size = file->GetSize();
    file->Seek(0);
    Refill();
}

int BufferedFileReader::Refill() {
    if (!buffer) {
        error = kWindowFault;
        return -1;
    }
    if (cur == end) {
        cur = end = buffer;
    } else if (cur != buffer) {
        const std::ptrdiff_t unread = end - cur;
        // Unread bytes move to the front to make room behind them, so a pointer kept into the
        // window is no longer valid after a refill.
        std::memmove(buffer, cur, static_cast<std::size_t>(unread));
        cur = buffer;
        end = buffer + unread;
    }
    const std::int64_t space = kWindowSize - (end - buffer);
    // A window still full of unread bytes has no room, and refilling it counts as a fault.
    if (space < 1 || space > kWindowSize) {
        error = kWindowFault;
        return -1;
    }
    const std::int64_t left = size - fetched;
    if (left == 0) {
        error = kNoMoreData;
        return -1;
    }
    if (left < 0) {
        error = kWindowFault;
        return -1;
    }
    const int count = static_cast<int>(left < space ? left : space);
    const int got = file ? file->Read(end, count) : -1;
    if (got > 0) {
        end += got;
        fetched += got;
        return got;
    }
    error = kNoMoreData;
    return -1;
}

int BufferedFileReader::Seek(std::int64_t p) {
    if (!buffer || p < 0) {
        if (buffer) cur = end = buffer;
        return -1;
    }
    const std::int64_t t = Tell();
    // Moves within the window need no file access. With cur 100 bytes into the window at position
    // 5000, going to 4950 only moves cur; 4900, the window's first byte, goes on to the reload
    // below.
    if (p < t && t - p < cur - buffer) {
        cur -= t - p;
        return 0;
    }
    if (p == t && p < fetched) return 0;
    if (p > t && p < fetched) {
        cur += p - t;
        return 0;
    }
    cur = end = buffer;
    // When the target equals fetched, the file already stands there and needs no seek.
    if (fetched != p) {
        fetched = p;
        if (!file || file->Seek(p) != 0) return -1;
    }
    // The result is dropped, so seeking to the very end succeeds and leaves kNoMoreData in error.
    Refill();
    return 0;
}

// ---------------------------------------------------------------------------
// MemoryReader

MemoryReader::MemoryReader(const std::uint8_t* block, std::int32_t length, std::int32_t start)
    : MP4BoxReader(nullptr) {
    // A null block or a negative length makes an empty reader, and start is held within 0 and
    // length.
    if (!block || length < 0) length = 0;
    // The block is only ever read; the window fields are shared with the
    // file reader, which writes into its own buffer.
    buffer = const_cast<std::uint8_t*>(block);
    end = buffer + length;
    if (start < 0) start = 0;
    if (start > length) start = length;
    cur = buffer + start;
    size = length;
    // Marks the whole block as already in the window, which keeps the position arithmetic of the
    // file reader valid.
    fetched = length;
}

MemoryReader::~MemoryReader() {
    // Not owned: keep the file reader's destructor from freeing it.
    buffer = cur = end = nullptr;
}

int MemoryReader::Seek(std::int64_t position) {
    // The position just after the last byte is allowed; a refused one leaves cur and the pending
    // bits as they were.
    if (position < 0 || position > size) return -1;
    bitsLeft = 0;
    curByte = 0;
    cur = buffer + position;
    return 0;
}

int MemoryReader::Refill() {
    error = kNoMoreData;
    return -1;
}

}  // namespace mp4
