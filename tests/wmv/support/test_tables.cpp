#include "wmv/support/test_tables.h"

#include <algorithm>
#include <stdexcept>

#include "wmv/tables/code_lists.h"
#include "wmv/tables/run_level_shapes.h"

namespace wmvtest {

// Works through the symbols from shortest to longest code, counting upward and appending zeros
// whenever the length grows. Lengths {2, 1, 2} give symbol 1 the code 0, then symbol 0 the code 10
// and symbol 2 the code 11.
std::vector<std::uint32_t> CanonicalCodeList(const std::vector<int>& lengths) {
    std::vector<std::uint32_t> list{static_cast<std::uint32_t>(lengths.size())};
    list.resize(lengths.size() + 1, 0);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i] > 0) order.push_back(i);
    // The sort has to be stable: symbols of equal length keep their numeric order, which fixes
    // which code each one gets.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });
    std::uint64_t code = 0;
    int length = order.empty() ? 0 : lengths[order[0]];
    for (std::size_t i : order) {
        code <<= lengths[i] - length;
        length = lengths[i];
        // A bit above the current length means the shorter codes have used up the code space, so
        // no prefix code with these lengths exists. Lengths that leave space over are accepted.
        if (code >> length) throw std::logic_error("lengths over-full");
        list[i + 1] = WmvCodeWord(static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(code));
        ++code;
    }
    return list;
}

namespace {

int Log2(int v) {
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Lengths growing with the symbol: `base` + log2(symbol + 1).
std::vector<int> GrowingLengths(int count, int base) {
    std::vector<int> l;
    // Each full group of 2^n symbols takes the same 1/2^base of the code space. With base 3 the
    // lengths run 3, 4, 4, 5, 5, 5, 5 and so on, and eight groups (255 symbols) fit before
    // CanonicalCodeList throws.
    for (int i = 0; i < count; ++i) l.push_back(base + Log2(i + 1));
    return l;
}

// The design's rows: the codes of magnitudes 0 to 3 of each DC table.
std::vector<std::uint32_t> Rows(const char* m0, const char* m1, const char* m2, const char* m3) {
    // Symbols after the first four keep a zero word, that is, no code, while the count still says
    // 120.
    std::vector<std::uint32_t> list(121, 0);
    list[0] = 120;
    const char* codes[4] = {m0, m1, m2, m3};
    for (int i = 0; i < 4; ++i) {
        std::uint32_t value = 0, length = 0;
        for (const char* p = codes[i]; *p; ++p) {
            // Spaces only group the digits: "0000 1" becomes length 5, value 1.
            if (*p == ' ') continue;
            value = value << 1 | static_cast<std::uint32_t>(*p - '0');
            ++length;
        }
        list[static_cast<std::size_t>(i) + 1] = WmvCodeWord(length, value);
    }
    return list;
}

constexpr std::uint8_t kSet6Levels[] = {20, 8, 5, 3, 3, 2, 2, 1, 1, 1};
constexpr std::uint8_t kSet6Final[] = {4, 2, 2, 1, 1, 1, 1};
constexpr std::uint8_t kSet7Levels[] = {12, 6, 4, 3, 2, 2, 1, 1, 1, 1, 1, 1};
constexpr std::uint8_t kSet7Final[] = {3, 2, 1, 1, 1, 1, 1, 1};
constexpr WmvRunLevelShape kShape6 = WmvShapeFromCounts(kSet6Levels, kSet6Final);
constexpr WmvRunLevelShape kShape7 = WmvShapeFromCounts(kSet7Levels, kSet7Final);

MadeUpSet MakeSet(const WmvRunLevelShape& shape, int base) {
    MadeUpSet s;
    // One more code than the shape has symbols, so the list also covers the index just past the
    // last of them.
    s.codes = CanonicalCodeList(GrowingLengths(shape.symbols + 1, base));
    s.meanings = WmvRunLevelSet{nullptr,
                                shape.symbols,
                                shape.last_nonfinal_symbol,
                                shape.max_level_by_run,
                                shape.max_level_by_run_final,
                                shape.max_run_by_level,
                                shape.max_run_by_level_final,
                                shape.level_of_symbol,
                                shape.run_of_symbol};
    return s;
}

}  // namespace

// The magnitude 0 codes of the four rows (1, 00, 10, 00) are those WriteFlatIntraMacroblocks
// writes as literal bits, so its pictures decode with these lists.
const DcLists& PartDcRows() {
    static const std::vector<std::uint32_t> t0 = Rows("1", "01", "0001", "0000 1");
    static const std::vector<std::uint32_t> t1 = Rows("00", "01", "101", "1001");
    static const std::vector<std::uint32_t> t2 = Rows("10", "11", "011", "0010");
    static const std::vector<std::uint32_t> t3 = Rows("00", "01", "100", "111");
    static const DcLists lists{{t0.data(), t1.data(), t2.data(), t3.data()}};
    return lists;
}

const DcLists& MadeUpDcLists() {
    static const std::vector<std::uint32_t> t[4] = {CanonicalCodeList(GrowingLengths(120, 3)),
                                                    CanonicalCodeList(GrowingLengths(120, 4)),
                                                    CanonicalCodeList(GrowingLengths(120, 4)),
                                                    CanonicalCodeList(GrowingLengths(120, 3))};
    static const DcLists lists{{t[0].data(), t[1].data(), t[2].data(), t[3].data()}};
    return lists;
}

const MadeUpSet& MadeUpRunLevelSet(int k) {
    static const MadeUpSet s6 = MakeSet(kShape6, 3);
    static const MadeUpSet s7 = MakeSet(kShape7, 3);
    // Every k other than 6 yields the set for 7.
    return k == 6 ? s6 : s7;
}

namespace {

void Rebuild(WmvDecoder* d, WmvVlcTable* table, const std::uint32_t* list) {
    static constexpr std::int32_t kWidths[3] = {8, 8, 8};
    wmv_vlc_free(table);
    // The old table is already freed here, so a failed build leaves the decoder without it.
    if (wmv_vlc_build(table, d->owner, list, kWidths, 3) != kWmvVlcOk) throw std::logic_error("test table");
}

}  // namespace

void InstallDcLists(WmvDecoder* d, const DcLists& lists) {
    for (int k = 0; k < 4; ++k) Rebuild(d, &d->vlc_dc[k], lists.lists[k]);
}

void InstallRunLevelSet(WmvDecoder* d, int k, const MadeUpSet& set) {
    Rebuild(d, &d->vlc_rl[k], set.codes.data());
    d->rl_sets[k] = set.meanings;
    // Must follow the copy above, which brings in a null vlc. Only the decoder's copy is changed,
    // so one shared set can serve several decoders.
    d->rl_sets[k].vlc = &d->vlc_rl[k];
}

void InstallMadeUpHighRateSets(WmvDecoder* d) {
    InstallRunLevelSet(d, 6, MadeUpRunLevelSet(6));
    InstallRunLevelSet(d, 7, MadeUpRunLevelSet(7));
}

}  // namespace wmvtest
