// The code-tree walker: four-way nodes for 16 bits, two-way after, escaped
// values behind their node, and the trees it refuses.
#include <gtest/gtest.h>

#include <random>

#include "asf/wma/support/wma_test_tables.h"
#include "asf/wma/wma_front.h"

namespace {

using testsupport::BitWriter;
using wmatest::Code;

HRESULT Pull(const std::uint8_t** data, std::uint32_t* length, void* context) {
    return static_cast<WmaInput*>(context)->SupplyAudioData(data, length);
}

struct Reader {
    explicit Reader(const testsupport::Bytes& bytes) {
        input.add(bytes);
        wma_reader_init(&r, false, 0, Pull, &input);
    }
    wmatest::PacketInput input;
    WmaBitReader r;
};

TEST(WmaVlcTest, DecodesCodesOfEveryLengthAndEscapedValues) {
    // Lengths 1..22 (one code each, the last length twice to fill the tree);
    // values 1020 and above are stored behind their leaf.
    std::vector<std::pair<std::uint32_t, int>> lengths;
    for (int len = 1; len <= 22; ++len) lengths.push_back({len % 3 == 0 ? 1000u + 37 * len : 10u * len, len});
    lengths.push_back({4000, 22});
    wmatest::CodeSet codes(lengths);
    std::mt19937 rng(5);
    for (const auto& [value, len] : lengths) {
        Code c = codes.code(value);
        std::uint32_t after = rng() & 0x3FFFFF;
        BitWriter w;
        w.put(c.bits, c.length).put(after, 22).put(0, 16);
        Reader reader(w.build());
        std::uint32_t length = 0, got = 0, rest = 0;
        ASSERT_EQ(wma_vlc_decode(codes.table(), &reader.r, &length, &got, &rest), S_OK) << len;
        EXPECT_EQ(length, static_cast<std::uint32_t>(len));
        EXPECT_EQ(got, value);
        // The bits after the code, at the top of a 23-bit window.
        std::uint64_t stream = std::uint64_t{after} << 16;  // 38 bits
        EXPECT_EQ(rest >> len, static_cast<std::uint32_t>(stream >> (38 - (23 - len)))) << len;
        EXPECT_EQ(reader.r.consumed, 0u) << "the walker does not consume";
    }
}

TEST(WmaVlcTest, TreesWithoutALeafFail) {
    // An incomplete code: "11" leads nowhere.
    wmatest::CodeSet partial({{5, 1}, {6, 2}});
    BitWriter w;
    w.put(0x3, 2).put(0, 30);
    {
        Reader reader(w.build());
        std::uint32_t length, value;
        EXPECT_EQ(wma_vlc_decode(partial.table(), &reader.r, &length, &value, nullptr), E_FAIL);
    }
    struct Case {
        const char* what;
        std::vector<std::uint16_t> entries;
    } cases[] = {
        {"a node past the table", {4, 0x8000 | 2 << 10 | 1, 0x8000 | 2 << 10 | 2, 0x8000 | 2 << 10 | 3}},
        {"a node pointing at itself", {0, 0x8000 | 2 << 10 | 1, 0x8000 | 2 << 10 | 2, 0x8000 | 2 << 10 | 3}},
        {"an escaped value past the table", {0x8000 | 2 << 10 | 1023, 1, 1, 1}},
        {"a leaf of length 0", {0x8000 | 7, 0x8000 | 7, 0x8000 | 7, 0x8000 | 7}},
        {"a path deeper than 22 bits", {}},
    };
    // Twenty-three one-bit levels of nodes that never end.
    for (int i = 0; i < 8; ++i) cases[4].entries.insert(cases[4].entries.end(), {4, 4, 4, 4});
    for (int i = 0; i < 8; ++i) cases[4].entries.insert(cases[4].entries.end(), {2, 2});
    for (const Case& c : cases) {
        Reader reader(testsupport::Bytes(8, 0));
        std::uint32_t length, value;
        WmaCodeTable table{c.entries.data(), static_cast<std::uint32_t>(c.entries.size())};
        EXPECT_EQ(wma_vlc_decode(table, &reader.r, &length, &value, nullptr), E_FAIL) << c.what;
    }
    Reader reader(testsupport::Bytes(8, 0));
    std::uint32_t length, value;
    EXPECT_EQ(wma_vlc_decode(WmaCodeTable{}, &reader.r, &length, &value, nullptr), E_FAIL);
}

}  // namespace
