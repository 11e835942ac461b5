// Every code table of the decoder passes four checks: it is prefix-free
// with a Kraft sum of at most 1 (exactly 1 where the table is complete), its
// symbol count is the one it must have and fits the 12-bit symbol field, its
// longest code fits the lookup widths it is built with, and the codes and
// values its description gives are the ones in the data. The tables that no
// public standard gives have empty lists and are reported as skipped with
// their reason; so would a table of SMPTE 421M whose list had to be emptied
// because a decode against ffmpeg refuted an entry.
#include <algorithm>
#include <array>
#include <random>
#include <string>

#include "wmv/tables/missing_codes.h"
#include "wmv/tables/picture_codes.h"
#include "wmv/tables/smpte421m_codes.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// Checks the decoder's code tables from two sides: the lists themselves as strings of bits, and
// the lookup tables built from them by decoding streams made of their codes. Specs holds one row
// per table and drives all the CodeTable tests, while SetSpec drives the checks of the run-level
// sets. In a list, the code of symbol s is the word at index s + 1. Tables that belong to a
// decoder are fetched from it through a function pointer; the others are built by the test and
// must be cleared before use and freed after it.
std::string CodeString(std::uint32_t word) {
    std::string s;
    for (int i = static_cast<int>(WmvCodeLength(word)) - 1; i >= 0; --i) s += ((WmvCodeValue(word) >> i) & 1) ? '1' : '0';
    return s;
}

