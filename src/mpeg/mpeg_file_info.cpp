/*
 * Opens an MPEG file, finds out whether it is a program stream, a transport stream or a bare video
 * stream, and answers questions about its video, audio and system layer. Open builds a chain in
 * which the file stream feeds the system parser and the parser feeds the video decoder; H.264
 * video goes to a separate probe instead. The getters read the decoder's sequence fields, and some
 * of them start the decoder on first use. The whole chain shares one read position, so methods
 * that scan or decode first seek the parser and then resync the decoder. Audio formats come from
 * probing payloads into a small table of records, which LoadAudioStreamInfo must fill before the
 * audio getters mean anything.
 */
#include "mpeg/mpeg_file_info.h"

#include <algorithm>
#include <cstring>

#include "base/binary_stream.h"
#include "base/exceptions.h"
#include "base/media_stream.h"
#include "image/image_buffer.h"
#include "mpeg/system_parser.h"
#include "mpeg/video_decoder.h"
#include "mpeg/video_tables.h"

namespace {

// The stream_type values of a PMT: 1 is MPEG-1 video, 2 MPEG-2 video and 27 H.264.
bool IsVideoStreamType(int t) { return t == 1 || t == 2 || t == 27; }
// 3 and 4 are MPEG audio, 15 is AAC in ADTS frames and 0x81 is AC-3.
bool IsAudioStreamType(int t) { return t == 3 || t == 4 || t == 15 || t == 0x81; }

// How much of a transport stream audio PID's payload is searched for a PES
// that probes.
constexpr std::int64_t kAudioProbeSpan = 64 * 1024;

}  // namespace

MPEGFileInfo::MPEGFileInfo() = default;

// Tears down from the top: the decoder holds a plain pointer to the parser, and the parser one to
// the stream, so each user goes before what it uses. The H.264 probe must be closed while its
// context still exists.
MPEGFileInfo::~MPEGFileInfo() {
    decoder_.reset();
    if (h264_) h264_probe_close(h264_.get());
    h264_.reset();
    parser_.reset();
    stream_.reset();
}

// Opening.

bool MPEGFileInfo::FirstStartCodeIsSequenceHeader() {
    std::uint8_t head[4096];
    stream_->Seek(0, 0);
    const int n = stream_->Read(head, sizeof head);
    // The bound keeps head[i + 3] inside the bytes read, so an empty or very short file gives
    // false.
    for (int i = 0; i + 3 < n; ++i) {
        // The first start code decides alone. 00 00 01 B3 is a sequence header and gives true; 00
        // 00 01 BA, a pack header, gives false even if a sequence header follows.
        if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1) return head[i + 3] == 0xB3;
    }
    return false;
}

// The probe opens the file itself by path_, apart from stream_ and the parser. A context that
// failed to open is dropped without a close, so a non-null h264_ means an open probe.
bool MPEGFileInfo::OpenH264Probe() {
    h264_ = std::make_unique<H264ProbeContext>();
    h264_probe_init(h264_.get());
    if (h264_probe_open(h264_.get(), path_.c_str()) != 0) {
        h264_.reset();
        return false;
    }
    // From here on the sequence getters that check videoKind_ refuse, and GetH264VideoInfo answers
    // instead.
    videoKind_ = 2;
    return true;
}

// Starts at the beginning of the file. elementary_ must be set before the call, because it decides
// whether the parser delivers packet payloads or the raw bytes. An exception from Init passes to
// the caller with decoder_ set, so a caller that catches it has to reset decoder_.
bool MPEGFileInfo::StartDecoder() {
    // Program streams: the decoder reads video payloads from the first one on.
    decoder_ = std::make_unique<MPEGVideoDecoder>();
    parser_->SetSkipAudio(1);
    if (!elementary_) parser_->SetPacketMode();
    parser_->SeekToFileOffset(0);
    if (!decoder_->Init(parser_.get())) {
        decoder_.reset();
        // Remembered so that GetVideoStreamCount and SelectTSProgramVideo do not try again on the
        // same file.
        decoderFailed_ = true;
        return false;
    }
    return true;
}

// Begins at the packet after the PMT and skips ahead until NextPacket answers 0, a video packet.
// Only then is the decoder made, so that its Init starts on the chosen stream's video.
bool MPEGFileInfo::StartTransportVideo(std::int64_t pmtPacket, int pid, int type) {
    parser_->SetChosenStream(pmtPacket + 1, pid, type);
    while (parser_->NextPacket() != 0) {
    }
    decoder_ = std::make_unique<MPEGVideoDecoder>();
    parser_->SetPacketMode();
    if (!decoder_->Init(parser_.get())) {
        decoder_.reset();
        decoderFailed_ = true;
        return false;
    }
    return true;
}

