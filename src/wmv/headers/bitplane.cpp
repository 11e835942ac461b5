// Bitplanes: one bit per macroblock, sent once per picture in one of seven
// coding modes, landing in bit 0 of each macroblock record's mb_flags.
#include <bit>

#include "wmv/tables/picture_codes.h"
#include "wmv/wmv_layers.h"

namespace {

std::uint32_t Bit(WmvBitReader* r) { return wmv_read_bits(r, 1); }

// Replaces only the skip bit and keeps the other flags. The mask on bit lets callers pass a
// shifted word such as value >> j.
void SetBit(WmvMbInfo& mb, std::uint32_t bit) { mb.mb_flags = (mb.mb_flags & ~kWmvMbSkipped) | (bit & kWmvMbSkipped); }

std::uint32_t GetBit(const WmvMbInfo& mb) { return mb.mb_flags & kWmvMbSkipped; }

// Column-skip coding of columns [first, end) over all rows.
void ColumnSkip(WmvDecoder* d, std::int32_t first, std::int32_t end, std::int32_t row_first, std::int32_t rows) {
    WmvBitReader* r = d->bit_reader;
    for (std::int32_t c = first; c < end; ++c) {
        const std::uint32_t coded = Bit(r);
        for (std::int32_t y = row_first; y < row_first + rows; ++y)
            SetBit(d->mb_info[static_cast<std::size_t>(y) * static_cast<std::size_t>(d->mb_width) + static_cast<std::size_t>(c)],
                   coded ? Bit(r) : 0);
    }
}

// Row-skip coding of rows [first, end) over columns [col_first, mb_width).
void RowSkip(WmvDecoder* d, std::int32_t first, std::int32_t end, std::int32_t col_first) {
    WmvBitReader* r = d->bit_reader;
    for (std::int32_t y = first; y < end; ++y) {
        const std::uint32_t coded = Bit(r);
        for (std::int32_t c = col_first; c < d->mb_width; ++c)
            SetBit(d->mb_info[static_cast<std::size_t>(y) * static_cast<std::size_t>(d->mb_width) + static_cast<std::size_t>(c)],
                   coded ? Bit(r) : 0);
    }
}

}  // namespace

// Reads one tile as a 6-bit mask; bit j belongs to the tile's j-th macroblock in raster order. The
// shortest codes stand for tiles with no bit or one bit set, and a complement prefix turns these
// into full or nearly full ones.
WmvStatus wmv_decode_norm6_tile(WmvBitReader* r, std::uint32_t* value) {
    std::uint32_t complement = 0;
    for (;;) {
        if (Bit(r)) {
            *value = 0 ^ (complement ? 63u : 0u);
            return WMV_OK;
        }
        const std::uint32_t v = wmv_read_bits(r, 3);
        // One bit set: v = 2 to 7 picks bit 0 to 5, so v = 5 gives 1 << 3 = 8, or 55 when
        // complemented.
        if (v >= 2) {
            *value = (1u << (v - 2)) ^ (complement ? 63u : 0u);
            return WMV_OK;
        }
        if (v == 0) {
            *value = kWmvNorm6TileTable[wmv_read_bits(r, 4)] ^ (complement ? 63u : 0u);
            return WMV_OK;
        }
        if (Bit(r) == 0) {
            // Masks with three bits set: five bits are sent and bit 5 is implied. Two ones mean
            // bit 5 is the third, so 00011 gives 3 + 32 = 35; three ones mean it is clear.
            const std::uint32_t w = wmv_read_bits(r, 5);
            const int ones = std::popcount(w);
            if (ones == 2)
                *value = w + 32;
            else if (ones == 3)
                *value = w;
            else
                return WMV_ERR_STREAM;
            *value ^= complement ? 63u : 0u;
            return WMV_OK;
        }
        // The prefix flips the mask that follows and may come only once, which also bounds the
        // loop to two rounds.
        if (complement) return WMV_ERR_STREAM;
        complement = 1;
    }
}

void wmv_decode_bitplane_norm2(WmvMbInfo* records, std::int32_t count, WmvBitReader* r) {
    std::int32_t i = 0;
    // An odd count sends the first record alone so that the rest pair up. Pairs follow record
    // order and may straddle a row end.
    if (count & 1) SetBit(records[i++], Bit(r));
    for (; i + 1 < count; i += 2) {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        // Pair codes: 0 is 0,0; 11 is 1,1; 101 is 0,1; 100 is 1,0.
        if (Bit(r)) {
            if (Bit(r)) {
                first = second = 1;
            } else if (Bit(r)) {
                second = 1;
            } else {
                first = 1;
            }
        }
        SetBit(records[i], first);
        SetBit(records[i + 1], second);
    }
}

