// Damaged and extreme input: cut and byte-mutated copies of every ASF file,
// damage inside the data packets, and a sparse file whose header, packets
// and index lie beyond 2 GiB and 4 GiB. Every case ends in a status; the
// sanitizer build catches any read or write out of bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "asf_builder.h"
#include "asf_test_parse.h"

namespace {

using namespace asftest;

const char* const kFiles[] = {
    "wmv1-wmav2.wmv",    "wmv2-wmav1.wmv",       "mp43-wmav2.asf",
    "wmv2-named.wma",    "wmav1-22050-mono.wma", "wmav2-44100-stereo.wma",
    "audio-only.dvr-ms", "wmv92-with-audio.wmv", "exiftool-ASF.wmv",
};

// Every getter and the first packets' headers, as a caller would.
AsfStatus Exercise(const Bytes& bytes) {
    ReaderOn r(bytes);
    const AsfStatus open = r.Open();
    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    AsfFileProperties props{};
    asf_get_file_properties(r.get(), &props);
    if (asf_get_stream_list(r.get(), &count, &list) == ASF_OK) {
        for (std::uint32_t i = 0; i < count; ++i) {
            AsfAudioStreamInfo a{};
            AsfVideoStreamInfo v{};
            AsfCodecEntry e{};
            asf_get_audio_stream_info(r.get(), list[i].streamNumber, &a);
            asf_get_video_stream_info(r.get(), list[i].streamNumber, &v);
            asf_get_codec_entry(r.get(), static_cast<std::uint16_t>(i), &e);
        }
    }
    const AsfContentDescription* cd = nullptr;
    const AsfExtContentDescription* ecd = nullptr;
    asf_get_content_description(r.get(), &cd);
    asf_get_extended_content_description(r.get(), &ecd);
    if (open == ASF_OK) {
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(r->packetCount, 40); ++i) {
            AsfPacketInfo info;
            const std::uint64_t at = r->firstPacketOffset + static_cast<std::uint64_t>(i) * r->packetSize;
            if (asf_read_packet_header_at(r.handle(), at, &info) != ASF_OK || info.opaque) continue;
            for (std::uint32_t k = 0; k < info.payloadCount; ++k) {
                AsfPayloadInfo pl;
                if (asf_read_payload_header_at(r.get(), at, &info, &pl) != ASF_OK) break;
            }
        }
    }
    return open;
}

TEST(AsfRobustness, CutCopiesEndInAStatus) {
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const Bytes file = testsupport::ReadFile(testsupport::DataDir() / "video" / "asf" / name);
        ASSERT_EQ(Exercise(file), ASF_OK);
        const std::uint64_t header = Rd64(file, 16);
        std::vector<std::size_t> cuts;
        for (std::size_t n = 0; n <= 64; ++n) cuts.push_back(n);
        for (std::size_t k = 1; k < 16; ++k) cuts.push_back(static_cast<std::size_t>(header * k / 16));
        for (std::size_t k = 1; k < 8; ++k) cuts.push_back(file.size() * k / 8);
        cuts.push_back(static_cast<std::size_t>(header) - 1);
        cuts.push_back(file.size() - 1);
        for (std::size_t n : cuts) {
            if (n >= file.size()) continue;
            const AsfStatus st = Exercise(Bytes(file.begin(), file.begin() + static_cast<long>(n)));
            // Every header object of these files is read: a cut header fails.
            if (n < header) {
                EXPECT_NE(st, ASF_OK) << n;
            }
        }
    }
}

TEST(AsfRobustness, MutatedCopiesEndInAStatus) {
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const Bytes file = testsupport::ReadFile(testsupport::DataDir() / "video" / "asf" / name);
        const std::size_t header =
            static_cast<std::size_t>(std::min<std::uint64_t>(Rd64(file, 16), file.size()));
        std::mt19937 rng(static_cast<std::uint32_t>(file.size()));
        for (int copy = 0; copy < 150; ++copy) {
            Bytes b = file;
            const int changes = 1 + copy % 6;
            for (int c = 0; c < changes; ++c) {
                // Mostly the header; a third of the copies inside the packets.
                const std::size_t span = copy % 3 == 2 ? b.size() : header;
                const std::size_t at = rng() % span;
                // Sizes and counts favour their extremes.
                const std::uint8_t values[] = {0x00, 0xFF, 0x7F,
                                               0x80, 0x01, static_cast<std::uint8_t>(rng())};
                b[at] = values[rng() % std::size(values)];
            }
            Exercise(b);
        }
    }
}

