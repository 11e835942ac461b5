// Tag reader: ID3v2, ID3v1 and Lyrics3 into AudioTagInfo. Where its rules
// differ from what ffmpeg wrote or MediaInfo shows, the case says which rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "audio/ape_parser.h"
#include "audio/audio_test_util.h"
#include "audio/id3_tags.h"
#include "audio/mpeg_audio_parser.h"
#include "audio/tag_reader.h"

using namespace audiotest;

namespace {

std::string Str(const char* s) { return s ? std::string(s) : std::string("<null>"); }

struct Frame {
    std::string id;
    Bytes data;
};

Bytes Text(const std::string& s, std::uint8_t encoding = 0) {
    Bytes b{encoding};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

std::uint32_t Syncsafe(std::uint32_t v) {
    return ((v >> 21) & 0x7F) << 24 | ((v >> 14) & 0x7F) << 16 | ((v >> 7) & 0x7F) << 8 | (v & 0x7F);
}

// An ID3v2 tag of the given major version; frame sizes plain for 2 and 3,
// syncsafe for 4.
Bytes Id3v2(int major, const std::vector<Frame>& frames, std::uint32_t padding = 0, std::uint8_t flags = 0) {
    Builder body;
    for (const Frame& f : frames) {
        body.str(f.id);
        const std::uint32_t n = static_cast<std::uint32_t>(f.data.size());
        body.be32(major >= 4 ? Syncsafe(n) : n).be16(0).bytes(f.data);
    }
    body.zeros(padding);
    Builder tag;
    tag.str("ID3")
        .u8(major)
        .u8(0)
        .u8(flags)
        .be32(Syncsafe(static_cast<std::uint32_t>(body.size())))
        .bytes(body.build());
    return tag.build();
}

Bytes Id3v1(const std::string& title, const std::string& artist, std::uint8_t genre, std::uint8_t track = 0) {
    Builder b;
    auto field = [&](const std::string& s, std::size_t n) {
        Bytes f(n, 0);
        std::memcpy(f.data(), s.data(), std::min(n, s.size()));
        b.bytes(f);
    };
    b.str("TAG");
    field(title, 30);
    field(artist, 30);
    field("Album", 30);
    field("1999", 4);
    Bytes comment(30, 0);
    std::memcpy(comment.data(), "v1 comment", 10);
    comment[29] = track;
    b.bytes(comment).u8(genre);
    return b.build();
}

Bytes Frames(int n = 6) { return Repeat(MpegFrame(0xFB, 0x90, 0x44, 417), n); }

// MPEG form over a stream of MPEG frames with the given tag blocks.
struct Tags {
    bool ok;
    AudioTagInfo t;
    ~Tags() { ReleaseAudioTagInfo(&t); }
};

std::unique_ptr<Tags> MpegTags(const Bytes& file) {
    auto r = std::make_unique<Tags>();
    BufferStream s(file);
    MPEGAdoParser p;
    r->ok = p.GetTags(s, &r->t);
    return r;
}

std::unique_ptr<Tags> ReadForm(const Bytes& file, TagForm form) {
    auto r = std::make_unique<Tags>();
    BufferStream s(file);
    ClearAudioTagInfo(&r->t);
    if (form == TagForm::kMpeg) r->t.nGenre = 255;
    r->ok = ReadTagBlocks(s, &r->t, form);
    return r;
}

}  // namespace

TEST(TagReader, Syncsafe) {
    std::uint8_t a[4] = {0, 0, 1, 0};
    EXPECT_EQ(DecodeSyncsafe(a), 128u);
    std::uint8_t b[4] = {0, 0, 0x81, 0x05};
    EXPECT_EQ(DecodeSyncsafe(b), 5u);  // a byte with its top bit set counts 0
    std::uint8_t c[4] = {0, 0, 1, 0};  // plain 256
    EncodeSyncsafe(c);
    EXPECT_EQ(DecodeSyncsafe(c), 256u);
}

// Files written by ffmpeg. ffmpeg writes the comment as TXXX "comment", so
// szUserText holds that description and szComment stays empty (COMM rule);
// TCON "Rock" is text, so it goes to szGenre (MPEG form) and nGenre stays
// 255 unless an ID3v1 genre replaces it; version 2.4 writes the date as
// TDRC, which fills szRecordDate only (szYear comes from TYER).
TEST(TagReader, FfmpegFiles) {
    struct Row {
        const char* file;
        std::uint32_t version;
        const char *title, *artist, *album, *year, *comment, *genreText, *recordDate;
        std::uint32_t genre;
    } rows[] = {
        {"tag-id3v23.mp3", 2, "Tagged_Title", "Some_Artist", "An_Album", "2004", nullptr, "Rock", nullptr,
         255},
        {"tag-id3v24.mp3", 2, "Tagged_Title", "Some_Artist", "An_Album", nullptr, nullptr, "Rock", "2004",
         255},
        {"tag-id3v1.mp3", 1, "Old_Title", "Old_Artist", "Old_Album", "1999", "Old_comment", nullptr, nullptr,
         8},
        // ID3v2 fields stand; the ID3v1 block fills the comment and, as 255
        // is above 125, the genre number (Rock = 17).
        {"tag-id3v23-v1.mp3", 2, "Tagged_Title", "Some_Artist", "An_Album", "2004", "A_comment", "Rock",
         nullptr, 17},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        FileStream s(AudioFile(r.file));
        MPEGAdoParser p;
        Tags got{};
        got.ok = p.GetTags(s, &got.t);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.t.nVersion, r.version);
        EXPECT_EQ(Str(got.t.szTitle), Str(r.title));
        EXPECT_EQ(Str(got.t.szArtist), Str(r.artist));
        EXPECT_EQ(Str(got.t.szAlbum), Str(r.album));
        EXPECT_EQ(Str(got.t.szYear), Str(r.year));
        EXPECT_EQ(Str(got.t.szComment), Str(r.comment));
        EXPECT_EQ(Str(got.t.szGenre), Str(r.genreText));
        EXPECT_EQ(Str(got.t.szRecordDate), Str(r.recordDate));
        EXPECT_EQ(got.t.nGenre, r.genre);
        if (r.version == 2) {
            EXPECT_EQ(Str(got.t.szTrackNo), "7");
            EXPECT_EQ(Str(got.t.szComposer), "The_Composer");
            EXPECT_EQ(Str(got.t.szCopyright), "Copyleft");
            EXPECT_EQ(Str(got.t.szLength), "2500");
            EXPECT_EQ(Str(got.t.szUserText), "comment");
        }
    }
}

