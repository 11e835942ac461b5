// The edge filters: the older versions' in-loop deblocking filter (its
// decision on each position, the pass over a picture, the WMV3 no-op) and
// WMV3's overlap smoothing of intra blocks.
#include <random>

#include "wmv_test_util.h"

namespace wmvtest {
namespace {

TEST(EdgeFilter, ThePositionCases) {
    struct Case {
        std::uint8_t p[8];
        std::int32_t quantizer;
        std::uint8_t p4, p5;
    };
    for (const Case& c : {Case{{60, 60, 60, 60, 80, 80, 80, 80}, 8, 60, 80},
                          Case{{60, 60, 60, 60, 80, 80, 80, 80}, 9, 65, 75},
                          Case{{80, 80, 80, 80, 60, 60, 60, 60}, 9, 76, 64},
                          Case{{50, 50, 50, 50, 51, 51, 51, 51}, 31, 50, 51},  // a step of 1: clip 0
                          Case{{51, 51, 51, 51, 50, 50, 50, 50}, 31, 51, 50},
                          Case{{60, 90, 60, 60, 80, 80, 50, 80}, 31, 60, 80}}) {  // texture on both sides
        // Across a horizontal edge (a column of samples) and a vertical one
        // (a row), on four positions each.
        std::uint8_t column[8 * 4];
        for (int i = 0; i < 8; ++i)
            for (int x = 0; x < 4; ++x) column[4 * i + x] = c.p[i];
        wmv_loop_filter_h_edge(column + 4 * 4, 4, c.quantizer, 4);
        std::uint8_t row[4][10];
        for (auto& r : row)
            for (int i = 0; i < 8; ++i) r[1 + i] = c.p[i];
        wmv_loop_filter_v_edge(&row[0][0], 10, c.quantizer, 4);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(column[4 * 3 + x], c.p4) << int(c.p[3]) << " q " << c.quantizer;
            EXPECT_EQ(column[4 * 4 + x], c.p5);
            EXPECT_EQ(row[x][4], c.p4);
            EXPECT_EQ(row[x][5], c.p5);
            for (int i : {0, 1, 2, 5, 6, 7}) EXPECT_EQ(column[4 * i + x], c.p[i]);
        }
    }
}

// The pass over a picture: only the two samples beside an inner block edge
// change, never the picture's outer border nor the bottom edge of the last
// macroblock row; WMV3's slots leave every sample alone.
TEST(EdgeFilter, PassOverThePicture) {
    for (const char* fourcc : {"WMV1", "MP43", "WMV3"}) {
        for (int height : {16, 48}) {
            MemoryInput input;
            DecoderPtr d = MakeDecoder(fourcc, 48, height, &input);
            std::mt19937 rng(static_cast<std::uint32_t>(height));
            // Blocks of flat values with small steps, which the filter takes for
            // artefacts at quantiser 20.
            std::uint8_t* planes[3] = {d->cur_y + d->luma_origin, d->cur_u + d->chroma_origin, d->cur_v + d->chroma_origin};
            const int widths[3] = {d->padded_width, d->chroma_width, d->chroma_width};
            const int heights[3] = {d->padded_height, d->chroma_height, d->chroma_height};
            const int strides[3] = {d->luma_stride, d->chroma_stride, d->chroma_stride};
            std::vector<std::vector<std::uint8_t>> before(3);
            for (int k = 0; k < 3; ++k) {
                std::vector<int> level(64);
                for (int& v : level) v = 100 + static_cast<int>(rng() % 12);
                for (int y = 0; y < heights[k]; ++y)
                    for (int x = 0; x < widths[k]; ++x) {
                        planes[k][y * strides[k] + x] = static_cast<std::uint8_t>(level[static_cast<std::size_t>((y / 8) * 8 + x / 8)]);
                        before[k].push_back(planes[k][y * strides[k] + x]);
                    }
            }
            d->quantizer = 20;
            wmv_loop_filter_rows(d.get(), planes[0], planes[1], planes[2]);
            int changed = 0;
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < heights[k]; ++y)
                    for (int x = 0; x < widths[k]; ++x) {
                        const bool moved = planes[k][y * strides[k] + x] != before[k][static_cast<std::size_t>(y * widths[k] + x)];
                        changed += moved;
                        if (!moved) continue;
                        const bool beside_row = y % 8 == 7 || (y % 8 == 0 && y > 0);
                        const bool beside_col = x % 8 == 7 || (x % 8 == 0 && x > 0);
                        EXPECT_TRUE((beside_row && y < heights[k] - 1) || (beside_col && x < widths[k] - 1))
                            << fourcc << " plane " << k << " (" << x << ", " << y << ")";
                    }
            if (std::string(fourcc) == "WMV3")
                EXPECT_EQ(changed, 0);
            else
                EXPECT_GT(changed, 100) << fourcc;
        }
    }
}

