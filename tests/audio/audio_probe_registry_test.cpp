// Audio probe registry: extension first, then the default parsers in slot
// order, with the per-pass results of the current stream.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_probe_registry.h"
#include "audio/audio_test_util.h"
#include "audio/mpeg_audio_parser.h"

using namespace audiotest;

namespace {

std::filesystem::path CopyAs(const std::string& file, const std::string& name) {
    std::filesystem::path to = testsupport::TempDir() / name;
    std::filesystem::copy_file(AudioFile(file), to);
    return to;
}

// A parser that answers pass 0 and refuses pass 1, counting its probes.
class PassZeroOnly : public AudioParser {
public:
    explicit PassZeroOnly(int* probes) : probes_(probes) {}
    bool Probe(MediaStream*, AudioProbeResult* r, int pass) override {
        ++*probes_;
        r->kind = kAudioKindAc3;
        r->extra = 0;
        return pass == 0;
    }
    bool GetInfo(MediaStream*, AudioStreamInfo*, int) override { return false; }

private:
    int* probes_;
};

}  // namespace

TEST(AudioProbeRegistry, FilesByExtensionAndContent) {
    struct Row {
        const char* file;
        std::uint32_t kind, extra;
    } rows[] = {
        {"mp3-cbr128-44k.mp3", 1, 3},    {"mp2-192k-48k.mp2", 1, 2},   {"mp3-mpeg2-22k.mp3", 2, 3},
        {"mp3-mpeg25-8k.mp3", 3, 3},     {"tag-id3v24.mp3", 1, 3},     {"aac-adts-lc.aac", 7, 0},
        {"m4a-faststart.m4a", 8, 0},     {"pcm-44k-stereo.wav", 5, 0}, {"ac3-448k-51.ac3", 9, 0},
        {"eac3-192k-stereo.ec3", 12, 0}, {"dts-core-48k.dts", 15, 4},  {"smi-test.dtshd", 15, 8},
        {"mlp-48k.mlp", 17, 0},          {"truehd-48k.thd", 17, 0},    {"mac-399.ape", 11, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        AudioProbeRegistry reg;
        AudioProbeResult res{};
        ASSERT_TRUE(reg.ProbeFile(AudioFile(r.file).c_str(), &res));
        EXPECT_EQ(res.kind, r.kind);
        EXPECT_EQ(res.extra, r.extra);
        ASSERT_NE(reg.GetFoundParser(), nullptr);
    }
    AudioProbeRegistry reg;
    AudioProbeResult res{};
    EXPECT_FALSE(reg.ProbeFile(AudioFile("m4a-moov-end.m4a").c_str(), &res));
    EXPECT_EQ(reg.GetFoundParser(), nullptr);
    EXPECT_FALSE(reg.ProbeFile((testsupport::TempDir() / "missing.mp3").c_str(), &res));
    EXPECT_FALSE(std::filesystem::exists(testsupport::TempDir() / "missing.mp3"));
}

// MP3 data named .wav: the WAV parser fails both extension passes, then the
// defaults are tried in slot order and the WAV slot answers from its stored
// failure; the MPEG audio parser comes after the AMR and WMA parsers.
TEST(AudioProbeRegistry, Mp3NamedWav) {
    AudioProbeRegistry reg;
    AudioProbeResult res{};
    ASSERT_TRUE(reg.OpenAndProbeFile(CopyAs("mp3-cbr128-44k.mp3", "song.wav").c_str(), &res));
    EXPECT_EQ(res.kind, kAudioKindMpeg1);
    EXPECT_EQ(reg.Slot(0).kind, kAudioKindWav);
    EXPECT_EQ(reg.Slot(0).tried, 3u);
    EXPECT_EQ(reg.Slot(0).success, 0u);
    EXPECT_EQ(reg.Slot(1).kind, kAudioKindAmr);
    // WMA refuses it in pass 0 (no ASF header); pass 1 only confirms.
    EXPECT_EQ(reg.Slot(2).kind, kAudioKindWma);
    EXPECT_EQ(reg.Slot(2).tried, 1u);
    EXPECT_EQ(reg.Slot(2).success, 0u);
    EXPECT_EQ(reg.Slot(3).kind, kAudioKindMpeg1);
    EXPECT_EQ(reg.Slot(3).success, 3u);  // hit in pass 0, confirmed in pass 1
}

TEST(AudioProbeRegistry, UnknownExtensions) {
    AudioProbeRegistry reg;
    AudioProbeResult res{};
    EXPECT_TRUE(reg.ProbeFile(CopyAs("mp3-cbr128-44k.mp3", "track.bin").c_str(), &res));
    EXPECT_EQ(res.kind, kAudioKindMpeg1);
    // APE is only found by its extension.
    AudioProbeRegistry fresh;
    EXPECT_FALSE(fresh.ProbeFile(CopyAs("mac-399.ape", "track.bin").c_str(), &res));
    EXPECT_TRUE(fresh.ProbeFile(CopyAs("mac-399.ape", "track.APE").c_str(), &res));
    EXPECT_EQ(res.kind, kAudioKindApe);
}

TEST(AudioProbeRegistry, SlotOrderAfterAnExtensionProbe) {
    AudioProbeRegistry reg;
    AudioProbeResult res{};
    ASSERT_TRUE(reg.ProbeFile(AudioFile("mac-399.ape").c_str(), &res));
    reg.RegisterDefaults();
    const std::uint32_t order[] = {11, 5, 13, 6, 1, 9, 7, 8, 12, 15, 17};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(reg.Slot(i).kind, order[i]) << i;
    EXPECT_EQ(reg.Slot(11).parser, nullptr);
    // Per-pass results are cleared after the probe.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(reg.Slot(i).tried, 0u);
}

TEST(AudioProbeRegistry, PassZeroHitNeedsPassOneConfirmation) {
    AudioProbeRegistry reg;
    int probes = 0;
    ASSERT_TRUE(reg.AddSlot({new PassZeroOnly(&probes), kAudioKindAc3, 0, 0, 0}));
    EXPECT_FALSE(reg.AddSlot({nullptr, kAudioKindAc3, 0, 0, 0}));
    const Bytes data(4096, 0x42);
    AudioProbeResult res{};
    EXPECT_FALSE(reg.ProbeBuffer(data.data(), static_cast<std::int64_t>(data.size()), &res));
    // Pass 0 hit, pass 1 confirmation refused, and pass 1 over the
    // remaining slots answers from the stored failure.
    EXPECT_EQ(probes, 2);
}

TEST(AudioProbeRegistry, KindsWithoutParser) {
    AudioProbeRegistry reg;
    BufferStream s(Load("mp3-cbr128-44k.mp3"));
    s->Seek(7, 0);
    AudioProbeResult res{};
    for (std::uint32_t kind : {0u, 4u, 10u, 14u, 16u, 18u}) {
        EXPECT_FALSE(reg.ProbeKind(s, kind, 0, &res));
        EXPECT_EQ(s->Tell(), 7);
    }
    EXPECT_EQ(reg.GetSlot(4), nullptr);
}

TEST(AudioProbeRegistry, ProbeBufferInfo) {
    AudioProbeRegistry reg;
    AudioProbeResult res{};
    AudioStreamInfo info{};
    const Bytes junk(5000, 0x42);
    EXPECT_EQ(reg.ProbeBufferInfo(junk.data(), static_cast<std::int64_t>(junk.size()), &res, &info), 0);
    EXPECT_EQ(info.sampleRate, 0u);
    EXPECT_EQ(res.kind, 0u);

    const Bytes ac3 = Load("ac3-192k-stereo.ac3");
    ASSERT_EQ(reg.ProbeBufferInfo(ac3.data(), static_cast<std::int64_t>(ac3.size()), &res, &info), 2);
    EXPECT_EQ(res.kind, kAudioKindAc3);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.bitRate, 192u);

    const Bytes mlp = Load("mlp-48k.mlp");
    AudioProbeRegistry other;
    EXPECT_EQ(other.ProbeBufferInfo(mlp.data(), static_cast<std::int64_t>(mlp.size()), &res, &info), 1);
    EXPECT_EQ(res.kind, kAudioKindMlp);
}

