/*
 * Converts YCbCr rows to BGR pixels or packed YUY2, turns RGB colours into YCbCr, halves chroma
 * planes and fills rectangles. The row converters come in variants picked from tables by level,
 * and the grouped variants here give their leftover pixels to the portable ones. For fills,
 * FillBorders splits the frame into bars for FillImageRect, which clips each one and then writes
 * RGB pixels, hands the work to a YUY2 surface, or fills the three planes of a planar picture.
 */
#include "image/pixel_kernels.h"

#include <algorithm>

#include "base/aligned_memory.h"
#include "base/int_ops.h"

namespace {

using base::Clamp255;

// Intersects (x, y, w, h) with the buffer; false when nothing is left.
bool ClipRect(const ImageBuffer* b, int& x, int& y, int& w, int& h) {
    // The edges are computed in 64 bits so that x + w cannot overflow. With a buffer 10 wide, x =
    // -5 and w = 20 become x = 0 and w = 10. The arguments change only when something is left.
    std::int64_t x0 = x, y0 = y, x1 = static_cast<std::int64_t>(x) + w, y1 = static_cast<std::int64_t>(y) + h;
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, b->width);
    y1 = std::min<std::int64_t>(y1, b->height);
    if (x1 <= x0 || y1 <= y0) return false;
    x = static_cast<int>(x0);
    y = static_cast<int>(y0);
    w = static_cast<int>(x1 - x0);
    h = static_cast<int>(y1 - y0);
    return true;
}

// Clips only at the right and bottom, so x and y must not be negative; FillImageRect ensures this
// by clipping first. The limit matters for chroma, whose rounded-up sizes are cut here to the real
// plane.
void FillPlane(std::uint8_t* plane, int pitch, int rows, int cols, int x, int y, int w, int h,
               std::uint8_t v) {
    const int x1 = std::min(x + w, cols), y1 = std::min(y + h, rows);
    if (x >= x1 || y >= y1) return;
    for (int r = y; r < y1; ++r) FillBytes(plane + static_cast<std::size_t>(r) * pitch + x, v, x1 - x);
}

}  // namespace

void YCbCrToBgrRow(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                   std::uint8_t* out, int fourBytes, int fullChroma) {
    const int step = fourBytes ? 4 : 3;
    for (int i = 0; i < width; ++i) {
        // Fixed point with 8 fraction bits: 359 / 256 is about 1.402. For Y 100, Cb 128, Cr 228,
        // red is (25600 + 35900) >> 8 = 240, green 7300 >> 8 = 28 and blue 100.
        const int y8 = y[i] * 256;
        const int u = *cb - 128, v = *cr - 128;
        out[0] = Clamp255((y8 + 454 * u) >> 8);
        out[1] = Clamp255((y8 - 88 * u - 183 * v) >> 8);
        out[2] = Clamp255((y8 + 359 * v) >> 8);
        out += step;
        // With halved chroma, the pointers move only after odd pixels, so pixels 0 and 1 share a
        // sample. A row must therefore start on an even pixel.
        if (fullChroma || (i & 1)) {
            ++cb;
            ++cr;
        }
    }
}

void YCbCrToBgrx444Mmx(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                       std::uint8_t* out) {
    // No MMX unit is used on this platform: the group arithmetic of the
    // MMX-class member is written out per lane.
    const int groups = width & ~3;
    for (int i = 0; i < groups; ++i) {
        // Here there are 13 fraction bits, and 4096 is one half, so results round to nearest where
        // YCbCrToBgrRow rounds down. The chroma has one sample per pixel.
        const int base = y[i] * 8192 + 4096;
        const int u = cb[i] - 128, v = cr[i] - 128;
        out[4 * i + 0] = Clamp255((base + 14516 * u) >> 13);
        out[4 * i + 1] = Clamp255((base - 2819 * u - 5850 * v) >> 13);
        out[4 * i + 2] = Clamp255((base + 11485 * v) >> 13);
        out[4 * i + 3] = 0;
    }
    if (groups < width)
        YCbCrToBgrRow(y + groups, cb + groups, cr + groups, width - groups, out + 4 * groups, 1, 1);
}

void PackYuy2Row(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                 std::uint8_t* out) {
    for (int i = 0; i < width; i += 2) {
        // An odd last pixel is paired with itself, so the output is whole 4-byte groups: width 5
        // writes 12 bytes.
        const int j = i + 1 < width ? i + 1 : i;
        out[0] = y[i];
        out[1] = static_cast<std::uint8_t>((cb[i] + cb[j]) >> 1);
        out[2] = y[j];
        out[3] = static_cast<std::uint8_t>((cr[i] + cr[j]) >> 1);
        out += 4;
    }
}

