/*
 * Reads fields in order from one stretch of a file, with a cursor that only moves forward and
 * stops at the stretch's end. The typed readers all go through Bytes, which splits a request into
 * pieces for asf_read_exact, the one place here that calls the source. Block and Text first test
 * their count against Present, so a vector or string is sized only by bytes that can exist.
 * Failures come back as a status.
 */
#include "asf/asf_object_body.h"
#include "base/int_ops.h"

#include <algorithm>
#include <cstring>

AsfStatus asf_read_exact(AsfReader* reader, std::uint64_t offset, std::uint32_t count, std::uint8_t* to) {
    if (!reader) return ASF_BAD_ARGUMENT;
    if (count == 0) return ASF_OK;
    const std::uint8_t* data = nullptr;
    const std::uint32_t got = asf_read_source(reader, offset, count, &data, reader->source);
    if (!data) return ASF_READ_FAILED;
    if (got < count) return ASF_SHORT_READ;
    if (to) std::memcpy(to, data, count);
    return ASF_OK;
}

std::uint64_t AsfObjectBody::Present() const {
    std::uint64_t left = Left();
    // A negative fileSize leaves only the object's own bound. With 500 bytes left, the cursor at
    // 900 and a file of 1000, the result is 100; a cursor at or past the file's end gives 0
    // instead of wrapping.
    if (reader_->fileSize >= 0) {
        const std::uint64_t file = static_cast<std::uint64_t>(reader_->fileSize);
        const std::uint64_t cursor = start_ + at_;
        left = std::min(left, cursor < file ? file - cursor : 0);
    }
    return left;
}

AsfStatus AsfObjectBody::Bytes(void* to, std::uint64_t count) {
    // Tested before the first piece, so an oversized request moves nothing. A source failure later
    // on leaves the cursor after the pieces already read.
    if (count > Left()) return ASF_SHORT_READ;
    auto* out = static_cast<std::uint8_t*>(to);
    while (count > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kAsfSourceBufferSize));
        const AsfStatus st = asf_read_exact(reader_, start_ + at_, piece, out);
        if (st != ASF_OK) return st;
        at_ += piece;
        out += piece;
        count -= piece;
    }
    return ASF_OK;
}

AsfStatus AsfObjectBody::Skip(std::uint64_t count) {
    if (count > Left()) return ASF_SHORT_READ;
    at_ += count;
    return ASF_OK;
}

AsfStatus AsfObjectBody::U8(std::uint8_t* v) { return Bytes(v, 1); }

AsfStatus AsfObjectBody::U16(std::uint16_t* v) {
    std::uint8_t b[2];
    const AsfStatus st = Bytes(b, 2);
    if (st == ASF_OK) *v = base::Le16(b);
    return st;
}

AsfStatus AsfObjectBody::U32(std::uint32_t* v) {
    std::uint8_t b[4];
    const AsfStatus st = Bytes(b, 4);
    if (st == ASF_OK) *v = base::Le32(b);
    return st;
}

AsfStatus AsfObjectBody::U64(std::uint64_t* v) {
    std::uint8_t b[8];
    const AsfStatus st = Bytes(b, 8);
    if (st == ASF_OK) *v = base::Le64(b);
    return st;
}

AsfStatus AsfObjectBody::Guid(AsfGuid* v) { return Bytes(v->data(), v->size()); }

AsfStatus AsfObjectBody::Block(std::uint64_t count, std::vector<std::uint8_t>* out) {
    out->clear();
    if (count > Present()) return ASF_SHORT_READ;
    out->resize(static_cast<std::size_t>(count));
    return Bytes(out->data(), count);
}

AsfStatus AsfObjectBody::Text(std::uint64_t units, std::u16string* out) {
    out->clear();
    // Dividing Present avoids a wrap in units * 2, which Block is given next.
    if (units > Present() / 2) return ASF_SHORT_READ;
    std::vector<std::uint8_t> bytes;
    const AsfStatus st = Block(units * 2, &bytes);
    if (st != ASF_OK) return st;
    *out = AsfUnitsOf(bytes.data(), static_cast<std::size_t>(units));
    return ASF_OK;
}

std::u16string AsfUnitsOf(const std::uint8_t* bytes, std::size_t units) {
    std::u16string s(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(base::Le16(bytes + 2 * i));
    return s;
}
