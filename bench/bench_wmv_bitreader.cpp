// The WMV decoder's bit reader and code-table lookups, fed as the ASF reader
// feeds them: 512-byte pieces behind the kept bytes.
//
//   bench_wmv_bitreader [--streams=DIR] [benchmark flags]
//
// DIR holds the test-side writer's streams (default tests/data/wmv); their
// frames, repeated to 1 MiB, are what the reader reads. The "bits" and
// "symbols" counters are per second. BM_PlainBitReader is the audio
// parsers' reader over the same bytes in one buffer, for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "audio/bit_reader.h"
#include "wmv/tables/picture_codes.h"
#include "wmv/tables/smpte421m_codes.h"
#include "wmv/wmv_bitreader.h"
#include "wmv/wmv_vlc.h"

namespace {

std::string g_streams = "tests/data/wmv";

// The frames of every RCV stream in the folder, one after the other.
std::vector<std::uint8_t> StreamFrames() {
    // Stays empty when the folder can't be opened or holds no usable stream; Repeated then
    // supplies random bytes instead.
    std::vector<std::uint8_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(g_streams, ec)) {
        if (e.path().extension() != ".rcv") continue;
        std::ifstream f(e.path(), std::ios::binary);
        const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(f), {}};
        std::size_t at = 36;
        // The check for 36 bytes has to come first: the sizes are unsigned, and a shorter file
        // would make the subtraction wrap to a huge number.
        while (b.size() >= 36 && b.size() - at >= 8) {
            // The size is little-endian in the low 30 bits; the mask drops the top two. Bytes 10
            // 02 00 80 give 0x210 = 528. The other four bytes of the frame header are skipped.
            const std::uint32_t size = (b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (b[at + 3] & 0x3F) << 24);
            at += 8;
            // A frame cut off by the end of the file is dropped, and reading of that file stops.
            if (b.size() - at < size) break;
            out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size;
        }
    }
    return out;
}

std::vector<std::uint8_t> Repeated(std::vector<std::uint8_t> unit, std::size_t bytes) {
    if (unit.empty()) {
        // The fixed seed gives every run the same bytes, so timings stay comparable without stream
        // files.
        std::mt19937 rng(1);
        unit.resize(4096);
        for (auto& v : unit) v = static_cast<std::uint8_t>(rng());
    }
    std::vector<std::uint8_t> out;
    while (out.size() < bytes) out.insert(out.end(), unit.begin(), unit.end());
    // The loop appends whole copies and may overshoot; this cuts the result to the exact length.
    out.resize(bytes);
    return out;
}

// One frame over memory in 512-byte pieces.
class PieceInput : public WmvInput {
public:
    // Keeps a reference, not a copy, so the vector must outlive this object.
    explicit PieceInput(const std::vector<std::uint8_t>& frame) : frame_(frame) {}
    std::int32_t SupplyVideoData(std::uint32_t kept, std::uint8_t** data, std::uint32_t* length,
                                 std::uint32_t* more) override {
        // At the end of the data n is 0, and the call still succeeds with only the kept bytes and
        // more set to 0.
        const std::size_t n = std::min<std::size_t>(kWmvMaxPieceBytes, frame_.size() - pos_);
        // The new piece goes behind the kept bytes, which must already stand at the front of
        // buffer_. With 3 kept and a full piece of 512, the length reported is 515.
        if (n) std::memcpy(buffer_ + kept, frame_.data() + pos_, n);
        pos_ += n;
        *data = buffer_;
        *length = static_cast<std::uint32_t>(kept + n);
        *more = pos_ < frame_.size() ? 1 : 0;
        return WMV_INPUT_OK;
    }
    // Rewinds to the first byte and primes the reader with the first piece, with nothing kept. It
    // runs at the start of each timed pass, so every pass reads the same data.
    void Start(WmvBitReader* r) {
        pos_ = 0;
        wmv_bitreader_init(r, this);
        std::uint8_t* p = nullptr;
        std::uint32_t length = 0;
        std::uint32_t more = 0;
        SupplyVideoData(0, &p, &length, &more);
        wmv_bitreader_set_buffer(r, p, static_cast<std::int32_t>(length), more);
    }

private:
    const std::vector<std::uint8_t>& frame_;
    std::size_t pos_ = 0;
    // Sized for the largest kept part plus one full piece; kept must not exceed kWmvMaxKeptBytes.
    std::uint8_t buffer_[kWmvMaxKeptBytes + kWmvMaxPieceBytes] = {};
};

// Draws read widths from 1 to max and stops before the one that would pass total_bits, so a pass
// never asks for more bits than the data holds. With the fixed seed, both bit reader benchmarks
// get the same widths for the same max.
std::vector<std::uint8_t> Widths(std::size_t total_bits, int max) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> w;
    std::size_t bits = 0;
    while (true) {
        const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(max));
        if (bits + static_cast<std::size_t>(n) > total_bits) break;
        w.push_back(static_cast<std::uint8_t>(n));
        bits += static_cast<std::size_t>(n);
    }
    return w;
}

