// Replays the fuzz target without a fuzzer: every file under the given
// paths (each under its own extension), then deterministic damage of each:
// cuts at many lengths and bytes overwritten within the first 512, from a
// PRNG seeded by the file's name and size. A fault aborts with the input
// named and written next to the working folder as replay-crash.bin. A
// target that takes a time byte after the extension byte gets the whole
// file at every time and each copy at one of them in turn.
//
//   fuzz_request_replay [--flat] PATH...         replay files and damage
//   fuzz_request_replay --seeds OUTDIR PATH...   write the seed corpus
//   fuzz_request_replay --raw FILE...            run fuzzer inputs as they are
//   fuzz_request_replay --once FILE...           each file once, undamaged
//
// --flat takes only the files right inside each folder; --verbose names
// each input before it runs (a sanitizer that ends the process without the
// death callback leaves the last name on standard error). Seeds carry the
// extension byte (and the time byte) in front, as the fuzzer's inputs do.
// Files run in the order of their paths.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_request.h"

#if defined(VTLQRO_SANITIZE)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// What is running now, for the report of a fault. A fault at exit (a
// sanitizer's leak check, a library's destructor) is reported after the
// globals are destroyed: the name sits in a fixed buffer and the input in a
// vector never destroyed.
char gCurrent[4096];
Bytes& gInput = *new Bytes;

void SetCurrent(const std::string& what) {
    const std::size_t n = std::min(what.size(), sizeof gCurrent - 1);
    std::memcpy(gCurrent, what.data(), n);
    gCurrent[n] = '\0';
}

void ReportCurrent() {
    std::fprintf(stderr, "\nfuzz_request_replay: fault on %s\n", gCurrent);
    if (FILE* f = std::fopen("replay-crash.bin", "wb")) {
        if (!gInput.empty()) std::fwrite(gInput.data(), 1, gInput.size(), f);
        std::fclose(f);
        std::fprintf(stderr,
                     "fuzz_request_replay: input (extension byte first) written to replay-crash.bin\n");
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

void Collect(const fs::path& path, bool flat, std::vector<fs::path>* out) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        out->push_back(path);
        return;
    }
    if (flat) {
        for (const auto& e : fs::directory_iterator(path, ec))
            if (e.is_regular_file()) out->push_back(e.path());
    } else {
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            if (e.is_regular_file()) out->push_back(e.path());
    }
}

