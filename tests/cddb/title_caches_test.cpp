// The own INI cache, the Winamp plug-in's title file, the CD Player's file,
// and the chain that asks them in turn.

#include <gtest/gtest.h>

#include "cddb/cddb_client.h"
#include "cddb_fixture.h"
#include "platform/ini_profile.h"
#include "platform/sync.h"
#include "test_server.h"

namespace fs = std::filesystem;

namespace {

// Returns the file byte for byte, so comparisons also cover line ends.
std::string Text(const fs::path& p) {
    auto bytes = testsupport::ReadFile(p);
    return std::string(bytes.begin(), bytes.end());
}

// The Winamp plug-in's title file: magic, index offset, index entries of
// (disc id, unused, data offset), data of 12 skipped bytes then strings.
struct WinampEntry {
    std::uint32_t discId;
    std::vector<std::string> strings;  // title, artist, [genre, skipped,] skipped
    std::vector<std::string> tracks;
    // When false, the track count is left out and the entry stops after its leading strings.
    bool withCount = true;
    // Any other value is written as it is, even if it disagrees with the strings in tracks; this
    // is how a file with a false count is made.
    std::uint32_t count = 0xFFFFFFFF;  // default: tracks.size()
};

// Lowest byte first: 0xBEEFF00D is stored as 0D F0 EF BE.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Lays out an 8 byte header, then the data, then the index, with all offsets counted from the
// start of the file. One entry with the strings A, B, s and the track t takes 12 + 6 + 4 + 2 = 24
// bytes of data, so its offset is 8, the index starts at 32 and the file is 44 bytes long.
std::vector<std::uint8_t> WinampFile(std::uint32_t magic, const std::vector<WinampEntry>& entries) {
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> offsets;
    for (const WinampEntry& e : entries) {
        offsets.push_back(static_cast<std::uint32_t>(8 + data.size()));
        data.insert(data.end(), 12, 0xAB);
        auto str = [&](const std::string& s) {
            data.insert(data.end(), s.begin(), s.end());
            data.push_back(0);
        };
        for (const std::string& s : e.strings) str(s);
        if (e.withCount)
            Put32(data, e.count == 0xFFFFFFFF ? static_cast<std::uint32_t>(e.tracks.size()) : e.count);
        for (const std::string& s : e.tracks) str(s);
    }
    std::vector<std::uint8_t> file;
    Put32(file, magic);
    Put32(file, static_cast<std::uint32_t>(8 + data.size()));
    file.insert(file.end(), data.begin(), data.end());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Put32(file, entries[i].discId);
        Put32(file, 0);
        Put32(file, offsets[i]);
    }
    return file;
}

// The caller owns the returned client. The options start zeroed, so the location is already
// terminated after the letter and colon.
CDDBClient* DiscClient(CddbTestEnv& env, char letter, std::uint32_t mode) {
    (void)env;
    auto* c = new CDDBClient;
    CDDBOptions o{};
    o.location[0] = letter;
    o.location[1] = ':';
    o.matchMode = static_cast<std::int32_t>(mode);
    o.cacheOnly = true;
    o.serverHost = "127.0.0.1";
    o.serverPort = 1;
    o.httpMode = true;
    c->SetOptions(&o);
    return c;
}

}  // namespace

