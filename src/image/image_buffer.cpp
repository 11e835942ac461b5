/*
 * Sizes, allocates and describes the pictures the library works on: interleaved pixels in memory,
 * views into another buffer, and three-plane YUV. The constructors do their arithmetic in 64 bits
 * and signal refusal or failed allocation by a null pixel pointer, so a new buffer has to be
 * checked before use; CreateImageBuffer does this for memory pictures. Pixels are reached through
 * Lock, which a view forwards to its parent and then shifts by its own offset. A planar picture
 * can also be walked row by row with ResetRows and then NextRow.
 */
#include "image/image_buffer.h"

#include <algorithm>
#include <new>

#include "base/aligned_memory.h"
#include "image/ddraw_image.h"
#include "platform/sync.h"

namespace {

std::uint64_t RoundUp(std::uint64_t v, std::uint64_t to) { return (v + to - 1) / to * to; }

}  // namespace

void NoOp() {}

// Zero is the refusal value. Width is checked before the multiplication, so the product stays
// small; 5 pixels at 24 bits take 15 bytes and give 16.
std::uint64_t RgbRowBytes(std::int64_t width, int bitCount) {
    if (width <= 0 || bitCount < 8 || bitCount > 32 || bitCount % 8 != 0) return 0;
    if (static_cast<std::uint64_t>(width) > kMaxImagePixels) return 0;
    return RoundUp(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount / 8), 4);
}

ImageBuffer::~ImageBuffer() = default;

// ---------------------------------------------------------------------------

MemoryImage::MemoryImage(int w, int h, int bits, int alignRows16) {
    kind = kImageMemory;
    isView = 0;
    // The requested geometry is stored before the checks, so a refused picture still reports it,
    // with pitch and size 0 and no pixels.
    width = w;
    height = h;
    bitCount = bits;
    const std::uint64_t rb = RgbRowBytes(w, bits);
    if (rb == 0 || h <= 0) return;
    // Alignment to 16 widens only the pitch: 3 pixels at 32 bits have 12 row bytes but a pitch of
    // 16. Rows must therefore be stepped by pitch.
    const std::uint64_t pt = alignRows16 ? RoundUp(rb, 16) : rb;
    const std::uint64_t total = pt * static_cast<std::uint64_t>(h);
    // The byte cap also makes the narrowing casts below lossless.
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels ||
        total > kMaxImageBytes)
        return;
    rowBytes = static_cast<std::int32_t>(rb);
    pitch = static_cast<std::int32_t>(pt);
    size = static_cast<std::uint32_t>(total);
    pixels = static_cast<std::uint8_t*>(AlignedCalloc(size, 1));
    if (bits <= 8) palette = static_cast<std::uint8_t*>(AlignedCalloc(1024, 1));
}

MemoryImage::~MemoryImage() {
    // Only the pixel block can be borrowed; the palette is freed whatever ownsPixels says.
    if (ownsPixels) AlignedFree(pixels);
    AlignedFree(palette);
}

// Succeeds even when pixels is null, so callers have to test the pointer as well.
HRESULT MemoryImage::Lock(std::uint8_t** bits) {
    if (!bits) return E_FAIL;
    *bits = pixels;
    return S_OK;
}

int MemoryImage::Unlock() { return 0; }

void MemoryImage::Clear() {
    if (pixels) ZeroBytes(pixels, size);
}

HRESULT MemoryImage::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IVTLImageBuffer)) {
        *ppv = static_cast<IVTLImageBuffer*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG MemoryImage::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }

