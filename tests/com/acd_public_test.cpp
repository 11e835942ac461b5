// Audio CDs through the public road: the real module found through a
// registration store that also maps the emulated drives, a READ of "D:",
// and the titles from each local title cache and from a CDDB server on the
// loopback interface. Video CDs and DVDs have no public result.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <vtlqro/client.h>

#include "com_doubles.h"
#include "engine/disc_test_world.h"
#include "platform/sync.h"
#include "platform/system.h"

namespace {

using comtest::Ref;
using namespace disctests;
namespace ws = winsock;
namespace fs = std::filesystem;

// The audio CD of the world: 13 tracks from sector 0 (CDDB id c00bdf0d).
const char kQuery[] =
    "cddb query c00bdf0d 13 150 19799 36312 53970 69072 81606 97307 117228 133375 152852 170319 188111 "
    "206883 3041 ";

// Both the prepared commands and the expected requests pass through here, so the two sides compare
// in the same form: "cddb read jazz" becomes "cddb+read+jazz". A trailing space, as at the end of
// kQuery, becomes a trailing '+' and is kept.
std::string Plus(std::string text) {
    for (char& c : text)
        if (c == ' ') c = '+';
    return text;
}

// The complete request text, closing blank line included. The tests compare it byte for byte with
// what the server received, so a changed header or parameter order in the client shows as a
// mismatch.
std::string HttpGet(const std::string& command) {
    return "GET http://127.0.0.1/~cddb/cddb.cgi?cmd=" + Plus(command) +
           "&hello=user+localhost+fdf+2.5&proto=3 HTTP/1.0\r\n\r\n";
}

// A CDDB server of the HTTP/1.0 form on 127.0.0.1 and an ephemeral port:
// one request per connection, answered by its "cmd=" value.
class HttpCddbServer {
public:
    // The socket is bound and listening before the thread starts and before the port can be asked
    // for, so a client that connects right after construction is queued even if Run has not
    // reached its first accept.
    HttpCddbServer() {
        ws::WSADATA data;
        ws::WSAStartup(0x0101, &data);
        listener_ = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which makes bind choose a free one.
        ws::sockaddr_in a{};
        a.sin_family = ws::AF_INET;
        a.sin_addr.s_addr = ws::htonl(ws::INADDR_LOOPBACK);
        ws::bind(listener_, reinterpret_cast<ws::sockaddr*>(&a), sizeof a);
        ws::listen(listener_, 8);
        // The chosen port is known only after bind, so it is read back here and turned from
        // network to host byte order for Port().
        int len = sizeof a;
        ws::getsockname(listener_, reinterpret_cast<ws::sockaddr*>(&a), &len);
        port_ = ws::ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // The thread uses the listener until Run returns, so the socket is closed only after the join.
    // WSACleanup comes last and pairs with the WSAStartup of the constructor.
    ~HttpCddbServer() {
        stop_ = true;
        thread_.join();
        ws::closesocket(listener_);
        ws::WSACleanup();
    }

    std::uint16_t Port() const { return port_; }
    // Counts accepted connections, including those that closed without sending a request, so it
    // can be larger than the number of entries in Requests().
    int Connections() const { return connections_.load(); }
    // May be called while the server thread runs, hence the lock. The reply is only the CDDB text;
    // Serve puts the HTTP header before it.
    void Answer(const std::string& command, const std::string& reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.emplace_back(Plus(command), reply);
    }
    // Returns a copy made under the lock, because the server thread may append while the caller
    // reads.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // True when s has data, an end of stream or a waiting connection within ms milliseconds; a
    // timeout and a select error both give false. The whole wait goes into the microseconds field
    // (20 becomes 20000), so ms has to stay below 1000. Winsock ignores the first argument of
    // select.
    static bool Readable(ws::SOCKET s, int ms) {
        ws::fd_set set;
        ws::FD_ZERO(&set);
        ws::FD_SET(s, &set);
        ws::timeval tv{0, ms * 1000};
        return ws::select(0, &set, nullptr, nullptr, &tv) > 0;
    }
    // Serves one connection at a time, on this thread alone, until the destructor sets stop_.
    void Run() {
        while (!stop_) {
            // Waiting in steps of 20 ms instead of blocking in accept lets the loop see stop_;
            // otherwise the join in the destructor would hang when no client comes.
            if (!Readable(listener_, 20)) continue;
            ws::SOCKET c = ws::accept(listener_, nullptr, nullptr);
            if (c == ws::INVALID_SOCKET) continue;
            // Counted before serving, so that even a connection that sends nothing is noticed by a
            // test that expects no network use.
            ++connections_;
            Serve(c);
            ws::closesocket(c);
        }
    }
    // Reads up to the blank line that ends a GET header, records the request, then sends the
    // prepared reply. Reading also ends when the client closes, when stop_ is set or after five
    // seconds, so a silent client cannot hold up the test run.
    void Serve(ws::SOCKET c) {
        std::string request;
        char buf[4096];
        // The elapsed time is an unsigned difference, which stays right when the tick counter
        // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        const DWORD start = GetTickCount();
        while (request.find("\r\n\r\n") == std::string::npos && !stop_ && GetTickCount() - start < 5000) {
            if (!Readable(c, 20)) continue;
            const int n = ws::recv(c, buf, sizeof buf, 0);
            // 0 means that the client closed its side and a negative value is an error; what has
            // arrived so far is still handled below.
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // Leaving here keeps the empty connection out of requests_, although Run has already
        // counted it.
        if (request.empty()) return;  // the connection that proves the server is there
        // The reply for a command no test prepared. The refusal is a CDDB status in the body; the
        // HTTP status stays 200.
        std::string reply = "500 Unrecognized command.\r\n";
        {
            // The lock covers only the shared lists and is released before sending, so a long
            // reply does not block Requests() or Answer().
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            // The '&' after the command makes the match cover the whole value, so a command that
            // merely begins another one does not match. The loop runs to the end, so of two
            // answers for the same command the later one wins.
            for (const auto& [cmd, answer] : answers_)
                if (request.find("cmd=" + cmd + "&") != std::string::npos) reply = answer;
        }
        // No Content-Length is sent: under HTTP/1.0 the end of the connection marks the end of the
        // body.
        const std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + reply;
        // send may take only part of the data, which matters for the reply of more than 300 000
        // bytes in the overlong-title test, so the rest is offered again from the offset reached.
        for (std::size_t done = 0; done < response.size();) {
            const int n = ws::send(c, response.data() + done, static_cast<int>(response.size() - done), 0);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Ends the sending side after the queued data, which tells the client that the body is
        // complete; Run then closes the socket.
        ws::shutdown(c, ws::SD_SEND);
    }

    ws::SOCKET listener_ = ws::INVALID_SOCKET;
    std::uint16_t port_ = 0;
    // Set by the destructor on the test's thread and polled by Run and Serve on the server thread.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    // Guards answers_ and requests_, which both threads use; mutable because the const Requests()
    // locks it too.
    mutable std::mutex mutex_;
    // Pairs of a command in its '+' form and the CDDB reply text for it.
    std::vector<std::pair<std::string, std::string>> answers_;
    // Raw request texts in order of arrival, one for each connection that sent something.
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The Winamp plug-in's title file with one disc: magic, index offset, the
// entry (12 skipped bytes, title, artist, genre, two more texts, the track
// count and the titles), then the index (disc id, 0, entry offset).
std::vector<std::uint8_t> WinampTitleFile(std::uint32_t discId, const std::vector<std::string>& texts,
                                          const std::vector<std::string>& titles) {
    // Appends the value low byte first: 0xc00bdf0d is stored as 0d df 0b c0.
    auto put32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The filler is not zero, so a reader that failed to skip these 12 bytes would take them into
    // the title.
    std::vector<std::uint8_t> entry(12, 0xAB);
    auto str = [&](const std::string& s) {
        entry.insert(entry.end(), s.begin(), s.end());
        entry.push_back(0);
    };
    // The texts have to come in the order title, artist, genre and two more; an unused one is
    // passed as an empty string and still takes its zero byte.
    for (const std::string& s : texts) str(s);
    put32(entry, static_cast<std::uint32_t>(titles.size()));
    for (const std::string& s : titles) str(s);
    std::vector<std::uint8_t> file;
    put32(file, 0xBEEFF00Eu);
    // The index follows the entry, and the entry follows 8 bytes of magic and offset. For the disc
    // of the cache test the entry is 171 bytes long, so the index offset is 179.
    put32(file, static_cast<std::uint32_t>(8 + entry.size()));
    file.insert(file.end(), entry.begin(), entry.end());
    put32(file, discId);
    put32(file, 0);
    // The entry starts right after the two leading values, at offset 8.
    put32(file, 8);
    return file;
}

std::string Utf8(BSTR b) { return comtest::Utf8(b); }

// Plain string copies of an album record, so that GetAlbum can free the BSTRs before it returns.
struct Album {
    std::string album, artist, genre, discId;
};

class AcdPublic : public DiscWorldTest {
protected:
    // The base class goes first because the registration writes into the store it sets up, and
    // CoCreateInstance then finds the agent's class through that store.
    void SetUp() override {
        DiscWorldTest::SetUp();
        RegisterModuleOnce();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_VTLMediaAgent, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaAgent,
                                   agent_.putVoid()),
                  S_OK);
    }
    // Reverse order of SetUp: the agent has to be released while COM is still initialized, and the
    // world goes last.
    void TearDown() override {
        agent_.Reset();
        CoUninitialize();
        DiscWorldTest::TearDown();
    }

    // The module's classes, registered in the world's store.
    static void RegisterModuleOnce() {
        // One registration serves all tests of the process. The flag is set only after the last
        // step, so a registration that failed is tried again by the next test.
        static bool done = false;
        if (done) return;
        HMODULE module = LoadLibraryA(VTLQRO_MODULE_PATH);
        ASSERT_NE(module, nullptr) << platform::LastModuleError();
        // Calls the module's own export, as a registration tool would. The library can be freed
        // afterwards because CoCreateInstance loads it again by the registered path.
        auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        FreeLibrary(module);
        done = true;
    }

    // Sends one location through the agent and gives back the result, or an empty Ref on failure.
    // The out pointer starts as 0x1, so a failing Handle has to write null itself to pass, and
    // that made-up address never gets into a Ref.
    Ref<IVTLMediaObj> Read(const std::string& location, HRESULT* hr) {
        Ref<IVTLMediaObj> request = comtest::MakeRequest(location);
        IVTLMediaObj* out = reinterpret_cast<IVTLMediaObj*>(0x1);
        *hr = agent_->Handle(request.get(), &out);
        Ref<IVTLMediaObj> result(SUCCEEDED(*hr) ? out : nullptr);
        if (FAILED(*hr)) {
            EXPECT_EQ(out, nullptr) << location;
        }
        return result;
    }
    // Reading the disc runs no title lookup yet; the first getter that needs titles does. The Ref
    // can be empty, so callers assert it before use.
    Ref<IVTLCDDB> ReadAudioCd() {
        HRESULT hr = E_FAIL;
        Ref<IVTLMediaObj> result = Read(Loc(kAudioCd), &hr);
        EXPECT_EQ(hr, S_OK);
        return comtest::Query<IVTLCDDB>(result.get(), IID_IVTLCDDB);
    }
    static HRESULT State(IVTLCDDB* cddb, VTL_CDDB_STATE* state) { return cddb->GetState(state); }
    // Fills *out only on success, which lets a test see that a failure left its album alone. The
    // record starts zeroed, so the four SysFreeString calls are harmless when nothing was written.
    static HRESULT GetAlbum(IVTLCDDB* cddb, Album* out) {
        VTL_CDDB_AlbumInfo a{};
        const HRESULT hr = cddb->GetAlbumInfo(&a);
        if (SUCCEEDED(hr))
            *out = {Utf8(a.bstrAlbum), Utf8(a.bstrArtist), Utf8(a.bstrGenre), Utf8(a.bstrDiscID)};
        for (BSTR b : {a.bstrAlbum, a.bstrArtist, a.bstrGenre, a.bstrDiscID}) SysFreeString(b);
        return hr;
    }
    // A failure comes back as "(failed)", which equals none of the expected titles and so shows up
    // in the caller's comparison. The track number is checked here against the index, as both
    // count from 0.
    static std::string TrackTitle(IVTLCDDB* cddb, UINT index) {
        VTL_CDDB_TrackInfo t{};
        if (FAILED(cddb->GetTrackInfo(&t, index))) return "(failed)";
        std::string title = Utf8(t.bstrTitle);
        EXPECT_EQ(t.TrackNo, index);
        for (BSTR b : {t.bstrTitle, t.bstrInjection, t.bstrLastRipped}) SysFreeString(b);
        return title;
    }

    Ref<IVTLMediaAgent> agent_;
};

// Exit code and standard output of one probe run.
struct ToolRun {
    int status;
    std::string out;
};

// Runs the probe through the shell and collects its standard output in a file that the next call
// overwrites. The args are not quoted, so "--json V: W: X:" arrives as four arguments; the error
// output is dropped.
ToolRun Probe(const std::string& args) {
    const fs::path out = testsupport::TempDir() / "probe.out";
    const std::string cmd =
        std::string("'") + VTLQRO_PROBE_PATH + "' " + args + " >'" + out.string() + "' 2>/dev/null";
    const int raw = std::system(cmd.c_str());
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    // std::system gives a wait status with the exit code in bits 8 to 15: a raw value of 256 is
    // exit code 1.
    return {(raw >> 8) & 0xFF, s.str()};
}

}  // namespace

// The probe as a client sees it: the audio-CD wrapper's types, no lookup
// state before the album getter ran its lookup, then the own cache's titles.
TEST_F(AcdPublic, ProbeShowsTheAudioCdWrapper) {
    // With this cache in place the titles are found without a server.
    UseCacheFixture("VTLCDDB.INI");
    const ToolRun run = Probe("--json D:");
    EXPECT_EQ(run.status, 0);
    const char* expected[] = {
        R"({"source": "D:", "handle": "S_OK", "interfaces": {"IVTLACDObj": {"GetACDType": "VTL_ACD_CDDA")",
        R"("IVTLCDDB": {"GetState": {"error": "E_FAIL"}, "GetAlbumInfo": {"bstrAlbum": "Fixture Album", )"
        R"("bstrArtist": "Fixture Artist", "bstrGenre": "rock", "bstrDiscID": "14f1e20"}, "GetTrackCount": 13)",
        R"("GetTrackInfo": [{"bstrTitle": "Opening", "bstrInjection": "", "bstrLastRipped": "", "TrackNo": 0, )"
        R"("Sec": 261})",
        R"({"bstrTitle": "Closing", "bstrInjection": "", "bstrLastRipped": "", "TrackNo": 12, "Sec": 283}])",
        R"("IVTLDISCObj": {"GetDiscType": "VTL_DISC_CD", "GetDiscInfo": {"error": "E_NOTIMPL"}})",
        R"("IVTLCDObj": {"GetCDType": "VTL_CD_ACD", "GetCDInfo": {"error": "E_NOTIMPL"}})",
        R"("GetMediaObjType": "VTL_MEDIA_DISC", "GetMediaObjSrcLoc": "D:")",
    };
    // The times agree with the offsets in kQuery at 75 sectors per second: the first track has
    // (19799 - 150) / 75 = 261.98, reported as 261. The last starts at 206883 / 75 = 2758 and the
    // disc ends at 3041, which leaves 283.
    for (const char* e : expected) EXPECT_NE(run.out.find(e), std::string::npos) << e << "\n" << run.out;
    EXPECT_EQ(run.out.find("IVTLFileObj"), std::string::npos);
    EXPECT_EQ(run.out.find("IVTLMediaSeg"), std::string::npos);

    // Each refused drive gets its own JSON line with the reason, and the exit code turns to 1.
    const ToolRun others = Probe("--json V: W: X:");
    EXPECT_EQ(others.status, 1);
    const std::string why =
        R"(: gives no result: no drive of the drive map, no disc in it, or a disc other )"
        R"x(than an audio CD (only an audio CD has a public result)", "interfaces": {}})x";
    EXPECT_EQ(others.out, R"({"source": "V:", "handle": "E_FAIL", "reason": "drive V)" + why + "\n" +
                              R"({"source": "W:", "handle": "E_FAIL", "reason": "drive W)" + why + "\n" +
                              R"({"source": "X:", "handle": "E_FAIL", "reason": "drive X)" + why + "\n");
}

