// Data packet and payload headers: generated packets for the rules and
// edge cases of their layout, and every packet of ffmpeg's files walked
// against ffprobe's packet list.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "asf_builder.h"
#include "asf_probe_list.h"
#include "asf_test_parse.h"

namespace {

using namespace asftest;

constexpr std::uint32_t kPacketSize = 3200;

// A file of one audio and one video stream whose data packets are the
// given bytes, each padded to the packet size.
class Packets {
public:
    explicit Packets(const std::vector<Bytes>& packets) {
        FileProps p;
        p.packetSize = kPacketSize;
        p.packetCount = static_cast<std::uint32_t>(packets.size());
        Builder file;
        file.bytes(MinimalHeader({AudioStream(1), VideoStream(2)}, p));
        first_ = file.size() + 50;
        file.bytes(DataObjectHeading(50 + packets.size() * kPacketSize, packets.size()));
        for (Bytes b : packets) {
            b.resize(kPacketSize);
            file.bytes(b);
        }
        reader_ = std::make_unique<ReaderOn>(file.build());
        status_ = reader_->Open(kAsfOutputCompressed, 1);
    }
    AsfStatus status() const { return status_; }
    ReaderOn& reader() { return *reader_; }
    std::uint64_t At(std::size_t i) const { return first_ + i * kPacketSize; }
    AsfStatus Header(std::size_t i, AsfPacketInfo* p) {
        return asf_read_packet_header_at(reader_->handle(), At(i), p);
    }
    AsfStatus Payload(std::size_t i, AsfPacketInfo* p, AsfPayloadInfo* pl) {
        return asf_read_payload_header_at(reader_->get(), At(i), p, pl);
    }

private:
    std::unique_ptr<ReaderOn> reader_;
    std::uint64_t first_ = 0;
    AsfStatus status_ = ASF_OK;
};

// Length type flags, property flags, fields, send time, duration.
Builder PacketStart(std::uint8_t lengthFlags, std::uint8_t property = 0x5D, bool errorCorrection = true) {
    Builder b;
    if (errorCorrection) b.u8(0x82).u8(0).u8(0);
    return b.u8(lengthFlags).u8(property);
}

// A payload with a 4-byte offset and 8 bytes of replicated data.
Builder& Payload8(Builder& b, std::uint8_t stream, std::uint32_t offset, std::uint32_t objectSize,
                  std::uint32_t time) {
    return b.u8(stream).u8(0).le32(offset).u8(8).le32(objectSize).le32(time);
}

TEST(AsfPacket, ErrorCorrectionAndOpaquePackets) {
    Builder a = PacketStart(0x00);
    a.le32(1234).le16(40);
    Payload8(a, 0x82, 0, 100, 3100);
    Packets p({a.build(), Builder().u8(0x90).u8(0xFF).build(), Builder().u8(0xA2).build(),
               Builder().u8(0x83).build()});
    ASSERT_EQ(p.status(), ASF_OK);
    AsfPacketInfo info;
    ASSERT_EQ(p.Header(0, &info), ASF_OK);
    EXPECT_EQ(info.errorCorrectionPresent, 1u);
    EXPECT_EQ(info.errorCorrectionLength, 2);
    EXPECT_EQ(info.lengthTypeFlagsOffset, 3u);
    EXPECT_EQ(info.offsetFieldSize, 4);
    EXPECT_EQ(info.sendTime, 1234u);
    EXPECT_EQ(info.duration, 40);
    EXPECT_EQ(info.payloadCount, 1u);
    EXPECT_EQ(info.offset, 11u);
    // Opaque: status 0, nothing else read.
    ASSERT_EQ(p.Header(1, &info), ASF_OK);
    EXPECT_EQ(info.opaque, 1u);
    EXPECT_EQ(info.offset, 0u);
    // An error-correction length type other than 0, a length other than 2.
    EXPECT_EQ(p.Header(2, &info), ASF_READ_FAILED);
    EXPECT_EQ(p.Header(3, &info), ASF_READ_FAILED);
}

TEST(AsfPacket, LengthTypesAndPropertyFlags) {
    struct Case {
        std::uint8_t lengthFlags, property;
        AsfStatus want;
        std::uint8_t offsetSize;
    } cases[] = {
        {0x00, 0x5D, ASF_OK, 4},          {0x00, 0x59, ASF_OK, 2},  // a 16-bit offset into the object
        {0x00, 0x55, ASF_OK, 1},          {0x00, 0x9D, ASF_READ_FAILED, 0},  // a two-byte stream number
        {0x00, 0x51, ASF_READ_FAILED, 0},                                    // no offset field
        {0x40, 0x5D, ASF_OK, 4},                                             // a 16-bit packet length
        {0x20, 0x5D, ASF_READ_FAILED, 0},                                    // an 8-bit one
        {0x60, 0x5D, ASF_READ_FAILED, 0},                                    // a 32-bit one
        {0x18, 0x5D, ASF_READ_FAILED, 0},                                    // a 32-bit padding length
    };
    std::vector<Bytes> packets;
    for (const Case& c : cases) {
        Builder b = PacketStart(c.lengthFlags, c.property);
        if (c.lengthFlags & 0x40) b.le16(kPacketSize);
        b.le32(0).le16(0);
        packets.push_back(b.build());
    }
    Packets p(packets);
    ASSERT_EQ(p.status(), ASF_OK);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        AsfPacketInfo info;
        EXPECT_EQ(p.Header(i, &info), cases[i].want);
        if (cases[i].want == ASF_OK) {
            EXPECT_EQ(info.offsetFieldSize, cases[i].offsetSize);
        }
    }
}

