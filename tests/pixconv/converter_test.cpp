// The pixel-format converter: Init codes, tables, kernel-set choice and the
// worked values of each kernel family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "pixconv/pixel_format_converter.h"
#include "pixconv_test_util.h"

using namespace pixtest;

namespace {

// Runs one conversion on a destination pre-filled with `fill`; set -1
// picks the kernel set by size, 0 plain, 1 MMX.
Bytes Conv(int matrix, int dst, int src, int w, int h, const Bytes& in, int set = -1,
           std::uint8_t fill = 0xCD) {
    // The forced set has to be in place before Init, because Init is where the converter picks its
    // kernels. Resetting it to -1 before Convert is therefore harmless to this conversion and
    // keeps the override from reaching the next converter.
    pixconv_testing::ForceKernelSet(set);
    PixelFormatConverter c;
    // EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and so cannot stand
    // in a function returning Bytes.
    EXPECT_EQ(c.Init(matrix, dst, src, w, h), 0);
    pixconv_testing::ForceKernelSet(-1);
    // Bytes the kernel does not write keep the fill value, which is how callers tell an untouched
    // pixel from a converted one.
    Bytes out(FrameBytes(dst, w, h), fill);
    c.Convert(out.data(), in.data());
    return out;
}

// Reads a 16-bit pixel low byte first, counting pixels from the start of the buffer and not of a
// row: in a picture 8 wide, pixel 8 is the first of the second row.
std::uint32_t Word(const Bytes& b, std::size_t pixel) { return b[2 * pixel] | (b[2 * pixel + 1] << 8); }

// Stores words low byte first, the order Word reads: 0x4210 becomes the bytes 0x10, 0x42.
Bytes Words(std::initializer_list<std::uint16_t> words) {
    Bytes b;
    for (auto w : words) {
        b.push_back(static_cast<std::uint8_t>(w));
        b.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return b;
}

// A YUY2 picture of one repeated pair.
Bytes Yuy2Fill(int w, int h, std::uint8_t y0, std::uint8_t u, std::uint8_t y1, std::uint8_t v) {
    // Groups are laid end to end without regard to rows, so y0 stays on even columns only where a
    // row's bytes are a multiple of four. Up to three bytes at the end that do not fill a group
    // stay zero.
    Bytes b(FrameBytes(YUY2, w, h));
    for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
        b[i] = y0;
        b[i + 1] = u;
        b[i + 2] = y1;
        b[i + 3] = v;
    }
    return b;
}

// The kernel overrides are global and belong to no converter, so a setting left behind by one test
// would change the kernels of the next. TearDown also runs after an ASSERT has ended the test body
// early.
class ConverterTest : public ::testing::Test {
protected:
    void TearDown() override {
        pixconv_testing::ForceKernelSet(-1);
        pixconv_testing::EnableVectorKernels(true);
    }
};

// Checks one rejected argument after another: matrix, destination, source, the pair of formats,
// then the size. After each failure Convert must return 0 and leave the buffer alone.
TEST_F(ConverterTest, InitCodesInOrderAndAFailedInitConvertsNothing) {
    struct Case {
        int matrix, dst, src, w, h, code;
    };
    // Columns are matrix, destination, source, width, height, code; the destination comes before
    // the source, as in Init. Formats run from 0 to 13, so -1 and 14 are the nearest values
    // outside on either side. The last row breaks every check except the pair check and must still
    // report -1.
    const Case cases[] = {
        {2, 3, 6, 8, 8, -1},   {-1, 3, 6, 8, 8, -1},  {0, 14, 6, 8, 8, -2},  {0, -1, 6, 8, 8, -2},
        {0, 0, -1, 8, 8, -3},  {0, 0, 14, 8, 8, -3},  {0, 10, 12, 8, 8, -4}, {0, 3, 6, 0, 10, -5},
        {0, 3, 6, 10, -2, -5}, {2, 14, -1, 0, 0, -1},  // the first failing check decides
    };
    const Bytes src = ColourBars(YV12, 16, 16);
    for (const Case& k : cases) {
        PixelFormatConverter c;
        EXPECT_EQ(c.Init(k.matrix, k.dst, k.src, k.w, k.h), k.code)
            << k.matrix << " " << k.dst << " " << k.src;
        // 16 x 16 x 4 bytes is room for a whole RGB32 picture, larger than the 8 x 8 and 10-wide
        // sizes asked for, so an unexpected write shows up as a changed 0x5A and stays inside the
        // buffer.
        Bytes out(16 * 16 * 4, 0x5A);
        EXPECT_EQ(c.Convert(out.data(), src.data()), 0);
        EXPECT_EQ(out, Bytes(16 * 16 * 4, 0x5A));
    }
}

// Follows one converter through a good Init and two rejected ones. What matters is whether the
// failing check comes before or after the formats are stored: before, the old kernel still fits
// its formats; after, it must go.
TEST_F(ConverterTest, RejectedFormatsKeepTheKernelButARejectedSizeDropsIt) {
    const Bytes src = ColourBars(YV12, 16, 16);
    PixelFormatConverter c;
    ASSERT_EQ(c.Init(0, RGB32, YV12, 16, 16), 0);
    // The expected picture comes from a separate converter, so it cannot be affected by the
    // rejected Init that follows on c.
    const Bytes want = Conv(0, RGB32, YV12, 16, 16, src);
    // Codes -1 to -4 change nothing: the earlier conversion still runs.
    EXPECT_EQ(c.Init(2, RGB24, RGB32, 16, 16), -1);
    Bytes out(16 * 16 * 4, 0);
    c.Convert(out.data(), src.data());
    EXPECT_EQ(out, want);
    // -5 has stored new formats; running the old YV12 kernel on an RGB24
    // source's planes would read a V plane that does not exist.
    EXPECT_EQ(c.Init(0, RGB32, RGB24, 0, 16), -5);
    Bytes untouched(16 * 16 * 4, 0x77);
    EXPECT_EQ(c.Convert(untouched.data(), src.data()), 0);
    EXPECT_EQ(untouched, Bytes(16 * 16 * 4, 0x77));
}

// Init refuses a pair only when both sides are IMC formats (code -4). With one IMC side it returns
// 0, yet Convert writes nothing, so a zero from Init does not by itself promise output.
TEST_F(ConverterTest, ImcFormatsInitButNeverWrite) {
    for (int imc = IMC1; imc <= IMC4; ++imc) {
        for (int other : {RGB24, YUY2, YV12, NV21}) {
            for (bool imcIsSource : {true, false}) {
                PixelFormatConverter c;
                const int dst = imcIsSource ? other : imc, src = imcIsSource ? imc : other;
                ASSERT_EQ(c.Init(0, dst, src, 16, 8), 0);
                // Four bytes per pixel covers the widest format, so one buffer size serves every
                // pairing in the loops.
                const Bytes in = Noise(16 * 8 * 4, 3);
                Bytes out(16 * 8 * 4, 0x42);
                c.Convert(out.data(), in.data());
                EXPECT_EQ(out, Bytes(16 * 8 * 4, 0x42)) << FormatName(dst) << " <- " << FormatName(src);
            }
        }
    }
}

// Both limits have to be met for the MMX set: 8 x 2 takes it, while 7 x 100 fails on width and 100
// x 1 and 8 x 1 fail on height.
TEST_F(ConverterTest, KernelSetFollowsPictureSizeOnly) {
    struct Case {
        int w, h;
        bool mmx;
    };
    for (const Case& k : {Case{7, 100, false}, Case{100, 1, false}, Case{8, 2, true}, Case{8, 1, false},
                          Case{640, 480, true}}) {
        // This converter only answers queries; Conv below makes its own, which reaches the same
        // choice because the size is the same and no set is forced.
        PixelFormatConverter c;
        ASSERT_EQ(c.Init(0, RGB24, YUY2, k.w, k.h), 0);
        EXPECT_EQ(c.UsesMmxSet(), k.mmx) << k.w << "x" << k.h;
        // The sets differ visibly in the one-step green term: Y 102 with
        // U = V = 127 gives green 100 from the tables, 101 from the products.
        const Bytes out = Conv(0, RGB24, YUY2, k.w, k.h, Yuy2Fill(k.w, k.h, 102, 127, 102, 127));
        // Byte 1 is the green of the first pixel. Luma gives 86 x 19070 = 1640020, or 100 after
        // dividing by 16384. The tables add two chroma terms that each floor to 0; the one-step
        // sum adds 6422 + 13320 before dividing, and 1659762 / 16384 gives 101.
        EXPECT_EQ(out[1], k.mmx ? 101 : 100) << k.w << "x" << k.h;
        // The fixed-point coefficients are filled in only for the MMX set; on the plain set they
        // read 0.
        EXPECT_EQ(c.Coefficient(pixconv::kY), k.mmx ? 19070 : 0);
    }
}

TEST_F(ConverterTest, TablesHoldTheWorkedValues) {
    PixelFormatConverter c;
    // Before the first Init there are no tables, and the lookup returns null instead of a pointer
    // to zeros.
    EXPECT_EQ(c.LookupTable(pixconv::kY), nullptr);
    ASSERT_EQ(c.Init(0, RGB32, YV12, 16, 16), 0);
    // The table pointer is fetched again on every call, so after a later Init the lambda reads the
    // tables of that Init.
    auto t = [&](pixconv::Table id, int i) { return c.LookupTable(id)[i]; };
    // Entries round down, not toward zero: (0 - 16) x 19070 / 16384 is -18.6 and is stored as -19.
    EXPECT_EQ(t(pixconv::kY, 0), -19);
    EXPECT_EQ(t(pixconv::kY, 16), 0);
    EXPECT_EQ(t(pixconv::kY, 235), 254);
    // Entries are not clamped to 0..255. 239 x 19070 / 16384 gives 278, and the clamp has to wait
    // until the chroma terms have been added.
    EXPECT_EQ(t(pixconv::kY, 255), 278);
    EXPECT_EQ(t(pixconv::kYG, 255), 128);
    // Rounding down turns even a tiny negative product into -1, so a weight well below one still
    // shows at index 1.
    EXPECT_EQ(t(pixconv::kUR, 1), -1);
    // BT.601 chroma terms with the luma gain applied (1.596 and 2.017).
    EXPECT_EQ(t(pixconv::kCrR, 0), -205);
    EXPECT_EQ(t(pixconv::kCrR, 255), 202);
    EXPECT_EQ(t(pixconv::kCbB, 0), -259);
    EXPECT_EQ(t(pixconv::kCbB, 255), 256);

    const int fixed0[14] = {26148, -13320, -6422, 33046, 19070, 4210,  8257,
                            1605,  -2424,  -4767, 7192,  7192,  -6029, -1163};
    for (int m = 0; m < 2; ++m) {
        // The size matters here: 16 x 16 takes the MMX set, and on the plain set Coefficient would
        // read 0 and fail the comparison below.
        ASSERT_EQ(c.Init(m, RGB32, YV12, 16, 16), 0);
        for (int id = 0; id < pixconv::kTableCount; ++id) {
            const int fixed = FixedCoef(m, id);
            if (m == 0) {
                EXPECT_EQ(fixed, fixed0[id]) << id;
            }
            EXPECT_EQ(c.Coefficient(static_cast<pixconv::Table>(id)), fixed) << m << " " << id;
            // The tables up to kCbB take chroma centred on 128, kY takes luma with black at 16,
            // and the remaining ones start from 0.
            const int off = id <= pixconv::kCbB ? 128 : (id == pixconv::kY ? 16 : 0);
            for (int i = 0; i < 256; ++i) {
                const long long p = static_cast<long long>(i - off) * fixed;
                // C++ division truncates toward zero, so a negative product is floored by rounding
                // its magnitude up: -305120 gives (305120 + 16383) / 16384 = 19, hence -19.
                const long long floorDiv = p >= 0 ? p / 16384 : -((-p + 16383) / 16384);
                ASSERT_EQ(t(static_cast<pixconv::Table>(id), i), floorDiv) << m << " " << id << " " << i;
            }
        }
    }
    // Matrix 1 changes only the chroma terms.
    EXPECT_EQ(t(pixconv::kY, 235), 254);
}

// Rows of more than 65535 pairs: a 16-bit pair counter wrapped and left
// the end of every row unwritten.
TEST_F(ConverterTest, RowsWiderThanSixteenBitCountsConvertWhole) {
    // 131078 pixels are 65539 pairs, three more than a 16-bit count can hold.
    const int w = 2 * 65536 + 6, h = 2;
    Bytes in(FrameBytes(RGB32, w, h));
    // With one grey throughout, every pair converts to the same four bytes, so comparing a row's
    // last pair with the first pair of the picture is enough. A pair left unwritten would still
    // hold the 0xCD fill.
    for (std::size_t i = 0; i < in.size(); i += 4) in[i] = in[i + 1] = in[i + 2] = 200, in[i + 3] = 0;
    for (int set : {0, 1}) {
        SCOPED_TRACE(set);
        for (int dst : {YUY2, UYVY}) {
            const Bytes out = Conv(0, dst, RGB32, w, h, in, set);
            const std::size_t row = static_cast<std::size_t>(w) * 2;
            // The last pair of the last row is as the first one.
            EXPECT_TRUE(std::equal(out.end() - 4, out.end(), out.begin())) << dst;
            EXPECT_TRUE(std::equal(out.begin() + row - 4, out.begin() + row, out.begin())) << dst;
        }
    }
}

TEST_F(ConverterTest, RowPadding) {
    struct Case {
        int format, align, width, luma, chroma;
    };
    // Padding is in bytes: three RGB24 pixels take 9 bytes and need 3 more to reach 12. Packed
    // formats report chroma 0. IYUV at width 6, alignment 8 gives chroma 1, not the 5 that would
    // bring its three samples to 8. NV12 pads its interleaved chroma row by the same 3 as luma.
    const Case cases[] = {{RGB555, 4, 3, 2, 0}, {RGB24, 4, 3, 3, 0}, {RGB32, 16, 3, 4, 0},
                          {YUY2, 8, 5, 6, 0},   {YV12, 4, 5, 3, 1},  {IYUV, 8, 6, 2, 1},
                          {NV12, 4, 5, 3, 3},   {NV21, 1, 7, 0, 0}};
    for (const Case& k : cases) {
        // -9 cannot be a padding, so it shows whether the call wrote its outputs.
        std::int32_t luma = -9, chroma = -9;
        PixelFormatConverter::GetRowPadding(k.format, k.align, k.width, &luma, &chroma);
        EXPECT_EQ(luma, k.luma) << FormatName(k.format);
        EXPECT_EQ(chroma, k.chroma) << FormatName(k.format);
    }
    // An alignment of 0 and an IMC format both leave the two outputs as they were, so callers must
    // set them beforehand.
    std::int32_t luma = -9, chroma = -9;
    PixelFormatConverter::GetRowPadding(RGB24, 0, 3, &luma, &chroma);
    PixelFormatConverter::GetRowPadding(IMC1, 4, 3, &luma, &chroma);
    EXPECT_EQ(luma, -9);
    EXPECT_EQ(chroma, -9);
}

// Worked pictures of the kernel families, each checked in both sets.
TEST_F(ConverterTest, WorkedPictures) {
    // RGB bytes are blue first, so {0, 0, 255} is red. For 4:2:0 output, V comes from the upper
    // left pixel and U from the lower left one: the block of red, green, blue and white gives V
    // 239 from red and U 239 from blue, where red's own U would be 90. UYVY to YV12 likewise takes
    // V 200 from row 0 and U 110 from row 1.
    struct Case {
        const char* what;
        int src, dst, w, h;
        Bytes in, want;
    };
    // Luma 128 becomes 112 x 19070 / 16384 = 130, and neutral chroma adds nothing. In five bits
    // 130 is level 16, or 17 where the dither adds 6, which is why the expected words differ from
    // pixel to pixel.
    const Bytes grey = {128, 128, 128, 128, 128, 128};  // YV12 2 x 2: luma, V, U
    const Case cases[] = {
        {"neutral grey to RGB24", YV12, RGB24, 2, 2, grey, Bytes(12, 130)},
        {"neutral grey to RGB555 (dithered)", YV12, RGB555, 2, 2, grey,
         Words({0x4210, 0x4211, 0x4210, 0x4610})},
        {"neutral grey to RGB565 (dithered)", YV12, RGB565, 2, 2, grey,
         Words({0x8430, 0x8411, 0x8410, 0x8c30})},
        {"black and peak white",
         YV12,
         RGB24,
         2,
         2,
         {16, 235, 16, 235, 128, 128},
         {0, 0, 0, 254, 254, 254, 0, 0, 0, 254, 254, 254}},
        {"NV21 to YUY2", NV21, YUY2, 2, 2, {10, 20, 30, 40, 200, 100}, {10, 100, 20, 200, 30, 100, 40, 200}},
        {"NV21 to UYVY", NV21, UYVY, 2, 2, {10, 20, 30, 40, 200, 100}, {100, 10, 200, 20, 100, 30, 200, 40}},
        {"NV12 to YUY2", NV12, YUY2, 2, 2, {10, 20, 30, 40, 100, 200}, {10, 100, 20, 200, 30, 100, 40, 200}},
        {"NV12 to NV21",
         NV12,
         NV21,
         4,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 100, 200, 101, 201},
         {1, 2, 3, 4, 5, 6, 7, 8, 200, 100, 201, 101}},
        {"NV21 to IYUV", NV21, IYUV, 2, 2, {1, 2, 3, 4, 200, 100}, {1, 2, 3, 4, 100, 200}},
        {"IYUV to YV12", IYUV, YV12, 2, 2, {1, 2, 3, 4, 50, 60}, {1, 2, 3, 4, 60, 50}},
        {"YV12 to IYUV", YV12, IYUV, 2, 2, {1, 2, 3, 4, 50, 60}, {1, 2, 3, 4, 60, 50}},
        {"UYVY to YV12", UYVY, YV12, 2, 2, {100, 10, 200, 20, 110, 30, 210, 40}, {10, 20, 30, 40, 200, 110}},
        {"UYVY to IYUV", UYVY, IYUV, 2, 2, {100, 10, 200, 20, 110, 30, 210, 40}, {10, 20, 30, 40, 110, 200}},
        {"UYVY to NV12", UYVY, NV12, 2, 2, {100, 10, 200, 20, 110, 30, 210, 40}, {10, 20, 30, 40, 110, 200}},
        {"UYVY to NV21", UYVY, NV21, 2, 2, {100, 10, 200, 20, 110, 30, 210, 40}, {10, 20, 30, 40, 200, 110}},
        {"YUY2 to YV12", YUY2, YV12, 2, 2, {10, 100, 20, 200, 30, 110, 40, 210}, {10, 20, 30, 40, 200, 110}},
        {"RGB32 block to YV12",
         RGB32,
         YV12,
         2,
         2,
         {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0},
         {81, 144, 40, 233, 239, 239}},
        {"white RGB555 to NV12",
         RGB555,
         NV12,
         2,
         2,
         Words({0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}),
         {227, 227, 227, 227, 126, 126}},
        {"white RGB565 to NV12",
         RGB565,
         NV12,
         2,
         2,
         Words({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}),
         {229, 229, 229, 229, 125, 125}},
        {"only the upper-right pixel lit",
         RGB24,
         YV12,
         2,
         2,
         {0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0},
         {16, 81, 16, 16, 128, 128}},
        {"black and white to YUY2", RGB24, YUY2, 2, 1, {0, 0, 0, 255, 255, 255}, {16, 128, 233, 128}},
        {"red pair takes chroma from its left pixel",
         RGB24,
         UYVY,
         2,
         1,
         {0, 0, 255, 255, 255, 255},
         {90, 81, 239, 233}},
        {"RGB555 white with bit 15 to YUY2",
         RGB555,
         YUY2,
         2,
         1,
         Words({0xFFFF, 0x7FFF}),
         {227, 126, 227, 126}},
        {"RGB555 to RGB24", RGB555, RGB24, 1, 1, Words({0x7FFF}), {248, 248, 248}},
        {"RGB555 to RGB565", RGB555, RGB565, 1, 1, Words({0x7FFF}), Words({0xFFDF})},
        {"RGB565 to RGB555", RGB565, RGB555, 2, 1, Words({0xFFFF, 0x8000}), Words({0x7FFF, 0x4000})},
        {"RGB24 white saturates to RGB555", RGB24, RGB555, 2, 2, Bytes(12, 255),
         Words({0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF})},
        {"RGB24 dim red at the first two columns",
         RGB24,
         RGB555,
         2,
         1,
         {0, 0, 4, 0, 0, 4},
         Words({0x0400, 0})},
    };
    // Forcing set 1 sends these pictures of one to four columns through the MMX set, which their
    // size would not select. Both sets must give the same bytes.
    for (const Case& k : cases) {
        for (int set : {0, 1}) {
            const Bytes got = Conv(0, k.dst, k.src, k.w, k.h, k.in, set);
            EXPECT_EQ(FirstDifference(got, k.want), "") << k.what << (set ? " (MMX set)" : " (plain set)");
        }
    }
}

