// The decoder over small generated video streams: header fields, the
// picture search, the bit-rate scan, field pictures, far vectors and a
// change of the picture geometry.
#include <gtest/gtest.h>

#include <memory>

#include "base/binary_stream.h"
#include "base/exceptions.h"
#include "image/image_buffer.h"
#include "mpeg/decoder_harness.h"
#include "mpeg/mpeg_file_info.h"
#include "mpeg/stream_builder.h"
#include "mpeg/system_parser.h"
#include "mpeg/video_decoder.h"
#include "support/test_support.h"

using namespace mpegtest;

namespace {

// A decoder initialised on an elementary stream held in memory.
struct Decoder {
    explicit Decoder(Bytes b) : bytes(std::move(b)), stream(bytes.data(), static_cast<std::uint32_t>(bytes.size())) {
        parser = std::make_unique<MPEGSystemParser>(&stream);
        parser->Refill();
        int type = 0;
        parser->DetectSystemType(&type);
        ok = decoder.Init(parser.get());
    }
    // The next picture of any kind at full size, decoded into y, cb, cr.
    bool Next() {
        if (!scaled && !(scaled = decoder.SetOutputScale(0))) return false;
        return decoder.NextPicture(MPEGVideoDecoder::kAnyPicture) && decoder.DecodePicture(&y, &cb, &cr);
    }
    Bytes bytes;
    MemoryBinaryStream stream;
    std::unique_ptr<MPEGSystemParser> parser;
    MPEGVideoDecoder decoder;
    int ok = 0;
    int scaled = 0;
    std::uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
};

std::filesystem::path Mpeg(const std::string& name) { return testsupport::DataDir() / "video" / "mpeg" / name; }

// A 32 x 32 I picture of DC-only macroblocks: luminance 138, 148 / 108, 168.
VideoWriter& IPicture(VideoWriter& w, int structure = 3, int dc = 0) {
    w.PictureHeader(1).PictureCodingExtension(structure);
    if (structure != 3) {
        // One row of two macroblocks per field, all at 128 + dc.
        const int d[6] = {dc, 0, 0, 0, 0, 0}, z[6] = {};
        w.Slice(0).IntraDcMacroblock(d).IntraDcMacroblock(z);
        return w;
    }
    const int first[6] = {10, 0, 0, 0, 0, 0}, second[6] = {10, 0, 0, 0, 0, 0};
    const int third[6] = {-20, 0, 0, 0, 0, 0}, fourth[6] = {60, 0, 0, 0, 0, 0};
    w.Slice(0).IntraDcMacroblock(first).IntraDcMacroblock(second);
    w.Slice(1).IntraDcMacroblock(third).IntraDcMacroblock(fourth);
    return w;
}

}  // namespace

TEST(MpegVideoStream, SequenceHeaderFields) {
    struct Row {
        int code, x1024;
    };
    for (const Row r : {Row{1, 24551}, Row{3, 25600}, Row{4, 30689}, Row{7, 61379}, Row{8, 61440}, Row{0, 1024},
                        Row{9, 1024}, Row{15, 1024}}) {
        VideoWriter w;
        w.SequenceHeader(32, 32, r.code).SequenceExtension();
        Decoder d(w.Build());
        ASSERT_TRUE(d.ok) << r.code;
        EXPECT_EQ(d.decoder.FrameRateX1024(), r.x1024) << r.code;
    }
    // horizontal_size_extension 1 adds 4096.
    VideoWriter wide;
    wide.SequenceHeader(16, 16).SequenceExtension(1, 1, 1, 0);
    Decoder d(wide.Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.decoder.HorizontalSize(), 4096 + 16);
    EXPECT_EQ(d.decoder.CodedWidth(), 4096 + 16);
    // Pictures above 1920 x 1088 only from files that could hold them.
    VideoWriter huge;
    huge.SequenceHeader(4000, 4000).SequenceExtension();
    Decoder tooBig(huge.Build());
    EXPECT_FALSE(tooBig.ok);
    // Zero sizes, aspect ratio or bit rate reject the header.
    struct Bad {
        int w, h, aspect;
        std::uint32_t rate;
    };
    for (const Bad b : {Bad{0, 32, 1, 100}, Bad{32, 0, 1, 100}, Bad{32, 32, 0, 100}, Bad{32, 32, 1, 0}}) {
        VideoWriter w;
        w.SequenceHeader(b.w, b.h, 3, b.aspect, b.rate).SequenceExtension();
        Decoder bad(w.Build());
        EXPECT_FALSE(bad.ok);
    }
}

