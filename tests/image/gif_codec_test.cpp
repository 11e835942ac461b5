#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <utility>

#include "codec_fixture_util.h"
#include "image/gif_codec.h"

using namespace codectest;

namespace {

// Writes codes least significant bit first, as GIF packs them.
class CodeWriter {
public:
    void Put(int code, int size) {
        acc_ |= static_cast<std::uint32_t>(code) << bits_;
        bits_ += size;
        while (bits_ >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void Flush() {
        if (bits_ > 0) out.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        bits_ = 0;
    }
    std::vector<std::uint8_t> out;

private:
    std::uint32_t acc_ = 0;
    int bits_ = 0;
};

// A plain GIF-variant LZW encoder for test streams: a clear code first, codes
// growing to 12 bits, a clear code whenever the table fills, the end code
// last.
std::vector<std::uint8_t> LzwEncode(const std::vector<std::uint8_t>& pixels, int minimum) {
    const int clear = 1 << minimum, end = clear + 1;
    int next = clear + 2, size = minimum + 1;
    std::map<std::pair<int, int>, int> table;
    CodeWriter w;
    w.Put(clear, size);
    int current = -1;
    for (std::uint8_t k : pixels) {
        if (current < 0) {
            current = k;
            continue;
        }
        auto it = table.find({current, k});
        if (it != table.end()) {
            current = it->second;
            continue;
        }
        w.Put(current, size);
        const int added = next++;
        table[{current, k}] = added;
        if (added == (1 << size) && size < 12) ++size;
        if (next == 4096) {
            w.Put(clear, size);
            table.clear();
            next = clear + 2;
            size = minimum + 1;
        }
        current = k;
    }
    if (current >= 0) w.Put(current, size);
    w.Put(end, size);
    w.Flush();
    return w.out;
}

// Image data: minimum code size, sub-blocks of up to 255 bytes, terminator.
std::vector<std::uint8_t> SubBlocks(int minimum, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(minimum)};
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);
    return out;
}

std::vector<std::uint8_t> Table(int entries, int seed) {
    std::vector<std::uint8_t> t;
    for (int i = 0; i < entries; ++i) {
        t.push_back(static_cast<std::uint8_t>(i * 3 + seed));
        t.push_back(static_cast<std::uint8_t>(i * 5 + seed));
        t.push_back(static_cast<std::uint8_t>(255 - i - seed));
    }
    return t;
}

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int localCode = -1;  // size code of a local table (entries 2^(code+1))
    int localSeed = 0;
    int minimum = 8;
    std::vector<std::uint8_t> codedData;  // empty: LZW of pixels
    std::vector<std::uint8_t> pixels;
};

