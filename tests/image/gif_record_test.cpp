/*
 * Reads GIF files through the shared reader helpers and checks both the GIF record and the decoded
 * pictures. The record's screen block is heap memory that passes to the caller, so each successful
 * record read here ends with a release, once by std::free and once by the codec's own function. A
 * file that fails to read must leave the screen pointer null.
 */
#include <cstdlib>

#include "codec_fixture_util.h"
#include "image/gif_codec.h"

using namespace codectest;

namespace {

TEST(GifRecord, ThroughTheReader) {
    GIFImageInfo rec{};
    rec.reserved = 0x5A5A5A5A;
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    ASSERT_EQ(ReadRecord(Fixture("gif89a-animated.gif"), &rec, &type), S_OK);
    EXPECT_EQ(type, VTL_IMG_GIF);
    EXPECT_EQ(rec.dwWidth, 37u);
    EXPECT_EQ(rec.dwHeight, 29u);
    EXPECT_EQ(rec.dwBitCount, 8u) << "colour resolution plus one";
    // Six characters plus two zero bytes make up the 8 compared, so the padding is checked too.
    EXPECT_EQ(0, std::memcmp(rec.signature, "GIF89a\0\0", 8));
    EXPECT_EQ(rec.blockCount, 10u);
    EXPECT_EQ(rec.reserved, 0x5A5A5A5Au) << "left untouched";
    ASSERT_TRUE(rec.screen);
    EXPECT_EQ(rec.screen->width, 37);
    EXPECT_EQ(rec.screen->globalTableFlag, 1);
    EXPECT_EQ(rec.screen->globalTable.count, 16);
    // One block from the standard allocator.
    std::free(rec.screen);

    GIFImageInfo old{};
    ASSERT_EQ(ReadRecord(Fixture("gif87a.gif"), &old), S_OK);
    EXPECT_EQ(0, std::memcmp(old.signature, "GIF87a\0\0", 8));
    EXPECT_EQ(old.blockCount, 1u);
    GIFCodec::FreeScreenDescriptorCopy(old.screen);

    // An unreadable GIF named so: no record.
    GIFImageInfo none{};
    EXPECT_EQ(ReadRecord(Written("broken.gif", {'G', 'I', 'X', '8', '9', 'a'}), &none), E_FAIL);
    EXPECT_EQ(none.screen, nullptr);
}

TEST(GifRecord, PicturesThroughTheReader) {
    auto picture = ReadPicture(Fixture("gif89a-interlaced.gif"), 37, 29, 24);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(SamePixels(*dynamic_cast<MemoryImage*>(picture.get()), Bytes("gif89a-interlaced.bgra"), 3));
    auto fitted = ReadPicture(Fixture("gif89a-animated.gif"), 74, 58, 32);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->width, 74);
}

}  // namespace
