// The client's options, lookup states, album copies and text export, and
// the disc identification from hand-made track files.

#include <gtest/gtest.h>

#include "cddb/cddb_client.h"
#include "cddb/cddb_settings.h"
#include "cddb_fixture.h"
#include "platform/ini_profile.h"

namespace fs = std::filesystem;

namespace {

// A drive 'F' showing the given track files.
fs::path TrackFolder(CddbTestEnv& env, const std::vector<std::vector<std::uint8_t>>& records) {
    fs::path dir = testsupport::TempDir();
    for (std::size_t i = 0; i < records.size(); ++i) {
        char name[32];
        // The name comes from the position, starting at 1 with two digits: the first record is
        // Track01.cda and the twelfth Track12.cda.
        std::snprintf(name, sizeof name, "Track%02u.cda", static_cast<unsigned>(i + 1));
        testsupport::WriteFile(dir / name, records[i]);
    }
    env.MapDrive('F', "folder:" + dir.string());
    return dir;
}

// Fills an options block from zero. strncpy pads the rest of location with NULs, which ends the
// string only if the given text is shorter than the field; the drive names used here are.
CDDBOptions Options(const char* location, int mode, bool cacheOnly, const char* host, int port, bool http) {
    CDDBOptions o{};
    std::strncpy(o.location, location, sizeof o.location);
    o.matchMode = mode;
    o.cacheOnly = cacheOnly;
    o.serverHost = host;
    o.serverPort = port;
    o.httpMode = http;
    return o;
}

// Replaces the whole cache file, so sections from an earlier call are gone.
void WriteIni(CddbTestEnv& env, const std::string& text) { testsupport::WriteFile(env.CachePath(), text); }

}  // namespace

TEST(CddbClient, ConstructionTakesTheSettingsDefaults) {
    CddbTestEnv env;
    {
        // The inner scope ends this client before the settings change, because a client takes its
        // defaults when it is constructed.
        CDDBClient c;
        EXPECT_EQ(c.serverHost, kCddbDefaultServer);
        EXPECT_EQ(c.serverPort, 80);
        EXPECT_EQ(c.helloUser, "user");
        EXPECT_EQ(c.helloHost, "localhost");
        EXPECT_EQ(c.clientName, "fdf");
        EXPECT_EQ(c.clientVersion, "2.5");
        EXPECT_EQ(c.timeoutMs, 5000u);
        EXPECT_EQ(c.connectTimeoutMs, 2500u);
        EXPECT_EQ(c.httpMode, 1);
        EXPECT_EQ(c.matchMode, 0);
        EXPECT_EQ(c.proxyEnabled, 0);
        EXPECT_EQ(c.proxyPort, 8080);
        EXPECT_EQ(c.proxyAuthEnabled, 0);
        EXPECT_EQ(c.state, VTL_CDDB_NONE);
        // 0xFF stands for no drive chosen yet. The cast is needed where char is signed, as the
        // plain constant 255 would then never compare equal.
        EXPECT_EQ(c.driveLetter, static_cast<char>(0xFF));
        EXPECT_EQ(c.connectHost, c.serverHost);
        // Stops the test here if the cache is of another type, since the static_cast below relies
        // on it.
        ASSERT_NE(dynamic_cast<CDDBIniCache*>(c.cache.get()), nullptr);
        // The file name is joined with a backslash even though the folder is a Linux path.
        EXPECT_EQ(static_cast<CDDBIniCache*>(c.cache.get())->Path(),
                  env.DataDir().string() + "\\VTLCDDB.INI");
    }
    env.SetText("CDDBServer", "cddb.example");
    env.SetNumber("CDDBPort", 8880);
    env.SetText("CDDBHelloUser", "me");
    env.SetText("CDDBHelloHost", "box");
    env.SetNumber("CDDBTimeout", 0);  // at least 1 ms
    env.SetText("CDDBProxyHost", "proxy.example");
    env.SetNumber("CDDBProxyPort", 3128);
    env.SetText("CDDBProxyUser", "u");
    CDDBClient c;
    EXPECT_EQ(c.serverHost, "cddb.example");
    EXPECT_EQ(CddbDefaultServer(), "cddb.example");
    EXPECT_EQ(CddbDefaultPort(), 8880);
    EXPECT_EQ(c.helloUser, "me");
    EXPECT_EQ(c.helloHost, "box");
    EXPECT_EQ(c.timeoutMs, 1u);
    // No setting switches the proxy on; a stored host is enough.
    EXPECT_EQ(c.proxyEnabled, 1);
    EXPECT_EQ(c.proxyHost, "proxy.example");
    EXPECT_EQ(c.proxyPort, 3128);
    EXPECT_EQ(c.proxyAuthEnabled, 0) << "a user without a password sends no credentials";
}