std::vector<std::uint8_t> Gif(int sw, int sh, int globalCode, const std::vector<Frame>& frames,
                              const char* signature = "GIF89a", bool extensionFirst = false) {
    std::vector<std::uint8_t> f(signature, signature + 6);
    f.resize(13, 0);
    PutLe16(f, 6, static_cast<unsigned>(sw));
    PutLe16(f, 8, static_cast<unsigned>(sh));
    f[10] = static_cast<std::uint8_t>(0x70 | (globalCode >= 0 ? 0x80 | globalCode : 0));
    if (globalCode >= 0) {
        const auto t = Table(1 << (globalCode + 1), 0);
        f.insert(f.end(), t.begin(), t.end());
    }
    if (extensionFirst) {
        const std::uint8_t gce[] = {0x21, 0xF9, 4, 1, 0, 0, 2, 0};
        f.insert(f.end(), gce, gce + sizeof gce);
    }
    for (const Frame& fr : frames) {
        f.push_back(0x2C);
        for (int v : {fr.left, fr.top, fr.width, fr.height}) {
            f.push_back(static_cast<std::uint8_t>(v));
            f.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        f.push_back(static_cast<std::uint8_t>((fr.localCode >= 0 ? 0x80 | fr.localCode : 0) |
                                              (fr.interlaced ? 0x40 : 0)));
        if (fr.localCode >= 0) {
            const auto t = Table(1 << (fr.localCode + 1), fr.localSeed);
            f.insert(f.end(), t.begin(), t.end());
        }
        const auto data =
            SubBlocks(fr.minimum, fr.codedData.empty() ? LzwEncode(fr.pixels, fr.minimum) : fr.codedData);
        f.insert(f.end(), data.begin(), data.end());
    }
    f.push_back(0x3B);
    return f;
}

std::unique_ptr<GIFCodec> OpenBytes(const std::vector<std::uint8_t>& bytes) {
    auto codec = std::make_unique<GIFCodec>();
    const auto wide = Wide(Written("g.gif", bytes));
    if (!codec->Open(wide.c_str(), 0, nullptr)) return nullptr;
    return codec;
}

// The first image's indices as the parser left them.
std::vector<std::uint8_t> Indices(const GIFCodec& codec) {
    const GIFImageBlock* image = nullptr;
    for (int i = 0; i < codec.File()->blockCount && !image; ++i) image = codec.File()->blocks[i].image;
    if (!image || !image->pixels) return {};
    return std::vector<std::uint8_t>(image->pixels,
                                     image->pixels + static_cast<std::size_t>(image->width) * image->height);
}

TEST(GifCodec, FixturesDecodeLikeReference) {
    struct Case {
        const char* file;
        const char* signature;
        DWORD blocks;
    } cases[] = {// The encoder puts a graphic control and an application extension
                 // before each 89a image; the later frames of the animated file
                 // carry local colour tables.
                 {"gif87a", "GIF87a", 1},
                 {"gif89a", "GIF89a", 3},
                 {"gif89a-interlaced", "GIF89a", 3},
                 {"gif89a-animated", "GIF89a", 10},
                 {"gif89a-transparent", "GIF89a", 3}};
    for (const Case& c : cases) {
        const auto path = Fixture(std::string(c.file) + ".gif");
        GIFCodec codec;
        const auto wide = Wide(path);
        ASSERT_TRUE(codec.Open(wide.c_str(), 0, nullptr)) << c.file;
        EXPECT_EQ(codec.width, 37);
        EXPECT_EQ(codec.height, 29);
        EXPECT_EQ(codec.bitCount, codec.File()->screen.colourResolution);
        std::uint8_t sig[8];
        ASSERT_TRUE(codec.GetSignature(sig));
        EXPECT_EQ(0, std::memcmp(sig, c.signature, 6));
        EXPECT_EQ(sig[6] | sig[7], 0);
        DWORD blocks = 0;
        ASSERT_TRUE(codec.GetBlockCount(&blocks));
        EXPECT_EQ(blocks, c.blocks) << c.file << ": images and extensions";

        // Transparency does not show: the transparent index draws its colour.
        const auto ref = Bytes(std::string(c.file) + ".bgra");
        auto image = DecodeFile<GIFCodec>(path, 32);
        ASSERT_TRUE(image) << c.file;
        EXPECT_TRUE(SamePixels(*image, ref, 3)) << c.file;
        EXPECT_TRUE(FourthBytesAre(*image, 0));
        auto image24 = DecodeFile<GIFCodec>(path, 24);
        ASSERT_TRUE(image24);
        EXPECT_TRUE(SamePixels(*image24, ref, 3)) << c.file;
    }
}

TEST(GifCodec, ScreenDescriptorCopy) {
    GIFCodec codec;
    EXPECT_EQ(codec.CopyScreenDescriptor(), nullptr);
    DWORD n;
    EXPECT_FALSE(codec.GetBlockCount(&n));
    const auto wide = Wide(Fixture("gif89a.gif"));
    ASSERT_TRUE(codec.Open(wide.c_str(), 0, nullptr));
    GIFScreenDescriptor* copy = codec.CopyScreenDescriptor();
    ASSERT_TRUE(copy);
    const GIFScreenDescriptor& s = codec.File()->screen;
    EXPECT_EQ(copy->width, 37);
    EXPECT_EQ(copy->globalTableFlag, 1);
    EXPECT_EQ(copy->globalTable.count, 1 << s.tableSizeCode);
    EXPECT_NE(copy->globalTable.entries, s.globalTable.entries);
    EXPECT_EQ(0, std::memcmp(copy->globalTable.entries, s.globalTable.entries,
                             4 * static_cast<std::size_t>(copy->globalTable.count)));
    GIFCodec::FreeScreenDescriptorCopy(copy);

    auto plain = OpenBytes(Gif(2, 2, -1, {Frame{0, 0, 2, 2, false, 0, 0, 2, {}, {0, 1, 2, 3}}}));
    ASSERT_TRUE(plain);
    copy = plain->CopyScreenDescriptor();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->globalTableFlag, 0);
    EXPECT_EQ(copy->globalTable.entries, nullptr);
    std::free(copy);
}

