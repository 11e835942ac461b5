// The image results' type, size and format records over the committed
// pictures (tests/data/image/results/make.sh), read through the engine's
// request road, and the load rules of the classes.
#include <gtest/gtest.h>

#include <cmath>

#include "media/image/bmp_obj.h"
#include "media/image/gif_obj.h"
#include "media/image/img_test_util.h"
#include "media/image/jpeg_obj.h"
#include "media/image/pcx_obj.h"
#include "media/image/png_obj.h"
#include "media/image/tga_obj.h"

using namespace mediatest;
using imgtest::ResultFile;

namespace {

// Expected answers for one fixture. The type and sizes are compared with what GetImgType and
// GetImgInfo return, and wrapper is compared as text with the names from AnsweredIds, so it must
// be spelled exactly like the interface name.
struct SizeCase {
    const char* file;
    VTL_ImgType type;
    DWORD width, height, bitCount;
    const char* wrapper;  // the format interface the result answers
};

// Bit counts follow each format's header: PNG counts grey and palette files
// at their depth and anything above 8 bits per sample as 8; a 24-bit PCX
// reports planes x bits per pixel; a GIF its colour resolution plus one.
const SizeCase kSizes[] = {
    {"jpeg-exif.jpg", VTL_IMG_JPG, 64, 48, 24, "IEngJPEG"},
    {"jpeg-plain.jpg", VTL_IMG_JPG, 64, 48, 24, "IEngJPEG"},
    {"jpeg-big.jpg", VTL_IMG_JPG, 320, 240, 24, "IEngJPEG"},
    {"png-grey2.png", VTL_IMG_PNG, 64, 48, 2, "IEngPNG"},
    {"png-grey4.png", VTL_IMG_PNG, 64, 48, 4, "IEngPNG"},
    {"png-grey8.png", VTL_IMG_PNG, 64, 48, 8, "IEngPNG"},
    {"png-grey16.png", VTL_IMG_PNG, 64, 48, 8, "IEngPNG"},
    {"png-rgb8.png", VTL_IMG_PNG, 64, 48, 24, "IEngPNG"},
    {"png-rgb16.png", VTL_IMG_PNG, 64, 48, 24, "IEngPNG"},
    {"png-pal2.png", VTL_IMG_PNG, 64, 48, 2, "IEngPNG"},
    {"png-pal4.png", VTL_IMG_PNG, 64, 48, 4, "IEngPNG"},
    {"png-pal8.png", VTL_IMG_PNG, 64, 48, 8, "IEngPNG"},
    {"png-greya8.png", VTL_IMG_PNG, 64, 48, 32, "IEngPNG"},
    {"png-greya16.png", VTL_IMG_PNG, 64, 48, 32, "IEngPNG"},
    {"png-rgba8.png", VTL_IMG_PNG, 64, 48, 32, "IEngPNG"},
    {"png-rgba16.png", VTL_IMG_PNG, 64, 48, 32, "IEngPNG"},
    {"png-rgb8-adam7.png", VTL_IMG_PNG, 64, 48, 24, "IEngPNG"},
    {"png-pal4-adam7.png", VTL_IMG_PNG, 64, 48, 4, "IEngPNG"},
    {"bmp-24.bmp", VTL_IMG_BMP, 64, 48, 24, "IEngBMP"},
    {"bmp-8.bmp", VTL_IMG_BMP, 64, 48, 8, "IEngBMP"},
    // ImageMagick writes a colour resolution field of 7 whatever the table.
    {"gif87a.gif", VTL_IMG_GIF, 64, 48, 8, "IEngGIF"},
    {"gif89a-interlaced.gif", VTL_IMG_GIF, 64, 48, 8, "IEngGIF"},
    {"gif89a-animated.gif", VTL_IMG_GIF, 64, 48, 8, "IEngGIF"},
    {"tga-type1.tga", VTL_IMG_TGA, 64, 48, 8, "IEngTGA"},
    {"tga-type2.tga", VTL_IMG_TGA, 64, 48, 24, "IEngTGA"},
    {"tga-type3.tga", VTL_IMG_TGA, 64, 48, 8, "IEngTGA"},
    {"tga-type9.tga", VTL_IMG_TGA, 64, 48, 8, "IEngTGA"},
    {"tga-type10.tga", VTL_IMG_TGA, 64, 48, 24, "IEngTGA"},
    {"tga-type11.tga", VTL_IMG_TGA, 64, 48, 8, "IEngTGA"},
    {"pcx-8bit.pcx", VTL_IMG_PCX, 64, 48, 8, "IEngPCX"},
    {"pcx-24bit.pcx", VTL_IMG_PCX, 64, 48, 24, "IEngPCX"},
};

// Reads a committed fixture by its bare file name. Callers assert the returned reference before
// they query it.
EngRef<IEngMediaObj> ReadImage(const std::string& name) { return Read(ResultFile(name)); }

// Both template arguments are deduced from the getter: &IEngJPEG::GetJPEGInfo makes I IEngJPEG and
// R JPEGInfoRecord. The record's type must match the getter's parameter, or the call does not
// compile.
template <class I, class R>
HRESULT FormatRecord(IEngMediaObj* result, R* record, HRESULT (I::*get)(R*)) {
    EngRef<I> itf = Query<I>(result);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns an HRESULT. The test runs on after a failure here, so the return below
    // needs its own null check.
    EXPECT_TRUE(itf);
    return itf ? (itf.Get()->*get)(record) : E_NOINTERFACE;
}

// A copy of a fixture under another name.
std::filesystem::path CopyAs(const std::string& fixture, const std::string& name) {
    // The copy leaves the committed fixture alone, so a test may rename or delete what it gets
    // back.
    return WriteTemp(testsupport::ReadFile(ResultFile(fixture)), name);
}

}  // namespace

