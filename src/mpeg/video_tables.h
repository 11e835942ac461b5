// The tables of the MPEG-1/2 video syntax (ITU-T H.262, the same text as
// ISO/IEC 13818-2; MPEG-1 video uses the same tables). Codes are written as
// the standard prints them, MSB first, spaces ignored; the decoder builds
// its lookup tables from these lists (video_vlc.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpegvideo {

struct VlcCode {
    const char* bits;
    int value;
};

struct DctCode {
    const char* bits;  // without the sign bit
    int run;           // kDctEob, kDctEscape or 0..31
    int level;
};

inline constexpr int kDctEob = 64;
inline constexpr int kDctEscape = 65;

// Macroblock type flags.
inline constexpr int kMbIntra = 1;
inline constexpr int kMbPattern = 2;
inline constexpr int kMbBackward = 4;
inline constexpr int kMbForward = 8;
inline constexpr int kMbQuant = 16;

// Value of the macroblock_address_increment escape and stuffing codes.
inline constexpr int kMbaEscape = -1;
inline constexpr int kMbaStuffing = -2;

template <class T>
struct Table {
    const T* rows;
    std::size_t count;
};

Table<VlcCode> MacroblockAddressIncrementCodes();  // B.1
Table<VlcCode> MacroblockTypeICodes();             // B.2
Table<VlcCode> MacroblockTypePCodes();             // B.3
Table<VlcCode> MacroblockTypeBCodes();             // B.4
Table<VlcCode> CodedBlockPatternCodes();           // B.9
Table<VlcCode> MotionCodeCodes();                  // B.10, positive half, sign bit after
Table<VlcCode> DmvectorCodes();                    // B.11
Table<VlcCode> DctDcSizeLuminanceCodes();          // B.12
Table<VlcCode> DctDcSizeChrominanceCodes();        // B.13
Table<DctCode> DctCoefficientsTableZero();         // B.14 (the "1s" first code is the decoder's rule)
Table<DctCode> DctCoefficientsTableOne();          // B.15

extern const std::uint8_t kZigzagScan[64];      // natural position of scan index i
extern const std::uint8_t kAlternateScan[64];   // natural position of scan index i
extern const std::uint8_t kDefaultIntraMatrix[64];  // natural (raster) order
extern const std::uint8_t kNonLinearQuantiserScale[32];
// Frames per second x 1024 by frame_rate_code; code 0 and the reserved
// codes read as one frame per second.
extern const std::int32_t kFrameRateX1024[16];
// The exact frame rates by frame_rate_code as numerator / denominator;
// code 0 and the reserved codes read as one frame per second.
struct FrameRateValue {
    std::int32_t numerator, denominator;
};
extern const FrameRateValue kFrameRateValue[16];

}  // namespace mpegvideo
