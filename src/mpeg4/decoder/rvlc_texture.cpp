// Reversible-VLC texture partitions of data-partitioned packets: the
// partition is copied into a bit buffer, decoded forwards (and backwards
// after an error in P- and S-VOPs) into event lists, the usable ranges are
// chosen after an error, and each macroblock is rebuilt from its events.
#include <algorithm>
#include <cstring>

#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/vlc_tables.h"

namespace {

// Distance in bits that Resolve steps back from an error before it trusts an event again. It
// matters only when the two passes stop without meeting.
constexpr int kThreshold = 90;

inline bool IsIntra(const MPEG4MbInfo* m) { return (m->mb_type & (kMbIntra | kMbIntraQ)) != 0; }

}  // namespace

// Forward events fill their array upwards from 0, backward events fill theirs downwards from the
// last slot. Both lists therefore end up in stream order and PlaceEvents can treat them alike.
void mpeg4_rvlc_reset_buffer(MPEG4RvlcBuffer* buf) {
    buf->pos = 0;
    buf->fwd_count = 0;
    buf->bwd_index = kRvlcMaxEvents - 1;
    buf->spare = 0;
    buf->overflow = 0;
}

// Moves the partition out of the bit reader, one bit per array element, so that it can be walked
// in both directions. Bits beyond kRvlcMaxBits are still read but not stored, which leaves the
// reader at the marker even when overflow is set.
void mpeg4_rvlc_fill_buffer(MPEG4DecoderContext* dc, MPEG4RvlcBuffer* buf) {
    MPEG4BitReader* br = &dc->br;
    int filled = 0;
    auto put = [&](std::uint32_t bit) {
        if (filled < kRvlcMaxBits)
            buf->bits[filled++] = static_cast<std::uint8_t>(bit);
        else
            buf->overflow = 1;
    };
    // True when the 16 bits after the next k bits are zero but the 24 bits are not. Bytes 00 00 01
    // match; 00 00 00 does not, so a longer run of zeros is copied byte by byte until its last two
    // zero bytes precede a nonzero one.
    auto marker_at_boundary = [&](int k) {
        std::uint32_t v16 = mpeg4_show_bits(br, k + 16) & 0xFFFF;
        std::uint32_t v24 = mpeg4_show_bits(br, k + 24) & 0xFFFFFF;
        return v16 == 0 && v24 != 0;
    };
    int k = mpeg4_bits_to_align(br);
    // Tested before the alignment bits are taken, because a marker directly behind them means the
    // partition holds nothing else.
    bool at_end = marker_at_boundary(k);
    for (int i = 0; i < k; ++i) put(mpeg4_get_bits(br, 1));
    if (!at_end) {
        // Whole bytes up to the next resync marker or start code; the end
        // codes that follow an exhausted input stop the copy too.
        while (!marker_at_boundary(0)) {
            std::uint32_t byte = mpeg4_get_bits(br, 8);
            for (int b = 7; b >= 0; --b) put((byte >> b) & 1);
        }
    }
    buf->bits_filled = static_cast<std::int16_t>(filled);
    // Stuffing is a 0 followed by ones, so the trailing ones and the 0 before them are cut off.
    // With 40 bits ending in 0111, three ones and the 0 give stuffing 4 and end 36. A partition of
    // ones alone is all stuffing and gets end 0.
    int stuffing = 0;
    int i = filled - 1;
    while (i >= 0 && buf->bits[i] == 1) --i, ++stuffing;
    if (i >= 0) ++stuffing;
    if (filled == 0) stuffing = 0;
    buf->stuffing_bits = static_cast<std::int16_t>(stuffing);
    buf->end = static_cast<std::int16_t>(filled - stuffing);
}

namespace {

inline int BitAt(const MPEG4RvlcBuffer* buf, int p) { return buf->bits[p]; }

}  // namespace

