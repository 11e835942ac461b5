/*
 * Wraps DirectDraw surfaces as pictures. DDrawContext::CreateSurface describes and creates the
 * surface, then hands its one reference to a DDrawImage for RGB or a DDrawYUVImage for YUV kinds.
 * The picture copies size, pitch and bit count from the surface once, in its constructor, and
 * releases the surface in its destructor. Pixel access goes through LockWhole, and a successful
 * Lock must be followed by Unlock.
 */
#include "image/ddraw_image.h"

#include <cstring>
#include <new>

#include "base/exceptions.h"

namespace {

// Width, height, pitch and bit count from the surface; false when it gives
// no description.
bool Describe(IDirectDrawSurface* surface, DDSURFACEDESC* desc) {
    // DirectDraw checks dwSize to recognise the structure, so it must be set before the call, and
    // after the clearing.
    std::memset(desc, 0, sizeof *desc);
    desc->dwSize = sizeof *desc;
    desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    return surface->GetSurfaceDesc(desc) == DD_OK;
}

// Locks the entire surface for the caller, who must unlock it. On failure the caller's pointer is
// left unchanged.
HRESULT LockWhole(IDirectDrawSurface* surface, std::uint8_t** bits) {
    if (!surface || !bits) return E_FAIL;
    // The result of Restore is not examined: if the surface is still lost, the Lock below fails
    // and gives E_FAIL. A restored surface has its memory back but not its former picture.
    if (surface->IsLost() != DD_OK) surface->Restore();
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK || !desc.lpSurface) return E_FAIL;
    *bits = static_cast<std::uint8_t*>(desc.lpSurface);
    return S_OK;
}

}  // namespace

// Sets neither dwSize nor the four-character code; the caller fills those in. Palette formats get
// zero masks because their pixel values are indices, and 16 bits means 5-6-5.
void FillPixelFormat(int bitDepth, DDPIXELFORMAT* out) {
    out->dwRGBBitCount = static_cast<DWORD>(bitDepth);
    switch (bitDepth) {
        case 1:
            out->dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED1;
            out->dwRBitMask = out->dwGBitMask = out->dwBBitMask = 0;
            break;
        case 2:
            out->dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED2;
            out->dwRBitMask = out->dwGBitMask = out->dwBBitMask = 0;
            break;
        case 4:
            out->dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED4;
            out->dwRBitMask = out->dwGBitMask = out->dwBBitMask = 0;
            break;
        case 8:
            out->dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
            out->dwRBitMask = out->dwGBitMask = out->dwBBitMask = 0;
            break;
        case 16:
            out->dwFlags = DDPF_RGB;
            out->dwRBitMask = 0xF800;
            out->dwGBitMask = 0x07E0;
            out->dwBBitMask = 0x001F;
            break;
        case 24:
        case 32:
            out->dwFlags = DDPF_RGB;
            out->dwRBitMask = 0xFF0000;
            out->dwGBitMask = 0xFF00;
            out->dwBBitMask = 0xFF;
            break;
        default:
            // Returns before the alpha mask is cleared, so flags and masks keep the caller's
            // values.
            return;
    }
    out->dwRGBAlphaBitMask = 0;
}

ImageBuffer* DDrawContext::CreateSurface(int width, int height, int bitDepth, int systemMemory, int kind) {
    if (!ddraw || width <= 0 || height <= 0) return nullptr;
    // The default must be settled before the comparison with primaryBitDepth below, so that it
    // leads to the primary's own format.
    if (bitDepth < 1) bitDepth = static_cast<int>(primaryBitDepth);
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    const bool yuv =
        kind == kImageDDrawYuy2 || kind == kImageDDrawYuy2Overlay || kind == kImageDDrawYv12Overlay;
    if (yuv) {
        // Plain YUY2 goes to an off-screen surface, while the two overlay kinds need video memory.
        // The systemMemory argument has no effect on YUV kinds.
        desc.ddsCaps.dwCaps =
            kind == kImageDDrawYuy2 ? DDSCAPS_OFFSCREENPLAIN : DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = kind == kImageDDrawYv12Overlay ? FOURCC_YV12 : FOURCC_YUY2;
        desc.ddpfPixelFormat.dwRGBBitCount = 16;
    } else {
        desc.ddsCaps.dwCaps = systemMemory ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_OFFSCREENPLAIN;
        if (static_cast<DWORD>(bitDepth) == primaryBitDepth) {
            // At the primary's depth its exact format is copied, since one depth can have several
            // layouts: a 5-5-5 display would not match the 5-6-5 masks of FillPixelFormat. The
            // size is set again because the copy overwrites it with whatever the caller's
            // structure held.
            desc.ddpfPixelFormat = primaryFormat;
            desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
        } else {
            FillPixelFormat(bitDepth, &desc.ddpfPixelFormat);
        }
    }
    IDirectDrawSurface* surface = nullptr;
    if (ddraw->CreateSurface(&desc, &surface, nullptr) != DD_OK || !surface) return nullptr;
    ImageBuffer* image = nullptr;
    if (yuv) {
        auto* y = new (std::nothrow) DDrawYUVImage(surface);
        // The constructor derives a kind from the surface's capabilities; the kind asked for
        // replaces it.
        if (y) y->kind = kind;
        image = y;
    } else {
        image = new (std::nothrow) DDrawImage(surface);
    }
    // Once built, the picture owns the surface reference. It is released here only when no object
    // could be made to take it over.
    if (!image) surface->Release();
    return image;
}

// ---------------------------------------------------------------------------

