// Discs left unfinalized by DVD recorders: DVD-VR files through the VAT at
// the end of the last track, the temporary video manager of DVD-R/RW
// recordings and the "RSAT" block of DVD+R recordings.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disc/disc_bytes.h"
#include "disc/optical_drive.h"

using disc::Be16;
using disc::Le32;

namespace {

// Finds recordings that have no finished file system or video manager by working from the track
// table. FindVrFile takes the VAT from the end of the last used track and maps fixed entries of it
// to the DVD-VR files. FindTempVmgi and FindRsatBlock look for a signature at places derived from
// the tracks, after GetMediaProfile has confirmed the medium. They open the device only if it is
// closed, and then close it again on the way out. All three depend on ReadTrackTable and so on
// pass-through access.
constexpr char kTempVmgiMark[] = "DVDV-TMPVMGI";

}  // namespace

int OpticalDrive::FindVrFile(const char* path, DWORD* lba, DWORD* length, void* extents, DWORD* capacity) {
    if (!path || !lba || !length) return 0;
    // Classified on a capitalised copy: the caller's text stays as it is.
    std::string upper(path);
    for (char& c : upper) c = disc::UpperAscii(c);
    DWORD index;
    bool folder = false;
    // The file names must be tested before the folder, since a full path such as
    // D:\DVD_RTAV\VR_MANGR.IFO contains both. The index is the file's entry in the VAT.
    if (upper.find("VR_MANGR.IFO") != std::string::npos)
        index = 4;
    else if (upper.find("VR_MOVIE.VRO") != std::string::npos)
        index = 3;
    else if (upper.find("DVD_RTAV") != std::string::npos && upper.find(".VRO") == std::string::npos &&
             upper.find(".BUP") == std::string::npos) {
        index = 3;
        folder = true;
    } else {
        return 0;
    }

    std::vector<TrackEntry> tracks(kTrackTableRoom);
    DWORD count = 0;
    if (!ReadTrackTable(&count, tracks.data(), nullptr) || count < 2) return 0;
    // Trailing tracks whose next writable sector is still their start hold no data and are
    // skipped. Ending at the first track means there is no recording to use.
    DWORD i = count - 1;
    while (i > 0 && tracks[i].startLba == tracks[i].nextWritable) --i;
    if (i == 0) return 0;
    const std::uint64_t end = std::uint64_t{tracks[i].startLba} + tracks[i].trackSize;
    // Keeps last - 256 from going below zero and last within 32 bits; the sum is formed in 64 bits
    // so that it cannot wrap first.
    if (end < 257 || end - 1 > 0xFFFFFFFFu) return 0;
    const DWORD last = static_cast<DWORD>(end - 1);

    std::vector<std::uint8_t> sector(disc::kSectorSize);
    if (!ReadSectors(last - 256, sector.data(), 1)) return 0;
    auto vat = std::make_unique<VatFile>();
    if (!ReadSectors(last, vat->entry, 1)) return 0;
    const std::uint8_t* e = vat->entry;
    // Tag 261 is a UDF file entry, and 248 at byte 27 is the file type of a VAT. Anything else in
    // the last sector means there is no VAT to follow.
    if (disc::Le16(e) != 261 || e[27] != 248) return 0;
    const std::uint32_t eaLength = Le32(e + 168), adLength = Le32(e + 172);
    // Both areas must end inside the sector, leaving them 2048 - 176 = 1872 bytes together; the
    // copies below rely on it.
    if (176 + std::uint64_t{eaLength} + adLength > disc::kSectorSize) return 0;
    vat->extendedAttributes.assign(e + 176, e + 176 + eaLength);
    if (adLength != 0) {
        vat->descriptors.assign(e + 176 + eaLength, e + 176 + eaLength + adLength);
        if (!ParseVatTable(&vat->table, vat->descriptors.data(), adLength)) return 0;
        vat->descriptorLength = adLength;
    }
    if (partitionStart == 0 || !directoryTree) {
        DWORD start = 0;
        LongAd root = {};
        if (!RecogniseUdfVolume(&start, &root)) return 0;
    }
    const auto& entries = vat->table.entries;
    // An entry of 0xFFFFFFFF maps to no block, so the file does not exist.
    if (index < entries.size() && entries[index] == 0xFFFFFFFFu) return 0;

    if (!folder || entries.size() < 3) {
        LongAd icb = {};
        icb.length = 4096;
        icb.location = index < entries.size() ? entries[index] : disc::kNoLocation;
        if (icb.location == disc::kNoLocation) return 0;
        DWORD bytes = 0;
        int directory = 0;
        // Two passes: mode 1 yields the size of the extent list in bytes, mode 2 fills it. Each
        // extent is a length and a position, 8 bytes together, so 24 bytes mean three extents.
        if (!LookupUdfEntry(partitionStart, nullptr, icb, &bytes, &directory, 1, nullptr)) return 0;
        std::vector<std::uint32_t> list(bytes / 4);
        if (bytes && !LookupUdfEntry(partitionStart, nullptr, icb, list.data(), &directory, 2, nullptr))
            return 0;
        const DWORD extentCount = bytes / 8;
        if (extentCount == 0) return 0;  // no data to point at
        DWORD total = 0;
        for (DWORD k = 0; k < extentCount; ++k) total += list[2 * k];
        *lba = partitionStart + list[1];
        *length = total;
        // The capacity counts extents, not bytes. If it is too small, nothing is copied and it
        // receives the number needed, while the call still returns 1 with the start and total
        // length.
        if (extents && capacity) {
            if (*capacity >= extentCount)
                std::memcpy(extents, list.data(), std::size_t{extentCount} * 8);
            else
                *capacity = extentCount;
        }
        return 1;
    }
    *lba = 0;
    *length = disc::kNoLocation;
    return 1;
}

