// Damaged and crafted files through MPEGFileInfo and the decoder: each
// ends in a failure code or in what is left (records, a possibly damaged
// picture), never a crash, a hang or an exception other than the EMyError
// family, which the media object turns into E_FAIL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/exceptions.h"
#include "image/image_buffer.h"
#include "mpeg/decoder_harness.h"
#include "mpeg/mpeg_file_info.h"
#include "mpeg/stream_builder.h"
#include "mpeg/system_parser.h"
#include "support/test_support.h"

using namespace mpegtest;

namespace {

namespace fs = std::filesystem;

// Everything MPEGFileInfo answers, and a still frame.
void Exercise(const fs::path& p) {
    MPEGFileInfo f;
    try {
        if (f.Open(p.c_str()) != S_OK) return;
        int type = 0, v = 0, w = 0, h = 0;
        f.GetSystemType(&type);
        f.GetVideoStreamCount(&v);
        f.GetAudioStreamCount(&v);
        f.IsMPEG2Video(&v);
        const bool picture = SUCCEEDED(f.GetPictureSize(&w, &h));
        f.GetVideoFormat(&v);
        f.GetMaxGOPLength(&v);
        double d = 0;
        f.GetFrameRate(&d);
        f.GetBitRate(&d);
        f.GetMaxBitRate(&d, 0);
        std::uint32_t ms = 0, a = 0, b = 0;
        f.GetDuration(&ms);
        f.GetMuxRateAndRateBound(&a, &b);
        f.GetPackInfo(nullptr, &a, nullptr, nullptr);
        if (type == 1) {
            int count = 0;
            f.GetTSProgramCount(&count);
            for (int i = 0; i < std::min(count, 4); ++i) {
                int number = 0, pmt = 0, streams = 0;
                f.GetTSProgram(&number, &pmt, i);
                f.GetTSProgramInfo(&streams, nullptr, nullptr, nullptr, pmt);
                for (int k = 0; k < std::min(streams, 8); ++k) f.GetTSPMTStream(nullptr, nullptr, k, pmt);
                f.SelectTSProgramVideo(i);
            }
        }
        for (int slot = 0; slot < 4; ++slot) {
            f.LoadAudioStreamInfo(type, 0, slot);
            f.GetAudioSampleRate(&a, slot);
        }
        if (picture && w > 0 && h > 0 && static_cast<std::int64_t>(w) * h <= 4096 * 4096) {
            MemoryImage image(w, h, 32, 0);
            f.DecodeVideoFrame(&image, 0, 0);
            f.DecodeVideoFrame(&image, 0, 500);
        }
    } catch (const EMyError&) {
    }
}

std::vector<fs::path> Fixtures() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(testsupport::DataDir() / "video" / "mpeg"))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Cuts at the usual header sizes and through the file, and copies with
// bytes overwritten in the headers and in the pictures.
TEST(MpegRobustness, TruncatedAndCorruptedFiles) {
    const fs::path dir = testsupport::TempDir();
    for (const fs::path& file : Fixtures()) {
        SCOPED_TRACE(file.filename().string());
        const Bytes bytes = testsupport::ReadFile(file);
        std::mt19937 rng(static_cast<unsigned>(bytes.size()));
        std::vector<Bytes> copies;
        for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{12}, std::size_t{188}, std::size_t{2048},
                                bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
            if (cut < bytes.size()) copies.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        for (int n = 0; n < 12; ++n) {
            Bytes c = bytes;
            const std::size_t span = n % 2 ? std::min<std::size_t>(c.size(), 4096) : c.size();
            std::uniform_int_distribution<std::size_t> at(0, span - 1);
            std::uniform_int_distribution<int> value(0, 255), count(1, 12);
            for (int k = count(rng); k > 0; --k) c[at(rng)] = static_cast<std::uint8_t>(value(rng));
            copies.push_back(std::move(c));
        }
        const fs::path p = dir / file.filename();
        int shift = 0;
        for (const Bytes& c : copies) {
            testsupport::WriteFile(p, c);
            Exercise(p);
            // The decoder's own road over every kind of picture, at each scale.
            DecodeFile(p, shift++ % 4, false, 6);
        }
    }
}

TEST(MpegRobustness, CraftedFiles) {
    const fs::path dir = testsupport::TempDir();
    // No file, and an empty one.
    MPEGFileInfo missing;
    EXPECT_EQ(missing.Open((dir / "none.mpg").c_str()), 1);
    testsupport::WriteFile(dir / "empty.mpg", Bytes{});
    MPEGFileInfo empty;
    EXPECT_THROW(empty.Open((dir / "empty.mpg").c_str()), EMyFileEnd);

    // A transport stream whose first PAT packet has adaptation_field_length
    // 200, and one whose audio PES header is longer than its packet.
    Bytes ts = testsupport::ReadFile(testsupport::DataDir() / "video" / "mpeg" / "ts-mpeg2-mp2-ac3-aac.mpg");
    Bytes pat = ts;
    pat[188 + 3] = 0x30;  // adaptation field and payload
    pat[188 + 4] = 200;
    testsupport::WriteFile(dir / "af200.mpg", pat);
    MPEGFileInfo af;
    EXPECT_EQ(af.Open((dir / "af200.mpg").c_str()), E_FAIL);
    Bytes pes = ts;
    for (std::size_t i = 0; i + 188 <= pes.size(); i += 188) {
        const int pid = ((pes[i + 1] & 0x1F) << 8) | pes[i + 2];
        if (pid == 257 && (pes[i + 1] & 0x40)) pes[i + 4 + 8] = 250;  // PES_header_data_length
    }
    testsupport::WriteFile(dir / "pes.mpg", pes);
    MPEGFileInfo longHeader;
    ASSERT_EQ(longHeader.Open((dir / "pes.mpg").c_str()), S_OK);
    EXPECT_EQ(longHeader.LoadAudioStreamInfo(1, 0, 0), E_FAIL);
    EXPECT_EQ(longHeader.LoadAudioStreamInfo(1, 0, 1), S_OK);

    // A sparse transport stream of 4 GiB + 188 bytes: its packets are
    // counted in 64 bits (the low 32 bits of its size would give one).
    const fs::path big = dir / "sparse.mpg";
    testsupport::WriteFile(big, ts);
    std::error_code ec;
    fs::resize_file(big, (std::uint64_t{1} << 32) + 188, ec);
    ASSERT_FALSE(ec) << ec.message();
    {
        MPEGFileInfo sparse;
        ASSERT_EQ(sparse.Open(big.c_str()), S_OK);
        EXPECT_EQ(sparse.Parser()->PacketCount(), static_cast<std::int64_t>(((std::uint64_t{1} << 32) + 188) / 188));
        int w = 0, h = 0;
        EXPECT_EQ(sparse.GetPictureSize(&w, &h), S_OK);
        MemoryImage image(w, h, 32, 0);
        EXPECT_EQ(sparse.DecodeVideoFrame(&image, 0, 0), S_OK);
    }
}
