// P pictures of MS-MPEG4 v3, WMV1 and WMV2 over ffmpeg's key frames
// (tests/data/wmv/ff_*.avi).
//
// Without the vector and macroblock tables (missing from the module) the
// checks are what needs none: skipped macroblocks and their copy, and the
// status 4 a coded macroblock meets. With the tests' own code lists
// installed (tests/wmv/support/legacy_p_writer.h) the whole layer runs and
// is compared with a model here: vector prediction with its escape and wrap,
// the WMV2 predictor choice, the kernels of each picture's rounding control,
// WMV2's quarter-sample kernels and sub-block transforms, and intra
// macroblocks among inter ones. The comparison with ffmpeg's decode of the
// P pictures needs the real tables and skips while they are empty.
#include <random>
#include <regex>

#include "wmv/support/avi_frames.h"
#include "wmv/support/legacy_p_writer.h"
#include "wmv/tables/missing_codes.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

std::optional<AviVideo> LoadAvi(const std::string& name) {
    return ReadAviVideo(testsupport::ReadFile(WmvDataDir() / (name + ".avi")));
}

const char* FourccOf(const AviVideo& v) {
    if (v.fourcc == WmvFourcc("WMV2")) return "WMV2";
    if (v.fourcc == WmvFourcc("WMV1")) return "WMV1";
    return "MP43";
}

int VersionOf(const AviVideo& v) { return wmv_codec_version_of(v.fourcc); }

// A decoder of the stream (with WMV2's extended header read).
DecoderPtr DecoderFor(const AviVideo& v, MemoryInput& input) {
    DecoderPtr d = MakeDecoder(FourccOf(v), v.width, v.height, &input, v.private_data);
    if (VersionOf(v) == kWmvWmv2) {
        input.SetFrame(v.private_data);
        EXPECT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK);
    }
    return d;
}

WmvStatus Decode(WmvDecoder* d, MemoryInput& input, const Bytes& frame, std::uint16_t* ready = nullptr) {
    input.SetFrame(frame);
    std::uint16_t r = 0;
    const WmvStatus s = wmv_decode_frame(d, &r, 0);
    if (ready) *ready = r;
    return s;
}

// The three planes of a frame of the decoder over the padded size (what
// the macroblocks wrote), read with the border's edge replication.
struct Plane {
    int width = 0, height = 0;
    std::vector<std::uint8_t> px;
    int at(int x, int y) const {
        x = x < 0 ? 0 : x >= width ? width - 1 : x;
        y = y < 0 ? 0 : y >= height ? height - 1 : y;
        return px[static_cast<std::size_t>(y * width + x)];
    }
    void set(int x, int y, int v) { px[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(v); }
    bool operator==(const Plane&) const = default;
};
using Planes = std::array<Plane, 3>;

Planes PlanesOf(const WmvDecoder* d, const WmvFrame* f) {
    Planes out;
    for (int k = 0; k < 3; ++k) {
        Plane& p = out[static_cast<std::size_t>(k)];
        p.width = k == 0 ? d->padded_width : d->chroma_width;
        p.height = k == 0 ? d->padded_height : d->chroma_height;
        const std::uint8_t* base = k == 0 ? f->y + d->luma_origin : (k == 1 ? f->u : f->v) + d->chroma_origin;
        const int stride = k == 0 ? d->luma_stride : d->chroma_stride;
        for (int y = 0; y < p.height; ++y) p.px.insert(p.px.end(), base + y * stride, base + y * stride + p.width);
    }
    return out;
}

// The picture just decoded (the current buffer; these streams have no B
// pictures, so it is also the next picture's reference).
Planes Current(const WmvDecoder* d) { return PlanesOf(d, d->cur_frame); }

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

WmvStatus TakeOutput(WmvDecoder* d) {
    Picture p;
    return OutputI420(d, &p);
}

// ---- The model's kernels ---------------------------------------------------

// One sample of the half-sample bilinear prediction at whole position (x, y).
int HalfpelSample(const Plane& p, int x, int y, bool xi, bool yi, int rc) {
    if (xi && yi) return p.at(x, y);
    if (yi) return (p.at(x, y) + p.at(x + 1, y) + 1 - rc) >> 1;
    if (xi) return (p.at(x, y) + p.at(x, y + 1) + 1 - rc) >> 1;
    return (p.at(x, y) + p.at(x + 1, y) + p.at(x, y + 1) + p.at(x + 1, y + 1) + 2 - rc) >> 2;
}

int F(int a, int b, int c, int e) { return Clamp255((9 * (b + c) - a - e + 8) >> 4); }

// WMV2's quarter-sample prediction: the 4-tap half samples and the shift.
int Wmv2Sample(const Plane& p, int x, int y, bool xi, bool yi, int shift) {
    auto h = [&](int xx, int yy) { return F(p.at(xx - 1, yy), p.at(xx, yy), p.at(xx + 1, yy), p.at(xx + 2, yy)); };
    auto v = [&](int xx, int yy) { return F(p.at(xx, yy - 1), p.at(xx, yy), p.at(xx, yy + 1), p.at(xx, yy + 2)); };
    auto hv = [&](int xx, int yy) { return F(h(xx, yy - 1), h(xx, yy), h(xx, yy + 1), h(xx, yy + 2)); };
    if (xi && yi) return p.at(x, y);
    if (yi) return shift ? (h(x, y) + p.at(x + 1, y) + 1) >> 1 : h(x, y);
    if (xi) return shift ? (v(x, y) + hv(x, y) + 1) >> 1 : v(x, y);
    return shift ? (v(x + 1, y) + hv(x, y) + 1) >> 1 : hv(x, y);
}

int ChromaComponent(int v) {
    const int a = v < 0 ? -v : v;
    const int c = 2 * (a / 4) + (a % 4 ? 1 : 0);
    return v < 0 ? -c : c;
}

// ---- The model's residuals -------------------------------------------------

int Dequantised(int level, int q) {
    const int r = q % 2 ? q : q - 1;
    const int m = (level < 0 ? -level : level) * 2 * q + r;
    return level < 0 ? -m : m;
}

// The 64 residual values of one inter block: its events placed along the
// scan, dequantised, and inverse transformed with the transform family the
// module's other tests prove against ffmpeg.
std::array<std::int32_t, 64> Residual(const WmvDecoder* d, const LegacyInterBlock& b, int type, int q) {
    const WmvKernelTable* k = wmv_portable_kernel_table();
    alignas(32) std::int32_t out[64] = {};
    auto place = [&](const std::vector<CoefEvent>& events, const std::uint8_t* scan, std::int32_t* coefs) {
        int i = 0;
        for (const CoefEvent& e : events) {
            i += e.run;
            coefs[scan[i]] = Dequantised(e.level, q);
            ++i;
        }
    };
    if (type == 0) {
        alignas(32) std::int32_t coefs[64] = {};
        place(b.events[0], d->scan_inter_8x8, coefs);
        k->dct_inter_8x8(coefs, out, 8, 0xFF);
    } else {
        for (int h = 0; h < 2; ++h) {
            if (!((b.halves >> (1 - h)) & 1)) continue;
            alignas(32) std::int32_t coefs[64] = {};
            place(b.events[h], type == 1 ? d->scan_8x4 : d->scan_4x8, coefs);
            (type == 1 ? k->dct_8x4 : k->dct_4x8)(out, 8, coefs, h);
        }
    }
    std::array<std::int32_t, 64> r{};
    for (int i = 0; i < 64; ++i) r[static_cast<std::size_t>(i)] = out[i];
    return r;
}

// ---- The vector model ------------------------------------------------------

struct Vec {
    int x = 0, y = 0;
};

int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

struct VectorModel {
    int w, h, rows_per_slice;
    bool top_left_flag, qpel;
    std::vector<Vec> v;  // the entries of the picture so far; (0, 0) for skipped and intra

