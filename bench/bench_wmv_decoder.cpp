// WMV intra-picture decoding speed beside ffmpeg, single-threaded at full
// size (720x576), through the decoder API: ffmpeg's all-intra MS-MPEG4,
// WMV1 and WMV2 streams of testsrc2 (-g 1, fed from AVI by the tests' chunk
// reader; WMV2 with and without its in-loop filter) and the test writer's WMV3 I pictures with random levels (RCV). The same
// run times "ffmpeg -threads 1 -i F -f null -" on the same files (the RCV
// through ffmpeg's RCV reader). Times are CPU times (user and system, the
// best of six), so that other work on the machine weighs less; ffmpeg's
// are its whole process, and again without its start (the run of one
// picture subtracted). The test writer's 720x576 P and B streams (300
// pictures each) are timed the same way, and again with the SSE2
// motion-compensation kernels alone where the level takes faster ones.
// Not a test.
//
//   bench_wmv_decoder [FRAMES] [LEVEL]   (default 100 pictures, the CPU's level)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/simd_caps.h"
#include "cpu_time.h"
#include "wmv/support/avi_frames.h"
#include "wmv/support/memory_input.h"
#include "wmv/support/pb_fixtures.h"
#include "wmv/support/wmv3_writer.h"
#include "wmv/recon/mc_kernels.h"
#include "wmv/wmv_context.h"
#include "wmv/wmv_decoder.h"

