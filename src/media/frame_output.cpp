#include "media/frame_output.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/int_ops.h"
#include "engine/eng_ref.h"
#include "engine/eng_result_interfaces.h"
#include "engine/media_buf.h"
#include "engine/media_cmd.h"
#include "engine/media_obj.h"
#include "media/image_classes.h"
#include "pixconv/frame_scaler.h"
#include "pixconv/pixel_format_converter.h"

namespace {

// Offsets in the BITMAPINFOHEADER-style block and its 300-byte extension.
constexpr DWORD kBlockMin = 40;
constexpr DWORD kExtendedBlock = 300;
constexpr DWORD kFillOffset = 40;
constexpr DWORD kBackgroundOffset = 44;

std::int32_t Signed32(const BYTE* p) { return static_cast<std::int32_t>(base::Le32(p)); }

std::int64_t Abs64(std::int32_t v) { return v < 0 ? -static_cast<std::int64_t>(v) : v; }

// Puts a new stage's buffer into the record, releasing the one before.
void ReplaceBuffer(VTL_MEDIA_OUTPUT_DATA_BUFFER* record, IVTLMediaBuf* next) {
    IVTLMediaBuf* old = record->pBuffer;
    record->pBuffer = next;
    if (old) old->Release();
}

// A new stage buffer of exactly size bytes, or null.
BYTE* NewStage(const OutputBufferMaker& make, std::int64_t size, IVTLMediaBuf** buffer) {
    *buffer = nullptr;
    BYTE* data = nullptr;
    const DWORD got = make(static_cast<DWORD>(size), buffer, &data);
    if (got == size && *buffer && data) return data;
    if (*buffer) (*buffer)->Release();
    *buffer = nullptr;
    return nullptr;
}

// The background path of a 300-byte block: the bytes from offset 44 up to
// the first zero or the end of the block, never further.
std::string BackgroundPath(const VTL_MediaFormat& format) {
    if (format.cbFormat < kExtendedBlock || !format.pbFormat) return {};
    const char* p = reinterpret_cast<const char*>(format.pbFormat + kBackgroundOffset);
    const std::size_t room = format.cbFormat - kBackgroundOffset;
    const void* end = std::memchr(p, 0, room);
    return std::string(p, end ? static_cast<const char*>(end) - p : room);
}

// Rows of every plane of a picture in reverse order.
void FlipPlanes(const PictureLayout& layout, const BYTE* from, BYTE* to) {
    for (int i = 0; i < layout.planeCount; ++i) {
        const PictureLayout::Plane& p = layout.planes[i];
        for (std::int64_t r = 0; r < p.rows; ++r)
            std::memcpy(to + p.offset + (p.rows - 1 - r) * p.rowBytes, from + p.offset + r * p.rowBytes,
                        static_cast<std::size_t>(p.rowBytes));
    }
}

// Every whole unit of every plane takes its bytes of the fill value.
void FillPlanes(const PictureLayout& layout, const BYTE fill[4], BYTE* frame) {
    for (int i = 0; i < layout.planeCount; ++i) {
        const PictureLayout::Plane& p = layout.planes[i];
        BYTE unit[4];
        for (int k = 0; k < p.unitBytes; ++k) unit[k] = fill[p.fillIndex[k]];
        const std::int64_t units = p.rowBytes / p.unitBytes;
        for (std::int64_t r = 0; r < p.rows; ++r) {
            BYTE* row = frame + p.offset + r * p.rowBytes;
            for (std::int64_t u = 0; u < units; ++u)
                std::memcpy(row + u * p.unitBytes, unit, static_cast<std::size_t>(p.unitBytes));
        }
    }
}

// The picture's planes copied into the frame's at (x0, y0) of the luma
// grid; chroma planes at half of it (x0 and y0 are even for them).
void PlacePlanes(const PictureLayout& frame, const PictureLayout& picture, const BYTE* from, BYTE* to,
                 std::int64_t x0, std::int64_t y0) {
    for (int i = 0; i < frame.planeCount; ++i) {
        const PictureLayout::Plane& f = frame.planes[i];
        const PictureLayout::Plane& p = picture.planes[i];
        const std::int64_t x = (x0 >> f.shift) * f.unitBytes, y = y0 >> f.shift;
        for (std::int64_t r = 0; r < p.rows; ++r)
            std::memcpy(to + f.offset + (y + r) * f.rowBytes + x, from + p.offset + r * p.rowBytes,
                        static_cast<std::size_t>(p.rowBytes));
    }
}

// The frame: a background picture stretched to it by the image result of
// its path, else the fill value. The frame buffer ends up in the record.
HRESULT MakeFrame(const VTL_MediaFormat& requested, const PictureLayout& layout,
                  const OutputBufferMaker& make, VTL_MEDIA_OUTPUT_DATA_BUFFER* record) {
    const std::int64_t size = layout.totalBytes;
    std::string path;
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
        if (SUCCEEDED(CreateEngMediaObj(request.Put())) &&
            SUCCEEDED(request->SetCmd(MediaCmd(ENG_CMD_READ, ENG_OP_SYNC))) &&
            SUCCEEDED(request->SetSrcLoc(path.c_str())) &&
            SUCCEEDED(CreateEngObject<ImageHandler>(handler.Put(), &ImageResultClasses())) &&
            SUCCEEDED(handler->Handle(request.Get(), result.Put())) && result &&
            SUCCEEDED(EngQuery(result.Get(), seg.Put()))) {
            HRESULT copied = S_OK;
            MediaFormat stretched(requested, &copied);
            if (SUCCEEDED(copied) && stretched.cbFormat >= kBlockMin) {
                PutBlockField32(stretched.pbFormat + 24, 100);
                PutBlockField32(stretched.pbFormat + 28, 100);
                VTL_MEDIA_OUTPUT_DATA_BUFFER background{};
                if (SUCCEEDED(seg->SetSegType(std::move(stretched))) &&
                    SUCCEEDED(seg->GetSegData(&background))) {
                    BYTE* bytes = nullptr;
                    DWORD length = 0;
                    taken = MediaBufferBytes(background.pBuffer, &bytes, &length) && length == size;
                    if (taken)
                        record->pBuffer = background.pBuffer;
                    else if (background.pBuffer)
                        background.pBuffer->Release();
                }
            }
        }
        if (taken) return S_OK;
    }