    VectorModel(int w_, int h_, int rps, bool tl, bool qp)
        : w(w_), h(h_), rows_per_slice(rps), top_left_flag(tl), qpel(qp), v(static_cast<std::size_t>(w_ * h_)) {}
    Vec at(int c, int r) const { return v[static_cast<std::size_t>(r * w + c)]; }
    bool FirstRow(int r) const { return r % rows_per_slice == 0; }
    bool ChoiceBitNeeded(int c, int r) const {
        if (!top_left_flag || c == 0 || FirstRow(r) || qpel) return false;
        const Vec l = at(c - 1, r), t = at(c, r - 1);
        return std::max(std::abs(l.x - t.x), std::abs(l.y - t.y)) >= 8;
    }
    // The prediction; choice -1 when no choice bit was coded.
    Vec Predict(int c, int r, int choice) const {
        const Vec l = c > 0 ? at(c - 1, r) : Vec{};
        if (FirstRow(r)) return l;
        const Vec t = at(c, r - 1);
        const Vec tr = c < w - 1 ? at(c + 1, r - 1) : Vec{};
        if (choice == 0) return l;
        if (choice == 1) return t;
        return {Median(l.x, t.x, tr.x), Median(l.y, t.y, tr.y)};
    }
    static int Wrap(int v) { return v > 63 ? v - 64 : v < -63 ? v + 64 : v; }
};

// ---- Random pictures and the model's pixels ---------------------------------

struct Options {
    int skipped = 20, intra = 8, coded = 30;  // percentages of the macroblocks
    int escapes = 10;                         // percentage of inter vectors
    bool wmv2_types = false;                  // WMV2 transform types per macroblock and block
};

// Draws a picture's macroblocks against the model (which it updates) and
// returns the model's prediction of the decoded planes; intra macroblocks
// are left out of the model (`modelled` is 0 there).
struct Drawn {
    LegacyPPicture picture;
    Planes expected;
    std::vector<bool> modelled;
};

Drawn DrawPicture(const WmvDecoder* d, const Planes& ref, LegacyPPicture base, VectorModel& m, int rc,
                  std::mt19937& rng, const Options& o) {
    const CodeTables tables = TablesOf(*d);
    Drawn out;
    out.picture = std::move(base);
    LegacyPPicture& p = out.picture;
    const int q = static_cast<int>(p.header.pquant);
    const bool qpel = p.version == 5 && p.header.qpel;
    out.expected = ref;
    out.modelled.assign(static_cast<std::size_t>(m.w * m.h), true);
    auto pct = [&](int n) { return static_cast<int>(rng() % 100) < n; };
    p.mbs.assign(static_cast<std::size_t>(m.w * m.h), {});
    for (int r = 0; r < m.h; ++r) {
        for (int c = 0; c < m.w; ++c) {
            LegacyPMacroblock& mb = p.mbs[static_cast<std::size_t>(r * m.w + c)];
            Vec& entry = m.v[static_cast<std::size_t>(r * m.w + c)];
            const bool can_skip = p.version != 5 ? p.header.skip_bit_coded != 0 : p.header.skip_type != 0;
            if (can_skip && pct(o.skipped)) {
                mb.kind = LegacyPMacroblock::kSkipped;
                entry = {};
                continue;  // expected: the reference, as it stands
            }
            if (pct(o.intra)) {
                mb.kind = LegacyPMacroblock::kIntra;
                mb.ac_pred = rng() % 2;
                mb.direction_code = rng() % 4;
                entry = {};
                out.modelled[static_cast<std::size_t>(r * m.w + c)] = false;
                continue;
            }
            mb.kind = LegacyPMacroblock::kInter;
            int choice = -1;
            if (m.ChoiceBitNeeded(c, r)) mb.choice_bit = choice = static_cast<int>(rng() % 2);
            const Vec pred = m.Predict(c, r, choice);
            int dx = 0, dy = 0;
            if (pct(o.escapes)) {
                mb.mv_symbol = kTestMvEscape;
                mb.escape_x = rng() % 64;
                mb.escape_y = rng() % 64;
                dx = static_cast<int>(mb.escape_x) - 32;
                dy = static_cast<int>(mb.escape_y) - 32;
            } else if (pct(10)) {
                mb.mv_symbol = 1089 + static_cast<int>(rng() % 10);
                TestMvDifference(mb.mv_symbol, &dx, &dy);
            } else {
                dx = static_cast<int>(rng() % 9) - 4;
                dy = static_cast<int>(rng() % 9) - 4;
                mb.mv_symbol = TestMvSymbol(dx, dy);
            }
            entry = {VectorModel::Wrap(pred.x + dx), VectorModel::Wrap(pred.y + dy)};
            int shift = 0;
            if (qpel && ((entry.x & 1) || (entry.y & 1))) mb.hshift_bit = shift = static_cast<int>(rng() % 2);
            if (pct(o.coded)) mb.pattern = 1 + rng() % 63;
            const bool zero = entry.x == 0 && entry.y == 0;
            if (mb.pattern == 0 && zero) {
                entry = {};
                continue;  // handled as skipped: the reference
            }
            int mb_type = 0;
            bool per_block = false;
            if (o.wmv2_types && p.version == 5 && p.variable_size_transform) {
                if (p.header.frame_transform >= 0) {
                    mb_type = p.header.frame_transform;
                } else {
                    mb.transform = static_cast<int>(rng() % 4) - 1;
                    per_block = mb.transform < 0;
                    mb_type = per_block ? 0 : mb.transform;
                }
            }
            if (p.header.per_mb_ac && p.transtab && mb.pattern) mb.table = rng() % 3;
            static constexpr int kInterSets[3] = {2, 0, 4};
            const std::uint32_t table = p.header.per_mb_ac && p.transtab ? mb.table : std::min<std::uint32_t>(p.header.ac_table, 2);
            const int set = kInterSets[table];
            // Prediction, then each coded block's residual.
            for (int k = 0; k < 6; ++k) {
                const bool luma = k < 4;
                LegacyInterBlock& b = mb.blocks[k];
                const bool coded = (mb.pattern >> (5 - k)) & 1u;
                int block_type = mb_type;
                if (coded) {
                    if (per_block) block_type = b.transform = static_cast<int>(rng() % 3);
                    b.halves = 1 + static_cast<int>(rng() % 3);
                    const int positions = block_type == 0 ? 64 : 32;
                    for (int h = 0; h < (block_type == 0 ? 1 : 2); ++h) {
                        int at = 0;
                        const int n = 1 + static_cast<int>(rng() % 4);
                        for (int e = 0; e < n; ++e) {
                            const int run = static_cast<int>(rng() % 5);
                            if (at + run >= positions) break;
                            at += run + 1;
                            const int magnitude = 1 + static_cast<int>(rng() % 3);
                            b.events[h].push_back({run, rng() % 2 ? magnitude : -magnitude, false, 0});
                        }
                        if (b.events[h].empty()) b.events[h].push_back({0, 1, false, 0});
                        b.events[h].back().last = true;
                        // Each event in the first escape mode that writes it.
                        for (CoefEvent& e : b.events[h]) e.escape = EscapeModes(tables, set, e, p.version == 3 ? 3 : 4).front();
                    }
                }
                std::array<std::int32_t, 64> res{};
                if (coded) res = Residual(d, b, block_type, q);
                // The block's samples.
                const int plane = luma ? 0 : k - 3;
                const int bx = luma ? 16 * c + 8 * (k & 1) : 8 * c;
                const int by = luma ? 16 * r + 8 * (k >> 1) : 8 * r;
                const int vx = luma ? entry.x : ChromaComponent(entry.x);
                const int vy = luma ? entry.y : ChromaComponent(entry.y);
                const Plane& src = ref[static_cast<std::size_t>(plane)];
                for (int j = 0; j < 8; ++j)
                    for (int i = 0; i < 8; ++i) {
                        const int x = bx + i + (vx >> 1), y = by + j + (vy >> 1);
                        const bool xi = (vx & 1) == 0, yi = (vy & 1) == 0;
                        const int pred = luma && qpel ? Wmv2Sample(src, x, y, xi, yi, shift)
                                                      : HalfpelSample(src, x, y, xi, yi, rc);
                        out.expected[static_cast<std::size_t>(plane)].set(
                            bx + i, by + j, coded ? Clamp255(pred + res[static_cast<std::size_t>(8 * j + i)]) : pred);
                    }
            }
        }
    }
    return out;
}

// Compares the decoded planes with the model over the modelled macroblocks.
void ExpectModelled(const WmvDecoder* d, const Drawn& drawn, const std::string& what) {
    const Planes got = Current(d);
    int bad = 0;
    for (int r = 0; r < d->mb_height; ++r)
        for (int c = 0; c < d->mb_width; ++c) {
            if (!drawn.modelled[static_cast<std::size_t>(r * d->mb_width + c)]) continue;
            for (int plane = 0; plane < 3; ++plane) {
                const int n = plane == 0 ? 16 : 8;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const Plane& a = got[static_cast<std::size_t>(plane)];
                        const Plane& b = drawn.expected[static_cast<std::size_t>(plane)];
                        if (a.at(n * c + x, n * r + y) != b.at(n * c + x, n * r + y) && bad++ < 5)
                            ADD_FAILURE() << what << ": macroblock (" << c << ", " << r << ") plane " << plane
                                          << " at (" << x << ", " << y << "): " << a.at(n * c + x, n * r + y)
                                          << " against the model's " << b.at(n * c + x, n * r + y);
                    }
            }
        }
    EXPECT_EQ(bad, 0) << what;
}

