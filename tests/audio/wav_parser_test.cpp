// WAV parser: sox's file and generated chunk layouts.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio_test_util.h"
#include "audio/wav_parser.h"

using namespace audiotest;

namespace {

Bytes Chunk(const std::string& id, const Bytes& body, bool pad = true) {
    Builder b;
    b.str(id).le32(static_cast<std::uint32_t>(body.size())).bytes(body);
    if (pad && (body.size() & 1)) b.u8(0);
    return b.build();
}

// avgBytes -1: the PCM figure, rate x channels x bits / 8.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
          std::size_t size = 16, std::int64_t avgBytes = -1) {
    Builder b;
    b.le16(tag)
        .le16(channels)
        .le32(rate)
        .le32(avgBytes < 0 ? rate * channels * bits / 8 : static_cast<std::uint32_t>(avgBytes))
        .le16(channels * bits / 8)
        .le16(bits);
    b.zeros(size > 16 ? size - 16 : 0);
    Bytes body = b.build();
    body.resize(size);
    return Chunk("fmt ", body);
}

Bytes Wave(std::initializer_list<Bytes> chunks) {
    Bytes body = Concat(chunks);
    return Concat(
        {Builder().str("RIFF").le32(static_cast<std::uint32_t>(body.size() + 4)).str("WAVE").build(), body});
}

struct Result {
    bool probe;
    bool info;
    AudioStreamInfo i;
};

Result Parse(const Bytes& file) {
    BufferStream s(file);
    WAVParser p;
    Result r{};
    AudioProbeResult pr{};
    r.probe = p.Probe(s, &pr, 0) && pr.kind == kAudioKindWav;
    r.info = p.GetInfo(s, &r.i, kAudioScanWholeFile);
    return r;
}

// A committed file cut to n bytes.
Bytes Cut(const char* file, std::size_t n) {
    Bytes b = Load(file);
    b.resize(n);
    return b;
}

// The sox file with bytes replaced at an offset of its 44-byte header.
Bytes Patched(std::size_t at, const Bytes& value) {
    Bytes b = Load("pcm-44k-stereo.wav");
    std::copy(value.begin(), value.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

}  // namespace

TEST(WavParser, SoxFile) {
    FileStream s(AudioFile("pcm-44k-stereo.wav"));
    WAVParser p;
    AudioProbeResult pr{};
    ASSERT_TRUE(p.Probe(s, &pr, 1));
    AudioStreamInfo info{};
    ASSERT_TRUE(p.GetInfo(s, &info, kAudioScanWholeFile));
    // MediaInfo: PCM, 44.1 kHz, 2 channels, 16 bits, 1000 ms.
    EXPECT_EQ(info.formatTag, 1u);
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.bitsPerSample, 16u);
    EXPECT_EQ(info.duration, 1000u);
    EXPECT_EQ(info.dataOffset, 44u);
    EXPECT_EQ(info.bitRate, 0u);  // not filled by the parser
}

