// The MPEG result: program streams, transport streams and MPEG-1/2 video
// files, read through one MPEGFileInfo (src/mpeg). It answers the container
// kind, the video type and information, the program or transport stream
// record, a full MPEG video record per program, the audio type and
// information of every audio stream of a program with the MPEG audio,
// LPCM, AC-3 and AAC records, and still frames through the media segment.
//
// Every value is computed on first use and kept with its outcome until the
// source location changes (the transport stream record is made afresh on
// every call). Exceptions of the parser and the decoder end at this class as
// E_FAIL.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/eng_interfaces.h"
#include "engine/media_format.h"
#include "engine/result_class.h"
#include "media/video/vdo_file_obj.h"
#include "mpeg/mpeg_file_info.h"

class MemoryImage;

class MPEGFileObj final : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngMPEGVdo, IEngAdo, IEngMPEGAdo,
                                             IEngPSSystem, IEngTSSystem, IEngLPCM, IEngAC3, IEngAAC, IEngMediaSeg> {
public:
    explicit MPEGFileObj(IUnknown* outer = nullptr);

    // The system interfaces only while the container kind says so.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // IEngFileObj: corrected for a program stream of audio only (or none).
    HRESULT GetFileType(VTL_FileType* type) override;
    // IEngVdoContainer, IEngVdo
    HRESULT GetContainerKind(DWORD* kind) override;
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    // IEngMPEGVdo
    HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* info, UINT prgm, UINT index) override;
    HRESULT SetMPEGVdoInfo(VTL_MPEGVdoInfo, UINT, UINT) override { return E_NOTIMPL; }
    // IEngPSSystem, IEngTSSystem
    HRESULT GetPSSystemInfo(PSSystemRecord* info) override;
    HRESULT SetPSSystemInfo(PSSystemRecord) override { return E_NOTIMPL; }
    HRESULT GetTSSystemInfo(TSSystemRecord* info) override;
    HRESULT SetTSSystemInfo(const TSSystemRecord&) override { return E_NOTIMPL; }
    // IEngAdo
    HRESULT GetAdoType(VTL_AdoType* type, UINT prgm, UINT index) override;
    HRESULT SetAdoType(VTL_AdoType, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) override;
    HRESULT SetAdoInfo(VTL_AdoInfo, UINT, UINT) override { return E_NOTIMPL; }
    // The format records of the n-th stream of their type in the program.
    HRESULT GetMPEGAdoInfo(MPEGAdoInfoRecord* info, UINT prgm, UINT index) override;
    HRESULT SetMPEGAdoInfo(MPEGAdoInfoRecord, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetLPCMInfo(VTL_LPCMInfo* info, UINT prgm, UINT index) override;
    HRESULT SetLPCMInfo(VTL_LPCMInfo, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetAC3Info(VTL_AC3Info* info, UINT prgm, UINT index) override;
    HRESULT SetAC3Info(VTL_AC3Info, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetAACInfo(VTL_AACInfo* info, UINT prgm, UINT index) override;
    HRESULT SetAACInfo(VTL_AACInfo, UINT, UINT) override { return E_NOTIMPL; }
    // IEngMediaSeg: the first I picture at the byte position of the
    // segment time, decoded once and kept.
    HRESULT GetSegType(VTL_MediaFormat* format, UINT index) override;
    HRESULT SetSegType(MediaFormat format) override;
    HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) override;
    HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER) override { return E_NOTIMPL; }
    HRESULT SetSegTS(LONGLONG timestamp, LONGLONG timelength) override;
    HRESULT GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) override;

protected:
    ~MPEGFileObj() override;
    void DropParseState() override { ResetParseState(); }

private:
    struct AudioSlot {
        VTL_AdoType type{};
        HRESULT typeResult = E_NOTIMPL;
        VTL_AdoInfo info{};
        HRESULT infoResult = E_NOTIMPL;
        MPEGAdoInfoRecord mpeg{};
        HRESULT mpegResult = E_NOTIMPL;
        VTL_LPCMInfo lpcm{};
        HRESULT lpcmResult = E_NOTIMPL;
        VTL_AC3Info ac3{};
        HRESULT ac3Result = E_NOTIMPL;
        VTL_AACInfo aac{};
        HRESULT aacResult = E_NOTIMPL;
    };
    struct Program {
        VTL_MPEGVdoInfo video{};
        HRESULT videoResult = E_NOTIMPL;
        bool peakPending = false;  // dMaxBitRate and the fields after it not yet taken
        DWORD videoCount = 0;
        DWORD audioCount = 0;
        std::vector<AudioSlot> audio;
    };

    void ResetParseState();
    HRESULT OpenOnce();
    HRESULT LoadSystemInfo();
    bool TransportStream() const { return containerKind_ == 2; }
    int SystemType() const { return TransportStream() ? 1 : 2; }
    void SetPrograms(DWORD count);
    AudioSlot* Slot(UINT prgm, UINT index);
    HRESULT LoadAudioSlot(UINT prgm, UINT slot);
    int FindAudioStream(VTL_AdoType type, UINT prgm, UINT n);
    // The slot of the n-th stream of the type, its AudioInfo loaded.
    HRESULT FormatSlot(VTL_AdoType type, UINT prgm, UINT n, UINT* slot);
    LONGLONG DurationIn100ns();
    // The program's video record as the media segment needs it; the
    // public getter adds the peak bit rate (CompletePeak) before it hands the
    // record out.
    HRESULT VideoRecord(VTL_MPEGVdoInfo* info, UINT prgm, UINT index);
    HRESULT FillMPEGVdoInfo(UINT prgm, VTL_MPEGVdoInfo* record);
    void ReadFieldsAfterPeak(VTL_MPEGVdoInfo* record);
    void CompletePeak(UINT prgm);
    HRESULT DecodeSegmentPicture();
    HRESULT BuildDefaultFormat();

    MPEGFileInfo info_;
    bool openTried_ = false;
    HRESULT openResult_ = E_FAIL;
    HRESULT systemResult_ = E_NOTIMPL;
    DWORD containerKind_ = 0;
    HRESULT containerResult_ = E_NOTIMPL;
    HRESULT vdoTypeResult_ = E_NOTIMPL;
    HRESULT vdoInfoResult_ = E_NOTIMPL;
    PSSystemRecord ps_{};
    HRESULT psResult_ = E_NOTIMPL;
    // -1 none; else the corrected file type.
    int fileTypeOverride_ = -1;
    std::vector<Program> programs_;
    int segmentProgram_ = -1;

    // The media segment.
    MediaFormat output_;
    LONGLONG segStamp_ = 0;
    LONGLONG segLength_ = 0;
    HRESULT decodeResult_ = E_NOTIMPL;  // not tried, done (S_OK) or failed
    std::unique_ptr<MemoryImage> picture_;
    std::uint64_t pictureBytes_ = 0;  // what the decode wrote at the start of the picture's block
};
