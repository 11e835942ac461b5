/*
 * Drives image files through the reader: opening, type detection, info records and decoded
 * pictures, with fixtures from the test data and altered copies in the temp directory. Open
 * succeeds even for a missing path, so problems show up later in the type, the record or the
 * decode. An info request carries the buffer capacity in and the record size and type out, and a
 * picture request hands back a counted buffer that the caller must release. The EXIF tests replace
 * the real reader with a table of functions over a static map, which lets them choose field values
 * without preparing files.
 */
#include "image/image_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "image/bmp_codec.h"
#include "image/jpeg_codec.h"
#include "image_test_util.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LevelGuard;

std::string Fixture(const std::string& rel) { return imgtest::Data(rel).string(); }

// A copy of a fixture under another name.
std::string CopyAs(const std::string& rel, const std::string& name) {
    // Overwriting lets a name be reused when a test runs again in the same temp directory.
    const fs::path to = testsupport::TempDir() / name;
    fs::copy_file(imgtest::Data(rel), to, fs::copy_options::overwrite_existing);
    return to.string();
}

// What one info call gave back. The size is read after the call, so it shows what the reader put
// into the request and not necessarily the capacity that was passed.
struct Record {
    HRESULT hr;
    DWORD size;
    VTL_ImgType type;
};

// Asks for a record of type T. A smaller capacity can be passed to test the refusal while the real
// buffer stays large enough.
template <typename T>
Record Info(ImageReader& r, T* rec, DWORD capacity = sizeof(T)) {
    ImgInfoRequest req;
    req.size = capacity;
    req.buffer = rec;
    const HRESULT hr = r.GetImgInfo(&req);
    return {hr, req.size, req.type};
}

// The first two copies have extensions that disagree with their content, and the content must win.
// The missing file opens with S_OK too and then reports the unknown type.
TEST(ImageReader, TypesFromContentBeforeExtension) {
    struct Case {
        std::string path;
        VTL_ImgType type;
        int format;
    };
    const Case cases[] = {
        {CopyAs("typing/png.png", "really_png.jpg"), VTL_IMG_PNG, kFormatPNG},
        {CopyAs("typing/bmp3.bmp", "bitmap.gif"), VTL_IMG_BMP, kFormatBMP},
        {Fixture("typing/tiff_be.tif"), VTL_IMG_TIF, kFormatTIFF},
        {Fixture("jpeg/j420.jpg"), VTL_IMG_JPG, kFormatJPEG},
        {(testsupport::TempDir() / "missing.jpg").string(), VTL_IMG_UNKNOWN, kFormatUnreadable},
    };
    for (const Case& c : cases) {
        ImageReader r;
        ASSERT_EQ(r.Open(c.path.c_str()), S_OK);
        // A value outside the expected types shows that GetImgType wrote its output even when the
        // answer is UNKNOWN.
        VTL_ImgType t = static_cast<VTL_ImgType>(99);
        ASSERT_EQ(r.GetImgType(&t), S_OK);
        EXPECT_EQ(t, c.type) << c.path;
        EXPECT_EQ(r.File()->Format(), c.format) << c.path;
    }
    // Unrecognisable content keeps the extension's format: PGM and WMF are
    // type 0 all the same; an unknown extension is -1.
    const fs::path pgm = testsupport::TempDir() / "x.pgm";
    testsupport::WriteFile(pgm, std::string("P5 1 1 255 x"));
    ImageReader r;
    r.Open(pgm.string().c_str());
    EXPECT_EQ(r.File()->Format(), kFormatPGM);
    VTL_ImgType t;
    r.GetImgType(&t);
    EXPECT_EQ(t, VTL_IMG_UNKNOWN);
    const fs::path odd = testsupport::TempDir() / "x.dat";
    testsupport::WriteFile(odd, std::string("nothing here"));
    r.Open(odd.string().c_str());
    EXPECT_EQ(r.File()->Format(), kFormatUnknown);
    // Without a recognised format there is no record: the call returns S_FALSE, not an error, and
    // the size drops from the passed capacity to 0.
    BMPImageInfo bmp{};
    const Record rec = Info(r, &bmp);
    EXPECT_EQ(rec.hr, S_FALSE);
    EXPECT_EQ(rec.size, 0u);
    EXPECT_EQ(rec.type, VTL_IMG_UNKNOWN);
    // A path that does not fit the 260-byte path array.
    const std::string longPath(300, 'a');
    r.Open(longPath.c_str());
    EXPECT_EQ(r.File()->Format(), kFormatUnreadable);
}