// The count starts at 0, so an AddRef must come before the first Release: without it the count
// drops to -1 and the object is not deleted.
ULONG MemoryImage::Release() {
    const LONG n = InterlockedDecrement(&refCount);
    if (n == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(n);
}

HRESULT MemoryImage::GetSize(LONG* w, LONG* h) {
    *w = width;
    *h = height;
    return S_OK;
}

HRESULT MemoryImage::GetBitCount(LONG* bits) {
    *bits = bitCount;
    return S_OK;
}

HRESULT MemoryImage::GetRowBytes(LONG* rb) {
    *rb = rowBytes;
    return S_OK;
}

HRESULT MemoryImage::GetPitch(LONG* pt) {
    *pt = pitch;
    return S_OK;
}

HRESULT MemoryImage::LockBits(BYTE** bits) { return Lock(bits); }

HRESULT MemoryImage::UnlockBits() {
    Unlock();
    return S_OK;
}

// ---------------------------------------------------------------------------

SubImage::SubImage(ImageBuffer* p, const ImageRect* r) {
    isView = 1;
    SetRect(p, r);
}

SubImage::~SubImage() = default;

// Geometry is copied from the parent here, so later changes to the parent's fields do not reach
// the view until this is called again.
void SubImage::SetRect(ImageBuffer* p, const ImageRect* r) {
    parent = p;
    if (!p) {
        rect = {0, 0, 0, 0};
        // Without a parent the view has a 1 by 1 placeholder size, and Lock fails.
        width = height = 1;
        rowBytes = pitch = 0;
        size = 0;
        offset = 0;
        return;
    }
    rect = r ? *r : ImageRect{0, 0, p->width, p->height};
    // Keep the view inside the parent: a rectangle reaching outside would
    // make every writer through the view write outside the parent's rows.
    const std::int32_t pw = std::max(p->width, 1), ph = std::max(p->height, 1);
    // Left and top go first because they are the lower limits for right and bottom. In a parent
    // 100 wide, left 120 and right 150 become 99 and 100; an inverted rectangle ends up one pixel
    // wide, still inside.
    rect.left = std::clamp(rect.left, 0, pw - 1);
    rect.top = std::clamp(rect.top, 0, ph - 1);
    rect.right = std::clamp(rect.right, rect.left, pw);
    rect.bottom = std::clamp(rect.bottom, rect.top, ph);
    kind = p->kind;
    bitCount = p->bitCount;
    pitch = p->pitch;
    width = std::max(rect.right - rect.left, 1);
    height = std::max(rect.bottom - rect.top, 1);
    const std::int64_t bpp = bitCount / 8;
    // With left 10, top 2, 24 bits and a pitch of 300, the offset is 30 + 600 = 630.
    offset = static_cast<std::uint32_t>(rect.left * bpp + static_cast<std::int64_t>(rect.top) * pitch);
    rowBytes = static_cast<std::int32_t>(RoundUp(static_cast<std::uint64_t>(width * bpp), 4));
    size =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height));
}

HRESULT SubImage::Lock(std::uint8_t** bits) {
    if (!bits) return E_FAIL;
    std::uint8_t* base = nullptr;
    // The parent's result is ignored because a null base tells of failure either way. A parent
    // that is itself a view adds its own offset, so nested views work.
    if (parent) parent->Lock(&base);
    if (!base) return E_FAIL;
    *bits = base + offset;
    return S_OK;
}

int SubImage::Unlock() {
    if (parent) parent->Unlock();
    return 0;
}

void SubImage::Clear() { NoOp(); }

// ---------------------------------------------------------------------------

