// Shared pieces of the WMV decoder tests: decoders over a memory input, the
// RCV layout of the writer's streams, and the committed stream folder.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "support/builders.h"
#include "support/test_support.h"
#include "wmv/support/memory_input.h"
#include "wmv/support/wmv3_writer.h"
#include "wmv/wmv_context.h"
#include "wmv/wmv_decoder.h"
#include "wmv/wmv_layers.h"

namespace wmvtest {

struct DecoderDeleter {
    void operator()(WmvDecoder* d) const { wmv_destroy_decoder(d); }
};
using DecoderPtr = std::unique_ptr<WmvDecoder, DecoderDeleter>;

// The FOURCC word of four characters.
inline std::uint32_t FourccOf(const char* s) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

inline DecoderPtr MakeDecoder(const char* fourcc, int width, int height, WmvInput* input,
                              const Bytes& private_data = {}) {
    WmvDecoder* d = nullptr;
    const WmvStatus s = wmv_create_decoder(&d, input, FourccOf(fourcc), 0.0f, 0, width, height, 0,
                                           private_data.empty() ? nullptr : private_data.data(),
                                           static_cast<std::uint32_t>(private_data.size()), 0);
    EXPECT_EQ(s, WMV_OK) << fourcc;
    return DecoderPtr(d);
}

// A WMV3 decoder that has read `sequence_header`.
inline DecoderPtr MakeWmv3(MemoryInput& input, const Bytes& sequence_header, int width = 176, int height = 144) {
    DecoderPtr d = MakeDecoder("WMV3", width, height, &input, sequence_header);
    input.SetFrame(sequence_header);
    EXPECT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK);
    return d;
}

// Starts the decoder's reader on `bytes` as the frame control does.
inline void StartReader(WmvDecoder* d, MemoryInput& input, const Bytes& bytes,
                        std::vector<std::uint32_t> pieces = {kWmvMaxPieceBytes}) {
    input.SetFrame(bytes, std::move(pieces));
    std::uint8_t* p = nullptr;
    std::uint32_t length = 0;
    std::uint32_t more = 0;
    input.SupplyVideoData(0, &p, &length, &more);
    wmv_bitreader_set_buffer(d->bit_reader, p, static_cast<std::int32_t>(length), more);
}

struct RcvStream {
    Bytes sequence_header;
    int width = 0;
    int height = 0;
    std::uint32_t frames_per_second = 0;
    std::vector<Bytes> frames;
    std::vector<bool> keys;
};

// The RCV layout the writer produces; nullopt when the bytes do not hold it.
inline std::optional<RcvStream> ParseRcv(const Bytes& b) {
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
               static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    };
    if (b.size() < 36 || b[3] != 0xC5 || le32(4) != 4 || le32(20) != 12) return std::nullopt;
    RcvStream s;
    const std::uint32_t count = le32(0) & 0xFFFFFF;
    s.sequence_header.assign(b.begin() + 8, b.begin() + 12);
    s.height = static_cast<int>(le32(12));
    s.width = static_cast<int>(le32(16));
    s.frames_per_second = le32(32);
    std::size_t at = 36;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (b.size() - at < 8) return std::nullopt;
        const std::uint32_t size = le32(at) & 0x3FFFFFFF;
        const bool key = (le32(at) & 0x80000000u) != 0;
        at += 8;
        if (b.size() - at < size) return std::nullopt;
        s.frames.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + size));
        s.keys.push_back(key);
        at += size;
    }
    return s;
}

inline std::filesystem::path WmvDataDir() { return testsupport::DataDir() / "wmv"; }

// The fixture folder's files in name order, so that tables run alike everywhere.
inline std::vector<std::filesystem::path> WmvDataFiles() {
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(WmvDataDir())) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// One picture as I420 planes of its coded size.
struct Picture {
    int width = 0;
    int height = 0;
    Bytes i420;
};

