// The sample tables: their reading, the checks of their dump, the media
// box's duration check, and the chunk map that track access builds from
// them.
#include <gtest/gtest.h>

#include "mp4/media_boxes.h"
#include "mp4/mp4_track.h"
#include "mp4/sample_tables.h"
#include "mp4_test_support.h"

namespace {

using mp4::FourCC;
using mp4test::Box;
using mp4test::Builder;
using mp4test::Bytes;
using mp4test::ReadBox;
using mp4test::FullBox;
using mp4test::Tables;

// Gives only what PrintBody writes for a box parsed on its own, so the expected texts below hold
// neither the box's own tags nor its children.
template <class T>
std::string Body(const Bytes& bytes) {
    auto box = ReadBox<T>(bytes);
    mp4test::TextWriter w;
    box->PrintBody(w);
    return w.out;
}

// The count is taken from the list, so it is true by construction; Counted is the one for counts
// that lie.
Bytes Rows(const std::string& type, std::initializer_list<std::uint32_t> values) {
    Builder b;
    b.be32(static_cast<std::uint32_t>(values.size()));
    for (std::uint32_t v : values) b.be32(v);
    return FullBox(type, 0, 0, b.build());
}

// A table box whose count is `count`, followed by `values`.
Bytes Counted(const std::string& type, std::uint32_t count, std::initializer_list<std::uint32_t> values) {
    // The count is simply the first word after version and flags. In an stsz that word is the
    // constant sample size, and the row count is then the first of the values.
    Builder b;
    b.be32(count);
    for (std::uint32_t v : values) b.be32(v);
    return FullBox(type, 0, 0, b.build());
}

TEST(SampleTableDump, TimeToSample) {
    Tables empty;
    EXPECT_EQ(Body<mp4::SttsBox>(mp4test::Stts(empty)),
              "<version val=\"0\"/>\n<flags>\n0 0 0 </flags>\n<entry_count val=\"0\"/>\n"
              "<total delta=\"0\" sample=\"0\"/>\n");
    Tables t;
    // The totals are 3 * 100 + 0 * 100 + 3 * 0 = 300 for the delta and 3 + 0 + 3 = 6 for the
    // samples. Rows 2 and 3 each break one check.
    t.stts = {{3, 100}, {0, 100}, {3, 0}};
    const std::string body = Body<mp4::SttsBox>(mp4test::Stts(t));
    // An error line comes right after its own row. It counts rows from 0 while the index attribute
    // counts from 1, so index 2 goes with sample_count[1].
    EXPECT_NE(body.find("<index val=\"2\">\n<sample_count val=\"0\"/>\n<sample_delta val=\"100\"/>\n</index>\n"
                        "<error>STTS: Check!:sample_count[1]=0</error>\n"),
              std::string::npos);
    EXPECT_NE(body.find("<index val=\"3\">\n<sample_count val=\"3\"/>\n<sample_delta val=\"0\"/>\n</index>\n"
                        "<error>STTS: Check!:sample_delta[2]=0</error>\n<total delta=\"300\" sample=\"6\"/>\n"),
              std::string::npos);
    EXPECT_EQ(body.find("sample_delta[1]"), std::string::npos);
}

TEST(SampleTableDump, SampleToChunk) {
    // Counted from 0: the whole table moves up by one, indexes of 0 become
    // 1, and nothing is reported for them.
    Tables zero;
    // First chunks 0 and 2 become 1 and 3. Of the description indexes only the 0 changes; the 1
    // stays.
    zero.stsc = {{{0, 2, 0}}, {{2, 0, 1}}};
    auto fixed = ReadBox<mp4::StscBox>(mp4test::Stsc(zero));
    EXPECT_EQ(fixed->first_chunk, (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(fixed->sample_description_index, (std::vector<std::int32_t>{1, 1}));
    const std::string body = Body<mp4::StscBox>(mp4test::Stsc(zero));
    EXPECT_EQ(body.find("m_first_chunk"), std::string::npos);
    // The total adds up the rows, 2 + 0, without multiplying by the number of chunks a row covers.
    EXPECT_NE(body.find("</index>\n<error>STSC:m_samples_per_chunk[1]=0</error>\n<total sample=\"2\"/>\n"),
              std::string::npos);

    // A 0 in a later row alone is not a table counted from 0.
    Tables later;
    // The first row starts at chunk 1, so nothing is moved and both zeroes of the second row are
    // reported.
    later.stsc = {{{1, 2, 1}}, {{0, 1, 0}}};
    const std::string errors = Body<mp4::StscBox>(mp4test::Stsc(later));
    EXPECT_NE(errors.find("<error>STSC:m_first_chunk[1]=0</error>\n"
                          "<error>STSC:m_sample_description_index[1]=0</error>\n"),
              std::string::npos);
}

TEST(SampleTableDump, SampleSizes) {
    Tables t;
    // The sizes sit on both sides of each limit: 15360 passes, 15361 up to 1048576 gets a warning,
    // 1048577 an error instead of the warning, and 0 an error. Together they make 2127874.
    t.sizes = {15360, 15361, 1048576, 1048577, 0};
    const std::string body = Body<mp4::StszBox>(mp4test::Stsz(t));
    const char* expected =
        "<entry_size index=\"1\">15360</entry_size>\n"
        "<entry_size index=\"2\">15361</entry_size>\n"
        "<warning>size=15361 is so big to cause decoding error on P2102V</warning>\n"
        "<entry_size index=\"3\">1048576</entry_size>\n"
        "<warning>size=1048576 is so big to cause decoding error on P2102V</warning>\n"
        "<entry_size index=\"4\">1048577</entry_size>\n"
        "<error>STSZ: Check!:entry_size[3]=1048577</error>\n"
        "<entry_size index=\"5\">0</entry_size>\n"
        "<error>STSZ: Check!:entry_size[4]=0</error>\n"
        "<total sample=\"2127874\"/>\n";
    // The lines are searched as one block, so an extra message between them, such as a warning for
    // 15360, fails the test too.
    EXPECT_NE(body.find(expected), std::string::npos) << body;

    Tables constant;
    constant.sampleSize = 100;
    constant.sampleCount = 1000;
    // With a constant size no entry lines are printed, and the total is 100 * 1000.
    EXPECT_EQ(Body<mp4::StszBox>(mp4test::Stsz(constant)),
              "<version val=\"0\" />\n<flags>\n0 0 0 </flags>\n<sample_size val=\"100\"/>\n"
              "<sample_count val=\"1000\"/>\n<total sample=\"100000\"/>\n");
}

TEST(SampleTableDump, ChunkOffsetsAndSyncSamples) {
    struct Case {
        const char* type;
        std::initializer_list<std::uint32_t> rows;
        const char* error;  // null: no error line
    };
    // From the second row on, each row is compared with the next. Chunk offsets are reported only
    // when they fall, so 7, 7 passes; sync samples must rise, so 5, 5 is an error.
    const Case cases[] = {
        // The first two rows are never compared.
        {"stco", {500, 100, 300}, nullptr},
        {"stco", {100, 500, 300}, "<error>chunk_offset[1]=500,chunk_offset[2]=300</error>\n"},
        {"stco", {1, 7, 7}, nullptr},
        {"stco", {0, 7}, "<error>STCO: Check!:chunk_offset[0]=0</error>\n"},
        {"stss", {1, 5, 5}, "<error>sample_number[1]=5,sample_number[2]=5</error>\n"},
        {"stss", {1, 5, 6, 0}, "<error>STSS: Check!:sample_number[3]=0</error>\n"},
    };
    for (const Case& c : cases) {
        const Bytes box = Rows(c.type, c.rows);
        const std::string body = std::string(c.type) == "stco" ? Body<mp4::StcoBox>(box) : Body<mp4::StssBox>(box);
        // A case with no expected message demands that no error of any kind is printed.
        if (c.error)
            EXPECT_NE(body.find(c.error), std::string::npos) << body;
        else
            EXPECT_EQ(body.find("<error>"), std::string::npos) << body;
    }
    EXPECT_NE(Body<mp4::StcoBox>(Rows("stco", {100, 200})).find("<chunk_offset index=\"2\">200</chunk_offset>\n"),
              std::string::npos);
}

TEST(SampleTables, CountsHoldOnlyTheRowsTheBoxHas) {
    // Counts up to 2^31 - 1 are cut to the rows the box holds; the count
    // stays as the file says it.
    auto stts = ReadBox<mp4::SttsBox>(Counted("stts", 0x7FFFFFFF, {3, 10, 4, 20}));
    EXPECT_EQ(stts->entry_count, 0x7FFFFFFF);
    // Four words make two whole rows of count and delta, and the total is 3 * 10 + 4 * 20 = 110.
    EXPECT_EQ(stts->sample_count, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(stts->totalDelta, 110u);
    auto stco = ReadBox<mp4::StcoBox>(Counted("stco", 0x7FFFFFFF, {1, 2, 3}));
    EXPECT_EQ(stco->rows.size(), 3u);
    // A row takes three words, so the fourth one is an incomplete row and is dropped.
    auto stsc = ReadBox<mp4::StscBox>(Counted("stsc", 0x7FFFFFFF, {1, 2, 1, 7}));
    EXPECT_EQ(stsc->first_chunk.size(), 1u);
    // Here the constant size is 0, the count 0x7FFFFFFF, and 9 is the one size the box holds.
    auto stsz = ReadBox<mp4::StszBox>(Counted("stsz", 0, {0x7FFFFFFF, 9}));
    EXPECT_EQ(stsz->entry_size, (std::vector<std::int32_t>{9}));
    EXPECT_EQ(stsz->totalSize, 9u);
    // A constant size needs no table: the count stands, the total is exact.
    auto constant = ReadBox<mp4::StszBox>(Counted("stsz", 1000, {0x7FFFFFFF}));
    EXPECT_TRUE(constant->entry_size.empty());
    // The product, 2147483647000, does not fit in 32 bits.
    EXPECT_EQ(constant->totalSize, 1000ull * 0x7FFFFFFFull);
    // Counts are signed: 2^32 - 1 is below 1, and no rows are read.
    EXPECT_TRUE(ReadBox<mp4::SttsBox>(Counted("stts", 0xFFFFFFFF, {1, 2, 3}))->sample_count.empty());
    EXPECT_TRUE(ReadBox<mp4::StscBox>(Counted("stsc", 0xFFFFFFFF, {1, 2, 3}))->first_chunk.empty());
    EXPECT_TRUE(ReadBox<mp4::StcoBox>(Counted("stco", 0xFFFFFFFF, {1, 2, 3}))->rows.empty());
    EXPECT_TRUE(ReadBox<mp4::StssBox>(Counted("stss", 0xFFFFFFFF, {1, 2, 3}))->rows.empty());
    auto negative = ReadBox<mp4::StszBox>(Counted("stsz", 0, {0xFFFFFFFF, 9}));
    EXPECT_EQ(negative->sample_count, -1);
    EXPECT_TRUE(negative->entry_size.empty());

    // Version and flags cut short: nothing read.
    int result = 0;
    // The box claims 10 bytes and the data ends after 9, while version and flags alone need 4
    // bytes after the header.
    auto cut = ReadBox<mp4::SttsBox>(Builder().be32(10).str("stts").u8(0).build(), &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(cut->sample_count.empty());
}

// The header's duration is 1000 in each case: 10 * 100 agrees with it, 9 * 100 = 900 does not, and
// without an stts there is nothing to compare.
TEST(MediaBox, TheMediaHeaderAgainstTheTimeToSampleTotal) {
    struct Case {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stts;
        bool withStts;
        const char* line;
    };
    const Case cases[] = {
        {{{10, 100}}, true, nullptr},
        {{{9, 100}}, true, "<error>Mdhd's duration 1000!= Stts's Total Delta 900</error>"},
        {{}, false, nullptr},
    };
    for (const Case& c : cases) {
        Tables t;
        t.stts = c.stts;
        const Bytes stbl = c.withStts ? Box("stbl", mp4test::Stts(t)) : Box("stbl", Bytes{});
        const Bytes mdia = Box("mdia", {mp4test::Mdhd(600, 1000), mp4test::Hdlr("vide"), Box("minf", stbl)});
        const std::string body = Body<mp4::MdiaBox>(mdia);
        EXPECT_EQ(body, c.line ? c.line : "");
    }
}

// ---------------------------------------------------------------------------
// The chunk map

struct Track {
    // Members are destroyed in reverse order, so the track goes before the file that created it.
    // Keep the file first.
    mp4test::Parsed parsed;
    std::unique_ptr<mp4::MP4Track> track;
};

// The parse has to succeed even for tables that contradict each other; whether they can be used
// shows only on the track. The caller owns what CreateTrack returns.
Track MakeTrack(const Tables& t, const Bytes& media, std::uint32_t timescale = 1000) {
    Track out;
    out.parsed = mp4test::ParseBytes(mp4test::FileWithMedia(
        media, mp4test::Cat({mp4test::Mvhd(1000, 0), mp4test::Trak("vide",
                                                                    mp4test::Stsd({mp4test::Mp4v(
                                                                        16, 16, mp4test::Esds(0x20, {}))}),
                                                                    t, timescale, 500)})));
    // The ASSERT macros return without a value, so they cannot be used in a function that returns
    // a Track.
    EXPECT_EQ(out.parsed.result, 0);
    out.track.reset(out.parsed.file->CreateTrack(mp4::kHandlerVideo));
    EXPECT_TRUE(out.track);
    return out;
}

TEST(ChunkMap, SamplesOfEachChunk) {
    struct Case {
        const char* what;
        std::vector<std::array<std::uint32_t, 3>> stsc;
        int chunks;
        std::uint32_t constantSize;
        std::vector<std::pair<int, int>> samples;  // first, last of each chunk
        std::int64_t total;
    };
    // Samples and chunks count from 1. With two entries, chunks 1 and 2 hold 3 samples each and
    // chunks 3 and 4 one each, 8 samples of 1 to 8 bytes, 36 in all. An empty chunk has its last
    // sample one below its first, 3 and 2, and the next chunk starts at 3 again.
    const Case cases[] = {
        {"one entry", {{{1, 2, 1}}}, 3, 0, {{1, 2}, {3, 4}, {5, 6}}, 1 + 2 + 3 + 4 + 5 + 6},
        {"two entries", {{{1, 3, 1}}, {{3, 1, 1}}}, 4, 0, {{1, 3}, {4, 6}, {7, 7}, {8, 8}}, 36},
        {"counted from 0", {{{0, 2, 0}}}, 3, 0, {{1, 2}, {3, 4}, {5, 6}}, 21},
        {"constant size", {{{1, 2, 1}}}, 3, 100, {{1, 2}, {3, 4}, {5, 6}}, 600},
        {"an empty chunk", {{{1, 2, 1}}, {{2, 0, 1}}, {{3, 2, 1}}}, 3, 0, {{1, 2}, {3, 2}, {3, 4}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t;
        // This stays at 8 samples although some cases have fewer, so the map does not depend on
        // the time-to-sample total.
        t.stts = {{8, 10}};
        t.stsc = c.stsc;
        if (c.constantSize) {
            t.sampleSize = c.constantSize;
            t.sampleCount = 6;
        } else {
            // Sizes beyond the samples that the chunks hold are allowed and are not counted in
            // totalSize.
            t.sizes = {1, 2, 3, 4, 5, 6, 7, 8};
        }
        for (int i = 0; i < c.chunks; ++i) t.chunkOffsets.push_back(mp4test::kMediaOffset);
        Track tr = MakeTrack(t, Bytes(64, 0));
        // This has to stop the test, because the loop below indexes the map by the expected number
        // of chunks.
        ASSERT_EQ(tr.track->chunkCount, c.chunks);
        for (int i = 0; i < c.chunks; ++i) {
            EXPECT_EQ(tr.track->chunkMap[i].firstSample, c.samples[i].first) << i;
            EXPECT_EQ(tr.track->chunkMap[i].lastSample, c.samples[i].second) << i;
        }
        EXPECT_EQ(tr.track->totalSize, c.total);
        // 500 units at 1000 a second, from the duration that MakeTrack gives the track, not from
        // the 8 * 10 = 80 of the stts.
        EXPECT_EQ(tr.track->durationMs, 500);
    }
}

TEST(ChunkMap, TablesThatDoNotDescribeTheChunksAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::array<std::uint32_t, 3>> stsc;
        std::vector<std::uint32_t> sizes;
        std::uint32_t constantSize;
        std::uint32_t constantCount;
    };
    // Three chunks of 2 samples need 6 sizes, so 5 are refused, whether listed or as the count of
    // a constant size. A first row at chunk 2 leaves chunk 1 without a row, and 0x80000000 is
    // negative as a signed number.
    const Case cases[] = {
        {"no sample-to-chunk entry", {}, {1, 2, 3, 4, 5, 6}, 0, 0},
        {"first entry from chunk 2", {{{2, 2, 1}}}, {1, 2, 3, 4, 5, 6}, 0, 0},
        {"fewer sizes than samples", {{{1, 2, 1}}}, {1, 2, 3, 4, 5}, 0, 0},
        {"a constant size for fewer samples", {{{1, 2, 1}}}, {}, 10, 5},
        {"samples per chunk past 2^31", {{{1, 0x80000000u, 1}}}, {1, 2, 3, 4, 5, 6}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t;
        t.stts = {{6, 10}};
        t.stsc = c.stsc;
        t.sizes = c.sizes;
        t.sampleSize = c.constantSize;
        t.sampleCount = c.constantCount;
        t.chunkOffsets = {mp4test::kMediaOffset, mp4test::kMediaOffset, mp4test::kMediaOffset};
        Track tr = MakeTrack(t, Bytes(64, 0));
        // The map is built again to see the return value. A refusal must leave no partial chunk
        // count or size behind, since Read and Seek then have to fail cleanly with -1.
        EXPECT_EQ(tr.track->BuildChunkMap(), -1);
        EXPECT_EQ(tr.track->chunkCount, 0);
        EXPECT_EQ(tr.track->totalSize, 0);
        std::uint8_t b[4];
        EXPECT_EQ(tr.track->Read(b, 4), -1);
        EXPECT_EQ(tr.track->Seek(0), -1);
    }
}

TEST(ChunkMap, ReadsRunAcrossChunksWhereverTheyLie) {
    // Chunk 2 lies before chunk 1 in the file, with other bytes between.
    Bytes media(40);
    // Each byte holds its own position, so the bytes read tell where they came from.
    for (std::size_t i = 0; i < media.size(); ++i) media[i] = static_cast<std::uint8_t>(i);
    Tables t;
    t.stts = {{4, 10}};
    t.stsc = {{{1, 2, 1}}};
    t.sizes = {5, 5, 3, 3};
    // Chunk 1 covers media bytes 30 to 39 (5 + 5) and chunk 2 bytes 2 to 7 (3 + 3), 16 bytes in
    // the track.
    t.chunkOffsets = {mp4test::kMediaOffset + 30, mp4test::kMediaOffset + 2};
    Track tr = MakeTrack(t, media);
    ASSERT_EQ(tr.track->totalSize, 16);
    // Positions count through the track's samples, not the file: 6 is media byte 30 + 6 = 36.
    ASSERT_EQ(tr.track->Seek(6), 6);
    std::uint8_t b[10];
    ASSERT_EQ(tr.track->Read(b, 10), 10);
    // 4 bytes from the end of chunk 1, 6 from chunk 2 (cut to its 6 bytes).
    EXPECT_EQ(Bytes(b, b + 10), (Bytes{36, 37, 38, 39, 2, 3, 4, 5, 6, 7}));
    // At the end of the track a read gives -1, not 0.
    EXPECT_EQ(tr.track->Read(b, 10), -1);
    // The size itself is no valid position; the last one is 15.
    EXPECT_EQ(tr.track->Seek(16), -1);
    ASSERT_EQ(tr.track->Seek(0), 0);
    EXPECT_EQ(tr.track->source->Tell(), mp4test::kMediaOffset + 30);
    // Takes a byte position in the track and gives a chunk number counted from 1, with 0 for none.
    // Byte 9 is the last of chunk 1 and byte 10 the first of chunk 2.
    EXPECT_EQ(tr.track->FindChunk(9), 1);
    EXPECT_EQ(tr.track->FindChunk(10), 2);
    EXPECT_EQ(tr.track->FindChunk(-3), 0);
    EXPECT_EQ(tr.track->Seek(-3), -1);
    EXPECT_EQ(tr.track->maxSampleSize, 5u);
}

TEST(ChunkMap, AZeroTimescaleGivesZeroesNotInfinities) {
    Tables t;
    t.stts = {{2, 10}};
    t.stsc = {{{1, 2, 1}}};
    t.sizes = {4, 4};
    t.chunkOffsets = {mp4test::kMediaOffset};
    Track tr = MakeTrack(t, Bytes(8, 1), 0);
    EXPECT_EQ(tr.track->durationMs, 0);
    EXPECT_EQ(tr.track->totalSize, 8);
    mp4::MP4TrackSummary s{};
    // The summary still succeeds. The raw duration of 500 units stays, while the values that need
    // seconds are 0.
    ASSERT_EQ(tr.parsed.file->GetTrackSummary(&s, mp4::kHandlerVideo), 0);
    EXPECT_EQ(s.duration, 0.0f);
    EXPECT_EQ(s.samplesPerSecond, 0.0f);
    EXPECT_EQ(s.avgBitRate, 0.0f);
    EXPECT_EQ(s.mediaDuration, 500);
    EXPECT_EQ(s.timescale, 0);
}

TEST(ChunkMap, TracksOfBoxesNotReadHaveNoChunks) {
    const Bytes made = mp4test::HandMade("co64-stz2.mp4");
    mp4test::Parsed p = mp4test::ParseBytes(made);
    ASSERT_EQ(p.result, 0);
    for (std::uint32_t handler : {mp4::kHandlerVideo, mp4::kHandlerSound}) {
        std::unique_ptr<mp4::MP4Track> track(p.file->CreateTrack(handler));
        ASSERT_TRUE(track);
        // CreateTrack does not fail for want of a chunk map. A caller gets a track that it must be
        // ready to find empty.
        EXPECT_EQ(track->chunkCount, 0);
        std::uint8_t b[2];
        EXPECT_EQ(track->Read(b, 2), -1);
    }
    // Without an stsz the sound track has no summary.
    mp4::MP4TrackSummary s{};
    EXPECT_EQ(p.file->GetTrackSummary(&s, mp4::kHandlerSound), -1);
    EXPECT_EQ(p.file->GetTrackSummary(&s, mp4::kHandlerVideo), 0);
}

}  // namespace

namespace {

// The parse returns 0 although each table breaks a check: the checks add lines to the dump and do
// not refuse the file.
TEST(SampleTableDump, AFileWhoseTablesBreakEveryCheck) {
    mp4test::Parsed p = mp4test::ParseBytes(mp4test::HandMade("tables.mp4"));
    ASSERT_EQ(p.result, 0);
    const std::string xml = mp4test::Dump(*p.file);
    // The messages land inside the markup, so the dump has to stay well formed with them in it.
    EXPECT_EQ(mp4test::CheckXml(xml, nullptr), "");
    for (const char* line : {"<error>Mdhd's duration 1234!= Stts's Total Delta 300</error>",
                             "<error>STTS: Check!:sample_count[1]=0</error>\n",
                             "<error>STTS: Check!:sample_delta[2]=0</error>\n",
                             "<error>STSC:m_samples_per_chunk[1]=0</error>\n",
                             "<warning>size=15361 is so big to cause decoding error on P2102V</warning>\n",
                             "<error>STSZ: Check!:entry_size[3]=1048577</error>\n",
                             "<error>STSZ: Check!:entry_size[4]=0</error>\n",
                             "<error>sample_number[1]=5,sample_number[2]=5</error>\n",
                             "<error>chunk_offset[1]=500,chunk_offset[2]=300</error>\n"})
        EXPECT_NE(xml.find(line), std::string::npos) << line;
}

}  // namespace