// Matching ignores case and looks only at the end of the last path component, so the dot in
// "dir.jpg/file" does not count. The short "jp" is accepted as JPEG, while "jpe" is not.
TEST(ImageReader, ExtensionTable) {
    const std::map<std::string, int> cases = {
        {"a.JPG", kFormatJPEG},    {"a.jp", kFormatJPEG},   {"a.jpeg", kFormatJPEG},
        {"a.ui", kFormatBMP},      {"a.Bmp", kFormatBMP},   {"a.jpe", kFormatUnknown},
        {"noext", kFormatUnknown}, {"a.tiff", kFormatTIFF}, {"a.wmf", kFormatWMF},
        {"a.pgm", kFormatPGM},     {"a.tga", kFormatTGA},   {"a.pcx", kFormatPCX},
        {"a.png", kFormatPNG},     {"a.gif", kFormatGIF},   {"dir.jpg/file", kFormatUnknown},
    };
    for (const auto& [path, id] : cases) EXPECT_EQ(GetImageFormatId(path.c_str()), id) << path;
}

// Before Open, the three calls return E_FAIL. With a file open, a null request gives E_FAIL from
// the two queries but E_POINTER from CreateImage.
TEST(ImageReader, WithoutAFileAndNullArguments) {
    ImageReader r;
    VTL_ImgType t;
    ImgInfoRequest info;
    ImageDecodeRequest dec;
    EXPECT_EQ(r.GetImgType(&t), E_FAIL);
    EXPECT_EQ(r.GetImgInfo(&info), E_FAIL);
    EXPECT_EQ(r.CreateImage(&dec), E_FAIL);
    r.Open(Fixture("jpeg/j420.jpg").c_str());
    EXPECT_EQ(r.GetImgType(nullptr), E_FAIL);
    EXPECT_EQ(r.GetImgInfo(nullptr), E_FAIL);
    EXPECT_EQ(r.CreateImage(nullptr), E_POINTER);
    // A request without a buffer is a valid way to ask for the type alone. The 500 passed in is
    // replaced by 0, since nothing was written.
    ImgInfoRequest noBuffer;
    noBuffer.size = 500;
    EXPECT_EQ(r.GetImgInfo(&noBuffer), S_OK);
    EXPECT_EQ(noBuffer.size, 0u);
    EXPECT_EQ(noBuffer.type, VTL_IMG_JPG);
}

TEST(ImageReader, FormatsWithoutCodecOrRecord) {
    // TIFF: typed, but no record and no picture.
    ImageReader r;
    r.Open(Fixture("typing/tiff_le.tif").c_str());
    BMPImageInfo rec{};
    Record got = Info(r, &rec);
    EXPECT_EQ(got.hr, S_FALSE);
    EXPECT_EQ(got.size, 0u);
    EXPECT_EQ(got.type, VTL_IMG_TIF);
    // The decode request is otherwise reasonable, so the failure comes from the format. The image
    // pointer must stay null, because callers release whatever it holds.
    ImageDecodeRequest dec;
    dec.width = 16;
    dec.height = 12;
    dec.bitCount = 24;
    EXPECT_EQ(r.CreateImage(&dec), E_FAIL);
    EXPECT_EQ(dec.image, nullptr);
    r.Open(Fixture("typing/png.png").c_str());
    PNGImageInfo png{};
    EXPECT_EQ(Info(r, &png).size, 16u);
}

