// MSB-first bit reader over the input callback's pieces. Reads cross piece
// and packet boundaries: in bit-reservoir mode a packet begins with a header
// (sequence number, frame count, first-frame offset) that the loader takes
// aside and skips, checking the sequence; without it the packets are
// counted. "Made available" (wma_fill) loads pieces until the bits are
// cached, or reports WMA_E_MORE_INPUT with nothing consumed. A peek in
// strict mode (bit reservoir) does the same; in lenient mode it may look
// past the end of the input, which reads as zeros.
#pragma once

#include <cstdint>

#include <vtlqro/vtlbase.h>

using WmaInputCallback = HRESULT (*)(const std::uint8_t** data, std::uint32_t* length, void* context);

// The most bits one wma_fill may ask for.
inline constexpr std::uint32_t kWmaMaxFill = 56;

struct WmaBitReader {
    WmaInputCallback callback = nullptr;
    void* context = nullptr;
    // Reservoir mode: the header of the packet last started by the loader,
    // until the packet start takes it. Otherwise the packet counter (mod 1024).
    std::uint32_t packetHeader = 0;
    bool headerTaken = false;
    // The current piece and the unread bytes of it.
    const std::uint8_t* start = nullptr;
    std::uint32_t length = 0;
    const std::uint8_t* current = nullptr;
    std::uint32_t bytesLeft = 0;
    // Unread bits: the low cacheBits bits, the next one highest.
    std::uint64_t cache = 0;
    std::uint32_t cacheBits = 0;
    std::uint32_t lastSequence = 15;
    bool reservoir = false;
    bool firstPacket = true;
    bool inputExhausted = false;
    // Bits a packet header takes (4 + 4 + offset width + 3), reservoir mode.
    std::uint32_t headerBits = 0;
    // The current piece is the first of its packet (so it can be re-read).
    bool atPacketStart = false;
    // Bits consumed in all, and the count at the current packet's first bit.
    std::uint64_t consumed = 0;
    std::uint64_t packetFirstBit = 0;
};

void wma_reader_init(WmaBitReader* r, bool reservoir, std::uint32_t headerBits, WmaInputCallback callback,
                     void* context);
// Drops the cached bits and the rest of the current piece.
void wma_reader_reset_cache(WmaBitReader* r);
// Calls the input once. S_OK when it gave bytes (or, for a new packet, the
// packet's data after its header), WMA_E_MORE_INPUT when it gave none,
// WMA_E_SEQUENCE when a reservoir packet does not follow the previous one
// (the reader is then at that packet's data), WMA_E_INVALID_DATA for a
// reservoir packet too short for its header, or the input's error.
HRESULT wma_reader_load(WmaBitReader* r);
// Restarts at the data of the packet whose first piece is current.
HRESULT wma_reader_restart(WmaBitReader* r);
// Makes n (<= kWmaMaxFill) bits available.
HRESULT wma_fill(WmaBitReader* r, std::uint32_t n);
// The next n (1..32) bits, not consumed.
HRESULT wma_peek(WmaBitReader* r, std::uint32_t n, std::uint32_t* value);
// Consumes n bits that a wma_fill or wma_peek made available.
void wma_skip_cached(WmaBitReader* r, std::uint32_t n);
// The next n (1..32) bits, consumed; never past the input.
HRESULT wma_read(WmaBitReader* r, std::uint32_t n, std::uint32_t* value);
// Consumes n bits of any count, 24 at a time.
HRESULT wma_skip_bits(WmaBitReader* r, std::uint32_t n);
// Bits from the read position to the next byte boundary of the packet.
std::uint32_t wma_bits_to_byte_boundary(const WmaBitReader* r);
