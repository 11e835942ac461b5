// GIF files (87a and 89a): the whole file is parsed at open, every image's
// LZW data decompressed into rows of colour indices (clipped to the logical
// screen); decoding draws the first image. Write mode is refused.
#pragma once

#include <cstdint>

#include "image/image_codec.h"

// Parser records: plain data, allocated zero-filled from the aligned
// allocator and freed with it.
struct GIFPalette {
    std::int32_t count;
    // count entries of red, green, blue and a flag (0 as read).
    std::uint8_t* entries;
};

struct GIFScreenDescriptor {
    std::int32_t width;
    std::int32_t height;
    std::int32_t globalTableFlag;
    std::int32_t colourResolution;  // the field plus one
    std::int32_t sortFlag;
    std::int32_t tableSizeCode;  // the field plus one: 2^this entries
    std::int32_t backgroundIndex;
    std::int32_t aspect;
    GIFPalette globalTable;  // empty without a global table
};

struct GIFImageBlock {
    std::int32_t left;
    std::int32_t top;
    // The stored size: the frame's own, clipped to the logical screen's
    // (the picture draws the frame at the screen's top-left corner, so
    // nothing beyond shows).
    std::int32_t width;
    std::int32_t height;
    std::int32_t localTableFlag;
    std::int32_t interlaceFlag;
    std::int32_t sortFlag;
    std::int32_t reserved;
    std::int32_t tableSizeCode;  // the field plus one
    GIFPalette localTable;
    // The frame's size as its descriptor gives it; its LZW data code rows
    // of this width.
    std::int32_t codedWidth;
    std::int32_t codedHeight;
    // height rows of width colour indices, row after row; 0 where the data
    // gave none.
    std::uint8_t* pixels;
};

struct GIFSubBlock {
    std::int32_t size;
    std::uint8_t* data;
};

struct GIFExtensionBlock {
    std::int32_t label;
    std::int32_t count;
    GIFSubBlock* subBlocks;
};

struct GIFBlock {
    std::int32_t introducer;  // 0x2C image, 0x21 extension
    GIFImageBlock* image;
    GIFExtensionBlock* extension;
};

struct GIFFile {
    char signature[8];
    GIFScreenDescriptor screen;
    std::int32_t blockCount;
    std::int32_t blockCapacity;
    GIFBlock* blocks;
};

class GIFCodec : public ImageCodec {
public:
    GIFCodec();
    ~GIFCodec() override;
    // Mode 0 only. Width and height are the logical screen's, the bit count
    // the colour resolution plus one. Fails for a file not starting "GIF",
    // minimum code sizes above 11 and pictures over the size caps.
    bool Open(const OLECHAR* path, int mode, BinaryStream* given) override;
    // Draws the first image at the top-left corner of the picture, with its
    // local colour table or else the global one (indices beyond the table
    // take entry 0). False without a parsed file or when the drawing cannot
    // be converted into the picture; true when there is nothing to draw.
    bool Decode(ImageBuffer* image) override;
    // Always 0: the codec cannot write.
    int Write(ImageBuffer* image, int argument) override;
    // False when there is nothing to draw (no image block, an empty first
    // frame, no colour table) or the screen is larger than the LZW data
    // present can describe (see the rule in the source).
    bool DescribesPicture() const override;

    // Parses the whole stream from its start; false for a wrong signature,
    // a minimum code size above 11 or images over the caps.
    bool LoadFile(BinaryStream* source);

    // For the GIF information record; false (null) when nothing was parsed.
    bool GetSignature(std::uint8_t out[8]) const;
    // A copy of the logical-screen descriptor with its own copy of the
    // global colour table, in one block from the standard allocator: the
    // caller releases it with FreeScreenDescriptorCopy (std::free).
    GIFScreenDescriptor* CopyScreenDescriptor() const;
    static void FreeScreenDescriptorCopy(GIFScreenDescriptor* copy);
    bool GetBlockCount(DWORD* count) const;

    const GIFFile* File() const { return file_; }

private:
    GIFFile* file_ = nullptr;
    // Bytes of the file after the logical screen and its colour table.
    std::int64_t bytesAfterScreen_ = 0;
};