// The header fields of a stream after its key frame.
LegacyPPicture BaseOf(const WmvDecoder* d, std::uint32_t pquant) {
    LegacyPPicture p;
    p.version = d->codec_version;
    p.header.pquant = pquant;
    p.transtab = d->transtab_flag != 0;
    p.inter_intra = d->inter_intra_pred != 0;
    p.qpel_enabled = d->qpel_enabled != 0;
    p.variable_size_transform = d->variable_size_transform != 0;
    return p;
}

// ---- Without tables ---------------------------------------------------------

struct KeyFrameStream {
    const char* name;
    bool loop;
};
constexpr KeyFrameStream kStreams[] = {{"ff_msmpeg4_q5_176x144", false}, {"ff_wmv1_q5_176x144", false},
                                       {"ff_wmv1_b100k_176x144", false}, {"ff_wmv2_q5_176x144", false},
                                       {"ff_msmpeg4_q5_170x100", false}, {"ff_wmv2_q5_170x100", false},
                                       {"ff_wmv2_loop_q5_176x144", true}};

// A P picture whose macroblocks are all skipped copies its reference: every
// version and every WMV2 skip type. With the edge filter on, the copy is
// deblocked once more.
TEST(LegacyPSkipped, AllSkippedPicturesCopyTheReferenceExactly) {
    for (const KeyFrameStream& s : kStreams) {
        const std::optional<AviVideo> v = LoadAvi(s.name);
        ASSERT_TRUE(v) << s.name;
        for (std::uint32_t skip_type = 1; skip_type <= (VersionOf(*v) == kWmvWmv2 ? 3u : 1u); ++skip_type) {
            SCOPED_TRACE(std::string(s.name) + " skip type " + std::to_string(skip_type));
            MemoryInput input;
            DecoderPtr d = DecoderFor(*v, input);
            ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
            Picture key;
            ASSERT_EQ(OutputI420(d.get(), &key), WMV_OK);
            Planes want = Current(d.get());
            if (s.loop) {
                // The filter through the decoder's own pass over a copy.
                WmvFrame* scratch = d->display_frame;
                wmv_copy_frame(d.get(), scratch, d->cur_frame);
                d->quantizer = 9;
                wmv_loop_filter_rows(d.get(), scratch->y + d->luma_origin, scratch->u + d->chroma_origin,
                                     scratch->v + d->chroma_origin);
                want = PlanesOf(d.get(), scratch);
            }
            LegacyPPicture p = BaseOf(d.get(), 9);
            p.header.skip_type = skip_type;
            p.mbs.assign(static_cast<std::size_t>(d->mb_count), {});
            std::uint16_t ready = 0;
            ASSERT_EQ(Decode(d.get(), input, WriteLegacyPPicture(p, d->mb_width, d->mb_height, TablesOf(*d)), &ready),
                      WMV_OK);
            EXPECT_EQ(ready, 1);
            EXPECT_TRUE(Current(d.get()) == want);
            Picture after;
            ASSERT_EQ(OutputI420(d.get(), &after), WMV_OK);
            if (!s.loop) {
                EXPECT_EQ(after.i420, key.i420);
            }
        }
    }
}

