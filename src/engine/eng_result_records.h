// Records of the image, WMA and disc results where the shape is the
// engine's own rather than the type library's (the audio records are in
// eng_audio_interfaces.h). Numbers are cleared by construction and texts
// are engine strings; the public wrappers copy them field by field.
#pragma once

#include <memory>
#include <vector>

#include <vtlqro/vtl_records.h>

#include "platform/engine_string.h"

// Images: the three words of VTL_ImgInfo behind a virtual destructor; the
// per-format records derive from it.
struct ImgInfoRecord {
    virtual ~ImgInfoRecord() = default;
    DWORD dwWidth = 0;
    DWORD dwHeight = 0;
    DWORD dwBitCount = 0;
};

// The colour type as the file has it (any value, the wrapper decides which
// pass).
struct PNGInfoRecord : ImgInfoRecord {
    LONG ColorType = 0;
};

struct BMPInfoRecord : ImgInfoRecord {
    VTL_BMPFileHeader FileHeader{};
    VTL_BMPInfoHeader InfoHeader{};
};

// The 18-byte file header as stored (little-endian, unaligned) and two more
// bytes.
struct TGAInfoRecord : ImgInfoRecord {
    BYTE FileHeader[18] = {};
    BYTE Extra[2] = {};
};

// The 128-byte file header as stored.
struct PCXInfoRecord : ImgInfoRecord {
    BYTE FileHeader[128] = {};
};

// The base words hold the bit count; the TIFF's own width and height are
// the ImageWidth and ImageLength tags.
struct TIFInfoRecord : ImgInfoRecord {
    WORD ByteOrder = 0;
    WORD Magic = 0;
    DWORD FirstIFDOffset = 0;
    WORD EntryCount = 0;
    DWORD ImageWidth = 0;
    DWORD ImageLength = 0;
    DWORD PhotometricInterpretation = 0;
    DWORD BitsPerSampleField = 0;
    DWORD SamplesPerPixel = 0;
};

// The GIF logical screen descriptor and its global colour table (entries of
// red, green, blue and a flag byte).
struct GIFScreenRecord {
    DWORD Width = 0;
    DWORD Height = 0;
    DWORD GlobalColorTableFlag = 0;
    DWORD ColorResolution = 0;
    DWORD SortFlag = 0;
    DWORD GlobalColorTableSize = 0;
    DWORD BackgroundColorIndex = 0;
    DWORD PixelAspectRatio = 0;
    std::vector<BYTE> ColorTable;  // 4 bytes per entry
};

// One frame of a GIF; the image library derives its frames from it.
struct GIFFrameRecord {
    virtual ~GIFFrameRecord() = default;
};

// Destroying the record frees the screen block and every frame.
struct GIFInfoRecord : ImgInfoRecord {
    BYTE Header[8] = {};
    std::unique_ptr<GIFScreenRecord> Screen;
    DWORD FrameCount = 0;
    std::vector<std::unique_ptr<GIFFrameRecord>> Frames;
};

// VTL_EXIFInfo with engine strings; the three coded fields start at the
// catch-all values of their enumerations.
struct EXIFInfoRecord {
    EngineString sCameraMODEL;
    EngineString sFlash;
    EngineString sFnumber;
    EngineString sFocalLENGTH;
    EngineString sExposureTIME;
    EngineString sDateTime;
    EngineString sDateTimeOriginal;
    EngineString sDateTimeDigitized;
    EngineString sAperture;
    EngineString sShutterSPEED;
    EngineString sExposureBiasValue;
    EngineString sMeteringMode;
    EngineString sWhiterBalance;
    EngineString sExposureProgram;
    FLOAT fExifVersion = 0;
    WORD nImageWidth = 0;
    WORD nImageLength = 0;
    LONG bHasThumbnail = 0;
    WORD nThumbnailWidth = 0;
    WORD nThumbnailHeight = 0;
    LONG YCbCrSubSampling = VTL_YCbCr_UNKNOWN;
    LONG YCbCrPositioning = VTL_YCbCr_POS_UNKNOWN;
    WORD nPixelAspectRatio_Xdensity = 0;
    WORD nPixelAspectRatio_Ydensity = 0;
    WORD nImageResolution = 0;
    LONG ColorSpace = VTL_ColorSpace_UNKNOWN;
    LONG bHasAudioData = 0;
    INT nISOSpeedRatings = 0;
    INT nxResolution = 0;
    INT nyResolution = 0;
};

struct JPEGInfoRecord : ImgInfoRecord {
    LONG Huffmantable = 0;
    LONG ChromaSampling = 0;
    LONG bProgressive = 0;
    LONG bHasJfifInfo = 0;
    VTL_JFIFInfo jfifInfo{};
    LONG bHasExifInfo = 0;
    EXIFInfoRecord exifInfo;
};

// Audio records not in eng_audio_interfaces.h.
struct WMAInfoRecord {
    DWORD dwChannels = 0;
    DWORD dwSamplesPerSec = 0;
    DWORD dwBitsPerSample = 0;
    LONGLONG Duration = 0;
    DWORD dwBitRate = 0;
    DWORD dwFlags = 0;
    EngineString Title;
    EngineString Author;
    EngineString Description;
    EngineString Copyright;
    EngineString Rating;
    EngineString Album;
    EngineString Year;
    EngineString Genre;
};

// Discs: VTL_DiscInfo with an engine string.
struct DiscInfoRecord {
    DWORD Size = 0;
    EngineString Label;
};

// Video records.

// The AVI video stream: the handler and compression FOURCCs as texts of
// four characters and a terminator; times in 100 ns.
struct AVIVdoRecord {
    DWORD Width = 0;
    DWORD Height = 0;
    LONGLONG AvgTimePerFrame = 0;
    char fccHandler[5] = {};
    char fccCompression[5] = {};
    DWORD nScale = 0;
    DWORD nRate = 0;
    DWORD nLength = 0;
    DWORD nSuggestedBufferSize = 0;
    LONGLONG Duration = 0;
};