namespace {

// Bits of a code after its first one, read by next (which gives -2 past
// the partition): '1' codes run zeros up to a '1', '0' codes run ones up to
// a '0' twice. Gives the length (without the last character) and the count
// of ones next to the leading '0' (the first run forwards, the second
// backwards), or a negative code.
template <class Next>
int ReadRuns(Next next, int first, bool backwards, int* length, int* ones_after_zero) {
    // Counts the bits before the stop bit. The fifteenth one is a failure, which bounds the loop
    // on damaged data; a negative value from next means the partition ran out.
    auto run = [&](int stop, int* count) {
        *count = 0;
        for (;;) {
            int b = next();
            if (b < 0) return kMpeg4Cut;
            if (b == stop) return 0;
            if (++*count > 14) return kMpeg4Fail;
        }
    };
    // The length counts the leading 1, the zeros, the closing 1 and the final bit that the caller
    // reads itself. For 1 0 0 1 x that is 2 + 3 = 5.
    if (first == 1) {
        int zeros;
        int r = run(1, &zeros);
        if (r < 0) return r;
        *length = zeros + 3;
        *ones_after_zero = 0;
        return 0;
    }
    // Three zeros enclose two runs of ones, and the final bit brings the fixed part to 4: 0 1 1 0
    // 1 0 x has runs 2 and 1 and length 7. Read backwards the runs arrive swapped, so the second
    // is reported and both directions look up the same key.
    int a, b;
    int r = run(0, &a);
    if (r < 0) return r;
    r = run(0, &b);
    if (r < 0) return r;
    *length = a + b + 4;
    *ones_after_zero = backwards ? b : a;
    return 0;
}

}  // namespace

// Returns the table's value for the code that starts at pos. It works on a local copy of the
// position, so pos moves only on success and otherwise still marks the start of the bad code.
int mpeg4_rvlc_read_code_forward(const MPEG4RvlcTable* table, MPEG4RvlcBuffer* buf) {
    int p = buf->pos;
    auto next = [&]() -> int { return p >= buf->end ? kMpeg4Cut : BitAt(buf, p++); };
    int b0 = next();
    if (b0 < 0) return kMpeg4Cut;
    int length, m;
    int r = ReadRuns(next, b0, false, &length, &m);
    if (r < 0) return r;
    int last = next();
    if (last < 0) return kMpeg4Cut;
    std::uint16_t v = mpeg4_rvlc_lookup(table, length, b0 == 1, last == 1, m);
    if (v == kMPEG4RvlcNone) return kMpeg4Fail;
    buf->pos = static_cast<std::int16_t>(p);
    return v;
}

// Backwards: the code ends at pos (inclusive) and is read towards the start.
int mpeg4_rvlc_read_code_backward(const MPEG4RvlcTable* table, MPEG4RvlcBuffer* buf) {
    int p = buf->pos;
    // The start of the buffer is the limit here, not end. After a code that begins at bit 0, pos
    // becomes -1, which the backward pass takes as its sign of having used everything.
    auto next = [&]() -> int { return p < 0 ? kMpeg4Cut : BitAt(buf, p--); };
    int last = next();
    if (last < 0) return kMpeg4Cut;
    int b0 = next();
    if (b0 < 0) return kMpeg4Cut;
    int length, m;
    int r = ReadRuns(next, b0, true, &length, &m);
    if (r < 0) return r;
    std::uint16_t v = mpeg4_rvlc_lookup(table, length, b0 == 1, last == 1, m);
    if (v == kMPEG4RvlcNone) return kMpeg4Fail;
    buf->pos = static_cast<std::int16_t>(p);
    return v;
}

namespace {

// Does no range check: callers must first have ruled out the escape value and anything above it.
const MPEG4RvlcEvent& EventOf(bool intra, int value) {
    return intra ? kRvlcIntraEvents[value] : kRvlcInterEvents[value];
}

void SetEvent(MPEG4RvlcEventRecord* ev, int last, int run, int level, bool negative, int length) {
    ev->last = static_cast<std::int16_t>(last);
    ev->run = static_cast<std::int16_t>(run);
    ev->level = static_cast<std::int16_t>(negative ? -level : level);
    ev->length = static_cast<std::int16_t>(length);
}

bool TakeBits(MPEG4RvlcBuffer* buf, int n, int* out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (buf->pos >= buf->end) return false;
        v = (v << 1) | buf->bits[buf->pos++];
    }
    *out = v;
    return true;
}

// n bits read backwards, the first one read being the least significant.
bool TakeBitsBackward(MPEG4RvlcBuffer* buf, int n, int* out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (buf->pos < 0) return false;
        v |= buf->bits[buf->pos--] << i;
    }
    *out = v;
    return true;
}

}  // namespace

