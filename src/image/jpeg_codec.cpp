/*
 * Decodes and encodes JPEG pictures through the glue functions, which turn library errors into
 * false returns. Open attaches the stream and creates jpegState once; in read mode it also fills
 * the header fields that scaling, the size checks and the data check use. Decode then picks a DCT
 * reduction, a library colour space and a matching row mode, and rows go either straight into the
 * target or through a resampler that pulls them by callback. Some targets are built in a temporary
 * picture and converted last. Write feeds rows the other way and reports the stream's advance. A
 * failed Decode or Write destroys its library object, so later calls are refused.
 */
#include "image/jpeg_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/aligned_memory.h"
#include "base/exceptions.h"
#include "base/int_ops.h"
#include "image/jpeg_glue.h"
#include "image/jpeg_kernels.h"
#include "image/jpeg_std_huffman.h"
#include "image/pixel_kernels.h"
#include "image/planar_resample.h"
#include "image/resample.h"

namespace {

// Blocks from the aligned allocator must go back to AlignedFree, so the smart pointer may not use
// its default delete[].
struct AlignedDeleter {
    void operator()(std::uint8_t* p) const { AlignedFree(p); }
};
using AlignedBytes = std::unique_ptr<std::uint8_t[], AlignedDeleter>;

// A failed allocation shows as an empty pointer, which the callers test before they use the
// buffers.
AlignedBytes AllocBytes(std::size_t n) {
    return AlignedBytes(static_cast<std::uint8_t*>(AlignedCalloc(n, 1)));
}

// Compares a table of the file with a reference. The 17 count entries go first: once they agree,
// both tables hold the same number of symbols, and only that many values are compared, so
// leftovers behind them in huffval have no effect. A table the file has not defined is null and
// counts as different.
bool MatchesTable(const JHUFF_TBL* t, const JpegStdHuffmanTable& ref) {
    if (!t) return false;
    if (std::memcmp(t->bits, ref.bits, 17) != 0) return false;
    return std::memcmp(t->huffval, ref.values, static_cast<std::size_t>(ref.valueCount)) == 0;
}

using base::Clamp255;

// How one decoded scanline becomes the output row(s).
enum class RowMode {
    Bgrx,        // the library writes B, G, R, X straight into the row
    YccKernel,   // YCbCr from the library, the CPU-level kernel to B, G, R, 0
    Grey,        // luma expanded to B = G = R
    Cmyk,        // CMYK to B, G, R
    Ycck,        // YCCK (the library's CMYK of it) to B, G, R
    Planar444,   // Y, Cb, Cr rows
    PlanarGrey,  // Y row, chroma rows neutral
    LumaOnly,    // Y row only
    Packed,      // Y0 U Y1 V
};

// Everything needed to turn the next scanline of the library into output. The mode must fit the
// out_color_space given to the library, because it fixes how many samples each pixel of the
// scanline has.
struct RowProducer {
    JpegState* s = nullptr;
    RowMode mode = RowMode::Bgrx;
    int level = 0;
    int width = 0;
    AlignedBytes scan, py, pu, pv;

    // Needs width set to the library's output width, which is known only after the decoder has
    // started. The scan buffer has room for four samples per pixel, the CMYK case: width 640 gives
    // (640 + 32) * 4 = 2688 bytes. All buffers are made whatever the mode.
    bool Allocate() {
        const std::size_t w = static_cast<std::size_t>(width) + 32;
        scan = AllocBytes(w * 4);
        py = AllocBytes(w);
        pu = AllocBytes(w);
        pv = AllocBytes(w);
        return scan && py && pu && pv;
    }

