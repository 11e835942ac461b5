// WMV pictures through the public road: thumbnails from vtlqro-probe of the
// 4 s WMV1, WMV2 and WMV3 files and the 30 s WMV1 and WMV2 files, at time 0
// and at times between key frames, within 30 dB of ffmpeg's RGB decode of
// the key frame that the seek and the resync give (the first at or after
// the time, found in ffprobe's packet list); the YUY2 picture through the
// public interfaces equal to the WMV decoder's own decode of that key frame;
// the letterboxed smaller thumbnail; a time past the duration; damaged
// copies.
#include <cmath>
#include <random>

#include "asf/asf_wmv_reference.h"
#include "public_road.h"

namespace {

using namespace publicroad;

struct WmvFile {
    const char* folder;
    const char* file;
    const char* packets;  // ffprobe's list
    const char* rgb;      // ffmpeg's RGB24 decode of some key frames
    std::vector<int> pictures;  // the pictures it holds, in order
    double frameMs, firstMs;    // picture n is at firstMs + n x frameMs
};

void PrintTo(const WmvFile& f, std::ostream* os) { *os << f.file; }

const WmvFile kFiles[] = {
    {"video/asf", "wmv1-wmav2-4s.wmv", "ffprobe-seek-packets.csv", "wmv1-wmav2-4s.rgb.gz", {0, 36, 48}, 40, 46},
    {"video/asf", "wmv2-wmav2-4s.wmv", "ffprobe-seek-packets.csv", "wmv2-wmav2-4s.rgb.gz", {0, 36, 48}, 40, 46},
    {"wmv", "gop_pb_176x144.asf", "gop_pb_176x144.packets.csv", "gop_pb_176x144.rgb.gz", {0, 48}, 40, 0},
    {"video/asf", "wmv1-wmav2-30s.wmv", "ffprobe-long-packets.csv", "wmv1-wmav2-30s.rgb.gz", {0, 250}, 40, 46},
    {"video/asf", "wmv2-wmav2-30s.wmv", "ffprobe-long-packets.csv", "wmv2-wmav2-30s.rgb.gz", {0, 250}, 40, 46},
};

constexpr int kWidth = 176, kHeight = 144;
constexpr std::size_t kRgbBytes = static_cast<std::size_t>(kWidth) * kHeight * 3;

fs::path PathOf(const WmvFile& f) { return testsupport::DataDir() / f.folder / f.file; }

// The first key frame at or after a time in ffprobe's video packets.
std::int64_t KeyFrameFrom(const WmvFile& f, double ms) {
    const auto list = asftest::ProbeList(f.file, f.packets, f.folder);
    for (const asftest::MediaObject& m : list.at(0))
        if (m.key && m.time >= ms) return m.time;
    return -1;
}

// The probe's thumbnail at a size, with --time when seconds >= 0.
ToolRun Thumb(const fs::path& file, const std::string& size, double seconds, const std::string& png) {
    fs::remove(png);
    std::string args = "--thumb " + Quote(png) + " --size " + size + " ";
    if (seconds >= 0) args += "--time " + std::to_string(seconds) + " ";
    return RunProbe(args + Quote(file.string()));
}

// The times of each file: 0, the 4 s files' 1.45 and 1.5 s, and 10 % of the
// 30 s files' duration (ffmpegthumbnailer's seek).
std::vector<double> TimesOf(const WmvFile& f) {
    if (std::string(f.file).find("30s") != std::string::npos) return {0, 3};
    return {0, 1.45, 1.5};
}

class PublicWmvFrames : public PublicRoad, public ::testing::WithParamInterface<WmvFile> {};

TEST_P(PublicWmvFrames, ThumbnailsAreFFmpegsKeyFrameAndThePictureTheDecoders) {
    const WmvFile& f = GetParam();
    const fs::path file = PathOf(f);
    const Bytes rgb = Gunzip(testsupport::DataDir() / f.folder / f.rgb);
    ASSERT_EQ(rgb.size(), f.pictures.size() * kRgbBytes);
    const asftest::VideoObjects objects = asftest::ReadVideoObjects(file);
    ASSERT_FALSE(objects.objects.empty());
    const std::string png = (testsupport::TempDir() / "wmv-thumb.png").string();
    for (const double seconds : TimesOf(f)) {
        SCOPED_TRACE(testing::Message() << seconds << " s");
        const std::int64_t key = KeyFrameFrom(f, seconds * 1000);
        ASSERT_GE(key, 0);
        const int picture = static_cast<int>(std::lround((static_cast<double>(key) - f.firstMs) / f.frameMs));
        std::size_t slot = f.pictures.size();
        for (std::size_t i = 0; i < f.pictures.size(); ++i)
            if (f.pictures[i] == picture) slot = i;
        ASSERT_LT(slot, f.pictures.size()) << "key frame at " << key << " ms, picture " << picture;

        const ToolRun run = Thumb(file, "176x144", seconds > 0 ? seconds : -1, png);
        ASSERT_EQ(run.status, 0) << run.err;
        int w = 0, h = 0;
        Bytes got;
        ASSERT_TRUE(ReadPng(png, &w, &h, &got));
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        const double psnr = Psnr(got.data(), rgb.data() + slot * kRgbBytes, kRgbBytes);
        RecordProperty(std::string(f.file) + "@" + std::to_string(seconds), std::to_string(psnr));
        EXPECT_GE(psnr, 30.0) << "key frame at " << key << " ms";

        // Through the public interfaces as YUY2 at the coded size: the
        // decoder's own decode of that key frame's object.
        std::size_t index = objects.objects.size();
        for (std::size_t i = 0; i < objects.objects.size() && index == objects.objects.size(); ++i)
            if (objects.objects[i].object.time == key) index = i;
        ASSERT_LT(index, objects.objects.size());
        const std::optional<Bytes> want = asftest::KeyFrameAlone(objects, index);
        ASSERT_TRUE(want);
        Ref<IVTLMediaObj> result;
        ASSERT_EQ(Read(file.string(), &result), S_OK);
        Ref<IVTLMediaSeg> seg = Get<IVTLMediaSeg>(result.get(), IID_IVTLMediaSeg);
        ASSERT_TRUE(seg);
        // The time is taken once a getter has parsed the file.
        Ref<IVTLVdo> vdo = Get<IVTLVdo>(result.get(), IID_IVTLVdo);
        VTL_VdoInfo info{};
        ASSERT_EQ(vdo->GetVdoInfo(&info, 0), S_OK);
        if (seconds > 0) {
            ASSERT_EQ(seg->SetSegTS(std::llround(seconds * 1e7), 0), S_OK);
        }
        BYTE block[40];
        ASSERT_EQ(seg->SetSegType(Yuy2Request(block, kWidth, kHeight)), S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
        ASSERT_EQ(seg->GetSegData(&data), S_OK);
        BYTE* p = nullptr;
        DWORD n = 0;
        ASSERT_TRUE(data.pBuffer);
        ASSERT_EQ(data.pBuffer->GetBufferAndLength(&p, &n), S_OK);
        EXPECT_TRUE(Bytes(p, p + n) == *want);
        data.pBuffer->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PublicWmvFrames, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST_F(PublicRoad, SmallerWmvThumbnailsAreLetterboxedOnBlack) {
    // 176 x 144 in 160 x 120 keeps its aspect: 146 x 120, centred, the 7
    // columns either side black.
    const std::string png = (testsupport::TempDir() / "wmv-small.png").string();
    const std::string big = (testsupport::TempDir() / "wmv-big.png").string();
    for (const WmvFile& f : {kFiles[0], kFiles[1], kFiles[2]}) {
        SCOPED_TRACE(f.file);
        const ToolRun run = Thumb(PathOf(f), "160x120", -1, png);
        ASSERT_EQ(run.status, 0) << run.err;
        int w = 0, h = 0;
        Bytes rgb;
        ASSERT_TRUE(ReadPng(png, &w, &h, &rgb));
        ASSERT_EQ(w, 160);
        ASSERT_EQ(h, 120);
        std::size_t lit = 0, litInside = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const BYTE* px = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
                const bool black = px[0] == 0 && px[1] == 0 && px[2] == 0;
                if (x < 7 || x >= 153) lit += !black;
                else litInside += !black;
            }
        EXPECT_EQ(lit, 0u) << "the bars";
        EXPECT_GT(litInside, 146u * 120 / 2) << "the picture";
    }
}

TEST_F(PublicRoad, AWmvTimePastTheDurationIsNotTakenAndGivesTheFirstKeyFrame) {
    const WmvFile& f = kFiles[0];
    const std::string first = (testsupport::TempDir() / "wmv-first.png").string();
    const std::string late = (testsupport::TempDir() / "wmv-late.png").string();
    ASSERT_EQ(Thumb(PathOf(f), "64x48", -1, first).status, 0);
    // The duration is 4.046 s.
    for (const double seconds : {4.05, 60.0}) {
        const ToolRun run = Thumb(PathOf(f), "64x48", seconds, late);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(": warning: the time was not taken (E_FAIL)"), std::string::npos) << run.err;
        EXPECT_EQ(testsupport::ReadFile(late), testsupport::ReadFile(first));
    }
}

TEST_F(PublicRoad, DamagedWmvFilesGiveNoPictureOrAWholeOne) {
    // Cuts at eighths and inside the first key frame, and bytes changed in
    // the data packets: E_FAIL with the record untouched, or a whole
    // picture; never a fault (both trees run this).
    const fs::path damaged = testsupport::TempDir() / "damaged.wmv";
    for (const WmvFile& f : {kFiles[0], kFiles[1], kFiles[2]}) {
        SCOPED_TRACE(f.file);
        const Bytes bytes = testsupport::ReadFile(PathOf(f));
        std::vector<Bytes> copies;
        for (int e = 1; e < 8; ++e)
            copies.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * e / 8));
        for (const std::size_t cut : {6000u, 7000u, 9000u})
            copies.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        std::mt19937 rng(static_cast<std::uint32_t>(bytes.size()));
        for (int k = 0; k < 24; ++k) {
            Bytes c = bytes;
            // The first packets hold the first key frame.
            const std::size_t span = k % 2 ? 16384 : bytes.size() - 6000;
            for (int i = 0, changes = 1 + k % 8; i < changes; ++i)
                c[6000 + rng() % span] ^= static_cast<BYTE>(1 + rng() % 255);
            copies.push_back(std::move(c));
        }
        int pictures = 0;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            SCOPED_TRACE(i);
            testsupport::WriteFile(damaged, copies[i]);
            Ref<IVTLMediaObj> result;
            if (FAILED(Read(damaged.string(), &result)) || !result) continue;
            Ref<IVTLMediaSeg> seg = comtest::Query<IVTLMediaSeg>(result.get(), IID_IVTLMediaSeg);
            if (!seg) continue;
            Ref<IVTLVdo> vdo = comtest::Query<IVTLVdo>(result.get(), IID_IVTLVdo);
            VTL_VdoInfo info{};
            if (vdo) vdo->GetVdoInfo(&info, 0);
            seg->SetSegTS(15000000, 0);
            BYTE block[40];
            ASSERT_EQ(seg->SetSegType(Yuy2Request(block, kWidth, kHeight)), S_OK);
            VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
            data.dwStatus = 5;
            const HRESULT hr = seg->GetSegData(&data);
            if (FAILED(hr)) {
                EXPECT_EQ(data.pBuffer, nullptr);
                EXPECT_EQ(data.dwStatus, 5u);
                continue;
            }
            ++pictures;
            BYTE* p = nullptr;
            DWORD n = 0;
            ASSERT_TRUE(data.pBuffer);
            EXPECT_EQ(data.pBuffer->GetBufferAndLength(&p, &n), S_OK);
            EXPECT_EQ(n, static_cast<DWORD>(kWidth * kHeight * 2));
            data.pBuffer->Release();
        }
        EXPECT_GT(pictures, 0);
    }
}

}  // namespace
