// The cache chain: the own INI cache, the Winamp plug-in's title file and
// the Windows CD Player's file, all in the Windows directory.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cddb/cddb_client.h"
#include "platform/files.h"
#include "platform/mbstring.h"
#include "platform/windows_dir.h"

namespace {

// A read-only file through the platform's file calls, buffered. In text
// mode CR LF reads as LF, as the C runtime's text mode gives it.
class CacheFile {
public:
    CacheFile(const std::string& path, bool text) : text_(text) {
        h_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~CacheFile() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;

    bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }

    // The next byte, or -1 at the end of the file.
    int Get() {
        int c = Raw();
        if (text_ && c == '\r') {
            int next = Raw();
            if (next == '\n') return '\n';
            if (next >= 0) --pos_;
        }
        return c;
    }

    std::size_t Read(void* out, std::size_t n) {
        auto* p = static_cast<std::uint8_t*>(out);
        std::size_t done = 0;
        while (done < n) {
            int c = Raw();
            if (c < 0) break;
            p[done++] = static_cast<std::uint8_t>(c);
        }
        return done;
    }

    bool ReadWord(std::uint32_t* v) {
        std::uint8_t b[4];
        if (Read(b, 4) != 4) return false;
        *v = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
             std::uint32_t{b[3]} << 24;
        return true;
    }

