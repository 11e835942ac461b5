/*
 * Generates deterministic test pictures and recomputes format conversions one pixel at a time, so
 * that converter output can be compared byte for byte. The format value is first reduced to a
 * family, and the family decides which offset helper locates a sample: a packed RGB pixel, a 4:2:2
 * pair or a 4:2:0 chroma plane. Picture generation fills the buffer with noise and then writes
 * colours over it, while the model reads and writes through the same helpers and does its colour
 * arithmetic in 14-bit fixed point. The functions keep no changing state between calls, so equal
 * arguments give equal results.
 */
#include "pixconv_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pixtest {

namespace {

enum Family { kRgb, k422, k420, kImc };

// Relies on the order of the format enum: 0 to 3 are RGB, 4 and 5 packed 4:2:2, 6 to 9 4:2:0. A
// new format must be inserted inside its own range, or these comparisons put it in the wrong
// family.
Family FamilyOf(int f) {
    if (f <= RGB32) return kRgb;
    if (f <= UYVY) return k422;
    if (f <= NV21) return k420;
    return kImc;
}

// Meaningful for RGB formats only, since any value other than RGB24 and RGB32 yields 2.
int RgbBytes(int f) { return f == RGB24 ? 3 : (f == RGB32 ? 4 : 2); }

// Chroma of a 4:2:0 layout: offsets of the first U and V sample, the row
// stride and the step between samples of a row.
struct Chroma420 {
    std::size_t u, v, stride, step;
};

// For a 4 x 4 picture luma takes 16 bytes and a chroma plane 4, so YV12 has V at 16 and U at 20,
// and IYUV the reverse. NV12 has U at 16 and V at 17 with step 2. The interleaved stride is the
// full w, so an odd width leaves one spare byte at the end of each chroma row. NV21 is the default
// case.
Chroma420 ChromaOf(int f, int w, int h) {
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    const std::size_t plane = static_cast<std::size_t>(w / 2) * (h / 2);
    switch (f) {
        case YV12:
            return {luma + plane, luma, static_cast<std::size_t>(w / 2), 1};
        case IYUV:
            return {luma, luma + plane, static_cast<std::size_t>(w / 2), 1};
        case NV12:
            return {luma, luma + 1, static_cast<std::size_t>(w), 2};
        default:
            return {luma + 1, luma, static_cast<std::size_t>(w), 2};
    }
}

// The YUV-to-RGB constants of ITU-R BT.601 and BT.709 for studio range,
// derived from Kr and Kb and rounded to three decimals; the RGB-to-YUV
// constants as the converter documents them.
float Constant(int matrix, int id) {
    // Ids 0 to 3 are the V and U factors for red, green, green and blue, and id 4 scales luma. For
    // matrix 0, id 0 gives 2 * 0.701 * 255 / 224 = 1.59603, which the final rounding turns into
    // 1.596.
    const double kr = matrix == 0 ? 0.299 : 0.2126, kb = matrix == 0 ? 0.114 : 0.0722, kg = 1 - kr - kb;
    const double cGain = 255.0 / 224.0;
    double c = 0;
    switch (id) {
        case 0:
            c = 2 * (1 - kr) * cGain;
            break;
        case 1:
            c = -2 * (1 - kr) * kr / kg * cGain;
            break;
        case 2:
            c = -2 * (1 - kb) * kb / kg * cGain;
            break;
        case 3:
            c = 2 * (1 - kb) * cGain;
            break;
        case 4:
            c = 255.0 / 219.0;
            break;
        default: {
            // Ids 5 to 13 index this table in threes: Y from R, G, B, then U, then V. It has two
            // rows, so matrix must be 0 or 1 here.
            static const float kToYuv[2][9] = {
                {0.257f, 0.504f, 0.098f, -0.148f, -0.291f, 0.439f, 0.439f, -0.368f, -0.071f},
                {0.183f, 0.614f, 0.062f, -0.101f, -0.338f, 0.439f, 0.439f, -0.399f, -0.040f}};
            return kToYuv[matrix][id - 5];
        }
    }
    return static_cast<float>(std::round(c * 1000.0) / 1000.0);
}

// Rounds towards minus infinity, unlike integer division: -1 gives -1, not 0. The model's negative
// chroma terms depend on this.
int Floor14(long long v) { return static_cast<int>(std::floor(static_cast<double>(v) / 16384.0)); }

// One product of the conversion, already floored to an integer. Chroma inputs are centred on 128
// and studio luma on 16, while RGB inputs have no offset. With matrix 0, luma 235 gives 219 *
// 19070 / 16384 = 254.9, hence 254 and not 255.
int Term(int m, int id, int i) {
    const int off = id <= 3 ? 128 : (id == 4 ? 16 : 0);
    return Floor14(static_cast<long long>(i - off) * FixedCoef(m, id));
}

// Indexed by row parity, column parity and then red, green, blue. Green offsets stay below 4, the
// step of a 6-bit field, and red and blue offsets below 8, the step of a 5-bit field.
const int kDither[2][2][3] = {{{4, 3, 2}, {0, 1, 6}}, {{2, 0, 4}, {6, 2, 0}}};

struct Rgb8 {
    int r, g, b;
};

// 16-bit pixels are read low byte first and their fields scaled by 8 or 4 without filling the low
// bits, so a full 5-bit field reads as 248, not 255. Bit 15 of an RGB555 word is masked away.
Rgb8 ReadRgb(int f, const Bytes& s, int w, int x, int y) {
    const std::size_t o = (static_cast<std::size_t>(y) * w + x) * RgbBytes(f);
    if (f == RGB555) {
        const int v = s[o] | (s[o + 1] << 8);
        return {((v >> 10) & 31) * 8, ((v >> 5) & 31) * 8, (v & 31) * 8};
    }
    if (f == RGB565) {
        const int v = s[o] | (s[o + 1] << 8);
        return {((v >> 11) & 31) * 8, ((v >> 5) & 63) * 4, (v & 31) * 8};
    }
    return {s[o + 2], s[o + 1], s[o]};
}

// Components must already lie in 0 to 255: nothing is clamped here, and a larger red, green or
// blue would spill into the neighbouring field. Low bits are cut off, not rounded. RGB555 words
// come out with bit 15 clear, and the fourth RGB32 byte is set to 0xFF.
void WriteRgb(int f, Bytes& d, int w, int x, int y, Rgb8 c) {
    const std::size_t o = (static_cast<std::size_t>(y) * w + x) * RgbBytes(f);
    int v = 0;
    if (f == RGB555) v = (c.r / 8) << 10 | (c.g / 8) << 5 | (c.b / 8);
    if (f == RGB565) v = (c.r / 8) << 11 | (c.g / 4) << 5 | (c.b / 8);
    if (f == RGB555 || f == RGB565) {
        d[o] = static_cast<std::uint8_t>(v);
        d[o + 1] = static_cast<std::uint8_t>(v >> 8);
        return;
    }
    d[o] = static_cast<std::uint8_t>(c.b);
    d[o + 1] = static_cast<std::uint8_t>(c.g);
    d[o + 2] = static_cast<std::uint8_t>(c.r);
    if (f == RGB32) d[o + 3] = 0xFF;
}

int Clamp(int v) { return std::clamp(v, 0, 255); }

Rgb8 YuvToRgb(int m, bool oneStepGreen, int dstFormat, int Y, int U, int V, int x, int y) {
    const int luma = Term(m, 4, Y);
    const int dr = Term(m, 0, V), db = Term(m, 3, U);
    // Green has two chroma terms, and flooring their sum can give one more than summing their
    // floors. With matrix 0 and U = V = 127 the products are 13320 and 6422: together 19742 /
    // 16384 floors to 1, but separately each floors to 0.
    const int dg = oneStepGreen ? Floor14(static_cast<long long>(V - 128) * FixedCoef(m, 1) +
                                          static_cast<long long>(U - 128) * FixedCoef(m, 2))
                                : Term(m, 1, V) + Term(m, 2, U);
    int r = luma + dr, g = luma + dg, b = luma + db;
    // Dither goes in before the clamp, so a sum pushed above 255 is still cut back before WriteRgb
    // packs it.
    if (dstFormat == RGB555 || dstFormat == RGB565) {
        r += kDither[y & 1][x & 1][0];
        g += kDither[y & 1][x & 1][1];
        b += kDither[y & 1][x & 1][2];
    }
    return {Clamp(r), Clamp(g), Clamp(b)};
}

// Each product is floored separately, so the sum can fall short of the exact value: white in
// matrix 0 gives 16 + 65 + 128 + 24 = 233. For components of 0 to 255 the results of these three
// functions fit a byte, so callers can store them without clamping.
int LumaOf(int m, Rgb8 c) { return 16 + Term(m, 5, c.r) + Term(m, 6, c.g) + Term(m, 7, c.b); }
int UOf(int m, Rgb8 c) { return 128 + Term(m, 8, c.r) + Term(m, 9, c.g) + Term(m, 10, c.b); }
int VOf(int m, Rgb8 c) { return 128 + Term(m, 11, c.r) + Term(m, 12, c.g) + Term(m, 13, c.b); }

// Packed 4:2:2 byte offsets of pair k of row y.
struct Macro {
    std::size_t y0, u, y1, v;
};
// A row takes 2w bytes, so with an odd w the last pair has room for its first two bytes only. For
// w = 3 a row is 6 bytes and pair 1 starts at byte 4, which puts y1 and v in the next row. Callers
// must then write just y0 and u.
Macro MacroAt(int f, int w, int k, int y) {
    const std::size_t o = static_cast<std::size_t>(y) * 2 * w + 4 * static_cast<std::size_t>(k);
    return f == YUY2 ? Macro{o, o + 1, o + 2, o + 3} : Macro{o + 1, o, o + 3, o + 2};
}

std::uint8_t B8(int v) { return static_cast<std::uint8_t>(v); }

}  // namespace

