// The audio-CD result: CD type VTL_CD_ACD, the audio-CD type asked of the
// drive, and the album and track titles from its own CDDB client.
//
// Setting the source location arms the client with the default server of
// the settings (cddb_settings.h), match mode 1, HTTP, caches and server
// both; SetCDDBSettings replaces those options at any time. Each
// GetAlbumCount and GetAlbums runs a complete lookup on the caller's thread
// (title caches first, then the server, every wait bounded by the client's
// time limits) and leaves the client's state behind for GetState.
#pragma once

#include "cddb/cddb_client.h"
#include "engine/eng_disc_interfaces.h"
#include "engine/disc_obj.h"

class ACDDiscObj final : public EngInterfaces<CDDiscObj, IEngACDObj, IEngCDDB> {
public:
    explicit ACDDiscObj(IUnknown* outer = nullptr);

    // IEngMediaObj: the location, then the client's options from it. An
    // empty location is refused and the options are built from the
    // location already held.
    HRESULT SetSrcLoc(const EngineString& location) override;

    // IEngACDObj
    HRESULT SetACDType(VTL_ACDType type) override;
    // Kind 2 gives VTL_ACD_CDDA, any other kind VTL_ACD_UNKNOWN.
    HRESULT GetACDType(VTL_ACDType* type) override;
    HRESULT SetACDInfo(VTL_ACDInfo info) override;
    HRESULT GetACDInfo(VTL_ACDInfo* info) override;

    // IEngCDDB
    // E_FAIL for a match mode other than 0 or 1 (the options stay as they
    // were); an empty location keeps the drive of the source location.
    HRESULT SetCDDBSettings(const CDDBSettings* settings) override;
    // A state outside VTL_CDDB_STATE leaves *state as it was.
    HRESULT GetState(VTL_CDDB_STATE* state) override;
    // S_OK only with at least one album (the count is written either way).
    HRESULT GetAlbumCount(DWORD* count) override;
    // Album `index` of a new lookup into the caller's record; E_FAIL (the
    // record untouched) when the lookup fails or there is no such album.
    HRESULT GetAlbums(CDDBAlbumRecord* album, UINT index) override;

private:
    ~ACDDiscObj() override = default;

    // The client's options: location text (first 12 bytes), the rest as given.
    HRESULT ArmClient(const EngineString& location, std::int32_t matchMode, bool cacheOnly,
                      const char* server, std::int32_t port, bool http);
    // One lookup and a copy of its albums.
    HRESULT LookupAlbums(std::vector<CDDBAlbum>& albums);

    VTL_ACDType acdType_ = VTL_ACD_UNKNOWN;
    CDDBClient cddb_;
};
