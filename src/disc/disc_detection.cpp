// Turning a drive letter or a folder into a DiscKind: the standard folders
// of the disc formats, the medium, the marks of unfinalized recordings and,
// for CDs, the disc type and a probe of sector 16.
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/settings.h"
#include "disc/disc_bytes.h"
#include "disc/optical_drive.h"
#include "platform/disc_paths.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/sync.h"

namespace {

// Sorts a drive letter or a folder into a disc kind by probing for known folders in a fixed order,
// where the first hit decides. DetectDisc leads: for an optical drive that reports ready it asks
// FindFile or the operating system for each folder, then tries the unfinalized-recording checks,
// plain path probes and finally the table of contents. FindFile chooses the ISO, UDF or DVD-VR
// reader from sector 16. Drives that are not optical or stay unready go straight to
// DetectNonOpticalDrive.
constexpr std::size_t kPathBuffer = 260;

bool OsPathExists(const char* path) { return GetFileAttributesNoCase(path) != INVALID_FILE_ATTRIBUTES; }

bool DrivePathExists(char letter, const char* suffix) {
    char path[kPathBuffer];
    std::snprintf(path, sizeof path, "%c:%s", letter, suffix);
    return OsPathExists(path);
}

}  // namespace

// Asks only the operating system. Table order is priority: a drive with both /video_ts and /bdmv
// counts as kDiscDvdVideoFolder. A miss gives kDiscUndetermined, which DetectDisc takes as leave
// to try further tests.
int OpticalDrive::DetectNonOpticalDrive(char letter) {
    static const struct {
        const char* folder;
        int kind;
    } kProbes[] = {{"/video_ts", kDiscDvdVideoFolder}, {"/dvd_rtav", kDiscDvdVrFolder},
                   {"/ADV_OBJ", kDiscAdvObjFolder},    {"/HVDVD_TS", kDiscHdDvdFolder},
                   {"/bdav", kDiscBdavFolder},         {"/bdmv", kDiscBdmvFolder},
                   {"/mpegav", kDiscVideoCdFolder},    {"/segment", kDiscVideoCdFolder}};
    for (const auto& p : kProbes)
        if (DrivePathExists(letter, p.folder)) return p.kind;
    return kDiscUndetermined;
}

int OpticalDrive::DetectDiscFolder(const char* folder) {
    // The longest probe must fit the 260-character buffer.
    if (!folder || std::strlen(folder) + std::strlen("/ADV_OBJ/VPLST000.XPL") >= kPathBuffer)
        return kDiscNone;
    char path[kPathBuffer];
    auto probe = [&](const char* suffix) {
        std::snprintf(path, sizeof path, "%s%s", folder, suffix);
        return OsPathExists(path);
    };
    if (probe("/video_ts")) return kDiscDvdVideoFolder;
    if (probe("/dvd_rtav")) return kDiscDvdVrFolder;
    if (probe("/mpegav")) return kDiscVideoCdFolder;
    if (probe("/segment")) return kDiscVideoCdFolder;
    // The folder alone is not enough here; one playlist from VPLST000.XPL to VPLST999.XPL must
    // exist, so a miss costs 1000 lookups.
    for (unsigned n = 0; n <= 999; ++n) {
        std::snprintf(path, sizeof path, "%s/ADV_OBJ/VPLST%03u.XPL", folder, n);
        if (OsPathExists(path)) return kDiscAdvObjFolder;
    }
    if (probe("/HVDVD_TS")) return kDiscHdDvdFolder;
    if (probe("/bdav")) return kDiscBdavFolder;
    if (probe("/bdmv")) return kDiscBdmvFolder;
    // Catches a path that points straight at the folder holding the title-set files, with no
    // /video_ts below it.
    for (unsigned n = 1; n <= 99; ++n) {
        std::snprintf(path, sizeof path, "%s/vts_%02u_0.ifo", folder, n);
        if (OsPathExists(path)) return kDiscDvdVideoFolder;
    }
    return kDiscNone;
}

int OpticalDrive::ProbeAudioSector() {
    std::uint8_t* buffer = commandBuffer.Data();
    if (!buffer) return 0;
    buffer[0] = 0;
    if (accessMethod != kAccessAspi) {
        // A CD-DA read of sector 16 succeeds only on an audio track.
        const BYTE kind = selectedKind;
        // The sector kind reaches RawRead through this member, so the old value must go back
        // whether or not the read succeeds.
        selectedKind = kDiscAudioCd;
        const int r = RawRead(16, buffer, 1);
        selectedKind = kind;
        return r != -1 ? 1 : 0;
    }
    if (!ReadSectors10(16, buffer, 1)) return 0;
    // An ISO data disc has type 1 and "CD001" here. A readable sector without that mark counts as
    // audio, while an unreadable one has already returned 0.
    return buffer[0] == 1 && buffer[1] == 'C' && buffer[2] == 'D' ? 0 : 1;
}

