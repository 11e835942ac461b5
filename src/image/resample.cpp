/*
 * Fits picture sizes into boxes and rescales whole pictures, either held in a buffer or delivered
 * row by row through a callback. Nearest sampling works out in advance which source byte feeds
 * each destination byte and then copies. Filtered sampling runs HFilter over the source rows and
 * lets VerticalPass blend or average the resulting lines into destination rows; the buffer and
 * callback routes share this and differ in the fetch function they pass. Filtering works in 4-byte
 * units, so 24-bit pictures go through 32-bit copies on the buffer route and fall back to nearest
 * on the callback route. The two tables at the end choose a function by CPU level.
 */
#include "image/resample.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/aligned_memory.h"
#include "base/exceptions.h"
#include "base/simd_caps.h"

namespace {

// Memory from AlignedCalloc has to go back through AlignedFree, so the default delete[] of
// unique_ptr must not be used on it.
struct AlignedDeleter {
    void operator()(void* p) const { AlignedFree(p); }
};
template <typename T>
using AlignedPtr = std::unique_ptr<T[], AlignedDeleter>;

// No constructors run on the elements, so T must be a plain type such as the integers used here.
// Callers test the result for null before use.
template <typename T>
AlignedPtr<T> AllocArray(std::size_t count) {
    return AlignedPtr<T>(static_cast<T*>(AlignedCalloc(count * sizeof(T), 1)));
}

// Takes 64 bits so that a sum is clamped before it is narrowed; a plain cast would turn 256 into
// 0.
inline std::uint8_t Sat(std::uint64_t v) { return static_cast<std::uint8_t>(v > 255 ? 255 : v); }

// Compares the two aspect ratios by cross-multiplying, then pins the limiting side to the box and
// derives the other, rounded to nearest. For 400x200 in 100x100, a = 20000 and b = 40000, so the
// width is 100 and the height (20000 + 200) / 400 = 50. The products are 64-bit because two int
// sides can overflow 32 bits.
void Fit(int sw, int sh, int bw, int bh, bool enlarge, bool raise, int* ow, int* oh) {
    if (!enlarge && sw <= bw && sh <= bh) {
        *ow = sw;
        *oh = sh;
    } else {
        const std::int64_t a = static_cast<std::int64_t>(sh) * bw;
        const std::int64_t b = static_cast<std::int64_t>(sw) * bh;
        // Equal ratios fill the box exactly. Empty sources take the same branch, which also keeps
        // the divisions below away from zero.
        if (a == b || sw <= 0 || sh <= 0) {
            *ow = bw;
            *oh = bh;
        } else if (a < b) {
            *ow = bw;
            *oh = static_cast<int>((a + sw / 2) / sw);
        } else {
            *oh = bh;
            *ow = static_cast<int>((b + sh / 2) / sh);
        }
    }
    // A very flat picture can round to nothing: 1000x1 in 100x100 gives a height of (100 + 500) /
    // 1000 = 0, raised to 1 here. ChooseDctScale turns this off.
    if (raise) {
        *ow = std::max(*ow, 1);
        *oh = std::max(*oh, 1);
    }
}

// Centres the fitted size; right and bottom lie one past the last pixel. For 400x200 in 100x100
// the fit is 100x50, so top is 25 and bottom 75.
void FitRect(int sw, int sh, int bw, int bh, bool enlarge, ImageRect* out) {
    int w, h;
    Fit(sw, sh, bw, bh, enlarge, true, &w, &h);
    out->left = static_cast<std::int32_t>((static_cast<std::int64_t>(bw) - w) / 2);
    out->top = static_cast<std::int32_t>((static_cast<std::int64_t>(bh) - h) / 2);
    // Division of a negative difference rounds toward zero; the rectangle
    // is centred by rounding down.
    if (bw - w < 0 && (bw - w) % 2) out->left -= 1;
    // The difference is negative when a side was raised to 1 in a box with no room: a box height
    // of 0 gives -1 / 2 = 0, corrected to a top of -1 and a bottom of 0.
    if (bh - h < 0 && (bh - h) % 2) out->top -= 1;
    out->right = out->left + w;
    out->bottom = out->top + h;
}

// ---- the filtered passes --------------------------------------------------
// Lines hold one value per channel byte (four per 4-byte unit). The sums are
// kept in 32 bits: identical to 16-bit sums wherever those do not overflow,
// and still right for reductions of more than 256 to 1.

struct HFilter {
    int srcUnits;
    int dstUnits;
    // Source units per destination unit, in 16.16 fixed point.
    std::uint32_t step = 0;
    // Destination units per source unit in 16.16; multiplying a sum by it replaces the division by
    // the number of units averaged.
    std::uint32_t inv = 0;
    // Per destination unit: the split (or left tap) unit and its fraction.
    std::vector<std::int32_t> index;
    std::vector<std::uint32_t> frac;

