// Output conversion on synthetic planes: every format's bytes against the
// design's formulas computed here in floating point, the buffer layouts, the
// edge macroblocks, the 4:1:1 mode, the refused requests; every format of
// decoded key frames; and the output choice around a decoded picture and a
// skipped frame.
#include <cmath>
#include <random>

#include "pixconv/pixel_format_converter.h"
#include "wmv/support/avi_frames.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// A decoder whose current frame the test paints; each request finds one
// picture waiting, as after a decoded picture.
struct Canvas {
    MemoryInput input;
    DecoderPtr d;
    int w, h;
    Canvas(int width, int height, bool mode_411 = false)
        : d(mode_411 ? MakeDecoder("WMV3", width, height, &input, Bytes{0x20}) : MakeDecoder("WMV1", width, height, &input)),
          w(width),
          h(height) {}
    bool m411() const { return d->mode_411 != 0; }
    std::uint8_t& Y(int x, int y) { return d->cur_frame->y[d->luma_origin + y * d->luma_stride + x]; }
    std::uint8_t& U(int x, int y) { return d->cur_frame->u[d->chroma_origin + y * d->chroma_stride + x]; }
    std::uint8_t& V(int x, int y) { return d->cur_frame->v[d->chroma_origin + y * d->chroma_stride + x]; }
    // The chroma sample that covers pixel (x, y).
    std::uint8_t Uat(int x, int y) { return m411() ? U(x / 4, y) : U(x / 2, y / 2); }
    std::uint8_t Vat(int x, int y) { return m411() ? V(x / 4, y) : V(x / 2, y / 2); }
    void Flat(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
        Fill([&](std::mt19937&) { return y; }, [&](std::mt19937&) { return u; }, [&](std::mt19937&) { return v; });
    }
    void Random(unsigned seed) {
        auto any = [](std::mt19937& r) { return static_cast<std::uint8_t>(r()); };
        Fill(any, any, any, seed);
    }
    template <typename Fy, typename Fu, typename Fv>
    void Fill(Fy fy, Fu fu, Fv fv, unsigned seed = 1) {
        std::mt19937 rng(seed);
        for (int y = 0; y < d->padded_height; ++y)
            for (int x = 0; x < d->padded_width; ++x) Y(x, y) = fy(rng);
        for (int y = 0; y < d->chroma_height; ++y)
            for (int x = 0; x < d->chroma_width; ++x) {
                U(x, y) = fu(rng);
                V(x, y) = fv(rng);
            }
    }
    WmvStatus Out(std::uint32_t fourcc, std::uint16_t bits, Bytes& buffer, std::int32_t stride = 0,
                  std::int32_t interlace = 0) {
        d->frame_decoded = 1;
        d->frames_pending = 1;
        return wmv_get_output_frame(d.get(), fourcc, bits, stride, interlace, buffer.data(), buffer.size());
    }
};

struct Rgb {
    int r, g, b;
};

// The design's conversion: 16-bit fixed-point factors, floor of the exact
// quotient, clipped to 0..255.
Rgb ModelRgb(int y, int u, int v) {
    auto term = [](double factor, int value) { return static_cast<int>(std::floor(factor * value / 65536.0)); };
    auto clip = [](int x) { return std::min(255, std::max(0, x)); };
    const int l = term(76309, y - 16);
    return {clip(l + term(104597, v - 128)), clip(l - (term(25675, u - 128) + term(53279, v - 128))),
            clip(l + term(132201, u - 128))};
}

// The palette index of the ordered dither at pixel (x, row).
int ModelPalette(Rgb c, int x, int row) {
    static constexpr int kThreshold[4][4] = {{0, 45, 9, 41}, {35, 16, 25, 19}, {38, 6, 48, 3}, {22, 29, 13, 32}};
    const int t = kThreshold[x & 3][row & 3];
    auto level = [t](int m) { return m / 51 + (m % 51 > t ? 1 : 0); };
    return 10 + 36 * level(c.b & 0xF8) + 6 * level(c.g & 0xFC) + level(c.r & 0xF8);
}

struct RgbFormat {
    const char* name;
    std::uint32_t fourcc;
    std::uint16_t bits;
    int bytes;
};
constexpr RgbFormat kRgbFormats[] = {
    {"palette", 0, 8, 1},   {"5-5-5", 0, 16, 2},         {"RGB 24", 0, 24, 3}, {"RGB 32", 0, 32, 4},
    {"5-5-5 fields", 3, 15, 2}, {"5-6-5 fields", 3, 16, 2}, {"RGB 32 fields", 3, 32, 4},
};

