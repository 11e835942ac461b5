/*
 * Shrinks planar Y, U, V pictures by area averaging, reading either a whole picture or rows
 * supplied by a callback. An entry point goes through WholePicture or Streaming, which check the
 * sizes, describe the destination in a Target and hand a row-fetching object to RunDouble or
 * RunFixed. Those squeeze a fetched row horizontally into line, then weight and sum such lines in
 * acc until an output row is complete. Source rows are asked for in rising order from 0, and the
 * last one can be asked for again.
 */
#include "image/planar_resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct PlaneSpec {
    int srcWidth;  // samples in a source row of this plane
    int dstWidth;  // samples in a destination row of this plane
    int dstRows;   // rows of the destination plane
    int dstPitch;
    std::uint8_t* dst;
};

// Destination geometry shared by both members.
struct Target {
    PlanarYUVImage* img;
    PlaneSpec plane[3];
    bool chromaEveryRow;  // 4:2:2 and 4:4:4 destinations

    Target(PlanarYUVImage* d, int srcLumaWidth, int srcChromaWidth) : img(d) {
        // 4:2:0 has 12 bits per pixel, so 16 and up means chroma is not halved vertically.
        chromaEveryRow = d->bitCount >= 16;
        plane[0] = {srcLumaWidth, d->width, d->height, d->lumaPitch, d->planes};
        plane[1] = {srcChromaWidth, d->ChromaWidth(), d->ChromaRows(), d->chromaPitch[0], d->UPlane()};
        plane[2] = {srcChromaWidth, d->ChromaWidth(), d->ChromaRows(), d->chromaPitch[1], d->VPlane()};
    }
    // With halved chroma only odd luma rows write it: rows 1 and 3 fill chroma rows 0 and 1.
    bool ChromaRow(int y) const { return chromaEveryRow || (y & 1); }
    int ChromaDstRow(int y) const { return chromaEveryRow ? y : y / 2; }
};

inline std::uint8_t RoundOut(double v) {
    if (!(v >= 0)) return 0;  // negative or not a number
    if (v > 255) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(v + 0.5));
}

// ---- portable: doubles ----------------------------------------------------

void HorizontalDouble(const std::uint8_t* s, int sw, int outN, double step, double* line) {
    // step is the number of source samples behind one output sample, at least 1 because Usable
    // refuses enlarging. With step 2.5 and samples 10 20 30 40 50, the first output is (10 + 20 +
    // 0.5 * 30) / 2.5 = 18; the other half of 30 is carried into the second, (15 + 40 + 50) / 2.5
    // = 42.
    const double inv = 1.0 / step;
    double carry = s[0];
    int prev = 0;
    double p = 0;
    for (int x = 0; x < outN; ++x) {
        p += step;
        const int fp = static_cast<int>(p);
        double sum = carry;
        for (int i = prev + 1; i < fp; ++i) sum += s[std::min(i, sw - 1)];
        const double f = p - fp;
        const double sf = s[std::min(fp, sw - 1)];
        sum += f * sf;
        line[x] = sum * inv;
        carry = sf * (1 - f);
        prev = fp;
    }
}

template <typename Fetch>
bool RunDouble(int W, int H, Target& t, Fetch&& fetch) {
    PlanarYUVImage* d = t.img;
    const double step = static_cast<double>(W) / d->width;
    const double scale = static_cast<double>(H) / d->height;
    const double inv = 1.0 / scale;
    std::vector<double> line[3], acc[3];
    for (int p = 0; p < 3; ++p) {
        line[p].assign(static_cast<std::size_t>(t.plane[p].dstWidth) + 1, 0.0);
        acc[p].assign(static_cast<std::size_t>(t.plane[p].dstWidth) + 1, 0.0);
    }
    // line holds only the newest filtered row, so acc must take its share before the next call.
    // Chroma is filtered even when this output row writes none, because the following one may need
    // the rest of the same source row.
    auto filter = [&](int r) {
        const std::uint8_t* rows[3];
        fetch(r, rows);
        for (int p = 0; p < 3; ++p)
            HorizontalDouble(rows[p], t.plane[p].srcWidth, t.plane[p].dstWidth, step, line[p].data());
    };
    filter(0);
    for (int y = 0; y < d->height; ++y) {
        const bool chroma = t.ChromaRow(y);
        const double start = y * scale;
        std::int64_t i0 = static_cast<std::int64_t>(start);
        // Row i0 is already in line, since the previous output row ended at this same product; w0
        // is its unused part. At scale 1.5, output row 1 takes half of source row 1 and all of row
        // 2.
        const double w0 = 1 - (start - static_cast<double>(i0));
        for (int p = 0; p < 3; ++p)
            for (int x = 0; x < t.plane[p].dstWidth; ++x) acc[p][x] = w0 * line[p][x];
        const double end = (y + 1) * scale;
        const std::int64_t i1 = static_cast<std::int64_t>(end);
        while (i0 < i1) {
            ++i0;
            filter(static_cast<int>(std::min<std::int64_t>(i0, H - 1)));
            // The last row stays in line and is added below with weight f, not whole.
            if (i0 == i1) break;
            for (int p = 0; p < (chroma ? 3 : 1); ++p)
                for (int x = 0; x < t.plane[p].dstWidth; ++x) acc[p][x] += line[p][x];
        }
        const double f = end - static_cast<double>(i1);
        for (int p = 0; p < (chroma ? 3 : 1); ++p) {
            const int row = p == 0 ? y : t.ChromaDstRow(y);
            if (row >= t.plane[p].dstRows) continue;
            std::uint8_t* out = t.plane[p].dst + static_cast<std::ptrdiff_t>(row) * t.plane[p].dstPitch;
            for (int x = 0; x < t.plane[p].dstWidth; ++x)
                out[x] = RoundOut((f * line[p][x] + acc[p][x]) * inv);
        }
    }
    return true;
}