TEST(AsfPacket, SinglePayloadLengthFromPacketSizePaddingAndOffset) {
    // Sequence of two bytes and a padding byte put the payload at 11.
    Builder b = PacketStart(0x0C, 0x5D, false);
    b.le16(7).u8(100).le32(5000).le16(0);
    Payload8(b, 0x02, 0, 3074, 3500);
    // A packet with an explicit length of 1000, then one without.
    Builder c = PacketStart(0x48, 0x5D, false);
    c.le16(1000).u8(10).le32(0).le16(0);
    Payload8(c, 0x02, 0, 965, 3600);
    Builder d = PacketStart(0x08, 0x5D, false);
    d.u8(10).le32(0).le16(0);
    Payload8(d, 0x02, 0, 3169, 3700);
    // Padding larger than what is left: a negative length runs past the packet.
    Builder e = PacketStart(0x10, 0x5D, false);
    e.le16(3190).le32(0).le16(0);
    Payload8(e, 0x02, 0, 1, 3700);
    Packets p({b.build(), c.build(), d.build(), e.build()});
    ASSERT_EQ(p.status(), ASF_OK);
    AsfPacketInfo info;
    AsfPayloadInfo pl;
    ASSERT_EQ(p.Header(0, &info), ASF_OK);
    EXPECT_EQ(info.sequence, 7u);
    EXPECT_EQ(info.paddingLength, 100u);
    ASSERT_EQ(info.offset, 11u);
    ASSERT_EQ(p.Payload(0, &info, &pl), ASF_OK);
    EXPECT_EQ(pl.payloadSize - pl.payloadDataLength, 15u);
    EXPECT_EQ(pl.payloadDataLength, 3074u);
    EXPECT_EQ(pl.mediaObjectSize, 3074u);
    EXPECT_EQ(pl.presentationTime, 3500u);
    EXPECT_EQ(pl.streamNumber, 2);
    EXPECT_EQ(pl.keyFrame, 0);
    EXPECT_EQ(info.offset, 3200u - 100u);

    ASSERT_EQ(p.Header(1, &info), ASF_OK);
    EXPECT_EQ(info.packetLength, 1000u);
    ASSERT_EQ(p.Payload(1, &info, &pl), ASF_OK);
    EXPECT_EQ(pl.payloadDataLength, 1000u - 10 - 11 - 15);  // padding, offset, header
    ASSERT_EQ(p.Header(2, &info), ASF_OK);
    EXPECT_EQ(info.packetLength, 0u);
    ASSERT_EQ(p.Payload(2, &info, &pl), ASF_OK);
    EXPECT_EQ(pl.payloadDataLength, kPacketSize - 10 - 9 - 15);
    ASSERT_EQ(p.Header(3, &info), ASF_OK);
    EXPECT_EQ(p.Payload(3, &info, &pl), ASF_PAYLOAD_OVERRUN);
}

