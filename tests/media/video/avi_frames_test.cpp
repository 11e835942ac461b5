// The AVI frame path: GetSegData over built files whose video chunk is an
// MPEG-4 stream of tests/data/mpeg4, compared with ffmpeg's decode of that
// stream; the record's size against the VOL's, chunks without a picture,
// hostile index entries, the default format, and refused buffers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/eng_ref.h"
#include "engine/media_buf.h"
#include "engine/media_format.h"
#include "media/video/avi_builder.h"
#include "media/video/avi_obj.h"
#include "media/media_test_util.h"

using namespace avitest;
using mediatest::BitmapRequest;
using mediatest::WriteTemp;

namespace {

// Feeds one MPEG-4 picture through an AVI object and checks what GetSegData hands back. FrameAvi
// describes a file, BuildFrameAvi turns it into bytes, and Avi writes them to disk and owns the
// object that reads them. A test then sets the wanted segment format, calls GetSegData, and
// compares the buffer with the reference picture or with another decode. A buffer returned in a
// record belongs to the test, which releases it, even when the call failed. The width and height
// here are those of the i176 stream and its reference.
constexpr int kW = 176, kH = 144;

Bytes Mpeg4Fixture(const std::string& name) {
    return testsupport::ReadFile(testsupport::DataDir() / "mpeg4" / name);
}

// The stream up to its first VOP: the VOS and VOL headers alone.
Bytes HeadersOnly(const Bytes& stream) {
    // Matches the start code 00 00 01 B6 and cuts in front of it. Writing the bound as i + 3 <
    // size keeps streams shorter than four bytes from wrapping around, and a stream without the
    // code comes back whole.
    for (std::size_t i = 0; i + 3 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB6)
            return Bytes(stream.begin(), stream.begin() + static_cast<long>(i));
    return stream;
}

// ffmpeg's first picture of i176.m4v (yuv420p) as YUY2, top row first.
Bytes ReferenceYUY2() {
    const std::string path = (testsupport::DataDir() / "mpeg4" / "i176.yuv.gz").string();
    gzFile f = gzopen(path.c_str(), "rb");
    // One 4:2:0 picture: 176 * 144 = 25344 luma bytes and two chroma planes of 6336, 38016 in all.
    // Later pictures in the file are not read.
    Bytes yuv(kW * kH * 3 / 2);
    EXPECT_TRUE(f) << path;
    if (!f) return {};
    EXPECT_EQ(gzread(f, yuv.data(), static_cast<unsigned>(yuv.size())), static_cast<int>(yuv.size()));
    gzclose(f);
    const BYTE* y = yuv.data();
    const BYTE* u = y + kW * kH;
    const BYTE* v = u + kW * kH / 4;
    Bytes out;
    // Each step writes two pixels as Y U Y V, giving 50688 bytes. Two luma rows share a chroma
    // row: for r = 3 and k = 0 the luma comes from 528 and 529 and the chroma from offset 88, the
    // second row of 88 samples.
    for (int r = 0; r < kH; ++r)
        for (int k = 0; k < kW / 2; ++k)
            out.insert(out.end(), {y[r * kW + 2 * k], u[r / 2 * kW / 2 + k], y[r * kW + 2 * k + 1],
                                   v[r / 2 * kW / 2 + k]});
    return out;
}

// Peak signal-to-noise ratio in dB. Equal inputs would divide by zero, so they give 99; a mean
// squared error of 1 gives about 48.1, and 40 dB allows about 6.5.
double Psnr(const BYTE* a, const BYTE* b, std::size_t n) {
    double sse = 0;
    for (std::size_t i = 0; i < n; ++i) sse += (a[i] - b[i]) * (a[i] - b[i]);
    return sse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sse);
}

struct FrameAvi {
    std::uint32_t width = kW, height = kH, bits = 24;
    // Written both as the stream header's handler and as the bitmap header's compression, so it
    // must be four characters long.
    std::string fourcc = "XVID";
    Bytes chunk;
    // Without the table the chunk is still in "movi", but nothing points to it.
    bool idx1 = true;
    std::uint32_t claimedLength = 0;  // idx1's length of the chunk (0: its own)
};

