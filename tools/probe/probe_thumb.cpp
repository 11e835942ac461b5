#include "probe/probe_thumb.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "probe/probe_print.h"
#include "probe/probe_refusal.h"

namespace {

constexpr int kMaxSide = 16384;

void Put32(BYTE* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}

// Encodes top-down BGRX pixels as RGB rows. Only plain data lives across
// the setjmp of libpng's error path.
bool EncodePng(FILE* f, const BYTE* pixels, int width, int height, BYTE* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    // A thumbnail is written for speed: the fastest deflate level and one
    // cheap filter, about a fifth of the default's work for a fifth more
    // bytes.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const BYTE* src = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x) * 3 + 0] = src[x * 4 + 2];
            row[static_cast<std::size_t>(x) * 3 + 1] = src[x * 4 + 1];
            row[static_cast<std::size_t>(x) * 3 + 2] = src[x * 4 + 0];
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePng(const std::string& path, const BYTE* pixels, int width, int height, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<BYTE> row(static_cast<std::size_t>(width) * 3);
    const bool encoded = EncodePng(f, pixels, width, height, row.data());
    const bool closed = std::fclose(f) == 0;
    if (!encoded || !closed) {
        std::remove(path.c_str());
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// A refused picture request: the cause the result reports, then the call
// and its code; without a cause, what was refused.
std::string Refused(IUnknown* result, const PictureTry& tried, const char* call, HRESULT hr,
                    const std::string& plain) {
    const std::string cause = PictureRefusal(result, tried);
    if (cause.empty()) return plain + " (" + HresultName(hr) + ")";
    return cause + "; " + call + ": " + HresultName(hr);
}

// Whether the segment gives a picture without a time, in the format set.
bool GivesWithoutTime(IVTLMediaSeg* seg) {
    if (FAILED(seg->SetSegTS(0, 0))) return false;
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    const HRESULT hd = seg->GetSegData(&data);
    if (data.pBuffer) data.pBuffer->Release();
    return SUCCEEDED(hd) && data.pBuffer;
}

}  // namespace

bool IsPngName(const std::string& path) {
    if (path.size() < 4) return false;
    const std::string end = path.substr(path.size() - 4);
    return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'n' && (end[3] | 0x20) == 'g';
}

bool ParseSize(const std::string& text, int* width, int* height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    auto side = [](const std::string& s, int* out) {
        if (s.empty() || s.size() > 5) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        const int v = std::atoi(s.c_str());
        if (v < 1 || v > kMaxSide) return false;
        *out = v;
        return true;
    };
    return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

bool WriteThumbnail(IUnknown* result, const ThumbRequest& request, const std::string& path,
                    std::string* error, std::string* warning, bool* timeTaken) {
    if (timeTaken) *timeTaken = false;
    if (request.width < 1 || request.height < 1 || request.width > kMaxSide || request.height > kMaxSide) {
        *error = "the picture size must be 1 to 16384 on each side";
        return false;
    }
    void* p = nullptr;
    PictureTry tried;
    tried.timeAsked = request.hasTime;
    tried.seconds = request.seconds;
    if (!result || FAILED(result->QueryInterface(IID_IVTLMediaSeg, &p)) || !p) {
        const std::string cause = PictureRefusal(result, tried);
        *error = cause.empty() ? "the result has no media segment, so no picture" : cause;
        return false;
    }
    IVTLMediaSeg* seg = static_cast<IVTLMediaSeg*>(p);
    struct Releaser {
        IUnknown* u;
        ~Releaser() { u->Release(); }
    } releaseSeg{seg};

    if (request.hasTime) {
        // The video information first, what it answers unused: some results
        // take a time only once they have parsed. No other getter: some
        // records cost more than the picture (an MPEG result's video record
        // parses three seconds of pictures for its peak bit rate), and those
        // of the segment decode, while the picture is decoded once, for this
        // request.
        void* v = nullptr;
        if (SUCCEEDED(result->QueryInterface(IID_IVTLVdo, &v)) && v) {
            IVTLVdo* vdo = static_cast<IVTLVdo*>(v);
            VTL_VdoType type{};
            VTL_VdoInfo info{};
            vdo->GetVdoType(&type, 0);
            vdo->GetVdoInfo(&info, 0);
            vdo->Release();
        }
        const double units = request.seconds * 1e7;
        const HRESULT ht = std::isfinite(units) && units >= 0 && units < 9.2e18
                               ? seg->SetSegTS(static_cast<LONGLONG>(units), 0)
                               : E_INVALIDARG;
        // Some results take the call and still ignore the time; the
        // container kind (and, for a program stream, its pack figures) says
        // which, at no cost.
        const std::string ignored = SUCCEEDED(ht) ? TimeIgnored(result) : std::string();
        if (FAILED(ht) && warning) *warning = "the time was not taken (" + HresultName(ht) + ")";
        if (!ignored.empty() && warning) *warning = "the time was not taken (" + ignored + ")";
        tried.timeSet = SUCCEEDED(ht);
        if (timeTaken) *timeTaken = SUCCEEDED(ht) && ignored.empty();
    }

    // A BITMAPINFOHEADER: a negative height asks for the top row first.
    BYTE header[40] = {};
    Put32(header + 0, 40);
    Put32(header + 4, static_cast<std::uint32_t>(request.width));
    Put32(header + 8, static_cast<std::uint32_t>(-request.height));
    header[12] = 1;
    header[14] = 32;
    Put32(header + 20,
          static_cast<std::uint32_t>(request.width) * static_cast<std::uint32_t>(request.height) * 4);
    VTL_MediaFormat format{};
    format.majortype = VTL_MF_IMG;
    format.subtype = VTL_SUBMF_RGB32;
    format.formattype = VTL_TYPEMF_BITMAP;
    format.cbFormat = sizeof header;
    format.pbFormat = header;
    const HRESULT hs = seg->SetSegType(format);
    if (FAILED(hs)) {
        *error = Refused(result, tried, "SetSegType", hs, "the result takes no RGB32 picture request");
        return false;
    }
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    const HRESULT hd = seg->GetSegData(&data);
    if (FAILED(hd) || !data.pBuffer) {
        if (data.pBuffer) data.pBuffer->Release();
        // A picture of the time refused: does the first key frame give one?
        if (tried.timeSet && AsksTheFirstKeyFrame(result)) tried.firstGives = GivesWithoutTime(seg);
        *error = Refused(result, tried, "GetSegData", FAILED(hd) ? hd : E_FAIL,
                         "the result delivers no picture");
        return false;
    }
    BYTE* pixels = nullptr;
    DWORD length = 0;
    const HRESULT hb = data.pBuffer->GetBufferAndLength(&pixels, &length);
    const std::size_t need =
        static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height) * 4;
    bool ok = false;
    if (FAILED(hb) || !pixels) {
        *error = "the picture buffer is unreadable (" + HresultName(FAILED(hb) ? hb : E_FAIL) + ")";
    } else if (length < need) {
        *error = "the picture holds " + std::to_string(length) + " bytes, fewer than " + std::to_string(need);
    } else {
        ok = WritePng(path, pixels, request.width, request.height, error);
    }
    data.pBuffer->Release();
    return ok;
}