TEST(IniCache, ReadsMatchesAndDefaults) {
    CddbTestEnv env;
    const fs::path ini = env.Root() / "c.ini";
    // A match's section is named by disc id, MatchCount and zero-based index, so 7b0_3_1 is the
    // second of three. Each match has a gap of its own: the first lacks key 1, the second has no
    // artist or title and fewer tracks than the disc, and the third has a count that is not a
    // number.
    testsupport::WriteFile(
        ini,
        "[7b0]\nMatchCount=3\n"
        "[7b0_3_0]\nartist=First\ntitle=Album\ngenre=jazz\nmediaid=m\nmuiid=u\nrevisionid=r\n"
        "revisiontag=g\nnumtracks=3\n0=Zero\n2=Two\n"
        "[7b0_3_1]\nnumtracks=2\n0=a\n1=b\n"
        "[7b0_3_2]\nnumtracks=none\n"
        "[ff]\nMatchCount=0\n"
        "[big]\nMatchCount=4000000000\n[big_4000000000_0]\nnumtracks=100000\n");
    CDDBIniCache cache(ini.c_str());
    // Starts with more albums than the file can fill, so Read has to shrink the list as well.
    std::vector<CDDBAlbum> albums(5);

    EXPECT_EQ(cache.Read("7b0", 4, albums, 0), S_OK);
    ASSERT_EQ(albums.size(), 1u) << "match mode 0 reads the first match only";
    const CDDBAlbum& a = albums[0];
    EXPECT_EQ(a.artist, "First");
    EXPECT_EQ(a.genre, "jazz");
    EXPECT_EQ(a.discId, "7b0");
    // Four one-letter values joined in a fixed order, so two swapped fields would spoil the word.
    EXPECT_EQ(a.mediaid + a.muiid + a.revisionid + a.revisiontag, "murg");
    // The file says 3 tracks and the caller says the disc has 4; the larger number wins.
    ASSERT_EQ(a.tracks.size(), 4u);
    EXPECT_EQ(a.tracks[0].title, "Zero");
    EXPECT_EQ(a.tracks[1].title, "Track02") << "a missing key takes its one-based default";
    EXPECT_EQ(a.tracks[2].title, "Two");
    EXPECT_EQ(a.tracks[3].title, "Track04") << "filled up to the disc's track count";

    // The upper-case id must find the lower-case section, and mode 1 brings in all three matches.
    EXPECT_EQ(cache.Read("7B0", 4, albums, 1), S_OK);
    ASSERT_EQ(albums.size(), 3u);
    EXPECT_EQ(albums[1].artist, "Unknown");
    EXPECT_EQ(albums[1].title, "Unknown");
    EXPECT_EQ(albums[1].mediaid, "");
    EXPECT_EQ(albums[1].tracks.size(), 4u);
    EXPECT_EQ(albums[1].tracks[1].title, "b");
    EXPECT_EQ(albums[1].tracks[2].title, "Track03");
    EXPECT_EQ(albums[2].tracks.size(), 4u) << "numtracks 'none' is 0";

    // A failed read must leave the caller's list alone, so it is given a size and a title that can
    // be recognised afterwards.
    albums.assign(2, CDDBAlbum{});
    albums[0].title = "untouched";
    EXPECT_EQ(cache.Read("ff", 4, albums, 1), E_FAIL) << "MatchCount 0 is unknown";
    EXPECT_EQ(cache.Read("nothere", 4, albums, 1), E_FAIL);
    EXPECT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums[0].title, "untouched");

    // Counts from the file are capped.
    EXPECT_EQ(cache.Read("big", 2, albums, 1), S_OK);
    EXPECT_EQ(albums.size(), kCddbMaxAlbums);
    // Reaching the track cap shows that the section was found under the full 4000000000, a number
    // too large for a signed 32-bit integer. Had the cap gone into the section name, numtracks
    // would have been missed and the disc's 2 tracks would be all there were.
    EXPECT_EQ(albums[0].tracks.size(), kCddbMaxTracks);
    // A file that does not exist reads like an unknown disc.
    EXPECT_EQ(CDDBIniCache((env.Root() / "missing.ini").c_str()).Read("7b0", 1, albums, 1), E_FAIL);
}

