// The ID3 record of the MPEG audio and APE results: the tags ffmpeg wrote
// into the committed files, and built tags for the genre, Lyrics3 and APE
// rules. Where the rules differ from what MediaInfo prints, the case says so.
#include <gtest/gtest.h>

#include <string>

#include "media/audio/audio_file_objs.h"
#include "media/audio/genre_table.h"
#include "media/media_test_util.h"

using namespace mediatest;

namespace {

ID3TagRecord Tags(IEngMediaObj* object, HRESULT expected = S_OK) {
    ID3TagRecord tag;
    EngRef<IEngID3> id3 = Query<IEngID3>(object);
    EXPECT_TRUE(id3);
    if (id3) {
        EXPECT_EQ(id3->GetID3Tag(&tag), expected);
    }
    return tag;
}

void Put(Bytes& out, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? text[i] : 0);
}

// An ID3v1 block: title, artist, album, year, comment, genre.
Bytes Id3v1(const std::string& title, const std::string& year, std::uint8_t genre) {
    Bytes b = {'T', 'A', 'G'};
    Put(b, title, 30);
    Put(b, "An artist", 30);
    Put(b, "An album", 30);
    Put(b, year, 4);
    Put(b, "A comment", 30);
    b.push_back(genre);
    return b;
}

// An ID3v2.3 tag of Latin-1 text frames.
Bytes Id3v23(const std::vector<std::pair<std::string, std::string>>& frames) {
    Bytes body;
    for (const auto& [id, text] : frames) {
        const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
        body.insert(body.end(), id.begin(), id.end());
        for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(size >> shift));
        body.push_back(0);
        body.push_back(0);
        body.push_back(0);  // ISO-8859-1
        body.insert(body.end(), text.begin(), text.end());
    }
    const std::uint32_t size = static_cast<std::uint32_t>(body.size());
    Bytes tag = {'I', 'D', '3', 3, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Plain() { return testsupport::ReadFile(AudioFile("mp3-cbr128-44k.mp3")); }

}  // namespace

