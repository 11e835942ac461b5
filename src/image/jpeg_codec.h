// The JPEG codec over the system's JPEG library: header facts for the
// information record, decoding with DCT scaling into RGB and YUV pictures,
// and compression of a picture at a quality.
#pragma once

#include <cstdint>

#include "image/image_codec.h"

struct JpegState;

class JPEGCodec : public ImageCodec {
public:
    std::int32_t isDecoder = 1;
    JpegState* jpegState = nullptr;
    std::int32_t progressive = 0;
    // All four first tables are the standard's typical ones.
    std::int32_t typicalHuffman = 0;
    // Luma sampling factors: horizontal in the high nibble.
    std::uint8_t sampling = 0;
    std::uint16_t xDensity = 0;
    std::uint16_t yDensity = 0;
    std::uint8_t thumbWidth = 0;
    std::uint8_t thumbHeight = 0;
    // From every component's two sampling factors: 2 grey, 3 4:2:0,
    // 5 4:2:2, 6 anything else (4:4:4 among them).
    std::int32_t chromaLayout = 0;

    // Of the last Decode: the DCT scale denominator (1, 2, 4, 8) and
    // whether the decoded rows were resampled to the target size.
    int lastScaleDenominator = 0;
    bool lastResampled = false;

    JPEGCodec();
    ~JPEGCodec() override;

    bool Open(const OLECHAR* path, int mode, BinaryStream* given) override;
    // Into a 24- or 32-bit RGB picture, or a planar YUV picture of format
    // 2, 3 or 6 (or a packed YUY2 surface). Fails for RGB-coded files, for
    // pictures over the pixel cap and on any library error; a file that
    // ends early decodes with the library's warning.
    bool Decode(ImageBuffer* target) override;
    // Bytes written, 0 on failure. Needs Open in write mode.
    int Write(ImageBuffer* image, int quality) override;
    // The size the decoder delivers for a box: aspect kept, then the
    // largest DCT reduction that covers it.
    void ChooseScale(int* width, int* height) const;
    // The DCT reduction the decoder uses for a target of targetWidth x
    // targetHeight from a picture of width x height: the largest of 8, 4, 2
    // whose decoded size, ceil(width / n) x ceil(height / n), still covers
    // the target; 1 when none does.
    static int CoveringScale(int width, int height, int targetWidth, int targetHeight);
    // Entropy-coded bytes enough for every block of the frame (see the rule
    // in the source).
    bool DescribesPicture() const override;

    // Library warnings seen by this codec's object (the first is printed).
    int Warnings() const;
    bool SawEndOfFileWarning() const;

private:
    // Of the header: the frame's blocks over all components, how they are
    // coded, and the bytes of the file after the first scan header.
    std::uint64_t frameBlocks_ = 0;
    bool arithmetic_ = false;
    std::int64_t bytesAfterHeader_ = 0;

    bool DecodeInto(ImageBuffer* target);
    int WriteImage(ImageBuffer* image, int quality);
    void ReadHeaderFields();
};