TEST(AsfPacket, ReplicatedDataLengths) {
    // Multiple payloads, byte lengths: compressed (1), none (0), too short
    // for an object size (5), and the usual 8.
    Builder b = PacketStart(0x01);
    b.le32(0).le16(0).u8(0x40 | 4);
    b.u8(0x81).u8(3).le32(3300).u8(1).u8(40).u8(9).u8(8).fill(8, 0xAA);  // two sub-payloads
    b.u8(0x02).u8(4).le32(0).u8(0).u8(5).fill(5, 0xBB);
    b.u8(0x02).u8(5).le32(7).u8(5).fill(5, 0).u8(6).fill(6, 0xCC);
    b.u8(0x82).u8(6).le32(0).u8(8).le32(3).le32(3400).u8(3).fill(3, 0xDD);
    Packets p({b.build()});
    ASSERT_EQ(p.status(), ASF_OK);
    AsfPacketInfo info;
    ASSERT_EQ(p.Header(0, &info), ASF_OK);
    EXPECT_EQ(info.multiplePayloads, 1u);
    EXPECT_EQ(info.payloadCount, 4u);
    EXPECT_EQ(info.payloadLengthFieldSize, 1);
    AsfPayloadInfo pl;
    ASSERT_EQ(p.Payload(0, &info, &pl), ASF_OK);
    EXPECT_EQ(pl.compressed, 1);
    EXPECT_EQ(pl.presentationTime, 3300u);
    EXPECT_EQ(pl.presentationTimeDelta, 40u);
    EXPECT_EQ(pl.offsetIntoMediaObject, 0u);
    EXPECT_EQ(pl.mediaObjectSize, 0u);
    EXPECT_EQ(pl.compressedDataLength, 9u);
    EXPECT_EQ(pl.keyFrame, 1);
    ASSERT_EQ(p.Payload(0, &info, &pl), ASF_OK);
    EXPECT_EQ(pl.replicatedDataLength, 0);
    EXPECT_EQ(pl.presentationTime, 0xFFFFFFFFu);
    EXPECT_EQ(pl.mediaObjectSize, 5u);  // a payload without an object size is its object
    ASSERT_EQ(p.Payload(0, &info, &pl), ASF_OK);
    EXPECT_EQ(pl.replicatedDataLength, 5);
    EXPECT_EQ(pl.offsetIntoMediaObject, 7u);
    EXPECT_EQ(pl.mediaObjectSize, 6u);
    ASSERT_EQ(p.Payload(0, &info, &pl), ASF_OK);
    EXPECT_EQ(pl.mediaObjectSize, 3u);
    EXPECT_EQ(pl.presentationTime, 3400u);
    EXPECT_EQ(pl.mediaObjectNumber, 6);
}

TEST(AsfPacket, PayloadsEndingAtThePacketEndBeforeTheLast) {
    // Two payloads announced; the first fills the packet to its end.
    Builder b = PacketStart(0x01);
    b.le32(0).le16(0).u8(0x80 | 2);
    const std::uint32_t used = 3 + 1 + 1 + 6 + 1 + 15 + 2;
    Payload8(b, 0x02, 0, kPacketSize - used, 3100).le16(kPacketSize - used);
    Packets p({b.build()});
    ASSERT_EQ(p.status(), ASF_OK);
    // The reader's own records test the payload index; the seek twin does not.
    AsfReader* r = p.reader().get();
    r->currentPacketOffset = p.At(0);
    ASSERT_EQ(asf_read_packet_header(r), ASF_OK);
    r->payloadIndex = 0;
    EXPECT_EQ(asf_read_payload_header(r), ASF_PAYLOAD_OVERRUN);
    AsfPacketInfo info;
    AsfPayloadInfo pl;
    ASSERT_EQ(p.Header(0, &info), ASF_OK);
    EXPECT_EQ(p.Payload(0, &info, &pl), ASF_OK);
    // As the last payload it is fine, and the reader notes where its data is.
    r->payloadIndex = 1;
    ASSERT_EQ(asf_read_packet_header(r), ASF_OK);
    ASSERT_EQ(asf_read_payload_header(r), ASF_OK);
    EXPECT_EQ(r->payloadDataOffset, used);
    EXPECT_EQ(r->payloadFileOffset, p.At(0) + used);
    // A payload length past the packet.
    Builder c = PacketStart(0x01);
    c.le32(0).le16(0).u8(0x80 | 1);
    Payload8(c, 0x02, 0, 5000, 3100).le16(5000);
    Packets q({c.build()});
    ASSERT_EQ(q.Header(0, &info), ASF_OK);
    EXPECT_EQ(q.Payload(0, &info, &pl), ASF_PAYLOAD_OVERRUN);
}

