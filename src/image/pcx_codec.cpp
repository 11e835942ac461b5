/*
 * Reads and writes run-length coded PCX pictures. Open checks the header and keeps it in the
 * object; the later reading steps take their layout from it, so Open in mode 0 has to succeed
 * before Decode. Decode checks the target and runs DecodeRows under the lock, which loads a
 * palette for 8-bit files, reads all the coded data at once and expands it one scan line at a time
 * into blue, green, red pixels. Write goes the other way, from pixels to three colour planes per
 * row, through PcxEncodeRun, and builds its own header without touching the stored one.
 */
#include "image/pcx_codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/int_ops.h"

namespace {

using base::Le16;

// Low byte first; bits above the sixteenth are dropped, so callers keep v within 0xFFFF.
void Put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Byte offsets into the 128-byte header. The window corners, the bytes per line and the palette
// kind are two-byte values, the others single bytes.
constexpr int kVersion = 1, kEncoding = 2, kBitsPerPixel = 3, kXmin = 4, kYmin = 6, kXmax = 8, kYmax = 10,
              kPlanes = 65, kBytesPerLine = 66, kPaletteInfo = 68;

// Version-3 files were drawn in the palette the display held at the time.
// In its place stands a fixed one: the twenty static colours of an 8-bit
// display's system palette at entries 0-9 and 246-255, a 6x6x6 colour cube
// (levels 0, 51, ..., 255; entry 10 + 36 r + 6 g + b) at 10-225, and twenty
// greys (k x 255 / 21 for k = 1..20) at 226-245.
struct FixedPalette {
    std::uint8_t entries[256 * 4] = {};
    FixedPalette() {
        static const std::uint8_t kStatic[20][3] = {
            {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
        };
        auto set = [this](int i, int r, int g, int b) {
            entries[4 * i] = static_cast<std::uint8_t>(r);
            entries[4 * i + 1] = static_cast<std::uint8_t>(g);
            entries[4 * i + 2] = static_cast<std::uint8_t>(b);
            entries[4 * i + 3] = 0;
        };
        for (int i = 0; i < 10; ++i) set(i, kStatic[i][0], kStatic[i][1], kStatic[i][2]);
        for (int i = 0; i < 10; ++i) set(246 + i, kStatic[10 + i][0], kStatic[10 + i][1], kStatic[10 + i][2]);
        // The cube ends at 10 + 180 + 30 + 5 = 225, just before the greys. As an example, r = 1, g
        // = 2, b = 3 lands at entry 61 with the colour 51, 102, 153.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) set(10 + 36 * r + 6 * g + b, 51 * r, 51 * g, 51 * b);
        // Integer division rounds down: k = 1 gives 12 and k = 20 gives 242, so black and white
        // are not repeated here.
        for (int k = 1; k <= 20; ++k) set(225 + k, k * 255 / 21, k * 255 / 21, k * 255 / 21);
    }
};

}  // namespace

// The table is built on the first call and shared by later ones; the caller must not free it.
const std::uint8_t* PcxFixedPalette() {
    static const FixedPalette palette;
    return palette.entries;
}

// Takes the longest run at each position. The bytes 05 05 05 C8 07 become C3 05 C1 C8 07. No input
// byte costs more than two output bytes, which is where the 2 x count size of `out` comes from.
std::size_t PcxEncodeRun(const std::uint8_t* data, std::size_t count, std::uint8_t* out) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < count;) {
        std::size_t run = 1;
        while (i + run < count && run < 63 && data[i + run] == data[i]) ++run;
        // The count sits in the low six bits, so a run stops at 63 and 0xC0 + 63 = 0xFF still fits
        // a byte. A run of 100 is split into 63 and 37.
        if (run >= 2) {
            out[o++] = static_cast<std::uint8_t>(0xC0 + run);
            out[o++] = data[i];
        } else if (data[i] < 0xC0) {
            out[o++] = data[i];
        } else {
            // A single value of 0xC0 or more would be read back as a count byte, so it goes out as
            // a run of one.
            out[o++] = 0xC1;
            out[o++] = data[i];
        }
        i += run;
    }
    return o;
}

PCXCodec::PCXCodec() = default;

PCXCodec::~PCXCodec() = default;