// The MMX set computes green in one step only for whole groups of columns; the columns left over
// at the end of a row go through the tables. The expected green therefore changes within a row.
TEST_F(ConverterTest, OneStepGreenOnlyInTheGroupColumns) {
    // Y 128, U = V = 127: red 128, blue 127; green 130 from the tables,
    // 131 from the one-step products.
    const int w = 10, h = 2;
    // The whole frame is filled with 127 first and the luma plane is then overwritten with 128,
    // leaving both chroma planes one below neutral.
    Bytes yv12(FrameBytes(YV12, w, h), 127);
    std::fill(yv12.begin(), yv12.begin() + w * h, 128);
    const Bytes plain = Conv(0, RGB24, YV12, w, h, yv12, 0);
    const Bytes mmx = Conv(0, RGB24, YV12, w, h, yv12, 1);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            // RGB24 rows are packed without padding here, so a pixel starts at three times its
            // running index.
            const std::size_t o = (row * w + x) * 3;
            EXPECT_EQ(plain[o + 2], 128);
            EXPECT_EQ(plain[o + 0], 127);
            EXPECT_EQ(plain[o + 1], 130);
            // Luma is 2135840 before dividing, or 130. Adding the green products 19742 first gives
            // 2155582 / 16384 = 131. Columns 8 and 9 do not fill a group of eight and stay at 130.
            EXPECT_EQ(mmx[o + 1], x < 8 ? 131 : 130) << x;
        }
    // Packed 4:2:2 groups are 4 columns: Y 102 gives red 98, blue 97.
    const Bytes p = Conv(0, RGB24, YUY2, 10, 2, Yuy2Fill(10, 2, 102, 127, 102, 127), 1);
    // Ten columns hold two whole groups of four, so the change falls at column 8 again. Red is 100
    // - 2 and blue 100 - 3, because the chroma terms -1.6 and -2.02 round down.
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(p[x * 3 + 2], 98);
        EXPECT_EQ(p[x * 3 + 0], 97);
        EXPECT_EQ(p[x * 3 + 1], x < 8 ? 101 : 100) << x;
    }
}