// Reads one code with its sign bit, or the long escape form. Unlike the code reader it does not
// restore pos on failure, so pos shows roughly how far the pass got, and ForwardPass records it as
// the error position.
int mpeg4_rvlc_read_event_forward(const MPEG4RvlcTable* table, bool intra, MPEG4RvlcBuffer* buf,
                                  MPEG4RvlcEventRecord* ev) {
    int start = buf->pos;
    int code = mpeg4_rvlc_read_code_forward(table, buf);
    if (code < 0) return code;
    if (code > kRvlcEscapeValue) return kMpeg4Fail;
    int sign;
    if (!TakeBits(buf, 1, &sign)) return kMpeg4Cut;
    ev->position = static_cast<std::int16_t>(start);
    // An escape holds the escape code, a 1, last, six bits of run, a marker, eleven bits of level,
    // a marker, the escape code again and the sign. The repeated code at the end lets the backward
    // reader recognise the form too.
    if (code == kRvlcEscapeValue) {
        if (sign != 1) return kMpeg4Fail;
        int last, run, marker, level;
        if (!TakeBits(buf, 1, &last) || !TakeBits(buf, 6, &run)) return kMpeg4Cut;
        if (!TakeBits(buf, 1, &marker)) return kMpeg4Cut;
        if (!marker) return kMpeg4RvlcNoMarker;
        if (!TakeBits(buf, 11, &level)) return kMpeg4Cut;
        if (!TakeBits(buf, 1, &marker)) return kMpeg4Cut;
        if (!marker) return kMpeg4RvlcNoMarker;
        int second = mpeg4_rvlc_read_code_forward(table, buf);
        if (second < 0) return second;
        if (second != kRvlcEscapeValue) return kMpeg4Fail;
        int s2;
        if (!TakeBits(buf, 1, &s2)) return kMpeg4Cut;
        // The single bits and fields add up to 1 + 1 + 6 + 1 + 11 + 1 + 1 = 22; the two escape
        // codes make up the other 8.
        SetEvent(ev, last, run, level, s2 != 0, 30);
    } else {
        const MPEG4RvlcEvent& e = EventOf(intra, code);
        SetEvent(ev, e.last, e.run, e.level, sign != 0, buf->pos - start);
    }
    if (ev->run > 64) return kMpeg4RvlcLongRun;
    return 0;
}

// Starts with the sign bit at pos and takes the fields in the opposite order to the forward
// reader. The resulting record has the same meaning, including a position that names the event's
// lowest bit.
int mpeg4_rvlc_read_event_backward(const MPEG4RvlcTable* table, bool intra, MPEG4RvlcBuffer* buf,
                                   MPEG4RvlcEventRecord* ev) {
    int end = buf->pos;
    int sign;
    if (!TakeBitsBackward(buf, 1, &sign)) return kMpeg4Cut;
    int code = mpeg4_rvlc_read_code_backward(table, buf);
    if (code < 0) return code;
    if (code > kRvlcEscapeValue) return kMpeg4Fail;
    if (code == kRvlcEscapeValue) {
        int marker, level, run, last, one;
        if (!TakeBitsBackward(buf, 1, &marker)) return kMpeg4Cut;
        if (!marker) return kMpeg4RvlcNoMarker;
        if (!TakeBitsBackward(buf, 11, &level)) return kMpeg4Cut;
        if (!TakeBitsBackward(buf, 1, &marker)) return kMpeg4Cut;
        if (!marker) return kMpeg4RvlcNoMarker;
        if (!TakeBitsBackward(buf, 6, &run) || !TakeBitsBackward(buf, 1, &last)) return kMpeg4Cut;
        if (!TakeBitsBackward(buf, 1, &one)) return kMpeg4Cut;
        if (one != 1) return kMpeg4Fail;
        int first = mpeg4_rvlc_read_code_backward(table, buf);
        if (first < 0) return first;
        if (first != kRvlcEscapeValue) return kMpeg4Fail;
        SetEvent(ev, last, run, level, sign != 0, 30);
    } else {
        const MPEG4RvlcEvent& e = EventOf(intra, code);
        SetEvent(ev, e.last, e.run, e.level, sign != 0, end - buf->pos);
    }
    // pos now lies one bit before the event. If the sign was at bit 20 and pos ends at 12, the
    // event covers bits 13 to 20, so its position is 13 and its length 8.
    ev->position = static_cast<std::int16_t>(buf->pos + 1);
    if (ev->run > 64) return kMpeg4RvlcLongRun;
    return 0;
}

