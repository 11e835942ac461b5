// ReadBits: the MSB-first bit reader of the RealMedia and VC-1 header
// parsers, over the bytes a parser actually read. A field past them reads
// as zero bits and leaves the reader overrun, which ends a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/bit_reader.h"

// count from 0 to 32 bits; 0 yields 0 and reads nothing.
std::uint32_t ReadBits(BitReader& bits, int count);

// The first `limit` bytes of a file (fewer for a shorter one); false when it
// cannot be opened.
bool ReadFileStart(const char* path, std::size_t limit, std::vector<std::uint8_t>* bytes);
