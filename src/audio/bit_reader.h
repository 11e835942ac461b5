// MSB-first bit reader over a byte buffer of known length. Reads past the
// end give zero bits and mark the reader as overrun, so a header that
// claims more than its buffer holds cannot leave it.
#pragma once

#include <cstddef>
#include <cstdint>

class BitReader {
public:
    BitReader() = default;
    BitReader(const std::uint8_t* buffer, std::size_t bytes) { Init(buffer, bytes); }
    void Init(const std::uint8_t* buffer, std::size_t bytes);
    // n from 1 to 24.
    std::uint32_t ReadBits24(int n);
    // n from 1 to 8.
    std::uint32_t ReadBits(int n) { return ReadBits24(n); }
    std::uint32_t ReadBit() { return ReadBits24(1); }
    // Skips any number of bits.
    void SkipBits(std::uint64_t n) { position_ += n; }
    // The next read starts on a byte boundary of the buffer.
    void ByteAlign() { position_ = (position_ + 7) & ~static_cast<std::uint64_t>(7); }
    // Bits consumed since Init.
    std::uint64_t Position() const { return position_; }
    bool Overrun() const { return position_ > static_cast<std::uint64_t>(bytes_) * 8; }
    void Clear() { *this = BitReader(); }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::uint64_t position_ = 0;
};
