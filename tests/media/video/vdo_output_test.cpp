// The frame output of the video results, driven by a frame source double
// that hands Execute a known YUY2 picture the way the format classes do.
// Every output is compared byte for byte with a small model of the road:
// the converter's own picture at the source size (the converter is proven
// against ffmpeg elsewhere), sampled by the scaler's nearest rule, flipped,
// and placed on a frame of fill bytes. Buffers are of exactly their size,
// so a stage that writes past one shows under ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/eng_ref.h"
#include "engine/media_buf.h"
#include "engine/result_class.h"
#include "media/image/img_test_util.h"
#include "media/video/vdo_file_obj.h"
#include "pixconv/pixel_format_converter.h"

using namespace imgtest;
using mediatest::Bytes;

namespace {

// The known picture: 80 x 48 (5:3) YUY2 whose luma and chroma differ from
// pixel to pixel and macropixel to macropixel.
constexpr int kSw = 80, kSh = 48;

Bytes KnownPicture(int w = kSw, int h = kSh) {
    Bytes p(static_cast<std::size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int m = 0; m < w / 2; ++m) {
            BYTE* q = p.data() + (static_cast<std::size_t>(y) * w + 2 * m) * 2;
            q[0] = static_cast<BYTE>(16 + (2 * m * 3 + y * 5) % 220);
            q[1] = static_cast<BYTE>(40 + (m * 7 + y * 11) % 180);
            q[2] = static_cast<BYTE>(16 + ((2 * m + 1) * 3 + y * 5) % 220);
            q[3] = static_cast<BYTE>(60 + (m * 13 + y * 3) % 150);
        }
    return p;
}

// A frame source as the format classes make one: the stored output format,
// a decoded YUY2 picture handed to Execute through the primary interface
// with the picture's aspect ratio. The n-th stage buffer can be refused.
class PictureSource final : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngMediaSeg> {
public:
    PictureSource(IUnknown* outer, int width, int height, LONG aspect)
        : ResultClass(outer),
          picture_(KnownPicture(width, height)),
          width_(width),
          height_(height),
          aspect_(aspect) {}

