/*
 * Answers audio type and basic format, refusing both in the base class and reading them on demand
 * in the parsed one. An information getter goes through EnsureInfo, which has EnsureProbed open
 * the stream and settle adoType_, then LoadRecords fill adoInfo_ and the subclass's record.
 * ResetParseState undoes all of this, so the next getter starts afresh.
 */
#include "media/audio/ado_file_obj.h"

#include <cstdint>

AdoFileObj::AdoFileObj(IUnknown* outer) : EngInterfaces(outer) { SetFileType(VTL_ADO_FILE); }

HRESULT AdoFileObj::GetAdoType(VTL_AdoType*, UINT, UINT) { return E_NOTIMPL; }
HRESULT AdoFileObj::SetAdoType(VTL_AdoType, UINT, UINT) { return E_NOTIMPL; }
HRESULT AdoFileObj::GetAdoInfo(VTL_AdoInfo*, UINT, UINT) { return E_NOTIMPL; }
HRESULT AdoFileObj::SetAdoInfo(VTL_AdoInfo, UINT, UINT) { return E_NOTIMPL; }

DWORD KbpsToBps(std::uint32_t kbps) {
    // 4294968 kbit/s would be 4294968000, just over 32 bits, and is capped instead of wrapping.
    const std::uint64_t bps = static_cast<std::uint64_t>(kbps) * 1000;
    return bps > UINT32_MAX ? UINT32_MAX : static_cast<DWORD>(bps);
}

void ParsedAdoFileObj::EnsureProbed() {
    if (probed_) return;
    // Set before the open, so a failed open is not retried until ResetParseState; the type stays
    // VTL_ADO_UNKNOWN.
    probed_ = true;
    // The stream is kept even when the open fails; its reads then fail.
    stream_ = std::make_unique<StdioMediaStream>();
    if (stream_->Open(SrcLoc(), "rb") != 0) return;
    AudioProbeResult probe{};
    Parser().Probe(stream_.get(), &probe, 1);
    adoType_ = TakeProbe(probe);
}

HRESULT ParsedAdoFileObj::GetAdoType(VTL_AdoType* type, UINT, UINT) {
    EnsureProbed();
    if (type) *type = adoType_;
    return S_OK;
}

HRESULT ParsedAdoFileObj::EnsureInfo() {
    return info_.Run([this]() -> HRESULT {
        EnsureProbed();
        if (adoType_ == VTL_ADO_UNKNOWN) return E_FAIL;
        return LoadRecords();
    });
}

HRESULT ParsedAdoFileObj::GetAdoInfo(VTL_AdoInfo* info, UINT, UINT) {
    const HRESULT hr = EnsureInfo();
    if (SUCCEEDED(hr) && info) *info = adoInfo_;
    return hr;
}

HRESULT ParsedAdoFileObj::LoadRecords() {
    AudioStreamInfo info{};
    const bool filled = Parser().GetInfo(Stream(), &info, kAudioScanWholeFile);
    // Written even when the load then fails; GetAdoInfo copies it only on success.
    adoInfo_ = {info.channels, info.sampleRate, info.bitsPerSample};
    Fill(info);
    // A parser that failed but read part of the format leaves a partial
    // record; one that read nothing leaves nothing to report.
    const bool anything = info.channels || info.sampleRate || info.duration || info.bitRate;
    return filled || anything ? S_OK : E_FAIL;
}

void ParsedAdoFileObj::ResetParseState() {
    stream_.reset();
    probed_ = false;
    info_.Reset();
    adoType_ = VTL_ADO_UNKNOWN;
    adoInfo_ = {};
    RenewParser();
    ClearRecords();
}
