// The system record that the MPEG-4 bitstream sources fill and the MP4
// result keeps: the fields of VTL_MPEGSystemInfo in their order, with the
// three flags 8 bits wide. Only the two type codes are ever set.
#pragma once

#include <cstdint>

#include <vtlqro/vtlbase.h>

struct MPEG4SystemRecord {
    LONGLONG Duration = 0;
    DWORD nMuxRate = 0;
    DWORD nRateBound = 0;
    std::uint8_t bFixedFlag = 0;
    DWORD nPackSize = 0;
    DWORD nVideoStreamNum = 0;
    DWORD nAudioStreamNum = 0;
    std::uint8_t bSCRContinuity = 0;
    std::uint8_t bRDI = 0;
    DWORD nVideoType = 0;  // a VTL_VdoType value
    DWORD nAudioType = 0;  // a VTL_AdoType value
};
