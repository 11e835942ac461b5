// The audio-CD wrapper over an engine double: its code tables, which getter
// runs a lookup and which answers from the kept album, the settings its
// source-location setter hands the engine, and its failures.
#include <gtest/gtest.h>

#include "com/vtl_acd_obj.h"
#include "com_doubles.h"
#include "engine/interface_chain.h"
#include "engine/disc_test_world.h"

namespace {

using comtest::Ref;

// An audio-CD result: configurable types, state and album, and a count of
// the lookups (GetAlbums calls) it ran.
class AcdDouble : public EngInterfaces<MediaObj, IEngDISCObj, IEngCDObj, IEngACDObj, IEngCDDB> {
public:
    // The double takes a reference of its own, so it outlives the wrapper's references and the
    // tests can go on reading its counters until Drop.
    AcdDouble() : EngInterfaces(nullptr) { NonDelegatingAddRef(); }
    // Gives back the constructor's reference. The destructor is protected, so the object goes away
    // through its reference count and not by delete.
    void Drop() { NonDelegatingRelease(); }

    // Can hide the CDDB interface and passes the other ids on. A refusal clears *out, as COM
    // requires.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (out && !answersCddb && IsEqualIID(iid, IID_IEngCDDB)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return EngInterfaces::NonDelegatingQueryInterface(iid, out);
    }

    // May be switched off after the attach: the wrapper's later CDDB calls then fail, which shows
    // that they ask the engine for the interface again.
    bool answersCddb = true;
    // A LONG instead of the enumeration, so that tests can also set values outside it, such as 4
    // or -1.
    LONG acdType = VTL_ACD_CDDA;
    // Returned by GetACDType after it has written the type, so a test can combine a valid type
    // with a failed call.
    HRESULT acdResult = S_OK;
    LONG state = VTL_CDDB_NONE;
    HRESULT lookupResult = S_OK;
    CDDBAlbumRecord album;
    // Counts attempts, failed ones included.
    int lookups = 0;
    int settingsCalls = 0;
    // The server text is kept in a string of its own, because the copied record holds just a
    // pointer that may not stay valid after the call.
    CDDBSettings lastSettings;
    std::string lastServer;

