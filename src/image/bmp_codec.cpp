/*
 * Reads and writes Windows and OS/2 bitmaps through the stream that the base class attaches. For
 * reading, Open parses the headers into info_ and file_ and leaves the stream just behind them;
 * Decode then checks the target buffer and lets DecodeRows read on from that point, first the
 * palette, then masks or pixel rows. Nothing in DecodeRows seeks, so the headers must have been
 * read and the stream left where they end. DescribesPicture uses the same header fields to compare
 * the bytes in the file with the picture size before pixels are decoded. Write goes the other way
 * and builds the 54 header bytes from the picture itself.
 */
#include "image/bmp_codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/exceptions.h"
#include "base/int_ops.h"
#include "image/resample.h"

namespace {

using base::Le16;
using base::Le32;
// Stores the low 16 bits, low byte first, whatever the byte order of the machine. Higher bits are
// dropped, which Put32 relies on when it passes its whole value for the lower half.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// A short read counts as failure, and the bytes that did arrive stay consumed: the stream is not
// moved back.
bool ReadExact(BinaryStream* s, void* buf, int n) { return s->Read(buf, n) == n; }

// Byte source for the run-length data: -1 once the data end.
class ByteReader {
public:
    explicit ByteReader(BinaryStream* s) : s_(s) {}
    // Refills the buffer when it is used up, so the stream itself may stand up to 4096 bytes ahead
    // of the byte returned here. Nothing else may read the stream in between.
    int Next() {
        if (pos_ == len_) {
            if (eof_) return -1;
            const int n = s_->Read(buf_, sizeof buf_);
            if (n <= 0) {
                // The end is remembered, so later calls answer -1 without asking the stream again.
                eof_ = true;
                return -1;
            }
            len_ = n;
            pos_ = 0;
        }
        return buf_[pos_++];
    }
    // False when the data end first. A count of zero or less skips nothing and gives true.
    bool Skip(int n) {
        while (n-- > 0)
            if (Next() < 0) return false;
        return true;
    }

private:
    BinaryStream* s_;
    std::uint8_t buf_[4096];
    int pos_ = 0, len_ = 0;
    bool eof_ = false;
};

// Writes one palette index (8-bit buffers) or its colour (24/32-bit).
inline void PutIndex(std::uint8_t* row, int x, int bpp, const std::uint8_t* pal, std::uint8_t index) {
    if (bpp == 1) {
        row[x] = index;
        return;
    }
    std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * bpp;
    p[0] = pal[4 * index];
    p[1] = pal[4 * index + 1];
    p[2] = pal[4 * index + 2];
    if (bpp == 4) p[3] = 0;
}

// For buffers with 3 or 4 bytes per pixel; the fourth byte is cleared so that it does not keep old
// buffer contents.
inline void PutBgr(std::uint8_t* row, int x, int bpp, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * bpp;
    p[0] = b;
    p[1] = g;
    p[2] = r;
    if (bpp == 4) p[3] = 0;
}

std::uint64_t FileRowBytes(std::int64_t width, int bits) {
    // Rounds the row up to whole 32-bit units. Five pixels of 24 bits are 120 bits: (120 + 31) /
    // 32 gives 4 units, so 16 bytes for 15 bytes of pixels. The 64-bit arithmetic keeps a large
    // width from overflowing.
    return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
}

// The compressions a bitmap may name: none, RLE8, RLE4 and bit fields.
// Other values (JPEG and PNG payloads, or no defined value at all) are not
// pixel rows this codec can read.
constexpr std::uint32_t kLastKnownCompression = 3;

}  // namespace

BMPCodec::BMPCodec() = default;
BMPCodec::~BMPCodec() = default;

bool BMPCodec::Open(const OLECHAR* path, int mode, BinaryStream* given) {
    if (!AttachStream(path, mode, given)) return false;
    // Any mode but 0 has no headers to read, so an attached stream is enough.
    if (mode != 0) return true;
    try {
        return ReadHeaders();
    } catch (...) {
        // An exception while the headers are read becomes a plain refusal, the same answer as for
        // a file of another type.
        return false;
    }
}

