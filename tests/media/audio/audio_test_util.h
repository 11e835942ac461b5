// Helpers of the audio parser tests: the committed files, streams over
// byte vectors, and builders for the formats no tool here writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/media_stream.h"
#include "support/test_support.h"

namespace audiotest {

using Bytes = std::vector<std::uint8_t>;

// Only joins the path and does not check that the file exists, so a misspelt name shows up later,
// when the file is read or opened.
inline std::filesystem::path AudioFile(const std::string& name) {
    return testsupport::DataDir() / "audio" / name;
}
inline Bytes Load(const std::string& name) { return testsupport::ReadFile(AudioFile(name)); }

// A memory stream that owns its bytes.
class BufferStream {
public:
    // The bytes are moved into the member before Attach, so the stream is given the address of the
    // buffer this object owns. An empty vector is attached as null with size 0, because data() of
    // an empty vector need not be null.
    explicit BufferStream(Bytes bytes) : bytes_(std::move(bytes)) {
        stream_.Attach(bytes_.empty() ? nullptr : bytes_.data(), static_cast<std::int64_t>(bytes_.size()));
    }
    MediaStream* get() { return &stream_; }
    MediaStream* operator->() { return &stream_; }
    operator MediaStream*() { return &stream_; }

private:
    // Declared before stream_, so it is destroyed after it and the buffer outlives the stream
    // attached to it.
    Bytes bytes_;
    MemoryMediaStream stream_;
};

// A file stream over bytes written to a fresh temporary file.
class FileStream {
public:
    explicit FileStream(const Bytes& bytes, const std::string& name = "stream.bin") {
        path_ = testsupport::TempDir() / name;
        // The file must be complete on disk before Open, which only asks for read access.
        testsupport::WriteFile(path_, bytes);
        stream_.Open(path_.c_str(), "rb");
    }
    // Opens a file already on disk and writes nothing; FileStream(AudioFile(...)) comes here, so
    // the committed file is read in place.
    explicit FileStream(const std::filesystem::path& existing) : path_(existing) {
        stream_.Open(path_.c_str(), "rb");
    }
    MediaStream* get() { return &stream_; }
    operator MediaStream*() { return &stream_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    StdioMediaStream stream_;
};

// Byte builder.
class Builder {
public:
    // Keeps the low 8 bits of v. The wider writers rely on this and pass shifted values unmasked:
    // be16(0x1234) appends 12 34, le16(0x1234) appends 34 12.
    Builder& u8(std::uint32_t v) {
        b_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Builder& be16(std::uint32_t v) { return u8(v >> 8).u8(v); }
    Builder& be24(std::uint32_t v) { return u8(v >> 16).u8(v >> 8).u8(v); }
    Builder& be32(std::uint32_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
    Builder& be64(std::uint64_t v) {
        return be32(static_cast<std::uint32_t>(v >> 32)).be32(static_cast<std::uint32_t>(v));
    }
    Builder& le16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    Builder& le32(std::uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
    // Appends the characters alone, with no length and no closing zero, as chunk ids need.
    Builder& str(const std::string& s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    Builder& zeros(std::size_t n) { return fill(n, 0); }
    Builder& fill(std::size_t n, std::uint8_t v) {
        b_.insert(b_.end(), n, v);
        return *this;
    }
    Builder& bytes(const Bytes& v) {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    Builder& bytes(std::initializer_list<std::uint8_t> v) {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    std::size_t size() const { return b_.size(); }
    // Gives access to the builder's own bytes, so a test can patch a field in place; build()
    // returns a copy.
    Bytes& data() { return b_; }
    Bytes build() const { return b_; }

private:
    Bytes b_;
};

// MSB-first bit writer.
class BitWriter {
public:
    // Writes the low `bits` bits of value, highest first, and ignores those above; bits may be 0
    // to 64. On an empty writer put(5, 3) gives the byte A0 and leaves pos_ at 3.
    BitWriter& put(std::uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A new zero byte is added only when its first bit is due, so b_ holds no spare byte
            // and unwritten bits read as 0.
            if (pos_ % 8 == 0) b_.push_back(0);
            if ((value >> i) & 1) b_.back() |= static_cast<std::uint8_t>(0x80 >> (pos_ % 8));
            ++pos_;
        }
        return *this;
    }
    BitWriter& align() {
        // Rounds up to a whole byte: 3 becomes 8, and 8 stays 8. The skipped bits are already zero
        // in the last byte, so nothing is appended.
        pos_ = (pos_ + 7) / 8 * 8;
        return *this;
    }
    std::size_t bits() const { return pos_; }
    Bytes build() const { return b_; }

private:
    Bytes b_;
    std::size_t pos_ = 0;
};

// An MPEG audio frame: the 4-byte header and zeros up to its length.
inline Bytes MpegFrame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::size_t length) {
    // length must be at least 4, since the header bytes are stored without a check.
    Bytes f(length, 0);
    f[0] = 0xFF;
    f[1] = b1;
    f[2] = b2;
    f[3] = b3;
    return f;
}

inline Bytes Repeat(const Bytes& unit, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// CRC-16 of ATSC A/52 (x^16 + x^15 + x^2 + 1), MSB first, initial 0.
inline std::uint16_t A52Crc(const std::uint8_t* d, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each byte enters at the top of the register, then eight shifts work it through. The
        // single byte 01 starts as 0x0100, reaches 0x8000 after seven shifts and ends as 0x8005.
        crc ^= static_cast<std::uint16_t>(d[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x8005)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

// Makes the frame's last word the CRC of everything after the sync word.
inline void SealA52Frame(Bytes& frame) {
    // The range leaves out the two sync bytes and the two CRC bytes: a 10-byte frame is summed
    // over bytes 2 to 7. The frame needs at least 4 bytes, or the unsigned length wraps.
    const std::uint16_t crc = A52Crc(frame.data() + 2, frame.size() - 4);
    // Stored high byte first, so A52Crc over all bytes after the sync word comes out as 0. Change
    // the frame before sealing it, not after.
    frame[frame.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    frame[frame.size() - 1] = static_cast<std::uint8_t>(crc);
}

}  // namespace audiotest
