// The multi-level lookup tables: their layout, the lookups that must fail,
// and the lists the builder refuses.
#include "wmv/tables/code_lists.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

class VlcTable : public ::testing::Test {
protected:
    // Clearing first gives wmv_vlc_free in TearDown a defined table even when a test's build was
    // refused.
    void SetUp() override { wmv_vlc_clear(&table); }
    void TearDown() override { wmv_vlc_free(&table); }
    // Runs one lookup from the first bit of a fresh one-chunk frame. The reader is a member, so a
    // test can go on to check what the lookup left unread.
    std::uint32_t Decode(const Bytes& bits, std::uint32_t* status) {
        wmv_bitreader_init(&reader, &input);
        input.SetFrame(bits);
        std::uint8_t* p = nullptr;
        std::uint32_t length = 0;
        std::uint32_t more = 0;
        input.SupplyVideoData(0, &p, &length, &more);
        wmv_bitreader_set_buffer(&reader, p, static_cast<std::int32_t>(length), more);
        const std::uint32_t s = wmv_decode_vlc(&table, &reader);
        *status = reader.status;
        return s;
    }
    WmvVlcTable table;
    MemoryInput input;
    WmvBitReader reader;
};

TEST_F(VlcTable, ShortCodesMakeOneBlockOfTheLongestLength) {
    // The first word counts the codes that follow, and a code's position after it, from 0, is its
    // symbol.
    static constexpr std::uint32_t kList[] = {4, B("1"), B("01"), B("001"), B("000")};
    const std::int32_t widths[3] = {8, 4, 4};
    ASSERT_EQ(wmv_vlc_build(&table, nullptr, kList, widths, 3), kWmvVlcOk);
    EXPECT_EQ(table.node_count, 1);
    EXPECT_EQ(table.entry_count, 8);
    EXPECT_EQ(table.max_length, 3);
    EXPECT_EQ(table.level_starts[0], 0);
    // Levels that hold no block start at the end of the entries.
    for (int l = 1; l < kWmvVlcMaxLevels; ++l) EXPECT_EQ(table.level_starts[l], table.entry_count);
    // Each entry holds the bits its code consumes and the symbol.
    EXPECT_EQ(table.entries[0], (3 << 12) | 3);
    // The index is the next three bits. Code 1 fills entries 4 to 7, so entry 7 holds length 1 and
    // symbol 0, while entry 0 is the full code 000.
    EXPECT_EQ(table.entries[7], (1 << 12) | 0);
}

TEST_F(VlcTable, LongCodesContinueInSubTablesLevelByLevel) {
    // 1, 01, 001, then 000xxxxx: with widths 2, 2, 4 the root resolves two
    // bits, level 1 two more, level 2 the rest.
    static constexpr std::uint32_t kList[] = {5, B("1"), B("01"), B("001"), B("0001 1111"), B("0000")};
    const std::int32_t widths[3] = {2, 2, 4};
    ASSERT_EQ(wmv_vlc_build(&table, nullptr, kList, widths, 3), kWmvVlcOk);
    EXPECT_EQ(table.node_count, 3);
    EXPECT_EQ(table.level_starts[0], 0);
    EXPECT_EQ(table.level_starts[1], 4);
    EXPECT_EQ(table.level_starts[2], 8);
    std::uint32_t status = 0;
    // The path is 00 in the root, 01 in level 1, then 1111 in level 2.
    EXPECT_EQ(Decode({0b00011111}, &status), 3u);
    EXPECT_EQ(status, kWmvReaderOk);
    EXPECT_EQ(Decode({0b00001000}, &status), 4u);
    // Code 0000 ends in level 1 and takes four of the eight bits. The remainder ignores whole
    // bytes in the cache.
    EXPECT_EQ(reader.cache_bits % 8, 4u);
}

TEST_F(VlcTable, AnUnassignedCodeGivesSymbolZeroAndStatusThree) {
    static constexpr std::uint32_t kList[] = {2, B("1"), B("01")};
    ASSERT_EQ(wmv_vlc_build(&table, nullptr, kList, nullptr, 3), kWmvVlcOk);
    std::uint32_t status = 0;
    // The frame starts with 00, which neither 1 nor 01 matches.
    EXPECT_EQ(Decode({0x00, 0xFF}, &status), 0u);
    EXPECT_EQ(status, kWmvReaderFailed);
    // Had the lookup taken two bits, this read would give 0x03.
    EXPECT_EQ(wmv_read_bits(&reader, 8), 0x00u);  // nothing consumed
}

