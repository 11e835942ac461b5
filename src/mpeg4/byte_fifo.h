// The byte queue that feeds the MPEG-4 visual decoder: a ring with a lock,
// an end-of-stream flag set by the producer, a drained flag set by the
// reader, and an end pattern (00 00 01 B1, the visual object sequence end
// code) that reads return in place of data once the stream has ended, so
// that the decoder meets an end code instead of waiting.
#pragma once

#include <cstdint>

#include "platform/sync.h"

class ByteFifo {
public:
    // A FIFO over size bytes of storage of its own (at most size - 1 held).
    explicit ByteFifo(std::int32_t size);
    // A FIFO over the caller's storage and cells; null cells mean the
    // FIFO's own (positions at start, flags clear).
    ByteFifo(std::uint8_t* start, std::uint8_t* end, std::uint8_t** readCell, std::uint8_t** writeCell,
             std::uint8_t* drainedCell, std::uint8_t* endOfStreamCell);
    virtual ~ByteFifo();
    ByteFifo(const ByteFifo&) = delete;
    ByteFifo& operator=(const ByteFifo&) = delete;

    // Copies up to count bytes; returns the data bytes copied. Once the
    // stream has ended, the rest of the count is filled with the end
    // pattern (not counted) and the FIFO is drained. Without data and
    // without an end of stream it polls a few times and then returns what
    // it has, so one thread can never wait on itself.
    virtual std::int32_t Read(std::uint8_t* dst, std::int32_t count);
    // Appends up to count bytes; returns the bytes written (fewer when the
    // reader drained the queue, or when it stays full).
    virtual std::int32_t Write(const std::uint8_t* src, std::int32_t count);
    virtual std::int32_t Lock();
    virtual std::int32_t Unlock();
    virtual std::int32_t SetEndOfStream(std::int32_t flag);
    virtual std::int32_t SetDrained(std::int32_t flag);
    // The pattern must outlive the FIFO.
    virtual std::int32_t SetEndPattern(const std::uint8_t* pattern, std::int32_t length);
    // Empty and ended: positions at the start, drained and end of stream set.
    virtual std::int32_t ResetAtEnd();
    // Empty for a fresh stream: positions at the start, both flags clear.
    virtual std::int32_t Reset();
    virtual std::int32_t Capacity() const;
    virtual std::int32_t FreeSpace() const;
    virtual std::int32_t Available() const;
    virtual bool IsEndOfStream() const;
    virtual bool IsDrained() const;
    // Writes count bytes of the pattern, continuing from the pattern index.
    virtual std::int32_t CopyEndPattern(std::uint8_t* dst, std::int32_t count);

    // Rounds of waiting before Read or Write gives up, and their sleeps.
    static constexpr int kWaitRounds = 3;
    static constexpr DWORD kReadSleepMs = 33;
    static constexpr DWORD kWriteSleepMs = 66;

protected:
    void Init(std::uint8_t* start, std::uint8_t* end, std::uint8_t** readCell, std::uint8_t** writeCell,
              std::uint8_t* drainedCell, std::uint8_t* endOfStreamCell);

private:
    mutable CRITICAL_SECTION lock_;
    std::uint8_t* start_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::uint8_t** read_ = nullptr;
    std::uint8_t** write_ = nullptr;
    std::uint8_t* endOfStream_ = nullptr;
    std::uint8_t* drained_ = nullptr;
    const std::uint8_t* pattern_ = nullptr;
    std::int32_t patternLength_ = 0;
    std::int32_t patternIndex_ = 0;
    std::uint8_t* ownedStart_ = nullptr;
    std::uint8_t* ownedEnd_ = nullptr;
    std::uint8_t* ownRead_ = nullptr;
    std::uint8_t* ownWrite_ = nullptr;
    std::uint8_t ownEndOfStream_ = 0;
    std::uint8_t ownDrained_ = 0;
};
