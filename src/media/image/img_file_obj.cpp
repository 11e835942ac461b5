/*
 * Answers type and size questions about an image file and delivers its picture in the format a
 * client has set. A request for data passes through the type check, the size lookup, the choice of
 * a decode size, the decode into a media buffer and then Execute, which runs the output stages.
 * The type and the format record are cached until the path changes, while the picture is decoded
 * anew for each request. SetSegType has to store a format with a bitmap block before GetSegData
 * can succeed, and the last output stays referenced by the object until it is replaced or the next
 * request reaches its decode.
 */
#include "media/image/img_file_obj.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/eng_ref.h"
#include "engine/media_buf.h"
#include "image/image_file.h"

namespace {

constexpr DWORD kBlockMin = 40;

// Widens before negating, because the lowest 32-bit value has no positive 32-bit counterpart:
// -2147483648 becomes 2147483648.
std::int64_t Abs64(std::int32_t v) { return v < 0 ? -static_cast<std::int64_t>(v) : v; }

// A media buffer over a decoded picture whose rows already lie as a media
// buffer holds them (no gap between rows): the picture becomes the first
// stage's buffer without a copy, and goes when the buffer does.
class PictureBuffer final : public IVTLMediaBuf, public NonDelegatingUnknown {
public:
    // Takes over the caller's reference and its lock on the bits without adding a reference; the
    // destructor gives both back. max_ keeps the initial length as the ceiling for SetLength.
    PictureBuffer(IVTLImageBuffer* picture, BYTE* bits, DWORD length)
        : NonDelegatingUnknown(nullptr), picture_(picture), bits_(bits), length_(length), max_(length) {}

    ENG_DELEGATING_UNKNOWN

    HRESULT SetLength(DWORD cbLength) override {
        if (cbLength > max_) return E_FAIL;
        length_ = cbLength;
        return S_OK;
    }
    HRESULT GetMaxLength(DWORD* pcbMaxLength) override {
        if (!pcbMaxLength) return E_FAIL;
        *pcbMaxLength = max_;
        return S_OK;
    }
    HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) override {
        if (!ppBuffer || !pcbLength) return E_FAIL;
        *ppBuffer = bits_;
        *pcbLength = length_;
        return S_OK;
    }

private:
    ~PictureBuffer() override {
        // The bits stay locked for the buffer's whole life because bits_ points into them; the
        // unlock has to precede the release that may destroy the picture.
        picture_->UnlockBits();
        picture_->Release();
    }

    IVTLImageBuffer* picture_;
    BYTE* bits_;
    DWORD length_;
    DWORD max_;
};

}  // namespace

HRESULT AskImageRecord(ImageReader& reader, void* record, DWORD size) {
    ImgInfoRequest request;
    request.size = size;
    request.buffer = record;
    const HRESULT hr = reader.GetImgInfo(&request);
    if (FAILED(hr)) return hr;
    // S_FALSE passes FAILED, so S_OK is asked for by name. The minimum of 8 bytes covers the two
    // DWORDs copied below.
    if (hr != S_OK || request.size != size || size < 8) return E_FAIL;
    // Every library record starts with the width and the height.
    DWORD wh[2];
    std::memcpy(wh, record, sizeof wh);
    return wh[0] != 0 && wh[1] != 0 ? S_OK : E_FAIL;
}

