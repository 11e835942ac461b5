// X8 intra pictures: the block loop, the per-block context rows, the
// coefficient model's symbols with their tables built from code-length
// lists, dequantisation and the DC handling.
#include <algorithm>

#include "wmv/mb/x8.h"
#include "wmv/wmv_layers.h"

namespace {

// Scan by orientation: 0 scan_8x8, 1 scan_intra_1, 2 scan_intra_2.
constexpr std::uint8_t kScanOfOrientation[12] = {0, 2, 0, 1, 1, 1, 0, 2, 2, 0, 1, 2};

// Weights by scan position (256 = 1).
constexpr std::int16_t kWeights[64] = {
    256, 256, 256, 256, 256, 256, 259, 262, 265, 269, 272, 275, 278, 282, 285, 288,
    292, 295, 299, 303, 306, 310, 314, 317, 321, 325, 329, 333, 337, 341, 345, 349,
    353, 358, 362, 366, 371, 375, 379, 384, 389, 393, 398, 403, 408, 413, 417, 422,
    428, 433, 438, 443, 448, 454, 459, 465, 470, 476, 482, 488, 493, 499, 505, 511,
};

// Smallest magnitude of each DC class. Up to class 4 the class is the magnitude itself; above
// that, extra bits add an offset, so class 6 starts at 7 and class 7 at 9.
constexpr std::int32_t kDcBase[17] = {0, 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193};

// Gradient mode by orientation.
constexpr std::int8_t kGradientMode[12] = {0, -1, -1, 1, 1, 0, 0, 0, 2, 2, 2, 1};

// A symbol's table chosen on its first use in the picture; -1 on failure.
bool EnsureTable(WmvX8SubModel* sub, WmvBitReader* r, std::int32_t* error) {
    // The selector sits in the stream just before the sub-model's first symbol, so the order in
    // which sub-models are first used is part of the bitstream layout.
    if (sub->model->built_mask & sub->kind_bit) return true;
    const std::int32_t s = wmv_x8_select_table(sub, r);
    if (s != 0) {
        *error = s;
        return false;
    }
    // Set only after success, so a failed choice is not mistaken for a usable table.
    sub->model->built_mask |= sub->kind_bit;
    return true;
}

// Must follow the symbol's own code directly. A symbol without extra bits consumes nothing from
// the stream.
std::uint32_t ExtraBits(const WmvX8SubModel* sub, std::uint32_t symbol, WmvBitReader* r) {
    const std::uint32_t n = sub->extra_bits[symbol];
    return n ? wmv_read_bits(r, n) : 0;
}

// Row y overwrites row y - 2, while row y - 1 stays readable in the other half. With 44 columns, x
// = 5 and y = 3 give byte 49.
std::uint8_t& RowByte(WmvX8Rows* rows, std::int32_t x, std::int32_t y) {
    return rows->bytes[static_cast<std::size_t>((y & 1) * rows->columns + x)];
}
std::uint8_t RowByte(const WmvX8Rows* rows, std::int32_t x, std::int32_t y) {
    return rows->bytes[static_cast<std::size_t>((y & 1) * rows->columns + x)];
}

}  // namespace

// Hands out prefix codes in symbol order, each taking the lowest free code of its length. a[len]
// holds the next free code for that length, left-aligned in 20 bits; a value of 1 << 20 means the
// length is used up. Lengths 1, 2, 2 yield the codes 0, 10 and 11 in binary.
void wmv_x8_assign_codes(std::uint32_t* codes, std::int32_t n) {
    constexpr std::uint32_t kWhole = 1u << 20;
    // The top 6 bits of the count word are kept; the count goes into the low 26.
    codes[0] = (codes[0] & ~((1u << 26) - 1)) | static_cast<std::uint32_t>(n);
    std::uint32_t a[20] = {kWhole};
    std::int32_t full = 0;
    for (std::int32_t s = 0; s < n; ++s) {
        const std::int32_t len = static_cast<std::int32_t>(WmvCodeLength(codes[1 + s]));
        // A length outside 1 to 19 gets no code, and its word stays as it was.
        if (len < 1 || len > 19) continue;
        const std::uint32_t old = a[len];
        std::uint32_t unit = 1u << (20 - len);
        codes[1 + s] = WmvCodeWord(static_cast<std::uint32_t>(len), old >> (20 - len));
        // If the code just used was the right-hand child, its parent is full and the search moves
        // on to where the next shorter length is free. Otherwise the sibling is next.
        const std::uint32_t next = (old & unit) ? a[len - 1] : old + unit;
        a[len] = next;
        if (next == kWhole) full = len;
        // Shorter lengths that pointed at the same spot can no longer use it, since their code
        // would be a prefix of the new one. The walk stops at the first length that pointed
        // elsewhere or is used up.
        for (std::int32_t i = len - 1; i > full && a[i] == old; --i) {
            unit <<= 1;
            a[i] = (a[i] & unit) ? a[i - 1] : a[i] + unit;
            if (a[i] == kWhole) full = i;
        }
        // Longer lengths that would have started inside the code just taken start after it
        // instead.
        for (std::int32_t j = len + 1; j < 20 && a[j] == old; ++j) a[j] = next;
    }
}

