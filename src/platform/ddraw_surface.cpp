/*
 * Keeps DirectDraw surfaces in ordinary heap memory and tracks the bitmaps selected into their
 * device contexts. CreateSurface checks the description, works out pitch and size, and hands a
 * zeroed block to a surface, which frees it when the last reference goes. A surface is either
 * locked or has its context out, not both, and fills are refused during either. Selection counts
 * let DeleteObject refuse a bitmap that a context still points at. The free functions at the end
 * set the lost and failure flags that the surface methods test before doing any work.
 */
#include "platform/ddraw_surface.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// selections counts the contexts that currently hold the object, and must be zero before it can be
// deleted. Stock objects are left out of that counting.
struct GdiObject {
    bool stock = false;
    int selections = 0;
    int width = 0;
    int height = 0;
};

struct GdiDeviceContext {
    // The stock bitmap is a member of its context and dies with it, so a pointer to it obtained
    // from SelectObject is valid only until ReleaseDC.
    GdiObject stockBitmap{true, 1, 1, 1};
    GdiObject* selected = &stockBitmap;
};

namespace {

std::atomic<int> gdiObjectsAlive{0};

// The IUnknown of both stand-ins: IUnknown alone is answered, and the last
// release deletes the object.
template <class Derived, class Interface>
class CountedUnknown : public Interface {
public:
    // Even a request for the object's own DirectDraw interface gets E_NOINTERFACE. Success adds a
    // reference that the caller must release.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is copied out because refs_ no longer exists after the delete. Deleting
        // through Derived runs the destructor that frees the surface's memory.
        const ULONG n = --refs_;
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
    }
    ULONG RefCount() const { return refs_; }

private:
    // Starts with the creator's reference, so the create functions return the object without an
    // AddRef.
    ULONG refs_ = 1;
};

class MemorySurface final : public CountedUnknown<MemorySurface, IDirectDrawSurface> {
public:
    // Takes ownership of memory, which must come from malloc or calloc because the destructor
    // calls free.
    MemorySurface(DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD caps, std::uint32_t pitch,
                  std::uint32_t bits, std::uint8_t* memory, std::size_t size)
        : width_(width),
          height_(height),
          format_(format),
          caps_(caps),
          pitch_(pitch),
          bits_(bits),
          memory_(memory),
          size_(size) {}
    ~MemorySurface() {
        std::free(memory_);
        delete dc_;
    }

