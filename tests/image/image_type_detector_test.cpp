/*
 * Checks how a detector names an image's type from its leading bytes and then reads width, height
 * and bit count from the header. Small byte vectors are built by hand and run through DetectBytes
 * or HeaderOf, which use a fresh detector per call, so no state leaks between cases. The fixture
 * test works on files instead: detection opens the stream and yields the type, and both are then
 * handed to ReadHeader, so the order matters. A result of 0 means success and -1 failure. The last
 * two tests cover damaged input and one detector reused after failures.
 */
#include "image/image_type_detector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Detected {
    int result;
    VTL_ImgType type;
};

// Runs detection on a fresh detector and returns the result together with the type it left behind.
// The type starts at 99, so a failure that writes VTL_IMG_UNKNOWN can be told from one that writes
// nothing.
Detected DetectBytes(const Bytes& b) {
    ImageTypeDetector d;
    VTL_ImgType t = static_cast<VTL_ImgType>(99);
    // An empty vector may return a null data(), so the empty case passes a real address with size
    // 0.
    static const std::uint8_t none = 0;
    const int r = d.DetectMemory(b.empty() ? &none : b.data(), static_cast<std::int64_t>(b.size()), &t);
    return {r, t};
}

// Detects and reads the header in one call from memory; b must outlive the call only, because the
// detector dies on return.
int HeaderOf(const Bytes& b, ImageHeaderInfo* info) {
    ImageTypeDetector d;
    return d.ReadMemoryHeader(b.data(), static_cast<std::int64_t>(b.size()), info);
}

// Grows b with zero bytes to at least n; a vector already longer is kept whole, never cut.
Bytes Pad(Bytes b, std::size_t n) {
    b.resize(std::max(b.size(), n), 0);
    return b;
}

// Stores v low byte first, as the TGA and PCX headers do: 10 becomes 0A 00. The vector must
// already reach at + 2 bytes.
void Put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

TEST(ImageTypeDetector, FixtureSetTypesAndSizes) {
    // Bit counts by the header rules: BMP, JPEG (precision x components),
    // PNG 8-bit RGB, TGA depth give 24; a GIF gives its colour-resolution
    // field plus one (ImageMagick writes 7); a 24-bit PCX gives its
    // bits-per-pixel byte (8), the plane count is not counted.
    struct Want {
        VTL_ImgType type;
        std::uint32_t bits;
    };
    // Keyed by the names in sizes.txt. A name missing here makes at() throw, which fails the test.
    // The 0 bits of the TIFF entries are not compared, because their header read is expected to
    // fail.
    const std::map<std::string, Want> want = {
        {"bmp3.bmp", {VTL_IMG_BMP, 24}},   {"bmp2.bmp", {VTL_IMG_BMP, 24}},   {"jfif.jpg", {VTL_IMG_JPG, 24}},
        {"exif.jpg", {VTL_IMG_JPG, 24}},   {"png.png", {VTL_IMG_PNG, 24}},    {"gif87.gif", {VTL_IMG_GIF, 8}},
        {"gif89.gif", {VTL_IMG_GIF, 8}},   {"pcx.pcx", {VTL_IMG_PCX, 8}},     {"tga.tga", {VTL_IMG_TGA, 24}},
        {"tiff_le.tif", {VTL_IMG_TIF, 0}}, {"tiff_be.tif", {VTL_IMG_TIF, 0}},
    };
    std::ifstream sizes(imgtest::Data("typing/sizes.txt"));
    std::string line;
    int seen = 0;
    while (std::getline(sizes, line)) {
        std::istringstream in(line);
        std::string name;
        std::uint32_t w = 0, h = 0;
        in >> name >> w >> h;
        SCOPED_TRACE(name);
        const Want& expect = want.at(name);
        const std::string path = imgtest::Data("typing/" + name).string();
        ImageTypeDetector d;
        VTL_ImgType t = VTL_IMG_UNKNOWN;
        // The header read below uses the stream this call opened, so a failure here has to end the
        // test.
        ASSERT_EQ(d.DetectFile(path.c_str(), &t), 0);
        EXPECT_EQ(t, expect.type);
        ImageHeaderInfo info{};
        if (expect.type == VTL_IMG_TIF) {
            // Typed, but the TIFF header is never read here.
            EXPECT_EQ(ImageTypeDetector::ReadHeader(d.FileStream(), t, &info), -1);
        } else {
            ASSERT_EQ(ImageTypeDetector::ReadHeader(d.FileStream(), t, &info), 0);
            EXPECT_EQ(info.dwWidth, w);
            EXPECT_EQ(info.dwHeight, h);
            EXPECT_EQ(info.dwBitCount, expect.bits);
            // The same file read from memory must give the same width as through the file stream.
            const Bytes bytes = testsupport::ReadFile(path);
            ImageHeaderInfo mem{};
            EXPECT_EQ(HeaderOf(bytes, &mem), 0);
            EXPECT_EQ(mem.dwWidth, w);
        }
        ++seen;
    }
    // Eleven matches the entries of the table. Without this count a sizes file that is absent or
    // cut short would pass with few or no rounds of the loop.
    EXPECT_EQ(seen, 11);
}

