#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "dsp_reference.h"
#include "dsplib/fir.h"
#include "dsplib/voicefollow.h"
#include "eventlog/eventlog.h"
#include "vector_width.h"

namespace {

using dsptest::random_floats;

// The window sum in double; `scale` is the sum of the magnitudes of its
// terms, which bounds the float rounding.
struct Exact {
    double value;
    double scale;
};

Exact window(const std::vector<float>& s, size_t start, const std::vector<float>& h)
{
    Exact e{0, 0};
    for (size_t i = 0; i < h.size(); ++i) {
        e.value += double(h[i]) * s[start + i];
        e.scale += std::abs(double(h[i]) * s[start + i]);
    }
    return e;
}

void expect_close(float got, const Exact& want, size_t nh)
{
    ASSERT_NEAR(got, want.value, 1e-7 * double(nh + 4) * want.scale + 1e-30);
}

// The stream as the filter sees it: nh-1 zeros, then the signal.
std::vector<float> padded(const std::vector<float>& signal, size_t nh)
{
    std::vector<float> s(nh > 0 ? nh - 1 : 0, 0.0f);
    s.insert(s.end(), signal.begin(), signal.end());
    return s;
}

const int kTapCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 33, 64, 100, 257};

// Exact sizes, so that the sanitizer sees any read past the end.
std::vector<float> block_input(int nh, int nr)
{
    return random_floats(size_t(nr + nh - 1), unsigned(nh * 1000 + nr));
}

std::vector<float> block_taps(int nh)
{
    return random_floats(size_t(nh), unsigned(nh));
}

// The block filter's outputs, each checked against the direct sum.
std::vector<float> checked_block(const std::vector<float>& x, const std::vector<float>& h, int nr)
{
    const int nh = int(h.size());
    std::vector<float> r(static_cast<size_t>(nr));
    sp_fir_gen(x.data(), h.data(), r.data(), nh, nr);
    for (int j = 0; j < nr; ++j)
        expect_close(r[j], window(x, size_t(j), h), size_t(nh));
    return r;
}

TEST(FirGen, MatchesTheDirectSum)
{
    for (int nh : kTapCounts) {
        for (int nr : {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 15, 16, 17, 23, 24, 25, 40, 97}) {
            SCOPED_TRACE(testing::Message() << "nh " << nh << " nr " << nr);
            const auto x = block_input(nh, nr);
            const auto h = block_taps(nh);
            checked_block(x, h, nr);

            for (int step : {1, 2, 3, 5}) {
                std::vector<float> d(size_t((nr - 1) / step + 1));
                sp_fir_gen_downsample(x.data(), h.data(), d.data(), nh, nr, step);
                for (size_t q = 0; q < d.size(); ++q)
                    expect_close(d[q], window(x, q * size_t(step), h), size_t(nh));
            }
        }
    }
}

TEST(FirGen, SmallCasesAndEmptySizes)
{
    const std::vector<float> x = {1, -2, 3, 4, 5};
    std::vector<float> r(5, 9.0f);
    const float two = 2.0f;
    sp_fir_gen(x.data(), &two, r.data(), 1, 5);
    EXPECT_EQ(r, (std::vector<float>{2, -4, 6, 8, 10}));

    const std::vector<float> shift = {0, 0, 1};
    std::vector<float> r3(3);
    voicefollow_firFilter(x.data(), shift.data(), r3.data(), 3, 3);
    EXPECT_EQ(r3, (std::vector<float>{3, 4, 5}));

    sp_fir_gen(x.data(), nullptr, r.data(), 0, 5);
    EXPECT_EQ(r, std::vector<float>(5, 0.0f));
    std::vector<float> untouched = {7};
    sp_fir_gen(x.data(), &two, untouched.data(), 1, 0);
    sp_fir_gen_downsample(x.data(), &two, untouched.data(), 1, 0, 0);
    EXPECT_EQ(untouched[0], 7.0f);

    // nr = 10, step 3: inputs 0, 3, 6 and 9.
    std::vector<float> ten(10);
    for (int i = 0; i < 10; ++i)
        ten[i] = float(i);
    std::vector<float> four(4);
    sp_fir_gen_downsample(ten.data(), &two, four.data(), 1, 10, 3);
    EXPECT_EQ(four, (std::vector<float>{0, 6, 12, 18}));
}