    HRESULT Lock(SurfaceRect* rect, DDSURFACEDESC* desc, DWORD /*flags*/, void* /*event*/) override {
        if (!desc) return DDERR_INVALIDPARAMS;
        if (rect) return DDERR_UNSUPPORTED;
        if (lost_) return DDERR_SURFACELOST;
        if (failLock_) return DDERR_GENERIC;
        if (locked_ || dc_) return DDERR_SURFACEBUSY;
        // Describe zeroes the whole structure, so the pointer and its flag can only be set
        // afterwards.
        Describe(desc);
        desc->lpSurface = memory_;
        desc->dwFlags |= DDSD_LPSURFACE;
        locked_ = true;
        return DD_OK;
    }
    HRESULT Unlock(void* /*surfaceMemory*/) override {
        if (!locked_) return DDERR_NOTLOCKED;
        // A forced failure leaves the surface locked; Unlock can be called again once the flag is
        // off.
        if (failUnlock_) return DDERR_GENERIC;
        locked_ = false;
        return DD_OK;
    }
    HRESULT Blt(SurfaceRect* dest, IDirectDrawSurface* source, SurfaceRect* /*sourceRect*/, DWORD flags,
                DDBLTFX* fx) override {
        if (source || !(flags & DDBLT_COLORFILL) || !fx) return DDERR_UNSUPPORTED;
        if (lost_) return DDERR_SURFACELOST;
        if (failBlt_) return DDERR_GENERIC;
        if (locked_ || dc_) return DDERR_SURFACEBUSY;
        SurfaceRect r =
            dest ? *dest : SurfaceRect{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
        // Keeps the fill inside the memory block. An empty rectangle, with left equal to right,
        // passes and writes nothing.
        if (r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(width_) ||
            r.bottom > static_cast<LONG>(height_) || r.left > r.right || r.top > r.bottom)
            return DDERR_INVALIDRECT;
        const std::uint32_t colour = fx->dwFillColor;
        if (bits_ == 12) {
            // YV12: the fill colour's low byte into the luma plane.
            for (LONG y = r.top; y < r.bottom; ++y)
                std::memset(memory_ + static_cast<std::size_t>(y) * pitch_ + r.left,
                            static_cast<int>(colour & 0xFF), static_cast<std::size_t>(r.right - r.left));
            return DD_OK;
        }
        // Below 8 bits several pixels share a byte, which the bytewise loop cannot fill
        // separately.
        if (bits_ < 8) return DDERR_UNSUPPORTED;
        const std::uint32_t bytes = bits_ / 8;
        // Stores the colour low byte first: 0x112233 at 24 bits is written as 33 22 11 for each
        // pixel.
        for (LONG y = r.top; y < r.bottom; ++y) {
            std::uint8_t* p =
                memory_ + static_cast<std::size_t>(y) * pitch_ + static_cast<std::size_t>(r.left) * bytes;
            for (LONG x = r.left; x < r.right; ++x)
                for (std::uint32_t b = 0; b < bytes; ++b) *p++ = static_cast<std::uint8_t>(colour >> (8 * b));
        }
        return DD_OK;
    }
    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override {
        if (!desc) return DDERR_INVALIDPARAMS;
        Describe(desc);
        return DD_OK;
    }
    HRESULT IsLost() override { return lost_ ? DDERR_SURFACELOST : DD_OK; }
    HRESULT Restore() override {
        // Only a lost surface is cleared; restoring an intact one keeps its pixels.
        if (lost_) std::memset(memory_, 0, size_);
        lost_ = false;
        return DD_OK;
    }
    HRESULT GetDC(HDC* dc) override {
        if (!dc) return DDERR_INVALIDPARAMS;
        if (dc_) return DDERR_DCALREADYCREATED;
        if (locked_) return DDERR_SURFACEBUSY;
        dc_ = new (std::nothrow) GdiDeviceContext();
        if (!dc_) return E_OUTOFMEMORY;
        *dc = dc_;
        return DD_OK;
    }
    // Accepts only the context that GetDC handed out. A bitmap still selected gets its count
    // lowered first, or DeleteObject would go on refusing it after the context is gone.
    HRESULT ReleaseDC(HDC dc) override {
        if (!dc_ || dc != dc_) return DDERR_INVALIDPARAMS;
        // An object still selected stays selected in no context.
        if (dc_->selected && !dc_->selected->stock) --dc_->selected->selections;
        delete dc_;
        dc_ = nullptr;
        return DD_OK;
    }

    bool lost_ = false;
    bool failLock_ = false;
    bool failUnlock_ = false;
    bool failBlt_ = false;
    GdiDeviceContext* dc_ = nullptr;

private:
    // Leaves lpSurface null and its flag unset, so GetSurfaceDesc gives no memory pointer even
    // while the surface is locked.
    void Describe(DDSURFACEDESC* desc) const {
        std::memset(desc, 0, sizeof *desc);
        desc->dwSize = sizeof *desc;
        desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc->dwWidth = width_;
        desc->dwHeight = height_;
        desc->lPitch = static_cast<LONG>(pitch_);
        desc->ddpfPixelFormat = format_;
        desc->ddsCaps.dwCaps = caps_;
    }

    DWORD width_, height_;
    DDPIXELFORMAT format_;
    DWORD caps_;
    std::uint32_t pitch_, bits_;
    std::uint8_t* memory_;
    std::size_t size_;
    bool locked_ = false;
};

class MemoryDirectDraw final : public CountedUnknown<MemoryDirectDraw, IDirectDraw> {
public:
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override {
        if (!surface) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        if (!desc || outer) return DDERR_INVALIDPARAMS;
        if (failCreate_) return DDERR_GENERIC;
        const DWORD need = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        if ((desc->dwFlags & need) != need || desc->dwWidth == 0 || desc->dwHeight == 0)
            return DDERR_INVALIDPARAMS;
        const DDPIXELFORMAT& f = desc->ddpfPixelFormat;
        std::uint64_t bits, pitch, size;
        const std::uint64_t w = desc->dwWidth, h = desc->dwHeight;
        if (f.dwFlags & DDPF_FOURCC) {
            if (f.dwFourCC == FOURCC_YUY2) {
                bits = 16;
                // Rounds up to whole 4-byte pairs of pixels: width 3 needs 6 bytes and gets 8.
                pitch = (2 * w + 3) / 4 * 4;
                size = pitch * h;
            } else if (f.dwFourCC == FOURCC_YV12) {
                bits = 12;
                pitch = (w + 1) & ~std::uint64_t(1);
                // One full-size luma plane and two chroma planes halved both ways, rounding up.
                // For 5 by 3 the pitch is 6, and the size is 18 + 2 * 3 * 2 = 30.
                size = pitch * h + 2 * (pitch / 2) * ((h + 1) / 2);
            } else {
                return DDERR_INVALIDPARAMS;
            }
        } else {
            bits = f.dwRGBBitCount;
            if (bits < 1 || bits > 32) return DDERR_INVALIDPARAMS;
            // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and get 16.
            pitch = (w * bits + 31) / 32 * 4;
            size = pitch * h;
        }
        // The limits on the sides make the size test reliable: the largest pitch is then 262144,
        // and times 65536 rows that is 2^34, far from wrapping 64 bits. They also let the pitch
        // fit its 32-bit field.
        if (w > 65536 || h > 65536 || size > (1ull << 30)) return DDERR_INVALIDPARAMS;
        auto* memory = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1));
        if (!memory) return E_OUTOFMEMORY;
        DDPIXELFORMAT format = f;
        format.dwSize = sizeof format;
        // FourCC callers need not give a bit count, so the surface's description reports the
        // derived 16 or 12.
        if (f.dwFlags & DDPF_FOURCC) format.dwRGBBitCount = static_cast<DWORD>(bits);
        const DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
        auto* s = new (std::nothrow)
            MemorySurface(desc->dwWidth, desc->dwHeight, format, caps, static_cast<std::uint32_t>(pitch),
                          static_cast<std::uint32_t>(bits), memory, static_cast<std::size_t>(size));
        if (!s) {
            // No surface was built to own the block, so it is freed here.
            std::free(memory);
            return E_OUTOFMEMORY;
        }
        *surface = s;
        return DD_OK;
    }

    bool failCreate_ = false;
};

