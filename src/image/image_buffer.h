// Image buffers: the pictures the image library decodes into, converts and
// resamples. Rows are top-down; RGB pixels are blue, green, red (and a
// fourth byte in 32-bit pictures).
#pragma once

#include <cstdint>

#include <vtlqro/vtlbase.h>

enum ImageBufferKind : std::int32_t {
    kImageMemory = 0,
    kImageDDraw = 1,
    kImagePlanarYUV = 2,
    kImageDDrawYuy2 = 3,
    kImageDDrawYuy2Overlay = 4,
    kImageDDrawYv12Overlay = 5,
};

// Upper bounds for every picture the library allocates. Sizes are computed
// in 64 bits and checked against these before any allocation.
inline constexpr std::uint64_t kMaxImagePixels = 256ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxImageBytes = 0x7FFFFFFFull;

// {E69BD884-B25C-4D20-AECA-4F942C7DDE89}
inline constexpr IID IID_IVTLImageBuffer = {
    0xE69BD884, 0xB25C, 0x4D20, {0xAE, 0xCA, 0x4F, 0x94, 0x2C, 0x7D, 0xDE, 0x89}};

struct IVTLImageBuffer : IUnknown {
    virtual HRESULT GetSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetBitCount(LONG* bitCount) = 0;
    virtual HRESULT GetRowBytes(LONG* rowBytes) = 0;
    virtual HRESULT GetPitch(LONG* pitch) = 0;
    virtual HRESULT LockBits(BYTE** bits) = 0;
    virtual HRESULT UnlockBits() = 0;

protected:
    ~IVTLImageBuffer() = default;
};

class PlanarYUVImage;

class ImageBuffer {
public:
    std::int32_t kind = kImageMemory;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitCount = 0;
    std::int32_t rowBytes = 0;
    std::int32_t pitch = 0;
    std::uint32_t size = 0;
    std::uint8_t isView = 0;

    ImageBuffer() = default;
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    virtual ~ImageBuffer();
    virtual HRESULT Lock(std::uint8_t** bits) = 0;
    virtual int Unlock() = 0;
    virtual void Clear() = 0;

    // Typed access by the object's real class. The kind field says how the
    // pixels are laid out, not what object holds them (a memory picture may
    // carry planar data), so no code downcasts on the kind alone.
    virtual std::uint8_t* Palette() { return nullptr; }
    virtual PlanarYUVImage* AsPlanarYUV() { return nullptr; }
    virtual IVTLImageBuffer* AsInterface() { return nullptr; }
    // The YUV layout number of a YUV picture (2, 3, 5, 6 planar; 4 packed
    // YUY2), -1 for RGB pictures.
    virtual int YuvFormat() const { return -1; }
    // A colour fill done by the buffer itself (surfaces); false when the
    // buffer has no such operation.
    virtual bool FillSurfaceRect(int /*x*/, int /*y*/, int /*width*/, int /*height*/,
                                 std::uint32_t /*colour*/) {
        return false;
    }

    bool IsRgbKind() const { return kind == kImageMemory || kind == kImageDDraw; }
    int BytesPerPixel() const { return bitCount / 8; }
};

// Holds a buffer locked for one scope: unlocked on every way out.
class ImageLock {
public:
    explicit ImageLock(ImageBuffer* b) : b_(b) { b_->Lock(&bits_); }
    ~ImageLock() { b_->Unlock(); }
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;
    std::uint8_t* bits() const { return bits_; }

private:
    ImageBuffer* b_;
    std::uint8_t* bits_ = nullptr;
};

// RGB or palette pixels in memory; the picture that leaves the library.
class MemoryImage : public ImageBuffer, public IVTLImageBuffer {
public:
    LONG volatile refCount = 0;
    std::uint8_t* pixels = nullptr;
    std::int32_t ownsPixels = 1;
    std::uint8_t* palette = nullptr;