// The copy of a skipped macroblock: with the edge filter off, one skipped
// in the previous P picture too is already in the buffer and is not copied;
// an intra picture decoded without the filter starts again; with the filter
// on every skipped macroblock is copied.
struct CopySpy {
    static inline int calls = 0;
    static void Copy(std::uint8_t* dy, std::uint8_t* du, std::uint8_t* dv, const std::uint8_t* sy,
                     const std::uint8_t* su, const std::uint8_t* sv, std::int32_t ls, std::int32_t cs) {
        ++calls;
        wmv_portable_mc_kernel_table()->copy_macroblock(dy, du, dv, sy, su, sv, ls, cs);
    }
};

TEST(LegacyPSkipped, AMacroblockSkippedTwiceIsCopiedOnlyTheFirstTime) {
    for (const KeyFrameStream& s : {kStreams[0], kStreams[1], kStreams[3], kStreams[6]}) {
        SCOPED_TRACE(s.name);
        const std::optional<AviVideo> v = LoadAvi(s.name);
        ASSERT_TRUE(v);
        MemoryInput input;
        DecoderPtr d = DecoderFor(*v, input);
        d->mc_block_add = CopySpy::Copy;
        ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
        Picture key;
        ASSERT_EQ(OutputI420(d.get(), &key), WMV_OK);
        LegacyPPicture p = BaseOf(d.get(), 9);
        p.mbs.assign(static_cast<std::size_t>(d->mb_count), {});
        const Bytes skipped = WriteLegacyPPicture(p, d->mb_width, d->mb_height, TablesOf(*d));
        const int each = s.loop ? d->mb_count : 0;
        for (int round = 0; round < 2; ++round) {
            CopySpy::calls = 0;
            ASSERT_EQ(Decode(d.get(), input, skipped), WMV_OK);
            EXPECT_EQ(CopySpy::calls, d->mb_count) << "the first skipped picture copies every macroblock";
            for (std::size_t i = 0; i < d->mb_skip_bits.size(); ++i) EXPECT_EQ(d->mb_skip_bits[i], 1);
            CopySpy::calls = 0;
            ASSERT_EQ(Decode(d.get(), input, skipped), WMV_OK);
            EXPECT_EQ(CopySpy::calls, each);
            if (!s.loop) {
                Picture again;
                ASSERT_EQ(OutputI420(d.get(), &again), WMV_OK);
                EXPECT_EQ(again.i420, key.i420) << "the buffer held the copy already";
            }
            // A key frame: without the filter it clears the skip bits.
            ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
            ASSERT_EQ(OutputI420(d.get(), &key), WMV_OK);
            for (std::size_t i = 0; i < d->mb_skip_bits.size(); ++i)
                EXPECT_EQ(d->mb_skip_bits[i], s.loop ? 1 : 0);
        }
    }
}

// With the module's empty tables a coded macroblock ends its picture with
// status 4 at its macroblock code; the skipped ones before it were copied,
// and the next key frame decodes as it does alone.
TEST(LegacyPMissingTables, ACodedMacroblockEndsThePictureWithStatus4) {
    for (const KeyFrameStream& s : kStreams) {
        SCOPED_TRACE(s.name);
        const std::optional<AviVideo> v = LoadAvi(s.name);
        ASSERT_TRUE(v);
        MemoryInput input;
        DecoderPtr d = DecoderFor(*v, input);
        ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
        ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
        const Planes ref = Current(d.get());
        for (const int first_coded : {0, 1, d->mb_width + 2}) {
            // The header, the skipped macroblocks, then a coded one: its
            // code is what the missing table cannot read.
            BitWriter w;
            if (d->codec_version == kWmvWmv2) {
                w.put(1, 1).put(7, 5).put(first_coded == 0 ? 0 : 1, 2);
                if (first_coded != 0)
                    for (int i = 0; i < d->mb_count; ++i) w.put(i < first_coded ? 1 : 0, 1);
                w.put(0, 1);                                           // CBP table code
                if (d->qpel_enabled) w.put(0, 1);                      // quarter-pel bit
                if (d->variable_size_transform) w.put(1, 1).put(0, 1);  // one 8x8 type
                if (d->transtab_flag) w.put(0, 1);
                w.put(0, 1).put(0, 1).put(0, 1);                       // AC, DC and MV tables
            } else {
                w.put(1, 2).put(7, 5).put(1, 1);
                if (d->transtab_flag) w.put(0, 1);
                w.put(0, 1).put(0, 1).put(0, 1);
                for (int i = 0; i < first_coded; ++i) w.put(1, 1);
                w.put(0, 1);
            }
            const Bytes bits = w.put(0xFFFF, 16).build();
            std::uint16_t ready = 7;
            EXPECT_EQ(Decode(d.get(), input, bits, &ready), WMV_ERR_HEADER) << "first coded " << first_coded;
            EXPECT_EQ(ready, 0);
            // The macroblocks before it are the reference's.
            const Planes now = Current(d.get());
            for (int i = 0; i < first_coded; ++i) {
                const int c = i % d->mb_width, r = i / d->mb_width;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        ASSERT_EQ(now[0].at(16 * c + x, 16 * r + y), ref[0].at(16 * c + x, 16 * r + y));
            }
            // Back to the key frame for the next case.
            ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
        }
    }
}

