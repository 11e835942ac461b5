// The disc handler and the disc results: which result each disc kind gets,
// the handler's refusals, the type getters of the four result classes, and
// the audio-CD result's CDDB interface over the title caches and an
// unreachable server.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/acd_disc_obj.h"
#include "engine/disc_handler.h"
#include "engine/eng_ref.h"
#include "engine/handler_creators.h"
#include "engine/media_agent.h"
#include "engine_doubles.h"
#include "engine/disc_test_world.h"

using namespace disctests;

namespace {

// Only the HRESULT leaves this helper: the reference a successful query hands out is released at
// once, so asking never changes how long the object lives. The caller has to hold its own
// reference to the object.
template <class I>
bool Answers(IUnknown* from) {
    I* p = nullptr;
    const HRESULT hr = EngQuery(from, &p);
    if (p) p->Release();
    return SUCCEEDED(hr);
}

// The query is checked with EXPECT because gtest's ASSERT macros need a function returning void.
// After a failed query the test goes on with an empty reference, so callers that keep the result
// check it before use, as the audio-CD fixture does.
template <class I>
EngRef<I> As(IUnknown* from) {
    EngRef<I> p;
    EXPECT_EQ(EngQuery(from, p.Put()), S_OK);
    return p;
}

// An empty text leaves SetSrcLoc uncalled, so the request has no location at all rather than a
// blank one. The missing-location test depends on that difference.
EngRef<IEngMediaObj> Request(const std::string& location, EngCmd command = ENG_CMD_READ) {
    EngRef<IEngMediaObj> r;
    EXPECT_EQ(CreateEngMediaObj(r.Put()), S_OK);
    r->SetCmd(MediaCmd(command, ENG_OP_SYNC));
    if (!location.empty()) r->SetSrcLoc(location.c_str());
    return r;
}

// The handler's answer for a request; the out pointer keeps a marker when
// nothing is handed out.
HRESULT HandleDisc(IEngMediaObj* request, EngRef<IEngMediaObj>* result) {
    EngRef<IEngMediaAgent> handler;
    EXPECT_EQ(CreateEngObject<DiscHandler>(handler.Put()), S_OK);
    // The address 0x10 is only compared, never followed. If the handler leaves the out pointer
    // alone it still equals the marker, and no EngRef is built over it, which would call Release
    // on a bogus address.
    IEngMediaObj* marker = reinterpret_cast<IEngMediaObj*>(0x10);
    IEngMediaObj* out = marker;
    const HRESULT hr = handler->Handle(request, &out);
    if (out != marker) *result = EngRef<IEngMediaObj>(out);
    return hr;
}

// A result as the engine agent hands it out, for a READ of the location.
EngRef<IEngMediaObj> ReadThroughAgent(const std::string& location, HRESULT* hr) {
    // Unlike HandleDisc, this goes through the engine's own handler table, so the agent has to
    // recognise the location as a disc before the disc handler runs. The HRESULT goes out through
    // a pointer because the return value carries the result.
    EngRef<IEngMediaAgent> agent;
    EXPECT_EQ(CreateMediaAgent(agent.Put(), &EngineHandlers()), S_OK);
    EngRef<IEngMediaObj> request = Request(location);
    EngRef<IEngMediaObj> result;
    *hr = agent->Handle(request.Get(), result.Put());
    return result;
}

class DiscHandlerTest : public DiscWorldTest {};
class AudioCdResult : public DiscWorldTest {
protected:
    // The base SetUp has to come first: it points the environment at the emulated drives and
    // writes the closed-port server settings that the read and later lookups rely on. A failed
    // ASSERT in here keeps gtest from running the test body, so the tests can use result_ and
    // cddb_ unchecked.
    void SetUp() override {
        DiscWorldTest::SetUp();
        HRESULT hr = E_FAIL;
        result_ = ReadThroughAgent(Loc(kAudioCd), &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_TRUE(result_);
        cddb_ = As<IEngCDDB>(result_.Get());
        ASSERT_TRUE(cddb_);
    }
    // The value starts at -1, so a getter that returned S_OK without writing could not pass for a
    // real state.
    VTL_CDDB_STATE State() {
        VTL_CDDB_STATE s = static_cast<VTL_CDDB_STATE>(-1);
        EXPECT_EQ(cddb_->GetState(&s), S_OK);
        return s;
    }
    // Callers pass c_str() of a temporary string, which lives until the end of the full expression
    // holding this call, long enough for SetCDDBSettings to read it. The http flag stays 1 for
    // each caller.
    HRESULT Settings(const char* location, int mode, int cacheOnly, const char* server, int port) {
        CDDBSettings s;
        s.location = location;
        s.matchMode = mode;
        s.cacheOnly = cacheOnly;
        s.server = server;
        s.port = port;
        s.http = 1;
        return cddb_->SetCDDBSettings(&s);
    }

    // Both references lead to the same result object: tests change its location through result_
    // and watch the effect on lookups through cddb_.
    EngRef<IEngMediaObj> result_;
    EngRef<IEngCDDB> cddb_;
};

}  // namespace

TEST_F(DiscHandlerTest, EachDiscKindGetsItsResultAndOthersAreRefused) {
    struct Case {
        char letter;
        HRESULT hr;
        // Compared by address with the entries of owns below, so both tables must name the same
        // IID objects. Null marks the refused drives, whose rows leave the loop before the
        // comparison.
        const IID* own;  // the result class's own interface
        VTL_DISCType discType;
        LONG subType;  // CD type, or the DVD type the class starts with
    } cases[] = {
        {kAudioCd, S_OK, &IID_IEngACDObj, VTL_DISC_CD, VTL_CD_ACD},
        {kVideoCd, S_OK, &IID_IEngVCDObj, VTL_DISC_CD, VTL_CD_VCD},
        {kDvdVideo, S_OK, &IID_IEngDVDVideoObj, VTL_DISC_DVD, 1},
        {kDvdAudio, S_OK, &IID_IEngDVDAudioObj, VTL_DISC_DVD, 2},
        {kDataCd, E_FAIL, nullptr, VTL_DISC_UNKNOWN, 0},
        {kNoDisc, E_FAIL, nullptr, VTL_DISC_UNKNOWN, 0},
        {kUnmapped, E_FAIL, nullptr, VTL_DISC_UNKNOWN, 0},
    };
    // Each result is asked for all four class interfaces and may answer just the one in its row.
    // The audio CD, for example, must answer IID_IEngACDObj and refuse the other three.
    const IID* owns[] = {&IID_IEngACDObj, &IID_IEngVCDObj, &IID_IEngDVDVideoObj, &IID_IEngDVDAudioObj};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("drive ") + c.letter);
        EngRef<IEngMediaObj> request = Request(Loc(c.letter));
        EngRef<IEngMediaObj> result;
        // Three different situations end in the same E_FAIL: a data disc, a drive without a disc,
        // and a letter with no drive mapped to it.
        ASSERT_EQ(HandleDisc(request.Get(), &result), c.hr);
        if (FAILED(c.hr)) {
            EXPECT_FALSE(result) << "the out pointer is written only on success";
            continue;
        }
        ASSERT_TRUE(result);
        for (const IID* id : owns) {
            void* p = nullptr;
            EXPECT_EQ(SUCCEEDED(result->QueryInterface(*id, &p)), id == c.own);
            // A successful query has added a reference. It must be given back here, or the result
            // would outlive the test.
            if (p) static_cast<IUnknown*>(p)->Release();
        }
        EngMediaType type = ENG_MEDIA_UNKNOWN;
        result->GetType(&type);
        EXPECT_EQ(type, ENG_MEDIA_DISC);
        EngineString loc;
        // The counterpart is TheEngineAgentReadsDriveLocations, where the same getter gives S_OK
        // because the agent has stamped the result.
        EXPECT_EQ(result->GetSrcLoc(loc), E_FAIL) << "the agent sets the location, not the handler";
        VTL_DISCType discType = static_cast<VTL_DISCType>(-1);
        EXPECT_EQ(As<IEngDISCObj>(result.Get())->GetDiscType(&discType), S_OK);
        EXPECT_EQ(discType, c.discType);
        if (c.discType == VTL_DISC_CD) {
            VTL_CDType cd = static_cast<VTL_CDType>(-1);
            EXPECT_EQ(As<IEngCDObj>(result.Get())->GetCDType(&cd), S_OK);
            EXPECT_EQ(cd, c.subType);
            // The CD and DVD interfaces exclude each other: a result answers the one that fits its
            // disc type and refuses the other.
            EXPECT_FALSE(Answers<IEngDVDObj>(result.Get()));
        } else {
            EXPECT_TRUE(Answers<IEngDVDObj>(result.Get()));
            EXPECT_FALSE(Answers<IEngCDObj>(result.Get()));
        }
        EXPECT_FALSE(Answers<IEngFileObj>(result.Get()));
        EXPECT_FALSE(Answers<IEngMediaSeg>(result.Get()));
        // The title lookup belongs to the audio CD alone; the video CD is also a CD but must not
        // offer it.
        EXPECT_EQ(Answers<IEngCDDB>(result.Get()), c.letter == kAudioCd);
    }
}

