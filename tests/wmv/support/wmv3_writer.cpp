/*
 * Turns structs of chosen syntax elements into WMV3 bits, appended in stream order to a BitWriter.
 * WritePicture drives a picture: it derives the size in macroblocks, writes the header with its
 * bitplanes, then adds either flat intra macroblocks or the few bits skipped ones need. The
 * sequence header's flags decide which picture elements exist, so the same SequenceHeader has to
 * be used for the sequence and all its pictures. The macroblock writers likewise depend on the
 * PictureHeader just written, since raw bitplanes leave their bits to them. WriteRcv wraps
 * finished frames in a container.
 */
#include "wmv/support/wmv3_writer.h"

#include <bit>
#include <stdexcept>

#include "wmv/tables/picture_codes.h"
#include "wmv/wmv_vlc.h"

namespace wmvtest {

namespace {

// Takes a word from a code list. Word 0 of such a list is the count, so callers index with 1 +
// symbol.
void PutCode(BitWriter& w, std::uint32_t word) { w.put(WmvCodeValue(word), static_cast<int>(WmvCodeLength(word))); }

// Writes 0 as 0, 1 as 10 and anything else as 11.
void PutThreeValue(BitWriter& w, std::uint32_t v) {
    if (v == 0)
        w.put(0, 1);
    else
        w.put(v == 1 ? 2 : 3, 2);
}

// k zero bits and a one, or `max` zeros for the last index.
void PutUnary(BitWriter& w, int k, int max) {
    w.put(0, k);
    // The reader knows max, so the last index needs no closing one: with max 4, index 2 is 001 and
    // index 4 is 0000.
    if (k < max) w.put(1, 1);
}

int IndexOf(const std::int32_t* table, int n, std::int32_t value) {
    for (int i = 0; i < n; ++i)
        if (table[i] == value) return i;
    // An MV mode that the chosen table lacks ends here instead of being written as some other
    // mode.
    throw std::invalid_argument("value not in the table");
}

bool IsIntra(PictureKind k) { return k == PictureKind::I || k == PictureKind::BI; }

std::uint32_t At(const Bitplane& p, int i) {
    // Bits past the end of the vector read as 0, so a plane with no bits given counts as all zero.
    return i < static_cast<int>(p.bits.size()) ? p.bits[static_cast<std::size_t>(i)] & 1u : 0u;
}

// Row-skip coding of rows [first, end) over columns [col_first, width).
void PutRowSkip(BitWriter& w, const std::vector<std::uint8_t>& coded, int width, int first, int end, int col_first) {
    for (int y = first; y < end; ++y) {
        bool any = false;
        for (int x = col_first; x < width; ++x) any |= coded[static_cast<std::size_t>(y * width + x)] != 0;
        // A row without ones costs a single 0 bit. Otherwise a 1 is followed by every bit of the
        // row, so 0, 1, 0 becomes 1010.
        w.put(any ? 1 : 0, 1);
        if (any)
            for (int x = col_first; x < width; ++x) w.put(coded[static_cast<std::size_t>(y * width + x)], 1);
    }
}

void PutColumnSkip(BitWriter& w, const std::vector<std::uint8_t>& coded, int width, int height, int first, int end) {
    for (int x = first; x < end; ++x) {
        bool any = false;
        for (int y = 0; y < height; ++y) any |= coded[static_cast<std::size_t>(y * width + x)] != 0;
        w.put(any ? 1 : 0, 1);
        if (any)
            for (int y = 0; y < height; ++y) w.put(coded[static_cast<std::size_t>(y * width + x)], 1);
    }
}

void PutNorm6(BitWriter& w, const std::vector<std::uint8_t>& coded, int width, int height) {
    // Tiles are 2 wide and 3 high only when the height divides by 3 and the width does not;
    // otherwise they are 3 wide and 2 high. Columns and a row that do not fit are left over at the
    // left and top, so tiling starts at (x0, y0). A 4 by 5 plane gets x0 = 1, y0 = 1 and two 3 by
    // 2 tiles.
    const bool two_wide = height % 3 == 0 && width % 3 != 0;
    const int tw = two_wide ? 2 : 3;
    const int th = two_wide ? 3 : 2;
    const int x0 = two_wide ? width % 2 : width % 3;
    const int y0 = two_wide ? 0 : height % 2;
    for (int y = y0; y + th <= height; y += th) {
        for (int x = x0; x + tw <= width; x += tw) {
            std::uint32_t v = 0;
            // Bit j of the tile value is its j-th cell in raster order, with the top left cell in
            // bit 0.
            for (int j = 0; j < 6; ++j)
                v |= static_cast<std::uint32_t>(coded[static_cast<std::size_t>((y + j / tw) * width + x + j % tw)]) << j;
            WriteNorm6Tile(w, v);
        }
    }
    PutColumnSkip(w, coded, width, height, 0, x0);
    // The leftover columns run the full height and have already carried the top left corner, so
    // the leftover row starts at x0 to avoid sending those cells twice.
    if (y0 == 1) PutRowSkip(w, coded, width, 0, 1, x0);
}

}  // namespace

Bytes WriteSequenceHeader(const SequenceHeader& s) {
    BitWriter w;
    w.put(s.profile, 2).put(s.y411, 1).put(s.sprite, 1).put(s.frame_rate_code, 3).put(s.bit_rate_code, 5);
    w.put(s.loop_filter, 1).put(s.x8, 1).put(s.multires, 1).put(s.integer_transform, 1).put(s.fast_uv_mc, 1);
    w.put(s.extended_mv, 1).put(s.dquant, 2).put(s.variable_size_transform, 1).put(s.transtab, 1);
    w.put(s.overlap, 1).put(s.sync_marker, 1).put(s.range_reduction, 1).put(s.max_b_frames, 3);
    w.put(s.quantizer, 2).put(s.frame_interp, 1);
    // 31 bits are written by now. The RTM bit completes 4 bytes; the sprite extension adds 32 bits
    // instead, giving 63 bits and 8 bytes once padded.
    if (s.sprite) {
        w.put(s.sprite_width, 11).put(s.sprite_height, 11).put(s.sprite_frame_rate, 5);
        w.put(s.sprite_x8, 1).put(s.sprite_transtab, 1).put(s.sprite_slice_code, 3);
    } else if (s.write_rtm) {
        w.put(s.rtm, 1);
    }
    return w.align().build();
}

// Codes a tile by its number of ones. For 61 (five ones) the prefix 00011 goes out, the value
// becomes its complement 2, and the single one at bit 1 is written as 0 011.
void WriteNorm6Tile(BitWriter& w, std::uint32_t value) {
    value &= 63;
    const int ones = std::popcount(value);
    if (ones > 3) {
        w.put(0b00011, 5);  // the complement follows
        value ^= 63;
    }
    switch (std::popcount(value)) {
    case 0:
        w.put(1, 1);
        return;
    case 1:
        // Positions 0 to 5 become 2 to 7, so the three bits never start with 00. That keeps these
        // codes apart from the longer ones, which all start with 000.
        w.put(0, 1).put(2 + static_cast<std::uint32_t>(std::countr_zero(value)), 3);
        return;
    case 2:
        // Six cells have 15 pairs, so the pair's index in the table fits in four bits.
        for (std::uint32_t i = 0; i < 15; ++i)
            if (kWmvNorm6TileTable[i] == value) {
                w.put(0, 4).put(i, 4);
                return;
            }
        break;
    default:  // three bits
        // Bit 5 is dropped, and the reader can infer it: the five bits hold two ones if it was set
        // and three if not. 35 is sent as 00011 and 7 as 00111.
        w.put(0b00010, 5).put(value >= 32 ? value - 32 : value, 5);
        return;
    }
    throw std::logic_error("Norm-6 tile");
}

void WriteBitplane(BitWriter& w, const Bitplane& plane, int mb_width, int mb_height) {
    w.put(plane.invert, 1);
    const int count = mb_width * mb_height;
    if (plane.mode < 0 || plane.mode > 6) throw std::invalid_argument("bitplane mode");
    PutCode(w, kWmvImodeCodes[1 + plane.mode]);
    // A raw plane still carries its invert bit and mode code; WriteSkippedMacroblocks supplies the
    // rest.
    if (plane.mode == 0) return;
    std::vector<std::uint8_t> coded(static_cast<std::size_t>(count));
    if (plane.mode == 2 || plane.mode == 4) {
        // Differential modes: each bit against the predictor of the final
        // bits already written.
        for (int i = 0; i < count; ++i) {
            const int y = i / mb_width;
            const int x = i % mb_width;
            // The predictor is the invert bit in the top left corner and wherever the left and
            // upper neighbours disagree. The rest of the top row uses the left neighbour and the
            // rest of the left column the upper one. Here invert only steers prediction and is not
            // applied to the bits again.
            std::uint32_t pred = plane.invert;
            if (y == 0 && x > 0) {
                pred = At(plane, i - 1);
            } else if (y > 0 && x == 0) {
                pred = At(plane, i - mb_width);
            } else if (y > 0) {
                const std::uint32_t left = At(plane, i - 1);
                pred = left == At(plane, i - mb_width) ? left : plane.invert;
            }
            coded[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(At(plane, i) ^ pred);
        }
    } else {
        for (int i = 0; i < count; ++i) coded[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(At(plane, i) ^ plane.invert);
    }
    switch (plane.mode) {
    case 1:
    case 2: {
        int i = 0;
        // An odd count sends its first bit alone so that the rest pair up: with 5 macroblocks, bit
        // 0, then (1, 2) and (3, 4). The first of a pair is the low bit of the symbol.
        if (count & 1) w.put(coded[static_cast<std::size_t>(i++)], 1);
        for (; i + 1 < count; i += 2)
            PutCode(w, kWmvNorm2Codes[1 + coded[static_cast<std::size_t>(i)] + 2 * coded[static_cast<std::size_t>(i + 1)]]);
        break;
    }
    case 3:
    case 4:
        PutNorm6(w, coded, mb_width, mb_height);
        break;
    case 5:
        PutRowSkip(w, coded, mb_width, 0, mb_height, 0);
        break;
    case 6:
        PutColumnSkip(w, coded, mb_width, mb_height, 0, mb_width);
        break;
    default:
        throw std::invalid_argument("bitplane mode");
    }
}

std::int32_t PictureQuantizer(const SequenceHeader& s, const PictureHeader& p) {
    return s.quantizer == 0 ? kWmvImplicitQuantizer[p.pqindex & 31] : static_cast<std::int32_t>(p.pqindex);
}

// Writes the elements in the order the decoder reads them, with each condition repeating the one
// that tells the reader whether the element is there. One element too many or too few shifts
// everything after it.
void WritePictureHeader(BitWriter& w, const SequenceHeader& s, const PictureHeader& p, int mb_width, int mb_height) {
    if (s.frame_interp) w.put(p.interpfrm, 1);
    w.put(p.frmcnt, 2);
    if (s.range_reduction) w.put(p.rangeredfrm, 1);
    switch (p.kind) {
    case PictureKind::P:
        w.put(1, 1);
        break;
    case PictureKind::I:
        w.put(0, 1);
        if (s.max_b_frames) w.put(1, 1);
        break;
    case PictureKind::B:
    case PictureKind::BI:
        w.put(0, 2);
        // The 3-bit codes stop at 6, so a leading 111 marks a 7-bit code: fraction 112 is 1110000.
        // All ones turns the picture into BI, and its bfraction is then ignored.
        if (p.kind == PictureKind::BI)
            w.put(0b1111111, 7);
        else if (p.bfraction == 126)
            w.put(0b1111110, 7);
        else if (p.bfraction < 7)
            w.put(p.bfraction, 3);
        else
            w.put(p.bfraction, 7);
        break;
    }
    if (IsIntra(p.kind)) w.put(p.buffer_fullness, 7);
    w.put(p.pqindex, 5);
    if (p.pqindex <= 8) w.put(p.halfqp, 1);
    if (s.quantizer == 1) w.put(p.pquantizer, 1);
    if (s.extended_mv) PutCode(w, kWmvMvRangeCodes[1 + p.mvrange]);
    if (s.multires && p.kind != PictureKind::B && p.kind != PictureKind::BI) w.put(p.respic, s.y411 ? 1 : 2);
    if (s.y411) {
        w.put(p.field_coded ? 1 : 0, 1);
        if (p.field_coded) WriteBitplane(w, p.field, mb_width, mb_height);
    }
    if (!IsIntra(p.kind)) {
        const std::int32_t q = PictureQuantizer(s, p);
        // Uses the quantiser after any implicit translation, not the raw pqindex. 12 still selects
        // row 0 and 13 selects row 1.
        const int row = q <= 12 ? 0 : 1;
        if (s.y411) {
            // One vector per macroblock or field: an intensity bit alone.
            if (p.kind == PictureKind::P) {
                w.put(p.intensity ? 1 : 0, 1);
                if (p.intensity) w.put(p.lumscale, 6).put(p.lumshift, 6);
            } else {
                WriteBitplane(w, p.direct, mb_width, mb_height);
            }
        } else if (p.kind == PictureKind::P) {
            if (p.intensity) {
                // Index 3 of the first mode code, written 0001, signals intensity compensation.
                // The real MV mode follows from a second table of four entries, hence the maximum
                // of 3 instead of 4.
                PutUnary(w, 3, 4);
                PutUnary(w, IndexOf(kWmvMvMode2Table[row], 4, p.mvmode), 3);
                w.put(p.lumscale, 6).put(p.lumshift, 6);
            } else {
                PutUnary(w, IndexOf(kWmvMvModeTable[row], 5, p.mvmode), 4);
            }
            // WriteSkippedMacroblocks looks at mvmode 0 as well before it writes raw MV type bits,
            // so the two conditions have to change together.
            if (p.mvmode == 0) WriteBitplane(w, p.mvtype, mb_width, mb_height);
        } else {
            w.put(p.bmvmode, 1);
            WriteBitplane(w, p.direct, mb_width, mb_height);
        }
        WriteBitplane(w, p.skip, mb_width, mb_height);
        w.put(p.mvtab, 2).put(p.cbptab, 2);
        if (s.dquant) {
            // Tracks whether PQDIFF follows. With dquant 2 it comes straight away with no
            // DQUANTFRM bit. Otherwise it needs dquantfrm set and, under profile 3, dqbilevel too:
            // profile 3 with dqbilevel 0 ends after that bit.
            bool pqdiff = true;
            if (s.dquant != 2) {
                w.put(p.dquantfrm, 1);
                pqdiff = p.dquantfrm != 0;
                if (p.dquantfrm) {
                    w.put(p.dqprofile, 2);
                    if (p.dqprofile == 1 || p.dqprofile == 2) w.put(p.dqedge, 2);
                    if (p.dqprofile == 3) {
                        w.put(p.dqbilevel, 1);
                        pqdiff = p.dqbilevel != 0;
                    }
                }
            }
            if (pqdiff) {
                w.put(p.pqdiff, 3);
                // 7 is the escape value: the quantiser then follows as an absolute 5-bit number.
                if (p.pqdiff == 7) w.put(p.abspq, 5);
            }
        }
        if (s.variable_size_transform) {
            w.put(p.ttmbf, 1);
            if (p.ttmbf) w.put(p.ttfrm, 2);
        }
        if (s.transtab) w.put(p.per_mb_ac, 1);
        // The picture-wide AC table index is left out only when each macroblock is to choose its
        // own.
        if (!s.transtab || !p.per_mb_ac) PutThreeValue(w, p.transacfrm);
        w.put(p.transdctab, 1);
        return;
    }
    if (s.x8) w.put(p.x8, 1);
    // A picture with its x8 bit set ends its header here, without table indices.
    if (s.x8 && p.x8) return;
    if (s.transtab) w.put(p.per_mb_ac, 1);
    if (!s.transtab || !p.per_mb_ac) {
        PutThreeValue(w, p.transacfrm);
        PutThreeValue(w, p.transacfrm2);
    }
    w.put(p.transdctab, 1);
    // 4:1:1 intra pictures carry the picture quantiser syntax.
    if (s.y411 && s.dquant) {
        bool pqdiff = true;
        if (s.dquant != 2) {
            w.put(p.dquantfrm, 1);
            pqdiff = p.dquantfrm != 0;
            if (p.dquantfrm) {
                w.put(p.dqprofile, 2);
                if (p.dqprofile == 1 || p.dqprofile == 2) w.put(p.dqedge, 2);
                if (p.dqprofile == 3) {
                    w.put(p.dqbilevel, 1);
                    pqdiff = p.dqbilevel != 0;
                }
            }
        }
        if (pqdiff) {
            w.put(p.pqdiff, 3);
            if (p.pqdiff == 7) w.put(p.abspq, 5);
        }
    }
}

void WriteFlatIntraMacroblocks(BitWriter& w, const SequenceHeader& s, const PictureHeader& p, int mb_width,
                               int mb_height) {
    // DC difference 0 in each DC table pair: luma "1" or "10", chroma "00".
    for (int r = 0; r < mb_height; ++r) {
        if (s.sync_marker && r > 0 && p.kind != PictureKind::BI) w.put(1, 1);  // no marker in this row
        for (int c = 0; c < mb_width; ++c) {
            // A macroblock takes 10 bits when transdctab is 0 (1, 0, 1111, 00, 00) and 14 when it
            // is 1, because each luma code grows to two bits.
            w.put(1, 1);  // coded-block pattern symbol 0
            w.put(0, 1);  // no AC prediction
            for (int b = 0; b < 4; ++b) {
                if (p.transdctab)
                    w.put(0b10, 2);
                else
                    w.put(1, 1);
            }
            w.put(0, 2);
            w.put(0, 2);
        }
    }
}

// Bits are needed only for raw planes, with the MV type or direct bit ahead of the skip bit.
// Planes in other modes were sent whole in the header and must themselves mark all macroblocks as
// skipped, since nothing here does. If no plane is raw, this writes nothing.
void WriteSkippedMacroblocks(BitWriter& w, const PictureHeader& p, int mb_count) {
    for (int i = 0; i < mb_count; ++i) {
        if (p.kind == PictureKind::P) {
            if (p.mvmode == 0 && p.mvtype.mode == 0) w.put(At(p.mvtype, i), 1);
        } else if (p.direct.mode == 0) {
            w.put(1, 1);
        }
        if (p.skip.mode == 0) w.put(1, 1);
    }
}

Bytes WritePicture(const SequenceHeader& s, const PictureHeader& p, int width, int height) {
    // Partly covered macroblocks count as whole ones: a width of 17 gives 2.
    const int mbw = (width + 15) / 16;
    const int mbh = (height + 15) / 16;
    BitWriter w;
    WritePictureHeader(w, s, p, mbw, mbh);
    if (IsIntra(p.kind))
        WriteFlatIntraMacroblocks(w, s, p, mbw, mbh);
    else
        WriteSkippedMacroblocks(w, p, mbw * mbh);
    // At least one stuffing bit: ffmpeg refuses a picture whose last
    // macroblock ends on the frame's last bit.
    return w.put(0, 1).align().build();
}

Bytes WriteRcv(int width, int height, const Bytes& sequence_header, const std::vector<RcvFrame>& frames,
               std::uint32_t frames_per_second) {
    testsupport::Builder b;
    // The frame count shares its word with the marker in the top byte, so it has to stay below
    // 2^24.
    b.le32(static_cast<std::uint32_t>(frames.size()) | 0xC5u << 24);
    b.le32(4);
    // Exactly four bytes are written, matching the length word before them: a shorter header is
    // filled with zeros and a longer one is cut.
    for (int i = 0; i < 4; ++i) b.u8(i < static_cast<int>(sequence_header.size()) ? sequence_header[static_cast<std::size_t>(i)] : 0);
    b.le32(static_cast<std::uint32_t>(height)).le32(static_cast<std::uint32_t>(width));
    // The byte length of the three words that follow.
    b.le32(12);
    b.le32(0);  // level, CBR flag and HRD buffer
    b.le32(0);  // HRD rate
    b.le32(frames_per_second);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The top bit holds the key flag, which leaves 31 bits for the size.
        b.le32(static_cast<std::uint32_t>(frames[i].data.size()) | (frames[i].key ? 0x80000000u : 0u));
        // Derived from the frame index, so rounding does not build up: at 30 frames per second the
        // stamps are 0, 33, 66, 100. A rate of 0 is stored as given above, but the stamps then
        // assume 25.
        b.le32(static_cast<std::uint32_t>(i * 1000 / (frames_per_second ? frames_per_second : 25)));
        b.bytes(frames[i].data);
    }
    return b.build();
}

}  // namespace wmvtest
