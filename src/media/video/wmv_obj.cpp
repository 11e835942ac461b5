/*
 * Reads an ASF file's header into cached records and decodes single pictures from the file on
 * request. The information getters go through ParseOnce, which runs Parse once until
 * DropParseState clears the state; each getter answers from its own stored result, so one can fail
 * while another succeeds. The segment methods share output_, the format asked for, and held_, the
 * buffer and times of the current picture. GetSegData takes the size from the parsed record, lets
 * GrabFrame decode into a new buffer through a second reader, and has Execute convert the picture.
 */
#include "media/video/wmv_obj.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "asf/asf_reader.h"
#include "asf/asf_text.h"
#include "base/media_stream.h"
#include "audio/wma_parser.h"
#include "media/video/fourcc_vdo_type.h"
#include "media/frame_output.h"

namespace {

// The engine's code of the "WMVA" row, which has no public value.
constexpr DWORD kVdoTypeWMVA = 276;

EngineString WideToMultibyte(const char16_t* text, std::size_t units) {
    return EngineString(asf_text_to_ansi(text, units).c_str());
}

// Descriptor lengths count bytes, the text functions count 16-bit units: a valueLength of 14 gives
// 7 units, and an odd last byte is dropped.
EngineString ValueToMultibyte(const AsfContentDescriptor& d) {
    return EngineString(asf_bytes_to_ansi(d.value, d.valueLength / 2u).c_str());
}

// The WMV decoder's sizes.
constexpr std::int64_t kMaxPictureSide = 4096;

// The first character lands in the lowest byte, so "MP43" gives 0x3334504D. The cast to uint8_t
// comes first because a plain char may be signed and would spread its sign bit over the higher
// bytes.
constexpr std::uint32_t Fourcc(const char (&c)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[3])) << 24;
}

// A reader open over a file for as long as a parse or a frame grab runs.
class OpenReader {
public:
    explicit OpenReader(const EngineString& path, std::uint32_t outputFormat = kAsfOutputCompressed) {
        if (stream_.Open(path, "rb") != 0 || !buffer_) return;
        // The source keeps raw pointers to the stream's file and to the buffer, so both must
        // outlive the reader. They do: the destructor's body closes the reader before the members
        // go.
        source_ = {stream_.GetFile(), buffer_.get()};
        reader_ = asf_create(&source_);
        // A reader that was created but did not open stays in reader_ for the destructor to close,
        // while get() answers null for it.
        if (reader_ && asf_open(&reader_, outputFormat, 0, -1, kAsfReadCursor) == ASF_OK) opened_ = true;
    }
    ~OpenReader() { asf_close(&reader_); }
    OpenReader(const OpenReader&) = delete;
    OpenReader& operator=(const OpenReader&) = delete;

    AsfReader* get() const { return opened_ ? reader_ : nullptr; }

private:
    StdioMediaStream stream_;
    std::unique_ptr<std::uint8_t[]> buffer_{new (std::nothrow) std::uint8_t[kAsfSourceBufferSize]};
    AsfSource source_{};
    AsfReader* reader_ = nullptr;
    bool opened_ = false;
};

// The segment's default: RGB24 160 x 120, top row first.
HRESULT SetDefaultFormat(MediaFormat* output) {
    // A BITMAPINFOHEADER written field by field: size at 0, width at 4, height at 8, planes at 12,
    // bit count at 14, image size at 20. The negative height means top row first, and 160 x 120 x
    // 3 bytes make the 57600.
    BYTE block[40] = {};
    PutBlockField32(block, 40);
    PutBlockField32(block + 4, 160);
    PutBlockField32(block + 8, -120);
    block[12] = 1;
    block[14] = 24;
    PutBlockField32(block + 20, 57600);
    MediaFormat def;
    def.SetType(VTL_MF_IMG);
    def.SetSubtype(VTL_SUBMF_RGB24);
    def.SetFormatType(VTL_TYPEMF_BITMAP);
    if (!def.SetFormat(block, sizeof block)) return E_OUTOFMEMORY;
    return output->Set(def);
}

