// The decoder object, its bit reader, the sequence, GOP, picture and
// extension headers, the picture search and the per-second bit-rate scan.
#include <algorithm>
#include <cstring>

#include "base/aligned_memory.h"
#include "base/exceptions.h"
#include "base/simd_caps.h"
#include "mpeg/system_parser.h"
#include "mpeg/video_decoder.h"
#include "mpeg/video_tables.h"

using namespace mpegvideo;

namespace {

// Pictures larger than 1920 x 1088 are accepted only from files that could
// hold them (an intra macroblock takes more than two bytes), so a damaged
// header cannot make the planes large.
constexpr std::int64_t kMacroblockAllowance = 1920 * 1088 / 256;

}  // namespace

MPEGVideoDecoder::MPEGVideoDecoder() : level_(SimdCaps().level), kernels_(&VideoKernels()) {
    if (level_ < 0 || level_ >= kKernelSlots || !kernels_->idct8x8[level_]) level_ = 0;
}

MPEGVideoDecoder::~MPEGVideoDecoder() {
    FreePlanes();
    for (std::int16_t*& b : blocks_) {
        AlignedFree(b);
        b = nullptr;
    }
}

// Bit reader.

void MPEGVideoDecoder::Skip(int n) {
    // One Flush refills at most 32 bits, so a long skip goes in steps: 84 bits become 24, 24, 24
    // and 12.
    while (n > 24) {
        Flush(24);
        n -= 24;
    }
    if (n > 0) Flush(n);
}

// Leaves the start code unread, so the caller takes all 32 bits with Get or Show. The loop has no
// limit of its own; the source's exception at the end of the data ends it.
void MPEGVideoDecoder::NextStartCode() {
    ByteAlign();
    while (Show(24) != 1) Flush(8);
}

void MPEGVideoDecoder::Resync() {
    bits_ = 0;
    count_ = 0;
    // Two words, since the reader keeps more than 32 bits in hand between calls. bitsRead_ runs
    // on, so the bits thrown away count as consumed.
    bits_ = source_->Read32();
    bits_ = (bits_ << 32) | source_->Read32();
    count_ = 64;
    bitsRead_ += 64;
}

int MPEGVideoDecoder::SeekStartCode(std::uint32_t code) {
    try {
        ByteAlign();
        for (;;) {
            // The loop drops bytes by lowering count_ without Flush, so nothing new is read: from
            // 64 bits the code is tested at five positions, and then the source takes over.
            if (Show(32) == code) {
                Flush(32);
                return 1;
            }
            if (count_ <= 32) {
                // The bytes held are the last ones read from the source; the
                // source scans on, joining them with what follows.
                const std::uint32_t held = static_cast<std::uint32_t>(bits_ & 0xFFFFFFFF);
                // Both values have the earliest byte lowest. Held bytes AA BB CC DD give
                // 0x00DDCCBB, and code 0x1B8 gives the pattern 0xB8010000. AA can go, as a match
                // beginning with it was just ruled out.
                const std::uint32_t carried = ((held >> 16) & 0xFF) | (((held >> 8) & 0xFF) << 8) | ((held & 0xFF) << 16);
                const std::uint32_t pattern = ((code >> 24) & 0xFF) | (((code >> 16) & 0xFF) << 8) |
                                              (((code >> 8) & 0xFF) << 16) | ((code & 0xFF) << 24);
                if (!source_->FindStartCode(pattern, carried)) return 0;
                // The bits held before are stale now. One word will do, because the next Flush
                // refills when 32 bits or fewer remain.
                bits_ = source_->Read32();
                count_ = 32;
                bitsRead_ += 32;
                return 1;
            }
            count_ -= 8;
        }
    } catch (const EMyError&) {
        return 0;
    }
}

// Set-up.