// ffmpeg's P pictures all meet the missing tables (or, all skipped, decode);
// each key frame after them decodes as it does alone.
TEST(LegacyPMissingTables, KeyFramesAfterFailedPPicturesDecodeAsAlone) {
    for (const KeyFrameStream& s : kStreams) {
        SCOPED_TRACE(s.name);
        const std::optional<AviVideo> v = LoadAvi(s.name);
        ASSERT_TRUE(v);
        MemoryInput input;
        DecoderPtr d = DecoderFor(*v, input);
        int failed = 0;
        for (std::size_t i = 0; i < v->frames.size(); ++i) {
            const WmvStatus st = Decode(d.get(), input, v->frames[i]);
            if (!v->keys[i]) {
                EXPECT_TRUE(st == WMV_ERR_HEADER || st == WMV_OK) << "frame " << i << ": " << st;
                failed += st == WMV_ERR_HEADER;
                if (st == WMV_OK) {
                    ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
                }
                continue;
            }
            ASSERT_EQ(st, WMV_OK) << "frame " << i;
            Picture got;
            ASSERT_EQ(OutputI420(d.get(), &got), WMV_OK);
            MemoryInput alone_input;
            DecoderPtr alone = DecoderFor(*v, alone_input);
            ASSERT_EQ(Decode(alone.get(), alone_input, v->frames[i]), WMV_OK);
            Picture want;
            ASSERT_EQ(OutputI420(alone.get(), &want), WMV_OK);
            EXPECT_EQ(got.i420, want.i420) << "key frame " << i;
        }
        EXPECT_GT(failed, 0);
    }
}

// ---- With the tests' code lists ---------------------------------------------

struct ModelCase {
    const char* name;
    int rows_per_slice;  // 0: the stream's
    bool top_left;       // WMV2: the predictor-choice variant
    std::uint32_t qpel;
    Options options;
};

void RunModel(const ModelCase& mc, std::uint32_t seed) {
    const std::optional<AviVideo> v = LoadAvi(mc.name);
    ASSERT_TRUE(v);
    MemoryInput input;
    DecoderPtr d = DecoderFor(*v, input);
    ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
    ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
    InstallTestLegacyTables(d.get());
    if (mc.rows_per_slice) d->mb_rows_per_slice = mc.rows_per_slice;
    d->top_left_mv_flag = mc.top_left ? 1 : 0;
    std::mt19937 rng(seed);
    Planes ref = Current(d.get());
    // Rounding control after a key frame: 0, 1, 0 in the P pictures.
    for (int n = 0; n < 3; ++n) {
        const int rc = d->mc_rounding_enabled ? (n % 2) : 0;
        VectorModel m(d->mb_width, d->mb_height, d->mb_rows_per_slice, mc.top_left, mc.qpel != 0);
        LegacyPPicture base = BaseOf(d.get(), 4 + 3 * static_cast<std::uint32_t>(n));
        base.header.qpel = mc.qpel;
        base.header.mv_table = n % 2;
        base.header.ac_table = static_cast<std::uint32_t>(n % 3);
        base.header.cbp_code = static_cast<std::uint32_t>(n % 3);
        base.header.skip_type = 1 + static_cast<std::uint32_t>(n % 3);
        base.header.per_mb_ac = base.transtab && n == 1;
        base.header.frame_transform = mc.options.wmv2_types ? (n == 1 ? 1 + static_cast<int>(seed % 2) : -1) : 0;
        const Drawn drawn = DrawPicture(d.get(), ref, base, m, rc, rng, mc.options);
        std::uint16_t ready = 0;
        ASSERT_EQ(Decode(d.get(), input, WriteLegacyPPicture(drawn.picture, d->mb_width, d->mb_height, TablesOf(*d)),
                         &ready),
                  WMV_OK)
            << "picture " << n;
        EXPECT_EQ(ready, 1);
        EXPECT_EQ(d->rounding_control, static_cast<std::uint32_t>(n % 2 == 0 ? 0 : 1));
        if (mc.qpel) {
            EXPECT_EQ(d->mc_kernel_luma, d->mc_qpel_wmv2_b);
            EXPECT_EQ(d->mc_kernel_luma_b, d->mc_qpel_wmv2_a);
        } else if (d->mc_rounding_enabled) {
            EXPECT_EQ(d->mc_kernel_luma, rc ? d->mc_halfpel_1 : d->mc_halfpel_3);
            EXPECT_EQ(d->mc_kernel_luma_b, rc ? d->mc_halfpel_2 : d->mc_halfpel_4);
        }
        // The vectors as the row buffer holds them at the end: the last
        // two rows of the model.
        for (int r = std::max(0, d->mb_height - 2); r < d->mb_height; ++r)
            for (int c = 0; c < d->mb_width; ++c) {
                const std::int8_t* e = d->mb_row_buf.get() + 2 * ((r % 2) * d->mb_width + c);
                EXPECT_EQ(e[0], m.at(c, r).x) << "(" << c << ", " << r << ")";
                EXPECT_EQ(e[1], m.at(c, r).y) << "(" << c << ", " << r << ")";
            }
        ExpectModelled(d.get(), drawn, std::string(mc.name) + " picture " + std::to_string(n));
        ref = Current(d.get());
        ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
    }
}

TEST(LegacyPModel, VectorsKernelsAndResidualsEqualTheModel) {
    const ModelCase cases[] = {
        {"ff_msmpeg4_q5_176x144", 0, false, 0, {}},
        // Slices of three rows: the first row of each predicts from the left.
        {"ff_msmpeg4_q5_176x144", 3, false, 0, {}},
        {"ff_wmv1_q5_176x144", 2, false, 0, {}},
        {"ff_wmv1_b100k_176x144", 0, false, 0, {}},
        {"ff_wmv1_q5_170x100", 0, false, 0, {30, 0, 40, 30, false}},
        {"ff_wmv2_q5_176x144", 0, true, 0, {}},
        {"ff_wmv2_q5_176x144", 0, false, 1, {}},
        {"ff_wmv2_q5_176x144", 0, false, 0, {10, 5, 70, 10, true}},
        {"ff_wmv2_q5_170x100", 0, true, 1, {10, 5, 60, 40, true}},
    };
    for (const ModelCase& c : cases) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed) + " slices " +
                         std::to_string(c.rows_per_slice) + " qpel " + std::to_string(c.qpel));
            RunModel(c, seed);
            if (HasFatalFailure()) return;
        }
    }
}