// The bytes of one pixel in format f.
Bytes ModelPixel(const RgbFormat& f, Rgb c, int x, int row) {
    auto le16 = [](int w) { return Bytes{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)}; };
    auto b = [](int v) { return static_cast<std::uint8_t>(v); };
    if (f.bits == 8) return Bytes{b(ModelPalette(c, x, row))};
    if (f.bits == 15 || (f.bits == 16 && f.fourcc == 0)) return le16((c.b >> 3) + ((c.g >> 3) << 5) + ((c.r >> 3) << 10));
    if (f.bits == 16) return le16((c.b >> 3) + ((c.g >> 2) << 5) + ((c.r >> 3) << 11));
    return Bytes{b(c.b), b(c.g), b(c.r)};  // 24 and 32 bits (the fourth byte is not written)
}

constexpr std::uint8_t kUntouched = 0xAB;

// Checks an RGB output of the planes pixel by pixel; `width` pixels of each
// row are written, the rest of the row is not. Planes: a Canvas or the
// planes of a decoded picture.
template <typename Planes>
void CheckRgb(Planes& c, const RgbFormat& f, const Bytes& out, int row_bytes, bool bottom_up, int width) {
    for (int row = 0; row < c.h; ++row) {
        const std::size_t base = static_cast<std::size_t>(bottom_up ? c.h - 1 - row : row) * static_cast<std::size_t>(row_bytes);
        for (int x = 0; x < width; ++x) {
            const Bytes want = ModelPixel(f, ModelRgb(c.Y(x, row), c.Uat(x, row), c.Vat(x, row)), x, row);
            const std::size_t at = base + static_cast<std::size_t>(x * f.bytes);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin() + static_cast<std::ptrdiff_t>(at)))
                << f.name << " pixel " << x << " row " << row;
            if (f.bytes == 4) {
                ASSERT_EQ(out[at + 3], kUntouched) << f.name << " fourth byte";
            }
        }
        for (std::size_t at = base + static_cast<std::size_t>(width * f.bytes); at < base + static_cast<std::size_t>(row_bytes); ++at)
            ASSERT_EQ(out[at], kUntouched) << f.name << " row " << row << " byte " << at - base;
    }
}

TEST(Output, TheDesignsColourValues) {
    struct Case {
        int y, u, v;
        Rgb rgb;
    };
    for (const Case& k : {Case{16, 128, 128, {0, 0, 0}}, Case{235, 128, 128, {254, 254, 254}},
                          Case{255, 255, 128, {255, 229, 255}}, Case{102, 128, 128, {100, 100, 100}}}) {
        const Rgb m = ModelRgb(k.y, k.u, k.v);
        EXPECT_EQ(m.r, k.rgb.r);
        EXPECT_EQ(m.g, k.rgb.g);
        EXPECT_EQ(m.b, k.rgb.b);
        Canvas c(16, 16);
        c.Flat(static_cast<std::uint8_t>(k.y), static_cast<std::uint8_t>(k.u), static_cast<std::uint8_t>(k.v));
        Bytes out(16 * 48);
        ASSERT_EQ(c.Out(0, 24, out), WMV_OK);
        EXPECT_EQ(out[0], k.rgb.b);
        EXPECT_EQ(out[1], k.rgb.g);
        EXPECT_EQ(out[2], k.rgb.r) << k.y << " " << k.u << " " << k.v;
    }
}

// 40 x 24 (padded 48 x 32): inner, right-edge and bottom-edge macroblocks.
TEST(Output, RgbFormatsOnRandomPlanes) {
    for (const RgbFormat& f : kRgbFormats) {
        for (std::int32_t interlace : {0, 2}) {
            Canvas c(40, 24);
            c.Random(7);
            const int row_bytes = (40 * f.bytes + 3) / 4 * 4;
            Bytes out(static_cast<std::size_t>(row_bytes * 24), kUntouched);
            ASSERT_EQ(c.Out(f.fourcc, f.bits, out, 0, interlace), WMV_OK) << f.name;
            EXPECT_EQ(c.d->out_row_step, interlace ? row_bytes : -row_bytes) << f.name;
            CheckRgb(c, f, out, row_bytes, interlace == 0, 40);
        }
    }
}