TEST_F(ConverterTest, PackedToRgbWorkedWords) {
    // Y 102 with neutral chroma is luma term 100; only the dither differs.
    for (int set : {0, 1}) {
        const Bytes in = Yuy2Fill(8, 2, 102, 128, 102, 128);
        const Bytes w555 = Conv(0, RGB555, YUY2, 8, 2, in, set);
        const Bytes w565 = Conv(0, RGB565, YUY2, 8, 2, in, set);
        // In five bits 100 is level 12, raised to 13 by the larger dither. Word 0x358C has red 13
        // and blue 12, its neighbour 0x318D the reverse, and the second row swaps the two.
        EXPECT_EQ(Word(w555, 0), 0x358Cu);
        EXPECT_EQ(Word(w555, 1), 0x318Du);
        EXPECT_EQ(Word(w555, 8), 0x318Du);
        EXPECT_EQ(Word(w555, 9), 0x358Cu);
        EXPECT_EQ(Word(w565, 0), 0x6B2Cu);
        EXPECT_EQ(Word(w565, 1), 0x632Du);
        EXPECT_EQ(Word(w565, 8), 0x632Du);
        EXPECT_EQ(Word(w565, 9), 0x6B2Cu);
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(Word(w555, i) & 0x8000u, 0u);
        // Sums above 255 give 255 (Y 255 with U 255: blue), below 0 give 0
        // (Y 0 with the same chroma: red and green; blue -19 + 256).
        const Bytes sat = Conv(0, RGB32, YUY2, 8, 2, Yuy2Fill(8, 2, 255, 255, 0, 128), set);
        // The first pixel has luma 278: blue 278 + 256 clamps to 255, green is 278 - 50 = 228, and
        // red clamps to 255. The second has luma -19: blue is 237, while green and red clamp to 0.
        // The fourth byte is 255.
        EXPECT_EQ(Bytes(sat.begin(), sat.begin() + 8), (Bytes{255, 228, 255, 255, 237, 0, 0, 255}));
    }
}

