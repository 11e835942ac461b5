/*
 * Hands a decoder bytes from an input through a FIFO that can pull in more data in the middle of a
 * read. A read that runs dry goes to RefillOnEmpty, which calls the derived class's Refill if the
 * gate agrees. FillFifo is the loop for such a Refill: ReadChunk fills readBuffer_, and the bytes
 * go on into the FIFO. The cells and flag bytes belong to the source; the FIFO works on them by
 * address.
 */
#include "mpeg4/mpeg4_source.h"

#include <algorithm>
#include <new>

#include "mpeg4/byte_fifo.h"

// The sources' FIFO: a read that finds it empty asks its source for a
// refill before it hands out the end pattern.
class MPEG4Source::SourceFifo final : public ByteFifo {
public:
    SourceFifo(MPEG4Source* owner, std::uint8_t* start, std::uint8_t* end)
        : ByteFifo(start, end, &owner->readCell_, &owner->writeCell_, &owner->drained_, &owner->endOfStream_),
          owner_(owner) {}

    std::int32_t Read(std::uint8_t* dst, std::int32_t count) override {
        if (count <= 0 || !dst) return 0;
        std::int32_t got = 0;
        while (got < count) {
            const std::int32_t held = Available();
            if (held == 0) {
                if (!owner_->RefillOnEmpty()) break;
                continue;
            }
            // Asks the base for no more than it holds, so a refill can come in between: 100 wanted
            // with 60 held gives 60, a refill, then 40.
            got += ByteFifo::Read(dst + got, std::min(count - got, held));
        }
        // The end pattern (or the base's short count) for the rest.
        if (got < count) got += ByteFifo::Read(dst + got, count - got);
        return got;
    }

private:
    MPEG4Source* owner_;
};

MPEG4Source::MPEG4Source() {
    storage_.reset(new (std::nothrow) std::uint8_t[kFifoBytes]);
    std::uint8_t* start = storage_.get();
    std::uint8_t* end = start ? start + kFifoBytes : nullptr;
    readCell_ = writeCell_ = start;
    fifo_ = std::make_unique<SourceFifo>(this, start, end);
}

MPEG4Source::~MPEG4Source() = default;

std::int32_t MPEG4Source::WriteToFifo(const std::uint8_t* bytes, std::int32_t count) {
    return fifo_->Write(bytes, count);
}

void MPEG4Source::SetFifoEndOfStream(bool flag) { fifo_->SetEndOfStream(flag ? 1 : 0); }

void MPEG4Source::OpenBase() { fifo_->Reset(); }

bool MPEG4Source::AllocateReadBuffer() {
    try {
        readBuffer_.assign(static_cast<std::size_t>(readSize_), 0);
    } catch (const std::bad_alloc&) {
        readBuffer_.clear();
        return false;
    }
    return true;
}

void MPEG4Source::FreeReadBuffer() {
    readBuffer_.clear();
    readBuffer_.shrink_to_fit();
    pending_ = 0;
}

HRESULT MPEG4Source::FillFifo() {
    ByteFifo* fifo = fifo_.get();
    fifo->SetEndOfStream(0);
    fifo->SetDrained(0);
    while (fifo->FreeSpace() > 0 && !fifo->IsEndOfStream()) {
        // A short chunk ends the stream, yet its bytes are still written below.
        if (pending_ == 0 && ReadChunk()) {
            SetFifoEndOfStream(true);
            exhausted_ = true;
        }
        if (pending_ > 0) WriteToFifo(readBuffer_.data(), pending_);
        pending_ = 0;
    }
    SetFifoEndOfStream(true);
    return S_OK;
}

bool MPEG4Source::RefillOnEmpty() {
    // refilling_ keeps a Refill that reads the FIFO from re-entering; calling an empty gate_ would
    // throw.
    if (refilling_ || exhausted_ || !gate_ || !gate_()) return false;
    refilling_ = true;
    const HRESULT hr = Refill();
    refilling_ = false;
    // Success without bytes counts as failure, or Read would loop on an empty FIFO.
    if (FAILED(hr) || fifo_->Available() == 0) return false;
    ++refillsOnEmpty_;
    return true;
}