TEST(ImageReader, BitmapRecord) {
    ImageReader r;
    r.Open(Fixture("bmp/b8.bmp").c_str());
    BMPImageInfo rec;
    // The fill pattern makes an untouched record visible: after the refused call, dwWidth must
    // still read 0xABABABAB.
    std::memset(&rec, 0xAB, sizeof rec);
    Record got = Info(r, &rec, sizeof rec - 1);
    EXPECT_EQ(got.hr, S_FALSE) << "capacity one byte short";
    EXPECT_EQ(got.size, sizeof rec - 1);
    EXPECT_EQ(rec.dwWidth, 0xABABABABu);
    got = Info(r, &rec);
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.size, 68u);
    EXPECT_EQ(rec.dwWidth, 21u);
    EXPECT_EQ(rec.dwHeight, 13u);
    EXPECT_EQ(rec.dwBitCount, 8u);
    // 0x4D42 is "BM" read as a little-endian word.
    EXPECT_EQ(rec.bmp.FileHeader.bfType, 0x4D42);
    EXPECT_EQ(rec.bmp.InfoHeader.biSize, 40u);
    EXPECT_EQ(rec.bmp.InfoHeader.biClrUsed, 256u);

    // A crafted 70000 x 70000 header: the record reads, the picture is
    // refused (64-bit size arithmetic, pixel cap) without a huge allocation.
    auto bytes = testsupport::ReadFile(imgtest::Data("bmp/b24.bmp"));
    // Width and height are little-endian 32-bit values at offsets 18 and 22 of a bitmap file. The
    // bytes 70 11 01 00 give 0x00011170, which is 70000.
    for (std::size_t at : {18u, 22u}) {
        bytes[at] = 0x70;
        bytes[at + 1] = 0x11;
        bytes[at + 2] = 0x01;
        bytes[at + 3] = 0x00;
    }
    const fs::path huge = testsupport::TempDir() / "huge.bmp";
    testsupport::WriteFile(huge, bytes);
    r.Open(huge.string().c_str());
    ASSERT_EQ(Info(r, &rec).hr, S_OK);
    EXPECT_EQ(rec.dwWidth, 70000u);
    ImageDecodeRequest dec;
    dec.width = 70000;
    dec.height = 70000;
    dec.bitCount = 32;
    EXPECT_EQ(r.CreateImage(&dec), E_FAIL);
    // Asking for a small fitted picture does not get round the refusal, because the source is
    // still 70000 x 70000.
    dec.width = 160;
    dec.height = 120;
    dec.keepAspect = 1;
    EXPECT_EQ(r.CreateImage(&dec), E_FAIL);
}

