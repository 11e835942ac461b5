// The decoder's SMPTE 421M code lists equal the committed table files
// (src/wmv/tables/smpte421m/), row for row, under the symbol mapping the
// decoder uses: DC magnitude v is symbol v and the escape 119; the MVDATA
// and AC indices are the symbols; TTBLK and TTMB by meaning (TTMB's
// Macroblock rows 8 higher); SUBBLKPAT value p is symbol p - 1, its slots
// numbered from the Low Rate table; the P-picture CBPCY tables in the
// decoder's bit order (block k is bit k, where the file's bit 5 is block 0).
// Each file's code is decoded through the decoder's own slot, so the slot
// numbering is proven with the lists.
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "wmv/tables/picture_codes.h"
#include "wmv/tables/smpte421m_codes.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

using Row = std::map<std::string, std::string>;

struct TableFile {
    std::string title;
    std::vector<Row> rows;
};

TableFile ReadTable(const std::string& name) {
    TableFile t;
    std::ifstream in(std::string(VTLQRO_WMV_TABLES_DIR) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::vector<std::string> columns;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (t.title.empty()) t.title = line;
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, '\t');) fields.push_back(f);
        if (line.back() == '\t') fields.emplace_back();
        if (columns.empty()) {
            columns = fields;
            continue;
        }
        EXPECT_EQ(fields.size(), columns.size()) << name << ": " << line;
        Row r;
        for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i) r[columns[i]] = fields[i];
        t.rows.push_back(r);
    }
    return t;
}

std::string CodeString(std::uint32_t word) {
    std::string s;
    for (int i = static_cast<int>(WmvCodeLength(word)) - 1; i >= 0; --i) s += ((WmvCodeValue(word) >> i) & 1) ? '1' : '0';
    return s;
}

// The Kraft sum of a file's codes, exact in 1/2^26 units.
std::uint64_t KraftUnits(const TableFile& t) {
    std::uint64_t sum = 0;
    for (const Row& r : t.rows) sum += std::uint64_t{1} << (26 - r.at("code").size());
    return sum;
}
constexpr std::uint64_t kKraftOne = std::uint64_t{1} << 26;

// Decodes `code` through the decoder's table, with a field behind it.
std::uint32_t DecodeThrough(WmvDecoder* d, MemoryInput& input, const WmvVlcTable* table, const std::string& code) {
    BitWriter w;
    for (const char c : code) w.put(c == '1', 1);
    w.put(0x5, 3);
    StartReader(d, input, w.build());
    const std::uint32_t s = wmv_decode_vlc(table, d->bit_reader);
    EXPECT_EQ(d->bit_reader->status, kWmvReaderOk) << code;
    EXPECT_EQ(wmv_read_bits(d->bit_reader, 3), 0x5u) << code;
    return s;
}

struct Fixture {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 16, 16, &input);
};

// Checks every row of `file` against symbol `symbol_of(row)` of `list`, and
// that every symbol of the list has its row.
template <typename SymbolOf>
void ExpectListEqualsFile(const std::string& file, const std::uint32_t* list, const WmvVlcTable* table, Fixture& f,
                          SymbolOf symbol_of) {
    SCOPED_TRACE(file);
    const TableFile t = ReadTable(file);
    ASSERT_FALSE(t.rows.empty());
    ASSERT_EQ(WmvCodeCount(list), t.rows.size()) << "refuted lists are emptied: see docs/wmv.md";
    std::vector<bool> seen(t.rows.size(), false);
    for (const Row& r : t.rows) {
        const int s = symbol_of(r);
        ASSERT_GE(s, 0);
        ASSERT_LT(static_cast<std::size_t>(s), t.rows.size());
        EXPECT_FALSE(seen[static_cast<std::size_t>(s)]) << "symbol " << s << " twice";
        seen[static_cast<std::size_t>(s)] = true;
        EXPECT_EQ(CodeString(list[1 + s]), r.at("code")) << "symbol " << s;
        EXPECT_EQ(DecodeThrough(f.d.get(), f.input, table, r.at("code")), static_cast<std::uint32_t>(s)) << r.at("code");
    }
}

int TransformSymbol(const Row& r) {
    static const std::map<std::pair<std::string, std::string>, int> kMeaning = {
        {{"8x8", "NA"}, 0},    {{"8x4", "Bottom"}, 1}, {{"8x4", "Top"}, 2},  {{"8x4", "Both"}, 3},
        {{"4x8", "Right"}, 4}, {{"4x8", "Left"}, 5},   {{"4x8", "Both"}, 6}, {{"4x4", "NA"}, 7},
    };
    const auto it = kMeaning.find({r.at("transform"), r.at("subblock_pattern")});
    if (it == kMeaning.end()) return -1;
    const auto level = r.find("signal_level");
    if (level == r.end() || level->second == "Block") return it->second;
    return level->second == "Macroblock" ? it->second + 8 : -1;
}

