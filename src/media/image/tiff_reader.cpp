/*
 * Parses a TIFF header and its first directory with plain stdio reads. ReadHeader must come first:
 * it opens the file, settles the byte order that Word and Dword use from then on, and stores the
 * directory offset in the record. ReadIFD then loads the whole entry table into memory, picks out
 * the reported tags and closes the file however it ends.
 */
#include "media/image/tiff_reader.h"

#include "platform/crt_io.h"

namespace {

constexpr std::uint16_t kTagImageWidth = 256;
constexpr std::uint16_t kTagImageLength = 257;
constexpr std::uint16_t kTagBitsPerSample = 258;
constexpr std::uint16_t kTagPhotometric = 262;
constexpr std::uint16_t kTagSamplesPerPixel = 277;
constexpr std::uint16_t kTypeShort = 3;
// An entry is a tag (2 bytes), a type (2), a value count (4) and a field (4) holding the value
// itself or its file offset.
constexpr std::size_t kEntryBytes = 12;
// SamplesPerPixel is a SHORT, so no picture has more BitsPerSample values.
constexpr std::uint32_t kMaxSamples = 0xFFFF;

}  // namespace

// Can be called repeatedly, since file_ is nulled. shrink_to_fit asks for the table's memory back,
// which clear() alone would keep.
void TiffReader::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    table_.clear();
    table_.shrink_to_fit();
}

bool TiffReader::ReadExact(void* out, std::size_t n) { return std::fread(out, 1, n, file_) == n; }

std::uint16_t TiffReader::Word(const std::uint8_t* p) const {
    return big_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t TiffReader::Dword(const std::uint8_t* p) const {
    // The casts come before the shifts because a byte promotes to int, where 0x80 << 24 would
    // reach the sign bit.
    return big_ ? static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                      static_cast<std::uint32_t>(p[2]) << 8 | p[3]
                : static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
                      static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

int TiffReader::ReadHeader(const char* path, TIFInfoRecord* record) {
    Close();
    file_ = path ? platform::OpenStdioFile(path, "rb") : nullptr;
    if (!file_) return -1;
    std::uint8_t h[8];
    if (!ReadExact(h, 4)) {
        Close();
        return -2;
    }
    // Both words are put together low byte first, before the file's own order is known. A
    // little-endian magic therefore reads 42 and a big-endian one, bytes 00 2A, reads 0x2A00.
    record->ByteOrder = static_cast<WORD>(h[0] | h[1] << 8);
    record->Magic = static_cast<WORD>(h[2] | h[3] << 8);
    if (record->ByteOrder == 0x4949 && record->Magic == 42) {
        little_ = true;
        big_ = false;
    } else if (record->ByteOrder == 0x4D4D && record->Magic == 0x2A00) {
        little_ = false;
        big_ = true;
    } else {
        Close();
        return -3;
    }
    if (!ReadExact(h + 4, 4)) {
        Close();
        return -2;
    }
    // Dword depends on big_, so the offset can be decoded only after the byte order is settled.
    record->FirstIFDOffset = Dword(h + 4);
    return 0;
}

HRESULT TiffReader::ReadIFD(TIFInfoRecord* record) {
    if (!file_) return E_FAIL;
    // Its destructor closes the file and empties table_ on each return below, so the early exits
    // need no cleanup.
    struct Closer {
        TiffReader* r;
        ~Closer() { r->Close(); }
    } closer{this};

    // What this file does not say reads 0, not the last file's values.
    record->dwBitCount = 0;
    record->EntryCount = 0;
    record->ImageWidth = 0;
    record->ImageLength = 0;
    record->PhotometricInterpretation = 0;
    record->BitsPerSampleField = 0;
    record->SamplesPerPixel = 0;

    // After the 8-byte header the file already stands at offset 8, so a directory there needs no
    // seek.
    if (record->FirstIFDOffset != 8 &&
        std::fseek(file_, static_cast<long>(record->FirstIFDOffset), SEEK_SET) != 0)
        return E_FAIL;
    std::uint8_t countBytes[2];
    if (!ReadExact(countBytes, 2)) return E_FAIL;
    const std::uint16_t count = Word(countBytes);
    if (count == 0) return E_FAIL;
    record->EntryCount = count;
    try {
        // count is 16 bits, so the table takes at most 65535 * 12 = 786420 bytes.
        table_.assign(static_cast<std::size_t>(count) * kEntryBytes, 0);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (!ReadExact(table_.data(), table_.size())) return E_FAIL;

    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = table_.data() + i * kEntryBytes;
        const std::uint16_t tag = Word(e);
        const std::uint16_t type = Word(e + 2);
        const std::uint32_t values = Dword(e + 4);
        const std::uint8_t* field = e + 8;
        // A SHORT sits in the first two bytes of the field. In a big-endian file 640 is stored as
        // 02 80 00 00, which Dword would read as 41943040.
        const std::uint32_t value = type == kTypeShort ? Word(field) : Dword(field);
        switch (tag) {
            case kTagImageWidth:
                record->ImageWidth = value;
                break;
            case kTagImageLength:
                record->ImageLength = value;
                break;
            case kTagPhotometric:
                record->PhotometricInterpretation = value;
                break;
            case kTagSamplesPerPixel:
                record->SamplesPerPixel = value;
                break;
            case kTagBitsPerSample: {
                record->BitsPerSampleField = Dword(field);
                if (values <= 1) {
                    record->dwBitCount = value;
                } else if (values == 2) {
                    // Two SHORTs fill the four bytes exactly, so they are read in place: 8 and 8
                    // give 16.
                    record->dwBitCount = static_cast<DWORD>(Word(field)) + Word(field + 2);
                } else {
                    // From three values on, the field is a file offset. Moving the file position
                    // does no harm to the loop, as the entries are already in table_.
                    if (values > kMaxSamples ||
                        std::fseek(file_, static_cast<long>(Dword(field)), SEEK_SET) != 0)
                        return E_FAIL;
                    std::uint32_t sum = 0;
                    for (std::uint32_t k = 0; k < values; ++k) {
                        std::uint8_t sample[2];
                        if (!ReadExact(sample, 2)) return E_FAIL;
                        // The bit count is the sum over the samples: 8, 8, 8 gives 24. Even 65535
                        // samples of 65535 stay below 2^32.
                        sum += Word(sample);
                    }
                    record->dwBitCount = sum;
                }
                break;
            }
            default:
                break;
        }
    }
    return S_OK;
}
