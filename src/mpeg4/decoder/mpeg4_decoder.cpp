/*
 * Allocates padded picture planes, passes frames between a free and a ready queue, and drives
 * decoding through them. Open creates the decoder state, fills the free queue with a fixed pool
 * and takes out one frame that first serves as current, forward and backward frame. DecodeFrame
 * points the picture at the planes of those three frames, decodes into the current one, publishes
 * it and hands out the oldest ready frame. A frame's reference count decides when Release returns
 * it to the free queue. Open must succeed before DecodeFrame can deliver anything, and Close
 * undoes it.
 */
#include "mpeg4/decoder/mpeg4_decoder.h"

#include <cstring>
#include <new>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"

// On failure *out stays null and the code tells which allocation failed. Sizes are stored in 16
// bits, so width + 64 and height + 64 must stay below 65536.
int mpeg4_alloc_planes(MPEG4Planes** out, int width, int height) {
    *out = nullptr;
    MPEG4Planes* p = new (std::nothrow) MPEG4Planes{};
    if (!p) return kPlanesNoRecord;
    // The extra 64 is a border of 32 on each side, halved for chroma. A 176 x 144 picture gets a
    // luma stride of 240 with 208 rows, and a chroma stride of 120 with 104 rows.
    int ls = width + 64, lr = height + 64;
    int cs = ls / 2, cr = lr / 2;
    p->width = static_cast<std::uint16_t>(width);
    p->height = static_cast<std::uint16_t>(height);
    p->chroma_width = static_cast<std::uint16_t>(width / 2);
    p->chroma_height = static_cast<std::uint16_t>(height / 2);
    p->luma_stride = static_cast<std::uint16_t>(ls);
    p->luma_rows = static_cast<std::uint16_t>(lr);
    p->chroma_stride = static_cast<std::uint16_t>(cs);
    p->chroma_rows = static_cast<std::uint16_t>(cr);
    std::size_t luma = static_cast<std::size_t>(ls) * lr * 2;
    std::size_t chroma = static_cast<std::size_t>(cs) * cr * 2;
    p->y_base = static_cast<std::uint8_t*>(mpeg4_aligned_malloc(luma, 64));
    if (!p->y_base) {
        // The record was created zeroed, so bases not yet allocated are null here and not stray
        // values.
        mpeg4_free_planes(p);
        return kPlanesNoY;
    }
    p->u_base = static_cast<std::uint8_t*>(mpeg4_aligned_malloc(chroma, 64));
    if (!p->u_base) {
        mpeg4_free_planes(p);
        return kPlanesNoU;
    }
    p->v_base = static_cast<std::uint8_t*>(mpeg4_aligned_malloc(chroma, 64));
    if (!p->v_base) {
        mpeg4_free_planes(p);
        return kPlanesNoV;
    }
    // Moves from the start of the block to the first picture sample, 32 rows down and 32 samples
    // in: with stride 240 that is 241 * 32 = 7712. Chroma does the same with 16.
    p->y = p->y_base + static_cast<std::size_t>(ls + 1) * 32;
    p->u = p->u_base + static_cast<std::size_t>(cs + 1) * 16;
    p->v = p->v_base + static_cast<std::size_t>(cs + 1) * 16;
    *out = p;
    return 0;
}

void mpeg4_free_planes(MPEG4Planes* planes) {
    if (!planes) return;
    // The base pointers are the ones that own the memory; y, u and v point inside the blocks and
    // must not be freed.
    mpeg4_aligned_free(planes->y_base);
    mpeg4_aligned_free(planes->u_base);
    mpeg4_aligned_free(planes->v_base);
    delete planes;
}

