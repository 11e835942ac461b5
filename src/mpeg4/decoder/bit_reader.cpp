/*
 * Bytes flow from the FIFO into input_buf, from there into the left-aligned 64-bit cache, and out
 * of it through a peek followed by a skip. A skip never loads anything, so the routines here show
 * bits before they drop them. Once the reader stands on a byte boundary, the start-code search may
 * pass over bytes without the cache, but it keeps the byte count in step so that bit positions
 * stay right. The code builders turn tables of '0'/'1' strings into structures that own their
 * memory and are released by the matching free functions, which also accept half-built ones.
 */
#include "mpeg4/decoder/bit_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/vlc_tables.h"

void mpeg4_init_bit_reader(MPEG4BitReader* br, ByteFifo* fifo) {
    br->cache = 0;
    br->count = 0;
    // An empty range makes the first fill call mpeg4_refill, so nothing is read from the FIFO
    // during setup.
    br->read_ptr = br->read_end = br->input_buf;
    br->input_fifo = fifo;
    br->loaded = 0;
    for (int i = 0; i < 16; i += 4) {
        br->end_pattern[i] = 0x00;
        br->end_pattern[i + 1] = 0x00;
        br->end_pattern[i + 2] = 0x01;
        br->end_pattern[i + 3] = 0xB1;
    }
}

// Replaces the whole byte range, so bytes still between read_ptr and read_end would be lost;
// callers wait until the range is used up. The loaded count is left alone because it grows as
// bytes leave the range. A null FIFO acts like an exhausted one, and later calls then restart the
// end pattern from its first byte.
void mpeg4_refill(MPEG4BitReader* br) {
    std::int32_t n = br->input_fifo ? br->input_fifo->Read(br->input_buf, kMPEG4InputBufferBytes) : 0;
    if (n > 0) {
        br->read_ptr = br->input_buf;
        br->read_end = br->input_buf + n;
    } else {
        br->read_ptr = br->end_pattern;
        br->read_end = br->end_pattern + sizeof br->end_pattern;
    }
}

// Works in steps of at most 32 bits because that is what one show delivers: n = 70 goes as 32, 32
// and 6. Zero or a negative n consumes nothing.
void mpeg4_flush_bits(MPEG4BitReader* br, std::int64_t n) {
    while (n > 0) {
        int step = n > 32 ? 32 : static_cast<int>(n);
        mpeg4_show_bits(br, step);
        mpeg4_skip_bits(br, step);
        n -= step;
    }
}

namespace {

// The stuffing skip of nextbits_bytealigned: the bits to the boundary, or a
// whole 0x7F byte when aligned.
int AlignedSkip(MPEG4BitReader* br) {
    // With 13 bits cached, 13 & 7 = 5 bits remain before the boundary.
    int k = mpeg4_bits_to_align(br);
    if (k == 0) return mpeg4_show_bits(br, 8) == 0x7F ? 8 : 0;
    return k;
}

}  // namespace

std::uint32_t mpeg4_show_bits_aligned(MPEG4BitReader* br, int n) {
    int skip = AlignedSkip(br);
    // Stuffing and wanted bits are peeked together, so nothing has to be put back. With skip = 8
    // and n = 32 the cache is shifted down by 24 and the cast to 32 bits drops the stuffing by
    // itself.
    std::uint32_t v = mpeg4_show_bits(br, skip + n);
    // A shift of a 32-bit one by 32 would be undefined, hence the separate case.
    return n >= 32 ? v : v & ((std::uint32_t(1) << n) - 1);
}

void mpeg4_byte_align(MPEG4BitReader* br) {
    int skip = AlignedSkip(br);
    mpeg4_show_bits(br, skip);
    mpeg4_skip_bits(br, skip);
}

// Both tests only peek, so a result of 0 leaves the reader where it was. On a match the stuffing
// is consumed, while the marker itself stays for the caller to read.
int mpeg4_check_resync_marker(MPEG4BitReader* br, const MPEG4VolState* vol, const MPEG4VopHeader* vop) {
    int length = 17;
    if (vop && vol && vol->video_object_layer_shape != kShapeBinaryOnly && vop->vop_coding_type != kVopS)
        length = mpeg4_resync_length(vop->vop_coding_type, vop->vop_fcode_forward, vop->vop_fcode_backward);
    // 23 zeros and a one are a start code prefix, which is ruled out before the shorter marker is
    // tried.
    if (mpeg4_show_bits_aligned(br, 24) == 1) return 0;
    if (mpeg4_show_bits_aligned(br, length) == 1) {
        mpeg4_byte_align(br);
        return 1;
    }
    return 0;
}

