/*
 * Describes MPEG program and transport streams, their video and audio, and decodes one still
 * picture, all read through info_. Each answer is worked out on first demand and kept beside a
 * result code, where E_NOTIMPL means "not tried yet"; the code is usually set to E_FAIL before the
 * work, so that a failure is remembered too. Control runs from OpenOnce through GetContainerKind
 * to LoadSystemInfo, which fills programs_ and picks segmentProgram_. The video, audio and segment
 * getters build on those two and must not index programs_ before that step. The segment methods
 * add a picture decoded at the time set by SetSegTS and convert it to output_.
 */
#include "media/video/mpeg_obj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/exceptions.h"
#include "engine/media_buf.h"
#include "image/image_buffer.h"
#include "media/frame_output.h"
#include "media/video/h264_obj.h"

namespace {

constexpr DWORD kVdoMP1V = 150, kVdoMP2V = 153, kVdoH264 = 96;
constexpr DWORD kKindProgramStream = 1, kKindTransportStream = 2;
constexpr UINT kMaxAudioSlots = 8;
// What a picture request may hold at once at the picture's own size: the
// decoder's frame buffers, the picture block (32 bits a pixel), the
// segment's copy of it and that copy converted (RGB32 at most). The
// requested size is the caller's and not counted.
constexpr std::uint64_t kMaxPictureRequestBytes = 256ull << 20;
// Three copies of four bytes a pixel: the block, the segment's copy and its conversion. At
// 1920x1080 that is 24883200 bytes, before the decoder's own planes.
constexpr std::uint64_t kPictureCopyBytesPerPixel = 3 * 4;

// The parser's and decoder's exceptions end here.
template <class Body>
HRESULT Guard(Body body) {
    // Turns the two expected exceptions into result codes; an exception of another type passes
    // through to the caller.
    try {
        return body();
    } catch (const EMyError&) {
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

DWORD Pack(std::int64_t w, std::int64_t h) {
    // Width in the high 16 bits, height in the low 16: 16 and 9 give 0x00100009.
    return static_cast<DWORD>((static_cast<std::uint64_t>(w) << 16) | (static_cast<std::uint64_t>(h) & 0xFFFF));
}

// Reduces before packing, which also helps large products fit into 16 bits each: 720 and 576 share
// 144 and give 5:4. A divisor of 0 leaves the pair unreduced.
DWORD Reduced(std::int64_t a, std::int64_t b) {
    const std::int64_t g = GreatestCommonDivisor(a, b);
    return g ? Pack(a / g, b / g) : Pack(a, b);
}

}  // namespace

MPEGFileObj::MPEGFileObj(IUnknown* outer) : ResultClass(outer) {
    output_.SetType(VTL_MF_IMG);
    output_.SetSubtype(static_cast<VTL_MediaSubType>(-1));
    output_.SetFormatType(VTL_TYPEMF_BITMAP);
    ResetParseState();
}

MPEGFileObj::~MPEGFileObj() = default;

// Puts each kept answer back to "not tried". Opening is the exception: openTried_ carries that
// state, so openResult_ can start as a plain failure. A value of -1 means no file type override,
// no segment program and, as the output subtype, no chosen format.
void MPEGFileObj::ResetParseState() {
    openTried_ = false;
    openResult_ = E_FAIL;
    systemResult_ = E_NOTIMPL;
    containerKind_ = 0;
    containerResult_ = E_NOTIMPL;
    vdoTypeResult_ = E_NOTIMPL;
    vdoInfoResult_ = E_NOTIMPL;
    cachedVdoType_ = 0;
    vdoInfo_ = {};
    ps_ = {};
    psResult_ = E_NOTIMPL;
    fileTypeOverride_ = -1;
    programs_.assign(1, Program{});
    segmentProgram_ = -1;
    FreeMediaFormat(&output_);
    output_.SetSubtype(static_cast<VTL_MediaSubType>(-1));
    segStamp_ = segLength_ = 0;
    decodeResult_ = E_NOTIMPL;
    picture_.reset();
}

HRESULT MPEGFileObj::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // Each system interface is offered only for its own container. containerKind_ is read as it
    // stands, so both are refused until GetContainerKind has run and found the kind.
    if ((IsEqualIID(iid, IID_IEngPSSystem) && containerKind_ != kKindProgramStream) ||
        (IsEqualIID(iid, IID_IEngTSSystem) && containerKind_ != kKindTransportStream)) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return ResultClass::NonDelegatingQueryInterface(iid, out);
}

// A program stream without video is reported by its override, which GetPSSystemInfo sets. Until
// that has run, and for a null pointer, the base class answers.
HRESULT MPEGFileObj::GetFileType(VTL_FileType* type) {
    if (type && fileTypeOverride_ >= 0) {
        *type = static_cast<VTL_FileType>(fileTypeOverride_);
        return S_OK;
    }
    return ResultClass::GetFileType(type);
}

// Opening and the system layer.

HRESULT MPEGFileObj::OpenOnce() {
    // One attempt only: a failed open is repeated only after ResetParseState. The flag is set
    // before the call, and a success code other than S_OK counts as failure.
    if (!openTried_) {
        openTried_ = true;
        const HRESULT hr = Guard([&] { return info_.Open(SrcLoc().c_str()); });
        openResult_ = hr == S_OK ? S_OK : E_FAIL;
    }
    return openResult_;
}

HRESULT MPEGFileObj::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    if (containerResult_ == E_NOTIMPL) {
        containerResult_ = E_FAIL;
        int type = 0;
        if (SUCCEEDED(OpenOnce()) && SUCCEEDED(info_.GetSystemType(&type))) {
            // The two numberings are crossed: the reader's 1 is a transport stream, which is kind
            // 2 here, and its 2 is a program stream, kind 1. Another value gives kind 0 and still
            // succeeds.
            containerKind_ = type == 1 ? kKindTransportStream : type == 2 ? kKindProgramStream : 0;
            containerResult_ = S_OK;
        }
    }
    *kind = containerKind_;
    return containerResult_;
}