    // Bit counts 8, 16, 24 and 32. Pixels (and the 1024-byte palette of an
    // 8-bit picture) start cleared; both stay null when the geometry is not
    // allowed or the allocation fails.
    MemoryImage(int width, int height, int bitCount, int alignRows16);
    ~MemoryImage() override;

    HRESULT Lock(std::uint8_t** bits) override;
    int Unlock() override;
    void Clear() override;
    std::uint8_t* Palette() override { return palette; }
    IVTLImageBuffer* AsInterface() override { return this; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetSize(LONG* width, LONG* height) override;
    HRESULT GetBitCount(LONG* bitCount) override;
    HRESULT GetRowBytes(LONG* rowBytes) override;
    HRESULT GetPitch(LONG* pitch) override;
    HRESULT LockBits(BYTE** bits) override;
    HRESULT UnlockBits() override;

    // True when the pixel block (and a needed palette) exist.
    bool IsValid() const { return pixels != nullptr && (bitCount > 8 || palette != nullptr); }
};

struct ImageRect {
    std::int32_t left, top, right, bottom;
};

// A view of a rectangle of another buffer; the parent must outlive it.
class SubImage : public ImageBuffer {
public:
    std::uint32_t offset = 0;
    ImageRect rect{};
    ImageBuffer* parent = nullptr;

    SubImage(ImageBuffer* parent, const ImageRect* rect);
    ~SubImage() override;
    // The rectangle is clipped to the parent so that the view never reaches
    // outside it.
    void SetRect(ImageBuffer* parent, const ImageRect* rect);
    HRESULT Lock(std::uint8_t** bits) override;
    int Unlock() override;
    void Clear() override;
};

// Three planes, Y then U (Cb) then V (Cr), in one aligned block. Formats:
// 2 luma only (chroma held at 128), 3 4:2:0, 5 4:2:2, 6 4:4:4.
class PlanarYUVImage : public ImageBuffer {
public:
    std::uint8_t* planes = nullptr;
    std::uint32_t lumaSize = 0;
    std::uint32_t chromaSize[2] = {0, 0};
    std::int32_t lumaPitch = 0;
    std::int32_t chromaPitch[2] = {0, 0};
    std::int32_t rowIndex = 0;
    std::int32_t format = 0;
    std::uint8_t* yRow = nullptr;
    std::uint8_t* uRow = nullptr;
    std::uint8_t* vRow = nullptr;

    // Other formats, or a geometry over the caps, leave planes null.
    PlanarYUVImage(int width, int height, int format);
    ~PlanarYUVImage() override;

    HRESULT Lock(std::uint8_t** bits) override;
    int Unlock() override;
    void Clear() override;
    PlanarYUVImage* AsPlanarYUV() override { return this; }
    int YuvFormat() const override { return format; }

    void ResetRows();
    bool NextRow();
    void FillChromaNeutral();
    std::uint8_t* UPlane() const { return planes ? planes + lumaSize : nullptr; }
    std::uint8_t* VPlane() const { return planes ? planes + lumaSize + chromaSize[0] : nullptr; }
    // Rows of chroma in each chroma plane.
    int ChromaRows() const;
    // Samples per chroma row.
    int ChromaWidth() const { return chromaPitch[0]; }
};

// Null when the buffer could not be made. With a DirectDraw context (a
// DDrawContext) the picture is a surface of that context.
ImageBuffer* CreateImageBuffer(int width, int height, int bitCount, void* ddrawContext, int systemMemory,
                               int alignRows16);

// Row bytes of an RGB picture: bytes per pixel times width, rounded up to 4,
// in 64 bits (0 when the result would not be allowed).
std::uint64_t RgbRowBytes(std::int64_t width, int bitCount);

// The empty function of the library. Each place that needs an empty
// function of some other signature gets its own typed one from TypedNoOp,
// so that no function is ever called through a pointer of the wrong type.
void NoOp();
template <typename... Args>
inline void TypedNoOp(Args...) {}
