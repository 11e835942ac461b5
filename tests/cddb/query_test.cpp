// Parsing of the server's query and read replies, and the commands built
// from them.

#include <gtest/gtest.h>

#include "cddb/cddb_client.h"
#include "cddb_fixture.h"

namespace {

// Feeds literal server replies to a CDDBClient, with no test server behind it, and compares what
// comes out. The tests follow the order of a lookup: a query reply becomes match lines, a match
// line becomes a read command and a genre, and a read reply fills the album at a given index.
// Table rows that need a client get a new one, so no row depends on what an earlier one left
// behind. The last test covers the encoders for credentials and request text.
struct QueryCase {
    const char* reply;
    // Mode 0 keeps only the first line of a list and mode 1 keeps them all.
    int mode;
    bool took;
    // Compared byte for byte: a 200 reply loses its code but keeps its CR LF, while lines taken
    // from a list lose theirs.
    std::vector<std::string> matches;
};

}  // namespace

TEST(QueryReply, MatchesByCodeAndMode) {
    CddbTestEnv env;
    const std::string list =
        "211 Found inexact matches, list follows (until terminating `.')\r\n"
        "rock 7b0a3c0d Band / Album\r\n"
        "misc 7b0a3c0e Other / Disc\r\n"
        "jazz 7b0a3c0f Third / One\r\n"
        ".\r\n";
    // The code alone does not decide: "200 No match" is refused although it starts with 200, and a
    // 202 is refused even when a well-formed match follows it. A list without any entry also
    // counts as not taken.
    const QueryCase cases[] = {
        {"200 rock 7b0a3c0d Band / Album\r\n", 1, true, {"rock 7b0a3c0d Band / Album\r\n"}},
        {"202 No match for disc ID 7b0a3c0d.\r\n", 1, false, {}},
        {"202 rock 7b0a3c0d anything\r\n", 1, false, {}},
        {"200 No match\r\n", 1, false, {}},
        {list.c_str(), 0, true, {"rock 7b0a3c0d Band / Album"}},
        {list.c_str(),
         1,
         true,
         {"rock 7b0a3c0d Band / Album", "misc 7b0a3c0e Other / Disc", "jazz 7b0a3c0f Third / One"}},
        {"210 Found exact matches, list follows (until terminating marker)\r\nrock 01 A\r\nrap 02 B\r\n.\r\n",
         1,
         true,
         {"rock 01 A", "rap 02 B"}},
        // The terminator is the character before the status line's last apostrophe.
        {"211 list (until terminating `x')\r\nrock 01 A\r\nx\r\nmisc 02 B\r\n", 1, true, {"rock 01 A"}},
        {"211 list follows\r\nrock 01 A\r\nmisc 02 B", 1, true, {"rock 01 A", "misc 02 B"}},
        {"211 list follows (until terminating `.')\r\n.\r\n", 1, false, {}},  // an empty list
        {"211 list follows\r\n", 1, false, {}},
        {"403 Database entry is corrupt.\r\n", 1, false, {}},
        {"230 something\r\n", 1, false, {}},
        {"", 1, false, {}},
        {"2", 1, false, {}},
    };
    for (const QueryCase& k : cases) {
        SCOPED_TRACE(k.reply);
        CDDBClient c;
        c.matchMode = k.mode;
        std::vector<std::string> matches;
        EXPECT_EQ(c.ParseQueryReply(k.reply, matches), k.took);
        EXPECT_EQ(matches, k.matches);
        // A refused reply must leave the count at zero, not merely return false.
        EXPECT_EQ(c.matchCount, k.took ? k.matches.size() : 0u);
    }
    // A long list is cut at the album limit.
    std::string many = "211 list follows (until terminating `.')\r\n";
    // The remainder keeps the last digit single, so each id has exactly eight digits and only the
    // number of lines is unusual.
    for (int i = 0; i < 100; ++i) many += "rock 0000000" + std::to_string(i % 10) + " x\r\n";
    CDDBClient c;
    c.matchMode = 1;
    std::vector<std::string> matches;
    EXPECT_TRUE(c.ParseQueryReply(many + ".\r\n", matches));
    EXPECT_EQ(matches.size(), kCddbMaxAlbums);
}

TEST(QueryReply, ReadCommandsTakeOnlyWellFormedTokens) {
    CddbTestEnv env;
    // An empty command means the match was refused, and the genre must then stay empty too. Letter
    // case is kept, and a run of spaces becomes one.
    const struct {
        const char* match;
        const char* command;
        const char* genre;
    } cases[] = {
        {"rock 7b0a3c0d Band / Album\r\n", "cddb read rock 7b0a3c0d", "rock"},
        {"Classical  7B0A3C0D  x", "cddb read Classical 7B0A3C0D", "Classical"},
        {"rock 7b0a3c0d", "cddb read rock 7b0a3c0d", "rock"},
        {"ro;ck 7b0a3c0d x", "", ""},  // category letters only
        {"rock 7b0a3c0d0 x", "", ""},  // eight hex digits
        {"rock 7b0a3c0g x", "", ""},
        {"rock 7b0a3c0d\r\nquit x", "cddb read rock 7b0a3c0d", "rock"},  // nothing past the line end
        {"rock", "", ""},
        {"", "", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.match);
        CDDBClient c;
        // The genre is written into the album at the given index, so that slot has to exist before
        // the call.
        c.albums.resize(1);
        EXPECT_EQ(c.BuildReadCommand({k.match}, 0), k.command);
        EXPECT_EQ(c.albums[0].genre, k.genre);
    }
    CDDBClient c;
    EXPECT_EQ(c.BuildReadCommand({"rock 7b0a3c0d"}, 0), "") << "no album to fill";
}

