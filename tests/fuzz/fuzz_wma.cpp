// libFuzzer target at the WMA decoder's own level. The decoder's code
// tables are not part of the build, so nothing reaches past its set-up on
// the public road; this target decodes with the tests' tables instead.
// Input: the stream kind (first byte, modulo the count), the size of the
// input's pieces (second byte), then packets of the kind's size; decoded
// the way the ASF reader recovers (a failure resets, the next packet
// begins). A block that hands out more samples than it made ready, or
// other than it said, aborts. Built with fuzz_request (docs/testing.md).
#include <algorithm>
#include <cstdlib>

#include "fuzz_wma.h"

namespace wmafuzz {

const wmatest::TestTables& Tables() {
    static const wmatest::TestTables tables;
    return tables;
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = [] {
        std::vector<Kind> k;
        for (const wmatest::Stream& s : wmatest::Streams(Tables(), false))
            k.push_back({s.format, s.packets.empty() ? 1 : s.packets[0].size(), s.packets});
        return k;
    }();
    return kinds;
}

}  // namespace wmafuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 18)) return 0;
    const wmafuzz::Kind& kind = wmafuzz::Kinds()[data[0] % wmafuzz::Kinds().size()];
    wmatest::PacketInput input(1 + data[1]);
    std::size_t packets = 0;
    for (std::size_t at = 2; at < size; at += kind.packetBytes, ++packets)
        input.add(testsupport::Bytes(data + at, data + std::min(size, at + kind.packetBytes)));
    WmaHandle h = nullptr;
    if (wmatest::Create(wmafuzz::Tables(), &input, kind.format, &h) != S_OK) std::abort();
    const int n = wmatest::Internals(h)->core->frameLength;
    std::vector<std::uint8_t> buffer(4 * 4096);
    for (std::size_t p = 0; p < packets + 2; ++p) {
        if (wma_begin_packet(h) == WMA_E_MORE_INPUT) break;
        for (int steps = 0; steps < 64; ++steps) {
            std::uint16_t ready = 0;
            HRESULT hr = wma_decode_step(h, &ready);
            if (FAILED(hr)) {
                if (hr != WMA_E_MORE_INPUT) wma_reset_decoder(h);
                break;
            }
            if (ready > 3 * n / 2) std::abort();
            std::uint32_t taken = 0;
            for (;;) {
                std::uint16_t count = 4096;
                if (wma_get_pcm(h, &count, buffer.data(), static_cast<std::uint32_t>(buffer.size())) != S_OK)
                    std::abort();
                if (count == 0) break;
                taken += count;
            }
            if (taken != ready) std::abort();
            if (hr == WMA_S_PACKET_DONE) break;
        }
    }
    wma_destroy_decoder(&h);
    return 0;
}
