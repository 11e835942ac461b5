// Lookups against a CDDB server on the loopback interface: the wire text of
// both forms, the write-back to the own cache, match modes, failures within
// their time limits, and the proxy.

#include <gtest/gtest.h>

#include <chrono>

#include "cddb/cddb_client.h"
#include "cddb_fixture.h"
#include "platform/sync.h"
#include "test_server.h"

namespace fs = std::filesystem;

namespace {

// bloc.toc's disc (id ad0be00d), shown on drive 'D' as an emulated audio CD.
const char kQuery[] =
    "cddb query ad0be00d 13 15370 35019 51532 69190 84292 96826 112527 132448 148595 168072 185539 203331 "
    "222103 "
    "3244 ";

// Replaces spaces with plus signs, as the command appears in the URL; the space at the end of
// kQuery becomes a plus too. Nothing else is escaped, so pass only commands whose other characters
// may stand in a URL as they are. The result serves both as the key for a server answer and as
// part of the expected request.
std::string HttpCmd(std::string command) {
    for (char& c : command)
        if (c == ' ') c = '+';
    return command;
}

// Builds the whole expected request, down to the blank line that ends it, so a comparison with it
// catches an extra header as well as a wrong URL. The port is not part of the text.
std::string HttpRequest(const std::string& command, const std::string& host = "127.0.0.1") {
    return "GET http://" + host + "/~cddb/cddb.cgi?cmd=" + HttpCmd(command) +
           "&hello=user+localhost+fdf+2.5&proto=3 HTTP/1.0\r\n\r\n";
}

// Builds a complete read reply with its closing dot line. Keys count from 0 and titles from 1, so
// with 13 tracks the last line is TTITLE12=Song 13.
std::string Entry(const std::string& category, const std::string& id, const std::string& dtitle, int tracks) {
    std::string e = "210 " + category + " " + id + " CD database entry follows (until terminating `.')\r\n";
    e += "# xmcd\r\nDISCID=" + id + "\r\nDTITLE=" + dtitle + "\r\nDYEAR=2005\r\n";
    for (int i = 0; i < tracks; ++i)
        e += "TTITLE" + std::to_string(i) + "=Song " + std::to_string(i + 1) + "\r\n";
    return e + "EXTD=\r\n.\r\n";
}

// Within a test all clients share the settings, the drive and the cache file in env_. What one
// lookup stores therefore answers the next, unless the test removes the cache file in between.
class ServerLookup : public testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<CddbTestEnv>();
        // The letter must be the one that Client() puts in its options, and the disc must be the
        // one kQuery describes, or the servers have no answer for the query.
        env_->MapDrive('D', "emulated:" + (testsupport::DataDir() / "cddb" / "bloc.desc").string());
        env_->SetNumber("CDDBTimeout", 2000);
    }

    // A client armed as the audio-CD result arms it.
    std::unique_ptr<CDDBClient> Client(std::uint16_t port, bool http, int mode = 1) {
        auto c = std::make_unique<CDDBClient>();
        CDDBOptions o{};
        // Three bytes: the two characters and the terminating zero.
        std::memcpy(o.location, "D:", 3);
        o.matchMode = mode;
        o.serverHost = "127.0.0.1";
        o.serverPort = port;
        o.httpMode = http;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_EQ(c->SetOptions(&o), S_OK);
        return c;
    }

    std::unique_ptr<CddbTestEnv> env_;
    // Receives the text form of the answer. Lookups in one test reuse it, so check its content
    // before the next call.
    char buffer_[2048];
};

}  // namespace

