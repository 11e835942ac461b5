// Byte helpers shared by the audio parsers: bounded stream reads and
// big-/little-endian loads from buffers the caller has sized.
#pragma once

#include <cstdint>

#include "base/int_ops.h"
#include "base/media_stream.h"

namespace audio {

// Bytes read, never negative (a failed read counts as none).
inline int ReadSome(MediaStream* s, void* buffer, int count) {
    if (!s || count <= 0) return 0;
    int n = s->Read(buffer, count);
    return n < 0 ? 0 : n;
}

inline bool ReadExact(MediaStream* s, void* buffer, int count) { return ReadSome(s, buffer, count) == count; }

// One byte, or -1 at the end or on a read failure.
inline int ReadByte(MediaStream* s) {
    std::uint8_t b;
    return ReadSome(s, &b, 1) == 1 ? b : -1;
}

inline bool SeekOk(MediaStream* s, std::int64_t offset, int origin) {
    return s && s->Seek(offset, origin) >= 0;
}

using base::Be16;
using base::Be24;
using base::Be32;
using base::Be64;
using base::Le16;
using base::Le32;

// A computed value as a 32-bit field: truncated toward zero, limited to the
// field's range (a NaN or negative value gives 0).
inline std::uint32_t ClampU32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

inline std::uint32_t ClampU32(std::uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

inline bool Match4(const std::uint8_t* p, const char* code) {
    return p[0] == static_cast<std::uint8_t>(code[0]) && p[1] == static_cast<std::uint8_t>(code[1]) &&
           p[2] == static_cast<std::uint8_t>(code[2]) && p[3] == static_cast<std::uint8_t>(code[3]);
}

}  // namespace audio
