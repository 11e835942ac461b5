// WAV parser: sox's file and generated chunk layouts.
#include <gtest/gtest.h>

#include "media/audio/audio_test_util.h"
#include "media/audio/wav_parser.h"

using namespace audiotest;

namespace {

// The size field counts the body alone. A body of 5 bytes writes size 5 but takes 8 + 5 + 1 = 14
// bytes, the last being the pad that keeps the next chunk on an even offset.
Bytes Chunk(const std::string& id, const Bytes& body, bool pad = true) {
    Builder b;
    b.str(id).le32(static_cast<std::uint32_t>(body.size())).bytes(body);
    if (pad && (body.size() & 1)) b.u8(0);
    return b.build();
}

// For 2 channels of 16 bits at 44100 Hz the byte rate is 176400 and the block size 4. With 0
// channels both become 0, which the zero channels row uses.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
          std::size_t size = 16) {
    Builder b;
    b.le16(tag)
        .le16(channels)
        .le32(rate)
        .le32(rate * channels * bits / 8)
        .le16(channels * bits / 8)
        .le16(bits);
    b.zeros(size > 16 ? size - 16 : 0);
    Bytes body = b.build();
    // Cuts the body when size is below 16: 14 drops the bits-per-sample field. Chunk then writes
    // the shortened length, so the chunk itself stays well formed.
    body.resize(size);
    return Chunk("fmt ", body);
}

Bytes Wave(std::initializer_list<Bytes> chunks) {
    // The RIFF size counts the four letters of WAVE as well as the chunks, hence the + 4. The
    // first chunk starts at offset 12.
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
    // A probe counts only if it also names the WAV kind.
    r.probe = p.Probe(s, &pr, 0) && pr.kind == kAudioKindWav;
    // Runs even after a refused probe, so a row can expect information without a probe match, as
    // the S/PDIF row does.
    r.info = p.GetInfo(s, &r.i, kAudioScanWholeFile);
    return r;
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
    // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header.
    EXPECT_EQ(info.dataOffset, 44u);
    EXPECT_EQ(info.bitRate, 0u);  // not filled by the parser
}

TEST(WavParser, ChunkLayouts) {
    // One second at 44100 Hz, 2 channels, 16 bits: 44100 * 4 bytes.
    const Bytes second(176400, 0);
    struct Row {
        const char* what;
        Bytes file;
        bool probe, info;
        // dataOffset is where the payload starts, after the chunk's 8-byte header. It is 44 when
        // data directly follows a 16-byte fmt, and 12 + 8 = 20 when data comes first.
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
        // No byte rate: no duration, and no division by zero.
        {"zero channels", Wave({Fmt(1, 0, 44100, 16), Chunk("data", second)}), true, true, 0, 44},
        {"AC-3 over S/PDIF", Wave({Fmt(0x0092, 2, 48000, 16), Chunk("data", second)}), false, true, 0, 44},
        {"not RIFF", Builder().str("RIFX").le32(4).str("WAVE").build(), false, false, 0, 0},
        {"RIFF not WAVE", Builder().str("RIFF").le32(4).str("AVI ").build(), false, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Result got = Parse(r.file);
        EXPECT_EQ(got.probe, r.probe);
        EXPECT_EQ(got.info, r.info);
        // Where no information is expected, the zeros in the row are fillers and are not compared.
        if (r.info) {
            // The duration is checked only for a stream that was probed as WAV, so the 0 in the
            // S/PDIF row is not compared, while its data offset is.
            if (got.probe) {
                EXPECT_EQ(got.i.duration, r.duration);
            }
            EXPECT_EQ(got.i.dataOffset, r.dataOffset);
        }
    }
}
