// The RealMedia result: reads the header chunks in the first 2048 bytes of
// the file (".RMF", PROP, MDPR, CONT) into RMInfoRecord, the RealVideo
// stream's picture size and the RealAudio stream's type and format. It
// delivers no frames.
#pragma once

#include <memory>

#include "engine/result_class.h"
#include "media/video/vdo_file_obj.h"

class BitReader;

class RMFileObj final : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngRM, IEngAdo> {
public:
    explicit RMFileObj(IUnknown* outer = nullptr);

    // Each getter runs the parse once per path on its own. The container
    // kind and the record answer the parse's outcome; the video and audio
    // getters answer whether it met a header of their kind.
    HRESULT GetContainerKind(DWORD* kind) override;
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    HRESULT GetAdoType(VTL_AdoType* type, UINT prgm, UINT index) override;
    HRESULT SetAdoType(VTL_AdoType, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) override;
    HRESULT SetAdoInfo(VTL_AdoInfo, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetRMInfo(RMInfoRecord* info) override;
    HRESULT SetRMInfo(const RMInfoRecord&) override { return E_NOTIMPL; }

    // Bytes of the file the parse sees.
    static constexpr int kHeaderBytes = 2048;
    // Longest text or type-specific block kept; a NUL follows it.
    static constexpr DWORD kTextRoom = 1023;

protected:
    ~RMFileObj() override = default;
    void DropParseState() override;

private:
    enum Family { kKind, kVdoType, kVdoInfo, kAdoType, kAdoInfo, kRMInfo, kFamilies };
    HRESULT Parse();
    HRESULT RunOnce(Family f);
    bool ReadMdpr(BitReader& bits, std::uint64_t chunkStart, DWORD size, HRESULT* failure);

    bool tried_[kFamilies] = {};
    HRESULT results_[kFamilies] = {E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL};
    DWORD containerKind_ = 0;
    VTL_AdoType audioType_ = VTL_ADO_UNKNOWN;
    VTL_AdoInfo audioInfo_{};
    std::unique_ptr<RMInfoRecord> record_;
};