    HRESULT GetSegType(VTL_MediaFormat*, UINT) override { return E_NOTIMPL; }
    HRESULT SetSegType(MediaFormat format) override {
        if (format.majortype != VTL_MF_IMG || !IsFrameSubtype(format.subtype)) return E_FAIL;
        return output_.Set(format);
    }
    HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) override {
        VTL_MEDIA_OUTPUT_DATA_BUFFER local{};
        BYTE* bytes = nullptr;
        const auto size = static_cast<DWORD>(picture_.size());
        if (::CreateOutputBuffer(size, &local.pBuffer, &bytes) != size) return E_OUTOFMEMORY;
        std::memcpy(bytes, picture_.data(), size);
        MediaFormat source;
        if (FAILED(SourceFormatOf(output_, width_, height_, &source))) return E_OUTOFMEMORY;
        const HRESULT hr = Execute(output_, source, &local, aspect_);
        if (FAILED(hr)) {
            EXPECT_NE(local.pBuffer, nullptr) << "a failed Execute keeps one buffer in the record";
            if (local.pBuffer) local.pBuffer->Release();
            return hr;
        }
        if (data->pBuffer) data->pBuffer->Release();
        *data = local;
        return hr;
    }
    HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER) override { return E_NOTIMPL; }
    HRESULT SetSegTS(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetSegTS(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

    DWORD CreateOutputBuffer(DWORD size, IVTLMediaBuf** buffer, BYTE** data) override {
        if (++calls_ == refuseCall_) {
            *buffer = nullptr;
            *data = nullptr;
            return 0;
        }
        return VdoFileObj::CreateOutputBuffer(size, buffer, data);
    }
    void RefuseBuffer(int call) {
        refuseCall_ = call;
        calls_ = 0;
    }

protected:
    void DropParseState() override {}

private:
    Bytes picture_;
    int width_, height_;
    LONG aspect_;
    MediaFormat output_;
    int calls_ = 0;
    int refuseCall_ = 0;
};

// The source's segment; *object (when given) stays valid while it is held.
EngRef<IEngMediaSeg> MakeSource(LONG aspect, int width = kSw, int height = kSh,
                                PictureSource** object = nullptr) {
    auto* source = new PictureSource(nullptr, width, height, aspect);
    source->NonDelegatingAddRef();
    EngRef<IEngMediaSeg> seg;
    EXPECT_EQ(EngQuery(source->NonDelegatingIUnknown(), seg.Put()), S_OK);
    source->NonDelegatingRelease();
    if (object) *object = source;
    return seg;
}

struct Ask {
    Ask(VTL_MediaSubType t, std::int32_t w, std::int32_t h, std::int32_t x = 0, std::int32_t y = 0,
        DWORD b = 40, std::uint32_t f = 0, std::string path = {})
        : subtype(t),
          width(w),
          height(h),
          xPercent(x),
          yPercent(y),
          block(b),
          fill(f),
          background(std::move(path)) {}
    VTL_MediaSubType subtype;
    std::int32_t width, height;  // height positive: bottom-up
    std::int32_t xPercent, yPercent;
    DWORD block;
    std::uint32_t fill;
    std::string background;
};

int BitCountOf(VTL_MediaSubType t) {
    const int packed = PackedBytesPerPixel(t);
    return packed ? packed * 8 : 12;
}

MediaFormat FormatFor(const Ask& a) {
    Request r;
    r.width = a.width;
    r.height = a.height;
    r.xPercent = a.xPercent;
    r.yPercent = a.yPercent;
    r.bitCount = BitCountOf(a.subtype);
    r.blockSize = a.block;
    r.fill = a.fill;
    r.background = a.background;
    MediaFormat f = FormatOf(r);
    f.SetSubtype(a.subtype);
    return f;
}

HRESULT Deliver(IEngMediaSeg* seg, const Ask& a, Bytes* out) {
    EXPECT_EQ(seg->SetSegType(FormatFor(a)), S_OK);
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    const HRESULT hr = seg->GetSegData(&data);
    EngRef<IVTLMediaBuf> buffer(data.pBuffer);
    *out = BufferBytes(buffer.Get());
    return hr;
}

// The model. A plane: offset, row bytes, rows, bytes per sample position,
// halved (chroma) or not, and which fill byte each unit byte takes.
struct Plane {
    std::size_t offset, rowBytes, rows;
    int unit;
    bool half;
    std::vector<int> fill;
};

// The layouts of docs/pixconv.md.
std::vector<Plane> PlanesOf(VTL_MediaSubType t, int w, int h) {
    const std::size_t W = w, H = h, luma = W * H;
    switch (t) {
        case VTL_SUBMF_YV12:
        case VTL_SUBMF_IYUV: {
            const std::size_t c = (W / 2) * (H / 2);
            const int first = t == VTL_SUBMF_YV12 ? 2 : 1;  // YV12 holds V first
            return {{0, W, H, 1, false, {0}},
                    {luma, W / 2, H / 2, 1, true, {first}},
                    {luma + c, W / 2, H / 2, 1, true, {3 - first}}};
        }
        case VTL_SUBMF_NV12:
            return {{0, W, H, 1, false, {0}}, {luma, W, H / 2, 2, true, {1, 2}}};
        case VTL_SUBMF_NV21:
            return {{0, W, H, 1, false, {0}}, {luma, W, H / 2, 2, true, {2, 1}}};
        default: {
            const int b = PackedBytesPerPixel(t);
            std::vector<int> f(b);
            for (int i = 0; i < b; ++i) f[i] = i;
            return {{0, W * b, H, b, false, f}};
        }
    }
}

std::size_t SizeOf(const std::vector<Plane>& planes) {
    const Plane& last = planes.back();
    return last.offset + last.rowBytes * last.rows;
}

// The picture the road should give for the known picture in a frame of
// dw x |dh|, placed w x h at (x0, y0).
Bytes Expected(VTL_MediaSubType t, int dw, int dh, int w, int h, int x0, int y0, const BYTE fill[4]) {
    const Bytes source = KnownPicture();
    // The converter's picture at the source size.
    const std::vector<Plane> sp = PlanesOf(t, kSw, kSh);
    Bytes conv(SizeOf(sp));
    if (t == VTL_SUBMF_YUY2) {
        conv = source;
    } else {
        PixelFormatConverter c;
        EXPECT_EQ(c.Init(0, t, VTL_SUBMF_YUY2, kSw, kSh), 0);
        c.Convert(conv.data(), source.data());
    }
    // Sampled plane by plane; a 4:2:2 row of an odd width is the first w
    // pixels of one a pixel wider, its chroma taken per macropixel.
    const bool yuv422 = t == VTL_SUBMF_YUY2 || t == VTL_SUBMF_UYVY;
    const int sampledWidth = yuv422 && (w & 1) ? w + 1 : w;
    const std::vector<Plane> pp = PlanesOf(t, w, h);
    Bytes pic(SizeOf(pp));
    for (std::size_t i = 0; i < pp.size(); ++i) {
        const Plane &p = pp[i], &s = sp[i];
        const int sx = p.half ? kSw / 2 : kSw, sy = p.half ? kSh / 2 : kSh;
        const int dx = p.half ? w / 2 : w, dy = static_cast<int>(p.rows);
        for (int y = 0; y < dy; ++y)
            for (std::size_t x = 0; x < p.rowBytes / p.unit; ++x) {
                BYTE* to = pic.data() + p.offset + y * p.rowBytes + x * p.unit;
                const BYTE* row = conv.data() + s.offset + NearestIndex(y, dy, sy) * s.rowBytes;
                if (yuv422) {
                    const int luma = NearestIndex(static_cast<int>(x), sampledWidth, kSw);
                    const int macro = NearestIndex(static_cast<int>(x / 2), sampledWidth / 2, kSw / 2);
                    const int lumaAt = t == VTL_SUBMF_YUY2 ? 0 : 1;
                    to[lumaAt] = row[luma * 2 + lumaAt];
                    to[1 - lumaAt] = row[macro * 4 + (x & 1) * 2 + (1 - lumaAt)];
                } else {
                    std::memcpy(to, row + NearestIndex(static_cast<int>(x), dx, sx) * p.unit, p.unit);
                }
            }
    }
    const bool bottomUp = dh > 0;
    dh = std::abs(dh);
    const std::vector<Plane> fp = PlanesOf(t, dw, dh);
    Bytes frame(SizeOf(fp));
    for (const Plane& p : fp)
        for (std::size_t r = 0; r < p.rows; ++r)
            for (std::size_t u = 0; u + p.unit <= p.rowBytes; u += p.unit)
                for (int k = 0; k < p.unit; ++k) frame[p.offset + r * p.rowBytes + u + k] = fill[p.fill[k]];
    for (std::size_t i = 0; i < fp.size(); ++i) {
        const Plane &f = fp[i], &p = pp[i];
        const std::size_t x = static_cast<std::size_t>(f.half ? x0 / 2 : x0) * f.unit;
        const std::size_t y = f.half ? y0 / 2 : y0;
        for (std::size_t r = 0; r < p.rows; ++r) {
            const std::size_t from = bottomUp ? p.rows - 1 - r : r;
            std::memcpy(frame.data() + f.offset + (y + r) * f.rowBytes + x,
                        pic.data() + p.offset + from * p.rowBytes, p.rowBytes);
        }
    }
    return frame;
}

const VTL_MediaSubType kPacked[] = {VTL_SUBMF_RGB32,  VTL_SUBMF_RGB24, VTL_SUBMF_RGB565,
                                    VTL_SUBMF_RGB555, VTL_SUBMF_YUY2,  VTL_SUBMF_UYVY};
const VTL_MediaSubType kPlanar[] = {VTL_SUBMF_YV12, VTL_SUBMF_IYUV, VTL_SUBMF_NV12, VTL_SUBMF_NV21};

// The cases of the fitting rules: frame, percentages, packed aspect, and
// the picture's size and place that they give.
struct Fit {
    const char* what;
    int dw, dh, x, y;
    LONG aspect;
    int w, h, x0, y0;
};
const Fit kFits[] = {
    {"4:3 into 320x180: bars left and right", 320, 180, 0, 0, 0x40003, 240, 180, 40, 0},
    {"50/50 whatever the aspect", 320, 240, 50, 50, 0x100009, 160, 120, 80, 60},
    {"Y 50 at 16:9", 320, 240, 0, 50, 0x100009, 213, 120, 53, 60},
    {"aspect 0: the picture's own 5:3", 320, 240, 0, 0, 0, 320, 192, 0, 24},
    {"the picture's own size", kSw, kSh, 0, 0, 0, kSw, kSh, 0, 0},
};

}  // namespace