    HFilter(int s, int d) : srcUnits(s), dstUnits(d) {
        // Leaves the tables empty, so Run must not be called on such a filter. Both users check
        // that the unit counts are positive first.
        if (d <= 0 || s <= 0) return;
        // Shrinking 5 units to 2 gives a step of 163840 (2.5) and an inv of 26214 (just under
        // 0.4), both rounded down.
        step =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(s) << 16) / static_cast<std::uint64_t>(d));
        inv =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(d) << 16) / static_cast<std::uint64_t>(s));
        index.resize(static_cast<std::size_t>(d));
        frac.resize(static_cast<std::size_t>(d));
        for (int x = 0; x < d; ++x) {
            if (d > s) {
                // Enlarging: the position of x falls between two source units. For 3 units to 6
                // the step is 32768, so x = 3 gives p = 98304, which is index 1 and fraction
                // 32768, halfway between units 1 and 2.
                const std::uint64_t p = static_cast<std::uint64_t>(x) * step;
                // Stopping at s - 2 keeps the right-hand tap, index + 1, inside the row. A single
                // source unit has no right neighbour, and Run then uses unit 0 for both taps.
                index[x] = s == 1 ? 0 : static_cast<std::int32_t>(std::min<std::uint64_t>(p >> 16, s - 2));
                frac[x] = static_cast<std::uint32_t>(p & 0xFFFF);
            } else {
                // Shrinking: what is stored is where the span of x ends, not where it starts. For
                // 5 units to 2, x = 0 ends at index 2 with fraction 32768, so unit 2 is shared
                // half and half with x = 1, which ends at index 5 with fraction 0.
                const std::uint64_t p1 = static_cast<std::uint64_t>(x + 1) * step;
                index[x] = static_cast<std::int32_t>(p1 >> 16);
                frac[x] = static_cast<std::uint32_t>(p1 & 0xFFFF);
            }
        }
    }

    // Turns one source row into a line of 4 * dstUnits channel values. src must hold 4 * srcUnits
    // bytes, and line must not be shorter than the result.
    void Run(const std::uint8_t* src, std::uint32_t* line) const {
        const int W = srcUnits, w = dstUnits;
        if (w == W) {
            for (int i = 0; i < 4 * w; ++i) line[i] = src[i];
        } else if (w > W) {
            for (int x = 0; x < w; ++x) {
                const int i = index[x];
                const int i1 = W == 1 ? 0 : i + 1;
                const std::uint32_t f = frac[x];
                for (int c = 0; c < 4; ++c)
                    line[4 * x + c] = ((src[4 * i1 + c] * f) >> 16) + ((src[4 * i + c] * (65535 - f)) >> 16);
            }
        } else {
            // The running sums carry over from one destination unit to the next. Unit 0 is counted
            // in full at the start, which is why next begins at 1.
            std::uint32_t s0 = src[0], s1 = src[1], s2 = src[2], s3 = src[3];
            std::int64_t next = 1;  // first unit not yet counted
            // Widened so that the sum times inv is computed in 64 bits; a long sum would overflow
            // 32.
            const std::uint64_t iv = inv;
            for (int x = 0; x < w; ++x) {
                const std::int64_t split = index[x];
                // When the step divides evenly, the last split equals W, one past the row. This
                // limit and the one on q below keep the reads inside it; the fraction is then 0,
                // so q adds nothing to the output.
                const std::int64_t stop = std::min<std::int64_t>(split, W);
                for (std::int64_t i = next; i < stop; ++i) {
                    const std::uint8_t* p = src + 4 * i;
                    s0 += p[0];
                    s1 += p[1];
                    s2 += p[2];
                    s3 += p[3];
                }
                const std::uint8_t* q = src + 4 * std::min<std::int64_t>(split, W - 1);
                const std::uint32_t f = frac[x];
                // The part of the split unit that belongs to this output. With a fraction of
                // 32768, a value of 100 gives 50 here and leaves 50 for the next.
                const std::uint32_t p0 = (q[0] * f) >> 16, p1 = (q[1] * f) >> 16, p2 = (q[2] * f) >> 16,
                                    p3 = (q[3] * f) >> 16;
                std::uint32_t* o = line + 4 * x;
                o[0] = static_cast<std::uint32_t>(((s0 + p0) * iv) >> 16);
                o[1] = static_cast<std::uint32_t>(((s1 + p1) * iv) >> 16);
                o[2] = static_cast<std::uint32_t>(((s2 + p2) * iv) >> 16);
                o[3] = static_cast<std::uint32_t>(((s3 + p3) * iv) >> 16);
                // What remains of the split unit opens the next sum. Subtracting the rounded part,
                // instead of multiplying by the opposite fraction, makes the two shares add up to
                // exactly the source value.
                s0 = q[0] - p0;
                s1 = q[1] - p1;
                s2 = q[2] - p2;
                s3 = q[3] - p3;
                next = split + 1;
            }
        }
    }
};

