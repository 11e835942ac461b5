#include "mpeg4/yuy2_packing.h"

#include "mpeg4/decoder/mpeg4_decoder.h"

void PackMPEG4PlanesYUY2(std::uint8_t* dst, const MPEG4Planes& planes, int width, int height) {
    if (height < 1 || width < 1) return;
    const int pairs = width / 2;
    for (int r = 0; r < height; ++r) {
        // Rows 2c and 2c + 1 share chroma row c; an odd last row has its own.
        const std::uint8_t* y = planes.y + static_cast<std::ptrdiff_t>(r) * planes.luma_stride;
        const std::uint8_t* u = planes.u + static_cast<std::ptrdiff_t>(r / 2) * planes.chroma_stride;
        const std::uint8_t* v = planes.v + static_cast<std::ptrdiff_t>(r / 2) * planes.chroma_stride;
        for (int i = 0; i < pairs; ++i) {
            dst[0] = y[2 * i];
            dst[1] = u[i];
            dst[2] = y[2 * i + 1];
            dst[3] = v[i];
            dst += 4;
        }
        if (width & 1) {
            // An odd width: the last pixel's two bytes (no unwritten bytes).
            dst[0] = y[width - 1];
            dst[1] = u[pairs];
            dst += 2;
        }
    }
}
