// The MPEG-1/2 video decoder: headers and stream analysis
// (video_headers.cpp), slices, macroblocks and blocks (slice_layer.cpp) and
// picture reconstruction at full, half, quarter or eighth size
// (picture_reconstruction.cpp). It reads the bare elementary stream through
// an MPEGSystemParser, whatever the file's system layer, and owns its
// coefficient blocks and frame planes, never the parser.
#pragma once

#include <cstdint>

#include "mpeg/system_parser.h"
#include "mpeg/video_kernels.h"

namespace mpegvideo {
class VlcTable;
}

class MPEGVideoDecoder {
public:
    // Picture kinds NextPicture looks for.
    enum Wanted { kAnyPicture = 0, kIPicture = 1, kPPicture = 2, kBPicture = 3, kDPicture = 4, kIOrPPicture = 5 };

    MPEGVideoDecoder();
    ~MPEGVideoDecoder();
    MPEGVideoDecoder(const MPEGVideoDecoder&) = delete;
    MPEGVideoDecoder& operator=(const MPEGVideoDecoder&) = delete;

    // 1 when the first sequence header was found and accepted. The end of
    // the data passes to the caller as EMyFileEnd.
    int Init(MPEGSystemParser* source);
    // 1 when a picture header of the wanted kind has been read.
    int NextPicture(int wanted, int gopFirst = 0);
    // 1 when at least one window of pictures closed, so that the peak is a
    // measure; 0 when the pictures ended first (the peak stays 0).
    int ScanBitRate(int durationMs, int mode);
    void SetReconstruct(int flag) { reconstruct_ = flag; }
    int FindFirstSequenceHeader();
    // Forgets the bits read ahead; the next read starts where the byte
    // source stands (after the caller moved it).
    void Resync();

    // 1 when the nine planes for output shift 0..3 exist.
    int SetOutputScale(int shift);
    // The bytes of the nine planes SetOutputScale(shift) makes for the
    // geometry of the last sequence header accepted; 0 before Init.
    std::uint64_t PlaneBytes(int shift) const;
    // Decodes the picture whose header NextPicture read (and its second
    // field); 0 without planes or after a change of the picture geometry.
    // The end of the data inside the picture passes as EMyFileEnd.
    int DecodePicture(std::uint8_t** y, std::uint8_t** cb, std::uint8_t** cr);

    // Header fields (the last header that carried each).
    int HorizontalSize() const { return horizontalSize_; }
    int VerticalSize() const { return verticalSize_; }
    int FrameRateX1024() const { return frameRate_; }
    int FrameRateCode() const { return frameRateCode_; }
    int BitRate() const { return bitRate_; }  // units of 400 bit/s
    int VideoFormat() const { return videoFormat_; }
    int AspectRatioInformation() const { return aspectRatio_; }
    int ProfileAndLevel() const { return profileAndLevel_; }
    int DisplayHorizontalSize() const { return displayHorizontalSize_; }
    int DisplayVerticalSize() const { return displayVerticalSize_; }
    int VbvDelay() const { return vbvDelay_; }
    int IsMPEG2() const { return mpeg2_; }
    int ChromaFormat() const { return chromaFormat_; }
    int SystemStream() const { return systemStream_; }
    int PictureCodingType() const { return pictureCodingType_; }
    int PictureStructure() const { return pictureStructure_; }
    int ProgressiveSequence() const { return progressiveSequence_; }
    double PeakBitsPerWindow() const { return peak_; }
    // Output planes after SetOutputScale.
    int OutputWidth() const { return outWidth_; }
    int OutputHeight() const { return outHeight_; }
    int OutputChromaWidth() const { return outChromaWidth_; }
    int OutputChromaHeight() const { return outChromaHeight_; }
    // The chroma format the planes were laid out for; a later sequence
    // extension may change ChromaFormat() before the picture is copied out.
    int PlanesChromaFormat() const { return geometryChroma_; }
    int CodedWidth() const { return codedWidth_; }
    int CodedHeight() const { return codedHeight_; }