// Vertical pass over rows that a fetch function delivers in increasing
// order. Writes each destination row through `emit`.
template <typename Fetch>
void VerticalPass(int H, int h, int units, const HFilter& hf, Fetch&& fetch, std::uint8_t* dstBits,
                  int dstPitch) {
    // Channel values per line, not pixels: the loops below treat the four bytes of a unit alike.
    const int n = 4 * units;
    auto lineA = AllocArray<std::uint32_t>(static_cast<std::size_t>(n));
    auto lineB = AllocArray<std::uint32_t>(static_cast<std::size_t>(n));
    if (!lineA || !lineB) return;
    if (h <= H) {
        std::uint32_t* line = lineA.get();
        std::uint32_t* acc = lineB.get();
        // The vertical step and inverse follow the same 16.16 scheme as in HFilter. As h <= H, the
        // step is at least 65536, so each destination row reads at least one new source row.
        const std::uint32_t step =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(H) << 16) / static_cast<std::uint64_t>(h));
        const std::uint32_t inv =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(h) << 16) / static_cast<std::uint64_t>(H));
        // Row 0 goes into the accumulator whole; the loop below then starts at the row after the
        // one p0 falls in, which acc already accounts for.
        hf.Run(fetch(0), line);
        for (int i = 0; i < n; ++i) acc[i] = line[i];
        for (int y = 0; y < h; ++y) {
            const std::uint64_t p0 = static_cast<std::uint64_t>(y) * step;
            const std::uint64_t p1 = static_cast<std::uint64_t>(y + 1) * step;
            const std::int64_t last = static_cast<std::int64_t>(p1 >> 16);
            for (std::int64_t r = static_cast<std::int64_t>(p0 >> 16) + 1; r <= last; ++r) {
                // For the final destination row, r can reach H; the last source row is then
                // fetched a second time. A fetch function must therefore accept row H - 1 twice in
                // a row.
                hf.Run(fetch(static_cast<int>(std::min<std::int64_t>(r, H - 1))), line);
                // Rows wholly inside the span are added at once. The last one stays in line,
                // because it is divided between this destination row and the next.
                if (r != last)
                    for (int i = 0; i < n; ++i) acc[i] += line[i];
            }
            std::uint8_t* out = dstBits + static_cast<std::ptrdiff_t>(y) * dstPitch;
            if (h == H) {
                // Same height: row y is its own average. (The boundary row
                // just read belongs to the next destination row.)
                for (int i = 0; i < n; ++i) {
                    out[i] = Sat(acc[i]);
                    acc[i] = line[i];
                }
            } else {
                // Three rows of 10, 20 and 30 reduced to two: the step is 98304 and inv 43690. The
                // first output is (10 + half of 20) * 43690 >> 16 = 13, and 10 is carried over;
                // the second is (10 + 30) * 43690 >> 16 = 26.
                const std::uint32_t f = static_cast<std::uint32_t>(p1 & 0xFFFF);
                for (int i = 0; i < n; ++i) {
                    const std::uint32_t part = (line[i] * f) >> 16;
                    out[i] = Sat((static_cast<std::uint64_t>(acc[i] + part) * inv) >> 16);
                    acc[i] = line[i] - part;
                }
            }
        }
    } else {
        std::uint32_t* rowLo = lineA.get();
        std::uint32_t* rowHi = lineB.get();
        const std::uint32_t step =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(H) << 16) / static_cast<std::uint64_t>(h));
        // Which source rows the two lines hold, -1 for none. Source rows are filtered horizontally
        // once and reused for all the destination rows between them.
        int haveLo = -1, haveHi = -1;
        for (int y = 0; y < h; ++y) {
            const std::uint64_t p = static_cast<std::uint64_t>(y) * step;
            // Limited to H - 2 so that r + 1 is still a row; with a single source row both taps
            // are row 0.
            const int r = H == 1 ? 0 : static_cast<int>(std::min<std::uint64_t>(p >> 16, H - 2));
            const int r1 = std::min(r + 1, H - 1);
            const std::uint32_t f = static_cast<std::uint32_t>(p & 0xFFFF);
            if (haveLo != r) {
                // Moving down one row makes the old upper tap the new lower one. Swapping the
                // pointers saves a fetch and keeps the requests in increasing order, which a
                // source that only reads forward depends on. rowHi then holds an outdated line,
                // hence haveHi = -1.
                if (haveHi == r) {
                    std::swap(rowLo, rowHi);
                    haveLo = r;
                    haveHi = -1;
                } else {
                    hf.Run(fetch(r), rowLo);
                    haveLo = r;
                }
            }
            if (haveHi != r1) {
                // Happens when H is 1: the line is copied instead of asking the source for the
                // same row again.
                if (r1 == r)
                    for (int i = 0; i < n; ++i) rowHi[i] = rowLo[i];
                else
                    hf.Run(fetch(r1), rowHi);
                haveHi = r1;
            }
            std::uint8_t* out = dstBits + static_cast<std::ptrdiff_t>(y) * dstPitch;
            for (int i = 0; i < n; ++i)
                out[i] = Sat(((rowHi[i] * static_cast<std::uint64_t>(f)) >> 16) +
                             ((rowLo[i] * static_cast<std::uint64_t>(65535 - f)) >> 16));
        }
    }
}