// ---- SIMD levels: 16.16 fixed point ---------------------------------------

void HorizontalFixed(const std::uint8_t* s, int sw, int outN, std::uint32_t step, std::uint32_t inv,
                     std::uint32_t* line) {
    std::uint32_t sum = s[0];
    std::int64_t next = 1;
    for (int x = 0; x < outN; ++x) {
        const std::uint64_t p1 = static_cast<std::uint64_t>(x + 1) * step;
        const std::int64_t split = static_cast<std::int64_t>(p1 >> 16);
        for (std::int64_t i = next; i < split; ++i) sum += s[std::min<std::int64_t>(i, sw - 1)];
        const std::uint32_t f = static_cast<std::uint32_t>(p1 & 0xFFFF);
        const std::uint32_t px = s[std::min<std::int64_t>(split, sw - 1)];
        const std::uint32_t part = (px * f) >> 16;
        // The result is truncated, not rounded: five samples 10 to 50 reduced to two give 45 *
        // 26214 >> 16 = 17 first, where the doubles give 18.
        line[x] = static_cast<std::uint32_t>((static_cast<std::uint64_t>(sum + part) * inv) >> 16);
        // Subtracting the floored part loses nothing between neighbours: 201 split in half gives
        // 100 and 101.
        sum = px - part;
        next = split + 1;
    }
}

template <typename Fetch>
bool RunFixed(int W, int H, Target& t, bool streaming, Fetch&& fetch) {
    PlanarYUVImage* d = t.img;
    const int h = d->height;
    const std::uint32_t hstep = static_cast<std::uint32_t>((static_cast<std::uint64_t>(W) << 16) / d->width);
    const std::uint32_t hinv = static_cast<std::uint32_t>((static_cast<std::uint64_t>(d->width) << 16) / W);
    const std::uint32_t step = static_cast<std::uint32_t>((static_cast<std::uint64_t>(H) << 16) / h);
    std::uint32_t inv = static_cast<std::uint32_t>((static_cast<std::uint64_t>(h) << 16) / H);
    // Streamed rows at unchanged height are scaled by 65535, not 65536, so a sum of 200 comes out
    // as 199; the whole-picture path gives 200.
    if (streaming && h == H) inv = 65535;
    std::vector<std::uint32_t> line[3], acc[3];
    for (int p = 0; p < 3; ++p) {
        line[p].assign(static_cast<std::size_t>(t.plane[p].dstWidth) + 1, 0);
        acc[p].assign(static_cast<std::size_t>(t.plane[p].dstWidth) + 1, 0);
    }
    auto filter = [&](int r) {
        const std::uint8_t* rows[3];
        fetch(r, rows);
        for (int p = 0; p < 3; ++p)
            HorizontalFixed(rows[p], t.plane[p].srcWidth, t.plane[p].dstWidth, hstep, hinv, line[p].data());
    };
    filter(0);
    // Unlike in RunDouble, acc carries over between output rows, so it starts with the whole of
    // row 0.
    for (int p = 0; p < 3; ++p) acc[p] = line[p];
    for (int y = 0; y < h; ++y) {
        const bool chroma = t.ChromaRow(y);
        const std::uint64_t p0 = static_cast<std::uint64_t>(y) * step;
        const std::uint64_t p1 = static_cast<std::uint64_t>(y + 1) * step;
        const std::int64_t last = static_cast<std::int64_t>(p1 >> 16);
        for (std::int64_t r = static_cast<std::int64_t>(p0 >> 16) + 1; r <= last; ++r) {
            filter(static_cast<int>(std::min<std::int64_t>(r, H - 1)));
            if (r == last) break;
            for (int p = 0; p < (chroma ? 3 : 1); ++p)
                for (int x = 0; x < t.plane[p].dstWidth; ++x) acc[p][x] += line[p][x];
        }
        const std::uint32_t f = static_cast<std::uint32_t>(p1 & 0xFFFF);
        for (int p = 0; p < 3; ++p) {
            const int n = t.plane[p].dstWidth;
            if (p > 0 && !chroma) {
                // No chroma is due, so the finished sum is dropped and acc restarts with the
                // unused share of the row in line.
                for (int x = 0; x < n; ++x) acc[p][x] = f ? (line[p][x] * (65536 - f)) >> 16 : line[p][x];
                continue;
            }
            const int row = p == 0 ? y : t.ChromaDstRow(y);
            // The loop below runs even with a null out, because acc must still receive the
            // leftover.
            std::uint8_t* out = row < t.plane[p].dstRows
                                    ? t.plane[p].dst + static_cast<std::ptrdiff_t>(row) * t.plane[p].dstPitch
                                    : nullptr;
            for (int x = 0; x < n; ++x) {
                const std::uint32_t part = (line[p][x] * f) >> 16;
                const std::uint64_t v = (static_cast<std::uint64_t>(acc[p][x] + part) * inv) >> 16;
                if (out) out[x] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
                acc[p][x] = line[p][x] - part;
            }
        }
    }
    return true;
}

