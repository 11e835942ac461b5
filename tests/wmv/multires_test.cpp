// Multiresolution pictures. ffmpeg 5.1 does not apply RESPIC (it decodes a
// reduced picture's macroblocks as a full-size picture and reports it
// corrupt), so these tests evaluate the design's 6-tap decimation and 4-tap
// interpolation themselves, sample by sample, and compare the decoder's
// resampled references and upsampled output with them.
#include "wmv/support/pb_fixtures.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A plane as the test holds it.
struct Samples {
    int w = 0, h = 0;
    std::vector<int> v;
    int& at(int x, int y) { return v[static_cast<std::size_t>(y * w + x)]; }
    int at(int x, int y) const { return v[static_cast<std::size_t>(y * w + x)]; }
};

// Reads w x h samples of a plane, clamping positions to the plane with its
// border (as the decoder reads the rounded-up lines).
Samples Read(const std::uint8_t* plane, int origin, int stride, int pw, int ph, int border, int w, int h) {
    Samples s{w, h, std::vector<int>(static_cast<std::size_t>(w * h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cx = std::clamp(x, -border, pw + border - 1), cy = std::clamp(y, -border, ph + border - 1);
            s.at(x, y) = plane[origin + cy * stride + cx];
        }
    return s;
}

int Mirror(int i, int n) { return i < 0 ? -i - 1 : (i >= n ? 2 * n - 1 - i : i); }

// The multiresolution decimation: per line, at even k, (-11, 5, 70, 70, 5, -11)
// over k - 2 .. k + 3 with mirrored ends, rounding 64 across and 63 down;
// then every second sample.
Samples Decimate(const Samples& in, int fh, int fv) {
    Samples t = in;
    if (fh == 2)
        for (int y = 0; y < in.h; ++y)
            for (int k = 0; k < in.w; k += 2) {
                int s = 64;
                const int taps[6] = {-11, 5, 70, 70, 5, -11};
                for (int j = 0; j < 6; ++j) s += taps[j] * in.at(Mirror(k - 2 + j, in.w), y);
                t.at(k, y) = Clamp(s >> 7);
            }
    Samples u = t;
    if (fv == 2)
        for (int x = 0; x < in.w; ++x)
            for (int k = 0; k < in.h; k += 2) {
                int s = 63;
                const int taps[6] = {-11, 5, 70, 70, 5, -11};
                for (int j = 0; j < 6; ++j) s += taps[j] * t.at(x, Mirror(k - 2 + j, in.h));
                u.at(x, k) = Clamp(s >> 7);
            }
    Samples out{in.w / fh, in.h / fv, {}};
    out.v.resize(static_cast<std::size_t>(out.w * out.h));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) out.at(x, y) = u.at(x * fh, y * fv);
    return out;
}

// The multiresolution interpolation: output 2m (6, 28, -3, 1) over m - 1 .. m + 2,
// output 2m + 1 (1, -3, 28, 6) over m - 2 .. m + 1, mirrored ends, rounding
// 15 across and 16 down.
Samples Interpolate(const Samples& in, int fh, int fv) {
    auto line = [](const std::vector<int>& s, int r) {
        const int n = static_cast<int>(s.size());
        auto at = [&](int i) { return s[static_cast<std::size_t>(Mirror(i, n))]; };
        std::vector<int> out(2 * s.size());
        for (int m = 0; m < n; ++m) {
            out[static_cast<std::size_t>(2 * m)] = Clamp((6 * at(m - 1) + 28 * at(m) - 3 * at(m + 1) + at(m + 2) + r) >> 5);
            out[static_cast<std::size_t>(2 * m + 1)] = Clamp((at(m - 2) - 3 * at(m - 1) + 28 * at(m) + 6 * at(m + 1) + r) >> 5);
        }
        return out;
    };
    Samples a{in.w * fh, in.h, std::vector<int>(static_cast<std::size_t>(in.w * fh * in.h))};
    for (int y = 0; y < in.h; ++y) {
        std::vector<int> row(in.v.begin() + y * in.w, in.v.begin() + (y + 1) * in.w);
        if (fh == 2) row = line(row, 15);
        for (int x = 0; x < a.w; ++x) a.at(x, y) = row[static_cast<std::size_t>(x)];
    }
    if (fv == 1) return a;
    Samples b{a.w, a.h * 2, std::vector<int>(static_cast<std::size_t>(a.w * a.h * 2))};
    for (int x = 0; x < a.w; ++x) {
        std::vector<int> col;
        for (int y = 0; y < a.h; ++y) col.push_back(a.at(x, y));
        col = line(col, 16);
        for (int y = 0; y < b.h; ++y) b.at(x, y) = col[static_cast<std::size_t>(y)];
    }
    return b;
}

void Factors(int p, int c, int* fh, int* fv) {
    const int fvs[5] = {1, 2, 2, 2, 1}, fhs[5] = {2, 1, 2, 1, 2};
    *fh = fhs[p + c - 1];
    *fv = fvs[p + c - 1];
}

// The planes of a frame in the decoder's geometry of resolution `res`.
// With `edges`, positions outside the picture take its edge samples, as
// the replicated border holds them once it is extended.
std::array<Samples, 3> PlanesOf(const WmvDecoder* d, const WmvFrame* f, int res, int w_round = 1, int h_round = 1,
                                bool edges = false) {
    const WmvGeometry g = wmv_resolution_geometry(d, res);
    auto up = [](int v, int r) { return (v + r - 1) / r * r; };
    const int lb = edges ? 0 : 32, cb = edges ? 0 : 16;
    return {Read(f->y, g.luma_origin, g.luma_stride, g.padded_width, g.padded_height, lb, up(g.padded_width, w_round),
                 up(g.padded_height, h_round)),
            Read(f->u, g.chroma_origin, g.chroma_stride, g.chroma_width, g.chroma_height, cb,
                 up(g.chroma_width, w_round), up(g.chroma_height, h_round)),
            Read(f->v, g.chroma_origin, g.chroma_stride, g.chroma_width, g.chroma_height, cb,
                 up(g.chroma_width, w_round), up(g.chroma_height, h_round))};
}

TEST(Multires, GeometryOf320x240) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 320, 240, &input);
    const WmvGeometry g1 = wmv_resolution_geometry(d.get(), 1);
    EXPECT_EQ(g1.padded_width, 160);
    EXPECT_EQ(g1.width, 160);
    EXPECT_EQ(g1.padded_height, 240);
    EXPECT_EQ(g1.chroma_width, 80);
    EXPECT_EQ(g1.luma_stride, 224);
    const WmvGeometry g2 = wmv_resolution_geometry(d.get(), 2);
    EXPECT_EQ(g2.padded_height, 128);
    EXPECT_EQ(g2.height, 120);
    EXPECT_EQ(g2.padded_width, 320);
    EXPECT_EQ(g2.luma_rows, 192);
    EXPECT_EQ(g2.chroma_height, 64);
    const WmvGeometry g3 = wmv_resolution_geometry(d.get(), 3);
    EXPECT_EQ(std::make_tuple(g3.padded_width, g3.padded_height, g3.width, g3.height, g3.mb_width, g3.mb_height),
              std::make_tuple(160, 128, 160, 120, 10, 8));
}