bool BMPCodec::ReadHeaders() {
    std::uint8_t t[2];
    if (!ReadExact(stream, t, 2)) return false;
    // An OS/2 bitmap array puts a 14-byte header before the bitmap: the two type bytes and these
    // 12. The loop steps over such headers until another type turns up, which then belongs to the
    // file header read below.
    while (t[0] == 'B' && t[1] == 'A') {
        std::uint8_t skip[12];
        if (!ReadExact(stream, skip, 12) || !ReadExact(stream, t, 2)) return false;
    }
    std::uint8_t fh[12];
    if (!ReadExact(stream, fh, 12)) return false;
    const std::uint16_t type = Le16(t);
    static const char* const kTypes[] = {"BA", "BM", "IC", "CP", "CI"};
    bool known = false;
    for (const char* k : kTypes) known = known || (t[0] == k[0] && t[1] == k[1]);
    if (!known) return false;
    file_.bfType = type;
    file_.bfSize = Le32(fh);
    file_.bfReserved1 = Le16(fh + 4);
    file_.bfReserved2 = Le16(fh + 6);
    file_.bfOffBits = Le32(fh + 8);

    std::uint8_t sz[4];
    // The size field comes first because it decides the layout of what follows: 8 more bytes of
    // 16-bit fields for a size of 12, otherwise 36 more bytes to complete the common 40.
    if (!ReadExact(stream, sz, 4)) return false;
    info_ = {};
    info_.biSize = Le32(sz);
    if (info_.biSize == 12) {
        std::uint8_t c[8];
        if (!ReadExact(stream, c, 8)) return false;
        // The short header stores width and height as unsigned 16-bit numbers, so they reach 65535
        // and are never negative. Fields it lacks, such as the compression, keep the zero set
        // above.
        info_.biWidth = Le16(c);
        info_.biHeight = Le16(c + 2);
        info_.biPlanes = Le16(c + 4);
        info_.biBitCount = Le16(c + 6);
    } else {
        std::uint8_t h[36];
        if (!ReadExact(stream, h, 36)) return false;
        info_.biWidth = static_cast<LONG>(Le32(h));
        info_.biHeight = static_cast<LONG>(Le32(h + 4));
        info_.biPlanes = Le16(h + 8);
        info_.biBitCount = Le16(h + 10);
        info_.biCompression = Le32(h + 12);
        info_.biSizeImage = Le32(h + 16);
        info_.biXPelsPerMeter = static_cast<LONG>(Le32(h + 20));
        info_.biYPelsPerMeter = static_cast<LONG>(Le32(h + 24));
        info_.biClrUsed = Le32(h + 28);
        info_.biClrImportant = Le32(h + 32);
    }
    // For a size of 56 the last 16 bytes are still unread here; DecodeRows takes them as the
    // colour masks of 16-bit pictures.
    if (info_.biSize != 12 && info_.biSize != 40 && info_.biSize != 56) return false;
    // A negative height would mean rows stored from the top down. Refusing it here lets DecodeRows
    // assume that the first row in the file is the bottom one.
    if (info_.biWidth <= 0 || info_.biHeight <= 0) return false;
    threeBytePalette_ = info_.biSize != 40;
    dataStart_ = stream->Tell();
    width = info_.biWidth;
    height = info_.biHeight;
    bitCount = info_.biBitCount;
    colourClass = 0;
    return true;
}

// Either pointer may be null when the caller does not want that header. The answer is 1 in each
// case.
int BMPCodec::GetHeaders(VTL_BMPFileHeader* fileHeader, VTL_BMPInfoHeader* infoHeader) const {
    if (fileHeader) *fileHeader = file_;
    if (infoHeader) *infoHeader = info_;
    return 1;
}

