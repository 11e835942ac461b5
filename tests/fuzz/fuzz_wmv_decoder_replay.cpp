// Replays the WMV decoder's fuzz target without a fuzzer: every stream file
// under the given paths turned into the target's inputs (fuzz_wmv_decoder.h)
// at the portable and the SSE2 level, then deterministic damage of each:
// cuts at many lengths, bytes overwritten inside the frames, the frames
// read as another FOURCC, other piece sizes (a PRNG seeded by the file's
// name and size). A fault aborts with the input named and written as
// replay-crash.bin in the working folder.
//
// The stream files: the test writer's RCV streams (.rcv) and sprite streams
// (.spr, the tests' own container: the decoder is made at the sprite's size,
// as the ASF reader makes it again), AVI files (.avi, cut by the tests'
// chunk reader) and ASF files (.asf, .wmv: the first video stream's
// compressed objects through the ASF reader). In a folder an
// ASF copy of an RCV or AVI stream of the same name is left out: it holds
// the same frames.
//
//   fuzz_wmv_decoder_replay PATH...              replay streams and damage
//   fuzz_wmv_decoder_replay --seeds OUTDIR PATH  write the seed corpus
//   fuzz_wmv_decoder_replay --raw FILE...        run fuzzer inputs as they are
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "asf/asf_context.h"
#include "fuzz_wmv_decoder.h"
#include "wmv/support/avi_frames.h"
#include "wmv/support/sprite_writer.h"

#if defined(VTLQRO_SANITIZE)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;
using wmvfuzz::Bytes;

