// The decoder's input over memory: the current frame handed out in pieces
// of chosen sizes, behind the kept bytes, as the ASF reader hands them out.
// Each piece sits in a fresh allocation of exactly its size, freed at the
// next call, so that a sanitizer sees a read past a piece or of a piece
// after its time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "support/builders.h"
#include "wmv/wmv_decoder.h"

namespace wmvtest {

class MemoryInput : public WmvInput {
public:
    struct Call {
        std::uint32_t kept;
        std::uint32_t fresh;
    };

    // The frame the decoder reads next, in pieces whose sizes cycle through
    // `pieces` (1..512 each).
    void SetFrame(const testsupport::Bytes& frame, std::vector<std::uint32_t> pieces = {kWmvMaxPieceBytes}) {
        frame_ = frame;
        pieces_ = pieces.empty() ? std::vector<std::uint32_t>{kWmvMaxPieceBytes} : std::move(pieces);
        pos_ = 0;
        next_piece_ = 0;
        have_frame_ = true;
        delivered_last_ = false;
        frame_calls_ = 0;
    }
    // No frame: every call delivers nothing and announces more.
    void ClearFrame() { have_frame_ = false; }
    // The piece of call number `call` (0 = the frame's first) announces
    // itself but comes empty; with `and_after`, every later one too.
    void FailAtCall(int call, bool and_after = false) {
        fail_at_ = call;
        fail_after_ = and_after;
    }

    std::int32_t SupplyVideoData(std::uint32_t kept, std::uint8_t** data, std::uint32_t* length,
                                 std::uint32_t* more) override {
        if (!data || !length || !more) return WMV_INPUT_BAD_ARGUMENT;
        const int call = frame_calls_++;
        calls_.push_back({kept, 0});
        if (kept > kWmvMaxKeptBytes) {
            *data = nullptr;
            *length = 0;
            *more = 0;
            return WMV_INPUT_BAD_ARGUMENT;
        }
        const bool fail = fail_at_ >= 0 && (call == fail_at_ || (fail_after_ && call > fail_at_));
        if (!have_frame_ || delivered_last_ || fail) {
            *data = nullptr;
            *length = 0;
            *more = 1;
            return WMV_INPUT_FRAME_END;
        }
        const std::size_t left = frame_.size() - pos_;
        const std::size_t n = std::min<std::size_t>(left, pieces_[next_piece_ % pieces_.size()]);
        ++next_piece_;
        // new[] of 0 bytes still gives a pointer of its own.
        buffer_.reset(new std::uint8_t[kept + n]);
        if (n) std::memcpy(buffer_.get() + kept, frame_.data() + pos_, n);
        pos_ += n;
        calls_.back().fresh = static_cast<std::uint32_t>(n);
        *data = buffer_.get();
        *length = static_cast<std::uint32_t>(kept + n);
        *more = pos_ < frame_.size() ? 1 : 0;
        if (!*more) delivered_last_ = true;
        return *more ? WMV_INPUT_OK : WMV_INPUT_FRAME_END;
    }

    const std::vector<Call>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

private:
    testsupport::Bytes frame_;
    std::vector<std::uint32_t> pieces_{kWmvMaxPieceBytes};
    std::size_t pos_ = 0;
    std::size_t next_piece_ = 0;
    bool have_frame_ = false;
    bool delivered_last_ = false;
    int fail_at_ = -1;
    bool fail_after_ = false;
    int frame_calls_ = 0;
    std::vector<Call> calls_;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace wmvtest
