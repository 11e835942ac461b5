// The TIFF result: type through the image library, header and first IFD
// read by the object on every request, over ImageMagick's files and over
// directories built here in either byte order, with cut and damaged copies.
#include <gtest/gtest.h>

#include "media/image/img_test_util.h"
#include "media/image/pcx_obj.h"
#include "media/image/tiff_obj.h"

using namespace mediatest;
using imgtest::ResultFile;

namespace {

struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;  // a SHORT value sits in the first two bytes
};

// A TIFF file: header, then the IFD at `ifdOffset` (8 by default), then any
// extra bytes (BitsPerSample arrays) at the offsets the entries name.
class TiffBuilder {
public:
    explicit TiffBuilder(bool big) : big_(big) {}

    Bytes Build(const std::vector<Entry>& entries, const Bytes& extra = {},
                std::uint32_t ifdOffset = 8) const {
        Bytes b;
        b.push_back(big_ ? 'M' : 'I');
        b.push_back(big_ ? 'M' : 'I');
        Put16(b, 42);
        Put32(b, ifdOffset);
        b.resize(ifdOffset, 0);
        Put16(b, static_cast<std::uint16_t>(entries.size()));
        for (const Entry& e : entries) {
            Put16(b, e.tag);
            Put16(b, e.type);
            Put32(b, e.count);
            if (e.type == 3 && e.count <= 2) {
                Put16(b, static_cast<std::uint16_t>(e.value));
                Put16(b, static_cast<std::uint16_t>(e.value >> 16));
            } else {
                Put32(b, e.value);
            }
        }
        Put32(b, 0);
        b.insert(b.end(), extra.begin(), extra.end());
        return b;
    }
    // Offset where the extra bytes begin for an IFD of n entries at 8.
    static std::uint32_t ExtraOffset(std::size_t n) { return static_cast<std::uint32_t>(8 + 2 + 12 * n + 4); }
    Bytes Shorts(std::initializer_list<std::uint16_t> values) const {
        Bytes b;
        for (std::uint16_t v : values) Put16(b, v);
        return b;
    }

private:
    void Put16(Bytes& b, std::uint16_t v) const {
        if (big_) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        } else {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    void Put32(Bytes& b, std::uint32_t v) const {
        if (big_) {
            Put16(b, static_cast<std::uint16_t>(v >> 16));
            Put16(b, static_cast<std::uint16_t>(v));
        } else {
            Put16(b, static_cast<std::uint16_t>(v));
            Put16(b, static_cast<std::uint16_t>(v >> 16));
        }
    }
    bool big_;
};

// The five-entry RGB directory of the edge cases: 640 (SHORT) x 480 (LONG),
// BitsPerSample 8, 8, 8 at an offset, RGB, 3 samples.
Bytes Rgb640(bool big) {
    TiffBuilder t(big);
    const std::uint32_t at = TiffBuilder::ExtraOffset(5);
    return t.Build({{256, 3, 1, 640}, {257, 4, 1, 480}, {258, 3, 3, at}, {262, 3, 1, 2}, {277, 3, 1, 3}},
                   t.Shorts({8, 8, 8}));
}

EngRef<IEngMediaObj> TiffObject(const std::filesystem::path& path) {
    EngRef<IEngMediaObj> obj;
    EXPECT_EQ(CreateEngObject<TIFFileObj>(obj.Put()), S_OK);
    EXPECT_EQ(obj->SetSrcLoc(path.c_str()), S_OK);
    return obj;
}

struct Answer {
    HRESULT type = E_FAIL, info = E_FAIL, tif = E_FAIL;
    VTL_ImgType imgType = VTL_IMG_UNKNOWN;
    ImgInfoRecord size;
    TIFInfoRecord record;
};

Answer Ask(IEngMediaObj* obj) {
    Answer a;
    EngRef<IEngIMG> img = Query<IEngIMG>(obj);
    EngRef<IEngTIF> tif = Query<IEngTIF>(obj);
    if (!img || !tif) {
        ADD_FAILURE() << "no IEngIMG or IEngTIF";
        return a;
    }
    a.type = img->GetImgType(&a.imgType);
    a.info = img->GetImgInfo(&a.size);
    a.tif = tif->GetTIFInfo(&a.record);
    return a;
}

}  // namespace