// Vectors at the limits: escapes to -32 and +31 from predictors at the
// edges wrap into -63..63, and the blocks at the picture's edges predict
// from the border (WMV2's 4-tap filter one sample beyond it included).
TEST(LegacyPModel, ExtremeVectorsAtThePicturesEdges) {
    for (const char* name : {"ff_wmv1_q5_176x144", "ff_wmv2_q5_176x144"}) {
        for (const std::uint32_t qpel : {0u, 1u}) {
            if (qpel && std::string(name).find("wmv2") == std::string::npos) continue;
            SCOPED_TRACE(std::string(name) + " qpel " + std::to_string(qpel));
            const std::optional<AviVideo> v = LoadAvi(name);
            ASSERT_TRUE(v);
            MemoryInput input;
            DecoderPtr d = DecoderFor(*v, input);
            ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
            ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
            InstallTestLegacyTables(d.get());
            const Planes ref = Current(d.get());
            for (const int sign : {-1, 1}) {
                VectorModel m(d->mb_width, d->mb_height, d->mb_rows_per_slice, false, qpel != 0);
                LegacyPPicture p = BaseOf(d.get(), 6);
                p.header.qpel = qpel;
                p.mbs.assign(static_cast<std::size_t>(d->mb_count), {});
                Drawn drawn{p, ref, std::vector<bool>(static_cast<std::size_t>(d->mb_count), true)};
                // Each macroblock steers its vector toward the edge it
                // lies at (and elsewhere toward +-63): the differences it
                // can code reach the limits and wrap past them.
                for (int r = 0; r < d->mb_height; ++r)
                    for (int c = 0; c < d->mb_width; ++c) {
                        LegacyPMacroblock& mb = drawn.picture.mbs[static_cast<std::size_t>(r * d->mb_width + c)];
                        mb.kind = LegacyPMacroblock::kInter;
                        mb.mv_symbol = kTestMvEscape;
                        const int want_x = c == 0 ? -63 : c == d->mb_width - 1 ? 63 : 63 * sign;
                        const int want_y = r == 0 ? -63 : r == d->mb_height - 1 ? 63 : -63 * sign;
                        const Vec pred = m.Predict(c, r, -1);
                        const int dx = std::clamp(want_x - pred.x, -32, 31), dy = std::clamp(want_y - pred.y, -32, 31);
                        mb.escape_x = static_cast<std::uint32_t>(dx + 32);
                        mb.escape_y = static_cast<std::uint32_t>(dy + 32);
                        Vec& e = m.v[static_cast<std::size_t>(r * d->mb_width + c)];
                        e = {VectorModel::Wrap(pred.x + dx), VectorModel::Wrap(pred.y + dy)};
                        int shift = 0;
                        if (qpel && ((e.x & 1) || (e.y & 1))) mb.hshift_bit = shift = (c + r) % 2;
                        if (e.x == 0 && e.y == 0) continue;
                        for (int k = 0; k < 6; ++k) {
                            const bool luma = k < 4;
                            const int plane = luma ? 0 : k - 3;
                            const int bx = luma ? 16 * c + 8 * (k & 1) : 8 * c;
                            const int by = luma ? 16 * r + 8 * (k >> 1) : 8 * r;
                            const int vx = luma ? e.x : ChromaComponent(e.x), vy = luma ? e.y : ChromaComponent(e.y);
                            for (int j = 0; j < 8; ++j)
                                for (int i = 0; i < 8; ++i) {
                                    const int x = bx + i + (vx >> 1), y = by + j + (vy >> 1);
                                    const bool xi = (vx & 1) == 0, yi = (vy & 1) == 0;
                                    const Plane& src = ref[static_cast<std::size_t>(plane)];
                                    drawn.expected[static_cast<std::size_t>(plane)].set(
                                        bx + i, by + j,
                                        luma && qpel ? Wmv2Sample(src, x, y, xi, yi, shift)
                                                     : HalfpelSample(src, x, y, xi, yi, 0));
                                }
                        }
                    }
                ASSERT_EQ(Decode(d.get(), input,
                                 WriteLegacyPPicture(drawn.picture, d->mb_width, d->mb_height, TablesOf(*d))),
                          WMV_OK);
                ExpectModelled(d.get(), drawn, sign > 0 ? "toward +63" : "toward -63");
                // The stream's next picture predicts from this one: start
                // again from the key frame.
                ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
                ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
                InstallTestLegacyTables(d.get());
            }
        }
    }
}

TEST(LegacyPModel, ChromaVectorsAndThePredictorWrap) {
    // (-1, 6) gives (-1, 3); the table's other values.
    EXPECT_EQ(wmv_legacy_chroma_mv(-1), -1);
    EXPECT_EQ(wmv_legacy_chroma_mv(6), 3);
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {7, 3}, {8, 4}, {63, 31}, {-5, -3}, {-63, -31}};
    for (const auto& c : cases) EXPECT_EQ(wmv_legacy_chroma_mv(c[0]), c[1]) << c[0];
    // Predictor x 60 with a table value of 40 wraps 68 to 4.
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV1", 48, 16, &input);
    InstallTestLegacyTables(d.get());
    std::int8_t row[12] = {60, 0, 0, 0, 0, 0};
    d->mv_row_offset = -3;
    WmvMbInfo mb{};
    mb.mb_flags = 1u << 13;
    BitWriter w;
    const WmvVlcTable& t = d->vlc_mv_0;
    const int symbol = TestMvSymbol(8, -3);
    w.put(WmvCodeValue(t.codes[symbol]), static_cast<int>(WmvCodeLength(t.codes[symbol]))).put(0, 16);
    StartReader(d.get(), input, w.build());
    ASSERT_EQ(wmv_decode_mv_legacy(d.get(), row + 2, &mb, 0, 0, 1, &d->vlc_mv_0, d->mv_symbol_tables_x[0],
                                   d->mv_symbol_tables_y[0]),
              WMV_OK);
    EXPECT_EQ(row[2], 4);
    EXPECT_EQ(row[3], -3);
    // A WMV2 quarter-sample picture reads no shift bit for an even vector.
    d->qpel_picture = 1;
    d->mv_hshift = 1;
    BitWriter w2;
    const int even = TestMvSymbol(2, 4);
    w2.put(WmvCodeValue(t.codes[even]), static_cast<int>(WmvCodeLength(t.codes[even]))).put(0xFFFF, 16);
    StartReader(d.get(), input, w2.build());
    std::int8_t row2[6] = {};
    ASSERT_EQ(wmv_decode_mv_legacy(d.get(), row2 + 2, &mb, 1, 1, 1, &d->vlc_mv_0, d->mv_symbol_tables_x[0],
                                   d->mv_symbol_tables_y[0]),
              WMV_OK);
    EXPECT_EQ(row2[2], 2);
    EXPECT_EQ(row2[3], 4);
    EXPECT_EQ(d->mv_hshift, 0u);
    // An odd one reads it.
    BitWriter w3;
    const int odd = TestMvSymbol(1, 0);
    w3.put(WmvCodeValue(t.codes[odd]), static_cast<int>(WmvCodeLength(t.codes[odd]))).put(1, 1).put(0, 16);
    StartReader(d.get(), input, w3.build());
    ASSERT_EQ(wmv_decode_mv_legacy(d.get(), row2 + 2, &mb, 1, 1, 1, &d->vlc_mv_0, d->mv_symbol_tables_x[0],
                                   d->mv_symbol_tables_y[0]),
              WMV_OK);
    EXPECT_EQ(d->mv_hshift, 1u);
    // A cut code gives 4.
    StartReader(d.get(), input, Bytes{0x00});
    EXPECT_EQ(wmv_decode_mv_legacy(d.get(), row2 + 2, &mb, 1, 1, 1, &d->vlc_mv_0, d->mv_symbol_tables_x[0],
                                   d->mv_symbol_tables_y[0]),
              WMV_ERR_HEADER);
}

