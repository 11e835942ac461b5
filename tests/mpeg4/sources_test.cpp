// The MPEG-4 bitstream sources: the raw-stream source over a file, the MP4
// track source over the box library, their FIFO and refill protocol, and
// the codes and summaries they report. Expected values are the files' own
// (the bytes as written, ffprobe's figures in tests/data/video/EXPECTED.md)
// unless a row says why the system gives another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "mp4/mp4_test_support.h"
#include "mpeg4/byte_fifo.h"
#include "mpeg4/m4v_file_source.h"
#include "mpeg4/mp4_files.h"
#include "mpeg4/mp4_track_source.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using mpeg4test::Bytes;
using mpeg4test::Mp4Spec;

// The pattern the FIFO places behind the last data byte when a read comes up short; ReadToEnd
// looks for it there.
const std::uint8_t kEndCode[4] = {0x00, 0x00, 0x01, 0xB1};

// Tests that loop reuse one name from turn to turn. That works because the source of the previous
// turn is a local of the loop body and is destroyed before the file is written again.
fs::path Temp(const std::string& name, const Bytes& bytes) {
    const fs::path p = testsupport::TempDir() / name;
    testsupport::WriteFile(p, bytes);
    return p;
}

fs::path VideoFixture(const std::string& name) { return testsupport::DataDir() / "video" / "mp4" / name; }

// The i / 251 term keeps the pattern from repeating every 256 bytes, as i * 7 alone would: byte 0
// is 0, byte 256 is 1 and byte 2048 is 8. Data delivered from a wrong offset, even one off by a
// whole read block, therefore fails the comparison.
Bytes Counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

// Everything a reader gets from the FIFO in 2048-byte reads until the end
// pattern: the data bytes, and whether the pattern followed them.
struct Drained {
    Bytes data;
    // Stays false when the size limit stops the loop before a short read is seen.
    bool endPattern = false;
};

// Takes a short read as the end of the data. When the data is an exact multiple of 2048 bytes, one
// more read returns 0 and the pattern stands at the start of the block. The limit of 16 MiB keeps
// a FIFO that never ends from hanging the test; it is checked before each read, so the result can
// pass it by less than one block.
Drained ReadToEnd(ByteFifo* fifo, std::size_t limit = 1 << 24) {
    Drained out;
    std::uint8_t block[2048];
    while (out.data.size() < limit) {
        const std::int32_t got = fifo->Read(block, sizeof block);
        out.data.insert(out.data.end(), block, block + got);
        if (got < static_cast<std::int32_t>(sizeof block)) {
            // A read that stops close to the block's end leaves room for just part of the pattern:
            // with 2046 data bytes, the two bytes left are compared. Without the minimum the
            // comparison would run past the block.
            out.endPattern =
                std::memcmp(block + got, kEndCode, std::min<std::size_t>(4, sizeof block - got)) == 0;
            break;
        }
    }
    return out;
}

// The minimum keeps the end iterator inside the vector, so an n past the end gives the whole of b.
Bytes Prefix(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size())));
}

// ---------------------------------------------------------------------------
// The raw-stream source