// Runs each row of kSizes through the engine and checks type, size, interfaces and file kind. An
// ASSERT that fails inside the loop ends the whole test, so the rows after it are not checked in
// that run.
TEST(ImageRecords, EveryFixtureAnswersItsTypeSizeAndInterfaces) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result = ReadImage(c.file);
        ASSERT_TRUE(result);
        EngRef<IEngIMG> img = Query<IEngIMG>(result.Get());
        ASSERT_TRUE(img);
        // Starts as a value that no row of kSizes expects, so a getter that returns S_OK without
        // writing still fails the comparison.
        VTL_ImgType type = VTL_IMG_UNKNOWN;
        EXPECT_EQ(img->GetImgType(&type), S_OK);
        EXPECT_EQ(type, c.type);
        ImgInfoRecord info;
        ASSERT_EQ(img->GetImgInfo(&info), S_OK);
        EXPECT_EQ(info.dwWidth, c.width);
        EXPECT_EQ(info.dwHeight, c.height);
        EXPECT_EQ(info.dwBitCount, c.bitCount);

        const std::vector<std::string> ids = AnsweredIds(result.Get());
        // Five distinct names. Equal sizes together with each name being found mean that the
        // result answers exactly these interfaces, in whatever order, and nothing beyond them. A
        // class that gains an interface has to be listed here too.
        const std::vector<std::string> want = {"IEngMediaObj", "IEngFileObj", "IEngIMG", c.wrapper,
                                               "IEngMediaSeg"};
        EXPECT_EQ(ids.size(), want.size());
        for (const std::string& id : want) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;

        EngRef<IEngFileObj> file = Query<IEngFileObj>(result.Get());
        ASSERT_TRUE(file);
        VTL_FileType kind = VTL_FILE_UNKNOWN;
        EXPECT_EQ(file->GetFileType(&kind), S_OK);
        EXPECT_EQ(kind, VTL_IMG_FILE);
    }
}