    IVTLMediaBuf* next = nullptr;
    BYTE* frame = NewStage(make, size, &next);
    if (!frame) return E_OUTOFMEMORY;
    // The fill value: the word at offset 40 of a 300-byte block, else zero.
    BYTE fill[4] = {};
    if (requested.cbFormat >= kExtendedBlock && requested.pbFormat)
        std::memcpy(fill, requested.pbFormat + kFillOffset, 4);
    FillPlanes(layout, fill, frame);
    record->pBuffer = next;
    return S_OK;
}

}  // namespace

BitmapBlockView BitmapBlockView::Read(const VTL_MediaFormat& format) {
    BitmapBlockView v;
    if (format.cbFormat < kBlockMin || !format.pbFormat) return v;
    const BYTE* b = format.pbFormat;
    v.width = Signed32(b + 4);
    v.height = Signed32(b + 8);
    v.bitCount = static_cast<std::int32_t>(b[14] | b[15] << 8);
    v.xPercent = Signed32(b + 24);
    v.yPercent = Signed32(b + 28);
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
            return 0;
    }
}

void PutBlockField32(BYTE* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}

bool MediaBufferBytes(IVTLMediaBuf* buffer, BYTE** data, DWORD* length) {
    *data = nullptr;
    *length = 0;
    return buffer && SUCCEEDED(buffer->GetBufferAndLength(data, length)) && *data;
}

bool IsPlanarSubtype(VTL_MediaSubType subtype) {
    return subtype == VTL_SUBMF_YV12 || subtype == VTL_SUBMF_IYUV || subtype == VTL_SUBMF_NV12 ||
           subtype == VTL_SUBMF_NV21;
}

void FitPictureInFrame(std::int64_t dw, std::int64_t dh, std::int64_t aw, std::int64_t ah,
                       std::int64_t xPercent, std::int64_t yPercent, std::int32_t* w, std::int32_t* h) {
    std::int64_t pw = 0, ph = 0;
    if (xPercent == 0 && yPercent == 0) {
        if (dh * aw > dw * ah) {
            pw = dw;
            ph = ah * dw / aw;
        } else {
            ph = dh;
            pw = aw * dh / ah;
        }
    } else if (xPercent == 0) {
        ph = dh * yPercent / 100;
        pw = aw * ph / ah;
    } else if (yPercent == 0) {
        pw = dw * xPercent / 100;
        ph = ah * pw / aw;
    } else {
        pw = dw * xPercent / 100;
        ph = dh * yPercent / 100;
    }
    // A negative percentage cannot make a negative picture.
    *w = static_cast<std::int32_t>(std::clamp<std::int64_t>(pw, 1, dw));
    *h = static_cast<std::int32_t>(std::clamp<std::int64_t>(ph, 1, dh));
}

