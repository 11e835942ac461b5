#include "image/gif_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/aligned_memory.h"
#include "image/resample.h"

namespace {

constexpr int kMaxCode = 4095;
constexpr int kNoCode = 4098;
// Decompressed indices of all images of one file together.
constexpr std::uint64_t kMaxFilePixels = kMaxImagePixels;

// The least LZW data that can describe `pixels`. A code of s bits names a
// table entry below 2^s, whose string holds fewer than 2^s pixels, and
// codes grow to 12 bits at most: so 12 bits describe at most 4096 pixels,
// one byte at most 2731.
std::uint64_t LzwBytesFor(std::uint64_t pixels) { return BytesToDescribe(pixels, 4096 * 8, 12); }

template <typename T>
T* Zeroed(std::size_t count = 1) {
    if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(AlignedCalloc(count * sizeof(T), 1));
}

// Bytes of the file, -1 once the data end.
class ByteReader {
public:
    explicit ByteReader(BinaryStream* s) : s_(s) {}
    int Next() {
        if (pos_ == len_) {
            if (end_) return -1;
            const int n = s_->Read(buf_, static_cast<int>(sizeof buf_));
            if (n <= 0) {
                end_ = true;
                return -1;
            }
            len_ = n;
            pos_ = 0;
        }
        return buf_[pos_++];
    }
    // Little-endian 16-bit value; 0 when both bytes do not arrive.
    int Word() {
        const int lo = Next();
        const int hi = lo < 0 ? -1 : Next();
        return hi < 0 ? 0 : lo | (hi << 8);
    }
    // Up to n bytes; returns how many arrived.
    int Take(std::uint8_t* out, int n) {
        int i = 0;
        for (; i < n; ++i) {
            const int b = Next();
            if (b < 0) break;
            out[i] = static_cast<std::uint8_t>(b);
        }
        return i;
    }
    bool AtEnd() const { return end_ && pos_ == len_; }

private:
    BinaryStream* s_;
    std::uint8_t buf_[4096];
    int pos_ = 0, len_ = 0;
    bool end_ = false;
};

// Reads 2^sizeCode entries of red, green, blue; entries the file does not
// hold stay 0.
bool ReadPalette(ByteReader& in, int sizeCode, GIFPalette* out) {
    const int count = 1 << sizeCode;
    out->entries = Zeroed<std::uint8_t>(static_cast<std::size_t>(count) * 4);
    if (!out->entries) return false;
    out->count = count;
    for (int i = 0; i < count; ++i) {
        std::uint8_t rgb[3] = {0, 0, 0};
        if (in.Take(rgb, 3) != 3) break;
        out->entries[4 * i] = rgb[0];
        out->entries[4 * i + 1] = rgb[1];
        out->entries[4 * i + 2] = rgb[2];
    }
    return true;
}

void FreePalette(GIFPalette* p) {
    AlignedFree(p->entries);
    p->entries = nullptr;
    p->count = 0;
}

void FreeFile(GIFFile* f) {
    if (!f) return;
    for (int i = 0; i < f->blockCount; ++i) {
        GIFBlock& b = f->blocks[i];
        if (b.image) {
            FreePalette(&b.image->localTable);
            AlignedFree(b.image->pixels);
            AlignedFree(b.image);
        }
        if (b.extension) {
            for (int s = 0; s < b.extension->count; ++s) AlignedFree(b.extension->subBlocks[s].data);
            AlignedFree(b.extension->subBlocks);
            AlignedFree(b.extension);
        }
    }
    AlignedFree(f->blocks);
    FreePalette(&f->screen.globalTable);
    AlignedFree(f);
}

// The GIF variant of LZW, one image at a time; its codes come from the
// image's data sub-blocks.
struct LZWDecoder {
    int minimumSize;
    int clearCode;
    int endCode;
    int runningCode;
    int runningSize;
    int codeLimit;
    int lastCode;
    int stackPointer;
    std::uint32_t bitBuffer;
    int bitCount;
    int endOfData;
    // Bits of the bit buffer that came from the data (the rest are the
    // zeros read after their end).
    int realBits;
    int blockPos;
    int blockLen;
    std::uint8_t block[256];
    std::uint8_t stack[4096];
    std::uint8_t suffix[4096];
    std::int32_t prefix[4096];

