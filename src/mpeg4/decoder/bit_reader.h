// The decoder's bit reader over its input FIFO: MSB-first reads and peeks,
// the stuffing and alignment rules of next_start_code and
// nextbits_bytealigned, resync markers, the start-code search with its
// classes, the two builders that turn code strings into a prefix tree and
// a reversible-VLC table, and the 64-byte-aligned allocator.
//
// Once the FIFO is exhausted the reader continues on four copies of the
// end code 00 00 01 B1, so a reader in progress sees end codes and the
// next search returns class 8.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteFifo;
struct MPEG4VolState;
struct MPEG4VopHeader;

inline constexpr int kMPEG4InputBufferBytes = 2048;

struct MPEG4BitReader {
    // Unread bits, left-aligned (the next bit is bit 63); only whole bytes
    // enter, so the unread count modulo 8 is the distance to the next byte
    // boundary.
    std::uint64_t cache;
    std::int32_t count;
    const std::uint8_t* read_ptr;
    const std::uint8_t* read_end;
    ByteFifo* input_fifo;
    // Bytes handed to the reader so far (position of read_ptr in the stream).
    std::int64_t loaded;
    std::uint8_t input_buf[kMPEG4InputBufferBytes];
    std::uint8_t end_pattern[16];
};

void mpeg4_init_bit_reader(MPEG4BitReader* br, ByteFifo* fifo);
// Reads the next block of the FIFO into the input buffer (or the end
// pattern when the FIFO gives nothing).
void mpeg4_refill(MPEG4BitReader* br);

// Loads bytes until at least n (at most 57) bits are cached.
inline void mpeg4_fill_bits(MPEG4BitReader* br, int n) {
    while (br->count < n) {
        if (br->read_end - br->read_ptr >= 8) {
            const std::uint8_t* p = br->read_ptr;
            std::uint64_t w = (std::uint64_t(p[0]) << 56) | (std::uint64_t(p[1]) << 48) |
                              (std::uint64_t(p[2]) << 40) | (std::uint64_t(p[3]) << 32) |
                              (std::uint64_t(p[4]) << 24) | (std::uint64_t(p[5]) << 16) |
                              (std::uint64_t(p[6]) << 8) | std::uint64_t(p[7]);
            int take = (64 - br->count) >> 3;
            int total = br->count + take * 8;
            std::uint64_t add = w >> br->count;
            // Only the whole bytes taken enter the cache.
            if (total < 64) add &= ~(~std::uint64_t(0) >> total);
            br->cache |= add;
            br->count = total;
            br->read_ptr += take;
            br->loaded += take;
            return;
        }
        if (br->read_ptr >= br->read_end) mpeg4_refill(br);
        br->cache |= std::uint64_t(*br->read_ptr++) << (56 - br->count);
        br->loaded += 1;
        br->count += 8;
    }
}

// The next n bits (0..32), not consumed.
inline std::uint32_t mpeg4_show_bits(MPEG4BitReader* br, int n) {
    if (n <= 0) return 0;
    if (br->count < n) mpeg4_fill_bits(br, n);
    return static_cast<std::uint32_t>(br->cache >> (64 - n));
}

// Consumes n bits that a preceding show has loaded.
inline void mpeg4_skip_bits(MPEG4BitReader* br, int n) {
    if (n <= 0) return;
    br->cache <<= n;
    br->count -= n;
}

inline std::uint32_t mpeg4_get_bits(MPEG4BitReader* br, int n) {
    std::uint32_t v = mpeg4_show_bits(br, n);
    mpeg4_skip_bits(br, n);
    return v;
}

inline std::uint32_t mpeg4_get_bit(MPEG4BitReader* br) { return mpeg4_get_bits(br, 1); }

// Consumes n bits of any count (skips data).
void mpeg4_flush_bits(MPEG4BitReader* br, std::int64_t n);

// The next 32 bits, not consumed.
inline std::uint32_t mpeg4_show_32(MPEG4BitReader* br) { return mpeg4_show_bits(br, 32); }

inline int mpeg4_bits_to_align(const MPEG4BitReader* br) { return br->count & 7; }

// Bits consumed since the reader was set up.
inline std::int64_t mpeg4_bit_position(const MPEG4BitReader* br) { return br->loaded * 8 - br->count; }