// R = G = B = 100: indices 96 (levels 2, 2, 2) but 59 (red and blue level 1)
// where the threshold is 45 or 48.
TEST(Output, PaletteOfAFlatArea) {
    Canvas c(32, 16);
    c.Flat(102, 128, 128);
    Bytes out(32 * 16);
    ASSERT_EQ(c.Out(0, 8, out), WMV_OK);
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 32; ++x) {
            const bool low = ((x & 3) == 0 && (row & 3) == 1) || ((x & 3) == 2 && (row & 3) == 2);
            EXPECT_EQ(out[static_cast<std::size_t>((15 - row) * 32 + x)], low ? 59 : 96) << x << " " << row;
        }
}

// The two noise-dithered 16-bit formats (bit fields, 4 and 12 bits): the
// noise phase is 2 for the first macroblock converted after creation, then
// 1, 0, 2, ... across macroblocks and frames; `phase` is the one before the
// first macroblock of this output (3 after creation). Rows bottom-up.
template <typename Planes>
void CheckNoiseDithered(Planes& c, std::uint16_t bits, const Bytes& out, int row_bytes, int& phase) {
    static constexpr std::uint32_t kNoise[24] = {
        0x59DC083D, 0x1EF8BE22, 0x4F26B879, 0x358DC99E, 0x2CE22DB6, 0xBA51F0C8, 0xE23BC54A, 0x4CFE738F,
        0xBED1C384, 0xBD3D9386, 0xE5A6C717, 0xCC47F44A, 0x27D4C888, 0x4F8CB5E0, 0x6FDDD8D4, 0x69711077,
        0xB6F088B5, 0xB5B0F25E, 0x356811BD, 0x5F11073D, 0x8437EBE0, 0xAEF7E9A6, 0x56C75242, 0x1BC27DFF,
    };
    auto level = [](int i) { return i < 0 ? 0 : i > 15 ? 30 : 2 * i; };
    for (int mr = 0; mr < (c.h + 15) / 16; ++mr) {
        for (int mc = 0; mc < (c.w + 15) / 16; ++mc) {
            phase = phase == 0 ? 2 : phase - 1;
            for (int row = 16 * mr; row < std::min(c.h, 16 * mr + 16); ++row) {
                const std::uint32_t word = kNoise[8 * phase + (row % 16) / 2];
                for (int x = 16 * mc; x < std::min(c.w, 16 * mc + 16); ++x) {
                    const int px = x % 16, r = row % 2;
                    const int k = px % 2 == 0 ? 4 * (px / 2) + 2 * r + 1 : 4 * (px / 2) + 2 * r;
                    const int n = static_cast<std::int32_t>(word << k) >> 28;
                    const int y = c.Y(x, row);
                    int want = 0;
                    if (bits == 4) {
                        const int v = level((y + (y >> 3) + n) >> 4);
                        want = v + (v << 6) + (v << 11);
                    } else {
                        const int yn = (y + (y >> 3) + n) * 256, u = c.Uat(x, row) - 128, v = c.Vat(x, row) - 128;
                        want = level((yn + 512 * u) >> 12) + (level((yn - 208 * v - 100 * u) >> 12) << 6) +
                               (level((yn + 408 * v) >> 12) << 11);
                    }
                    const std::size_t at = static_cast<std::size_t>((c.h - 1 - row) * row_bytes + 2 * x);
                    ASSERT_EQ(out[at] | out[at + 1] << 8, want) << bits << " bits, pixel " << x << " row " << row;
                }
            }
        }
    }
}

TEST(Output, NoiseDitheredFormats) {
    for (std::uint16_t bits : {4, 12}) {
        Canvas c(40, 24);  // 3 x 2 macroblocks, edges included
        if (bits == 4) {
            c.Flat(128, 128, 128);
        } else {
            c.Random(3);
        }
        int phase = 3;
        for (int frame = 0; frame < 2; ++frame) {
            Bytes out(80 * 24, kUntouched);
            ASSERT_EQ(c.Out(3, bits, out), WMV_OK);
            EXPECT_EQ(c.d->out_bit_count, 16);
            CheckNoiseDithered(c, bits, out, 80, phase);
            if (bits == 4) {
                for (int at = 0; at < 80 * 24; at += 2) {
                    const int v = (out[at] | out[at + 1] << 8) & 31;
                    EXPECT_TRUE(v == 16 || v == 18);
                }
            }
        }
    }
}