    // For tests: the CPU level whose kernels this decoder uses.
    int KernelLevel() const { return level_; }

private:
    // Per-slice state of the macroblock layer.
    struct SliceState {
        int address = 0, increment = 0;
        int dcPred[3] = {};
        int pmv[2][2][2] = {};          // [first or second][forward or backward][horizontal or vertical]
        int fieldSelect[2][2] = {};     // motion_vertical_field_select[first or second][direction]
        int dmvector[2] = {};
        int mbType = 0, motionType = 0, dctType = 0;
        int mvCount = 1, fieldFormat = 0, dmv = 0, mvscale = 0;
        int coded = 0;  // bit c set: block c holds coefficients
        std::uint64_t bitsAtStart = 0;
    };

    // Bit reader.
    std::uint32_t Show(int n) const {
        return static_cast<std::uint32_t>(bits_ >> (count_ - n)) & static_cast<std::uint32_t>((1ull << n) - 1);
    }
    void Flush(int n) {
        count_ -= n;
        if (count_ <= 32) Refill();
    }
    void Refill() {
        bits_ = (bits_ << 32) | source_->Read32();
        count_ += 32;
        bitsRead_ += 32;
    }
    std::uint32_t Get(int n) {
        const std::uint32_t v = Show(n);
        Flush(n);
        return v;
    }
    void Skip(int n);
    void ByteAlign() { Flush(count_ % 8); }
    void NextStartCode();
    std::uint64_t BitsConsumed() const { return bitsRead_ - static_cast<std::uint64_t>(count_); }
    int SeekStartCode(std::uint32_t code);

    // Headers.
    int SequenceHeader();
    void ExtensionAndUserData();
    void SequenceExtension();
    void SequenceDisplayExtension();
    void QuantMatrixExtension();
    void PictureDisplayExtension();
    void PictureCodingExtension();
    void GopHeader();
    void PictureHeader();
    void LoadMatrix(int* matrix);
    bool GeometryMatches() const;
    int ComputedMbHeight() const;

    // Slices, macroblocks, blocks.
    void DecodeSlices();
    int DecodeSlice(int limit, SliceState& s);
    int StartOfSlice(SliceState& s);
    int SliceHeader();
    int DecodeMacroblock(SliceState& s);
    void MacroblockModes(SliceState& s);
    void SkippedMacroblock(SliceState& s);
    int GetMacroblockType();
    int GetCodedBlockPattern();
    int GetMacroblockAddressIncrement();
    int GetLumaDCDiff();
    int GetChromaDCDiff();
    int GetMotionCode();
    int GetDMVector();
    void DecodeMPEG1IntraBlock(int c, SliceState& s);
    void DecodeMPEG1NonIntraBlock(int c);
    // kStore false: the bit-rate scan's parse, which keeps no coefficient.
    template <bool kIntra, bool kStore>
    void DecodeMPEG1Coefficients(std::int16_t* block, int i);
    void DecodeMPEG2IntraBlock(int c, SliceState& s);
    void DecodeMPEG2NonIntraBlock(int c);
    template <bool kIntra, bool kStore>
    void DecodeMPEG2Coefficients(std::int16_t* block, int i, const int* wq, const mpegvideo::VlcTable& table);
    void MotionVectors(SliceState& s, int direction, int count, int fieldFormat, int hrSize, int vrSize, int dmv,
                       int mvscale);
    void MotionVector(int* pmv, int* dmvector, int hrSize, int vrSize, int dmv, int mvscale, int fullPel);
    int Mpeg1EscapeLevel();
    void ClearUsedBlocks();
    void DecodeMotionVector(int* pred, int rSize, int motionCode, int residual, int fullPel);
    int MapQuantiserScale(int code) const;