// Drops all results of an earlier file first, so one object can open several files in turn. The
// answer 1 for a file that cannot be opened passes SUCCEEDED, so callers have to compare with
// S_OK.
HRESULT MPEGFileInfo::Open(const char* path) {
    duration_ = 0;
    // The same order as in the destructor: users before what they use.
    decoder_.reset();
    if (h264_) h264_probe_close(h264_.get());
    h264_.reset();
    parser_.reset();
    stream_.reset();
    elementary_ = false;
    decoderFailed_ = false;
    videoKind_ = 3;
    maxBitRateDone_ = 0;
    maxBitRate_ = 0;
    maxBitRateResult_ = E_FAIL;
    for (MPEGAudioStreamRecord& r : audio_) r = {};
    path_ = path ? path : "";
    auto stream = std::make_unique<CrtFileStream>(path, 0);
    if (stream->GetHandle() < 1) return 1;
    stream_ = std::move(stream);
    // The parser borrows the stream, which stays owned here and must outlive it. The first block
    // is read before the type is detected from it.
    parser_ = std::make_unique<MPEGSystemParser>(stream_.get());
    parser_->Refill();
    int type = 0;
    parser_->DetectSystemType(&type);
    if (type == MPEGSystemParser::kProgramStream) {
        // Without TS sync bytes the first block must show an MPEG stream;
        // any other file (an MP4 among them) would be walked as a program
        // stream of whatever start codes its bytes happen to hold.
        if (!parser_->FirstStartCodeOpensAStream()) return E_FAIL;
        // This check moves the stream itself, so both branches below reposition the parser before
        // they read on.
        if (FirstStartCodeIsSequenceHeader()) {
            // A bare video stream: decoded directly, out of packet mode.
            elementary_ = true;
            if (!StartDecoder()) return E_FAIL;
        } else {
            parser_->SeekTo(0);
            // The kind of the first packet picks the path: 0 is video, 1 is audio, and anything
            // else is refused.
            const int first = parser_->NextPacket();
            if (first == 0) {
                bool mpegVideo = false;
                try {
                    // Two outcomes lead to the H.264 probe: Init answering false, and the data
                    // running out. Other exceptions leave Open.
                    mpegVideo = StartDecoder();
                } catch (const EMyFileEnd&) {
                    // No sequence header before the end: perhaps H.264.
                    decoder_.reset();
                    decoderFailed_ = true;
                }
                if (mpegVideo) {
                    parser_->SetSkipAudio(1);
                    if (!decoder_->SystemStream()) return E_FAIL;
                } else if (!OpenH264Probe()) {
                    // Not MPEG-1/2 video, nor H.264.
                    return E_FAIL;
                }
            } else if (first == 1) {
                // Audio came first, so no decoder is made yet. GetVideoStreamCount starts one
                // later if the file turns out to hold video.
                parser_->SeekTo(0);
            } else {
                return E_FAIL;
            }
        }
    } else {
        int count = 0;
        // The PAT has to be parsed before the programs can be counted.
        if (FAILED(parser_->ParsePAT()) || FAILED(parser_->GetProgramCount(&count)) || count == 0) return E_FAIL;
        // Takes the first program with exactly one video stream and looks no further. If no
        // program qualifies, Open still succeeds, without a decoder.
        for (int i = 0; i < count; ++i) {
            int number = 0, pid = 0, streams = 0, video = 0, audio = 0;
            std::int64_t pmtPacket = 0;
            parser_->GetProgram(&number, &pid, i);
            if (FAILED(parser_->GetProgramInfo(&streams, &pmtPacket, &video, &audio, pid)) || video != 1) continue;
            // The program's video stream, wherever the PMT lists it.
            for (int k = 0; k < streams; ++k) {
                int epid = 0, st = 0;
                if (FAILED(parser_->GetPMTStream(&epid, &st, k, pid)) || !IsVideoStreamType(st)) continue;
                // H.264 is probed through the file path, so the parser is not pointed at this PID.
                if (st == 27) {
                    if (!OpenH264Probe()) return E_FAIL;
                    break;
                }
                if (!StartTransportVideo(pmtPacket, epid, st)) return E_FAIL;
                parser_->SetSkipAudio(1);
                if (!decoder_->SystemStream()) return E_FAIL;
                break;
            }
            break;
        }
    }
    // Undoes the audio skipping that starting the decoder turned on, so that later walks see audio
    // packets again.
    parser_->SetSkipAudio(0);
    return S_OK;
}

HRESULT MPEGFileInfo::GetSystemType(int* type) {
    if (!parser_) return E_FAIL;
    int t = 0;
    parser_->DetectSystemType(&t);
    if (type) *type = t;
    return S_OK;
}

// Video.