// The codec list's entry of kind video numbered rank (from 0) among its
// video entries.
bool VideoCodecEntry(AsfReader* reader, std::uint32_t rank, AsfCodecEntry* out) {
    // The counter is wider than the 16-bit index: a 16-bit counter would wrap from 65535 to 0 and
    // the loop could not end.
    for (std::uint32_t i = 0; i <= UINT16_MAX; ++i) {
        if (asf_get_codec_entry(reader, static_cast<std::uint16_t>(i), out) != ASF_OK) return false;
        // The rank counts down on video entries alone, since the kind is tested first. With
        // entries audio, video, video and rank 1, index 1 lowers the rank to 0 and index 2
        // matches.
        if (out->kind == kAsfKindVideo && rank-- == 0) return true;
    }
    return false;
}

}  // namespace

// A failure to set the format is not reported here; GetSegType sets the default again when it
// finds the subtype at -1.
WMVFileObj::WMVFileObj(IUnknown* outer) : ResultClass(outer) { SetDefaultFormat(&output_); }

WMVFileObj::~WMVFileObj() {
    if (held_.pBuffer) held_.pBuffer->Release();
}

// An unknown name leaves vdoType untouched, and a caller that wants the version alone may pass
// null.
DWORD WMVFileObj::CodecNameVersion(const char16_t* name, std::size_t length, DWORD* vdoType) {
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
            if (vdoType) *vdoType = n.type;
            return n.version;
        }
    }
    return 0;
}

// Puts back the state before a parse, including the file type that an audio-only file had changed.
// The segment's format, buffer and times are kept, but the Duration that bounds new times is
// cleared with the record.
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
    // Set before the parse, so that a file that fails is not opened again by each getter; the
    // stored results carry the failure.
    parsed_ = true;
    Parse();
}

HRESULT WMVFileObj::Parse() {
    OpenReader open(SrcLoc());
    AsfReader* reader = open.get();
    AsfFileProperties props{};
    if (!reader || asf_get_file_properties(reader, &props) != ASF_OK) return E_FAIL;
    // Milliseconds to units of 100 ns: 5000 ms become 50,000,000. The cast comes before the
    // product so that it is computed in 64 bits.
    wmv_.Duration = static_cast<LONGLONG>(AsfPlayTime(props)) * 10000;
    wmv_.nDRM = props.protectedContent;
    containerKind_ = 4;
    // Readable file properties are enough for these two results. The type, video information and
    // WMA results stay E_FAIL until a stream of their kind has been read.
    generalResult_ = wmvResult_ = S_OK;

    bool video = false, audio = false;
    std::uint32_t count = 0, videoRank = 0;
    const AsfStreamEntry* list = nullptr;
    if (asf_get_stream_list(reader, &count, &list) == ASF_OK) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (list[i].kind == kAsfKindVideo) {
                AsfVideoStreamInfo v{};
                // The last stream of the highest bit rate.
                if (asf_get_video_stream_info(reader, list[i].streamNumber, &v) == ASF_OK &&
                    v.bitRate >= wmv_.VideoBitRate) {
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
                // The codec list's video entry of the same rank: the stream
                // list puts audio first, and files order their codec lists
                // otherwise.
                AsfCodecEntry e{};
                // The first recognised name wins and later video streams do not replace it. An
                // unknown name leaves the type at 0, so the next video stream tries its own entry.
                if (cachedVdoType_ == 0 && VideoCodecEntry(reader, videoRank, &e)) {
                    DWORD type = 0;
                    const DWORD version = CodecNameVersion(e.name, e.nameLength, &type);
                    if (version != 0) {
                        wmv_.nWMVVersion = version;
                        cachedVdoType_ = type;
                    }
                }
                // Counts video streams whose information could not be read too, so that the rank
                // stays in step with the codec list.
                ++videoRank;
            } else if (list[i].kind == kAsfKindAudio) {
                AsfAudioStreamInfo a{};
                // The same choice as for video: on equal bit rates the later stream replaces the
                // earlier one.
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
        // Without a recognised codec name the type comes from the chosen stream's FourCC;
        // nWMVVersion is then left as it was.
        if (cachedVdoType_ == 0 && wmv_.Compression != 0) cachedVdoType_ = FourCCToVdoType(wmv_.Compression);
    }

    const AsfContentDescription* cd = nullptr;
    if (asf_get_content_description(reader, &cd) == ASF_OK && cd) {
        // Both records receive each text, whichever streams the file has. For a file without
        // audio, wmaResult_ keeps the WMA copy from being handed out.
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
            // Values of other types are passed over, so a year stored as a number does not reach
            // the records.
            if (d.valueType != kAsfValueString) continue;
            const std::size_t units = d.nameLength / 2u;
            // A later descriptor of the same name replaces an earlier one.
            if (asf_text_equals(d.name, units, "WM/AlbumTitle"))
                wma_.Album = wmv_.szAlbum = ValueToMultibyte(d);
            if (asf_text_equals(d.name, units, "WM/Year")) wma_.Year = wmv_.szYear = ValueToMultibyte(d);
            if (asf_text_equals(d.name, units, "WM/Genre")) wma_.Genre = wmv_.szGenre = ValueToMultibyte(d);
        }
    }

    // The result stays S_OK here: a file with a good header but no readable video or audio stream
    // answers kind 0, not a failure.
    if (!video && !audio) containerKind_ = 0;
    // Audio only: an audio file of container kind 4.
    if (!video && audio) ReplaceFileType(VTL_ADO_FILE);
    return S_OK;
}