void PackYuy2RowMmx(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                    std::uint8_t* out) {
    const int groups = width & ~15;
    for (int i = 0; i < groups; i += 2) {
        out[2 * i + 0] = y[i];
        // The added 1 rounds the average up, unlike PackYuy2Row: 10 and 11 give 11 here and 10
        // there.
        out[2 * i + 1] = static_cast<std::uint8_t>((cb[i] + cb[i + 1] + 1) >> 1);
        out[2 * i + 2] = y[i + 1];
        out[2 * i + 3] = static_cast<std::uint8_t>((cr[i] + cr[i + 1] + 1) >> 1);
    }
    // Each pixel takes two output bytes. For width 20, the first 16 pixels fill 32 bytes and the
    // portable form packs the last 4.
    if (groups < width) PackYuy2Row(y + groups, cb + groups, cr + groups, width - groups, out + 2 * groups);
}

// Index 0 is the portable level, 1 SSE2 and 2 MMX. A null entry means that this table has no
// routine for the level, so it must be tested before the call.
const YCbCrRowFn YCbCrToBgrxByLevel[3] = {nullptr, YCbCrToBgrx444Sse2, YCbCrToBgrx444Mmx};
const YCbCrRowFn YCbCrToBgrByLevel[3] = {nullptr, YCbCrToBgr444Sse2, nullptr};
const YCbCrRowFn PackYuy2RowByLevel[3] = {PackYuy2Row, PackYuy2RowSse2, PackYuy2RowMmx};

// Weights are in hundredths and give Y from 16 to 235: white is 21930 / 100 + 16 = 235. The chroma
// weights sum to zero, so greys give 128, and the extremes are 16 and 240, so the casts lose
// nothing. This is not the inverse of YCbCrToBgrRow, which takes Y without the offset of 16.
void RgbToYCbCr(int r, int g, int b, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr) {
    *y = static_cast<std::uint8_t>((26 * r + 50 * g + 10 * b) / 100 + 16);
    *cb = static_cast<std::uint8_t>((44 * b - 29 * g - 15 * r) / 100 + 128);
    *cr = static_cast<std::uint8_t>((44 * r - 37 * g - 7 * b) / 100 + 128);
}

// Input entries are blue, green, red; output entries are Y, Cr, Cb, with Cr first. The fourth
// output byte is not written. Each entry is read in full before it is written, so `in` and `out`
// may be the same array.
void PaletteToYCrCb(const std::uint8_t* in, std::uint8_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        std::uint8_t y, cb, cr;
        RgbToYCbCr(in[4 * i + 2], in[4 * i + 1], in[4 * i + 0], &y, &cb, &cr);
        out[4 * i + 0] = y;
        out[4 * i + 1] = cr;
        out[4 * i + 2] = cb;
    }
}

// Averages each 2x2 block into one sample, rounding down: 10, 11, 11, 11 give 10. The planes are
// taken as tightly packed, with row lengths of width in the source and (width + 1) / 2 in the
// target.
void Downsample444To420(const std::uint8_t* srcCb, const std::uint8_t* srcCr, std::uint8_t* dstCb,
                        std::uint8_t* dstCr, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const int outW = (width + 1) / 2, outH = (height + 1) / 2;
    const std::uint8_t* src[2] = {srcCb, srcCr};
    std::uint8_t* dst[2] = {dstCb, dstCr};
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < outH; ++r) {
            const std::uint8_t* a = src[p] + static_cast<std::size_t>(2 * r) * width;
            // An odd last row or column is counted twice in place of the missing one: at width 5,
            // the third output sample uses column 4 for both columns.
            const std::uint8_t* b = 2 * r + 1 < height ? a + width : a;
            std::uint8_t* o = dst[p] + static_cast<std::size_t>(r) * outW;
            for (int c = 0; c < outW; ++c) {
                const int c0 = 2 * c, c1 = 2 * c + 1 < width ? 2 * c + 1 : 2 * c;
                o[c] = static_cast<std::uint8_t>((a[c0] + a[c1] + b[c0] + b[c1]) >> 2);
            }
        }
    }
}

bool Planar444To420(PlanarYUVImage* dst, PlanarYUVImage* src) {
    if (!dst || !src || !dst->planes || !src->planes) return false;
    if (src->format != 6 || (dst->format != 3 && dst->format != 2)) return false;
    if (dst->width != src->width || dst->height != src->height) return false;
    // The smaller of the two sizes keeps the copy inside both luma planes.
    FastMemcpy(dst->planes, src->planes, std::min(src->lumaSize, dst->lumaSize));
    if (dst->format == 2) return true;  // luma only: chroma stays neutral
    Downsample444To420(src->UPlane(), src->VPlane(), dst->UPlane(), dst->VPlane(), src->width, src->height);
    return true;
}