namespace {

const char* const kFfmpeg = "/usr/bin/ffmpeg";
// Runs of each decode, the best one counted: a busy machine lengthens some.
constexpr int kRuns = 6;


using benchtime::CpuSeconds;
using benchtime::Run;

// The CPU time of one run of a command.
double OneCommand(const std::string& command) {
    const double t0 = CpuSeconds(RUSAGE_CHILDREN);
    Run(command);
    return CpuSeconds(RUSAGE_CHILDREN) - t0;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Input {
    std::uint32_t fourcc;
    int width, height;
    std::vector<std::uint8_t> sequence_header;
    std::vector<std::vector<std::uint8_t>> frames;
};

// Decodes every frame and asks for I420 output; the pictures decoded, or
// -1 at the first failure. A kernel table, when given, replaces the one of
// the CPU's level.
int DecodeAll(const Input& in, std::vector<std::uint8_t>& out, const WmvMcKernelTable* table = nullptr) {
    wmvtest::MemoryInput input;
    WmvDecoder* d = nullptr;
    if (wmv_create_decoder(&d, &input, in.fourcc, 0, 0, in.width, in.height, 0, in.sequence_header.data(),
                           static_cast<std::uint32_t>(in.sequence_header.size()), 0) != WMV_OK)
        return -1;
    if (table) d->mc = table;
    if (!in.sequence_header.empty()) {
        input.SetFrame(in.sequence_header);
        wmv_decode_sequence_header(d);
    }
    int n = 0;
    for (const auto& f : in.frames) {
        input.SetFrame(f);
        std::uint16_t ready = 0;
        if (wmv_decode_frame(d, &ready, 0) != WMV_OK) {
            n = -1;
            break;
        }
        if (ready && wmv_get_output_frame(d, WmvFourcc("I420"), 12, 0, 0, out.data(), out.size()) == WMV_OK) ++n;
    }
    wmv_destroy_decoder(d);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 100;
    if (argc > 2) base_testing::SetSimdLevelOverride(std::atoi(argv[2]));
    if (!std::filesystem::exists(kFfmpeg)) {
        std::fprintf(stderr, "bench_wmv_decoder: %s is missing (apt-get install ffmpeg)\n", kFfmpeg);
        return 1;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("bench_wmv_" + std::to_string(static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count())));
    std::filesystem::create_directories(dir);
    struct Stream {
        const char* name;
        const char* options;
        std::uint32_t fourcc;
    };
    const Stream streams[] = {
        {"MS-MPEG4 testsrc2 q3", "-c:v msmpeg4 -q:v 3", WmvFourcc("MP43")},
        {"WMV1 testsrc2 q3", "-c:v wmv1 -q:v 3", WmvFourcc("WMV1")},
        {"WMV2 testsrc2 q3", "-c:v wmv2 -q:v 3", WmvFourcc("WMV2")},
        {"WMV2 testsrc2 q8", "-c:v wmv2 -q:v 8", WmvFourcc("WMV2")},
        {"WMV2 +loop q8", "-c:v wmv2 -q:v 8 -flags +loop", WmvFourcc("WMV2")},
    };
    std::vector<std::pair<std::string, Input>> inputs;
    std::vector<std::string> files;
    int index = 0;
    for (const Stream& s : streams) {
        const std::string file = (dir / ("s" + std::to_string(index++) + ".avi")).string();
        if (!Run(std::string(kFfmpeg) + " -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                 "testsrc2=size=720x576:rate=25 -frames:v " + std::to_string(frames) + " -g 1 " + s.options + " " + file)) {
            std::fprintf(stderr, "could not make %s\n", s.name);
            continue;
        }
        const std::optional<wmvtest::AviVideo> v = wmvtest::ReadAviVideo(ReadAll(file));
        if (!v) continue;
        // WMV2 streams carry their extended header as codec private data.
        inputs.push_back({s.name, Input{s.fourcc, v->width, v->height, v->private_data, v->frames}});
        files.push_back(file);
    }
    {
        // The writer's random-level WMV3 I pictures at PQINDEX 1 to 31.
        wmvtest::MemoryInput input;
        WmvDecoder* d = nullptr;
        wmv_create_decoder(&d, &input, WmvFourcc("WMV3"), 0, 0, 720, 576, 0, nullptr, 0, 0);
        const wmvtest::CodeTables t = wmvtest::TablesOf(*d);
        wmvtest::SequenceHeader seq;
        std::vector<wmvtest::RcvFrame> pictures;
        for (int i = 0; i < frames; ++i) {
            wmvtest::IntraPicture p;
            p.header.pqindex = 1 + static_cast<std::uint32_t>(i % 31);
            p.header.transacfrm = static_cast<std::uint32_t>(i % 3);
            p.header.transacfrm2 = static_cast<std::uint32_t>((i + 1) % 3);
            wmvtest::FillRandomMacroblocks(p, seq, 720, 576, t, static_cast<std::uint32_t>(i));
            pictures.push_back({wmvtest::WriteIntraPicture(seq, p, 720, 576, t), true});
        }
        wmv_destroy_decoder(d);
        const std::vector<std::uint8_t> header = wmvtest::WriteSequenceHeader(seq);
        const std::string file = (dir / "writer.rcv").string();
        WriteAll(file, wmvtest::WriteRcv(720, 576, header, pictures, 25));
        Input in{WmvFourcc("WMV3"), 720, 576, header, {}};
        for (const auto& p : pictures) in.frames.push_back(p.data);
        inputs.push_back({"WMV3 writer, random", in});
        files.push_back(file);
    }
    // The writer's P and B streams of the tests: 300 pictures each, one key
    // frame or one every 12 pictures (the RCV through ffmpeg's RCV reader).
    for (const wmvtest::LongStream& l : wmvtest::LongStreams()) {
        const std::vector<std::uint8_t> rcv = wmvtest::WriteLongStream(l.key_interval);
        const std::string file = (dir / (l.name + ".rcv")).string();
        WriteAll(file, rcv);
        Input in{WmvFourcc("WMV3"), 720, 576, {rcv.begin() + 8, rcv.begin() + 12}, {}};
        std::size_t at = 36;
        while (at + 8 <= rcv.size()) {
            const std::size_t size = (rcv[at] | rcv[at + 1] << 8 | rcv[at + 2] << 16 | (rcv[at + 3] & 0x3F) << 24);
            in.frames.emplace_back(rcv.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                   rcv.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
            at += 8 + size;
        }
        inputs.push_back({l.key_interval ? "WMV3 P+B, key every 12" : "WMV3 P+B, one key", in});
        files.push_back(file);
    }
    std::printf("SIMD level %d\n", SimdCaps().level);
    std::printf("%-22s %6s %10s %10s %6s %10s %6s\n", "stream", "frames", "vtlqro", "ffmpeg", "ratio", "ffmpeg-",
                "ratio");
    std::vector<std::uint8_t> out(720 * 576 * 3 / 2);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& name = inputs[i].first;
        const std::string ff = std::string(kFfmpeg) + " -nostdin -hide_banner -loglevel error -threads 1 -i " +
                               files[i];
        // The runs of both decoders take turns, so that a busy spell of the
        // machine does not fall on one of them alone.
        // The P and B streams are also timed with the SSE2 kernels alone
        // where the level's table has members above SSE2.
        const bool pb = name.rfind("WMV3 P+B", 0) == 0;
        const WmvMcKernelTable* sse2 = wmv_sse2_mc_kernel_table();
        const bool also_sse2 = pb && SimdCaps().level == kSimdLevelSse2 && wmv_mc_kernel_table(kSimdLevelSse2) != sse2;
        double ours = 1e9, ours_sse2 = 1e9, whole = 1e9, start = 1e9;
        int decoded = 0, decoded_sse2 = 0;
        for (int rep = 0; rep < kRuns && decoded >= 0; ++rep) {
            const double t0 = CpuSeconds(RUSAGE_SELF);
            decoded = DecodeAll(inputs[i].second, out);
            ours = std::min(ours, CpuSeconds(RUSAGE_SELF) - t0);
            if (also_sse2) {
                const double t1 = CpuSeconds(RUSAGE_SELF);
                decoded_sse2 = DecodeAll(inputs[i].second, out, sse2);
                ours_sse2 = std::min(ours_sse2, CpuSeconds(RUSAGE_SELF) - t1);
            }
            whole = std::min(whole, OneCommand(ff + " -f null - 2>/dev/null"));
            start = std::min(start, OneCommand(ff + " -frames:v 1 -f null - 2>/dev/null"));
        }
        if (decoded <= 0) {
            std::printf("%-22s does not decode\n", name.c_str());
            continue;
        }
        const int n = static_cast<int>(inputs[i].second.frames.size());
        const double b = n / whole;
        const double c = whole > start ? (n - 1) / (whole - start) : 0;
        auto row = [&](const std::string& label, int count, double seconds) {
            const double a = count / seconds;
            std::printf("%-22s %6d %10.1f %10.1f %6.2f %10.1f %6.2f\n", label.c_str(), count, a, b, a / b, c,
                        c > 0 ? a / c : 0);
        };
        row(name, decoded, ours);
        if (also_sse2 && decoded_sse2 > 0) row("  SSE2 kernels alone", decoded_sse2, ours_sse2);
    }
    std::filesystem::remove_all(dir);
    std::printf(
        "frames per second of CPU time; ffmpeg: its whole process, ffmpeg-: without its start (one picture's "
        "run subtracted); ratio: vtlqro / ffmpeg (above 1: vtlqro is faster).\n");
    return 0;
}