TEST(IniCache, WritesSectionsNamedByTheCount) {
    CddbTestEnv env;
    const fs::path ini = env.Root() / "w.ini";
    CDDBIniCache cache(ini.c_str());
    std::vector<CDDBAlbum> two(2);
    for (int m = 0; m < 2; ++m) {
        two[m].discId = "7b0";
        two[m].artist = "Artist " + std::to_string(m);
        two[m].title = "Title\x01\t" + std::to_string(m);  // control characters never reach the file
        two[m].genre = "rock";
        two[m].tracks.resize(2);
        two[m].tracks[0].title = "One";
        // A line break kept inside a value would start a new line in the INI file; without it the
        // title becomes "Linebreak".
        two[m].tracks[1].title = "Line\r\nbreak";
    }
    EXPECT_EQ(cache.Write(two), S_OK);
    // Compares the whole file, which fixes the order of sections and keys and shows that empty
    // fields still get their key.
    EXPECT_EQ(
        Text(ini),
        "[7b0]\nMatchCount=2\n"
        "[7b0_2_0]\nmediaid=\nmuiid=\nrevisionid=\nrevisiontag=\nartist=Artist 0\ntitle=Title0\ngenre=rock\n"
        "numtracks=2\n0=One\n1=Linebreak\n"
        "[7b0_2_1]\nmediaid=\nmuiid=\nrevisionid=\nrevisiontag=\nartist=Artist 1\ntitle=Title1\ngenre=rock\n"
        "numtracks=2\n0=One\n1=Linebreak\n");

    std::vector<CDDBAlbum> one(1, two[1]);
    one[0].artist = "Later";
    // One album now, so the count becomes 1 and the data goes to 7b0_1_0. Readers build the name
    // from the count and so no longer arrive at the sections with _2_.
    EXPECT_EQ(cache.Write(one), S_OK);
    std::vector<CDDBAlbum> read;
    EXPECT_EQ(cache.Read("7b0", 2, read, 1), S_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].artist, "Later");
    EXPECT_NE(Text(ini).find("[7b0_2_1]"), std::string::npos) << "old sections stay, unreached";

    // Removal has to take both the entry that holds the count and the match section it leads to.
    EXPECT_EQ(cache.Remove("7b0"), S_OK);
    EXPECT_EQ(cache.Read("7b0", 2, read, 1), E_FAIL);
    EXPECT_EQ(Text(ini).find("[7b0_1_0]"), std::string::npos);
}

