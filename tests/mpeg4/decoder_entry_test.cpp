// The decoder entry: frame queues, plane sets and their borders, what
// DecodeFrame hands out, a second Open, and two decoders at once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/fixtures.h"
#include "mpeg4/mpeg4_harness.h"
#include "mpeg4/stream_builder.h"

namespace {

using namespace mpeg4test;

// The queue starts with room for five, so the sixth Push is the one that has to grow it, to 5 + 10
// = 15, without disturbing the entries already there.
TEST(FrameQueue, GrowsByTenAndKeepsTheOrder) {
    MPEG4Frame frames[6];
    MPEG4FrameQueue q(5);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(q.Push(&frames[i]));
    EXPECT_EQ(q.Capacity(), 15);
    EXPECT_EQ(q.Count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(q.Peek(i), &frames[i]);
    EXPECT_EQ(q.Peek(6), nullptr);  // never waits for an entry to arrive
}

// Taking index 2 must close the gap, so that the remaining a, b and d then come out from the front
// in their old order, and an empty queue gives null.
TEST(FrameQueue, TakeFromTheMiddleLeavesTheOthersInOrder) {
    MPEG4Frame a, b, c, d;
    MPEG4FrameQueue q(5);
    for (MPEG4Frame* f : {&a, &b, &c, &d}) q.Push(f);
    EXPECT_EQ(q.Take(2), &c);
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(q.Take(0), &a);
    EXPECT_EQ(q.Take(0), &b);
    EXPECT_EQ(q.Take(0), &d);
    EXPECT_EQ(q.Take(0), nullptr);
}

TEST(Planes, QcifLayoutAndBlackFill) {
    MPEG4Planes* p = nullptr;
    ASSERT_EQ(mpeg4_alloc_planes(&p, 176, 144), 0);
    // The expected numbers follow from a luma border of 32 samples on each side: 176 + 64 = 240
    // for the stride and 144 + 64 = 208 rows. Chroma has half of each, with a border of 16.
    EXPECT_EQ(p->luma_stride, 240);
    EXPECT_EQ(p->chroma_stride, 120);
    EXPECT_EQ(p->luma_rows, 208);
    // The visible picture begins 32 rows down and 32 columns in, which is 32 x 240 + 32 bytes
    // after the base.
    EXPECT_EQ(p->y - p->y_base, (240 + 1) * 32);
    EXPECT_EQ(p->u - p->u_base, (120 + 1) * 16);
    // Black once a frame is first used, and only then.
    EXPECT_EQ(p->black, 0);
    mpeg4_ready_planes(p);
    EXPECT_EQ(p->y[0], 16);
    // The last byte of the allocation belongs to the bottom border, so this shows that the fill
    // covers more than the visible area.
    EXPECT_EQ(p->y_base[240 * 208 - 1], 16);
    EXPECT_EQ(p->v[-1], 128);
    EXPECT_EQ(p->u_base[120 * 104 - 1], 128);
    p->y[0] = 50;
    mpeg4_ready_planes(p);
    // A second call must leave the picture alone, or decoded content would be painted over.
    EXPECT_EQ(p->y[0], 50);
    mpeg4_free_planes(p);
}

TEST(Planes, BorderPaddingRepeatsTheEdges) {
    MPEG4Planes* p = nullptr;
    ASSERT_EQ(mpeg4_alloc_planes(&p, 32, 16), 0);
    // The values wrap at 256, so rows 8 to 15 repeat rows 0 to 7, but neighbouring samples always
    // differ. A border copied from a column or row next to the edge is therefore noticed.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) p->y[y * p->luma_stride + x] = static_cast<std::uint8_t>(y * 32 + x);
    MPEG4Picture pic{};
    pic.width = 32, pic.height = 16, pic.luma_stride = p->luma_stride;
    pic.chroma_width = 16, pic.chroma_height = 8, pic.chroma_stride = p->chroma_stride;
    mpeg4_pad_borders(p->y, p->u, p->v, &pic);
    int s = p->luma_stride;
    for (int r = 1; r <= 32; ++r)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(p->y[-r * s + x], p->y[x]) << r << " " << x;
    EXPECT_EQ(p->y[-32 * s - 32], p->y[0]);                       // top-left corner
    // Row 47 and column 63 form the outermost corner: 32 beyond the last row, 15, and the last
    // column, 31.
    EXPECT_EQ(p->y[(15 + 32) * s + 31 + 32], p->y[15 * s + 31]);  // bottom-right
    EXPECT_EQ(p->y[5 * s - 7], p->y[5 * s]);
    EXPECT_EQ(p->y[5 * s + 40], p->y[5 * s + 31]);
    mpeg4_free_planes(p);
}

// Owns a FIFO filled with a complete stream and the decoder reading from it. The FIFO is declared
// first, so it is destroyed last and the decoder's pointer to it stays valid throughout.
struct Decoder {
    explicit Decoder(const Bytes& data) : fifo(static_cast<std::int32_t>(2 * data.size() + 64)) {
        fifo.Write(data.data(), static_cast<std::int32_t>(data.size()));
        fifo.SetEndOfStream(1);
        d = std::make_unique<MPEG4Decoder>(&fifo, 0, 0);
    }
    ByteFifo fifo;
    std::unique_ptr<MPEG4Decoder> d;
};

TEST(DecodeFrame, HandsOutTheDecodedPictureAndRefusesASecondOpen) {
    VolOptions o;
    Decoder dec(FlatIntraStream(o, 1, 8));
    ASSERT_EQ(dec.d->Open(), 0);
    // The refused call must not harm the open decoder, which still delivers its picture below.
    EXPECT_EQ(dec.d->Open(), kMpeg4Fail);
    MPEG4Planes* planes = nullptr;
    ASSERT_EQ(dec.d->DecodeFrame(&planes), 0);
    EXPECT_EQ(planes->width, 32);
    // The first block's DC differential 8 gives (1024 + 64) / 8.
    EXPECT_EQ(planes->y[0], 136);
    // The far corner of the picture must hold the same level as the first pixel.
    EXPECT_EQ(planes->y[planes->luma_stride * 31 + 31], 136);
}

TEST(DecodeFrame, NothingToHandOutGivesTwo) {
    // No VOP before the end code: the frame holds no picture.
    VolOptions o;
    BitWriter w;
    WriteVol(w, o);
    StartCode(w, 0xB1);
    Decoder empty(w.build());
    ASSERT_EQ(empty.d->Open(), 0);
    MPEG4Planes* planes = nullptr;
    EXPECT_EQ(empty.d->DecodeFrame(&planes), 2);
    // Asking again gives the same answer, and the caller's pointer is left untouched both times.
    EXPECT_EQ(empty.d->DecodeFrame(&planes), 2);
    EXPECT_EQ(planes, nullptr);
    // A VOP that is not coded, with the stream going on.
    BitWriter n;
    WriteVol(n, o);
    VopOptions v;
    v.coded = false;
    WriteVopHeader(n, o, v);
    Stuffing(n);
    Bytes more = FlatIntraStream(o, 1);
    Bytes data = n.build();
    data.insert(data.end(), more.begin(), more.end());
    Decoder skip(data);
    ASSERT_EQ(skip.d->Open(), 0);
    // The call reports the picture that was not coded, rather than running on to the coded one
    // behind it.
    EXPECT_EQ(skip.d->DecodeFrame(&planes), 2);
}

// Each stream is decoded alone first, then both in alternation. State shared between decoders
// would show up as differing bytes.
TEST(DecodeFrame, TwoDecodersOpenAtOnceGiveTheirOwnPictures) {
    Bytes a = Fixture("bf176.m4v"), b = Fixture("qpel176.m4v");
    std::vector<Picture> alone_a, alone_b;
    {
        Harness h(a);
        ASSERT_EQ(h.Open(), 0);
        alone_a = h.All();
    }
    {
        Harness h(b);
        ASSERT_EQ(h.Open(), 0);
        alone_b = h.All();
    }
    Harness ha(a), hb(b);
    ASSERT_EQ(ha.Open(), 0);
    ASSERT_EQ(hb.Open(), 0);
    Picture pa, pb;
    // The loop follows the first stream, so the second must hold at least as many pictures for its
    // index and the subtraction at the end to be valid.
    for (std::size_t i = 0; i < alone_a.size(); ++i) {
        ASSERT_TRUE(ha.Next(&pa));
        ASSERT_TRUE(hb.Next(&pb));
        EXPECT_EQ(pa.y, alone_a[i].y) << i;
        EXPECT_EQ(pa.u, alone_a[i].u) << i;
        EXPECT_EQ(pb.y, alone_b[i].y) << i;
        EXPECT_EQ(pb.v, alone_b[i].v) << i;
    }
    // Closing one leaves the other's state alone.
    ha.Decoder().Close();
    std::vector<Picture> rest = hb.All();
    EXPECT_EQ(rest.size(), alone_b.size() - alone_a.size());
}

// Only half of the data is written and its end is never marked. Both calls must return instead of
// waiting for more, and the decoder must then report the end by itself.
TEST(DecodeFrame, AFifoWithoutItsEndOfStreamStillEnds) {
    Bytes data = Fixture("i176.m4v");
    ByteFifo fifo(static_cast<std::int32_t>(data.size() * 2));
    fifo.Write(data.data(), static_cast<std::int32_t>(data.size() / 2));
    MPEG4Decoder d(&fifo, 0, 0);
    ASSERT_EQ(d.Open(), 0);
    MPEG4Planes* planes = nullptr;
    EXPECT_EQ(d.DecodeFrame(&planes), 0);  // half a picture
    EXPECT_EQ(d.DecodeFrame(&planes), 0);
    EXPECT_TRUE(d.EndOfStream());
}

}  // namespace