TEST(M4VFileSource, FillsItsFifoOnceAndEndsTheStream) {
    // More than two fills of the FIFO, so the first fill cannot reach the end of the file and the
    // refill further down still has data to continue with.
    const Bytes file = Counting(200000);
    const fs::path path = Temp("stream.m4v", file);
    M4VFileSource source;
    // The two failed opens come first on purpose: the same object must still open a good file
    // afterwards.
    EXPECT_EQ(source.Open((testsupport::TempDir() / "none.m4v").string().c_str()), E_FAIL);
    EXPECT_EQ(source.Open(nullptr), E_FAIL);
    ASSERT_EQ(source.Open(path.string().c_str()), S_OK);
    // One byte of the ring stays free.
    EXPECT_EQ(source.Fifo()->Available(), MPEG4Source::kFifoBytes - 1);
    // Without a refill gate a reader gets the first fill, then the end code.
    const Drained d = ReadToEnd(source.Fifo());
    EXPECT_EQ(d.data, Prefix(file, MPEG4Source::kFifoBytes - 1));
    EXPECT_TRUE(d.endPattern);
    EXPECT_TRUE(source.Fifo()->IsDrained());
    // The next refill continues the file (it clears the drained flag).
    ASSERT_EQ(source.Refill(), S_OK);
    // The first fill handed out bytes 0 to 81918, so the refill has to start at byte 81919. Had it
    // lost or repeated a byte at the seam, these four would differ.
    std::uint8_t next[4];
    ASSERT_EQ(source.Fifo()->Read(next, 4), 4);
    EXPECT_EQ(Bytes(next, next + 4), Bytes(file.begin() + 81919, file.begin() + 81923));

    std::int64_t size = 0;
    EXPECT_EQ(source.GetFileSize(&size), S_OK);
    EXPECT_EQ(size, 200000);
    MPEG4SystemRecord rec;
    // A nonzero rate beforehand shows that the call writes the field and does not merely leave it
    // alone.
    rec.nMuxRate = 77;
    EXPECT_EQ(source.GetSystemInfo(&rec), S_OK);
    EXPECT_EQ(rec.nVideoType, 159u) << "VTL_VDO_MP4V";
    EXPECT_EQ(rec.nAudioType, 45066u) << "VTL_ADO_NONE";
    EXPECT_EQ(rec.nMuxRate, 0u);
    EXPECT_EQ(rec.Duration, 0);
    source.Close();
    EXPECT_EQ(source.Refill(), E_FAIL) << "no input";
    EXPECT_EQ(source.GetPosition(&size), E_FAIL);
}

TEST(M4VFileSource, SeekCountsBackFromTheEnd) {
    const Bytes file = Counting(150000);
    const fs::path path = Temp("seek.m4v", file);
    M4VFileSource source;
    ASSERT_EQ(source.Open(path.string().c_str()), S_OK);
    // The sign of the offset is ignored and its size is counted back from the end, stopping at the
    // start of the file: 1000 and -1000 both give 150000 - 1000 = 149000, and -200000 gives 0. An
    // offset of 0 means the start, not the end. INT64_MIN has no positive counterpart in 64 bits,
    // so negating it would overflow.
    const struct {
        std::int64_t offset, position;
    } rows[] = {
        {0, 0}, {-200000, 0}, {-150000, 0}, {-149999, 1}, {-1000, 149000}, {1000, 149000}, {INT64_MIN, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.offset);
        ASSERT_EQ(source.Seek(r.offset), S_OK);
        std::int64_t at = -1;
        ASSERT_EQ(source.GetPosition(&at), S_OK);
        EXPECT_EQ(at, r.position);
        // Seek leaves the FIFO filled again, so this read needs no refill. The source has by then
        // read far ahead in the file, yet the position it reports moves by the single byte taken
        // here, because bytes still waiting in the FIFO do not count as read.
        std::uint8_t first = 0;
        ASSERT_EQ(source.Fifo()->Read(&first, 1), 1);
        EXPECT_EQ(first, file[static_cast<std::size_t>(r.position)]);
        ASSERT_EQ(source.GetPosition(&at), S_OK);
        EXPECT_EQ(at, r.position + 1) << "the next byte the reader takes";
    }
}

TEST(M4VFileSource, PositionsAndSizesPast4GiB) {
    // A sparse file: positions beyond 32 bits must not wrap.
    const fs::path path = testsupport::TempDir() / "large.m4v";
    testsupport::WriteFile(path, Bytes(16, 0));
    // That is 5368710120 bytes. The seek below should land on 5368709620, which cut to 32 bits
    // would read 1073742324.
    const std::uintmax_t size = (std::uintmax_t{5} << 30) + 1000;
    std::error_code ec;
    // Growing the 16-byte file leaves a hole that reads as zeros. A file system that refuses the
    // size skips the test and does not fail it.
    fs::resize_file(path, size, ec);
    if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
    M4VFileSource source;
    ASSERT_EQ(source.Open(path.string().c_str()), S_OK);
    std::int64_t got = 0;
    ASSERT_EQ(source.GetFileSize(&got), S_OK);
    EXPECT_EQ(got, static_cast<std::int64_t>(size));
    ASSERT_EQ(source.Seek(-500), S_OK);
    ASSERT_EQ(source.GetPosition(&got), S_OK);
    EXPECT_EQ(got, static_cast<std::int64_t>(size) - 500);
    const Drained d = ReadToEnd(source.Fifo());
    EXPECT_EQ(d.data.size(), 500u);
    // Closed before the removal because some platforms do not delete a file that is still open.
    source.Close();
    fs::remove(path);
}

