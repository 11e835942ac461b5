// The audio result classes, one per format, each over its parser. Besides
// the file type and file information, each answers its audio type, the
// basic format (IEngAdo) and a format record through its own interface;
// MPEG audio and APE also answer IEngID3. Getters parse on first use; a null
// output only loads.
//
// Durations are in 100 ns and bit rates in bit/s in every record.
#pragma once

#include "engine/eng_interfaces.h"
#include "engine/eng_result_interfaces.h"
#include "media/audio/ado_file_obj.h"
#include "media/audio/id3_getters.h"
#include "audio/aac_parser.h"
#include "audio/ac3_parser.h"
#include "audio/amr_parser.h"
#include "audio/ape_parser.h"
#include "audio/dts_parser.h"
#include "audio/ec3_parser.h"
#include "audio/m4a_parser.h"
#include "audio/mlp_parser.h"
#include "audio/mpeg_audio_parser.h"
#include "audio/wav_parser.h"
#include "audio/wma_parser.h"

// MLP and TrueHD: the type alone; GetAdoInfo stays E_NOTIMPL.
class MLPFileObj final : public AdoParserClass<MLPParser> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) override;

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo&) override {}
    void ClearRecords() override {}
};

class EC3FileObj final : public AdoParserClass<EC3Parser, IEngEAC3> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetEAC3Info(VTL_WAVInfo* info, UINT, UINT) override { return CopyOut(info, record_); }
    HRESULT SetEAC3Info(VTL_WAVInfo, UINT, UINT) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo& info) override;
    void ClearRecords() override { record_ = {}; }

private:
    VTL_WAVInfo record_{};
};

class DTSFileObj final : public AdoParserClass<DTSParser, IEngDTS> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetDTSInfo(VTL_AC3Info* info, UINT, UINT) override { return CopyOut(info, record_); }
    HRESULT SetDTSInfo(VTL_AC3Info, UINT, UINT) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo& info) override;
    void ClearRecords() override { record_ = {}; }

private:
    VTL_AC3Info record_{};
};

class M4AFileObj final : public AdoParserClass<M4AParser, IEngM4A> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetM4AInfo(M4AInfoRecord* info, UINT) override { return CopyOut(info, record_); }
    HRESULT SetM4AInfo(M4AInfoRecord, UINT) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo& info) override;
    void ClearRecords() override { record_ = {}; }

private:
    M4AInfoRecord record_{};
};

class AACFileObj final : public AdoParserClass<AACParser, IEngAAC> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetAACInfo(VTL_AACInfo* info, UINT, UINT) override { return CopyOut(info, record_); }
    HRESULT SetAACInfo(VTL_AACInfo, UINT, UINT) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo& info) override;
    void ClearRecords() override { record_ = {}; }

private:
    VTL_AACInfo record_{};
};

class AMRFileObj final : public AdoParserClass<AMRParser, IEngAMR> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetAMRInfo(AMRInfoRecord* info) override { return CopyOut(info, record_); }
    HRESULT SetAMRInfo(AMRInfoRecord) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo& info) override;
    void ClearRecords() override { record_ = {}; }

private:
    AMRInfoRecord record_{};
};

class WAVFileObj final : public AdoParserClass<WAVParser, IEngWAV> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetWAVInfo(VTL_WAVInfo* info) override { return CopyOut(info, record_); }
    HRESULT SetWAVInfo(VTL_WAVInfo) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo& info) override;
    void ClearRecords() override { record_ = {}; }

private:
    VTL_WAVInfo record_{};
};

class APEFileObj final : public AdoParserClass<APEParser, IEngAPE, IEngID3> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetAPEInfo(APEInfoRecord* info, UINT, UINT) override { return CopyOut(info, record_); }
    HRESULT SetAPEInfo(APEInfoRecord, UINT, UINT) override { return E_NOTIMPL; }
    // E_NOTIMPL when the file has no ID3 tag; tried again by the next call.
    HRESULT GetID3Tag(ID3TagRecord* tag) override;
    HRESULT SetID3Tag(ID3TagRecord) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo& info) override;
    void ClearRecords() override;

private:
    APEInfoRecord record_{};
    KeptID3Tag tag_;
};

class AC3FileObj final : public AdoParserClass<AC3Parser, IEngAC3> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetAC3Info(VTL_AC3Info* info, UINT, UINT) override { return CopyOut(info, record_); }
    HRESULT SetAC3Info(VTL_AC3Info, UINT, UINT) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    // From the parser's AC-3 record rather than its stream information.
    HRESULT LoadRecords() override;
    void Fill(const AudioStreamInfo&) override {}
    void ClearRecords() override { record_ = {}; }

private:
    VTL_AC3Info record_{};
};

class MPEGAdoFileObj final : public AdoParserClass<MPEGAdoParser, IEngMPEGAdo, IEngID3> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetMPEGAdoInfo(MPEGAdoInfoRecord* info, UINT, UINT) override { return CopyOut(info, record_); }
    HRESULT SetMPEGAdoInfo(MPEGAdoInfoRecord, UINT, UINT) override { return E_NOTIMPL; }
    // A file without tags answers version 0, empty texts and genre 255
    // ("Unknown"); E_FAIL only for a file that is not MPEG audio.
    HRESULT GetID3Tag(ID3TagRecord* tag) override;
    HRESULT SetID3Tag(ID3TagRecord) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo& info) override;
    void ClearRecords() override;

private:
    MPEGAdoInfoRecord record_{};
    KeptID3Tag tag_;
};

// WMA: an ASF file with audio streams only. The record's eight texts come
// from the parser's tags, read once after the format.
class WMAFileObj final : public AdoParserClass<WMAParser, IEngWMA> {
public:
    using AdoParserClass::AdoParserClass;
    HRESULT GetWMAInfo(WMAInfoRecord* info) override;
    HRESULT SetWMAInfo(WMAInfoRecord) override { return E_NOTIMPL; }

protected:
    VTL_AdoType TakeProbe(const AudioProbeResult& probe) override;
    void Fill(const AudioStreamInfo& info) override;
    void ClearRecords() override;

private:
    WMAInfoRecord record_;
    bool tagsLoaded_ = false;
};
