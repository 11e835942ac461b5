// Damaged P and B streams end in a status of the interface, never a crash, a
// hang or a read outside the padded planes (the sanitizer tree checks the
// last): cuts inside picture headers, inside macroblock rows and at picture
// boundaries, flipped bytes, and vectors at the extremes of every MVRANGE at
// the picture's corners. Decoding allocates nothing.
#include <random>

#include "wmv/support/pb_fixtures.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

bool IsFrameStatus(WmvStatus s) {
    return s == WMV_OK || s == WMV_ERR_STREAM || s == WMV_ERR_NO_REFERENCE || s == WMV_ERR_HEADER ||
           s == WMV_ERR_BITSTREAM || s == WMV_ERR_NO_DATA;
}

// Decodes the frames in order, each asked for its output; false when a
// status is not one of the interface's or decoding allocated.
void DecodeFrames(const RcvStream& r, const std::vector<Bytes>& frames, const std::string& what) {
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, r.sequence_header, r.width, r.height);
    wmv_testing::FailAllocationAfter(-1);
    for (const Bytes& f : frames) {
        input.SetFrame(f);
        std::uint16_t ready = 0;
        const WmvStatus s = wmv_decode_frame(d.get(), &ready, 0);
        EXPECT_TRUE(IsFrameStatus(s)) << what << ": " << s;
        Picture p;
        OutputI420(d.get(), &p);
    }
    EXPECT_EQ(wmv_testing::FailAllocationAfter(-1), 0) << what << ": decoding allocated memory";
}

TEST(PbBadInput, CutStreams) {
    for (const NamedStream& ns : PbFixtureStreams()) {
        const RcvStream r = *ParseRcv(ns.rcv);
        const std::size_t n = r.frames.size();
        // Pictures left out (a cut at a picture boundary) and pictures cut
        // inside their header (1 to 4 bytes) and inside their macroblock
        // rows (a third, two thirds, all but a byte).
        for (std::size_t k : {std::size_t{1}, n / 2, n - 1}) {
            for (int cut = 0; cut < 8; ++cut) {
                std::vector<Bytes> frames = r.frames;
                Bytes& f = frames[k];
                const std::size_t keep[8] = {0, 1, 2, 3, 4, f.size() / 3, 2 * f.size() / 3, f.size() - 1};
                if (cut == 0)
                    frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(k));
                else
                    f.resize(keep[cut]);
                DecodeFrames(r, frames, ns.name + " frame " + std::to_string(k) + " cut " + std::to_string(cut));
            }
        }
    }
}

TEST(PbBadInput, FlippedBytes) {
    std::mt19937 rng(31);
    for (const NamedStream& ns : PbFixtureStreams()) {
        const RcvStream r = *ParseRcv(ns.rcv);
        for (int variant = 0; variant < 12; ++variant) {
            std::vector<Bytes> frames = r.frames;
            for (std::size_t k = 1; k < frames.size(); ++k) {
                Bytes& f = frames[k];
                if (f.empty() || rng() % 2) continue;
                const int flips = 1 + static_cast<int>(rng() % 4);
                for (int i = 0; i < flips; ++i) f[rng() % f.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            }
            DecodeFrames(r, frames, ns.name + " variant " + std::to_string(variant));
        }
    }
}

// Every vector an escape can code, at each MVRANGE, in the corner
// macroblocks of one-vector, four-vector and B pictures, bicubic and
// bilinear: every prediction stays inside the padded planes.
TEST(PbBadInput, ExtremeVectorsAtTheCorners) {
    for (std::uint32_t range = 0; range < 4; ++range) {
        for (int kind = 0; kind < 4; ++kind) {
            SequenceHeader s;
            s.extended_mv = 1;
            s.max_b_frames = 1;
            std::vector<InterPlan> plans;
            for (int k = 0; k < 3; ++k) {
                InterPlan p;
                p.header.kind = k == 1 ? PictureKind::B : PictureKind::P;
                p.header.mvrange = range;
                p.header.pqindex = 12;
                p.header.mvmode = kind == 0 ? MVMODE_1MV : (kind == 1 ? MVMODE_MIXED : (kind == 2 ? MVMODE_1MV_HALFPEL : MVMODE_1MV_HALFPEL_BILINEAR));
                p.header.bmvmode = kind % 2;
                p.header.direct.mode = 0;
                p.header.skip.mode = 0;
                p.options.skip_share = 0;
                p.options.intra_share = 0;
                p.edit = [k](InterPicture& q) {
                    int i = 0;
                    for (InterMacroblock& mb : q.mbs) {
                        for (MvData& m : mb.mv) {
                            m.escape = true;
                            m.intra = false;
                            // The widest fields' extremes: the wrap then gives
                            // the range's ends.
                            m.dx = (i + k) % 2 ? 0x7FFF : 0x1000;
                            m.dy = (i / 2 + k) % 2 ? 0x7FF : 0x400;
                        }
                        if (mb.kind == 1) mb.kind = 4;
                        ++i;
                    }
                };
                plans.push_back(p);
            }
            const Bytes rcv = WriteStreamOf(s, 48, 32, plans, 90 + range);
            const RcvStream r = *ParseRcv(rcv);
            MemoryInput input;
            DecoderPtr d = MakeWmv3(input, r.sequence_header, r.width, r.height);
            for (const Bytes& f : r.frames) {
                input.SetFrame(f);
                std::uint16_t ready = 0;
                EXPECT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK) << "range " << range << " kind " << kind;
            }
        }
    }
}

}  // namespace
}  // namespace wmvtest

namespace wmvtest {
namespace {

// Intra blocks of P pictures with the widest escape-3 levels: their
// transform outputs span the 16-bit range, and the samples are clamped
// without a table lookup outside the clip table.
TEST(PbBadInput, IntraBlocksOfExtremeLevels) {
    SequenceHeader s;
    std::vector<InterPlan> plans(2);
    for (InterPlan& p : plans) {
        p.header.kind = PictureKind::P;
        p.header.pqindex = 7;  // 11-bit escape-3 levels below quantiser 8
        p.options.skip_share = 0;
        p.edit = [](InterPicture& q) {
            q.escape3_level_bits = 11;
            q.escape3_run_bits = 6;
            int i = 0;
            for (InterMacroblock& mb : q.mbs) {
                mb.four = false;
                mb.skipped = false;
                mb.mv[0] = MvData{};
                mb.mv[0].intra = true;
                mb.mv[0].more = true;
                mb.cbpcy = 63;
                for (ResidualBlock& b : mb.blocks) {
                    b.intra.dc = 0;
                    b.intra.events.clear();
                    for (int k = 0; k < 8; ++k)
                        b.intra.events.push_back({0, (i + k) % 2 ? 2047 : -2047, k == 7, 3});
                }
                ++i;
            }
        };
    }
    const RcvStream r = *ParseRcv(WriteStreamOf(s, 64, 48, plans, 5));
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, r.sequence_header, r.width, r.height);
    for (const Bytes& f : r.frames) {
        input.SetFrame(f);
        std::uint16_t ready = 0;
        EXPECT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
        Picture p;
        EXPECT_EQ(OutputI420(d.get(), &p), WMV_OK);
    }
}

}  // namespace
}  // namespace wmvtest