TEST_F(ServerLookup, HttpNamesAnUnknownDiscAndCachesTheAnswer) {
    TestCddbServer server(TestCddbServer::Form::Http);
    // Answers are keyed by the command as it travels, here with plus signs; the cddbp tests use
    // the plain command without its line end.
    server.Answer(HttpCmd(kQuery), "200 rock ad0be00d Bloc Test / Silent Test\r\n");
    server.Answer("cddb+read+rock+ad0be00d", Entry("rock", "ad0be00d", "Bloc Test / Silent Test", 13));
    auto c = Client(server.Port(), true);

    ASSERT_EQ(c->Lookup(buffer_, sizeof buffer_), S_OK);
    EXPECT_EQ(c->state, VTL_CDDB_DONE);
    // Checks the order as well as the text: the read command can only be built from the query's
    // answer.
    EXPECT_EQ(server.Received(),
              (std::vector<std::string>{HttpRequest(kQuery), HttpRequest("cddb read rock ad0be00d")}));
    EXPECT_EQ(server.Connections(), 3) << "one to prove the server is there, one per request";
    std::vector<CDDBAlbum> albums;
    c->GetAlbums(albums);
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].artist, "Bloc Test");
    EXPECT_EQ(albums[0].title, "Silent Test");
    EXPECT_EQ(albums[0].genre, "rock");
    EXPECT_EQ(albums[0].discId, "14f1e20") << "the cache key";
    ASSERT_EQ(albums[0].tracks.size(), 13u);
    EXPECT_EQ(albums[0].tracks[12].title, "Song 13");
    // The first two offsets in kQuery differ by 35019 - 15370 = 19649 frames; at 75 frames a
    // second that is 261.99, cut to 261.
    EXPECT_EQ(albums[0].tracks[0].seconds, 261u);
    // Eleven letters and spaces of the title plus the line feed make twelve characters.
    EXPECT_EQ(std::string(buffer_).substr(0, 12), "Silent Test\n");

    // The next lookup is answered by the own cache, without the server.
    auto again = Client(server.Port(), true);
    ASSERT_EQ(again->Lookup(buffer_, sizeof buffer_), S_OK);
    EXPECT_EQ(again->state, VTL_CDDB_CACHE_HIT);
    EXPECT_EQ(again->albums[0].tracks[12].title, "Song 13");
    // Still the three connections of the first lookup, so not even the check for a live server was
    // made.
    EXPECT_EQ(server.Connections(), 3);
}

