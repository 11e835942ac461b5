// The {public, internal} code tables of the public classes. A getter looks
// the internal code up and hands out the public one; a setter goes the
// other way. A code missing from its table fails the call (the callers
// answer E_FAIL).
#pragma once

#include <vtlqro/vtl_enums.h>
#include <vtlqro/vtlbase.h>

#include "engine/eng_types.h"

// Request and command (the media type, the command and the mode have an
// internal numbering of their own; internal type 3, the in-memory source,
// has no public value).
bool MediaTypeToEngine(VTLMediaType pub, EngMediaType* eng);
bool MediaTypeToPublic(LONG eng, VTLMediaType* pub);
bool CmdToEngine(VTLCMD pub, EngCmd* eng);
bool CmdToPublic(LONG eng, VTLCMD* pub);
bool OpModeToEngine(VTLMediaOPMode pub, EngOpMode* eng);
bool OpModeToPublic(LONG eng, VTLMediaOPMode* pub);

// Result types: identity on the enumeration's values.
bool FileTypeToPublic(LONG eng, VTL_FileType* pub);
bool AdoTypeToPublic(LONG eng, VTL_AdoType* pub);
bool ImgTypeToPublic(LONG eng, VTL_ImgType* pub);
bool DiscTypeToPublic(LONG eng, VTL_DISCType* pub);
bool CDTypeToPublic(LONG eng, VTL_CDType* pub);
bool ContainerKindToPublic(DWORD eng, DWORD* pub);
// Internal 0 to 275 keep their value; 276 (the coding "WMVA") has none;
// 277 to 309 are one above their public value.
bool VdoTypeToPublic(DWORD eng, VTL_VdoType* pub);

// The three codes of a media format, the same in both directions.
bool IsMajorType(LONG code);
bool IsSubType(LONG code);
bool IsFormatType(LONG code);