// Checks the outer JPEG record first, then the EXIF values one by one. The sampling is expected
// twice, as ChromaSampling in the outer record and as YCbCrSubSampling in the EXIF part.
TEST(ImageRecords, JpegWithExifAnswersWhatExiftoolWrote) {
    EngRef<IEngMediaObj> result = ReadImage("jpeg-exif.jpg");
    ASSERT_TRUE(result);
    JPEGInfoRecord r;
    ASSERT_EQ(FormatRecord(result.Get(), &r, &IEngJPEG::GetJPEGInfo), S_OK);
    EXPECT_EQ(r.dwWidth, 64u);
    EXPECT_EQ(r.dwHeight, 48u);
    EXPECT_EQ(r.dwBitCount, 24u);
    EXPECT_EQ(r.Huffmantable, VTL_HuffTableType_UNKNOWN);  // optimised tables
    EXPECT_EQ(r.ChromaSampling, VTL_YCbCr_4_2_0);
    EXPECT_EQ(r.bProgressive, 0);
    // With an EXIF block the JFIF half stays as constructed.
    EXPECT_EQ(r.bHasJfifInfo, 0);
    // Asserted, since the checks below mean nothing without an EXIF block.
    ASSERT_EQ(r.bHasExifInfo, 1);
    // A reference into r, not a copy, so r has to outlive it.
    const EXIFInfoRecord& e = r.exifInfo;
    EXPECT_EQ(e.sCameraMODEL.str(), "Vantar K7");  // the model starts with the make
    EXPECT_EQ(e.nISOSpeedRatings, 200);
    // The two resolutions differ on purpose of the check: a swap of x and y would show. 300 by 100
    // reduces to the 3 to 1 pixel aspect ratio below, and nImageResolution equals the vertical
    // value, 100.
    EXPECT_EQ(e.nxResolution, 300);
    EXPECT_EQ(e.nyResolution, 100);
    EXPECT_EQ(e.nImageResolution, 100);
    EXPECT_EQ(e.nPixelAspectRatio_Xdensity, 3);
    EXPECT_EQ(e.nPixelAspectRatio_Ydensity, 1);
    EXPECT_EQ(e.ColorSpace, VTL_sRGB);
    EXPECT_EQ(e.YCbCrPositioning, VTL_YCbCr_POS_cosited);
    EXPECT_EQ(e.YCbCrSubSampling, VTL_YCbCr_4_2_0);
    // The tolerance only absorbs float rounding. An unrounded 2.21 would be off by 0.01 and fail.
    EXPECT_NEAR(e.fExifVersion, 2.2f, 1e-6);  // "0221" printed with one decimal
    EXPECT_EQ(e.nImageWidth, 64);
    EXPECT_EQ(e.nImageLength, 48);
    EXPECT_EQ(e.bHasThumbnail, 1);
    // The thumbnail is larger than the 64 x 48 picture, so its size cannot be mistaken for the
    // picture's own.
    EXPECT_EQ(e.nThumbnailWidth, 80);
    EXPECT_EQ(e.nThumbnailHeight, 60);
    EXPECT_EQ(e.sDateTimeOriginal.str(), "2023:04:05 06:07:08");
    EXPECT_EQ(e.bHasAudioData, 0);
}

// The counterpart of the EXIF test: the JFIF half is filled, and the EXIF half must hold its empty
// and unknown values.
TEST(ImageRecords, JpegWithoutExifAnswersJfifAndTheCatchAllCodes) {
    EngRef<IEngMediaObj> result = ReadImage("jpeg-plain.jpg");
    ASSERT_TRUE(result);
    JPEGInfoRecord r;
    ASSERT_EQ(FormatRecord(result.Get(), &r, &IEngJPEG::GetJPEGInfo), S_OK);
    EXPECT_EQ(r.Huffmantable, VTL_HuffTableType_Typical);
    EXPECT_EQ(r.ChromaSampling, VTL_YCbCr_4_2_2);
    EXPECT_EQ(r.bHasJfifInfo, 1);
    EXPECT_EQ(r.jfifInfo.nPixelAspectRatio_Xdensity, 1);
    EXPECT_EQ(r.jfifInfo.nPixelAspectRatio_Ydensity, 1);
    EXPECT_EQ(r.jfifInfo.bHasThumbnail, 0);
    EXPECT_EQ(r.bHasExifInfo, 0);
    EXPECT_TRUE(r.exifInfo.sCameraMODEL.IsEmpty());
    // Stays unknown although the outer record reports 4:2:2 for the same file: the sampling found
    // in the JPEG data is not copied into the EXIF part.
    EXPECT_EQ(r.exifInfo.YCbCrSubSampling, VTL_YCbCr_UNKNOWN);
    EXPECT_EQ(r.exifInfo.YCbCrPositioning, VTL_YCbCr_POS_UNKNOWN);
    EXPECT_EQ(r.exifInfo.ColorSpace, VTL_ColorSpace_UNKNOWN);
}