DDrawImage::DDrawImage(IDirectDrawSurface* s) : MemoryImage(0, 0, 0, 0) {
    kind = kImageDDraw;
    pixels = nullptr;
    palette = nullptr;
    ownsPixels = 1;
    refCount = 0;
    surface = s;
    DDSURFACEDESC desc;
    if (!surface || !Describe(surface, &desc)) return;
    width = static_cast<std::int32_t>(desc.dwWidth);
    height = static_cast<std::int32_t>(desc.dwHeight);
    pitch = desc.lPitch;
    bitCount = static_cast<std::int32_t>(desc.ddpfPixelFormat.dwRGBBitCount);
    // Whole bytes per pixel times the width, rounded up to 4: five pixels of 24 bits are 15 bytes
    // and give 16. The padding of the surface itself is in pitch, not here.
    const std::uint64_t row =
        (static_cast<std::uint64_t>(bitCount / 8) * static_cast<std::uint64_t>(desc.dwWidth) + 3) / 4 * 4;
    const std::uint64_t total = static_cast<std::uint64_t>(desc.dwHeight) *
                                static_cast<std::uint64_t>(desc.lPitch > 0 ? desc.lPitch : 0);
    // Values too large for the field become 0 instead of wrapping to a wrong small number. Clear
    // tests for a positive rowBytes before it writes.
    rowBytes = row <= 0x7FFFFFFF ? static_cast<std::int32_t>(row) : 0;
    size = total <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(total) : 0;
}

DDrawImage::~DDrawImage() {
    // The order matters: GDI does not delete an object that is still selected, so the previous one
    // goes back first. The device context is copied out before its holder is deleted, and it is
    // returned to the surface before the surface is released.
    if (gdiSelection) {
        SelectObject(gdiSelection->dc, gdiSelection->previous);
        DeleteObject(gdiSelection->created);
        const HDC dc = gdiSelection->dc;
        delete gdiSelection;
        gdiSelection = nullptr;
        if (surface) surface->ReleaseDC(dc);
    }
    if (surface) surface->Release();
    surface = nullptr;
}

HRESULT DDrawImage::Lock(std::uint8_t** bits) { return LockWhole(surface, bits); }

// Gives 1 without a surface and 0 otherwise; the surface's own answer is not passed on, unlike in
// DDrawYUVImage::Unlock.
int DDrawImage::Unlock() {
    if (!surface) return 1;
    surface->Unlock(nullptr);
    return 0;
}

// Does nothing when the surface cannot be locked. The bytes between rowBytes and pitch are left
// alone.
void DDrawImage::Clear() {
    std::uint8_t* bits = nullptr;
    if (!surface || LockWhole(surface, &bits) != S_OK) return;
    // Rows of the picture only: the pitch can be no smaller than a row.
    if (rowBytes > 0 && pitch >= rowBytes)
        for (int y = 0; y < height; ++y)
            std::memset(bits + static_cast<std::ptrdiff_t>(y) * pitch, 0, static_cast<std::size_t>(rowBytes));
    surface->Unlock(nullptr);
}

// ---------------------------------------------------------------------------

DDrawYUVImage::DDrawYUVImage(IDirectDrawSurface* s) {
    if (!s) throw EMyNULLPointerError();
    surface = s;
    // Set before the description is asked for, so the kind is valid even when the constructor
    // returns early.
    kind = kImageDDrawYuy2;
    DDSURFACEDESC desc;
    if (!Describe(surface, &desc)) return;
    width = static_cast<std::int32_t>(desc.dwWidth);
    height = static_cast<std::int32_t>(desc.dwHeight);
    pitch = desc.lPitch;
    bitCount = static_cast<std::int32_t>(desc.ddpfPixelFormat.dwRGBBitCount);
    // Two bytes per pixel, so a width of 720 gives 1440 bytes.
    const std::uint64_t row = 2 * static_cast<std::uint64_t>(desc.dwWidth);
    rowBytes = row <= 0x7FFFFFFF ? static_cast<std::int32_t>(row) : 0;
    const std::uint64_t total = row * desc.dwHeight;
    size = total <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(total) : 0;
    if (!(desc.ddsCaps.dwCaps & DDSCAPS_OVERLAY))
        kind = kImageDDrawYuy2;
    else
        kind = desc.ddpfPixelFormat.dwFourCC == FOURCC_YV12 ? kImageDDrawYv12Overlay : kImageDDrawYuy2Overlay;
}

DDrawYUVImage::~DDrawYUVImage() {
    if (surface) surface->Release();
    surface = nullptr;
}

HRESULT DDrawYUVImage::Lock(std::uint8_t** bits) { return LockWhole(surface, bits); }

int DDrawYUVImage::Unlock() {
    if (!surface) return 1;
    return surface->Unlock(nullptr) == DD_OK ? 0 : E_FAIL;
}

// The colour goes to the blitter as it is, without conversion, so it must already be in the
// surface's pixel format. Without a surface the call does nothing.
void DDrawYUVImage::Fill(const SurfaceRect* rect, std::uint32_t colour) {
    if (!surface) return;
    DDBLTFX fx;
    std::memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    SurfaceRect r{};
    // Blt takes a pointer to a modifiable rectangle, so the caller's constant one is copied.
    if (rect) r = *rect;
    if (surface->Blt(rect ? &r : nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) != DD_OK)
        throw EMyDDrawError();
}

// Goes through the blitter, so a refusal throws, whereas DDrawImage::Clear returns silently.
void DDrawYUVImage::Clear() { Fill(nullptr, 0); }

bool DDrawYUVImage::FillSurfaceRect(int x, int y, int w, int h, std::uint32_t colour) {
    // Takes a corner and a size and builds edges, with right and bottom lying just outside: x 10
    // and width 20 end at 30. The answer is true even without a surface; a failed blit shows as an
    // exception from Fill.
    const SurfaceRect r{x, y, x + w, y + h};
    Fill(&r, colour);
    return true;
}
