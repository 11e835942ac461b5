// The AVI result: its own RIFF/AVI parser (the header list, the stream
// lists of the first video, audio or interleaved DV stream, OpenDML "indx"
// chunks and the "idx1" frame index of the first RIFF form), the system,
// video and audio records, and the media segment whose frames come from
// the index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/media_stream.h"
#include "engine/media_format.h"
#include "engine/result_class.h"
#include "media/video/vdo_file_obj.h"

struct MPEG4Planes;

// RIFF structures as read (little-endian).
struct AVIMainHeader {
    DWORD dwMicroSecPerFrame, dwMaxBytesPerSec, dwPaddingGranularity, dwFlags, dwTotalFrames, dwInitialFrames,
        dwStreams, dwSuggestedBufferSize, dwWidth, dwHeight, dwReserved[4];
};

struct AVIStreamHeader {
    char fccType[4], fccHandler[4];
    DWORD dwFlags;
    WORD wPriority, wLanguage;
    DWORD dwInitialFrames, dwScale, dwRate, dwStart, dwLength, dwSuggestedBufferSize, dwQuality, dwSampleSize;
    std::int16_t rcFrame[4];
};

struct AVIBitmapInfo {
    DWORD biSize;
    LONG biWidth, biHeight;
    WORD biPlanes, biBitCount;
    DWORD biCompression, biSizeImage;
    LONG biXPelsPerMeter, biYPelsPerMeter;
    DWORD biClrUsed, biClrImportant;
};

struct AVIWaveFormat {
    WORD wFormatTag, nChannels;
    DWORD nSamplesPerSec, nAvgBytesPerSec;
    WORD nBlockAlign, wBitsPerSample, cbSize;
    BYTE extra[32];
};

struct AVIIndexEntry {
    DWORD ckid, dwFlags, dwChunkOffset, dwChunkLength;
};

// One chunk read from the file: the creator's buffer, its capacity and the
// payload bytes read.
struct AVIChunkRead {
    BYTE* data = nullptr;
    std::int32_t capacity = 0;
    std::int32_t length = 0;
};

// 2 video (..dc, ..db), 1 audio (..wb), 4 "LIST", 8 anything else.
int ClassifyAVIChunkId(DWORD ckid);

// Not final: the tests refuse its buffers through CreateOutputBuffer.
class AVIFileObj : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngAVI, IEngMediaSeg> {
public:
    explicit AVIFileObj(IUnknown* outer = nullptr);

    // Kind 6 for a file that begins "RIFF" size "AVI ", kept per path.
    HRESULT GetContainerKind(DWORD* kind) override;
    // The upper-cased handler FOURCC's row of the FOURCC table.
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    // These four load the records when their kept outcome is none yet, and
    // copy their record out whatever the outcome.
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    HRESULT GetAVISystemInfo(VTL_AVISystemInfo* info) override;
    HRESULT SetAVISystemInfo(VTL_AVISystemInfo) override { return E_NOTIMPL; }
    HRESULT GetAVIVdoInfo(AVIVdoRecord* info) override;
    HRESULT SetAVIVdoInfo(AVIVdoRecord) override { return E_NOTIMPL; }
    HRESULT GetAVIAdoInfo(VTL_AVIAdoInfo* info) override;
    HRESULT SetAVIAdoInfo(VTL_AVIAdoInfo) override { return E_NOTIMPL; }