PlanarYUVImage::PlanarYUVImage(int w, int h, int fmt) {
    kind = kImagePlanarYUV;
    isView = 0;
    width = w;
    height = h;
    format = fmt;
    if (w <= 0 || h <= 0) return;
    const std::uint64_t pixelsCount = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (pixelsCount > kMaxImagePixels) return;
    const std::uint64_t luma = RoundUp(pixelsCount, 16);
    // Subsampled chroma rows hold ceil(width / 2) samples so that an odd
    // last column has a sample of its own; for even sizes this is width / 2.
    const std::uint64_t halfW = (static_cast<std::uint64_t>(w) + 1) / 2;
    const std::uint64_t halfH = (static_cast<std::uint64_t>(h) + 1) / 2;
    std::uint64_t chroma = 0, cpitch = 0;
    switch (fmt) {
        case 2:
        case 3:
            bitCount = fmt == 2 ? 8 : 12;
            cpitch = halfW;
            // The larger of the two sizes is needed: 5 by 5 has 25 luma bytes rounded to 32, whose
            // quarter, 8, cannot hold 3 * 3 = 9 samples. Chroma becomes 16 and the total 64.
            chroma = RoundUp(std::max(luma / 4, halfW * halfH), 16);
            break;
        case 5:
            bitCount = 16;
            cpitch = halfW;
            chroma = RoundUp(std::max(luma / 2, halfW * static_cast<std::uint64_t>(h)), 16);
            break;
        case 6:
            bitCount = 24;
            cpitch = static_cast<std::uint64_t>(w);
            chroma = luma;
            break;
        default:
            return;
    }
    const std::uint64_t total = luma + 2 * chroma;
    if (total > kMaxImageBytes) return;
    lumaSize = static_cast<std::uint32_t>(luma);
    chromaSize[0] = chromaSize[1] = static_cast<std::uint32_t>(chroma);
    lumaPitch = rowBytes = pitch = w;
    chromaPitch[0] = chromaPitch[1] = static_cast<std::int32_t>(cpitch);
    size = static_cast<std::uint32_t>(total);
    planes = static_cast<std::uint8_t*>(AlignedCalloc(size, 1));
    // The block arrives zeroed, while luma-only pictures need chroma at 128.
    if (planes && fmt == 2) FillChromaNeutral();
    ResetRows();
}

PlanarYUVImage::~PlanarYUVImage() { AlignedFree(planes); }

HRESULT PlanarYUVImage::Lock(std::uint8_t** bits) {
    if (!bits) return E_FAIL;
    *bits = planes;
    return S_OK;
}

int PlanarYUVImage::Unlock() { return 0; }

void PlanarYUVImage::Clear() {
    if (!planes) return;
    // Luma-only pictures keep their chroma, so the 128 fill survives clearing.
    if (bitCount == 8)
        ZeroBytes(planes, lumaSize);
    else
        ZeroBytes(planes, size);
}

int PlanarYUVImage::ChromaRows() const {
    if (format == 2 || format == 3) return (height + 1) / 2;
    return height;
}

void PlanarYUVImage::ResetRows() {
    yRow = planes;
    uRow = planes ? planes + lumaSize : nullptr;
    vRow = uRow ? uRow + chromaSize[0] : nullptr;
    rowIndex = 0;
}

// Below 16 bits two luma rows share a chroma row, so U and V advance only when leaving an odd row:
// rows 0 and 1 use chroma row 0, rows 2 and 3 use row 1. Once false is returned, the row pointers
// are past the picture until ResetRows.
bool PlanarYUVImage::NextRow() {
    if (!planes) return false;
    yRow += lumaPitch;
    if (!(bitCount < 16 && rowIndex % 2 == 0)) {
        uRow += chromaPitch[0];
        vRow += chromaPitch[1];
    }
    ++rowIndex;
    return rowIndex < height;
}

void PlanarYUVImage::FillChromaNeutral() {
    if (!planes) return;
    // V directly follows U, so one fill covers both planes.
    FillBytes(planes + lumaSize, 128, static_cast<std::size_t>(chromaSize[0]) + chromaSize[1]);
}

// ---------------------------------------------------------------------------

ImageBuffer* CreateImageBuffer(int w, int h, int bits, void* ddrawContext, int systemMemory,
                               int alignRows16) {
    // alignRows16 has no effect on surfaces, just as systemMemory has none on memory pictures.
    if (ddrawContext)
        return static_cast<DDrawContext*>(ddrawContext)->CreateSurface(w, h, bits, systemMemory, 0);
    auto* image = new (std::nothrow) MemoryImage(w, h, bits, alignRows16);
    if (!image) return nullptr;
    if (!image->IsValid()) {
        delete image;
        return nullptr;
    }
    return image;
}
