/*
 * Reads TGA pictures into 24- or 32-bit buffers and writes such buffers out uncompressed. Opening
 * in mode 0 parses the 18-byte header into header, width, height and bitCount, and later steps
 * rely on them: DescribesPicture weighs the claimed size against the stream, and Decode checks the
 * target picture before DecodeRows fills it. DecodeRows first builds a colour map when pixels have
 * 8 bits, then takes one file row at a time, unpacks run-length packets and places each pixel
 * through PutPixel. Write uses none of the parsed state, only the image and the stream.
 */
#include "image/tga_codec.h"

#include <cstring>
#include <vector>

#include "base/aligned_memory.h"
#include "base/int_ops.h"

namespace {

using base::Le16;

// Rounds up to whole bytes: 15 bits give (15 + 7) / 8 = 2, and 0 bits give 0, so an entry size of
// 0 adds nothing to the offsets. The 64-bit result also keeps the size products below in 64 bits.
std::uint64_t BytesFor(int bits) { return static_cast<std::uint64_t>((bits + 7) / 8); }

bool IsDepth(int d) { return d == 8 || d == 15 || d == 16 || d == 24 || d == 32; }

// One file pixel into the picture (bpp 3 or 4).
inline void PutPixel(std::uint8_t* out, int bpp, int depth, const std::uint8_t* src,
                     const std::uint8_t* map) {
    // Only a 32-bit file pixel going to a 4-byte picture pixel writes out[3]; otherwise a fourth
    // byte keeps what the buffer held.
    switch (depth) {
        case 8: {
            const std::uint8_t* e = map + 4 * src[0];
            out[0] = e[0];
            out[1] = e[1];
            out[2] = e[2];
            break;
        }
        case 15:
        case 16: {
            const unsigned w = Le16(src);
            // Five bits per channel, blue lowest, moved to the top of the byte: 31 becomes 248,
            // not 255. Bit 15 is ignored, so depths 15 and 16 share this case.
            out[0] = static_cast<std::uint8_t>((w & 0x1F) << 3);
            out[1] = static_cast<std::uint8_t>(((w >> 5) & 0x1F) << 3);
            out[2] = static_cast<std::uint8_t>(((w >> 10) & 0x1F) << 3);
            break;
        }
        case 24:
            out[0] = src[0];
            out[1] = src[1];
            out[2] = src[2];
            break;
        case 32:
            out[0] = src[0];
            out[1] = src[1];
            out[2] = src[2];
            // In a 3-byte picture out[3] would belong to the neighbouring pixel.
            if (bpp == 4) out[3] = src[3];
            break;
    }
}

}  // namespace

TGACodec::TGACodec() = default;

// Pairs with the AlignedCalloc in DecodeRows.
TGACodec::~TGACodec() { AlignedFree(colourMap_); }

bool TGACodec::Open(const OLECHAR* path, int mode, BinaryStream* given) {
    if (!AttachStream(path, mode, given)) return false;
    // Other modes return with the header unread; Decode can still load it while width is 0.
    if (mode != 0) return true;
    return ReadHeader();
}

bool TGACodec::ReadHeader() {
    const std::int64_t size = stream->GetSize();
    if (size < 18 || stream->Seek(0, 0) != 0) return false;
    std::uint8_t h[18];
    if (stream->Read(h, 18) != 18) return false;
    header = {};
    header.idLength = h[0];
    header.colourMapType = h[1];
    header.imageType = h[2];
    header.colourMapFirst = Le16(h + 3);
    header.colourMapLength = Le16(h + 5);
    header.colourMapEntrySize = h[7];
    header.xOrigin = Le16(h + 8);
    header.yOrigin = Le16(h + 10);
    header.width = Le16(h + 12);
    header.height = Le16(h + 14);
    header.pixelDepth = h[16];
    header.descriptor = h[17];

    // Types 1 to 3 store every pixel, so the exact length can be demanded: 100 x 50 at 24 bits
    // with no id or map needs 18 + 3 * 5000 = 15018 bytes. The packed length of types 9 to 11 does
    // not follow from the header, so DecodeRows finds a shortage as it reads.
    const int type = header.imageType;
    if (type == 1 || type == 2 || type == 3) {
        const std::uint64_t need = 18 + static_cast<std::uint64_t>(header.idLength) +
                                   BytesFor(header.colourMapEntrySize) * header.colourMapLength +
                                   BytesFor(header.pixelDepth) * header.width * header.height;
        if (static_cast<std::uint64_t>(size) < need) return false;
    } else if (type != 9 && type != 10 && type != 11) {
        return false;
    }
    if (!IsDepth(header.pixelDepth) || header.width == 0 || header.height == 0) return false;
    // width, height and bitCount change only after every check has passed, whereas header may
    // already hold the fields of a refused file.
    width = header.width;
    height = header.height;
    bitCount = header.pixelDepth == 15 ? 16 : header.pixelDepth;
    colourClass = 0;
    return true;
}

