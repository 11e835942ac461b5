/*
 * Passes bytes from a writer to a reader through a ring whose positions and flags are reached
 * through pointers, so they may live in the object or with the caller. Write copies in what fits
 * and Read copies out what is there, each taking the lock for one round and sleeping between
 * rounds. After the end-of-stream flag is set, Read hands out the remaining data, fills the rest
 * of the request with the end pattern and sets the drained flag, which in turn stops Write. Reset
 * clears both flags so that the ring can be used again.
 */
#include "mpeg4/byte_fifo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
const std::uint8_t kEndPattern[4] = {0x00, 0x00, 0x01, 0xB1};
}  // namespace

// If the size is not positive or the allocation fails, both ends stay null and the capacity is 0,
// so Write gives up with 0 bytes.
ByteFifo::ByteFifo(std::int32_t size) {
    if (size > 0) {
        ownedStart_ = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)];
        if (ownedStart_) ownedEnd_ = ownedStart_ + size;
    }
    ownedEnd_ = ownedStart_ ? ownedEnd_ : nullptr;
    ownRead_ = ownWrite_ = ownedStart_;
    Init(ownedStart_, ownedEnd_, &ownRead_, &ownWrite_, &ownDrained_, &ownEndOfStream_);
}

// Cells passed in keep the values they hold, so a FIFO can start on a ring that already has data
// in it.
ByteFifo::ByteFifo(std::uint8_t* start, std::uint8_t* end, std::uint8_t** readCell, std::uint8_t** writeCell,
                   std::uint8_t* drainedCell, std::uint8_t* endOfStreamCell) {
    if (!readCell) {
        ownRead_ = start;
        readCell = &ownRead_;
    }
    if (!writeCell) {
        // Starting at the read position, the caller's or our own, makes the queue begin empty; the
        // read cell must therefore be settled first.
        ownWrite_ = *readCell;
        writeCell = &ownWrite_;
    }
    Init(start, end, readCell, writeCell, drainedCell ? drainedCell : &ownDrained_,
         endOfStreamCell ? endOfStreamCell : &ownEndOfStream_);
}

void ByteFifo::Init(std::uint8_t* start, std::uint8_t* end, std::uint8_t** readCell, std::uint8_t** writeCell,
                    std::uint8_t* drainedCell, std::uint8_t* endOfStreamCell) {
    start_ = start;
    // An end at or before the start gives a capacity of 0 instead of a negative one.
    end_ = (start && end > start) ? end : start;
    read_ = readCell;
    write_ = writeCell;
    drained_ = drainedCell;
    endOfStream_ = endOfStreamCell;
    InitializeCriticalSection(&lock_);
    pattern_ = kEndPattern;
    patternLength_ = 4;
    patternIndex_ = 0;
}

ByteFifo::~ByteFifo() {
    // Null when the storage is the caller's, which is thus left alone.
    delete[] ownedStart_;
    DeleteCriticalSection(&lock_);
}

std::int32_t ByteFifo::Capacity() const { return static_cast<std::int32_t>(end_ - start_); }

std::int32_t ByteFifo::Available() const {
    std::int32_t d = static_cast<std::int32_t>(*write_ - *read_);
    // A negative distance means the data wraps: with capacity 10, read at 8 and write at 3, -5
    // becomes 5.
    return d >= 0 ? d : d + Capacity();
}

std::int32_t ByteFifo::FreeSpace() const {
    if (Capacity() < 1) return 0;
    std::int32_t d = static_cast<std::int32_t>(*read_ - *write_);
    // One byte always stays unused, since equal positions have to mean empty and not full. With
    // capacity 10, read at 8 and write at 3, 4 bytes are free beside the 5 held.
    return d > 0 ? d - 1 : d + Capacity() - 1;
}

bool ByteFifo::IsEndOfStream() const { return *endOfStream_ != 0; }
bool ByteFifo::IsDrained() const { return *drained_ != 0; }

std::int32_t ByteFifo::Lock() {
    EnterCriticalSection(&lock_);
    return 0;
}

std::int32_t ByteFifo::Unlock() {
    LeaveCriticalSection(&lock_);
    return 0;
}

std::int32_t ByteFifo::SetEndOfStream(std::int32_t flag) {
    Lock();
    *endOfStream_ = flag != 0;
    // The next fill then starts at the first byte of the pattern.
    patternIndex_ = 0;
    Unlock();
    return 0;
}

std::int32_t ByteFifo::SetDrained(std::int32_t flag) {
    Lock();
    *drained_ = flag != 0;
    Unlock();
    return 0;
}

