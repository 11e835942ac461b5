// What the drive can do and what medium it holds: configuration, disc and
// track information, capacity, DVD/BD structures and format layers.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/cpu_info.h"
#include "disc/disc_bytes.h"
#include "disc/optical_drive.h"
#include "platform/disc_ioctl.h"
#include "platform/files.h"

using disc::Be16;
using disc::Be32;
using disc::PutBe32;

namespace {

// Sends SCSI commands to the drive and turns the big-endian replies into values for the rest of
// the class. The lower methods, such as GetConfiguration and ReadTrackInformation, place a command
// in a zeroed area whose data starts kDataOffset bytes in, and pass the reply on through
// CopyReply. GetMediaProfile and ReadTrackTable build on them and pick fields at fixed offsets,
// relying on unsent bytes being zero. The commands need pass-through access; IsDvdDrive and
// IsDvdMedia can also work through the Windows DVD controls.
constexpr DWORD kDataOffset = 96;
// The largest reply plus the 96 bytes in front of it, 2144 in all. The methods that use it refuse
// a size above 2048, so the data they copy out lies inside the area.
constexpr DWORD kLocalArea = 2048 + kDataOffset;

// Bits of GetDriveCapabilities and values of GetMediaProfile by the low
// byte of the profile number.
DWORD CapabilityBit(std::uint8_t profile) {
    // Profiles that share a bit cannot be told apart afterwards: 0x13 and 0x14 both give 0x20. An
    // unlisted profile gives 0 and so adds nothing to a mask.
    switch (profile) {
        case 0x08:
            return 0x1;
        case 0x09:
            return 0x2;
        case 0x0A:
            return 0x4;
        case 0x10:
            return 0x8;
        case 0x11:
            return 0x10;
        case 0x12:
            return 0x80;
        case 0x13:
        case 0x14:
            return 0x20;
        case 0x1A:
            return 0x40;
        case 0x1B:
            return 0x100;
        case 0x40:
            return 0x200;
        case 0x41:
        case 0x42:
            return 0x400;
        case 0x43:
            return 0x800;
        case 0x50:
            return 0x1000;
        case 0x51:
            return 0x2000;
        case 0x52:
            return 0x4000;
        default:
            return 0;
    }
}

// Agrees with CapabilityBit up to profile 0x1B but not from 0x40 on: 0x800 stands for profile 0x43
// in a capability mask and for 0x40 here. A media value must therefore not be tested against that
// mask. The 0 for 0x50 to 0x52 makes GetMediaProfile fall back on the disc information.
DWORD MediaValue(std::uint8_t profile) {
    switch (profile) {
        case 0x40:
            return 0x800;
        case 0x41:
        case 0x42:
            return 0x1000;
        case 0x43:
            return 0x2000;
        case 0x50:
        case 0x51:
        case 0x52:
            return 0;
        default:
            return CapabilityBit(profile);
    }
}

// Hands the caller what the drive sent: the transferred bytes, the rest of
// the requested size cleared so no stale reply is taken for data.
void CopyReply(void* buffer, const std::uint8_t* reply, DWORD size, DWORD transferred) {
    const DWORD n = std::min(size, transferred);
    auto* out = static_cast<std::uint8_t*>(buffer);
    // The replaceable copy routine is used only when one is set and the two ranges are disjoint;
    // memmove takes the overlapping case.
    const bool overlap = out < reply + n && reply < out + n;
    const BlockCopyFn copy = BlockCopyRoutine.load();
    if (copy && !overlap)
        copy(out, reply, n);
    else
        std::memmove(out, reply, n);
    if (n < size) std::memset(static_cast<std::uint8_t*>(buffer) + n, 0, size - n);
}

}  // namespace