int MPEGVideoDecoder::Init(MPEGSystemParser* source) {
    source_ = source;
    source_->SetSkipAudio(1);
    // These are the values for MPEG-1, which has no extensions to carry them: progressive, frame
    // pictures, 4:2:0. They must be set before the search, since MPEG-2 extensions overwrite them
    // during it.
    progressiveSequence_ = 1;
    pictureStructure_ = 3;
    framePredFrameDct_ = 1;
    chromaFormat_ = 1;
    Resync();
    if (!FindFirstSequenceHeader()) return 0;
    source_->SetSkipAudio(0);
    // A chroma format of 0 would pass the choices below as half width, full height and 12 blocks,
    // so it is refused here.
    if (chromaFormat_ < 1 || chromaFormat_ > 3) return 0;
    mbWidth_ = (horizontalSize_ + 15) / 16;
    mbHeight_ = ComputedMbHeight();
    const std::int64_t macroblocks = static_cast<std::int64_t>(mbWidth_) * mbHeight_;
    // A picture of 4096 x 2304 has 36864 macroblocks, above the allowance of 8160, so its file
    // must hold at least 73728 bytes.
    if (macroblocks > kMacroblockAllowance && macroblocks > source_->GetSize() / 2) return 0;
    codedWidth_ = 16 * mbWidth_;
    codedHeight_ = 16 * mbHeight_;
    // A coded size of 1920 x 1088 gets chroma planes of 960 x 544 in format 1, 960 x 1088 in
    // format 2 and 1920 x 1088 in format 3; a macroblock has four luma blocks plus 2, 4 or 8 of
    // chroma.
    chromaWidth_ = chromaFormat_ == 3 ? codedWidth_ : codedWidth_ / 2;
    chromaHeight_ = chromaFormat_ == 1 ? codedHeight_ / 2 : codedHeight_;
    blockCount_ = chromaFormat_ == 1 ? 6 : chromaFormat_ == 2 ? 8 : 12;
    outWidth_ = codedWidth_;
    outHeight_ = codedHeight_;
    outChromaWidth_ = chromaWidth_;
    outChromaHeight_ = chromaHeight_;
    geometryChroma_ = chromaFormat_;
    geometryWidth_ = horizontalSize_;
    geometryHeight_ = verticalSize_;
    for (std::int16_t*& b : blocks_) {
        if (!b) b = static_cast<std::int16_t*>(AlignedMalloc(64 * sizeof(std::int16_t), 1));
        if (!b) return 0;
        std::memset(b, 0, 64 * sizeof(std::int16_t));
    }
    return 1;
}

int MPEGVideoDecoder::ComputedMbHeight() const {
    // Interlaced MPEG-2 needs an even number of rows, so that each field has whole macroblocks:
    // 720 lines give 46 rows here and 45 in the other case.
    if (mpeg2_ && !progressiveSequence_) return 2 * ((verticalSize_ + 31) / 32);
    return (verticalSize_ + 15) / 16;
}

bool MPEGVideoDecoder::GeometryMatches() const {
    // The rows are compared as well as the size, because a change of progressiveSequence_ alone
    // can alter them, as from 45 to 46 at 720 lines.
    return horizontalSize_ == geometryWidth_ && verticalSize_ == geometryHeight_ && chromaFormat_ == geometryChroma_ &&
           (horizontalSize_ + 15) / 16 == mbWidth_ && ComputedMbHeight() == mbHeight_;
}

int MPEGVideoDecoder::FindFirstSequenceHeader() {
    int systemType = 0;
    source_->DetectSystemType(&systemType);
    const std::int64_t start = source_->Tell();
    const std::int64_t size = source_->GetSize();
    const std::int64_t limit = size - 1 >= MPEGSystemParser::kWalkLimit ? MPEGSystemParser::kWalkLimit : size - 1;
    // A source already in packet mode hands over video payloads only: it is
    // a system stream.
    if (source_->PacketMode()) systemStream_ = 1;
    for (;;) {
        ByteAlign();
        while (Show(24) != 1) {
            if (source_->Tell() - start >= limit) return 0;
            Flush(8);
        }
        const std::uint32_t code = Get(32);
        if (code == 0x1BA || code == 0x1E0) systemStream_ = 1;
        if (code == 0x1B3) break;
    }
    // Has to come before SequenceHeader reads on, as the header may continue in the next packet.
    if (systemStream_) source_->SetPacketMode();
    return SequenceHeader();
}

