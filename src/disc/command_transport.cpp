// Commands to the drive: the pass-through and storage-control transports,
// 2048-byte sector reads with the UDF sparing redirection, raw reads, the
// readiness test and the table of contents.
#include <algorithm>
#include <cstring>

#include "base/cpu_info.h"
#include "base/settings.h"
#include "disc/disc_bytes.h"
#include "disc/optical_drive.h"
#include "platform/disc_ioctl.h"
#include "platform/files.h"

using disc::Be32;
using disc::PutBe32;

namespace {

constexpr DWORD kDataOffset = 96;
// One buffer carries header, sense bytes and data. With the 18 sense bytes of a sector read, sense
// ends at 44 + 18 = 62, clear of the data at 96.
constexpr DWORD kSenseOffset = 44;
constexpr DWORD kMaxSectorsPerRead = 16;

bool GoodStatus(BYTE status) { return status == 0 || status == 1; }

// On these system codes TestUnitReady drops an open device handle first, so the test runs on a
// newly opened one.
bool ClosesDeviceBeforeTest(int code) {
    return code == 5 || code == 6 || code == 10 || code == 12 || code == 14 || code == 15;
}

}  // namespace

// Sends one command and reports the raw SCSI status. True means only that the driver accepted the
// request: the drive may still have refused it, so callers must look at *status. On false neither
// output is written.
bool OpticalDrive::PassThrough(std::uint8_t* area, const std::uint8_t* cdb, BYTE cdbLength, BYTE senseLength,
                               BYTE dataIn, DWORD dataLength, DWORD timeout, DWORD inSize, DWORD outSize,
                               BYTE* status, DWORD* transferred, BYTE pathId, BYTE targetId) {
    // The Cdb field of SCSI_PASS_THROUGH holds 16 bytes, so a longer command would overrun it.
    if (!area || cdbLength > 16 || !OpenDevice()) return false;
    SCSI_PASS_THROUGH spt = {};
    spt.Length = sizeof(SCSI_PASS_THROUGH);
    spt.PathId = pathId;
    spt.TargetId = targetId;
    spt.Lun = 0;
    spt.CdbLength = cdbLength;
    spt.SenseInfoLength = senseLength;
    spt.DataIn = dataIn;
    spt.DataTransferLength = dataLength;
    spt.TimeOutValue = timeout;
    spt.DataBufferOffset = kDataOffset;
    spt.SenseInfoOffset = kSenseOffset;
    std::memcpy(spt.Cdb, cdb, cdbLength);
    std::memcpy(area, &spt, sizeof spt);
    DWORD returned = 0;
    if (!DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH, area, inSize, area, outSize, &returned, nullptr))
        return false;
    // The driver writes status and moved length back into the same header, so it is copied out
    // again before either is read.
    std::memcpy(&spt, area, sizeof spt);
    *status = spt.ScsiStatus;
    // The driver reports what it moved; never more than was asked for.
    *transferred = std::min(spt.DataTransferLength, dataLength);
    return true;
}

// Adds the selected drive's address and the status test to PassThrough. *transferred is set even
// when the status is bad, so it counts only if the result is true.
bool OpticalDrive::PassThroughGood(std::uint8_t* area, const std::uint8_t* cdb, BYTE cdbLength,
                                   BYTE senseLength, BYTE dataIn, DWORD dataLength, DWORD timeout,
                                   DWORD inSize, DWORD outSize, DWORD* transferred) {
    BYTE status = 0xFF;
    DWORD moved = 0;
    if (!PassThrough(area, cdb, cdbLength, senseLength, dataIn, dataLength, timeout, inSize, outSize, &status,
                     &moved, hostAdapter, target))
        return false;
    if (transferred) *transferred = moved;
    return GoodStatus(status);
}