// Units of 4 bytes in a row of a working buffer: 4-byte pixels as they are,
// pairs of 2-byte pixels (Y0 U Y1 V stays together) as one unit.
int UnitsOf(const ImageBuffer* b) {
    // Other bit counts give 0, which callers treat as not filterable.
    if (b->bitCount == 32) return b->width;
    if (b->bitCount == 16) return b->width / 2;
    return 0;
}

// Filters between two buffers of the same bit count, 16 or 32. Returns false before touching any
// pixels if the formats or sizes do not suit.
bool FilteredDirect(ImageBuffer* dst, ImageBuffer* src) {
    const int srcUnits = UnitsOf(src), dstUnits = UnitsOf(dst);
    if (srcUnits <= 0 || dstUnits <= 0 || src->bitCount != dst->bitCount || src->height <= 0 ||
        dst->height <= 0)
        return false;
    // Both locks last until the function returns, since the fetch function reads through sbits
    // during the whole vertical pass.
    ImageLock dl(dst);
    ImageLock sl(src);
    if (!dl.bits() || !sl.bits()) return false;
    const HFilter hf(srcUnits, dstUnits);
    std::uint8_t* sbits = sl.bits();
    const int spitch = src->pitch;
    VerticalPass(
        src->height, dst->height, dstUnits, hf,
        [&](int r) -> const std::uint8_t* { return sbits + static_cast<std::ptrdiff_t>(r) * spitch; },
        dl.bits(), dst->pitch);
    return true;
}

