// H.263 short-header pictures: source formats and GOB layout, temporal
// references and skipped pictures, pictures without GOB headers, the end
// of the sequence, and the texture passed over without being kept.
#include <gtest/gtest.h>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/bit_reader.h"
#include "support/test_support.h"

#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/mpeg4_harness.h"
#include "mpeg4/stream_builder.h"

namespace {

using namespace mpeg4test;

// The GOB layout has to tile the picture, which the last check in the loop verifies from the
// numbers alone: format 4 has 704/16 x 576/16 = 44 x 36 = 1584 macroblocks, and 18 GOBs of 88 give
// the same 1584, so a GOB there spans two macroblock rows.
TEST(ShortHeader, SourceFormats) {
    struct Case {
        int format, width, height, mbs_per_gob, gobs;
    } cases[] = {{1, 128, 96, 8, 6},
                 {2, 176, 144, 11, 9},
                 {3, 352, 288, 22, 18},
                 {4, 704, 576, 88, 18},
                 // 16CIF: four macroblock rows of 88 per GOB.
                 {5, 1408, 1152, 352, 18}};
    for (const Case& c : cases) {
        MPEG4VopHeader vop{};
        ASSERT_EQ(mpeg4_frame_size_from_source_format(c.format, &vop), 0);
        EXPECT_EQ(vop.vop_width, c.width);
        EXPECT_EQ(vop.vop_height, c.height);
        EXPECT_EQ(vop.mbs_per_gob, c.mbs_per_gob);
        EXPECT_EQ(vop.gobs_per_picture, c.gobs);
        EXPECT_EQ(c.mbs_per_gob * c.gobs, (c.width / 16) * (c.height / 16));
    }
    MPEG4VopHeader vop{};
    for (int f : {0, 6, 7}) EXPECT_EQ(mpeg4_frame_size_from_source_format(f, &vop), kShortBadSize);
}

TEST(ShortHeader, QcifOpensWithItsGeometry) {
    BitWriter w;
    ShortPicture p;
    p.source_format = 2;
    WriteShortPicture(w, p);
    Harness h(w.build());
    ASSERT_EQ(h.Open(), 0);
    MPEG4DecoderContext* dc = h.Decoder().Context();
    EXPECT_EQ(dc->vol->coded_width, 176);
    // 176 and 144 samples make 11 by 9 macroblocks, and a QCIF GOB is one row of 11, so the GOB
    // count equals the macroblock height.
    EXPECT_EQ(dc->picture->mb_width, 11);
    EXPECT_EQ(dc->picture->mb_height, 9);
    EXPECT_EQ(dc->vop->gobs_per_picture, 9);
    EXPECT_EQ(h.Decoder().FrameRate(), 30.0);
}

TEST(ShortHeader, TemporalReferenceGapsCountSkippedPictures) {
    // The reference is eight bits wide, so gaps are counted modulo 256. From 250 to 2 is a step of
    // 8, hence 7 skipped pictures; from 255 to 0 is a step of 1, hence none.
    struct Case {
        std::vector<int> refs;
        std::vector<int> skipped;  // of every picture after the first
    } cases[] = {{{0, 1, 3}, {0, 1}}, {{255, 0}, {0}}, {{250, 2}, {7}}};
    for (const Case& c : cases) {
        BitWriter w;
        for (std::size_t i = 0; i < c.refs.size(); ++i) {
            ShortPicture p;
            p.temporal_reference = c.refs[i];
            p.intra = i == 0;
            WriteShortPicture(w, p);
        }
        Harness h(w.build());
        ASSERT_EQ(h.Open(), 0);
        // The first picture has no predecessor to measure a gap from, so it is taken off before
        // the collecting loop.
        Picture first;
        ASSERT_TRUE(h.Next(&first));
        std::vector<int> got;
        // A delivered picture's result is one more than the number of pictures skipped before it,
        // hence the subtraction below.
        Picture p;
        while (h.Next(&p)) got.push_back(p.result - 1);
        EXPECT_EQ(got, c.skipped) << c.refs[0];
    }
}

TEST(ShortHeader, PicturesWithoutGobHeadersUseThePictureQuantiser) {
    BitWriter w;
    ShortPicture p;
    // With no header between GOBs the macroblocks run on without a break; a decoder that looked
    // for one would eat macroblock bits, and the flat samples would come out wrong.
    p.gob_headers = false;
    p.intradc = 100;  // every block: DC 800, samples 100
    WriteShortPicture(w, p);
    Harness h(w.build());
    ASSERT_EQ(h.Open(), 0);
    Picture pic;
    ASSERT_TRUE(h.Next(&pic));
    for (std::uint8_t v : pic.y) ASSERT_EQ(v, 100);
    for (std::uint8_t v : pic.u) ASSERT_EQ(v, 100);
}

TEST(ShortHeader, EndOfSequenceMarkerIsConsumed) {
    BitWriter w;
    ShortPicture p;
    WriteShortPicture(w, p);
    p.intra = false;
    p.temporal_reference = 1;
    WriteShortPicture(w, p);
    // In 22 bits, 0x3F is sixteen zeros and six ones. It shares its first 17 bits with the picture
    // start 0x20 and differs in the last five, so the reader has to look at those to tell the end
    // from another picture.
    w.put(0x3F, 22);  // short_video_end_marker
    w.align();
    Harness h(w.build());
    ASSERT_EQ(h.Open(), 0);
    Picture pic;
    EXPECT_TRUE(h.Next(&pic));
    EXPECT_TRUE(h.Next(&pic));
    EXPECT_EQ(pic.coding_type, 1);
    EXPECT_FALSE(h.Next(&pic));
}

TEST(ShortHeader, ALaterPictureOfAnotherSizeEndsTheStream) {
    BitWriter w;
    ShortPicture p;
    WriteShortPicture(w, p);
    p.temporal_reference = 1;
    p.source_format = 2;
    WriteShortPicture(w, p);
    Harness h(w.build());
    ASSERT_EQ(h.Open(), 0);
    Picture pic;
    EXPECT_TRUE(h.Next(&pic));
    EXPECT_FALSE(h.Next(&pic));
    EXPECT_EQ(h.Width(), 128);
}

// The video session's walk passes the texture of P pictures over: it must
// read exactly the bits that decoding it reads, picture after picture.
TEST(ShortHeader, PassedTextureReadsTheBitsTheDecodedOneReads) {
    for (const char* name : {"mpeg4/h263_176x144.h263", "video/mp4/h263.m4v"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> stream = testsupport::ReadFile(testsupport::DataDir() / name);
        ASSERT_FALSE(stream.empty());
        std::vector<std::pair<std::int64_t, int>> seen[2];
        for (int pass = 0; pass < 2; ++pass) {
            // One ring byte stays free, so the eight spare bytes let the entire file go in with
            // one write and no refill is needed.
            ByteFifo fifo(static_cast<std::int32_t>(stream.size() + 8));
            fifo.Write(stream.data(), static_cast<std::int32_t>(stream.size()));
            fifo.SetEndOfStream(1);
            MPEG4Decoder d(&fifo, 0, 0);
            ASSERT_EQ(d.Open(), 0);
            MPEG4DecoderContext* dc = d.Context();
            mpeg4_set_picture_planes(dc);
            dc->pass_p_texture = static_cast<std::uint8_t>(pass);
            while (mpeg4_read_short_picture(dc, 0, 0) == 0)
                seen[pass].emplace_back(mpeg4_bit_position(&dc->br), dc->vop->vop_coding_type);
            dc->pass_p_texture = 0;
        }
        // Two empty lists would also be equal, so the comparison proves something just when there
        // are several pictures and at least one P picture among them.
        EXPECT_GE(seen[0].size(), 5u);
        int p = 0;
        for (const auto& s : seen[0]) p += s.second == kVopP;
        EXPECT_GT(p, 0) << "P pictures to pass over";
        EXPECT_EQ(seen[0], seen[1]);
    }
}

}  // namespace