TEST(ImageReader, JpegRecord) {
    struct Case {
        const char* file;
        VTL_YCbCrSubSampling sampling;
        VTL_HuffTableType tables;
        LONG progressive;
        WORD xd, yd;
    };
    // Chroma sampling comes from both factors of every component: 4:4:4
    // and grey have no value of their own and report UNKNOWN.
    const Case cases[] = {
        {"jpeg/j420.jpg", VTL_YCbCr_4_2_0, VTL_HuffTableType_Typical, 0, 1, 1},
        {"jpeg/j422.jpg", VTL_YCbCr_4_2_2, VTL_HuffTableType_Typical, 0, 1, 1},
        {"jpeg/j444.jpg", VTL_YCbCr_UNKNOWN, VTL_HuffTableType_Typical, 0, 1, 1},
        {"jpeg/jgrey.jpg", VTL_YCbCr_UNKNOWN, VTL_HuffTableType_UNKNOWN, 0, 1, 1},
        {"jpeg/jprog.jpg", VTL_YCbCr_4_2_0, VTL_HuffTableType_UNKNOWN, 1, 1, 1},
        {"jpeg/jrst.jpg", VTL_YCbCr_4_2_0, VTL_HuffTableType_Typical, 0, 1, 1},
        {"jpeg/jopt.jpg", VTL_YCbCr_4_2_0, VTL_HuffTableType_UNKNOWN, 0, 1, 1},
        {"jpeg/jcmyk.jpg", VTL_YCbCr_4_2_0, VTL_HuffTableType_UNKNOWN, 0, 1, 1},
        {"jpeg/jdens.jpg", VTL_YCbCr_4_2_0, VTL_HuffTableType_Typical, 0, 1, 1},  // 3 / 2 = 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImageReader r;
        r.Open(Fixture(c.file).c_str());
        // A fresh record for each file keeps values of the previous one from hiding a field that
        // was not written.
        JPEGImageInfo rec;
        const Record got = Info(r, &rec);
        ASSERT_EQ(got.hr, S_OK);
        EXPECT_EQ(got.size, sizeof(JPEGImageInfo));
        EXPECT_EQ(rec.ChromaSampling, c.sampling);
        EXPECT_EQ(rec.Huffmantable, c.tables);
        EXPECT_EQ(rec.bProgressive, c.progressive);
        EXPECT_EQ(rec.bHasJfifInfo, 1);
        EXPECT_EQ(rec.jfifInfo.nPixelAspectRatio_Xdensity, c.xd);
        EXPECT_EQ(rec.jfifInfo.nPixelAspectRatio_Ydensity, c.yd);
        EXPECT_EQ(rec.jfifInfo.bHasThumbnail, 0);
        EXPECT_EQ(rec.bHasExifInfo, 0);
        EXPECT_EQ(rec.exifInfo.YCbCrPositioning, VTL_YCbCr_POS_UNKNOWN) << "left as the caller prepared it";
    }
    ImageReader r;
    r.Open(Fixture("jpeg/j420.jpg").c_str());
    JPEGImageInfo rec;
    // The marker value must survive the call that is one byte short, which shows that capacity is
    // checked before the record is filled.
    rec.dwWidth = 1234;
    EXPECT_EQ(Info(r, &rec, sizeof rec - 1).hr, S_FALSE);
    EXPECT_EQ(rec.dwWidth, 1234u);
    ASSERT_EQ(Info(r, &rec).hr, S_OK);
    EXPECT_EQ(rec.dwWidth, 97u);
    EXPECT_EQ(rec.dwHeight, 61u);
    EXPECT_EQ(rec.dwBitCount, 24u);
}

// An EXIF reader that answers from a table.
struct FakeExif {
    // The map and the load counter are function-local statics, so they are shared by the tests in
    // this program. A test has to set the fields it needs and reset the counter before relying on
    // it.
    static std::map<int, std::string>& Fields() {
        static std::map<int, std::string> f;
        return f;
    }
    static int& Loads() {
        static int n = 0;
        return n;
    }
    // The map's address serves only as a non-null handle. Get and Audio never look through it, and
    // Destroy has nothing to free because the map is static.
    static ExifInfo* Load(const char*, BinaryStream*) {
        ++Loads();
        return reinterpret_cast<ExifInfo*>(&Fields());
    }
    static void Destroy(ExifInfo*) {}
    // The text buffer is taken to hold 2048 bytes. Values are copied by length, since the
    // thumbnail fields contain zero bytes, and a terminator is added only if the value is shorter
    // than the buffer. An absent field returns 0 with an empty text.
    static int Get(ExifInfo*, int index, char* text) {
        text[0] = 0;
        auto it = Fields().find(index);
        if (it == Fields().end()) return 0;
        std::memcpy(text, it->second.data(), std::min<std::size_t>(it->second.size(), 2048));
        if (it->second.size() < 2048) text[it->second.size()] = 0;
        return 1;
    }
    static int Audio(ExifInfo*) { return 1; }
};
const ExifReader kFakeExif = {FakeExif::Load, FakeExif::Destroy, FakeExif::Get, FakeExif::Audio};