// Run for its side effects: programs_ and segmentProgram_ are filled by the system getter of the
// container at hand. A stream of neither kind fails, and so do the getters that insist on this
// step.
HRESULT MPEGFileObj::LoadSystemInfo() {
    if (systemResult_ == E_NOTIMPL) {
        DWORD kind = 0;
        GetContainerKind(&kind);
        if (kind == kKindTransportStream) {
            // The record itself is thrown away; what counts is what the call leaves in the
            // members.
            TSSystemRecord temporary;
            GetTSSystemInfo(&temporary);
            systemResult_ = S_OK;
        } else if (kind == kKindProgramStream) {
            PSSystemRecord temporary{};
            GetPSSystemInfo(&temporary);
            systemResult_ = S_OK;
        } else {
            systemResult_ = E_FAIL;
        }
    }
    return systemResult_;
}

// Replaces the whole list, so kept video and audio records are dropped and pointers or references
// into programs_ become invalid.
void MPEGFileObj::SetPrograms(DWORD count) { programs_.assign(count, Program{}); }

// Returns null for a program or slot out of range. The pointer holds only until the next
// SetPrograms.
MPEGFileObj::AudioSlot* MPEGFileObj::Slot(UINT prgm, UINT index) {
    if (prgm >= programs_.size()) return nullptr;
    Program& p = programs_[prgm];
    if (index >= p.audioCount || index >= kMaxAudioSlots || index >= p.audio.size()) return nullptr;
    return &p.audio[index];
}

LONGLONG MPEGFileObj::DurationIn100ns() {
    std::uint32_t ms = 0;
    if (FAILED(Guard([&] { return info_.GetDuration(&ms); }))) return 0;
    // Milliseconds to units of 100 ns, widened before the multiplication: 600000 ms becomes
    // 6000000000, which no longer fits in 32 bits.
    return static_cast<LONGLONG>(ms) * 10000;
}

// Fills ps_ once and lays out programs_ as a single program. For another container the result
// becomes E_FAIL, and the empty record is still copied out.
HRESULT MPEGFileObj::GetPSSystemInfo(PSSystemRecord* info) {
    if (!info) return E_POINTER;
    DWORD kind = 0;
    GetContainerKind(&kind);
    if (kind != kKindProgramStream) {
        psResult_ = E_FAIL;
    } else if (psResult_ == E_NOTIMPL) {
        psResult_ = E_FAIL;
        if (SUCCEEDED(OpenOnce())) {
            PSSystemRecord r{};
            r.Duration = DurationIn100ns();
            // The outcome of this block is not looked at: if a read throws, the fields set so far
            // are kept, the rest stay zero and the record still counts as read.
            Guard([&] {
                std::uint32_t mux = 0, bound = 0, pack = 0;
                std::uint8_t fixed = 0, scr = 0, rdi = 0;
                info_.GetMuxRateAndRateBound(&mux, &bound);
                info_.GetPackInfo(&fixed, &pack, &scr, &rdi);
                r.nMuxRate = mux;
                r.nRateBound = bound;
                r.bFixedFlag = fixed;
                r.nPackSize = pack;
                r.bSCRContinuity = scr;
                r.bRDI = rdi;
                int video = 0, audio = 0;
                info_.GetVideoStreamCount(&video);
                info_.GetAudioStreamCount(&audio);
                r.nVideoStreamNum = static_cast<DWORD>(video);
                r.nAudioStreamNum = static_cast<DWORD>(audio);
                return S_OK;
            });
            ps_ = r;
            // Without video the stream is an audio file if it has audio, and of type 0 if it has
            // neither.
            if (r.nVideoStreamNum == 0) fileTypeOverride_ = r.nAudioStreamNum > 0 ? VTL_ADO_FILE : 0;
            SetPrograms(1);
            programs_[0].videoCount = r.nVideoStreamNum;
            // The slots are capped while the record keeps the true number: 12 audio streams are
            // reported as 12, but only the first 8 can be queried.
            programs_[0].audioCount = std::min<DWORD>(r.nAudioStreamNum, kMaxAudioSlots);
            programs_[0].audio.assign(programs_[0].audioCount, AudioSlot{});
            // Program 0 is chosen even without video; VideoRecord then refuses it because its
            // video count is 0, so no picture is attempted.
            segmentProgram_ = 0;
            psResult_ = S_OK;
            // Spares LoadSystemInfo a second pass when a caller asked for this record first.
            systemResult_ = S_OK;
        }
    }
    *info = ps_;
    return psResult_;
}

