/*
 * These tests drive the pictures a DDrawContext makes on DirectDraw surfaces, with an in-memory
 * DirectDraw in place of a display. A request goes from CreateSurface through a surface descriptor
 * to the memory object, and the surface that comes back is wrapped as an RGB or YUV picture. The
 * tests check both ends of that path: the descriptor that was asked for, and the bytes, errors and
 * reference counts seen afterwards. Pixels are reachable just between Lock and Unlock, and the
 * failure switches act on the surface under the picture, so a test needs that pointer as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "base/exceptions.h"
#include "image/ddraw_image.h"
#include "image/pixel_kernels.h"

namespace {

// Lets unique_ptr hold a COM object: leaving scope gives back one reference instead of calling
// delete, so the object survives if someone else still holds it.
struct Releaser {
    void operator()(IUnknown* p) const {
        if (p) p->Release();
    }
};

// Records what the library asks for, then lets the memory stand-in make it.
class RecordingDirectDraw final : public IDirectDraw {
public:
    RecordingDirectDraw() : inner_(CreateMemoryDirectDraw()) {}
    ~RecordingDirectDraw() { inner_->Release(); }
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the recorder lives on the test's stack. No Release from the
    // library can destroy it, and it must outlive the context that points to it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override {
        // Copied before the call is forwarded, so the request can be inspected as the library
        // wrote it, even when the inner object refuses it.
        last = *desc;
        ++calls;
        return inner_->CreateSurface(desc, surface, outer);
    }
    IDirectDraw* Inner() { return inner_; }
    DDSURFACEDESC last{};
    int calls = 0;

private:
    // Owned: the reference from CreateMemoryDirectDraw is given back in the destructor.
    IDirectDraw* inner_;
};

DDrawContext Context(RecordingDirectDraw* dd) {
    DDrawContext c;
    c.ddraw = dd;
    c.primaryBitDepth = 32;
    FillPixelFormat(32, &c.primaryFormat);
    c.primaryFormat.dwSize = sizeof c.primaryFormat;
    c.primaryFormat.dwRGBAlphaBitMask = 0xFF000000;  // tells the primary's format apart
    return c;
}

TEST(DDrawImage, PixelFormatsByDepth) {
    // All rows share flag bit 0x40. Depths up to 8 add one further bit (0x840 is 0x800 + 0x40) and
    // have zero masks, since their pixels are palette indices; the deeper ones carry colour masks
    // instead.
    struct Row {
        int depth;
        DWORD flags, r, g, b;
    } rows[] = {{1, 0x840, 0, 0, 0},
                {2, 0x1040, 0, 0, 0},
                {4, 0x48, 0, 0, 0},
                {8, 0x60, 0, 0, 0},
                {16, 0x40, 0xF800, 0x07E0, 0x1F},
                {24, 0x40, 0xFF0000, 0xFF00, 0xFF},
                {32, 0x40, 0xFF0000, 0xFF00, 0xFF}};
    for (const Row& r : rows) {
        DDPIXELFORMAT f;
        // The 0xEE filling exposes fields that are not written: a mask that reads 0 afterwards
        // must have been set by FillPixelFormat.
        std::memset(&f, 0xEE, sizeof f);
        FillPixelFormat(r.depth, &f);
        EXPECT_EQ(f.dwRGBBitCount, static_cast<DWORD>(r.depth));
        EXPECT_EQ(f.dwFlags, r.flags) << r.depth;
        EXPECT_EQ(f.dwRBitMask, r.r);
        EXPECT_EQ(f.dwGBitMask, r.g);
        EXPECT_EQ(f.dwBBitMask, r.b);
        EXPECT_EQ(f.dwRGBAlphaBitMask, 0u);
    }
    DDPIXELFORMAT other;
    std::memset(&other, 0xEE, sizeof other);
    // A depth outside the table stores its bit count but leaves the flags as they were, so a
    // caller cannot rely on them unless it cleared the structure first.
    FillPixelFormat(12, &other);
    EXPECT_EQ(other.dwRGBBitCount, 12u);
    EXPECT_EQ(other.dwFlags, 0xEEEEEEEEu);
}

TEST(DDrawImage, SurfaceRequestsByKind) {
    RecordingDirectDraw dd;
    DDrawContext ctx = Context(&dd);
    // An RGB request takes the primary's format when its depth equals the primary's 32 bits or is
    // below 1. The 24-bit and 16-bit rows get a format built for their own depth, recognisable by
    // an alpha mask of 0.
    struct Case {
        int kind, bits, systemMemory;
        DWORD caps;
        DWORD fourCC;
        bool primary;
    } cases[] = {
        {3, 16, 0, 0x40, FOURCC_YUY2, false},
        {4, 16, 0, 0x4080, FOURCC_YUY2, false},
        {5, 16, 0, 0x4080, FOURCC_YV12, false},
        {0, 32, 0, 0x40, 0, true},
        {0, 0, 1, 0x800, 0, true},
        {0, 24, 0, 0x40, 0, false},
        {1, 16, 1, 0x800, 0, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ImageBuffer> image(ctx.CreateSurface(20, 10, c.bits, c.systemMemory, c.kind));
        ASSERT_TRUE(image) << c.kind << "/" << c.bits;
        const DDSURFACEDESC& d = dd.last;
        // The same four flags that YuvSurfaces spells out by name: caps, width, height and pixel
        // format.
        EXPECT_EQ(d.dwFlags, 0x1007u);
        EXPECT_EQ(d.dwWidth, 20u);
        EXPECT_EQ(d.dwHeight, 10u);
        EXPECT_EQ(d.ddsCaps.dwCaps, c.caps) << c.kind;
        EXPECT_EQ(d.ddpfPixelFormat.dwSize, 32u);
        if (c.fourCC) {
            EXPECT_EQ(d.ddpfPixelFormat.dwFlags, DDPF_FOURCC);
            EXPECT_EQ(d.ddpfPixelFormat.dwFourCC, c.fourCC);
            EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
            EXPECT_EQ(image->kind, c.kind);
            // 20 pixels at 2 bytes give 40 bytes a row, and 10 rows give 400. The YV12 case
            // reports these figures too, although its planar layout packs fewer bits per pixel.
            EXPECT_EQ(image->rowBytes, 40);
            EXPECT_EQ(image->size, 400u);
            EXPECT_EQ(image->YuvFormat(), c.kind == 5 ? -1 : 4);
        } else {
            EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, c.primary ? 0xFF000000u : 0u)
                << "primary's format";
            // Kind 0 in a request still yields a picture of kind 1.
            EXPECT_EQ(image->kind, 1);
            const int bits = c.bits < 1 ? 32 : c.bits;
            EXPECT_EQ(image->bitCount, bits);
            EXPECT_EQ(image->width, 20);
            EXPECT_EQ(image->height, 10);
            EXPECT_EQ(image->rowBytes, (bits / 8 * 20 + 3) / 4 * 4);
            // The size follows the surface's pitch, not rowBytes, because a surface may pad its
            // rows further.
            EXPECT_EQ(image->size, static_cast<std::uint32_t>(image->pitch * 10));
            EXPECT_TRUE(image->AsInterface());
        }
    }
    // No surface, no picture.
    SetMemoryDirectDrawFailCreate(dd.Inner(), true);
    // A refused surface comes back as null on both the RGB and the YUV path, without an exception,
    // so callers have to test the pointer.
    EXPECT_EQ(ctx.CreateSurface(20, 10, 32, 0, 0), nullptr);
    EXPECT_EQ(ctx.CreateSurface(20, 10, 16, 0, 3), nullptr);
    DDrawContext none;
    EXPECT_EQ(none.CreateSurface(20, 10, 32, 0, 0), nullptr);
}

TEST(DDrawImage, RgbSurfaceLocksFillsAndReleases) {
    std::unique_ptr<IDirectDraw, Releaser> dd(CreateMemoryDirectDraw());
    RecordingDirectDraw unused;
    DDrawContext ctx = Context(&unused);
    ctx.ddraw = dd.get();
    // Kept as a raw pointer because the interface's last Release deletes the picture; a unique_ptr
    // would delete it a second time.
    ImageBuffer* made = ctx.CreateSurface(5, 3, 24, 0, 0);
    ASSERT_TRUE(made);
    auto* image = static_cast<DDrawImage*>(made);
    EXPECT_EQ(image->rowBytes, 16);
    EXPECT_GE(image->pitch, 16);
    IDirectDrawSurface* surface = image->surface;
    // This extra reference keeps the surface alive after the picture is gone, so its count can be
    // seen to fall from 2 to 1.
    surface->AddRef();

    std::uint8_t* bits = nullptr;
    ASSERT_EQ(image->Lock(&bits), S_OK);
    ASSERT_TRUE(bits);
    std::memset(bits, 0xAB, image->size);
    EXPECT_EQ(image->Unlock(), 0);
    image->Clear();
    ASSERT_EQ(image->Lock(&bits), S_OK);
    // A row is 5 * 3 = 15 bytes rounded up to 16, so the check includes the one alignment byte but
    // not any further pitch padding.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(bits[y * image->pitch + x], 0);
    image->Unlock();

    // A lost surface is restored by the next lock; a refused lock leaves
    // the out pointer alone.
    SetMemorySurfaceLost(surface);
    bits = nullptr;
    EXPECT_EQ(image->Lock(&bits), S_OK);
    EXPECT_TRUE(bits);
    image->Unlock();
    // The first switch refuses locks; the third, used in YuvSurfaces, refuses blits. The all-false
    // call below must come before LockBits, which needs a working lock.
    SetMemorySurfaceFailures(surface, true, false, false);
    bits = nullptr;
    EXPECT_EQ(image->Lock(&bits), E_FAIL);
    EXPECT_EQ(bits, nullptr);
    SetMemorySurfaceFailures(surface, false, false, false);

    // The interface of a memory picture, with LockBits going to the surface.
    IVTLImageBuffer* itf = image->AsInterface();
    IVTLImageBuffer* again = nullptr;
    ASSERT_EQ(itf->QueryInterface(IID_IVTLImageBuffer, reinterpret_cast<void**>(&again)), S_OK);
    BYTE* locked = nullptr;
    EXPECT_EQ(itf->LockBits(&locked), S_OK);
    EXPECT_TRUE(locked);
    EXPECT_EQ(itf->UnlockBits(), S_OK);
    LONG w = 0, h = 0, b = 0;
    itf->GetSize(&w, &h);
    itf->GetBitCount(&b);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(b, 24);

    // A device-context selection is handed back with the picture.
    HDC dc = nullptr;
    ASSERT_EQ(surface->GetDC(&dc), DD_OK);
    const int before = GdiObjectsAlive();
    HGDIOBJ bitmap = CreateCompatibleBitmap(dc, 5, 3);
    // The picture takes over the selection: the context, the new bitmap and the object it
    // displaced. Deleting the picture has to destroy the bitmap and return the context, which the
    // object count and MemorySurfaceDCOut confirm.
    image->gdiSelection = new GdiSelection{dc, bitmap, SelectObject(dc, bitmap)};
    EXPECT_EQ(GdiObjectsAlive(), before + 1);
    EXPECT_EQ(MemorySurfaceRefCount(surface), 2u);
    EXPECT_EQ(itf->Release(), 0u) << "the last reference deletes the picture";
    EXPECT_EQ(GdiObjectsAlive(), before);
    EXPECT_FALSE(MemorySurfaceDCOut(surface));
    EXPECT_EQ(MemorySurfaceRefCount(surface), 1u);
    surface->Release();
}

TEST(DDrawImage, YuvSurfaces) {
    EXPECT_THROW(DDrawYUVImage(nullptr), EMyNULLPointerError);

    std::unique_ptr<IDirectDraw, Releaser> dd(CreateMemoryDirectDraw());
    RecordingDirectDraw unused;
    DDrawContext ctx = Context(&unused);
    ctx.ddraw = dd.get();
    // The bit count passed is 0, yet the picture reports 16: for YUV kinds the depth comes from
    // the kind.
    std::unique_ptr<ImageBuffer> made(ctx.CreateSurface(8, 4, 0, 0, 3));
    ASSERT_TRUE(made);
    auto* image = static_cast<DDrawYUVImage*>(made.get());
    EXPECT_EQ(image->kind, 3);
    EXPECT_EQ(image->bitCount, 16);

    // The kind comes from the surface itself when built on one directly.
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = 4;
    desc.dwHeight = 2;
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    // YUY2 alone does not settle the kind: the caps separate an offscreen surface (3) from an
    // overlay (4), while a YV12 overlay gives 5.
    for (auto [caps, fourCC, kind] :
         {std::tuple{DDSCAPS_OFFSCREENPLAIN, FOURCC_YUY2, 3}, std::tuple{DDSCAPS_OVERLAY, FOURCC_YUY2, 4},
          std::tuple{DDSCAPS_OVERLAY, FOURCC_YV12, 5}}) {
        desc.ddsCaps.dwCaps = caps;
        desc.ddpfPixelFormat.dwFourCC = fourCC;
        IDirectDrawSurface* s = nullptr;
        ASSERT_EQ(dd->CreateSurface(&desc, &s, nullptr), DD_OK);
        DDrawYUVImage direct(s);
        EXPECT_EQ(direct.kind, kind);
    }

    // Fills go to the surface as colour-fill blits, also from the library's
    // rectangle fill.
    image->Fill(nullptr, 0x1234);
    // The arguments are left, top, width and height, so columns 2 to 4 of rows 1 and 2 change.
    // Each 16-bit value lands low byte first: 0x1234 reads back as 0x34, 0x12.
    FillImageRect(image, 2, 1, 3, 2, 0x00AB);
    std::uint8_t* bits = nullptr;
    ASSERT_EQ(image->Lock(&bits), S_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(bits[y * image->pitch + 2 * x], inside ? 0xAB : 0x34) << x << "," << y;
            EXPECT_EQ(bits[y * image->pitch + 2 * x + 1], inside ? 0x00 : 0x12);
        }
    EXPECT_EQ(image->Unlock(), 0);
    EXPECT_EQ(image->Unlock(), E_FAIL) << "not locked: the surface refuses";
    image->Clear();
    ASSERT_EQ(image->Lock(&bits), S_OK);
    EXPECT_EQ(bits[0] | bits[1], 0);
    image->Unlock();

    SetMemorySurfaceFailures(image->surface, false, false, true);
    // Fills report failure by throwing, whereas Lock returns its error code. The exception is
    // caught by hand so that its message can be compared too.
    try {
        image->Clear();
        ADD_FAILURE() << "a refused blit throws";
    } catch (const EMyDDrawError& e) {
        ASSERT_TRUE(e.Message());
        EXPECT_STREQ(e.Message(), "directdraw error");
    }
}

TEST(DDrawImage, MemoryStandIn) {
    std::unique_ptr<IDirectDraw, Releaser> dd(CreateMemoryDirectDraw());
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = 3;
    desc.dwHeight = 2;
    FillPixelFormat(32, &desc.ddpfPixelFormat);
    IDirectDrawSurface* raw = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &raw, nullptr), DD_OK);
    std::unique_ptr<IDirectDrawSurface, Releaser> s(raw);
    DDSURFACEDESC got{};
    ASSERT_EQ(s->GetSurfaceDesc(&got), DD_OK);
    // 3 pixels of 4 bytes, with no padding added.
    EXPECT_EQ(got.lPitch, 12);
    // Busy while locked; lost until restored; fills stay inside.
    DDSURFACEDESC lock{};
    ASSERT_EQ(s->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    DDBLTFX fx{sizeof(DDBLTFX), 7};
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    // The right edge, 4, lies beyond the width of 3. The surface refuses such a rectangle outright
    // instead of clipping it.
    SurfaceRect outside{1, 0, 4, 2};
    EXPECT_EQ(s->Blt(&outside, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
    SetMemorySurfaceLost(s.get());
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    // The bare surface stays lost until Restore is called; restoring on lock is done by
    // DDrawImage, not by the surface.
    EXPECT_EQ(s->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->IsLost(), DD_OK);
    // Absurd requests are refused.
    desc.dwWidth = 0;
    EXPECT_NE(dd->CreateSurface(&desc, &raw, nullptr), DD_OK);
    desc.dwWidth = 70000;
    EXPECT_NE(dd->CreateSurface(&desc, &raw, nullptr), DD_OK);
    // raw still held the first surface's address, so null here shows that a refused creation
    // overwrites the out pointer. The surface itself belongs to s.
    EXPECT_EQ(raw, nullptr);
}

}  // namespace
