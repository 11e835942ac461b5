// Decodes a whole MPEG-4 visual or H.263 stream picture by picture through
// the decoder's own routines, rotating the frames as a sequence decoder
// does: a decoded I-, P- or S-VOP becomes the latest reference, the one
// before it the older; B-VOPs decode into a frame of their own. Pictures
// come out in decoding order with their VOP time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ByteFifo;
class MPEG4Decoder;
class MPEG4Frame;
struct MPEG4Planes;

namespace mpeg4test {

struct Picture {
    int width = 0, height = 0;
    int coding_type = 0;    // 0 I, 1 P, 2 B, 3 S
    std::int64_t time = 0;  // VOP time in ticks (short header: picture clock)
    std::int32_t time_ms = 0;
    bool coded = true;
    int result = 0;                     // mpeg4_decode_vop's result (negative: damaged)
    std::vector<std::uint8_t> y, u, v;  // display size, tight rows
};

// Copies the display area of planes.
void CopyPlanes(const MPEG4Planes& planes, int width, int height, Picture* out);

class Harness {
public:
    explicit Harness(std::vector<std::uint8_t> stream, std::int32_t max_width = 0,
                     std::int32_t max_height = 0);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // MPEG4Decoder::Open's result.
    int Open();
    // Decodes the next picture; false at the end of the stream. With copy
    // false the planes are not copied out (for timing).
    bool Next(Picture* out, bool copy = true);
    // Every picture to the end (at most limit).
    std::vector<Picture> All(int limit = 100000);
    MPEG4Decoder& Decoder() { return *decoder_; }
    int Width() const;
    int Height() const;

private:
    MPEG4Frame* SpareFrame();

    std::vector<std::uint8_t> stream_;
    std::unique_ptr<ByteFifo> fifo_;
    std::unique_ptr<MPEG4Decoder> decoder_;
    bool first_short_ = false;
    bool ended_ = false;
};

// Display-order pictures: the decoding-order list sorted by VOP time.
std::vector<Picture> DisplayOrder(std::vector<Picture> pictures);

// PSNR of one plane (99 for equal planes).
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
struct PlanePsnr {
    double y, u, v;
    double Min() const { return y < u ? (y < v ? y : v) : (u < v ? u : v); }
};
// Against a raw yuv420p frame of the same size.
PlanePsnr ComparePicture(const Picture& p, const std::uint8_t* yuv420p);

}  // namespace mpeg4test