    // Reconstruction.
    void DecodeCurrentPicture();
    void UpdateFramePointers();
    void ReadyBuffer(int i);
    void ReconstructMacroblock(int address, const SliceState& s);
    // count skipped macroblocks of a P frame picture from address on, in one row.
    void CopySkippedMacroblocks(int address, int count);
    // The same for a B frame picture: the run predicted as one wide block.
    void PredictSkippedMacroblocks(int address, int count, const SliceState& s);
    void FormPredictions(int x, int y, const SliceState& s);
    void DualPrimeArithmetic(int dmv[2][2], const int* dmvector, int mvx, int mvy);
    void FramePrediction(const mpegvideo::Planes& source, int x, int y, int dx, int dy, int average);
    void Predict(const mpegvideo::Planes& source, int srcField, int dstField, int lx, int w, int h, int x, int y,
                 int dx, int dy, int average);
    // Predict with the step from one predicted row to the next given.
    void PredictWithStep(const mpegvideo::Planes& source, int srcField, int dstField, int lx, int lx2, int w, int h,
                         int x, int y, int dx, int dy, int average);
    void FreePlanes();

    // Bit reader state.
    std::uint64_t bits_ = 0;
    int count_ = 0;
    std::uint64_t bitsRead_ = 0;
    int fault_ = 0;

    // The matrices times quantiser_scale in scan order: intra luminance,
    // intra chrominance, non-intra luminance, non-intra chrominance. Made
    // again whenever quantiser_scale is read (every slice starts with it).
    int weights_[4][64] = {};
    int weightsScale_ = -1;  // the scale weights_ holds; -1 after new headers
    void UpdateWeights();
    int intraMatrix_[64] = {};
    int nonIntraMatrix_[64] = {};
    int chromaIntraMatrix_[64] = {};
    int chromaNonIntraMatrix_[64] = {};
    int loadIntra_ = 0, loadNonIntra_ = 0, loadChromaIntra_ = 0, loadChromaNonIntra_ = 0;
    int qScaleType_ = 0, alternateScan_ = 0;
    int quantiserScale_ = 0;

    std::int16_t* blocks_[12] = {};
    int usedBlocks_ = 0;  // blocks written since they were last cleared
    // Three buffers; backward and forward references rotate between the
    // first two, the auxiliary (B pictures) is the third.
    mpegvideo::Planes buffers_[3];
    int black_[3] = {};  // the buffer has been made black since it was allocated
    int backward_ = 0, forward_ = 1, current_ = 0;
    mpegvideo::Planes currentPlanes_;

    int codedWidth_ = 0, codedHeight_ = 0, chromaWidth_ = 0, chromaHeight_ = 0;
    int outWidth_ = 0, outHeight_ = 0, outChromaWidth_ = 0, outChromaHeight_ = 0;
    int frameRate_ = 0;
    int frameRateCode_ = 0;
    int bitRate_ = 0;
    int videoFormat_ = 0;
    int aspectRatio_ = 0, profileAndLevel_ = 0;
    int displayVerticalSize_ = 0, displayHorizontalSize_ = 0;
    int shift_ = 65535;
    int mbSize_ = 16;
    int reconstruct_ = 1;
    int blockCount_ = 6;
    int secondField_ = 0;
    int horizontalSize_ = 0, verticalSize_ = 0, mbWidth_ = 0, mbHeight_ = 0;
    int progressiveSequence_ = 0, chromaFormat_ = 0;
    int pictureCodingType_ = 0;
    int fCode_[2][2] = {};
    int pictureStructure_ = 0, framePredFrameDct_ = 0, concealmentMotionVectors_ = 0, intraDcPrecision_ = 0,
        topFieldFirst_ = 0, repeatFirstField_ = 0, intraVlcFormat_ = 0;
    int vbvDelay_ = 0;
    int fullPelForward_ = 0, forwardFCode_ = 0, fullPelBackward_ = 0, backwardFCode_ = 0;
    MPEGSystemParser* source_ = nullptr;
    int mpeg2_ = 0;
    std::uint8_t systemStream_ = 0;
    std::uint32_t bitCounter_ = 0;
    double peak_ = 0;

    // The picture geometry the planes were made for, fixed by Init.
    int geometryChroma_ = 0;
    int geometryWidth_ = 0, geometryHeight_ = 0;
    int geometryMismatch_ = 0;
    int level_ = 0;
    const mpegvideo::MPEGVideoKernels* kernels_;
};