TEST(MpegVideoStream, Mpeg1KeepsItsDefaults) {
    CrtFileStream stream(Mpeg("es-mpeg1.m1v").c_str(), 0);
    MPEGSystemParser parser(&stream);
    parser.Refill();
    MPEGVideoDecoder d;
    ASSERT_TRUE(d.Init(&parser));
    EXPECT_EQ(d.IsMPEG2(), 0);
    EXPECT_EQ(d.ChromaFormat(), 1);
    EXPECT_EQ(d.PictureStructure(), 3);
    EXPECT_EQ(d.ProgressiveSequence(), 1);
    // An elementary stream leaves the byte source out of packet mode.
    EXPECT_EQ(parser.PacketMode(), 0);
    EXPECT_EQ(d.SystemStream(), 0);
}

// Wanted type 5 passes over B pictures, type 1 over P and B pictures.
TEST(MpegVideoStream, NextPictureOfWantedKind) {
    struct Row {
        int wanted;
        std::string types;
    };
    // es-mpeg2.m2v in stream order: I P B B P B B P B B I B B.
    const Row rows[] = {{0, "IPBBPBBPBBIBB"}, {5, "IPPPI"}, {1, "II"}, {3, "BBBBBBBB"}, {2, "PPP"}};
    for (const Row& r : rows) {
        CrtFileStream stream(Mpeg("es-mpeg2.m2v").c_str(), 0);
        MPEGSystemParser parser(&stream);
        parser.Refill();
        MPEGVideoDecoder d;
        ASSERT_TRUE(d.Init(&parser));
        std::string types;
        while (d.NextPicture(r.wanted)) types += "?IPBD"[d.PictureCodingType()];
        EXPECT_EQ(types, r.types) << r.wanted;
    }
}

// At 25 frames per second a mode 0 scan covers 75 pictures in windows of
// 25: it samples at the starts of pictures 26 and 51, and ends before a
// 76th could close a third window.
TEST(MpegVideoStream, BitRateScanWindows) {
    VideoWriter w;
    w.SequenceHeader(32, 32, 3);
    for (int n = 1; n <= 80; ++n) {
        // Pictures 26 to 50 carry two bytes of extra information, 51 to 75
        // four, and the rest a hundred: each such byte counts 1.
        w.PictureHeader(1, n <= 25 ? 0 : n <= 50 ? 2 : n <= 75 ? 4 : 100);
    }
    Decoder d(w.Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.decoder.ScanBitRate(0, 0), 1);
    EXPECT_EQ(d.decoder.PeakBitsPerWindow(), 25 * (29 + 2));
    // A scan that meets the end of the data before a window ends measured
    // nothing: 0, and the peak stays 0.
    VideoWriter few;
    few.SequenceHeader(32, 32, 3).PictureHeader(1).PictureHeader(1);
    Decoder short_(few.Build());
    EXPECT_EQ(short_.decoder.ScanBitRate(0, 0), 0);
    EXPECT_EQ(short_.decoder.PeakBitsPerWindow(), 0);
}

// A P picture whose vector points far outside the picture predicts from
// the replicated edge; macroblocks it never codes keep the black the
// planes were made with.
TEST(MpegVideoStream, FarVectorsReadTheEdge) {
    VideoWriter w;
    w.SequenceHeader(32, 32).SequenceExtension();
    IPicture(w);
    w.PictureHeader(2).PictureCodingExtension(3, 7);
    w.Slice(0).ForwardMacroblock(16, 16);
    Decoder d(w.Build());
    ASSERT_TRUE(d.ok);
    ASSERT_TRUE(d.Next());
    const std::uint8_t *y = d.y, *cb = d.cb;
    EXPECT_EQ(y[0], 138);
    EXPECT_EQ(y[16], 148);
    EXPECT_EQ(y[16 * 32], 108);
    EXPECT_EQ(y[31 * 32 + 31], 168);
    ASSERT_TRUE(d.Next());
    ASSERT_EQ(d.decoder.PictureCodingType(), 2);
    y = d.y;
    cb = d.cb;
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            // The predicted macroblock: the bottom-right sample; the others
            // were never decoded into this buffer.
            ASSERT_EQ(y[r * 32 + c], (r < 16 && c < 16) ? 168 : 16) << r << "," << c;
        }
    }
    for (int i = 0; i < 16 * 16; ++i) ASSERT_EQ(cb[i], 128);
}

