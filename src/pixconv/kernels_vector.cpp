// Vector members of the MMX kernel set.
#include "pixconv/convert_kernels.h"

namespace pixconv {

ConvertKernel SelectVectorKernel(std::int32_t, std::int32_t) { return nullptr; }

}  // namespace pixconv