// Reads the selector, unpacks that variant's code lengths and builds the decoding table from them.
// The selector bits are consumed even when the table turns out to be built already.
std::int32_t wmv_x8_select_table(WmvX8SubModel* sub, WmvBitReader* r) {
    if (!sub->family) return WMV_ERR_NO_MEMORY;  // an empty family builds no table
    const std::uint32_t s = sub->selector_bits ? wmv_read_bits(r, static_cast<std::uint32_t>(sub->selector_bits)) : 0;
    const std::size_t variant = static_cast<std::size_t>(sub->symbol_count + 1) / 2;
    const std::uint8_t* list = sub->family + s * variant;
    // Comparing addresses is enough, because each variant has its own place in the family data.
    if (list == sub->built_list) return 0;
    for (std::int32_t i = 0; i < sub->symbol_count; ++i) {
        const std::uint8_t b = list[i / 2];
        // Even symbols use the low half of a byte and odd ones the high half, stored as length
        // minus 1. Byte 0x3A gives length 11 to the even symbol and 4 to the odd one.
        const std::uint32_t length = 1u + ((i % 2 ? b >> 4 : b) & 15u);
        sub->codes[static_cast<std::size_t>(1 + i)] = WmvCodeWord(length, 0);
    }
    wmv_x8_assign_codes(sub->codes.get(), sub->symbol_count);
    WmvX8Model* m = sub->model;
    // The work area belongs to the model and is shared by all its sub-models, so two tables of one
    // model cannot be built at the same time.
    if (wmv_vlc_build_in(&sub->table, m->owner, sub->codes.get(), nullptr, 3, m->vlc_work.get(), m->vlc_work.size()) !=
        kWmvVlcOk) {
        // Never taken for built: the next use tries again.
        sub->built_list = nullptr;
        return WMV_ERR_NO_MEMORY;
    }
    sub->built_list = list;
    return 0;
}

// Packs two results into one number: bit 0 says that no AC coefficients follow, and the rest is
// the signed DC level. Symbol 23 with e = 3 is class 6, so the magnitude is 7 + 1 = 8, negated;
// the result is 1 - 16 = -15, which the caller splits into -8 and 1.
std::int32_t wmv_x8_dc_value(std::int32_t symbol, std::uint32_t e) {
    const std::int32_t no_ac = symbol >= 17 ? 1 : 0;
    const std::int32_t t = symbol % 17;
    std::int32_t magnitude = t <= 4 ? t : kDcBase[t] + static_cast<std::int32_t>(e >> 1);
    // The lowest extra bit is the sign. Class 0 is a zero level and has none.
    if (t != 0 && (e & 1)) magnitude = -magnitude;
    return no_ac + 2 * magnitude;
}