TEST(TiffResult, ImageMagickFilesInBothByteOrders) {
    const struct {
        const char* file;
        DWORD bits, samples;
    } cases[] = {{"tiff-le.tif", 24, 3}, {"tiff-be.tif", 24, 3}, {"tiff-be-grey.tif", 8, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result = Read(ResultFile(c.file));
        ASSERT_TRUE(result);
        EXPECT_EQ(AnsweredIds(result.Get()),
                  (std::vector<std::string>{"IEngMediaObj", "IEngFileObj", "IEngIMG", "IEngTIF"}));
        const Answer a = Ask(result.Get());
        EXPECT_EQ(a.type, S_OK);
        EXPECT_EQ(a.imgType, VTL_IMG_TIF);
        ASSERT_EQ(a.info, S_OK);
        EXPECT_EQ(a.size.dwWidth, 64u);
        EXPECT_EQ(a.size.dwHeight, 48u);
        EXPECT_EQ(a.size.dwBitCount, c.bits);
        ASSERT_EQ(a.tif, S_OK);
        EXPECT_EQ(a.record.dwWidth, 64u);
        EXPECT_EQ(a.record.ImageWidth, 64u);
        EXPECT_EQ(a.record.dwHeight, 48u);
        EXPECT_EQ(a.record.ImageLength, 48u);
        EXPECT_EQ(a.record.dwBitCount, c.bits);
        EXPECT_EQ(a.record.SamplesPerPixel, c.samples);
        // Fields the getter does not hand out stay as constructed.
        EXPECT_EQ(a.record.ByteOrder, 0);
        EXPECT_EQ(a.record.EntryCount, 0);
        EXPECT_EQ(a.record.PhotometricInterpretation, 0u);
    }
}

TEST(TiffResult, DirectoriesInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TiffBuilder t(big);
        const auto rgb = WriteTemp(Rgb640(big), big ? "rgb-be.tif" : "rgb-le.tif");
        Answer a = Ask(TiffObject(rgb).Get());
        ASSERT_EQ(a.tif, S_OK);
        EXPECT_EQ(a.record.ImageWidth, 640u);
        EXPECT_EQ(a.record.ImageLength, 480u);
        EXPECT_EQ(a.record.dwBitCount, 24u);
        EXPECT_EQ(a.record.SamplesPerPixel, 3u);
        EXPECT_EQ(a.record.BitsPerSampleField, TiffBuilder::ExtraOffset(5));

        // Grey: BitsPerSample 8 as one SHORT; two values in the field add up.
        const auto grey = WriteTemp(t.Build({{256, 3, 1, 10}, {257, 3, 1, 20}, {258, 3, 1, 8}}), "grey.tif");
        a = Ask(TiffObject(grey).Get());
        ASSERT_EQ(a.info, S_OK);
        EXPECT_EQ(a.size.dwBitCount, 8u);
        const auto two =
            WriteTemp(t.Build({{256, 3, 1, 10}, {257, 3, 1, 20}, {258, 3, 2, 8 | 8 << 16}}), "two.tif");
        a = Ask(TiffObject(two).Get());
        ASSERT_EQ(a.info, S_OK);
        EXPECT_EQ(a.size.dwBitCount, 16u);

        // A LONG width beyond 16 bits.
        const auto wide =
            WriteTemp(t.Build({{256, 4, 1, 70000}, {257, 4, 1, 5}, {258, 3, 1, 1}}), "wide.tif");
        a = Ask(TiffObject(wide).Get());
        ASSERT_EQ(a.tif, S_OK);
        EXPECT_EQ(a.record.ImageWidth, 70000u);
        EXPECT_EQ(a.size.dwWidth, 70000u);

        // Ten entries, BitsPerSample third with three values, SamplesPerPixel
        // last: the walk reaches every entry; other tags change nothing.
        const std::uint32_t at = TiffBuilder::ExtraOffset(10);
        const auto ten = WriteTemp(t.Build({{254, 4, 1, 0},
                                            {256, 3, 1, 33},
                                            {258, 3, 3, at},
                                            {257, 3, 1, 44},
                                            {259, 3, 1, 1},
                                            {262, 3, 1, 2},
                                            {273, 4, 1, 999},
                                            {278, 3, 1, 44},
                                            {279, 4, 1, 4356},
                                            {277, 3, 1, 3}},
                                           t.Shorts({10, 11, 12})),
                                   "ten.tif");
        a = Ask(TiffObject(ten).Get());
        ASSERT_EQ(a.tif, S_OK);
        EXPECT_EQ(a.record.ImageWidth, 33u);
        EXPECT_EQ(a.record.ImageLength, 44u);
        EXPECT_EQ(a.record.dwBitCount, 33u);
        EXPECT_EQ(a.record.SamplesPerPixel, 3u);

        // An IFD away from offset 8.
        const auto far =
            WriteTemp(t.Build({{256, 3, 1, 7}, {257, 3, 1, 9}, {258, 3, 1, 8}}, {}, 64), "far.tif");
        a = Ask(TiffObject(far).Get());
        ASSERT_EQ(a.info, S_OK);
        EXPECT_EQ(a.size.dwWidth, 7u);
        EXPECT_EQ(a.size.dwHeight, 9u);
    }
}

