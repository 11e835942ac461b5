/*
 * Feeds a complete stream to the decoder through a fifo filled once in the constructor, then steps
 * through it picture by picture. Open has to come first, since Next returns false as long as the
 * context or its vol is missing. Next decodes into cur_frame, copies the planes out and only then
 * rotates the frames, with SpareFrame choosing the next target. The comparison functions at the
 * end work on copied pictures alone and need no live decoder.
 */
#include "mpeg4/mpeg4_harness.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"

namespace mpeg4test {

void CopyPlanes(const MPEG4Planes& planes, int width, int height, Picture* out) {
    out->width = width;
    out->height = height;
    // Chroma sizes round up, so an odd width of 5 gives 3 chroma samples a row.
    int cw = (width + 1) / 2, ch = (height + 1) / 2;
    out->y.resize(static_cast<std::size_t>(width) * height);
    out->u.resize(static_cast<std::size_t>(cw) * ch);
    out->v.resize(static_cast<std::size_t>(cw) * ch);
    for (int r = 0; r < height; ++r)
        std::memcpy(&out->y[static_cast<std::size_t>(r) * width],
                    planes.y + static_cast<std::ptrdiff_t>(r) * planes.luma_stride,
                    static_cast<std::size_t>(width));
    for (int r = 0; r < ch; ++r) {
        std::memcpy(&out->u[static_cast<std::size_t>(r) * cw],
                    planes.u + static_cast<std::ptrdiff_t>(r) * planes.chroma_stride,
                    static_cast<std::size_t>(cw));
        std::memcpy(&out->v[static_cast<std::size_t>(r) * cw],
                    planes.v + static_cast<std::ptrdiff_t>(r) * planes.chroma_stride,
                    static_cast<std::size_t>(cw));
    }
}

Harness::Harness(std::vector<std::uint8_t> stream, std::int32_t max_width, std::int32_t max_height)
    : stream_(std::move(stream)) {
    // The fifo has room for the whole stream, so a single Write takes it all and the end can be
    // marked at once. The decoder keeps a plain pointer to the fifo, which is declared before
    // decoder_ and therefore destroyed after it.
    fifo_ = std::make_unique<ByteFifo>(static_cast<std::int32_t>(stream_.size() + 16));
    fifo_->Write(stream_.data(), static_cast<std::int32_t>(stream_.size()));
    fifo_->SetEndOfStream(1);
    decoder_ = std::make_unique<MPEG4Decoder>(fifo_.get(), 0, 0, max_width, max_height);
}

Harness::~Harness() {
    if (decoder_) decoder_->Close();
}

int Harness::Open() {
    int r = decoder_->Open();
    if (r == 0 && decoder_->IsShortHeader()) first_short_ = true;
    return r;
}

int Harness::Width() const { return decoder_->Context()->display_width; }
int Harness::Height() const { return decoder_->Context()->display_height; }

// Next calls this after the rotation, when cur_frame still equals fwd_frame, so a frame found by
// the loop holds neither reference.
MPEG4Frame* Harness::SpareFrame() {
    MPEG4DecoderContext* dc = decoder_->Context();
    MPEG4Frame* frames = decoder_->Frames();
    for (int i = 0; i < decoder_->FrameCount(); ++i) {
        MPEG4Frame* f = &frames[i];
        if (f != dc->fwd_frame && f != dc->bwd_frame && f != dc->cur_frame) return f;
    }
    return dc->cur_frame;
}

// With copy false only the time, type, coded and result fields are written; the size and planes in
// out keep their earlier contents.
bool Harness::Next(Picture* out, bool copy) {
    if (ended_) return false;
    MPEG4DecoderContext* dc = decoder_->Context();
    if (!dc || !dc->vol) return false;
    int w = Width(), h = Height();
    if (first_short_) {
        // The first short-header picture was decoded by Open; it is the
        // latest reference now.
        first_short_ = false;
        if (copy) CopyPlanes(*dc->fwd_frame->m_planes, w, h, out);
        out->coding_type = dc->fwd_frame->m_coding_type;
        out->time_ms = dc->fwd_frame->m_time_ms;
        out->time = dc->vol->short_ticks;
        out->coded = true;
        out->result = 1;
        return true;
    }
    mpeg4_set_picture_planes(dc);
    int r;
    int type;
    bool coded;
    std::int64_t time;
    if (dc->vol->short_video_header) {
        r = mpeg4_decode_short_picture(dc, 0, 0, dc->cur_frame);
        // A failed short-header picture ends the stream for good, whereas a negative result from
        // mpeg4_decode_vop is only recorded in out and decoding goes on.
        if (r == kMpeg4Fail) {
            ended_ = true;
            return false;
        }
        type = dc->vop->vop_coding_type;
        coded = true;
        time = dc->vol->short_ticks;
    } else {
        int cls = mpeg4_next_vop(dc);
        if (cls == kScSequenceEnd) {
            ended_ = true;
            return false;
        }
        r = mpeg4_decode_vop(dc, dc->cur_frame, cls);
        MPEG4VopHeader* vop = dc->vol->time_base->vop;
        type = vop ? vop->vop_coding_type : 0;
        coded = vop && vop->vop_coded;
        time = vop ? vop->vop_time : 0;
    }
    out->coding_type = type;
    out->time = time;
    out->time_ms = dc->vol->time_base->vop_time_ms;
    out->coded = coded;
    out->result = r;
    // Returning early skips the rotation, so the references stay and the next VOP decodes into the
    // same cur_frame.
    if (!coded) {
        // Not coded: the picture repeats the latest reference.
        if (copy) CopyPlanes(*dc->fwd_frame->m_planes, w, h, out);
        return true;
    }
    if (copy) CopyPlanes(*dc->cur_frame->m_planes, w, h, out);
    // Type 2 is a B-VOP, which is never a reference, so its frame is simply reused. After an I-VOP
    // and a P-VOP, fwd_frame holds the P and bwd_frame the I: fwd_frame is the newer one.
    if (type != 2) {
        dc->bwd_frame = dc->fwd_frame;
        dc->fwd_frame = dc->cur_frame;
        dc->cur_frame = SpareFrame();
    }
    return true;
}

// The limit is tested before Next, so no picture is decoded and then dropped.
std::vector<Picture> Harness::All(int limit) {
    std::vector<Picture> out;
    Picture p;
    while (static_cast<int>(out.size()) < limit && Next(&p)) out.push_back(p);
    return out;
}

// Times 0, 3, 1, 2 come out as 0, 1, 2, 3; the stable sort keeps pictures of equal time in
// decoding order.
std::vector<Picture> DisplayOrder(std::vector<Picture> pictures) {
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const Picture& a, const Picture& b) { return a.time < b.time; });
    return pictures;
}

// The value 99 also stands for an empty plane and avoids a division by zero. If every sample is
// off by 1, the mean square error is 1 and the result about 48.13 dB.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    if (n == 0) return 99.0;
    double se = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    if (se == 0) return 99.0;
    double mse = se / double(n);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The reference must hold ys + 2 * cs bytes. For 176x144 U starts at 25344 and V at 25344 + 6336 =
// 31680.
PlanePsnr ComparePicture(const Picture& p, const std::uint8_t* ref) {
    std::size_t ys = p.y.size(), cs = p.u.size();
    return {Psnr(p.y.data(), ref, ys), Psnr(p.u.data(), ref + ys, cs), Psnr(p.v.data(), ref + ys + cs, cs)};
}

}  // namespace mpeg4test