// Headers.

void MPEGVideoDecoder::LoadMatrix(int* matrix) {
    for (int i = 0; i < 64; ++i) matrix[kZigzagScan[i]] = static_cast<int>(Get(8));
}

// Fields are stored as they are read, so a refused header has already changed some of them.
// NextPicture and ScanBitRate ignore the result and ask GeometryMatches, which a zero width or
// height fails.
int MPEGVideoDecoder::SequenceHeader() {
    horizontalSize_ = static_cast<int>(Get(12));
    if (!horizontalSize_) return 0;
    verticalSize_ = static_cast<int>(Get(12));
    if (!verticalSize_) return 0;
    aspectRatio_ = static_cast<int>(Get(4));
    if (!aspectRatio_) return 0;
    frameRateCode_ = static_cast<int>(Get(4));
    frameRate_ = kFrameRateX1024[frameRateCode_];
    bitRate_ = static_cast<int>(Get(18));
    if (!bitRate_) return 0;
    Skip(12);  // marker_bit, vbv_buffer_size_value, constrained_parameters_flag
    loadIntra_ = static_cast<int>(Get(1));
    if (loadIntra_)
        LoadMatrix(intraMatrix_);
    else
        for (int i = 0; i < 64; ++i) intraMatrix_[i] = kDefaultIntraMatrix[i];
    loadNonIntra_ = static_cast<int>(Get(1));
    if (loadNonIntra_)
        LoadMatrix(nonIntraMatrix_);
    else
        for (int& v : nonIntraMatrix_) v = 16;
    std::memcpy(chromaIntraMatrix_, intraMatrix_, sizeof intraMatrix_);
    std::memcpy(chromaNonIntraMatrix_, nonIntraMatrix_, sizeof nonIntraMatrix_);
    ExtensionAndUserData();
    return 1;
}

void MPEGVideoDecoder::ExtensionAndUserData() {
    // Stops in front of the first start code that is neither an extension nor user data and leaves
    // it unread, for the caller's own search.
    NextStartCode();
    for (;;) {
        const std::uint32_t code = Show(32);
        if (code != 0x1B5 && code != 0x1B2) return;
        Flush(32);
        if (code == 0x1B5) {
            switch (Get(4)) {
                case 1:
                    SequenceExtension();
                    break;
                case 2:
                    SequenceDisplayExtension();
                    break;
                case 3:
                    QuantMatrixExtension();
                    break;
                case 4:
                    Skip(84);  // copyright extension
                    bitCounter_ += 84;
                    break;
                case 7:
                    PictureDisplayExtension();
                    break;
                case 8:
                    PictureCodingExtension();
                    break;
                default:
                    break;
            }
        }
        NextStartCode();
    }
}

void MPEGVideoDecoder::SequenceExtension() {
    mpeg2_ = 1;
    profileAndLevel_ = static_cast<int>(Get(8));
    progressiveSequence_ = static_cast<int>(Get(1));
    chromaFormat_ = static_cast<int>(Get(2));
    // The mask keeps the 12 bits of the sequence header, so a repeated extension replaces the
    // upper two: 0x400 with an extension of 1 makes 5120.
    horizontalSize_ = (horizontalSize_ & 0xFFF) | static_cast<int>(Get(2) << 12);
    verticalSize_ = (verticalSize_ & 0xFFF) | static_cast<int>(Get(2) << 12);
    bitRate_ += static_cast<int>(Get(12) << 18);
    Skip(17);  // marker_bit, vbv_buffer_size_extension, low_delay, frame_rate_extension_n and _d
    // 8 + 1 + 2 + 2 + 2 + 12 + 17 = 44 bits after the extension id, counted for ScanBitRate.
    bitCounter_ += 44;
}

