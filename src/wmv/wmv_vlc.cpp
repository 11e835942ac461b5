/*
 * Turns a list of prefix codes into a tree of lookup sub-tables laid end to end in one entry
 * array, and reads symbols back from a bit reader through that array. The build first spreads the
 * codes over a scratch tree, level by level, then sizes the arrays, links each sub-table into its
 * parent and fills in the symbols. Decoding walks the same links from node 0, consuming index bits
 * at each step. The root width is set last, so the inline fast path in the header stays off until
 * a build has completed. Failures come back as build statuses, or through the reader's status when
 * decoding.
 */
#include "wmv/wmv_vlc.h"

#include <algorithm>

#include "wmv/wmv_memory.h"

namespace {

// Symbols and sub-table numbers share the low 12 bits of an entry, so the highest usable value of
// either is 4094.
constexpr std::int32_t kMaxNodes = 4095;  // 0x0FFF marks an unassigned entry
// An entry records up to this many consumed bits; 16 would spill out of the top nibble.
constexpr std::int32_t kMaxWidth = 15;    // the entry's length nibble
// A list word has 26 bits for the code, although its 6-bit length field could say up to 63.
constexpr std::int32_t kMaxCodeLength = 26;

// A sub-table while the tree is being shaped. It has 1 << width entries, so width 0 still takes
// one.
struct BuildNode {
    std::int32_t parent;
    std::uint32_t prefix;       // index in the parent's sub-table
    std::int32_t width;
    std::int32_t child_begin;   // children are consecutive in creation order
    std::int32_t child_count;
};

// Per-symbol state while the tree is built: the node that holds the code
// and the bits of the code still to be resolved below it.
struct BuildCode {
    std::int32_t node;
    std::int32_t rem_len;
    std::uint32_t rem_val;
};

}  // namespace

// The three kept values go through locals because assigning a default table overwrites every
// field, the array pointers included.
void wmv_vlc_clear(WmvVlcTable* table) {
    void* owner = table->owner;
    const std::int32_t entry_count = table->entry_count;
    std::int32_t starts[kWmvVlcMaxLevels];
    for (int i = 0; i < kWmvVlcMaxLevels; ++i) starts[i] = table->level_starts[i];
    *table = WmvVlcTable{};
    table->owner = owner;
    table->entry_count = entry_count;
    for (int i = 0; i < kWmvVlcMaxLevels; ++i) table->level_starts[i] = starts[i];
}

// Zeroing the capacities along with the pointers makes a later reserve or build allocate again
// instead of writing through null.
void wmv_vlc_free(WmvVlcTable* table) {
    wmv_free(table->entries);
    wmv_free(table->nodes);
    table->entries = nullptr;
    table->nodes = nullptr;
    table->entry_capacity = 0;
    table->node_capacity = 0;
}

// Growing discards the old contents, since the old array is freed before the new one is requested.
// A failed request leaves a null pointer with capacity 0, so the two always agree. Arrays that are
// already large enough are kept.
bool wmv_vlc_reserve(WmvVlcTable* table, std::int32_t nodes, std::int32_t entries) {
    if (table->node_capacity < nodes) {
        wmv_free(table->nodes);
        table->nodes = static_cast<WmvVlcNode*>(wmv_alloc(static_cast<std::size_t>(nodes), sizeof(WmvVlcNode)));
        table->node_capacity = table->nodes ? nodes : 0;
        if (!table->nodes) return false;
    }
    if (table->entry_capacity < entries) {
        wmv_free(table->entries);
        table->entries = static_cast<std::uint16_t*>(wmv_alloc(static_cast<std::size_t>(entries), sizeof(std::uint16_t)));
        table->entry_capacity = table->entries ? entries : 0;
        if (!table->entries) return false;
    }
    return true;
}

namespace {

// One root plus at most one new sub-table per code and level: 100 codes over 3 levels give 301.
// The product is taken in size_t and capped at 4096, as the build stops at 4095 sub-tables anyway.
std::size_t NodeBound(std::int32_t n, std::int32_t levels) {
    return std::min<std::size_t>(kMaxNodes + 1, 1 + static_cast<std::size_t>(n) * static_cast<std::size_t>(levels));
}

}  // namespace

