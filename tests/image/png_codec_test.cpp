/*
 * Runs the PNG codec on fixture files and compares its pixels with stored reference pictures, then
 * covers gamma, refusals, damaged input and writing. Decoding tests pin SCREEN_GAMMA first,
 * because the environment can change the decoded samples. Chunks are spliced into existing files,
 * and files are cut or altered byte by byte, to reach cases the plain fixtures don't hold. Written
 * pictures go through a memory stream to a file and back through a second codec, so writer and
 * reader are checked against each other.
 */
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/binary_stream.h"
#include "codec_fixture_util.h"
#include "image/png_codec.h"

using namespace codectest;

namespace {

// SCREEN_GAMMA is read at each decode; each test sets what it needs.
class ScreenGammaGuard {
public:
    explicit ScreenGammaGuard(const char* value) {
        if (value)
            setenv("SCREEN_GAMMA", value, 1);
        else
            unsetenv("SCREEN_GAMMA");
    }
    // Unsets the variable instead of putting an earlier value back, so guards must not be nested:
    // the inner one would clear the outer one's setting.
    ~ScreenGammaGuard() { unsetenv("SCREEN_GAMMA"); }
};

// The 16-bit reference with each sample cut to its high byte (the codec
// strips 16-bit samples), as blue, green, red, alpha.
std::vector<std::uint8_t> StrippedReference(const std::string& name) {
    const auto raw = Bytes(name);
    std::vector<std::uint8_t> out(raw.size() / 2);
    // Eight source bytes, four samples of two bytes, become four output bytes. The second pixel,
    // at raw 8 to 15, lands at out 4 to 7. The bound i + 7 keeps a partial pixel at the end from
    // being read.
    for (std::size_t i = 0; i + 7 < raw.size(); i += 8) {
        const std::size_t o = i / 2;
        out[o] = raw[i + 4];      // blue
        out[o + 1] = raw[i + 2];  // green
        out[o + 2] = raw[i];      // red
        out[o + 3] = raw[i + 6];  // alpha
    }
    return out;
}

struct PngCase {
    const char* file;
    int colourType;
    int headerBits;  // 0: refused at open
    bool sixteen;    // reference from the 16-bit decode
};

// The header count follows what the codec hands on, not the stored depth: 16-bit grey counts as 8,
// grey with alpha as 32, and palette files of 2 bits or more keep their index depth.
const PngCase kCases[] = {
    {"png-grey1", 0, 0, false},        {"png-grey2", 0, 2, false},      {"png-grey4", 0, 4, false},
    {"png-grey8", 0, 8, false},        {"png-grey16", 0, 8, true},      {"png-rgb8", 2, 24, false},
    {"png-rgb16", 2, 24, true},        {"png-pal1", 3, 0, false},       {"png-pal2", 3, 2, false},
    {"png-pal4", 3, 4, false},         {"png-pal8", 3, 8, false},       {"png-greya8", 4, 32, false},
    {"png-greya16", 4, 32, true},      {"png-rgba8", 6, 32, false},     {"png-rgba16", 6, 32, true},
    {"png-rgb8-adam7", 2, 24, false},  {"png-pal4-adam7", 3, 4, false}, {"png-grey2-adam7", 0, 2, false},
    {"png-rgba16-adam7", 6, 32, true}, {"png-pal8-trns", 3, 8, false},  {"png-pal4-trns", 3, 4, false},
    {"png-grey8-trns", 0, 8, false},   {"png-rgb8-trns", 2, 24, false}, {"png-rgb8-gama", 2, 24, false},
};

class PngFixture : public ::testing::TestWithParam<PngCase> {};

// Every colour type and depth opens with the header rule's bit count and
// decodes to ImageMagick's picture (1-bit files are refused at open; 16-bit
// samples are cut to their high byte).
TEST_P(PngFixture, HeaderAndDecodeMatchReference) {
    // A value inherited from the shell could shift the samples away from the reference.
    ScreenGammaGuard gamma(nullptr);
    const PngCase& c = GetParam();
    const auto path = Fixture(std::string(c.file) + ".png");
    PNGCodec codec;
    const std::u16string wide = Wide(path);
    const bool open = codec.Open(wide.c_str(), 0, nullptr);
    if (c.headerBits == 0) {
        EXPECT_FALSE(open) << "1-bit grey and palette files are refused";
        return;
    }
    ASSERT_TRUE(open);
    EXPECT_EQ(codec.width, 37);
    EXPECT_EQ(codec.height, 29);
    EXPECT_EQ(codec.bitCount, c.headerBits);
    EXPECT_EQ(codec.reportedColourType, c.colourType);
    EXPECT_EQ(codec.colourClass, 0);

    // Both kinds of reference hold four bytes per pixel, blue first, so one buffer serves the
    // 32-bit and the 24-bit comparison; the latter leaves alpha out.
    const auto ref =
        c.sixteen ? StrippedReference(std::string(c.file) + ".rgba16") : Bytes(std::string(c.file) + ".bgra");
    auto image32 = DecodeFile<PNGCodec>(path, 32);
    ASSERT_TRUE(image32);
    EXPECT_TRUE(SamePixels(*image32, ref, 4));
    auto image24 = DecodeFile<PNGCodec>(path, 24);
    ASSERT_TRUE(image24);
    EXPECT_TRUE(SamePixels(*image24, ref, 3));
}

INSTANTIATE_TEST_SUITE_P(Files, PngFixture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PngCase>& info) {
                             // Test names may not contain hyphens, so png-rgb8-adam7 becomes
                             // png_rgb8_adam7. The results must stay distinct, since duplicate
                             // names are rejected as well.
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

// Adam7 changes only the order in which pixels are stored, so both files must yield identical
// buffers.
TEST(PngCodec, InterlacedFileDecodesLikeItsPlainTwin) {
    ScreenGammaGuard gamma(nullptr);
    auto plain = DecodeFile<PNGCodec>(Fixture("png-rgb8.png"), 32);
    auto adam7 = DecodeFile<PNGCodec>(Fixture("png-rgb8-adam7.png"), 32);
    ASSERT_TRUE(plain && adam7);
    EXPECT_EQ(0, std::memcmp(plain->pixels, adam7->pixels, plain->size));
}

// Inserts a chunk right after IHDR.
std::vector<std::uint8_t> WithChunk(std::vector<std::uint8_t> png, const char* type,
                                    const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> chunk(4);
    const auto n = static_cast<std::uint32_t>(data.size());
    // A PNG chunk is a big-endian length, a four-letter type, the data and a CRC. The length
    // counts the data alone: the one-byte sRGB chunk used below starts 0, 0, 0, 1 and takes 13
    // bytes in all.
    chunk = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, hence the start at offset 4 and the 4 added
    // to the size. A wrong CRC would make the test exercise damage handling instead of gamma.
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(4 + data.size()));
    for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> s));
    // The signature takes 8 bytes and IHDR 25 (length 4, type 4, data 13, CRC 4), so the chunk
    // goes in at offset 33. That also puts it before PLTE and IDAT, as sRGB requires.
    png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());
    return png;
}