void MPEGVideoDecoder::SequenceDisplayExtension() {
    videoFormat_ = static_cast<int>(Get(3));
    bitCounter_ += 4;
    if (Get(1)) {
        Skip(24);  // colour_primaries, transfer_characteristics, matrix_coefficients
        bitCounter_ += 24;
    }
    displayHorizontalSize_ = static_cast<int>(Get(14));
    Skip(1);
    displayVerticalSize_ = static_cast<int>(Get(14));
    bitCounter_ += 29;
}

void MPEGVideoDecoder::QuantMatrixExtension() {
    int* const targets[4] = {intraMatrix_, nonIntraMatrix_, chromaIntraMatrix_, chromaNonIntraMatrix_};
    int* const flags[4] = {&loadIntra_, &loadNonIntra_, &loadChromaIntra_, &loadChromaNonIntra_};
    for (int m = 0; m < 4; ++m) {
        *flags[m] = static_cast<int>(Get(1));
        bitCounter_ += 1;
        if (!*flags[m]) continue;
        LoadMatrix(targets[m]);
        bitCounter_ += 512;
        // A luminance matrix serves chroma too, unless chroma's own follows.
        if (m == 0) std::memcpy(chromaIntraMatrix_, intraMatrix_, sizeof intraMatrix_);
        if (m == 1) std::memcpy(chromaNonIntraMatrix_, nonIntraMatrix_, sizeof nonIntraMatrix_);
    }
}

void MPEGVideoDecoder::PictureDisplayExtension() {
    int offsets;
    // There is one offset pair of 34 bits per field or frame shown, going by flags that the
    // picture coding extension must have set before. An interlaced frame picture with a repeated
    // field has three: 102 bits.
    if (progressiveSequence_)
        offsets = repeatFirstField_ ? (topFieldFirst_ ? 3 : 2) : 1;
    else if (pictureStructure_ != 3)
        offsets = 1;
    else
        offsets = repeatFirstField_ ? 3 : 2;
    for (int i = 0; i < offsets; ++i) {
        Skip(34);
        bitCounter_ += 34;
    }
}

void MPEGVideoDecoder::PictureCodingExtension() {
    fCode_[0][0] = static_cast<int>(Get(4));
    fCode_[0][1] = static_cast<int>(Get(4));
    fCode_[1][0] = static_cast<int>(Get(4));
    fCode_[1][1] = static_cast<int>(Get(4));
    intraDcPrecision_ = static_cast<int>(Get(2));
    pictureStructure_ = static_cast<int>(Get(2));
    topFieldFirst_ = static_cast<int>(Get(1));
    framePredFrameDct_ = static_cast<int>(Get(1));
    concealmentMotionVectors_ = static_cast<int>(Get(1));
    qScaleType_ = static_cast<int>(Get(1));
    intraVlcFormat_ = static_cast<int>(Get(1));
    alternateScan_ = static_cast<int>(Get(1));
    repeatFirstField_ = static_cast<int>(Get(1));
    Skip(2);  // chroma_420_type, progressive_frame
    // The sum includes the flag tested next: 16 for the f_codes, 4 for precision and structure, 7
    // flags, the 2 bits skipped and that 1.
    bitCounter_ += 30;
    if (Get(1)) {
        Skip(20);  // v_axis, field_sequence, sub_carrier, burst_amplitude, sub_carrier_phase
        bitCounter_ += 20;
    }
}

void MPEGVideoDecoder::GopHeader() {
    Skip(27);  // time_code, closed_gop, broken_link
    ExtensionAndUserData();
}

