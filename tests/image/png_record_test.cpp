/*
 * Reads PNG files through the general picture reader instead of the codec class, for header
 * records and for decoded pictures. Records are checked field by field against the fixtures' known
 * sizes and types, and a PNG under another extension must still be recognised by its content.
 */
#include <cstdlib>
#include <filesystem>

#include "codec_fixture_util.h"

using namespace codectest;

namespace {

TEST(PngRecord, FromTheHeaderThroughTheReader) {
    unsetenv("SCREEN_GAMMA");
    struct Case {
        const char* file;
        DWORD width, height, bits;
        VTL_PNGColorType type;
    } cases[] = {{"png-rgb8.png", 37, 29, 24, VTL_TrueColor},
                 {"png-pal4.png", 37, 29, 4, VTL_IndexedColor},
                 {"png-grey2.png", 37, 29, 2, VTL_GreyScale},
                 {"png-greya16.png", 37, 29, 32, VTL_GreyScaleWithAlpha},
                 {"png-rgba8.png", 37, 29, 32, VTL_TrueColorWithAlpha},
                 // 5000 pixels or more: filled from the header like any other.
                 {"png-wide6000.png", 6000, 2, 8, VTL_GreyScale}};
    for (const Case& c : cases) {
        PNGImageInfo rec;
        // Filled with junk so that a field the reader leaves unset can't pass by being zero.
        std::memset(&rec, 0xCD, sizeof rec);
        VTL_ImgType type = VTL_IMG_UNKNOWN;
        ASSERT_EQ(ReadRecord(Fixture(c.file), &rec, &type), S_OK) << c.file;
        EXPECT_EQ(type, VTL_IMG_PNG);
        EXPECT_EQ(rec.dwWidth, c.width) << c.file;
        EXPECT_EQ(rec.dwHeight, c.height);
        EXPECT_EQ(rec.dwBitCount, c.bits) << c.file;
        EXPECT_EQ(rec.ColorType, c.type) << c.file;
    }
    // 1-bit files are refused by the codec, so their record fails.
    PNGImageInfo rec{};
    EXPECT_EQ(ReadRecord(Fixture("png-pal1.png"), &rec), E_FAIL);
    // A PNG named .jpg is typed and answered as a PNG.
    const auto renamed = testsupport::TempDir() / "picture.jpg";
    // copy_file throws if the target already exists, so the name must be unused in the temporary
    // directory.
    std::filesystem::copy_file(Fixture("png-rgba16.png"), renamed);
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    ASSERT_EQ(ReadRecord(renamed, &rec, &type), S_OK);
    EXPECT_EQ(type, VTL_IMG_PNG);
    EXPECT_EQ(rec.ColorType, VTL_TrueColorWithAlpha);
}

TEST(PngRecord, PicturesThroughTheReader) {
    unsetenv("SCREEN_GAMMA");
    auto native = ReadPicture(Fixture("png-pal4-adam7.png"), 37, 29, 32);
    ASSERT_TRUE(native);
    EXPECT_TRUE(SamePixels(*dynamic_cast<MemoryImage*>(native.get()), Bytes("png-pal4-adam7.bgra"), 4));
    // Fitting 37 x 29 into 20 x 20 is limited by the width: 29 x 20 / 37 is about 15.7, so the
    // height ends below 20.
    auto fitted = ReadPicture(Fixture("png-rgb8.png"), 20, 20, 24, 1);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->width, 20);
    EXPECT_LT(fitted->height, 20) << "aspect kept";
    // The refusal of 1-bit files reaches the caller here as a null picture.
    EXPECT_FALSE(ReadPicture(Fixture("png-grey1.png"), 37, 29, 32));
}

}  // namespace
