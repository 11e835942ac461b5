// MSB-first bit reader over the input's pieces. Whole bytes of the piece
// are loaded into a 64-bit cache; when fewer than seven bytes of the piece
// are left and more pieces are announced it fetches the next one first,
// carrying the unread bytes in front of it. Past the end of the frame every
// read gives 0 and the status says why, so that the picture layers decide
// where to give up.
#pragma once

#include <cstdint>
#include <cstring>

#include "wmv/wmv_decoder.h"

// status values
inline constexpr std::uint32_t kWmvReaderOk = 0;
inline constexpr std::uint32_t kWmvReaderEnd = 1;      // asked past the frame's last bit
inline constexpr std::uint32_t kWmvReaderFailed = 3;   // a delivery failed, or an unassigned code

struct WmvBitReader {
    std::uint8_t* data = nullptr;   // next byte not yet in the cache
    std::int32_t bytes_left = 0;    // bytes of the piece not yet in the cache
    std::uint64_t cache = 0;        // unread bits are the low cache_bits bits
    std::uint32_t cache_bits = 0;   // 0..64, whole bytes of the piece and what is left of them
    std::uint32_t status = kWmvReaderOk;
    std::uint32_t more_data = 0;
    WmvInput* owner = nullptr;
};

// 2^n - 1 for n = 0..32, without a shift by the word's width.
constexpr std::uint32_t wmv_mask(std::uint32_t n) {
    return static_cast<std::uint32_t>((std::uint64_t{1} << n) - 1);
}
// The same for n = 0..64.
constexpr std::uint64_t wmv_mask64(std::uint32_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

void wmv_bitreader_init(WmvBitReader* r, WmvInput* owner);
// Starts a frame (or the private data) on its first piece with an empty cache.
void wmv_bitreader_set_buffer(WmvBitReader* r, std::uint8_t* data, std::int32_t length, std::uint32_t more);
// Continues on the next piece keeping the cache.
void wmv_bitreader_next_buffer(WmvBitReader* r, std::uint8_t* data, std::int32_t length, std::uint32_t more);
// Fetches the next piece keeping the piece's unread bytes; false (status 3)
// when an announced piece does not come.
bool wmv_bitreader_refill(WmvBitReader* r);
// Loads whole bytes into the cache until it holds at least `need` bits (at
// most 57) or the frame ends; when fewer than seven bytes of the piece are
// left and more are announced it fetches the next piece first. False
// (status 3) when an announced piece does not come.
bool wmv_bitreader_fill(WmvBitReader* r, std::uint32_t need);
std::uint32_t wmv_bitreader_read_slow(WmvBitReader* r, std::uint32_t n);

// Tops the cache up from the current piece while at least eight of its
// bytes are left (the piece then needs no fetch); false, changing nothing,
// when fewer are.
inline bool wmv_bitreader_top_up(WmvBitReader* r) {
    if (r->bytes_left < 8) return false;
    std::uint64_t v = 0;
    std::memcpy(&v, r->data, 8);
    v = __builtin_bswap64(v);  // the bytes in reading order
    const std::uint32_t take = (64 - r->cache_bits) / 8 * 8;  // bits, whole bytes
    // Two shifts, so that taking all 64 bits shifts the old cache out.
    r->cache = ((r->cache << (take - 1)) << 1) | (v >> (64 - take));
    r->data += take / 8;
    r->bytes_left -= static_cast<std::int32_t>(take / 8);
    r->cache_bits += take;
    return true;
}

// The next n bits (1 <= n <= 32).
inline std::uint32_t wmv_read_bits(WmvBitReader* r, std::uint32_t n) {
    if (r->cache_bits >= n) {
        r->cache_bits -= n;
        return static_cast<std::uint32_t>(r->cache >> r->cache_bits) & wmv_mask(n);
    }
    return wmv_bitreader_read_slow(r, n);
}

// The next n bits (1..32) without consuming them; 0 when the status is set
// or fewer bits remain in the current piece. Never fetches.
std::uint32_t wmv_bitreader_peek(const WmvBitReader* r, std::uint32_t n);
// Peeks the bits up to the next byte boundary (8 when aligned); *n gets
// their count.
std::uint32_t wmv_bitreader_peek_to_byte_boundary(const WmvBitReader* r, std::uint32_t* n);
// The n bits after the 1 to 8 stuffing bits up to the next byte boundary.
std::uint32_t wmv_bitreader_peek_after_stuffing(const WmvBitReader* r, std::uint32_t n);
// Bits still readable in the frame's current piece and cache.
std::uint64_t wmv_bitreader_bits_left(const WmvBitReader* r);