    void Start(int minimum) {
        minimumSize = minimum;
        clearCode = 1 << minimum;
        endCode = clearCode + 1;
        runningCode = clearCode + 2;
        runningSize = minimum + 1;
        codeLimit = 1 << (minimum + 1);
        lastCode = kNoCode;
        stackPointer = 0;
        for (int& p : prefix) p = kNoCode;
    }

    void Reset() {
        for (int& p : prefix) p = kNoCode;
        runningCode = endCode + 1;
        runningSize = minimumSize + 1;
        codeLimit = 1 << (minimumSize + 1);
        lastCode = kNoCode;
    }

    // The next byte of the data sub-blocks; 0 once the terminator (or the
    // end of the file) was met.
    int NextByte(ByteReader& in, bool* real) {
        *real = false;
        if (endOfData) return 0;
        if (blockPos == blockLen) {
            const int size = in.Next();
            if (size <= 0) {
                endOfData = 1;
                return 0;
            }
            blockLen = in.Take(block, size);
            blockPos = 0;
            if (blockLen < size) endOfData = 1;
            if (blockLen == 0) return 0;
        }
        *real = true;
        return block[blockPos++];
    }

    int ReadCode(ByteReader& in) {
        while (bitCount < runningSize) {
            bool real = false;
            bitBuffer |= static_cast<std::uint32_t>(NextByte(in, &real)) << bitCount;
            bitCount += 8;
            if (real) realBits = bitCount;
        }
        const int code = static_cast<int>(bitBuffer & ((1u << runningSize) - 1));
        bitBuffer >>= runningSize;
        bitCount -= runningSize;
        realBits = realBits > runningSize ? realBits - runningSize : 0;
        // The count only matters up to the table's end; holding it there
        // keeps it from growing without bound.
        if (runningCode <= kMaxCode + 3) ++runningCode;
        if (runningCode > codeLimit && runningSize < 12) {
            codeLimit <<= 1;
            ++runningSize;
        }
        return code;
    }

    // The pixel a code's sequence starts with; -1 when the links break.
    int FirstPixel(int code) const {
        for (int steps = 0; code > clearCode && steps <= kMaxCode; ++steps) {
            if (code > kMaxCode) return -1;
            code = prefix[code];
        }
        return code > kMaxCode ? -1 : code;
    }

    // Defines entry running code - 2 after a code; false ends the row.
    bool AddEntry(int first) {
        if (lastCode == kNoCode) return true;
        const int entry = runningCode - 2;
        if (entry < 0 || entry > kMaxCode) return false;
        prefix[entry] = lastCode;
        suffix[entry] = static_cast<std::uint8_t>(first);
        return true;
    }

    // Once the data have ended and every bit they gave is used, each code
    // reads as 0, a pixel of index 0: the rest of the image is what its
    // rows already hold, and nothing more needs decoding.
    bool Exhausted() const { return endOfData && realBits == 0 && stackPointer == 0; }

    // Fills one row of width pixels; a row the data give up on keeps its
    // remaining pixels at 0. Returns the pixels written.
    int DecompressRow(ByteReader& in, std::uint8_t* row, int width) {
        int i = 0;
        while (stackPointer > 0 && i < width) row[i++] = stack[--stackPointer];
        while (i < width) {
            if (Exhausted()) return i;
            const int code = ReadCode(in);
            if (code == endCode) return i;
            if (code == clearCode) {
                Reset();
                continue;
            }
            if (code < clearCode) {
                row[i++] = static_cast<std::uint8_t>(code);
                if (!AddEntry(code)) return i;
                lastCode = code;
                continue;
            }
            if (code > kMaxCode) return i;
            int current = code;
            int first;
            if (prefix[code] == kNoCode) {
                // Only the entry being defined may be used before it exists:
                // the previous sequence plus its own first pixel.
                if (code != runningCode - 2 || lastCode == kNoCode) return i;
                first = FirstPixel(lastCode);
                if (first < 0) return i;
                suffix[code] = static_cast<std::uint8_t>(first);
                stack[stackPointer++] = static_cast<std::uint8_t>(first);
                current = lastCode;
            }
            int steps = 0;
            while (current > clearCode && current <= kMaxCode && stackPointer < 4095 && ++steps <= 4096) {
                stack[stackPointer++] = suffix[current];
                current = prefix[current];
            }
            if (current > clearCode) {
                // A broken chain: nothing of it reaches the picture.
                stackPointer = 0;
                return i;
            }
            stack[stackPointer++] = static_cast<std::uint8_t>(current);
            first = current;
            while (stackPointer > 0 && i < width) row[i++] = stack[--stackPointer];
            if (!AddEntry(first)) return i;
            lastCode = code;
        }
        return i;
    }

