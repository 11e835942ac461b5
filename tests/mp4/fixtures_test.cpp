// The files ffmpeg made (tests/data/video/mp4, values in EXPECTED.md):
// tracks, summaries, codec queries, whole-track reads and the boxes that
// only the dump shows.
#include <gtest/gtest.h>

#include <cmath>

#include "mp4/fragment_boxes.h"
#include "mp4/movie_boxes.h"
#include "mp4/mp4_track.h"
#include "mp4/sample_description.h"
#include "mp4/sample_entries.h"
#include "mp4/user_data_boxes.h"
#include "mp4_test_support.h"
#include "support/test_support.h"

namespace {

using mp4::FourCC;
using mp4test::Bytes;

// Each byte is widened to unsigned before the shift, since a byte of 0x80 or more moved up by 24
// would overflow an int. There is no bounds check: at + 3 must lie inside the file.
std::uint32_t Be32(const Bytes& b, std::int64_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}
std::uint16_t Be16(const Bytes& b, std::int64_t at) { return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]); }

// The offset of the n-th box of a type in the tests' own walk.
std::int64_t Walked(const Bytes& file, const std::string& type, int n = 0) {
    // n goes down only on a box of the right type, because && skips the second test otherwise.
    // With n = 1 the first match compares 1 with 0 and fails, and the second compares 0 with 0 and
    // is returned.
    for (const mp4test::WalkedBox& b : mp4test::WalkBoxes(file))
        if (b.type == type && n-- == 0) return b.offset;
    // Marks the test as failed but lets it run on, with 0 standing in for the offset.
    ADD_FAILURE() << "no " << type;
    return 0;
}

// Every byte of a track, read in pieces of `piece` bytes.
Bytes ReadAll(mp4::MP4Track& track, int piece) {
    Bytes all, buffer(static_cast<std::size_t>(piece));
    // Stops at the first result that is not above zero, so the -1 at the end of a track and a
    // failing read look alike; callers compare the bytes or their number to tell.
    for (std::int32_t got; (got = track.Read(buffer.data(), piece)) > 0;)
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    return all;
}

// Both layouts of the MPEG-4 visual + AAC file.
class Mpeg4Aac : public ::testing::TestWithParam<const char*> {
protected:
    // Keeps the raw bytes beside the parsed file, so expected values can be read without the
    // parser. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        bytes = testsupport::ReadFile(mp4test::Fixture(GetParam()));
        parsed = mp4test::ParseFile(mp4test::Fixture(GetParam()));
        ASSERT_EQ(parsed.result, 0);
    }
    // The reference is good as long as the fixture object, which owns the parsed file.
    mp4::MP4File& file() { return *parsed.file; }
    Bytes bytes;
    mp4test::Parsed parsed;
};