const char* FormatName(int f) {
    static const char* const kNames[] = {"RGB555", "RGB565", "RGB24", "RGB32", "YUY2", "UYVY", "YV12",
                                         "IYUV",   "NV12",   "NV21",  "IMC1",  "IMC2", "IMC3", "IMC4"};
    return f >= 0 && f < 14 ? kNames[f] : "?";
}

// Odd sizes make the two 4:2:0 layouts differ: 5 x 5 needs 25 + 2 * 2 * 2 = 33 bytes with separate
// planes and 25 + 5 * 2 = 35 with interleaved chroma.
std::size_t FrameBytes(int f, int w, int h) {
    const std::size_t W = w, H = h;
    switch (FamilyOf(f)) {
        case kRgb:
            return W * H * RgbBytes(f);
        case k422:
            return 2 * W * H;
        case k420:
            return f <= IYUV ? W * H + 2 * (W / 2) * (H / 2) : W * H + W * (H / 2);
        default:
            return W * H;
    }
}

// Truncates towards zero: 1.164 * 16384 = 19070.98 becomes 19070, and negative factors lose
// magnitude likewise.
int FixedCoef(int matrix, int index) { return static_cast<int>(Constant(matrix, index) * 16384.0f); }

// A linear congruential generator with unsigned wrap-around. The top byte is taken because the low
// bits of such a generator repeat after short periods.
Bytes Noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t s = seed * 2654435761u + 12345u;
    for (auto& v : b) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(s >> 24);
    }
    return b;
}