// Returns the number of bytes read, or 0 for any failure. The request must fit one transfer of at
// most 16 sectors, and a drive must be selected.
DWORD OpticalDrive::ReadSectors10(DWORD lba, void* destination, DWORD count) {
    if (!selectedLetter || !destination || count == 0 || count > kMaxSectorsPerRead) return 0;
    std::uint8_t* area = transferBuffer.Data();
    // Room for header, data and 256 spare bytes: 16 sectors need 96 + 32768 + 256 = 33120. The
    // output size passed below, data plus 256, stays inside this and covers the 96 bytes of
    // header.
    if (!area || transferBuffer.Size() < kDataOffset + count * disc::kSectorSize + 256) return 0;
    std::memset(area, 0, kDataOffset);
    std::uint8_t cdb[12] = {0x28, 0};
    // READ(10) takes the address big-endian in bytes 2 to 5 and the sector count in bytes 7 and 8.
    PutBe32(cdb + 2, lba);
    cdb[7] = static_cast<std::uint8_t>(count >> 8);
    cdb[8] = static_cast<std::uint8_t>(count);
    if (accessMethod == kAccessAspi) return 0;  // no ASPI layer on this system
    const DWORD bytes = count * disc::kSectorSize;
    DWORD moved = 0;
    if (!PassThroughGood(area, cdb, 12, 18, SCSI_IOCTL_DATA_IN, bytes, 10, kDataOffset, bytes + 256,
                         &moved) ||
        moved == 0)
        return 0;
    // Only what arrived is passed on; the rest of the destination is cleared.
    if (const BlockCopyFn copy = BlockCopyRoutine.load())
        copy(destination, area + kDataOffset, moved);
    else
        std::memcpy(destination, area + kDataOffset, moved);
    if (moved < bytes) std::memset(static_cast<std::uint8_t*>(destination) + moved, 0, bytes - moved);
    return moved;
}

namespace {

// Reads a run of sectors at their own addresses in pieces of 16.
bool ReadRun(OpticalDrive* d, DWORD lba, std::uint8_t* dst, DWORD count) {
    while (count) {
        // 40 sectors, for instance, go out as 16, 16 and 8.
        const DWORD n = std::min(count, kMaxSectorsPerRead);
        const DWORD got = d->ReadSectors10(lba, dst, n);
        // A short transfer is a failed read: not every sector arrived.
        if (got == 0 || (d->accessMethod != kAccessAspi && got < n * disc::kSectorSize)) return false;
        lba += n;
        dst += std::size_t{n} * disc::kSectorSize;
        count -= n;
    }
    return true;
}

}  // namespace

// Returns 1 when every sector was read, else 0; on failure the destination may already hold
// earlier pieces. Spared packets are 16 sectors long, and starts must be sorted ascending for the
// binary search. With one packet moved from 320 to 1000, reading 40 sectors at 310 becomes 10 at
// 310, 16 at 1000 and 14 at 336.
int OpticalDrive::ReadSectors(DWORD lba, void* destination, DWORD count) {
    auto* dst = static_cast<std::uint8_t*>(destination);
    if (count == 0) return 1;
    if (!dst) return 0;
    // A table shorter than its count would be read past its end, so it is ignored and the sectors
    // are read at their own addresses.
    if (sparingCount == 0 || sparingStarts.Size() < std::size_t{sparingCount} * 4 ||
        sparingTargets.Size() < std::size_t{sparingCount} * 4)
        return ReadRun(this, lba, dst, count) ? 1 : 0;
    const std::uint32_t* starts = sparingStarts.Words();
    const std::uint32_t* targets = sparingTargets.Words();
    // Kept in 64 bits so that address plus length cannot wrap near the top of the 32-bit range.
    std::uint64_t remaining = count;
    std::uint64_t at = lba;
    while (remaining) {
        // The first spared packet that ends above the current address.
        const std::uint32_t* p =
            std::upper_bound(starts, starts + sparingCount, at,
                             [](std::uint64_t v, std::uint32_t s) { return v < std::uint64_t{s} + 16; });
        DWORD runLba;
        std::uint64_t run;
        if (p == starts + sparingCount || at + remaining <= *p) {
            runLba = static_cast<DWORD>(at);
            run = remaining;
        } else if (at >= *p) {
            // The same index in targets gives the new place, and the offset inside the packet is
            // kept: address 325 in a packet moved from 320 to 1000 is read at 1005, for at most 11
            // sectors.
            const std::size_t k = static_cast<std::size_t>(p - starts);
            run = std::min<std::uint64_t>(remaining, std::uint64_t{*p} + 16 - at);
            runLba = static_cast<DWORD>(targets[k] + (at - *p));
        } else {
            runLba = static_cast<DWORD>(at);
            // Stop at the packet's start; the next round redirects from there.
            run = *p - at;
        }
        if (!ReadRun(this, runLba, dst, static_cast<DWORD>(run))) return 0;
        at += run;
        dst += run * disc::kSectorSize;
        remaining -= run;
    }
    return 1;
}