bool MPEGFileInfo::HasDecoder() {
    // In a program stream the decoder may not exist yet, and counting the video streams starts it
    // as a side effect. A transport stream's decoder is not made this way; it comes from Open or
    // SelectTSProgramVideo.
    if (decoder_) return true;
    int count = 0;
    return SUCCEEDED(GetVideoStreamCount(&count)) && decoder_;
}

HRESULT MPEGFileInfo::GetVideoStreamCount(int* count) {
    if (!parser_) return E_FAIL;
    if (elementary_) {
        if (count) *count = 1;
        return decoder_ ? S_OK : E_FAIL;
    }
    int has = 0;
    parser_->HasVideo(&has);
    // H.264 has no decoder to confirm it, so the parser's finding is reported as it is, and the
    // call succeeds even with 0.
    if (videoKind_ == 2) {
        if (count) *count = has;
        return S_OK;
    }
    // The late start for program streams that opened on audio. It is tried only while no attempt
    // has failed, since each one reads from the start of the file.
    if (has == 1 && !decoder_ && !decoderFailed_ && parser_->SystemTypeField() == MPEGSystemParser::kProgramStream) {
        if (StartDecoder()) parser_->SetSkipAudio(1);
    }
    if (has == 1 && decoder_ && decoder_->SystemStream()) {
        if (count) *count = 1;
        return S_OK;
    }
    if (count) *count = 0;
    return E_FAIL;
}

// As in most getters here, a null output pointer is skipped, so a caller can ask for just one of
// the two values.
HRESULT MPEGFileInfo::GetPictureSize(int* width, int* height) {
    if (videoKind_ == 2 || !HasDecoder()) return E_FAIL;
    if (width) *width = decoder_->HorizontalSize();
    if (height) *height = decoder_->VerticalSize();
    return S_OK;
}

HRESULT MPEGFileInfo::GetFrameRate(double* fps) {
    if (videoKind_ == 2 || !HasDecoder()) return E_FAIL;
    // The rate is kept in 1/1024 frames per second: 25600 gives 25, and 30689 gives about 29.97.
    if (fps) *fps = decoder_->FrameRateX1024() / 1024.0;
    return S_OK;
}

HRESULT MPEGFileInfo::GetTimePerFrame(std::int64_t* hundredNs) {
    if (videoKind_ == 2 || !HasDecoder()) return E_FAIL;
    // The mask keeps the table index within 0 to 15.
    const mpegvideo::FrameRateValue& r = mpegvideo::kFrameRateValue[decoder_->FrameRateCode() & 15];
    const std::int64_t num = r.numerator, den = r.denominator;
    // Adding half the divisor rounds to the nearest unit in integers. At 25/1 this is (20000000 +
    // 25) / 50 = 400000, which is 40 ms.
    if (hundredNs) *hundredNs = (20000000 * den + num) / (2 * num);
    return S_OK;
}

HRESULT MPEGFileInfo::GetVideoFormat(int* format) {
    if (videoKind_ == 2 || !HasDecoder()) return E_FAIL;
    int f = decoder_->VideoFormat();
    // When the stream leaves the format at 0, the frame rate stands in for it: exactly 25 means
    // PAL (1), and 30000/1001 means NTSC (2). Other rates, such as 24, keep 0.
    if (f == 0 && decoder_->FrameRateX1024() == 25600) f = 1;
    if (f == 0 && decoder_->FrameRateX1024() == 30689) f = 2;
    if (format) *format = f;
    return S_OK;
}

HRESULT MPEGFileInfo::GetMaxGOPLength(int* length) {
    int format = 0;
    if (FAILED(GetVideoFormat(&format))) return E_FAIL;
    // Both limits come to about 0.6 s of video: 15 pictures at 25 per second, 18 at 29.97. 0 means
    // that no limit is known for the format.
    if (length) *length = format == 1 ? 15 : format == 2 ? 18 : 0;
    return S_OK;
}

HRESULT MPEGFileInfo::GetMaxRefFrameDistance(int* distance) {
    // A constant that needs no open file.
    if (distance) *distance = 3;
    return S_OK;
}

HRESULT MPEGFileInfo::IsMPEG2Video(int* value) {
    // Answers for H.264 where the size and rate getters fail, so a caller can use it to choose
    // between them and GetH264VideoInfo.
    if (videoKind_ == 2) {
        if (value) *value = 2;
        return S_OK;
    }
    if (!HasDecoder()) return E_FAIL;
    if (value) *value = decoder_->IsMPEG2() ? 1 : 0;
    return S_OK;
}

// This getter and those down to GetVariableRateFlag do not start a decoder. For a program stream
// that opened on audio they fail until a call such as GetPictureSize has made one.
HRESULT MPEGFileInfo::GetAspectRatioCode(int* code) {
    if (!decoder_) return E_FAIL;
    if (code) *code = decoder_->AspectRatioInformation();
    return S_OK;
}

