/*
 * Sets a client up from the stored settings, takes its owner's options and decides how far a title
 * lookup goes. Lookup resets the album list to one blank entry and lets LookupCaches fill it; on a
 * miss the flags decide whether QueryServer runs. Both paths leave their result in the shared
 * album list, which ExportAlbums flattens to text and GetAlbums copies out. The drive letter has
 * to be set before Lookup, because the track files are found through it.
 */
#include "cddb/cddb_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cddb/cddb_settings.h"

namespace {

std::uint32_t TimeLimit(const char* name, DWORD defaultMs) {
    // At least 1 ms, at most 10 minutes: a setting must not make a wait endless.
    return std::clamp<DWORD>(CddbSettingNumber(name, defaultMs), 1, 600000);
}

// Case-sensitive, and an empty string counts as known.
bool Known(const std::string& s) { return s != "Unknown"; }

void AppendLine(std::string& out, const std::string& s) {
    out += s;
    out += '\n';
}

}  // namespace

CDDBClient::CDDBClient() {
    serverHost = CddbDefaultServer();
    serverPort = CddbDefaultPort();
    helloUser = CddbSettingText("CDDBHelloUser", kCddbDefaultHelloUser);
    helloHost = CddbSettingText("CDDBHelloHost", kCddbDefaultHelloHost);
    timeoutMs = TimeLimit("CDDBTimeout", kCddbDefaultTimeoutMs);
    connectTimeoutMs = TimeLimit("CDDBConnectTimeout", kCddbDefaultConnectTimeoutMs);
    proxyHost = CddbSettingText("CDDBProxyHost", "");
    proxyEnabled = proxyHost.empty() ? 0 : 1;
    const DWORD port = CddbSettingNumber("CDDBProxyPort", kCddbDefaultProxyPort);
    // A port outside 1 to 65535 gives 8080, so a setting of 70000 ends up as 8080. The range test
    // also keeps the cast from going negative.
    proxyPort = port >= 1 && port <= 65535 ? static_cast<std::int32_t>(port) : 8080;
    proxyUser = CddbSettingText("CDDBProxyUser", "");
    proxyPassword = CddbSettingText("CDDBProxyPassword", "");
    proxyAuthEnabled = !proxyUser.empty() && !proxyPassword.empty() ? 1 : 0;
    connectHost = serverHost;
    connectPort = serverPort;
    cache = std::make_unique<CDDBIniCache>(nullptr);
}

CDDBClient::~CDDBClient() {
    // Every query closes its own connection; this only guards against a
    // socket left open by a caller of the transport operations.
    Disconnect();
}

HRESULT CDDBClient::SetOptions(const CDDBOptions* options) {
    if (!options) return S_OK;
    if (options->matchMode != 0 && options->matchMode != 1) {
        std::fputs("please refer a match mode!\n", stderr);
        return E_FAIL;
    }
    // Assignments start only after the match mode has passed, so rejected options leave the client
    // unchanged.
    SetDriveLetter(options->location[0]);
    matchMode = options->matchMode;
    cacheOnly = options->cacheOnly ? 1 : 0;
    // The text is copied, so the caller's pointer need not outlive the call; null becomes an empty
    // host.
    serverHost = options->serverHost ? options->serverHost : "";
    serverPort = options->serverPort;
    httpMode = options->httpMode ? 1 : 0;
    return S_OK;
}

int CDDBClient::SetDriveLetter(char letter) {
    driveLetter = letter;
    return 1;
}

HRESULT CDDBClient::Lookup(char* buffer, std::uint32_t size) {
    // QueryServer exports through these two fields, so the buffer must stay valid until Lookup
    // returns.
    exportBuffer = buffer;
    exportSize = size;
    state = VTL_CDDB_QUERYING;
    trackCount = CountTracks();
    if (albums.empty()) albums.emplace_back();
    albums.resize(1);
    albums[0].tracks.assign(trackCount, CDDBTrack{});

    if (LookupCaches()) {
        // One album with both names known is enough to count as a hit.
        const bool named = std::any_of(albums.begin(), albums.end(),
                                       [](const CDDBAlbum& a) { return Known(a.artist) && Known(a.title); });
        state = named ? VTL_CDDB_CACHE_HIT : VTL_CDDB_CACHE_HIT_NONE;
        ExportAlbums(exportBuffer, exportSize);
        return S_OK;
    }
    // Tested before cacheOnly, so with both flags set a miss is E_FAIL, not S_OK.
    if (failOnCacheMiss) return E_FAIL;
    if (cacheOnly) return S_OK;
    if (trackCount == 0) {
        // No track files: no disc to ask a server about.
        state = VTL_CDDB_FAIL;
        return E_FAIL;
    }
    return QueryServer();
}

HRESULT CDDBClient::GetAlbums(std::vector<CDDBAlbum>& out) const {
    out.resize(albums.size());
    for (std::size_t i = 0; i < albums.size(); ++i) {
        const CDDBAlbum& a = albums[i];
        CDDBAlbum& b = out[i];
        b.title = a.title;
        b.artist = a.artist;
        b.genre = a.genre;
        b.discId = a.discId;
        b.mediaid = a.mediaid;
        b.muiid = a.muiid;
        b.revisionid = a.revisionid;
        b.revisiontag = a.revisiontag;
        b.tracks.resize(a.tracks.size());
        for (std::size_t j = 0; j < a.tracks.size(); ++j) {
            b.tracks[j].title = a.tracks[j].title;
            b.tracks[j].seconds = a.tracks[j].seconds;
            // Renumbered by position because the Winamp and CD Player readers fill in titles
            // without setting trackNo.
            b.tracks[j].trackNo = static_cast<std::uint32_t>(j);
        }
    }
    return S_OK;
}

// Writes one LF-ended field per line and closes each album with CR LF. A null buffer is ignored.
void CDDBClient::ExportAlbums(char* buffer, std::uint32_t size) const {
    if (!buffer) return;
    std::uint64_t left = size;
    char* at = buffer;
    for (const CDDBAlbum& a : albums) {
        std::string text;
        for (const std::string* s :
             {&a.title, &a.artist, &a.discId, &a.genre, &a.mediaid, &a.muiid, &a.revisionid, &a.revisiontag})
            AppendLine(text, *s);
        AppendLine(text, std::to_string(a.tracks.size()));
        for (const CDDBTrack& t : a.tracks) {
            AppendLine(text, std::to_string(t.trackNo));
            AppendLine(text, t.title);
            AppendLine(text, t.injection);
            AppendLine(text, t.lastRipped);
            AppendLine(text, std::to_string(t.seconds));
        }
        // With size 100 and three 40-byte albums, two are written (100 to 60 to 20 left) and the
        // third stops the export. Albums are never cut, and none after the first misfit is tried.
        // If even the first does not fit, the buffer stays untouched.
        text += "\r\n";
        // Written only when the text and its terminator fit.
        if (text.size() >= left) return;
        std::memcpy(at, text.data(), text.size());
        at[text.size()] = '\0';
        // Moves on without counting the terminator, so the next album overwrites it and the buffer
        // stays one string.
        at += text.size();
        left -= text.size();
    }
}