// Positive sizes keep the scale divisions defined, and a destination no larger than the source
// keeps the step at 1 or more, which the filters need to move on to a new sample for every output.
bool Usable(const PlanarYUVImage* dst, int W, int H) {
    return dst && dst->planes && W > 0 && H > 0 && dst->width > 0 && dst->height > 0 && dst->width <= W &&
           dst->height <= H;
}

// Whole-picture source: luma row r, and the chroma row that covers it.
struct PlanarSource {
    PlanarYUVImage* src;
    void operator()(int r, const std::uint8_t** rows) const {
        // With 480 luma and 240 chroma rows, luma row 5 maps to chroma row 2. Repeating chroma
        // rows this way lets one vertical step serve all three planes.
        const int crow = static_cast<int>(static_cast<std::int64_t>(r) * src->ChromaRows() / src->height);
        rows[0] = src->planes + static_cast<std::ptrdiff_t>(r) * src->lumaPitch;
        rows[1] = src->UPlane() + static_cast<std::ptrdiff_t>(crow) * src->chromaPitch[0];
        rows[2] = src->VPlane() + static_cast<std::ptrdiff_t>(crow) * src->chromaPitch[1];
    }
};

// rows points at buffers owned by Streaming, which must outlive this object.
struct CallbackSource {
    RowSourceCallback cb;
    void* ctx;
    std::uint8_t* rows[3];
    void operator()(int r, const std::uint8_t** out) {
        cb(ctx, r, rows);
        out[0] = rows[0];
        out[1] = rows[1];
        out[2] = rows[2];
    }
};

template <bool Fixed>
bool WholePicture(PlanarYUVImage* dst, PlanarYUVImage* src) {
    if (!src || !src->planes || !Usable(dst, src->width, src->height)) return false;
    Target t(dst, src->width, src->ChromaWidth());
    PlanarSource s{src};
    if constexpr (Fixed)
        return RunFixed(src->width, src->height, t, false, s);
    else
        return RunDouble(src->width, src->height, t, s);
}

template <bool Fixed>
bool Streaming(int W, int H, PlanarYUVImage* dst, RowSourceCallback source, void* context) {
    if (!source || !Usable(dst, W, H)) return false;
    const std::size_t n = static_cast<std::size_t>(W) + 16;
    std::vector<std::uint8_t> y(n), u(n), v(n);
    CallbackSource s{source, context, {y.data(), u.data(), v.data()}};
    // Below 24 bits the callback's chroma rows count as halved, rounding up: width 5 has 3
    // samples.
    Target t(dst, W, dst->bitCount < 24 ? (W + 1) / 2 : W);
    bool ok;
    if constexpr (Fixed)
        ok = RunFixed(W, H, t, true, s);
    else
        ok = RunDouble(W, H, t, s);
    // The callback gets one more call for the last row after the run, and what it delivers is not
    // used.
    source(context, H - 1, s.rows);
    return ok;
}

}  // namespace

bool ResamplePlanar(PlanarYUVImage* dst, PlanarYUVImage* src) { return WholePicture<false>(dst, src); }
bool ResamplePlanarSimd(PlanarYUVImage* dst, PlanarYUVImage* src) { return WholePicture<true>(dst, src); }
bool ResamplePlanarRows(int W, int H, PlanarYUVImage* dst, RowSourceCallback source, void* context) {
    return Streaming<false>(W, H, dst, source, context);
}
bool ResamplePlanarRowsSimd(int W, int H, PlanarYUVImage* dst, RowSourceCallback source, void* context) {
    return Streaming<true>(W, H, dst, source, context);
}

// No slot is empty: level 2 uses the doubles, so its pixels can differ slightly from those of
// level 1.
const ResamplePlanarFn ResamplePlanarByLevel[3] = {ResamplePlanar, ResamplePlanarSimd, ResamplePlanar};
const ResamplePlanarRowsFn ResamplePlanarRowsByLevel[3] = {ResamplePlanarRows, ResamplePlanarRowsSimd,
                                                           ResamplePlanarRows};
