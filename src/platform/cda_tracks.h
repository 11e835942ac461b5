// The CD audio track files ("TrackNN.cda") that the file layer shows in the
// root of a drive holding an audio CD: 44-byte RIFF "CDDA" records built
// from the table of contents. One file per track of the TOC, data tracks
// included, so the track count, the CDDB disc id and the query offsets
// computed from them are those of the disc as a whole.
//
// Record convention (little-endian):
// - start sector (offset 28) and start position (36..38, frame, second,
//   minute) are the track's absolute address: LBA + 150, the 2-second
//   lead-in included, which is what CDDB offsets and disc ids count;
// - the length (32, and 40..42) counts to the track's last sector, one frame
//   less than the sectors up to the next track, so start + length + 1 frame
//   of the last track is the lead-out. A track followed by a data track of
//   a later session ends 11400 sectors (lead-out, lead-in and pregap) before
//   it.
// - the serial number (24) is the volume serial Windows gives an audio CD:
//   the sum over all tracks of (minute << 16 | second << 8 | frame) of the
//   absolute start positions, plus, on a disc of fewer than three tracks,
//   the distance from the first track to the lead-out in frames.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <vtlqro/vtlbase.h>

namespace platform {

struct DiscDescription;

struct CdTocTrack {
    std::uint32_t number = 0;
    bool audio = true;
    std::uint32_t start = 0;   // LBA
    std::uint32_t length = 0;  // sectors; 0 = up to the next track or the lead-out
    std::uint32_t session = 1;
};

struct CdToc {
    std::vector<CdTocTrack> tracks;  // in track-number order
    std::uint32_t leadOut = 0;       // LBA
};

inline constexpr std::uint32_t kCdaRecordSize = 44;

struct CdaTrackFile {
    std::string name;  // "Track01.cda"
    std::array<std::uint8_t, kCdaRecordSize> record{};
};

std::uint32_t AudioCdSerial(const CdToc& toc);
// One file per track; empty when the TOC holds no audio track.
std::vector<CdaTrackFile> MakeCdaTrackFiles(const CdToc& toc, std::uint32_t serial);

// The TOC of an IOCTL_CDROM_READ_TOC (MSF) reply of `size` bytes; false
// when it is too short, inconsistent or has no lead-out.
bool ParseCdromToc(const void* reply, std::uint32_t size, CdToc* out);
// The TOC an emulated drive's description gives.
CdToc CdTocFromDescription(const DiscDescription& desc);

// The folder of track files for a drive letter holding a CD with audio
// tracks: a Linux optical device (from the TOC it reports) or an emulated
// drive whose description names no folder of its own (from the tracks it
// describes, and its "serial" when given). Made anew when the TOC changes;
// false for any other letter or disc.
bool CdaTrackFolder(char letter, std::string* folder);

}  // namespace platform