// The level returned here is one less than the real magnitude; wmv_x8_decode_ac adds the 1 and
// then the sign.
void wmv_x8_ac_value(std::int32_t s, std::uint32_t e, std::int32_t* run, std::int32_t* level, std::int32_t* last) {
    const std::int32_t v = static_cast<std::int32_t>(e);
    std::int32_t r = 0, l = 0, f = 0;
    // The 23 short events serve twice, first for coefficients that do not end the block and then
    // for those that do. Symbol 41 is event 18 of the second set: run 2, level 1 (magnitude 2),
    // last.
    auto short_event = [&](std::int32_t k) {
        if (k < 16) {
            r = k;
        } else if (k < 20) {
            r = k - 16;
            l = 1;
        } else if (k < 22) {
            r = k - 20;
            l = 2;
        } else {
            l = 3;
        }
    };
    if (s < 23) {
        short_event(s);
    } else if (s < 46) {
        short_event(s - 23);
        f = 1;
    } else {
        switch (s) {
        case 46: r = 16 + v; break;
        case 47: r = 24 + v; break;
        case 48: r = 4 + v; l = 1; break;
        case 49: r = 8 + v; l = 1; break;
        case 50: r = 32 + v; break;
        case 51: r = 16 + v; l = 1; break;
        case 52: l = 4 + v; break;
        case 53: l = 8 + v; break;
        case 54: l = 12 + v; break;
        case 55: l = 16 + v; break;
        case 56: l = 24 + v; break;
        case 57: r = 1; l = 3 + v; break;
        case 58: r = 1; l = 7 + v; break;
        case 59: case 60: case 61: case 62: {
            static constexpr std::int32_t kRun[4] = {16, 20, 24, 28};
            r = kRun[s - 59] + v;
            f = 1;
            break;
        }
        case 63: r = 32 + v; f = 1; break;
        case 64: r = 48 + v; f = 1; break;
        case 65: r = 4 + v; l = 1; f = 1; break;
        case 66: r = 8 + v; l = 1; f = 1; break;
        case 67: r = 16 + v; l = 1; f = 1; break;
        case 68: l = 4 + v; f = 1; break;
        case 69: l = 8 + v; f = 1; break;
        case 70: l = 16 + v; f = 1; break;
        case 71: r = 1; l = 3 + v; f = 1; break;
        case 72: r = 1; l = 7 + v; f = 1; break;
        case 73: case 74: {
            f = s - 73;
            // The low two bits choose how the rest splits between run and level. For v = 13 they
            // are 1 and u is 3, giving run 6 and level 2.
            const std::int32_t u = v >> 2;
            switch (v & 3) {
            case 0: r = 2; l = u + 2; break;
            case 1: r = u + 3; l = 2; break;
            case 2: r = (u & 1) + 3; l = (v >> 3) + 3; break;
            default: r = (u & 3) + 5; l = (v >> 4) + 3; break;
            }
            break;
        }
        default:  // 75, 76
            // The escape form spells everything out: bit 0 is last, the next six bits are the run,
            // the rest is the level. v = 389 gives last 1, run 2 and level 3.
            f = v & 1;
            r = (v >> 1) & 63;
            l = v >> 7;
            break;
        }
    }
    *run = r;
    *level = l;
    *last = f;
}

std::int32_t wmv_x8_decode_dc(WmvX8SubModel* sub, WmvBitReader* r, std::int32_t* error) {
    if (!EnsureTable(sub, r, error)) return 0;
    // The cap keeps the symbol inside the 34-entry extra-bit list whatever the table lookup
    // returns.
    const std::uint32_t s = std::min<std::uint32_t>(wmv_decode_vlc(&sub->table, r), 33);
    return wmv_x8_dc_value(static_cast<std::int32_t>(s), ExtraBits(sub, s, r));
}

// Stream order is code, extra bits, sign. On success the level is never 0; when the table cannot
// be chosen, all three outputs are 0 and error is set.
void wmv_x8_decode_ac(WmvX8SubModel* sub, WmvBitReader* r, std::int32_t* run, std::int32_t* level,
                      std::int32_t* last, std::int32_t* error) {
    *run = 0;
    *level = 0;
    *last = 0;
    if (!EnsureTable(sub, r, error)) return;
    const std::uint32_t s = std::min<std::uint32_t>(wmv_decode_vlc(&sub->table, r), 76);
    wmv_x8_ac_value(static_cast<std::int32_t>(s), ExtraBits(sub, s, r), run, level, last);
    *level += 1;
    if (wmv_read_bits(r, 1)) *level = -*level;
}

std::int32_t wmv_x8_decode_orientation(WmvX8SubModel* sub, WmvBitReader* r, std::int32_t* error) {
    if (!EnsureTable(sub, r, error)) return 0;
    return static_cast<std::int32_t>(std::min<std::uint32_t>(wmv_decode_vlc(&sub->table, r), 11));
}

