// Code tables of the MPEG-4 visual decoder, written as the standards write
// them (code strings of '0' and '1'); the lookup structures are built from
// them (vlc_lookup.h).
#pragma once

#include <cstdint>

// One row of a code table: a value and its code string. Tables end with a
// row whose code is null.
struct MPEG4VlcCode {
    std::int16_t value;
    const char* code;
};

// One row of a DCT coefficient table: (last, run, |level|) and the code
// without its sign bit.
struct MPEG4TcoefCode {
    std::uint8_t last;
    std::uint8_t run;
    std::uint8_t level;
    const char* code;
};

inline constexpr int kTcoefCodes = 102;
extern const MPEG4TcoefCode kIntraTcoefCodes[kTcoefCodes];
extern const MPEG4TcoefCode kInterTcoefCodes[kTcoefCodes];
extern const char kTcoefEscapeCode[];

// Index v: cbpc = v & 3, type = v / 4 (last index: stuffing).
extern const MPEG4VlcCode kMcbpcIntraCodes[];
extern const MPEG4VlcCode kMcbpcInterCodes[];
// Value: CBPY for intra macroblocks (inter ones use the value XOR 15).
extern const MPEG4VlcCode kCbpyCodes[];
// Value: |motion_code| 0..32; every code but 0 is followed by a sign bit
// (1 negative).
extern const MPEG4VlcCode kMotionCodes[];
extern const MPEG4VlcCode kDcSizeLumaCodes[];
extern const MPEG4VlcCode kDcSizeChromaCodes[];
extern const MPEG4VlcCode kDmvLengthCodes[];

extern const std::uint8_t kZigzagScan[64];
extern const std::uint8_t kAlternateVerticalScan[64];
extern const std::uint8_t kAlternateHorizontalScan[64];

// Raster order.
extern const std::uint8_t kDefaultIntraQuantMatrix[64];
extern const std::uint8_t kDefaultNonIntraQuantMatrix[64];

// Reversible VLC of the DCT coefficients of data-partitioned VOLs: rows
// {value, code without sign}; values 0..168 are coefficient codes, 169 is
// the escape code. kRvlc*Events gives (last, run, level) per value.
inline constexpr int kRvlcCodes = 170;
inline constexpr int kRvlcEscapeValue = 169;
extern const MPEG4VlcCode kRvlcCodeStrings[];
struct MPEG4RvlcEvent {
    std::uint8_t last;
    std::uint8_t run;
    std::uint8_t level;
};
extern const MPEG4RvlcEvent kRvlcIntraEvents[kRvlcCodes - 1];
extern const MPEG4RvlcEvent kRvlcInterEvents[kRvlcCodes - 1];

// Weighting matrices of overlapped block motion compensation, raster order:
// own block, above/below neighbour, right and left neighbour (the
// left/right matrix split into its two halves).
extern const std::uint8_t kObmcWeightOwn[64];
extern const std::uint8_t kObmcWeightVertical[64];
extern const std::uint8_t kObmcWeightRight[64];
extern const std::uint8_t kObmcWeightLeft[64];
