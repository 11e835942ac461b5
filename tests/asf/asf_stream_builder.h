// Generated data packets for the reading tests: payloads of media objects
// laid out field by field (multiple payloads, word lengths, 4-byte offsets),
// compressed payloads, opaque and damaged packets, and whole files of them.
#pragma once

#include <optional>

#include "asf_builder.h"

namespace asftest {

// A 176 x 144 picture of a FOURCC, with its codec-specific data.
inline Picture Pic(const char* fourcc, Bytes codecData = {}) {
    Picture p;
    p.fourcc = fourcc;
    p.codecData = std::move(codecData);
    return p;
}

struct GenPayload {
    std::uint8_t stream = 1;
    bool key = false;
    std::uint8_t objectNumber = 0;
    std::uint32_t offset = 0;  // into the media object; a compressed payload's presentation time
    std::uint32_t objectSize = 0;
    std::uint32_t time = 0;  // ms, the preroll included
    Bytes data;              // a compressed payload: the sub-payload area
    bool compressed = false;
    std::uint8_t delta = 0;
    std::optional<std::uint16_t> statedLength;  // the payload length field, when it lies
};

// One whole object as one payload.
inline GenPayload Whole(std::uint8_t stream, std::uint32_t time, std::uint32_t size, bool key = false,
                        std::uint8_t fill = 0) {
    GenPayload p;
    p.stream = stream;
    p.key = key;
    p.time = time;
    p.objectSize = size;
    p.data.assign(size, fill ? fill : static_cast<std::uint8_t>(time));
    return p;
}

// The fragment [from, from + length) of an object of `size` bytes.
inline GenPayload Fragment(std::uint8_t stream, std::uint32_t time, std::uint32_t size, std::uint32_t from,
                           std::uint32_t length, bool key = false) {
    GenPayload p = Whole(stream, time, size, key);
    p.offset = from;
    p.data.assign(length, static_cast<std::uint8_t>(time + from));
    return p;
}

// Sub-payloads of the given lengths, each filled with its own byte.
inline GenPayload Compressed(std::uint8_t stream, std::uint32_t time, std::uint8_t delta,
                             const std::vector<std::uint8_t>& lengths, bool key = false) {
    GenPayload p;
    p.stream = stream;
    p.key = key;
    p.compressed = true;
    p.offset = time;
    p.delta = delta;
    Builder b;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        b.u8(lengths[i]);
        for (std::uint8_t k = 0; k < lengths[i]; ++k) b.u8(static_cast<std::uint8_t>(0xA0 + i));
    }
    p.data = b.build();
    return p;
}

struct GenPacket {
    std::vector<GenPayload> payloads;
    bool opaque = false;
    bool damaged = false;  // refused length type flags
};

inline Bytes PacketBytes(const GenPacket& g, std::uint32_t packetSize) {
    Builder b;
    if (g.opaque) {
        b.u8(0x90);
    } else if (g.damaged) {
        b.u8(0x82).u8(0).u8(0).u8(0x60).u8(0x5D);
    } else {
        b.u8(0x82).u8(0).u8(0);
        b.u8(0x11).u8(0x5D);  // multiple payloads, word padding; 1-byte ids, 4-byte offsets
        Bytes body;
        Builder pl;
        for (const GenPayload& p : g.payloads) {
            pl.u8(static_cast<std::uint8_t>(p.stream | (p.key ? 0x80 : 0))).u8(p.objectNumber).le32(p.offset);
            if (p.compressed) pl.u8(1).u8(p.delta);
            else pl.u8(8).le32(p.objectSize).le32(p.time);
            pl.le16(p.statedLength ? *p.statedLength : static_cast<std::uint16_t>(p.data.size())).bytes(p.data);
        }
        body = pl.build();
        const std::size_t used = 5 + 2 + 6 + 1 + body.size();
        const std::uint16_t padding = used < packetSize ? static_cast<std::uint16_t>(packetSize - used) : 0;
        b.le16(padding).le32(g.payloads.empty() ? 0 : g.payloads[0].time).le16(0);
        b.u8(static_cast<std::uint8_t>(0x80 | g.payloads.size())).bytes(body);
    }
    Bytes out = b.build();
    out.resize(packetSize);
    return out;
}

struct GenFile {
    std::vector<Bytes> streams = {AudioStream(1), VideoStream(2)};
    std::vector<GenPacket> packets;
    FileProps props;
    std::vector<Bytes> trailing;  // objects after the data (indexes)
    std::vector<Bytes> headerObjects;  // more objects of the header

    GenFile() {
        props.packetSize = 512;
        props.preroll = 100;
        props.playDuration = 50000000;  // 5 s
        props.maxBitrate = 64000;
    }
    Bytes Build() const {
        FileProps p = props;
        p.packetCount = static_cast<std::uint32_t>(packets.size());
        Builder file;
        file.bytes(MinimalHeader(streams, p, headerObjects));
        file.bytes(DataObjectHeading(50 + packets.size() * p.packetSize, packets.size()));
        for (const GenPacket& g : packets) file.bytes(PacketBytes(g, p.packetSize));
        for (const Bytes& t : trailing) file.bytes(t);
        return file.build();
    }
};

// Packets of one payload each.
inline std::vector<GenPacket> OnePerPacket(const std::vector<GenPayload>& payloads) {
    std::vector<GenPacket> out;
    for (const GenPayload& p : payloads) out.push_back({{p}});
    return out;
}

}  // namespace asftest
