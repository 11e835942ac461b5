// Writes the seeds of fuzz_wma: each stream kind of the decoder's tests,
// whole, at a few piece sizes.
//
//   fuzz_wma_seeds OUTDIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_wma.h"

// Turns each entry of Kinds() into three files in the target's own input layout, two leading bytes
// and then the packets, and stops with status 1 at the first stream found failed.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_wma_seeds OUTDIR\n");
        return 2;
    }
    // This overload throws on failure; a folder that already exists is no error.
    std::filesystem::create_directories(argv[1]);
    const auto& kinds = wmafuzz::Kinds();
    int written = 0;
    for (std::size_t k = 0; k < kinds.size(); ++k)
        for (int piece : {4, 127, 255}) {
            std::string name = std::string(argv[1]) + "/wma-" + std::to_string(k) + "-" + std::to_string(piece);
            std::ofstream out(name, std::ios::binary);
            // The target takes this byte modulo the same Kinds() count, so an index below the
            // count picks its own kind.
            out.put(static_cast<char>(k));
            // The target adds one: 4 becomes pieces of 5, and 255 becomes 256.
            out.put(static_cast<char>(piece));
            // No lengths go between packets, because the target cuts the body at the first
            // packet's size.
            for (const auto& p : kinds[k].packets) out.write(reinterpret_cast<const char*>(p.data()), p.size());
            if (!out) {
                std::fprintf(stderr, "fuzz_wma_seeds: cannot write %s\n", name.c_str());
                return 1;
            }
            ++written;
        }
    std::fprintf(stderr, "fuzz_wma_seeds: %d seeds\n", written);
    return 0;
}