TEST(SourceFifo, AReadThatFindsTheFifoEmptyRefillsItOnceTheGateOpens) {
    const Bytes file = Counting(300000);
    const fs::path path = Temp("gate.m4v", file);
    M4VFileSource source;
    ASSERT_EQ(source.Open(path.string().c_str()), S_OK);
    // The gate is asked when a read finds the FIFO empty; while it answers true, the source
    // refills and the read carries on, so the end pattern appears just at the true end of the
    // file.
    source.SetRefillGate([] { return true; });
    const Drained d = ReadToEnd(source.Fifo());
    EXPECT_EQ(d.data, file) << "the whole file, not the first fill";
    EXPECT_TRUE(d.endPattern);
    // Open makes the first fill of 81919 bytes. Two more full ones reach 245757, and a third
    // refill brings the remaining 54243.
    EXPECT_EQ(source.RefillsOnEmpty(), 3u);
    EXPECT_TRUE(source.Exhausted());

    // A closed gate keeps the first fill.
    ASSERT_EQ(source.Seek(0), S_OK);
    // The seek has already refilled the FIFO, so with the gate shut a reader gets that one fill
    // and then the end pattern, although most of the file is still unread.
    source.SetRefillGate([] { return false; });
    EXPECT_EQ(ReadToEnd(source.Fifo()).data.size(), std::size_t{MPEG4Source::kFifoBytes - 1});
}

// ---------------------------------------------------------------------------
// The MP4 track source

struct FixtureRow {
    const char* file;
    // The expected result of Open. A row that expects a failure has zeros in the code columns,
    // which are then not compared.
    HRESULT open;
    DWORD kind;
    DWORD videoType, audioType;
    const char* why;
};

// Adds nothing to the googletest base; it exists to give the parameterized test its row type.
class TrackFixtures : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(TrackFixtures, OpenKindAndTypeCodes) {
    const FixtureRow& r = GetParam();
    SCOPED_TRACE(r.why);
    MP4TrackSource source;
    ASSERT_EQ(source.Open(VideoFixture(r.file).string().c_str()), r.open);
    // A source that did not open has no kind or stream records to ask for, so a row that expects
    // the failure is finished here.
    if (FAILED(r.open)) return;
    DWORD kind = 0;
    EXPECT_EQ(source.GetContainerKind(&kind), S_OK);
    EXPECT_EQ(kind, r.kind);
    MPEG4SystemRecord sys;
    VTL_MPEGVdoInfo vdo;
    VTL_AACInfo aac;
    ASSERT_EQ(source.GetStreamInfo(&sys, &vdo, &aac), S_OK);
    EXPECT_EQ(sys.nVideoType, r.videoType);
    EXPECT_EQ(sys.nAudioType, r.audioType);
}

// The kind follows the brand and the video code follows the sample entry, so they vary separately.
// An audio code of 0 stands both for a file without sound and for a sound entry that has no code.
const FixtureRow kTrackFixtures[] = {
    {"mpeg4-aac.mp4", S_OK, 3, 159, 41222, "isom brand: MP4"},
    {"mpeg4-aac-faststart.mp4", S_OK, 3, 159, 41222, "the moov first"},
    {"mpeg4-180x150.mp4", S_OK, 3, 159, 41222, ""},
    {"h263-aac.3gp", S_OK, 7, 95, 41222, "3gp4 brand; an s263 entry is VTL_VDO_H263"},
    {"one-ivop.mp4", S_OK, 3, 159, 0, "no sound track"},
    {"sar-12-11.mp4", S_OK, 3, 159, 0, ""},
    {"x264-aac.mp4", E_FAIL, 0, 0, 0, "avc1 is no video track of the box library"},
    {"fragmented.mp4", E_FAIL, 0, 0, 0, "the second moof refuses the file"},
    {"alaw.mov", E_FAIL, 0, 0, 0, "sound only"},
    {"mov-text.mp4", E_FAIL, 0, 0, 0, "text only"},
    {"mpeg4.m4v", E_FAIL, 0, 0, 0, "a raw stream is no box file"},
    {"h263-amrnb.3gp", S_OK, 7, 95, 310, "a samr entry is AMR"},
    {"mpeg4-amrnb.3g2", S_OK, 3, 159, 310, "the 3g2a brand is no 3gp brand: MP4"},
    {"mpeg4-amrwb.3g2", S_OK, 3, 159, 0, "a sawb entry has no row of the audio codes"},
};

