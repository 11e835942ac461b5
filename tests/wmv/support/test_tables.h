// Test-only code tables and the entry that installs them in a decoder.
//
// The decoder's DC difference lists and its two High Rate run-level sets are
// empty (their tables are missing). These stand in for them so that the
// intra loops can decode the writer's pictures:
//   - PartDcRows: the rows the design gives of the four DC tables (the codes
//     of magnitudes 0 to 3), nothing else; pictures whose DC differences stay
//     within them decode as with the real tables;
//   - MadeUpDcLists and MadeUpRunLevelSet: complete prefix codes of the
//     tables' shapes made up here (120 DC symbols with the escape at 119; a
//     run-level set of a shape chosen here), for checks against a model in
//     the test. They are not the real tables.
#pragma once

#include <cstdint>
#include <vector>

#include "wmv/wmv_context.h"

namespace wmvtest {

// A code list (count word, then length and code per symbol) with canonical
// codes for the given lengths (0 leaves a symbol out).
std::vector<std::uint32_t> CanonicalCodeList(const std::vector<int>& lengths);

struct DcLists {
    const std::uint32_t* lists[4];
};
const DcLists& PartDcRows();
const DcLists& MadeUpDcLists();

// A run-level set made up for the tests: its code list and meanings.
struct MadeUpSet {
    std::vector<std::uint32_t> codes;
    WmvRunLevelSet meanings;  // vlc filled on installation
};
const MadeUpSet& MadeUpRunLevelSet(int k);

// Rebuilds the decoder's DC tables from the lists (which outlive it).
void InstallDcLists(WmvDecoder* d, const DcLists& lists);
// Replaces run-level set k of the decoder.
void InstallRunLevelSet(WmvDecoder* d, int k, const MadeUpSet& set);
// Both High Rate sets (6 and 7) made up.
void InstallMadeUpHighRateSets(WmvDecoder* d);

}  // namespace wmvtest