TEST(TagReader, FrameSizesByVersion) {
    // 00 00 01 00: 256 bytes in version 3, 128 in version 4 (the rest of the
    // data then reads as an invalid frame id and ends the walk).
    Bytes data = Text(std::string(255, 'a'));
    for (int major : {3, 4}) {
        SCOPED_TRACE(major);
        Builder body;
        body.str("TIT2").be32(0x100).be16(0).bytes(data).str("TALB").be32(2).be16(0).bytes(Text("x"));
        Builder tag;
        tag.str("ID3")
            .u8(major)
            .u8(0)
            .u8(0)
            .be32(Syncsafe(static_cast<std::uint32_t>(body.size())))
            .bytes(body.build());
        auto t = MpegTags(Concat({tag.build(), Frames()}));
        ASSERT_TRUE(t->ok);
        EXPECT_EQ(Str(t->t.szTitle).size(), major == 3 ? 255u : 127u);
        EXPECT_EQ(Str(t->t.szAlbum), major == 3 ? "x" : "<null>");
    }
}

TEST(TagReader, GenreRules) {
    struct Row {
        const char* tcon;
        int v1Genre;  // -1: no ID3v1 tag
        std::uint32_t mpegGenre;
        const char* mpegText;
        std::uint32_t apeGenre;
    } rows[] = {
        {"(17)", -1, 17, nullptr, 17}, {"17", -1, 7, nullptr, 7},    // the first character is skipped
        {"Rock", -1, 255, "Rock", 0},  {"(200)", 5, 5, nullptr, 5},  // above 125: the ID3v1 genre replaces it
        {"(300)", 5, 44, nullptr, 44},                               // the low byte, 1-125, stays
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tcon);
        Bytes file = Concat({Id3v2(3, {{"TCON", Text(r.tcon)}}), Frames()});
        if (r.v1Genre >= 0) file = Concat({file, Id3v1("T", "A", static_cast<std::uint8_t>(r.v1Genre))});
        auto m = ReadForm(file, TagForm::kMpeg);
        EXPECT_EQ(m->t.nGenre, r.mpegGenre);
        EXPECT_EQ(Str(m->t.szGenre), Str(r.mpegText));
        auto a = ReadForm(file, TagForm::kApe);
        EXPECT_EQ(a->t.nGenre, r.apeGenre);
        EXPECT_EQ(a->t.szGenre, nullptr);
    }
}