// Applies a power curve to the colour samples, scaled to 0..1, and skips every fourth byte because
// alpha is not gamma-corrected. With exponent 1 / 2.2 a sample of 128 becomes 186; 0 and 255 stay
// as they are.
std::vector<std::uint8_t> Corrected(const std::vector<std::uint8_t>& ref, double exponent) {
    std::vector<std::uint8_t> out(ref);
    for (std::size_t i = 0; i < out.size(); ++i)
        if (i % 4 != 3)
            out[i] = static_cast<std::uint8_t>(std::lround(255.0 * std::pow(ref[i] / 255.0, exponent)));
    return out;
}

// The file gamma is 0.45455 with an sRGB chunk, else gAMA's value; the
// correction exponent is 1 / (file gamma x screen gamma).
TEST(PngCodec, GammaRule) {
    // The linear-light file holds the same samples as png-rgb8.png.
    const auto ref = Bytes("png-rgb8.bgra");
    const auto linear = Fixture("png-rgb8-gamma1.png");
    // The gAMA chunk of 1.0 stays in the file beside the new sRGB chunk, so the decoder has to
    // choose between them.
    const auto srgb = Written("srgb.png", WithChunk(Bytes("png-rgb8-gamma1.png"), "sRGB", {0}));
    {
        ScreenGammaGuard gamma(nullptr);
        auto image = DecodeFile<PNGCodec>(linear, 32);
        ASSERT_TRUE(image);
        EXPECT_TRUE(SamePixels(*image, Corrected(ref, 1 / 2.2), 3, 1)) << "gAMA 1.0 on a 2.2 screen";
        auto withSrgb = DecodeFile<PNGCodec>(srgb, 32);
        ASSERT_TRUE(withSrgb);
        EXPECT_TRUE(SamePixels(*withSrgb, ref, 3))
            << "sRGB wins over gAMA: 0.45455 x 2.2 needs no correction";
    }
    {
        // With a screen gamma of 1 the two files swap roles: 1 / (1.0 x 1) leaves gAMA's samples
        // alone, while 1 / (0.45455 x 1) is about 2.2 and darkens the sRGB file.
        ScreenGammaGuard gamma("1");
        auto image = DecodeFile<PNGCodec>(linear, 32);
        ASSERT_TRUE(image);
        EXPECT_TRUE(SamePixels(*image, ref, 3)) << "gAMA 1.0 on a screen of gamma 1";
        auto withSrgb = DecodeFile<PNGCodec>(srgb, 32);
        ASSERT_TRUE(withSrgb);
        EXPECT_TRUE(SamePixels(*withSrgb, Corrected(ref, 1 / 0.45455), 3, 1));
    }
    {
        // A value libpng could not take is treated as unset.
        ScreenGammaGuard gamma("nan");
        // The expected exponent is the one for an unset variable, so the screen gamma has fallen
        // back to 2.2.
        auto image = DecodeFile<PNGCodec>(linear, 32);
        ASSERT_TRUE(image);
        EXPECT_TRUE(SamePixels(*image, Corrected(ref, 1 / 2.2), 3, 1));
    }
}