TEST(ReadReply, DiscAndTrackTitles) {
    CddbTestEnv env;
    // In "A/B / C" the split falls at the second slash and the first becomes an underscore.
    // Without a slash the whole text serves as both artist and title.
    const struct {
        const char* dtitle;  // the DTITLE line, or null for none
        const char* artist;
        const char* title;
    } splits[] = {
        {"DTITLE=Band Name / Album Name", "Band Name", "Album Name"},
        {"DTITLE=A/B / C", "A_B", "C"},
        {"DTITLE=Live", "Live", "Live"},
        {"DTITLE=/X", "", "X"},
        {"DTITLE=Band/Album", "Band", "Album"},  // no space to drop: the artist keeps its last letter
        {"DTITLE=  What? / Why: *Now*  ", "What_", "Why_ _Now_"},
        {"DTITLE=Tab\there / x", "Tabhere", "x"},
        {nullptr, "", ""},
    };
    for (const auto& k : splits) {
        SCOPED_TRACE(k.dtitle ? k.dtitle : "(none)");
        CDDBClient c;
        c.albums.resize(1);
        // Old values are set first so that the row without a DTITLE line shows both fields being
        // cleared.
        c.albums[0].artist = c.albums[0].title = "before";
        std::string reply = "210 rock 7b0a3c0d CD database entry follows (until terminating `.')\r\n";
        // Two DTITLE lines are sent, and the later one must win.
        if (k.dtitle) reply += std::string("DTITLE=ignored\r\n") + k.dtitle + "\r\n";
        EXPECT_TRUE(c.ParseReadReply(reply + ".\r\n", 0));
        EXPECT_EQ(c.albums[0].artist, k.artist);
        EXPECT_EQ(c.albums[0].title, k.title);
    }

    CDDBClient c;
    c.albums.resize(1);
    // Twelve tracks give the indexes 0 to 11, so TTITLE11 fills the last slot and TTITLE99 has
    // nowhere to go.
    c.albums[0].tracks.resize(12);
    const std::string reply =
        "210 rock 7b0a3c0d CD database entry follows (until terminating `.')\r\n"
        "# xmcd\r\n"
        "TTITLE3=  Song: One  \r\n"
        "TTITLE99=x\r\n"
        "TTITLE5\r\n"
        "TTITLE0=First part\r\n"
        "TTITLE0=second part\r\n"
        "TTITLEx=bad number\r\n"
        "TTITLE1=    \r\n"
        "TTITLE11=Last \"one\" <x>|y\r\n"
        "EXTT0=extra\r\n"
        ".\r\n";
    // Lines with a bad number, no equals sign or an index out of range are skipped without failing
    // the reply.
    EXPECT_TRUE(c.ParseReadReply(reply, 0));
    const auto& t = c.albums[0].tracks;
    EXPECT_EQ(t[3].title, "Song_ One");
    // The number is the zero-based one from the TTITLE key.
    EXPECT_EQ(t[3].trackNo, 3u);
    EXPECT_EQ(t[5].title, "");
    EXPECT_EQ(t[0].title, "second part") << "a repeated line replaces the earlier value";
    EXPECT_EQ(t[1].title, "    ") << "spaces only stay as they are";
    EXPECT_EQ(t[11].title, "Last _one_ _x__y");
    EXPECT_EQ(c.albums[0].artist, "");

    // A reply that does not begin with 2 leaves the album alone.
    c.albums[0].artist = "kept";
    EXPECT_FALSE(c.ParseReadReply("401 rock 7b0a3c0d No such CD entry in database.\r\n", 0));
    EXPECT_FALSE(c.ParseReadReply("", 0));
    EXPECT_EQ(c.albums[0].artist, "kept");
    EXPECT_FALSE(c.ParseReadReply("210 x\r\nDTITLE=a\r\n", 5)) << "no such album";
}

TEST(Base64, StandardEncoding) {
    // Strings instead of char pointers let the last row hold a zero byte, which needs its explicit
    // length of 3. The rows "f", "fo" and "foo" cover two, one and no padding characters.
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"user:pass", "dXNlcjpwYXNz"},
        {std::string("\x80\xff\x00", 3), "gP8A"},
    };
    for (const auto& k : cases) EXPECT_EQ(Base64Encode(k.in), k.out);
    char buf[8];
    // The filler shows that the four bytes after "Zg==" are really overwritten with zeros.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Base64Encode("f", buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf, 8), std::string("Zg==\0\0\0\0", 8));
    Base64Encode("foofoo", buf, sizeof buf);  // exactly the size: no terminator, as strncpy
    EXPECT_EQ(std::string(buf, 8), "Zm9vZm9v");
    // Encoding works on bytes, so the two UTF-8 bytes of the u-umlaut give two escapes.
    EXPECT_EQ(PercentEncode("a b&c=d+e/ü~.-_"), "a%20b%26c%3Dd%2Be%2F%C3%BC~.-_");
}
