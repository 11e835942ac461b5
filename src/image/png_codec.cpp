/*
 * Reads PNG headers, decodes PNG files into 24- or 32-bit blue-green-red buffers and writes such
 * buffers as PNG, all through libpng on a BinaryStream. Open attaches the stream and, in mode 0,
 * reads the header; Decode rewinds and starts again with a fresh reader, so it does not depend on
 * libpng state from ReadHeader. An operation fills a PngJob on its stack and passes it to the
 * guarded functions, which make the calls that can jump. For decoding these must run in order:
 * header, transforms, then rows, with the buffer allocated between the last two.
 */
#include "image/png_codec.h"

#include <png.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/aligned_memory.h"

namespace {

constexpr double kDefaultScreenGamma = 2.2;
// About 1 / 2.2, so with the default screen gamma the product is close to 1 and libpng leaves the
// samples practically unchanged.
constexpr double kSrgbFileGamma = 0.45455;

// Everything one run of libpng calls touches. libpng leaves a failed call by
// jumping back to the jump point of the guarded function that made it, so
// these functions hold only plain data and pointers: nothing with a
// destructor lives between the jump point and libpng, and the C++ side
// cleans up and reports the failure after the guarded call has returned.
struct PngJob {
    // The job has no destructor: whoever creates png and info must destroy them on success and
    // failure alike.
    png_structp png = nullptr;
    png_infop info = nullptr;
    BinaryStream* stream = nullptr;
    // IHDR
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // This is the depth stored in the file; outDepth is the one after the transforms.
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    int compression = 0;
    int filter = 0;
    // decode set-up
    png_colorp paletteEntries = nullptr;
    int paletteCount = 0;
    double screenGamma = kDefaultScreenGamma;
    // 1 for a plain file, 7 for an interlaced one.
    int passes = 1;
    png_size_t rowBytes = 0;
    int channels = 0;
    int outDepth = 0;
    // decode rows: one row, or every row of an interlaced file
    std::uint8_t* rows = nullptr;
    // the picture (decode target or write source)
    std::uint8_t* picture = nullptr;
    // Bytes from one picture row to the next, which may be more than width times pictureBytes.
    std::int32_t pitch = 0;
    int pictureBytes = 0;
    // write
    std::uint8_t* rowBuffer = nullptr;
};

// The error handler of every structure: leaves libpng through the jump
// point; the guarded function then returns 0 and its caller fails.
void PngThrowError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings (ancillary chunk trouble and the like) are not reported.
void PngIgnoreWarning(png_structp, png_const_charp) {}

// libpng expects exactly length bytes, so short reads are repeated until all have arrived. End of
// data counts as an error, and png_error does not return.
void PngStreamRead(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<BinaryStream*>(png_get_io_ptr(png));
    png_size_t done = 0;
    while (done < length) {
        // Read takes an int, so a larger request is cut into pieces of at most INT_MAX bytes.
        const png_size_t want = length - done < static_cast<png_size_t>(INT_MAX) ? length - done : INT_MAX;
        const int got = stream->Read(data + done, static_cast<int>(want));
        if (got <= 0) png_error(png, "Read Error");
        done += static_cast<png_size_t>(got);
    }
}

void PngStreamWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<BinaryStream*>(png_get_io_ptr(png));
    png_size_t done = 0;
    while (done < length) {
        const png_size_t want = length - done < static_cast<png_size_t>(INT_MAX) ? length - done : INT_MAX;
        const int put = stream->Write(data + done, static_cast<int>(want));
        // A count above want would push done past length, so it is treated as a failure too.
        if (put <= 0 || static_cast<png_size_t>(put) > want) png_error(png, "Write Error");
        done += static_cast<png_size_t>(put);
    }
}

// Registered with the writer; the codec never asks for a flush.
void PngStreamFlush(png_structp) {}

// On false the read structure may already exist, so the caller has to run DestroyReader either
// way.
bool CreateReader(PngJob* job) {
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngThrowError, PngIgnoreWarning);
    if (!job->png) return false;
    job->info = png_create_info_struct(job->png);
    return job->info != nullptr;
}

void DestroyReader(PngJob* job) {
    // Copes with a reader that was only half created: info can be null while png is not.
    if (job->png) png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr, nullptr);
    job->png = nullptr;
    job->info = nullptr;
}

// Returns 1, or 0 when libpng reported an error.
int GuardedReadInfo(PngJob* job) {
    // Results go into the job, which lives in the caller's frame, because locals changed after
    // setjmp have no reliable value once libpng has jumped back.
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_set_read_fn(job->png, job->stream, PngStreamRead);
    png_read_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->depth, &job->colourType,
                 &job->interlace, &job->compression, &job->filter);
    return 1;
}