// Intra macroblocks inside P pictures: version 3 takes no top neighbour in
// the first row of a slice, version 4 takes the row above whenever that
// macroblock is intra. A bright intra macroblock in row 0 and one of DC
// difference 0 below it: the lower one is bright where it predicts from the
// top, mid-grey (the default predictor) where it cannot.
TEST(LegacyPIntra, TheTopNeighbourBySliceOrByRow) {
    struct Case {
        const char* name;
        int rows_per_slice;
        bool bright_below;
    };
    for (const Case& c : {Case{"ff_msmpeg4_q5_176x144", 1, false}, Case{"ff_msmpeg4_q5_176x144", 2, true},
                          Case{"ff_wmv1_q5_176x144", 1, true}, Case{"ff_wmv2_q5_176x144", 1, true}}) {
        SCOPED_TRACE(std::string(c.name) + " rows per slice " + std::to_string(c.rows_per_slice));
        const std::optional<AviVideo> v = LoadAvi(c.name);
        ASSERT_TRUE(v);
        MemoryInput input;
        DecoderPtr d = DecoderFor(*v, input);
        ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
        ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
        InstallTestLegacyTables(d.get());
        d->mb_rows_per_slice = c.rows_per_slice;
        LegacyPPicture p = BaseOf(d.get(), 8);
        p.mbs.assign(static_cast<std::size_t>(d->mb_count), {});
        for (const int at : {0, d->mb_width}) {
            LegacyPMacroblock& mb = p.mbs[static_cast<std::size_t>(at)];
            mb.kind = LegacyPMacroblock::kIntra;
            // Block 0 and the chroma blocks: the rest follow block 0.
            for (int k = 0; k < 6; ++k) mb.intra_blocks[k].dc = at == 0 && (k == 0 || k >= 4) ? 40 : 0;
        }
        ASSERT_EQ(Decode(d.get(), input, WriteLegacyPPicture(p, d->mb_width, d->mb_height, TablesOf(*d))), WMV_OK);
        const Planes got = Current(d.get());
        for (int plane = 0; plane < 3; ++plane) {
            const int n = plane == 0 ? 16 : 8;
            const Plane& g = got[static_cast<std::size_t>(plane)];
            const int top = g.at(0, 0), below = g.at(0, n);
            EXPECT_GT(top, 150) << plane;
            if (c.bright_below)
                EXPECT_EQ(below, top) << plane;
            else
                EXPECT_NEAR(below, 128, 2) << plane;
            // Every block of each is flat.
            for (int y = 0; y < 2 * n; ++y)
                for (int x = 0; x < n; ++x) ASSERT_EQ(g.at(x, y), y < n ? top : below) << plane;
        }
    }
}

// WMV1's inter-intra rule: an intra macroblock right of a skipped one
// predicts the DC of its block 0 and of its chroma from the left
// neighbour's pixels, ((sum + 4) >> 3) / DC step.
TEST(LegacyPIntra, TheInterIntraRulePredictsFromTheLeftPixels) {
    const std::optional<AviVideo> v = LoadAvi("ff_wmv1_b100k_176x144");
    ASSERT_TRUE(v);
    MemoryInput input;
    DecoderPtr d = DecoderFor(*v, input);
    ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
    ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
    ASSERT_EQ(d->inter_intra_pred, 1u);
    InstallTestLegacyTables(d.get());
    const Planes ref = Current(d.get());
    LegacyPPicture p = BaseOf(d.get(), 8);
    p.mbs.assign(static_cast<std::size_t>(d->mb_count), {});
    LegacyPMacroblock& mb = p.mbs[2];
    mb.kind = LegacyPMacroblock::kIntra;
    mb.direction_code = 0;  // every block from the left
    ASSERT_EQ(Decode(d.get(), input, WriteLegacyPPicture(p, d->mb_width, d->mb_height, TablesOf(*d))), WMV_OK);
    const Planes got = Current(d.get());
    const int q = 8;
    const int luma_step = q / 2 + 6, chroma_step = q / 2 + 6;
    auto expected = [&](const Plane& src, int x0, int y0, int step) {
        int sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) sum += src.at(x0 + x, y0 + y);
        const int level = ((sum + 4) >> 3) / step;
        alignas(32) std::uint8_t block[64];
        wmv_portable_kernel_table()->dct_intra_dc(block, 8, level * step);
        return static_cast<int>(block[0]);
    };
    // Block 0 from the left macroblock's block 1 (columns 24..31 of the
    // skipped macroblock, as copied); block 1 from block 0.
    const int y0 = expected(ref[0], 24, 0, luma_step);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(got[0].at(32 + x, y), y0) << x << "," << y;
    for (int plane = 1; plane < 3; ++plane) {
        const int c0 = expected(ref[static_cast<std::size_t>(plane)], 8, 0, chroma_step);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(got[static_cast<std::size_t>(plane)].at(16 + x, y), c0);
    }
}

