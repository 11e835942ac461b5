// Slices, macroblocks and blocks. Syntax faults end the slice (the decoder
// goes on at the next slice start code); they never raise exceptions.
#include <algorithm>

#include "mpeg/system_parser.h"
#include "mpeg/video_decoder.h"
#include "mpeg/video_vlc.h"

using namespace mpegvideo;

namespace {

// Values of fault_, where 0 means no fault. FormPredictions also sets 5 for a motion type it
// cannot predict.
enum Fault {
    kFaultCoefficient = 1,
    kFaultMacroblockType = 2,
    kFaultCodedBlockPattern = 3,
    kFaultAddressIncrement = 4,
    kFaultSliceStart = 10,
    kFaultMotionCode = 10,
};

// Increments past this are no address of any picture.
constexpr int kMaxIncrement = 1 << 20;

// Dequantised coefficients are kept to the 12 bits the inverse DCT is
// specified for.
inline std::int16_t Saturate(int v) { return static_cast<std::int16_t>(std::clamp(v, -2048, 2047)); }

const VideoVlcTables& Vlc() {
    static const VideoVlcTables& t = VideoVlc();
    return t;
}

}  // namespace

// MPEG-1 uses the 5-bit code itself. MPEG-2 takes it from the table or doubles it, so code 10
// becomes 20; the dequantising shifts of the two block decoders differ to match.
int MPEGVideoDecoder::MapQuantiserScale(int code) const {
    if (!mpeg2_) return code;
    return qScaleType_ ? kNonLinearQuantiserScale[code & 31] : 2 * code;
}

// DecodeSlice gives 0 when a slice ended, well or badly, before the limit, and the loop goes on to
// the next. Any other result ends the picture.
void MPEGVideoDecoder::DecodeSlices() {
    // A field has half the macroblock rows; with an odd count (a field
    // picture in a progressive sequence, which the syntax forbids) the last
    // half row would lie below the planes.
    const int limit = mbWidth_ * (pictureStructure_ != 3 ? mbHeight_ / 2 : mbHeight_);
    // The matrices, scan and format may have changed with the headers
    // before this picture.
    weightsScale_ = -1;
    SliceState s;
    while (DecodeSlice(limit, s) == 0) {
    }
}

// s.address is the macroblock at hand and s.increment the distance to the next coded one, plus
// one. With address 10 and increment 3, macroblocks 10 and 11 are skipped and 12 is decoded; the
// increment is then 0 and a new one is read.
int MPEGVideoDecoder::DecodeSlice(int limit, SliceState& s) {
    const int started = StartOfSlice(s);
    if (started != 1) return started;
    int result = 0;
    // The slice row comes from the stream and may lie below the picture, so it is checked before
    // anything is written.
    if (s.address >= limit) {
        result = -1;
    } else {
        for (;;) {
            if (s.increment == 0) {
                // 23 zero bits can only lead into a start code, which ends the slice. A fault
                // still set here was left by FormPredictions and must be cleared, or it would
                // spoil the next macroblock.
                if (Show(23) == 0 || fault_) {
                    fault_ = 0;
                    break;
                }
                s.increment = GetMacroblockAddressIncrement();
                if (fault_) {
                    fault_ = 0;
                    break;
                }
            }
            if (s.increment == 1) {
                if (!DecodeMacroblock(s)) {
                    fault_ = 0;
                    break;
                }
            } else {
                SkippedMacroblock(s);
                // Field pictures and the bit-rate scan take their skipped macroblocks one at a
                // time through the common path below.
                if (reconstruct_ && (pictureCodingType_ == 2 || pictureCodingType_ == 3) && pictureStructure_ == 3) {
                    // The skipped macroblocks of a P or B frame picture up to
                    // the coded one, the end of the row or the limit, at once:
                    // in P a copy, in B one prediction with the shared vectors.
                    const int n = std::min({s.increment - 1, mbWidth_ - s.address % mbWidth_, limit - s.address});
                    if (pictureCodingType_ == 2)
                        CopySkippedMacroblocks(s.address, n);
                    else
                        PredictSkippedMacroblocks(s.address, n, s);
                    // With 45 macroblocks a row, address 43 and increment 6, n is 2. The next pass
                    // takes the other 3 from address 45, and the coded one follows at 48. As n is
                    // at most increment - 1, the increment never reaches 0 here.
                    s.address += n;
                    s.increment -= n;
                    if (s.address >= limit) {
                        result = -1;
                        break;
                    }
                    continue;
                }
            }
            // Without reconstruct_ the same syntax is parsed, but no picture memory is touched.
            if (reconstruct_) ReconstructMacroblock(s.address, s);
            ++s.address;
            --s.increment;
            if (s.address >= limit) {
                result = -1;
                break;
            }
        }
    }
    // The bit-rate scan counts the slice start code and the macroblock layer.
    bitCounter_ += 32 + static_cast<std::uint32_t>(BitsConsumed() - s.bitsAtStart);
    return result;
}

