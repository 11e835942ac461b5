// The video output format every video stream takes, and the palette of
// 8-bit output.
#include <cstring>

#include "asf/asf_context.h"

namespace {

// Packs four characters with the first in the lowest byte, so "YUY2" becomes 0x32595559. The array
// of five counts the terminating zero, so a literal of another length does not compile. Going
// through unsigned char keeps a character above 127 from sign-extending over the others.
constexpr std::uint32_t Fourcc(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

// bitCount sizes the output frame; significantBits is reported beside it and differs only in the
// table's last row, 12 of 16.
struct OutputRow {
    std::uint32_t compression;
    std::uint16_t bitCount;
    std::uint16_t significantBits;
};

// Codes 0 to 11; 12 and 13 are refused, 14 keeps the stream's own.
constexpr OutputRow kOutputs[12] = {
    {Fourcc("YUY2"), 16, 16},
    {Fourcc("UYVY"), 16, 16},
    {Fourcc("YVYU"), 16, 16},
    {0, 24, 24},
    {0, 16, 16},
    {3, 16, 16},
    {0, 32, 32},
    {0, 8, 8},
    {Fourcc("IYUV"), 12, 12},
    {Fourcc("I420"), 12, 12},
    {Fourcc("YV12"), 12, 12},
    {3, 16, 12},
};

bool Decodable(std::uint32_t fourcc) {
    for (const std::uint32_t code :
         {Fourcc("WMV1"), Fourcc("WMV2"), Fourcc("WMV3"), Fourcc("WMVP"), Fourcc("WMS1"), Fourcc("WMS2"),
          Fourcc("M4S2"), Fourcc("MP4S"), Fourcc("MP43"), Fourcc("MP42"), Fourcc("MPG4")})
        if (code == fourcc) return true;
    return false;
}

struct Palette {
    std::uint8_t entries[256][3] = {};
    Palette() {
        // The first ten as red, green, blue.
        const std::uint8_t fixed[10][3] = {{0, 0, 0},       {128, 0, 0},    {0, 128, 0},   {128, 128, 0},
                                           {0, 0, 128},     {128, 0, 128},  {0, 128, 128}, {192, 192, 192},
                                           {192, 220, 192}, {166, 202, 240}};
        for (int i = 0; i < 10; ++i) Set(i, fixed[i][0], fixed[i][1], fixed[i][2]);
        // A 6 x 6 x 6 cube, red varying fastest; the last 30 stay black.
        const std::uint8_t levels[6] = {1, 51, 102, 153, 204, 254};
        // The highest index is 10 + 180 + 30 + 5 = 225. Index 15 is r = 5 with g and b at 0: red
        // 254, green 1, blue 1.
        for (int b = 0; b < 6; ++b)
            for (int g = 0; g < 6; ++g)
                for (int r = 0; r < 6; ++r) Set(10 + 36 * b + 6 * g + r, levels[r], levels[g], levels[b]);
    }
    // Takes red first but stores blue first, so readers of entries find blue at 0 and red at 2.
    void Set(int i, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        entries[i][0] = blue;
        entries[i][1] = green;
        entries[i][2] = red;
    }
};

}  // namespace

const std::uint8_t (&asf_default_palette())[256][3] {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers share one table.
    static const Palette palette;
    return palette.entries;
}

AsfStatus asf_set_video_output_format(AsfReader* reader, std::uint32_t code) {
    if (!reader || reader->magic != kAsfMagic) return ASF_BAD_ARGUMENT;
    // A refused code returns before any stream is touched. The kOutputs lookup below relies on
    // this test: a code that gets past it and is not kAsfOutputCompressed is at most 11.
    if (code > 11 && code != kAsfOutputCompressed) return ASF_BAD_OUTPUT_FORMAT;
    for (std::uint16_t i = 0; i < reader->videoCount; ++i) {
        AsfVideoStream& s = *reader->video[i];
        s.outputFormatCode = code;
        std::uint32_t& fourcc = s.bitmap.biCompression;
        // Changes the stream's own bitmap header, so compressed output reports WMV3 as well.
        if (fourcc == Fourcc("WMVP")) fourcc = Fourcc("WMV3");
        if (Decodable(fourcc)) {
            s.decodable = 1;
            if (code == kAsfOutputCompressed) {
                s.outputCompression = fourcc;
                s.outputBitCount = s.bitmap.biBitCount;
                s.outputSignificantBits = s.bitmap.biBitCount;
                s.decoded = 0;
            } else {
                // The row's bit count feeds the frame size below: 320 x 240 in YV12 takes 12 * 240
                // * 320 / 8 = 115200 bytes.
                s.outputCompression = kOutputs[code].compression;
                s.outputBitCount = kOutputs[code].bitCount;
                s.outputSignificantBits = kOutputs[code].significantBits;
            }
            // In 64 bits: no picture size wraps.
            s.outputFrameSize =
                static_cast<std::uint64_t>(s.outputBitCount) * s.encodedHeight * s.encodedWidth / 8;
        } else {
            // For a fourcc outside the list the requested code is recorded but chooses nothing:
            // the stream's own format and image size are reported.
            s.outputBitCount = s.bitmap.biBitCount;
            s.outputSignificantBits = s.bitmap.biBitCount;
            s.outputCompression = fourcc;
            s.outputFrameSize = s.bitmap.biSizeImage;
            s.decodable = 0;
            s.decoded = 0;
        }
    }
    return ASF_OK;
}
