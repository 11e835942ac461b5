// Reading inside one object: fields at explicit file offsets through the
// reader's source, in requests of at most 512 bytes, never outside the
// object, and counts checked against the bytes the object (and the file)
// still holds before anything is sized by them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asf/asf_context.h"
#include "base/int_ops.h"

// count bytes (at most 512) at the file offset into to: 32 when the source
// gave nothing, 33 when it gave fewer. A null `to` only checks the bytes.
AsfStatus asf_read_exact(AsfReader* reader, std::uint64_t offset, std::uint32_t count, std::uint8_t* to);


class AsfObjectBody {
public:
    // The body of `size` bytes at file offset `start`.
    AsfObjectBody(AsfReader* reader, std::uint64_t start, std::uint64_t size)
        : reader_(reader), start_(start), size_(size) {}

    std::uint64_t Offset() const { return at_; }
    std::uint64_t Left() const { return size_ - at_; }
    // What a count may size: the object's bytes left, and no more than the
    // file holds after the cursor.
    std::uint64_t Present() const;
    // True when count items of at least itemBytes each can lie in what is
    // left (never wraps).
    bool Holds(std::uint64_t count, std::uint64_t itemBytes) const {
        return itemBytes == 0 || count <= Present() / itemBytes;
    }

    AsfStatus Bytes(void* to, std::uint64_t count);
    AsfStatus Skip(std::uint64_t count);
    AsfStatus U8(std::uint8_t* v);
    AsfStatus U16(std::uint16_t* v);
    AsfStatus U32(std::uint32_t* v);
    AsfStatus U64(std::uint64_t* v);
    AsfStatus Guid(AsfGuid* v);
    // count bytes into a fresh vector.
    AsfStatus Block(std::uint64_t count, std::vector<std::uint8_t>* out);
    // units UTF-16LE code units.
    AsfStatus Text(std::uint64_t units, std::u16string* out);

private:
    AsfReader* reader_;
    std::uint64_t start_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
};

// UTF-16 units of little-endian bytes.
std::u16string AsfUnitsOf(const std::uint8_t* bytes, std::size_t units);
