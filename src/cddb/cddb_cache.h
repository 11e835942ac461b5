// The client's own title cache: an abstract store of albums by disc key,
// and its INI form "VTLCDDB.INI" in the Windows directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vtlqro/vtlbase.h>

#include "cddb/cddb_types.h"

class CDDBCache {
public:
    virtual ~CDDBCache() = default;
    virtual HRESULT Write(const std::vector<CDDBAlbum>& albums) = 0;
    virtual HRESULT Remove(const std::string& key) = 0;
    // Fills albums for the disc; E_FAIL when the cache does not know it.
    virtual HRESULT Read(const std::string& key, std::uint32_t trackCount, std::vector<CDDBAlbum>& albums,
                         std::int32_t matchMode) = 0;
};

// Section K holds "MatchCount" = n; sections K_n_m (m = 0 .. n - 1) hold
// one album each: mediaid, muiid, revisionid, revisiontag, artist, title,
// genre, numtracks and one key per track ("0", "1", ...). The count is part
// of the section names, so a later write with another count leaves the old
// sections unreached.
class CDDBIniCache : public CDDBCache {
public:
    // Null: "VTLCDDB.INI" in the Windows directory.
    explicit CDDBIniCache(const char* path);

    HRESULT Write(const std::vector<CDDBAlbum>& albums) override;
    HRESULT Remove(const std::string& key) override;
    HRESULT Read(const std::string& key, std::uint32_t trackCount, std::vector<CDDBAlbum>& albums,
                 std::int32_t matchMode) override;

    const std::string& Path() const { return path; }

private:
    std::string path;
};

// The text without control characters (bytes below 0x20 and 0x7F), so
// nothing that reaches a cache file can break its lines.
std::string StripControlCharacters(const std::string& text);
