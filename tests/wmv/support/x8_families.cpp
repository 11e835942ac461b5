#include "wmv/support/x8_families.h"

#include <algorithm>
#include <random>

namespace wmvtest {

std::vector<std::uint8_t> X8TestFamily::Packed() const {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(selector_bits)};
    for (const std::vector<int>& v : variants) {
        std::vector<std::uint8_t> bytes((v.size() + 1) / 2, 0);
        for (std::size_t i = 0; i < v.size(); ++i)
            bytes[i / 2] |= static_cast<std::uint8_t>((v[i] - 1) << (i % 2 ? 4 : 0));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<int> CompleteLengths(int n, unsigned seed) {
    // A full binary tree of n leaves: depth d = ceil(log2 n); 2^d - n leaves
    // move one level up.
    int d = 0;
    while ((1 << d) < n) ++d;
    const int shorter = (1 << d) - n;
    std::vector<int> lengths;
    for (int i = 0; i < n; ++i) lengths.push_back(i < shorter ? d - 1 : d);
    if (n == 1) lengths[0] = 1;
    if (seed) std::shuffle(lengths.begin(), lengths.end(), std::mt19937(seed));
    return lengths;
}

X8TestFamilies MakeX8Families(unsigned seed) {
    X8TestFamilies f;
    const int symbols[8] = {77, 77, 77, 77, 12, 12, 34, 34};
    const int selector[8] = {3, 3, 3, 3, 2, 1, 3, 3};
    for (int k = 0; k < 8; ++k) {
        f.family[k].selector_bits = selector[k];
        for (int v = 0; v < (1 << selector[k]); ++v)
            f.family[k].variants.push_back(CompleteLengths(symbols[k], seed ? seed * 131 + k * 17 + v : 0));
        f.packed[k] = f.family[k].Packed();
    }
    return f;
}

void InstallX8Families(WmvDecoder* d, const X8TestFamilies& f) {
    for (int k = 0; k < 8; ++k) d->x8_state->families[k] = WmvX8Family{f.packed[k].data(), f.packed[k].size()};
}

std::vector<std::uint32_t> FirstFreeCodes(const std::vector<int>& lengths) {
    // Taken positions as a set of (length, code) leaves; a code is free at
    // length L when no taken code is its prefix or extends it.
    std::vector<std::pair<int, std::uint32_t>> taken;
    std::vector<std::uint32_t> out;
    for (int len : lengths) {
        std::uint32_t chosen = 0;
        for (std::uint32_t c = 0; c < (1u << len); ++c) {
            bool clash = false;
            for (const auto& [l, t] : taken) {
                const int m = std::min(l, len);
                if ((t >> (l - m)) == (c >> (len - m))) clash = true;
            }
            if (!clash) {
                chosen = c;
                break;
            }
        }
        taken.emplace_back(len, chosen);
        out.push_back(chosen);
    }
    return out;
}

}  // namespace wmvtest