// Samples at the centre of each destination pixel: adding half the source size before dividing
// picks columns 1 and 3 when 4 shrink to 2, and 0, 0, 1, 1 when 2 grow to 4. cols holds byte
// offsets, one per destination byte, so with 3-byte pixels column 1 becomes 3, 4, 5. rows holds
// row numbers that never decrease.
void BuildTables(int srcW, int srcH, int dstW, int dstH, int b, std::vector<std::int64_t>& cols,
                 std::vector<int>& rows) {
    cols.resize(static_cast<std::size_t>(dstW) * b);
    for (int x = 0; x < dstW; ++x) {
        const std::int64_t sx = (static_cast<std::int64_t>(x) * srcW + srcW / 2) / std::max(dstW, 1);
        for (int k = 0; k < b; ++k)
            cols[static_cast<std::size_t>(x) * b + k] = std::min<std::int64_t>(sx, srcW - 1) * b + k;
    }
    rows.resize(static_cast<std::size_t>(dstH));
    for (int y = 0; y < dstH; ++y)
        rows[y] = static_cast<int>(std::min<std::int64_t>(
            (static_cast<std::int64_t>(y) * srcH + srcH / 2) / std::max(dstH, 1), srcH - 1));
}

}  // namespace

// The result is limited to 0..2, the index range of the two tables at the end; any other level
// becomes 0, the nearest resamplers.
int ImageSimdLevel() {
    SimdCaps caps;
    return caps.level >= 0 && caps.level <= 2 ? caps.level : 0;
}

void FitInsideRect(int sw, int sh, int bw, int bh, ImageRect* out) { FitRect(sw, sh, bw, bh, false, out); }

void FitToRect(int sw, int sh, int bw, int bh, ImageRect* out) { FitRect(sw, sh, bw, bh, true, out); }

// For 1000x800 and a 200x200 box the fit is 200x160. Eight times 200 exceeds 1000, but 4 * 200 and
// 4 * 160 fit in 1000 and 800, so the result is code 2 and 250x200. Sizes are rounded up, as a
// JPEG decoder does for partial blocks: a width of 1001 at 1/8 becomes 126.
int ChooseDctScale(int W, int H, int* width, int* height) {
    int w, h;
    Fit(W, H, *width, *height, false, false, &w, &h);
    const std::int64_t w64 = w, h64 = h;
    if (8 * w64 <= W && 8 * h64 <= H) {
        *width = (W + 7) / 8;
        *height = (H + 7) / 8;
        return 3;
    }
    if (4 * w64 <= W && 4 * h64 <= H) {
        *width = (W + 3) / 4;
        *height = (H + 3) / 4;
        return 2;
    }
    if (2 * w64 <= W && 2 * h64 <= H) {
        *width = (W + 1) / 2;
        *height = (H + 1) / 2;
        return 1;
    }
    *width = W;
    *height = H;
    return 0;
}

// Fills the 40-byte header for uncompressed pixels. The resolution of 7874 pixels per metre equals
// 200 per inch, and buffers of up to 8 bits declare a full table of 256 colours.
void FillBitmapInfoHeader(const ImageBuffer* b, VTL_BMPInfoHeader* out) {
    out->biSize = 40;
    out->biWidth = b->width;
    out->biHeight = -b->height;
    out->biPlanes = 1;
    out->biBitCount = static_cast<WORD>(b->bitCount);
    out->biCompression = 0;
    out->biSizeImage = b->size;
    out->biXPelsPerMeter = 7874;
    out->biYPelsPerMeter = 7874;
    out->biClrUsed = b->bitCount <= 8 ? 256 : 0;
    out->biClrImportant = 0;
}

