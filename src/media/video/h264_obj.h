// The H.264 elementary-stream result: the probe (src/mpeg) reads the
// sequence parameter set and its video usability information; the class
// derives the frame, display and pixel aspect ratios and the time per
// frame, and answers container kind 9, video type 96, the video
// information and the H.264 record. It delivers no frames.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/result_class.h"
#include "media/video/vdo_file_obj.h"

struct H264ProbeContext;

// Euclid's remainder rule; gcd(a, 0) = a.
std::int64_t GreatestCommonDivisor(std::int64_t a, std::int64_t b);

// nFrameAspectRatio, nPixelAspectRatio and nAspectRatio (packed) of a
// record whose Width, Height and nAspectRatio (the stream's
// aspect_ratio_idc) are filled. Width and Height are not 0.
void DeriveH264AspectRatios(VTL_MPEGVdoInfo* record);

class H264FileObj final : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngH264> {
public:
    explicit H264FileObj(IUnknown* outer = nullptr);

    // Each parses when no parse has delivered yet; a failed parse is tried
    // again by the next call. GetVdoType and GetContainerKind mark the parse
    // as delivered, GetVdoInfo and GetH264Info do not.
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    HRESULT GetContainerKind(DWORD* kind) override;
    HRESULT GetH264Info(VTL_MPEGVdoInfo* info) override;
    HRESULT SetH264Info(VTL_MPEGVdoInfo) override { return E_NOTIMPL; }

protected:
    ~H264FileObj() override;
    void DropParseState() override { parsed_ = false; }

private:
    HRESULT ParseWhenNeeded();
    HRESULT Parse();

    struct ProbeDeleter {
        void operator()(H264ProbeContext* probe) const;
    };
    std::unique_ptr<H264ProbeContext, ProbeDeleter> probe_;
    VTL_MPEGVdoInfo record_{};
    DWORD containerKind_ = 0;
    bool parsed_ = false;
    HRESULT result_ = E_FAIL;
};