HRESULT MPEGFileInfo::GetProfileAndLevel(int* profile, int* level) {
    if (!decoder_) return E_FAIL;
    const int pl = decoder_->ProfileAndLevel();
    // The byte holds an escape bit, three bits of profile and four of level. 0x48 gives profile 4
    // and level 8, which is Main Profile at Main Level; the escape bit is dropped.
    if (profile) *profile = (pl >> 4) & 7;
    if (level) *level = pl & 15;
    return S_OK;
}

HRESULT MPEGFileInfo::GetDisplaySize(int* width, int* height) {
    if (!decoder_) return E_FAIL;
    if (width) *width = decoder_->DisplayHorizontalSize();
    if (height) *height = decoder_->DisplayVerticalSize();
    return S_OK;
}

HRESULT MPEGFileInfo::GetBitRate(double* bitsPerSecond) {
    if (!decoder_) return E_FAIL;
    // In MPEG-1 the all-ones value marks a variable rate and states none;
    // with MPEG-2's 12-bit extension it is an ordinary rate.
    const int units = decoder_->BitRate();
    const bool variable = !decoder_->IsMPEG2() && units == 0x3FFFF;
    // The field counts units of 400 bit/s: 15000 gives 6000000 bit/s.
    const double rate = variable ? 0 : static_cast<double>(units) * 400;
    if (bitsPerSecond) *bitsPerSecond = rate;
    // An unstated rate is written out as 0 and also reported as a failure.
    return rate == 0 ? E_FAIL : S_OK;
}

HRESULT MPEGFileInfo::GetVariableRateFlag(int* flag) {
    if (!decoder_) return E_FAIL;
    // A vbv_delay of all ones is how MPEG video marks a variable bit rate.
    if (flag) *flag = decoder_->VbvDelay() == 0xFFFF ? 1 : 0;
    return S_OK;
}

HRESULT MPEGFileInfo::GetMaxBitRate(double* bitsPerSecond, int mode) {
    // The scan runs once per opened file, and its outcome, good or bad, is kept. The mode of that
    // first scan therefore decides the answer for later calls, whatever mode they pass.
    if (!maxBitRateDone_) {
        if (!HasDecoder()) return E_FAIL;
        std::uint32_t duration = 0;
        // Asked before the seek below, as looking for timestamps may move the parser. If it fails,
        // duration stays 0 and the scan still runs.
        GetDuration(&duration);
        try {
            parser_->SeekToFileOffset(0);
            decoder_->Resync();
            // Fewer pictures than one window measure no peak: that is no
            // rate of 0 bit/s.
            maxBitRateResult_ = decoder_->ScanBitRate(static_cast<int>(duration), mode) ? S_OK : E_FAIL;
        } catch (const EMyError&) {
            // maxBitRateDone_ is still 0 here, so the next call scans again.
            return E_FAIL;
        }
        maxBitRate_ = decoder_->PeakBitsPerWindow();
        maxBitRateDone_ = 1;
    }
    if (FAILED(maxBitRateResult_)) return maxBitRateResult_;
    if (bitsPerSecond) *bitsPerSecond = maxBitRate_;
    return S_OK;
}

HRESULT MPEGFileInfo::GetDuration(std::uint32_t* milliseconds) {
    if (!parser_) return E_FAIL;
    // 0 doubles as "not known yet", so a failed search is repeated on the next call.
    if (duration_ == 0) {
        if (!decoder_ && videoKind_ != 2) {
            int count = 0;
            try {
                if (FAILED(GetVideoStreamCount(&count)) || count < 1) return E_FAIL;
            } catch (const EMyError&) {
                return E_FAIL;
            }
        }
        // Only program streams are measured; for a transport stream the duration stays 0 and the
        // call fails.
        if (parser_->SystemTypeField() == MPEGSystemParser::kProgramStream) {
            try {
                const std::int64_t first = parser_->GetFirstTimestamp();
                const std::int64_t last = parser_->GetLastTimestamp();
                // Timestamps tick at 90 kHz, so 90 ticks make a millisecond: a span of 5400000
                // becomes 60000 ms. A last timestamp not later than the first leaves the duration
                // at 0.
                if (last - first > 0) duration_ = static_cast<std::uint32_t>((last - first) / 90);
            } catch (const EMyError&) {
                return E_FAIL;
            }
        }
    }
    if (milliseconds) *milliseconds = duration_;
    return duration_ < 1 ? E_FAIL : S_OK;
}

// System layer.

HRESULT MPEGFileInfo::GetAudioStreamCount(int* count) {
    // The system-layer getters from here to GetTSPMTStream hand on the parser's own result and
    // fail while no file is open.
    if (!parser_) return E_FAIL;
    return parser_->CountAudioStreams(count);
}

