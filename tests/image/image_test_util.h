// Helpers shared by the image library's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "support/test_support.h"

namespace imgtest {

inline std::filesystem::path Data(const std::string& rel) { return testsupport::DataDir() / "image" / rel; }


struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> data;  // top-down, R G B or grey
};

// Binary PPM (P6) or PGM (P5) with maxval 255.
inline Pnm ReadPnm(const std::filesystem::path& p) {
    Pnm out;
    const std::vector<std::uint8_t> bytes = testsupport::ReadFile(p);
    std::size_t i = 0;
    auto token = [&]() {
        std::string t;
        while (i < bytes.size()) {
            if (bytes[i] == '#') {
                while (i < bytes.size() && bytes[i] != '\n') ++i;
            } else if (std::isspace(bytes[i])) {
                if (!t.empty()) break;
                ++i;
            } else {
                t += static_cast<char>(bytes[i++]);
            }
        }
        return t;
    };
    const std::string magic = token();
    out.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    out.width = std::stoi(token());
    out.height = std::stoi(token());
    token();  // maxval
    ++i;      // the single whitespace byte
    out.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
    return out;
}

// Pixel (x, y) of a 24- or 32-bit buffer as B, G, R.
inline const std::uint8_t* PixelAt(ImageBuffer* b, int x, int y) {
    std::uint8_t* bits = nullptr;
    b->Lock(&bits);
    b->Unlock();
    return bits + static_cast<std::ptrdiff_t>(y) * b->pitch +
           static_cast<std::ptrdiff_t>(x) * (b->bitCount / 8);
}

// Largest per-channel difference between a B, G, R buffer and an RGB or
// grey reference of the same size.
inline int MaxDiffToPnm(ImageBuffer* b, const Pnm& ref) {
    int worst = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const std::uint8_t* p = PixelAt(b, x, y);
            const std::uint8_t* r = &ref.data[(static_cast<std::size_t>(y) * ref.width + x) * ref.channels];
            for (int c = 0; c < 3; ++c) {
                const int want = ref.channels == 3 ? r[2 - c] : r[0];
                worst = std::max(worst, std::abs(p[c] - want));
            }
        }
    return worst;
}

}  // namespace imgtest
