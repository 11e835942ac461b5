// Code tables made by the tests, in the slots the decoder's real tables
// would fill, and what the tests need to write bitstreams for them: the
// codes of every value, a WmaInput over packets in pieces, and a decoder
// created with the tables.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "asf/wma/wma_decoder.h"
#include "asf/wma/wma_front.h"
#include "asf/wma/wma_tables.h"
#include "support/builders.h"

namespace wmatest {

struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

// A canonical prefix code over (value, code length) pairs, and its tree in
// the decoder's table format.
class CodeSet {
public:
    CodeSet() = default;
    explicit CodeSet(const std::vector<std::pair<std::uint32_t, int>>& lengths);
    Code code(std::uint32_t value) const;
    bool has(std::uint32_t value) const { return codes_.count(value) != 0; }
    WmaCodeTable table() const { return {entries_.data(), static_cast<std::uint32_t>(entries_.size())}; }
    const std::vector<std::uint16_t>& entries() const { return entries_; }

private:
    std::map<std::uint32_t, Code> codes_;
    std::vector<std::uint16_t> entries_;
};

// The tree of explicit codes (bits, length, value), laid out as the decoder
// reads it; values of 1020 and more go behind their node.
std::vector<std::uint16_t> BuildTree(const std::vector<std::pair<Code, std::uint32_t>>& codes);

// Exponent differences 50..70 (60 the shortest), noise power differences
// 10..26 (18 the shortest), and per class and set a run-level code whose
// symbol 2 + i means run i % 4, level 1 + i / 4 + set + 10 (class - 1), for
// i < 16; symbol 1030 means run 7, level 9 + set. The line spectral pairs
// of codebook i, entry j: cos(pi (i + 1 + (j - size / 2) / (2 size)) / 11.5).
class TestTables {
public:
    TestTables();
    TestTables(const TestTables&) = delete;
    TestTables& operator=(const TestTables&) = delete;
    const WmaTables* tables() const { return &tables_; }
    WmaTables* mutableTables() { return &tables_; }
    const CodeSet& exponents() const { return exponents_; }
    const CodeSet& noisePowers() const { return noisePowers_; }
    const CodeSet& runLevel(int tableClass, int set) const { return runLevel_[tableClass - 1][set]; }
    // The symbol value for (run, level) in a class and set, or 0 for none.
    std::uint32_t symbol(int tableClass, int set, int run, int level) const;
    float lsp(int codebook, int entry) const { return lsp_[codebook][entry]; }

private:
    WmaTables tables_;
    CodeSet exponents_, noisePowers_;
    CodeSet runLevel_[3][2];
    std::vector<std::uint16_t> runs_[3][2], levels_[3][2];
    std::vector<float> lsp_[kWmaLspCount];
};

struct Format {
    std::uint16_t version = 2;
    std::uint32_t rate = 44100;
    std::uint16_t channels = 2;
    std::uint32_t bytesPerSecond = 16000;
    std::uint16_t blockAlign = 2230;
    std::uint16_t options = kWmaOptVlcExponents | kWmaOptBitReservoir;
};

HRESULT Create(const TestTables& tables, WmaInput* input, const Format& format, WmaHandle* handle);
inline WmaDecoder* Internals(WmaHandle handle) { return handle->decoder; }

// Hands out queued packets in pieces of at most `piece` bytes, the first of
// each packet as a new packet; then nothing.
class PacketInput : public WmaInput {
public:
    explicit PacketInput(std::uint32_t piece = 128) : piece_(piece) {}
    // Every other call gives nothing, as an input that has to wait.
    bool starve = false;
    void add(testsupport::Bytes packet) { packets_.push_back(std::move(packet)); }
    HRESULT SupplyAudioData(const std::uint8_t** data, std::uint32_t* length) override;
    int calls() const { return calls_; }
    // Results to return (with no data) before the next piece.
    std::deque<HRESULT> failures;

private:
    std::deque<testsupport::Bytes> packets_;
    testsupport::Bytes current_;
    std::size_t offset_ = 0;
    bool started_ = false;
    std::uint32_t piece_;
    int calls_ = 0;
    bool starved_ = false;
};

// A decoder with the test tables over a PacketInput, destroyed with it.
struct TestDecoder {
    TestTables tables;
    PacketInput input;
    WmaHandle handle = nullptr;
    WmaDecoder* d = nullptr;
    TestDecoder() = default;
    TestDecoder(const TestDecoder&) = delete;
    TestDecoder& operator=(const TestDecoder&) = delete;
    ~TestDecoder() { wma_destroy_decoder(&handle); }
    HRESULT create(const Format& format) {
        HRESULT hr = Create(tables, &input, format, &handle);
        d = handle ? Internals(handle) : nullptr;
        return hr;
    }
};

// Writes the bits of blocks for the test tables.
class StreamWriter {
public:
    StreamWriter(const TestTables& tables, const WmaCore& core) : tables_(tables), core_(core) {}
    testsupport::BitWriter& bits() { return w_; }
    const TestTables& tables() const { return tables_; }
    StreamWriter& put(std::uint64_t value, int count) {
        w_.put(value, count);
        return *this;
    }
    StreamWriter& code(Code c) { return put(c.bits, c.length); }
    // The gain as 7-bit fields (it sets the escape width of the levels).
    StreamWriter& gain(int gain);
    // VLC exponents as differences from the previous band (36 before the
    // first); version 1 sends the first as 5 bits (value - 10).
    StreamWriter& exponents(const std::vector<int>& values);
    // The levels of one channel's coded range as run-level symbols, ending
    // with end-of-block when zeros trail; levels the table lacks escape.
    StreamWriter& levels(int set, const std::vector<int>& coded);
    std::size_t size() const { return w_.bits(); }
    testsupport::Bytes build() const { return w_.build(); }

private:
    const TestTables& tables_;
    const WmaCore& core_;
    testsupport::BitWriter w_;
    int escapeWidth_ = 9;
};

// A bit-reservoir packet: header (sequence, frame count, offset of
// core.offsetWidth + 3 bits), then the payload bits, zero-padded to `size`
// bytes.
testsupport::Bytes ReservoirPacket(const WmaCore& core, int sequence, int frames, std::uint32_t offset,
                                   const testsupport::BitWriter& payload, std::size_t payloadFrom,
                                   std::size_t payloadBits, std::size_t size);

}  // namespace wmatest
