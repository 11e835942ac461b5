// X8 spatial prediction: the edge pixels of a block's neighbourhood (with
// substitutes at the picture's left and top border), their flatness, the
// orientation choice, and the twelve predictors.
#include <algorithm>

#include "wmv/mb/x8.h"

namespace {

// Each row is a permutation of 0 to 11 that starts with its class's own orientation, 4 * cls, so
// index 0 keeps the class's choice.
constexpr std::uint8_t kRemap[3][12] = {
    {0, 8, 4, 10, 11, 2, 6, 9, 1, 3, 5, 7},
    {4, 0, 8, 11, 10, 3, 5, 2, 6, 9, 1, 7},
    {8, 0, 4, 10, 11, 1, 7, 2, 6, 9, 3, 5},
};

// Orientation 0's (top, left) weights by row and column.
constexpr std::uint16_t kWeightPairs[8][8][2] = {
    {{640, 640}, {669, 480}, {708, 354}, {748, 257}, {792, 198}, {760, 143}, {808, 101}, {772, 72}},
    {{480, 669}, {537, 537}, {598, 416}, {661, 316}, {719, 250}, {707, 185}, {768, 134}, {745, 97}},
    {{354, 708}, {416, 598}, {488, 488}, {564, 388}, {634, 317}, {642, 241}, {716, 179}, {706, 132}},
    {{257, 748}, {316, 661}, {388, 564}, {469, 469}, {543, 395}, {571, 311}, {655, 238}, {660, 180}},
    {{198, 792}, {250, 719}, {317, 634}, {395, 543}, {469, 469}, {507, 380}, {597, 299}, {616, 231}},
    {{161, 855}, {206, 788}, {266, 710}, {340, 623}, {411, 548}, {455, 455}, {548, 366}, {576, 288}},
    {{122, 972}, {159, 914}, {211, 842}, {276, 758}, {341, 682}, {389, 584}, {483, 483}, {520, 390}},
    {{110, 1172}, {144, 1107}, {193, 1028}, {254, 932}, {317, 846}, {366, 731}, {458, 611}, {499, 499}},
};

// The edge array is one line bent at the corner: going down the left column lowers the index,
// going right along the top raises it. Left pixels are therefore read as left[-i], and a signed
// offset from the corner can cross from one side to the other.
inline std::uint8_t* Left(WmvX8Decoder* x8) { return x8->edge + kWmvX8EdgeCorner - 1; }  // L[i] at -i
inline std::uint8_t* Top(WmvX8Decoder* x8) { return x8->edge + kWmvX8EdgeCorner + 1; }

}  // namespace