TEST(Output, PackedAndPlanarYuvCopyThePlanes) {
    struct Packed {
        const char* fourcc;
        int order[4];  // 0 Y0, 1 U, 2 Y1, 3 V in buffer order
    };
    for (int width : {40, 37}) {
        for (const Packed& p : {Packed{"YUY2", {0, 1, 2, 3}}, Packed{"UYVY", {1, 0, 3, 2}}, Packed{"YVYU", {0, 3, 2, 1}}}) {
            Canvas c(width, 24);
            c.Random(5);
            const int row_bytes = (width * 2 + 3) / 4 * 4;
            Bytes out(static_cast<std::size_t>(row_bytes * 24), kUntouched);
            // The caller's bit count is not the row length of a packed format.
            ASSERT_EQ(c.Out(FourccOf(p.fourcc), 12, out), WMV_OK) << p.fourcc;
            EXPECT_EQ(c.d->out_row_step, row_bytes) << p.fourcc;
            for (int row = 0; row < 24; ++row) {
                for (int k = 0; k < width / 2; ++k) {
                    const std::uint8_t group[4] = {c.Y(2 * k, row), c.Uat(2 * k, row), c.Y(2 * k + 1, row), c.Vat(2 * k, row)};
                    for (int i = 0; i < 4; ++i)
                        ASSERT_EQ(out[static_cast<std::size_t>(row * row_bytes + 4 * k + i)], group[p.order[i]])
                            << p.fourcc << " width " << width << " pair " << k << " row " << row;
                }
                // An odd last column is not written.
                for (int at = width / 2 * 4; at < row_bytes; ++at)
                    ASSERT_EQ(out[static_cast<std::size_t>(row * row_bytes + at)], kUntouched) << p.fourcc << " " << width;
            }
        }
    }
    struct Planar {
        const char* fourcc;
        bool v_first;
    };
    for (const Planar& p : {Planar{"I420", false}, Planar{"IYUV", false}, Planar{"YV12", true}}) {
        Canvas c(40, 24);
        c.Random(6);
        Bytes out(40 * 24 * 3 / 2, kUntouched);
        ASSERT_EQ(c.Out(FourccOf(p.fourcc), 16, out), WMV_OK) << p.fourcc;
        EXPECT_EQ(c.d->out_bit_count, 8);
        Bytes want;
        for (int row = 0; row < 24; ++row)
            for (int x = 0; x < 40; ++x) want.push_back(c.Y(x, row));
        for (bool v : {p.v_first, !p.v_first})
            for (int row = 0; row < 12; ++row)
                for (int x = 0; x < 20; ++x) want.push_back(v ? c.V(x, row) : c.U(x, row));
        EXPECT_EQ(out, want) << p.fourcc;
    }
}

// The library's own pixel-format converter, from the I420 output, gives the
// same YUY2, UYVY and YV12 bytes (its subtypes 4 to 7).
TEST(Output, ThePixelFormatConverterAgrees) {
    Canvas c(48, 32);
    c.Random(10);
    Bytes i420(48 * 32 * 3 / 2);
    ASSERT_EQ(c.Out(WmvFourcc("I420"), 12, i420), WMV_OK);
    struct Format {
        const char* fourcc;
        std::int32_t subtype;
        std::size_t bytes;
    };
    for (const Format& f : {Format{"YUY2", 4, 48 * 32 * 2}, Format{"UYVY", 5, 48 * 32 * 2}, Format{"YV12", 6, 48 * 32 * 3 / 2},
                            Format{"IYUV", 7, 48 * 32 * 3 / 2}}) {
        Bytes ours(f.bytes);
        ASSERT_EQ(c.Out(FourccOf(f.fourcc), 16, ours), WMV_OK) << f.fourcc;
        PixelFormatConverter converter;
        ASSERT_EQ(converter.Init(0, f.subtype, 7, 48, 32), 0) << f.fourcc;
        Bytes theirs(f.bytes);
        converter.Convert(theirs.data(), i420.data());
        EXPECT_EQ(ours, theirs) << f.fourcc;
    }
}

