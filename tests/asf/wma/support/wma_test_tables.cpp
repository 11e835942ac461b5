/*
 * Builds small prefix-code tables and the bitstreams that match them, so tests can drive the
 * decoder with known symbols. Code lengths become canonical codes in CodeSet, BuildTree puts those
 * codes in a binary trie, and Emit flattens the trie into 16-bit entries. StreamWriter looks up
 * the same CodeSet objects when it writes, so writer and tables agree by construction. Its gain
 * must be written before the levels, because the gain sets the width of escaped levels. The packed
 * bits go through ReservoirPacket and reach the decoder in pieces from PacketInput.
 */
#include "asf/wma/support/wma_test_tables.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace wmatest {

namespace {

// One bit of code per level. The length kept in a leaf is that of the whole code, since the
// flattened entry stores the total and not the bits left within its node.
struct Trie {
    std::unique_ptr<Trie> child[2];
    bool leaf = false;
    std::uint32_t value = 0;
    int length = 0;
};

// What the `width` bits of slot `slot` reach from `node`: a leaf (within
// those bits) or a node `width` levels down (null: no code there).
const Trie* Follow(const Trie* node, int slot, int width) {
    // Stopping at a leaf makes a code that ends inside the node fill every slot sharing its
    // prefix: a leaf one bit down in a four-way node answers two slots.
    for (int i = width - 1; i >= 0 && node && !node->leaf; --i) node = node->child[(slot >> i) & 1].get();
    return node;
}

// Appends the node's block and then its subtrees, returning the block's index. Positions are kept
// as indexes because the recursion grows the vector and may move its storage.
std::uint32_t Emit(const Trie* node, int depth, std::vector<std::uint16_t>& out) {
    const int width = depth < 16 ? 2 : 1;
    const int slots = 1 << width;
    const std::uint32_t block = static_cast<std::uint32_t>(out.size());
    // Slots without a code keep 0, an offset that points back at the slot itself.
    out.resize(block + slots, 0);
    // Values of 1020 and more sit behind the block, one entry each.
    std::vector<const Trie*> escaped;
    for (int s = 0; s < slots; ++s) {
        const Trie* t = Follow(node, s, width);
        if (t && t->leaf && t->value >= 1020 && std::find(escaped.begin(), escaped.end(), t) == escaped.end())
            escaped.push_back(t);
    }
    // These have to follow the block directly, before any child is emitted, because a leaf can
    // only reach a few entries ahead.
    for (const Trie* t : escaped) out.push_back(static_cast<std::uint16_t>(t->value));
    for (int s = 0; s < slots; ++s) {
        const Trie* t = Follow(node, s, width);
        if (!t) continue;
        if (t->leaf) {
            std::uint32_t v = t->value;
            if (v >= 1020) {
                auto e = static_cast<std::uint32_t>(std::find(escaped.begin(), escaped.end(), t) - escaped.begin());
                // Counts from the slot to its value behind the block. With four slots, slot 3 and
                // the first escaped value give 1, stored as 1020; slot 0 and the same value give
                // 4, stored as 1023.
                std::uint32_t distance = static_cast<std::uint32_t>(slots - s) + e;
                if (distance < 1 || distance > 4) throw std::logic_error("escaped values too far from their leaf");
                v = 1020 + distance - 1;
            }
            // Bit 15 marks a leaf, bits 10 to 14 hold the code length and the low ten bits the
            // value, of which 1020 to 1023 are taken by the distances.
            out[block + s] = static_cast<std::uint16_t>(0x8000 | t->length << 10 | v);
        } else {
            std::uint32_t at = Emit(t, depth + width, out);
            // The offset is relative to this slot, not to the block, and must stay below 0x8000 or
            // it would read as a leaf.
            out[block + s] = static_cast<std::uint16_t>(at - (block + s));
        }
    }
    return block;
}

}  // namespace

std::vector<std::uint16_t> BuildTree(const std::vector<std::pair<Code, std::uint32_t>>& codes) {
    Trie root;
    for (const auto& [c, value] : codes) {
        Trie* t = &root;
        // Highest bit first, the order in which the code is written to the stream.
        for (int i = c.length - 1; i >= 0; --i) {
            auto& next = t->child[(c.bits >> i) & 1];
            if (!next) next = std::make_unique<Trie>();
            t = next.get();
        }
        t->leaf = true;
        t->value = value;
        t->length = c.length;
    }
    std::vector<std::uint16_t> out;
    Emit(&root, 0, out);
    return out;
}