std::uint8_t wmv_min3_u8(std::uint8_t a, std::uint8_t b, std::uint8_t c) { return std::min({a, b, c}); }

// Only orientations 4 and 8 are told apart, so the class fits the two low bits of a context byte.
std::int32_t wmv_x8_orientation_class(std::int32_t orientation) {
    return orientation == 4 ? 1 : orientation == 8 ? 2 : 0;
}

// Predicts a block's orientation class and coefficient count from the blocks already decoded
// around it. On the top and left borders the one available neighbour supplies the count, and the
// class is fixed.
void wmv_x8_luma_context(const WmvX8Rows* rows, std::int32_t x, std::int32_t y, std::int32_t quantizer,
                         std::int32_t* cls, std::int32_t* count_estimate) {
    if (x == 0 && y == 0) {
        *cls = 0;
        *count_estimate = 16;
        return;
    }
    if (x == 0) {
        *cls = 1;
        *count_estimate = RowByte(rows, x, y - 1) >> 2;
        return;
    }
    if (y == 0) {
        *cls = 2;
        *count_estimate = RowByte(rows, x - 1, y) >> 2;
        return;
    }
    const std::uint8_t up = RowByte(rows, x, y - 1);
    const std::uint8_t left = RowByte(rows, x - 1, y);
    const std::uint8_t upleft = RowByte(rows, x - 1, y - 1);
    const std::int32_t u = up & 3, l = left & 3, ul = upleft & 3;
    std::int32_t c = 0;
    if (u == l) {
        c = u;
    } else if (l == 2) {
        c = (u == 0 || u == 1) ? 2 : 0;
    } else if (l == 0) {
        c = u == 1 ? 1 : 0;
    } else if (l == 1 && u == 2) {
        // When left has class 1 and up has class 2, the corner block decides. At quantizer 13 and
        // above it no longer matters and the class is 2.
        if (ul == 1)
            c = 2;
        else if (quantizer < 13)
            c = ul == 2 ? 1 : ul;
        else
            c = 2;
    }
    *cls = c;
    // This is a bitwise test, not a check that both are nonzero. x = 3, y = 2 share a bit and
    // bring in the corner block; x = 1, y = 2 do not, so only left and up count.
    const std::uint8_t third = (x & y) ? upleft : up;
    *count_estimate = wmv_min3_u8(static_cast<std::uint8_t>(left >> 2), static_cast<std::uint8_t>(up >> 2),
                                  static_cast<std::uint8_t>(third >> 2));
}

// Expects the odd x and y of the last luma block in a group of four. Because y - 1 is then even,
// the group's top-left block lies in the first row of the buffer and can be indexed by x - 1
// alone.
std::int32_t wmv_x8_chroma_class(const WmvX8Rows* rows, std::int32_t x, std::int32_t y) {
    if (x == 1) return y > 1 ? 1 : 2;
    if (y == 1) return 2;
    return rows->bytes[static_cast<std::size_t>(x - 1)] & 3;
}

void wmv_x8_store_block_context(WmvX8Rows* rows, std::int32_t x, std::int32_t y, std::int32_t orientation,
                                std::int32_t count) {
    // The count has six bits. A block that decodes successfully has at most 63 AC coefficients, so
    // nothing is lost in the shift.
    RowByte(rows, x, y) = static_cast<std::uint8_t>(wmv_x8_orientation_class(orientation) | (count << 2));
}