// Rows without compression are stored as they stand, padded to 4 bytes,
// so the file must hold all of them. A run-length pair (a count and a value,
// two bytes) paints at most 255 pixels, so RLE4 and RLE8 data describe at
// most 127.5 pixels per byte: the codes that end a row or the bitmap early
// leave pixels undescribed.
bool BMPCodec::DescribesPicture() const {
    if (info_.biCompression > kLastKnownCompression || width <= 0 || height <= 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Must stay the same test as in DecodeRows. The bit depth, not the compression number, tells
    // RLE4 from RLE8, and deeper pictures count as plain rows even when a compression is named.
    const bool rle = info_.biCompression != 0 && (bitCount == 4 || bitCount == 8);
    const std::uint64_t needed = rle ? BytesToDescribe(pixels, 255, 2)
                                     : FileRowBytes(width, bitCount) * static_cast<std::uint64_t>(height);
    // The bytes available are counted from the end of the headers, so a palette is included and
    // the test asks for a minimum rather than an exact size. Without a stream there are 0 bytes.
    return BytesReach(pixels, needed, stream ? stream->GetSize() - dataStart_ : 0);
}

bool BMPCodec::Decode(ImageBuffer* image) {
    if (!image || !stream || !image->IsRgbKind()) return false;
    // There is no scaling or clipping in the row code, so the buffer must match the file exactly.
    if (image->width != width || image->height != height) return false;
    const int bpp = image->BytesPerPixel();
    if (bpp != 1 && bpp != 3 && bpp != 4) return false;
    return DecodeLocked(image, [&](std::uint8_t* bits) { return DecodeRows(image, bits); });
}

bool BMPCodec::DecodeRows(ImageBuffer* image, std::uint8_t* bits) {
    const int bpp = image->BytesPerPixel();
    const int w = width, h = height, depth = bitCount;
    if (info_.biCompression > kLastKnownCompression) return false;
    const bool rle = info_.biCompression != 0 && (depth == 4 || depth == 8);
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    // Indexed files fill 8-bit buffers with indices; direct colour needs a
    // colour buffer.
    if (depth > 8 && bpp == 1) return false;

    std::uint8_t pal[1024] = {};
    if (depth <= 8) {
        // A count of 0 stands for the full palette of the depth, for example 16 entries at 4 bits.
        // More than 256 entries would overrun both 1024-byte arrays.
        std::uint32_t entries = info_.biClrUsed ? info_.biClrUsed : (1u << depth);
        if (entries > 256) return false;
        const int entrySize = threeBytePalette_ ? 3 : 4;
        std::uint8_t raw[1024] = {};
        const int want = static_cast<int>(entries) * entrySize;
        // A failed read counts as 0 bytes. Only entries that arrived whole are taken over: with
        // 3-byte entries and 10 bytes read, entries 0 to 2 are used and the rest stay black.
        const int got = std::max(stream->Read(raw, want), 0);
        for (int i = 0; i < static_cast<int>(entries) && (i + 1) * entrySize <= got; ++i) {
            pal[4 * i] = raw[entrySize * i];
            pal[4 * i + 1] = raw[entrySize * i + 1];
            pal[4 * i + 2] = raw[entrySize * i + 2];
            pal[4 * i + 3] = entrySize == 4 ? raw[entrySize * i + 3] : 0;
        }
        // Copies all 256 entries even when the file has fewer, so the picture's palette must have
        // room for 1024 bytes.
        if (std::uint8_t* own = image->Palette()) std::memcpy(own, pal, sizeof pal);
    }

    // Turns the picture over: with 3 rows, file row 0 goes to buffer row 2. The product is formed
    // in ptrdiff_t so that a large picture does not overflow an int.
    auto outRow = [&](int fileRow) {
        return bits + static_cast<std::ptrdiff_t>(h - 1 - fileRow) * image->pitch;
    };

    if (rle) {
        ByteReader in(stream);
        // One row of indices is collected first, then written out at the end of the row, so the
        // run decoding is the same for each buffer format.
        std::vector<std::uint8_t> idx(static_cast<std::size_t>(w));
        for (int fr = 0; fr < h; ++fr) {
            int x = 0;
            bool endRow = false, endBitmap = false;
            while (!endRow) {
                const int count = in.Next();
                const int value = count < 0 ? -1 : in.Next();
                // The data may stop between the two bytes of a pair; a missing second byte ends
                // the picture just like a missing first one.
                if (value < 0) {
                    endBitmap = true;
                    break;
                }
                if (count > 0) {
                    // The run is cut at the row's width, so a count that is too large cannot write
                    // past idx. At 4 bits the two halves of the value alternate, high half first:
                    // count 5 with value 0x12 gives 1, 2, 1, 2, 1.
                    for (int i = 0; i < count && x < w; ++i, ++x)
                        idx[x] = static_cast<std::uint8_t>(depth == 8 ? value
                                                                      : ((i & 1) ? value & 15 : value >> 4));
                    continue;
                }
                if (value == 0) {
                    endRow = true;
                } else if (value == 1 || value == 2) {
                    endBitmap = true;
                    break;
                } else if (depth == 8) {
                    // A count of 0 with a value of 3 or more is followed by that many literal
                    // pixels. Pixels beyond the width are dropped, but their bytes are still
                    // consumed to keep the reader in step.
                    for (int i = 0; i < value; ++i) {
                        const int b = in.Next();
                        if (b < 0) {
                            endBitmap = true;
                            break;
                        }
                        if (x < w) idx[x++] = static_cast<std::uint8_t>(b);
                    }
                    if (endBitmap) break;
                    // Literal runs are padded to an even number of bytes: 3 pixels take 3 bytes
                    // and one filler. Without the skip, the filler would be read as the next
                    // count.
                    if (value & 1) in.Skip(1);
                } else {
                    // Two pixels share a byte, rounded up: 5 pixels take 3 bytes, whose last half
                    // is ignored because pixel stops at value. Since 3 is odd, one filler byte
                    // follows; 7 pixels take 4 bytes and need none.
                    const int bytes = value / 2 + (value & 1);
                    int pixel = 0;
                    for (int i = 0; i < bytes; ++i) {
                        const int b = in.Next();
                        if (b < 0) {
                            endBitmap = true;
                            break;
                        }
                        for (int n = 0; n < 2 && pixel < value; ++n, ++pixel)
                            if (x < w) idx[x++] = static_cast<std::uint8_t>(n == 0 ? b >> 4 : b & 15);
                    }
                    if (endBitmap) break;
                    if (bytes & 1) in.Skip(1);
                }
            }
            std::uint8_t* row = outRow(fr);
            // Runs also for a row that was broken off, so the pixels decoded so far are kept.
            // Pixels from x onwards, and rows never reached, keep what the buffer held.
            for (int i = 0; i < x; ++i) PutIndex(row, i, bpp, pal, idx[i]);
            if (endBitmap) break;
        }
        return true;
    }

    std::uint32_t masks[4] = {0, 0, 0, 0};
    bool is555 = true;
    // The masks stand between the header and the pixels and must be read to bring the stream to
    // the first row. Of their values only the green mask matters here: 0x3E0 means five green
    // bits, any other value is taken as six. Without masks the pixels are 5-5-5.
    if (depth == 16 && info_.biCompression != 0) {
        std::uint8_t m[16];
        const int n = info_.biSize == 56 ? 16 : 12;
        if (!ReadExact(stream, m, n)) throw EMyFileFormatError();
        for (int i = 0; i < n / 4; ++i) masks[i] = Le32(m + 4 * i);
        is555 = masks[1] == 0x3E0;
    }

    const std::uint64_t rowLen64 = FileRowBytes(w, depth);
    // The limit is tested on the 64-bit length, before it is narrowed to int and used for an
    // allocation.
    if (rowLen64 > kMaxImageBytes) return false;
    const int rowLen = static_cast<int>(rowLen64);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowLen));
    for (int fr = 0; fr < h; ++fr) {
        const int got = stream->Read(row.data(), rowLen);
        // Direct-colour rows must be complete, and one short row ends the decoding with an
        // exception. This is also why the cases for 16, 24 and 32 bits can loop over the full
        // width without looking at avail.
        if (depth >= 16 && got != rowLen) throw EMyFileFormatError();
        // Short indexed rows leave the pixels that did not arrive as they
        // were.
        const int avail = std::max(got, 0);
        std::uint8_t* out = outRow(fr);
        switch (depth) {
            case 1:
                // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 5.
                for (int x = 0; x < w && x / 8 < avail; ++x)
                    PutIndex(out, x, bpp, pal, static_cast<std::uint8_t>((row[x / 8] >> (7 - (x & 7))) & 1));
                break;
            case 4:
                // Even pixels are the high half of a byte and odd ones the low half, so pixel 3 is
                // the low half of byte 1.
                for (int x = 0; x < w && x / 2 < avail; ++x)
                    PutIndex(out, x, bpp, pal,
                             static_cast<std::uint8_t>((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4));
                break;
            case 8:
                for (int x = 0; x < w && x < avail; ++x) PutIndex(out, x, bpp, pal, row[x]);
                break;
            case 16:
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t v = Le16(&row[2 * x]);
                    // Each colour keeps its top five bits and the lower three stay 0, so full
                    // intensity comes out as 248, not 255. For six-bit green the lowest bit is
                    // dropped.
                    const std::uint8_t b = static_cast<std::uint8_t>((v << 3) & 0xF8);
                    const std::uint8_t g =
                        static_cast<std::uint8_t>(is555 ? (v >> 2) & 0xF8 : (v >> 3) & 0xF8);
                    const std::uint8_t r =
                        static_cast<std::uint8_t>(is555 ? (v >> 7) & 0xF8 : (v >> 8) & 0xF8);
                    PutBgr(out, x, bpp, b, g, r);
                }
                break;
            case 24:
                for (int x = 0; x < w; ++x) PutBgr(out, x, bpp, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
                break;
            case 32:
                for (int x = 0; x < w; ++x) {
                    std::uint8_t* p = out + static_cast<std::ptrdiff_t>(x) * bpp;
                    p[0] = row[4 * x];
                    p[1] = row[4 * x + 1];
                    p[2] = row[4 * x + 2];
                    // Unlike PutBgr, this keeps the file's fourth byte.
                    if (bpp == 4) p[3] = row[4 * x + 3];
                }
                break;
        }
    }
    return true;
}