TEST(ImageTypeDetector, SignatureEdgeCases) {
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        VTL_ImgType type;
    };
    // A real JPEG may start this way, with a quantisation table right after the start marker, yet
    // the expected answer is unknown: the detector wants more than FF D8 FF.
    Bytes jpegDqtFirst = Pad({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43}, 32);
    Bytes jfif = Pad({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}, 32);
    // One byte short of an uncompressed 10 x 10 picture at 24 bits: 18 header bytes + 10 * 10 * 3
    // = 318. Byte 2 is the image type, 12 and 14 the size, 16 the depth.
    Bytes tga(317, 0);
    tga[2] = 2;
    Put16(tga, 12, 10);
    Put16(tga, 14, 10);
    tga[16] = 24;
    Bytes tgaFull = tga;
    tgaFull.push_back(0);
    // Type 10 is run-length coded, so the data size can't be worked out from the header; 18 bytes
    // are enough.
    Bytes tgaRle = tga;
    tgaRle.resize(18);
    tgaRle[2] = 10;
    Bytes tgaDepth = tgaFull;
    tgaDepth[16] = 12;
    // Xmin is at offset 4 and Xmax at 8. With 10 and 9 the width Xmax - Xmin + 1 would be 0, which
    // must be refused.
    Bytes pcx(128, 0);
    pcx[0] = 10;
    pcx[2] = 1;
    pcx[3] = 8;
    Put16(pcx, 4, 10);
    Put16(pcx, 8, 9);
    Bytes pcxOk = pcx;
    Put16(pcxOk, 8, 10);
    // The same valid header cut to 11 bytes, one under the minimum.
    Bytes pcxShort = Bytes(pcxOk.begin(), pcxOk.begin() + 11);
    // Failing rows expect VTL_IMG_UNKNOWN as well as -1, so detection must overwrite the 99 that
    // DetectBytes starts with, even for empty input.
    const Case cases[] = {
        {"FF D8 FF DB is not typed JPEG", jpegDqtFirst, -1, VTL_IMG_UNKNOWN},
        {"JFIF", jfif, 0, VTL_IMG_JPG},
        {"CP is a bitmap", Pad({'C', 'P'}, 20), 0, VTL_IMG_BMP},
        {"IC is a bitmap", Pad({'I', 'C'}, 20), 0, VTL_IMG_BMP},
        {"PT is not", Pad({'P', 'T'}, 20), -1, VTL_IMG_UNKNOWN},
        {"GIF89a", Pad({'G', 'I', 'F', '8', '9', 'a'}, 20), 0, VTL_IMG_GIF},
        {"GIF87a", Pad({'G', 'I', 'F', '8', '7', 'a'}, 20), 0, VTL_IMG_GIF},
        {"GIF8a9", Pad({'G', 'I', 'F', '8', 'a', '9'}, 20), -1, VTL_IMG_UNKNOWN},
        {"GIF87A", Pad({'G', 'I', 'F', '8', '7', 'A'}, 20), -1, VTL_IMG_UNKNOWN},
        {"GIF87{", Pad({'G', 'I', 'F', '8', '7', '{'}, 20), -1, VTL_IMG_UNKNOWN},
        {"TGA 10x10x24 needs 318 bytes", tga, -1, VTL_IMG_UNKNOWN},
        {"TGA with 318 bytes", tgaFull, 0, VTL_IMG_TGA},
        {"RLE TGA needs only its header", tgaRle, 0, VTL_IMG_TGA},
        {"TGA depth 12", tgaDepth, -1, VTL_IMG_UNKNOWN},
        {"PCX Xmax below Xmin", pcx, -1, VTL_IMG_UNKNOWN},
        {"PCX Xmin = Xmax", pcxOk, 0, VTL_IMG_PCX},
        {"PCX shorter than 12", pcxShort, -1, VTL_IMG_UNKNOWN},
        {"TIFF II", Pad({0x49, 0x49, 0x2A, 0x00}, 8), 0, VTL_IMG_TIF},
        {"TIFF MM", Pad({0x4D, 0x4D, 0x00, 0x2A}, 8), 0, VTL_IMG_TIF},
        {"TIFF II with big-endian magic", Pad({0x49, 0x49, 0x00, 0x2A}, 8), -1, VTL_IMG_UNKNOWN},
        {"empty", {}, -1, VTL_IMG_UNKNOWN},
    };
    for (const Case& c : cases) {
        const Detected d = DetectBytes(c.bytes);
        EXPECT_EQ(d.result, c.result) << c.what;
        EXPECT_EQ(d.type, c.type) << c.what;
    }
    ImageHeaderInfo info{};
    ASSERT_EQ(HeaderOf(pcxOk, &info), 0);
    // Both X limits are inclusive: 10 - 10 + 1 = 1.
    EXPECT_EQ(info.dwWidth, 1u);
    EXPECT_EQ(info.dwBitCount, 8u);
}