TEST(TagReader, TextEncodings) {
    struct Row {
        Bytes data;
        std::string expected;
    } rows[] = {
        {{1, 0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, "AB"},
        {{1, 0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}, "\xFE\xFF"},  // big-endian UTF-16 is not narrowed
        {Text("caf\xC3\xA9", 3), "caf\xC3\xA9"},                // UTF-8 passes unchanged
        {{0}, ""},
    };
    for (const Row& r : rows) {
        auto t = MpegTags(Concat({Id3v2(4, {{"TIT2", r.data}}), Frames()}));
        EXPECT_EQ(Str(t->t.szTitle), r.expected);
    }
    // A UTF-16 text of more than 255 characters is cut at the work area.
    Bytes longWide{1, 0xFF, 0xFE};
    for (int i = 0; i < 400; ++i) longWide.insert(longWide.end(), {'x', 0});
    auto t = MpegTags(Concat({Id3v2(3, {{"TIT2", longWide}}), Frames()}));
    EXPECT_EQ(Str(t->t.szTitle), std::string(255, 'x'));
}

TEST(TagReader, CommentAndUrlFrames) {
    Bytes comm{0};
    Builder c;
    c.u8(0).str("jpn").str("desc").u8(0).str("the comment");
    Builder wide;
    wide.u8(1).str("eng").bytes({0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 'H', 0, 'i', 0});
    Builder wxxx;
    wxxx.u8(0).u8(0).str("http://user.example/");
    auto t = MpegTags(Concat({Id3v2(3, {{"COMM", c.build()},
                                        {"WCOM", Bytes{'h', 't', 't', 'p', ':', '/', '/', 'c'}},
                                        {"WXXX", wxxx.build()},
                                        {"TXXX", Text(std::string("desc\0value", 10))},
                                        {"USLT", Text("engsome lyrics")}}),
                              Frames()}));
    EXPECT_EQ(Str(t->t.szComment), "the comment");
    EXPECT_EQ(Str(t->t.szJapanese), "jpn");
    EXPECT_EQ(t->t.szEnglish, nullptr);
    EXPECT_EQ(Str(t->t.szWCommInfo), "http://c");
    EXPECT_EQ(Str(t->t.szUserWeb), "http://user.example/");
    EXPECT_EQ(Str(t->t.szUserText), "desc");

    auto w = MpegTags(Concat({Id3v2(3, {{"COMM", wide.build()}}), Frames()}));
    EXPECT_EQ(Str(w->t.szComment), "Hi");
    EXPECT_EQ(Str(w->t.szEnglish), "eng");

    // No terminator of the description inside the frame: an empty comment.
    Builder cut;
    cut.u8(0).str("eng").str("no terminator");
    auto e = MpegTags(Concat({Id3v2(3, {{"COMM", cut.build()}}), Frames()}));
    EXPECT_EQ(Str(e->t.szComment), "");
}

TEST(TagReader, OldAndOddTags) {
    // Version 2 has 3-character ids: the tag counts, no field is read.
    Builder v22;
    v22.str("ID3").u8(2).u8(0).u8(0).be32(Syncsafe(11)).str("TT2").be24(5).u8(0).str("Song");
    auto t = MpegTags(Concat({v22.build(), Frames()}));
    EXPECT_EQ(t->t.nVersion, 2u);
    EXPECT_EQ(t->t.szTitle, nullptr);

    // An extended header is stepped over.
    Builder ext;
    Builder frames;
    frames.str("TIT2").be32(5).be16(0).bytes(Text("Song"));
    ext.str("ID3").u8(4).u8(0).u8(0x40).be32(Syncsafe(static_cast<std::uint32_t>(6 + frames.size())));
    ext.be32(6).be16(0).bytes(frames.build());
    auto x = MpegTags(Concat({ext.build(), Frames()}));
    EXPECT_EQ(Str(x->t.szTitle), "Song");

    // A frame that claims more than the tag and the file hold keeps what is
    // there and ends the walk.
    Builder big;
    big.str("ID3")
        .u8(3)
        .u8(0)
        .u8(0)
        .be32(Syncsafe(40))
        .str("TIT2")
        .be32(0x0FFFFFFF)
        .be16(0)
        .bytes(Text("Cut"));
    auto b = MpegTags(Concat({big.build(), Bytes(40 - 14, 'z'), Frames()}));
    EXPECT_EQ(Str(b->t.szTitle).substr(0, 3), "Cut");

    // No tags at all: MPEG form true with version 0 and genre 255; APE form
    // false with genre 0.
    auto none = MpegTags(Frames());
    EXPECT_TRUE(none->ok);
    EXPECT_EQ(none->t.nVersion, 0u);
    EXPECT_EQ(none->t.nGenre, 255u);
    EXPECT_EQ(none->t.szTitle, nullptr);
    auto ape = ReadForm(Frames(), TagForm::kApe);
    EXPECT_FALSE(ape->ok);
    EXPECT_EQ(ape->t.nGenre, 0u);
}

TEST(TagReader, Id3v1Only) {
    Bytes v1 = Id3v1("Song", "Artist", 9, 4);
    std::memset(v1.data() + 3 + 4, ' ', 26);  // "Song" and 26 blanks
    auto t = MpegTags(Concat({Frames(), v1}));
    ASSERT_TRUE(t->ok);
    EXPECT_EQ(t->t.nVersion, 1u);
    EXPECT_EQ(Str(t->t.szTitle), "Song");
    EXPECT_EQ(Str(t->t.szComment), "v1 comment");
    EXPECT_EQ(t->t.nGenre, 9u);
    EXPECT_EQ(t->t.szTrackNo, nullptr);  // the ID3v1.1 track is not handed on

    ID3v1Tag tag;
    BufferStream s(Concat({Frames(1), v1}));
    ASSERT_EQ(tag.Read(s), 1);
    EXPECT_EQ(tag.Track(), 4);
    BufferStream shortStream(Bytes(100, 'T'));
    EXPECT_EQ(tag.Read(shortStream), 0);
    EXPECT_EQ(tag.Genre(), 255);
}

TEST(TagReader, Lyrics3Version1) {
    const std::string lyrics = "first line\r\nsecond line";
    // The byte before the block is an "L": the marker is still found.
    Bytes file = Concat({Frames(), Bytes{'L'}, Builder().str("LYRICSBEGIN" + lyrics + "LYRICSEND").build(),
                         Id3v1("T", "A", 1)});
    auto t = MpegTags(file);
    EXPECT_EQ(Str(t->t.szLyrics), lyrics);
    // A file shorter than the 5100-byte search window.
    auto small =
        ReadForm(Concat({Builder().str("LYRICSBEGIN" + lyrics + "LYRICSEND").build(), Id3v1("T", "A", 1)}),
                 TagForm::kMpeg);
    EXPECT_EQ(Str(small->t.szLyrics), lyrics);
}

namespace {

Bytes Lyrics3v2(const std::vector<std::pair<std::string, std::string>>& fields, int sizeAdjust = 0) {
    std::string body = "LYRICSBEGIN";
    for (const auto& [id, value] : fields) {
        char size[6];
        std::snprintf(size, sizeof(size), "%05zu", value.size());
        body += id + size + value;
    }
    char total[7];
    std::snprintf(total, sizeof(total), "%06zu", body.size() + sizeAdjust);
    return Builder().str(body + total + "LYRICS200").build();
}

}  // namespace

TEST(TagReader, Lyrics3Version2) {
    auto t = MpegTags(Concat(
        {Frames(), Lyrics3v2({{"IND", "10"}, {"LYR", "the words"}, {"EAL", "Album"}}), Id3v1("T", "A", 1)}));
    EXPECT_EQ(Str(t->t.szLyrics), "the words");

    // A field larger than its declared block is not read.
    Bytes bad = Lyrics3v2({{"LYR", "the words"}});
    bad[11 + 3 + 3] = '9';  // size 00009 -> 00099
    auto b = MpegTags(Concat({Frames(), bad, Id3v1("T", "A", 1)}));
    EXPECT_EQ(b->t.szLyrics, nullptr);
    // A block size larger than the file.
    auto c = MpegTags(Concat({Lyrics3v2({{"LYR", "x"}}, 900000), Id3v1("T", "A", 1)}));
    EXPECT_EQ(c->t.szLyrics, nullptr);
}

// The shared sample: ID3v2.3, APEv2, a Lyrics3 v2.00 block (IND and CRC
// fields) and ID3v1.1. Renaming its CRC field to LYR shows the block is
// walked field by field.
TEST(TagReader, SharedLyrics3Sample) {
    Bytes file = Load("v2.3-apev2-lyricsv2.mp3");
    auto t = MpegTags(file);
    ASSERT_TRUE(t->ok);
    EXPECT_EQ(t->t.nVersion, 2u);
    EXPECT_EQ(Str(t->t.szTitle), "Fifteen Floors");
    EXPECT_EQ(Str(t->t.szArtist), "Balthazar");
    EXPECT_EQ(t->t.szLyrics, nullptr);

    const std::string marker = "CRC00008";
    auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end());
    ASSERT_NE(at, file.end());
    std::memcpy(&*at, "LYR", 3);
    auto lyr = MpegTags(file);
    EXPECT_EQ(Str(lyr->t.szLyrics), "0B17198C");
}