HRESULT MPEGFileInfo::GetMuxRateAndRateBound(std::uint32_t* muxRate, std::uint32_t* rateBound) {
    if (!parser_) return E_FAIL;
    return parser_->GetMuxRateAndRateBound(muxRate, rateBound);
}

HRESULT MPEGFileInfo::GetPackInfo(std::uint8_t* fixedFlag, std::uint32_t* packSize, std::uint8_t* scrContinuity,
                                  std::uint8_t* rdi) {
    if (!parser_) return E_FAIL;
    return parser_->GetPackInfo(fixedFlag, packSize, scrContinuity, rdi);
}

HRESULT MPEGFileInfo::GetTSPATPositions(std::int64_t* first, std::int64_t* later) {
    if (!parser_) return E_FAIL;
    return parser_->GetPATPositions(first, later);
}

HRESULT MPEGFileInfo::GetTSProgramCount(int* count) {
    if (!parser_) return E_FAIL;
    return parser_->GetProgramCount(count);
}

HRESULT MPEGFileInfo::GetTSProgram(int* programNumber, int* pmtPid, int index) {
    if (!parser_) return E_FAIL;
    int count = 0;
    const HRESULT hr = parser_->GetProgramCount(&count);
    if (FAILED(hr)) return hr;
    // Keeps the index within the program table before it reaches the parser.
    if (index < 0 || index >= count) return E_FAIL;
    return parser_->GetProgram(programNumber, pmtPid, index);
}

HRESULT MPEGFileInfo::GetTSProgramInfo(int* streamCount, std::int64_t* pmtPacket, int* videoCount,
                                       int* audioCount, int pmtPid) {
    if (!parser_) return E_FAIL;
    return parser_->GetProgramInfo(streamCount, pmtPacket, videoCount, audioCount, pmtPid);
}

HRESULT MPEGFileInfo::GetTSPMTStream(int* elementaryPid, int* streamType, int streamIndex, int pmtPid) {
    if (!parser_) return E_FAIL;
    return parser_->GetPMTStream(elementaryPid, streamType, streamIndex, pmtPid);
}

// Points the parser and decoder at the video of one program, given by its index in the PAT and not
// by its program number. The program must have exactly one video stream, and parser exceptions
// become E_FAIL.
HRESULT MPEGFileInfo::SelectTSProgramVideo(int program) {
    if (!parser_) return E_FAIL;
    try {
        int number = 0, pid = 0, streams = 0, video = 0, audio = 0;
        std::int64_t pmtPacket = 0;
        if (FAILED(GetTSProgram(&number, &pid, program))) return E_FAIL;
        if (FAILED(parser_->GetProgramInfo(&streams, &pmtPacket, &video, &audio, pid)) || video != 1) return E_FAIL;
        for (int k = 0; k < streams; ++k) {
            int epid = 0, st = 0;
            if (FAILED(parser_->GetPMTStream(&epid, &st, k, pid)) || !IsVideoStreamType(st)) continue;
            // H.264 is accepted, but nothing is repositioned for it.
            if (st == 27) return S_OK;
            if (!decoder_) {
                if (decoderFailed_ || !StartTransportVideo(pmtPacket, epid, st)) return E_FAIL;
                return S_OK;
            }
            // An existing decoder is kept and moved to the new stream. The order matters: choose
            // the PID, reach its first video packet, drop the decoder's old input with Resync,
            // then look for a sequence header.
            parser_->SetChosenStream(pmtPacket + 1, epid, st);
            while (parser_->NextPacket() != 0) {
            }
            decoder_->Resync();
            return decoder_->FindFirstSequenceHeader() ? S_OK : E_FAIL;
        }
        return E_FAIL;
    } catch (const EMyError&) {
        return E_FAIL;
    }
}

// Audio.

HRESULT MPEGFileInfo::ProbeAudioPayload(const std::uint8_t* payload, int size, MPEGAudioStreamRecord* record) {
    // The caller sets record->kind first, as it selects the parser. Only record->info is filled in
    // here, and from one frame at most. The memory stream merely wraps the payload, so the bytes
    // must stay put during the call.
    if (!payload || !record || size <= 0) return E_FAIL;
    MemoryMediaStream memory;
    memory.Attach(payload, size);
    AudioStreamInfo& info = record->info;
    switch (record->kind) {
        case 1:
            return ac3_.GetInfo(&memory, &info, kAudioScanOneFrame) ? S_OK : E_FAIL;
        case 2:
            return mpegAudio_.GetInfo(&memory, &info, kAudioScanOneFrame) ? S_OK : E_FAIL;
        case 7:
            return aac_.GetInfo(&memory, &info, kAudioScanOneFrame) ? S_OK : E_FAIL;
        case 3: {
            // The DVD LPCM header: emphasis in byte 3; sample size, rate and
            // channels in byte 4.
            if (size < 6) return E_FAIL;
            info.emphasis = (payload[3] >> 7) & 1;
            static constexpr std::uint32_t kBits[4] = {16, 20, 24, 0};
            // Code 3 has no sample size and yields 0, which also makes the bit rate 0.
            info.bitsPerSample = kBits[(payload[4] >> 6) & 3];
            info.sampleRate = ((payload[4] >> 4) & 3) == 1 ? 96000 : 48000;
            info.channels = (payload[4] & 7) + 1u;
            // In kbit/s. A byte 4 of 0x01 means 16 bits, 48000 Hz and 2 channels: 48000 * 2 * 16 /
            // 1000 = 1536.
            info.bitRate = info.sampleRate * info.channels * info.bitsPerSample / 1000;
            return S_OK;
        }
        default:
            return E_FAIL;
    }
}

