// Sample entries and finding tracks: the AMR bit rates, the H.263 boxes,
// the video track a file offers, and the entries that only their type
// makes known.
#include <gtest/gtest.h>

#include "mp4/media_boxes.h"
#include "mp4/movie_boxes.h"
#include "mp4/mp4_track.h"
#include "mp4/sample_description.h"
#include "mp4/sample_entries.h"
#include "mp4_test_support.h"

namespace {

using mp4::FourCC;
using mp4test::Box;
using mp4test::Builder;
using mp4test::Bytes;
using mp4test::Cat;
using mp4test::Tables;

// Tables for one chunk holding one sample of two bytes, which are the two media bytes {7, 8} that
// the files built below carry at kMediaOffset.
Tables OneSample() {
    Tables t;
    t.stts = {{1, 100}};
    t.stsc = {{{1, 1, 1}}};
    t.sizes = {2};
    t.chunkOffsets = {mp4test::kMediaOffset};
    return t;
}

// Joins the traks behind one mvhd and parses the file. The check on the result is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value, so a refused
// file is reported and the caller still goes on.
mp4test::Parsed WithTracks(std::initializer_list<Bytes> traks) {
    Bytes moov = mp4test::Mvhd(1000, 100);
    for (const Bytes& t : traks) moov = Cat({moov, t});
    mp4test::Parsed p = mp4test::ParseBytes(mp4test::FileWithMedia({7, 8}, moov));
    EXPECT_EQ(p.result, 0);
    return p;
}

// The duration of 100 equals the single stts entry, 1 sample of 100 ticks, so the header and the
// table agree.
Bytes Track(const std::string& handler, const Bytes& entry) {
    return mp4test::Trak(handler, mp4test::Stsd({entry}), OneSample(), 1000, 100);
}

TEST(AmrEntry, BitRatesOfOneBitModeSets) {
    struct Case {
        std::uint16_t modeSet;
        std::int32_t rate;
    };
    // Each of the low eight bits, set alone, selects one rate: 0x04 is bit 2 and gives 5900. Two
    // bits (0x81), no bits, a bit above the eight (0x100) and all bits give 0, as no single rate
    // follows from them.
    const Case cases[] = {{0x01, 4750}, {0x02, 5150},  {0x04, 5900},  {0x08, 6700}, {0x10, 7400},
                          {0x20, 7950}, {0x40, 10200}, {0x80, 12200}, {0x81, 0},    {0x00, 0},
                          {0x100, 0},   {0xFFFF, 0}};
    for (const Case& c : cases) {
        mp4test::Parsed p = WithTracks({Track("soun", mp4test::Samr(mp4test::Damr(c.modeSet)))});
        EXPECT_TRUE(p.file->HasAmrAudio());
        // Zeroed first, so a field the call does not fill reads as 0 and not as stack garbage.
        mp4::MP4TrackSummary s{};
        ASSERT_EQ(p.file->GetTrackSummary(&s, mp4::kHandlerSound), 0);
        EXPECT_EQ(s.amrBitRate, c.rate) << std::hex << c.modeSet;
        EXPECT_EQ(s.channelCount, 1);
        EXPECT_EQ(s.sampleSize, 16);
    }
    // Without a damr box: no rate.
    Bytes samr = mp4test::Samr(Box("free", Bytes(9, 0)));
    mp4test::Parsed p = WithTracks({Track("soun", samr)});
    mp4::MP4TrackSummary s{};
    ASSERT_EQ(p.file->GetTrackSummary(&s, mp4::kHandlerSound), 0);
    // The summary call still succeeds; the missing box shows only as a rate of 0.
    EXPECT_EQ(s.amrBitRate, 0);
}

TEST(H263Entry, BitRateBoxAndTheBoxesAroundIt) {
    const Bytes made = mp4test::HandMade("h263-amr.3gp");
    mp4test::Parsed p = mp4test::ParseBytes(made);
    ASSERT_EQ(p.result, 0);
    auto* d263 = mp4::FindBoxOf<mp4::D263Box>(FourCC("d263"), &p.file->root);
    // Both pointers are checked before use, since the bitr is an optional child and stays null
    // when the file has none.
    ASSERT_TRUE(d263 && d263->bitr);
    EXPECT_EQ(d263->h263_level, 10);
    EXPECT_EQ(d263->bitr->avg_bitrate, 48000u);
    EXPECT_EQ(d263->bitr->max_bitrate, 64000u);
    // The bitr starts after the 8 header bytes and the d263's own fields: vendor 4, decoder
    // version 1, level 1 and profile 1, which makes 15.
    EXPECT_EQ(d263->bitr->offset, d263->offset + 15);
    EXPECT_TRUE(p.file->HasH263Video());
    EXPECT_TRUE(p.file->HasAmrAudio());
    // The caller owns the track that CreateTrack returns.
    std::unique_ptr<mp4::MP4Track> video(p.file->CreateTrack(mp4::kHandlerVideo));
    ASSERT_TRUE(video);
    std::uint8_t b[8];
    // Eight bytes are asked for and six come back: a read that meets the end of the track returns
    // what was left.
    ASSERT_EQ(video->Read(b, 8), 6);
    EXPECT_EQ(Bytes(b, b + 6), (Bytes{1, 2, 3, 4, 5, 6}));

    // A bitr where the d263 belongs: no d263, so no video track.
    const Bytes bitrFirst = mp4test::S263(176, 144, mp4test::Bitr(1, 2));
    mp4test::Parsed wrong = WithTracks({Track("vide", bitrFirst)});
    auto* s263 = mp4::FindBoxOf<mp4::S263Box>(FourCC("s263"), &wrong.file->root);
    ASSERT_TRUE(s263);
    EXPECT_EQ(s263->d263, nullptr);
    // The misplaced box is not kept as a child either, so nothing of it can be found from the
    // s263.
    EXPECT_EQ(s263->childCount(), 0u);
    // The trak is in the file and its handler is vide, yet it is passed over, because an s263
    // entry counts as video only with its d263.
    EXPECT_EQ(wrong.file->FindTrak(mp4::kHandlerVideo), nullptr);

    // A d263 of size 0: made, not read.
    const Bytes empty = mp4test::S263(176, 144, Builder().be32(0).str("d263").zeros(7).build());
    // The zero size does not make the parser refuse the file, which WithTracks checks. The seven
    // zero bytes stand where vendor, decoder version, level and profile would be.
    mp4test::Parsed zero = WithTracks({Track("vide", empty)});
    auto* unread = mp4::FindBoxOf<mp4::D263Box>(FourCC("d263"), &zero.file->root);
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->vendor, 0u);
    EXPECT_EQ(unread->bitr, nullptr);
}

