// Damaged input: cut and corrupted copies of every fixture, a damaged video
// packet (the later ones still decode, lost macroblocks keep the previous
// picture), damaged reversible-VLC texture, a VOP rebuilt from a packet's
// header extension, direct mode with two anchors at one time, a texture
// partition past its buffer, and OBMC of hand-built P-VOPs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/decoder/vlc_tables.h"
#include "mpeg4/fixtures.h"
#include "mpeg4/mpeg4_harness.h"
#include "mpeg4/stream_builder.h"
#include "support/test_support.h"

namespace {

using namespace mpeg4test;

// Both drivers over one input: the AVI path (Open, DecodeFrame) and the
// whole-stream harness. Nothing is asserted but that they finish.
void DecodeBothWays(const Bytes& data) {
    {
        ByteFifo fifo(static_cast<std::int32_t>(2 * data.size() + 16));
        fifo.Write(data.data(), static_cast<std::int32_t>(data.size()));
        fifo.SetEndOfStream(1);
        MPEG4Decoder d(&fifo, 0, 0, 1408, 1152);
        if (d.Open() == 0) {
            MPEG4Planes* planes = nullptr;
            for (int i = 0; i < 3; ++i)
                if (d.DecodeFrame(&planes) == 0) {
                    ASSERT_NE(planes, nullptr);
                }
        }
        d.Close();
    }
    Harness h(data, 1408, 1152);
    if (h.Open() == 0) h.All(60);
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(testsupport::DataDir() / "mpeg4")) {
        std::string n = e.path().filename().string();
        if (n.size() > 4 && (n.ends_with(".m4v") || n.ends_with(".h263"))) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class DamagedCopies : public testing::TestWithParam<std::string> {};

TEST_P(DamagedCopies, CutAndCorruptedCopiesDecodeWithoutFault) {
    Bytes data = Fixture(GetParam());
    ASSERT_FALSE(data.empty());
    std::vector<std::size_t> cuts = {data.size() - 1};
    for (int k = 1; k < 8; ++k) cuts.push_back(data.size() * k / 8);
    int headers = 0;
    for (std::size_t i = 0; i + 3 < data.size() && headers < 8; ++i) {
        bool sc = data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
        bool psc = data[i] == 0 && data[i + 1] == 0 && (data[i + 2] & 0xFC) == 0x80;
        if (!sc && !psc) continue;
        ++headers;
        for (std::size_t c = i + 1; c <= i + 9 && c < data.size(); c += 2) cuts.push_back(c);
    }
    for (std::size_t c : cuts)
        DecodeBothWays(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c)));
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>()(GetParam()) ^ data.size()));
    for (int copy = 0; copy < 12; ++copy) {
        Bytes bad = data;
        int changes = 1 + copy % 8;
        for (int i = 0; i < changes; ++i) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
        DecodeBothWays(bad);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedCopies, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// Byte offsets of the resync markers (16 zeros, then a 1 bit) of the n-th
// VOP of a stream with f-code 1.
std::vector<std::size_t> PacketStarts(const Bytes& data, int vop) {
    std::vector<std::size_t> vops;
    for (std::size_t i = 0; i + 3 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) vops.push_back(i);
    std::size_t begin = vops.at(static_cast<std::size_t>(vop));
    std::size_t end = static_cast<std::size_t>(vop) + 1 < vops.size()
                          ? vops[static_cast<std::size_t>(vop) + 1]
                          : data.size();
    std::vector<std::size_t> starts;
    for (std::size_t i = begin + 4; i + 2 < end; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && (data[i + 2] & 0x80)) starts.push_back(i);
    return starts;
}

bool SameMb(const Picture& a, const Picture& b, int mx, int my) {
    for (int y = 0; y < 16; ++y)
        if (std::memcmp(&a.y[static_cast<std::size_t>(my * 16 + y) * a.width + mx * 16],
                        &b.y[static_cast<std::size_t>(my * 16 + y) * b.width + mx * 16], 16) != 0)
            return false;
    int cw = a.width / 2;
    for (int y = 0; y < 8; ++y)
        if (std::memcmp(&a.u[static_cast<std::size_t>(my * 8 + y) * cw + mx * 8],
                        &b.u[static_cast<std::size_t>(my * 8 + y) * cw + mx * 8], 8) != 0)
            return false;
    return true;
}

struct DamageCase {
    const char* stream;
    // Bytes from the packet's marker to the damage: the middle of a plain
    // packet; the motion partition of a partitioned one (damaged texture
    // keeps the motion, so nothing would be lost there).
    int offset;
};

class DamagedPacket : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPacket, LaterPacketsDecodeAndLostMacroblocksKeepThePreviousPicture) {
    Bytes clean = Fixture(GetParam().stream);
    Harness ok(clean);
    ASSERT_EQ(ok.Open(), 0);
    Picture first, second;
    ASSERT_TRUE(ok.Next(&first));
    ASSERT_TRUE(ok.Next(&second));
    ASSERT_EQ(second.coding_type, 1);
    MPEG4VopHeader* vop = ok.Decoder().Context()->vop;
    std::vector<int> packet(static_cast<std::size_t>(vop->mb_count));
    for (int n = 0; n < vop->mb_count; ++n)
        packet[static_cast<std::size_t>(n)] = vop->mb_info[n]->packet_index;
    std::vector<std::size_t> starts = PacketStarts(clean, 1);
    ASSERT_GE(starts.size(), 3u);
    // Zeros inside the second packet: no code of any table starts so.
    Bytes bad = clean;
    std::size_t at = GetParam().offset > 0 ? starts[0] + static_cast<std::size_t>(GetParam().offset)
                                           : (starts[0] + starts[1]) / 2 + 2;
    ASSERT_LT(at + 3, starts[1]);
    bad[at] = bad[at + 1] = bad[at + 2] = 0;
    Harness h(bad);
    ASSERT_EQ(h.Open(), 0);
    Picture f, damaged;
    ASSERT_TRUE(h.Next(&f));
    ASSERT_TRUE(h.Next(&damaged));
    int mbw = ok.Width() / 16;
    int lost = 0, kept = 0;
    for (int n = 0; n < vop->mb_count; ++n) {
        int mx = n % mbw, my = n / mbw;
        if (packet[static_cast<std::size_t>(n)] == 1) {
            EXPECT_TRUE(SameMb(damaged, first, mx, my)) << "lost macroblock " << n;
            ++lost;
        } else {
            EXPECT_TRUE(SameMb(damaged, second, mx, my)) << "macroblock " << n;
            ++kept;
        }
    }
    EXPECT_GT(lost, 0);
    EXPECT_GT(kept, lost);
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedPacket,
                         testing::Values(DamageCase{"ps176.m4v", 0}, DamageCase{"dp176.m4v", 5}),
                         [](const testing::TestParamInfo<DamageCase>& i) {
                             return std::string(i.param.stream).substr(0, 5);
                         });