// Does no clipping, so the rectangle must already lie inside the pixels. The low byte of `colour`
// goes to the first byte of a pixel, and so 0xRRGGBB is stored as blue, green, red. Pixel sizes
// other than 1, 3 and 4 bytes draw nothing.
void FillRect(std::uint8_t* pixels, int pitch, int bpp, int x, int y, int width, int height,
              std::uint32_t colour) {
    if (!pixels || width <= 0 || height <= 0) return;
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row =
            pixels + static_cast<std::ptrdiff_t>(y + r) * pitch + static_cast<std::ptrdiff_t>(x) * bpp;
        switch (bpp) {
            case 4:
                FillDwords(row, colour, static_cast<std::size_t>(width));
                break;
            case 3:
                for (int i = 0; i < width; ++i) {
                    row[3 * i + 0] = static_cast<std::uint8_t>(colour);
                    row[3 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
                    row[3 * i + 2] = static_cast<std::uint8_t>(colour >> 16);
                }
                break;
            case 1:
                FillBytes(row, static_cast<std::uint8_t>(colour), static_cast<std::size_t>(width));
                break;
            default:
                return;
        }
    }
}

void FillImageRect(ImageBuffer* buffer, int x, int y, int width, int height, std::uint32_t colour) {
    if (!buffer || width <= 0 || height <= 0) return;
    // The fills below rely on this clipping, as FillRect does none of its own.
    if (!ClipRect(buffer, x, y, width, height)) return;
    if (buffer->IsRgbKind()) {
        std::uint8_t* bits = nullptr;
        buffer->Lock(&bits);
        if (bits) FillRect(bits, buffer->pitch, buffer->BytesPerPixel(), x, y, width, height, colour);
        buffer->Unlock();
        return;
    }
    if (buffer->kind == kImageDDrawYuy2 || buffer->kind == kImageDDrawYuy2Overlay) {
        buffer->FillSurfaceRect(x, y, width, height, colour);
        return;
    }
    PlanarYUVImage* yuv = buffer->AsPlanarYUV();
    if (!yuv || !yuv->planes) return;
    std::uint8_t yv, cb, cr;
    // The colour is 0xRRGGBB for planar pictures too, and is converted once for the whole
    // rectangle.
    RgbToYCbCr((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, &yv, &cb, &cr);
    FillPlane(yuv->planes, yuv->lumaPitch, yuv->height, yuv->width, x, y, width, height, yv);
    int cx = x, cy = y, cw = width, ch = height;
    // Below 24 bits per pixel the chroma has half the width, and below 16 also half the height.
    // Sizes round up: x = 4 with width 5 becomes chroma x = 2 with width 3.
    if (yuv->bitCount < 24) {
        cx /= 2;
        cw = (width + 1) / 2;
    }
    if (yuv->bitCount < 16) {
        cy /= 2;
        ch = (height + 1) / 2;
    }
    FillPlane(yuv->UPlane(), yuv->chromaPitch[0], yuv->ChromaRows(), yuv->ChromaWidth(), cx, cy, cw, ch, cb);
    FillPlane(yuv->VPlane(), yuv->chromaPitch[1], yuv->ChromaRows(), yuv->ChromaWidth(), cx, cy, cw, ch, cr);
}

void FillBorders(ImageBuffer* buffer, int x, int y, int width, int height, std::uint32_t colour) {
    if (!buffer) return;
    std::uint8_t* bits = nullptr;
    // The pointer serves only as a test that the buffer can be locked. FillImageRect locks RGB
    // buffers again inside this lock, so Lock and Unlock must nest.
    buffer->Lock(&bits);
    if (bits) {
        const int bw = buffer->width, bh = buffer->height;
        // The bars are top, left, right and bottom, and do not overlap. For a 100x80 buffer with
        // the picture at 10, 5 and size 80x60, they are 100x5, 10x60, 10x60 from x = 90, and
        // 100x15 from y = 65. A bar with no width or height is skipped by FillImageRect.
        const int bars[4][4] = {{0, 0, bw, y},
                                {0, y, x, height},
                                {x + width, y, bw - x - width, height},
                                {0, y + height, bw, bh - y - height}};
        for (const auto& b : bars) FillImageRect(buffer, b[0], b[1], b[2], b[3], colour);
    }
    buffer->Unlock();
}