TEST_F(VlcTable, ACodeCutByTheFrameEndGivesItsSymbolWithStatusOne) {
    static constexpr std::uint32_t kList[] = {2, B("1"), B("0000 0000 00")};
    ASSERT_EQ(wmv_vlc_build(&table, nullptr, kList, nullptr, 3), kWmvVlcOk);
    std::uint32_t status = 0;
    // Eight zero bits and the frame ends: the zero-padded code is symbol 1.
    EXPECT_EQ(Decode({0x00}, &status), 1u);
    // The symbol is the one a complete code would give, so only the status shows that two of its
    // ten bits lay past the end.
    EXPECT_EQ(status, kWmvReaderEnd);
}

TEST_F(VlcTable, EmptyListBuildsAndEveryLookupFails) {
    static constexpr std::uint32_t kEmpty[] = {0};
    ASSERT_EQ(wmv_vlc_build(&table, nullptr, kEmpty, nullptr, 3), kWmvVlcOk);
    std::uint32_t status = 0;
    // The first bytes cover both values of the leading bit.
    for (std::uint8_t first : {0x00, 0x80, 0xFF}) {
        EXPECT_EQ(Decode({first, 0x12}, &status), 0u);
        EXPECT_EQ(status, kWmvReaderFailed);
    }
}

TEST_F(VlcTable, ListsThatCannotFormATableAreRefused) {
    static constexpr std::uint32_t kNotPrefixFree[] = {2, B("1"), B("10")};
    EXPECT_EQ(wmv_vlc_build(&table, nullptr, kNotPrefixFree, nullptr, 3), kWmvVlcRefused);
    static constexpr std::uint32_t kTooLong[] = {1, B("0000 0000 0000 1")};
    // These widths resolve 12 bits in all, one short of the 13-bit code.
    const std::int32_t narrow[3] = {4, 4, 4};
    EXPECT_EQ(wmv_vlc_build(&table, nullptr, kTooLong, narrow, 3), kWmvVlcRefused);
    // Here the widths could hold the code, so the refusal is for the width of 16 itself.
    const std::int32_t too_wide[3] = {16, 4, 4};
    EXPECT_EQ(wmv_vlc_build(&table, nullptr, kTooLong, too_wide, 3), kWmvVlcRefused);
    // 4095 codes whose middle twelve bits differ need more than 4095
    // sub-tables at widths 1, 12, 1.
    std::vector<std::uint32_t> many{4095};
    // Each code is a 1, then i in twelve bits, then a 0. Level 2 needs a block for each i, which
    // with the level 1 block makes 4096 below the root.
    for (std::uint32_t i = 0; i < 4095; ++i) many.push_back(WmvCodeWord(14, 1u << 13 | i << 1));
    const std::int32_t deep[3] = {1, 12, 1};
    EXPECT_EQ(wmv_vlc_build(&table, nullptr, many.data(), deep, 3), kWmvVlcRefused);
    // The same codes fit one block.
    const std::int32_t shallow[3] = {14, 1, 1};
    // The table has been through four refused builds without being cleared, and must still build.
    EXPECT_EQ(wmv_vlc_build(&table, nullptr, many.data(), shallow, 3), kWmvVlcOk);
}

TEST_F(VlcTable, AFailedAllocationGivesStatusFive) {
    static constexpr std::uint32_t kList[] = {3, B("1"), B("01"), B("00")};
    // Lets one more allocation succeed on each pass, so every allocation in the build gets its
    // turn to fail, until the build goes through.
    for (std::int64_t n = 0;; ++n) {
        WmvVlcTable t;
        wmv_vlc_clear(&t);
        wmv_testing::FailAllocationAfter(n);
        const std::int32_t s = wmv_vlc_build(&t, nullptr, kList, nullptr, 3);
        wmv_testing::FailAllocationAfter(-1);
        // Runs after failed builds too, so a partly built table must be fit to free.
        wmv_vlc_free(&t);
        if (s == kWmvVlcOk) break;
        EXPECT_EQ(s, kWmvVlcNoMemory) << "allocation " << n;
        // Ends the loop if the build never succeeds.
        ASSERT_LT(n, 10);
    }
}

}  // namespace
}  // namespace wmvtest
