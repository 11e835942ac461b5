/*
 * Exercises JPEGCodec from opening a stream through decoding, scaling and writing, along with the
 * pixel kernels beneath it. Inputs are fixture files, copies with patched bytes, or files made
 * directly with libjpeg. OpenedJpeg ties a byte buffer, stream and codec together, and Decoded
 * adds a target image whose size and depth tell the codec what to produce. Results are held
 * against PPM references, libjpeg's own output or a formula. At level 0 the reference pictures
 * must match exactly, while higher levels may differ slightly, so tests that need equality with
 * them set the level first.
 */
#include "image/jpeg_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/jpeg_glue.h"
#include "image/jpeg_kernels.h"
#include "image/resample.h"
#include "image_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::LevelGuard;
using imgtest::MaxDiffToPnm;
using imgtest::Pnm;
using imgtest::ReadPnm;

Bytes FileBytes(const std::string& rel) { return testsupport::ReadFile(imgtest::Data(rel)); }

// Opens a codec for reading on a private copy of the file. Member order matters: bytes must be
// filled before stream takes its address and size, and destruction in reverse order removes the
// codec before the stream it reads from. A failed open is reported in opened, so tests can still
// probe the codec afterwards.
struct OpenedJpeg {
    explicit OpenedJpeg(Bytes b)
        : bytes(std::move(b)), stream(bytes.data(), static_cast<std::uint32_t>(bytes.size())) {
        // Mode 0 opens for reading and 1 for writing; the null path makes the stream the source.
        opened = codec.Open(nullptr, 0, &stream);
    }
    Bytes bytes;
    MemoryBinaryStream stream;
    JPEGCodec codec;
    bool opened = false;
};

// Decodes file into a new image of the size and depth asked for; the codec scales when that
// differs from the picture. Returns null when either the open or the decode fails, and then leaves
// codecOut unset.
std::unique_ptr<MemoryImage> Decoded(const Bytes& file, int w, int h, int bits,
                                     JPEGCodec** codecOut = nullptr) {
    // Keeps the last codec alive after return so that tests can inspect it. The next call replaces
    // it, so a pointer obtained through codecOut is valid only until then.
    static std::unique_ptr<OpenedJpeg> keep;
    keep = std::make_unique<OpenedJpeg>(file);
    if (!keep->opened) return nullptr;
    auto img = std::make_unique<MemoryImage>(w, h, bits, 0);
    if (!keep->codec.Decode(img.get())) return nullptr;
    if (codecOut) *codecOut = &keep->codec;
    return img;
}

// Compresses pixels with the library directly, in a colour space of the
// caller's choice (the codec's own writer does not make these files).
Bytes EncodeWithLibrary(const Bytes& pixels, int w, int h, int comps, J_COLOR_SPACE in, J_COLOR_SPACE out,
                        int quality = 100) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard error handler prints a message and exits the process, so a mistake in these
    // settings stops the whole run. It must be installed before the create call, which can already
    // report errors.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates one and enlarges it as needed; the caller has to
    // free it.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = comps;
    c.in_color_space = in;
    // The defaults depend on the input colour space set above, and they choose a file colour space
    // themselves. The explicit choice must therefore come afterwards or it would be overwritten.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, out);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The library advances next_scanline as it takes rows, which drives the loop. The cast is
        // needed because its row type is not const, though compression just reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[c.next_scanline * static_cast<std::size_t>(w) * comps]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The final address and size are stored when compression finishes, so the copy can't be made
    // earlier.
    Bytes file(mem, mem + size);
    jpeg_destroy_compress(&c);
    // Destroying the compressor does not release the memory destination's buffer.
    std::free(mem);
    return file;
}