bool PCXCodec::Open(const OLECHAR* path, int mode, BinaryStream* given) {
    if (!AttachStream(path, mode, given)) return false;
    // Other modes need only the stream; the header is neither read nor cleared.
    if (mode != 0) return true;
    std::memset(header, 0, sizeof header);
    if (stream->Seek(0, 0) != 0) return false;
    // A short read passes here. Bytes that did not arrive are still 0 from the memset, and a
    // planes byte of 0 makes the bit count 0, which is refused below.
    if (stream->Read(header, static_cast<int>(sizeof header)) < 1) return false;
    if (header[0] != 10) return false;
    // The corners are inclusive: 0 and 639 give a span of 639 and a width of 640.
    const int xspan = Le16(header + kXmax) - Le16(header + kXmin);
    const int yspan = Le16(header + kYmax) - Le16(header + kYmin);
    const int bits = header[kPlanes] * header[kBitsPerPixel];
    if (xspan < 1 || yspan < 1 || bits < 8) return false;
    width = xspan + 1;
    height = yspan + 1;
    bitCount = bits;
    colourClass = 0;
    return true;
}

// Picks the palette by the header's palette kind: 2 means a grey ramp, larger values are refused,
// and otherwise version 3 takes the fixed palette and other versions the last 768 bytes of the
// file. It may move the stream, so DecodeRows seeks to the data afterwards.
bool PCXCodec::LoadPalette() {
    const int info = Le16(header + kPaletteInfo);
    if (info == 2) {
        for (int i = 0; i < 256; ++i) {
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<std::uint8_t>(i);
            palette[4 * i + 3] = 0;
        }
        return true;
    }
    if (info > 2) return false;
    if (header[kVersion] == 3) {
        std::memcpy(palette, PcxFixedPalette(), sizeof palette);
        return true;
    }
    std::uint8_t rgb[768];
    // The position counted from the end must not fall inside the 128-byte header; a failed seek
    // with a negative result is refused by the same test.
    if (stream->Seek(-768, 2) < 128) return false;
    if (stream->Read(rgb, 768) != 768) return false;
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = rgb[3 * i];
        palette[4 * i + 1] = rgb[3 * i + 1];
        palette[4 * i + 2] = rgb[3 * i + 2];
        palette[4 * i + 3] = 0;
    }
    return true;
}

// Every scan line holds planes x bytes-per-line bytes, run-length coded: a
// count byte and a value byte give at most 63 of them, so the data after
// the 128-byte header describe at most 31.5 bytes of scan lines per byte.
bool PCXCodec::DescribesPicture() const {
    if (width <= 0 || height <= 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // A header that claims fewer bytes per line than pixels is still charged one byte per pixel
    // and plane. The 64-bit products cannot overflow, as the factors have at most 16, 8 and 17
    // bits.
    const std::uint64_t perLine = std::max<std::uint64_t>(Le16(header + kBytesPerLine), static_cast<std::uint64_t>(width));
    const std::uint64_t lines = perLine * header[kPlanes] * static_cast<std::uint64_t>(height);
    return BytesReach(pixels, BytesToDescribe(lines, 63, 2), stream ? stream->GetSize() - 128 : 0);
}

bool PCXCodec::Decode(ImageBuffer* image) {
    if (!image || !stream || !image->IsRgbKind()) return false;
    // The rows are written without scaling or clipping, so the sizes must match exactly.
    if (image->width != width || image->height != height) return false;
    if (image->bitCount != 24 && image->bitCount != 32) return false;
    return DecodeLocked(image, [&](std::uint8_t* bits) { return DecodeRows(image, bits); });
}

bool PCXCodec::DecodeRows(ImageBuffer* image, std::uint8_t* bits) {
    if (bitCount != 8 && bitCount != 24) return false;
    if (bitCount <= 8 && !LoadPalette()) return false;
    const int planes = header[kPlanes];
    const int perLine = Le16(header + kBytesPerLine);
    // Every pixel of a row must lie inside its scan line.
    if (perLine < width) return false;

    const std::int64_t size = stream->GetSize();
    std::int64_t length = size - 128;
    // The palette at the end takes 768 bytes plus one marker byte before it; these are not
    // scan-line data.
    if (bitCount == 8 && Le16(header + kPaletteInfo) == 1) length -= 769;
    if (length <= 0) return false;
    // Read takes its length as an int.
    if (length > 0x7FFFFFFF) return false;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    if (stream->Seek(128, 0) != 128) return false;
    if (stream->Read(data.data(), static_cast<int>(length)) != static_cast<int>(length)) return false;

    // A decoded line holds the planes one after another, perLine bytes each.
    const std::size_t lineLen = static_cast<std::size_t>(planes) * static_cast<std::size_t>(perLine);
    std::vector<std::uint8_t> line(lineLen);
    const std::size_t n = data.size();
    std::size_t p = 0;
    const int bpp = image->bitCount / 8;
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < lineLen;) {
            // Data that end early fail the decode, but rows finished before that stay in the
            // picture.
            if (p >= n) return false;
            const std::uint8_t b = data[p++];
            if ((b & 0xC0) == 0xC0) {
                if (p >= n) return false;
                const std::uint8_t v = data[p++];
                const std::size_t count = b & 0x3F;
                // A run stops at the end of its line and the excess is dropped, not carried over:
                // with 2 bytes left, a count of 5 stores 2. A count of 0 stores nothing, yet the
                // loop still ends because p has moved on.
                const std::size_t put = count < lineLen - i ? count : lineLen - i;
                std::memset(&line[i], v, put);
                i += put;
            } else {
                line[i++] = b;
            }
        }
        std::uint8_t* out = bits + static_cast<std::ptrdiff_t>(y) * image->pitch;
        for (int x = 0; x < width; ++x, out += bpp) {
            if (bitCount == 8) {
                // Palette entries are red, green, blue, while pixels are blue, green, red.
                const std::uint8_t* e = palette + 4 * line[static_cast<std::size_t>(x)];
                out[0] = e[2];
                out[1] = e[1];
                out[2] = e[0];
            } else {
                // With perLine 4, pixel 1 takes red from index 1, green from 5 and blue from 9.
                out[0] = line[2 * static_cast<std::size_t>(perLine) + x];
                out[1] = line[static_cast<std::size_t>(perLine) + x];
                out[2] = line[static_cast<std::size_t>(x)];
            }
        }
    }
    return true;
}