    void SkipRest(ByteReader& in) {
        if (endOfData) return;
        for (;;) {
            const int size = in.Next();
            if (size <= 0) break;
            std::uint8_t skip[256];
            if (in.Take(skip, size) < size) break;
        }
        endOfData = 1;
    }
};

bool AppendBlock(GIFFile* f, const GIFBlock& b) {
    if (f->blockCount == f->blockCapacity) {
        const int cap = f->blockCapacity ? f->blockCapacity * 2 : 8;
        if (cap > (1 << 24)) return false;
        auto* grown = static_cast<GIFBlock*>(
            AlignedRealloc(f->blocks, static_cast<std::size_t>(cap) * sizeof(GIFBlock)));
        if (!grown) return false;
        std::memset(grown + f->blockCapacity, 0,
                    static_cast<std::size_t>(cap - f->blockCapacity) * sizeof(GIFBlock));
        f->blocks = grown;
        f->blockCapacity = cap;
    }
    f->blocks[f->blockCount++] = b;
    return true;
}

enum class Step { kMore, kEnd, kFail };

Step ReadImage(ByteReader& in, GIFFile* f, std::uint64_t* pixelsSoFar, std::int64_t fileBytes) {
    auto* image = Zeroed<GIFImageBlock>();
    if (!image) return Step::kFail;
    image->left = in.Word();
    image->top = in.Word();
    image->codedWidth = in.Word();
    image->codedHeight = in.Word();
    image->width = std::min(image->codedWidth, std::max(f->screen.width, 0));
    image->height = std::min(image->codedHeight, std::max(f->screen.height, 0));
    const int packed = in.Next();
    GIFBlock block{0x2C, image, nullptr};
    if (!AppendBlock(f, block)) {
        AlignedFree(image);
        return Step::kFail;
    }
    if (packed < 0) return Step::kEnd;
    image->localTableFlag = (packed >> 7) & 1;
    image->interlaceFlag = (packed >> 6) & 1;
    image->sortFlag = (packed >> 5) & 1;
    image->reserved = (packed >> 3) & 3;
    image->tableSizeCode = (packed & 7) + 1;
    if (image->localTableFlag && !ReadPalette(in, image->tableSizeCode, &image->localTable))
        return Step::kFail;

    // The stored rows of every frame so far must be ones the file's LZW
    // data could describe.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height);
    *pixelsSoFar += pixels;
    if (*pixelsSoFar > kMaxFilePixels || !BytesReach(*pixelsSoFar, LzwBytesFor(*pixelsSoFar), fileBytes))
        return Step::kFail;
    if (pixels) {
        image->pixels = Zeroed<std::uint8_t>(static_cast<std::size_t>(pixels));
        if (!image->pixels) return Step::kFail;
    }
    const int minimum = in.Next();
    if (minimum < 0) return Step::kEnd;
    // Codes of more than 12 bits cannot be read.
    if (minimum > 11) return Step::kFail;

    std::unique_ptr<LZWDecoder, void (*)(LZWDecoder*)> lzw(Zeroed<LZWDecoder>(),
                                                           [](LZWDecoder* d) { AlignedFree(d); });
    if (!lzw) return Step::kFail;
    lzw->Start(minimum);
    const int cw = image->codedWidth, ch = image->codedHeight, w = image->width;
    // Rows are decoded at the frame's own width; a row wider than the
    // screen, or one below it, goes through a scratch row of which only the
    // stored part is kept.
    std::unique_ptr<std::uint8_t, void (*)(void*)> scratch(nullptr, AlignedFree);
    if (pixels && cw > w) {
        scratch.reset(Zeroed<std::uint8_t>(static_cast<std::size_t>(cw)));
        if (!scratch) return Step::kFail;
    }
    int rowsLeft = image->height;
    auto decodeRow = [&](int y) {
        if (y >= image->height) {
            if (!scratch) {
                scratch.reset(Zeroed<std::uint8_t>(static_cast<std::size_t>(cw)));
                if (!scratch) return false;
            }
            lzw->DecompressRow(in, scratch.get(), cw);
            return true;
        }
        std::uint8_t* row = image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        if (cw == w) {
            lzw->DecompressRow(in, row, cw);
        } else {
            const int n = lzw->DecompressRow(in, scratch.get(), cw);
            std::memcpy(row, scratch.get(), static_cast<std::size_t>(std::min(n, w)));
        }
        --rowsLeft;
        return true;
    };
    if (pixels) {
        // Decoding stops once every stored row is done or the data are used
        // up, so the work is bounded by the bytes present, not by the
        // frame's claimed size.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        const int passes = image->interlaceFlag ? 4 : 1;
        for (int pass = 0; pass < passes && rowsLeft > 0 && !lzw->Exhausted(); ++pass) {
            const int start = image->interlaceFlag ? kStart[pass] : 0;
            const int step = image->interlaceFlag ? kStep[pass] : 1;
            for (int y = start; y < ch && rowsLeft > 0 && !lzw->Exhausted(); y += step)
                if (!decodeRow(y)) return Step::kFail;
        }
    }
    lzw->SkipRest(in);
    return in.AtEnd() ? Step::kEnd : Step::kMore;
}

Step ReadExtension(ByteReader& in, GIFFile* f) {
    auto* ext = Zeroed<GIFExtensionBlock>();
    if (!ext) return Step::kFail;
    GIFBlock block{0x21, nullptr, ext};
    if (!AppendBlock(f, block)) {
        AlignedFree(ext);
        return Step::kFail;
    }
    const int label = in.Next();
    if (label < 0) return Step::kEnd;
    ext->label = label;
    int capacity = 0;
    for (;;) {
        const int size = in.Next();
        if (size < 0) return Step::kEnd;
        if (size == 0) return Step::kMore;
        if (ext->count == capacity) {
            const int cap = capacity ? capacity * 2 : 4;
            if (cap > (1 << 24)) return Step::kFail;
            auto* grown = static_cast<GIFSubBlock*>(
                AlignedRealloc(ext->subBlocks, static_cast<std::size_t>(cap) * sizeof(GIFSubBlock)));
            if (!grown) return Step::kFail;
            ext->subBlocks = grown;
            capacity = cap;
        }
        GIFSubBlock& sub = ext->subBlocks[ext->count];
        sub.data = Zeroed<std::uint8_t>(static_cast<std::size_t>(size));
        if (!sub.data) return Step::kFail;
        sub.size = in.Take(sub.data, size);
        ++ext->count;
        if (sub.size < size) return Step::kEnd;
    }
}

}  // namespace