    // One scanline from the library into rows; false on a library error.
    bool Produce(std::uint8_t** rows) {
        const int w = width;
        // These modes need no intermediate buffer: the library writes directly into the caller's
        // row. The others leave this switch and are converted from scan below. Only the planar
        // modes touch rows[1] and rows[2], so the rest may be given null there.
        switch (mode) {
            case RowMode::Bgrx:
                return JpegReadRow(s, rows[0]);
            case RowMode::LumaOnly:
                return JpegReadRow(s, rows[0]);
            case RowMode::PlanarGrey:
                if (!JpegReadRow(s, rows[0])) return false;
                // A greyscale file has no chroma; 128 is the zero point of Cb and Cr, so the
                // picture stays colourless.
                FillBytes(rows[1], 128, static_cast<std::size_t>(w));
                FillBytes(rows[2], 128, static_cast<std::size_t>(w));
                return true;
            default:
                break;
        }
        if (!JpegReadRow(s, scan.get())) return false;
        const std::uint8_t* in = scan.get();
        switch (mode) {
            case RowMode::YccKernel:
                // The colour kernels take separate planes while the library delivers Y, Cb, Cr
                // interleaved, so each row is split first.
                JpegSplitYCbCr(in, py.get(), pu.get(), pv.get(), w);
                YCbCrToBgrxByLevel[level](py.get(), pu.get(), pv.get(), w, rows[0]);
                break;
            case RowMode::Grey:
                JpegGreyToPixels(in, rows[0], w, 1);
                break;
            case RowMode::Cmyk:
                for (int x = 0; x < w; ++x) {
                    const int c = in[4 * x], m = in[4 * x + 1], yv = in[4 * x + 2], k = in[4 * x + 3];
                    std::uint8_t* o = rows[0] + 4 * x;
                    o[0] = Clamp255(k * yv / 255 + (255 - k));
                    o[1] = Clamp255(k * m / 255 + (255 - k));
                    o[2] = Clamp255(k * c / 255 + (255 - k));
                }
                break;
            case RowMode::Ycck:
                // The library has already turned Y, Cb, Cr into 255 minus
                // the colour; the remaining step takes half of 255 - K off.
                for (int x = 0; x < w; ++x) {
                    const int kh = (255 - in[4 * x + 3]) >> 1;
                    std::uint8_t* o = rows[0] + 4 * x;
                    o[0] = Clamp255(in[4 * x + 2] - kh);
                    o[1] = Clamp255(in[4 * x + 1] - kh);
                    o[2] = Clamp255(in[4 * x] - kh);
                }
                break;
            case RowMode::Planar444:
                JpegSplitYCbCr(in, rows[0], rows[1], rows[2], w);
                break;
            case RowMode::Packed:
                JpegSplitYCbCr(in, py.get(), pu.get(), pv.get(), w);
                PackYuy2RowByLevel[level](py.get(), pu.get(), pv.get(), w, rows[0]);
                break;
            default:
                break;
        }
        return true;
    }
};

// The resamplers' row source: reads scanlines until row r is in `rows`; a
// row already passed reads nothing.
void RowSource(void* context, int r, std::uint8_t** rows) {
    RowProducer* p = static_cast<RowProducer*>(context);
    jpeg_decompress_struct& d = p->s->d;
    // The library advances output_scanline with each row it delivers. With rows 0 to 4 read it is
    // 5: asking for row 4 reads nothing, asking for row 7 reads 5, 6 and 7 into the same buffers
    // and leaves only row 7 there. Rows can therefore only be asked for in rising order. The
    // callback has no return value, so an error leaves as an exception, which Decode catches.
    while (static_cast<int>(d.output_scanline) <= r && r < static_cast<int>(d.output_height))
        if (!p->Produce(rows)) throw EMyFileFormatError();
}

// Rounds up for positive arguments; the sum is formed in 64 bits so that a near the int limit does
// not overflow. CeilDiv(750, 4) is 188.
int CeilDiv(int a, int b) { return static_cast<int>((static_cast<std::int64_t>(a) + b - 1) / b); }

}  // namespace

JPEGCodec::JPEGCodec() = default;

