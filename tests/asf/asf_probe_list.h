// ffprobe's packet list of the ASF fixtures (asf/ffprobe-packets.csv): the
// media objects every reading of a file must give.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace asftest {

struct MediaObject {
    std::uint32_t size;
    std::int64_t time;  // ms, the preroll removed
    bool key;
    bool operator==(const MediaObject& o) const { return size == o.size && time == o.time && key == o.key; }
};

inline std::ostream& operator<<(std::ostream& os, const MediaObject& m) {
    return os << "{" << m.size << " @" << m.time << (m.key ? " K" : "") << "}";
}

// ffprobe's list of one file by stream index: pts (ms), size and key flag,
// from a list of video/asf or another folder of the test data.
inline std::map<int, std::vector<MediaObject>> ProbeList(const std::string& file,
                                                         const char* csv = "ffprobe-packets.csv",
                                                         const char* folder = "video/asf") {
    std::ifstream in(testsupport::DataDir() / folder / csv);
    std::map<int, std::vector<MediaObject>> list;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string name, index, pts, size, flags;
        std::getline(fields, name, ',');
        std::getline(fields, index, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, size, ',');
        std::getline(fields, flags, ',');
        if (name != file) continue;
        list[std::stoi(index)].push_back({static_cast<std::uint32_t>(std::stoul(size)), std::stoll(pts),
                                          !flags.empty() && flags[0] == 'K'});
    }
    return list;
}

}  // namespace asftest
