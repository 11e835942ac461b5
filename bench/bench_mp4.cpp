// The MP4 box library on a long, low-rate stream: a file with 200 000
// samples, made here, parsed with MP4File::Parse and opened with
// MP4File::CreateTrack (which builds the chunk map), and the chunk map
// built again on its own. Reports the peak heap of one parse and open
// (counted by this program's operator new) and the peak resident memory of
// the process (VmHWM) next to the times.
//
//   build/bench/bench_mp4 [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mp4/mp4_file.h"
#include "mp4/mp4_track.h"

namespace fs = std::filesystem;

namespace {

// Heap in use and its peak, kept by the operators below.
std::atomic<std::int64_t> gHeap{0};
// Only raised by Allocate; ParseAndOpenTrack sets it back to the current use before each pass.
std::atomic<std::int64_t> gHeapPeak{0};
// Space in front of each block for its size. Sixteen bytes, rather than the size of a size_t, keep
// the 16-byte alignment that malloc gives on 64-bit platforms.
constexpr std::size_t kHeader = 16;

// Stores n in the header so that Free can subtract the same amount later. Only the requested bytes
// are counted, not the header or malloc's own overhead.
void* Allocate(std::size_t n) {
    void* p = std::malloc(n + kHeader);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    const std::int64_t now = gHeap += static_cast<std::int64_t>(n);
    // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
    // has recorded one at least as high.
    for (std::int64_t peak = gHeapPeak; now > peak && !gHeapPeak.compare_exchange_weak(peak, now);) {
    }
    return static_cast<char*>(p) + kHeader;
}

// Takes only pointers that came from Allocate, since it steps back over the header to find the
// size and the start of the malloc block.
void Free(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - kHeader;
    gHeap -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(base));
    std::free(base);
}

}  // namespace

// The plain, array and nothrow forms all go through Allocate and Free, so every block released
// here has the header that Free reads.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
// Callers of the nothrow form expect null on failure, so the exception from Allocate must not
// leave this function.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
// The size argument is ignored because the header already holds it.
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

namespace {

constexpr std::uint32_t kSamples = 200000;

// Builds the file in memory, big-endian as MP4 wants it. Boxes nest by keeping the position that
// Open returns until everything inside the box has been written.
class Out {
public:
    void u8(std::uint32_t v) { b_.push_back(static_cast<std::uint8_t>(v)); }
    // The comma operator fixes the order, high byte first; u8 drops the upper bits, so 0x1234
    // becomes 12 34.
    void be16(std::uint32_t v) { u8(v >> 8), u8(v); }
    void be32(std::uint32_t v) { be16(v >> 16), be16(v); }
    void str(const char* s) {
        while (*s) u8(static_cast<unsigned char>(*s++));
    }
    void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
    // Opens a box; Close fills in its size.
    std::size_t Open(const char* type) {
        // The position of the size field serves as the handle for Close; the zero written next is
        // only a placeholder.
        const std::size_t at = b_.size();
        be32(0);
        str(type);
        return at;
    }
    void Close(std::size_t at) {
        // The size runs from the size field to the current end, header included. The ftyp box has
        // 8 header bytes and 12 of content, so it gets 20, stored as 00 00 00 14.
        const auto size = static_cast<std::uint32_t>(b_.size() - at);
        for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    }
    std::vector<std::uint8_t>& bytes() { return b_; }

private:
    std::vector<std::uint8_t> b_;
};

// One video track of kSamples samples of 6 to 13 bytes at 1 frame a second,
// `perChunk` samples to a chunk: the media first, the movie after it.
std::vector<std::uint8_t> MakeFile(std::uint32_t perChunk) {
    Out o;
    std::size_t box = o.Open("ftyp");
    o.str("isom");
    o.be32(0x200);
    o.str("isom");
    o.Close(box);
    std::vector<std::uint32_t> sizes(kSamples), offsets;
    box = o.Open("mdat");
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        // Offsets count from the start of the file. The first is 28, after 20 bytes of ftyp and 8
        // of mdat header; with ten samples to a chunk the second is 28 + 89 = 117.
        if (i % perChunk == 0) offsets.push_back(static_cast<std::uint32_t>(o.bytes().size()));
        // Varying sizes rule out one common sample size, so stsz needs an entry for each sample.
        sizes[i] = 6 + i % 8;
        o.zeros(sizes[i]);
    }
    o.Close(box);

