/*
 * Feeds the video track of an MP4 or 3GP file into the FIFO of the base source and describes both
 * tracks. Open parses the file, creates the tracks, stores their summaries and type codes, then
 * writes the decoder-specific info ahead of the first samples. Refill continues from the video
 * track through ReadChunk, while sound only contributes its description and its AAC configuration.
 * GetStreamInfo and GetContainerKind report what Open stored and read nothing from the file.
 */
#include "mpeg4/mp4_track_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mp4/movie_boxes.h"
#include "mp4/mp4_file.h"
#include "mp4/sample_entries.h"
#include "mpeg4/byte_fifo.h"
#include "mpeg4/finite_values.h"

namespace {

// Codes of VTL_AdoType and VTL_VdoType.
constexpr std::int32_t kAdoAac = 41222;
constexpr std::int32_t kAdoAmr = 310;
constexpr std::int32_t kAdoUlaw = 369;
constexpr std::int32_t kAdoAlaw = 370;
constexpr std::int32_t kAdoMpeg2Aac = 384;
constexpr std::int32_t kAdoMpegLayer3 = 85;
constexpr std::int32_t kAdoG723 = 20;
constexpr std::int32_t kAdoG726 = 100;
constexpr std::int32_t kVdoH263 = 95;
constexpr std::int32_t kVdoMP4V = 159;
constexpr std::int32_t kVdoMP2V = 153;
constexpr std::int32_t kVdoMP1V = 150;
constexpr std::int32_t kVdoJPEG = 138;
constexpr DWORD kKindMP4 = 3;
constexpr DWORD kKind3GP = 7;

// The sample entries are asked first, and the object type indication decides only when none of
// them matches. An unknown type gives 0.
std::int32_t AudioTypeOf(mp4::MP4File& file) {
    if (file.HasAmrAudio()) return kAdoAmr;
    if (file.HasUlawAudio()) return kAdoUlaw;
    if (file.HasAlawAudio()) return kAdoAlaw;
    switch (file.GetObjectTypeIndication(mp4::kHandlerSound)) {
        case 0x40:
            return kAdoAac;
        case 0x60:
            return kAdoAmr;
        case 0x66:
        case 0x67:
        case 0x68:
            return kAdoMpeg2Aac;
        case 0x69:
            return kAdoMpegLayer3;
        case 0xC1:
            return kAdoG723;
        case 0xF0:
            return kAdoG726;
        default:
            return 0;
    }
}

// H.263 and MPEG-4 visual share the first test and are told apart inside it. The range 0x60 to
// 0x65 covers the MPEG-2 video profiles.
std::int32_t VideoTypeOf(mp4::MP4File& file) {
    if (file.HasMPEG4OrH263Video()) return file.HasH263Video() ? kVdoH263 : kVdoMP4V;
    const int oti = file.GetObjectTypeIndication(mp4::kHandlerVideo);
    if (oti >= 0x60 && oti <= 0x65) return kVdoMP2V;
    if (oti == 0x6A) return kVdoMP1V;
    if (oti == 0x6C) return kVdoJPEG;
    return 0;
}

// The integer part of the sound sample entry's 16.16 rate; AMR-NB is
// always 8000 Hz, whatever its entry holds (phones write their time scale
// there, one tick per 20 ms frame: 50).
std::uint32_t EntryRate(mp4::MP4File& file) {
    // An mp4a entry takes precedence over samr; without a sound track or either entry the rate is
    // 0, meaning unknown.
    mp4::TrakBox* trak = file.FindTrak(mp4::kHandlerSound);
    if (!trak) return 0;
    if (const mp4::AudioSampleEntry* entry = mp4::FindBoxOf<mp4::Mp4aBox>(mp4::FourCC("mp4a"), trak))
        return entry->sampleratehi;
    return mp4::FindBoxOf<mp4::SamrBox>(mp4::FourCC("samr"), trak) ? 8000 : 0;
}

LONGLONG HundredNs(float seconds) { return TruncateToInt64(static_cast<double>(seconds) * 1e7); }

}  // namespace

MP4TrackSource::MP4TrackSource() = default;

MP4TrackSource::~MP4TrackSource() {
    aacConfig_.clear();
    CloseTracks();
}

// The tracks are released before the file object that created them. Setting exhausted_ keeps
// Refill from reading until the next successful Open.
void MP4TrackSource::CloseTracks() {
    video_.reset();
    sound_.reset();
    file_.reset();
    FreeReadBuffer();
    exhausted_ = true;
}

