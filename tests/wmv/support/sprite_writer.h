// Sprite (image-mode) streams of the tests' WMV3 writer: a sequence header
// with the sprite bit and extension, sprite frames with a new sprite image
// now and then and one or two transforms each, and a container of the
// tests' own (the RCV layout ffmpeg reads has no room for the longer
// sequence header, so these streams have no ffmpeg copy).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmv/support/wmv3_writer.h"

namespace wmvtest {

struct SpriteTransformPlan {
    int type = 0;  // 0 shift, 1 zoom, 2 zoom per axis, 3 affine
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
    bool fade = false;
    double fade_value = 1;
};

// The 30-bit code nearest to v, and the value the decoder reads from it.
std::uint32_t SpriteFieldCode(double v);
double SpriteFieldValue(std::uint32_t code);
// The transform as the decoder reads it: the coded fields rounded to
// their codes, the others the type's defaults.
SpriteTransformPlan CodedTransform(const SpriteTransformPlan& t);
void WriteSpriteTransform(BitWriter& w, const SpriteTransformPlan& t);

struct SpriteFramePlan {
    bool new_image = false;
    IntraPicture image;                      // when new_image
    std::vector<SpriteTransformPlan> sprites;  // 1 or 2
    int out_width = 0, out_height = 0;       // the caller's output size
    std::uint32_t flags = 0;                 // the caller's flag word
};

// The frame's bits: the new-image and count flags, the image (picture
// header and macroblocks), the transforms, then zero bits to a byte.
Bytes WriteSpriteFrame(const SequenceHeader& s, const SpriteFramePlan& f, int width, int height, const CodeTables& t);

// The container: "WSPR", the sprite's coded width and height, the sequence
// header, then per frame the output width and height, the flags and the
// frame's bytes (each count and size a 32-bit little-endian word).
struct SpriteStream {
    int width = 0, height = 0;
    Bytes sequence_header;
    struct Frame {
        int out_width = 0, out_height = 0;
        std::uint32_t flags = 0;
        Bytes data;
    };
    std::vector<Frame> frames;
};
Bytes PackSpriteStream(const SpriteStream& s);
// nullopt when the bytes do not hold the container whole.
std::optional<SpriteStream> ParseSpriteStream(const Bytes& b);

struct NamedSpriteStream {
    std::string name;
    SequenceHeader sequence;
    std::vector<SpriteFramePlan> frames;  // as written
    Bytes bytes;                          // the container
};
// The sprite streams committed under tests/data/wmv/ (NAME.spr).
std::vector<NamedSpriteStream> SpriteFixtureStreams();

}  // namespace wmvtest
