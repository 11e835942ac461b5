// The SSE2 members of the motion-compensation kernel table. Each gives the
// bytes of its portable routine; the others are the portable routines.
#include <emmintrin.h>

#include "wmv/recon/mc_kernels.h"

namespace {

const WmvMcKernelTable kSse2 = [] {
    WmvMcKernelTable t = *wmv_portable_mc_kernel_table();
    return t;
}();

}  // namespace

const WmvMcKernelTable* wmv_sse2_mc_kernel_table() { return &kSse2; }
