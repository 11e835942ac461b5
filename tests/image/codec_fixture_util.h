// Shared by the PNG, GIF, TGA and PCX codec tests: fixture paths, reference
// decodes made by ImageMagick (tests/data/image/codecs/make.sh), decoding a
// file through a codec at its native size, and picture comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "image/image_codec.h"
#include "image/image_file.h"
#include "support/test_support.h"

namespace codectest {

inline std::filesystem::path Fixture(const std::string& name) {
    return testsupport::DataDir() / "image" / "codecs" / name;
}

inline std::u16string Wide(const std::filesystem::path& p) {
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
}

inline std::vector<std::uint8_t> Bytes(const std::string& name) {
    return testsupport::ReadFile(Fixture(name));
}

// A path under the test's temporary folder holding these bytes.
inline std::filesystem::path Written(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = testsupport::TempDir() / name;
    testsupport::WriteFile(path, bytes);
    return path;
}

// Opens the codec on the file (mode 0) and decodes into a cleared picture
// of the codec's size and the given bit count; null when either fails.
template <typename Codec>
std::unique_ptr<MemoryImage> DecodeFile(const std::filesystem::path& path, int bitCount,
                                        bool* opened = nullptr) {
    Codec codec;
    const std::u16string wide = Wide(path);
    const bool open = codec.Open(wide.c_str(), 0, nullptr);
    if (opened) *opened = open;
    if (!open) return nullptr;
    auto image = std::make_unique<MemoryImage>(codec.width, codec.height, bitCount, 0);
    if (!image->IsValid() || !codec.Decode(image.get())) return nullptr;
    return image;
}

// Pixel (x, y) of the picture as four bytes (the fourth 0 for 24 bits).
inline const std::uint8_t* PixelAt(const MemoryImage& image, int x, int y) {
    return image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch +
           static_cast<std::ptrdiff_t>(x) * (image.bitCount / 8);
}

// Compares each pixel's first `channels` bytes with a top-down reference of
// four bytes per pixel (blue, green, red, alpha). Tolerance per channel.
inline ::testing::AssertionResult SamePixels(const MemoryImage& image, const std::vector<std::uint8_t>& ref,
                                             int channels, int tolerance = 0) {
    const std::size_t need =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
    if (ref.size() != need)
        return ::testing::AssertionFailure()
               << "reference holds " << ref.size() << " bytes, picture needs " << need;
    int bad = 0;
    std::string first;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = PixelAt(image, x, y);
            const std::uint8_t* r = &ref[(static_cast<std::size_t>(y) * image.width + x) * 4];
            for (int c = 0; c < channels; ++c) {
                const int d = static_cast<int>(p[c]) - static_cast<int>(r[c]);
                if (d > tolerance || d < -tolerance) {
                    if (bad++ == 0)
                        first = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") channel " +
                                std::to_string(c) + ": " + std::to_string(p[c]) + " vs " +
                                std::to_string(r[c]);
                }
            }
        }
    if (bad) return ::testing::AssertionFailure() << bad << " samples differ; first " << first;
    return ::testing::AssertionSuccess();
}

// Every fourth byte of a 32-bit picture equals `value`.
inline ::testing::AssertionResult FourthBytesAre(const MemoryImage& image, std::uint8_t value) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (PixelAt(image, x, y)[3] != value)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") fourth byte " << int(PixelAt(image, x, y)[3]);
    return ::testing::AssertionSuccess();
}

// The information record of the file through the image reader.
template <typename T>
HRESULT ReadRecord(const std::filesystem::path& path, T* record, VTL_ImgType* type = nullptr) {
    ImageReader reader;
    reader.Open(path.string().c_str());
    ImgInfoRequest request;
    request.size = sizeof(T);
    request.buffer = record;
    const HRESULT hr = reader.GetImgInfo(&request);
    if (type) *type = request.type;
    if (hr == S_OK && request.size != sizeof(T)) return E_UNEXPECTED;
    return hr;
}

// A picture through the image reader, released with the handle; null when
// the reader gives none.
struct PictureReleaser {
    void operator()(ImageBuffer* b) const {
        if (b) b->AsInterface()->Release();
    }
};
using Picture = std::unique_ptr<ImageBuffer, PictureReleaser>;

inline Picture ReadPicture(const std::filesystem::path& path, int width, int height, int bitCount,
                           int keepAspect = 0) {
    ImageReader reader;
    reader.Open(path.string().c_str());
    ImageDecodeRequest request;
    request.width = width;
    request.height = height;
    request.bitCount = bitCount;
    request.keepAspect = keepAspect;
    if (reader.CreateImage(&request) != S_OK) return nullptr;
    return Picture(request.image);
}

inline void PutLe16(std::vector<std::uint8_t>& v, std::size_t at, unsigned value) {
    v[at] = static_cast<std::uint8_t>(value);
    v[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace codectest
