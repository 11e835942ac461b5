// The VC-1 elementary-stream result: the advanced-profile sequence header
// at the start of the file (SMPTE 421M sequence layer) into VC1InfoRecord;
// container kind 9 and video type 306. Its video information stays zero.
// It delivers no frames.
#pragma once

#include "engine/result_class.h"
#include "media/video/vdo_file_obj.h"

class VC1FileObj final : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngVC1> {
public:
    using ResultClass::ResultClass;

    // Each reads the header when no read has succeeded for the path; a
    // failed read is tried again by the next call.
    HRESULT GetContainerKind(DWORD* kind) override;
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    HRESULT GetVC1Info(VC1InfoRecord* info) override;
    HRESULT SetVC1Info(VC1InfoRecord) override { return E_NOTIMPL; }

    // The header must lie within these first bytes; bytes a shorter file
    // lacks read as 0.
    static constexpr int kHeaderBytes = 1024;

protected:
    ~VC1FileObj() override = default;
    void DropParseState() override { parsed_ = false; }

private:
    HRESULT ReadSequenceHeader();
    HRESULT Read();

    bool parsed_ = false;
    HRESULT result_ = E_FAIL;
    VC1InfoRecord record_;
};