// Builds a PNG signature and the start of an IHDR chunk, 7 wide and 0x0102 = 258 high, big-endian.
// Depth lands at offset 24 and colour type at 25. The padding leaves the checksum as zeros, so
// these headers also rely on it not being verified.
Bytes Png(int depth, int colourType) {
    Bytes b = {0x89,
               'P',
               'N',
               'G',
               0x0D,
               0x0A,
               0x1A,
               0x0A,
               0,
               0,
               0,
               13,
               'I',
               'H',
               'D',
               'R',
               0,
               0,
               0,
               7,
               0,
               0,
               1,
               2,
               static_cast<std::uint8_t>(depth),
               static_cast<std::uint8_t>(colourType)};
    return Pad(b, 40);
}

TEST(ImageTypeDetector, PngBitCountRules) {
    struct Case {
        int depth, colourType;
        std::uint32_t bits;
    };
    // Palette images (type 3) report their own depth, those with alpha (4 and 6) report 32, and
    // plain grey or RGB (0 and 2) report 24 whatever the depth: 1-bit grey gives 24 too.
    for (const Case c : {Case{16, 2, 24}, Case{16, 0, 24}, Case{2, 3, 2}, Case{8, 3, 8}, Case{1, 0, 24},
                         Case{8, 4, 32}, Case{16, 6, 32}}) {
        ImageHeaderInfo info{};
        ASSERT_EQ(HeaderOf(Png(c.depth, c.colourType), &info), 0);
        EXPECT_EQ(info.dwBitCount, c.bits) << c.depth << "/" << c.colourType;
        EXPECT_EQ(info.dwWidth, 7u);
        EXPECT_EQ(info.dwHeight, 258u);
    }
    Bytes shortPng = Png(8, 2);
    // Keeps offsets 0 to 24, so the depth is there but the colour type is missing.
    shortPng.resize(25);
    ImageHeaderInfo info{};
    EXPECT_EQ(HeaderOf(shortPng, &info), -1);
}

// A JFIF start followed by the given segments.
Bytes Jpeg(const std::vector<Bytes>& segments) {
    // The APP0 length of 16 counts its own two bytes, so the segment ends at 4 + 16 = 20 and the
    // first appended segment starts exactly there.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
    return b;
}