TEST(TableFiles, DcDifferentialListsEqualTheirFiles) {
    Fixture f;
    const char* files[4] = {"dc-low-motion-luma.tsv", "dc-low-motion-chroma.tsv", "dc-high-motion-luma.tsv",
                            "dc-high-motion-chroma.tsv"};
    for (int k = 0; k < 4; ++k)
        ExpectListEqualsFile(files[k], kWmvDcCodes[k], f.d->vlc_dc_tables[k], f,
                             [](const Row& r) { return r.at("value") == "escape" ? 119 : std::stoi(r.at("value")); });
}

TEST(TableFiles, MvDifferentialListsEqualTheirFiles) {
    Fixture f;
    for (int k = 0; k < 4; ++k)
        ExpectListEqualsFile("mvdiff-" + std::to_string(k) + ".tsv", kWmvMvDiffCodes[k], f.d->mv_tables[k], f,
                             [](const Row& r) { return std::stoi(r.at("index")); });
}

TEST(TableFiles, RunLevelSetsEqualTheirFilesWithEverySymbolsMeaning) {
    Fixture f;
    const char* files[8] = {"ac-high-motion-inter.tsv", "ac-high-motion-intra.tsv", "ac-low-motion-inter.tsv",
                            "ac-low-motion-intra.tsv",  "ac-mid-rate-inter.tsv",    "ac-mid-rate-intra.tsv",
                            "ac-high-rate-intra.tsv",   "ac-high-rate-inter.tsv"};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(files[k]);
        const WmvRunLevelSet& set = f.d->rl_sets[k];
        ExpectListEqualsFile(files[k], kWmvRlCodes[k], set.vlc, f,
                             [](const Row& r) { return std::stoi(r.at("index")); });
        const TableFile t = ReadTable(files[k]);
        ASSERT_EQ(set.escape_symbol + 1, static_cast<int>(t.rows.size()));
        EXPECT_EQ(t.rows.back().at("last"), "escape");
        for (int s = 0; s < set.escape_symbol; ++s) {
            const Row& r = t.rows[static_cast<std::size_t>(s)];
            EXPECT_EQ(set.run_of_symbol[s], std::stoi(r.at("run"))) << "symbol " << s;
            EXPECT_EQ(set.level_of_symbol[s], std::stoi(r.at("level"))) << "symbol " << s;
            EXPECT_EQ(s > set.last_nonfinal_symbol, r.at("last") == "1") << "symbol " << s;
        }
    }
}

TEST(TableFiles, TransformTypeAndSubBlockPatternListsEqualTheirFilesByMeaning) {
    Fixture f;
    // Slot 0 of TTBLK and TTMB is the High Rate table (PQUANT below 5); the
    // sub-block pattern slots run the other way.
    const char* rates[3] = {"high-rate", "medium-rate", "low-rate"};
    for (int k = 0; k < 3; ++k) {
        ExpectListEqualsFile(std::string("ttblk-") + rates[k] + ".tsv", kWmvTtblkCodes[k], &f.d->vlc_ttblk[k],
                             f, TransformSymbol);
        ExpectListEqualsFile(std::string("ttmb-") + rates[k] + ".tsv", kWmvTtmbCodes[k], &f.d->vlc_ttmb[k], f,
                             TransformSymbol);
        ExpectListEqualsFile(std::string("subblkpat-") + rates[k] + ".tsv", kWmvSubblkpatCodes[2 - k],
                             &f.d->vlc_subblkpat[2 - k], f, [](const Row& r) { return std::stoi(r.at("pattern")) - 1; });
    }
}

TEST(TableFiles, CodedBlockPatternListsEqualTheirFiles) {
    Fixture f;
    ExpectListEqualsFile("cbpcy-i.tsv", kWmvIntraCbpCodes, &f.d->vlc_intra_cbp, f,
                         [](const Row& r) { return std::stoi(r.at("value")); });
    const std::uint32_t* p_lists[4] = {kWmvCbpcyCodes0, kWmvCbpcyCodes1, kWmvCbpcyCodes2, kWmvCbpcyCodes3};
    for (int k = 0; k < 4; ++k)
        ExpectListEqualsFile("cbpcy-p-" + std::to_string(k) + ".tsv", p_lists[k], f.d->cbp_tables[k], f,
                             [](const Row& r) {
                                 const int v = std::stoi(r.at("value"));
                                 int reversed = 0;
                                 for (int b = 0; b < 6; ++b) reversed |= ((v >> b) & 1) << (5 - b);
                                 return reversed;
                             });
}

TEST(TableFiles, EveryCodeIsCompleteButTheMidRateSets) {
    for (const auto& entry : std::filesystem::directory_iterator(VTLQRO_WMV_TABLES_DIR)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".tsv") continue;
        SCOPED_TRACE(name);
        const TableFile t = ReadTable(name);
        EXPECT_EQ(t.title.rfind("# SMPTE 421M: ", 0), 0u) << "named by its title";
        if (name.rfind("ac-mid-rate-", 0) == 0)
            EXPECT_EQ(KraftUnits(t), kKraftOne - kKraftOne / 512);  // as ISO/IEC 14496-2 leaves them
        else
            EXPECT_EQ(KraftUnits(t), kKraftOne);
    }
}

}  // namespace
}  // namespace wmvtest