CodeSet::CodeSet(const std::vector<std::pair<std::uint32_t, int>>& lengths) {
    auto sorted = lengths;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    std::uint64_t next = 0;
    int length = 0;
    std::vector<std::pair<Code, std::uint32_t>> codes;
    for (const auto& [value, bits] : sorted) {
        // Codes of one length are consecutive, and a longer length appends zero bits. Value 5 with
        // 1 bit and value 6 with 2 bits get 0 and 10, leaving 11 unused.
        next <<= (bits - length);
        length = bits;
        // A carry out of the length means no code is left: a third 1-bit code would be 2, which
        // does not fit in one bit.
        if (next >> bits) throw std::logic_error("code lengths over-full");
        Code c{static_cast<std::uint32_t>(next), bits};
        codes_[value] = c;
        codes.push_back({c, value});
        ++next;
    }
    entries_ = BuildTree(codes);
}

Code CodeSet::code(std::uint32_t value) const {
    auto it = codes_.find(value);
    if (it == codes_.end()) throw std::logic_error("no code for the value");
    return it->second;
}

TestTables::TestTables() {
    std::vector<std::pair<std::uint32_t, int>> lengths;
    for (int d = 0; d <= 10; ++d) {
        // Differences of d either way cost 2 + d bits, from 3 bits at 1 to 12 at 10. With the
        // single 1-bit code these lengths fit a prefix code with a little room to spare.
        int bits = d == 0 ? 1 : 2 + d;
        lengths.push_back({static_cast<std::uint32_t>(60 + d), bits});
        if (d) lengths.push_back({static_cast<std::uint32_t>(60 - d), bits});
    }
    exponents_ = CodeSet(lengths);
    lengths.clear();
    for (int d = 0; d <= 8; ++d) {
        int bits = d == 0 ? 1 : 2 + d;
        lengths.push_back({static_cast<std::uint32_t>(18 + d), bits});
        if (d) lengths.push_back({static_cast<std::uint32_t>(18 - d), bits});
    }
    noisePowers_ = CodeSet(lengths);
    for (int cls = 1; cls <= 3; ++cls) {
        for (int set = 0; set < 2; ++set) {
            // Symbol 0 escapes, symbol 1 ends the block, and 1030 is large enough to need a value
            // stored behind its node.
            lengths = {{0, 4}, {1, 2}, {1030, 7}};
            auto& runs = runs_[cls - 1][set];
            auto& levels = levels_[cls - 1][set];
            // Indexed by symbol minus 2, as the first two symbols have no run or level. Entries
            // between the sixteenth and the last stay zero and have no code.
            runs.assign(1030 - 2 + 1, 0);
            levels.assign(1030 - 2 + 1, 0);
            for (int i = 0; i < 16; ++i) {
                lengths.push_back({static_cast<std::uint32_t>(2 + i), 4 + i / 4 + (i % 4 == 3 ? 1 : 0)});
                runs[i] = static_cast<std::uint16_t>(i % 4);
                levels[i] = static_cast<std::uint16_t>(1 + i / 4 + set + 10 * (cls - 1));
            }
            runs[1030 - 2] = 7;
            levels[1030 - 2] = static_cast<std::uint16_t>(9 + set);
            runLevel_[cls - 1][set] = CodeSet(lengths);
            WmaRunLevelTable& t = tables_.runLevel[cls - 1][set];
            // Taken from the stored member after its assignment, as the table points into that
            // object's entries. The run and level pointers likewise refer to member vectors, which
            // must not be resized afterwards.
            t.codes = runLevel_[cls - 1][set].table();
            t.runs = runs.data();
            t.levels = levels.data();
            t.symbols = static_cast<std::uint32_t>(runs.size());
        }
    }
    tables_.exponentCodes = exponents_.table();
    tables_.noisePowerCodes = noisePowers_.table();
    for (int i = 0; i < kWmaLspCount; ++i) {
        int size = 1 << kWmaLspBits[i];
        lsp_[i].resize(size);
        for (int j = 0; j < size; ++j)
            lsp_[i][j] = static_cast<float>(std::cos(3.14159265358979323846 * (i + 1 + (j - size / 2.0) / (2.0 * size)) / 11.5));
        tables_.lspCodebooks[i] = lsp_[i].data();
    }
}

// The result 0 for no match is also the escape symbol. In class 1, set 0, run 2 and level 3 match
// i = 10 and give symbol 12.
std::uint32_t TestTables::symbol(int tableClass, int set, int run, int level) const {
    const auto& runs = runs_[tableClass - 1][set];
    const auto& levels = levels_[tableClass - 1][set];
    for (std::size_t i = 0; i < 16; ++i)
        if (runs[i] == run && levels[i] == level) return static_cast<std::uint32_t>(i + 2);
    if (runs[1030 - 2] == run && levels[1030 - 2] == level) return 1030;
    return 0;
}

HRESULT Create(const TestTables& tables, WmaInput* input, const Format& f, WmaHandle* handle) {
    return wma_create_with_tables(handle, tables.tables(), input, f.version, 2048, f.rate, f.channels,
                                  f.bytesPerSecond, f.blockAlign, f.options, 0);
}

