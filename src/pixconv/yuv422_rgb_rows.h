// Row spans of the packed 4:2:2 to RGB conversion, shared by the portable
// kernels and the vector members (which hand them the pairs their groups
// leave over).
#pragma once

#include "pixconv/kernel_common.h"

namespace pixconv {

// Converts the pixel pairs [k0, k1) of one row. The pairs before column
// groupCols take the MMX set's product arithmetic, the others the table
// sums.
template <int Src, int Dst>
inline void Yuv422RgbSpan(const KernelContext& c, const std::uint8_t* in, std::uint8_t* out, int rowParity,
                          int k0, int k1, int groupCols) {
    using L = Packed422<Src>;
    constexpr int bpp = kBytesPerPixel<Dst>;
    const std::int16_t* yTab = c.tables[kY];
    in += 4 * static_cast<std::ptrdiff_t>(k0);
    for (int k = k0; k < k1; ++k, in += 4) {
        const int u = in[L::kU], v = in[L::kV];
        const ChromaTerms t = 2 * k < groupCols ? ProductTerms(c, u, v) : TableTerms(c, u, v);
        PutYuvPixel<Dst>(out + (2 * static_cast<std::ptrdiff_t>(k)) * bpp, yTab[in[L::kY0]], t, rowParity, 0,
                         c.alpha);
        PutYuvPixel<Dst>(out + (2 * static_cast<std::ptrdiff_t>(k) + 1) * bpp, yTab[in[L::kY1]], t, rowParity,
                         1, c.alpha);
    }
}

}  // namespace pixconv