TEST(ID3Getters, TagsWrittenByFfmpegComeBackByTheReadersRules) {
    struct Case {
        const char* file;
        DWORD version;
        const char* title;
        const char* year;
        const char* recordDate;
        const char* comment;
        DWORD genreNumber;
        const char* genreName;
    };
    const Case cases[] = {
        // ID3v2.3: the year from TYER. TCON holds the text "Rock": the text is
        // the name and the number stays 0 (MediaInfo prints Rock alone).
        {"tag-id3v23.mp3", 2, "Tagged_Title", "2004", "", "", 0, "Rock"},
        // ID3v2.4: ffmpeg writes the date as TDRC, which is the record date;
        // the year stays empty where MediaInfo prints 2004.
        {"tag-id3v24.mp3", 2, "Tagged_Title", "", "2004", "", 0, "Rock"},
        // ID3v1 alone: genre byte 8.
        {"tag-id3v1.mp3", 1, "Old_Title", "1999", "", "Old_comment", 8, "Jazz"},
        // Both: the ID3v2 texts win, the comment comes from ID3v1 (ffmpeg puts
        // its comment into TXXX, not COMM), and the TCON text still names the
        // genre with number 0 although the ID3v1 byte says 17.
        {"tag-id3v23-v1.mp3", 2, "Tagged_Title", "2004", "", "A_comment", 0, "Rock"},
        // No tags: version 0, genre 255 "Unknown".
        {"mp3-cbr128-44k.mp3", 0, "", "", "", "", 255, "Unknown"},
        // "(40)": the table's own spelling, where MediaInfo prints "Alt. Rock".
        {"v2.3-apev2-lyricsv2.mp3", 2, "Fifteen Floors", "2010", "", ". . .", 40, "Altern Rock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result = Read(AudioFile(c.file));
        ASSERT_TRUE(result);
        const ID3TagRecord t = Tags(result.Get());
        EXPECT_EQ(t.nVersion, c.version);
        EXPECT_STREQ(t.Title.c_str(), c.title);
        EXPECT_STREQ(t.Year.c_str(), c.year);
        EXPECT_STREQ(t.RecordDate.c_str(), c.recordDate);
        EXPECT_STREQ(t.Comment.c_str(), c.comment);
        EXPECT_EQ(t.nGenre, c.genreNumber);
        EXPECT_STREQ(t.Genre.c_str(), c.genreName);
    }

    // The other fields of the ID3v2.3 file, and its TLEN as the play time.
    EngRef<IEngMediaObj> result = Read(AudioFile("tag-id3v23.mp3"));
    const ID3TagRecord t = Tags(result.Get());
    EXPECT_STREQ(t.Artist.c_str(), "Some_Artist");
    EXPECT_STREQ(t.Album.c_str(), "An_Album");
    EXPECT_STREQ(t.TrackNo.c_str(), "7");
    EXPECT_STREQ(t.Composer.c_str(), "The_Composer");
    EXPECT_STREQ(t.Copyright.c_str(), "Copyleft");
    EXPECT_STREQ(t.Length.c_str(), "2500");
    EXPECT_STREQ(t.UserText.c_str(), "comment");  // TXXX up to its first zero byte
    MPEGAdoInfoRecord r{};
    ASSERT_EQ(Query<IEngMPEGAdo>(result.Get())->GetMPEGAdoInfo(&r, 0, 0), S_OK);
    EXPECT_EQ(r.Duration, 2500 * 10000LL);  // TLEN wins over the frames' 3030 ms
}

TEST(ID3Getters, GenreNumbersAndTextsFollowTheTable) {
    struct Case {
        Bytes tags;  // around the plain stream: ID3v2 in front, ID3v1 behind
        bool v2;
        DWORD number;
        const char* name;
    };
    const Case cases[] = {
        {Id3v1("t", "2001", 0), false, 0, "Blues"},
        {Id3v1("t", "2001", 17), false, 17, "Rock"},
        {Id3v1("t", "2001", 80), false, 80, "Folk"},
        {Id3v1("t", "2001", 125), false, 125, "Dance Hall"},
        {Id3v1("t", "2001", 126), false, 126, "Unknown"},
        {Id3v1("t", "2001", 255), false, 255, "Unknown"},
        {Id3v23({{"TIT2", "t"}, {"TCON", "(117)"}}), true, 117, "Poweer Ballad"},
        {Id3v23({{"TIT2", "t"}, {"TCON", "(200)"}}), true, 200, "Unknown"},
        // A text that is not a number names the genre; the number stays 0.
        {Id3v23({{"TIT2", "t"}, {"TCON", "Trance"}}), true, 0, "Trance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.v2 ? Cat(c.tags, Plain()) : Cat(Plain(), c.tags);
        EngRef<IEngMediaObj> result = Read(WriteTemp(file, "g.mp3"));
        ASSERT_TRUE(result);
        const ID3TagRecord t = Tags(result.Get());
        EXPECT_EQ(t.nVersion, c.v2 ? 2u : 1u);
        EXPECT_EQ(t.nGenre, c.number);
        EXPECT_STREQ(t.Genre.c_str(), c.name);
    }
    EXPECT_STREQ(GenreName(107), "Booty Brass");
    EXPECT_STREQ(GenreName(118), "Rhytmic Soul");
    EXPECT_STREQ(GenreName(123), "A Capela");
    EXPECT_EQ(kGenreCount, 126);
}

TEST(ID3Getters, ALyrics3v2BlockReachesTheLyrics) {
    // LYRICSBEGIN, one LYR field, the block size in six digits, LYRICS200,
    // then the ID3v1 tag.
    const std::string lyrics = "Hello world";
    const std::string field = "LYR000" + std::to_string(lyrics.size()) + lyrics;
    const std::string block = "LYRICSBEGIN" + field;
    std::string size = std::to_string(block.size());
    size = std::string(6 - size.size(), '0') + size;
    const std::string trailer = block + size + "LYRICS200";
    Bytes file = Cat(Plain(), Bytes(trailer.begin(), trailer.end()));
    file = Cat(file, Id3v1("Sung", "1990", 13));
    EngRef<IEngMediaObj> result = Read(WriteTemp(file, "l.mp3"));
    ASSERT_TRUE(result);
    const ID3TagRecord t = Tags(result.Get());
    EXPECT_STREQ(t.Lyrics.c_str(), "Hello world");
    EXPECT_STREQ(t.Title.c_str(), "Sung");
    EXPECT_STREQ(t.Genre.c_str(), "Pop");
}

TEST(ID3Getters, ApeTagsTakeTheNumberRuleAndAFileWithoutTagsIsTriedAgain) {
    const Bytes ape = testsupport::ReadFile(AudioFile("mac-399.ape"));
    {
        EngRef<IEngMediaObj> result = Read(WriteTemp(Cat(ape, Id3v1("Ape song", "1980", 9)), "t.ape"));
        ASSERT_TRUE(result);
        const ID3TagRecord t = Tags(result.Get());
        EXPECT_EQ(t.nVersion, 1u);
        EXPECT_EQ(t.nGenre, 9u);
        EXPECT_STREQ(t.Genre.c_str(), "Metal");
        EXPECT_STREQ(t.Title.c_str(), "Ape song");
        EXPECT_STREQ(t.Year.c_str(), "1980");
    }
    // No tag: E_NOTIMPL, and the next call looks again.
    const auto path = WriteTemp(ape, "u.ape");
    EngRef<IEngMediaObj> result = Read(path);
    ASSERT_TRUE(result);
    Tags(result.Get(), E_NOTIMPL);
    testsupport::WriteFile(path, Cat(ape, Id3v1("Later", "1981", 17)));
    const ID3TagRecord t = Tags(result.Get());
    EXPECT_STREQ(t.Title.c_str(), "Later");
    EXPECT_STREQ(t.Genre.c_str(), "Rock");
}

TEST(ID3Getters, TheTagsAreReadOnceUntilTheLocationIsSetAgain) {
    const auto path = WriteTemp(testsupport::ReadFile(AudioFile("tag-id3v1.mp3")), "once.mp3");
    EngRef<IEngMediaObj> result = Read(path);
    ASSERT_TRUE(result);
    EngRef<IEngID3> id3 = Query<IEngID3>(result.Get());
    ASSERT_EQ(id3->GetID3Tag(nullptr), S_OK);  // a null output loads
    testsupport::WriteFile(path, Plain());
    ID3TagRecord t = Tags(result.Get());
    EXPECT_STREQ(t.Title.c_str(), "Old_Title");
    EXPECT_EQ(id3->SetID3Tag(t), E_NOTIMPL);
    EXPECT_STREQ(Tags(result.Get()).Title.c_str(), "Old_Title");

    ASSERT_EQ(result->SetSrcLoc(path.c_str()), S_OK);
    t = Tags(result.Get());
    EXPECT_EQ(t.nVersion, 0u);
    EXPECT_STREQ(t.Title.c_str(), "");
    EXPECT_EQ(t.nGenre, 255u);
}