HRESULT PacketInput::SupplyAudioData(const std::uint8_t** data, std::uint32_t* length) {
    ++calls_;
    *data = nullptr;
    *length = 0;
    // Queued failures come before starving and leave both the starve toggle and the packet
    // position untouched.
    if (!failures.empty()) {
        HRESULT hr = failures.front();
        failures.pop_front();
        return hr;
    }
    if (starve) {
        starved_ = !starved_;
        if (starved_) return S_OK;
    }
    bool first = false;
    if (!started_ || offset_ >= current_.size()) {
        if (packets_.empty()) return S_OK;
        current_ = std::move(packets_.front());
        packets_.pop_front();
        offset_ = 0;
        started_ = true;
        first = true;
    }
    // A 300-byte packet in pieces of 128 goes out as 128, 128 and 44 bytes. The pointer refers to
    // the current packet, so it holds only until a later call replaces that packet.
    std::size_t n = std::min<std::size_t>(piece_, current_.size() - offset_);
    *data = current_.data() + offset_;
    *length = static_cast<std::uint32_t>(n);
    offset_ += n;
    return first ? WMA_S_NEW_PACKET : S_OK;
}

StreamWriter& StreamWriter::gain(int gain) {
    escapeWidth_ = gain < 15 ? 13 : gain < 32 ? 12 : gain < 40 ? 11 : gain < 45 ? 10 : 9;
    int rest = gain - 1;
    // A field of 127 means more follows, so the last one is always smaller: gain 200 is sent as
    // 127 and 72, gain 128 as 127 and 0. The gain must be at least 1.
    while (rest >= 127) {
        put(127, 7);
        rest -= 127;
    }
    return put(static_cast<std::uint64_t>(rest), 7);
}

StreamWriter& StreamWriter::exponents(const std::vector<int>& values) {
    int previous = 36;
    std::size_t from = 0;
    if (core_.version == 1 && !values.empty()) {
        put(static_cast<std::uint64_t>(values[0] - 10), 5);
        previous = values[0];
        from = 1;
    }
    for (std::size_t i = from; i < values.size(); ++i) {
        int v = values[i];
        // Steps beyond 10 either way have no code and throw. A first value of 40 is sent as symbol
        // 64, and 35 after it as 55.
        code(tables_.exponents().code(static_cast<std::uint32_t>(v - previous + 60)));
        previous = v;
    }
    return *this;
}

StreamWriter& StreamWriter::levels(int set, const std::vector<int>& coded) {
    const int cls = core_.tableClass;
    const CodeSet& codes = tables_.runLevel(cls, set);
    int last = -1;
    for (int i = 0; i < static_cast<int>(coded.size()); ++i)
        if (coded[i] != 0) last = i;
    int run = 0;
    for (int i = 0; i <= last; ++i) {
        if (coded[i] == 0) {
            ++run;
            continue;
        }
        int magnitude = std::abs(coded[i]);
        std::uint32_t s = tables_.symbol(cls, set, run, magnitude);
        if (s) {
            code(codes.code(s));
            put(coded[i] > 0 ? 1 : 0, 1);
        } else {
            code(codes.code(0));
            put(static_cast<std::uint64_t>(magnitude), escapeWidth_);
            put(static_cast<std::uint64_t>(run), core_.log2Frame);
            put(coded[i] > 0 ? 1 : 0, 1);
        }
        run = 0;
    }
    // A range whose last level is nonzero gets no end symbol, while an all-zero range consists of
    // that symbol alone.
    if (last + 1 < static_cast<int>(coded.size())) code(codes.code(1));
    return *this;
}

testsupport::Bytes ReservoirPacket(const WmaCore& core, int sequence, int frames, std::uint32_t offset,
                                   const testsupport::BitWriter& payload, std::size_t payloadFrom,
                                   std::size_t payloadBits, std::size_t size) {
    testsupport::BitWriter w;
    w.put(static_cast<std::uint64_t>(sequence) & 15, 4);
    w.put(static_cast<std::uint64_t>(frames) & 15, 4);
    w.put(offset, static_cast<int>(core.offsetWidth + 3));
    testsupport::Bytes bytes = payload.build();
    // Copied bit by bit, highest first, because the payload may start in the middle of a byte. The
    // range must lie within the built payload.
    for (std::size_t i = payloadFrom; i < payloadFrom + payloadBits; ++i)
        w.put((bytes[i / 8] >> (7 - i % 8)) & 1, 1);
    testsupport::Bytes out = w.build();
    if (out.size() > size) throw std::logic_error("packet payload larger than the packet");
    out.resize(size, 0);
    return out;
}

}  // namespace wmatest