// The reply is built in the shared commandBuffer, so whatever an earlier command left there is
// lost. ReadTrackInformation, GetConfiguration and ModeSense10 use an area of their own and leave
// it alone.
int OpticalDrive::ReadDiscInformation(DWORD size, void* buffer) {
    if (!buffer || size == 0 || size > 2048 || accessMethod != kAccessPassThrough) return 0;
    std::uint8_t* area = commandBuffer.Data();
    if (!area) return 0;
    std::memset(area, 0, commandBuffer.Size());
    std::uint8_t cdb[12] = {0x51};
    // The allocation length is big-endian: a size of 2048 (0x0800) becomes the bytes 0x08 and
    // 0x00.
    cdb[7] = static_cast<std::uint8_t>(size >> 8);
    cdb[8] = static_cast<std::uint8_t>(size);
    DWORD moved = 0;
    const DWORD out = size > kDataOffset ? size - kDataOffset : 0;
    if (!PassThroughGood(area, cdb, 12, 18, SCSI_IOCTL_DATA_IN, 512, 10, 608, out, &moved)) return 0;
    CopyReply(buffer, area + kDataOffset, size, moved);
    return 1;
}

int OpticalDrive::ReadTrackInformation(DWORD track, DWORD size, void* buffer) {
    if (!buffer || size == 0 || size > 2048 || accessMethod != kAccessPassThrough) return 0;
    std::vector<std::uint8_t> area(kLocalArea, 0);
    // The 0x01 in byte 1 makes the following four bytes a track number instead of a sector
    // address.
    std::uint8_t cdb[12] = {0x52, 0x01};
    PutBe32(cdb + 2, track);
    cdb[7] = static_cast<std::uint8_t>(size >> 8);
    cdb[8] = static_cast<std::uint8_t>(size);
    DWORD moved = 0;
    const DWORD out = size > kDataOffset ? size - kDataOffset : 0;
    if (!PassThroughGood(area.data(), cdb, 12, 18, SCSI_IOCTL_DATA_IN, 512, 10, kLocalArea, out, &moved))
        return 0;
    CopyReply(buffer, area.data() + kDataOffset, size, moved);
    return 1;
}

// The 0x02 in byte 1 asks for the one named feature. The reply is an 8-byte header, with the
// current profile in bytes 6 and 7, and then the feature's descriptor from byte 8. If the drive
// sends the header alone, CopyReply leaves zeros where the descriptor would be, and callers can
// test for that.
int OpticalDrive::GetConfiguration(DWORD feature, DWORD size, void* buffer) {
    if (!buffer || size == 0 || size > 2048 || accessMethod != kAccessPassThrough) return 0;
    std::vector<std::uint8_t> area(kLocalArea, 0);
    std::uint8_t cdb[12] = {0x46, 0x02};
    cdb[2] = static_cast<std::uint8_t>(feature >> 8);
    cdb[3] = static_cast<std::uint8_t>(feature);
    cdb[7] = static_cast<std::uint8_t>(size >> 8);
    cdb[8] = static_cast<std::uint8_t>(size);
    DWORD moved = 0;
    if (!PassThroughGood(area.data(), cdb, 12, 18, SCSI_IOCTL_DATA_IN, size, 20, 44, size + kDataOffset,
                         &moved))
        return 0;
    CopyReply(buffer, area.data() + kDataOffset, size, moved);
    return 1;
}

int OpticalDrive::ModeSense10(DWORD page, DWORD size, void* buffer) {
    if (!buffer || size == 0 || size > 2048 || accessMethod != kAccessPassThrough) return 0;
    std::vector<std::uint8_t> area(kLocalArea, 0);
    std::uint8_t cdb[12] = {0x5A, 0x00, static_cast<std::uint8_t>(page)};
    cdb[7] = static_cast<std::uint8_t>(size >> 8);
    cdb[8] = static_cast<std::uint8_t>(size);
    DWORD moved = 0;
    if (!PassThroughGood(area.data(), cdb, 12, 18, SCSI_IOCTL_DATA_IN, size, 20, 44, size + kDataOffset,
                         &moved))
        return 0;
    CopyReply(buffer, area.data() + kDataOffset, size, moved);
    return 1;
}

