// The picture output of the image results: decodes at their own size
// against ImageMagick's decode of the same file, thumbnails against the
// scaler's sampling rule applied to that decode (and, as a sanity check,
// within 25 dB of ImageMagick's -resize), frames with fill values and
// background pictures, and the segment's refusals.
#include <gtest/gtest.h>

#include "media/image/img_file_obj.h"
#include "media/image/img_test_util.h"
#include "media/image/jpeg_obj.h"

using namespace mediatest;
using namespace imgtest;

namespace {

struct Fixture {
    const char* file;
    int width, height;
    // Largest difference per channel from ImageMagick's decode, and why.
    int tolerance;
};

// JPEG: the reference is djpeg's decode with the fast integer DCT, which the
// image library asks for; its colour kernels (chosen by CPU level) stay
// within one of libjpeg's own. 16-bit PNG: the codec strips the low byte
// where ImageMagick rounds to 8 bits.
const Fixture kFixtures[] = {
    {"jpeg-exif.jpg", 64, 48, 1},
    {"jpeg-plain.jpg", 64, 48, 1},
    {"jpeg-big.jpg", 320, 240, 1},
    {"png-grey2.png", 64, 48, 0},
    {"png-grey4.png", 64, 48, 0},
    {"png-grey8.png", 64, 48, 0},
    {"png-grey16.png", 64, 48, 1},
    {"png-rgb8.png", 64, 48, 0},
    {"png-rgb16.png", 64, 48, 1},
    {"png-pal2.png", 64, 48, 0},
    {"png-pal4.png", 64, 48, 0},
    {"png-pal8.png", 64, 48, 0},
    {"png-greya8.png", 64, 48, 0},
    {"png-greya16.png", 64, 48, 1},
    {"png-rgba8.png", 64, 48, 0},
    {"png-rgba16.png", 64, 48, 1},
    {"png-rgb8-adam7.png", 64, 48, 0},
    {"png-pal4-adam7.png", 64, 48, 0},
    {"background.png", 48, 16, 0},
    {"bmp-24.bmp", 64, 48, 0},
    {"bmp-8.bmp", 64, 48, 0},
    {"gif87a.gif", 64, 48, 0},
    {"gif89a-interlaced.gif", 64, 48, 0},
    {"gif89a-animated.gif", 64, 48, 0},
    {"tga-type1.tga", 64, 48, 0},
    {"tga-type2.tga", 64, 48, 0},
    {"tga-type3.tga", 64, 48, 0},
    {"tga-type9.tga", 64, 48, 0},
    {"tga-type10.tga", 64, 48, 0},
    {"tga-type11.tga", 64, 48, 0},
    {"pcx-8bit.pcx", 64, 48, 0},
    {"pcx-24bit.pcx", 64, 48, 0},
};

std::string Stem(const char* file) {
    const std::string f(file);
    return f.substr(0, f.rfind('.'));
}

EngRef<IEngMediaObj> ReadImage(const std::string& name) { return Read(ResultFile(name)); }

// The expected frame: the reference sampled into w x h, placed at the
// centre of a dw x dh frame of fill pixels. The picture is flipped before
// it is placed, so in a bottom-up frame an odd margin falls the other way.
Picture Framed(const Picture& ref, int dw, int dh, int w, int h, std::uint32_t fill, bool bottomUp = false) {
    Picture frame;
    frame.width = dw;
    frame.height = dh;
    frame.pixels.resize(static_cast<std::size_t>(dw) * dh * 4);
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) Put32(frame.pixels.data() + i, fill);
    const Picture pic = Sampled(ref, w, h);
    const int x0 = (dw - w) >> 1;
    const int y0 = bottomUp ? dh - h - ((dh - h) >> 1) : (dh - h) >> 1;
    for (int y = 0; y < h; ++y)
        std::memcpy(frame.pixels.data() + (static_cast<std::size_t>(y0 + y) * dw + x0) * 4, pic.At(0, y),
                    static_cast<std::size_t>(w) * 4);
    return frame;
}

// The background stretched to the whole 160 x 160 frame and the 4:3
// picture on it.
Picture OverBackground(const Picture& bg, const Picture& ref) {
    Picture want = Sampled(bg, 160, 160);
    const Picture pic = Sampled(ref, 160, 120);
    for (int y = 0; y < 120; ++y)
        std::memcpy(want.pixels.data() + static_cast<std::size_t>(20 + y) * 160 * 4, pic.At(0, y), 160 * 4);
    return want;
}

}  // namespace

