// Drives the MPEG-4 visual decoder over a bitstream source for the MP4
// result: stream information from the decoder's header state (coded size,
// frame rate, profile, aspect code, GOV time codes), walks over the VOP
// start codes to count VOPs and seconds, and the decode of the target
// I-VOP (the second) packed as YUY2 at the coded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <vtlqro/vtl_records.h>

class MPEG4Decoder;
class MPEG4Source;
struct MPEG4DecoderContext;
struct MPEG4Planes;

class MPEG4VideoSession {
public:
    // Walks end after this many start codes without a refill.
    static constexpr int kMaxSteps = 10000;
    // The FIFO is refilled at a VOP that leaves fewer bytes than this.
    static constexpr std::int32_t kRefillBelow = 4096;

    MPEG4VideoSession();
    ~MPEG4VideoSession();
    MPEG4VideoSession(const MPEG4VideoSession&) = delete;
    MPEG4VideoSession& operator=(const MPEG4VideoSession&) = delete;

    // A new decoder on the source's FIFO, read up to its video object layer
    // (or first short-header picture): 0, or the decoder's negative code.
    // The source must outlive the session or its next Open or Close.
    int Open(MPEG4Source* source);
    void Close();
    bool IsOpen() const { return open_; }

    bool IsShortHeader() const;
    bool IsFixedVOPRate() const;
    // The last GOV time code in seconds, plus the seconds ScanVOPSeconds
    // counted after it when that time code is not 0.
    HRESULT GetDurationSeconds(std::int64_t* seconds) const;
    // Reads the VOPs to the end of the stream, counting the seconds their
    // times pass since the last GOV; E_FAIL after kMaxSteps start codes
    // without a refill (a short-header stream has no VOPs to read).
    HRESULT ScanVOPSeconds();
    // Completes the record: the frame rate when dFPS is 0, the coded size,
    // the profile and the aspect code (or level 10 and aspect 1 for a short
    // header). E_FAIL when the session is not open.
    HRESULT GetVideoInfo(VTL_MPEGVdoInfo* record) const;
    // VOPs passed, at most n (fewer at the end of the stream).
    std::int32_t SkipVOPs(std::int32_t n);
    // Decodes the target I-VOP (the target I picture of a short-header
    // stream) into buffer as YUY2 at the coded size; E_FAIL when there is
    // none, the buffer is null or smaller than the picture, -1 when a
    // short-header picture does not decode.
    HRESULT DecodeVOPToYUY2(std::uint8_t* buffer, std::size_t size);
    // Coded width x 2 x coded height bytes; nothing below two rows.
    void PackYUY2(std::uint8_t* dst, const MPEG4Planes& planes) const;
    // Bytes of a YUY2 picture at the coded size (0 when not open).
    std::size_t PictureBytes() const;

    std::int32_t Target() const { return target_; }
    std::int32_t SecondCounter() const { return seconds_; }

private:
    MPEG4DecoderContext* Context() const;
    // At a VOP: refills when the FIFO runs low; true when the source took
    // a refill (here or from inside a read) since the last call.
    bool RefilledSinceLastStep();
    // Moves the reader on by a byte when a step consumed nothing.
    void EnsureProgress(std::int64_t before);

    std::unique_ptr<MPEG4Decoder> decoder_;
    MPEG4Source* source_ = nullptr;
    bool open_ = false;
    std::int32_t target_ = 2;
    std::int32_t seconds_ = 0;
    std::uint32_t seenRefills_ = 0;
};