// Uncompressed types store every pixel (the open checks that the file holds
// them all). A run-length packet of one header byte and one pixel value
// paints at most 128 pixels, so run-length data describe at most
// 128 / (1 + bytes per pixel) pixels per byte.
bool TGACodec::DescribesPicture() const {
    const int type = header.imageType;
    if (width <= 0 || height <= 0) return false;
    if (type != 9 && type != 10 && type != 11) return true;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::int64_t start = 18 + static_cast<std::int64_t>(header.idLength) +
                               static_cast<std::int64_t>(BytesFor(header.colourMapEntrySize)) * header.colourMapLength;
    // At 24 bits the ratio is 128 / 4 = 32 pixels per byte, so 64000 pixels call for about 2000
    // bytes after the colour map. No stream counts as 0 bytes.
    return BytesReach(pixels, BytesToDescribe(pixels, 128, 1 + BytesFor(header.pixelDepth)),
                      stream ? stream->GetSize() - start : 0);
}

bool TGACodec::Decode(ImageBuffer* image) {
    if (!image || !stream || !image->IsRgbKind()) return false;
    if (width == 0 && !ReadHeader()) return false;
    // The sizes must match exactly because DecodeRows computes positions from width and height and
    // does no clipping.
    if (image->width != width || image->height != height) return false;
    if (image->bitCount != 24 && image->bitCount != 32) return false;
    return DecodeLocked(image, [&](std::uint8_t* bits) { return DecodeRows(image, bits); });
}