    const std::size_t moov = o.Open("moov");
    box = o.Open("mvhd");
    // Time scale 1000 and duration 200 000 000 give 200 000 seconds, the same length as the mdhd
    // box states in units of one second.
    o.be32(0); o.be32(0); o.be32(0); o.be32(1000); o.be32(kSamples * 1000); o.be32(0x10000); o.be16(0x100);
    o.zeros(70); o.be32(2);
    o.Close(box);
    const std::size_t trak = o.Open("trak");
    box = o.Open("tkhd");
    o.be32(3); o.zeros(72); o.be32(16 << 16); o.be32(16 << 16);
    o.Close(box);
    const std::size_t mdia = o.Open("mdia");
    box = o.Open("mdhd");
    o.be32(0); o.be32(0); o.be32(0); o.be32(1); o.be32(kSamples); o.be16(0x55C4); o.be16(0);
    o.Close(box);
    box = o.Open("hdlr");
    o.be32(0); o.be32(0); o.str("vide"); o.zeros(12); o.u8(0);
    o.Close(box);
    const std::size_t minf = o.Open("minf");
    const std::size_t stbl = o.Open("stbl");
    box = o.Open("stsd");
    o.be32(0); o.be32(1);
    const std::size_t mp4v = o.Open("mp4v");
    o.zeros(6); o.be16(1); o.zeros(16); o.be16(16); o.be16(16); o.be32(0x480000); o.be32(0x480000); o.be32(0);
    o.be16(1); o.zeros(32); o.be16(24); o.be16(0xFFFF);
    const std::size_t esds = o.Open("esds");
    // Descriptor lengths leave out their own tag and length bytes. The outer 21 is 3 bytes of ES
    // fields, 15 for the DecoderConfig (2 + 13) and 3 for the SLConfig, so a change inside must be
    // carried outward.
    o.be32(0);
    // ES (tag 3), DecoderConfig (tag 4, MPEG-4 visual), SLConfig (tag 6).
    for (std::uint32_t v : {3u, 21u, 0u, 1u, 0u, 4u, 13u, 0x20u, 0x11u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u,
                            6u, 1u, 2u})
        o.u8(v);
    o.Close(esds);
    o.Close(mp4v);
    o.Close(box);
    box = o.Open("stts");
    // A single run covers all samples, each lasting one tick of the one-second time scale.
    o.be32(0); o.be32(1); o.be32(kSamples); o.be32(1);
    o.Close(box);
    box = o.Open("stsc");
    // One entry, starting at chunk 1, holds for every chunk. This needs kSamples to be a multiple
    // of perChunk, as it is for 1 and 10; otherwise the last chunk would be shorter.
    o.be32(0); o.be32(1); o.be32(1); o.be32(perChunk); o.be32(1);
    o.Close(box);
    box = o.Open("stsz");
    // A common size of 0 announces that the table of single sizes follows.
    o.be32(0); o.be32(0); o.be32(kSamples);
    for (std::uint32_t s : sizes) o.be32(s);
    o.Close(box);
    box = o.Open("stco");
    o.be32(0); o.be32(static_cast<std::uint32_t>(offsets.size()));
    for (std::uint32_t off : offsets) o.be32(off);
    o.Close(box);
    // These boxes all end at the same byte, and Close appends nothing, so each size comes out
    // right.
    for (std::size_t b : {stbl, minf, mdia, trak, moov}) o.Close(b);
    return o.bytes();
}

struct Files {
    fs::path dir;
    fs::path one, ten;
    Files() {
        // A random directory name keeps runs at the same time from writing over each other's
        // files.
        std::random_device seed;
        dir = fs::temp_directory_path() / ("vtlqro-bench-mp4-" + std::to_string(seed()));
        fs::create_directories(dir);
        one = Write("one-per-chunk.mp4", MakeFile(1));
        ten = Write("ten-per-chunk.mp4", MakeFile(10));
    }
    ~Files() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path Write(const char* name, const std::vector<std::uint8_t>& b) {
        const fs::path p = dir / name;
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                 static_cast<std::streamsize>(b.size()));
        return p;
    }
};

// The files are made on the first call and removed at exit. Callers reach this before their timing
// loop, so making them is not timed.
Files& TheFiles() {
    static Files files;
    return files;
}

// Peak resident memory of the process so far, in KiB.
double PeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
    return 0;
}

void ParseAndOpenTrack(benchmark::State& state, const fs::path& path) {
    std::int64_t heapPeak = 0;
    for (auto _ : state) {
        // Measuring from the heap in use now keeps out what the files object and the benchmark
        // library already hold.
        const std::int64_t base = gHeap;
        gHeapPeak = base;
        {
            // The inner scope destroys the track and then the file before the next pass takes its
            // base. Freeing does not lower gHeapPeak, so it can be read afterwards.
            mp4::MP4File file(path.c_str());
            if (file.Parse() != 0) state.SkipWithError("parse failed");
            std::unique_ptr<mp4::MP4Track> track(file.CreateTrack(mp4::kHandlerVideo));
            if (!track || track->totalSize == 0) state.SkipWithError("no track");
            benchmark::DoNotOptimize(track->chunkMap.data());
        }
        heapPeak = std::max(heapPeak, gHeapPeak - base);
    }
    state.counters["samples"] = kSamples;
    state.counters["heap_peak_KiB"] = static_cast<double>(heapPeak) / 1024;
    // Covers the whole life of the process, including MakeFile and benchmarks that ran earlier,
    // unlike the heap counter.
    state.counters["process_peak_KiB"] = PeakKiB();
}

void BM_ParseAndCreateTrack_OnePerChunk(benchmark::State& state) { ParseAndOpenTrack(state, TheFiles().one); }
void BM_ParseAndCreateTrack_TenPerChunk(benchmark::State& state) { ParseAndOpenTrack(state, TheFiles().ten); }

void BM_BuildChunkMap_OnePerChunk(benchmark::State& state) {
    // Parsing and opening happen once, outside the loop, so only the rebuilding of the map is
    // timed. The file is declared before the track and so outlives it.
    mp4::MP4File file(TheFiles().one.c_str());
    file.Parse();
    std::unique_ptr<mp4::MP4Track> track(file.CreateTrack(mp4::kHandlerVideo));
    if (!track) {
        state.SkipWithError("no track");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(track->BuildChunkMap());
    state.counters["chunks"] = track->chunkCount;
}

BENCHMARK(BM_ParseAndCreateTrack_OnePerChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndCreateTrack_TenPerChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildChunkMap_OnePerChunk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