HRESULT MPEGFileObj::GetTSSystemInfo(TSSystemRecord* info) {
    if (!info) return E_POINTER;
    DWORD kind = 0;
    GetContainerKind(&kind);
    if (kind != kKindTransportStream || FAILED(OpenOnce())) return E_FAIL;
    // Not kept between calls: each call reads the tables again and rebuilds programs_, so the
    // records kept per program start over.
    return Guard([&] {
        std::int64_t first = 0, later = 0;
        info_.GetTSPATPositions(&first, &later);
        int count = 0;
        info_.GetTSProgramCount(&count);
        if (count < 0) count = 0;
        info->nPosInPacketSequence = static_cast<DWORD>(first);
        info->nNextPATPos = static_cast<DWORD>(later);
        info->nPrgmNum = static_cast<DWORD>(count);
        // Entry i of programs_ and entry i of the caller's record describe the same program, so
        // both lists are sized from one count before the loop.
        SetPrograms(static_cast<DWORD>(count));
        if (!info->ResetPrograms(static_cast<DWORD>(count))) return E_OUTOFMEMORY;
        for (int i = 0; i < count; ++i) {
            TSPrgmEntry* e = info->programs[i];
            int number = 0, pmt = 0;
            // A program that cannot be read is skipped but keeps its place, so the indexes of
            // those after it do not shift.
            if (FAILED(info_.GetTSProgram(&number, &pmt, i))) continue;
            e->nPrgmNumber = number;
            e->nPID = pmt;
            int streams = 0, video = 0, audio = 0;
            std::int64_t pmtPacket = 0;
            if (FAILED(info_.GetTSProgramInfo(&streams, &pmtPacket, &video, &audio, pmt))) continue;
            e->nStreamNum = streams;
            e->nPosInPacketSequence = static_cast<LONG>(pmtPacket);
            e->nVideoStream = video;
            e->nAdoStream = audio;
            Program& p = programs_[i];
            p.videoCount = static_cast<DWORD>(video);
            p.audioCount = std::min<DWORD>(static_cast<DWORD>(audio), kMaxAudioSlots);
            p.audio.assign(p.audioCount, AudioSlot{});
            // The first program with video supplies the picture. The test for a negative value
            // keeps that choice when the function runs again.
            if (segmentProgram_ < 0 && video > 0) segmentProgram_ = i;
            if (!e->ResetStreams(static_cast<DWORD>(streams))) return E_OUTOFMEMORY;
            for (int j = 0; j < streams; ++j) {
                int pid = 0, type = 0;
                info_.GetTSPMTStream(&pid, &type, j, pmt);
                e->Streams()[j]->nID = pid;
                e->Streams()[j]->nType = type;
            }
        }
        systemResult_ = S_OK;
        return S_OK;
    });
}

// Video.

HRESULT MPEGFileObj::GetVdoType(DWORD* type, UINT) {
    if (!type) return E_POINTER;
    if (SUCCEEDED(LoadSystemInfo()) && vdoTypeResult_ == E_NOTIMPL) {
        vdoTypeResult_ = E_FAIL;
        int v = 0;
        if (SUCCEEDED(OpenOnce()) && SUCCEEDED(Guard([&] { return info_.IsMPEG2Video(&v); }))) {
            // The reader's 2 means H.264 and 1 means MPEG-2; any other value is taken as MPEG-1.
            cachedVdoType_ = v == 1 ? kVdoMP2V : v == 2 ? kVdoH264 : kVdoMP1V;
            vdoTypeResult_ = S_OK;
        }
    }
    *type = cachedVdoType_;
    return vdoTypeResult_;
}

HRESULT MPEGFileObj::GetVdoInfo(VTL_VdoInfo* info, UINT) {
    if (!info) return E_POINTER;
    *info = {};
    if (SUCCEEDED(LoadSystemInfo()) && vdoInfoResult_ == E_NOTIMPL) {
        vdoInfoResult_ = E_FAIL;
        if (SUCCEEDED(OpenOnce())) {
            // The lambda builds a local record and assigns vdoInfo_ at its end, so a failure or an
            // exception halfway leaves the kept one empty.
            vdoInfoResult_ = Guard([&] {
                // The type decides where the data comes from: H.264 has a record of its own, while
                // MPEG-1 and MPEG-2 are read field by field.
                DWORD type = 0;
                GetVdoType(&type, 0);
                VTL_VdoInfo v{};
                if (type == kVdoH264) {
                    VTL_MPEGVdoInfo h{};
                    if (FAILED(info_.GetH264VideoInfo(&h))) return E_FAIL;
                    v.Width = h.Width;
                    v.Height = h.Height;
                    v.AvgTimePerFrame = h.AvgTimePerFrame;
                } else {
                    int w = 0, h = 0;
                    // From the exact rate; 10^7 over whole frames per
                    // second gave 29.97 fps as 29 (344 827).
                    if (FAILED(info_.GetTimePerFrame(&v.AvgTimePerFrame))) return E_FAIL;
                    if (FAILED(info_.GetPictureSize(&w, &h)) || w <= 0 || h <= 0) return E_FAIL;
                    v.Width = static_cast<DWORD>(w);
                    v.Height = static_cast<DWORD>(h);
                }
                vdoInfo_ = v;
                return S_OK;
            });
        }
    }
    *info = vdoInfo_;
    return vdoInfoResult_;
}