namespace {

// What the helpers share while one packet is decoded. The pointers are borrowed from the decoder
// context, and the packet covers macroblocks first to first + n - 1.
struct Partition {
    MPEG4DecoderContext* dc;
    MPEG4RvlcBuffer* buf;
    MPEG4RvlcStatus* st;
    MPEG4VopHeader* vop;
    std::int32_t first;
    std::int32_t n;
};

inline bool BlockCoded(const MPEG4MbInfo* mb, int b) { return mpeg4_block_coded(mb->cbp, b) != 0; }
// True for an intra macroblock whose DC values are not among the texture events. Its blocks then
// have 63 coefficients to fill instead of 64, starting at scan position 1.
inline bool SeparateDc(const MPEG4MbInfo* mb) { return IsIntra(mb) && (mb->nb_flags & kNbIntraDcVlc); }
inline bool HasTexture(const MPEG4MbInfo* mb) { return mb->status != kMbNotCoded && mb->cbp != 0; }

const MPEG4RvlcTable* TableFor(MPEG4DecoderContext* dc, const MPEG4MbInfo* mb) {
    return IsIntra(mb) ? dc->rvlc_intra_table : dc->rvlc_inter_table;
}

// Appends the events of one block until one has its last flag set. A block that is not coded has
// no bits and succeeds at once.
int ForwardBlock(Partition& p, std::int32_t mbn, int block) {
    MPEG4MbInfo* mb = p.vop->mb_info[mbn];
    if (!BlockCoded(mb, block)) return 0;
    bool intra = IsIntra(mb);
    int limit = SeparateDc(mb) ? 63 : 64;
    int count = 0;
    for (;;) {
        if (p.buf->pos > p.buf->end) return kMpeg4Cut;
        MPEG4RvlcEventRecord ev;
        int r = mpeg4_rvlc_read_event_forward(TableFor(p.dc, mb), intra, p.buf, &ev);
        if (r < 0) return r;
        // An event takes its run of zeros plus one coefficient, so run 2 uses three places. Going
        // over the limit shows that the bits are damaged even though each code was valid.
        count += ev.run + 1;
        if (count > limit) return kMpeg4TooManyEvents;
        if (p.buf->fwd_count >= kRvlcMaxEvents) {
            p.buf->overflow = 1;
            return kMpeg4TooManyEvents;
        }
        ev.mb = static_cast<std::int16_t>(mbn);
        ev.block = static_cast<std::int16_t>(block);
        p.buf->fwd_events[p.buf->fwd_count++] = ev;
        if (ev.last) return 0;
    }
}

// Blocks of one macroblock backwards, from block 5 to block 0.
int BackwardMb(Partition& p, std::int32_t mbn, bool first_coded) {
    MPEG4MbInfo* mb = p.vop->mb_info[mbn];
    bool intra = IsIntra(mb);
    int last_coded = -1;
    for (int b = 0; b < 6; ++b)
        if (BlockCoded(mb, b)) last_coded = b;
    int lowest = -1;
    for (int b = 0; b < 6; ++b)
        if (BlockCoded(mb, b)) {
            lowest = b;
            break;
        }
    for (int block = 5; block >= 0; --block) {
        if (!BlockCoded(mb, block)) continue;
        if (p.buf->pos < 0) return kMpeg4Cut;
        int limit = SeparateDc(mb) ? 63 : 64;
        int count = 0;
        bool first_event = true;
        for (;;) {
            if (p.buf->pos < 0) {
                // Only the partition's very first block may end at bit 0.
                if (first_coded && block == lowest) break;
                return kMpeg4Cut;
            }
            int before = p.buf->pos;
            MPEG4RvlcEventRecord ev;
            int r = mpeg4_rvlc_read_event_backward(TableFor(p.dc, mb), intra, p.buf, &ev);
            if (r < 0) return r;
            // This event closes the block before the current one. pos is put back so that the
            // event is read again for its own block, possibly in the next call for a lower
            // macroblock.
            if (!first_event && ev.last) {
                p.buf->pos = static_cast<std::int16_t>(before);
                break;
            }
            first_event = false;
            count += ev.run + 1;
            if (count > limit) return kMpeg4TooManyEvents;
            if (p.buf->bwd_index < 0) {
                p.buf->overflow = 1;
                return kMpeg4TooManyEvents;
            }
            ev.mb = static_cast<std::int16_t>(mbn);
            ev.block = static_cast<std::int16_t>(block);
            p.buf->bwd_events[p.buf->bwd_index--] = ev;
        }
    }
    (void)last_coded;
    return 0;
}

// Places a block's events (stream order) into its coefficients.
void PlaceEvents(const MPEG4RvlcEventRecord* events, int count, std::int32_t mbn, int block,
                 std::int16_t* coeff, int start, const std::uint8_t* scan) {
    // With start 0, runs 2 and 0 land on scan positions 2 and 3; with start 1 they land on 3 and
    // 4, leaving position 0 to the DC value.
    int pos = start - 1;
    for (int i = 0; i < count; ++i) {
        const MPEG4RvlcEventRecord& e = events[i];
        if (e.mb != mbn || e.block != block) continue;
        pos += e.run + 1;
        if (pos >= 64) return;
        coeff[scan[pos]] = e.level;
    }
}

struct EventRange {
    const MPEG4RvlcEventRecord* events;
    int count;
};

// Rebuilds all six blocks, coded or not, since each still needs its DC prediction. With dc_only
// the events are ignored and only the DC part remains.
void RebuildIntra(Partition& p, std::int32_t mbn, EventRange r, bool dc_only) {
    MPEG4DecoderContext* dc = p.dc;
    MPEG4Picture* pic = dc->picture;
    MPEG4MbInfo* mb = p.vop->mb_info[mbn];
    mpeg4_set_position(pic, mbn);
    pic->quant = static_cast<std::int8_t>(mb->quant);
    std::int16_t* coeff = mb->coeff;
    for (int b = 0; b < 6; ++b, coeff += 64) {
        // A separately coded DC value already waits in coeff[0]. It must be saved before the block
        // is cleared, or it would be lost.
        std::int16_t dcd = SeparateDc(mb) ? coeff[0] : 0;
        dc->k->k_clear_block(coeff);
        coeff[0] = dcd;
        int predictor;
        int flags = mpeg4_predict_dc(dc, mb, b, &predictor);
        bool coded = BlockCoded(mb, b) && !dc_only;
        if (coded)
            PlaceEvents(r.events, r.count, mbn, b, coeff, SeparateDc(mb) ? 1 : 0,
                        mpeg4_intra_scan(mb, flags));
        mpeg4_finish_intra_block(dc, b, mb, coeff, coded, flags, predictor);
    }
}

// Coefficients are packed here: the pointer advances only past coded blocks, whereas intra blocks
// have fixed places 64 apart. If blocks 0 and 3 are coded, block 3 lies at offset 64.
void RebuildInter(Partition& p, std::int32_t mbn, EventRange r, bool clear_only) {
    MPEG4DecoderContext* dc = p.dc;
    MPEG4Picture* pic = dc->picture;
    MPEG4MbInfo* mb = p.vop->mb_info[mbn];
    mpeg4_set_position(pic, mbn);
    pic->quant = static_cast<std::int8_t>(mb->quant);
    std::int16_t* coeff = mb->coeff;
    for (int b = 0; b < 6; ++b) {
        if (!BlockCoded(mb, b)) continue;
        dc->k->k_clear_block(coeff);
        if (!clear_only) {
            PlaceEvents(r.events, r.count, mbn, b, coeff, 0, pic->scan);
            mpeg4_dequant_inter_block(dc, mb, coeff);
            dc->k->k_idct(coeff);
        }
        coeff += 64;
    }
    // Done after the loop, which still needs the coded flags to find the blocks to clear. From
    // then on the macroblock counts as having no texture.
    if (clear_only) mb->cbp = 0;
}

// The stuffing check after an error-free forward pass.
bool EndIsClean(const MPEG4RvlcBuffer* buf) {
    int k = buf->end - buf->pos;
    if (k == 0) return true;
    if (k < 1 || k > 8) return false;
    if (buf->bits[buf->pos] != 0) return false;
    for (int i = 1; i < k; ++i)
        if (buf->bits[buf->pos + i] != 1) return false;
    return true;
}

// Must follow the filling of the buffer, as it copies end. The event indexes start just outside
// the arrays, meaning that no event is held.
void ResetStatus(Partition& p) {
    MPEG4RvlcStatus* st = p.st;
    *st = MPEG4RvlcStatus{};
    st->first_mb = static_cast<std::int16_t>(p.first);
    st->mb_count = static_cast<std::int16_t>(p.n);
    st->data_length = p.buf->end;
    st->last_fwd_event = -1;
    st->first_bwd_event = kRvlcMaxEvents;
}

// Forward pass over the packet; false on an error (recorded in the status).
bool ForwardPass(Partition& p) {
    MPEG4RvlcStatus* st = p.st;
    std::int32_t last_good = p.first - 1;
    for (std::int32_t m = p.first; m < p.first + p.n; ++m) {
        MPEG4MbInfo* mb = p.vop->mb_info[m];
        if (mb->status == kMbNotCoded) continue;
        int start_events = p.buf->fwd_count;
        for (int b = 0; b < 6; ++b) {
            int r = ForwardBlock(p, m, b);
            if (r < 0) {
                st->fwd_error = static_cast<std::int16_t>(r);
                st->fwd_error_pos = p.buf->pos;
                st->fwd_error_mb = static_cast<std::int16_t>(m);
                st->fwd_bound = static_cast<std::int16_t>(last_good);
                // Drops the events of the macroblock that failed, so the list holds whole
                // macroblocks only. If 10 decodes, 11 has no texture and 12 fails, the bound is 10
                // and the list ends with 10's events.
                p.buf->fwd_count = static_cast<std::int16_t>(start_events);
                return false;
            }
        }
        if (mb->cbp != 0) last_good = m;
    }
    st->fwd_bound = static_cast<std::int16_t>(p.first + p.n - 1);
    st->last_fwd_event = static_cast<std::int16_t>(p.buf->fwd_count - 1);
    return true;
}

// Runs from the last bit before the stuffing towards bit 0, over the textured macroblocks in
// descending order. It overwrites pos, so the forward error position must be recorded beforehand.
void BackwardPass(Partition& p) {
    MPEG4RvlcStatus* st = p.st;
    p.buf->pos = static_cast<std::int16_t>(p.buf->end - 1);
    p.buf->bwd_index = kRvlcMaxEvents - 1;
    std::int32_t last_good = p.first + p.n;
    std::int32_t first_textured = -1;
    for (std::int32_t m = p.first; m < p.first + p.n; ++m)
        if (HasTexture(p.vop->mb_info[m])) {
            first_textured = m;
            break;
        }
    for (std::int32_t m = p.first + p.n - 1; m >= p.first; --m) {
        MPEG4MbInfo* mb = p.vop->mb_info[m];
        if (!HasTexture(mb)) continue;
        int r = BackwardMb(p, m, m == first_textured);
        if (r < 0) {
            st->bwd_error = static_cast<std::int16_t>(r);
            st->bwd_error_pos = p.buf->pos < 0 ? 0 : p.buf->pos;
            st->bwd_error_mb = static_cast<std::int16_t>(m);
            st->bwd_bound = static_cast<std::int16_t>(last_good);
            // Events already read from the failed macroblock stay in the list. They do no harm
            // because bwd_bound lies above that macroblock and Resolve never lowers it.
            st->first_bwd_event = static_cast<std::int16_t>(p.buf->bwd_index + 1);
            return;
        }
        last_good = m;
    }
    st->bwd_bound = static_cast<std::int16_t>(last_good);
    st->first_bwd_event = static_cast<std::int16_t>(p.buf->bwd_index + 1);
    // All macroblocks are done but bits remain at the front, so the pass was out of step
    // somewhere. It is recorded as an error at the first macroblock.
    if (p.buf->pos != -1) {
        st->bwd_error = -2;
        st->bwd_error_pos = p.buf->pos < 0 ? 0 : p.buf->pos;
        st->bwd_error_mb = static_cast<std::int16_t>(p.first);
    }
}

// The last macroblock whose forward events all lie at or before position.
std::int32_t LastMbBefore(const Partition& p, int position, std::int32_t old_bound) {
    std::int32_t bound = p.first - 1;
    for (int i = 0; i < p.buf->fwd_count; ++i) {
        const MPEG4RvlcEventRecord& e = p.buf->fwd_events[i];
        if (e.position + e.length > position) {
            bound = e.mb - 1;
            break;
        }
        bound = e.mb;
    }
    return bound < old_bound ? bound : old_bound;
}

// The first macroblock whose backward events all lie at or after position.
std::int32_t FirstMbAfter(const Partition& p, int position, std::int32_t old_bound) {
    std::int32_t bound = p.first + p.n;
    for (int i = kRvlcMaxEvents - 1; i > p.buf->bwd_index; --i) {
        const MPEG4RvlcEventRecord& e = p.buf->bwd_events[i];
        if (e.position < position) {
            bound = e.mb + 1;
            break;
        }
        bound = e.mb;
    }
    return bound > old_bound ? bound : old_bound;
}

}  // namespace

