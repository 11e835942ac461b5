// What the WMV pictures of an ASF file must be, found without the reader's
// decoded path: the video objects read compressed (the copy-out that the
// reading tests hold to ffprobe's packet list) and the WMV decoder alone
// over them, created as the reader creates it and fed from memory in
// 512-byte pieces.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "asf_reading_support.h"
#include "wmv/support/memory_input.h"
#include "wmv/wmv_decoder.h"

namespace asftest {

struct VideoObjects {
    std::uint32_t fourcc = 0;
    std::uint32_t width = 0, height = 0;
    std::uint16_t streamNumber = 0;
    Bytes codecData;
    std::vector<Sample> objects;  // in file order
};

// The first video stream's objects, read compressed in cursor reading.
inline VideoObjects ReadVideoObjects(const fs::path& file) {
    VideoObjects v;
    ReaderOn r(file);
    if (r.Open() != ASF_OK || r->videoCount < 1) return v;
    const AsfVideoStream& s = *r->video[0];
    v.fourcc = s.bitmap.biCompression;
    v.width = s.encodedWidth;
    v.height = s.encodedHeight;
    v.streamNumber = s.streamNumber;
    v.codecData = s.codecData;
    if (Select(r.get(), {{s.streamNumber, kAsfModeCompressed}}) != ASF_OK) return v;
    for (Sample& x : ReadAll(r.get()))
        if (x.stream == v.streamNumber) v.objects.push_back(std::move(x));
    return v;
}

// The decoder alone, as the reader makes it for these objects: the WMV3
// sequence header and the WMV2 extended header read from the codec data.
class ApiDecoder {
public:
    explicit ApiDecoder(const VideoObjects& v) : width_(v.width), height_(v.height) {
        const bool wmv3 = v.fourcc == WmvFourcc("WMV3");
        const auto size = static_cast<std::uint32_t>(v.codecData.size());
        if (wmv_create_decoder(&d_, &input_, v.fourcc, 0.0f, 0, static_cast<std::int32_t>(v.width),
                               static_cast<std::int32_t>(v.height), -1, wmv3 && size ? v.codecData.data() : nullptr,
                               wmv3 ? size : 0, wmv3 ? 1 : 0) != WMV_OK)
            d_ = nullptr;
        if (d_ && (wmv3 || v.fourcc == WmvFourcc("WMV2"))) {
            input_.SetFrame(v.codecData);
            if (wmv_decode_sequence_header(d_) != WMV_OK) {
                wmv_destroy_decoder(d_);
                d_ = nullptr;
            }
        }
    }
    ~ApiDecoder() {
        if (d_) wmv_destroy_decoder(d_);
    }
    ApiDecoder(const ApiDecoder&) = delete;
    ApiDecoder& operator=(const ApiDecoder&) = delete;

    bool ok() const { return d_ != nullptr; }
    WmvDecoder* get() const { return d_; }
    // The decoder's status, and whether a picture is ready.
    WmvStatus Decode(const Bytes& object, bool* ready) {
        input_.SetFrame(object);
        std::uint16_t r = 0;
        const WmvStatus st = wmv_decode_frame(d_, &r, 0);
        if (ready) *ready = st == WMV_OK && r;
        return st;
    }
    // The waiting picture in an output format, rows as the reader sizes
    // them (4-byte multiples; planar formats on a width rounded to 4).
    std::optional<Bytes> Output(const char (&fourcc)[5], std::uint16_t bits) {
        const std::uint32_t c = WmvFourcc(fourcc);
        const bool planar = c == WmvFourcc("I420") || c == WmvFourcc("IYUV") || c == WmvFourcc("YV12");
        const std::size_t frame = planar ? (width_ + 3u) / 4 * 4 * bits * height_ / 8
                                         : (bits * width_ + 31u) / 32 * 4 * height_;
        Bytes picture(frame);
        if (wmv_get_output_frame(d_, c, bits, 0, 0, picture.data(), static_cast<std::uint32_t>(picture.size())) != WMV_OK)
            return std::nullopt;
        return picture;
    }
    void Reset() { wmv_reset_decoder(d_); }

private:
    wmvtest::MemoryInput input_;
    WmvDecoder* d_ = nullptr;
    std::uint32_t width_, height_;
};

// The picture of the key frame object at `index` decoded alone as YUY2.
inline std::optional<Bytes> KeyFrameAlone(const VideoObjects& v, std::size_t index) {
    if (index >= v.objects.size()) return std::nullopt;
    ApiDecoder d(v);
    bool ready = false;
    if (!d.ok() || d.Decode(v.objects[index].bytes, &ready) != WMV_OK || !ready) return std::nullopt;
    return d.Output("YUY2", 16);
}

}  // namespace asftest