TEST(OutsideCaches, WinampTitleFile) {
    CddbTestEnv env;
    const fs::path file = env.DataDir() / "IN_CDDA.cdb";
    std::vector<CDDBAlbum> albums(1);
    CDDBClient c;
    EXPECT_EQ(c.ReadWinampCache(0x1234, 2, albums), E_FAIL) << "no file";

    // Placed first under another id, so a reader that ignored the index and took the first data
    // block would return the wrong album.
    const WinampEntry other{0x9999, {"No", "No", "x"}, {"n"}};
    // This layout has three strings before the track count, while the one used for mine has five,
    // the third being the genre. The magic number tells the reader which to expect.
    const WinampEntry older{0x1234, {"Album", "Artist", "skip"}, {"One", "Two"}};
    const WinampEntry mine{0x1234, {"Album", "Artist", "Genre", "skip", "skip"}, {"One", "Two", "Three"}};
    testsupport::WriteFile(file, WinampFile(0xBEEFF00Du, {other, older}));
    EXPECT_EQ(c.ReadWinampCache(0x1234, 2, albums), S_OK);
    EXPECT_EQ(albums[0].title, "Album");
    EXPECT_EQ(albums[0].artist, "Artist");
    EXPECT_EQ(albums[0].genre, "") << "only the newest layout has a genre";
    ASSERT_EQ(albums[0].tracks.size(), 2u);
    EXPECT_EQ(albums[0].tracks[1].title, "Two");
    testsupport::WriteFile(file, WinampFile(0xBEEFF00Eu, {other, mine}));
    // Emptied, so that the result of the previous read cannot pass for this one.
    albums.assign(1, CDDBAlbum{});
    EXPECT_EQ(c.ReadWinampCache(0x1234, 2, albums), S_OK);
    EXPECT_EQ(albums[0].genre, "Genre");
    // The call names 2 tracks but the file holds 3, and all of them come through.
    ASSERT_EQ(albums[0].tracks.size(), 3u);
    EXPECT_EQ(albums[0].tracks[2].title, "Three");

    // Two more magic numbers that are accepted, both with the three-string layout.
    for (std::uint32_t magic : {0xDEADBEEFu, 0xDEADBEADu}) {
        testsupport::WriteFile(file, WinampFile(magic, {WinampEntry{0x1234, {"A", "B", "s"}, {"t"}}}));
        EXPECT_EQ(c.ReadWinampCache(0x1234, 1, albums), S_OK);
        EXPECT_EQ(albums[0].tracks[0].title, "t");
    }
    // Counts and texts are capped; an index without the disc is a miss.
    WinampEntry huge{0x1234, {std::string(5000, 'x'), "B", "s"}, {}};
    // Claims a million tracks while no track strings follow, so the reader must cap the count and
    // also cope with running out of data.
    huge.count = 1000000;
    testsupport::WriteFile(file, WinampFile(0xBEEFF00Du, {huge}));
    EXPECT_EQ(c.ReadWinampCache(0x1234, 1, albums), S_OK);
    EXPECT_EQ(albums[0].title.size(), kCddbMaxText);
    EXPECT_EQ(albums[0].tracks.size(), kCddbMaxTracks);
    WinampEntry cut{0x1234, {"Cut", "B", "s"}, {}};
    cut.withCount = false;
    const std::vector<std::uint8_t> full = WinampFile(0xBEEFF00Du, {cut});
    // The index entry is the last 12 bytes. Here the data takes 20 bytes, so the header puts the
    // index at 28, and cutting the 40 byte file to 28 makes that offset the exact end of the file.
    testsupport::WriteFile(file, std::vector<std::uint8_t>(full.begin(), full.end() - 12));  // no index entry
    EXPECT_EQ(c.ReadWinampCache(0x1234, 1, albums), E_FAIL);

    // Wrong magic, a short file, an index past the end: all misses.
    for (const std::vector<std::uint8_t>& b :
         {WinampFile(0x12345678u, {mine}), std::vector<std::uint8_t>{0x0D, 0xF0}, [] {
              std::vector<std::uint8_t> v;
              Put32(v, 0xBEEFF00Du);
              // A valid magic with an index offset far beyond the eight bytes that exist.
              Put32(v, 0x7FFFFFF0u);
              return v;
          }()}) {
        testsupport::WriteFile(file, b);
        EXPECT_EQ(c.ReadWinampCache(0x1234, 1, albums), E_FAIL);
    }
    // Every truncation of a good file is handled without reading past it.
    const std::vector<std::uint8_t> good = WinampFile(0xBEEFF00Eu, {other, mine});
    // Cuts the file at each length from 0 up to one byte short of complete, so the end falls once
    // inside every field of the header, data and index.
    for (std::size_t n = 0; n < good.size(); ++n) {
        testsupport::WriteFile(file, std::vector<std::uint8_t>(good.begin(), good.begin() + n));
        std::vector<CDDBAlbum> a(1);
        // The result is left open here; what counts is that the call returns and the track list
        // stays within its cap.
        c.ReadWinampCache(0x1234, 3, a);
        EXPECT_LE(a[0].tracks.size(), kCddbMaxTracks);
    }
}

