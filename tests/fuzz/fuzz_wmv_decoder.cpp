// A libFuzzer target over the WMV decoder's own API, the way the ASF reader
// drives it: create from the FOURCC and size, read the codec private data,
// decode every frame (sprite frames through their own call) and ask for the
// picture in a format that changes from frame to frame, reset, decode the
// first frame again, destroy. The input's layout is in fuzz_wmv_decoder.h;
// its second byte pins the CPU level, so that one corpus covers the
// portable and the SSE2 kernels. Every piece of input the decoder reads,
// and every output buffer, is an allocation of exactly its size.
//
// A status outside the decoder's codes, or a size outside what was created,
// aborts. Built with fuzz_wmv_decoder_replay.cpp as fuzz_wmv_decoder_replay,
// which runs it over the test streams and damaged copies of them.
#include "fuzz_wmv_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/simd_caps.h"
#include "wmv/support/decoder_status.h"
#include "wmv/support/memory_input.h"
#include "wmv/wmv_decoder.h"

namespace {

[[noreturn]] void Fault(const char* what, int status) {
    std::fprintf(stderr, "fuzz_wmv_decoder: %s (%d)\n", what, status);
    std::abort();
}

void Check(const char* what, WmvStatus s) {
    if (!wmvtest::KnownDecoderStatus(s)) Fault(what, s);
}

struct Format {
    std::uint32_t fourcc;
    std::uint16_t bits;         // asked for
    std::uint16_t stored_bits;  // per pixel in the buffer
    bool planar;
};

constexpr Format kFormats[] = {
    {WmvFourcc("I420"), 12, 8, true}, {WmvFourcc("YV12"), 12, 8, true}, {WmvFourcc("IYUV"), 12, 8, true},
    {WmvFourcc("YUY2"), 16, 16, false}, {WmvFourcc("UYVY"), 16, 16, false}, {WmvFourcc("YVYU"), 16, 16, false},
    {0, 8, 8, false},  {0, 16, 16, false}, {0, 24, 24, false}, {0, 32, 32, false},
    {3, 15, 16, false}, {3, 16, 16, false}, {3, 32, 32, false}, {3, 4, 16, false}, {3, 12, 16, false},
};

// Asks for the picture in format `f` into a buffer of exactly the size the
// format needs at the created size.
void Output(WmvDecoder* d, const Format& f, std::int32_t width, std::int32_t height, std::int32_t interlace) {
    const std::uint64_t row = (static_cast<std::uint64_t>(width) * f.stored_bits + 31) / 32 * 4;
    std::uint64_t size = row * static_cast<std::uint64_t>(height);
    if (f.planar) size = size * 3 / 2;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
    Check("output", wmv_get_output_frame(d, f.fourcc, f.bits, 0, interlace, buffer.get(), size));
}

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

#ifdef VTLQRO_WMV_FUZZ_PIN
// The libFuzzer build only: VTLQRO_WMV_FUZZ_FOURCC=WMV2 (say) holds every
// input of a run to that FOURCC, so that a run's time goes to one version.
int PinnedFourcc() {
    static const int pinned = [] {
        const char* env = std::getenv("VTLQRO_WMV_FUZZ_FOURCC");
        for (int i = 0; env && i < 4; ++i)
            if (std::strcmp(env, wmvfuzz::kFourccs[i]) == 0) return i;
        return -1;
    }();
    return pinned;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < wmvfuzz::kHeaderBytes) return 0;
    int pick = data[0] % 4;
#ifdef VTLQRO_WMV_FUZZ_PIN
    if (PinnedFourcc() >= 0) pick = PinnedFourcc();
#endif
    const char* name = wmvfuzz::kFourccs[pick];
    const std::uint32_t fourcc = static_cast<std::uint32_t>(name[0]) | static_cast<std::uint32_t>(name[1]) << 8 |
                                 static_cast<std::uint32_t>(name[2]) << 16 | static_cast<std::uint32_t>(name[3]) << 24;
    const std::uint32_t piece = data[2] ? 2u * data[2] : kWmvMaxPieceBytes;
    const std::int32_t width = Le16(data + 3);
    const std::int32_t height = Le16(data + 5);
    // Pictures above a megapixel only slow the search down.
    if (static_cast<std::int64_t>(width) * height > (1 << 20)) return 0;
    // The chunks: codec private data, then the frames.
    std::vector<wmvfuzz::Bytes> chunks;
    for (std::size_t at = wmvfuzz::kHeaderBytes; at < size;) {
        std::size_t n = size - at >= 2 ? Le16(data + at) : 0;
        at += std::min<std::size_t>(2, size - at);
        n = std::min(n, size - at);
        chunks.emplace_back(data + at, data + at + n);
        at += n;
    }
    if (chunks.empty()) chunks.emplace_back();

    base_testing::SetSimdLevelOverride(data[1] % 3);
    wmvtest::MemoryInput input;
    WmvDecoder* d = nullptr;
    const WmvStatus created = wmv_create_decoder(&d, &input, fourcc, 25.0f, 1000000, width, height, 0,
                                                 chunks[0].data(), static_cast<std::uint32_t>(chunks[0].size()), 0);
    Check("create", created);
    if (created != WMV_OK) {
        if (d) Fault("a failed creation wrote a decoder", created);
        base_testing::SetSimdLevelOverride(-1);
        return 0;
    }
    input.SetFrame(chunks[0], {piece});
    Check("sequence header", wmv_decode_sequence_header(d));
    const bool sprite = wmv_is_sprite_mode(d) != 0;
    // A sequence header may give a size only within the created buffers.
    if (!sprite && (wmv_get_width(d) < 1 || wmv_get_width(d) > (width + 15) / 16 * 16 || wmv_get_height(d) < 1 ||
                    wmv_get_height(d) > (height + 15) / 16 * 16))
        Fault("a size beyond the created one", wmv_get_width(d));
    std::size_t turn = 0;
    auto decode = [&](const wmvfuzz::Bytes& frame) {
        input.SetFrame(frame, {piece});
        std::uint16_t ready = 0;
        const WmvStatus s = sprite ? wmv_decode_sprite_frame(d, width, height, 0) : wmv_decode_frame(d, &ready, 0);
        Check("frame", s);
        // Every few frames the output is asked for whether or not a picture
        // waits; now and then top-down, or only to complete the bookkeeping.
        if (ready || turn % 3 == 0) {
            const Format& f = kFormats[turn % (sizeof kFormats / sizeof kFormats[0])];
            if (turn % 7 == 6)
                Check("output without a buffer", wmv_get_output_frame(d, f.fourcc, f.bits, 0, 0, nullptr, 0));
            else
                Output(d, f, width, height, turn % 5 == 4 ? 2 : 0);
        }
        ++turn;
    };
    for (std::size_t i = 1; i < chunks.size(); ++i) decode(chunks[i]);
    Check("reset", wmv_reset_decoder(d));
    if (chunks.size() > 1) decode(chunks[1]);
    Check("destroy", wmv_destroy_decoder(d));
    base_testing::SetSimdLevelOverride(-1);
    return 0;
}