std::int32_t ByteFifo::SetEndPattern(const std::uint8_t* pattern, std::int32_t length) {
    Lock();
    // A null or empty pattern keeps the present one, but the index still restarts.
    if (pattern && length > 0) {
        pattern_ = pattern;
        patternLength_ = length;
    }
    patternIndex_ = 0;
    Unlock();
    return 0;
}

// With drained set, a following Write returns 0 at once, and Read gives nothing but the pattern
// until Reset.
std::int32_t ByteFifo::ResetAtEnd() {
    Lock();
    *read_ = *write_ = start_;
    *drained_ = 1;
    *endOfStream_ = 1;
    Unlock();
    return 0;
}

std::int32_t ByteFifo::Reset() {
    Lock();
    *read_ = *write_ = start_;
    *endOfStream_ = 0;
    *drained_ = 0;
    Unlock();
    return 0;
}

// The index carries over between calls: 6 bytes of the default pattern are 00 00 01 B1 00 00, and
// the next call goes on with 01. Takes no lock itself; Read calls it with the lock held.
std::int32_t ByteFifo::CopyEndPattern(std::uint8_t* dst, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (patternIndex_ >= patternLength_) patternIndex_ = 0;
        dst[i] = pattern_[patternIndex_++];
    }
    return count;
}

std::int32_t ByteFifo::Read(std::uint8_t* dst, std::int32_t count) {
    if (count <= 0 || !dst) return 0;
    std::int32_t got = 0;
    std::int32_t wanted = count;
    int idleRounds = 0;
    for (;;) {
        bool progress = false;
        Lock();
        std::int32_t n = Available();
        if (n > 0) {
            std::int32_t m = std::min(n, wanted);
            std::uint8_t* r = *read_;
            std::int32_t tail = static_cast<std::int32_t>(end_ - r);
            // On reaching the end the copy is split: with capacity 10, read at 8 and m = 5, 2
            // bytes come from the tail and 3 from the start. Equality belongs here too, so that
            // the position returns to the start and never rests on end_.
            if (m >= tail) {
                std::memcpy(dst + got, r, static_cast<std::size_t>(tail));
                std::memcpy(dst + got + tail, start_, static_cast<std::size_t>(m - tail));
                *read_ = start_ + (m - tail);
            } else {
                std::memcpy(dst + got, r, static_cast<std::size_t>(m));
                *read_ = r + m;
            }
            got += m;
            wanted -= m;
            progress = true;
        }
        // Once the stream has ended, the rest is the pattern at once: there
        // is nothing to wait for.
        if (wanted > 0 && Available() == 0 && *endOfStream_) {
            CopyEndPattern(dst + got, wanted);
            wanted = 0;
            *drained_ = 1;
        }
        Unlock();
        if (wanted == 0) return got;
        // Only idle rounds in a row count, so a slow but steady writer is waited for. The fourth
        // one gives up, after three sleeps.
        if (!progress && ++idleRounds > kWaitRounds) return got;
        if (progress) idleRounds = 0;
        // Sleeping comes after Unlock, or the writer could not get in to add data.
        Sleep(kReadSleepMs);
    }
}

std::int32_t ByteFifo::Write(const std::uint8_t* src, std::int32_t count) {
    if (count <= 0 || !src) return 0;
    std::int32_t done = 0;
    int idleRounds = 0;
    // Drained ends the loop even midway, and the count so far is returned.
    while (!*drained_) {
        bool progress = false;
        Lock();
        // FreeSpace holds back one byte, so the write position cannot catch up with the read
        // position and make a full ring look empty.
        std::int32_t n = FreeSpace();
        if (n > 0) {
            std::int32_t m = std::min(n, count - done);
            std::uint8_t* w = *write_;
            std::int32_t tail = static_cast<std::int32_t>(end_ - w);
            // Split at the end of the storage as in Read, with the position going back to the
            // start when the tail is filled exactly.
            if (m >= tail) {
                std::memcpy(w, src + done, static_cast<std::size_t>(tail));
                std::memcpy(start_, src + done + tail, static_cast<std::size_t>(m - tail));
                *write_ = start_ + (m - tail);
            } else {
                std::memcpy(w, src + done, static_cast<std::size_t>(m));
                *write_ = w + m;
            }
            done += m;
            progress = true;
        }
        Unlock();
        // Leaves before the sleep, so a write that fits goes through without delay; a larger one
        // continues as the reader makes room.
        if (done == count) break;
        if (!progress && ++idleRounds > kWaitRounds) break;
        if (progress) idleRounds = 0;
        Sleep(kWriteSleepMs);
    }
    return done;
}
