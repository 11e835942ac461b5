// Content typing of still images by their first bytes, and a small header
// summary for every format but TIFF. Results: 0 success, -1 failure; the
// type is a VTL_ImgType value.
#pragma once

#include <cstdint>

#include <vtlqro/vtl_enums.h>

#include "base/media_stream.h"

struct ImageHeaderInfo {
    std::uint32_t dwWidth;
    std::uint32_t dwHeight;
    std::uint32_t dwBitCount;
};

class ImageTypeDetector {
public:
    ImageTypeDetector();
    virtual ~ImageTypeDetector();
    ImageTypeDetector(const ImageTypeDetector&) = delete;
    ImageTypeDetector& operator=(const ImageTypeDetector&) = delete;

    // -1 when the file cannot be opened (type not written).
    int DetectFile(const char* path, VTL_ImgType* type);
    // The block stays the caller's; the detector keeps a view of it.
    int DetectMemory(const void* buffer, std::int64_t size, VTL_ImgType* type);
    int ReadMemoryHeader(const void* buffer, std::int64_t size, ImageHeaderInfo* info);

    static int DetectStream(MediaStream* stream, VTL_ImgType* type);
    // TIFF (7) and unknown types give -1.
    static int ReadHeader(MediaStream* stream, int type, ImageHeaderInfo* info);

    static int TestBMP(MediaStream* stream);
    static int TestJPEG(MediaStream* stream);
    static int TestPNG(MediaStream* stream);
    static int TestGIF(MediaStream* stream);
    static int TestPCX(MediaStream* stream);
    static int TestTGA(MediaStream* stream);
    static int TestTIFF(MediaStream* stream);

    static int ReadBMPHeader(MediaStream* stream, ImageHeaderInfo* info);
    static int ReadJPEGHeader(MediaStream* stream, ImageHeaderInfo* info);
    static int ReadPNGHeader(MediaStream* stream, ImageHeaderInfo* info);
    static int ReadPCXHeader(MediaStream* stream, ImageHeaderInfo* info);
    static int ReadGIFHeader(MediaStream* stream, ImageHeaderInfo* info);
    static int ReadTGAHeader(MediaStream* stream, ImageHeaderInfo* info);

    StdioMediaStream* FileStream() const { return fileStream_; }
    MemoryMediaStream* MemoryStream() const { return memoryStream_; }

private:
    StdioMediaStream* fileStream_ = nullptr;
    MemoryMediaStream* memoryStream_ = nullptr;
};
