// Device objects behind "\\.\X:" handles of optical drives. The base class
// answers the device I/O controls of disc_ioctl.h; each backend supplies
// the SCSI command path and may answer the CD-ROM and DVD controls its own
// way (the Linux device uses the kernel's CD-ROM ioctls).
#pragma once

#include <memory>
#include <string>

#include <vtlqro/vtlbase.h>

#include "platform/disc_emulated.h"
#include "platform/disc_ioctl.h"
#include "platform/disc_scsi.h"
#include "platform/kernel_object.h"

namespace platform {

class DiscDevice : public KernelObject {
public:
    explicit DiscDevice(DWORD access) : access_(access) {}
    int Kind() const override { return kKindDevice; }
    BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override;

    // One SCSI command; false (last error set) when the transport failed.
    virtual bool Execute(const std::uint8_t* cdb, std::size_t cdbLength, ScsiDirection dir,
                         std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutSeconds,
                         ScsiResult* result) = 0;

protected:
    // The controls, by default as MMC commands through Execute.
    virtual BOOL CheckVerify(DWORD* changeCount);
    virtual BOOL GetAddress(SCSI_ADDRESS* address) = 0;
    virtual BOOL ReadToc(CDROM_TOC* toc, DWORD* returned);
    virtual BOOL RawRead(const RAW_READ_INFO& info, std::uint8_t* out, DWORD outSize, DWORD* returned);
    virtual BOOL ReadDvdStructure(const DVD_READ_STRUCTURE& request, std::uint8_t* out, DWORD outSize,
                                  DWORD* returned);
    virtual BOOL ReadDvdKey(const DVD_COPY_PROTECT_KEY& request, std::uint8_t* out, DWORD outSize,
                            DWORD* returned);

    BOOL PassThrough(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    // An MMC command into a local reply buffer; GOOD status needed.
    BOOL Command(const std::uint8_t* cdb, std::size_t cdbLength, std::uint8_t* data, std::uint32_t length,
                 std::uint32_t* transferred);

    DWORD access_;
};

class EmulatedDiscDevice : public DiscDevice {
public:
    EmulatedDiscDevice(std::shared_ptr<EmulatedDrive> drive, DWORD access)
        : DiscDevice(access), drive_(std::move(drive)) {}
    bool Execute(const std::uint8_t* cdb, std::size_t cdbLength, ScsiDirection dir, std::uint8_t* data,
                 std::uint32_t length, std::uint32_t timeoutSeconds, ScsiResult* result) override;

protected:
    BOOL CheckVerify(DWORD* changeCount) override;
    BOOL GetAddress(SCSI_ADDRESS* address) override;

private:
    std::shared_ptr<EmulatedDrive> drive_;
};

// A Linux CD-ROM device (/dev/srN): SG_IO for commands, the CD-ROM ioctls
// for the CD-ROM and DVD controls. Null (last error set) when it cannot be
// opened with the access asked for.
DiscDevice* OpenLinuxDiscDevice(const std::string& path, DWORD access);

// Makes "\\.\X:" opens of the platform's CreateFileA create disc devices for
// drive letters mapped to a device or an emulated drive. Idempotent.
void InstallDiscDeviceOpener();

}  // namespace platform