TEST_F(DiscHandlerTest, CommandsPointersAndMissingLocation) {
    const struct {
        EngCmd command;
        HRESULT hr;
    } commands[] = {
        {ENG_CMD_WRITE, E_NOTIMPL},
        {ENG_CMD_EXECUTE, E_NOTIMPL},
        {ENG_CMD_NONE, E_FAIL},
        {static_cast<EngCmd>(7), E_FAIL},
    };
    // The location names a drive the handler accepts for READ, so the refusal can only come from
    // the command. WRITE and EXECUTE are known but not implemented, while NONE and the
    // out-of-range 7 are plain failures.
    for (const auto& c : commands) {
        EngRef<IEngMediaObj> request = Request(Loc(kAudioCd), c.command);
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(HandleDisc(request.Get(), &result), c.hr) << c.command;
        EXPECT_FALSE(result);
    }
    EngRef<IEngMediaObj> noLocation = Request("");
    EngRef<IEngMediaObj> result;
    EXPECT_EQ(HandleDisc(noLocation.Get(), &result), E_FAIL);
    EXPECT_FALSE(result);

    // HandleDisc always passes a valid request and out pointer, so the null cases have to call the
    // handler directly.
    EngRef<IEngMediaAgent> handler;
    ASSERT_EQ(CreateEngObject<DiscHandler>(handler.Put()), S_OK);
    IEngMediaObj* out = nullptr;
    EXPECT_EQ(handler->Handle(nullptr, &out), E_POINTER);
    EngRef<IEngMediaObj> request = Request(Loc(kAudioCd));
    EXPECT_EQ(handler->Handle(request.Get(), nullptr), E_POINTER);
}