bool ConvertImage(ImageBuffer* dst, ImageBuffer* src) {
    if (!dst || !src) return false;
    ImageLock dl(dst);
    ImageLock sl(src);
    if (!dl.bits() || !sl.bits()) return false;
    const int w = std::min(dst->width, src->width), h = std::min(dst->height, src->height);
    const int db = dst->bitCount, sb = src->bitCount;
    const bool copy = db == sb && db % 8 == 0 && db >= 8 && db <= 32;
    const bool pal = sb == 8 && (db == 24 || db == 32);
    if (!copy && !(db == 32 && sb == 24) && !(db == 24 && sb == 32) && !pal) return false;
    // Stays null for 8-bit sources that are not of an RGB kind; their bytes are then used as grey
    // levels.
    const std::uint8_t* palette = pal && src->IsRgbKind() ? src->Palette() : nullptr;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = sl.bits() + static_cast<std::ptrdiff_t>(y) * src->pitch;
        std::uint8_t* d = dl.bits() + static_cast<std::ptrdiff_t>(y) * dst->pitch;
        if (copy) {
            // The shorter of the two row lengths, so neither the read nor the write runs past its
            // row.
            FastMemcpy(d, s, static_cast<std::size_t>(std::min(src->rowBytes, dst->rowBytes)));
        } else if (db == 32 && sb == 24) {
            // Only the three colour bytes are written; the fourth byte of each destination pixel
            // keeps its previous value.
            for (int x = 0; x < w; ++x) {
                d[4 * x] = s[3 * x];
                d[4 * x + 1] = s[3 * x + 1];
                d[4 * x + 2] = s[3 * x + 2];
            }
        } else if (db == 24 && sb == 32) {
            for (int x = 0; x < w; ++x) {
                d[3 * x] = s[4 * x];
                d[3 * x + 1] = s[4 * x + 1];
                d[3 * x + 2] = s[4 * x + 2];
            }
        } else {
            const int step = db / 8;
            for (int x = 0; x < w; ++x) {
                const int i = s[x];
                if (palette) {
                    // Palette entries are 4 bytes apart, and their first three bytes are in the
                    // same order as the pixel's.
                    d[step * x] = palette[4 * i];
                    d[step * x + 1] = palette[4 * i + 1];
                    d[step * x + 2] = palette[4 * i + 2];
                } else {
                    d[step * x] = d[step * x + 1] = d[step * x + 2] = static_cast<std::uint8_t>(i);
                }
            }
        }
    }
    return true;
}

// Takes equal, whole-byte bit counts and copies pixels unchanged, so 8-bit palette indexes are
// never blended.
bool ResampleNearest(ImageBuffer* dst, ImageBuffer* src) {
    if (!dst || !src || dst->AsPlanarYUV() || src->AsPlanarYUV()) return false;
    const int b = src->bitCount / 8;
    if (b <= 0 || src->bitCount % 8 || dst->bitCount != src->bitCount) return false;
    if (dst->width <= 0 || dst->height <= 0 || src->width <= 0 || src->height <= 0) return false;
    std::vector<std::int64_t> cols;
    std::vector<int> rows;
    BuildTables(src->width, src->height, dst->width, dst->height, b, cols, rows);
    ImageLock sl(src);
    ImageLock dl(dst);
    if (!sl.bits() || !dl.bits()) return false;
    const std::size_t rowLen = static_cast<std::size_t>(dst->width) * b;
    for (int y = 0; y < dst->height; ++y) {
        std::uint8_t* d = dl.bits() + static_cast<std::ptrdiff_t>(y) * dst->pitch;
        // When enlarging, neighbouring destination rows often come from the same source row;
        // copying the finished row above skips the per-byte lookup.
        if (y > 0 && rows[y] == rows[y - 1]) {
            FastMemcpy(d, d - dst->pitch, rowLen);
            continue;
        }
        const std::uint8_t* s = sl.bits() + static_cast<std::ptrdiff_t>(rows[y]) * src->pitch;
        for (std::size_t i = 0; i < rowLen; ++i) d[i] = s[cols[i]];
    }
    return true;
}

bool ResampleFiltered(ImageBuffer* dst, ImageBuffer* src) {
    if (!dst || !src || dst->AsPlanarYUV() || src->AsPlanarYUV()) return false;
    // 3-byte pixels do not fit the 4-byte units of the filter, so the work is done in two
    // temporary 32-bit buffers, which are released on every return.
    if (dst->IsRgbKind() && dst->bitCount <= 24) {
        std::unique_ptr<ImageBuffer> s32(CreateImageBuffer(src->width, src->height, 32, nullptr, 0, 0));
        std::unique_ptr<ImageBuffer> d32(CreateImageBuffer(dst->width, dst->height, 32, nullptr, 0, 0));
        if (!s32 || !d32 || !ConvertImage(s32.get(), src)) return false;
        if (!FilteredDirect(d32.get(), s32.get())) return false;
        // An 8-bit destination cannot take the 32-bit result: reported as
        // a failure, the destination keeps what it held.
        return ConvertImage(dst, d32.get());
    }
    // Here the buffers must already share a bit count of 16 or 32; FilteredDirect rejects the
    // rest.
    return FilteredDirect(dst, src);
}