// Codes grow to 12 bits and the table is cleared when it fills: a noisy
// picture comes back exactly.
TEST(GifCodec, LzwRoundTripsThroughTwelveBitCodes) {
    std::mt19937 rng(5);
    for (int minimum : {2, 4, 8}) {
        Frame fr;
        fr.width = 120;
        fr.height = 90;
        fr.minimum = minimum;
        for (int i = 0; i < fr.width * fr.height; ++i)
            fr.pixels.push_back(static_cast<std::uint8_t>(rng() % (1u << minimum)));
        auto codec = OpenBytes(Gif(120, 90, 7, {fr}));
        ASSERT_TRUE(codec);
        EXPECT_EQ(Indices(*codec), fr.pixels) << "minimum code size " << minimum;
    }
    // Long runs of one value use codes before they are defined.
    Frame runs;
    runs.width = 64;
    runs.height = 64;
    runs.minimum = 2;
    runs.pixels.assign(64 * 64, 3);
    for (int i = 2000; i < 2100; ++i) runs.pixels[static_cast<std::size_t>(i)] = 1;
    auto codec = OpenBytes(Gif(64, 64, 1, {runs}));
    ASSERT_TRUE(codec);
    EXPECT_EQ(Indices(*codec), runs.pixels);
}

TEST(GifCodec, InterlacedRowsFillInFourPasses) {
    Frame fr;
    fr.width = 3;
    fr.height = 10;
    fr.interlaced = true;
    fr.minimum = 4;
    for (int fileRow = 0; fileRow < 10; ++fileRow)
        for (int x = 0; x < 3; ++x) fr.pixels.push_back(static_cast<std::uint8_t>(fileRow));
    auto codec = OpenBytes(Gif(3, 10, 3, {fr}));
    ASSERT_TRUE(codec);
    const auto idx = Indices(*codec);
    const int rowOfFileRow[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (int fileRow = 0; fileRow < 10; ++fileRow)
        EXPECT_EQ(idx[static_cast<std::size_t>(rowOfFileRow[fileRow]) * 3], fileRow);
}

TEST(GifCodec, EndCodeAndBrokenCodesLeaveZeros) {
    // Minimum size 2: clear 4, end 5; the first three codes are 3 bits.
    CodeWriter w;
    for (int code : {4, 1, 1, 5}) w.Put(code, 3);
    w.Flush();
    Frame fr;
    fr.width = 4;
    fr.height = 1;
    fr.minimum = 2;
    fr.codedData = w.out;
    auto codec = OpenBytes(Gif(4, 1, 1, {fr}));
    ASSERT_TRUE(codec);
    EXPECT_EQ(Indices(*codec), (std::vector<std::uint8_t>{1, 1, 0, 0}));

    // A code that is not yet defined (7 while 6 is being defined) ends the
    // row; the decoder's later rows go on from there.
    CodeWriter bad;
    for (int code : {4, 2, 7, 3}) bad.Put(code, 3);
    bad.Flush();
    fr.codedData = bad.out;
    codec = OpenBytes(Gif(4, 1, 1, {fr}));
    ASSERT_TRUE(codec);
    EXPECT_EQ(Indices(*codec), (std::vector<std::uint8_t>{2, 0, 0, 0}));

    // The entry being defined repeats the previous sequence and its first
    // pixel: 2, then 6 = 2 2.
    CodeWriter kwk;
    for (int code : {4, 2, 6, 5}) kwk.Put(code, 3);
    kwk.Flush();
    fr.width = 3;
    fr.codedData = kwk.out;
    codec = OpenBytes(Gif(3, 1, 1, {fr}));
    ASSERT_TRUE(codec);
    EXPECT_EQ(Indices(*codec), (std::vector<std::uint8_t>{2, 2, 2}));
}

// A frame larger than its screen is kept only as far as the screen reaches
// (the picture draws it at the top-left corner), and decoding stops once
// those rows are done: the claimed size costs neither memory nor time.
TEST(GifCodec, FramesBeyondTheScreenAreClippedToIt) {
    auto pattern = [](int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 3) & 63); };
    // 5000 x 50000 claimed over a 40 x 30 screen, data for 30 rows.
    Frame wide;
    wide.width = 5000;
    wide.height = 50000;
    wide.minimum = 6;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 5000; ++x) wide.pixels.push_back(pattern(x, y));
    // An interlaced 300 x 100 frame: every pass goes by, only rows 0..29 stay.
    Frame interlaced;
    interlaced.width = 300;
    interlaced.height = 100;
    interlaced.interlaced = true;
    interlaced.minimum = 6;
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < 100; y += kStep[pass])
            for (int x = 0; x < 300; ++x) interlaced.pixels.push_back(pattern(x, y));
    for (const Frame& fr : {wide, interlaced}) {
        SCOPED_TRACE(fr.width);
        auto codec = OpenBytes(Gif(40, 30, 5, {fr}));
        ASSERT_TRUE(codec);
        const GIFImageBlock* image = codec->File()->blocks[0].image;
        EXPECT_EQ(image->codedWidth, fr.width);
        EXPECT_EQ(image->codedHeight, fr.height);
        ASSERT_EQ(image->width, 40);
        ASSERT_EQ(image->height, 30);
        const auto idx = Indices(*codec);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(idx[static_cast<std::size_t>(y * 40 + x)], pattern(x, y));
        EXPECT_TRUE(codec->DescribesPicture());
    }
}