TEST(DamagedReversibleTexture, OtherPacketsStayAndNothingFaults) {
    Bytes clean = Fixture("rvlc.m4v");
    Harness ok(clean);
    ASSERT_EQ(ok.Open(), 0);
    std::vector<Picture> want = ok.All();
    std::vector<std::size_t> starts = PacketStarts(clean, 1);
    ASSERT_GE(starts.size(), 2u);
    for (int flip = 0; flip < 24; ++flip) {
        Bytes bad = clean;
        // Bits of the second packet's texture (its last bytes).
        std::size_t at = starts[1] - 2 - static_cast<std::size_t>(flip % 6);
        bad[at] = static_cast<std::uint8_t>(bad[at] ^ (1 << (flip % 8)));
        Harness h(bad);
        ASSERT_EQ(h.Open(), 0);
        std::vector<Picture> got = h.All();
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(got[0].y, want[0].y);
        // The first packet of the damaged VOP is untouched.
        EXPECT_TRUE(SameMb(got[1], want[1], 0, 0));
    }
}

TEST(HeaderRecovery, ADamagedVopHeaderIsRebuiltFromAHeaderExtension) {
    VolOptions o;
    o.resync_marker_disable = false;
    BitWriter w;
    WriteVol(w, o);
    VopOptions v;
    WriteVopHeader(w, o, v);
    int eight[6] = {8, 0, 0, 0, 0, 0}, zero[6] = {};
    WriteIntraMb(w, eight);
    for (int m = 1; m < 4; ++m) WriteIntraMb(w, zero);
    // Second VOP: a quantiser of 0 damages its header; its second packet
    // repeats the VOP fields in a header extension.
    v.increment = 1;
    v.quant = 0;
    Stuffing(w);
    WriteVopHeader(w, o, v);
    WriteIntraMb(w, zero);
    WriteIntraMb(w, zero);
    PacketOptions p;
    p.mb_number = 2;
    p.hec = true;
    p.increment = 1;
    WritePacketHeader(w, o, p);
    int sixteen[6] = {16, 0, 0, 0, 0, 0};
    WriteIntraMb(w, sixteen);
    WriteIntraMb(w, zero);
    Stuffing(w);
    Harness h(w.build());
    ASSERT_EQ(h.Open(), 0);
    Picture a, b;
    ASSERT_TRUE(h.Next(&a));
    ASSERT_TRUE(h.Next(&b));
    EXPECT_EQ(a.y[0], 136);
    EXPECT_GE(b.result, 1);
    EXPECT_EQ(b.time, 1);
    EXPECT_EQ(b.y[0], 136);             // macroblock 0: lost, the previous picture
    EXPECT_EQ(b.y[16 * 32 + 0], 144);   // macroblock 2: rebuilt
    EXPECT_EQ(b.y[31 * 32 + 31], 144);  // macroblock 3 predicts from 2
}