TEST(PngCodec, WidePictureOpensAndDecodes) {
    ScreenGammaGuard gamma(nullptr);
    bool opened = false;
    // The opened flag separates a refusal at open from a failure while decoding, which would both
    // give a null image.
    auto image = DecodeFile<PNGCodec>(Fixture("png-wide6000.png"), 24, &opened);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 6000);
    const std::uint8_t* left = PixelAt(*image, 0, 0);
    const std::uint8_t* right = PixelAt(*image, 5999, 0);
    EXPECT_LT(left[0], 5);
    EXPECT_GT(right[0], 250);
}

TEST(PngCodec, RefusesPicturesItCannotFill) {
    ScreenGammaGuard gamma(nullptr);
    const auto wide = Wide(Fixture("png-rgb8.png"));
    PNGCodec codec;
    ASSERT_TRUE(codec.Open(wide.c_str(), 0, nullptr));
    EXPECT_FALSE(codec.Decode(nullptr));
    MemoryImage sixteen(37, 29, 16, 0);
    EXPECT_FALSE(codec.Decode(&sixteen));
    MemoryImage eight(37, 29, 8, 0);
    EXPECT_FALSE(codec.Decode(&eight));
    MemoryImage smaller(36, 29, 32, 0);
    EXPECT_FALSE(codec.Decode(&smaller));
    // The same codec decodes after four refusals, so a refused target must leave the open file
    // ready for another attempt.
    MemoryImage right(37, 29, 32, 0);
    EXPECT_TRUE(codec.Decode(&right));

    PNGCodec missing;
    const auto none = Wide(testsupport::TempDir() / "none.png");
    EXPECT_FALSE(missing.Open(none.c_str(), 0, nullptr));
}

// Cut and damaged copies fail cleanly (and under the sanitizers, safely).
TEST(PngCodec, TruncatedAndCorruptedFilesFail) {
    ScreenGammaGuard gamma(nullptr);
    for (const char* name : {"png-rgb8.png", "png-pal4-adam7.png", "png-rgba16.png"}) {
        const auto good = Bytes(name);
        // The cuts leave an empty file, part of the signature, the signature alone, IHDR up to the
        // end of its width, and IHDR complete. The last two fall at the file's end: IEND takes 12
        // bytes, so size - 13 also loses a byte of the chunk before it, and size - 1 loses only a
        // byte of IEND's CRC. Even then the decode must fail, although the pixel data is whole.
        for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(8), std::size_t(20),
                                std::size_t(33), good.size() / 2, good.size() - 13, good.size() - 1}) {
            std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            const auto path = Written("cut.png", bytes);
            bool opened = false;
            auto image = DecodeFile<PNGCodec>(path, 32, &opened);
            EXPECT_FALSE(image) << name << " cut at " << cut;
        }
        // A flipped byte inside IDAT breaks its CRC; one in the IHDR too.
        for (std::size_t at : {std::size_t(20), good.size() / 2}) {
            // Offset 20 is the top byte of the height in IHDR. XOR with a non-zero value is
            // certain to change the byte.
            auto bytes = good;
            bytes[at] ^= 0x5A;
            const auto path = Written("bad.png", bytes);
            EXPECT_FALSE(DecodeFile<PNGCodec>(path, 32)) << name << " damaged at " << at;
        }
    }
    // Not a PNG at all.
    const auto path = Written("text.png", std::vector<std::uint8_t>(64, 'x'));
    // Starts as true so that the final check can pass only if the helper really reports the failed
    // open.
    bool opened = true;
    EXPECT_FALSE(DecodeFile<PNGCodec>(path, 32, &opened));
    EXPECT_FALSE(opened);
}