TEST_P(Mpeg4Aac, SummariesMatchTheFile) {
    mp4::MP4TrackSummary video{}, sound{};
    ASSERT_EQ(file().GetTrackSummary(&video, mp4::kHandlerVideo), 0);
    ASSERT_EQ(file().GetTrackSummary(&sound, mp4::kHandlerSound), 0);

    // ffprobe: nb_frames 50, time base 1/12800, 25600 ticks, 160x120.
    EXPECT_EQ(video.sampleCount, 50);
    EXPECT_EQ(video.timescale, 12800);
    EXPECT_EQ(video.timescaleCopy, 12800);
    // The duration is in seconds, 25600 / 12800 = 2.0. One tick of tolerance absorbs the rounding
    // of the floating-point value.
    EXPECT_NEAR(video.duration * 12800.0, 25600.0, 1.0);
    EXPECT_EQ(video.width, 160);
    EXPECT_EQ(video.height, 120);
    // The video packets are the stream copy's bytes.
    const auto packets = static_cast<std::int32_t>(testsupport::ReadFile(mp4test::Fixture("mpeg4-aac.video.bin")).size());
    EXPECT_EQ(video.totalSize, packets);
    // 50 samples over 2 seconds make 25 a second. The rate is worked out from the count and the
    // duration, as is the bit rate below from the bytes.
    EXPECT_FLOAT_EQ(video.samplesPerSecond, 50 / video.duration);
    EXPECT_FLOAT_EQ(video.avgBitRate, packets * 8.0f / video.duration);
    // Fields that belong to the other kind of track stay 0; the sound summary is checked for the
    // same with its width.
    EXPECT_EQ(video.channelCount, 0);

    // ffprobe: nb_frames 88, time base 1/44100, 88200 ticks; the media header
    // keeps the 1024 ticks of encoder delay that ffprobe's edit list drops.
    EXPECT_EQ(sound.sampleCount, 88);
    EXPECT_EQ(sound.timescale, 44100);
    EXPECT_EQ(sound.mediaDuration, 88200 + 1024);
    // 89224 ticks at 44100 a second, a little over 2.02 seconds, so the averages below are spread
    // over the encoder delay too.
    EXPECT_FLOAT_EQ(sound.duration, (88200 + 1024) / 44100.0f);
    // The entry's own fields (2 channels, 16 bits, as ffmpeg writes them for
    // mono AAC; ffprobe's channel count comes from the AAC configuration).
    const std::int64_t mp4a = Walked(bytes, "mp4a");
    // The channel count lies behind the 8-byte header, the 8 bytes common to sample entries and 8
    // more reserved bytes, hence 24. The sample size follows it at 26.
    EXPECT_EQ(sound.channelCount, Be16(bytes, mp4a + 24));
    EXPECT_EQ(sound.sampleSize, Be16(bytes, mp4a + 26));
    EXPECT_EQ(sound.channelCount, 2);
    // The second stsz in the file is the sound track's; the first belongs to the video track.
    const std::int64_t stsz = Walked(bytes, "stsz", 1);
    std::int64_t total = 0;
    // The sample count is at 16 and the table of sizes starts at 20. Adding up the table works
    // because this file lists a size for each sample; with one common size at 12 there would be no
    // table.
    for (std::uint32_t i = 0; i < Be32(bytes, stsz + 16); ++i) total += Be32(bytes, stsz + 20 + 4 * i);
    EXPECT_EQ(sound.totalSize, total);
    EXPECT_FLOAT_EQ(sound.avgBitRate, total * 8.0f / sound.duration);
    EXPECT_FLOAT_EQ(sound.samplesPerSecond, 88 / sound.duration);
    EXPECT_EQ(sound.width, 0);
    EXPECT_EQ(sound.amrBitRate, 0);
}

TEST_P(Mpeg4Aac, TracksCodecsAndDecoderInfo) {
    EXPECT_EQ(file().GetObjectTypeIndication(mp4::kHandlerVideo), 0x20);
    EXPECT_EQ(file().GetObjectTypeIndication(mp4::kHandlerSound), 0x40);
    EXPECT_TRUE(file().HasMPEG4OrH263Video());
    EXPECT_FALSE(file().HasH263Video());
    EXPECT_FALSE(file().HasAmrAudio());
    EXPECT_FALSE(file().HasAlawAudio());

    for (std::uint32_t handler : {mp4::kHandlerVideo, mp4::kHandlerSound}) {
        // Both the track and the decoder information it hands out belong to the caller.
        std::unique_ptr<mp4::MP4Track> track(file().CreateTrack(handler));
        ASSERT_TRUE(track);
        std::unique_ptr<mp4::DecoderInfoVisitor> info(track->GetDecoderSpecificInfo());
        ASSERT_TRUE(info);
        // The expected bytes come from the tests' own search of the raw file, so an error in the
        // parser cannot hide on both sides of the comparison.
        const Bytes expected = mp4test::FindDecoderSpecificInfo(bytes, handler == mp4::kHandlerVideo ? "vide" : "soun");
        EXPECT_EQ(info->bytes, expected);
        // ffprobe's extradata sizes.
        EXPECT_EQ(info->length, handler == mp4::kHandlerVideo ? 47 : 5);
    }
    std::unique_ptr<mp4::MP4Track> none(file().CreateTrack(FourCC("hint")));
    // A handler that no track in the file has gives a null pointer.
    EXPECT_FALSE(none);
}