TEST(VideoFrameOutput, PackedOutputsFollowTheFittingRules) {
    const BYTE zero[4] = {};
    for (const VTL_MediaSubType t : kPacked) {
        for (const Fit& f : kFits) {
            for (const int sign : {-1, 1}) {
                SCOPED_TRACE(testing::Message()
                             << "subtype " << t << ", " << f.what << ", height " << sign * f.dh);
                EngRef<IEngMediaSeg> seg = MakeSource(f.aspect);
                Bytes got;
                ASSERT_EQ(Deliver(seg.Get(), {t, f.dw, sign * f.dh, f.x, f.y}, &got), S_OK);
                // 4:2:2 chroma belongs to pixel pairs: such a picture starts
                // on an even column.
                const bool yuv422 = t == VTL_SUBMF_YUY2 || t == VTL_SUBMF_UYVY;
                const int x0 = yuv422 ? f.x0 & ~1 : f.x0;
                const Bytes want = Expected(t, f.dw, sign * f.dh, f.w, f.h, x0, f.y0, zero);
                ASSERT_EQ(got.size(), want.size());
                EXPECT_TRUE(got == want);
            }
        }
    }
}

TEST(VideoFrameOutput, PlanarOutputsArePlacedPlaneByPlane) {
    // 4:2:0 pictures are whole 2 x 2 blocks on an even column and row: the
    // 213-wide picture is 212 wide, and every plane lies inside its buffer.
    const BYTE fill[4] = {0x10, 0x80, 0xF0, 0x00};
    for (const VTL_MediaSubType t : kPlanar) {
        for (const Fit& f : kFits) {
            for (const int sign : {-1, 1}) {
                SCOPED_TRACE(testing::Message()
                             << "subtype " << t << ", " << f.what << ", height " << sign * f.dh);
                EngRef<IEngMediaSeg> seg = MakeSource(f.aspect);
                Bytes got;
                Ask a{t, f.dw, sign * f.dh, f.x, f.y, 300, 0x00F08010};
                ASSERT_EQ(Deliver(seg.Get(), a, &got), S_OK);
                const int w = f.w & ~1, h = f.h & ~1;
                const Bytes want = Expected(t, f.dw, sign * f.dh, w, h, ((f.dw - w) >> 1) & ~1,
                                            ((f.dh - h) >> 1) & ~1, fill);
                ASSERT_EQ(got.size(), want.size());
                EXPECT_TRUE(got == want);
            }
        }
        // An odd frame: chroma planes of the halved size rounded down.
        EngRef<IEngMediaSeg> seg = MakeSource(0x40003);
        Bytes got;
        ASSERT_EQ(Deliver(seg.Get(), {t, 161, -121, 0, 0, 300, 0x00F08010}, &got), S_OK);
        EXPECT_TRUE(got == Expected(t, 161, -121, 160, 120, 0, 0, fill)) << t;
    }
}