TEST_F(ConverterTest, PackedSourcesOfOddSizes) {
    // An odd width leaves the last pixel of every row as it was, and rows
    // keep their own stride; widths 8 to 11 convert 8, 8, 10, 10 columns.
    for (int w = 8; w <= 11; ++w) {
        const int h = 3;
        const Bytes in = ColourBars(YUY2, w, h);
        // RGB32 is used because a converted pixel has 0xFF as its fourth byte whatever its colour,
        // which cannot be mistaken for the 0xEE fill.
        const Bytes out = Conv(0, RGB32, YUY2, w, h, in, -1, 0xEE);
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                // Clearing the lowest bit rounds the width down to whole pairs: 9 gives 8 and 11
                // gives 10.
                const bool written = x < (w & ~1);
                EXPECT_EQ(out[(row * w + x) * 4 + 3], written ? 0xFF : 0xEE) << w << " " << row << " " << x;
            }
    }
    // An odd height is converted to its last row.
    const Bytes out = Conv(0, RGB24, UYVY, 20, 5, ColourBars(UYVY, 20, 5), 1, 0xEE);
    // The model starts from the same 0xEE fill, so bytes that neither side writes compare equal.
    Bytes want(out.size(), 0xEE);
    ModelConvert(0, true, UYVY, RGB24, 20, 5, ColourBars(UYVY, 20, 5), want);
    EXPECT_EQ(FirstDifference(out, want), "");
    // Row 4, column 19 is the last pixel. Without this check a model and a converter that both
    // skipped the odd last row would still agree.
    EXPECT_NE(out[(4 * 20 + 19) * 3], 0xEE);
}