TEST(CddbClient, SetOptions) {
    CddbTestEnv env;
    CDDBClient c;
    CDDBOptions o = Options("E:", 1, true, "one.example", 8080, false);
    EXPECT_EQ(c.SetOptions(&o), S_OK);
    // Only the letter of "E:" is kept.
    EXPECT_EQ(c.driveLetter, 'E');
    EXPECT_EQ(c.matchMode, 1);
    EXPECT_EQ(c.cacheOnly, 1);
    EXPECT_EQ(c.serverHost, "one.example");
    EXPECT_EQ(c.serverPort, 8080);
    EXPECT_EQ(c.httpMode, 0);
    EXPECT_EQ(c.connectHost, kCddbDefaultServer) << "the query sets the connection, not the options";

    // A null pointer is accepted and changes nothing.
    EXPECT_EQ(c.SetOptions(nullptr), S_OK);
    EXPECT_EQ(c.serverHost, "one.example");

    // Mode 2 is refused. The drive, host and HTTP mode all differ from the values set before, so
    // the checks below would show options that were taken over in part before the refusal.
    CDDBOptions bad = Options("G:", 2, false, "two.example", 80, true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.SetOptions(&bad), E_FAIL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "please refer a match mode!\n");
    EXPECT_EQ(c.driveLetter, 'E');
    EXPECT_EQ(c.serverHost, "one.example");
    EXPECT_EQ(c.httpMode, 0);
}

TEST(CddbClient, DiscIdentificationFromTrackFiles) {
    CddbTestEnv env;
    // Two tracks at 0:02.00 and 3:30.45, the second 4:10.20 long.
    TrackFolder(env,
                {CdaRecord(0x7b0, 150, 0, 2, 0, 3, 28, 45), CdaRecord(0x7b0, 15795, 3, 30, 45, 4, 10, 20)});
    CDDBClient c;
    c.SetDriveLetter('F');
    c.trackCount = c.CountTracks();
    ASSERT_EQ(c.trackCount, 2u);
    const std::uint32_t id = ComputeDiscId(nullptr, 'F', 2);
    // The top byte sums the digits of each start in whole seconds: 0:02 gives 2 and 3:30, or 210,
    // gives 2 + 1 + 0 = 3.
    EXPECT_EQ(id >> 24, 5u);  // DigitSum(2) + DigitSum(210)
    // The disc ends at 3:30.45 + 4:10.20 = 7:40.65, or 460 whole seconds; less the first start of
    // 2 that is 458, or 0x1ca.
    EXPECT_EQ(id >> 8 & 0xFFFF, 458u);
    EXPECT_EQ(id & 0xFF, 2u);
    // Disc id, track count, absolute start frames, then the end in seconds. This is 460 and not
    // the 458 in the id, and the trailing space belongs to the command.
    EXPECT_EQ(c.BuildQueryCommand(), "cddb query 0501ca02 2 150 15795 460 ");

    // Zero and negative numbers give 0; 1985 gives 1 + 9 + 8 + 5 = 23.
    for (auto [n, sum] : std::vector<std::pair<int, int>>{{0, 0}, {-7, 0}, {150, 6}, {1985, 23}, {9, 9}})
        EXPECT_EQ(DigitSum(n), sum) << n;

    // A stop request ends the count.
    c.stopRequested = 1;
    EXPECT_EQ(c.CountTracks(), 0u);

    // A short file is still readable; the record keeps what it had past the end.
    CdaTrackRecord r;
    // The fill shows which bytes the read touched: 30 bytes replace indexes 0 to 29, and index 30
    // keeps 0xEE.
    std::memset(r.bytes, 0xEE, sizeof r.bytes);
    const fs::path shortFile = testsupport::TempDir() / "short.cda";
    testsupport::WriteFile(shortFile, std::vector<std::uint8_t>(30, 1));
    EXPECT_TRUE(ReadCdaRecord(&r, shortFile.c_str()));
    EXPECT_EQ(r.bytes[29], 1);
    EXPECT_EQ(r.bytes[30], 0xEE);
    EXPECT_FALSE(ReadCdaRecord(&r, (testsupport::TempDir() / "none.cda").c_str()));
}