namespace {

// Decides which macroblocks to take from the forward events (up to fwd_bound) and which from the
// backward ones (from bwd_bound on). The cases depend on whether the passes overlap in bits and in
// macroblocks. The bounds first - 1 and first + n stand for an empty share, and the two shares
// never overlap.
void Resolve(Partition& p) {
    MPEG4RvlcStatus* st = p.st;
    int f = st->fwd_error ? st->fwd_error_pos : p.buf->end;
    int b = st->bwd_error ? st->bwd_error_pos : 0;
    int l = p.buf->end;
    std::int32_t first = p.first, last = p.first + p.n - 1;
    std::int32_t fb = st->fwd_bound, bb = st->bwd_bound;
    std::int32_t nf, nb;
    if (f < b) {
        if (fb < bb) {
            st->strategy = 1;
            // Neither pass reached the other, so each gives up the stretch before its error. A
            // forward error at bit 300 keeps events ending by bit 210; one at bit 90 or below
            // keeps nothing.
            nf = f < kThreshold + 1 ? first - 1 : LastMbBefore(p, f - kThreshold, fb);
            nb = l - b < kThreshold + 1 ? first + p.n : FirstMbAfter(p, b + kThreshold, bb);
        } else {
            st->strategy = 2;
            nf = bb > first ? std::min<std::int32_t>(st->bwd_error_mb - 1, bb - 1) : first - 1;
            nb = fb < last ? std::max<std::int32_t>(st->fwd_error_mb + 1, fb + 1) : first + p.n;
        }
    } else if (fb < bb) {
        st->strategy = 3;
        nf = (bb > first && b > 0) ? std::min<std::int32_t>(fb, st->bwd_error_mb - 1) : first - 1;
        nb = (fb < last && f < l) ? std::max<std::int32_t>(bb, st->fwd_error_mb + 1) : first + p.n;
    } else {
        st->strategy = 4;
        // Where both passes claim the same macroblocks, neither is used. With macroblocks 0 to 9,
        // a forward error in 7 (bound 6) and a backward error in 3 (bound 4) give nf = 2 and nb =
        // 8, so 3 to 7 are left out.
        nf = (bb > first && b > 0) ? std::min<std::int32_t>(st->bwd_error_mb - 1, bb - 1) : first - 1;
        nb = (fb < last && f < l) ? std::max<std::int32_t>(st->fwd_error_mb + 1, fb + 1) : first + p.n;
    }
    st->fwd_bound = static_cast<std::int16_t>(nf);
    st->bwd_bound = static_cast<std::int16_t>(nb);
}

EventRange ForwardEvents(const Partition& p) { return {p.buf->fwd_events, p.buf->fwd_count}; }
// bwd_index is the next free slot, so the events start one above it and run to the end of the
// array.
EventRange BackwardEvents(const Partition& p) {
    int first = p.buf->bwd_index + 1;
    return {p.buf->bwd_events + first, kRvlcMaxEvents - first};
}

// Intra prediction draws on the left and upper macroblocks, so a lost one spoils this one as well.
// Neighbours flagged as unavailable are not used and do not count. Callers go in ascending order,
// so both statuses are already settled.
bool NeighboursSound(Partition& p, std::int32_t mbn) {
    const MPEG4Picture* pic = p.dc->picture;
    MPEG4MbInfo* mb = p.vop->mb_info[mbn];
    int w = pic->mb_width;
    if (!(mb->nb_flags & kNbLeftUnavailable) && mbn >= 1 && p.vop->mb_info[mbn - 1]->status >= kMbLost)
        return false;
    if (!(mb->nb_flags & kNbAboveUnavailable) && mbn >= w && p.vop->mb_info[mbn - w]->status >= kMbLost)
        return false;
    return true;
}

// False means that nothing may be decoded. When the buffers or tables are absent it returns before
// p is filled in or a bit is read; on overflow the partition has been consumed.
bool Setup(MPEG4DecoderContext* dc, Partition& p, std::int32_t first, std::int32_t n) {
    if (!dc->rvlc_bufs || !dc->rvlc_intra_table || !dc->rvlc_inter_table) return false;
    p.dc = dc;
    p.buf = dc->rvlc_bufs->buffer;
    p.st = dc->rvlc_bufs->status;
    p.vop = dc->vop;
    p.first = first;
    p.n = n;
    mpeg4_rvlc_reset_buffer(p.buf);
    mpeg4_rvlc_fill_buffer(dc, p.buf);
    ResetStatus(p);
    return !p.buf->overflow;
}

}  // namespace