// The engine agent classifies "X:" as a disc and stamps the result.
TEST_F(DiscHandlerTest, TheEngineAgentReadsDriveLocations) {
    for (char letter : {kAudioCd, kVideoCd, kDvdVideo, kDvdAudio}) {
        // Seeded with a failure so that S_OK must have been written by the call. The data CD check
        // below seeds S_OK for the opposite reason.
        HRESULT hr = E_FAIL;
        EngRef<IEngMediaObj> result = ReadThroughAgent(Loc(letter), &hr);
        ASSERT_EQ(hr, S_OK) << letter;
        EngineString loc;
        EXPECT_EQ(result->GetSrcLoc(loc), S_OK);
        EXPECT_EQ(loc.str(), Loc(letter));
        MediaCmd cmd;
        result->GetCmd(cmd);
        EXPECT_EQ(cmd.Command(), ENG_CMD_READ);
    }
    HRESULT hr = S_OK;
    EXPECT_FALSE(ReadThroughAgent(Loc(kDataCd), &hr));
    EXPECT_EQ(hr, E_FAIL);
}

// Each subtype is asked of the result's own drive for its location at
// every call: the matching kind gives the type, any other kind 0.
TEST_F(DiscHandlerTest, SubtypeGettersAskTheDriveOfTheLocation) {
    // Kind and letter are chosen separately, which the handler would never do. This way a video-CD
    // result can sit over an audio-CD drive, showing that the answer comes from the drive and not
    // from the class.
    auto located = [](int kind, char letter) {
        EngRef<IEngMediaObj> r;
        EXPECT_EQ(DiscHandler::CreateDiscResult(kind, r.Put()), S_OK);
        r->SetSrcLoc(Loc(letter).c_str());
        return r;
    };
    for (char letter : {kAudioCd, kVideoCd, kDvdVideo, kDvdAudio, kNoDisc, kUnmapped}) {
        SCOPED_TRACE(std::string("drive ") + letter);
        // Seeded with 99 because 0 is a legitimate answer here. For drive W the loop expects 0 for
        // the video CD type, VTL_ACD_UNKNOWN for the audio one and 1 from both DVD classes.
        DWORD vcd = 99;
        EXPECT_EQ(As<IEngVCDObj>(located(kDiscVideoCd, letter).Get())->GetVCDType(&vcd), S_OK);
        EXPECT_EQ(vcd, letter == kVideoCd ? 1u : 0u);
        VTL_ACDType acd = static_cast<VTL_ACDType>(-1);
        EXPECT_EQ(As<IEngACDObj>(located(kDiscAudioCd, letter).Get())->GetACDType(&acd), S_OK);
        EXPECT_EQ(acd, letter == kAudioCd ? VTL_ACD_CDDA : VTL_ACD_UNKNOWN);
        // Whichever DVD class asks.
        const DWORD dvdExpected = letter == kDvdVideo ? 1u : letter == kDvdAudio ? 2u : 0u;
        // A DVD-Video result over drive X must therefore say 2, and a DVD-Audio result over drive
        // W must say 1.
        for (int kind : {kDiscDvdVideo, kDiscDvdAudio}) {
            DWORD dvd = 99;
            EXPECT_EQ(As<IEngDVDObj>(located(kind, letter).Get())->GetDVDType(&dvd), S_OK);
            EXPECT_EQ(dvd, dvdExpected);
        }
    }
    // The data CD kind has no result class, so the factory fails and the reference stays empty.
    EngRef<IEngMediaObj> none;
    EXPECT_EQ(DiscHandler::CreateDiscResult(kDiscDataCd, none.Put()), E_FAIL);
    EXPECT_FALSE(none);
}

