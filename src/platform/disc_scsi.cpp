/*
 * Builds the result of a failed SCSI command and converts block addresses to minute, second and
 * frame.
 */
#include "platform/disc_scsi.h"

#include <cstring>

namespace platform {

void SetSense(ScsiResult* r, SenseCode code) {
    r->status = kScsiCheckCondition;
    std::memset(r->sense, 0, sizeof r->sense);
    r->sense[0] = 0x70;  // current error, fixed format
    r->sense[2] = code.key;
    r->sense[7] = 10;  // additional sense length
    r->sense[12] = code.asc;
    r->sense[13] = code.ascq;
    r->senseLength = 18;
    r->transferred = 0;
}

void LbaToMsf(std::int64_t lba, std::uint8_t* m, std::uint8_t* s, std::uint8_t* f) {
    std::int64_t frames = lba + 150;
    // LBA 0 gives 150 frames, 00:02:00. LBA -151 gives -1, which becomes 449999 and so 99:59:74.
    if (frames < 0) frames += 450000;  // lead-in addresses count down from 99:59:74
    *f = static_cast<std::uint8_t>(frames % 75);
    *s = static_cast<std::uint8_t>((frames / 75) % 60);
    *m = static_cast<std::uint8_t>(frames / (75 * 60) % 256);
}

}  // namespace platform