int mpeg4_start_code_class(std::uint32_t value) {
    if (value == 0xB0) return kScVisualObjectSequence;
    if (value == 0xB1) return kScSequenceEnd;
    if (value <= 0x1F) return kScVideoObject;
    if (value >= 0x20 && value <= 0x2F) return kScVideoObjectLayer;
    if (value == 0xB3) return kScGroupOfVop;
    if (value == 0xB6) return kScVop;
    if (value == 0xB2) return kScUserData;
    return kScOther;
}

namespace {

// Every place the search stops at starts with two zero bytes. From a byte
// boundary, passes over the bytes that cannot start such a pair without
// looking at each bit by bit: in the cache, then in the input buffer with a
// byte search. Stops at a possible pair (or where the buffer ends), with
// what was passed consumed as the byte steps of the search would have.
void PassToZeroPair(MPEG4BitReader* br) {
    // Two cached bytes can be judged at once. For cached bytes 12 00 00 the first round drops 12
    // and the second stops at the zero pair.
    while (br->count >= 16) {
        if ((br->cache >> 48) == 0) return;
        mpeg4_skip_bits(br, 8);
    }
    if (br->count == 8) {
        // The partner of the last cached byte is still in the buffer. If the buffer is used up the
        // partner is unknown, so the search stops here and the caller's next show loads it.
        if ((br->cache >> 56) == 0 && (br->read_ptr >= br->read_end || *br->read_ptr == 0)) return;
        mpeg4_skip_bits(br, 8);
    }
    // The byte search below is valid only with an empty cache, when read_ptr is the next unread
    // byte of the stream.
    if (br->count != 0) return;
    const std::uint8_t* p = br->read_ptr;
    const std::uint8_t* end = br->read_end;
    while (p < end) {
        const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
        if (!zero) {
            p = end;
            break;
        }
        p = static_cast<const std::uint8_t*>(zero);
        // A zero at the buffer's end may pair with the next buffer's start.
        if (p + 1 == end || p[1] == 0) break;
        // The byte after this zero is not zero, so neither can start a pair. In 00 05 00 00 the
        // search goes from index 0 straight to index 2.
        p += 2;
    }
    // These bytes never enter the cache, so they are counted here; mpeg4_bit_position would fall
    // behind otherwise.
    br->loaded += p - br->read_ptr;
    br->read_ptr = p;
}

}  // namespace

int mpeg4_next_start_code(MPEG4BitReader* br, int mode) {
    mpeg4_byte_align(br);
    for (;;) {
        // Repeated after each single-byte step, so the costlier peeks below run only at candidate
        // positions.
        PassToZeroPair(br);
        if (mpeg4_show_bits(br, 24) == 1) {
            std::uint32_t value = mpeg4_show_bits(br, 32) & 0xFF;
            // In mode 2 a start code outside 0x20 to 0x2F is stepped over like ordinary data.
            if (mode != 2 || (value >= 0x20 && value <= 0x2F)) return mpeg4_start_code_class(value);
        } else if ((mode == 0 || mode == 2) && mpeg4_show_bits(br, 22) == 0x20) {
            return kScShortHeaderPicture;
        } else if ((mode == 5 || mode == 6) && mpeg4_show_bits(br, 16) == 0 && mpeg4_show_bits(br, 23) != 0) {
            return kScResyncMarker;
        }
        mpeg4_skip_bits(br, 8);
    }
}

// Prefix tree.

namespace {

MPEG4VlcNode* NewNode(std::uint8_t bit) {
    MPEG4VlcNode* n = new (std::nothrow) MPEG4VlcNode;
    if (n) {
        n->bit = bit;
        // A node counts as inner until a code ends on it, so 9999 cannot serve as a code's value.
        n->value = kMPEG4InnerNode;
        n->left = n->right = nullptr;
    }
    return n;
}

}  // namespace

