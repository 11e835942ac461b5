// The MPEG program/transport stream reader: one 40960-byte block of the
// file in memory, system type detection, the packet walk that stops at the
// next video payload or audio packet, the audio PES headers, the transport
// stream tables (ts_tables.cpp) and the program stream scans
// (ps_scans.cpp). It is also the MPEG-1/2 video decoder's byte source: in
// packet mode the decoder's reads run from one video payload to the next.
//
// Positions inside the block are indices (the read index may run past the
// block after a skip; the next read then refills at the same file
// position). The end of the data throws EMyFileEnd; a malformed MPEG-1
// video PES header throws EMyFileFormatError; everything else is a return
// value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <vtlqro/vtlbase.h>

class BinaryStream;

struct TSPacketHeader {
    std::uint32_t syncByte;
    std::uint32_t transportErrorIndicator;
    std::uint32_t payloadUnitStartIndicator;
    std::uint32_t transportPriority;
    std::uint32_t pid;
    std::uint32_t continuityCounter;
    std::uint32_t transportScramblingControl;
    std::uint32_t adaptationFieldControl;
};

struct MPEGPMTStreamEntry {
    std::uint32_t streamType;
    std::uint32_t elementaryPid;
};

struct MPEGProgramEntry {
    std::int64_t pmtPacketIndex;  // packet in which the PMT was found
    std::uint32_t programNumber;
    std::uint32_t pmtPid;
    std::uint32_t streamCount;
    std::uint32_t videoCount;  // stream types 1, 2, 27
    std::uint32_t audioCount;  // stream types 3, 4, 15, 129
    std::vector<MPEGPMTStreamEntry> streams;
};

class MPEGSystemParser {
public:
    static constexpr int kBlockSize = 40960;
    // Walks give up after this many bytes without a usable packet.
    static constexpr std::int64_t kWalkLimit = 900000;
    // Larger program stream PES packets are not stopped at.
    static constexpr int kMaxPesLength = 30720;

    enum SystemType { kUnknown = 0, kTransportStream = 1, kProgramStream = 2 };

    explicit MPEGSystemParser(BinaryStream* stream);
    ~MPEGSystemParser();
    MPEGSystemParser(const MPEGSystemParser&) = delete;
    MPEGSystemParser& operator=(const MPEGSystemParser&) = delete;

    // Reading.
    int Refill();
    int ReadByte() { return rp_ < kBlockSize ? block_[rp_++] : NextByteSlow(); }
    int NextByteSlow();
    std::uint32_t ReadWord16();
    // The next four bytes of the video (big-endian); those of the block in
    // line, the rest (the end of a payload or of the block) out of line.
    std::uint32_t Read32() {
        const std::int64_t rp = rp_;
        if (rp >= 0 && rp + 4 <= kBlockSize && (!packetMode_ || rp + 4 <= payloadEnd_)) {
            const std::uint8_t* p = block_.get() + rp;
            rp_ = rp + 4;
            return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        }
        return Read32Slow();
    }
    std::uint32_t Read32Slow();
    std::int64_t Tell();
    bool SeekTo(std::int64_t position);
    void SeekRaw(std::int64_t offset);
    void SeekToFileOffset(std::int64_t offset);
    void ResetReadPointer(std::int64_t n);
    std::int64_t GetSize() const { return size_; }

    // Returns 1 when a transport stream was found by this call.
    int DetectSystemType(int* systemType);
    // True when the first start code of the block opens an MPEG stream: a
    // pack header with its marker bits, a system header or a sequence
    // header.
    bool FirstStartCodeOpensAStream() const;
    // 0 video payload, 1 audio packet, -1 nothing usable within the limit.
    int NextPacket();
    // 1 when the header was read and the payload starts inside the block.
    int ParseAudioPESHeader(int kind, const std::uint8_t** payload, int* size, int* audioKind);
    HRESULT GetPacketKind(int* kind) const;
    int NextVideoPayload();
    int SetChosenStream(std::int64_t packetIndex, int pid, int streamType);
    // Payload bytes of the chosen PID's packets the walk has met since the
    // stream was chosen.
    std::int64_t ChosenPayloadBytes() const { return chosenPayloadBytes_; }
    void SetPacketMode() { packetMode_ = 1; }
    int PacketMode() const { return packetMode_; }
    int FindStartCode(std::uint32_t pattern, std::uint32_t carried);
    void SetSkipAudio(int flag) { skipAudio_ = flag; }
    int SkipAudio() const { return skipAudio_; }
    void SetPayloadOut(int flag) { payloadOut_ = flag; }
    int CurrentStreamId() const { return currentStreamId_; }
    int SystemTypeField() const { return systemType_; }