TEST_F(DiscHandlerTest, OwnInterfacesOfTheResultClassesAnswerNotImplemented) {
    // None of these four results gets a location, so no answer below depends on a drive. The null
    // check comes before the not-implemented answer: a getter gives E_POINTER for null even where
    // it would otherwise give E_NOTIMPL.
    EngRef<IEngMediaObj> v, w, x, d;
    ASSERT_EQ(DiscHandler::CreateDiscResult(kDiscVideoCd, v.Put()), S_OK);
    ASSERT_EQ(DiscHandler::CreateDiscResult(kDiscDvdVideo, w.Put()), S_OK);
    ASSERT_EQ(DiscHandler::CreateDiscResult(kDiscDvdAudio, x.Put()), S_OK);
    ASSERT_EQ(DiscHandler::CreateDiscResult(kDiscAudioCd, d.Put()), S_OK);
    DWORD t = 0;
    DiscSubtypeInfo info;
    auto vcd = As<IEngVCDObj>(v.Get());
    EXPECT_EQ(vcd->GetVCDType(nullptr), E_POINTER);
    EXPECT_EQ(vcd->SetVCDType(1), E_NOTIMPL);
    EXPECT_EQ(vcd->GetVCDInfo(&info), E_NOTIMPL);
    EXPECT_EQ(vcd->GetVCDInfo(nullptr), E_POINTER);
    EXPECT_EQ(vcd->SetVCDInfo(info), E_NOTIMPL);
    auto video = As<IEngDVDVideoObj>(w.Get());
    EXPECT_EQ(video->GetDVDVideoType(&t), E_NOTIMPL);
    EXPECT_EQ(video->GetDVDVideoType(nullptr), E_POINTER);
    EXPECT_EQ(video->SetDVDVideoType(1), E_NOTIMPL);
    EXPECT_EQ(video->GetDVDVideoInfo(&info), E_NOTIMPL);
    EXPECT_EQ(video->GetDVDVideoInfo(nullptr), E_POINTER);
    EXPECT_EQ(video->SetDVDVideoInfo(info), E_NOTIMPL);
    auto audio = As<IEngDVDAudioObj>(x.Get());
    EXPECT_EQ(audio->GetDVDAudioType(&t), E_NOTIMPL);
    EXPECT_EQ(audio->GetDVDAudioType(nullptr), E_POINTER);
    EXPECT_EQ(audio->SetDVDAudioType(1), E_NOTIMPL);
    EXPECT_EQ(audio->GetDVDAudioInfo(&info), E_NOTIMPL);
    EXPECT_EQ(audio->GetDVDAudioInfo(nullptr), E_POINTER);
    EXPECT_EQ(audio->SetDVDAudioInfo(info), E_NOTIMPL);
    auto acd = As<IEngACDObj>(d.Get());
    VTL_ACDInfo ainfo{};
    EXPECT_EQ(acd->GetACDType(nullptr), E_POINTER);
    EXPECT_EQ(acd->SetACDType(VTL_ACD_CDDA), E_NOTIMPL);
    EXPECT_EQ(acd->GetACDInfo(&ainfo), E_NOTIMPL);
    EXPECT_EQ(acd->GetACDInfo(nullptr), E_POINTER);
    EXPECT_EQ(acd->SetACDInfo(ainfo), E_NOTIMPL);
    // The video CD is a CD: no DVD interface, but the disc and media ones.
    EXPECT_FALSE(Answers<IEngDVDObj>(v.Get()));
    EXPECT_TRUE(Answers<IEngDISCObj>(v.Get()));
    EXPECT_TRUE(Answers<IEngMediaObj>(v.Get()));
}