TEST(ImageOutput, PictureSizeRules) {
    const struct {
        int dw, dh, sw, sh, x, y, w, h;
    } cases[] = {
        {160, 120, 1024, 768, 0, 0, 160, 120},  // equal ratios: the second rule
        {160, 160, 1024, 768, 0, 0, 160, 120},
        {200, 100, 400, 400, 50, 0, 100, 100},
        {200, 100, 100, 400, 0, 50, 12, 50},
        {160, 120, 64, 48, 0, 0, 160, 120},    // a small picture is enlarged
        {100, 100, 10, 1000, 0, 0, 1, 100},    // never narrower than 1
        {50, 40, 100, 100, 300, 300, 50, 40},  // never beyond the frame
        {50, 40, 100, 100, -20, 0, 1, 1},      // a negative share makes no picture
        {40000, 30000, 40000, 30000, 0, 0, 40000, 30000},
    };
    for (const auto& c : cases) {
        std::int32_t w = 0, h = 0;
        FitPictureInFrame(c.dw, c.dh, c.sw, c.sh, c.x, c.y, &w, &h);
        EXPECT_EQ(w, c.w) << c.dw << "x" << c.dh << " " << c.sw << "x" << c.sh;
        EXPECT_EQ(h, c.h) << c.dw << "x" << c.dh << " " << c.sw << "x" << c.sh;
    }
}

TEST(ImageOutput, NativeDecodesEqualImageMagick) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        EngRef<IEngMediaObj> result = ReadImage(f.file);
        ASSERT_TRUE(result);
        Request r;
        r.width = f.width;
        r.height = -f.height;
        HRESULT hr = E_FAIL;
        const Picture got = Deliver(result.Get(), r, &hr);
        ASSERT_EQ(hr, S_OK);
        const Picture ref = Reference(Stem(f.file), f.width, f.height);
        EXPECT_LE(MaxColourDiff(got, ref), f.tolerance);
    }
}

TEST(ImageOutput, ThumbnailsFollowTheSamplingRuleTopDownAndBottomUp) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        if (f.width * 3 != f.height * 4) continue;  // 4:3 pictures fill 160x120
        // Shown at half its size or less, a JPEG decodes through its DCT
        // scaling (BigJpegThumbnailsDecodeAtTheCodecsReducedSize).
        if (std::string(f.file) == "jpeg-big.jpg") continue;
        EngRef<IEngMediaObj> result = ReadImage(f.file);
        ASSERT_TRUE(result);
        const Picture ref = Reference(Stem(f.file), f.width, f.height);
        const Picture want = Sampled(ref, 160, 120);
        const Picture resized = ResizeReference(Stem(f.file));
        for (std::int32_t height : {-120, 120}) {
            SCOPED_TRACE(height);
            Request r;
            r.height = height;
            HRESULT hr = E_FAIL;
            const Picture got = Deliver(result.Get(), r, &hr);
            ASSERT_EQ(hr, S_OK);
            EXPECT_LE(MaxColourDiff(got, want), f.tolerance);
            EXPECT_GE(Psnr(got, resized), 25.0);
        }
    }
}