// An inter macroblock with nothing coded and a zero vector is a skipped
// one: it is copied (the skip byte was 0 for it) and marked skipped.
TEST(LegacyPModel, AnUncodedZeroVectorIsASkippedMacroblock) {
    const std::optional<AviVideo> v = LoadAvi("ff_wmv1_q5_176x144");
    ASSERT_TRUE(v);
    MemoryInput input;
    DecoderPtr d = DecoderFor(*v, input);
    d->mc_block_add = CopySpy::Copy;
    ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
    ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
    InstallTestLegacyTables(d.get());
    LegacyPPicture p = BaseOf(d.get(), 8);
    p.mbs.assign(static_cast<std::size_t>(d->mb_count), {});
    for (LegacyPMacroblock& mb : p.mbs) {
        mb.kind = LegacyPMacroblock::kInter;
        mb.mv_symbol = TestMvSymbol(0, 0);
    }
    for (int round = 0; round < 2; ++round) {
        CopySpy::calls = 0;
        ASSERT_EQ(Decode(d.get(), input, WriteLegacyPPicture(p, d->mb_width, d->mb_height, TablesOf(*d))), WMV_OK);
        EXPECT_EQ(CopySpy::calls, d->mb_count) << "copied every time";
        for (std::size_t i = 0; i < d->mb_skip_bits.size(); ++i) EXPECT_EQ(d->mb_skip_bits[i], 1);
        EXPECT_EQ(d->mb_info[0].mb_flags & 7u, 7u);
    }
}

// Damaged P pictures with the tests' tables end in a status, never a crash:
// every cut of a coded picture and bytes flipped across it.
TEST(LegacyPBadInput, CutAndFlippedCodedPictures) {
    for (const char* name : {"ff_msmpeg4_q5_176x144", "ff_wmv1_b100k_176x144", "ff_wmv2_q5_176x144"}) {
        SCOPED_TRACE(name);
        const std::optional<AviVideo> v = LoadAvi(name);
        ASSERT_TRUE(v);
        MemoryInput input;
        DecoderPtr d = DecoderFor(*v, input);
        ASSERT_EQ(Decode(d.get(), input, v->frames[0]), WMV_OK);
        ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
        InstallTestLegacyTables(d.get());
        std::mt19937 rng(7);
        VectorModel m(d->mb_width, d->mb_height, d->mb_rows_per_slice, false, false);
        LegacyPPicture base = BaseOf(d.get(), 9);
        base.header.qpel = 1;
        const Drawn drawn = DrawPicture(d.get(), Current(d.get()), base, m, 0, rng, {10, 10, 60, 20, true});
        const Bytes good = WriteLegacyPPicture(drawn.picture, d->mb_width, d->mb_height, TablesOf(*d));
        std::vector<Bytes> damaged;
        for (std::size_t cut = 1; cut < good.size(); cut += 1 + cut / 8) damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        for (int i = 0; i < 64; ++i) {
            Bytes b = good;
            for (int k = 0; k < 3; ++k) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            damaged.push_back(std::move(b));
        }
        for (const Bytes& b : damaged) {
            const WmvStatus st = Decode(d.get(), input, b);
            EXPECT_TRUE(st == WMV_OK || st == WMV_ERR_HEADER || st == WMV_ERR_STREAM || st == WMV_ERR_BITSTREAM) << st;
            if (st == WMV_OK) {
                ASSERT_EQ(TakeOutput(d.get()), WMV_OK);
            }
        }
    }
}

// ---- Waiting for the tables -------------------------------------------------

bool LegacyTablesMissing() {
    bool missing = WmvCodeCount(kWmvMvCodes0) == 0 || WmvCodeCount(kWmvMvCodes1) == 0;
    for (const auto& list : kWmvInterMbCodes) missing = missing || WmvCodeCount(list) == 0;
    return missing;
}

// Every P picture of ffmpeg's MS-MPEG4, WMV1 and WMV2 fixtures within Y-PSNR
// 40 dB of ffmpeg's decode (ff_NAME.p.y.gz: its P pictures' luma), or of
// the floor of its key frame where the design's DC scalers keep that one
// lower (tests/wmv/legacy_keyframes_test.cpp): a P picture does not lose
// more than its key frame lost. The key frames' own checks are in
// legacy_keyframes_test.cpp and wmv2_test.cpp.
TEST(FfmpegPPictures, EveryPictureIsNearFfmpegsDecode) {
    if (LegacyTablesMissing())
        GTEST_SKIP() << "vlc_mv_0, vlc_mv_1 (with their value tables) and vlc_inter_mb_0 .. 3 are in no public "
                        "standard; their lists in src/wmv/tables/missing_codes.h are empty";
    const std::regex pattern("ff_(msmpeg4|wmv1|wmv2)_.*\\.avi");
    int fixtures = 0;
    for (const auto& e : std::filesystem::directory_iterator(WmvDataDir())) {
        const std::string file = e.path().filename().string();
        if (!std::regex_match(file, pattern) || file.find("x8bit") != std::string::npos) continue;
        SCOPED_TRACE(file);
        ++fixtures;
        const std::optional<AviVideo> v = ReadAviVideo(testsupport::ReadFile(e.path()));
        ASSERT_TRUE(v);
        const std::string stem = file.substr(0, file.size() - 4);
        const Bytes luma = ReadGzipFile(WmvDataDir() / (stem + ".p.y.gz"));
        const std::vector<Bytes> keys = SplitI420(ReadGzipFile(WmvDataDir() / (stem + ".yuv.gz")), v->width, v->height);
        const std::size_t size = static_cast<std::size_t>(v->width * v->height);
        MemoryInput input;
        DecoderPtr d = DecoderFor(*v, input);
        std::size_t p_index = 0, k_index = 0;
        double floor = 40;
        for (std::size_t i = 0; i < v->frames.size(); ++i) {
            ASSERT_EQ(Decode(d.get(), input, v->frames[i]), WMV_OK) << "frame " << i;
            Picture got;
            ASSERT_EQ(OutputI420(d.get(), &got), WMV_OK);
            const PlaneView ours = PlaneOf(got.i420, v->width, v->height, 0);
            if (v->keys[i]) {
                ASSERT_LT(k_index, keys.size());
                const double key = PlanePsnr(ours, PlaneOf(keys[k_index++], v->width, v->height, 0));
                floor = std::min(40.0, key - 1);
                continue;
            }
            ASSERT_LE((p_index + 1) * size, luma.size());
            const PlaneView ref{luma.data() + p_index * size, v->width, v->height};
            EXPECT_GE(PlanePsnr(ours, ref), floor) << "frame " << i;
            ++p_index;
        }
    }
    EXPECT_EQ(fixtures, 46);
}

}  // namespace
}  // namespace wmvtest
