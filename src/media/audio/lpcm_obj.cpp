/*
 * Answers format queries from the path's suffix and opens the file just to get its size for the
 * play time. EnsureProbed sets adoType_, GetAdoInfo refuses an unknown type, and GetLPCMInfo uses
 * that refusal as its gate before it opens the file.
 */
#include "media/audio/lpcm_obj.h"

#include "base/media_stream.h"

namespace {

constexpr char kExtension[] = ".LPCM";
// 192000 bytes a second. GetLPCMInfo converts whole seconds and the remainder apart, so that size
// * 1000 is not formed: 300000 bytes give 1000 + 108000 * 1000 / 192000 = 1562 ms.
constexpr std::int64_t kBytesPerSecond = (16 / 8) * 48000 * 2;

}  // namespace

void LPCMFileObj::EnsureProbed() {
    if (probed_) return;
    probed_ = true;
    // The name decides; the file is not opened.
    const EngineString& path = SrcLoc();
    const int n = sizeof(kExtension) - 1;
    if (path.Right(n).CompareNoCase(kExtension) == 0) adoType_ = VTL_ADO_LPCM;
}

HRESULT LPCMFileObj::GetAdoType(VTL_AdoType* type, UINT, UINT) {
    EnsureProbed();
    // A name that does not match also gets S_OK, so callers must look at the type.
    if (type) *type = adoType_;
    return S_OK;
}

HRESULT LPCMFileObj::GetAdoInfo(VTL_AdoInfo* info, UINT, UINT) {
    EnsureProbed();
    if (adoType_ == VTL_ADO_UNKNOWN) return E_FAIL;
    if (info) *info = {kChannels, kSampleRate, kBitsPerSample};
    return S_OK;
}

HRESULT LPCMFileObj::GetLPCMInfo(VTL_LPCMInfo* info, UINT, UINT) {
    const HRESULT hr = record_.Run([this]() -> HRESULT {
        if (FAILED(GetAdoInfo(nullptr, 0, 0))) return E_FAIL;
        lpcm_ = {};
        lpcm_.dwChannels = kChannels;
        lpcm_.dwSamplesPerSec = kSampleRate;
        lpcm_.dwBitsPerSample = kBitsPerSample;
        lpcm_.dwBitRate = kBitRate;
        StdioMediaStream file;
        if (file.Open(SrcLoc(), "rb") != 0) return E_FAIL;
        const std::int64_t size = file.GetSize();
        if (size < 0) return E_FAIL;
        // Milliseconds; the product of a size and 1000 needs 64 bits.
        lpcm_.Duration = static_cast<LONGLONG>(size / kBytesPerSecond * 1000 +
                                               size % kBytesPerSecond * 1000 / kBytesPerSecond);
        return S_OK;
    });
    // A failed open leaves the format in lpcm_ without a duration; info is then not written.
    if (SUCCEEDED(hr) && info) *info = lpcm_;
    return hr;
}

void LPCMFileObj::DropParseState() {
    probed_ = false;
    record_.Reset();
    // EnsureProbed writes the type on a match and otherwise leaves it, so without this line the
    // earlier path's type would stay.
    adoType_ = VTL_ADO_UNKNOWN;
    lpcm_ = {};
}