WmvStatus wmv_decode_bitplane_norm6(WmvDecoder* d) {
    WmvBitReader* r = d->bit_reader;
    const std::int32_t w = d->mb_width;
    const std::int32_t h = d->mb_height;
    // Tiles are 3 wide by 2 high unless only the height divides by 3. The remainder lies at the
    // left and top: 11 by 9 takes 2 by 3 tiles from column 1, while 8 by 5 takes 3 by 2 tiles from
    // column 2, row 1.
    const bool two_wide = h % 3 == 0 && w % 3 != 0;
    const std::int32_t tile_w = two_wide ? 2 : 3;
    const std::int32_t tile_h = two_wide ? 3 : 2;
    const std::int32_t x0 = two_wide ? w % 2 : w % 3;
    const std::int32_t y0 = two_wide ? 0 : h % 2;
    for (std::int32_t y = y0; y + tile_h <= h; y += tile_h) {
        for (std::int32_t x = x0; x + tile_w <= w; x += tile_w) {
            std::uint32_t value = 0;
            if (wmv_decode_norm6_tile(r, &value) != WMV_OK) return WMV_ERR_STREAM;
            for (std::int32_t j = 0; j < 6; ++j) {
                const std::int32_t tx = x + j % tile_w;
                const std::int32_t ty = y + j / tile_w;
                SetBit(d->mb_info[static_cast<std::size_t>(ty) * static_cast<std::size_t>(w) + static_cast<std::size_t>(tx)],
                       value >> j);
            }
        }
    }
    // The leftovers follow the tiles in the stream, columns first. Those columns cover the full
    // height, so the row starts at x0 to avoid reading the corner twice.
    ColumnSkip(d, 0, x0, 0, h);
    if (y0 == 1) RowSkip(d, 0, 1, x0);
    return WMV_OK;
}

// Each plane lands in the same flag bit, so a caller must use or copy one before decoding the
// next. Raw mode writes no flags, so the stored mode tells whether they hold a plane.
WmvStatus wmv_decode_bitplane(WmvDecoder* d, std::int32_t target) {
    WmvBitReader* r = d->bit_reader;
    const std::uint32_t invert = Bit(r);
    std::int32_t mode = BITPLANE_RAW;
    switch (wmv_read_bits(r, 2)) {
    case 2:
        mode = BITPLANE_NORM2;
        break;
    case 3:
        mode = BITPLANE_NORM6;
        break;
    case 1:
        mode = Bit(r) ? BITPLANE_COLSKIP : BITPLANE_ROWSKIP;
        break;
    default:
        mode = Bit(r) ? BITPLANE_DIFF2 : (Bit(r) ? BITPLANE_DIFF6 : BITPLANE_RAW);
        break;
    }
    WmvMbInfo* mbs = d->mb_info.get();
    const std::int32_t w = d->mb_width;
    const std::int32_t n = d->mb_count;
    switch (mode) {
    case BITPLANE_NORM2:
    case BITPLANE_DIFF2:
        wmv_decode_bitplane_norm2(mbs, n, r);
        break;
    case BITPLANE_NORM6:
        if (wmv_decode_bitplane_norm6(d) != WMV_OK) return WMV_ERR_STREAM;
        break;
    case BITPLANE_DIFF6:
        wmv_decode_bitplane_norm6(d);
        break;
    case BITPLANE_ROWSKIP:
        RowSkip(d, 0, d->mb_height, 0);
        break;
    case BITPLANE_COLSKIP:
        ColumnSkip(d, 0, w, 0, d->mb_height);
        break;
    default:
        break;
    }
    if (mode == BITPLANE_DIFF2 || mode == BITPLANE_DIFF6) {
        // Undoes the prediction in place and in raster order, because each step needs the final
        // left and upper bits. Where those two disagree, and at the first macroblock, invert is
        // the predictor; it is not a flip of the whole plane as in the other modes.
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t y = i / w;
            const std::int32_t x = i % w;
            std::uint32_t predictor = invert;
            if (y == 0 && x > 0) {
                predictor = GetBit(mbs[i - 1]);
            } else if (y > 0 && x == 0) {
                predictor = GetBit(mbs[i - w]);
            } else if (y > 0) {
                const std::uint32_t left = GetBit(mbs[i - 1]);
                predictor = left == GetBit(mbs[i - w]) ? left : invert;
            }
            SetBit(mbs[i], GetBit(mbs[i]) ^ predictor);
        }
    } else if (mode != BITPLANE_RAW && invert) {
        for (std::int32_t i = 0; i < n; ++i) mbs[i].mb_flags ^= kWmvMbSkipped;
    }
    switch (target) {
    case BITPLANE_SKIP:
        d->skip_bitplane_mode = mode;
        break;
    case BITPLANE_MVTYPE:
    case BITPLANE_FIELD:
        d->mvtype_bitplane_mode = mode;
        break;
    default:
        d->direct_bitplane_mode = mode;
        break;
    }
    return WMV_OK;
}