// Row steps, plane offsets, orientation and the refused requests.
TEST(Output, LayoutsAndRefusals) {
    struct Case {
        const char* what;
        int width, height;
        const char* fourcc;  // null: RGB by bit count
        std::uint32_t fields;  // 3: bit fields
        std::uint16_t bits;
        std::int32_t interlace;
        std::int64_t buffer;  // bytes given, or -1 for enough
        WmvStatus status;
        std::int32_t row_step, start, u_offset, v_offset;
    };
    const Case cases[] = {
        {"RGB 24, width 100", 100, 16, nullptr, 0, 24, 0, -1, WMV_OK, -300, 300 * 15, 0, 0},
        {"RGB 24 top-down", 100, 16, nullptr, 0, 24, 2, -1, WMV_OK, 300, 0, 0, 0},
        {"palette, width 100", 100, 16, nullptr, 0, 8, 0, -1, WMV_OK, -100, 1500, 0, 0},
        {"5-5-5, width 101", 101, 16, nullptr, 0, 16, 0, -1, WMV_OK, -204, 204 * 15, 0, 0},
        {"YUY2 is top-down", 100, 16, "YUY2", 0, 16, 0, -1, WMV_OK, 200, 0, 0, 0},
        {"YV12 16 x 8", 16, 8, "YV12", 0, 12, 0, -1, WMV_OK, 16, 0, 160, 128},
        {"I420 16 x 8", 16, 8, "I420", 0, 12, 0, -1, WMV_OK, 16, 0, 128, 160},
        {"YV12 of odd height", 16, 9, "YV12", 0, 12, 0, -1, WMV_ERR_UNSUPPORTED_OUTPUT, 0, 0, 0, 0},
        {"I420 of odd width", 15, 8, "I420", 0, 12, 0, -1, WMV_ERR_UNSUPPORTED_OUTPUT, 0, 0, 0, 0},
        {"RGB of 15 bits", 16, 16, nullptr, 0, 15, 0, -1, WMV_ERR_UNSUPPORTED_OUTPUT, 0, 0, 0, 0},
        {"bit fields of 24 bits", 16, 16, nullptr, 3, 24, 0, -1, WMV_ERR_UNSUPPORTED_OUTPUT, 0, 0, 0, 0},
        {"an unknown FOURCC", 16, 16, "ABCD", 0, 16, 0, -1, WMV_ERR_UNSUPPORTED_OUTPUT, 0, 0, 0, 0},
        {"RGB 32 one byte short", 16, 16, nullptr, 0, 32, 0, 1023, WMV_ERR_BAD_ARGUMENT, 0, 0, 0, 0},
        {"RGB 32 exactly", 16, 16, nullptr, 0, 32, 0, 1024, WMV_OK, -64, 960, 0, 0},
        {"I420 one byte short", 16, 16, "I420", 0, 12, 0, 383, WMV_ERR_BAD_ARGUMENT, 0, 0, 0, 0},
        {"I420 exactly", 16, 16, "I420", 0, 12, 0, 384, WMV_OK, 16, 0, 256, 320},
    };
    for (const Case& k : cases) {
        Canvas c(k.width, k.height);
        c.Random(1);
        Bytes out(k.buffer < 0 ? 2 * 4 * 104 * 16 : static_cast<std::size_t>(k.buffer));
        const std::uint32_t fourcc = k.fourcc ? FourccOf(k.fourcc) : k.fields;
        ASSERT_EQ(c.Out(fourcc, k.bits, out, 0, k.interlace), k.status) << k.what;
        EXPECT_EQ(c.d->frames_pending, k.status == WMV_OK ? 0 : 1) << k.what << ": a refused request keeps the picture";
        if (k.status != WMV_OK) continue;
        EXPECT_EQ(c.d->out_row_step, k.row_step) << k.what;
        EXPECT_EQ(c.d->out_start_offset, k.start) << k.what;
        if (c.d->out_planar) {
            EXPECT_EQ(c.d->out_u_offset, k.u_offset) << k.what;
            EXPECT_EQ(c.d->out_v_offset, k.v_offset) << k.what;
        }
    }
    // A stride below the width.
    Canvas c(32, 16);
    Bytes out(32 * 16 * 4);
    EXPECT_EQ(c.Out(0, 32, out, 31), WMV_ERR_BAD_ARGUMENT);
}

// Width 180 (padded 192) in rows of 192 pixels: the last macroblock column
// stores 4 pixels per row.
TEST(Output, TheLastColumnStoresOnlyThePicture) {
    for (const RgbFormat& f : kRgbFormats) {
        Canvas c(180, 16);
        c.Random(8);
        const int row_bytes = (192 * f.bytes + 3) / 4 * 4;
        Bytes out(static_cast<std::size_t>(row_bytes * 16), kUntouched);
        ASSERT_EQ(c.Out(f.fourcc, f.bits, out, 192), WMV_OK) << f.name;
        CheckRgb(c, f, out, row_bytes, true, 180);
    }
    Canvas c(180, 16);
    c.Random(9);
    Bytes out(192 * 16 * 3 / 2, kUntouched);
    ASSERT_EQ(c.Out(WmvFourcc("I420"), 12, out, 192), WMV_OK);
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(out[static_cast<std::size_t>(row * 192 + 179)], c.Y(179, row));
        for (int x = 180; x < 192; ++x) EXPECT_EQ(out[static_cast<std::size_t>(row * 192 + x)], kUntouched);
    }
}

