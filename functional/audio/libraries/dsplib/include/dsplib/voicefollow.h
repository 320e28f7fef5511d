// The transform interface of the audio library: complex FFT wrappers, a real
// FFT built on a half-length complex FFT with a split step, the tables it
// needs, and a block FIR entry point. Complex arrays are interleaved float
// pairs; arrays handed to the complex FFT must be 8-byte aligned.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// i with its six bits reversed; passed on to the complex FFT, which does
// not need it.
extern const unsigned char BitReverseTable[64];

// w and n_min are passed on for callers of the general signature; unused.
void voicefollow_fft(int N, const float* x, const float* w, float* y, int n_min);
void voicefollow_ifft(int N, const float* x, const float* w, float* y, int n_min);

// N real samples (N even, 2 to 16384) to the N/2+1 values of their
// spectrum. A, B: split tables for n = N/2; tmp: N/2+1 complex values of
// work space.
void voicefollow_realFft(int N, const float* x, const float* w, float* y, int n_min, const float* A, const float* B,
                         float* tmp);
// The inverse: X holds the N/2+1 spectrum values and receives the N real
// samples; y: N/2 complex values of work space.
void voicefollow_realIfft(int N, float* X, const float* w, float* y, int n_min, const float* A, const float* B);

// The split steps between a half-length complex transform and a real one.
void splitFft(int n, float* G, const float* A, const float* B, float* X);
void splitIfft(int n, const float* X, const float* A, const float* B, float* G);

// A[i] = (0.5 (1 - sin t), -0.5 cos t), B[i] = (0.5 (1 + sin t), 0.5 cos t),
// t = pi i / n, for i < n.
void voicefollow_generateAbTables(float* A, float* B, int n);
// Radix-4 twiddles for an N-point transform, six floats per entry.
void voicefollow_generateTwiddleFactors(float* w, int N);

void voicefollow_firFilter(const float* x, const float* h, float* r, int nh, int nr);

#ifdef __cplusplus
}
#endif
