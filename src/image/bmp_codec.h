// Windows and OS/2 bitmaps: 1, 4, 8 (plain and run-length), 16, 24 and
// 32 bits per pixel, bottom-up rows.
#pragma once

#include <vtlqro/vtl_records.h>

#include "image/image_codec.h"

class BMPCodec : public ImageCodec {
public:
    BMPCodec();
    ~BMPCodec() override;
    bool Open(const OLECHAR* path, int mode, BinaryStream* given) override;
    // Into an RGB buffer of the file's size: 8-bit buffers get indices and
    // the palette, 24- and 32-bit buffers colours. False for other buffers,
    // for depths this codec does not read, and for short 16/24/32-bit rows.
    bool Decode(ImageBuffer* image) override;
    // True when the whole file was written.
    int Write(ImageBuffer* image, int argument) override;
    // Compressions 0 to 3 only (none, RLE8, RLE4, bit fields), and bytes
    // enough for the rows (see the rule in the source).
    bool DescribesPicture() const override;

    int GetHeaders(VTL_BMPFileHeader* fileHeader, VTL_BMPInfoHeader* infoHeader) const;

private:
    bool ReadHeaders();
    bool DecodeRows(ImageBuffer* image, std::uint8_t* bits);

    VTL_BMPInfoHeader info_{};
    VTL_BMPFileHeader file_{};
    std::int32_t threeBytePalette_ = 0;
    // Where the palette or the pixel data start: right after the headers.
    std::int64_t dataStart_ = 0;
};