// Sized for the code array followed directly by the node array, the way wmv_vlc_build_in splits
// the area. When widths is null the build uses 3 levels whatever it is passed, so the area has to
// be sized for 3 too.
std::size_t wmv_vlc_work_bytes(std::int32_t codes, std::int32_t levels) {
    if (codes < 0) codes = 0;
    if (levels < 1) levels = 1;
    return static_cast<std::size_t>(codes) * sizeof(BuildCode) + NodeBound(codes, levels) * sizeof(BuildNode);
}

std::int32_t wmv_vlc_build(WmvVlcTable* table, void* owner, const std::uint32_t* code_list,
                           const std::int32_t* widths, std::int32_t levels) {
    return wmv_vlc_build_in(table, owner, code_list, widths, levels, nullptr, 0);
}

// Works in two passes over the codes: the first only finds which sub-tables exist and how wide
// they are, the second writes entries once their offsets are known. A refusal can come after the
// table's fields and entries have been partly rewritten.
std::int32_t wmv_vlc_build_in(WmvVlcTable* table, void* owner, const std::uint32_t* code_list,
                              const std::int32_t* widths, std::int32_t levels, void* work, std::size_t work_bytes) {
    table->owner = owner;
    const std::int32_t n = code_list ? static_cast<std::int32_t>(WmvCodeCount(code_list)) : 0;
    if (n > kMaxNodes) return kWmvVlcRefused;
    table->root_width = 0;
    table->code_count = n;
    // Points into the caller's list, past the count word; nothing is copied.
    table->codes = code_list ? code_list + 1 : nullptr;
    table->max_length = 0;
    for (std::int32_t s = 0; s < n; ++s) {
        const std::int32_t len = static_cast<std::int32_t>(WmvCodeLength(table->codes[s]));
        if (len > kMaxCodeLength) return kWmvVlcRefused;
        if (len > table->max_length) table->max_length = len;
    }
    for (int i = 0; i < kWmvVlcMaxLevels; ++i) table->level_starts[i] = 0;

    std::int32_t w[kWmvVlcMaxLevels] = {};
    if (!widths) {
        levels = 3;
        w[0] = 10;
        w[1] = 11;
        // The third level takes what 10 + 11 bits leave over: 5 for a longest code of 26, and at
        // least 1, as for a longest code of 12.
        w[2] = table->max_length - 21 > 0 ? table->max_length - 21 : 1;
    } else {
        if (levels < 1 || levels > kWmvVlcMaxLevels) return kWmvVlcRefused;
        for (std::int32_t l = 0; l < levels; ++l) {
            if (widths[l] < 1 || widths[l] > kMaxWidth) return kWmvVlcRefused;
            w[l] = widths[l];
        }
    }

    // Every sub-table below the root is made by a code, once per level.
    const std::size_t node_bound = NodeBound(n, levels);
    WmvArray<BuildCode> own_codes;
    WmvArray<BuildNode> own_tree;
    BuildCode* codes = nullptr;
    BuildNode* tree = nullptr;
    // A missing or short work area is not an error; the scratch arrays are then allocated here and
    // live until the function returns.
    if (work && work_bytes >= wmv_vlc_work_bytes(n, levels)) {
        codes = static_cast<BuildCode*>(work);
        // The nodes start right after the n codes. Both structs hold only 32-bit fields, so a work
        // area aligned for those suits both.
        tree = reinterpret_cast<BuildNode*>(static_cast<std::uint8_t*>(work) + static_cast<std::size_t>(n) * sizeof(BuildCode));
    } else {
        if (n > 0 && !own_codes.allocate(static_cast<std::size_t>(n))) return kWmvVlcNoMemory;
        if (!own_tree.allocate(node_bound)) return kWmvVlcNoMemory;
        codes = own_codes.get();
        tree = own_tree.get();
    }
    for (std::int32_t s = 0; s < n; ++s) {
        codes[s].node = 0;
        codes[s].rem_len = static_cast<std::int32_t>(WmvCodeLength(table->codes[s]));
        codes[s].rem_val = WmvCodeValue(table->codes[s]);
        // Length 2 with value 5 leaves 5 >> 2 = 1 and is refused; its index would otherwise reach
        // outside its sub-table.
        if (codes[s].rem_val >> codes[s].rem_len) return kWmvVlcRefused;  // a value wider than its length
    }
    tree[0] = BuildNode{-1, 0, 0, 0, 0};
    std::int32_t node_count = 1;
    std::int32_t level_first = 0;  // nodes created by the previous level
    std::int32_t level_end = 1;
    std::int32_t level_node_start[kWmvVlcMaxLevels];
    for (int l = 0; l < kWmvVlcMaxLevels; ++l) level_node_start[l] = -1;
    // Stops early once a level has added no nodes. Unreached levels keep their start at -1.
    for (std::int32_t l = 0; l < levels && level_first < level_end; ++l) {
        level_node_start[l] = level_first;
        for (std::int32_t k = level_first; k < level_end; ++k) {
            std::int32_t longest = 0;
            for (std::int32_t s = 0; s < n; ++s)
                if (codes[s].node == k && codes[s].rem_len > longest) longest = codes[s].rem_len;
            // When the remaining codes fit, the sub-table shrinks to the longest of them, saving
            // entries. A list without codes gives a root of width 0.
            if (longest <= w[l]) {
                tree[k].width = longest;
                continue;
            }
            tree[k].width = w[l];
            tree[k].child_begin = node_count;
            for (std::int32_t s = 0; s < n; ++s) {
                BuildCode& c = codes[s];
                if (c.node != k || c.rem_len <= w[l]) continue;
                if (l + 1 == levels) return kWmvVlcRefused;  // longer than every level together
                // Splits off the bits this level resolves. With a width of 10, a 12-bit code of
                // value 2749 has rest 2, prefix 2749 >> 2 = 687 and remainder 1.
                const std::int32_t rest = c.rem_len - w[l];
                const std::uint32_t prefix = c.rem_val >> rest;
                std::int32_t child = -1;
                // Codes with the same prefix must share one sub-table, because the parent has a
                // single entry for that prefix.
                for (std::int32_t j = tree[k].child_begin; j < tree[k].child_begin + tree[k].child_count; ++j)
                    if (tree[j].prefix == prefix) child = j;
                if (child < 0) {
                    if (node_count >= kMaxNodes || static_cast<std::size_t>(node_count) >= node_bound) return kWmvVlcRefused;
                    child = node_count++;
                    tree[child] = BuildNode{k, prefix, 0, 0, 0};
                    ++tree[k].child_count;
                }
                c.node = child;
                c.rem_len = rest;
                c.rem_val &= wmv_mask(static_cast<std::uint32_t>(rest));
            }
        }
        // The nodes just created become the next level. Numbering therefore runs level by level,
        // which keeps each level's entries contiguous.
        level_first = level_end;
        level_end = node_count;
    }

    // At most 4095 sub-tables of 2^15 entries make 134,184,960, so the total fits the 32-bit
    // counts it is cast to.
    std::int64_t entries = 0;
    for (std::int32_t k = 0; k < node_count; ++k) entries += std::int64_t{1} << tree[k].width;
    if (table->node_capacity < node_count) {
        wmv_free(table->nodes);
        table->nodes = static_cast<WmvVlcNode*>(wmv_alloc(static_cast<std::size_t>(node_count), sizeof(WmvVlcNode)));
        table->node_capacity = table->nodes ? node_count : 0;
        if (!table->nodes) return kWmvVlcNoMemory;
    }
    if (table->entry_capacity < entries) {
        wmv_free(table->entries);
        table->entries = static_cast<std::uint16_t*>(wmv_alloc(static_cast<std::size_t>(entries), sizeof(std::uint16_t)));
        table->entry_capacity = table->entries ? static_cast<std::int32_t>(entries) : 0;
        if (!table->entries) return kWmvVlcNoMemory;
    }
    table->entry_count = static_cast<std::int32_t>(entries);
    table->node_count = node_count;
    std::uint32_t offset = 0;
    for (std::int32_t k = 0; k < node_count; ++k) {
        table->nodes[k] = WmvVlcNode{tree[k].width, offset};
        offset += 1u << tree[k].width;
    }
    // Level starts are entry offsets; levels without sub-tables hold the total.
    for (int l = 0; l < kWmvVlcMaxLevels; ++l)
        table->level_starts[l] = level_node_start[l] >= 0 ? static_cast<std::int32_t>(table->nodes[level_node_start[l]].first)
                                                         : table->entry_count;
    for (std::int32_t i = 0; i < table->entry_count; ++i) table->entries[i] = kWmvVlcUnassigned;
    // Links go in before any symbol, so a short code that covers a longer one's prefix meets an
    // occupied entry below and is refused. The root has no parent, hence the start at 1.
    for (std::int32_t k = 1; k < node_count; ++k)
        table->entries[table->nodes[tree[k].parent].first + tree[k].prefix] = static_cast<std::uint16_t>(k);

    // Follows each code down the links, then writes it to every index that begins with its last
    // bits. In a sub-table of width 4, a remainder of 2 bits with value 2 fills entries 8 to 11,
    // each recording 2 consumed bits.
    for (std::int32_t s = 0; s < n; ++s) {
        std::int32_t r = static_cast<std::int32_t>(WmvCodeLength(table->codes[s]));
        // A symbol left out of the code gets no entry. Its zero length would also look like a
        // link, whose top nibble is 0.
        if (r == 0) continue;
        std::uint32_t v = WmvCodeValue(table->codes[s]);
        std::int32_t node = 0;
        while (table->nodes[node].width < r) {
            r -= table->nodes[node].width;
            const std::uint16_t e = table->entries[table->nodes[node].first + (v >> r)];
            if ((e >> 12) != 0 || e == kWmvVlcUnassigned) return kWmvVlcRefused;  // not a prefix code
            node = e;
            v &= wmv_mask(static_cast<std::uint32_t>(r));
        }
        const std::int32_t width = table->nodes[node].width;
        const std::uint32_t first = table->nodes[node].first + (v << (width - r));
        for (std::uint32_t i = 0; i < (1u << (width - r)); ++i) {
            if (table->entries[first + i] != kWmvVlcUnassigned) return kWmvVlcRefused;  // two codes overlap
            table->entries[first + i] = static_cast<std::uint16_t>(r << 12 | s);
        }
    }
    if (n > 0 && node_count > 0) table->root_width = table->nodes[0].width;
    return kWmvVlcOk;
}

