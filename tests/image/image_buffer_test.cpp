/*
 * Checks the image buffer types directly, without files or codecs. Memory images own their pixels
 * and count references through a COM-style interface, sub-images only point into a parent's
 * pixels, and planar images hold luma and two chroma planes in one block. The expected sizes come
 * from the alignment rules: rows are rounded up to 4 bytes, pitches optionally to 16, and planes
 * to 16. Constructors report failure through a null pixel or plane pointer, so the tests look at
 * the object afterwards instead of expecting an exception.
 */
#include "image/image_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>

namespace {

TEST(MemoryImage, GeometryPaletteAndClearedStart) {
    struct Case {
        int width, bits, align16, rowBytes, pitch;
        bool palette;
    };
    // A row is rounded up to 4 bytes and, with align16 set, the pitch goes on up to 16. Three
    // 24-bit pixels take 9 bytes, so rowBytes is 12 and the pitch 12 or 16; five 32-bit pixels
    // take 20, and the aligned pitch is 32. Only the 8-bit case carries a palette.
    const Case cases[] = {
        {3, 24, 0, 12, 12, false}, {3, 24, 1, 12, 16, false}, {5, 8, 0, 8, 8, true},
        {5, 32, 0, 20, 20, false}, {5, 32, 1, 20, 32, false}, {7, 16, 0, 16, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width * 100 + c.bits);
        MemoryImage img(c.width, 4, c.bits, c.align16);
        ASSERT_TRUE(img.IsValid());
        EXPECT_EQ(img.kind, kImageMemory);
        EXPECT_EQ(img.rowBytes, c.rowBytes);
        EXPECT_EQ(img.pitch, c.pitch);
        EXPECT_EQ(img.size, static_cast<std::uint32_t>(c.pitch * 4));
        EXPECT_EQ(img.palette != nullptr, c.palette);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(img.pixels) % 16, 0u);
        for (std::uint32_t i = 0; i < img.size; ++i)
            ASSERT_EQ(img.pixels[i], 0) << "new buffers start cleared";
        if (img.palette) {
            for (int i = 0; i < 1024; ++i) ASSERT_EQ(img.palette[i], 0);
        }
        // Padding shows as a difference between the two getters, which must agree exactly when
        // rowBytes and pitch do.
        LONG rb = 0, pt = 0;
        img.GetRowBytes(&rb);
        img.GetPitch(&pt);
        EXPECT_EQ(rb == pt, c.rowBytes == c.pitch);
    }
}