HRESULT WMVFileObj::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    ParseOnce();
    // The caller's value is written on success alone, as in the four getters below.
    if (SUCCEEDED(generalResult_)) *kind = containerKind_;
    return generalResult_;
}

HRESULT WMVFileObj::GetVdoType(DWORD* type, UINT) {
    if (!type) return E_POINTER;
    ParseOnce();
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

// ---------------------------------------------------------------------------
// Segment

HRESULT WMVFileObj::GetSegType(VTL_MediaFormat* format, UINT index) {
    if (!format) return E_POINTER;
    if (index != 0) return E_FAIL;
    if (output_.subtype == static_cast<VTL_MediaSubType>(-1) && FAILED(SetDefaultFormat(&output_)))
        return E_OUTOFMEMORY;
    // Frees what the caller's record held before the copy overwrites it, so the record must come
    // in initialised.
    FreeMediaFormat(format);
    return CopyMediaFormat(format, &output_);
}

HRESULT WMVFileObj::SetSegType(MediaFormat format) {
    if (format.majortype != VTL_MF_IMG || format.formattype != VTL_TYPEMF_BITMAP ||
        !IsFrameSubtype(format.subtype) || format.cbFormat < 40 || !format.pbFormat)
        return E_FAIL;
    // The block's own size field is checked apart from cbFormat, which has already shown that
    // these bytes are there.
    std::int32_t biSize = 0;
    std::memcpy(&biSize, format.pbFormat, 4);
    const BitmapBlockView view = BitmapBlockView::Read(format);
    // The height is compared with 0 and not with 1, because a negative height is the valid form
    // for top row first.
    if (biSize < 40 || !view.valid || view.width == 0 || view.height == 0 || view.bitCount < 16) return E_FAIL;
    return FAILED(output_.Set(format)) ? E_OUTOFMEMORY : S_OK;
}

HRESULT WMVFileObj::SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) {
    if (!data.pBuffer) return E_POINTER;
    // The new buffer is taken before the old one is released: if both are the same, releasing
    // first could destroy it. The whole record is then copied, so its times replace those stored
    // by SetSegTS.
    data.pBuffer->AddRef();
    if (held_.pBuffer) held_.pBuffer->Release();
    held_ = data;
    return S_OK;
}