TEST_F(ServerLookup, CddbpWireTextAndMatchModes) {
    env_->SetNumber("CDDBTimeout", 150);  // every cddbp exchange waits this long
    TestCddbServer server(TestCddbServer::Form::Cddbp);
    server.Answer(kQuery,
                  "211 Found inexact matches, list follows (until terminating `.')\r\n"
                  "rock ad0be00d Bloc Test / Silent Test\r\n"
                  "misc ad0be00e Other / Disc\r\n"
                  ".\r\n");
    server.Answer("cddb read rock ad0be00d", Entry("rock", "ad0be00d", "Bloc Test / Silent Test", 13));
    // Only two titles for a disc of 13 tracks, to show below what happens to the rest.
    server.Answer("cddb read misc ad0be00e", Entry("misc", "ad0be00e", "Other / Disc", 2));

    auto first = Client(server.Port(), false, 0);
    ASSERT_EQ(first->Lookup(buffer_, sizeof buffer_), S_OK);
    EXPECT_EQ(first->state, VTL_CDDB_DONE);
    // One session on one connection: the hello comes before the query, and quit closes it after
    // the last read.
    EXPECT_EQ(server.Received(),
              (std::vector<std::string>{"cddb hello user localhost fdf 2.5\r\n", std::string(kQuery) + "\r\n",
                                        "cddb read rock ad0be00d\r\n", "quit\r\n"}));
    ASSERT_EQ(first->albums.size(), 1u) << "match mode 0 reads the first match";

    // Without this the second client would be answered from the cache and its match mode would
    // never reach the server.
    fs::remove(env_->CachePath());
    auto all = Client(server.Port(), false, 1);
    ASSERT_EQ(all->Lookup(buffer_, sizeof buffer_), S_OK);
    ASSERT_EQ(all->albums.size(), 2u);
    EXPECT_EQ(all->albums[1].artist, "Other");
    EXPECT_EQ(all->albums[1].genre, "misc");
    // The track count comes from the disc, not from the entry; tracks the entry does not name keep
    // an empty title.
    EXPECT_EQ(all->albums[1].tracks.size(), 13u);
    EXPECT_EQ(all->albums[1].tracks[1].title, "Song 2");
    EXPECT_EQ(all->albums[1].tracks[2].title, "");
    // Four lines from the first session, then five from the second: hello, query, two reads and
    // quit.
    EXPECT_EQ(server.Received().size(), 4u + 5u);
    // Indexes 4 to 6 are the second session's hello, query and first read, so the read of the
    // second match is at 7.
    EXPECT_EQ(server.Received()[7], "cddb read misc ad0be00e\r\n");

    // Both matches were stored and come back from the cache.
    auto cached = Client(server.Port(), false, 1);
    ASSERT_EQ(cached->Lookup(buffer_, sizeof buffer_), S_OK);
    EXPECT_EQ(cached->state, VTL_CDDB_CACHE_HIT);
    EXPECT_EQ(cached->albums.size(), 2u);
    // One for each cddbp session; the cache hit adds none.
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(ServerLookup, NoMatchAndRefusedGreeting) {
    TestCddbServer http(TestCddbServer::Form::Http);
    http.Answer(HttpCmd(kQuery), "202 No match for disc ID ad0be00d.\r\n");
    auto c = Client(http.Port(), true);
    // A disc the server does not know is a successful lookup with state NONE, unlike the refusal
    // below, which is E_FAIL with state FAIL.
    EXPECT_EQ(c->Lookup(buffer_, sizeof buffer_), S_OK);
    EXPECT_EQ(c->state, VTL_CDDB_NONE);
    EXPECT_FALSE(fs::exists(env_->CachePath())) << "nothing to store";

    env_->SetNumber("CDDBTimeout", 150);
    TestCddbServer cddbp(TestCddbServer::Form::Cddbp);
    cddbp.SetGreeting("432 No connections allowed: permission denied.\r\n");
    // The lookup above stored nothing, so this client has to go to the server.
    auto refused = Client(cddbp.Port(), false);
    EXPECT_EQ(refused->Lookup(buffer_, sizeof buffer_), E_FAIL);
    EXPECT_EQ(refused->state, VTL_CDDB_FAIL);
    EXPECT_TRUE(cddbp.Received().empty()) << "no command after a refusal";
    // A failed lookup must also give up its socket.
    EXPECT_EQ(refused->socketHandle, winsock::INVALID_SOCKET);
}

TEST_F(ServerLookup, UnsafeServerTokensAndTitles) {
    TestCddbServer server(TestCddbServer::Form::Http);
    // A category that would change the next command is never sent back.
    server.Answer(HttpCmd(kQuery), "200 rock&cmd=x ad0be00d Bad / Token\r\n");
    auto c = Client(server.Port(), true);
    EXPECT_EQ(c->Lookup(buffer_, sizeof buffer_), S_OK);
    EXPECT_EQ(server.Received().size(), 1u) << "the query only";

    // Control characters never reach the cache file.
    server.Answer(HttpCmd(kQuery), "200 rock ad0be00d x\r\n");
    server.Answer("cddb+read+rock+ad0be00d",
                  "210 rock ad0be00d entry\r\nDTITLE=Band\x01 / Al\tbum\r\nTTITLE0=One\x1b[2J\r\n.\r\n");
    fs::remove(env_->CachePath());
    auto d = Client(server.Port(), true);
    EXPECT_EQ(d->Lookup(buffer_, sizeof buffer_), S_OK);
    EXPECT_EQ(d->albums[0].title, "Album");
    // Only the escape byte is dropped; the printable rest of the sequence stays in the title.
    EXPECT_EQ(d->albums[0].tracks[0].title, "One[2J");
    auto bytes = testsupport::ReadFile(env_->CachePath());
    // The line feed is the one byte below 0x20 that may appear, as it separates the lines of the
    // file.
    for (std::uint8_t b : bytes) EXPECT_TRUE(b >= 0x20 || b == '\n') << int(b);

    // Hello fields are percent-encoded in both forms.
    env_->SetText("CDDBHelloUser", "a b&proto=9");
    fs::remove(env_->CachePath());
    auto e = Client(server.Port(), true);
    // The result does not matter here, only the text of the last request.
    e->Lookup(buffer_, sizeof buffer_);
    EXPECT_NE(
        server.Received().back().find("&hello=a%20b%26proto%3D9+localhost+fdf+2.5&proto=3 HTTP/1.0\r\n"),
        std::string::npos);
}

TEST_F(ServerLookup, HttpResponsesThatFailTheCheck) {
    // Each row ends in S_OK and state NONE; "passes" only says whether the error line is printed.
    // The 404 row and the X-200 row carry a usable match in their body, so NONE shows that the
    // body was dropped. The X-200 row also shows that the status must stand in the first line.
    const struct {
        std::string response;
        bool passes;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n202 No match\r\n", true},
        {"HTTP/1.0 404 Not Found\r\n\r\n200 rock ad0be00d x\r\n", false},
        {"X-200: y\r\nHTTP/1.0 200 OK\r\n\r\n200 rock ad0be00d x\r\n", false},
        {"", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.response);
        TestCddbServer server(TestCddbServer::Form::Http);
        server.SetRawResponse(k.response);
        auto c = Client(server.Port(), true);
        // The capture has to be closed in each round, since a second one cannot be started while
        // the first is open.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c->Lookup(buffer_, sizeof buffer_), S_OK) << "an empty reply is no match";
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c->state, VTL_CDDB_NONE);
        EXPECT_EQ(err, k.passes ? "" : "Invalid Server Response\n\n");
    }
    // A reply larger than the cap is dropped, not parsed.
    TestCddbServer big(TestCddbServer::Form::Http);
    // The reply begins with a valid match and exceeds the cap through its filler. Had it been cut
    // and parsed, a read command would follow, which the count of one request below rules out.
    big.SetRawResponse("HTTP/1.0 200 OK\r\n\r\n200 rock ad0be00d x\r\n" + std::string(kCddbMaxReply, 'z'));
    auto c = Client(big.Port(), true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c->Lookup(buffer_, sizeof buffer_), S_OK);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c->state, VTL_CDDB_NONE);
    EXPECT_EQ(big.Received().size(), 1u);
}

