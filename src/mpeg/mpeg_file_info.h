// What an MPEG file holds, for the MPEG media object: the system layer
// (program stream, transport stream or a bare MPEG-1/2 video stream), its
// programs and PMT streams, the video sequence's fields, the audio streams'
// formats from their first payloads, and a decoded I picture for still
// frames. It owns the file's stream, the system parser, the video decoder
// and the audio parsers that probe the payloads.
//
// Results are HRESULTs; Open also answers 1 when the file cannot be opened.
// Exceptions of the parser and the decoder (EMyError) that the design does
// not catch here pass to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <vtlqro/vtl_records.h>

#include "audio/aac_parser.h"
#include "audio/ac3_parser.h"
#include "audio/audio_parser.h"
#include "audio/mpeg_audio_parser.h"
#include "mpeg/h264_probe.h"

class BinaryStream;
class ImageBuffer;
class MPEGSystemParser;
class MPEGVideoDecoder;

struct MPEGAudioStreamRecord {
    AudioStreamInfo info;
    std::uint32_t filePosition;  // nonzero once loaded from a program stream
    std::uint32_t kind;          // 1 AC-3 family, 2 MPEG audio, 3 LPCM, 7 AAC
    std::uint32_t streamId;      // PES stream_id, or the DVD sub-stream id
};

class MPEGFileInfo {
public:
    static constexpr int kAudioRecords = 8;

    MPEGFileInfo();
    ~MPEGFileInfo();
    MPEGFileInfo(const MPEGFileInfo&) = delete;
    MPEGFileInfo& operator=(const MPEGFileInfo&) = delete;

    HRESULT Open(const char* path);
    // 1 transport stream, 2 program stream (and a bare video stream).
    HRESULT GetSystemType(int* type);
    // True for a file that is one MPEG-1/2 video stream without a system layer.
    bool IsElementaryStream() const { return elementary_; }

    HRESULT GetPictureSize(int* width, int* height);
    HRESULT GetFrameRate(double* fps);
    // 10^7 over the exact rate of the frame_rate_code, to the nearest
    // 100 ns (333 667 at 30000/1001).
    HRESULT GetTimePerFrame(std::int64_t* hundredNs);
    HRESULT GetVideoFormat(int* format);
    HRESULT GetMaxGOPLength(int* length);
    HRESULT GetMaxRefFrameDistance(int* distance);
    // 2 H.264, 1 MPEG-2, 0 MPEG-1.
    HRESULT IsMPEG2Video(int* value);
    HRESULT GetAspectRatioCode(int* code);
    HRESULT GetProfileAndLevel(int* profile, int* level);
    HRESULT GetDisplaySize(int* width, int* height);
    HRESULT GetBitRate(double* bitsPerSecond);
    // E_FAIL when the video ends before one window of pictures closes.
    HRESULT GetMaxBitRate(double* bitsPerSecond, int mode);
    HRESULT GetVariableRateFlag(int* flag);
    HRESULT GetDuration(std::uint32_t* milliseconds);
    HRESULT GetVideoStreamCount(int* count);
    HRESULT GetAudioStreamCount(int* count);
    HRESULT GetMuxRateAndRateBound(std::uint32_t* muxRate, std::uint32_t* rateBound);
    HRESULT GetPackInfo(std::uint8_t* fixedFlag, std::uint32_t* packSize, std::uint8_t* scrContinuity,
                        std::uint8_t* rdi);
    HRESULT GetTSPATPositions(std::int64_t* first, std::int64_t* later);
    HRESULT GetTSProgramCount(int* count);
    HRESULT GetTSProgram(int* programNumber, int* pmtPid, int index);
    HRESULT GetTSProgramInfo(int* streamCount, std::int64_t* pmtPacket, int* videoCount, int* audioCount,
                             int pmtPid);
    HRESULT GetTSPMTStream(int* elementaryPid, int* streamType, int streamIndex, int pmtPid);
    HRESULT SelectTSProgramVideo(int program);
    HRESULT LoadAudioStreamInfo(int systemType, int program, int index);
    HRESULT GetAudioKind(std::uint32_t* value, int index);
    HRESULT GetAudioSampleRate(std::uint32_t* value, int index);
    HRESULT GetAudioVersion(std::uint32_t* value, int index);
    HRESULT GetAudioLayer(std::uint32_t* value, int index);
    HRESULT GetAudioBitRate(std::uint32_t* value, int index);
    HRESULT GetAudioChannels(std::uint32_t* value, int index);
    HRESULT GetAudioCRCFlag(std::uint32_t* value, int index);
    HRESULT GetAudioEmphasis(std::uint32_t* value, int index);
    HRESULT GetAudioBitsPerSample(std::uint32_t* value, int index);
    // The next I picture at the byte position of the time, at full size,
    // packed as YUY2 (or three planes for 4:4:4) into the image.
    HRESULT DecodeVideoFrame(ImageBuffer* image, int program, int timeMs);
    // The bytes at the start of the image that the last picture written by
    // DecodeVideoFrame fills; the rest of its pixels are left as they were.
    std::uint64_t PictureBytes() const { return pictureBytes_; }
    // The bytes of the frame buffers DecodeVideoFrame has the decoder make;
    // 0 without an MPEG-1/2 video decoder.
    std::uint64_t StillFramePlaneBytes();
    HRESULT GetH264VideoInfo(VTL_MPEGVdoInfo* info);

    // For tests: the decoder and parser once made.
    MPEGVideoDecoder* VideoDecoder() { return decoder_.get(); }
    MPEGSystemParser* Parser() { return parser_.get(); }

private:
    bool OpenH264Probe();
    bool HasDecoder();
    bool StartDecoder();
    bool StartTransportVideo(std::int64_t pmtPacket, int pid, int type);
    bool FirstStartCodeIsSequenceHeader();
    HRESULT ProbeAudioPayload(const std::uint8_t* payload, int size, MPEGAudioStreamRecord* record);
    HRESULT AudioWord(std::uint32_t* value, int index, std::uint32_t MPEGAudioStreamRecord::*field);
    HRESULT AudioInfoWord(std::uint32_t* value, int index, std::uint32_t AudioStreamInfo::*field);
    void CopyPictureOut(ImageBuffer* image, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                        bool* fits);

    std::unique_ptr<BinaryStream> stream_;
    std::unique_ptr<MPEGSystemParser> parser_;
    std::unique_ptr<MPEGVideoDecoder> decoder_;
    std::unique_ptr<H264ProbeContext> h264_;  // H.264 video only
    std::string path_;
    MPEGAudioStreamRecord audio_[kAudioRecords] = {};
    AC3Parser ac3_;
    MPEGAdoParser mpegAudio_;
    AACParser aac_;
    int videoKind_ = 3;  // 3 MPEG-1/2 video, 2 H.264
    int maxBitRateDone_ = 0;
    double maxBitRate_ = 0;
    HRESULT maxBitRateResult_ = E_FAIL;
    std::uint32_t duration_ = 0;
    std::uint64_t pictureBytes_ = 0;
    bool elementary_ = false;
    bool decoderFailed_ = false;
};