TEST(VideoFrameOutput, FillValueAndBackground) {
    // A 299-byte block fills with zeros whatever offset 40 holds; 300 bytes
    // with an empty path, or a path that names no readable picture, take
    // the value at offset 40 (its first pixel's bytes).
    const BYTE zero[4] = {};
    const BYTE value[4] = {0x44, 0x33, 0x22, 0x11};
    const std::string missing = (testsupport::TempDir() / "none.png").string();
    const std::string notPicture = (testsupport::DataDir() / "video" / "make.sh").string();
    const struct {
        DWORD block;
        std::string path;
        const BYTE* want;
    } cases[] = {
        {40, "", zero}, {299, "", zero}, {300, "", value}, {300, missing, value}, {300, notPicture, value}};
    for (const VTL_MediaSubType t : {VTL_SUBMF_RGB32, VTL_SUBMF_RGB24, VTL_SUBMF_RGB565, VTL_SUBMF_YUY2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "subtype " << t << ", block " << c.block << " " << c.path);
            EngRef<IEngMediaSeg> seg = MakeSource(0x40003);
            Bytes got;
            ASSERT_EQ(Deliver(seg.Get(), {t, 320, -180, 0, 0, c.block, 0x11223344, c.path}, &got), S_OK);
            EXPECT_TRUE(got == Expected(t, 320, -180, 240, 180, 40, 0, c.want));
        }
    }

    // A background picture is the frame in RGB32: the image result's own
    // picture stretched to the frame, with the video picture on it. Other
    // subtypes have no background (image results make RGB32 only) and keep
    // the fill value.
    const std::string bg = ResultFile("background.png").string();
    Request stretched;
    stretched.width = 320;
    stretched.height = -180;
    stretched.xPercent = stretched.yPercent = 100;
    HRESULT hr = E_FAIL;
    const Picture back = imgtest::Deliver(mediatest::Read(bg).Get(), stretched, &hr);
    ASSERT_EQ(hr, S_OK);
    EngRef<IEngMediaSeg> seg = MakeSource(0x40003);
    Bytes got;
    ASSERT_EQ(Deliver(seg.Get(), {VTL_SUBMF_RGB32, 320, -180, 0, 0, 300, 0x11223344, bg}, &got), S_OK);
    Bytes want = Expected(VTL_SUBMF_RGB32, 320, -180, 240, 180, 40, 0, value);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
            if (x < 40 || x >= 280) std::memcpy(want.data() + (y * 320 + x) * 4, back.At(x, y), 4);
    EXPECT_TRUE(got == want);
    ASSERT_EQ(Deliver(seg.Get(), {VTL_SUBMF_YUY2, 320, -180, 0, 0, 300, 0x11223344, bg}, &got), S_OK);
    EXPECT_TRUE(got == Expected(VTL_SUBMF_YUY2, 320, -180, 240, 180, 40, 0, value));
}

