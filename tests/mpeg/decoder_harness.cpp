/*
 * Turns a video file into planar pictures that tests can measure against references. DecodeFile
 * picks the video out of the stream's system layer, then decodes picture by picture; Copy takes
 * each result out of the decoder, and a one-picture hold restores display order. ReadRawPictures
 * loads the reference side, BoxAverage shrinks a reference to match a reduced-scale decode, and
 * Compare runs Psnr on each plane over the area both pictures cover.
 */
#include "mpeg/decoder_harness.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "base/binary_stream.h"
#include "base/exceptions.h"
#include "mpeg/system_parser.h"
#include "mpeg/video_decoder.h"

namespace mpegtest {

namespace {

// The planes are taken as tightly packed, so a row's width is also its stride. The Picture owns
// its samples, which lets DecodeFile hold one across later decode calls.
Picture Copy(const MPEGVideoDecoder& d, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr) {
    Picture p;
    p.type = d.PictureCodingType();
    p.width = d.OutputWidth();
    p.height = d.OutputHeight();
    p.chromaWidth = d.OutputChromaWidth();
    p.chromaHeight = d.OutputChromaHeight();
    p.y.assign(y, y + static_cast<std::size_t>(p.width) * p.height);
    p.cb.assign(cb, cb + static_cast<std::size_t>(p.chromaWidth) * p.chromaHeight);
    p.cr.assign(cr, cr + static_cast<std::size_t>(p.chromaWidth) * p.chromaHeight);
    return p;
}

}  // namespace

// A failure up to decoder setup returns with opened false; a later one ends the loop but keeps the
// pictures decoded so far.
DecodeRun DecodeFile(const std::filesystem::path& path, int shift, bool iOnly, int maxPictures) {
    DecodeRun run;
    CrtFileStream stream(path.string().c_str(), 0);
    if (stream.GetHandle() <= 0) return run;
    MPEGSystemParser parser(&stream);
    MPEGVideoDecoder decoder;
    try {
        parser.Refill();
        int type = 0;
        parser.DetectSystemType(&type);
        if (type == MPEGSystemParser::kTransportStream) {
            // The first program's first video stream.
            int number = 0, pmt = 0, streams = 0;
            std::int64_t pmtPacket = 0;
            if (FAILED(parser.GetProgram(&number, &pmt, 0)) ||
                FAILED(parser.GetProgramInfo(&streams, &pmtPacket, nullptr, nullptr, pmt)))
                return run;
            for (int k = 0; k < streams; ++k) {
                int pid = 0, st = 0;
                parser.GetPMTStream(&pid, &st, k, pmt);
                // Stream types 1 and 2 are MPEG-1 and MPEG-2 video. A program that lists audio
                // (type 3) before video (type 2) passes the first entry and chooses the second.
                if (st == 1 || st == 2) {
                    parser.SetChosenStream(pmtPacket + 1, pid, st);
                    break;
                }
            }
            // The body is empty because only the calls' effect on the parser is wanted; they run
            // until NextPacket returns 0, before packet mode is set.
            while (parser.NextPacket() != 0) {
            }
            parser.SetPacketMode();
        } else if (parser.GetSize() >= 4) {
            // A program stream's video is read payload by payload.
            std::uint8_t head[4] = {};
            stream.Seek(0, 0);
            stream.Read(head, 4);
            // 00 00 01 B3 is the sequence header start code, so a file that opens with it is
            // already bare video and stays out of packet mode.
            if (!(head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xB3)) {
                parser.SetSkipAudio(1);
                parser.SetPacketMode();
            }
            // The four bytes were read from the stream directly, so the position must go back to 0
            // before the decoder starts.
            parser.SeekToFileOffset(0);
        }
        if (!decoder.Init(&parser) || !decoder.SetOutputScale(shift)) return run;
    } catch (const EMyError&) {
        return run;
    }
    run.opened = true;
    run.chromaFormat = decoder.ChromaFormat();
    run.horizontalSize = decoder.HorizontalSize();
    run.verticalSize = decoder.VerticalSize();
    Picture held;
    bool holding = false;
    for (int n = 0; n < maxPictures; ++n) {
        if (!decoder.NextPicture(iOnly ? MPEGVideoDecoder::kIPicture : MPEGVideoDecoder::kAnyPicture)) break;
        std::uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
        try {
            if (!decoder.DecodePicture(&y, &cb, &cr)) break;
        } catch (const EMyError&) {
            break;
        }
        Picture p = Copy(decoder, y, cb, cr);
        if (iOnly || p.type == 3) {
            run.pictures.push_back(std::move(p));
        } else {
            if (holding) run.pictures.push_back(std::move(held));
            held = std::move(p);
            holding = true;
        }
    }
    if (holding) run.pictures.push_back(std::move(held));
    return run;
}

// Each picture is read as Y, Cb, Cr. A short read ends the loop before push_back, so a partial
// last picture is dropped, and a file that can't be opened gives an empty list.
std::vector<Picture> ReadRawPictures(const std::filesystem::path& path, int width, int height, int chromaWidth,
                                     int chromaHeight) {
    std::vector<Picture> out;
    std::ifstream in(path, std::ios::binary);
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    const std::size_t chroma = static_cast<std::size_t>(chromaWidth) * chromaHeight;
    for (;;) {
        Picture p;
        p.width = width;
        p.height = height;
        p.chromaWidth = chromaWidth;
        p.chromaHeight = chromaHeight;
        p.y.resize(luma);
        p.cb.resize(chroma);
        p.cr.resize(chroma);
        if (!in.read(reinterpret_cast<char*>(p.y.data()), static_cast<std::streamsize>(luma))) break;
        if (!in.read(reinterpret_cast<char*>(p.cb.data()), static_cast<std::streamsize>(chroma))) break;
        if (!in.read(reinterpret_cast<char*>(p.cr.data()), static_cast<std::streamsize>(chroma))) break;
        out.push_back(std::move(p));
    }
    return out;
}

// If every sample differs by 1, the mean squared error is 1 and the result is about 48.13 dB.
// Results are capped at 99, and an empty area also gives 99.
double Psnr(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width, int height) {
    double sum = 0;
    for (int r = 0; r < height; ++r) {
        for (int i = 0; i < width; ++i) {
            const double d = static_cast<double>(a[r * strideA + i]) - b[r * strideB + i];
            sum += d * d;
        }
    }
    // Must come before the logarithm, which would otherwise divide by a zero error.
    if (sum == 0 || width <= 0 || height <= 0) return 99;
    const double mse = sum / (static_cast<double>(width) * height);
    return std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse));
}