// Returns 1 with s ready for the first macroblock, or -1. A start code that is no slice's is only
// looked at, not consumed, so it is still there for whoever reads the next header.
int MPEGVideoDecoder::StartOfSlice(SliceState& s) {
    fault_ = 0;
    NextStartCode();
    const std::uint32_t code = Show(32);
    if (code < 0x101 || code > 0x1AF) {
        fault_ = kFaultSliceStart;
        return -1;
    }
    Flush(32);
    const int extension = SliceHeader();
    // Predictors and vectors must not carry over from the slice before. The quantiser scale just
    // read survives, since it is a member of the decoder and not of s.
    s = SliceState{};
    // Taken after the slice header, so the header's bits stay out of bitCounter_.
    s.bitsAtStart = BitsConsumed();
    const int increment = GetMacroblockAddressIncrement();
    if (fault_) return -1;
    // The first increment gives the column and skips nothing, hence the increment of 1 below. Code
    // 0x103 with 45 macroblocks a row and increment 3 gives 2 * 45 + 3 - 1 = 92.
    s.address = ((extension << 7) + static_cast<int>(code & 255) - 1) * mbWidth_ + increment - 1;
    s.increment = 1;
    return 1;
}

// Multiplies matrix and quantiser scale once per change of scale instead of once per coefficient.
// MPEG-1 blocks do their own multiplication from the matrices.
void MPEGVideoDecoder::UpdateWeights() {
    // The bit-rate scan dequantises nothing; the next picture decoded
    // computes the weights afresh (DecodeSlices).
    if (!mpeg2_ || !reconstruct_ || quantiserScale_ == weightsScale_) return;
    // Remembers the scale the weights belong to. DecodeSlices sets it to -1 so that each picture
    // computes them anew even at an equal scale.
    weightsScale_ = quantiserScale_;
    const std::uint8_t* scan = alternateScan_ ? kAlternateScan : kZigzagScan;
    const bool shared = chromaFormat_ == 1;
    // The order is fixed by the block decoders: 0 intra luma, 1 intra chroma, 2 non-intra luma, 3
    // non-intra chroma. With 4:2:0 the chroma uses the luma matrices.
    const int* const matrices[4] = {intraMatrix_, shared ? intraMatrix_ : chromaIntraMatrix_, nonIntraMatrix_,
                                    shared ? nonIntraMatrix_ : chromaNonIntraMatrix_};
    // The weights are stored in scan order, so the coefficient loop indexes them by position and
    // not through the scan.
    for (int m = 0; m < 4; ++m)
        for (int i = 0; i < 64; ++i) weights_[m][i] = matrices[m][scan[i]] * quantiserScale_;
}

int MPEGVideoDecoder::SliceHeader() {
    // Slice codes end at 0xAF, which is 175 rows or 2800 lines; taller pictures carry three more
    // row bits, ahead of the quantiser code.
    const int extension = (mpeg2_ && verticalSize_ > 2800) ? static_cast<int>(Get(3)) : 0;
    quantiserScale_ = MapQuantiserScale(static_cast<int>(Get(5)));
    UpdateWeights();
    if (Show(1)) {
        // The nine bits are also the flag and first information byte of an MPEG-1 slice. Further
        // bytes each follow a 1 bit, and the loop consumes the closing 0.
        Skip(9);  // extra_bit_slice, intra_slice, slice_picture_id_enable, slice_picture_id
        while (Get(1)) Skip(8);
    } else {
        Flush(1);
    }
    return extension;
}

