// A raw MPEG-4 visual (or H.263) elementary stream read from a file into
// the source's FIFO. Positions and sizes are 64-bit.
#pragma once

#include <cstdint>
#include <memory>

#include "mpeg4/mpeg4_source.h"
#include "mpeg4/mpeg4_system_record.h"

class StdioMediaStream;

class M4VFileSource final : public MPEG4Source {
public:
    M4VFileSource();
    ~M4VFileSource() override;

    // Opens the file ("rb") and fills the FIFO from its start; E_FAIL when
    // it does not open. A source that is open is closed first.
    HRESULT Open(const char* path);
    HRESULT Refill() override;
    bool ReadChunk() override;
    // Restarts the stream |offset| bytes before the end of the file (at its
    // start for 0, or for an offset not below the file's size).
    HRESULT Seek(std::int64_t offset);
    // The offset of the next byte the decoder will take from the FIFO.
    HRESULT GetPosition(std::int64_t* position);
    HRESULT GetFileSize(std::int64_t* size);
    // Video type VTL_VDO_MP4V, audio type VTL_ADO_NONE, everything else 0.
    HRESULT GetSystemInfo(MPEG4SystemRecord* record);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    std::unique_ptr<StdioMediaStream> file_;
};
