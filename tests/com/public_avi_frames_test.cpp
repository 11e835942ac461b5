// AVI pictures through the public road: each MPEG-4 AVI of
// tests/data/video/avi asked for a picture at a few times. The chunk is the
// one the index rule picks, found by the test's own reading of idx1; its
// YUY2 picture equals the decoder's own decode of that chunk, and the
// probe's thumbnail is within 30 dB of ffmpeg's RGB decode of the same
// picture. Other codecs, and damaged copies, give no picture or a damaged
// one, never a fault.
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>

#include "media/video/avi_obj.h"
#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "public_road.h"

namespace {

using namespace publicroad;

fs::path AviFile(const std::string& name) { return testsupport::DataDir() / "video" / "avi" / name; }

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The test's own reading of what the index rule needs: the frame time of
// avih, where "movi" starts, and the idx1 entries.
struct AviIndex {
    std::uint32_t microSecPerFrame = 0;
    std::size_t movi = 0;  // position of the "movi" characters
    struct Entry {
        std::string id;
        std::uint32_t flags, offset, length;
    };
    std::vector<Entry> idx1;
};

AviIndex ReadIndex(const Bytes& b) {
    AviIndex x;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
        const std::uint32_t size = Le32(b, at + 4);
        if (id == "LIST" && at + 12 <= b.size()) {
            const std::string type(b.begin() + static_cast<long>(at) + 8,
                                   b.begin() + static_cast<long>(at) + 12);
            if (type == "movi") x.movi = at + 8;
            // avih is the first chunk of hdrl.
            if (type == "hdrl") x.microSecPerFrame = Le32(b, at + 20);
        } else if (id == "idx1") {
            for (std::size_t e = at + 8; e + 16 <= at + 8 + size && e + 16 <= b.size(); e += 16)
                x.idx1.push_back(
                    {std::string(b.begin() + static_cast<long>(e), b.begin() + static_cast<long>(e) + 4),
                     Le32(b, e + 4), Le32(b, e + 8), Le32(b, e + 12)});
        }
        at += 8 + size + (size & 1);
    }
    return x;
}

bool IsVideo(const std::string& id) {
    return id.size() == 4 && id[2] == 'd' && (id[3] == 'c' || id[3] == 'b');
}

// The chunk picked for a time: the n-th video entry (1-based) stands at n
// frame times; the last key frame before the time and the first one at or
// after it compete, the nearer one wins (the later one on a tie), and a
// time nearer the index's end than any later key frame picks no chunk.
// Answers the picture number (0-based count of video entries) and the
// entry, or nothing.
struct Pick {
    int picture;
    AviIndex::Entry entry;
};
std::optional<Pick> PickChunk(const AviIndex& x, double ms) {
    const double frame = x.microSecPerFrame / 1000.0;
    std::optional<Pick> before;
    double beforeTime = 0;
    int n = 0;
    std::optional<Pick> first;
    for (const auto& e : x.idx1) {
        if (!IsVideo(e.id)) continue;
        ++n;
        if (!first) first = Pick{0, e};
        const bool key = e.flags & 0x10;
        const double t = n * frame;
        if (!key) continue;
        if (t < ms) {
            before = Pick{n - 1, e};
            beforeTime = t;
            continue;
        }
        const bool earlier = std::fabs(ms - beforeTime) < std::fabs(t - ms);
        return earlier ? (before ? before : first) : Pick{n - 1, e};
    }
    const bool earlier = std::fabs(ms - beforeTime) < std::fabs(n * frame - ms);
    return earlier ? (before ? before : first) : std::nullopt;
}

// The decoder's own decode of a chunk, packed as the AVI result packs it.
Bytes DecodeChunk(const Bytes& chunk, int w, int h) {
    ByteFifo fifo(static_cast<std::int32_t>(2 * chunk.size()));
    fifo.Write(chunk.data(), static_cast<std::int32_t>(chunk.size()));
    fifo.SetEndOfStream(1);
    MPEG4Decoder decoder(&fifo, 0, 0);
    Bytes out;
    MPEG4Planes* planes = nullptr;
    if (decoder.Open() == 0 && decoder.DecodeFrame(&planes) == 0 && planes) {
        out.resize(static_cast<std::size_t>(w) * h * 2);
        AVIFileObj::PackI420ToYUY2(out.data(), *planes, w, h);
    }
    decoder.Close();
    return out;
}

struct FrameRow {
    const char* file;
    int width, height;
    bool rgb;  // NAME.rgb.gz holds ffmpeg's pictures 0 and 10
};

const FrameRow kFrameRows[] = {
    {"mpeg4-xvid-176x144.avi", 176, 144, true},
    {"mpeg4-dx50-352x288.avi", 352, 288, true},
    {"mpeg4-divx-180x150.avi", 180, 150, true},
    {"mpeg4-xvid-720x576.avi", 720, 576, true},
    {"libxvid-176x144.avi", 176, 144, true},
    {"libxvid-gmc-176x144.avi", 176, 144, true},
    // The header files of the video records: one key frame in ten
    // pictures, audio chunks in the index (first in audio-first).
    {"xvid-pcm.avi", 160, 120, false},
    {"dx50-mp2.avi", 160, 120, false},
    {"divx-ac3.avi", 160, 120, false},
    {"audio-first.avi", 160, 120, false},
    {"video-only.avi", 160, 120, false},
};

