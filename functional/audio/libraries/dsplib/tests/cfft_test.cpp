/*
 * Checks the complex FFT and its inverse against double-precision FFTW, against results known in
 * closed form, and at each vector width the processor offers. Random inputs are transformed both
 * ways and judged by relative error, while wrappers and vector widths must agree exactly. Further
 * tests cover lengths that compute nothing and arguments that end the program. The last test
 * leaves the transform interface and inspects the unit tables that the leaf pass uses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fftw3.h>
#include <vector>

#include "dsp_reference.h"
#include "dsplib/cfft.h"
#include "dsplib/voicefollow.h"
#include "eventlog/eventlog.h"

namespace {

using dsptest::fft_bound;
using dsptest::random_floats;
using dsptest::relative_l2;

// FFTW in double precision on the same float input; `sign` FFTW_FORWARD or
// FFTW_BACKWARD, the backward result divided by n.
std::vector<double> fftw_reference(const std::vector<float>& x, int n, int sign)
{
    fftw_complex* in = fftw_alloc_complex(size_t(n));
    fftw_complex* out = fftw_alloc_complex(size_t(n));
    for (int i = 0; i < n; ++i) {
        in[i][0] = x[2 * i];
        in[i][1] = x[2 * i + 1];
    }
    // FFTW_ESTIMATE plans without touching the arrays, which is why the input may be filled
    // beforehand. A measuring plan would overwrite it.
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, sign, FFTW_ESTIMATE);
    fftw_execute(plan);
    // FFTW leaves its backward transform unscaled, whereas the library's inverse includes the
    // factor 1/N.
    const double scale = sign == FFTW_BACKWARD ? 1.0 / n : 1.0;
    std::vector<double> y(2 * size_t(n));
    for (int i = 0; i < n; ++i) {
        y[2 * i] = out[i][0] * scale;
        y[2 * i + 1] = out[i][1] * scale;
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return y;
}

TEST(ComplexFft, MatchesFftwForEveryLength)
{
    for (int log2n = 0; log2n <= 13; ++log2n) {
        const int n = 1 << log2n;
        SCOPED_TRACE(n);
        const auto x = random_floats(2 * size_t(n), unsigned(n));
        std::vector<float> y(2 * size_t(n)), back(2 * size_t(n));

        cfft_pow2_conjpair_splitrad_c89(n, log2n, x.data(), y.data());
        EXPECT_LT(relative_l2(y.data(), fftw_reference(x, n, FFTW_FORWARD)), fft_bound(n));

        // The inverse gets the random input, not the spectrum y, so an error in the forward
        // transform cannot cancel one in the inverse.
        cifft_pow2_conjpair_splitrad_c89(n, log2n, x.data(), back.data());
        EXPECT_LT(relative_l2(back.data(), fftw_reference(x, n, FFTW_BACKWARD)), fft_bound(n));

        // The wrappers are the same transforms.
        std::vector<float> round(2 * size_t(n));
        // The round trip needs no scaling here because the inverse already divides by n. The null
        // table and the 0 are arguments the wrapper does not use.
        voicefollow_ifft(n, y.data(), nullptr, round.data(), 0);
        EXPECT_LT(relative_l2(round.data(), std::vector<double>(x.begin(), x.end())), fft_bound(n));
        std::vector<float> again(2 * size_t(n));
        voicefollow_fft(n, x.data(), nullptr, again.data(), 0);
        // Exact equality, not a bound: the wrapper has to give the very floats of the direct call.
        EXPECT_EQ(again, y);
    }
}

// Each vector width the processor has gives FFTW's result within float
// rounding for every length the grouped passes serve (the single-level and
// the fused last passes among them), and the widths agree bit for bit.
TEST(ComplexFft, EveryVectorWidthGivesTheSameBits)
{
    dsptest::RestoreWidth restore;
    std::vector<std::vector<float>> results[2];
    for (dsp::VectorWidth width : {dsp::VectorWidth::bits128, dsp::VectorWidth::bits256}) {
        // An unavailable width is skipped and its result list stays empty, which the comparison at
        // the end has to allow for.
        if (!dsp::select_vector_width(width)) {
            std::printf("this processor has no 256-bit vectors: only the 128-bit passes are checked\n");
            continue;
        }
        // The comparison serves as the index: 0 for 128 bits, 1 for 256.
        auto& out = results[width == dsp::VectorWidth::bits256];
        for (int log2n = 5; log2n <= 13; ++log2n) {
            const int n = 1 << log2n;
            SCOPED_TRACE(testing::Message() << "n " << n << " width " << int(width));
            const auto x = random_floats(2 * size_t(n), unsigned(n) + 7);
            std::vector<float> y(2 * size_t(n)), back(2 * size_t(n));
            cfft_pow2_conjpair_splitrad_c89(n, log2n, x.data(), y.data());
            EXPECT_LT(relative_l2(y.data(), fftw_reference(x, n, FFTW_FORWARD)), fft_bound(n));
            cifft_pow2_conjpair_splitrad_c89(n, log2n, x.data(), back.data());
            EXPECT_LT(relative_l2(back.data(), fftw_reference(x, n, FFTW_BACKWARD)), fft_bound(n));
            // Both widths append in the same order, forward then inverse for each of nine lengths,
            // so the two lists of 18 results line up.
            out.push_back(y);
            out.push_back(back);
        }
    }
    if (!results[1].empty()) {
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST(ComplexFft, ClosedForms)
{
    // N = 2: sum and difference; the inverse halves them.
    const std::vector<float> two = {1, 2, 3, 5};
    std::vector<float> y(4);
    cfft_pow2_conjpair_splitrad_c89(2, 1, two.data(), y.data());
    // The elements are 1+2i and 3+5i: their sum is 4+7i and their difference -2-3i. These values
    // are exact in float, so no tolerance is needed.
    EXPECT_EQ(y, (std::vector<float>{4, 7, -2, -3}));
    cifft_pow2_conjpair_splitrad_c89(2, 1, two.data(), y.data());
    EXPECT_EQ(y, (std::vector<float>{2, 3.5, -1, -1.5}));

    std::vector<float> one = {3, -4}, out(2);
    cfft_pow2_conjpair_splitrad_c89(1, 0, one.data(), out.data());
    EXPECT_EQ(out, one);

    // Starts at 4 points: a single point has no index 1 for the impulse, and two points are
    // covered above.
    for (int log2n = 2; log2n <= 13; ++log2n) {
        const int n = 1 << log2n;
        SCOPED_TRACE(n);
        // A unit impulse at index 1 gives the twiddles themselves.
        std::vector<float> impulse(2 * size_t(n), 0.0f), spec(2 * size_t(n));
        // Float 2 is the real part of element 1, since the pairs are interleaved. For n = 4 and k
        // = 1 the expected value is (0, -1).
        impulse[2] = 1.0f;
        cfft_pow2_conjpair_splitrad_c89(n, log2n, impulse.data(), spec.data());
        double worst = 0;
        for (int k = 0; k < n; ++k) {
            const double a = -2.0 * M_PI * k / n;
            worst = std::max({worst, std::abs(spec[2 * k] - std::cos(a)), std::abs(spec[2 * k + 1] - std::sin(a))});
        }
        EXPECT_LT(worst, 1e-6);

        // A constant: all of it at k = 0, and back.
        std::vector<float> constant(2 * size_t(n));
        for (int i = 0; i < n; ++i) {
            constant[2 * i] = 0.5f;
            constant[2 * i + 1] = -0.25f;
        }
        cfft_pow2_conjpair_splitrad_c89(n, log2n, constant.data(), spec.data());
        // The sum grows with n, and the tolerance with it: 8192 points give 4096 and -2048, within
        // about 0.008.
        EXPECT_NEAR(spec[0], 0.5 * n, 1e-6 * n);
        EXPECT_NEAR(spec[1], -0.25 * n, 1e-6 * n);
        // Floats 0 and 1 hold k = 0, so the check for zeros begins at 2. ASSERT leaves the test at
        // the first miss instead of reporting thousands.
        for (int i = 2; i < 2 * n; ++i)
            ASSERT_NEAR(spec[i], 0.0f, 1e-5) << i;
        std::vector<float> back(2 * size_t(n));
        cifft_pow2_conjpair_splitrad_c89(n, log2n, spec.data(), back.data());
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(back[2 * i], 0.5f, 1e-6);
            ASSERT_NEAR(back[2 * i + 1], -0.25f, 1e-6);
        }
    }
}

TEST(ComplexFft, EmptyLengthsTouchNothing)
{
    const std::vector<float> x = {1, 2};
    std::vector<float> y = {7, 7};
    // 1 << 0 is 1, not 0, so this call passes only because the power-of-two condition is waived
    // for N <= 0.
    cfft_pow2_conjpair_splitrad_c89(0, 0, x.data(), y.data());
    cifft_pow2_conjpair_splitrad_c89(-4, 5, x.data(), y.data());
    sp_fftSPxSP(0, x.data(), nullptr, y.data(), nullptr, 0, 0, 0);
    EXPECT_EQ(y, (std::vector<float>{7, 7}));
}

TEST(ComplexFftDeathTest, RefusesBadArguments)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    // The 16-byte alignment makes the 4-byte offset below a certain violation of the 8-byte rule.
    // The arrays hold 16 elements, fewer than the first call names, so the check has to come
    // before any access.
    alignas(16) static float x[2 * 16], y[2 * 16];
    // Length and logarithm agree here (1 << 14 is 16384), which leaves the FFT_MAX limit as the
    // condition that fails.
    EXPECT_DEATH(cfft_pow2_conjpair_splitrad_c89(16384, 14, x, y), "Assertion `N <= FFT_MAX' failed");
    EXPECT_DEATH(cfft_pow2_conjpair_splitrad_c89(12, 2, x, y),
                 "cfft_pow2_conjpair_splitrad_c89: Assertion `N <= 0 \\|\\| N == 1 << log2_N' failed");
    EXPECT_DEATH(cifft_pow2_conjpair_splitrad_c89(16, 40, x, y), "N == 1 << log2_N");
    EXPECT_DEATH(sp_fftSPxSP(12, x, nullptr, y, nullptr, 0, 0, 0), "N == 1 << log2_N");
    const float* odd_x = reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(x) + 4);
    float* odd_y = reinterpret_cast<float*>(reinterpret_cast<uintptr_t>(y) + 4);
    EXPECT_DEATH(cfft_pow2_conjpair_splitrad_c89(4, 2, odd_x, y), "\\(uintptr_t\\)x % 8 == 0");
    // Alignment is checked even for length 0, where nothing would be computed.
    EXPECT_DEATH(cifft_pow2_conjpair_splitrad_c89(0, 0, x, odd_y), "\\(uintptr_t\\)y % 8 == 0");
}

} // namespace

#include "cfft_units.h"

namespace {

// The leaf pass's unit placement for 8192 points is the table from which
// every shorter length is derived: the units with a negative offset (the
// last N/48 of them) take the entries from the end of the 8192-point table.
TEST(ComplexFftUnits, PlacementFollowsTheLongestTable)
{
    using namespace dsp::cfft;
    // base gives the offset of a length's entries within the shared pos array; the 8192-point
    // table has 8192/16 = 512 of them.
    const uint16_t* lut = kUnits.pos + kUnits.base[13];
    const uint16_t first[16] = {0,   4096, 2048, 7168, 1024, 5120, 3584, 6656,
                                512, 4608, 2560, 7936, 1792, 5888, 3328, 6400};
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(lut[j], first[j]) << j;
    for (int log2n = kMinLog2; log2n <= kMaxLog2; ++log2n) {
        const int n = 1 << log2n, units = n / 16;
        for (int j = 0; j < units; ++j) {
            const bool negative = j >= units - n / 48;
            // For n = 1024 there are 64 units, of which the last 21 are negative. Unit 1 takes
            // lut[1] = 4096, shifted right by 3 to 512; unit 43, the first negative one, takes
            // lut[491], so that the last unit meets the last entry, 511.
            const int from = negative ? lut[j + 512 - units] : lut[j];
            EXPECT_EQ(kUnits.pos[kUnits.base[log2n] + j], from >> (13 - log2n)) << n << " " << j;
            EXPECT_EQ(kUnits.kind[kUnits.base[log2n] + j] == kMergeNeg, negative) << n << " " << j;
        }
    }
}

} // namespace