// googletest accepts just letters, digits and underscores in these names and refuses duplicates,
// so the file names go through CaseName and each row needs a file of its own.
INSTANTIATE_TEST_SUITE_P(Files, TrackFixtures, ::testing::ValuesIn(kTrackFixtures),
                         [](const auto& info) { return testsupport::CaseName(info.param.file); });

TEST(MP4TrackSource, SummariesOfTheTracksInTheRecords) {
    MP4TrackSource source;
    ASSERT_EQ(source.Open(VideoFixture("mpeg4-aac.mp4").string().c_str()), S_OK);
    MPEG4SystemRecord sys;
    VTL_MPEGVdoInfo vdo;
    // Both records start out full of 0xA5, so a field that GetStreamInfo forgot to write would
    // show up as a large number and not as a lucky 0.
    std::memset(&vdo, 0xA5, sizeof vdo);
    VTL_AACInfo aac;
    std::memset(&aac, 0xA5, sizeof aac);
    ASSERT_EQ(source.GetStreamInfo(&sys, &vdo, &aac), S_OK);
    // Video mdhd 25600 at 12800 (2 s), 50 samples of 15384 bytes in all.
    EXPECT_EQ(vdo.Width, 160u);
    EXPECT_EQ(vdo.Height, 120u);
    // 50 samples in 2 s are 25 frames per second. One frame then lasts 400000 units of 100 ns, the
    // whole track 20000000, and 15384 bytes over 2 s make 61536 bits per second.
    EXPECT_EQ(vdo.dFPS, 25.0);
    EXPECT_EQ(vdo.AvgTimePerFrame, 400000);
    EXPECT_EQ(vdo.Duration, 20000000);
    EXPECT_EQ(vdo.dAvgBitRate, 15384 * 8 / 2.0);
    EXPECT_EQ(vdo.nProfile, 0u) << "the fields the summaries do not give are 0";
    EXPECT_EQ(vdo.nMaxGOP, 0u);
    // Sound mdhd 89224 at 44100, 88 samples of 8192 bytes, 16-bit entry.
    const float seconds = static_cast<float>(89224.0 / 44100.0);
    EXPECT_EQ(aac.dwSamplesPerSec, 44100u) << "the entry's rate; 1000 x frames per second would read 43495";
    EXPECT_EQ(aac.dwBitsPerSample, 16u);
    // 65536 bits over about 2.0232 s are 32391.93 per second, and the conversion cuts the fraction
    // off: 32391.
    EXPECT_EQ(aac.dwBitRate, static_cast<DWORD>(static_cast<float>(8192 * 8.0 / (89224.0 / 44100.0))));
    // The length in seconds passes through a float before it is scaled. At this size a float is
    // good to about one 100 ns unit, so the expected value takes the same path to match exactly.
    EXPECT_EQ(aac.Duration, static_cast<LONGLONG>(static_cast<double>(seconds) * 1e7));
    EXPECT_EQ(aac.dwChannels, 0u) << "the result fills channels and profile";
    EXPECT_EQ(aac.dwProfile, 0u);
    EXPECT_EQ(aac.dwVersion, 0u);
    // The sound track's AudioSpecificConfig is kept for the result.
    const Bytes bytes = testsupport::ReadFile(VideoFixture("mpeg4-aac.mp4"));
    // The expected bytes are searched out of the file by a helper of the tests, independently of
    // the source being tested.
    EXPECT_EQ(source.AacConfig(), mp4test::FindDecoderSpecificInfo(bytes, "soun"));
    EXPECT_EQ(source.AacConfig().size(), 5u);
}

