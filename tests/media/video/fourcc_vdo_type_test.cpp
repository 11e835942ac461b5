// Video FOURCC numbers: the row of the engine's code list.
#include <gtest/gtest.h>

#include "media/video/fourcc_vdo_type.h"

TEST(FourCCToVdoType, GivesTheRowOfTheCodeCaseSensitively) {
    struct Case {
        const char* code;
        DWORD number;
    };
    const Case cases[] = {
        {"DIVX", 24}, {"WMV3", 275}, {"WMVA", 276}, {"WNV1", 277}, {"NONE", 309}, {"XXXX", 0},
        {"XVID", 0},  {"dvsd", 40},  {"DVSD", 0},   {"MP4V", 159}, {"VC1 ", 306}, {"divx", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FourCCToVdoType(MakeFourCC(c.code)), c.number) << c.code;
    // Every row finds itself: no code is listed twice.
    for (int row = 0; row < kVdoFourCCRows; ++row)
        EXPECT_EQ(FourCCToVdoType(MakeFourCC(kVdoFourCCs[row])), static_cast<DWORD>(row)) << kVdoFourCCs[row];
    // The file order of the bytes: "DIVX" reads 44 49 56 58.
    EXPECT_EQ(MakeFourCC("DIVX"), 0x58564944u);
}
