// The emulated optical drive: an in-process MMC target over a
// disc-description file. One drive object per description file exists per
// process; device handles opened on its letter share it. Rewriting the
// description file exchanges the medium: the next command sees the new one
// and the medium change count goes up.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/disc_description.h"
#include "platform/disc_scsi.h"

namespace platform {

class EmulatedDrive {
public:
    // The drive for a description file (made on first use).
    static std::shared_ptr<EmulatedDrive> ForDescription(const std::string& path);

    // Runs one command. data holds length bytes (in or out).
    void Execute(const std::uint8_t* cdb, std::size_t cdbLength, ScsiDirection dir, std::uint8_t* data,
                 std::uint32_t length, ScsiResult* result);
    // Ready state and the number of medium changes seen so far.
    bool Ready(std::uint32_t* changeCount);
    // SCSI address the drive answers (its port number is unique per drive).
    std::uint8_t Port() const { return port_; }
    // The folder the operating system shows for the medium (the
    // description's folder); false when there is no medium or no folder.
    // The track files of an audio CD come from cda_tracks.h.
    bool Folder(std::string* folder);
    // Why the description failed to load (empty when it loaded).
    std::string LoadError();

    // Test hooks: the CDBs executed since the last clear.
    std::vector<std::vector<std::uint8_t>> Commands();
    void ClearCommands();

    ~EmulatedDrive();

private:
    explicit EmulatedDrive(std::string path, std::uint8_t port);
    void RefreshLocked();
    void ReadUserSector(std::uint32_t lba, std::uint8_t* out);
    void Dispatch(const std::uint8_t* cdb, std::size_t cdbLength, ScsiDirection dir, std::uint8_t* data,
                  std::uint32_t length, ScsiResult* result);

    std::mutex mutex_;
    std::string path_;
    std::uint8_t port_;
    bool loaded_ = false;
    struct Signature {
        std::uint64_t dev = 0, ino = 0, size = 0;
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        bool exists = false;
        bool operator==(const Signature&) const = default;
    } signature_;
    DiscDescription desc_;
    std::string error_;
    int imageFd_ = -1;
    std::uint32_t changeCount_ = 0;
    std::uint8_t currentLayer_ = 0;
    std::vector<std::vector<std::uint8_t>> commands_;
};

// The operating-system folder behind an emulated drive letter; used by the
// file calls to resolve "X:" paths on emulated drives. False when the
// letter is not an emulated drive or shows no file system.
bool EmulatedDriveFolder(char letter, std::string* folder);

// Test hooks by drive letter (empty / no effect when not emulated).
std::vector<std::vector<std::uint8_t>> EmulatedDriveCommands(char letter);
void ClearEmulatedDriveCommands(char letter);

// Volume serial number of an audio CD when the description names none:
// the sum of the tracks' start addresses packed as minute, second and frame
// bytes, plus, for fewer than three tracks, the disc's length in frames.
std::uint32_t DefaultAudioCdSerial(const DiscDescription& desc);

}  // namespace platform