// Must run before wmv_x8_predict_block, which reads the edges, flatness and edge_src left here. On
// entry *orientation holds a class, clamped to 0..2; on return it holds an orientation number. The
// result is 1 only for luma whose edge range reaches 2 * dc_step.
std::int32_t wmv_x8_gather_edges(WmvX8Decoder* x8, const std::uint8_t* pixels, std::int32_t stride,
                                 std::int32_t x, std::int32_t y, std::int32_t blocks_per_row,
                                 std::int32_t* orientation, const std::uint8_t** remap, std::int32_t dc_step,
                                 std::int32_t chroma) {
    std::uint8_t* left = Left(x8);
    std::uint8_t* top = Top(x8);
    std::uint8_t& corner = x8->edge[kWmvX8EdgeCorner];
    const std::uint8_t* a = pixels - stride;
    const std::uint8_t* b = pixels - 2 * static_cast<std::ptrdiff_t>(stride);
    x8->flat = 0;
    auto mean8 = [](const std::uint8_t* v, std::ptrdiff_t step) {
        std::int32_t s = 0;
        for (int i = 0; i < 8; ++i) s += v[i * step];
        return static_cast<std::uint8_t>((s + 4) >> 3);
    };
    if (x == 0) {
        // Orientation 8 reads edge_src[y * edge_step - 2]. With no columns to the left, this start
        // and step make that address left[-y], so its average collapses to L(y) itself.
        x8->edge_src = top;
        x8->edge_step = -1;
        if (y == 0) {
            // Fills 8 left pixels, the corner and 24 top pixels. The zero range then makes the
            // block flat: (19 * 128 + 9) * 6899 >> 17 gives 128.
            std::fill_n(x8->edge, 8 + 1 + 24, std::uint8_t{128});
        } else {
            std::copy_n(a, 8, top);
            // The last block of a row has no neighbour above to the right, so its nearest pixel
            // a[7] is repeated instead.
            if (blocks_per_row > 1)
                std::copy_n(a + 8, 8, top + 8);
            else
                std::fill_n(top + 8, 8, a[7]);
            std::copy_n(b, 8, top + 16);
            // The mean is taken from the copied top row, so this has to follow the copy.
            const std::uint8_t m = mean8(top, 1);
            for (int i = 0; i < 8; ++i) left[-i] = m;
            corner = m;
        }
    } else {
        x8->edge_src = pixels;
        x8->edge_step = stride;
        for (int i = 0; i < 8; ++i) left[-i] = pixels[static_cast<std::ptrdiff_t>(i) * stride - 1];
        if (y == 0) {
            const std::uint8_t m = mean8(pixels - 1, stride);
            corner = m;
            // Covers the second row above as well (entries 16 to 23), so orientation 4 also finds
            // valid values in the first block row.
            std::fill_n(top, 24, m);
        } else {
            std::copy_n(a, 8, top);
            if (x < blocks_per_row - 1)
                std::copy_n(a + 8, 8, top + 8);
            else
                std::fill_n(top + 8, 8, a[7]);
            std::copy_n(b, 8, top + 16);
            corner = a[-1];
        }
    }
    // The corner counts in the sum but not in the range.
    std::int32_t lo = 255, hi = 0, sum = corner;
    for (int i = 0; i < 8; ++i) {
        for (std::int32_t v : {std::int32_t{top[i]}, std::int32_t{left[-i]}}) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
    }
    const std::int32_t range = hi - lo;
    std::int32_t cls = std::clamp(*orientation, 0, 2);
    if (range < dc_step || range < 3) cls = 0;
    // The flat value averages 19 pixels: 8 top, 8 left, the corner and two from above right.
    // Multiplying by 6899 and shifting by 17 stands in for a division by 19, with 9 added for
    // rounding.
    if (range < 3) {
        x8->flat = 1;
        x8->flat_value = ((sum + top[8] + top[9] + 9) * 6899) >> 17;
    }
    // Chroma uses the class directly as orientation 0, 4 or 8 and leaves *remap unwritten.
    if (chroma) {
        *orientation = 4 * cls;
        return 0;
    }
    *remap = kRemap[cls];
    std::int32_t o = 4 * cls;
    // A weak edge swaps the directional predictors 4 and 8 for the blends 11 and 10. With dc_step
    // 10 and class 1, a range of 15 inside the picture gives 11, while a range of 20 keeps 4 and
    // returns 1.
    if (range < 2 * dc_step) {
        if (x == 0 || y == 0)
            o = 0;
        else if (o == 4)
            o = 11;
        else if (o == 8)
            o = 10;
    }
    *orientation = o;
    return range >= 2 * dc_step ? 1 : 0;
}

void wmv_x8_smooth_weights(WmvX8Decoder* x8) {
    const std::uint8_t* left = Left(x8);
    const std::uint8_t* top = Top(x8);
    // Each edge pixel counts 2^(-dist/2). Even distances are plain shifts; odd ones are summed
    // apart and scaled once by 181/256, about 1/sqrt(2). Distance 3 is shifted by 1 and then
    // scaled, about 0.354.
    auto weight = [](std::int32_t p, auto value, std::int32_t count) {
        std::int32_t s0 = 0, s1 = 0;
        for (std::int32_t q = 0; q < count; ++q) {
            const std::int32_t dist = p > q ? p - q : q - p;
            const std::int32_t v = 16 * value(q);
            if (dist % 2 == 0)
                s0 += v >> (dist / 2);
            else
                s1 += v >> ((dist - 1) / 2);
        }
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(s0 + ((181 * s1 + 128) >> 8)));
    };
    for (std::int32_t p = 0; p < 8; ++p) {
        x8->left_weights[p] = weight(p, [left](std::int32_t q) { return std::int32_t{left[-q]}; }, 8);
        // The rightmost columns also draw on pixels above right, up to top[11], so those entries
        // must be filled.
        const std::int32_t count = p == 7 ? 12 : p >= 5 ? 10 : 8;
        x8->top_weights[p] = weight(p, [top](std::int32_t q) { return std::int32_t{top[q]}; }, count);
    }
}