int OpticalDrive::FindTempVmgi(char letter) {
    bool opened = false;
    if (device == INVALID_HANDLE_VALUE) {
        if (!letter) return kDiscUndetermined;
        selectedLetter = letter;
        if (accessMethod != kAccessAspi) {
            if (!OpenDevice()) return kDiscUndetermined;
            opened = true;
        }
    }
    // Every exit after this point must go through finish, or a device opened here would stay open.
    // One that was already open is left to its owner.
    auto finish = [&](int result) {
        if (opened) {
            CloseDevice();
            ResetReaderState();  // the sparing table goes with the device, so does the rest
        }
        return result;
    };
    DWORD profile = 0;
    GetMediaProfile(&profile);
    // These are the GetMediaProfile values 0x10 and 0x20, from profiles 0x11 and 0x13 or 0x14.
    if (!(profile & 0x30)) return finish(kDiscUndetermined);
    std::vector<TrackEntry> tracks(kTrackTableRoom);
    DWORD n = 0;
    if (!ReadTrackTable(&n, tracks.data(), nullptr)) return finish(kDiscUndetermined);
    char mark[12] = {};
    std::vector<std::uint8_t> block(16 * disc::kSectorSize);
    auto readMark = [&](DWORD at) {
        if (!ReadSectors(at, block.data(), 16)) return false;
        std::memcpy(mark, block.data(), sizeof mark);
        return true;
    };
    auto marked = [&] { return std::memcmp(mark, kTempVmgiMark, 12) == 0; };
    if (profile & 0x10) {
        if (n >= 4) {
            // The mark is sought in the last 16 sectors of the third track from the end, then at
            // the start of the track after it. With a start of 1000 and a size of 160 the first
            // read is at 1144.
            const TrackEntry& a = tracks[n - 3];
            if (!readMark(a.startLba + a.trackSize - 16)) return finish(kDiscUndetermined);
            if (!marked() && !readMark(tracks[n - 2].startLba)) return finish(kDiscUndetermined);
        } else if (n == 2 && tracks[1].nextWritable == 0x3000) {
            return finish(kDiscUnfinalizedDvdVideo);
        }
    } else {
        // This medium has fixed places for the mark: sector 768 first, then 704.
        if (!readMark(768)) return finish(kDiscUndetermined);
        if (!marked() && !readMark(704)) return finish(kDiscUndetermined);
    }
    return finish(marked() ? kDiscUnfinalizedDvdVideo : kDiscUndetermined);
}

int OpticalDrive::FindRsatBlock(char letter, void* buffer) {
    bool opened = false;
    if (device == INVALID_HANDLE_VALUE) {
        if (!letter) return 0;
        selectedLetter = letter;
        if (accessMethod != kAccessAspi) {
            if (!OpenDevice()) return 0;
            opened = true;
        }
    }
    auto finish = [&](int result) {
        if (opened) {
            CloseDevice();
            ResetReaderState();  // the sparing table goes with the device, so does the rest
        }
        return result;
    };
    DWORD profile = 0;
    GetMediaProfile(&profile);
    if (!(profile & 0x100)) return finish(0);
    std::vector<TrackEntry> tracks(kTrackTableRoom);
    DWORD n = 0;
    if (!ReadTrackTable(&n, tracks.data(), nullptr)) return finish(0);
    if (n != 2) return finish(1);
    DWORD blocking = 16;
    std::uint8_t config[128];
    // The feature's data starts at byte 12 with a 4-byte block size, so the blocking value is at
    // 16. A zero or a failed query keeps the default of 16.
    if (GetConfiguration(0x0010, sizeof config, config) && Be16(config + 16) != 0)
        blocking = Be16(config + 16);
    std::vector<std::uint8_t> block(16 * disc::kSectorSize);
    for (DWORD k = 1; k <= 3; ++k) {
        // Steps back from the next writable sector one block at a time: with 1000 and a blocking
        // of 16 it tries 984, 968 and 952. The check stops the subtraction from wrapping.
        const std::uint64_t back = std::uint64_t{k} * blocking;
        if (back > tracks[1].nextWritable) break;
        const DWORD at = static_cast<DWORD>(tracks[1].nextWritable - back);
        if (at > tracks[1].startLba && ReadSectors(at, block.data(), 16) &&
            std::memcmp(block.data(), "RSAT", 4) == 0) {
            // A caller that passes a buffer must provide 32768 bytes, the size of 16 sectors.
            if (buffer) std::memcpy(buffer, block.data(), block.size());
            return finish(1);
        }
    }
    return finish(0);
}
