// The tests' own reading of an ASF file, straight from the object layouts
// and independent of the reader: what the reader's getters must equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asf/asf_guids.h"

namespace asftest {

// Turns the raw bytes of an ASF file into plain values that a test can compare. ParseAsf walks the
// header objects by their stated sizes, recognises the kinds it knows by GUID and fills a
// ParsedAsf, then walks the objects behind the header for simple indexes. The little-endian Rd
// helpers throw std::out_of_range when a number or text runs past the bytes, rather than yield
// zeros. No state outlives a call: the result is returned by value.
struct ParsedStream {
    std::uint16_t number = 0;
    int kind = 2;  // 0 audio, 1 video, 2 other
    // Audio: WAVEFORMATEX.
    std::uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    std::uint32_t rate = 0, avgBytes = 0;
    // Video: encoded size and BITMAPINFOHEADER.
    std::uint32_t width = 0, height = 0, fourcc = 0;
    std::uint16_t bitCount = 0;
};

struct ParsedCodec {
    std::uint16_t type = 0;
    std::u16string name, description;
    std::vector<std::uint8_t> information;
};

struct ParsedDescriptor {
    std::u16string name;
    std::uint16_t type = 0;
    std::vector<std::uint8_t> value;
};

struct ParsedSimpleIndex {
    std::uint64_t interval = 0;  // 100 ns
    std::uint32_t maxPackets = 0;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> entries;
};

struct ParsedAsf {
    std::uint64_t headerSize = 0;
    std::uint64_t play = 0, send = 0, preroll = 0;  // 100 ns, 100 ns, ms
    std::uint32_t packets = 0, packetSize = 0, maxBitrate = 0;
    std::vector<ParsedStream> streams;  // header order
    std::vector<ParsedCodec> codecs;
    // Stays without a value when the header has no content description, which differs from one
    // whose five texts are all empty.
    std::optional<std::vector<std::u16string>> content;  // five texts by their byte lengths
    std::vector<ParsedDescriptor> descriptors;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> bitrates;
    std::vector<ParsedSimpleIndex> simpleIndexes;  // after the data, in file order
};

// The shift binds tighter than the OR, so the bytes 34 12 give 0x1234. The wider reads are built
// on this one and share its bounds check.
inline std::uint16_t Rd16(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint16_t>(f.at(at) | f.at(at + 1) << 8);
}
inline std::uint32_t Rd32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint32_t>(Rd16(f, at)) | static_cast<std::uint32_t>(Rd16(f, at + 2)) << 16;
}
inline std::uint64_t Rd64(const std::vector<std::uint8_t>& f, std::size_t at) {
    return Rd32(f, at) | static_cast<std::uint64_t>(Rd32(f, at + 4)) << 32;
}
// The length counts 16-bit units, not bytes. Nothing is trimmed, so a terminating zero that the
// stated length includes stays in the string.
inline std::u16string RdText(const std::vector<std::uint8_t>& f, std::size_t at, std::size_t units) {
    std::u16string s;
    for (std::size_t i = 0; i < units; ++i) s += static_cast<char16_t>(Rd16(f, at + 2 * i));
    return s;
}
// The size test comes first, so a position too near the end gives false instead of a read past the
// vector.
inline bool IsGuid(const std::vector<std::uint8_t>& f, std::size_t at, const AsfGuid& g) {
    return at + 16 <= f.size() && std::equal(g.begin(), g.end(), f.begin() + static_cast<long>(at));
}

