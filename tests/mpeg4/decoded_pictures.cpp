/*
 * Turns what the decoder and a source produce into flat byte vectors that can be compared
 * directly. A stream is decoded through the harness up to the wanted picture, whose planes are
 * then packed without their borders. A source is drained through its own FIFO, with a refill gate
 * installed while that lasts.
 */
#include "mpeg4/decoded_pictures.h"

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/mpeg4_harness.h"
#include "mpeg4/mpeg4_source.h"

namespace mpeg4test {

Bytes PackedYuy2(const MPEG4Planes& p, int width, int height) {
    Bytes out(static_cast<std::size_t>(width) * 2 * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* o = &out[(static_cast<std::size_t>(y) * width + x) * 2];
            o[0] = p.y[y * p.luma_stride + x];
            // Even columns carry U and odd ones V, both from chroma column x / 2: pixels 4 and 5
            // share column 2.
            const std::uint8_t* chroma = (x & 1) ? p.v : p.u;
            o[1] = chroma[(y / 2) * p.chroma_stride + x / 2];
        }
    return out;
}

Bytes DecoderPicture(const Bytes& stream, int index, int* type) {
    Harness h(stream);
    if (h.Open() != 0) return {};
    Picture p;
    for (int i = 0; i <= index; ++i)
        if (!h.Next(&p, false)) return {};
    if (type) *type = p.coding_type;
    // The harness makes each I- or P-picture the latest reference.
    const MPEG4DecoderContext* dc = h.Decoder().Context();
    return PackedYuy2(*dc->fwd_frame->m_planes, dc->vol->coded_width, dc->vol->coded_height);
}

Bytes SourceStream(MPEG4Source& source) {
    source.SetRefillGate([] { return true; });
    Bytes out;
    std::uint8_t block[2048];
    for (;;) {
        const std::int32_t got = source.Fifo()->Read(block, sizeof block);
        out.insert(out.end(), block, block + got);
        // A short read marks the end: 5000 bytes arrive as 2048, 2048 and 904.
        if (got < static_cast<std::int32_t>(sizeof block)) break;
    }
    source.SetRefillGate(nullptr);
    return out;
}

}  // namespace mpeg4test
