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

// The QuickTime movie: picture size of the first track header with one,
// duration in whole seconds (100 ns).
struct MOVRecord {
    DWORD Width = 0;
    DWORD Height = 0;
    LONGLONG Duration = 0;
};

// The RealMedia header chunks: every field of VTL_RMInfo by name, in its
// order and at its width, except the file version and the header count,
// which are 32-bit here (the wrapper narrows them). F: a number, W: a
// number kept wider, A: a byte array (bytes read, then a NUL).
#define VTL_RM_INFO_FIELDS(F, W, A) \
    F(DWORD, real_media_object_id) \
    F(DWORD, real_media_size) \
    F(WORD, real_media_object_version) \
    W(BYTE, real_media_file_version) \
    W(BYTE, real_media_num_headers) \
    F(DWORD, properties_object_id) \
    F(DWORD, properties_size) \
    F(WORD, properties_object_version) \
    F(DWORD, properties_max_bit_rate) \
    F(DWORD, properties_avg_bit_rate) \
    F(DWORD, properties_max_packet_size) \
    F(DWORD, properties_avg_packet_size) \
    F(DWORD, properties_num_packets) \
    F(LONGLONG, properties_duration) \
    F(DWORD, properties_preroll) \
    F(DWORD, properties_index_offset) \
    F(DWORD, properties_data_offset) \
    F(WORD, properties_num_streams) \
    F(WORD, properties_flags) \
    F(DWORD, media_properties_object_id) \
    F(DWORD, media_properties_size) \
    F(WORD, media_properties_object_version) \
    F(WORD, media_properties_stream_number) \
    F(DWORD, media_properties_max_bit_rate) \
    F(DWORD, media_properties_avg_bit_rate) \
    F(DWORD, media_properties_max_packet_size) \
    F(DWORD, media_properties_avg_packet_size) \
    F(DWORD, media_properties_start_time) \
    F(DWORD, media_properties_preroll) \
    F(DWORD, media_properties_duration) \
    F(BYTE, media_properties_stream_name_size) \
    A(BYTE, media_properties_stream_name, 1024) \
    F(BYTE, media_properties_mime_type_size) \
    A(BYTE, media_properties_mime_type, 1024) \
    F(DWORD, media_properties_type_specific_len) \
    A(BYTE, media_properties_type_specific_data, 1024) \
    F(DWORD, media_properties_video_object_id) \
    F(DWORD, media_properties_video_size) \
    F(WORD, media_properties_video_object_version) \
    F(WORD, media_properties_video_stream_number) \
    F(DWORD, media_properties_video_max_bit_rate) \
    F(DWORD, media_properties_video_avg_bit_rate) \
    F(DWORD, media_properties_video_max_packet_size) \
    F(DWORD, media_properties_video_avg_packet_size) \
    F(DWORD, media_properties_video_start_time) \
    F(DWORD, media_properties_video_preroll) \
    F(DWORD, media_properties_video_duration) \
    F(BYTE, media_properties_video_stream_name_size) \
    A(BYTE, media_properties_video_stream_name, 1024) \
    F(BYTE, media_properties_video_mime_type_size) \
    A(BYTE, media_properties_video_mime_type, 1024) \
    F(DWORD, media_properties_type_video_len) \
    F(DWORD, media_properties_type_video_size) \
    F(DWORD, media_properties_type_video_fourcc1) \
    F(DWORD, media_properties_type_video_fourcc2) \
    F(WORD, media_properties_type_video_width) \
    F(WORD, media_properties_type_video_height) \
    F(WORD, media_properties_type_video_bpp) \
    F(DWORD, media_properties_type_video_unknown1) \
    F(DWORD, media_properties_type_video_fps) \
    F(DWORD, media_properties_type_video_type1) \
    F(DWORD, media_properties_type_video_type2) \
    F(DWORD, audio_v4_object_id) \
    F(DWORD, audio_v4_size) \
    F(WORD, audio_v4_object_version) \
    F(WORD, audio_v4_stream_number) \
    F(DWORD, audio_v4_max_bit_rate) \
    F(DWORD, audio_v4_avg_bit_rate) \
    F(DWORD, audio_v4_max_packet_size) \
    F(DWORD, audio_v4_avg_packet_size) \
    F(DWORD, audio_v4_start_time) \
    F(DWORD, audio_v4_preroll) \
    F(DWORD, audio_v4_duration) \
    F(BYTE, audio_v4_stream_name_size) \
    A(BYTE, audio_v4_stream_name, 1024) \
    F(BYTE, audio_v4_mime_type_size) \
    A(BYTE, audio_v4_mime_type, 1024) \
    F(DWORD, audio_v4_len) \
    F(DWORD, audio_v4_fourcc1) \
    F(WORD, audio_v4_version1) \
    F(WORD, audio_v4_unknown1) \
    F(DWORD, audio_v4_fourcc2) \
    F(DWORD, audio_v4_stream_length) \
    F(WORD, audio_v4_version2) \
    F(DWORD, audio_v4_header_size) \
    F(WORD, audio_v4_flavor) \
    F(DWORD, audio_v4_coded_frame_size) \
    F(DWORD, audio_v4_unknown3) \
    F(DWORD, audio_v4_unknown4) \
    F(DWORD, audio_v4_unknown5) \
    F(WORD, audio_v4_sub_pack_h) \
    F(WORD, audio_v4_frame_size) \
    F(WORD, audio_v4_sub_packet_size) \
    F(WORD, audio_v4_unknown6) \
    F(WORD, audio_v4_sample_rate) \
    F(WORD, audio_v4_unknown8) \
    F(WORD, audio_v4_sample_size) \
    F(WORD, audio_v4_channels) \
    F(DWORD, audio_v5_object_id) \
    F(DWORD, audio_v5_size) \
    F(WORD, audio_v5_object_version) \
    F(WORD, audio_v5_stream_number) \
    F(DWORD, audio_v5_max_bit_rate) \
    F(DWORD, audio_v5_avg_bit_rate) \
    F(DWORD, audio_v5_max_packet_size) \
    F(DWORD, audio_v5_avg_packet_size) \
    F(DWORD, audio_v5_start_time) \
    F(DWORD, audio_v5_preroll) \
    F(DWORD, audio_v5_duration) \
    F(BYTE, audio_v5_stream_name_size) \
    A(BYTE, audio_v5_stream_name, 1024) \
    F(BYTE, audio_v5_mime_type_size) \
    A(BYTE, audio_v5_mime_type, 1024) \
    F(DWORD, audio_v5_len) \
    F(DWORD, audio_v5_fourcc1) \
    F(WORD, audio_v5_version1) \
    F(WORD, audio_v5_unknown1) \
    F(DWORD, audio_v5_fourcc2) \
    F(DWORD, audio_v5_stream_length) \
    F(WORD, audio_v5_version2) \
    F(DWORD, audio_v5_header_size) \
    F(WORD, audio_v5_flavor) \
    F(DWORD, audio_v5_coded_frame_size) \
    F(DWORD, audio_v5_unknown3) \
    F(DWORD, audio_v5_unknown4) \
    F(DWORD, audio_v5_unknown5) \
    F(WORD, audio_v5_sub_pack_h) \
    F(WORD, audio_v5_frame_size) \
    F(WORD, audio_v5_sub_packet_size) \
    F(WORD, audio_v5_unknown6) \
    F(WORD, audio_v5_sample_rate) \
    F(WORD, audio_v5_unknown8) \
    F(WORD, audio_v5_sample_size) \
    F(WORD, audio_v5_channels) \
    F(DWORD, audio_v5_genr) \
    F(DWORD, audio_v5_fourcc3) \
    F(DWORD, logical_object_id) \
    F(DWORD, logical_size) \
    F(WORD, logical_object_version) \
    F(WORD, logical_stream_number) \
    F(DWORD, logical_max_bit_rate) \
    F(DWORD, logical_avg_bit_rate) \
    F(DWORD, logical_max_packet_size) \
    F(DWORD, logical_avg_packet_size) \
    F(DWORD, logical_start_time) \
    F(DWORD, logical_preroll) \
    F(DWORD, logical_duration) \
    F(BYTE, logical_stream_name_size) \
    A(BYTE, logical_stream_name, 1024) \
    F(BYTE, logical_mime_type_size) \
    A(BYTE, logical_mime_type, 1024) \
    F(DWORD, logical_len) \
    F(DWORD, content_object_id) \
    F(DWORD, content_size) \
    F(WORD, content_object_version) \
    F(WORD, content_title_len) \
    F(WORD, content_author_len) \
    F(WORD, content_copyright_len) \
    F(WORD, content_comment_len) \
    A(BYTE, content_title, 1024) \
    A(BYTE, content_author, 1024) \
    A(BYTE, content_copyright, 1024) \
    A(BYTE, content_comment, 1024)