HRESULT OpenImageOfType(ImageReader& reader, const EngineString& path, VTL_ImgType required,
                        VTL_ImgType* confirmed) {
    HRESULT hr = reader.Open(path);
    if (FAILED(hr)) return hr;
    VTL_ImgType found = VTL_IMG_UNKNOWN;
    hr = reader.GetImgType(&found);
    if (FAILED(hr)) return hr;
    *confirmed = found == required ? found : VTL_IMG_UNKNOWN;
    return found == required ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------
// ImgFileObj

ImgFileObj::ImgFileObj(IUnknown* outer) : EngInterfaces(outer) { SetFileType(VTL_IMG_FILE); }

HRESULT ImgFileObj::SetSrcLoc(const EngineString& path) {
    // Compared before the base stores the new path, since SrcLoc() still answers the old one here.
    // Setting an equal path keeps both caches.
    if (path.Compare(SrcLoc()) != 0) {
        cachedType_ = VTL_IMG_UNKNOWN;
        formatRecord_.reset();
    }
    return FileObj::SetSrcLoc(path);
}

HRESULT ImgFileObj::GetImgType(VTL_ImgType* type) {
    if (!type) return E_POINTER;
    HRESULT hr = S_OK;
    if (cachedType_ == VTL_IMG_UNKNOWN) {
        ImageReader reader;
        hr = reader.Open(SrcLoc());
        if (FAILED(hr)) return hr;
        VTL_ImgType found = VTL_IMG_UNKNOWN;
        hr = reader.GetImgType(&found);
        if (SUCCEEDED(hr)) {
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
        // Owned before hr is tested, so a record handed back along with a failure is not leaked.
        formatRecord_.reset(made);
        if (FAILED(hr)) return hr;
        if (!formatRecord_) return E_FAIL;
    }
    info->dwWidth = formatRecord_->dwWidth;
    info->dwHeight = formatRecord_->dwHeight;
    info->dwBitCount = formatRecord_->dwBitCount;
    return hr;
}

DWORD ImgFileObj::CreateOutputBuffer(DWORD size, IVTLMediaBuf** buffer, BYTE** data) {
    // The leading :: selects the free function; without it the method would call itself.
    return ::CreateOutputBuffer(size, buffer, data);
}

HRESULT ImgFileObj::Execute(const VTL_MediaFormat& requested, const VTL_MediaFormat& source,
                            VTL_MEDIA_OUTPUT_DATA_BUFFER* record) {
    if (!record || !record->pBuffer) return E_POINTER;
    if (PackedBytesPerPixel(requested.subtype) == 0 || PackedBytesPerPixel(source.subtype) == 0)
        return E_FAIL;
    return RenderFramePicture(
        requested, source, 0,
        [this](DWORD size, IVTLMediaBuf** buffer, BYTE** data) {
            // Goes through the virtual method, so a derived class that overrides it supplies the
            // buffers of all stages.
            return CreateOutputBuffer(size, buffer, data);
        },
        record);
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
    // A format without a block can be set, but GetSegData refuses to deliver until one with at
    // least 40 bytes is there.
    if (format.cbFormat == 0) return true;
    const BitmapBlockView v = BitmapBlockView::Read(format);
    if (!v.valid || v.bitCount != 32) return false;
    // The frame must be a picture whose bytes fit a media buffer.
    if (v.width <= 0 || v.height == 0) return false;
    // Multiplied in 64 bits so that a large frame cannot wrap past the limit: 23170 by 23170 gives
    // 2147395600 bytes and is taken, 23171 by 23171 gives 2147580964 and is refused.
    return static_cast<std::int64_t>(v.width) * Abs64(v.height) * 4 <= kMaxOutputPictureBytes;
}

HRESULT ImgSegFileObj::GetSegType(VTL_MediaFormat* format, UINT index) {
    if (!format) return E_POINTER;
    if (index != 0) return E_FAIL;
    format->majortype = VTL_MF_IMG;
    format->subtype = VTL_SUBMF_RGB32;
    format->formattype = VTL_TYPEMF_BITMAP;
    // A block of exactly 40 bytes is reused; anything else is freed and replaced, so the caller's
    // format must be initialised before the call.
    if (format->cbFormat != kBlockMin || !format->pbFormat) {
        FreeMediaFormat(format);
        BYTE* block = AllocFormatBlock(kBlockMin);
        if (!block) return E_OUTOFMEMORY;
        format->pbFormat = block;
        format->cbFormat = kBlockMin;
    }
    std::memset(format->pbFormat, 0, kBlockMin);
    // Offset 14 is the low byte of biBitCount. Width and height stay zero, so the client has to
    // fill in a frame size before SetSegType accepts this block.
    format->pbFormat[14] = 32;
    return S_OK;
}

HRESULT ImgSegFileObj::SetSegType(MediaFormat format) {
    if (!AcceptsFormat(format)) return E_FAIL;
    return output_.Set(format);
}

HRESULT ImgSegFileObj::SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) {
    if (!data.pBuffer) return E_POINTER;
    // The new buffer is referenced before the old one is released, since both may be the same
    // object and the release could otherwise destroy it.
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
    // Loads the record on first use. A size above 2147483647 turns negative in the cast to LONG,
    // and GetSegData refuses it.
    const HRESULT hr = GetImgInfo(&sizeRecord_);
    if (FAILED(hr)) return hr;
    *width = static_cast<LONG>(sizeRecord_.dwWidth);
    *height = static_cast<LONG>(sizeRecord_.dwHeight);
    return S_OK;
}

HRESULT ImgSegFileObj::DecodePicture(ImageReader& reader, LONG width, LONG height, LONG bitCount,
                                     IVTLMediaBuf** out) {
    *out = nullptr;
    ImageDecodeRequest decode;
    decode.width = width;
    decode.height = height;
    decode.bitCount = bitCount;
    decode.keepAspect = 0;
    if (FAILED(reader.CreateImage(&decode)) || !decode.image) return E_FAIL;
    IVTLImageBuffer* picture = decode.image->AsInterface();
    if (!picture) {
        // With no interface there is no reference to release, so the object is deleted directly.
        delete decode.image;
        return E_FAIL;
    }
    // The picture's one reference: handed to the buffer below, or dropped.
    EngRef<IVTLImageBuffer> owned(picture);
    LONG w = 0, h = 0, bits = 0, pitch = 0;
    if (FAILED(picture->GetSize(&w, &h)) || FAILED(picture->GetBitCount(&bits)) ||
        FAILED(picture->GetPitch(&pitch)))
        return E_FAIL;
    // The buffer size and the source format are both worked out from the requested values, so a
    // picture of another shape cannot be used.
    if (w != width || h != height || bits != bitCount) return E_FAIL;
    // At 32 bits a width of 640 gives rows of 2560 bytes, and 480 of them give 1228800 bytes.
    const std::int64_t rowBytes = static_cast<std::int64_t>(bitCount) * width / 8;
    const std::int64_t size = rowBytes * height;
    // The pitch test also turns away negative pitches; the row copy below relies on each row
    // holding at least rowBytes.
    if (size <= 0 || size > kMaxOutputPictureBytes || pitch < rowBytes) return E_FAIL;
    BYTE* pixels = nullptr;
    if (FAILED(picture->LockBits(&pixels)) || !pixels) return E_FAIL;

    if (pitch == rowBytes) {
        auto* view = new (std::nothrow) PictureBuffer(picture, pixels, static_cast<DWORD>(size));
        if (!view) {
            // No PictureBuffer exists to undo the lock, so it is undone here; owned drops the
            // reference.
            picture->UnlockBits();
            return E_OUTOFMEMORY;
        }
        // The view now holds the picture's reference, so owned must let go or it would be released
        // twice.
        owned.Detach();
        view->NonDelegatingAddRef();
        *out = view;
        return S_OK;
    }
    // Rows with a gap between them are copied together.
    EngRef<IVTLMediaBuf> buffer;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(CreateMediaBuf(buffer.Put(), static_cast<DWORD>(size), 1)) ||
        FAILED(buffer->SetLength(static_cast<DWORD>(size))) || !MediaBufferBytes(buffer.Get(), &data, &length) ||
        length != size) {
        picture->UnlockBits();
        return E_FAIL;
    }
    // With a width of 24 at 32 bits and a pitch of 128, row 2 is read at offset 256 and written at
    // 192.
    for (LONG y = 0; y < height; ++y)
        std::memcpy(data + y * rowBytes, pixels + static_cast<std::int64_t>(y) * pitch,
                    static_cast<std::size_t>(rowBytes));
    picture->UnlockBits();
    *out = buffer.Detach();
    return S_OK;
}