TEST(AsfRobustness, CraftedHeadersFail) {
    // Counts of 65535 in small objects, sizes past the header, a codec list
    // count past any file, and an index that claims more than the file.
    auto withCount = [](Bytes object, std::size_t at, std::uint32_t count, int bytes) {
        for (int i = 0; i < bytes; ++i)
            object[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
        return object;
    };
    const Bytes marker = [] {
        Builder m;
        Guid(m, AsfGuid{}).le32(1).le16(0).le16(0);
        Le64(m, 0);
        Le64(m, 0);
        m.le16(0);
        return Object(asfguid::kMarker, m.build());
    }();
    const Bytes commands = [] {
        Builder c;
        Guid(c, AsfGuid{}).le16(1).le16(0).le32(0).le16(0).le16(0);
        return Object(asfguid::kScriptCommand, c.build());
    }();
    const std::vector<Bytes> objects = {
        withCount(ExtContentDescription({TextDescriptor("a", "b")}), 24, 0xFFFF, 2),
        withCount(marker, 24 + 16, 0xFFFFFFFF, 4),
        withCount(commands, 24 + 16, 0xFFFF, 2),
        withCount(CodecList({{1, "v", "", {}}}), 24 + 16, 0xFFFFFFFF, 4),
        withCount(BitrateProperties({{1, 1}}), 24, 0xFFFF, 2),
    };
    for (const Bytes& o : objects)
        EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {o})), ASF_SHORT_READ);
    Builder md;
    md.le16(0xFFFF).zeros(12);
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), AudioStream(1),
                                       HeaderExtension({Object(asfguid::kMetadata, md.build())})})),
              ASF_SHORT_READ);
    // An object size larger than the whole header.
    Bytes big = MinimalHeader({AudioStream(1)});
    big[30 + 16 + 2] = 0x10;
    EXPECT_EQ(OpenStatus(big), ASF_HEADER_REFUSED);
}

// A file whose parts lie where 32-bit offsets cannot reach: a padding
// object takes the header past 2 GiB, the content description and the
// extension follow it, and 2^23 + 2 packets of 512 bytes take the data and
// its index past 4 GiB. Only the parts written hold blocks on disk.
TEST(AsfRobustness, OffsetsBeyondTwoAndFourGiB) {
    constexpr std::uint64_t kPadding = (1ull << 31) + (1ull << 20);
    constexpr std::uint32_t kPacketCount = (1u << 23) + 2;
    FileProps p;
    p.packetSize = 512;
    p.packetCount = kPacketCount;
    const Bytes before = Concat({FileProperties(p), VideoStream(1), AudioStream(2)});
    const Bytes after = Concat({ContentDescription({"Far", "", "", "", ""}), HeaderExtension()});
    const std::uint64_t headerSize = 30 + before.size() + kPadding + after.size();
    Builder head;
    Guid(head, asfguid::kHeader);
    Le64(head, headerSize).le32(4).u8(1).u8(2).bytes(before);
    const AsfGuid padding =
        MakeAsfGuid(0x1806D474, 0xCADF, 0x4509, {0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8});
    Guid(head, padding);
    Le64(head, kPadding);
    const std::uint64_t firstPacket = headerSize + 50;
    const std::uint64_t lastPacket = firstPacket + static_cast<std::uint64_t>(kPacketCount - 1) * 512;
    const Bytes packetBytes = [&] {
        Builder b;
        b.u8(0x82).u8(0).u8(0).u8(0x00).u8(0x5D).le32(77).le16(0);
        b.u8(0x81).u8(0).le32(0).u8(8).le32(400).le32(5000);
        Bytes out = b.build();
        out.resize(512);
        return out;
    }();

    const fs::path path = testsupport::TempDir() / "sparse.asf";
    {
        std::ofstream out(path, std::ios::binary);
        const Bytes h = head.build();
        out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
        out.seekp(static_cast<std::streamoff>(30 + before.size() + kPadding));
        out.write(reinterpret_cast<const char*>(after.data()), static_cast<std::streamsize>(after.size()));
        const Bytes data =
            DataObjectHeading(50 + static_cast<std::uint64_t>(kPacketCount) * 512, kPacketCount);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        out.write(reinterpret_cast<const char*>(packetBytes.data()), 512);
        out.seekp(static_cast<std::streamoff>(lastPacket));
        out.write(reinterpret_cast<const char*>(packetBytes.data()), 512);
        const Bytes index = SimpleIndexObject(10000000, {{0, 1}, {kPacketCount - 1, 1}});
        out.write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
        ASSERT_TRUE(out.good());
    }
    ASSERT_GT(lastPacket, 1ull << 32);

    ReaderOn r(path);
    ASSERT_EQ(r.Open(), ASF_OK);
    AsfFileProperties props{};
    ASSERT_EQ(asf_get_file_properties(r.get(), &props), ASF_OK);
    EXPECT_EQ(props.firstPacketOffset, firstPacket);
    EXPECT_EQ(r->lastPacketOffset, lastPacket);
    // Read past 2 GiB.
    const AsfContentDescription* cd = nullptr;
    ASSERT_EQ(asf_get_content_description(r.get(), &cd), ASF_OK);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(std::u16string(cd->title, 3), u"Far");
    // Packets on both sides of 4 GiB, and the index after the last one.
    for (std::uint64_t at : {firstPacket, lastPacket}) {
        AsfPacketInfo info;
        AsfPayloadInfo pl;
        ASSERT_EQ(asf_read_packet_header_at(r.handle(), at, &info), ASF_OK);
        EXPECT_EQ(info.sendTime, 77u);
        ASSERT_EQ(asf_read_payload_header_at(r.get(), at, &info, &pl), ASF_OK);
        EXPECT_EQ(pl.mediaObjectSize, 400u);
        EXPECT_EQ(pl.keyFrame, 1);
    }
    ASSERT_EQ(r->indexCount, 1);
    ASSERT_EQ(r->simpleIndex[0].entryCount, 2u);
    EXPECT_EQ(r->simpleIndex[0].entries[1].packetNumber, kPacketCount - 1);
}

}  // namespace
