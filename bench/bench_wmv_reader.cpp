// WMV3 decoding through the ASF reader beside the decoder API alone and
// ffmpeg, single-threaded, in one run: the tests' writer stream with P and
// B pictures between key frames every 12 pictures (wmvtest::WriteGopStream)
// in ffmpeg's ASF copy. The reader reads in cursor reading, hands the
// decoder its objects in pieces of at most 512 bytes and converts every
// picture to I420 (asf_get_video_frame); the decoder alone gets the same
// objects from memory in 512-byte pieces and converts the same way;
// "ffmpeg -threads 1 -i F -f null -" decodes the ASF file. CPU times (user
// and system), the best of three; ffmpeg's are its whole process, and
// again without its start (the run of one picture subtracted). Not a test.
//
//   bench_wmv_reader [SECONDS] [WIDTH HEIGHT]   (default 20 s at 720x576)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asf/asf_reader.h"
#include "cpu_time.h"
#include "wmv/support/gop_stream.h"
#include "wmv/support/memory_input.h"
#include "wmv/wmv_decoder.h"

namespace {

const char* const kFfmpeg = "/usr/bin/ffmpeg";

using benchtime::CommandSeconds;
using benchtime::CpuSeconds;
using benchtime::Run;

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The writer's RCV layout: the sequence header and the frames.
struct Stream {
    Bytes sequenceHeader;
    std::vector<Bytes> frames;
};

Stream FramesOf(const Bytes& rcv) {
    Stream s;
    s.sequenceHeader.assign(rcv.begin() + 8, rcv.begin() + 12);
    const std::uint32_t count = Le32(rcv, 0) & 0xFFFFFF;
    for (std::size_t at = 36, i = 0; i < count && at + 8 <= rcv.size(); ++i) {
        const std::size_t size = Le32(rcv, at) & 0x3FFFFFFF;
        at += 8;
        if (rcv.size() - at < size) break;
        s.frames.emplace_back(rcv.begin() + static_cast<long>(at), rcv.begin() + static_cast<long>(at + size));
        at += size;
    }
    return s;
}

std::size_t I420Bytes(int w, int h) { return static_cast<std::size_t>((w + 3) / 4 * 4) * h * 3 / 2; }

// The decoder alone: the pictures converted, or -1 at the first failure.
int DecodeAlone(const Stream& s, int w, int h, Bytes& out) {
    wmvtest::MemoryInput input;
    WmvDecoder* d = nullptr;
    if (wmv_create_decoder(&d, &input, WmvFourcc("WMV3"), 0, 0, w, h, -1, s.sequenceHeader.data(),
                           static_cast<std::uint32_t>(s.sequenceHeader.size()), 1) != WMV_OK)
        return -1;
    input.SetFrame(s.sequenceHeader);
    int n = wmv_decode_sequence_header(d) == WMV_OK ? 0 : -1;
    for (std::size_t i = 0; n >= 0 && i < s.frames.size(); ++i) {
        input.SetFrame(s.frames[i]);
        std::uint16_t ready = 0;
        if (wmv_decode_frame(d, &ready, 0) != WMV_OK) {
            n = -1;
            break;
        }
        if (ready && wmv_get_output_frame(d, WmvFourcc("I420"), 12, 0, 0, out.data(),
                                          static_cast<std::uint32_t>(out.size())) == WMV_OK)
            ++n;
    }
    wmv_destroy_decoder(d);
    return n;
}

// Through the reader: the pictures taken, or -1 at the first failure.
int DecodeThroughReader(const std::string& path, Bytes& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::uint8_t buffer[kAsfSourceBufferSize];
    AsfSource source{f, buffer};
    AsfReader* r = asf_create(&source);
    int n = -1;
    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    if (r && asf_open(&r, kAsfOutputI420, 0, -1, kAsfReadCursor) == ASF_OK &&
        asf_get_stream_list(r, &count, &list) == ASF_OK) {
        std::vector<AsfStreamEntry> selection(list, list + count);
        for (AsfStreamEntry& e : selection) e.kind = e.kind == kAsfKindVideo ? kAsfModeDecoded : kAsfModeOff;
        if (asf_open_decoders(&r, selection.data()) == ASF_OK) n = 0;
        for (int i = 0; n >= 0 && i < 1000000; ++i) {
            std::uint32_t stream = 0, info = 0;
            const AsfStatus st = asf_read_next_sample(r, &stream, &info, 0);
            if (st == ASF_END_OF_DATA || (st == ASF_OK && stream == kAsfNoStream)) break;
            if (st != ASF_OK) {
                n = -1;
                break;
            }
            std::uint32_t size = 0;
            if (info == 1 && asf_get_video_frame(r, out.data(), static_cast<std::uint32_t>(out.size()), &size, nullptr,
                                                 nullptr, 0) == ASF_OK &&
                size)
                ++n;
        }
    }
    asf_close(&r);
    std::fclose(f);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int w = argc > 3 ? std::atoi(argv[2]) : 720, h = argc > 3 ? std::atoi(argv[3]) : 576;
    if (seconds < 1 || w < 16 || h < 16 || w > 4096 || h > 4096) {
        std::fprintf(stderr, "usage: bench_wmv_reader [SECONDS] [WIDTH HEIGHT]\n");
        return 2;
    }
    if (!std::filesystem::exists(kFfmpeg)) {
        std::fprintf(stderr, "bench_wmv_reader: %s is missing (apt-get install ffmpeg)\n", kFfmpeg);
        return 1;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("bench_wmv_reader_" +
         std::to_string(static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count())));
    std::filesystem::create_directories(dir);
    const Bytes rcv = wmvtest::WriteGopStream(w, h, seconds * 25, 1);
    const std::string rcvPath = (dir / "gop.rcv").string(), asfPath = (dir / "gop.asf").string();
    {
        std::ofstream out(rcvPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(rcv.data()), static_cast<std::streamsize>(rcv.size()));
    }
    if (!Run(std::string(kFfmpeg) + " -nostdin -hide_banner -loglevel error -y -i " + rcvPath +
             " -c copy -f asf " + asfPath + " 2>/dev/null")) {
        std::fprintf(stderr, "bench_wmv_reader: ffmpeg could not copy the stream into ASF\n");
        return 1;
    }
    const Stream s = FramesOf(rcv);
    Bytes out(I420Bytes(w, h) + 64);
    double alone = 1e9, reader = 1e9;
    int decoded = 0, read = 0;
    for (int rep = 0; rep < 3; ++rep) {
        double t0 = CpuSeconds(RUSAGE_SELF);
        decoded = DecodeAlone(s, w, h, out);
        alone = std::min(alone, CpuSeconds(RUSAGE_SELF) - t0);
        t0 = CpuSeconds(RUSAGE_SELF);
        read = DecodeThroughReader(asfPath, out);
        reader = std::min(reader, CpuSeconds(RUSAGE_SELF) - t0);
    }
    const std::string ff = std::string(kFfmpeg) + " -nostdin -hide_banner -loglevel error -threads 1 -i " + asfPath;
    const double whole = CommandSeconds(ff + " -f null - 2>/dev/null");
    const double start = CommandSeconds(ff + " -frames:v 1 -f null - 2>/dev/null");
    std::filesystem::remove_all(dir);
    const int n = static_cast<int>(s.frames.size());
    std::printf("WMV3 writer stream, %dx%d, %d pictures (key frames every %d, P and B between), %zu bytes\n", w, h, n,
                wmvtest::kGopLength, rcv.size());
    if (decoded <= 0 || read <= 0) {
        std::printf("decoding failed: decoder alone %d, reader %d\n", decoded, read);
        return 1;
    }
    const double a = decoded / alone, r = read / reader, f = n / whole;
    const double fs = whole > start ? (n - 1) / (whole - start) : 0;
    std::printf("%-38s %8s %10s\n", "", "pictures", "per s CPU");
    std::printf("%-38s %8d %10.1f\n", "through the reader (512-byte pieces)", read, r);
    std::printf("%-38s %8d %10.1f\n", "the decoder API alone", decoded, a);
    std::printf("%-38s %8d %10.1f\n", "ffmpeg -threads 1 (whole process)", n, f);
    std::printf("%-38s %8d %10.1f\n", "ffmpeg -threads 1 (without start)", n - 1, fs);
    std::printf("reader / decoder alone %.2f; reader / ffmpeg %.2f (%.2f without its start); decoder alone / ffmpeg "
                "%.2f (%.2f)\n",
                r / a, r / f, fs > 0 ? r / fs : 0, a / f, fs > 0 ? a / fs : 0);
    std::printf("ratios of pictures per second of CPU time: above 1, the first is faster.\n");
    return 0;
}
