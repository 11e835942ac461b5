// Real streams against ffmpeg's decode of the same file (tests/data/mpeg4,
// made by its make.sh): the first picture through the decoder entry, and
// whole GOPs through the harness, every picture in display order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/fixtures.h"
#include "mpeg4/mpeg4_harness.h"

namespace {

using mpeg4test::Picture;

// Size of one 4:2:0 picture as the reference files store it, with the chroma sides rounded up so
// that an odd width or height keeps its last column or row. 176x144 gives 25344 + 2 x 88 x 72 =
// 38016 bytes.
std::size_t FrameBytes(int w, int h) {
    return static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>((w + 1) / 2) * ((h + 1) / 2);
}

// The first picture the way the AVI path gets it: Open, DecodeFrame once.
Picture FirstPicture(const std::vector<std::uint8_t>& data, int* result) {
    // The whole stream goes in with one Write before a reader exists, so the FIFO must be able to
    // hold it all at once.
    ByteFifo fifo(static_cast<std::int32_t>(2 * data.size()));
    fifo.Write(data.data(), static_cast<std::int32_t>(data.size()));
    fifo.SetEndOfStream(1);
    MPEG4Decoder decoder(&fifo, 0, 0);
    Picture p;
    *result = decoder.Open();
    // On a failed Open the picture stays empty, and the caller has to look at *result before it
    // uses the return value.
    if (*result != 0) return p;
    MPEG4Planes* planes = nullptr;
    *result = decoder.DecodeFrame(&planes);
    // The planes are copied while the decoder is still open, because the returned picture outlives
    // the decoder and its FIFO.
    if (*result == 0) mpeg4test::CopyPlanes(*planes, planes->width, planes->height, &p);
    decoder.Close();
    return p;
}

// The expected size is kept here as well, so a wrongly parsed header fails before any pixel is
// compared. For ps176.m4v and dp176.m4v the reference is p176, so those streams need no reference
// file of their own.
struct FirstCase {
    const char* stream;
    const char* reference;  // stream whose reference holds the same first picture
    int width, height;
};

class FirstVop : public testing::TestWithParam<FirstCase> {};

TEST_P(FirstVop, IsWithin40DbOfFfmpeg) {
    const FirstCase& c = GetParam();
    int result;
    Picture p = FirstPicture(mpeg4test::Fixture(c.stream), &result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    std::vector<std::uint8_t> ref = mpeg4test::Reference(c.reference);
    // At least one picture is enough here: the reference may hold the whole stream, and the
    // comparison reads only from its start.
    ASSERT_GE(ref.size(), FrameBytes(c.width, c.height));
    mpeg4test::PlanePsnr psnr = mpeg4test::ComparePicture(p, ref.data());
    // The planes are judged one by one, so a good luma plane cannot hide damaged chroma.
    EXPECT_GE(psnr.y, 40.0);
    EXPECT_GE(psnr.u, 40.0);
    EXPECT_GE(psnr.v, 40.0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FirstVop,
    testing::Values(FirstCase{"i176.m4v", "i176", 176, 144}, FirstCase{"i352.m4v", "i352", 352, 288},
                    FirstCase{"i720.m4v", "i720", 720, 576}, FirstCase{"i180.m4v", "i180", 180, 150},
                    FirstCase{"xvid176.m4v", "xvid176", 176, 144},
                    // quant_type 1 without loaded matrices: the standard's
                    // default matrices (a flat 16 would miss by far).
                    FirstCase{"mq176.m4v", "mq176", 176, 144}, FirstCase{"mat176.m4v", "mat176", 176, 144},
                    FirstCase{"alt176.m4v", "alt176", 176, 144}, FirstCase{"mv4176.m4v", "mv4176", 176, 144},
                    FirstCase{"qpel176.m4v", "qpel176", 176, 144},
                    FirstCase{"ilme176.m4v", "ilme176", 176, 144}, FirstCase{"bf176.m4v", "bf176", 176, 144},
                    FirstCase{"gmc176.m4v", "gmc176", 176, 144}, FirstCase{"ps176.m4v", "p176", 176, 144},
                    FirstCase{"dp176.m4v", "p176", 176, 144}, FirstCase{"rvlc.m4v", "rvlc", 96, 64}),
    [](const testing::TestParamInfo<FirstCase>& i) {
        // gtest accepts only letters, digits and underscores in a parameter name, so the extension
        // is cut off: "ps176.m4v" becomes "ps176".
        std::string n = i.param.stream;
        return n.substr(0, n.find('.'));
    });

// The number of pictures is that of the coded ones, and min_psnr applies to every coding type
// other than B.
struct GopCase {
    const char* stream;
    int pictures;
    double min_psnr;
    double min_psnr_b;  // B pictures (quarter-sample B-VOPs: half-sample luma)
};

class WholeGop : public testing::TestWithParam<GopCase> {};

// Decodes the stream to its end, drops the pictures that were not coded, puts the rest in display
// order and compares each with the reference picture at the same index. The order matters because
// the reference is stored as shown, while the harness delivers pictures as decoded.
TEST_P(WholeGop, EveryPictureIsWithinItsBoundOfFfmpeg) {
    const GopCase& c = GetParam();
    mpeg4test::Harness h(mpeg4test::Fixture(c.stream));
    ASSERT_EQ(h.Open(), 0);
    std::vector<Picture> all = h.All();
    std::vector<Picture> coded;
    // A picture that was not coded is left out before reordering, so it can neither count towards
    // the expected number nor shift the indices of those after it.
    for (Picture& p : all)
        if (p.coded) coded.push_back(p);
    std::vector<Picture> shown = mpeg4test::DisplayOrder(coded);
    // This is fatal, since one picture too many or too few would pair all later ones with the
    // wrong reference.
    ASSERT_EQ(static_cast<int>(shown.size()), c.pictures);
    std::vector<std::uint8_t> ref = mpeg4test::Reference(c.stream);
    std::size_t fb = FrameBytes(h.Width(), h.Height());
    // The exact size ties the reference to the decoded dimensions and keeps the offset i * fb
    // below inside the buffer.
    ASSERT_EQ(ref.size(), fb * shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Reference pictures lie back to back: at 176x144, picture 2 starts at byte 2 x 38016 =
        // 76032.
        mpeg4test::PlanePsnr psnr = mpeg4test::ComparePicture(shown[i], ref.data() + i * fb);
        double bound = shown[i].coding_type == 2 ? c.min_psnr_b : c.min_psnr;
        // Min() is the weakest of the three planes. The check does not stop the loop, so one run
        // lists every picture that misses its bound.
        EXPECT_GE(psnr.Min(), bound) << "picture " << i << " type " << shown[i].coding_type << " Y " << psnr.y
                                     << " U " << psnr.u << " V " << psnr.v;
        // Only a negative result counts as a decoding failure here.
        EXPECT_GE(shown[i].result, 0) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, WholeGop,
                         testing::Values(GopCase{"p176.m4v", 6, 35, 35}, GopCase{"mv4176.m4v", 6, 35, 35},
                                         GopCase{"qpel176.m4v", 6, 35, 35}, GopCase{"ilme176.m4v", 6, 35, 35},
                                         // Field direct mode, also for skipped direct macroblocks:
                                         // frame direct vectors there still give about 44 dB, so
                                         // this stream is held to 50.
                                         GopCase{"ilmebf176.m4v", 6, 50, 50},
                                         // Resync markers of B-VOPs sized by the larger f-code.
                                         GopCase{"psbf176.m4v", 6, 35, 35}, GopCase{"bf176.m4v", 6, 35, 35},
                                         GopCase{"bfmv4176.m4v", 6, 35, 35},
                                         // Documented limit: quarter-sample B-VOPs predict luma at
                                         // half-sample accuracy, so their pictures are not held
                                         // to 35 dB (only to a recognisable picture).
                                         GopCase{"qpelbf176.m4v", 6, 35, 25},
                                         GopCase{"gmc176.m4v", 6, 35, 35}, GopCase{"rvlc.m4v", 4, 35, 35},
                                         GopCase{"h263_176x144.h263", 6, 35, 35}),
                         [](const testing::TestParamInfo<GopCase>& i) {
                             // Cutting at the first dot turns "h263_176x144.h263" into
                             // "h263_176x144", which gtest accepts as a name.
                             std::string n = i.param.stream;
                             return n.substr(0, n.find('.'));
                         });

// Makes sure that gmc176.m4v really contains sprite pictures with three warping points. Without
// them its entry in the suite above could pass while global motion compensation was never run.
TEST(WholeGop, LibxvidStreamsHoldSpriteVops) {
    mpeg4test::Harness h(mpeg4test::Fixture("gmc176.m4v"));
    ASSERT_EQ(h.Open(), 0);
    EXPECT_EQ(h.Decoder().Context()->vol->no_of_sprite_warping_points, 3);
    int s_vops = 0;
    // Coding type 3 is an S-VOP, and each comparison adds 0 or 1 to the count.
    for (const Picture& p : h.All()) s_vops += p.coding_type == 3;
    EXPECT_GT(s_vops, 0);
}

// Decodes the plain stream first and then holds both packetised variants to its pictures, instead
// of to a reference file.
TEST(VideoPackets, PartitionedStreamsDecodeAsThePlainOne) {
    mpeg4test::Harness plain(mpeg4test::Fixture("p176.m4v"));
    ASSERT_EQ(plain.Open(), 0);
    std::vector<Picture> want = plain.All();
    for (const char* name : {"ps176.m4v", "dp176.m4v"}) {
        mpeg4test::Harness h(mpeg4test::Fixture(name));
        ASSERT_EQ(h.Open(), 0);
        std::vector<Picture> got = h.All();
        // Pictures are paired by index without filtering or reordering, so the lists must be
        // equally long before the loop reads want[i].
        ASSERT_EQ(got.size(), want.size()) << name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // ComparePicture takes one contiguous buffer, so the planes are joined as Y, U, V, the
            // same layout as a reference file.
            std::vector<std::uint8_t> flat = want[i].y;
            flat.insert(flat.end(), want[i].u.begin(), want[i].u.end());
            flat.insert(flat.end(), want[i].v.begin(), want[i].v.end());
            EXPECT_GE(mpeg4test::ComparePicture(got[i], flat.data()).Min(), 40.0) << name << " picture " << i;
        }
    }
}

struct H263Case {
    const char* stream;
    int width, height;
};

class H263First : public testing::TestWithParam<H263Case> {};

TEST_P(H263First, IsWithin40DbAtEverySize) {
    const H263Case& c = GetParam();
    mpeg4test::Harness h(mpeg4test::Fixture(c.stream));
    ASSERT_EQ(h.Open(), 0);
    // The short header flag and both dimensions are checked first, because the comparison means
    // nothing if the stream was taken for another kind or size.
    ASSERT_TRUE(h.Decoder().IsShortHeader());
    EXPECT_EQ(h.Decoder().FrameRate(), 30.0);
    ASSERT_EQ(h.Width(), c.width);
    ASSERT_EQ(h.Height(), c.height);
    Picture p;
    ASSERT_TRUE(h.Next(&p));
    std::vector<std::uint8_t> ref = mpeg4test::Reference(c.stream);
    // One bound covers the weakest plane, and only the first picture of the reference is read.
    EXPECT_GE(mpeg4test::ComparePicture(p, ref.data()).Min(), 40.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, H263First,
                         testing::Values(H263Case{"h263_128x96.h263", 128, 96},
                                         H263Case{"h263_176x144.h263", 176, 144},
                                         H263Case{"h263_352x288.h263", 352, 288},
                                         H263Case{"h263_704x576.h263", 704, 576},
                                         // 16CIF: four macroblock rows per GOB.
                                         H263Case{"h263_1408x1152.h263", 1408, 1152}),
                         [](const testing::TestParamInfo<H263Case>& i) {
                             // The test is named after its size, such as "176x144", so two cases
                             // of equal size would clash.
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
