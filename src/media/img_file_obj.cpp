/*
 * Gives image files their type, their size and, for segment results, a decoded picture in the
 * format the client set. GetSegData types the file, decodes it at full size into held_, and passes
 * a shared reference to Execute, which converts, scales, flips and frames it, with one buffer
 * replacing another in the output record. FillFrame can bring in a second image as background
 * through the image handler. SetSegType must have stored a usable format block first, and the
 * caller's record changes only after success.
 */
#include "media/img_file_obj.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/eng_ref.h"
#include "engine/image_handler.h"
#include "engine/media_buf.h"
#include "engine/media_cmd.h"
#include "engine/media_obj.h"
#include "image/image_file.h"
#include "pixconv/frame_scaler.h"
#include "pixconv/pixel_format_converter.h"

namespace {

// Offsets in the BITMAPINFOHEADER-style block and its 300-byte extension.
constexpr DWORD kBlockMin = 40;
constexpr DWORD kExtendedBlock = 300;
constexpr DWORD kFillOffset = 40;
constexpr DWORD kBackgroundOffset = 44;

// Assembled bytewise, so p needs no alignment.
std::int32_t Get32(const BYTE* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

void Put32(BYTE* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}

// Widened before the sign changes, because -2147483648 has no positive 32-bit counterpart.
std::int64_t Abs64(std::int32_t v) { return v < 0 ? -static_cast<std::int64_t>(v) : v; }

// The data block and length of a buffer; false when it has none.
bool BufferBytes(IVTLMediaBuf* buffer, BYTE** data, DWORD* length) {
    *data = nullptr;
    *length = 0;
    return buffer && SUCCEEDED(buffer->GetBufferAndLength(data, length)) && *data;
}

// Puts a new stage's buffer into the record, releasing the one before.
void ReplaceBuffer(VTL_MEDIA_OUTPUT_DATA_BUFFER* record, IVTLMediaBuf* next) {
    // Takes over the caller's reference to next without an AddRef. Pointers into the old buffer
    // may be dead afterwards, which is why the stages reset cur right after the call.
    IVTLMediaBuf* old = record->pBuffer;
    record->pBuffer = next;
    if (old) old->Release();
}

// The background path of a 300-byte block: the bytes from offset 44 up to
// the first zero or the end of the block, never further.
std::string BackgroundPath(const VTL_MediaFormat& format) {
    if (format.cbFormat < kExtendedBlock || !format.pbFormat) return {};
    const char* p = reinterpret_cast<const char*>(format.pbFormat + kBackgroundOffset);
    // A block of exactly 300 bytes leaves 256 here; without a zero among them, all 256 form the
    // path.
    const std::size_t room = format.cbFormat - kBackgroundOffset;
    const void* end = std::memchr(p, 0, room);
    return std::string(p, end ? static_cast<const char*>(end) - p : room);
}

}  // namespace

BitmapBlockView BitmapBlockView::Read(const VTL_MediaFormat& format) {
    // A short or absent block returns this default view, so callers test valid before they use the
    // numbers.
    BitmapBlockView v;
    if (format.cbFormat < kBlockMin || !format.pbFormat) return v;
    const BYTE* b = format.pbFormat;
    v.width = Get32(b + 4);
    v.height = Get32(b + 8);
    v.bitCount = static_cast<std::int32_t>(b[14] | b[15] << 8);
    // These offsets are the pixels-per-metre fields of a BITMAPINFOHEADER; here they carry the
    // picture's size as a percentage of the frame, with 0 for no request.
    v.xPercent = Get32(b + 24);
    v.yPercent = Get32(b + 28);
    v.valid = true;
    return v;
}

int PackedBytesPerPixel(VTL_MediaSubType subtype) {
    switch (subtype) {
        case VTL_SUBMF_RGB555:
        case VTL_SUBMF_RGB565:
        case VTL_SUBMF_YUY2:
        case VTL_SUBMF_UYVY:
            return 2;
        case VTL_SUBMF_RGB24:
            return 3;
        case VTL_SUBMF_RGB32:
            return 4;
        default:
            // Zero stands for a subtype the stages cannot handle, and Execute turns it into a
            // failure.
            return 0;
    }
}

void FitPictureInFrame(std::int64_t dw, std::int64_t dh, std::int64_t sw, std::int64_t sh,
                       std::int64_t xPercent, std::int64_t yPercent, std::int32_t* w, std::int32_t* h) {
    // Picks the size of an sw x sh picture in a dw x dh frame. With no percentages it is the
    // largest size that keeps the proportions; one percentage sets that side and the other
    // follows; two stretch each side independently. The source sides must be non-zero, as they are
    // divisors, and dw and dh at least 1 for the clamp.
    std::int64_t pw = 0, ph = 0;
    if (xPercent == 0 && yPercent == 0) {
        // Compares dh / sh with dw / sw without dividing. For 800 x 600 in 400 x 400, 320000 >
        // 240000, so the width is the limit and the result is 400 x 300. In 400 x 200 the height
        // is the limit and gives 266 x 200.
        if (dh * sw > dw * sh) {
            pw = dw;
            ph = sh * dw / sw;
        } else {
            ph = dh;
            pw = sw * dh / sh;
        }
    } else if (xPercent == 0) {
        ph = dh * yPercent / 100;
        // The derived side can pass the frame: 800 x 600 at 100 percent of a 400 x 400 frame gives
        // a width of 533, which the clamp cuts to 400 at the cost of the proportions.
        pw = sw * ph / sh;
    } else if (yPercent == 0) {
        pw = dw * xPercent / 100;
        ph = sh * pw / sw;
    } else {
        pw = dw * xPercent / 100;
        ph = dh * yPercent / 100;
    }
    // A negative percentage cannot make a negative picture.
    *w = static_cast<std::int32_t>(std::clamp<std::int64_t>(pw, 1, dw));
    *h = static_cast<std::int32_t>(std::clamp<std::int64_t>(ph, 1, dh));
}

HRESULT AskImageRecord(ImageReader& reader, void* record, DWORD size) {
    ImgInfoRequest request;
    request.size = size;
    request.buffer = record;
    const HRESULT hr = reader.GetImgInfo(&request);
    if (FAILED(hr)) return hr;
    // Success codes other than S_OK are refused too, and the reader must report exactly the size
    // asked for. The lower limit of 8 lets the copy below read two DWORDs from the record.
    if (hr != S_OK || request.size != size || size < 8) return E_FAIL;
    // Every library record starts with the width and the height.
    DWORD wh[2];
    std::memcpy(wh, record, sizeof wh);
    return wh[0] != 0 && wh[1] != 0 ? S_OK : E_FAIL;
}

HRESULT OpenImageOfType(ImageReader& reader, const EngineString& path, VTL_ImgType required,
                        VTL_ImgType* confirmed) {
    // The reader stays open for the caller, who goes on to ask it for the record.
    HRESULT hr = reader.Open(path);
    if (FAILED(hr)) return hr;
    VTL_ImgType found = VTL_IMG_UNKNOWN;
    hr = reader.GetImgType(&found);
    // Up to here *confirmed is untouched, so a file that cannot be opened or typed leaves the
    // caller's cached type alone, while a readable file of another type overwrites it with
    // UNKNOWN.
    if (FAILED(hr)) return hr;
    *confirmed = found == required ? found : VTL_IMG_UNKNOWN;
    return found == required ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------
// ImgFileObj

ImgFileObj::ImgFileObj(IUnknown* outer) : EngInterfaces(outer) { SetFileType(VTL_IMG_FILE); }

HRESULT ImgFileObj::SetSrcLoc(const EngineString& path) {
    // Must run before the base call, which takes the new path; afterwards the comparison would
    // find no difference and keep the old file's type and record.
    if (path.Compare(SrcLoc()) != 0) {
        cachedType_ = VTL_IMG_UNKNOWN;
        formatRecord_.reset();
    }
    return FileObj::SetSrcLoc(path);
}

HRESULT ImgFileObj::GetImgType(VTL_ImgType* type) {
    if (!type) return E_POINTER;
    HRESULT hr = S_OK;
    // Only a found type is cached, so a failure is tried again on the next call.
    if (cachedType_ == VTL_IMG_UNKNOWN) {
        ImageReader reader;
        hr = reader.Open(SrcLoc());
        if (FAILED(hr)) return hr;
        VTL_ImgType found = VTL_IMG_UNKNOWN;
        hr = reader.GetImgType(&found);
        if (SUCCEEDED(hr)) {
            // Relies on the order of the enumeration: the values from BMP to TGA count as concrete
            // image types.
            if (found >= VTL_IMG_BMP && found <= VTL_IMG_TGA)
                cachedType_ = found;
            else
                hr = E_FAIL;
        }
    }
    *type = cachedType_;
    return hr;
}

HRESULT ImgFileObj::GetImgInfo(ImgInfoRecord* info) {
    if (!info) return E_POINTER;
    HRESULT hr = S_OK;
    if (!formatRecord_) {
        ImgInfoRecord* made = nullptr;
        hr = LoadImgInfo(&made);
        // Ownership is taken before the result is looked at, so a record delivered together with a
        // failure does not leak.
        formatRecord_.reset(made);
        if (FAILED(hr)) return hr;
        // A load that reports success but delivers no record counts as a failure.
        if (!formatRecord_) return E_FAIL;
    }
    info->dwWidth = formatRecord_->dwWidth;
    info->dwHeight = formatRecord_->dwHeight;
    info->dwBitCount = formatRecord_->dwBitCount;
    return hr;
}

DWORD ImgFileObj::CreateOutputBuffer(DWORD size, IVTLMediaBuf** buffer, BYTE** data) {
    *buffer = nullptr;
    *data = nullptr;
    // The return value is the length the buffer reports, or 0 with *buffer and *data null; callers
    // compare it with the size they asked for.
    if (FAILED(CreateMediaBuf(buffer, size, 1))) return 0;
    DWORD length = 0;
    if (FAILED((*buffer)->SetLength(size)) || !BufferBytes(*buffer, data, &length)) {
        (*buffer)->Release();
        *buffer = nullptr;
        *data = nullptr;
        return 0;
    }
    // Every byte a client may see is written by some stage; zero what a
    // stage might leave.
    std::memset(*data, 0, length);
    return length;
}

HRESULT ImgFileObj::Execute(const VTL_MediaFormat& requested, const VTL_MediaFormat& source,
                            VTL_MEDIA_OUTPUT_DATA_BUFFER* record) {
    // The record arrives with the source picture and one reference to it. After a failed stage it
    // still holds the last finished buffer, which the caller has to release.
    if (!record || !record->pBuffer) return E_POINTER;
    const BitmapBlockView d = BitmapBlockView::Read(requested);
    const BitmapBlockView s = BitmapBlockView::Read(source);
    if (!d.valid || !s.valid) return E_FAIL;
    const int b = d.bitCount / 8;
    const int sb = PackedBytesPerPixel(source.subtype);
    // The bit count in the block has to agree with the subtype: RGB32 needs 32, so that b is 4.
    if (b == 0 || b != PackedBytesPerPixel(requested.subtype) || sb == 0) return E_FAIL;
    // The sign of a height gives only the row order, so sizes are computed from absolute values.
    const std::int64_t dw = d.width, dh = Abs64(d.height);
    const std::int64_t sw = s.width, sh = Abs64(s.height);
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return E_FAIL;
    // The larger pixel size is used because the source picture exists in both formats, before and
    // after conversion.
    if (dw * dh * b > kMaxOutputPictureBytes || sw * sh * std::max(b, sb) > kMaxOutputPictureBytes)
        return E_FAIL;

    BYTE* cur = nullptr;
    DWORD curLength = 0;
    // The source rows must be packed without padding: a 100 x 50 RGB32 picture needs at least
    // 20000 bytes.
    if (!BufferBytes(record->pBuffer, &cur, &curLength) ||
        curLength < static_cast<std::uint64_t>(sw * sh * sb))
        return E_FAIL;

    // 1. Conversion into the requested subtype.
    if (requested.subtype != source.subtype) {
        IVTLMediaBuf* next = nullptr;
        BYTE* out = nullptr;
        const auto size = static_cast<DWORD>(sh * sw * b);
        if (CreateOutputBuffer(size, &next, &out) != size) return E_OUTOFMEMORY;
        PixelFormatConverter converter;
        if (converter.Init(0, requested.subtype, source.subtype, static_cast<int>(sw),
                           static_cast<int>(sh)) != 0) {
            // The new buffer is not in the record yet, so the caller could not release it.
            next->Release();
            return E_FAIL;
        }
        converter.Convert(out, cur);
        ReplaceBuffer(record, next);
        cur = out;
    }

    // 2. The picture's size inside the frame.
    std::int32_t w = 0, h = 0;
    FitPictureInFrame(dw, dh, sw, sh, d.xPercent, d.yPercent, &w, &h);
    const std::int64_t rowBytes = static_cast<std::int64_t>(w) * b;

    // 3. Scaling (nearest neighbour; the aspect ratio is the target's own,
    // so the picture fills w x h).
    if (w != sw || h != sh) {
        IVTLMediaBuf* next = nullptr;
        BYTE* out = nullptr;
        const auto size = static_cast<DWORD>(rowBytes * h);
        if (CreateOutputBuffer(size, &next, &out) != size) return E_OUTOFMEMORY;
        FrameScaler scaler;
        const std::int32_t rc =
            scaler.Configure(requested.subtype, 0, static_cast<float>(w) / static_cast<float>(h), w, h,
                             static_cast<std::int32_t>(sw), static_cast<std::int32_t>(sh));
        // The output buffer and the row arithmetic below assume exactly w x h, so a scaler that
        // settled on another size must not run.
        if (rc != 0 || scaler.FittedWidth() != w || scaler.FittedHeight() != h) {
            next->Release();
            return rc == -7 ? E_OUTOFMEMORY : E_FAIL;
        }
        scaler.Scale(out, cur);
        scaler.FreeTables();
        ReplaceBuffer(record, next);
        cur = out;
    }

    // 4. Bottom-up rows for a positive height.
    if (d.height > 0) {
        IVTLMediaBuf* next = nullptr;
        BYTE* out = nullptr;
        const auto size = static_cast<DWORD>(rowBytes * h);
        if (CreateOutputBuffer(size, &next, &out) != size) return E_OUTOFMEMORY;
        for (std::int32_t i = 0; i < h; ++i)
            std::memcpy(out + (h - 1 - i) * rowBytes, cur + i * rowBytes, static_cast<std::size_t>(rowBytes));
        ReplaceBuffer(record, next);
        cur = out;
    }

    // 5. A picture of the frame's size is the result.
    if (w == dw && h == dh) return S_OK;

    // 6. The frame, then 7. the picture centred on it.
    EngRef<IVTLMediaBuf> picture(record->pBuffer);
    // picture now holds the reference that keeps cur valid, and FillFrame may overwrite the empty
    // pointer without losing a buffer.
    record->pBuffer = nullptr;
    const HRESULT framed =
        FillFrame(requested, static_cast<std::int32_t>(dw), static_cast<std::int32_t>(dh), b, record);
    if (FAILED(framed)) {
        // The record keeps a buffer, as the caller expects.
        if (!record->pBuffer) record->pBuffer = picture.Detach();
        return framed;
    }
    BYTE* frame = nullptr;
    DWORD frameLength = 0;
    // Fetched again because the frame may have come from a background result and not from
    // FillFrame's own buffer.
    if (!BufferBytes(record->pBuffer, &frame, &frameLength)) return E_FAIL;
    const std::int64_t frameRow = dw * b;
    // An odd remainder puts the extra pixel after the picture: with dw = 400 and w = 267, 66
    // columns lie before it and 67 behind.
    const std::int64_t x0 = (dw - w) >> 1, y0 = (dh - h) >> 1;
    for (std::int32_t r = h - 1; r >= 0; --r)
        std::memcpy(frame + (y0 + r) * frameRow + x0 * b, cur + r * rowBytes,
                    static_cast<std::size_t>(rowBytes));
    return S_OK;
}

HRESULT ImgFileObj::FillFrame(const VTL_MediaFormat& requested, std::int32_t dw, std::int32_t dh,
                              int bytesPerPixel, VTL_MEDIA_OUTPUT_DATA_BUFFER* record) {
    // On entry record->pBuffer must hold no reference, because CreateOutputBuffer overwrites it
    // without a release. The caller has already limited the frame's size.
    const auto size = static_cast<DWORD>(static_cast<std::int64_t>(dw) * dh * bytesPerPixel);
    BYTE* frame = nullptr;
    if (CreateOutputBuffer(size, &record->pBuffer, &frame) != size) {
        if (record->pBuffer) record->pBuffer->Release();
        record->pBuffer = nullptr;
        return E_OUTOFMEMORY;
    }

    // A background picture, stretched to the frame by its own result.
    std::string path;
    // Running out of memory for the path only costs the background; the frame is still filled.
    try {
        path = BackgroundPath(requested);
    } catch (...) {
        path.clear();
    }
    if (!path.empty()) {
        EngRef<IEngMediaObj> request;
        EngRef<IEngMediaAgent> handler;
        EngRef<IEngMediaObj> result;
        EngRef<IEngMediaSeg> seg;
        bool taken = false;
        // The path goes through the image handler like any other read request. If one link of this
        // chain fails, taken stays false and the plain fill is used.
        if (SUCCEEDED(CreateEngMediaObj(request.Put())) &&
            SUCCEEDED(request->SetCmd(MediaCmd(ENG_CMD_READ, ENG_OP_SYNC))) &&
            SUCCEEDED(request->SetSrcLoc(path.c_str())) &&
            SUCCEEDED(CreateEngObject<ImageHandler>(handler.Put())) &&
            SUCCEEDED(handler->Handle(request.Get(), result.Put())) && result &&
            SUCCEEDED(EngQuery(result.Get(), seg.Put()))) {
            HRESULT copied = S_OK;
            MediaFormat stretched(requested, &copied);
            if (SUCCEEDED(copied) && stretched.cbFormat >= kBlockMin) {
                // At 100 percent both ways the picture takes the whole frame, so Execute returns
                // before its framing stage. Without this, the background path still present in the
                // copied block could start a further background load.
                Put32(stretched.pbFormat + 24, 100);
                Put32(stretched.pbFormat + 28, 100);
                if (SUCCEEDED(seg->SetSegType(std::move(stretched))) && SUCCEEDED(seg->GetSegData(record))) {
                    BYTE* bytes = nullptr;
                    DWORD length = 0;
                    // The length must match exactly, since the picture is later copied in at
                    // offsets computed from the requested frame.
                    taken = BufferBytes(record->pBuffer, &bytes, &length) && length == size;
                }
            }
        }
        if (taken) return S_OK;
        // Whatever the background left is replaced by a fresh frame.
        if (record->pBuffer) record->pBuffer->Release();
        record->pBuffer = nullptr;
        if (CreateOutputBuffer(size, &record->pBuffer, &frame) != size) {
            if (record->pBuffer) record->pBuffer->Release();
            record->pBuffer = nullptr;
            return E_OUTOFMEMORY;
        }
    }

    // The fill value: the first bytes of the word at offset 40 of a 300-byte
    // block, else zero (the buffer is zero already).
    if (requested.cbFormat >= kExtendedBlock && requested.pbFormat) {
        BYTE fill[4];
        std::memcpy(fill, requested.pbFormat + kFillOffset, 4);
        // Runs from the end to the start: for 16 bytes at 4 per pixel it writes at 12, 8, 4 and 0.
        // The size is a multiple of the pixel size, so the unsigned counter stops at 0 without
        // wrapping.
        for (DWORD at = size; at >= static_cast<DWORD>(bytesPerPixel); at -= bytesPerPixel)
            std::memcpy(frame + at - bytesPerPixel, fill, static_cast<std::size_t>(bytesPerPixel));
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// ImgSegFileObj

ImgSegFileObj::~ImgSegFileObj() {
    if (held_.pBuffer) held_.pBuffer->Release();
}

bool ImgSegFileObj::AcceptsFormat(const VTL_MediaFormat& format) {
    if (format.majortype != VTL_MF_IMG || format.subtype != VTL_SUBMF_RGB32 ||
        format.formattype != VTL_TYPEMF_BITMAP)
        return false;
    // A format without a block passes here, but GetSegData fails until one of at least 40 bytes
    // has been set.
    if (format.cbFormat == 0) return true;
    const BitmapBlockView v = BitmapBlockView::Read(format);
    if (!v.valid || v.bitCount != 32) return false;
    // The frame must be a picture whose bytes fit a media buffer.
    if (v.width <= 0 || v.height == 0) return false;
    return static_cast<std::int64_t>(v.width) * Abs64(v.height) * 4 <= kMaxOutputPictureBytes;
}

HRESULT ImgSegFileObj::GetSegType(VTL_MediaFormat* format, UINT index) {
    if (!format) return E_POINTER;
    // One type is offered, at index 0.
    if (index != 0) return E_FAIL;
    format->majortype = VTL_MF_IMG;
    format->subtype = VTL_SUBMF_RGB32;
    format->formattype = VTL_TYPEMF_BITMAP;
    // A 40-byte block the caller already has is reused; one of another size is freed and replaced.
    if (format->cbFormat != kBlockMin || !format->pbFormat) {
        FreeMediaFormat(format);
        BYTE* block = AllocFormatBlock(kBlockMin);
        if (!block) return E_OUTOFMEMORY;
        format->pbFormat = block;
        format->cbFormat = kBlockMin;
    }
    std::memset(format->pbFormat, 0, kBlockMin);
    // Bit count 32, low byte first, in a block that is otherwise zero. The client has to enter a
    // width and a height before SetSegType accepts it.
    format->pbFormat[14] = 32;
    return S_OK;
}

HRESULT ImgSegFileObj::SetSegType(MediaFormat format) {
    if (!AcceptsFormat(format)) return E_FAIL;
    return output_.Set(format);
}

HRESULT ImgSegFileObj::SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) {
    if (!data.pBuffer) return E_POINTER;
    // The new reference is taken before the old one goes, so passing the buffer already held
    // cannot destroy it in between.
    data.pBuffer->AddRef();
    if (held_.pBuffer) held_.pBuffer->Release();
    held_ = data;
    return S_OK;
}

HRESULT ImgSegFileObj::GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) {
    if (!timestamp || !timelength) return E_POINTER;
    *timestamp = 0;
    *timelength = 0;
    return S_OK;
}

HRESULT ImgSegFileObj::PictureSize(LONG* width, LONG* height) {
    // The call is virtual, so a class with its own information load supplies the size from there.
    const HRESULT hr = GetImgInfo(&sizeRecord_);
    if (FAILED(hr)) return hr;
    *width = static_cast<LONG>(sizeRecord_.dwWidth);
    *height = static_cast<LONG>(sizeRecord_.dwHeight);
    return S_OK;
}

HRESULT ImgSegFileObj::DecodeIntoHeld(ImageReader& reader, LONG width, LONG height, LONG bitCount) {
    ImageDecodeRequest decode;
    decode.width = width;
    decode.height = height;
    decode.bitCount = bitCount;
    decode.keepAspect = 0;
    // From here on owner is responsible for the decoded image, which is why nothing below frees
    // it.
    if (FAILED(reader.CreateImage(&decode)) || !decode.image) return E_FAIL;
    // The picture goes on every path: through its interface when it has one.
    struct PictureOwner {
        ImageBuffer* image;
        ~PictureOwner() {
            if (IVTLImageBuffer* itf = image->AsInterface())
                itf->Release();
            else
                delete image;
        }
    } owner{decode.image};
    IVTLImageBuffer* picture = decode.image->AsInterface();
    LONG w = 0, h = 0, bits = 0, pitch = 0;
    if (!picture || FAILED(picture->GetSize(&w, &h)) || FAILED(picture->GetBitCount(&bits)) ||
        FAILED(picture->GetPitch(&pitch)))
        return E_FAIL;
    // The decoder has to deliver exactly what was asked, because the copy and the later stages
    // compute with the requested size.
    if (w != width || h != height || bits != bitCount) return E_FAIL;
    // Rows are packed in the output: 5 pixels at 32 bits take 20 bytes, and whatever the pitch
    // adds beyond that is left out of the copy.
    const std::int64_t rowBytes = static_cast<std::int64_t>(bitCount) * width / 8;
    const std::int64_t size = rowBytes * height;
    if (size <= 0 || size > kMaxOutputPictureBytes || pitch < rowBytes) return E_FAIL;

    // The previous picture goes before the new buffer is allocated, so a later failure leaves
    // held_ empty and not with an outdated picture.
    if (held_.pBuffer) held_.pBuffer->Release();
    held_.pBuffer = nullptr;
    held_.rtTimestamp = 0;
    held_.rtTimelength = 0;
    EngRef<IVTLMediaBuf> buffer;
    if (FAILED(CreateMediaBuf(buffer.Put(), static_cast<DWORD>(size), 1)) ||
        FAILED(buffer->SetLength(static_cast<DWORD>(size))))
        return E_FAIL;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (!BufferBytes(buffer.Get(), &data, &length) || length != size) return E_FAIL;
    BYTE* pixels = nullptr;
    if (FAILED(picture->LockBits(&pixels)) || !pixels) return E_FAIL;
    for (LONG y = 0; y < height; ++y)
        std::memcpy(data + y * rowBytes, pixels + static_cast<std::int64_t>(y) * pitch,
                    static_cast<std::size_t>(rowBytes));
    picture->UnlockBits();
    // Stored only after all rows are copied; Detach passes the reference on without a further
    // AddRef.
    held_.pBuffer = buffer.Detach();
    return S_OK;
}

HRESULT ImgSegFileObj::GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) {
    if (!data) return E_POINTER;
    // Repeated here because output_ may never have been set, or may have been accepted without a
    // block.
    if (output_.majortype != VTL_MF_IMG || output_.subtype != VTL_SUBMF_RGB32 ||
        output_.formattype != VTL_TYPEMF_BITMAP || output_.cbFormat < kBlockMin || !output_.pbFormat)
        return E_FAIL;
    const BitmapBlockView requested = BitmapBlockView::Read(output_);

    // One reader types the file and then decodes it.
    ImageReader reader;
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    if (FAILED(reader.Open(SrcLoc())) || FAILED(reader.GetImgType(&type)) || type != RequiredType())
        return E_FAIL;
    // Saves the result class a second type check, since the reader has just found the required
    // type.
    StoreConfirmedType(RequiredType());
    LONG w0 = 0, h0 = 0;
    // The size comes from the information load, not from this reader; zero or negative values end
    // the request before decoding.
    if (FAILED(PictureSize(&w0, &h0)) || w0 <= 0 || h0 <= 0) return E_FAIL;
    if (FAILED(DecodeIntoHeld(reader, w0, h0, requested.bitCount))) return E_FAIL;

    // The stages run on a record of their own, so that a failure leaves the
    // caller's as it was.
    VTL_MEDIA_OUTPUT_DATA_BUFFER local = held_;
    // local shares the buffer with held_, so it needs a reference of its own: Execute releases one
    // when it replaces the buffer, and held_ keeps the decoded picture.
    local.pBuffer->AddRef();
    HRESULT copied = S_OK;
    // Describes the decoded picture by copying the requested block and overwriting its size, bit
    // count and subtype. The check above ensures the 40 bytes these writes need.
    MediaFormat source(output_, &copied);
    if (FAILED(copied)) {
        local.pBuffer->Release();
        return E_OUTOFMEMORY;
    }
    source.subtype = VTL_SUBMF_RGB32;
    Put32(source.pbFormat + 4, w0);
    Put32(source.pbFormat + 8, h0);
    source.pbFormat[14] = static_cast<BYTE>(requested.bitCount);
    source.pbFormat[15] = static_cast<BYTE>(requested.bitCount >> 8);
    const HRESULT hr = Execute(output_, source, &local);
    if (FAILED(hr)) {
        // Drops whichever buffer the failed stage left in local; the caller's record has not been
        // touched.
        if (local.pBuffer) local.pBuffer->Release();
        return hr;
    }
    // The caller's earlier buffer is released only now that its replacement is ready, and the
    // reference in local passes to the caller.
    if (data->pBuffer) data->pBuffer->Release();
    *data = local;
    return hr;
}
