// Complex FFT of power-of-two lengths 1 to 8192 on interleaved float pairs
// (element k at floats 2k and 2k+1). Never allocates and keeps no state.
//
// Preconditions, checked on every call: N <= FFT_MAX, N == 1 << log2_N for
// positive N, x and y aligned to 8 bytes and not overlapping. A violation
// ends the program through the assertion handler. N <= 0 computes nothing.
#pragma once

#define FFT_MAX 8192

#ifdef __cplusplus
extern "C" {
#endif

// y[k] = sum over n of x[n] e^(-2 pi i nk/N), unscaled.
void cfft_pow2_conjpair_splitrad_c89(int N, int log2_N, const float* x, float* y);
// y[n] = (1/N) sum over k of x[k] e^(+2 pi i nk/N).
void cifft_pow2_conjpair_splitrad_c89(int N, int log2_N, const float* x, float* y);

// The library's general transform signature; w, brev, n_min, offset and
// n_max are accepted for callers of that signature and not used.
void sp_fftSPxSP(int N, const float* x, const float* w, float* y, const unsigned char* brev, int n_min, int offset,
                 int n_max);
void sp_ifftSPxSP(int N, const float* x, const float* w, float* y, const unsigned char* brev, int n_min, int offset,
                  int n_max);

#ifdef __cplusplus
}
#endif