// Lets the expected codes be written in groups of four bits and still compare equal to the output
// of CodeString.
std::string NoSpaces(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

struct TableSpec {
    const char* name;
    const std::uint32_t* codes;
    // Gives the table inside a decoder, or is null for a table the test has to build from the list
    // itself.
    WmvVlcTable* (*built)(WmvDecoder*);
    int count;
    std::array<int, 3> widths;  // {0, 0, 0}: the default widths
    int longest;                // 0: not given
    bool complete;              // Kraft sum exactly 1
    // Pairs of a symbol and its expected code, with spaces allowed in the code. An empty list
    // leaves only the structural checks.
    std::vector<std::pair<int, const char*>> telling;
    // Stands last with a default so that rows which do not give it can leave it out.
    int shortest = 0;  // 0: not given
};

void PrintTo(const TableSpec& c, std::ostream* os) { *os << c.name; }

// Why a table's list is empty. The old versions' vector and inter
// macroblock tables stay out; a list of SMPTE 421M is emptied only when a
// decode against ffmpeg refutes one of its entries.
std::string EmptyListReason(const std::string& name) {
    // A search with rfind that may only match at position 0 is a test for a prefix. The underscore
    // matters: mv_0 matches, while mvdiff_0 and mvrange do not.
    if (name.rfind("mv_", 0) == 0 || name.rfind("inter_mb_", 0) == 0)
        return name + ": given by no public standard; blocks the P pictures of MS-MPEG4 v3, WMV1 and WMV2";
    return name + ": refuted: see docs/wmv.md";
}

// The lambda captures nothing, so it converts to the plain function pointer in TableSpec. The
// argument may carry an index, as in vlc_cbpcy[0].
#define BUILT(field) [](WmvDecoder* d) -> WmvVlcTable* { return &d->field; }

std::vector<TableSpec> Specs() {
    // Each row follows the field order of TableSpec. The three widths must add up to at least the
    // longest code: intra_cbp has 6 + 3 + 4 = 13 for codes of up to 13 bits.
    return {
        {"intra_cbp", kWmvIntraCbpCodes, BUILT(vlc_intra_cbp), 64, {6, 3, 4}, 13, true,
         {{0, "1"}, {1, "0101 11"}, {25, "0011 1000 1001 0"}, {61, "0011 1000 1001 1"}, {63, "0101 1010 01"}}},
        {"cbpcy_0", kWmvCbpcyCodes0, BUILT(vlc_cbpcy[0]), 64, {5, 4, 4}, 0, true,
         {{0, "0000 0000 0000 0"}, {15, "010"}, {31, "100"}, {47, "101"}, {63, "11"}}},
        {"cbpcy_1", kWmvCbpcyCodes1, BUILT(vlc_cbpcy[1]), 64, {5, 5, 4}, 0, true,
         {{0, "0000 0000 0000 00"}, {1, "001"}, {17, "0000 0000 0000 01"}, {63, "1111 101"}}},
        {"cbpcy_2", kWmvCbpcyCodes2, BUILT(vlc_cbpcy[2]), 64, {5, 4, 4}, 0, true,
         {{0, "0000 0000 0000 0"}, {15, "101"}, {56, "0000 0000 0011"}, {63, "1111 1"}}},
        {"cbpcy_3", kWmvCbpcyCodes3, BUILT(vlc_cbpcy[3]), 64, {3, 3, 3}, 0, true,
         {{0, "0000 0000 0"}, {1, "01"}, {4, "10"}, {8, "11"}, {63, "0001 1111"}}},
        {"dc_0", kWmvDcCodes[0], BUILT(vlc_dc[0]), 120, {8, 8, 8}, 24, true,
         {{0, "1"}, {1, "01"}, {2, "0001"}, {3, "0000 1"}}, 1},
        {"dc_1", kWmvDcCodes[1], BUILT(vlc_dc[1]), 120, {8, 7, 8}, 23, true,
         {{0, "00"}, {1, "01"}, {2, "101"}, {3, "1001"}}, 2},
        {"dc_2", kWmvDcCodes[2], BUILT(vlc_dc[2]), 120, {9, 9, 8}, 26, true,
         {{0, "10"}, {1, "11"}, {2, "011"}, {3, "0010"}}, 2},
        {"dc_3", kWmvDcCodes[3], BUILT(vlc_dc[3]), 120, {9, 8, 8}, 25, true,
         {{0, "00"}, {1, "01"}, {2, "100"}, {3, "111"}}, 2},
        {"rl_0", kWmvRlHighMotionInterCodes, BUILT(vlc_rl[0]), 169, {6, 5, 4}, 15, true,
         {{0, "000"}, {1, "0011"}, {2, "0101 1"}, {168, "1011 0100 1"}}},
        {"rl_1", kWmvRlHighMotionIntraCodes, BUILT(vlc_rl[1]), 186, {7, 4, 4}, 15, true,
         {{0, "01"}, {1, "101"}, {2, "1101"}, {185, "0010 0101 0"}}},
        {"rl_2", kWmvRlLowMotionInterCodes, BUILT(vlc_rl[2]), 149, {7, 4, 4}, 15, true,
         {{0, "100"}, {1, "1010 0"}, {2, "0010 111"}, {148, "0000 0110 1"}}},
        {"rl_3", kWmvRlLowMotionIntraCodes, BUILT(vlc_rl[3]), 133, {5, 4, 4}, 13, true,
         {{0, "01"}, {1, "110"}, {2, "1111"}, {132, "0010 110"}}},
        {"rl_4", kWmvRlMidRateInterCodes, BUILT(vlc_rl[4]), 103, {3, 6, 3}, 12, false,
         {{0, "10"}, {1, "1111"}, {2, "0101 01"}, {102, "0000 011"}}},
        {"rl_5", kWmvRlMidRateIntraCodes, BUILT(vlc_rl[5]), 103, {3, 6, 3}, 12, false,
         {{0, "10"}, {1, "110"}, {2, "1111"}, {102, "0000 011"}}},
        {"rl_6", kWmvRlHighRateIntraCodes, BUILT(vlc_rl[6]), 163, {6, 6, 4}, 16, true,
         {{0, "00"}, {1, "011"}, {2, "1101"}, {162, "1111 010"}}},
        {"rl_7", kWmvRlHighRateInterCodes, BUILT(vlc_rl[7]), 175, {8, 8, 7}, 23, true,
         {{0, "10"}, {1, "000"}, {2, "1111 0"}, {174, "1110 011"}}},
        {"mvdiff_0", kWmvMvDiffCodes[0], BUILT(vlc_mvdiff[0]), 73, {5, 5, 4}, 14, true,
         {{0, "0000 00"}, {1, "0000 010"}, {2, "0000 011"}, {3, "0000 1000"}, {5, "0000 11"}, {6, "0001 0"},
          {15, "0000 1001 1"}}},
        {"mvdiff_1", kWmvMvDiffCodes[1], BUILT(vlc_mvdiff[1]), 73, {5, 5, 4}, 14, true, {}},
        {"mvdiff_2", kWmvMvDiffCodes[2], BUILT(vlc_mvdiff[2]), 73, {4, 4, 4}, 12, true,
         {{0, "000"}, {5, "010"}, {6, "0011"}}},
        {"mvdiff_3", kWmvMvDiffCodes[3], BUILT(vlc_mvdiff[3]), 73, {5, 5, 5}, 15, true, {}},
        {"ttblk_0", kWmvTtblkCodes[0], BUILT(vlc_ttblk[0]), 8, {0, 0, 0}, 0, true, {}},
        {"ttblk_1", kWmvTtblkCodes[1], BUILT(vlc_ttblk[1]), 8, {0, 0, 0}, 0, true, {}},
        {"ttblk_2", kWmvTtblkCodes[2], BUILT(vlc_ttblk[2]), 8, {0, 0, 0}, 0, true, {}},
        {"ttmb_0", kWmvTtmbCodes[0], BUILT(vlc_ttmb[0]), 16, {0, 0, 0}, 0, true, {}},
        {"ttmb_1", kWmvTtmbCodes[1], BUILT(vlc_ttmb[1]), 16, {0, 0, 0}, 0, true, {}},
        {"ttmb_2", kWmvTtmbCodes[2], BUILT(vlc_ttmb[2]), 16, {0, 0, 0}, 0, true, {}},
        {"subblkpat_0", kWmvSubblkpatCodes[0], BUILT(vlc_subblkpat[0]), 15, {0, 0, 0}, 0, true, {}},
        {"subblkpat_1", kWmvSubblkpatCodes[1], BUILT(vlc_subblkpat[1]), 15, {0, 0, 0}, 0, true, {}},
        {"subblkpat_2", kWmvSubblkpatCodes[2], BUILT(vlc_subblkpat[2]), 15, {0, 0, 0}, 0, true, {}},
        {"mv_0", kWmvMvCodes0, BUILT(vlc_mv_0), 1100, {6, 5, 6}, 17, false,
         {{0, "1"}, {1, "0011"}, {2, "0101"}, {3, "0111"}, {4, "0001 1"}, {5, "0100 0"}, {1099, "0000 0000"}}},
        {"mv_1", kWmvMvCodes1, BUILT(vlc_mv_1), 1100, {5, 5, 5}, 15, false,
         {{0, "00"}, {1, "0111"}, {2, "1001"}, {3, "1111"}, {4, "0101 0"}, {1099, "1011"}}},
        {"inter_mb_0", kWmvInterMbCodes[0], BUILT(vlc_inter_mb[0]), 128, {7, 6, 8}, 0, false, {}},
        {"inter_mb_1", kWmvInterMbCodes[1], BUILT(vlc_inter_mb[1]), 128, {9, 7, 8}, 0, false, {}},
        {"inter_mb_2", kWmvInterMbCodes[2], BUILT(vlc_inter_mb[2]), 128, {7, 6, 7}, 0, false, {}},
        {"inter_mb_3", kWmvInterMbCodes[3], BUILT(vlc_inter_mb[3]), 128, {6, 6, 5}, 0, false, {}},
        // The bitplane and vector-range codes of the picture header.
        {"imode", kWmvImodeCodes, nullptr, 7, {0, 0, 0}, 4, true,
         {{0, "0000"}, {1, "10"}, {2, "001"}, {3, "11"}, {4, "0001"}, {5, "010"}, {6, "011"}}},
        {"norm2", kWmvNorm2Codes, nullptr, 4, {0, 0, 0}, 3, true, {{0, "0"}, {1, "100"}, {2, "101"}, {3, "11"}}},
        {"mvrange", kWmvMvRangeCodes, nullptr, 4, {0, 0, 0}, 3, true, {{0, "0"}, {1, "10"}, {2, "110"}, {3, "111"}}},
    };
}

class CodeTable : public ::testing::TestWithParam<TableSpec> {};

TEST_P(CodeTable, PassesTheFourChecks) {
    const TableSpec& t = GetParam();
    const int n = static_cast<int>(WmvCodeCount(t.codes));
    // An empty list has nothing to check, so the test is reported as skipped with its reason and
    // does not count as passed.
    if (n == 0) GTEST_SKIP() << EmptyListReason(t.name);
    // 1. Prefix-free, Kraft sum at most 1 (exactly 1 when complete).
    std::vector<std::string> codes;
    long double kraft = 0;
    for (int s = 0; s < n; ++s) {
        codes.push_back(CodeString(t.codes[1 + s]));
        // A code of L bits adds 1 / 2^L. These terms are exact in floating point, so the sum can
        // be compared with 1 without a tolerance. For imode, two codes of 2 bits, three of 3 and
        // two of 4 give 1/2 + 3/8 + 1/8 = 1.
        kraft += 1.0L / static_cast<long double>(std::uint64_t{1} << codes.back().size());
    }
    std::vector<std::string> sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    // Comparing neighbours is enough after sorting, because whatever sorts between a prefix and a
    // longer code starts with that prefix too: if 1 and 11 are both codes, 10 between them is
    // caught as well. Two equal codes also fail here.
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
        EXPECT_NE(sorted[i + 1].compare(0, sorted[i].size(), sorted[i]), 0) << sorted[i] << " prefixes " << sorted[i + 1];
    if (t.complete)
        EXPECT_EQ(kraft, 1.0L);
    else
        EXPECT_LE(kraft, 1.0L);
    // 2. The symbol count, within the 12-bit symbol field.
    EXPECT_EQ(n, t.count);
    EXPECT_LT(n, 4095);
    // 3. The longest code fits the lookup widths.
    std::size_t longest = 0;
    // Starts above any code length allowed here, so the first code replaces it.
    std::size_t shortest = 99;
    for (const std::string& c : codes) {
        longest = std::max(longest, c.size());
        shortest = std::min(shortest, c.size());
    }
    // Without given widths the lookup uses 10 and 11 bits and then what is left, at least 1. A
    // longest code of 4 gives 10 + 11 + 1 = 22, and one of 26 gives 10 + 11 + 5 = 26.
    const int sum = t.widths[0] ? t.widths[0] + t.widths[1] + t.widths[2] : 10 + 11 + std::max<int>(1, static_cast<int>(longest) - 21);
    EXPECT_LE(static_cast<int>(longest), sum);
    EXPECT_LE(longest, 26u);
    if (t.longest) {
        EXPECT_EQ(static_cast<int>(longest), t.longest);
    }
    if (t.shortest) {
        EXPECT_EQ(static_cast<int>(shortest), t.shortest);
    }
    // 4. The telling values.
    for (const auto& [symbol, code] : t.telling) {
        // Must stop the test before the symbol is used as an index into a list that is too short.
        ASSERT_LT(symbol, n);
        EXPECT_EQ(codes[static_cast<std::size_t>(symbol)], NoSpaces(code)) << t.name << " symbol " << symbol;
    }
}

TEST_P(CodeTable, DecodesRandomSymbolStringsAcrossPieces) {
    const TableSpec& t = GetParam();
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 16, 16, &input);
    WmvVlcTable local;
    // Puts the local table into a defined empty state, so the free at the end is valid even when
    // the decoder's own table is used and this one is never built.
    wmv_vlc_clear(&local);
    WmvVlcTable* table = t.built ? t.built(d.get()) : &local;
    if (!t.built) {
        ASSERT_EQ(wmv_vlc_build(&local, nullptr, t.codes, nullptr, 3), kWmvVlcOk);
    }
    const int n = static_cast<int>(WmvCodeCount(t.codes));
    if (n == 0) {
        // An empty list builds; every lookup fails with the reader's error.
        StartReader(d.get(), input, {0xA5, 0x5A, 0xFF, 0x00});
        EXPECT_EQ(wmv_decode_vlc(table, d->bit_reader), 0u);
        EXPECT_EQ(d->bit_reader->status, kWmvReaderFailed);
        EXPECT_EQ(wmv_read_bits(d->bit_reader, 8), 0xA5u);  // nothing consumed
        wmv_vlc_free(&local);
        GTEST_SKIP() << EmptyListReason(t.name);
    }
    // Seeding from the symbol count makes the strings of a table the same on every run.
    std::mt19937 rng(static_cast<std::uint32_t>(n) * 7919u);
    for (int round = 0; round < 4; ++round) {
        // Every symbol at least once, the rest at random, in random order.
        std::vector<std::uint32_t> symbols;
        // Rare symbols would hardly turn up in a random draw from a large table, so each is put in
        // once before the string is filled up to 1500. A table with more symbols than that gets no
        // random extras.
        for (int s = 0; s < n; ++s) symbols.push_back(static_cast<std::uint32_t>(s));
        while (symbols.size() < 1500) symbols.push_back(static_cast<std::uint32_t>(rng() % static_cast<std::uint32_t>(n)));
        // Without the shuffle the symbols would come in index order, and codes would always meet
        // the same neighbours.
        std::shuffle(symbols.begin(), symbols.end(), rng);
        BitWriter w;
        std::vector<std::uint32_t> fields;
        for (const std::uint32_t s : symbols) {
            w.put(WmvCodeValue(t.codes[1 + s]), static_cast<int>(WmvCodeLength(t.codes[1 + s])));
            // A plain field between the codes, as the syntax has them.
            fields.push_back(rng() % 8);
            // Three known bits after every code show at once when a lookup returns the right
            // symbol but consumes the wrong number of bits.
            w.put(fields.back(), 3);
        }
        // Tiny pieces, the reader's full 512-byte pieces, and random sizes.
        std::vector<std::uint32_t> pieces;
        // Round 0 uses pieces of 1 to 8 bytes, round 1 full pieces, and rounds 2 and 3 sizes from
        // 1 byte to a full piece.
        for (int i = 0; i < 32; ++i)
            pieces.push_back(round == 1 ? kWmvMaxPieceBytes : 1 + rng() % (round == 0 ? 8 : kWmvMaxPieceBytes));
        StartReader(d.get(), input, w.build(), pieces);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            // Stops at the first mismatch, since after it the reader is out of step and every
            // later comparison would mean nothing.
            ASSERT_EQ(wmv_decode_vlc(table, d->bit_reader), symbols[i]) << t.name << " at " << i;
            ASSERT_EQ(wmv_read_bits(d->bit_reader, 3), fields[i]);
        }
        EXPECT_EQ(d->bit_reader->status, kWmvReaderOk);
    }
    wmv_vlc_free(&local);
}

