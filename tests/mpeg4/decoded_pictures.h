// Pictures as the decoder itself gives them in a whole decode of a stream
// (the harness), packed as YUY2 at the coded size, to compare with what
// the video session and the MP4 result deliver; and the bytes a source
// hands its reader.
#pragma once

#include <cstdint>
#include <vector>

class MPEG4Source;
struct MPEG4Planes;

namespace mpeg4test {

using Bytes = std::vector<std::uint8_t>;

// Y0 U Y1 V per pixel pair, each pair of luma rows on one chroma row.
Bytes PackedYuy2(const MPEG4Planes& planes, int width, int height);
// Picture `index` in decoding order at the coded size (empty when the
// stream has fewer); its coding type in *type.
Bytes DecoderPicture(const Bytes& stream, int index, int* type = nullptr);
// Everything the source's FIFO gives its reader, refills included.
Bytes SourceStream(MPEG4Source& source);

}  // namespace mpeg4test