// A frame whose data end long before its rows do decodes what is there, and
// the rest costs nothing: the decoder stops when its bits run out.
TEST(GifCodec, DataThatEndEarlyStopTheDecode) {
    Frame fr;
    fr.width = 65535;
    fr.height = 1000;
    fr.minimum = 8;
    fr.codedData = {0x00, 0x02};  // the 9-bit codes 0 then 1, then nothing
    const auto start = std::chrono::steady_clock::now();
    auto codec = OpenBytes(Gif(65535, 1000, 7, {fr}));
    // 65 M pixels from two bytes: more than LZW data can describe.
    EXPECT_FALSE(codec);
    auto small = OpenBytes(Gif(2000, 400, 7, {fr}));
    ASSERT_TRUE(small);
    const auto idx = Indices(*small);
    ASSERT_EQ(idx.size(), 2000u * 400u);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(std::count(idx.begin(), idx.end(), 0), static_cast<std::ptrdiff_t>(idx.size() - 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// Nothing to draw, or a screen the data cannot cover: no picture is made.
TEST(GifCodec, PicturesWithNothingToDrawAreNotDescribed) {
    Frame fr{0, 0, 2, 2, false, -1, 0, 2, {}, {0, 1, 1, 0}};
    EXPECT_TRUE(OpenBytes(Gif(2, 2, 1, {fr}))->DescribesPicture());
    EXPECT_FALSE(OpenBytes(Gif(2, 2, 1, {}))->DescribesPicture()) << "no image block";
    EXPECT_FALSE(OpenBytes(Gif(2, 2, -1, {fr}))->DescribesPicture()) << "no colour table";
    Frame empty = fr;
    empty.width = 0;
    empty.pixels.clear();
    EXPECT_FALSE(OpenBytes(Gif(2, 2, 1, {empty}))->DescribesPicture()) << "an empty first frame";
    // A 2 x 2 frame on a screen of 60000 x 60000.
    EXPECT_FALSE(OpenBytes(Gif(60000, 60000, 1, {fr}))->DescribesPicture());
}

TEST(GifCodec, DrawsTheFirstImageWithItsOwnTable) {
    // Screen 6 x 5 with a global table; the first image (3 x 2 at 2,1) has a
    // local table; a second frame follows.
    Frame first{2, 1, 3, 2, false, 2, 40, 3, {}, {0, 1, 2, 3, 4, 7}};
    Frame second{0, 0, 6, 5, false, -1, 0, 3, {}, std::vector<std::uint8_t>(30, 5)};
    auto bytes = Gif(6, 5, 2, {first, second}, "GIF89a", true);
    auto codec = OpenBytes(bytes);
    ASSERT_TRUE(codec);
    DWORD blocks = 0;
    ASSERT_TRUE(codec->GetBlockCount(&blocks));
    EXPECT_EQ(blocks, 3u);
    MemoryImage picture(6, 5, 24, 0);
    std::memset(picture.pixels, 0x77, picture.size);
    ASSERT_TRUE(codec->Decode(&picture));
    const auto local = Table(8, 40);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const std::uint8_t* p = PixelAt(picture, x, y);
            if (x < 3 && y < 2) {
                const int i = first.pixels[static_cast<std::size_t>(y * 3 + x)];
                EXPECT_EQ(p[0], local[3 * i + 2]);
                EXPECT_EQ(p[1], local[3 * i + 1]);
                EXPECT_EQ(p[2], local[3 * i]);
            } else {
                EXPECT_EQ(0, std::memcmp(p, "\x77\x77\x77", 3)) << "outside the image at " << x << "," << y;
            }
        }
}

TEST(GifCodec, IndicesBeyondTheTableDrawEntryZero) {
    // A 4-entry global table and indices up to 9.
    Frame fr{0, 0, 5, 2, false, -1, 0, 4, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    auto codec = OpenBytes(Gif(5, 2, 1, {fr}));
    ASSERT_TRUE(codec);
    MemoryImage picture(5, 2, 32, 0);
    ASSERT_TRUE(codec->Decode(&picture));
    const auto table = Table(4, 0);
    for (int i = 0; i < 10; ++i) {
        const int e = i < 4 ? i : 0;
        const std::uint8_t* p = PixelAt(picture, i % 5, i / 5);
        EXPECT_EQ(p[2], table[3 * e]) << i;
        EXPECT_EQ(p[0], table[3 * e + 2]) << i;
    }
}

TEST(GifCodec, OpenRules) {
    Frame fr{0, 0, 2, 2, false, -1, 0, 2, {}, {0, 1, 1, 0}};
    EXPECT_TRUE(OpenBytes(Gif(2, 2, 1, {fr}, "GIF000")));
    EXPECT_TRUE(OpenBytes(Gif(2, 2, 1, {fr}, "GIFxyz")));
    EXPECT_FALSE(OpenBytes(Gif(2, 2, 1, {fr}, "GIA89a")));
    EXPECT_FALSE(OpenBytes({'G', 'I'}));
    // Write mode is refused before any file is touched.
    GIFCodec writer;
    const auto wide = Wide(Fixture("gif89a.gif"));
    EXPECT_FALSE(writer.Open(wide.c_str(), 1, nullptr));
    EXPECT_EQ(writer.Write(nullptr, 0), 0);
    // Decoding before a parse fails.
    MemoryImage picture(2, 2, 24, 0);
    EXPECT_FALSE(writer.Decode(&picture));
    // Minimum code sizes above 11 cannot be decoded.
    Frame big = fr;
    big.minimum = 12;
    big.codedData = {0, 0, 0};
    EXPECT_FALSE(OpenBytes(Gif(2, 2, 1, {big})));
    big.minimum = 11;
    EXPECT_TRUE(OpenBytes(Gif(2, 2, 1, {big})));
}

TEST(GifCodec, ExtensionsOnlyDrawNothing) {
    std::vector<std::uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0, 0, 0};
    const std::uint8_t comment[] = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0, 0x3B};
    f.insert(f.end(), comment, comment + sizeof comment);
    auto codec = OpenBytes(f);
    ASSERT_TRUE(codec);
    ASSERT_EQ(codec->File()->blockCount, 1);
    const GIFExtensionBlock* ext = codec->File()->blocks[0].extension;
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->label, 0xFE);
    ASSERT_EQ(ext->count, 2);
    EXPECT_EQ(ext->subBlocks[1].size, 2);
    MemoryImage picture(3, 2, 24, 0);
    std::memset(picture.pixels, 0x33, picture.size);
    EXPECT_TRUE(codec->Decode(&picture));
    EXPECT_EQ(picture.pixels[0], 0x33);
}

