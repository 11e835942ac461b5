/*
 * Turns device I/O controls on an optical drive handle into SCSI commands, or into direct queries
 * of an emulated drive. IoControl checks the caller's buffers, copies the request into a local
 * record and hands it to a control method; the default methods build a command block, and Command
 * sends it through the backend's Execute and maps a bad status to a last error. PassThrough calls
 * Execute itself, so its caller receives the raw status and sense bytes. InstallDiscDeviceOpener
 * ties drive letters to these objects.
 */
#include "platform/disc_device.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace platform {

namespace {

constexpr DWORD kMaxRawSectors = 64;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

// The byte count is zeroed before the checks, so a control refused here reports 0 bytes. A null
// count pointer is redirected to a local, which lets the methods below write through it without
// testing. Requests are copied out with memcpy because the caller's pointer carries no alignment
// promise.
BOOL DiscDevice::IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    DWORD ignored = 0;
    if (!returned) returned = &ignored;
    *returned = 0;
    auto* o = static_cast<std::uint8_t*>(out);
    switch (code) {
        case IOCTL_SCSI_PASS_THROUGH:
            return PassThrough(in, inSize, out, outSize, returned);
        case IOCTL_SCSI_GET_ADDRESS: {
            if (!out || outSize < sizeof(SCSI_ADDRESS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
            SCSI_ADDRESS a{};
            if (!GetAddress(&a)) return FALSE;
            std::memcpy(out, &a, sizeof a);
            *returned = sizeof a;
            return TRUE;
        }
        case IOCTL_CDROM_CHECK_VERIFY:
        case IOCTL_STORAGE_CHECK_VERIFY:
        case IOCTL_STORAGE_CHECK_VERIFY2: {
            DWORD count = 0;
            if (!CheckVerify(&count)) return FALSE;
            // The change count is optional output: a caller with no buffer, or one under four
            // bytes, still learns from TRUE that the medium is ready.
            if (out && outSize >= sizeof(DWORD)) {
                std::memcpy(out, &count, sizeof count);
                *returned = sizeof count;
            }
            return TRUE;
        }
        case IOCTL_CDROM_READ_TOC: {
            if (!out || outSize < 4) return Fail(ERROR_INSUFFICIENT_BUFFER);
            CDROM_TOC toc{};
            DWORD n = 0;
            if (!ReadToc(&toc, &n)) return FALSE;
            // A short buffer gets a cut table, not an error. With one track the reply is 4 + 2 * 8
            // = 20 bytes, so an outSize of 12 yields the header and the first entry.
            n = std::min<DWORD>({n, outSize, static_cast<DWORD>(sizeof toc)});
            std::memcpy(out, &toc, n);
            *returned = n;
            return TRUE;
        }
        case IOCTL_CDROM_RAW_READ: {
            if (!in || inSize < sizeof(RAW_READ_INFO) || !out) return Fail(ERROR_INVALID_PARAMETER);
            RAW_READ_INFO info;
            std::memcpy(&info, in, sizeof info);
            // Offsets count in 2048-byte steps even though raw sectors are larger: 32768 means
            // sector 16, and 32769 is refused.
            if (info.DiskOffset < 0 || info.DiskOffset % 2048 != 0 || info.SectorCount == 0 ||
                info.SectorCount > kMaxRawSectors)
                return Fail(ERROR_INVALID_PARAMETER);
            // RawRead ignores its buffer size argument, so this check is what keeps the transfer
            // inside the caller's buffer.
            if (outSize < std::uint64_t{info.SectorCount} * kRawSectorSize)
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            return RawRead(info, o, outSize, returned);
        }
        case IOCTL_DVD_READ_STRUCTURE: {
            if (!in || inSize < sizeof(DVD_READ_STRUCTURE) || !out) return Fail(ERROR_INVALID_PARAMETER);
            if (outSize < sizeof(DVD_DESCRIPTOR_HEADER)) return Fail(ERROR_INSUFFICIENT_BUFFER);
            DVD_READ_STRUCTURE req;
            std::memcpy(&req, in, sizeof req);
            return ReadDvdStructure(req, o, outSize, returned);
        }
        case IOCTL_DVD_READ_KEY: {
            if (!in || inSize < sizeof(DVD_COPY_PROTECT_KEY) || !out) return Fail(ERROR_INVALID_PARAMETER);
            if (outSize < sizeof(DVD_COPY_PROTECT_KEY)) return Fail(ERROR_INSUFFICIENT_BUFFER);
            DVD_COPY_PROTECT_KEY req;
            std::memcpy(&req, in, sizeof req);
            return ReadDvdKey(req, o, outSize, returned);
        }
        default:
            return Fail(ERROR_INVALID_FUNCTION);
    }
}

BOOL DiscDevice::PassThrough(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    // Commands may change the medium, so the handle must be writable too.
    if ((access_ & (GENERIC_READ | GENERIC_WRITE)) != (GENERIC_READ | GENERIC_WRITE))
        return Fail(ERROR_ACCESS_DENIED);
    // The header is read from the input and written back to the output, so both buffers must hold
    // a whole one.
    if (!in || inSize < sizeof(SCSI_PASS_THROUGH) || !out || outSize < sizeof(SCSI_PASS_THROUGH))
        return Fail(ERROR_INVALID_PARAMETER);
    SCSI_PASS_THROUGH spt;
    std::memcpy(&spt, in, sizeof spt);
    if (spt.Length != sizeof(SCSI_PASS_THROUGH) || spt.CdbLength == 0 || spt.CdbLength > 16)
        return Fail(ERROR_INVALID_PARAMETER);
    // The sums are made in 64 bits so that they cannot wrap. A sense offset of 0xFFFFFFF0 plus
    // 0x20 would come out as 0x10 in 32 bits and pass the bounds test.
    const std::uint64_t dataEnd = std::uint64_t{spt.DataBufferOffset} + spt.DataTransferLength;
    const std::uint64_t senseEnd = std::uint64_t{spt.SenseInfoOffset} + spt.SenseInfoLength;
    const bool dataIn = spt.DataIn != SCSI_IOCTL_DATA_OUT;
    if (spt.DataTransferLength != 0) {
        // A data offset inside the header would let the data and the header overwrite each other.
        if (spt.DataBufferOffset < sizeof(SCSI_PASS_THROUGH)) return Fail(ERROR_INVALID_PARAMETER);
        // Data read from the drive lands in the output buffer, data sent to it comes from the
        // input buffer, so each direction is measured against its own size.
        if (dataIn ? dataEnd > outSize : dataEnd > inSize) return Fail(ERROR_INVALID_PARAMETER);
    }
    if (spt.SenseInfoLength != 0 && (spt.SenseInfoOffset < sizeof(SCSI_PASS_THROUGH) || senseEnd > outSize))
        return Fail(ERROR_INVALID_PARAMETER);

    // The transfer runs through a local buffer, so nothing is written to the output until the
    // command has finished. That matters when a caller passes the same memory as input and output.
    std::vector<std::uint8_t> data(spt.DataTransferLength, 0);
    if (!dataIn && spt.DataTransferLength)
        std::memcpy(data.data(), static_cast<std::uint8_t*>(in) + spt.DataBufferOffset, data.size());
    ScsiDirection dir = spt.DataTransferLength == 0 ? ScsiDirection::None
                        : dataIn                    ? ScsiDirection::In
                                                    : ScsiDirection::Out;
    ScsiResult r;
    // FALSE means that the transport failed. A command the drive rejected still ends in TRUE, with
    // the reason in ScsiStatus and the sense bytes.
    if (!Execute(spt.Cdb, spt.CdbLength, dir, data.data(), spt.DataTransferLength, spt.TimeOutValue, &r))
        return FALSE;

    auto* o = static_cast<std::uint8_t*>(out);
    spt.ScsiStatus = r.status;
    spt.DataTransferLength = dataIn ? r.transferred : spt.DataTransferLength;
    if (dataIn && r.transferred) std::memcpy(o + spt.DataBufferOffset, data.data(), r.transferred);
    // Sense is cut to the room offered, and the header then tells how much was stored: room for 32
    // and 18 bytes of sense give a SenseInfoLength of 18.
    std::uint32_t senseBytes = std::min<std::uint32_t>(spt.SenseInfoLength, r.senseLength);
    if (senseBytes) std::memcpy(o + spt.SenseInfoOffset, r.sense, senseBytes);
    spt.SenseInfoLength = static_cast<UCHAR>(senseBytes);
    // The updated header goes out last, once status and lengths are final. The byte count runs to
    // the end of the data read, so offset 80 with 36 bytes gives 116; without such data it is the
    // header size alone.
    std::memcpy(o, &spt, sizeof spt);
    *returned = dataIn && r.transferred ? spt.DataBufferOffset + r.transferred
                                        : static_cast<DWORD>(sizeof(SCSI_PASS_THROUGH));
    return TRUE;
}

BOOL DiscDevice::Command(const std::uint8_t* cdb, std::size_t cdbLength, std::uint8_t* data,
                         std::uint32_t length, std::uint32_t* transferred) {
    ScsiResult r;
    // Direction follows from the length, so this helper can read or send a bare command but cannot
    // send data to the drive. The timeout is 20 seconds.
    if (!Execute(cdb, cdbLength, length ? ScsiDirection::In : ScsiDirection::None, data, length, 20, &r))
        return FALSE;
    if (transferred) *transferred = r.transferred;
    if (r.status != kScsiGood) {
        // The sense key is the low half of byte 2, so at least three sense bytes are needed. Key 2
        // becomes "not ready", key 5 "invalid function"; other keys, or missing sense, become a
        // plain I/O error.
        const std::uint8_t key = r.senseLength > 2 ? (r.sense[2] & 0x0F) : 0;
        return Fail(key == 0x02 ? ERROR_NOT_READY : key == 0x05 ? ERROR_INVALID_FUNCTION : ERROR_IO_DEVICE);
    }
    return TRUE;
}

// TEST UNIT READY tells nothing about medium changes, so the count stays 0 here; the emulated
// drive overrides this with a real one.
BOOL DiscDevice::CheckVerify(DWORD* changeCount) {
    const std::uint8_t cdb[6] = {0x00};
    *changeCount = 0;
    return Command(cdb, 6, nullptr, 0, nullptr);
}

BOOL DiscDevice::ReadToc(CDROM_TOC* toc, DWORD* returned) {
    // The SCSI reply of format 0 with MSF addresses has the record's layout.
    const std::uint8_t cdb[10] = {0x43, 0x02, 0x00, 0, 0, 0, 0, 0x03, 0x24, 0};
    // The allocation length 0x0324 is 804 bytes: a 4-byte header and 100 entries of 8, enough for
    // 99 tracks and the lead-out.
    std::uint32_t n = 0;
    if (!Command(cdb, 10, reinterpret_cast<std::uint8_t*>(toc), sizeof *toc, &n)) return FALSE;
    *returned = n;
    return TRUE;
}

BOOL DiscDevice::RawRead(const RAW_READ_INFO& info, std::uint8_t* out, DWORD, DWORD* returned) {
    const std::uint32_t lba = static_cast<std::uint32_t>(info.DiskOffset / 2048);
    std::uint8_t type, flags;
    // The mode picks the expected sector type and the parts of the sector to return. CDDA asks for
    // user data alone (0x10), the other two for every main channel part (0xF8).
    switch (info.TrackMode) {
        case CDDA:
            type = 1, flags = 0x10;
            break;
        case YellowMode2:
            type = 3, flags = 0xF8;
            break;
        case XAForm2:
            type = 5, flags = 0xF8;
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::uint8_t cdb[12] = {0xBE,
                                  static_cast<std::uint8_t>(type << 2),
                                  static_cast<std::uint8_t>(lba >> 24),
                                  static_cast<std::uint8_t>(lba >> 16),
                                  static_cast<std::uint8_t>(lba >> 8),
                                  static_cast<std::uint8_t>(lba),
                                  static_cast<std::uint8_t>(info.SectorCount >> 16),
                                  static_cast<std::uint8_t>(info.SectorCount >> 8),
                                  static_cast<std::uint8_t>(info.SectorCount),
                                  flags,
                                  0,
                                  0};
    std::uint32_t n = 0;
    if (!Command(cdb, 12, out, info.SectorCount * kRawSectorSize, &n)) return FALSE;
    *returned = n;
    return TRUE;
}

BOOL DiscDevice::ReadDvdStructure(const DVD_READ_STRUCTURE& req, std::uint8_t* out, DWORD outSize,
                                  DWORD* returned) {
    if (req.Format > DvdManufacturerDescriptor) return Fail(ERROR_INVALID_PARAMETER);
    const std::uint32_t block = static_cast<std::uint32_t>(req.BlockByteOffset / 2048);
    // The command has two bytes for the allocation length, so larger buffers are offered as 65535
    // bytes.
    const std::uint32_t alloc = std::min<DWORD>(outSize, 0xFFFF);
    const std::uint8_t cdb[12] = {0xAD,
                                  0,
                                  static_cast<std::uint8_t>(block >> 24),
                                  static_cast<std::uint8_t>(block >> 16),
                                  static_cast<std::uint8_t>(block >> 8),
                                  static_cast<std::uint8_t>(block),
                                  req.LayerNumber,
                                  static_cast<std::uint8_t>(req.Format),
                                  static_cast<std::uint8_t>(alloc >> 8),
                                  static_cast<std::uint8_t>(alloc),
                                  static_cast<std::uint8_t>(req.SessionId << 6),
                                  0};
    std::uint32_t n = 0;
    if (!Command(cdb, 12, out, alloc, &n)) return FALSE;
    *returned = n;
    return TRUE;
}

BOOL DiscDevice::ReadDvdKey(const DVD_COPY_PROTECT_KEY& req, std::uint8_t* out, DWORD outSize,
                            DWORD* returned) {
    if (req.KeyType != DvdGetRpcKey) return Fail(ERROR_INVALID_PARAMETER);
    const std::uint8_t cdb[12] = {0xA4, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x08, 0};  // RPC state
    std::uint8_t reply[8] = {};
    std::uint32_t n = 0;
    if (!Command(cdb, 12, reply, sizeof reply, &n)) return FALSE;
    // Working from a copy of the request keeps the other header fields as the caller sent them,
    // while KeyLength is set to the header plus 4 bytes of region state.
    DVD_COPY_PROTECT_KEY head = req;
    head.KeyLength = static_cast<ULONG>(sizeof head + 4);
    std::memcpy(out, &head, sizeof head);
    // IoControl has checked that outSize covers the header, so the subtraction cannot wrap. The
    // reply's own 4-byte header is skipped, and a caller with room for the header alone gets no
    // state bytes.
    DWORD extra = std::min<DWORD>(outSize - static_cast<DWORD>(sizeof head), 4);
    if (extra) std::memcpy(out + sizeof head, reply + 4, extra);
    *returned = static_cast<DWORD>(sizeof head) + extra;
    return TRUE;
}

// The emulated transport cannot fail, so errors show up only in the result's status and sense. The
// timeout is not used.
bool EmulatedDiscDevice::Execute(const std::uint8_t* cdb, std::size_t cdbLength, ScsiDirection dir,
                                 std::uint8_t* data, std::uint32_t length, std::uint32_t,
                                 ScsiResult* result) {
    drive_->Execute(cdb, cdbLength, dir, data, length, result);
    return true;
}

// Asks the drive directly instead of sending a command, so these checks do not appear in its
// command log. The count is stored even when the drive is not ready.
BOOL EmulatedDiscDevice::CheckVerify(DWORD* changeCount) {
    std::uint32_t count = 0;
    bool ready = drive_->Ready(&count);
    *changeCount = count;
    if (!ready) return Fail(ERROR_NOT_READY);
    return TRUE;
}

BOOL EmulatedDiscDevice::GetAddress(SCSI_ADDRESS* a) {
    a->Length = sizeof *a;
    // The port number is what tells emulated drives apart, since path, target and unit are all 0.
    a->PortNumber = drive_->Port();
    a->PathId = 0;
    a->TargetId = 0;
    a->Lun = 0;
    return TRUE;
}

// The once flag makes repeated calls harmless, also from several threads.
void InstallDiscDeviceOpener() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetDeviceOpener([](char letter, DWORD access) -> KernelObject* {
            // The mapping is looked up at each open, so a changed mapping affects later opens.
            // Every open of an emulated drive makes a new device object, but those for one
            // description share one drive, and with it the change count and command log.
            DriveMapping m = LookupDrive(letter);
            if (m.kind == DriveKind::Emulated)
                return new EmulatedDiscDevice(EmulatedDrive::ForDescription(m.target), access);
            if (m.kind == DriveKind::Device) return OpenLinuxDiscDevice(m.target, access);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        });
    });
}

}  // namespace platform
