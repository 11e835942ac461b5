// The result for raw DVD linear PCM files, known by the name alone (".LPCM"):
// the format is fixed (stereo, 48000 Hz, 16 bits) and only the file's size
// is read, for the duration. Its record's duration is in milliseconds.
#pragma once

#include "engine/eng_interfaces.h"
#include "media/audio/ado_file_obj.h"

class LPCMFileObj final : public ResultClass<AdoFileObj, SrcLocReset::Always, IEngLPCM> {
public:
    using ResultClass::ResultClass;

    static constexpr DWORD kChannels = 2;
    static constexpr DWORD kSampleRate = 48000;
    static constexpr DWORD kBitsPerSample = 16;
    static constexpr DWORD kBitRate = 1536000;

    HRESULT GetAdoType(VTL_AdoType* type, UINT prgm, UINT index) override;
    // The fixed format; E_FAIL for a name that is not ".LPCM".
    HRESULT GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) override;
    // E_FAIL as GetAdoInfo, and when the file's size cannot be read.
    HRESULT GetLPCMInfo(VTL_LPCMInfo* info, UINT prgm, UINT index) override;
    HRESULT SetLPCMInfo(VTL_LPCMInfo, UINT, UINT) override { return E_NOTIMPL; }

protected:
    void DropParseState() override;

private:
    void EnsureProbed();

    bool probed_ = false;
    ParseOnce record_;
    VTL_LPCMInfo lpcm_{};
};