// An I frame coded as two field pictures decodes both into one buffer, in
// either field order; a field with no field of the other parity after it
// leaves the other rows alone.
TEST(MpegVideoStream, FieldPictures) {
    struct Row {
        int first, second;  // picture_structure of the two pictures
        int evenRows, oddRows;
    };
    // The top field holds the even rows (DC +10), the bottom field the odd ones (-10).
    const Row rows[] = {{1, 2, 138, 118}, {2, 1, 138, 118}, {1, 3, 138, 16}};
    for (const Row& r : rows) {
        VideoWriter w;
        w.SequenceHeader(32, 32).SequenceExtension(1, 0);
        IPicture(w, r.first, r.first == 1 ? 10 : -10);
        if (r.second == 3)
            IPicture(w, 3);
        else
            IPicture(w, r.second, r.second == 1 ? 10 : -10);
        Decoder d(w.Build());
        ASSERT_TRUE(d.ok);
        ASSERT_TRUE(d.Next());
        const std::uint8_t* y = d.y;
        for (int row = 0; row < 32; ++row) {
            for (int c = 0; c < 32; ++c)
                ASSERT_EQ(y[row * 32 + c], (row & 1) ? r.oddRows : r.evenRows) << r.first << r.second << " " << row;
        }
    }
}

// A field picture in a progressive sequence of three macroblock rows (the
// syntax forbids it): the field has one whole row; the half row a second
// slice would start lies below the planes and is not decoded.
TEST(MpegVideoStream, FieldPictureOfAnOddRowCount) {
    VideoWriter w;
    w.SequenceHeader(32, 48).SequenceExtension(1, 1);
    w.PictureHeader(1).PictureCodingExtension(1);
    const int dc[6] = {10, 0, 0, 0, 0, 0}, z[6] = {};
    w.Slice(0).IntraDcMacroblock(dc).IntraDcMacroblock(z);
    w.Slice(1).IntraDcMacroblock(dc).IntraDcMacroblock(z);
    Decoder d(w.Build());
    ASSERT_TRUE(d.ok);
    ASSERT_TRUE(d.Next());
    const std::uint8_t* y = d.y;
    for (int row = 0; row < 48; ++row) EXPECT_EQ(y[row * 32], (row < 32 && row % 2 == 0) ? 138 : 16) << row;
}

// A repeated sequence header with another size or chroma format ends the
// picture search: no 4:2:2 rows are written into 4:2:0 planes.
TEST(MpegVideoStream, GeometryChangeEndsTheStream) {
    struct Row {
        const char* first;
        const char* second;
        std::size_t pictures;
    };
    const Row rows[] = {{"v-interlaced.m2v", "v-422.m2v", 4}, {"es-mpeg2.m2v", "v-gop.m2v", 13}};
    for (const Row& r : rows) {
        Bytes joined = testsupport::ReadFile(Mpeg(r.first));
        const Bytes more = testsupport::ReadFile(Mpeg(r.second));
        joined.insert(joined.end(), more.begin(), more.end());
        const std::filesystem::path p = testsupport::TempDir() / "joined.m2v";
        testsupport::WriteFile(p, joined);
        const DecodeRun run = DecodeFile(p);
        EXPECT_EQ(run.pictures.size(), r.pictures) << r.first;
    }
}

// A sequence extension out of its place changes the chroma format too:
// after a group or picture header it ends the search as a sequence header
// would, and when it comes between the two fields of a picture the first
// field is handed out with the format its planes were laid out for.
TEST(MpegVideoStream, GeometryChangeOutOfPlace) {
    {
        VideoWriter w;
        w.SequenceHeader(32, 32).SequenceExtension();
        IPicture(w);
        w.Gop().SequenceExtension(2);
        IPicture(w);
        Decoder d(w.Build());
        ASSERT_TRUE(d.ok);
        ASSERT_TRUE(d.Next());
        EXPECT_FALSE(d.Next());
        EXPECT_FALSE(d.decoder.DecodePicture(nullptr, nullptr, nullptr));
    }
    {
        VideoWriter w;
        w.SequenceHeader(32, 32).SequenceExtension(1, 0);
        IPicture(w, 1, 10);
        w.PictureHeader(1).SequenceExtension(2, 0).PictureCodingExtension(2);
        Decoder d(w.Build());
        ASSERT_TRUE(d.ok);
        ASSERT_TRUE(d.Next());
        const std::uint8_t* y = d.y;
        EXPECT_EQ(d.decoder.ChromaFormat(), 2);
        EXPECT_EQ(d.decoder.PlanesChromaFormat(), 1);
        EXPECT_EQ(y[0], 138);
        EXPECT_EQ(y[32], 16);  // the bottom field was never decoded
        // The still frame of the same stream: 4:2:0 rows, inside the planes.
        const std::filesystem::path p = testsupport::TempDir() / "fields.m2v";
        testsupport::WriteFile(p, d.bytes);
        MPEGFileInfo info;
        ASSERT_EQ(info.Open(p.c_str()), S_OK);
        MemoryImage image(32, 32, 32, 0);
        ASSERT_EQ(info.DecodeVideoFrame(&image, 0, 0), S_OK);
        std::uint8_t* bits = nullptr;
        ASSERT_EQ(image.Lock(&bits), S_OK);
        EXPECT_EQ(bits[0], 138);
        EXPECT_EQ(bits[1], 128);
        EXPECT_EQ(bits[2 * 32 * 31], 16);
        image.Unlock();
    }
}