// Codes are grouped by their number of leading zeros, and the node in roots[z] stands for the '1'
// that ends the run. For "0011" that is roots[2], whose right child holds the value. The table
// ends at a null code pointer; null is returned when memory runs out.
MPEG4VlcTree* mpeg4_build_vlc_tree(const MPEG4VlcCode* table) {
    int max_zeros = 0;
    for (const MPEG4VlcCode* c = table; c->code; ++c) {
        int z = 0;
        while (c->code[z] == '0') ++z;
        if (z > max_zeros) max_zeros = z;
    }
    MPEG4VlcTree* tree = new (std::nothrow) MPEG4VlcTree;
    if (!tree) return nullptr;
    tree->max_zeros = static_cast<std::uint16_t>(max_zeros);
    tree->roots = new (std::nothrow) MPEG4VlcRoot[static_cast<std::size_t>(max_zeros) + 1];
    if (!tree->roots) {
        delete tree;
        return nullptr;
    }
    // The entries are cleared before any node exists, so mpeg4_free_vlc_tree can run after a
    // failure at any later point.
    for (int i = 0; i <= max_zeros; ++i) tree->roots[i] = {tree->max_zeros, nullptr};
    for (const MPEG4VlcCode* c = table; c->code; ++c) {
        const char* s = c->code;
        int z = 0;
        while (s[z] == '0') ++z;
        MPEG4VlcRoot& root = tree->roots[z];
        if (s[z] == '\0') {
            // A code of zeros only is a bit-0 leaf in its entry.
            MPEG4VlcNode* leaf = NewNode(0);
            if (!leaf) {
                std::fprintf(stderr, "Not enough memory in malloc\n File %s Line %ld\n",
                             "mpeg4/decoder/bit_reader", 408L);
                mpeg4_free_vlc_tree(tree);
                return nullptr;
            }
            leaf->value = static_cast<std::uint16_t>(c->value);
            mpeg4_free_vlc_node(root.node);
            root.node = leaf;
            continue;
        }
        if (!root.node) root.node = NewNode(1);
        if (!root.node) {
            mpeg4_free_vlc_tree(tree);
            return nullptr;
        }
        MPEG4VlcNode* node = root.node;
        // Starts behind the first '1', which the root node already represents.
        for (const char* p = s + z + 1; *p; ++p) {
            MPEG4VlcNode** child = *p == '0' ? &node->left : &node->right;
            if (!*child) *child = NewNode(*p == '0' ? 0 : 1);
            if (!*child) {
                mpeg4_free_vlc_tree(tree);
                return nullptr;
            }
            node = *child;
        }
        node->value = static_cast<std::uint16_t>(c->value);
    }
    return tree;
}

void mpeg4_free_vlc_node(MPEG4VlcNode* node) {
    if (!node) return;
    mpeg4_free_vlc_node(node->left);
    mpeg4_free_vlc_node(node->right);
    delete node;
}

void mpeg4_free_vlc_tree(MPEG4VlcTree* tree) {
    if (!tree) return;
    if (tree->roots)
        for (int i = 0; i <= tree->max_zeros; ++i) mpeg4_free_vlc_node(tree->roots[i].node);
    delete[] tree->roots;
    delete tree;
}

int mpeg4_read_tree_code(MPEG4BitReader* br, const MPEG4VlcTree* tree) {
    if (!tree) return kMpeg4Fail;
    int z = 0;
    while (mpeg4_show_bits(br, 1) == 0) {
        // No code has more leading zeros than max_zeros, and the limit also keeps z inside roots.
        if (z >= tree->max_zeros) return kMpeg4Fail;
        mpeg4_skip_bits(br, 1);
        ++z;
    }
    const MPEG4VlcNode* node = tree->roots[z].node;
    if (!node) return kMpeg4Fail;
    // A code of zeros only is complete here; the 1 just seen belongs to what follows and is left
    // unread.
    if (node->bit == 0) return node->value;
    if (mpeg4_get_bits(br, 1) != 1) return kMpeg4Fail;
    while (node->value == kMPEG4InnerNode) {
        node = mpeg4_get_bits(br, 1) ? node->right : node->left;
        if (!node) return kMpeg4Fail;
    }
    return node->value;
}

// Reversible-VLC table.