// Makes a file with one video stream and one "00dc" chunk. The stream header keeps its default
// length and rate, though the file holds a single picture.
Bytes BuildFrameAvi(const FrameAvi& a) {
    MainHeader avih;
    avih.streams = 1;
    avih.width = a.width;
    avih.height = a.height;
    StreamHeader strh;
    strh.handler = a.fourcc;
    const Bytes hdrl = List(
        "hdrl", {Avih(avih), List("strl", {Strh(strh), BitmapStrf(a.width, a.height, a.bits, a.fourcc)})});
    std::vector<std::uint32_t> offsets;
    const Bytes movi = Movi({{"00dc", a.chunk}}, &offsets);
    std::vector<Bytes> top = {hdrl, movi};
    // claimedLength changes the index entry alone; the chunk's own size field stays true, so the
    // two can contradict each other.
    if (a.idx1)
        top.push_back(
            Idx1({{"00dc", 0x10, offsets[0],
                   a.claimedLength ? a.claimedLength : static_cast<std::uint32_t>(a.chunk.size())}}));
    return Riff(top);
}

// An AVI object that refuses its n-th buffer (0: none).
class RefusingAvi : public AVIFileObj {
public:
    explicit RefusingAvi(int refuse) : refuse_(refuse) {}
    DWORD CreateOutputBuffer(DWORD size, IVTLMediaBuf** buffer, BYTE** data) override {
        // Calls are counted from 1, so a refuse_ of 0 never matches. A refusal clears both outputs
        // and returns size 0.
        if (++calls_ == refuse_) {
            *buffer = nullptr;
            *data = nullptr;
            return 0;
        }
        return AVIFileObj::CreateOutputBuffer(size, buffer, data);
    }

private:
    int refuse_, calls_ = 0;
};

// Owns one reference to the object for the length of a test. Copying is deleted because a copy
// would release that same reference a second time.
class Avi {
public:
    Avi(const Bytes& file, const std::string& name, int refuse = 0) : obj_(new RefusingAvi(refuse)) {
        // Pairs with the release in the destructor.
        obj_->NonDelegatingAddRef();
        obj_->SetSrcLoc(WriteTemp(file, name).string().c_str());
    }
    ~Avi() { obj_->NonDelegatingRelease(); }
    Avi(const Avi&) = delete;
    Avi& operator=(const Avi&) = delete;
    AVIFileObj* operator->() const { return obj_; }

private:
    AVIFileObj* obj_;
};

// Copies the contents, so the result stays valid after the buffer is released. A null buffer, a
// failed call or a null data pointer gives an empty vector, which the size checks then catch.
Bytes BufferBytes(IVTLMediaBuf* buffer) {
    BYTE* p = nullptr;
    DWORD n = 0;
    if (!buffer || FAILED(buffer->GetBufferAndLength(&p, &n)) || !p) return {};
    return Bytes(p, p + n);
}

}  // namespace