// Each title cache alone names the disc: CACHE_HIT and no connection to the
// server the settings name.
TEST_F(AcdPublic, EachTitleCacheAnswersWithoutTheNetwork) {
    HttpCddbServer server;
    // The settings name a server that really listens, so an unwanted lookup would be counted
    // instead of failing unseen on a closed port.
    SetSetting("CDDBPort", static_cast<DWORD>(server.Port()));
    std::vector<std::string> winampTitles;
    for (int i = 1; i <= 13; ++i) winampTitles.push_back("Winamp " + std::to_string(i));
    const struct {
        const char* file;
        Album album;
        const char* first;
        const char* last;
    } cases[] = {
        {"VTLCDDB.INI", {"Fixture Album", "Fixture Artist", "rock", "14f1e20"}, "Opening", "Closing"},
        {"cdplayer.ini", {"Player Album", "Player Artist", "", ""}, "Player Opening", "Player Closing"},
        {"IN_CDDA.cdb", {"Winamp Album", "Winamp Artist", "misc", ""}, "Winamp 1", "Winamp 13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // All three files go, so a cache left from the round before cannot answer for the one
        // under test.
        for (const char* f : {"VTLCDDB.INI", "cdplayer.ini", "IN_CDDA.cdb"}) fs::remove(DataDir() / f);
        // The binary Winamp file is built here under the CDDB id of the disc, while the two INI
        // files come from fixtures.
        if (std::string(c.file) == "IN_CDDA.cdb")
            testsupport::WriteFile(
                DataDir() / c.file,
                WinampTitleFile(0xc00bdf0d, {"Winamp Album", "Winamp Artist", "misc", "", ""}, winampTitles));
        else
            UseCacheFixture(c.file);

        Ref<IVTLCDDB> cddb = ReadAudioCd();
        ASSERT_TRUE(cddb);
        VTL_CDDB_STATE state = static_cast<VTL_CDDB_STATE>(-1);
        EXPECT_EQ(State(cddb.get(), &state), E_FAIL) << "no lookup yet";
        Album album;
        ASSERT_EQ(GetAlbum(cddb.get(), &album), S_OK);
        EXPECT_EQ(album.album, c.album.album);
        EXPECT_EQ(album.artist, c.album.artist);
        EXPECT_EQ(album.genre, c.album.genre);
        // Only the own cache reports a disc id; for the other two the field is expected to be
        // empty.
        EXPECT_EQ(album.discId, c.album.discId);
        ASSERT_EQ(State(cddb.get(), &state), S_OK);
        EXPECT_EQ(state, VTL_CDDB_CACHE_HIT);
        UINT count = 0;
        ASSERT_EQ(cddb->GetTrackCount(&count), S_OK);
        EXPECT_EQ(count, 13u);
        EXPECT_EQ(TrackTitle(cddb.get(), 0), c.first);
        EXPECT_EQ(TrackTitle(cddb.get(), 12), c.last);
        // The count is one past the last valid index: 13 tracks are numbered 0 to 12.
        VTL_CDDB_TrackInfo past{};
        EXPECT_EQ(cddb->GetTrackInfo(&past, count), E_FAIL);
    }
    EXPECT_EQ(server.Connections(), 0);
}

// A disc no cache knows: the server names it over HTTP/1.0, the answer is
// written to the own cache, and the next lookup is a cache hit.
TEST_F(AcdPublic, ServerNamesAnUnknownDiscAndTheAnswerIsCached) {
    HttpCddbServer server;
    SetSetting("CDDBPort", static_cast<DWORD>(server.Port()));
    // The category in this reply, jazz, has to come back in the client's read command, which is
    // the only read the server has an answer for.
    server.Answer(kQuery, "200 jazz c00bdf0d Loopback Band / Loopback Album\r\n");
    std::string entry =
        "210 jazz c00bdf0d CD database entry follows (until terminating `.')\r\n# xmcd\r\n"
        "DISCID=c00bdf0d\r\nDTITLE=Loopback Band / Loopback Album\r\n";
    // The keys count from 0 and the titles from 1: TTITLE0 is "Loop 1" and TTITLE12 is "Loop 13".
    for (int i = 0; i < 13; ++i)
        entry += "TTITLE" + std::to_string(i) + "=Loop " + std::to_string(i + 1) + "\r\n";
    server.Answer("cddb read jazz c00bdf0d", entry + "EXTD=\r\n.\r\n");

    Ref<IVTLCDDB> cddb = ReadAudioCd();
    ASSERT_TRUE(cddb);
    Album album;
    ASSERT_EQ(GetAlbum(cddb.get(), &album), S_OK);
    EXPECT_EQ(album.album, "Loopback Album");
    EXPECT_EQ(album.artist, "Loopback Band");
    EXPECT_EQ(album.genre, "jazz");
    EXPECT_EQ(album.discId, "14f1e20") << "the cache key of the disc";
    VTL_CDDB_STATE state{};
    ASSERT_EQ(State(cddb.get(), &state), S_OK);
    EXPECT_EQ(state, VTL_CDDB_DONE);
    EXPECT_EQ(TrackTitle(cddb.get(), 0), "Loop 1");
    EXPECT_EQ(TrackTitle(cddb.get(), 12), "Loop 13");
    // Exactly one query followed by one read. Connections without a request are not in this list.
    EXPECT_EQ(server.Requests(),
              (std::vector<std::string>{HttpGet(kQuery), HttpGet("cddb read jazz c00bdf0d")}));
    // Taken as a snapshot rather than compared with 2, because connections that carry no request
    // count as well.
    const int connections = server.Connections();
    ASSERT_TRUE(fs::exists(DataDir() / "VTLCDDB.INI"));

    // A new request for the same disc: the own cache answers.
    cddb = ReadAudioCd();
    ASSERT_TRUE(cddb);
    ASSERT_EQ(GetAlbum(cddb.get(), &album), S_OK);
    EXPECT_EQ(album.album, "Loopback Album");
    ASSERT_EQ(State(cddb.get(), &state), S_OK);
    EXPECT_EQ(state, VTL_CDDB_CACHE_HIT);
    EXPECT_EQ(TrackTitle(cddb.get(), 12), "Loop 13");
    EXPECT_EQ(server.Connections(), connections);
}

// A server reply with a 300 000-byte album title and a 5 000-byte track
// title: the first answer already holds what the cache gives back, so the
// next request, answered by the cache, reads the same texts.
TEST_F(AcdPublic, OverlongServerTitlesReadTheSameFromTheServerAndTheCache) {
    HttpCddbServer server;
    SetSetting("CDDBPort", static_cast<DWORD>(server.Port()));
    // This title has no " / " separator; the expected artist and album come from the DTITLE line
    // of the read reply.
    server.Answer(kQuery, "200 jazz c00bdf0d Overlong\r\n");
    server.Answer("cddb read jazz c00bdf0d", "210 jazz c00bdf0d entry\r\nDTITLE=" + std::string(2000, 'a') +
                                                 " / " + std::string(300000, 'b') +
                                                 "\r\nTTITLE0=" + std::string(5000, 't') + "\r\n.\r\n");
    Album answers[2];
    std::string tracks[2];
    VTL_CDDB_STATE states[2] = {};
    // The first round is answered by the server and the second by the cache that the first one
    // wrote.
    for (int i = 0; i < 2; ++i) {
        Ref<IVTLCDDB> cddb = ReadAudioCd();
        ASSERT_TRUE(cddb);
        ASSERT_EQ(GetAlbum(cddb.get(), &answers[i]), S_OK);
        ASSERT_EQ(State(cddb.get(), &states[i]), S_OK);
        tracks[i] = TrackTitle(cddb.get(), 0);
    }
    EXPECT_EQ(states[0], VTL_CDDB_DONE);
    EXPECT_EQ(states[1], VTL_CDDB_CACHE_HIT);
    EXPECT_EQ(answers[0].album, std::string(1023, 'b'));
    EXPECT_EQ(answers[0].artist, std::string(1023, 'a'));
    EXPECT_EQ(tracks[0], std::string(1023, 't'));
    EXPECT_EQ(answers[1].album, answers[0].album);
    EXPECT_EQ(answers[1].artist, answers[0].artist);
    EXPECT_EQ(tracks[1], tracks[0]);
    // Three texts of 1023 bytes make 3069, so a file below 4096 shows that the shortened texts
    // were stored, not the full ones.
    EXPECT_LT(fs::file_size(DataDir() / "VTLCDDB.INI"), 4096u);
}

TEST_F(AcdPublic, NoServerIsAFailureWithinTheTimeLimit) {
    // The world's server setting: a closed loopback port.
    Ref<IVTLCDDB> cddb = ReadAudioCd();
    ASSERT_TRUE(cddb);
    // The clock starts after the disc was read, so only the lookups are timed. Both the album and
    // the track-count getter try one, as nothing was loaded in between, hence twice the limit
    // below.
    const auto t0 = std::chrono::steady_clock::now();
    Album album{"untouched", "", "", ""};
    EXPECT_EQ(GetAlbum(cddb.get(), &album), E_FAIL);
    EXPECT_EQ(album.album, "untouched");
    VTL_CDDB_STATE state{};
    // After a failed lookup GetState itself succeeds and reports the failure; before the first
    // lookup it is the call that fails.
    ASSERT_EQ(State(cddb.get(), &state), S_OK);
    EXPECT_EQ(state, VTL_CDDB_FAIL);
    UINT count = 0;
    EXPECT_EQ(cddb->GetTrackCount(&count), E_FAIL) << "nothing loaded";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2 * kTestTimeoutMs));
}

