/*
 * Recognises image formats from their first bytes and reads size and bit depth from their headers
 * without decoding pixels. DetectFile and DetectMemory each set up a stream owned by the detector
 * and pass it to DetectStream, which tries the signature tests in a fixed order until one returns
 * 0. ReadHeader then picks the reader for a type, and each reader repeats its own test first.
 * Results are 0 for success and -1 for failure, and a failed reader leaves the info record
 * untouched. Tests and readers seek to absolute offsets, so they do not depend on where the stream
 * stood.
 */
#include "image/image_type_detector.h"

#include <cstring>

namespace {

// Reads n bytes at an absolute offset; false unless all of them arrived.
bool ReadAt(MediaStream* s, std::int64_t offset, void* buf, int n) {
    if (s->Seek(offset, 0) < 0) return false;
    return s->Read(buf, n) == n;
}

// Little- and big-endian fields at an offset; 0 when the bytes are missing.
std::uint32_t U8At(MediaStream* s, std::int64_t off) {
    std::uint8_t b = 0;
    return ReadAt(s, off, &b, 1) ? b : 0;
}
// The ok flag tells a stored 0 from missing bytes. Callers ask for it on the field furthest into
// the file, since its presence implies that the earlier ones exist.
std::uint32_t U16At(MediaStream* s, std::int64_t off, bool* ok = nullptr) {
    std::uint8_t b[2] = {0, 0};
    const bool got = ReadAt(s, off, b, 2);
    if (ok) *ok = got;
    return got ? static_cast<std::uint32_t>(b[0] | (b[1] << 8)) : 0;
}
std::uint32_t U32At(MediaStream* s, std::int64_t off) {
    std::uint8_t b[4] = {0, 0, 0, 0};
    if (!ReadAt(s, off, b, 4)) return 0;
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// A negative size, meaning that the stream cannot tell, counts as too short.
bool SizeAtLeast(MediaStream* s, std::int64_t n) {
    const std::int64_t size = s->GetSize();
    return size >= 0 && size >= n;
}

bool IsBmpType(const std::uint8_t t[2]) {
    static const char* const kTypes[] = {"BM", "BA", "IC", "CP", "CI"};
    for (const char* k : kTypes)
        if (t[0] == static_cast<std::uint8_t>(k[0]) && t[1] == static_cast<std::uint8_t>(k[1])) return true;
    return false;
}

// Reads sequentially from the current position (the JPEG walk).
bool ReadNext(MediaStream* s, std::uint8_t* buf, int n) { return s->Read(buf, n) == n; }

}  // namespace

ImageTypeDetector::ImageTypeDetector() = default;

// Streams handed out earlier die with the detector.
ImageTypeDetector::~ImageTypeDetector() {
    delete fileStream_;
    delete memoryStream_;
}

// The stream is kept after the call, even when the open failed, so that ImageFile can check
// whether a file was opened. It lasts until the next DetectFile. A failed open returns before type
// is written, so callers preset it.
int ImageTypeDetector::DetectFile(const char* path, VTL_ImgType* type) {
    delete fileStream_;
    fileStream_ = new StdioMediaStream();
    if (!path || fileStream_->Open(path, "rb") != 0) return -1;
    return DetectStream(fileStream_, type);
}

int ImageTypeDetector::DetectMemory(const void* buffer, std::int64_t size, VTL_ImgType* type) {
    delete memoryStream_;
    memoryStream_ = new MemoryMediaStream();
    if (!buffer || size < 0 || memoryStream_->Attach(buffer, size) != 0) return -1;
    return DetectStream(memoryStream_, type);
}

// Detects first because the reader needs both the type and the memory stream that DetectMemory
// leaves behind.
int ImageTypeDetector::ReadMemoryHeader(const void* buffer, std::int64_t size, ImageHeaderInfo* info) {
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    if (DetectMemory(buffer, size, &type) != 0) return -1;
    return ReadHeader(memoryStream_, type, info);
}

int ImageTypeDetector::DetectStream(MediaStream* stream, VTL_ImgType* type) {
    if (type) *type = VTL_IMG_UNKNOWN;
    if (!stream || !type) return -1;
    struct Test {
        int (*fn)(MediaStream*);
        VTL_ImgType type;
    };
    // The first match wins, so order matters where tests overlap. TGA has no signature and is
    // judged by plausible fields; bytes starting 10, 0, 1 could pass for PCX as well as for TGA,
    // and PCX is asked first. A TIFF start cannot pass TestTGA, as its third byte is no accepted
    // image type.
    static const Test kOrder[] = {{TestBMP, VTL_IMG_BMP}, {TestJPEG, VTL_IMG_JPG}, {TestPNG, VTL_IMG_PNG},
                                  {TestGIF, VTL_IMG_GIF}, {TestPCX, VTL_IMG_PCX},  {TestTGA, VTL_IMG_TGA},
                                  {TestTIFF, VTL_IMG_TIF}};
    for (const Test& t : kOrder) {
        if (t.fn(stream) == 0) {
            *type = t.type;
            return 0;
        }
    }
    return -1;
}

int ImageTypeDetector::ReadHeader(MediaStream* stream, int type, ImageHeaderInfo* info) {
    if (!stream || !info || type == VTL_IMG_UNKNOWN) return -1;
    switch (type) {
        case VTL_IMG_BMP:
            return ReadBMPHeader(stream, info);
        case VTL_IMG_JPG:
            return ReadJPEGHeader(stream, info);
        case VTL_IMG_PCX:
            return ReadPCXHeader(stream, info);
        case VTL_IMG_PNG:
            return ReadPNGHeader(stream, info);
        case VTL_IMG_GIF:
            return ReadGIFHeader(stream, info);
        case VTL_IMG_TGA:
            return ReadTGAHeader(stream, info);
        default:
            return -1;
    }
}

// ---- signature tests --------------------------------------------------------

int ImageTypeDetector::TestBMP(MediaStream* s) {
    std::uint8_t t[2] = {0, 0};
    if (!ReadAt(s, 0, t, 2)) return -1;
    return IsBmpType(t) ? 0 : -1;
}

int ImageTypeDetector::TestJPEG(MediaStream* s) {
    std::uint8_t b[10] = {};
    if (!ReadAt(s, 0, b, 10)) return -1;
    if (b[0] != 0xFF || b[1] != 0xD8) return -1;
    // Two bytes of start marker, two of segment marker and two of length put the identifier at
    // offset 6. A JPEG whose first segment is of another kind is not recognised.
    return std::memcmp(b + 6, "Exif", 4) == 0 || std::memcmp(b + 6, "JFIF", 4) == 0 ? 0 : -1;
}

int ImageTypeDetector::TestPNG(MediaStream* s) {
    static const std::uint8_t kSig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t b[16] = {};
    if (!ReadAt(s, 0, b, 16)) return -1;
    // The first chunk's name follows the 8 signature bytes and 4 length bytes, hence offset 12.
    return std::memcmp(b, kSig, 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0 ? 0 : -1;
}

int ImageTypeDetector::TestGIF(MediaStream* s) {
    std::uint8_t b[6] = {};
    if (!ReadAt(s, 0, b, 6)) return -1;
    if (std::memcmp(b, "GIF", 3) != 0) return -1;
    if (b[3] < '0' || b[3] > '9' || b[4] < '0' || b[4] > '9') return -1;
    // Accepts any two digits and a lower-case letter, so "GIF89a" passes without a list of
    // versions.
    return b[5] >= 'a' && b[5] <= 'z' ? 0 : -1;
}

int ImageTypeDetector::TestPCX(MediaStream* s) {
    if (!SizeAtLeast(s, 12)) return -1;
    if (U8At(s, 0) != 10 || U8At(s, 2) != 1 || U8At(s, 3) > 32) return -1;
    const std::uint32_t xmin = U16At(s, 4), ymin = U16At(s, 6), xmax = U16At(s, 8);
    bool ok = false;
    const std::uint32_t ymax = U16At(s, 10, &ok);
    if (!ok) return -1;
    // The corners are inclusive, so equal values describe one pixel and are valid.
    return xmax >= xmin && ymax >= ymin ? 0 : -1;
}

int ImageTypeDetector::TestTGA(MediaStream* s) {
    std::uint8_t h[18] = {};
    const bool got = ReadAt(s, 0, h, 18);
    const std::int64_t idLen = h[0], imageType = h[2];
    const std::int64_t mapLen = h[5] | (h[6] << 8), entryBits = h[7];
    const std::int64_t width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8), depth = h[16];
    const std::int64_t size = s->GetSize();
    if (size < 0) return -1;
    if (imageType == 1 || imageType == 2 || imageType == 3) {
        // Uncompressed data has a size that can be computed: 640 by 480 at 24 bits without id or
        // map needs 18 + 3 * 640 * 480 = 921618 bytes. Rounding up makes 15 bits take 2 bytes, and
        // 64-bit values keep the largest products from overflowing.
        const std::int64_t need =
            18 + idLen + (entryBits + 7) / 8 * mapLen + (depth + 7) / 8 * width * height;
        if (size < need) return -1;
    } else if (imageType == 9 || imageType == 10 || imageType == 11) {
        // The size of run-length data cannot be foretold from the header, so only the header
        // itself is required.
        if (size < 18) return -1;
    } else {
        return -1;
    }
    if (!got) return -1;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return -1;
    return width != 0 && height != 0 ? 0 : -1;
}

// Either byte order is accepted. ReadHeader has no case for TIFF and returns -1, so only the type
// is available.
int ImageTypeDetector::TestTIFF(MediaStream* s) {
    static const std::uint8_t kLe[4] = {0x49, 0x49, 0x2A, 0x00};
    static const std::uint8_t kBe[4] = {0x4D, 0x4D, 0x00, 0x2A};
    std::uint8_t b[4] = {};
    if (!ReadAt(s, 0, b, 4)) return -1;
    return std::memcmp(b, kLe, 4) == 0 || std::memcmp(b, kBe, 4) == 0 ? 0 : -1;
}

// ---- header readers -----------------------------------------------------------

int ImageTypeDetector::ReadBMPHeader(MediaStream* s, ImageHeaderInfo* info) {
    if (!info || TestBMP(s) != 0) return -1;
    std::int64_t pos = 0;
    std::uint8_t t[2] = {0, 0};
    ReadAt(s, pos, t, 2);
    // An array header of 14 bytes stands before the real file header, and several may follow each
    // other. Clearing t before each read ends the loop when the file runs out.
    while (t[0] == 'B' && t[1] == 'A') {
        pos += 14;
        t[0] = t[1] = 0;
        ReadAt(s, pos, t, 2);
    }
    // The info header starts 14 bytes after the type. Its first field is its own size: 12 marks
    // the old form with 16-bit dimensions, which moves the bit count from offset 14 to 10.
    const std::int64_t hdr = pos + 2 + 12;
    const std::uint32_t size = U32At(s, hdr);
    std::uint32_t w, h;
    bool ok = false;
    std::uint32_t bits;
    if (size == 12) {
        w = U16At(s, hdr + 4);
        h = U16At(s, hdr + 6);
        bits = U16At(s, hdr + 10, &ok);
    } else {
        w = U32At(s, hdr + 4);
        h = U32At(s, hdr + 8);
        bits = U16At(s, hdr + 14, &ok);
    }
    if (!ok) return -1;
    info->dwWidth = w;
    info->dwHeight = h;
    info->dwBitCount = bits;
    return 0;
}

int ImageTypeDetector::ReadJPEGHeader(MediaStream* s, ImageHeaderInfo* info) {
    if (!info || TestJPEG(s) != 0) return -1;
    if (s->Seek(0, 0) < 0) return -1;
    for (;;) {
        std::uint8_t m[2];
        if (!ReadNext(s, m, 2) || m[0] != 0xFF) return -1;
        const std::uint8_t marker = m[1];
        // The start marker has no length field, so nothing is skipped.
        if (marker == 0xD8) continue;
        if (marker == 0xD9) return -1;
        // The 8 bytes read here are length (2), precision, height (2), width (2) and component
        // count. Precision 8 with 3 components gives 24 bits.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA) {
            std::uint8_t f[8];
            if (!ReadNext(s, f, 8)) return -1;
            const std::uint32_t precision = f[2];
            info->dwHeight = static_cast<std::uint32_t>((f[3] << 8) | f[4]);
            info->dwWidth = static_cast<std::uint32_t>((f[5] << 8) | f[6]);
            info->dwBitCount = precision * f[7];
            return 0;
        }
        std::uint8_t l[2];
        if (!ReadNext(s, l, 2)) return -1;
        const int len = (l[0] << 8) | l[1];
        // A length below 2 would step back onto the marker for ever.
        if (len < 2) return -1;
        // The length includes its own two bytes, which are already read: a length of 16 skips 14
        // more.
        if (s->Seek(len - 2, 1) < 0) return -1;
    }
}