// The colour type is independent of the sample depth: 8-bit and 16-bit files of one kind expect
// the same value, and so do palette files of 2, 4 and 8 bits, the last row's interlaced one
// included.
TEST(ImageRecords, PngAnswersItsColourType) {
    const struct {
        const char* file;
        LONG colourType;
    } cases[] = {
        {"png-grey8.png", VTL_GreyScale},
        {"png-grey16.png", VTL_GreyScale},
        {"png-rgb8.png", VTL_TrueColor},
        {"png-rgb16.png", VTL_TrueColor},
        {"png-pal2.png", VTL_IndexedColor},
        {"png-pal8.png", VTL_IndexedColor},
        {"png-greya8.png", VTL_GreyScaleWithAlpha},
        {"png-greya16.png", VTL_GreyScaleWithAlpha},
        {"png-rgba8.png", VTL_TrueColorWithAlpha},
        {"png-rgba16.png", VTL_TrueColorWithAlpha},
        {"png-pal4-adam7.png", VTL_IndexedColor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result = ReadImage(c.file);
        ASSERT_TRUE(result);
        PNGInfoRecord r;
        ASSERT_EQ(FormatRecord(result.Get(), &r, &IEngPNG::GetPNGInfo), S_OK);
        EXPECT_EQ(r.ColorType, c.colourType);
        // The size comes back in the format record as well, so a caller of GetPNGInfo has no need
        // to call GetImgInfo for it.
        EXPECT_EQ(r.dwWidth, 64u);
    }
}

TEST(ImageRecords, BmpTgaPcxAndGifHandTheirHeaders) {
    {
        EngRef<IEngMediaObj> result = ReadImage("bmp-8.bmp");
        ASSERT_TRUE(result);
        BMPInfoRecord r;
        ASSERT_EQ(FormatRecord(result.Get(), &r, &IEngBMP::GetBMPInfo), S_OK);
        const Bytes file = testsupport::ReadFile(ResultFile("bmp-8.bmp"));
        // The letters B (0x42) and M (0x4D) read as one little-endian 16-bit number.
        EXPECT_EQ(r.FileHeader.bfType, 0x4D42);
        // Compared with the real length of the file, so the field is checked against something
        // other than the header it came from.
        EXPECT_EQ(r.FileHeader.bfSize, file.size());
        EXPECT_EQ(r.InfoHeader.biWidth, 64);
        EXPECT_EQ(r.InfoHeader.biHeight, 48);
        EXPECT_EQ(r.InfoHeader.biBitCount, 8);
    }
    for (const char* name : {"tga-type1.tga", "tga-type10.tga", "tga-type11.tga"}) {
        SCOPED_TRACE(name);
        EngRef<IEngMediaObj> result = ReadImage(name);
        ASSERT_TRUE(result);
        TGAInfoRecord r;
        ASSERT_EQ(FormatRecord(result.Get(), &r, &IEngTGA::GetTGAInfo), S_OK);
        // The 18 header bytes as the file stores them.
        const Bytes file = testsupport::ReadFile(ResultFile(name));
        // The raw bytes are compared, which also covers header fields the record does not split
        // out. The file must hold at least 18 bytes for this range to be valid.
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + 18, r.FileHeader));
        // The OR is zero only if both bytes are zero.
        EXPECT_EQ(r.Extra[0] | r.Extra[1], 0);
    }
    for (const char* name : {"pcx-8bit.pcx", "pcx-24bit.pcx"}) {
        SCOPED_TRACE(name);
        EngRef<IEngMediaObj> result = ReadImage(name);
        ASSERT_TRUE(result);
        PCXInfoRecord r;
        ASSERT_EQ(FormatRecord(result.Get(), &r, &IEngPCX::GetPCXInfo), S_OK);
        const Bytes file = testsupport::ReadFile(ResultFile(name));
        // As with TGA, the header is handed over unparsed, here as a block of 128 bytes.
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + 128, r.FileHeader));
        EXPECT_EQ(r.dwWidth, 64u);
    }
}