TEST_F(ConverterTest, Yuy2AndByteSwappedUyvyGiveTheSamePicture) {
    const Bytes yuy2 = ColourBars(YUY2, 26, 6);
    Bytes uyvy = yuy2;
    // Exchanging the bytes of every two turns Y U Y V into U Y V Y with the same samples.
    for (std::size_t i = 0; i + 1 < uyvy.size(); i += 2) std::swap(uyvy[i], uyvy[i + 1]);
    for (int dst : {RGB555, RGB565, RGB24, RGB32, YV12, NV21})
        EXPECT_EQ(Conv(0, dst, YUY2, 26, 6, yuy2), Conv(0, dst, UYVY, 26, 6, uyvy)) << FormatName(dst);
    // And the swap kernel itself is its own inverse.
    EXPECT_EQ(Conv(0, YUY2, UYVY, 26, 6, Conv(0, UYVY, YUY2, 26, 6, yuy2)), yuy2);
}

TEST_F(ConverterTest, RgbSourceDetailsThatMustNotMatter) {
    // The fourth byte of RGB32 and bit 15 of RGB555 are ignored everywhere.
    const Bytes rgb24 = ColourBars(RGB24, 26, 6);
    // Holds the same colours as rgb24, with noise in the fourth byte, so a kernel that read that
    // byte would give a different picture.
    Bytes rgb32(26 * 6 * 4);
    const Bytes junk = Noise(rgb32.size(), 9);
    for (std::size_t p = 0; p < 26 * 6; ++p) {
        for (int k = 0; k < 3; ++k) rgb32[p * 4 + k] = rgb24[p * 3 + k];
        rgb32[p * 4 + 3] = junk[p];
    }
    const Bytes rgb555 = ColourBars(RGB555, 26, 6);
    Bytes clear15 = rgb555;
    // Odd offsets are the high bytes of the words, and the mask 0x7F clears bit 15 there and no
    // colour bit.
    for (std::size_t i = 1; i < clear15.size(); i += 2) clear15[i] &= 0x7F;
    for (int dst : {RGB555, RGB565, RGB24, YUY2, UYVY, YV12, IYUV, NV12, NV21}) {
        EXPECT_EQ(Conv(0, dst, RGB24, 26, 6, rgb24), Conv(0, dst, RGB32, 26, 6, rgb32)) << FormatName(dst);
        if (dst == RGB555) continue;  // the same-format copy keeps every byte
        for (int set : {0, 1})
            EXPECT_EQ(Conv(0, dst, RGB555, 26, 6, rgb555, set), Conv(0, dst, RGB555, 26, 6, clear15, set))
                << FormatName(dst);
    }
}

