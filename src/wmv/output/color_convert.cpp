// Output conversion: the decoder's planar pictures into the caller's buffer
// in one of fourteen formats (palette indices with ordered dither, 16-, 24-
// and 32-bit RGB, two low-colour 16-bit formats with noise dither, packed
// and planar YUV), with the fixed-point YUV-to-RGB tables of the design.
#include <algorithm>
#include <array>
#include <cstring>

#include "wmv/wmv_layers.h"

namespace {

// ---- Tables ------------------------------------------------------------------

struct YuvTables {
    // The two green tables hold positive factors; ToRgb subtracts their sum. Entries may be
    // negative or exceed 255, because clipping happens only after luma and chroma are combined.
    std::array<std::int32_t, 256> y_scaled, v_to_r, u_to_b, u_to_g, v_to_g;
};

// (factor x (i - offset)) >> 16 with the floor of the exact quotient.
constexpr std::int32_t Scaled(std::int64_t factor, std::int32_t i, std::int32_t offset) {
    const std::int64_t p = factor * (i - offset);
    // Integer division truncates toward zero, so negative products are rounded away from it by
    // hand. For factor 104597 and i = 127 the quotient is about -1.6 and the result is -2, not -1.
    return static_cast<std::int32_t>(p >= 0 ? p / 65536 : -((-p + 65535) / 65536));
}

// Luma is scaled around 16 and chroma around 128, so y = 16 and neutral chroma map to 0. Luma 0
// becomes -19, and 235 becomes 254.
constexpr YuvTables MakeYuvTables() {
    YuvTables t{};
    for (std::int32_t i = 0; i < 256; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        t.y_scaled[k] = Scaled(76309, i, 16);
        t.v_to_r[k] = Scaled(104597, i, 128);
        t.u_to_b[k] = Scaled(132201, i, 128);
        t.u_to_g[k] = Scaled(25675, i, 128);
        t.v_to_g[k] = Scaled(53279, i, 128);
    }
    return t;
}
constexpr YuvTables kYuv = MakeYuvTables();

// Ordered-dither thresholds, row q (column phase), column p (row phase).
constexpr std::int32_t kDitherThreshold[16] = {0, 45, 9, 41, 35, 16, 25, 19, 38, 6, 48, 3, 22, 29, 13, 32};

// 16 blocks (4 x row phase + column phase) of three 256-entry tables R, G, B
// whose sum is a palette index 10 + 36 b + 6 g + r.
constexpr std::array<std::uint8_t, 16 * 768> MakeDitherIndexTables() {
    std::array<std::uint8_t, 16 * 768> t{};
    for (std::int32_t p = 0; p < 4; ++p) {
        for (std::int32_t q = 0; q < 4; ++q) {
            const std::int32_t threshold = kDitherThreshold[4 * q + p];
            // Maps 0..255 to six levels, 51 apart, rounding up when the remainder exceeds the
            // cell's threshold. An input of 100 is masked to 96, which is 1 remainder 45: level 2
            // at threshold 0, level 1 at threshold 45.
            auto level = [&](std::int32_t m) { return m / 51 + (m % 51 > threshold ? 1 : 0); };
            const std::size_t block = static_cast<std::size_t>(4 * p + q) * 768;
            for (std::int32_t w = 0; w < 256; ++w) {
                const std::size_t k = static_cast<std::size_t>(w);
                t[block + k] = static_cast<std::uint8_t>(level(w & 0xF8));
                t[block + 256 + k] = static_cast<std::uint8_t>(6 * level(w & 0xFC));
                // The palette's base of 10 is added in the blue table alone, so that the three
                // lookups sum to the index. The largest possible sum is 10 + 180 + 30 + 5 = 225,
                // which fits a byte.
                t[block + 512 + k] = static_cast<std::uint8_t>(36 * level(w & 0xF8) + 10);
            }
        }
    }
    return t;
}
constexpr auto kDitherIndex = MakeDitherIndexTables();

// The noise of the two low-colour outputs: 3 phases of 8 words.
constexpr std::uint32_t kDitherNoise[24] = {
    0x59DC083D, 0x1EF8BE22, 0x4F26B879, 0x358DC99E, 0x2CE22DB6, 0xBA51F0C8, 0xE23BC54A, 0x4CFE738F,
    0xBED1C384, 0xBD3D9386, 0xE5A6C717, 0xCC47F44A, 0x27D4C888, 0x4F8CB5E0, 0x6FDDD8D4, 0x69711077,
    0xB6F088B5, 0xB5B0F25E, 0x356811BD, 0x5F11073D, 0x8437EBE0, 0xAEF7E9A6, 0x56C75242, 0x1BC27DFF,
};

// ---- Pixels ------------------------------------------------------------------

struct Rgb {
    std::int32_t r, g, b;
};

// The chroma terms of one sample, shared by the pixels it covers.
struct ChromaTerms {
    std::int32_t r, g, b;
};

inline ChromaTerms Terms(std::uint8_t u, std::uint8_t v) {
    return {kYuv.v_to_r[v], kYuv.u_to_g[u] + kYuv.v_to_g[v], kYuv.u_to_b[u]};
}

// Saturates by table lookup instead of comparisons. The index goes below 0 and above 255; blue
// reaches furthest, from -278 to 534, so identity_table must point into a larger table that is
// readable over that span.
inline Rgb ToRgb(const WmvDecoder* d, std::uint8_t y, ChromaTerms c) {
    const std::int32_t l = kYuv.y_scaled[y];
    const std::uint8_t* clip = d->identity_table;
    return {clip[l + c.r], clip[l - c.g], clip[l + c.b]};
}

// Writing single bytes fixes the byte order whatever the host's, and lets p have any alignment.
inline void PutLe16(std::uint8_t* p, std::uint32_t w) {
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
}

// Blue takes the low five bits and red the high ones; bit 15 stays 0, so white is 0x7FFF.
struct Pack555 {
    static constexpr int kBytes = 2;
    static void Put(std::uint8_t* row, std::int32_t x, std::int32_t, Rgb c) {
        PutLe16(row + 2 * x, static_cast<std::uint32_t>((c.b >> 3) + ((c.g >> 3) << 5) + ((c.r >> 3) << 10)));
    }
};
// Green keeps six bits here, which moves red up to bit 11. Red 255, green 128 and blue 0 give
// 0xFC00.
struct Pack565 {
    static constexpr int kBytes = 2;
    static void Put(std::uint8_t* row, std::int32_t x, std::int32_t, Rgb c) {
        PutLe16(row + 2 * x, static_cast<std::uint32_t>((c.b >> 3) + ((c.g >> 2) << 5) + ((c.r >> 3) << 11)));
    }
};
struct Pack24 {
    static constexpr int kBytes = 3;
    static void Put(std::uint8_t* row, std::int32_t x, std::int32_t, Rgb c) {
        std::uint8_t* p = row + 3 * x;
        p[0] = static_cast<std::uint8_t>(c.b);
        p[1] = static_cast<std::uint8_t>(c.g);
        p[2] = static_cast<std::uint8_t>(c.r);
    }
};
// The fourth byte is never written.
struct Pack32 {
    static constexpr int kBytes = 4;
    static void Put(std::uint8_t* row, std::int32_t x, std::int32_t, Rgb c) {
        std::uint8_t* p = row + 4 * x;
        p[0] = static_cast<std::uint8_t>(c.b);
        p[1] = static_cast<std::uint8_t>(c.g);
        p[2] = static_cast<std::uint8_t>(c.r);
    }
};
struct PackPalette {
    static constexpr int kBytes = 1;
    static void Put(std::uint8_t* row, std::int32_t x, std::int32_t y, Rgb c) {
        // Only the low two bits of x and y matter. Since macroblocks are 16 pixels on a side, the
        // 4 x 4 pattern continues across them even though both counters restart at 0 in each
        // block.
        const std::uint8_t* t = kDitherIndex.data() + static_cast<std::size_t>(4 * (y & 3) + (x & 3)) * 768;
        row[x] = static_cast<std::uint8_t>(t[c.r] + t[256 + c.g] + t[512 + c.b]);
    }
};

// Chroma sampling: 4:2:0 takes sample (x / 2, row / 2), 4:1:1 sample
// (x / 4, row).
struct Chroma420 {
    static constexpr int kShiftX = 1;
    static constexpr int kShiftY = 1;
};
struct Chroma411 {
    static constexpr int kShiftX = 2;
    static constexpr int kShiftY = 0;
};

inline std::int32_t Clamp16(std::int32_t v) { return v < 0 ? 0 : (v > 16 ? 16 : v); }

// The top-left w x h pixels of a block (or picture) as RGB; `y` is the pixel
// row inside the macroblock grid (dither phases).
template <class Pack, class Chroma>
void RgbRegion(const WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u,
               const std::uint8_t* v, std::int32_t ls, std::int32_t cs, std::int32_t row_step, std::int32_t w,
               std::int32_t h) {
    // The number of neighbouring pixels that share a chroma sample, 2 or 4, so the chroma terms
    // are looked up once per span.
    constexpr int kSpan = 1 << Chroma::kShiftX;
    for (std::int32_t row = 0; row < h; ++row) {
        const std::uint8_t* yr = y + static_cast<std::ptrdiff_t>(row) * ls;
        const std::ptrdiff_t crow = static_cast<std::ptrdiff_t>(row >> Chroma::kShiftY) * cs;
        const std::uint8_t* ur = u + crow;
        const std::uint8_t* vr = v + crow;
        // row_step is negative for bottom-up output, so the offset has to be computed in a signed
        // type.
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(row) * row_step;
        for (std::int32_t x0 = 0; x0 < w; x0 += kSpan) {
            const ChromaTerms t = Terms(ur[x0 >> Chroma::kShiftX], vr[x0 >> Chroma::kShiftX]);
            // Cuts the last span when w is not a multiple of the span: with w = 15 in 4:2:0 the
            // eighth sample covers one pixel.
            const std::int32_t end = x0 + kSpan < w ? x0 + kSpan : w;
            for (std::int32_t x = x0; x < end; ++x) Pack::Put(out, x, row, ToRgb(d, yr[x], t));
        }
    }
}

template <class Pack, class Chroma>
void RgbBlock(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
              std::int32_t ls, std::int32_t cs, std::int32_t row_step) {
    RgbRegion<Pack, Chroma>(d, dst, y, u, v, ls, cs, row_step, 16, 16);
}

// Edge converters get a size but no row step, so they take it from the decoder. Clamping turns a
// negative size into 0, which writes nothing.
template <class Pack, class Chroma>
void RgbEdge(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
             std::int32_t ls, std::int32_t cs, std::int32_t w, std::int32_t h) {
    RgbRegion<Pack, Chroma>(d, dst, y, u, v, ls, cs, d->out_row_step, Clamp16(w), Clamp16(h));
}

// The size the whole-picture converters write: the picture, within the
// output's rows.
void PictureArea(const WmvDecoder* d, std::int32_t* w, std::int32_t* h) {
    *w = d->sprite_mode ? d->sprite_out_width : d->width;
    *h = d->sprite_mode ? d->sprite_out_height : d->height;
    // out_stride is counted in pixels, not bytes, and so can be compared with the width directly.
    if (*w > d->out_stride) *w = d->out_stride;
    if (*h > d->out_height) *h = d->out_height;
    if (*w < 0) *w = 0;
    if (*h < 0) *h = 0;
}

// Has the signature of a block converter but writes the entire picture in one call. ConvertPacked
// must therefore call it once, with the start of the picture, and not once per macroblock.
void Rgb24Picture(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                  std::int32_t ls, std::int32_t cs, std::int32_t row_step) {
    std::int32_t w = 0, h = 0;
    PictureArea(d, &w, &h);
    RgbRegion<Pack24, Chroma420>(d, dst, y, u, v, ls, cs, row_step, w, h);
}

// ---- Dithered 16-bit outputs -------------------------------------------------

// The gray-level lookup for any index: 0 below 0, 2 i up to 15, 30 above.
inline std::uint32_t Level(const WmvDecoder* d, std::int32_t i) {
    // The table covers -32 to 31 only. Bright, strongly blue pixels can reach an index of 34, so
    // the clamp is needed.
    return d->gray_level_table[i < -32 ? -32 : (i > 31 ? 31 : i)];
}

template <bool Color>
void DitheredRegion(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u,
                    const std::uint8_t* v, std::int32_t ls, std::int32_t cs, std::int32_t row_step, std::int32_t w,
                    std::int32_t h) {
    // The phase runs 2, 1, 0, 2 and so on, one step per call, hence per macroblock. A call with an
    // empty region advances it too, so skipping such calls would alter the noise in later blocks.
    d->dither_phase = d->dither_phase == 0 ? 2 : d->dither_phase - 1;
    const std::uint32_t* noise = d->dither_noise.get() + 8 * d->dither_phase;
    for (std::int32_t row = 0; row < h; ++row) {
        // One noise word serves two rows, and a phase has eight words, so h must not exceed 16.
        const std::uint32_t word = noise[row / 2];
        const std::int32_t r = row & 1;
        const std::uint8_t* yr = y + static_cast<std::ptrdiff_t>(row) * ls;
        const std::uint8_t* ur = u + static_cast<std::ptrdiff_t>(row / 2) * cs;
        const std::uint8_t* vr = v + static_cast<std::ptrdiff_t>(row / 2) * cs;
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(row) * row_step;
        for (std::int32_t x = 0; x < w; ++x) {
            // Picks a different bit offset for each pixel of a 16 x 2 strip. The largest offset is
            // 31, at x = 14 in an odd row; a wider region would shift by more than the word's 32
            // bits.
            const std::int32_t k = 4 * (x / 2) + 2 * r + (x % 2 == 0 ? 1 : 0);
            // Moves four noise bits to the top and shifts them back with sign, giving -8 to 7.
            // Near the end of the word, zeros fill the missing low bits.
            const std::int32_t n = static_cast<std::int32_t>(word << k) >> 28;
            // Luma is raised by an eighth before the noise is added: 128 becomes 144, plus -8 to
            // 7.
            const std::int32_t luma = yr[x] + (yr[x] >> 3) + n;
            std::uint32_t word16 = 0;
            if constexpr (Color) {
                // Scaling by 256 matches the fixed-point chroma factors. The shift by 12 then
                // removes that scale and divides by 16, giving the index for Level.
                const std::int32_t yn = luma * 256;
                const std::int32_t uu = ur[x / 2] - 128;
                const std::int32_t vv = vr[x / 2] - 128;
                const std::uint32_t cr = Level(d, (yn + 408 * vv) >> 12);
                const std::uint32_t cg = Level(d, (yn - 208 * vv - 100 * uu) >> 12);
                const std::uint32_t cb = Level(d, (yn + 512 * uu) >> 12);
                // Levels are even and at most 30, so each channel has 16 steps. Green is shifted
                // by 6 because its five-bit level fills the upper part of the six-bit field.
                word16 = cb + (cg << 6) + (cr << 11);
            } else {
                // A luma of 144 gives index 9 and level 18, while noise of -1 lowers it to index 8
                // and level 16. This is how flat areas get their grain.
                const std::uint32_t g = Level(d, luma >> 4);
                word16 = g + (g << 6) + (g << 11);
            }
            PutLe16(out + 2 * x, word16);
        }
    }
}

template <bool Color>
void DitheredBlock(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u,
                   const std::uint8_t* v, std::int32_t ls, std::int32_t cs, std::int32_t row_step) {
    DitheredRegion<Color>(d, dst, y, u, v, ls, cs, row_step, 16, 16);
}

// The clamp to 16 is also what keeps the noise word index and the bit offset in DitheredRegion
// within range.
template <bool Color>
void DitheredEdge(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u,
                  const std::uint8_t* v, std::int32_t ls, std::int32_t cs, std::int32_t w, std::int32_t h) {
    DitheredRegion<Color>(d, dst, y, u, v, ls, cs, d->out_row_step, Clamp16(w), Clamp16(h));
}

// ---- Packed YUV --------------------------------------------------------------

// Byte positions of Y0, U, Y1, V in a pixel pair.
struct OrderYuy2 {
    static constexpr int kY0 = 0, kU = 1, kY1 = 2, kV = 3;
};
struct OrderUyvy {
    static constexpr int kY0 = 1, kU = 0, kY1 = 3, kV = 2;
};
struct OrderYvyu {
    static constexpr int kY0 = 0, kU = 3, kY1 = 2, kV = 1;
};

// 4:2:0 pixel pairs; an odd last column is not written.
template <class Order>
void PackedRegion(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* dst,
                  std::int32_t ls, std::int32_t cs, std::int32_t row_step, std::int32_t w, std::int32_t h) {
    for (std::int32_t row = 0; row < h; ++row) {
        const std::uint8_t* yr = y + static_cast<std::ptrdiff_t>(row) * ls;
        const std::uint8_t* ur = u + static_cast<std::ptrdiff_t>(row / 2) * cs;
        const std::uint8_t* vr = v + static_cast<std::ptrdiff_t>(row / 2) * cs;
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(row) * row_step;
        // Each step writes four bytes for two pixels, and k doubles as the chroma column.
        for (std::int32_t k = 0; 2 * k + 1 < w; ++k, out += 4) {
            out[Order::kY0] = yr[2 * k];
            out[Order::kU] = ur[k];
            out[Order::kY1] = yr[2 * k + 1];
            out[Order::kV] = vr[k];
        }
    }
}

template <class Order>
void PackedBlock(WmvDecoder*, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                 std::int32_t ls, std::int32_t cs, std::int32_t row_step) {
    PackedRegion<Order>(y, u, v, dst, ls, cs, row_step, 16, 16);
}

template <class Order>
void PackedEdge(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                std::int32_t ls, std::int32_t cs, std::int32_t w, std::int32_t h) {
    // Rounding the width down to even leaves only whole pixel pairs: 15 valid columns store 14.
    PackedRegion<Order>(y, u, v, dst, ls, cs, d->out_row_step, Clamp16(w) & ~1, Clamp16(h));
}

// Like Rgb24Picture, this handles the full picture in one call and depends on ConvertPacked not
// walking macroblocks for it.
void Yuy2Picture(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                 std::int32_t ls, std::int32_t cs, std::int32_t row_step) {
    std::int32_t w = 0, h = 0;
    PictureArea(d, &w, &h);
    PackedRegion<OrderYuy2>(y, u, v, dst, ls, cs, row_step, w, h);
}

// 4:1:1: every row its own chroma row, one sample for four pixels.
void Yuy2Region411(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* dst,
                   std::int32_t ls, std::int32_t cs, std::int32_t row_step, std::int32_t w, std::int32_t h) {
    for (std::int32_t row = 0; row < h; ++row) {
        const std::uint8_t* yr = y + static_cast<std::ptrdiff_t>(row) * ls;
        const std::uint8_t* ur = u + static_cast<std::ptrdiff_t>(row) * cs;
        const std::uint8_t* vr = v + static_cast<std::ptrdiff_t>(row) * cs;
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(row) * row_step;
        for (std::int32_t x = 0; x + 1 < w; x += 2, out += 4) {
            out[0] = yr[x];
            // Two successive pairs repeat the same sample: x = 0 and x = 2 both read ur[0], x = 4
            // moves on to ur[1].
            out[1] = ur[x / 4];
            out[2] = yr[x + 1];
            out[3] = vr[x / 4];
        }
    }
}

void Yuy2Block411(WmvDecoder*, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                  std::int32_t ls, std::int32_t cs, std::int32_t row_step) {
    Yuy2Region411(y, u, v, dst, ls, cs, row_step, 16, 16);
}

void Yuy2Edge411(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                 std::int32_t ls, std::int32_t cs, std::int32_t w, std::int32_t h) {
    Yuy2Region411(y, u, v, dst, ls, cs, d->out_row_step, Clamp16(w) & ~1, Clamp16(h));
}

// ---- Planar ------------------------------------------------------------------

void CopyRows(std::uint8_t* dst, std::int32_t dst_step, const std::uint8_t* src, std::int32_t src_stride,
              std::int32_t w, std::int32_t h) {
    // A negative width would turn into a huge size_t in memcpy.
    if (w <= 0) return;
    // Rows are copied one by one because source and destination strides generally differ.
    for (std::int32_t r = 0; r < h; ++r)
        std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * dst_step, src + static_cast<std::ptrdiff_t>(r) * src_stride,
                    static_cast<std::size_t>(w));
}