// The library's own decode in a given output space (reference model).
Bytes DecodeWithLibrary(const Bytes& file, J_COLOR_SPACE space, int* w, int* h) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    // Reading the header sets default output parameters, so these choices go between it and the
    // start of decompression. The fast inverse DCT has to match the codec's, because callers
    // compare samples for equality.
    d.out_color_space = space;
    d.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&d);
    *w = static_cast<int>(d.output_width);
    *h = static_cast<int>(d.output_height);
    // The output size and component count are settled once decompression has started.
    Bytes out(static_cast<std::size_t>(d.output_width) * d.output_height * d.output_components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row =
            &out[d.output_scanline * static_cast<std::size_t>(d.output_width) * d.output_components];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

TEST(JPEGCodec, HeaderFieldsOfTheFixtures) {
    struct Case {
        const char* file;
        // In sampling the high digit is the horizontal luma factor and the low one the vertical:
        // 0x21 is 4:2:2. In layout 2 is grey, 3 is 4:2:0, 5 is 4:2:2 and 6 is 4:4:4, the same
        // numbers the planar images take.
        int bits, progressive, typical, sampling, layout;
        std::uint16_t xd, yd;
    };
    // cjpeg writes the standard tables unless asked to optimise (and for
    // progressive files); a grey file has no second tables. ImageMagick's
    // CMYK file is coded YCCK with 2x2 luma and black.
    const Case cases[] = {
        {"jpeg/j420.jpg", 24, 0, 1, 0x22, 3, 1, 1},  {"jpeg/j422.jpg", 24, 0, 1, 0x21, 5, 1, 1},
        {"jpeg/j444.jpg", 24, 0, 1, 0x11, 6, 1, 1},  {"jpeg/jgrey.jpg", 8, 0, 0, 0x11, 2, 1, 1},
        {"jpeg/jprog.jpg", 24, 1, 0, 0x22, 3, 1, 1}, {"jpeg/jrst.jpg", 24, 0, 1, 0x22, 3, 1, 1},
        {"jpeg/jopt.jpg", 24, 0, 0, 0x22, 3, 1, 1},  {"jpeg/jcmyk.jpg", 32, 0, 0, 0x22, 3, 0, 0},
        {"jpeg/jdens.jpg", 24, 0, 1, 0x22, 3, 3, 2}, {"typing/exif.jpg", 24, 0, 1, 0x22, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OpenedJpeg j(FileBytes(c.file));
        ASSERT_TRUE(j.opened);
        // The Exif fixture is 16 pixels wide, the others 97.
        EXPECT_EQ(j.codec.width, std::string(c.file).find("exif") != std::string::npos ? 16 : 97);
        EXPECT_EQ(j.codec.bitCount, c.bits);
        // The four-component file shares class 6 with the three-component ones; grey alone gives
        // 2.
        EXPECT_EQ(j.codec.colourClass, c.bits <= 8 ? 2 : 6);
        EXPECT_EQ(j.codec.progressive, c.progressive);
        EXPECT_EQ(j.codec.typicalHuffman, c.typical);
        EXPECT_EQ(j.codec.sampling, c.sampling);
        EXPECT_EQ(j.codec.chromaLayout, c.layout);
        EXPECT_EQ(j.codec.xDensity, c.xd);
        EXPECT_EQ(j.codec.yDensity, c.yd);
        EXPECT_EQ(j.codec.thumbWidth, 0);
    }
}

TEST(JPEGCodec, JfifThumbnailBytesLastSegmentCounts) {
    Bytes file = FileBytes("jpeg/j420.jpg");
    // The offset below is computed from this first APP0 segment, so it must directly follow the
    // start marker.
    ASSERT_EQ(file[3], 0xE0);
    // A second APP0 "JFIF" with a 2 x 1 thumbnail after the first.
    Bytes app0 = {0xFF, 0xE0, 0, 22, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 5, 0, 4, 2, 1, 9, 9, 9, 9, 9, 9};
    // The length field begins at offset 4 and counts itself: a length of 16 puts the end at 20.
    // The inserted segment's own length is 16 + 2 * 1 * 3 = 22, and its densities of 5 and 4
    // differ from the original 1 and 1, which shows which segment won.
    const std::size_t firstEnd = 4 + ((file[4] << 8) | file[5]);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(firstEnd), app0.begin(), app0.end());
    OpenedJpeg j(file);
    ASSERT_TRUE(j.opened);
    EXPECT_EQ(j.codec.xDensity, 5);
    EXPECT_EQ(j.codec.yDensity, 4);
    EXPECT_EQ(j.codec.thumbWidth, 2);
    EXPECT_EQ(j.codec.thumbHeight, 1);
}

TEST(JPEGCodec, DecodeEqualsLibraryFastIdctAtLevelZeroAndWithinOneAbove) {
    const char* names[] = {"j420", "j422", "j444", "jgrey", "jprog", "jrst", "jopt"};
    for (const char* n : names) {
        const std::string base = std::string("jpeg/") + n;
        // The grey reference has one channel, which is compared with each of B, G and R.
        const Pnm ref = ReadPnm(imgtest::Data(base + (std::string(n) == "jgrey" ? ".pgm" : ".ppm")));
        const Bytes file = FileBytes(base + ".jpg");
        for (int level : {0, 1, 2}) {
            // Set before Decoded so that both open and decode run at this level.
            LevelGuard g(level);
            for (int bits : {32, 24}) {
                SCOPED_TRACE(std::string(n) + " level " + std::to_string(level) + " bits " +
                             std::to_string(bits));
                JPEGCodec* codec = nullptr;
                auto img = Decoded(file, ref.width, ref.height, bits, &codec);
                ASSERT_NE(img, nullptr);
                EXPECT_EQ(codec->lastScaleDenominator, 1);
                EXPECT_FALSE(codec->lastResampled);
                // The reference comes from the fast inverse DCT, which level 0 must reproduce bit
                // for bit; levels 1 and 2 may be off by one per channel.
                EXPECT_LE(MaxDiffToPnm(img.get(), ref), level == 0 ? 0 : 1);
            }
        }
    }
}

// The codec picks the largest DCT reduction that still covers the target, then resamples if the
// size isn't exact. The 640 x 480 source gives 80 x 60 at 1/8; a width of 81 no longer fits that,
// so 1/4 is used.
TEST(JPEGCodec, DctScaleChoice) {
    const Bytes file = FileBytes("jpeg/j640.jpg");
    // 80 x 60 is 1/8 exactly: rows straight from the library, no resampling.
    {
        LevelGuard g(0);
        JPEGCodec* codec = nullptr;
        auto img = Decoded(file, 80, 60, 32, &codec);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(codec->lastScaleDenominator, 8);
        EXPECT_FALSE(codec->lastResampled);
        EXPECT_EQ(MaxDiffToPnm(img.get(), ReadPnm(imgtest::Data("jpeg/j640_8.ppm"))), 0);
    }
    // 81 x 60 needs 1/4 (160 x 120) and the resampler of the level.
    const Pnm quarter = ReadPnm(imgtest::Data("jpeg/j640_4.ppm"));
    // Rebuilds the 1/4 picture as a 32-bit image, swapping RGB to B, G, R, to serve as resampler
    // input.
    MemoryImage q(quarter.width, quarter.height, 32, 0);
    for (int y = 0; y < q.height; ++y)
        for (int x = 0; x < q.width; ++x)
            for (int c = 0; c < 3; ++c)
                q.pixels[y * q.pitch + 4 * x + c] = quarter.data[(y * quarter.width + x) * 3 + 2 - c];
    for (int level : {0, 1}) {
        LevelGuard g(level);
        JPEGCodec* codec = nullptr;
        auto img = Decoded(file, 81, 60, 32, &codec);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(codec->lastScaleDenominator, 4);
        EXPECT_TRUE(codec->lastResampled);
        MemoryImage want(81, 60, 32, 0);
        // Uses the same level's resampler as the codec, so any difference left comes from the
        // decoding before it.
        ASSERT_TRUE(ResampleImageByLevel[level](&want, &q));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 81; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::abs(img->pixels[y * img->pitch + 4 * x + c] -
                                       want.pixels[y * want.pitch + 4 * x + c]),
                              level ? 2 : 0)  // level 1: its colour kernel, then two truncating passes
                        << level << " " << x << "," << y;
    }
    // A target larger than the picture decodes at 1/1 and is enlarged.
    JPEGCodec* codec = nullptr;
    // The source is 97 x 61, smaller than the target both ways, so no reduction is possible.
    auto big = Decoded(FileBytes("jpeg/j420.jpg"), 150, 90, 24, &codec);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(codec->lastScaleDenominator, 1);
    EXPECT_TRUE(codec->lastResampled);
}