// The horizontal edges are filtered first over the whole width, then the
// vertical edges over the filtered samples: one sample on a corner shows
// the order.
TEST(EdgeFilter, HorizontalEdgesBeforeVerticalOnes) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV1", 16, 16, &input);
    std::uint8_t* y = d->cur_y + d->luma_origin;
    const int s = d->luma_stride;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) y[r * s + c] = static_cast<std::uint8_t>((r < 8 ? 60 : 80) + (c < 8 ? 0 : 6));
    std::vector<std::uint8_t> expect(256);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) expect[static_cast<std::size_t>(r * 16 + c)] = y[r * s + c];
    // The model: the same filter, horizontal edges first.
    std::uint8_t copy[16 * 16];
    for (int i = 0; i < 256; ++i) copy[i] = expect[static_cast<std::size_t>(i)];
    wmv_loop_filter_h_edge(copy + 8 * 16, 16, 9, 16);
    for (int r = 0; r < 16; ++r) wmv_loop_filter_v_edge(copy + r * 16 + 3, 16, 9, 1);
    d->quantizer = 9;
    wmv_loop_filter_rows(d.get(), y, d->cur_u + d->chroma_origin, d->cur_v + d->chroma_origin);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) EXPECT_EQ(y[r * s + c], copy[r * 16 + c]) << r << " " << c;
}

// Overlap smoothing: the filters and the row pass.
TEST(Overlap, FiltersAndRows) {
    // Two flat blocks of 0 across a horizontal edge: 128 everywhere.
    std::int16_t upper[8 * 8] = {}, lower[8 * 8] = {};
    std::uint8_t dst[16 * 8];
    std::memset(dst, 7, sizeof dst);
    wmv_overlap_filter_v(upper, lower, 8, dst + 8 * 8, 8, 1, 1);
    for (int i = 6 * 8; i < 14 * 8; ++i) EXPECT_EQ(dst[i], 128) << i;
    // An intra block above an inter block: only its rows 6 and 7, unfiltered.
    for (int i = 0; i < 64; ++i) upper[i] = static_cast<std::int16_t>(i - 32);
    std::memset(dst, 7, sizeof dst);
    wmv_overlap_filter_v(upper, lower, 8, dst + 8 * 8, 8, 1, 0);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(dst[r * 8 + c], r == 6 || r == 7 ? (r * 8 + c - 32) + 128 : 7);
    // The vertical-edge filter of the design on a step, with its alternating
    // rounding: rows 0 and 1 differ.
    std::int16_t v[8 * 4];
    for (int r = 0; r < 8; ++r) {
        v[4 * r] = 0;
        v[4 * r + 1] = 0;
        v[4 * r + 2] = 40;
        v[4 * r + 3] = 40;
    }
    wmv_overlap_filter_h(v + 2, 4);
    EXPECT_EQ(v[0], (0 + 40 + 3 + 1) >> 3);
    EXPECT_EQ(v[4], (0 + 40 + 3 + 0) >> 3);
    EXPECT_EQ(v[1], (40 + 40 + 4 - 1) >> 3);
    EXPECT_EQ(v[2], (280 - 40 + 3 + 1) >> 3);
    EXPECT_EQ(v[3], (280 + 4 - 1) >> 3);

    // The row pass over a 2 x 2 macroblock picture of intra blocks with
    // values 0: after the final call every sample is 128, and the final
    // call writes the last two rows of the bottom block row.
    SequenceHeader s;
    s.overlap = 1;
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, WriteSequenceHeader(s), 32, 32);
    for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) d->block_mv_x[i] = WMV_MV_INTRA;
    for (std::size_t i = 0; i < d->mb_mv_x.size(); ++i) d->mb_mv_x[i] = WMV_MV_INTRA;
    std::uint8_t* y = d->cur_y + d->luma_origin;
    std::uint8_t* u = d->cur_u + d->chroma_origin;
    std::uint8_t* vv = d->cur_v + d->chroma_origin;
    for (int r = 0; r < 32; ++r) std::memset(y + r * d->luma_stride, 9, 32);
    for (int r = 0; r < 16; ++r) {
        std::memset(u + r * d->chroma_stride, 9, 16);
        std::memset(vv + r * d->chroma_stride, 9, 16);
    }
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 8 * 32; ++i) d->overlap_luma_upper[i] = d->overlap_luma_lower[i] = 0;
        for (int i = 0; i < 8 * 16; ++i) d->overlap_u_cur[i] = d->overlap_v_cur[i] = 0;
        wmv_overlap_smooth_row(d.get(), row, y + 16 * row * d->luma_stride, u + 8 * row * d->chroma_stride,
                               vv + 8 * row * d->chroma_stride, 2);
    }
    EXPECT_EQ(y[30 * d->luma_stride], 9) << "the bottom rows wait for the final call";
    EXPECT_EQ(u[15 * d->chroma_stride + 3], 9);
    wmv_overlap_smooth_row(d.get(), 2, y + 32 * d->luma_stride, u + 16 * d->chroma_stride, vv + 16 * d->chroma_stride, 2);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) EXPECT_EQ(y[r * d->luma_stride + c], 128) << r << " " << c;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            EXPECT_EQ(u[r * d->chroma_stride + c], 128);
            EXPECT_EQ(vv[r * d->chroma_stride + c], 128);
        }
}

}  // namespace
}  // namespace wmvtest