TEST(AviFrames, TheKeyFrameComesOutAsFFmpegDecodesIt) {
    FrameAvi a;
    a.chunk = Mpeg4Fixture("i176.m4v");
    Avi avi(BuildFrameAvi(a), "frame.avi");
    // The negative height asks for the top row first, the order ReferenceYUY2 writes; 16 is the
    // bit count of a YUY2 pixel.
    ASSERT_EQ(avi->SetSegType(BitmapRequest(VTL_SUBMF_YUY2, kW, -kH, 16)), S_OK);
    // The held record's status and times reach the caller's record; the
    // caller's old buffer is released.
    IVTLMediaBuf* held = nullptr;
    ASSERT_EQ(CreateMediaBuf(&held, 4, 1), S_OK);
    // Status 7 is the mark looked for in the caller's record after GetSegData.
    VTL_MEDIA_OUTPUT_DATA_BUFFER own{held, 7, 0, 0};
    ASSERT_EQ(avi->SetSegData(own), S_OK);
    held->Release();
    ASSERT_EQ(avi->SetSegTS(0, 3), S_OK);
    IVTLMediaBuf* old = nullptr;
    ASSERT_EQ(CreateMediaBuf(&old, 4, 1), S_OK);
    // The second reference keeps the buffer alive past GetSegData, so the release can be counted:
    // 2 less the one given back leaves 1, and the Release below must then return 0.
    old->AddRef();
    // The 99s are there to be overwritten by the times set above, 0 and 3.
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{old, 0, 99, 99};
    ASSERT_EQ(avi->GetSegData(&data), S_OK);
    EXPECT_EQ(old->Release(), 0u) << "the caller's buffer was released once";
    EXPECT_EQ(data.dwStatus, 7u);
    EXPECT_EQ(data.rtTimestamp, 0);
    EXPECT_EQ(data.rtTimelength, 3);
    const Bytes picture = BufferBytes(data.pBuffer);
    const Bytes want = ReferenceYUY2();
    // Must stop the test on a mismatch, because Psnr reads want.size() bytes from both pictures.
    ASSERT_EQ(picture.size(), want.size());
    EXPECT_GE(Psnr(picture.data(), want.data(), want.size()), 40.0);

    // A second call decodes again into a buffer of its own; the first stays.
    VTL_MEDIA_OUTPUT_DATA_BUFFER again{};
    ASSERT_EQ(avi->GetSegData(&again), S_OK);
    // The first buffer is still held here, so equal pointers would mean that it was handed out
    // twice.
    EXPECT_NE(again.pBuffer, data.pBuffer);
    EXPECT_EQ(BufferBytes(again.pBuffer), picture);
    EXPECT_EQ(BufferBytes(data.pBuffer), picture);
    again.pBuffer->Release();
    data.pBuffer->Release();

    // Handler and compression in lower case pass the codec test too.
    a.fourcc = "divx";
    Avi lower(BuildFrameAvi(a), "lower.avi");
    ASSERT_EQ(lower->SetSegType(BitmapRequest(VTL_SUBMF_YUY2, kW, -kH, 16)), S_OK);
    VTL_MEDIA_OUTPUT_DATA_BUFFER third{};
    ASSERT_EQ(lower->GetSegData(&third), S_OK);
    // The same stream is decoded, so the bytes must be equal, not merely close.
    EXPECT_EQ(BufferBytes(third.pBuffer), picture);
    third.pBuffer->Release();
}

TEST(AviFrames, WithoutAStoredBlockTheDefaultFormatIsBuiltAndExecuteAnswers) {
    // The default is YUY2 at the stream's size and bit count, rows bottom
    // up (a positive height). A 16-bit stream format is served; a 24-bit one
    // is not a YUY2 pixel size, and Execute's E_FAIL is the answer. A stored
    // format without a block counts as none.
    const Bytes topDown = [] {
        // Inside this lambda the checks are EXPECT: ASSERT returns without a value, which a
        // function returning Bytes cannot do. That is also why the buffer is tested for null
        // before its release.
        FrameAvi a;
        a.chunk = Mpeg4Fixture("i176.m4v");
        Avi avi(BuildFrameAvi(a), "top.avi");
        EXPECT_EQ(avi->SetSegType(BitmapRequest(VTL_SUBMF_YUY2, kW, -kH, 16)), S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER d{};
        EXPECT_EQ(avi->GetSegData(&d), S_OK);
        Bytes b = BufferBytes(d.pBuffer);
        if (d.pBuffer) d.pBuffer->Release();
        return b;
    }();
    ASSERT_EQ(topDown.size(), static_cast<std::size_t>(kW * kH * 2));
    // The bit count goes into the file's bitmap header and from there into the default format.
    const struct {
        int bits;
        bool blockless;
        HRESULT want;
    } rows[] = {{16, false, S_OK}, {16, true, S_OK}, {24, false, E_FAIL}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bits << " bits, blockless " << r.blockless);
        FrameAvi a;
        a.bits = static_cast<std::uint32_t>(r.bits);
        a.chunk = Mpeg4Fixture("i176.m4v");
        Avi avi(BuildFrameAvi(a), "default.avi");
        if (r.blockless) {
            // A format with a subtype but no block is accepted here; the YUY2 found at the end
            // shows that the default took its place.
            MediaFormat none;
            none.SetType(VTL_MF_IMG);
            none.SetSubtype(VTL_SUBMF_RGB24);
            none.SetFormatType(VTL_TYPEMF_BITMAP);
            ASSERT_EQ(avi->SetSegType(none), S_OK);
        }
        VTL_MEDIA_OUTPUT_DATA_BUFFER d{};
        EXPECT_EQ(avi->GetSegData(&d), r.want);
        // The buffer is there for the E_FAIL row as well, so the release below runs for each row.
        ASSERT_NE(d.pBuffer, nullptr) << "Execute's record holds a buffer whatever it answers";
        if (r.want == S_OK) {
            const Bytes b = BufferBytes(d.pBuffer);
            ASSERT_EQ(b.size(), topDown.size());
            const std::size_t row = kW * 2;
            // Row y of the bottom-up picture is row 143 - y of the top-down one: y = 0 is compared
            // with the 352 bytes at 143 * 352 = 50336.
            for (int y = 0; y < kH; ++y)
                EXPECT_EQ(0, std::memcmp(&b[y * row], &topDown[(kH - 1 - y) * row], row)) << "row " << y;
        }
        d.pBuffer->Release();
        // Read after GetSegData, also when that failed: the default has been stored by then, and
        // it carries the file's bit count, not a fixed 16.
        MediaFormat got;
        ASSERT_EQ(avi->GetSegType(&got, 0), S_OK);
        EXPECT_EQ(got.subtype, VTL_SUBMF_YUY2);
        const BitmapBlockView v = BitmapBlockView::Read(got);
        EXPECT_EQ(v.width, kW);
        EXPECT_EQ(v.height, kH);
        EXPECT_EQ(v.bitCount, r.bits);
    }
}

