/*
 * Answers questions about an AVI file and serves single decoded frames from it. The record getters
 * and the segment methods draw on what LoadAVIInfo fills in, and each getter keeps its own
 * outcome, with E_NOTIMPL meaning not asked yet. For a frame, the time stamp in held_ picks an
 * index entry, whose chunk is read, decoded to planes, packed as YUY2 into a new buffer in held_
 * and converted by Execute to the format in output_. SetSegTS or SetSegData therefore has to come
 * before GetSegData to choose the frame.
 */
#include "media/video/avi_obj.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "media/video/fourcc_vdo_type.h"
#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/yuy2_packing.h"
#include "platform/mbstring.h"

namespace {

constexpr DWORD kKindAVI = 6;

// The row of biCompression's four bytes upper-cased, as the handler is; 0
// when a byte is not printable ASCII or no row holds the code.
DWORD DataFourCCRow(DWORD compression) {
    char code[4];
    for (int i = 0; i < 4; ++i) {
        // Takes the lowest byte first, the order of the characters in the file: 0x58564944 gives
        // D, I, V, X. A small number such as BI_RGB (0) fails the range test on its first byte.
        const auto c = static_cast<unsigned char>(compression >> (8 * i));
        if (c < 0x20 || c > 0x7E) return 0;
        code[i] = static_cast<char>(std::toupper(c));
    }
    return FourCCToVdoType(MakeFourCC(code));
}

}  // namespace

AVIFileObj::AVIFileObj(IUnknown* outer) : ResultClass(outer) {
    output_.SetType(VTL_MF_IMG);
    // Subtype -1 marks that no format is chosen yet; GetSegType tests for it and builds the
    // default only then, because the default needs the parsed stream header.
    output_.SetSubtype(static_cast<VTL_MediaSubType>(-1));
    output_.SetFormatType(VTL_TYPEMF_BITMAP);
}

AVIFileObj::~AVIFileObj() {
    CloseFile();
    if (held_.pBuffer) held_.pBuffer->Release();
    FreeIndexTables();
}

void AVIFileObj::DropParseState() {
    // The file of the earlier path is closed; every record starts cleared.
    CloseFile();
    openTried_ = false;
    openResult_ = -1;
    parsedOk_ = false;
    segmentParsed_ = false;
    layout_ = 2;
    // E_NOTIMPL makes each getter load again for the new path; any other value here would be
    // returned as a finished answer.
    kindResult_ = typeResult_ = infoResult_ = systemResult_ = videoResult_ = audioResult_ = E_NOTIMPL;
    containerKind_ = 0;
    cachedVdoType_ = 0;
    vdoInfo_ = {};
    system_ = {};
    video_ = {};
    audio_ = {};
    FreeIndexTables();
}

HRESULT AVIFileObj::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    if (kindResult_ == E_NOTIMPL) {
        // Failure is stored first, so a file that cannot be opened, is too short or has another
        // signature is not probed again, and the caller gets kind 0 with E_FAIL.
        kindResult_ = E_FAIL;
        containerKind_ = 0;
        if (OpenFile() == 0) {
            SeekTo(0);
            // Four bytes "RIFF", four of size, which are not checked, and four of form type.
            BYTE head[12];
            if (Read(head, sizeof head) && std::memcmp(head, "RIFF", 4) == 0 &&
                std::memcmp(head + 8, "AVI ", 4) == 0) {
                containerKind_ = kKindAVI;
                kindResult_ = S_OK;
            }
        }
    }
    *kind = containerKind_;
    return kindResult_;
}

HRESULT AVIFileObj::GetVdoType(DWORD* type, UINT) {
    if (!type) return E_POINTER;
    if (typeResult_ == E_NOTIMPL) {
        // The || binds tighter than the ?:, so an earlier good parse gives S_OK without loading
        // again.
        typeResult_ = parsedOk_ || SUCCEEDED(LoadAVIInfo()) ? S_OK : E_FAIL;
        if (SUCCEEDED(typeResult_)) {
            // Upper-cases the handler in video_ itself, not in a copy. The cast to unsigned char
            // is needed because toupper is undefined for negative values other than EOF.
            for (int i = 0; i < 4; ++i)
                video_.fccHandler[i] =
                    static_cast<char>(std::toupper(static_cast<unsigned char>(video_.fccHandler[i])));
            cachedVdoType_ = FourCCToVdoType(MakeFourCC(video_.fccHandler));
            // The data's own FOURCC names the codec when it has a row: a
            // handler may name another codec (cvid over IV41 data). A
            // number (BI_RGB, BI_RLE8, BI_BITFIELDS) or a code without a row
            // leaves the handler's.
            const DWORD data = DataFourCCRow(videoStrf_.biCompression);
            if (data != 0) cachedVdoType_ = data;
        }
    }
    if (SUCCEEDED(typeResult_)) *type = cachedVdoType_;
    return typeResult_;
}