// The source is asked for rows in increasing order, skipping those no destination row uses and
// never repeating one inside the loop.
bool ResampleRowsNearest(int srcW, int srcH, ImageBuffer* dst, RowSourceCallback source, void* context) {
    if (!dst || !source || srcW <= 0 || srcH <= 0 || dst->AsPlanarYUV()) return false;
    const int b = dst->bitCount / 8;
    if (b <= 0 || dst->width <= 0 || dst->height <= 0) return false;
    std::vector<std::int64_t> cols;
    std::vector<int> rows;
    BuildTables(srcW, srcH, dst->width, dst->height, b, cols, rows);
    // Holds one source row in the destination's format plus 16 spare bytes; the offsets in cols
    // stay below srcW * b.
    auto rowBuf = AllocArray<std::uint8_t>(static_cast<std::size_t>(srcW) * b + 16);
    if (!rowBuf) return false;
    std::uint8_t* rowPtrs[3] = {rowBuf.get(), nullptr, nullptr};
    {
        ImageLock dl(dst);
        if (!dl.bits()) return false;
        const std::size_t rowLen = static_cast<std::size_t>(dst->width) * b;
        for (int y = 0; y < dst->height; ++y) {
            std::uint8_t* d = dl.bits() + static_cast<std::ptrdiff_t>(y) * dst->pitch;
            if (y > 0 && rows[y] == rows[y - 1]) {
                FastMemcpy(d, d - dst->pitch, rowLen);
                continue;
            }
            source(context, rows[y], rowPtrs);
            for (std::size_t i = 0; i < rowLen; ++i) d[i] = rowBuf[cols[i]];
        }
    }
    // Brings the source to its last row even if sampling stopped earlier: 100 rows reduced to 10
    // end at row 95, and then row 99 is requested. The row's contents are not used, and the
    // destination lock has already gone out of scope.
    source(context, srcH - 1, rowPtrs);
    return true;
}

bool ResampleRowsFiltered(int srcW, int srcH, ImageBuffer* dst, RowSourceCallback source, void* context) {
    if (!dst || !source || srcW <= 0 || srcH <= 0 || dst->AsPlanarYUV()) return false;
    const int dstUnits = UnitsOf(dst);
    // Must match UnitsOf for the destination, because the rows arrive in its format: one pixel per
    // unit at 32 bits, two at 16.
    const int srcUnits = dst->bitCount == 32 ? srcW : srcW / 2;
    if (dstUnits <= 0 || srcUnits <= 0 || dst->height <= 0)
        return ResampleRowsNearest(srcW, srcH, dst, source, context);
    auto rowBuf = AllocArray<std::uint8_t>(static_cast<std::size_t>(srcW) * (dst->bitCount / 8) + 16);
    if (!rowBuf) return false;
    std::uint8_t* rowPtrs[3] = {rowBuf.get(), nullptr, nullptr};
    const HFilter hf(srcUnits, dstUnits);
    // The same test VerticalPass uses to choose averaging, so equal heights count as a reduction.
    const bool reduction = dst->height <= srcH;
    {
        ImageLock dl(dst);
        if (!dl.bits()) return false;
        // Every call overwrites the same row buffer. That works because VerticalPass filters a row
        // into its own line before fetching the next one.
        auto fetch = [&](int r) -> const std::uint8_t* {
            source(context, r, rowPtrs);
            return rowBuf.get();
        };
        if (reduction) {
            try {
                VerticalPass(srcH, dst->height, dstUnits, hf, fetch, dl.bits(), dst->pitch);
            } catch (...) {
                // While reducing, whatever the source throws reaches the caller as
                // EMyInternalError; while enlarging, and in the final call below, the original
                // exception passes through.
                throw EMyInternalError();
            }
        } else {
            VerticalPass(srcH, dst->height, dstUnits, hf, fetch, dl.bits(), dst->pitch);
        }
    }
    source(context, srcH - 1, rowPtrs);
    return true;
}

// Indexed by CPU level: level 0 samples the nearest pixel, levels 1 and 2 share the filtered
// versions. Both tables need an entry for each value ImageSimdLevel can return.
const ResampleImageFn ResampleImageByLevel[3] = {ResampleNearest, ResampleFiltered, ResampleFiltered};
const ResampleRowsFn ResampleRowsByLevel[3] = {ResampleRowsNearest, ResampleRowsFiltered,
                                               ResampleRowsFiltered};
