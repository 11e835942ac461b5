// The MPEG-4 bitstream sources' base: a ByteFifo over storage and cells of
// its own, a read buffer, and the refill protocol. A refill fills the FIFO
// as far as it has room and ends the stream again, so a reader that runs
// ahead of the data meets the end pattern instead of waiting.
//
// Once a reader may take the refill (SetRefillGate), a read that finds the
// FIFO empty refills it first: a picture larger than what was left when it
// began is then read whole while the source still has data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <vtlqro/vtlbase.h>

class ByteFifo;

class MPEG4Source {
public:
    static constexpr std::int32_t kFifoBytes = 0x14000;
    static constexpr std::int32_t kReadSize = 4096;

    MPEG4Source();
    virtual ~MPEG4Source();
    MPEG4Source(const MPEG4Source&) = delete;
    MPEG4Source& operator=(const MPEG4Source&) = delete;

    // Fills the FIFO from the input; E_FAIL without input or once it has
    // run out.
    virtual HRESULT Refill() = 0;
    // Reads the next chunk into the read buffer (pending); true when fewer
    // bytes than asked came back.
    virtual bool ReadChunk() = 0;
    virtual std::int32_t WriteToFifo(const std::uint8_t* bytes, std::int32_t count);
    virtual void SetFifoEndOfStream(bool flag);

    ByteFifo* Fifo() { return fifo_.get(); }
    bool Exhausted() const { return exhausted_; }
    // Who may take a refill from inside a FIFO read (empty: nobody). The
    // session lets its decoder refill once the stream headers are found,
    // so a search for them stays within the first fill.
    void SetRefillGate(std::function<bool()> gate) { gate_ = std::move(gate); }
    // Refills taken from inside FIFO reads that put bytes in.
    std::uint32_t RefillsOnEmpty() const { return refillsOnEmpty_; }

    // The codes of an opened MP4 or 3GP file (0 otherwise).
    std::int32_t AudioType() const { return audioType_; }
    std::int32_t VideoType() const { return videoType_; }
    std::int32_t ContainerKind() const { return containerKind_; }

protected:
    // The base part of Open: an empty FIFO for a fresh stream.
    void OpenBase();
    bool HasStorage() const { return storage_ != nullptr; }
    bool AllocateReadBuffer();
    void FreeReadBuffer();
    // The refill protocol over ReadChunk: the FIFO filled as far as it has
    // room (end of stream and exhausted at a short chunk), its end of stream
    // set again. The drained flag is cleared first, so a FIFO whose reader
    // met the end pattern takes bytes again.
    HRESULT FillFifo();
    // Called by the FIFO when a read finds it empty: true when a refill
    // put bytes in.
    bool RefillOnEmpty();

    std::int32_t audioType_ = 0;
    std::int32_t videoType_ = 0;
    std::int32_t containerKind_ = 0;
    std::vector<std::uint8_t> readBuffer_;
    std::int32_t pending_ = 0;
    std::int32_t readSize_ = kReadSize;
    bool exhausted_ = true;

private:
    class SourceFifo;

    std::unique_ptr<std::uint8_t[]> storage_;
    std::uint8_t* readCell_ = nullptr;
    std::uint8_t* writeCell_ = nullptr;
    std::uint8_t endOfStream_ = 0;
    std::uint8_t drained_ = 0;
    std::unique_ptr<ByteFifo> fifo_;
    std::function<bool()> gate_;
    bool refilling_ = false;
    std::uint32_t refillsOnEmpty_ = 0;
};