// The factors of the transitions, and constant planes staying constant
// through both filters.
TEST(Multires, FactorsAndConstantPlanes) {
    int fh = 0, fv = 0;
    Factors(1, 0, &fh, &fv);  // half width to full: sum 1
    EXPECT_EQ(std::make_pair(fh, fv), std::make_pair(2, 1));
    Factors(0, 2, &fh, &fv);
    EXPECT_EQ(std::make_pair(fh, fv), std::make_pair(1, 2));
    Factors(1, 2, &fh, &fv);  // half width and half height: the full-to-quarter factors
    EXPECT_EQ(std::make_pair(fh, fv), std::make_pair(2, 2));
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 176, 144, &input);
    for (int v : {0, 77, 255}) {
        for (int from : {0, 1, 2, 3}) {
            for (int to : {0, 1, 2, 3}) {
                if (from == to || from + to == 0) continue;
                const std::size_t luma = static_cast<std::size_t>(d->luma_stride) * static_cast<std::size_t>(d->luma_rows);
                const std::size_t chroma = static_cast<std::size_t>(d->chroma_stride) * static_cast<std::size_t>(d->chroma_rows);
                std::fill_n(d->ref_frame->y, luma, static_cast<std::uint8_t>(v));
                std::fill_n(d->ref_frame->u, chroma, static_cast<std::uint8_t>(v));
                std::fill_n(d->ref_frame->v, chroma, static_cast<std::uint8_t>(v));
                d->prev_resolution_index = from;
                d->resolution_index = to;
                for (int k = 1; k < 4; ++k) d->res_geometry[k] = wmv_resolution_geometry(d.get(), k);
                if (from < to)
                    wmv_resample_reference(d.get(), d->ref_frame, d->cur_frame);
                else
                    wmv_upsample_frame(d.get(), d->ref_frame, d->cur_frame);
                const auto planes = PlanesOf(d.get(), d->cur_frame, to);
                for (const Samples& s : planes)
                    for (int x : s.v) ASSERT_EQ(x, v) << from << " to " << to;
            }
        }
    }
}