TEST_P(Mpeg4Aac, TheVideoTrackReadsAsTheStreamCopy) {
    const Bytes packets = testsupport::ReadFile(mp4test::Fixture("mpeg4-aac.video.bin"));
    std::unique_ptr<mp4::MP4Track> track(file().CreateTrack(mp4::kHandlerVideo));
    ASSERT_TRUE(track);
    ASSERT_EQ(track->totalSize, static_cast<std::int64_t>(packets.size()));
    // There are as many chunks as samples, so the reads below have to cross from chunk to chunk
    // all the way through the track.
    EXPECT_EQ(track->chunkCount, 50);
    // Piece sizes that end inside samples, on chunk ends, and take it all.
    for (int piece : {1, 7, 4096, 1 << 20}) {
        // The track keeps its position between reads and the pass before left it at the end, so
        // each pass has to go back first.
        ASSERT_EQ(track->Seek(0), 0);
        EXPECT_EQ(ReadAll(*track, piece), packets) << piece;
        // At the end a read gives -1 and not 0, even when no bytes are asked for.
        EXPECT_EQ(track->Read(nullptr, 0), -1);
    }
    // Valid positions run from 0 to totalSize - 1, so the end itself cannot be sought.
    EXPECT_EQ(track->Seek(track->totalSize), -1);
    // A seek into the middle of a chunk reads on from there.
    ASSERT_EQ(track->Seek(1000), 1000);
    std::uint8_t b[16];
    // A successful seek returns the new position, and the read then continues from that byte of
    // the joined samples.
    ASSERT_EQ(track->Read(b, 16), 16);
    EXPECT_TRUE(std::equal(b, b + 16, packets.begin() + 1000));
}

// The two files hold the same streams with their boxes in a different order, so the same values
// must come out of both. This is why box offsets are looked up in the walk and not written down as
// numbers.
INSTANTIATE_TEST_SUITE_P(Layouts, Mpeg4Aac, ::testing::Values("mpeg4-aac.mp4", "mpeg4-aac-faststart.mp4"));

TEST(H263, TheEntriesAndBrandsAreTheFilesBytes) {
    const Bytes bytes = testsupport::ReadFile(mp4test::Fixture("h263-aac.3gp"));
    mp4test::Parsed p = mp4test::ParseFile(mp4test::Fixture("h263-aac.3gp"));
    ASSERT_EQ(p.result, 0);
    mp4::MP4File& f = *p.file;
    EXPECT_TRUE(f.HasH263Video());
    EXPECT_TRUE(f.HasMPEG4OrH263Video());
    // The object type comes from an esds, which an s263 entry does not have, so the codec is
    // recognised by its entry type alone.
    EXPECT_EQ(f.GetObjectTypeIndication(mp4::kHandlerVideo), -1);

    auto* ftyp = dynamic_cast<mp4::FtypBox*>(f.FindBox(FourCC("ftyp")));
    ASSERT_TRUE(ftyp);
    // The first argument picks the field: 0 the major brand, 1 the minor version, 2 a compatible
    // brand and 3 how many of those there are. The second argument is the index for field 2.
    EXPECT_EQ(ftyp->GetBrandField(0, 0), Be32(bytes, 8));
    EXPECT_EQ(ftyp->GetBrandField(0, 0), FourCC("3gp4"));
    EXPECT_EQ(ftyp->GetBrandField(1, 0), Be32(bytes, 12));
    EXPECT_EQ(ftyp->GetBrandField(3, 0), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ftyp->GetBrandField(2, i), Be32(bytes, 16 + 4 * i));
    // An index out of range is pulled to the nearest brand: 9 gives the last of the three, at 16 +
    // 4 * 2 = 24, and -1 gives the first, at 16.
    EXPECT_EQ(ftyp->GetBrandField(2, 9), Be32(bytes, 24));
    EXPECT_EQ(ftyp->GetBrandField(2, -1), Be32(bytes, 16));

    const std::int64_t at = Walked(bytes, "s263");
    auto* s263 = mp4::FindBoxOf<mp4::S263Box>(FourCC("s263"), f.moov);
    ASSERT_TRUE(s263);
    EXPECT_EQ(s263->offset, at);
    EXPECT_EQ(s263->data_reference_index, Be16(bytes, at + 14));
    EXPECT_EQ(s263->width, Be16(bytes, at + 32));
    EXPECT_EQ(s263->height, Be16(bytes, at + 34));
    EXPECT_EQ(s263->width, 176);
    EXPECT_EQ(s263->horizresolution, Be32(bytes, at + 36));
    EXPECT_EQ(s263->frame_count, Be16(bytes, at + 48));
    EXPECT_EQ(s263->depth, Be16(bytes, at + 82));
    ASSERT_TRUE(s263->d263);
    // The fixed part of the entry is 8 header bytes and 78 of fields, so its first child box
    // starts at 86.
    const std::int64_t d = at + 86;
    EXPECT_EQ(s263->d263->offset, d);
    EXPECT_EQ(s263->d263->vendor, Be32(bytes, d + 8));
    EXPECT_EQ(s263->d263->vendor, FourCC("FFMP"));
    EXPECT_EQ(s263->d263->decoder_version, bytes[d + 12]);
    EXPECT_EQ(s263->d263->h263_level, bytes[d + 13]);
    EXPECT_EQ(s263->d263->h263_profile, bytes[d + 14]);
    EXPECT_EQ(s263->d263->bitr, nullptr);  // ffmpeg writes none

    // The H.263 track is the video track, read whole.
    std::unique_ptr<mp4::MP4Track> track(f.CreateTrack(mp4::kHandlerVideo));
    ASSERT_TRUE(track);
    mp4::MP4TrackSummary s{};
    ASSERT_EQ(f.GetTrackSummary(&s, mp4::kHandlerVideo), 0);
    EXPECT_EQ(s.sampleCount, 50);
    EXPECT_EQ(s.width, 0);  // only an mp4v entry gives a picture size
    // The track and the summary must arrive at the same total, and reading the track to its end
    // must deliver exactly that many bytes.
    EXPECT_EQ(track->totalSize, s.totalSize);
    EXPECT_EQ(static_cast<std::int64_t>(ReadAll(*track, 1000).size()), track->totalSize);
}

