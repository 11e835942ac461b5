/*
 * Reads the big-endian size and type that start a box, and the version and flags after them,
 * turning a short read into a value the child walkers stop on.
 */
#include "mp4/box_reading.h"

namespace mp4 {

namespace {

bool ReadBigEndian32(MP4ByteSource& source, std::uint32_t* value) {
    std::uint8_t b[4];
    if (source.ReadBytes(b, 4) < 4) return false;
    *value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    return true;
}

}  // namespace

std::int32_t ReadBoxSize(MP4ByteSource& source) {
    std::uint32_t v = 0;
    // A stored size of 0x80000000 or more becomes negative, so the walkers' test for a size below
    // 1 catches it too.
    return ReadBigEndian32(source, &v) ? static_cast<std::int32_t>(v) : 0;
}

std::uint32_t ReadBoxType(MP4ByteSource& source) {
    std::uint32_t v = 0;
    return ReadBigEndian32(source, &v) ? v : kInvalidType;
}

std::uint32_t ReadBoxHeader(MP4ByteSource& source, std::int32_t* size) {
    *size = ReadBoxSize(source);
    return ReadBoxType(source);
}

int FullBox::ReadVersionAndFlags(MP4ByteSource& source) {
    source.Seek(offset + 8);
    version = source.ReadU8();
    return source.ReadBytes(flags, 3) < 3 ? -1 : 0;
}

}  // namespace mp4