struct RMInfoRecord {
#define VTL_RM_NUMBER(type, name) type name = 0;
#define VTL_RM_WIDE(type, name) DWORD name = 0;
#define VTL_RM_ARRAY(type, name, n) type name[n] = {};
    VTL_RM_INFO_FIELDS(VTL_RM_NUMBER, VTL_RM_WIDE, VTL_RM_ARRAY)
#undef VTL_RM_NUMBER
#undef VTL_RM_WIDE
#undef VTL_RM_ARRAY
};

// The VC-1 advanced-profile sequence header: the scalars of VTL_VC1Info in
// its order (the flags and small codes 16-bit here), then the HRD
// rate/buffer pairs.
struct VC1InfoRecord {
    WORD nProfile = 0;
    WORD nLevel = 0;
    WORD nChromaFmt = 0;
    WORD nFrameRateIdx = 0;
    WORD nBitRateIdx = 0;
    WORD nPostProcInfoPresent = 0;
    DWORD nMaxFrmWidthSrc = 0;
    DWORD nMaxFrmHeightSrc = 0;
    DWORD nFrameRate = 0;
    DWORD nBitRate = 0;
    WORD nBroadcastFlags = 0;
    WORD nInterlacedSource = 0;
    WORD nTemporalFrmCntr = 0;
    WORD nSeqFrameInterpolation = 0;
    WORD nPsF = 0;
    WORD nDisplayExt = 0;
    DWORD nDispHorizSize = 0;
    DWORD nDispVertSize = 0;
    WORD nAspectRatioFlag = 0;
    DWORD nAspectRatio = 0;
    DWORD nAspectHorizSize = 0;
    DWORD nAspectVertSize = 0;
    WORD nFrameRateFlag = 0;
    WORD nFrameRateInd = 0;
    DWORD nFrameRateEnr = 0;
    DWORD nFrameRateEdr = 0;
    DWORD nFrameRateExp = 0;
    WORD nColorFormatFlag = 0;
    DWORD nColorPrim = 0;
    DWORD nTransferChar = 0;
    DWORD nMatrixCoef = 0;
    WORD nHrdParamFlag = 0;
    DWORD nHrdNumLeakyBuckets = 0;
    DWORD nBitRateExponent = 0;
    DWORD nBufferSizeExponent = 0;
    DWORD ptHRD[32][2] = {};
};

// The WMV record: the numbers of VTL_WMVInfo in its order (Duration in
// 100 ns, VideoBitRate in bit/s), then its eight texts.
struct WMVInfoRecord {
    DWORD Width = 0;
    DWORD Height = 0;
    LONGLONG AvgTimePerFrame = 0;
    DWORD BitCount = 0;
    LONGLONG Duration = 0;
    DWORD nWMVVersion = 0;
    DWORD nProfile = 0;
    DWORD Compression = 0;
    DWORD VideoBitRate = 0;
    LONG nDRM = 0;
    EngineString szTitle;
    EngineString szAuthor;
    EngineString szDescription;
    EngineString szCopyright;
    EngineString szRating;
    EngineString szAlbum;
    EngineString szYear;
    EngineString szGenre;
};
