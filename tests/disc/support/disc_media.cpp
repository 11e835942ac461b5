/*
 * Turns crafted UDF images into medium descriptions and reads back what a drive was asked to do. A
 * test stores its image with MediumWithImage, hands the returned text to InsertMedium, and
 * afterwards counts or decodes the commands in the emulated drive's log.
 */
#include "disc/support/disc_media.h"

#include "disc/support/disc_fixture.h"
#include "platform/disc_emulated.h"

namespace disctest {

std::string MediumWithImage(const std::string& medium, const Bytes& image, const std::string& name,
                            const std::string& extra) {
    // Using a name twice in one process overwrites the earlier image.
    const auto path = ProcessDir() / name;
    WriteImage(path, image);
    return "medium " + medium + "\nimage \"" + path.string() + "\"\n" + extra;
}

Bytes CommittedImage(const char* name) { return ReadImage(DiscData() / name); }

std::vector<std::pair<std::uint32_t, std::uint32_t>> Reads(char letter) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& c : platform::EmulatedDriveCommands(letter)) {
        // Shorter commands are skipped because the count is read from bytes 7 and 8.
        if (c.size() < 9 || c[0] != 0x28) continue;
        // The address is big-endian: bytes 0, 0, 1, 0 give LBA 256.
        const std::uint32_t lba =
            std::uint32_t{c[2]} << 24 | std::uint32_t{c[3]} << 16 | std::uint32_t{c[4]} << 8 | c[5];
        out.emplace_back(lba, std::uint32_t{c[7]} << 8 | c[8]);
    }
    return out;
}

std::size_t CommandCount(char letter, std::uint8_t opcode) {
    std::size_t n = 0;
    for (const auto& c : platform::EmulatedDriveCommands(letter))
        if (!c.empty() && c[0] == opcode) ++n;
    return n;
}

void PutLe32(Bytes* image, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*image)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLe16(Bytes* image, std::size_t at, std::uint16_t v) {
    (*image)[at] = static_cast<std::uint8_t>(v);
    (*image)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace disctest
