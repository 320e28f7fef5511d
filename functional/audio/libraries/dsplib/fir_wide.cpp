// The 256-bit instantiation of the block filter's kernels. This file alone
// is built for AVX2 (without FMA, whose fused products would round
// differently from the 128-bit path); fir.cpp calls it only where the
// processor has AVX2.
#if defined(__x86_64__)

#include "fir_kernels.h"

namespace dsp::kernels {

typedef float v8sf __attribute__((vector_size(32)));

int fir_blocks_256(const float* x, const float* h, float* r, int nh, int nr)
{
    return fir_blocks<v8sf>(x, h, r, nh, nr);
}

} // namespace dsp::kernels

#endif
