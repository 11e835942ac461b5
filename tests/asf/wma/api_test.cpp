// The decoder's calls as the ASF reader makes them: creation and its
// refusals, the handle checks, and the planar split of its PCM.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "asf/wma/support/wma_test_tables.h"
#include "asf/wma/wma_decoder.h"

namespace {

// Holds the WMA decoder's public calls to exact return codes and output values. The refusal tests
// preload the handle with a fake pointer that is compared but not dereferenced, so a write on a
// failing path shows. Tests that need a live decoder create it from test tables through
// wmatest::Create, and each makes and destroys its own. The PCM split works on plain buffers and
// needs no decoder.
WmaHandle Sentinel() { return reinterpret_cast<WmaHandle>(static_cast<std::uintptr_t>(0x1234)); }

struct CreateCase {
    const char* what;
    std::uint16_t version;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint32_t bytesPerSecond;
};

// Each row spoils one field of an otherwise accepted set (version 2, 44100 Hz, 2 channels, 16000
// bytes per second), so a failure points at that field's check. 48001 Hz is one past the highest
// rate that the next test finds accepted.
TEST(WmaApiTest, CreationRefusesFormatsOutsideTheDecodersRange) {
    const CreateCase cases[] = {
        {"version 3", 3, 44100, 2, 16000},   {"version 0", 0, 44100, 2, 16000}, {"3 channels", 2, 44100, 3, 16000},
        {"0 channels", 2, 44100, 0, 16000},  {"48001 Hz", 2, 48001, 2, 16000},  {"0 Hz", 2, 0, 2, 16000},
        {"0 bytes per second", 2, 44100, 2, 0},
    };
    for (const CreateCase& c : cases) {
        WmaHandle h = Sentinel();
        EXPECT_EQ(wma_create_decoder(&h, nullptr, c.version, 2048, c.rate, c.channels, c.bytesPerSecond, 2230, 3, 0),
                  E_INVALIDARG)
            << c.what;
        EXPECT_EQ(h, Sentinel()) << c.what << ": a refusal leaves the handle alone";
    }
    EXPECT_EQ(wma_create_decoder(nullptr, nullptr, 2, 2048, 44100, 2, 16000, 2230, 3, 0), E_INVALIDARG);
}

// The code tables are not part of this build: every format the decoder
// accepts is refused as unsupported, before any input is asked for.
TEST(WmaApiTest, EveryValidFormatIsUnsupportedWithoutTheCodeTables) {
    wmatest::PacketInput input;
    // Counts the rounds: 2 versions, 9 rates, 2 channel counts, 7 byte rates and 8 option words
    // make 2016. The check against 1000 at the end keeps the test from passing on loops that
    // hardly ran.
    int formats = 0;
    for (std::uint16_t version : {1, 2})
        for (std::uint32_t rate : {1u, 8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 12345u})
            for (std::uint16_t channels : {1, 2})
                for (std::uint32_t bps : {1u, 1000u, 4000u, 6000u, 16000u, 48000u, 0x7FFFFFFFu})
                    for (std::uint16_t options : {0x0000, 0x0001, 0x0002, 0x0003, 0x000E, 0x000F, 0x001F, 0x0023}) {
                        WmaHandle h = Sentinel();
                        HRESULT hr = wma_create_decoder(&h, &input, version, 2048, rate, channels, bps, 2230, options, 0);
                        // ASSERT stops at the first wrong combination instead of reporting up to
                        // 2016 of them.
                        ASSERT_EQ(hr, WMA_E_UNSUPPORTED) << "v" << version << " " << rate << " Hz " << channels
                                                         << " ch " << bps << " B/s options " << options;
                        ASSERT_EQ(h, Sentinel());
                        ++formats;
                    }
    EXPECT_EQ(input.calls(), 0);
    EXPECT_GT(formats, 1000);
}

TEST(WmaApiTest, CreationWithTablesAndTheHandleChecks) {
    wmatest::TestTables tables;
    WmaHandle h = nullptr;
    ASSERT_EQ(wmatest::Create(tables, nullptr, {}, &h), S_OK);
    ASSERT_NE(h, nullptr);
    // A non-zero reserved argument is a format the core refuses.
    WmaHandle other = Sentinel();
    EXPECT_EQ(wma_create_with_tables(&other, tables.tables(), nullptr, 2, 2048, 44100, 2, 16000, 2230, 3, 1),
              WMA_E_UNSUPPORTED);
    EXPECT_EQ(other, Sentinel());

    std::uint16_t count = 99;
    std::uint8_t buffer[8];
    WmaHandleCell empty;  // a handle without a decoder
    // The cast gives both list elements one type; a bare nullptr beside &empty would not let the
    // list's type be deduced.
    for (WmaHandle bad : {static_cast<WmaHandle>(nullptr), &empty}) {
        EXPECT_EQ(wma_reset_decoder(bad), E_INVALIDARG);
        EXPECT_EQ(wma_begin_packet(bad), E_INVALIDARG);
        // Set again in each round, so the 0 seen after the refused decode step must have been
        // written by that call. For wma_get_pcm only the return code is checked.
        count = 99;
        EXPECT_EQ(wma_decode_step(bad, &count), E_INVALIDARG);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(wma_get_pcm(bad, &count, buffer, sizeof buffer), E_INVALIDARG);
    }
    EXPECT_EQ(wma_decode_step(h, nullptr), E_INVALIDARG);
    EXPECT_EQ(wma_get_pcm(h, nullptr, buffer, sizeof buffer), E_INVALIDARG);
    EXPECT_EQ(wma_get_pcm(h, &count, nullptr, 8), E_INVALIDARG);
    // Before any block nothing is ready.
    count = 4096;
    // Having no samples yet is a success with a count of 0, not an error. The 4096 put in
    // beforehand shows that the call writes the count.
    EXPECT_EQ(wma_get_pcm(h, &count, buffer, sizeof buffer), S_OK);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(wma_destroy_decoder(nullptr), E_INVALIDARG);
    WmaHandle none = nullptr;
    // A null place for the handle is refused, but a place that holds null is fine. As destroying
    // also nulls the caller's handle, a second destroy through the same variable is harmless.
    EXPECT_EQ(wma_destroy_decoder(&none), S_OK);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(wma_destroy_decoder(&h), S_OK);
    EXPECT_EQ(h, nullptr);
}

TEST(WmaApiTest, TheBuiltInInputHandsOutItsBufferOnce) {
    wmatest::TestTables tables;
    WmaHandle h = nullptr;
    ASSERT_EQ(wmatest::Create(tables, nullptr, {}, &h), S_OK);
    WmaDecoder* d = wmatest::Internals(h);
    const std::uint8_t packet[4] = {1, 2, 3, 4};
    wma_store_input(d, packet, sizeof packet);
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    // The refused calls come before the good one to show that they do not use up the stored
    // packet.
    EXPECT_EQ(wma_builtin_input(nullptr, &length, d), E_INVALIDARG);
    EXPECT_EQ(wma_builtin_input(&data, nullptr, d), E_INVALIDARG);
    EXPECT_EQ(wma_builtin_input(&data, &length, d), WMA_S_NEW_PACKET);
    // The very address comes back, so the bytes were not copied: packet must outlive the call that
    // fetches it.
    EXPECT_EQ(data, packet);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(wma_builtin_input(&data, &length, d), S_OK);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    wma_destroy_decoder(&h);
}

// Lays the samples out in the machine's own byte order, as 16-bit PCM in memory.
std::vector<std::uint8_t> Samples(std::initializer_list<std::int16_t> values) {
    std::vector<std::uint8_t> bytes(values.size() * 2);
    std::size_t i = 0;
    for (std::int16_t v : values) std::memcpy(&bytes[2 * i++], &v, 2);
    return bytes;
}

TEST(WmaApiTest, PcmSplitIntoTwoPlanes) {
    auto interleaved = Samples({1, -1, 2, -2, 3, -3});
    std::vector<std::uint8_t> second(6, 0xEE);
    ASSERT_TRUE(wma_split_pcm(interleaved.data(), second.data(), 3, 2));
    // The first plane is packed into the front of the same buffer. Only its 6 bytes of the 12 are
    // compared; what remains behind them is left open.
    EXPECT_EQ(std::vector<std::uint8_t>(interleaved.begin(), interleaved.begin() + 6), Samples({1, 2, 3}));
    EXPECT_EQ(second, Samples({-1, -2, -3}));

    // No split: mono, no second buffer, or the second buffer one sample on
    // (the caller reads them interleaved).
    auto kept = Samples({1, -1, 2, -2});
    auto copy = kept;
    EXPECT_FALSE(wma_split_pcm(kept.data(), second.data(), 2, 1));
    EXPECT_FALSE(wma_split_pcm(kept.data(), nullptr, 2, 2));
    EXPECT_FALSE(wma_split_pcm(kept.data(), kept.data() + 2, 2, 2));
    EXPECT_EQ(kept, copy);

    // A second plane inside the interleaved buffer still gets every sample.
    auto shared = Samples({1, -1, 2, -2, 3, -3, 0, 0});
    // The second plane starts at byte 6, where the sample -2 still waits. A plain forward loop
    // would write -1 over it before reading it. The two zeros at the end show that nothing is
    // written past the 12 bytes of samples.
    ASSERT_TRUE(wma_split_pcm(shared.data(), shared.data() + 6, 3, 2));
    EXPECT_EQ(shared, Samples({1, 2, 3, -1, -2, -3, 0, 0}));
}

}  // namespace
