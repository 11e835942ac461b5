/*
 * Keeps unread bits at the low end of a 64-bit cache and refills it from the current piece, with
 * reads serving bits from the top of what is unread. A slow read calls the fill, which loads bytes
 * and, when the piece runs low, asks the owner for the next one. The status is shared by all of
 * them: a failure outlasts later pieces and ends only when a new buffer is set or the reader is
 * initialised again.
 */
#include "wmv/wmv_bitreader.h"

#include <algorithm>
#include <cstring>

void wmv_bitreader_init(WmvBitReader* r, WmvInput* owner) {
    *r = WmvBitReader{};
    r->owner = owner;
}

void wmv_bitreader_set_buffer(WmvBitReader* r, std::uint8_t* data, std::int32_t length, std::uint32_t more) {
    r->data = data;
    // A null piece counts as empty whatever length says, so the loaders never dereference it.
    r->bytes_left = data ? length : 0;
    r->cache = 0;
    r->cache_bits = 0;
    r->status = kWmvReaderOk;
    r->more_data = more ? 1 : 0;
}

void wmv_bitreader_next_buffer(WmvBitReader* r, std::uint8_t* data, std::int32_t length, std::uint32_t more) {
    r->data = data;
    r->bytes_left = length;
    r->more_data = more ? 1 : 0;
    // A failed delivery stays reported: the bits it lost are gone even when
    // a later piece arrives.
    if (r->status != kWmvReaderFailed) r->status = kWmvReaderOk;
}

bool wmv_bitreader_refill(WmvBitReader* r) {
    const std::uint32_t kept = static_cast<std::uint32_t>(r->bytes_left);
    std::uint8_t saved[kWmvMaxKeptBytes] = {};
    if (kept > kWmvMaxKeptBytes) return true;  // callers refill only below 7 bytes
    // The unread bytes are copied out before the owner is called, so the old piece need not stay
    // valid during the call.
    if (kept) std::memcpy(saved, r->data, kept);
    std::uint8_t* piece = nullptr;
    std::uint32_t length = 0;
    std::uint32_t more = 0;
    if (!r->owner) {
        r->more_data = 0;
        return true;
    }
    r->owner->SupplyVideoData(kept, &piece, &length, &more);
    if (more && (!piece || length == 0)) {
        r->status = kWmvReaderFailed;
        return false;
    }
    if (!piece || length < kept || length > 0x7FFFFFFFu) {
        // Not a piece the input may hand out: the frame ends with the bytes
        // still held.
        r->more_data = 0;
        return true;
    }
    // The supplied length includes the kept bytes, which go in front: with 3 kept and a length of
    // 100, 97 bytes are new.
    if (kept) std::memcpy(piece, saved, kept);
    wmv_bitreader_next_buffer(r, piece, static_cast<std::int32_t>(length), more);
    return true;
}

namespace {

// Whole bytes of the piece into the cache, as many as it has room for.
void LoadBytes(WmvBitReader* r) {
    const std::uint32_t room = (64 - r->cache_bits) / 8;
    if (room == 0 || r->bytes_left <= 0) return;
    const std::uint8_t* d = r->data;
    if (r->bytes_left >= 8) {
        std::uint64_t v = 0;
        std::memcpy(&v, d, 8);
        v = __builtin_bswap64(v);  // the bytes in reading order
        // With 20 bits cached, room is 5: the cache moves up 40 bits and takes the top 40 of v.
        // Room 8 needs its own case because shifting a 64-bit value by 64 is undefined.
        r->cache = room == 8 ? v : (r->cache << (8 * room)) | (v >> (64 - 8 * room));
        r->data += room;
        r->bytes_left -= static_cast<std::int32_t>(room);
        r->cache_bits += 8 * room;
        return;
    }
    const std::uint32_t count = std::min<std::uint32_t>(room, static_cast<std::uint32_t>(r->bytes_left));
    for (std::uint32_t i = 0; i < count; ++i) r->cache = r->cache << 8 | d[i];
    r->data += count;
    r->bytes_left -= static_cast<std::int32_t>(count);
    r->cache_bits += 8 * count;
}

}  // namespace

bool wmv_bitreader_fill(WmvBitReader* r, std::uint32_t need) {
    while (r->cache_bits < need) {
        if (r->bytes_left < 7 && r->more_data == 1) {
            const std::int32_t before = r->bytes_left;
            if (!wmv_bitreader_refill(r)) return false;
            // The count includes the carried bytes, so only growth proves that new data came;
            // without this test, empty pieces could loop forever.
            const bool fresh = r->bytes_left > before;
            LoadBytes(r);
            if (!fresh) break;  // a piece without new bytes: try again at the next read
            continue;
        }
        const std::uint32_t had = r->cache_bits;
        LoadBytes(r);
        if (r->cache_bits == had) break;  // the frame ends here
    }
    return true;
}

std::uint32_t wmv_bitreader_read_slow(WmvBitReader* r, std::uint32_t n) {
    if (!wmv_bitreader_fill(r, n)) return 0;
    if (r->cache_bits < n) {
        // The frame ends first: the position is kept.
        if (r->status == kWmvReaderOk) r->status = kWmvReaderEnd;
        return 0;
    }
    r->cache_bits -= n;
    // Consumed bits stay above cache_bits, and the mask removes them.
    return static_cast<std::uint32_t>(r->cache >> r->cache_bits) & wmv_mask(n);
}

std::uint64_t wmv_bitreader_bits_left(const WmvBitReader* r) {
    return r->cache_bits + 8 * static_cast<std::uint64_t>(r->bytes_left > 0 ? r->bytes_left : 0);
}

std::uint32_t wmv_bitreader_peek(const WmvBitReader* r, std::uint32_t n) {
    if (r->status != kWmvReaderOk || n == 0 || n > 32 || wmv_bitreader_bits_left(r) < n) return 0;
    if (r->cache_bits >= n) return static_cast<std::uint32_t>(r->cache >> (r->cache_bits - n)) & wmv_mask(n);
    // Stale bits must go before bytes are appended. For n = 12 with 3 bits cached, two bytes make
    // 19 and the shift drops the last 7.
    std::uint64_t v = r->cache & wmv_mask64(r->cache_bits);
    std::uint32_t have = r->cache_bits;
    for (std::int32_t i = 0; have < n && i < r->bytes_left; ++i) {
        v = v << 8 | r->data[i];
        have += 8;
    }
    return static_cast<std::uint32_t>((v >> (have - n)) & wmv_mask(n));
}

std::uint32_t wmv_bitreader_peek_to_byte_boundary(const WmvBitReader* r, std::uint32_t* n) {
    // Loads add whole bytes, so the remainder is the distance to the boundary: 13 cached bits give
    // 5.
    std::uint32_t k = r->cache_bits % 8;
    if (k == 0) k = 8;
    if (n) *n = k;
    return wmv_bitreader_peek(r, k);
}

std::uint32_t wmv_bitreader_peek_after_stuffing(const WmvBitReader* r, std::uint32_t n) {
    std::uint32_t k = r->cache_bits % 8;
    if (k == 0) k = 8;
    // The peek covers at most 32 bits, so k + n beyond that yields 0; n up to 24 fits every
    // alignment.
    return wmv_bitreader_peek(r, k + n) & wmv_mask(n);
}
