// One conversation with a CDDB server: greeting, hello, query, a read per
// match, write-back to the own cache, quit.

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string_view>

#include "cddb/cddb_client.h"
#include "platform/mbstring.h"

namespace {

constexpr std::size_t kMaxMatchLine = 4095;
constexpr char kReplaced[] = "\\/:*?\"<>|";

std::string CutAtLastCr(std::string line) {
    const std::size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line.resize(cr);
    return line;
}

// Only the space character goes; a text of spaces only stays as it is.
std::string TrimSpaces(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return s;
    const std::size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

std::string ReplaceReserved(std::string s) {
    for (char& c : s)
        if (std::string_view(kReplaced).find(c) != std::string_view::npos) c = '_';
    return s;
}

// A title as the client keeps it: no control characters, reserved
// characters as "_", no surrounding spaces, and no longer than the cache
// can give back (cut on a character boundary), so the answer of a later
// cache hit is this one.
std::string CleanTitle(const std::string& s) {
    std::string text = TrimSpaces(ReplaceReserved(StripControlCharacters(s)));
    text.resize(CharacterPrefixLength(text, kCddbMaxText));
    return TrimSpaces(text);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(CutAtLastCr(text.substr(pos, nl - pos)));
        pos = nl + 1;
    }
    return lines;
}

std::string StatusCode(const std::string& reply) { return reply.substr(0, reply.find(' ')); }

std::string AfterCode(const std::string& reply) {
    const std::size_t space = reply.find(' ');
    return space == std::string::npos ? std::string() : reply.substr(space + 1);
}

bool IsCategory(const std::string& s) {
    return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

bool IsDiscIdText(const std::string& s) {
    return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

HRESULT CDDBClient::QueryServer() {
    trackCount = CountTracks();
    if (stopRequested) {
        state = VTL_CDDB_FAIL;
        return E_FAIL;
    }
    auto checkStop = [this] {
        if (stopRequested) throw E_FAIL;
    };
    try {
        const bool viaProxy = httpMode && proxyEnabled;
        connectHost = viaProxy ? proxyHost : serverHost;
        connectPort = viaProxy ? proxyPort : serverPort;
        if (!Connect(connectHost, connectPort)) throw E_FAIL;
        if (!ReadGreeting()) throw E_FAIL;
        SendHello();
        checkStop();
        std::string reply;
        SendQuery(reply);
        checkStop();
        std::vector<std::string> matches;
        matchCount = 0;
        const bool took = ParseQueryReply(reply, matches);
        if (took) {
            albums.resize(matchCount);
            for (std::size_t i = 0; i < matchCount; ++i) {
                CDDBAlbum& a = albums[i];
                a.tracks.assign(trackCount, CDDBTrack{});
                for (std::size_t j = 0; j < trackCount && j < trackSeconds.size(); ++j)
                    a.tracks[j].seconds = trackSeconds[j];
                const std::string command = BuildReadCommand(matches, i);
                if (command.empty()) continue;  // a match line not fit to be sent back
                Transact(reply, command);
                checkStop();
                ParseReadReply(reply, i);
            }
            SaveToCache();
            ExportAlbums(exportBuffer, exportSize);
            checkStop();
        }
        checkStop();
        SendQuit();
        checkStop();
        state = took ? VTL_CDDB_DONE : VTL_CDDB_NONE;
        Disconnect();
        return S_OK;
    } catch (HRESULT) {
    } catch (const std::exception&) {
        // Out of memory and the like end the query as a failure too.
    }
    Disconnect();
    state = VTL_CDDB_FAIL;
    return E_FAIL;
}

bool CDDBClient::ReadGreeting() {
    if (httpMode) return true;
    // The socket stays non-blocking (see Connect), so no mode switch here.
    std::string text;
    bool failed = false;
    ReceiveInto(text, &failed);
    if (failed || text.empty() || text[0] != '2') {
        Disconnect();
        return false;
    }
    return true;
}

bool CDDBClient::SendHello() {
    // Percent-encoded so that each field stays one token of the line.
    const std::string user = PercentEncode(helloUser), host = PercentEncode(helloHost),
                      client = PercentEncode(clientName), version = PercentEncode(clientVersion);
    if (httpMode) {
        httpHelloSuffix = "&hello=" + user + "+" + host + "+" + client + "+" + version + "&proto=3";
        return true;
    }
    std::string reply;
    Transact(reply, "cddb hello " + user + " " + host + " " + client + " " + version);
    return true;
}

std::string CDDBClient::BuildQueryCommand() const {
    const std::uint32_t id = ComputeDiscId(&stopRequested, driveLetter, trackCount);
    char text[64];
    std::snprintf(text, sizeof text, "cddb query %08x %u ", id, trackCount);
    std::string command = text;
    CdaTrackRecord r;
    for (std::uint32_t t = 1; t <= trackCount && !stopRequested; ++t) {
        if (!ReadTrackRecord(&r, driveLetter, t)) continue;
        std::snprintf(text, sizeof text, "%u ", r.StartSector());
        command += text;
    }
    // The disc's playing time is the lead-out in whole seconds: the last
    // track's end with its frames, as the disc id counts it. Adding the two
    // second counts alone loses a second whenever the frames carry over.
    CdaTrackRecord last;
    ReadTrackRecord(&last, driveLetter, trackCount);
    const std::uint32_t end = ((std::uint32_t{last.StartMinute()} + last.LengthMinute()) * 60 +
                               last.StartSecond() + last.LengthSecond()) *
                                  75 +
                              last.StartFrame() + last.LengthFrame() + 1;
    const std::uint32_t total = end / 75;
    std::snprintf(text, sizeof text, "%u ", total);
    return command + text;
}

bool CDDBClient::SendQuery(std::string& reply) {
    Transact(reply, BuildQueryCommand());
    return true;
}

bool CDDBClient::ParseQueryReply(std::string reply, std::vector<std::string>& matches) {
    matchCount = 0;
    const std::string code = StatusCode(reply);
    if (code.empty() || code[0] != '2' || code.size() < 2) return false;
    if (code[1] == '0') {
        const std::string rest = AfterCode(reply);
        if (rest.rfind("No match", 0) == 0 || (code.size() >= 3 && code[2] == '2')) return false;
        matches.push_back(rest.substr(0, kMaxMatchLine));
        matchCount = 1;
        return true;
    }
    if (code[1] != '1') return false;
    std::vector<std::string> lines = SplitLines(reply);
    const std::string status = lines.empty() ? std::string() : lines[0];
    const std::size_t quote = status.rfind('\'');
    const char terminator = quote != std::string::npos && quote > code.size() + 1 ? status[quote - 1] : '.';
    // A list that ends at once (its first line is the terminator) has no match.
    if (lines.size() < 2 || (!lines[1].empty() && lines[1][0] == terminator)) return false;
    if (matchMode == 0) {
        matches.push_back(lines[1].substr(0, kMaxMatchLine));
        matchCount = 1;
        return true;
    }
    for (std::size_t i = 1; i < lines.size() && !stopRequested && matchCount < kCddbMaxAlbums; ++i) {
        if (!lines[i].empty() && lines[i][0] == terminator) break;
        matches.push_back(lines[i].substr(0, kMaxMatchLine));
        ++matchCount;
    }
    return matchCount > 0;
}

std::string CDDBClient::BuildReadCommand(const std::vector<std::string>& matches, std::size_t index) {
    if (index >= matches.size() || index >= albums.size()) return {};
    std::string text = matches[index].substr(0, kMaxMatchLine);
    text.resize(std::min(text.find_first_of("\r\n"), text.size()));
    std::vector<std::string> tokens;
    for (std::size_t pos = 0; pos < text.size() && tokens.size() < 2;) {
        const std::size_t space = std::min(text.find(' ', pos), text.size());
        if (space > pos) tokens.push_back(text.substr(pos, space - pos));
        pos = space + 1;
    }
    tokens.resize(2);
    // The server's tokens go back into a command: letters only for the
    // category, eight hex digits for the disc id.
    if (!IsCategory(tokens[0]) || !IsDiscIdText(tokens[1])) return {};
    albums[index].genre = tokens[0];
    return "cddb read " + tokens[0] + " " + tokens[1];
}

bool CDDBClient::ParseReadReply(std::string reply, std::size_t albumIndex) {
    const std::string code = StatusCode(reply);
    if (code.empty() || code[0] != '2' || albumIndex >= albums.size()) return false;
    CDDBAlbum& album = albums[albumIndex];
    std::string discTitle;
    for (const std::string& line : SplitLines(AfterCode(reply))) {
        if (stopRequested) break;
        if (line.rfind("DTITLE=", 0) == 0) {
            discTitle = line.substr(7);
        } else if (line.rfind("TTITLE", 0) == 0) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos || eq == 6) continue;
            const std::string number = line.substr(6, eq - 6);
            if (number.size() > 3 ||
                !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            const std::size_t n = std::stoul(number);
            if (n >= album.tracks.size()) continue;
            album.tracks[n].title = CleanTitle(line.substr(eq + 1));
            album.tracks[n].trackNo = static_cast<std::uint32_t>(n);
        }
    }
    // "Artist / Title": split at the last "/"; the spaces around it go with
    // the trimming.
    const std::size_t slash = discTitle.rfind('/');
    if (slash == std::string::npos) {
        album.artist = album.title = CleanTitle(discTitle);
    } else {
        album.artist = CleanTitle(discTitle.substr(0, slash));
        album.title = CleanTitle(discTitle.substr(slash + 1));
    }
    return true;
}

bool CDDBClient::SendQuit() {
    if (!httpMode) {
        std::string reply;
        Transact(reply, "quit");
    }
    return true;
}