// Releases whichever of the decoder and encoder is still alive; a codec that was never opened has
// a null state, which the glue accepts.
JPEGCodec::~JPEGCodec() {
    JpegDestroyState(jpegState);
    jpegState = nullptr;
}

// The counters live in the glue's state and not in the library object, so they can still be read
// after a failed decode has destroyed the decoder.
int JPEGCodec::Warnings() const { return jpegState ? jpegState->err.warnings : 0; }
bool JPEGCodec::SawEndOfFileWarning() const { return jpegState && jpegState->err.sawEofWarning; }

// Mode 0 opens for reading, any other mode for writing. On failure the library object is destroyed
// at once but jpegState stays, which also makes a second Open on this codec fail.
bool JPEGCodec::Open(const OLECHAR* path, int mode, BinaryStream* given) {
    if (!AttachStream(path, mode, given)) return false;
    if (jpegState) return false;  // one open per codec
    jpegState = JpegCreateState();
    if (!jpegState) return false;
    if (mode != 0) {
        isDecoder = 0;
        if (JpegOpenEncoder(jpegState, stream)) return true;
        JpegDestroyEncoder(jpegState);
        return false;
    }
    if (!JpegOpenDecoder(jpegState, stream)) {
        JpegDestroyDecoder(jpegState);
        return false;
    }
    ReadHeaderFields();
    return width > 0 && height > 0;
}

// Runs right after the header has been read, when the library has stopped at the first scan.
// Tables or markers that come later in the file are not seen here.
void JPEGCodec::ReadHeaderFields() {
    const jpeg_decompress_struct& d = jpegState->d;
    // Three components give 24 bits and class 6, one gives 8 bits and class 2; four give 32 bits
    // and class 6.
    bitCount = d.num_components * 8;
    colourClass = bitCount <= 8 ? 2 : 6;
    width = static_cast<std::int32_t>(d.image_width);
    height = static_cast<std::int32_t>(d.image_height);
    progressive = d.progressive_mode ? 1 : 0;
    typicalHuffman = MatchesTable(d.dc_huff_tbl_ptrs[0], kJpegStdDcLuminance) &&
                             MatchesTable(d.ac_huff_tbl_ptrs[0], kJpegStdAcLuminance) &&
                             MatchesTable(d.dc_huff_tbl_ptrs[1], kJpegStdDcChrominance) &&
                             MatchesTable(d.ac_huff_tbl_ptrs[1], kJpegStdAcChrominance)
                         ? 1
                         : 0;
    sampling = 0;
    // Each factor takes one nibble: luma sampled 2 horizontally and 1 vertically gives 2 * 16 + 1
    // = 0x21.
    if (d.num_components > 0 && d.comp_info)
        sampling = static_cast<std::uint8_t>((d.comp_info[0].h_samp_factor & 15) * 16 +
                                             (d.comp_info[0].v_samp_factor & 15));
    if (d.jpeg_color_space == JCS_GRAYSCALE || d.num_components == 1) {
        chromaLayout = 2;
    } else {
        chromaLayout = 6;
        // Compares each component with the largest sampling factors. Luma at 2x2 with chroma at
        // 1x1 leaves the value alone for luma (ratios 1 and 1) and sets 3 for chroma (2 and 2).
        // When components disagree, the last one that matches a case decides.
        for (int i = 0; i < d.num_components && d.comp_info; ++i) {
            const jpeg_component_info& c = d.comp_info[i];
            if (c.h_samp_factor <= 0 || c.v_samp_factor <= 0) continue;
            const int rh = d.max_h_samp_factor / c.h_samp_factor, rv = d.max_v_samp_factor / c.v_samp_factor;
            if (rh == 2 && rv == 1) chromaLayout = 5;
            if (rh == 2 && rv == 2) chromaLayout = 3;
        }
    }
    frameBlocks_ = 0;
    for (int i = 0; i < d.num_components && d.comp_info; ++i)
        frameBlocks_ += static_cast<std::uint64_t>(d.comp_info[i].width_in_blocks) * d.comp_info[i].height_in_blocks;
    arithmetic_ = d.arith_code != 0;
    bytesAfterHeader_ = 0;
    if (stream && d.src) {
        // The stream position runs ahead of the parser by what still waits in the source buffer.
        // At position 4096 with 3473 bytes unread, the header took 623 bytes; a file of 10000
        // bytes then has 9377 left.
        const std::int64_t consumed = stream->Tell() - static_cast<std::int64_t>(d.src->bytes_in_buffer);
        bytesAfterHeader_ = stream->GetSize() - consumed;
    }
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
        // The fields read below reach up to byte 13, so shorter segments are passed over. Density
        // is stored high byte first: 0x00, 0x48 is 72. Should several JFIF segments exist, the
        // last one wins.
        if (m->marker != JPEG_APP0 || m->original_length < 14 || m->data_length < 14) continue;
        if (std::memcmp(m->data, "JFIF\0", 5) != 0) continue;
        xDensity = static_cast<std::uint16_t>((m->data[8] << 8) | m->data[9]);
        yDensity = static_cast<std::uint16_t>((m->data[10] << 8) | m->data[11]);
        thumbWidth = m->data[12];
        thumbHeight = m->data[13];
    }
}

