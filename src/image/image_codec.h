// The codec framework: one codec object per job, opened on a file or a
// stream, asked for the picture's size, told to decode into (or encode
// from) an image buffer, then deleted.
#pragma once

#include <cstdint>

#include <vtlqro/vtlbase.h>

#include "base/binary_stream.h"
#include "image/image_buffer.h"

// ImageFormatId values.
inline constexpr int kFormatBMP = 0;
inline constexpr int kFormatJPEG = 1;
inline constexpr int kFormatPGM = 2;
inline constexpr int kFormatTGA = 4;
inline constexpr int kFormatPCX = 5;
inline constexpr int kFormatGIF = 16;
inline constexpr int kFormatPNG = 17;
inline constexpr int kFormatTIFF = 18;
inline constexpr int kFormatWMF = 32;
inline constexpr int kFormatUnreadable = 65535;
inline constexpr int kFormatUnknown = -1;

// From the path's extension, case-insensitively; -1 when none matches.
int GetImageFormatId(const char* path);

// A decoder's frame around its row loop: rows runs on the locked bits of
// image; false when the buffer gives no bits or rows throws.
template <typename Rows>
bool DecodeLocked(ImageBuffer* image, Rows&& rows) {
    ImageLock lock(image);
    if (!lock.bits()) return false;
    try {
        return rows(lock.bits());
    } catch (...) {
        return false;
    }
}

// Pictures of up to this many pixels cost little whatever their header
// claims, so the codecs' bounds below let them through: a cut or damaged
// small file still decodes as far as its bytes go.
inline constexpr std::uint64_t kSmallPicturePixels = 1ull << 20;

// The arithmetic the codecs' bounds share: true when the picture is small
// or the bytes present reach the least its format needs for it.
inline bool BytesReach(std::uint64_t pixels, std::uint64_t neededBytes, std::int64_t presentBytes) {
    if (pixels <= kSmallPicturePixels) return true;
    return presentBytes > 0 && neededBytes <= static_cast<std::uint64_t>(presentBytes);
}

// The least bytes that can describe `units` (pixels, blocks, bytes of
// decoded data) when each step of the format, bytesPerStep bytes long,
// describes at most unitsPerStep of them; rounded up, in 64 bits.
inline std::uint64_t BytesToDescribe(std::uint64_t units, std::uint64_t unitsPerStep, std::uint64_t bytesPerStep = 1) {
    const std::uint64_t steps = units / unitsPerStep, rest = units % unitsPerStep;
    return steps * bytesPerStep + (rest * bytesPerStep + unitsPerStep - 1) / unitsPerStep;
}

class ImageCodec {
public:
    BinaryStream* stream = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitCount = 0;
    std::int32_t colourClass = 0;

    ImageCodec() = default;
    ImageCodec(const ImageCodec&) = delete;
    ImageCodec& operator=(const ImageCodec&) = delete;
    virtual ~ImageCodec();
    // mode 0 reads the header (width, height, bit count); mode 1 prepares
    // for writing. A given stream stays the caller's.
    virtual bool Open(const OLECHAR* path, int mode, BinaryStream* given) = 0;
    virtual bool Decode(ImageBuffer* image) = 0;
    virtual int Write(ImageBuffer* image, int argument) = 0;
    // Asked after a successful read-mode open, before a picture of the
    // codec's width and height is allocated: whether the file's bytes can
    // describe that picture at all. Each codec bounds its picture by the
    // largest expansion its own format allows of the bytes present (and
    // refuses codings it does not read), so that a few crafted bytes never
    // ask for a gigabyte.
    virtual bool DescribesPicture() const = 0;

protected:
    // The stream set-up shared by the codecs: uses `given`, or opens a
    // file stream on the path (owned). False when no stream is open.
    bool AttachStream(const OLECHAR* path, int mode, BinaryStream* given);
    std::int32_t ownsStream_ = 1;
};
