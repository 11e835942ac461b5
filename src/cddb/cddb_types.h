// Records of the CDDB client: the title sets it finds for a disc and the
// options its owner gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Limits on what the client takes from cache files and server replies: a CD
// has at most 99 tracks; texts and match lists beyond these are cut.
inline constexpr std::uint32_t kCddbMaxTracks = 99;
inline constexpr std::uint32_t kCddbMaxAlbums = 32;
inline constexpr std::size_t kCddbMaxText = 1023;
inline constexpr std::size_t kCddbMaxReply = 1u << 20;

struct CDDBTrack {
    std::string title;
    std::string injection;      // carried through copies and the export only
    std::string lastRipped;     // the same
    std::uint32_t trackNo = 0;  // from 0
    std::uint32_t seconds = 0;
};

// One candidate title set for a disc.
struct CDDBAlbum {
    std::string title;
    std::string artist;
    std::string genre;   // the CDDB category
    std::string discId;  // cache key text (lower-case hex)
    std::string mediaid;
    std::string muiid;
    std::string revisionid;
    std::string revisiontag;
    std::vector<CDDBTrack> tracks;
};

struct CDDBOptions {
    char location[12];       // only the first character, the drive letter, is used
    std::int32_t matchMode;  // 0 first match only, 1 every match
    bool cacheOnly;          // a cache miss ends the lookup
    const char* serverHost;  // host name or dotted IPv4 address
    std::int32_t serverPort;
    bool httpMode;  // HTTP form; false: cddbp
};
