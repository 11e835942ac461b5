// libFuzzer target at the MPEG-4 visual decoder's own level: the input is
// an elementary stream (MPEG-4 or H.263), decoded the way the AVI path does
// (Open, DecodeFrame) and as a whole stream through the tests' harness.
// The public request target reaches the decoder only through containers;
// this one feeds it directly. Built with fuzz_request (docs/testing.md).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/mpeg4_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    {
        ByteFifo fifo(static_cast<std::int32_t>(2 * size + 16));
        fifo.Write(data, static_cast<std::int32_t>(size));
        fifo.SetEndOfStream(1);
        MPEG4Decoder decoder(&fifo, 0, 0, 1408, 1152);
        if (decoder.Open() == 0) {
            MPEG4Planes* planes = nullptr;
            for (int i = 0; i < 2; ++i)
                if (decoder.DecodeFrame(&planes) == 0 && planes) {
                    volatile std::uint8_t sink = planes->y[0] ^ planes->v[planes->chroma_stride];
                    (void)sink;
                }
        }
        decoder.Close();
    }
    mpeg4test::Harness h(std::vector<std::uint8_t>(data, data + size), 1408, 1152);
    if (h.Open() == 0) h.All(30);
    return 0;
}