HRESULT ImgSegFileObj::GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) {
    if (!data) return E_POINTER;
    if (output_.majortype != VTL_MF_IMG || output_.subtype != VTL_SUBMF_RGB32 ||
        output_.formattype != VTL_TYPEMF_BITMAP || output_.cbFormat < kBlockMin || !output_.pbFormat)
        return E_FAIL;
    const BitmapBlockView requested = BitmapBlockView::Read(output_);

    // One reader types the file and then decodes it.
    ImageReader reader;
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    // The content is checked on each request, without relying on the cached type.
    if (FAILED(reader.Open(SrcLoc())) || FAILED(reader.GetImgType(&type)) || type != RequiredType())
        return E_FAIL;
    StoreConfirmedType(RequiredType());
    LONG w0 = 0, h0 = 0;
    if (FAILED(PictureSize(&w0, &h0)) || w0 <= 0 || h0 <= 0) return E_FAIL;

    // The size to decode at: the file's own, or a smaller one the codec
    // decodes straight at when the picture is shown at no more than half
    // its size, as long as the stages see the same picture size in the frame
    // from it as from the file's own size.
    LONG sw = w0, sh = h0;
    const std::int64_t dw = requested.width, dh = Abs64(requested.height);
    if (dw > 0 && dh > 0) {
        std::int32_t w = 0, h = 0;
        FitPictureInFrame(dw, dh, w0, h0, requested.xPercent, requested.yPercent, &w, &h);
        LONG rw = 0, rh = 0;
        // Rounding can change the ratio of a reduced size: 1001 by 500 halved and rounded down is
        // 500 by 250, a ratio of 2 instead of 2.002. A candidate is therefore taken only if it
        // fits the frame at the same w by h; when none does, the file's own size stays.
        for (int step = 0; ReducedDecodeSize(w0, h0, w, h, step, &rw, &rh); ++step) {
            std::int32_t fw = 0, fh = 0;
            FitPictureInFrame(dw, dh, rw, rh, requested.xPercent, requested.yPercent, &fw, &fh);
            if (fw == w && fh == h) {
                sw = rw;
                sh = rh;
                break;
            }
        }
    }

    // The last output goes before the next picture is decoded, so that no
    // more than one picture of the file's size is held at a time.
    if (held_.pBuffer) held_.pBuffer->Release();
    held_.pBuffer = nullptr;
    held_.rtTimestamp = 0;
    held_.rtTimelength = 0;
    // Copied after the pointer is cleared, so local starts without a buffer reference. A failure
    // from here on leaves the object holding no output.
    VTL_MEDIA_OUTPUT_DATA_BUFFER local = held_;
    if (FAILED(DecodePicture(reader, sw, sh, requested.bitCount, &local.pBuffer))) return E_FAIL;

    // The stages run on a record of their own, so that a failure leaves the
    // caller's as it was.
    HRESULT copied = S_OK;
    // A deep copy, so the picture's size can be written into its block without changing the stored
    // request.
    MediaFormat source(output_, &copied);
    if (FAILED(copied)) {
        local.pBuffer->Release();
        return E_OUTOFMEMORY;
    }
    source.subtype = VTL_SUBMF_RGB32;
    // Offsets 4, 8 and 14 are biWidth, biHeight and biBitCount; they describe the picture as
    // decoded, which may be smaller than the file's.
    PutBlockField32(source.pbFormat + 4, sw);
    PutBlockField32(source.pbFormat + 8, sh);
    source.pbFormat[14] = static_cast<BYTE>(requested.bitCount);
    source.pbFormat[15] = static_cast<BYTE>(requested.bitCount >> 8);
    const HRESULT hr = Execute(output_, source, &local);
    if (FAILED(hr)) {
        // After a failed stage the record still owns one buffer, the last one completed.
        if (local.pBuffer) local.pBuffer->Release();
        return hr;
    }
    // The object holds the output it handed out.
    held_.pBuffer = local.pBuffer;
    // Execute leaves one reference, which goes to the client with local; this second one belongs
    // to held_.
    held_.pBuffer->AddRef();
    // The client's previous buffer is released here, so pBuffer must be null or a valid reference
    // on entry.
    if (data->pBuffer) data->pBuffer->Release();
    *data = local;
    return hr;
}