TEST(TiffResult, ANewFileIsReadInItsOwnByteOrderAndAnswersOnlyItsOwnTags) {
    const auto le = WriteTemp(Rgb640(false), "first.tif");
    TiffBuilder be(true);
    const auto bare = WriteTemp(be.Build({{256, 3, 1, 12}, {257, 3, 1, 34}}), "second.tif");
    EngRef<IEngMediaObj> obj = TiffObject(le);
    Answer a = Ask(obj.Get());
    ASSERT_EQ(a.tif, S_OK);
    EXPECT_EQ(a.record.SamplesPerPixel, 3u);
    ASSERT_EQ(obj->SetSrcLoc(bare.c_str()), S_OK);
    a = Ask(obj.Get());
    ASSERT_EQ(a.tif, S_OK);
    EXPECT_EQ(a.record.ImageWidth, 12u);
    EXPECT_EQ(a.record.ImageLength, 34u);
    // This file has no BitsPerSample or SamplesPerPixel: 0, not the first
    // file's values.
    EXPECT_EQ(a.record.dwBitCount, 0u);
    EXPECT_EQ(a.record.SamplesPerPixel, 0u);

    // No parse is kept: a file that changes is read again.
    testsupport::WriteFile(bare, be.Build({{256, 3, 1, 56}, {257, 3, 1, 78}}));
    a = Ask(obj.Get());
    EXPECT_EQ(a.record.ImageWidth, 56u);

    EngRef<IEngTIF> tif = Query<IEngTIF>(obj.Get());
    EXPECT_EQ(tif->SetTIFInfo(TIFInfoRecord{}), S_OK);
    EXPECT_EQ(tif->GetTIFInfo(nullptr), E_POINTER);
    EngRef<IEngIMG> img = Query<IEngIMG>(obj.Get());
    EXPECT_EQ(img->GetImgType(nullptr), E_POINTER);
    EXPECT_EQ(img->GetImgInfo(nullptr), E_POINTER);

    // The base's type getter refuses TIFF (a PCX object on the same file).
    EngRef<IEngMediaObj> pcx;
    ASSERT_EQ(CreateEngObject<PCXFileObj>(pcx.Put()), S_OK);
    ASSERT_EQ(pcx->SetSrcLoc(bare.c_str()), S_OK);
    VTL_ImgType type = VTL_IMG_BMP;
    EXPECT_EQ(Query<IEngIMG>(pcx.Get())->GetImgType(&type), E_FAIL);
    EXPECT_EQ(type, VTL_IMG_UNKNOWN);
}

TEST(TiffResult, BadHeadersDirectoriesAndContentFail) {
    TiffBuilder le(false);
    Bytes magic43 = Rgb640(false);
    magic43[2] = 43;
    Bytes jpeg = testsupport::ReadFile(ResultFile("jpeg-plain.jpg"));
    const std::uint32_t at = TiffBuilder::ExtraOffset(3);
    Bytes ifdBeyond = le.Build({{256, 3, 1, 8}});
    ifdBeyond[5] = 0xFF;  // the IFD offset past the end
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"magic43.tif", magic43},
        {"empty-ifd.tif", le.Build({})},
        {"jpeg.tif", jpeg},
        // BitsPerSample values beyond the end of the file, or far too many.
        {"bps-beyond.tif", le.Build({{256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 3, 0x100000}})},
        {"bps-many.tif", le.Build({{256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 0x7FFFFFFF, at}}, Bytes(64, 8))},
        {"ifd-beyond.tif", ifdBeyond},
        {"missing.tif", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = std::string(c.name) == "missing.tif" ? testsupport::TempDir() / c.name
                                                               : WriteTemp(c.bytes, c.name);
        EngRef<IEngMediaObj> obj = TiffObject(path);
        const Answer a = Ask(obj.Get());
        EXPECT_EQ(a.info, E_FAIL);
        EXPECT_EQ(a.tif, E_FAIL);
        // Through the engine no result stands for such a file, but for the
        // JPEG named .tif, which its content makes a JPEG result.
        EngRef<IEngMediaObj> result;
        const HRESULT hr = ReadThroughEngine(path.string(), &result);
        if (std::string(c.name) == "jpeg.tif") {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(Query<IEngJPEG>(result.Get()));
        } else {
            EXPECT_EQ(hr, E_FAIL);
        }
    }
}

TEST(TiffResult, CutCopiesFailCleanly) {
    // Every cut of a directory-bearing file: the header, the count, the
    // entries and the BitsPerSample values may each come up short.
    const Bytes whole = Rgb640(true);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        const auto path =
            WriteTemp(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), "cut.tif");
        const Answer a = Ask(TiffObject(path).Get());
        EXPECT_EQ(a.tif, E_FAIL);
        EXPECT_EQ(a.info, E_FAIL);
    }
}
