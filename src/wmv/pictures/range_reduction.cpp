// Range reduction: the reference brought to the current picture's range
// before a predicted picture uses it, and a reduced picture expanded to the
// full range for output. Both work in place on whole planes, borders
// included.
#include "wmv/wmv_layers.h"

namespace {

void ReducePlane(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(((p[i] - 128) >> 1) + 128);
}

void ExpandPlane(const WmvDecoder* d, std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = d->clip_table[2 * p[i] - 128];
}

template <typename Fn>
void EachPlane(const WmvDecoder* d, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, Fn fn) {
    const std::size_t ly = static_cast<std::size_t>(d->luma_rows) * static_cast<std::size_t>(d->luma_stride);
    const std::size_t lc = static_cast<std::size_t>(d->chroma_rows) * static_cast<std::size_t>(d->chroma_stride);
    fn(y, ly);
    fn(u, lc);
    fn(v, lc);
}

}  // namespace

void wmv_range_reduce_reference(WmvDecoder* d) {
    if (d->range_reduced_prev == 0 && d->range_reduced_picture == 1) {
        EachPlane(d, d->ref_y, d->ref_u, d->ref_v, ReducePlane);
        d->range_reduced_prev = 1;
    } else if (d->range_reduced_prev == 1 && d->range_reduced_picture == 0) {
        EachPlane(d, d->ref_y, d->ref_u, d->ref_v, [d](std::uint8_t* p, std::size_t n) { ExpandPlane(d, p, n); });
        d->range_reduced_prev = 0;
    }
}

void wmv_range_expand_output(WmvDecoder* d) {
    if (!d->range_reduced_picture) return;
    EachPlane(d, d->display_y, d->display_u, d->display_v,
              [d](std::uint8_t* p, std::size_t n) { ExpandPlane(d, p, n); });
}