TEST(DirectMode, AnchorsAtOneTimeGiveZeroVectors) {
    VolOptions o;
    o.width = o.height = 16;
    BitWriter w;
    WriteVol(w, o);
    VopOptions i;
    WriteVopHeader(w, o, i);
    int eight[6] = {8, 0, 0, 0, 0, 0};
    WriteIntraMb(w, eight);
    Stuffing(w);
    VopOptions p;
    p.type = 1;
    WriteVopHeader(w, o, p);  // same time as the I-VOP
    WriteInterMb(w, 2, 0);
    Stuffing(w);
    VopOptions b;
    b.type = 2;
    WriteVopHeader(w, o, b);
    w.put(1, 1);  // modb 1: direct, nothing more
    Stuffing(w);
    Harness h(w.build());
    ASSERT_EQ(h.Open(), 0);
    std::vector<Picture> all = h.All();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].coding_type, 2);
    EXPECT_EQ(all[2].result, 1);
    EXPECT_EQ(all[2].y, all[0].y);  // both anchors are the same flat picture
}

// A data-partitioned reversible-VLC I-VOP whose macroblocks code every
// block with 63 events.
Bytes LongTexture(int macroblocks) {
    VolOptions o;
    o.width = 16 * macroblocks;
    o.height = 16;
    o.resync_marker_disable = false;
    o.data_partitioned = true;
    o.reversible_vlc = true;
    BitWriter w;
    WriteVol(w, o);
    VopOptions v;
    WriteVopHeader(w, o, v);
    for (int m = 0; m < macroblocks; ++m) {
        Code(w, kMcbpcIntraCodes[3].code);                          // intra, both chroma blocks coded
        for (int b = 0; b < 6; ++b) Code(w, b < 4 ? "011" : "11");  // DC size 0
    }
    w.put(0x6B001, 19);
    for (int m = 0; m < macroblocks; ++m) {
        w.put(0, 1);
        Code(w, kCbpyCodes[15].code);
    }
    for (int m = 0; m < macroblocks; ++m)
        for (int b = 0; b < 6; ++b) {
            for (int e = 0; e < 62; ++e) Code(w, "1100");  // (0, 0, 1)
            Code(w, "10110");                              // (1, 0, 1)
        }
    Stuffing(w);
    return w.build();
}