// The picture the decoder would show, as tight I420 planes (the output's
// rows are padded to 4 bytes).
inline WmvStatus OutputI420(WmvDecoder* d, Picture* out) {
    out->width = d->out_width;
    out->height = d->out_height;
    const std::size_t w = static_cast<std::size_t>(d->out_width);
    const std::size_t h = static_cast<std::size_t>(d->out_height);
    const std::size_t step = (w + 3) / 4 * 4;
    Bytes buffer(step * h * 3 / 2, 0);
    const WmvStatus s = wmv_get_output_frame(d, WmvFourcc("I420"), 12, 0, 0, buffer.data(), buffer.size());
    if (s != WMV_OK) return s;
    out->i420.clear();
    for (std::size_t r = 0; r < h; ++r) out->i420.insert(out->i420.end(), &buffer[r * step], &buffer[r * step] + w);
    for (int plane = 0; plane < 2; ++plane) {
        const std::size_t base = step * h + static_cast<std::size_t>(plane) * (step / 2) * (h / 2);
        for (std::size_t r = 0; r < h / 2; ++r)
            out->i420.insert(out->i420.end(), &buffer[base + r * (step / 2)], &buffer[base + r * (step / 2)] + w / 2);
    }
    return WMV_OK;
}

// Decodes every frame of a WMV3 RCV stream (sequence header included), after
// `prepare` has set the decoder up; the pictures in output order.
template <typename Prepare>
std::vector<Picture> DecodeRcv(const RcvStream& r, Prepare prepare, std::vector<WmvStatus>* statuses = nullptr) {
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, r.sequence_header, r.width, r.height);
    prepare(d.get());
    std::vector<Picture> out;
    for (const Bytes& f : r.frames) {
        input.SetFrame(f);
        std::uint16_t ready = 0;
        const WmvStatus s = wmv_decode_frame(d.get(), &ready, 0);
        if (statuses) statuses->push_back(s);
        if (s == WMV_OK && ready) {
            Picture p;
            EXPECT_EQ(OutputI420(d.get(), &p), WMV_OK);
            out.push_back(std::move(p));
        }
    }
    return out;
}



// A gzip-compressed file inflated.
inline Bytes ReadGzipFile(const std::filesystem::path& path) {
    Bytes out;
    gzFile f = gzopen(path.string().c_str(), "rb");
    if (!f) return out;
    std::uint8_t buf[65536];
    int n = 0;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return out;
}

// Splits tight I420 frames.
inline std::vector<Bytes> SplitI420(const Bytes& all, int width, int height) {
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) +
                             2 * static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + size <= all.size(); at += size)
        frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + size));
    return frames;
}

// Frames of `width` x `height` I420 from a raw file.
inline std::vector<Bytes> ReadYuvFrames(const std::filesystem::path& path, int width, int height) {
    return SplitI420(testsupport::ReadFile(path), width, height);
}

// One plane of a tight I420 frame: 0 Y, 1 U, 2 V.
struct PlaneView {
    const std::uint8_t* data;
    int width;
    int height;
};
inline PlaneView PlaneOf(const Bytes& i420, int width, int height, int plane) {
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    if (plane == 0) return {i420.data(), width, height};
    return {i420.data() + luma + static_cast<std::size_t>(plane - 1) * static_cast<std::size_t>(cw * ch), cw, ch};
}

// PSNR of two planes of the same size (99 when equal). With `per_block`, the
// mean difference of each 8 x 8 block is taken out first: what is left is
// the difference in everything but the blocks' DC.
inline double PlanePsnr(const PlaneView& a, const PlaneView& b, bool per_block = false) {
    double se = 0;
    for (int by = 0; by < a.height; by += 8) {
        for (int bx = 0; bx < a.width; bx += 8) {
            const int h = std::min(8, a.height - by), w = std::min(8, a.width - bx);
            double mean = 0;
            if (per_block) {
                for (int y = by; y < by + h; ++y)
                    for (int x = bx; x < bx + w; ++x) mean += double(a.data[y * a.width + x]) - b.data[y * b.width + x];
                mean /= w * h;
            }
            for (int y = by; y < by + h; ++y)
                for (int x = bx; x < bx + w; ++x) {
                    const double e = double(a.data[y * a.width + x]) - b.data[y * b.width + x] - mean;
                    se += e * e;
                }
        }
    }
    if (se < 1e-9) return 99;
    return 10 * std::log10(255.0 * 255.0 * a.width * a.height / se);
}

}  // namespace wmvtest