TEST_F(ConverterTest, RgbRoundTrips) {
    const int w = 64, h = 48;
    const Bytes rgb24 = Noise(FrameBytes(RGB24, w, h), 5);
    const Bytes rgb32 = Conv(0, RGB32, RGB24, w, h, rgb24);
    // Widening to RGB32 sets the fourth byte to 0xFF. That is what lets the RGB32 round trip below
    // come back byte for byte.
    for (std::size_t p = 0; p < std::size_t{w} * h; ++p) ASSERT_EQ(rgb32[p * 4 + 3], 0xFF);
    EXPECT_EQ(Conv(0, RGB24, RGB32, w, h, rgb32), rgb24);
    EXPECT_EQ(Conv(0, RGB32, RGB24, w, h, Conv(0, RGB24, RGB32, w, h, rgb32)), rgb32);

    // Narrowing adds at most 6 and truncates 3 (green of RGB565: 2) bits.
    for (int narrow : {RGB565, RGB555}) {
        const Bytes back = Conv(0, RGB24, narrow, w, h, Conv(0, narrow, RGB24, w, h, rgb24));
        for (std::size_t i = 0; i < rgb24.size(); ++i) {
            const int err = back[i] - rgb24[i];
            // Index 1 of each three bytes is green, which loses only two bits in RGB565 and so at
            // most 3. Five-bit channels can lose 7, as 103 returning as 96, or gain 6, as 98 + 6
            // returning as 104.
            const int limit = narrow == RGB565 && i % 3 == 1 ? 3 : 7;
            ASSERT_LE(std::abs(err), limit) << FormatName(narrow) << " byte " << i;
        }
    }
}

