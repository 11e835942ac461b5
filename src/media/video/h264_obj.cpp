/*
 * Answers questions about an H.264 elementary stream by running the probe on the file and working
 * out the aspect ratios from its record. The getters go through ParseWhenNeeded, which runs Parse
 * unless an earlier one counts as delivered, and then copy from the members Parse filled. One
 * probe context serves the object for its whole life and is closed before each new open.
 */
#include "media/video/h264_obj.h"

#include <new>

#include "media/video/h264_sample_aspect.h"
#include "mpeg/h264_probe.h"

namespace {

constexpr DWORD kVdoTypeH264 = 96;
constexpr DWORD kKindElementary = 9;

// Width in the upper 16 bits, height in the lower: 16:9 becomes 0x00100009. The mask keeps a large
// height out of the width's half.
DWORD Pack(std::int64_t w, std::int64_t h) {
    return static_cast<DWORD>((static_cast<std::uint64_t>(w) << 16) |
                              (static_cast<std::uint64_t>(h) & 0xFFFF));
}

DWORD Reduced(std::int64_t a, std::int64_t b) {
    const std::int64_t g = GreatestCommonDivisor(a, b);
    // The divisor is 0 only for 0:0, which is packed as it is to avoid dividing by zero.
    return g ? Pack(a / g, b / g) : Pack(a, b);
}

}  // namespace

std::int64_t GreatestCommonDivisor(std::int64_t a, std::int64_t b) {
    while (b != 0) {
        const std::int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

void DeriveH264AspectRatios(VTL_MPEGVdoInfo* r) {
    const std::int64_t width = r->Width, height = r->Height;
    const std::int64_t g = GreatestCommonDivisor(width, height);
    const std::int64_t w = width / g, h = height / g;
    r->nFrameAspectRatio = Pack(w, h);
    // nAspectRatio is both input and output, so the code must be saved before it is overwritten.
    // For the same reason the function must not run twice on one record.
    const DWORD idc = r->nAspectRatio;
    const DWORD k4x3 = Pack(4, 3), k16x9 = Pack(16, 9);
    // Unspecified or beyond the table, such as 255: pixels are taken as square and the display
    // ratio equals the frame ratio.
    if (idc == 0 || idc >= static_cast<DWORD>(kH264SampleAspectRows)) {
        r->nPixelAspectRatio = Pack(1, 1);
        r->nAspectRatio = r->nFrameAspectRatio;
        return;
    }
    const H264SampleAspect sar = kH264SampleAspect[idc];
    r->nPixelAspectRatio = Pack(sar.width, sar.height);
    // The display ratio of the usual picture widths of each sample aspect.
    DWORD display = 0;
    switch (idc) {
        case 1:
            display = width == 1280 || width == 1920 ? k16x9 : width == 640 ? k4x3 : r->nFrameAspectRatio;
            break;
        case 2:
        case 3:
            if (width == 720 || width == 352) display = k4x3;
            break;
        case 4:
            display = width == 720 ? k16x9 : width == 540 ? k4x3 : 0;
            break;
        case 9:
            if (width == 352) display = k16x9;
            break;
        case 10:
        case 11:
            if (width == 480) display = k4x3;
            break;
        case 12:
        case 13:
            if (width == 540) display = k16x9;
            break;
        default:  // 5 to 8: the general rule
            break;
    }
    // A display of 0 means no special width matched. For 704x576 with code 2 the frame is 11:9 and
    // the sample 12:11, so 132:99 reduces to 4:3.
    r->nAspectRatio = display ? display : Reduced(sar.width * w, sar.height * h);
}

void H264FileObj::ProbeDeleter::operator()(H264ProbeContext* probe) const {
    h264_probe_close(probe);
    delete probe;
}

// Allocation does not throw; a null probe makes each Parse return E_FAIL.
H264FileObj::H264FileObj(IUnknown* outer) : ResultClass(outer), probe_(new (std::nothrow) H264ProbeContext) {
    if (probe_) h264_probe_init(probe_.get());
}

H264FileObj::~H264FileObj() = default;

HRESULT H264FileObj::Parse() {
    if (!probe_) return E_FAIL;
    h264_probe_close(probe_.get());
    if (h264_probe_open(probe_.get(), SrcLoc().c_str()) < 0) return E_FAIL;
    h264_probe_get_info(probe_.get(), &record_);
    // Also guards the divisions in DeriveH264AspectRatios, which need a size other than 0.
    if (record_.Width == 0 || record_.Height == 0) return E_FAIL;
    DeriveH264AspectRatios(&record_);
    vdoInfo_.Width = record_.Width;
    vdoInfo_.Height = record_.Height;
    vdoInfo_.AvgTimePerFrame = record_.AvgTimePerFrame;
    cachedVdoType_ = kVdoTypeH264;
    containerKind_ = kKindElementary;
    return S_OK;
}

HRESULT H264FileObj::ParseWhenNeeded() {
    if (!parsed_) result_ = Parse();
    return result_;
}

HRESULT H264FileObj::GetVdoType(DWORD* type, UINT) {
    if (!type) return E_POINTER;
    const HRESULT hr = ParseWhenNeeded();
    if (FAILED(hr)) return hr;
    *type = cachedVdoType_;
    parsed_ = true;
    return hr;
}

HRESULT H264FileObj::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    const HRESULT hr = ParseWhenNeeded();
    if (FAILED(hr)) return hr;
    *kind = containerKind_;
    parsed_ = true;
    return hr;
}

HRESULT H264FileObj::GetVdoInfo(VTL_VdoInfo* info, UINT) {
    if (!info) return E_POINTER;
    const HRESULT hr = ParseWhenNeeded();
    if (FAILED(hr)) return hr;
    *info = vdoInfo_;
    return hr;
}

HRESULT H264FileObj::GetH264Info(VTL_MPEGVdoInfo* info) {
    if (!info) return E_POINTER;
    const HRESULT hr = ParseWhenNeeded();
    if (FAILED(hr)) return hr;
    *info = record_;
    return hr;
}