void PrintTo(const FrameRow& r, std::ostream* os) { *os << r.file; }

class PublicAviFrames : public PublicRoad, public ::testing::WithParamInterface<FrameRow> {
protected:
    // GetSegData through the public wrapper at a time, asked as YUY2 at the
    // picture's own size.
    HRESULT Picture(const fs::path& file, double seconds, int w, int h, Bytes* out) {
        Ref<IVTLMediaObj> result;
        EXPECT_EQ(Read(file.string(), &result), S_OK) << file;
        if (!result) return E_UNEXPECTED;
        Ref<IVTLMediaSeg> seg = Get<IVTLMediaSeg>(result.get(), IID_IVTLMediaSeg);
        if (!seg) return E_UNEXPECTED;
        EXPECT_EQ(seg->SetSegTS(static_cast<LONGLONG>(seconds * 1e7), 0), S_OK);
        BYTE block[40];
        EXPECT_EQ(seg->SetSegType(Yuy2Request(block, w, h)), S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
        const HRESULT hr = seg->GetSegData(&data);
        if (FAILED(hr)) {
            EXPECT_EQ(data.pBuffer, nullptr);
            return hr;
        }
        EXPECT_NE(data.pBuffer, nullptr);
        BYTE* p = nullptr;
        DWORD n = 0;
        if (data.pBuffer && SUCCEEDED(data.pBuffer->GetBufferAndLength(&p, &n)) && p) out->assign(p, p + n);
        if (data.pBuffer) data.pBuffer->Release();
        return hr;
    }
};

TEST_P(PublicAviFrames, ThePickedKeyFrameIsTheDecodersPictureAndTheThumbnailFFmpegs) {
    const FrameRow& r = GetParam();
    const fs::path file = AviFile(r.file);
    const Bytes bytes = testsupport::ReadFile(file);
    const AviIndex index = ReadIndex(bytes);
    ASSERT_GT(index.movi, 0u);
    ASSERT_FALSE(index.idx1.empty());
    const Bytes rgb =
        r.rgb ? Gunzip(AviFile(std::string(r.file, std::strlen(r.file) - 4) + ".rgb.gz")) : Bytes();
    const std::size_t rgbBytes = static_cast<std::size_t>(r.width) * r.height * 3;
    if (r.rgb) {
        ASSERT_EQ(rgb.size(), 2 * rgbBytes);
    }

    // 0.2 s is nearer picture 0 than picture 10; 0.3 s nearer picture 10
    // where there is one, else nearer the index's end.
    for (const double seconds : {0.0, 0.2, 0.3}) {
        SCOPED_TRACE(testing::Message() << seconds << " s");
        const std::optional<Pick> pick = PickChunk(index, seconds * 1000);
        Bytes picture;
        const HRESULT hr = Picture(file, seconds, r.width, r.height, &picture);
        const std::string thumb = (testsupport::TempDir() / "avi-thumb.png").string();
        fs::remove(thumb);
        const ToolRun run = RunProbe("--thumb " + Quote(thumb) + " --size " + std::to_string(r.width) + "x" +
                                     std::to_string(r.height) + " --time " + std::to_string(seconds) + " " +
                                     Quote(file.string()));
        if (!pick) {
            EXPECT_EQ(hr, E_FAIL) << "no video entry from the picked position on";
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(
                run.err.find(": no key frame near that time decodes (see the README's limits); GetSegData: "
                             "E_FAIL\n"),
                std::string::npos)
                << run.err;
            continue;
        }
        ASSERT_TRUE(pick->entry.flags & 0x10) << "a key frame";
        const std::size_t at = index.movi + pick->entry.offset;
        ASSERT_LE(at + 8 + pick->entry.length, bytes.size());
        ASSERT_EQ(
            std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4),
            pick->entry.id);
        const Bytes chunk(bytes.begin() + static_cast<long>(at) + 8,
                          bytes.begin() + static_cast<long>(at + 8 + pick->entry.length));
        const Bytes want = DecodeChunk(chunk, r.width, r.height);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(r.width) * r.height * 2);
        ASSERT_EQ(hr, S_OK);
        EXPECT_TRUE(picture == want) << "picture " << pick->picture;