// Video CD, DVD-Video and DVD-Audio results exist in the engine but answer
// no id of the wrapper selection; other drives have no result at all.
TEST_F(AcdPublic, OtherDrivesGiveNoPublicResult) {
    for (char letter : {kVideoCd, kDvdVideo, kDvdAudio, kDataCd, kNoDisc, kUnmapped}) {
        HRESULT hr = S_OK;
        EXPECT_FALSE(Read(Loc(letter), &hr)) << letter;
        EXPECT_EQ(hr, E_FAIL) << letter;
    }
    // The same agent still reads the audio CD after the refused drives, so the failures above come
    // from the discs and not from a broken setup.
    HRESULT hr = E_FAIL;
    Ref<IVTLMediaObj> result = Read(Loc(kAudioCd), &hr);
    ASSERT_EQ(hr, S_OK);
    auto acd = comtest::Query<IVTLACDObj>(result.get(), IID_IVTLACDObj);
    ASSERT_TRUE(acd);
    VTL_ACDType type{};
    EXPECT_EQ(acd->GetACDType(&type), S_OK);
    EXPECT_EQ(type, VTL_ACD_CDDA);
    auto disc = comtest::Query<IVTLDISCObj>(result.get(), IID_IVTLDISCObj);
    VTL_DISCType discType{};
    EXPECT_EQ(disc->GetDiscType(&discType), S_OK);
    EXPECT_EQ(discType, VTL_DISC_CD);
    auto cd = comtest::Query<IVTLCDObj>(result.get(), IID_IVTLCDObj);
    VTL_CDType cdType{};
    EXPECT_EQ(cd->GetCDType(&cdType), S_OK);
    EXPECT_EQ(cdType, VTL_CD_ACD);
}
