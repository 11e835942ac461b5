// Shared pieces of the WMV decoder tests: decoders over a memory input, the
// RCV layout of the writer's streams, and the committed stream folder.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace wmvtest