bool PictureLayout::Of(VTL_MediaSubType subtype, std::int64_t width, std::int64_t height,
                       PictureLayout* out) {
    *out = PictureLayout{};
    if (width < 0 || height < 0) return false;
    if (const int b = PackedBytesPerPixel(subtype)) {
        out->planeCount = 1;
        out->planes[0].rowBytes = width * b;
        out->planes[0].rows = height;
        out->planes[0].unitBytes = b;
        out->totalBytes = width * b * height;
        return true;
    }
    if (!IsPlanarSubtype(subtype)) return false;
    Plane& y = out->planes[0];
    y.rowBytes = width;
    y.rows = height;
    y.fillIndex[0] = 0;
    const std::int64_t luma = width * height;
    if (subtype == VTL_SUBMF_NV12 || subtype == VTL_SUBMF_NV21) {
        Plane& c = out->planes[1];
        c.offset = luma;
        c.rowBytes = width;
        c.rows = height / 2;
        c.unitBytes = 2;
        c.shift = 1;
        c.fillIndex[0] = subtype == VTL_SUBMF_NV12 ? 1 : 2;
        c.fillIndex[1] = subtype == VTL_SUBMF_NV12 ? 2 : 1;
        out->planeCount = 2;
        out->totalBytes = luma + width * (height / 2);
        return true;
    }
    const std::int64_t chroma = (width / 2) * (height / 2);
    // YV12 holds V before U; the fill value's bytes are Y, U, V.
    const bool vFirst = subtype == VTL_SUBMF_YV12;
    for (int i = 1; i <= 2; ++i) {
        Plane& c = out->planes[i];
        c.offset = luma + (i - 1) * chroma;
        c.rowBytes = width / 2;
        c.rows = height / 2;
        c.shift = 1;
        c.fillIndex[0] = (i == 1) == vFirst ? 2 : 1;
    }
    out->planeCount = 3;
    out->totalBytes = luma + 2 * chroma;
    return true;
}

DWORD CreateOutputBuffer(DWORD size, IVTLMediaBuf** buffer, BYTE** data) {
    *buffer = nullptr;
    *data = nullptr;
    if (FAILED(CreateMediaBuf(buffer, size, 1))) return 0;
    DWORD length = 0;
    if (FAILED((*buffer)->SetLength(size)) || !MediaBufferBytes(*buffer, data, &length)) {
        (*buffer)->Release();
        *buffer = nullptr;
        *data = nullptr;
        return 0;
    }
    // The block comes zeroed, so a byte no stage writes reads 0.
    return length;
}

