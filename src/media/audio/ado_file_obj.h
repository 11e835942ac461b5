// The audio results: a file object that also answers its audio type and
// basic format (IEngAdo), and the frame of the classes that read their file
// through an audio parser.
//
// A parsed class opens and probes its file on the first getter, loads the
// format once on the first information getter, and drops everything on
// every new source location. A file its parser does not recognise answers
// audio type 0, and its information getters fail rather than hand out a
// record of zeros.
#pragma once

#include <memory>
#include <optional>

#include "base/media_stream.h"
#include "engine/file_obj.h"
#include "engine/interface_chain.h"
#include "engine/result_class.h"
#include "audio/audio_parser.h"

// The audio base: file type audio, audio type 0 until a probe sets it. Every
// IEngAdo operation answers E_NOTIMPL at this level.
class AdoFileObj : public EngInterfaces<FileObj, IEngAdo> {
public:
    explicit AdoFileObj(IUnknown* outer = nullptr);

    HRESULT GetAdoType(VTL_AdoType* type, UINT prgm, UINT index) override;
    HRESULT SetAdoType(VTL_AdoType type, UINT prgm, UINT index) override;
    HRESULT GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) override;
    HRESULT SetAdoInfo(VTL_AdoInfo info, UINT prgm, UINT index) override;

protected:
    ~AdoFileObj() override = default;

    VTL_AdoType adoType_ = VTL_ADO_UNKNOWN;
};

// What the parsed classes share: the owned stream, the probe and the
// information load.
class ParsedAdoFileObj : public AdoFileObj {
public:
    using AdoFileObj::AdoFileObj;

    // Probes on first use; 0 for a file of another format. Program and
    // stream indexes are ignored.
    HRESULT GetAdoType(VTL_AdoType* type, UINT prgm, UINT index) override;
    // Loads once; a null output only loads. E_FAIL when the file is not of
    // the class's format or nothing could be read from it.
    HRESULT GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) override;

protected:
    ~ParsedAdoFileObj() override = default;

    virtual AudioParser& Parser() = 0;
    // A parser in its first state, so that a new file is never answered
    // from what the last one left behind.
    virtual void RenewParser() = 0;
    // The class's audio type for a probe result (0 when it is not the
    // class's format); may keep what the probe tells.
    virtual VTL_AdoType TakeProbe(const AudioProbeResult& probe) = 0;
    // Fills adoInfo_ and the format record; S_OK when anything was read.
    virtual HRESULT LoadRecords();
    // The fill rules of the class, from the parser's stream information.
    virtual void Fill(const AudioStreamInfo& info) = 0;
    virtual void ClearRecords() = 0;

    // Opens and probes the source once.
    void EnsureProbed();
    // The information load of GetAdoInfo, once; its outcome is kept.
    HRESULT EnsureInfo();
    // The format getter's body: loads, then copies the record when asked.
    template <class Record>
    HRESULT CopyOut(Record* out, const Record& record) {
        const HRESULT hr = EnsureInfo();
        if (SUCCEEDED(hr) && out) *out = record;
        return hr;
    }
    // Back to the constructed state: stream closed, flags and records clear.
    void ResetParseState();

    MediaStream* Stream() { return stream_.get(); }

    VTL_AdoInfo adoInfo_{};

private:
    std::unique_ptr<StdioMediaStream> stream_;
    bool probed_ = false;
    ParseOnce info_;
};

// One parsed audio class: its parser as a member object, its own interfaces
// first in the query chain, and the parse state dropped on every SetSrcLoc.
template <class ParserT, class... Own>
class AdoParserClass : public ResultClass<ParsedAdoFileObj, SrcLocReset::Always, Own...> {
public:
    using ResultClass<ParsedAdoFileObj, SrcLocReset::Always, Own...>::ResultClass;

protected:
    ~AdoParserClass() override = default;

    AudioParser& Parser() override { return *parser_; }
    ParserT& OwnParser() { return *parser_; }
    void RenewParser() override { parser_.emplace(); }
    void DropParseState() override { this->ResetParseState(); }

private:
    std::optional<ParserT> parser_{std::in_place};
};

// Unit conversions of the fill rules, in 64 bits.
inline LONGLONG MsTo100ns(std::uint32_t ms) { return static_cast<LONGLONG>(ms) * 10000; }
DWORD KbpsToBps(std::uint32_t kbps);