TEST_F(ServerLookup, FailuresEndWithinTheirTimeLimits) {
    using Clock = std::chrono::steady_clock;
    // Nobody listens: FAIL at once.
    auto c = Client(ClosedPort(), true);
    auto t0 = Clock::now();
    EXPECT_EQ(c->Lookup(buffer_, sizeof buffer_), E_FAIL);
    EXPECT_EQ(c->state, VTL_CDDB_FAIL);
    // Well under the CDDBTimeout of 2000 ms from SetUp, so a client that waited that time out
    // would fail here.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));

    // A connection that is never answered fails at the connection limit.
    env_->SetNumber("CDDBConnectTimeout", 300);
    UnansweredPort silent;
    auto d = Client(silent.Port(), true);
    t0 = Clock::now();
    EXPECT_EQ(d->Lookup(buffer_, sizeof buffer_), E_FAIL);
    const auto spent = Clock::now() - t0;
    EXPECT_EQ(d->state, VTL_CDDB_FAIL);
    // The lower bound proves that the client did wait for the connection; it allows 10 ms for a
    // timer that fires a little early.
    EXPECT_GE(spent, std::chrono::milliseconds(290));
    EXPECT_LT(spent, std::chrono::milliseconds(1500));

    // A cddbp server that never greets: FAIL after the greeting wait.
    env_->SetNumber("CDDBTimeout", 200);
    TestCddbServer mute(TestCddbServer::Form::Cddbp);
    // An empty greeting makes the server accept the connection and then say nothing.
    mute.SetGreeting("");
    auto e = Client(mute.Port(), false);
    t0 = Clock::now();
    EXPECT_EQ(e->Lookup(buffer_, sizeof buffer_), E_FAIL);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1500));

    // A stop request fails the query before it starts.
    auto f = Client(mute.Port(), false);
    // Set by hand on a client that has not started, and QueryServer is called directly, so the
    // stop is seen without a second thread.
    f->stopRequested = 1;
    EXPECT_EQ(f->QueryServer(), E_FAIL);
    EXPECT_EQ(f->state, VTL_CDDB_FAIL);
}