// Each escape adds 33 to the code that follows, so one escape and a code of 5 give 38. On a fault
// the value 1 means nothing; callers test fault_.
int MPEGVideoDecoder::GetMacroblockAddressIncrement() {
    int increment = 0;
    for (;;) {
        const std::uint32_t v = Show(11);
        if (v >= 24) break;
        if (v == 15) {
            Flush(11);  // macroblock_stuffing
        } else if (v == 8) {
            Flush(11);  // macroblock_escape
            // The cap keeps a damaged stream full of escapes from overflowing the sum.
            increment = std::min(increment + 33, kMaxIncrement);
        } else {
            fault_ = kFaultAddressIncrement;
            return 1;
        }
    }
    // Windows of 24 and above all begin with a valid code, so the entry's length needs no test.
    const VlcEntry& e = Vlc().mba.Lookup(Show(11));
    Flush(e.length);
    return increment + e.value;
}

// Returns the kMb flags for the picture type. The value counts only while fault_ is 0.
int MPEGVideoDecoder::GetMacroblockType() {
    switch (pictureCodingType_) {
        case 1:
            if (Show(1)) {
                Flush(1);
                return kMbIntra;
            }
            if (Show(2) == 1) {
                Flush(2);
                return kMbQuant | kMbIntra;
            }
            Flush(2);
            fault_ = kFaultMacroblockType;
            return 17;
        case 2:
        case 3: {
            const VlcTable& t = pictureCodingType_ == 2 ? Vlc().mbTypeP : Vlc().mbTypeB;
            const VlcEntry& e = t.Lookup(Show(6));
            if (!e.length) {
                fault_ = kFaultMacroblockType;
                return 0;
            }
            Flush(e.length);
            return e.value;
        }
        case 4:
            if (!Get(1)) fault_ = kFaultMacroblockType;
            return kMbIntra;
        default:
            return kMbIntra;
    }
}

// Reads the type, the motion type and the DCT type in stream order and derives from them how many
// vectors follow and in which form.
void MPEGVideoDecoder::MacroblockModes(SliceState& s) {
    s.mbType = GetMacroblockType();
    if (fault_) return;
    const bool frame = pictureStructure_ == 3;
    if (s.mbType & (kMbForward | kMbBackward)) {
        s.motionType = (frame && framePredFrameDct_) ? 2 : static_cast<int>(Get(2));
    } else if ((s.mbType & kMbIntra) && concealmentMotionVectors_) {
        // Concealment vectors have no motion type in the stream: they are frame vectors in a frame
        // picture and field vectors in a field picture.
        s.motionType = frame ? 2 : 1;
    } else {
        s.motionType = 0;
    }
    // The same number means different things by structure. In a frame picture 1 is field motion
    // with two vectors and 2 is frame motion; in a field picture 1 is one field vector and 2 is
    // two vectors for the upper and lower halves. In both, 3 is dual prime.
    if (frame) {
        s.mvCount = s.motionType == 1 ? 2 : 1;
        s.fieldFormat = s.motionType == 2 ? 0 : 1;
    } else {
        s.mvCount = s.motionType == 2 ? 2 : 1;
        s.fieldFormat = 1;
    }
    s.dmv = s.motionType == 3;
    // Set for field vectors in a frame picture, whose vertical predictor is kept in frame rows.
    s.mvscale = s.fieldFormat && frame;
    s.dctType = (frame && !framePredFrameDct_ && (s.mbType & (kMbIntra | kMbPattern))) ? static_cast<int>(Get(1)) : 0;
}

// The first block is the highest bit. In 4:2:2 the two extra chroma blocks are appended below:
// pattern 100000 with extra bits 01 gives 129, blocks 0 and 7.
int MPEGVideoDecoder::GetCodedBlockPattern() {
    const VlcEntry& e = Vlc().cbp.Lookup(Show(9));
    if (!e.length) {
        fault_ = kFaultCodedBlockPattern;
        return 0;
    }
    Flush(e.length);
    int cbp = e.value;
    if (chromaFormat_ == 2)
        cbp = (cbp << 2) | static_cast<int>(Get(2));
    else if (chromaFormat_ == 3)
        cbp = (cbp << 6) | static_cast<int>(Get(6));
    return cbp;
}