namespace {

// Repeats the edge samples outwards so that motion vectors may point outside the picture. The
// sides are filled first; the top and bottom copies then take whole rows including those sides,
// which fills the corners as well. An empty plane has no edge to repeat and is skipped.
void PadPlane(std::uint8_t* origin, int width, int height, int stride, int border) {
    if (width < 1 || height < 1) return;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = origin + static_cast<std::ptrdiff_t>(y) * stride;
        std::memset(row - border, row[0], static_cast<std::size_t>(border));
        std::memset(row + width, row[width - 1], static_cast<std::size_t>(border));
    }
    std::uint8_t* first = origin - border;
    std::uint8_t* last = origin + static_cast<std::ptrdiff_t>(height - 1) * stride - border;
    std::size_t span = static_cast<std::size_t>(width + 2 * border);
    for (int k = 1; k <= border; ++k) {
        std::memcpy(first - static_cast<std::ptrdiff_t>(k) * stride, first, span);
        std::memcpy(last + static_cast<std::ptrdiff_t>(k) * stride, last, span);
    }
}

}  // namespace

// The 32 and 16 must match both the border set aside in mpeg4_alloc_planes and the limits used
// when motion vectors are clamped.
void mpeg4_pad_borders(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, const MPEG4Picture* pic) {
    PadPlane(y, pic->width, pic->height, pic->luma_stride, 32);
    PadPlane(u, pic->chroma_width, pic->chroma_height, pic->chroma_stride, 16);
    PadPlane(v, pic->chroma_width, pic->chroma_height, pic->chroma_stride, 16);
}

// Frames and queues.

MPEG4Frame::~MPEG4Frame() { mpeg4_free_planes(m_planes); }

// A call with unchanged kind and size keeps the existing planes and their content. Otherwise the
// old planes go first, and a kind other than 1 leaves the frame empty, which still counts as
// success. m_kind is set only after the planes exist, so a failed call is tried again next time.
int MPEG4Frame::Allocate(int kind, int width, int height) {
    if (kind == m_kind && width == m_width && height == m_height) return 0;
    mpeg4_free_planes(m_planes);
    m_planes = nullptr;
    m_kind = 0;
    m_width = m_height = m_padded_width = 0;
    m_chroma_width = m_chroma_height = m_padded_chroma_width = m_frame_bytes = 0;
    if (kind != 1) return 0;
    // Rounds up to a multiple of 64: 176 becomes 192. Together with height 144 this gives 27648
    // luma bytes, and the later factor 3 / 2 adds both chroma planes for 41472.
    m_padded_width = (width + 63) & ~63;
    m_chroma_width = width / 2;
    m_chroma_height = height / 2;
    m_padded_chroma_width = m_padded_width / 2;
    m_frame_bytes = m_padded_width * height;
    m_width = width;
    m_height = height;
    if (mpeg4_alloc_planes(&m_planes, width, height) < 0) return kMpeg4NoFramePlanes;
    m_kind = 1;
    m_frame_bytes = m_frame_bytes * 3 / 2;
    return 0;
}

// Drops one reference and returns the frame to the free queue once none are left. A count already
// at 0 is not lowered but the frame is still pushed, which is how Open fills the queue. A further
// call on a free frame would therefore enter it twice.
void MPEG4Frame::Release() {
    Enter();
    Enter();
    if (m_ref_count != 0) --m_ref_count;
    if (m_ref_count == 0 && m_free_queue) m_free_queue->Push(this);
    Leave();
    Leave();
}

void MPEG4Frame::Publish() {
    Enter();
    // The ready queue holds a reference of its own, counted only if the push succeeded.
    if (m_ready_queue && m_ready_queue->Push(this)) ++m_ref_count;
    Leave();
}

MPEG4FrameQueue::MPEG4FrameQueue(std::int32_t capacity) : capacity_(capacity > 0 ? capacity : 1) {
    entries_ = new (std::nothrow) MPEG4Frame*[static_cast<std::size_t>(capacity_)]();
    // A constructor cannot report failure, so a capacity of 0 marks it and Open checks for that.
    // The critical section is set up in either case because the destructor always deletes it.
    if (!entries_) capacity_ = 0;
    InitializeCriticalSection(&cs_);
}

MPEG4FrameQueue::~MPEG4FrameQueue() {
    delete[] entries_;
    DeleteCriticalSection(&cs_);
}