TEST(ImageRecords, GifAnswersSignatureScreenTableAndBlockCount) {
    const struct {
        const char* file;
        const char* signature;
        DWORD tableEntries;
        DWORD minBlocks;  // image descriptors and extension blocks listed
    } cases[] = {
        {"gif87a.gif", "GIF87a", 64, 1},
        {"gif89a-interlaced.gif", "GIF89a", 32, 1},
        // Three frames, each with a graphic control extension, and the
        // looping extension.
        {"gif89a-animated.gif", "GIF89a", 16, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result = ReadImage(c.file);
        ASSERT_TRUE(result);
        GIFInfoRecord r;
        ASSERT_EQ(FormatRecord(result.Get(), &r, &IEngGIF::GetGIFInfo), S_OK);
        const Bytes file = testsupport::ReadFile(ResultFile(c.file));
        // The length is given explicitly because the signature fills its 6 bytes without a
        // terminator of its own. The two bytes after it are checked to be zero separately.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Header), 6), c.signature);
        EXPECT_EQ(r.Header[6] | r.Header[7], 0);
        // Screen is a pointer and is dereferenced from here on, so a null one must end the test.
        ASSERT_TRUE(r.Screen);
        EXPECT_EQ(r.Screen->Width, 64u);
        EXPECT_EQ(r.Screen->Height, 48u);
        EXPECT_EQ(r.Screen->GlobalColorTableFlag, 1u);
        // Byte 10 follows the 6-byte signature and two 16-bit sizes. Bits 4 to 6 hold the
        // resolution less one: a stored 7 gives 8, which is also the bit count kSizes expects for
        // the GIF files.
        EXPECT_EQ(r.Screen->ColorResolution, ((file[10] >> 4) & 7) + 1u);
        // The record spends four bytes on an entry where the file spends three: 64 entries take
        // 256 bytes here and 192 in the file.
        EXPECT_EQ(r.Screen->ColorTable.size(), c.tableEntries * 4);
        // The record holds the plain exponent, 6 for 64 entries. The GIF header itself stores one
        // less, 5 in that case, so the two numbers must not be exchanged.
        EXPECT_EQ(1u << r.Screen->GlobalColorTableSize, c.tableEntries);
        // A lower bound, so further extension blocks in a file do not break the check. For the
        // animated file it is 3 descriptors + 3 control extensions + 1 looping extension = 7.
        EXPECT_GE(r.FrameCount, c.minBlocks);
        // FrameCount is above zero while Frames is empty, so FrameCount must not be used as a
        // bound for indexing Frames.
        EXPECT_TRUE(r.Frames.empty());
        // The global table holds the file's bytes (red, green, blue, 0).
        for (DWORD i = 0; i < c.tableEntries; ++i) {
            // The table starts at byte 13, after the 6-byte signature and the 7-byte screen
            // descriptor. Entry 2, for example, is read from file[19] and expected at
            // ColorTable[8]. Checking red here and blue on the next line would reveal a swapped
            // channel order.
            EXPECT_EQ(r.Screen->ColorTable[i * 4], file[13 + i * 3]);
            EXPECT_EQ(r.Screen->ColorTable[i * 4 + 2], file[13 + i * 3 + 2]);
        }
    }
}

TEST(ImageRecords, ContentDecidesTheClassAndAWrongClassRefuses) {
    // A PNG named .jpg is a PNG result.
    const auto renamed = CopyAs("png-rgb8.png", "picture.jpg");
    // Read goes through the engine, which chooses the class. The objects created further down fix
    // their class themselves and so bypass that choice.
    EngRef<IEngMediaObj> result = Read(renamed);
    ASSERT_TRUE(result);
    EXPECT_TRUE(Query<IEngPNG>(result.Get()));
    EXPECT_FALSE(Query<IEngJPEG>(result.Get()));

    // A JPEG object given a PNG: its type and format loads fail, and keep
    // failing without reading again.
    EngRef<IEngMediaObj> jpeg;
    ASSERT_EQ(CreateEngObject<JPEGFileObj>(jpeg.Put()), S_OK);
    // Setting the path succeeds even though the content does not suit the class. The mismatch only
    // appears when a getter needs the file.
    ASSERT_EQ(jpeg->SetSrcLoc(renamed.c_str()), S_OK);
    EngRef<IEngIMG> img = Query<IEngIMG>(jpeg.Get());
    // A marker value: a getter that fails must leave the caller's variable as it was, and the 99
    // shows whether it did.
    VTL_ImgType type = static_cast<VTL_ImgType>(99);
    EXPECT_EQ(img->GetImgType(&type), E_FAIL);
    EXPECT_EQ(type, 99);
    JPEGInfoRecord r;
    EXPECT_EQ(FormatRecord(jpeg.Get(), &r, &IEngJPEG::GetJPEGInfo), E_FAIL);
    ImgInfoRecord info;
    EXPECT_EQ(img->GetImgInfo(&info), E_FAIL);

    // The PCX class's record refuses a PNG, while its base type getter
    // takes any type from BMP to TGA.
    EngRef<IEngMediaObj> pcx;
    ASSERT_EQ(CreateEngObject<PCXFileObj>(pcx.Put()), S_OK);
    ASSERT_EQ(pcx->SetSrcLoc(renamed.c_str()), S_OK);
    PCXInfoRecord pr;
    EXPECT_EQ(FormatRecord(pcx.Get(), &pr, &IEngPCX::GetPCXInfo), E_FAIL);
    EngRef<IEngIMG> pimg = Query<IEngIMG>(pcx.Get());
    // The variable still holds 99 from the JPEG part, so the PNG value below must have been
    // written by this call. It also shows that the failed record load just before does not make
    // the type getter fail.
    EXPECT_EQ(pimg->GetImgType(&type), S_OK);
    EXPECT_EQ(type, VTL_IMG_PNG);
}

TEST(ImageRecords, LoadsRunOncePerPathAndANewPathStartsAfresh) {
    const auto path = CopyAs("jpeg-exif.jpg", "a.jpg");
    EngRef<IEngMediaObj> obj;
    ASSERT_EQ(CreateEngObject<JPEGFileObj>(obj.Put()), S_OK);
    ASSERT_EQ(obj->SetSrcLoc(path.c_str()), S_OK);
    EngRef<IEngIMG> img = Query<IEngIMG>(obj.Get());
    ImgInfoRecord info;
    // This first getter triggers the load, so it has to come before the file is removed.
    ASSERT_EQ(img->GetImgInfo(&info), S_OK);
    // The file goes: the kept outcome answers, for the image information
    // and the format alike (one load serves both).
    std::filesystem::remove(path);
    JPEGInfoRecord r;
    EXPECT_EQ(FormatRecord(obj.Get(), &r, &IEngJPEG::GetJPEGInfo), S_OK);
    EXPECT_EQ(r.exifInfo.nISOSpeedRatings, 200);
    // The same path byte for byte keeps everything.
    ASSERT_EQ(obj->SetSrcLoc(path.c_str()), S_OK);
    // The file no longer exists, so S_OK is only possible if setting the same path kept the loaded
    // data.
    EXPECT_EQ(img->GetImgInfo(&info), S_OK);
    // Another path (the same file name in other letters here) reloads, and
    // the EXIF values of the last file do not linger.
    const auto plain = CopyAs("jpeg-plain.jpg", "A.jpg");
    // The names a.jpg and A.jpg differ only in case, so a comparison of paths that ignored case
    // would wrongly keep the old data.
    ASSERT_EQ(obj->SetSrcLoc(plain.c_str()), S_OK);
    // A fresh record, so that an EXIF value found in it would have to come from the object and not
    // from the earlier call.
    JPEGInfoRecord p;
    ASSERT_EQ(FormatRecord(obj.Get(), &p, &IEngJPEG::GetJPEGInfo), S_OK);
    EXPECT_EQ(p.bHasExifInfo, 0);
    EXPECT_EQ(p.exifInfo.nISOSpeedRatings, 0);
    EXPECT_TRUE(p.exifInfo.sDateTimeOriginal.IsEmpty());
    EXPECT_EQ(p.bHasJfifInfo, 1);
}

TEST(ImageRecords, SettersRefuseAndChangeNothing) {
    EngRef<IEngMediaObj> result = ReadImage("gif89a-animated.gif");
    ASSERT_TRUE(result);
    EngRef<IEngGIF> gif = Query<IEngGIF>(result.Get());
    GIFInfoRecord given;
    // Screen and Frames are filled so that the setter is offered a record owning other objects,
    // not just an empty one. The record is moved into the call and is not used again.
    given.Screen = std::make_unique<GIFScreenRecord>();
    given.Frames.push_back(std::make_unique<GIFFrameRecord>());
    EXPECT_EQ(gif->SetGIFInfo(std::move(given)), E_NOTIMPL);
    EngRef<IEngIMG> img = Query<IEngIMG>(result.Get());
    EXPECT_EQ(img->SetImgType(VTL_IMG_BMP), E_NOTIMPL);
    EXPECT_EQ(img->SetImgInfo(ImgInfoRecord{}), E_NOTIMPL);
    GIFInfoRecord r;
    // Read after the refused setters, to show that the result still answers with the file's own
    // values.
    ASSERT_EQ(gif->GetGIFInfo(&r), S_OK);
    EXPECT_EQ(r.dwWidth, 64u);

    for (const char* name :
         {"jpeg-plain.jpg", "png-rgb8.png", "bmp-24.bmp", "tga-type2.tga", "pcx-8bit.pcx"}) {
        SCOPED_TRACE(name);
        EngRef<IEngMediaObj> other = ReadImage(name);
        ASSERT_TRUE(other);
        // Each of these results answers one format interface, as the first test establishes, so
        // just one of the five branches runs for a file.
        if (auto j = Query<IEngJPEG>(other.Get())) {
            EXPECT_EQ(j->SetJPEGInfo(JPEGInfoRecord{}), E_NOTIMPL);
        }
        if (auto p = Query<IEngPNG>(other.Get())) {
            EXPECT_EQ(p->SetPNGInfo(PNGInfoRecord{}), E_NOTIMPL);
        }
        if (auto b = Query<IEngBMP>(other.Get())) {
            EXPECT_EQ(b->SetBMPInfo(BMPInfoRecord{}), E_NOTIMPL);
        }
        if (auto t = Query<IEngTGA>(other.Get())) {
            EXPECT_EQ(t->SetTGAInfo(TGAInfoRecord{}), E_NOTIMPL);
        }
        if (auto x = Query<IEngPCX>(other.Get())) {
            EXPECT_EQ(x->SetPCXInfo(PCXInfoRecord{}), E_NOTIMPL);
        }
        EngRef<IEngIMG> oimg = Query<IEngIMG>(other.Get());
        ImgInfoRecord info;
        EXPECT_EQ(oimg->GetImgInfo(&info), S_OK);
        EXPECT_EQ(info.dwWidth, 64u);
    }
}

TEST(ImageRecords, NullOutputsAreRefused) {
    EngRef<IEngMediaObj> result = ReadImage("png-rgb8.png");
    ASSERT_TRUE(result);
    EngRef<IEngIMG> img = Query<IEngIMG>(result.Get());
    EXPECT_EQ(img->GetImgType(nullptr), E_POINTER);
    EXPECT_EQ(img->GetImgInfo(nullptr), E_POINTER);
    // The temporary reference returned by Query lives until the end of the full expression, so the
    // interface stays held during the call.
    EXPECT_EQ(Query<IEngPNG>(result.Get())->GetPNGInfo(nullptr), E_POINTER);
    EngRef<IEngMediaObj> gif = ReadImage("gif87a.gif");
    EXPECT_EQ(Query<IEngGIF>(gif.Get())->GetGIFInfo(nullptr), E_POINTER);
    EXPECT_EQ(Query<IEngIMG>(gif.Get())->LoadImgInfo(nullptr), E_POINTER);
}

TEST(ImageRecords, ARecordWithoutAPictureSizeIsAFailure) {
    // The GIF library answers a zero logical screen with a record; no
    // result stands for it rather than one of size 0.
    Bytes gif = testsupport::ReadFile(ResultFile("gif87a.gif"));
    // These two bytes are the little-endian screen width. The height keeps its 48, so one zero
    // dimension is enough for the failure.
    gif[6] = gif[7] = 0;
    const auto path = WriteTemp(gif, "zero.gif");
    EngRef<IEngMediaObj> result;
    EXPECT_EQ(ReadThroughEngine(path.string(), &result), E_FAIL);
    EngRef<IEngMediaObj> obj;
    // The same file is given to the GIF class directly, to show that the refusal comes from the
    // class and does not depend on the engine's choice.
    ASSERT_EQ(CreateEngObject<GIFFileObj>(obj.Put()), S_OK);
    ASSERT_EQ(obj->SetSrcLoc(path.c_str()), S_OK);
    GIFInfoRecord r;
    // E_FAIL, not the E_NOINTERFACE that FormatRecord gives for a missing interface: the object
    // does answer IEngGIF, and it is the load that fails.
    EXPECT_EQ(FormatRecord(obj.Get(), &r, &IEngGIF::GetGIFInfo), E_FAIL);
}