// 4:1:1 pictures: one chroma sample for 4 pixels and one chroma row per
// picture row, in YUY2 and in every RGB depth. Width 37: the last
// macroblock has 5 valid columns, of which YUY2 stores 4.
TEST(Output, Mode411) {
    Canvas c(37, 16, true);
    ASSERT_TRUE(c.m411());
    c.Random(4);
    const int yuy2_row = (37 * 2 + 3) / 4 * 4;
    Bytes out(static_cast<std::size_t>(yuy2_row * 16), kUntouched);
    ASSERT_EQ(c.Out(WmvFourcc("YUY2"), 16, out), WMV_OK);
    for (int row = 0; row < 16; ++row) {
        for (int x = 0; x < 36; ++x) {
            const std::size_t at = static_cast<std::size_t>(row * yuy2_row + 2 * x);
            ASSERT_EQ(out[at], c.Y(x, row)) << x << " " << row;
            ASSERT_EQ(out[at + 1], x % 2 ? c.Vat(x, row) : c.Uat(x, row)) << x << " " << row;
        }
        for (int at = 72; at < yuy2_row; ++at) ASSERT_EQ(out[static_cast<std::size_t>(row * yuy2_row + at)], kUntouched);
    }
    for (const RgbFormat& f : kRgbFormats) {
        if (f.fourcc != 0) continue;
        const int row_bytes = (37 * f.bytes + 3) / 4 * 4;
        Bytes rgb(static_cast<std::size_t>(row_bytes * 16), kUntouched);
        ASSERT_EQ(c.Out(0, f.bits, rgb), WMV_OK) << f.name;
        CheckRgb(c, f, rgb, row_bytes, true, 37);
    }
    EXPECT_EQ(c.Out(WmvFourcc("UYVY"), 16, out), WMV_ERR_UNSUPPORTED_OUTPUT);
    EXPECT_EQ(c.Out(3, 16, out), WMV_ERR_UNSUPPORTED_OUTPUT);
}

// A decoded key frame: the decoder with the picture waiting, and its planes
// as the decoder holds them.
struct DecodedKeyFrame {
    std::string what;
    MemoryInput input;
    DecoderPtr d;
    int w = 0, h = 0;
    Bytes y, u, v;  // tight planes of the output frame

    std::uint8_t Y(int x, int row) const { return y[static_cast<std::size_t>(row * w + x)]; }
    std::uint8_t Uat(int x, int row) const { return u[static_cast<std::size_t>(row / 2 * (w / 2) + x / 2)]; }
    std::uint8_t Vat(int x, int row) const { return v[static_cast<std::size_t>(row / 2 * (w / 2) + x / 2)]; }

    // The picture shown again by a one-byte (skipped) frame, then asked for.
    WmvStatus Out(std::uint32_t fourcc, std::uint16_t bits, Bytes& out, std::int32_t interlace = 0) {
        input.SetFrame(Bytes{0x00});
        std::uint16_t ready = 0;
        if (wmv_decode_frame(d.get(), &ready, 0) != WMV_OK) return -1;
        return wmv_get_output_frame(d.get(), fourcc, bits, 0, interlace, out.data(), out.size());
    }
};

// Decodes frame `index` of a writer stream (.rcv) or the first key frame of
// an ffmpeg stream (.avi) of tests/data/wmv.
void DecodeKeyFrame(DecodedKeyFrame& k, const std::string& file, std::size_t index = 0) {
    k.what = file;
    const Bytes bytes = testsupport::ReadFile(WmvDataDir() / file);
    Bytes frame;
    if (file.size() > 4 && file.substr(file.size() - 4) == ".rcv") {
        const std::optional<RcvStream> r = ParseRcv(bytes);
        ASSERT_TRUE(r);
        k.d = MakeWmv3(k.input, r->sequence_header, r->width, r->height);
        k.w = r->width;
        k.h = r->height;
        frame = r->frames.at(index);
    } else {
        const std::optional<AviVideo> v = ReadAviVideo(bytes);
        ASSERT_TRUE(v);
        k.d = MakeDecoder(file.rfind("ff_msmpeg4", 0) == 0 ? "MP43" : "WMV1", v->width, v->height, &k.input);
        k.w = v->width;
        k.h = v->height;
        frame = v->frames.at(0);
    }
    k.input.SetFrame(frame);
    std::uint16_t ready = 0;
    ASSERT_EQ(wmv_decode_frame(k.d.get(), &ready, 0), WMV_OK);
    ASSERT_EQ(ready, 1);
    // The output request settles which frame is shown.
    Picture shown;
    ASSERT_EQ(OutputI420(k.d.get(), &shown), WMV_OK);
    const WmvDecoder* d = k.d.get();
    const WmvFrame* f = d->output_frame;
    ASSERT_NE(f, nullptr);
    for (int row = 0; row < k.h; ++row)
        for (int x = 0; x < k.w; ++x) k.y.push_back(f->y[d->luma_origin + row * d->luma_stride + x]);
    for (int row = 0; row < k.h / 2; ++row)
        for (int x = 0; x < k.w / 2; ++x) {
            k.u.push_back(f->u[d->chroma_origin + row * d->chroma_stride + x]);
            k.v.push_back(f->v[d->chroma_origin + row * d->chroma_stride + x]);
        }
}

