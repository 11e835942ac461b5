#include "probe/probe_refusal.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "probe/probe_notes.h"

namespace {

// Another interface of the result, released when it goes.
template <class I>
struct Itf {
    I* p = nullptr;
    Itf(IUnknown* u, const IID& iid) {
        void* out = nullptr;
        if (u && SUCCEEDED(u->QueryInterface(iid, &out))) p = static_cast<I*>(out);
    }
    ~Itf() {
        if (p) p->Release();
    }
    Itf(const Itf&) = delete;
    Itf& operator=(const Itf&) = delete;
    explicit operator bool() const { return p != nullptr; }
    I* operator->() const { return p; }
};

// Four characters as the user sees them in a FOURCC, upper case, blanks
// and unprintable bytes left out.
std::string FourccText(const char* c) {
    std::string out;
    for (int i = 0; i < 4 && c[i]; ++i) {
        const unsigned char b = static_cast<unsigned char>(c[i]);
        if (b > ' ' && b < 0x7F) out += static_cast<char>(std::toupper(b));
    }
    return out;
}

// A FOURCC held as the little-endian value of its bytes.
std::string FourccText(std::uint32_t v) {
    const char c[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    return FourccText(c);
}

bool OneOf(const std::string& text, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (text == n) return true;
    return false;
}

bool FileTypeIs(IUnknown* result, VTL_FileType want) {
    Itf<IVTLFileObj> file(result, IID_IVTLFileObj);
    VTL_FileType type = VTL_FILE_UNKNOWN;
    return file && SUCCEEDED(file->GetFileType(&type)) && type == want;
}

bool ContainerKind(IUnknown* result, DWORD* kind) {
    Itf<IVTLVdoContainer> c(result, IID_IVTLVdoContainer);
    *kind = 0;
    return c && SUCCEEDED(c->GetContainerKind(kind));
}

// The video FOURCC and the protection flag of an ASF result.
bool AsfVideo(IVTLWMV* wmv, std::string* codec, bool* protectedFile) {
    VTL_WMVInfo info{};
    const HRESULT hr = wmv->GetWMVInfo(&info);
    for (BSTR b : {info.szTitle, info.szAuthor, info.szDescription, info.szCopyright, info.szRating,
                   info.szAlbum, info.szYear, info.szGenre})
        SysFreeString(b);
    if (FAILED(hr)) return false;
    *codec = FourccText(info.Compression);
    *protectedFile = info.nDRM != 0;
    return true;
}

bool DecodedWmv(const std::string& codec) { return OneOf(codec, {"WMV1", "WMV2", "WMV3"}); }

std::string AsfRefusal(IVTLWMV* wmv, const PictureTry& tried) {
    std::string codec;
    bool protectedFile = false;
    if (!AsfVideo(wmv, &codec, &protectedFile)) return {};
    if (protectedFile) return "protected ASF file: no picture";
    if (codec.empty()) return "ASF file without video: no picture";
    // The grab stops at the first key frame that fails: an X8-coded or
    // damaged one, or none at all, look the same from here.
    if (DecodedWmv(codec)) {
        if (tried.timeSet && tried.firstGives)
            return "the key frame at or after " + SecondsText(tried.seconds) +
                   " gives no picture, or there is none (the first key frame does)";
        return "the first key frame gives no picture (there is none, or it is X8-coded or damaged)";
    }
    if (OneOf(codec, {"MP41", "MP42", "MP43", "MPG4"}))
        return "MS-MPEG4 video in ASF (" + codec + "): no picture";
    return "ASF video " + codec + ": no picture";
}

std::string AviRefusal(IVTLAVI* avi, bool timeAsked) {
    VTL_AVIVdoInfo info{};
    if (FAILED(avi->GetAVIVdoInfo(&info))) return {};
    const std::string compression = FourccText(info.fccBiCompression), handler = FourccText(info.fccDecType);
    // The decoder opens MPEG-4 visual of these tags only (DIV4 passes the
    // library's own codec test but holds MS-MPEG4 data).
    for (const std::string& c : {compression, handler})
        if (OneOf(c, {"DIVX", "DX50", "XVID"}))
            return "AVI video " + c +
                   (timeAsked ? ": no key frame near that time decodes"
                              : ": its first key frame does not decode");
    const std::string shown = compression.empty() ? handler : compression;
    return "AVI video " + (shown.empty() ? std::string("of no FOURCC") : shown) +
           ": pictures come only from DIVX, DX50 and XVID";
}

std::string Mp4Refusal(DWORD kind) {
    const char* family = kind == 7 ? "3GP" : kind == 9 ? "MPEG-4 video stream" : "MP4";
    return std::string(family) + ": the file has one I picture, and the picture is always the second";
}

// A picture the MPEG result refuses for the memory its request would
// hold: more than 256 MiB, which even 4:2:0 takes from 16.5 bytes a pixel
// on (three frame buffers of 1.5 and three 32-bit copies).
bool MpegPictureOverTheBound(const VTL_VdoInfo& info) {
    return static_cast<std::uint64_t>(info.Width) * info.Height * 33 / 2 > (std::uint64_t{256} << 20);
}

// The README limit that explains a refused picture, if any.
std::string Limit(IUnknown* result, const PictureTry& tried) {
    if (Itf<IVTLTIF>(result, IID_IVTLTIF)) return "TIFF files deliver no picture";
    if (Itf<IVTLWMV> wmv(result, IID_IVTLWMV); wmv) return AsfRefusal(wmv.p, tried);
    if (Itf<IVTLAVI> avi(result, IID_IVTLAVI); avi) return AviRefusal(avi.p, tried.timeAsked);
    Itf<IVTLVdo> vdo(result, IID_IVTLVdo);
    VTL_VdoType type = VTL_VDO_UNKNOWN;
    if (vdo && SUCCEEDED(vdo->GetVdoType(&type)) && type == VTL_VDO_H264) return "H.264 video: not decoded";
    VTL_VdoInfo info{};
    if (vdo && Itf<IVTLMPEGVdo>(result, IID_IVTLMPEGVdo) && SUCCEEDED(vdo->GetVdoInfo(&info)) &&
        MpegPictureOverTheBound(info))
        return "MPEG video of " + std::to_string(info.Width) + " x " + std::to_string(info.Height) +
               ": its picture would take more than the 256 MiB a picture may";
    if (Itf<IVTLMPEG4>(result, IID_IVTLMPEG4)) {
        DWORD kind = 0;
        ContainerKind(result, &kind);
        return Mp4Refusal(kind);
    }
    if (Itf<IVTLMOV>(result, IID_IVTLMOV)) return "QuickTime movies deliver no picture";
    if (Itf<IVTLRM>(result, IID_IVTLRM)) return "RealMedia files deliver no picture";
    if (Itf<IVTLVC1>(result, IID_IVTLVC1)) return "VC-1 streams deliver no picture";
    return {};
}

}  // namespace

std::string PictureRefusal(IUnknown* result, const PictureTry& tried) {
    if (!result) return {};
    if (FileTypeIs(result, VTL_ADO_FILE)) return "an audio file has no picture";
    const std::string limit = Limit(result, tried);
    return limit.empty() ? limit : limit + kReadmeLimits;
}

bool AsksTheFirstKeyFrame(IUnknown* result) {
    Itf<IVTLWMV> wmv(result, IID_IVTLWMV);
    std::string codec;
    bool protectedFile = false;
    return wmv && AsfVideo(wmv.p, &codec, &protectedFile) && !protectedFile && DecodedWmv(codec);
}

std::string TimeIgnored(IUnknown* result) {
    DWORD kind = 0;
    if (!ContainerKind(result, &kind)) return {};
    if (kind == 2) return "MPEG transport streams take no time";
    if (kind != 1) return {};
    // A bare video stream reads as a program stream without packs.
    Itf<IVTLPSSystem> ps(result, IID_IVTLPSSystem);
    VTL_PSSystemInfo info{};
    if (ps && SUCCEEDED(ps->GetPSSystemInfo(&info)) && info.nMuxRate == 0 && info.nPackSize == 0)
        return "bare MPEG video streams take no time";
    return {};
}

std::string TimeTaken(IUnknown* result, double seconds) {
    // No result reports the time of its picture: the words say what the
    // result's kind does with the time asked.
    const std::string at = SecondsText(seconds);
    if (Itf<IVTLWMV>(result, IID_IVTLWMV)) return "picture of the first key frame at or after " + at;
    if (Itf<IVTLAVI>(result, IID_IVTLAVI)) return "picture of the key frame nearest " + at + " in the index";
    DWORD kind = 0;
    if (ContainerKind(result, &kind) && kind == 1 && TimeIgnored(result).empty())
        return "picture of the first I picture after the byte position of " + at;
    return "time " + at + " asked and taken";
}