// Cuts a signal into blocks of random sizes up to `largest`.
std::vector<int> random_split(int total, int largest, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(1, largest);
    std::vector<int> sizes;
    for (int left = total; left > 0;) {
        sizes.push_back(std::min(left, d(gen)));
        left -= sizes.back();
    }
    return sizes;
}

// Each vector width the processor has gives the direct sum, and the widths
// agree bit for bit, block filter and streaming filter alike; the width the
// processor chose comes back afterwards.
TEST(FirGen, EveryVectorWidthGivesTheSameResults)
{
    dsptest::RestoreWidth restore;
    std::vector<std::vector<float>> results[2];
    for (dsp::VectorWidth width : {dsp::VectorWidth::bits128, dsp::VectorWidth::bits256}) {
        if (!dsp::select_vector_width(width)) {
            std::printf("this processor has no 256-bit vectors: only the 128-bit kernels are checked\n");
            continue;
        }
        ASSERT_EQ(dsp::vector_width(), width);
        auto& out = results[width == dsp::VectorWidth::bits256];
        for (int nh : kTapCounts) {
            for (int nr : {3, 15, 16, 17, 24, 25, 47, 48, 49, 97, 480}) {
                SCOPED_TRACE(testing::Message() << "nh " << nh << " nr " << nr);
                const auto x = block_input(nh, nr);
                const auto h = block_taps(nh);
                out.push_back(checked_block(x, h, nr));

                std::vector<float> dl(size_t(nh), 0.0f);
                std::vector<float> streamed(static_cast<size_t>(nr));
                sp_fir_filter(x.data(), h.data(), dl.data(), 0, streamed.data(), nh, nr);
                const auto s = padded(x, size_t(nh));
                for (int j = 0; j < nr; ++j)
                    expect_close(streamed[j], window(s, size_t(j), h), size_t(nh));
                out.push_back(streamed);
            }
        }
    }
    if (!results[1].empty()) {
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST(FirFilter, StreamingEqualsOneBlockOverAnySplit)
{
    const int total = 600;
    const auto signal = random_floats(total, 7);
    for (int nh : kTapCounts) {
        const auto h = random_floats(size_t(nh), unsigned(nh) + 50);
        const auto s = padded(signal, size_t(nh));
        for (unsigned seed = 0; seed < 6; ++seed) {
            // Blocks shorter and longer than the filter; seed 0 uses blocks
            // of at least half the ring from position 0 (the linear ring).
            const auto sizes = seed == 0
                                   ? std::vector<int>(size_t(total / std::max(nh / 2, 1) + 1), std::max(nh / 2, 1))
                                   : random_split(total, 2 * nh + 3, seed * 31 + unsigned(nh));
            std::vector<float> dl(size_t(nh), 0.0f);
            int p = 0, at = 0;
            for (int size : sizes) {
                size = std::min(size, total - at);
                if (size <= 0)
                    break;
                SCOPED_TRACE(testing::Message() << "nh " << nh << " seed " << seed << " at " << at);
                const std::vector<float> x(signal.begin() + at, signal.begin() + at + size);
                std::vector<float> r(static_cast<size_t>(size));
                p = sp_fir_filter(x.data(), h.data(), dl.data(), p, r.data(), nh, size);
                ASSERT_GE(p, 0);
                ASSERT_LT(p, nh);
                for (int j = 0; j < size; ++j)
                    expect_close(r[j], window(s, size_t(at + j), h), size_t(nh));
                at += size;
            }
        }
    }
}

TEST(FirFilter, DecimatingStreamOverAnySplit)
{
    const int total = 500;
    const auto signal = random_floats(total, 8);
    for (int nh : {1, 2, 3, 5, 8, 9, 16, 33, 100}) {
        const auto h = random_floats(size_t(nh), unsigned(nh) + 70);
        const auto s = padded(signal, size_t(nh));
        for (int step : {2, 3, 4, 7}) {
            for (int first_phase = 0; first_phase < step; first_phase += 2) {
                std::vector<float> dl(size_t(nh), 0.0f);
                int p = 0, at = 0, phase = first_phase;
                size_t next_output = size_t(first_phase);
                for (int size : random_split(total, 2 * nh + 5, unsigned(nh * step + first_phase))) {
                    SCOPED_TRACE(testing::Message() << "nh " << nh << " step " << step << " at " << at);
                    const int b = phase;
                    const int count = b < size ? (size - b - 1) / step + 1 : 0;
                    const std::vector<float> x(signal.begin() + at, signal.begin() + at + size);
                    std::vector<float> r(static_cast<size_t>(count));
                    p = sp_fir_filter_downsample(x.data(), h.data(), dl.data(), p, r.data(), nh, size, &phase, step);
                    for (int q = 0; q < count; ++q, next_output += size_t(step))
                        expect_close(r[q], window(s, next_output, h), size_t(nh));
                    at += size;
                    ASSERT_EQ(size_t(at) + size_t(phase), next_output);
                }
            }
        }
    }
}

TEST(FirFilter, PositionsAndPhases)
{
    const auto signal = random_floats(40, 9);
    const auto h = random_floats(8, 10);
    // p = -1 is p = 7; a block of at least nh samples leaves position 0.
    std::vector<float> dl_a = random_floats(8, 11), dl_b = dl_a;
    std::vector<float> ra(8), rb(8);
    EXPECT_EQ(sp_fir_filter(signal.data(), h.data(), dl_a.data(), -1, ra.data(), 8, 8), 0);
    EXPECT_EQ(sp_fir_filter(signal.data(), h.data(), dl_b.data(), 7, rb.data(), 8, 8), 0);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(dl_a, dl_b);

    // Step 4, phase 1, blocks of 10: inputs 1, 5, 9 then 13, 17.
    const float one = 1.0f;
    float dl1 = 0;
    int phase = 1;
    std::vector<float> r(3);
    sp_fir_filter_downsample(signal.data(), &one, &dl1, 0, r.data(), 1, 10, &phase, 4);
    EXPECT_EQ(r, (std::vector<float>{signal[1], signal[5], signal[9]}));
    EXPECT_EQ(phase, 3);
    std::vector<float> r2(2);
    sp_fir_filter_downsample(signal.data() + 10, &one, &dl1, 0, r2.data(), 1, 10, &phase, 4);
    EXPECT_EQ(r2, (std::vector<float>{signal[13], signal[17]}));
    EXPECT_EQ(phase, 1);

    // Phase 2, two samples: no output, yet the samples enter the delay line.
    std::vector<float> dl2(2, 0.0f);
    phase = 2;
    const std::vector<float> pair = {5, 6};
    const std::vector<float> h2 = {1, 0};
    float unused = -1;
    int p = sp_fir_filter_downsample(pair.data(), h2.data(), dl2.data(), 0, &unused, 2, 2, &phase, 4);
    EXPECT_EQ(phase, 0);
    EXPECT_EQ(unused, -1.0f);
    const float next = 7;
    float out = 0;
    sp_fir_filter_downsample(&next, h2.data(), dl2.data(), p, &out, 2, 1, &phase, 4);
    EXPECT_EQ(out, 6.0f); // h[0] takes the sample before the newest

    // Without a phase the first sample of each block is used.
    std::vector<float> rn(3);
    sp_fir_filter_downsample(signal.data(), &one, &dl1, 0, rn.data(), 1, 9, nullptr, 4);
    EXPECT_EQ(rn, (std::vector<float>{signal[0], signal[4], signal[8]}));

    // No taps: zero outputs, phase still advances.
    phase = 1;
    std::vector<float> zeros = {9, 9, 9};
    EXPECT_EQ(sp_fir_filter_downsample(signal.data(), nullptr, nullptr, 5, zeros.data(), 0, 10, &phase, 4), 5);
    EXPECT_EQ(zeros, std::vector<float>(3, 0.0f));
    EXPECT_EQ(phase, 3);
}

TEST(FirFilterDeathTest, RefusesBadSteps)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    const float x[4] = {1, 2, 3, 4}, h[1] = {1};
    float r[4], dl[1] = {0};
    int phase = 4;
    EXPECT_DEATH(sp_fir_gen_downsample(x, h, r, 1, 4, 0), "Assertion `step > 0' failed");
    EXPECT_DEATH(sp_fir_filter_downsample(x, h, dl, 0, r, 1, 4, nullptr, -1), "step > 0");
    EXPECT_DEATH(sp_fir_filter_downsample(x, h, dl, 0, r, 1, 4, &phase, 4),
                 "Assertion `begin >= 0 && begin < step' failed");
}

} // namespace
