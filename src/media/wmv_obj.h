// The ASF result (WMV, ASF and dvr-ms files): one read of the header
// through the ASF reader answers container kind 4, the video type and
// information of the video stream of the highest bit rate, the WMV record
// (picture, duration, codec version, bit rate, protection and the eight
// texts) and the WMA record of the audio stream of the highest bit rate.
// A file with audio only reads as an audio file type.
#pragma once

#include "engine/result_class.h"
#include "media/vdo_file_obj.h"

class WMVFileObj final : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngWMV, IEngWMA> {
public:
    explicit WMVFileObj(IUnknown* outer = nullptr);

    // Each parses the file on its first call (once per path, whatever the
    // outcome) and answers its own result.
    HRESULT GetContainerKind(DWORD* kind) override;
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    HRESULT GetWMVInfo(WMVInfoRecord* info) override;
    HRESULT SetWMVInfo(WMVInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetWMAInfo(WMAInfoRecord* info) override;
    HRESULT SetWMAInfo(WMAInfoRecord) override { return E_NOTIMPL; }

    // The version a codec list name gives (7, 8 or 9) and its video type,
    // or 0 for any other name. The name stops at its length or first NUL.
    static DWORD CodecNameVersion(const char16_t* name, std::size_t length, DWORD* vdoType);

protected:
    ~WMVFileObj() override = default;
    void DropParseState() override;

private:
    void ParseOnce();
    HRESULT Parse();

    bool parsed_ = false;
    HRESULT generalResult_ = E_FAIL;
    HRESULT typeResult_ = E_FAIL;
    HRESULT infoResult_ = E_FAIL;
    HRESULT wmvResult_ = E_FAIL;
    HRESULT wmaResult_ = E_FAIL;
    DWORD containerKind_ = 0;
    WMVInfoRecord wmv_;
    WMAInfoRecord wma_;
};