std::uint64_t Fnv1a(const std::string& s, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::size_t OpenDescriptors() {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

long gRuns = 0;
bool gVerbose = false;

// A target with a time byte takes it after the extension byte.
void Run(const std::string& what, std::uint8_t extension, std::size_t time, const std::uint8_t* body,
         std::size_t size) {
    const bool timed = FuzzTimeCount() != 0;
    SetCurrent(timed ? what + " time " + std::to_string(time % FuzzTimeCount()) : what);
    if (gVerbose) std::fprintf(stderr, "%s\n", gCurrent);
    gInput.assign(1, extension);
    if (timed) gInput.push_back(static_cast<std::uint8_t>(time % FuzzTimeCount()));
    gInput.insert(gInput.end(), body, body + size);
    LLVMFuzzerTestOneInput(gInput.data(), gInput.size());
    ++gRuns;
}

// The file as it is, then cut and damaged copies.
void Replay(const fs::path& path) {
    const Bytes bytes = ReadFile(path);
    const std::string name = path.filename().string();
    const std::uint8_t own = static_cast<std::uint8_t>(FuzzExtensionIndex(name));
    const std::string label = path.string();
    // The whole file at every time; each cut and damaged copy at one, in turn.
    for (std::size_t t = 0; t < std::max<std::size_t>(FuzzTimeCount(), 1); ++t)
        Run(label, own, t, bytes.data(), bytes.size());
    std::size_t turn = 0;

    // Cuts: every length up to 16, the header sizes that matter to the
    // formats here, eighths of the file and one byte short.
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n < 16; ++n) cuts.push_back(n);
    for (std::size_t n : {18, 24, 32, 40, 44, 54, 64, 100, 128, 256, 512, 1024, 2048, 4096})
        cuts.push_back(n);
    for (std::size_t k = 1; k < 8; ++k) cuts.push_back(bytes.size() * k / 8);
    if (!bytes.empty()) cuts.push_back(bytes.size() - 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t n : cuts)
        if (n < bytes.size()) Run(label + " cut at " + std::to_string(n), own, turn++, bytes.data(), n);

    // Damage over the first 512 bytes: 1 to 8 bytes overwritten per copy,
    // the last copies under another extension picked by the PRNG.
    if (bytes.empty()) return;
    std::mt19937_64 prng(Fnv1a(name, bytes.size()));
    const std::size_t span = std::min<std::size_t>(bytes.size(), 512);
    constexpr int kCopies = 12;
    for (int copy = 0; copy < kCopies; ++copy) {
        Bytes damaged = bytes;
        const int count = 1 + static_cast<int>(prng() % 8);
        std::string where;
        for (int i = 0; i < count; ++i) {
            const std::size_t at = prng() % span;
            const std::uint8_t value = prng() % 4 == 0 ? static_cast<std::uint8_t>(prng() % 2 ? 0xFF : 0x00)
                                                       : static_cast<std::uint8_t>(prng());
            damaged[at] = value;
            where += " " + std::to_string(at) + "=" + std::to_string(value);
        }
        const std::uint8_t ext =
            copy >= kCopies - 3 ? static_cast<std::uint8_t>(prng() % FuzzExtensionCount()) : own;
        Run(label + " ext " + std::to_string(ext) + " bytes" + where, ext, turn++, damaged.data(), damaged.size());
    }
}

int WriteSeeds(const fs::path& out, const std::vector<fs::path>& files) {
    std::error_code ec;
    fs::create_directories(out, ec);
    int n = 0;
    // A target with a time byte gets one seed per time, named "..._tN".
    const std::size_t times = std::max<std::size_t>(FuzzTimeCount(), 1);
    for (const fs::path& p : files) {
        const Bytes bytes = ReadFile(p);
        // The path's names joined by '_', without "." and "..".
        std::string name;
        for (const fs::path& part : p) {
            const std::string s = part.string();
            if (s.empty() || s == "." || s == ".." || s == "/") continue;
            name += (name.empty() ? "" : "_") + s;
        }
        for (std::size_t t = 0; t < times; ++t) {
            Bytes seed(1, static_cast<std::uint8_t>(FuzzExtensionIndex(p.filename().string())));
            if (FuzzTimeCount()) seed.push_back(static_cast<std::uint8_t>(t));
            seed.insert(seed.end(), bytes.begin(), bytes.end());
            std::ofstream f(out / (FuzzTimeCount() ? name + "_t" + std::to_string(t) : name), std::ios::binary);
            f.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
            if (f) ++n;
        }
    }
    std::printf("%d seeds in %s\n", n, out.string().c_str());
    return n == static_cast<int>(files.size() * times) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool flat = false;
    bool raw = false;
    bool once = false;
    std::string seeds;
    std::vector<fs::path> roots;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--flat") {
            flat = true;
        } else if (a == "--verbose") {
            gVerbose = true;
        } else if (a == "--raw") {
            raw = true;
        } else if (a == "--once") {
            once = true;
        } else if (a == "--seeds" && i + 1 < argc) {
            seeds = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(
                stderr, "usage: fuzz_request_replay [--flat] [--verbose] [--seeds OUTDIR] [--raw | --once] PATH...\n");
            return 2;
        } else {
            roots.emplace_back(a);
        }
    }
    std::vector<fs::path> files;
    for (const fs::path& r : roots) Collect(r, flat, &files);
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "fuzz_request_replay: no files\n");
        return 2;
    }
    if (!seeds.empty()) return WriteSeeds(seeds, files);

    std::signal(SIGABRT, OnSignal);
    std::signal(SIGSEGV, OnSignal);
    std::signal(SIGBUS, OnSignal);
    std::signal(SIGFPE, OnSignal);
#if defined(VTLQRO_SANITIZE)
    __sanitizer_set_death_callback(ReportCurrent);
#endif

    const auto start = std::chrono::steady_clock::now();
    if (raw) {
        for (const fs::path& p : files) {
            SetCurrent(p.string());
            gInput = ReadFile(p);
            LLVMFuzzerTestOneInput(gInput.data(), gInput.size());
            std::printf("%s: %.2f s\n", p.string().c_str(),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return 0;
    }
    if (once) {
        for (const fs::path& p : files) {
            const Bytes bytes = ReadFile(p);
            Run(p.string(), static_cast<std::uint8_t>(FuzzExtensionIndex(p.filename().string())), 0, bytes.data(),
                bytes.size());
        }
        std::printf("%ld inputs, %zu with a result\n", gRuns, FuzzHandledCount());
        return 0;
    }
    // Descriptors the process opens once (the first run's) are not leaks.
    Replay(files.front());
    const std::size_t descriptors = OpenDescriptors();
    for (std::size_t i = 1; i < files.size(); ++i) Replay(files[i]);
    const std::size_t after = OpenDescriptors();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu files, %ld inputs, %zu with a result, %.1f s\n", files.size(), gRuns, FuzzHandledCount(),
                seconds);
    if (after > descriptors) {
        std::fprintf(stderr, "fuzz_request_replay: %zu file descriptors more open after the replay\n",
                     after - descriptors);
        return 1;
    }
    return 0;
}