int OpticalDrive::FindFile(const char* path, DWORD* lba, DWORD* length) {
    if (!path || !path[0] || !lba || !length) return 0;
    if (!SelectDrive(path[0])) return 0;
    std::uint8_t sector[2048];
    if (!ReadSectors10(16, sector, 1)) return 0;
    // The mark commits the lookup to ISO 9660, first with the primary descriptor, then with the
    // supplementary one; the UDF and DVD-VR readers are not tried after it.
    if (disc::EqualNoCase(reinterpret_cast<const char*>(sector + 1), "CD001", 5)) {
        if (FindIsoFile(path, lba, length, 1)) return 1;
        return FindIsoFile(path, lba, length, 2);
    }
    if (FindUdfFile(path, lba, length)) return 1;
    return FindVrFile(path, lba, length, nullptr, nullptr);
}

int OpticalDrive::DetectDisc(char letter) {
    if (!letter) return kDiscNone;
    const char root[4] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) != DRIVE_CDROM) return DetectNonOpticalDrive(letter);
    bool ready = false;
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
        ready = TestUnitReady(letter) != 0;
        if (!ready) Sleep(50);
    }
    if (!ready) return DetectNonOpticalDrive(letter);

    // Existence of a folder on the disc: through the operating system under
    // the storage controls, else through this subsystem's own readers.
    auto exists = [&](const char* suffix) {
        char path[kPathBuffer];
        std::snprintf(path, sizeof path, "%c:%s", letter, suffix);
        if (accessMethod == kAccessStorageControls) return OsPathExists(path);
        DWORD at = 0, size = 0;
        // A folder is reported with the length kNoLocation, so a plain file of the same name does
        // not count.
        return FindFile(path, &at, &size) == 1 && size == disc::kNoLocation;
    };

    if (IsDvdMedia()) {
        if (ReadRegistrySetting("DVDAUDIO", 0, 0) != 0 && DrivePathExists(letter, "/audio_ts/audio_ts.ifo"))
            return kDiscDvdAudio;
        if (exists("/video_ts")) return kDiscDvdVideo;
        if (exists("/dvd_rtav")) return kDiscDvdVr;
        if (exists("/ADV_OBJ")) return kDiscHdDvdAdvanced;
        if (exists("/HVDVD_TS")) return kDiscHdDvd;
        if (exists("/bdav")) return kDiscBdav;
        if (exists("/bdmv")) return kDiscBdmv;
        if (ReadRegistrySetting("DVDUNFINALIZE", 0, 0) & 1) {
            const int k = FindTempVmgi(letter);
            if (k != kDiscUndetermined) return k;
        }
        if (ReadRegistrySetting("DVDUNFINALIZE", 0, 0) & 2) {
            std::vector<std::uint8_t> block(32768);
            if (FindRsatBlock(letter, block.data())) return kDiscUnfinalizedDvdPlusR;
        }
        const int k = DetectNonOpticalDrive(letter);
        if (k != kDiscUndetermined) return k;
    }
    // Reached by CDs, but also by DVD media on which nothing above matched.
    if (exists("/mpegav") || exists("/segment") || exists("/svcd")) return kDiscVideoCd;
    if (exists("/video_ts")) return kDiscDvdVideoOtherMedia;
    if (exists("/ADV_OBJ")) return kDiscHdDvdAdvanced;
    if (exists("/HVDVD_TS")) return kDiscHdDvd;
    if (exists("/bdav")) return kDiscBdav;
    if (exists("/bdmv")) return kDiscBdmv;
    {
        const int k = DetectNonOpticalDrive(letter);
        if (k != kDiscUndetermined) return k;
    }
    std::uint8_t* toc = transferBuffer.Data();
    if (!toc) return kDiscNone;
    // In a full TOC the descriptors follow a 4-byte header, so toc[7] is the first one's point and
    // toc[13] its PSEC, which for point 0xA0 holds the disc type. Without that entry 0xFF stands
    // in. Both 0xFF and 0x00, which audio and data CDs share, need the probe of sector 16.
    if (!ReadToc(letter, toc, 2) || toc[7] != 0xA0) toc[13] = 0xFF;
    switch (toc[13]) {
        case 0x00:
        case 0xFF:
            return ProbeAudioSector() ? kDiscAudioCd : kDiscDataCd;
        case 0x20:
            return kDiscDataCd;
        default:
            return kDiscOtherCd;
    }
}
