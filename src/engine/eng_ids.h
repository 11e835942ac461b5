// Private interface ids of the engine's internal interfaces, in the order
// of the engine's id table. Three ids of the table are reserved and answered
// by nothing; they keep their place so the table stays complete.
#pragma once

#include <cstddef>

#include <vtlqro/vtlbase.h>

extern const IID IID_IEngMediaObj;
extern const IID IID_EngUnused2;
extern const IID IID_IEngMediaCmdParams;
extern const IID IID_IEngMediaAgent;
extern const IID IID_IEngDISCObj;
extern const IID IID_IEngCDObj;
extern const IID IID_IEngACDObj;
extern const IID IID_IEngVCDObj;
extern const IID IID_IEngDVDAudioObj;
extern const IID IID_IEngDVDObj;
extern const IID IID_IEngAdo;
extern const IID IID_IEngFileObj;
extern const IID IID_IEngIMG;
extern const IID IID_IEngPlaylist;
extern const IID IID_IEngVdo;
extern const IID IID_IEngDVDVideoObj;
extern const IID IID_IEngAVI;
extern const IID IID_IEngMPEGVdo;
extern const IID IID_IEngJPEG;
extern const IID IID_IEngMPEGAdo;
extern const IID IID_IEngWMA;
extern const IID IID_IEngWAV;
extern const IID IID_IEngAMR;
extern const IID IID_IEngBMP;
extern const IID IID_IEngTGA;
extern const IID IID_IEngPCX;
extern const IID IID_IEngGIF;
extern const IID IID_IEngID3;
extern const IID IID_IEngLPCM;
extern const IID IID_IEngWMV;
extern const IID IID_IEngMPEG4;
extern const IID IID_IEngPNG;
extern const IID IID_IEngPSSystem;
extern const IID IID_IEngTSSystem;
extern const IID IID_IEngCDDB;
extern const IID IID_IEngMediaSeg;
extern const IID IID_IEngAC3;
extern const IID IID_IEngAPE;
extern const IID IID_EngUnused39;
extern const IID IID_IEngAAC;
extern const IID IID_IEngM4A;
extern const IID IID_IEngVdoContainer;
extern const IID IID_IEngH264;
extern const IID IID_IEngVC1;
extern const IID IID_IEngRM;
extern const IID IID_IEngTIF;
extern const IID IID_IEngMOV;
extern const IID IID_IEngEAC3;
extern const IID IID_IEngDTS;
extern const IID IID_EngUnused50;

struct EngIdEntry {
    const IID* id;
    const char* name;  // empty for a reserved id
};

// The whole table, in order (50 rows).
inline constexpr std::size_t kEngIdCount = 50;
extern const EngIdEntry kEngIdTable[kEngIdCount];
