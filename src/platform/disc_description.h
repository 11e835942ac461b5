// The disc-description file of the emulated drive: a small line-based text
// format (see docs/disc.md) naming the drive's profiles, the medium, its
// sessions and tracks, a backing image of 2048-byte sectors, the folder the
// operating system would show for it, and sectors with given contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// MMC profile numbers the format knows by name.
enum DiscProfile : std::uint16_t {
    kProfileNone = 0x00,
    kProfileCdRom = 0x08,
    kProfileCdR = 0x09,
    kProfileCdRw = 0x0A,
    kProfileDvdRom = 0x10,
    kProfileDvdR = 0x11,
    kProfileDvdRam = 0x12,
    kProfileDvdRwRestricted = 0x13,
    kProfileDvdRwSequential = 0x14,
    kProfileDvdPlusRw = 0x1A,
    kProfileDvdPlusR = 0x1B,
    kProfileBdRom = 0x40,
    kProfileBdRSequential = 0x41,
    kProfileBdRRandom = 0x42,
    kProfileBdRe = 0x43,
    kProfileHdDvdRom = 0x50,
    kProfileHdDvdR = 0x51,
    kProfileHdDvdRam = 0x52,
};

enum class MediumFamily { None, Cd, Dvd, Bd, HdDvd };
MediumFamily FamilyOfProfile(std::uint16_t profile);

struct DiscTrackDesc {
    std::uint32_t number = 0;
    std::uint32_t session = 1;
    bool audio = false;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint32_t nextWritable = 0;  // 0 with nwaValid false: none
    bool nwaValid = false;
    std::uint32_t freeBlocks = 0;
    bool packet = false;       // Packet/Inc bit
    bool fixedPacket = false;  // FP bit
    std::uint32_t packetSize = 0;
    std::uint32_t lastRecorded = 0;  // as the drive reports it (0 = not given)
    bool blank = false;
};

struct DiscMarkDesc {
    std::uint32_t lba = 0;
    std::uint32_t offset = 0;  // byte offset within the sector
    std::vector<std::uint8_t> bytes;
};

// A packed image: only the sectors that hold data, in runs. The file
// starts with one 2048-byte header: the 16-byte magic "VTLQRO-SPARSE-01",
// the image's sector count and the number of runs (32-bit little-endian),
// then (first LBA, sector count) per run; the runs' sectors follow back to
// back. Sectors outside every run read as zeros.
inline constexpr char kSparseImageMagic[17] = "VTLQRO-SPARSE-01";
struct ImageRun {
    std::uint32_t lba = 0;
    std::uint32_t count = 0;
    std::uint64_t fileSector = 0;  // where the run's first sector is in the file
};

struct DiscDescription {
    std::vector<std::uint16_t> driveProfiles;    // the drive's profile list, in order
    std::uint16_t mediumProfile = kProfileNone;  // current profile; none = no medium
    int reportedProfile = -1;  // current profile GET CONFIGURATION reports (-1: the medium's)
    bool ready = true;
    std::string image;               // absolute path of the backing image, or empty
    std::uint32_t imageStart = 0;    // LBA of the image's first sector
    std::uint64_t imageSectors = 0;  // whole 2048-byte sectors in the image
    bool sparseImage = false;
    std::vector<ImageRun> imageRuns;  // of a packed image, ascending
    std::uint32_t capacity = 0;       // sectors on the medium (0 = from tracks or image)
    std::string folder;               // operating-system view (absolute), or empty
    bool hasFolder = false;
    std::uint8_t discType = 0x00;  // full-TOC point A0, PSEC
    std::uint32_t serial = 0;
    bool hasSerial = false;
    // READ DISC INFORMATION; values < 0 are computed from the tracks.
    int discStatus = -1;    // 0 empty, 1 incomplete, 2 complete, 3 other
    int sessionState = -1;  // 0 empty, 1 incomplete, 3 complete
    bool erasable = false;
    bool hasErasable = false;
    int firstTrack = -1;
    int lastTrack = -1;
    int firstTrackLastSession = -1;
    int sessions = -1;
    std::uint32_t blocking = 0;  // Random Readable blocking factor (0 = by medium)
    bool lbaPattern = false;     // unbacked sectors carry their LBA in bytes 0-3
    // Hybrid disc (Hybrid Disc feature and the format-layer list).
    bool hybrid = false;
    std::uint8_t defaultLayer = 0;
    std::uint8_t onlineLayer = 0;
    std::vector<std::uint16_t> layerTypes;
    std::vector<DiscTrackDesc> tracks;
    std::vector<DiscMarkDesc> marks;

    MediumFamily Family() const { return FamilyOfProfile(mediumProfile); }
    bool DriveHasFamily(MediumFamily f) const;
    // Sectors the medium holds: capacity, else the end of the last track,
    // else the end of the image.
    std::uint32_t Sectors() const;
    // The track holding an LBA, or null.
    const DiscTrackDesc* TrackOf(std::uint32_t lba) const;
};

// The file offset of an image sector, or -1 when it holds no data.
std::int64_t ImageOffset(const DiscDescription& d, std::uint64_t imageSector);

// Parses the text; relative paths are taken from baseDir. On failure returns
// false and names the line in *error.
bool ParseDiscDescription(const std::string& text, const std::string& baseDir, DiscDescription* out,
                          std::string* error);
// Reads and parses a file (relative paths from its folder).
bool LoadDiscDescription(const std::string& path, DiscDescription* out, std::string* error);

}  // namespace platform
