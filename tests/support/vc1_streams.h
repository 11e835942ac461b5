// VC-1 advanced-profile sequence headers written bit by bit after SMPTE
// 421M, 6.1.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/builders.h"

namespace testsupport::vc1 {

// Values are the raw codes as written, not sizes: a maxWidth of 959 stands for (959 + 1) * 2 =
// 1920 pixels, while a dispW of 1919 stands for 1920.
struct Header {
    std::uint32_t profile = 3, level = 2, chroma = 1, frmrtq = 3, bitrtq = 10, postproc = 1;
    std::uint32_t maxWidth = 959, maxHeight = 539;
    std::uint32_t pulldown = 1, interlace = 0, tfcntr = 1, finterp = 0, psf = 0;
    bool display = false;
    std::uint32_t dispW = 1919, dispH = 1079;
    int aspect = -1;     // -1: no aspect ratio; 15: explicit
    int frameRate = -1;  // -1: none; 0: NR/DR; 1: explicit 16-bit
    bool colour = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hrd;  // empty: no HRD
};

// Returns prefix, header and filler in that order, so the start code sits at offset prefix.size().
// The defaults make 80 header bits, hence 10 + 16 = 26 bytes without a prefix.
inline Bytes Sequence(const Header& h, const Bytes& prefix = {}) {
    BitWriter w;
    w.put(0x0000010F, 32)
        .put(h.profile, 2)
        .put(h.level, 3)
        .put(h.chroma, 2)
        .put(h.frmrtq, 3)
        .put(h.bitrtq, 5);
    w.put(h.postproc, 1).put(h.maxWidth, 12).put(h.maxHeight, 12).put(h.pulldown, 1).put(h.interlace, 1);
    w.put(h.tfcntr, 1).put(h.finterp, 1).put(1, 1).put(h.psf, 1).put(h.display, 1);
    if (h.display) {
        w.put(h.dispW, 14).put(h.dispH, 14).put(h.aspect >= 0, 1);
        if (h.aspect >= 0) {
            w.put(static_cast<std::uint64_t>(h.aspect), 4);
            if (h.aspect == 15) w.put(63, 8).put(26, 8);
        }
        // A presence bit comes first, then the choice of form: -1 writes 0; 0 writes 1, 0 and the
        // 8-bit and 4-bit codes; 1 writes 1, 1 and the 16-bit code.
        w.put(h.frameRate >= 0, 1);
        if (h.frameRate >= 0) {
            w.put(static_cast<std::uint64_t>(h.frameRate), 1);
            if (h.frameRate == 1)
                w.put(0x7FFF, 16);
            else
                w.put(2, 8).put(2, 4);
        }
        w.put(h.colour, 1);
        if (h.colour) w.put(1, 8).put(1, 8).put(1, 8);
    }
    w.put(!h.hrd.empty(), 1);
    if (!h.hrd.empty()) {
        // The count has five bits, so hrd may hold at most 31 pairs.
        w.put(h.hrd.size(), 5).put(5, 4).put(3, 4);
        for (const auto& [rate, buffer] : h.hrd) w.put(rate, 16).put(buffer, 16);
    }
    w.align();
    Bytes out = prefix;
    const Bytes bits = w.build();
    out.insert(out.end(), bits.begin(), bits.end());
    // Filler without zero bytes gives a reader data past the header but no further start code.
    out.insert(out.end(), 16, 0x55);
    return out;
}

}  // namespace testsupport::vc1