void PlanarBlock(WmvDecoder*, std::uint8_t* dy, std::uint8_t* du, std::uint8_t* dv, const std::uint8_t* y,
                 const std::uint8_t* u, const std::uint8_t* v, std::int32_t ls, std::int32_t cs, std::int32_t step,
                 std::int32_t chroma_step) {
    CopyRows(dy, step, y, ls, 16, 16);
    CopyRows(du, chroma_step, u, cs, 8, 8);
    CopyRows(dv, chroma_step, v, cs, 8, 8);
}

void PlanarEdge(WmvDecoder*, std::uint8_t* dy, std::uint8_t* du, std::uint8_t* dv, const std::uint8_t* y,
                const std::uint8_t* u, const std::uint8_t* v, std::int32_t ls, std::int32_t cs, std::int32_t step,
                std::int32_t chroma_step, std::int32_t w, std::int32_t h) {
    // Both sizes are made even so that the halved chroma block matches the luma stored: 15 x 13
    // valid pixels become 14 x 12 luma and 7 x 6 chroma.
    w = Clamp16(w) & ~1;
    h = Clamp16(h) & ~1;
    CopyRows(dy, step, y, ls, w, h);
    CopyRows(du, chroma_step, u, cs, w / 2, h / 2);
    CopyRows(dv, chroma_step, v, cs, w / 2, h / 2);
}