inline ParsedAsf ParseAsf(const std::vector<std::uint8_t>& f) {
    ParsedAsf a;
    a.headerSize = Rd64(f, 16);
    // The first 30 bytes are the header object's own: GUID, size, a 4-byte object count and 2
    // reserved bytes. The count is not used; the header's size ends the walk. An unrecognised
    // object is stepped over by its size.
    for (std::size_t at = 30; at + 24 <= a.headerSize;) {
        const std::uint64_t size = Rd64(f, at + 16);
        const std::size_t b = at + 24;
        if (IsGuid(f, at, asfguid::kFileProperties)) {
            // The packet count fills 8 bytes in the file, and its low 32 bits are kept.
            a.packets = Rd32(f, b + 32);
            a.play = Rd64(f, b + 40);
            a.send = Rd64(f, b + 48);
            a.preroll = Rd64(f, b + 56);
            a.packetSize = Rd32(f, b + 72);
            a.maxBitrate = Rd32(f, b + 76);
        } else if (IsGuid(f, at, asfguid::kStreamProperties)) {
            ParsedStream s;
            // The low 7 bits of the flags are the stream number, so 0x8005 is stream 5. A stream
            // that is neither audio nor video keeps kind 2 and its zero format fields.
            s.number = Rd16(f, b + 48) & 0x7F;
            const std::size_t t = b + 54;
            if (IsGuid(f, b, asfguid::kAudioMedia)) {
                s.kind = 0;
                s.tag = Rd16(f, t);
                s.channels = Rd16(f, t + 2);
                s.rate = Rd32(f, t + 4);
                s.avgBytes = Rd32(f, t + 8);
                s.blockAlign = Rd16(f, t + 12);
                s.bits = Rd16(f, t + 14);
            } else if (IsGuid(f, b, asfguid::kVideoMedia)) {
                s.kind = 1;
                s.width = Rd32(f, t);
                s.height = Rd32(f, t + 4);
                // The BITMAPINFOHEADER starts 11 bytes in, behind width, height, a flag byte and a
                // 2-byte size. Its bit count is at 14 and its compression code at 16.
                s.bitCount = Rd16(f, t + 11 + 14);
                s.fourcc = Rd32(f, t + 11 + 16);
            }
            a.streams.push_back(s);
        } else if (IsGuid(f, at, asfguid::kCodecList)) {
            const std::uint32_t n = Rd32(f, b + 16);
            std::size_t p = b + 20;
            for (std::uint32_t i = 0; i < n; ++i) {
                ParsedCodec c;
                c.type = Rd16(f, p);
                const std::uint16_t nl = Rd16(f, p + 2);
                c.name = RdText(f, p + 4, nl);
                // Name and description lengths count 16-bit units, hence the doubling: a name of 3
                // units moves p by 4 + 6 = 10. The information length below is already in bytes.
                p += 4 + 2u * nl;
                const std::uint16_t dl = Rd16(f, p);
                c.description = RdText(f, p + 2, dl);
                p += 2 + 2u * dl;
                const std::uint16_t il = Rd16(f, p);
                c.information.assign(f.begin() + static_cast<long>(p) + 2,
                                     f.begin() + static_cast<long>(p) + 2 + il);
                p += 2 + il;
                a.codecs.push_back(c);
            }
        } else if (IsGuid(f, at, asfguid::kContentDescription)) {
            std::vector<std::u16string> texts;
            std::size_t p = b + 10;
            for (int i = 0; i < 5; ++i) {
                const std::uint16_t len = Rd16(f, b + 2 * static_cast<std::size_t>(i));
                // These lengths are in bytes, and all five stand before the first text. A length
                // of 7 reads 3 units but still moves p by 7, so the next text starts where the
                // file puts it.
                texts.push_back(RdText(f, p, len / 2u));
                p += len;
            }
            a.content = texts;
        } else if (IsGuid(f, at, asfguid::kExtContentDescription)) {
            const std::uint16_t n = Rd16(f, b);
            std::size_t p = b + 2;
            for (std::uint16_t i = 0; i < n; ++i) {
                ParsedDescriptor d;
                const std::uint16_t nl = Rd16(f, p);
                d.name = RdText(f, p + 2, nl / 2u);
                p += 2 + nl;
                d.type = Rd16(f, p);
                const std::uint16_t vl = Rd16(f, p + 2);
                d.value.assign(f.begin() + static_cast<long>(p) + 4,
                               f.begin() + static_cast<long>(p) + 4 + vl);
                p += 4 + vl;
                a.descriptors.push_back(d);
            }
        } else if (IsGuid(f, at, asfguid::kStreamBitrateProperties)) {
            // Records are 6 bytes each: record 1 has its first field at b + 8 and its bitrate at b
            // + 10. The first field is kept whole, without the 0x7F mask applied to stream numbers
            // above.
            const std::uint16_t n = Rd16(f, b);
            for (std::uint16_t i = 0; i < n; ++i)
                a.bitrates.push_back({Rd16(f, b + 2 + 6u * i), Rd32(f, b + 4 + 6u * i)});
        }
        at += size;
    }
    // The objects after the data.
    for (std::uint64_t at = a.headerSize; at + 24 <= f.size();) {
        const std::uint64_t size = Rd64(f, at + 16);
        // A size of 0 would leave the position unchanged for ever, so a size smaller than the
        // 24-byte heading ends the walk.
        if (size < 24) break;
        if (IsGuid(f, at, asfguid::kSimpleIndex)) {
            ParsedSimpleIndex s;
            s.interval = Rd64(f, at + 40);
            s.maxPackets = Rd32(f, at + 48);
            const std::uint32_t n = Rd32(f, at + 52);
            // Each entry is a 4-byte and a 2-byte number, so entry 1 is read at 62 and 66 from the
            // object's start. The 64-bit factor keeps the offset from wrapping at 32 bits.
            for (std::uint32_t i = 0; i < n; ++i)
                s.entries.push_back({Rd32(f, at + 56 + 6ull * i), Rd16(f, at + 60 + 6ull * i)});
            a.simpleIndexes.push_back(s);
        }
        at += size;
    }
    return a;
}

}  // namespace asftest
