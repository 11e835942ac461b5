// Damaged input through the library's own API: cut and byte-mutated copies
// of every test file, crafted files with the sizes, counts and lengths
// that break naive readers, and every input that once made a fault. Each
// goes through MP4File::Parse, the track queries, a full read of each
// track and the dump (see mp4test::Exercise); a parse may fail, but only
// with 0, -1 or -100.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "mp4_test_support.h"
#include "support/test_support.h"

namespace {

using mp4test::Box;
using mp4test::Builder;
using mp4test::Bytes;
using mp4test::Cat;
using mp4test::Descriptor;
using mp4test::FullBox;
using mp4test::Tables;

// The tree is exercised whatever the parse returned, so a file left half built by a failed parse
// has to stand the same queries, reads and dump. The trace names the input on each failure, also
// on those raised inside Exercise.
void Check(const Bytes& bytes, const std::string& what, int piece = 4096) {
    SCOPED_TRACE(what);
    mp4test::Parsed p = mp4test::ParseBytes(bytes, "damaged.mp4");
    EXPECT_TRUE(p.result == 0 || p.result == -1 || p.result == mp4::kRefused) << p.result;
    mp4test::Exercise(*p.file, piece);
}

std::vector<std::string> FileNames() {
    std::vector<std::string> names = {"mpeg4-aac.mp4", "mpeg4-aac-faststart.mp4", "h263-aac.3gp", "alaw.mov",
                                      "ulaw.mov",      "mov-text.mp4",            "fragmented.mp4"};
    for (const auto& f : mp4test::HandMadeFiles()) names.push_back(f.name);
    return names;
}

Bytes BytesOf(const std::string& name) {
    // A fixture on disk wins over a hand-made file of the same name.
    return std::filesystem::exists(mp4test::Fixture(name)) ? testsupport::ReadFile(mp4test::Fixture(name))
                                                           : mp4test::HandMade(name);
}

class Damaged : public ::testing::TestWithParam<std::string> {};

TEST_P(Damaged, CutCopies) {
    const Bytes bytes = BytesOf(GetParam());
    // Every length up to 64, around every box start (cut headers and first
    // fields), eighths of the file and one byte short.
    std::set<std::size_t> cuts;
    for (std::size_t n = 0; n <= 64; ++n) cuts.insert(n);
    // In a box with a 32-bit size, 4 cuts between size and type, 8 just after the header, 12 after
    // version and flags, and 16 after a first 32-bit field such as a row count.
    for (const auto& b : mp4test::WalkBoxes(bytes))
        for (std::int64_t d : {1, 3, 4, 7, 8, 9, 12, 16, 24, 40})
            if (b.offset + d < static_cast<std::int64_t>(bytes.size())) cuts.insert(static_cast<std::size_t>(b.offset + d));
    for (std::size_t k = 1; k < 8; ++k) cuts.insert(bytes.size() * k / 8);
    cuts.insert(bytes.size() - 1);
    // The set holds each length once, in rising order. Lengths up to 64 went in without regard to
    // the file's size, so they are filtered here; a cut at the full size would be no cut.
    for (std::size_t n : cuts)
        if (n < bytes.size()) Check(Bytes(bytes.begin(), bytes.begin() + n), "cut at " + std::to_string(n));
}

TEST_P(Damaged, MutatedCopies) {
    const Bytes bytes = BytesOf(GetParam());
    const auto boxes = mp4test::WalkBoxes(bytes);
    // Seeded by the name, so every run damages the same bytes.
    std::mt19937 prng(static_cast<std::uint32_t>(std::hash<std::string>{}(GetParam()) & 0xFFFFFFFF));
    // 0x07 and 0x08 lie on either side of the 8-byte box header, 0x7F and 0x80 on either side of a
    // byte's top bit, which in a descriptor length says that more bytes follow.
    const std::uint8_t interesting[] = {0x00, 0x01, 0x07, 0x08, 0x7F, 0x80, 0xFF};
    for (int copy = 0; copy < 150; ++copy) {
        Bytes damaged = bytes;
        std::string where;
        const int count = 1 + static_cast<int>(prng() % 8);
        for (int i = 0; i < count; ++i) {
            // Mostly in and just after box headers, where sizes, counts and
            // lengths live.
            std::size_t at;
            if (!boxes.empty() && prng() % 4 != 0) {
                const auto& b = boxes[prng() % boxes.size()];
                // Up to 47 bytes past the start of a box can lie beyond the end of the file. Such
                // a pick is dropped below, so a copy may get fewer changes than count.
                at = static_cast<std::size_t>(b.offset) + prng() % 48;
            } else {
                at = prng() % bytes.size();
            }
            if (at >= damaged.size()) continue;
            damaged[at] = prng() % 2 ? interesting[prng() % sizeof interesting] : static_cast<std::uint8_t>(prng());
            where += " " + std::to_string(at) + "=" + std::to_string(damaged[at]);
        }
        // All copies draw from one generator, so adding or removing a draw shifts what the later
        // copies get. The trace lists each position with its new value; where a position comes
        // twice, the last value holds.
        Check(damaged, "bytes" + where, 1 + static_cast<int>(prng() % 5000));
    }
}

// GoogleTest takes letters, digits and underscores here, so mpeg4-aac.mp4 becomes mpeg4_aac_mp4.
// Two file names must still differ after that.
INSTANTIATE_TEST_SUITE_P(Files, Damaged, ::testing::ValuesIn(FileNames()), [](const auto& info) {
    std::string name;
    for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// A movie with one video track whose tables and entries are given.
Bytes Movie(const Tables& t, const Bytes& entry, std::uint32_t timescale = 1000, const Bytes& extraMoov = {}) {
    return mp4test::FileWithMedia(Bytes(64, 0x5A), Cat({mp4test::Mvhd(1000, 100),
                                                        mp4test::Trak("vide", mp4test::Stsd({entry}), t, timescale, 100),
                                                        extraMoov}));
}

// Tables that agree with each other, so that a case can spoil one thing at a time: two chunks of
// two 4-byte samples, the second chunk 2 * 4 = 8 bytes after the first.
Tables Plain() {
    Tables t;
    t.stts = {{4, 10}};
    t.stsc = {{{1, 2, 1}}};
    t.sizes = {4, 4, 4, 4};
    t.chunkOffsets = {mp4test::kMediaOffset, mp4test::kMediaOffset + 8};
    return t;
}

// Replaces the 32-bit word at the first `type` box's offset + `at`.
Bytes Patched(Bytes file, const std::string& type, std::int64_t at, std::uint32_t value) {
    // The position counts from the start of the box, header included: 0 is the size, 12 the first
    // field after version and flags. Later boxes of the same type stay as they are.
    for (const auto& b : mp4test::WalkBoxes(file)) {
        if (b.type != type) continue;
        const auto p = static_cast<std::size_t>(b.offset + at);
        file[p] = static_cast<std::uint8_t>(value >> 24);
        file[p + 1] = static_cast<std::uint8_t>(value >> 16);
        file[p + 2] = static_cast<std::uint8_t>(value >> 8);
        file[p + 3] = static_cast<std::uint8_t>(value);
        return file;
    }
    // A mistyped box name must fail the test, or the case would pass on undamaged bytes.
    ADD_FAILURE() << "no " << type;
    return file;
}

TEST(Crafted, CountsOfEveryTable) {
    const Bytes mp4v = mp4test::Mp4v(16, 16, mp4test::Esds(0x20, {}));
    const Bytes base = Movie(Plain(), mp4v);
    struct Field {
        const char* box;
        std::int64_t at;
    };
    // A count follows the 8-byte header and 4 bytes of version and flags, so it lies at 12. In
    // stsz the constant sample size lies there and the count at 16.
    const Field fields[] = {{"stts", 12}, {"stsc", 12}, {"stsz", 16}, {"stsz", 12},
                            {"stco", 12}, {"stsd", 12}, {"dref", 12}};
    // Read as signed, the first value is -1 and the third the lowest 32-bit number. 0x40000000
    // rows of 4 bytes make 2^32, which is 0 in 32 bits.
    for (const Field& f : fields)
        for (std::uint32_t v : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x40000000u, 0u})
            Check(Patched(base, f.box, f.at, v), std::string(f.box) + "+" + std::to_string(f.at) + "=" + std::to_string(v));
}

TEST(Crafted, BoxSizesAtEveryLevel) {
    const Bytes base = Movie(Plain(), mp4test::Mp4v(16, 16, mp4test::Esds(0x20, mp4test::VisualConfig())),
                             1000, Box("udta", FullBox("cprt", 0, 0, Builder().be16(0).str("c").u8(0).build())));
    std::set<std::string> seen;
    for (const auto& b : mp4test::WalkBoxes(base)) {
        // Patched changes the first box of a type, so a second one would only repeat the same
        // cases.
        if (!seen.insert(b.type).second) continue;
        // In the format 0 means up to the end of the file and 1 that a 64-bit size follows. 7 is
        // shorter than the header, 8 is a bare header, and 0xFFFFFFF8 is -8 when signed.
        for (std::uint32_t size : {0u, 1u, 7u, 8u, 0x7FFFFFFFu, 0xFFFFFFF8u})
            Check(Patched(base, b.type, 0, size), b.type + " of size " + std::to_string(size));
    }
}

TEST(Crafted, DescriptorLengthsThatWrapOrPassTheirParent) {
    struct Case {
        const char* what;
        Bytes esds;
    };
    const Bytes config = Builder().u8(0x20).u8(0x11).be24(0).be32(0).be32(0).build();
    // A descriptor length carries 7 bits a byte, so FF FF FF 7F is 28 one bits, 2^28 - 1. The
    // cases put it at different depths: on the outer descriptor, on the config inside it and on
    // the info inside that.
    const Case cases[] = {
        {"ES length 2^28 - 1", FullBox("esds", 0, 0, Builder().u8(3).bytes({0xFF, 0xFF, 0xFF, 0x7F}).be16(1).u8(0).build())},
        {"five length bytes", FullBox("esds", 0, 0, Builder().u8(3).bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}).build())},
        {"config length 2^28 - 1",
         FullBox("esds", 0, 0,
                 Descriptor(3, Cat({Builder().be16(1).u8(0).u8(4).bytes({0xFF, 0xFF, 0xFF, 0x7F}).build(), config})))},
        {"info length 2^28 - 1",
         FullBox("esds", 0, 0,
                 Descriptor(3, Cat({Builder().be16(1).u8(0).build(),
                                    Descriptor(4, Cat({config, Builder().u8(5).bytes({0xFF, 0xFF, 0xFF, 0x7F}).build()}))})))},
        {"lengths that sum past 2^32",
         FullBox("esds", 0, 0,
                 Cat({Builder().u8(7).bytes({0xFF, 0xFF, 0xFF, 0x7F}).build(), Descriptor(3, Bytes(8, 0xFF))}))},
    };
    for (const Case& c : cases) Check(Movie(Plain(), mp4test::Mp4v(16, 16, c.esds)), c.what);

