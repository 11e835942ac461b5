/*
 * Reads TGA files through the general reader and checks the filled record against the raw header
 * bytes, then the decoded pixels.
 */
#include "codec_fixture_util.h"

using namespace codectest;

namespace {

TEST(TgaRecord, ThroughTheReader) {
    TGAImageInfo rec{};
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    ASSERT_EQ(ReadRecord(Fixture("tga-type9.tga"), &rec, &type), S_OK);
    EXPECT_EQ(type, VTL_IMG_TGA);
    EXPECT_EQ(rec.dwWidth, 37u);
    EXPECT_EQ(rec.dwHeight, 29u);
    EXPECT_EQ(rec.dwBitCount, 8u);
    const auto file = Bytes("tga-type9.tga");
    EXPECT_EQ(rec.header.imageType, 9);
    EXPECT_EQ(rec.header.colourMapType, file[1]);
    // The length is stored low byte first, so it is rebuilt from two bytes.
    EXPECT_EQ(rec.header.colourMapLength, file[5] | (file[6] << 8));
    EXPECT_EQ(rec.header.colourMapEntrySize, file[7]);
    EXPECT_EQ(rec.header.width, 37);
    EXPECT_EQ(rec.header.pixelDepth, 8);
    EXPECT_EQ(rec.header.descriptor, file[17]);

    // A 15-bit file reports 16.
    std::vector<std::uint8_t> f15(18 + 4, 0);
    // A 2 x 1 picture at two bytes a pixel needs exactly the four data bytes reserved above.
    f15[2] = 2;
    f15[12] = 2;
    f15[14] = 1;
    f15[16] = 15;
    ASSERT_EQ(ReadRecord(Written("fifteen.tga", f15), &rec), S_OK);
    EXPECT_EQ(rec.dwBitCount, 16u);
    // The header copy keeps the file's own 15; the rounding up to 16 applies to dwBitCount alone.
    EXPECT_EQ(rec.header.pixelDepth, 15);
}

TEST(TgaRecord, PicturesThroughTheReader) {
    auto picture = ReadPicture(Fixture("tga-type10-32.tga"), 37, 29, 32);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(SamePixels(*dynamic_cast<MemoryImage*>(picture.get()), Bytes("tga-type10-32.bgra"), 4));
    EXPECT_FALSE(ReadPicture(Fixture("tga-type2-24.tga"), 37, 29, 16)) << "no 16-bit TGA pictures";
}

}  // namespace