int OpticalDrive::ReadCapacity(DWORD* lastLba) {
    if (!lastLba || accessMethod != kAccessPassThrough) return 0;
    alignas(4) std::uint8_t area[128] = {};
    const std::uint8_t cdb[12] = {0x25};
    DWORD moved = 0;
    // Four bytes are enough, since only the last sector's address is taken; the block length
    // behind it in the 8-byte reply is not looked at.
    if (!PassThroughGood(area, cdb, 12, 18, SCSI_IOCTL_DATA_IN, 8, 100, 128, 104, &moved) || moved < 4)
        return 0;
    *lastLba = Be32(area + kDataOffset);
    return 1;
}

int OpticalDrive::ReadDiscStructure(DWORD format, void* buffer, DWORD size, DWORD mediaType, DWORD layer) {
    // Under the storage controls this goes out as an ASPI request, which fails.
    if (!buffer || accessMethod != kAccessPassThrough) return 0;
    std::uint8_t* area = commandBuffer.Data();
    if (!area) return 0;
    std::memset(area, 0, commandBuffer.Size());
    std::uint8_t cdb[12] = {0xAD, static_cast<std::uint8_t>(mediaType & 0x0F)};
    cdb[6] = static_cast<std::uint8_t>(layer);
    cdb[7] = static_cast<std::uint8_t>(format);
    cdb[8] = 0x02;
    cdb[9] = 0x00;
    DWORD moved = 0;
    if (!PassThroughGood(area, cdb, 12, 18, SCSI_IOCTL_DATA_IN, 512, 10, 44, 608, &moved) || moved < 4)
        return 0;
    const std::uint8_t* reply = area + kDataOffset;
    // The length field leaves out its own two bytes but counts the two reserved ones after it. The
    // payload is therefore length - 2 bytes long and starts at reply + 4.
    const DWORD length = Be16(reply);
    if (length <= 2) return 0;
    // Only data the drive sent is copied.
    const DWORD n = std::min({length - 2, size, moved - 4});
    std::memcpy(buffer, reply + 4, n);
    // This is the payload length the drive announced, which can exceed what was copied: with 512
    // bytes transferred at most 508 reach the buffer. Callers must limit it to their buffer size
    // and clear the buffer beforehand if they read further.
    return static_cast<int>(length - 2);
}

int OpticalDrive::StartStopUnit(BYTE control, BYTE layer) {
    if (accessMethod != kAccessPassThrough) return 0;
    alignas(4) std::uint8_t area[kDataOffset] = {};
    // The 0x01 in byte 1 lets the drive answer before the movement has ended, so success does not
    // mean that the tray or spindle has come to rest.
    const std::uint8_t cdb[12] = {0x1B, 0x01, 0x00, layer, control};
    BYTE status = 0;
    DWORD moved = 0;
    return PassThrough(area, cdb, 12, 0, SCSI_IOCTL_DATA_OUT, 0, 10, kDataOffset, kDataOffset, &status,
                       &moved, hostAdapter, target)
               ? 1
               : 0;
}

int OpticalDrive::IsDvdDrive(BYTE adapter, BYTE targetId) {
    if (accessMethod == kAccessStorageControls) {
        if (!OpenDevice()) return 0;
        // Asking for the region state serves as the test: the success of the call decides and the
        // reply is not examined.
        alignas(8) std::uint8_t request[24] = {};
        request[8] = DvdGetRpcKey;  // the third 32-bit field: the key type
        alignas(8) std::uint8_t reply[28] = {};
        DWORD returned = 0;
        return DeviceIoControl(device, IOCTL_DVD_READ_KEY, request, sizeof request, reply, sizeof reply,
                               &returned, nullptr)
                   ? 1
                   : 0;
    }
    if (accessMethod != kAccessPassThrough) return 0;
    alignas(4) std::uint8_t area[160] = {};
    const std::uint8_t cdb[10] = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0x40, 0};
    BYTE status = 0;
    DWORD moved = 0;
    if (!PassThrough(area, cdb, 10, 0, SCSI_IOCTL_DATA_IN, 64, 10, 44, 160, &status, &moved, adapter,
                     targetId))
        return 0;
    const std::uint8_t* page = area + kDataOffset;
    // The mode page follows an 8-byte header, so page[8] is the page code and page[10] the page's
    // byte 2, whose bits 0x38 tell of DVD-ROM, DVD-R and DVD-RAM reading. Requiring more than 10
    // bytes ensures that page[10] was sent.
    return moved > 10 && page[8] == 0x2A && (page[10] & 0x38) ? 1 : 0;
}