// Removes the entry at index, counted from the oldest, and keeps the others in order. Taking index
// 2 from A, B, C returns C, moves B and A up one place each and advances read_, leaving A, B. An
// index out of range, or an empty queue, gives null.
MPEG4Frame* MPEG4FrameQueue::Take(std::int32_t index) {
    EnterCriticalSection(&cs_);
    MPEG4Frame* result = nullptr;
    if (index >= 0 && index < count_) {
        std::int32_t pos = Wrap(read_ + index);
        result = entries_[pos];
        // The entries before it move up one place; the oldest slot is freed.
        for (std::int32_t i = index; i > 0; --i) entries_[Wrap(read_ + i)] = entries_[Wrap(read_ + i - 1)];
        read_ = Wrap(read_ + 1);
        --count_;
    }
    LeaveCriticalSection(&cs_);
    return result;
}

MPEG4Frame* MPEG4FrameQueue::Peek(std::int32_t index) {
    EnterCriticalSection(&cs_);
    MPEG4Frame* result = (index >= 0 && index < count_) ? entries_[Wrap(read_ + index)] : nullptr;
    LeaveCriticalSection(&cs_);
    return result;
}

bool MPEG4FrameQueue::Push(MPEG4Frame* frame) {
    EnterCriticalSection(&cs_);
    if (count_ == capacity_) {
        std::int32_t grown = capacity_ + 10;
        MPEG4Frame** e = new (std::nothrow) MPEG4Frame*[static_cast<std::size_t>(grown)]();
        if (!e) {
            LeaveCriticalSection(&cs_);
            return false;
        }
        // Copies the ring out in age order while read_ still refers to the old array; afterwards
        // the oldest entry is at 0 and the next free place at count_. If the allocation fails, the
        // old array is left as it was.
        for (std::int32_t i = 0; i < count_; ++i) e[i] = entries_[Wrap(read_ + i)];
        delete[] entries_;
        entries_ = e;
        read_ = 0;
        write_ = count_;
        capacity_ = grown;
    }
    entries_[write_] = frame;
    write_ = Wrap(write_ + 1);
    ++count_;
    LeaveCriticalSection(&cs_);
    return true;
}

// The decoder.

MPEG4Decoder::MPEG4Decoder(ByteFifo* fifo, std::int32_t forced_width, std::int32_t forced_height,
                           std::int32_t max_width, std::int32_t max_height)
    : m_forced_width(forced_width), m_forced_height(forced_height), fifo_(fifo) {
    ctx_ = static_cast<MPEG4DecoderContext*>(mpeg4_aligned_malloc(sizeof(MPEG4DecoderContext), 64));
    // Open and DecodeFrame test ctx_, so a failed allocation surfaces there.
    if (!ctx_) return;
    // Null pointers in the zeroed context mean "not open yet": Open relies on vol being null and
    // DecodeFrame on vol and cur_frame.
    std::memset(static_cast<void*>(ctx_), 0, sizeof(MPEG4DecoderContext));
    mpeg4_init_bit_reader(&ctx_->br, fifo);
    ctx_->max_width = max_width > 0 ? max_width : 0;
    ctx_->max_height = max_height > 0 ? max_height : 0;
    mpeg4_reset_decoder(ctx_);
}

MPEG4Decoder::~MPEG4Decoder() {
    Close();
    mpeg4_aligned_free(ctx_);
}