// The code's magnitude is followed by a sign bit, 1 for negative. A fault returns 0 and is noticed
// only in DecodeMacroblock, after the whole vector has been read.
int MPEGVideoDecoder::GetMotionCode() {
    if (Show(1)) {
        Flush(1);
        return 0;
    }
    const VlcEntry& e = Vlc().motion.Lookup(Show(Vlc().motion.MaxLength()));
    if (!e.length) {
        fault_ = kFaultMotionCode;
        return 0;
    }
    Flush(e.length);
    return Get(1) ? -e.value : e.value;
}

// The codes are 0 for 0, 10 for 1 and 11 for -1.
int MPEGVideoDecoder::GetDMVector() {
    if (!Show(1)) {
        Flush(1);
        return 0;
    }
    return Get(2) == 2 ? 1 : -1;
}

// The size code tells how many bits follow, and a leading 0 among them marks a negative value.
// With size 3, bits 101 give 5 and bits 010 give 2 - 7 = -5.
int MPEGVideoDecoder::GetLumaDCDiff() {
    const VlcEntry& e = Vlc().dcLum.Lookup(Show(Vlc().dcLum.MaxLength()));
    Flush(e.length);
    const int size = e.value;
    // Size 0 has no further bits, and the shift by size - 1 below would be undefined.
    if (!size) return 0;
    int v = static_cast<int>(Get(size));
    if (!(v >> (size - 1))) v -= (1 << size) - 1;
    return v;
}

// As for luma but with the chroma size table. At size 1 the single bit gives 1 or 0 - 1 = -1.
int MPEGVideoDecoder::GetChromaDCDiff() {
    const VlcEntry& e = Vlc().dcChrom.Lookup(Show(Vlc().dcChrom.MaxLength()));
    Flush(e.length);
    const int size = e.value;
    if (!size) return 0;
    int v = static_cast<int>(Get(size));
    if (!(v >> (size - 1))) v -= (1 << size) - 1;
    return v;
}

// Adds the coded difference to the predictor and wraps the sum into -lim..lim - 1. With rSize 1
// (lim 32), predictor 30, code 3 and residual 1, the sum 30 + 6 = 36 becomes -28. Full-sample
// vectors are stored doubled, so the rest of the decoder sees only half samples.
void MPEGVideoDecoder::DecodeMotionVector(int* pred, int rSize, int motionCode, int residual, int fullPel) {
    const int lim = 16 << rSize;
    int v = fullPel ? (*pred >> 1) : *pred;
    if (motionCode > 0) {
        v += ((motionCode - 1) << rSize) + residual + 1;
        if (v >= lim) v -= 2 * lim;
    } else if (motionCode < 0) {
        v -= ((-motionCode - 1) << rSize) + residual + 1;
        if (v < -lim) v += 2 * lim;
    }
    *pred = fullPel ? v * 2 : v;
}

void MPEGVideoDecoder::MotionVector(int* pmv, int* dmvector, int hrSize, int vrSize, int dmv, int mvscale,
                                    int fullPel) {
    // f_code 0 and 15 are not allowed; they read as the nearest sizes that are.
    hrSize = std::clamp(hrSize, 0, 13);
    vrSize = std::clamp(vrSize, 0, 13);
    int code = GetMotionCode();
    // The stream has a residual only when the code is not 0 and the size is above 0; reading one
    // regardless would lose step with the bits.
    int residual = (hrSize && code) ? static_cast<int>(Get(hrSize)) : 0;
    DecodeMotionVector(&pmv[0], hrSize, code, residual, fullPel);
    if (dmv) dmvector[0] = GetDMVector();
    code = GetMotionCode();
    residual = (vrSize && code) ? static_cast<int>(Get(vrSize)) : 0;
    // The predictor is halved to field rows for the sum and doubled again after it: 10 becomes 5,
    // a difference of 2 makes 7, and 14 is stored. FormPredictions takes the factor out with its
    // extra shift.
    if (mvscale) pmv[1] >>= 1;
    DecodeMotionVector(&pmv[1], vrSize, code, residual, fullPel);
    if (mvscale) pmv[1] *= 2;
    if (dmv) dmvector[1] = GetDMVector();
}