void JPEGCodec::ChooseScale(int* w, int* h) const { ChooseDctScale(width, height, w, h); }

// Tries the strongest reduction first. For 1000x750 and a target of 200x150, n = 8 gives 125x94,
// too small; n = 4 gives 250x188, which covers it, so 4 is returned. Both sides must be covered.
int JPEGCodec::CoveringScale(int w, int h, int targetWidth, int targetHeight) {
    for (int n : {8, 4, 2})
        if (targetWidth <= CeilDiv(w, n) && targetHeight <= CeilDiv(h, n)) return n;
    return 1;
}

// Every 8x8 block of every component costs the entropy coder some bits
// however flat it is: a sequential Huffman scan at least two (a DC code and
// an end-of-block code, each one bit at the shortest), a progressive one at
// least one (its DC scan; the AC scans may skip whole runs of blocks). The
// arithmetic coder's likeliest decision costs as little as 1/32768 of a
// bit, and a block takes two decisions (one in a progressive DC scan), so
// one byte stands for up to 131072 blocks (262144 progressive).
// Entropy data that end early are still decoded with the library's filler,
// as long as what is present could describe the frame.
bool JPEGCodec::DescribesPicture() const {
    // The number passed with the block count is blocks per byte. A 640x480 4:2:0 frame has 4800 +
    // 2 * 1200 = 7200 blocks: 1800 bytes at four per byte, 900 at eight. The arithmetic case comes
    // last because it replaces either Huffman figure.
    if (width <= 0 || height <= 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    std::uint64_t needed = BytesToDescribe(frameBlocks_, 4);
    if (progressive) needed = BytesToDescribe(frameBlocks_, 8);
    if (arithmetic_) needed = BytesToDescribe(frameBlocks_, progressive ? 262144 : 131072);
    return BytesReach(pixels, needed, bytesAfterHeader_);
}

// Turns failures of every kind into false, including the exception RowSource throws. The two
// last... fields are cleared first, so after an early refusal they do not describe an older
// decode. Destroying the decoder on failure clears dCreated, and the next call stops at the first
// test.
bool JPEGCodec::Decode(ImageBuffer* target) {
    lastScaleDenominator = 0;
    lastResampled = false;
    if (!target || !jpegState || !isDecoder || !jpegState->dCreated || width <= 0 || height <= 0)
        return false;
    bool ok = false;
    try {
        ok = DecodeInto(target);
    } catch (...) {
        ok = false;
    }
    if (!ok) JpegDestroyDecoder(jpegState);
    return ok;
}

bool JPEGCodec::DecodeInto(ImageBuffer* target) {
    jpeg_decompress_struct& d = jpegState->d;
    // The product needs 64 bits: 65500 x 65500 is 4290250000, beyond a signed 32-bit int.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels)
        return false;
    const J_COLOR_SPACE cs = d.jpeg_color_space;
    const bool grey = cs == JCS_GRAYSCALE;
    const bool cmyk = cs == JCS_CMYK || cs == JCS_YCCK;
    // RGB-coded files stay refused, as do spaces this codec has no layout
    // for.
    if (!grey && !cmyk && cs != JCS_YCbCr) return false;

    // Sorts the target into RGB, planar YUV or packed YUV. A planar picture counts as YUV even if
    // it also reports an RGB kind. CMYK and YCCK files have a path to RGB only.
    PlanarYUVImage* yuv = target->AsPlanarYUV();
    const int format = target->YuvFormat();
    const bool rgb = target->IsRgbKind() && !yuv;
    if (rgb) {
        if (target->bitCount != 24 && target->bitCount != 32) return false;
    } else {
        if (cmyk) return false;
        if (format == 4) {
            if (target->bitCount != 16) return false;
        } else if (!yuv || (format != 2 && format != 3 && format != 6)) {
            return false;
        }
    }

    std::unique_ptr<ImageBuffer> temp;
    ImageBuffer* dst = target;
    // The RGB row modes write four bytes per pixel, so a 24-bit target is filled from a 32-bit
    // picture of the same size at the end.
    if (rgb && target->bitCount == 24) {
        temp.reset(CreateImageBuffer(target->width, target->height, 32, nullptr, 0, 0));
        if (!temp) return false;
        dst = temp.get();
    } else if (format == 3) {
        // 4:2:0 pictures are made from a 4:4:4 decode of the same size.
        auto* full = new PlanarYUVImage(target->width, target->height, 6);
        // Ownership is taken before the planes are checked, so the early return does not leak the
        // picture.
        temp.reset(full);
        if (!full->planes) return false;
        dst = full;
    }
    PlanarYUVImage* dstYuv = dst->AsPlanarYUV();
    if (dstYuv && !dstYuv->planes) return false;

    const int W = dst->width, H = dst->height;
    if (W <= 0 || H <= 0) return false;
    // From here on the size that counts is that of dst. Scale, DCT method and out_color_space must
    // all be set before the decoder starts, since the library fixes its output size and conversion
    // at that point.
    const int denom = CoveringScale(width, height, W, H);
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned int>(denom);
    d.dct_method = JDCT_IFAST;

    RowProducer p;
    p.s = jpegState;
    p.level = ImageSimdLevel();
    // For a 4:2:0 target this is the format of the temporary picture, 6, and not 3, so it takes
    // the 4:4:4 branch below.
    const int outFormat = dstYuv ? dstYuv->format : format;
    if (rgb) {
        if (cs == JCS_CMYK) {
            d.out_color_space = JCS_CMYK;
            p.mode = RowMode::Cmyk;
        } else if (cs == JCS_YCCK) {
            d.out_color_space = JCS_CMYK;
            p.mode = RowMode::Ycck;
        } else if (p.level == 0 || !YCbCrToBgrxByLevel[p.level]) {
            d.out_color_space = JCS_EXT_BGRX;
            p.mode = RowMode::Bgrx;
        } else if (grey) {
            d.out_color_space = JCS_GRAYSCALE;
            p.mode = RowMode::Grey;
        } else {
            d.out_color_space = JCS_YCbCr;
            p.mode = RowMode::YccKernel;
        }
    } else if (outFormat == 2) {
        // Asked for greyscale, the library delivers the Y component and leaves chroma out of the
        // output.
        d.out_color_space = JCS_GRAYSCALE;
        p.mode = RowMode::LumaOnly;
    } else if (outFormat == 6) {
        d.out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
        p.mode = grey ? RowMode::PlanarGrey : RowMode::Planar444;
    } else {
        // Packed output is built from split chroma, which a greyscale file does not supply.
        if (grey) return false;
        d.out_color_space = JCS_YCbCr;
        p.mode = RowMode::Packed;
    }

    // The library holds the coefficients of progressive and multi-scan
    // files in memory whatever its limit says: refuse what exceeds it.
    if (JpegWholeImageBytes(jpegState) > static_cast<long long>(d.mem->max_memory_to_use)) return false;
    // The output size and the row buffers depend on this call. Any refusal before it leaves
    // lastScaleDenominator at 0.
    if (!JpegStartDecoder(jpegState)) return false;
    p.width = static_cast<int>(d.output_width);
    if (!p.Allocate()) return false;
    lastScaleDenominator = denom;

    const int ow = static_cast<int>(d.output_width), oh = static_cast<int>(d.output_height);
    // The reduction alone can hit the target exactly: 1000x750 into 500x375 takes n = 2 and needs
    // no resampling.
    if (ow == W && oh == H) {
        if (dstYuv) {
            ImageLock lock(dst);
            dstYuv->ResetRows();
            do {
                // The row pointers are fetched anew for each row because NextRow moves them. The
                // loop body runs before the first test, which is sound since H is above zero.
                std::uint8_t* rows[3] = {dstYuv->yRow, dstYuv->uRow, dstYuv->vRow};
                if (!p.Produce(rows)) return false;
            } while (dstYuv->NextRow());
        } else {
            ImageLock lock(dst);
            if (!lock.bits()) return false;
            for (int y = 0; y < H; ++y) {
                // The row offset is computed in ptrdiff_t, so y * pitch does not overflow int on
                // large pictures.
                std::uint8_t* rows[3] = {lock.bits() + static_cast<std::ptrdiff_t>(y) * dst->pitch, nullptr,
                                         nullptr};
                if (!p.Produce(rows)) return false;
            }
        }
    } else {
        // Reached when the decoded rows are larger than the target, and also when they are
        // smaller, because a target bigger than the file gets a reduction of 1 and is enlarged
        // here.
        lastResampled = true;
        const int level = ImageSimdLevel();
        if (dstYuv) {
            if (!ResamplePlanarRowsByLevel[level](ow, oh, dstYuv, RowSource, &p)) return false;
            // In these cases the resampled picture has no real chroma, so its chroma is set to
            // neutral afterwards.
            if (grey || dstYuv->format == 2) dstYuv->FillChromaNeutral();
        } else {
            if (!ResampleRowsByLevel[level](ow, oh, dst, RowSource, &p)) return false;
        }
    }

    // The lock on the temporary picture has ended with its block above, and all rows are in place
    // before the conversion reads them.
    if (temp) {
        if (rgb) {
            if (!ConvertImage(target, temp.get())) return false;
        } else if (!Planar444To420(yuv, dstYuv)) {
            return false;
        }
    }
    // The library treats a finish before the last scanline as an error, so a resampler has to pull
    // every decoded row, even one it does not need.
    return JpegFinishDecoder(jpegState);
}

// Needs a codec opened for writing whose encoder is still alive. Exceptions from buffers or
// pictures become 0, and any failure ends the encoder for good; bytes already sent to the stream
// stay there.
int JPEGCodec::Write(ImageBuffer* image, int quality) {
    if (!image || !jpegState || isDecoder || !jpegState->cCreated || !stream) return 0;
    int n = 0;
    try {
        n = WriteImage(image, quality);
    } catch (...) {
        n = 0;
    }
    if (n <= 0) JpegDestroyEncoder(jpegState);
    return n;
}

// Describes the picture to the library, starts it, then hands over one row at a time. Size and
// in_color_space must be set before the start, because the library derives its defaults from the
// colour space.
int JPEGCodec::WriteImage(ImageBuffer* image, int quality) {
    jpeg_compress_struct& c = jpegState->c;
    const std::uint32_t start = static_cast<std::uint32_t>(stream->Tell());
    const int w = image->width, h = image->height;
    if (w <= 0 || h <= 0 || w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION) return 0;
    PlanarYUVImage* yuv = image->AsPlanarYUV();
    const bool packed = !yuv && !image->IsRgbKind() && image->YuvFormat() == 4 && image->bitCount == 16;
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    if (yuv) {
        if (!yuv->planes || (yuv->format != 2 && yuv->format != 3 && yuv->format != 6)) return 0;
        c.in_color_space = JCS_YCbCr;
        c.input_components = 3;
    } else if (packed) {
        c.in_color_space = JCS_YCbCr;
        c.input_components = 3;
    } else if (image->IsRgbKind()) {
        // The 32-bit layout passes four bytes per pixel and the library ignores the fourth. 8-bit
        // samples go in as luma; no palette is looked at here.
        switch (image->bitCount) {
            case 32:
                c.in_color_space = JCS_EXT_BGRX;
                c.input_components = 4;
                break;
            case 24:
                c.in_color_space = JCS_EXT_BGR;
                c.input_components = 3;
                break;
            case 8:
                c.in_color_space = JCS_GRAYSCALE;
                c.input_components = 1;
                break;
            default:
                return 0;
        }
    } else {
        return 0;
    }
    if (!JpegStartEncoder(jpegState, quality)) return 0;

    const std::size_t wn = static_cast<std::size_t>(w) + 32;
    AlignedBytes ycc = AllocBytes(wn * 3), du = AllocBytes(wn), dv = AllocBytes(wn);
    if (!ycc || !du || !dv) return 0;
    // The library takes Y, Cb, Cr interleaved at full width, so planar rows are woven into one
    // line first.
    auto interleave = [&](const std::uint8_t* yr, const std::uint8_t* ur, const std::uint8_t* vr) {
        for (int x = 0; x < w; ++x) {
            ycc[3 * x] = yr[x];
            ycc[3 * x + 1] = ur[x];
            ycc[3 * x + 2] = vr[x];
        }
    };
    if (yuv) {
        const int level = ImageSimdLevel();
        yuv->ResetRows();
        do {
            if (yuv->format == 6) {
                interleave(yuv->yRow, yuv->uRow, yuv->vRow);
            } else {
                // Chroma rows narrower than the picture are widened to one sample per pixel before
                // they are interleaved.
                DuplicateChromaByLevel[level](yuv->uRow, yuv->vRow, du.get(), dv.get(), w);
                interleave(yuv->yRow, du.get(), dv.get());
            }
            if (!JpegWriteRow(jpegState, ycc.get())) return 0;
        } while (yuv->NextRow());
    } else {
        ImageLock lock(image);
        if (!lock.bits()) return 0;
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = lock.bits() + static_cast<std::ptrdiff_t>(y) * image->pitch;
            if (packed) {
                // Two pixels share four bytes, Y0 U Y1 V. Pixel 5 lies in the group at offset 8:
                // its luma is byte 10, its chroma bytes 9 and 11, the same pair pixel 4 uses.
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* pair = row + 4 * (x / 2);
                    ycc[3 * x] = pair[(x & 1) ? 2 : 0];
                    ycc[3 * x + 1] = pair[1];
                    ycc[3 * x + 2] = pair[3];
                }
                row = ycc.get();
            }
            if (!JpegWriteRow(jpegState, row)) return 0;
        }
    }
    if (!JpegFinishEncoder(jpegState)) return 0;
    // The finish has flushed the last buffer, so the position is final. Unsigned subtraction gives
    // the right length even across the 32-bit limit: from 4294967290 to a truncated 94 is 100.
    return static_cast<int>(static_cast<std::uint32_t>(stream->Tell()) - start);
}
