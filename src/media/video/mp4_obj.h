// The MP4 result: MP4 and 3GP files with MPEG-4 visual or H.263 video (the
// track source over the box library), and raw MPEG-4 visual or H.263
// elementary streams (the raw-stream source), read by one MPEG-4 video
// session. It answers the container kind, the video type and information,
// the AAC, MPEG video and system records of IEngMPEG4, and a picture: the
// second I-VOP, decoded once and kept. It takes no segment time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/media_format.h"
#include "engine/result_class.h"
#include "audio/m4a_parser.h"
#include "media/video/vdo_file_obj.h"
#include "mpeg4/m4v_file_source.h"
#include "mpeg4/mp4_track_source.h"
#include "mpeg4/mpeg4_video_session.h"

// nFrameAspectRatio, nAspectRatio and nPixelAspectRatio of a record whose
// Width, Height (not 0) and MPEG-4 aspect code (in nAspectRatio) are set.
void DeriveMPEG4AspectRatios(VTL_MPEGVdoInfo* record);

class MP4FileObj final : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngMPEG4, IEngMediaSeg> {
public:
    explicit MP4FileObj(IUnknown* outer = nullptr);

    // Every getter parses while no parse has succeeded; a failed parse is
    // tried again by the next call of any getter.
    HRESULT GetContainerKind(DWORD* kind) override;
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    HRESULT GetAACInfo(VTL_AACInfo* info) override;
    HRESULT SetAACInfo(VTL_AACInfo) override { return E_NOTIMPL; }
    HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* info) override;
    HRESULT SetMPEGVdoInfo(VTL_MPEGVdoInfo) override { return E_NOTIMPL; }
    HRESULT GetMPEGSystemInfo(MPEG4SystemRecord* info) override;
    HRESULT SetMPEGSystemInfo(MPEG4SystemRecord) override { return E_NOTIMPL; }

    // The default format is RGB32 at the coded size.
    HRESULT GetSegType(VTL_MediaFormat* format, UINT index) override;
    // Image-major bitmap formats of subtypes RGB555 to NV21 with a block of
    // 40 bytes or more.
    HRESULT SetSegType(MediaFormat format) override;
    // E_FAIL for a record with a time length above 0 or a time stamp past
    // the duration, and when no picture decodes (tried again at the next
    // call, from the start of the stream).
    HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) override;
    HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER) override { return E_NOTIMPL; }
    HRESULT SetSegTS(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) override;

protected:
    ~MP4FileObj() override;
    void DropParseState() override;

private:
    template <class Out, class Kept>
    HRESULT Answer(Out* out, const Kept& kept);
    HRESULT ParseWhenNeeded();
    HRESULT Parse();
    HRESULT ParseTrackFile();
    HRESULT ParseRawStream();
    void ReopenForPicture();
    HRESULT DefaultFormat();

    // The session reads from the sources: it is declared after them, so it
    // goes first.
    MP4TrackSource track_;
    M4VFileSource raw_;
    MPEG4VideoSession session_;
    M4AParser m4a_;
    bool onTrack_ = false;

    bool parsed_ = false;
    HRESULT result_ = S_OK;
    DWORD containerKind_ = 0;
    VTL_AACInfo aac_{};
    VTL_MPEGVdoInfo mpegVdo_{};
    MPEG4SystemRecord system_{};

    MediaFormat output_;
    std::vector<BYTE> picture_;
    bool decoded_ = false;
    bool decodeFailed_ = false;
};