TEST_F(ServerLookup, ProxyGetsTheCredentialsAndNobodyElse) {
    TestCddbServer proxy(TestCddbServer::Form::Http);
    proxy.Answer(HttpCmd(kQuery), "202 No match\r\n");
    env_->SetText("CDDBProxyHost", "127.0.0.1");
    env_->SetNumber("CDDBProxyPort", proxy.Port());
    env_->SetText("CDDBProxyUser", "user");
    env_->SetText("CDDBProxyPassword", "pass");
    auto c = Client(1, true);  // the server itself is never contacted
    // The URL must name this host although the connection goes to the proxy.
    c->serverHost = "cddb.example";
    EXPECT_EQ(c->Lookup(buffer_, sizeof buffer_), S_OK);
    ASSERT_EQ(proxy.Received().size(), 1u);
    // The credentials are the Base64 form of "user:pass", in a header line before the blank line
    // that ends the request.
    EXPECT_EQ(proxy.Received()[0], "GET http://cddb.example/~cddb/cddb.cgi?cmd=" + HttpCmd(kQuery) +
                                       "&hello=user+localhost+fdf+2.5&proto=3 HTTP/1.0\r\n"
                                       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");

    // Without the proxy the same credentials are not sent to the server.
    TestCddbServer server(TestCddbServer::Form::Http);
    server.Answer(HttpCmd(kQuery), "202 No match\r\n");
    auto direct = Client(server.Port(), true);
    // The settings still hold the proxy and its credentials; only this flag turns them off for the
    // client.
    direct->proxyEnabled = 0;
    EXPECT_EQ(direct->Lookup(buffer_, sizeof buffer_), S_OK);
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0], HttpRequest(kQuery));

    // Credentials with a line break are refused: no request goes out.
    auto broken = Client(1, true);
    // Replaces the password after the client has been set up. Sent as it is, the line break would
    // end the header and begin another one.
    broken->proxyPassword = "pa\r\nX-Injected: 1";
    testing::internal::CaptureStderr();
    // A request that was not sent leaves an empty reply, which counts as no match and not as a
    // failure.
    EXPECT_EQ(broken->Lookup(buffer_, sizeof buffer_), S_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "send string failed\n");
    // The message must not repeat any part of the password.
    EXPECT_EQ(err.find("pa"), std::string::npos);
    EXPECT_EQ(proxy.Received().size(), 1u);
}

TEST_F(ServerLookup, LongSendsAreContinuedUntilComplete) {
    TestCddbServer server(TestCddbServer::Form::Cddbp);
    auto c = Client(server.Port(), false);
    // Connects without a lookup, so no hello is sent and the long line is the first thing the
    // server records.
    ASSERT_TRUE(c->Connect("127.0.0.1", server.Port()));
    // Far more than a socket buffer takes at once: the send goes out in parts.
    const std::string line = "cddb " + std::string(8u << 20, 'x') + "\r\n";
    EXPECT_TRUE(c->SendText(line));
    // The send can return before the server has recorded the line, so this polls for up to 200 x
    // 10 ms, about two seconds.
    for (int i = 0; i < 200 && server.Received().empty(); ++i) Sleep(10);
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0].size(), line.size());
    c->Disconnect();
    EXPECT_FALSE(c->SendText("x")) << "no connection";
}