    HRESULT GetDiscType(VTL_DISCType* t) override {
        *t = VTL_DISC_CD;
        return S_OK;
    }
    HRESULT SetDiscType(VTL_DISCType) override { return E_NOTIMPL; }
    HRESULT GetDiscInfo(DiscInfoRecord*) override { return E_NOTIMPL; }
    HRESULT SetDiscInfo(DiscInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetCDType(VTL_CDType* t) override {
        *t = VTL_CD_ACD;
        return S_OK;
    }
    HRESULT SetCDType(VTL_CDType) override { return E_NOTIMPL; }
    HRESULT GetCDInfo(VTL_CDInfo*) override { return E_NOTIMPL; }
    HRESULT SetCDInfo(VTL_CDInfo) override { return E_NOTIMPL; }
    HRESULT SetACDType(VTL_ACDType) override { return E_NOTIMPL; }
    HRESULT GetACDType(VTL_ACDType* t) override {
        *t = static_cast<VTL_ACDType>(acdType);
        return acdResult;
    }
    HRESULT SetACDInfo(VTL_ACDInfo) override { return E_NOTIMPL; }
    HRESULT GetACDInfo(VTL_ACDInfo*) override { return E_NOTIMPL; }
    HRESULT SetCDDBSettings(const CDDBSettings* s) override {
        ++settingsCalls;
        lastSettings = *s;
        // A std::string must not be built from a null pointer, so a missing server gets a visible
        // placeholder.
        lastServer = s->server ? s->server : "(null)";
        return S_OK;
    }
    HRESULT GetState(VTL_CDDB_STATE* s) override {
        // Like the engine: a value outside the enumeration is not written.
        if (state != 99) *s = static_cast<VTL_CDDB_STATE>(state);
        return S_OK;
    }
    HRESULT GetAlbumCount(DWORD* count) override {
        *count = 1;
        return S_OK;
    }
    // The attempt is counted before it can fail. Index 0 is the only valid one, matching the count
    // of 1 from GetAlbumCount.
    HRESULT GetAlbums(CDDBAlbumRecord* out, UINT index) override {
        ++lookups;
        if (FAILED(lookupResult) || index != 0) return E_FAIL;
        *out = album;
        return S_OK;
    }

protected:
    ~AcdDouble() override = default;
};

class AcdWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = new AcdDouble();
        engine_->SetSrcLoc("D:");
        // The accented letter checks that texts are converted as UTF-8 on the way into a BSTR;
        // plain ASCII would not show a wrong code page.
        engine_->album.Album = "Album é";
        engine_->album.Artist = "Artist";
        engine_->album.Genre = "rock";
        engine_->album.DiscID = "14f1e20";
        // Title, number and length differ for each track, so a mixed-up index or field shows: i =
        // 2 gives "Song 3", track number 2 and 102 seconds.
        for (DWORD i = 0; i < 3; ++i) {
            CDDBTrackRecord t;
            t.Title = "Song " + std::to_string(i + 1);
            t.TrackNo = i;
            t.Sec = 100 + i;
            engine_->album.Tracks.push_back(t);
        }
        wrapper_ = Attach(engine_);
        ASSERT_TRUE(wrapper_);
        cddb_ = comtest::Query<IVTLCDDB>(wrapper_.get(), IID_IVTLCDDB);
        ASSERT_TRUE(cddb_);
    }
    // The wrapper lets go of the engine first, then Drop releases the double's own reference, so
    // engine_ stays valid for as long as the wrapper can call it.
    void TearDown() override {
        cddb_.Reset();
        wrapper_.Reset();
        engine_->Drop();
    }

    // Creates a wrapper around the engine double. An empty Ref means that the attach failed, and
    // the caller can get the reason through hr.
    static Ref<IVTLMediaObj> Attach(AcdDouble* engine, HRESULT* hr = nullptr) {
        ComObject<VTLACDObj>* p = nullptr;
        EXPECT_EQ(ComObject<VTLACDObj>::CreateInstance(&p), S_OK);
        IVTLMediaObj* itf = p;
        // The reference is taken before the attach, so the Ref owns the wrapper whatever the
        // attach answers and frees it when the result is a failure.
        itf->AddRef();
        Ref<IVTLMediaObj> ref(itf);
        const HRESULT r = p->AttachEngObj(engine->NonDelegatingIUnknown());
        if (hr) *hr = r;
        return SUCCEEDED(r) ? std::move(ref) : Ref<IVTLMediaObj>();
    }

    // Declared first and therefore destroyed last, after the Refs below.
    comtest::ScopedStore store_{"acd.reg"};
    // A plain pointer backed by the double's own reference, which TearDown gives back.
    AcdDouble* engine_ = nullptr;
    Ref<IVTLMediaObj> wrapper_;
    Ref<IVTLCDDB> cddb_;
};

}  // namespace