// The writer's RESPIC stream decodes without error to full-size pictures;
// at every change of size the decoder's new reference equals the test's
// decimation or interpolation of the previous picture, and a reduced
// picture's output equals the test's interpolation of it to full size.
TEST(Multires, StreamEqualsTheFilters) {
    const RcvStream r = *ParseRcv(WriteMultiresStream());
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, r.sequence_header, r.width, r.height);
    int prev_res = 0, changes = 0, reduced = 0, kept = 0;
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        const bool intra = r.keys[i];
        // The previous picture as decoded, at its size (rounded up to 32
        // samples as the decimation reads it).
        const auto before = PlanesOf(d.get(), d->cur_frame, prev_res, 32, 32, true);
        input.SetFrame(r.frames[i]);
        std::uint16_t ready = 0;
        ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK) << "picture " << i;
        const int res = d->resolution_index;
        if (!intra && res != prev_res) {
            int fh = 0, fv = 0;
            Factors(prev_res, res, &fh, &fv);
            const auto now = PlanesOf(d.get(), d->ref_frame, res);
            for (int p = 0; p < 3; ++p) {
                Samples model;
                const WmvGeometry full = wmv_resolution_geometry(d.get(), 0);
                if (prev_res * res == 2) {
                    // Half width and half height: the growing direction
                    // interpolated to the full size, the other decimated.
                    int h1 = 0, v1 = 0, h2 = 0, v2 = 0;
                    Factors(prev_res, 0, &h1, &v1);
                    Factors(0, res, &h2, &v2);
                    const int fw = p ? full.chroma_width : full.padded_width, fhgt = p ? full.chroma_height : full.padded_height;
                    Samples in{fw / h1, fhgt / v1, std::vector<int>(static_cast<std::size_t>((fw / h1) * (fhgt / v1)))};
                    for (int y = 0; y < in.h; ++y)
                        for (int x = 0; x < in.w; ++x) in.at(x, y) = before[static_cast<std::size_t>(p)].at(x, y);
                    Samples grown = Interpolate(in, h1, v1);
                    // Rounded up to 32 lines where it halves, edges repeated.
                    const int w = h2 == 2 ? (grown.w + 31) / 32 * 32 : grown.w, h = v2 == 2 ? (grown.h + 31) / 32 * 32 : grown.h;
                    Samples padded{w, h, std::vector<int>(static_cast<std::size_t>(w * h))};
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) padded.at(x, y) = grown.at(std::min(x, grown.w - 1), std::min(y, grown.h - 1));
                    model = Decimate(padded, h2, v2);
                } else if (prev_res < res) {
                    Samples in = before[static_cast<std::size_t>(p)];
                    Samples cropped{fh == 2 ? in.w : now[static_cast<std::size_t>(p)].w * 1, 0, {}};
                    // Lines rounded up to 32 in the directions that halve.
                    const WmvGeometry g = wmv_resolution_geometry(d.get(), prev_res);
                    const int pw = p ? g.chroma_width : g.padded_width, ph = p ? g.chroma_height : g.padded_height;
                    const int w = fh == 2 ? (pw + 31) / 32 * 32 : pw, h = fv == 2 ? (ph + 31) / 32 * 32 : ph;
                    cropped = Samples{w, h, std::vector<int>(static_cast<std::size_t>(w * h))};
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) cropped.at(x, y) = in.at(x, y);
                    model = Decimate(cropped, fh, fv);
                } else {
                    const WmvGeometry g = wmv_resolution_geometry(d.get(), prev_res);
                    const int pw = p ? g.chroma_width : g.padded_width, ph = p ? g.chroma_height : g.padded_height;
                    const WmvGeometry c = wmv_resolution_geometry(d.get(), res);
                    const int cw = p ? c.chroma_width : c.padded_width, ch = p ? c.chroma_height : c.padded_height;
                    Samples in{cw / fh, ch / fv, std::vector<int>(static_cast<std::size_t>((cw / fh) * (ch / fv)))};
                    for (int y = 0; y < in.h; ++y)
                        for (int x = 0; x < in.w; ++x)
                            in.at(x, y) = before[static_cast<std::size_t>(p)].at(std::min(x, pw + 31), std::min(y, ph + 31));
                    model = Interpolate(in, fh, fv);
                }
                const Samples& got = now[static_cast<std::size_t>(p)];
                for (int y = 0; y < std::min(got.h, model.h); ++y)
                    for (int x = 0; x < std::min(got.w, model.w); ++x)
                        ASSERT_EQ(got.at(x, y), model.at(x, y)) << "picture " << i << " plane " << p << " (" << x << ", " << y << ")";
            }
            ++changes;
        }
        if (!intra && res == prev_res && res != 0) {
            // The same reduced size again: the reference is the previous
            // picture as it was.
            const auto now = PlanesOf(d.get(), d->ref_frame, res);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < now[static_cast<std::size_t>(p)].h; ++y)
                    for (int x = 0; x < now[static_cast<std::size_t>(p)].w; ++x)
                        ASSERT_EQ(now[static_cast<std::size_t>(p)].at(x, y), before[static_cast<std::size_t>(p)].at(x, y))
                            << "picture " << i << " kept reference";
            ++kept;
        }
        // The output: full size; a reduced picture is its interpolation.
        const auto decoded = PlanesOf(d.get(), d->cur_frame, res);
        Picture out;
        ASSERT_EQ(OutputI420(d.get(), &out), WMV_OK);
        ASSERT_EQ(out.width, 176);
        ASSERT_EQ(out.height, 144);
        if (res != 0) {
            int fh = 0, fv = 0;
            Factors(res, 0, &fh, &fv);
            for (int p = 0; p < 3; ++p) {
                // The known samples: those the full size halves to.
                const Samples& all = decoded[static_cast<std::size_t>(p)];
                const int kw = (p ? 88 : 176) / fh, kh = (p ? 72 : 144) / fv;
                Samples known{kw, kh, std::vector<int>(static_cast<std::size_t>(kw * kh))};
                for (int y = 0; y < kh; ++y)
                    for (int x = 0; x < kw; ++x) known.at(x, y) = all.at(x, y);
                const Samples model = Interpolate(known, fh, fv);
                const PlaneView v = PlaneOf(out.i420, 176, 144, p);
                for (int y = 0; y < v.height; ++y)
                    for (int x = 0; x < v.width; ++x)
                        ASSERT_EQ(v.data[y * v.width + x], model.at(x, y)) << "output " << i << " plane " << p << " (" << x << ", " << y << ")";
            }
            ++reduced;
        }
        prev_res = res;
    }
    EXPECT_GE(changes, 9);
    EXPECT_EQ(kept, 2);
    EXPECT_GE(reduced, 7);
}

}  // namespace
}  // namespace wmvtest