namespace {

std::string gCurrent;
Bytes gInput;

void ReportCurrent() {
    std::fprintf(stderr, "\nfuzz_wmv_decoder_replay: fault on %s\n", gCurrent.c_str());
    if (FILE* f = std::fopen("replay-crash.bin", "wb")) {
        if (!gInput.empty()) std::fwrite(gInput.data(), 1, gInput.size(), f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz_wmv_decoder_replay: input written to replay-crash.bin\n");
    }
}

extern "C" void OnSignal(int sig) {
    ReportCurrent();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

Bytes ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The index of a FOURCC among the target's, in either letter case; -1 for
// any other.
int FourccIndex(std::uint32_t fourcc) {
    std::string name;
    for (int i = 0; i < 4; ++i) name += static_cast<char>(std::toupper(static_cast<int>((fourcc >> (8 * i)) & 0xFF)));
    for (int i = 0; i < 4; ++i)
        if (name == wmvfuzz::kFourccs[i]) return i;
    return -1;
}

// The test writer's RCV layout: 36 bytes of header (frame count, the
// 4-byte sequence header, height, width), then each frame behind its size,
// key flag and time stamp.
std::optional<wmvfuzz::Stream> FromRcv(const Bytes& b) {
    if (b.size() < 36 || b[3] != 0xC5 || Le32(b, 4) != 4) return std::nullopt;
    wmvfuzz::Stream s;
    s.fourcc = 3;
    s.private_data.assign(b.begin() + 8, b.begin() + 12);
    s.height = static_cast<std::uint16_t>(Le32(b, 12));
    s.width = static_cast<std::uint16_t>(Le32(b, 16));
    std::size_t at = 36;
    for (std::uint32_t i = 0; i < (Le32(b, 0) & 0xFFFFFF) && b.size() - at >= 8; ++i) {
        const std::uint32_t n = Le32(b, at) & 0x3FFFFFFF;
        at += 8;
        if (b.size() - at < n) break;
        s.frames.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return s;
}

std::optional<wmvfuzz::Stream> FromSprite(const Bytes& b) {
    const std::optional<wmvtest::SpriteStream> sprite = wmvtest::ParseSpriteStream(b);
    if (!sprite) return std::nullopt;
    wmvfuzz::Stream s;
    s.fourcc = 3;
    s.width = static_cast<std::uint16_t>(sprite->width);
    s.height = static_cast<std::uint16_t>(sprite->height);
    s.private_data = sprite->sequence_header;
    for (const wmvtest::SpriteStream::Frame& f : sprite->frames) s.frames.push_back(f.data);
    return s;
}

std::optional<wmvfuzz::Stream> FromAvi(const Bytes& b) {
    const std::optional<wmvtest::AviVideo> v = wmvtest::ReadAviVideo(b);
    if (!v || FourccIndex(v->fourcc) < 0) return std::nullopt;
    wmvfuzz::Stream s;
    s.fourcc = static_cast<std::uint8_t>(FourccIndex(v->fourcc));
    s.width = static_cast<std::uint16_t>(v->width);
    s.height = static_cast<std::uint16_t>(v->height);
    s.private_data = v->private_data;
    s.frames = v->frames;
    return s;
}

// The first video stream's objects, read compressed.
std::optional<wmvfuzz::Stream> FromAsf(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> buffer(kAsfSourceBufferSize);
    AsfSource source{file, buffer.data()};
    AsfReader* r = asf_create(&source);
    std::optional<wmvfuzz::Stream> out;
    if (r && asf_open(&r, kAsfOutputCompressed, 0, -1, kAsfReadCursor) == ASF_OK && r->videoCount > 0) {
        const AsfVideoStream& v = *r->video[0];
        wmvfuzz::Stream s;
        const int index = FourccIndex(v.bitmap.biCompression);
        std::uint32_t count = 0;
        const AsfStreamEntry* list = nullptr;
        if (index >= 0 && asf_get_stream_list(r, &count, &list) == ASF_OK) {
            s.fourcc = static_cast<std::uint8_t>(index);
            s.width = static_cast<std::uint16_t>(v.encodedWidth);
            s.height = static_cast<std::uint16_t>(v.encodedHeight);
            s.private_data = v.codecData;
            std::vector<AsfStreamEntry> selection(list, list + count);
            for (AsfStreamEntry& e : selection)
                e.kind = e.streamNumber == v.streamNumber ? kAsfModeCompressed : kAsfModeOff;
            if (asf_open_decoders(&r, selection.data()) == ASF_OK) {
                Bytes piece(1 << 16);
                for (int i = 0; i < 400; ++i) {
                    std::uint32_t stream = 0, info = 0;
                    if (asf_read_next_sample(r, &stream, &info, 0) != ASF_OK || stream == kAsfNoStream) break;
                    if (stream != v.streamNumber) continue;
                    Bytes frame;
                    for (int k = 0; k < 4096; ++k) {
                        std::uint32_t size = 0, key = 0;
                        std::uint64_t time = 0;
                        if (asf_get_video_frame(r, piece.data(), static_cast<std::uint32_t>(piece.size()), &size,
                                                &time, &key, 0) != ASF_OK ||
                            size == 0)
                            break;
                        frame.insert(frame.end(), piece.begin(), piece.begin() + size);
                    }
                    s.frames.push_back(std::move(frame));
                }
                out = std::move(s);
            }
        }
    }
    asf_close(&r);
    std::fclose(file);
    return out;
}

std::optional<wmvfuzz::Stream> StreamOf(const fs::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".rcv") return FromRcv(ReadFile(p));
    if (ext == ".spr") return FromSprite(ReadFile(p));
    if (ext == ".avi") return FromAvi(ReadFile(p));
    if (ext == ".asf" || ext == ".wmv") return FromAsf(p);
    return std::nullopt;
}

std::uint64_t Fnv1a(const std::string& s, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

long gRuns = 0;
bool gVerbose = false;

void Run(const std::string& what, const Bytes& input) {
    gCurrent = what;
    if (gVerbose) std::fprintf(stderr, "%s\n", what.c_str());
    gInput = input;
    LLVMFuzzerTestOneInput(gInput.data(), gInput.size());
    ++gRuns;
}

void Replay(const std::string& label, const wmvfuzz::Stream& s) {
    const std::string name = fs::path(label).filename().string();
    const Bytes input = wmvfuzz::InputOf(s, 0);
    Run(label + " portable", input);
    Run(label + " sse2", wmvfuzz::InputOf(s, 1));
    std::mt19937_64 prng(Fnv1a(name, input.size()));
    // Cuts: in the header and the private data, through the first frames,
    // eighths of the input and one byte short.
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n < 12; ++n) cuts.push_back(n);
    for (std::size_t n : {16, 24, 40, 64, 100, 200, 400, 700}) cuts.push_back(n);
    for (std::size_t k = 1; k < 8; ++k) cuts.push_back(input.size() * k / 8);
    cuts.push_back(input.size() - 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (const std::size_t n : cuts) {
        if (n >= input.size()) continue;
        Bytes cut(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
        if (cut.size() > 1) cut[1] = static_cast<std::uint8_t>(n % 2);
        Run(label + " cut at " + std::to_string(n), cut);
    }
    // Bytes overwritten anywhere after the header, at either level and with
    // small pieces now and then.
    for (int copy = 0; copy < 12; ++copy) {
        Bytes damaged = input;
        damaged[1] = static_cast<std::uint8_t>(copy % 2);
        if (copy % 4 == 3) damaged[2] = static_cast<std::uint8_t>(1 + prng() % 40);
        const int count = 1 + static_cast<int>(prng() % 8);
        std::string where;
        for (int i = 0; i < count && damaged.size() > wmvfuzz::kHeaderBytes; ++i) {
            const std::size_t at = wmvfuzz::kHeaderBytes + prng() % (damaged.size() - wmvfuzz::kHeaderBytes);
            damaged[at] = prng() % 4 == 0 ? static_cast<std::uint8_t>(prng() % 2 ? 0xFF : 0x00)
                                          : static_cast<std::uint8_t>(prng());
            where += " " + std::to_string(at);
        }
        Run(label + " bytes" + where, damaged);
    }
    // The same frames read as every other FOURCC.
    for (std::uint8_t f = 0; f < 4; ++f) {
        if (f == s.fourcc) continue;
        Bytes other = input;
        other[0] = f;
        Run(label + " as " + wmvfuzz::kFourccs[f], other);
    }
}

// The stream files under a path; in a folder, an ASF file beside an RCV or
// AVI file of the same name is its copy and left out.
void Collect(const fs::path& path, std::vector<fs::path>* out) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        out->push_back(path);
        return;
    }
    std::set<std::string> stems;
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(path, ec)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext == ".rcv" || ext == ".avi") stems.insert((e.path().parent_path() / e.path().stem()).string());
        if (ext == ".rcv" || ext == ".avi" || ext == ".spr" || ext == ".asf" || ext == ".wmv") found.push_back(e.path());
    }
    for (const fs::path& p : found)
        if (p.extension() == ".rcv" || p.extension() == ".avi" || p.extension() == ".spr" ||
            !stems.count((p.parent_path() / p.stem()).string()))
            out->push_back(p);
}

}  // namespace