// Syntax the standard forbids, read safely: f_code 0 and 15 decode as 1 and
// 14 (as designed the vector size was shifted by -1, or read past the
// vector range), and a slice of 40000 macroblock escapes ends with nothing
// decoded instead of adding up past any address.
TEST(MpegVideoStream, ForbiddenFCodesAndEscapeRuns) {
    auto predicted = [](int fCode, int residualBits) {
        VideoWriter w;
        w.SequenceHeader(32, 32).SequenceExtension();
        IPicture(w);
        w.PictureHeader(2).PictureCodingExtension(3, fCode);
        w.Slice(0).ForwardMacroblock(1, -1, residualBits).ForwardMacroblock(-1, 1, residualBits);
        Decoder d(w.Build());
        std::vector<std::uint8_t> y;
        if (d.ok && d.Next() && d.Next()) y.assign(d.y, d.y + 32 * 32);
        return y;
    };
    struct Row {
        int forbidden, allowed, residualBits;
    };
    for (const Row r : {Row{0, 1, 0}, Row{15, 14, 13}}) {
        const std::vector<std::uint8_t> a = predicted(r.forbidden, r.residualBits);
        ASSERT_EQ(a.size(), 32u * 32) << r.forbidden;
        EXPECT_EQ(a, predicted(r.allowed, r.residualBits)) << r.forbidden;
    }

    VideoWriter w;
    w.SequenceHeader(32, 32).SequenceExtension();
    IPicture(w);
    w.PictureHeader(2).PictureCodingExtension(3, 7);
    w.Slice(0);
    for (int i = 0; i < 40000; ++i) w.Code("0000 0001 000");
    w.ForwardMacroblock(0, 0);
    Decoder d(w.Build());
    ASSERT_TRUE(d.ok);
    ASSERT_TRUE(d.Next());
    ASSERT_TRUE(d.Next());
    ASSERT_EQ(d.decoder.PictureCodingType(), 2);
    for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(d.y[i], 16) << i;
}

// Skipped macroblocks of a P picture, in a run that crosses the end of a
// macroblock row, are their reference's macroblocks in every plane (zero
// vectors, whatever vector the macroblock before them had).
TEST(MpegVideoStream, SkippedRunAcrossARowCopiesTheReference) {
    VideoWriter w;
    w.SequenceHeader(32, 32).SequenceExtension();
    w.PictureHeader(1).PictureCodingExtension(3);
    const int mb0[6] = {10, 0, 0, 0, 0, 0}, mb1[6] = {10, 0, 0, 0, 5, -5};
    const int mb2[6] = {-20, 0, 0, 0, -7, 7}, mb3[6] = {60, 0, 0, 0, 3, 0};
    w.Slice(0).IntraDcMacroblock(mb0).IntraDcMacroblock(mb1);
    w.Slice(1).IntraDcMacroblock(mb2).IntraDcMacroblock(mb3);
    w.PictureHeader(2).PictureCodingExtension(3, 7);
    // Macroblock 0 with vector (1, -1), then increment 3 (macroblocks 1 and
    // 2 skipped) to macroblock 3 with a zero vector, in one slice.
    w.Slice(0).ForwardMacroblock(1, -1, 6).Code("010").Code("001").Code("1").Code("1");
    Decoder d(w.Build());
    ASSERT_TRUE(d.ok);
    ASSERT_TRUE(d.Next());
    const std::vector<std::uint8_t> y(d.y, d.y + 32 * 32), cb(d.cb, d.cb + 16 * 16), cr(d.cr, d.cr + 16 * 16);
    ASSERT_EQ(y[16], 148);
    ASSERT_EQ(cb[8], 133);
    ASSERT_TRUE(d.Next());
    ASSERT_EQ(d.decoder.PictureCodingType(), 2);
    for (int mb = 1; mb < 4; ++mb) {
        const int x = (mb & 1) * 16, top = (mb >> 1) * 16;
        for (int r = 0; r < 16; ++r)
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(d.y[(top + r) * 32 + x + i], y[(top + r) * 32 + x + i]) << mb << " " << r << " " << i;
        for (int r = 0; r < 8; ++r) {
            for (int i = 0; i < 8; ++i) {
                const int at = (top / 2 + r) * 16 + x / 2 + i;
                ASSERT_EQ(d.cb[at], cb[at]) << mb;
                ASSERT_EQ(d.cr[at], cr[at]) << mb;
            }
        }
    }
    // Macroblock 0 was predicted with its vector: it reads macroblock 1's
    // samples at its right edge.
    EXPECT_NE(std::vector<std::uint8_t>(d.y, d.y + 32), std::vector<std::uint8_t>(y.begin(), y.begin() + 32));
}
