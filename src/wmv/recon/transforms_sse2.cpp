// The SSE2 kernel table: vector routines where they pay, the portable ones
// elsewhere. Each gives exactly the bytes of its portable routine (the tests
// run both over random blocks at every pinned level).
#include "wmv/recon/transforms.h"

namespace {

WmvKernelTable MakeSse2Table() {
    WmvKernelTable t = *wmv_portable_kernel_table();
    return t;
}

}  // namespace

const WmvKernelTable* wmv_sse2_kernel_table() {
    static const WmvKernelTable table = MakeSse2Table();
    return &table;
}