TEST(PngCodec, WritesRgbAndOpaqueRgba) {
    ScreenGammaGuard gamma(nullptr);
    for (int bits : {24, 32}) {
        MemoryImage picture(5, 3, bits, 0);
        // Neighbouring bytes differ, so swapped channels or shifted rows would show. At 32 bits
        // this also puts arbitrary values in the alpha byte, 22 in the first pixel.
        for (std::uint32_t i = 0; i < picture.size; ++i)
            picture.pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
        MemoryBinaryStream out(nullptr, 0);
        PNGCodec writer;
        ASSERT_TRUE(writer.Open(nullptr, 1, &out));
        ASSERT_EQ(writer.Write(&picture, 0), 1);
        void* block = nullptr;
        // The block belongs to the stream, so its bytes are copied into a vector while out is
        // still alive.
        const std::uint32_t n = out.GetBuffer(&block);
        const auto* p = static_cast<const std::uint8_t*>(block);
        const auto path = Written("written.png", std::vector<std::uint8_t>(p, p + n));

        PNGCodec reader;
        const auto wide = Wide(path);
        ASSERT_TRUE(reader.Open(wide.c_str(), 0, nullptr));
        EXPECT_EQ(reader.reportedColourType, bits == 24 ? 2 : 6);
        MemoryImage back(5, 3, bits, 0);
        ASSERT_TRUE(reader.Decode(&back));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const std::uint8_t* a = PixelAt(picture, x, y);
                const std::uint8_t* b = PixelAt(back, x, y);
                EXPECT_EQ(0, std::memcmp(a, b, 3)) << bits << " bits at " << x << "," << y;
                // Whatever the fourth byte held, it reads back as 255: the writer stores RGBA
                // files as opaque.
                if (bits == 32) {
                    EXPECT_EQ(b[3], 255);
                }
            }
    }
    // 8-bit pictures are not written; Open still succeeds and the refusal comes from Write, which
    // returns 0.
    MemoryImage eight(4, 4, 8, 0);
    MemoryBinaryStream out(nullptr, 0);
    PNGCodec writer;
    ASSERT_TRUE(writer.Open(nullptr, 1, &out));
    EXPECT_EQ(writer.Write(&eight, 0), 0);
}

// A stream that takes only a few bytes: the writer stops with an error.
class ShortStream : public MemoryBinaryStream {
public:
    ShortStream() : MemoryBinaryStream(nullptr, 0) {}
    int Write(const void* buffer, int count) override {
        // The limit is tested before the count is added, so a call that begins below 40 is taken
        // whole and may run past it; the next call gets 0. After 33 bytes, a write of 20 passes
        // and brings the total to 53.
        if (taken_ >= 40) return 0;
        taken_ += count;
        return MemoryBinaryStream::Write(buffer, count);
    }

private:
    int taken_ = 0;
};

TEST(PngCodec, WriteErrorFailsTheWrite) {
    MemoryImage picture(64, 64, 24, 0);
    // Declared before the writer, which is given its address, so the stream is destroyed after the
    // codec.
    ShortStream out;
    PNGCodec writer;
    ASSERT_TRUE(writer.Open(nullptr, 1, &out));
    EXPECT_EQ(writer.Write(&picture, 0), 0);
}

TEST(PngCodec, BitsPerPixelRules) {
    // The header column is the count reported at open, the decode column the count for decoding.
    // Grey widens to 24 in the latter, palette types keep their index depth in both, and types
    // with alpha are 32 throughout.
    struct Row {
        int type, depth, header, decode;
    } rows[] = {{0, 1, 1, 24},  {0, 2, 2, 24},   {0, 8, 8, 24},   {0, 16, 8, 24},
                {2, 8, 24, 24}, {2, 16, 24, 24}, {3, 1, 1, 1},    {3, 4, 4, 4},
                {3, 8, 8, 8},   {4, 8, 32, 32},  {4, 16, 32, 32}, {6, 16, 32, 32}};
    for (const Row& r : rows) {
        EXPECT_EQ(PngBitsPerPixel(r.type, r.depth, false), r.header) << r.type << "/" << r.depth;
        EXPECT_EQ(PngBitsPerPixel(r.type, r.depth, true), r.decode) << r.type << "/" << r.depth;
    }
}

}  // namespace
