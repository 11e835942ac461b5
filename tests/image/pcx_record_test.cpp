/*
 * Reads the PCX fixtures through the shared reader helpers and checks the record and the pixels
 * that come back.
 */
#include "codec_fixture_util.h"

using namespace codectest;

namespace {

TEST(PcxRecord, ThroughTheReader) {
    // Both start out empty, so the values checked below must come from the read.
    PCXImageInfo rec{};
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    ASSERT_EQ(ReadRecord(Fixture("pcx-24bit.pcx"), &rec, &type), S_OK);
    EXPECT_EQ(type, VTL_IMG_PCX);
    EXPECT_EQ(rec.dwWidth, 37u);
    EXPECT_EQ(rec.dwHeight, 29u);
    EXPECT_EQ(rec.dwBitCount, 24u) << "planes x bits per pixel";
    EXPECT_EQ(0, std::memcmp(rec.header, Bytes("pcx-24bit.pcx").data(), 128));
}

TEST(PcxRecord, PicturesThroughTheReader) {
    auto picture = ReadPicture(Fixture("pcx-8bit.pcx"), 37, 29, 24);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(SamePixels(*dynamic_cast<MemoryImage*>(picture.get()), Bytes("pcx-8bit.bgra"), 3));
}

}  // namespace