void MPEGVideoDecoder::MotionVectors(SliceState& s, int direction, int count, int fieldFormat, int hrSize,
                                     int vrSize, int dmv, int mvscale) {
    // A single vector is copied to the second place too, since a later macroblock with two vectors
    // predicts from both.
    if (count == 1) {
        // Dual prime has no select bit, as its fields are fixed.
        if (fieldFormat && !dmv) s.fieldSelect[0][direction] = s.fieldSelect[1][direction] = static_cast<int>(Get(1));
        MotionVector(s.pmv[0][direction], s.dmvector, hrSize, vrSize, dmv, mvscale, 0);
        s.pmv[1][direction][0] = s.pmv[0][direction][0];
        s.pmv[1][direction][1] = s.pmv[0][direction][1];
    } else {
        s.fieldSelect[0][direction] = static_cast<int>(Get(1));
        MotionVector(s.pmv[0][direction], s.dmvector, hrSize, vrSize, dmv, mvscale, 0);
        s.fieldSelect[1][direction] = static_cast<int>(Get(1));
        MotionVector(s.pmv[1][direction], s.dmvector, hrSize, vrSize, dmv, mvscale, 0);
    }
}

// Reads one coded macroblock in the order of the syntax, leaving coefficients in blocks_ and the
// rest in s for ReconstructMacroblock. Returns 0 on a fault, and DecodeSlice then drops the rest
// of the slice.
int MPEGVideoDecoder::DecodeMacroblock(SliceState& s) {
    MacroblockModes(s);
    if (fault_) return 0;
    // The new scale stays in force for the macroblocks after this one.
    if (s.mbType & kMbQuant) {
        quantiserScale_ = MapQuantiserScale(static_cast<int>(Get(5)));
        UpdateWeights();
    }
    const bool intra = s.mbType & kMbIntra;
    const bool concealment = intra && concealmentMotionVectors_;
    // Concealment vectors of an intra macroblock are coded like forward ones.
    if ((s.mbType & kMbForward) || concealment) {
        if (mpeg2_)
            MotionVectors(s, 0, s.mvCount, s.fieldFormat, fCode_[0][0] - 1, fCode_[0][1] - 1, s.dmv, s.mvscale);
        else
            MotionVector(s.pmv[0][0], s.dmvector, forwardFCode_ - 1, forwardFCode_ - 1, 0, 0, fullPelForward_);
        if (fault_) return 0;
    }
    if (s.mbType & kMbBackward) {
        if (mpeg2_)
            MotionVectors(s, 1, s.mvCount, s.fieldFormat, fCode_[1][0] - 1, fCode_[1][1] - 1, 0, s.mvscale);
        else
            MotionVector(s.pmv[0][1], s.dmvector, backwardFCode_ - 1, backwardFCode_ - 1, 0, 0, fullPelBackward_);
        if (fault_) return 0;
    }
    if (concealment) Flush(1);  // marker_bit
    int cbp;
    if (s.mbType & kMbPattern)
        cbp = GetCodedBlockPattern();
    else
        cbp = intra ? (1 << blockCount_) - 1 : 0;
    if (fault_) return 0;
    // The block decoders write only the coefficients present, so what the last macroblock left
    // must go first.
    ClearUsedBlocks();
    s.coded = 0;
    for (int c = 0; c < blockCount_; ++c) {
        // The pattern has block 0 at the top and s.coded has it at the bottom: a 4:2:0 pattern of
        // 32 becomes s.coded 1.
        if (!((cbp >> (blockCount_ - 1 - c)) & 1)) continue;
        s.coded |= 1 << c;
        // Marked before the block is read, so that one broken off by a fault is cleared as well.
        // The bit-rate scan stores nothing and has nothing to clear.
        if (reconstruct_) usedBlocks_ |= 1 << c;
        if (intra) {
            if (mpeg2_)
                DecodeMPEG2IntraBlock(c, s);
            else
                DecodeMPEG1IntraBlock(c, s);
        } else {
            if (mpeg2_)
                DecodeMPEG2NonIntraBlock(c);
            else
                DecodeMPEG1NonIntraBlock(c);
        }
        if (fault_) return 0;
    }
    if (pictureCodingType_ == 4) Flush(1);  // end_of_macroblock
    // DC values are predicted only from an unbroken run of intra macroblocks.
    if (!intra) s.dcPred[0] = s.dcPred[1] = s.dcPred[2] = 0;
    // Without concealment vectors an intra macroblock resets the vector predictors; with them,
    // those just read stay as predictors.
    if (intra && !concealmentMotionVectors_) {
        for (auto& a : s.pmv)
            for (auto& b : a) b[0] = b[1] = 0;
    }
    // A P macroblock without a vector is still predicted, with a zero vector, from the same place
    // in the frame or in the field of its own parity. FormPredictions handles it although
    // kMbForward is not set.
    if (pictureCodingType_ == 2 && !(s.mbType & (kMbForward | kMbIntra))) {
        s.pmv[0][0][0] = s.pmv[0][0][1] = s.pmv[1][0][0] = s.pmv[1][0][1] = 0;
        if (pictureStructure_ == 3) {
            s.motionType = 2;
        } else {
            s.motionType = 1;
            s.fieldSelect[0][0] = pictureStructure_ == 2 ? 1 : 0;
        }
    }
    return 1;
}