HRESULT MP4TrackSource::Open(const char* path) {
    CloseTracks();
    OpenBase();
    audioType_ = videoType_ = containerKind_ = 0;
    aacConfig_.clear();
    soundSummary_ = {};
    videoSummary_ = {};
    soundEntryRate_ = 0;
    if (!path || !HasStorage()) return E_FAIL;

    file_.reset(new (std::nothrow) mp4::MP4File(path));
    if (!file_ || file_->Parse() != 0) {
        file_.reset();
        return E_FAIL;
    }
    sound_.reset(file_->CreateTrack(mp4::kHandlerSound));
    if (sound_) {
        sound_->Seek(0);
        file_->GetTrackSummary(&soundSummary_, mp4::kHandlerSound);
        audioType_ = AudioTypeOf(*file_);
        soundEntryRate_ = EntryRate(*file_);
    }
    video_.reset(file_->CreateTrack(mp4::kHandlerVideo));
    // Sound is optional, but without a video track there is nothing to feed and the open fails.
    if (!video_) return E_FAIL;
    video_->Seek(0);
    file_->GetTrackSummary(&videoSummary_, mp4::kHandlerVideo);
    videoType_ = VideoTypeOf(*file_);

    video_->Seek(0);
    std::unique_ptr<mp4::DecoderInfoVisitor> info(video_->GetDecoderSpecificInfo());
    containerKind_ = kKindMP4;
    if (file_->ftyp) {
        // The shift drops the last character of the brand, so 3gp4, 3gp5 and the like all match
        // 3gp.
        const std::uint32_t brand = file_->ftyp->GetBrandField(0, 0);
        if ((brand >> 8) == ((std::uint32_t{'3'} << 16) | (std::uint32_t{'g'} << 8) | 'p'))
            containerKind_ = kKind3GP;
    }

    if (!AllocateReadBuffer()) return E_FAIL;
    exhausted_ = false;
    // The decoder-specific info (the VOS and VOL headers) goes in first,
    // once, and only the bytes it holds; a longer one than the read buffer
    // is not fed.
    if (info) {
        const auto held =
            static_cast<std::int32_t>(std::min<std::size_t>(info->bytes.size(), kMaxDecoderInfo));
        // The declared length and the bytes really held can differ; copying the smaller one keeps
        // the read inside info->bytes, and the limit kMaxDecoderInfo keeps the write inside the
        // buffer.
        const std::int32_t length = std::min(info->length, held);
        if (info->length >= 1 && info->length <= kMaxDecoderInfo && length > 0) {
            std::memcpy(readBuffer_.data(), info->bytes.data(), static_cast<std::size_t>(length));
            WriteToFifo(readBuffer_.data(), length);
        }
    }
    pending_ = 0;
    // Runs after the decoder info is written, because the decoder needs the headers in front of
    // the first sample.
    Refill();
    pending_ = 0;

    if (audioType_ == kAdoAac && sound_) {
        std::unique_ptr<mp4::DecoderInfoVisitor> config(sound_->GetDecoderSpecificInfo());
        // Only AAC keeps its configuration. The copy again stops at the shorter of the declared
        // length and the stored bytes, and a missing configuration leaves aacConfig_ empty without
        // failing the open.
        if (config && config->length > 0) {
            const std::size_t n =
                std::min<std::size_t>(config->bytes.size(), static_cast<std::size_t>(config->length));
            aacConfig_.assign(config->bytes.begin(), config->bytes.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    return S_OK;
}

// Returns true when the track gave fewer bytes than were asked for. With a full FIFO both counts
// are 0 and the result is false, so the track is not taken as finished.
bool MP4TrackSource::ReadChunk() {
    const std::int32_t n = std::min(readSize_, Fifo()->FreeSpace());
    pending_ = n > 0 ? video_->Read(readBuffer_.data(), n) : 0;
    return pending_ != n;
}

HRESULT MP4TrackSource::Refill() {
    // The buffer test covers an Open that failed after the video track was created but before the
    // buffer was.
    if (!video_ || exhausted_ || readBuffer_.empty()) return E_FAIL;
    return FillFifo();
}

HRESULT MP4TrackSource::GetStreamInfo(MPEG4SystemRecord* system, VTL_MPEGVdoInfo* video, VTL_AACInfo* aac) {
    if (!system || !video || !aac) return E_POINTER;
    *system = MPEG4SystemRecord{};
    system->nVideoType = static_cast<DWORD>(videoType_);
    system->nAudioType = static_cast<DWORD>(audioType_);

    *video = VTL_MPEGVdoInfo{};
    video->Width = static_cast<DWORD>(std::max(videoSummary_.width, 0));
    video->Height = static_cast<DWORD>(std::max(videoSummary_.height, 0));
    const double rate = FiniteOrZero(videoSummary_.samplesPerSecond);
    // The time per frame is in units of 100 ns: 25 samples per second give 400000. A rate of 0, or
    // one that is not finite, gives 0 instead of a division by zero.
    video->AvgTimePerFrame = rate > 0 ? TruncateToInt64(1e7 / rate) : 0;
    video->Duration = HundredNs(videoSummary_.duration);
    video->dAvgBitRate = FiniteOrZero(videoSummary_.avgBitRate);
    video->dFPS = rate;

    *aac = VTL_AACInfo{};
    // The sample rate of the sound entry: the count of AAC frames per
    // second (x 1000) is no sample rate.
    aac->dwSamplesPerSec = soundEntryRate_;
    // A negative size would become a huge unsigned number, so it is raised to 0 first, as for the
    // width and height.
    aac->dwBitsPerSample = static_cast<DWORD>(std::max(soundSummary_.sampleSize, 0));
    aac->dwBitRate = TruncateToUint32(soundSummary_.avgBitRate);
    aac->Duration = HundredNs(soundSummary_.duration);
    // AMR-NB and AMR-WB speech is mono; only an AAC configuration gives a
    // channel count otherwise, and AMR read 0.
    if (audioType_ == kAdoAmr) aac->dwChannels = 1;
    return S_OK;
}

HRESULT MP4TrackSource::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    *kind = static_cast<DWORD>(containerKind_);
    return S_OK;
}