TEST(VideoTrack, TheFirstTrackOfAVideoCodecTheSystemReads) {
    struct Case {
        const char* what;
        std::vector<Bytes> traks;
        int found;  // index of the track found, -1 none
    };
    const Bytes mpeg4 = mp4test::Mp4v(16, 16, mp4test::Esds(0x20, {}));
    // Differs from the entry above in the object type alone, 0x21 against 0x20, so the first case
    // shows that the object type decides and not the mp4v entry.
    const Bytes mpeg4Part2Profile = mp4test::Mp4v(16, 16, mp4test::Esds(0x21, {}));
    // 78 bytes are the fixed part of a visual sample entry behind its 8-byte header, so child
    // boxes would begin at byte 86.
    const Bytes avc = Box("avc1", Bytes(78, 0));
    const Case cases[] = {
        {"second of two", {Track("vide", mpeg4Part2Profile), Track("vide", mpeg4)}, 1},
        {"MPEG-2 simple", {Track("vide", mp4test::Mp4v(16, 16, mp4test::Esds(0x60, {})))}, 0},
        {"MPEG-2 main", {Track("vide", mp4test::Mp4v(16, 16, mp4test::Esds(0x61, {})))}, 0},
        {"0xC2", {Track("vide", mp4test::Mp4v(16, 16, mp4test::Esds(0xC2, {})))}, 0},
        {"H.264 only", {Track("vide", avc)}, -1},
        {"an mp4v without esds", {Track("vide", Box("mp4v", Bytes(78, 0)))}, -1},
        {"after a sound track", {Track("soun", mp4test::Samr(mp4test::Damr(1))), Track("vide", mpeg4)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built here and not through WithTracks, which takes an initializer list and cannot be
        // given the vector of a case.
        Bytes moov = mp4test::Mvhd(1000, 100);
        for (const Bytes& t : c.traks) moov = Cat({moov, t});
        mp4test::Parsed p = mp4test::ParseBytes(mp4test::FileWithMedia({7, 8}, moov));
        ASSERT_EQ(p.result, 0);
        mp4::TrakBox* trak = p.file->FindTrak(mp4::kHandlerVideo);
        // When nothing fits, the three ways of asking have to agree: no trak, no track and no
        // video reported.
        if (c.found < 0) {
            EXPECT_EQ(trak, nullptr);
            EXPECT_EQ(p.file->CreateTrack(mp4::kHandlerVideo), nullptr);
            EXPECT_FALSE(p.file->HasMPEG4OrH263Video());
        } else {
            // Compares pointers, so it must be the very trak at that index in file order, not
            // merely one of the same kind.
            EXPECT_EQ(trak, p.file->moov->traks[c.found]);
        }
    }
}

TEST(SampleEntries, EntriesKnownByTheirTypeAndChildrenFoundInPlace) {
    // mp4a then ulaw: an audio entry and a plain one.
    const Bytes ulaw = Box("ulaw", Bytes(28, 0));
    mp4test::Parsed p = WithTracks({mp4test::Trak(
        "soun", mp4test::Stsd({mp4test::Mp4a(1, 16, 8000, mp4test::Esds(0x40, {1, 2}, 5)), ulaw}), OneSample(),
        8000, 100)});
    // The ulaw is the second entry, so the query looks past the first one.
    EXPECT_TRUE(p.file->HasUlawAudio());
    EXPECT_FALSE(p.file->HasAlawAudio());
    auto* stsd = mp4::FindBoxOf<mp4::StsdBox>(FourCC("stsd"), &p.file->root);
    ASSERT_TRUE(stsd);
    ASSERT_EQ(stsd->entries.size(), 2u);
    EXPECT_TRUE(dynamic_cast<mp4::Mp4aBox*>(stsd->entries[0]));
    // The entry is known by its type while its content stays unread. The text dump below lists it
    // all the same.
    EXPECT_TRUE(stsd->entries[1]->notLoaded);
    EXPECT_NE(mp4test::Dump(*p.file).find("<ulaw offset="), std::string::npos);

    // An mp4a followed by another box: no esds and no object type, but the
    // track is the sound track.
    mp4test::Parsed plain = WithTracks({Track("soun", mp4test::Mp4a(1, 16, 8000, Box("btrt", Bytes(12, 0))))});
    auto* mp4a = mp4::FindBoxOf<mp4::Mp4aBox>(FourCC("mp4a"), &plain.file->root);
    ASSERT_TRUE(mp4a);
    EXPECT_EQ(mp4a->esds, nullptr);
    EXPECT_EQ(plain.file->GetObjectTypeIndication(mp4::kHandlerSound), -1);
    // Unlike a video track, a sound track is found without a known object type.
    EXPECT_NE(plain.file->FindTrak(mp4::kHandlerSound), nullptr);

    // An mp4v of 86 bytes with the esds right after it, outside: taken as
    // its child all the same.
    Bytes mp4v = mp4test::Mp4v(16, 16, {});
    const Bytes esds = mp4test::Esds(0x20, {});
    // The count says one entry though two boxes follow, which puts the esds inside the stsd but
    // outside the mp4v. That is why this trak is assembled by hand.
    const Bytes stsd2 = mp4test::FullBox("stsd", 0, 0, Cat({Builder().be32(1).build(), mp4v, esds}));
    mp4test::Parsed outside =
        WithTracks({Box("trak", {mp4test::Tkhd(1), Box("mdia", {mp4test::Mdhd(1000, 100), mp4test::Hdlr("vide"),
                                                               Box("minf", mp4test::Stbl(stsd2, OneSample()))})})});
    // 0x20 can only come from the esds, so getting it shows that the box was taken as the entry's
    // child.
    EXPECT_EQ(outside.file->GetObjectTypeIndication(mp4::kHandlerVideo), 0x20);

    // A tx3g without its ftab reads -1 and has no child; an ftab keeps only
    // its first font record, however long the name.
    Bytes tx3g = Box("tx3g", Bytes(38, 0));
    mp4test::Parsed text = WithTracks({Track("text", tx3g)});
    auto* t = mp4::FindBoxOf<mp4::Tx3gBox>(FourCC("tx3g"), &text.file->root);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ftab, nullptr);
    const std::string longName(200, 'n');
    // The count says 3 and two records follow: id 1 with the 200-character name, then id 2 with
    // "x". The count is kept as read, while the name comes from the first record.
    const Bytes ftab = Box("ftab", Builder().be16(3).be16(1).u8(200).str(longName).be16(2).u8(1).str("x").build());
    mp4test::Parsed fonts = WithTracks({Track("text", Box("tx3g", Cat({Bytes(38, 0), ftab})))});
    auto* f = mp4::FindBoxOf<mp4::FtabBox>(FourCC("ftab"), &fonts.file->root);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->entry_count, 3);
    EXPECT_EQ(f->font_name, longName);
}