// Fails if the decoder is already open. When a later step fails, whatever was created stays in the
// members until ReleaseAll frees it.
int MPEG4Decoder::Open() {
    if (!ctx_ || !ctx_->picture) return kMpeg4Fail;
    if (ctx_->vol) return kMpeg4Fail;
    MPEG4VolState* vol = mpeg4_create_decoder(ctx_, m_forced_width, m_forced_height);
    if (!vol) return kMpeg4Fail;
    m_frames = new (std::nothrow) MPEG4Frame[static_cast<std::size_t>(m_frame_count)];
    m_free_queue = new (std::nothrow) MPEG4FrameQueue(m_frame_count);
    m_ready_queue = new (std::nothrow) MPEG4FrameQueue(m_frame_count);
    if (!m_frames || !m_free_queue || !m_ready_queue || m_free_queue->Capacity() < 1 ||
        m_ready_queue->Capacity() < 1)
        return kMpeg4Fail;
    for (int i = 0; i < m_frame_count; ++i) {
        MPEG4Frame& f = m_frames[i];
        f.m_slot_index = i;
        f.m_slot_count = m_frame_count;
        f.m_state = -1;
        if (f.Allocate(1, vol->coded_width, vol->coded_height) < 0) return kMpeg4Fail;
        MPEG4Planes* p = f.m_planes;
        // The planes were allocated for the coded size, but callers are shown the display size.
        // Strides and row counts keep describing the allocation.
        p->width = ctx_->display_width;
        p->height = ctx_->display_height;
        p->chroma_width = ctx_->display_chroma_width;
        p->chroma_height = ctx_->display_chroma_height;
        // The queues have to be set before Release, which pushes the frame into m_free_queue.
        f.m_free_queue = m_free_queue;
        f.m_spare_queue = m_spare_queue;
        f.m_ready_queue = m_ready_queue;
        f.Release();
    }
    m_frames_published = 0;
    m_first_frame = m_free_queue->Take(0);
    if (!m_first_frame) return kMpeg4Fail;
    ctx_->cur_frame = ctx_->fwd_frame = ctx_->bwd_frame = m_first_frame;
    ctx_->pad_planes = m_first_frame->m_planes;
    MPEG4Picture* pic = ctx_->picture;
    m_width = pic->width;
    m_height = pic->height;
    m_luma_stride = pic->luma_stride;
    m_luma_rows = pic->luma_rows;
    m_chroma_width = pic->chroma_width;
    m_chroma_height = pic->chroma_height;
    m_chroma_stride = pic->chroma_stride;
    m_chroma_rows = pic->chroma_rows;
    m_short_header = vol->short_video_header;
    if (!m_short_header) {
        // The rate is ticks per second divided by ticks per picture, so 30000 and 1001 give about
        // 29.97. The test for a positive increment keeps the division from failing.
        if (vol->fixed_vop_rate && vol->fixed_vop_time_increment > 0)
            m_frame_rate =
                static_cast<double>(vol->vop_time_increment_resolution) / vol->fixed_vop_time_increment;
        else
            m_frame_rate = 15.0;
        return 0;
    }
    MPEG4Planes* c = ctx_->cur_frame->m_planes;
    mpeg4_ready_planes(c);
    pic->cur_y = pic->fwd_y = pic->bwd_y = c->y;
    pic->cur_u = pic->fwd_u = pic->bwd_u = c->u;
    pic->cur_v = pic->fwd_v = pic->bwd_v = c->v;
    m_frame_rate = 30.0;
    int r = mpeg4_decode_first_short_picture(ctx_, m_forced_width, m_forced_height, ctx_->cur_frame);
    if (r < 0) return r;
    MPEG4Frame* next = m_free_queue->Take(0);
    // The roles move on by one: forward becomes backward, current becomes forward, and the free
    // frame becomes current. Without a free frame the roles stay as they are.
    if (next) {
        MPEG4Frame* old_fwd = ctx_->fwd_frame;
        ctx_->bwd_frame = old_fwd;
        ctx_->fwd_frame = ctx_->cur_frame;
        ctx_->cur_frame = next;
        if (m_frames_published != 0) ctx_->bwd_frame->Publish();
        if (ctx_->fwd_frame->m_state == -2) ctx_->fwd_frame->Publish();
    }
    ++m_frames_published;
    return 0;
}

// Fills planes with black, luma 16 and chroma 128, before their first use, so a reference that was
// never decoded does not show leftover memory.
void mpeg4_ready_planes(MPEG4Planes* p) {
    if (!p || p->black) return;
    // The padded planes, the first half of each block: vectors are kept
    // within the borders and the warp within the picture, so nothing reads
    // the second half, which stays untouched.
    std::memset(p->y_base, 16, static_cast<std::size_t>(p->luma_stride) * p->luma_rows);
    std::memset(p->u_base, 128, static_cast<std::size_t>(p->chroma_stride) * p->chroma_rows);
    std::memset(p->v_base, 128, static_cast<std::size_t>(p->chroma_stride) * p->chroma_rows);
    // The flag makes later calls return early; without it they would wipe the decoded picture.
    p->black = 1;
}

