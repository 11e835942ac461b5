// The picture output shared by the image and video results: a decoded
// picture held in a media buffer becomes the picture a client asked for,
// converted to the requested subtype, scaled with an aspect ratio kept,
// flipped for bottom-up rows and centred on a frame of the requested size
// over a fill value or a background picture. Packed subtypes are handled in
// pixels of their own size, the 4:2:0 subtypes plane by plane.
#pragma once

#include <cstdint>
#include <functional>

#include <vtlqro/vtl_interfaces.h>

#include "engine/media_format.h"

// Largest picture of any stage, in bytes; media buffers count in 32 bits.
inline constexpr std::int64_t kMaxOutputPictureBytes = 0x7FFFFFFF;

// What a BITMAPINFOHEADER-style block of a requested format says, read
// little-endian from its bytes. Valid only for a block of 40 bytes or more.
struct BitmapBlockView {
    std::int32_t width = 0;
    std::int32_t height = 0;  // signed: positive asks for bottom-up rows
    std::int32_t bitCount = 0;
    std::int32_t xPercent = 0;
    std::int32_t yPercent = 0;
    bool valid = false;

    static BitmapBlockView Read(const VTL_MediaFormat& format);
};

// Bytes per pixel of the packed subtypes (RGB555 to UYVY); 0 for the rest.
int PackedBytesPerPixel(VTL_MediaSubType subtype);

// Picture size inside a frame of dw x dh for a picture of aspect aw : ah,
// from the two percentages (0 = keep the aspect ratio); all sizes positive.
// Computed in 64 bits; the result is 1..dw by 1..dh.
void FitPictureInFrame(std::int64_t dw, std::int64_t dh, std::int64_t aw, std::int64_t ah,
                       std::int64_t xPercent, std::int64_t yPercent, std::int32_t* w, std::int32_t* h);

// Where the bytes of a picture of one subtype and size lie, plane by plane,
// as the converter and the scaler lay them out: one plane for the packed
// subtypes; Y then V then U (YV12), Y, U, V (IYUV), or Y and interleaved
// chroma rows (NV12, NV21) for the 4:2:0 ones, halved sizes rounded down.
struct PictureLayout {
    struct Plane {
        std::int64_t offset = 0;
        std::int64_t rowBytes = 0;
        std::int64_t rows = 0;
        int unitBytes = 1;  // bytes of one sample position
        int shift = 0;      // 1 for a chroma plane of half width and height
        // Which byte of the 4-byte fill value each byte of a unit takes.
        int fillIndex[4] = {0, 1, 2, 3};
    };
    int planeCount = 0;
    Plane planes[3];
    std::int64_t totalBytes = 0;

    // False for the IMC subtypes and values outside 0..9.
    static bool Of(VTL_MediaSubType subtype, std::int64_t width, std::int64_t height, PictureLayout* out);
};

bool IsPlanarSubtype(VTL_MediaSubType subtype);

// A little-endian 32-bit field of a format block.
void PutBlockField32(BYTE* p, std::int32_t v);
// The data block and length of a buffer; false when it has none.
bool MediaBufferBytes(IVTLMediaBuf* buffer, BYTE** data, DWORD* length);

// A new zero-filled engine buffer of size bytes with its length set and
// alignment 1; answers the length (0 and null outputs when it cannot be
// had). Whatever *buffer held is overwritten without a release.
DWORD CreateOutputBuffer(DWORD size, IVTLMediaBuf** buffer, BYTE** data);

using OutputBufferMaker = std::function<DWORD(DWORD size, IVTLMediaBuf** buffer, BYTE** data)>;

// Turns the picture in record->pBuffer (described by source: its subtype,
// biWidth and biHeight) into the requested picture, each stage's buffer
// (from makeBuffer) replacing the previous one in the record. packedAspect
// is the picture's display aspect ratio, horizontal part in bits 16..31,
// vertical in 0..15, or 0 for the picture's own size. Requested and source
// subtypes 0..9; a packed request's biBitCount must be its pixel size.
// E_FAIL for a format it cannot serve or a stage that cannot be set up,
// E_OUTOFMEMORY for a buffer that cannot be had; the record then still
// holds one buffer reference (an earlier stage's), which the caller
// releases.
HRESULT RenderFramePicture(const VTL_MediaFormat& requested, const VTL_MediaFormat& source, LONG packedAspect,
                           const OutputBufferMaker& makeBuffer, VTL_MEDIA_OUTPUT_DATA_BUFFER* record);