// Missing data is a warning and not a failure: the decode must succeed and record that the file
// ended early.
TEST(JPEGCodec, TruncatedFileDecodesWithTheLibraryWarning) {
    LevelGuard g(0);
    JPEGCodec* codec = nullptr;
    auto img = Decoded(FileBytes("jpeg/jtrunc.jpg"), 97, 61, 32, &codec);
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(codec->SawEndOfFileWarning());
    EXPECT_GE(codec->Warnings(), 1);
    // The library's filler for the missing part, as djpeg writes it.
    EXPECT_EQ(MaxDiffToPnm(img.get(), ReadPnm(imgtest::Data("jpeg/jtrunc.ppm"))), 0);
}

TEST(JPEGCodec, StreamsThatFailToOpen) {
    const Bytes whole = FileBytes("jpeg/j420.jpg");
    OpenedJpeg empty(Bytes{});
    EXPECT_FALSE(empty.opened);
    // The codec's state pointer stays set even after a failed open.
    EXPECT_EQ(empty.codec.jpegState != nullptr, true);
    // Cut before the frame header: the inserted end marker makes the header
    // read fail through the error exit.
    for (std::size_t n : {1u, 2u, 20u, 100u, 300u}) {
        OpenedJpeg cut(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(cut.opened) << n;
        MemoryImage img(97, 61, 32, 0);
        // Decoding after a failed open must return false rather than use a header that was never
        // read.
        EXPECT_FALSE(cut.codec.Decode(&img));
    }
    OpenedJpeg text(Bytes(500, 'x'));
    EXPECT_FALSE(text.opened);
    // Zero height in the frame header.
    Bytes zero = whole;
    // Finds the baseline frame marker, starting behind the two-byte start marker. From it, height
    // is at +5 and +6 and width at +7 and +8, so the bound keeps those offsets inside the file.
    for (std::size_t i = 2; i + 8 < zero.size(); ++i)
        if (zero[i] == 0xFF && zero[i + 1] == 0xC0) {
            zero[i + 5] = zero[i + 6] = 0;
            break;
        }
    OpenedJpeg z(zero);
    EXPECT_FALSE(z.opened);
    // A codec opened on a missing file path.
    JPEGCodec missing;
    // With no stream given, the path is the source and the open itself has to fail.
    const std::u16string path = u"/nonexistent/file.jpg";
    EXPECT_FALSE(missing.Open(path.c_str(), 0, nullptr));
}

TEST(JPEGCodec, FailedDecodesAndRefusedFiles) {
    Bytes file = FileBytes("jpeg/j420.jpg");
    // The scan names a Huffman table that was never defined: the decode
    // fails through the error exit, after the header read well.
    Bytes badTable = file;
    // In a scan header the first component's table selector is at +6. The value 0x33 selects DC
    // and AC table 3, neither of which the file defines.
    for (std::size_t i = 2; i + 6 < badTable.size(); ++i)
        if (badTable[i] == 0xFF && badTable[i + 1] == 0xDA) {
            badTable[i + 6] = 0x33;
            break;
        }
    OpenedJpeg bad(badTable);
    ASSERT_TRUE(bad.opened);
    MemoryImage img(97, 61, 32, 0);
    EXPECT_FALSE(bad.codec.Decode(&img));
    EXPECT_FALSE(bad.codec.Decode(&img)) << "only destruction is left after a failure";

    // RGB-coded files stay refused.
    OpenedJpeg rgb(FileBytes("jpeg/jrgb.jpg"));
    // The header is acceptable and the refusal comes from Decode, so opened alone doesn't tell
    // whether a file can be decoded.
    ASSERT_TRUE(rgb.opened);
    EXPECT_FALSE(rgb.codec.Decode(&img));

    // Absurd dimensions: the header reads, the decode is refused at once.
    Bytes huge = file;
    // 0xFDE8 is 65000, below libjpeg's own limit of 65500 per side, so the library accepts the
    // header and the codec has to refuse the size itself.
    for (std::size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFD;
            huge[i + 6] = 0xE8;  // 65000
            huge[i + 7] = 0xFD;
            huge[i + 8] = 0xE8;
            break;
        }
    OpenedJpeg h(huge);
    ASSERT_TRUE(h.opened);
    EXPECT_EQ(h.codec.width, 65000);
    MemoryImage small(160, 120, 32, 0);
    EXPECT_FALSE(h.codec.Decode(&small));

    // Targets the codec has no layout for.
    OpenedJpeg j(file);
    // A 16-bit target is refused although the file is good and the size matches.
    MemoryImage i16(97, 61, 16, 0);
    EXPECT_FALSE(j.codec.Decode(&i16));
}

TEST(JPEGCodec, SkipsSegmentsLongerThanTheInputBuffer) {
    // Three 65535-byte application segments before the frame: skipping them
    // crosses the 102400-byte input buffer.
    const Bytes file = FileBytes("jpeg/j420.jpg");
    // The start marker must stay first, so the padding goes after it and the remainder of the file
    // follows.
    Bytes big(file.begin(), file.begin() + 2);
    for (int k = 0; k < 3; ++k) {
        // The length 65535 includes its own two bytes, leaving 65533 for the payload. With the
        // marker that makes 3 * 65537 = 196611 bytes to skip, nearly two buffers.
        big.insert(big.end(), {0xFF, 0xEF, 0xFF, 0xFF});
        big.insert(big.end(), 65533, static_cast<std::uint8_t>(k));
    }
    big.insert(big.end(), file.begin() + 2, file.end());
    LevelGuard g(0);
    auto img = Decoded(big, 97, 61, 32);
    ASSERT_NE(img, nullptr);
    // Equality shows that skipping resumed on exactly the right byte.
    EXPECT_EQ(MaxDiffToPnm(img.get(), ReadPnm(imgtest::Data("jpeg/j420.ppm"))), 0);
}

TEST(JPEGCodec, CmykAndYcckFormula) {
    // Flat 8 x 8 blocks of CMYK values, coded without the colour transform.
    const std::uint8_t blocks[][4] = {
        {0, 0, 0, 255}, {0, 0, 0, 0}, {200, 100, 50, 128}, {255, 255, 255, 255}};
    // Four flat 8 x 8 blocks side by side. Since each fills a whole DCT block, neighbouring
    // colours don't bleed into each other.
    Bytes px(32 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) std::memcpy(&px[(y * 32 + x) * 4], blocks[x / 8], 4);
    const Bytes cmyk = EncodeWithLibrary(px, 32, 8, 4, JCS_CMYK, JCS_CMYK);
    auto img = Decoded(cmyk, 32, 8, 32);
    ASSERT_NE(img, nullptr);
    // Scales an ink value by K and adds the rest of K as white. The third block has C = 200 and K
    // = 128: 128 * 200 / 255 = 100, plus 127 gives 227 for red.
    auto formula = [](int k, int v) { return k * v / 255 + (255 - k); };
    for (int b = 0; b < 4; ++b) {
        // Samples the middle of each block. Red comes from C, green from M and blue from Y, and
        // the tolerance of 2 allows for coding losses.
        const std::uint8_t* p = imgtest::PixelAt(img.get(), b * 8 + 4, 4);
        const auto& v = blocks[b];
        EXPECT_NEAR(p[2], formula(v[3], v[0]), 2) << b;
        EXPECT_NEAR(p[1], formula(v[3], v[1]), 2) << b;
        EXPECT_NEAR(p[0], formula(v[3], v[2]), 2) << b;
    }
    const std::uint8_t* black = imgtest::PixelAt(img.get(), 4, 4);
    EXPECT_LE(black[0] + black[1] + black[2], 6) << "K 255 with no C, M, Y gives black";
    const std::uint8_t* white = imgtest::PixelAt(img.get(), 12, 4);
    EXPECT_GE(white[0] + white[1] + white[2], 3 * 253) << "K 0 gives white";

    // YCCK (ImageMagick's CMYK file): the library's CMYK of it, then the
    // YCCK step (255 - (Y + Cr term) less half of 255 - K).
    const Bytes ycck = FileBytes("jpeg/jcmyk.jpg");
    int w = 0, h = 0;
    const Bytes lib = DecodeWithLibrary(ycck, JCS_CMYK, &w, &h);
    auto dec = Decoded(ycck, w, h, 24);
    ASSERT_NE(dec, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* l = &lib[(y * w + x) * 4];
            // Example: K = 55 gives (255 - 55) >> 1 = 100, so a library value of 130 becomes 30
            // and one of 60 is clamped to 0.
            const int kh = (255 - l[3]) >> 1;
            const std::uint8_t* p = imgtest::PixelAt(dec.get(), x, y);
            ASSERT_EQ(p[2], std::max(0, l[0] - kh));
            ASSERT_EQ(p[1], std::max(0, l[1] - kh));
            ASSERT_EQ(p[0], std::max(0, l[2] - kh));
        }
}

TEST(JPEGCodec, PlanarAndPackedYuvTargets) {
    const Bytes j444 = FileBytes("jpeg/j444.jpg");
    int w = 0, h = 0;
    const Bytes ycc = DecodeWithLibrary(j444, JCS_YCbCr, &w, &h);
    OpenedJpeg a(j444);
    // Format 6 is 4:4:4, so each plane has w bytes per row and one index serves all three.
    PlanarYUVImage full(w, h, 6);
    ASSERT_TRUE(a.codec.Decode(&full));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            ASSERT_EQ(full.planes[i], ycc[3 * i]);
            ASSERT_EQ(full.UPlane()[i], ycc[3 * i + 1]);
            ASSERT_EQ(full.VPlane()[i], ycc[3 * i + 2]);
        }
    // 4:2:0 target: the same luma, chroma downsampled from the 4:4:4 decode.
    OpenedJpeg b(j444);
    PlanarYUVImage half(w, h, 3);
    ASSERT_TRUE(b.codec.Decode(&half));
    EXPECT_EQ(std::memcmp(half.planes, full.planes, static_cast<std::size_t>(w) * h), 0);
    // The shift truncates instead of rounding: 100, 101, 101 and 101 sum to 403 and give 100.
    EXPECT_EQ(half.UPlane()[0],
              (full.UPlane()[0] + full.UPlane()[1] + full.UPlane()[w] + full.UPlane()[w + 1]) >> 2);
    // Luma only, and a grey file into 4:4:4: chroma stays neutral.
    OpenedJpeg c(j444);
    // Format 2 wants luma alone, but its chroma can still be read and must hold the neutral 128.
    PlanarYUVImage luma(w, h, 2);
    ASSERT_TRUE(c.codec.Decode(&luma));
    EXPECT_EQ(std::memcmp(luma.planes, full.planes, static_cast<std::size_t>(w) * h), 0);
    EXPECT_EQ(luma.UPlane()[5], 128);
    OpenedJpeg d(FileBytes("jpeg/jgrey.jpg"));
    PlanarYUVImage grey(w, h, 6);
    ASSERT_TRUE(d.codec.Decode(&grey));
    EXPECT_EQ(grey.VPlane()[17], 128);
    // A smaller planar target is resampled (area average of the planes).
    OpenedJpeg e(j444);
    PlanarYUVImage smallYuv(40, 30, 6);
    ASSERT_TRUE(e.codec.Decode(&smallYuv));
    EXPECT_TRUE(e.codec.lastResampled);
    // Formats without a defined layout are refused.
    OpenedJpeg f(j444);
    // Format 5, 4:2:2, is refused as a target, although files with that sampling decode into pixel
    // images.
    PlanarYUVImage p422(w, h, 5);
    EXPECT_FALSE(f.codec.Decode(&p422));
}

