// Stand-in for the platform's AC-3/E-AC-3 frame-parser kit: it describes the
// first sync frame of a buffer from its header (the bit stream information
// of ETSI TS 102 366, AC-3 and E-AC-3 syntax), checked by the frame's CRC.
// The caller provides the instance memory; nothing is allocated.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kFrameParserInstanceBytes = 185416;

struct FrameParserQueryInfo {
    std::uint32_t instanceBytes;  // memory FrameParserOpen needs
    std::uint16_t versionMajor;
    std::uint16_t versionMinor;
    std::uint16_t versionBuild;
    const char* notice;
    std::uint32_t constant;  // 13
};

// The bytes to parse, counted in 16-bit words.
struct FrameParserInput {
    const std::uint8_t* data;
    std::uint16_t lengthWords;
    std::uint16_t count;  // must be at least 63
};

// Description of the first frame; every field 16 bits.
struct FrameParserOutput {
    std::uint16_t frameSize;   // bytes
    std::uint16_t sampleRate;  // Hz
    std::uint16_t tagWord;     // not defined by this stand-in: always 0
    std::uint16_t blocks;      // audio blocks of 256 samples
    std::uint16_t acmod;
    std::uint16_t lfe;
    std::int16_t bitRateCode;  // AC-3 frmsizecod 0..37; left as it was for E-AC-3
    std::uint16_t bsid;
    std::uint16_t streamType;   // E-AC-3 strmtyp; 0 for AC-3
    std::uint16_t substreamId;  // E-AC-3 substreamid; 0 for AC-3
};

// Statuses of FrameParserParse.
inline constexpr std::uint16_t kFrameParserOk = 0;
inline constexpr std::uint16_t kFrameParserNoFrame = 5;
inline constexpr std::uint16_t kFrameParserBadInput = 6;
inline constexpr std::uint16_t kFrameParserError = 7;
inline constexpr std::uint16_t kFrameParserNotOpen = 8;

// Parameter ids of FrameParserGetParam (values of the last parsed frame).
enum FrameParserParam : int {
    kFrameParamFrameSize = 1,
    kFrameParamSampleRate = 2,
    kFrameParamBlocks = 3,
    kFrameParamAcmod = 4,
    kFrameParamLfe = 5,
    kFrameParamBsid = 6,
};

int FrameParserQuery(FrameParserQueryInfo* query);
int FrameParserOpen(void* instance);
std::uint16_t FrameParserParse(void* instance, const FrameParserInput* input, int flags,
                               FrameParserOutput* output);
int FrameParserClose(void* instance);
// 0 and the value, or a positive error for an unknown id or nothing parsed.
int FrameParserGetParam(void* instance, int id, std::int32_t* value);
