// The MPEG-4 visual (and H.263 short-header) decoder entry: MPEG4Decoder
// over an input ByteFifo, its frame slots and queues, and the plane sets.
//
// Every decoder owns its whole state (decoder_state.h): two decoders, open
// at once on one thread or on two, never touch each other's state.
#pragma once

#include <cstdint>

#include "platform/sync.h"

class ByteFifo;
struct MPEG4DecoderContext;

// The largest coded width or height a stream may have (macroblock counts
// are 8-bit).
inline constexpr int kMPEG4MaxDimension = 4080;

// One picture: three planes with a border of replicated edge samples (32
// luma, 16 chroma on every side). width and height are the display size;
// the strides and rows are those of the coded size plus the borders.
struct MPEG4Planes {
    std::uint8_t* y_base;
    std::uint8_t* u_base;
    std::uint8_t* v_base;
    std::uint8_t* y;
    std::uint8_t* u;
    std::uint8_t* v;
    std::uint16_t width, height;
    std::uint16_t chroma_width, chroma_height;
    std::uint16_t luma_stride, luma_rows;
    std::uint16_t chroma_stride, chroma_rows;
    std::uint8_t black;  // the blocks have been made black
};

// Allocates the planes of a coded size; the display size is filled in by the
// caller. 0, or kPlanesNoRecord, kPlanesNoY, kPlanesNoU or kPlanesNoV.
int mpeg4_alloc_planes(MPEG4Planes** out, int width, int height);
void mpeg4_free_planes(MPEG4Planes* planes);
// Makes the blocks black (luma 16, chroma 128) the first time a frame is
// decoded into, predicted from or handed out, so that one nothing was
// decoded into shows no stale bytes; a frame never used is never touched.
void mpeg4_ready_planes(MPEG4Planes* planes);

class CritSecLock {
public:
    CritSecLock() { InitializeCriticalSection(&cs_); }
    virtual ~CritSecLock() { DeleteCriticalSection(&cs_); }
    CritSecLock(const CritSecLock&) = delete;
    CritSecLock& operator=(const CritSecLock&) = delete;
    void Enter() { EnterCriticalSection(&cs_); }
    void Leave() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class MPEG4FrameQueue;

class MPEG4Frame : public CritSecLock {
public:
    MPEG4Frame() = default;
    ~MPEG4Frame() override;

    // 0, or kMpeg4NoFramePlanes when the planes cannot be allocated.
    int Allocate(int kind, int width, int height);
    void Release();
    void Publish();

    std::int32_t m_ref_count = 0;
    std::int32_t m_kind = 0;
    std::int32_t m_slot_count = 0;
    std::int32_t m_slot_index = 0;
    std::int32_t m_state = 0;
    std::int32_t m_width = 0, m_height = 0;
    std::int32_t m_padded_width = 0;
    std::int32_t m_chroma_width = 0, m_chroma_height = 0, m_padded_chroma_width = 0;
    std::int32_t m_frame_bytes = 0;
    MPEG4Planes* m_planes = nullptr;
    std::int32_t m_time_ms = 0;
    std::int32_t m_frame_number = 0;
    std::int32_t m_valid = 0;
    std::int32_t m_second_flag = 0;
    std::int32_t m_decode_counter = 0;
    std::int32_t m_coding_type = 0;
    std::int32_t m_has_picture = 0;
    MPEG4FrameQueue* m_free_queue = nullptr;
    MPEG4FrameQueue* m_spare_queue = nullptr;
    MPEG4FrameQueue* m_ready_queue = nullptr;
};

class MPEG4FrameQueue {
public:
    explicit MPEG4FrameQueue(std::int32_t capacity);
    virtual ~MPEG4FrameQueue();
    MPEG4FrameQueue(const MPEG4FrameQueue&) = delete;
    MPEG4FrameQueue& operator=(const MPEG4FrameQueue&) = delete;

