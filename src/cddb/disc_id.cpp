// Disc identification from the CD audio track files the drive shows.

#include <cstdio>
#include <cstring>

#include "cddb/cddb_client.h"
#include "platform/files.h"

// True means that the file could be opened. Only the bytes actually read are replaced in the
// record.
bool ReadCdaRecord(CdaTrackRecord* record, const char* path) {
    if (!record || !path) return false;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::uint8_t bytes[sizeof record->bytes];
    DWORD got = 0;
    if (!ReadFile(h, bytes, sizeof bytes, &got, nullptr)) got = 0;
    CloseHandle(h);
    std::memcpy(record->bytes, bytes, got);
    return true;
}

bool ReadTrackRecord(CdaTrackRecord* record, char driveLetter, std::uint32_t track) {
    char path[260];
    std::snprintf(path, sizeof path, "%c:\\Track%02u.cda", driveLetter, track);
    return ReadCdaRecord(record, path);
}

// Adds decimal digits: 125 gives 8; zero and negative numbers give 0.
std::int32_t DigitSum(std::int32_t n) {
    std::int32_t sum = 0;
    for (; n > 0; n /= 10) sum += n % 10;
    return sum;
}

// Track files are numbered without gaps, so the first one that cannot be opened ends the count. A
// stop request gives 0, the same as no disc.
std::uint32_t CDDBClient::CountTracks() const {
    if (stopRequested) return 0;
    CdaTrackRecord r;
    for (std::uint32_t t = 1; t <= kCddbMaxTracks; ++t) {
        if (!ReadTrackRecord(&r, driveLetter, t)) return t - 1;
        if (stopRequested) return 0;
    }
    return kCddbMaxTracks;
}

std::uint32_t ComputeDiscId(const std::int32_t* stopFlag, char driveLetter, std::uint32_t trackCount) {
    auto stopped = [&] { return stopFlag && *stopFlag; };
    std::uint32_t sum = 0;
    CdaTrackRecord r;
    for (std::uint32_t t = 1; t <= kCddbMaxTracks && !stopped(); ++t) {
        if (!ReadTrackRecord(&r, driveLetter, t)) break;
        // A track starting at 2:05 lies at 125 seconds and adds 8.
        sum += static_cast<std::uint32_t>(DigitSum(r.StartMinute() * 60 + r.StartSecond()));
    }
    if (trackCount == 0) return 0;
    CdaTrackRecord first, last;
    ReadTrackRecord(&first, driveLetter, 1);
    ReadTrackRecord(&last, driveLetter, trackCount);
    // The track files' lengths stop one frame short of the next start.
    const std::uint32_t end = ((std::uint32_t{last.StartMinute()} + last.LengthMinute()) * 60 +
                               last.StartSecond() + last.LengthSecond()) *
                                  75 +
                              last.StartFrame() + last.LengthFrame() + 1;
    // There are 75 frames to a second. An end of 225150 frames is second 3002; with a first track
    // at 0:02 the length is 3000.
    const std::uint32_t length = end / 75 - (std::uint32_t{first.StartMinute()} * 60 + first.StartSecond());
    // Checksum in the top byte, seconds in the middle two, track count in the lowest. Sum 300,
    // 3000 seconds and 12 tracks give 45, 0x0BB8 and 0x0C, so 0x2D0BB80C.
    return (sum % 255) << 24 | length << 8 | trackCount;
}