namespace {

// A record getter: the load when its outcome is not kept yet; the record
// goes out whatever the outcome.
template <class Record, class Load>
HRESULT LoadedRecord(Record* out, HRESULT* kept, const Record& record, Load&& load) {
    if (!out) return E_POINTER;
    // Any failure code of the load is kept as E_FAIL, which also stops a repeat. The record is
    // passed by reference so that the copy below sees what the load has just written.
    if (*kept == E_NOTIMPL) *kept = SUCCEEDED(load()) ? S_OK : E_FAIL;
    *out = record;
    return *kept;
}

}  // namespace

HRESULT AVIFileObj::GetVdoInfo(VTL_VdoInfo* info, UINT) {
    return LoadedRecord(info, &infoResult_, vdoInfo_, [this] { return LoadAVIInfo(); });
}

HRESULT AVIFileObj::GetAVISystemInfo(VTL_AVISystemInfo* info) {
    return LoadedRecord(info, &systemResult_, system_, [this] { return LoadAVIInfo(); });
}

HRESULT AVIFileObj::GetAVIVdoInfo(AVIVdoRecord* info) {
    return LoadedRecord(info, &videoResult_, video_, [this] { return LoadAVIInfo(); });
}

HRESULT AVIFileObj::GetAVIAdoInfo(VTL_AVIAdoInfo* info) {
    return LoadedRecord(info, &audioResult_, audio_, [this] { return LoadAVIInfo(); });
}

// ---------------------------------------------------------------------------
// Segment