// A stream that takes only `limit` bytes.
class LimitedStream : public MemoryBinaryStream {
public:
    explicit LimitedStream(int limit) : MemoryBinaryStream(nullptr, 0), left_(limit) {}
    // Passes on as much as the remaining allowance permits and returns that short count. Once it
    // is used up, it returns 0 without calling the base class.
    int Write(const void* buffer, int count) override {
        const int n = std::min(count, left_);
        left_ -= n;
        return n > 0 ? MemoryBinaryStream::Write(buffer, n) : 0;
    }

private:
    // Bytes that may still be accepted; the minimum above keeps it from going below zero.
    int left_;
};

TEST(JPEGCodec, WritesPicturesAndFailsOnShortStreams) {
    const Pnm ref = ReadPnm(imgtest::Data("jpeg/j444.ppm"));
    // Round trip: write each depth to memory, reopen the bytes and compare with the source where
    // it has colour.
    for (int bits : {32, 24, 8}) {
        SCOPED_TRACE(bits);
        MemoryImage src(ref.width, ref.height, bits, 0);
        // Converts the RGB reference to B, G, R. At 8 bits just one byte per pixel is stored, so
        // the blue channel serves as the grey picture.
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x)
                for (int c = 0; c < bits / 8 && c < 3; ++c)
                    src.pixels[y * src.pitch + x * (bits / 8) + c] =
                        ref.data[(y * ref.width + x) * 3 + 2 - c];
        MemoryBinaryStream out(nullptr, 0);
        JPEGCodec writer;
        ASSERT_TRUE(writer.Open(nullptr, 1, &out));
        // The return value is the file size in bytes, which must agree with what the stream holds;
        // 0 means failure.
        const int n = writer.Write(&src, 90);
        ASSERT_GT(n, 0);
        void* block = nullptr;
        EXPECT_EQ(out.GetBuffer(&block), static_cast<std::uint32_t>(n));
        Bytes file(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + n);
        OpenedJpeg back(file);
        ASSERT_TRUE(back.opened);
        // A 32-bit source comes back as 24, since its fourth byte is not stored in the file.
        EXPECT_EQ(back.codec.bitCount, bits == 8 ? 8 : 24);
        EXPECT_EQ(back.codec.typicalHuffman, bits == 8 ? 0 : 1);
        if (bits != 8) {
            MemoryImage dec(ref.width, ref.height, 24, 0);
            ASSERT_TRUE(back.codec.Decode(&dec));
            // The limit is wide because the coding at quality 90 is lossy; it is there to catch
            // swapped channels or misplaced rows.
            EXPECT_LE(MaxDiffToPnm(&dec, ref), 40);
        }
    }
    // Planar pictures: 4:4:4 and 4:2:0 become 4:2:0 files.
    for (int format : {6, 3}) {
        // Both sides are odd, so halving the chroma leaves an incomplete last column and row for
        // the writer to handle.
        PlanarYUVImage yuv(33, 17, format);
        for (std::uint32_t i = 0; i < yuv.size; ++i) yuv.planes[i] = static_cast<std::uint8_t>(100 + i % 50);
        MemoryBinaryStream out(nullptr, 0);
        JPEGCodec writer;
        ASSERT_TRUE(writer.Open(nullptr, 1, &out));
        EXPECT_GT(writer.Write(&yuv, 80), 0) << format;
    }
    // A stream that stops accepting bytes ends the compression with failure.
    MemoryImage src(64, 64, 32, 0);
    // Strongly varying pixels compress badly, so at quality 95 the output outgrows the 600 bytes
    // the stream accepts.
    for (std::uint32_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<std::uint8_t>(i * 31);
    LimitedStream limited(600);
    JPEGCodec writer;
    ASSERT_TRUE(writer.Open(nullptr, 1, &limited));
    EXPECT_EQ(writer.Write(&src, 95), 0);
    // Writing needs a codec opened for writing.
    OpenedJpeg reader(FileBytes("jpeg/j420.jpg"));
    EXPECT_EQ(reader.codec.Write(&src, 50), 0);
}