// Fills audio_[index] for the audio getters. A transport stream is looked up through the PMT of
// the given program; a program stream is walked from its start, and program must then be 0.
HRESULT MPEGFileInfo::LoadAudioStreamInfo(int systemType, int program, int index) {
    if (!parser_ || index < 0 || index >= kAudioRecords) return E_FAIL;
    // Payload output has to be on and audio skipping off, or the walks below would have no audio
    // payload to probe.
    parser_->SetPayloadOut(1);
    parser_->SetSkipAudio(0);
    try {
        if (systemType == MPEGSystemParser::kTransportStream) {
            int number = 0, pid = 0, streams = 0, video = 0, audio = 0;
            std::int64_t pmtPacket = 0;
            if (FAILED(GetTSProgram(&number, &pid, program))) return E_FAIL;
            if (FAILED(parser_->GetProgramInfo(&streams, &pmtPacket, &video, &audio, pid)) || audio == 0)
                return E_FAIL;
            int seen = 0, epid = -1, st = 0;
            for (int k = 0; k < streams; ++k) {
                int p = 0, t = 0;
                if (FAILED(parser_->GetPMTStream(&p, &t, k, pid)) || !IsAudioStreamType(t)) continue;
                // index counts audio entries only. With a PMT listing video, audio, audio, index 1
                // picks the third entry.
                if (seen++ == index) {
                    epid = p;
                    st = t;
                    break;
                }
            }
            if (epid < 0) return E_FAIL;
            parser_->SetChosenStream(pmtPacket + 1, epid, st);
            // A PES without a frame header (an encoder's signature block)
            // is passed for the PID's next one, within 64 KiB of its payload.
            for (;;) {
                while (parser_->NextPacket() != 1) {
                }
                // A fresh record for each try, so a failed probe leaves no half-filled fields
                // behind and audio_ changes only on success.
                MPEGAudioStreamRecord record{};
                const std::uint8_t* payload = nullptr;
                int size = 0, kind = 0;
                parser_->ParseAudioPESHeader(st == 0x81 ? 1 : 2, &payload, &size, &kind);
                // The PES header parser is told only AC-3 or MPEG audio, so AAC is set from the
                // PMT's stream type.
                record.kind = st == 15 ? 7u : static_cast<std::uint32_t>(kind);
                record.streamId = static_cast<std::uint32_t>(parser_->CurrentStreamId());
                if (SUCCEEDED(ProbeAudioPayload(payload, size, &record))) {
                    // filePosition stays 0 for transport streams, so each call probes the stream
                    // anew and may replace the slot with another program's audio.
                    audio_[index] = record;
                    return S_OK;
                }
                if (parser_->ChosenPayloadBytes() >= kAudioProbeSpan) return E_FAIL;
            }
        }
        int count = 0;
        parser_->CountAudioStreams(&count);
        parser_->SetSkipAudio(0);
        if (program != 0 || index >= count) return E_FAIL;
        // A nonzero position marks a slot that is already loaded from this file.
        if (audio_[index].filePosition != 0) return S_OK;
        // Records fill in the order the streams first appear; loaded ones keep
        // their streams.
        auto nextUnloaded = [&](int from) {
            while (from <= index && audio_[from].filePosition != 0) ++from;
            return from;
        };
        // Loads each empty slot up to index, not just the one asked for. With slot 0 loaded and
        // index 2, k starts at 1 and the walk fills slots 1 and 2.
        int k = nextUnloaded(0);
        parser_->SeekTo(0);
        while (k <= index) {
            int kind = 0;
            // The walk ends when the slots are filled, a probe fails or the parser throws; other
            // packets are passed over.
            if (parser_->NextPacket() != 1 || FAILED(parser_->GetPacketKind(&kind))) continue;
            const std::uint8_t* payload = nullptr;
            int size = 0, audioKind = 0;
            if (parser_->ParseAudioPESHeader(kind, &payload, &size, &audioKind) != 1) continue;
            const std::uint32_t id = static_cast<std::uint32_t>(parser_->CurrentStreamId());
            bool known = false;
            // The walk restarts at the beginning of the file, so it meets loaded streams again.
            // Their ids keep one stream from taking two slots.
            for (const MPEGAudioStreamRecord& r : audio_)
                if (r.filePosition != 0 && r.streamId == id) known = true;
            if (known) continue;
            MPEGAudioStreamRecord record{};
            record.kind = static_cast<std::uint32_t>(audioKind);
            // Unlike the transport path, one failed probe ends the load. Slots filled before it
            // keep their records.
            if (FAILED(ProbeAudioPayload(payload, size, &record))) return E_FAIL;
            // At least 1, because 0 means that the slot is empty.
            record.filePosition = static_cast<std::uint32_t>(std::max<std::int64_t>(parser_->Tell(), 1));
            record.streamId = id;
            audio_[k] = record;
            k = nextUnloaded(k + 1);
        }
        return S_OK;
    } catch (const EMyError&) {
        return E_FAIL;
    }
}