TEST(CddbClient, TrackCountStopsAtTheFirstMissingFile) {
    CddbTestEnv env;
    std::vector<std::vector<std::uint8_t>> records;
    // Twelve tracks, so that the count has to get past the two-digit names from Track10.cda on.
    for (int t = 0; t < 12; ++t) records.push_back(CdaRecord(1, 150 + t * 1000, 0, 2, 0, 0, 13, 0));
    const fs::path dir = TrackFolder(env, records);
    CDDBClient c;
    c.SetDriveLetter('F');
    EXPECT_EQ(c.CountTracks(), 12u);
    // Tracks 6 to 12 are still there, yet the count is 4, because it goes up from track 1 and does
    // not list the folder.
    fs::remove(dir / "Track05.cda");
    EXPECT_EQ(c.CountTracks(), 4u);
    c.SetDriveLetter('Q');  // no such drive
    EXPECT_EQ(c.CountTracks(), 0u);
}

TEST(CddbClient, CacheOnlyMissLeavesOneEmptyAlbum) {
    CddbTestEnv env;
    TrackFolder(env, {CdaRecord(0xabc, 150, 0, 2, 0, 1, 0, 0), CdaRecord(0xabc, 4650, 1, 2, 0, 2, 30, 0),
                      CdaRecord(0xabc, 15900, 3, 32, 0, 0, 59, 74)});
    CDDBClient c;
    CDDBOptions o = Options("F:", 1, true, "127.0.0.1", 1, true);
    ASSERT_EQ(c.SetOptions(&o), S_OK);
    // Three albums go in, so the single one left shows that a miss shrinks the list without
    // clearing the first entry.
    c.albums.resize(3);
    c.albums[0].title = "kept";
    char buffer[64] = "untouched";
    EXPECT_EQ(c.Lookup(buffer, sizeof buffer), S_OK);
    // The lookup returns S_OK on this miss, so a caller has to read state to tell it from a hit.
    EXPECT_EQ(c.state, VTL_CDDB_QUERYING);
    ASSERT_EQ(c.albums.size(), 1u);
    EXPECT_EQ(c.albums[0].title, "kept") << "the first album keeps its strings";
    ASSERT_EQ(c.albums[0].tracks.size(), 3u);
    EXPECT_EQ(c.albums[0].tracks[2].title, "");
    // Lengths are in whole seconds with the frames dropped: 0:59.74 gives 59.
    EXPECT_EQ(c.trackSeconds, (std::vector<std::uint32_t>{60, 150, 59}));
    EXPECT_STREQ(buffer, "untouched");

    // failOnCacheMiss ends the lookup with E_FAIL, still QUERYING.
    c.failOnCacheMiss = 1;
    EXPECT_EQ(c.Lookup(buffer, sizeof buffer), E_FAIL);
    EXPECT_EQ(c.state, VTL_CDDB_QUERYING);

    // No track files: no cache knows the disc and no server is asked.
    CDDBClient none;
    CDDBOptions noDisc = Options("Q:", 1, false, "127.0.0.1", 1, true);
    none.SetOptions(&noDisc);
    EXPECT_EQ(none.Lookup(buffer, sizeof buffer), E_FAIL);
    // Without a disc the state is FAIL, unlike the cache miss above, which stays QUERYING with the
    // same return value.
    EXPECT_EQ(none.state, VTL_CDDB_FAIL);
}