    bool Seek(std::uint64_t offset) {
        LONG high = static_cast<LONG>(offset >> 32);
        DWORD low = SetFilePointer(h_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return false;
        pos_ = len_ = 0;
        return true;
    }

private:
    int Raw() {
        if (pos_ == len_) {
            DWORD got = 0;
            if (!ReadFile(h_, buf_, sizeof buf_, &got, nullptr) || got == 0) return -1;
            pos_ = 0;
            len_ = got;
        }
        return buf_[pos_++];
    }

    HANDLE h_;
    bool text_;
    std::uint8_t buf_[16384];
    std::size_t pos_ = 0, len_ = 0;
};

// Bytes up to the next NUL (or the end of the file); at most kCddbMaxText
// of them are kept.
bool ReadNulString(CacheFile& f, std::string& s) {
    s.clear();
    for (int c = f.Get(); c > 0; c = f.Get())
        if (s.size() < kCddbMaxText) s += static_cast<char>(c);
    return true;
}

// name up to the next "=", value after it up to the next line feed; both
// also end at the end of the file. At most kCddbMaxText bytes of each are
// kept.
bool ReadKeyValueLine(CacheFile& f, std::string& name, std::string& value) {
    name.clear();
    value.clear();
    int c;
    while ((c = f.Get()) >= 0 && c != '=')
        if (name.size() < kCddbMaxText) name += static_cast<char>(c);
    if (c < 0) return true;
    while ((c = f.Get()) >= 0 && c != '\n')
        if (value.size() < kCddbMaxText) value += static_cast<char>(c);
    return true;
}

// One line as fgets with a 1024-byte buffer reads it; false at the end.
bool ReadLine(CacheFile& f, std::string& line) {
    line.clear();
    int c;
    while (line.size() < 1023 && (c = f.Get()) >= 0) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

std::string KeyText(std::uint32_t serial) {
    char key[16];
    std::snprintf(key, sizeof key, "%x", serial);
    return key;
}

constexpr std::uint32_t kWinampMagics[] = {0xBEEFF00Du, 0xDEADBEEFu, 0xDEADBEADu, 0xBEEFF00Eu};

}  // namespace

std::string CDDBClient::OutsideCachePath(const char* name) const {
    const UINT need = GetWindowsDirectoryA(nullptr, 0);
    if (need == 0) return {};
    std::string dir(need, '\0');
    const UINT got = GetWindowsDirectoryA(dir.data(), need);
    if (got == 0 || got >= need) return {};
    dir.resize(got);
    return dir + "\\" + name;
}

bool CDDBClient::LookupCaches() {
    trackSeconds.clear();
    CdaTrackRecord last;
    bool read = false;
    for (std::uint32_t t = 1; t <= trackCount; ++t) {
        CdaTrackRecord r;
        if (!ReadTrackRecord(&r, driveLetter, t)) continue;
        trackSeconds.push_back(std::uint32_t{r.LengthMinute()} * 60 + r.LengthSecond());
        last = r;
        read = true;
    }
    // Without track files there is no key: no cache can know the disc.
    if (!read) return false;
    const std::string key = KeyText(last.DiscSerial());
    HRESULT hr = cache ? cache->Read(key, trackCount, albums, matchMode) : E_FAIL;
    const std::uint32_t discId = ComputeDiscId(&stopRequested, driveLetter, trackCount);
    if (FAILED(hr) && FAILED(ReadWinampCache(discId, trackCount, albums)) &&
        FAILED(ReadCdPlayerIni(key, albums)))
        return false;
    for (CDDBAlbum& a : albums)
        for (std::size_t j = 0; j < trackCount && j < a.tracks.size() && j < trackSeconds.size(); ++j)
            a.tracks[j].seconds = trackSeconds[j];
    return true;
}

HRESULT CDDBClient::ReadWinampCache(std::uint32_t discId, std::uint32_t, std::vector<CDDBAlbum>& out) {
    CacheFile f(OutsideCachePath("IN_CDDA.cdb"), false);
    if (!f.IsOpen()) return E_FAIL;
    std::uint32_t magic = 0, index = 0;
    if (!f.ReadWord(&magic) ||
        std::find(std::begin(kWinampMagics), std::end(kWinampMagics), magic) == std::end(kWinampMagics))
        return E_FAIL;
    if (!f.ReadWord(&index) || !f.Seek(index)) return E_FAIL;
    std::uint32_t entry[3];
    for (;;) {
        if (!f.ReadWord(&entry[0]) || !f.ReadWord(&entry[1]) || !f.ReadWord(&entry[2])) return E_FAIL;
        if (entry[0] == discId) break;
    }
    f.Seek(std::uint64_t{entry[2]} + 12);  // a failed seek reads on where the file stands
    if (out.empty()) out.emplace_back();
    CDDBAlbum& a = out[0];
    std::string skipped;
    ReadNulString(f, a.title);
    ReadNulString(f, a.artist);
    if (magic == 0xBEEFF00Eu) {
        ReadNulString(f, a.genre);
        ReadNulString(f, skipped);
    }
    ReadNulString(f, skipped);
    std::uint32_t n = 0;
    const bool counted = f.ReadWord(&n);
    if (!counted) n = 0;
    n = std::min(n, kCddbMaxTracks);
    a.tracks.resize(n);
    for (CDDBTrack& t : a.tracks) ReadNulString(f, t.title);
    return counted ? S_OK : E_FAIL;
}

HRESULT CDDBClient::ReadCdPlayerIni(const std::string& key, std::vector<CDDBAlbum>& out) {
    CacheFile f(OutsideCachePath("cdplayer.ini"), true);
    if (!f.IsOpen()) return E_FAIL;
    const std::string header = "[" + key + "]";
    std::string line;
    for (;;) {
        if (!ReadLine(f, line)) return E_FAIL;
        if (EqualsNoCaseAscii(line.substr(0, header.size()), header)) break;
    }
    if (out.empty()) out.emplace_back();
    CDDBAlbum& a = out[0];
    std::string name, value;
    // Each of the first three lines may follow one line of another name.
    auto pair = [&](const char* wanted) {
        ReadKeyValueLine(f, name, value);
        if (!EqualsNoCaseAscii(name, wanted)) ReadKeyValueLine(f, name, value);
        return value;
    };
    a.artist = pair("artist");
    a.title = pair("title");
    const int parsed = std::atoi(pair("numtracks").c_str());
    const std::uint32_t n =
        parsed <= 0 ? 0 : std::min<std::uint32_t>(static_cast<std::uint32_t>(parsed), kCddbMaxTracks);
    a.tracks.resize(n);
    for (CDDBTrack& t : a.tracks) {
        ReadKeyValueLine(f, name, value);
        t.title = value;
    }
    return S_OK;
}

int CDDBClient::SaveToCache() {
    CdaTrackRecord first;
    // Without track 1 there is no key to store the disc under.
    if (!ReadTrackRecord(&first, driveLetter, 1) || albums.empty()) return 1;
    const std::string key = KeyText(first.DiscSerial());
    const std::size_t n = std::min<std::size_t>(std::max<std::uint32_t>(matchCount, 1), albums.size());
    for (std::size_t i = 0; i < n; ++i) albums[i].discId = key;
    if (cache) cache->Write(albums);
    return 1;
}