TEST(MP4TrackSource, TheBrandDecidesTheKindWhateverTheName) {
    const Bytes bytes = testsupport::ReadFile(VideoFixture("h263-aac.3gp"));
    // The same 3gp bytes under a matching name, two misleading ones and one without an extension;
    // the kind has to come out the same.
    for (const char* name : {"copy.3gp", "copy.mp4", "copy.m4v", "copy"}) {
        MP4TrackSource source;
        ASSERT_EQ(source.Open(Temp(name, bytes).string().c_str()), S_OK) << name;
        DWORD kind = 0;
        source.GetContainerKind(&kind);
        EXPECT_EQ(kind, 7u) << name;
    }
}

// AMR-NB is 8000 Hz whatever its samr entry says: a phone writes its time
// scale there (one tick per 20 ms frame, 50). The entry's 16.16 rate is
// patched alone; the sound's duration comes from its track as before.
TEST(MP4TrackSource, AmrNbReads8000HzWhateverItsEntrySays) {
    for (const char* file : {"h263-amrnb.3gp", "mpeg4-amrnb.3g2"}) {
        SCOPED_TRACE(file);
        const Bytes made = testsupport::ReadFile(VideoFixture(file));
        Bytes patched = made;
        // In an audio sample entry the 16.16 rate begins 28 bytes after the start of the type
        // code, with whole hertz in its upper two bytes. If the code is not found, the search
        // gives the file's size and the bounds check below stops the test.
        const auto samr = std::search(patched.begin(), patched.end(), "samr", "samr" + 4) - patched.begin();
        ASSERT_LE(static_cast<std::size_t>(samr) + 32, patched.size());
        ASSERT_EQ(patched[samr + 28] << 8 | patched[samr + 29], 8000) << "the entry as made";
        // Puts 50 in the whole-hertz half of the rate and leaves the rest of the file as it was,
        // so a difference between the two runs can come from nothing else.
        patched[samr + 28] = 0;
        patched[samr + 29] = 50;
        // -1 means that no run has been measured yet; the second run is held against the first.
        LONGLONG duration = -1;
        // The cast gives both list elements the type const Bytes*, which the braced list needs
        // because patched itself is not const.
        for (const Bytes* bytes : {&made, static_cast<const Bytes*>(&patched)}) {
            MP4TrackSource source;
            ASSERT_EQ(source.Open(Temp("amr.3gp", *bytes).string().c_str()), S_OK);
            MPEG4SystemRecord sys;
            VTL_MPEGVdoInfo vdo;
            VTL_AACInfo aac;
            ASSERT_EQ(source.GetStreamInfo(&sys, &vdo, &aac), S_OK);
            EXPECT_EQ(aac.dwSamplesPerSec, 8000u) << (bytes == &made ? "as made" : "rate 50");
            EXPECT_GT(aac.Duration, 0);
            if (duration >= 0) EXPECT_EQ(aac.Duration, duration);
            duration = aac.Duration;
        }
    }
}

TEST(MP4TrackSource, TheDecoderInfoComesFirstAndThenTheWholeTrack) {
    const Bytes file = testsupport::ReadFile(VideoFixture("mpeg4-aac.mp4"));
    // The configuration bytes of the video track. They are stored in the file's header boxes and
    // not among the samples, so the source has to put them in front of the track itself.
    const Bytes info = mp4test::FindDecoderSpecificInfo(file, "vide");
    ASSERT_EQ(info.size(), 47u) << "ffprobe's extradata_size";
    const Bytes track = testsupport::ReadFile(VideoFixture("mpeg4-aac.video.bin"));
    MP4TrackSource source;
    ASSERT_EQ(source.Open(VideoFixture("mpeg4-aac.mp4").string().c_str()), S_OK);
    // With refills allowed, the decoder info must still appear once, at the front, and not again
    // with a later fill.
    source.SetRefillGate([] { return true; });
    const Drained d = ReadToEnd(source.Fifo());
    EXPECT_EQ(d.data, mp4test::Cat({info, track}));
    EXPECT_TRUE(d.endPattern);
}