TEST(AudioProbeRegistry, FoundDataOffset) {
    Bytes frames = Repeat(MpegFrame(0xFB, 0x90, 0x44, 417), 8);
    std::filesystem::path junk = testsupport::TempDir() / "late.mp3";
    testsupport::WriteFile(junk, Concat({Bytes(417, 0), frames}));
    // A registry serves one probe: its parsers keep what they found.
    AudioProbeResult res{};
    AudioProbeRegistry late;
    ASSERT_TRUE(late.ProbeFile(junk.c_str(), &res));
    EXPECT_EQ(late.GetFoundDataOffset(), 417u);
    AudioProbeRegistry tagged;
    ASSERT_TRUE(tagged.ProbeFile(AudioFile("tag-id3v23.mp3").c_str(), &res));
    EXPECT_EQ(tagged.GetFoundDataOffset(), 0u);
    // An MPEG-2 stream: its kind has no default slot, so a fresh parser of
    // kind 2 becomes the found parser.
    AudioProbeRegistry mpeg2;
    ASSERT_TRUE(mpeg2.ProbeFile(AudioFile("mp3-mpeg2-22k.mp3").c_str(), &res));
    EXPECT_EQ(res.kind, kAudioKindMpeg2);
    ASSERT_NE(mpeg2.GetFoundParser(), nullptr);
    EXPECT_NE(mpeg2.GetFoundParser(), mpeg2.GetSlot(kAudioKindMpeg1)->parser);
    EXPECT_EQ(static_cast<MPEGAdoParser*>(mpeg2.GetFoundParser())->GetVersionCode(), 0u);
}