int GuardedSetUpDecode(PngJob* job) {
    // A new jump point is needed here, since the one set by GuardedReadInfo died when that
    // function returned.
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_structp png = job->png;
    png_infop info = job->info;
    if (job->colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count)) {
            // The entries belong to libpng's info structure, so they must be copied before
            // DestroyReader.
            job->paletteEntries = entries;
            job->paletteCount = count;
        }
    }
    // The palette type also carries the colour bit, so only grey and grey with alpha count as
    // grey.
    const bool grey = (job->colourType & PNG_COLOR_MASK_COLOR) == 0;
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Palette indices, grey below 8 bits and tRNS transparency all become
    // whole 8-bit channels.
    if (trns || job->colourType == PNG_COLOR_TYPE_PALETTE || (grey && job->depth < 8)) png_set_expand(png);
    // With grey widened, a decoded row has three channels, or four with alpha, and StoreRow needs
    // no grey case.
    if (grey) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Keeps the high byte of a 16-bit sample.
    png_set_strip_16(png);

    // An sRGB chunk takes precedence over gAMA; with neither, the file is treated as sRGB.
    double fileGamma = kSrgbFileGamma;
    if (!png_get_valid(png, info, PNG_INFO_sRGB)) {
        double g = 0;
        if (png_get_gAMA(png, info, &g)) fileGamma = g;
    }
    png_set_gamma(png, job->screenGamma, fileGamma);

    // This has to come before png_read_update_info, which settles the transforms; only after that
    // do row size, channels and depth describe the rows that will be delivered.
    job->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    job->rowBytes = png_get_rowbytes(png, info);
    job->channels = png_get_channels(png, info);
    job->outDepth = png_get_bit_depth(png, info);
    return 1;
}