// Each code split by a 512-byte piece boundary after its first bit, in its
// middle and before its last bit.
TEST_P(CodeTable, DecodesEverySymbolSplitByAPieceBoundary) {
    const TableSpec& t = GetParam();
    const int n = static_cast<int>(WmvCodeCount(t.codes));
    if (n == 0) GTEST_SKIP() << EmptyListReason(t.name);
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 16, 16, &input);
    WmvVlcTable local;
    wmv_vlc_clear(&local);
    WmvVlcTable* table = t.built ? t.built(d.get()) : &local;
    if (!t.built) {
        ASSERT_EQ(wmv_vlc_build(&local, nullptr, t.codes, nullptr, 3), kWmvVlcOk);
    }
    // The distance between two piece boundaries in bits, 4096 for pieces of 512 bytes.
    constexpr std::size_t kPieceBits = 8 * kWmvMaxPieceBytes;
    BitWriter w;
    struct Placed {
        std::uint32_t symbol;
        std::size_t filler;  // bits before the code, written as 1-bits
    };
    std::vector<Placed> placed;
    // The next boundary a code will be laid across. It moves on by one piece per placed code, so
    // each split has a boundary of its own.
    std::size_t boundary = kPieceBits;
    for (int s = 0; s < n; ++s) {
        const int length = static_cast<int>(WmvCodeLength(t.codes[1 + s]));
        // The number of bits that come before the boundary. A 5-bit code gives 1, 2 and 4; a 2-bit
        // code gives 1 three times, which the next line reduces to one.
        std::vector<int> splits = {1, length / 2, length - 1};
        splits.erase(std::unique(splits.begin(), splits.end()), splits.end());
        for (const int split : splits) {
            // A code of one bit cannot be split. Its candidates are 1 and 0, and both are dropped
            // here.
            if (split < 1 || split >= length) continue;
            // With the boundary at 4096 and a split of 2, the code starts at bit 4094, leaving two
            // bits in one piece and the rest in the next.
            const std::size_t start = boundary - static_cast<std::size_t>(split);
            // The filler is measured before it is written. It cannot go negative, because the
            // previous code ends only a few bits after the previous boundary, far short of the
            // next one.
            placed.push_back({static_cast<std::uint32_t>(s), start - w.bits()});
            for (std::size_t b = w.bits(); b < start; ++b) w.put(1, 1);
            w.put(WmvCodeValue(t.codes[1 + s]), length);
            boundary += kPieceBits;
        }
    }
    // Puts some bits behind the last code, so the stream does not end right with it.
    w.put(1, 8);
    if (placed.empty()) GTEST_SKIP() << t.name << ": every code is one bit long";
    // Every piece has to be full, or the boundaries would not fall at the multiples of 4096 the
    // codes were placed around.
    StartReader(d.get(), input, w.build(), {kWmvMaxPieceBytes});
    for (const Placed& p : placed) {
        for (std::size_t left = p.filler; left > 0;) {
            // The filler can be thousands of bits long, so it is read in parts of at most 24. That
            // also keeps the shift in the expected all-ones value below 32.
            const int k = static_cast<int>(std::min<std::size_t>(left, 24));
            ASSERT_EQ(wmv_read_bits(d->bit_reader, k), (1u << k) - 1);
            left -= static_cast<std::size_t>(k);
        }
        ASSERT_EQ(wmv_decode_vlc(table, d->bit_reader), p.symbol) << t.name;
    }
    EXPECT_EQ(d->bit_reader->status, kWmvReaderOk);
    wmv_vlc_free(&local);
}

