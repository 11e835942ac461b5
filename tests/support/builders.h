// Builders for test inputs that no tool here writes: bytes in either byte
// order, and MSB-first bit strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Byte builder.
class Builder {
public:
    // Keeps the low eight bits, which lets the wider writers shift without masking: be16(0x1234)
    // appends 0x12, then 0x34, and le16 the reverse.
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
    // Gives access to the live buffer, so a test can patch bytes already written; build() returns
    // a copy instead.
    Bytes& data() { return b_; }
    Bytes build() const { return b_; }

private:
    Bytes b_;
};

// MSB-first bit writer.
class BitWriter {
public:
    // Writes the low `bits` bits of value, highest first, and ignores those above. On an empty
    // writer put(5, 3) gives 101, stored as 0xA0. A count of 0 writes nothing; more than 64 would
    // shift past the value's width.
    BitWriter& put(std::uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A byte is added only when its first bit is due, and it starts as zero, so just the 1
            // bits need storing.
            if (pos_ % 8 == 0) b_.push_back(0);
            if ((value >> i) & 1) b_.back() |= static_cast<std::uint8_t>(0x80 >> (pos_ % 8));
            ++pos_;
        }
        return *this;
    }
    BitWriter& align() {
        // Moving the position is enough, as the skipped bits are already zero: 3 becomes 8, while
        // 8 stays 8.
        pos_ = (pos_ + 7) / 8 * 8;
        return *this;
    }
    std::size_t bits() const { return pos_; }
    Bytes build() const { return b_; }

private:
    Bytes b_;
    std::size_t pos_ = 0;
};

} // namespace testsupport