    // The default format is YUY2 at the video stream's size and bit count.
    HRESULT GetSegType(VTL_MediaFormat* format, UINT index) override;
    // Image-major bitmap formats of subtypes RGB555 to NV21, with no block or
    // one of 40 bytes or more.
    HRESULT SetSegType(MediaFormat format) override;
    // After the parse and the codec test (DivX 4/5, XviD), the key frame
    // nearest the stored time stamp decoded alone by the MPEG-4 visual
    // decoder, packed as YUY2 at the record's size, handed to the caller's
    // record and turned by Execute into the stored format (the default of
    // GetSegType when none with a block is stored): Execute's result, the
    // record holding one buffer whatever it is. Before that, with the
    // record untouched: E_FAIL for no parse, another codec, a size beyond
    // 4080, no index, no video chunk, a chunk larger than the file, one the
    // decoder cannot open (a VOL larger than the record's frame rounded up
    // to 16 included) or one that holds no picture of the record's size;
    // E_OUTOFMEMORY for a picture buffer that cannot be had.
    HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) override;
    HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) override;
    HRESULT SetSegTS(LONGLONG timestamp, LONGLONG timelength) override;
    HRESULT GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) override;

    // The parser and the frame index.
    int OpenFile();
    HRESULT LoadAVIInfo();
    void FreeIndexTables();
    void SeekToMovi();
    // E_FAIL without an index; else the position nearest the time among the
    // key frames around it.
    HRESULT SeekToTime(std::uint32_t milliseconds);
    // 2 found, -2 none left, -1 no index.
    int FindNextVideoEntry();
    // dwChunkLength of the current entry; -1 without an index or entry.
    std::int64_t GetEntrySize() const;
    HRESULT ReadIndexedChunk(AVIChunkRead* chunk);
    std::size_t IndexPosition() const { return position_; }
    std::size_t IndexEntryCount() const { return idx1_.size(); }

    // One decoded picture as YUY2 rows of width x 2 bytes, top row first.
    static void PackI420ToYUY2(BYTE* dst, const MPEG4Planes& frame, int width, int height);

protected:
    ~AVIFileObj() override;
    void DropParseState() override;

private:
    struct ChunkHead {
        DWORD id = 0;
        std::uint32_t size = 0;
        DWORD listType = 0;
        bool present = false;
    };
    bool Read(void* to, std::int64_t n);
    bool ReadU32(DWORD* v);
    std::int64_t Tell();
    void SeekTo(std::int64_t at);
    ChunkHead PeekChunk();
    // Reads a chunk id and, when it is not the one expected, steps back.
    bool ExpectId(DWORD id);
    // The format GetSegType answers before one is stored: YUY2 at the
    // video stream's size and bit count.
    HRESULT SetDefaultOutput();

    bool ParseRiff();
    void ParseHdrl();
    void ReadAvih(std::uint32_t size);
    bool ParseStrl(int kind);
    bool ReadStrh(AVIStreamHeader* header);
    bool ReadChunkInto(DWORD id, void* to, std::size_t room, std::size_t* got = nullptr);
    void ReadIndx(std::vector<DWORD>* table, std::int64_t end);
    void ReadIdx1(std::uint32_t size);
    std::int64_t FileSize();
    void CloseFile();

    // File.
    std::unique_ptr<StdioMediaStream> file_;
    bool openTried_ = false;
    int openResult_ = -1;
    std::int64_t fileSize_ = -1;

    // Parse area.
    DWORD avihSize_ = 0;
    AVIMainHeader avih_{};
    AVIStreamHeader dvStrh_{}, videoStrh_{}, audioStrh_{};
    AVIBitmapInfo videoStrf_{};
    AVIWaveFormat audioStrf_{};
    DWORD dvInfo_[8] = {};
    DWORD odmlTotalFrames_ = 0;
    std::int64_t moviPosition_ = 0;

    // Frame index.
    std::vector<AVIIndexEntry> idx1_;
    bool hasIdx1_ = false;
    std::size_t position_ = 0;
    int indxFlags_ = 0;  // 1 audio "indx" seen, 2 video
    DWORD frameDurationMicros_ = 40000;
    int layout_ = 2;  // 1 interleaved DV ("iavs"), 2 other
    std::vector<DWORD> dvIndx_, videoIndx_, audioIndx_;

    // Records and their kept outcomes (E_NOTIMPL: not loaded).
    bool parsedOk_ = false;
    bool segmentParsed_ = false;
    HRESULT kindResult_ = E_NOTIMPL, typeResult_ = E_NOTIMPL, infoResult_ = E_NOTIMPL,
            systemResult_ = E_NOTIMPL, videoResult_ = E_NOTIMPL, audioResult_ = E_NOTIMPL;
    DWORD containerKind_ = 0;
    VTL_AVISystemInfo system_{};
    AVIVdoRecord video_{};
    VTL_AVIAdoInfo audio_{};

    // Segment.
    MediaFormat output_;
    VTL_MEDIA_OUTPUT_DATA_BUFFER held_{};
};