TEST(SampleEntries, TheMobileMp4MarkChangesWhatIsReadAfterIt) {
    const Bytes made = mp4test::HandMade("mobile.mp4");
    // The mark is set during the parse, so it affects the boxes that come after the udta and the
    // order of the top-level boxes matters.
    mp4test::Parsed marked = mp4test::ParseBytes(made);
    ASSERT_EQ(marked.result, 0);
    EXPECT_TRUE(marked.file->mobileMp4Mark);
    auto* mp4a = mp4::FindBoxOf<mp4::Mp4aBox>(FourCC("mp4a"), &marked.file->root);
    ASSERT_TRUE(mp4a);
    EXPECT_EQ(mp4a->data_reference_index, 1);  // 0 in the file
    // The URL flag is not taken: the decoder configuration follows.
    EXPECT_EQ(marked.file->GetObjectTypeIndication(mp4::kHandlerSound), 0x40);

    // The same movie without the udta before it.
    Bytes plain;
    // The walk lists nested boxes too, but these three types stand at the top level, so each is
    // copied once with all it contains. Leaving boxes out can move the media away from the chunk
    // offsets, which does no harm as no sample is read.
    const auto boxes = mp4test::WalkBoxes(made);
    for (const auto& b : boxes)
        if (b.type == "ftyp" || b.type == "mdat" || b.type == "moov")
            plain.insert(plain.end(), made.begin() + b.offset, made.begin() + b.offset + b.size);
    mp4test::Parsed unmarked = mp4test::ParseBytes(plain);
    EXPECT_FALSE(unmarked.file->mobileMp4Mark);
    auto* raw = mp4::FindBoxOf<mp4::Mp4aBox>(FourCC("mp4a"), &unmarked.file->root);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->data_reference_index, 0);
    // The same mp4a bytes are read two ways: without the mark the index stays 0, the URL flag in
    // the esds is followed, and no object type is found.
    EXPECT_EQ(unmarked.file->GetObjectTypeIndication(mp4::kHandlerSound), -1);
}

}  // namespace