TEST_F(AcdWrapper, StatesAndAudioCdTypesPassThroughTheirTables) {
    // Each row pairs an engine state with the result the wrapper has to give. NONE is a state of
    // the engine but no answer for a client, and 3 is missing from the wrapper's table.
    const struct {
        LONG eng;
        HRESULT hr;
    } states[] = {
        {VTL_CDDB_DONE, S_OK},
        {VTL_CDDB_FAIL, S_OK},
        {VTL_CDDB_CACHE_HIT, S_OK},
        {VTL_CDDB_CACHE_HIT_NONE, S_OK},
        {VTL_CDDB_RECV_OK, S_OK},
        {VTL_CDDB_QUERYING, S_OK},
        {VTL_CDDB_NONE, E_FAIL},
        {3, E_FAIL},
        {99, E_FAIL},  // 99: nothing stored
    };
    for (const auto& s : states) {
        engine_->state = s.eng;
        // -5 is none of the states, so it reveals whether a failing call wrote to the output: for
        // state 3 the result is E_FAIL and out is still -5.
        VTL_CDDB_STATE out = static_cast<VTL_CDDB_STATE>(-5);
        EXPECT_EQ(cddb_->GetState(&out), s.hr) << s.eng;
        EXPECT_EQ(out, SUCCEEDED(s.hr) ? s.eng : -5) << s.eng;
    }
    EXPECT_EQ(cddb_->GetState(nullptr), E_POINTER);

    auto acd = comtest::Query<IVTLACDObj>(wrapper_.get(), IID_IVTLACDObj);
    // 0 to 3 are the accepted types; 4 and -1 are the nearest values outside on either side.
    for (LONG t : {0, 1, 2, 3, 4, -1}) {
        engine_->acdType = t;
        VTL_ACDType out = static_cast<VTL_ACDType>(-5);
        EXPECT_EQ(acd->GetACDType(&out), t >= 0 && t <= 3 ? S_OK : E_FAIL) << t;
        if (t >= 0 && t <= 3) {
            EXPECT_EQ(out, t);
        }
    }
    // Type 1 passes the table, so the failure below can come only from the engine's result.
    engine_->acdType = 1;
    engine_->acdResult = E_FAIL;
    VTL_ACDType out{};
    EXPECT_EQ(acd->GetACDType(&out), E_FAIL) << "a failed engine call";
    EXPECT_EQ(acd->GetACDType(nullptr), E_POINTER);
    VTL_ACDInfo info{};
    EXPECT_EQ(acd->GetACDInfo(&info), E_NOTIMPL);
    // The null check comes before the answer that the call is not implemented.
    EXPECT_EQ(acd->GetACDInfo(nullptr), E_POINTER);
}

