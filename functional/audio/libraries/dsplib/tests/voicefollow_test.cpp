#include <gtest/gtest.h>

#include <cmath>
#include <fftw3.h>
#include <vector>

#include "dsp_reference.h"
#include "dsplib/voicefollow.h"
#include "eventlog/eventlog.h"
#include "vector_width.h"

namespace {

using dsptest::fft_bound;
using dsptest::random_floats;
using dsptest::relative_l2;

struct Tables {
    explicit Tables(int n) : A(2 * size_t(n)), B(2 * size_t(n)) { voicefollow_generateAbTables(A.data(), B.data(), n); }
    std::vector<float> A, B;
};

std::vector<double> fftw_r2c(const std::vector<float>& x)
{
    const int n = int(x.size());
    std::vector<double> in(x.begin(), x.end());
    fftw_complex* out = fftw_alloc_complex(size_t(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out, FFTW_ESTIMATE);
    fftw_execute(plan);
    std::vector<double> y(2 * size_t(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        y[2 * k] = out[k][0];
        y[2 * k + 1] = out[k][1];
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    return y;
}

// FFTW's backward transform of a half spectrum, divided by n.
std::vector<double> fftw_c2r(const std::vector<float>& spectrum, int n)
{
    fftw_complex* in = fftw_alloc_complex(size_t(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        in[k][0] = spectrum[2 * k];
        in[k][1] = spectrum[2 * k + 1];
    }
    std::vector<double> out(static_cast<size_t>(n));
    fftw_plan plan = fftw_plan_dft_c2r_1d(n, in, out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    for (auto& v : out)
        v /= n;
    fftw_destroy_plan(plan);
    fftw_free(in);
    return out;
}

TEST(RealFft, MatchesFftwForEveryLength)
{
    for (int n = 2; n <= 16384; n *= 2) {
        SCOPED_TRACE(n);
        const Tables t(n / 2);
        const auto x = random_floats(size_t(n), unsigned(n) + 3);
        // Exact sizes: tmp holds N/2+1 values, of which the last is written.
        std::vector<float> y(2 * size_t(n / 2 + 1)), tmp(2 * size_t(n / 2 + 1));
        voicefollow_realFft(n, x.data(), nullptr, y.data(), 0, t.A.data(), t.B.data(), tmp.data());
        EXPECT_LT(relative_l2(y.data(), fftw_r2c(x)), fft_bound(n));
        EXPECT_EQ(y[size_t(n) + 1], 0.0f);

        // The inverse of a spectrum whose DC and Nyquist values are real.
        auto spectrum = random_floats(2 * size_t(n / 2 + 1), unsigned(n) + 4);
        spectrum[1] = 0.0f;
        spectrum[size_t(n) + 1] = 0.0f;
        const auto want = fftw_c2r(spectrum, n);
        std::vector<float> work(static_cast<size_t>(n));
        voicefollow_realIfft(n, spectrum.data(), nullptr, work.data(), 0, t.A.data(), t.B.data());
        EXPECT_LT(relative_l2(spectrum.data(), want), fft_bound(n));

        // Forward then inverse gives the samples back.
        voicefollow_realIfft(n, y.data(), nullptr, work.data(), 0, t.A.data(), t.B.data());
        EXPECT_LT(relative_l2(y.data(), std::vector<double>(x.begin(), x.end())), fft_bound(n));
    }
}

TEST(RealFft, ClosedForms)
{
    const Tables one(1);
    EXPECT_EQ(one.A, (std::vector<float>{0.5f, -0.5f}));
    EXPECT_EQ(one.B, (std::vector<float>{0.5f, 0.5f}));

    const std::vector<float> x = {3, 1};
    std::vector<float> y(4), tmp(4);
    voicefollow_realFft(2, x.data(), nullptr, y.data(), 0, one.A.data(), one.B.data(), tmp.data());
    EXPECT_EQ(y, (std::vector<float>{4, 0, 2, 0}));

    // A cosine of frequency index 3 over 64 samples.
    const Tables t(32);
    std::vector<float> c(64), spec(66), work(66);
    for (int m = 0; m < 64; ++m)
        c[m] = float(std::cos(2 * M_PI * 3 * m / 64));
    voicefollow_realFft(64, c.data(), nullptr, spec.data(), 0, t.A.data(), t.B.data(), work.data());
    for (int k = 0; k <= 32; ++k) {
        EXPECT_NEAR(spec[2 * k], k == 3 ? 32.0 : 0.0, 2e-5) << k;
        EXPECT_NEAR(spec[2 * k + 1], 0.0, 2e-5) << k;
    }
}

// The split steps take several k at once; at every width and every length,
// whether or not the vector steps cover it, each value comes out exactly as
// the one-value form gives it.
TEST(RealFft, SplitStepsGiveEachValueAsAlone)
{
    dsptest::RestoreWidth restore;
    for (dsp::VectorWidth width : {dsp::VectorWidth::bits128, dsp::VectorWidth::bits256})
        for (int n = 1; n <= 24; ++n) {
            if (!dsp::select_vector_width(width))
                continue;
            SCOPED_TRACE(testing::Message() << "n " << n << " width " << int(width));
            const Tables t(n);
            const std::vector<float> spectrum = random_floats(2 * size_t(n) + 2, unsigned(n));
            std::vector<float> g = spectrum, x(2 * size_t(n) + 2), back(2 * size_t(n));
            splitFft(n, g.data(), t.A.data(), t.B.data(), x.data());
            splitIfft(n, spectrum.data(), t.A.data(), t.B.data(), back.data());
            for (int k = 0; k < n; ++k) {
                const float *a = &t.A[2 * size_t(k)], *b = &t.B[2 * size_t(k)];
                const float *v = &g[2 * size_t(k)], *c = &g[2 * size_t(n - k)];
                EXPECT_EQ(x[2 * k], v[0] * a[0] - v[1] * a[1] + c[0] * b[0] + c[1] * b[1]) << k;
                EXPECT_EQ(x[2 * k + 1], v[0] * a[1] + v[1] * a[0] + c[0] * b[1] - c[1] * b[0]) << k;
                const float *s = &spectrum[2 * size_t(k)], *r = &spectrum[2 * size_t(n - k)];
                EXPECT_EQ(back[2 * k], s[0] * a[0] + s[1] * a[1] + r[0] * b[0] - r[1] * b[1]) << k;
                EXPECT_EQ(back[2 * k + 1], s[1] * a[0] - s[0] * a[1] - r[0] * b[1] - r[1] * b[0]) << k;
            }
            EXPECT_EQ(x[2 * n], g[0] - g[1]);
            EXPECT_EQ(x[2 * n + 1], 0.0f);
        }
}

TEST(RealFft, TwiddleTable)
{
    // N = 16: k = 0..3 at b = 1 and k = 0 at b = 4.
    std::vector<float> w(30);
    voicefollow_generateTwiddleFactors(w.data(), 16);
    const int ks[] = {0, 1, 2, 3, 0};
    for (int e = 0; e < 5; ++e) {
        for (int m = 1; m <= 3; ++m) {
            const double a = ks[e] * 2.0 * m * M_PI / 16;
            EXPECT_FLOAT_EQ(w[size_t(6 * e + 2 * (m - 1))], float(std::cos(a)));
            EXPECT_FLOAT_EQ(w[size_t(6 * e + 2 * (m - 1) + 1)], float(std::sin(a)));
        }
    }
    std::vector<float> none = {9};
    voicefollow_generateTwiddleFactors(none.data(), 3);
    voicefollow_generateAbTables(none.data(), none.data(), 0);
    EXPECT_EQ(none[0], 9.0f);

    EXPECT_EQ(BitReverseTable[1], 32);
    EXPECT_EQ(BitReverseTable[3], 48);
    EXPECT_EQ(BitReverseTable[63], 63);
}

TEST(RealFftDeathTest, RefusesLengthsWithoutWholeHalves)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    const Tables t(4);
    alignas(16) static float x[64], y[64], tmp[64];
    for (int n : {1, 0, -2, 3, 9}) {
        EXPECT_DEATH(voicefollow_realFft(n, x, nullptr, y, 0, t.A.data(), t.B.data(), tmp),
                     "Assertion `N >= 2 && N % 2 == 0' failed")
            << n;
        EXPECT_DEATH(voicefollow_realIfft(n, x, nullptr, y, 0, t.A.data(), t.B.data()), "N >= 2 && N % 2 == 0") << n;
    }
    EXPECT_DEATH(voicefollow_realFft(32768, x, nullptr, y, 0, t.A.data(), t.B.data(), tmp), "N <= FFT_MAX");
}

} // namespace
