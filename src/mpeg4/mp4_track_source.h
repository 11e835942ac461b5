// An MP4 or 3GP file read with the box library as an MPEG-4 visual (or
// H.263) bitstream source: the video track's decoder-specific info, then
// its elementary stream, into the source's FIFO; the sound and video
// tracks' type codes and summaries for the MP4 result.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <vtlqro/vtl_records.h>

#include "mp4/mp4_track.h"
#include "mpeg4/mpeg4_source.h"
#include "mpeg4/mpeg4_system_record.h"

namespace mp4 {
class MP4File;
class MP4Track;
}  // namespace mp4

class MP4TrackSource final : public MPEG4Source {
public:
    // The longest decoder-specific info that is fed to the decoder.
    static constexpr std::int32_t kMaxDecoderInfo = 4096;

    MP4TrackSource();
    ~MP4TrackSource() override;

    // Parses the file and opens its tracks; E_FAIL when the file does not
    // parse or has no MPEG-4 visual or H.263 video track. May be called
    // again (the earlier file is closed first).
    HRESULT Open(const char* path);
    // Also clears the FIFO's drained flag, so a stream the decoder has read
    // to its end pattern once still takes the rest of the track.
    HRESULT Refill() override;
    bool ReadChunk() override;
    // The type codes and what the track summaries give (durations in
    // 100-ns units). dwSamplesPerSec is the sound entry's sample rate.
    HRESULT GetStreamInfo(MPEG4SystemRecord* system, VTL_MPEGVdoInfo* video, VTL_AACInfo* aac);
    // 7 when the ftyp major brand begins "3gp", else 3.
    HRESULT GetContainerKind(DWORD* kind);
    void CloseTracks();

    // The sound track's decoder-specific info when its audio is AAC.
    const std::vector<std::uint8_t>& AacConfig() const { return aacConfig_; }

private:
    std::vector<std::uint8_t> aacConfig_;
    std::unique_ptr<mp4::MP4File> file_;
    std::unique_ptr<mp4::MP4Track> video_;
    std::unique_ptr<mp4::MP4Track> sound_;
    mp4::MP4TrackSummary soundSummary_{};
    mp4::MP4TrackSummary videoSummary_{};
    std::uint32_t soundEntryRate_ = 0;
};