// The member pointer picks the field, so the getters below share one range check. A slot not yet
// loaded gives zeros and still S_OK.
HRESULT MPEGFileInfo::AudioWord(std::uint32_t* value, int index, std::uint32_t MPEGAudioStreamRecord::*field) {
    if (index < 0 || index >= kAudioRecords) return E_FAIL;
    if (value) *value = audio_[index].*field;
    return S_OK;
}

HRESULT MPEGFileInfo::AudioInfoWord(std::uint32_t* value, int index, std::uint32_t AudioStreamInfo::*field) {
    if (index < 0 || index >= kAudioRecords) return E_FAIL;
    if (value) *value = audio_[index].info.*field;
    return S_OK;
}

HRESULT MPEGFileInfo::GetAudioKind(std::uint32_t* v, int i) { return AudioWord(v, i, &MPEGAudioStreamRecord::kind); }
HRESULT MPEGFileInfo::GetAudioSampleRate(std::uint32_t* v, int i) {
    return AudioInfoWord(v, i, &AudioStreamInfo::sampleRate);
}
HRESULT MPEGFileInfo::GetAudioVersion(std::uint32_t* v, int i) {
    return AudioInfoWord(v, i, &AudioStreamInfo::formatVersion);
}
HRESULT MPEGFileInfo::GetAudioLayer(std::uint32_t* v, int i) {
    return AudioInfoWord(v, i, &AudioStreamInfo::variantExtra);
}
HRESULT MPEGFileInfo::GetAudioBitRate(std::uint32_t* v, int i) { return AudioInfoWord(v, i, &AudioStreamInfo::bitRate); }
HRESULT MPEGFileInfo::GetAudioChannels(std::uint32_t* v, int i) {
    return AudioInfoWord(v, i, &AudioStreamInfo::channels);
}
HRESULT MPEGFileInfo::GetAudioCRCFlag(std::uint32_t* v, int i) { return AudioInfoWord(v, i, &AudioStreamInfo::crcFlag); }
HRESULT MPEGFileInfo::GetAudioEmphasis(std::uint32_t* v, int i) {
    return AudioInfoWord(v, i, &AudioStreamInfo::emphasis);
}
HRESULT MPEGFileInfo::GetAudioBitsPerSample(std::uint32_t* v, int i) {
    return AudioInfoWord(v, i, &AudioStreamInfo::bitsPerSample);
}

// Still frames.