TEST(ImageTypeDetector, JpegHeaderWalk) {
    // Frame headers hold height before width: 0x0102, then 0x0304. Precision 8 times 3 components
    // gives the 24 bits expected below.
    const Bytes sof0 = {0xFF, 0xC0, 0, 17, 8, 0x01, 0x02, 0x03, 0x04, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    const Bytes sof3 = {0xFF, 0xC3, 0, 11, 8, 0, 9, 0, 9, 1, 1, 0x11, 0};
    const Bytes dqt = {0xFF, 0xDB, 0, 4, 0, 0};
    const Bytes eoi = {0xFF, 0xD9};
    ImageHeaderInfo info{};
    ASSERT_EQ(HeaderOf(Jpeg({dqt, sof0}), &info), 0);
    EXPECT_EQ(info.dwHeight, 0x0102u);
    EXPECT_EQ(info.dwWidth, 0x0304u);
    EXPECT_EQ(info.dwBitCount, 24u);
    // A lossless frame is walked past; the end of the image then fails.
    EXPECT_EQ(HeaderOf(Jpeg({sof3, eoi}), &info), -1);
    // Without an end marker the walk runs out of bytes, which must fail as well.
    EXPECT_EQ(HeaderOf(Jpeg({sof3}), &info), -1);
    // A segment length below 2 would loop on the same marker.
    EXPECT_EQ(HeaderOf(Jpeg({{0xFF, 0xE5, 0x00, 0x01}, sof0}), &info), -1);
    EXPECT_EQ(HeaderOf(Jpeg({{0xFF, 0xE5, 0x00, 0x00}, sof0}), &info), -1);
    // A marker prefix that is not FF.
    EXPECT_EQ(HeaderOf(Jpeg({{0x00, 0xC0}}), &info), -1);
}

TEST(ImageTypeDetector, BitmapHeaders) {
    ImageHeaderInfo info{};
    // OS/2 bitmap array: the first image's header answers.
    const Bytes array = testsupport::ReadFile(imgtest::Data("bmp/os2_array.bmp"));
    ASSERT_EQ(HeaderOf(array, &info), 0);
    EXPECT_EQ(info.dwWidth, 21u);
    EXPECT_EQ(info.dwHeight, 13u);
    EXPECT_EQ(info.dwBitCount, 24u);
    // A negative height stays in its two's-complement form.
    Bytes topDown = testsupport::ReadFile(imgtest::Data("bmp/b24.bmp"));
    // Offsets 22 to 25 hold the height; F3 FF FF FF is -13 as a signed 32-bit value.
    topDown[22] = 0xF3;
    topDown[23] = topDown[24] = topDown[25] = 0xFF;
    ASSERT_EQ(HeaderOf(topDown, &info), 0);
    EXPECT_EQ(info.dwHeight, 0xFFFFFFF3u);
    // The bit-count read must deliver both bytes.
    topDown.resize(29);
    // The bit count sits at offsets 28 and 29, so a length of 29 keeps just its low byte.
    EXPECT_EQ(HeaderOf(topDown, &info), -1);
}

// The results are deliberately not checked: a damaged copy may still be typed or even read. The
// point is that each call returns without crashing or hanging.
TEST(ImageTypeDetector, TruncatedAndCorruptCopiesFailCleanly) {
    const char* files[] = {"typing/bmp3.bmp", "typing/bmp2.bmp", "typing/jfif.jpg",
                           "typing/exif.jpg", "typing/png.png",  "typing/gif87.gif",
                           "typing/pcx.pcx",  "typing/tga.tga",  "typing/tiff_le.tif"};
    for (const char* f : files) {
        const Bytes whole = testsupport::ReadFile(imgtest::Data(f));
        for (std::size_t n = 0; n < std::min<std::size_t>(whole.size(), 80); ++n) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            ImageTypeDetector d;
            VTL_ImgType t;
            if (d.DetectMemory(cut.data(), static_cast<std::int64_t>(cut.size()), &t) == 0) {
                ImageHeaderInfo info{};
                // Reached after successful detection only, since t has no value before that.
                ImageTypeDetector::ReadHeader(d.MemoryStream(), t, &info);
            }
        }
        // Every single byte flipped in the first 40.
        for (std::size_t i = 0; i < std::min<std::size_t>(whole.size(), 40); ++i) {
            // Starts from the intact file each round, so exactly one byte is wrong at a time.
            Bytes bad = whole;
            bad[i] ^= 0xFF;
            ImageHeaderInfo info{};
            HeaderOf(bad, &info);
        }
    }
}

// One detector goes through a failed open, an unknown file and a PNG in turn; the last must
// succeed despite the earlier failures.
TEST(ImageTypeDetector, FilesAndReuse) {
    ImageTypeDetector d;
    VTL_ImgType t = static_cast<VTL_ImgType>(99);
    EXPECT_EQ(d.DetectFile((testsupport::TempDir() / "none.bmp").string().c_str(), &t), -1);
    EXPECT_EQ(t, static_cast<VTL_ImgType>(99)) << "an unopenable file leaves the type alone";
    const auto text = testsupport::TempDir() / "text.bin";
    testsupport::WriteFile(text, std::string("hello, not a picture"));
    // Here the file opens but matches no signature, so unlike above the type is overwritten.
    EXPECT_EQ(d.DetectFile(text.string().c_str(), &t), -1);
    EXPECT_EQ(t, VTL_IMG_UNKNOWN);
    EXPECT_EQ(d.DetectFile(imgtest::Data("typing/png.png").string().c_str(), &t), 0);
    EXPECT_EQ(t, VTL_IMG_PNG);
    EXPECT_EQ(ImageTypeDetector::ReadHeader(nullptr, VTL_IMG_PNG, nullptr), -1);
    ImageHeaderInfo info{};
    // The stream still belongs to the PNG just detected, so these refusals come from the type
    // argument.
    EXPECT_EQ(ImageTypeDetector::ReadHeader(d.FileStream(), VTL_IMG_UNKNOWN, &info), -1);
    EXPECT_EQ(ImageTypeDetector::ReadHeader(d.FileStream(), 12, &info), -1);
}

}  // namespace