// Predicts from the saved edges, adds the residual and stores the block. An orientation outside 0
// to 10 falls to the same blend as 11.
void wmv_x8_predict_block(WmvX8Decoder* x8, std::int32_t orientation, std::uint8_t* pixels, std::int32_t stride,
                          std::int16_t* residual, std::int32_t clear) {
    const std::uint8_t* left = Left(x8);
    const std::uint8_t* top = Top(x8);
    const std::uint8_t corner = x8->edge[kWmvX8EdgeCorner];
    auto T = [top](std::int32_t i) { return std::int32_t{top[i]}; };
    auto L = [left](std::int32_t i) { return std::int32_t{left[-i]}; };
    auto E = [&](std::int32_t k) { return std::int32_t{x8->edge[kWmvX8EdgeCorner + k]}; };
    if (!x8->flat && orientation == 0) wmv_x8_smooth_weights(x8);
    for (std::int32_t y = 0; y < 8; ++y) {
        for (std::int32_t x = 0; x < 8; ++x) {
            std::int32_t p = 0;
            if (x8->flat) {
                p = x8->flat_value;
            } else {
                switch (orientation) {
                case 0: {
                    const std::uint32_t tw = static_cast<std::uint16_t>(x8->top_weights[x]);
                    const std::uint32_t lw = static_cast<std::uint16_t>(x8->left_weights[y]);
                    // For edges that are all 100, both sums at the top-left pixel are 5121, and
                    // (5121 * 1280 + 32768) >> 16 gives back 100.
                    p = static_cast<std::int32_t>((tw * kWeightPairs[y][x][0] + lw * kWeightPairs[y][x][1] + 32768) >> 16);
                    break;
                }
                // The index would reach 23 at the bottom right; the cap at 15 keeps it out of
                // entries 16 and up, which hold the second row above.
                case 1: p = T(std::min(x + 2 * y + 2, 15)); break;
                case 2: p = T(x + y + 1); break;
                case 3: p = T(x + ((y + 1) >> 1)); break;
                case 4: p = (T(x) + T(x + 16) + 1) >> 1; break;
                // Steps one column right for every two rows down. In row 3, k is 2: x = 2 reads
                // T(0), x = 1 the corner and x = 0 L(1).
                case 5: {
                    const std::int32_t k = (y + 1) >> 1;
                    p = x >= k ? T(x - k) : E(2 * x + 1 - y);
                    break;
                }
                case 6: p = E(x - y); break;
                case 7:
                    // Steps two columns right per row. In row 3, x = 4 and 5 read L(0), x = 6 the
                    // corner, and x = 7 the rounded mean of corner and T(0).
                    if (x < 2 * y)
                        p = E((x >> 1) - y);
                    else if (x == 2 * y)
                        p = corner;
                    else
                        p = (E(x - 2 * y - 1) + E(x - 2 * y) + 1) >> 1;
                    break;
                case 8: {
                    const std::uint8_t s = x8->edge_src[static_cast<std::ptrdiff_t>(y) * x8->edge_step - 2];
                    p = (s + L(y) + 1) >> 1;
                    break;
                }
                case 9: p = L(std::min(x + y + 1, 7)); break;
                // Weights move from left to top across the row: with T = 80 and L = 40, x = 2
                // gives (160 + 240 + 4) >> 3 = 50.
                case 10: p = (x * T(x) + (8 - x) * L(y) + 4) >> 3; break;
                default: p = ((8 - y) * T(x) + y * L(y) + 4) >> 3; break;
                }
            }
            // Clamped whatever the residual: damaged blocks reach far past
            // the clip table's range.
            pixels[static_cast<std::ptrdiff_t>(y) * stride + x] =
                static_cast<std::uint8_t>(std::clamp(p + residual[8 * y + x], 0, 255));
        }
    }
    // Zeroing waits until the whole residual has been added, leaving the buffer ready for the next
    // block's coefficients.
    if (clear) std::fill_n(residual, 64, std::int16_t{0});
}
