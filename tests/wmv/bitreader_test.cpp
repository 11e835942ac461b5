// The bit reader over the input's pieces, against the plain MSB-first
// reader of the audio parsers on the same bytes.
#include <random>

#include "audio/bit_reader.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// Checks WmvBitReader in two ways: random read widths compared with a reference reader over the
// same bytes, and small hand-made frames for the edge cases. Both set the reader up in the same
// order: initialise it with the input, set the frame, fetch the first piece by hand and give it to
// the reader. From then on the reader asks the input for further pieces itself, and the input
// records those calls so that the tests can inspect them.
Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

// The reference reads at most 24 bits at once, so wider reads are split with the low 16 bits last:
// 32 bits become 16 and 16, 25 bits become 9 and 16.
std::uint32_t ReferenceRead(BitReader& ref, int n) {
    if (n <= 24) return ref.ReadBits24(n);
    const std::uint32_t high = ref.ReadBits24(n - 16);
    return high << 16 | ref.ReadBits24(16);
}

struct PieceCase {
    const char* name;
    bool random_pieces;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class PieceSchedules : public ::testing::TestWithParam<PieceCase> {};

TEST_P(PieceSchedules, RandomWidthsMatchTheReference) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        const Bytes data = RandomBytes(rng, 100 + rng() % 4000);
        std::vector<std::uint32_t> pieces{kWmvMaxPieceBytes};
        if (GetParam().random_pieces) {
            pieces.clear();
            // Sizes start at 1 so that no piece is empty; very short ones make a single read span
            // several pieces.
            for (int i = 0; i < 64; ++i) pieces.push_back(1 + rng() % kWmvMaxPieceBytes);
        }
        MemoryInput input;
        WmvBitReader r;
        wmv_bitreader_init(&r, &input);
        input.SetFrame(data, pieces);
        std::uint8_t* p = nullptr;
        std::uint32_t length = 0;
        std::uint32_t more = 0;
        input.SupplyVideoData(0, &p, &length, &more);
        wmv_bitreader_set_buffer(&r, p, static_cast<std::int32_t>(length), more);
        BitReader ref(data.data(), data.size());
        std::uint64_t left = data.size() * 8ull;
        while (left > 0) {
            const int n = 1 + static_cast<int>(rng() % 32);
            // A read that would pass the end stops the round, so up to 31 bits can stay unread.
            // Reads past the end have their own tests below.
            if (static_cast<std::uint64_t>(n) > left) break;
            const std::uint32_t want = ReferenceRead(ref, n);
            ASSERT_EQ(wmv_read_bits(&r, static_cast<std::uint32_t>(n)), want) << "round " << round;
            ASSERT_EQ(r.status, kWmvReaderOk);
            left -= static_cast<std::uint64_t>(n);
        }
        // The unread bytes the reader asks the input to keep must stay within the limit at every
        // call.
        for (const MemoryInput::Call& c : input.calls()) EXPECT_LE(c.kept, kWmvMaxKeptBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, PieceSchedules,
                         ::testing::Values(PieceCase{"full", false}, PieceCase{"random", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class ReaderEnd : public ::testing::Test {
protected:
    // Fetching the first piece here is call 0 of the input, so the first fetch made by the reader
    // itself is call 1.
    void Start(const Bytes& data, std::vector<std::uint32_t> pieces = {kWmvMaxPieceBytes}) {
        wmv_bitreader_init(&r, &input);
        input.SetFrame(data, std::move(pieces));
        std::uint8_t* p = nullptr;
        std::uint32_t length = 0;
        std::uint32_t more = 0;
        input.SupplyVideoData(0, &p, &length, &more);
        wmv_bitreader_set_buffer(&r, p, static_cast<std::int32_t>(length), more);
    }
    MemoryInput input;
    WmvBitReader r;
};

TEST_F(ReaderEnd, AReadPastTheFrameGivesZeroAndKeepsThePosition) {
    Start({0xAB});
    EXPECT_EQ(wmv_read_bits(&r, 4), 0xAu);
    EXPECT_EQ(wmv_read_bits(&r, 5), 0u);
    EXPECT_EQ(r.status, kWmvReaderEnd);
    // The four bits are still there.
    EXPECT_EQ(wmv_read_bits(&r, 4), 0xBu);
    EXPECT_EQ(wmv_read_bits(&r, 1), 0u);
}

TEST_F(ReaderEnd, AnAnnouncedPieceThatComesEmptyFails) {
    Bytes data(20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    Start(data, {12, 8});
    // Call 0 was made in Start, so this makes the fetch of the announced 8-byte piece fail.
    input.FailAtCall(1);
    EXPECT_EQ(wmv_read_bits(&r, 32), 0x01020304u);
    EXPECT_EQ(wmv_read_bits(&r, 32), 0x05060708u);
    // Four bytes left: the reader asks for the next piece, which does not come.
    EXPECT_EQ(wmv_read_bits(&r, 8), 0u);
    EXPECT_EQ(r.status, kWmvReaderFailed);
    // The failure stays reported when a later piece arrives.
    input.FailAtCall(-1);
    wmv_read_bits(&r, 8);
    EXPECT_EQ(r.status, kWmvReaderFailed);
}

TEST_F(ReaderEnd, A32BitReadAcrossPiecesCarriesTheUnreadBytes) {
    // The first piece holds 2 bytes, too few for 32 bits, so the first read must fetch. It carries
    // those 2 bytes over, and the second piece of 8 then serves all the remaining reads.
    Start({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}, {2, 8});
    EXPECT_EQ(wmv_read_bits(&r, 32), 0x11223344u);
    EXPECT_EQ(wmv_read_bits(&r, 32), 0x55667788u);
    ASSERT_EQ(input.calls().size(), 2u);
    EXPECT_EQ(input.calls()[1].kept, 2u);
    EXPECT_EQ(wmv_read_bits(&r, 16), 0x99AAu);
    EXPECT_EQ(r.status, kWmvReaderOk);
}

TEST_F(ReaderEnd, A32BitReadFromAnEmptyCache) {
    Start({0xDE, 0xAD, 0xBE, 0xEF, 0x01});
    // Setting the buffer loads nothing into the cache, so the next read has to take all its 32
    // bits from the piece.
    EXPECT_EQ(r.cache_bits, 0u);
    EXPECT_EQ(wmv_read_bits(&r, 32), 0xDEADBEEFu);
    EXPECT_EQ(wmv_read_bits(&r, 8), 0x01u);
}

TEST_F(ReaderEnd, StuffingPeekSkipsToTheNextByte) {
    Start({0xFF, 0x5A, 0xC3, 0x00});
    wmv_read_bits(&r, 8);
    // Byte-aligned: a whole stuffing byte (0x5A) is skipped.
    EXPECT_EQ(wmv_bitreader_peek_after_stuffing(&r, 8), 0xC3u);
    // 0x5A is 01011010. Reading 010 leaves 11010, which is the 0x1A expected below.
    wmv_read_bits(&r, 3);
    // Five stuffing bits remain in 0x5A.
    EXPECT_EQ(wmv_bitreader_peek_after_stuffing(&r, 4), 0xCu);
    std::uint32_t n = 0;
    EXPECT_EQ(wmv_bitreader_peek_to_byte_boundary(&r, &n), 0x1Au);
    EXPECT_EQ(n, 5u);
    // Peeks never consume and never fetch.
    EXPECT_EQ(wmv_read_bits(&r, 5), 0x1Au);
    // Only 16 bits are left, 0xC3 and 0x00, so a peek of 17 gives 0 but leaves the status
    // unchanged, unlike a read past the end.
    EXPECT_EQ(wmv_bitreader_peek(&r, 17), 0u);
    EXPECT_EQ(r.status, kWmvReaderOk);
}

}  // namespace
}  // namespace wmvtest