GIFCodec::GIFCodec() = default;

GIFCodec::~GIFCodec() { FreeFile(file_); }

bool GIFCodec::Open(const OLECHAR* path, int mode, BinaryStream* given) {
    if (mode != 0) return false;
    if (!given && !path) return false;
    if (!AttachStream(path, mode, given)) return false;
    if (!LoadFile(stream)) return false;
    width = file_->screen.width;
    height = file_->screen.height;
    bitCount = file_->screen.colourResolution;
    colourClass = 0;
    return true;
}

bool GIFCodec::LoadFile(BinaryStream* source) {
    if (!source || source->Seek(0, 0) != 0) return false;
    GIFFile* f = Zeroed<GIFFile>();
    if (!f) return false;
    std::memcpy(f->signature, "GIF87a", 6);
    ByteReader in(source);
    std::uint8_t sig[6] = {};
    const int got = in.Take(sig, 6);
    if (got < 3 || std::memcmp(sig, "GIF", 3) != 0) {
        FreeFile(f);
        return false;
    }
    std::memset(f->signature, 0, sizeof f->signature);
    std::memcpy(f->signature, sig, static_cast<std::size_t>(got));

    GIFScreenDescriptor& s = f->screen;
    s.width = in.Word();
    s.height = in.Word();
    const int packed = in.Next();
    const int background = in.Next();
    const int aspect = in.Next();
    bool ok = true;
    if (packed >= 0) {
        s.globalTableFlag = (packed >> 7) & 1;
        s.colourResolution = ((packed >> 4) & 7) + 1;
        s.sortFlag = (packed >> 3) & 1;
        s.tableSizeCode = (packed & 7) + 1;
    }
    s.backgroundIndex = background < 0 ? 0 : background;
    s.aspect = aspect < 0 ? 0 : aspect;
    if (s.globalTableFlag) ok = ReadPalette(in, s.tableSizeCode, &s.globalTable);

    std::uint64_t pixels = 0;
    const std::int64_t fileBytes = source->GetSize();
    const std::int64_t afterScreen =
        13 + (s.globalTableFlag ? 3 * (static_cast<std::int64_t>(1) << s.tableSizeCode) : 0);
    while (ok) {
        const int introducer = in.Next();
        Step step;
        if (introducer == 0x2C)
            step = ReadImage(in, f, &pixels, fileBytes);
        else if (introducer == 0x21)
            step = ReadExtension(in, f);
        else
            break;
        if (step == Step::kFail) ok = false;
        if (step != Step::kMore) break;
    }
    if (!ok) {
        FreeFile(f);
        return false;
    }
    FreeFile(file_);
    file_ = f;
    bytesAfterScreen_ = fileBytes - afterScreen;
    return true;
}

