// Truevision TGA files: colour-mapped, true-colour and grey pictures of 8,
// 15, 16, 24 and 32 bits, plain or run-length encoded, from any origin
// corner; writes uncompressed true-colour files.
#pragma once

#include <cstdint>

#include <vtlqro/vtlbase.h>

#include "image/image_codec.h"

// The 18-byte file header, one field at a time with natural alignment (the
// layout the TGA information record carries).
struct TGAHeader {
    BYTE idLength;
    BYTE colourMapType;
    BYTE imageType;
    BYTE pad0;
    WORD colourMapFirst;
    WORD colourMapLength;
    BYTE colourMapEntrySize;
    BYTE pad1;
    WORD xOrigin;
    WORD yOrigin;
    WORD width;
    WORD height;
    BYTE pixelDepth;
    BYTE descriptor;
};
static_assert(sizeof(TGAHeader) == 20);

class TGACodec : public ImageCodec {
public:
    TGAHeader header{};

    TGACodec();
    ~TGACodec() override;
    // Mode 0 reads and checks the header; the bit count is the pixel depth,
    // with 15 reported as 16.
    bool Open(const OLECHAR* path, int mode, BinaryStream* given) override;
    // Into a 24- or 32-bit picture of the file's size. False for other
    // pictures, bad colour maps, packets crossing rows and data that end
    // early.
    bool Decode(ImageBuffer* image) override;
    // An uncompressed bottom-up true-colour file of a 24- or 32-bit picture;
    // 1 on success, 0 otherwise.
    int Write(ImageBuffer* image, int argument) override;
    // Bytes enough for the pixels (see the rule in the source).
    bool DescribesPicture() const override;

    const TGAHeader& Header() const { return header; }

private:
    bool ReadHeader();
    bool DecodeRows(ImageBuffer* image, std::uint8_t* bits);

    // 256 entries of blue, green, red, 0; made by decoding an 8-bit file.
    std::uint8_t* colourMap_ = nullptr;
};
