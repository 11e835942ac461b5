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
#include "support/builders.h"
#include "support/test_support.h"

namespace audiotest {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path AudioFile(const std::string& name) {
    return testsupport::DataDir() / "audio" / name;
}
inline Bytes Load(const std::string& name) { return testsupport::ReadFile(AudioFile(name)); }

// A memory stream that owns its bytes.
class BufferStream {
public:
    explicit BufferStream(Bytes bytes) : bytes_(std::move(bytes)) {
        stream_.Attach(bytes_.empty() ? nullptr : bytes_.data(), static_cast<std::int64_t>(bytes_.size()));
    }
    MediaStream* get() { return &stream_; }
    MediaStream* operator->() { return &stream_; }
    operator MediaStream*() { return &stream_; }

private:
    Bytes bytes_;
    MemoryMediaStream stream_;
};

// A file stream over bytes written to a fresh temporary file.
class FileStream {
public:
    explicit FileStream(const Bytes& bytes, const std::string& name = "stream.bin") {
        path_ = testsupport::TempDir() / name;
        testsupport::WriteFile(path_, bytes);
        stream_.Open(path_.c_str(), "rb");
    }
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

using testsupport::BitWriter;
using testsupport::Builder;

// An MPEG audio frame: the 4-byte header and zeros up to its length.
inline Bytes MpegFrame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::size_t length) {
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
        crc ^= static_cast<std::uint16_t>(d[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x8005)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

// Makes the frame's last word the CRC of everything after the sync word.
inline void SealA52Frame(Bytes& frame) {
    const std::uint16_t crc = A52Crc(frame.data() + 2, frame.size() - 4);
    frame[frame.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    frame[frame.size() - 1] = static_cast<std::uint8_t>(crc);
}

}  // namespace audiotest