    // Transport stream tables.
    HRESULT ReadTSPacketHeader(TSPacketHeader* header);
    HRESULT ParsePAT();
    HRESULT ParsePMT(int pmtPid, int* programIndex);
    HRESULT GetPATPositions(std::int64_t* first, std::int64_t* later);
    HRESULT GetProgramCount(int* count);
    HRESULT GetProgram(int* programNumber, int* pmtPid, int index);
    HRESULT GetProgramInfo(int* streamCount, std::int64_t* pmtPacket, int* videoCount, int* audioCount, int pmtPid);
    HRESULT GetPMTStream(int* elementaryPid, int* streamType, int streamIndex, int pmtPid);
    // Packets of the file (those wholly inside it).
    std::int64_t PacketCount() const;

    // Program stream scans.
    HRESULT HasVideo(int* flag);
    HRESULT CountAudioStreams(int* count);
    HRESULT GetMuxRateAndRateBound(std::uint32_t* muxRate, std::uint32_t* rateBound);
    HRESULT GetPackInfo(std::uint8_t* fixedFlag, std::uint32_t* packSize, std::uint8_t* scrContinuity,
                        std::uint8_t* rdi);
    std::int64_t GetFirstTimestamp();
    std::int64_t GetLastTimestamp();
    std::int64_t ScanTimestamp(std::int64_t start, std::int64_t limit);

private:
    void ReadBlockAt(std::int64_t position);
    void Skip(std::int64_t n) { rp_ += n; }
    bool AtStreamEnd() const { return streamPos_ >= size_; }
    std::uint32_t RawRead32();
    // The next start code whose four bytes lie in the block: true, the code
    // and the read pointer after it, as the byte-wise search would leave
    // them; false, and nothing moved, when the block holds none.
    bool NextStartCodeInBlock(std::uint32_t* code);
    std::uint32_t EndOfVideo(std::uint32_t v, int bytes);
    int NextPacketProgram(std::int64_t start);
    int NextPacketTransport();
    bool ReadVideoPesHeader();
    bool IsPmtPid(int pid) const;
    void SkipToPackStart();
    void MakeContiguous(std::int64_t* position, std::int64_t bytes);

    // Fields of the reader.
    int payloadOut_ = 0;
    int skipAudio_ = 0;
    int pesLeft_ = 0;
    int pesPacketLength_ = 0;
    int packetKind_ = 0;
    int packetMode_ = 0;
    int audioKind_ = 0;
    int systemType_ = kUnknown;
    int firstSyncOffset_ = 0;
    std::int64_t nextPacketIndex_ = 0;
    int chosenPid_ = 0;
    int chosenType_ = 0;
    std::int64_t chosenPayloadBytes_ = 0;
    int videoStarted_ = 0;
    int currentStreamId_ = 0;
    BinaryStream* stream_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::int64_t rp_ = 0;          // read index into the block
    std::int64_t payloadEnd_ = 0;  // index of the end of the current video payload
    std::int64_t blockOffset_ = 0;
    std::int64_t blockLength_ = 0;
    std::int64_t packetStart_ = 0;
    // The program stream audio packet the walk last stopped at (end 0: none).
    std::int64_t audioPacketStart_ = 0;
    std::int64_t audioPacketEnd_ = 0;
    std::int64_t positionCache_ = 0;
    std::int64_t size_ = 0;
    std::int64_t streamPos_ = 0;  // where the stream stands
    int endCodesGiven_ = 0;
    static constexpr int kEndCodes = 16;

    // Fields of the transport stream tables.
    HRESULT patResult_ = E_NOTIMPL;
    std::int64_t firstPatPacket_ = 0;
    std::int64_t laterPatPacket_ = 0;
    std::vector<MPEGProgramEntry> programs_;
    std::vector<HRESULT> pmtParsed_;

    // Fields of the program stream scans.
    int audioStreamIds_[8] = {};
    std::uint8_t fixedFlag_ = 0;
    int hasVideoCache_ = 0;
    int audioCountCache_ = 0;
    std::uint32_t packSize_ = 0;
    std::uint32_t muxRate_ = 0xFFFFFFFF;
    std::uint32_t rateBound_ = 0xFFFFFFFF;
    std::uint8_t scrContinuity_ = 1;
    std::uint8_t rdi_ = 0;
};
