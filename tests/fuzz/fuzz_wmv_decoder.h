// The WMV decoder's own fuzz target (fuzz_wmv_decoder.cpp) and the layout
// of its inputs, which its replay builds from the test streams:
//
//   byte 0      the FOURCC: MP43, WMV1, WMV2, WMV3 (the value modulo 4)
//   byte 1      the CPU level the kernels are chosen for (modulo 3:
//               portable, SSE2, MMX-class), pinned for the input
//   byte 2      the input's piece size: 0 gives 512 new bytes a piece,
//               any other value v gives 2v
//   bytes 3..6  width and height, 16 bits each, little-endian
//   then        the codec private data and the frames, each behind its
//               length (16 bits, little-endian); a length beyond the input
//               takes what is left
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace wmvfuzz {

using Bytes = std::vector<std::uint8_t>;

// The FOURCCs byte 0 picks from.
inline constexpr const char* kFourccs[4] = {"MP43", "WMV1", "WMV2", "WMV3"};
inline constexpr std::size_t kHeaderBytes = 7;

struct Stream {
    std::uint8_t fourcc = 3;  // index into kFourccs
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    Bytes private_data;
    std::vector<Bytes> frames;
};

inline void PutLength(Bytes& out, std::size_t n) {
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
}

// The input of a stream at a CPU level and piece size code. Frames longer
// than 65535 bytes are left out, as are frames after `max_frames`.
inline Bytes InputOf(const Stream& s, std::uint8_t level, std::uint8_t piece = 0, std::size_t max_frames = 64) {
    Bytes out{s.fourcc, level, piece};
    PutLength(out, s.width);
    PutLength(out, s.height);
    PutLength(out, s.private_data.size() & 0xFFFF);
    out.insert(out.end(), s.private_data.begin(), s.private_data.begin() + static_cast<std::ptrdiff_t>(s.private_data.size() & 0xFFFF));
    std::size_t n = 0;
    for (const Bytes& f : s.frames) {
        if (f.size() > 0xFFFF) continue;
        if (n++ == max_frames) break;
        PutLength(out, f.size());
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

}  // namespace wmvfuzz