// Gives null for a null pointer or another implementation's surface, which is how the helpers
// below come to ignore both.
MemorySurface* AsMemory(IDirectDrawSurface* s) { return s ? dynamic_cast<MemorySurface*>(s) : nullptr; }

}  // namespace

HGDIOBJ CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (!dc) return nullptr;
    auto* o = new (std::nothrow) GdiObject();
    if (!o) return nullptr;
    o->width = width;
    o->height = height;
    ++gdiObjectsAlive;
    return o;
}

// Moves the selection from the old object to the new one. Selecting the same bitmap again lowers
// its count to 0 and raises it back to 1. The returned object is what a caller selects again to
// free its own bitmap for deletion.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    GdiObject* previous = dc->selected;
    if (previous && !previous->stock) --previous->selections;
    if (!object->stock) ++object->selections;
    dc->selected = object;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object || object->stock || object->selections > 0) return FALSE;
    delete object;
    --gdiObjectsAlive;
    return TRUE;
}

IDirectDraw* CreateMemoryDirectDraw() { return new (std::nothrow) MemoryDirectDraw(); }

void SetMemoryDirectDrawFailCreate(IDirectDraw* ddraw, bool fail) {
    if (auto* m = ddraw ? dynamic_cast<MemoryDirectDraw*>(ddraw) : nullptr) m->failCreate_ = fail;
}

// Only sets the flag: the pixels stay until Restore, and a lock already held can still be
// unlocked.
void SetMemorySurfaceLost(IDirectDrawSurface* surface) {
    if (MemorySurface* m = AsMemory(surface)) m->lost_ = true;
}

// Sets all three switches on each call, so passing false turns an earlier failure off.
void SetMemorySurfaceFailures(IDirectDrawSurface* surface, bool failLock, bool failUnlock, bool failBlt) {
    if (MemorySurface* m = AsMemory(surface)) {
        m->failLock_ = failLock;
        m->failUnlock_ = failUnlock;
        m->failBlt_ = failBlt;
    }
}

ULONG MemorySurfaceRefCount(IDirectDrawSurface* surface) {
    MemorySurface* m = AsMemory(surface);
    return m ? m->RefCount() : 0;
}

bool MemorySurfaceDCOut(IDirectDrawSurface* surface) {
    MemorySurface* m = AsMemory(surface);
    return m && m->dc_ != nullptr;
}

// Contexts and their stock bitmaps are not counted, so a result above zero means bitmaps still
// await DeleteObject.
int GdiObjectsAlive() { return gdiObjectsAlive.load(); }
