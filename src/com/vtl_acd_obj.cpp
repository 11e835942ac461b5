/*
 * Answers for an audio-CD result by passing each question to the engine object kept in acd_ and
 * turning its codes into public values through two tables. The lookup interface is not kept but
 * queried from acd_ whenever it is needed. LoadAlbum fills album_ and sets albumLoaded_, which the
 * album and track getters share under the object lock. AttachEngObj has to succeed first, since it
 * is what fills acd_.
 */
#include "com/vtl_acd_obj.h"

#include <string>

#include "cddb/cddb_settings.h"

namespace {

// {public, engine} pairs of the audio-CD type and of the lookup states the
// wrapper passes on; VTL_CDDB_NONE is not among them.
const struct {
    VTL_ACDType pub;
    LONG eng;
} kACDTypes[] = {
    {VTL_ACD_UNKNOWN, 0},
    {VTL_ACD_CDDA, 1},
    {VTL_ACD_HDCD, 2},
    {VTL_ACD_SACD, 3},
};

const struct {
    VTL_CDDB_STATE pub;
    LONG eng;
} kStates[] = {
    {VTL_CDDB_DONE, 12},          {VTL_CDDB_FAIL, 2},    {VTL_CDDB_CACHE_HIT, 4},
    {VTL_CDDB_CACHE_HIT_NONE, 5}, {VTL_CDDB_RECV_OK, 8}, {VTL_CDDB_QUERYING, 16},
};

// A code no engine getter stores, so an untouched output maps to nothing.
constexpr LONG kNoCode = -1;

}  // namespace

// Each cast picks the base subobject that belongs to the asked interface. No reference is added
// here; InternalQueryInterface does that for whatever pointer comes back.
IUnknown* VTLACDObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLACDObj)) return static_cast<IVTLACDObj*>(this);
    if (IsEqualIID(iid, IID_IVTLCDDB)) return static_cast<IVTLCDDB*>(this);
    return VTLCDObj::FindInterface(iid);
}

HRESULT VTLACDObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    const HRESULT hr = AttachFormat<VTLCDObj>(this, result, acd_);
    // The kept album belongs to the previous result. Clearing the flag is enough, as the next
    // track getter then reloads album_; a failed attach leaves the flag alone.
    if (SUCCEEDED(hr)) albumLoaded_ = false;
    return hr;
}

HRESULT VTLACDObj::SetMediaObjSrcLoc(BSTR SrcLoc) {
    CriticalSectionLock hold(ObjectLock());
    const HRESULT hr = VTLMediaObj::SetMediaObjSrcLoc(SrcLoc);
    // The location the engine holds now: the new one, or the previous one
    // when the new one was refused.
    EngineString location;
    if (IEngMediaObj* engine = Forwarded()) engine->GetSrcLoc(location);
    EngRef<IEngCDDB> cddb;
    // A result without IEngCDDB skips the settings, and the caller still gets the base setter's
    // answer.
    if (SUCCEEDED(QueryEngine(acd_.Get(), cddb))) {
        // Held in a local so that the characters behind c_str() stay valid until SetCDDBSettings
        // returns.
        const std::string server = CddbDefaultServer();
        CDDBSettings settings;
        settings.location = location;
        settings.matchMode = 1;
        settings.cacheOnly = 0;
        settings.server = server.c_str();
        settings.port = CddbDefaultPort();
        settings.http = 1;
        cddb->SetCDDBSettings(&settings);
    }
    return hr;
}

HRESULT VTLACDObj::GetACDType(VTL_ACDType* Type) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!acd_) return E_FAIL;
    VTL_ACDType eng = static_cast<VTL_ACDType>(kNoCode);
    if (FAILED(acd_->GetACDType(&eng))) return E_FAIL;
    // Engine code 2, for example, gives VTL_ACD_HDCD. A code outside 0 to 3 matches no row, so the
    // call fails and *Type is not written.
    for (const auto& row : kACDTypes)
        if (row.eng == eng) {
            *Type = row.pub;
            return S_OK;
        }
    return E_FAIL;
}

HRESULT VTLACDObj::GetACDInfo(VTL_ACDInfo* Info) { return Info ? E_NOTIMPL : E_POINTER; }

HRESULT VTLACDObj::GetState(VTL_CDDB_STATE* pCDDBState) {
    if (!pCDDBState) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngCDDB> cddb;
    if (FAILED(QueryEngine(acd_.Get(), cddb))) return E_FAIL;
    VTL_CDDB_STATE eng = static_cast<VTL_CDDB_STATE>(kNoCode);
    if (FAILED(cddb->GetState(&eng))) return E_FAIL;
    // Code 16 gives VTL_CDDB_QUERYING, while a code without a row, such as 3, ends in E_FAIL with
    // the output untouched.
    for (const auto& row : kStates)
        if (row.eng == eng) {
            *pCDDBState = row.pub;
            return S_OK;
        }
    return E_FAIL;
}

// Takes no lock itself, so the caller must hold the object lock. The flag is set only after
// GetAlbums has succeeded.
HRESULT VTLACDObj::LoadAlbum() {
    EngRef<IEngCDDB> cddb;
    if (FAILED(QueryEngine(acd_.Get(), cddb))) return E_FAIL;
    if (FAILED(cddb->GetAlbums(&album_, 0))) return E_FAIL;
    albumLoaded_ = true;
    return S_OK;
}

HRESULT VTLACDObj::GetAlbumInfo(VTL_CDDB_AlbumInfo* pAlbumInfo) {
    if (!pAlbumInfo) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    // Called without testing albumLoaded_, so the track getters that follow read the tracks of
    // this lookup.
    if (FAILED(LoadAlbum())) return E_FAIL;
    PutText(pAlbumInfo->bstrAlbum, album_.Album);
    PutText(pAlbumInfo->bstrArtist, album_.Artist);
    PutText(pAlbumInfo->bstrGenre, album_.Genre);
    PutText(pAlbumInfo->bstrDiscID, album_.DiscID);
    return S_OK;
}

HRESULT VTLACDObj::GetTrackCount(UINT* pTrackCount) {
    if (!pTrackCount) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!albumLoaded_ && FAILED(LoadAlbum())) return E_FAIL;
    *pTrackCount = static_cast<UINT>(album_.Tracks.size());
    return S_OK;
}

HRESULT VTLACDObj::GetTrackInfo(VTL_CDDB_TrackInfo* pTrackInfo, UINT index) {
    if (!pTrackInfo) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!albumLoaded_ && FAILED(LoadAlbum())) return E_FAIL;
    // The index counts from 0: with 12 tracks, 0 to 11 pass and 12 fails. An empty track list
    // refuses every index. TrackNo below comes from the record, not from the index.
    if (index >= album_.Tracks.size()) return E_FAIL;
    const CDDBTrackRecord& t = album_.Tracks[index];
    PutText(pTrackInfo->bstrTitle, t.Title);
    PutText(pTrackInfo->bstrInjection, t.Injection);
    PutText(pTrackInfo->bstrLastRipped, t.LastRipped);
    pTrackInfo->TrackNo = t.TrackNo;
    pTrackInfo->Sec = t.Sec;
    return S_OK;
}
