/*
 * Steps an MPEG-4 decoder through a source's bitstream to report on it and to unpack one picture.
 * Open must return 0 before the other calls give results, since they reach the decoder's state
 * through Context. GetVideoInfo and GetDurationSeconds only look at that state, while
 * ScanVOPSeconds, SkipVOPs and DecodeVOPToYUY2 move the one shared bit reader forward and never
 * rewind it, so their order matters. Those walks top up the FIFO through RefilledSinceLastStep as
 * they go.
 */
#include "mpeg4/mpeg4_video_session.h"

#include <new>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/mpeg4_source.h"
#include "mpeg4/yuy2_packing.h"

namespace {

// Bits passed after an I-VOP that is not the target: 100 reads of 32 bits.
constexpr std::int64_t kSkipAfterIntra = 3200;

}  // namespace

MPEG4VideoSession::MPEG4VideoSession() = default;

MPEG4VideoSession::~MPEG4VideoSession() { Close(); }

void MPEG4VideoSession::Close() {
    // The gate captures this session, so it is taken off the source before the decoder goes; the
    // source must therefore still be alive here.
    if (source_) source_->SetRefillGate(nullptr);
    decoder_.reset();
    source_ = nullptr;
    open_ = false;
}

int MPEG4VideoSession::Open(MPEG4Source* source) {
    Close();
    if (!source || !source->Fifo()) return -1;
    decoder_.reset(new (std::nothrow) MPEG4Decoder(source->Fifo(), 0, 0));
    if (!decoder_) return -1;
    source_ = source;
    seconds_ = 0;
    // The source's counter runs on across sessions; starting from its present value keeps earlier
    // refills from counting as new ones.
    seenRefills_ = source->RefillsOnEmpty();
    // Refills from inside a read once the decoder has found the stream
    // headers: the search for them stays within what the source holds now.
    source->SetRefillGate([this] {
        const MPEG4DecoderContext* dc = decoder_ ? decoder_->Context() : nullptr;
        return dc && dc->vol;
    });
    const int r = decoder_->Open();
    open_ = r == 0;
    return r;
}

// Checks the whole chain down to the VOP, so callers that get a non-null context may follow vol,
// time_base and vop without tests of their own.
MPEG4DecoderContext* MPEG4VideoSession::Context() const {
    if (!open_ || !decoder_) return nullptr;
    MPEG4DecoderContext* dc = decoder_->Context();
    return dc && dc->vol && dc->vol->time_base && dc->vol->time_base->vop ? dc : nullptr;
}

bool MPEG4VideoSession::IsShortHeader() const {
    const MPEG4DecoderContext* dc = Context();
    return dc && dc->vol->short_video_header != 0;
}

bool MPEG4VideoSession::IsFixedVOPRate() const {
    const MPEG4DecoderContext* dc = Context();
    return dc && dc->vol->fixed_vop_rate != 0;
}

HRESULT MPEG4VideoSession::GetDurationSeconds(std::int64_t* seconds) const {
    if (!seconds) return E_POINTER;
    const MPEG4DecoderContext* dc = Context();
    if (!dc) return E_FAIL;
    const MPEG4TimeBase* tb = dc->vol->time_base;
    const std::int64_t t =
        (std::int64_t{tb->time_code_hours} * 60 + tb->time_code_minutes) * 60 + tb->time_code_seconds;
    *seconds = t >= 1 ? t + seconds_ : t;
    return S_OK;
}

bool MPEG4VideoSession::RefilledSinceLastStep() {
    bool refilled = false;
    ByteFifo* fifo = source_->Fifo();
    if (fifo->Available() < kRefillBelow) {
        const std::int32_t before = fifo->Available();
        // Only a refill that leaves more bytes than before counts. The walks restart their step
        // limit on true, so a refill that adds nothing must not extend them.
        refilled = SUCCEEDED(source_->Refill()) && fifo->Available() > before;
    }
    if (source_->RefillsOnEmpty() != seenRefills_) {
        seenRefills_ = source_->RefillsOnEmpty();
        refilled = true;
    }
    return refilled;
}