TEST(OutsideCaches, CdPlayerFile) {
    CddbTestEnv env;
    const fs::path file = env.DataDir() / "cdplayer.ini";
    CDDBClient c;
    std::vector<CDDBAlbum> albums(1);
    EXPECT_EQ(c.ReadCdPlayerIni("abc", albums), E_FAIL) << "no file";

    // The near match abd comes first, and the wanted section differs in case and has text after
    // its bracket. The EntryType and order lines must be passed over without disturbing the fields
    // around them.
    testsupport::WriteFile(file,
                           "[abd]\r\nartist=no\r\n"
                           "[ABC] trailing text\r\nEntryType=1\r\nartist= Spaced \r\ntitle=T\r\n"
                           "order=x\r\nnumtracks=3\r\n0=One\r\n1=Two\r\n");
    EXPECT_EQ(c.ReadCdPlayerIni("abc", albums), S_OK);
    EXPECT_EQ(albums[0].artist, " Spaced ") << "taken as it stands";
    EXPECT_EQ(albums[0].title, "T");
    // numtracks promises three but only two titles follow, so the third track exists with an empty
    // title.
    ASSERT_EQ(albums[0].tracks.size(), 3u);
    EXPECT_EQ(albums[0].tracks[0].title, "One");
    EXPECT_EQ(albums[0].tracks[1].title, "Two");
    EXPECT_EQ(albums[0].tracks[2].title, "") << "the file ends";

    // The whole section name has to match; sharing the first three letters with ABC is not enough.
    EXPECT_EQ(c.ReadCdPlayerIni("abcd", albums), E_FAIL);
    testsupport::WriteFile(file, "[abc]\nartist=A\ntitle=B\nnumtracks=100000\n");
    EXPECT_EQ(c.ReadCdPlayerIni("abc", albums), S_OK);
    EXPECT_EQ(albums[0].tracks.size(), kCddbMaxTracks);
    // A single very long line, with neither title nor numtracks after it, still counts as a hit,
    // and the artist is cut to the text limit.
    testsupport::WriteFile(file, "[abc]\nartist=" + std::string(100000, 'y') + "\n");
    EXPECT_EQ(c.ReadCdPlayerIni("abc", albums), S_OK);
    EXPECT_EQ(albums[0].artist.size(), kCddbMaxText);
}