int mpeg4_rvlc_decode_i_texture(MPEG4DecoderContext* dc, std::int32_t first, std::int32_t n) {
    Partition p;
    MPEG4VopHeader* vop = dc->vop;
    // There is no backward pass here: a single error or an unclean end costs the whole packet. The
    // order matters, as each test relies on the state left by the one before.
    if (!Setup(dc, p, first, n) || !ForwardPass(p) || !EndIsClean(p.buf)) {
        mpeg4_mark_mbs_lost(vop, first, first + n - 1, kMbLost);
        return kMpeg4Fail;
    }
    EventRange r = ForwardEvents(p);
    for (std::int32_t m = first; m < first + n; ++m) {
        RebuildIntra(p, m, r, false);
        vop->mb_info[m]->status = kMbDecoded;
    }
    return 0;
}

// Returns 0 even when data is lost; the damage is reported through the status of each macroblock.
// After a clean forward pass the statuses stay as they were.
int mpeg4_rvlc_decode_p_texture(MPEG4DecoderContext* dc, std::int32_t first, std::int32_t n) {
    Partition p;
    MPEG4VopHeader* vop = dc->vop;
    if (!Setup(dc, p, first, n)) {
        mpeg4_mark_mbs_lost(vop, first, first + n - 1, kMbLost);
        return 0;
    }
    bool clean = ForwardPass(p) && EndIsClean(p.buf);
    if (clean) {
        EventRange r = ForwardEvents(p);
        for (std::int32_t m = first; m < first + n; ++m) {
            MPEG4MbInfo* mb = vop->mb_info[m];
            if (mb->status == kMbNotCoded) continue;
            if (IsIntra(mb))
                RebuildIntra(p, m, r, false);
            else
                RebuildInter(p, m, r, false);
        }
        return 0;
    }
    // The forward pass met no bad code but its end was unclean. An error is entered at the last
    // macroblock so that Resolve uses the position reached instead of the full length.
    if (!p.st->fwd_error) {
        p.st->fwd_error = -2;
        p.st->fwd_error_pos = p.buf->pos;
        p.st->fwd_error_mb = static_cast<std::int16_t>(first + n - 1);
    }
    BackwardPass(p);
    // Set when either pass filled its event list. The lists are then incomplete, so the whole
    // packet is given up.
    if (p.buf->overflow) {
        mpeg4_mark_mbs_lost(vop, first, first + n - 1, kMbLost);
        return 0;
    }
    Resolve(p);
    EventRange fwd = ForwardEvents(p), bwd = BackwardEvents(p);
    std::int32_t fb = p.st->fwd_bound, bb = p.st->bwd_bound;
    for (std::int32_t m = first; m < first + n; ++m) {
        MPEG4MbInfo* mb = vop->mb_info[m];
        if (mb->status == kMbNotCoded) continue;
        bool intra = IsIntra(mb);
        if (m <= fb) {
            if (intra)
                RebuildIntra(p, m, fwd, false);
            else
                RebuildInter(p, m, fwd, false);
            mb->status = kMbRebuilt;
        } else if (m >= bb) {
            if (intra) {
                // Checked before this macroblock's own status is set. With separate DC values the
                // forward share must also be non-empty. An unsound macroblock is still rebuilt but
                // marked lost.
                bool sound = (!SeparateDc(mb) || fb >= first) && NeighboursSound(p, m);
                RebuildIntra(p, m, bwd, false);
                mb->status = sound ? kMbRebuilt : kMbLost;
            } else {
                RebuildInter(p, m, bwd, false);
                mb->status = kMbRebuilt;
            }
        } else if (!intra) {
            // Between the two shares an inter macroblock loses only its texture: its coded blocks
            // are cleared and cbp becomes 0.
            RebuildInter(p, m, fwd, true);
            mb->status = kMbTextureLost;
        } else if (SeparateDc(mb) && fb >= first && NeighboursSound(p, m)) {
            // The separately coded DC values are still usable, so the blocks are rebuilt from them
            // alone; the events passed in are not read.
            RebuildIntra(p, m, fwd, true);
            mb->status = kMbTextureLost;
        } else {
            mb->status = kMbLost;
        }
    }
    return 0;
}