void MPEG4VideoSession::EnsureProgress(std::int64_t before) {
    MPEG4DecoderContext* dc = decoder_->Context();
    // Without this a step that left the reader in place would meet the same bits again on the next
    // one.
    if (mpeg4_bit_position(&dc->br) == before) mpeg4_flush_bits(&dc->br, 8);
}

HRESULT MPEG4VideoSession::ScanVOPSeconds() {
    MPEG4DecoderContext* dc = Context();
    // A short-header stream has no VOP start codes: every step would pass
    // without one.
    if (!dc || dc->vol->short_video_header) return E_FAIL;
    MPEG4TimeBase* tb = dc->vol->time_base;
    std::uint8_t codeSeconds = tb->time_code_seconds;
    std::uint8_t codeMinutes = tb->time_code_minutes;
    bool lowSeen = false;
    for (int steps = 1;; ++steps) {
        if (steps > kMaxSteps) return E_FAIL;
        const std::int64_t before = mpeg4_bit_position(&dc->br);
        const int cls = mpeg4_next_vop(dc);
        if (cls == kScSequenceEnd) return S_OK;
        if (cls != kScVop) {
            EnsureProgress(before);
            continue;
        }
        // A changed GOV time code already includes the seconds counted before it, so the count
        // starts over from there.
        if (tb->time_code_seconds != codeSeconds || tb->time_code_minutes != codeMinutes) {
            seconds_ = 0;
            codeSeconds = tb->time_code_seconds;
            codeMinutes = tb->time_code_minutes;
        }
        // The VOP's place within its second, from 0 to 1. A second is counted when a value above
        // 0.8 follows one below 0.2: at a resolution of 30000, increments 3000, 15000, 27000 give
        // 0.1, 0.5, 0.9 and add one. Clearing lowSeen keeps further high values in the same second
        // from adding more.
        const double f =
            static_cast<double>(tb->vop->vop_time_increment) / dc->vol->vop_time_increment_resolution;
        if (f < 0.2) {
            lowSeen = true;
        } else if (f > 0.8 && lowSeen) {
            ++seconds_;
            lowSeen = false;
        }
        if (RefilledSinceLastStep()) steps = 0;
    }
}

HRESULT MPEG4VideoSession::GetVideoInfo(VTL_MPEGVdoInfo* record) const {
    if (!record) return E_POINTER;
    const MPEG4DecoderContext* dc = Context();
    if (!dc) return E_FAIL;
    const MPEG4VolState* vol = dc->vol;
    // A rate the caller has already filled in is kept; the stream's own values are used only for a
    // record that has none.
    if (record->dFPS == 0.0) {
        // The decoder reads a fixed increment of 0 as no fixed rate.
        if (vol->fixed_vop_rate && vol->fixed_vop_time_increment > 0)
            record->dFPS =
                static_cast<double>(vol->vop_time_increment_resolution / vol->fixed_vop_time_increment);
        else if (vol->vop_time_increment_resolution == 30000)
            record->dFPS = 29.97;
        else if (vol->vop_time_increment_resolution == 60000)
            record->dFPS = 59.94;
        else
            record->dFPS = 15.0;
    }
    record->Width = vol->coded_width;
    record->Height = vol->coded_height;
    // -1 stands for a missing profile record and, like anything outside a byte, falls back to 0
    // for a short header and 1 otherwise. nLevel is written only for a short header, so other
    // streams leave the caller's value.
    const std::int32_t pli = dc->profile_level ? dc->profile_level->profile_and_level_indication : -1;
    const bool inRange = pli >= 0 && pli <= 255;
    if (vol->short_video_header) {
        record->nProfile = inRange ? static_cast<DWORD>(pli) : 0;
        record->nLevel = 10;
        record->nAspectRatio = 1;
    } else {
        record->nProfile = inRange ? static_cast<DWORD>(pli) : 1;
        record->nAspectRatio = vol->aspect_ratio_info;
    }
    return S_OK;
}