TEST(AsfPacket, SeekTwinTakesThePayloadExtensionOut) {
    // A video stream whose payloads carry 8 bytes of extension data.
    Builder esp;
    esp.zeros(16).le32(0).le32(0).le32(0).le32(0).le32(0).le32(0).le32(0).le32(0).le16(2).le16(0);
    Le64(esp, 0);
    esp.le16(0).le16(1);
    Guid(esp, AsfGuid{}).le16(8).le32(0);
    FileProps props;
    props.packetSize = kPacketSize;
    props.packetCount = 1;
    Builder file;
    file.bytes(HeaderObject({FileProperties(props), VideoStream(2),
                             HeaderExtension({Object(asfguid::kExtStreamProperties, esp.build())})}));
    const std::uint64_t first = file.size() + 50;
    file.bytes(DataObjectHeading(50 + kPacketSize, 1));
    Builder b = PacketStart(0x00);
    b.le32(0).le16(0);
    b.u8(0x82).u8(0).le32(0).u8(16).le32(100).le32(3200).fill(8, 0xEE);
    Bytes packet = b.build();
    packet.resize(kPacketSize);
    file.bytes(packet);
    ReaderOn r(file.build());
    ASSERT_EQ(r.Open(), ASF_OK);
    AsfPacketInfo info;
    AsfPayloadInfo pl;
    ASSERT_EQ(asf_read_packet_header_at(r.handle(), first, &info), ASF_OK);
    ASSERT_EQ(asf_read_payload_header_at(r.get(), first, &info, &pl), ASF_OK);
    EXPECT_EQ(pl.replicatedDataLength, 8);
    EXPECT_EQ(pl.mediaObjectSize, 100u);
    EXPECT_EQ(pl.payloadSize - pl.payloadDataLength, 3u + 4 + 16);
}

// ---------------------------------------------------------------------------
// ffmpeg's files against ffprobe's packet list.

class AsfPacketWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(AsfPacketWalk, MediaObjectsAreFfprobesPackets) {
    const fs::path path = testsupport::DataDir() / "video" / "asf" / GetParam();
    const ParsedAsf parsed = ParseAsf(testsupport::ReadFile(path));
    ReaderOn r(path);
    ASSERT_EQ(r.Open(), ASF_OK);
    std::map<int, std::vector<MediaObject>> objects;  // by stream number
    for (std::uint32_t i = 0; i < r->packetCount; ++i) {
        const std::uint64_t at = r->firstPacketOffset + static_cast<std::uint64_t>(i) * r->packetSize;
        AsfPacketInfo info;
        ASSERT_EQ(asf_read_packet_header_at(r.handle(), at, &info), ASF_OK) << i;
        if (info.opaque) continue;
        for (std::uint32_t k = 0; k < info.payloadCount; ++k) {
            AsfPayloadInfo pl;
            ASSERT_EQ(asf_read_payload_header_at(r.get(), at, &info, &pl), ASF_OK) << i << " " << k;
            ASSERT_EQ(pl.compressed, 0);
            if (pl.offsetIntoMediaObject != 0) continue;  // a later fragment
            objects[pl.streamNumber].push_back({pl.mediaObjectSize,
                                                static_cast<std::int64_t>(pl.presentationTime) - r->preroll,
                                                pl.keyFrame != 0});
        }
    }
    const auto probed = ProbeList(GetParam());
    ASSERT_FALSE(probed.empty());
    ASSERT_EQ(probed.size(), parsed.streams.size());
    for (const auto& [index, packets] : probed) {
        const ParsedStream& s = parsed.streams.at(static_cast<std::size_t>(index));
        SCOPED_TRACE(s.number);
        std::vector<MediaObject> got = objects[s.number];
        std::vector<MediaObject> want = packets;
        // ffprobe marks every audio packet key: only video keys are compared.
        if (s.kind != 1) {
            for (MediaObject& m : got) m.key = true;
            for (MediaObject& m : want) m.key = true;
        }
        EXPECT_EQ(got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AsfPacketWalk,
                         ::testing::Values("wmv1-wmav2.wmv", "wmv2-wmav1.wmv", "mp43-wmav2.asf",
                                           "wmv2-named.wma", "wmav1-22050-mono.wma", "wmav2-22050-mono.wma",
                                           "wmav1-44100-stereo.wma", "wmav2-44100-stereo.wma",
                                           "audio-only.dvr-ms"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