// Removes from the low-frequency coefficients the share that a predicted gradient already accounts
// for, in proportion to DC. Mode 1 changes entries 8, 24, 40 and 56, mode 2 entries 1, 3, 5 and 7,
// and mode 0 works symmetrically on both directions. DC itself is not changed.
void wmv_x8_dc_gradient_correct(std::int16_t* c, std::int32_t mode, std::int32_t dc) {
    // The factors are fractions of 65536, rounded to nearest: dc = 800 with 6269 gives 77.
    auto amount = [dc](std::int32_t k) { return (dc * k + 32768) >> 16; };
    auto sub = [&](std::int32_t k, std::initializer_list<int> at) {
        const std::int32_t a = amount(k);
        for (int i : at) c[i] = static_cast<std::int16_t>(c[i] - a);
    };
    auto add = [&](std::int32_t k, std::initializer_list<int> at) {
        const std::int32_t a = amount(k);
        for (int i : at) c[i] = static_cast<std::int16_t>(c[i] + a);
    };
    if (mode == 0) {
        sub(3811, {1, 8});
        sub(487, {2, 16});
        sub(506, {3, 24});
        sub(135, {4, 32});
        add(135, {10, 11, 17, 25});
        sub(173, {5, 40});
        sub(61, {6, 48});
        add(61, {13, 41});
        sub(42, {7, 56});
        add(42, {12, 36, 33});
        add(1084, {9});
    } else if (mode == 1) {
        sub(6269, {8});
        sub(708, {24});
        sub(172, {40});
        sub(73, {56});
    } else if (mode == 2) {
        sub(6269, {1});
        sub(708, {3});
        sub(172, {5});
        sub(73, {7});
    }
}

void wmv_x8_inverse_transform(const WmvDecoder* d, std::int16_t* coefs, std::int32_t orientation,
                              std::int32_t has_ac) {
    const std::int32_t g = orientation >= 0 && orientation < 12 ? kGradientMode[orientation] : -1;
    const std::int32_t dc = coefs[0];
    if (dc != 0 && g >= 0) wmv_x8_dc_gradient_correct(coefs, g, dc);
    // With DC alone and no gradient correction, the block is one constant, (dc + 4) >> 3, so 100
    // gives 13. After a correction other coefficients are nonzero and the full transform must run.
    if (!has_ac && (dc == 0 || g < 0)) {
        const std::int16_t v = static_cast<std::int16_t>((dc + 4) >> 3);
        std::fill_n(coefs, 64, v);
        return;
    }
    d->idct_inter_8x8_x8(coefs, coefs, 8, 255);
}

void wmv_x8_fill_flat_block(std::int32_t value, std::uint8_t* pixels, std::int32_t stride, std::int32_t dc,
                            std::int32_t step, std::int32_t reciprocal) {
    // The reciprocal, about 65536 / step, brings the flat value onto the DC step scale, where dc
    // can be added. Value 128 with step 8, reciprocal 8192 and dc 1 gives 128 + 1 = 129, and
    // scaling back yields 129.
    const std::int32_t t = std::clamp(((((value * 8 * reciprocal + 32768) >> 16) + dc) * step + 4) >> 3, 0, 255);
    for (int y = 0; y < 8; ++y) std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * stride, 8, static_cast<std::uint8_t>(t));
}

