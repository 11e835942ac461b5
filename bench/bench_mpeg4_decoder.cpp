// MPEG-4 visual and H.263 decoding speed beside ffmpeg, single-threaded at
// full picture size. The streams are made here with /usr/bin/ffmpeg (moving
// test pictures with grain): 720x576 and 1280x720 MPEG-4 simple profile
// and advanced simple profile (B-VOPs, quarter samples), 704x576 H.263.
// Every picture is decoded through the test harness's frame rotation; the
// same run times "ffmpeg -threads 1 -i F -f null -". Not a test.
//
//   bench_mpeg4_decoder [FRAMES]      (default 250)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mpeg4/mpeg4_harness.h"

namespace {

const char* const kFfmpeg = "/usr/bin/ffmpeg";

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Stream {
    const char* name;
    const char* size;
    const char* options;
    const char* format;
};

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 250;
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
    std::printf("%-26s %7s %12s %12s %8s\n", "stream", "frames", "vtlqro fps", "ffmpeg fps", "ratio");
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
        double ours = 1e9, theirs = 1e9;
        int decoded = 0;
        for (int rep = 0; rep < 3; ++rep) {
            auto t0 = std::chrono::steady_clock::now();
            mpeg4test::Harness h(data);
            if (h.Open() != 0) break;
            mpeg4test::Picture p;
            int n = 0;
            while (h.Next(&p, false)) n += p.coded ? 1 : 0;
            ours = std::min(ours, Seconds(t0));
            decoded = n;
            auto t1 = std::chrono::steady_clock::now();
            Run(std::string(kFfmpeg) + " -nostdin -hide_banner -loglevel error -threads 1 -i " + file +
                " -f null -");
            theirs = std::min(theirs, Seconds(t1));
        }
        if (decoded == 0) {
            std::printf("%-26s decoding failed\n", s.name);
            continue;
        }
        double a = decoded / ours, b = frames / theirs;
        std::printf("%-26s %7d %12.1f %12.1f %8.2f\n", s.name, decoded, a, b, a / b);
    }
    std::filesystem::remove_all(dir);
    std::printf(
        "ratio: vtlqro fps / ffmpeg fps (above 1: vtlqro is faster); ffmpeg's time is its whole process.\n");
    return 0;
}
