/*
 * Reads bits one by one from a borrowed buffer that must outlive its use; the position advances
 * even past the end, which lets Overrun report it.
 */
#include "audio/bit_reader.h"

void BitReader::Init(const std::uint8_t* buffer, std::size_t bytes) {
    data_ = buffer;
    bytes_ = buffer ? bytes : 0;
    position_ = 0;
}

std::uint32_t BitReader::ReadBits24(int n) {
    std::uint32_t v = 0;
    const std::uint64_t limit = static_cast<std::uint64_t>(bytes_) * 8;
    for (int i = 0; i < n; ++i) {
        std::uint32_t bit = 0;
        if (position_ < limit) bit = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
        ++position_;
        v = v << 1 | bit;
    }
    return v;
}