TEST(ImageFile, ExifBlockFromTheReader) {
    // A thumbnail: SOI, an APP0 to skip, then SOF0 with height 0x30, width 0x40.
    const std::string thumb("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x30\x00\x40\x03", 18);
    struct Case {
        const char* xres;
        const char* yres;
        WORD resolution, xd;
    };
    // Equal resolutions give a ratio of 1:1. With 300 and 150 the resolution is 150 and the ratio
    // 300 / 150 = 2 to 1. With both fields absent the result falls back to 72 and 1:1.
    for (const Case c :
         {Case{"72", "72", 72, 1}, Case{"300", "150", 150, 2}, Case{nullptr, nullptr, 72, 1}}) {
        // Assigning the whole map drops fields 16 and 17 of the previous case, which the last case
        // needs to be absent. Field 26 holds the thumbnail length as four little-endian bytes,
        // 0x12 = 18, matching the bytes in field 27. The text "  640 px" has to parse to 640, so
        // leading blanks and a trailing unit are tolerated.
        FakeExif::Fields() = {{15, "2.2"},  {1, "Maker Model"},
                              {6, "400"},   {25, "centered"},
                              {23, "sRGB"}, {26, std::string("\x12\0\0\0", 4)},
                              {27, thumb},  {21, "  640 px"},
                              {22, "-12"},  {18, "2024:01:02 03:04:05"},
                              {32, "Auto"}};
        if (c.xres) {
            FakeExif::Fields()[16] = c.xres;
            FakeExif::Fields()[17] = c.yres;
        }
        ImageFile f(Fixture("jpeg/j420.jpg").c_str(), &kFakeExif);
        JPEGImageInfo rec;
        ImgInfoRequest req;
        req.size = sizeof rec;
        req.buffer = &rec;
        ASSERT_EQ(f.GetImgInfo(&req), S_OK);
        // The EXIF and JFIF blocks exclude each other here: with EXIF found, the JFIF flag stays
        // 0, although the same file reports JFIF data when no EXIF is found.
        EXPECT_EQ(rec.bHasExifInfo, 1);
        EXPECT_EQ(rec.bHasJfifInfo, 0) << "the JFIF block stays as prepared";
        const JPEGExifBlock& e = rec.exifInfo;
        EXPECT_FLOAT_EQ(e.fExifVersion, 2.2f);
        EXPECT_STREQ(e.sCameraMODEL.c_str(), "Maker Model");
        EXPECT_STREQ(e.sDateTime.c_str(), "2024:01:02 03:04:05");
        EXPECT_STREQ(e.sWhiterBalance.c_str(), "Auto");
        EXPECT_EQ(e.nISOSpeedRatings, 400);
        EXPECT_EQ(e.nImageWidth, 640);
        EXPECT_EQ(e.nImageResolution, c.resolution);
        EXPECT_EQ(e.nPixelAspectRatio_Xdensity, c.xd);
        EXPECT_EQ(e.nPixelAspectRatio_Ydensity, 1);
        EXPECT_EQ(e.YCbCrPositioning, VTL_YCbCr_POS_centered);
        EXPECT_EQ(e.YCbCrSubSampling, VTL_YCbCr_4_2_0);
        EXPECT_EQ(e.ColorSpace, VTL_sRGB);
        EXPECT_EQ(e.bHasAudioData, 1);
        EXPECT_EQ(e.bHasThumbnail, 1);
        // Reaching these values means stepping over the APP0 segment by its length of 4, which
        // counts the two length bytes, and then reading height before width from SOF0.
        EXPECT_EQ(e.nThumbnailWidth, 0x40);
        EXPECT_EQ(e.nThumbnailHeight, 0x30);
        char text[2048];
        // Single fields can also be read through the file object, using the same index numbers as
        // the table.
        EXPECT_EQ(f.GetExifField(1, text), 1);
        EXPECT_STREQ(text, "Maker Model");
    }
    // A thumbnail whose markers run off its bytes leaves the size 0; the
    // holder is loaded once and kept.
    FakeExif::Fields() = {
        {26, std::string("\x06\0\0\0", 4)}, {27, std::string("\xFF\xD8\xFF\xE1\x7F\xFF", 6)}, {25, "other"}};
    // The loop above has already raised the shared counter. The thumbnail set here is six bytes
    // long, but its APP1 segment claims 0x7FFF, so the marker walk has to stop without finding a
    // size. The thumbnail flag is still set, and the unrecognised positioning "other" maps to
    // UNKNOWN.
    FakeExif::Loads() = 0;
    ImageFile f(Fixture("jpeg/j420.jpg").c_str(), &kFakeExif);
    for (int i = 0; i < 2; ++i) {
        JPEGImageInfo rec;
        ImgInfoRequest req;
        req.size = sizeof rec;
        req.buffer = &rec;
        ASSERT_EQ(f.GetImgInfo(&req), S_OK);
        EXPECT_EQ(rec.exifInfo.bHasThumbnail, 1);
        EXPECT_EQ(rec.exifInfo.nThumbnailWidth, 0);
        EXPECT_EQ(rec.exifInfo.YCbCrPositioning, VTL_YCbCr_POS_UNKNOWN);
    }
    EXPECT_EQ(FakeExif::Loads(), 1);
}