// Builds a whole record for one program. In a transport stream the program has to be selected
// before any other read, as the calls on info_ after it take no program number.
HRESULT MPEGFileObj::FillMPEGVdoInfo(UINT prgm, VTL_MPEGVdoInfo* r) {
    const bool ts = TransportStream();
    if (ts && FAILED(info_.SelectTSProgramVideo(static_cast<int>(prgm)))) return E_FAIL;
    if (vdoTypeResult_ != S_OK) {
        DWORD type = 0;
        GetVdoType(&type, 0);
    }
    // Used as a gate: the size in it is not taken over, but a stream whose basic video information
    // cannot be read gets no record.
    VTL_VdoInfo vdo{};
    if (FAILED(GetVdoInfo(&vdo, 0))) return E_FAIL;
    // H.264 ends here; the aspect codes and the peak handling below belong to MPEG-1 and MPEG-2.
    if (cachedVdoType_ == kVdoH264) return info_.GetH264VideoInfo(r);
    int w = 0, h = 0;
    double fps = 0;
    // The program's own sequence: another program of a transport stream may
    // have another size than the one the video information kept.
    if (FAILED(info_.GetPictureSize(&w, &h)) || w <= 0 || h <= 0 || FAILED(info_.GetFrameRate(&fps))) return E_FAIL;
    int code = 0;
    info_.GetAspectRatioCode(&code);
    // Code 0 is forbidden in an MPEG sequence header, and it is also what remains when the code
    // could not be read.
    if (code == 0) return E_FAIL;
    r->Width = static_cast<DWORD>(w);
    r->Height = static_cast<DWORD>(h);
    if (FAILED(info_.GetTimePerFrame(&r->AvgTimePerFrame))) return E_FAIL;
    r->BitCount = 0;
    r->Duration = ts ? 0 : DurationIn100ns();
    int mpeg2 = 0;
    info_.IsMPEG2Video(&mpeg2);
    r->nMPEGVersion = mpeg2 ? 2 : 1;
    int profile = 0, level = 0;
    info_.GetProfileAndLevel(&profile, &level);
    r->nProfile = static_cast<DWORD>(profile);
    r->nLevel = static_cast<DWORD>(level);
    int variable = 0;
    info_.GetVariableRateFlag(&variable);
    // Fixed at 0 for transport streams and 1 for MPEG-2 program streams; only MPEG-1 consults the
    // variable rate flag.
    r->bCompressMode = ts ? 0 : mpeg2 ? 1 : variable;
    double rate = 0;
    info_.GetBitRate(&rate);
    r->dAvgBitRate = rate;
    // The peak bit rate scans three seconds' worth of pictures: it is taken
    // when the record is first handed out (CompletePeak), not for the media
    // segment, which needs none of it.
    r->dMaxBitRate = 0;
    // Read now so that the record is usable without the peak; CompletePeak reads the same fields
    // again after its scan.
    ReadFieldsAfterPeak(r);
    r->nFrameAspectRatio = Reduced(w, h);
    // The code names the shape of the displayed picture, except for 1, which means square pixels.
    // The pixel ratio is then the display ratio divided by the frame ratio.
    switch (code) {
        case 1:
            r->nAspectRatio = r->nFrameAspectRatio;
            r->nPixelAspectRatio = Pack(1, 1);
            break;
        case 3:
            r->nAspectRatio = Pack(16, 9);
            // At 720x576 this is 9216:6480, reduced by 144 to 64:45. The LL factors keep the
            // products in 64 bits.
            r->nPixelAspectRatio = Reduced(16LL * h, 9LL * w);
            break;
        case 4:
            // 2.21:1 written in whole numbers.
            r->nAspectRatio = Pack(221, 100);
            r->nPixelAspectRatio = Reduced(221LL * h, 100LL * w);
            break;
        default:  // 2 and the reserved codes 5 to 15
            r->nAspectRatio = Pack(4, 3);
            // At 720x576 this is 2304:2160, reduced by 144 to 16:15.
            r->nPixelAspectRatio = Reduced(4LL * h, 3LL * w);
            break;
    }
    r->dFPS = fps;
    r->nMaxDistRefFrame = ts ? 0 : 3;
    return S_OK;
}

// The fields read after the peak's scan, which may have met later headers.
void MPEGFileObj::ReadFieldsAfterPeak(VTL_MPEGVdoInfo* r) {
    int dw = 0, dh = 0;
    info_.GetDisplaySize(&dw, &dh);
    r->nDisplayWidth = static_cast<DWORD>(dw);
    r->nDisplayHight = static_cast<DWORD>(dh);
    int format = 0, gop = 0;
    info_.GetVideoFormat(&format);
    info_.GetMaxGOPLength(&gop);
    // The longest group of pictures is given only for program streams; a transport stream reports
    // 0.
    r->nMaxGOP = TransportStream() ? 0 : static_cast<DWORD>(gop);
    r->nVideoFormat = static_cast<DWORD>(format);
}

// Adds the costly peak to a record that VideoRecord has already built. The program number is not
// checked here, so the caller must have had VideoRecord accept it.
void MPEGFileObj::CompletePeak(UINT prgm) {
    Program& p = programs_[prgm];
    if (!p.peakPending || p.videoResult != S_OK) return;
    // Cleared before the scan, so that a scan that throws is not run again.
    p.peakPending = false;
    const HRESULT hr = Guard([&] {
        // A peak that was not measured (too few pictures) stays 0, the
        // record's "none"; the rest of the record holds.
        double peak = 0;
        if (FAILED(info_.GetMaxBitRate(&peak, 0))) peak = 0;
        p.video.dMaxBitRate = peak;
        ReadFieldsAfterPeak(&p.video);
        return S_OK;
    });
    // Only an exception leads here, since the body itself returns S_OK. The record is then
    // withdrawn and the failure is kept.
    if (FAILED(hr)) {
        p.video = {};
        p.videoResult = E_FAIL;
    }
}