// Works on a local copy of the bit count and stores it back on leaving the walk, so bits used by
// the levels already passed stay consumed even when the code turns out unassigned.
std::uint32_t wmv_decode_vlc_levels(const WmvVlcTable* table, WmvBitReader* r) {
    if (!table->nodes || !table->entries) {
        r->status = kWmvReaderFailed;
        return 0;
    }
    // A full cache holds every code; only the frame's end leaves fewer bits,
    // and those past it read as zeros.
    const std::uint32_t longest = static_cast<std::uint32_t>(table->max_length);
    if (r->cache_bits < longest && !wmv_bitreader_fill(r, longest)) return 0;
    const std::uint64_t cache = r->cache;
    std::uint32_t left = r->cache_bits;
    std::int32_t node = 0;
    for (int level = 0; level < kWmvVlcMaxLevels; ++level) {
        const WmvVlcNode& nd = table->nodes[node];
        const std::uint32_t w = static_cast<std::uint32_t>(nd.width);
        // Takes the next w bits, padded with zeros on the right when fewer remain: 3 bits 101 with
        // w = 5 give 10100, index 20. The mask drops cache bits above the unread ones.
        const std::uint32_t index = static_cast<std::uint32_t>(left >= w ? cache >> (left - w) : cache << (w - left)) &
                                    wmv_mask(w);
        const std::uint16_t e = table->entries[nd.first + index];
        if (e >> 12) {
            const std::uint32_t length = e >> 12;
            if (left >= length) {
                left -= length;
            } else if (r->status == kWmvReaderOk) {
                r->status = kWmvReaderEnd;  // the code is cut by the frame's end
            }
            r->cache_bits = left;
            return e & 0x0FFF;
        }
        if (e == kWmvVlcUnassigned) {
            r->cache_bits = left;
            r->status = kWmvReaderFailed;
            return 0;
        }
        // A link consumes the whole index width, unlike a symbol, which consumes only its recorded
        // length.
        if (left >= w) {
            left -= w;
        } else {
            // The code runs past the frame's end: the rest reads as zeros.
            if (r->status == kWmvReaderOk) r->status = kWmvReaderEnd;
            left = 0;
            r->bytes_left = 0;
        }
        node = e;
    }
    // Still on a link after six levels: the walk is bounded and ends as a failure.
    r->cache_bits = left;
    r->status = kWmvReaderFailed;
    return 0;
}