TEST(AviFrames, ChunksWithoutAPictureOfTheRecordsSizeFailWithTheRecordUntouched) {
    const Bytes stream = Mpeg4Fixture("i176.m4v");
    // width and height go into the file's headers, while the chunk keeps the size coded in its own
    // stream. 170 x 140 rounded up to multiples of 16 is 176 x 144, the stream's size, and must
    // still be refused.
    const struct {
        const char* what;
        std::uint32_t width, height;
        Bytes chunk;
        bool idx1;
        std::uint32_t claimed;
    } rows[] = {
        {"record larger than the VOL", 320, 240, stream, true, 0},
        {"VOL within the rounded cap, other size", 170, 140, stream, true, 0},
        {"VOL larger than the record's frame", 160, 128, stream, true, 0},
        {"headers without a VOP", kW, kH, HeadersOnly(stream), true, 0},
        {"no stream at all", kW, kH, Bytes(600, 0x5A), true, 0},
        {"H.263 picture in an XviD file, other size", kW, kH, Mpeg4Fixture("h263_128x96.h263"), true, 0},
        {"chunk length beyond the file", kW, kH, stream, true, 0x7FFFFFF0},
        {"no idx1", kW, kH, stream, false, 0},
        {"record beyond 4080", 5000, 4000, stream, true, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        FrameAvi a;
        a.width = r.width;
        a.height = r.height;
        a.chunk = r.chunk;
        a.idx1 = r.idx1;
        a.claimedLength = r.claimed;
        Avi avi(BuildFrameAvi(a), "nopicture.avi");
        // The request follows the record's size, so it does not itself disagree with the file's
        // headers.
        ASSERT_EQ(avi->SetSegType(BitmapRequest(VTL_SUBMF_YUY2, static_cast<std::int32_t>(r.width),
                                         -static_cast<std::int32_t>(r.height), 16)),
                  S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER d{};
        // Marks that must survive the failure; pBuffer starts null and has to stay so.
        d.dwStatus = 5;
        d.rtTimestamp = 11;
        EXPECT_EQ(avi->GetSegData(&d), E_FAIL);
        EXPECT_EQ(d.pBuffer, nullptr);
        EXPECT_EQ(d.dwStatus, 5u);
        EXPECT_EQ(d.rtTimestamp, 11);
    }
}

TEST(AviFrames, RefusedBuffersAreOutOfMemory) {
    // Buffer 1 is the decoded picture (the record stays untouched); 2 is
    // Execute's conversion to RGB32, whose answer GetSegData returns.
    for (const int refuse : {1, 2}) {
        SCOPED_TRACE(refuse);
        FrameAvi a;
        a.chunk = Mpeg4Fixture("i176.m4v");
        Avi avi(BuildFrameAvi(a), "refuse.avi", refuse);
        // RGB32 differs from the decoded format, which is what makes Execute ask for a second
        // buffer.
        ASSERT_EQ(avi->SetSegType(BitmapRequest(VTL_SUBMF_RGB32, kW, -kH, 32)), S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER d{};
        EXPECT_EQ(avi->GetSegData(&d), E_OUTOFMEMORY);
        // With the second buffer refused, the first is already in the record, so the caller has
        // something to release despite the error.
        EXPECT_EQ(d.pBuffer != nullptr, refuse == 2);
        if (d.pBuffer) d.pBuffer->Release();
    }
}