// Key frames of the writer's WMV3 streams and of ffmpeg's MS-MPEG4 and WMV1
// streams in every output format: I420, IYUV and YV12 are the decoder's
// planes; YUY2 and UYVY the pixel-format converter's packing of them, YVYU
// YUY2 with U and V swapped; every RGB format the design's formulas on the
// same planes.
TEST(Output, DecodedKeyFramesInEveryFormat) {
    const std::pair<const char*, std::size_t> sources[] = {
        {"i_coefs_170x100.rcv", 0},       {"i_dc_codes_176x144.rcv", 1}, {"i_coefs_overlap_16x16.rcv", 3},
        {"ff_msmpeg4_q5_170x100.avi", 0}, {"ff_wmv1_q2_176x144.avi", 0}, {"ff_wmv1_q5_352x288.avi", 0},
    };
    for (const auto& [file, index] : sources) {
        DecodedKeyFrame k;
        DecodeKeyFrame(k, file, index);
        if (HasFatalFailure()) return;
        SCOPED_TRACE(k.what);
        const std::size_t pixels = static_cast<std::size_t>(k.w * k.h);
        // Planar rows are 4-byte aligned and chroma rows half as long: 170
        // pixels take 172 bytes, their 85 chroma samples 86.
        const int luma_row = (k.w + 3) / 4 * 4, chroma_row = luma_row / 2;
        Bytes tight_i420 = k.y;
        tight_i420.insert(tight_i420.end(), k.u.begin(), k.u.end());
        tight_i420.insert(tight_i420.end(), k.v.begin(), k.v.end());
        for (const char* fourcc : {"I420", "IYUV", "YV12"}) {
            Bytes out(static_cast<std::size_t>(luma_row * k.h + 2 * chroma_row * (k.h / 2)));
            ASSERT_EQ(k.Out(FourccOf(fourcc), 12, out), WMV_OK) << fourcc;
            Bytes planes;
            for (int row = 0; row < k.h; ++row)
                planes.insert(planes.end(), &out[static_cast<std::size_t>(row * luma_row)],
                              &out[static_cast<std::size_t>(row * luma_row + k.w)]);
            for (int plane = 0; plane < 2; ++plane) {
                const std::size_t base = static_cast<std::size_t>(luma_row * k.h + plane * chroma_row * (k.h / 2));
                for (int row = 0; row < k.h / 2; ++row)
                    planes.insert(planes.end(), &out[base + static_cast<std::size_t>(row * chroma_row)],
                                  &out[base + static_cast<std::size_t>(row * chroma_row + k.w / 2)]);
            }
            Bytes want = k.y;
            const bool v_first = std::string(fourcc) == "YV12";
            want.insert(want.end(), (v_first ? k.v : k.u).begin(), (v_first ? k.v : k.u).end());
            want.insert(want.end(), (v_first ? k.u : k.v).begin(), (v_first ? k.u : k.v).end());
            EXPECT_EQ(planes, want) << fourcc;
        }
        Bytes packed[3];
        const char* packed_names[3] = {"YUY2", "UYVY", "YVYU"};
        for (int i = 0; i < 3; ++i) {
            packed[i].assign(2 * pixels, kUntouched);
            ASSERT_EQ(k.Out(FourccOf(packed_names[i]), 16, packed[i]), WMV_OK) << packed_names[i];
        }
        for (int i = 0; i < 2; ++i) {
            PixelFormatConverter converter;
            ASSERT_EQ(converter.Init(0, 4 + i, 7, k.w, k.h), 0);
            Bytes theirs(2 * pixels);
            converter.Convert(theirs.data(), tight_i420.data());
            EXPECT_EQ(packed[i], theirs) << packed_names[i];
        }
        Bytes swapped = packed[0];
        for (std::size_t at = 0; at + 3 < swapped.size(); at += 4) std::swap(swapped[at + 1], swapped[at + 3]);
        EXPECT_EQ(packed[2], swapped) << "YVYU";
        for (const RgbFormat& f : kRgbFormats) {
            const int row_bytes = (k.w * f.bytes + 3) / 4 * 4;
            Bytes out(static_cast<std::size_t>(row_bytes * k.h), kUntouched);
            ASSERT_EQ(k.Out(f.fourcc, f.bits, out), WMV_OK) << f.name;
            CheckRgb(k, f, out, row_bytes, true, k.w);
        }
    }
    // The noise-dithered formats from their first conversion on.
    for (const std::uint16_t bits : {4, 12}) {
        DecodedKeyFrame k;
        DecodeKeyFrame(k, "ff_msmpeg4_q12_176x144.avi");
        if (HasFatalFailure()) return;
        Bytes out(static_cast<std::size_t>(2 * k.w * k.h), kUntouched);
        ASSERT_EQ(k.Out(3, bits, out), WMV_OK);
        int phase = 3;
        CheckNoiseDithered(k, bits, out, 2 * k.w, phase);
    }
}