void MPEGFileInfo::CopyPictureOut(ImageBuffer* image, const std::uint8_t* y, const std::uint8_t* cb,
                                  const std::uint8_t* cr, bool* fits) {
    // Copies the top left w by h pixels of the decoded planes into the image. The planes may be
    // wider than the picture, so source rows step by the decoder's strides and target rows are
    // packed tight.
    const int w = image->width, h = image->height;
    const int lumaStride = decoder_->OutputWidth(), chromaStride = decoder_->OutputChromaWidth();
    // 1 is 4:2:0, 2 is 4:2:2 and 3 is 4:4:4. The first two need 2 bytes per pixel once packed, the
    // last needs 3: at 720 by 576 that is 829440 or 1244160 bytes.
    const int format = decoder_->PlanesChromaFormat();
    // The picture must lie inside the coded planes and the pixel block.
    const std::uint64_t need = static_cast<std::uint64_t>(w) * h * (format == 3 ? 3 : 2);
    *fits = w > 0 && h > 0 && w <= lumaStride && h <= decoder_->OutputHeight() && need <= image->size &&
            (format == 3 || (w + 1) / 2 <= chromaStride) &&
            (format != 1 || (h + 1) / 2 <= decoder_->OutputChromaHeight());
    if (!*fits) return;
    std::uint8_t* bits = nullptr;
    if (FAILED(image->Lock(&bits)) || !bits) {
        *fits = false;
        return;
    }
    // Set only after the lock holds, so a refused picture leaves the earlier count standing.
    pictureBytes_ = need;
    // 4:4:4 has too much chroma for YUY2, so the three planes are stored one after another: Y at
    // 0, Cb at w * h, Cr at 2 * w * h.
    if (format == 3) {
        for (int r = 0; r < h; ++r) {
            std::memcpy(bits + static_cast<std::size_t>(r) * w, y + static_cast<std::size_t>(r) * lumaStride, w);
            std::memcpy(bits + static_cast<std::size_t>(w) * h + static_cast<std::size_t>(r) * w,
                        cb + static_cast<std::size_t>(r) * chromaStride, w);
            std::memcpy(bits + static_cast<std::size_t>(2) * w * h + static_cast<std::size_t>(r) * w,
                        cr + static_cast<std::size_t>(r) * chromaStride, w);
        }
    } else {
        for (int r = 0; r < h; ++r) {
            const std::uint8_t* ly = y + static_cast<std::size_t>(r) * lumaStride;
            // In 4:2:0 two luma rows share a chroma row: rows 0 and 1 both read chroma row 0.
            const int cr0 = format == 1 ? r / 2 : r;
            const std::uint8_t* lu = cb + static_cast<std::size_t>(cr0) * chromaStride;
            const std::uint8_t* lv = cr + static_cast<std::size_t>(cr0) * chromaStride;
            std::uint8_t* out = bits + static_cast<std::size_t>(r) * 2 * w;
            for (int i = 0; i < w; ++i) {
                out[2 * i] = ly[i];
                // Even pixels carry Cb and odd ones Cr, giving Y0 Cb0 Y1 Cr0 Y2 Cb1. With an odd
                // width the last pixel has a Cb and no Cr.
                out[2 * i + 1] = (i & 1) ? lv[i / 2] : lu[i / 2];
            }
        }
    }
    image->Unlock();
}

std::uint64_t MPEGFileInfo::StillFramePlaneBytes() {
    // May start the decoder, and so move the parser, when none exists yet.
    return videoKind_ != 2 && HasDecoder() ? decoder_->PlaneBytes(0) : 0;
}

HRESULT MPEGFileInfo::DecodeVideoFrame(ImageBuffer* image, int program, int timeMs) {
    if (!image || !parser_) return E_FAIL;
    // H.264 video has no picture decoder here.
    if (videoKind_ == 2 || !HasDecoder()) return E_FAIL;
    parser_->SetSkipAudio(1);
    // Has to be set before a picture is decoded, as CopyPictureOut measures against the decoder's
    // output planes.
    if (!decoder_->SetOutputScale(0)) return E_FAIL;
    if (parser_->SystemTypeField() == MPEGSystemParser::kProgramStream) {
        parser_->SeekToFileOffset(0);
        // The time counts only for program streams; for transport streams it is not looked at.
        if (timeMs < 0) return E_FAIL;
        std::uint32_t duration = 0;
        GetDuration(&duration);
        // 128-bit: a long time over a large file.
        const __int128 scaled =
            static_cast<__int128>(timeMs) * parser_->GetSize() / (static_cast<__int128>(duration) + 1);
        const std::int64_t halfSecond = static_cast<std::int64_t>(decoder_->BitRate()) * 400 / 8 / 2;
        const __int128 position = std::max<__int128>(scaled - halfSecond, 0);
        // The position is clamped on both sides: near the start it would be negative, and with an
        // unknown duration it could exceed 64 bits.
        parser_->SeekRaw(static_cast<std::int64_t>(std::min<__int128>(position, INT64_MAX)));
    } else {
        SelectTSProgramVideo(program);
    }
    // The parser has just moved, so input the decoder still holds from the old position must go
    // before it looks for a picture.
    decoder_->Resync();
    if (!decoder_->NextPicture(MPEGVideoDecoder::kIPicture)) return E_FAIL;
    std::uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
    if (!decoder_->DecodePicture(&y, &cb, &cr)) return E_FAIL;
    // Pixels are written only for these two kinds; with another kind the picture is decoded and
    // S_OK returned without a copy. Success changes the kind, so a caller that reuses the image
    // must set it back before the next call.
    if (image->kind == kImageMemory || image->kind == kImageDDraw) {
        bool fits = false;
        CopyPictureOut(image, y, cb, cr, &fits);
        if (!fits) return E_FAIL;
        image->kind = kImagePlanarYUV;
    }
    return S_OK;
}

HRESULT MPEGFileInfo::GetH264VideoInfo(VTL_MPEGVdoInfo* info) {
    // Works only for a file that Open handed to the H.264 probe.
    if (!h264_ || !info) return E_FAIL;
    h264_probe_get_info(h264_.get(), info);
    return S_OK;
}