HRESULT AVIFileObj::SetDefaultOutput() {
    if (!segmentParsed_) {
        // The result is not looked at: segmentParsed_ records only that the parse was tried, and
        // parsedOk_ tells whether it worked.
        LoadAVIInfo();
        segmentParsed_ = true;
    }
    // Laid out as a BITMAPINFOHEADER: width at byte 4, height at 8, bit count at 14 with the low
    // byte first, so 24 bits is stored as 24, 0. The bytes not set here stay zero.
    BYTE block[40] = {};
    PutBlockField32(block + 4, videoStrf_.biWidth);
    PutBlockField32(block + 8, videoStrf_.biHeight);
    block[14] = static_cast<BYTE>(videoStrf_.biBitCount);
    block[15] = static_cast<BYTE>(videoStrf_.biBitCount >> 8);
    MediaFormat def;
    def.SetType(VTL_MF_IMG);
    def.SetSubtype(VTL_SUBMF_YUY2);
    def.SetFormatType(VTL_TYPEMF_BITMAP);
    if (!def.SetFormat(block, sizeof block) || FAILED(output_.Set(def))) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT AVIFileObj::GetSegType(VTL_MediaFormat* format, UINT index) {
    if (!format) return E_POINTER;
    if (index != 0) return E_FAIL;
    if (output_.subtype == static_cast<VTL_MediaSubType>(-1) && FAILED(SetDefaultOutput()))
        return E_OUTOFMEMORY;
    // Frees the block the caller's format already holds before it is overwritten, so the format
    // must be initialized on entry.
    FreeMediaFormat(format);
    return CopyMediaFormat(format, &output_);
}

HRESULT AVIFileObj::SetSegType(MediaFormat format) {
    if (format.majortype != VTL_MF_IMG || format.formattype != VTL_TYPEMF_BITMAP ||
        !IsFrameSubtype(format.subtype))
        return E_FAIL;
    // A block is either absent or large enough for the 40-byte bitmap header.
    if (format.cbFormat != 0 && format.cbFormat < 40) return E_FAIL;
    if (format.cbFormat != 0 && !segmentParsed_) {
        LoadAVIInfo();
        segmentParsed_ = true;
    }
    if (FAILED(output_.Set(format))) return E_OUTOFMEMORY;
    // A format without a block keeps no pointer of the caller's.
    if (output_.cbFormat == 0) output_.pbFormat = nullptr;
    return S_OK;
}

HRESULT AVIFileObj::GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) {
    if (!data) return E_POINTER;
    if (!segmentParsed_) {
        LoadAVIInfo();
        segmentParsed_ = true;
    }
    if (!parsedOk_) return E_FAIL;
    // Either the handler or the compression code may name the codec, in any letter case. The
    // explicit length of 4 is needed because the fields have no terminating zero.
    const auto isCodec = [this](const char* fourcc) {
        for (const std::string_view c : {"DX50", "DIVX", "DIV4", "XVID"})
            if (EqualsNoCaseAscii(std::string_view(fourcc, 4), c)) return true;
        return false;
    };
    if (!isCodec(video_.fccHandler) && !isCodec(video_.fccCompression)) return E_FAIL;
    // Nothing with a block stored yet: the default format, as GetSegType
    // makes it (a format without a block cannot be served).
    if (output_.cbFormat < 40 && FAILED(SetDefaultOutput())) return E_OUTOFMEMORY;
    const std::int64_t width = video_.Width, height = video_.Height;
    // Bounding both sides also keeps the byte count below in range: 4080 x 4080 x 2 is 33,292,800,
    // well within a DWORD.
    if (width < 1 || height < 1 || width > kMPEG4MaxDimension || height > kMPEG4MaxDimension) return E_FAIL;

    // Every call makes a new buffer, so a caller still holding the last picture through its own
    // reference does not see it overwritten.
    if (held_.pBuffer) {
        held_.pBuffer->Release();
        held_.pBuffer = nullptr;
    }
    BYTE* picture = nullptr;
    if (CreateOutputBuffer(static_cast<DWORD>(width * height * 2), &held_.pBuffer, &picture) == 0 || !picture)
        return E_OUTOFMEMORY;

    // The time stamp counts units of 100 ns and the index works in milliseconds: 10,000,000 /
    // 10000 is 1000 ms.
    if (FAILED(SeekToTime(static_cast<std::uint32_t>(held_.rtTimestamp / 10000)))) return E_FAIL;
    if (FindNextVideoEntry() != 2) return E_FAIL;
    // The buffer is twice the chunk's size, and its capacity is a 32-bit signed number, so an n of
    // 1,073,741,824 is already refused: doubled, it is one more than INT32_MAX.
    const std::int64_t n = GetEntrySize();
    // A chunk larger than its file is damage; it claims no memory.
    if (n < 1 || n > FileSize() || 2 * n > INT32_MAX) return E_FAIL;
    std::unique_ptr<BYTE[]> chunkBytes(new (std::nothrow) BYTE[static_cast<std::size_t>(2 * n)]);
    if (!chunkBytes) return E_FAIL;
    AVIChunkRead chunk;
    chunk.data = chunkBytes.get();
    chunk.capacity = static_cast<std::int32_t>(2 * n);
    if (FAILED(ReadIndexedChunk(&chunk)) || chunk.length < 1) return E_FAIL;

    // As large as the chunk buffer, because the whole chunk is written before the decoder starts
    // to read.
    ByteFifo fifo(static_cast<std::int32_t>(2 * n));
    // The record's frame (rounded up to whole macroblocks) caps the VOL a
    // damaged chunk may claim.
    MPEG4Decoder decoder(&fifo, 0, 0, static_cast<std::int32_t>((width + 15) & ~15),
                         static_cast<std::int32_t>((height + 15) & ~15));
    fifo.Write(chunk.data, chunk.length);
    fifo.SetEndOfStream(1);
    if (decoder.Open() != 0) {
        decoder.Close();
        return E_FAIL;
    }
    MPEG4Planes* planes = nullptr;
    // The order matters: planes is looked at only after a successful decode. The size must match
    // exactly because the picture buffer was sized from the record, not from the decoded frame.
    const bool framed =
        decoder.DecodeFrame(&planes) == 0 && planes && planes->width == width && planes->height == height;
    // Packed before the decoder is closed, since the planes come from it.
    if (framed) PackI420ToYUY2(picture, *planes, static_cast<int>(width), static_cast<int>(height));
    fifo.ResetAtEnd();
    decoder.Close();
    if (!framed) return E_FAIL;

    // From here on the caller's record changes. The old buffer is released and the new one gets a
    // second reference, so held_ and the caller each release their own.
    if (data->pBuffer) data->pBuffer->Release();
    data->pBuffer = held_.pBuffer;
    data->pBuffer->AddRef();
    data->dwStatus = held_.dwStatus;
    data->rtTimestamp = held_.rtTimestamp;
    data->rtTimelength = held_.rtTimelength;

    MediaFormat source;
    if (FAILED(SourceFormatOf(output_, static_cast<LONG>(width), static_cast<LONG>(height), &source)))
        return E_OUTOFMEMORY;
    return Execute(output_, source, data, 0);
}

void AVIFileObj::PackI420ToYUY2(BYTE* dst, const MPEG4Planes& frame, int width, int height) {
    PackMPEG4PlanesYUY2(dst, frame, width, height);
}

HRESULT AVIFileObj::SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) {
    if (!data.pBuffer) return E_POINTER;
    // Taking the new reference before dropping the old one keeps the buffer alive when the caller
    // passes the one already held.
    data.pBuffer->AddRef();
    if (held_.pBuffer) held_.pBuffer->Release();
    // Copies the times along with the buffer, so the next GetSegData seeks to this time stamp.
    held_ = data;
    return S_OK;
}

HRESULT AVIFileObj::SetSegTS(LONGLONG timestamp, LONGLONG timelength) {
    // Only stores the times; the seek happens in GetSegData, and the length is passed through to
    // its caller.
    held_.rtTimestamp = timestamp;
    held_.rtTimelength = timelength;
    return S_OK;
}

HRESULT AVIFileObj::GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) {
    if (!timestamp || !timelength) return E_POINTER;
    *timestamp = held_.rtTimestamp;
    *timelength = held_.rtTimelength;
    return S_OK;
}