TEST(MemoryImage, RefusesGeometryOverTheCapsOrUnsupportedDepths) {
    // 64-bit size arithmetic: 70000 x 70000 x 4 does not wrap to a small
    // allocation, it is refused.
    const int cases[][3] = {{70000, 70000, 32}, {0, 10, 32},  {10, -1, 24},
                            {10, 10, 4},        {10, 10, 12}, {0x7FFFFFFF, 1, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(CreateImageBuffer(c[0], c[1], c[2], nullptr, 0, 0), nullptr) << c[0] << "x" << c[1];
        MemoryImage img(c[0], c[1], c[2], 0);
        // A non-null start value proves that Lock itself wrote the null. Lock returns S_OK here
        // even though there are no pixels, so a caller has to test the pointer and not just the
        // result.
        std::uint8_t* bits = reinterpret_cast<std::uint8_t*>(1);
        EXPECT_EQ(img.Lock(&bits), S_OK);
        EXPECT_EQ(bits, nullptr);
    }
}

TEST(MemoryImage, InterfaceCountsAndIdentity) {
    // This one must come from new, because the last Release deletes it. The count starts at 0, so
    // the first AddRef returns 1, and the two successful QueryInterface calls raise it to 3. The
    // refused one adds nothing and clears its output, which leaves three Release calls to balance.
    auto* img = new MemoryImage(4, 4, 24, 0);
    IVTLImageBuffer* itf = img->AsInterface();
    EXPECT_EQ(itf->AddRef(), 1u);
    void* unk = nullptr;
    EXPECT_EQ(itf->QueryInterface(IID_IUnknown, &unk), S_OK);
    EXPECT_EQ(unk, static_cast<void*>(itf));
    EXPECT_EQ(img->refCount, 2);
    void* same = nullptr;
    EXPECT_EQ(itf->QueryInterface(IID_IVTLImageBuffer, &same), S_OK);
    EXPECT_EQ(same, static_cast<void*>(itf));
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(itf->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    LONG w = 0, h = 0, bits = 0;
    itf->GetSize(&w, &h);
    itf->GetBitCount(&bits);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(bits, 24);
    BYTE* px = nullptr;
    EXPECT_EQ(itf->LockBits(&px), S_OK);
    EXPECT_EQ(px, img->pixels);
    EXPECT_EQ(itf->UnlockBits(), S_OK);
    EXPECT_EQ(itf->Release(), 2u);
    EXPECT_EQ(itf->Release(), 1u);
    EXPECT_EQ(itf->Release(), 0u);  // deleted here; ASan reports a leak or double free otherwise
    // An object on the stack must never be released down to 0; this one is used without touching
    // its count.
    MemoryImage local(2, 2, 32, 0);
    EXPECT_EQ(local.Lock(nullptr), E_FAIL);
}

TEST(SubImage, ViewsAClippedRectangle) {
    MemoryImage parent(16, 8, 24, 1);  // pitch 48
    ASSERT_EQ(parent.pitch, 48);
    SubImage whole(&parent, nullptr);
    EXPECT_EQ(whole.width, 16);
    EXPECT_EQ(whole.height, 8);
    EXPECT_EQ(whole.offset, 0u);
    EXPECT_EQ(whole.isView, 1);

    const ImageRect r{2, 3, 6, 5};
    SubImage view(&parent, &r);
    // The rectangle is left, top, right, bottom, with right and bottom excluded. The offset is 3
    // rows * 48 + 2 pixels * 3 bytes = 150, the size is 6 - 2 by 5 - 3, and a row holds 4 * 3 = 12
    // bytes. Stepping between rows still needs the parent's pitch of 48.
    EXPECT_EQ(view.offset, 150u);
    EXPECT_EQ(view.width, 4);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.rowBytes, 12);
    EXPECT_EQ(view.pitch, 48);
    std::uint8_t* bits = nullptr;
    EXPECT_EQ(view.Lock(&bits), S_OK);
    EXPECT_EQ(bits, parent.pixels + 150);
    view.Unlock();

    const ImageRect empty{5, 5, 5, 5};
    // An empty rectangle becomes one pixel, so a view never has a zero width or height here.
    SubImage tiny(&parent, &empty);
    EXPECT_EQ(tiny.width, 1);
    EXPECT_EQ(tiny.height, 1);

    // A rectangle reaching past the parent is cut to it.
    const ImageRect outside{10, 6, 40, 90};
    SubImage cut(&parent, &outside);
    // 16 - 10 leaves 6 columns and 8 - 6 leaves 2 rows.
    EXPECT_EQ(cut.width, 6);
    EXPECT_EQ(cut.height, 2);

    MemoryImage failed(0, 0, 24, 0);
    SubImage noPixels(&failed, nullptr);
    // Unlike a failed MemoryImage, a view without parent pixels makes Lock fail.
    EXPECT_EQ(noPixels.Lock(&bits), E_FAIL);
    noPixels.Clear();  // the typed no-op
}

TEST(PlanarYUVImage, Format420LayoutAndRowCursors) {
    PlanarYUVImage img(6, 4, 3);
    ASSERT_NE(img.planes, nullptr);
    // Luma needs 6 * 4 = 24 bytes, rounded up to 32. Each chroma plane needs 3 * 2 = 6, rounded up
    // to 16, which gives 32 + 16 + 16 = 64 and puts the planes at offsets 0, 32 and 48.
    EXPECT_EQ(img.lumaSize, 32u);
    EXPECT_EQ(img.chromaSize[0], 16u);
    EXPECT_EQ(img.chromaSize[1], 16u);
    EXPECT_EQ(img.chromaPitch[0], 3);
    EXPECT_EQ(img.size, 64u);
    EXPECT_EQ(img.bitCount, 12);
    EXPECT_EQ(img.AsPlanarYUV(), &img);
    // The row cursors are set to the start of each plane here, and NextRow moves them on from
    // there.
    img.ResetRows();
    std::uint8_t* u0 = img.uRow;
    EXPECT_EQ(img.uRow, img.planes + 32);
    EXPECT_EQ(img.vRow, img.planes + 48);
    EXPECT_TRUE(img.NextRow());  // row 0 -> 1: chroma stays
    EXPECT_EQ(img.uRow, u0);
    EXPECT_TRUE(img.NextRow());  // 1 -> 2: chroma advances
    EXPECT_EQ(img.uRow, u0 + 3);
    EXPECT_TRUE(img.NextRow());  // 2 -> 3: stays
    EXPECT_EQ(img.uRow, u0 + 3);
    EXPECT_FALSE(img.NextRow());  // fourth call
    EXPECT_EQ(img.uRow, u0 + 6);
}

TEST(PlanarYUVImage, FormatsAndNeutralChroma) {
    struct Case {
        int format, bits, chromaPitch;
    };
    // The size is odd both ways: half of 7 rounds up to 4 chroma samples per row, while format 6
    // keeps the full 7.
    for (const Case c : {Case{2, 8, 4}, Case{3, 12, 4}, Case{5, 16, 4}, Case{6, 24, 7}}) {
        PlanarYUVImage img(7, 5, c.format);
        ASSERT_NE(img.planes, nullptr) << c.format;
        EXPECT_EQ(img.bitCount, c.bits);
        // An odd width keeps a chroma sample for its last column.
        EXPECT_EQ(img.chromaPitch[0], c.chromaPitch);
        EXPECT_GE(img.chromaSize[0], static_cast<std::uint32_t>(img.ChromaWidth() * img.ChromaRows()));
        EXPECT_EQ(img.chromaSize[0] % 16, 0u);
    }
    // Format 2 counts as 8 bits but still has chroma planes, filled with 128 from construction.
    PlanarYUVImage grey(6, 4, 2);
    for (std::uint32_t i = grey.lumaSize; i < grey.size; ++i) ASSERT_EQ(grey.planes[i], 128);
    std::memset(grey.planes, 77, grey.size);
    grey.Clear();
    EXPECT_EQ(grey.planes[0], 0);
    grey.FillChromaNeutral();
    for (std::uint32_t i = grey.lumaSize; i < grey.size; ++i) ASSERT_EQ(grey.planes[i], 128);
    grey.Clear();
    for (std::uint32_t i = grey.lumaSize; i < grey.size; ++i)
        ASSERT_EQ(grey.planes[i], 128) << "chroma stays neutral";

    for (int bad : {0, 1, 4, 7}) EXPECT_EQ(PlanarYUVImage(6, 4, bad).planes, nullptr) << bad;
}

TEST(ImageBuffer, TypedAccessNotByKind) {
    // A memory picture that carries planar data keeps answering as what it
    // is: nothing treats it as a planar picture because of its kind.
    MemoryImage img(8, 8, 32, 0);
    // Changing kind does sway IsRgbKind, but AsPlanarYUV and YuvFormat answer from the object's
    // real type.
    img.kind = kImagePlanarYUV;
    ImageBuffer* b = &img;
    EXPECT_EQ(b->AsPlanarYUV(), nullptr);
    EXPECT_EQ(b->YuvFormat(), -1);
    EXPECT_FALSE(b->IsRgbKind());
    PlanarYUVImage yuv(8, 8, 6);
    b = &yuv;
    EXPECT_EQ(b->AsInterface(), nullptr);
    EXPECT_EQ(b->Palette(), nullptr);
    EXPECT_EQ(b->YuvFormat(), 6);
}

// The assignments compile only if each no-op has exactly the signature of its pointer, so calls
// through these pointers need no cast.
TEST(NoOp, TypedPerSignature) {
    NoOp();
    void (*plain)() = NoOp;
    void (*withBuffer)(ImageBuffer*) = TypedNoOp<ImageBuffer*>;
    void (*withInts)(int, int) = TypedNoOp<int, int>;
    plain();
    withBuffer(nullptr);
    withInts(1, 2);
    static_assert(std::is_same_v<decltype(withBuffer), void (*)(ImageBuffer*)>);
}

}  // namespace