TEST_F(AcdWrapper, TrackGettersLookUpOnceAndTheAlbumGetterEveryTime) {
    UINT count = 0;
    // This call finds no album loaded and runs the one lookup; the GetTrackInfo calls below answer
    // from the album it left in the wrapper.
    ASSERT_EQ(cddb_->GetTrackCount(&count), S_OK);
    EXPECT_EQ(count, 3u);
    for (UINT i = 0; i < count; ++i) {
        VTL_CDDB_TrackInfo t{};
        ASSERT_EQ(cddb_->GetTrackInfo(&t, i), S_OK);
        EXPECT_EQ(comtest::Utf8(t.bstrTitle), "Song " + std::to_string(i + 1));
        EXPECT_EQ(comtest::Utf8(t.bstrInjection), "");
        // The conversion to a string cannot tell a null BSTR from an empty one, so the pointer
        // itself is checked.
        ASSERT_NE(t.bstrLastRipped, nullptr) << "empty texts are empty BSTRs";
        EXPECT_EQ(t.TrackNo, i) << "numbered from 0";
        EXPECT_EQ(t.Sec, 100 + i);
        SysFreeString(t.bstrTitle);
        SysFreeString(t.bstrInjection);
        SysFreeString(t.bstrLastRipped);
    }
    EXPECT_EQ(engine_->lookups, 1);

    // Index equal to the count: E_FAIL, the record untouched.
    VTL_CDDB_TrackInfo past{};
    past.TrackNo = 77;
    EXPECT_EQ(cddb_->GetTrackInfo(&past, count), E_FAIL);
    EXPECT_EQ(past.TrackNo, 77u);
    EXPECT_EQ(past.bstrTitle, nullptr);
    EXPECT_EQ(cddb_->GetTrackInfo(nullptr, 0), E_POINTER);
    EXPECT_EQ(cddb_->GetTrackCount(nullptr), E_POINTER);

    for (int i = 0; i < 2; ++i) {
        VTL_CDDB_AlbumInfo a{};
        ASSERT_EQ(cddb_->GetAlbumInfo(&a), S_OK);
        EXPECT_EQ(comtest::Utf8(a.bstrAlbum), "Album é");
        EXPECT_EQ(comtest::Utf8(a.bstrArtist), "Artist");
        EXPECT_EQ(comtest::Utf8(a.bstrGenre), "rock");
        EXPECT_EQ(comtest::Utf8(a.bstrDiscID), "14f1e20");
        for (BSTR b : {a.bstrAlbum, a.bstrArtist, a.bstrGenre, a.bstrDiscID}) SysFreeString(b);
    }
    // One lookup from the first track count plus two from the album calls.
    EXPECT_EQ(engine_->lookups, 3) << "one lookup per album call";
    EXPECT_EQ(cddb_->GetAlbumInfo(nullptr), E_POINTER);

    // The album call refreshes what the track getters answer from.
    engine_->album.Tracks.pop_back();
    VTL_CDDB_AlbumInfo a{};
    ASSERT_EQ(cddb_->GetAlbumInfo(&a), S_OK);
    for (BSTR b : {a.bstrAlbum, a.bstrArtist, a.bstrGenre, a.bstrDiscID}) SysFreeString(b);
    ASSERT_EQ(cddb_->GetTrackCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    // The album call was the fourth lookup; the track count after it added none.
    EXPECT_EQ(engine_->lookups, 4);
}

TEST_F(AcdWrapper, FailedLookups) {
    // Nothing has been loaded yet, so no getter has an older album to fall back on.
    engine_->lookupResult = E_FAIL;
    VTL_CDDB_AlbumInfo a{};
    EXPECT_EQ(cddb_->GetAlbumInfo(&a), E_FAIL);
    EXPECT_EQ(a.bstrAlbum, nullptr) << "nothing written";
    UINT count = 5;
    EXPECT_EQ(cddb_->GetTrackCount(&count), E_FAIL);
    EXPECT_EQ(count, 5u);
    VTL_CDDB_TrackInfo t{};
    EXPECT_EQ(cddb_->GetTrackInfo(&t, 0), E_FAIL);
    EXPECT_EQ(engine_->lookups, 3) << "each getter tries while nothing is loaded";

    // Once loaded, a failed album call leaves the tracks answering.
    engine_->lookupResult = S_OK;
    // This lookup succeeds and loads the album on which the last two checks depend.
    ASSERT_EQ(cddb_->GetTrackCount(&count), S_OK);
    engine_->lookupResult = E_FAIL;
    EXPECT_EQ(cddb_->GetAlbumInfo(&a), E_FAIL);
    EXPECT_EQ(cddb_->GetTrackCount(&count), S_OK);
    EXPECT_EQ(count, 3u);
}

// The source-location setter answers what the base setter answered, and
// hands the engine the default server of the settings for the location the
// engine holds afterwards.
TEST_F(AcdWrapper, SourceLocationHandsFreshSettingsAndKeepsTheAlbum) {
    disctests::SetSetting("CDDBServer", std::string("cddb.example.test"));
    disctests::SetSetting("CDDBPort", static_cast<DWORD>(8880));
    // Loads the album before the location changes, so that the lookup count further down can show
    // that it was kept.
    UINT count = 0;
    ASSERT_EQ(cddb_->GetTrackCount(&count), S_OK);

    BSTR e = comtest::MakeBstr("E:");
    // The setter works in two steps: the engine takes the new location, then gets settings built
    // from that location and the stored server and port. Both values were stored after the wrapper
    // was attached, so they are read at the time of the call.
    EXPECT_EQ(wrapper_->SetMediaObjSrcLoc(e), S_OK);
    SysFreeString(e);
    ASSERT_EQ(engine_->settingsCalls, 1);
    EXPECT_EQ(engine_->lastSettings.location.str(), "E:");
    EXPECT_EQ(engine_->lastSettings.matchMode, 1);
    EXPECT_EQ(engine_->lastSettings.cacheOnly, 0);
    EXPECT_EQ(engine_->lastServer, "cddb.example.test");
    EXPECT_EQ(engine_->lastSettings.port, 8880);
    EXPECT_EQ(engine_->lastSettings.http, 1);
    // The album loaded before stays: no new lookup for the tracks.
    ASSERT_EQ(cddb_->GetTrackCount(&count), S_OK);
    EXPECT_EQ(engine_->lookups, 1);

    // An empty text is refused by the engine, and the settings are built
    // from the location it kept.
    BSTR empty = comtest::MakeBstr("");
    // The base setter's failure is returned, yet the settings are handed over a second time, with
    // "E:" as their location.
    EXPECT_EQ(wrapper_->SetMediaObjSrcLoc(empty), E_FAIL);
    SysFreeString(empty);
    EXPECT_EQ(engine_->settingsCalls, 2);
    EXPECT_EQ(engine_->lastSettings.location.str(), "E:");

    // A result without the CDDB interface: the setter still answers the
    // base setter's result; the CDDB getters fail.
    engine_->answersCddb = false;
    BSTR d = comtest::MakeBstr("D:");
    EXPECT_EQ(wrapper_->SetMediaObjSrcLoc(d), S_OK);
    SysFreeString(d);
    // Without the interface there is nobody to hand the settings to, so the count stays at 2.
    EXPECT_EQ(engine_->settingsCalls, 2);
    VTL_CDDB_STATE st{};
    EXPECT_EQ(cddb_->GetState(&st), E_FAIL);
    VTL_CDDB_AlbumInfo a{};
    // The album loaded earlier does not help here: the album getter goes to the engine each time,
    // unlike the track getters.
    EXPECT_EQ(cddb_->GetAlbumInfo(&a), E_FAIL);
}

TEST_F(AcdWrapper, AttachAndInterfaceMap) {
    // A second wrapper with no engine attached, on which both refusals are tried directly.
    ComObject<VTLACDObj>* p = nullptr;
    ASSERT_EQ(ComObject<VTLACDObj>::CreateInstance(&p), S_OK);
    static_cast<IVTLMediaObj*>(p)->AddRef();
    Ref<IVTLMediaObj> bare(static_cast<IVTLMediaObj*>(p));
    EXPECT_EQ(p->AttachEngObj(nullptr), E_POINTER);
    // A CD result that is not an audio CD.
    comtest::ResultDouble* cd = new comtest::ResultDouble();
    // This double answers the disc and CD interfaces but not the audio-CD one, which is enough to
    // make the attach fail.
    cd->answers = {&IID_IEngDISCObj, &IID_IEngCDObj};
    EXPECT_EQ(p->AttachEngObj(cd->NonDelegatingIUnknown()), E_FAIL);
    // The wrapper goes before the engine double, in the same order as in TearDown.
    bare.Reset();
    cd->Drop();

    EXPECT_FALSE(comtest::Query<IVTLFileObj>(wrapper_.get(), IID_IVTLFileObj));
    EXPECT_FALSE(comtest::Query<IVTLMediaSeg>(wrapper_.get(), IID_IVTLMediaSeg));
    auto unk = comtest::Query<IUnknown>(wrapper_.get(), IID_IUnknown);
    auto acd = comtest::Query<IVTLACDObj>(wrapper_.get(), IID_IVTLACDObj);
    // COM identity: asking for IUnknown has to give one and the same address for one object. The
    // casts to void* compare the raw pointers.
    EXPECT_EQ(static_cast<void*>(unk.get()), static_cast<void*>(static_cast<IUnknown*>(acd.get())));
    // The more general interfaces of a disc result are answered as well, so a client that knows
    // only those can use an audio CD.
    for (const IID* iid : {&IID_IVTLCDObj, &IID_IVTLDISCObj, &IID_IVTLMediaObj})
        EXPECT_TRUE(comtest::Query<IUnknown>(wrapper_.get(), *iid));
}