Bytes ColourBars(int f, int w, int h, std::uint32_t seed) {
    Bytes out = Noise(FrameBytes(f, w, h), seed);
    // Three bytes per pixel, one for each channel, from another seed than the background noise.
    const Bytes jitter = Noise(static_cast<std::size_t>(w) * h * 3, seed + 7);
    static const Rgb8 kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                  {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    auto colour = [&](int x, int y) {
        // At width 64, pixel (9, 7) gets 9 * 8 / 64 = 1 plus 7 / 6 = 1, so bar 2, cyan.
        const Rgb8 bar = kBars[(x * 8 / w + y / 6) % 8];
        // Brightness runs from 0.55 in the first row to 1.0 in the last. A one-row picture takes
        // 1.0, which avoids dividing by zero.
        const double ramp = 0.55 + 0.45 * (h > 1 ? static_cast<double>(y) / (h - 1) : 1.0);
        const std::size_t j = (static_cast<std::size_t>(y) * w + x) * 3;
        auto ch = [&](int v, int k) { return Clamp(static_cast<int>(v * ramp) + (jitter[j + k] & 15) - 8); };
        return Rgb8{ch(bar.r, 0), ch(bar.g, 1), ch(bar.b, 2)};
    };
    auto toY = [](Rgb8 c) { return 16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b; };
    auto toU = [](Rgb8 c) { return 128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b; };
    auto toV = [](Rgb8 c) { return 128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b; };
    // Luma with every 11th pixel pushed to 0 or 255, so clamping shows.
    auto luma = [&](int x, int y) {
        const int i = y * w + x;
        // Pixel 5 becomes 0, pixel 16 becomes 255, and so on in turn.
        if (i % 11 == 5) return (i / 11) & 1 ? 255 : 0;
        return Clamp(static_cast<int>(std::lround(toY(colour(x, y)))));
    };
    const Family fam = FamilyOf(f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (fam == kRgb) {
                // Must be read before WriteRgb, which overwrites the noise byte holding the bit.
                const std::uint8_t keepBit15 =
                    out[(static_cast<std::size_t>(y) * w + x) * RgbBytes(f) + 1] & 0x80;
                WriteRgb(f, out, w, x, y, colour(x, y));
                // A random bit 15 in RGB555 words, which must never matter.
                if (f == RGB555) out[(static_cast<std::size_t>(y) * w + x) * 2 + 1] |= keepBit15;
            } else if (fam == k422) {
                const Macro mp = MacroAt(f, w, x / 2, y);
                out[x & 1 ? mp.y1 : mp.y0] = B8(luma(x, y));
                // Chroma comes from the even pixel of a pair. In the lone last pixel of an odd
                // width V is skipped, because its offset lies past the row and, in the last row,
                // past the buffer.
                if (!(x & 1)) {
                    out[mp.u] = B8(Clamp(static_cast<int>(std::lround(toU(colour(x, y))))));
                    if (x + 1 < w) out[mp.v] = B8(Clamp(static_cast<int>(std::lround(toV(colour(x, y))))));
                }
            } else if (fam == k420) {
                out[static_cast<std::size_t>(y) * w + x] = B8(luma(x, y));
            }
        }
    }
    if (fam == k420) {
        const Chroma420 c = ChromaOf(f, w, h);
        for (int cy = 0; cy < h / 2; ++cy)
            for (int cx = 0; cx < w / 2; ++cx) {
                // Each chroma sample takes the colour of the top left pixel of its 2 x 2 block. An
                // odd last row or column has no sample of its own.
                const Rgb8 col = colour(2 * cx, 2 * cy);
                out[c.u + cy * c.stride + cx * c.step] = B8(Clamp(static_cast<int>(std::lround(toU(col)))));
                out[c.v + cy * c.stride + cx * c.step] = B8(Clamp(static_cast<int>(std::lround(toV(col)))));
            }
    }
    return out;
}

