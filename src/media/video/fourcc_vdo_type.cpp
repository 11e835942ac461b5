/*
 * Holds the list of video codes and turns a FOURCC into its row number by searching that list. The
 * row position is the number itself, so inserting, removing or sorting rows would change the
 * results of other code: H264FileObj reports 96, the row of "H264", and MOVFileObj reports 307,
 * the row of "QT  ", as fixed constants. Codes shorter than four characters are padded with
 * spaces, which take part in the comparison.
 */
#include "media/video/fourcc_vdo_type.h"

// Row numbers are the positions here; the list never changes order, since
// the numbers are what results report.
const char kVdoFourCCs[kVdoFourCCRows][5] = {
    "XXXX", "AEMI", "ALPH", "AMPG", "ANIM", "AP41", "AUR2", "AURA", "AUVX", "BT20", "BTCV", "CC12", "CDVC",
    "CGDI", "CHAM", "CM10", "CPLA", "CT10", "CVID", "CWLT", "CYUV", "DIB ", "DIV3", "DIV4", "DIVX", "DJPG",
    "DP16", "DP18", "DP26", "DP28", "DP96", "DP98", "DP9L", "DUCK", "dv25", "dv50", "DVE2", "DVH1", "dvhd",
    "DVNM", "dvsd", "dvsl", "DVX1", "DVX2", "DVX3", "DXT0", "DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXT6",
    "DXT7", "DXT8", "DXT9", "DXTA", "DXTB", "DXTC", "DXTD", "DXTE", "DXTF", "DXTG", "DXTH", "DXTI", "DXTJ",
    "DXTK", "DXTL", "DXTM", "DXTN", "DXTO", "DXTP", "DXTQ", "DXTR", "DXTS", "DXTT", "DXTU", "DXTV", "DXTW",
    "DXTX", "DXTY", "DXTZ", "EMWC", "ETV1", "ETV2", "ETVC", "FLJP", "FRWA", "FRWD", "FRWT", "FVF1", "FXT1",
    "GWLT", "H260", "H261", "H262", "H263", "H264", "H265", "H266", "H267", "H268", "H269", "I263", "I420",
    "IAN ", "ICLB", "IFO9", "ILVC", "ILVR", "IMAC", "IPDV", "IRAW", "ISME", "IUYV", "IV30", "IV31", "IV32",
    "IV33", "IV34", "IV35", "IV36", "IV37", "IV38", "IV39", "IV40", "IV41", "IV42", "IV43", "IV44", "IV45",
    "IV46", "IV47", "IV48", "IV49", "IV50", "IY41", "IYU1", "IYU2", "JPEG", "LEAD", "LIA1", "LJPG", "LSV0",
    "LSVC", "LSVW", "M101", "M4S2", "MJPG", "MMES", "MMIF", "MP1V", "MP2A", "MP2T", "MP2V", "MP42", "MP43",
    "MP4A", "MP4S", "MP4T", "MP4V", "MPEG", "MPG4", "MRCA", "MRLE", "MSxx", "MSS1", "MSV1", "MSVC", "MV10",
    "MV11", "MV12", "MV99", "MVC1", "MVC2", "MVC9", "NTN1", "NVDS", "NVHS", "NVHU", "NVS0", "NVS1", "NVS2",
    "NVS3", "NVS4", "NVS5", "NVS6", "NVS7", "NVS8", "NVS9", "NVT0", "NVT1", "NVT2", "NVT3", "NVT4", "NVT5",
    "NVT6", "NVT7", "NVT8", "NVT9", "NY12", "NYUV", "pcl2", "PCLE", "PHMO", "QPEG", "RGBT", "RIVA", "RLE ",
    "RLND", "RT21", "RVX ", "S263", "SCCD", "SDCC", "SFMC", "SMSC", "SMSD", "SPLC", "SQZ2", "STVA", "STVB",
    "STVC", "SV10", "SV3M", "TLMS", "TLST", "TM20", "TMIC", "TMOT", "TR20", "ULTI", "UYVP", "V261", "V422",
    "V655", "VCR1", "VCR2", "VCR3", "VCR4", "VCR5", "VCR6", "VCR7", "VCR8", "VCR9", "VCWV", "VDCT", "VIDS",
    "VGPX", "VIVO", "VIXL", "VJPG", "VLV1", "VQC1", "VQC2", "VQJP", "VQS4", "VTC1", "VTC2", "VTC3", "VTC4",
    "VTC5", "VTC6", "VTC7", "VTC8", "VTC9", "VX1K", "VX2K", "VXSP", "WBVC", "WINX", "WJPG", "WMxx", "WMS2",
    "WMV1", "WMV2", "WMV3", "WMVA", "WNV1", "WPY2", "WZCD", "WZDC", "XJPG", "XLV0", "XWV0", "XWV1", "XWV2",
    "XWV3", "XWV4", "XWV5", "XWV6", "XWV7", "XWV8", "XWV9", "YC12", "YCCK", "YU92", "YUV8", "YUV9", "YUYP",
    "YUYV", "ZPEG", "ZPG1", "ZPG2", "ZPG3", "ZPG4", "RM  ", "VC1 ", "QT  ", "DVR ", "NONE",
};

// A plain linear search over packed values. The case of letters counts: "dvsd" gives 40, while
// "DVSD" is in no row and gives 0. Going from the last row down means that the highest row would
// win if a code were listed twice. A result of 0 does not tell an unknown code from "XXXX" itself,
// so callers cannot use it as proof of a match.
DWORD FourCCToVdoType(DWORD fourcc) {
    for (int row = kVdoFourCCRows - 1; row >= 0; --row)
        if (MakeFourCC(kVdoFourCCs[row]) == fourcc) return static_cast<DWORD>(row);
    return 0;
}
