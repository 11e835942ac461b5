// Pictures on DirectDraw surfaces: RGB pixels (kind 1) offered like a memory
// picture, and YUY2 or YV12 surfaces (kinds 3, 4, 5). Made only through a
// caller's DirectDraw context; nothing in the request road passes one.
#pragma once

#include <cstdint>

#include "image/image_buffer.h"
#include "platform/ddraw_surface.h"

// The caller's DirectDraw set-up; the library reads these three fields.
struct DDrawContext {
    IDirectDraw* ddraw = nullptr;
    DDPIXELFORMAT primaryFormat{};
    DWORD primaryBitDepth = 0;

    // A surface picture, or null when the surface or the object cannot be
    // made. A bit depth below 1 means the primary's; kinds 3, 4 and 5 give
    // YUV surfaces, any other kind an RGB one (in system memory when asked).
    ImageBuffer* CreateSurface(int width, int height, int bitDepth, int systemMemory, int kind);
};

// Bit count, flags and masks of an RGB or palette format of that depth;
// other depths change nothing but the bit count.
void FillPixelFormat(int bitDepth, DDPIXELFORMAT* out);

// A device context obtained from a surface, a GDI object made for it and
// the object it replaced. Released with the picture that holds it.
struct GdiSelection {
    HDC dc;
    HGDIOBJ created;
    HGDIOBJ previous;
};

class DDrawImage : public MemoryImage {
public:
    GdiSelection* gdiSelection = nullptr;  // owned, made with new
    IDirectDrawSurface* surface = nullptr;

    // Takes over one reference to the surface.
    explicit DDrawImage(IDirectDrawSurface* surface);
    ~DDrawImage() override;

    // The surface memory, restoring a lost surface first; E_FAIL without a
    // surface or when the lock fails.
    HRESULT Lock(std::uint8_t** bits) override;
    int Unlock() override;
    void Clear() override;
    std::uint8_t* Palette() override { return nullptr; }
};

class DDrawYUVImage : public ImageBuffer {
public:
    IDirectDrawSurface* surface = nullptr;

    // Takes over one reference; a null surface throws EMyNULLPointerError.
    explicit DDrawYUVImage(IDirectDrawSurface* surface);
    ~DDrawYUVImage() override;

    HRESULT Lock(std::uint8_t** bits) override;
    int Unlock() override;
    void Clear() override;
    // A colour-fill blit of the rectangle (null: the whole surface); a
    // refused blit throws EMyDDrawError.
    void Fill(const SurfaceRect* rect, std::uint32_t colour);
    bool FillSurfaceRect(int x, int y, int width, int height, std::uint32_t colour) override;
    // YUY2 surfaces hold packed 4:2:2 (layout 4); a YV12 surface has no
    // layout the library's writers know.
    int YuvFormat() const override { return kind == kImageDDrawYv12Overlay ? -1 : 4; }
};