void MPEGVideoDecoder::ClearUsedBlocks() {
    // Blocks no coefficient reached since the last clear are still zero.
    if (!usedBlocks_) return;
    // Twelve blocks are the most a macroblock has, in 4:4:4.
    std::int16_t* used[12];
    int n = 0;
    for (int c = 0; c < 12; ++c)
        if ((usedBlocks_ >> c) & 1) used[n++] = blocks_[c];
    kernels_->clear[level_](used, n);
    usedBlocks_ = 0;
}

void MPEGVideoDecoder::SkippedMacroblock(SliceState& s) {
    ClearUsedBlocks();
    s.coded = 0;
    s.dcPred[0] = s.dcPred[1] = s.dcPred[2] = 0;
    // In a P picture a skipped macroblock has a zero vector, which also resets the predictors. In
    // a B picture the vectors and directions of the macroblock before stay in use.
    if (pictureCodingType_ == 2) s.pmv[0][0][0] = s.pmv[0][0][1] = s.pmv[1][0][0] = s.pmv[1][0][1] = 0;
    if (pictureStructure_ == 3) {
        s.motionType = 2;
    } else {
        s.motionType = 1;
        s.fieldSelect[0][0] = s.fieldSelect[0][1] = pictureStructure_ == 2 ? 1 : 0;
    }
    // With the intra flag left on, ReconstructMacroblock would form no prediction.
    s.mbType &= ~kMbIntra;
}

// Blocks.

void MPEGVideoDecoder::DecodeMPEG2IntraBlock(int c, SliceState& s) {
    std::int16_t* block = blocks_[c];
    const int cc = kBlockComponent[c];
    // The difference is read in the bit-rate scan too, as its bits come before the coefficients.
    s.dcPred[cc] += cc == 0 ? GetLumaDCDiff() : GetChromaDCDiff();
    const VlcTable& table = intraVlcFormat_ ? Vlc().dctOne : Vlc().dctZero;
    if (!reconstruct_) {
        DecodeMPEG2Coefficients<true, false>(block, 1, nullptr, table);
        return;
    }
    // The factor goes from 8 at precision 0 down to 1 at precision 3. It is a product because the
    // predictor may be negative: -5 becomes -40.
    block[0] = Saturate(s.dcPred[cc] * (1 << (3 - intraDcPrecision_)));
    DecodeMPEG2Coefficients<true, true>(block, 1, weights_[cc == 0 ? 0 : 1], table);
}

void MPEGVideoDecoder::DecodeMPEG2NonIntraBlock(int c) {
    if (!reconstruct_)
        DecodeMPEG2Coefficients<false, false>(blocks_[c], 0, nullptr, Vlc().dctZero);
    else
        DecodeMPEG2Coefficients<false, true>(blocks_[c], 0, weights_[kBlockComponent[c] == 0 ? 2 : 3],
                                             Vlc().dctZero);
}

