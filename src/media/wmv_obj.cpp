/*
 * Serves the getters of an ASF object from members that a single parse fills. Each getter checks
 * its pointer and goes through ParseOnce, then copies its record out only if that record's own
 * result succeeded, so the caller's variable stays untouched on failure. Parse holds the reader in
 * a local OpenReader, takes the file properties first, then the streams, then the texts, and sets
 * the results one by one as it gets that far. DropParseState puts every member back to its
 * starting value, which the comparisons in Parse depend on.
 */
#include "media/wmv_obj.h"

#include <memory>
#include <new>
#include <string>

#include "asf/asf_reader.h"
#include "asf/asf_text.h"
#include "base/media_stream.h"
#include "media/audio/wma_parser.h"
#include "media/fourcc_vdo_type.h"

namespace {

// The engine's code of the "WMVA" row, which has no public value.
constexpr DWORD kVdoTypeWMVA = 276;

EngineString WideToMultibyte(const char16_t* text, std::size_t units) {
    return EngineString(asf_text_to_ansi(text, units).c_str());
}

// A descriptor's length counts bytes and the conversion wants 16-bit units, so it is halved; an
// odd last byte is dropped (9 bytes give 4 units).
EngineString ValueToMultibyte(const AsfContentDescriptor& d) {
    return EngineString(asf_bytes_to_ansi(d.value, d.valueLength / 2u).c_str());
}

// A reader open over a file for as long as the parse runs.
class OpenReader {
public:
    // The reader is given the address of source_, a member, so the object must stay where it is
    // while the reader is open; that is why copying is deleted.
    explicit OpenReader(const EngineString& path) {
        if (stream_.Open(path, "rb") != 0 || !buffer_) return;
        source_ = {stream_.GetFile(), buffer_.get()};
        reader_ = asf_create(&source_);
        if (reader_ && asf_open(&reader_, kAsfOutputCompressed, 0, -1, 1) == ASF_OK) opened_ = true;
    }
    // The destructor body runs before the members are destroyed, so the stream and the buffer
    // still exist while the reader closes.
    ~OpenReader() { asf_close(&reader_); }
    OpenReader(const OpenReader&) = delete;
    OpenReader& operator=(const OpenReader&) = delete;

    // Null unless the open went through to the end. A reader that was created but failed to open
    // is hidden here and still closed by the destructor.
    AsfReader* get() const { return opened_ ? reader_ : nullptr; }

private:
    StdioMediaStream stream_;
    std::unique_ptr<std::uint8_t[]> buffer_{new (std::nothrow) std::uint8_t[kAsfSourceBufferSize]};
    AsfSource source_{};
    AsfReader* reader_ = nullptr;
    bool opened_ = false;
};

}  // namespace

WMVFileObj::WMVFileObj(IUnknown* outer) : ResultClass(outer) {}

DWORD WMVFileObj::CodecNameVersion(const char16_t* name, std::size_t length, DWORD* vdoType) {
    // The third name is the beginning of the fourth, so taking the first match relies on
    // asf_text_equals comparing whole names.
    static const struct {
        const char* name;
        DWORD type, version;
    } kNames[] = {
        {"Windows Media Video V7", VTL_VDO_WMV1, 7},
        {"Windows Media Video V8", VTL_VDO_WMV2, 8},
        {"Windows Media Video 9", VTL_VDO_WMV3, 9},
        {"Windows Media Video 9 Advanced Profile", kVdoTypeWMVA, 9},
    };
    for (const auto& n : kNames) {
        if (asf_text_equals(name, length, n.name)) {
            // Written only on a match; for an unknown name the caller's variable keeps its value.
            if (vdoType) *vdoType = n.type;
            return n.version;
        }
    }
    return 0;
}

// The zeros matter as much as the results: Parse asks for codec names only while cachedVdoType_ is
// 0, and accepts a stream only if its bit rate reaches the one already stored. The file type goes
// back to video because Parse may have changed it to audio for the previous path.
void WMVFileObj::DropParseState() {
    parsed_ = false;
    generalResult_ = typeResult_ = infoResult_ = wmvResult_ = wmaResult_ = E_FAIL;
    containerKind_ = 0;
    cachedVdoType_ = 0;
    vdoInfo_ = {};
    wmv_ = WMVInfoRecord{};
    wma_ = WMAInfoRecord{};
    ReplaceFileType(VTL_VDO_FILE);
}

void WMVFileObj::ParseOnce() {
    if (parsed_) return;
    // Set before the parse, so a file that fails is not read again by the next getter. Parse's own
    // result can be dropped because the getters look at the result members.
    parsed_ = true;
    Parse();
}