int ImageTypeDetector::ReadPNGHeader(MediaStream* s, ImageHeaderInfo* info) {
    if (!info || TestPNG(s) != 0 || !SizeAtLeast(s, 26)) return -1;
    std::uint8_t b[10];
    if (!ReadAt(s, 16, b, 10)) return -1;
    // PNG stores its numbers with the high byte first, unlike the fields read through U16At and
    // U32At.
    const std::uint32_t w = (static_cast<std::uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    const std::uint32_t h = (static_cast<std::uint32_t>(b[4]) << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
    std::uint32_t depth = b[8];
    const std::uint32_t colourType = b[9];
    std::uint32_t channels = 1;
    // The bit count is not always the stored one. Grey counts as 24 bits, colour types with alpha
    // as 32, and 16-bit RGB is cut to 24; a palette picture keeps its depth, so 4 bits stay 4.
    if (colourType != 3 && (colourType & 2)) channels = 3;
    if (colourType & 4) {
        channels = 4;
        depth = 8;
    } else {
        if (colourType == 0) {
            channels = 3;
            depth = 8;
        }
        if (depth > 8) depth = 8;
    }
    info->dwWidth = w;
    info->dwHeight = h;
    info->dwBitCount = channels * depth;
    return 0;
}

int ImageTypeDetector::ReadPCXHeader(MediaStream* s, ImageHeaderInfo* info) {
    if (!info || TestPCX(s) != 0 || !SizeAtLeast(s, 12)) return -1;
    const std::uint32_t bits = U8At(s, 3);
    const std::uint32_t xmin = U16At(s, 4), ymin = U16At(s, 6), xmax = U16At(s, 8);
    bool ok = false;
    const std::uint32_t ymax = U16At(s, 10, &ok);
    if (!ok || xmax < xmin || ymax < ymin) return -1;
    // Inclusive corners need the added 1: columns 0 to 639 are 640 wide.
    info->dwWidth = xmax - xmin + 1;
    info->dwHeight = ymax - ymin + 1;
    info->dwBitCount = bits;
    return 0;
}

int ImageTypeDetector::ReadGIFHeader(MediaStream* s, ImageHeaderInfo* info) {
    if (!info || TestGIF(s) != 0 || !SizeAtLeast(s, 11)) return -1;
    std::uint8_t b[5];
    if (!ReadAt(s, 6, b, 5)) return -1;
    info->dwWidth = static_cast<std::uint32_t>(b[0] | (b[1] << 8));
    info->dwHeight = static_cast<std::uint32_t>(b[2] | (b[3] << 8));
    // Bits 4 to 6 hold the depth less one: 0xF7 shifted by 4 and masked with 7 gives 7, so 8 bits
    // are reported.
    info->dwBitCount = ((b[4] >> 4) & 7u) + 1;
    return 0;
}

int ImageTypeDetector::ReadTGAHeader(MediaStream* s, ImageHeaderInfo* info) {
    if (!info || TestTGA(s) != 0 || !SizeAtLeast(s, 18)) return -1;
    std::uint8_t h[18];
    if (!ReadAt(s, 0, h, 18)) return -1;
    // TestTGA has already ruled out a zero width or height and depths other than 8, 15, 16, 24 and
    // 32.
    info->dwWidth = static_cast<std::uint32_t>(h[12] | (h[13] << 8));
    info->dwHeight = static_cast<std::uint32_t>(h[14] | (h[15] << 8));
    info->dwBitCount = h[16];
    return 0;
}