TEST(VideoFrameOutput, ARequestInTheSourceFormatLeavesTheBufferUntouched) {
    VdoFileObj* vdo = new VdoFileObj(nullptr);
    vdo->NonDelegatingAddRef();
    struct Releaser {
        VdoFileObj* p;
        ~Releaser() { p->NonDelegatingRelease(); }
    } release{vdo};
    const Bytes picture = KnownPicture();
    IVTLMediaBuf* buffer = nullptr;
    BYTE* data = nullptr;
    ASSERT_EQ(CreateOutputBuffer(static_cast<DWORD>(picture.size()), &buffer, &data), picture.size());
    std::memcpy(data, picture.data(), picture.size());
    VTL_MEDIA_OUTPUT_DATA_BUFFER record{};
    record.pBuffer = buffer;
    const MediaFormat requested = FormatFor({VTL_SUBMF_YUY2, kSw, -kSh});
    MediaFormat source;
    ASSERT_EQ(VdoFileObj::SourceFormatOf(requested, kSw, kSh, &source), S_OK);
    ASSERT_EQ(vdo->Execute(requested, source, &record, 0x50003), S_OK);
    EXPECT_EQ(record.pBuffer, buffer);
    EXPECT_TRUE(BufferBytes(record.pBuffer) == picture);

    // The base answers no video type or information of its own; it is a
    // video file.
    DWORD type = 0;
    VTL_VdoInfo info{};
    EXPECT_EQ(vdo->GetVdoType(&type, 0), E_NOTIMPL);
    EXPECT_EQ(vdo->GetVdoType(nullptr, 0), E_POINTER);
    EXPECT_EQ(vdo->GetVdoInfo(&info, 0), E_NOTIMPL);
    EXPECT_EQ(vdo->GetVdoInfo(nullptr, 0), E_POINTER);
    EXPECT_EQ(vdo->GetContainerKind(&type), E_NOTIMPL);
    EXPECT_EQ(vdo->SetContainerKind(1), E_NOTIMPL);
    VTL_FileType fileType = VTL_FILE_UNKNOWN;
    EXPECT_EQ(vdo->GetFileType(&fileType), S_OK);
    EXPECT_EQ(fileType, VTL_VDO_FILE);
    EXPECT_EQ(mediatest::AnsweredIds(vdo->NonDelegatingIUnknown()),
              (std::vector<std::string>{"IEngMediaObj", "IEngFileObj", "IEngVdo", "IEngVdoContainer"}));
    record.pBuffer->Release();
}