// The coefficients of an MPEG-2 block from position i on. The bit reader's
// state is kept in locals and written back before a refill and at the end,
// so that it stays in registers through the loop; the unread bits are also
// held left-aligned, so that a look is one constant shift. Most codes are
// read in one look-up of the one-read table with their sign; the rest, and
// faults, through the two-level table.
template <bool kIntra, bool kStore>
void MPEGVideoDecoder::DecodeMPEG2Coefficients(std::int16_t* block, int i, const int* wq,
                                               const VlcTable& table) {
    const std::uint8_t* scan = alternateScan_ ? kAlternateScan : kZigzagScan;
    const DctFastEntry* fast = table.Fast();
    std::uint64_t bits = bits_;
    int count = count_;
    // count is above 32 here and after every refill, so the shift is defined.
    std::uint64_t cache = bits << (64 - count);
    // Refilling at 32 bits or fewer leaves enough for the longest item, an escape of 24 bits, so
    // the loop never checks before a look.
    auto flush = [&](int n) {
        count -= n;
        cache <<= n;
        if (count <= 32) {
            bits_ = bits;
            count_ = count;
            Refill();
            bits = bits_;
            count = count_;
            cache = bits << (64 - count);
        }
    };
    auto put = [&](int level, bool negative) {
        if constexpr (kStore) {
            // The shift is done on the magnitude and the sign applied afterwards, so both signs
            // round towards zero. Level 1 with matrix entry 16 and scale 8 (weight 128) gives 128
            // / 16 = 8 in an intra block and 3 * 128 / 32 = 12 in a non-intra one.
            const int v = kIntra ? (level * wq[i]) >> 4 : ((2 * level + 1) * wq[i]) >> 5;
            block[scan[i]] = Saturate(negative ? -v : v);
        }
        ++i;
    };
    // Elsewhere 10 is the end of block, but a coded non-intra block cannot begin with one, so the
    // short code is free at position 0.
    if (!kIntra && i == 0 && (cache >> 63)) {
        // "1s" is run 0, level 1 at the first coefficient of a non-intra block.
        const bool negative = (cache >> 62) & 1;
        flush(2);
        put(1, negative);
    }
    for (;;) {
        const DctFastEntry f = fast[cache >> (64 - kDctFastBits)];
        if (f.run < kDctEob) {
            flush(f.length);
            i += f.run;
            // Position 63 is the last of block, weights and scan, so put must not run beyond it.
            if (i > 63) break;
            put(f.level, f.negative);
            continue;
        }
        if (f.run == kDctEob) {
            flush(f.length);
            break;
        }
        // One look covers a code, its sign bit, or a whole escape.
        const std::uint32_t peek = static_cast<std::uint32_t>(cache >> 40);
        const std::uint32_t top = peek >> 8;
        // No code starts with twelve zeros; damaged data or the zeros before a start code end up
        // here.
        if (top < 16) {
            fault_ = kFaultCoefficient;
            break;
        }
        const VlcEntry& e = table.LookupDct(top);
        if (!e.length) {
            fault_ = kFaultCoefficient;
            break;
        }
        int run = DctRun(e.value), level;
        bool negative;
        if (run == kDctEob) {
            flush(e.length);
            break;
        }
        if (run == kDctEscape) {
            flush(24);
            // Below the 6-bit escape code lie 6 bits of run and a 12-bit two's complement level:
            // 0xFFE is 4094, so the level is 2 and negative.
            run = static_cast<int>((peek >> 12) & 63);
            level = static_cast<int>(peek & 4095);
            negative = level >= 2048;
            if (negative) level = 4096 - level;
        } else {
            level = DctLevel(e.value);
            // The sign is the bit right after the code: for a code of 6 bits, in bits 23 to 18, it
            // is bit 17.
            negative = (peek >> (23 - e.length)) & 1;
            flush(e.length + 1);
        }
        i += run;
        if (i > 63) break;
        put(level, negative);
    }
    // Every break arrives here, faults included, so the reader's members agree with what was
    // consumed.
    bits_ = bits;
    count_ = count;
}