// ---- Selection ---------------------------------------------------------------

template <class Pack>
void UseRgb(WmvDecoder* d) {
    // Block and edge converters are installed as a pair, so that interior and border macroblocks
    // sample chroma in the same way.
    if (d->mode_411) {
        d->convert_block = RgbBlock<Pack, Chroma411>;
        d->convert_edge_block = RgbEdge<Pack, Chroma411>;
    } else {
        d->convert_block = RgbBlock<Pack, Chroma420>;
        d->convert_edge_block = RgbEdge<Pack, Chroma420>;
    }
}

template <class Order>
void UsePacked(WmvDecoder* d) {
    d->convert_block = PackedBlock<Order>;
    d->convert_edge_block = PackedEdge<Order>;
}

// Valid sizes of an edge macroblock in the last column or row.
std::int32_t LastValid(std::int32_t size, std::int32_t padded) { return size - padded + 16; }

}  // namespace

// Builds the gray-level table and the noise that the dithered converters read, so it must succeed
// before they run. If the second allocation fails, the first one stays with the decoder until
// wmv_free_color_tables releases it.
WmvStatus wmv_init_color_tables(WmvDecoder* d) {
    if (!d->gray_level_alloc.allocate(64)) return WMV_ERR_NO_MEMORY;
    std::uint8_t* g = d->gray_level_alloc.get();
    for (std::int32_t i = -32; i < 32; ++i) g[i + 32] = static_cast<std::uint8_t>(i < 0 ? 0 : (i > 15 ? 30 : 2 * i));
    // Points at the middle of the allocation so that Level can index it from -32 to 31.
    d->gray_level_table = g + 32;
    if (!d->dither_noise.allocate(24)) return WMV_ERR_NO_MEMORY;
    for (std::size_t i = 0; i < 24; ++i) d->dither_noise[i] = kDitherNoise[i];
    // One above the highest phase, so the first dithered call counts down to phase 2.
    d->dither_phase = 3;
    return WMV_OK;
}