MPEG4RvlcTable* mpeg4_build_rvlc_table(const MPEG4VlcCode* table) {
    int longest = 0;
    for (const MPEG4VlcCode* c = table; c->code; ++c) {
        int len = static_cast<int>(std::strlen(c->code));
        if (len > longest) longest = len;
    }
    // The pair arrays begin at length 3, so a shorter table would leave none to allocate.
    if (longest < 3) return nullptr;
    MPEG4RvlcTable* t = new (std::nothrow) MPEG4RvlcTable{};
    if (!t) return nullptr;
    // Set before the allocations, because mpeg4_free_rvlc_table derives the number of arrays from
    // it.
    t->max_length_plus_1 = static_cast<std::uint16_t>(longest + 1);
    int pairs = longest - 2;
    t->one_table = new (std::nothrow) std::uint16_t[static_cast<std::size_t>(2 * longest - 2)];
    // The zeroed pointers let the free function run when only some arrays were allocated. For a
    // longest code of 5 there are 3 lengths and 6 arrays.
    t->pairs = new (std::nothrow) std::uint16_t*[static_cast<std::size_t>(2 * pairs)]();
    bool ok = t->one_table && t->pairs;
    for (int k = 0; ok && k < pairs; ++k) {
        for (int e = 0; e < 2 && ok; ++e) {
            t->pairs[2 * k + e] = new (std::nothrow) std::uint16_t[static_cast<std::size_t>(k + 1)];
            ok = t->pairs[2 * k + e] != nullptr;
            if (ok)
                for (int i = 0; i <= k; ++i) t->pairs[2 * k + e][i] = kMPEG4RvlcNone;
        }
    }
    if (!ok) {
        mpeg4_free_rvlc_table(t);
        return nullptr;
    }
    for (int i = 0; i < 2 * longest - 2; ++i) t->one_table[i] = kMPEG4RvlcNone;
    for (const MPEG4VlcCode* c = table; c->code; ++c) {
        int len = static_cast<int>(std::strlen(c->code));
        int last = c->code[len - 1] == '1';
        if (c->code[0] == '1') {
            // Length 2 maps to entries 0 and 1, and length 5 ending in '1' to 2 * 5 + 1 - 4 = 7.
            int idx = 2 * len + last - 4;
            if (idx >= 0 && idx < 2 * longest - 2) t->one_table[idx] = static_cast<std::uint16_t>(c->value);
        } else if (len >= 3) {
            int m = 0;
            while (c->code[1 + m] == '1') ++m;
            // "01101" has length 5, ends in '1' and has two ones after the zero: k = 2, so it goes
            // to pairs[5][2].
            int k = len - 3;
            if (m <= k) t->pairs[2 * k + last][m] = static_cast<std::uint16_t>(c->value);
        }
    }
    return t;
}

void mpeg4_free_rvlc_table(MPEG4RvlcTable* table) {
    if (!table) return;
    delete[] table->one_table;
    if (table->pairs) {
        int pairs = table->max_length_plus_1 - 3;
        for (int i = 0; i < 2 * pairs; ++i) delete[] table->pairs[i];
    }
    delete[] table->pairs;
    delete table;
}

// Uses the same index formulas as the builder, so the two must change together. The table must not
// be null.
std::uint16_t mpeg4_rvlc_lookup(const MPEG4RvlcTable* table, int length, bool first_is_one, bool last_is_one,
                                int ones_after_zero) {
    int longest = table->max_length_plus_1 - 1;
    if (length < 3 || length > longest) return kMPEG4RvlcNone;
    if (first_is_one) return table->one_table[2 * length + (last_is_one ? 1 : 0) - 4];
    int k = length - 3;
    if (ones_after_zero < 0 || ones_after_zero > k) return kMPEG4RvlcNone;
    return table->pairs[2 * k + (last_is_one ? 1 : 0)][ones_after_zero];
}

void* mpeg4_aligned_malloc(std::size_t size, std::size_t alignment) {
    // The distance stored in front of the block must fit one byte, and the size limit keeps the
    // sum below from wrapping.
    if (alignment < 1 || alignment > 255 || size > (std::size_t(1) << 40)) return nullptr;
    std::uint8_t* raw = static_cast<std::uint8_t*>(std::malloc(size + alignment));
    if (!raw) return nullptr;
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(raw);
    // Moves up by 1 to alignment bytes even if raw is aligned already, so a byte for the distance
    // exists in front. From address 1000 with alignment 64 the block starts at 1024 and the
    // distance is 24; from 1024 it starts at 1088.
    std::uintptr_t aligned = (a / alignment + 1) * alignment;
    std::uint8_t* p = reinterpret_cast<std::uint8_t*>(aligned);
    p[-1] = static_cast<std::uint8_t>(aligned - a);
    return p;
}

// Accepts only blocks from mpeg4_aligned_malloc, since the byte in front of the block is what
// leads back to the address malloc gave.
void mpeg4_aligned_free(void* block) {
    if (!block) return;
    std::uint8_t* p = static_cast<std::uint8_t*>(block);
    std::free(p - p[-1]);
}
