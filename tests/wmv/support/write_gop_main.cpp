// Writes one long writer stream: wmv3_write_gop OUT.rcv WIDTH HEIGHT SECONDS
// (25 pictures a second, a key frame every 12).
#include <cstdio>
#include <cstdlib>

#include "wmv/support/gop_stream.h"

int main(int argc, char** argv) {
    const int width = argc == 5 ? std::atoi(argv[2]) : 0, height = argc == 5 ? std::atoi(argv[3]) : 0;
    const int seconds = argc == 5 ? std::atoi(argv[4]) : 0;
    if (width < 16 || height < 16 || width > 4096 || height > 4096 || seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "usage: %s OUT.rcv WIDTH HEIGHT SECONDS (16..4096, 1..3600)\n", argv[0]);
        return 2;
    }
    const wmvtest::Bytes rcv = wmvtest::WriteGopStream(width, height, seconds * 25, 1);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(rcv.data(), 1, rcv.size(), f) != rcv.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