void MPEGVideoDecoder::PictureHeader() {
    Skip(10);  // temporal_reference
    pictureCodingType_ = static_cast<int>(Get(3));
    vbvDelay_ = static_cast<int>(Get(16));
    bitCounter_ += 29;
    if (pictureCodingType_ == 2 || pictureCodingType_ == 3) {
        fullPelForward_ = static_cast<int>(Get(1));
        forwardFCode_ = static_cast<int>(Get(3));
        bitCounter_ += 4;
    }
    if (pictureCodingType_ == 3) {
        fullPelBackward_ = static_cast<int>(Get(1));
        backwardFCode_ = static_cast<int>(Get(3));
        bitCounter_ += 4;
    }
    while (Get(1)) {
        Skip(8);  // extra_information_picture
        bitCounter_ += 1;
    }
    ExtensionAndUserData();
    // A sequence extension out of its place (after a group or picture header)
    // changes the geometry as much as a sequence header does.
    geometryMismatch_ = GeometryMatches() ? 0 : 1;
}

// The picture search.

int MPEGVideoDecoder::NextPicture(int wanted, int gopFirst) {
    try {
        if (wanted == kIPicture && gopFirst) {
            if (!SeekStartCode(0x1B8)) return 0;
            GopHeader();
        }
        for (;;) {
            NextStartCode();
            const std::uint32_t code = Get(32);
            // Slice codes pass this test but match no branch below, so the slices of an unwanted
            // picture are skipped undecoded.
            if (code < 0x100 || code > 0x1B8) continue;
            if (code == 0x100) {
                PictureHeader();
                // Pictures of another geometry than the planes are never handed out.
                if (geometryMismatch_) return 0;
                if (wanted == kAnyPicture || pictureCodingType_ == wanted ||
                    (wanted == kIOrPPicture && (pictureCodingType_ == 1 || pictureCodingType_ == 2)))
                    return 1;
            } else if (code == 0x1B8) {
                GopHeader();
            } else if (code == 0x1B3) {
                SequenceHeader();
                geometryMismatch_ = GeometryMatches() ? 0 : 1;
                if (geometryMismatch_) return 0;
            }
        }
    } catch (const EMyError&) {
        return 0;
    }
}

// The bit-rate scan.

int MPEGVideoDecoder::ScanBitRate(int durationMs, int mode) {
    peak_ = 0;
    bitCounter_ = 0;
    int pictures = 0, inWindow = 0, windows = 0;
    // DecodeSlices is to parse without making pictures. The flag is set back after the catch, so
    // an early end of the data restores it too.
    reconstruct_ = 0;
    const int perWindow = frameRate_ / 1024;
    long budget;
    // With 25 pictures per window and 60 seconds, mode 1 covers 25 x 59 = 1475 pictures and mode 3
    // covers 25 x 14 = 350. With a budget of zero or less nothing is read and the scan returns 0.
    if (mode == 0)
        budget = static_cast<long>(perWindow) * 3;
    else
        budget = static_cast<long>(perWindow) * (((durationMs / 1000) >> (mode - 1)) - 1);
    try {
        while (pictures < budget) {
            NextStartCode();
            const std::uint32_t code = Get(32);
            if (code == 0x100) {
                // A window closes when the next picture starts. In mode 0, at 25 per window, the
                // 75 pictures therefore close two windows, at the 26th and the 51st.
                if (inWindow == perWindow) {
                    peak_ = std::max(peak_, static_cast<double>(bitCounter_));
                    bitCounter_ = 0;
                    inWindow = 0;
                    ++windows;
                }
                ++pictures;
                ++inWindow;
                PictureHeader();
                // Slices of another geometry would not fit the macroblock counts fixed by Init;
                // the picture still counts toward its window.
                if (!geometryMismatch_) DecodeSlices();
            } else if (code == 0x1B3) {
                SequenceHeader();
                geometryMismatch_ = GeometryMatches() ? 0 : 1;
            } else if (code == 0x1B8) {
                GopHeader();
            }
        }
    } catch (const EMyError&) {
    }
    reconstruct_ = 1;
    return windows > 0 ? 1 : 0;
}