HRESULT WMVFileObj::Parse() {
    OpenReader open(SrcLoc());
    AsfReader* reader = open.get();
    AsfFileProperties props{};
    if (!reader || asf_get_file_properties(reader, &props) != ASF_OK) return E_FAIL;
    // Widened before the product, which soon outgrows 32 bits: a play time of 300,000 gives
    // 3,000,000,000.
    wmv_.Duration = static_cast<LONGLONG>(AsfPlayTime(props)) * 10000;
    wmv_.nDRM = props.protectedContent;
    containerKind_ = 4;
    // From here the container kind and the WMV record count as read, even if the stream list or
    // the texts below cannot be had.
    generalResult_ = wmvResult_ = S_OK;

    bool video = false, audio = false;
    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    if (asf_get_stream_list(reader, &count, &list) == ASF_OK) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (list[i].kind == kAsfKindVideo) {
                AsfVideoStreamInfo v{};
                // The last stream of the highest bit rate.
                if (asf_get_video_stream_info(reader, list[i].streamNumber, &v) == ASF_OK &&
                    v.bitRate >= wmv_.VideoBitRate) {
                    // The stored rate starts at 0 and equal rates pass: with 300, 500, 500 all
                    // three streams are taken in turn and the third one stays.
                    wmv_.Width = v.width;
                    wmv_.Height = v.height;
                    wmv_.AvgTimePerFrame = 0;
                    wmv_.BitCount = v.outputBitCount;
                    wmv_.Compression = v.fourcc;
                    wmv_.VideoBitRate = v.bitRate;
                    vdoInfo_ = {v.width, v.height, 0};
                    typeResult_ = infoResult_ = S_OK;
                    video = true;
                }
                // The codec entry at the stream's position in the list.
                AsfCodecEntry e{};
                // The first known codec name decides the type; once it is set, later entries are
                // no longer asked for.
                if (cachedVdoType_ == 0 &&
                    asf_get_codec_entry(reader, static_cast<std::uint16_t>(i), &e) == ASF_OK) {
                    DWORD type = 0;
                    const DWORD version = CodecNameVersion(e.name, e.nameLength, &type);
                    // An unknown name leaves the type at 0, which keeps the FourCC fallback after
                    // the loop open.
                    if (version != 0) {
                        wmv_.nWMVVersion = version;
                        cachedVdoType_ = type;
                    }
                }
            } else if (list[i].kind == kAsfKindAudio) {
                AsfAudioStreamInfo a{};
                if (asf_get_audio_stream_info(reader, list[i].streamNumber, &a) == ASF_OK &&
                    a.bitRate >= wma_.dwBitRate) {
                    wma_.dwSamplesPerSec = a.samplesPerSecond;
                    wma_.dwChannels = a.channels;
                    wma_.dwBitsPerSample = a.outputBitsPerSample;
                    wma_.Duration = wmv_.Duration;
                    wma_.dwBitRate = a.bitRate;
                    wmaResult_ = S_OK;
                    audio = true;
                }
            }
        }
        // Without a known codec name the type comes from the FourCC of the chosen stream;
        // nWMVVersion is not set on this path.
        if (cachedVdoType_ == 0 && wmv_.Compression != 0) cachedVdoType_ = FourCCToVdoType(wmv_.Compression);
    }

    const AsfContentDescription* cd = nullptr;
    if (asf_get_content_description(reader, &cd) == ASF_OK && cd) {
        // The texts go into both records whatever streams were found, but they do not touch
        // wmaResult_: without an accepted audio stream GetWMAInfo still fails.
        wma_.Title = wmv_.szTitle = WideToMultibyte(cd->title, cd->titleLength);
        wma_.Author = wmv_.szAuthor = WideToMultibyte(cd->author, cd->authorLength);
        wma_.Description = wmv_.szDescription = WideToMultibyte(cd->description, cd->descriptionLength);
        wma_.Copyright = wmv_.szCopyright = WideToMultibyte(cd->rights, cd->rightsLength);
        wma_.Rating = wmv_.szRating = WideToMultibyte(cd->rating, cd->ratingLength);
    }
    const AsfExtContentDescription* ext = nullptr;
    if (asf_get_extended_content_description(reader, &ext) == ASF_OK && ext) {
        for (std::uint16_t i = 0; i < ext->count; ++i) {
            const AsfContentDescriptor& d = ext->descriptors[i];
            if (d.valueType != kAsfValueString) continue;
            const std::size_t units = d.nameLength / 2u;
            // A later descriptor of the same name replaces an earlier one.
            if (asf_text_equals(d.name, units, "WM/AlbumTitle"))
                wma_.Album = wmv_.szAlbum = ValueToMultibyte(d);
            if (asf_text_equals(d.name, units, "WM/Year")) wma_.Year = wmv_.szYear = ValueToMultibyte(d);
            if (asf_text_equals(d.name, units, "WM/Genre")) wma_.Genre = wmv_.szGenre = ValueToMultibyte(d);
        }
    }

    // With no usable stream the kind falls back to 0 while generalResult_ stays S_OK, so
    // GetContainerKind succeeds and answers 0.
    if (!video && !audio) containerKind_ = 0;
    // Audio only: an audio file of container kind 4.
    if (!video && audio) ReplaceFileType(VTL_ADO_FILE);
    return S_OK;
}

HRESULT WMVFileObj::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    ParseOnce();
    if (SUCCEEDED(generalResult_)) *kind = containerKind_;
    return generalResult_;
}

HRESULT WMVFileObj::GetVdoType(DWORD* type, UINT) {
    if (!type) return E_POINTER;
    ParseOnce();
    // S_OK means that a video stream was read; the type can still be 0 when there is neither a
    // known codec name nor a FourCC.
    if (SUCCEEDED(typeResult_)) *type = cachedVdoType_;
    return typeResult_;
}

HRESULT WMVFileObj::GetVdoInfo(VTL_VdoInfo* info, UINT) {
    if (!info) return E_POINTER;
    ParseOnce();
    if (SUCCEEDED(infoResult_)) *info = vdoInfo_;
    return infoResult_;
}

HRESULT WMVFileObj::GetWMVInfo(WMVInfoRecord* info) {
    if (!info) return E_POINTER;
    ParseOnce();
    if (SUCCEEDED(wmvResult_)) *info = wmv_;
    return wmvResult_;
}

HRESULT WMVFileObj::GetWMAInfo(WMAInfoRecord* info) {
    if (!info) return E_POINTER;
    ParseOnce();
    if (SUCCEEDED(wmaResult_)) *info = wma_;
    return wmaResult_;
}