int BMPCodec::Write(ImageBuffer* image, int /*argument*/) {
    if (!image || !stream || !image->IsRgbKind()) return 0;
    // Held to the end of the method, because the rows are written straight from the locked memory.
    const ImageLock lock(image);
    std::uint8_t* bits = lock.bits();
    if (!bits) return 0;
    VTL_BMPInfoHeader ih;
    FillBitmapInfoHeader(image, &ih);
    // The height is set to the positive value because the loop at the end writes the bottom row
    // first.
    ih.biHeight = image->height;
    ih.biPlanes = 1;
    // The pixels start after the 14 and 40 header bytes and four bytes per palette entry: 256
    // colours give 54 + 1024 = 1078.
    const std::uint32_t offBits = 54 + 4 * ih.biClrUsed;
    // The header is built byte by byte, so neither struct padding nor the machine's byte order
    // reaches the file. The reserved bytes 6 to 9 stay zero.
    std::uint8_t head[54] = {};
    head[0] = 'B';
    head[1] = 'M';
    Put32(head + 2, ih.biSizeImage + offBits);
    Put32(head + 10, offBits);
    Put32(head + 14, ih.biSize);
    Put32(head + 18, static_cast<std::uint32_t>(ih.biWidth));
    Put32(head + 22, static_cast<std::uint32_t>(ih.biHeight));
    Put16(head + 26, ih.biPlanes);
    Put16(head + 28, ih.biBitCount);
    Put32(head + 30, ih.biCompression);
    Put32(head + 34, ih.biSizeImage);
    Put32(head + 38, static_cast<std::uint32_t>(ih.biXPelsPerMeter));
    Put32(head + 42, static_cast<std::uint32_t>(ih.biYPelsPerMeter));
    Put32(head + 46, ih.biClrUsed);
    Put32(head + 50, ih.biClrImportant);
    bool ok = stream->Write(head, 54) == 54;
    if (ok && ih.biClrUsed) {
        // Stands in for a missing palette with black entries, so that the pixels still begin at
        // offBits. It has room for 256 entries, which is the limit for biClrUsed here.
        std::uint8_t zero[1024] = {};
        const std::uint8_t* pal = image->Palette() ? image->Palette() : zero;
        ok = stream->Write(pal, static_cast<int>(4 * ih.biClrUsed)) == static_cast<int>(4 * ih.biClrUsed);
    }
    // The first short write ends the loop and the method answers 0. Rows go out with rowBytes
    // bytes each, so that length must already include the padding to 4 bytes.
    for (int y = image->height - 1; ok && y >= 0; --y)
        ok = stream->Write(bits + static_cast<std::ptrdiff_t>(y) * image->pitch, image->rowBytes) ==
             image->rowBytes;
    return ok ? 1 : 0;
}
