// DirectDraw as the image library's surface pictures use it, for a platform
// that has none: a DirectDraw object whose surfaces are blocks of memory.
// Surfaces lock and unlock, colour-fill, describe themselves, can be marked
// lost and restored, and hand out a device context whose GDI objects are
// tracked. Nothing in the request road makes a DirectDraw object; the image
// library's surface buffers and their tests do.
#pragma once

#include <cstdint>

#include <vtlqro/vtlbase.h>

inline constexpr HRESULT DD_OK = S_OK;
inline constexpr HRESULT DDERR_GENERIC = E_FAIL;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_SURFACELOST = MakeHresult(0x887601C2u);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeHresult(0x887601AEu);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeHresult(0x887602E0u);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeHresult(0x88760096u);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeHresult(0x8876026Cu);
inline constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;

// Surface description fields present.
inline constexpr DWORD DDSD_CAPS = 0x1;
inline constexpr DWORD DDSD_HEIGHT = 0x2;
inline constexpr DWORD DDSD_WIDTH = 0x4;
inline constexpr DWORD DDSD_PITCH = 0x8;
inline constexpr DWORD DDSD_LPSURFACE = 0x800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x1000;

inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
inline constexpr DWORD DDSCAPS_OVERLAY = 0x80;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;

inline constexpr DWORD DDPF_FOURCC = 0x4;
inline constexpr DWORD DDPF_PALETTEINDEXED4 = 0x8;
inline constexpr DWORD DDPF_PALETTEINDEXED8 = 0x20;
inline constexpr DWORD DDPF_RGB = 0x40;
inline constexpr DWORD DDPF_PALETTEINDEXED1 = 0x800;
inline constexpr DWORD DDPF_PALETTEINDEXED2 = 0x1000;

inline constexpr DWORD DDLOCK_WAIT = 0x1;
inline constexpr DWORD DDBLT_COLORFILL = 0x400;
inline constexpr DWORD DDBLT_WAIT = 0x1000000;

inline constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<std::uint8_t>(a)) |
           (static_cast<DWORD>(static_cast<std::uint8_t>(b)) << 8) |
           (static_cast<DWORD>(static_cast<std::uint8_t>(c)) << 16) |
           (static_cast<DWORD>(static_cast<std::uint8_t>(d)) << 24);
}
inline constexpr DWORD FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');
inline constexpr DWORD FOURCC_YV12 = MakeFourCC('Y', 'V', '1', '2');

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS {
    DWORD dwCaps;
};

struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    void* lpSurface;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

struct DDBLTFX {
    DWORD dwSize;
    DWORD dwFillColor;
};

struct SurfaceRect {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// GDI objects of the stand-in: a device context holds one selected object.
struct GdiDeviceContext;
struct GdiObject;
typedef GdiDeviceContext* HDC;
typedef GdiObject* HGDIOBJ;

// A bitmap object for the context; null for a null context.
HGDIOBJ CreateCompatibleBitmap(HDC dc, int width, int height);
// Selects the object into the context and returns the one selected before.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE for null, for a context's own object and for an object still
// selected into a context.
BOOL DeleteObject(HGDIOBJ object);

struct IDirectDrawSurface : IUnknown {
    // The rectangle must be null (the whole surface).
    virtual HRESULT Lock(SurfaceRect* rect, DDSURFACEDESC* desc, DWORD flags, void* event) = 0;
    virtual HRESULT Unlock(void* surfaceMemory) = 0;
    // Colour fills only: no source, DDBLT_COLORFILL and the fill colour in
    // fx; a null rectangle fills the whole surface.
    virtual HRESULT Blt(SurfaceRect* dest, IDirectDrawSurface* source, SurfaceRect* sourceRect, DWORD flags,
                        DDBLTFX* fx) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;

protected:
    ~IDirectDrawSurface() = default;
};

struct IDirectDraw : IUnknown {
    // Needs DDSD_WIDTH, DDSD_HEIGHT and DDSD_PIXELFORMAT: an RGB or palette
    // bit count (1 to 32), or the FourCC YUY2 (16 bits) or YV12 (12 bits).
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) = 0;

protected:
    ~IDirectDraw() = default;
};

// A DirectDraw object over memory, with one reference.
IDirectDraw* CreateMemoryDirectDraw();

// Controls of the memory stand-in for the tests of its users. Each does
// nothing for an object the stand-in did not make.
void SetMemoryDirectDrawFailCreate(IDirectDraw* ddraw, bool fail);
// The surface reports itself lost (and refuses locks and fills) until
// Restore, which clears its memory as a lost surface's would be.
void SetMemorySurfaceLost(IDirectDrawSurface* surface);
void SetMemorySurfaceFailures(IDirectDrawSurface* surface, bool failLock, bool failUnlock, bool failBlt);
// The references the surface holds, and whether its device context is out.
ULONG MemorySurfaceRefCount(IDirectDrawSurface* surface);
bool MemorySurfaceDCOut(IDirectDrawSurface* surface);
// GDI objects made by CreateCompatibleBitmap and not deleted yet.
int GdiObjectsAlive();