int OpticalDrive::IsDvdMedia() {
    std::uint8_t config[1024];
    // The feature code is compared because a drive without this feature sends no descriptor, and
    // the zeros left there do not match. Bit 0 of byte 10 says that the feature is current, so the
    // drive's mere ability to read BD is not enough. Without pass-through access this is false.
    const bool bd =
        GetConfiguration(0x0040, sizeof config, config) && Be16(config + 8) == 0x0040 && (config[10] & 1);
    std::uint8_t* area = commandBuffer.Data();
    if (!area) return 0;
    std::memset(area, 0, commandBuffer.Size());
    if (accessMethod == kAccessStorageControls) {
        if (!OpenDevice()) return 0;
        DVD_READ_STRUCTURE request = {};
        request.Format = DvdPhysicalDescriptor;
        DWORD returned = 0;
        return DeviceIoControl(device, IOCTL_DVD_READ_STRUCTURE, &request, sizeof request, area, 48,
                               &returned, nullptr)
                   ? 1
                   : 0;
    }
    if (accessMethod != kAccessPassThrough) return 0;
    std::uint8_t cdb[12] = {0xAD, static_cast<std::uint8_t>(bd ? 1 : 0)};
    cdb[8] = 0x08;
    cdb[9] = 0x04;
    DWORD moved = 0;
    if (!PassThroughGood(area, cdb, 12, 6, SCSI_IOCTL_DATA_IN, 0x804, 10, 44, 4096, &moved) || moved == 0)
        return 0;
    // The byte is the high half of the announced length. A DVD descriptor of 2048 bytes plus 2
    // gives 0x0802, hence 0x08; the BD form with 4096 bytes gives 0x1002, hence 0x10.
    return area[kDataOffset] == (bd ? 0x10 : 0x08) ? 1 : 0;
}

int OpticalDrive::GetDriveCapabilities(DWORD* mask) {
    if (!mask) return 0;
    *mask = 0;
    std::uint8_t reply[2048];
    // An unreadable configuration still returns 1, with an empty mask; 0 is kept for a null
    // pointer.
    if (!GetConfiguration(0, sizeof reply, reply)) return 1;
    // The profile list has 4-byte entries from byte 12, with the low byte of the number second. A
    // length of 16 means four profiles, read at bytes 13, 17, 21 and 25.
    const DWORD count = reply[11] / 4;
    for (DWORD i = 0; i < count && 12 + 4 * i + 1 < sizeof reply; ++i)
        *mask |= CapabilityBit(reply[12 + 4 * i + 1]);
    return 1;
}

int OpticalDrive::GetMediaProfile(DWORD* value) {
    if (!value) return 0;
    *value = 0;
    std::uint8_t reply[2048];
    if (GetConfiguration(0, sizeof reply, reply)) *value = MediaValue(reply[7]);
    std::uint8_t info[2048];
    if (!ReadDiscInformation(sizeof info, info)) return 1;
    // Without a known profile the disc status decides: 2 for an empty disc, 4 for an erasable one
    // and 1 for the rest. Erasable is tested last, so it wins for a blank erasable disc.
    if (*value == 0) {
        *value = 1;
        if ((info[2] & 3) == 0) *value = 2;
        if (info[2] & 0x10) *value = 4;
    }
    return 1;
}

