// Sample aspect ratios of the H.264 aspect_ratio_idc values 1 to 13.
#pragma once

#include <cstdint>

struct H264SampleAspect {
    std::uint32_t width;
    std::uint32_t height;
};

// Index = aspect_ratio_idc; row 0 (unspecified) is 0:0.
inline constexpr int kH264SampleAspectRows = 14;
extern const H264SampleAspect kH264SampleAspect[kH264SampleAspectRows];
