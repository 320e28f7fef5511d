// FIR filters on float blocks. Taps h[0..nh-1] multiply a window of nh
// consecutive samples, h[0] the oldest, so an impulse response b is passed
// reversed (h[i] = b[nh-1-i]). No alignment is needed and nothing is read
// beyond the arrays described. Stateless apart from a streaming caller's
// delay line (nh floats, zeroed with position 0 for a new stream) and phase.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// r[j] = sum h[i] x[j+i], j < nr; x holds nr+nh-1 samples.
void sp_fir_gen(const float* x, const float* h, float* r, int nh, int nr);
// One output for each input position 0, step, 2 step, ... below nr.
void sp_fir_gen_downsample(const float* x, const float* h, float* r, int nh, int nr, int step);
// Filters nr new samples; r[j] has x[j] as the newest sample of its window.
// Returns the delay line's new position.
int sp_fir_filter(const float* x, const float* h, float* dl, int p, float* r, int nh, int nr);
// As sp_fir_filter, with one output for each input x[b], x[b+step], ...
// below nr, b being *phase (0 when phase is null). *phase is then set for
// the next block.
int sp_fir_filter_downsample(const float* x, const float* h, float* dl, int p, float* r, int nh, int nr, int* phase,
                             int step);

#ifdef __cplusplus
}
#endif