// A JPEG shown at no more than half its size in both directions is decoded
// at the codec's DCT scale that still covers the picture (1/8, 1/4, 1/2),
// then sampled like any other picture; the record keeps the file's size.
TEST(ImageOutput, BigJpegThumbnailsDecodeAtTheCodecsReducedSize) {
    EngRef<IEngMediaObj> result = ReadImage("jpeg-big.jpg");
    ASSERT_TRUE(result);
    const Picture full = Reference("jpeg-big", 320, 240);
    const Picture half = Reference("jpeg-big.s2", 160, 120);
    const Picture quarter = Reference("jpeg-big.s4", 80, 60);
    const Picture eighth = Reference("jpeg-big.s8", 40, 30);
    const struct {
        std::int32_t w, h;
        const Picture* decoded;  // what the picture is sampled from
    } cases[] = {
        {160, 120, &half},    {80, 60, &quarter}, {40, 30, &eighth}, {20, 15, &eighth},
        {100, 75, &half},     {44, 33, &quarter},  // 1/8 gives 40 x 30, too small
        {164, 123, &full},                         // more than half: the file's own size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        for (std::int32_t height : {-c.h, c.h}) {
            Request r;
            r.width = c.w;
            r.height = height;
            HRESULT hr = E_FAIL;
            const Picture got = Deliver(result.Get(), r, &hr);
            ASSERT_EQ(hr, S_OK);
            EXPECT_LE(MaxColourDiff(got, Sampled(*c.decoded, c.w, c.h)), 1);
        }
    }
    ImgInfoRecord info;
    EngRef<IEngIMG> img = mediatest::Query<IEngIMG>(result.Get());
    ASSERT_TRUE(img);
    ASSERT_EQ(img->GetImgInfo(&info), S_OK);
    EXPECT_EQ(info.dwWidth, 320u);
    EXPECT_EQ(info.dwHeight, 240u);

    // Closer to ImageMagick's filtered -resize than the full-size decode
    // sampled down was.
    Request r;
    const Picture got = Deliver(result.Get(), r);
    const Picture resized = ResizeReference("jpeg-big");
    EXPECT_GE(Psnr(got, resized), Psnr(Sampled(full, 160, 120), resized));
}