namespace {

// MPEG-1 reconstruction: odd magnitudes, kept to -2048..2047.
inline std::int16_t Mpeg1Coefficient(int magnitude, bool negative) {
    int v = magnitude;
    // An even magnitude drops by one towards zero, 12 to 11, and an odd one stays. Zero is left
    // out, as it would turn into -1.
    if (v) v = (v - 1) | 1;
    if (!negative) return static_cast<std::int16_t>(std::min(v, 2047));
    return static_cast<std::int16_t>(v > 2048 ? -2048 : -v);
}

}  // namespace

// 8 bits, or 16 after the values 0 and 128.
int MPEGVideoDecoder::Mpeg1EscapeLevel() {
    // The second byte extends the range: 0x00 0xC8 is 200 and 0x80 0x38 is 56 - 256 = -200, while
    // 0xFB alone is -5.
    const int first = static_cast<int>(Get(8));
    if (first == 0) return static_cast<int>(Get(8));
    if (first == 128) return static_cast<int>(Get(8)) - 256;
    return first < 128 ? first : first - 256;
}

void MPEGVideoDecoder::DecodeMPEG1IntraBlock(int c, SliceState& s) {
    std::int16_t* block = blocks_[c];
    const int cc = kBlockComponent[c];
    s.dcPred[cc] += cc == 0 ? GetLumaDCDiff() : GetChromaDCDiff();
    if (reconstruct_) block[0] = Saturate(s.dcPred[cc] * 8);
    // Blocks of D pictures hold the DC value alone, without even an end-of-block code.
    if (pictureCodingType_ == 4) return;
    if (reconstruct_)
        DecodeMPEG1Coefficients<true, true>(block, 1);
    else
        DecodeMPEG1Coefficients<true, false>(block, 1);
}

void MPEGVideoDecoder::DecodeMPEG1NonIntraBlock(int c) {
    if (reconstruct_)
        DecodeMPEG1Coefficients<false, true>(blocks_[c], 0);
    else
        DecodeMPEG1Coefficients<false, false>(blocks_[c], 0);
}

// The coefficients of an MPEG-1 block from position i on (the zigzag scan,
// the intra or non-intra matrix).
template <bool kIntra, bool kStore>
void MPEGVideoDecoder::DecodeMPEG1Coefficients(std::int16_t* block, int i) {
    // Unlike the MPEG-2 loop, this one works on the reader directly and multiplies scale and
    // matrix for each coefficient.
    const int q = quantiserScale_;
    const int* w = kIntra ? intraMatrix_ : nonIntraMatrix_;
    for (;;) {
        const std::uint32_t peek = Show(16);
        if (peek < 16) {
            fault_ = kFaultCoefficient;
            return;
        }
        int run, level;
        bool negative;
        if (!kIntra && i == 0 && (peek >> 15)) {
            // "1s" is run 0, level 1 at the first coefficient of a non-intra block.
            Flush(1);
            run = 0;
            level = 1;
            negative = Get(1);
        } else {
            const VlcEntry& e = Vlc().dctZero.LookupDct(peek);
            if (!e.length) {
                fault_ = kFaultCoefficient;
                return;
            }
            run = DctRun(e.value);
            Flush(e.length);
            if (run == kDctEob) return;
            if (run == kDctEscape) {
                run = static_cast<int>(Get(6));
                level = Mpeg1EscapeLevel();
                negative = level < 0;
                if (negative) level = -level;
            } else {
                level = DctLevel(e.value);
                negative = Get(1);
            }
        }
        i += run;
        // Tested before the scan table is indexed; the run comes from the stream and can pass the
        // end.
        if (i > 63) {
            fault_ = kFaultCoefficient;
            return;
        }
        if constexpr (kStore) {
            const int j = kZigzagScan[i];
            // The shifts are one less than for MPEG-2, whose linear scale is twice the code. Level
            // 1, scale 8 and matrix entry 16 give 128 / 8 = 16, stored as 15, in an intra block
            // and 384 / 16 = 24, stored as 23, in a non-intra one.
            const int magnitude = kIntra ? (level * q * w[j]) >> 3 : ((2 * level + 1) * q * w[j]) >> 4;
            block[j] = Mpeg1Coefficient(magnitude, negative);
        }
        ++i;
    }
}