// Cut files keep what was read; damaged ones decode something or fail, but
// never read or write outside their buffers.
TEST(GifCodec, TruncatedAndCorruptedFiles) {
    for (const char* name : {"gif89a.gif", "gif89a-interlaced.gif", "gif89a-animated.gif"}) {
        const auto good = Bytes(name);
        for (std::size_t cut = 0; cut < good.size(); cut += 41) {
            const std::vector<std::uint8_t> bytes(good.begin(),
                                                  good.begin() + static_cast<std::ptrdiff_t>(cut));
            auto codec = OpenBytes(bytes);
            EXPECT_EQ(codec != nullptr, cut >= 3) << name << " cut at " << cut;
            if (codec && codec->width > 0 && codec->height > 0) {
                MemoryImage picture(codec->width, codec->height, 32, 0);
                codec->Decode(&picture);
            }
        }
        std::mt19937 rng(11);
        for (int round = 0; round < 60; ++round) {
            auto bytes = good;
            for (int k = 0; k < 4; ++k)
                bytes[6 + rng() % (bytes.size() - 6)] = static_cast<std::uint8_t>(rng());
            auto codec = OpenBytes(bytes);
            if (codec && codec->width > 0 && codec->height > 0 && codec->width * codec->height < 1 << 22) {
                MemoryImage picture(codec->width, codec->height, 24, 0);
                codec->Decode(&picture);
            }
        }
    }
}

}  // namespace
