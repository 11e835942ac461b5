/*
 * Reports an AVI file's container kind, video type and stream records, and holds the format and
 * buffer of its single segment. The record getters each keep an HRESULT in which E_NOTIMPL means
 * "not asked yet"; the first call replaces it with S_OK or E_FAIL, so a failure is kept like a
 * success. GetContainerKind needs just the file's first 12 bytes, while the others go through
 * LoadAVIInfo. DropParseState puts the kept results back when the path changes.
 */
#include "media/avi_obj.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "media/fourcc_vdo_type.h"
#include "platform/mbstring.h"

namespace {

constexpr DWORD kKindAVI = 6;

}  // namespace

AVIFileObj::AVIFileObj(IUnknown* outer) : ResultClass(outer) {
    output_.SetType(VTL_MF_IMG);
    // Subtype -1 marks that no format is set yet; GetSegType tests for it and then builds a
    // default.
    output_.SetSubtype(static_cast<VTL_MediaSubType>(-1));
    output_.SetFormatType(VTL_TYPEMF_BITMAP);
}

AVIFileObj::~AVIFileObj() {
    CloseFile();
    // Gives back the reference that SetSegData took.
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
    // E_NOTIMPL is what makes the getters load again; another value here would be returned as the
    // answer for the new path.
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
        // Set before the attempt, so a failed open, a short read and a wrong signature all end as
        // a kept E_FAIL with kind 0.
        kindResult_ = E_FAIL;
        containerKind_ = 0;
        if (OpenFile() == 0) {
            SeekTo(0);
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
        // A parse that has already succeeded is reused; LoadAVIInfo runs here just when parsedOk_
        // is false.
        typeResult_ = parsedOk_ || SUCCEEDED(LoadAVIInfo()) ? S_OK : E_FAIL;
        if (SUCCEEDED(typeResult_)) {
            // Upper-cases the code for the type lookup, "xvid" becoming "XVID". The change is made
            // in video_ itself, the record GetAVIVdoInfo copies from. The cast to unsigned char
            // matters because toupper is undefined for negative values other than EOF.
            for (int i = 0; i < 4; ++i)
                video_.fccHandler[i] =
                    static_cast<char>(std::toupper(static_cast<unsigned char>(video_.fccHandler[i])));
            cachedVdoType_ = FourCCToVdoType(MakeFourCC(video_.fccHandler));
        }
    }
    // On failure the caller's value is left alone, unlike in GetContainerKind, which writes 0.
    if (SUCCEEDED(typeResult_)) *type = cachedVdoType_;
    return typeResult_;
}

namespace {

// A record getter: the load when its outcome is not kept yet; the record
// goes out whatever the outcome.
template <class Record, class Load>
HRESULT LoadedRecord(Record* out, HRESULT* kept, const Record& record, Load&& load) {
    // The record comes in by reference because load() fills the member behind it; a copy taken at
    // the call would hold the values from before the load.
    if (!out) return E_POINTER;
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

HRESULT AVIFileObj::GetSegType(VTL_MediaFormat* format, UINT index) {
    if (!format) return E_POINTER;
    // The file is offered as one segment, so index 0 is the sole valid one.
    if (index != 0) return E_FAIL;
    if (output_.subtype == static_cast<VTL_MediaSubType>(-1)) {
        if (!segmentParsed_) {
            LoadAVIInfo();
            // Set whatever the load returned, so the segment methods share one attempt until
            // DropParseState; success is read from parsedOk_.
            segmentParsed_ = true;
        }
        // Laid out like a BITMAPINFOHEADER: width at 4, height at 8 and bit count at 14, low byte
        // first. A width of 640 is stored as 80 02 00 00 in hex.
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
    }
    // The caller's format is freed before it is overwritten, so it must be initialised even on a
    // first call.
    FreeMediaFormat(format);
    return CopyMediaFormat(format, &output_);
}

HRESULT AVIFileObj::SetSegType(MediaFormat format) {
    if (format.majortype != VTL_MF_IMG || format.formattype != VTL_TYPEMF_BITMAP ||
        !IsFrameSubtype(format.subtype))
        return E_FAIL;
    // A block is either absent or at least 40 bytes, the least BitmapBlockView::Read accepts;
    // sizes 1 to 39 are refused.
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
    const auto isCodec = [this](const char* fourcc) {
        // The view is given a length of 4 because the code is compared as exactly four characters,
        // without relying on a terminator.
        for (const std::string_view c : {"DX50", "DIVX", "DIV4", "XVID"})
            if (EqualsNoCaseAscii(std::string_view(fourcc, 4), c)) return true;
        return false;
    };
    if (!isCodec(video_.fccHandler) && !isCodec(video_.fccCompression)) return E_FAIL;
    // No decoder for the chunk yet: no picture.
    return E_FAIL;
}

HRESULT AVIFileObj::SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) {
    if (!data.pBuffer) return E_POINTER;
    // The new reference is taken before the old one is released, so setting the buffer already
    // held cannot destroy it in between.
    data.pBuffer->AddRef();
    if (held_.pBuffer) held_.pBuffer->Release();
    // Copies the whole structure, times included, so SetSegTS must follow this call for its values
    // to last.
    held_ = data;
    return S_OK;
}

HRESULT AVIFileObj::SetSegTS(LONGLONG timestamp, LONGLONG timelength) {
    held_.rtTimestamp = timestamp;
    held_.rtTimelength = timelength;
    return S_OK;
}

HRESULT AVIFileObj::GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) {
    // Both pointers are required; the times are those of the latest SetSegData or SetSegTS.
    if (!timestamp || !timelength) return E_POINTER;
    *timestamp = held_.rtTimestamp;
    *timelength = held_.rtTimelength;
    return S_OK;
}
