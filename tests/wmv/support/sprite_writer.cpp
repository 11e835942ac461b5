/*
 * Turns plans of sprite frames into coded bitstreams and packs them, with their sizes and sequence
 * header, into one byte container that can be parsed back. Transform values pass through a 30-bit
 * fixed-point code, so a caller comparing against a decoder needs the rounded values, not the
 * planned ones. The fixtures at the end build plans frame by frame, write each with code tables
 * taken from a real decoder, and keep both the plans and the packed bytes. A new image has to come
 * before the frames that only redraw with other transforms.
 */
#include "wmv/support/sprite_writer.h"

#include <cmath>
#include <stdexcept>

#include "wmv/support/memory_input.h"

namespace wmvtest {

// Fixed point with 15 fraction bits, offset by 16384 so that the code is never negative: 0 becomes
// 536870912 and 1 becomes 536903680. The range is -16384 up to just below 16384; a value that
// rounds outside 30 bits throws rather than spilling into neighbouring fields.
std::uint32_t SpriteFieldCode(double v) {
    const double code = std::nearbyint((v + 16384.0) * 32768.0);
    if (code < 0 || code > double((1u << 30) - 1)) throw std::invalid_argument("sprite field out of range");
    return static_cast<std::uint32_t>(code);
}

// Inverse of SpriteFieldCode, narrowed through float on purpose. Below a magnitude of 512 the 15
// fraction bits still fit a float's 24-bit significand, so the code's value survives exactly;
// larger ones may round once more.
double SpriteFieldValue(std::uint32_t code) {
    return static_cast<double>(static_cast<float>(static_cast<double>(code) / 32768.0 - 16384.0));
}

// The transform as it reads after coding. Coefficients that the type does not write get their
// implied values: b and d are 0, a is 1 for type 0, and e follows the rounded a for types 0 and 1.
// The conditions must stay in step with those in WriteSpriteTransform.
SpriteTransformPlan CodedTransform(const SpriteTransformPlan& t) {
    auto q = [](double v) { return SpriteFieldValue(SpriteFieldCode(v)); };
    SpriteTransformPlan c = t;
    c.a = t.type >= 1 ? q(t.a) : 1;
    c.b = t.type == 3 ? q(t.b) : 0;
    c.c = q(t.c);
    c.d = t.type == 3 ? q(t.d) : 0;
    c.e = t.type >= 2 ? q(t.e) : c.a;
    c.f = q(t.f);
    c.fade_value = t.fade ? q(t.fade_value) : 1;
    return c;
}

void WriteSpriteTransform(BitWriter& w, const SpriteTransformPlan& t) {
    auto field = [&](double v) {
        const std::uint32_t code = SpriteFieldCode(v);
        // The high 15 bits go first, then the low 15; the value 1 is written as 16385 and 0.
        w.put(code >> 15, 15).put(code & 0x7FFF, 15);
    };
    // The type comes first because it decides which coefficients follow: two for type 0, three for
    // type 1, four for type 2 and six for type 3.
    w.put(static_cast<std::uint32_t>(t.type), 2);
    if (t.type >= 1) field(t.a);
    if (t.type == 3) field(t.b);
    field(t.c);
    if (t.type == 3) field(t.d);
    if (t.type >= 2) field(t.e);
    field(t.f);
    w.put(t.fade ? 1 : 0, 1);
    if (t.fade) field(t.fade_value);
}

// One frame: a bit that is 0 when an image follows, the sprite count less one, the image if new,
// then one transform per sprite. The count has a single bit, hence the limit of two.
Bytes WriteSpriteFrame(const SequenceHeader& s, const SpriteFramePlan& f, int width, int height, const CodeTables& t) {
    if (f.sprites.empty() || f.sprites.size() > 2) throw std::invalid_argument("one or two sprites");
    BitWriter w;
    w.put(f.new_image ? 0 : 1, 1).put(static_cast<std::uint32_t>(f.sprites.size() - 1), 1);
    if (f.new_image) WriteIntraPictureBits(w, s, f.image, width, height, t);
    for (const SpriteTransformPlan& x : f.sprites) WriteSpriteTransform(w, x);
    // A closing 0 bit follows the last transform before the frame is padded to its alignment.
    return w.put(0, 1).align().build();
}

namespace {

// Least significant byte first, whatever the host's byte order: 48 gives 30 00 00 00 in hex.
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// Each variable-length part is preceded by its byte count and the frames by their number, so the
// parser needs no end markers.
Bytes PackSpriteStream(const SpriteStream& s) {
    Bytes b{'W', 'S', 'P', 'R'};
    Put32(b, static_cast<std::uint32_t>(s.width));
    Put32(b, static_cast<std::uint32_t>(s.height));
    Put32(b, static_cast<std::uint32_t>(s.sequence_header.size()));
    b.insert(b.end(), s.sequence_header.begin(), s.sequence_header.end());
    Put32(b, static_cast<std::uint32_t>(s.frames.size()));
    for (const SpriteStream::Frame& f : s.frames) {
        Put32(b, static_cast<std::uint32_t>(f.out_width));
        Put32(b, static_cast<std::uint32_t>(f.out_height));
        Put32(b, f.flags);
        Put32(b, static_cast<std::uint32_t>(f.data.size()));
        b.insert(b.end(), f.data.begin(), f.data.end());
    }
    return b;
}

// Reads the layout of PackSpriteStream; a wrong tag or a part cut short gives nullopt, never a
// partial stream. Bytes after the last counted frame are ignored.
std::optional<SpriteStream> ParseSpriteStream(const Bytes& b) {
    std::size_t at = 0;
    auto get = [&](std::uint32_t* v) {
        // `at` never passes b.size(), so this subtraction cannot wrap. Comparing what remains,
        // instead of at + n, also keeps a huge length from overflowing.
        if (b.size() - at < 4) return false;
        *v = static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
             static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
        at += 4;
        return true;
    };
    auto bytes = [&](std::uint32_t n, Bytes* out) {
        if (b.size() - at < n) return false;
        out->assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return true;
    };
    if (b.size() < 4 || b[0] != 'W' || b[1] != 'S' || b[2] != 'P' || b[3] != 'R') return std::nullopt;
    at = 4;
    SpriteStream s;
    std::uint32_t w = 0, h = 0, n = 0, count = 0;
    if (!get(&w) || !get(&h) || !get(&n) || !bytes(n, &s.sequence_header) || !get(&count)) return std::nullopt;
    s.width = static_cast<int>(w);
    s.height = static_cast<int>(h);
    // The count is not used to reserve memory; one that is too large ends at the first frame that
    // cannot be read.
    for (std::uint32_t i = 0; i < count; ++i) {
        SpriteStream::Frame f;
        std::uint32_t ow = 0, oh = 0, size = 0;
        if (!get(&ow) || !get(&oh) || !get(&f.flags) || !get(&size) || !bytes(size, &f.data)) return std::nullopt;
        f.out_width = static_cast<int>(ow);
        f.out_height = static_cast<int>(oh);
        s.frames.push_back(std::move(f));
    }
    return s;
}

namespace {

// The real code tables of a decoder, for the sprite images.
class SpriteTables {
public:
    SpriteTables() {
        wmv_create_decoder(&d_, &input_, WmvFourcc("WMV3"), 0, 0, 16, 16, 0, nullptr, 0, 0);
        tables_ = TablesOf(*d_);
    }
    ~SpriteTables() { wmv_destroy_decoder(d_); }
    // Copying is disabled because the destructor destroys d_, and a copy would destroy the same
    // decoder twice.
    SpriteTables(const SpriteTables&) = delete;
    SpriteTables& operator=(const SpriteTables&) = delete;
    const CodeTables& tables() const { return tables_; }

private:
    // Declared as a member so that the input outlives the decoder: the destructor body destroys d_
    // before members go away.
    MemoryInput input_;
    WmvDecoder* d_ = nullptr;
    CodeTables tables_;
};

SequenceHeader SpriteSequence(int width, int height) {
    SequenceHeader s;
    s.sprite = 1;
    s.sprite_width = static_cast<std::uint32_t>(width);
    s.sprite_height = static_cast<std::uint32_t>(height);
    s.sprite_frame_rate = 3;
    return s;
}

SpriteFramePlan Image(const SequenceHeader& s, int width, int height, const CodeTables& t, std::uint32_t pqindex,
                      std::uint32_t seed, std::vector<SpriteTransformPlan> sprites, int ow, int oh,
                      std::uint32_t flags) {
    SpriteFramePlan f;
    f.new_image = true;
    f.image.header.kind = PictureKind::I;
    f.image.header.pqindex = pqindex;
    // The table choice follows the seed's parity: seed 11 gives 1, seed 22 gives 0.
    f.image.header.transdctab = seed & 1;
    RandomIntraOptions o;
    o.max_dc_symbol = 6;
    o.coded_share = 0.5;
    o.max_level = 20;
    FillRandomMacroblocks(f.image, s, width, height, t, seed, o);
    f.sprites = std::move(sprites);
    f.out_width = ow;
    f.out_height = oh;
    f.flags = flags;
    return f;
}

// A frame without an image of its own; new_image keeps its default and only transforms, output
// size and flags are set.
SpriteFramePlan Again(std::vector<SpriteTransformPlan> sprites, int ow, int oh, std::uint32_t flags = 0) {
    SpriteFramePlan f;
    f.sprites = std::move(sprites);
    f.out_width = ow;
    f.out_height = oh;
    f.flags = flags;
    return f;
}

// Only c and f are coded for type 0; the ones in a and e match what CodedTransform implies.
SpriteTransformPlan Shift(double c, double f) { return {0, 1, 0, c, 0, 1, f, false, 1}; }
SpriteTransformPlan Faded(SpriteTransformPlan t, double fade) {
    t.fade = true;
    t.fade_value = fade;
    return t;
}

// Rebuilds the sequence header from width and height, so the images in `frames` must have been
// filled for the same size.
NamedSpriteStream Make(const std::string& name, int width, int height, std::vector<SpriteFramePlan> frames,
                       const CodeTables& t) {
    NamedSpriteStream n;
    n.name = name;
    n.sequence = SpriteSequence(width, height);
    n.frames = std::move(frames);
    SpriteStream s;
    s.width = width;
    s.height = height;
    s.sequence_header = WriteSequenceHeader(n.sequence);
    // Reads n.frames, since the parameter has been moved from.
    for (const SpriteFramePlan& f : n.frames)
        s.frames.push_back({f.out_width, f.out_height, f.flags, WriteSpriteFrame(n.sequence, f, width, height, t)});
    n.bytes = PackSpriteStream(s);
    return n;
}

}  // namespace

std::vector<NamedSpriteStream> SpriteFixtureStreams() {
    const SpriteTables tables;
    const CodeTables& t = tables.tables();
    std::vector<NamedSpriteStream> out;
    {
        // Shifts (type 0), with and without fades; flags 1 keeps the images
        // as decoded.
        const SequenceHeader s = SpriteSequence(64, 48);
        out.push_back(Make("sprite_shift_64x48", 64, 48,
                           {Image(s, 64, 48, t, 6, 11, {Shift(0, 0)}, 64, 48, 1),
                            Again({Shift(10.5, 0)}, 64, 48),
                            Again({Shift(-3, -3)}, 64, 48),
                            Again({Shift(2.25, 1.75)}, 64, 48),
                            Again({Faded(Shift(0, 0), 0.5)}, 64, 48),
                            Again({Faded(Shift(-4.5, 3.125), 0.25)}, 64, 48),
                            Again({Faded(Shift(1, 1), 1.5)}, 64, 48),
                            Again({Shift(5, 5)}, 64, 48, 1)},
                           t));
    }
    {
        // Zooms (types 1 and 2) into an output of another size, from a
        // sprite whose width is not a multiple of 16.
        const SequenceHeader s = SpriteSequence(72, 40);
        // Type 1 codes no e, so e repeats a here to keep the plan equal to what is decoded.
        SpriteTransformPlan half{1, 2.0, 0, 0, 0, 2.0, 0, false, 1};
        SpriteTransformPlan zoom{1, 0.75, 0, 3.5, 0, 0.75, -2.25, false, 1};
        SpriteTransformPlan axes{2, 1.5, 0, -4, 0, 0.5, 6.5, false, 1};
        SpriteTransformPlan axes_in{2, 0.625, 0, 1.25, 0, 0.875, 0.5, false, 1};
        // The last frame brings a new image and a smaller output together, changing both in
        // mid-stream.
        out.push_back(Make("sprite_zoom_72x40", 72, 40,
                           {Image(s, 72, 40, t, 9, 21, {half}, 96, 64, 1),
                            Again({zoom}, 96, 64),
                            Again({axes}, 96, 64),
                            Again({axes_in}, 96, 64),
                            Again({Faded(zoom, 0.75)}, 96, 64),
                            Again({Faded(axes, 0.5)}, 96, 64),
                            Image(s, 72, 40, t, 12, 22, {Faded(half, 0.375)}, 48, 32, 1)},
                           t));
    }
    {
        // Rotations and shears (type 3): the double-precision warper; its
        // fade is ignored.
        const SequenceHeader s = SpriteSequence(48, 32);
        // The cosine and sine of 15 degrees, which the field code cannot hold exactly: 0.9659258
        // is coded as 31651/32768, about 0.9659119.
        SpriteTransformPlan rotate{3, 0.9659258, -0.2588190, 6.0, 0.2588190, 0.9659258, -4.0, false, 1};
        SpriteTransformPlan shear{3, 1.0, 0.375, -2.0, 0.125, 0.75, 1.5, false, 1};
        SpriteTransformPlan ramp{3, 1.0, 0.5, 0.25, 0.0, 1.0, 0.5, false, 1};
        out.push_back(Make("sprite_affine_48x32", 48, 32,
                           {Image(s, 48, 32, t, 7, 31, {rotate}, 48, 32, 1),
                            Again({shear}, 48, 32),
                            Again({Faded(rotate, 0.5)}, 64, 40),
                            Again({ramp}, 48, 32)},
                           t));
    }
    {
        // Two sprites: the newest image and the one before, blended; and
        // post-processed images (flags 0).
        const SequenceHeader s = SpriteSequence(64, 32);
        // The first frame draws one sprite because only one image exists yet; the second brings
        // another image and blends with fades that sum to 1. Later frames use sums other than 1.
        out.push_back(Make("sprite_two_64x32", 64, 32,
                           {Image(s, 64, 32, t, 10, 41, {Shift(0, 0)}, 64, 32, 0),
                            Image(s, 64, 32, t, 5, 42, {Faded(Shift(0, 0), 0.625), Faded(Shift(1.5, 0), 0.375)}, 64,
                                  32, 0),
                            Again({Faded(Shift(-2, 0), 0.5), Shift(3, 2)}, 64, 32),
                            Again({SpriteTransformPlan{1, 1.25, 0, 0, 0, 1.25, 0, false, 1}, Faded(Shift(0, 0), 0.25)},
                                  64, 32)},
                           t));
    }
    return out;
}

}  // namespace wmvtest
