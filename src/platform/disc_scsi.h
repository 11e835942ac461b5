// One SCSI command as the disc devices execute it, whatever the transport.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::uint8_t kScsiGood = 0x00;
inline constexpr std::uint8_t kScsiCheckCondition = 0x02;

enum class ScsiDirection { None, In, Out };

struct ScsiResult {
    std::uint8_t status = kScsiGood;
    std::uint8_t sense[18] = {};
    std::uint32_t senseLength = 0;  // bytes of sense data valid
    std::uint32_t transferred = 0;  // data bytes moved
};

// Sense key, additional sense code and qualifier of a CHECK CONDITION.
struct SenseCode {
    std::uint8_t key, asc, ascq;
};
inline constexpr SenseCode kSenseNoMedium = {0x02, 0x3A, 0x00};
inline constexpr SenseCode kSenseInvalidOpcode = {0x05, 0x20, 0x00};
inline constexpr SenseCode kSenseLbaOutOfRange = {0x05, 0x21, 0x00};
inline constexpr SenseCode kSenseInvalidField = {0x05, 0x24, 0x00};
inline constexpr SenseCode kSenseIncompatibleMedium = {0x05, 0x30, 0x02};
inline constexpr SenseCode kSenseIllegalModeForTrack = {0x05, 0x64, 0x00};

// Fills a fixed-format sense record and sets CHECK CONDITION.
void SetSense(ScsiResult* r, SenseCode code);

inline std::uint32_t Be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
inline std::uint32_t Be24(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}
inline std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline void PutBe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// LBA to the minute, second, frame of the absolute time (with the 2-second
// lead-in offset); negative LBAs of the lead-in wrap as the drives do.
void LbaToMsf(std::int64_t lba, std::uint8_t* m, std::uint8_t* s, std::uint8_t* f);

}  // namespace platform