int PCXCodec::Write(ImageBuffer* image, int /*argument*/) {
    if (!image || !stream || !image->IsRgbKind() || (image->bitCount != 24 && image->bitCount != 32))
        return 0;
    const int w = image->width, h = image->height;
    // The width stops at 0xFFFE because the line length is rounded up to even and must fit 16
    // bits; 0xFFFF would become 0x10000.
    if (w <= 0 || h <= 0 || w > 0xFFFE || h > 0xFFFF) return 0;
    const ImageLock lock(image);
    std::uint8_t* bits = lock.bits();
    if (!bits) return 0;
    std::uint8_t head[128] = {};
    head[0] = 10;
    head[kVersion] = 5;
    head[kEncoding] = 1;
    head[kBitsPerPixel] = 8;
    head[kPlanes] = 3;
    Put16(head + kXmax, static_cast<unsigned>(w - 1));
    Put16(head + kYmax, static_cast<unsigned>(h - 1));
    // Rounds up to an even length: 5 becomes 6.
    const int perLine = (w + 1) & ~1;
    Put16(head + kBytesPerLine, static_cast<unsigned>(perLine));
    bool ok = stream->Write(head, 128) == 128;
    const int bpp = image->bitCount / 8;
    // The padding byte of an odd width is written as 0.
    std::vector<std::uint8_t> planes(3 * static_cast<std::size_t>(perLine), 0);
    // Twice the input is the worst case of PcxEncodeRun.
    std::vector<std::uint8_t> coded(2 * planes.size());
    for (int y = 0; ok && y < h; ++y) {
        const std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(y) * image->pitch;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = row + static_cast<std::ptrdiff_t>(x) * bpp;
            planes[static_cast<std::size_t>(x)] = px[2];
            planes[static_cast<std::size_t>(perLine + x)] = px[1];
            planes[static_cast<std::size_t>(2 * perLine + x)] = px[0];
        }
        // The three planes are coded as one sequence, so a run may cross from one plane to the
        // next, but not from one row to the next. DecodeRows reads lines in the same way.
        const std::size_t n = PcxEncodeRun(planes.data(), planes.size(), coded.data());
        ok = stream->Write(coded.data(), static_cast<int>(n)) == static_cast<int>(n);
    }
    return ok ? 1 : 0;
}
