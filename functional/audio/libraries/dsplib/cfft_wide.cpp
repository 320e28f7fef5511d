// The complex FFT with 256-bit combine passes. This file alone is built for
// AVX2 (without FMA, whose fused products would round differently from the
// 128-bit path); cfft.cpp calls it only where the processor has it.
#if defined(__x86_64__)

#include "cfft_kernels.h"

namespace dsp::cfft {

void run_256(bool inverse, const float* x, float* y, int n, int log2n, float scale)
{
    if (inverse)
        Passes<v8sf, true>::run(x, y, n, log2n, scale);
    else
        Passes<v8sf, false>::run(x, y, n, log2n, scale);
}

} // namespace dsp::cfft

#endif
