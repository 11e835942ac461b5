/*
 * Bytes move one at a time from the current piece into a 64-bit cache, and wma_fill calls the
 * loader whenever the piece runs out. Reads and peeks fill first and extract afterwards, so
 * running out of input leaves the cached bits for a retry. The consumed count and packetFirstBit
 * share one scale, which keeps byte alignment measurable when a packet starts behind leftover
 * bits. Pieces are not copied, so the callback's memory must stay valid while it is being read or
 * may be restarted.
 */
#include "asf/wma/wma_bit_reader.h"

#include <algorithm>

#include "asf/wma/wma_decoder.h"

namespace {

// A shift by 64 would be undefined, hence the separate case for a full mask.
std::uint64_t Mask(std::uint32_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// Positions the reader after the header of the packet whose first piece was
// just loaded (or is re-read), behind whatever bits the cache still holds.
void EnterPacketData(WmaBitReader* r) {
    std::uint32_t skip = r->reservoir ? r->headerBits : 0;
    // With 5 bits cached, consumed at 0 and a 19-bit header, this is 5 - 19, which wraps. The wrap
    // is harmless because only differences are used: at the first data bit, consumed is 5 and the
    // difference is 19 again.
    r->packetFirstBit = r->consumed + r->cacheBits - skip;
    std::uint32_t whole = std::min(skip / 8, r->length);
    r->current = r->start + whole;
    r->bytesLeft = r->length - whole;
    std::uint32_t partial = skip % 8;
    if (partial != 0 && r->bytesLeft > 0) {
        // A 19-bit header covers two whole bytes and 3 bits of the third, so the low 5 bits of
        // that byte are data and join the cache.
        std::uint32_t keep = 8 - partial;
        r->cache = (r->cache << keep) | (*r->current & Mask(keep));
        r->cacheBits += keep;
        ++r->current;
        --r->bytesLeft;
    }
}

}  // namespace

void wma_reader_init(WmaBitReader* r, bool reservoir, std::uint32_t headerBits, WmaInputCallback callback,
                     void* context) {
    *r = WmaBitReader{};
    r->reservoir = reservoir;
    r->headerBits = headerBits;
    r->callback = callback;
    r->context = context;
}

void wma_reader_reset_cache(WmaBitReader* r) {
    // Dropped bits count as consumed, so the position still matches the input.
    r->consumed += r->cacheBits + static_cast<std::uint64_t>(r->bytesLeft) * 8;
    r->cache = 0;
    r->cacheBits = 0;
    if (r->current) r->current += r->bytesLeft;
    r->bytesLeft = 0;
}

HRESULT wma_reader_load(WmaBitReader* r) {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    // A reader without a callback behaves like one whose input is empty.
    HRESULT hr = r->callback ? r->callback(&data, &length, r->context) : S_OK;
    if (FAILED(hr)) return hr;
    if (data == nullptr || length == 0) {
        r->inputExhausted = true;
        return WMA_E_MORE_INPUT;
    }
    r->inputExhausted = false;
    r->start = data;
    r->length = length;
    r->current = data;
    r->bytesLeft = length;
    r->atPacketStart = hr == WMA_S_NEW_PACKET;
    if (!r->atPacketStart) return S_OK;
    if (!r->reservoir) {
        r->packetHeader = (r->packetHeader + 1) & 1023;
        EnterPacketData(r);
        return S_OK;
    }
    if (length < 4) {
        // The short piece is dropped, so the next fill asks for new input instead of reading its
        // bytes as data.
        r->bytesLeft = 0;
        r->current = data + length;
        return WMA_E_INVALID_DATA;
    }
    std::uint32_t header = static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
                           static_cast<std::uint32_t>(data[2]) << 8 | data[3];
    std::uint32_t sequence = header >> 28;
    // The sequence has four bits and wraps: 0 after 15 is in order, 5 after 3 is not. The new
    // number is stored even after a gap, so one gap is reported once.
    bool broken = !r->firstPacket && sequence != ((r->lastSequence + 1) & 15);
    r->lastSequence = sequence;
    r->firstPacket = false;
    r->packetHeader = header;
    r->headerTaken = true;
    if (broken) {
        // The bits before belong to a frame whose end is lost.
        r->consumed += r->cacheBits;
        r->cache = 0;
        r->cacheBits = 0;
        EnterPacketData(r);
        return WMA_E_SEQUENCE;
    }
    EnterPacketData(r);
    return S_OK;
}

HRESULT wma_reader_restart(WmaBitReader* r) {
    if (!r->atPacketStart) return WMA_E_INVALID_DATA;
    r->consumed += r->cacheBits;
    r->cache = 0;
    r->cacheBits = 0;
    EnterPacketData(r);
    return S_OK;
}

HRESULT wma_fill(WmaBitReader* r, std::uint32_t n) {
    // A byte is added only while fewer than 56 bits are cached, so the cache holds at most 63 and
    // loses none off the top.
    n = std::min(n, kWmaMaxFill);
    while (r->cacheBits < n) {
        if (r->bytesLeft > 0) {
            r->cache = (r->cache << 8) | *r->current++;
            --r->bytesLeft;
            r->cacheBits += 8;
            continue;
        }
        // A load may succeed and still leave no bytes, when the header fills the piece, so the
        // loop tests again.
        HRESULT hr = wma_reader_load(r);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT wma_peek(WmaBitReader* r, std::uint32_t n, std::uint32_t* value) {
    HRESULT hr = wma_fill(r, n);
    // With the bits 101 cached and n = 8 the value is 10100000. The cache itself is not padded, so
    // a later wma_skip_cached stops at the real bits.
    if (hr == WMA_E_MORE_INPUT && !r->reservoir) {
        // Lenient: a look past the end sees zeros.
        *value = static_cast<std::uint32_t>((r->cache << (n - r->cacheBits)) & Mask(n));
        return S_OK;
    }
    if (FAILED(hr)) {
        *value = 0;
        return hr;
    }
    *value = static_cast<std::uint32_t>((r->cache >> (r->cacheBits - n)) & Mask(n));
    return S_OK;
}

void wma_skip_cached(WmaBitReader* r, std::uint32_t n) {
    n = std::min(n, r->cacheBits);
    r->cacheBits -= n;
    r->cache &= Mask(r->cacheBits);
    r->consumed += n;
}

HRESULT wma_read(WmaBitReader* r, std::uint32_t n, std::uint32_t* value) {
    HRESULT hr = wma_fill(r, n);
    if (FAILED(hr)) {
        *value = 0;
        return hr;
    }
    *value = static_cast<std::uint32_t>((r->cache >> (r->cacheBits - n)) & Mask(n));
    wma_skip_cached(r, n);
    return S_OK;
}

// Not all or nothing: for n = 60 the steps are 24, 24 and 12, and a failure in the last leaves 48
// bits consumed.
HRESULT wma_skip_bits(WmaBitReader* r, std::uint32_t n) {
    while (n > 0) {
        std::uint32_t piece = std::min<std::uint32_t>(n, 24);
        HRESULT hr = wma_fill(r, piece);
        if (FAILED(hr)) return hr;
        wma_skip_cached(r, piece);
        n -= piece;
    }
    return S_OK;
}

std::uint32_t wma_bits_to_byte_boundary(const WmaBitReader* r) {
    // The outer remainder turns 8 into 0 when the position is already on a boundary.
    return static_cast<std::uint32_t>((8 - (r->consumed - r->packetFirstBit) % 8) % 8);
}