    // The object descriptors of an iods.
    const Bytes iods[] = {
        FullBox("iods", 0, 0, Builder().u8(2).bytes({0xFF, 0xFF, 0xFF, 0x7F}).be16(0x004F).build()),
        FullBox("iods", 0, 0, Descriptor(1, Builder().bytes({0xFF, 0xDF}).u8(3).bytes({0xFF, 0xFF, 0xFF, 0x7F}).build())),
        FullBox("iods", 0, 0, Descriptor(1, Builder().bytes({0xFF, 0xDF}).u8(0x0B).u8(2).u8(1).u8(0).build())),
        FullBox("iods", 0, 0, Descriptor(1, Builder().bytes({0x00, 0x7F}).u8(0xFF).str("short").build())),
    };
    for (const Bytes& b : iods) Check(Movie(Plain(), mp4test::Mp4v(16, 16, mp4test::Esds(0x20, {})), 1000, b), "iods");
}

TEST(Crafted, TablesThatDisagree) {
    const Bytes mp4v = mp4test::Mp4v(16, 16, mp4test::Esds(0x20, {}));
    std::vector<Tables> cases;
    Tables emptyStsc = Plain();
    emptyStsc.stsc.clear();
    cases.push_back(emptyStsc);
    // Only two chunks exist, and a first row that starts at chunk 3 covers neither.
    Tables late = Plain();
    late.stsc = {{{3, 2, 1}}};
    cases.push_back(late);
    Tables shortStsz = Plain();
    shortStsz.sizes.pop_back();
    cases.push_back(shortStsz);
    // As a signed number this is -1 samples per chunk.
    Tables negative = Plain();
    negative.stsc = {{{1, 0xFFFFFFFF, 1}}};
    cases.push_back(negative);
    // Two chunks of 2^31 - 1 samples make 2^32 - 2, past a signed 32-bit count. At 2^32 - 1 bytes
    // a sample the two together also pass 2^63 bytes.
    Tables huge = Plain();
    huge.sizes.clear();
    huge.sampleSize = 0xFFFFFFFF;
    huge.sampleCount = 0x7FFFFFFF;
    huge.stsc = {{{1, 0x7FFFFFFF, 1}}};
    cases.push_back(huge);
    // The first offset is -16 when signed, the second far past the end of this small file.
    Tables farChunks = Plain();
    farChunks.chunkOffsets = {0xFFFFFFF0, 0x7FFFFFFF};
    cases.push_back(farChunks);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Check(Movie(cases[i], mp4v), "tables " + std::to_string(i));
        // The second round adds a zero divisor for whatever turns media time into seconds.
        Check(Movie(cases[i], mp4v, 0), "tables " + std::to_string(i) + " with timescale 0");
    }
}

// Inputs that once made a fault, kept under tests/data/regress/mp4 as they
// were (the public replay cuts and damages them too).
TEST(Regressions, InputsThatOnceFaulted) {
    std::error_code ec;
    // With an error code passed in, a missing folder gives an empty range instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(testsupport::DataDir() / "regress" / "mp4", ec))
        if (e.is_regular_file() && e.path().extension() != ".md")
            Check(testsupport::ReadFile(e.path()), e.path().filename().string());
}

}  // namespace