HRESULT RenderFramePicture(const VTL_MediaFormat& requested, const VTL_MediaFormat& source, LONG packedAspect,
                           const OutputBufferMaker& makeBuffer, VTL_MEDIA_OUTPUT_DATA_BUFFER* record) {
    if (!record || !record->pBuffer) return E_POINTER;
    const BitmapBlockView d = BitmapBlockView::Read(requested);
    const BitmapBlockView s = BitmapBlockView::Read(source);
    if (!d.valid || !s.valid) return E_FAIL;
    const VTL_MediaSubType out = requested.subtype;
    const bool planar = IsPlanarSubtype(out);
    const bool yuv422 = out == VTL_SUBMF_YUY2 || out == VTL_SUBMF_UYVY;
    const int packed = PackedBytesPerPixel(out);
    // A packed picture is counted in pixels of the block's bit count, which
    // must then be the subtype's own.
    if (packed != 0 && d.bitCount / 8 != packed) return E_FAIL;
    const std::int64_t dw = d.width, dh = Abs64(d.height);
    const std::int64_t sw = s.width, sh = Abs64(s.height);
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return E_FAIL;
    PictureLayout frameLayout, sourceLayout, convertedLayout;
    if (!PictureLayout::Of(out, dw, dh, &frameLayout) ||
        !PictureLayout::Of(source.subtype, sw, sh, &sourceLayout) ||
        !PictureLayout::Of(out, sw, sh, &convertedLayout))
        return E_FAIL;
    // Room for a scaled picture one pixel wider than the frame (see below).
    PictureLayout widest;
    PictureLayout::Of(out, dw + 1, dh, &widest);
    if (widest.totalBytes > kMaxOutputPictureBytes || sourceLayout.totalBytes > kMaxOutputPictureBytes ||
        convertedLayout.totalBytes > kMaxOutputPictureBytes)
        return E_FAIL;

    BYTE* cur = nullptr;
    DWORD curLength = 0;
    if (!MediaBufferBytes(record->pBuffer, &cur, &curLength) || curLength < sourceLayout.totalBytes)
        return E_FAIL;

    // 1. Conversion into the requested subtype at the source's size.
    if (out != source.subtype) {
        IVTLMediaBuf* next = nullptr;
        BYTE* to = NewStage(makeBuffer, convertedLayout.totalBytes, &next);
        if (!to) return E_OUTOFMEMORY;
        PixelFormatConverter converter;
        if (converter.Init(0, out, source.subtype, static_cast<int>(sw), static_cast<int>(sh)) != 0) {
            next->Release();
            return E_FAIL;
        }
        converter.Convert(to, cur);
        ReplaceBuffer(record, next);
        cur = to;
    }

    // 2. The aspect ratio: the packed value, or the picture's own size.
    std::int64_t aw = packedAspect >> 16, ah = packedAspect & 0xFFFF;
    if (aw == 0 || ah == 0) {
        aw = sw;
        ah = sh;
    }

    // 3. The picture's size inside the frame. 4:2:0 pictures are whole
    // 2 x 2 blocks.
    std::int32_t w = 0, h = 0;
    FitPictureInFrame(dw, dh, aw, ah, d.xPercent, d.yPercent, &w, &h);
    if (planar) {
        w &= ~1;
        h &= ~1;
        if (w == 0 || h == 0) return E_FAIL;
    }
    PictureLayout pictureLayout;
    PictureLayout::Of(out, w, h, &pictureLayout);

    // 4. Scaling (nearest neighbour; the aspect ratio is the target's own,
    // so the picture fills w x h). The scaler makes 4:2:2 rows of whole
    // macropixels: an odd width is scaled one pixel wider and cut.
    if (w != sw || h != sh) {
        const std::int32_t scaledWidth = yuv422 && (w & 1) ? w + 1 : w;
        PictureLayout scaledLayout;
        PictureLayout::Of(out, scaledWidth, h, &scaledLayout);
        IVTLMediaBuf* next = nullptr;
        BYTE* to = NewStage(makeBuffer, scaledLayout.totalBytes, &next);
        if (!to) return E_OUTOFMEMORY;
        FrameScaler scaler;
        const std::int32_t rc =
            scaler.Configure(out, 0, static_cast<float>(scaledWidth) / static_cast<float>(h), scaledWidth, h,
                             static_cast<std::int32_t>(sw), static_cast<std::int32_t>(sh));
        if (rc != 0 || scaler.FittedWidth() != scaledWidth || scaler.FittedHeight() != h) {
            next->Release();
            return rc == -7 ? E_OUTOFMEMORY : E_FAIL;
        }
        scaler.Scale(to, cur);
        scaler.FreeTables();
        ReplaceBuffer(record, next);
        cur = to;
        if (scaledWidth != w) {
            BYTE* cut = NewStage(makeBuffer, pictureLayout.totalBytes, &next);
            if (!cut) return E_OUTOFMEMORY;
            const std::int64_t row = pictureLayout.planes[0].rowBytes, wide = scaledLayout.planes[0].rowBytes;
            for (std::int32_t r = 0; r < h; ++r)
                std::memcpy(cut + r * row, cur + r * wide, static_cast<std::size_t>(row));
            ReplaceBuffer(record, next);
            cur = cut;
        }
    }

    // 5. Bottom-up rows for a positive height, plane by plane.
    if (d.height > 0) {
        IVTLMediaBuf* next = nullptr;
        BYTE* to = NewStage(makeBuffer, pictureLayout.totalBytes, &next);
        if (!to) return E_OUTOFMEMORY;
        FlipPlanes(pictureLayout, cur, to);
        ReplaceBuffer(record, next);
        cur = to;
    }

    // 6. A picture of the frame's size is the result.
    if (w == dw && h == dh) return S_OK;

    // 7. The frame, then 8. the picture centred on it. Chroma that two
    // pixels share stays with its pixels: 4:2:2 pictures start on an even
    // column, 4:2:0 ones on an even column and row.
    EngRef<IVTLMediaBuf> picture(record->pBuffer);
    record->pBuffer = nullptr;
    const HRESULT framed = MakeFrame(requested, frameLayout, makeBuffer, record);
    if (FAILED(framed)) {
        // The record keeps a buffer, as the caller expects.
        record->pBuffer = picture.Detach();
        return framed;
    }
    BYTE* frame = nullptr;
    DWORD frameLength = 0;
    if (!MediaBufferBytes(record->pBuffer, &frame, &frameLength) || frameLength < frameLayout.totalBytes)
        return E_FAIL;
    std::int64_t x0 = (dw - w) >> 1, y0 = (dh - h) >> 1;
    if (planar || yuv422) x0 &= ~std::int64_t{1};
    if (planar) y0 &= ~std::int64_t{1};
    PlacePlanes(frameLayout, pictureLayout, cur, frame, x0, y0);
    return S_OK;
}