void BM_WmvReadBits(benchmark::State& state) {
    const std::vector<std::uint8_t> data = Repeated(StreamFrames(), 1 << 20);
    const std::vector<std::uint8_t> widths = Widths(data.size() * 8, static_cast<int>(state.range(0)));
    PieceInput input(data);
    WmvBitReader r;
    std::uint64_t bits = 0;
    std::uint32_t sink = 0;
    for (auto _ : state) {
        input.Start(&r);
        for (std::uint8_t n : widths) {
            sink += wmv_read_bits(&r, n);
            bits += n;
        }
        benchmark::DoNotOptimize(sink);
    }
    // kIsRate divides the total by the elapsed time, giving bits per second.
    state.counters["bits"] = benchmark::Counter(static_cast<double>(bits), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WmvReadBits)->Arg(8)->Arg(24)->Arg(32)->ArgName("max_width");

void BM_PlainBitReader(benchmark::State& state) {
    const std::vector<std::uint8_t> data = Repeated(StreamFrames(), 1 << 20);
    const std::vector<std::uint8_t> widths = Widths(data.size() * 8, static_cast<int>(state.range(0)));
    std::uint64_t bits = 0;
    std::uint32_t sink = 0;
    for (auto _ : state) {
        // Constructing the reader anew is the rewind here, the counterpart of PieceInput::Start.
        BitReader r(data.data(), data.size());
        for (std::uint8_t n : widths) {
            sink += r.ReadBits24(n);
            bits += n;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["bits"] = benchmark::Counter(static_cast<double>(bits), benchmark::Counter::kIsRate);
}
// Stops at 24, the widest read asked of ReadBits24, while the WMV reader is also run with widths
// up to 32.
BENCHMARK(BM_PlainBitReader)->Arg(8)->Arg(24)->ArgName("max_width");

struct TableCase {
    const char* name;
    const std::uint32_t* codes;
    std::int32_t widths[3];
};

const TableCase kTables[] = {
    {"intra_cbp", kWmvIntraCbpCodes, {6, 3, 4}},
    {"cbpcy_1", kWmvCbpcyCodes1, {5, 5, 4}},
    {"rl_high_motion_inter", kWmvRlHighMotionInterCodes, {6, 5, 4}},
    {"rl_mid_rate_intra", kWmvRlMidRateIntraCodes, {3, 6, 3}},
};

// Symbols drawn so that short codes come as often as their length says.
void BM_WmvDecodeVlc(benchmark::State& state) {
    const TableCase& t = kTables[state.range(0)];
    const int n = static_cast<int>(WmvCodeCount(t.codes));
    std::vector<double> weights;
    // A code of length L gets weight 1/2^L: 1/8 for 3 bits, 1/1024 for 10. The distribution scales
    // the weights itself, so they need not add up to 1. Words start at index 1 of the table.
    for (int s = 0; s < n; ++s) weights.push_back(1.0 / static_cast<double>(1u << WmvCodeLength(t.codes[1 + s])));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::mt19937 rng(3);
    std::vector<std::uint8_t> bytes;
    std::uint64_t acc = 0;
    int acc_bits = 0;
    std::uint64_t symbols_per_pass = 0;
    while (bytes.size() < (1u << 20)) {
        const std::uint32_t word = t.codes[1 + pick(rng)];
        // New codes enter at the low end and whole bytes leave from the top. With 5 bits waiting,
        // a 6-bit code makes 11: one byte goes out and 3 bits stay. Bits already written remain
        // above acc_bits, and the cast to a byte drops them.
        acc = acc << WmvCodeLength(word) | WmvCodeValue(word);
        acc_bits += static_cast<int>(WmvCodeLength(word));
        ++symbols_per_pass;
        while (acc_bits >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(acc >> (acc_bits - 8)));
            acc_bits -= 8;
        }
    }
    // At most 7 bits are left unwritten, and all belong to the last code, so taking off one symbol
    // is enough.
    --symbols_per_pass;  // the last one may be cut
    WmvVlcTable table;
    wmv_vlc_clear(&table);
    // The table is built once before the timing and freed after it, so the loop measures lookups
    // and refills only.
    if (wmv_vlc_build(&table, nullptr, t.codes, t.widths, 3) != kWmvVlcOk) {
        state.SkipWithError("table build failed");
        return;
    }
    PieceInput input(bytes);
    WmvBitReader r;
    std::uint64_t symbols = 0;
    std::uint32_t sink = 0;
    for (auto _ : state) {
        input.Start(&r);
        // Decodes by count, since the bytes carry no end mark.
        for (std::uint64_t i = 0; i < symbols_per_pass; ++i) sink += wmv_decode_vlc(&table, &r);
        symbols += symbols_per_pass;
        benchmark::DoNotOptimize(sink);
    }
    wmv_vlc_free(&table);
    state.SetLabel(t.name);
    state.counters["symbols"] = benchmark::Counter(static_cast<double>(symbols), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WmvDecodeVlc)->DenseRange(0, 3)->ArgName("table");

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--streams=", 10) == 0) g_streams = argv[i] + 10;
    // The --streams argument stays in argv; Initialize leaves flags it doesn't know in place, and
    // nothing here rejects them.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