HRESULT MPEGFileObj::GetMPEGVdoInfo(VTL_MPEGVdoInfo* info, UINT prgm, UINT index) {
    const HRESULT hr = VideoRecord(info, prgm, index);
    // The order of the two tests matters: a failed VideoRecord may mean that prgm is out of range,
    // and programs_[prgm] must not be touched then.
    if (hr != S_OK || !programs_[prgm].peakPending) return hr;
    CompletePeak(prgm);
    *info = programs_[prgm].video;
    return programs_[prgm].videoResult;
}

// The record without its peak, for the segment methods, which thereby avoid the scan;
// GetMPEGVdoInfo completes it for outside callers.
HRESULT MPEGFileObj::VideoRecord(VTL_MPEGVdoInfo* info, UINT prgm, UINT index) {
    if (!info) return E_POINTER;
    *info = {};
    if (FAILED(LoadSystemInfo())) return E_FAIL;
    // The index is only checked against the count: one record is kept per program, whichever valid
    // index is asked for.
    if (prgm >= programs_.size() || index >= programs_[prgm].videoCount) return E_FAIL;
    Program& p = programs_[prgm];
    if (p.videoResult == E_NOTIMPL) {
        p.videoResult = E_FAIL;
        if (SUCCEEDED(OpenOnce())) {
            VTL_MPEGVdoInfo r{};
            if (SUCCEEDED(Guard([&] { return FillMPEGVdoInfo(prgm, &r); }))) {
                programs_[prgm].video = r;
                programs_[prgm].videoResult = S_OK;
                // A peak is owed only for MPEG-1 and MPEG-2 in a program stream. Elsewhere the
                // record is final as filled.
                programs_[prgm].peakPending = !TransportStream() && cachedVdoType_ != kVdoH264;
            }
        }
    }
    *info = programs_[prgm].video;
    return programs_[prgm].videoResult;
}

// Audio.

HRESULT MPEGFileObj::LoadAudioSlot(UINT prgm, UINT slot) {
    return Guard([&] {
        return info_.LoadAudioStreamInfo(SystemType(), static_cast<int>(prgm), static_cast<int>(slot));
    });
}

HRESULT MPEGFileObj::GetAdoType(VTL_AdoType* type, UINT prgm, UINT index) {
    if (!type) return E_POINTER;
    if (FAILED(LoadSystemInfo())) return E_FAIL;
    AudioSlot* s = Slot(prgm, index);
    if (!s) return E_FAIL;
    // The outcome is kept per slot, so a stream that could not be read is not loaded again for its
    // type.
    if (s->typeResult == E_NOTIMPL) {
        s->typeResult = E_FAIL;
        std::uint32_t kind = 0;
        if (SUCCEEDED(OpenOnce()) && SUCCEEDED(LoadAudioSlot(prgm, index)) &&
            SUCCEEDED(info_.GetAudioKind(&kind, static_cast<int>(index)))) {
            // A kind outside this list is stored as type 0 and still succeeds, so the caller has
            // to look at the type as well as the result.
            s->type = kind == 1   ? VTL_ADO_AC3
                      : kind == 2 ? VTL_ADO_MPEGA
                      : kind == 3 ? VTL_ADO_LPCM
                      : kind == 7 ? VTL_ADO_AAC
                                  : static_cast<VTL_AdoType>(0);
            s->typeResult = S_OK;
        }
    }
    *type = s->type;
    return s->typeResult;
}

HRESULT MPEGFileObj::GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) {
    if (!info) return E_POINTER;
    *info = {};
    if (FAILED(LoadSystemInfo())) return E_FAIL;
    AudioSlot* s = Slot(prgm, index);
    if (!s) return E_FAIL;
    if (s->infoResult == E_NOTIMPL) {
        s->infoResult = E_FAIL;
        std::uint32_t rate = 0, channels = 0, bits = 0;
        const int i = static_cast<int>(index);
        // The slot is loaded before its values are read, and all three must be readable: a partial
        // set is not stored, and the caller gets the empty record with E_FAIL.
        if (SUCCEEDED(OpenOnce()) && SUCCEEDED(LoadAudioSlot(prgm, index)) &&
            SUCCEEDED(info_.GetAudioSampleRate(&rate, i)) && SUCCEEDED(info_.GetAudioChannels(&channels, i)) &&
            SUCCEEDED(info_.GetAudioBitsPerSample(&bits, i))) {
            s->info = {channels, rate, bits};
            s->infoResult = S_OK;
        }
    }
    *info = s->info;
    return s->infoResult;
}

// Finds the n-th stream of one type, counted from 0, and returns its slot or -1. With AC-3, MPEG,
// AC-3 in slots 0 to 2, type AC-3 and n = 1 give slot 2.
int MPEGFileObj::FindAudioStream(VTL_AdoType type, UINT prgm, UINT n) {
    UINT seen = 0;
    for (UINT s = 0; s < kMaxAudioSlots; ++s) {
        VTL_AdoType t = static_cast<VTL_AdoType>(0);
        if (FAILED(GetAdoType(&t, prgm, s))) t = static_cast<VTL_AdoType>(0);
        // `seen` advances only on a match, because the right side of && is skipped otherwise.
        // Slots past the program's count fail in GetAdoType and count as type 0.
        if (t == type && seen++ == n) return static_cast<int>(s);
    }
    return -1;
}