// The picture just decoded is shown; a one-byte frame after it shows it
// again, in the format asked for then, without consuming anything.
TEST(Output, ADecodedPictureAndItsRepeat) {
    SequenceHeader s;
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, WriteSequenceHeader(s), 48, 32);
    IntraPicture p;
    p.header.pqindex = 12;
    FillRandomMacroblocks(p, s, 48, 32, TablesOf(*d), 21);
    input.SetFrame(WriteIntraPicture(s, p, 48, 32, TablesOf(*d)));
    std::uint16_t ready = 0;
    ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
    ASSERT_EQ(ready, 1);
    Picture shown;
    ASSERT_EQ(OutputI420(d.get(), &shown), WMV_OK);
    // The I420 output is the decoded planes.
    const WmvFrame* f = d->output_frame;
    ASSERT_NE(f, nullptr);
    Bytes planes;
    for (int row = 0; row < 32; ++row)
        for (int x = 0; x < 48; ++x) planes.push_back(f->y[d->luma_origin + row * d->luma_stride + x]);
    for (const std::uint8_t* base : {f->u, f->v})
        for (int row = 0; row < 16; ++row)
            for (int x = 0; x < 24; ++x) planes.push_back(base[d->chroma_origin + row * d->chroma_stride + x]);
    EXPECT_EQ(shown.i420, planes);
    Picture none;
    EXPECT_EQ(OutputI420(d.get(), &none), WMV_ERR_NOTHING_TO_OUTPUT);
    input.SetFrame(Bytes{0x00});
    ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
    EXPECT_EQ(ready, 0);
    Picture again;
    ASSERT_EQ(OutputI420(d.get(), &again), WMV_OK);
    EXPECT_EQ(again.i420, shown.i420);
    EXPECT_EQ(d->frames_pending, 0);
    EXPECT_EQ(OutputI420(d.get(), &none), WMV_ERR_NOTHING_TO_OUTPUT);

    // A repeat asked in another format comes in that format: the same
    // picture's YUY2, as a decoder that output it as YUY2 first gives it.
    MemoryInput other_input;
    DecoderPtr other = MakeWmv3(other_input, WriteSequenceHeader(s), 48, 32);
    other_input.SetFrame(WriteIntraPicture(s, p, 48, 32, TablesOf(*other)));
    ASSERT_EQ(wmv_decode_frame(other.get(), &ready, 0), WMV_OK);
    Bytes yuy2(48 * 32 * 2, 0), repeat(48 * 32 * 2, 0);
    ASSERT_EQ(wmv_get_output_frame(other.get(), WmvFourcc("YUY2"), 16, 0, 0, yuy2.data(), yuy2.size()), WMV_OK);
    input.SetFrame(Bytes{0x00});
    ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
    ASSERT_EQ(wmv_get_output_frame(d.get(), WmvFourcc("YUY2"), 16, 0, 0, repeat.data(), repeat.size()), WMV_OK);
    EXPECT_EQ(repeat, yuy2);
}

}  // namespace
}  // namespace wmvtest