TEST_F(ConverterTest, Matrix1ChangesOnlyTheChromaTerms) {
    // The fill covers the chroma plane as well as luma, so the chroma terms are zero and the two
    // matrices have nothing to differ on.
    Bytes grey(FrameBytes(NV12, 8, 2), 128);
    EXPECT_EQ(Conv(1, RGB24, NV12, 8, 2, grey), Conv(0, RGB24, NV12, 8, 2, grey));
    const Bytes bars = ColourBars(NV12, 8, 2);
    EXPECT_NE(Conv(1, RGB24, NV12, 8, 2, bars), Conv(0, RGB24, NV12, 8, 2, bars));
    // BT.709 pure blue (Y 32, U 240, V 118) comes back as blue 254.
    const Bytes blue = {32, 32, 32, 32, 240, 118};
    // Luma 32 alone gives 16 x 19070 / 16384 = 18, so 236 of the expected blue 254 has to come
    // from the chroma term of matrix 1.
    const Bytes rgb = Conv(1, RGB24, NV12, 2, 2, blue);
    EXPECT_EQ(rgb[0], 254);
    EXPECT_LE(rgb[1], 2);
    EXPECT_LE(rgb[2], 2);
}

TEST_F(ConverterTest, PureColoursRoundTripThroughYuv) {
    // With the luma gain on the chroma terms, saturated colours come back
    // saturated (a desaturating matrix returns blue at about 219).
    struct Colour {
        int b, g, r;
    };
    // The fields are in memory order, blue first, so the first colour is pure blue and the third
    // pure red.
    for (const Colour& c : {Colour{255, 0, 0}, Colour{0, 255, 0}, Colour{0, 0, 255}, Colour{255, 255, 255}}) {
        Bytes rgb;
        // All 16 pixels are alike, so it does not matter which pixel of a block the chroma is
        // taken from, and the error measured is that of the colour arithmetic alone.
        for (int i = 0; i < 8 * 2; ++i)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.g),
                                   static_cast<std::uint8_t>(c.r)});
        // One planar, one interleaved and one packed layout, to cover the different ways of
        // storing chroma.
        for (int mid : {YV12, NV12, YUY2}) {
            // The inner call converts to YUV and the outer one back. White shows why a tolerance
            // is needed: it is stored as luma 233 and returns as 217 x 19070 / 16384 = 252, an
            // error of 3 within the limit of 8.
            const Bytes back = Conv(0, RGB24, mid, 8, 2, Conv(0, mid, RGB24, 8, 2, rgb));
            for (std::size_t i = 0; i < back.size(); ++i)
                ASSERT_LE(std::abs(back[i] - rgb[i]), 8) << FormatName(mid) << " byte " << i;
        }
    }
}

}  // namespace