// Returns the number of bytes missing, so 0 is a full read, a positive value a short one and -1 a
// failure. Data lands at the very start of the transfer buffer, with no header before it.
int OpticalDrive::RawRead(DWORD lba, void* destination, DWORD count) {
    if (!selectedLetter || !destination || count == 0 || count > 32) return -1;
    std::uint8_t* area = transferBuffer.Data();
    if (!area || transferBuffer.Size() < count * kRawSectorSize) return -1;
    std::memset(area, 0, kDataOffset);
    if (accessMethod == kAccessAspi) return -1;
    if (!OpenDevice()) return -1;
    RAW_READ_INFO info = {};
    // The raw-read control expects the offset in 2048-byte units even though raw sectors are
    // larger: address 100 gives 204800.
    info.DiskOffset = static_cast<LONGLONG>(lba) * disc::kSectorSize;
    info.SectorCount = count;
    info.TrackMode = selectedKind == kDiscAudioCd ? CDDA : XAForm2;
    const DWORD bytes = count * kRawSectorSize;
    DWORD returned = 0;
    if (!DeviceIoControl(device, IOCTL_CDROM_RAW_READ, &info, sizeof info, area, bytes, &returned, nullptr))
        return -1;
    returned = std::min(returned, bytes);
    std::memcpy(destination, area, returned);
    return static_cast<int>(bytes - returned);
}

int OpticalDrive::TestUnitReady(char letter) {
    if (ClosesDeviceBeforeTest(GetOsVersionCode()) && device != INVALID_HANDLE_VALUE) {
        CloseDevice();
        // Without its sparing table the volume's spared packets would be
        // read from their old places: the whole UDF state goes, so the next
        // lookup recognises the volume again and reloads the table.
        ResetReaderState();
    }
    // Cleared before selecting, so the former drive does not stay selected by default if selection
    // fails; the sector reads refuse to run while the letter is 0.
    selectedLetter = 0;
    if (!SelectDrive(letter)) return 0;
    if (accessMethod == kAccessStorageControls) {
        if (!OpenDevice()) return 0;
        DWORD returned = 0;
        return DeviceIoControl(device, IOCTL_CDROM_CHECK_VERIFY, nullptr, 0, nullptr, 0, &returned, nullptr)
                   ? 1
                   : 0;
    }
    if (accessMethod == kAccessPassThrough) {
        // The command moves no data, so the buffer is just the 96-byte header area, used for both
        // input and output.
        alignas(4) std::uint8_t area[kDataOffset] = {};
        const std::uint8_t cdb[12] = {0x00};
        BYTE status = 0xFF;
        DWORD moved = 0;
        // An empty drive answers CHECK CONDITION: only a good status is ready.
        if (!PassThrough(area, cdb, 12, 0, SCSI_IOCTL_DATA_IN, 0, 10, kDataOffset, kDataOffset, &status,
                         &moved, hostAdapter, target))
            return 0;
        return status == 0 ? 1 : 0;
    }
    return 0;
}

// For format 0 the destination must hold a whole CDROM_TOC, which is then converted in place.
int OpticalDrive::ReadToc(char letter, void* destination, int format) {
    auto* dst = static_cast<std::uint8_t*>(destination);
    if (!dst || !SelectDrive(letter)) return 0;
    if (std::uint8_t* cmd = commandBuffer.Data()) std::memset(cmd, 0, kDataOffset);
    if (accessMethod == kAccessAspi) return 0;
    if (format != 0) {
        // No full TOC through these transports: an A0 entry of unknown type.
        dst[7] = 0xA0;
        dst[13] = 0xFF;
        return 1;
    }
    if (!OpenDevice()) return 0;
    DWORD returned = 0;
    if (!DeviceIoControl(device, IOCTL_CDROM_READ_TOC, nullptr, 0, dst, sizeof(CDROM_TOC), &returned,
                         nullptr))
        return 0;
    // Descriptors from MSF to big-endian LBA, as many as the reply and the
    // 100-entry record hold.
    const DWORD present = returned > 4 ? (returned - 4) / 8 : 0;
    // Byte 3 is the last track number, and the lead-out follows it: last track 12 means 13
    // descriptors, which fill a reply of 4 + 13 * 8 = 108 bytes.
    const DWORD wanted = std::min<DWORD>(DWORD{dst[3]} + 1, MAXIMUM_NUMBER_TRACKS);
    const DWORD n = std::min(wanted, present);
    for (DWORD i = 0; i < n; ++i) {
        std::uint8_t* a = dst + 4 + 8 * i + 4;
        // 75 frames a second, less the 150 frames before address 0: 00:02:00 gives 0 and 12:34:56
        // gives 56456. The value is worked out in full first, because the store overwrites the
        // same four bytes.
        const std::int32_t value = (a[1] * 60 + a[2]) * 75 + a[3] - 150;
        PutBe32(a, static_cast<std::uint32_t>(value));
    }
    return 1;
}