// The committed fixtures for the disc of bloc.desc (key 14f1e20, id
// ad0be00d): each cache alone names it, with no network traffic.
TEST(OutsideCaches, FixturesNameTheEmulatedDisc) {
    // Runs only to be left alone: its connection count at the end proves that no lookup went out
    // to the network.
    TestCddbServer server(TestCddbServer::Form::Http);
    const fs::path data = testsupport::DataDir() / "cddb";
    struct Case {
        const char* file;
        const char* artist;
        const char* title;
        const char* genre;
        const char* discId;
        const char* track12;
    } cases[] = {
        {"VTLCDDB.INI", "Fixture Artist", "Fixture Album", "rock", "14f1e20", "Closing"},
        {"cdplayer.ini", "Player Artist", "Player Album", "", "", "Player Closing"},
        {"IN_CDDA.cdb", "Winamp Artist", "Winamp Album", "misc", "", "Winamp 13"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        // Made anew in each round, because each case is about one cache file being the only one
        // present.
        CddbTestEnv env;
        env.MapDrive('D', "emulated:" + (data / "bloc.desc").string());
        if (std::string(k.file) == "IN_CDDA.cdb") {
            std::vector<std::string> titles;
            // Names count from 1, so index 12 holds "Winamp 13".
            for (int i = 1; i <= 13; ++i) titles.push_back("Winamp " + std::to_string(i));
            testsupport::WriteFile(
                env.DataDir() / k.file,
                WinampFile(
                    0xBEEFF00Eu,
                    {WinampEntry{0xad0be00d, {"Winamp Album", "Winamp Artist", "misc", "", ""}, titles}}));
        } else {
            fs::copy_file(data / k.file, env.DataDir() / k.file);
        }
        CDDBClient c;
        CDDBOptions o{};
        // Three bytes: the letter, the colon and the terminating zero.
        std::memcpy(o.location, "D:", 3);
        o.matchMode = 1;
        o.serverHost = "127.0.0.1";
        // A port that really answers, with cacheOnly left off, so a lookup that missed the cache
        // could reach the server and be counted.
        o.serverPort = server.Port();
        o.httpMode = true;
        ASSERT_EQ(c.SetOptions(&o), S_OK);
        char buffer[2048];
        EXPECT_EQ(c.Lookup(buffer, sizeof buffer), S_OK);
        EXPECT_EQ(c.state, VTL_CDDB_CACHE_HIT);
        std::vector<CDDBAlbum> albums;
        c.GetAlbums(albums);
        ASSERT_EQ(albums.size(), 1u);
        EXPECT_EQ(albums[0].artist, k.artist);
        EXPECT_EQ(albums[0].title, k.title);
        EXPECT_EQ(albums[0].genre, k.genre);
        EXPECT_EQ(albums[0].discId, k.discId);
        ASSERT_EQ(albums[0].tracks.size(), 13u);
        EXPECT_EQ(albums[0].tracks[12].title, k.track12);
        // At 75 frames a second 21262 frames are 283.49 seconds, and the fraction is dropped.
        EXPECT_EQ(albums[0].tracks[12].seconds, 283u) << "21262 frames";
        EXPECT_EQ(std::string(buffer).substr(0, std::strlen(k.title)), k.title) << "the text export";
    }
    EXPECT_EQ(server.Connections(), 0);
}

TEST(OutsideCaches, ChainOrderAndMiss) {
    // The files are added from the last place in the chain to the first, so each new one has to
    // win over those already there.
    CddbTestEnv env;
    // The last number is the end of the disc, so the tracks are 19850, 20000 and 20000 frames
    // long.
    env.FolderDisc('F', TocFromFrames({150, 20000, 40000}, 60000), 0xabc);
    testsupport::WriteFile(env.DataDir() / "cdplayer.ini", "[abc]\nartist=Player\ntitle=P\nnumtracks=0\n");
    std::unique_ptr<CDDBClient> c(DiscClient(env, 'F', 1));
    char buffer[16];
    ASSERT_EQ(c->Lookup(buffer, sizeof buffer), S_OK);
    EXPECT_EQ(c->state, VTL_CDDB_CACHE_HIT);
    EXPECT_EQ(c->albums[0].artist, "Player");
    EXPECT_EQ(c->albums[0].tracks.size(), 0u) << "the file's own track count";

    // The Winamp file is indexed by this computed id and not by the abc key of the two INI files.
    const std::uint32_t id = ComputeDiscId(nullptr, 'F', 3);
    testsupport::WriteFile(env.DataDir() / "IN_CDDA.cdb",
                           WinampFile(0xBEEFF00Du, {WinampEntry{id, {"W", "Winamp", ""}, {"a", "b", "c"}}}));
    ASSERT_EQ(c->Lookup(buffer, sizeof buffer), S_OK);
    EXPECT_EQ(c->albums[0].artist, "Winamp") << "before the CD Player's file";
    // 20000 frames at 75 a second are 266.67 seconds, cut to 266. The Winamp entry holds no
    // lengths, so this comes from the disc.
    EXPECT_EQ(c->albums[0].tracks[1].seconds, 266u);

    testsupport::WriteFile(env.CachePath(), "[abc]\nMatchCount=1\n[abc_1_0]\nartist=Own\ntitle=O\n");
    ASSERT_EQ(c->Lookup(buffer, sizeof buffer), S_OK);
    EXPECT_EQ(c->albums[0].artist, "Own") << "the own cache first";

    // With all three files gone the chain has nothing left to find.
    fs::remove(env.CachePath());
    fs::remove(env.DataDir() / "IN_CDDA.cdb");
    fs::remove(env.DataDir() / "cdplayer.ini");
    EXPECT_FALSE(c->LookupCaches());
    EXPECT_EQ(c->trackSeconds.size(), 3u) << "the lengths are known after a miss too";
}