// Decodes one block from its DC symbol through to filtered pixels. The coefficient loop writes
// just the coded positions, so coefs must be zero on entry.
std::int32_t wmv_decode_x8_block(WmvDecoder* d, WmvBitReader* r, std::int16_t* coefs, std::int32_t stride,
                                 std::int32_t dc_step, std::int32_t x, std::int32_t y, std::uint8_t* pixels,
                                 std::int32_t count_estimate, std::int32_t symbol, std::int32_t orientation,
                                 std::int32_t reciprocal, std::int32_t chroma, std::int32_t* error) {
    WmvX8Model* model = d->x8_state;
    WmvX8Decoder* x8 = d->x8_decoder;
    if (chroma) {
        // The caller passes luma block coordinates for chroma too; halving them gives the chroma
        // block's own position.
        x >>= 1;
        y >>= 1;
    }
    // Taken before count_estimate can be cleared below, so the DC sub-model depends on the
    // neighbours' counts and not on the orientation symbol.
    const int dc_kind = chroma ? 7 : count_estimate != 0 ? 6 : 5;
    const std::int32_t value = wmv_x8_decode_dc(model->sub[dc_kind], r, error);
    // 0 is also a valid DC value, so failure shows in error alone.
    if (*error) return 1;
    const std::int32_t dc = value >> 1;
    const std::int32_t no_ac = value & 1;
    std::int32_t n = 0;
    std::int32_t residual = 1;
    bool predict = true;
    bool transform = false;
    if (no_ac) {
        // A level of at most 1 on flat surroundings needs neither prediction nor transform, as the
        // pixels are filled directly.
        if (x8->flat && dc >= -1 && dc <= 1) {
            wmv_x8_fill_flat_block(x8->flat_value, pixels, stride, dc, dc_step, reciprocal);
            predict = false;
        } else {
            // A zero DC leaves the prediction as the whole result.
            residual = dc;
            transform = dc != 0;
        }
    } else {
        std::int32_t mask = d->x8_weighting_mask;
        int kind = 1;
        int final_kind = 1;
        if (!chroma) {
            kind = 2;
            final_kind = symbol > 4 ? 0 : 3;
            // Every n reaches an estimate of 0, so the final sub-model applies from the first
            // coefficient.
            if (symbol > 4) count_estimate = 0;
            // Mask 0 sends every position to weight 0, which is 256 and leaves the value unscaled.
            if (symbol < 3) mask = 0;
        }
        const std::uint8_t* scans[3] = {d->scan_8x8, d->scan_intra[1], d->scan_intra[2]};
        const std::uint8_t* scan = scans[kScanOfOrientation[orientation >= 0 && orientation < 12 ? orientation : 0]];
        // Position 0 is DC, which was coded separately.
        std::int32_t p = 1;
        std::int32_t last = 0;
        do {
            ++n;
            // With an estimate of 3, luma coefficients 1 and 2 use sub-model 2 and the third
            // onwards the final one. Chroma stays with sub-model 1.
            if (n >= count_estimate) kind = final_kind;
            std::int32_t run = 0, level = 0, final = 0;
            wmv_x8_decode_ac(model->sub[kind], r, &run, &level, &final, error);
            if (*error) return 1;
            p += run;
            // Running past position 63 also ends the loop, even without a last flag.
            last = final | (p >> 6);
            const std::int32_t sign = level < 0 ? -1 : 1;
            // With step 16 and round 7, level 3 becomes 55; at position 10 the weight 272 gives
            // 14960, and the shift leaves 58. Level -3 gives -59, as the shift rounds down.
            const std::int32_t q = (level * d->dequant_step + sign * d->dequant_round) * kWeights[p & mask];
            coefs[scan[p & 63]] = static_cast<std::int16_t>(q >> 8);
            ++p;
        } while (!last);
        // A last coefficient at position 63 leaves p at 64, which is valid. Anything higher means
        // a run went beyond the block; the masked index above kept that write inside the array.
        if (p > 64) return 1;
        transform = true;
    }
    if (transform) {
        coefs[0] = static_cast<std::int16_t>(dc * dc_step);
        // The picture's first block and those with a DC level of at most 1 skip the gradient
        // correction, which orientation -1 switches off.
        const bool plain = (x == 0 && y == 0) || (dc >= -1 && dc <= 1);
        wmv_x8_inverse_transform(d, coefs, plain ? -1 : orientation, no_ac ^ 1);
    }
    if (predict) wmv_x8_predict_block(x8, orientation, pixels, stride, coefs, residual);
    // Later blocks read this entry as their left, upper or corner neighbour. A block without AC
    // stores a count of 0.
    if (!chroma) wmv_x8_store_block_context(d->x8_rows, x, y, orientation, n);
    if (d->loop_filter) wmv_x8_loop_filter_block(pixels, stride, d->quantizer, x, y, residual, orientation);
    return 0;
}