void wmv_free_color_tables(WmvDecoder* d) {
    d->gray_level_alloc.reset();
    // This pointer refers to the inside of gray_level_alloc and would dangle after the reset.
    d->gray_level_table = nullptr;
    d->dither_noise.reset();
}

// Picks the converters from the fourcc, bit count and 4:1:1 mode, then derives the steps, offsets
// and buffer size that the conversion uses. It also rewrites out_bit_count for some formats.
// Clearing all four pointers first means that an unknown format leaves none set, and
// wmv_convert_output_frame then reports it as unsupported.
WmvStatus wmv_select_output_converter(WmvDecoder* d) {
    d->out_planar = 0;
    d->convert_block = nullptr;
    d->convert_edge_block = nullptr;
    d->convert_planar_block = nullptr;
    d->convert_planar_edge_block = nullptr;
    const std::uint32_t f = d->out_fourcc;
    if (f == 0) {
        d->out_is_yuv = 0;
        switch (d->out_bit_count) {
        case 8:
            UseRgb<PackPalette>(d);
            break;
        case 16:
            UseRgb<Pack555>(d);
            break;
        case 24:
            // Only 4:2:0 has a whole-picture converter for 24 bits. ConvertPacked tests for the
            // same combination, so the two conditions must change together.
            if (d->mode_411) {
                UseRgb<Pack24>(d);
            } else {
                d->convert_block = Rgb24Picture;
                d->convert_edge_block = RgbEdge<Pack24, Chroma420>;
            }
            break;
        case 32:
            UseRgb<Pack32>(d);
            break;
        default:
            return WMV_ERR_UNSUPPORTED_OUTPUT;
        }
    } else if (f == 3) {
        // The bit count is read differently here than under fourcc 0: 16 means 5-6-5 rather than
        // 5-5-5, and 4 and 12 select the gray and colour dithered outputs.
        d->out_is_yuv = 0;
        switch (d->out_bit_count) {
        case 4:
            d->convert_block = DitheredBlock<false>;
            d->convert_edge_block = DitheredEdge<false>;
            break;
        case 12:
            d->convert_block = DitheredBlock<true>;
            d->convert_edge_block = DitheredEdge<true>;
            break;
        case 15:
            UseRgb<Pack555>(d);
            break;
        case 16:
            UseRgb<Pack565>(d);
            break;
        case 32:
            UseRgb<Pack32>(d);
            break;
        default:
            return WMV_ERR_UNSUPPORTED_OUTPUT;
        }
    } else if (f == WmvFourcc("YUY2") || f == WmvFourcc("UYVY") || f == WmvFourcc("YVYU")) {
        d->out_is_yuv = 1;
        // Two bytes per pixel whatever bit count the caller gave: the row
        // length follows the bytes the converters write.
        d->out_bit_count = 16;
        if (f == WmvFourcc("UYVY")) {
            UsePacked<OrderUyvy>(d);
        } else if (f == WmvFourcc("YVYU")) {
            // The fourcc alone decides the byte order; the three orders share one loop and differ
            // only in their offsets.
            UsePacked<OrderYvyu>(d);
        } else if (d->mode_411) {
            d->convert_block = Yuy2Block411;
            d->convert_edge_block = Yuy2Edge411;
        } else {
            d->convert_block = Yuy2Picture;
            d->convert_edge_block = PackedEdge<OrderYuy2>;
        }
    } else if (f == WmvFourcc("I420") || f == WmvFourcc("IYUV") || f == WmvFourcc("YV12")) {
        // Eight bits per pixel describes the luma plane, so the row length below is that of luma;
        // chroma rows are half of it.
        d->out_bit_count = 8;
        d->out_is_yuv = 1;
        d->out_planar = 1;
        d->convert_planar_block = PlanarBlock;
        d->convert_planar_edge_block = PlanarEdge;
    } else {
        return WMV_ERR_UNSUPPORTED_OUTPUT;
    }
    // All three are 16-bit words. Laid out at 15 bits, 5-5-5 macroblocks
    // would overlap and the last row would run past the buffer.
    if (d->out_bit_count == 4 || d->out_bit_count == 12 || (f == 3 && d->out_bit_count == 15)) d->out_bit_count = 16;
    // Rows are padded to a multiple of 32 bits. Five pixels at 24 bits are 120 bits, rounded up to
    // 128, or 16 bytes. The bit count must have its final value by now, and 64-bit arithmetic
    // keeps the product from overflowing.
    const std::int64_t bits = static_cast<std::int64_t>(d->out_stride) * d->out_bit_count;
    const std::int64_t row = ((bits + 31) / 32 * 32) / 8;
    // Limits row * height * 16 to the 32-bit range, so that the start offset, macroblock step and
    // plane offsets computed below cannot overflow.
    if (d->out_stride < 0 || row > 0x7FFFFFFF / 16 / (d->out_height > 0 ? d->out_height : 1))
        return WMV_ERR_UNSUPPORTED_OUTPUT;
    d->out_row_step = static_cast<std::int32_t>(row);
    d->out_start_offset = 0;
    // RGB is stored bottom-up unless out_interlace is set: output starts at the last row and steps
    // backwards. With 960-byte rows and height 480, the offset is 459840 and the step -960. YUV
    // stays top-down.
    if (!d->out_is_yuv && d->out_height >= 1 && d->out_interlace == 0) {
        d->out_start_offset = d->out_row_step * (d->out_height - 1);
        d->out_row_step = -d->out_row_step;
    }
    d->out_mb_col_step = 16 * d->out_bit_count / 8;
    // Taken after the possible sign change, so macroblock rows move in the same direction as pixel
    // rows.
    d->out_mb_row_step = 16 * d->out_row_step;
    // Uses row, which stays positive, rather than out_row_step, which may have been negated.
    std::uint64_t needed = static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(d->out_height);
    if (d->out_planar) {
        // Chroma planes have half the width and height, so odd sizes are refused.
        if (d->out_stride % 2 || d->out_height % 2) return WMV_ERR_UNSUPPORTED_OUTPUT;
        d->out_chroma_row_step = d->out_row_step / 2;
        const std::int32_t s = d->out_row_step * d->out_height;
        const bool yv12 = f == WmvFourcc("YV12");
        // YV12 puts V before U; the other two put U first. With 320-byte rows and height 240, luma
        // takes 76800 bytes, the second plane starts there and the third at 96000, for a total of
        // 115200.
        d->out_u_offset = yv12 ? s * 5 / 4 : s;
        d->out_v_offset = yv12 ? s : s * 5 / 4;
        // Eight chroma rows of half a luma row each make four luma rows.
        d->out_chroma_mb_row_step = 4 * d->out_row_step;
        needed = needed * 3 / 2;
    }
    d->out_bytes_needed = needed;
    return WMV_OK;
}

