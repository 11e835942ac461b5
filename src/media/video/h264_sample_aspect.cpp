// ITU-T H.264 (ISO/IEC 14496-10), Annex E, Table E-1 "Meaning of sample
// aspect ratio indicator", aspect_ratio_idc 0 to 13.
#include "media/video/h264_sample_aspect.h"

const H264SampleAspect kH264SampleAspect[kH264SampleAspectRows] = {
    {0, 0},     // 0 unspecified
    {1, 1},     // 1
    {12, 11},   // 2
    {10, 11},   // 3
    {16, 11},   // 4
    {40, 33},   // 5
    {24, 11},   // 6
    {20, 11},   // 7
    {32, 11},   // 8
    {80, 33},   // 9
    {18, 11},   // 10
    {15, 11},   // 11
    {64, 33},   // 12
    {160, 99},  // 13
};