// Columns and rows that don't fill a whole box are dropped: at shift 1 a width of 45 gives 22.
// Shift 0 returns the samples unchanged.
Picture BoxAverage(const Picture& full, int shift) {
    const int n = 1 << shift;
    auto plane = [n](const std::vector<std::uint8_t>& src, int w, int h, int* ow, int* oh) {
        *ow = w / n;
        *oh = h / n;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(*ow) * *oh);
        for (int r = 0; r < *oh; ++r) {
            for (int c = 0; c < *ow; ++c) {
                int sum = 0;
                for (int dy = 0; dy < n; ++dy)
                    for (int dx = 0; dx < n; ++dx) sum += src[(r * n + dy) * w + c * n + dx];
                // Adding half the box's area rounds to nearest: 10, 10, 11, 11 sum to 42, and (42
                // + 2) / 4 is 11.
                out[r * *ow + c] = static_cast<std::uint8_t>((sum + n * n / 2) / (n * n));
            }
        }
        return out;
    };
    Picture p;
    p.type = full.type;
    p.y = plane(full.y, full.width, full.height, &p.width, &p.height);
    p.cb = plane(full.cb, full.chromaWidth, full.chromaHeight, &p.chromaWidth, &p.chromaHeight);
    p.cr = plane(full.cr, full.chromaWidth, full.chromaHeight, &p.chromaWidth, &p.chromaHeight);
    return p;
}

PicturePsnr Compare(const Picture& decoded, const Picture& reference, int visibleWidth, int visibleHeight,
                    int chromaFormat) {
    // Chroma format 1 is 4:2:0, 2 is 4:2:2 and 3 is 4:4:4. Odd sizes round up, so 175 x 143 in
    // format 1 compares 88 x 72 chroma samples.
    const int cw = chromaFormat == 3 ? visibleWidth : (visibleWidth + 1) / 2;
    const int ch = chromaFormat == 1 ? (visibleHeight + 1) / 2 : visibleHeight;
    // Coded planes can exceed the visible size, such as 1088 lines for 1080. Taking the smallest
    // size keeps Psnr inside both pictures, while the strides stay the full plane widths.
    const int vw = std::min({visibleWidth, decoded.width, reference.width});
    const int vh = std::min({visibleHeight, decoded.height, reference.height});
    const int vcw = std::min({cw, decoded.chromaWidth, reference.chromaWidth});
    const int vch = std::min({ch, decoded.chromaHeight, reference.chromaHeight});
    PicturePsnr r;
    r.y = Psnr(decoded.y.data(), decoded.width, reference.y.data(), reference.width, vw, vh);
    r.cb = Psnr(decoded.cb.data(), decoded.chromaWidth, reference.cb.data(), reference.chromaWidth, vcw, vch);
    r.cr = Psnr(decoded.cr.data(), decoded.chromaWidth, reference.cr.data(), reference.chromaWidth, vcw, vch);
    return r;
}

}  // namespace mpegtest