TEST(MP4TrackSource, DecoderInfoOfEveryLength) {
    // Fed once, before the first sample, when it fits the 4096-byte read
    // buffer; a longer one is not fed, and never read past its length.
    const Bytes sample = Counting(3000);
    // 4096 is the longest info that still fits and 4097 the first that does not. Length 0 feeds
    // nothing either, so the stream then starts with the first sample.
    for (std::size_t length : {std::size_t{20}, std::size_t{1}, std::size_t{4096}, std::size_t{4097},
                               std::size_t{5000}, std::size_t{0}}) {
        SCOPED_TRACE(length);
        Mp4Spec spec;
        spec.videoInfo = Bytes(length, 0x5A);
        // A second, short sample shows that the track carries on properly after the first, whether
        // or not any info was fed.
        spec.videoSamples = {sample, Counting(10)};
        MP4TrackSource source;
        ASSERT_EQ(source.Open(Temp("dsi.mp4", mpeg4test::BuildMp4(spec)).string().c_str()), S_OK);
        const Drained d = ReadToEnd(source.Fifo());
        const Bytes fed = length <= 4096 ? spec.videoInfo : Bytes{};
        EXPECT_EQ(d.data, mp4test::Cat({fed, mpeg4test::VideoTrackBytes(spec)}));
    }
}

TEST(MP4TrackSource, CodesOfCraftedFiles) {
    // An mp4a entry takes its audio code from the object type, whereas samr takes it from the
    // entry name, which is why that row can leave the type at 0. An object type without a code,
    // such as 0x6B, gives 0 although the file has a sound track.
    const struct {
        const char* brand;
        bool h263;
        std::uint8_t videoType;
        const char* soundEntry;
        std::uint8_t soundType;
        DWORD kind, videoCode, audioCode;
    } rows[] = {
        {"3gp4", false, 0x20, "", 0, 7, 159, 0},          {"3gp6", true, 0x20, "", 0, 7, 95, 0},
        {"mp42", false, 0x20, "", 0, 3, 159, 0},          {"", false, 0x20, "", 0, 3, 159, 0},
        {"3g2a", false, 0x20, "", 0, 3, 159, 0},          {"isom", false, 0xC2, "mp4a", 0x40, 3, 159, 41222},
        {"isom", false, 0x20, "mp4a", 0x6B, 3, 159, 0},   {"isom", false, 0x20, "mp4a", 0x69, 3, 159, 85},
        {"isom", false, 0x20, "mp4a", 0x66, 3, 159, 384}, {"isom", false, 0x20, "mp4a", 0x60, 3, 159, 310},
        {"isom", false, 0x20, "mp4a", 0xC1, 3, 159, 20},  {"isom", false, 0x20, "mp4a", 0xF0, 3, 159, 100},
        {"isom", false, 0x20, "samr", 0, 3, 159, 310},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.brand) + " " + r.soundEntry + " " + std::to_string(r.soundType));
        Mp4Spec spec;
        spec.brand = r.brand;
        spec.h263 = r.h263;
        spec.videoObjectType = r.videoType;
        spec.videoSamples = {Counting(100)};
        // An empty entry name in the row means a file without a sound track.
        spec.sound = *r.soundEntry != '\0';
        spec.soundEntry = r.soundEntry;
        spec.soundObjectType = r.soundType;
        MP4TrackSource source;
        ASSERT_EQ(source.Open(Temp("codes.mp4", mpeg4test::BuildMp4(spec)).string().c_str()), S_OK);
        DWORD kind = 0;
        source.GetContainerKind(&kind);
        EXPECT_EQ(kind, r.kind);
        MPEG4SystemRecord sys;
        VTL_MPEGVdoInfo vdo;
        VTL_AACInfo aac;
        source.GetStreamInfo(&sys, &vdo, &aac);
        EXPECT_EQ(sys.nVideoType, r.videoCode);
        EXPECT_EQ(sys.nAudioType, r.audioCode);
        // The configuration is kept just for sound reported as AAC, code 41222, and then only if
        // the crafted file has one.
        EXPECT_EQ(source.AacConfig().empty(), r.audioCode != 41222 || spec.soundInfo.empty());
        // AMR speech is mono; the others wait for the AAC configuration.
        EXPECT_EQ(aac.dwChannels, r.audioCode == 310 ? 1u : 0u);
    }
}