TEST(VideoFrameOutput, RefusalsAreFailuresNeverUnwrittenPictures) {
    // Each stage's buffer refused in turn: E_OUTOFMEMORY, one buffer left in
    // the record for the caller (the source checks it); then the picture.
    for (int call = 1; call <= 5; ++call) {
        SCOPED_TRACE(call);
        PictureSource* source = nullptr;
        EngRef<IEngMediaSeg> seg = MakeSource(0x40003, kSw, kSh, &source);
        // The stages: convert, scale, flip, frame.
        source->RefuseBuffer(call);
        Bytes got;
        const HRESULT hr = Deliver(seg.Get(), {VTL_SUBMF_RGB32, 320, 180}, &got);
        EXPECT_EQ(hr, call <= 4 ? E_OUTOFMEMORY : S_OK);
    }

    // Requests the road cannot serve: the IMC layouts, a bit count that is
    // not the subtype's, a frame over 2^31 bytes, no block; a 4:2:2 source
    // of odd width cannot be scaled as 4:2:2.
    EngRef<IEngMediaSeg> seg = MakeSource(0);
    EXPECT_EQ(seg->SetSegType(FormatFor({VTL_SUBMF_IMC1, 160, 120})), E_FAIL);
    Bytes got;
    MediaFormat wrongBits = FormatFor({VTL_SUBMF_RGB32, 160, 120});
    wrongBits.pbFormat[14] = 24;
    ASSERT_EQ(seg->SetSegType(std::move(wrongBits)), S_OK);
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    EXPECT_EQ(seg->GetSegData(&data), E_FAIL);
    EXPECT_EQ(Deliver(seg.Get(), {VTL_SUBMF_RGB32, 40000, 30000}, &got), E_FAIL);
    EXPECT_EQ(Deliver(seg.Get(), {VTL_SUBMF_RGB32, 0, 120}, &got), E_FAIL);
    EXPECT_EQ(Deliver(seg.Get(), {VTL_SUBMF_RGB32, 160, 120, 0, 0, 0}, &got), E_FAIL);
    EXPECT_EQ(Deliver(seg.Get(), {VTL_SUBMF_YV12, 1, 120}, &got), E_FAIL);
    EngRef<IEngMediaSeg> odd = MakeSource(0, 79, 48);
    EXPECT_EQ(Deliver(odd.Get(), {VTL_SUBMF_YUY2, 160, 120}, &got), E_FAIL);
    // The same picture as RGB is converted first, at its own size.
    EXPECT_EQ(Deliver(odd.Get(), {VTL_SUBMF_RGB32, 160, 120}, &got), S_OK);
    EXPECT_EQ(data.pBuffer, nullptr);
}