TEST(QuickTime, PcmLawEntries) {
    struct Case {
        const char* file;
        bool alaw;
    };
    for (const Case& c : {Case{"alaw.mov", true}, Case{"ulaw.mov", false}}) {
        mp4test::Parsed p = mp4test::ParseFile(mp4test::Fixture(c.file));
        ASSERT_EQ(p.result, 0) << c.file;
        EXPECT_EQ(p.file->HasAlawAudio(), c.alaw) << c.file;
        // Exactly one of the two queries may be true for each file.
        EXPECT_EQ(p.file->HasUlawAudio(), !c.alaw) << c.file;
        EXPECT_FALSE(p.file->HasMPEG4OrH263Video());
        mp4::MP4TrackSummary s{};
        ASSERT_EQ(p.file->GetTrackSummary(&s, mp4::kHandlerSound), 0);
        EXPECT_EQ(s.sampleCount, 4000);  // ffprobe nb_frames
        EXPECT_EQ(s.timescale, 8000);
        EXPECT_EQ(s.channelCount, 0);  // neither mp4a nor samr
        std::unique_ptr<mp4::MP4Track> track(p.file->CreateTrack(mp4::kHandlerSound));
        ASSERT_TRUE(track);
        // As many bytes as samples: these entries use one byte per sample, and 4000 of them at
        // 8000 a second last half a second.
        EXPECT_EQ(track->totalSize, 4000);
    }
}

TEST(TimedText, TheTextEntryItsFontsAndItsSamples) {
    const Bytes bytes = testsupport::ReadFile(mp4test::Fixture("mov-text.mp4"));
    mp4test::Parsed p = mp4test::ParseFile(mp4test::Fixture("mov-text.mp4"));
    ASSERT_EQ(p.result, 0);
    auto* tx3g = mp4::FindBoxOf<mp4::Tx3gBox>(FourCC("tx3g"), &p.file->root);
    ASSERT_TRUE(tx3g);
    const std::int64_t at = Walked(bytes, "tx3g");
    EXPECT_EQ(tx3g->offset, at);
    EXPECT_EQ(tx3g->displayFlags, Be32(bytes, at + 16));
    // The display flags end at 20; two justification bytes and four of background colour lead to
    // the text box at 26, whose top and left come before the bottom at 30.
    EXPECT_EQ(tx3g->bottom, Be16(bytes, at + 30));
    EXPECT_EQ(tx3g->font_size, bytes[at + 41]);
    ASSERT_TRUE(tx3g->ftab);
    // The fixed part ends at 46, after the 12-byte style record that starts at 34 and holds the
    // font size at 41.
    EXPECT_EQ(tx3g->ftab->offset, at + 46);
    EXPECT_EQ(tx3g->ftab->entry_count, 1);
    EXPECT_EQ(tx3g->ftab->font_id, 1);
    EXPECT_EQ(tx3g->ftab->font_name, "Arial");

    const std::string xml = mp4test::Dump(*p.file);
    // The offset is written out here, so it changes if the fixture is made again with a different
    // layout.
    EXPECT_NE(xml.find("<tx3g offset=\"480\""), std::string::npos);
    EXPECT_NE(xml.find("<font val=\"Arial\"/>"), std::string::npos);

    // The subtitle track ('sbtl') reads as its three samples.
    std::unique_ptr<mp4::MP4Track> track(p.file->CreateTrack(FourCC("sbtl")));
    ASSERT_TRUE(track);
    // Each sample is a two-byte length and its text: 7 bytes for Hello, 7 for World and 2 for an
    // empty line, 16 in all. Pieces of 3 bytes cut across these borders.
    const Bytes expected = {0, 5, 'H', 'e', 'l', 'l', 'o', 0, 5, 'W', 'o', 'r', 'l', 'd', 0, 0};
    EXPECT_EQ(ReadAll(*track, 3), expected);
}

