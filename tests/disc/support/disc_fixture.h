// The drive letters every disc test process sets up before its first
// OpticalDrive: emulated drives over the images of tests/data/disc, a
// folder drive, scratch drives whose medium a test exchanges, and unmapped
// letters. The drive table is built once per process, so all letters are
// mapped at start-up.
#pragma once

#include <filesystem>
#include <string>

#include <vtlqro/vtlbase.h>

namespace disctest {

inline constexpr char kDvdVideo = 'D';     // DVD-ROM, VIDEO_TS (ISO 9660 + Joliet)
inline constexpr char kAudioCd = 'E';      // three audio tracks
inline constexpr char kDataCd = 'F';       // CD-ROM, ISO 9660 + Joliet, mixed-case names
inline constexpr char kVideoTsOnCd = 'G';  // CD-ROM holding the ISO/UDF VIDEO_TS image
inline constexpr char kDvdAudio = 'H';     // DVD-ROM, AUDIO_TS/AUDIO_TS.IFO and VIDEO_TS
inline constexpr char kBdmv = 'I';         // BD-ROM, BDMV
inline constexpr char kHdDvd = 'J';        // HD DVD-ROM, HVDVD_TS
inline constexpr char kAdvObj = 'K';       // HD DVD-ROM, ADV_OBJ
inline constexpr char kNeverReady = 'L';   // a DVD drive that never becomes ready
inline constexpr char kVideoCd = 'M';      // CD-ROM, MPEGAV
inline constexpr char kDvdVr = 'N';        // DVD-RAM, DVD_RTAV (ISO/UDF)
inline constexpr char kBdav = 'O';         // BD-R, BDAV
inline constexpr char kHardDisk = 'P';     // a folder drive holding VIDEO_TS
inline constexpr char kScratch1 = 'Q';     // media exchanged by tests
inline constexpr char kScratch2 = 'R';
inline constexpr char kScratch3 = 'S';
inline constexpr char kUdfDvd = 'T';    // mkudffs DVD-ROM
inline constexpr char kUdfDvdRw = 'U';  // mkudffs DVD-RW, sparing table
inline constexpr char kUdfCdRw = 'V';   // mkudffs CD-RW, sparing table
inline constexpr char kUdfCdR = 'W';    // mkudffs CD-R, VAT
inline constexpr char kUdf102 = 'X';    // the shared UDF 1.02 sample
inline constexpr char kUdf250 = 'Y';    // generated UDF 2.50 with a metadata partition
inline constexpr char kScratch4 = 'Z';
inline constexpr char kUnmapped = 'B';
inline constexpr char kRealDrive = 'C';  // a real drive, when the machine has one

enum class Method { StorageControls, PassThrough, Aspi };

// Points the registration store at a private file, maps the letters and
// chooses how the first OpticalDrive will pick its access method.
void SetUpProcess(Method method);

std::filesystem::path DiscData();                // tests/data/disc
std::filesystem::path ProcessDir();              // scratch folder of this process
void SetSetting(const char* name, DWORD value);  // under the settings key
void ClearSetting(const char* name);
// Puts a new medium into a scratch drive: its description file is replaced
// atomically, so the drive sees a medium change.
void InsertMedium(char letter, const std::string& description);
std::string DescriptionPath(char letter);
// The real drive's device path when there is one (VTLQRO_TEST_DRIVE or /dev/sr0).
std::string RealDrivePath();

// Values from the isoinfo listing kept next to an image: the extent and
// size of "name" in directory "dir" ("/VIDEO_TS/"); false when not listed.
bool IsoinfoEntry(const std::string& listing, const std::string& dir, const std::string& name, DWORD* lba,
                  DWORD* size);

}  // namespace disctest