HRESULT WMVFileObj::SetSegTS(LONGLONG timestamp, LONGLONG timelength) {
    // The Duration is 0 until a getter has parsed the file.
    if (timestamp >= wmv_.Duration || timelength != 0) return E_FAIL;
    held_.rtTimestamp = timestamp;
    held_.rtTimelength = 0;
    return S_OK;
}

HRESULT WMVFileObj::GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) {
    if (!timestamp || !timelength) return E_POINTER;
    *timestamp = held_.rtTimestamp;
    *timelength = held_.rtTimelength;
    return S_OK;
}

HRESULT WMVFileObj::GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) {
    if (!data) return E_POINTER;
    // The picture size comes from the parse, which may not have run yet if the caller used the
    // segment methods alone.
    ParseOnce();
    const std::int64_t width = wmv_.Width, height = wmv_.Height;
    // The decoder's sizes; a header claiming more never sizes a buffer.
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return E_FAIL;
    // The buffer holds the YUY2 picture the grab writes, whatever bit count
    // the header gives: a request of the same format hands it out whole.
    const std::int64_t bytes = width * height * 2;
    // Gives up the object's reference only; a caller that received this picture earlier has its
    // own and keeps it.
    if (held_.pBuffer) {
        held_.pBuffer->Release();
        held_.pBuffer = nullptr;
    }
    BYTE* picture = nullptr;
    // The side limit keeps the size within a DWORD: 4096 x 4096 x 2 is 33,554,432. A count other
    // than the one asked for is treated as a failed allocation.
    if (CreateOutputBuffer(static_cast<DWORD>(bytes), &held_.pBuffer, &picture) != bytes || !picture) {
        if (held_.pBuffer) held_.pBuffer->Release();
        held_.pBuffer = nullptr;
        return E_OUTOFMEMORY;
    }
    // When the grab fails, the new buffer stays in held_ until the next call or the destructor
    // releases it.
    const HRESULT grabbed = GrabFrame(picture, held_.rtTimestamp, width, height);
    if (FAILED(grabbed)) return grabbed;
    MediaFormat source;
    if (FAILED(SourceFormatOf(output_, static_cast<LONG>(width), static_cast<LONG>(height), &source)))
        return E_OUTOFMEMORY;
    const HRESULT hr = Execute(output_, source, &held_, 0);
    // Runs even when Execute failed, so the caller gets the record along with the failing result.
    // The caller's pBuffer must be null or a reference it owns, as it is released here.
    if (data->pBuffer) data->pBuffer->Release();
    *data = held_;
    // The object keeps its own reference until the next picture.
    if (data->pBuffer) data->pBuffer->AddRef();
    return hr;
}