TEST(MP4TrackSource, ARefillAfterTheEndPatternTakesTheRestOfTheTrack) {
    // Once the reader has drained the FIFO, a refill that left the drained
    // flag set would write nothing and end the track early.
    Mp4Spec spec;
    // The first sample alone is longer than one fill, so a refill has to resume in the middle of a
    // sample. The 210000 bytes take the opening fill and two refills: 81919, 81919 and 46162.
    spec.videoSamples = {Counting(150000), Counting(60000)};
    const Bytes track = mpeg4test::VideoTrackBytes(spec);
    MP4TrackSource source;
    ASSERT_EQ(source.Open(Temp("long.mp4", mpeg4test::BuildMp4(spec)).string().c_str()), S_OK);
    Drained d = ReadToEnd(source.Fifo());
    ASSERT_EQ(d.data.size(), std::size_t{MPEG4Source::kFifoBytes - 1});
    ASSERT_TRUE(source.Fifo()->IsDrained());
    Bytes all = d.data;
    // Refill fails once the track has nothing left, which ends the loop. The check for data inside
    // keeps a refill that succeeds without delivering anything from looping forever.
    while (SUCCEEDED(source.Refill())) {
        d = ReadToEnd(source.Fifo());
        ASSERT_FALSE(d.data.empty());
        all.insert(all.end(), d.data.begin(), d.data.end());
    }
    EXPECT_EQ(all, track);
    EXPECT_TRUE(source.Exhausted());
}

TEST(MP4TrackSource, ZeroDurationsAndRatesGiveZeroes) {
    // A timescale of 0 makes every quotient infinite or not a number; the
    // records take 0, never an undefined conversion.
    for (std::uint32_t timescale : {0u, 25u}) {
        Mp4Spec spec;
        spec.videoSamples = {Counting(50)};
        // Both ways to a bad quotient are covered: with timescale 0 the duration itself is 0/0,
        // and with 25 it is a clean 0 that the frame and bit rates would then divide by.
        spec.videoTimescale = timescale;
        spec.videoDuration = 0;
        spec.sound = true;
        spec.soundTimescale = timescale;
        spec.soundDuration = 0;
        MP4TrackSource source;
        ASSERT_EQ(source.Open(Temp("zero.mp4", mpeg4test::BuildMp4(spec)).string().c_str()), S_OK);
        MPEG4SystemRecord sys;
        VTL_MPEGVdoInfo vdo;
        VTL_AACInfo aac;
        ASSERT_EQ(source.GetStreamInfo(&sys, &vdo, &aac), S_OK);
        EXPECT_EQ(vdo.dFPS, 0.0);
        EXPECT_EQ(vdo.AvgTimePerFrame, 0);
        EXPECT_EQ(vdo.Duration, 0);
        EXPECT_EQ(vdo.dAvgBitRate, 0.0);
        EXPECT_EQ(aac.Duration, 0);
        EXPECT_EQ(aac.dwBitRate, 0u);
        // The sample rate comes from the sound entry and not from the timescale, so it survives
        // both cases.
        EXPECT_EQ(aac.dwSamplesPerSec, 44100u);
    }
}

TEST(MP4TrackSource, FilesThatDoNotOpenCanBeOpenedAgain) {
    MP4TrackSource source;
    EXPECT_EQ(source.Open(VideoFixture("alaw.mov").string().c_str()), E_FAIL);
    // The failed open must leave no track behind for a refill to read from.
    EXPECT_EQ(source.Refill(), E_FAIL) << "no video track";
    EXPECT_EQ(source.Open(Temp("junk.mp4", Counting(5000)).string().c_str()), E_FAIL);
    EXPECT_EQ(source.Open((testsupport::TempDir() / "missing.mp4").string().c_str()), E_FAIL);
    ASSERT_EQ(source.Open(VideoFixture("mpeg4-aac.mp4").string().c_str()), S_OK);
    // Opened over a file that is still open, without a Close in between. The kind read below has
    // to be that of the second file, 7, and not the 3 of the first.
    ASSERT_EQ(source.Open(VideoFixture("h263-aac.3gp").string().c_str()), S_OK);
    DWORD kind = 0;
    source.GetContainerKind(&kind);
    EXPECT_EQ(kind, 7u);
}

}  // namespace