// Texts of a read reply beyond the 1023 bytes the cache gives back are cut,
// on a character boundary, before the answer: the first lookup and the
// cache hit after it give the same albums, and the cache stays small. The
// committed reply puts a 2-, 3- and 4-byte character across the limit; the
// second is the 300 000-byte album title a hostile server once sent.
TEST_F(ServerLookup, OverlongTitlesAreCutBeforeTheAnswerAndTheCache) {
    const auto committed = testsupport::ReadFile(testsupport::DataDir() / "cddb" / "overlong-titles.reply");
    const std::string huge = "210 rock ad0be00d entry\r\nDTITLE=" + std::string(300000, 'x') + " / " +
                             std::string(300000, 'y') + "\r\nTTITLE0=" + std::string(5000, 'z') + "\r\n.\r\n";
    // Four bytes long: after 1019 letters it ends at byte 1023 and stays, after 1020 it would end
    // at 1024.
    const std::string G = "\xF0\x9D\x84\x9E";  // U+1D11E in UTF-8
    // The expected lengths follow from dropping a character whole when it does not fit. After
    // 1022, 1021 and 1020 bytes, a character of two, three or four bytes would end at 1024, so
    // only the letters before it remain. Exactly 1023 bytes are kept in full.
    const struct {
        const char* what;
        std::string reply;
        std::string artist, title;
        std::vector<std::string> tracks;  // the first titles
    } cases[] = {
        {"characters across the limit",
         std::string(committed.begin(), committed.end()),
         std::string(1022, 'A'),
         std::string(1021, 'B'),
         {std::string(1020, 'C'), std::string(1019, 'D') + G, std::string(1023, 'E'), "Short"}},
        {"300 000 bytes", huge, std::string(1023, 'x'), std::string(1023, 'y'), {std::string(1023, 'z'), ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row left its album in the cache, and that would answer this lookup instead
        // of the server.
        fs::remove(env_->CachePath());
        TestCddbServer server(TestCddbServer::Form::Http);
        server.Answer(HttpCmd(kQuery), "200 rock ad0be00d Overlong\r\n");
        server.Answer("cddb+read+rock+ad0be00d", c.reply);

        auto first = Client(server.Port(), true);
        ASSERT_EQ(first->Lookup(buffer_, sizeof buffer_), S_OK);
        ASSERT_EQ(first->state, VTL_CDDB_DONE);
        std::vector<CDDBAlbum> answered;
        first->GetAlbums(answered);
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered[0].artist, c.artist);
        EXPECT_EQ(answered[0].title, c.title);
        ASSERT_EQ(answered[0].tracks.size(), 13u);
        // Only the titles listed in the row are checked here; the comparison with the cache below
        // covers all 13 tracks.
        for (std::size_t i = 0; i < c.tracks.size(); ++i)
            EXPECT_EQ(answered[0].tracks[i].title, c.tracks[i]) << i;

        auto again = Client(server.Port(), true);
        ASSERT_EQ(again->Lookup(buffer_, sizeof buffer_), S_OK);
        ASSERT_EQ(again->state, VTL_CDDB_CACHE_HIT);
        std::vector<CDDBAlbum> cached;
        again->GetAlbums(cached);
        ASSERT_EQ(cached.size(), 1u);
        // Compared with the first answer and not with the table, because the two lookups have to
        // agree with each other.
        EXPECT_EQ(cached[0].artist, answered[0].artist);
        EXPECT_EQ(cached[0].title, answered[0].title);
        for (std::size_t i = 0; i < 13; ++i)
            EXPECT_EQ(cached[0].tracks[i].title, answered[0].tracks[i].title) << i;
        // The texts themselves and a few hundred bytes of keys and defaults.
        std::uintmax_t texts = answered[0].artist.size() + answered[0].title.size();
        for (const CDDBTrack& t : answered[0].tracks) texts += t.title.size();
        // The bound grows with the cut texts, not with the reply. In the second row they come to 3
        // x 1023 = 3069 bytes, so the file must stay below 3581 although the server sent over 600
        // 000.
        EXPECT_LT(fs::file_size(env_->CachePath()), texts + 512);
    }
}