// nextbits_bytealigned(): the n bits after the stuffing to the next byte
// boundary (after a whole 0x7F byte when already aligned), not consumed.
std::uint32_t mpeg4_show_bits_aligned(MPEG4BitReader* br, int n);
// Consumes that stuffing (the pattern is not checked).
void mpeg4_byte_align(MPEG4BitReader* br);
// The bits to the boundary (8 when aligned) are a 0 followed by ones.
inline bool mpeg4_valid_stuffing(MPEG4BitReader* br) {
    int k = mpeg4_bits_to_align(br);
    if (k == 0) k = 8;
    return mpeg4_show_bits(br, k) == (std::uint32_t(1) << (k - 1)) - 1;
}
// Inline: it is asked after every macroblock, and the stuffing test
// mostly fails at once.
inline bool mpeg4_resync_marker_follows(MPEG4BitReader* br, int length) {
    return mpeg4_valid_stuffing(br) && mpeg4_show_bits_aligned(br, length) == 1;
}
// At a resync marker of the VOP's length: consumes the stuffing before it
// and returns 1; 0 when a start code or anything else follows.
int mpeg4_check_resync_marker(MPEG4BitReader* br, const MPEG4VolState* vol, const MPEG4VopHeader* vop);

// Start-code classes of mpeg4_next_start_code.
enum MPEG4StartCodeClass {
    kScVisualObjectSequence = 0,
    kScVideoObject = 1,
    kScVideoObjectLayer = 2,
    kScGroupOfVop = 3,
    kScVop = 4,
    kScResyncMarker = 5,
    kScUserData = 6,
    kScOther = 7,
    kScSequenceEnd = 8,
    kScShortHeaderPicture = 9,
    kScHeaderError = 11,
};

// Searches from the next byte boundary; nothing is consumed at the
// position where the search stops. Modes: 0 stream start, 5 between and
// inside VOPs (resync markers stop), 2 only layer start codes, 6 as 5.
int mpeg4_next_start_code(MPEG4BitReader* br, int mode);
// Class of a start code value.
int mpeg4_start_code_class(std::uint32_t value);

// Prefix tree of a code table of code strings.
struct MPEG4VlcNode {
    std::uint8_t bit;
    std::uint16_t value;  // 9999: inner node
    MPEG4VlcNode* left;
    MPEG4VlcNode* right;
};
struct MPEG4VlcRoot {
    std::uint16_t max_zeros;
    MPEG4VlcNode* node;
};
struct MPEG4VlcTree {
    std::uint16_t max_zeros;
    MPEG4VlcRoot* roots;  // max_zeros + 1 entries
};
inline constexpr std::uint16_t kMPEG4InnerNode = 9999;

struct MPEG4VlcCode;
MPEG4VlcTree* mpeg4_build_vlc_tree(const MPEG4VlcCode* table);
void mpeg4_free_vlc_tree(MPEG4VlcTree* tree);
void mpeg4_free_vlc_node(MPEG4VlcNode* node);
// Decodes one code: the value, or -1.
int mpeg4_read_tree_code(MPEG4BitReader* br, const MPEG4VlcTree* tree);

// Reversible-VLC table: codes beginning with '1' by length and last
// character, codes beginning with '0' by length, last character and the
// number of '1' characters after the leading '0'.
struct MPEG4RvlcTable {
    std::uint16_t** pairs;     // 2 * (L - 2) arrays; pair k: length k + 3
    std::uint16_t* one_table;  // 2L - 2 entries
    std::uint16_t max_length_plus_1;
};
inline constexpr std::uint16_t kMPEG4RvlcNone = 0xFFFF;
MPEG4RvlcTable* mpeg4_build_rvlc_table(const MPEG4VlcCode* table);
void mpeg4_free_rvlc_table(MPEG4RvlcTable* table);
// Looks a code up: its value or kMPEG4RvlcNone.
std::uint16_t mpeg4_rvlc_lookup(const MPEG4RvlcTable* table, int length, bool first_is_one, bool last_is_one,
                                int ones_after_zero);

void* mpeg4_aligned_malloc(std::size_t size, std::size_t alignment);
void mpeg4_aligned_free(void* block);