TEST_F(AudioCdResult, StateIsNoneUntilALookup) {
    EXPECT_EQ(State(), VTL_CDDB_NONE);
    EXPECT_EQ(cddb_->GetState(nullptr), E_POINTER);
    EXPECT_EQ(cddb_->GetAlbumCount(nullptr), E_POINTER);
    EXPECT_EQ(cddb_->SetCDDBSettings(nullptr), E_POINTER);
    EXPECT_EQ(cddb_->GetAlbums(nullptr, 0), E_POINTER);
    // A lookup here would miss the empty caches and end as VTL_CDDB_FAIL at the closed port.
    // Finding VTL_CDDB_NONE shows that null arguments are turned away before a lookup starts.
    EXPECT_EQ(State(), VTL_CDDB_NONE) << "no lookup ran for a null argument";
}

// The own title cache knows the disc: titles without any network traffic
// (the server setting points at a closed port, which would fail).
TEST_F(AudioCdResult, CacheHitGivesAlbumsAndTracksNumberedFromZero) {
    // The data folder starts empty for each test, so the file has to be copied before the first
    // call that triggers a lookup, which is GetAlbumCount.
    UseCacheFixture("VTLCDDB.INI");
    DWORD count = 0;
    ASSERT_EQ(cddb_->GetAlbumCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(State(), VTL_CDDB_CACHE_HIT);

    CDDBAlbumRecord album;
    // The record is deliberately dirty: 20 tracks and leftover text. A correct fill cuts the list
    // to the album's 13 tracks and clears the old text in track 0.
    album.Tracks.resize(20);
    album.Tracks[0].Injection = "stale";
    ASSERT_EQ(cddb_->GetAlbums(&album, 0), S_OK);
    EXPECT_EQ(album.Album.str(), "Fixture Album");
    EXPECT_EQ(album.Artist.str(), "Fixture Artist");
    EXPECT_EQ(album.Genre.str(), "rock");
    // The disc serial 0x014f1e20 in hexadecimal without its leading zero.
    EXPECT_EQ(album.DiscID.str(), "14f1e20");
    EXPECT_EQ(album.MediaID.str(), "");
    // This must be an ASSERT, as the checks below index tracks 0 and 12 directly.
    ASSERT_EQ(album.Tracks.size(), 13u) << "the list follows the album";
    for (std::size_t i = 0; i < album.Tracks.size(); ++i) {
        EXPECT_EQ(album.Tracks[i].TrackNo, i);
        EXPECT_EQ(album.Tracks[i].Injection.str(), "");
        EXPECT_EQ(album.Tracks[i].LastRipped.str(), "");
    }
    EXPECT_EQ(album.Tracks[0].Title.str(), "Opening");
    EXPECT_EQ(album.Tracks[12].Title.str(), "Closing");
    EXPECT_EQ(album.Tracks[12].Sec, 283u);

    // No second album: the record stays as it was.
    CDDBAlbumRecord other;
    other.Album = "untouched";
    // Albums are counted from 0, so with count at 1 this index is the first one past the end.
    EXPECT_EQ(cddb_->GetAlbums(&other, count), E_FAIL);
    EXPECT_EQ(other.Album.str(), "untouched");
    EXPECT_TRUE(other.Tracks.empty());
}

TEST_F(AudioCdResult, UnreachableServerFailsWithinItsLimit) {
    // No cache fixture is copied, so the lookup passes the caches and reaches the closed port. The
    // steady clock is used because changes to the system time do not move it.
    const auto t0 = std::chrono::steady_clock::now();
    CDDBAlbumRecord album;
    album.Album = "untouched";
    EXPECT_EQ(cddb_->GetAlbums(&album, 0), E_FAIL);
    EXPECT_EQ(State(), VTL_CDDB_FAIL);
    EXPECT_EQ(album.Album.str(), "untouched");
    // The 7 must survive the failed call: the count is written only on success.
    DWORD count = 7;
    EXPECT_EQ(cddb_->GetAlbumCount(&count), E_FAIL);
    EXPECT_EQ(count, 7u);
    // The bound covers both calls together: 2 * 1000 ms, so 2000 ms in total.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2 * kTestTimeoutMs));
}

TEST_F(AudioCdResult, SettingsReplaceTheOptionsAndABadMatchModeKeepsThem) {
    // Cache only: the miss ends the lookup before the server, still querying.
    ASSERT_EQ(Settings(Loc(kAudioCd).c_str(), 0, 1, "127.0.0.1", DiscWorld::Get().ClosedPort()), S_OK);
    CDDBAlbumRecord album;
    ASSERT_EQ(cddb_->GetAlbums(&album, 0), S_OK);
    EXPECT_EQ(State(), VTL_CDDB_QUERYING);
    EXPECT_EQ(album.Tracks.size(), 13u) << "one default album with a track per disc track";

    // Match mode 2 is refused and cache only stays in force.
    EXPECT_EQ(Settings(Loc(kAudioCd).c_str(), 2, 0, "127.0.0.1", DiscWorld::Get().ClosedPort()), E_FAIL);
    // S_OK is the proof that the refused settings were not taken. They asked for cacheOnly 0,
    // which would have sent the lookup to the closed port and given E_FAIL.
    EXPECT_EQ(cddb_->GetAlbums(&album, 0), S_OK);
    EXPECT_EQ(State(), VTL_CDDB_QUERYING);

    // An empty location keeps the drive of the source location.
    ASSERT_EQ(Settings("", 1, 1, "127.0.0.1", 1), S_OK);
    // The record still holds 13 tracks from the calls above. Clearing it makes sure the next 13
    // come from this lookup.
    album.Tracks.clear();
    EXPECT_EQ(cddb_->GetAlbums(&album, 0), S_OK);
    EXPECT_EQ(album.Tracks.size(), 13u);
    // Another drive: no track files there.
    ASSERT_EQ(Settings(Loc(kDvdVideo).c_str(), 1, 1, "127.0.0.1", 1), S_OK);
    // Still a success, because cache only is in force; just the track list is empty.
    EXPECT_EQ(cddb_->GetAlbums(&album, 0), S_OK);
    EXPECT_EQ(album.Tracks.size(), 0u);

    // A new source location arms the client again with the defaults: caches
    // and then the (closed) server.
    ASSERT_EQ(result_->SetSrcLoc(Loc(kAudioCd).c_str()), S_OK);
    // The same miss gave S_OK under cache only, so E_FAIL shows that the new location dropped
    // those options.
    EXPECT_EQ(cddb_->GetAlbums(&album, 0), E_FAIL);
    EXPECT_EQ(State(), VTL_CDDB_FAIL);
    // An empty one is refused and keeps the drive.
    EXPECT_EQ(result_->SetSrcLoc(""), S_OK);
    // The fixture arrives only now because the steps above need the caches to miss. The hit that
    // follows also proves the drive is still the audio CD, as the cached titles are keyed by that
    // disc.
    UseCacheFixture("VTLCDDB.INI");
    EXPECT_EQ(cddb_->GetAlbums(&album, 0), S_OK);
    EXPECT_EQ(State(), VTL_CDDB_CACHE_HIT);
    EngineString loc;
    result_->GetSrcLoc(loc);
    EXPECT_EQ(loc.str(), Loc(kAudioCd));
}