TEST(ReversibleTexture, APartitionPastItsBufferLosesThePacket) {
    {
        Harness h(LongTexture(2));  // 3024 bits: fits
        ASSERT_EQ(h.Open(), 0);
        Picture p;
        ASSERT_TRUE(h.Next(&p));
        EXPECT_EQ(h.Decoder().Context()->vop->mb_info[1]->status, kMbDecoded);
    }
    Harness h(LongTexture(3));  // 4536 bits: more than the partition holds
    ASSERT_EQ(h.Open(), 0);
    Picture p;
    ASSERT_TRUE(h.Next(&p));
    for (int n = 0; n < 3; ++n) EXPECT_EQ(h.Decoder().Context()->vop->mb_info[n]->status, kMbLost);
}

TEST(Obmc, OverlappedPredictionWeighsTheNeighbourVectors) {
    VolOptions o;
    o.width = o.height = 48;
    o.obmc_disable = false;
    BitWriter w;
    WriteVol(w, o);
    VopOptions i;
    WriteVopHeader(w, o, i);
    std::mt19937 rng(7);
    for (int m = 0; m < 9; ++m) {
        int dc[6];
        for (int& d : dc) d = static_cast<int>(rng() % 41) - 20;
        WriteIntraMb(w, dc);
    }
    Stuffing(w);
    VopOptions p;
    p.type = 1;
    p.increment = 1;
    WriteVopHeader(w, o, p);
    int mvd[9][2] = {{2, 0}, {0, 4}, {-4, 2}, {2, -2}, {4, 0}, {-2, -4}, {0, 2}, {2, 2}, {-2, 0}};
    for (auto& d : mvd) WriteInterMb(w, d[0], d[1]);
    Stuffing(w);
    Harness h(w.build());
    ASSERT_EQ(h.Open(), 0);
    Picture ref, pred;
    ASSERT_TRUE(h.Next(&ref));
    ASSERT_TRUE(h.Next(&pred));
    MPEG4VopHeader* vop = h.Decoder().Context()->vop;
    auto vec = [&](int mb) {
        return std::pair{vop->mb_info[mb]->mv[0][0] / 2, vop->mb_info[mb]->mv[0][1] / 2};
    };
    for (int mb = 0; mb < 9; ++mb) {
        ASSERT_EQ(vop->mb_info[mb]->mv[0][0] % 2, 0);
        ASSERT_EQ(vop->mb_info[mb]->mv[0][1] % 2, 0);
    }
    // Samples of the centre macroblock's first block (its own vector,
    // the left macroblock's and the one above), integer vectors.
    auto at = [&](int x, int y, std::pair<int, int> v) {
        int sx = std::clamp(x + v.first, 0, 47), sy = std::clamp(y + v.second, 0, 47);
        return static_cast<int>(ref.y[static_cast<std::size_t>(sy) * 48 + sx]);
    };
    auto own = vec(4), left = vec(3), above = vec(1);
    struct Sample {
        int r, c, w_own, w_above, w_left, w_right_own;
    } samples[] = {// ITU-T H.263 Annex F: corner 4/2/2, row 0 right end 4/2/-/2,
                   // centre 6/1/1.
                   {0, 0, 4, 2, 2, 0},
                   {0, 7, 4, 2, 0, 2},
                   {3, 3, 6, 1, 1, 0}};
    for (const Sample& s : samples) {
        int x = 16 + s.c, y = 16 + s.r;
        int want = ((s.w_own + s.w_right_own) * at(x, y, own) + s.w_above * at(x, y, above) +
                    s.w_left * at(x, y, left) + 4) >>
                   3;
        EXPECT_EQ(pred.y[static_cast<std::size_t>(y) * 48 + x], want) << s.r << "," << s.c;
    }
}

}  // namespace
