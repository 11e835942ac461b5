/*
 * Keeps disc lookup results in an INI file, so that a stored disc can be read back by its key. An
 * index section named after the key holds the match count, and each match has its own section
 * named key_count_index, so the count must be known before an album can be found. Write, Read and
 * Remove build these names alike and must change together. An empty path turns the cache off: Read
 * then fails, while Write and Remove report success.
 */
#include "cddb/cddb_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/ini_profile.h"
#include "platform/windows_dir.h"

namespace {

// One more than the text limit, for the terminator; a longer stored value comes back cut.
constexpr DWORD kTextBuffer = kCddbMaxText + 1;

std::string ReadText(const std::string& section, const char* key, const char* def, const std::string& file) {
    char buffer[kTextBuffer];
    GetPrivateProfileStringA(section.c_str(), key, def, buffer, sizeof buffer, file.c_str());
    return buffer;
}

std::string TrackName(std::uint32_t oneBased) {
    // Five letters, up to ten digits and the terminator fill the 16 bytes exactly; 1 gives
    // Track01, 100 gives Track100.
    char name[16];
    std::snprintf(name, sizeof name, "Track%02u", oneBased);
    return name;
}

void WriteText(const std::string& section, const char* key, const std::string& value,
               const std::string& file) {
    // A line break inside a value would end its INI line and let the rest be read as another
    // entry.
    WritePrivateProfileStringA(section.c_str(), key, StripControlCharacters(value).c_str(), file.c_str());
}

}  // namespace

std::string StripControlCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned, so that code-page bytes from 0x80 up are kept instead of comparing as
        // negative.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) out += c;
    }
    return out;
}

CDDBIniCache::CDDBIniCache(const char* p) {
    if (p) {
        path = p;
        return;
    }
    const UINT need = GetWindowsDirectoryA(nullptr, 0);
    if (need == 0) return;
    std::string dir(need, '\0');
    const UINT got = GetWindowsDirectoryA(dir.data(), need);
    // The sizing call counts the terminator and this one does not: C:\Windows needs 11 and yields
    // 10. A result of need or more means the path did not fit.
    if (got == 0 || got >= need) return;
    dir.resize(got);
    path = dir + "\\VTLCDDB.INI";
}

HRESULT CDDBIniCache::Read(const std::string& key, std::uint32_t trackCount, std::vector<CDDBAlbum>& albums,
                           std::int32_t matchMode) {
    if (path.empty() || key.empty()) return E_FAIL;
    const UINT stored = GetPrivateProfileIntA(key.c_str(), "MatchCount", 0, path.c_str());
    if (stored == 0) return E_FAIL;
    std::uint32_t n = std::min<std::uint32_t>(stored, kCddbMaxAlbums);
    // The sections carry the count as stored, even when fewer are taken.
    const std::string prefix = key + "_" + std::to_string(stored) + "_";
    if (matchMode == 0) n = 1;
    // Both failure returns come earlier, so a miss leaves the caller's albums as they were.
    albums.resize(n);
    trackCount = std::min(trackCount, kCddbMaxTracks);
    for (std::uint32_t m = 0; m < n; ++m) {
        const std::string section = prefix + std::to_string(m);
        CDDBAlbum& a = albums[m];
        a.discId = key;
        char count[32];
        GetPrivateProfileStringA(section.c_str(), "numtracks", "none", count, sizeof count, path.c_str());
        // A missing entry reads as "none", which atoi turns into 0, so every track then gets a
        // placeholder name.
        const int parsed = std::atoi(count);
        const std::uint32_t numtracks =
            parsed <= 0 ? 0 : std::min<std::uint32_t>(static_cast<std::uint32_t>(parsed), kCddbMaxTracks);
        a.mediaid = ReadText(section, "mediaid", "", path);
        a.muiid = ReadText(section, "muiid", "", path);
        a.revisionid = ReadText(section, "revisionid", "", path);
        a.revisiontag = ReadText(section, "revisiontag", "", path);
        a.artist = ReadText(section, "artist", "Unknown", path);
        a.title = ReadText(section, "title", "Unknown", path);
        a.genre = ReadText(section, "genre", "Unknown", path);
        a.tracks.clear();
        for (std::uint32_t k = 0; k < numtracks; ++k) {
            CDDBTrack t;
            t.title = ReadText(section, std::to_string(k).c_str(), TrackName(k + 1).c_str(), path);
            a.tracks.push_back(std::move(t));
        }
        // Pads but never trims: 2 stored tracks with a trackCount of 4 gain Track03 and Track04,
        // while 12 stored against 10 stay 12.
        while (a.tracks.size() < trackCount) {
            CDDBTrack t;
            t.title = TrackName(static_cast<std::uint32_t>(a.tracks.size()) + 1);
            a.tracks.push_back(std::move(t));
        }
    }
    return S_OK;
}

HRESULT CDDBIniCache::Write(const std::vector<CDDBAlbum>& albums) {
    if (path.empty() || albums.empty()) return S_OK;
    const std::string count = std::to_string(albums.size());
    // Read derives every section name from this one key, so all albums passed in must share the
    // first one's discId.
    WriteText(albums.front().discId, "MatchCount", count, path);
    for (std::size_t m = 0; m < albums.size(); ++m) {
        const CDDBAlbum& a = albums[m];
        const std::string section = a.discId + "_" + count + "_" + std::to_string(m);
        WriteText(section, "mediaid", a.mediaid, path);
        WriteText(section, "muiid", a.muiid, path);
        WriteText(section, "revisionid", a.revisionid, path);
        WriteText(section, "revisiontag", a.revisiontag, path);
        WriteText(section, "artist", a.artist, path);
        WriteText(section, "title", a.title, path);
        WriteText(section, "genre", a.genre, path);
        WriteText(section, "numtracks", std::to_string(a.tracks.size()), path);
        for (std::size_t k = 0; k < a.tracks.size(); ++k)
            WriteText(section, std::to_string(k).c_str(), a.tracks[k].title, path);
    }
    return S_OK;
}

HRESULT CDDBIniCache::Remove(const std::string& key) {
    if (path.empty() || key.empty()) return S_OK;
    // Must be read before the index section goes, since the album section names contain it.
    const UINT stored = GetPrivateProfileIntA(key.c_str(), "MatchCount", 0, path.c_str());
    // A null key name deletes the whole section.
    WritePrivateProfileStringA(key.c_str(), nullptr, nullptr, path.c_str());
    for (UINT m = 0; m < std::min<UINT>(stored, kCddbMaxAlbums); ++m) {
        const std::string section = key + "_" + std::to_string(stored) + "_" + std::to_string(m);
        WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, path.c_str());
    }
    return S_OK;
}