TEST(ImageOutput, WiderFramesLetterboxWithTheFillValue) {
    EngRef<IEngMediaObj> result = ReadImage("png-rgb8.png");
    ASSERT_TRUE(result);
    const Picture ref = Reference("png-rgb8", 64, 48);
    const Picture resized = ResizeReference("png-rgb8");
    // A 40-byte block frames in zero bytes, a 300-byte one in its fill
    // value; 299 bytes count as 40.
    const struct {
        DWORD block;
        std::uint32_t fill, want;
    } cases[] = {{40, 0, 0}, {299, 0x11223344, 0}, {300, 0x80FF4020, 0x80FF4020}};
    for (const auto& c : cases) {
        for (std::int32_t height : {-160, 160}) {
            SCOPED_TRACE(testing::Message() << c.block << " " << height);
            Request r;
            r.height = height;
            r.width = 160;
            r.blockSize = c.block;
            r.fill = c.fill;
            HRESULT hr = E_FAIL;
            const Picture got = Deliver(result.Get(), r, &hr);
            ASSERT_EQ(hr, S_OK);
            const Picture want = Framed(ref, 160, 160, 160, 120, c.want);
            EXPECT_EQ(MaxColourDiff(got, want), 0);
            // The bars' fourth byte is the fill value's too.
            EXPECT_EQ(got.At(0, 0)[3], static_cast<BYTE>(c.want >> 24));
            EXPECT_EQ(got.At(159, 159)[3], static_cast<BYTE>(c.want >> 24));
            EXPECT_GE(Psnr(got, resized, 0, 20), 25.0);
        }
    }
    // 4:3 into a tall frame: pillarless, centred rows 0..h.
    Request tall;
    tall.width = 90;
    tall.height = -200;
    HRESULT hr = E_FAIL;
    const Picture got = Deliver(result.Get(), tall, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(MaxColourDiff(got, Framed(ref, 90, 200, 90, 48 * 90 / 64, 0)), 0);
}

TEST(ImageOutput, PercentagesPlaceASmallerPicture) {
    EngRef<IEngMediaObj> result = ReadImage("bmp-24.bmp");
    ASSERT_TRUE(result);
    const Picture ref = Reference("bmp-24", 64, 48);
    Request r;
    r.width = 200;
    r.height = 100;  // bottom-up
    r.xPercent = 50;
    HRESULT hr = E_FAIL;
    const Picture got = Deliver(result.Get(), r, &hr);
    ASSERT_EQ(hr, S_OK);
    // w = 100, h = 48 x 100 / 64 = 75, at (50, 12) of the buffer, which is
    // row 13 from the top of the picture shown bottom-up.
    EXPECT_EQ(MaxColourDiff(got, Framed(ref, 200, 100, 100, 75, 0, true)), 0);
}

TEST(ImageOutput, ABackgroundPictureFillsTheFrame) {
    EngRef<IEngMediaObj> result = ReadImage("png-rgb8.png");
    ASSERT_TRUE(result);
    const Picture ref = Reference("png-rgb8", 64, 48);
    const Picture bg = Reference("background", 48, 16);
    for (std::int32_t height : {-160, 160}) {
        SCOPED_TRACE(height);
        Request r;
        r.height = height;
        r.blockSize = 300;
        r.fill = 0xFFFFFFFF;
        r.background = ResultFile("background.png").string();
        HRESULT hr = E_FAIL;
        const Picture got = Deliver(result.Get(), r, &hr);
        ASSERT_EQ(hr, S_OK);
        // The background is stretched by the same rule.
        EXPECT_EQ(MaxColourDiff(got, OverBackground(bg, ref)), 0);
    }
    // A background that is no picture, a TIFF (no segment) and a missing
    // file leave the fill value.
    for (const std::string& bad : {ResultFile("make.sh").string(), ResultFile("tiff-le.tif").string(),
                                   (testsupport::TempDir() / "none.png").string()}) {
        SCOPED_TRACE(bad);
        Request r;
        r.height = -160;
        r.blockSize = 300;
        r.fill = 0x00C0FFEE;
        r.background = bad;
        HRESULT hr = E_FAIL;
        const Picture got = Deliver(result.Get(), r, &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(MaxColourDiff(got, Framed(ref, 160, 160, 160, 120, 0x00C0FFEE)), 0);
    }
}

TEST(ImageOutput, TheBackgroundPathEndsWithTheBlock) {
    // A 300-byte block holds 256 path bytes from offset 44, with no room for
    // a terminator: a path of exactly 256 bytes names its file; one byte
    // more names another (missing) file, and nothing past the block is read.
    EngRef<IEngMediaObj> result = ReadImage("png-rgb8.png");
    ASSERT_TRUE(result);
    const Bytes bg = testsupport::ReadFile(ResultFile("background.png"));
    const std::string base = testsupport::TempDir().string() + "/";
    const std::string tail = "/b.png";
    ASSERT_LT(base.size() + tail.size(), 200u);
    const Picture ref = Reference("png-rgb8", 64, 48);
    for (std::size_t length : {256, 257}) {
        SCOPED_TRACE(length);
        const std::string folder =
            base + std::string(length - base.size() - tail.size(), 'd') + std::to_string(length);
        const std::string path = folder.substr(0, folder.size() - 3) + tail;
        ASSERT_EQ(path.size(), length);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, bg);
        Request r;
        r.height = -160;
        r.blockSize = 300;
        r.fill = 0x01020304;
        r.background = path;
        HRESULT hr = E_FAIL;
        const Picture got = Deliver(result.Get(), r, &hr);
        ASSERT_EQ(hr, S_OK);
        if (length == 256) {
            EXPECT_EQ(MaxColourDiff(got, OverBackground(Reference("background", 48, 16), ref)), 0);
        } else {
            EXPECT_EQ(MaxColourDiff(got, Framed(ref, 160, 160, 160, 120, 0x01020304)), 0);
        }
    }
}

TEST(ImageOutput, SegmentFormatsAndRefusals) {
    EngRef<IEngMediaObj> result = ReadImage("gif87a.gif");
    ASSERT_TRUE(result);
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(result.Get());
    ASSERT_TRUE(seg);

    // The default: an RGB32 bitmap of 40 bytes, all zero but biBitCount.
    MediaFormat def;
    ASSERT_EQ(seg->GetSegType(&def, 0), S_OK);
    EXPECT_EQ(def.majortype, VTL_MF_IMG);
    EXPECT_EQ(def.subtype, VTL_SUBMF_RGB32);
    EXPECT_EQ(def.formattype, VTL_TYPEMF_BITMAP);
    ASSERT_EQ(def.cbFormat, 40u);
    for (DWORD i = 0; i < 40; ++i) EXPECT_EQ(def.pbFormat[i], i == 14 ? 32 : 0) << i;
    MediaFormat other;
    EXPECT_EQ(seg->GetSegType(&other, 1), E_FAIL);
    EXPECT_EQ(seg->GetSegType(nullptr, 0), E_POINTER);
    LONGLONG ts = 5, tl = 5;
    EXPECT_EQ(seg->GetSegTS(&ts, &tl), S_OK);
    EXPECT_EQ(ts, 0);
    EXPECT_EQ(tl, 0);
    EXPECT_EQ(seg->GetSegTS(nullptr, &tl), E_POINTER);
    EXPECT_EQ(seg->SetSegTS(1, 1), E_NOTIMPL);

    // No format stored yet: no picture.
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    EXPECT_EQ(seg->GetSegData(&data), E_FAIL);
    EXPECT_EQ(data.pBuffer, nullptr);
    EXPECT_EQ(seg->GetSegData(nullptr), E_POINTER);

    // Refused requests: other subtypes, bit counts and frames that make no
    // picture (the default format's 0 x 0 among them) or too large a one.
    const auto refused = [&](MediaFormat f) { return seg->SetSegType(std::move(f)); };
    MediaFormat rgb24 = FormatOf(Request{});
    rgb24.SetSubtype(VTL_SUBMF_RGB24);
    EXPECT_EQ(refused(std::move(rgb24)), E_FAIL);
    Request bits24;
    bits24.bitCount = 24;
    EXPECT_EQ(refused(FormatOf(bits24)), E_FAIL);
    EXPECT_EQ(refused(MediaFormat(def)), E_FAIL);
    for (auto [w, h] : {std::pair{0, 120}, {-160, 120}, {160, 0}, {40000, 30000}, {1 << 30, 2}}) {
        Request r;
        r.width = w;
        r.height = h;
        EXPECT_EQ(refused(FormatOf(r)), E_FAIL) << w << "x" << h;
    }
    Request shortBlock;
    shortBlock.blockSize = 39;
    EXPECT_EQ(refused(FormatOf(shortBlock)), E_FAIL);
    MediaFormat video = FormatOf(Request{});
    video.SetType(VTL_MF_VDO);
    EXPECT_EQ(refused(std::move(video)), E_FAIL);
    // A refused format leaves the stored one: still none here.
    EXPECT_EQ(seg->GetSegData(&data), E_FAIL);

    // A format without a block is taken, and gives no picture.
    Request none;
    none.blockSize = 0;
    EXPECT_EQ(seg->SetSegType(FormatOf(none)), S_OK);
    EXPECT_EQ(seg->GetSegData(&data), E_FAIL);
    EXPECT_EQ(data.pBuffer, nullptr);
}

TEST(ImageOutput, EveryCallDecodesAnewIntoItsOwnBuffer) {
    EngRef<IEngMediaObj> result = ReadImage("tga-type10.tga");
    ASSERT_TRUE(result);
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(result.Get());
    ASSERT_EQ(seg->SetSegType(FormatOf(Request{})), S_OK);
    VTL_MEDIA_OUTPUT_DATA_BUFFER first{}, second{};
    ASSERT_EQ(seg->GetSegData(&first), S_OK);
    ASSERT_EQ(seg->GetSegData(&second), S_OK);
    EngRef<IVTLMediaBuf> a(first.pBuffer), b(second.pBuffer);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(BufferBytes(a.Get()), BufferBytes(b.Get()));
    EXPECT_EQ(BufferBytes(a.Get()).size(), 160u * 120 * 4);

    // A record that holds a buffer gets it released and replaced.
    IVTLMediaBuf* held = nullptr;
    ASSERT_EQ(CreateMediaBuf(&held, 4, 1), S_OK);
    held->AddRef();
    VTL_MEDIA_OUTPUT_DATA_BUFFER reuse{};
    reuse.pBuffer = held;
    ASSERT_EQ(seg->GetSegData(&reuse), S_OK);
    EngRef<IVTLMediaBuf> c(reuse.pBuffer);
    EXPECT_NE(c.Get(), held);
    EXPECT_EQ(held->Release(), 0u);

    // SetSegData's status reaches the next record; a null buffer is refused.
    VTL_MEDIA_OUTPUT_DATA_BUFFER given{};
    EXPECT_EQ(seg->SetSegData(given), E_POINTER);
    given.pBuffer = a.Get();
    given.dwStatus = 7;
    ASSERT_EQ(seg->SetSegData(given), S_OK);
    VTL_MEDIA_OUTPUT_DATA_BUFFER third{};
    ASSERT_EQ(seg->GetSegData(&third), S_OK);
    EngRef<IVTLMediaBuf> d(third.pBuffer);
    EXPECT_EQ(third.dwStatus, 7u);
    EXPECT_EQ(third.rtTimestamp, 0);
}

TEST(ImageOutput, AFailedDecodeLeavesTheRecordAsItWas) {
    // The file changes under the result: the decode fails and the caller's
    // record keeps its buffer.
    const auto path = WriteTemp(testsupport::ReadFile(ResultFile("jpeg-plain.jpg")), "gone.jpg");
    EngRef<IEngMediaObj> result = Read(path);
    ASSERT_TRUE(result);
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(result.Get());
    ASSERT_EQ(seg->SetSegType(FormatOf(Request{})), S_OK);
    for (const Bytes& content : {Bytes{}, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}}) {
        testsupport::WriteFile(path, content);
        IVTLMediaBuf* held = nullptr;
        ASSERT_EQ(CreateMediaBuf(&held, 4, 1), S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER record{};
        record.pBuffer = held;
        record.dwStatus = 3;
        EXPECT_EQ(seg->GetSegData(&record), E_FAIL);
        EXPECT_EQ(record.pBuffer, held);
        EXPECT_EQ(record.dwStatus, 3u);
        held->Release();
    }
}

TEST(ImageOutput, RefusedFormatsGiveClearErrors) {
    // 1-bit PNGs are refused by the PNG codec, so no class takes them.
    for (const char* name : {"png-grey1.png", "png-pal1.png"}) {
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(ReadThroughEngine(ResultFile(name).string(), &result), E_FAIL) << name;
        EXPECT_FALSE(result);
    }
    // TIFF results answer their records but have no picture.
    EngRef<IEngMediaObj> tiff = ReadImage("tiff-le.tif");
    ASSERT_TRUE(tiff);
    EXPECT_FALSE(Query<IEngMediaSeg>(tiff.Get()));
}

TEST(ImageOutput, ExecuteServesPackedSubtypesOnly) {
    // Execute is the class's own operation: a 2 x 2 RGB32 picture into a
    // 4 x 2 RGB24 frame is converted and framed; YV12 is refused.
    JPEGFileObj* img = new JPEGFileObj(nullptr);
    img->NonDelegatingAddRef();
    struct Releaser {
        JPEGFileObj* p;
        ~Releaser() { p->NonDelegatingRelease(); }
    } release{img};
    IVTLMediaBuf* buffer = nullptr;
    ASSERT_EQ(CreateMediaBuf(&buffer, 16, 1), S_OK);
    buffer->SetLength(16);
    BYTE* data = nullptr;
    DWORD length = 0;
    buffer->GetBufferAndLength(&data, &length);
    for (int i = 0; i < 16; ++i) data[i] = static_cast<BYTE>(i * 16);
    MediaFormat source = FormatOf(Request{2, 2, 0, 0, 32, 40, 0, ""});
    Request want{4, -2, 0, 0, 24, 40, 0, ""};
    MediaFormat requested = FormatOf(want);
    requested.SetSubtype(VTL_SUBMF_RGB24);
    VTL_MEDIA_OUTPUT_DATA_BUFFER record{};
    record.pBuffer = buffer;
    ASSERT_EQ(img->Execute(requested, source, &record), S_OK);
    const Bytes out = BufferBytes(record.pBuffer);
    ASSERT_EQ(out.size(), 4u * 2 * 3);
    // Columns 1 and 2 hold the picture, 0 and 3 the zero fill.
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
    EXPECT_EQ(out[3], 0x00);
    EXPECT_EQ(out[4], 0x10);
    EXPECT_EQ(out[5], 0x20);
    EXPECT_EQ(out[9] | out[10] | out[11], 0);
    record.pBuffer->Release();

    IVTLMediaBuf* again = nullptr;
    ASSERT_EQ(CreateMediaBuf(&again, 16, 1), S_OK);
    again->SetLength(16);
    requested.SetSubtype(VTL_SUBMF_YV12);
    VTL_MEDIA_OUTPUT_DATA_BUFFER yv12{};
    yv12.pBuffer = again;
    EXPECT_EQ(img->Execute(requested, source, &yv12), E_FAIL);
    // A source buffer shorter than its picture is refused too.
    again->SetLength(8);
    requested.SetSubtype(VTL_SUBMF_RGB24);
    EXPECT_EQ(img->Execute(requested, source, &yv12), E_FAIL);
    EXPECT_EQ(yv12.pBuffer, again);
    again->Release();
}