        ASSERT_EQ(run.status, 0) << run.err;
        int w = 0, h = 0;
        Bytes png;
        ASSERT_TRUE(ReadPng(thumb, &w, &h, &png));
        EXPECT_EQ(w, r.width);
        EXPECT_EQ(h, r.height);
        if (r.rgb && png.size() == rgbBytes) {
            ASSERT_TRUE(pick->picture == 0 || pick->picture == 10) << pick->picture;
            const BYTE* ref = rgb.data() + (pick->picture == 0 ? 0 : rgbBytes);
            EXPECT_GE(Psnr(png.data(), ref, rgbBytes), 30.0) << "picture " << pick->picture;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PublicAviFrames, ::testing::ValuesIn(kFrameRows),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST_F(PublicRoad, AviThumbnailsAtOtherSizesHaveTheAskedSize) {
    for (const char* size : {"160x120", "97x33"}) {
        SCOPED_TRACE(size);
        const std::string thumb = (testsupport::TempDir() / "avi-small.png").string();
        const ToolRun run = RunProbe("--thumb " + Quote(thumb) + " --size " + size + " " +
                                     Quote(AviFile("mpeg4-xvid-720x576.avi").string()));
        ASSERT_EQ(run.status, 0) << run.err;
        int w = 0, h = 0;
        Bytes png;
        ASSERT_TRUE(ReadPng(thumb, &w, &h, &png));
        EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), size);
    }
}

TEST_F(PublicRoad, AviFilesOfOtherCodecsDeliverNoPicture) {
    // FMP4 (ffmpeg's default tag), MP42 and DIV3 fail the codec test; DIV4
    // passes it, but its MS-MPEG4 data opens no MPEG-4 stream.
    for (const char* name : {"codec-fmp4.avi", "codec-mp42.avi", "codec-div4.avi", "div3-pcm.avi"}) {
        SCOPED_TRACE(name);
        Ref<IVTLMediaObj> result;
        ASSERT_EQ(Read(AviFile(name).string(), &result), S_OK);
        Ref<IVTLMediaSeg> seg = Get<IVTLMediaSeg>(result.get(), IID_IVTLMediaSeg);
        ASSERT_TRUE(seg);
        BYTE block[40];
        ASSERT_EQ(seg->SetSegType(Yuy2Request(block, 176, 144)), S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
        data.dwStatus = 3;
        EXPECT_EQ(seg->GetSegData(&data), E_FAIL);
        EXPECT_EQ(data.pBuffer, nullptr);
        EXPECT_EQ(data.dwStatus, 3u);
        const std::string thumb = (testsupport::TempDir() / "avi-none.png").string();
        const ToolRun run =
            RunProbe("--thumb " + Quote(thumb) + " --size 64x48 " + Quote(AviFile(name).string()));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(": pictures come only from DIVX, DX50 and XVID (see the README's limits); "
                               "GetSegData: E_FAIL\n"),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(PublicRoad, DamagedAviFramesGiveNoPictureOrADamagedOne) {
    // Cuts at eighths of the file and inside the key chunk, and 1 to 8 bytes
    // changed anywhere in the key chunk: E_FAIL with the record untouched,
    // or a whole picture; never a fault (both trees run this).
    for (const FrameRow& r : kFrameRows) {
        if (!r.rgb) continue;
        SCOPED_TRACE(r.file);
        const Bytes bytes = testsupport::ReadFile(AviFile(r.file));
        const AviIndex index = ReadIndex(bytes);
        const std::optional<Pick> pick = PickChunk(index, 0);
        ASSERT_TRUE(pick);
        const std::size_t chunk = index.movi + pick->entry.offset + 8, length = pick->entry.length;
        std::vector<Bytes> copies;
        for (int e = 1; e < 8; ++e)
            copies.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * e / 8));
        for (const std::size_t cut : {chunk, chunk + 40, chunk + length / 2})
            copies.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        std::mt19937 rng(static_cast<std::uint32_t>(bytes.size()));
        for (int k = 0; k < 16; ++k) {
            Bytes c = bytes;
            const int changes = 1 + k % 8;
            for (int i = 0; i < changes; ++i) c[chunk + rng() % length] ^= static_cast<BYTE>(1 + rng() % 255);
            copies.push_back(std::move(c));
        }
        const fs::path damaged = testsupport::TempDir() / "damaged.avi";
        int pictures = 0;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            SCOPED_TRACE(i);
            testsupport::WriteFile(damaged, copies[i]);
            Ref<IVTLMediaObj> result;
            if (FAILED(Read(damaged.string(), &result)) || !result) continue;
            Ref<IVTLMediaSeg> seg = comtest::Query<IVTLMediaSeg>(result.get(), IID_IVTLMediaSeg);
            if (!seg) continue;
            BYTE block[40];
            ASSERT_EQ(seg->SetSegType(Yuy2Request(block, r.width, r.height)), S_OK);
            VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
            const HRESULT hr = seg->GetSegData(&data);
            if (FAILED(hr)) {
                EXPECT_EQ(data.pBuffer, nullptr);
                continue;
            }
            ++pictures;
            DWORD n = 0;
            BYTE* p = nullptr;
            ASSERT_TRUE(data.pBuffer);
            EXPECT_EQ(data.pBuffer->GetBufferAndLength(&p, &n), S_OK);
            EXPECT_EQ(n, static_cast<DWORD>(r.width * r.height * 2));
            data.pBuffer->Release();
        }
        // Bytes changed inside the chunk mostly leave a picture.
        EXPECT_GT(pictures, 0);
    }
}

}  // namespace