// Turns the index of the format getters, which counts streams of one type, into a slot number. The
// test against the total audio count is an early way out; the search decides. *slot is written
// only on success.
HRESULT MPEGFileObj::FormatSlot(VTL_AdoType type, UINT prgm, UINT n, UINT* slot) {
    if (FAILED(LoadSystemInfo())) return E_FAIL;
    if (prgm >= programs_.size() || n >= programs_[prgm].audioCount) return E_FAIL;
    const int s = FindAudioStream(type, prgm, n);
    if (s < 0) return E_FAIL;
    *slot = static_cast<UINT>(s);
    return S_OK;
}

namespace {

// The fill of a format record: once, kept with its outcome.
template <class Record, class Fill>
HRESULT AnswerFormat(Record* out, Record& kept, HRESULT& result, Fill fill) {
    // `kept` and `result` are references into the caller's slot. Failure is noted before the fill
    // runs, so a fill that fails is not repeated and the kept record stays as it was.
    if (result == E_NOTIMPL) {
        result = E_FAIL;
        Record r{};
        if (SUCCEEDED(fill(r))) {
            kept = r;
            result = S_OK;
        }
    }
    *out = kept;
    return result;
}

}  // namespace

HRESULT MPEGFileObj::GetMPEGAdoInfo(MPEGAdoInfoRecord* info, UINT prgm, UINT index) {
    if (!info) return E_POINTER;
    *info = {};
    UINT s = 0;
    if (FAILED(FormatSlot(VTL_ADO_MPEGA, prgm, index, &s))) return E_FAIL;
    // This reference has to survive the fill. It does because FormatSlot has already loaded the
    // system layer, so GetAdoInfo inside the fill does not rebuild programs_.
    AudioSlot& slot = programs_[prgm].audio[s];
    return AnswerFormat(info, slot.mpeg, slot.mpegResult, [&](MPEGAdoInfoRecord& r) {
        VTL_AdoInfo a{};
        // The file information keeps one record per slot number for the
        // whole file: the slot is loaded again before it is read.
        if (FAILED(OpenOnce()) || FAILED(GetAdoInfo(&a, prgm, s)) || FAILED(LoadAudioSlot(prgm, s))) return E_FAIL;
        std::uint32_t version = 0, layer = 0, kbps = 0, crc = 0, emphasis = 0;
        const int i = static_cast<int>(s);
        info_.GetAudioVersion(&version, i);
        info_.GetAudioLayer(&layer, i);
        info_.GetAudioBitRate(&kbps, i);
        info_.GetAudioCRCFlag(&crc, i);
        info_.GetAudioEmphasis(&emphasis, i);
        r.dwChannels = a.dwChannels;
        r.dwSamplesPerSec = a.dwSamplesPerSec;
        r.dwBitsPerSample = a.dwBitsPerSample;
        // Version and layer are stored as one less than the reader reports: a reported layer 2
        // becomes 1.
        r.Version = version - 1;
        r.Layer = layer - 1;
        r.Duration = DurationIn100ns();
        // The reader gives kilobits per second, the record bits: 192 becomes 192000.
        r.dwBitRate = kbps * 1000;
        r.dwCRC = crc;
        r.dwEmphasis = emphasis;
        return S_OK;
    });
}

// The index counts LPCM streams alone, so 0 is the first of them even if streams of other types
// come before it.
HRESULT MPEGFileObj::GetLPCMInfo(VTL_LPCMInfo* info, UINT prgm, UINT index) {
    if (!info) return E_POINTER;
    *info = {};
    UINT s = 0;
    if (FAILED(FormatSlot(VTL_ADO_LPCM, prgm, index, &s))) return E_FAIL;
    AudioSlot& slot = programs_[prgm].audio[s];
    return AnswerFormat(info, slot.lpcm, slot.lpcmResult, [&](VTL_LPCMInfo& r) {
        VTL_AdoInfo a{};
        if (FAILED(OpenOnce()) || FAILED(GetAdoInfo(&a, prgm, s)) || FAILED(LoadAudioSlot(prgm, s))) return E_FAIL;
        std::uint32_t kbps = 0, emphasis = 0;
        info_.GetAudioBitRate(&kbps, static_cast<int>(s));
        info_.GetAudioEmphasis(&emphasis, static_cast<int>(s));
        // Filled by position, so the values must follow the order in which the record declares its
        // fields.
        r = {a.dwChannels, a.dwSamplesPerSec, a.dwBitsPerSample, DurationIn100ns(), kbps * 1000, emphasis};
        return S_OK;
    });
}

// Works as the LPCM getter does, on the slot's AC-3 record; the last field has no source here and
// is set to 0.
HRESULT MPEGFileObj::GetAC3Info(VTL_AC3Info* info, UINT prgm, UINT index) {
    if (!info) return E_POINTER;
    *info = {};
    UINT s = 0;
    if (FAILED(FormatSlot(VTL_ADO_AC3, prgm, index, &s))) return E_FAIL;
    AudioSlot& slot = programs_[prgm].audio[s];
    return AnswerFormat(info, slot.ac3, slot.ac3Result, [&](VTL_AC3Info& r) {
        VTL_AdoInfo a{};
        if (FAILED(OpenOnce()) || FAILED(GetAdoInfo(&a, prgm, s)) || FAILED(LoadAudioSlot(prgm, s))) return E_FAIL;
        std::uint32_t kbps = 0, emphasis = 0;
        info_.GetAudioBitRate(&kbps, static_cast<int>(s));
        info_.GetAudioEmphasis(&emphasis, static_cast<int>(s));
        r = {a.dwChannels, a.dwSamplesPerSec, a.dwBitsPerSample, DurationIn100ns(), kbps * 1000, emphasis, 0};
        return S_OK;
    });
}