// Fills one entry per track from the first track to the last, stopping at room. The count is
// written only on success, so after a 0 it must not be used.
int OpticalDrive::ReadTrackTable(DWORD* count, TrackEntry* entries, DWORD* firstTrackLastSession,
                                 DWORD room) {
    if (!count || !entries) return 0;
    std::uint8_t info[2048];
    if (!ReadDiscInformation(sizeof info, info)) return 0;
    const DWORD first = info[3];
    if (firstTrackLastSession) *firstTrackLastSession = info[5];
    const DWORD last = std::min<DWORD>(info[6], 99);
    if (first > last) {
        *count = 0;  // no tracks, rather than a negative count
        return 1;
    }
    DWORD n = 0;
    std::uint8_t reply[2048];
    for (DWORD t = first; t <= last && n < room; ++t) {
        TrackEntry& e = entries[n];
        e = TrackEntry{};
        e.trackNumber = t;
        if (ReadTrackInformation(t, sizeof reply, reply)) {
            // The session number is split: its low byte is at 3 and its high byte at 33, near the
            // end of the reply. A shorter reply leaves the later fields zero.
            e.packetWritten = (reply[6] >> 5) & 1;
            e.sessionNumber = reply[33] * 256u + reply[3];
            e.startLba = Be32(reply + 8);
            e.nextWritable = Be32(reply + 12);
            e.freeBlocks = Be32(reply + 16);
            e.fixedPacketSize = Be32(reply + 20);
            e.trackSize = Be32(reply + 24);
            e.lastRecorded = Be32(reply + 28);
            // A zero here means that the drive gave no last recorded address. It is then the
            // sector before the next writable one if bit 0 of byte 7 declares that address valid,
            // else the track's end: start 1000 and size 500 give 1499.
            if (e.lastRecorded == 0)
                e.lastRecorded = (reply[7] & 1) ? e.nextWritable - 1 : e.startLba + e.trackSize - 1;
        } else if (last == 1) {
            // Failure on the only possible track fails the whole call. On a disc with more tracks
            // the entry stays zeroed except for its number and is still counted, so entries keep
            // their place.
            return 0;
        }
        ++n;
    }
    *count = n;
    return 1;
}

// On success the caller owns the array in layerTypes, allocated with new[]. The other three
// results may already be written when the call fails for lack of memory.
int OpticalDrive::QueryFormatLayers(char letter, DWORD* count, DWORD* onlineLayer, DWORD* defaultLayer,
                                    std::uint16_t** layerTypes) {
    if (!count || !onlineLayer || !defaultLayer || !layerTypes) return 0;
    const char selected = SelectDrive(letter);
    if (!selected) return 0;
    std::uint8_t config[2048];
    if (!GetConfiguration(0x0080, sizeof config, config) || !(config[10] & 1)) return 0;
    const DriveEntry& entry = DriveTableEntry(selected);
    const DWORD mediaType =
        entry.letter == static_cast<std::uint8_t>(selected) && entry.driveType == 5 && entry.bdCapable;
    std::uint8_t data[1024] = {};
    const int length = ReadDiscStructure(0x90, data, sizeof data, mediaType, 0);
    if (length <= 0) return 0;
    *count = data[0];
    *onlineLayer = (data[1] >> 4) & 3;
    *defaultLayer = data[1] & 3;
    // Two bytes of counts and flags precede the 16-bit layer types: a length of 6 leaves room for
    // two. Types beyond the data stay 0, and a layer count of 0 still yields a non-null array.
    const DWORD available = (std::min<DWORD>(static_cast<DWORD>(length), sizeof data) - 2) / 2;
    auto* types = new (std::nothrow) std::uint16_t[std::max<DWORD>(*count, 1)]();
    if (!types) return 0;
    for (DWORD i = 0; i < *count && i < available; ++i) types[i] = Be16(data + 2 + 2 * i);
    *layerTypes = types;
    return 1;
}
