// Whole-picture pins: a hash of every decoded picture of the committed
// streams, recorded from the portable decoder. Speed work on the parsers,
// the transform or the prediction must leave every byte where it was, at
// every kernel level.
#include <gtest/gtest.h>

#include <cstdint>
#include <cctype>
#include <cstdio>
#include <string>

#include "base/simd_caps.h"
#include "mpeg4/fixtures.h"
#include "mpeg4/mpeg4_harness.h"
#include "support/test_support.h"

namespace {

using testsupport::LevelGuard;

struct PinCase {
    const char* stream;
    int pictures;  // decoded, coded or not
    std::uint64_t hash;
};

// FNV-1a over the display area of every picture, in decoding order.
std::uint64_t HashStream(const char* name, int* count) {
    mpeg4test::Harness h(mpeg4test::Fixture(name));
    *count = -1;
    if (h.Open() != 0) return 0;
    std::uint64_t hash = 14695981039346656037ull;
    mpeg4test::Picture p;
    *count = 0;
    while (h.Next(&p)) {
        ++*count;
        for (const auto* plane : {&p.y, &p.u, &p.v})
            for (std::uint8_t b : *plane) hash = (hash ^ b) * 1099511628211ull;
    }
    return hash;
}

class PicturePin : public testing::TestWithParam<PinCase> {};

TEST_P(PicturePin, EveryPictureKeepsItsBytesAtEveryLevel) {
    const PinCase& c = GetParam();
    for (int level : {kSimdLevelPortable, kSimdLevelSse2}) {
        LevelGuard pin(level);
        int count;
        std::uint64_t hash = HashStream(c.stream, &count);
        EXPECT_EQ(count, c.pictures) << c.stream << " level " << level;
        char text[24];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        EXPECT_EQ(hash, c.hash) << c.stream << " level " << level << " gives 0x" << text;
    }
}

// Simple profile (one and four vectors, resync packets, data partitioning,
// MPEG quantisation, alternate scan), advanced simple (B-VOPs, quarter
// samples, interlaced, GMC) and H.263 at two sizes.
const PinCase kPins[] = {
    {"p176.m4v", 6, 0x86a02125451885afull},
    {"mv4176.m4v", 6, 0xb015bfd929d7ec54ull},
    {"ps176.m4v", 6, 0x86a02125451885afull},
    {"dp176.m4v", 6, 0x86a02125451885afull},
    {"mq176.m4v", 1, 0x2ea150fbda002066ull},
    {"alt176.m4v", 1, 0x11f6d9db946048acull},
    {"i720.m4v", 1, 0x008c8965a217a794ull},
    {"bf176.m4v", 6, 0xc124138a0eb3f99aull},
    {"qpel176.m4v", 6, 0x15112f17a63e0e96ull},
    {"ilme176.m4v", 6, 0x877e2569c4d1b2e4ull},
    {"gmc176.m4v", 6, 0xc5c6fb0f83b20a3dull},
    {"h263_176x144.h263", 6, 0x47aef3b0c99accddull},
    {"h263_704x576.h263", 1, 0x4224c1f0e78b8a21ull},
};

INSTANTIATE_TEST_SUITE_P(Streams, PicturePin, testing::ValuesIn(kPins),
                         [](const testing::TestParamInfo<PinCase>& i) {
                             std::string n = i.param.stream;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
