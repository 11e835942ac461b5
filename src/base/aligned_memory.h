// Aligned blocks for vector kernels, CPU-level block copy and fills, and
// the two text converters of the ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vtlqro/vtlbase.h>

// size + header; flag nonzero asks for 16-byte alignment. Null on failure
// (including a size whose header arithmetic would overflow).
void* AlignedMalloc(std::size_t size, int align16);
void* AlignedCalloc(std::size_t size, int align16);
// Always 16-byte aligned; keeps min(old, new) bytes; on failure returns null
// and the old block stays the caller's.
void* AlignedRealloc(void* block, std::size_t size);
void AlignedFree(void* block);

// Row pointer array into one aligned block; each row 16-byte aligned with
// its stride rounded up to 16. Null on failure or for zero rows.
std::uint8_t** AllocRowArray(std::size_t rowBytes, std::size_t rows);
void FreeRowArray(std::uint8_t** rows);

void FastMemcpy(void* dst, const void* src, std::size_t count);
void FillBytes(void* dst, std::uint8_t value, std::size_t count);
void FillDwords(void* dst, std::uint32_t value, std::size_t count);
void ZeroBytes(void* dst, std::size_t count);

inline constexpr int kAnsiToWideChars = 260;
// Converts into a buffer of 260 UTF-16 units, always terminated; a text
// that does not fit gives an empty string. Returns the buffer.
OLECHAR* AnsiToWide(const char* text, OLECHAR* buffer);
// Returns the bytes written including the terminator, 0 on failure (the
// buffer then holds an empty string when size > 0).
int WideToAnsi(const OLECHAR* text, char* buffer, int size);
