/*
 * Reports the kind of an audio CD and looks up its album data through a CDDB client. Setting the
 * source location or the CDDB settings fills the options of one shared client, cddb_, by way of
 * ArmClient. The album calls then run a lookup on that client and copy the results into the
 * caller's records. No album list is kept between calls, so counting the albums and fetching one
 * are separate lookups.
 */
#include "engine/acd_disc_obj.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cddb/cddb_settings.h"

namespace {

// The client writes the albums it found into a buffer as text; nothing here
// reads it.
constexpr std::uint32_t kScratchSize = 2048;

bool IsCddbState(VTL_CDDB_STATE s) {
    switch (s) {
        case VTL_CDDB_NONE:
        case VTL_CDDB_FAIL:
        case VTL_CDDB_CACHE_HIT:
        case VTL_CDDB_CACHE_HIT_NONE:
        case VTL_CDDB_RECV_OK:
        case VTL_CDDB_DONE:
        case VTL_CDDB_QUERYING:
            return true;
    }
    return false;
}

}  // namespace

ACDDiscObj::ACDDiscObj(IUnknown* outer) : EngInterfaces(outer) { StoreCDType(VTL_CD_ACD); }

HRESULT ACDDiscObj::ArmClient(const EngineString& location, std::int32_t matchMode, bool cacheOnly,
                              const char* server, std::int32_t port, bool http) {
    // The zeroed options leave zero bytes after a location shorter than the field.
    CDDBOptions options{};
    // At most 12 bytes and no more than the text holds; the client reads
    // only the first, the drive letter.
    std::memcpy(options.location, location.c_str(),
                std::min<std::size_t>(sizeof options.location, location.str().size()));
    options.matchMode = matchMode;
    options.cacheOnly = cacheOnly;
    options.serverHost = server;
    options.serverPort = port;
    options.httpMode = http;
    return cddb_.SetOptions(&options);
}

HRESULT ACDDiscObj::SetSrcLoc(const EngineString& location) {
    CDDiscObj::SetSrcLoc(location);
    // The named string keeps the host text alive while ArmClient uses its pointer.
    const std::string server = CddbDefaultServer();
    // SrcLoc() is read after the base class call above. The client's result is not passed on, so
    // S_OK does not show that it took the options.
    ArmClient(SrcLoc(), 1, false, server.c_str(), CddbDefaultPort(), true);
    return S_OK;
}

HRESULT ACDDiscObj::SetACDType(VTL_ACDType) { return E_NOTIMPL; }

HRESULT ACDDiscObj::GetACDType(VTL_ACDType* type) {
    if (!type) return E_POINTER;
    // The disc is asked again on each call, and any kind but an audio CD gives VTL_ACD_UNKNOWN.
    acdType_ = AskDiscKind() == kDiscAudioCd ? VTL_ACD_CDDA : VTL_ACD_UNKNOWN;
    *type = acdType_;
    return S_OK;
}

HRESULT ACDDiscObj::SetACDInfo(VTL_ACDInfo) { return E_NOTIMPL; }

HRESULT ACDDiscObj::GetACDInfo(VTL_ACDInfo* info) { return info ? E_NOTIMPL : E_POINTER; }

HRESULT ACDDiscObj::SetCDDBSettings(const CDDBSettings* settings) {
    if (!settings) return E_POINTER;
    // An empty location in the settings stands for the current source location.
    return ArmClient(settings->location.IsEmpty() ? SrcLoc() : settings->location, settings->matchMode,
                     settings->cacheOnly != 0, settings->server, settings->port, settings->http != 0);
}

HRESULT ACDDiscObj::GetState(VTL_CDDB_STATE* state) {
    if (!state) return E_POINTER;
    // A value outside the enumeration leaves *state untouched and still returns S_OK, so callers
    // should initialise it.
    if (IsCddbState(cddb_.state)) *state = cddb_.state;
    return S_OK;
}

HRESULT ACDDiscObj::LookupAlbums(std::vector<CDDBAlbum>& albums) {
    char scratch[kScratchSize];
    if (FAILED(cddb_.Lookup(scratch, sizeof scratch))) return E_FAIL;
    return cddb_.GetAlbums(albums);
}

// An empty result writes 0 and returns E_FAIL; a failed lookup leaves *count untouched.
HRESULT ACDDiscObj::GetAlbumCount(DWORD* count) {
    if (!count) return E_POINTER;
    std::vector<CDDBAlbum> albums;
    if (FAILED(LookupAlbums(albums))) return E_FAIL;
    *count = static_cast<DWORD>(albums.size());
    return albums.empty() ? E_FAIL : S_OK;
}

HRESULT ACDDiscObj::GetAlbums(CDDBAlbumRecord* album, UINT index) {
    // A null record would be written through after the whole lookup.
    if (!album) return E_POINTER;
    std::vector<CDDBAlbum> albums;
    const HRESULT hr = LookupAlbums(albums);
    if (FAILED(hr)) return E_FAIL;
    // The index is checked against this lookup's list, which may differ from the one GetAlbumCount
    // saw. On failure the record is unchanged.
    if (index >= albums.size()) return E_FAIL;
    const CDDBAlbum& a = albums[index];
    album->Album = a.title;
    album->Artist = a.artist;
    album->Genre = a.genre;
    album->DiscID = a.discId;
    album->MediaID = a.mediaid;
    album->MuiID = a.muiid;
    album->RevisionID = a.revisionid;
    album->RevisionTag = a.revisiontag;
    // Entries that stay keep their place; all of them are written below.
    album->Tracks.resize(a.tracks.size());
    for (std::size_t i = 0; i < a.tracks.size(); ++i) {
        CDDBTrackRecord& t = album->Tracks[i];
        t.Title = a.tracks[i].title;
        t.Injection = a.tracks[i].injection;
        t.LastRipped = a.tracks[i].lastRipped;
        t.TrackNo = a.tracks[i].trackNo;
        t.Sec = a.tracks[i].seconds;
    }
    return hr;
}