HRESULT WMVFileObj::GrabFrame(BYTE* destination, LONGLONG time, std::int64_t width, std::int64_t height) {
    if (!destination) return E_FAIL;
    // The reader seeks in milliseconds: a time of 12,345,678 becomes 1234.
    const std::int64_t milliseconds = time / 10000;
    if (milliseconds < 0) return E_FAIL;
    // A reader of its own, since the one used by the parse was closed when Parse returned and had
    // been opened for compressed output.
    OpenReader open(SrcLoc(), kAsfOutputYUY2);
    AsfReader* reader = open.get();
    if (!reader) return E_FAIL;
    AsfFileProperties props{};
    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    if (asf_get_file_properties(reader, &props) != ASF_OK || asf_get_stream_list(reader, &count, &list) != ASF_OK ||
        !list)
        return E_FAIL;
    if (props.protectedContent != 0) return E_FAIL;

    // The video stream of the highest bit rate, the later one on ties,
    // decoded; every other stream off.
    std::vector<AsfStreamEntry> selection(list, list + count);
    // The copied entries' kind field is reused as the stream's mode, so the tests below read the
    // kind from the untouched list.
    int chosen = -1;
    AsfVideoStreamInfo video{};
    std::uint32_t bestRate = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        selection[i].kind = kAsfModeOff;
        if (list[i].kind != kAsfKindVideo) continue;
        AsfVideoStreamInfo v{};
        if (asf_get_video_stream_info(reader, list[i].streamNumber, &v) != ASF_OK) continue;
        // The test for no choice yet lets the first readable video stream in even at bit rate 0.
        if (chosen < 0 || v.bitRate >= bestRate) {
            chosen = static_cast<int>(i);
            bestRate = v.bitRate;
        }
    }
    if (chosen < 0) return E_FAIL;
    selection[static_cast<std::size_t>(chosen)].kind = kAsfModeDecoded;
    if (asf_set_video_output_format(reader, kAsfOutputYUY2) != ASF_OK) return E_FAIL;
    // Read again after the output format has been set, so that the checks and sizes below rest on
    // the stream as it will be decoded.
    if (asf_get_video_stream_info(reader, list[chosen].streamNumber, &video) != ASF_OK) return E_FAIL;
    // The frame grab takes no MS-MPEG4 v3 and no MPEG-4 video.
    for (const std::uint32_t refused : {Fourcc("MP43"), Fourcc("mp43"), Fourcc("MP4S"), Fourcc("mp4s")})
        if (video.fourcc == refused) return E_FAIL;
    // The destination was sized from the parse's record.
    if (video.width != width || video.height != height) return E_FAIL;

    // The reader's YUY2 frame: rows of 2 bytes a pixel rounded up to 8
    // bytes (the reader's own rounding is to 4).
    const std::int64_t bitDepth = std::max<std::int64_t>(video.outputBitCount, 16);
    // For 161 pixels at 16 bits: 322 bytes, rounded up to 328. The reader's own rows would take
    // 324, so its frame fits.
    const std::int64_t rowBytes = (bitDepth * width / 8 + 7) / 8 * 8;
    std::vector<std::uint8_t> frame;
    // A failed allocation becomes a result, so that the exception does not leave the method.
    try {
        frame.assign(static_cast<std::size_t>(rowBytes * height), 0);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }

    // The order matters: decoders for the chosen stream, then the seek, then the move to a key
    // frame, from which decoding can start without earlier pictures.
    if (asf_open_decoders(&reader, selection.data()) != ASF_OK) return E_FAIL;
    std::uint64_t reached = 0;
    // Time 0 needs no seek, as a newly opened reader stands at the start.
    if (milliseconds != 0 && asf_seek(reader, static_cast<std::uint64_t>(milliseconds), &reached) != ASF_OK)
        return E_FAIL;
    if (asf_resync_video(reader) != ASF_OK) return E_FAIL;

    // Every call moves through the packets; the reader ends at the last. A
    // reader that keeps answering past every sample a file can hold would
    // never end, so the loop has the seek's bound.
    for (std::uint64_t round = 0, bound = asf_sample_bound(reader);; ++round) {
        if (round >= bound) return E_FAIL;
        std::uint32_t stream = 0, info = 0;
        if (asf_read_next_sample(reader, &stream, &info, 0) != ASF_OK || stream == kAsfNoStream ||
            stream == kAsfStreamWithoutData)
            return E_FAIL;
        // Skipped samples count as rounds too, so a file that never yields a matching one still
        // reaches the bound or the reader's end.
        if (stream != list[chosen].streamNumber || info != 1) continue;
        std::uint32_t size = 0;
        // The size must divide evenly into rows, because the row length is derived from it below.
        if (asf_get_video_frame(reader, frame.data(), static_cast<std::uint32_t>(frame.size()), &size, nullptr,
                                nullptr, 0) != ASF_OK ||
            size == 0 || size % static_cast<std::uint32_t>(height) != 0)
            return E_FAIL;
        // Row by row: the reader's rows are rounded up to 4 bytes.
        const std::size_t stride = size / static_cast<std::size_t>(height), row = static_cast<std::size_t>(width) * 2;
        // A shorter stride would make the last row's copy read past the bytes the reader
        // delivered.
        if (stride < row) return E_FAIL;
        for (std::int64_t y = 0; y < height; ++y)
            std::memcpy(destination + static_cast<std::size_t>(y) * row, frame.data() + static_cast<std::size_t>(y) * stride,
                        row);
        return S_OK;
    }
}
