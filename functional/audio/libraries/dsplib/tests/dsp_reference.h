// Shared pieces of the DSP tests: random signals, the relative L2 error and
// the error bound of a float FFT of length n.
#pragma once

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "vector_width.h"

namespace dsptest {

// Puts back the vector width the processor chose when a test that tries
// each width ends.
struct RestoreWidth {
    dsp::VectorWidth width = dsp::vector_width();
    ~RestoreWidth() { dsp::select_vector_width(width); }
};

inline std::vector<float> random_floats(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& f : v)
        f = d(gen);
    return v;
}

// ||got - want|| / ||want|| over interleaved complex or real values.
inline double relative_l2(const float* got, const std::vector<double>& want)
{
    double num = 0, den = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        num += (got[i] - want[i]) * (got[i] - want[i]);
        den += want[i] * want[i];
    }
    return den == 0 ? std::sqrt(num) : std::sqrt(num / den);
}

// A few float roundings per level of the transform.
inline double fft_bound(int n)
{
    return 3e-7 * std::max(1.0, std::log2(double(n)));
}

} // namespace dsptest