// Rows are written as they are decoded, so a failure part way leaves the earlier rows in bits.
bool TGACodec::DecodeRows(ImageBuffer* image, std::uint8_t* bits) {
    const int depth = header.pixelDepth;
    const int type = header.imageType;
    const int fileBpp = static_cast<int>(BytesFor(depth));
    const int bpp = image->bitCount / 8;
    const int w = width, h = height;

    if (depth == 8) {
        // 256 entries of 4 bytes, allocated once and kept for later decodes. It starts zeroed, so
        // an index that nothing has filled reads as black.
        if (!colourMap_) colourMap_ = static_cast<std::uint8_t*>(AlignedCalloc(1024, 1));
        if (!colourMap_) return false;
        // Grey values also go through the map, with entry i holding i in all three channels, so
        // PutPixel needs no grey case.
        if (type == 3 || type == 11) {
            for (int i = 0; i < 256; ++i) {
                colourMap_[4 * i] = colourMap_[4 * i + 1] = colourMap_[4 * i + 2] =
                    static_cast<std::uint8_t>(i);
                colourMap_[4 * i + 3] = 0;
            }
        } else {
            const int entrySize = header.colourMapEntrySize;
            if (entrySize != 15 && entrySize != 16 && entrySize != 24 && entrySize != 32) return false;
            // Keeps the entries inside the 1024 bytes: first 16 with length 240 just fits, length
            // 241 is refused.
            if (header.colourMapFirst + header.colourMapLength > 256) return false;
            const int eb = static_cast<int>(BytesFor(entrySize));
            std::vector<std::uint8_t> raw(static_cast<std::size_t>(eb) * header.colourMapLength);
            // The stored map starts right after the id field; colourMapFirst shifts where entries
            // land, not where they are read.
            if (stream->Seek(18 + header.idLength, 0) < 0) return false;
            if (!raw.empty() &&
                stream->Read(raw.data(), static_cast<int>(raw.size())) != static_cast<int>(raw.size()))
                return false;
            for (int i = 0; i < header.colourMapLength; ++i) {
                std::uint8_t* e = colourMap_ + 4 * (header.colourMapFirst + i);
                const std::uint8_t* s = &raw[static_cast<std::size_t>(i) * eb];
                if (eb == 2) {
                    const unsigned v = Le16(s);
                    // The same 5-bit expansion as in PutPixel with the two shifts merged: 0x03E0
                    // >> 2 is 248, full green.
                    e[0] = static_cast<std::uint8_t>((v << 3) & 0xF8);
                    e[1] = static_cast<std::uint8_t>((v >> 2) & 0xF8);
                    e[2] = static_cast<std::uint8_t>((v >> 7) & 0xF8);
                } else {
                    e[0] = s[0];
                    e[1] = s[1];
                    e[2] = s[2];
                }
                e[3] = 0;
            }
        }
    }

    // Skips any colour map, even when the depth is not 8 and the map goes unused.
    std::int64_t pos =
        18 + static_cast<std::int64_t>(header.idLength) +
        static_cast<std::int64_t>(BytesFor(header.colourMapEntrySize)) * header.colourMapLength;
    const bool topDown = (header.descriptor & 0x20) != 0;
    const bool rightToLeft = (header.descriptor & 0x10) != 0;
    const bool rle = type == 9 || type == 10 || type == 11;
    if (!rle && type != 1 && type != 2 && type != 3) return false;

    // A run-length row uses at most one packet header per pixel.
    const std::size_t rowBytes = static_cast<std::size_t>(fileBpp) * static_cast<std::size_t>(w);
    const std::size_t readAhead =
        rle ? static_cast<std::size_t>(fileBpp + 1) * static_cast<std::size_t>(w) : rowBytes;
    // The worst run-length row puts each pixel in its own packet: 100 pixels at 24 bits take 400
    // bytes. A row that needs more cannot occur, so one read per row is enough.
    std::vector<std::uint8_t> in(readAhead);
    std::vector<std::uint8_t> row(rowBytes);
    // Plain rows follow each other, so a single seek serves them all.
    if (!rle && stream->Seek(pos, 0) != pos) return false;

    for (int k = 0; k < h; ++k) {
        const std::uint8_t* pixels = in.data();
        if (!rle) {
            if (stream->Read(in.data(), static_cast<int>(rowBytes)) != static_cast<int>(rowBytes))
                return false;
        } else {
            // The read-ahead usually runs past this row's packets, so each row seeks back to the
            // first unused byte.
            if (stream->Seek(pos, 0) != pos) return false;
            // A short read is normal near the end of the file; it fails only if a packet needs
            // bytes beyond n.
            const int got = stream->Read(in.data(), static_cast<int>(readAhead));
            const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
            std::size_t i = 0;
            int x = 0;
            while (x < w) {
                if (i >= n) return false;
                const int head = in[i++];
                // The low seven bits hold the count minus one and the top bit marks a run: 0x83
                // repeats one pixel 4 times, 0x03 is followed by 4 separate pixels.
                const int count = (head & 0x7F) + 1;
                // row holds exactly w pixels, so a longer packet would write past its end.
                if (x + count > w) return false;
                const std::size_t take = (head & 0x80) ? static_cast<std::size_t>(fileBpp)
                                                       : static_cast<std::size_t>(fileBpp) * count;
                if (i + take > n) return false;
                for (int c = 0; c < count; ++c, ++x)
                    std::memcpy(&row[static_cast<std::size_t>(x) * fileBpp],
                                &in[i + ((head & 0x80) ? 0 : static_cast<std::size_t>(c) * fileBpp)],
                                static_cast<std::size_t>(fileBpp));
                i += take;
            }
            pos += static_cast<std::int64_t>(i);
            pixels = row.data();
        }
        // File row 0 of a 10-row bottom-up picture lands in picture row 9.
        std::uint8_t* out = bits + static_cast<std::ptrdiff_t>(topDown ? k : h - 1 - k) * image->pitch;
        for (int x = 0; x < w; ++x) {
            const int col = rightToLeft ? w - 1 - x : x;
            PutPixel(out + static_cast<std::ptrdiff_t>(col) * bpp, bpp, depth,
                     pixels + static_cast<std::size_t>(x) * fileBpp, colourMap_);
        }
    }
    return true;
}

int TGACodec::Write(ImageBuffer* image, int /*argument*/) {
    if (!image || !stream || !image->IsRgbKind() || (image->bitCount != 24 && image->bitCount != 32))
        return 0;
    // The header stores each dimension in 16 bits.
    if (image->width <= 0 || image->height <= 0 || image->width > 0xFFFF || image->height > 0xFFFF) return 0;
    const ImageLock lock(image);
    std::uint8_t* bits = lock.bits();
    if (!bits) return 0;
    // The zeros mean no id, no colour map and a bottom-up, left-to-right origin, which is why the
    // rows below are written last to first.
    std::uint8_t h[18] = {};
    h[2] = 2;
    // Low byte first: a width of 300 is stored as 0x2C, 0x01.
    h[12] = static_cast<std::uint8_t>(image->width);
    h[13] = static_cast<std::uint8_t>(image->width >> 8);
    h[14] = static_cast<std::uint8_t>(image->height);
    h[15] = static_cast<std::uint8_t>(image->height >> 8);
    h[16] = static_cast<std::uint8_t>(image->bitCount);
    bool ok = stream->Write(h, 18) == 18;
    const int rowLen = image->width * (image->bitCount / 8);
    // Writes rowLen bytes rather than pitch, leaving row padding out of the file. The first short
    // write ends the loop and gives 0, with the earlier output already in the stream.
    for (int y = image->height - 1; ok && y >= 0; --y)
        ok = stream->Write(bits + static_cast<std::ptrdiff_t>(y) * image->pitch, rowLen) == rowLen;
    return ok ? 1 : 0;
}