std::int32_t MPEG4VideoSession::SkipVOPs(std::int32_t n) {
    MPEG4DecoderContext* dc = Context();
    if (!dc || n <= 0 || dc->vol->short_video_header) return 0;
    std::int32_t count = 0;
    for (int steps = 1; steps <= kMaxSteps; ++steps) {
        const std::int64_t before = mpeg4_bit_position(&dc->br);
        const int cls = mpeg4_next_vop(dc);
        if (cls == kScSequenceEnd) break;
        if (cls == kScVop) {
            // Stops with the reader just behind the nth VOP's start, before any top-up of the
            // FIFO; the VOPs before it are passed without being decoded.
            if (++count == n) break;
        } else {
            EnsureProgress(before);
        }
        if (RefilledSinceLastStep()) steps = 0;
    }
    return count;
}

std::size_t MPEG4VideoSession::PictureBytes() const {
    const MPEG4DecoderContext* dc = Context();
    // For 176x144 this is 176 x 2 x 144 = 50688. Starting from size_t keeps the product out of
    // narrower arithmetic.
    return dc ? std::size_t{dc->vol->coded_width} * 2 * dc->vol->coded_height : 0;
}

void MPEG4VideoSession::PackYUY2(std::uint8_t* dst, const MPEG4Planes& planes) const {
    const MPEG4DecoderContext* dc = Context();
    if (!dc || !dst || dc->vol->coded_height < 2) return;
    PackMPEG4PlanesYUY2(dst, planes, dc->vol->coded_width, dc->vol->coded_height);
}

HRESULT MPEG4VideoSession::DecodeVOPToYUY2(std::uint8_t* buffer, std::size_t size) {
    MPEG4DecoderContext* dc = Context();
    if (!buffer || !dc || !dc->cur_frame || !dc->fwd_frame) return E_FAIL;
    // The picture is packed at the coded size of the layer: never more
    // than the caller's buffer holds.
    if (size < PictureBytes()) return E_FAIL;
    const bool shortHeader = dc->vol->short_video_header != 0;
    if (shortHeader && target_ == 1) {
        // The first picture, decoded by Open, is the latest reference.
        PackYUY2(buffer, *dc->fwd_frame->m_planes);
        return S_OK;
    }
    mpeg4_set_picture_planes(dc);
    MPEG4BitReader* br = &dc->br;
    std::int32_t count = 0;
    if (shortHeader) {
        // P pictures are read, not reconstructed: their texture is passed
        // over, and only the I picture handed out is finished.
        struct Pass {
            MPEG4DecoderContext* dc;
            // Runs on every way out of the loop, failures included, so later pictures get their P
            // texture decoded again.
            ~Pass() { dc->pass_p_texture = 0; }
        } pass{dc};
        dc->pass_p_texture = 1;
        for (;;) {
            // A short-header picture starts with sixteen 0 bits, a 1 and five 0 bits, which is
            // 0x20 in 22 bits; anything else ends the search.
            if (mpeg4_show_bits(br, 22) != 0x20) return E_FAIL;
            if (mpeg4_read_short_picture(dc, 0, 0) < 0) return -1;
            // The result is not needed, but the call keeps the FIFO topped up between pictures.
            RefilledSinceLastStep();
            if (dc->vop->vop_coding_type == kVopI && ++count == target_ - 1) {
                mpeg4_finish_short_picture(dc, dc->cur_frame);
                PackYUY2(buffer, *dc->cur_frame->m_planes);
                return S_OK;
            }
        }
    }
    for (;;) {
        const std::int64_t before = mpeg4_bit_position(br);
        const int cls = mpeg4_next_vop(dc);
        if (cls == kScSequenceEnd) return E_FAIL;
        if (cls != kScVop) {
            EnsureProgress(before);
            continue;
        }
        RefilledSinceLastStep();
        // Only I-VOPs count towards the target, as they decode without a reference picture; others
        // are left to the next start code search.
        if (dc->vol->time_base->vop->vop_coding_type != kVopI) continue;
        // Here the count begins at the reader's present position with nothing taken off for Open,
        // so target 2 means the second I-VOP met by this loop.
        if (++count == target_) {
            mpeg4_decode_vop(dc, dc->cur_frame, kScVop);
            PackYUY2(buffer, *dc->cur_frame->m_planes);
            return S_OK;
        }
        mpeg4_flush_bits(br, kSkipAfterIntra);
    }
}
