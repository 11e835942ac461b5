// Writes the writer's fixture streams into a folder: wmv3_write_fixtures DIR;
// with --long, the long streams instead (which are not committed).
#include <cstdio>
#include <string>

#include "wmv/support/pb_fixtures.h"
#include "wmv/support/sprite_writer.h"
#include "wmv/support/wmv3_writer.h"

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "--long")) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [--long]\n", argv[0]);
        return 2;
    }
    std::vector<wmvtest::NamedStream> streams;
    if (argc == 3) {
        for (const wmvtest::LongStream& l : wmvtest::LongStreams())
            streams.push_back({l.name, 720, 576, wmvtest::WriteLongStream(l.key_interval)});
    } else {
        streams = wmvtest::FixtureStreams();
    }
    for (const wmvtest::NamedStream& s : streams) {
        const std::string path = std::string(argv[1]) + "/" + s.name + ".rcv";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(s.rcv.data(), 1, s.rcv.size(), f) != s.rcv.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s %d %d\n", s.name.c_str(), s.width, s.height);
    }
    // The sprite streams, in the tests' own container: nothing to give
    // ffmpeg, so they are not listed.
    if (argc == 3) return 0;
    for (const wmvtest::NamedSpriteStream& s : wmvtest::SpriteFixtureStreams()) {
        const std::string path = std::string(argv[1]) + "/" + s.name + ".spr";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