TEST(Fragments, TheFirstFragmentAndTheRefusedSecond) {
    const Bytes bytes = testsupport::ReadFile(mp4test::Fixture("fragmented.mp4"));
    mp4test::Parsed p = mp4test::ParseFile(mp4test::Fixture("fragmented.mp4"));
    // A second top-level moof is refused.
    EXPECT_EQ(p.result, mp4::kRefused);
    // Being refused does not throw away what was read: the file still holds the boxes met before
    // the second moof, and the rest of the test looks at those.
    mp4::MP4File& f = *p.file;
    ASSERT_TRUE(f.moov && f.moof);

    ASSERT_TRUE(f.moov->mvex);
    mp4::TrexBox* trex = f.moov->mvex->trex;
    ASSERT_TRUE(trex);
    // Fields start at 12, behind the size, the type, and the version and flags. The default flags
    // are the fifth word, at 12 + 4 * 4 = 28.
    const std::int64_t t = Walked(bytes, "trex");
    EXPECT_EQ(trex->track_ID, Be32(bytes, t + 12));
    EXPECT_EQ(trex->track_ID, 1u);
    EXPECT_EQ(trex->default_sample_description_index, Be32(bytes, t + 16));
    EXPECT_EQ(trex->default_sample_flags, Be32(bytes, t + 28));

    EXPECT_EQ(f.moof->offset, Walked(bytes, "moof"));
    ASSERT_TRUE(f.moof->mfhd);
    // The mfhd keeps its single number in a general field called value.
    EXPECT_EQ(f.moof->mfhd->value, 1u);  // sequence_number
    mp4::TrafBox* traf = f.moof->traf;
    ASSERT_TRUE(traf && traf->tfhd && traf->trun);
    // tfhd and trun are read as fixed field sequences whatever their flags
    // say: each field is the word at its fixed place.
    const std::int64_t h = traf->tfhd->offset;
    EXPECT_EQ(h, Walked(bytes, "tfhd"));
    EXPECT_EQ(traf->tfhd->track_ID, Be32(bytes, h + 12));
    // The high word is widened to 64 bits before the shift; moving a 32-bit value up by 32 would
    // be undefined.
    EXPECT_EQ(traf->tfhd->base_data_offset, (std::uint64_t{Be32(bytes, h + 16)} << 32) | Be32(bytes, h + 20));
    EXPECT_EQ(traf->tfhd->base_data_offset, 845u);  // present in this file (tf_flags 0x39)
    // In the standard's layout 0x39 lacks the 0x02 bit for this field. The test ties the member to
    // its fixed place, not to the meaning the flags give that word.
    EXPECT_EQ(traf->tfhd->sample_description_index, Be32(bytes, h + 24));
    EXPECT_EQ(traf->tfhd->default_sample_flags, Be32(bytes, h + 36));
    const std::int64_t r = traf->trun->offset;
    EXPECT_EQ(r, Walked(bytes, "trun"));
    EXPECT_EQ(traf->trun->sample_count, Be32(bytes, r + 12));
    EXPECT_EQ(traf->trun->sample_count, 25u);
    EXPECT_EQ(traf->trun->data_offset, Be32(bytes, r + 16));
    EXPECT_EQ(traf->trun->sample_degradation_priority, Be32(bytes, r + 40));

    // The samples live in fragments only: the moov's track has no chunks.
    std::unique_ptr<mp4::MP4Track> track(f.CreateTrack(mp4::kHandlerVideo));
    ASSERT_TRUE(track);
    // A track can be made from a moov without chunks, but it has no valid position: reading fails,
    // and so does a seek to 0.
    EXPECT_EQ(track->chunkCount, 0);
    std::uint8_t b[4];
    EXPECT_EQ(track->Read(b, 4), -1);
    EXPECT_EQ(track->Seek(0), -1);
    // A file is parsed once.
    EXPECT_EQ(f.Parse(), mp4::kRefused);
}

}  // namespace