HRESULT MPEGFileObj::GetAACInfo(VTL_AACInfo* info, UINT prgm, UINT index) {
    if (!info) return E_POINTER;
    *info = {};
    UINT s = 0;
    if (FAILED(FormatSlot(VTL_ADO_AAC, prgm, index, &s))) return E_FAIL;
    AudioSlot& slot = programs_[prgm].audio[s];
    return AnswerFormat(info, slot.aac, slot.aacResult, [&](VTL_AACInfo& r) {
        VTL_AdoInfo a{};
        if (FAILED(OpenOnce()) || FAILED(GetAdoInfo(&a, prgm, s)) || FAILED(LoadAudioSlot(prgm, s))) return E_FAIL;
        std::uint32_t kbps = 0;
        info_.GetAudioBitRate(&kbps, static_cast<int>(s));
        // The order differs from the LPCM and AC-3 records: the bit rate comes before two fields
        // set to 0, and the duration is last.
        r = {a.dwChannels, a.dwSamplesPerSec, a.dwBitsPerSample, kbps * 1000, 0, 0, DurationIn100ns()};
        return S_OK;
    });
}

// The media segment.

HRESULT MPEGFileObj::DecodeSegmentPicture() {
    if (segmentProgram_ < 0) {
        decodeResult_ = E_FAIL;
        return E_FAIL;
    }
    VTL_MPEGVdoInfo v{};
    if (FAILED(VideoRecord(&v, static_cast<UINT>(segmentProgram_), 0))) {
        decodeResult_ = E_FAIL;
        return E_FAIL;
    }
    // Guard passes on only a result code, so the byte count comes out through the captured
    // variable.
    std::uint64_t planes = 0;
    if (FAILED(Guard([&] {
            planes = info_.StillFramePlaneBytes();
            return S_OK;
        })))
        return E_FAIL;
    // Refused before anything of the picture's size exists, and again on
    // the next call, at no cost.
    if (planes + kPictureCopyBytesPerPixel * v.Width * v.Height > kMaxPictureRequestBytes) return E_OUTOFMEMORY;
    auto picture = std::unique_ptr<MemoryImage>(new (std::nothrow)
                                                    MemoryImage(static_cast<int>(v.Width), static_cast<int>(v.Height), 32, 0));
    // Two allocations can fail: the object, which the nothrow form reports as null, and its pixel
    // block, which is checked through `pixels`.
    if (!picture || !picture->pixels) return E_OUTOFMEMORY;
    // The time stamp goes in as milliseconds: 25000000 units of 100 ns are 2500.
    const HRESULT hr = Guard([&] {
        return info_.DecodeVideoFrame(picture.get(), segmentProgram_, static_cast<int>(segStamp_ / 10000));
    });
    // A failed decode is tried again by the next call.
    if (FAILED(hr)) return E_FAIL;
    // The members change only now, after a decode that worked. pictureBytes_ limits how much of
    // the block GetSegData copies.
    picture_ = std::move(picture);
    pictureBytes_ = info_.PictureBytes();
    decodeResult_ = S_OK;
    return S_OK;
}

// Builds the RGB32 format used while the caller has set none, from the size in the segment
// program's video record.
HRESULT MPEGFileObj::BuildDefaultFormat() {
    if (segmentProgram_ < 0) return E_FAIL;
    VTL_MPEGVdoInfo v{};
    if (FAILED(VideoRecord(&v, static_cast<UINT>(segmentProgram_), 0))) return E_FAIL;
    BYTE block[40] = {};
    const LONG w = static_cast<LONG>(v.Width), h = static_cast<LONG>(v.Height);
    PutBlockField32(block, 40);
    PutBlockField32(block + 4, w);
    // A negative height in a BITMAPINFOHEADER means that the top row comes first.
    PutBlockField32(block + 8, -h);
    block[12] = 1;   // biPlanes
    block[14] = 32;  // biBitCount
    // The image size is computed from the positive height and in 64 bits before the cast: 720x576
    // gives 1658880.
    PutBlockField32(block + 20, static_cast<std::int32_t>(static_cast<std::int64_t>(w) * h * 4));
    MediaFormat f;
    f.SetType(VTL_MF_IMG);
    f.SetSubtype(VTL_SUBMF_RGB32);
    f.SetFormatType(VTL_TYPEMF_BITMAP);
    if (!f.SetFormat(block, sizeof block)) return E_OUTOFMEMORY;
    return output_.Set(f);
}

