// The boundary to the JPEG library: stream source and destination
// managers, the error exit, the memory limit, and one small wrapper per
// library call. The library reports errors by a jump back into the wrapper
// that called it (no C++ object lives in the frames it jumps over), and the
// wrapper answers false; only the codec's C++ code throws. Internal to the
// image library.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

class BinaryStream;

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    void (*standardEmit)(j_common_ptr, int);
    int lastError;
    int lastWarning;
    int warnings;
    bool sawEofWarning;
};

// The library's two objects and the error manager, in one block.
struct JpegState {
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    JpegErrorManager err;
    bool dCreated;
    bool cCreated;
};

inline constexpr int kJpegInputBufferSize = 102400;
inline constexpr int kJpegOutputBufferSize = 4096;
inline constexpr long kJpegDefaultMemoryLimit = 1000000000L;

// The limit "JPEGMEM" asks for, in bytes: a number of thousands of bytes,
// or of millions with an M after it. -1 when unset or not a number.
long JpegMemoryFromEnvironment(const char* text);

// A zeroed state on the heap; null when memory is short.
JpegState* JpegCreateState();
// Destroys whichever library objects exist, then frees the block.
void JpegDestroyState(JpegState* s);

// Decompression: create the object, attach the stream, keep the APP0
// segments, read the header.
bool JpegOpenDecoder(JpegState* s, BinaryStream* stream);
// Bytes of the whole-image coefficient arrays a file needs (0 for a
// single-scan file, which decodes without them). The library keeps these
// arrays in memory without regard to its limit, so the codec checks them
// against the limit itself.
long long JpegWholeImageBytes(const JpegState* s);
bool JpegStartDecoder(JpegState* s);
// Exactly one scanline into `row`.
bool JpegReadRow(JpegState* s, JSAMPROW row);
bool JpegFinishDecoder(JpegState* s);
void JpegDestroyDecoder(JpegState* s);

// Compression: create the object and attach the stream.
bool JpegOpenEncoder(JpegState* s, BinaryStream* stream);
// Defaults, quality (baseline forced), the fast integer DCT, then the
// compressor started with all tables.
bool JpegStartEncoder(JpegState* s, int quality);
bool JpegWriteRow(JpegState* s, JSAMPROW row);
bool JpegFinishEncoder(JpegState* s);
void JpegDestroyEncoder(JpegState* s);