// The picture holds plain pointers into the three frames, so this has to run again whenever the
// frames change roles. DecodeFrame does so before each picture.
void mpeg4_set_picture_planes(MPEG4DecoderContext* dc) {
    MPEG4Picture* pic = dc->picture;
    MPEG4Planes* c = dc->cur_frame->m_planes;
    MPEG4Planes* f = dc->fwd_frame->m_planes;
    MPEG4Planes* b = dc->bwd_frame->m_planes;
    mpeg4_ready_planes(c);
    mpeg4_ready_planes(f);
    mpeg4_ready_planes(b);
    pic->cur_y = c->y, pic->cur_u = c->u, pic->cur_v = c->v;
    pic->fwd_y = f->y, pic->fwd_u = f->u, pic->fwd_v = f->v;
    pic->bwd_y = b->y, pic->bwd_u = b->u, pic->bwd_v = b->v;
}

// Returns 0 with *planes set when a picture is ready, and 2 when there is none or the decoder is
// not open. The planes remain owned by the frame.
int MPEG4Decoder::DecodeFrame(MPEG4Planes** planes, void*, void*, void*, void*, void*) {
    if (!ctx_ || !ctx_->vol || !m_ready_queue || !ctx_->cur_frame) return 2;
    if (!m_end_of_stream) {
        mpeg4_set_picture_planes(ctx_);
        if (m_short_header) {
            if (mpeg4_decode_short_picture(ctx_, m_forced_width, m_forced_height, ctx_->cur_frame) == kMpeg4Fail) {
                m_end_of_stream = 1;
                ctx_->cur_frame->m_state = -2;
            }
        } else {
            int cls = mpeg4_next_vop(ctx_);
            if (cls == kScSequenceEnd) {
                m_end_of_stream = 1;
                ctx_->cur_frame->m_state = -2;
            } else {
                mpeg4_decode_vop(ctx_, ctx_->cur_frame, cls);
            }
        }
        if (ctx_->cur_frame->m_has_picture) {
            ctx_->cur_frame->Publish();
            ++m_frames_published;
        } else if (m_end_of_stream) {
            // At the end of the stream the current frame is queued even without a picture; the
            // m_has_picture test below then answers 2.
            ctx_->cur_frame->Publish();
        }
    }
    // This part also runs after the end of the stream, so pictures still waiting are delivered.
    // Peek leaves the frame in the queue, and it is returned again until something takes it out.
    if (m_ready_queue->Count() == 0) return 2;
    MPEG4Frame* f = m_ready_queue->Peek(0);
    if (!f || !f->m_has_picture) return 2;
    f->m_state = -2;
    mpeg4_ready_planes(f->m_planes);
    *planes = f->m_planes;
    return 0;
}

// Close can run twice, once by the caller and once from the destructor. Setting the pointers to
// null lets the second round of deletes do nothing and makes DecodeFrame return 2.
void MPEG4Decoder::ReleaseAll() {
    delete[] m_frames;
    delete m_free_queue;
    delete m_ready_queue;
    if (ctx_) {
        mpeg4_destroy_decoder(ctx_);
        ctx_->cur_frame = ctx_->fwd_frame = ctx_->bwd_frame = nullptr;
        ctx_->pad_planes = nullptr;
    }
    m_frames = nullptr;
    m_free_queue = nullptr;
    m_ready_queue = nullptr;
    m_first_frame = nullptr;
    m_spare_queue = nullptr;
}

void MPEG4Decoder::Close() {
    ReleaseAll();
    // The context itself stays allocated until the destructor, so the tables are released through
    // it here.
    if (ctx_) mpeg4_release_tables(ctx_);
}
