// The engine records of the MPEG file result's system interfaces: the
// program stream record, and the transport stream record with its counted
// program and PMT stream entries, which the public wrapper keeps.
#pragma once

#include <cstdint>
#include <vector>

#include <vtlqro/vtlbase.h>

#include "engine/non_delegating_unknown.h"

// What GetPSSystemInfo fills; the wrapper widens the three flags.
struct PSSystemRecord {
    LONGLONG Duration;  // 100 ns
    DWORD nMuxRate;     // bit/s
    DWORD nRateBound;   // bit/s
    BYTE bFixedFlag;
    DWORD nPackSize;
    DWORD nVideoStreamNum;
    DWORD nAudioStreamNum;
    BYTE bSCRContinuity;
    BYTE bRDI;
    DWORD nVersion;
};

// One PMT stream: the fields of VTL_TSPMTInfo.
class TSStreamEntry final : public NonDelegatingUnknown {
public:
    TSStreamEntry() : NonDelegatingUnknown(nullptr) {}
    LONG nPosInPacketSequence = 0;  // always 0
    LONG nID = 0;                   // elementary PID
    LONG nType = 0;                 // stream_type

protected:
    ~TSStreamEntry() override = default;
};

// One program: the fields of VTL_TSPrgmInfo and its PMT streams.
class TSPrgmEntry final : public NonDelegatingUnknown {
public:
    TSPrgmEntry() : NonDelegatingUnknown(nullptr) {}
    LONG nPosInPacketSequence = 0;  // packet index of the PMT
    LONG nPrgmNumber = 0;
    LONG nPID = 0;  // PMT PID
    LONG nStreamNum = 0;
    LONG nVideoStream = 0;
    LONG nAdoStream = 0;
    // Releases the old entries and makes count new ones, each holding one
    // reference; false (and no entries) when memory runs out.
    bool ResetStreams(DWORD count);
    const std::vector<TSStreamEntry*>& Streams() const { return streams_; }

protected:
    ~TSPrgmEntry() override;

private:
    std::vector<TSStreamEntry*> streams_;
};

// What GetTSSystemInfo fills; its owner releases every entry with it.
struct TSSystemRecord {
    TSSystemRecord() = default;
    TSSystemRecord(const TSSystemRecord&) = delete;
    TSSystemRecord& operator=(const TSSystemRecord&) = delete;
    ~TSSystemRecord() { ResetPrograms(0); }
    // As TSPrgmEntry::ResetStreams.
    bool ResetPrograms(DWORD count);

    DWORD nPosInPacketSequence = 0;  // packet index of the first PAT
    DWORD nNextPATPos = 0;           // packet index of the later PAT
    DWORD nPrgmNum = 0;
    std::vector<TSPrgmEntry*> programs;
};
