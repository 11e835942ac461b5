// RIFF/AVI files built chunk by chunk for the AVI tests: header lists,
// stream lists, OpenDML "indx" chunks, "movi" lists and "idx1" tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/builders.h"

namespace avitest {

using testsupport::Builder;
using Bytes = std::vector<std::uint8_t>;

// Builds the bytes of small AVI files from the inside out: payloads become chunks, chunks become
// lists, and Riff wraps the top-level parts. Each helper returns a finished byte vector with its
// size field already worked out, so nothing is patched afterwards and the helpers share no state.
// The two header structs carry defaults, so a test sets just the fields it is about. Movi reports
// where its chunks start, and the caller passes those numbers on to Idx1, so the list has to be
// built before the index.
inline Bytes Chunk(const std::string& id, const Bytes& data) {
    return Builder().str(id).le32(static_cast<std::uint32_t>(data.size())).bytes(data).build();
}

inline Bytes Cat(const std::vector<Bytes>& parts) {
    Builder b;
    for (const Bytes& p : parts) b.bytes(p);
    return b.build();
}

inline Bytes List(const std::string& type, const std::vector<Bytes>& chunks) {
    const Bytes body = Cat(chunks);
    // The size counts the four type characters as well as the body: a 10-byte body gives 14.
    return Builder()
        .str("LIST")
        .le32(static_cast<std::uint32_t>(body.size() + 4))
        .str(type)
        .bytes(body)
        .build();
}

inline Bytes Riff(const std::vector<Bytes>& chunks) {
    const Bytes body = Cat(chunks);
    return Builder()
        .str("RIFF")
        .le32(static_cast<std::uint32_t>(body.size() + 4))
        .str("AVI ")
        .bytes(body)
        .build();
}

struct MainHeader {
    std::uint32_t microSecPerFrame = 40000, maxBytesPerSec = 1000, flags = 0x10, totalFrames = 60,
                  streams = 2;
    std::uint32_t width = 320, height = 240;
};

// Ten words and 16 zero bytes make 56 bytes of data, with the stream count at data offset 24.
inline Bytes Avih(const MainHeader& h) {
    return Chunk("avih", Builder()
                             .le32(h.microSecPerFrame)
                             .le32(h.maxBytesPerSec)
                             .le32(0)
                             .le32(h.flags)
                             .le32(h.totalFrames)
                             .le32(0)
                             .le32(h.streams)
                             .le32(65536)
                             .le32(h.width)
                             .le32(h.height)
                             .zeros(16)
                             .build());
}

// Running time is length * scale / rate seconds, so the defaults give 60 * 1 / 25 = 2.4 s.
struct StreamHeader {
    std::string type = "vids", handler = "XVID";
    std::uint32_t scale = 1, rate = 25, length = 60, suggested = 4096, sampleSize = 0;
};

// Both codes must be exactly four characters, or the fields after them shift; a blank code is four
// zero bytes.
inline Bytes Strh(const StreamHeader& s) {
    return Chunk("strh", Builder()
                             .str(s.type)
                             .str(s.handler)
                             .le32(0)
                             .le16(0)
                             .le16(0)
                             .le32(0)
                             .le32(s.scale)
                             .le32(s.rate)
                             .le32(0)
                             .le32(s.length)
                             .le32(s.suggested)
                             .le32(0xFFFFFFFF)
                             .le32(s.sampleSize)
                             .zeros(8)
                             .build());
}

// A top-down height is passed as the unsigned form of its negative value.
inline Bytes BitmapStrf(std::uint32_t w, std::uint32_t h, std::uint32_t bits,
                        const std::string& compression) {
    return Chunk("strf", Builder()
                             .le32(40)
                             .le32(w)
                             .le32(h)
                             .le16(1)
                             .le16(bits)
                             .str(compression)
                             .le32(w * h * 3)
                             .zeros(16)
                             .build());
}

inline Bytes WaveStrf(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate,
                      std::uint32_t bytesPerSec, std::uint32_t align, std::uint32_t bits, int cbSize = -1) {
    Builder b;
    b.le16(tag).le16(channels).le32(rate).le32(bytesPerSec).le16(align).le16(bits);
    // A cbSize of -1 leaves the field out and ends the data at 16 bytes; 2 adds the word and two
    // zero bytes, 20 in all.
    if (cbSize >= 0) b.le16(static_cast<std::uint32_t>(cbSize)).zeros(static_cast<std::size_t>(cbSize));
    return Chunk("strf", b.build());
}

// An OpenDML super index of `entries` entries of four words, for chunk id.
inline Bytes Indx(const std::string& chunkId, std::uint32_t entries, std::uint32_t claimedEntries) {
    Builder b;
    // The claimed count sits at data offset 4 and is independent of the entries written, so a test
    // can make the two disagree.
    b.le16(4).u8(0).u8(0).le32(claimedEntries).str(chunkId).zeros(12);
    for (std::uint32_t i = 0; i < entries * 4; ++i) b.le32(i);
    return Chunk("indx", b.build());
}

// The base of offset is the caller's choice: the "movi" characters or the start of the file.
struct IndexEntry {
    std::string id;
    std::uint32_t flags, offset, length;
};

inline Bytes Idx1(const std::vector<IndexEntry>& entries) {
    Builder b;
    for (const IndexEntry& e : entries) b.str(e.id).le32(e.flags).le32(e.offset).le32(e.length);
    return Chunk("idx1", b.build());
}

// A "movi" list of the chunks; offsets[i] is where chunk i's header starts
// counted from the "movi" characters (4 is the first byte after them).
inline Bytes Movi(const std::vector<std::pair<std::string, Bytes>>& chunks,
                  std::vector<std::uint32_t>* offsets) {
    Builder body;
    for (const auto& [id, data] : chunks) {
        // Taken before the chunk is appended: after a first chunk with 2 data bytes at 4, the
        // second starts at 4 + 8 + 2 = 14.
        offsets->push_back(static_cast<std::uint32_t>(4 + body.size()));
        body.bytes(Chunk(id, data));
    }
    return List("movi", {body.build()});
}

}  // namespace avitest
