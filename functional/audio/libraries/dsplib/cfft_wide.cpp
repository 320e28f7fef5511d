// The complex FFT with 256-bit combine passes, and the real FFT's split
// steps at 256 bits. This file alone is built for
// AVX2 (without FMA, whose fused products would round differently from the
// 128-bit path); cfft.cpp calls it only where the processor has it.
#if defined(__x86_64__)

#include "cfft_kernels.h"
#include "rfft_split.h"

namespace dsp::cfft {

void run_256(bool inverse, const float* x, float* y, int n, int log2n, float scale)
{
    if (inverse)
        Passes<v8sf, true>::run(x, y, n, log2n, scale);
    else
        Passes<v8sf, false>::run(x, y, n, log2n, scale);
}

} // namespace dsp::cfft

namespace dsp::split {

int forward_256(int n, const float* G, const float* A, const float* B, float* X)
{
    return forward<cfft::v8sf>(n, G, A, B, X, 0);
}

int inverse_256(int n, const float* X, const float* A, const float* B, float* G)
{
    return inverse<cfft::v8sf>(n, X, A, B, G, 0);
}

} // namespace dsp::split

#endif