// Decodes one picture and wraps it in an owner that calls Release on the interface instead of
// delete, because the buffer is reference counted. A failed decode gives a null pointer, and hr
// receives the result code if the caller passes one.
std::unique_ptr<ImageBuffer, void (*)(ImageBuffer*)> Picture(ImageReader& r, int w, int h, int bits, int keep,
                                                             HRESULT* hr = nullptr) {
    ImageDecodeRequest dec;
    dec.width = w;
    dec.height = h;
    dec.bitCount = bits;
    dec.keepAspect = keep;
    const HRESULT res = r.CreateImage(&dec);
    if (hr) *hr = res;
    return {dec.image, [](ImageBuffer* b) {
                if (b) b->AsInterface()->Release();
            }};
}

TEST(ImageReader, PicturesAtNativeAndFittedSizes) {
    for (int level : {0, 1}) {
        LevelGuard g(level);
        ImageReader r;
        r.Open(Fixture("bmp/b24.bmp").c_str());
        // Native size, keep-aspect off: exactly the codec's decode, no
        // resampling at any level.
        auto pic = Picture(r, 21, 13, 32, 0);
        ASSERT_NE(pic, nullptr);
        // The cast goes through the interface pointer to reach the count. A count of 1 means the
        // caller holds the only reference, so the single Release in the deleter frees the picture.
        auto* mem = static_cast<MemoryImage*>(pic->AsInterface());
        EXPECT_EQ(mem->refCount, 1);
        // The reference holds 4 bytes per pixel and 21 pixels per row without padding, so (y * 21
        // + x) * 4 + 1 is the green byte of a pixel.
        const auto ref = testsupport::ReadFile(imgtest::Data("bmp/b24.bgra"));
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 21; ++x)
                ASSERT_EQ(imgtest::PixelAt(pic.get(), x, y)[1], ref[(y * 21 + x) * 4 + 1]);
        // Fitted into a box: the picture's own aspect; never enlarged.
        auto fit = Picture(r, 10, 10, 24, 1);
        ASSERT_NE(fit, nullptr);
        // Fitting 21 x 13 into 10 x 10 is limited by the width: 13 * 10 / 21 = 6.19, cut to 6.
        EXPECT_EQ(fit->width, 10);
        EXPECT_EQ(fit->height, 6);
        auto small = Picture(r, 100, 100, 24, 1);
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(small->width, 21);
        EXPECT_EQ(small->height, 13);
        // With keep-aspect off the requested size is taken as it is, so both enlarging and
        // distortion are allowed.
        auto stretched = Picture(r, 40, 40, 24, 0);
        ASSERT_NE(stretched, nullptr);
        EXPECT_EQ(stretched->height, 40);
    }
    ImageReader j;
    j.Open(Fixture("jpeg/j640.jpg").c_str());
    // The box is square but the picture is 4:3, so the width fills it and the height comes out as
    // 120.
    auto thumb = Picture(j, 160, 160, 24, 1);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->width, 160);
    EXPECT_EQ(thumb->height, 120);
    auto exact = Picture(j, 81, 60, 32, 0);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->width, 81);
    // Starting from S_OK shows that the failure code really comes from the call with zero width.
    HRESULT hr = S_OK;
    EXPECT_EQ(Picture(j, 0, 60, 32, 0, &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(ImageReader, FailedDecodesHandOutNoPicture) {
    auto bytes = testsupport::ReadFile(imgtest::Data("jpeg/j420.jpg"));
    // Looks for the first scan header, FF DA, starting after the two-byte start marker. Six bytes
    // on, past the length, component count and first component id, lies that component's table
    // selector; 0x33 picks DC and AC table 3. The loop bound keeps the write inside the data.
    for (std::size_t i = 2; i + 6 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            bytes[i + 6] = 0x33;  // an undefined Huffman table
            break;
        }
    const fs::path bad = testsupport::TempDir() / "bad.jpg";
    testsupport::WriteFile(bad, bytes);
    ImageReader r;
    r.Open(bad.string().c_str());
    HRESULT hr = S_OK;
    EXPECT_EQ(Picture(r, 97, 61, 32, 0, &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
    // The RGB-coded file, a 16-bit request and a truncated 24-bit bitmap.
    r.Open(Fixture("jpeg/jrgb.jpg").c_str());
    EXPECT_EQ(Picture(r, 97, 61, 32, 0), nullptr);
    r.Open(Fixture("jpeg/j420.jpg").c_str());
    EXPECT_EQ(Picture(r, 97, 61, 16, 0), nullptr);
    auto b24 = testsupport::ReadFile(imgtest::Data("bmp/b24.bmp"));
    // The header survives and still promises the full picture, but half of the file is gone. The
    // decode must report this instead of returning a partly filled image.
    b24.resize(b24.size() / 2);
    const fs::path cut = testsupport::TempDir() / "cut.bmp";
    testsupport::WriteFile(cut, b24);
    r.Open(cut.string().c_str());
    EXPECT_EQ(Picture(r, 21, 13, 24, 0), nullptr);
    // Cut and flipped copies of every fixture: no crash, no leak.
    for (const char* f :
         {"bmp/b8rle.bmp", "bmp/b4rle.bmp", "bmp/b16_565.bmp", "jpeg/j420.jpg", "jpeg/jprog.jpg"}) {
        const auto whole = testsupport::ReadFile(imgtest::Data(f));
        // Tries about two dozen lengths, starting with an empty file. The lower limit of 1 keeps
        // the step from becoming 0, which would loop forever.
        for (std::size_t n = 0; n < whole.size(); n += std::max<std::size_t>(1, whole.size() / 23)) {
            auto copy = whole;
            copy.resize(n);
            // Past 60 bytes a byte in the middle is changed as well, so damaged content is covered
            // along with short files. The index n / 2 is always below the new length.
            if (n > 60) copy[n / 2] ^= 0x5A;
            // The extension matters, because a copy too short to be recognised keeps the format
            // that its name gives.
            const fs::path p =
                testsupport::TempDir() / (std::string("fuzz") + (f[0] == 'b' ? ".bmp" : ".jpg"));
            testsupport::WriteFile(p, copy);
            // A new reader per pass is destroyed before the same path is written again.
            ImageReader fr;
            fr.Open(p.string().c_str());
            JPEGImageInfo jrec;
            BMPImageInfo brec;
            if (f[0] == 'b')
                Info(fr, &brec);
            else
                Info(fr, &jrec);
            // The result is ignored on purpose, since a damaged file may decode or fail. The
            // temporary owner releases any picture at the end of the statement.
            Picture(fr, 30, 20, 32, 1);
        }
    }
}

}  // namespace
