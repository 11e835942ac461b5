/*
 * Translates codes between the engine's numbering and the public one. Pair tables are searched in
 * either direction where the two numberings differ, value lists only confirm that a code exists
 * where they agree, and two DWORD ranges are handled by comparison and arithmetic. A translation
 * that fails returns false and leaves the output variable as it was, so a caller must test the
 * result before using the output.
 */
#include "com/code_tables.h"

#include <cstddef>

namespace {

#include "com/public_code_values.inc"

template <class P, class I>
struct CodePair {
    P pub;
    I eng;
};

// The engine code arrives as a plain LONG that may match no enumerator, so the rows are compared
// as numbers and nothing is cast to an enumeration unchecked. The row count is deduced from the
// array, so a new row needs no other change here.
template <class P, class I, std::size_t N>
bool ToPublic(const CodePair<P, I> (&table)[N], LONG eng, P* pub) {
    for (const auto& row : table)
        if (static_cast<LONG>(row.eng) == eng) {
            *pub = row.pub;
            return true;
        }
    return false;
}

template <class P, class I, std::size_t N>
bool ToEngine(const CodePair<P, I> (&table)[N], P pub, I* eng) {
    for (const auto& row : table)
        if (row.pub == pub) {
            *eng = row.eng;
            return true;
        }
    return false;
}

// A table that pairs each value of a list with itself.
template <class P, std::size_t N>
bool Identity(const P (&values)[N], LONG code, P* pub) {
    for (P v : values)
        if (static_cast<LONG>(v) == code) {
            // The three checks at the end of the file pass a null pointer because they need only
            // the yes or no.
            if (pub) *pub = v;
            return true;
        }
    return false;
}

// The order of the rows does not matter, since both searches compare values and do not index. An
// engine type without a row is refused on its way out.
const CodePair<VTLMediaType, EngMediaType> kMediaTypes[] = {
    {VTL_MEDIA_UNKNOWN, ENG_MEDIA_UNKNOWN},
    {VTL_MEDIA_FILE, ENG_MEDIA_FILE},
    {VTL_MEDIA_DISC, ENG_MEDIA_DISC},
    {VTL_MEDIA_FOLDER, ENG_MEDIA_FOLDER},
};

const CodePair<VTLCMD, EngCmd> kCommands[] = {
    {VTL_CMD_NONE, ENG_CMD_NONE},
    {VTL_CMD_READ, ENG_CMD_READ},
    {VTL_CMD_WRITE, ENG_CMD_WRITE},
    {VTL_CMD_EXECUTE, ENG_CMD_EXECUTE},
};

const CodePair<VTLMediaOPMode, EngOpMode> kModes[] = {
    {VTL_OP_SYNC, ENG_OP_SYNC},
    {VTL_OP_ASYNC, ENG_OP_ASYNC},
};

const VTL_FileType kFileTypes[] = {VTL_FILE_UNKNOWN, VTL_ADO_FILE, VTL_VDO_FILE, VTL_IMG_FILE, VTL_PL_FILE};
const VTL_ImgType kImgTypes[] = {VTL_IMG_UNKNOWN, VTL_IMG_BMP, VTL_IMG_JPG, VTL_IMG_PCX,
                                 VTL_IMG_PNG,     VTL_IMG_GIF, VTL_IMG_TGA, VTL_IMG_TIF};
const VTL_DISCType kDiscTypes[] = {VTL_DISC_UNKNOWN, VTL_DISC_DVD, VTL_DISC_CD};
const VTL_CDType kCDTypes[] = {VTL_CD_UNKNOWN, VTL_CD_ACD, VTL_CD_VCD};
const VTL_MediaMajorType kMajorTypes[] = {VTL_MF_UNKNOWN, VTL_MF_ADO, VTL_MF_VDO, VTL_MF_IMG};
const VTL_MediaFormatType kFormatTypes[] = {
    VTL_TYPEMF_UNKNOWN,    VTL_TYPEMF_BITMAP,  VTL_TYPEMF_WaveFormatEx, VTL_TYPEMF_MPEG1Video,
    VTL_TYPEMF_MPEG2Video, VTL_TYPEMF_VdoInfo, VTL_TYPEMF_VdoInfo2,     VTL_TYPEMF_DvInfo};

constexpr DWORD kVdoWithoutPublic = 276;
constexpr DWORD kVdoLastInternal = 309;
constexpr DWORD kContainerKinds = 10;

}  // namespace

bool MediaTypeToEngine(VTLMediaType pub, EngMediaType* eng) { return ToEngine(kMediaTypes, pub, eng); }
bool MediaTypeToPublic(LONG eng, VTLMediaType* pub) { return ToPublic(kMediaTypes, eng, pub); }
bool CmdToEngine(VTLCMD pub, EngCmd* eng) { return ToEngine(kCommands, pub, eng); }
bool CmdToPublic(LONG eng, VTLCMD* pub) { return ToPublic(kCommands, eng, pub); }
bool OpModeToEngine(VTLMediaOPMode pub, EngOpMode* eng) { return ToEngine(kModes, pub, eng); }
bool OpModeToPublic(LONG eng, VTLMediaOPMode* pub) { return ToPublic(kModes, eng, pub); }

bool FileTypeToPublic(LONG eng, VTL_FileType* pub) { return Identity(kFileTypes, eng, pub); }
bool AdoTypeToPublic(LONG eng, VTL_AdoType* pub) { return Identity(kValues_VTL_AdoType, eng, pub); }
bool ImgTypeToPublic(LONG eng, VTL_ImgType* pub) { return Identity(kImgTypes, eng, pub); }
bool DiscTypeToPublic(LONG eng, VTL_DISCType* pub) { return Identity(kDiscTypes, eng, pub); }
bool CDTypeToPublic(LONG eng, VTL_CDType* pub) { return Identity(kCDTypes, eng, pub); }

bool ContainerKindToPublic(DWORD eng, DWORD* pub) {
    // DWORD is unsigned, so one upper test covers the range: 9 passes and 10 is refused.
    if (eng >= kContainerKinds) return false;
    *pub = eng;
    return true;
}

bool VdoTypeToPublic(DWORD eng, VTL_VdoType* pub) {
    // Comparisons stand in for a value list here, so the limits must move together with either
    // numbering.
    if (eng < kVdoWithoutPublic) {
        *pub = static_cast<VTL_VdoType>(eng);
        return true;
    }
    // The gap shifts all later codes down by one: 275 stays 275, 276 is refused, 277 becomes 276,
    // 309 becomes 308, and 310 is refused.
    if (eng == kVdoWithoutPublic || eng > kVdoLastInternal) return false;
    *pub = static_cast<VTL_VdoType>(eng - 1);
    return true;
}

bool IsMajorType(LONG code) { return Identity(kMajorTypes, code, static_cast<VTL_MediaMajorType*>(nullptr)); }
bool IsSubType(LONG code) {
    return Identity(kValues_VTL_MediaSubType, code, static_cast<VTL_MediaSubType*>(nullptr));
}
bool IsFormatType(LONG code) {
    return Identity(kFormatTypes, code, static_cast<VTL_MediaFormatType*>(nullptr));
}
