// The TIFF 6.0 header and the first image file directory, read for the
// TIFF result: byte order, magic, first IFD offset, entry count and the
// five tags it reports (ImageWidth 256, ImageLength 257, BitsPerSample 258,
// PhotometricInterpretation 262, SamplesPerPixel 277). The file is open
// only from a successful header read to the end of the IFD read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/eng_result_records.h"

class TiffReader {
public:
    TiffReader() = default;
    ~TiffReader() { Close(); }
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;

    // 0 with the file left open; -1 it does not open, -2 a short read of
    // the header, -3 not a TIFF header (byte order or magic).
    int ReadHeader(const char* path, TIFInfoRecord* record);
    // The first IFD of the file the header read left open; the file is
    // closed on every path. E_FAIL for a short or empty directory, entries
    // cut short by the end of the file, and BitsPerSample values that
    // cannot all be read. Tags the directory lacks read 0.
    HRESULT ReadIFD(TIFInfoRecord* record);

    bool LittleEndian() const { return little_; }
    bool BigEndian() const { return big_; }

private:
    void Close();
    bool ReadExact(void* out, std::size_t n);
    std::uint16_t Word(const std::uint8_t* p) const;
    std::uint32_t Dword(const std::uint8_t* p) const;

    std::FILE* file_ = nullptr;
    bool little_ = false;
    bool big_ = false;
    std::vector<std::uint8_t> table_;
};