    std::int32_t Count() const { return count_; }
    std::int32_t Capacity() const { return capacity_; }
    MPEG4Frame* Take(std::int32_t index);
    // Null when the queue holds no entry at index (a single thread could
    // never see one arrive).
    MPEG4Frame* Peek(std::int32_t index);
    // False when the ring could not grow.
    bool Push(MPEG4Frame* frame);

private:
    std::int32_t Wrap(std::int32_t i) const {
        if (i >= capacity_) i -= capacity_;
        if (i < 0) i += capacity_;
        return i;
    }
    MPEG4Frame** entries_;
    std::int32_t capacity_;
    CRITICAL_SECTION cs_;
    std::int32_t count_ = 0;
    std::int32_t read_ = 0;
    std::int32_t write_ = 0;
};

class MPEG4Decoder {
public:
    // max_width and max_height cap the coded size of the stream (0: no cap
    // beyond the decoder's own limit of 4080 x 4080); Open refuses a larger
    // stream before any plane is allocated.
    MPEG4Decoder(ByteFifo* fifo, std::int32_t forced_width, std::int32_t forced_height,
                 std::int32_t max_width = 0, std::int32_t max_height = 0);
    ~MPEG4Decoder();
    MPEG4Decoder(const MPEG4Decoder&) = delete;
    MPEG4Decoder& operator=(const MPEG4Decoder&) = delete;

    // 0; -1 when the headers cannot be read, the stream is too large, the
    // state or the planes cannot be allocated, or the decoder is already
    // open; a negative short-header code when the first picture fails.
    int Open();
    // 0 with the oldest ready frame's planes; 2 when no frame is ready or
    // the frame holds no picture. The further arguments are not written.
    int DecodeFrame(MPEG4Planes** planes, void* = nullptr, void* = nullptr, void* = nullptr, void* = nullptr,
                    void* = nullptr);
    void Close();

    // The decoder's state, for the drivers that walk a stream VOP by VOP.
    MPEG4DecoderContext* Context() { return ctx_; }
    MPEG4Frame* Frames() { return m_frames; }
    MPEG4FrameQueue* FreeQueue() { return m_free_queue; }
    MPEG4FrameQueue* ReadyQueue() { return m_ready_queue; }
    double FrameRate() const { return m_frame_rate; }
    bool IsShortHeader() const { return m_short_header != 0; }
    bool EndOfStream() const { return m_end_of_stream != 0; }
    std::int32_t FrameCount() const { return m_frame_count; }

private:
    void ReleaseAll();

    MPEG4DecoderContext* ctx_ = nullptr;
    MPEG4Frame* m_frames = nullptr;
    MPEG4FrameQueue* m_free_queue = nullptr;
    MPEG4FrameQueue* m_spare_queue = nullptr;
    MPEG4FrameQueue* m_ready_queue = nullptr;
    MPEG4Frame* m_first_frame = nullptr;
    std::int32_t m_width = 0, m_height = 0, m_luma_stride = 0, m_luma_rows = 0;
    std::int32_t m_chroma_width = 0, m_chroma_height = 0, m_chroma_stride = 0, m_chroma_rows = 0;
    double m_frame_rate = 0.0;
    std::int32_t m_frame_count = 5;
    std::int32_t m_end_of_stream = 0;
    std::int32_t m_short_header = 0;
    MPEG4Planes* m_extra_planes = nullptr;
    std::int32_t m_use_extra_planes = 0;
    std::int32_t m_frames_published = 0;
    std::int32_t m_forced_width = 0, m_forced_height = 0;
    ByteFifo* fifo_ = nullptr;
};

// Points the picture record at the planes of the context's current,
// forward and backward frames (before every decode).
void mpeg4_set_picture_planes(MPEG4DecoderContext* dc);

// Pads the borders of the current planes of a picture record.
struct MPEG4Picture;
void mpeg4_pad_borders(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, const MPEG4Picture* pic);