// Reports a format only once the picture could be decoded, so a failure to decode shows up here
// and not first in GetSegData.
HRESULT MPEGFileObj::GetSegType(VTL_MediaFormat* format, UINT index) {
    if (!format) return E_POINTER;
    if (FAILED(LoadSystemInfo())) {
        decodeResult_ = E_FAIL;
        return E_FAIL;
    }
    // With a segment length other than 0 nothing is decoded: decodeResult_ stays E_NOTIMPL, which
    // lets this method go on but makes GetSegData fail.
    if (decodeResult_ == E_NOTIMPL && segLength_ == 0)
        if (const HRESULT hr = DecodeSegmentPicture(); FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    if (decodeResult_ == E_FAIL) return E_FAIL;
    if (index != 0) return E_FAIL;
    if (output_.subtype == static_cast<VTL_MediaSubType>(-1) && FAILED(BuildDefaultFormat())) return E_FAIL;
    return CopyMediaFormat(format, &output_);
}

HRESULT MPEGFileObj::SetSegType(MediaFormat format) {
    if (format.majortype != VTL_MF_IMG || !IsFrameSubtype(format.subtype) || format.formattype != VTL_TYPEMF_BITMAP)
        return E_FAIL;
    // Accepts a format only for a file that has a program with a readable video record, checked
    // here and just below.
    if (FAILED(LoadSystemInfo()) || !format.pbFormat || segmentProgram_ < 0) return E_FAIL;
    VTL_MPEGVdoInfo v{};
    if (FAILED(VideoRecord(&v, static_cast<UINT>(segmentProgram_), 0))) return E_FAIL;
    if (format.cbFormat < 40) return E_FAIL;
    // Copied out bytewise, as the block need not be aligned. Both the block's length and the size
    // it states must reach 40.
    std::int32_t biSize = 0;
    std::memcpy(&biSize, format.pbFormat, 4);
    if (biSize < 40) return E_FAIL;
    return output_.Set(format);
}

// Copies the kept picture into a new buffer and converts that, so picture_ serves any number of
// requests in different formats.
HRESULT MPEGFileObj::GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) {
    if (!data) return E_POINTER;
    if (FAILED(LoadSystemInfo())) {
        decodeResult_ = E_FAIL;
        return E_FAIL;
    }
    if (decodeResult_ == E_NOTIMPL && segLength_ == 0)
        if (const HRESULT hr = DecodeSegmentPicture(); FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    // Also catches the case in which a segment length kept the decode from running.
    if (decodeResult_ != S_OK || !picture_) return E_FAIL;
    // Before any format was asked for or given: the default one.
    if (output_.subtype == static_cast<VTL_MediaSubType>(-1) && FAILED(BuildDefaultFormat())) return E_FAIL;
    // Needed for its aspect ratio, which Execute takes along with the two formats.
    VTL_MPEGVdoInfo v{};
    if (FAILED(VideoRecord(&v, static_cast<UINT>(segmentProgram_), 0))) return E_FAIL;
    const LONG w = picture_->width, h = picture_->height;
    const DWORD bytes = picture_->size;
    // The stages run on a record of their own, so that a failure leaves the
    // caller's as it was.
    VTL_MEDIA_OUTPUT_DATA_BUFFER local{};
    BYTE* out = nullptr;
    if (CreateOutputBuffer(bytes, &local.pBuffer, &out) != bytes || !out) {
        // The buffer may exist even though the call counts as failed, for instance with another
        // size, so it is released here.
        if (local.pBuffer) local.pBuffer->Release();
        return E_OUTOFMEMORY;
    }
    // The rest of the picture's block is zero, as the new buffer is.
    std::memcpy(out, picture_->pixels, static_cast<std::size_t>(std::min<std::uint64_t>(bytes, pictureBytes_)));
    MediaFormat source;
    HRESULT hr = SourceFormatOf(output_, w, h, &source);
    if (SUCCEEDED(hr)) hr = Execute(output_, source, &local, static_cast<LONG>(v.nAspectRatio));
    if (FAILED(hr)) {
        if (local.pBuffer) local.pBuffer->Release();
        return hr;
    }
    // The caller's old buffer is released only after every stage has succeeded; ownership of the
    // new one then passes over with the record.
    if (data->pBuffer) data->pBuffer->Release();
    *data = local;
    data->rtTimestamp = 0;
    data->rtTimelength = 0;
    return hr;
}

HRESULT MPEGFileObj::SetSegTS(LONGLONG timestamp, LONGLONG timelength) {
    // The segment program's record first, so that its Duration is known.
    LONGLONG duration = 0;
    if (SUCCEEDED(LoadSystemInfo()) && segmentProgram_ >= 0) {
        VTL_MPEGVdoInfo v{};
        if (SUCCEEDED(VideoRecord(&v, static_cast<UINT>(segmentProgram_), 0))) duration = v.Duration;
    }
    // A request past the end moves to a tenth of the way in and loses its length: with a duration
    // of 600000000 (60 s), a request for 70 s becomes 6 s. While the duration is unknown and stays
    // 0, any positive time becomes 0.
    if (timestamp + timelength > duration) {
        timestamp = duration / 10;
        timelength = 0;
    }
    // A new time drops the kept picture: the next request decodes there.
    if (timestamp != segStamp_ || timelength != segLength_) {
        picture_.reset();
        // Only a success goes back to "not tried". A kept E_FAIL stays, because a new time cannot
        // supply a missing program or record.
        if (decodeResult_ == S_OK) decodeResult_ = E_NOTIMPL;
    }
    segStamp_ = timestamp;
    segLength_ = timelength;
    return S_OK;
}

// Gives zeros, like the stamps that GetSegData writes, and not the time kept by SetSegTS.
HRESULT MPEGFileObj::GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) {
    if (!timestamp || !timelength) return E_POINTER;
    *timestamp = 0;
    *timelength = 0;
    return S_OK;
}
