// Test-made X8 code-length families (the decoder's are empty: no public
// standard gives them) and the bit strings of X8 symbols coded with them.
#pragma once

#include <cstdint>
#include <vector>

#include "support/builders.h"
#include "wmv/wmv_context.h"

namespace wmvtest {

// One family: the selector width b, then 2^b variants of code lengths (1 to
// 16), one length per symbol.
struct X8TestFamily {
    int selector_bits = 0;
    std::vector<std::vector<int>> variants;
    // The packed form the decoder reads (selector byte, then nibbles).
    std::vector<std::uint8_t> Packed() const;
};

// Complete code lengths for n symbols: the first k symbols one length
// shorter than the rest (a full tree), shuffled by `seed` (0 keeps order).
std::vector<int> CompleteLengths(int n, unsigned seed);

// Eight families, AC-A to AC-D, OR-A, OR-B, DC-A, DC-B, whose variants are
// complete length sets made from `seed`.
struct X8TestFamilies {
    X8TestFamily family[8];
    std::vector<std::uint8_t> packed[8];
};
X8TestFamilies MakeX8Families(unsigned seed);
// Puts them in the decoder's model (they must outlive it).
void InstallX8Families(WmvDecoder* d, const X8TestFamilies& f);

// The code of each symbol for a list of lengths, assigned in symbol order
// (each symbol the first free position of its length), worked out here by
// walking a code tree rather than by the decoder's fractions.
std::vector<std::uint32_t> FirstFreeCodes(const std::vector<int>& lengths);

}  // namespace wmvtest