TEST(JPEGCodec, MemoryLimitFromTheEnvironment) {
    // The number counts thousands, and a trailing M or m multiplies by a further thousand. Text
    // without a number, an empty string and null give -1.
    EXPECT_EQ(JpegMemoryFromEnvironment("1"), 1000);
    EXPECT_EQ(JpegMemoryFromEnvironment("5M"), 5000000);
    EXPECT_EQ(JpegMemoryFromEnvironment("7m"), 7000000);
    EXPECT_EQ(JpegMemoryFromEnvironment("x"), -1);
    EXPECT_EQ(JpegMemoryFromEnvironment(""), -1);
    EXPECT_EQ(JpegMemoryFromEnvironment(nullptr), -1);
    // A progressive file keeps its coefficients in memory; with a tiny
    // limit and no backing store its decode fails cleanly, while a
    // sequential file still decodes.
    setenv("JPEGMEM", "1", 1);
    auto prog = Decoded(FileBytes("jpeg/jprog.jpg"), 97, 61, 32);
    auto seq = Decoded(FileBytes("jpeg/j420.jpg"), 97, 61, 32);
    // Cleared before anything else decodes, because the variable affects the whole process.
    unsetenv("JPEGMEM");
    EXPECT_EQ(prog, nullptr);
    EXPECT_NE(seq, nullptr);
    // The same progressive file decodes once the variable is gone, so the earlier failure was due
    // to the limit.
    EXPECT_NE(Decoded(FileBytes("jpeg/jprog.jpg"), 97, 61, 32), nullptr);
}

