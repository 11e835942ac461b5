// Helpers of the image-result tests: the committed pictures and their
// ImageMagick references (tests/data/image/results/make.sh), requested
// formats, the picture a segment delivers, the scaler's sampling rule and
// PSNR.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/eng_ref.h"
#include "engine/eng_result_interfaces.h"
#include "engine/media_buf.h"
#include "engine/media_format.h"
#include "media/media_test_util.h"

namespace imgtest {

using mediatest::Bytes;

inline std::filesystem::path ResultFile(const std::string& name) {
    return testsupport::DataDir() / "image" / "results" / name;
}

// A top-down picture of 4-byte pixels (blue, green, red, fourth byte).
struct Picture {
    int width = 0;
    int height = 0;
    Bytes pixels;
    const std::uint8_t* At(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// ImageMagick's decode of a fixture (NAME.bgra.gz).
inline Picture Reference(const std::string& stem, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const std::string path = ResultFile(stem + ".bgra.gz").string();
    gzFile f = gzopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return p;
    const int n = gzread(f, p.pixels.data(), static_cast<unsigned>(p.pixels.size()));
    EXPECT_EQ(n, static_cast<int>(p.pixels.size())) << path;
    gzclose(f);
    return p;
}

// ImageMagick's -resize to 160x120 (NAME.r160.png), read with libpng's own
// simple reader.
inline Picture ResizeReference(const std::string& stem) {
    Picture p;
    const std::string path = ResultFile(stem + ".r160.png").string();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path;
        return p;
    }
    image.format = PNG_FORMAT_BGRA;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) ADD_FAILURE() << path;
    return p;
}

// A requested picture format: an RGB32 bitmap block of `size` bytes.
struct Request {
    std::int32_t width = 160;
    std::int32_t height = -120;  // negative: top row first
    std::int32_t xPercent = 0;
    std::int32_t yPercent = 0;
    std::int32_t bitCount = 32;
    DWORD blockSize = 40;
    std::uint32_t fill = 0;
    std::string background;
};

inline void Put32(BYTE* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

inline MediaFormat FormatOf(const Request& r) {
    std::vector<BYTE> block(r.blockSize, 0);
    if (r.blockSize >= 40) {
        Put32(block.data(), 40);
        Put32(block.data() + 4, static_cast<std::uint32_t>(r.width));
        Put32(block.data() + 8, static_cast<std::uint32_t>(r.height));
        block[12] = 1;
        block[14] = static_cast<BYTE>(r.bitCount);
        block[15] = static_cast<BYTE>(r.bitCount >> 8);
        Put32(block.data() + 24, static_cast<std::uint32_t>(r.xPercent));
        Put32(block.data() + 28, static_cast<std::uint32_t>(r.yPercent));
    }
    if (r.blockSize >= 300) {
        Put32(block.data() + 40, r.fill);
        std::memcpy(block.data() + 44, r.background.data(),
                    std::min<std::size_t>(r.background.size(), r.blockSize - 44));
    }
    MediaFormat f;
    f.SetType(VTL_MF_IMG);
    f.SetSubtype(VTL_SUBMF_RGB32);
    f.SetFormatType(VTL_TYPEMF_BITMAP);
    if (!block.empty()) f.SetFormat(block.data(), static_cast<DWORD>(block.size()));
    return f;
}

// The bytes of a buffer.
inline Bytes BufferBytes(IVTLMediaBuf* buffer) {
    BYTE* data = nullptr;
    DWORD length = 0;
    if (!buffer || FAILED(buffer->GetBufferAndLength(&data, &length)) || !data) return {};
    return Bytes(data, data + length);
}

// SetSegType with the request, then GetSegData; the picture top-down (rows
// put back in order for a bottom-up request). hr gets GetSegData's code.
inline Picture Deliver(IEngMediaObj* result, const Request& r, HRESULT* hr = nullptr,
                       bool* bottomUp = nullptr) {
    Picture p;
    EngRef<IEngMediaSeg> seg = mediatest::Query<IEngMediaSeg>(result);
    EXPECT_TRUE(seg);
    if (!seg) return p;
    EXPECT_EQ(seg->SetSegType(FormatOf(r)), S_OK);
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    const HRESULT got = seg->GetSegData(&data);
    if (hr) *hr = got;
    EngRef<IVTLMediaBuf> buffer(data.pBuffer);
    if (FAILED(got)) return p;
    p.width = r.width;
    p.height = r.height < 0 ? -r.height : r.height;
    p.pixels = BufferBytes(buffer.Get());
    EXPECT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width) * p.height * 4);
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    if (r.height > 0) {
        const std::size_t row = static_cast<std::size_t>(p.width) * 4;
        Bytes flipped(p.pixels.size());
        for (int y = 0; y < p.height; ++y)
            std::memcpy(flipped.data() + y * row, p.pixels.data() + (p.height - 1 - y) * row, row);
        p.pixels.swap(flipped);
    }
    if (bottomUp) *bottomUp = r.height > 0;
    return p;
}

// The scaler's nearest sampling: destination sample k of d lies at
// k (s - 1) / (d - 1) of s source samples, rounded to the nearest, ties down.
inline int NearestIndex(int k, int d, int s) {
    if (d <= 1) return 0;
    const std::int64_t p = static_cast<std::int64_t>(k) * (s - 1), q = d - 1;
    return static_cast<int>((2 * p + q - 1) / (2 * q));
}

// The source sampled into w x h by that rule.
inline Picture Sampled(const Picture& src, int w, int h) {
    Picture p;
    p.width = w;
    p.height = h;
    p.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(p.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4,
                        src.At(NearestIndex(x, w, src.width), NearestIndex(y, h, src.height)), 4);
    return p;
}

// Largest difference of blue, green and red over a rectangle of got (at
// x0, y0) against want.
inline int MaxColourDiff(const Picture& got, const Picture& want, int x0 = 0, int y0 = 0) {
    int worst = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got.At(x0 + x, y0 + y)[c] - want.At(x, y)[c]));
    return worst;
}

// PSNR of blue, green and red of a rectangle of got against want.
inline double Psnr(const Picture& got, const Picture& want, int x0 = 0, int y0 = 0) {
    double sum = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = got.At(x0 + x, y0 + y)[c] - want.At(x, y)[c];
                sum += d * d;
            }
    const double mse = sum / (static_cast<double>(want.width) * want.height * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace imgtest
