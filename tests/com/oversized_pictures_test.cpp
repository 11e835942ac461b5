// Thumbnail requests through the tool on small files whose headers claim
// vast pictures: each ends quickly and small, with a picture or a failure,
// never a success without one. The inputs come from the generator in
// tests/support/oversized_pictures.h; copies are kept as regression files.
// MPEG pictures over the memory a picture request may take are refused at
// once, with the reason.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "com_doubles.h"
#include "support/oversized_pictures.h"
#include "support/test_support.h"

extern char** environ;

namespace {

using testsupport::kSanitized;

struct ChildRun {
    int status = -1;  // the exit code, or -1 when the process did not exit
    double seconds = 0;
    long peakKiB = 0;
    std::string out, err;  // what it wrote
};

// Runs a program with its output and errors sent to files of the test's
// folder, and measures its wall time and peak resident memory.
ChildRun Measure(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string out = (testsupport::TempDir() / "out.txt").string();
    const std::string err = (testsupport::TempDir() / "err.txt").string();
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&files);
        return run;
    }
    posix_spawn_file_actions_destroy(&files);
    int wstatus = 0;
    rusage usage{};
    if (wait4(pid, &wstatus, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    const auto text = [](const std::string& path) {
        const auto b = testsupport::ReadFile(path);
        return std::string(b.begin(), b.end());
    };
    run.out = text(out);
    run.err = text(err);
    return run;
}

// Width and height of a PNG file's header; 0 when it is not one.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::vector<std::uint8_t>& b) {
    if (b.size() < 24 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return {0, 0};
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
               static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
    };
    return {be32(16), be32(20)};
}

TEST(OversizedPictures, RegressionCopiesAreWhatTheGeneratorMakes) {
    for (const auto& p : testsupport::OversizedPictures()) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(testsupport::ReadFile(testsupport::DataDir() / "regress" / p.name), p.make());
    }
}

TEST(OversizedPictures, ThumbnailsEndQuicklyWithAPictureOrAFailure) {
    comtest::ScopedStore store("oversized.reg");
    ASSERT_EQ(Measure({VTLQRO_REGSVR_PATH, VTLQRO_MODULE_PATH}).status, 0);
    for (const auto& p : testsupport::OversizedPictures()) {
        SCOPED_TRACE(p.name);
        const auto input = testsupport::TempDir() / p.name;
        testsupport::WriteFile(input, p.make());
        const auto png = testsupport::TempDir() / "thumb.png";
        std::filesystem::remove(png);
        const ChildRun run = Measure({VTLQRO_PROBE_PATH, "--thumb", png.string(), "--size", "64x48", input.string()});
        ASSERT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status;
        if (run.status == 0) {
            EXPECT_EQ(PngSize(testsupport::ReadFile(png)), std::make_pair(64u, 48u));
        } else {
            EXPECT_FALSE(std::filesystem::exists(png));
        }
        // The sanitizer build only has to end cleanly.
        if (kSanitized) continue;
        EXPECT_LT(run.seconds, 0.5);
        EXPECT_LT(run.peakKiB, 128 * 1024);
    }
}

// The regression input (a program stream whose sequence header claims
// 4816 x 12864) and an MPEG-2 file patched to that size: both segment
// getters fail in the dump, the thumbnail is refused, and
// neither run comes near the 256 MiB bound (as designed: 0.8 s and
// 700 MB for the dump).
TEST(OversizedPictures, MpegPicturesOverTheRequestBoundAreRefusedAtOnce) {
    comtest::ScopedStore store("oversized-mpeg.reg");
    ASSERT_EQ(Measure({VTLQRO_REGSVR_PATH, VTLQRO_MODULE_PATH}).status, 0);
    const auto patched = testsupport::TempDir() / "patched-4816x12864.m2v";
    testsupport::WriteFile(patched, testsupport::MpegWithPictureSize(
                                        testsupport::ReadFile(testsupport::DataDir() / "video" / "mpeg" / "es-mpeg2.m2v"),
                                        4816, 12864));
    for (const auto& input : {testsupport::DataDir() / "regress" / "mpeg2-huge-picture.m4a", patched}) {
        SCOPED_TRACE(input.filename().string());
        const ChildRun dump = Measure({VTLQRO_PROBE_PATH, "--json", "--picture", input.string()});
        EXPECT_EQ(dump.status, 0);
        // The public wrapper answers E_FAIL for every refusal of the engine's.
        EXPECT_NE(dump.out.find("\"GetSegType\": {\"error\": \"E_FAIL\"}"), std::string::npos) << dump.out;
        EXPECT_NE(dump.out.find("\"GetSegData\": {\"error\": \"E_FAIL\"}"), std::string::npos);
        const auto png = testsupport::TempDir() / "thumb.png";
        const ChildRun thumb = Measure({VTLQRO_PROBE_PATH, "--thumb", png.string(), "--size", "64x48", input.string()});
        EXPECT_EQ(thumb.status, 1);
        EXPECT_FALSE(std::filesystem::exists(png));
        // The line itself: ProbeTool.RefusedPicturesSayWhyInTheUsersTerms.
        EXPECT_NE(thumb.err.find(": no picture: MPEG video of 4816 x 12864"), std::string::npos) << thumb.err;
        if (kSanitized) continue;
        for (const ChildRun& run : {dump, thumb}) {
            EXPECT_LT(run.seconds, 0.5);
            EXPECT_LT(run.peakKiB, 128 * 1024);
        }
    }
}

}  // namespace