// Decodes the picture block by block in raster order. The weighting flag comes first in the
// stream, then each block's optional orientation symbol and its coefficients; any failure ends the
// picture at once.
WmvStatus wmv_decode_x8_picture(WmvDecoder* d) {
    if (!d->x8_state || !d->x8_decoder || !d->x8_rows) return WMV_ERR_STREAM;
    WmvBitReader* r = d->bit_reader;
    std::uint8_t* luma = d->cur_y + d->luma_origin;
    std::uint8_t* u = d->cur_u + d->chroma_origin;
    std::uint8_t* v = d->cur_v + d->chroma_origin;
    d->x8_weighting_mask = wmv_read_bits(r, 1) ? 63 : 0;
    if (d->codec_version == kWmvWmv3) {
        wmv_set_quantizer(d, d->quantizer);
    } else {
        d->quantizer_even = d->quantizer % 2 == 0 ? 1 : 0;
        // Quantizer 8 gives round 7 and step 16; quantizer 7 gives round 7 and step 14.
        d->dequant_round = d->quantizer - static_cast<std::int32_t>(d->quantizer_even);
        d->dequant_step = 2 * d->quantizer;
    }
    // Needs the final quantizer, because the families switch at 13.
    wmv_reset_x8_model(d->x8_state, d->quantizer, 1);
    // A step of 0 (a damaged WMV3 quantiser set) would divide by zero.
    const std::int32_t step_luma = std::max(1, d->dequant_step >> 1);
    // Chroma steps above 4 are about an eighth coarser: 12 becomes 13 and 20 becomes 22.
    const std::int32_t step_chroma = step_luma > 4 ? step_luma + ((step_luma + 3) >> 3) : step_luma;
    d->dc_step_luma = step_luma;
    d->dc_step_chroma = step_chroma;
    // Half a step is added to round the division, so step 12 gives 5461.
    const std::int32_t recip_luma = (65536 + (d->dequant_step >> 2)) / step_luma;
    const std::int32_t recip_chroma = (65536 + (step_chroma >> 1)) / step_chroma;
    std::int16_t* coefs = d->coef_block16;
    std::fill_n(coefs, 64, std::int16_t{0});
    d->x8_decoder->sample_clip = d->identity_table;
    WmvX8Rows* rows = d->x8_rows;
    const std::int32_t columns = 2 * d->mb_width;
    // Two rows of the picture's block columns; the rows index by their own
    // column count.
    if (rows->bytes.size() < 2 * static_cast<std::size_t>(columns)) return WMV_ERR_STREAM;
    rows->columns = columns;
    for (std::int32_t y = 0; y < 2 * d->mb_height; ++y) {
        for (std::int32_t x = 0; x < columns; ++x) {
            std::uint8_t* pixels = luma + static_cast<std::ptrdiff_t>(8 * y) * d->luma_stride + 8 * x;
            std::int32_t cls = 0, estimate = 0;
            wmv_x8_luma_context(rows, x, y, d->quantizer, &cls, &estimate);
            std::int32_t orientation = cls;
            const std::uint8_t* remap = nullptr;
            std::int32_t symbol = 0;
            // A nonzero result means the orientation is coded: the symbol is read and translated
            // through remap. Otherwise no symbol is read and the orientation left by the call
            // stands.
            if (wmv_x8_gather_edges(d->x8_decoder, pixels, d->luma_stride, x, y, columns, &orientation, &remap,
                                    step_luma, 0)) {
                std::int32_t error = 0;
                symbol = wmv_x8_decode_orientation(d->x8_state->sub[4], r, &error);
                if (error) return error;
                orientation = remap[symbol];
            }
            std::int32_t error = 0;
            if (wmv_decode_x8_block(d, r, coefs, d->luma_stride, step_luma, x, y, pixels, estimate, symbol,
                                    orientation, recip_luma, 0, &error))
                return error ? error : WMV_ERR_STREAM;
            // Chroma follows the last luma block of each group of four, once the group's contexts
            // are stored.
            if ((x & 1) && (y & 1)) {
                const std::int32_t c = wmv_x8_chroma_class(rows, x, y);
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(8 * (y >> 1)) * d->chroma_stride + 8 * (x >> 1);
                for (std::uint8_t* plane : {u, v}) {
                    // Each plane starts from its own copy of the class, since gathering the edges
                    // may change it.
                    std::int32_t o = c;
                    wmv_x8_gather_edges(d->x8_decoder, plane + at, d->chroma_stride, x >> 1, y >> 1, d->mb_width, &o,
                                        &remap, step_chroma, 1);
                    // No orientation symbol is read for chroma. The estimate of 255 has no effect,
                    // as chroma uses one AC sub-model throughout.
                    if (wmv_decode_x8_block(d, r, coefs, d->chroma_stride, step_chroma, x, y, plane + at, 255, 0, o,
                                            recip_chroma, 1, &error))
                        return error ? error : WMV_ERR_STREAM;
                }
            }
        }
    }
    d->output_in_display = 0;
    if (!d->loop_filter)
        for (std::size_t i = 0; i < d->mb_skip_bits.size(); ++i) d->mb_skip_bits[i] = 0;
    return WMV_OK;
}