// A picture is drawn only from the first frame, with a colour table; and
// the screen it is drawn into must be one the LZW data present could cover
// (see LzwBytesFor), so a few bytes claiming a vast screen allocate nothing.
bool GIFCodec::DescribesPicture() const {
    if (!file_ || width <= 0 || height <= 0) return false;
    const GIFImageBlock* first = nullptr;
    for (int i = 0; i < file_->blockCount && !first; ++i) first = file_->blocks[i].image;
    if (!first || !first->pixels) return false;
    const GIFPalette* table = first->localTable.count > 0 ? &first->localTable : &file_->screen.globalTable;
    if (table->count <= 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return BytesReach(pixels, LzwBytesFor(pixels), bytesAfterScreen_);
}

bool GIFCodec::Decode(ImageBuffer* image) {
    if (!file_) return false;
    if (!image) return false;
    const GIFImageBlock* first = nullptr;
    for (int i = 0; i < file_->blockCount && !first; ++i) first = file_->blocks[i].image;
    if (!first) return true;
    const GIFPalette* table = first->localTable.count > 0 ? &first->localTable : &file_->screen.globalTable;
    if (table->count <= 0 || !first->pixels) return true;

    // Blue, green, red, 0 from the table entry of each index.
    auto drawRows = [&](std::uint8_t* bits, int pitch, int bytesPerPixel, int w, int h) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* idx =
                first->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(first->width);
            std::uint8_t* out = bits + static_cast<std::ptrdiff_t>(y) * pitch;
            for (int x = 0; x < w; ++x, out += bytesPerPixel) {
                const int i = idx[x] < table->count ? idx[x] : 0;
                out[0] = table->entries[4 * i + 2];
                out[1] = table->entries[4 * i + 1];
                out[2] = table->entries[4 * i];
                if (bytesPerPixel == 4) out[3] = 0;
            }
        }
    };
    // Pictures of 24 or 32 bits are drawn into straight away, over the area
    // both share; others get a drawing of the frame converted into them.
    if (image->IsRgbKind() && (image->bitCount == 24 || image->bitCount == 32)) {
        ImageLock lock(image);
        if (!lock.bits()) return false;
        drawRows(lock.bits(), image->pitch, image->bitCount / 8, std::min(first->width, image->width),
                 std::min(first->height, image->height));
        return true;
    }
    MemoryImage drawn(first->width, first->height, 32, 0);
    if (!drawn.IsValid()) return false;
    drawRows(drawn.pixels, drawn.pitch, 4, first->width, first->height);
    return ConvertImage(image, &drawn);
}

int GIFCodec::Write(ImageBuffer* /*image*/, int /*argument*/) { return 0; }

bool GIFCodec::GetSignature(std::uint8_t out[8]) const {
    if (!file_) return false;
    std::memcpy(out, file_->signature, 8);
    return true;
}

GIFScreenDescriptor* GIFCodec::CopyScreenDescriptor() const {
    if (!file_) return nullptr;
    const GIFScreenDescriptor& s = file_->screen;
    const std::size_t table = s.globalTable.entries ? static_cast<std::size_t>(s.globalTable.count) * 4 : 0;
    auto* copy = static_cast<GIFScreenDescriptor*>(std::calloc(1, sizeof(GIFScreenDescriptor) + table));
    if (!copy) return nullptr;
    *copy = s;
    copy->globalTable.entries = nullptr;
    copy->globalTable.count = 0;
    if (table) {
        copy->globalTable.entries = reinterpret_cast<std::uint8_t*>(copy + 1);
        copy->globalTable.count = s.globalTable.count;
        std::memcpy(copy->globalTable.entries, s.globalTable.entries, table);
    }
    return copy;
}

void GIFCodec::FreeScreenDescriptorCopy(GIFScreenDescriptor* copy) { std::free(copy); }

bool GIFCodec::GetBlockCount(DWORD* count) const {
    if (!file_ || !count) return false;
    *count = static_cast<DWORD>(file_->blockCount);
    return true;
}
