/*
 * Reads header fields of up to 32 bits and loads the first bytes of a file.
 */
#include "media/video/header_bits.h"

#include <cstdio>

#include "platform/crt_io.h"

std::uint32_t ReadBits(BitReader& bits, int count) {
    if (count <= 0) return 0;
    if (count > 32) count = 32;
    if (count <= 24) return bits.ReadBits24(count);
    // ReadBits24 is asked for at most 24 bits, so a longer field is read in two parts, upper bits
    // first.
    const std::uint32_t high = bits.ReadBits24(count - 16);
    return high << 16 | bits.ReadBits24(16);
}

bool ReadFileStart(const char* path, std::size_t limit, std::vector<std::uint8_t>* bytes) {
    std::FILE* file = platform::OpenStdioFile(path, "rb");  // drive letters work here too
    if (!file) return false;
    bytes->assign(limit, 0);
    bytes->resize(std::fread(bytes->data(), 1, limit, file));
    std::fclose(file);
    return true;
}
