/*
 * Checks the EXIF part of a JPEG record, filled by ReadRecord from three files. The full EXIF file
 * covers text, numbers and values worked out from other values; the second covers other codes and
 * an absent thumbnail; the plain JFIF file shows that the two blocks are flagged separately. Each
 * read is asserted first, so a failed one ends the test before its record is examined.
 */
#include "codec_fixture_util.h"

using namespace codectest;

namespace {

// The EXIF half of the JPEG record, from the files exiftool wrote.
TEST(ExifJpegRecord, ValuesDerivedFromWhatWasWritten) {
    JPEGImageInfo rec;
    ASSERT_EQ(ReadRecord(Fixture("exif-full.jpg"), &rec), S_OK);
    EXPECT_EQ(rec.dwWidth, 37u);
    EXPECT_EQ(rec.bHasExifInfo, 1);
    EXPECT_EQ(rec.bHasJfifInfo, 0) << "the JFIF block stays as prepared";
    const JPEGExifBlock& e = rec.exifInfo;
    EXPECT_STREQ(e.sCameraMODEL.c_str(), "Acme Z10");
    EXPECT_FLOAT_EQ(e.fExifVersion, 2.3f);
    EXPECT_EQ(e.nISOSpeedRatings, 400);
    EXPECT_EQ(e.nxResolution, 300);
    EXPECT_EQ(e.nyResolution, 150);
    // The resolution of 300 by 150 is also kept as the single figure 150 and as a pixel density
    // ratio, 300 : 150 = 2 : 1.
    EXPECT_EQ(e.nImageResolution, 150);
    EXPECT_EQ(e.nPixelAspectRatio_Xdensity, 2);
    EXPECT_EQ(e.nPixelAspectRatio_Ydensity, 1);
    EXPECT_EQ(e.ColorSpace, VTL_Uncalibrated);
    EXPECT_EQ(e.YCbCrPositioning, VTL_YCbCr_POS_cosited);
    // Compared with the record's own ChromaSampling, not a constant, so the two fields must agree
    // whatever sampling the file uses.
    EXPECT_EQ(e.YCbCrSubSampling, rec.ChromaSampling);
    EXPECT_EQ(e.nImageWidth, 37);
    EXPECT_EQ(e.nImageLength, 29);
    EXPECT_EQ(e.bHasThumbnail, 1);
    EXPECT_EQ(e.nThumbnailWidth, 160);
    EXPECT_EQ(e.nThumbnailHeight, 120);
    EXPECT_EQ(e.bHasAudioData, 0);
    EXPECT_STREQ(e.sDateTime.c_str(), "2024:05:06 10:11:12");
    EXPECT_STREQ(e.sDateTimeOriginal.c_str(), "2024:05:06 07:08:09");
    EXPECT_STREQ(e.sExposureTIME.c_str(), "1/125 sec.");
    EXPECT_STREQ(e.sFnumber.c_str(), "f/2.8");
    EXPECT_STREQ(e.sFocalLENGTH.c_str(), "35.0 mm");
    EXPECT_STREQ(e.sFlash.c_str(), "Flash fired");

    JPEGImageInfo srgb;
    ASSERT_EQ(ReadRecord(Fixture("exif-srgb.jpg"), &srgb), S_OK);
    EXPECT_EQ(srgb.bHasExifInfo, 1);
    EXPECT_STREQ(srgb.exifInfo.sCameraMODEL.c_str(), "Zeta Optics Z5");
    EXPECT_EQ(srgb.exifInfo.ColorSpace, VTL_sRGB);
    EXPECT_EQ(srgb.exifInfo.YCbCrPositioning, VTL_YCbCr_POS_centered);
    EXPECT_FLOAT_EQ(srgb.exifInfo.fExifVersion, 2.2f);
    EXPECT_EQ(srgb.exifInfo.nImageResolution, 72);
    EXPECT_EQ(srgb.exifInfo.nPixelAspectRatio_Xdensity, 1);
    EXPECT_EQ(srgb.exifInfo.bHasThumbnail, 0);

    // A JFIF file without EXIF keeps its JFIF block.
    JPEGImageInfo jfif;
    ASSERT_EQ(ReadRecord(testsupport::DataDir() / "image" / "jpeg" / "j420.jpg", &jfif), S_OK);
    EXPECT_EQ(jfif.bHasExifInfo, 0);
    EXPECT_EQ(jfif.bHasJfifInfo, 1);
}

}  // namespace