namespace wmvtest {
namespace {

// Range reduction of the reference and expansion of the output: reducing
// then expanding gives v for even v and v - 1 for odd (129 -> 128 -> 128,
// 127 -> 127 -> 126); a run of reduced pictures reduces the reference once.
TEST(RangeReduction, ReduceExpandAndRuns) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 16, 16, &input);
    const std::size_t luma = static_cast<std::size_t>(d->luma_stride) * static_cast<std::size_t>(d->luma_rows);
    const std::size_t chroma = static_cast<std::size_t>(d->chroma_stride) * static_cast<std::size_t>(d->chroma_rows);
    for (std::size_t i = 0; i < luma; ++i) d->ref_y[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < chroma; ++i) d->ref_u[i] = d->ref_v[i] = static_cast<std::uint8_t>(255 - i % 256);
    d->range_reduced_prev = 0;
    d->range_reduced_picture = 1;
    wmv_range_reduce_reference(d.get());
    EXPECT_EQ(d->range_reduced_prev, 1u);
    EXPECT_EQ(d->ref_y[129], 128);
    EXPECT_EQ(d->ref_y[127], 127);
    EXPECT_EQ(d->ref_y[0], 64);
    EXPECT_EQ(d->ref_y[255], 191);
    EXPECT_EQ(d->ref_u[0], 191);
    // A second reduced picture leaves the reference as it is.
    wmv_range_reduce_reference(d.get());
    EXPECT_EQ(d->ref_y[0], 64);
    // A full-range picture expands it back: 128 -> 128, 127 -> 126.
    d->range_reduced_picture = 0;
    wmv_range_reduce_reference(d.get());
    EXPECT_EQ(d->range_reduced_prev, 0u);
    EXPECT_EQ(d->ref_y[129], 128);
    EXPECT_EQ(d->ref_y[127], 126);
    EXPECT_EQ(d->ref_y[0], 0);
    EXPECT_EQ(d->ref_y[255], 254);
    // The output expansion works on the display copy, and only for a
    // reduced picture.
    for (std::size_t i = 0; i < luma; ++i) d->display_y[i] = 100;
    wmv_range_expand_output(d.get());
    EXPECT_EQ(d->display_y[0], 100);
    d->range_reduced_picture = 1;
    wmv_range_expand_output(d.get());
    EXPECT_EQ(d->display_y[0], 72);
}

}  // namespace
}  // namespace wmvtest
