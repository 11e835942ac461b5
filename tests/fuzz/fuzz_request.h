// The fuzz target over the public request path, and what its replay needs
// to build inputs: the first byte of an input picks the file's extension,
// the second (in the request target) the picture's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// The extensions an input's first byte picks from (modulo the count); the
// last is the empty one.
std::size_t FuzzExtensionCount();
const char* FuzzExtension(std::size_t index);
// The index of a file name's own extension, or of the empty one.
std::size_t FuzzExtensionIndex(const std::string& name);
// The times an input's second byte picks from (modulo the count) in the
// targets that take one; 0 where the layout has no time byte.
std::size_t FuzzTimeCount();
// How many inputs gave a result so far.
std::size_t FuzzHandledCount();
