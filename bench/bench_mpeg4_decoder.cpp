// MPEG-4 visual and H.263 decoding speed beside ffmpeg, single-threaded at
// full picture size. The streams are made here with /usr/bin/ffmpeg (moving
// test pictures with grain): 720x576 and 1280x720 MPEG-4 simple profile
// and advanced simple profile (B-VOPs, quarter samples), 704x576 H.263.
// Every picture is decoded through the test harness's frame rotation; the
// same run times "ffmpeg -threads 1 -i F -f null -". Times are CPU times
// (user and system, the best of three), so that other work on the machine
// weighs less; ffmpeg's are its whole process, and again without its
// start (the run of one picture subtracted). Not a test.
//
//   bench_mpeg4_decoder [FRAMES]      (default 1000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "mpeg4/mpeg4_harness.h"

namespace {

const char* const kFfmpeg = "/usr/bin/ffmpeg";

using benchtime::CommandSeconds;
using benchtime::CpuSeconds;
using benchtime::Run;

struct Stream {
    const char* name;
    const char* size;
    const char* options;
    const char* format;
};

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (!std::filesystem::exists(kFfmpeg)) {
        std::fprintf(stderr, "bench_mpeg4_decoder: %s is missing (apt-get install ffmpeg)\n", kFfmpeg);
        return 1;
    }
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("bench_mpeg4_" +
         std::to_string(static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count())));
    std::filesystem::create_directories(dir);
    const Stream streams[] = {
        {"720x576 simple", "720x576", "-c:v mpeg4 -b:v 4M", "m4v"},
        {"720x576 ASP (B, qpel)", "720x576", "-c:v mpeg4 -b:v 4M -bf 2 -flags +qpel", "m4v"},
        {"1280x720 simple", "1280x720", "-c:v mpeg4 -b:v 6M", "m4v"},
        {"1280x720 ASP (B, qpel)", "1280x720", "-c:v mpeg4 -b:v 6M -bf 2 -flags +qpel", "m4v"},
        {"704x576 H.263", "704x576", "-c:v h263 -b:v 4M", "h263"},
    };
    std::printf("%-24s %6s %10s %10s %6s %10s %6s\n", "stream", "frames", "vtlqro", "ffmpeg", "ratio",
                "ffmpeg-", "ratio");
    int index = 0;
    for (const Stream& s : streams) {
        std::string file = (dir / ("s" + std::to_string(index++) + "." + s.format)).string();
        std::string make = std::string(kFfmpeg) +
                           " -nostdin -hide_banner -loglevel error -y -f lavfi -i \"testsrc2=size=" + s.size +
                           ":rate=25,scroll=h=0.003:v=0.002,noise=alls=10:allf=t\" -frames:v " +
                           std::to_string(frames) + " " + s.options + " -f " + s.format + " " + file;
        if (!Run(make)) {
            std::fprintf(stderr, "could not make %s\n", s.name);
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
        double ours = 1e9;
        int decoded = 0;
        for (int rep = 0; rep < 3; ++rep) {
            const double t0 = CpuSeconds(RUSAGE_SELF);
            mpeg4test::Harness h(data);
            if (h.Open() != 0) break;
            mpeg4test::Picture p;
            int n = 0;
            while (h.Next(&p, false)) n += p.coded ? 1 : 0;
            ours = std::min(ours, CpuSeconds(RUSAGE_SELF) - t0);
            decoded = n;
        }
        if (decoded == 0) {
            std::printf("%-24s decoding failed\n", s.name);
            continue;
        }
        const std::string ff =
            std::string(kFfmpeg) + " -nostdin -hide_banner -loglevel error -threads 1 -i " + file;
        const double whole = CommandSeconds(ff + " -f null -");
        const double start = CommandSeconds(ff + " -frames:v 1 -f null -");
        const double a = decoded / ours, b = frames / whole;
        const double c = whole > start ? (frames - 1) / (whole - start) : 0;
        std::printf("%-24s %6d %10.1f %10.1f %6.2f %10.1f %6.2f\n", s.name, decoded, a, b, a / b, c,
                    c > 0 ? a / c : 0);
    }
    std::filesystem::remove_all(dir);
    std::printf(
        "frames per second of CPU time; ffmpeg: its whole process, ffmpeg-: without its start (one picture's "
        "run subtracted); ratio: vtlqro / ffmpeg (above 1: vtlqro is faster).\n");
    return 0;
}