namespace {

struct Planes {
    const std::uint8_t* y;
    const std::uint8_t* u;
    const std::uint8_t* v;
};

// The origins skip from the start of each stored plane to the first picture pixel. The caller must
// have checked that output_frame is set.
Planes OutputPlanes(const WmvDecoder* d) {
    const WmvFrame* f = d->output_frame;
    return {f->y + d->luma_origin, f->u + d->chroma_origin, f->v + d->chroma_origin};
}

// The walk over the output macroblocks; `visit` gets each macroblock's
// position and its valid size (16 x 16 inside, less at the right and bottom
// edges, and never past the output's rows and width).
template <typename Visit>
void WalkMacroblocks(const WmvDecoder* d, bool sprite_limits, Visit visit) {
    // A width of 350 padded to 352 leaves 14 valid columns in the last macroblock; without padding
    // the result is 16.
    std::int32_t last_w = LastValid(d->width, d->padded_width);
    std::int32_t last_h = LastValid(d->height, d->padded_height);
    if (sprite_limits && d->sprite_mode) {
        last_w = LastValid(d->sprite_out_width, d->sprite_out_padded_width);
        last_h = LastValid(d->sprite_out_height, d->sprite_out_padded_height);
    }
    for (std::int32_t r = 0; r < d->out_mb_height; ++r) {
        for (std::int32_t c = 0; c < d->out_mb_width; ++c) {
            const bool edge_col = c == d->out_mb_width - 1;
            const bool edge_row = r == d->out_mb_height - 1;
            std::int32_t w = Clamp16(edge_col ? last_w : 16);
            std::int32_t h = Clamp16(edge_row ? last_h : 16);
            // A buffer narrower than the picture cuts blocks further: with out_stride 40, column 2
            // gets 8 pixels and column 3 gets 0.
            if (w > d->out_stride - 16 * c) w = Clamp16(d->out_stride - 16 * c);
            if (h > d->out_height - 16 * r) h = Clamp16(d->out_height - 16 * r);
            // The edge flag is set for the last row and column even when the block is a full 16 x
            // 16, and for an inner block that the output size has cut.
            visit(r, c, w, h, edge_col || edge_row || w < 16 || h < 16);
        }
    }
}

// Converts to the single-plane formats. Starting from base lets the same loops serve top-down and
// bottom-up output, since the direction lies entirely in the signed steps.
void ConvertPacked(WmvDecoder* d, std::uint8_t* buffer) {
    const Planes p = OutputPlanes(d);
    std::uint8_t* base = buffer + d->out_start_offset;
    // These are the cases where convert_block is a whole-picture converter. Sending one through
    // the walk below would write the full picture again from every macroblock's position.
    if (!d->mode_411 && (d->out_bit_count == 24 || d->out_fourcc == WmvFourcc("YUY2"))) {
        d->convert_block(d, base, p.y, p.u, p.v, d->out_luma_stride, d->out_chroma_stride, d->out_row_step);
        return;
    }
    WalkMacroblocks(d, !d->mode_411, [&](std::int32_t r, std::int32_t c, std::int32_t w, std::int32_t h, bool edge) {
        const std::uint8_t* y = p.y + static_cast<std::ptrdiff_t>(r) * d->out_luma_mb_row_step + 16 * c;
        // A macroblock covers 4 x 16 chroma samples in 4:1:1 and 8 x 8 in 4:2:0, hence the
        // different row and column steps.
        const std::ptrdiff_t chroma = d->mode_411
                                          ? static_cast<std::ptrdiff_t>(r) * 16 * d->out_chroma_stride + 4 * c
                                          : static_cast<std::ptrdiff_t>(r) * d->out_chroma_block_row_step + 8 * c;
        std::uint8_t* dst = base + static_cast<std::ptrdiff_t>(r) * d->out_mb_row_step +
                            static_cast<std::ptrdiff_t>(c) * d->out_mb_col_step;
        if (edge)
            d->convert_edge_block(d, dst, y, p.u + chroma, p.v + chroma, d->out_luma_stride, d->out_chroma_stride, w, h);
        else
            d->convert_block(d, dst, y, p.u + chroma, p.v + chroma, d->out_luma_stride, d->out_chroma_stride,
                             d->out_row_step);
    });
}

void ConvertPlanar(WmvDecoder* d, std::uint8_t* buffer) {
    const Planes p = OutputPlanes(d);
    // Comparing the function pointers limits the shortcut to converters known to be plain copies;
    // with other converters each macroblock still gets its own call.
    if (d->convert_planar_block == PlanarBlock && d->convert_planar_edge_block == PlanarEdge) {
        // Plain copies: the region the macroblocks store is one rectangle,
        // copied whole rows at a time.
        std::int32_t width = 0, height = 0;
        WalkMacroblocks(d, true, [&](std::int32_t r, std::int32_t c, std::int32_t w, std::int32_t h, bool edge) {
            width = std::max(width, 16 * c + (edge ? Clamp16(w) & ~1 : 16));
            height = std::max(height, 16 * r + (edge ? Clamp16(h) & ~1 : 16));
        });
        CopyRows(buffer, d->out_row_step, p.y, d->out_luma_stride, width, height);
        CopyRows(buffer + d->out_u_offset, d->out_chroma_row_step, p.u, d->out_chroma_stride, width / 2, height / 2);
        CopyRows(buffer + d->out_v_offset, d->out_chroma_row_step, p.v, d->out_chroma_stride, width / 2, height / 2);
        return;
    }
    WalkMacroblocks(d, true, [&](std::int32_t r, std::int32_t c, std::int32_t w, std::int32_t h, bool edge) {
        const std::uint8_t* y = p.y + static_cast<std::ptrdiff_t>(r) * d->out_luma_mb_row_step + 16 * c;
        const std::ptrdiff_t chroma = static_cast<std::ptrdiff_t>(r) * d->out_chroma_block_row_step + 8 * c;
        std::uint8_t* dy = buffer + static_cast<std::ptrdiff_t>(r) * 16 * d->out_row_step + 16 * c;
        // Chroma moves 8 bytes per macroblock column against 16 for luma, and the same offset
        // serves both chroma planes.
        const std::ptrdiff_t dc = static_cast<std::ptrdiff_t>(r) * d->out_chroma_mb_row_step + 8 * c;
        std::uint8_t* du = buffer + d->out_u_offset + dc;
        std::uint8_t* dv = buffer + d->out_v_offset + dc;
        if (edge)
            d->convert_planar_edge_block(d, dy, du, dv, y, p.u + chroma, p.v + chroma, d->out_luma_stride,
                                         d->out_chroma_stride, d->out_row_step, d->out_chroma_row_step, w, h);
        else
            d->convert_planar_block(d, dy, du, dv, y, p.u + chroma, p.v + chroma, d->out_luma_stride,
                                    d->out_chroma_stride, d->out_row_step, d->out_chroma_row_step);
    });
}

}  // namespace

// Needs a successful wmv_select_output_converter call first, since the steps and offsets come from
// there, and a buffer of at least out_bytes_needed bytes. Without a decoded picture it reports
// that there is nothing to output and leaves the buffer untouched.
WmvStatus wmv_convert_output_frame(WmvDecoder* d, std::uint8_t* buffer) {
    if (!d->output_frame) return WMV_ERR_NOTHING_TO_OUTPUT;
    if (d->out_planar) {
        if (!d->convert_planar_block) return WMV_ERR_UNSUPPORTED_OUTPUT;
        ConvertPlanar(d, buffer);
    } else {
        if (!d->convert_block) return WMV_ERR_UNSUPPORTED_OUTPUT;
        ConvertPacked(d, buffer);
    }
    return WMV_OK;
}