TEST(JpegKernels, GreyPlanesAndChromaDuplication) {
    const std::uint8_t luma[3] = {1, 2, 3};
    std::uint8_t out[12];
    // The 0xEE fill reveals bytes that are skipped. With the last argument 1, pixels are 4 bytes
    // apart and the fourth is left alone; with 0 they are 3 apart, so the third pixel ends at
    // index 8.
    std::memset(out, 0xEE, sizeof out);
    JpegGreyToPixels(luma, out, 3, 1);
    EXPECT_EQ(out[4], 2);
    EXPECT_EQ(out[6], 2);
    EXPECT_EQ(out[7], 0xEE) << "fourth byte not written";
    JpegGreyToPixels(luma, out, 3, 0);
    EXPECT_EQ(out[8], 3);

    // Every member equals the portable one; an odd width writes one byte
    // past it (7 gives 8 bytes), 40 on level 1 falls back.
    for (int width : {7, 16, 32, 40, 64, 65}) {
        // Chroma samples per row, rounded up: 65 pixels need 33, which are doubled to 66 bytes.
        const int n = (width + 1) / 2;
        std::vector<std::uint8_t> u(64), v(64);
        for (int i = 0; i < n; ++i) {
            u[i] = static_cast<std::uint8_t>(i * 3);
            v[i] = static_cast<std::uint8_t>(200 - i);
        }
        // The 16 spare zero bytes belong to the comparison, so a variant that writes too far
        // differs from the portable result.
        std::vector<std::uint8_t> ru(2 * n + 16, 0), rv(2 * n + 16, 0);
        DuplicateChromaRow(u.data(), v.data(), ru.data(), rv.data(), width);
        for (const DuplicateChromaFn fn : DuplicateChromaByLevel) {
            std::vector<std::uint8_t> ou(2 * n + 16, 0), ov(2 * n + 16, 0);
            fn(u.data(), v.data(), ou.data(), ov.data(), width);
            EXPECT_EQ(ou, ru) << width;
            EXPECT_EQ(ov, rv) << width;
        }
        // The last sample must be doubled even at odd widths, and the byte right after it must
        // stay untouched.
        EXPECT_EQ(ru[2 * n - 1], u[n - 1]);
        EXPECT_EQ(ru[2 * n], 0);
    }
}

}  // namespace
