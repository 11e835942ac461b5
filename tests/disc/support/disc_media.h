// Small helpers for tests that put crafted media into scratch drives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/support/udf_writer.h"

namespace disctest {

// Writes the image under the process folder and returns a description of
// the medium holding it ("extra" lines are appended).
std::string MediumWithImage(const std::string& medium, const Bytes& image, const std::string& name,
                            const std::string& extra = "");
// The image of a committed packed image, unpacked.
Bytes CommittedImage(const char* name);

// The READ(10) commands of a drive since its log was cleared: (LBA, count).
std::vector<std::pair<std::uint32_t, std::uint32_t>> Reads(char letter);
// Number of commands with the given operation code.
std::size_t CommandCount(char letter, std::uint8_t opcode);

void PutLe32(Bytes* image, std::size_t at, std::uint32_t v);
void PutLe16(Bytes* image, std::size_t at, std::uint16_t v);

}  // namespace disctest
