/*
 * Answers questions about an MP4 or 3GP file, or a raw MPEG-4 stream, and hands out one decoded
 * picture of it. Each record getter goes through Answer, which runs Parse while no parse has
 * succeeded and then copies a kept record. Parse tries the track source first and the raw stream
 * otherwise; both routes feed the same session_, and onTrack_ remembers which source it reads. The
 * session must be reopened whenever its source has been repositioned or read ahead, which is why
 * the raw route ends with a rewind. The segment methods decode into picture_ once and convert that
 * copy to the format kept in output_.
 */
#include "media/video/mp4_obj.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "media/video/h264_obj.h"
#include "mpeg4/finite_values.h"

namespace {

constexpr DWORD kKindElementary = 9;
constexpr DWORD kVdoH263 = 95;
constexpr DWORD kVdoMP4V = 159;
constexpr DWORD kAdoAac = 41222;
// The raw stream's duration comes from the time codes of its last 200000
// bytes.
constexpr std::int64_t kTailBytes = 200000;

// Puts w in the high 16 bits and h in the low 16: 4 and 3 give 0x00040003. Bits above the
// sixteenth of either value are lost.
DWORD Pack(std::int64_t w, std::int64_t h) {
    return static_cast<DWORD>((static_cast<std::uint64_t>(w) << 16) |
                              (static_cast<std::uint64_t>(h) & 0xFFFF));
}

// The VOP count of about `seconds` at a frame rate, as the walks take it.
std::int32_t VopsFor(double fps, int seconds) {
    // Half a frame per second is added before truncation, so the count leans high: 29.97 fps over
    // 30 seconds gives 30.47 * 30 = 914.1, hence 914. The clamp keeps a negative or huge product
    // within int32 before the cast.
    const std::int64_t n = TruncateToInt64((fps + 0.5) * seconds);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void DeriveMPEG4AspectRatios(VTL_MPEGVdoInfo* r) {
    // A divisor of 0 would break the division, so the sizes are then packed unreduced. 352x288 has
    // the divisor 32 and gives 11:9.
    const std::int64_t g = GreatestCommonDivisor(r->Width, r->Height);
    r->nFrameAspectRatio = g ? Pack(r->Width / g, r->Height / g) : Pack(r->Width, r->Height);
    // MPEG-4 visual aspect_ratio_info: 12:11 and 10:11 pixels are 4:3
    // pictures, 16:11 and 40:33 pixels 16:9 ones; any other code shows the
    // frame as it is.
    static const struct {
        DWORD code, aspect, pixel;
    } kCodes[] = {
        {2, Pack(4, 3), Pack(12, 11)},
        {3, Pack(4, 3), Pack(10, 11)},
        {4, Pack(16, 9), Pack(16, 11)},
        {5, Pack(16, 9), Pack(40, 33)},
    };
    // nAspectRatio is input and output: it arrives as a code and leaves as a packed ratio. Run
    // this once per freshly read record, since a packed ratio such as 0x00040003 matches no code
    // and would fall through to the frame's own ratio.
    for (const auto& c : kCodes)
        if (r->nAspectRatio == c.code) {
            r->nAspectRatio = c.aspect;
            r->nPixelAspectRatio = c.pixel;
            return;
        }
    r->nAspectRatio = r->nFrameAspectRatio;
    r->nPixelAspectRatio = Pack(1, 1);
}

MP4FileObj::MP4FileObj(IUnknown* outer) : ResultClass(outer) {
    output_.SetType(VTL_MF_IMG);
    // Subtype -1 stands for "no format chosen yet"; GetSegType and GetSegData test for it and
    // build the default then.
    output_.SetSubtype(static_cast<VTL_MediaSubType>(-1));
    output_.SetFormatType(VTL_TYPEMF_BITMAP);
}

MP4FileObj::~MP4FileObj() { session_.Close(); }

// Clearing parsed_ is what makes the next getter parse again. The records stay as they are here,
// because Parse resets them itself.
void MP4FileObj::DropParseState() {
    parsed_ = false;
    decoded_ = false;
    decodeFailed_ = false;
    picture_.clear();
    picture_.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// The parse

HRESULT MP4FileObj::Parse() {
    // Nothing of an earlier path or attempt remains in the records.
    session_.Close();
    decoded_ = false;
    decodeFailed_ = false;
    picture_.clear();
    containerKind_ = 0;
    cachedVdoType_ = 0;
    vdoInfo_ = {};
    aac_ = {};
    mpegVdo_ = {};
    system_ = {};
    // The choice rests on track_.Open alone. Once the track source accepts the file, a later
    // failure in ParseTrackFile is final for this attempt and the raw route is not tried.
    const HRESULT hr = SUCCEEDED(track_.Open(SrcLoc().c_str())) ? ParseTrackFile() : ParseRawStream();
    if (FAILED(hr)) return hr;
    vdoInfo_.Width = mpegVdo_.Width;
    vdoInfo_.Height = mpegVdo_.Height;
    parsed_ = true;
    return S_OK;
}

// Fills the records from the container first and from the session second, so whatever the session
// writes into mpegVdo_ replaces the container's value. The aspect ratios come after both, as they
// need the final size and code.
HRESULT MP4FileObj::ParseTrackFile() {
    raw_.Close();
    onTrack_ = true;
    track_.GetStreamInfo(&system_, &mpegVdo_, &aac_);
    if (session_.Open(&track_) != 0) return E_FAIL;
    session_.GetVideoInfo(&mpegVdo_);
    if (mpegVdo_.Width == 0 || mpegVdo_.Height == 0) return E_FAIL;
    DeriveMPEG4AspectRatios(&mpegVdo_);
    // The audio configuration refines the AAC record. When it is empty or does not parse, the
    // values that GetStreamInfo gave stay in place.
    if (system_.nAudioType == kAdoAac && !track_.AacConfig().empty()) {
        std::uint32_t objectType = 0;
        AudioStreamInfo info{};
        const std::vector<std::uint8_t>& config = track_.AacConfig();
        if (m4a_.ParseAudioSpecificConfig(config.data(), config.size(), &objectType, &info)) {
            aac_.dwProfile = objectType;
            aac_.dwChannels = info.channels;
            // The configuration's rate; the sample entry's stays when it
            // gives none.
            if (info.sampleRate) aac_.dwSamplesPerSec = info.sampleRate;
        }
    }
    track_.GetContainerKind(&containerKind_);
    vdoInfo_.AvgTimePerFrame = mpegVdo_.AvgTimePerFrame;
    cachedVdoType_ = system_.nVideoType;
    return S_OK;
}

// Measures the stream in several passes over one source: the head for the start time and picture
// data, the tail for the end time, then the head again to estimate what is still unknown. Each
// pass moves the read position, so each new one seeks first.
HRESULT MP4FileObj::ParseRawStream() {
    track_.CloseTracks();
    onTrack_ = false;
    if (FAILED(raw_.Open(SrcLoc().c_str())) || session_.Open(&raw_) != 0) return E_FAIL;
    raw_.GetSystemInfo(&system_);
    // The first time code need not be 0, so it is kept and subtracted from the last one.
    std::int64_t start = 0;
    session_.GetDurationSeconds(&start);
    session_.GetVideoInfo(&mpegVdo_);
    if (mpegVdo_.Width == 0 || mpegVdo_.Height == 0) return E_FAIL;
    DeriveMPEG4AspectRatios(&mpegVdo_);

    // The duration from the time codes near the end.
    raw_.Seek(-kTailBytes);
    std::int64_t end = 0;
    // Seconds become units of 100 ns: a start of 2 and an end of 62 give 60 * 10000000 =
    // 600000000. If either call fails, Duration keeps the value it had.
    if (SUCCEEDED(session_.ScanVOPSeconds()) && SUCCEEDED(session_.GetDurationSeconds(&end)))
        mpegVdo_.Duration = (end - start) * 10000000;
    std::int64_t size = 0;
    raw_.GetFileSize(&size);

    // Without a fixed rate, the rate from the VOPs of about 30 seconds over
    // the bytes they take; without time codes, the duration from those of
    // about 20 seconds.
    if (mpegVdo_.Duration != 0 && !session_.IsFixedVOPRate()) {
        raw_.Seek(0);
        session_.Open(&raw_);
        const std::int32_t n = session_.SkipVOPs(VopsFor(mpegVdo_.dFPS, 30));
        std::int64_t p = 0;
        raw_.GetPosition(&p);
        // The file's VOP count is extrapolated from the bytes read, then divided by the duration.
        // With 10000000 bytes in all, 1000000 read for 900 VOPs and a duration of 3000000000 (300
        // s), that is 10 * 900 / 300 = 30 fps. A position of 0 would be a division by zero.
        if (p != 0)
            mpegVdo_.dFPS = FiniteOrZero(static_cast<double>(size) / static_cast<double>(p) * n * 1e7 /
                                         static_cast<double>(mpegVdo_.Duration));
    }
    if (mpegVdo_.Duration == 0) {
        raw_.Seek(0);
        const bool reopened = session_.Open(&raw_) == 0;
        const std::int32_t n = session_.SkipVOPs(VopsFor(mpegVdo_.dFPS, 20));
        std::int64_t p = 0;
        raw_.GetPosition(&p);
        // The same extrapolation solved for time: 4000000 bytes in all, 1000000 read for 510 VOPs
        // at 25 fps give 4 * 510 / 25 = 81.6 seconds, stored as 816000000.
        if (reopened && p != 0)
            mpegVdo_.Duration = TruncateToInt64(1e7 * (static_cast<double>(size) / static_cast<double>(p)) *
                                                n / mpegVdo_.dFPS);
    }

    // Ready for the picture.
    raw_.Seek(0);
    // The measuring passes have consumed the stream, so the session starts over at its head;
    // GetSegData decodes from this position without reopening.
    session_.Open(&raw_);
    if (session_.IsShortHeader()) system_.nVideoType = kVdoH263;
    // No time per frame at a rate of 0.
    vdoInfo_.AvgTimePerFrame = mpegVdo_.dFPS > 0 ? TruncateToInt64(1e7 / mpegVdo_.dFPS) : 0;
    containerKind_ = kKindElementary;
    cachedVdoType_ = kVdoMP4V;
    return S_OK;
}

HRESULT MP4FileObj::ParseWhenNeeded() {
    if (!parsed_) result_ = Parse();
    return result_;
}

// One outcome for every getter: a parse that succeeds serves them all,
// whichever getter ran it.
template <class Out, class Kept>
HRESULT MP4FileObj::Answer(Out* out, const Kept& kept) {
    // `kept` is a reference to a member, so it is read after the parse has filled it; passed by
    // value it would carry the contents from before. On failure the caller's record is left
    // untouched.
    if (!out) return E_POINTER;
    const HRESULT hr = ParseWhenNeeded();
    if (SUCCEEDED(hr)) *out = kept;
    return hr;
}

HRESULT MP4FileObj::GetContainerKind(DWORD* kind) { return Answer(kind, containerKind_); }
HRESULT MP4FileObj::GetVdoType(DWORD* type, UINT) { return Answer(type, cachedVdoType_); }
HRESULT MP4FileObj::GetVdoInfo(VTL_VdoInfo* info, UINT) { return Answer(info, vdoInfo_); }
HRESULT MP4FileObj::GetAACInfo(VTL_AACInfo* info) { return Answer(info, aac_); }
HRESULT MP4FileObj::GetMPEGVdoInfo(VTL_MPEGVdoInfo* info) { return Answer(info, mpegVdo_); }
HRESULT MP4FileObj::GetMPEGSystemInfo(MPEG4SystemRecord* info) { return Answer(info, system_); }

// ---------------------------------------------------------------------------
// Segment

HRESULT MP4FileObj::DefaultFormat() {
    BYTE block[40] = {};
    PutBlockField32(block, 40);
    PutBlockField32(block + 4, static_cast<std::int32_t>(mpegVdo_.Width));
    PutBlockField32(block + 8, static_cast<std::int32_t>(mpegVdo_.Height));
    block[12] = 1;
    block[14] = 32;
    PutBlockField32(block + 20, static_cast<std::int32_t>(mpegVdo_.Width * mpegVdo_.Height * 4));
    MediaFormat def;
    def.SetType(VTL_MF_IMG);
    def.SetSubtype(VTL_SUBMF_RGB32);
    def.SetFormatType(VTL_TYPEMF_BITMAP);
    if (!def.SetFormat(block, sizeof block)) return E_OUTOFMEMORY;
    return output_.Set(def);
}

HRESULT MP4FileObj::GetSegType(VTL_MediaFormat* format, UINT index) {
    if (!format) return E_POINTER;
    if (index != 0) return E_FAIL;
    ParseWhenNeeded();
    if (output_.subtype == static_cast<VTL_MediaSubType>(-1) && FAILED(DefaultFormat())) return E_OUTOFMEMORY;
    // The caller's old format is released before the new one is copied in, so the record must be
    // initialised on entry.
    FreeMediaFormat(format);
    return CopyMediaFormat(format, &output_);
}

HRESULT MP4FileObj::SetSegType(MediaFormat format) {
    if (format.majortype != VTL_MF_IMG || format.formattype != VTL_TYPEMF_BITMAP ||
        !IsFrameSubtype(format.subtype) || format.cbFormat < 40 || !format.pbFormat)
        return E_FAIL;
    ParseWhenNeeded();
    // The block's own size field is checked as well as cbFormat, and copied out bytewise because
    // the block need not be aligned for a DWORD.
    DWORD biSize = 0;
    std::memcpy(&biSize, format.pbFormat, 4);
    if (biSize < 40) return E_FAIL;
    return FAILED(output_.Set(format)) ? E_OUTOFMEMORY : S_OK;
}

// Puts the session back at the start of whichever source the parse settled on: the track source is
// opened anew by path, the raw one only rewound.
void MP4FileObj::ReopenForPicture() {
    if (onTrack_) {
        if (SUCCEEDED(track_.Open(SrcLoc().c_str()))) session_.Open(&track_);
    } else if (SUCCEEDED(raw_.Seek(0))) {
        session_.Open(&raw_);
    }
}

HRESULT MP4FileObj::GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) {
    if (!data) return E_POINTER;
    if (data->rtTimelength > 0 || data->rtTimestamp > mpegVdo_.Duration) return E_FAIL;
    if (FAILED(ParseWhenNeeded())) return E_FAIL;
    // YUY2 takes two bytes a pixel: 720x576 needs 829440. An empty or oversized picture is refused
    // before anything is allocated.
    const std::size_t bytes = std::size_t{mpegVdo_.Width} * 2 * mpegVdo_.Height;
    if (bytes == 0 || bytes > static_cast<std::size_t>(kMaxOutputPictureBytes)) return E_FAIL;
    if (!decoded_) {
        // A walk that failed has read its stream to the end: the next try
        // starts again at its beginning.
        if (decodeFailed_) ReopenForPicture();
        try {
            picture_.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            picture_.clear();
            return E_OUTOFMEMORY;
        }
        // The failure is remembered in decodeFailed_, so that the next call reopens the source
        // first, and the buffer is emptied so that no partial picture is kept.
        if (FAILED(session_.DecodeVOPToYUY2(picture_.data(), picture_.size()))) {
            picture_.clear();
            decodeFailed_ = true;
            return E_FAIL;
        }
        decoded_ = true;
        decodeFailed_ = false;
    }
    if (output_.subtype == static_cast<VTL_MediaSubType>(-1) && FAILED(DefaultFormat())) return E_OUTOFMEMORY;
    // The caller's previous buffer is given up here; a failure further down no longer leaves it in
    // the record.
    if (data->pBuffer) {
        data->pBuffer->Release();
        data->pBuffer = nullptr;
    }
    BYTE* dst = nullptr;
    if (CreateOutputBuffer(static_cast<DWORD>(bytes), &data->pBuffer, &dst) != bytes || !dst)
        return E_OUTOFMEMORY;
    data->rtTimestamp = 0;
    data->rtTimelength = 0;
    // The output gets a copy, as Execute works on the caller's buffer while picture_ must stay
    // intact for later requests.
    std::memcpy(dst, picture_.data(), bytes);
    MediaFormat source;
    if (FAILED(SourceFormatOf(output_, static_cast<LONG>(mpegVdo_.Width), static_cast<LONG>(mpegVdo_.Height),
                              &source)))
        return E_OUTOFMEMORY;
    return Execute(output_, source, data, static_cast<LONG>(mpegVdo_.nAspectRatio));
}

HRESULT MP4FileObj::GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) {
    // Zeros match the stamps that GetSegData writes: there is one picture and no position to
    // report.
    if (!timestamp || !timelength) return E_POINTER;
    *timestamp = 0;
    *timelength = 0;
    return S_OK;
}