// One decoded row (blue, green, red and perhaps alpha) into picture row y.
void StoreRow(const PngJob* job, png_uint_32 y, const std::uint8_t* src) {
    // The offset is computed in ptrdiff_t so that a large picture does not overflow 32 bits.
    std::uint8_t* dst = job->picture + static_cast<std::ptrdiff_t>(y) * job->pitch;
    const std::size_t w = job->width;
    if (job->pictureBytes == job->channels) {
        std::memcpy(dst, src, w * static_cast<std::size_t>(job->channels));
    } else if (job->pictureBytes == 4) {
        for (std::size_t x = 0; x < w; ++x) {
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
            // The file has no alpha, so the pixel is made opaque.
            dst[4 * x + 3] = 255;
        }
    } else {
        // Alpha is dropped without blending, so transparent pixels keep their stored colour.
        for (std::size_t x = 0; x < w; ++x) {
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
}

int GuardedReadRows(PngJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return 0;
    // An interlaced file is read pass by pass into every row, so each pass
    // adds its pixels to what the earlier ones left.
    const bool whole = job->passes > 1;
    for (int pass = 0; pass < job->passes; ++pass) {
        for (png_uint_32 y = 0; y < job->height; ++y) {
            // A plain file reuses one row buffer, as StoreRow empties it at once. An interlaced
            // file needs a buffer row for every picture row, because a pass fills in only its own
            // pixels.
            png_bytep row = job->rows + (whole ? static_cast<std::size_t>(y) * job->rowBytes : 0);
            png_read_rows(job->png, &row, nullptr, 1);
            if (!whole) StoreRow(job, y, row);
        }
    }
    if (whole)
        for (png_uint_32 y = 0; y < job->height; ++y)
            StoreRow(job, y, job->rows + static_cast<std::size_t>(y) * job->rowBytes);
    // Reads on to the end of the file, so damage after the last row still fails the decode
    // although the picture has been stored.
    png_read_end(job->png, nullptr);
    return 1;
}

int GuardedWrite(PngJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_set_write_fn(job->png, job->stream, PngStreamWrite, PngStreamFlush);
    png_set_IHDR(job->png, job->info, job->width, job->height, 8,
                 job->pictureBytes == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    const int bpp = job->pictureBytes;
    const std::size_t rowLen = static_cast<std::size_t>(job->width) * static_cast<std::size_t>(bpp);
    for (png_uint_32 y = 0; y < job->height; ++y) {
        // The swap below works on a copy, so the caller's picture stays unchanged.
        std::memcpy(job->rowBuffer, job->picture + static_cast<std::ptrdiff_t>(y) * job->pitch, rowLen);
        for (std::size_t x = 0; x < job->width; ++x) {
            std::uint8_t* p = job->rowBuffer + x * static_cast<std::size_t>(bpp);
            const std::uint8_t b = p[0];
            p[0] = p[2];
            p[2] = b;
            // The file is written fully opaque, whatever the buffer's fourth bytes hold.
            if (bpp == 4) p[3] = 255;
        }
        png_write_row(job->png, job->rowBuffer);
    }
    png_write_end(job->png, job->info);
    return 1;
}

double ScreenGamma() {
    const char* text = std::getenv("SCREEN_GAMMA");
    if (!text) return kDefaultScreenGamma;
    // atof gives 0 for text that is not a number, and the range test then selects the default.
    const double g = std::atof(text);
    // libpng refuses gammas it cannot hold as fixed-point numbers.
    if (!std::isfinite(g) || g <= 0 || g > 1000) return kDefaultScreenGamma;
    return g;
}

// Only checks that four bytes can be read and does not compare them; libpng tests the signature
// itself. The second seek is needed because libpng must start at byte 0.
bool RewindWithSignature(BinaryStream* stream) {
    if (!stream || stream->Seek(0, 0) != 0) return false;
    std::uint8_t head[4];
    if (stream->Read(head, 4) != 4) return false;
    return stream->Seek(0, 0) == 0;
}

}  // namespace

// 16-bit RGB gives 3 * 8 = 24, 4-bit palette gives 4, and grey with alpha counts as 4 * 8 = 32.
// decodeRule changes only plain grey, from its own depth to 24, in line with the widening done
// when decoding.
int PngBitsPerPixel(int colourType, int bitDepth, bool decodeRule) {
    int channels = 1;
    if (colourType != PNG_COLOR_TYPE_PALETTE && (colourType & PNG_COLOR_MASK_COLOR)) channels = 3;
    int depth = bitDepth;
    if (colourType & PNG_COLOR_MASK_ALPHA) {
        channels = 4;
        depth = 8;
    }
    if (depth > 8) depth = 8;
    if (decodeRule && channels == 1 && colourType != PNG_COLOR_TYPE_PALETTE) {
        channels = 3;
        depth = 8;
    }
    return depth * channels;
}

PNGCodec::PNGCodec() { ownsStream_ = 0; }

PNGCodec::~PNGCodec() = default;

bool PNGCodec::Open(const OLECHAR* path, int mode, BinaryStream* given) {
    if (!AttachStream(path, mode, given)) return false;
    // Cleared first, so the name is an empty string when only a stream was given.
    ansiPath[0] = 0;
    if (path) WideToAnsi(path, ansiPath, static_cast<int>(sizeof ansiPath));
    if (mode != 0) return true;
    return ReadHeader();
}

bool PNGCodec::ReadHeader() {
    if (!RewindWithSignature(stream)) return false;
    PngJob job;
    job.stream = stream;
    bool ok = CreateReader(&job) && GuardedReadInfo(&job) != 0;
    if (ok) {
        const int bits = PngBitsPerPixel(job.colourType, job.depth, false);
        // One bit per pixel, which is 1-bit grey or 1-bit palette, is refused here. The size
        // limits keep the casts to int32_t below from turning negative.
        ok = bits != 1 && job.width <= INT32_MAX && job.height <= INT32_MAX;
        if (ok) {
            pngWidth = static_cast<std::int32_t>(job.width);
            pngHeight = static_cast<std::int32_t>(job.height);
            colourType = job.colourType;
            pixelBits = bits;
            interlace = job.interlace;
            filter = job.filter;
            compression = job.compression;
            width = pngWidth;
            height = pngHeight;
            bitCount = bits;
            colourClass = 0;
            reportedColourType = job.colourType;
            int channels = 1;
            if (job.colourType == PNG_COLOR_TYPE_RGB) channels = 3;
            if (job.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
            if (job.colourType == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
            // Uses the file's own depth without the cap at 8: 16-bit RGB stores 48 bits per pixel
            // while bitCount says 24. DescribesPicture needs this stored size.
            storedBits_ = job.depth * channels;
        }
    }
    // Reached on success and failure alike, also when creation stopped halfway.
    DestroyReader(&job);
    return ok;
}

// The rows are stored filtered (one filter byte, then the row's bytes) and
// deflated. Deflate expands a byte to at most 1032 bytes (a 258-byte match
// coded in two bits, at the shortest Huffman codes), so the file after its
// signature and header chunk describes at most 1032 bytes of rows per
// byte.
bool PNGCodec::DescribesPicture() const {
    if (width <= 0 || height <= 0 || storedBits_ <= 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Rows are rounded up to whole bytes: 10 pixels of 4 bits take (40 + 7) / 8 = 5.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(storedBits_) + 7) / 8;
    const std::uint64_t rows = (1 + rowBytes) * static_cast<std::uint64_t>(height);
    return BytesReach(pixels, BytesToDescribe(rows, 1032), stream ? stream->GetSize() - 33 : 0);
}

bool PNGCodec::Decode(ImageBuffer* image) {
    if (!image || !image->IsRgbKind() || (image->bitCount != 24 && image->bitCount != 32)) return false;
    if (!RewindWithSignature(stream)) return false;
    std::uint8_t* bits = nullptr;
    image->Lock(&bits);
    if (!bits) {
        // Lock is paired with Unlock even when it yields no pixels.
        image->Unlock();
        return false;
    }
    PngJob job;
    job.stream = stream;
    job.screenGamma = ScreenGamma();
    job.picture = bits;
    job.pitch = image->pitch;
    job.pictureBytes = image->bitCount / 8;

    bool ok = CreateReader(&job) && GuardedReadInfo(&job) != 0;
    // The buffer must match the file exactly, since StoreRow takes its row count and width from
    // the file and would otherwise write outside the picture.
    ok = ok && job.width == static_cast<png_uint_32>(image->width) &&
         job.height == static_cast<png_uint_32>(image->height);
    ok = ok && GuardedSetUpDecode(&job) != 0;
    if (ok) {
        pngWidth = static_cast<std::int32_t>(job.width);
        pngHeight = static_cast<std::int32_t>(job.height);
        colourType = job.colourType;
        interlace = job.interlace;
        filter = job.filter;
        compression = job.compression;
        passes = job.passes;
        pixelBits = PngBitsPerPixel(job.colourType, job.depth, true);
        if (job.colourType == PNG_COLOR_TYPE_PALETTE) {
            ok = job.paletteCount <= 256;
            for (int i = 0; ok && i < job.paletteCount; ++i) {
                // Entries are kept as red, green, blue, 0, the reverse of the pixel order, and
                // copied now because they vanish with the reader.
                palette[4 * i] = job.paletteEntries[i].red;
                palette[4 * i + 1] = job.paletteEntries[i].green;
                palette[4 * i + 2] = job.paletteEntries[i].blue;
                palette[4 * i + 3] = 0;
            }
        }
        // After the transforms every row is 8-bit blue, green, red and
        // perhaps alpha.
        ok = ok && job.outDepth == 8 && (job.channels == 3 || job.channels == 4) &&
             job.rowBytes == static_cast<png_size_t>(job.width) * static_cast<png_size_t>(job.channels);
    }
    if (ok) {
        // One row is enough unless the file is interlaced. The total is formed in 64 bits, so the
        // limit is tested before any narrowing to size_t.
        const std::uint64_t rowCount = job.passes > 1 ? job.height : 1;
        const std::uint64_t total = static_cast<std::uint64_t>(job.rowBytes) * rowCount;
        ok = total > 0 && total <= kMaxImageBytes;
        if (ok) job.rows = static_cast<std::uint8_t*>(AlignedCalloc(static_cast<std::size_t>(total), 1));
        ok = job.rows != nullptr;
    }
    // On failure a plain file may have overwritten part of the picture already; an interlaced one
    // stores nothing until its last pass is read.
    ok = ok && GuardedReadRows(&job) != 0;
    DestroyReader(&job);
    AlignedFree(job.rows);
    image->Unlock();
    return ok;
}

// Writes from the stream's current position without rewinding. Returns 1, or 0 on failure, when
// part of the file may already be in the stream.
int PNGCodec::Write(ImageBuffer* image, int /*argument*/) {
    if (!image || !stream || !image->IsRgbKind() || (image->bitCount != 24 && image->bitCount != 32))
        return 0;
    if (image->width <= 0 || image->height <= 0) return 0;
    PngJob job;
    job.stream = stream;
    job.width = static_cast<png_uint_32>(image->width);
    job.height = static_cast<png_uint_32>(image->height);
    job.pitch = image->pitch;
    job.pictureBytes = image->bitCount / 8;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngThrowError, PngIgnoreWarning);
    if (!job.png) return 0;
    job.info = png_create_info_struct(job.png);
    std::uint8_t* bits = nullptr;
    image->Lock(&bits);
    job.picture = bits;
    job.rowBuffer = static_cast<std::uint8_t*>(
        AlignedMalloc(static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.pictureBytes), 1));
    // The earlier steps are tested together here, so a failure in any of them still passes through
    // the one clean-up below.
    const bool ok = job.info && bits && job.rowBuffer && GuardedWrite(&job) != 0;
    png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    AlignedFree(job.rowBuffer);
    image->Unlock();
    return ok ? 1 : 0;
}
