#include "wmv/wmv_bitreader.h"

#include <cstring>

void wmv_bitreader_init(WmvBitReader* r, WmvInput* owner) {
    *r = WmvBitReader{};
    r->owner = owner;
}

void wmv_bitreader_set_buffer(WmvBitReader* r, std::uint8_t* data, std::int32_t length, std::uint32_t more) {
    r->data = data;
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
    if (kept) std::memcpy(piece, saved, kept);
    wmv_bitreader_next_buffer(r, piece, static_cast<std::int32_t>(length), more);
    return true;
}

std::uint32_t wmv_bitreader_read_slow(WmvBitReader* r, std::uint32_t n) {
    const std::uint64_t high = r->cache & wmv_mask(r->cache_bits);
    const std::uint32_t need = n - r->cache_bits;
    if (r->bytes_left < 7 && r->more_data == 1) {
        if (!wmv_bitreader_refill(r)) return 0;
    }
    const std::uint8_t* d = r->data;
    if (r->bytes_left >= 4) {
        r->cache = static_cast<std::uint32_t>(d[0]) << 24 | static_cast<std::uint32_t>(d[1]) << 16 |
                   static_cast<std::uint32_t>(d[2]) << 8 | d[3];
        r->data += 4;
        r->bytes_left -= 4;
        r->cache_bits = 32 - need;
        return static_cast<std::uint32_t>((high << need) | (r->cache >> r->cache_bits));
    }
    if (static_cast<std::uint32_t>(8 * r->bytes_left) < need) {
        if (r->status == kWmvReaderOk) r->status = kWmvReaderEnd;
        return 0;
    }
    std::uint32_t cache = 0;
    const std::int32_t count = r->bytes_left;
    for (std::int32_t i = 0; i < count; ++i) cache = cache << 8 | d[i];
    r->cache = cache;
    r->data += count;
    r->bytes_left = 0;
    r->cache_bits = static_cast<std::uint32_t>(8 * count) - need;
    return static_cast<std::uint32_t>((high << need) | ((cache >> r->cache_bits) & wmv_mask(need)));
}

std::uint64_t wmv_bitreader_bits_left(const WmvBitReader* r) {
    return r->cache_bits + 8 * static_cast<std::uint64_t>(r->bytes_left > 0 ? r->bytes_left : 0);
}

std::uint32_t wmv_bitreader_peek(const WmvBitReader* r, std::uint32_t n) {
    if (r->status != kWmvReaderOk || n == 0 || n > 32 || wmv_bitreader_bits_left(r) < n) return 0;
    std::uint64_t v = r->cache & wmv_mask(r->cache_bits);
    std::uint32_t have = r->cache_bits;
    for (std::int32_t i = 0; have < n && i < r->bytes_left; ++i) {
        v = v << 8 | r->data[i];
        have += 8;
    }
    return static_cast<std::uint32_t>((v >> (have - n)) & wmv_mask(n));
}

std::uint32_t wmv_bitreader_peek_to_byte_boundary(const WmvBitReader* r, std::uint32_t* n) {
    std::uint32_t k = r->cache_bits % 8;
    if (k == 0) k = 8;
    if (n) *n = k;
    return wmv_bitreader_peek(r, k);
}

std::uint32_t wmv_bitreader_peek_after_stuffing(const WmvBitReader* r, std::uint32_t n) {
    std::uint32_t k = r->cache_bits % 8;
    if (k == 0) k = 8;
    return wmv_bitreader_peek(r, k + n) & wmv_mask(n);
}