TEST(WavParser, ChunkLayouts) {
    const Bytes second(176400, 0);
    struct Row {
        const char* what;
        Bytes file;
        bool probe, info;
        std::uint32_t duration, dataOffset;
    } rows[] = {
        {"fmt then data", Wave({Fmt(1, 2, 44100, 16), Chunk("data", second)}), true, true, 1000, 44},
        {"LIST between", Wave({Fmt(1, 2, 44100, 16), Chunk("LIST", Bytes(26, 'i')), Chunk("data", second)}),
         true, true, 1000, 44 + 26 + 8},
        // An odd-sized chunk is followed by its pad byte.
        {"odd chunk", Wave({Fmt(1, 2, 44100, 16), Chunk("note", Bytes(5, 'n')), Chunk("data", second)}), true,
         true, 1000, 44 + 5 + 1 + 8},
        {"no data chunk", Wave({Fmt(1, 2, 44100, 16)}), true, false, 0, 0},
        {"short fmt", Wave({Fmt(1, 2, 44100, 16, 14), Chunk("data", second)}), true, false, 0, 0},
        // "data" before "fmt ": the payload is stepped over to find the format.
        {"data first", Wave({Chunk("data", second), Fmt(1, 2, 44100, 16)}), true, true, 1000, 20},
        // No channels or no rate: no stream to play, so not a WAV file at all.
        {"zero channels", Wave({Fmt(1, 0, 44100, 16), Chunk("data", second)}), false, false, 0, 0},
        {"zero rate", Wave({Fmt(1, 2, 0, 16), Chunk("data", second)}), false, false, 0, 0},
        // No bits per sample: no byte rate, and no division by zero.
        {"zero bits", Wave({Fmt(1, 2, 44100, 0), Chunk("data", second)}), true, true, 0, 44},
        // A size far past the end of the file counts the bytes that are there.
        {"data size past the end",
         Wave({Fmt(1, 2, 44100, 16), Builder().str("data").le32(0xF0000000u).bytes(Bytes(88200, 0)).build()}),
         true, true, 500, 44},
        // PCM keeps the format's figure whatever average the header stores.
        {"PCM with a wrong average", Wave({Fmt(1, 2, 44100, 16, 16, 1000), Chunk("data", second)}), true,
         true, 1000, 44},
        // Compressed payloads play at the stored average byte rate ...
        {"AC-3 payload", Wave({Fmt(0x2000, 2, 48000, 16, 18, 24000), Chunk("data", Bytes(24576, 0))}), true,
         true, 1024, 46},
        {"MPEG payload, 0 bits", Wave({Fmt(0x0055, 2, 44100, 0, 30, 16000), Chunk("data", Bytes(8000, 0))}),
         true, true, 500, 58},
        // ... and fall back on the format's figure when it is 0.
        {"AC-3 payload, no average", Wave({Fmt(0x2000, 2, 48000, 16, 18, 0), Chunk("data", second)}), true,
         true, 918, 46},
        {"AC-3 over S/PDIF", Wave({Fmt(0x0092, 2, 48000, 16), Chunk("data", second)}), false, true, 0, 44},
        {"not RIFF", Builder().str("RIFX").le32(4).str("WAVE").build(), false, false, 0, 0},
        {"RIFF not WAVE", Builder().str("RIFF").le32(4).str("AVI ").build(), false, false, 0, 0},
        // Cut and patched copies of the committed files (MediaInfo's figures
        // for the same copies are in EXPECTED.md; it rounds 493.5 ms of MP3).
        {"AC-3 cut in its payload", Cut("wav-ac3-192k.wav", 12000), true, true, 496, 92},
        {"MP3 cut in its payload", Cut("wav-mp3-128k.wav", 8000), true, true, 493, 104},
        {"AC-3 cut before its payload", Cut("wav-ac3-192k.wav", 92), true, true, 0, 92},
        {"MP3 cut in its data header", Cut("wav-mp3-128k.wav", 100), true, false, 0, 0},
        {"AC-3 cut in fmt", Cut("wav-ac3-192k.wav", 30), true, false, 0, 0},
        {"data size 0xF0000000", Patched(40, {0, 0, 0, 0xF0}), true, true, 1000, 44},
        {"data size 0xFFFFFFFF", Patched(40, {0xFF, 0xFF, 0xFF, 0xFF}), true, true, 1000, 44},
        {"no channels", Patched(22, {0, 0}), false, false, 0, 0},
        {"no sample rate", Patched(24, {0, 0, 0, 0}), false, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Result got = Parse(r.file);
        EXPECT_EQ(got.probe, r.probe);
        EXPECT_EQ(got.info, r.info);
        if (r.info) {
            if (got.probe) {
                EXPECT_EQ(got.i.duration, r.duration);
            }
            EXPECT_EQ(got.i.dataOffset, r.dataOffset);
        }
    }
}

// ffmpeg's WAV files of compressed payloads, against MediaInfo's figures
// (tests/data/audio/EXPECTED.md). The durations truncate to the
// millisecond, as for PCM; MediaInfo rounds 1044.875 ms of MP3 to 1045.
TEST(WavParser, CompressedPayloadsPlayAtTheirAverageRate) {
    const struct {
        const char* file;
        std::uint16_t tag;
        std::uint32_t rate, channels, bits, bitRate, duration, dataOffset;
    } rows[] = {
        {"wav-ac3-192k.wav", 0x2000, 48000, 2, 16, 192000, 1024, 92},
        {"wav-mp3-128k.wav", 0x0055, 44100, 2, 0, 128000, 1044, 104},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        Result got = Parse(Load(r.file));
        EXPECT_TRUE(got.probe);
        ASSERT_TRUE(got.info);
        EXPECT_EQ(got.i.formatTag, r.tag);
        EXPECT_EQ(got.i.sampleRate, r.rate);
        EXPECT_EQ(got.i.channels, r.channels);
        EXPECT_EQ(got.i.bitsPerSample, r.bits);
        EXPECT_EQ(got.i.bitRate, r.bitRate);
        EXPECT_EQ(got.i.duration, r.duration);
        EXPECT_EQ(got.i.dataOffset, r.dataOffset);
    }
}