// Expects src and dst to hold at least FrameBytes of their formats. Bytes that a branch does not
// write keep the caller's values, which is how edges left alone by a conversion are checked.
void ModelConvert(int m, bool mmx, int s, int d, int w, int h, const Bytes& src, Bytes& dst) {
    const Family fs = FamilyOf(s), fd = FamilyOf(d);
    if (fs == kImc || fd == kImc) return;
    const int pw = w / 2, ph = h / 2;
    auto y420 = [&](int x, int y) { return src[static_cast<std::size_t>(y) * w + x]; };
    // The chroma accessors below are valid only when their side is 4:2:0, since the other side has
    // zeroed offsets.
    const Chroma420 sc = fs == k420 ? ChromaOf(s, w, h) : Chroma420{};
    const Chroma420 dc = fd == k420 ? ChromaOf(d, w, h) : Chroma420{};
    auto u420 = [&](int cx, int cy) { return src[sc.u + cy * sc.stride + cx * sc.step]; };
    auto v420 = [&](int cx, int cy) { return src[sc.v + cy * sc.stride + cx * sc.step]; };
    auto putY = [&](int x, int y, int v) { dst[static_cast<std::size_t>(y) * w + x] = B8(v); };
    auto putU = [&](int cx, int cy, int v) { dst[dc.u + cy * dc.stride + cx * dc.step] = B8(v); };
    auto putV = [&](int cx, int cy, int v) { dst[dc.v + cy * dc.stride + cx * dc.step] = B8(v); };

    // Equal formats copy the whole buffer, but NV12 and NV21 go on to the last branch. That one
    // writes w / 2 chroma pairs per row, so at an odd width the spare byte of each chroma row
    // keeps its old value.
    if (s == d && s != NV12 && s != NV21) {
        std::copy(src.begin(), src.begin() + FrameBytes(s, w, h), dst.begin());
        return;
    }
    if (fs == kRgb && fd == kRgb) {
        const bool dither = (s == RGB24 || s == RGB32) && (d == RGB555 || d == RGB565);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Rgb8 c = ReadRgb(s, src, w, x, y);
                // The last column of an odd width is not dithered. The offsets are never negative,
                // so only the upper limit needs checking.
                if (dither && x < (w & ~1)) {
                    const int* o = kDither[y & 1][x & 1];
                    c = {std::min(c.r + o[0], 255), std::min(c.g + o[1], 255), std::min(c.b + o[2], 255)};
                }
                WriteRgb(d, dst, w, x, y, c);
            }
    } else if (fs == kRgb && fd == k422) {
        for (int y = 0; y < h; ++y) {
            for (int k = 0; k < pw; ++k) {
                const Rgb8 a = ReadRgb(s, src, w, 2 * k, y), b = ReadRgb(s, src, w, 2 * k + 1, y);
                const Macro mp = MacroAt(d, w, k, y);
                dst[mp.y0] = B8(LumaOf(m, a));
                dst[mp.u] = B8(UOf(m, a));
                dst[mp.y1] = B8(LumaOf(m, b));
                dst[mp.v] = B8(VOf(m, a));
            }
            // The unpaired pixel has room for Y and U alone.
            if (w & 1) {
                const Rgb8 a = ReadRgb(s, src, w, w - 1, y);
                const Macro mp = MacroAt(d, w, pw, y);
                dst[mp.y0] = B8(LumaOf(m, a));
                dst[mp.u] = B8(UOf(m, a));
            }
        }
    } else if (fs == kRgb && fd == k420) {
        for (int j = 0; j < ph; ++j)
            for (int k = 0; k < pw; ++k) {
                for (int i = 0; i < 4; ++i) {
                    const int x = 2 * k + (i & 1), y = 2 * j + i / 2;
                    putY(x, y, LumaOf(m, ReadRgb(s, src, w, x, y)));
                }
                // V is taken from the upper row of the block and U from the lower one. The 4:2:2
                // to 4:2:0 branch picks its rows in the same way.
                putV(k, j, VOf(m, ReadRgb(s, src, w, 2 * k, 2 * j)));
                putU(k, j, UOf(m, ReadRgb(s, src, w, 2 * k, 2 * j + 1)));
            }
    } else if (fs == k422 && fd == kRgb) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 2 * pw; ++x) {
                const Macro mp = MacroAt(s, w, x / 2, y);
                const int Y = src[x & 1 ? mp.y1 : mp.y0];
                // One-step green covers whole groups of four pixels: at w = 10 it applies to
                // columns 0 to 7, and columns 8 and 9 use the two-step sum.
                const bool oneStep = mmx && x < (w / 4) * 4;
                WriteRgb(d, dst, w, x, y, YuvToRgb(m, oneStep, d, Y, src[mp.u], src[mp.v], x, y));
            }
    } else if (fs == k422 && fd == k422) {
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < pw; ++k) {
                const Macro a = MacroAt(s, w, k, y), b = MacroAt(d, w, k, y);
                dst[b.y0] = src[a.y0];
                dst[b.u] = src[a.u];
                dst[b.y1] = src[a.y1];
                dst[b.v] = src[a.v];
            }
    } else if (fs == k422 && fd == k420) {
        for (int j = 0; j < ph; ++j)
            for (int k = 0; k < pw; ++k) {
                const Macro up = MacroAt(s, w, k, 2 * j), lo = MacroAt(s, w, k, 2 * j + 1);
                putY(2 * k, 2 * j, src[up.y0]);
                putY(2 * k + 1, 2 * j, src[up.y1]);
                putY(2 * k, 2 * j + 1, src[lo.y0]);
                putY(2 * k + 1, 2 * j + 1, src[lo.y1]);
                putV(k, j, src[up.v]);
                putU(k, j, src[lo.u]);
            }
    } else if (fs == k420 && fd == kRgb) {
        // Without a chroma sample the clamped indexes below would become -1.
        if (pw == 0 || ph == 0) return;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // An odd last column or row reuses the nearest chroma sample: for w = 5, column 4
                // gives min(2, 1) = 1.
                const int cx = std::min(x / 2, pw - 1), cy = std::min(y / 2, ph - 1);
                // Here the groups are eight pixels wide, and an odd last row is left out as well.
                const bool oneStep = mmx && x < (w / 8) * 8 && y < 2 * ph;
                WriteRgb(d, dst, w, x, y,
                         YuvToRgb(m, oneStep, d, y420(x, y), u420(cx, cy), v420(cx, cy), x, y));
            }
    } else if (fs == k420 && fd == k422) {
        if (pw == 0 || ph == 0) return;
        for (int y = 0; y < h; ++y) {
            const int cy = std::min(y / 2, ph - 1);
            for (int k = 0; k < pw; ++k) {
                const Macro mp = MacroAt(d, w, k, y);
                dst[mp.y0] = y420(2 * k, y);
                dst[mp.u] = u420(k, cy);
                dst[mp.y1] = y420(2 * k + 1, y);
                dst[mp.v] = v420(k, cy);
            }
            if (w & 1) {
                const Macro mp = MacroAt(d, w, pw, y);
                dst[mp.y0] = y420(w - 1, y);
                dst[mp.u] = u420(pw - 1, cy);
            }
        }
    } else {  // 4:2:0 to 4:2:0
        // Luma covers odd edges too, while chroma exists for whole 2 x 2 blocks only. Going
        // through the U and V offsets of both sides reorders the samples between layouts.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) putY(x, y, y420(x, y));
        for (int cy = 0; cy < ph; ++cy)
            for (int cx = 0; cx < pw; ++cx) {
                putU(cx, cy, u420(cx, cy));
                putV(cx, cy, v420(cx, cy));
            }
    }
}

std::string FirstDifference(const Bytes& got, const Bytes& want) {
    // Sizes are compared first, since the loop below indexes both buffers by the length of got.
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "byte %zu: got %d, want %d", i, got[i], want[i]);
            return buf;
        }
    return {};
}

}  // namespace pixtest