INSTANTIATE_TEST_SUITE_P(All, CodeTable, ::testing::ValuesIn(Specs()),
                         [](const auto& info) { return std::string(info.param.name); });

// The run-level sets: the escape symbol, the final events and the limits
// the escape modes add.
struct SetSpec {
    int set;
    // The escape is the last symbol of its table, so this is also the number of symbols that stand
    // for a run and a level.
    int escape_symbol;
    // Symbols from 0 to this one are non-final events; those after it, up to the one before the
    // escape, are final.
    int last_nonfinal;
    // The largest level that occurs with run 0 among the non-final events.
    int max_level_run0;
    int max_run_nonfinal;
    int max_run_final;
};

void PrintTo(const SetSpec& c, std::ostream* os) { *os << "set " << c.set; }

class RunLevelSet : public ::testing::TestWithParam<SetSpec> {};

TEST_P(RunLevelSet, MeaningsMatchItsDescription) {
    const SetSpec& e = GetParam();
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 16, 16, &input);
    const WmvRunLevelSet& s = d->rl_sets[e.set];
    // A set without a code list has no escape symbol and nothing to compare.
    if (s.escape_symbol == 0) GTEST_SKIP() << EmptyListReason("rl_" + std::to_string(e.set));
    EXPECT_EQ(s.vlc, &d->vlc_rl[e.set]);
    EXPECT_EQ(s.escape_symbol, e.escape_symbol);
    // Ties the set to its code table: set 0 has its escape at 168 and a table of 169 codes.
    EXPECT_EQ(s.escape_symbol + 1, s.vlc->code_count);
    EXPECT_EQ(s.last_nonfinal_symbol, e.last_nonfinal);
    EXPECT_EQ(s.max_level_by_run[0], e.max_level_run0);
    // Symbols 0..2 are run 0, levels 1..3; the last non-final symbol and
    // the last symbol hold the largest runs.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.run_of_symbol[i], 0);
        EXPECT_EQ(s.level_of_symbol[i], i + 1);
    }
    EXPECT_EQ(s.run_of_symbol[s.last_nonfinal_symbol], e.max_run_nonfinal);
    EXPECT_EQ(s.run_of_symbol[s.escape_symbol - 1], e.max_run_final);
    // Every run up to the largest and every level up to the largest occur,
    // and the limit arrays are the largest of each.
    for (int final_part = 0; final_part < 2; ++final_part) {
        // The two parts share one symbol range. For set 0 the non-final part is 0 to 98 and the
        // final part 99 to 167, each with limit arrays of its own.
        const int first = final_part ? s.last_nonfinal_symbol + 1 : 0;
        const int end = final_part ? s.escape_symbol : s.last_nonfinal_symbol + 1;
        int max_run = 0;
        int max_level = 0;
        for (int k = first; k < end; ++k) {
            max_run = std::max<int>(max_run, s.run_of_symbol[k]);
            max_level = std::max<int>(max_level, s.level_of_symbol[k]);
        }
        const std::int8_t* level_by_run = final_part ? s.max_level_by_run_final : s.max_level_by_run;
        const std::uint8_t* run_by_level = final_part ? s.max_run_by_level_final : s.max_run_by_level;
        for (int r = 0; r <= max_run; ++r) {
            // The expected limits are worked out again from the run and level of each symbol,
            // without using the arrays under test. Levels start at 1, so a 0 left here means the
            // run does not occur.
            int largest = 0;
            for (int k = first; k < end; ++k)
                if (s.run_of_symbol[k] == r) largest = std::max<int>(largest, s.level_of_symbol[k]);
            EXPECT_GT(largest, 0) << "run " << r;
            EXPECT_EQ(level_by_run[r], largest) << "run " << r;
        }
        // No event has level 0, so its slot holds 255 instead of a run.
        EXPECT_EQ(run_by_level[0], 255);
        for (int l = 1; l <= max_level; ++l) {
            // Starts at -1 and not 0, because 0 is a valid largest run.
            int largest = -1;
            for (int k = first; k < end; ++k)
                if (s.level_of_symbol[k] == l) largest = std::max<int>(largest, s.run_of_symbol[k]);
            EXPECT_GE(largest, 0) << "level " << l;
            EXPECT_EQ(run_by_level[l], largest) << "level " << l;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, RunLevelSet,
                         ::testing::Values(SetSpec{0, 168, 98, 23, 26, 36}, SetSpec{1, 185, 118, 19, 30, 37},
                                           SetSpec{2, 148, 80, 14, 29, 43}, SetSpec{3, 132, 84, 16, 20, 26},
                                           SetSpec{4, 102, 57, 12, 26, 40}, SetSpec{5, 102, 66, 27, 14, 20},
                                           SetSpec{6, 162, 125, 56, 14, 16}, SetSpec{7, 174, 108, 32, 24, 30}),
                         [](const auto& info) { return "set" + std::to_string(info.param.set); });

TEST(RunLevelSets, PicturesSelectThemByTableIndex) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV1", 16, 16, &input);
    // The table index does not follow the set numbers. Index 0 picks the low-motion sets 2 and 3,
    // index 1 the high-motion sets 0 and 1, and index 2 the mid-rate sets 4 and 5, with the even
    // set of each pair for inter blocks and the odd one for intra blocks.
    EXPECT_EQ(d->ac_table_sets[0], &d->rl_sets[2]);
    EXPECT_EQ(d->ac_table_sets[1], &d->rl_sets[0]);
    EXPECT_EQ(d->ac_table_sets[2], &d->rl_sets[4]);
    EXPECT_EQ(d->intra_ac_table_sets[0], &d->rl_sets[3]);
    EXPECT_EQ(d->intra_ac_table_sets[1], &d->rl_sets[1]);
    EXPECT_EQ(d->intra_ac_table_sets[2], &d->rl_sets[5]);
}

}  // namespace
}  // namespace wmvtest