TEST(CddbClient, CacheHitStatesAndAlbumCopies) {
    CddbTestEnv env;
    TrackFolder(env,
                {CdaRecord(0x7b0, 150, 0, 2, 0, 3, 28, 45), CdaRecord(0x7b0, 15795, 3, 30, 45, 4, 10, 20)});
    // Section names start with the serial in lower-case hex. The album sections add the match
    // count and the album's index, so with MatchCount=1 further down the name becomes 7b0_1_0.
    WriteIni(env,
             "[7b0]\nMatchCount=2\n"
             "[7b0_2_0]\nartist=Unknown\ntitle=Real Title\nnumtracks=2\n0=One\n1=Two\n"
             "[7b0_2_1]\nartist=Someone\ntitle=Unknown\nnumtracks=2\n0=Uno\n1=Dos\n");
    CDDBClient c;
    CDDBOptions o = Options("F:", 1, true, "127.0.0.1", 1, true);
    c.SetOptions(&o);
    char buffer[2048];
    EXPECT_EQ(c.Lookup(buffer, sizeof buffer), S_OK);
    // One album has an "Unknown" artist and the other an "Unknown" title; that word counts as
    // missing.
    EXPECT_EQ(c.state, VTL_CDDB_CACHE_HIT_NONE) << "no album has both artist and title";
    ASSERT_EQ(c.albums.size(), 2u);
    // The cache text has no lengths, so the 250 comes from the track file's 4:10.20.
    EXPECT_EQ(c.albums[1].tracks[1].seconds, 250u);

    // The same client looks up again and has to read the changed file, dropping the second album.
    WriteIni(env, "[7b0]\nMatchCount=1\n[7b0_1_0]\nartist=A\ntitle=T\nnumtracks=2\n0=One\n1=Two\n");
    EXPECT_EQ(c.Lookup(buffer, sizeof buffer), S_OK);
    EXPECT_EQ(c.state, VTL_CDDB_CACHE_HIT);

    // Copies number the tracks by position and carry title and length only.
    c.albums[0].tracks[0].trackNo = 7;
    c.albums[0].tracks[1].injection = "inj";
    c.albums[0].tracks[1].lastRipped = "ripped";
    // The target starts with more albums, and more tracks in the first, than the source has, so
    // the copy must shrink both.
    std::vector<CDDBAlbum> out(3);
    out[0].tracks.resize(5);
    out[0].tracks[1].injection = "stays";
    EXPECT_EQ(c.GetAlbums(out), S_OK);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].artist, "A");
    EXPECT_EQ(out[0].discId, "7b0");
    // The cache section has no genre line, so this is the default.
    EXPECT_EQ(out[0].genre, "Unknown");
    ASSERT_EQ(out[0].tracks.size(), 2u);
    EXPECT_EQ(out[0].tracks[0].trackNo, 0u);
    EXPECT_EQ(out[0].tracks[1].trackNo, 1u);
    EXPECT_EQ(out[0].tracks[1].title, "Two");
    EXPECT_EQ(out[0].tracks[1].seconds, 250u);
    EXPECT_EQ(out[0].tracks[1].injection, "stays") << "not copied";
    // With an empty target there is no old text to keep, so the fields that are not copied come
    // out empty.
    std::vector<CDDBAlbum> fresh;
    c.GetAlbums(fresh);
    EXPECT_EQ(fresh[0].tracks[1].injection, "");
    EXPECT_EQ(fresh[0].tracks[1].lastRipped, "");
}

TEST(CddbClient, ExportAlbumsAsText) {
    CddbTestEnv env;
    CDDBClient c;
    c.albums.resize(2);
    CDDBAlbum& a = c.albums[0];
    a.title = "T";
    a.artist = "A";
    a.genre = "rock";
    a.discId = "7b0";
    a.tracks.resize(2);
    // The export writes the track number, given fourth here, ahead of the three strings; the
    // seconds come last.
    a.tracks[0] = CDDBTrack{"One", "i", "l", 0, 61};
    a.tracks[1] = CDDBTrack{"Two", "", "", 1, 250};
    c.albums[1].title = "Second";
    // One field a line: title, artist, disc id, genre, four that are empty here, the track count,
    // then five lines for each track. An extra "\r\n" ends the album. This text is 46 bytes and
    // the second is 18.
    const std::string first = "T\nA\n7b0\nrock\n\n\n\n\n2\n0\nOne\ni\nl\n61\n1\nTwo\n\n\n250\n\r\n";
    const std::string second = "Second\n\n\n\n\n\n\n\n0\n\r\n";

    // 46 bytes leave no room for the NUL, so nothing at all is written, not even a part.
    std::vector<char> buf(first.size(), 'x');
    c.ExportAlbums(buf.data(), static_cast<std::uint32_t>(buf.size()));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(first.size(), 'x'))
        << "the need must be below the size";

    // 47 bytes hold the first album and its NUL. The second is left out and the first stays whole.
    buf.assign(first.size() + 1, 'x');
    c.ExportAlbums(buf.data(), static_cast<std::uint32_t>(buf.size()));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), first + '\0');

    // 46 + 18 + 1 = 65 bytes: one NUL ends the whole text, and there is none between the albums.
    buf.assign(first.size() + second.size() + 1, 'x');
    c.ExportAlbums(buf.data(), static_cast<std::uint32_t>(buf.size()));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), first + second + '\0')
        << "the second starts on the first's NUL";

    buf.assign(first.size() + second.size(), 'x');  // the second no longer fits
    c.ExportAlbums(buf.data(), static_cast<std::uint32_t>(buf.size()));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + first.size() + 1), first + '\0');
    // The last of the 64 bytes is untouched, so an album that does not fit is not written in part
    // up to the end.
    EXPECT_EQ(buf.back(), 'x');
    c.ExportAlbums(nullptr, 100);  // nothing to write into
}
