// Compiling this file checks the public records' layout (the header's own
// asserts) and the code values clients rely on most.
#include <vtlqro/vtlqro.h>

static_assert(sizeof(VTL_MediaSubType) == 4 && sizeof(VTL_VdoType) == 4);
// Codes for "undetermined" that are not 0.
static_assert(VTL_SUBMF_UNKNOWN == -1);
static_assert(VTL_HuffTableType_UNKNOWN == 1 && VTL_YCbCr_UNKNOWN == 2 && VTL_ColorSpace_UNKNOWN == 2);
static_assert(VTL_YCbCr_POS_UNKNOWN == 3 && VTL_PNGColorType_UNKNOWN == 7);
static_assert(VTL_ADO_NONE == 45066 && VTL_VDO_NONE == 308 && VTL_CMD_NONE == 3);
// Listed out of order in the library.
static_assert(VTL_ADO_WMSP2 == 11 && VTL_ADO_INNINGS_ADPCM == 6521 && VTL_CDDB_DONE == 12);
// The video codes run on by position; the module's own close the list.
static_assert(VTL_VDO_AEMI == 1 && VTL_VDO_WMV3 == 275 && VTL_VDO_WNV1 == 276 && VTL_VDO_RM == 304);
static_assert(VTL_VDO_dvsd == 40 && VTL_VDO_DIB == 21);