int main(int argc, char** argv) {
    bool raw = false;
    std::string seeds;
    std::vector<fs::path> roots;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--verbose") {
            gVerbose = true;
        } else if (a == "--raw") {
            raw = true;
        } else if (a == "--seeds" && i + 1 < argc) {
            seeds = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: fuzz_wmv_decoder_replay [--verbose] [--seeds OUTDIR] [--raw] PATH...\n");
            return 2;
        } else {
            roots.emplace_back(a);
        }
    }
    std::vector<fs::path> files;
    for (const fs::path& r : roots) {
        if (raw) {
            files.push_back(r);
        } else {
            Collect(r, &files);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "fuzz_wmv_decoder_replay: no files\n");
        return 2;
    }
    std::signal(SIGABRT, OnSignal);
    std::signal(SIGSEGV, OnSignal);
    std::signal(SIGBUS, OnSignal);
    std::signal(SIGFPE, OnSignal);
#if defined(VTLQRO_SANITIZE)
    __sanitizer_set_death_callback(ReportCurrent);
#endif
    const auto start = std::chrono::steady_clock::now();
    if (raw) {
        for (const fs::path& p : files) Run(p.string(), ReadFile(p));
        return 0;
    }
    if (!seeds.empty()) {
        std::error_code ec;
        fs::create_directories(seeds, ec);
        int n = 0;
        for (const fs::path& p : files) {
            const std::optional<wmvfuzz::Stream> s = StreamOf(p);
            if (!s) continue;
            for (std::uint8_t level : {0, 1}) {
                const Bytes input = wmvfuzz::InputOf(*s, level, 0, 16);
                std::ofstream f(fs::path(seeds) / (p.stem().string() + "_" + p.extension().string().substr(1) +
                                                   (level ? "_sse2" : "_portable")),
                                std::ios::binary);
                f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
                n += f ? 1 : 0;
            }
        }
        std::printf("%d seeds in %s\n", n, seeds.c_str());
        return 0;
    }
    int streams = 0;
    for (const fs::path& p : files) {
        // ASF files without a video stream of the decoder are passed over;
        // an RCV or AVI file that reads as none is a fault of the test data.
        const std::optional<wmvfuzz::Stream> s = StreamOf(p);
        if (!s) {
            if (p.extension() == ".asf" || p.extension() == ".wmv") continue;
            std::fprintf(stderr, "fuzz_wmv_decoder_replay: %s holds no stream of the decoder\n", p.c_str());
            return 1;
        }
        Replay(p.string(), *s);
        ++streams;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d streams, %ld inputs, %.1f s\n", streams, gRuns, seconds);
    return streams > 0 ? 0 : 1;
}
